/*
 * Decides whether a downloaded catalogue may be used. It verifies its minisign signature against
 * the trusted keys, takes a serial and an expiry from the signed trusted comment, and refuses
 * catalogues older than the last accepted serial or already expired. That last state lives in a
 * folder holding a serial file, a copy of the accepted catalogue and its signature, and a clock
 * file. check only reads it, accept writes it, and now keeps the recorded time from going
 * backwards. Every access to the folder goes through one process-wide mutex, which is shared by
 * all instances whatever folder they use.
 */
#include "controllers/catalogue/cataloguetrust.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include "app/environment.h"
#include "app/logging.h"
#include "cataloguekeys.h"

namespace KOV::Controllers {

using Managers::Minisign;

namespace {

// Two reads of the catalogue may run at once; the kept copy and its serial change together.
QMutex &stateLock()
{
    // A function-local static is initialised once, thread-safely, on first use, so no reader can
    // see an unconstructed mutex.
    static QMutex lock;
    return lock;
}

// Missing is kept apart from Failed so that an absent file reads as no record yet rather than as
// damage.
enum class Read { Missing, Done, Failed };

// A small file of the trusted state: a regular file within `limit` bytes, else Failed.
Read readSmall(const QString &path, qint64 limit, QByteArray *content)
{
    // exists() follows symlinks, so a dangling link reports false; the isSymLink test turns that
    // case into Failed instead of Missing.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return Read::Missing;
    QFile file(path);
    if (!info.isFile() || info.size() > limit || !file.open(QIODevice::ReadOnly))
        return Read::Failed;
    *content = file.read(limit);
    return Read::Done;
}

bool parseSerial(const QByteArray &text, qint64 *serial)
{
    // One to sixteen digits always fit a qint64, so toLongLong cannot overflow before the
    // maximumSerial cap; leading zeros pass, "007" reading as 7.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,16}$"));
    const QString value = QString::fromLatin1(text);
    if (!digits.match(value).hasMatch())
        return false;
    *serial = value.toLongLong();
    return *serial <= CatalogueTrust::maximumSerial;
}

QString clockText(const QDateTime &time)
{
    // The form is the one parseClock accepts, so a written time reads back to the second;
    // milliseconds are dropped.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QDateTime parseClock(const QByteArray &text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"));
    const QString value = QString::fromLatin1(text);
    if (!form.match(value).hasMatch())
        return QDateTime();
    // Read as UTC from the start: a wall time that the local zone skips is still a time here.
    const QDate date = QDate::fromString(value.left(10), Qt::ISODate);
    // Out-of-range fields such as month 13 or hour 25 match the pattern but give an invalid date
    // or time, and so a null QDateTime.
    const QTime time = QTime::fromString(value.mid(11, 8), QStringLiteral("HH:mm:ss"));
    return date.isValid() && time.isValid() ? QDateTime(date, time, Qt::UTC) : QDateTime();
}

} // namespace

QString CatalogueTrust::Result::message() const
{
    // Unsigned and Invalid fall through to the one message about the signature.
    switch (verdict) {
    case Accepted:
        return QString();
    case Rollback:
        return tr("The catalogue is older than the one already installed from.");
    case Expired:
        return tr("The catalogue expired on %1.")
            .arg(freshness.expires.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")));
    case Unsigned:
    case Invalid:
        break;
    }
    return tr("The catalogue's signature is not valid.");
}

QVector<CatalogueTrust::Key> CatalogueTrust::keysIn(const QString &folder)
{
    QVector<Key> keys;
    const QDir dir(folder);
    constexpr qint64 limit = 4096;
    // QDir::System lists devices, pipes and sockets too, so the size and regular-file test below
    // rejects them with a warning instead of skipping them silently; files are taken in name
    // order.
    for (const QString &name :
         dir.entryList({ QStringLiteral("*.pub") }, QDir::Files | QDir::System, QDir::Name)) {
        // A device or a pipe in its place would be read for ever: regular files of a key's size only.
        const QFileInfo info(dir.filePath(name));
        QFile file(info.filePath());
        QByteArray text;
        if (!info.isFile() || info.size() > limit || !file.open(QIODevice::ReadOnly)
            || (text = file.read(limit + 1)).size() > limit) {
            qCWarning(lcCatalogue) << "Not read as a key, not a regular file of at most" << limit
                                   << "bytes : " << info.filePath();
            continue;
        }
        const Key key = Minisign::parsePublicKey(text);
        if (key.isValid())
            keys << key;
        else
            qCWarning(lcCatalogue) << "Not a public key : " << file.fileName();
    }
    return keys;
}

QVector<CatalogueTrust::Key> CatalogueTrust::keysFromText(const QString &text)
{
    QVector<Key> keys;
    for (const QString &line :
         text.split(QRegularExpression(QStringLiteral("[\\s,;]+")), Qt::SkipEmptyParts)) {
        const Key key = Minisign::parsePublicKey(line.toLatin1());
        if (key.isValid())
            keys << key;
    }
    return keys;
}

QVector<CatalogueTrust::Key> CatalogueTrust::trustedKeys()
{
    // The keys built into the program come first, then those beside the executable, then the
    // installed ones; the same key found twice is kept twice.
    QVector<Key> keys = keysFromText(QStringLiteral(KOV_CATALOGUE_KEYS));
    keys += keysIn(applicationDir() + QStringLiteral("keys"));
    // Installed: the program in bin/, its keys in share/kovvazuv/keys/.
    keys += keysIn(applicationDir() + QStringLiteral("../share/kovvazuv/keys"));
    return keys;
}

QString CatalogueTrust::defaultFolder()
{
    // The path ends with a separator.
    return dataDir() + QStringLiteral("trust") + QDir::separator();
}

bool CatalogueTrust::parseFreshness(const QByteArray &comment, Freshness *freshness, QString *why)
{
    const auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    Freshness found;
    bool serialSeen = false;
    bool expiresSeen = false;
    // simplified() collapses runs of whitespace so split(' ') yields no empty words; any word
    // other than serial= or expires= is ignored.
    for (const QByteArray &word : comment.simplified().split(' ')) {
        if (word.startsWith("serial=")) {
            if (serialSeen)
                return refuse(QStringLiteral("gives serial= twice"));
            serialSeen = true;
            // An empty value such as "serial=" fails the one-to-sixteen-digit pattern and is
            // refused.
            if (!parseSerial(word.mid(7), &found.serial))
                return refuse(
                    QStringLiteral("has %1: not a whole number up to 2^53").arg(QString::fromLatin1(word)));
        } else if (word.startsWith("expires=")) {
            if (expiresSeen)
                return refuse(QStringLiteral("gives expires= twice"));
            expiresSeen = true;
            found.expires = parseClock(word.mid(8));
            if (!found.expires.isValid())
                return refuse(QStringLiteral("has %1: not a time of the form YYYY-MM-DDTHH:MM:SSZ")
                                  .arg(QString::fromLatin1(word)));
        }
    }
    // Both fields are required: a comment that has a valid serial but no expiry is refused.
    if (!serialSeen || !expiresSeen)
        return refuse(QStringLiteral("has no serial and expiry"));
    *freshness = found;
    return true;
}

CatalogueTrust::CatalogueTrust(QVector<Key> keys, QString folder)
    : m_keys(std::move(keys))
    , m_folder(std::move(folder))
{
}

CatalogueTrust::Result CatalogueTrust::check(const QByteArray &document, const QByteArray &signature,
                                             const QDateTime &now, const QByteArray &prehash) const
{
    Result result;
    // An empty signature is reported as Unsigned, apart from a signature that is present but
    // wrong.
    if (signature.isEmpty()) {
        result.verdict = Unsigned;
        result.why = QStringLiteral("the catalogue is not signed");
        return result;
    }
    // From here on, every early return leaves the verdict Invalid.
    result.verdict = Invalid;
    Minisign::Signature parsed;
    if (!Minisign::parseSignature(signature, &parsed)) {
        result.why = QStringLiteral("the signature file is not one");
        return result;
    }
    switch (Minisign::verify(document, parsed, m_keys, prehash)) {
    case Minisign::Check::Valid:
        break;
    case Minisign::Check::UnknownKey:
        result.why = QStringLiteral("signed by the key %1, which is not trusted")
                         .arg(QString::fromLatin1(Minisign::keyIdText(parsed.keyId)));
        return result;
    case Minisign::Check::BadTrustedComment:
        result.why = QStringLiteral("the trusted comment does not match its signature");
        return result;
    case Minisign::Check::Malformed:
    case Minisign::Check::BadSignature:
        result.why = QStringLiteral("the signature does not match the catalogue");
        return result;
    }
    QString refusal;
    // The signature already covers the trusted comment, so the serial and expiry read from it are
    // what the key holder signed.
    if (!parseFreshness(parsed.trustedComment, &result.freshness, &refusal)) {
        result.why = QStringLiteral("the trusted comment %1: %2")
                         .arg(refusal, QString::fromUtf8(parsed.trustedComment));
        return result;
    }
    const State trusted = state();
    result.stateProblem = trusted.problem;
    const qint64 highest = trusted.serial;
    // An equal serial passes, so the same catalogue is accepted again. With 41 kept, serial 42
    // passes and serial 40 is a Rollback.
    if (result.freshness.serial < highest) {
        result.verdict = Rollback;
        result.why = QStringLiteral("serial %1 is lower than %2, accepted before")
                         .arg(result.freshness.serial)
                         .arg(highest);
        return result;
    }
    // A catalogue whose expiry equals `now` already counts as expired.
    if (result.freshness.expires <= now) {
        result.verdict = Expired;
        result.why = QStringLiteral("it expired on %1").arg(result.freshness.expires.toString(Qt::ISODate));
        return result;
    }
    result.verdict = Accepted;
    return result;
}

bool CatalogueTrust::accept(const QByteArray &document, const QByteArray &signature, qint64 serial) const
{
    // The lock is held from reading the state to the last write, so two accepts cannot interleave
    // their files.
    QMutexLocker locker(&stateLock());
    if (!ensureDir(m_folder, true))
        return false;
    const State current = readState();
    // A newer serial is already kept; the call returns true without writing, so the older
    // catalogue does not replace it.
    if (current.serial > serial)
        return true;
    // The same catalogue again, as at every start: its signature says so, and nothing is written.
    QByteArray kept;
    // Rewriting is skipped only when the record is undamaged, the serial matches and the kept
    // signature is byte-for-byte the same.
    if (current.problem.isEmpty() && current.serial == serial
        && readSmall(acceptedSignature(), maximumSignatureSize, &kept) == Read::Done && kept == signature)
        return true;
    // The copy first: a serial without its catalogue would refuse everything older and show nothing.
    return saveWholeFile(acceptedCatalogue(), document) && saveWholeFile(acceptedSignature(), signature)
           && saveWholeFile(serialFile(), QByteArray::number(serial) + '\n');
}

CatalogueTrust::State CatalogueTrust::state() const
{
    QMutexLocker locker(&stateLock());
    return readState();
}

CatalogueTrust::State CatalogueTrust::readState() const
{
    State state;
    // cleanPath strips a trailing separator, so QFileInfo describes the folder entry itself and
    // not a path inside it.
    const QFileInfo folder(QDir::cleanPath(m_folder));
    if (folder.exists() && !folder.isDir()) {
        state.problem = tr("%1 is not a folder, so the program cannot tell which catalogue it accepted last.")
                            .arg(QDir::toNativeSeparators(folder.filePath()));
        return state;
    }
    QByteArray text;
    const Read clock = readSmall(clockFile(), 64, &text);
    // Only a complete read is parsed; a missing, oversized or unparsable clock file leaves `seen`
    // null.
    if (clock == Read::Done)
        state.seen = parseClock(text.trimmed());

    qint64 written = -1;
    const Read serial = readSmall(serialFile(), 64, &text);
    // A missing serial file is not damage; `written` stays -1.
    const bool serialDamaged
        = serial == Read::Failed || (serial == Read::Done && !parseSerial(text.trimmed(), &written));
    // What the kept signature proves, whatever happened to the serial written beside it: its trusted comment
    // is checked against the keys trusted now, without the catalogue.
    qint64 proven = -1;
    const Read signature = readSmall(acceptedSignature(), maximumSignatureSize, &text);
    Minisign::Signature parsed;
    Freshness freshness;
    // The kept signature counts only if its trusted comment still verifies against the keys
    // trusted now and carries both fields.
    if (signature == Read::Done && Minisign::parseSignature(text, &parsed)
        && Minisign::verifyTrustedComment(parsed, m_keys) == Minisign::Check::Valid
        && parseFreshness(parsed.trustedComment, &freshness))
        proven = freshness.serial;
    // The higher of the two wins. With 40 written and 42 proven, the serial is 42 and the "missing
    // or damaged" problem is set. With neither present, it is -1 with no problem, which no serial
    // of zero or more falls below.
    state.serial = qMax(written, proven);

    // Damage with nothing to prove the serial leaves -1, so any catalogue passes the rollback test
    // until the next accept.
    if (serialDamaged && proven < 0)
        state.problem = tr("The record of the newest catalogue accepted is damaged, and nothing else proves "
                           "which one it was: an older catalogue could be accepted once.");
    else if (serialDamaged || written < proven)
        state.problem
            = tr("The record of the newest catalogue accepted was missing or damaged. The signed copy "
                 "kept beside it still proves serial %1: no older catalogue is accepted.")
                  .arg(proven);
    else if (signature == Read::Failed)
        state.problem = tr("The signed copy of the newest catalogue accepted cannot be read.");
    return state;
}

QDateTime CatalogueTrust::now() const
{
    QMutexLocker locker(&stateLock());
    const QDateTime clock = QDateTime::currentDateTimeUtc();
    QByteArray text;
    const QDateTime seen
        = readSmall(clockFile(), 64, &text) == Read::Done ? parseClock(text.trimmed()) : QDateTime();
    // A system clock behind the recorded time is overridden by that time, and the file is not
    // rewritten, so the recorded time never moves back.
    if (seen.isValid() && seen > clock) {
        qCWarning(lcCatalogue).noquote()
            << "The clock says" << clockText(clock) << ", earlier than" << clockText(seen)
            << ", seen before: expiry is checked against the later";
        return seen;
    }
    // A failure to record only logs a warning; the current clock is still returned.
    if (ensureDir(m_folder, true) && !saveWholeFile(clockFile(), clockText(clock).toLatin1() + '\n'))
        qCWarning(lcCatalogue) << "Cannot record the time in " << clockFile();
    return clock;
}

bool CatalogueTrust::hasState() const
{
    const QFileInfo folder(QDir::cleanPath(m_folder));
    // An empty folder counts as no state, while a file in the folder's place counts as state.
    return folder.isDir() ? !QDir(folder.filePath()).isEmpty() : folder.exists();
}

bool CatalogueTrust::forget() const
{
    QMutexLocker locker(&stateLock());
    const QString folder = QDir::cleanPath(m_folder);
    // A file standing where the folder should be is removed as well, so a later readState no
    // longer reports it.
    const bool forgotten
        = QFileInfo(folder).isDir() ? QDir(folder).removeRecursively() : QFile::remove(folder);
    if (forgotten)
        qCWarning(lcCatalogue) << "The catalogues accepted before are forgotten : " << folder;
    return forgotten;
}

} // namespace KOV::Controllers
