// kov-catalogue: the publisher's tool. Builds the version stubs of archives, checks a catalogue with the
// program's own rules, and makes and checks the keys and signatures the program trusts.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <optional>

#include "app/settings.h"
#include "catalogue/archivescan.h"
#include "catalogue/cataloguelint.h"
#include "catalogue/secretkey.h"
#include "controllers/catalogue/cataloguetrust.h"
#include "controllers/install/packagedownload.h"
#include "controllers/install/packagepaths.h"
#include "managers/catalogue/cataloguereader.h"
#include "managers/downloadmanager.h"
#include "managers/files/installpaths.h"
#include "managers/minisign.h"
#include "models/download.h"

using namespace KOV;

namespace {

// Exit statuses shared by every command. scan, lint and fetchAll combine them with qMax, so the
// worst outcome wins: an unsafe entry (1) and then an unreadable archive (2) exit with 2.
enum Status { Ok = 0, Problems = 1, CannotRun = 2 };

// A function-local static stream bound to stderr, created on first use and kept for the whole run.
// Every diagnostic goes through this one buffer, and Qt::endl flushes it.
QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// The same for stdout. Results (stubs, help, key lines) go here, so they can be piped apart from
// the diagnostics on stderr.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The top-level help. main prints it when no command is given, for --help or -h, and after an
// unknown command.
const char *usage
    = "Usage: kov-catalogue COMMAND [options]\n"
      "\n"
      "  scan ARCHIVE...            prints a version stub of each 7z archive: sha256, size,\n"
      "                             unpacked size, top-level folders, unsafe entries\n"
      "  lint packages.json         checks a catalogue as the program reads and installs it\n"
      "  keygen                     makes a key pair (kovvazuv.pub, kovvazuv.key)\n"
      "  sign packages.json         signs a catalogue that passes lint\n"
      "  verify packages.json       checks a catalogue's signature\n"
      "\n"
      "kov-catalogue COMMAND --help tells more. Exit status: 0 ok, 1 problems found, 2 could not run.\n";

// Reads a command's options. A status when the command ends here (its help printed, or its options wrong);
// none when it goes on.
std::optional<int> parse(QCommandLineParser &parser, const QStringList &arguments, const QString &description,
                         const QString &positional)
{
    // The description set here is what this command's --help shows above its options.
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    // The first word names the argument in the help and the rest describes it. "catalogue
    // packages.json" gives the name "catalogue" and the text "packages.json". keygen passes an
    // empty string and takes no positional argument.
    if (!positional.isEmpty())
        parser.addPositionalArgument(positional.section(' ', 0, 0), positional.section(' ', 1));
    // An unknown option or a missing option value prints Qt's message and stops the command with
    // status 2.
    if (!parser.parse(arguments)) {
        err() << parser.errorText() << Qt::endl;
        return CannotRun;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        // Qt names the program by its path; the command is part of its name here.
        QString help = parser.helpText();
        // The help text starts with "Usage: " and the program's path. Everything from index 0 up
        // to the first space at or after index 7 (just past "Usage: ") is replaced with "Usage: "
        // and arguments.first(). That is the "kov-catalogue scan"-style name main wrote there, so
        // "Usage: /usr/bin/kov-catalogue [options]" becomes "Usage: kov-catalogue scan [options]".
        help.replace(0, help.indexOf(QLatin1Char(' '), 7), QStringLiteral("Usage: ") + arguments.first());
        out() << help;
        out().flush();
        // Asking for help counts as success, so the status is 0.
        return Ok;
    }
    // No status means the options were read and the caller goes on with its work.
    return std::nullopt;
}

// By default the limit is the catalogue reader's maximum document size; key files pass 4096 bytes
// and signatures 64 KiB. The size is checked right after opening, so an oversized file is never
// read. On failure, content is left untouched.
bool readWhole(const QString &path, QByteArray *content,
               qint64 limit = Managers::CatalogueReader::maximumDocumentSize())
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit) {
        // If open failed, the file is not open and Qt's own error string is shown. Otherwise the
        // size limit was the reason.
        err() << path << ": " << (file.isOpen() ? QStringLiteral("too large") : file.errorString())
              << Qt::endl;
        return false;
    }
    *content = file.readAll();
    return true;
}

