// The package list at scale. Each figure comes from fresh processes, so that no size inherits the heap or
// the caches of another:
// - the time from a rebuilt catalogue to the first paint of the list (tiles, layout and paint), for 100 and
//   for 10,000 packages, thin and rich, paired in alternating order, and the resident memory each adds;
// - the start-up to a list of 1,000 packages on screen, and its resident memory, against an empty list;
// - the CPU an idle window with 1,000 loading tiles takes, against an idle window with an empty list;
// - the real program (KovVazuv, driven by the benchmarks' driver) on a local repository of 10,000 rich
//   packages: from its start to its first painted list, against the local repository's one-second wait, and
//   its resident memory then against a catalogue of one package; and, typing into its search field, the time
//   from the end of the search's pause to the next paint of the list.
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <sys/resource.h>

#include "app/environment.h"
#include "app/settings.h"
#include "benchsupport.h"
#include "common/qtawesome.h"
#include "controllers/packagecontroller.h"
#include "managers/downloadmanager.h"
#include "ui/list/packagecontainer.h"
#include "ui/list/tilelist.h"

using namespace KOVBench;

namespace {

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString writeCatalogue(const QString &folder, int count, quint16 silentPort)
{
    QJsonArray catalogue;
    for (int id = 1; id <= count; ++id) {
        catalogue.append(QJsonObject {
            { "id", id },
            { "name", QJsonObject { { "en", QStringLiteral("Package %1").arg(id) } } },
            { "short_description",
              QJsonObject { { "en", QStringLiteral("A package to fill the list, number %1").arg(id) } } },
            // A server that never answers: every tile keeps its loading animation (none without a port).
            { "icon", silentPort ? QStringLiteral("http://127.0.0.1:%1/icon%2.png").arg(silentPort).arg(id)
                                 : QString() },
            { "versions", QJsonArray { QJsonObject { { "version", "1.0.0" },
                                                     { "link", "http://127.0.0.1:1/a.7z" } } } } });
    }
    const QString path = QStringLiteral("%1/packages-%2.json").arg(folder).arg(count);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(catalogue).toJson());
    return path;
}

/** Counts the paints of a widget. */
class PaintCounter final : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

/** The program's list page on a catalogue of the run's own; icons from a server that never answers. */
struct Window
{
    Window()
    {
        silent.listen(QHostAddress::LocalHost);
        settings = settingsIn(work.path());
        settings->edited().showFilter.value = QStringLiteral("false");
        settings->commit();
        downloads = QSharedPointer<KOV::Managers::DownloadManager>::create(
            settings, QSharedPointer<QNetworkAccessManager>::create());
        controller = QSharedPointer<KOV::Controllers::PackageController>::create(settings, downloads);
        controller->setCatalogueUrl(
            QStringLiteral("http://127.0.0.1:%1/packages.json").arg(silent.serverPort()));
        controller->openDatabase();
    }

    void show()
    {
        // Connected before the page's own handler: the clock starts as the list starts rebuilding.
        QObject::connect(controller.data(), &KOV::Controllers::PackageController::update,
                         [this] { rebuild.start(); });
        page.reset(new KOV::Ui::PackageContainer(controller));
        page->resize(1300, 700);
        page->show();
        list = page->findChild<KOV::Ui::TileList *>();
        list->viewport()->installEventFilter(&paints);
        // The catalogue the page asks for never comes: an empty list, shown as the program shows it.
        controller->parseCatalogue(writeCatalogue(work.path(), 0, 0));
        settle();
    }

