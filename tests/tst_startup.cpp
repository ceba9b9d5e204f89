/*
 * Runs the whole application start-up inside the test process against a temporary home, and checks
 * what it shows, stores and logs. Each test prepares settings, a log or a fake locate script in
 * the TemporaryHome made by init(). It then calls run(), which starts KOV::runApplication with a
 * timer that closes the main window as soon as it appears. Afterwards it reads back the splash
 * texts caught by SplashRecorder, the dialogs answered by ModalAnswerer, the INI file and log.txt.
 * The recorder must be an application-wide event filter before run() is called, and cleanup()
 * removes it before the home goes away. main() doubles as a second program: given
 * --first-instance, it runs the application instead of the tests.
 */
#include <QProcess>
#include <QSplashScreen>
#include <QtTest>

#include "app/environment.h"
#include "app/startup.h"
#include "testsupport.h"

using KOVTest::ModalAnswerer;

// A text as the log writes it: quoted, with backslashes doubled.
static QString debugText(const QString &text)
{
    // QDebug only writes into the string when this temporary is destroyed at the end of the
    // statement, so written is complete by the next line.
    QString written;
    QDebug(&written).nospace() << text;
    return written;
}

// Records every text the splash screen shows.
class SplashRecorder final : public QObject
{
public:
    // Texts in the order they were shown, collected from every splash screen of one test; only the
    // fresh recorder that init() makes empties it.
    QStringList messages;

protected:
    // The splash screen is created inside runApplication, out of the test's reach. Watching every
    // Show event in the application is the only point where its signal can be connected before its
    // first message.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *splash = qobject_cast<QSplashScreen *>(watched)) {
                // UniqueConnection keeps a second Show of the same splash from recording each
                // later message twice.
                connect(
                    splash, &QSplashScreen::messageChanged, this,
                    [this](const QString &message) { messages << message; }, Qt::UniqueConnection);
            }
        }
        // Returning false lets every event go on to its target unchanged.
        return false;
    }
};

// QtTest calls init() before and cleanup() after each slot, so every start-up scenario gets its
// own home, INI, log and recorder.
class TestStartup final : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void storedFolderSkipsDetection();
    void logHoldsOnlyThisRun();
    void locateFindsFolder();
    void cancelledSelectionEndsWithStatusOne();
    void invalidFolderAsksAgain();
    void logLinesNeverInterleave();
    // Before the German run: its translator stays installed for the rest of the process.
    void secondInstanceLeavesTheFirstAlone();
    void germanFromLoadingFontsOn();

private:
    int run();
    // Reads one key from the INI the application wrote; a missing key or missing file gives an
    // empty string.
    QString stored(const QString &key) const
    {
        return QSettings(m_home->iniPath(), QSettings::IniFormat).value(key).toString();
    }
    QString logText() const { return QString::fromUtf8(KOVTest::readFile(m_home->dataPath() + "/log.txt")); }
    // Writes a shell script named locate into the home; exitCode becomes its exit status and
    // output its printed text.
    void addLocate(const QByteArray &output, int exitCode);

    // Recreated for each test, so files from one scenario never reach the next.
    QScopedPointer<KOVTest::TemporaryHome> m_home;
    QScopedPointer<SplashRecorder> m_splash;
    // Set by run()'s closing timer once the main window was seen visible; stays false for a run
    // that ends before any window appears.
    bool m_windowShown = false;
};

void TestStartup::init()
{
    m_home.reset(new KOVTest::TemporaryHome);
    m_splash.reset(new SplashRecorder);
    // Installed on qApp rather than on a widget, because the splash screen it must see does not
    // exist until run().
    qApp->installEventFilter(m_splash.data());
}

void TestStartup::cleanup()
{
    // The filter is removed before it is deleted, so the application never calls into a destroyed
    // filter.
    qApp->removeEventFilter(m_splash.data());
    m_splash.reset();
    m_home.reset();
}

int TestStartup::run()
{
    // The main window closes itself as soon as it is up, as a user would close it.
    QTimer closer;
    // Polls all top-level widgets because the window is created and owned inside runApplication;
    // closing it is what lets the application's event loop end.
    connect(&closer, &QTimer::timeout, this, [this] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("ApplicationWindow") && widget->isVisible()) {
                m_windowShown = true;
                widget->close();
            }
        }
    });
    // Every 20 ms; the timer is a local, so it stops when run() returns.
    closer.start(20);
    // Cleared after the timer is set up and before the run, so each run reports only its own
    // window.
    m_windowShown = false;
    // The return value is the application's exit status, which each test compares against 0 or 1.
    return KOV::runApplication(*static_cast<QApplication *>(QCoreApplication::instance()));
}

