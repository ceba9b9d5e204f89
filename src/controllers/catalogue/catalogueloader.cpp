#include "controllers/catalogue/catalogueloader.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>

#include "app/environment.h"
#include "app/logging.h"
#include "app/settings.h"
#include "managers/catalogue/cataloguefile.h"
#include "managers/catalogue/cataloguereader.h"
#include "managers/downloadmanager.h"
#include "managers/minisign.h"
#include "models/download.h"

namespace KOV::Controllers {

namespace {

// Readings go one at a time: each checks against, or shows, what the one before it kept, so it waits until
// that copy is written. Recursive: a reading asked for while the last one's packages are delivered on the
// same thread must not wait for itself.
QRecursiveMutex &readingLock()
{
    static QRecursiveMutex lock;
    return lock;
}

constexpr qint64 maximumSignatureSize = 64 * 1024;

// The whole file, refused before a byte is read when it is larger than `limit`; empty when it is missing.
bool readBounded(const QString &path, qint64 limit, QByteArray *content, QString *problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return false;
    }
    if (file.size() > limit) {
        *problem = QStringLiteral("%1 bytes, more than %2").arg(file.size()).arg(limit);
        return false;
    }
    // One allocation of its size.
    *content = file.read(file.size());
    return true;
}

// A kept catalogue's time is the last time a fetch brought it: what the user is told when the server is out
// of reach.
void markFetched(const QString &kept)
{
    QFile file(kept);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)
        || !file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime))
        qCWarning(lcCatalogue) << "Cannot mark the time of the catalogue kept in " << kept;
}

// Written only when it changed: the same catalogue at every start costs a read, not a write.
void keepUnsigned(const QByteArray &document, const QString &kept)
{
    QFile current(kept);
    if (current.size() == document.size() && current.open(QIODevice::ReadOnly)
        && current.read(document.size()) == document) {
        current.close();
        markFetched(kept);
        return;
    }
    current.close();
    if (!QDir().mkpath(QFileInfo(kept).path()) || !saveWholeFile(kept, document))
        qCWarning(lcCatalogue) << "Catalogue Error : cannot keep a copy in " << kept;
}

QByteArray readSignature(const QString &path)
{
    QByteArray signature;
    QString problem;
    if (!path.isEmpty() && QFileInfo::exists(path))
        readBounded(path, maximumSignatureSize, &signature, &problem);
    return signature;
}

} // namespace

QString CatalogueLoader::defaultUrl()
{
    return QStringLiteral(KOV_CATALOGUE_URL) + QStringLiteral("packages.json");
}

