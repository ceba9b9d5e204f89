// Archives and catalogues over https from a real nginx: a certificate of a CA the test trusts works, a
// resumed download too; a self-signed one, another host's and an expired one are refused with Qt's reason in
// log.txt.

#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QtTest>

#include "app/settings.h"
#include "managers/downloadmanager.h"
#include "models/download.h"
#include "nginxserver.h"
#include "testsupport.h"
#include "tlscertificates.h"

using KOV::Managers::DownloadManager;
using KOV::Models::Download;
using KOVTest::TlsIdentity;

// Slots run in declaration order, so initTestCase must finish first: it adds the CA to the
// process-wide default configuration and writes the archive that every later nginx serves from
// root, and each later slot starts its own server on a fresh folder.
class TestHttps final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void certificates_data();
    void certificates();
    void resumesOverTls();

private:
    /** Runs one download of `url`; its error texts. */
    QStringList fetch(const QString &url, QByteArray *content);

    // Holds root/archive.7z, served by every server, beside one folder per certificate kind and
    // one for the resume case.
    QTemporaryDir m_dir;
    // Made once and used as the signer of the server certificates in the trusted, other host,
    // expired and resume cases.
    TlsIdentity m_authority;
    // The bytes every successful download is compared with.
    QByteArray m_remote;
    QScopedPointer<KOVTest::TemporaryHome> m_home;
    QSharedPointer<KOV::Settings> m_settings;
    QSharedPointer<DownloadManager> m_manager;
};

void TestHttps::initTestCase()
{
    // A non-empty text is the reason nginx cannot run here; the whole test is skipped with it.
    if (!KOVTest::NginxServer::unavailable().isEmpty())
        QSKIP(qPrintable(KOVTest::NginxServer::unavailable()));
    m_authority = KOVTest::makeIdentity("KovVazuv test CA", QByteArray(), -1, 30, nullptr, true);
    // Trusted by this test alone, as a distributor's own CA would be by the system.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromData(m_authority.certificate));
    // QNetworkAccessManager requests that set no configuration of their own use this default, so
    // it must be set before the manager below sends anything.
    QSslConfiguration::setDefaultConfiguration(configuration);
    m_remote = QByteArray(900 * 1024, Qt::Uninitialized);
    // fillRange writes quint32 words: 900 * 1024 / 4 = 230400 words cover all 921600 bytes, and
    // the fixed seed makes the content the same on every run.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(m_remote.data()), m_remote.size() / 4);
    QVERIFY(KOVTest::writeFile(m_dir.path() + "/root/archive.7z", m_remote));
    m_home.reset(new KOVTest::TemporaryHome);
    m_settings = QSharedPointer<KOV::Settings>::create();
    // The cache path is set on the edited copy and committed, so the manager built next from these
    // settings caches under the temporary home.
    m_settings->edited().cache.value = m_home->path() + "/cache/";
    m_settings->commit();
    m_manager = QSharedPointer<DownloadManager>::create(m_settings,
                                                        QSharedPointer<QNetworkAccessManager>::create());
}

QStringList TestHttps::fetch(const QString &url, QByteArray *content)
{
    auto download = QSharedPointer<Download>::create(url, true);
    QStringList errors;
    bool finished = false;
    // The lambdas capture locals by reference; the connections are tied to this object, so they
    // end when fetch returns, before a later download could still signal into a dead stack frame.
    QObject context;
    connect(download.data(), &Download::error, &context, [&errors](const QString &text) { errors << text; });
    connect(download.data(), &Download::finished, &context, [&](const QString &path) {
        finished = true;
        *content = KOVTest::readFile(path);
    });
    m_manager->add(download);
    // The event loop runs while waiting, for up to 20 s; a timeout yields the single text "did not
    // finish", which matches neither an empty list nor "Server Error".
    return QTest::qWaitFor([&] { return finished; }, 20000) ? errors : QStringList { "did not finish" };
}

void TestHttps::certificates_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // Qt's, in log.txt; empty: accepted
    QTest::newRow("signed by the trusted CA") << "trusted" << QString();
    QTest::newRow("self-signed") << "self-signed"
                                 << "The certificate is self-signed, and untrusted";
    QTest::newRow("another host's") << "other host"
                                    << "The host name did not match any of the valid hosts";
    QTest::newRow("expired") << "expired"
                             << "The certificate has expired";
}

