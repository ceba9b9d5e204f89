/*
 * Runs the whole install path through KOVTest::UiFixture: a package is published on a local HTTP
 * server, the controller installs it, and waitSettled polls until the install reaches a final
 * state. serverFaults first leaves a partial download, then retries under one kind of server
 * misbehaviour and checks that the download either resumes correctly or fails without installing
 * anything. It then checks that a later clean attempt installs the exact content. hostileArchives
 * and namesAndLinks serve crafted archives and check the package state, the failure text, the
 * database status and the manifest. missingSevenZip runs the install in a worker process whose
 * /usr/bin is hidden.
 */
#include <QRandomGenerator>
#include <QtTest>

#include "controllers/install/manifestverifier.h"
#include "uifixture.h"

using KOV::Models::Package;
using KOVTest::HttpServer;

namespace {

// Fills size/4 32-bit words from a generator seeded with seed, so a given seed always gives the
// same bytes. The sizes used here are multiples of 4, so every byte is filled.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// True once the package is in a final state, the controller is no longer installing and the first
// version's link has no download left. False if that has not happened within 60 seconds.
bool waitSettled(KOVTest::UiFixture &fixture, int id)
{
    return QTest::qWaitFor(
        [&] {
            const Package::State state = fixture.package(id)->state();
            return (state == Package::INSTALLED || state == Package::INSTALL_ERROR
                    || state == Package::DOWNLOAD_ERROR || state == Package::DEPENDENCY_ERROR)
                   && !fixture.controller->isInstalling()
                   && fixture.downloads->find(fixture.package(id)->versions().first()->link).isNull();
        },
        60000);
}

} // namespace

/** Archive downloads against a misbehaving server, and archives that try to escape. */
class TestFaultMatrix final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { KOV::Models::Package::registerMetaTypes(); }
    void serverFaults_data();
    void serverFaults();
    void hostileArchives_data();
    void hostileArchives();
    void missingSevenZip();
    void namesAndLinks_data();
    void namesAndLinks();
};

void TestFaultMatrix::serverFaults_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("installs");
    // 0 200 to a ranged request, 1 206 from elsewhere, 2 416, 3 error page, 4 dropped mid-body,
    // 5 redirect, 6 redirect loop, 7 HEAD 405, 8 HEAD without length, 9 slow trickle
    QTest::newRow("200 to a ranged request") << 0 << true;
    QTest::newRow("206 that does not continue") << 1 << false;
    QTest::newRow("416") << 2 << false;
    QTest::newRow("error status with HTML") << 3 << false;
    QTest::newRow("connection dropped mid-body") << 4 << false;
    QTest::newRow("redirect") << 5 << true;
    QTest::newRow("redirect loop") << 6 << false;
    // Without HEAD the GET decides: the partial file is continued against the same file.
    QTest::newRow("HEAD answered 405") << 7 << true;
    QTest::newRow("HEAD without Content-Length") << 8 << true;
    QTest::newRow("slow trickle") << 9 << true;
}

