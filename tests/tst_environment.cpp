/*
 * Checks the program's environment helpers: its data folders, the ways it finds an X-Plane
 * installation, the single-instance lock and the choice of translations. init builds a fresh
 * KOVTest::TemporaryHome for every test function and data row, and cleanup drops it, so folders,
 * fake programs and lock files never carry over from one row to the next. The detection tests
 * write a fake locate script or desktop folders and compare what the KOV functions return. The
 * lock test prepares a lock file in one of several holder states before calling acquire. The
 * language tests count the LanguageChange events that reach the application object.
 */
#include <QSysInfo>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "app/environment.h"
#include "app/instancelock.h"
#include "testsupport.h"

// Event filter that counts the LanguageChange events sent to the application object; each
// installed translator is expected to cause one.
class LanguageChangeCounter final : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::LanguageChange)
            ++count;
        // Returning false lets every event, counted or not, go on to its normal handling.
        return false;
    }
};

class TestEnvironment final : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dataDirIsCreatedDefaultsAreNot();
    void ensureDir();
    void locateXPlane_data();
    void locateXPlane();
    void locateMissingFindsNothing();
    void desktopCandidate_data();
    void desktopCandidate();
    void firewallRuleChoice_data();
    void firewallRuleChoice();
    void probesOfThisSystem();
    void lockIsTakenOverFromNobody_data();
    void lockIsTakenOverFromNobody();
    void englishInstallsNoTranslator();
    void germanTranslatorIsInstalled();

private:
    QScopedPointer<KOVTest::TemporaryHome> m_home;
};

void TestEnvironment::init()
{
    // reset destroys the previous home before the new one takes its place, so each test sees an
    // empty one.
    m_home.reset(new KOVTest::TemporaryHome);
}

void TestEnvironment::cleanup()
{
    m_home.reset();
}

void TestEnvironment::dataDirIsCreatedDefaultsAreNot()
{
    // Folders as the program gives them, in this system's spelling.
    const auto native = [](const QString &path) {
        return QDir::toNativeSeparators(path);
    };
    // The data folder in '/' form with a trailing slash; each KOV result is compared after native
    // conversion, with its trailing separator kept.
    const QString expected = m_home->dataPath() + QLatin1Char('/');
    // The data folder must not exist yet, so the check at the next step shows that asking for a
    // default creates it.
    QVERIFY(!QFileInfo::exists(m_home->dataPath()));
    QCOMPARE(KOV::defaultCacheDir(), native(expected + QStringLiteral("cache/")));
    // Asking for the cache default has created the data folder, yet the checks further down expect
    // no cache or preserve subfolder: only the parent is made.
    QVERIFY(QFileInfo(m_home->dataPath()).isDir());
    QCOMPARE(KOV::defaultPreserveDir(), native(expected + QStringLiteral("preserve/")));
    QCOMPARE(KOV::defaultBackupDir(), native(expected + QStringLiteral("backup/")));
    QCOMPARE(KOV::dataDir(), native(expected));
    QVERIFY(!QFileInfo::exists(expected + QStringLiteral("cache")));
    QVERIFY(!QFileInfo::exists(expected + QStringLiteral("preserve")));
    QVERIFY(KOV::applicationDir().endsWith(QDir::separator()));
}

void TestEnvironment::ensureDir()
{
    const QString deep = m_home->path() + QStringLiteral("/a/b/c");
    // With false, a path whose parents a and b are also missing is refused and nothing is created.
    QVERIFY(!KOV::ensureDir(deep, false));
    QVERIFY(!QFileInfo::exists(deep));
    // With true, all three missing levels are made.
    QVERIFY(KOV::ensureDir(deep, true));
    QVERIFY(QFileInfo(deep).isDir());
    QVERIFY(KOV::ensureDir(deep, false));
    // Only the last level, d, is missing here, and the test expects true even with false.
    QVERIFY(KOV::ensureDir(deep + QStringLiteral("/d"), false));
}