// Each archive is handled on its own. An unreadable one is reported, sets status 2 and gets no
// stub, while the rest are still scanned and printed.
int scan(const QStringList &arguments)
{
    QCommandLineParser parser;
    if (const auto ended = parse(
            parser, arguments,
            QStringLiteral("Prints a JSON version stub for each 7z archive, read as the installer reads it."),
            QStringLiteral("archives 7z archives")))
        return *ended;
    if (parser.positionalArguments().isEmpty()) {
        err() << "scan: no archive given" << Qt::endl;
        return CannotRun;
    }
    // All stubs are written at the end as one JSON array, even when some archives failed, so
    // stdout holds a single JSON document.
    QJsonArray stubs;
    int status = Ok;
    for (const QString &path : parser.positionalArguments()) {
        const Publishing::ArchiveScan scanned = Publishing::ArchiveScan::scan(path);
        if (!scanned.readable) {
            err() << path << ": not an archive 7-Zip can read" << Qt::endl;
            status = CannotRun;
            continue;
        }
        // Each unsafe entry raises the status to at least 1 without lowering a 2 already set. The
        // archive's stub is still printed.
        for (const QString &unsafe : scanned.unsafe) {
            err() << path << ": unsafe entry: " << unsafe << Qt::endl;
            status = qMax(status, int(Problems));
        }
        QJsonObject stub = scanned.toJson();
        // Only the file name, not the path as given, is added, so each stub can be matched to its
        // archive.
        stub.insert(QStringLiteral("archive"), QFileInfo(path).fileName());
        stubs.append(stub);
    }
    out() << QJsonDocument(stubs).toJson();
    return status;
}

// The archive of one version fetched as the program fetches it: its stall and speed limits, its size and
// checksum checks. An empty `failure` when it arrived as the catalogue describes it.
struct Fetched
{
    // Where the download manager left the archive, read after the event loop has ended.
    QString path;
    // Filled only by the error signal.
    QString failure;
    // Stays -1 when no fileSize signal arrived.
    qint64 served = -1; // the size the server announced, when it did
};

// The download is built by the same controller the program uses. A local event loop then blocks
// until finished, while the connected slots fill fetched. The signals are connected before the
// download is handed to the manager, so nothing it emits once started is missed.
Fetched fetch(Managers::DownloadManager &manager, const Models::PackageVersion &version)
{
    const QSharedPointer<Models::Download> download = Controllers::PackageDownload::of(manager, version);
    Fetched fetched;
    QEventLoop loop;
    QObject::connect(download.data(), QOverload<qlonglong>::of(&Models::Download::fileSize), &loop,
                     [&fetched](qlonglong size) { fetched.served = size; });
    QObject::connect(download.data(), &Models::Download::error, &loop, [&fetched, &download] {
        fetched.failure = download->failureReason();
        // An error without a reason still leaves a non-empty failure, because callers read an
        // empty failure as success.
        if (fetched.failure.isEmpty())
            fetched.failure = QStringLiteral("the server failed");
    });
    // Only finished ends the loop. An error records its reason, and waiting goes on until finished
    // is emitted.
    QObject::connect(download.data(), &Models::Download::finished, &loop, &QEventLoop::quit);
    manager.add(download);
    loop.exec();
    fetched.path = download->path();
    return fetched;
}

