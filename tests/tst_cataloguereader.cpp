/*
 * Tests the catalogue readers against QJsonDocument and against each other. CatalogueParser::read
 * is the fast reading, and it refuses some documents that CatalogueReader::read still reads.
 * KOVTest::readingDisagreement compares a document's reading with the reference. Hand-written
 * documents, generated long lists, random damage from a fixed seed and the fuzz corpus all feed
 * that comparison. Other tests cover files read in place through CatalogueFile, version ordering
 * against QVersionNumber, and the size limit derived from memory.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QVersionNumber>
#include <QtTest>

#include <algorithm>

#include "catalogueagreement.h"
#include "managers/catalogue/cataloguefile.h"
#include "managers/catalogue/catalogueparser.h"
#include "managers/catalogue/cataloguereader.h"
#include "managers/catalogue/packagereader.h"
#include "models/versionnumber.h"
#include "testsupport.h"
#include "ui/shared/changelogmarkup.h"

using KOV::Managers::CatalogueReader;
using KOV::Models::Package;

namespace {

// Long enough that two threads share the reading: what either finds counts.
QByteArray longList(int count = 1500)
{
    // Each package after the first is preceded by ",\n ". The replacements in
    // longListsReadAlike_data search for that separator, so the two must match.
    QByteArray list = "[";
    for (int id = 1; id <= count; ++id) {
        // The version is "1." followed by id mod 7, so versions repeat across packages: id 8 gets
        // 1.1, the same as id 1.
        list
            += (id > 1 ? ",\n " : "") + QByteArray(R"({"id": )") + QByteArray::number(id)
               + R"(, "type": "PLUGIN", "name": {"en": "Package )" + QByteArray::number(id)
               + R"(", "de": "Paket"}, "versions": [{"version": "1.)" + QByteArray::number(id % 7)
               + R"(", "link": "http://h/p.7z", "log": ["a \"quoted\" line"], "install": {"extract": "Resources/plugins/P"}}]})";
    }
    return list + "]";
}

// One to three small damages at random places of `good`, between `from` and `to`.
QByteArray damaged(const QByteArray &good, QRandomGenerator &random, int from, int to)
{
    // The characters a damage may write or insert, mostly ones that carry meaning in JSON, plus a
    // few bytes beyond ASCII.
    const QByteArray significant = "[]{}\":,\\ -.0123456789eEtfnu\x80\xc3\xff";
    QByteArray document = good;
    // One to three changes, since bounded(3) gives 0, 1 or 2.
    const int changes = 1 + random.bounded(3);
    for (int change = 0; change < changes; ++change) {
        // The end is cut to the current size, because an earlier removal may have shortened the
        // document below to. For the whole catalogue, from is 0 and to is its size.
        const int at = from + random.bounded(qMin(to, document.size()) - from);
        switch (random.bounded(4)) {
        // Overwrite one byte.
        case 0:
            document[at] = significant.at(random.bounded(significant.size()));
            break;
        case 1:
            // Remove 1 to 8 bytes, or fewer where the document ends sooner.
            document.remove(at, 1 + random.bounded(8));
            break;
        case 2:
            // Insert one byte.
            document.insert(at, significant.at(random.bounded(significant.size())));
            break;
        default:
            // Insert a copy of 1 to 12 bytes taken from anywhere in the document, which can repeat
            // whole tokens or keys.
            document.insert(at, document.mid(random.bounded(document.size()), 1 + random.bounded(12)));
            break;
        }
    }
    return document;
}

void compareWithReference(const QByteArray &document)
{
    // An empty text means the readings agree. Otherwise the text becomes the failure message.
    const QString disagreement = KOVTest::readingDisagreement(document);
    QVERIFY2(disagreement.isEmpty(), qPrintable(disagreement));
}

// A catalogue with escapes, text beyond ASCII, repeated keys and values of unexpected types.
QByteArray richCatalogue()
{
    // Seven packages, among them ids written as 2.0, 2147483648 and -7, repeated keys, and a
    // German name with the unknown escape \x that simdjson refuses.
    return QByteArray(
        "[\n"
        "  {\"id\": 1, \"type\": \"PLUGIN\", \"paid\": true, \"icon\": \"http://h/i.png\", \"manual_url\": "
        "\"m\", \"help_url\": \"h\",\n"
        "   \"name\": {\"en\": \"Lib \\\"one\\\"\", \"de\": \"Bibliothek \\u00fc\\ud83d\\ude00 \\/ \\x\"},\n"
        "   \"short_description\": {\"en\": \"Short\"}, \"description\": {\"de\": 5, \"en\": \"<b>x</b>\"},\n"
        "   \"banner\": [\"a.png\", 3, \"b.png\"],\n"
        "   \"versions\": [\n"
        "     {\"version\": \"1.10\", \"link\": \"http://h/a.7z\", \"sha256\": \"ABCDEF\", \"size\": "
        "1234.0,\n"
        "      \"depends\": [\"2:1.0\", null], \"log\": [\"fixed\\ttabs\", \"Grüße\"],\n"
        "      \"install\": {\"extract\": \"Resources/plugins/One\", \"preserve\": [\"a.ini\"], \"backup\": "
        "[\"b/c\"]},\n"
        "      \"uninstall\": {\"remove\": [\"Resources/plugins/One\"]}},\n"
        "     {\"version\": \"1.9\", \"size\": -5, \"install\": 7, \"uninstall\": {\"remove\": \"x\"}},\n"
        "     \"not an object\", {\"version\": \"2.0\", \"version\": \"1.2\", \"size\": 1e3}]},\n"
        "  {\"id\": 2.0, \"name\": {\"de\": \"Zwei\", \"de\": \"Zwo\"}, \"versions\": [{\"version\": "
        "\"3\"}], \"versions\": [{\"version\": \"4\"}]},\n"
        "  {\"id\": 2147483648, \"versions\": [{}]},\n"
        "  {\"id\": -7, \"paid\": \"yes\", \"n\\u0061me\": {\"en\": \"escaped key\"}, \"versions\": "
        "[{\"version\": \"1.0.0\"}]},\n"
        "  {\"id\": 9, \"versions\": []},\n"
        "  {\"id\": 10, \"versions\": [{\"version\": \"1\"}], \"versions\": \"none\"},\n"
        "  {\"id\": 11, \"name\": {\"en\": \"no language\"}, \"versions\": [{\"version\": \"0.1\"}, "
        "{\"version\": \"0.1.0\"}]}\n"
        "]\n");
}

} // namespace

class TestCatalogueReader final : public QObject
{
    Q_OBJECT
private slots:
    void malformedDocuments_data();
    void malformedDocuments();
    void changeLogRange_data();
    void changeLogRange();
    void readsWhatQJsonDocumentReads_data();
    void readsWhatQJsonDocumentReads();
    void mutatedCataloguesReadAlike();
    void standardJsonNeedsNoSecondReading();
    void filesReadInPlace_data();
    void filesReadInPlace();
    void pagesGivenBackReadAlike();
    void longListsReadAlike_data();
    void longListsReadAlike();
    void versionsOrderedAsQVersionNumber_data();
    void versionsOrderedAsQVersionNumber();
    void sizeLimitFollowsMemory_data();
    void sizeLimitFollowsMemory();
};

void TestCatalogueReader::malformedDocuments_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("ids"); // the packages read, in order, with their version counts

    // One valid package, id 1 with one version, pasted into most rows.
    const QByteArray good = R"({"id":1,"versions":[{"version":"1.0"}]})";
    QTest::newRow("empty") << QByteArray() << "";
    // A document cut short yields no packages at all, not even those before the cut.
    QTest::newRow("cut in the middle") << QByteArray("[" + good + ",{\"id\":2,\"vers") << "";
    QTest::newRow("object at the top") << good << "";
    QTest::newRow("string at the top") << QByteArray("\"[]\"") << "";
    QTest::newRow("nested far too deep") << QByteArray(QByteArray(5000, '[') + QByteArray(5000, ']')) << "";
    // Elements that are not objects are passed over, so only id 1 with its one version is read.
    QTest::newRow("elements that are not objects") << QByteArray("[1,\"x\",null,[]," + good + "]") << "1:1";
    // A versions key holding an object, not an array, leaves the package without versions, and the
    // package is dropped.
    QTest::newRow("versions not an array") << QByteArray(R"([{"id":3,"versions":{"version":"1.0"}}])") << "";
    QTest::newRow("version entries that are not objects still count")
        << QByteArray(R"([{"id":4,"versions":[7,"x"]}])") << "4:2";
    QTest::newRow("id as a string reads as 0") << QByteArray(R"([{"id":"5","versions":[{}]}])") << "0:1";
    QTest::newRow("fractional id is no id") << QByteArray(R"([{"id":6.9,"versions":[{}]}])") << "0:1";
    // Duplicate ids are not merged.
    QTest::newRow("same id twice keeps both, in order")
        << QByteArray("[" + good + "," + good + "]") << "1:1 1:1";
    QTest::newRow("trailing garbage after the array") << QByteArray("[" + good + "] x") << "";
    // A leading byte order mark is skipped.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[" + good + "]") << "1:1";
}

void TestCatalogueReader::malformedDocuments()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, ids);
    QStringList read;
    for (const auto &package : CatalogueReader::read(document, QStringLiteral("de"))) {
        // Every package read straight from a document is AVAILABLE.
        QCOMPARE(package->state(), Package::AVAILABLE);
        for (const auto &version : package->versions()) {
            // Every version carries both instruction records, so no step meets a null one.
            QVERIFY(version->install);
            QVERIFY(version->uninstall);
        }
        // Each package is written as id:versionCount, and the packages are joined with spaces.
        read << QStringLiteral("%1:%2").arg(package->id()).arg(package->versions().size());
    }
    QCOMPARE(read.join(QLatin1Char(' ')), ids);
}

void TestCatalogueReader::changeLogRange_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("html");

    // The document holds 1.0, 1.2 and 1.1, in that order, and only 1.1 has no log.
    QTest::newRow("two newer")
        << "1.0"
        << "1.2"
        << "<strong>1.2</strong><ul><li>b</li></ul><strong>1.1</strong><p>Not available></p>";
    QTest::newRow("empty target means the newest") << "1.1"
                                                   << ""
                                                   << "<strong>1.2</strong><ul><li>b</li></ul>";
    // Giving the same version, an older target, or no installed version all lead to empty markup.
    QTest::newRow("same version") << "1.2"
                                  << "1.2"
                                  << "";
    QTest::newRow("older target") << "1.2"
                                  << "1.0"
                                  << "";
    QTest::newRow("nothing installed") << ""
                                       << "1.2"
                                       << "";
}

void TestCatalogueReader::changeLogRange()
{
    QFETCH(QString, installed);
    QFETCH(QString, target);
    QFETCH(QString, html);
    const auto packages = CatalogueReader::read(
        R"([{"id":2,"versions":[{"version":"1.0","log":["a"]},{"version":"1.2","log":["b"]},{"version":"1.1"}]}])",
        QStringLiteral("en"));
    QCOMPARE(packages.size(), 1);
    // While the package is still AVAILABLE, the markup is empty even though an installed version
    // is given. Only after setState(INSTALLED) does between produce it.
    QCOMPARE(KOV::Ui::ChangeLogMarkup::between(packages.first(), installed, target), QString());
    packages.first()->setState(Package::INSTALLED);
    QCOMPARE(KOV::Ui::ChangeLogMarkup::between(packages.first(), installed, target), html);
}

void TestCatalogueReader::readsWhatQJsonDocumentReads_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("rich") << richCatalogue();
    // Where JSON parsers differ, the scanner does as QJsonDocument does.
    const char *quirks[] = {
        "[01]",
        "[1.]",
        "[.5]",
        "[-]",
        "[1e400]",
        "[1e-400]",
        "[1E5]",
        "[-0]",
        "[+1]",
        "[TRUE]",
        "[true]",
        "[tru]",
        "[nul]",
        "[null ]",
        "[9223372036854775808]",
        "[1e5.5]",
        "[\"\\ud800\"]",
        "[\"\\ud800\\udc00\"]",
        "[\"a\tb\"]",
        "[\"a\x01b\"]",
        "[\"\xed\xa0\x80\"]",
        "[\"\xc0\xaf\"]",
        "[\"\xf4\x90\x80\x80\"]",
        "[\"\xff\"]",
        "[\"\xe2\x82\"]",
        "[\"\xf0\x9f\x98\x80\"]",
        "[\"\xef\xbf\xbf\"]",
        "[\"\\x\"]",
        "[\"\\\xc3\"]",
        "[\"\\\xc3\xa9\"]",
        "[\"\\u12\"]",
        "[\"\\u12g4\"]",
        "[\"\\",
        "[1,]",
        "[,1]",
        "{}",
        "[] ",
        " []",
        "\xEF\xBB\xBF[]",
        "\xEF\xBB\xBF",
        "[\x0b]",
        "[\f]",
        "[{\"a\":1,}]",
        "[{,}]",
        "[{\"a\"}]",
        "[{1:2}]",
        "[1 2]",
        "[\"abc",
        "[",
        "]",
        "",
        "[{\"id\":1,\"versions\":[{}]}]x",
        "[{\"id\":1,\"versions\":[{}]}]\r\n\t ",
        "[{}",
        "[{\"a\":}]",
        "[{\"a\" : 1 , \"b\" :[ ] }]",
        "[{\"id\":1e2,\"versions\":[{\"size\":\"9\"}]}]",
        "[{\"id\":-0.0,\"versions\":[{\"size\":9e15}]}]",
        "[{\"id\":1,\"versions\":[{\"size\":true}]}]",
    };
    // Row names are the bytes percent-encoded, so control and high bytes stay printable in the
    // output.
    for (const char *quirk : quirks)
        QTest::newRow(qPrintable(QString::fromLatin1(QByteArray(quirk).toPercentEncoding())))
            << QByteArray(quirk);
    // The length 7 is given because the literal holds a NUL, where reading it as a plain char
    // pointer would stop.
    QTest::newRow("nul inside a string") << QByteArray("[\"a\0b\"]", 7);
    // Log entries of every kind: strings, a number, null and a nested array, followed by a version
    // with an empty log.
    QTest::newRow("change-log lines of every kind") << QByteArray(
        "[{\"id\":1,\"versions\":[{\"version\":\"1\",\"log\":[\"\xc3\xa9\\u00e9\",5,\"\",\"a\\u0000b\","
        "null,\"\xf0\x9f\x98\x80 \\ud83d\\ude00\",[\"x\"],\"\\n\"]},{\"version\":\"0\",\"log\":[]}]}]");
    // Short texts that recur, written with escapes: simdjson unescapes them into a buffer that the next
    // package reuses, so the shared texts must not point there.
    QByteArray escaped = "[";
    // 300 packages whose type, version, dependency, log line and extract folder are written with
    // escapes. They repeat with id mod 2, 7, 5 and 3.
    for (int id = 1; id <= 300; ++id) {
        escaped += QByteArray(id > 1 ? "," : "") + "{\"id\":" + QByteArray::number(id) + ",\"type\":\""
                   + (id % 2 ? "PLUG\\u0049N" : "LIBR\\u0041RY") + "\",\"versions\":[{\"version\":\"1\\u002e"
                   + QByteArray::number(id % 7) + "\",\"depends\":[\"\\u0031:1.0\"],\"log\":[\"Fix\\u0065d "
                   + QByteArray::number(id % 5) + "\"],\"install\":{\"extract\":\"A\\/"
                   + QByteArray::number(id % 3) + "\"}}]}";
    }
    QTest::newRow("escaped short texts in many packages") << escaped + "]";
    // The depths 1023, 1024 and 1025 fall on either side of 1024, so documents just under, at and
    // just over that depth are compared.
    for (int depth : { 1023, 1024, 1025 }) {
        QTest::newRow(qPrintable(QStringLiteral("arrays %1 deep").arg(depth)))
            << QByteArray(QByteArray(depth, '[') + QByteArray(depth, ']'));
        // The outer array plus depth − 1 objects give the same number of levels as the array rows.
        QTest::newRow(qPrintable(QStringLiteral("objects %1 deep").arg(depth))) << QByteArray(
            "[" + QByteArray("{\"a\":").repeated(depth - 1) + "1" + QByteArray(depth - 1, '}') + "]");
    }
    const QDir corpus(QStringLiteral(KOV_SOURCE_DIR "/tests/fuzz/corpus"));
    // Sorted by name, so the rows come in the same order at every run.
    for (const QString &name : corpus.entryList(QDir::Files, QDir::Name)) {
        QFile file(corpus.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::newRow(qPrintable("corpus/" + name)) << file.readAll();
    }
}

void TestCatalogueReader::readsWhatQJsonDocumentReads()
{
    QFETCH(QByteArray, document);
    compareWithReference(document);
}

void TestCatalogueReader::mutatedCataloguesReadAlike()
{
    // Thousands of small damages to a good catalogue, the same ones at every run.
    const QByteArray good = richCatalogue();
    // One generator serves both loops, so the second loop's damages also follow from the draws of
    // the first.
    QRandomGenerator random(20261210);
    for (int round = 0; round < 3000; ++round) {
        compareWithReference(damaged(good, random, 0, good.size()));
        // A failure inside compareWithReference only leaves that function, so the loop stops here
        // and reports the first disagreement rather than thousands.
        if (QTest::currentTestFailed())
            return;
    }
    // Where a long list's first quarter ends, the two threads' parts meet.
    const QByteArray list = longList(320);
    // A list of 320 packages, damaged within 1500 bytes either side of a quarter of its length.
    for (int round = 0; round < 60; ++round) {
        compareWithReference(damaged(list, random, list.size() / 4 - 1500, list.size() / 4 + 1500));
        if (QTest::currentTestFailed())
            return;
    }
}

void TestCatalogueReader::standardJsonNeedsNoSecondReading()
{
    // Only what simdjson refuses is read twice: standard JSON, escapes, nesting and odd types included, once.
    QByteArray document = richCatalogue();
    // Removes the unknown escape, so the document becomes standard JSON.
    document.replace(" \\x\"", "\"");
    QVector<QSharedPointer<Package>> packages;
    QString error;
    QVERIFY2(KOV::Managers::CatalogueParser::read(document, 0, QStringLiteral("de"), &packages, &error),
             qPrintable(error));
    QCOMPARE(packages.size(), 5);
    QVector<QSharedPointer<Package>> lenient;
    QVERIFY(CatalogueReader::readLeniently(document, QStringLiteral("de"), &lenient, &error));
    // Field by field, the fast reading matches the lenient one.
    QCOMPARE(KOVTest::catalogueFields(packages), KOVTest::catalogueFields(lenient));
    // A byte order mark is skipped, not refused.
    QVERIFY(KOV::Managers::CatalogueParser::read("\xEF\xBB\xBF" + document, 0, QStringLiteral("de"),
                                                 &packages, &error));
    // Elements that are no packages are passed over, not a reason to read again.
    const QByteArray scalars = "[1, \"x\", null, true, " + document.mid(document.indexOf('[') + 1);
    // Four scalars are put in front of the first package, just after the opening bracket.
    QVERIFY2(KOV::Managers::CatalogueParser::read(scalars, 0, QStringLiteral("de"), &packages, &error),
             qPrintable(error));
    // Still 5 packages, since the scalars add none.
    QCOMPARE(packages.size(), 5);
    // Nor does that take a number QJsonDocument refuses.
    QVERIFY(!KOV::Managers::CatalogueParser::read("[1e-400, " + document.mid(document.indexOf('[') + 1), 0,
                                                  QStringLiteral("de"), &packages, &error));
    // What simdjson refuses and QJsonDocument takes: an unknown escape.
    QVERIFY(
        !KOV::Managers::CatalogueParser::read(richCatalogue(), 0, QStringLiteral("de"), &packages, &error));
    // richCatalogue still holds its unknown escape. The fast reading refuses it, yet
    // CatalogueReader::read reads it.
    QVERIFY(CatalogueReader::read(richCatalogue(), QStringLiteral("de"), &packages, &error));
}

void TestCatalogueReader::filesReadInPlace_data()
{
    QTest::addColumn<int>("size");
    // The parser reads a little past the end: read in place where the last page leaves room, a page's end
    // would be a crash.
    QTest::newRow("room after it in its last page") << 3 * 4096 - 100;
    QTest::newRow("too little room in its last page") << 3 * 4096 - 10;
    QTest::newRow("ends on a page's end") << 3 * 4096;
    QTest::newRow("small") << 200;
}

void TestCatalogueReader::filesReadInPlace()
{
    QFETCH(int, size);
    QByteArray document = R"([{"id": 4, "name": {"en": "Four"}, "versions": [{"version": "1.0"}]}])";
    // Spaces pad the document to exactly size bytes. They are JSON whitespace after the array, so
    // the content reads the same.
    document += QByteArray(size - document.size(), ' ');
    QTemporaryDir folder;
    QFile written(folder.filePath("packages.json"));
    QVERIFY(written.open(QIODevice::WriteOnly) && written.write(document) == size);
    written.close();
    // The limit passed is the largest size the file may have. At the end, a limit one byte below
    // the file's size makes it unreadable.
    const KOV::Managers::CatalogueFile file(written.fileName(), CatalogueReader::maximumDocumentSize());
    QVERIFY(file.isReadable());
    QCOMPARE(file.bytes(), document);
    // However the file is held, at least 64 readable bytes follow its end.
    QVERIFY(file.readableAfter() >= 64);
    QVector<QSharedPointer<Package>> packages;
    QString error;
    QVERIFY(
        CatalogueReader::read(file.bytes(), file.readableAfter(), QStringLiteral("en"), &packages, &error));
    QCOMPARE(packages.size(), 1);
    QCOMPARE(packages.first()->name(), QStringLiteral("Four"));
    // Too large is refused before a byte is read.
    QVERIFY(!KOV::Managers::CatalogueFile(written.fileName(), size - 1).isReadable());
}

void TestCatalogueReader::pagesGivenBackReadAlike()
{
    // Packages of 3 KB: a batch of them is large enough for its pages to be given back once read.
    QByteArray document = "[";
    for (int id = 1; id <= 600; ++id) {
        // Each description is 3000 copies of one letter, chosen by id mod 26.
        document += (id > 1 ? ",\n" : "")
                    + QStringLiteral(R"({"id": %1, "name": {"en": "P%1"}, "description": {"en": "%2"}, )"
                                     R"("versions": [{"version": "1.%1"}]})")
                          .arg(id)
                          .arg(QString(3000, QChar('a' + id % 26)))
                          .toUtf8();
    }
    document += "]\n";
    // Room after it in its last page: the file is mapped.
    document += QByteArray((4096 + 100 - document.size() % 4096) % 4096, ' ');
    QTemporaryDir folder;
    QVERIFY(KOVTest::writeFile(folder.filePath("packages.json"), document));
    const KOV::Managers::CatalogueFile file(folder.filePath("packages.json"),
                                            CatalogueReader::maximumDocumentSize());
    // The padding above brings the size to 100 past a page boundary. With a remainder r, (4196 −
    // r) mod 4096 spaces are added; for r = 1000 that is 3196, and 1000 + 3196 = 4196 leaves 100.
    // That leaves 3996 bytes of room, and the file is mapped.
    QVERIFY(file.isMapped());
    QVector<QSharedPointer<Package>> expected;
    QVector<QSharedPointer<Package>> mapped;
    QVector<QSharedPointer<Package>> inMemory;
    QString error;
    // The lenient reading of the same bytes is the expected result for both in-place readings.
    QVERIFY(CatalogueReader::readLeniently(document, QStringLiteral("en"), &expected, &error));
    QVERIFY(CatalogueReader::read(file.bytes(), file.readableAfter(), QStringLiteral("en"), &mapped, &error,
                                  {}, true));
    QCOMPARE(KOVTest::catalogueFields(mapped), KOVTest::catalogueFields(expected));
    // A document in memory, read in place, is the caller's and left whole.
    QByteArray held = document;
    // Reserving the padding leaves capacity − size bytes after the data, which are passed as the
    // room readable after it.
    held.reserve(held.size() + KOV::Managers::CatalogueParser::padding);
    QVERIFY(
        CatalogueReader::read(held, held.capacity() - held.size(), QStringLiteral("en"), &inMemory, &error));
    QCOMPARE(KOVTest::catalogueFields(inMemory), KOVTest::catalogueFields(expected));
    // After the reading, the buffer is compared byte for byte with the document to show it was
    // left whole.
    QVERIFY(held == document);
}

void TestCatalogueReader::longListsReadAlike_data()
{
    const QByteArray list = longList();
    QTest::addColumn<QByteArray>("document");
    // Whether CatalogueParser::read takes the document on its own.
    QTest::addColumn<bool>("bySimdjson");
    QTest::newRow("plain") << list << true;
    // Package 1400 of 1500 lies near the end.
    QTest::newRow("an unknown escape near the end")
        << QByteArray(list).replace("Package 1400", "Package \\x") << false;
    // A leading zero, as in 01, breaks the number.
    QTest::newRow("a broken number near the end")
        << QByteArray(list).replace(R"("id": 1401)", R"("id": 01)") << false;
    // The ",\n " separator written by longList makes this search match exactly one place.
    QTest::newRow("a missing comma near the end")
        << QByteArray(list).replace("},\n {\"id\": 1402", "}\n {\"id\": 1402") << false;
    QTest::newRow("something after the list") << list + " x" << false;
    QTest::newRow("nested too deep near the end") << QByteArray(list).replace(
        R"("type": "PLUGIN")", QByteArray(R"("type": )") + QByteArray(1100, '[') + QByteArray(1100, ']'))
                                                  << false;
    // The first quarter of the document is read from a copy of its own while the rest is walked: damages on
    // either side of where it ends, and ends that fall where no package does.
    QTest::newRow("a broken number in the first quarter")
        << QByteArray(list).replace(R"("id": 100,)", R"("id": 0100,)") << false;
    QTest::newRow("a missing comma in the first quarter")
        << QByteArray(list).replace("},\n {\"id\": 200,", "}\n {\"id\": 200,") << false;
    QTest::newRow("nested too deep in the first quarter") << QByteArray(list).replace(
        R"("id": 50, "type": "PLUGIN")",
        QByteArray(R"("id": 50, "type": )") + QByteArray(1100, '[') + QByteArray(1100, ']'))
                                                          << false;
    QTest::newRow("a broken number just after the first quarter")
        << QByteArray(list).replace(R"("id": 400,)", R"("id": 0400,)") << false;
    // 40000 closing braces inside a name: they belong to the string, so the document stays valid
    // and the fast reading takes it.
    const QByteArray braces = R"("Package 370)" + QByteArray(40000, '}');
    QTest::newRow("the first quarter ends inside a text of braces")
        << QByteArray(list).replace(R"("Package 370)", braces) << true;
    QByteArray objects = "[";
    for (int i = 0; i < 4000; ++i)
        objects += R"({"a": 1}, )";
    // Inserted before package 370 as one more top-level element: an array of 4001 objects, which
    // is no package and is passed over.
    const QByteArray listAt370 = ",\n " + objects + R"({"b": 2}],)" + "\n {\"id\": 370,";
    QTest::newRow("the first quarter ends inside a list of objects")
        << QByteArray(list).replace(",\n {\"id\": 370,", listAt370) << true;
    // The x after the 2 makes that list invalid past the point where the quarter ends.
    QTest::newRow("the first quarter ends inside a list of objects damaged after it")
        << QByteArray(list).replace(",\n {\"id\": 370,",
                                    QByteArray(listAt370).replace(R"({"b": 2})", R"({"b": 2x})"))
        << false;
}

void TestCatalogueReader::longListsReadAlike()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, bySimdjson);
    QVector<QSharedPointer<Package>> packages;
    QString error;
    // The fast reading's result must match the row's bySimdjson column.
    QCOMPARE(KOV::Managers::CatalogueParser::read(document, 0, QStringLiteral("de"), &packages, &error),
             bySimdjson);
    // Every row is compared with the reference. CatalogueReader::read must then succeed for each
    // row the fast reading takes, and may fail for the others.
    compareWithReference(document);
    // Whichever thread made them, they belong to the one that asked.
    QVERIFY(CatalogueReader::read(document, QStringLiteral("de"), &packages, &error) || !bySimdjson);
    for (const auto &package : qAsConst(packages))
        QCOMPARE(package->thread(), QThread::currentThread());
}

void TestCatalogueReader::versionsOrderedAsQVersionNumber_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    const QStringList versions { "1.2",
                                 "1.2.0",
                                 "1.10",
                                 "1.9",
                                 "2",
                                 "10",
                                 "1.2-beta",
                                 "1.2.",
                                 "",
                                 "abc",
                                 " 1.0",
                                 "+1",
                                 "1..2",
                                 "01.2",
                                 "0",
                                 "0.0",
                                 "1.2.3.4.5.6",
                                 "1.2.3.4.5.6.7",
                                 "1.2.3.4.5.6.8",
                                 "2147483647",
                                 "2147483648.1",
                                 "1234567890",
                                 "999999999.1",
                                 "3.0.0.0",
                                 "3",
                                 "1.0rc1",
                                 "v1.0",
                                 "1.-2" };
    // Every pair, both ways: the fast reading of plain numbers must sort as QVersionNumber sorts.
    for (const QString &a : versions) {
        // 28 versions give 784 rows, so each pair is compared both ways, a against b and b against
        // a.
        for (const QString &b : versions)
            QTest::addRow("%s vs %s", qPrintable(a), qPrintable(b)) << a << b;
    }
}

void TestCatalogueReader::versionsOrderedAsQVersionNumber()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    // Only the sign is compared, since the two compare functions may return different magnitudes.
    const auto sign = [](int value) {
        return (value > 0) - (value < 0);
    };
    const QVersionNumber first = QVersionNumber::fromString(a);
    const QVersionNumber second = QVersionNumber::fromString(b);
    QCOMPARE(sign(KOV::Models::VersionNumber::compare(a, b)), sign(QVersionNumber::compare(first, second)));
    // The same number however it is spelled ("2" and "2.0"), as packages.db's oldest rows need it.
    QCOMPARE(KOV::Models::VersionNumber::sameNumber(a, b),
             !first.isNull() && !second.isNull() && first.normalized() == second.normalized());
}

void TestCatalogueReader::sizeLimitFollowsMemory_data()
{
    QTest::addColumn<qint64>("memory");
    QTest::addColumn<qint64>("catalogue");
    QTest::addColumn<bool>("read");
    constexpr qint64 mebibyte = 1024 * 1024;
    // 429,000,000 bytes, about 409 MiB, which the row names take as 100,000 rich packages.
    constexpr qint64 richHundredThousand = 429 * 1000 * 1000;
    // Unknown memory is passed as 0 and gives a 64 MiB limit: 64 MiB is read, 65 MiB is not.
    QTest::newRow("memory unknown: as before") << qint64(0) << 64 * mebibyte << true;
    QTest::newRow("memory unknown: no more") << qint64(0) << 65 * mebibyte << false;
    QTest::newRow("small machine: never below 64 MiB") << 256 * mebibyte << 64 * mebibyte << true;
    // With 4 GiB the limit reaches 429,000,000 bytes, with 2 GiB it does not, and even with 64 GiB
    // it stays below 1025 MiB.
    QTest::newRow("4 GiB: 100,000 rich packages") << 4096 * mebibyte << richHundredThousand << true;
    QTest::newRow("2 GiB: not 100,000 rich packages") << 2048 * mebibyte << richHundredThousand << false;
    QTest::newRow("64 GiB: never past 1 GiB") << 65536 * mebibyte << 1025 * mebibyte << false;
}

void TestCatalogueReader::sizeLimitFollowsMemory()
{
    QFETCH(qint64, memory);
    QFETCH(qint64, catalogue);
    QFETCH(bool, read);
    // A catalogue is read exactly when its size is no larger than the limit for that memory.
    QCOMPARE(catalogue <= CatalogueReader::sizeLimitFor(memory), read);
}

// No widgets are needed, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestCatalogueReader)
#include "tst_cataloguereader.moc"
