// Only what the publisher signed is shown and installed: minisign signatures, checked here and by Debian's
// minisign both ways, and the refusals of altered, unknown, rolled-back and expired catalogues.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "controllers/catalogue/cataloguetrust.h"
#include "managers/minisign.h"
#include "ui/list/packagecontainer.h"
#include "ui/list/tilelist.h"
#include "uifixture.h"

using KOV::Controllers::CatalogueTrust;
using KOV::Controllers::PackageController;
using KOV::Managers::Minisign;
using KOV::Models::Package;

namespace {

struct KeyPair
{
    // Secret seed filled by Minisign::generate and later handed to Minisign::sign together with
    // the public key's id.
    QByteArray seed;
    Minisign::PublicKey key;
};

// Each call draws a new random pair, so a second call gives the "another key" that the refusal
// cases need.
KeyPair newKey()
{
    KeyPair pair;
    Minisign::generate(&pair.seed, &pair.key);
    return pair;
}

// Builds the trusted comment in the form parseFreshness reads, for example comment(4, t) gives
// "serial=4 expires=" followed by t in ISO form; converting to UTC first yields the trailing Z,
// without which the "local time" row shows the comment is refused.
QByteArray comment(qint64 serial, const QDateTime &expires)
{
    return "serial=" + QByteArray::number(serial)
           + " expires=" + expires.toUTC().toString(Qt::ISODate).toLatin1();
}

// An expiry far enough ahead that checks made with the current time are never refused as expired.
QDateTime nextYear()
{
    return QDateTime::currentDateTimeUtc().addDays(365);
}

// Flips one bit of line `line` (0-based) of a signature file, at its middle.
QByteArray flipped(QByteArray text, int line)
{
    QList<QByteArray> lines = text.split('\n');
    QByteArray &target = lines[line];
    if (line == 1 || line == 3) {
        QByteArray raw = QByteArray::fromBase64(target);
        raw[raw.size() / 2 + 5] = char(raw.at(raw.size() / 2 + 5) ^ 1);
        target = raw.toBase64();
    } else {
        // Text lines are altered in place at their second-to-last character, which keeps the line
        // the same length.
        target[target.size() - 2] = char(target.at(target.size() - 2) ^ 1);
    }
    // Joining with the same separator restores every other byte, so exactly one bit differs from
    // the input.
    return lines.join('\n');
}

// Runs a program in a folder and returns its exit code, or -1 on a crash or after 30 seconds
// without finishing; callers compare with 0.
int run(const QString &program, const QStringList &arguments, const QString &folder,
        QByteArray *output = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // Standard error is merged into the output so a failing tool's message reaches QVERIFY2.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Standard input gets end-of-file at once, so a program that reads it does not wait until the
    // timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000))
        return -1;
    // Output is read only once the process has finished; after a timeout it is left untouched.
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

// Each slot ending in _data feeds rows to the slot of the same name without it, as QtTest runs
// data-driven tests.
class TestSignature final : public QObject
{
    Q_OBJECT
private slots:
    void signatures_data();
    void signatures();
    void keyFiles_data();
    void keyFiles();
    void keyFolder();
    void freshness_data();
    void freshness();
    void minisignSignsWeVerify_data();
    void minisignSignsWeVerify();
    void weSignMinisignVerifies_data();
    void weSignMinisignVerifies();
    void catalogueRefusals_data();
    void catalogueRefusals();
    void unverifiedIsSaidOnce();
    void signedVersionNeedsAChecksum();
    void keptAcrossAReset();
    void trustCannotShrink_data();
    void trustCannotShrink();

private:
    // Empty when no minisign is found on the search path; the two interoperability tests skip in
    // that case.
    QString minisign() const { return QStandardPaths::findExecutable(QStringLiteral("minisign")); }
};

// Every alteration is tried with both algorithms, whose identifiers "ED" (prehashed) and "Ed" are
// checked after parsing.
void TestSignature::signatures_data()
{
    QTest::addColumn<bool>("prehashed");
    QTest::addColumn<int>(
        "alteration"); // -1 none; 0 the message; 1-3 a line of the signature file; 4 another key
    QTest::addColumn<int>("check");
    for (const bool prehashed : { true, false }) {
        const char *variant = prehashed ? "ED" : "Ed";
        QTest::addRow("%s, as signed", variant) << prehashed << -1 << int(Minisign::Check::Valid);
        QTest::addRow("%s, the message altered", variant)
            << prehashed << 0 << int(Minisign::Check::BadSignature);
        // Flipping the message signature gives BadSignature rather than BadTrustedComment, so the
        // message signature is checked before the global one.
        QTest::addRow("%s, the signature altered", variant)
            << prehashed << 1 << int(Minisign::Check::BadSignature);
        // Altering the trusted comment or the global signature gives the same verdict, since the
        // global signature covers the trusted comment.
        QTest::addRow("%s, the trusted comment altered", variant)
            << prehashed << 2 << int(Minisign::Check::BadTrustedComment);
        QTest::addRow("%s, the global signature altered", variant)
            << prehashed << 3 << int(Minisign::Check::BadTrustedComment);
        QTest::addRow("%s, another key", variant) << prehashed << 4 << int(Minisign::Check::UnknownKey);
    }
}

// Signs a small JSON message with serial 4, applies the row's alteration, then verifies against
// one key.
void TestSignature::signatures()
{
    QFETCH(bool, prehashed);
    QFETCH(int, alteration);
    QFETCH(int, check);
    const KeyPair pair = newKey();
    QVERIFY(pair.key.isValid());
    QByteArray message = "[{\"id\": 1}]\n";
    QByteArray file = Minisign::sign(message, pair.seed, pair.key.id, comment(4, nextYear()), prehashed);
    QVERIFY(!file.isEmpty());
    if (alteration == 0)
        message[3] = 'X';
    else if (alteration >= 1 && alteration <= 3)
        file = flipped(file, alteration);
    Minisign::Signature signature;
    // Parsing must still succeed after a flip, which is why flipped keeps the base64 lines
    // decodable.
    QVERIFY(Minisign::parseSignature(file, &signature));
    QCOMPARE(signature.algorithm, QByteArray(prehashed ? "ED" : "Ed"));
    // For alteration 4 the only key offered is a freshly made one, so the signature's key id is
    // not among the keys.
    const QVector<Minisign::PublicKey> keys { alteration == 4 ? newKey().key : pair.key };
    QCOMPARE(int(Minisign::verify(message, signature, keys)), check);
    // A prehash computed elsewhere gives the same answer.
    if (prehashed)
        QCOMPARE(int(Minisign::verify(message, signature, keys, Minisign::blake2b512(message))), check);
}

// Valid texts are a full .pub file, the bare key line and that line with a CRLF ending; everything
// else must yield an invalid key.
void TestSignature::keyFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    const KeyPair pair = newKey();
    QTest::newRow("a .pub file") << Minisign::publicKeyFile(pair.key) << true;
    QTest::newRow("the key line alone") << Minisign::publicKeyLine(pair.key) << true;
    QTest::newRow("with a carriage return") << Minisign::publicKeyLine(pair.key) + "\r\n" << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("not base64") << QByteArray("RW$$$$") << false;
    QTest::newRow("too short") << Minisign::publicKeyLine(pair.key).left(20) << false;
    // Text shaped like a minisign secret-key file must not pass as a public key.
    QTest::newRow("a secret key") << QByteArray(
        "untrusted comment: minisign encrypted secret key\nRWQAAEIy"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")
                                  << false;
    // One extra line after the two lines of a .pub file is enough to refuse it.
    QTest::newRow("three lines") << Minisign::publicKeyFile(pair.key) + "x\n" << false;
}

void TestSignature::keyFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    const Minisign::PublicKey key = Minisign::parsePublicKey(text);
    QCOMPARE(key.isValid(), valid);
    // Round trip: the file written from a parsed key parses back to an equal key.
    if (valid)
        QCOMPARE(Minisign::parsePublicKey(Minisign::publicKeyFile(key)), key);
}

void TestSignature::keyFolder()
{
    // Only regular files of a key's size are read: anything else is skipped, and the start goes on.
    QTemporaryDir dir;
    const KeyPair pair = newKey();
    QVERIFY(KOVTest::writeFile(dir.filePath("good.pub"), Minisign::publicKeyFile(pair.key)));
#ifdef Q_OS_UNIX
    // A link to the zero device is not a regular file; on Unix it adds one logged refusal, hence 2
    // here and 1 elsewhere.
    QVERIFY(QFile::link("/dev/zero", dir.filePath("zero.pub")));
    const int refused = 2;
#else
    const int refused = 1;
#endif
    // A folder whose name ends in .pub must be passed over as well.
    QVERIFY(QDir().mkdir(dir.filePath("folder.pub")));
    // A valid key padded with 5000 newlines is too large to be read, though its text starts with a
    // key.
    QVERIFY(KOVTest::writeFile(dir.filePath("large.pub"),
                               Minisign::publicKeyFile(newKey().key) + QByteArray(5000, '\n')));
    KOVTest::LogCapture log;
    // Of the four entries only good.pub yields a key.
    QCOMPARE(CatalogueTrust::keysIn(dir.path()), QVector<Minisign::PublicKey> { pair.key });
    QCOMPARE(log.count("Not read as a key"), refused);
}

// A serial of -1 marks a comment that parseFreshness must refuse; otherwise it is the serial it
// must read.
void TestSignature::freshness_data()
{
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<qint64>("serial"); // -1: not taken
    QTest::newRow("both") << QByteArray("serial=12 expires=2027-01-31T12:00:00Z") << qint64(12);
    // Other words are ignored and the two fields may come in either order.
    QTest::newRow("other order, other words")
        << QByteArray("timestamp:1 expires=2027-01-31T12:00:00Z serial=3") << qint64(3);
    QTest::newRow("no serial") << QByteArray("expires=2027-01-31T12:00:00Z") << qint64(-1);
    QTest::newRow("no expiry") << QByteArray("serial=3") << qint64(-1);
    QTest::newRow("local time") << QByteArray("serial=3 expires=2027-01-31T12:00:00") << qint64(-1);
    QTest::newRow("negative serial") << QByteArray("serial=-3 expires=2027-01-31T12:00:00Z") << qint64(-1);
    QTest::newRow("no date") << QByteArray("serial=3 expires=soon") << qint64(-1);
    // One reading only: what another tool might take otherwise is refused.
    QTest::newRow("serial twice") << QByteArray("serial=1 serial=99 expires=2027-01-31T12:00:00Z")
                                  << qint64(-1);
    QTest::newRow("expiry twice") << QByteArray(
        "serial=3 expires=2027-01-31T12:00:00Z expires=2037-01-31T12:00:00Z")
                                  << qint64(-1);
    QTest::newRow("an offset before the Z")
        << QByteArray("serial=3 expires=2027-01-31T12:00:00+05:00Z") << qint64(-1);
    QTest::newRow("fractions of a second")
        << QByteArray("serial=3 expires=2027-01-31T12:00:00.000Z") << qint64(-1);
    QTest::newRow("a signed serial") << QByteArray("serial=+3 expires=2027-01-31T12:00:00Z") << qint64(-1);
    // 2^53 is the highest serial taken and 2^53+1 is refused; beyond 2^53 a double, as used for
    // JSON numbers, no longer holds every integer exactly.
    QTest::newRow("serial 2^53") << QByteArray("serial=9007199254740992 expires=2027-01-31T12:00:00Z")
                                 << qint64(9007199254740992);
    QTest::newRow("serial above 2^53")
        << QByteArray("serial=9007199254740993 expires=2027-01-31T12:00:00Z") << qint64(-1);
    QTest::newRow("serial 2^63-1") << QByteArray("serial=9223372036854775807 expires=2027-01-31T12:00:00Z")
                                   << qint64(-1);
}

// Every accepted row uses the same expiry, so one expected UTC instant covers them all.
void TestSignature::freshness()
{
    QFETCH(QByteArray, comment);
    QFETCH(qint64, serial);
    CatalogueTrust::Freshness found;
    QCOMPARE(CatalogueTrust::parseFreshness(comment, &found), serial >= 0);
    if (serial >= 0) {
        QCOMPARE(found.serial, serial);
        QCOMPARE(found.expires, QDateTime(QDate(2027, 1, 31), QTime(12, 0), Qt::UTC));
    }
}

void TestSignature::minisignSignsWeVerify_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::newRow("prehashed, minisign's default") << false;
    QTest::newRow("legacy") << true;
}

