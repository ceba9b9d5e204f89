/*
 * Exercises DownloadManager end to end against a local HTTP test server, and against nginx where
 * one can be started, checking cache naming, resuming, validation, checksums, error handling,
 * cancellation and the download database. Each test gets a fresh DownloadFixture from init(),
 * which serves 3 MiB of seeded random bytes at /files/archive.7z. A test builds a Download with
 * start(), attaches a Recorder to capture its signals, hands it to the manager and blocks in
 * waitFinished() while the event loop runs. Many tests first call fetchOnce() so the cache holds a
 * file recorded as this URL's, then truncate or alter it, clear the server's request log and set a
 * Behaviour quirk. They then assert on the server's request lines, the recorded events and the
 * bytes on disk.
 */
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "app/settings.h"
#include "downloadfixture.h"
#include "httpserver.h"
#include "managers/downloadmanager.h"
#include "managers/minisign.h"
#include "models/download.h"
#include "nginxserver.h"
#include "testsupport.h"

using KOV::Managers::DownloadManager;
using KOV::Models::Download;
using KOVTest::HttpServer;

namespace {

// Seeded so the same call always yields the same bytes, letting a test rebuild or compare the
// server's content; different seeds give different archives of the same size.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    // Fills size / 4 32-bit words, for example 786432 words for the 3 MiB archive.
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Everything a download tells its listeners, in order.
class Recorder final : public QObject
{
public:
    // Each connection uses the recorder as context, so the lambdas stop firing once the recorder
    // is destroyed at the end of a test's scope.
    explicit Recorder(Download *download)
    {
        // fileSize and currentSize are overloaded, so QOverload picks the qlonglong signal
        // variant.
        connect(download, QOverload<qlonglong>::of(&Download::fileSize), this,
                [this](qlonglong size) { events << QStringLiteral("size:%1").arg(size); });
        // Progress goes to its own vector so that the many progress values do not break the exact
        // event sequences the tests compare.
        connect(download, QOverload<qlonglong>::of(&Download::currentSize), this,
                [this](qlonglong size) { current << size; });
        connect(download, &Download::error, this, [this](const QString &text) { events << "error:" + text; });
        // The enum value is turned into its key name, giving entries such as "process:CHECKING".
        connect(download, &Download::processChanged, this, [this](Download::Process process) {
            events << "process:"
                          + QString::fromLatin1(QMetaEnum::fromType<Download::Process>().valueToKey(process));
        });
        // The content is read when the signal fires, because a later download or a later round may
        // change the same file afterwards.
        connect(download, &Download::finished, this, [this](const QString &path) {
            events << QStringLiteral("finished");
            finishedPath = path;
            contentAtFinish = KOVTest::readFile(path);
            ++finishedCount;
        });
    }

    // Ordered log of size, error, process and finish signals, each as a "kind:value" string.
    QStringList events;
    QVector<qlonglong> current;
    QString finishedPath;
    QByteArray contentAtFinish;
    // waitFinished() polls this; tests also check it stays 0 after a cancel and 1 after adding the
    // same download twice.
    int finishedCount = 0;
};

} // namespace

// Test rows come from each *_data slot; QtTest calls init() before and cleanup() after every row,
// so no test sees another's cache or server state.
class TestDownloadManager final : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fileNameRule_data();
    void fileNameRule();
    void freshDownload();
    void resume_data();
    void resume();
    void completeFileNeedsNoTransfer();
    void wholeArchiveIsHashedBesideTheWindow();
    void blake2bIsTakenOnTheWay();
    void largerFileIsFetchedWhole();
    void errorStatus_data();
    void errorStatus();
    void droppedConnectionResumesLater();
    void stalledTransferFailsAndResumes();
    void cancelKeepsThePartialFile();
    void notResumableStartsAfresh();
    void addingTwiceStartsOnce();
    void notifyState();
    void sameNameOwnFiles_data();
    void sameNameOwnFiles();
    void olderPartialFileIsContinued();
    void partialOfAnotherUrlIsNotContinued();
    void followsRedirect();
    void databaseCreatedAndRemoved();
    void damagedDatabaseStartsAfresh();
    void replacedOnServer_data();
    void replacedOnServer();
    void realServerReplacedFile_data();
    void realServerReplacedFile();
    void checksum_data();
    void checksum();

private:
    // The bool is the resumable flag; the tests pass true for archives and false for catalogues
    // such as packages.json.
    QSharedPointer<Download> start(const QString &path, bool resumable);
    // Returns false if fewer than `count` finish signals arrive within 20 seconds.
    bool waitFinished(Recorder &recorder, int count = 1);
    /** A whole earlier run of `path`: it leaves the file and records this URL as its writer. */
    bool fetchOnce(const QString &path);
    /** The cache file of the server's `path`. */
    QString cacheFile(const QString &path) const { return m_fixture->cacheFile(path); }

    // Holds the server, manager, cache directory, settings and home; it is rebuilt for every test
    // row.
    QScopedPointer<KOVTest::DownloadFixture> m_fixture;
    // The bytes served at /files/archive.7z, kept to compare the downloaded file against.
    QByteArray m_remote;
};

void TestDownloadManager::init()
{
    // The old fixture is deleted first by reset(), so its server and database are gone before the
    // new one is built.
    m_fixture.reset(new KOVTest::DownloadFixture);
    // 3 MiB with seed 1, so a 1 MiB partial file is a third of it.
    m_remote = randomBytes(3 * 1024 * 1024, 1);
    m_fixture->server->addFile(QStringLiteral("/files/archive.7z"), m_remote);
}

void TestDownloadManager::cleanup()
{
    // Tears down manager and server between rows, so no transfer or queued request outlives its
    // test.
    m_fixture.reset();
}

QSharedPointer<Download> TestDownloadManager::start(const QString &path, bool resumable)
{
    // The URL is the test server's address joined with the path, so every cache file name depends
    // on the server's host and port.
    return QSharedPointer<Download>::create(m_fixture->server->url(path), resumable);
}

