// What a catalogue made to hurt can do to the interface: no file, device or pipe it names is opened, no text
// or image it brings costs more than it may, and nothing hangs.

#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QtTest>

#include <atomic>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <zlib.h>

#include "common/imageloader.h"
#include "components/inerthtmlview.h"
#include "managers/catalogue/cataloguereader.h"
#include "ui/detail/packagedetailwidget.h"
#include "ui/list/packagewidget.h"
#include "ui/shared/changelogmarkup.h"
#include "ui/shared/messagebox.h"
#include "uifixture.h"

using KOV::ImageLoader;
using KOV::Components::InertHtmlView;
using KOV::Managers::CatalogueReader;

namespace {

#ifdef Q_OS_UNIX
/** A named pipe that tells whether anybody opened it for reading, without ever blocking them or the test. */
class PipeWatch
{
public:
    // Creates the FIFO with mode 0600 and starts a thread that tries a non-blocking write open
    // every millisecond. Such an open succeeds only while a reader holds the pipe, and m_opened
    // then stays true for good. The descriptor is closed at once and nothing is written, so a
    // reader gets no data.
    explicit PipeWatch(const QString &path)
        : m_path(QFile::encodeName(path))
    {
        ::mkfifo(m_path.constData(), 0600);
        m_thread = std::thread([this] {
            while (!m_stop) {
                // Opening to write without blocking succeeds only while a reader holds the pipe.
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_opened = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // The stop flag is set and the thread joined before the unlink, so the thread never opens the
    // path after it is removed.
    ~PipeWatch()
    {
        m_stop = true;
        m_thread.join();
        ::unlink(m_path.constData());
    }
    // The thread captures this, so the object must neither be copied nor moved.
    Q_DISABLE_COPY_MOVE(PipeWatch)

    bool opened() const { return m_opened; }

private:
    QByteArray m_path;
    // Both flags are atomic because the watch thread writes them while the test thread reads them.
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_opened { false };
    std::thread m_thread;
};
#endif

// Builds one PNG chunk: a 4-byte big-endian length (QDataStream's default byte order), the type,
// the data, then a CRC-32 over type and data. An empty IEND comes to 12 bytes.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk;
    QDataStream stream(&chunk, QIODevice::WriteOnly);
    stream << quint32(data.size());
    chunk += type + data;
    const QByteArray covered = type + data;
    const quint32 crc
        = ::crc32(0, reinterpret_cast<const Bytef *>(covered.constData()), uInt(covered.size()));
    QByteArray tail;
    QDataStream(&tail, QIODevice::WriteOnly) << crc;
    return chunk + tail;
}

/** A small file whose header claims a picture of `width` x `height` pixels. */
QByteArray claimedPng(quint32 width, quint32 height)
{
    // The 13 IHDR bytes are width, height, bit depth 8, colour type 6 (RGBA in PNG) and three zero
    // method bytes. A 20000x20000 claim would need 1.6e9 bytes once decoded, and 7000x7000 would
    // need 196 million, while the file stays near 64 KiB.
    QByteArray header;
    QDataStream(&header, QIODevice::WriteOnly)
        << width << height << quint8(8) << quint8(6) << quint8(0) << quint8(0) << quint8(0);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header)
           + pngChunk("IDAT", QByteArray(64 * 1024, '\0')) + pngChunk("IEND", QByteArray());
}

} // namespace

class TestHostileCatalogue final : public QObject
{
    Q_OBJECT
private slots:
    void markupLoadsNothing_data();
    void markupLoadsNothing();
    void stripKeepsTheText();
    void linksOpenOnlyTheWeb_data();
    void linksOpenOnlyTheWeb();
    void imagesWithinBounds_data();
    void imagesWithinBounds();
    void longTextsAreCut();
    void largeCatalogueIsRefused_data();
    void largeCatalogueIsRefused();
};

void TestHostileCatalogue::markupLoadsNothing_data()
{
    // Each row puts the pipe's path where the markup would fetch a resource.
    QTest::addColumn<QString>("markup"); // %1 is the pipe
    QTest::newRow("image") << R"x(<img src="%1">)x";
    QTest::newRow("image as a file link") << R"x(<img src="file://%1">)x";
    QTest::newRow("style sheet") << R"x(<link rel="stylesheet" type="text/css" href="%1">)x";
    QTest::newRow("body background") << R"x(<body background="%1">text</body>)x";
    QTest::newRow("table background")
        << R"x(<table background="%1"><tr><td background="%1">x</td></tr></table>)x";
    QTest::newRow("css background") << R"x(<p style="background-image: url(%1)">text</p>)x";
    QTest::newRow("imported css") << R"x(<style>@import url("%1");</style><p>text</p>)x";
}

void TestHostileCatalogue::markupLoadsNothing()
{
    QFETCH(QString, markup);
#ifndef Q_OS_UNIX
    QSKIP("a read is seen through a named pipe (mkfifo), which is POSIX's");
#else
    KOVTest::UiFixture fixture;
    // The pipe sits in the fixture's home; any open for reading by the code under test is latched
    // by the watch.
    const PipeWatch pipe(fixture.home.path() + "/pipe");
    const QString html = markup.arg(fixture.home.path() + "/pipe");
    // The same markup goes into the name, both descriptions and the newest version's change log,
    // so every place that renders catalogue text gets it.
    fixture.addPackage(5, html, { "2.0", "1.0" });
    QJsonObject package = fixture.catalogue.at(0).toObject();
    package["description"] = QJsonObject { { "en", html } };
    package["short_description"] = QJsonObject { { "en", html } };
    QJsonArray versions = package["versions"].toArray();
    QJsonObject newest = versions.at(0).toObject();
    newest["log"] = QJsonArray { html };
    versions[0] = newest;
    package["versions"] = versions;
    fixture.catalogue[0] = package;
    fixture.publish();
    // Installed at 1.0, below the 2.0 whose log carries the markup, so the change log built below
    // has an entry to show.
    fixture.markInstalled(5, "1.0");

    // The detail page, the tile, the change-log question and the failure box, all shown and painted.
    KOV::Ui::PackageDetailWidget page(fixture.controller);
    page.resize(1000, 800);
    page.showPackage(fixture.package(5));
    auto *tabs = page.findChild<QTabWidget *>();
    // Each tab is made current and grabbed, so every tab's content is laid out and painted, not
    // only the first.
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        page.grab();
    }
    KOV::Ui::PackageWidget tile(fixture.controller, fixture.package(5));
    tile.show();
    tile.grab();
    // The change-log question is answered No; the failure box that follows takes the second answer
    // the answerer gives.
    KOVTest::ModalAnswerer answerer;
    answerer.enqueue(KOVTest::ModalAnswerer::button(QMessageBox::No));
    KOV::Ui::MessageBox::askAboutHtml(
        &tile, "Change Log",
        KOV::Ui::ChangeLogMarkup::between(fixture.package(5),
                                          fixture.controller->installedVersion(fixture.package(5)), {}),
        "Install ?");
    fixture.package(5)->setState(KOV::Models::Package::DOWNLOAD_ERROR);
    // The question, then the failure, once for the tile and the page together.
    QTRY_COMPARE(answerer.seen().size(), 2);
    // After both boxes, the pipe must stay unopened for a further 50 ms, so a read started late is
    // still seen.
    QVERIFY(KOVTest::holdsFor([&] { return !pipe.opened(); }, 50));
#endif
}

void TestHostileCatalogue::stripKeepsTheText()
{
    // The input mixes what must go (an image on a device, a CSS background) with what must stay
    // (text, bold, a web link, a list).
    const QString stripped = InertHtmlView::strip(
        R"x(<p>Before <img src="/dev/zero" alt="x"> <b>bold</b> <a href="https://example.org/">link</a></p>)x"
        R"x(<ul><li>one</li><li>two</li></ul><div style="background-image: url(/dev/zero)">after</div>)x");
    QVERIFY(!stripped.contains("/dev/zero"));
    QVERIFY(!stripped.contains("<img"));
    // The plain text proves that every visible word survives, in order, once the image and the
    // style are gone.
    QCOMPARE(QTextDocumentFragment::fromHtml(stripped).toPlainText(),
             QStringLiteral("Before bold link\none\ntwo\nafter"));
    QVERIFY(stripped.contains("https://example.org/"));
    QVERIFY(stripped.contains("<b>bold</b>"));
    QVERIFY(stripped.contains("<ul><li>one</li><li>two</li></ul>"));
}

void TestHostileCatalogue::linksOpenOnlyTheWeb_data()
{
    QTest::addColumn<QString>("link");
    // Each row is a scheme or a bare path that is not a web link.
    QTest::newRow("file") << "file:///etc/passwd";
    QTest::newRow("program") << "/usr/bin/xterm";
    QTest::newRow("resource") << "qrc:/resources/style.qss";
    QTest::newRow("script") << "javascript:alert(1)x";
}

void TestHostileCatalogue::linksOpenOnlyTheWeb()
{
    QFETCH(QString, link);
    KOVTest::UiFixture fixture;
    fixture.addPackage(5, "Five", { "1.0" });
    QJsonObject package = fixture.catalogue.at(0).toObject();
    package["help_url"] = link;
    package["manual_url"] = link;
    package["description"] = QJsonObject { { "en", "<a href=\"" + link + "\">go</a>" } };
    fixture.catalogue[0] = package;
    fixture.publish();
    KOV::Ui::PackageDetailWidget page(fixture.controller);
    page.showPackage(fixture.package(5));

    // The help and manual buttons, and the link in the description: each refused with the link named.
    KOVTest::ModalAnswerer answerer;
    // Buttons are found by their shown text; if one is missing, fewer than three refusals come and
    // the poll below fails.
    for (const QString &name : { QStringLiteral("Get Help"), QStringLiteral("Manual") }) {
        for (QPushButton *button : page.findChildren<QPushButton *>()) {
            if (button->text() == name)
                button->click();
        }
    }
    auto *description = page.findChild<InertHtmlView *>("DetailDescription");
    // TolerantMode keeps odd links such as the script row parsable, so the view gets a QUrl to
    // refuse.
    emit description->anchorClicked(QUrl(link, QUrl::TolerantMode));
    // Three refusals: the help button, the manual button and the description link.
    QTRY_COMPARE(answerer.seen().size(), 3);
    for (const QString &seen : answerer.seen())
        QVERIFY2(seen.startsWith("Link|This link is not supported: "), qPrintable(seen));
}

void TestHostileCatalogue::imagesWithinBounds_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QSize>("decoded"); // null: refused
    // A real 400x300 PNG; fitted into 96x96 it becomes 96x72, keeping 4:3.
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QTest::newRow("shown size") << png << QSize(96, 72);
    QTest::newRow("20000 x 20000 pixels in a small file") << claimedPng(20000, 20000) << QSize();
    QTest::newRow("7000 x 7000 pixels") << claimedPng(7000, 7000) << QSize();
    // A valid PNG followed by 17 MiB of zeros: the file size alone is past the 16 MiB this row is
    // named for.
    QTest::newRow("larger than 16 MiB") << png + QByteArray(17 * 1024 * 1024, '\0') << QSize();
    QTest::newRow("no image") << QByteArray("<html>not a picture</html>") << QSize();
}