// Interoperability: minisign makes the key and the signature, and CatalogueTrust must read both.
void TestSignature::minisignSignsWeVerify()
{
    QFETCH(bool, legacy);
    if (minisign().isEmpty())
        QSKIP("Debian's minisign is not installed (scripts/deps installs it)");
    QTemporaryDir dir;
    // -W creates the secret key without a password, so minisign asks nothing while closed stdin
    // gives it no input.
    QVERIFY(run(minisign(), { "-G", "-W", "-p", "k.pub", "-s", "k.key" }, dir.path()) == 0);
    const QByteArray catalogue = "[{\"id\": 7, \"versions\": []}]\n";
    QVERIFY(KOVTest::writeFile(dir.path() + "/packages.json", catalogue));
    // -t sets the trusted comment in the format parseFreshness reads, here with serial 9.
    QStringList arguments {
        "-S", "-s", "k.key", "-m", "packages.json", "-t", QString::fromLatin1(comment(9, nextYear()))
    };
    // -l selects the legacy, not prehashed signature.
    if (legacy)
        arguments << "-l";
    QByteArray output;
    QVERIFY2(run(minisign(), arguments, dir.path(), &output) == 0, output.constData());
    // minisign writes the signature next to the message as packages.json.minisig.
    const QByteArray signature = KOVTest::readFile(dir.path() + "/packages.json.minisig");
    // The folder also holds k.key and the catalogue, yet only k.pub must be taken as a key.
    const QVector<Minisign::PublicKey> keys = CatalogueTrust::keysIn(dir.path());
    QCOMPARE(keys.size(), 1);

    const CatalogueTrust trust(keys, dir.path() + "/trust/");
    const auto now = QDateTime::currentDateTimeUtc();
    // check only reports; called twice it gives the same verdict, and the freshness it returns
    // carries the signed serial.
    QCOMPARE(trust.check(catalogue, signature, now).verdict, CatalogueTrust::Accepted);
    QCOMPARE(trust.check(catalogue, signature, now).freshness.serial, qint64(9));
    // One flipped byte anywhere is refused; so is another key.
    QByteArray altered = catalogue;
    // Index 2 of the catalogue is the opening quote of "id".
    altered[2] = 'x';
    QCOMPARE(trust.check(altered, signature, now).verdict, CatalogueTrust::Invalid);
    for (int line = 1; line <= 3; ++line)
        QCOMPARE(trust.check(catalogue, flipped(signature, line), now).verdict, CatalogueTrust::Invalid);
    QCOMPARE(
        CatalogueTrust({ newKey().key }, dir.path() + "/trust/").check(catalogue, signature, now).verdict,
        CatalogueTrust::Invalid);
    // A missing signature is reported as Unsigned, distinct from an invalid one.
    QCOMPARE(trust.check(catalogue, QByteArray(), now).verdict, CatalogueTrust::Unsigned);
    // After a higher serial was accepted, this one is a rollback; a year on, it has expired.
    QVERIFY(trust.accept(catalogue, signature, 10));
    QCOMPARE(trust.check(catalogue, signature, now).verdict, CatalogueTrust::Rollback);
    // Accepting a lower serial succeeds without lowering the recorded highest, which stays at 10.
    QVERIFY(trust.accept(catalogue, signature, 9) && trust.highestSerial() == 10);
    const CatalogueTrust fresh(keys, dir.path() + "/other/");
    // A trust folder with no recorded serial, checked 400 days on: past the 365 days given by
    // nextYear, so Expired.
    QCOMPARE(fresh.check(catalogue, signature, now.addDays(400)).verdict, CatalogueTrust::Expired);
}

