#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "ui/list/packagewidget.h"
#include "uifixture.h"

using KOV::Models::Package;

namespace {

// Set by main(): the process runs in a mount namespace of its own, so its mounts touch nobody else.
bool s_mountsWork = false;

const QString toolFolder = QStringLiteral("Resources/plugins/Tool");
const QString settingsFile = toolFolder + QStringLiteral("/settings.ini");
const QString pluginFile = toolFolder + QStringLiteral("/tool.xpl");

/** A small tmpfs over a folder, for as long as it lives. */
class Mount
{
public:
    Mount(const QString &path, qint64 size, int inodes = 0)
        : m_path(path)
    {
        QDir().mkpath(path);
        QByteArray options = "size=" + QByteArray::number(size);
        if (inodes > 0)
            options += ",nr_inodes=" + QByteArray::number(inodes);
        m_mounted
            = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~Mount()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    Q_DISABLE_COPY_MOVE(Mount)

    bool isMounted() const { return m_mounted; }
    bool setReadOnly(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount(nullptr, QFile::encodeName(m_path).constData(), nullptr, flags, nullptr) == 0;
    }

private:
    QString m_path;
    bool m_mounted = false;
};

/** The 7-Zip the program runs, started through `prelude` (shell lines) for as long as it lives. */
class SevenZipWrapper
{
public:
    SevenZipWrapper(const QString &script, const QByteArray &prelude)
    {
        m_mounted
            = KOVTest::writeFile(script, "#!/bin/sh\n" + prelude + "\nexec /usr/lib/p7zip/7z \"$@\"\n")
              && QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner)
              && ::mount(QFile::encodeName(script).constData(), "/usr/bin/7z", nullptr, MS_BIND, nullptr)
                     == 0;
    }
    ~SevenZipWrapper()
    {
        if (m_mounted)
            ::umount2("/usr/bin/7z", MNT_DETACH);
    }
    Q_DISABLE_COPY_MOVE(SevenZipWrapper)

    bool isMounted() const { return m_mounted; }

private:
    bool m_mounted = false;
};

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

/**
 * An ext4 file system in an image file, mounted over a folder through a loop device. Copying the image while
 * it is mounted gives the disk as a power cut would leave it: what the file system has not written out yet is
 * not in the copy.
 */
class Ext4Image
{
public:
    Ext4Image(const QString &image, const QString &folder, qint64 size)
        : m_image(image)
        , m_folder(folder)
    {
        QDir().mkpath(folder);
        QFile file(image);
        m_mounted = file.open(QIODevice::WriteOnly) && file.resize(size)
                    && QProcess::execute("mkfs.ext4", { "-q", "-F", image }) == 0 && mount(image);
    }
    ~Ext4Image() { unmount(); }
    Q_DISABLE_COPY_MOVE(Ext4Image)

    bool isMounted() const { return m_mounted; }
    /** The disk as it is now, whatever the file system still holds in memory. */
    bool copyTo(const QString &copy) const { return QFile::copy(m_image, copy); }
    /** Mounts `image` in place of the one mounted now; its journal is replayed as after a restart. */
    bool replaceWith(const QString &image)
    {
        unmount();
        m_mounted = mount(image);
        return m_mounted;
    }

private:
    bool mount(const QString &image)
    {
        return QProcess::execute("mount", { "-t", "ext4", "-o", "loop", image, m_folder }) == 0;
    }
    void unmount()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        m_mounted = false;
    }

    QString m_image;
    QString m_folder;
    bool m_mounted = false;
};

} // namespace

/**
 * A failed update on a full or read-only disk, or with a damaged archive, leaves the old version in place,
 * every user file where it was, the records equal to the disk, and says why.
 */
class TestDiskFaults final : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void failedUpdateKeepsOldVersion_data();
    void failedUpdateKeepsOldVersion();
    void readOnlyUninstallChangesNothing();
    void powerCutAfterAnUpdate();