// Fetches every version's link and compares what arrives with what the catalogue says of it.
int fetchAll(const QString &file, const QByteArray &document, const QHash<QString, int> &lines,
             int stallSeconds)
{
    // The document is read again by the program's own reader, in English, so the versions fetched
    // are the ones the program would see. Its return value and error are not looked at, since lint
    // already reported the document's problems.
    QVector<QSharedPointer<Models::Package>> packages;
    QString error;
    Managers::CatalogueReader::read(document, QStringLiteral("en"), &packages, &error);
    // The temporary folder and everything fetched into it are deleted when this function returns.
    QTemporaryDir work;
    if (!work.isValid()) {
        err() << "lint: no temporary folder for the archives: " << work.errorString() << Qt::endl;
        return CannotRun;
    }
    // The user's own settings and records of the program stay untouched: the archives and their records go
    // to the temporary folder.
    auto settings = QSharedPointer<Settings>::create();
    settings->current().cache.value = work.path() + QDir::separator();
    Managers::DownloadManager manager(settings, QSharedPointer<QNetworkAccessManager>::create(),
                                      work.filePath(QStringLiteral("download.db")));
    // The stall limit is turned into milliseconds: the default 30 gives 30000.
    manager.setTransferTimeout(stallSeconds * 1000);
    int status = Ok;
    for (const QSharedPointer<Models::Package> &package : packages) {
        for (const QSharedPointer<Models::PackageVersion> &version : package->versions()) {
            const QString where
                = QStringLiteral("%1:%2: package %3 version %4")
                      .arg(file)
                      .arg(lines.value(QStringLiteral("%1/%2").arg(package->id()).arg(version->version)))
                      .arg(package->id())
                      .arg(version->version);
            const Fetched fetched = fetch(manager, *version);
            if (!fetched.failure.isEmpty()) {
                err() << where << ": cannot fetch " << version->link << ": " << fetched.failure << Qt::endl;
                // At most one extra line explains the failure. A size the server announced that
                // differs from the catalogue's is named first. Otherwise, when the catalogue gives
                // a sha256, the mismatch is put on the checksum.
                if (version->size > 0 && fetched.served >= 0 && fetched.served != version->size)
                    err() << where << ": size: the catalogue says " << version->size << ", the server sends "
                          << fetched.served << Qt::endl;
                else if (!version->sha256.isEmpty())
                    err() << where << ": sha256: the catalogue says " << version->sha256
                          << ", the archive served does not match" << Qt::endl;
                status = Problems;
                continue;
            }
            // The archive is scanned and deleted at once, so the temporary folder holds at most
            // one fetched archive at a time.
            const Publishing::ArchiveScan scanned = Publishing::ArchiveScan::scan(fetched.path);
            QFile::remove(fetched.path);
            // Unsafe entries set status 1, but the archive still goes through the remove checks
            // below.
            for (const QString &unsafe : scanned.unsafe) {
                err() << where << ": unsafe entry: " << unsafe << Qt::endl;
                status = Problems;
            }
            // With the archive in hand, every remove entry can be checked as the installer checks it.
            QStringList listed;
            // Each archive path is prefixed with install.extract, where the installer puts it, and
            // then turned into a key by entryKey. With extract "Custom Scenery", the entry
            // "Foo/a.dsf" is keyed as "Custom Scenery/Foo/a.dsf".
            for (const QString &path : scanned.paths)
                listed << Managers::entryKey(
                    version->install->extract.isEmpty() ? path : version->install->extract + '/' + path);
            const QSet<QString> own = Controllers::PackagePaths::withFolders(listed);
            for (const QString &entry : version->uninstall->remove) {
                const QString refusal
                    = Controllers::PackagePaths::refuseRemove(entry, version->install->extract, own, {});
                // Any non-empty refusal counts as a problem. The fixed message below is printed,
                // not the refusal text.
                if (!refusal.isEmpty()) {
                    err() << where << ": uninstall.remove: " << entry
                          << ": neither in the archive nor inside a folder of the package's own" << Qt::endl;
                    status = Problems;
                }
            }
        }
    }
    return status;
}