void TestEnvironment::locateXPlane_data()
{
    // @ROOT@ stands for the test's folder; the fake locate prints the lines and exits with the code.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected");

    // Two real executables are listed: the first one in locate's order is taken, and the result is
    // its folder with a trailing slash.
    QTest::newRow("first file wins") << QStringList { "@ROOT@/one/X-Plane-x86_64",
                                                      "@ROOT@/two/X-Plane-x86_64" }
                                     << 0 << "@ROOT@/one/";
    // The test creates /dir/X-Plane-x86_64 as a folder, so a line that names a folder is passed
    // over.
    QTest::newRow("folder named like the executable skipped")
        << QStringList { "@ROOT@/dir/X-Plane-x86_64", "@ROOT@/two/X-Plane-x86_64" } << 0 << "@ROOT@/two/";
    // Neither line ends exactly in the executable's name, so a longer name or a file inside a
    // similarly named folder does not count.
    QTest::newRow("extension does not match")
        << QStringList { "@ROOT@/ext/X-Plane-x86_64.bak", "@ROOT@/ext/X-Plane-x86_64.d/readme" } << 0 << "";
    // The gone folder is never created, so a listed path that is not on disk is skipped.
    QTest::newRow("missing file skipped")
        << QStringList { "@ROOT@/gone/X-Plane-x86_64", "@ROOT@/two/X-Plane-x86_64" } << 0 << "@ROOT@/two/";
    // A non-zero exit from locate discards its output, even a line that would otherwise match.
    QTest::newRow("non-zero exit finds nothing") << QStringList { "@ROOT@/one/X-Plane-x86_64" } << 1 << "";
    QTest::newRow("no output") << QStringList() << 0 << "";
}

void TestEnvironment::locateXPlane()
{
    QFETCH(QStringList, lines);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);

#ifdef Q_OS_WIN
    QSKIP("locate's database is where Linux looks; Windows looks on the desktop and in the firewall rules");
#endif
    const QString root = m_home->path();
    // Only one, two and the .bak file exist on disk; "#!" gives each file some content.
    for (const char *file : { "/one/X-Plane-x86_64", "/two/X-Plane-x86_64", "/ext/X-Plane-x86_64.bak" })
        QVERIFY(KOVTest::writeFile(root + QString::fromLatin1(file), "#!"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/dir/X-Plane-x86_64")));

    QFile list(root + QStringLiteral("/locate-output"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // line is taken by value, so replace changes only the copy written to the list.
    for (QString line : qAsConst(lines))
        list.write(line.replace(QStringLiteral("@ROOT@"), root).toUtf8() + '\n');
    list.close();
    // The fake locate exits with 9 unless its first argument is exactly the executable's name, so
    // a wrong query finds nothing. Otherwise it prints the prepared lines and exits with the row's
    // code.
    m_home->addProgram(QStringLiteral("locate"),
                       QStringLiteral("[ \"$1\" = X-Plane-x86_64 ] || exit 9\ncat '%1'\nexit %2\n")
                           .arg(list.fileName())
                           .arg(exitCode)
                           .toUtf8());

    // replace changes expected in place, so the next comparison also uses the resolved path. For
    // example "@ROOT@/one/" becomes the home path plus "/one/".
    QCOMPARE(KOV::locateXPlane(), expected.replace(QStringLiteral("@ROOT@"), root));
    // The test expects probe 3 to give what locateXPlane gives, and probes 1, 2 and 4 to give
    // nothing here.
    QCOMPARE(KOV::detectionProbe(3), expected);
    QCOMPARE(KOV::detectionProbe(1), QString());
    QCOMPARE(KOV::detectionProbe(2), QString());
    QCOMPARE(KOV::detectionProbe(4), QString());
}

void TestEnvironment::locateMissingFindsNothing()
{
    m_home->isolatePath();
    QElapsedTimer timer;
    timer.start();
    // With the path isolated, the search must still return empty and do so within five seconds
    // rather than wait on a program that cannot be started.
    QCOMPARE(KOV::locateXPlane(), QString());
    QVERIFY(timer.elapsed() < 5000);
}

void TestEnvironment::desktopCandidate_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("found");
    QTest::newRow("nothing") << QStringList() << "";
    QTest::newRow("X-Plane 11") << QStringList { "X-Plane 11" } << "X-Plane 11";
    QTest::newRow("X-Plane 12") << QStringList { "X-Plane 12" } << "X-Plane 12";
    QTest::newRow("both: the newer") << QStringList { "X-Plane 11", "X-Plane 12" } << "X-Plane 12";
    QTest::newRow("another name") << QStringList { "X-Plane 10" } << "";
}

void TestEnvironment::desktopCandidate()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, found);
    const QString desktop = m_home->path() + QStringLiteral("/Desktop");
    // An empty desktop path gives an empty result before the folder exists.
    QCOMPARE(KOV::findXPlaneOnDesktop(QString()), QString());
    QVERIFY(QDir().mkpath(desktop));
    // Each listed folder gets an X-Plane.exe, which marks the folder as an installation.
    for (const QString &folder : folders)
        QVERIFY(KOVTest::writeFile(desktop + "/" + folder + "/X-Plane.exe", "MZ"));
    // The result is the native path of the chosen folder with a trailing separator. When both 11
    // and 12 exist, 12 is chosen, and "X-Plane 10" is not recognised.
    QCOMPARE(KOV::findXPlaneOnDesktop(desktop),
             found.isEmpty() ? QString() : QDir::toNativeSeparators(desktop + "/" + found + "/"));
}

