/*
 * Turns a catalogue document into packages, first with the simdjson reading of CatalogueParser
 * and, when that refuses the document, again with QJsonDocument. A size guard tied to the
 * machine's memory runs before either reading. The lenient path builds each package from a
 * QJsonObject through packageFrom and versionFrom. It drops packages without versions, sorts the
 * versions newest first and bounds long texts with boundTexts before handing each package to the
 * hook and the list. The JSON helpers read a value of the wrong type as empty rather than as an
 * error.
 */
#include "managers/catalogue/cataloguereader.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include "app/environment.h"
#include "app/logging.h"
#include "managers/catalogue/catalogueparser.h"
#include "models/versionnumber.h"

namespace KOV::Managers {

using Models::Package;
using Models::PackageVersion;

// Any error is dropped, so a refused document gives an empty list, as does one whose packages all
// lack versions.
QVector<QSharedPointer<Package>> CatalogueReader::read(const QByteArray &document, const QString &language)
{
    QVector<QSharedPointer<Package>> packages;
    QString error;
    read(document, language, &packages, &error);
    return packages;
}

void CatalogueReader::boundTexts(Package &package)
{
    const int limit = maximumTextSize;
    // No more bytes than the limit is no more characters either: only a long one is decoded to be measured.
    const QString description = package.descriptionBytes() > limit ? package.description() : QString();
    if (description.size() > limit) {
        qCWarning(lcCatalogue) << "Catalogue Warning : the description of package" << package.id()
                               << "is cut to" << limit << "characters of" << description.size();
        package.setDescription(description.left(limit));
    }
    // A change log is cut at whole lines, with line breaks not counted. Lines are kept until the
    // running total passes the limit; that line and all after it are dropped. With lines of 200000
    // and 100000 characters the total reaches 300000 at the second line, so only the first is
    // kept. A first line that alone passes the limit leaves an empty log.
    for (const QSharedPointer<PackageVersion> &version : package.versions()) {
        if (version->log.bytes() <= limit)
            continue;
        const QStringList lines = version->log.lines();
        int size = 0;
        for (int line = 0; line < lines.size(); ++line) {
            size += lines.at(line).size();
            if (size <= limit)
                continue;
            qCWarning(lcCatalogue) << "Catalogue Warning : the change log of package" << package.id()
                                   << "version" << version->version << "is cut to" << limit << "characters";
            version->log = Models::ChangeLog(lines.mid(0, line));
            break;
        }
    }
}

namespace {

QString jsonString(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

// A value that is no array gives an empty list; an element that is no string stays in the list as
// an empty string, so the count matches the array's.
QStringList jsonStrings(const QJsonValue &value)
{
    QStringList strings;
    for (const QJsonValue &element : value.toArray())
        strings << jsonString(element);
    return strings;
}

// The text under the interface language, else under "en", else nothing.
QString localized(const QJsonValue &value, const QString &language)
{
    if (!value.isObject())
        return QString();
    const QJsonObject texts = value.toObject();
    const auto text = texts.constFind(language);
    return jsonString(text != texts.constEnd() ? text.value() : texts.value(QLatin1String("en")));
}

QSharedPointer<PackageVersion> versionFrom(const QJsonObject &object)
{
    auto version = QSharedPointer<PackageVersion>::create();
    version->version = jsonString(object.value(QLatin1String("version")));
    version->link = jsonString(object.value(QLatin1String("link")));
    version->mirrors = jsonStrings(object.value(QLatin1String("mirrors")));
    // The checksum is kept in lowercase, whatever case the document wrote it in.
    version->sha256 = jsonString(object.value(QLatin1String("sha256"))).toUtf8().toLower();
    const double size = object.value(QLatin1String("size")).toDouble();
    // Only a positive size below 9e15 is kept, truncated, so 1234.7 gives 1234; a missing,
    // non-number, zero, negative or larger size gives 0.
    version->size = size > 0 && size < 9e15 ? qint64(size) : 0;
    version->depends = jsonStrings(object.value(QLatin1String("depends")));
    version->log = jsonStrings(object.value(QLatin1String("log")));
    // Install and uninstall instructions are always made, empty when the document has none, so
    // every version carries both.
    const QJsonObject install = object.value(QLatin1String("install")).toObject();
    version->install = QSharedPointer<Models::InstallInstructions>::create();
    version->install->extract = jsonString(install.value(QLatin1String("extract")));
    version->install->preserve = jsonStrings(install.value(QLatin1String("preserve")));
    version->install->backup = jsonStrings(install.value(QLatin1String("backup")));
    version->uninstall = QSharedPointer<Models::UninstallInstructions>::create();
    version->uninstall->remove
        = jsonStrings(object.value(QLatin1String("uninstall")).toObject().value(QLatin1String("remove")));
    return version;
}

QSharedPointer<Package> packageFrom(const QJsonObject &object, const QString &language)
{
    QVector<QSharedPointer<PackageVersion>> versions;
    // An entry that is no object reads as an empty object and becomes a version with empty fields,
    // not an error.
    for (const QJsonValue &version : object.value(QLatin1String("versions")).toArray())
        versions << versionFrom(version.toObject());
    // A package without versions is left out; the caller gets a null pointer.
    if (versions.isEmpty())
        return {};
    // Newest first by VersionNumber::compare; the sort is stable, so versions that compare equal
    // keep their document order.
    std::stable_sort(versions.begin(), versions.end(), [](const auto &a, const auto &b) {
        return Models::VersionNumber::compare(a->version, b->version) > 0;
    });
    auto package = QSharedPointer<Package>::create();
    package->setName(localized(object.value(QLatin1String("name")), language));
    // Only a numeric id is taken; a string or missing id gives 0.
    const QJsonValue id = object.value(QLatin1String("id"));
    package->setId(id.isDouble() ? id.toInt() : 0);
    package->setState(Package::AVAILABLE);
    package->setShortDescription(localized(object.value(QLatin1String("short_description")), language));
    package->setDescription(localized(object.value(QLatin1String("description")), language));
    package->setType(jsonString(object.value(QLatin1String("type"))));
    package->setPaid(object.value(QLatin1String("paid")).toBool(false));
    package->setIcon(jsonString(object.value(QLatin1String("icon"))));
    package->setManualUrl(jsonString(object.value(QLatin1String("manual_url"))));
    package->setHelpUrl(jsonString(object.value(QLatin1String("help_url"))));
    package->setBanners(jsonStrings(object.value(QLatin1String("banner"))));
    package->setVersions(versions);
    return package;
}

} // namespace

qint64 CatalogueReader::sizeLimitFor(qint64 memory)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    // With 4 GiB of memory this gives 512 MiB; 16 GiB would give 2 GiB and is capped at 1 GiB;
    // unknown memory (0) gives the 64 MiB floor.
    return qBound(64 * mebibyte, memory / 8, 1024 * mebibyte);
}

qint64 CatalogueReader::maximumDocumentSize()
{
    // Computed on the first call and kept for the rest of the process.
    static const qint64 limit = sizeLimitFor(physicalMemory());
    return limit;
}

bool CatalogueReader::read(const QByteArray &document, const QString &language,
                           QVector<QSharedPointer<Package>> *packages, QString *error)
{
    // The room a QByteArray has allocated past its bytes; none for one that only points at others.
    return read(document, document.capacity() - document.size(), language, packages, error);
}

bool CatalogueReader::read(const QByteArray &document, int readableAfter, const QString &language,
                           QVector<QSharedPointer<Package>> *packages, QString *error,
                           const PackageHook &each, bool mapped)
{
    // Checked before any parsing, so neither reader is handed an oversized document.
    if (document.size() > maximumDocumentSize()) {
        *error = QStringLiteral("The catalogue is larger than %1 bytes").arg(maximumDocumentSize());
        return false;
    }
    // Any refusal by the simdjson reading sends the whole document through QJsonDocument, which
    // then decides. When that refuses too, its complaint replaces simdjson's.
    return CatalogueParser::read(document, readableAfter, language, packages, error, each, mapped)
           || readLeniently(document, language, packages, error, each);
}

bool CatalogueReader::readLeniently(const QByteArray &document, const QString &language,
                                    QVector<QSharedPointer<Package>> *packages, QString *error,
                                    const PackageHook &each)
{
    // Emptied first, so the list is empty whenever false is returned.
    packages->clear();
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(document, &parseError);
    // A valid document that is an object or a scalar is refused as well, with its own message.
    if (parseError.error != QJsonParseError::NoError || !json.isArray()) {
        *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                              : QStringLiteral("not a JSON array");
        return false;
    }
    for (const QJsonValue &entry : json.array()) {
        // An entry that is no object reads as an empty object, has no versions and is skipped
        // without a message.
        if (QSharedPointer<Package> package = packageFrom(entry.toObject(), language)) {
            // Texts are bounded before the hook sees the package, so the hook and the list hold
            // the same cut package.
            boundTexts(*package);
            if (each)
                each(package);
            packages->append(package);
        }
    }
    return true;
}

} // namespace KOV::Managers
