// Fetches a 1 GiB archive, its SHA-256 checked, from two loopback servers (kov-serve, and nginx as a user's
// server would be) with the download manager and with curl, and compares throughput: once with a warmed-up
// manager in this process, once with a fresh process per download (kov-fetch, as a user starts the program).
// Also reports how much memory the program grew by meanwhile, and, from nginx held to about a gigabit a
// second (the fastest line most users have), how both compare where the line sets the pace.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>
#include <sys/resource.h>

#include "app/settings.h"
#include "benchsupport.h"
#include "managers/digest.h"
#include "managers/downloadmanager.h"
#include "models/download.h"
#include "nginxserver.h"

using namespace KOVBench;

namespace {

// The size and checksum of the file being fetched.
qint64 fileSize = 1024LL * 1024 * 1024;
QByteArray fileSha256;

bool makeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qint64 written = 0; written < fileSize; written += block.size()) {
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

double curlSeconds(const QString &url, const QString &target)
{
    QElapsedTimer timer;
    timer.start();
    const int status = QProcess::execute(QStringLiteral("curl"),
                                         { QStringLiteral("-s"), QStringLiteral("-o"), target, url });
    const double seconds = timer.nsecsElapsed() / 1e9;
    return status == 0 && QFileInfo(target).size() == fileSize ? seconds : -1;
}

double managerSeconds(KOV::Managers::DownloadManager &manager, const QString &url, qint64 &peakGrowthKb)
{
    auto download = QSharedPointer<KOV::Models::Download>::create(url, true);
    download->setExpected(fileSha256, fileSize);
    QEventLoop loop;
    QObject::connect(download.data(), &KOV::Models::Download::finished, &loop, &QEventLoop::quit);
    const qint64 before = statusKb("VmRSS");
    resetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    manager.add(download);
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    peakGrowthKb = statusKb("VmHWM") - before;
    return QFileInfo(download->path()).size() == fileSize ? seconds : -1;
}

// A fresh process per download, timed from its start to its end, as curl's is.
double processSeconds(const QString &url, const QString &folder, bool checked = true)
{
    QElapsedTimer timer;
    timer.start();
    const QString sha256 = checked ? QString::fromLatin1(fileSha256) : QStringLiteral("-");
    const int status
        = QProcess::execute(QCoreApplication::applicationDirPath() + QStringLiteral("/kov-fetch"),
                            { url, folder, sha256, QString::number(fileSize) });
    return status == 0 ? timer.nsecsElapsed() / 1e9 : -1;
}

// Processor seconds (user and system) the children this process waited for have taken so far.
double childrenCpu()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor seconds SHA-256 takes over the file's size, on one core, in pieces of the size the download
// hashes (from the processor's cache; from main memory this machine's takes half as long again).
double hashCpu()
{
    QByteArray block(int(KOV::Managers::DownloadManager::readBufferSize), 'x');
    KOV::Managers::Digest digest;
    QElapsedTimer timer;
    timer.start();
    for (qint64 hashed = 0; hashed < fileSize; hashed += block.size())
        digest.addData(block.constData(), block.size());
    digest.result();
    return timer.nsecsElapsed() / 1e9;
}

using Figure = Spread;

// One warm-up of each side (it also fills the page cache), then five pairs in alternating order; the figure
// is the median of the per-pair ratios curl time / ours, so that it never divides times of different runs.
Figure paired(const QString &what, const QString &url, const QString &curlTarget, const QString &cached,
              const std::function<double()> &ours)
{
    const auto curl = [&] {
        const double seconds = curlSeconds(url, curlTarget);
        QFile::remove(curlTarget);
        return seconds;
    };
    const auto mine = [&] {
        double seconds = ours();
        // A transfer that did not happen would measure nothing.
        if (QFileInfo(cached).size() != fileSize)
            seconds = -1;
        QFile::remove(cached);
        return seconds;
    };
    if (curl() < 0 || mine() < 0)
        return {};
    QVector<double> ratios;
    const double mib = fileSize / (1024.0 * 1024.0);
    const bool done = alternate(5, curl, mine, [&](int run, double curlTime, double ourTime) {
        ratios << curlTime / ourTime;
        out() << QStringLiteral("  %1, run %2: curl %3 MiB/s, ours %4 MiB/s, ratio %5")
                     .arg(what)
                     .arg(run + 1)
                     .arg(mib / curlTime, 0, 'f', 0)
                     .arg(mib / ourTime, 0, 'f', 0)
                     .arg(curlTime / ourTime, 0, 'f', 2)
              << Qt::endl;
    });
    return done ? spreadOf(ratios) : Figure {};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir work;
    // Settings, data and cache of its own, for this process and the kov-fetch processes alike.
    auto settings = settingsIn(work.path());
    settings->commit();

    const QString served = work.path() + QStringLiteral("/served");
    QDir().mkpath(served);
    out() << "writing a 1 GiB file..." << Qt::endl;
    if (!makeFile(served + QStringLiteral("/big.7z"))) {
        out() << "cannot write the test file" << Qt::endl;
        return 1;
    }
    const auto checksum = [&](const QString &name) {
        KOV::Managers::Digest digest;
        digest.addFile(served + QLatin1Char('/') + name);
        return digest.hexResult();
    };
    fileSha256 = checksum(QStringLiteral("big.7z"));
    ServerProcess server(served);
    KOVTest::NginxServer nginx(served, {});
    if (server.port() == 0 || !nginx.isRunning()) {
        out() << "cannot start kov-serve or nginx" << Qt::endl;
        return 1;
    }

    KOV::Managers::DownloadManager manager(settings, QSharedPointer<QNetworkAccessManager>::create());
    const QString curlTarget = work.path() + QStringLiteral("/curl.7z");
    const QString fresh = work.path() + QStringLiteral("/fresh/");
    QDir().mkpath(fresh);
    const auto cachedIn = [](const QString &folder, const QString &url) {
        return folder + KOV::Models::Download::fileNameForUrl(QUrl(url, QUrl::TolerantMode));
    };

    qint64 worstGrowthKb = 0;
    QVector<QPair<QString, Figure>> figures;
    for (const auto &source : { qMakePair(QStringLiteral("kov-serve"), server.url(QStringLiteral("/big.7z"))),
                                qMakePair(QStringLiteral("nginx"), nginx.url(QStringLiteral("/big.7z"))) }) {
        const QString url = source.second;
        figures << qMakePair(source.first + QStringLiteral(", warmed-up manager in this process"),
                             paired(source.first + QStringLiteral(" in process"), url, curlTarget,
                                    cachedIn(work.path() + QStringLiteral("/cache/"), url), [&] {
                                        qint64 growth = 0;
                                        const double seconds = managerSeconds(manager, url, growth);
                                        worstGrowthKb = qMax(worstGrowthKb, growth);
                                        return seconds;
                                    }));
        figures << qMakePair(source.first + QStringLiteral(", a fresh process per download"),
                             paired(source.first + QStringLiteral(" fresh process"), url, curlTarget,
                                    cachedIn(fresh, url), [&] { return processSeconds(url, fresh); }));
    }
    // The transfer's share alone: the same download without its checksum.
    const QString nginxUrl = nginx.url(QStringLiteral("/big.7z"));
    figures << qMakePair(QStringLiteral("nginx, a fresh process per download, no checksum"),
                         paired(QStringLiteral("nginx fresh process, no checksum"), nginxUrl, curlTarget,
                                cachedIn(fresh, nginxUrl),
                                [&] { return processSeconds(nginxUrl, fresh, false); }));
    // Where the time goes: the processor each side takes for one download with its checksum, beside the hash.
    QVector<double> curlCpu;
    QVector<double> oursCpu;
    for (int run = 0; run < 3; ++run) {
        double before = childrenCpu();
        curlSeconds(nginxUrl, curlTarget);
        curlCpu << childrenCpu() - before;
        QFile::remove(curlTarget);
        before = childrenCpu();
        processSeconds(nginxUrl, fresh);
        oursCpu << childrenCpu() - before;
        QFile::remove(cachedIn(fresh, nginxUrl));
    }
    std::sort(curlCpu.begin(), curlCpu.end());
    std::sort(oursCpu.begin(), oursCpu.end());

    // A quarter of the file, from nginx held to 125 MiB/s, about what a gigabit line carries.
    const qint64 wholeSize = fileSize;
    fileSize = wholeSize / 4;
    if (!QFile::resize(served + QStringLiteral("/big.7z"), fileSize)) {
        out() << "cannot cut the test file" << Qt::endl;
        return 1;
    }
    fileSha256 = checksum(QStringLiteral("big.7z"));
    KOVTest::NginxServer::Options gigabit;
    gigabit.extra = QStringLiteral("limit_rate 125m;");
    KOVTest::NginxServer line(served, gigabit);
    const QString lineUrl = line.url(QStringLiteral("/big.7z"));
    const Figure atLineSpeed
        = paired(QStringLiteral("a gigabit line, fresh process"), lineUrl, curlTarget,
                 cachedIn(fresh, lineUrl), [&] { return processSeconds(lineUrl, fresh); });
    fileSize = wholeSize;
    if (!line.isRunning() || atLineSpeed.median < 0) {
        out() << "a transfer failed at a line's speed" << Qt::endl;
        return 1;
    }
    for (const auto &figure : qAsConst(figures)) {
        if (figure.second.median < 0) {
            out() << "a transfer failed: " << figure.first << Qt::endl;
            return 1;
        }
    }
    out() << QStringLiteral("peak memory growth during a transfer: %1 MiB (goal: under 64)")
                 .arg(worstGrowthKb / 1024.0, 0, 'f', 1)
          << Qt::endl;
    // The figure a user meets comes last: a real server, the program started for the download, the checksum
    // on.
    const int userFigure = 3;
    for (int i = 0; i < figures.size(); ++i) {
        if (i == userFigure)
            continue;
        const auto &figure = figures.at(i);
        out() << QStringLiteral("throughput ratio curl time / ours, %1: %2")
                     .arg(figure.first, spreadText(figure.second))
              << Qt::endl;
    }
    out()
        << QStringLiteral(
               "processor time of one download from nginx, checksum on, fresh process: curl %1 s, ours %2 s, "
               "of which SHA-256 of 1 GiB on one core %3 s; the machine has %4 cores, shared with "
               "nginx")
               .arg(curlCpu.at(1), 0, 'f', 2)
               .arg(oursCpu.at(1), 0, 'f', 2)
               .arg(hashCpu(), 0, 'f', 2)
               .arg(QThread::idealThreadCount())
        << Qt::endl;
    out() << QStringLiteral("throughput ratio curl time / ours, nginx sending at a gigabit line's speed, a "
                            "fresh process per download, checksum on: %1")
                 .arg(spreadText(atLineSpeed))
          << Qt::endl;
    const Figure &user = figures.at(userFigure).second;
    out() << QStringLiteral("throughput ratio curl time / ours, %1: %2 (goal: at least 0.95)")
                 .arg(figures.at(userFigure).first, spreadText(user))
          << Qt::endl;
    return 0;
}
