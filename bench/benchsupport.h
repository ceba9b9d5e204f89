#pragma once

// Helpers of the benchmarks: the loopback server in a process of its own, and memory readings.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <iterator>

#include "app/environment.h"
#include "app/settings.h"

namespace KOVBench {

/** kov-serve, started beside the benchmark, serving `root` on a free loopback port. */
class ServerProcess
{
public:
    explicit ServerProcess(const QString &root, const QStringList &options = {})
    {
        m_process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/kov-serve"));
        m_process.setArguments(QStringList { QStringLiteral("--root"), root } + options);
        m_process.start();
        if (m_process.waitForReadyRead(10000)) {
            const QString line = QString::fromLatin1(m_process.readLine()).trimmed();
            m_port = line.section(QLatin1Char(' '), -1).toUShort();
        }
    }
    ~ServerProcess()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    quint16 port() const { return m_port; }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

/**
 * A benchmark's own settings, data and cache folders under `work`, and settings with the X-Plane, cache,
 * preserve and backup folders there, so that nothing of the user's is read or written. The X-Plane folder
 * holds X-Plane's executable, as a real one does.
 */
inline QSharedPointer<KOV::Settings> settingsIn(const QString &work)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(work + QStringLiteral("/data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(work + QStringLiteral("/cache-home")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(work + QStringLiteral("/runtime")));
    QDir().mkpath(work + QStringLiteral("/runtime"));
    QFile::setPermissions(work + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(work + QStringLiteral("/X-Plane"));
    QFile executable(work + QStringLiteral("/X-Plane/") + KOV::xplaneExecutableName);
    executable.open(QIODevice::WriteOnly);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarrowmere"));
    QCoreApplication::setApplicationName(QStringLiteral("KOV Vazuv bench"));
    auto settings = QSharedPointer<KOV::Settings>::create();
    settings->edited().installation.value = work + QStringLiteral("/X-Plane/");
    settings->edited().language.value = QStringLiteral("en");
    settings->edited().cache.value = work + QStringLiteral("/cache/");
    settings->edited().preserve.value = work + QStringLiteral("/preserve/");
    settings->edited().backup.value = work + QStringLiteral("/backup/");
    return settings;
}

/** A line of /proc/self/status in kB ("VmRSS", "VmHWM"). */
inline qint64 statusKb(const char *key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression pattern(QStringLiteral("^%1:\\s+(\\d+) kB").arg(QLatin1String(key)));
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(line));
        if (match.hasMatch())
            return match.captured(1).toLongLong();
    }
    return -1;
}

/** Starts a new peak for VmHWM at the present resident size. */
inline void resetPeakMemory()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

/**
 * A catalogue as publishers write them, the same for a seed: two to five versions per package, each with its
 * sha256, size, change log and an install and uninstall of its own, a third of them depending on another
 * package; names, summaries and descriptions of about 600 bytes in English and German; an icon, one to three
 * banners and a help page under `base`. About 4.2 KB per package, indented by two spaces as a publisher's
 * tool writes it.
 */
inline QByteArray richCatalogue(int count, const QString &base, quint32 seed = 2026)
{
    static const char *const words[]
        = { "airport", "approach", "autopilot", "cloud",    "cockpit", "departure", "engine",
            "flight",  "gauge",    "ground",    "lighting", "mesh",    "model",     "navigation",
            "panel",   "plugin",   "radio",     "runway",   "scenery", "sound",     "taxi",
            "terrain", "texture",  "traffic",   "turbine",  "vector",  "weather" };
    QRandomGenerator random(seed);
    const auto word = [&] {
        return QByteArray(words[random.bounded(int(std::size(words)))]);
    };
    const auto sentence = [&](int length) {
        QByteArray text = word();
        text[0] = char(text.at(0) - 'a' + 'A');
        for (int i = 1; i < length; ++i)
            text += ' ' + word();
        return text + '.';
    };
    const auto paragraph = [&] {
        QByteArray text = "<p>";
        for (int i = 0; i < 6; ++i)
            text += (i ? " " : "") + sentence(12);
        return text + "</p>";
    };
    const QByteArray url = base.toUtf8();
    QByteArray json = "[\n";
    json.reserve(count * 4400);
    for (int id = 1; id <= count; ++id) {
        const QByteArray n = QByteArray::number(id);
        const QByteArray folder = "Resources/plugins/Package" + n;
        const QByteArray home = url + "/p" + n;
        json += "  {\n    \"id\": " + n + ",\n    \"type\": \"" + (random.bounded(2) ? "PLUGIN" : "LIBRARY")
                + "\",\n    \"name\": {\n      \"en\": \"Package " + n + ' ' + sentence(1).chopped(1)
                + "\",\n      \"de\": \"Paket " + n + ' ' + sentence(1).chopped(1)
                + "\"\n    },\n    \"short_description\": {\n      \"en\": \"" + sentence(8)
                + "\",\n      \"de\": \"" + sentence(8)
                + "\"\n    },\n    \"description\": {\n      \"en\": \"" + paragraph()
                + "\",\n      \"de\": \"" + paragraph() + "\"\n    },\n    \"icon\": \"" + home
                + "/icon.png\",\n    \"banner\": [";
        const int banners = 1 + random.bounded(3);
        for (int b = 0; b < banners; ++b)
            json += QByteArray(b ? "," : "") + "\n      \"" + home + "/banner" + QByteArray::number(b)
                    + ".jpg\"";
        json += "\n    ],\n    \"help_url\": \"" + home + "/help\",\n    \"versions\": [";
        const int versions = 2 + random.bounded(4);
        for (int v = 0; v < versions; ++v) {
            const QByteArray version = QByteArray::number(versions - v + 1) + '.'
                                       + QByteArray::number(random.bounded(10)) + '.'
                                       + QByteArray::number(random.bounded(21));
            QByteArray sha256(32, Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32 *>(sha256.data()), 8);
            json += QByteArray(v ? "," : "") + "\n      {\n        \"version\": \"" + version
                    + "\",\n        \"link\": \"" + home + "/package-" + n + '-' + version
                    + ".7z\",\n        \"sha256\": \"" + sha256.toHex() + "\",\n        \"size\": "
                    + QByteArray::number(1000000 + random.bounded(999000000)) + ",\n        \"depends\": [";
            if (random.bounded(5) < 2)
                json += "\n          \"" + QByteArray::number(1 + random.bounded(count)) + ":1.0\"\n        ";
            json += "],\n        \"log\": [";
            const int lines = 1 + random.bounded(4);
            for (int l = 0; l < lines; ++l)
                json += QByteArray(l ? "," : "") + "\n          \"" + sentence(4 + random.bounded(9)) + '"';
            json
                += "\n        ],\n        \"install\": {\n          \"extract\": \"" + folder
                   + "\",\n          \"preserve\": [\n            \"settings.ini\"\n          ]\n        },\n"
                     "        \"uninstall\": {\n          \"remove\": [\n            \""
                   + folder + "\"\n          ]\n        }\n      }";
        }
        json += "\n    ]\n  }" + QByteArray(id < count ? ",\n" : "\n");
    }
    return json + "]\n";
}

/** Writes `bytes` to `path`; false when it cannot. */
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/**
 * The real program (kov-driven: KovVazuv with the driver) in a home of its own, the folder `home`: a copy of
 * the executable with its catalogue beside it (the local repository), its settings, data and cache folders,
 * and an X-Plane folder. Each run starts it as a new user would (no data, no cache, an empty X-Plane folder)
 * with the benchmarks' driver at the task given, and tells what the driver told and when.
 */
class RealProgram
{
public:
    explicit RealProgram(const QString &home)
        : m_home(home + QLatin1Char('/'))
    {
        QDir().mkpath(m_home + QStringLiteral("bin"));
        QDir().mkpath(m_home + QStringLiteral("config/Tarrowmere"));
        QDir().mkpath(m_home + QStringLiteral("runtime"));
        QFile::setPermissions(m_home + QStringLiteral("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_ready = QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/kov-driven"),
                              m_home + QStringLiteral("bin/KovVazuv"))
                  && writeFile(m_home + QStringLiteral("config/Tarrowmere/KOV Vazuv.ini"),
                               "[General]\nInstallation=" + xplane().toUtf8()
                                   + "\nLocalRepo=true\nLanguage=en\n");
    }
    bool isReady() const { return m_ready; }
    QString xplane() const { return m_home + QStringLiteral("X-Plane/"); }
    bool setCatalogue(const QByteArray &json)
    {
        return writeFile(m_home + QStringLiteral("bin/packages.json"), json);
    }

