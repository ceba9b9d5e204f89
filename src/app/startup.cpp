/*
 * Runs the program's whole start-up in a fixed order: it takes the per-folder instance lock, then
 * clears and captures the log, shows a splash, loads the settings and fills their defaults, sets
 * language and fonts, finds the X-Plane folder and writes the settings at once. Only after that
 * are the network, download manager, controllers and window built, all sharing one Settings
 * object. The event loop runs inside the window's scope, and the edited settings are handed back
 * to QSettings when it ends. Every early exit returns from runApplication, which also removes the
 * log handler.
 */
#include "app/startup.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QSplashScreen>
#include <QTextStream>

#include "app/environment.h"
#include "app/instancelock.h"
#include "app/logging.h"
#include "app/settings.h"
#include "common/qtawesome.h"
#include "controllers/applicationcontroller.h"
#include "controllers/packagecontroller.h"
#include "controllers/topbarcontroller.h"
#include "managers/downloadmanager.h"
#include "models/package.h"
#include "ui/applicationwindow.h"

namespace KOV {

namespace {

// The installation task logs from a worker thread too; lines must never interleave.
QMutex s_logMutex;

// Writes start-up progress at the bottom centre of the splash in white.
class SplashMessenger
{
public:
    explicit SplashMessenger(QSplashScreen &splash)
        : m_splash(splash)
    {
    }

    void show(const QString &text, bool processEvents = true)
    {
        m_splash.showMessage(text, Qt::AlignBottom | Qt::AlignCenter, Qt::white);
        // Processing events lets the splash repaint before the next slow step; with false the text
        // is set but its repaint waits for the next event processing.
        if (processEvents)
            QCoreApplication::processEvents();
    }

private:
    QSplashScreen &m_splash;
};

// Puts the previous handler back when start-up returns, so that a caller's own handler survives.
class MessageHandlerScope
{
public:
    // The log handler is installed from construction on, and the one it replaces is kept for the
    // destructor.
    MessageHandlerScope()
        : m_previous(qInstallMessageHandler(logMessageHandler))
    {
    }
    // Runs on every return from runApplication, early ones included, so the handler never outlives
    // start-up and the event loop.
    ~MessageHandlerScope() { qInstallMessageHandler(m_previous); }
    Q_DISABLE_COPY_MOVE(MessageHandlerScope)

private:
    QtMessageHandler m_previous;
};

// Decides from the committed copy which entries are unset and writes defaults into the working
// copy; the committed values stay, since after load() both copies hold the same values. E.g. an
// empty Language becomes "en". The installation folder gets no default here; runApplication finds
// it. commit() then makes the defaults what the program reads.
void fillDefaults(Settings &settings)
{
    const Settings::Configuration &current = settings.current();
    Settings::Configuration &edited = settings.edited();
    if (current.language.value.isEmpty())
        edited.language.value = QStringLiteral("en");
    if (current.cache.value.isEmpty())
        edited.cache.value = defaultCacheDir();
    if (current.preserve.value.isEmpty())
        edited.preserve.value = defaultPreserveDir();
    if (current.backup.value.isEmpty())
        edited.backup.value = defaultBackupDir();
    if (current.showFilter.value.isEmpty())
        edited.showFilter.value = QStringLiteral("false");
    if (current.localRepo.value.isEmpty())
        edited.localRepo.value = QStringLiteral("false");
    settings.commit();
}

} // namespace

QString logFilePath()
{
    return dataDir() + QDir::separator() + QStringLiteral("log.txt");
}

// The mutex is held across open, write and close, so each message lands whole even from two
// threads. The file is opened afresh per message; if it cannot be opened the message is dropped.
// Type and context are ignored: every message is written the same way.
void logMessageHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker locker(&s_logMutex);
    QFile file(logFilePath());
    const bool created = !file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // Only a file this call created is passed to makePrivate, once.
    if (created)
        makePrivate(file.fileName());
    QTextStream stream(&file);
    stream << logLine(message) << "\n";
    stream.flush();
    file.close();
}

