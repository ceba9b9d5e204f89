// Makes the demo: a catalogue of packages with real 7z archives, icons and banners drawn here,
// a stand-in X-Plane folder, and a settings file that points the program at both.
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>

#include "app/environment.h"
#include "catalogue/archivescan.h"
#include "catalogue/cataloguelint.h"
#include "catalogue/secretkey.h"
#include "managers/minisign.h"

namespace {

// One catalogue version: depends entries are written as given, such as "1:1.1.0" for Ground
// Traffic, and log lines become the version's log array.
struct DemoVersion
{
    QString version;
    QStringList depends;
    QStringList log;
};

// Everything main needs for one catalogue entry and its archives; versions are listed oldest
// first, and an empty folder selects the separate layout main uses for HD Runways.
struct DemoPackage
{
    int id;
    QString type;
    QString folder; // below the X-Plane root
    QString nameEn, nameDe, shortEn, shortDe, descriptionEn, descriptionDe;
    QColor colour;
    QVector<DemoVersion> versions;
    // Written to install.preserve of every version; only Cockpit Tweaks fills it, with the
    // settings.ini its archive also carries through extraFiles.
    QStringList preserve;
    // Written to install.backup and, for the package with no folder, also appended to
    // uninstall.remove.
    QStringList backup;
    QMap<QString, QByteArray> extraFiles; // relative to the extract folder
};

// Parent folders are made first; true only when the file opened and every byte was written, and a
// failed mkpath shows up as a failed open.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A 192-pixel square: a darker background, a 160-pixel circle inset 16 on each side (16 + 160 + 16
// = 192) and the letters centred; main passes two upper-case letters, "GR" for "Ground Traffic".
void drawIcon(const QString &path, const QString &letters, const QColor &colour)
{
    QImage image(192, 192, QImage::Format_ARGB32);
    image.fill(colour.darker(160));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(16, 16, 160, 160));
    QFont font;
    font.setPixelSize(72);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, letters);
    painter.end();
    image.save(path);
}

// A 1280x720 picture: a vertical gradient from a lighter to a darker colour, six translucent
// lines, the title centred in the top part and "Picture N" in the bottom part.
void drawBanner(const QString &path, const QString &title, const QColor &colour, int number)
{
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 720);
    sky.setColorAt(0, colour.lighter(150));
    sky.setColorAt(1, colour.darker(200));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 90), 6));
    // Only each line's right end depends on number, which makes the three banners differ: for
    // number 2 the first line runs from (0,520) to (1280,400).
    for (int i = 0; i < 6; ++i)
        painter.drawLine(0, 520 + i * 40, 1280, 380 + i * 70 + number * 10);
    QFont font;
    font.setPixelSize(96);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The rectangle is shortened by 200 at the bottom, which lifts the title's centre 100 pixels
    // above the middle.
    painter.drawText(image.rect().adjusted(0, 0, 0, -200), Qt::AlignCenter, title);
    font.setPixelSize(40);
    painter.setFont(font);
    // Shortened by 200 at the top instead, so this line sits 100 pixels below the middle.
    painter.drawText(image.rect().adjusted(0, 200, 0, 0), Qt::AlignCenter,
                     QStringLiteral("Picture %1").arg(number));
    painter.end();
    image.save(path, "PNG");
}

// The old archive is removed first because "7z a" adds to an existing archive rather than
// replacing it.
bool make7z(const QString &archive, const QString &folder)
{
    QFile::remove(archive);
    QProcess process;
    // 7z runs inside the folder and adds ".", so paths in the archive are relative to the folder's
    // contents; archive must therefore be absolute, which served is.
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("7z"),
                  { QStringLiteral("a"), QStringLiteral("-bd"), archive, QStringLiteral(".") });
    // False when 7z cannot start, takes longer than 120 seconds, or exits with a non-zero code.
    return process.waitForFinished(120000) && process.exitCode() == 0;
}

