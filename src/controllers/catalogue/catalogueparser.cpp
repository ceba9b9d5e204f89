#include "controllers/catalogue/catalogueparser.h"

#include <QHash>
#include <QLatin1String>
#include <QVarLengthArray>
#include <QVersionNumber>

#include <algorithm>
#include <cstring>
#include <simdjson.h>

namespace KOV::Controllers {

using Models::Package;
using Models::PackageVersion;
using simdjson::error_code;
using simdjson::SUCCESS;
namespace od = simdjson::ondemand;

namespace {

bool isAscii(std::string_view text)
{
    return std::all_of(text.cbegin(), text.cend(), [](char c) { return uchar(c) < 0x80; });
}

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

// The text between the quotes of a string as the document has it, when it holds no escape; else null, and
// simdjson must unescape it. Reading it in place spares writing every text into simdjson's string buffer.
const char *plainEnd(const char *text, const char *limit)
{
    const auto *quote = static_cast<const char *>(std::memchr(text, '"', size_t(limit - text)));
    if (!quote || std::memchr(text, '\\', size_t(quote - text)))
        return nullptr;
    return quote;
}

// One document's reading. Each reader consumes one value of any type; a value of another type than it
// wants reads as empty, as QJsonValue's accessors have it.
class Reader
{
public:
    Reader(const QString &language, const char *end)
        : m_language(language.toStdString())
        , m_end(end)
    {
    }

    error_code readPackages(od::array &list, QVector<QSharedPointer<Package>> *packages)
    {
        for (auto entry : list) {
            od::value value;
            if (const error_code error = std::move(entry).get(value))
                return error;
            QSharedPointer<Package> package;
            if (const error_code error = readPackage(value, &package))
                return error;
            if (package)
                packages->append(package);
        }
        return SUCCESS;
    }

private:
    // Texts that recur across packages and versions (types, version numbers, dependencies, install paths)
    // are made once and shared: each repetition would otherwise cost an allocation, kept as long as the list.
    enum class Text { Own, Shared };

    // A value nobody reads is still checked to the end: QJsonDocument refuses a document for any of them.
    error_code skip(od::value &value)
    {
        od::json_type type;
        if (const error_code error = value.type().get(type))
            return error;
        switch (type) {
        case od::json_type::array:
            return forEachElement(value, [this](od::value &element) { return skip(element); });
        case od::json_type::object:
            return forEachField(value, [this](std::string_view, od::value &member) { return skip(member); });
        case od::json_type::number: {
            double number;
            return readNumber(value, &number);
        }
        case od::json_type::string: {
            std::string_view text;
            return readString(value, &text);
        }
        case od::json_type::boolean: {
            bool flag;
            return value.get_bool().get(flag);
        }
        case od::json_type::null: {
            bool null = false;
            if (const error_code error = value.is_null().get(null))
                return error;
            return null ? SUCCESS : simdjson::N_ATOM_ERROR;
        }
        }
        return simdjson::TAPE_ERROR;
    }

    template<typename Element> error_code forEachElement(od::value &value, Element element)
    {
        if (++m_depth > CatalogueParser::nestingLimit)
            return simdjson::DEPTH_ERROR;
        od::array array;
        if (const error_code error = value.get_array().get(array))
            return error;
        for (auto entry : array) {
            od::value item;
            if (error_code error = std::move(entry).get(item); error || (error = element(item)))
                return error;
        }
        --m_depth;
        return SUCCESS;
    }

    template<typename Member> error_code forEachField(od::value &value, Member member)
    {
        if (++m_depth > CatalogueParser::nestingLimit)
            return simdjson::DEPTH_ERROR;
        od::object object;
        if (const error_code error = value.get_object().get(object))
            return error;
        for (auto entry : object) {
            od::field field;
            std::string_view key;
            if (const error_code error = std::move(entry).get(field))
                return error;
            const char *raw = field.key().raw();
            if (const char *end = plainEnd(raw, m_end))
                key = std::string_view(raw, size_t(end - raw));
            else if (const error_code error = field.unescaped_key().get(key))
                return error;
            if (const error_code error = member(key, field.value()))
                return error;
        }
        --m_depth;
        return SUCCESS;
    }

    bool isA(od::value &value, od::json_type wanted)
    {
        od::json_type type;
        return value.type().get(type) == SUCCESS && type == wanted;
    }

    // A string's text, in place when it has no escape; its escapes are checked either way.
    error_code readString(od::value &value, std::string_view *text)
    {
        const std::string_view token = value.raw_json_token();
        const char *begin = token.data() + 1;
        if (const char *end = plainEnd(begin, token.data() + token.size())) {
            od::raw_json_string raw;
            *text = std::string_view(begin, size_t(end - begin));
            return value.get_raw_json_string().get(raw);
        }
        return value.get_string().get(*text);
    }