// Loops until the chosen folder holds xplaneExecutableName directly, each failure showing an error
// and reopening the dialog; cancelling returns empty. A found folder comes back in native
// separators with one appended, e.g. "C:\X-Plane 12\".
QString selectXPlaneFolder()
{
    for (;;) {
        const QString folder = QFileDialog::getExistingDirectory(
            nullptr, QCoreApplication::translate("QFileDialog", "Select the XPlane folder"), QString(),
            QFileDialog::ShowDirsOnly);
        if (folder.isEmpty())
            return QString();

        const QString root = QDir::toNativeSeparators(folder) + QDir::separator();
        const QString candidate = root + xplaneExecutableName;
        qDebug() << "Checking directory : " << candidate;
        if (QFileInfo::exists(candidate))
            return root;

        QMessageBox::critical(
            nullptr, QCoreApplication::translate("QMessageBox", "Invalid Folder"),
            QCoreApplication::translate(
                "QMessageBox", "Oops...this doesn't seem to be a XPlane installation folder.\n\nTry again"),
            QMessageBox::Ok);
    }
}

ManagerSet createManagers(const QSharedPointer<Settings> &settings)
{
    // The network access manager is owned only through the download manager's shared pointer.
    auto network = QSharedPointer<QNetworkAccessManager>::create();
    return { QSharedPointer<Managers::DownloadManager>::create(settings, network) };
}

ControllerSet createControllers(const ManagerSet &managers, const QSharedPointer<Settings> &settings)
{
    ControllerSet controllers;
    // Created in this order because the package controller is passed to the topbar controller, and
    // both are passed the same settings.
    controllers.applicationController = QSharedPointer<Controllers::ApplicationController>::create();
    controllers.packageController
        = QSharedPointer<Controllers::PackageController>::create(settings, managers.downloadManager);
    controllers.topbarController = QSharedPointer<Controllers::TopbarController>::create(
        settings, controllers.packageController, controllers.applicationController);
    return controllers;
}

// Returns false as soon as either font cannot be registered; the application font is then left
// unchanged.
bool loadFonts()
{
    const int regular
        = QFontDatabase::addApplicationFont(QStringLiteral(":/resources/font/ProximaNova-Regular.otf"));
    if (regular < 0)
        return false;
    if (QFontDatabase::addApplicationFont(QStringLiteral(":/resources/font/Proxima_Nova_Bold.otf")) < 0)
        return false;

    // The bundled files are a free stand-in for Proxima Nova; the family name keeps pointing at them.
    const QString family = QStringLiteral("Proxima Nova Rg");
    const QStringList bundled = QFontDatabase::applicationFontFamilies(regular);
    // If the registered family has another name, "Proxima Nova Rg" is mapped to it so that
    // QFont(family) still finds the bundled file.
    if (!bundled.isEmpty() && !bundled.contains(family))
        QFont::insertSubstitution(family, bundled.first());

    QApplication::setFont(QFont(family, 10));
    return true;
}