bool TestDownloadManager::fetchOnce(const QString &path)
{
    auto first = start(path, true);
    Recorder recorder(first.data());
    m_fixture->manager->add(first);
    // A whole download is both written to disk and recorded for this URL, which later tests rely
    // on to be allowed to resume.
    return waitFinished(recorder);
}

bool TestDownloadManager::waitFinished(Recorder &recorder, int count)
{
    // qWaitFor keeps processing events, which is what lets the network replies and manager timers
    // run during the wait.
    return QTest::qWaitFor([&] { return recorder.finishedCount >= count; }, 20000);
}

void TestDownloadManager::fileNameRule_data()
{
    // Each row maps a link to the readable tail expected after the 12-hex-digit prefix and dash of
    // the cache name.
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("readable");
    QTest::newRow("plain") << "http://host/a/b/archive.7z"
                           << "archive.7z";
    QTest::newRow("ends in a slash") << "http://host/a/b/"
                                     << "download";
    QTest::newRow("no path") << "http://host"
                             << "download";
    QTest::newRow("encoded blank") << "http://host/x/my%20plugin.7z"
                                   << "my_plugin.7z";
    QTest::newRow("query left out of the name") << "http://host/get/file.zip?id=4"
                                                << "file.zip";
    QTest::newRow("download endpoint") << "http://host/packages/12/download"
                                       << "download";
    // %2e%2e decodes to "..", which is refused as a name and replaced by "download", as is a lone
    // dot.
    QTest::newRow("two dots") << "http://host/a/%2e%2e"
                              << "download";
    QTest::newRow("one dot") << "http://host/a/."
                             << "download";
    QTest::newRow("hidden name") << "http://host/a/.profile"
                                 << "profile";
    // The encoded slashes and backslash decode to separators; the expected name keeps only
    // "etc_passwd", with nothing that could climb out of the cache directory.
    QTest::newRow("encoded separators") << "http://host/a/..%2f..%2fetc%5cpasswd"
                                        << "etc_passwd";
    // The two UTF-8 bytes of the umlaut collapse to one underscore, giving "z_rich.7z".
    QTest::newRow("not ASCII") << "http://host/z%C3%BCrich.7z"
                               << "z_rich.7z";
}

void TestDownloadManager::fileNameRule()
{
    QFETCH(QString, url);
    QFETCH(QString, readable);
    Download download(url, true);
    const QString name = download.fileName();
    // Twelve hex digits plus the dash make 13 characters, which mid(13) skips to reach the
    // readable part.
    QVERIFY2(QRegularExpression("^[0-9a-f]{12}-").match(name).hasMatch(), qPrintable(name));
    QCOMPARE(name.mid(13), readable);
    // A Download has no path of its own until a manager places it.
    QCOMPARE(download.path(), QString());
    m_fixture->manager->add(QSharedPointer<Download>::create(url, false), true);
    // Once added, the manager's copy for this URL sits in the cache directory under exactly the
    // name the Download computed.
    QCOMPARE(m_fixture->manager->find(url)->path(), QDir(m_fixture->cache).filePath(name));
    // Any other link gets another file, also one that differs only after the last slash's name.
    for (const QString &other : { url + "x", url + "?v=2", QString(url).replace("host", "mirror") })
        QVERIFY(Download::fileNameForUrl(QUrl(other)) != name);
}

// With no cached file, a resumable download probes with HEAD, then fetches everything with a GET
// that carries no Range.
void TestDownloadManager::freshDownload()
{
    auto download = start(QStringLiteral("/files/archive.7z"), true);
    Recorder recorder(download.data());
    m_fixture->manager->add(download);
    QVERIFY(waitFinished(recorder));

    QCOMPARE(KOVTest::readFile(cacheFile("/files/archive.7z")), m_remote);
    QCOMPARE(m_fixture->server->requestLines(),
             QStringList({ "HEAD /files/archive.7z", "GET /files/archive.7z" }));
    // The first three events are fixed: checking, the size learned from HEAD, then downloading;
    // the last two are the finish.
    QCOMPARE(recorder.events.first(), QStringLiteral("process:CHECKING"));
    QCOMPARE(recorder.events.at(1), QStringLiteral("size:%1").arg(m_remote.size()));
    QCOMPARE(recorder.events.at(2), QStringLiteral("process:DOWNLOADING"));
    QCOMPARE(recorder.events.mid(recorder.events.size() - 2),
             QStringList({ "process:FINISHED", "finished" }));
    QVERIFY(!recorder.events.join(';').contains("error"));
    // The final progress value equals the full 3 MiB.
    QCOMPARE(recorder.current.last(), qlonglong(m_remote.size()));
    // A finished download is dropped from the manager's list.
    QVERIFY(m_fixture->manager->find(m_fixture->server->url("/files/archive.7z")).isNull());
}

void TestDownloadManager::resume_data()
{
    // quirk picks a server deviation; expectedGet is the second request line, written as method,
    // path and Range value.
    QTest::addColumn<int>("quirk");
    QTest::addColumn<QString>("expectedGet");
    QTest::addColumn<bool>("expectError");
    QTest::addColumn<bool>("endsWithRemote");
    // 0 none, 1 ignores Range, 2 HEAD without Content-Length, 3 HEAD without Last-Modified, 4 206 from
    // elsewhere
    QTest::newRow("continues with Range") << 0 << "GET /files/archive.7z bytes=1048576-" << false << true;
    // The server answers the ranged GET with a full 200 body, which must replace the partial file
    // rather than be appended to it.
    QTest::newRow("200 to a ranged request replaces")
        << 1 << "GET /files/archive.7z bytes=1048576-" << false << true;
    // Without Content-Length, or without both Last-Modified and ETag, the HEAD gives too little to
    // trust the partial file, so a plain GET fetches everything.
    QTest::newRow("no length: whole file") << 2 << "GET /files/archive.7z" << false << true;
    QTest::newRow("no date: whole file") << 3 << "GET /files/archive.7z" << false << true;
    // The server's 206 starts 4096 bytes past the requested offset, so the bytes do not continue
    // the file; an error is reported and the partial 1 MiB is kept as it was.
    QTest::newRow("206 that does not continue")
        << 4 << "GET /files/archive.7z bytes=1048576-" << true << false;
}

