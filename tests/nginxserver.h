/*
 * Runs nginx as a foreground child process on a loopback port, serving a given folder, and stops
 * it when the object is destroyed. The constructor picks a free port, writes a configuration into
 * a temporary prefix folder and starts nginx with that prefix. It then polls the port until a
 * connection succeeds, which is what isRunning reports. url builds addresses from the scheme, host
 * and port, and errors joins nginx's standard error with its error log.
 */
#pragma once

// nginx on a free loopback port, serving a folder for as long as the object lives: plain, or with TLS. The
// tests and the benchmarks both use it.

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

namespace KOVTest {

class NginxServer
{
public:
    /** Why no nginx can serve here; empty when one can. */
    static QString unavailable()
    {
#ifdef Q_OS_WIN
        return QStringLiteral(
            "nginx is Debian's Linux server; the tests' own loopback server serves HTTP here");
#else
        return QFileInfo::exists(QStringLiteral("/usr/sbin/nginx"))
                   ? QString()
                   : QStringLiteral("nginx is not installed (Debian package nginx-light)");
#endif
    }

    struct Options
    {
        bool refuseHead = false;
        // PEM files of the server's certificate and key: https instead of http.
        QString certificate;
        QString key;
        // Added inside the server block.
        QString extra;
    };

    NginxServer(const QString &root, const Options &options)
        : m_tls(!options.certificate.isEmpty())
    {
        // Listening on port 0 makes the system pick a free port; the probe is closed at once so
        // that nginx can bind it.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        const QString prefix = m_dir.path();
        // With refuseHead, HEAD requests under location / get status 405; otherwise that block
        // stays empty.
        const QString head = options.refuseHead ? "if ($request_method = HEAD) { return 405; }" : "";
        const QString tls = m_tls ? QStringLiteral(" ssl; ssl_certificate \"%1\"; ssl_certificate_key \"%2\"")
                                        .arg(options.certificate, options.key)
                                  : QString();
        QFile configuration(prefix + "/nginx.conf");
        configuration.open(QIODevice::WriteOnly);
        // daemon off and master_process off keep one nginx process in the foreground under
        // QProcess. The pid, log and temporary paths point into the prefix. The four-argument arg
        // fills %3 to %6 in order: root, the HEAD rule, the TLS part and extra.
        configuration.write(
            QStringLiteral(
                "daemon off; master_process off; pid \"%1/nginx.pid\"; error_log \"%1/error.log\";\n"
                "events {}\nhttp { access_log off;\n"
                "client_body_temp_path \"%1/body\"; proxy_temp_path \"%1/proxy\";\n"
                "fastcgi_temp_path \"%1/fastcgi\"; uwsgi_temp_path \"%1/uwsgi\"; scgi_temp_path "
                "\"%1/scgi\";\n"
                "server { listen 127.0.0.1:%2%5; root \"%3\"; %6 location / { %4 } } }\n")
                .arg(prefix)
                .arg(m_port)
                .arg(root, head, tls, options.extra)
                .toUtf8());
        configuration.close();
        m_process.start(QStringLiteral("/usr/sbin/nginx"), { "-p", prefix, "-c", prefix + "/nginx.conf" });
        m_process.waitForStarted(5000);
        QElapsedTimer timer;
        timer.start();
        // Tries for up to 10 seconds, 200 ms per attempt plus a 50 ms pause, and stops early if
        // nginx exits; m_running stays false when nothing accepted.
        while (timer.elapsed() < 10000 && m_process.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(200)) {
                m_running = true;
                break;
            }
            QThread::msleep(50);
        }
    }
    ~NginxServer()
    {
        // On Unix terminate sends SIGTERM; nginx is killed if it has not exited within 5 seconds.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    Q_DISABLE_COPY_MOVE(NginxServer)

    bool isRunning() const
    {
        return m_running;
    }
    QByteArray errors()
    {
        QFile log(m_dir.path() + "/error.log");
        log.open(QIODevice::ReadOnly);
        // When the log cannot be opened, readAll yields nothing and only standard error is
        // returned.
        return m_process.readAllStandardError() + log.readAll();
    }
    QString url(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("%1://%2:%3%4").arg(m_tls ? "https" : "http", host).arg(m_port).arg(path);
    }
    quint16 port() const
    {
        return m_port;
    }

private:
    // Declared first, so it exists before the constructor body uses its path and is destroyed
    // after the process object.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    bool m_running = false;
    bool m_tls = false;
};

} // namespace KOVTest
