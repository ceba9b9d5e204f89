// Installs a package of about 200 MB in a few thousand files into a temporary X-Plane folder, against curl
// plus "7z x" by hand from the same server: with the package controller in this process, from kov-serve and
// from nginx, and with the real program (KovVazuv started for each run, its Download button clicked by the
// benchmarks' driver) from nginx, timed from the click to the installed state recorded in packages.db.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "app/environment.h"
#include "app/settings.h"
#include "benchsupport.h"
#include "controllers/packagecontroller.h"
#include "managers/downloadmanager.h"
#include "nginxserver.h"

using namespace KOVBench;
using KOV::Models::Package;

namespace {

constexpr int fileCount = 3000;
constexpr int fileSize = 128 * 1024;

bool makeArchive(const QString &work, const QString &archive)
{
    const QString source = work + QStringLiteral("/source");
    QRandomGenerator generator(7);
    QByteArray block(fileSize, Qt::Uninitialized);
    for (int i = 0; i < fileCount; ++i) {
        // Half noise, half text: compresses to about half, as scenery and plugins do.
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), fileSize / 8);
        for (int j = fileSize / 2; j < fileSize; ++j)
            block[j] = char('a' + (j * 7 + i) % 26);
        const QString folder = QStringLiteral("%1/Objects/set%2").arg(source).arg(i / 100);
        QDir().mkpath(folder);
        QFile file(QStringLiteral("%1/object%2.obj").arg(folder).arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(block) != block.size())
            return false;
    }
    QProcess sevenZip;
    sevenZip.setWorkingDirectory(source);
    sevenZip.start(QStringLiteral("7z"), { QStringLiteral("a"), QStringLiteral("-bd"),
                                           QStringLiteral("-mx=1"), archive, QStringLiteral(".") });
    sevenZip.waitForFinished(-1);
    QDir(source).removeRecursively();
    return sevenZip.exitCode() == 0;
}

double byHand(const QString &url, const QString &work)
{
    const QString archive = work + QStringLiteral("/hand.7z");
    const QString target = work + QStringLiteral("/hand/");
    QElapsedTimer timer;
    timer.start();
    const int fetched = QProcess::execute(QStringLiteral("curl"),
                                          { QStringLiteral("-s"), QStringLiteral("-o"), archive, url });
    QProcess sevenZip;
    sevenZip.start(QStringLiteral("7z"),
                   { QStringLiteral("x"), archive, QStringLiteral("-o") + target, QStringLiteral("-aoa") });
    sevenZip.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    QFile::remove(archive);
    QDir(target).removeRecursively();
    return fetched == 0 && sevenZip.exitCode() == 0 ? seconds : -1;
}

double withController(KOV::Controllers::PackageController &controller)
{
    const QSharedPointer<Package> package = controller.packages().first();
    QElapsedTimer timer;
    timer.start();
    QString version;
    controller.installPackage(package, version);
    // Waits in the event loop, so that the waiting takes no processor time from 7-Zip.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        const Package::State state = package->state();
        if ((state == Package::INSTALLED && !controller.isInstalling()) || state == Package::INSTALL_ERROR
            || state == Package::DOWNLOAD_ERROR)
            loop.quit();
    });
    check.start(5);
    loop.exec();
    if (package->state() != Package::INSTALLED)
        return -1;
    const double seconds = timer.nsecsElapsed() / 1e9;
    // The figure counts only installations that recorded every file they put in place.
    if (controller.manifest(package).size() < fileCount)
        return -1;
    // Untimed: the uninstallation runs on the worker and must end before the next run.
    controller.uninstallPackage(package);
    QTimer settled;
    QObject::connect(&settled, &QTimer::timeout, &loop, [&] {
        if (!controller.isInstalling())
            loop.quit();
    });
    settled.start(5);
    loop.exec();
    return package->state() == Package::AVAILABLE ? seconds : -1;
}

QByteArray catalogueFor(const QString &url, const QString &sha256, qint64 size)
{
    const QJsonArray catalogue { QJsonObject {
        { "id", 77 },
        { "name", QJsonObject { { "en", "Big Scenery" } } },
        { "versions",
          QJsonArray { QJsonObject {
              { "version", "1.0.0" },
              { "link", url },
              { "sha256", sha256 },
              { "size", size },
              { "install", QJsonObject { { "extract", "Custom Scenery/Big" } } },
              { "uninstall", QJsonObject { { "remove", QJsonArray { "Custom Scenery/Big" } } } } } } } } };
    return QJsonDocument(catalogue).toJson();
}