void TestDownloadManager::resume()
{
    QFETCH(int, quirk);
    QFETCH(QString, expectedGet);
    QFETCH(bool, expectError);
    QFETCH(bool, endsWithRemote);

    // A partial file left by an earlier run of the same URL.
    const QByteArray partial = m_remote.left(1024 * 1024);
    // The earlier run records this URL as the file's writer, which is what makes the truncated
    // file eligible for resuming.
    QVERIFY(fetchOnce(QStringLiteral("/files/archive.7z")));
    QFile file(cacheFile("/files/archive.7z"));
    // Truncated to 1 MiB, so the expected Range begins at 1048576.
    QVERIFY(file.resize(partial.size()));
    // After clearing, request 0 is this run's HEAD and request 1 its GET.
    m_fixture->server->clearRequests();

    HttpServer::Behaviour behaviour;
    behaviour.ignoreRange = quirk == 1;
    behaviour.omitContentLength = quirk == 2;
    behaviour.omitLastModified = quirk == 3;
    // Quirk 3 removes both validators, leaving HEAD with no way to tell whether the server's file
    // is the same one.
    behaviour.omitETag = quirk == 3;
    behaviour.rangeStartShift = quirk == 4 ? 4096 : 0;
    m_fixture->server->setBehaviour(QStringLiteral("/files/archive.7z"), behaviour);

    auto download = start(QStringLiteral("/files/archive.7z"), true);
    Recorder recorder(download.data());
    m_fixture->manager->add(download);
    QVERIFY(waitFinished(recorder));

    // value(1) gives an empty string when no GET was sent, which then fails the comparison.
    QCOMPARE(m_fixture->server->requestLines().value(1), expectedGet);
    QCOMPARE(recorder.events.contains(QStringLiteral("error:Server Error")), expectError);
    QCOMPARE(KOVTest::readFile(cacheFile("/files/archive.7z")), endsWithRemote ? m_remote : partial);
    if (quirk == 0) {
        QVERIFY(!recorder.current.isEmpty());
        // Progress starts above 1 MiB, showing the count includes the bytes already on disk rather
        // than restarting at zero.
        QVERIFY(recorder.current.first() > partial.size());
        QCOMPARE(download->fileSize(), qlonglong(m_remote.size()));
    }
}

void TestDownloadManager::completeFileNeedsNoTransfer()
{
    // A foreign 10-byte file is in place first; fetchOnce's run must leave the full archive, since
    // the next run treats the file as complete.
    QVERIFY(KOVTest::writeFile(cacheFile("/files/archive.7z"), QByteArray(10, 'x')));
    QVERIFY(fetchOnce(QStringLiteral("/files/archive.7z")));
    m_fixture->server->clearRequests();

    auto download = start(QStringLiteral("/files/archive.7z"), true);
    Recorder recorder(download.data());
    m_fixture->manager->add(download);
    QVERIFY(waitFinished(recorder));

    // The cached file matches the size and validator from HEAD, so no GET is sent and there is no
    // DOWNLOADING step.
    QCOMPARE(m_fixture->server->requestLines(), QStringList({ "HEAD /files/archive.7z" }));
    QCOMPARE(recorder.events,
             QStringList({ "process:CHECKING", QStringLiteral("size:%1").arg(m_remote.size()),
                           "process:FINISHED", "finished" }));
    // The finish reports the cache file's full path, built from the cache directory and the file's
    // name.
    QCOMPARE(recorder.finishedPath,
             QDir(m_fixture->cache).filePath(cacheFile("/files/archive.7z").section('/', -1)));
    // Gone from the list at once: a later install creates a new download.
    QVERIFY(m_fixture->manager->find(m_fixture->server->url("/files/archive.7z")).isNull());
}

void TestDownloadManager::wholeArchiveIsHashedBesideTheWindow()
{
    // An archive already whole in the cache, large enough to take a while to hash.
    const QByteArray big = randomBytes(64 * 1024 * 1024, 3);
    m_fixture->server->addFile(QStringLiteral("/files/big.7z"), big);
    QVERIFY(fetchOnce(QStringLiteral("/files/big.7z")));
    auto download = start(QStringLiteral("/files/big.7z"), true);
    // A SHA-256 and size to check make the manager hash the existing file before finishing.
    download->setExpected(QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex(), big.size());
    Recorder recorder(download.data());
    // The event loop keeps turning while the hash runs: the window would stand still otherwise.
    int turnsWhileChecking = 0;
    // Every 2 ms tick that lands during CHECKING, after the size is known, proves the event loop
    // kept running while the hash was computed.
    QTimer ticker;
    ticker.setInterval(2);
    connect(&ticker, &QTimer::timeout, this, [&] {
        if (download->process() == Download::CHECKING
            && recorder.events.contains(QStringLiteral("size:%1").arg(big.size())))
            ++turnsWhileChecking;
    });
    ticker.start();
    m_fixture->manager->add(download);
    QVERIFY(waitFinished(recorder));
    QCOMPARE(recorder.events.last(), QStringLiteral("finished"));
    QVERIFY2(turnsWhileChecking > 0, "the archive was hashed on the interface thread");
    // How far the check is shows as progress, up to the whole file.
    QVERIFY(recorder.current.size() >= 2);
    QCOMPARE(recorder.current.last(), qlonglong(big.size()));
}

void TestDownloadManager::blake2bIsTakenOnTheWay()
{
    // A catalogue's digest for its signature, from the bytes as they arrived: the same as the file's.
    auto download = start(QStringLiteral("/files/archive.7z"), false);
    download->setBlake2bWanted(true);
    Recorder recorder(download.data());
    m_fixture->manager->add(download);
    QVERIFY(waitFinished(recorder));
    QCOMPARE(recorder.contentAtFinish, m_remote);
    // The digest taken from the bytes as they streamed in must equal one computed over the whole
    // content afterwards.
    QCOMPARE(download->blake2b(), KOV::Managers::Minisign::blake2b512(m_remote));
}