CatalogueLoader::CatalogueLoader(QSharedPointer<KOV::Settings> settings,
                                 QSharedPointer<Managers::DownloadManager> downloadManager, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_downloadManager(std::move(downloadManager))
    , m_keys(CatalogueTrust::trustedKeys())
    , m_trustFolder(CatalogueTrust::defaultFolder())
{
    // The local repository's file is read after a second, as the design has it.
    m_localRepositoryTimer.setSingleShot(true);
    m_localRepositoryTimer.setInterval(1000);
    connect(&m_localRepositoryTimer, &QTimer::timeout, this, [this] {
        const QString path = applicationDir() + QStringLiteral("packages.json");
        readInBackground({ path, path + QStringLiteral(".minisig"), false, QByteArray() });
    });
}

CatalogueLoader::~CatalogueLoader()
{
    for (QFuture<void> &reading : m_readings)
        reading.waitForFinished();
}

void CatalogueLoader::load(const QString &url)
{
    if (m_settings->current().usesLocalRepository()) {
        m_localRepositoryTimer.start();
        return;
    }
    // The catalogue and, beside it, its signature, asked for at once: the second waits for no round trip.
    struct Fetch
    {
        Source source { {}, {}, true, {} };
        QString failure;
        int waiting = 0;
    };
    auto fetch = QSharedPointer<Fetch>::create();
    const auto arrived = [this, fetch] {
        if (--fetch->waiting > 0)
            return;
        // What did arrive of a failed fetch goes; a part that never arrived has no file.
        if (!fetch->failure.isEmpty()) {
            for (const QString &file : { fetch->source.path, fetch->source.signature }) {
                if (!file.isEmpty())
                    QFile::remove(file);
            }
        }
        readInBackground(fetch->source, fetch->failure);
    };
    auto catalogue = QSharedPointer<Models::Download>::create(url, false);
    catalogue->setMaximumSize(Managers::CatalogueReader::maximumDocumentSize());
    catalogue->setPath(loadFile(*catalogue));
    // The signature's hash is taken as the bytes arrive, beside the transfer: checking costs no extra pass.
    catalogue->setBlake2bWanted(!m_keys.isEmpty());
    fetch->source.path = catalogue->path();
    ++fetch->waiting;
    // What is left in the file of a failed download is not a catalogue: the last accepted one is shown.
    connect(catalogue.data(), &Models::Download::error, this, [fetch, arrived](const QString &text) {
        fetch->failure = text.isEmpty() ? tr("the download failed") : text;
        arrived();
    });
    const Models::Download *source = catalogue.data();
    connect(catalogue.data(), &Models::Download::finished, this, [fetch, source, arrived](const QString &) {
        fetch->source.prehash = source->blake2b();
        arrived();
    });
    if (!m_keys.isEmpty()) {
        // A missing signature makes the catalogue unsigned, which parse() refuses.
        auto signature = QSharedPointer<Models::Download>::create(url + QStringLiteral(".minisig"), false);
        signature->setMaximumSize(maximumSignatureSize);
        signature->setPath(loadFile(*signature));
        fetch->source.signature = signature->path();
        ++fetch->waiting;
        connect(signature.data(), &Models::Download::error, this, [fetch](const QString &) {
            QFile::remove(fetch->source.signature);
            fetch->source.signature.clear();
        });
        connect(signature.data(), &Models::Download::finished, this,
                [arrived](const QString &) { arrived(); });
        m_downloadManager->add(signature);
    }
    m_downloadManager->add(catalogue);
}

bool CatalogueLoader::forgetTrust()
{
    QMutexLocker locker(&readingLock());
    return trust().forget();
}

QString CatalogueLoader::loadFile(Models::Download &download)
{
    // A file of this load's own: a second load cannot rewrite it while this one is read, and it goes once
    // read.
    return QDir(m_settings->current().cache.value)
        .filePath(QStringLiteral("load-%1-").arg(++m_loads) + download.fileName());
}

bool CatalogueLoader::readInto(const Managers::CatalogueFile &file, const QString &language, Result *result,
                               const Managers::PackageHook &each)
{
    // One that names a package id twice is refused whole: which of the two a change would act on, and whose
    // record an uninstallation would delete, would be anybody's guess.
    if (!Managers::CatalogueReader::read(file.bytes(), file.readableAfter(), language, &result->packages,
                                         &result->problem, each, file.isMapped()))
        return false;
    QSet<int> ids;
    for (const QSharedPointer<Models::Package> &package : qAsConst(result->packages)) {
        const int id = package->id();
        if (ids.contains(id)) {
            result->problem = tr("The catalogue names the package id %1 twice.").arg(id);
            result->notice = result->problem;
            result->packages.clear();
            return false;
        }
        ids.insert(id);
    }
    return true;
}

CatalogueLoader::Result CatalogueLoader::check(const Managers::CatalogueFile &file, const Source &source,
                                               const QString &language,
                                               const QVector<CatalogueTrust::Key> &keys,
                                               const QString &trustFolder, const Managers::PackageHook &each)
{
    const QByteArray signature = readSignature(source.signature);
    Result result;
    result.problem = file.problem();
    if (!file.isReadable())
        return keptInstead(result, source, language, keys, trustFolder, each);
    const QByteArray document = file.bytes();
    if (keys.isEmpty()) {
        static std::atomic<bool> told { false };
        if (!told.exchange(true))
            qCWarning(lcCatalogue)
                << "Catalogue not verified : no key is trusted, so no signature is checked";
        result.readable = readInto(file, language, &result, each);
        if (!result.readable)
            return keptInstead(result, source, language, keys, trustFolder, each);
        return result;
    }
    const CatalogueTrust trust(keys, trustFolder);
    // The signature's hash was taken as the catalogue arrived; a file of this machine's is hashed beside the
    // reading.
    Managers::Minisign::Signature parsed;
    const bool prehashed = Managers::Minisign::parseSignature(signature, &parsed) && parsed.algorithm == "ED";
    QFuture<QByteArray> prehash;
    if (prehashed && source.prehash.isEmpty())
        prehash = QtConcurrent::run([document] { return Managers::Minisign::blake2b512(document); });
    result.readable = readInto(file, language, &result, each);
    const QByteArray digest = !prehashed                 ? QByteArray()
                              : source.prehash.isEmpty() ? prehash.result()
                                                         : source.prehash;
    const CatalogueTrust::Result verdict = trust.check(document, signature, trust.now(), digest);
    // Said whatever the verdict: the user learns that the protection against old catalogues was hurt.
    if (!verdict.stateProblem.isEmpty())
        qCWarning(lcCatalogue) << "Trust Error : " << verdict.stateProblem;
    const auto withStateProblem = [&verdict](Result &&told) {
        if (!verdict.stateProblem.isEmpty())
            told.notice = told.notice.isEmpty() ? verdict.stateProblem
                                                : told.notice + QLatin1Char(' ') + verdict.stateProblem;
        return std::move(told);
    };
    if (verdict.verdict == CatalogueTrust::Accepted && result.readable) {
        result.verified = true;
        result.copy = { Result::Copy::Keep::Accepted, signature, verdict.freshness.serial };
        return withStateProblem(std::move(result));
    }
    if (verdict.verdict != CatalogueTrust::Accepted) {
        qCWarning(lcCatalogue) << "Catalogue refused :" << source.path << ":" << verdict.why;
        result = Result();
        result.notice = verdict.message();
        result.problem = verdict.why;
    }
    return withStateProblem(keptInstead(result, source, language, keys, trustFolder, each));
}

CatalogueLoader::Result CatalogueLoader::keptInstead(Result refused, const Source &source,
                                                     const QString &language,
                                                     const QVector<CatalogueTrust::Key> &keys,
                                                     const QString &trustFolder,
                                                     const Managers::PackageHook &each)
{
    // A file of this machine's is the user's to mend; only a fetched catalogue falls back.
    if (!source.fetched)
        return refused;
    if (!refused.problem.isEmpty())
        qCWarning(lcCatalogue) << "Catalogue refused :" << source.path << ":" << refused.problem;
    Result result;
    result.notice = refused.notice.isEmpty() ? refused.problem : refused.notice;
    result.problem = refused.problem;
    const CatalogueTrust trust(keys, trustFolder);
    const Managers::CatalogueFile kept(keys.isEmpty() ? trust.unsignedCatalogue() : trust.acceptedCatalogue(),
                                       Managers::CatalogueReader::maximumDocumentSize());
    if (!kept.isReadable())
        return result;
    // The newest accepted catalogue, checked again against the keys trusted today; it may have expired since.
    if (!keys.isEmpty()) {
        const CatalogueTrust::Result again
            = trust.check(kept.bytes(), readSignature(trust.acceptedSignature()), trust.now());
        if (again.verdict != CatalogueTrust::Accepted && again.verdict != CatalogueTrust::Expired)
            return result;
        result.verified = true;
    }
    result.readable = readInto(kept, language, &result, each);
    return result;
}

CatalogueLoader::Result CatalogueLoader::lastFetched(const QString &failure, const QString &language,
                                                     QThread *home, const QVector<CatalogueTrust::Key> &keys,
                                                     const QString &trustFolder,
                                                     const Managers::PackageHook &each)
{
    qCWarning(lcCatalogue) << "Catalogue Error : cannot be fetched :" << failure;
    // The copy the last reading keeps is the one shown.
    QMutexLocker locker(&readingLock());
    const CatalogueTrust trust(keys, trustFolder);
    const QString kept = keys.isEmpty() ? trust.unsignedCatalogue() : trust.acceptedCatalogue();
    Result result = keptInstead(Result(), { kept, {}, true, {} }, language, keys, trustFolder, each);
    result.unreachable = failure;
    if (result.readable) {
        // The copy's time is that of the last fetch that brought it (see markFetched()).
        const QDateTime fetched = QFileInfo(kept).lastModified();
        result.notice
            = tr("The catalogue server cannot be reached (%1). Shown is the catalogue fetched on %2.")
                  .arg(failure, QLocale().toString(fetched, QLocale::ShortFormat));
    }
    if (QThread::currentThread() != home) {
        for (const QSharedPointer<Models::Package> &package : qAsConst(result.packages))
            package->moveToThread(home);
    }
    return result;
}

void CatalogueLoader::parse(const Source &source, const QString &language, QThread *home,
                            const QVector<CatalogueTrust::Key> &keys, const QString &trustFolder,
                            const Managers::PackageHook &each, const Delivery &deliver)
{
    QMutexLocker locker(&readingLock());
    {
        Managers::CatalogueFile file(source.path, Managers::CatalogueReader::maximumDocumentSize());
        Result result = check(file, source, language, keys, trustFolder, each);
        // An unsigned catalogue that was read is kept, to be shown when a later one cannot be.
        if (source.fetched && keys.isEmpty() && result.readable && result.problem.isEmpty())
            result.copy.keep = Result::Copy::Keep::Unsigned;
        const Result::Copy copy = result.copy;
        // Made on this thread, used on the interface's.
        if (QThread::currentThread() != home) {
            for (const QSharedPointer<Models::Package> &package : qAsConst(result.packages))
                package->moveToThread(home);
        }
        // Shown first: a large catalogue's copy is written and synced while the list paints.
        deliver(std::move(result));
        keepCopy(copy, file.bytes(), keys, trustFolder);
    }
    // What a load fetched is read now; the local repository's files stay.
    if (source.fetched) {
        QFile::remove(source.path);
        if (!source.signature.isEmpty())
            QFile::remove(source.signature);
    }
}

void CatalogueLoader::keepCopy(const Result::Copy &copy, const QByteArray &document,
                               const QVector<CatalogueTrust::Key> &keys, const QString &trustFolder)
{
    const CatalogueTrust trust(keys, trustFolder);
    if (copy.keep == Result::Copy::Keep::Unsigned) {
        keepUnsigned(document, trust.unsignedCatalogue());
    } else if (copy.keep == Result::Copy::Keep::Accepted) {
        if (trust.accept(document, copy.signature, copy.serial))
            markFetched(trust.acceptedCatalogue());
        else
            qCWarning(lcCatalogue) << "Catalogue Error : cannot keep a copy in " << trustFolder;
    }
}

void CatalogueLoader::read(const QString &path)
{
    ++m_generation;
    const Managers::PackageHook each = m_beginReading ? m_beginReading() : Managers::PackageHook();
    parse({ path, path + QStringLiteral(".minisig"), false, QByteArray() },
          m_settings->current().language.value, thread(), m_keys, m_trustFolder, each,
          [this, path](Result &&result) { deliver(path, result); });
}

void CatalogueLoader::readInBackground(const Source &source, const QString &downloadFailure)
{
    const int generation = ++m_generation;
    const QString language = m_settings->current().language.value;
    QThread *home = thread();
    Managers::PackageHook each = m_beginReading ? m_beginReading() : Managers::PackageHook();
    // The result travels in the queued call alone, which is gone once it has run: kept anywhere else (a
    // future's result, say), the packages would outlive the list and go all at once at the next read.
    m_readings.erase(std::remove_if(m_readings.begin(), m_readings.end(),
                                    [](const QFuture<void> &reading) { return reading.isFinished(); }),
                     m_readings.end());
    m_readings << QtConcurrent::run([this, source, downloadFailure, language, home, generation, keys = m_keys,
                                     folder = m_trustFolder, each = std::move(each)] {
        // Moved, not copied: a copy left here could be the last, and free the packages on this thread.
        const auto handOver = [this, path = source.path, generation](Result &&result) {
            QMetaObject::invokeMethod(
                this,
                [this, path, result = std::move(result), generation] {
                    if (generation == m_generation)
                        deliver(path, result);
                },
                Qt::QueuedConnection);
        };
        if (downloadFailure.isEmpty())
            parse(source, language, home, keys, folder, each, handOver);
        else
            handOver(lastFetched(downloadFailure, language, home, keys, folder, each));
    });
}

void CatalogueLoader::deliver(const QString &path, const Result &result)
{
    if (result.readable) {
        emit loaded(result.packages, result.verified, result.notice, !result.unreachable.isEmpty());
        return;
    }
    if (!result.unreachable.isEmpty()) {
        emit downloadFailed(result.unreachable);
        return;
    }
    qCWarning(lcCatalogue) << "Catalogue Error : " << path << " : " << result.problem;
    emit unreadable(result.notice);
}

} // namespace KOV::Controllers