    error_code readNumber(od::value &value, double *number)
    {
        const std::string_view token = value.raw_json_token();
        od::number parsed;
        if (const error_code error = value.get_number().get(parsed))
            return error;
        switch (parsed.get_number_type()) {
        case od::number_type::signed_integer:
            *number = double(parsed.get_int64());
            return SUCCESS;
        case od::number_type::unsigned_integer:
            *number = double(parsed.get_uint64());
            return SUCCESS;
        case od::number_type::floating_point_number:
            break;
        }
        // QJsonDocument refuses what does not fit a double, 1e-400 as much as 1e400; simdjson takes the
        // first as 0. Fractions are rare in a catalogue: the text decides.
        bool ok = false;
        const QByteArray text = QByteArray::fromRawData(token.data(), int(token.size())).trimmed();
        text.toDouble(&ok);
        *number = parsed.get_double();
        return ok ? SUCCESS : simdjson::NUMBER_ERROR;
    }

    // A number, or 0 for a value of another type.
    error_code readNumberValue(od::value &value, double *number)
    {
        *number = 0;
        return isA(value, od::json_type::number) ? readNumber(value, number) : skip(value);
    }

    error_code readStringValue(od::value &value, QString *text, Text kind = Text::Own)
    {
        *text = QString();
        if (!isA(value, od::json_type::string))
            return skip(value);
        std::string_view bytes;
        if (const error_code error = readString(value, &bytes))
            return error;
        *text = kind == Text::Shared && isAscii(bytes) ? shared(bytes) : toQString(bytes);
        return SUCCESS;
    }

    // The keys point into the document, which lives as long as this reading.
    QString shared(std::string_view bytes)
    {
        const QLatin1String key(bytes.data(), int(bytes.size()));
        // A package's versions repeat its paths: a look at its own texts finds them without a table of all.
        for (const auto &recent : qAsConst(m_recent)) {
            if (recent.first == key)
                return recent.second;
        }
        // Short texts recur across packages: types, version numbers, dependencies.
        QString text;
        if (key.size() <= 16) {
            auto known = m_shared.constFind(key);
            if (known == m_shared.constEnd())
                known = m_shared.insert(key, QString(key));
            text = known.value();
        } else {
            text = QString(key);
        }
        m_recent.append({ key, text });
        return text;
    }

    error_code readStrings(od::value &value, QStringList *strings, Text kind = Text::Own)
    {
        strings->clear();
        if (!isA(value, od::json_type::array))
            return skip(value);
        return forEachElement(value, [this, strings, kind](od::value &element) {
            QString text;
            const error_code error = readStringValue(element, &text, kind);
            strings->append(text);
            return error;
        });
    }

    // The text under the interface language, else under "en", else nothing.
    error_code readLocalized(od::value &value, QString *text)
    {
        *text = QString();
        if (!isA(value, od::json_type::object))
            return skip(value);
        bool found = false;
        QString wanted;
        QString english;
        const error_code error = forEachField(value, [&](std::string_view key, od::value &member) {
            if (key == m_language) {
                found = true;
                const error_code read = readStringValue(member, &wanted);
                // The same key may be "en" too.
                if (key == "en")
                    english = wanted;
                return read;
            }
            if (key == "en")
                return readStringValue(member, &english);
            return skip(member);
        });
        *text = found ? wanted : english;
        return error;
    }

    error_code readInstall(od::value &value, Models::InstallInstructions *install)
    {
        *install = Models::InstallInstructions();
        if (!isA(value, od::json_type::object))
            return skip(value);
        return forEachField(value, [this, install](std::string_view key, od::value &member) {
            if (key == "extract")
                return readStringValue(member, &install->extract, Text::Shared);
            if (key == "preserve")
                return readStrings(member, &install->preserve, Text::Shared);
            if (key == "backup")
                return readStrings(member, &install->backup, Text::Shared);
            return skip(member);
        });
    }

    error_code readUninstall(od::value &value, Models::UninstallInstructions *uninstall)
    {
        *uninstall = Models::UninstallInstructions();
        if (!isA(value, od::json_type::object))
            return skip(value);
        return forEachField(value, [this, uninstall](std::string_view key, od::value &member) {
            if (key == "remove")
                return readStrings(member, &uninstall->remove, Text::Shared);
            return skip(member);
        });
    }

    error_code readVersion(od::value &value, PackageVersion *version)
    {
        // An entry that is no object still makes a version, with nothing in it.
        if (!isA(value, od::json_type::object))
            return skip(value);
        return forEachField(value, [this, version](std::string_view key, od::value &member) {
            if (key == "version")
                return readStringValue(member, &version->version, Text::Shared);
            if (key == "link")
                return readStringValue(member, &version->link);
            if (key == "mirrors")
                return readStrings(member, &version->mirrors);
            if (key == "sha256") {
                const error_code error = readStringValue(member, &version->sha256);
                version->sha256 = std::move(version->sha256).toLower();
                return error;
            }
            if (key == "size") {
                double size;
                const error_code error = readNumberValue(member, &size);
                version->size = size > 0 && size < 9e15 ? qint64(size) : 0;
                return error;
            }
            if (key == "depends")
                return readStrings(member, &version->depends, Text::Shared);
            if (key == "log")
                return readStrings(member, &version->log);
            if (key == "install")
                return readInstall(member, version->install.data());
            if (key == "uninstall")
                return readUninstall(member, version->uninstall.data());
            return skip(member);
        });
    }