void TestHostileCatalogue::imagesWithinBounds()
{
    QFETCH(QByteArray, content);
    QFETCH(QSize, decoded);
    QTemporaryDir dir;
    const QString path = dir.path() + "/image.png";
    QVERIFY(KOVTest::writeFile(path, content));
    QElapsedTimer timer;
    timer.start();
    // The 2-second bound shows the refusal comes before the claimed pixels are decoded.
    const QImage image = ImageLoader::read(path, QSize(96, 96));
    // A refused input comes back as a null image, whose size is 0x0.
    QCOMPARE(image.size(), decoded.isValid() ? decoded : QSize(0, 0));
    QVERIFY(timer.elapsed() < 2000);

    // Off the interface thread, and never for a receiver that is gone.
    QImage later;
    bool delivered = false;
    auto *receiver = new QObject;
    // readLater delivers its result to the callback later, bound to receiver; the poll waits for
    // it.
    ImageLoader::readLater(path, QSize(96, 96), receiver, [&](const QImage &result) {
        later = result;
        delivered = true;
    });
    QTRY_VERIFY(delivered);
    QCOMPARE(later.size(), image.size());
    delivered = false;
    ImageLoader::readLater(path, QSize(96, 96), receiver, [&](const QImage &) { delivered = true; });
    // The receiver is deleted before the result can arrive; holding for 300 ms shows the callback
    // never runs.
    delete receiver;
    QVERIFY(KOVTest::holdsFor([&] { return !delivered; }, 300));
    // A device is never read as an image.
    QVERIFY(ImageLoader::read("/dev/zero", QSize(96, 96)).isNull());
}

