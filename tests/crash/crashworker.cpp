// Runs the package controller as the program does and installs or uninstalls one package, so that
// a test can kill it at any moment and look at what a next start finds.
// Usage: kov-crash-worker CATALOGUE PACKAGE-ID VERSION|uninstall|start [STEP]
// (settings and data come from XDG_*). "start" only starts, which resolves what a kill left; with STEP
// the worker kills itself as soon as the journal records that step.
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "app/environment.h"
#include "app/settings.h"
#include "controllers/install/installjournal.h"
#include "controllers/packagecontroller.h"
#include "managers/downloadmanager.h"
#include "managers/files/filetransaction.h"

using KOV::Models::Package;

namespace {

// Said first, so that the test tells this kill from a crash of the worker.
[[noreturn]] void killItself()
{
    std::fputs("killing itself\n", stdout);
    std::fflush(stdout);
#ifdef Q_OS_WIN
    // What Task Manager's End task does: no destructor, no flush; a status code, so that it reads as a crash.
    ::TerminateProcess(::GetCurrentProcess(), 0xC000013A);
#else
    // The whole group: a child that a pool thread has forked but not yet turned into 7-Zip goes too.
    ::kill(0, SIGKILL);
#endif
    std::abort();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
#ifdef Q_OS_WIN
    // The test's folders: Windows reads no XDG_*; the test runs in Qt's test mode and names its settings
    // folder.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, qEnvironmentVariable("XDG_CONFIG_HOME"));
#endif
#ifdef Q_OS_LINUX
    // Never outlives the test that started it: a worker left waiting would keep the test's output open.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A group of its own, killed whole: a fork made by one of its threads keeps no death signal, and caught
    // by a kill before it runs 7-Zip it would wait for ever, holding the test's output open.
    ::setpgid(0, 0);
#endif
    // Nor waits for ever on anything.
    QTimer::singleShot(120000, &application, [] { std::_Exit(70); });
    if (argc != 4 && argc != 5)
        return 64;
    // STEP may be "placing:N": killed after the Nth file step of the swap was logged.
    if (argc == 5) {
        const QStringList killAt = QString::fromLocal8Bit(argv[4]).split(QLatin1Char(':'));
        if (killAt.size() == 2) {
            const int fileStep = killAt.at(1).toInt();
            KOV::Managers::FileTransaction::setStepHook([fileStep](int step) {
                if (step == fileStep)
                    killItself();
            });
        } else {
            KOV::Controllers::InstallJournal::setStepHook([killAt](const QString &step) {
                if (step == killAt.first())
                    killItself();
            });
        }
    }
    QCoreApplication::setOrganizationName(QStringLiteral("Tarrowmere"));
    QCoreApplication::setApplicationName(QStringLiteral("KOV Vazuv"));
    Package::registerMetaTypes();

    auto settings = QSharedPointer<KOV::Settings>::create();
    auto downloads = QSharedPointer<KOV::Managers::DownloadManager>::create(
        settings, QSharedPointer<QNetworkAccessManager>::create());
    KOV::Controllers::PackageController controller(settings, downloads);
    KOV::ensureDir(settings->current().preserve.value, true);
    KOV::ensureDir(settings->current().backup.value, true);
    controller.openDatabase();
    controller.parseCatalogue(QString::fromLocal8Bit(argv[1]));

    const int id = QByteArray(argv[2]).toInt();
    QSharedPointer<Package> package;
    for (const auto &candidate : controller.packages()) {
        if (candidate->id() == id)
            package = candidate;
    }
    if (!package)
        return 65;
    QString version = QString::fromLocal8Bit(argv[3]);
    if (version == QLatin1String("start"))
        return 0;
    const bool uninstall = version == QLatin1String("uninstall");
    if (uninstall)
        controller.uninstallPackage(package);
    else
        controller.installPackage(package, version);

    int result = 1;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &application, [&] {
        const Package::State state = package->state();
        if (controller.isInstalling())
            return;
        if (uninstall) {
            QCoreApplication::exit(state == Package::AVAILABLE ? 0 : 1);
            return;
        }
        if (state == Package::INSTALLED)
            result = 0;
        else if (state != Package::INSTALL_ERROR && state != Package::DOWNLOAD_ERROR
                 && state != Package::DEPENDENCY_ERROR)
            return;
        QCoreApplication::exit(result);
    });
    check.start(10);
    return QCoreApplication::exec();
}