void TestDownloadManager::largerFileIsFetchedWhole()
{
    QVERIFY(fetchOnce(QStringLiteral("/files/archive.7z")));
    QFile file(cacheFile("/files/archive.7z"));
    // Appending makes the local file longer than the server's, which cannot be a prefix of it.
    QVERIFY(file.open(QIODevice::Append));
    file.write("trailing junk");
    file.close();
    m_fixture->server->clearRequests();

    auto download = start(QStringLiteral("/files/archive.7z"), true);
    Recorder recorder(download.data());
    m_fixture->manager->add(download);
    QVERIFY(waitFinished(recorder));
    // A file longer than the remote one is never resumed: the run sends a plain GET and rewrites
    // the file.
    QCOMPARE(m_fixture->server->requestLines(),
             QStringList({ "HEAD /files/archive.7z", "GET /files/archive.7z" }));
    QCOMPARE(KOVTest::readFile(cacheFile("/files/archive.7z")), m_remote);
}

void TestDownloadManager::errorStatus_data()
{
    // Resumable rows stand for archives, the non-resumable row for a catalogue; `before` is the
    // cache content left in place, if any.
    QTest::addColumn<bool>("resumable");
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("archive, no file before") << true << QByteArray();
    QTest::newRow("archive, partial file before") << true << QByteArray("partial");
    QTest::newRow("catalogue, no file before") << false << QByteArray();
}

void TestDownloadManager::errorStatus()
{
    QFETCH(bool, resumable);
    QFETCH(QByteArray, before);
    const QString path = QStringLiteral("/files/archive.7z");
    // The file is first recorded as this URL's by a full run, then overwritten with the 7-byte
    // "partial".
    if (!before.isEmpty()) {
        // Written by this URL in an earlier run.
        QVERIFY(fetchOnce(path));
        QVERIFY(KOVTest::writeFile(cacheFile("/files/archive.7z"), before));
    }
    m_fixture->server->clearRequests();
    HttpServer::Behaviour behaviour;
    // Every request to the path, HEAD and GET alike, gets 503.
    behaviour.errorStatus = 503;
    m_fixture->server->setBehaviour(path, behaviour);

    // Collects log messages written while it is in scope, so the test can check which step failed.
    KOVTest::LogCapture log;
    auto download = start(path, resumable);
    Recorder recorder(download.data());
    m_fixture->manager->add(download);
    QVERIFY(waitFinished(recorder));

    QVERIFY2(recorder.events.mid(recorder.events.size() - 3)
                 == QStringList({ "error:Server Error", "process:FINISHED", "finished" }),
             qPrintable(recorder.events.join(QLatin1Char(';'))));
    // A failure never creates a cache file, and an existing one stays exactly as it was.
    QCOMPARE(QFileInfo::exists(cacheFile("/files/archive.7z")), !before.isEmpty());
    if (!before.isEmpty())
        QCOMPARE(KOVTest::readFile(cacheFile("/files/archive.7z")), before);
    QVERIFY(log.contains(QStringLiteral("Network Error : ")));
    // A failed HEAD ends the download: no GET follows it in the background.
    QCOMPARE(log.contains(QStringLiteral("Download Error -  \"%1\"").arg(m_fixture->server->url(path))),
             !resumable);
    QCOMPARE(log.contains(QStringLiteral("Header Error - ")), resumable);
    // A resumable download stops after its failed HEAD and sends no GET; a non-resumable one sends
    // its single GET.
    QCOMPARE(m_fixture->server->requestLines().filter(QRegularExpression("^GET ")).size(), resumable ? 0 : 1);
}

void TestDownloadManager::droppedConnectionResumesLater()
{
    const QString path = QStringLiteral("/files/archive.7z");
    HttpServer::Behaviour behaviour;
    // The server closes the connection after 1,000,000 bytes of the body.
    behaviour.dropAfter = 1000 * 1000;
    m_fixture->server->setBehaviour(path, behaviour);
    {
        auto first = start(path, true);
        Recorder recorder(first.data());
        m_fixture->manager->add(first);
        QVERIFY(waitFinished(recorder));
        // A dropped transfer still ends with a finish signal, preceded by an error.
        QVERIFY(recorder.events.contains(QStringLiteral("error:Server Error")));
    }
    const QByteArray partial = KOVTest::readFile(cacheFile("/files/archive.7z"));
    // Whatever arrived is kept on disk, no more than the 1,000,000 bytes sent, and it is a true
    // prefix of the remote file.
    QVERIFY(partial.size() > 0 && partial.size() <= 1000 * 1000);
    QCOMPARE(partial, m_remote.left(partial.size()));

    m_fixture->server->clearBehaviours();
    m_fixture->server->clearRequests();
    auto second = start(path, true);
    Recorder recorder(second.data());
    m_fixture->manager->add(second);
    QVERIFY(waitFinished(recorder));
    // With the normal server back, the next run asks for the rest starting at exactly the kept
    // size.
    QCOMPARE(m_fixture->server->requestLines().value(1),
             QStringLiteral("GET %1 bytes=%2-").arg(path).arg(partial.size()));
    QCOMPARE(KOVTest::readFile(cacheFile("/files/archive.7z")), m_remote);
}

