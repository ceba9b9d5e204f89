/*
 * Unit tests that call single install-core functions directly, without a network or a user
 * interface. init and cleanup run around every data row, so each row gets a fresh temporary home
 * and nothing left in download.db, packages.db or on disk carries over from one row to the next.
 * Each _data function lists inputs with their expected results, and the matching slot feeds one
 * row to the function under test and compares what comes back. The download-record and
 * interrupted-change tests close and reopen their databases, or reopen journal rows, to see what a
 * later run of the program would find.
 */
#include <QNetworkReply>
#include <QSqlQuery>
#include <QtTest>

#include "app/environment.h"
#include "app/settings.h"
#include "controllers/install/crashrecovery.h"
#include "controllers/install/installjournal.h"
#include "managers/files/installpaths.h"
#include "managers/httpresume.h"
#include "managers/records/downloaddatabase.h"
#include "managers/records/packagedatabase.h"
#include "models/download.h"
#include "testsupport.h"

using KOV::Managers::PackageDatabase;
using KOV::Models::Package;

/**
 * The parts of the install core on their own: the guard of instruction paths, how a Content-Range is read,
 * what download.db remembers across runs, and what a restart makes of each step a change can be cut at.
 */
class TestInstallCore final : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pathGuard_data();
    void pathGuard();
    void contentRange_data();
    void contentRange();
    void downloadRecords_data();
    void downloadRecords();
    void interruptedChange_data();
    void interruptedChange();

private:
    // Replaced in init and dropped in cleanup, so its directory lives exactly as long as one data
    // row.
    QScopedPointer<KOVTest::TemporaryHome> m_home;
};

void TestInstallCore::init()
{
    m_home.reset(new KOVTest::TemporaryHome);
}

void TestInstallCore::cleanup()
{
    m_home.reset();
}

void TestInstallCore::pathGuard_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("inside"); // a place below the base, not the base itself
    QTest::addColumn<QString>("key");
    // Expected keys show the cleaning entryKey does: "./" and empty components are dropped and a
    // trailing slash removed, much as QDir::cleanPath would.
    QTest::newRow("plain") << "Resources/plugins/A" << true << "Resources/plugins/A";
    // A backslash separates on Windows only: elsewhere it is part of a name, never a way out.
#ifdef Q_OS_WIN
    QTest::newRow("backslashes") << "Resources\\plugins\\A" << true << "Resources/plugins/A";
    // On Windows the backslashes become separators first, so "a\..\..\b" cleans to "../b";
    // elsewhere the key keeps the text unchanged.
    QTest::newRow("out through backslashes") << "a\\..\\..\\b" << false << "../b";
    QTest::newRow("a drive") << "C:\\Windows" << false << "C:/Windows";
#else
    QTest::newRow("backslashes") << "Resources\\plugins\\A" << true << "Resources\\plugins\\A";
    QTest::newRow("out through backslashes") << "a\\..\\..\\b" << false << "a\\..\\..\\b";
    QTest::newRow("a drive") << "C:\\Windows" << false << "C:\\Windows";
#endif
    QTest::newRow("doubled and dotted") << "./Resources//plugins/./A/" << true << "Resources/plugins/A";
    QTest::newRow("a parent that stays inside") << "Resources/x/../plugins" << false << "Resources/plugins";
    QTest::newRow("the parent") << ".." << false << "..";
    QTest::newRow("out and back") << "a/../../b" << false << "../b";
    QTest::newRow("absolute") << "/etc/passwd" << false << "/etc/passwd";
    QTest::newRow("a drive without a slash") << "D:x" << false << "D:x";
    // The empty entry and "./." both name the base itself and are refused; their keys still
    // differ, "" and ".".
    QTest::newRow("the base itself") << "" << false << "";
    QTest::newRow("the base as a dot") << "./." << false << ".";
    // Only a whole ".." component counts as a parent; "..b" and "c.." are ordinary names and stay
    // inside.
    QTest::newRow("dots in a name") << "a/..b/c.." << true << "a/..b/c..";
}

