/*
 * Reads JSON values through simdjson's On Demand parser with the leniency of QJsonValue. Each read
 * method consumes exactly one value, and a value of the wrong type is noted to the observer and
 * then consumed by skip(), which walks it to its end so that syntax errors still surface.
 * forEachElement and forEachField drive the traversal and count nesting. When observe() has set an
 * observer, they also grow m_path through enter() and report offsets through offsetOf(). Strings
 * are taken in place when they hold no escape, and shared() reuses recurring texts: short ones for
 * the reader's lifetime, longer ones until beginPackage().
 */
#include "managers/catalogue/jsonreader.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace KOV::Managers {

namespace od = simdjson::ondemand;
using simdjson::SUCCESS;

JsonReader::JsonReader(const char *end, int depth)
    : m_end(end)
    , m_depth(depth)
{
}

void JsonReader::observe(ReadingObserver *observer, const char *origin, qint64 originOffset)
{
    m_observer = observer;
    m_origin = origin;
    m_originOffset = originOffset;
    // With the path emptied, the next member entered starts afresh, as "versions" rather than
    // under an earlier member's path.
    m_path.clear();
}

void JsonReader::enter(const char *at, std::string_view key)
{
    // A key under an existing path is joined with a dot: "install" under "versions[0]" gives
    // "versions[0].install", while at the top it stands alone.
    if (!m_path.isEmpty())
        m_path += QLatin1Char('.');
    m_path += QString::fromUtf8(key.data(), int(key.size()));
    m_observer->located(offsetOf(at), m_path);
}

void JsonReader::enter(const char *at, int index)
{
    // Indices attach without a separator, so element 2 under "banner" gives "banner[2]".
    m_path += QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
    m_observer->located(offsetOf(at), m_path);
}

const char *JsonReader::where(Value &value)
{
    const char *at = nullptr;
    // The location is only looked up when observed, and a failed lookup gives null, which
    // offsetOf() maps to the origin offset.
    if (m_observer && value.current_location().get(at) != SUCCESS)
        at = nullptr;
    return at;
}

void JsonReader::noteAt(const char *at, const QString &text)
{
    if (m_observer)
        m_observer->noted(offsetOf(at), m_path, text);
}

JsonReader::Error JsonReader::ignore(Value &value)
{
    // The note comes first: where() needs the value before skip() consumes it.
    note(value, QStringLiteral("unknown key: the program ignores it"));
    return skip(value);
}

JsonReader::Error JsonReader::skip(Value &value)
{
    od::json_type type;
    if (const Error error = value.type().get(type))
        return error;
    switch (type) {
    case od::json_type::array:
        // Skipping recurses through forEachElement and forEachField, so the nesting limit holds
        // for values nobody reads too.
        return forEachElement(value, [this](Value &element) { return skip(element); });
    case od::json_type::object:
        return forEachField(value, [this](std::string_view, Value &member) { return skip(member); });
    case od::json_type::number: {
        double number;
        // Numbers pass through readNumber so that a skipped number is refused on the same terms as
        // a read one.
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
        if (const Error error = value.is_null().get(null))
            return error;
        // A token that starts like null but is not null gives an atom error.
        return null ? SUCCESS : simdjson::N_ATOM_ERROR;
    }
    }
    return simdjson::TAPE_ERROR;
}

bool JsonReader::isA(Value &value, od::json_type wanted)
{
    od::json_type type;
    return value.type().get(type) == SUCCESS && type == wanted;
}

JsonReader::Error JsonReader::readString(Value &value, std::string_view *text)
{
    // In place when it has no escape: that spares writing every text into simdjson's string buffer. Its
    // escapes are checked either way.
    const std::string_view token = value.raw_json_token();
    // The raw token starts at the opening quote, so the text begins one byte later. For the token
    // "abc" with its quotes (5 bytes), the search covers 4 bytes and finds the closing quote 3
    // bytes in.
    const char *begin = token.data() + 1;
    const auto *quote
        = static_cast<const char *>(std::memchr(begin, '"', token.size() > 0 ? token.size() - 1 : 0));
    // An escaped quote, as in a\"b, is found first but has a backslash before it, so such a string
    // still takes the unescaping path.
    if (quote && !std::memchr(begin, '\\', size_t(quote - begin))) {
        od::raw_json_string raw;
        *text = std::string_view(begin, size_t(quote - begin));
        // The call consumes the value and moves the parser on; its result is not used.
        return value.get_raw_json_string().get(raw);
    }
    // With escapes, simdjson unescapes into its own string buffer, where the text stays while the
    // document is read.
    return value.get_string().get(*text);
}