private:
    void serveVersion(KOVTest::UiFixture &fixture, const QString &version,
                      const QMap<QString, QByteArray> &files);
    void publishTool(KOVTest::UiFixture &fixture, const QMap<QString, QByteArray> &extraInTwo);
    bool installAndWait(KOVTest::UiFixture &fixture, const QString &version, Package::State until);
};

void TestDiskFaults::init()
{
    if (!s_mountsWork)
        QSKIP("small disks are tmpfs mounts, which need a mount namespace of our own (root)");
}

void TestDiskFaults::serveVersion(KOVTest::UiFixture &fixture, const QString &version,
                                  const QMap<QString, QByteArray> &files)
{
    const QString source = fixture.home.path() + "/src/tool-" + version;
    QDir(source).removeRecursively();
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(KOVTest::writeFile(source + "/" + it.key(), it.value()));
    // Stored, not packed: the archive is as large as what it holds.
    QVERIFY(KOVTest::make7z(fixture.home.path() + "/served/tool-" + version + ".7z", source, { "-mx0" }));
}

void TestDiskFaults::publishTool(KOVTest::UiFixture &fixture, const QMap<QString, QByteArray> &extraInTwo)
{
    serveVersion(fixture, "1.0", { { "tool.xpl", "tool 1" }, { "settings.ini", "shipped 1" } });
    QMap<QString, QByteArray> two { { "tool.xpl", "tool 2" }, { "settings.ini", "shipped 2" } };
    for (auto it = extraInTwo.cbegin(); it != extraInTwo.cend(); ++it)
        two.insert(it.key(), it.value());
    serveVersion(fixture, "2.0", two);
    QJsonArray versions;
    for (const QString version : { "2.0", "1.0" }) {
        versions.append(
            QJsonObject { { "version", version },
                          { "link", fixture.server.url("/tool-" + version + ".7z") },
                          { "install", QJsonObject { { "extract", toolFolder },
                                                     { "preserve", QJsonArray { settingsFile } } } },
                          { "uninstall", QJsonObject { { "remove", QJsonArray { toolFolder } } } } });
    }
    fixture.catalogue.append(
        QJsonObject { { "id", 5 }, { "name", QJsonObject { { "en", "Tool" } } }, { "versions", versions } });
    fixture.publish();
}

bool TestDiskFaults::installAndWait(KOVTest::UiFixture &fixture, const QString &version, Package::State until)
{
    const QSharedPointer<Package> package = fixture.package(5);
    if (!package)
        return false;
    QString wanted = version;
    fixture.controller->installPackage(package, wanted);
    // Until the change has ended, in the state wanted or another.
    const auto ended = [&] {
        const Package::State state = package->state();
        return !fixture.controller->isInstalling()
               && (state == until || state == Package::INSTALLED || state == Package::INSTALL_ERROR
                   || state == Package::DOWNLOAD_ERROR);
    };
    return QTest::qWaitFor(ended, 60000) && package->state() == until;
}