void TestFaultMatrix::serverFaults()
{
    QFETCH(int, fault);
    QFETCH(bool, installs);
    KOVTest::UiFixture fixture;
    // 300 KiB of random data stored without compression (-mx=0), so the archive is about that size
    // and a cut after 100 000 bytes leaves part of it behind.
    const QByteArray content = randomBytes(300 * 1024, 42);
    fixture.addPackage(5, "Five", { "1.0" });
    const QString source = fixture.home.path() + "/src/big";
    KOVTest::writeFile(source + "/big.bin", content);
    const QString served = fixture.home.path() + "/served/p5-1.0.7z";
    QVERIFY(KOVTest::make7z(served, source, { "-mx=0" }));
    QDir().mkpath(fixture.home.path() + "/served/real");
    // A second copy under /real gives the redirect rows something to point to.
    QVERIFY(QFile::copy(served, fixture.home.path() + "/served/real/p5-1.0.7z"));
    const QByteArray remote = KOVTest::readFile(served);
    fixture.publish();
    const auto package = fixture.package(5);
    // Where the download of this URL is kept in the cache between attempts.
    const QString cache
        = KOVTest::cachedFile(fixture.home.path() + "/cache", fixture.server.url("/p5-1.0.7z"));

    // A first attempt breaks off and leaves a partial archive.
    HttpServer::Behaviour cut;
    cut.dropAfter = 100 * 1000;
    fixture.server.setBehaviour("/p5-1.0.7z", cut);
    QString version;
    fixture.controller->installPackage(package, version);
    QVERIFY(waitSettled(fixture, 5));
    QCOMPARE(package->state(), Package::DOWNLOAD_ERROR);
    const QByteArray partial = KOVTest::readFile(cache);
    // The partial file must be a prefix of the served archive, so it can be continued.
    QVERIFY(!partial.isEmpty() && remote.startsWith(partial));

    HttpServer::Behaviour behaviour;
    switch (fault) {
    case 0:
        behaviour.ignoreRange = true;
        break;
    case 1:
        // The 206 answer starts 1000 bytes away from the requested offset, so its body does not
        // continue the partial file.
        behaviour.rangeStartShift = 1000;
        break;
    case 2:
        behaviour.rangeStatus = 416;
        break;
    case 3:
        behaviour.errorStatus = 500;
        break;
    case 4:
        behaviour.dropAfter = 50 * 1000;
        break;
    case 5:
        behaviour.redirectTo = "/real/p5-1.0.7z";
        break;
    case 6:
        // The file redirects to itself, so the redirects never end.
        behaviour.redirectTo = "/p5-1.0.7z";
        break;
    case 7:
        behaviour.headStatus = 405;
        break;
    case 8:
        behaviour.omitContentLength = true;
        break;
    default:
        // The body is sent 8 KiB at a time every 2 ms.
        behaviour.trickleBytes = 8 * 1024;
        behaviour.trickleIntervalMs = 2;
        break;
    }
    fixture.server.setBehaviour("/p5-1.0.7z", behaviour);
    // Cleared before each attempt.
    version.clear();
    fixture.controller->installPackage(package, version);
    QVERIFY(waitSettled(fixture, 5));
    const QString installedFile = fixture.xp("Resources/plugins/P5/big.bin");
    if (installs) {
        QCOMPARE(package->state(), Package::INSTALLED);
        QCOMPARE(KOVTest::readFile(installedFile), content);
    } else {
        // Never a broken archive installed; what is left can still be continued.
        QCOMPARE(package->state(), Package::DOWNLOAD_ERROR);
        QVERIFY(!QFileInfo::exists(installedFile));
        // The cache still holds a prefix of the archive, so a later attempt can continue it.
        QVERIFY(remote.startsWith(KOVTest::readFile(cache)));
        QCOMPARE(fixture.controller->databaseStatus(package), int(Package::DOWNLOAD_ERROR));
    }

    // The server mends its ways: the next attempt ends with the exact archive installed.
    fixture.server.clearBehaviours();
    if (!installs) {
        version.clear();
        fixture.controller->installPackage(package, version);
        QVERIFY(waitSettled(fixture, 5));
        QCOMPARE(package->state(), Package::INSTALLED);
        QCOMPARE(KOVTest::readFile(installedFile), content);
    }
    // After a successful install, the cached archive has been removed.
    QVERIFY(!QFileInfo::exists(cache));
}

void TestFaultMatrix::hostileArchives_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("../ entry") << 0;
    QTest::newRow("absolute entry") << 1;
    QTest::newRow("link out, then a file through it") << 2;
    QTest::newRow("encrypted") << 3;
    QTest::newRow("truncated") << 4;
}