    /** Loads `catalogue` and returns the milliseconds from the rebuild to the list's first paint after. */
    double paintList(const QString &catalogue)
    {
        const int before = paints.paints;
        controller->parseCatalogue(catalogue);
        while (paints.paints == before && rebuild.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return rebuild.nsecsElapsed() / 1e6;
    }

    static void settle()
    {
        for (int pass = 0; pass < 10; ++pass) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    QTemporaryDir work;
    QTcpServer silent;
    QSharedPointer<KOV::Settings> settings;
    QSharedPointer<KOV::Managers::DownloadManager> downloads;
    QSharedPointer<KOV::Controllers::PackageController> controller;
    QScopedPointer<KOV::Ui::PackageContainer> page;
    KOV::Ui::TileList *list = nullptr;
    PaintCounter paints;
    QElapsedTimer rebuild;
};

// Child: the time from the rebuild to the first paint of the list, and the resident memory it added.
// The catalogue comes written: memory its writing took and freed would be reused by the list and hide it.
int childPaint(const QString &catalogue, int count)
{
    Window window;
    window.show();
    const qint64 before = statusKb("VmRSS");
    const double ms = window.paintList(catalogue);
    Window::settle();
    const qint64 after = statusKb("VmRSS");
    if (window.list->count() != count)
        return 1;
    out() << ms << ' ' << (after - before) << Qt::endl;
    return 0;
}

// Child: from the start of the process to the list of the catalogue at `path` on screen, and the resident
// memory then, as at the start of the program.
int childStartup(const QElapsedTimer &sinceStart, const QString &path, int count)
{
    Window window;
    window.show();
    if (count > 0)
        window.paintList(path);
    Window::settle();
    const double ms = sinceStart.nsecsElapsed() / 1e6;
    if (window.list->count() != count)
        return 1;
    out() << ms << ' ' << statusKb("VmRSS") << Qt::endl;
    return 0;
}

// Child: the share of a core the idle window takes, with `count` loading tiles.
int childIdle(int count)
{
    Window window;
    window.show();
    if (count > 0)
        window.paintList(writeCatalogue(window.work.path(), count, window.silent.serverPort()));
    // A second to settle, five to measure.
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double start = cpuSeconds();
    QElapsedTimer idle;
    idle.start();
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    out() << (cpuSeconds() - start) / (idle.nsecsElapsed() / 1e9) << Qt::endl;
    return window.list->count() == count ? 0 : 1;
}

// Runs this program with `arguments` and returns the numbers of its last line.
QVector<double> child(const QStringList &arguments)
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), arguments);
    QVector<double> numbers;
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return numbers;
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    for (const QByteArray &field : lines.last().split(' '))
        numbers << field.toDouble();
    return numbers;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program's main() does.
    KOV::setUpAllocator();
    QApplication application(argc, argv);
    KOV::sharedIcons()->initFontAwesome();
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 4 && arguments.at(1) == QLatin1String("--paint"))
        return childPaint(arguments.at(2), arguments.at(3).toInt());
    if (arguments.size() >= 3 && arguments.at(1) == QLatin1String("--idle"))
        return childIdle(arguments.at(2).toInt());
    if (arguments.size() >= 4 && arguments.at(1) == QLatin1String("--startup"))
        return childStartup(sinceStart, arguments.at(2), arguments.at(3).toInt());

    // One warm-up of each size, then five pairs in alternating order.
    // The catalogues of every child, written here; their icons come from a server that never answers.
    QTemporaryDir catalogues;
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost);
    const QString empty = writeCatalogue(catalogues.path(), 0, 0);
    const QString hundred = writeCatalogue(catalogues.path(), 100, silent.serverPort());
    const QString thousand = writeCatalogue(catalogues.path(), 1000, silent.serverPort());
    const QString tenThousand = writeCatalogue(catalogues.path(), 10000, silent.serverPort());
    const QString silentBase = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    const QString richHundred = catalogues.path() + QStringLiteral("/rich-100.json");
    const QString richTenThousand = catalogues.path() + QStringLiteral("/rich-10000.json");
    if (!writeFile(richHundred, richCatalogue(100, silentBase))
        || !writeFile(richTenThousand, richCatalogue(10000, silentBase))) {
        out() << "cannot write the catalogues" << Qt::endl;
        return 1;
    }
    QVector<double> ratios;
    for (const auto &kind : { qMakePair(QStringLiteral("thin"), qMakePair(hundred, tenThousand)),
                              qMakePair(QStringLiteral("rich"), qMakePair(richHundred, richTenThousand)) }) {
        const QStringList smallRun { "--paint", kind.second.first, "100" };
        const QStringList largeRun { "--paint", kind.second.second, "10000" };
        child(smallRun);
        child(largeRun);
        QVector<double> kindRatios;
        QVector<double> smallKb;
        QVector<double> largeKb;
        for (int run = 0; run < 5; ++run) {
            const bool smallFirst = run % 2 == 0;
            const QVector<double> first = child(smallFirst ? smallRun : largeRun);
            const QVector<double> second = child(smallFirst ? largeRun : smallRun);
            const QVector<double> a = smallFirst ? first : second;
            const QVector<double> b = smallFirst ? second : first;
            if (a.size() < 2 || b.size() < 2) {
                out() << "a list could not be shown" << Qt::endl;
                return 1;
            }
            smallKb << a.at(1);
            largeKb << b.at(1);
            kindRatios << b.at(0) / a.at(0);
            out() << QStringLiteral("  %1, run %2: 100 packages painted in %3 ms, 10000 in %4 ms, ratio %5")
                         .arg(kind.first)
                         .arg(run + 1)
                         .arg(a.at(0), 0, 'f', 1)
                         .arg(b.at(0), 0, 'f', 1)
                         .arg(b.at(0) / a.at(0), 0, 'f', 2)
                  << Qt::endl;
        }
        if (kind.first == QLatin1String("thin"))
            ratios = kindRatios;
        out() << QStringLiteral(
                     "%1 packages, memory the list adds: 100 packages %2 MiB, 10000 packages %3 MiB; %4 "
                     "MiB per 1000 packages (goal: under 20); first paint of 10000 / of 100: median %5")
                     .arg(kind.first)
                     .arg(median(smallKb) / 1024.0, 0, 'f', 1)
                     .arg(median(largeKb) / 1024.0, 0, 'f', 1)
                     .arg((median(largeKb) - median(smallKb)) / 1024.0 / 9.9, 0, 'f', 2)
                     .arg(median(kindRatios), 0, 'f', 2)
              << Qt::endl;
    }

    // Start-up to a list of 1,000 packages on screen against start-up to an empty list, in pairs.
    QVector<double> startEmpty;
    QVector<double> startFull;
    QVector<double> rssEmpty;
    QVector<double> rssFull;
    child({ "--startup", empty, "0" });
    for (int run = 0; run < 5; ++run) {
        const QVector<double> a = child({ "--startup", empty, "0" });
        const QVector<double> b = child({ "--startup", thousand, "1000" });
        if (a.size() < 2 || b.size() < 2) {
            out() << "the program could not start" << Qt::endl;
            return 1;
        }
        startEmpty << a.at(0);
        startFull << b.at(0);
        rssEmpty << a.at(1);
        rssFull << b.at(1);
    }
    out() << QStringLiteral("start-up to a list on screen: 1000 packages %1 ms and %2 MiB resident, an empty "
                            "list %3 ms and %4 MiB; %5 KiB per package")
                 .arg(median(startFull), 0, 'f', 0)
                 .arg(median(rssFull) / 1024.0, 0, 'f', 1)
                 .arg(median(startEmpty), 0, 'f', 0)
                 .arg(median(rssEmpty) / 1024.0, 0, 'f', 1)
                 .arg((median(rssFull) - median(rssEmpty)) / 1000.0, 0, 'f', 1)
          << Qt::endl;

    QVector<double> idleTiles;
    QVector<double> idleEmpty;
    for (int run = 0; run < 2; ++run) {
        idleEmpty << child({ "--idle", "0" }).value(0, -1);
        idleTiles << child({ "--idle", "1000" }).value(0, -1);
    }
    out() << QStringLiteral(
                 "idle window with 1000 loading tiles: %1 % of one core (goal: under 1 %); with an "
                 "empty list: %2 %")
                 .arg(median(idleTiles) * 100, 0, 'f', 2)
                 .arg(median(idleEmpty) * 100, 0, 'f', 2)
          << Qt::endl;

    // The real program on a local repository: one home with 10,000 rich packages, one with a single package
    // for the memory every start takes anyway. Icons come from a port that refuses at once, so that no
    // loading animation paints meanwhile.
    QTemporaryDir homes;
    RealProgram full(homes.path() + QStringLiteral("/full"));
    RealProgram single(homes.path() + QStringLiteral("/single"));
    const QString refused = QStringLiteral("http://127.0.0.1:1");
    if (!full.isReady() || !single.isReady() || !full.setCatalogue(richCatalogue(10000, refused))
        || !single.setCatalogue(richCatalogue(1, refused))) {
        out() << "the real program could not be set up" << Qt::endl;
        return 1;
    }
    // Start-up to the painted list, and the resident memory then: one warm-up each, then five pairs.
    const auto started = [](RealProgram &program, double *ms, double *kb, double *peakKb) {
        const RealProgram::Run run = program.run(QStringLiteral("paint"));
        const QList<QByteArray> words = run.told.split(' ');
        if (run.ms < 0 || words.size() != 3 || words.first() != "painted") {
            out() << "the real program did not paint its list: " << run.told << "\n" << run.log << Qt::endl;
            return false;
        }
        *ms = run.ms;
        *kb = words.at(1).toDouble();
        *peakKb = words.at(2).toDouble();
        return true;
    };
    QVector<double> startFullMs;
    QVector<double> fullKb;
    QVector<double> singleKb;
    QVector<double> fullPeakKb;
    QVector<double> singlePeakKb;
    double ms = 0;
    double kb = 0;
    double peakKb = 0;
    if (!started(full, &ms, &kb, &peakKb) || !started(single, &ms, &kb, &peakKb))
        return 1;
    for (int run = 0; run < 5; ++run) {
        if (!started(full, &ms, &kb, &peakKb))
            return 1;
        startFullMs << ms;
        fullKb << kb;
        fullPeakKb << peakKb;
        if (!started(single, &ms, &kb, &peakKb))
            return 1;
        singleKb << kb;
        singlePeakKb << peakKb;
        out() << QStringLiteral(
                     "  real program, run %1: 10000 rich packages painted %2 ms after its start, %3 MiB "
                     "resident; one package: %4 MiB")
                     .arg(run + 1)
                     .arg(startFullMs.last(), 0, 'f', 0)
                     .arg(fullKb.last() / 1024.0, 0, 'f', 1)
                     .arg(singleKb.last() / 1024.0, 0, 'f', 1)
              << Qt::endl;
    }
    // Typing into the search field: each text in turn, the list painted between them.
    const QString typed
        = QStringLiteral("scenery||package 42||turbine|taxi||77|cockpit|weather radio||9|99|");
    QVector<double> keystrokes;
    int unpainted = 0;
    for (int run = 0; run < 2; ++run) {
        const RealProgram::Run searched = full.run(QStringLiteral("search:") + typed);
        const QList<QByteArray> words = searched.told.split(' ');
        if (searched.ms < 0 || words.first() != "keystrokes"
            || words.size() != typed.count(QLatin1Char('|')) + 2) {
            out() << "the search could not be measured: " << searched.told << Qt::endl;
            return 1;
        }
        for (int i = 1; i < words.size(); ++i) {
            const double keystroke = words.at(i).toDouble();
            if (keystroke < 0)
                ++unpainted;
            else
                keystrokes << keystroke;
        }
    }
    std::sort(keystrokes.begin(), keystrokes.end());
    out()
        << QStringLiteral(
               "first paint of 10000 thin packages / of 100: median %1 (min %2, max %3) (goal: at most 1.5)")
               .arg(median(ratios), 0, 'f', 2)
               .arg(*std::min_element(ratios.begin(), ratios.end()), 0, 'f', 2)
               .arg(*std::max_element(ratios.begin(), ratios.end()), 0, 'f', 2)
        << Qt::endl;
    out() << QStringLiteral(
                 "the real program, memory per rich package: %1 KiB (%2 MiB with 10000 against %3 MiB "
                 "with one) (goal: under 6 KiB)")
                 .arg((median(fullKb) - median(singleKb)) / 9999.0, 0, 'f', 2)
                 .arg(median(fullKb) / 1024.0, 0, 'f', 1)
                 .arg(median(singleKb) / 1024.0, 0, 'f', 1)
          << Qt::endl;
    const double peakPerPackage = (median(fullPeakKb) - median(singlePeakKb)) / 9999.0;
    out() << QStringLiteral(
                 "the real program, peak memory per rich package until the list is painted: %1 KiB, "
                 "%2 of the painted figure (goal: at most 1.3)")
                 .arg(peakPerPackage, 0, 'f', 2)
                 .arg(peakPerPackage / ((median(fullKb) - median(singleKb)) / 9999.0), 0, 'f', 2)
          << Qt::endl;
    out() << QStringLiteral(
                 "the real program, from the end of the search's pause to the next paint of 10000 rich "
                 "packages: median %1 ms, max %2 ms of %3 searches (%4 changed nothing on screen) (goal: "
                 "under 20 ms)")
                 .arg(median(keystrokes), 0, 'f', 1)
                 .arg(keystrokes.isEmpty() ? -1.0 : keystrokes.last(), 0, 'f', 1)
                 .arg(keystrokes.size())
                 .arg(unpainted)
          << Qt::endl;
    out() << QStringLiteral(
                 "the real program, start-up to a painted list of 10000 rich packages: median %1 ms, "
                 "%2 ms beyond the local repository's one-second wait (min %3, max %4) (goal: under "
                 "1500 ms beyond it)")
                 .arg(median(startFullMs), 0, 'f', 0)
                 .arg(median(startFullMs) - 1000, 0, 'f', 0)
                 .arg(*std::min_element(startFullMs.begin(), startFullMs.end()) - 1000, 0, 'f', 0)
                 .arg(*std::max_element(startFullMs.begin(), startFullMs.end()) - 1000, 0, 'f', 0)
          << Qt::endl;
    return 0;
}
