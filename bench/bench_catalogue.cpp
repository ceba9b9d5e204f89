// Reads a catalogue of 1,000 and of 10,000 packages the way the program does (parse, merge with the
// installed state of packages.db, a tenth of them installed, and replace the list read before) against a
// bare QJsonDocument::fromJson of the same bytes, paired: warm-ups of each, then five pairs in
// alternating order. Thin packages (about 0.7 KB each) and rich ones as publishers write them (about 4.2 KB:
// several versions, long descriptions in two languages, change logs, checksums). As in the program, the
// replaced list is let go of in slices by the event loop after the read; that is timed on its own, as
// fromJson's document is freed after its timer stops. Then the longest pause of the event loop while the
// 10,000 packages load from the loopback server (one warm-up, five measured), against reading them at once.
// Reading alone (no merge, no list replaced) is also set beside simdjson's own walk over the same document.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <simdjson.h>
#include <string>
#include <sys/resource.h>

#include "app/environment.h"
#include "app/settings.h"
#include "benchsupport.h"
#include "controllers/packagecontroller.h"
#include "managers/catalogue/cataloguereader.h"
#include "managers/downloadmanager.h"
#include "managers/minisign.h"

using namespace KOVBench;
using KOV::Models::Package;

namespace {

QString writeCatalogue(const QString &folder, int count)
{
    QJsonArray catalogue;
    for (int id = 1; id <= count; ++id) {
        QJsonArray versions;
        for (const char *version : { "2.0.0", "1.0.0" })
            versions.append(QJsonObject {
                { "version", version },
                { "link", QStringLiteral("http://127.0.0.1:1/p%1-%2.7z").arg(id).arg(version) },
                { "depends", QJsonArray { id > 1 ? QStringLiteral("1:1.0.0") : QString() } },
                { "log", QJsonArray { "Faster", "Smaller" } },
                { "install", QJsonObject { { "extract", QStringLiteral("Resources/plugins/P%1").arg(id) } } },
                { "uninstall",
                  QJsonObject {
                      { "remove", QJsonArray { QStringLiteral("Resources/plugins/P%1").arg(id) } } } } });
        catalogue.append(QJsonObject {
            { "id", id },
            { "type", "PLUGIN" },
            { "name", QJsonObject { { "en", QStringLiteral("Package %1").arg(id) },
                                    { "de", QStringLiteral("Paket %1").arg(id) } } },
            { "short_description",
              QJsonObject {
                  { "en", QStringLiteral("A package to fill the catalogue, number %1").arg(id) } } },
            { "description",
              QJsonObject { { "en", QStringLiteral("<p>The package number <b>%1</b>.</p>").arg(id) } } },
            { "icon", QStringLiteral("http://127.0.0.1:1/icon%1.png").arg(id) },
            { "versions", versions } });
    }
    const QString path = QStringLiteral("%1/packages-%2.json").arg(folder).arg(count);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(catalogue).toJson());
    return path;
}

// Writing a buffer far larger than the processor's caches before a run makes it start as a reload does,
// minutes after the last: with warm caches the 1,000 packages of the run before are still there.
bool coldRuns = false;

void coolCaches()
{
    static QByteArray buffer(256 << 20, '\0');
    if (!coldRuns)
        return;
    for (int i = 0; i < buffer.size(); i += 64)
        ++buffer.data()[i];
}

long minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Fresh pages the last run of each side took: on a virtual machine each can cost tens of microseconds.
long bareFaults = 0;
long oursFaults = 0;

double bare(const QString &path)
{
    coolCaches();
    const long faults = minorFaults();
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const double ms = timer.nsecsElapsed() / 1e6;
    bareFaults = minorFaults() - faults;
    return document.isArray() ? ms : -1;
}

// The last package of the list being replaced: the controller lets go of it with the last slice.
QWeakPointer<Package> lastRetired;

void retireCurrent(const KOV::Controllers::PackageController &controller)
{
    lastRetired = controller.packages().isEmpty() ? QSharedPointer<Package>() : controller.packages().last();
}