// The demo's own key, made once and kept beside the demo as a publisher keeps theirs; each run's serial is
// the time, so that a demo made again is newer than the one before.
bool signDemo(const QByteArray &json, const QString &served, const QString &out, const QString &keys)
{
    using KOV::Publishing::SecretKey;
    // Kept in out rather than served, so the secret key is never among the files the server hands
    // out.
    const QString secret = out + QStringLiteral("/kovvazuv-demo.key");
    SecretKey key;
    QString error;
    QFile file(secret);
    // A key file that is missing, or that SecretKey::read refuses, is replaced by a freshly
    // generated key, so a public key copied from an earlier run stops matching.
    if (!file.open(QIODevice::ReadOnly) || !SecretKey::read(file.readAll(), QByteArray(), &key, &error)) {
        // The read-only handle is closed before the same QFile is opened again for writing.
        file.close();
        // Permissions are narrowed to the owner right after opening and before the key is written;
        // a failure to generate, open or narrow makes signDemo false, and main exits with 1.
        if (!SecretKey::generate(&key) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return false;
        file.write(SecretKey::write(key));
    }
    file.close();
    // The trusted comment holds the serial as Unix seconds and an expiry 30 days later in ISO
    // form; two runs a second apart get serials that differ by one.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray comment = "serial=" + QByteArray::number(now.toSecsSinceEpoch())
                               + " expires=" + now.addDays(30).toString(Qt::ISODate).toLatin1();
    // The signature lands beside packages.json with ".minisig" appended, the public key in the
    // keys folder; both writes must succeed.
    return writeFile(served + QStringLiteral("/packages.json.minisig"),
                     KOV::Managers::Minisign::sign(json, key.seed, key.id, comment))
           && writeFile(keys + QStringLiteral("/kovvazuv-demo.pub"),
                        KOV::Managers::Minisign::publicKeyFile(key.publicKey()));
}

// The {"en", "de"} object each translated catalogue field uses.
QJsonObject texts(const QString &en, const QString &de)
{
    return QJsonObject { { "en", en }, { "de", de } };
}

} // namespace

