/*
 * Turns a catalogue's package objects into Models::Package objects with their versions, on top of
 * JsonReader's lenient readers. readPackage() hands each known key to a reader and each unknown
 * one to ignore(). readVersions builds one PackageVersion per element through readVersion and
 * readVersionMembers, which fill the download fields, the log and the install and uninstall
 * instructions. m_install and m_uninstall carry the previous version's instructions so that equal
 * ones become one shared object; readPackage clears them, and the shared texts, before each
 * package. The observer, when set, hears of the package in document order before the versions are
 * sorted newest first.
 */
#include "managers/catalogue/packagereader.h"

#include <QVarLengthArray>

#include <algorithm>

#include "managers/catalogue/cataloguereader.h"
#include "models/versionnumber.h"

namespace KOV::Managers {

using Models::Package;
using Models::PackageVersion;
using json_type = simdjson::ondemand::json_type;
using simdjson::SUCCESS;

PackageReader::PackageReader(const QString &language, const char *end, int depth)
    : JsonReader(end, depth)
    , m_language(language.toStdString())
{
}

void PackageReader::observe(PackageObserver *observer, const char *origin, qint64 originOffset)
{
    // Both pointers are kept: the base class's serves located() and noted(), this one serves
    // packageRead().
    m_observer = observer;
    JsonReader::observe(observer, origin, originOffset);
}

template<typename Fits>
PackageReader::Error PackageReader::readNumberNoted(Value &value, double *number, Fits fits,
                                                    const QString &text)
{
    // Taken first, since readNumberValue consumes the value.
    const char *at = where(value);
    const bool isNumber = isA(value, json_type::number);
    const Error error = readNumberValue(value, number);
    // A non-number (read as 0) or a number that fits refuses is noted, but read errors are only
    // returned.
    if (!error && (!isNumber || !fits(*number)))
        noteAt(at, text);
    return error;
}

PackageReader::Error PackageReader::readLocalized(Value &value, std::string_view *text)
{
    // The bytes stay in the parser's buffer while the document is read: only the text chosen is converted.
    *text = {};
    if (!isA(value, json_type::object)) {
        note(value, QStringLiteral("must be an object"));
        return skip(value);
    }
    bool found = false;
    std::string_view wanted;
    std::string_view english;
    // Each language's text is read by somebody: a watched reading looks at them all.
    const auto readText = [this](Value &member, std::string_view *bytes) {
        *bytes = {};
        if (isA(member, json_type::string))
            return readString(member, bytes);
        note(member, QStringLiteral("must be a string"));
        return skip(member);
    };
    const Error error = forEachField(value, [&](std::string_view key, Value &member) {
        // With language "de", {"en":"A","de":"B"} gives "B", {"en":"A"} gives "A", and of two "de"
        // members the last counts. found is set even when the member is no string, so
        // {"de":5,"en":"A"} gives empty text, not "A".
        if (key == m_language) {
            found = true;
            const Error read = readText(member, &wanted);
            // The same key may be "en" too.
            if (key == "en")
                english = wanted;
            return read;
        }
        if (key == "en")
            return readText(member, &english);
        // When observed, other languages are read so that the observer hears of any that are not
        // strings; otherwise skip() only checks them.
        if (isObserved()) {
            std::string_view other;
            return readText(member, &other);
        }
        return skip(member);
    });
    *text = found ? wanted : english;
    return error;
}

PackageReader::Error PackageReader::readInstall(Value &value, Models::InstallInstructions *install)
{
    *install = Models::InstallInstructions();
    if (!isA(value, json_type::object)) {
        note(value, QStringLiteral("must be an object"));
        return skip(value);
    }
    // Install texts are shared because they tend to repeat across a package's versions.
    return forEachField(value, [this, install](std::string_view key, Value &member) {
        if (key == "extract")
            return readStringValue(member, &install->extract, Text::Shared);
        if (key == "preserve")
            return readStrings(member, &install->preserve, Text::Shared);
        if (key == "backup")
            return readStrings(member, &install->backup, Text::Shared);
        return ignore(member);
    });
}

PackageReader::Error PackageReader::readUninstall(Value &value, Models::UninstallInstructions *uninstall)
{
    *uninstall = Models::UninstallInstructions();
    if (!isA(value, json_type::object)) {
        note(value, QStringLiteral("must be an object"));
        return skip(value);
    }
    return forEachField(value, [this, uninstall](std::string_view key, Value &member) {
        if (key == "remove")
            return readStrings(member, &uninstall->remove, Text::Shared);
        return ignore(member);
    });
}

PackageReader::Error PackageReader::readLog(Value &value, Models::ChangeLog *log)
{
    *log = Models::ChangeLog();
    if (!isA(value, json_type::array)) {
        note(value, QStringLiteral("must be an array of strings"));
        return skip(value);
    }
    // The lines' bytes stay where the parser has them until the log is made in one block at its size.
    QVarLengthArray<std::string_view, 16> lines;
    int bytes = 0;
    const Error error = forEachElement(value, [this, &lines, &bytes](Value &element) {
        std::string_view line;
        const bool isText = isA(element, json_type::string);
        // A non-string still appends an empty line, so the log keeps one entry per element.
        if (!isText)
            note(element, QStringLiteral("must be a string"));
        const Error read = isText ? readString(element, &line) : skip(element);
        lines.append(line);
        bytes += int(line.size());
        return read;
    });
    // The sum of the line lengths lets the log reserve its storage once before the lines are
    // copied in.
    log->reserve(lines.size(), bytes);
    for (const std::string_view &line : qAsConst(lines))
        log->append(line.data(), int(line.size()));
    return error;
}

PackageReader::Error PackageReader::readVersion(Value &value, PackageVersion *version)
{
    // An entry that is no object still makes a version, with nothing in it.
    Models::InstallInstructions install;
    Models::UninstallInstructions uninstall;
    const bool isObject = isA(value, json_type::object);
    if (!isObject)
        note(value, QStringLiteral("must be an object"));
    const Error error = isObject ? readVersionMembers(value, version, &install, &uninstall) : skip(value);
    // A package's versions mostly install alike: equal instructions are one object, as their texts are.
    if (!m_install || m_install->extract != install.extract || m_install->preserve != install.preserve
        || m_install->backup != install.backup)
        m_install = QSharedPointer<Models::InstallInstructions>::create(std::move(install));
    if (!m_uninstall || m_uninstall->remove != uninstall.remove)
        m_uninstall = QSharedPointer<Models::UninstallInstructions>::create(std::move(uninstall));
    version->install = m_install;
    version->uninstall = m_uninstall;
    return error;
}

PackageReader::Error PackageReader::readVersionMembers(Value &value, PackageVersion *version,
                                                       Models::InstallInstructions *install,
                                                       Models::UninstallInstructions *uninstall)
{
    // The lambda copies the this, version, install and uninstall pointers, which stay valid for
    // the whole call.
    return forEachField(value, [=](std::string_view key, Value &member) {
        if (key == "version")
            return readStringValue(member, &version->version, Text::Shared);
        if (key == "link")
            return readStringValue(member, &version->link);
        if (key == "mirrors")
            return readStrings(member, &version->mirrors);
        if (key == "sha256") {
            std::string_view hex;
            const bool isText = isA(member, json_type::string);
            if (!isText)
                note(member, QStringLiteral("must be a string"));
            const Error error = isText ? readString(member, &hex) : skip(member);
            // A non-string leaves hex empty, so sha256 is reset to empty rather than left as
            // before.
            version->sha256 = QByteArray(hex.data(), int(hex.size())).toLower();
            return error;
        }
        if (key == "size") {
            double size;
            // The fit test wants a whole number from 0 up to just under 9e15; -3 is noted and
            // stored as 0, and 1.5 is noted but stored as 1.
            const Error error = readNumberNoted(
                member, &size, [](double read) { return read >= 0 && read < 9e15 && read == qint64(read); },
                QStringLiteral("must be a whole number of bytes, not negative"));
            version->size = size > 0 && size < 9e15 ? qint64(size) : 0;
            return error;
        }
        if (key == "depends")
            return readStrings(member, &version->depends, Text::Shared);
        if (key == "log")
            return readLog(member, &version->log);
        if (key == "install")
            return readInstall(member, install);
        if (key == "uninstall")
            return readUninstall(member, uninstall);
        return ignore(member);
    });
}

PackageReader::Error PackageReader::readVersions(Value &value,
                                                 QVector<QSharedPointer<PackageVersion>> *versions)
{
    versions->clear();
    if (!isA(value, json_type::array)) {
        note(value, QStringLiteral("must be an array of versions"));
        return skip(value);
    }
    // Room for a few versions, as a package usually has.
    versions->reserve(4);
    return forEachElement(value, [this, versions](Value &element) {
        // The version is listed before it is read, so an element that is no object still counts as
        // a version.
        auto version = QSharedPointer<PackageVersion>::create();
        versions->append(version);
        return readVersion(element, version.data());
    });
}

PackageReader::Error PackageReader::readPackage(Value &value, QSharedPointer<Package> *result)
{
    // An element that is no object is no package.
    if (!isA(value, json_type::object)) {
        note(value, QStringLiteral("must be an object"));
        return skip(value);
    }
    // Taken before forEachField consumes the object, for packageRead().
    const char *at = where(value);
    auto package = QSharedPointer<Package>::create();
    package->setState(Package::AVAILABLE);
    // Texts and instructions shared within the previous package must not be reused: their bytes
    // may since have been rewritten.
    beginPackage();
    m_install.reset();
    m_uninstall.reset();
    QVector<QSharedPointer<PackageVersion>> versions;
    const Error error = forEachField(value, [&](std::string_view key, Value &member) {
        QString text;
        std::string_view localized;
        Error read = SUCCESS;
        if (key == "versions") {
            read = readVersions(member, &versions);
        } else if (key == "id") {
            // A whole number in range, as QJsonValue::toInt() has it; anything else is no id.
            const auto isId = [](double number) {
                // For example 3.5 or 2147483648 fails the test, is noted and gives id 0.
                return number >= -2147483648.0 && number <= 2147483647.0 && number == double(int(number));
            };
            double id;
            read = readNumberNoted(member, &id, isId,
                                   QStringLiteral("must be a whole number from -2147483648 to 2147483647"));
            package->setId(isId(id) ? int(id) : 0);
        } else if (key == "name") {
            read = readLocalized(member, &localized);
            package->setName(QString::fromUtf8(localized.data(), int(localized.size())));
        } else if (key == "short_description") {
            read = readLocalized(member, &localized);
            package->setShortDescription(QString::fromUtf8(localized.data(), int(localized.size())));
        } else if (key == "description") {
            read = readLocalized(member, &localized);
            package->setDescriptionUtf8(QByteArray(localized.data(), int(localized.size())));
        } else if (key == "type") {
            read = readStringValue(member, &text, Text::Shared);
            package->setType(text);
        } else if (key == "icon") {
            read = readStringValue(member, &text);
            package->setIcon(text);
        } else if (key == "manual_url") {
            read = readStringValue(member, &text);
            package->setManualUrl(text);
        } else if (key == "help_url") {
            read = readStringValue(member, &text);
            package->setHelpUrl(text);
        } else if (key == "paid") {
            // A non-boolean is noted and leaves paid false.
            bool paid = false;
            if (isA(member, json_type::boolean)) {
                read = member.get_bool().get(paid);
            } else {
                note(member, QStringLiteral("must be true or false"));
                read = skip(member);
            }
            package->setPaid(paid);
        } else if (key == "banner") {
            QStringList banners;
            read = readStrings(member, &banners);
            package->setBanners(banners);
        } else {
            read = ignore(member);
        }
        return read;
    });
    // Told only when the object read without error, also when it has no versions.
    if (m_observer && !error)
        m_observer->packageRead(offsetOf(at), *package, versions);
    // On an error, or with no versions, the result is left as it was.
    if (error || versions.isEmpty())
        return error;
    // Newest first; each number is read once, not at every comparison. A package has a few versions: they
    // are sorted in place, without memory of their own.
    QVarLengthArray<QPair<Models::VersionNumber, QSharedPointer<PackageVersion>>, 8> numbered;
    // Each version string is parsed into a VersionNumber once here, not at every comparison.
    for (const QSharedPointer<PackageVersion> &version : qAsConst(versions))
        numbered.append({ Models::VersionNumber(version->version), version });
    const auto newer = [](const auto &a, const auto &b) {
        return Models::VersionNumber::compare(a.first, b.first) > 0;
    };
    // Both branches are stable: the insertion sort swaps only when one version is strictly newer,
    // so versions that compare equal keep document order.
    if (numbered.size() > 16) {
        std::stable_sort(numbered.begin(), numbered.end(), newer);
    } else {
        for (int i = 1; i < numbered.size(); ++i) {
            for (int j = i; j > 0 && newer(numbered[j], numbered[j - 1]); --j)
                std::swap(numbered[j], numbered[j - 1]);
        }
    }
    // The sorted order is written back into the same vector before it is handed to the package.
    for (int i = 0; i < numbered.size(); ++i)
        versions[i] = numbered.at(i).second;
    package->setVersions(versions);
    CatalogueReader::boundTexts(*package);
    *result = package;
    return SUCCESS;
}

} // namespace KOV::Managers