void TestDiskFaults::failedUpdateKeepsOldVersion_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("reason");

    QTest::newRow("preserve folder full")
        << "preserve full" << int(Package::INSTALL_ERROR) << "Not enough disk space";
    QTest::newRow("preserve folder read-only")
        << "preserve read-only" << int(Package::INSTALL_ERROR) << "Cannot write to";
    QTest::newRow("archive cut in half")
        << "archive cut" << int(Package::INSTALL_ERROR) << "The archive is damaged";
    QTest::newRow("cache folder full")
        << "cache full" << int(Package::DOWNLOAD_ERROR) << "Not enough disk space";
    QTest::newRow("plugins folder too small")
        << "plugins small" << int(Package::INSTALL_ERROR) << "Not enough disk space";
    // Many one-byte files: the listing's sum fits, the file system's blocks do not.
    QTest::newRow("plugins folder fills during extraction")
        << "plugins fill" << int(Package::INSTALL_ERROR) << "Not enough disk space";
    // A bzip2 stream served as .7z: its listing gives no size, and only decompressing tells it.
    QTest::newRow("plugins folder too small for a stream without sizes")
        << "plugins stream" << int(Package::INSTALL_ERROR) << "Not enough disk space";
    // Room for the bytes, none for more files.
    QTest::newRow("plugins folder runs out of inodes")
        << "plugins inodes" << int(Package::INSTALL_ERROR) << "No room for more files in";
    QTest::newRow("plugins folder read-only")
        << "plugins read-only" << int(Package::INSTALL_ERROR) << "Cannot write to";
    // 0, 1 and 2 are the program's pipes, 3 the archive (whatever a test runner leaked there is closed): no
    // file can be opened to unpack into.
    QTest::newRow("7-Zip may open no more files")
        << "open files" << int(Package::INSTALL_ERROR) << "7-Zip could not open more files";
    QTest::newRow("X-Plane folder moved away while unpacking")
        << "moved away" << int(Package::INSTALL_ERROR) << "The X-Plane folder";
}

