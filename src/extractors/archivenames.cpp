#include "extractors/archivenames.h"

#include <QDir>
#include <QHash>

namespace KOV::Extractors {

namespace {

// The devices Windows finds under these names in every folder, whatever follows a dot.
bool isWindowsDevice(const QString &name)
{
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList devices { QStringLiteral("CON"),    QStringLiteral("PRN"),
                                       QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                       QStringLiteral("CONIN$"), QStringLiteral("CONOUT$") };
    if (devices.contains(base))
        return true;
    return base.size() == 4
           && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))
           && base.at(3) >= QLatin1Char('1') && base.at(3) <= QLatin1Char('9');
}

} // namespace

QString ArchiveNames::refusal(const QString &path, Rules rules)
{
    QString names = QDir::fromNativeSeparators(path);
    // A backslash parts names on Windows, wherever the listing was made.
    if (rules == Rules::Windows)
        names.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString &name : names.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        // 7-Zip lists a control character as "_", and Windows drops a blank or a dot at a name's end: the
        // file would not come back under the name the listing gave.
        bool control = false;
        for (const QChar c : name)
            control = control || c.unicode() < 0x20 || c.unicode() == 0x7f;
        if (control || name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char('.')))
            return tr(
                "its name would not stay as it is (a control character, or a blank or a dot at its end)");
        if (rules != Rules::Windows)
            continue;
        for (const QChar c : QStringLiteral("<>:\"|?*")) {
            if (name.contains(c))
                return tr("Windows allows no %1 in a file name").arg(c);
        }
        if (isWindowsDevice(name))
            return tr("Windows keeps the name %1 for a device").arg(name);
    }
    return QString();
}

QString ArchiveNames::sameFile(const QStringList &paths, Rules rules)
{
    if (rules != Rules::Windows)
        return QString();
    QHash<QString, QString> seen;
    for (const QString &path : paths) {
        QString clean = path;
        clean.replace(QLatin1Char('\\'), QLatin1Char('/'));
        clean = QDir::cleanPath(clean);
        const QString folded = clean.toCaseFolded();
        const auto other = seen.constFind(folded);
        if (other != seen.constEnd() && *other != clean)
            return tr("%1 and %2").arg(*other, clean);
        seen.insert(folded, clean);
    }
    return QString();
}

} // namespace KOV::Extractors
