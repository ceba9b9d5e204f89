#include "controllers/catalogue/catalogueparser.h"

#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "controllers/catalogue/packagereader.h"

namespace KOV::Controllers {

using Models::Package;
namespace od = simdjson::ondemand;
using simdjson::SUCCESS;

static_assert(CatalogueParser::padding >= simdjson::SIMDJSON_PADDING, "simdjson reads this far past the end");

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// One package's bytes in the document.
struct Span
{
    const char *begin;
    const char *end;
};

// The packages of the list are read element by element, by this thread and one more: each element is a
// document of its own to simdjson, and on two cores the list takes half the time. The list itself (its
// brackets, commas and what follows it) is walked once first, which finds where each element lies.
class ListReading final
{
public:
    ListReading(const QString &language, QVector<Span> spans, const char *end)
        : m_language(language)
        , m_spans(std::move(spans))
        , m_results(m_spans.size())
        , m_slots(m_results.data())
        , m_end(end)
    {
    }

    /** Reads every element; false at the first that simdjson refuses. */
    simdjson::error_code run()
    {
        // A list this small reads faster than a thread starts.
        m_helpers = 1;
        if (m_spans.size() < 2 * batch || !QThreadPool::globalInstance()->tryStart([this] { work(true); })) {
            const std::lock_guard<std::mutex> locker(m_lock);
            m_helpers = 0;
        }
        work(false);
        std::unique_lock<std::mutex> locker(m_lock);
        m_done.wait(locker, [this] { return m_helpers == 0; });
        return m_failure.load();
    }

    /** The packages with at least one version, in the list's order. */
    QVector<QSharedPointer<Package>> packages() const
    {
        QVector<QSharedPointer<Package>> all;
        all.reserve(m_spans.size());
        for (const QSharedPointer<Package> &package : m_results) {
            if (package)
                all.append(package);
        }
        return all;
    }

private:
    static constexpr int batch = 64;

    void work(bool helper)
    {
        od::parser parser;
        // One reader for all the elements this thread takes: the texts they share are made once.
        PackageReader packages(m_language, m_end, 1);
        QThread *reader = QThread::currentThread();
        QThread *caller = m_caller;
        for (int first = m_next.fetch_add(batch); first < m_spans.size() && !m_failure.load();
             first = m_next.fetch_add(batch)) {
            for (int i = first; i < qMin(first + batch, m_spans.size()); ++i) {
                const Span &span = m_spans.at(i);
                const size_t size = size_t(span.end - span.begin);
                // What follows an element in the document (or its padding) is readable: simdjson's padding.
                od::document element;
                Value value;
                simdjson::error_code error
                    = parser.iterate(span.begin, size, size + simdjson::SIMDJSON_PADDING).get(element);
                if (!error)
                    error = element.get_value().get(value);
                if (!error)
                    error = packages.readPackage(value, &m_slots[i]);
                const char *after = nullptr;
                if (!error && element.current_location().get(after) == SUCCESS)
                    error = simdjson::TRAILING_CONTENT;
                if (error) {
                    simdjson::error_code none = SUCCESS;
                    m_failure.compare_exchange_strong(none, error);
                    break;
                }
                // Made on a helper thread, used on the caller's: only their thread may hand them over.
                if (reader != caller && m_slots[i])
                    m_slots[i]->moveToThread(caller);
            }
        }
        if (helper) {
            const std::lock_guard<std::mutex> locker(m_lock);
            --m_helpers;
            m_done.notify_all();
        }
    }

    using Value = od::value;

    QString m_language;
    QVector<Span> m_spans;
    QVector<QSharedPointer<Package>> m_results;
    // Each thread writes the slots of the elements it took; the vector itself never changes.
    QSharedPointer<Package> *m_slots;
    const char *m_end;
    QThread *m_caller = QThread::currentThread();
    std::atomic<int> m_next { 0 };
    std::atomic<simdjson::error_code> m_failure { SUCCESS };
    std::mutex m_lock;
    std::condition_variable m_done;
    int m_helpers = 0;
};

// Where each element of the list lies, and that the list is all the document holds.
simdjson::error_code findElements(const char *json, size_t size, QVector<Span> *spans)
{
    od::parser parser;
    od::document root;
    od::array list;
    simdjson::error_code failure = parser.allocate(size, JsonReader::nestingLimit + 2);
    if (!failure)
        failure = parser.iterate(json, size, size + simdjson::SIMDJSON_PADDING).get(root);
    if (!failure)
        failure = root.get_array().get(list);
    if (failure)
        return failure;
    QVector<const char *> starts;
    for (auto entry : list) {
        od::value value;
        const char *start = nullptr;
        if (const simdjson::error_code error = std::move(entry).get(value))
            return error;
        if (const simdjson::error_code error = value.current_location().get(start))
            return error;
        starts.append(start);
    }
    // Nothing may follow the list: only its end is out of bounds.
    const char *after = nullptr;
    if (root.current_location().get(after) == SUCCESS)
        return simdjson::TRAILING_CONTENT;
    // An element ends before the comma that follows it; the last one before the list's "]".
    const char *listEnd = json + size;
    while (listEnd > json && isSpace(listEnd[-1]))
        --listEnd;
    --listEnd;
    spans->reserve(starts.size());
    for (int i = 0; i < starts.size(); ++i) {
        const char *end = i + 1 < starts.size() ? starts.at(i + 1) : listEnd + 1;
        while (end > starts.at(i) && isSpace(end[-1]))
            --end;
        --end; // the comma, or the "]"
        while (end > starts.at(i) && isSpace(end[-1]))
            --end;
        spans->append(Span { starts.at(i), end });
    }
    return SUCCESS;
}

} // namespace

bool CatalogueParser::read(const QByteArray &document, int readableAfter, const QString &language,
                           QVector<QSharedPointer<Package>> *packages, QString *error)
{
    packages->clear();
    // QJsonDocument takes a byte order mark before the document, simdjson does not: it is no part of it.
    const int start = document.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const char *json = document.constData() + start;
    const size_t size = size_t(document.size() - start);
    QByteArray padded;
    if (readableAfter < padding) {
        padded.reserve(int(size) + padding);
        padded.append(json, int(size));
        json = padded.constData();
    }
    QVector<Span> spans;
    simdjson::error_code failure = findElements(json, size, &spans);
    if (!failure) {
        ListReading reading(language, std::move(spans), json + size);
        failure = reading.run();
        if (!failure) {
            *packages = reading.packages();
            return true;
        }
    }
    *error = QString::fromLatin1(simdjson::error_message(failure));
    return false;
}

} // namespace KOV::Controllers