void TestSignature::weSignMinisignVerifies_data()
{
    QTest::addColumn<bool>("prehashed");
    QTest::newRow("prehashed") << true;
    QTest::newRow("legacy") << false;
}

// Interoperability the other way: our signature and key file must pass minisign -V.
void TestSignature::weSignMinisignVerifies()
{
    QFETCH(bool, prehashed);
    if (minisign().isEmpty())
        QSKIP("Debian's minisign is not installed (scripts/deps installs it)");
    QTemporaryDir dir;
    const KeyPair pair = newKey();
    const QByteArray catalogue = "[]\n";
    const QByteArray trusted = comment(1, nextYear());
    QVERIFY(KOVTest::writeFile(dir.path() + "/packages.json", catalogue));
    QVERIFY(KOVTest::writeFile(dir.path() + "/packages.json.minisig",
                               Minisign::sign(catalogue, pair.seed, pair.key.id, trusted, prehashed)));
    QVERIFY(KOVTest::writeFile(dir.path() + "/k.pub", Minisign::publicKeyFile(pair.key)));
    QByteArray output;
    QCOMPARE(run(minisign(), { "-V", "-p", "k.pub", "-m", "packages.json" }, dir.path(), &output), 0);
    // minisign echoes the trusted comment it verified, so the whole comment we signed must appear
    // in its output.
    QVERIFY2(output.contains("Trusted comment: " + trusted), output.constData());
    // And the key line alone, as a distributor passes it.
    QCOMPARE(
        run(minisign(),
            { "-V", "-P", QString::fromLatin1(Minisign::publicKeyLine(pair.key)), "-m", "packages.json" },
            dir.path()),
        0);
    // After the catalogue changes to [1], minisign must fail with a nonzero exit.
    QVERIFY(KOVTest::writeFile(dir.path() + "/packages.json", "[1]\n"));
    QVERIFY(run(minisign(), { "-V", "-p", "k.pub", "-m", "packages.json" }, dir.path()) != 0);
}