// The static checks run and print first, and only then is --stall validated. A bad --stall
// therefore exits with 2 even without --fetch, after any lint problems are already on stderr.
int lint(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addOption(
        { QStringLiteral("fetch"),
          QStringLiteral(
              "Also download every archive and compare its size, sha256 and contents with the catalogue.") });
    parser.addOption(
        { QStringLiteral("stall"),
          QStringLiteral("With --fetch: a transfer that receives nothing for this many seconds fails (30)."),
          QStringLiteral("seconds"), QStringLiteral("30") });
    if (const auto ended
        = parse(parser, arguments,
                QStringLiteral(
                    "Checks a catalogue with the rules the program applies when it reads and installs it."),
                QStringLiteral("catalogue packages.json")))
        return *ended;
    if (parser.positionalArguments().size() != 1) {
        err() << "lint: give one catalogue" << Qt::endl;
        return CannotRun;
    }
    const QString file = parser.positionalArguments().first();
    QByteArray document;
    if (!readWhole(file, &document))
        return CannotRun;
    // Filled by check with the line of each version, keyed "id/version". fetchAll uses it to point
    // at versions.
    QHash<QString, int> lines;
    const QVector<Publishing::CatalogueLint::Problem> problems
        = Publishing::CatalogueLint::check(document, &lines);
    for (const auto &problem : problems)
        err() << Publishing::CatalogueLint::format(file, problem) << Qt::endl;
    int status = problems.isEmpty() ? Ok : Problems;
    bool numeric = false;
    const int stallSeconds = parser.value(QStringLiteral("stall")).toInt(&numeric);
    if (!numeric || stallSeconds < 1) {
        err() << "lint: --stall takes a whole number of seconds" << Qt::endl;
        return CannotRun;
    }
    if (parser.isSet(QStringLiteral("fetch")))
        status = qMax(status, fetchAll(file, document, lines, stallSeconds));
    return status;
}

// An existing file is refused unless force is set; with force it is truncated and rewritten. A
// secret file gets owner-only permissions once opened and before writing, and failing to set them
// aborts the write.
bool writeNew(const QString &path, const QByteArray &content, bool secret, bool force)
{
    if (QFileInfo::exists(path) && !force) {
        err() << path << ": exists already (--force replaces it)" << Qt::endl;
        return false;
    }
    QFile file(path);
    // The secret key is its owner's alone before a byte of it is written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || (secret && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        || file.write(content) != content.size() || !file.flush()) {
        err() << path << ": " << file.errorString() << Qt::endl;
        return false;
    }
    return true;
}

// The secret key is written first, and a failure there stops before the public key is written. If
// only the public key fails, the secret key file stays. On success, the key id and public key line
// are printed to stdout.
int keygen(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addOption({ QStringLiteral("public"), QStringLiteral("The public key file (kovvazuv.pub)."),
                       QStringLiteral("file"), QStringLiteral("kovvazuv.pub") });
    parser.addOption({ QStringLiteral("secret"),
                       QStringLiteral("The secret key file (kovvazuv.key), readable by its owner only."),
                       QStringLiteral("file"), QStringLiteral("kovvazuv.key") });
    parser.addOption({ QStringLiteral("force"), QStringLiteral("Replace key files that exist.") });
    if (const auto ended
        = parse(parser, arguments,
                QStringLiteral("Makes a key pair in minisign's formats, the secret key without a password."),
                QString()))
        return *ended;
    Publishing::SecretKey key;
    // generate reports failure only as false, which is shown as a lack of randomness.
    if (!Publishing::SecretKey::generate(&key)) {
        err() << "keygen: no randomness" << Qt::endl;
        return CannotRun;
    }
    const bool force = parser.isSet(QStringLiteral("force"));
    if (!writeNew(parser.value(QStringLiteral("secret")), Publishing::SecretKey::write(key), true, force)
        || !writeNew(parser.value(QStringLiteral("public")),
                     Managers::Minisign::publicKeyFile(key.publicKey()), false, force))
        return CannotRun;
    out() << "public key " << Managers::Minisign::keyIdText(key.id) << ": "
          << Managers::Minisign::publicKeyLine(key.publicKey()) << Qt::endl;
    return Ok;
}

// With a zone given, the time is converted: "2027-03-01T12:00:00+02:00" gives 10:00 UTC. Without a
// zone, the local time is relabelled UTC and the clock is not shifted. Empty or unparsable text
// gives an invalid QDateTime, which sign rejects.
QDateTime parseExpiry(const QString &text)
{
    // A date alone is its midnight, UTC; a date and time without a zone is UTC too.
    QDateTime expiry = QDateTime::fromString(text, Qt::ISODate);
    if (!expiry.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (date.isValid())
            expiry = QDateTime(date, QTime(0, 0), Qt::UTC);
    } else if (expiry.timeSpec() == Qt::LocalTime) {
        expiry.setTimeSpec(Qt::UTC);
    }
    return expiry.toUTC();
}