void TestDownloadManager::stalledTransferFailsAndResumes()
{
    const QString path = QStringLiteral("/files/archive.7z");
    HttpServer::Behaviour behaviour;
    // 64 KiB every 5 ms, then silence after 700,000 bytes with the socket left open, so only the
    // manager's timeout can end the transfer.
    behaviour.trickleBytes = 64 * 1024;
    behaviour.trickleIntervalMs = 5;
    behaviour.stallAfter = 700 * 1000; // then the server goes quiet with the connection open
    m_fixture->server->setBehaviour(path, behaviour);
    // A 500 ms transfer timeout keeps the stall short; the 10 second bound below would fail if the
    // timeout never fired.
    m_fixture->manager->setTransferTimeout(500);
    {
        auto first = start(path, true);
        Recorder recorder(first.data());
        QElapsedTimer timer;
        timer.start();
        m_fixture->manager->add(first);
        QVERIFY(waitFinished(recorder));
        QVERIFY2(recorder.events.join(' ').contains("error:"), qPrintable(recorder.events.join(' ')));
        QVERIFY(timer.elapsed() < 10000);
    }
    // Nothing is left running, and what arrived is kept for the next try.
    QVERIFY(!m_fixture->manager->hasRunningDownloads());
    const QByteArray partial = KOVTest::readFile(cacheFile("/files/archive.7z"));
    // Exactly the 700,000 bytes received are kept, none lost when the transfer was aborted.
    QCOMPARE(partial.size(), 700 * 1000);
    QCOMPARE(partial, m_remote.left(partial.size()));

    m_fixture->server->clearBehaviours();
    m_fixture->server->clearRequests();
    auto second = start(path, true);
    Recorder recorder(second.data());
    m_fixture->manager->add(second);
    QVERIFY(waitFinished(recorder));
    QVERIFY(m_fixture->server->requestLines().contains(
        QStringLiteral("GET %1 bytes=%2-").arg(path).arg(partial.size())));
    QCOMPARE(KOVTest::readFile(cacheFile("/files/archive.7z")), m_remote);
}

void TestDownloadManager::cancelKeepsThePartialFile()
{
    const QString path = QStringLiteral("/files/archive.7z");
    HttpServer::Behaviour behaviour;
    // 32 KiB every 10 ms takes around a second for 3 MiB, long enough to cancel in the middle.
    behaviour.trickleBytes = 32 * 1024;
    behaviour.trickleIntervalMs = 10;
    m_fixture->server->setBehaviour(path, behaviour);
    auto download = start(path, true);
    Recorder recorder(download.data());
    m_fixture->manager->add(download);
    // Cancelling once more than 100 KB is on disk guarantees a partial file to inspect.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(cacheFile("/files/archive.7z")).size() > 100 * 1000, 10000);
    QVERIFY(m_fixture->manager->hasRunningDownloads());
    // Cancel acts at once: right after the call nothing runs and the download is no longer listed.
    m_fixture->manager->cancel(download);
    QVERIFY(!m_fixture->manager->hasRunningDownloads());
    QVERIFY(!m_fixture->manager->find(m_fixture->server->url(path)));
    // The request count at cancel time, compared at the end to prove no retry was sent.
    const int served = m_fixture->server->requestLines().size();
    const QByteArray partial = KOVTest::readFile(cacheFile("/files/archive.7z"));
    // Neither an error nor an end is reported, no byte is written after, nothing more is asked.
    QVERIFY(KOVTest::holdsFor(
        [&] {
            return recorder.finishedCount == 0 && !recorder.events.join(' ').contains("error:")
                   && QFileInfo(cacheFile("/files/archive.7z")).size() == partial.size();
        },
        500));
    QCOMPARE(KOVTest::readFile(cacheFile("/files/archive.7z")), partial);
    QCOMPARE(partial, m_remote.left(partial.size()));
    QCOMPARE(m_fixture->server->requestLines().size(), served);
}

void TestDownloadManager::notResumableStartsAfresh()
{
    // A 5000-byte stale catalogue sits in the cache; a non-resumable download neither probes nor
    // continues it.
    QVERIFY(KOVTest::writeFile(cacheFile("/packages.json"), QByteArray(5000, 'o')));
    m_fixture->server->addFile(QStringLiteral("/packages.json"), "[]");
    auto download = start(QStringLiteral("/packages.json"), false);
    Recorder recorder(download.data());
    m_fixture->manager->add(download);
    QVERIFY(waitFinished(recorder));
    // Only a GET goes out, with no HEAD first and no Range header, and the old content is replaced
    // by "[]".
    QCOMPARE(m_fixture->server->requestLines(), QStringList({ "GET /packages.json" }));
    QCOMPARE(KOVTest::readFile(cacheFile("/packages.json")), QByteArray("[]"));
    QVERIFY(!download->request().hasRawHeader("Range"));
}

void TestDownloadManager::addingTwiceStartsOnce()
{
    auto download = start(QStringLiteral("/files/archive.7z"), true);
    Recorder recorder(download.data());
    m_fixture->manager->add(download);
    // The second add of the same object is ignored; the list still holds that one download.
    m_fixture->manager->add(download);
    QCOMPARE(m_fixture->manager->find(m_fixture->server->url("/files/archive.7z")), download);
    QVERIFY(waitFinished(recorder));
    // Over 50 ms the server sees only the one HEAD and one GET, and the download finishes once.
    QVERIFY(KOVTest::holdsFor(
        [&] { return m_fixture->server->requestLines().size() == 2 && recorder.finishedCount == 1; }, 50));
}

void TestDownloadManager::notifyState()
{
    // Not added to any manager, so only the calls made here change its state.
    Download download(m_fixture->server->url("/x"), true);
    Recorder recorder(&download);
    // With no size known yet, notifyState re-emits only the process, which starts as QUEUED.
    download.notifyState();
    QCOMPARE(recorder.events, QStringList({ "process:QUEUED" }));
    download.setFileSize(1234);
    recorder.events.clear();
    download.notifyState();
    // Once a size is set, it is re-emitted before the process.
    QCOMPARE(recorder.events, QStringList({ "size:1234", "process:QUEUED" }));
}

void TestDownloadManager::sameNameOwnFiles_data()
{
    // Each row gives two links whose last path component is the same.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("folders") << "/good.7z"
                             << "/other/good.7z";
    QTest::newRow("latest of each") << "/pkgA/latest.7z"
                                    << "/pkgB/latest.7z";
    QTest::newRow("download endpoints") << "/a/pkg/download"
                                        << "/b/pkg/download";
}