// Turns the event loop until the replaced list is gone, calling `afterTurn` after each turn; returns how
// long that took.
double releaseRetired(const std::function<void()> &afterTurn = {})
{
    QElapsedTimer timer;
    timer.start();
    for (int turn = 0; !lastRetired.isNull() && turn < 1000000; ++turn) {
        QCoreApplication::processEvents();
        if (afterTurn)
            afterTurn();
    }
    return lastRetired.isNull() ? timer.nsecsElapsed() / 1e6 : -1;
}

double released = 0; // what the last read's replaced list took to let go of

double ours(KOV::Controllers::PackageController &controller, const QString &path, int count)
{
    if (releaseRetired() < 0)
        return -1;
    retireCurrent(controller);
    coolCaches();
    const long faults = minorFaults();
    QElapsedTimer timer;
    timer.start();
    controller.parseCatalogue(path);
    const double ms = timer.nsecsElapsed() / 1e6;
    oursFaults = minorFaults() - faults;
    released = releaseRetired();
    return controller.packages().size() == count && released >= 0 ? ms : -1;
}

struct Figure
{
    Spread ratio;
    double oursMs;
    double bareMs;
    double releasedMs;
};

Figure measure(KOV::Controllers::PackageController &controller, const QString &path, int count)
{
    // Two warm-ups of ours: from the first measured run on, each read replaces a list of its own size.
    if (bare(path) < 0 || ours(controller, path, count) < 0 || ours(controller, path, count) < 0)
        return { {}, -1, -1, -1 };
    QVector<double> ratios;
    QVector<double> times;
    QVector<double> references;
    QVector<double> releases;
    const bool done = alternate(
        5, [&] { return bare(path); }, [&] { return ours(controller, path, count); },
        [&](int run, double reference, double measured) {
            ratios << measured / reference;
            times << measured;
            references << reference;
            releases << released;
            out() << QStringLiteral("  %1%2, run %3: fromJson %4 ms (%5 page faults), parse and merge "
                                    "%6 ms (%7), ratio %8; the replaced list let go of in %9 ms")
                         .arg(QFileInfo(path).baseName())
                         .arg(coldRuns ? QStringLiteral(", caches cooled") : QString())
                         .arg(run + 1)
                         .arg(reference, 0, 'f', 1)
                         .arg(bareFaults)
                         .arg(measured, 0, 'f', 1)
                         .arg(oursFaults)
                         .arg(measured / reference, 0, 'f', 2)
                         .arg(released, 0, 'f', 1)
                  << Qt::endl;
        });
    if (!done)
        return { {}, -1, -1, -1 };
    return { spreadOf(ratios), spreadOf(times).median, spreadOf(references).median,
             spreadOf(releases).median };
}

// simdjson's own parse: every value of the document visited with its On Demand API and every string copied
// out, the least any reader of the whole document does.
std::size_t copied = 0;

void walk(simdjson::ondemand::value value)
{
    switch (value.type()) {
    case simdjson::ondemand::json_type::array:
        for (auto element : value.get_array())
            walk(element.value());
        break;
    case simdjson::ondemand::json_type::object:
        for (auto field : value.get_object()) {
            copied += std::string(std::string_view(field.unescaped_key())).size();
            walk(field.value());
        }
        break;
    case simdjson::ondemand::json_type::string:
        copied += std::string(std::string_view(value.get_string())).size();
        break;
    case simdjson::ondemand::json_type::number:
        copied += std::size_t(value.get_double().value() != 0);
        break;
    default:
        copied += std::size_t(value.is_null());
        break;
    }
}

double simdjsonMs(const simdjson::padded_string &document)
{
    simdjson::ondemand::parser parser;
    QElapsedTimer timer;
    timer.start();
    copied = 0;
    auto parsed = parser.iterate(document);
    walk(parsed.get_value());
    const double ms = timer.nsecsElapsed() / 1e6;
    return copied > 0 ? ms : -1;
}

// The program's reading alone, into packages, from bytes already in memory.
double readingMs(const QByteArray &document, int count)
{
    QElapsedTimer timer;
    timer.start();
    QVector<QSharedPointer<Package>> packages;
    QString error;
    const bool read = KOV::Managers::CatalogueReader::read(document, QStringLiteral("en"), &packages, &error);
    const double ms = timer.nsecsElapsed() / 1e6;
    return read && packages.size() == count ? ms : -1;
}

struct ReadingFigure
{
    double median;
    double oursMs;
    double simdjsonMs;
};