int main(int argc, char *argv[])
{
    // A QGuiApplication rather than a core one, because drawing text with QFont on a QImage needs
    // the GUI side of Qt.
    QGuiApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Makes the KovVazuv demo catalogue and X-Plane folder."));
    parser.addHelpOption();
    parser.addOption(
        { QStringLiteral("out"), QStringLiteral("Folder to make the demo in."), QStringLiteral("folder") });
    parser.addOption({ QStringLiteral("base-url"), QStringLiteral("Where the catalogue will be served."),
                       QStringLiteral("url"), QStringLiteral("http://127.0.0.1:8787/") });
    parser.addOption(
        { QStringLiteral("keys"),
          QStringLiteral("Sign the catalogue with the demo key and put its public key in this folder "
                         "(the keys/ beside the program)."),
          QStringLiteral("folder") });
    // Handles --help itself and ends the program on an unknown option.
    parser.process(application);
    // Without --out the value is empty and the demo is made in the current working directory.
    const QString out = QDir(parser.value(QStringLiteral("out"))).absolutePath();
    const QString base = parser.value(QStringLiteral("base-url"));
    const QString served = out + QStringLiteral("/served");
    const QString xplane = out + QStringLiteral("/X-Plane 12");
    // served is emptied on every run, so no archive or banner from an earlier run stays behind;
    // the simulator folder is kept.
    QDir(served).removeRecursively();
    QDir().mkpath(served);

    // Textures that do not compress, so that one archive is large enough to watch it download.
    QByteArray textures(3 * 1024 * 1024, Qt::Uninitialized);
    // A fixed seed gives the same bytes on every run; size / 4 words of 32 bits fill all 3 MiB.
    QRandomGenerator(2026).fillRange(reinterpret_cast<quint32 *>(textures.data()), textures.size() / 4);
    // Fields in DemoPackage order; versions oldest first, extraFiles last.
    const QVector<DemoPackage> packages {
        { 1,
          "LIBRARY",
          "Custom Data",
          "KOV Library",
          "KOV-Bibliothek",
          "Shared objects for every KOV add-on",
          "Gemeinsame Objekte für alle KOV-Erweiterungen",
          "<p>The <b>KOV Library</b> holds the objects and textures that the other add-ons share.</p>",
          "<p>Die <b>KOV-Bibliothek</b> enthält die Objekte und Texturen, die die anderen Erweiterungen "
          "teilen.</p>",
          QColor(0x2a, 0x81, 0xc0),
          { { "1.0.0", {}, { "First release" } },
            { "1.1.0", {}, { "Animated ground vehicles", "Smaller textures" } } },
          {},
          {},
          {} },
        { 2,
          "PLUGIN",
          "Resources/plugins/GroundTraffic",
          "Ground Traffic",
          "Bodenverkehr",
          "Service vehicles that move around the apron",
          "Servicefahrzeuge, die sich auf dem Vorfeld bewegen",
          "<p>Adds <i>catering trucks</i>, fuel bowsers and buses.</p><ul><li>Needs the KOV Library "
          "1.1</li></ul>",
          "<p>Fügt <i>Catering-Wagen</i>, Tankwagen und Busse hinzu.</p><ul><li>Braucht die KOV-Bibliothek "
          "1.1</li></ul>",
          QColor(0x66, 0xb7, 0x71),
          { { "1.0.0", { "1:1.1.0" }, { "First release" } } },
          {},
          {},
          {} },
        { 3,
          "PLUGIN",
          "Resources/plugins/Jetways",
          "Jetways",
          "Fluggastbrücken",
          "Docking jetways at every gate",
          "Andockende Fluggastbrücken an jedem Gate",
          "<p>Jetways that <b>dock</b> to your aircraft.</p>",
          "<p>Fluggastbrücken, die an Ihr Flugzeug <b>andocken</b>.</p>",
          QColor(0xCA, 0x43, 0x41),
          { { "2.1.0", { "1:1.0.0" }, { "Works with X-Plane 12" } } },
          {},
          {},
          {} },
        { 4,
          "PLUGIN",
          "Resources/plugins/WeatherRadar",
          "Weather Radar",
          "Wetterradar",
          "A weather radar for the glass cockpit",
          "Ein Wetterradar für das Glascockpit",
          "<p>Shows precipitation on the navigation display.</p>",
          "<p>Zeigt Niederschlag auf dem Navigationsdisplay an.</p>",
          QColor(0x8C, 0x8C, 0x11),
          { { "1.0.0", {}, { "First release" } },
            { "1.1.0", {}, { "Less flicker", "Works at night" } },
            { "2.0.0", {}, { "New colour scale", "Turbulence mode" } } },
          {},
          {},
          {} },
        { 5,
          "PLUGIN",
          "Resources/plugins/CockpitTweaks",
          "Cockpit Tweaks",
          "Cockpit-Feinschliff",
          "Small changes you set up once",
          "Kleine Änderungen, einmal eingestellt",
          "<p>Your <code>settings.ini</code> is kept across updates.</p>",
          "<p>Ihre <code>settings.ini</code> bleibt bei Aktualisierungen erhalten.</p>",
          QColor(0x80, 0x50, 0xb0),
          { { "1.0.0", {}, { "First release" } }, { "1.2.0", {}, { "Quieter fans" } } },
          { "Resources/plugins/CockpitTweaks/settings.ini" },
          {},
          { { "settings.ini", "[tweaks]\nfans=loud\n" } } },
        { 6,
          "PLUGIN",
          "",
          "HD Runways",
          "HD-Pisten",
          "Sharper runway textures",
          "Schärfere Pistentexturen",
          "<p>Replaces X-Plane's <b>runway texture</b>; uninstalling puts the original back.</p>",
          "<p>Ersetzt die <b>Pistentextur</b> von X-Plane; beim Deinstallieren kommt das Original "
          "zurück.</p>",
          QColor(0x42, 0x42, 0x42),
          { { "1.0.0", {}, { "First release" } } },
          {},
          { "Resources/default scenery/runway.txt" },
          { { "Resources/default scenery/runway.txt", "HD runway texture from HD Runways\n" },
            { "Resources/plugins/HDRunways/runway-textures.dds", textures } } },
    };

    QJsonArray catalogue;
    for (const DemoPackage &package : packages) {
        const QString key = QStringLiteral("p%1").arg(package.id);
        drawIcon(served + "/" + key + "-icon.png", package.nameEn.left(2).toUpper(), package.colour);
        QJsonArray banners;
        // Three banners each, drawn into served and listed under base, e.g. base +
        // "p2-banner3.png".
        for (int i = 1; i <= 3; ++i) {
            drawBanner(served + QStringLiteral("/%1-banner%2.png").arg(key).arg(i), package.nameEn,
                       package.colour, i);
            banners.append(base + QStringLiteral("%1-banner%2.png").arg(key).arg(i));
        }
        QJsonArray versions;
        // Newest first, as kov-catalogue lint asks.
        for (auto it = package.versions.crbegin(); it != package.versions.crend(); ++it) {
            const DemoVersion &version = *it;
            // Each version is built in its own folder, out/build/p4-2.0.0, emptied first so an
            // earlier build leaves nothing in it.
            const QString source = out + "/build/" + key + "-" + version.version;
            QDir(source).removeRecursively();
            // Every file inside what the uninstallation removes, so that it leaves none behind.
            const QString inner = package.folder.isEmpty() ? QStringLiteral("Resources/plugins/HDRunways")
                                  : package.id == 1        ? QStringLiteral("lib/KOV_Library")
                                                           : QString();
            // The README goes inside what uninstall.remove will cover: under
            // Resources/plugins/HDRunways for the package with no folder, under lib/KOV_Library
            // for package 1, else at the archive root, which extracts into the package's folder.
            writeFile(source + "/" + inner + (inner.isEmpty() ? "" : "/") + "README.txt",
                      (package.nameEn + " " + version.version + "\n").toUtf8());
            // Package 1 keeps its version file inside its library folder; the others at the
            // archive root.
            const QString versionFile = package.id == 1 ? QStringLiteral("lib/KOV_Library/KOV_version.txt")
                                                        : QStringLiteral("KOV_version.txt");
            // The package with no folder extracts into the root, where a version file would lie
            // outside what it removes, so it gets none.
            if (!package.folder.isEmpty())
                writeFile(source + "/" + versionFile,
                          (package.nameEn + "\nKovVazuv demo\n" + version.version + "\n").toUtf8());
            // Copied into every version of the package: for HD Runways the replacement runway.txt
            // and the 3 MiB texture file.
            for (auto it = package.extraFiles.cbegin(); it != package.extraFiles.cend(); ++it)
                writeFile(source + "/" + it.key(), it.value());
            const QString archive = QStringLiteral("%1-%2.7z").arg(key, version.version);
            // A failed archive ends main with 1 before packages.json is written.
            if (!make7z(served + "/" + archive, source)) {
                QTextStream(stderr) << "7z failed for " << archive << "\n";
                return 1;
            }
            // package 1 removes Custom Data/lib/KOV_Library, a package with a folder removes that
            // folder, and HD Runways removes its plugin folder plus every path it backed up.
            QStringList remove;
            if (package.id == 1)
                remove << QStringLiteral("Custom Data/lib/KOV_Library");
            else if (!package.folder.isEmpty())
                remove << package.folder;
            else
                remove << QStringLiteral("Resources/plugins/HDRunways") << package.backup;
            // What a publisher runs: kov-catalogue scan.
            const KOV::Publishing::ArchiveScan scanned
                = KOV::Publishing::ArchiveScan::scan(served + "/" + archive);
            // An archive that cannot be read, or that the scan lists unsafe entries in, ends main
            // with 1.
            if (!scanned.readable || !scanned.unsafe.isEmpty()) {
                QTextStream(stderr) << "the demo archive " << archive << " does not scan\n";
                return 1;
            }
            // sha256 and size come from the scan of the archive as served; size goes in as a
            // double, the type JSON numbers take in QJsonValue.
            versions.append(QJsonObject {
                { "version", version.version },
                { "link", base + archive },
                { "sha256", scanned.sha256 },
                { "size", double(scanned.size) },
                { "depends", QJsonArray::fromStringList(version.depends) },
                { "log", QJsonArray::fromStringList(version.log) },
                { "install", QJsonObject { { "extract", package.folder },
                                           { "preserve", QJsonArray::fromStringList(package.preserve) },
                                           { "backup", QJsonArray::fromStringList(package.backup) } } },
                { "uninstall", QJsonObject { { "remove", QJsonArray::fromStringList(remove) } } } });
        }
        // The icon, manual and help URLs all sit under base, beside the banners and archives.
        catalogue.append(QJsonObject { { "id", package.id },
                                       { "name", texts(package.nameEn, package.nameDe) },
                                       { "short_description", texts(package.shortEn, package.shortDe) },
                                       { "description", texts(package.descriptionEn, package.descriptionDe) },
                                       { "icon", base + key + "-icon.png" },
                                       { "type", package.type },
                                       { "manual_url", base + key + "-manual.html" },
                                       { "help_url", base + key + "-help.html" },
                                       { "banner", banners },
                                       { "versions", versions } });
        // Small manual and help pages, so that every URL in the entry is served.
        writeFile(served + "/" + key + "-manual.html", ("<h1>" + package.nameEn + " manual</h1>").toUtf8());
        writeFile(served + "/" + key + "-help.html", ("<h1>" + package.nameEn + " help</h1>").toUtf8());
    }
    // These exact bytes are linted, written and signed, so the signature matches the file served.
    const QByteArray json = QJsonDocument(catalogue).toJson();
    // And kov-catalogue lint: the demo is the worked example of a catalogue that passes.
    const auto problems = KOV::Publishing::CatalogueLint::check(json);
    for (const auto &problem : problems)
        QTextStream(stderr) << KOV::Publishing::CatalogueLint::format(QStringLiteral("packages.json"),
                                                                      problem)
                            << "\n";
    // A catalogue with any lint problem is never written; every problem is printed first.
    if (!problems.isEmpty())
        return 1;
    // Written before signing, so when signing fails an unsigned packages.json stays in served and
    // main returns 1.
    writeFile(served + "/packages.json", json);
    // Signing happens only with --keys.
    if (parser.isSet(QStringLiteral("keys"))
        && !signDemo(json, served, out, parser.value(QStringLiteral("keys")))) {
        QTextStream(stderr) << "cannot sign the demo catalogue\n";
        return 1;
    }
    // The build folders go only after everything succeeded; an earlier return leaves them for a
    // look.
    QDir(out + "/build").removeRecursively();

    // A stand-in X-Plane: the executable start-up looks for, and the file HD Runways replaces.
    writeFile(xplane + "/" + KOV::xplaneExecutableName,
              "#!/bin/sh\necho 'This is the KovVazuv demo stand-in for X-Plane.'\n");
    // Owner read, write and run, group read and run; the file is a shell script, so it runs only
    // where /bin/sh exists.
    QFile(xplane + "/" + KOV::xplaneExecutableName)
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    // Written only when absent, so a rerun keeps whatever runway.txt is there now, including one a
    // demo installation replaced.
    if (!QFileInfo::exists(xplane + "/Resources/default scenery/runway.txt"))
        writeFile(xplane + "/Resources/default scenery/runway.txt", "X-Plane's own runway texture\n");
    QTextStream(stdout) << "demo catalogue in " << served << ", X-Plane folder " << xplane << "\n";
    return 0;
}