// The real program, its Download button clicked by the driver; the time from the click to packages.db
// recording the package installed, as the driver tells it.
double realProgram(RealProgram &program)
{
    const RealProgram::Run run = program.run(QStringLiteral("install:Big Scenery"));
    const QList<QByteArray> words = run.told.split(' ');
    if (words.size() != 2 || words.first() != "installed" || run.ms < 0) {
        out() << "the real program: " << run.told << "\n" << run.log << Qt::endl;
        return -1;
    }
    const bool placed = QDir(program.xplane() + QStringLiteral("Custom Scenery/Big")).exists();
    return placed ? words.last().toDouble() / 1000 : -1;
}

using Figure = Spread;

// One warm-up of each side, then pairs in alternating order; the figure is the median of the per-pair ratios,
// so that it never divides times of different runs.
Figure paired(const QString &what, const std::function<double()> &hand, const std::function<double()> &ours)
{
    if (hand() < 0 || ours() < 0)
        return {};
    QVector<double> ratios;
    const bool done = alternate(5, hand, ours, [&](int run, double byHand, double mine) {
        ratios << mine / byHand;
        out() << QStringLiteral("  %1, run %2: curl + 7z x %3 s, ours %4 s, ratio %5")
                     .arg(what)
                     .arg(run + 1)
                     .arg(byHand, 0, 'f', 2)
                     .arg(mine, 0, 'f', 2)
                     .arg(mine / byHand, 0, 'f', 3)
              << Qt::endl;
    });
    return done ? spreadOf(ratios) : Figure {};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    Package::registerMetaTypes();
    QTemporaryDir work;

    const QString served = work.path() + QStringLiteral("/served");
    QDir().mkpath(served);
    out() << "making an archive of " << fileCount << " files..." << Qt::endl;
    if (!makeArchive(work.path(), served + QStringLiteral("/scenery.7z"))) {
        out() << "cannot make the archive" << Qt::endl;
        return 1;
    }
    out() << "archive: " << QFileInfo(served + QStringLiteral("/scenery.7z")).size() / (1024 * 1024) << " MiB"
          << Qt::endl;
    ServerProcess server(served);
    KOVTest::NginxServer nginx(served, {});
    if (server.port() == 0 || !nginx.isRunning()) {
        out() << "cannot start kov-serve or nginx" << Qt::endl;
        return 1;
    }

    auto settings = settingsIn(work.path());
    settings->commit();
    auto downloads = QSharedPointer<KOV::Managers::DownloadManager>::create(
        settings, QSharedPointer<QNetworkAccessManager>::create());
    KOV::Controllers::PackageController controller(settings, downloads);
    controller.openDatabase();
    // With its hash and size, as the catalogue gives them: the download is checked as it arrives.
    QFile archive(served + QStringLiteral("/scenery.7z"));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!archive.open(QIODevice::ReadOnly) || !hash.addData(&archive))
        return 1;
    const QString sha256 = QString::fromLatin1(hash.result().toHex());
    const auto useServer = [&](const QString &url) {
        QFile file(work.path() + QStringLiteral("/packages.json"));
        file.open(QIODevice::WriteOnly);
        file.write(catalogueFor(url, sha256, archive.size()));
        file.close();
        controller.parseCatalogue(file.fileName());
    };

    QVector<QPair<QString, Figure>> figures;
    for (const auto &source :
         { qMakePair(QStringLiteral("kov-serve"), server.url(QStringLiteral("/scenery.7z"))),
           qMakePair(QStringLiteral("nginx"), nginx.url(QStringLiteral("/scenery.7z"))) }) {
        useServer(source.second);
        figures << qMakePair(source.first + QStringLiteral(", the package controller in this process"),
                             paired(
                                 source.first + QStringLiteral(" in process"),
                                 [&] { return byHand(source.second, work.path()); },
                                 [&] { return withController(controller); }));
    }
    // The real program reads its catalogue beside itself (the local repository), the archive from nginx.
    RealProgram program(work.path() + QStringLiteral("/home"));
    if (!program.isReady()
        || !program.setCatalogue(
            catalogueFor(nginx.url(QStringLiteral("/scenery.7z")), sha256, archive.size()))) {
        out() << "cannot set the real program up" << Qt::endl;
        return 1;
    }
    figures << qMakePair(QStringLiteral("nginx, the real program from the click"),
                         paired(
                             QStringLiteral("nginx real program"),
                             [&] { return byHand(nginx.url(QStringLiteral("/scenery.7z")), work.path()); },
                             [&] { return realProgram(program); }));

    for (const auto &figure : qAsConst(figures)) {
        if (figure.second.median < 0) {
            out() << "an installation failed: " << figure.first << Qt::endl;
            return 1;
        }
    }
    for (int i = 0; i < figures.size(); ++i) {
        out() << QStringLiteral("install time ratio ours / (curl + 7z x), %1: %2%3")
                     .arg(figures.at(i).first, spreadText(figures.at(i).second),
                          i == figures.size() - 1 ? QStringLiteral(" (goal: at most 1.10)") : QString())
              << Qt::endl;
    }
    return 0;
}
