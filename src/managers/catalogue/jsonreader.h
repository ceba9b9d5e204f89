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
 * Told, as a document is read, where each value is and where the reading took a default: a value of another
 * kind than it reads there, a key it does not know. Offsets count from the document's first byte; paths lead
 * from the package ("versions[0].install.extract"). For a checker that names lines; the program reads
 * without.
 */
class ReadingObserver
{
public:
    virtual ~ReadingObserver() = default;
    /** A value under `path` begins at `offset` (a member's at its key). */
    virtual void located(qint64 offset, const QString &path) = 0;
    /** The value under `path` at `offset` was not read as written, for `text`. */
    virtual void noted(qint64 offset, const QString &path, const QString &text) = 0;
};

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

    /** Tells `observer` of every value read from now on; `origin` is where offset 0 lies in the bytes read.
     */
    void observe(ReadingObserver *observer, const char *origin, qint64 originOffset = 0);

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
    /** Tells the observer, if any, that `value` is not read as written, for `text`; before it is consumed. */
    void note(Value &value, const QString &text) { noteAt(where(value), text); }
    /** Reads past the value of a key it does not know, which the observer hears of. */
    Error ignore(Value &value);
    bool isObserved() const { return m_observer != nullptr; }
    /** The number simdjson `read` from the text `token`, refused where QJsonDocument refuses it. */
    static Error readNumber(std::string_view token,
                            simdjson::simdjson_result<simdjson::ondemand::number> read, double *number);
    /** The texts shared within one package go when the next begins. */
    void beginPackage() { m_recent.clear(); }
    /** A string's bytes, unescaped; they stay valid, in the document or the parser, while the document is
     * read. */
    Error readString(Value &value, std::string_view *text);

protected:
    Error readNumber(Value &value, double *number);
    /** Where `value` begins, when observed (else null); before it is consumed. */
    const char *where(Value &value);
    void noteAt(const char *at, const QString &text);
    /** Where `at` lies in the document, for the observer. */
    qint64 offsetOf(const char *at) const { return at ? m_originOffset + (at - m_origin) : m_originOffset; }

private:
    // The path below the package: grown by a member or an element while it is read, when observed.
    void enter(const char *at, std::string_view key);
    void enter(const char *at, int index);
    void leave(int length) { m_path.truncate(length); }

    QString shared(std::string_view bytes);
    static constexpr int shortText = 16;

    const char *m_end;
    int m_depth;
    // Keys point into m_keys: a text with an escape is simdjson's copy, rewritten by the next package.
    QHash<QLatin1String, QString> m_shared;
    std::deque<std::string> m_keys;
    QVarLengthArray<QPair<QLatin1String, QString>, 16> m_recent;
    ReadingObserver *m_observer = nullptr;
    const char *m_origin = nullptr;
    qint64 m_originOffset = 0;
    QString m_path;
};

template<typename Element> JsonReader::Error JsonReader::forEachElement(Value &value, Element element)
{
    if (++m_depth > nestingLimit)
        return simdjson::DEPTH_ERROR;
    simdjson::ondemand::array array;
    if (const Error error = value.get_array().get(array))
        return error;
    int index = 0;
    for (auto entry : array) {
        Value item;
        if (Error error = std::move(entry).get(item))
            return error;
        if (Q_UNLIKELY(m_observer)) {
            const int length = m_path.size();
            enter(where(item), index++);
            const Error error = element(item);
            leave(length);
            if (error)
                return error;
        } else if (const Error error = element(item)) {
            return error;
        }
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
        if (Q_UNLIKELY(m_observer)) {
            const int length = m_path.size();
            enter(raw, key);
            const Error error = member(key, field.value());
            leave(length);
            if (error)
                return error;
        } else if (const Error error = member(key, field.value())) {
            return error;
        }
    }
    --m_depth;
    return simdjson::SUCCESS;
}

} // namespace KOV::Managers