// The order is: options checked, serial capped, expiry in the future, files read, lint passed.
// Only then is a password read and the key opened, so a catalogue failing lint never prompts for a
// password.
int sign(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addOption(
        { QStringLiteral("key"),
          QStringLiteral("The secret key file; an encrypted one reads its password from standard input."),
          QStringLiteral("file") });
    parser.addOption({ QStringLiteral("serial"),
                       QStringLiteral("The catalogue's serial: higher than any published before."),
                       QStringLiteral("number") });
    parser.addOption({ QStringLiteral("expires"),
                       QStringLiteral("When the catalogue expires, UTC: a date (2027-03-01) or a date and "
                                      "time (2027-03-01T12:00:00Z)."),
                       QStringLiteral("date") });
    parser.addOption({ QStringLiteral("legacy"),
                       QStringLiteral("Sign the file itself, not its BLAKE2b-512 (minisign -l).") });
    if (const auto ended
        = parse(parser, arguments,
                QStringLiteral("Signs a catalogue that passes lint: writes packages.json.minisig beside it "
                               "with the trusted comment \"serial=N expires=...\"."),
                QStringLiteral("catalogue packages.json")))
        return *ended;
    bool numeric = false;
    // A missing or non-numeric --serial leaves numeric false; a negative one is refused below.
    const qint64 serial = parser.value(QStringLiteral("serial")).toLongLong(&numeric);
    const QDateTime expires = parseExpiry(parser.value(QStringLiteral("expires")));
    if (parser.positionalArguments().size() != 1 || !parser.isSet(QStringLiteral("key")) || !numeric
        || serial < 0 || !expires.isValid()) {
        err() << "sign: give one catalogue, --key, --serial (a whole number) and --expires (a date)"
              << Qt::endl;
        return CannotRun;
    }
    // The program refuses more: one so high would leave no serial for the next catalogue.
    if (serial > Controllers::CatalogueTrust::maximumSerial) {
        err() << "sign: the serial " << serial << " is above 2^53" << Qt::endl;
        return CannotRun;
    }
    // An expiry that has passed is a problem with the inputs (status 1), not a usage error (status
    // 2).
    if (expires <= QDateTime::currentDateTimeUtc()) {
        err() << "sign: " << expires.toString(Qt::ISODate)
              << " has passed: the program would refuse the catalogue" << Qt::endl;
        return Problems;
    }
    const QString file = parser.positionalArguments().first();
    QByteArray document;
    QByteArray keyText;
    if (!readWhole(file, &document) || !readWhole(parser.value(QStringLiteral("key")), &keyText, 4096))
        return CannotRun;
    // No line map is needed here; any problem at all blocks signing.
    const auto problems = Publishing::CatalogueLint::check(document);
    for (const auto &problem : problems)
        err() << Publishing::CatalogueLint::format(file, problem) << Qt::endl;
    if (!problems.isEmpty()) {
        err() << file << ": not signed: lint found " << problems.size() << " problem(s)" << Qt::endl;
        return Problems;
    }
    QByteArray password;
    // A password is read only for an encrypted key. It is one line from stdin, trimmed, so piping
    // "pw\n" gives "pw". Leading and trailing spaces are dropped as well.
    if (Publishing::SecretKey::isEncrypted(keyText)) {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly)) {
            err() << "sign: cannot read the password from standard input: " << input.errorString()
                  << Qt::endl;
            return CannotRun;
        }
        password = input.readLine().trimmed();
    }
    Publishing::SecretKey key;
    QString error;
    if (!Publishing::SecretKey::read(keyText, password, &key, &error)) {
        err() << parser.value(QStringLiteral("key")) << ": " << error << Qt::endl;
        return CannotRun;
    }
    // The one form the program reads: seconds, UTC, with its Z.
    const QByteArray comment = "serial=" + QByteArray::number(serial) + " expires="
                               + expires.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toLatin1();
    // The last argument is true unless --legacy is set; per the option's help, the signature then
    // covers the file's BLAKE2b-512 rather than the file itself.
    const QByteArray signature = Managers::Minisign::sign(document, key.seed, key.id, comment,
                                                          !parser.isSet(QStringLiteral("legacy")));
    // force is true, so an older .minisig beside the catalogue is replaced. An empty signature
    // from sign is treated as failure.
    if (signature.isEmpty() || !writeNew(file + QStringLiteral(".minisig"), signature, false, true))
        return CannotRun;
    out() << "signed " << file << " with key " << Managers::Minisign::keyIdText(key.id) << ": " << comment
          << Qt::endl;
    return Ok;
}