void TestSignature::catalogueRefusals_data()
{
    // A good catalogue (serial 5) is accepted first; then the server has this one.
    QTest::addColumn<QString>("kind");
    // The notice is the message shown above the list; an empty notice means the catalogue is
    // accepted.
    QTest::addColumn<QString>("notice");
    // A fragment expected in the refusal's log line; empty when nothing is refused.
    QTest::addColumn<QString>("logged");
    const QString invalid = QStringLiteral("The catalogue's signature is not valid.");
    QTest::newRow("newer and signed") << "newer" << QString() << QString();
    QTest::newRow("the same again") << "same" << QString() << QString();
    QTest::newRow("unsigned") << "unsigned" << invalid << "the catalogue is not signed";
    QTest::newRow("altered") << "altered" << invalid << "the signature does not match the catalogue";
    QTest::newRow("trusted comment altered") << "comment" << invalid << "the trusted comment does not match";
    QTest::newRow("unknown key") << "unknown" << invalid << "which is not trusted";
    QTest::newRow("no serial") << "noserial" << invalid << "has no serial and expiry";
    QTest::newRow("rollback") << "rollback"
                              << "The catalogue is older than the one already installed from."
                              << "serial 4 is lower than 5";
    QTest::newRow("expired") << "expired"
                             << "The catalogue expired on 2026-01-02 03:04 UTC."
                             << "it expired on";
}