void TestHostileCatalogue::longTextsAreCut()
{
    // A 1 MiB description and 40 change-log lines of 10 KiB each, both past what the reader keeps.
    const QString huge(1024 * 1024, QLatin1Char('d'));
    QJsonArray lines;
    for (int i = 0; i < 40; ++i)
        lines.append(QString(10 * 1024, QLatin1Char('l')));
    const QJsonArray catalogue { QJsonObject {
        { "id", 1 },
        { "description", QJsonObject { { "en", huge } } },
        { "versions", QJsonArray { QJsonObject {
                          { "version", "1.0" }, { "link", "http://host/a.7z" }, { "log", lines } } } } } };
    KOVTest::LogCapture log;
    const auto packages = CatalogueReader::read(QJsonDocument(catalogue).toJson(), "en");
    QCOMPARE(packages.size(), 1);
    // The description is cut to exactly maximumTextSize characters, not refused.
    QCOMPARE(packages.first()->description().size(), CatalogueReader::maximumTextSize);
    // Of the 40 log entries, 25 remain.
    QCOMPARE(packages.first()->versions().first()->log.size(), 25);
    QVERIFY(log.contains("Catalogue Warning : the description of package 1 is cut"));
    QVERIFY(log.contains("Catalogue Warning : the change log of package 1 version"));
}

