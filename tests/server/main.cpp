// Serves a folder over HTTP on the loopback interface until it is stopped.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include "httpserver.h"

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves a folder on 127.0.0.1 with HEAD and Range support."));
    parser.addHelpOption();
    parser.addOption(
        { QStringLiteral("root"), QStringLiteral("Folder to serve."), QStringLiteral("folder") });
    parser.addOption({ QStringLiteral("port"), QStringLiteral("Port, 0 for any free one."),
                       QStringLiteral("port"), QStringLiteral("0") });
    parser.addOption(
        { QStringLiteral("trickle"),
          QStringLiteral("Send the file at path a few bytes at a time, every so many milliseconds, as a "
                         "slower line would."),
          QStringLiteral("path:bytes:milliseconds") });
    parser.process(application);

    KOVTest::HttpServer server;
    // Without --root the value is empty, which QDir takes as the working directory.
    server.setRoot(QDir(parser.value(QStringLiteral("root"))).absolutePath());
    // Each --trickle value splits on ':' into path, bytes and milliseconds: "/big.7z:512:20" sends
    // /big.7z 512 bytes every 20 ms. A path holding ':' gives more than three parts and is
    // rejected, and so is a byte count that is not a positive integer.
    for (const QString &trickle : parser.values(QStringLiteral("trickle"))) {
        const QStringList parts = trickle.split(QLatin1Char(':'));
        if (parts.size() != 3 || parts.at(1).toInt() <= 0) {
            QTextStream(stderr) << "Not path:bytes:milliseconds: " << trickle << "\n";
            return 1;
        }
        KOVTest::HttpServer::Behaviour behaviour;
        behaviour.trickleBytes = parts.at(1).toInt();
        behaviour.trickleIntervalMs = parts.at(2).toInt();
        server.setBehaviour(parts.at(0), behaviour);
    }
    // Port 0, the default, lets the system choose one; text that is not a number also converts to
    // 0.
    if (!server.listen(quint16(parser.value(QStringLiteral("port")).toUInt()))) {
        QTextStream(stderr) << "Cannot listen on port " << parser.value(QStringLiteral("port")) << "\n";
        return 1;
    }
    // Prints the port actually bound and flushes with endl, so a process reading standard output
    // learns it when 0 was asked for.
    QTextStream(stdout) << "listening on " << server.port() << Qt::endl;
    return application.exec();
}