// Each row publishes a second catalogue over the accepted serial-5 one and checks the screen, the
// list and the log.
void TestSignature::catalogueRefusals()
{
    QFETCH(QString, kind);
    QFETCH(QString, notice);
    QFETCH(QString, logged);
    KOVTest::UiFixture fixture;
    const KeyPair pair = newKey();
    // Key and trust folder are set before the first load so it is verified and its serial
    // recorded.
    fixture.controller->setTrustedKeys({ pair.key });
    fixture.controller->setTrustFolder(fixture.home.path() + "/trust/");
    const QString served = fixture.home.path() + "/served/packages.json";
    // Serves a one-package catalogue whose package id is given, signed by the given key with the
    // given trusted comment.
    const auto publish = [&](int id, const QByteArray &trusted, const KeyPair &signer) {
        const QByteArray json
            = QJsonDocument(QJsonArray { QJsonObject {
                                { "id", id },
                                { "name", QJsonObject { { "en", QStringLiteral("Package %1").arg(id) } } },
                                { "versions", QJsonArray { QJsonObject {
                                                  { "version", "1.0" },
                                                  { "link", fixture.server.url("/a.7z") },
                                                  { "sha256", QString(64, QLatin1Char('a')) } } } } } })
                  .toJson();
        QVERIFY(KOVTest::writeFile(served, json));
        QVERIFY(KOVTest::writeFile(served + ".minisig",
                                   Minisign::sign(json, signer.seed, signer.key.id, trusted)));
    };
    // Returns the text of the last notice, "(none)" if none was sent, or "(no answer)" if neither
    // list nor error came within 10 seconds.
    const auto load = [&]() -> QString {
        QSignalSpy list(fixture.controller.data(), &PackageController::list);
        QSignalSpy error(fixture.controller.data(), &PackageController::error);
        QSignalSpy shown(fixture.controller.data(), &PackageController::notice);
        fixture.controller->loadCatalogue();
        if (!QTest::qWaitFor([&] { return list.count() + error.count() > 0; }, 10000))
            return QString("(no answer)");
        return shown.isEmpty() ? QString("(none)") : shown.last().first().toString();
    };
    publish(1, comment(5, nextYear()), pair);
    // Comparing with an empty string requires an accepted load to send a notice with empty text.
    QCOMPARE(load(), QString());
    QVERIFY(fixture.controller->isCatalogueVerified());

    if (kind == "newer") {
        publish(2, comment(6, nextYear()), pair);
    } else if (kind == "same") {
        // An equal serial is not a rollback: the same serial again is accepted.
        publish(2, comment(5, nextYear()), pair);
    } else if (kind == "unsigned") {
        publish(2, comment(6, nextYear()), pair);
        QFile::remove(served + ".minisig");
    } else if (kind == "altered") {
        publish(2, comment(6, nextYear()), pair);
        QByteArray json = KOVTest::readFile(served);
        json.replace("Package 2", "Package 3");
        QVERIFY(KOVTest::writeFile(served, json));
    } else if (kind == "comment") {
        publish(2, comment(6, nextYear()), pair);
        // Replacing serial=6 by serial=9 in the signature file changes the trusted comment without
        // re-signing it.
        QVERIFY(KOVTest::writeFile(served + ".minisig",
                                   KOVTest::readFile(served + ".minisig").replace("serial=6", "serial=9")));
    } else if (kind == "unknown") {
        publish(2, comment(6, nextYear()), newKey());
    } else if (kind == "noserial") {
        // Signed and unexpired, but without a serial the comment is refused.
        publish(2, "expires=2030-01-01T00:00:00Z", pair);
    } else if (kind == "rollback") {
        publish(2, comment(4, nextYear()), pair);
    } else if (kind == "expired") {
        // Serial 7 is higher than 5, but the expiry lies in the past.
        publish(2, comment(7, QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC)), pair);
    }
    KOVTest::LogCapture log;
    // The page loads the catalogue as it is made; a second load beside it changes nothing.
    KOV::Ui::PackageContainer page(fixture.controller);
    page.show();
    QCOMPARE(load(), notice);
    // On screen: the list, and above it the message.
    const auto *label = page.findChild<QLabel *>("CatalogueNotice");
    // The notice label is shown only when there is something to say.
    QCOMPARE(label->isVisible(), !notice.isEmpty());
    QCOMPARE(label->text(), notice);
    // The list stays visible even when the new catalogue is refused.
    QVERIFY(page.findChild<KOV::Ui::TileList *>()->isVisible());
    // Accepted: the new list. Refused: the last accepted one, verified, and log.txt says which check failed.
    QVERIFY(fixture.controller->isCatalogueVerified());
    QCOMPARE(fixture.controller->packages().size(), 1);
    // Package 2 means the new catalogue was taken; on refusal the list still holds package 1 from
    // the accepted serial-5 catalogue.
    QCOMPARE(fixture.controller->packages().first()->id(), notice.isEmpty() ? 2 : 1);
    if (!logged.isEmpty()) {
        // The refusal must be logged under the "Catalogue refused :" prefix with the row's reason.
        QVERIFY2(!log.lines().filter("Catalogue refused :").filter(logged).isEmpty(),
                 qPrintable(log.lines().join('\n')));
        // A restart with no copy kept shows the message in place of the list.
        // The page's own reading may still hold it open, and Windows removes no open file.
        const QString kept = fixture.home.path() + "/trust/packages.json";
        // True once the kept copy is gone, whether this call removed it or it no longer exists.
        const auto removed = [&kept] {
            return QFile::remove(kept) || !QFileInfo::exists(kept);
        };
        // Retried until removal succeeds, since the page may still hold the file open.
        QTRY_VERIFY(removed());
        QSignalSpy error(fixture.controller.data(), &PackageController::error);
        fixture.controller->loadCatalogue();
        // Without the kept copy there is nothing to fall back on, so the refusal arrives as an
        // error with the notice's text.
        QVERIFY(error.wait(10000));
        QCOMPARE(error.first().first().toString(), notice);
    }
}

