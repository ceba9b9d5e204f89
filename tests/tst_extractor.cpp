/*
 * Tests P7ZipExtractor, which drives the 7z program, and the ArchiveNames checks. They cover the
 * Linux argument list, Windows quoting and command lines, names refused under each system's rules,
 * and real extraction: overwriting files, taking paths literally, failing promptly on bad archives
 * and refusing entries or links that lead out of the destination. init creates a fresh temporary
 * folder and makes it the current folder, so relative archive paths resolve inside it; cleanup
 * leaves that folder before deleting it. Archives are made with KOVTest::make7z or by running 7z
 * directly.
 */
#include <QtTest>

#include "extractors/archivenames.h"
#include "extractors/p7zipextractor.h"
#include "testsupport.h"

using KOV::Extractors::ArchiveNames;
using KOV::Extractors::P7ZipExtractor;

class TestExtractor final : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void linuxArguments();
    void windowsQuoting_data();
    void windowsQuoting();
    void windowsCommandLine();
    void namesWindowsRefuses_data();
    void namesWindowsRefuses();
    void extractsOverExistingFiles();
    void pathsAreTakenLiterally_data();
    void pathsAreTakenLiterally();
    void failsPromptly_data();
    void failsPromptly();
    void refusesEntriesOutside_data();
    void refusesEntriesOutside();
    void linkOutsideIsNotFollowed();

private:
    // Absolute path of name inside this test's temporary folder; path("") gives the folder itself
    // with a trailing slash.
    QString path(const QString &name) const { return m_dir->path() + QLatin1Char('/') + name; }
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestExtractor::init()
{
    m_dir.reset(new QTemporaryDir);
    // Relative archive paths given to the extractor resolve against this folder.
    QDir::setCurrent(m_dir->path());
}

void TestExtractor::cleanup()
{
    // Leaves the temporary folder before it is removed.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    m_dir.reset();
}

void TestExtractor::linuxArguments()
{
    // The relative archive becomes absolute against the current folder. -spd turns off 7-Zip's
    // wildcard matching, -aoa overwrites existing files, and -p gives an empty password so an
    // encrypted archive fails instead of prompting.
    const QStringList arguments = P7ZipExtractor::extractArguments(QStringLiteral("cache/p.7z"));
    QCOMPARE(arguments, QStringList({ "x", "-spd", path("cache/p.7z"), "-o.", "-aoa", "-p" }));
}

void TestExtractor::windowsQuoting_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "C:\\X-Plane\\p.7z"
                           << "\"C:\\X-Plane\\p.7z\"";
    QTest::newRow("blanks") << "C:\\X Plane 12\\p.7z"
                            << "\"C:\\X Plane 12\\p.7z\"";
    // A trailing backslash would otherwise escape the closing quote.
    QTest::newRow("folder with trailing separator") << "D:\\X Plane\\Custom Scenery\\"
                                                    << "\"D:\\X Plane\\Custom Scenery\\\\\"";
    // Each trailing backslash is doubled, so two become four before the closing quote.
    QTest::newRow("two trailing backslashes") << "D:\\a\\\\"
                                              << "\"D:\\a\\\\\\\\\"";
    // A quote inside the argument is escaped with a backslash.
    QTest::newRow("quote inside") << "a\"b"
                                  << "\"a\\\"b\"";
    // The backslash before a quote is doubled and one more escapes the quote: a\"b becomes
    // "a\\\"b".
    QTest::newRow("backslash before quote") << "a\\\"b"
                                            << "\"a\\\\\\\"b\"";
    // Backslashes that come before no quote, as at the start of a UNC path, stay as they are.
    QTest::newRow("UNC path") << "\\\\server\\share\\x"
                              << "\"\\\\server\\share\\x\"";
}

void TestExtractor::windowsQuoting()
{
    QFETCH(QString, argument);
    QFETCH(QString, quoted);
    QCOMPARE(P7ZipExtractor::windowsQuote(argument), quoted);
}

