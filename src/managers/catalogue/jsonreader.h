#pragma once

#include <QHash>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <deque>
#include <simdjson.h>
#include <string>
#include <string_view>

namespace KOV::Managers {

/**
 * Reads JSON values with simdjson's On Demand API as QJsonValue's accessors read them: each reader consumes
 * one value of any type, and a value of another type than it wants reads as empty. A value nobody wants is
 * still checked to its end, so that nothing QJsonDocument refuses is taken. One document, one thread.
 */
class JsonReader
{
    Q_DISABLE_COPY_MOVE(JsonReader)
public:
    using Value = simdjson::ondemand::value;
    using Error = simdjson::error_code;
    /** Of two equal keys the last counts; nesting goes 1024 deep, as in QJsonDocument. */
    static constexpr int nestingLimit = 1024;

    /** `end` is where the document's bytes end; `depth` the nesting its values start at. */
    JsonReader(const char *end, int depth);

    /** Checks a value to its end and forgets it. */
    Error skip(Value &value);
    /** Calls `element(value)` for each element of an array; `element` consumes it. */
    template<typename Element> Error forEachElement(Value &value, Element element);
    /** Calls `member(key, value)` for each member of an object; `member` consumes the value. */
    template<typename Member> Error forEachField(Value &value, Member member);
    bool isA(Value &value, simdjson::ondemand::json_type wanted);

    // Texts that recur across packages and versions (types, version numbers, dependencies, install paths)
    // are made once and shared: each repetition would otherwise cost an allocation, kept as long as the list.
    enum class Text { Own, Shared };
    Error readStringValue(Value &value, QString *text, Text kind = Text::Own);
    Error readStrings(Value &value, QStringList *strings, Text kind = Text::Own);
    /** A number, or 0 for a value of another type. */
    Error readNumberValue(Value &value, double *number);
    /** The texts shared within one package go when the next begins. */
    void beginPackage() { m_recent.clear(); }
    /** A string's bytes, unescaped; they stay valid, in the document or the parser, while the document is
     * read. */
    Error readString(Value &value, std::string_view *text);

private:
    Error readNumber(Value &value, double *number);
    QString shared(std::string_view bytes);
    static constexpr int shortText = 16;

    const char *m_end;
    int m_depth;
    // Keys point into m_keys: a text with an escape is simdjson's copy, rewritten by the next package.
    QHash<QLatin1String, QString> m_shared;
    std::deque<std::string> m_keys;
    QVarLengthArray<QPair<QLatin1String, QString>, 16> m_recent;
};

template<typename Element> JsonReader::Error JsonReader::forEachElement(Value &value, Element element)
{
    if (++m_depth > nestingLimit)
        return simdjson::DEPTH_ERROR;
    simdjson::ondemand::array array;
    if (const Error error = value.get_array().get(array))
        return error;
    for (auto entry : array) {
        Value item;
        if (Error error = std::move(entry).get(item); error || (error = element(item)))
            return error;
    }
    --m_depth;
    return simdjson::SUCCESS;
}

template<typename Member> JsonReader::Error JsonReader::forEachField(Value &value, Member member)
{
    if (++m_depth > nestingLimit)
        return simdjson::DEPTH_ERROR;
    simdjson::ondemand::object object;
    if (const Error error = value.get_object().get(object))
        return error;
    for (auto entry : object) {
        simdjson::ondemand::field field;
        if (const Error error = std::move(entry).get(field))
            return error;
        // A key without escapes is read in place; one with escapes as simdjson unescapes it.
        std::string_view key;
        const char *raw = field.key().raw();
        const auto *quote = static_cast<const char *>(std::memchr(raw, '"', size_t(m_end - raw)));
        if (quote && !std::memchr(raw, '\\', size_t(quote - raw)))
            key = std::string_view(raw, size_t(quote - raw));
        else if (const Error error = field.unescaped_key().get(key))
            return error;
        if (const Error error = member(key, field.value()))
            return error;
    }
    --m_depth;
    return simdjson::SUCCESS;
}

} // namespace KOV::Managers