// For example, addLocate("", 1) gives a script that touches locate-ran, prints nothing and exits
// with status 1.
void TestStartup::addLocate(const QByteArray &output, int exitCode)
{
    // The marker file tells whether a probe ran at all.
    m_home->addProgram(QStringLiteral("locate"), "touch '" + QFile::encodeName(m_home->path())
                                                     + "/locate-ran'\n" + "printf '%s' '" + output
                                                     + "'\nexit " + QByteArray::number(exitCode) + "\n");
}

void TestStartup::storedFolderSkipsDetection()
{
    // A locate that succeeds but prints nothing; the test only needs its marker file to tell
    // whether detection was tried.
    addLocate("", 0);
    // The stored folder is not checked again, even when it is gone.
    QVERIFY(KOVTest::writeFile(m_home->iniPath(), "[General]\nInstallation=/nowhere/X-Plane/\nLanguage=\n"));
    ModalAnswerer answerer;

    QCOMPARE(run(), 0);

    QVERIFY(m_windowShown);
    // An empty seen() means that no message box or dialog opened during the run.
    QVERIFY(answerer.seen().isEmpty());
    QVERIFY(!QFileInfo::exists(m_home->path() + "/locate-ran"));
    // Six texts and no detection step: the stored folder takes the start-up straight from fonts to
    // initializing.
    QCOMPARE(m_splash->messages, QStringList({ "Starting...", "Loading saved configuration...",
                                               "Setting up application language...", "Loading fonts...",
                                               "Initializing...", "Creating UI..." }));

    const QString data = m_home->dataPath() + QLatin1Char('/');
    QVERIFY(QFileInfo(data + "cache").isDir());
    QVERIFY(QFileInfo::exists(data + "download.db"));
    // The run fills in each missing setting. An empty Language ends up as "en", and the folders
    // lie under the data path with a trailing slash in native separators.
    const QList<QPair<QString, QString>> values
        = { { "Installation", "/nowhere/X-Plane/" },
            { "Language", "en" },
            { "Cache", QDir::toNativeSeparators(data + "cache/") },
            { "Preserve", QDir::toNativeSeparators(data + "preserve/") },
            { "Backup", QDir::toNativeSeparators(data + "backup/") },
            { "ShowFilter", "false" },
            { "LocalRepo", "false" } };
    for (const auto &value : values)
        QCOMPARE(stored(value.first), value.second);
}

void TestStartup::logHoldsOnlyThisRun()
{
    // Only Installation is given, so detection is skipped and the run reaches the main window.
    QVERIFY(KOVTest::writeFile(m_home->iniPath(), "[General]\nInstallation=/xp/\n"));
    QVERIFY(KOVTest::writeFile(m_home->dataPath() + "/log.txt", "a line of an earlier run\n"));
    QCOMPARE(run(), 0);
    const QString first = logText();
    // The first line is the INI path as QDebug quotes it, after "from :" and two spaces; anything
    // older would stand before it.
    QVERIFY2(first.startsWith("Loading settings from :  " + debugText(m_home->iniPath()) + "\n"),
             qPrintable(first));
    QVERIFY(!first.contains(QStringLiteral("earlier run")));

    // A second run over a fresh stale line shows that the old content is dropped on every start,
    // not only the first.
    QVERIFY(KOVTest::writeFile(m_home->dataPath() + "/log.txt", "a line of an earlier run\n"));
    QCOMPARE(run(), 0);
    QVERIFY(logText().startsWith(QStringLiteral("Loading settings from : ")));
    QVERIFY(!logText().contains(QStringLiteral("earlier run")));
}