void TestFaultMatrix::hostileArchives()
{
    QFETCH(int, kind);
    KOVTest::UiFixture fixture;
    fixture.addPackage(5, "Five", { "1.0" });
    const QString work = fixture.home.path() + "/hostile";
    const QString outside = fixture.home.path() + "/outside";
    QDir().mkpath(outside);
    const QString archive = fixture.home.path() + "/served/p5-1.0.7z";
    // The archive published by the fixture is removed, because 7z a would add to an existing
    // archive instead of starting a new one.
    QFile::remove(archive);
    QProcess sevenZip;
    // Runs 7z in folder and reports success only for a normal end with exit code 0 within 30
    // seconds.
    auto run = [&](const QString &folder, const QStringList &arguments) {
        sevenZip.setWorkingDirectory(folder);
        sevenZip.start("7z", arguments);
        return sevenZip.waitForFinished(30000) && sevenZip.exitCode() == 0;
    };
    KOVTest::writeFile(work + "/inner/ok.txt", "ok");
    KOVTest::writeFile(work + "/evil.txt", "evil");
    switch (kind) {
    case 0:
        QVERIFY(run(work + "/inner", { "a", "-bd", "-spf", archive, "../evil.txt", "ok.txt" }));
        break;
    case 1:
        // The absolute path leads back into the hostile folder through outside/.., and -spf keeps
        // it in full.
        QVERIFY(run(work, { "a", "-bd", "-spf", archive, outside + "/../hostile/evil.txt", "inner/ok.txt" }));
        break;
    case 2:
        QDir().mkpath(work + "/links");
        QVERIFY(QFile::link("../../../../../outside", work + "/links/escape"));
        KOVTest::writeFile(work + "/through/escape/evil.txt", "written through the link");
        // Kind 2 first stores the link as a link (-snl), then adds a file under the same name, so
        // extracting it would write through the link.
        QVERIFY(run(work + "/links", { "a", "-bd", "-snl", archive, "escape" }));
        QVERIFY(run(work + "/through", { "a", "-bd", archive, "escape/evil.txt" }));
        break;
    case 3:
        QVERIFY(run(work + "/inner", { "a", "-bd", "-psecret", archive, "ok.txt" }));
        break;
    default: {
        KOVTest::writeFile(work + "/inner/big.bin", randomBytes(200 * 1024, 3));
        // Stored uncompressed and then halved, so the archive ends partway through big.bin's data.
        QVERIFY(run(work + "/inner", { "a", "-bd", "-mx=0", archive, "." }));
        QFile file(archive);
        QVERIFY(file.resize(file.size() / 2));
        break;
    }
    }
    fixture.publish();
    const auto package = fixture.package(5);
    QString version;
    QElapsedTimer timer;
    timer.start();
    fixture.controller->installPackage(package, version);
    QVERIFY(waitSettled(fixture, 5));
    // Each refusal must come within 30 seconds.
    QVERIFY(timer.elapsed() < 30000);
    QCOMPARE(package->state(), Package::INSTALL_ERROR);
    // Whatever went wrong, no file may appear outside the package folder or in the plugin folders
    // above it.
    QVERIFY(QDir(outside).isEmpty());
    QVERIFY(!QFileInfo::exists(fixture.xp("evil.txt")));
    QVERIFY(!QFileInfo::exists(fixture.xp("Resources/plugins/evil.txt")));
    QVERIFY(!QFileInfo::exists(fixture.xp("Resources/plugins/P5/evil.txt")));
    QCOMPARE(fixture.controller->databaseStatus(package), int(Package::INSTALL_ERROR));
}

void TestFaultMatrix::namesAndLinks_data()
{
    // A tar archive served as the package's; "->target" makes a symbolic link.
    using Files = QMap<QString, QString>;
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>(
        "refusal"); // what the failure says; empty: installed, and Verify finds it whole
    // The link points to a file inside the package, so the archive is accepted and the link kept.
    QTest::newRow("a link to a file beside it")
        << Files { { "a.txt", "a" }, { "sub/a.txt", "a" }, { "sub/b", "->a.txt" } } << QString();
    // The archive lists no CRCs, yet the install succeeds and verification still finds every file
    // whole.
    QTest::newRow("no CRCs listed") << Files { { "a.txt", "a" }, { "data/b.bin", "bytes" } } << QString();
    QTest::newRow("an absolute link")
        << Files { { "a.txt", "a" }, { "abs", "->/etc/passwd" } }
        << "The archive is refused: abs: a link to /etc/passwd, outside the package's folder";
    QTest::newRow("a link that climbs out") << Files { { "sub/up", "->../../x" } }
                                            << "The archive is refused: sub/up: a link to ../../x, outside";
    QTest::newRow("a blank at a name's end")
        << Files { { "trail ", "x" } } << "The archive is refused: trail : its name would not stay as it is";
    QTest::newRow("a dot at a name's end")
        << Files { { "sub./a.txt", "x" } } << "The archive is refused: sub.: its name would not stay";
    // 7-Zip lists the newline as "_": what it unpacked is not what it listed.
    QTest::newRow("a newline in a name")
        << Files { { "nl\nx", "x" } }
        << "7-Zip did not unpack Resources/plugins/P5/nl_x as the archive lists it";
}