void TestDiskFaults::failedUpdateKeepsOldVersion()
{
    QFETCH(QString, fault);
    QFETCH(int, state);
    QFETCH(QString, reason);

    KOVTest::UiFixture fixture;
    // The plugins folder is a disk of its own in some rows, as a user's second disk would be.
    QScopedPointer<Mount> plugins;
    if (fault.startsWith("plugins")) {
        plugins.reset(new Mount(fixture.xp("Resources/plugins"),
                                fault == "plugins inodes" ? 8 * 1024 * 1024 : 512 * 1024,
                                fault == "plugins inodes" ? 40 : 0));
        QVERIFY(plugins->isMounted());
    }
    QMap<QString, QByteArray> extra;
    if (fault == "cache full" || fault == "plugins small")
        extra.insert("big.bin", randomBytes(1024 * 1024));
    if (fault == "plugins fill" || fault == "plugins inodes") {
        for (int i = 0; i < 400; ++i)
            extra.insert(QStringLiteral("data/%1.txt").arg(i), "x");
    }
    publishTool(fixture, extra);
    QVERIFY(installAndWait(fixture, "1.0", Package::INSTALLED));
    const QByteArray userSettings
        = fault == "preserve full" ? randomBytes(400 * 1024) : "the user's own settings";
    QVERIFY(KOVTest::writeFile(fixture.xp(settingsFile), userSettings));

    QScopedPointer<Mount> small;
    QScopedPointer<SevenZipWrapper> sevenZip;
    const QString movedAway = fixture.home.path() + "/X-Plane moved";
    const QString archiveTwo = fixture.home.path() + "/served/tool-2.0.7z";
    if (fault.startsWith("preserve")) {
        small.reset(new Mount(fixture.home.path() + "/preserve", 64 * 1024));
        QVERIFY(small->isMounted());
        if (fault == "preserve read-only")
            QVERIFY(small->setReadOnly(true));
    } else if (fault == "cache full") {
        small.reset(new Mount(fixture.home.path() + "/cache", 256 * 1024));
        QVERIFY(small->isMounted());
    } else if (fault == "archive cut") {
        QFile archive(archiveTwo);
        QVERIFY(archive.resize(archive.size() / 2));
    } else if (fault == "plugins read-only") {
        QVERIFY(plugins->setReadOnly(true));
    } else if (fault == "open files") {
        sevenZip.reset(new SevenZipWrapper(fixture.home.path() + "/7z", "exec 3>&-\nulimit -n 4"));
        QVERIFY(sevenZip->isMounted());
    } else if (fault == "moved away") {
        // 7-Zip starts in its folder and follows it; the program must not take that for an install.
        const QByteArray move = "[ \"$1\" = x ] && mv '" + QFile::encodeName(fixture.xp()) + "' '"
                                + QFile::encodeName(movedAway) + "'";
        sevenZip.reset(new SevenZipWrapper(fixture.home.path() + "/7z", move));
        QVERIFY(sevenZip->isMounted());
    } else if (fault == "plugins stream") {
        QVERIFY(
            KOVTest::writeFile(fixture.home.path() + "/src/zeros.bin", QByteArray(4 * 1024 * 1024, '\0')));
        QVERIFY(QFile::remove(archiveTwo));
        QCOMPARE(QProcess::execute(
                     "7z", { "a", "-bd", "-tbzip2", archiveTwo, fixture.home.path() + "/src/zeros.bin" }),
                 0);
    }

    // The tile is on screen: its error box opens while the transfer or the task is still being handled.
    KOV::Ui::PackageWidget tile(fixture.controller, fixture.package(5));
    tile.show();
    KOVTest::ModalAnswerer answerer;
    KOVTest::LogCapture log;
    QVERIFY(installAndWait(fixture, QString(), Package::State(state)));
    const auto tool = fixture.package(5);
    QVERIFY2(tool->failureReason().startsWith("Version 2.0: " + reason), qPrintable(tool->failureReason()));
    QTRY_VERIFY(!answerer.seen().isEmpty());
    QVERIFY2(answerer.seen().first().contains("\n\nVersion 2.0: " + reason),
             qPrintable(answerer.seen().first()));
    QVERIFY(log.contains("Installation failed : ") || log.contains("Download Error - "));
    if (fault == "moved away") {
        // Nothing was made where the folder was; the moved folder holds the old version.
        QVERIFY(!QFileInfo::exists(fixture.xp()));
        QVERIFY(QDir().rename(movedAway, fixture.xp()));
        // The next start finds it back, and what the failed change left in it goes.
        fixture.restart();
    }
    // Where the room is missing, and how much, when the program knew it beforehand.
    if (fault == "plugins small" || fault == "plugins stream") {
        const QRegularExpression told("^Version 2\\.0: Not enough disk space in .*/Resources/plugins: "
                                      "[0-9.,]+ [KM]iB needed, [0-9.,]+ (bytes|KiB) free\\.$");
        QVERIFY2(told.match(tool->failureReason()).hasMatch(), qPrintable(tool->failureReason()));
    }

    // The old version works as it did, with the user's file, and the records say it is installed.
    QCOMPARE(KOVTest::readFile(fixture.xp(pluginFile)), QByteArray("tool 1"));
    QCOMPARE(KOVTest::readFile(fixture.xp(settingsFile)), userSettings);
    QCOMPARE(fixture.controller->databaseStatus(tool), int(Package::INSTALLED));
    QCOMPARE(fixture.controller->installedVersion(tool), QStringLiteral("1.0"));
    // Nothing half-done is left beside it.
    QCOMPARE(QDir(fixture.xp("Resources/plugins"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList { "Tool" });
    QCOMPARE(QDir(fixture.xp(toolFolder)).entryList(QDir::Files),
             QStringList({ "settings.ini", "tool.xpl" }));
    // A good archive is kept after a local fault, for the next try; a damaged one goes.
    const QString cached
        = KOVTest::cachedFile(fixture.home.path() + "/cache", fixture.server.url("/tool-2.0.7z"));
    if (state == Package::INSTALL_ERROR)
        QCOMPARE(QFileInfo::exists(cached), fault != "archive cut");
    if (fault == "cache full") {
        // What arrived stays for a later resume, and is never taken for the archive.
        const qint64 partial = QFileInfo(KOVTest::cachedFile(fixture.home.path() + "/cache",
                                                             fixture.server.url("/tool-2.0.7z")))
                                   .size();
        QVERIFY(partial > 0 && partial < QFileInfo(archiveTwo).size());
    }

    // Once the fault is gone, the same update goes through and the user's file survives it.
    if (fault.startsWith("plugins") && fault != "plugins read-only")
        return;
    if (fault == "archive cut")
        serveVersion(fixture, "2.0", { { "tool.xpl", "tool 2" }, { "settings.ini", "shipped 2" } });
    if (fault == "plugins read-only")
        QVERIFY(plugins->setReadOnly(false));
    small.reset();
    sevenZip.reset();
    QVERIFY(installAndWait(fixture, QString(), Package::INSTALLED));
    QCOMPARE(KOVTest::readFile(fixture.xp(pluginFile)), QByteArray("tool 2"));
    QCOMPARE(KOVTest::readFile(fixture.xp(settingsFile)), userSettings);
    QCOMPARE(fixture.controller->installedVersion(tool), QStringLiteral("2.0"));
}

void TestDiskFaults::readOnlyUninstallChangesNothing()
{
    KOVTest::UiFixture fixture;
    Mount plugins(fixture.xp("Resources/plugins"), 512 * 1024);
    QVERIFY(plugins.isMounted());
    publishTool(fixture, {});
    QVERIFY(installAndWait(fixture, "1.0", Package::INSTALLED));
    QVERIFY(plugins.setReadOnly(true));

    QSignalSpy failed(fixture.controller.data(), &KOV::Controllers::PackageController::uninstallFailed);
    const auto tool = fixture.package(5);
    fixture.controller->uninstallPackage(tool);
    QVERIFY(failed.wait(30000));
    // Each of its files that could not go is named.
    QCOMPARE(failed.first().at(1).toStringList(), QStringList({ toolFolder + "/settings.ini", pluginFile }));
    QVERIFY(tool->failureReason().startsWith("Version 1.0: Cannot write to"));
    QCOMPARE(tool->state(), Package::INSTALLED);
    QCOMPARE(fixture.controller->databaseStatus(tool), int(Package::INSTALLED));
    QCOMPARE(KOVTest::readFile(fixture.xp(pluginFile)), QByteArray("tool 1"));

    QVERIFY(plugins.setReadOnly(false));
    fixture.controller->uninstallPackage(tool);
    QTRY_COMPARE_WITH_TIMEOUT(tool->state(), Package::AVAILABLE, 30000);
    QVERIFY(!QFileInfo::exists(fixture.xp(toolFolder)));
    QCOMPARE(fixture.controller->databaseStatus(tool), int(Package::AVAILABLE));
}

void TestDiskFaults::powerCutAfterAnUpdate()
{
    KOVTest::UiFixture fixture;
    Ext4Image disk(fixture.home.path() + "/disk.img", fixture.xp("Resources/plugins"), 64 * 1024 * 1024);
    if (!disk.isMounted())
        QSKIP("no loop device for an ext4 image here");
    // Many files, as an add-on has: each new one is written out late unless the installer makes it reach the
    // disk.
    QMap<QString, QByteArray> many;
    for (int i = 0; i < 600; ++i)
        many.insert(QStringLiteral("data/%1/%2.dat").arg(i % 20).arg(i),
                    randomBytes(2048) + QByteArray::number(i));
    publishTool(fixture, many);
    QVERIFY(installAndWait(fixture, "1.0", Package::INSTALLED));
    ::sync();
    QVERIFY(installAndWait(fixture, "2.0", Package::INSTALLED));
    // The power goes the moment the tile says Installed.
    const QString cut = fixture.home.path() + "/cut.img";
    QVERIFY(disk.copyTo(cut));

    QVERIFY(disk.replaceWith(cut));
    QCOMPARE(KOVTest::readFile(fixture.xp(pluginFile)), QByteArray("tool 2"));
    for (auto it = many.cbegin(); it != many.cend(); ++it)
        QVERIFY2(KOVTest::readFile(fixture.xp(toolFolder + "/" + it.key())) == it.value(),
                 qPrintable(it.key()));
}

int main(int argc, char **argv)
{
    // Before any thread starts: unshare() refuses a process with threads.
    s_mountsWork
        = ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QApplication application(argc, argv);
    TestDiskFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_diskfaults.moc"