// With an empty key list the catalogue is read unverified; two loads must log the warning at most
// once.
void TestSignature::unverifiedIsSaidOnce()
{
    // No key trusted at all: read as ever, and log.txt says it once (per start; this process may have said
    // it already).
    KOVTest::UiFixture fixture;
    fixture.controller->setTrustedKeys({});
    fixture.addPackage(1, "One", { "1.0" });
    KOVTest::LogCapture log;
    fixture.publish();
    fixture.publish();
    QCOMPARE(fixture.controller->packages().size(), 1);
    QVERIFY(!fixture.controller->isCatalogueVerified());
    QVERIFY(log.count("Catalogue not verified : ") <= 1);
}

// A verified catalogue whose version has no sha256 must not be installed.
void TestSignature::signedVersionNeedsAChecksum()
{
    KOVTest::UiFixture fixture;
    const KeyPair pair = newKey();
    fixture.controller->setTrustedKeys({ pair.key });
    fixture.controller->setTrustFolder(fixture.home.path() + "/trust/");
    fixture.addPackage(1, "One", { "1.0" });
    const QByteArray json = QJsonDocument(fixture.catalogue).toJson();
    QVERIFY(KOVTest::writeFile(fixture.home.path() + "/packages.json", json));
    QVERIFY(KOVTest::writeFile(fixture.home.path() + "/packages.json.minisig",
                               Minisign::sign(json, pair.seed, pair.key.id, comment(1, nextYear()))));
    fixture.controller->parseCatalogue(fixture.home.path() + "/packages.json");
    QVERIFY(fixture.controller->isCatalogueVerified());
    const auto package = fixture.package(1);
    QString version;
    // Installing fails before any download: the state becomes DOWNLOAD_ERROR and the server
    // receives no request.
    fixture.controller->installPackage(package, version);
    QCOMPARE(package->state(), Package::DOWNLOAD_ERROR);
    QCOMPARE(package->failureReason(),
             QStringLiteral("Version 1.0: This archive has no checksum in the catalogue."));
    QVERIFY(fixture.server.requests().isEmpty());
}