void TestExtractor::windowsCommandLine()
{
    // The archive as this system spells an absolute path ("Z:\\cache\\..." under Windows).
    const auto native = [](const QString &path) {
        return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    };
    // The destination loses its trailing slash and follows -o inside quotes, so a trailing
    // backslash cannot escape the quote.
    QCOMPARE(P7ZipExtractor::windowsExtractCommandLine(QStringLiteral("/cache/my p.7z"), "/X-Plane 12/Sub/"),
             QStringLiteral("x -spd \"%1\" -o\"%2\" -aoa -p")
                 .arg(native("/cache/my p.7z"), native("/X-Plane 12/Sub")));
    // The list command asks for the technical listing with an empty password and wildcards off.
    QCOMPARE(P7ZipExtractor::windowsListCommandLine(QStringLiteral("/cache/p.7z")),
             QStringLiteral("l -slt -p -spd \"%1\"").arg(native("/cache/p.7z")));
}

void TestExtractor::namesWindowsRefuses_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("onWindows"); // the start of why; "" when Windows takes them
    QTest::addColumn<QString>("onLinux");
    // COM10, lpt and console are not reserved device names, so Windows takes them.
    QTest::newRow("ordinary") << QStringList { "Mine/mine.xpl", "console/x.txt", "COM10", "lpt" } << ""
                              << "";
    QTest::newRow("a device") << QStringList { "CON" } << "Windows keeps the name CON for a device"
                              << "";
    QTest::newRow("a device with an extension")
        << QStringList { "docs\\Aux.txt" } << "Windows keeps the name Aux.txt for a device"
        << "";
    QTest::newRow("a numbered port as a folder")
        << QStringList { "a/com1/b.txt" } << "Windows keeps the name com1 for a device"
        << "";
    QTest::newRow("a wildcard") << QStringList { "what?.txt" } << "Windows allows no ? in a file name"
                                << "";
    QTest::newRow("a pipe") << QStringList { "a|b" } << "Windows allows no | in a file name"
                            << "";
    // A name ending in a dot is refused under both rules.
    QTest::newRow("a dot at the end") << QStringList { "name." } << "its name would not stay"
                                      << "its name would not stay";
    QTest::newRow("a control character") << QStringList { QString("a\tb") } << "its name would not stay"
                                         << "its name would not stay";
    // Two paths that differ only in letter case are refused only under Windows rules, and the
    // message names both spellings.
    QTest::newRow("one file in two spellings")
        << QStringList { "Mine/Data.txt", "Mine/other", "mine/data.TXT" } << "Mine/Data.txt and mine/data.TXT"
        << "";
}

void TestExtractor::namesWindowsRefuses()
{
    QFETCH(QStringList, paths);
    QFETCH(QString, onWindows);
    QFETCH(QString, onLinux);
    // Returns the first refusal of a single path, or else what sameFile says about the whole list;
    // an empty result means accepted.
    const auto why = [&paths](ArchiveNames::Rules rules) {
        for (const QString &path : paths) {
            const QString refusal = ArchiveNames::refusal(path, rules);
            if (!refusal.isEmpty())
                return refusal;
        }
        return ArchiveNames::sameFile(paths, rules);
    };
    for (const auto &expected : { qMakePair(ArchiveNames::Rules::Windows, onWindows),
                                  qMakePair(ArchiveNames::Rules::Posix, onLinux) }) {
        const QString told = why(expected.first);
        // The expected text is only the start of the message, so startsWith is used; the full
        // message is shown on failure.
        QVERIFY2(expected.second.isEmpty() ? told.isEmpty() : told.startsWith(expected.second),
                 qPrintable(told));
    }
}

void TestExtractor::extractsOverExistingFiles()
{
    QVERIFY(KOVTest::writeFile(path("src/plugin/a.txt"), "new a"));
    QVERIFY(KOVTest::writeFile(path("src/plugin/deep/b.txt"), "new b"));
    QVERIFY(KOVTest::make7z(path("p.7z"), path("src")));
    // An older a.txt already lies in the destination and must be replaced by the archive's copy.
    QVERIFY(KOVTest::writeFile(path("dest dir/plugin/a.txt"), "old a"));

    KOVTest::LogCapture log;
    P7ZipExtractor extractor;
    QSignalSpy finished(&extractor, &P7ZipExtractor::finished);
    QElapsedTimer timer;
    timer.start();
    // A relative archive path is resolved against the current folder.
    QVERIFY(extractor.extract(QStringLiteral("p.7z"), path("dest dir/")));
    QVERIFY(timer.elapsed() < 20000);
    // finished must be emitted once, and extraction must end within 20 seconds.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(KOVTest::readFile(path("dest dir/plugin/a.txt")), QByteArray("new a"));
    QCOMPARE(KOVTest::readFile(path("dest dir/plugin/deep/b.txt")), QByteArray("new b"));
#ifdef Q_OS_WIN
    QVERIFY(log.contains(QStringLiteral("Extract paramenter :  \"x -spd ")));
#else
    // On Linux the logged argument list must show the archive as an absolute path followed by -o.
    QVERIFY(log.contains(
        QStringLiteral("Extract paramenter :  (\"x\", \"-spd\", \"%1\", \"-o.\"").arg(path("p.7z"))));
#endif
    // A successful extraction logs no error line.
    QCOMPARE(log.count(QStringLiteral("Extractor Error : ")), 0);
}