    struct Run
    {
        QByteArray told; // the driver's first line; empty when it told nothing
        double ms = -1; // from the start of the process to that line
        QByteArray log; // the program's log, for when the run failed
    };
    Run run(const QString &task, int timeoutMs = 300000)
    {
        QDir(m_home + QStringLiteral("data")).removeRecursively();
        QDir(m_home + QStringLiteral("cache")).removeRecursively();
        QDir(xplane()).removeRecursively();
        QDir().mkpath(xplane());
        writeFile(xplane() + KOV::xplaneExecutableName, {});
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home + QStringLiteral("runtime"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("KOV_DRIVE"), task);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Run result;
        QElapsedTimer timer;
        timer.start();
        program.start(m_home + QStringLiteral("bin/KovVazuv"), QStringList());
        while (!program.canReadLine() && program.state() != QProcess::NotRunning
               && timer.elapsed() < timeoutMs)
            program.waitForReadyRead(qMax<qint64>(1, timeoutMs - timer.elapsed()));
        if (program.canReadLine()) {
            result.ms = timer.nsecsElapsed() / 1e6;
            result.told = program.readLine().trimmed();
        }
        if (!program.waitForFinished(30000) || program.exitCode() != 0) {
            program.kill();
            program.waitForFinished();
            result.ms = -1;
        }
        QFile log(m_home + QStringLiteral("data/Tarrowmere/KOV Vazuv/log.txt"));
        if (log.open(QIODevice::ReadOnly))
            result.log = log.readAll();
        return result;
    }

private:
    QString m_home;
    bool m_ready = false;
};

/** The median, the lowest and the highest of some figures; -1 for none. */
struct Spread
{
    double median = -1;
    double min = -1;
    double max = -1;
};

inline Spread spreadOf(QVector<double> values)
{
    if (values.isEmpty())
        return {};
    std::sort(values.begin(), values.end());
    return { values.at(values.size() / 2), values.first(), values.last() };
}

/** "median 0.52, min 0.41, max 0.89", as every benchmark prints a ratio's runs. */
inline QString spreadText(const Spread &spread)
{
    return QStringLiteral("median %1, min %2, max %3")
        .arg(spread.median, 0, 'f', 2)
        .arg(spread.min, 0, 'f', 2)
        .arg(spread.max, 0, 'f', 2);
}

/**
 * Times both sides `runs` times, back to back in alternating order (the reference first in even runs), and
 * hands each pair to `pair(run, referenceTime, ourTime)`; false as soon as a side fails (a negative time).
 */
inline bool alternate(int runs, const std::function<double()> &reference, const std::function<double()> &ours,
                      const std::function<void(int, double, double)> &pair)
{
    for (int run = 0; run < runs; ++run) {
        const bool referenceFirst = run % 2 == 0;
        const double first = referenceFirst ? reference() : ours();
        const double second = referenceFirst ? ours() : reference();
        const double referenceTime = referenceFirst ? first : second;
        const double ourTime = referenceFirst ? second : first;
        if (referenceTime < 0 || ourTime < 0)
            return false;
        pair(run, referenceTime, ourTime);
    }
    return true;
}

inline QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

} // namespace KOVBench