void TestInstallCore::pathGuard()
{
    QFETCH(QString, entry);
    QFETCH(bool, inside);
    QFETCH(QString, key);
    const QString base = m_home->path() + QStringLiteral("/X-Plane");
    // An empty result means refused; anything else is a path under the base.
    const QString location = KOV::Managers::entryLocation(base, entry);
    // A parent is refused even where the path would come back: the rule is simple and never leaves.
    QCOMPARE(!location.isEmpty(), inside);
    if (inside)
        QVERIFY(QDir::cleanPath(location).startsWith(base + QLatin1Char('/')));
    QCOMPARE(KOV::Managers::entryKey(entry), key);
    // Where an archive's entry lands keeps the same rule.
    QCOMPARE(KOV::Managers::archiveKey(QString(), entry), key);
    // A non-empty folder is put before the entry with one slash between them.
    QCOMPARE(KOV::Managers::archiveKey(QStringLiteral("Custom Data"), QStringLiteral("a/b")),
             QStringLiteral("Custom Data/a/b"));
}

void TestInstallCore::contentRange_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("total");
    // A start is returned only for the full "bytes a-b/c" form, for example 4096 and 8192 from
    // "bytes 4096-8191/8192"; a missing or unparsable part gives -1 for the start and 0 for the
    // total.
    QTest::newRow("whole") << QByteArray("bytes 0-9/10") << qint64(0) << qint64(10);
    QTest::newRow("the rest") << QByteArray("bytes 4096-8191/8192") << qint64(4096) << qint64(8192);
    // A "*" total is read as 0 while the start is still 5.
    QTest::newRow("total unknown") << QByteArray("bytes 5-9/*") << qint64(5) << qint64(0);
    QTest::newRow("no end") << QByteArray("bytes 5-") << qint64(-1) << qint64(0);
    // An unsatisfied range has no start, so it gives -1, yet its total of 10 is still read.
    QTest::newRow("unsatisfied") << QByteArray("bytes */10") << qint64(-1) << qint64(10);
    QTest::newRow("another unit") << QByteArray("items 0-9/10") << qint64(-1) << qint64(0);
    QTest::newRow("garbage") << QByteArray("whatever") << qint64(-1) << qint64(0);
    QTest::newRow("empty") << QByteArray() << qint64(-1) << qint64(0);
    QTest::newRow("negative") << QByteArray("bytes -5-9/10") << qint64(-1) << qint64(0);
}

void TestInstallCore::contentRange()
{
    QFETCH(QByteArray, header);
    QFETCH(qint64, start);
    QFETCH(qint64, total);
    QCOMPARE(KOV::Managers::HttpResume::contentRangeStart(header), start);
    QCOMPARE(KOV::Managers::HttpResume::contentRangeTotal(header), total);
}

void TestInstallCore::downloadRecords_data()
{
    // keepRecord is passed to claimFile; owned is what the reopened database should answer for the
    // first link.
    QTest::addColumn<bool>("keepRecord");
    QTest::addColumn<bool>("otherClaimsAfter");
    QTest::addColumn<bool>("owned");
    QTest::newRow("an archive") << true << false << true;
    QTest::newRow("a catalogue or an image") << false << false << false;
    // Both links end in latest.7z, the case where older runs' cache names collide.
    QTest::newRow("an archive, another link ending alike") << true << true << true;
}

void TestInstallCore::downloadRecords()
{
    QFETCH(bool, keepRecord);
    QFETCH(bool, otherClaimsAfter);
    QFETCH(bool, owned);
    const QString file = m_home->path() + QStringLiteral("/download.db");
    const QUrl link(QStringLiteral("http://a.example/pkg/latest.7z"));
    const QUrl other(QStringLiteral("http://b.example/other/latest.7z"));
    {
        KOV::Managers::DownloadDatabase records;
        records.open(file);
        records.claimFile(link, keepRecord);
        // The quotes are part of the stored ETag, and they come back byte for byte.
        records.recordValidator(link.toString(), "\"etag-1\"");
        if (otherClaimsAfter)
            records.claimFile(other, true);
    }
    // What a later run finds.
    KOV::Managers::DownloadDatabase records;
    records.open(file);
    QCOMPARE(records.ownsFile(link), owned);
    // A record not kept is forgotten together with its validator, so a later run has nothing to
    // resume from.
    QCOMPARE(records.validator(link.toString()), owned ? QByteArray("\"etag-1\"") : QByteArray());
    // The two links wrote one cache file under the names of older runs: neither continues it.
    if (otherClaimsAfter) {
        QVERIFY(!records.ownsLegacyFile(link));
        QVERIFY(!records.ownsLegacyFile(other));
        QVERIFY(records.ownsFile(other));
    } else {
        QCOMPARE(records.ownsLegacyFile(link), owned);
    }
}