ReadingFigure readingAgainstSimdjson(const QString &path, int count)
{
    // With simdjson's padding after the bytes, as the program's mapped file has it: read in place, not
    // copied.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QByteArray document;
    document.reserve(int(file.size()) + KOV::Managers::CatalogueParser::padding);
    document.resize(int(file.size()));
    if (file.read(document.data(), document.size()) != document.size())
        return { -1, -1, -1 };
    const simdjson::padded_string padded(document.constData(), std::size_t(document.size()));
    if (readingMs(document, count) < 0 || simdjsonMs(padded) < 0)
        return { -1, -1, -1 };
    QVector<double> ratios;
    QVector<double> ours;
    QVector<double> theirs;
    const bool done = alternate(
        5, [&] { return simdjsonMs(padded); }, [&] { return readingMs(document, count); },
        [&](int run, double reference, double measured) {
            ratios << measured / reference;
            ours << measured;
            theirs << reference;
            out() << QStringLiteral("  %1, reading alone, run %2: simdjson %3 ms, ours %4 ms, ratio %5")
                         .arg(QFileInfo(path).baseName())
                         .arg(run + 1)
                         .arg(reference, 0, 'f', 1)
                         .arg(measured, 0, 'f', 1)
                         .arg(measured / reference, 0, 'f', 2)
                  << Qt::endl;
        });
    if (!done)
        return { -1, -1, -1 };
    return { spreadOf(ratios).median, spreadOf(ours).median, spreadOf(theirs).median };
}

// The longest time between two ticks of a 5 ms timer while the catalogue downloads, is read and applied,
// and the list it replaces is let go of.
double longestGap(KOV::Controllers::PackageController &controller, int count)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    auto tick = [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = qMax(longest, now - last);
        last = now;
    };
    retireCurrent(controller);
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, tick);
    QEventLoop loop;
    QObject::connect(&controller, &KOV::Controllers::PackageController::list, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    ticker.start();
    controller.loadCatalogue();
    loop.exec();
    tick(); // the stretch that applied the list
    // The replaced list goes in slices after that, one per turn of the event loop: part of the load too.
    const bool gone = releaseRetired(tick) >= 0;
    return controller.packages().size() == count && gone ? longest / 1e6 : -1;
}