void TestDownloadManager::sameNameOwnFiles()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    const QByteArray a = randomBytes(600 * 1024, 2);
    const QByteArray b = randomBytes(600 * 1024, 3);
    m_fixture->server->addFile(first, a);
    m_fixture->server->addFile(second, b);
    HttpServer::Behaviour slow;
    // Trickling keeps both transfers open at the same moment in the first round.
    slow.trickleBytes = 64 * 1024;
    slow.trickleIntervalMs = 5;
    m_fixture->server->setBehaviour(first, slow);
    m_fixture->server->setBehaviour(second, slow);

    // At the same time and one after the other: each link has its file, and each gets its own bytes.
    for (int round = 0; round < 2; ++round) {
        auto one = start(first, true);
        auto two = start(second, true);
        Recorder oneRecorder(one.data());
        Recorder twoRecorder(two.data());
        m_fixture->manager->add(one);
        m_fixture->manager->add(two);
        // The two downloads get distinct paths as soon as they are added.
        QVERIFY(one->path() != two->path());
        QVERIFY(waitFinished(oneRecorder));
        QVERIFY(waitFinished(twoRecorder));
        QCOMPARE(oneRecorder.contentAtFinish, a);
        QCOMPARE(twoRecorder.contentAtFinish, b);
        QVERIFY(!oneRecorder.events.join(';').contains("error"));
        QVERIFY(!twoRecorder.events.join(';').contains("error"));
    }
}

void TestDownloadManager::olderPartialFileIsContinued()
{
    // An older run named the file by the link's last component, and download.db says this link wrote it.
    QVERIFY(fetchOnce(QStringLiteral("/files/archive.7z")));
    // The older naming scheme: the bare last component directly in the cache directory.
    const QString legacy = m_fixture->cache + "/archive.7z";
    // The fetched file is moved to the old name and cut to 1 MiB, while download.db still records
    // this link as its writer.
    QVERIFY(QFile::rename(cacheFile("/files/archive.7z"), legacy));
    QFile file(legacy);
    QVERIFY(file.resize(1024 * 1024));
    m_fixture->server->clearRequests();
    // The next start reads download.db afresh.
    m_fixture->manager.reset();
    m_fixture->manager = QSharedPointer<DownloadManager>::create(
        m_fixture->settings, QSharedPointer<QNetworkAccessManager>::create());

    auto download = start(QStringLiteral("/files/archive.7z"), true);
    Recorder recorder(download.data());
    m_fixture->manager->add(download);
    QVERIFY(waitFinished(recorder));
    QCOMPARE(m_fixture->server->requestLines().value(1),
             QStringLiteral("GET /files/archive.7z bytes=1048576-"));
    QCOMPARE(KOVTest::readFile(cacheFile("/files/archive.7z")), m_remote);
    // The partial file was taken over under the new name, so nothing remains under the old one.
    QVERIFY(!QFileInfo::exists(legacy));

    // A file of that name that another link may have written is not taken.
    QVERIFY(KOVTest::writeFile(m_fixture->cache + "/other.7z", "someone else's"));
    m_fixture->server->addFile(QStringLiteral("/x/other.7z"), m_remote);
    auto other = start(QStringLiteral("/x/other.7z"), true);
    Recorder otherRecorder(other.data());
    m_fixture->manager->add(other);
    QVERIFY(waitFinished(otherRecorder));
    QCOMPARE(otherRecorder.contentAtFinish, m_remote);
    // The link got its own prefixed file, and the foreign file keeps its content.
    QCOMPARE(KOVTest::readFile(m_fixture->cache + "/other.7z"), QByteArray("someone else's"));
}

void TestDownloadManager::partialOfAnotherUrlIsNotContinued()
{
    const QByteArray a = randomBytes(512 * 1024, 6);
    const QByteArray b = randomBytes(1024 * 1024, 7);
    m_fixture->server->addFile(QStringLiteral("/a/pack.7z"), a);
    m_fixture->server->addFile(QStringLiteral("/b/pack.7z"), b);
    // /a/pack.7z, 512 KiB, is fetched whole, so a file ending in pack.7z exists in the cache for
    // another link.
    QVERIFY(fetchOnce(QStringLiteral("/a/pack.7z")));
    m_fixture->server->clearRequests();
    auto second = start(QStringLiteral("/b/pack.7z"), true);
    Recorder recorder(second.data());
    m_fixture->manager->add(second);
    QVERIFY(waitFinished(recorder));
    // The other link shares only the last name; it probes and fetches in full, with no Range.
    QCOMPARE(m_fixture->server->requestLines(), QStringList({ "HEAD /b/pack.7z", "GET /b/pack.7z" }));
    QCOMPARE(KOVTest::readFile(cacheFile("/b/pack.7z")), b);
}

void TestDownloadManager::followsRedirect()
{
    HttpServer::Behaviour redirect;
    // The server redirects /latest/archive.7z to /files/archive.7z.
    redirect.redirectTo = QStringLiteral("/files/archive.7z");
    m_fixture->server->setBehaviour(QStringLiteral("/latest/archive.7z"), redirect);
    auto download = start(QStringLiteral("/latest/archive.7z"), true);
    Recorder recorder(download.data());
    m_fixture->manager->add(download);
    QVERIFY(waitFinished(recorder));
    // The file is cached under the name of the link that was asked for, not the redirect target.
    QCOMPARE(KOVTest::readFile(cacheFile("/latest/archive.7z")), m_remote);
    QVERIFY(!recorder.events.join(';').contains(QStringLiteral("error")));
}