    error_code readVersions(od::value &value, QVector<QSharedPointer<PackageVersion>> *versions)
    {
        versions->clear();
        if (!isA(value, od::json_type::array))
            return skip(value);
        versions->reserve(4);
        return forEachElement(value, [this, versions](od::value &element) {
            auto version = QSharedPointer<PackageVersion>::create();
            version->install = QSharedPointer<Models::InstallInstructions>::create();
            version->uninstall = QSharedPointer<Models::UninstallInstructions>::create();
            versions->append(version);
            return readVersion(element, version.data());
        });
    }

    error_code readPackage(od::value &value, QSharedPointer<Package> *result)
    {
        // An element that is no object is no package.
        if (!isA(value, od::json_type::object))
            return skip(value);
        auto package = QSharedPointer<Package>::create();
        package->setState(Package::AVAILABLE);
        m_recent.clear();
        QVector<QSharedPointer<PackageVersion>> versions;
        const error_code error = forEachField(value, [&](std::string_view key, od::value &member) {
            QString text;
            error_code read = SUCCESS;
            if (key == "versions") {
                read = readVersions(member, &versions);
            } else if (key == "id") {
                double id;
                read = readNumberValue(member, &id);
                // A whole number in range, as QJsonValue::toInt() has it; anything else is no id.
                const bool inRange = id >= -2147483648.0 && id <= 2147483647.0;
                package->setId(inRange && id == double(int(id)) ? int(id) : 0);
            } else if (key == "name") {
                read = readLocalized(member, &text);
                package->setName(text);
            } else if (key == "short_description") {
                read = readLocalized(member, &text);
                package->setShortDescription(text);
            } else if (key == "description") {
                read = readLocalized(member, &text);
                package->setDescription(text);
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
                bool paid = false;
                if (isA(member, od::json_type::boolean))
                    read = member.get_bool().get(paid);
                else
                    read = skip(member);
                package->setPaid(paid);
            } else if (key == "banner") {
                QStringList banners;
                read = readStrings(member, &banners);
                package->setBanners(banners);
            } else {
                read = skip(member);
            }
            return read;
        });
        if (error || versions.isEmpty())
            return error;
        // Newest first; each number is read once, not at every comparison.
        QVector<QPair<QVersionNumber, QSharedPointer<PackageVersion>>> numbered;
        numbered.reserve(versions.size());
        for (const QSharedPointer<PackageVersion> &version : qAsConst(versions))
            numbered.append({ QVersionNumber::fromString(version->version), version });
        std::stable_sort(numbered.begin(), numbered.end(),
                         [](const auto &a, const auto &b) { return QVersionNumber::compare(a.first, b.first) > 0; });
        for (int i = 0; i < numbered.size(); ++i)
            versions[i] = numbered.at(i).second;
        package->setVersions(versions);
        *result = package;
        return SUCCESS;
    }

    std::string m_language;
    const char *m_end; // of the document
    int m_depth = 1; // the list itself
    QHash<QLatin1String, QString> m_shared;
    QVarLengthArray<QPair<QLatin1String, QString>, 16> m_recent; // of the package being read
};

// The packages of the padded `json`; the reason simdjson refuses it otherwise.
error_code readDocument(const char *json, size_t size, const QString &language,
                        QVector<QSharedPointer<Package>> *packages)
{
    od::parser parser;
    od::document root;
    od::array list;
    // The reader stops at its own nesting limit; simdjson's checks need a level more for the document.
    error_code failure = parser.allocate(size, CatalogueParser::nestingLimit + 2);
    if (!failure)
        failure = parser.iterate(json, size, size + simdjson::SIMDJSON_PADDING).get(root);
    if (!failure)
        failure = root.get_array().get(list);
    if (!failure)
        failure = Reader(language, json + size).readPackages(list, packages);
    // Nothing may follow the list.
    const char *after = nullptr;
    if (!failure && root.current_location().get(after) == SUCCESS)
        failure = simdjson::TRAILING_CONTENT;
    return failure;
}

} // namespace

bool CatalogueParser::read(const QByteArray &document, const QString &language,
                           QVector<QSharedPointer<Package>> *packages, QString *error)
{
    packages->clear();
    // QJsonDocument takes a byte order mark before the document, simdjson does not: it is no part of it.
    const int start = document.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const char *json = document.constData() + start;
    const size_t size = size_t(document.size() - start);
    QByteArray padded;
    if (document.capacity() - document.size() < int(simdjson::SIMDJSON_PADDING)) {
        padded.reserve(int(size + simdjson::SIMDJSON_PADDING));
        padded.append(json, int(size));
        json = padded.constData();
    }
    const error_code failure = readDocument(json, size, language, packages);
    if (!failure)
        return true;
    packages->clear();
    *error = QString::fromLatin1(simdjson::error_message(failure));
    return false;
}

} // namespace KOV::Controllers