void TestStartup::locateFindsFolder()
{
#ifdef Q_OS_WIN
    QSKIP("Windows finds X-Plane on the desktop or in firewall rules, which a test cannot lay out; "
          "tst_environment covers the choices of both");
#endif
    const QString root = m_home->path() + "/X-Plane 12";
    QVERIFY(KOVTest::writeFile(root + "/X-Plane-x86_64", "#!"));
    // locate prints the executable's path. The stored installation is its folder with a trailing
    // slash, e.g. <home>/X-Plane 12/.
    addLocate(QFile::encodeName(root) + "/X-Plane-x86_64\n", 0);
    ModalAnswerer answerer;

    QCOMPARE(run(), 0);

    QVERIFY(answerer.seen().isEmpty());
    QCOMPARE(stored("Installation"), root + "/");
    // Indices 0 to 3 are the steps before detection, 4 to 7 the four detection steps, and 8 the
    // first step after it.
    QCOMPARE(m_splash->messages.mid(4, 4),
             QStringList(
                 { "Auto-detecting X-Plane installation...1", "Auto-detecting X-Plane installation...2",
                   "Auto-detecting X-Plane installation...3", "Auto-detecting X-Plane installation...4" }));
    QCOMPARE(m_splash->messages.at(8), QStringLiteral("Initializing..."));
}

void TestStartup::cancelledSelectionEndsWithStatusOne()
{
    // A locate that exits with 1 and prints nothing leaves automatic detection without a result,
    // so the run falls back to asking the user.
    addLocate("", 1);
    ModalAnswerer answerer;
    // Answers are used in order: Ok to the failure notice, cancel on the folder dialog, and Ok to
    // the closing error.
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    answerer.enqueue(ModalAnswerer::cancelDialog());
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));

    // Status 1 is the run giving up for lack of a folder.
    QCOMPARE(run(), 1);

    QVERIFY(answerer.allAnswered());
    QCOMPARE(
        answerer.seen(),
        QStringList({ "Auto-dectection failed|Unable to determine XPlane installation path.\n\nPlease select "
                      "the XPlane folder in the next dialog",
                      "QFileDialog|Select the XPlane folder",
                      "Dectection failed|Unable to determine XPlane installation path.\n\nApplication cannot "
                      "continue further." }));
#ifndef Q_OS_WIN
    // On Windows there is no locate step, so the marker is only expected elsewhere.
    QVERIFY(QFileInfo::exists(m_home->path() + "/locate-ran"));
#endif
    // Index 8 is the manual step, and Initializing is never reached.
    QCOMPARE(m_splash->messages.at(8), QStringLiteral("Manual-detecting X-Plane installation..."));
    QVERIFY(!m_splash->messages.contains(QStringLiteral("Initializing...")));
    // A run that ends without a folder writes no INI at all.
    QVERIFY(!QFileInfo::exists(m_home->iniPath()));
    KOVTest::clearPendingQuit();
}

void TestStartup::invalidFolderAsksAgain()
{
    addLocate("", 0);
    // The wrong folder exists but holds no entry named after the executable; the right one holds
    // such an entry made as a directory.
    const QString wrong = m_home->path() + "/Not X-Plane";
    const QString right = m_home->path() + "/X Plane";
    QVERIFY(QDir().mkpath(wrong));
    // Any entry of that name counts, a folder too.
    QVERIFY(QDir().mkpath(right + "/" + KOV::xplaneExecutableName));

    ModalAnswerer answerer;
    // Four answers: Ok, the wrong folder, Ok to the invalid-folder box, then the right folder.
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    answerer.enqueue(ModalAnswerer::chooseFolder(wrong));
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    answerer.enqueue(ModalAnswerer::chooseFolder(right));

    const int status = run();
    // On failure the dialogs seen so far are printed, joined by semicolons.
    QVERIFY2(status == 0, qPrintable(answerer.seen().join(QLatin1Char(';'))));

    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.seen().at(2),
             QStringLiteral(
                 "Invalid Folder|Oops...this doesn't seem to be a XPlane installation folder.\n\nTry again"));
    // Exactly four dialogs: the right folder was accepted without a further box.
    QCOMPARE(answerer.seen().size(), 4);
    QCOMPARE(stored("Installation"), QDir::toNativeSeparators(right + "/"));
    const QString log = logText();
    // Both choices were checked by the executable path inside them, written in native separators
    // and quoted as QDebug quotes it.
    for (const QString &folder : { wrong, right }) {
        const QString candidate = QDir::toNativeSeparators(folder + "/" + KOV::xplaneExecutableName);
        QVERIFY2(log.contains("Checking directory :  " + debugText(candidate) + "\n"), qPrintable(log));
    }
}