void TestDownloadManager::databaseCreatedAndRemoved()
{
    // The manager creates download.db in the fixture's data directory as it starts.
    const QString file = m_fixture->home.dataPath() + QStringLiteral("/download.db");
    QVERIFY(QFileInfo::exists(file));
    {
        // A separate connection name, so it does not clash with the manager's own connection to
        // the same file.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery query(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'downloads'"), db);
        QVERIFY(query.next());
        QVERIFY(query.value(0).toString().startsWith(
            QStringLiteral("CREATE TABLE downloads (id        INTEGER")));
        // db and query live only in this block, so the connection is no longer in use when
        // removeDatabase runs below, as QSqlDatabase requires.
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    // Deletes the database file on disk.
    m_fixture->manager->removeDatabase();
    QVERIFY(!QFileInfo::exists(file));
    // A second call, with the file already gone, must also go through.
    m_fixture->manager->removeDatabase();
}

void TestDownloadManager::damagedDatabaseStartsAfresh()
{
    const QString file = m_fixture->home.dataPath() + QStringLiteral("/download.db");
    // Two rounds: the first damaged file is set aside as .broken, the second as .broken.2 without
    // overwriting the first.
    for (const QString &broken : { file + ".broken", file + ".broken.2" }) {
        // A partial archive, and a download.db that says nothing any more.
        QVERIFY(fetchOnce(QStringLiteral("/files/archive.7z")));
        QFile partial(cacheFile("/files/archive.7z"));
        QVERIFY(partial.resize(1024 * 1024));
        // The manager is destroyed first so its database connection is closed before the file is
        // overwritten.
        m_fixture->manager.reset();
        // 200 copies of a 24-character phrase, 4800 bytes that SQLite cannot open as a database.
        QVERIFY(KOVTest::writeFile(file, QByteArray("this is not a database, ").repeated(200)));
        m_fixture->server->clearRequests();

        KOVTest::LogCapture log;
        m_fixture->manager = QSharedPointer<DownloadManager>::create(
            m_fixture->settings, QSharedPointer<QNetworkAccessManager>::create());
        // Opening a damaged database is logged, and the file is moved aside before a new one is
        // made.
        QVERIFY(log.contains("Damaged, set aside and started afresh"));
        QVERIFY(QFileInfo(broken).isFile());
        // The partial archive is nobody's now: fetched whole, never continued.
        QVERIFY(fetchOnce(QStringLiteral("/files/archive.7z")));
        QVERIFY(m_fixture->server->requestLines().contains("GET /files/archive.7z"));
        QCOMPARE(KOVTest::readFile(cacheFile("/files/archive.7z")), m_remote);
    }
    // The earlier damaged file is still there beside the later one.
    QVERIFY(QFileInfo(file + ".broken").isFile());
}

void TestDownloadManager::checksum_data()
{
    // "stale partial" leaves the first 1 MiB of other bytes, "stale whole" 3 MiB of other bytes,
    // both recorded as this URL's file.
    QTest::addColumn<QString>("cached"); // what an earlier run left: "", "stale partial", "stale whole"
    QTest::addColumn<bool>("rightSum");
    QTest::addColumn<qint64>("sizeShift"); // added to the size the catalogue gives
    QTest::addColumn<int>("gets");
    QTest::addColumn<bool>("finishes");
    QTest::newRow("fresh, matching") << "" << true << qint64(0) << 1 << true;
    // Resuming onto foreign bytes fails the check, and a second GET fetches the file whole.
    QTest::newRow("resumed onto another file's start") << "stale partial" << true << qint64(0) << 2 << true;
    // A whole file of the right size skips transfer, fails the hash, and one GET fetches it again.
    QTest::newRow("whole file of the same size, other bytes")
        << "stale whole" << true << qint64(0) << 1 << true;
    // A wrong sum or size fails both the first fetch and the full retry: two GETs, then failure.
    QTest::newRow("wrong sum in the catalogue") << "" << false << qint64(0) << 2 << false;
    QTest::newRow("wrong size in the catalogue") << "" << true << qint64(1) << 2 << false;
}

void TestDownloadManager::checksum()
{
    QFETCH(QString, cached);
    QFETCH(bool, rightSum);
    QFETCH(qint64, sizeShift);
    QFETCH(int, gets);
    QFETCH(bool, finishes);
    const QString path = QStringLiteral("/files/archive.7z");
    if (!cached.isEmpty()) {
        // Recorded as this URL's file by an earlier run, then not what the server has now.
        QVERIFY(fetchOnce(path));
        // Same size as the remote, seed 2, so only the hash can tell it apart.
        const QByteArray other = randomBytes(m_remote.size(), 2);
        QVERIFY(KOVTest::writeFile(cacheFile("/files/archive.7z"),
                                   cached == "stale whole" ? other : other.left(1024 * 1024)));
        m_fixture->server->clearRequests();
    }
    // The wrong sum is the SHA-256 of "x", which the archive's bytes cannot match.
    const QByteArray sum
        = QCryptographicHash::hash(rightSum ? m_remote : QByteArray("x"), QCryptographicHash::Sha256);
    auto download = start(path, true);
    download->setExpected(sum.toHex(), m_remote.size() + sizeShift);
    Recorder recorder(download.data());
    m_fixture->manager->add(download);
    QVERIFY(waitFinished(recorder));

    // A ranged GET is listed with its range.
    QCOMPARE(m_fixture->server->requestLines().filter(QRegularExpression("^GET " + path)).size(), gets);
    QCOMPARE(recorder.events.contains("error:Checksum mismatch"), !finishes);
    if (finishes)
        QCOMPARE(recorder.contentAtFinish, m_remote);
    else
        QVERIFY(!QFileInfo::exists(cacheFile("/files/archive.7z")));
}

void TestDownloadManager::replacedOnServer_data()
{
    // Each row swaps the server's file after a partial run; newSize of 2 MiB + 17 or 4 MiB changes
    // the length, 3 MiB keeps it.
    QTest::addColumn<int>("newSize");
    QTest::addColumn<bool>("headRefused");
    QTest::addColumn<bool>("etag"); // without it the server's Last-Modified stays the same
    QTest::addColumn<bool>("withSum");
    QTest::newRow("same size") << 3 * 1024 * 1024 << false << true << false;
    QTest::newRow("other size") << 2 * 1024 * 1024 + 17 << false << true << false;
    QTest::newRow("HEAD refused, same size") << 3 * 1024 * 1024 << true << true << false;
    QTest::newRow("HEAD refused, other size") << 4 * 1024 * 1024 << true << true << false;
    // Without an ETag and with Last-Modified unchanged, nothing in HEAD shows the swap; only the
    // expected SHA-256 exposes it.
    QTest::newRow("validator unchanged, caught by the sum") << 3 * 1024 * 1024 << false << false << true;
}

void TestDownloadManager::replacedOnServer()
{
    QFETCH(int, newSize);
    QFETCH(bool, headRefused);
    QFETCH(bool, etag);
    QFETCH(bool, withSum);
    const QString path = QStringLiteral("/files/archive.7z");
    HttpServer::Behaviour behaviour;
    // The same Behaviour serves both runs, so the validator seen in the first run is the one
    // present in the second.
    behaviour.omitETag = !etag;
    m_fixture->server->setBehaviour(path, behaviour);
    QVERIFY(fetchOnce(path));
    // A run broke off after a third, and the server got a new file before the next one.
    QFile file(cacheFile("/files/archive.7z"));
    // A run that broke off: 1 MiB kept, a third of the 3 MiB.
    QVERIFY(file.resize(1024 * 1024));
    const QByteArray replaced = randomBytes(newSize, 3);
    m_fixture->server->addFile(path, replaced);
    // 405 refuses HEAD, so the manager must decide without probing first.
    behaviour.headStatus = headRefused ? 405 : 0;
    m_fixture->server->setBehaviour(path, behaviour);
    m_fixture->server->clearRequests();

    auto download = start(path, true);
    if (withSum)
        download->setExpected(QCryptographicHash::hash(replaced, QCryptographicHash::Sha256).toHex(),
                              newSize);
    Recorder recorder(download.data());
    m_fixture->manager->add(download);
    QVERIFY(waitFinished(recorder));
    // Never a file that mixes the two.
    QCOMPARE(recorder.contentAtFinish, replaced);
    QVERIFY2(!recorder.events.join(' ').contains("error:"), qPrintable(recorder.events.join(' ')));
}

void TestDownloadManager::realServerReplacedFile_data()
{
    QTest::addColumn<int>("newSize");
    QTest::addColumn<bool>("headRefused");
    // mtimeShift moves the new file's modification time relative to the old one's.
    QTest::addColumn<int>("mtimeShift"); // seconds; nginx's ETag is the file's mtime and size
    QTest::addColumn<bool>("withSum");
    QTest::newRow("same size") << 3 * 1024 * 1024 << false << 60 << false;
    QTest::newRow("other size") << 2 * 1024 * 1024 + 17 << false << 60 << false;
    QTest::newRow("HEAD refused, same size") << 3 * 1024 * 1024 << true << 60 << false;
    QTest::newRow("HEAD refused, other size") << 4 * 1024 * 1024 << true << 60 << false;
    // Same size in the same second: the validator cannot tell, the sum does.
    QTest::newRow("same size and second, caught by the sum") << 3 * 1024 * 1024 << false << 0 << true;
}

void TestDownloadManager::realServerReplacedFile()
{
    QFETCH(int, newSize);
    QFETCH(bool, headRefused);
    QFETCH(int, mtimeShift);
    QFETCH(bool, withSum);
    // Rows are skipped, not failed, where no nginx can be started.
    if (!KOVTest::NginxServer::unavailable().isEmpty())
        QSKIP(qPrintable(KOVTest::NginxServer::unavailable()));
    const QString root = m_fixture->home.path() + "/www";
    const QString served = root + "/archive.7z";
    QVERIFY(KOVTest::writeFile(served, m_remote));
    QFile original(served);
    QVERIFY(original.open(QIODevice::ReadWrite));
    // An hour in the past, so a shift of 60 seconds gives a distinct time and a shift of 0 the
    // same one.
    const QDateTime stamp = QDateTime::currentDateTimeUtc().addSecs(-3600);
    QVERIFY(original.setFileTime(stamp, QFileDevice::FileModificationTime));
    original.close();
    // The first field refuses HEAD for the headRefused rows; the other fields stay default.
    KOVTest::NginxServer nginx(root, { headRefused, {}, {}, {} });
    QVERIFY2(nginx.isRunning(), nginx.errors().constData());
    const QString url = nginx.url("/archive.7z");
    {
        // Without a HEAD the first run cannot know the file: it gets it whole, and its validator.
        auto first = QSharedPointer<Download>::create(url, true);
        Recorder recorder(first.data());
        m_fixture->manager->add(first);
        QVERIFY(waitFinished(recorder));
        QCOMPARE(recorder.contentAtFinish, m_remote);
    }
    // KOVTest::cachedFile computes the cache path for a full URL, since this server is not the
    // fixture's.
    QFile partial(KOVTest::cachedFile(m_fixture->cache, url));
    QVERIFY(partial.resize(1024 * 1024));
    const QByteArray replaced = randomBytes(newSize, 4);
    QVERIFY(KOVTest::writeFile(served, replaced));
    QFile renewed(served);
    QVERIFY(renewed.open(QIODevice::ReadWrite));
    // With shift 0 and the same size, nginx sees the same modification time and size as before,
    // and only the sum exposes the replacement.
    QVERIFY(renewed.setFileTime(stamp.addSecs(mtimeShift), QFileDevice::FileModificationTime));
    renewed.close();

    auto download = QSharedPointer<Download>::create(url, true);
    if (withSum)
        download->setExpected(QCryptographicHash::hash(replaced, QCryptographicHash::Sha256).toHex(),
                              newSize);
    Recorder recorder(download.data());
    m_fixture->manager->add(download);
    QVERIFY(waitFinished(recorder));
    QCOMPARE(recorder.contentAtFinish, replaced);
    QVERIFY2(!recorder.events.join(' ').contains("error:"), qPrintable(recorder.events.join(' ')));
}

// QTEST_MAIN provides main(); the moc include is needed because the Q_OBJECT class is declared in
// this .cpp.
QTEST_MAIN(TestDownloadManager)
#include "tst_downloadmanager.moc"