void TestHttps::certificates()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    TlsIdentity server;
    if (kind == "trusted")
        server = KOVTest::makeIdentity("127.0.0.1", "IP:127.0.0.1", -1, 30, &m_authority);
    else if (kind == "self-signed")
        server = KOVTest::makeIdentity("127.0.0.1", "IP:127.0.0.1", -1, 30);
    else if (kind == "other host")
        server = KOVTest::makeIdentity("other.example", "DNS:other.example", -1, 30, &m_authority);
    else
        server = KOVTest::makeIdentity("127.0.0.1", "IP:127.0.0.1", -30, -1, &m_authority);
    // One folder per row keeps one row's certificate and key from being read by another row's
    // server.
    const QString folder = m_dir.path() + "/" + kind;
    QVERIFY(KOVTest::writeFile(folder + "/cert.pem", server.certificate));
    QVERIFY(KOVTest::writeFile(folder + "/key.pem", server.key));
    KOVTest::NginxServer nginx(m_dir.path() + "/root",
                               { false, folder + "/cert.pem", folder + "/key.pem", {} });
    QVERIFY2(nginx.isRunning(), nginx.errors().constData());

    // Created before the download so that the TLS lines written during it are captured.
    KOVTest::LogCapture log;
    QByteArray content;
    const QStringList errors = fetch(nginx.url("/archive.7z"), &content);
    if (reason.isEmpty()) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(';') + log.lines().join('\n')));
        QCOMPARE(content, m_remote);
        return;
    }
    // A refused handshake reaches the caller only as the generic "Server Error"; Qt's specific
    // reason is looked for in the captured log, on lines that carry the "TLS Error : " prefix.
    QCOMPARE(errors, QStringList { "Server Error" });
    QVERIFY(content.isEmpty());
    QVERIFY2(!log.lines().filter("TLS Error : ").filter(reason).isEmpty(),
             qPrintable(log.lines().join('\n')));
}

void TestHttps::resumesOverTls()
{
    const TlsIdentity server = KOVTest::makeIdentity("127.0.0.1", "IP:127.0.0.1", -1, 30, &m_authority);
    QVERIFY(KOVTest::writeFile(m_dir.path() + "/resume/cert.pem", server.certificate));
    QVERIFY(KOVTest::writeFile(m_dir.path() + "/resume/key.pem", server.key));
    const QString access = m_dir.path() + "/resume/access.log";
    KOVTest::NginxServer nginx(m_dir.path() + "/root",
                               { false, m_dir.path() + "/resume/cert.pem", m_dir.path() + "/resume/key.pem",
                                 "access_log \"" + access + "\";" });
    QVERIFY2(nginx.isRunning(), nginx.errors().constData());
    const QString url = nginx.url("/archive.7z");
    QByteArray content;
    // The first download completes, leaving the whole archive in the cache.
    QVERIFY(fetch(url, &content).isEmpty());
    // What an interrupted first run would have left.
    const QString cached = KOVTest::cachedFile(m_home->path() + "/cache", url);
    QFile partial(cached);
    // Cutting the cached file to 307200 bytes leaves 921600 - 307200 = 614400 bytes still to
    // fetch.
    QVERIFY(partial.resize(300 * 1024));
    KOVTest::LogCapture log;
    QVERIFY(fetch(url, &content).isEmpty());
    QCOMPARE(content, m_remote);
    // Continued, not fetched again: the server's validator matched and only the rest came.
    QVERIFY(log.lines().filter("TLS Error").isEmpty());
    const QByteArray requests = KOVTest::readFile(access);
    // A 206 status followed by 614400 sent bytes shows that a range request was answered with only
    // the missing part and not the whole file.
    QVERIFY2(requests.contains("\"GET /archive.7z HTTP/1.1\" 206 "
                               + QByteArray::number(m_remote.size() - 300 * 1024)),
             requests.constData());
}

QTEST_MAIN(TestHttps)
#include "tst_https.moc"