// The time from asking for the catalogue at the server to the list read, checked and applied.
double loaded(KOV::Controllers::PackageController &controller, int count)
{
    if (releaseRetired() < 0)
        return -1;
    retireCurrent(controller);
    QEventLoop loop;
    QObject::connect(&controller, &KOV::Controllers::PackageController::list, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    controller.loadCatalogue();
    loop.exec();
    const double ms = timer.nsecsElapsed() / 1e6;
    return controller.packages().size() == count ? ms : -1;
}

// The signature's cost as the program meets it: loading the signed catalogue from the server with its key
// trusted against loading it with none, paired and alternating; the checks alone, one after the other; and
// the same from a file of this machine (the local repository), whose hash is taken as it is read.
struct SignatureFigure
{
    double median;
    double checkedMs;
    double plainMs;
    double sequentialMs;
    double localMedian;
    double throttledMedian;
    double throttledPlainMs;
};

SignatureFigure signatureCost(KOV::Controllers::PackageController &controller, const QString &path, int count,
                              const QString &trustFolder, const QString &fullSpeedUrl,
                              const QString &throttledUrl)
{
    using KOV::Managers::Minisign;
    const SignatureFigure failed { -1, -1, -1, -1, -1, -1, -1 };
    QByteArray seed;
    Minisign::PublicKey key;
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray document = file.readAll();
    const QDateTime expires = QDateTime::currentDateTimeUtc().addDays(30);
    if (!Minisign::generate(&seed, &key))
        return failed;
    QFile signature(path + QStringLiteral(".minisig"));
    signature.open(QIODevice::WriteOnly);
    signature.write(Minisign::sign(document, seed, key.id,
                                   "serial=1 expires=" + expires.toString(Qt::ISODate).toLatin1()));
    signature.close();
    controller.setTrustFolder(trustFolder);
    const auto paired = [&](const std::function<double()> &read, const char *where,
                            QVector<double> *checkedTimes, QVector<double> *plainTimes) {
        const auto checked = [&] {
            controller.setTrustedKeys({ key });
            const double ms = read();
            return controller.isCatalogueVerified() ? ms : -1;
        };
        const auto plain = [&] {
            controller.setTrustedKeys({});
            return read();
        };
        // Warm-ups: the first checked read also keeps its copy, which later reads of the same catalogue do
        // not.
        QVector<double> extra;
        if (checked() < 0 || plain() < 0)
            return -1.0;
        const bool done = alternate(5, plain, checked, [&](int run, double without, double withKey) {
            extra << (withKey - without) / without;
            checkedTimes->append(withKey);
            plainTimes->append(without);
            out() << QStringLiteral(
                         "  %1 packages signed, %2, run %3: unchecked %4 ms, checked %5 ms, cost %6 %")
                         .arg(count)
                         .arg(QLatin1String(where))
                         .arg(run + 1)
                         .arg(without, 0, 'f', 1)
                         .arg(withKey, 0, 'f', 1)
                         .arg(100 * (withKey - without) / without, 0, 'f', 1)
                  << Qt::endl;
        });
        return done ? spreadOf(extra).median : -1.0;
    };
    QVector<double> checkedTimes;
    QVector<double> plainTimes;
    QVector<double> ignored;
    controller.setCatalogueUrl(fullSpeedUrl);
    const double served
        = paired([&] { return loaded(controller, count); }, "from the server", &checkedTimes, &plainTimes);
    const double local
        = paired([&] { return ours(controller, path, count); }, "from a file", &ignored, &ignored);
    // As from a server on the far side of a fast line: the hash is taken while the bytes come.
    controller.setCatalogueUrl(throttledUrl);
    QVector<double> throttledPlain;
    const double throttled = paired([&] { return loaded(controller, count); },
                                    "from a server at a line's speed", &ignored, &throttledPlain);
    controller.setCatalogueUrl(fullSpeedUrl);
    Minisign::Signature parsed;
    Minisign::parseSignature(Minisign::sign(document, seed, key.id, "serial=1 expires=2030-01-01T00:00:00Z"),
                             &parsed);
    QElapsedTimer timer;
    timer.start();
    const bool valid = Minisign::verify(document, parsed, { key }) == Minisign::Check::Valid;
    const double sequential = timer.nsecsElapsed() / 1e6;
    controller.setTrustedKeys({});
    if (served < -0.5 || local < -0.5 || throttled < -0.5 || !valid)
        return failed;
    std::sort(checkedTimes.begin(), checkedTimes.end());
    std::sort(plainTimes.begin(), plainTimes.end());
    std::sort(throttledPlain.begin(), throttledPlain.end());
    return {
        served, checkedTimes.at(2), plainTimes.at(2), sequential, local, throttled, throttledPlain.at(2)
    };
}

} // namespace

