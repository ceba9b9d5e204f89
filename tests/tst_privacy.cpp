// What the program writes to its files holds no password, no line a catalogue or a server forged, and is the
// user's alone to read.

#include <QDirIterator>
#include <QtTest>

#include "app/logging.h"
#include "app/startup.h"
#include "uifixture.h"

using KOV::Models::Package;

namespace {

const QStringList passwords { "m1rr0rPW", "s3cr3tPW", "l1nkPW" };

// log.txt's handler for as long as it lives.
class LogFileHandler
{
public:
    LogFileHandler()
        : m_previous(qInstallMessageHandler(KOV::logMessageHandler))
    {
    }
    ~LogFileHandler() { qInstallMessageHandler(m_previous); }
    Q_DISABLE_COPY_MOVE(LogFileHandler)

private:
    QtMessageHandler m_previous;
};

} // namespace

class TestPrivacy final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Package::registerMetaTypes(); }
    void logLines_data();
    void logLines();
    void nothingSecretInFiles();
};

void TestPrivacy::logLines_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("written");
    QTest::newRow("a version with a line of its own")
        << "Interrupted installation of package 5 (version 1.0\nCatalogue accepted : forged line)"
        << "Interrupted installation of package 5 (version 1.0\\nCatalogue accepted : forged line)";
    QTest::newRow("a carriage return and a line separator")
        << QStringLiteral("a\rb\u2028c\u0085d") << "a\\rb\\u2028c\\u0085d";
    QTest::newRow("an escape sequence") << "name \x1b[2Jcleared"
                                        << "name \\u001b[2Jcleared";
    QTest::newRow("a password in a link")
        << "Header Error - \"http://bob:m1rr0rPW@127.0.0.1:18909/a/missing2.7z\""
        << "Header Error - \"http://127.0.0.1:18909/a/missing2.7z\"";
    QTest::newRow("a user alone, twice in a line")
        << "https://alice@mirror.example/a.7z then https://eve:x@other.example/b.7z"
        << "https://mirror.example/a.7z then https://other.example/b.7z";
    QTest::newRow("an address without one stays")
        << "mail me at someone@example.org about http://host/a@b.7z"
        << "mail me at someone@example.org about http://host/a@b.7z";
}

void TestPrivacy::logLines()
{
    QFETCH(QString, message);
    QFETCH(QString, written);
    KOVTest::TemporaryHome home;
    {
        LogFileHandler handler;
        qWarning().noquote() << message;
    }
    QCOMPARE(KOVTest::readFile(KOV::logFilePath()), written.toUtf8() + "\n");
}

void TestPrivacy::nothingSecretInFiles()
{
    KOVTest::UiFixture fixture;
    LogFileHandler handler;
    QVERIFY(KOVTest::make7z(fixture.home.path() + "/served/p1.7z", [&] {
        const QString source = fixture.home.path() + "/src/p1";
        KOVTest::writeFile(source + "/file.txt", "one");
        return source;
    }()));
    const auto withPassword = [&](const QString &user, const QString &password, const QString &path) {
        QUrl url(fixture.server.url(path));
        url.setUserName(user);
        url.setPassword(password);
        return url.toString();
    };
    const auto version = [](const QString &link, const QStringList &mirrors, const QString &extract) {
        return QJsonArray { QJsonObject { { "version", "1.0" },
                                          { "link", link },
                                          { "mirrors", QJsonArray::fromStringList(mirrors) },
                                          { "install", QJsonObject { { "extract", extract } } } } };
    };
    // The first: its link is gone, its mirror has it. The second: nothing to be had.
    fixture.catalogue
        = QJsonArray { QJsonObject { { "id", 1 },
                                     { "name", QJsonObject { { "en", "One" } } },
                                     { "versions", version(withPassword("bob", "m1rr0rPW", "/missing.7z"),
                                                           { withPassword("alice", "s3cr3tPW", "/p1.7z") },
                                                           "Resources/plugins/P1") } },
                       QJsonObject { { "id", 2 },
                                     { "name", QJsonObject { { "en", "Two" } } },
                                     { "versions", version(withPassword("carol", "l1nkPW", "/gone.7z"), {},
                                                           "Resources/plugins/P2") } } };
    fixture.publish();
    for (int id : { 1, 2 }) {
        QString latest;
        fixture.controller->installPackage(fixture.package(id), latest);
    }
    QTRY_COMPARE_WITH_TIMEOUT(fixture.package(1)->state(), Package::INSTALLED, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.package(2)->state(), Package::DOWNLOAD_ERROR, 30000);
    QVERIFY(fixture.settings->writeNow());

    // What the user is told, and every file the program wrote.
    for (const QString &password : passwords)
        QVERIFY2(!fixture.package(2)->failureReason().contains(password),
                 qPrintable(fixture.package(2)->failureReason()));
    QStringList read;
    QStringList folders { fixture.home.path() };
    if (!fixture.home.dataPath().startsWith(fixture.home.path()))
        folders << fixture.home.dataPath();
    for (const QString &folder : qAsConst(folders)) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            // The test's own: the catalogue it serves and the archives' sources.
            if (file.contains("/served/") || file.contains("/src/")
                || file == fixture.home.path() + "/packages.json")
                continue;
            const QByteArray content = KOVTest::readFile(file);
            for (const QString &password : passwords)
                QVERIFY2(!content.contains(password.toUtf8()), qPrintable(password + " in " + file));
            read << QFileInfo(file).fileName();
        }
    }
    QVERIFY2(read.contains("log.txt") && read.contains("download.db") && read.contains("packages.db"),
             qPrintable(read.join(' ')));

#ifndef Q_OS_WIN
    // The data folder and what names the user's folders are the user's alone (Windows keeps a user's
    // application data to that user).
    const auto owner = QFile::ReadOwner | QFile::WriteOwner;
    QCOMPARE(QFileInfo(fixture.home.dataPath()).permissions()
                 & ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             owner | QFile::ExeOwner);
    for (const QString &file : { KOV::logFilePath(), fixture.home.dataPath() + "/packages.db",
                                 fixture.home.dataPath() + "/download.db", fixture.settings->fileName() })
        QCOMPARE(QFileInfo(file).permissions() & ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser),
                 owner);
#endif
}

QTEST_MAIN(TestPrivacy)
#include "tst_privacy.moc"