JsonReader::Error JsonReader::readNumber(Value &value, double *number)
{
    const std::string_view token = value.raw_json_token();
    return readNumber(token, value.get_number(), number);
}

JsonReader::Error JsonReader::readNumber(std::string_view token, simdjson::simdjson_result<od::number> read,
                                         double *number)
{
    od::number parsed;
    if (const Error error = std::move(read).get(parsed))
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
    // QJsonDocument refuses what does not fit a double, 1e-400 as much as 1e400; simdjson takes the first as
    // 0. Fractions are rare in a catalogue: the text decides.
    bool ok = false;
    // Only the ok flag matters here, and trimmed() drops whitespace the raw token may carry; the
    // number stored is still simdjson's.
    QByteArray::fromRawData(token.data(), int(token.size())).trimmed().toDouble(&ok);
    *number = parsed.get_double();
    return ok ? SUCCESS : simdjson::NUMBER_ERROR;
}

JsonReader::Error JsonReader::readNumberValue(Value &value, double *number)
{
    *number = 0;
    // A value of another type leaves 0 and is consumed without a note.
    return isA(value, od::json_type::number) ? readNumber(value, number) : skip(value);
}

JsonReader::Error JsonReader::readStringValue(Value &value, QString *text, Text kind)
{
    *text = QString();
    if (!isA(value, od::json_type::string)) {
        note(value, QStringLiteral("must be a string"));
        return skip(value);
    }
    std::string_view bytes;
    if (const Error error = readString(value, &bytes))
        return error;
    // Only pure ASCII is shared, because the table keys on Latin-1; a byte of 0x80 or more is left
    // to the UTF-8 conversion.
    if (kind == Text::Shared
        && std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; }))
        *text = shared(bytes);
    else
        *text = QString::fromUtf8(bytes.data(), int(bytes.size()));
    return SUCCESS;
}

QString JsonReader::shared(std::string_view bytes)
{
    const QLatin1String key(bytes.data(), int(bytes.size()));
    // Short texts recur across packages: types, version numbers, dependencies.
    if (key.size() <= shortText) {
        auto known = m_shared.constFind(key);
        if (known == m_shared.constEnd()) {
            // The table's key must outlive the document, so the bytes are copied into m_keys, a
            // deque whose elements never move as it grows, and the key is pointed at that copy.
            const std::string &stored = m_keys.emplace_back(bytes);
            known = m_shared.insert(QLatin1String(stored.data(), int(stored.size())), QString(key));
        }
        return known.value();
    }
    // A package's versions repeat its paths: a look at its own few finds them without a table of all.
    for (const auto &recent : qAsConst(m_recent)) {
        if (recent.first == key)
            return recent.second;
    }
    const QString text(key);
    // This key points at the document's or the parser's bytes, which is why beginPackage() must
    // empty the list before the next package.
    m_recent.append({ key, text });
    return text;
}

JsonReader::Error JsonReader::readStrings(Value &value, QStringList *strings, Text kind)
{
    strings->clear();
    if (!isA(value, od::json_type::array)) {
        note(value, QStringLiteral("must be an array of strings"));
        return skip(value);
    }
    // Gathered first, so that the list is made at its size in one allocation.
    QVarLengthArray<QString, 8> read;
    const Error error = forEachElement(value, [this, &read, kind](Value &element) {
        // A slot is added before reading, so a non-string element still yields an empty string in
        // its place.
        read.append(QString());
        return readStringValue(element, &read.last(), kind);
    });
    // Strings read before an error are still copied out, and the error is returned after them.
    strings->reserve(read.size());
    for (const QString &text : qAsConst(read))
        strings->append(text);
    return error;
}

} // namespace KOV::Managers