void TestExtractor::pathsAreTakenLiterally_data()
{
    // Characters 7-Zip reads as wildcards, or "*" in -o as the archive's name. A decoy archive lies where the
    // wildcard would also lead.
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("decoy");
    QTest::addColumn<QString>("destination");
    QTest::newRow("a star in the archive's folder") << "cache*/p.7z"
                                                    << "cacheX/p.7z"
                                                    << "dest";
    QTest::newRow("a question mark in the archive's name") << "cache/p?.7z"
                                                           << "cache/pX.7z"
                                                           << "dest";
    QTest::newRow("stars in the folder to unpack into")
        << "cache/p.7z" << QString() << "X-Plane *12*/Star*Dir/Sub";
    QTest::newRow("a leading dash and an at sign") << "-cache/@p.7z" << QString() << "-dest/@sub";
}

void TestExtractor::pathsAreTakenLiterally()
{
    QFETCH(QString, archive);
    QFETCH(QString, decoy);
    QFETCH(QString, destination);
#ifdef Q_OS_WIN
    // These rows need * or ? in a file name, so they cannot run on Windows.
    if ((archive + destination).contains(QLatin1Char('*')) || archive.contains(QLatin1Char('?')))
        QSKIP("Windows allows no * or ? in a file name");
#endif
    QVERIFY(KOVTest::writeFile(path("src/real.txt"), "real"));
    QVERIFY(KOVTest::make7z(path(archive), path("src")));
    // The decoy lies where the wildcard in the archive's path would also match.
    if (!decoy.isEmpty()) {
        QVERIFY(KOVTest::writeFile(path("decoy/decoy.txt"), "decoy"));
        QVERIFY(KOVTest::make7z(path(decoy), path("decoy")));
    }
    P7ZipExtractor extractor;
    // Listing finds one entry only, so the decoy archive was not read as well.
    QCOMPARE(extractor.list(path(archive)).entries.size(), 1);
    QVERIFY(extractor.extract(path(archive), path(destination)));
    QCOMPARE(KOVTest::readFile(path(destination + "/real.txt")), QByteArray("real"));
    QStringList unpacked;
    // Collects every .txt file under the test folder, so any file extracted to an unexpected place
    // shows up in the comparison.
    QDirIterator it(path(""), { "*.txt" }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        unpacked << QDir(path("")).relativeFilePath(it.next());
    unpacked.sort();
    QStringList expected { "src/real.txt", destination + "/real.txt" };
    if (!decoy.isEmpty())
        expected << "decoy/decoy.txt";
    expected.sort();
    // Only the source, the one extracted copy and the decoy's own source may exist; for example,
    // no folder named after the archive through the * in -o.
    QCOMPARE(unpacked, expected);
}

void TestExtractor::failsPromptly_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("encrypted") << 0;
    QTest::newRow("encrypted headers") << 1;
    QTest::newRow("truncated") << 2;
    QTest::newRow("not an archive") << 3;
    QTest::newRow("missing") << 4;
}