// The default trust folder lies inside the data folder, yet a database reset must keep what it
// holds.
void TestSignature::keptAcrossAReset()
{
    KOVTest::UiFixture fixture;
    const KeyPair pair = newKey();
    fixture.controller->setTrustedKeys({ pair.key });
    const QString trust = CatalogueTrust::defaultFolder();
    QVERIFY(QDir::fromNativeSeparators(trust).startsWith(fixture.home.dataPath()));
    const QByteArray json = "[]\n";
    QVERIFY(KOVTest::writeFile(fixture.home.path() + "/packages.json", json));
    QVERIFY(KOVTest::writeFile(fixture.home.path() + "/packages.json.minisig",
                               Minisign::sign(json, pair.seed, pair.key.id, comment(3, nextYear()))));
    fixture.controller->parseCatalogue(fixture.home.path() + "/packages.json");
    // Parsing a signed catalogue keeps its signature in the trust folder.
    QVERIFY(QFileInfo::exists(trust + "packages.json.minisig"));
    // Reset and a language change empty the records, not what protects against a rollback.
    fixture.controller->resetDatabase();
    // The serial and the catalogue copy survive the reset unchanged.
    QCOMPARE(KOVTest::readFile(trust + "serial"), QByteArray("3\n"));
    QCOMPARE(KOVTest::readFile(trust + "packages.json"), json);
}

void TestSignature::trustCannotShrink_data()
{
    // A catalogue of serial 20 was accepted; then `damage` happens to the trusted state, and the server has a
    // catalogue of serial `offered`.
    QTest::addColumn<QString>("damage");
    // Serial of the catalogue served after the damage; its single package has this id.
    QTest::addColumn<int>("offered");
    // Whether that catalogue must replace the one of serial 20.
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("told"); // the start of what is said on screen
    const QString proven
        = QStringLiteral("The record of the newest catalogue accepted was missing or damaged.");
    // With the serial record gone, the kept signed copy still shows 20, so serial 3 is refused as
    // older.
    QTest::newRow("serial deleted, an older one")
        << "serial deleted" << 3 << false << "The catalogue is older";
    // A newer catalogue is accepted, but the screen says the record was missing or damaged.
    QTest::newRow("serial deleted, a newer one") << "serial deleted" << 21 << true << proven;
    QTest::newRow("serial garbage") << "serial garbage" << 2 << false << "The catalogue is older";
    // A record lowered to 3 does not let serial 4 through: the kept signed serial 20 still counts.
    QTest::newRow("serial lower than signed") << "serial 3" << 4 << false << "The catalogue is older";
    QTest::newRow("serial a folder") << "serial folder" << 5 << false << "The catalogue is older";
    // A plain file where the trust folder was is reported as "is not a folder", and serial 1 is
    // accepted.
    QTest::newRow("a file where trust/ was") << "trust file" << 1 << true << "";
    // Serial 21 is higher, but the recorded clock lies beyond its expiry, so it is refused as
    // expired.
    QTest::newRow("clock set back") << "clock" << 21 << false << "The catalogue expired on";
}