int main(int argc, char *argv[])
{
    // As the program's main() does.
    KOV::setUpAllocator();
    QCoreApplication application(argc, argv);
    Package::registerMetaTypes();
    QTemporaryDir work;
    auto settings = settingsIn(work.path());
    settings->commit();
    auto downloads = QSharedPointer<KOV::Managers::DownloadManager>::create(
        settings, QSharedPointer<QNetworkAccessManager>::create());
    KOV::Controllers::PackageController controller(settings, downloads);
    controller.openDatabase();

    const QString small = writeCatalogue(work.path(), 1000);
    const QString large = writeCatalogue(work.path(), 10000);
    const QString richSmall = work.path() + QStringLiteral("/rich-1000.json");
    const QString richLarge = work.path() + QStringLiteral("/rich-10000.json");
    if (!writeFile(richSmall, richCatalogue(1000, QStringLiteral("http://127.0.0.1:1")))
        || !writeFile(richLarge, richCatalogue(10000, QStringLiteral("http://127.0.0.1:1")))) {
        out() << "cannot write the catalogues" << Qt::endl;
        return 1;
    }
    // A tenth of the packages installed, in the older version: each one then has an update.
    controller.parseCatalogue(large);
    for (const QSharedPointer<Package> &package : controller.packages()) {
        if (package->id() % 10 == 0) {
            package->setState(Package::INSTALLED);
            controller.saveState(package, QStringLiteral("1.0.0"));
        }
    }

    const Figure thousand = measure(controller, small, 1000);
    const Figure tenThousand = measure(controller, large, 10000);
    const Figure richThousand = measure(controller, richSmall, 1000);
    const Figure richTenThousand = measure(controller, richLarge, 10000);
    const ReadingFigure richReading = readingAgainstSimdjson(richLarge, 10000);
    const ReadingFigure thinReading = readingAgainstSimdjson(large, 10000);
    // Ten times the rich catalogue, once: what the size limit lets a machine of today's memory read.
    const QString richHuge = work.path() + QStringLiteral("/rich-100000.json");
    if (!writeFile(richHuge, richCatalogue(100000, QStringLiteral("http://127.0.0.1:1")))) {
        out() << "cannot write the catalogue of 100000 packages" << Qt::endl;
        return 1;
    }
    const qint64 hugeBytes = QFileInfo(richHuge).size();
    const double hugeMs = ours(controller, richHuge, 100000);
    const ReadingFigure hugeReading = readingAgainstSimdjson(richHuge, 100000);
    QFile::remove(richHuge);
    coldRuns = true;
    const Figure coldThousand = measure(controller, small, 1000);
    const Figure coldTenThousand = measure(controller, large, 10000);
    coldRuns = false;
    ServerProcess server(work.path());
    controller.setCatalogueUrl(server.url(QStringLiteral("/packages-10000.json")));
    // As a user's line would bring it: 64 KiB every 2 ms, about 32 MB/s.
    ServerProcess slow(work.path(),
                       { QStringLiteral("--trickle"), QStringLiteral("/packages-10000.json:65536:2") });
    if (slow.port() == 0) {
        out() << "cannot start the second kov-serve" << Qt::endl;
        return 1;
    }
    const SignatureFigure signature = signatureCost(
        controller, large, 10000, work.path() + QStringLiteral("/trust/"),
        server.url(QStringLiteral("/packages-10000.json")), slow.url(QStringLiteral("/packages-10000.json")));
    QFile::remove(large + QStringLiteral(".minisig"));
    // The first load of the process also sets Qt's network access up; it is the warm-up, told on its own.
    const double firstGap = longestGap(controller, 10000);
    ours(controller, large, 10000);
    QVector<double> gaps;
    QVector<double> atOnce;
    for (int run = 0; run < 5; ++run) {
        gaps << longestGap(controller, 10000);
        atOnce << ours(controller, large, 10000);
    }
    std::sort(gaps.begin(), gaps.end());
    std::sort(atOnce.begin(), atOnce.end());
    if (thousand.ratio.median < 0 || tenThousand.ratio.median < 0 || richThousand.ratio.median < 0
        || richTenThousand.ratio.median < 0 || coldThousand.ratio.median < 0
        || coldTenThousand.ratio.median < 0 || server.port() == 0 || gaps.first() < 0 || firstGap < 0
        || signature.median < -0.5 || signature.sequentialMs < 0 || richReading.median < 0 || hugeMs < 0
        || hugeReading.median < 0 || thinReading.median < 0) {
        out() << "a catalogue could not be read" << Qt::endl;
        return 1;
    }
    out() << QStringLiteral("1000 packages: parse and merge / fromJson: %1").arg(spreadText(thousand.ratio))
          << Qt::endl;
    out() << QStringLiteral(
                 "growth from 1000 to 10000 packages: parse and merge %1x, fromJson %2x (linear: 10x)")
                 .arg(tenThousand.oursMs / thousand.oursMs, 0, 'f', 1)
                 .arg(tenThousand.bareMs / thousand.bareMs, 0, 'f', 1)
          << Qt::endl;
    out() << QStringLiteral("the replaced list let go of in slices afterwards: 1000 packages %1 ms, 10000 "
                            "packages %2 ms (%3x)")
                 .arg(thousand.releasedMs, 0, 'f', 1)
                 .arg(tenThousand.releasedMs, 0, 'f', 1)
                 .arg(tenThousand.releasedMs / thousand.releasedMs, 0, 'f', 1)
          << Qt::endl;
    out() << QStringLiteral(
                 "growth with the caches cooled before each run: parse and merge %1x, fromJson %2x")
                 .arg(coldTenThousand.oursMs / coldThousand.oursMs, 0, 'f', 1)
                 .arg(coldTenThousand.bareMs / coldThousand.bareMs, 0, 'f', 1)
          << Qt::endl;
    out() << QStringLiteral(
                 "longest event-loop pause while 10000 packages load: median %1 ms of 5 (min %2, max %3; "
                 "goal: under 50 ms); the process's first load: %4 ms; read at once on the interface "
                 "thread: %5 ms; ratio %6")
                 .arg(gaps.at(2), 0, 'f', 1)
                 .arg(gaps.first(), 0, 'f', 1)
                 .arg(gaps.last(), 0, 'f', 1)
                 .arg(firstGap, 0, 'f', 1)
                 .arg(atOnce.at(2), 0, 'f', 1)
                 .arg(gaps.at(2) / atOnce.at(2), 0, 'f', 2)
          << Qt::endl;
    out() << QStringLiteral(
                 "10000 packages signed, from a file of this machine (the local repository): checking "
                 "the signature costs %1 % of reading them (median)")
                 .arg(100 * signature.localMedian, 0, 'f', 1)
          << Qt::endl;
    out()
        << QStringLiteral(
               "10000 packages signed, loaded from kov-serve at full loopback speed: checking the signature "
               "costs %1 % of loading them (median; %2 ms unchecked, %3 ms checked; the hash and both "
               "signatures alone, one after the other: %4 ms, %5 %)")
               .arg(100 * signature.median, 0, 'f', 1)
               .arg(signature.plainMs, 0, 'f', 1)
               .arg(signature.checkedMs, 0, 'f', 1)
               .arg(signature.sequentialMs, 0, 'f', 1)
               .arg(100 * signature.sequentialMs / signature.plainMs, 0, 'f', 1)
        << Qt::endl;
    out() << QStringLiteral("10000 thin packages: parse and merge / fromJson: %1 (%2 ms against %3 ms)")
                 .arg(spreadText(tenThousand.ratio))
                 .arg(tenThousand.oursMs, 0, 'f', 1)
                 .arg(tenThousand.bareMs, 0, 'f', 1)
          << Qt::endl;
    out() << QStringLiteral("1000 rich packages: parse and merge / fromJson: %1")
                 .arg(spreadText(richThousand.ratio))
          << Qt::endl;
    out() << QStringLiteral(
                 "10000 rich packages: parse and merge / fromJson: %1 (%2 ms against %3 ms) (goal: at most "
                 "0.5)")
                 .arg(spreadText(richTenThousand.ratio))
                 .arg(richTenThousand.oursMs, 0, 'f', 1)
                 .arg(richTenThousand.bareMs, 0, 'f', 1)
          << Qt::endl;
    for (const auto &[what, figure] :
         { std::make_pair("thin", thinReading), std::make_pair("rich", richReading) })
        out() << QStringLiteral(
                     "10000 %1 packages, reading alone / simdjson's own parse of the file: median %2 "
                     "(%3 ms against %4 ms) (goal: at most 2)")
                     .arg(QLatin1String(what))
                     .arg(figure.median, 0, 'f', 2)
                     .arg(figure.oursMs, 0, 'f', 1)
                     .arg(figure.simdjsonMs, 0, 'f', 1)
              << Qt::endl;
    out() << QStringLiteral(
                 "100000 rich packages (%1 MB): parse and merge %2 ms, %3x the 10000 (linear: 10x); "
                 "reading alone / simdjson's own parse: %4 (%5 ms against %6 ms)")
                 .arg(hugeBytes / 1e6, 0, 'f', 0)
                 .arg(hugeMs, 0, 'f', 0)
                 .arg(hugeMs / richTenThousand.oursMs, 0, 'f', 1)
                 .arg(hugeReading.median, 0, 'f', 2)
                 .arg(hugeReading.oursMs, 0, 'f', 0)
                 .arg(hugeReading.simdjsonMs, 0, 'f', 0)
          << Qt::endl;
    out() << QStringLiteral(
                 "10000 packages signed, loaded at %3 MB/s, as over a fast line: checking the signature "
                 "costs %1 % of loading them (median; %2 ms unchecked) (goal: at most 5 %)")
                 .arg(100 * signature.throttledMedian, 0, 'f', 1)
                 .arg(signature.throttledPlainMs, 0, 'f', 1)
                 .arg(QFileInfo(large).size() / 1e3 / signature.throttledPlainMs, 0, 'f', 0)
          << Qt::endl;
    return 0;
}