void TestExtractor::failsPromptly()
{
    QFETCH(int, kind);
    QVERIFY(KOVTest::writeFile(path("src/secret.txt"), QByteArray(100000, 's')));
    // Kinds 0 and 1 encrypt the archive, 1 its headers too; the empty -p password then makes 7-Zip
    // fail rather than wait for input.
    if (kind == 0)
        QVERIFY(KOVTest::make7z(path("p.7z"), path("src"), { "-pverysecret" }));
    else if (kind == 1)
        QVERIFY(KOVTest::make7z(path("p.7z"), path("src"), { "-pverysecret", "-mhe=on" }));
    else if (kind == 2) {
        // Stored without compression, so halving the file cuts through the data.
        QVERIFY(KOVTest::make7z(path("p.7z"), path("src"), { "-mx=0" }));
        QFile file(path("p.7z"));
        QVERIFY(file.resize(file.size() / 2));
    } else if (kind == 3) {
        // Kind 4 writes no file at all.
        QVERIFY(KOVTest::writeFile(path("p.7z"), "<html>Not Found</html>"));
    }

    KOVTest::LogCapture log;
    P7ZipExtractor extractor;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!extractor.extract(path("p.7z"), path("dest/")));
    QVERIFY(timer.elapsed() < 20000);
    // The reason and 7-Zip's exit code, in that order.
    const QStringList errors = log.lines().filter(QRegularExpression(QStringLiteral("^Extractor Error : ")));
    // Exactly two error lines are logged, and the second ends with a non-zero exit code.
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors.at(1).contains(QRegularExpression(QStringLiteral(" [1-9][0-9]*$"))),
             qPrintable(errors.at(1)));
}

void TestExtractor::refusesEntriesOutside_data()
{
    QTest::addColumn<bool>("absolute");
    QTest::newRow("../ entry") << false;
    QTest::newRow("absolute entry") << true;
}

void TestExtractor::refusesEntriesOutside()
{
    QFETCH(bool, absolute);
    QVERIFY(KOVTest::writeFile(path("work/inner/ok.txt"), "ok"));
    QVERIFY(KOVTest::writeFile(path("work/evil.txt"), "evil"));
    QProcess sevenZip;
    if (absolute) {
        sevenZip.setWorkingDirectory(path("work"));
        // -spf stores full paths, so one entry keeps its absolute path and, in the other row, its
        // ../ prefix.
        sevenZip.start(QStringLiteral("7z"),
                       { "a", "-bd", "-spf", path("p.7z"), path("work/evil.txt"), "inner/ok.txt" });
    } else {
        sevenZip.setWorkingDirectory(path("work/inner"));
        sevenZip.start(QStringLiteral("7z"), { "a", "-bd", "-spf", path("p.7z"), "../evil.txt", "ok.txt" });
    }
    QVERIFY(sevenZip.waitForFinished(30000));
    QCOMPARE(sevenZip.exitCode(), 0);

    P7ZipExtractor extractor;
    // The archive is refused as a whole: not even the harmless ok.txt is extracted.
    QVERIFY(!extractor.extract(path("p.7z"), path("dest/a/")));
    QVERIFY(!QFileInfo::exists(path("dest/evil.txt")));
    QVERIFY(!QFileInfo::exists(path("dest/a/evil.txt")));
    QVERIFY(!QFileInfo::exists(path("dest/a/ok.txt")));
}

void TestExtractor::linkOutsideIsNotFollowed()
{
    // A link that leads out of the destination, then a file written through it.
    QVERIFY(QDir().mkpath(path("links")));
    // Relative to dest/x, this target resolves to the test folder's "outside", the folder created
    // further down.
    QVERIFY(QFile::link(QStringLiteral("../../outside"), path("links/escape")));
    QVERIFY(KOVTest::writeFile(path("through/escape/p.txt"), "written through the link"));
    QVERIFY(QDir().mkpath(path("outside")));
    QProcess first;
    first.setWorkingDirectory(path("links"));
    // -snl stores escape as a link rather than the folder it points to.
    first.start(QStringLiteral("7z"), { "a", "-bd", "-snl", path("p.7z"), "escape" });
    QVERIFY(first.waitForFinished(30000));
    QProcess second;
    second.setWorkingDirectory(path("through"));
    // A second file is added to the same archive under escape/, so extracting it would write
    // through the link.
    second.start(QStringLiteral("7z"), { "a", "-bd", path("p.7z"), "escape/p.txt" });
    QVERIFY(second.waitForFinished(30000));

    P7ZipExtractor extractor;
    QVERIFY(!extractor.extract(path("p.7z"), path("dest/x/")));
    // Nothing reached the outside folder, and no link or file was made beside the destination
    // either.
    QVERIFY(QDir(path("outside")).isEmpty());
    QVERIFY(!QFileInfo::exists(path("dest/outside")));
}

QTEST_MAIN(TestExtractor)
#include "tst_extractor.moc"
