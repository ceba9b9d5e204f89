#include "managers/catalogue/catalogueparser.h"

#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "managers/catalogue/packagereader.h"

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace KOV::Managers {

using Models::Package;
namespace od = simdjson::ondemand;
using simdjson::SUCCESS;

static_assert(CatalogueParser::padding >= simdjson::SIMDJSON_PADDING, "simdjson reads this far past the end");

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Gives the pages wholly inside [begin, end) of a file's mapping back to the system: they stay in the page
// cache, and what touches them again reads them back from there.
void release(const char *begin, const char *end)
{
#ifdef Q_OS_UNIX
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (uintptr_t(begin) + page - 1) & ~(page - 1);
    const uintptr_t last = uintptr_t(end) & ~(page - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
#else
    Q_UNUSED(begin)
    Q_UNUSED(end)
#endif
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

// The packages of the list are read by this thread and one more. The helper walks the whole list (its
// brackets, commas and what follows it), which finds where each element lies; meanwhile this thread reads the
// packages of the document's first quarter from a copy of it, and both then read the elements the walk
// found beyond, each as a document of its own to simdjson. On two cores the list takes half the time, and
// neither thread waits for the walk's pass over the whole document.
class ListReading final
{
public:
    ListReading(const QString &language, const char *json, size_t size, const PackageHook &each, bool mapped,
                PackageObserver *observer, qint64 originOffset)
        : m_language(language)
        , m_json(json)
        , m_size(size)
        , m_each(each)
        , m_mapped(mapped)
        , m_observer(observer)
        , m_originOffset(originOffset)
    {
    }

    /** Where the element that failed begins (the document's start when the list itself failed). */
    const char *failedAt() const { return m_failedAt.load(); }

    /** Reads every element; false at the first that simdjson refuses. */
    simdjson::error_code run()
    {
        // A list this small reads faster than a thread starts; an observer hears of the packages in order.
        m_helpers = 1;
        const bool helped
            = !m_observer && m_size >= helpedSize && QThreadPool::globalInstance()->tryStart([this] {
                  walkAll();
                  work(true);
              });
        if (helped) {
            readFirstQuarter();
        } else {
            {
                const std::lock_guard<std::mutex> locker(m_lock);
                m_helpers = 0;
            }
            settleFirst(0, nullptr);
            walkAll();
        }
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
        all.reserve(m_first.size() + count);
        for (QSharedPointer<Package> &package : m_first) {
            if (package)
                all.append(std::move(package));
        }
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
    static constexpr ptrdiff_t releasedBatchSize = 128 * 1024;
    using Value = od::value;

    struct Batch
    {
        QVector<Span> spans;
        QVector<QSharedPointer<Package>> results;
    };

    void fail(simdjson::error_code error, const char *at)
    {
        simdjson::error_code none = SUCCESS;
        if (m_failure.compare_exchange_strong(none, error))
            m_failedAt = at;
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

    void walkAll()
    {
        const char *lastStart = m_json;
        const simdjson::error_code walked = walk(&lastStart);
        {
            const std::lock_guard<std::mutex> locker(m_lock);
            if (walked)
                fail(walked, lastStart);
            m_walked = true;
        }
        m_arrived.notify_all();
    }

    // Tells the walk how many elements the first quarter's reading takes and where the next one starts.
    void settleFirst(int count, const char *next)
    {
        {
            const std::lock_guard<std::mutex> locker(m_lock);
            m_firstCount = count;
            m_firstNext = next;
            m_settled = true;
        }
        m_arrived.notify_all();
    }

    // The elements of the document's first quarter, read from a copy of it closed after the last "}" there.
    // Those followed by the start of another are taken: the copy holds what the whole document holds up to
    // that start, so they are the elements the walk finds there.
    void readFirstQuarter()
    {
        size_t cut = m_size / 4;
        while (cut > 0 && m_json[cut - 1] != '}')
            --cut;
        simdjson::padded_string copy(cut > 0 ? cut + 1 : 0);
        if (copy.data()) {
            std::memcpy(copy.data(), m_json, cut);
            copy.data()[cut] = ']';
        }
        od::parser parser;
        od::document root;
        od::array list;
        simdjson::error_code failure = cut > 0 && copy.data()
                                           ? parser.allocate(copy.size(), JsonReader::nestingLimit + 2)
                                           : simdjson::EMPTY;
        if (!failure)
            failure = parser.iterate(copy).get(root);
        if (!failure)
            failure = root.get_array().get(list);
        PackageReader packages(m_language, copy.data() + copy.size(), 1);
        const char *next = nullptr;
        // Whatever the copy cannot give (its last element, cut short, or one that is wrong) is left to the
        // walk, which meets it in the whole document.
        if (!failure) {
            for (auto entry = list.begin(); !failure && entry != list.end() && !m_failure.load(); ++entry) {
                od::value value;
                const char *start = nullptr;
                failure = (*entry).get(value);
                if (!failure)
                    failure = value.current_location().get(start);
                if (failure)
                    break;
                next = m_json + (start - copy.data());
                m_first.append(QSharedPointer<Package>());
                failure = packages.readPackage(value, &m_first.last());
            }
        }
        if (!m_first.isEmpty())
            m_first.removeLast();
        settleFirst(m_first.size(), m_first.isEmpty() ? nullptr : next);
        if (m_each) {
            for (const QSharedPointer<Package> &package : qAsConst(m_first)) {
                if (package)
                    m_each(package);
            }
        }
    }

    // Where each element of the list lies, handed on in batches, and that the list is all the document holds.
    // The elements the first quarter's reading took are left out, once it has told how many.
    simdjson::error_code walk(const char **lastStart)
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
        QVector<const char *> starts;
        starts.reserve(int(m_size / 512));
        int handedOn = -1; // up to which element the spans went out; -1 until the first quarter is told
        for (auto entry : list) {
            od::value value;
            const char *start = nullptr;
            if (const simdjson::error_code error = std::move(entry).get(value))
                return error;
            if (const simdjson::error_code error = value.current_location().get(start))
                return error;
            *lastStart = start;
            starts.append(start);
            if (starts.size() % batchSize == 0) {
                if (const simdjson::error_code error = handOn(starts, nullptr, false, &handedOn))
                    return error;
            }
            if (m_failure.load())
                return SUCCESS;
        }
        // Nothing may follow the list: only its end is out of bounds.
        const char *after = nullptr;
        if (root.current_location().get(after) == SUCCESS)
            return simdjson::TRAILING_CONTENT;
        const char *listEnd = m_json + m_size;
        while (listEnd > m_json && isSpace(listEnd[-1]))
            --listEnd;
        return handOn(starts, listEnd, true, &handedOn);
    }

    // Hands on the spans of the elements walked so far whose end is known (all of them at the list's end),
    // beyond those of the first quarter; waits for its count only at the end.
    simdjson::error_code handOn(const QVector<const char *> &starts, const char *listEnd, bool last,
                                int *handedOn)
    {
        if (*handedOn < 0) {
            std::unique_lock<std::mutex> locker(m_lock);
            if (!m_settled && !last)
                return SUCCESS;
            m_arrived.wait(locker, [this] { return m_settled; });
            // Where the first quarter's reading stopped, the walk must find an element too.
            if (m_firstCount > 0 && starts.size() <= m_firstCount)
                return last ? simdjson::TAPE_ERROR : SUCCESS;
            if (m_firstCount > 0 && starts.at(m_firstCount) != m_firstNext)
                return simdjson::TAPE_ERROR;
            *handedOn = m_firstCount;
            // The first quarter was read from a copy, and the walk is past it.
            if (m_mapped && m_firstNext)
                release(m_json, m_firstNext);
        }
        QVector<Span> spans;
        spans.reserve(batchSize);
        const int known = last ? starts.size() : starts.size() - 1;
        for (; *handedOn < known; ++*handedOn) {
            const char *begin = starts.at(*handedOn);
            const char *next = *handedOn + 1 < starts.size() ? starts.at(*handedOn + 1) : listEnd;
            spans.append(Span { begin, endBefore(begin, next) });
            if (spans.size() == batchSize)
                publish(&spans);
        }
        if (!spans.isEmpty())
            publish(&spans);
        return SUCCESS;
    }

    // Checks an element that is a scalar to its end, as QJsonDocument would, and tells the observer.
    simdjson::error_code readScalar(od::document &element, const char *at)
    {
        if (m_observer)
            m_observer->noted(m_originOffset + (at - m_json), QString(), QStringLiteral("must be an object"));
        od::json_type type;
        if (const simdjson::error_code error = element.type().get(type))
            return error;
        switch (type) {
        case od::json_type::number: {
            std::string_view token;
            if (const simdjson::error_code error = element.raw_json_token().get(token))
                return error;
            double number;
            return JsonReader::readNumber(token, element.get_number(), &number);
        }
        case od::json_type::string: {
            std::string_view text;
            return element.get_string().get(text);
        }
        case od::json_type::boolean: {
            bool flag;
            return element.get_bool().get(flag);
        }
        case od::json_type::null: {
            bool null = false;
            if (const simdjson::error_code error = element.is_null().get(null))
                return error;
            return null ? SUCCESS : simdjson::N_ATOM_ERROR;
        }
        default:
            return simdjson::TAPE_ERROR;
        }
    }

    void work(bool helper)
    {
        od::parser parser;
        // One reader for all the elements this thread takes: the texts they share are made once.
        PackageReader packages(m_language, m_json + m_size, 1);
        if (m_observer)
            packages.observe(m_observer, m_json, m_originOffset);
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
                // A number, text, true, false or null is no package, as any element that is no object.
                if (error == simdjson::SCALAR_DOCUMENT_AS_VALUE)
                    error = readScalar(element, span.begin);
                else if (!error)
                    error = packages.readPackage(value, &batch->results[i]);
                const char *after = nullptr;
                if (!error && element.current_location().get(after) == SUCCESS)
                    error = simdjson::TRAILING_CONTENT;
                if (error) {
                    fail(error, span.begin);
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
            // The walk handed these on after it passed them, so nothing reads them again. Giving pages back
            // stalls the other thread a moment: a small batch's few pages go with the mapping instead.
            if (m_mapped && !batch->spans.isEmpty()
                && batch->spans.constLast().end - batch->spans.constFirst().begin >= releasedBatchSize)
                release(batch->spans.constFirst().begin, batch->spans.constLast().end);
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
    const bool m_mapped;
    PackageObserver *const m_observer;
    const qint64 m_originOffset;
    std::atomic<const char *> m_failedAt { nullptr };
    QThread *m_caller = QThread::currentThread();
    std::atomic<simdjson::error_code> m_failure { SUCCESS };
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::condition_variable m_done;
    // Guarded by m_lock; a batch, once in, stays where it is (a deque keeps its elements in place).
    std::deque<Batch> m_batches;
    size_t m_taken = 0;
    bool m_walked = false;
    bool m_settled = false;
    int m_firstCount = 0;
    const char *m_firstNext = nullptr;
    // The first quarter's packages, read by the caller's thread before it takes batches.
    QVector<QSharedPointer<Package>> m_first;
    int m_helpers = 0;
};

} // namespace

bool CatalogueParser::read(const QByteArray &document, int readableAfter, const QString &language,
                           QVector<QSharedPointer<Package>> *packages, QString *error,
                           const PackageHook &each, bool mapped, PackageObserver *observer)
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
    // Only the caller's own pages may be given back; a copy's would read as zeros.
    ListReading reading(language, json, size, each, mapped && padded.isNull(), observer, start);
    const simdjson::error_code failure = reading.run();
    if (!failure) {
        *packages = reading.takePackages();
        return true;
    }
    *error = QString::fromLatin1(simdjson::error_message(failure));
    if (observer) {
        const char *at = reading.failedAt() ? reading.failedAt() : json;
        // Refused at its first value, the document is no list at all.
        const bool noList = at == json && failure == simdjson::INCORRECT_TYPE;
        observer->noted(start + (at - json), QString(),
                        (noList ? QStringLiteral("the catalogue is not a JSON array of packages (%1)")
                                : QStringLiteral("not valid JSON here (%1)"))
                            .arg(*error));
    }
    return false;
}

} // namespace KOV::Managers