// Accepts serial 20, damages the trust state as the row says, then serves the offered serial.
void TestSignature::trustCannotShrink()
{
    QFETCH(QString, damage);
    QFETCH(int, offered);
    QFETCH(bool, accepted);
    QFETCH(QString, told);
    KOVTest::UiFixture fixture;
    const KeyPair pair = newKey();
    const QString trust = fixture.home.path() + "/trust/";
    fixture.controller->setTrustedKeys({ pair.key });
    fixture.controller->setTrustFolder(trust);
    // The package id equals the serial, so fixture.package(serial) tells which catalogue the list
    // now holds.
    const auto load = [&](int serial, const QDateTime &expires) {
        fixture.catalogue = QJsonArray();
        fixture.addPackage(serial, "Serial", { "1.0" });
        const QByteArray json = QJsonDocument(fixture.catalogue).toJson();
        QVERIFY(KOVTest::writeFile(fixture.home.path() + "/served/packages.json", json));
        QVERIFY(KOVTest::writeFile(fixture.home.path() + "/served/packages.json.minisig",
                                   Minisign::sign(json, pair.seed, pair.key.id, comment(serial, expires))));
        QSignalSpy list(fixture.controller.data(), &PackageController::list);
        QSignalSpy error(fixture.controller.data(), &PackageController::error);
        fixture.controller->loadCatalogue();
        // Waits until the load ends in a list or an error.
        QTRY_VERIFY(list.count() + error.count() > 0);
    };
    load(20, nextYear());
    QVERIFY(fixture.package(20));
    // Kept once the list has its packages; damaged only after that.
    QTRY_COMPARE(KOVTest::readFile(trust + "serial"), QByteArray("20\n"));

    if (damage == "serial deleted")
        QVERIFY(QFile::remove(trust + "serial"));
    else if (damage == "serial garbage")
        QVERIFY(KOVTest::writeFile(trust + "serial", "garbage"));
    else if (damage == "serial 3")
        QVERIFY(KOVTest::writeFile(trust + "serial", "3\n"));
    else if (damage == "serial folder")
        QVERIFY(QFile::remove(trust + "serial") && QDir().mkdir(trust + "serial"));
    else if (damage == "trust file")
        QVERIFY(QDir(trust).removeRecursively() && KOVTest::writeFile(fixture.home.path() + "/trust", "x"));
    else if (damage == "clock")
        // The program saw 2030 before; the clock now says an earlier time.
        QVERIFY(KOVTest::writeFile(trust + "clock", "2030-01-01T00:00:00Z\n"));

    KOVTest::LogCapture log;
    QSignalSpy notice(fixture.controller.data(), &PackageController::notice);
    // The offered catalogue expires a year from now, so only the damage or the serial decides its
    // fate.
    load(offered, QDateTime::currentDateTimeUtc().addYears(1));
    QCOMPARE(bool(fixture.package(offered)), accepted);
    // When the offered catalogue is refused, the serial-20 list stays.
    QCOMPARE(bool(fixture.package(20)), !accepted && damage != "trust file");
    const QString shown = notice.isEmpty() ? QString() : notice.last().first().toString();
    // An empty expectation stands for the trust-file row, whose notice must say the path is not a
    // folder.
    QVERIFY2(told.isEmpty() ? shown.contains("is not a folder") : shown.startsWith(told), qPrintable(shown));
    // Whatever was damaged is said in log.txt too, and a catalogue that is accepted mends it.
    if (damage != "clock")
        QVERIFY2(log.contains("Trust Error : "), qPrintable(log.lines().join('\n')));
    // After acceptance, the deleted record is rewritten with the new serial and the trust state
    // reports no problem.
    if (accepted && damage == "serial deleted") {
        // The copy is written once the list is shown.
        QTRY_COMPARE(KOVTest::readFile(trust + "serial"), QByteArray::number(offered) + "\n");
        QCOMPARE(CatalogueTrust({ pair.key }, trust).state().problem, QString());
    }
}

QTEST_MAIN(TestSignature)
#include "tst_signature.moc"