int verify(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addOption(
        { QStringLiteral("key"), QStringLiteral("The public key file (.pub)."), QStringLiteral("file") });
    parser.addOption({ QStringLiteral("signature"),
                       QStringLiteral("The signature file (packages.json.minisig beside the catalogue)."),
                       QStringLiteral("file") });
    if (const auto ended = parse(
            parser, arguments,
            QStringLiteral("Checks a catalogue's signature, trusted comment and expiry as the program does."),
            QStringLiteral("catalogue packages.json")))
        return *ended;
    if (parser.positionalArguments().size() != 1 || !parser.isSet(QStringLiteral("key"))) {
        err() << "verify: give one catalogue and --key" << Qt::endl;
        return CannotRun;
    }
    const QString file = parser.positionalArguments().first();
    QByteArray document;
    QByteArray keyText;
    QByteArray signature;
    const QString signatureFile = parser.isSet(QStringLiteral("signature"))
                                      ? parser.value(QStringLiteral("signature"))
                                      : file + QStringLiteral(".minisig");
    // The signature defaults to the catalogue's name plus ".minisig". Key and signature files are
    // capped at 4096 bytes and 64 KiB.
    if (!readWhole(file, &document) || !readWhole(parser.value(QStringLiteral("key")), &keyText, 4096)
        || !readWhole(signatureFile, &signature, 64 * 1024))
        return CannotRun;
    const Managers::Minisign::PublicKey key = Managers::Minisign::parsePublicKey(keyText);
    if (!key.isValid()) {
        err() << parser.value(QStringLiteral("key")) << ": not a minisign public key" << Qt::endl;
        return CannotRun;
    }
    // No serial kept here: a rollback is the program's to see.
    const Controllers::CatalogueTrust trust({ key },
                                            QDir::temp().filePath(QStringLiteral("kov-catalogue-no-state/")));
    // The check uses the current UTC time, so a catalogue whose expiry has passed is refused here
    // just as in the program.
    const auto result = trust.check(document, signature, QDateTime::currentDateTimeUtc());
    if (result.verdict != Controllers::CatalogueTrust::Accepted) {
        err() << file << ": refused: " << result.why << Qt::endl;
        return Problems;
    }
    out() << file << ": signed by " << Managers::Minisign::keyIdText(key.id) << ", serial "
          << result.freshness.serial << ", expires " << result.freshness.expires.toString(Qt::ISODate)
          << Qt::endl;
    return Ok;
}

} // namespace

int main(int argc, char *argv[])
{
    // main strips the command from the arguments and puts "kov-catalogue COMMAND" in arguments[0].
    // Each command's parser then sees only its own options, and its help shows the command's name.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kov-catalogue"));
    // The program's own log lines are not the tool's output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QStringList arguments = QCoreApplication::arguments();
    const QString command = arguments.value(1);
    if (command.isEmpty() || command == QLatin1String("--help") || command == QLatin1String("-h")) {
        out() << usage;
        // No command at all is a usage error (2); an explicit --help or -h succeeds (0).
        return command.isEmpty() ? CannotRun : Ok;
    }
    arguments.removeAt(1);
    arguments[0] = QStringLiteral("kov-catalogue ") + command;
    if (command == QLatin1String("scan"))
        return scan(arguments);
    if (command == QLatin1String("lint"))
        return lint(arguments);
    if (command == QLatin1String("keygen"))
        return keygen(arguments);
    if (command == QLatin1String("sign"))
        return sign(arguments);
    if (command == QLatin1String("verify"))
        return verify(arguments);
    // An unknown command is named and followed by the full usage text.
    err() << "kov-catalogue: no command " << command << "\n\n" << usage;
    return CannotRun;
}
