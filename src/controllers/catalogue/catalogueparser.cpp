#include "controllers/catalogue/catalogueparser.h"

#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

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

// Where an element that starts at `begin` ends: before the comma (or the list's "]") that precedes `next`.
const char *endBefore(const char *begin, const char *next)
{
    const char *end = next;
    while (end > begin && isSpace(end[-1]))
        --end;
    --end; // the comma, or the "]"
    while (end > begin && isSpace(end[-1]))
        --end;
    return end;
}

// The packages of the list are read element by element, by this thread and one more: each element is a
// document of its own to simdjson, and on two cores the list takes half the time. This thread walks the list
// first (its brackets, commas and what follows it), which finds where each element lies; the other reads the
// elements found meanwhile, and this one joins it once the walk is done.
class ListReading final
{
public:
    ListReading(const QString &language, const char *json, size_t size, const PackageHook &each)
        : m_language(language)
        , m_json(json)
        , m_size(size)
        , m_each(each)
    {
    }

    /** Reads every element; false at the first that simdjson refuses. */
    simdjson::error_code run()
    {
        // A list this small reads faster than a thread starts.
        m_helpers = 1;
        if (m_size < helpedSize || !QThreadPool::globalInstance()->tryStart([this] { work(true); })) {
            const std::lock_guard<std::mutex> locker(m_lock);
            m_helpers = 0;
        }
        const simdjson::error_code walked = walk();
        {
            const std::lock_guard<std::mutex> locker(m_lock);
            if (walked)
                fail(walked);
            m_walked = true;
        }
        m_arrived.notify_all();
        work(false);
        std::unique_lock<std::mutex> locker(m_lock);
        m_done.wait(locker, [this] { return m_helpers == 0; });
        return m_failure.load();
    }

    /** The packages with at least one version, in the list's order; taken out of the batches. */
    QVector<QSharedPointer<Package>> takePackages()
    {
        int count = 0;
        for (const Batch &batch : m_batches)
            count += batch.results.size();
        QVector<QSharedPointer<Package>> all;
        all.reserve(count);
        for (Batch &batch : m_batches) {
            for (QSharedPointer<Package> &package : batch.results) {
                if (package)
                    all.append(std::move(package));
            }
        }
        return all;
    }

private:
    static constexpr int batchSize = 64;
    static constexpr size_t helpedSize = 64 * 1024;
    using Value = od::value;

    struct Batch
    {
        QVector<Span> spans;
        QVector<QSharedPointer<Package>> results;
    };

    void fail(simdjson::error_code error)
    {
        simdjson::error_code none = SUCCESS;
        m_failure.compare_exchange_strong(none, error);
    }

    void publish(QVector<Span> *spans)
    {
        {
            const std::lock_guard<std::mutex> locker(m_lock);
            m_batches.push_back({ std::move(*spans), {} });
        }
        m_arrived.notify_one();
        spans->clear();
        spans->reserve(batchSize);
    }

    // Where each element of the list lies, handed on in batches, and that the list is all the document holds.
    simdjson::error_code walk()
    {
        od::parser parser;
        od::document root;
        od::array list;
        simdjson::error_code failure = parser.allocate(m_size, JsonReader::nestingLimit + 2);
        if (!failure)
            failure = parser.iterate(m_json, m_size, m_size + simdjson::SIMDJSON_PADDING).get(root);
        if (!failure)
            failure = root.get_array().get(list);
        if (failure)
            return failure;
        QVector<Span> spans;
        spans.reserve(batchSize);
        const char *previous = nullptr;
        for (auto entry : list) {
            od::value value;
            const char *start = nullptr;
            if (const simdjson::error_code error = std::move(entry).get(value))
                return error;
            if (const simdjson::error_code error = value.current_location().get(start))
                return error;
            if (previous) {
                spans.append(Span { previous, endBefore(previous, start) });
                if (spans.size() == batchSize)
                    publish(&spans);
            }
            previous = start;
            if (m_failure.load())
                return SUCCESS;
        }
        // Nothing may follow the list: only its end is out of bounds.
        const char *after = nullptr;
        if (root.current_location().get(after) == SUCCESS)
            return simdjson::TRAILING_CONTENT;
        if (previous) {
            const char *listEnd = m_json + m_size;
            while (listEnd > m_json && isSpace(listEnd[-1]))
                --listEnd;
            spans.append(Span { previous, endBefore(previous, listEnd) });
        }
        if (!spans.isEmpty())
            publish(&spans);
        return SUCCESS;
    }

    void work(bool helper)
    {
        od::parser parser;
        // One reader for all the elements this thread takes: the texts they share are made once.
        PackageReader packages(m_language, m_json + m_size, 1);
        QThread *reader = QThread::currentThread();
        QThread *caller = m_caller;
        for (;;) {
            Batch *batch = nullptr;
            {
                std::unique_lock<std::mutex> locker(m_lock);
                m_arrived.wait(locker,
                               [this] { return m_taken < m_batches.size() || m_walked || m_failure.load(); });
                if (m_taken == m_batches.size() || m_failure.load())
                    break;
                batch = &m_batches[m_taken++];
            }
            batch->results.resize(batch->spans.size());
            for (int i = 0; i < batch->spans.size() && !m_failure.load(); ++i) {
                const Span &span = batch->spans.at(i);
                const size_t size = size_t(span.end - span.begin);
                // What follows an element in the document (or its padding) is readable: simdjson's padding.
                od::document element;
                Value value;
                simdjson::error_code error
                    = parser.iterate(span.begin, size, size + simdjson::SIMDJSON_PADDING).get(element);
                if (!error)
                    error = element.get_value().get(value);
                if (!error)
                    error = packages.readPackage(value, &batch->results[i]);
                const char *after = nullptr;
                if (!error && element.current_location().get(after) == SUCCESS)
                    error = simdjson::TRAILING_CONTENT;
                if (error) {
                    fail(error);
                    m_arrived.notify_all();
                    break;
                }
                const QSharedPointer<Package> &package = batch->results.at(i);
                if (package && m_each)
                    m_each(package);
                // Made on a helper thread, used on the caller's: only their thread may hand them over.
                if (reader != caller && package)
                    package->moveToThread(caller);
            }
        }
        if (helper) {
            const std::lock_guard<std::mutex> locker(m_lock);
            --m_helpers;
            m_done.notify_all();
        }
    }

    QString m_language;
    const char *m_json;
    size_t m_size;
    const PackageHook &m_each;
    QThread *m_caller = QThread::currentThread();
    std::atomic<simdjson::error_code> m_failure { SUCCESS };
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::condition_variable m_done;
    // Guarded by m_lock; a batch, once in, stays where it is (a deque keeps its elements in place).
    std::deque<Batch> m_batches;
    size_t m_taken = 0;
    bool m_walked = false;
    int m_helpers = 0;
};

} // namespace

bool CatalogueParser::read(const QByteArray &document, int readableAfter, const QString &language,
                           QVector<QSharedPointer<Package>> *packages, QString *error,
                           const PackageHook &each)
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
    ListReading reading(language, json, size, each);
    const simdjson::error_code failure = reading.run();
    if (!failure) {
        *packages = reading.takePackages();
        return true;
    }
    *error = QString::fromLatin1(simdjson::error_message(failure));
    return false;
}

} // namespace KOV::Controllers
