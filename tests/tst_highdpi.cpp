/*
 * Checks that, on a screen scaled by two, the carousel banner, the carousel's arrow icons and a
 * package tile's icon end up as pixmaps with a device pixel ratio of 2, sized in device pixels.
 * initMain sets the scale before the application exists. Each test then builds its own UiFixture,
 * writes a large picture into the fixture's served folder, points the widget at it through the
 * fixture's server and polls until the picture is shown.
 */
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "app/startup.h"
#include "common/qtawesome.h"
#include "components/carousel.h"
#include "ui/list/packagewidget.h"
#include "uifixture.h"

/** Pictures on a screen that scales by two are drawn from as many pixels as the screen shows. */
class TestHighDpi final : public QObject
{
    Q_OBJECT
public:
    // QTEST_MAIN calls initMain before it builds the application object, so QT_SCALE_FACTOR and
    // prepareApplication both take effect for the whole run.
    static void initMain()
    {
        qputenv("QT_SCALE_FACTOR", "2");
        KOV::prepareApplication();
    }

private slots:
    void initTestCase();
    void bannerAndArrows();
    void tileIcon();
};

void TestHighDpi::initTestCase()
{
    KOV::sharedIcons()->initFontAwesome();
    // If the scale factor were ignored, every later comparison would pass or fail for the wrong
    // reason, so it is checked first.
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
}

void TestHighDpi::bannerAndArrows()
{
    KOVTest::UiFixture fixture;
    // The 1600x900 source has more pixels than the 400x240 carousel shows even at ratio 2, so
    // enlarging would be visible.
    QImage banner(1600, 900, QImage::Format_RGB32);
    banner.fill(Qt::darkCyan);
    banner.save(fixture.home.path() + "/served/banner.png");
    KOV::Components::Carousel carousel(fixture.controller->images());
    carousel.resize(400, 240);
    carousel.show();
    carousel.setImages({ fixture.server.url("/banner.png") });
    // The picture is loaded from the fixture's server, so the label stays empty for a while; the
    // poll allows up to 10 s.
    auto *label = carousel.findChildren<QLabel *>().first();
    QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap(Qt::ReturnByValue).isNull(), 10000);
    // Scaled from the full image to the label's size in device pixels, not enlarged from its size in points.
    const QPixmap shown = label->pixmap(Qt::ReturnByValue);
    QCOMPARE(shown.devicePixelRatio(), 2.0);
    // Either side is enough, whichever one bounds the fit, and two pixels are left for rounding; a
    // 400-point-wide label needs at least 798 device pixels across.
    QVERIFY2(shown.width() >= 2 * label->width() - 2 || shown.height() >= 2 * label->height() - 2,
             qPrintable(QStringLiteral("%1x%2 for %3x%4")
                            .arg(shown.width())
                            .arg(shown.height())
                            .arg(label->width())
                            .arg(label->height())));
    for (QPushButton *arrow : carousel.findChildren<QPushButton *>()) {
        // The window handle is passed so the icon engine picks the screen's ratio, 2 here.
        const QPixmap icon = arrow->icon().pixmap(arrow->window()->windowHandle(), arrow->iconSize());
        QCOMPARE(icon.devicePixelRatio(), 2.0);
        QCOMPARE(icon.size(), arrow->iconSize() * 2);
    }
}

void TestHighDpi::tileIcon()
{
    KOVTest::UiFixture fixture;
    QImage icon(512, 512, QImage::Format_RGB32);
    icon.fill(Qt::darkRed);
    icon.save(fixture.home.path() + "/served/icon.png");
    fixture.addPackage(5, "Five", { "1.0" });
    // QJsonArray::at gives a copy, so the entry is changed and written back before publish.
    QJsonObject package = fixture.catalogue.at(0).toObject();
    package["icon"] = fixture.server.url("/icon.png");
    fixture.catalogue[0] = package;
    fixture.publish();
    KOV::Ui::PackageWidget tile(fixture.controller, fixture.package(5));
    tile.show();
    auto *label = tile.findChild<QLabel *>(QStringLiteral("PackageIcon"));
    // 192x192 device pixels is 96x96 points at ratio 2, taken from the 512-pixel source.
    QTRY_VERIFY_WITH_TIMEOUT(label->pixmap(Qt::ReturnByValue).size() == QSize(192, 192), 10000);
    QCOMPARE(label->pixmap(Qt::ReturnByValue).devicePixelRatio(), 2.0);
}

QTEST_MAIN(TestHighDpi)
#include "tst_highdpi.moc"