void TestHostileCatalogue::largeCatalogueIsRefused_data()
{
    QTest::addColumn<bool>("local");
    QTest::newRow("from the server") << false;
    QTest::newRow("local repository") << true;
}

void TestHostileCatalogue::largeCatalogueIsRefused()
{
    QFETCH(bool, local);
    KOVTest::UiFixture fixture(QStringLiteral("false"),
                               local ? QStringLiteral("true") : QStringLiteral("false"));
    // A sparse file just past the limit, which costs no disk.
    const QString served = local ? QCoreApplication::applicationDirPath() + "/packages.json"
                                 : fixture.home.path() + "/served/packages.json";
    // The local catalogue lives beside the test binary, so its previous content is kept to be
    // written back afterwards.
    const QByteArray before = KOVTest::readFile(served);
    QFile file(served);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write("[") == 1);
    // Only "[" is written; resize then extends the file to the limit plus 1 MiB as a hole.
    QVERIFY(file.resize(CatalogueReader::maximumDocumentSize() + 1024 * 1024));
    file.close();
    KOVTest::LogCapture log;
    QSignalSpy error(fixture.controller.data(), &KOV::Controllers::PackageController::error);
    fixture.controller->loadCatalogue();
    // The oversize file must end in an error signal within 20 s, not in a hang.
    QVERIFY(error.wait(20000));
    if (local) {
        QVERIFY(log.contains("Catalogue Error : "));
        if (before.isEmpty())
            QFile::remove(served);
        else
            QVERIFY(KOVTest::writeFile(served, before));
    } else {
        // The message gives the limit through QLocale::formattedDataSize with no decimals.
        QCOMPARE(error.first().first().toString(),
                 QStringLiteral("The file is larger than %1.")
                     .arg(QLocale().formattedDataSize(CatalogueReader::maximumDocumentSize(), 0)));
        // A refused download leaves nothing in the cache.
        QVERIFY(QDir(fixture.home.path() + "/cache").entryList(QDir::Files).isEmpty());
    }
    // Either way, no package from the refused catalogue is loaded.
    QVERIFY(fixture.controller->packages().isEmpty());
}

QTEST_MAIN(TestHostileCatalogue)
#include "tst_hostilecatalogue.moc"