void TestEnvironment::firewallRuleChoice_data()
{
    QTest::addColumn<QStringList>("applications");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("none") << QStringList() << "";
    QTest::newRow("unrelated rules") << QStringList { "C:\\Windows\\svchost.exe", "" } << "";
    // Of the matching rules, the last one in the list wins, even when an unrelated rule comes
    // between them.
    QTest::newRow("last of two installations wins")
        << QStringList { "C:\\X-Plane 11\\X-Plane.exe", "C:\\Tools\\x.exe",
                         "D:\\Sim\\X-Plane 12\\X-Plane.exe" }
        << "D:\\Sim\\X-Plane 12\\X-Plane.exe";
    // The executable's name is compared without regard to letter case.
    QTest::newRow("other letter case matches")
        << QStringList { "C:\\A\\X-Plane.exe", "E:\\XP\\x-plane.EXE" } << "E:\\XP\\x-plane.EXE";
    // The path must end in the executable's name; the ".bak" rule does not count, so the earlier
    // rule stays chosen.
    QTest::newRow("extension after the name does not")
        << QStringList { "C:\\A\\X-Plane.exe", "C:\\B\\X-Plane.exe.bak" } << "C:\\A\\X-Plane.exe";
}

void TestEnvironment::firewallRuleChoice()
{
    QFETCH(QStringList, applications);
    QFETCH(QString, chosen);
    QCOMPARE(KOV::lastXPlaneRuleApplication(applications), chosen);
}

void TestEnvironment::probesOfThisSystem()
{
    // The real probes, on a machine without X-Plane: Wine has no firewall rule for it (nor, on Linux, is
    // there a firewall probe), so each finds nothing, and none of them fails on the way.
    QCOMPARE(KOV::findXPlaneInFirewallRules(), QString());
    QCOMPARE(KOV::findXPlaneOnDesktop(), QString());
    // Probe 3 is left out; locateXPlane covers it with a fake locate.
    for (int probe = 1; probe <= 4; ++probe) {
        if (probe != 3)
            QCOMPARE(KOV::detectionProbe(probe), QString());
    }
}

void TestEnvironment::lockIsTakenOverFromNobody_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<int>("result");
    // The expected result is carried as an int because the column type is int; the test casts
    // acquire() to int to compare.
    const int acquired = int(KOV::InstanceLock::Result::Acquired);
    QTest::newRow("no lock file") << "none" << acquired;
    QTest::newRow("an empty lock file, its writer killed") << "empty" << acquired;
    QTest::newRow("a lock file without its holder's details") << "garbage" << acquired;
    QTest::newRow("a holder that has ended") << "ended" << acquired;
    QTest::newRow("a killed holder its parent has not reaped") << "zombie" << acquired;
    QTest::newRow("a live holder") << "live" << int(KOV::InstanceLock::Result::HeldByAnother);
    // In this row the folder path names a regular file, so no lock file can be made inside it.
    QTest::newRow("a folder that cannot hold it") << "file" << int(KOV::InstanceLock::Result::Failed);
}