void TestFaultMatrix::namesAndLinks()
{
    using Files = QMap<QString, QString>;
    QFETCH(Files, files);
    QFETCH(QString, refusal);
    if (QStandardPaths::findExecutable("tar").isEmpty())
        QSKIP("the archives with links and odd names are made by tar, which is not here");
    KOVTest::UiFixture fixture;
    fixture.addPackage(5, "Five", { "1.0" });
    const QString source = fixture.home.path() + "/tar";
    // Creates the tree to archive: a value starting with "->" becomes a symbolic link to the rest
    // of the value, any other value becomes the file's content.
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QDir().mkpath(QFileInfo(source + "/" + it.key()).path());
        if (it.value().startsWith("->"))
            QVERIFY(QFile::link(it.value().mid(2), source + "/" + it.key()));
        else
            QVERIFY(KOVTest::writeFile(source + "/" + it.key(), it.value().toUtf8()));
    }
    const QString archive = fixture.home.path() + "/served/p5-1.0.7z";
    QVERIFY(QFile::remove(archive));
    // tar is given the top-level entries of the source folder, so the archive's paths are relative
    // to it.
    QCOMPARE(QProcess::execute("tar", QStringList { "-C", source, "-cf", archive }
                                          + QDir(source).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)),
             0);
    fixture.publish();
    const auto package = fixture.package(5);
    QString version;
    fixture.controller->installPackage(package, version);
    QVERIFY(waitSettled(fixture, 5));
    if (!refusal.isEmpty()) {
        QCOMPARE(package->state(), Package::INSTALL_ERROR);
        // The failure reason carries the version in front: "Version 1.0: " followed by the
        // expected text.
        QVERIFY2(package->failureReason().startsWith("Version 1.0: " + refusal),
                 qPrintable(package->failureReason()));
        // A refused archive leaves no package folder behind.
        QVERIFY(!QFileInfo::exists(fixture.xp("Resources/plugins/P5")));
        return;
    }
    QCOMPARE(package->state(), Package::INSTALLED);
    // Links point where they did in the archive, from where they now lie.
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QFileInfo link(fixture.xp("Resources/plugins/P5/" + it.key()));
        if (it.value().startsWith("->"))
            QCOMPARE(link.symLinkTarget(), link.absolutePath() + "/" + it.value().mid(2));
    }
    const auto manifest = fixture.controller->manifest(package);
    QVERIFY(KOV::Controllers::ManifestVerifier::verify(fixture.xp(), manifest, {}).isIntact());
    // A byte changed, the size kept: the checksum recorded at install tells.
    QVERIFY(KOVTest::writeFile(fixture.xp("Resources/plugins/P5/a.txt"), "b"));
    QCOMPARE(KOV::Controllers::ManifestVerifier::verify(fixture.xp(), manifest, {}).changed,
             QStringList { "Resources/plugins/P5/a.txt" });
}

void TestFaultMatrix::missingSevenZip()
{
    // 7-Zip is hidden from the controller's process only, in a mount namespace of its own.
    QProcess probe;
    // A trial unshare shows whether this process may create a mount namespace; if not, the test is
    // skipped.
    probe.start("unshare", { "-m", "--propagation", "private", "true" });
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP("hiding /usr/bin/7z needs a mount namespace (root)");

    KOVTest::UiFixture fixture;
    fixture.addPackage(5, "Five", { "1.0" });
    fixture.publish();
    const QString catalogue = fixture.home.path() + "/packages.json";
    // Saves and syncs the settings so the worker, a separate process, reads the same
    // configuration.
    fixture.settings->save();
    fixture.settings->sync();

    QProcess worker;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The worker finds the fixture's configuration and data through the XDG folders.
    environment.insert("XDG_CONFIG_HOME", fixture.home.path() + "/config");
    environment.insert("XDG_DATA_HOME", fixture.home.path() + "/data");
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    worker.setProcessEnvironment(environment);
    // Inside the private namespace the shell mounts an empty tmpfs over /usr/bin, then execs the
    // worker, which receives the catalogue, the package id and the version as its arguments.
    worker.start("unshare",
                 { "-m", "--propagation", "private", "/bin/sh", "-c",
                   "mount -t tmpfs tmpfs /usr/bin && exec \"$0\" \"$@\"",
                   QCoreApplication::applicationDirPath() + "/kov-crash-worker", catalogue, "5", "1.0" });
    QVERIFY(QTest::qWaitFor([&] { return worker.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(worker.exitCode(), 1); // INSTALL_ERROR
    // The status the worker wrote is read back through the fixture's controller, outside the
    // worker.
    QCOMPARE(fixture.controller->databaseStatus(fixture.package(5)), int(Package::INSTALL_ERROR));
    QVERIFY(!QFileInfo::exists(fixture.xp("Resources/plugins/P5/file.txt")));
}

QTEST_MAIN(TestFaultMatrix)
#include "tst_faultmatrix.moc"