void TestInstallCore::interruptedChange_data()
{
    QTest::addColumn<bool>("uninstall");
    QTest::addColumn<QString>("oldVersion");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QByteArray>("versionFile"); // what is on disk after the cut; empty: no file
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("status");
    const int installed = Package::INSTALLED;
    const int available = Package::AVAILABLE;
    // In every row the expected version is the one in the version file left on disk, and the
    // status is INSTALLED exactly when that file exists, whatever step the journal names.
    QTest::newRow("first installation, before the files") << false << ""
                                                          << "saving" << QByteArray() << "" << available;
    QTest::newRow("first installation, unpacking") << false << ""
                                                   << "unpacking" << QByteArray() << "" << available;
    QTest::newRow("first installation, final")
        << false << ""
        << "cleaning" << QByteArray("P\n\n2.0\n") << "2.0" << installed;
    QTest::newRow("update, before the swap") << false << "1.0"
                                             << "unpacking" << QByteArray("P\n\n1.0\n") << "1.0" << installed;
    QTest::newRow("update, swapped but not final")
        << false << "1.0"
        << "placing" << QByteArray("P\n\n2.0\n") << "2.0" << installed;
    QTest::newRow("update, final") << false << "1.0"
                                   << "cleaning" << QByteArray("P\n\n2.0\n") << "2.0" << installed;
    // Cut while removing, with the version file still present, the package is reported as still
    // installed at 2.0.
    QTest::newRow("uninstallation, under way")
        << true << "2.0"
        << "removing" << QByteArray("P\n\n2.0\n") << "2.0" << installed;
    QTest::newRow("uninstallation, final") << true << "2.0"
                                           << "cleaning" << QByteArray() << "" << available;
}

void TestInstallCore::interruptedChange()
{
    QFETCH(bool, uninstall);
    QFETCH(QString, oldVersion);
    QFETCH(QString, step);
    QFETCH(QByteArray, versionFile);
    QFETCH(QString, version);
    QFETCH(int, status);
    const QString root = m_home->path() + QStringLiteral("/X-Plane/");
    auto settings = QSharedPointer<KOV::Settings>::create();
    // The installation root is committed before PackageDatabase is built from these settings.
    settings->edited().installation.value = root;
    settings->commit();
    PackageDatabase database(settings);
    database.open();
    // The journal table has to exist on this connection before beginChange inserts a row into it.
    QVERIFY(KOV::Controllers::InstallJournal::createTable(database.connection()));

    auto package = QSharedPointer<Package>::create();
    package->setId(7);
    auto record = QSharedPointer<KOV::Models::PackageVersion>::create();
    record->version = QStringLiteral("2.0");
    record->install = QSharedPointer<KOV::Models::InstallInstructions>::create();
    record->install->extract = QStringLiteral("Resources/plugins/P");
    record->uninstall = QSharedPointer<KOV::Models::UninstallInstructions>::create();
    package->setVersions({ record });
    // The change as the program records it, cut at `step`, and what the disk holds then.
    const qint64 row = KOV::Controllers::InstallJournal::beginChange(
        database.connection(), package, uninstall ? oldVersion : QStringLiteral("2.0"), uninstall, oldVersion,
        root, uninstall ? Package::UNINSTALLING : Package::INSTALLING, QStringLiteral("starting"));
    // A positive row id is the journal entry that the step record and resolve refer to.
    QVERIFY(row > 0);
    {
        // The journal is opened by file name and row rather than through this connection, and it
        // closes at the end of the block before resolve reads it.
        KOV::Controllers::InstallJournal journal(database.fileName(), row);
        QVERIFY(journal.record(step));
    }
    if (!versionFile.isEmpty())
        QVERIFY(KOVTest::writeFile(PackageDatabase::versionFilePath(root, package), versionFile));

    // One message is expected for each unfinished change; it names the step in quotes, as in at
    // "placing".
    const QStringList told = KOV::Controllers::CrashRecovery::resolve(database.connection());
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(QStringLiteral("at \"%1\"").arg(step)), qPrintable(told.first()));
    QCOMPARE(database.status(package), status);
    QCOMPARE(database.version(package), version);
    // Resolved once: a second start finds nothing left.
    QVERIFY(KOV::Controllers::CrashRecovery::resolve(database.connection()).isEmpty());
}

QTEST_MAIN(TestInstallCore)
#include "tst_installcore.moc"