void TestEnvironment::lockIsTakenOverFromNobody()
{
    QFETCH(QString, holder);
    QFETCH(int, result);
    QString folder = m_home->path() + "/data/";
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + "KovVazuv.lock";
    // This machine's name as QLockFile writes it (on Windows the NetBIOS name, not the DNS one).
    QString host;
    {
        // A throwaway QLockFile is locked and read back to learn the host name that QLockFile
        // records. The lock files written by hand then name this machine, and their PID is judged
        // against this machine's processes.
        QLockFile mine(m_home->path() + "/host.lock");
        qint64 pid = 0;
        QString application;
        QVERIFY(mine.tryLock(0) && mine.getLockInfo(&pid, &host, &application));
    }
    const auto writeHolder = [&](qint64 pid) {
        // Writes a lock file in QLockFile's layout: the PID, the application name and the host,
        // one per line.
        return KOVTest::writeFile(file, QByteArray::number(pid) + "\nKovVazuv\n" + host.toUtf8() + "\n");
    };
    // Declared outside the branches so that, in the "live" row, it still holds the lock while
    // acquire runs.
    QLockFile live(file);
#ifdef Q_OS_UNIX
    pid_t zombie = 0;
#endif
    if (holder == "empty") {
        QVERIFY(KOVTest::writeFile(file, QByteArray()));
    } else if (holder == "garbage") {
        QVERIFY(KOVTest::writeFile(file, "not a lock\n"));
    } else if (holder == "ended") {
        QProcess ended;
        // A program that ends at once on any system: this test, asked for its list of functions.
        ended.start(QCoreApplication::applicationFilePath(), { QStringLiteral("-functions") });
        QVERIFY(ended.waitForFinished());
        // processId() can be 0 once the process has finished; a large PID is written in its place.
        QVERIFY(writeHolder(ended.processId() > 0 ? ended.processId() : 999999));
    } else if (holder == "zombie") {
#ifdef Q_OS_UNIX
        // The child exits at once, and the parent does not wait for it, so the child stays a
        // zombie with a live PID.
        zombie = fork();
        if (zombie == 0)
            _exit(0);
        QVERIFY(zombie > 0);
        // Gone, not reaped: its /proc entry stays, a zombie.
        QTRY_VERIFY(KOVTest::readFile(QStringLiteral("/proc/%1/stat").arg(zombie)).contains(") Z "));
        QVERIFY(writeHolder(zombie));
#else
        QSKIP("a process that ended and was not reaped (a zombie) is POSIX's");
#endif
    } else if (holder == "live") {
        QVERIFY(live.tryLock(0));
    } else if (holder == "file") {
        folder = m_home->path() + "/a file/";
        QVERIFY(KOVTest::writeFile(m_home->path() + "/a file", "x"));
    }
    KOV::InstanceLock lock(folder);
    QCOMPARE(int(lock.acquire()), result);
    if (result == int(KOV::InstanceLock::Result::Failed))
        QVERIFY2(lock.failure().contains(QDir::toNativeSeparators(QDir::cleanPath(folder))),
                 qPrintable(lock.failure()));
#ifdef Q_OS_UNIX
    if (zombie > 0)
        waitpid(zombie, nullptr, 0);
#endif
}

void TestEnvironment::englishInstallsNoTranslator()
{
    LanguageChangeCounter counter;
    qApp->installEventFilter(&counter);
    // An English file must not be loaded even where one exists.
    QDir::setCurrent(m_home->path());
    QVERIFY(QDir().mkpath(m_home->path() + QStringLiteral("/translations")));
    // Qt's German file is copied under the English name: if it were loaded, the strings checked
    // below would change.
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/translations/qt_de.qm"),
                        m_home->path() + QStringLiteral("/translations/qt_en.qm")));
    KOV::setupLanguage(QStringLiteral("en"));
    // "xx" has no translation file, so nothing may be installed for it either.
    KOV::setupLanguage(QStringLiteral("xx"));
    // No LanguageChange event means that neither call installed a translator.
    QCOMPARE(counter.count, 0);
    QCOMPARE(QCoreApplication::translate("QSplashScreen", "Loading fonts..."),
             QStringLiteral("Loading fonts..."));
    qApp->removeEventFilter(&counter);
    // Restores the current folder so that later tests find the translations next to the
    // executable.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
}

void TestEnvironment::germanTranslatorIsInstalled()
{
    LanguageChangeCounter counter;
    qApp->installEventFilter(&counter);
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    KOV::setupLanguage(QStringLiteral("de"));
    // The program's translation and Qt's own.
    QCOMPARE(counter.count, 2);
    QVERIFY(QCoreApplication::translate("QSplashScreen", "Loading fonts...")
            != QStringLiteral("Loading fonts..."));
    // Qt's own German file answers "&Yes" with "&Ja".
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Ja"));
    QVERIFY(QCoreApplication::translate("QMessageBox", "Invalid Folder") != QStringLiteral("Invalid Folder"));
    qApp->removeEventFilter(&counter);
}

QTEST_MAIN(TestEnvironment)
#include "tst_environment.moc"