void prepareApplication()
{
    // Without it an icon is painted at its size in points and enlarged: jagged at a scale of two.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

// Returns 0 when another instance already holds the data folder, 1 when the lock fails or no
// X-Plane folder is found, otherwise the event loop's result.
int runApplication(QApplication &application)
{
    application.setOrganizationName(QCoreApplication::translate("QObject", "Tarrowmere"));
    application.setApplicationName(QCoreApplication::translate("QObject", "KOV Vazuv"));
    QCoreApplication::processEvents();

    InstanceLock lock(dataDir());
    switch (lock.acquire()) {
    case InstanceLock::Result::Acquired:
        break;
    case InstanceLock::Result::HeldByAnother:
        QMessageBox::information(nullptr, QCoreApplication::translate("QObject", "KOV Vazuv"),
                                 QCoreApplication::translate("QMessageBox", "KovVazuv is already running."),
                                 QMessageBox::Ok);
        return 0;
    case InstanceLock::Result::Failed:
        QMessageBox::critical(nullptr, QCoreApplication::translate("QObject", "KOV Vazuv"), lock.failure(),
                              QMessageBox::Ok);
        return 1;
    }

    // The log is cleared only after the lock is held, so a second start that finds the program
    // running leaves the running one's log alone.
    QFile::remove(logFilePath());
    const MessageHandlerScope logScope;

    QSplashScreen splash(QPixmap(QStringLiteral(":/resources/img/splash.png")));
    splash.show();
    SplashMessenger messages(splash);
    messages.show(QCoreApplication::translate("QSplashScreen", "Starting..."));

    setWorkingDirectory();

    messages.show(QCoreApplication::translate("QSplashScreen", "Loading saved configuration..."));
    auto settings = QSharedPointer<Settings>::create();
    qDebug() << "Loading settings from : " << settings->fileName();
    // The Settings constructor has already loaded the file; the defaults follow so that every
    // later step reads filled values.
    fillDefaults(*settings);

    messages.show(QCoreApplication::translate("QSplashScreen", "Setting up application language..."));
    // Reads the committed copy after the defaults, so a first run gets "en".
    setupLanguage(settings->current().language.value);

    messages.show(QCoreApplication::translate("QSplashScreen", "Loading fonts..."));
    sharedIcons()->initFontAwesome();
    loadFonts();

    // Detection runs only when no folder is stored; a stored folder is taken as it is.
    if (settings->current().installation.value.isEmpty()) {
        QString folder;
        const QString probeMessages[] = {
            QCoreApplication::translate("QSplashScreen", "Auto-detecting X-Plane installation...1"),
            QCoreApplication::translate("QSplashScreen", "Auto-detecting X-Plane installation...2"),
            QCoreApplication::translate("QSplashScreen", "Auto-detecting X-Plane installation...3"),
            QCoreApplication::translate("QSplashScreen", "Auto-detecting X-Plane installation...4"),
        };
        // All four messages show, also once a probe has found the folder.
        for (int probe = 1; probe <= 4; ++probe) {
            messages.show(probeMessages[probe - 1]);
            // Once a probe finds a folder the later ones are not called. On Windows probes 1 and 2
            // search; elsewhere only probe 3 does, and probe 4 returns empty everywhere.
            if (folder.isEmpty())
                folder = detectionProbe(probe);
        }

        if (folder.isEmpty()) {
            messages.show(
                QCoreApplication::translate("QSplashScreen", "Manual-detecting X-Plane installation..."));
            QMessageBox::information(
                nullptr, QCoreApplication::translate("QMessageBox", "Auto-dectection failed"),
                QCoreApplication::translate(
                    "QMessageBox", "Unable to determine XPlane installation path.\n\nPlease select the "
                                   "XPlane folder in the next dialog"),
                QMessageBox::Ok);
            folder = selectXPlaneFolder();
        }

        // A cancelled dialog ends the program here, before anything is written.
        if (folder.isEmpty()) {
            QMessageBox::information(
                nullptr, QCoreApplication::translate("QMessageBox", "Dectection failed"),
                QCoreApplication::translate(
                    "QMessageBox",
                    "Unable to determine XPlane installation path.\n\nApplication cannot continue further."),
                QMessageBox::Ok);
            return 1;
        }
        settings->edited().installation.value = folder;
    }
    // Copies the found folder and the defaults into the committed copy; writeNow() then saves that
    // same set, as the two copies now agree.
    settings->commit();
    // The folder found is kept even if this run does not end normally.
    settings->writeNow();

    // Passes false here and below, so no pending events are processed at this point.
    messages.show(QCoreApplication::translate("QSplashScreen", "Initializing..."), false);
    Models::Package::registerMetaTypes();

    const ManagerSet managers = createManagers(settings);
    const ControllerSet controllers = createControllers(managers, settings);

    messages.show(QCoreApplication::translate("QSplashScreen", "Creating UI..."), false);
    int result = 0;
    {
        // The window lives in this scope so it is destroyed before runApplication returns and the
        // log handler is put back.
        Ui::ApplicationWindow window(controllers.applicationController, controllers.packageController,
                                     controllers.topbarController);
        // The splash closes once the window is shown.
        splash.finish(&window);
        window.show();
        result = QApplication::exec();
        // save() only hands the working copy to QSettings through setValue; unlike writeNow() it
        // does not call sync().
        settings->save();
    }
    return result;
}

} // namespace KOV