void TestStartup::logLinesNeverInterleave()
{
    // Removing the log first means only the lines written here are counted.
    QFile::remove(KOV::logFilePath());
    const QString line = QString(200, QLatin1Char('x'));
    QVector<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads each pass 100 lines of 200 characters directly to the message handler, with
        // no Qt logging in between.
        threads << QThread::create([line] {
            for (int i = 0; i < 100; ++i)
                KOV::logMessageHandler(QtDebugMsg, QMessageLogContext(), line);
        });
        threads.last()->start();
    }
    for (QThread *thread : qAsConst(threads)) {
        // Waits up to 30 s for each thread; a thread is deleted only after it has finished.
        QVERIFY(thread->wait(30000));
        delete thread;
    }
    const QStringList lines = logText().split(QLatin1Char('\n'));
    // 4 × 100 = 400 lines, plus the empty string after the final newline, gives 401 parts. Any
    // mixed write would make some part differ from 200 x's.
    QCOMPARE(lines.size(), 401);
    for (int i = 0; i < 400; ++i)
        QCOMPARE(lines.at(i), line);
}

void TestStartup::germanFromLoadingFontsOn()
{
    // Runs last: the translator stays installed for the rest of the process.
    QVERIFY(KOVTest::writeFile(m_home->iniPath(), "[General]\nInstallation=/xp/\nLanguage=de\n"));
    QCOMPARE(run(), 0);
    const QStringList messages = m_splash->messages;
    // The same six steps as any run with a stored folder.
    QCOMPARE(messages.size(), 6);
    // The first three stay English because the translator is only installed at the language step.
    QCOMPARE(messages.mid(0, 3), QStringList({ "Starting...", "Loading saved configuration...",
                                               "Setting up application language..." }));
    QCOMPARE(messages.at(3), QCoreApplication::translate("QSplashScreen", "Loading fonts..."));
    // The text must both equal the installed translation and differ from the English source, so an
    // identity translation cannot pass.
    QVERIFY(messages.at(3) != QStringLiteral("Loading fonts..."));
    QVERIFY(messages.at(5) != QStringLiteral("Creating UI..."));
}

void TestStartup::secondInstanceLeavesTheFirstAlone()
{
    QVERIFY(KOVTest::writeFile(m_home->iniPath(), "[General]\nInstallation=/xp/\nLocalRepo=true\n"));
    // The first instance is this program again, started in this test's home (see main()).
    QProcess first;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the child start without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    first.setProcessEnvironment(environment);
    // Starts this same test binary with the home path as its argument; main() sends it into the
    // application instead of the tests.
    first.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--first-instance"), m_home->path() });
    const QString log = m_home->dataPath() + "/log.txt";
    // Waits up to 30 s until the child holds its lock file and has logged something, so the second
    // start meets a first one that is fully up.
    QTRY_VERIFY_WITH_TIMEOUT(
        QFileInfo::exists(m_home->dataPath() + "/KovVazuv.lock") && QFileInfo(log).size() > 0, 30000);
    // The second one starts beside a first that has its lock and its log.
    const QByteArray firstLog = KOVTest::readFile(log);

    ModalAnswerer answerer;
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    // This in-process run is the second instance. It answers the already-running box with Ok and
    // ends with status 0 without a main window.
    QCOMPARE(KOV::runApplication(*static_cast<QApplication *>(QCoreApplication::instance())), 0);
    QCOMPARE(answerer.seen(), QStringList { "KOV Vazuv|KovVazuv is already running." });
    // The first one runs on, its log neither removed nor started anew (it may have written more since).
    QCOMPARE(first.state(), QProcess::Running);
    // A log that still starts with the earlier snapshot was neither truncated nor replaced by the
    // second start.
    QVERIFY(KOVTest::readFile(log).startsWith(firstLog));
    first.kill();
    // The child is killed rather than closed, and is given up to 10 s to finish.
    QVERIFY(first.waitForFinished(10000));
}

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // Exactly one option and one folder after the program name mark the child started by
    // secondInstanceLeavesTheFirstAlone.
    if (argc == 3 && qstrcmp(argv[1], "--first-instance") == 0) {
        // The program as a user starts it, in the folders of the test that started this one.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QFile::decodeName(argv[2]) + QStringLiteral("/config"));
#ifdef Q_OS_WIN
        QStandardPaths::setTestModeEnabled(true);
#endif
        return KOV::runApplication(application);
    }
    TestStartup test;
    // Lets QtTest resolve source-relative paths from this file, then runs the slots in declaration
    // order.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup.moc"
