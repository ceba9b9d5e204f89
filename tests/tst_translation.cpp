/*
 * Checks the German translation of the application. It verifies that the shipped .ts file is
 * complete and matches what is compiled in, and that widget code passes user texts through tr. It
 * checks that built widgets and every message box read in German, and that German texts fit the
 * window at two sizes. initTestCase installs German once, and every test runs with it. The widget
 * tests build their views from UiFixture data (packages, settings, controller) and read the texts
 * back from the widget tree. boxesSpeakGerman relies on a polling timer that reads each modal
 * widget the scenario opens and then closes it.
 */
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>

#include "app/environment.h"
#include "common/externallink.h"
#include "common/qtawesome.h"
#include "components/fileselector.h"
#include "controllers/applicationcontroller.h"
#include "controllers/topbarcontroller.h"
#include "dialogs/disksettingswidget.h"
#include "dialogs/settingsdialog.h"
#include "ui/applicationwindow.h"
#include "ui/list/packagesidebar.h"
#include "ui/list/packagewidget.h"
#include "ui/shared/installconfirmation.h"
#include "ui/topbar.h"
#include "uifixture.h"

namespace {

// One translatable text as read from a .ts file.
struct Message
{
    QString context;
    QString source;
    QString translation;
    // False when the translation element carries any type attribute, such as a text marked as
    // unfinished.
    bool finished;
};

// Reads the file as a flat stream of start elements. It relies on each context name coming before
// its sources and each source before its translation; a source with no translation element is
// never collected.
QVector<Message> readTs(const QString &path)
{
    QVector<Message> messages;
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&file);
    QString context;
    Message current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            // The context name applies to every following source until the next name element.
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            // Each source starts a new record and discards an earlier one that had no translation.
            current = { context, xml.readElementText(), QString(), true };
        } else if (xml.name() == QLatin1String("translation")) {
            current.finished = xml.attributes().value(QLatin1String("type")).isEmpty();
            current.translation = xml.readElementText();
            // A record is only kept once its translation has been read.
            messages << current;
        }
    }
    return messages;
}

// Gathers label, push button and tab texts from the whole subtree, because findChildren searches
// recursively; other widget kinds are not read.
QStringList texts(QWidget &widget)
{
    QStringList result;
    for (QLabel *label : widget.findChildren<QLabel *>())
        result << label->text();
    for (QPushButton *button : widget.findChildren<QPushButton *>())
        result << button->text();
    for (QTabWidget *tabs : widget.findChildren<QTabWidget *>()) {
        for (int i = 0; i < tabs->count(); ++i)
            result << tabs->tabText(i);
    }
    return result;
}

} // namespace

class TestTranslation final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyTextIsTranslated();
    void userTextsGoThroughTr();
    void widgetsSpeakGerman();
    void boxesSpeakGerman_data();
    void boxesSpeakGerman();
    void germanTextsFit_data();
    void germanTextsFit();
};

void TestTranslation::initTestCase()
{
    // Icons are set up first because the widgets built later use them.
    KOV::sharedIcons()->initFontAwesome();
    // With the working directory at the test binary's folder, paths relative to it resolve there
    // during setupLanguage.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    // German is installed once for every test in this class, and no test switches it back.
    KOV::setupLanguage(QStringLiteral("de"));
}

void TestTranslation::everyTextIsTranslated()
{
    const QVector<Message> messages = readTs(QStringLiteral(KOV_SOURCE_DIR "/translations/qt_de.ts"));
    // A lower bound that guards against an empty or truncated file passing vacuously.
    QVERIFY(messages.size() > 80);
    QSet<QString> contexts;
    for (const Message &message : messages) {
        contexts.insert(message.context);
        // The message names context and source, so an untranslated entry is easy to find.
        QVERIFY2(message.finished && !message.translation.isEmpty(),
                 qPrintable(message.context + ": " + message.source));
        // The compiled file gives the same text back.
        QCOMPARE(QCoreApplication::translate(message.context.toUtf8().constData(),
                                             message.source.toUtf8().constData()),
                 message.translation);
    }
    // These contexts must appear in the file, so whole groups of texts cannot silently go missing.
    for (const char *context : { "QSplashScreen", "QMessageBox", "QFileDialog", "QObject", "KOV::Ui::TopBar",
                                 "KOV::Dialogs::SettingsDialog", "KOV::Ui::PackageWidget" })
        QVERIFY2(contexts.contains(QString::fromLatin1(context)), context);
}

void TestTranslation::userTextsGoThroughTr()
{
    // A literal of words in a widget's code is a text nobody translates.
    const QRegularExpression literal(
        QStringLiteral("QStringLiteral\\(\\s*\"((?:[^\"\\\\]|\\\\.)*)\"\\s*\\)"));
    // literal captures the contents of a QStringLiteral, escapes included; words needs two
    // letters, spaces, then another letter or "?". For example, "Save file" matches but
    // "ApplicationWindow" does not.
    const QRegularExpression words(QStringLiteral("[A-Za-z]{2,}[ ]+[A-Za-z?]"));
    QStringList found;
    // Only these four source folders are read, and QDirIterator without flags reads just their top
    // level, not subfolders.
    for (const char *folder : { "ui", "dialogs", "components", "common" }) {
        QDirIterator files(QStringLiteral(KOV_SOURCE_DIR "/src/") + QLatin1String(folder),
                           { "*.cpp", "*.h" });
        while (files.hasNext()) {
            const QString path = files.next();
            const QString code = QString::fromUtf8(KOVTest::readFile(path));
            for (auto match = literal.globalMatch(code); match.hasNext();) {
                const QString text = match.next().captured(1);
                // Texts with "<" are markup or style strings, not words for a user, so they are
                // let through.
                if (words.match(text).hasMatch() && !text.contains(QLatin1Char('<')))
                    found << QFileInfo(path).fileName() + ": " + text;
            }
        }
    }
    // Each hit is listed as file name and text.
    QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
}

void TestTranslation::widgetsSpeakGerman()
{
    // Two packages' worth of UI is not needed; one package with one version is enough for every
    // widget checked here.
    KOVTest::UiFixture fixture(QStringLiteral("true"), QStringLiteral("true"));
    fixture.addPackage(5, "Five", { "1.0" });
    fixture.publish();

    auto application = QSharedPointer<KOV::Controllers::ApplicationController>::create();
    auto topbarController = QSharedPointer<KOV::Controllers::TopbarController>::create(
        fixture.settings, fixture.controller, application);
    KOV::Ui::TopBar bar(topbarController);
    // texts() is read again after each change, because the widgets rewrite their texts when the
    // state changes.
    QVERIFY(texts(bar).contains(QStringLiteral("X-Plane starten")));
    QVERIFY(texts(bar).contains(QStringLiteral("[Lokales Verzeichnis]")));

    KOV::Ui::PackageWidget tile(fixture.controller, fixture.package(5));
    QVERIFY(texts(tile).contains(QStringLiteral("Details")));
    QVERIFY(texts(tile).contains(QStringLiteral("Herunterladen")));
    fixture.package(5)->setState(KOV::Models::Package::DOWNLOAD_ERROR); // hidden: no box
    // Changing the package state relabels the tile's button in place.
    QVERIFY(texts(tile).contains(QStringLiteral("Erneut versuchen")));
    fixture.package(5)->setState(KOV::Models::Package::DOWNLOADING);
    QVERIFY(texts(tile).contains(QStringLiteral("Abbrechen")));

    KOV::Ui::PackageSidebar sidebar(fixture.controller);
    const QList<QComboBox *> combos = sidebar.findChildren<QComboBox *>();
    // The first combo's first item is the all filter; the second combo's third item is the updates
    // filter.
    QCOMPARE(combos.value(0)->itemText(0), QStringLiteral("Alle"));
    QCOMPARE(combos.value(1)->itemText(2), QString::fromUtf8("Updates verfügbar"));
    QVERIFY(texts(sidebar).contains(QStringLiteral("Anzeigen")));

    // Built without a parent and never shown; its texts exist as soon as it is constructed.
    KOV::Dialogs::SettingsDialog dialog(fixture.controller, fixture.settings);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Einstellungen"));
    const QStringList dialogTexts = texts(dialog);
    for (const char *german : { "Allgemein", "Pfade", "Speicherplatz", "Abbrechen", "Durchsuchen" })
        QVERIFY2(dialogTexts.contains(QString::fromUtf8(german)), german);
    QCOMPARE(dialog.findChild<QCheckBox *>()->text(), QStringLiteral("Suche und Filter anzeigen"));
    // Texts shown only in passing are checked through translate() directly, with the same context
    // the widget uses.
    QCOMPARE(QCoreApplication::translate("KOV::Ui::TopBar", "Update all (%1)"),
             QStringLiteral("Alle aktualisieren (%1)"));
    QCOMPARE(QCoreApplication::translate("KOV::Ui::ApplicationWindow",
                                         "Downloads are still running. Quit anyway?"),
             QStringLiteral("Es laufen noch Downloads. Trotzdem beenden?"));

    // Sizes as German writes them.
    QCOMPARE(KOV::Dialogs::DiskSettingsWidget::formatSize(0), QStringLiteral("0 Bytes"));
    // 1536 bytes is 1.5 KiB, written with two decimals and a German decimal comma.
    QCOMPARE(KOV::Dialogs::DiskSettingsWidget::formatSize(1536), QStringLiteral("1,50 KiB"));
    // 1536 × 1024 = 1,572,864 bytes gives "1,50 MiB benötigt". The free amount depends on the
    // disk, so the pattern accepts any number and any unit.
    const QRegularExpression noRoom(QString::fromUtf8(
        "^Nicht genügend Speicherplatz in .+: 1,50 MiB benötigt, [0-9,]+ [KMGT]?i?B(ytes)? frei\\.$"));
    // 2^62 bytes exceeds any disk, so the shortage text always appears here.
    const QString lack = KOV::lackOfRoom(fixture.home.path(), qint64(1) << 62);
    QVERIFY2(lack.contains(QString::fromUtf8("benötigt")), qPrintable(lack));
    QVERIFY2(noRoom.match(KOV::notEnoughSpaceText(fixture.home.path(), 1536 * 1024)).hasMatch(),
             qPrintable(KOV::notEnoughSpaceText(fixture.home.path(), 1536 * 1024)));

    // These three strings come from the start-up path, whose boxes this class does not open.
    QCOMPARE(QCoreApplication::translate("QSplashScreen", "Loading fonts..."),
             QStringLiteral("Schriftarten werden geladen …"));
    QCOMPARE(QCoreApplication::translate("QMessageBox", "Invalid Folder"),
             QStringLiteral("Ungültiger Ordner"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Select the XPlane folder"),
             QStringLiteral("X-Plane-Ordner auswählen"));
}

namespace {

// The button texts of a modal widget, and whether any of them is one of Qt's English ones.
QString englishButton(QWidget *widget)
{
    // Qt's own English labels for standard buttons and file dialog parts; one of them appearing
    // means a Qt translation is not loaded.
    static const QStringList english {
        "Yes",      "No",         "Cancel",          "Close",           "Apply",      "Open",
        "Save",     "Discard",    "Abort",           "Retry",           "Ignore",     "Help",
        "Reset",    "Choose",     "Show Details...", "Hide Details...", "Yes to All", "No to All",
        "Back",     "Forward",    "Detail View",     "List View",       "New Folder", "Parent Directory",
        "Look in:", "Directory:", "Files of type:"
    };
    for (QAbstractButton *button : widget->findChildren<QAbstractButton *>()) {
        // Mnemonic ampersands are dropped first, so "&Yes" counts as "Yes".
        const QString text = button->text().remove(QLatin1Char('&'));
        if (english.contains(text))
            return text;
    }
    // Labels are read as well, to catch file dialog captions such as "Look in:".
    for (QLabel *label : widget->findChildren<QLabel *>()) {
        const QString text = label->text().remove(QLatin1Char('&'));
        if (english.contains(text))
            return text;
    }
    // Empty when no English text is found.
    return QString();
}

} // namespace

void TestTranslation::boxesSpeakGerman_data()
{
    QTest::addColumn<QString>("box");
    // Each row names one scenario that opens a modal widget.
    for (const char *box : { "install error",
                             "download error",
                             "dependency error",
                             "change log",
                             "dependencies",
                             "dependencies missing",
                             "update all",
                             "uninstall",
                             "verify",
                             "link",
                             "conflict",
                             "uninstall failed",
                             "records rebuilt",
                             "records busy",
                             "installing at close",
                             "downloads at close",
                             "reset",
                             "settings",
                             "folder question",
                             "language question",
                             "invalid folder",
                             "folder dialog" })
        QTest::newRow(box) << box;
}

void TestTranslation::boxesSpeakGerman()
{
    QFETCH(QString, box);
    // Two installed packages at 1.0, each with a newer version, and package 5 depending on package
    // 1, give every box something to show.
    KOVTest::UiFixture fixture;
    fixture.addPackage(1, "Eins", { "2.0", "1.0" });
    fixture.addPackage(5, "Fünf", { "1.2", "1.0" }, { "1:2.0" });
    fixture.publish();
    fixture.markInstalled(1, "1.0");
    fixture.markInstalled(5, "1.0");
    fixture.package(5)->setHasUpdate(true);
    const auto five = fixture.package(5);
    auto application = QSharedPointer<KOV::Controllers::ApplicationController>::create();
    auto topbarController = QSharedPointer<KOV::Controllers::TopbarController>::create(
        fixture.settings, fixture.controller, application);
    // A real main window gives the boxes a parent, and serves the rows that click its buttons or
    // close it.
    KOV::Ui::ApplicationWindow window(application, fixture.controller, topbarController);
    window.show();
    QWidget *parent = &window;

    // Every modal widget that opens is read, then closed.
    QStringList seen;
    // Holds the first English text found in any modal widget of the row; it stays empty when all
    // texts are German.
    QString english;
    QTimer poll;
    // A QPointer becomes null when its widget is destroyed, so a new modal at a reused address is
    // not mistaken for the last one.
    QPointer<QWidget> last;
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        // Each modal is read once, although the timer fires every 20 ms while it stays open.
        if (!modal || modal == last)
            return;
        last = modal;
        seen << QString::fromLatin1(modal->metaObject()->className());
        // Only the first English hit is kept, so the message names the box where it was found.
        if (english.isEmpty())
            english = englishButton(modal);
        // Closing is deferred to the next event loop turn, outside the poll. Using the modal as
        // the context object drops the call if the widget is already gone.
        QTimer::singleShot(0, modal, [modal] {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        });
    });
    poll.start(20);

    // The tile is a local of this block, so the wait for a box must happen before the block ends
    // and destroys it.
    if (box == "install error" || box == "download error" || box == "dependency error") {
        KOV::Ui::PackageWidget tile(fixture.controller, five);
        tile.show();
        five->setFailureReason("Version 1.2: Kaputt.");
        five->setState(box == "install error"    ? KOV::Models::Package::INSTALL_ERROR
                       : box == "download error" ? KOV::Models::Package::DOWNLOAD_ERROR
                                                 : KOV::Models::Package::DEPENDENCY_ERROR);
        QTRY_VERIFY(!seen.isEmpty());
    } else if (box == "change log") {
        KOV::Ui::InstallConfirmation::confirmUpdate(*fixture.controller, five, "1.2", parent);
    } else if (box == "dependencies") {
        // Marking package 1 as available makes it a dependency that still needs installing.
        fixture.package(1)->setState(KOV::Models::Package::AVAILABLE);
        KOV::Ui::InstallConfirmation::confirmDependencies(*fixture.controller, five, "1.2", parent);
    } else if (box == "dependencies missing") {
        auto lonely = fixture.package(1);
        // Depending on package 99, which the fixture never adds, gives the missing-dependency box.
        lonely->versions().first()->depends = QStringList { "99" };
        KOV::Ui::InstallConfirmation::confirmDependencies(*fixture.controller, lonely, "2.0", parent);
    } else if (box == "update all") {
        KOV::Ui::InstallConfirmation::runUpdateAll(*fixture.controller, parent);
    } else if (box == "uninstall" || box == "verify") {
        fixture.controller->showDetail(five);
        // Accessible names are compared rather than texts, since the buttons may show only icons.
        for (QPushButton *button : window.findChildren<QPushButton *>()) {
            // Named so also when a narrow window leaves the button its icon only.
            if (button->isVisible()
                && button->accessibleName()
                       == (box == "uninstall" ? "Deinstallieren" : QString::fromUtf8("Prüfen")))
                button->click();
        }
    } else if (box == "link") {
        KOV::openExternalLink(QUrl("file:///etc/passwd"), parent);
    } else if (box == "conflict") {
        // The controller's signals are emitted directly; the window's handlers open the boxes.
        emit fixture.controller->conflictsFound(five, "Eins", { "a.txt" });
    } else if (box == "uninstall failed") {
        emit fixture.controller->uninstallFailed(five, { "a.txt" });
    } else if (box == "records rebuilt") {
        emit fixture.controller->databaseRebuilt("/tmp/packages.db.broken");
    } else if (box == "records busy") {
        emit fixture.controller->databaseUnavailable(true, "/tmp/packages.db", "database is locked");
    } else if (box == "installing at close" || box == "downloads at close") {
        KOVTest::HttpServer::Behaviour slow;
        // One byte every 100 ms keeps the download running long enough for the window's close to
        // meet it.
        slow.trickleBytes = 1;
        slow.trickleIntervalMs = 100;
        fixture.server.setBehaviour("/p1-2.0.7z", slow);
        QString newest;
        fixture.controller->installPackage(fixture.package(1), newest);
        QTRY_VERIFY(fixture.downloads->hasRunningDownloads());
        // Closing while a download is under way is what makes the window ask first.
        window.close();
    } else if (box == "reset") {
        for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
            // The reset button is found by its object name and its German tooltip.
            if (button->objectName() == QLatin1String("TopButton")
                && button->toolTip() == QStringLiteral("Zurücksetzen"))
                button->click();
        }
    } else if (box == "settings" || box == "folder question" || box == "language question"
               || box == "invalid folder" || box == "folder dialog") {
        // The dialog lives only in this block; the boxes it opens have it as their parent.
        KOV::Dialogs::SettingsDialog dialog(fixture.controller, fixture.settings, parent);
        if (box == "settings") {
            // show() does not make the dialog modal, so the poll never sees it. It is therefore
            // recorded and checked by hand.
            dialog.show();
            seen << QStringLiteral("SettingsDialog");
            english = englishButton(&dialog);
        } else if (box == "folder dialog") {
            // The first push button in the dialog is the one that opens the folder dialog.
            dialog.findChildren<QPushButton *>().first()->click();
        } else if (box == "invalid folder") {
            // The home folder holds no executable entry, so it is refused as an installation.
            emit dialog.findChild<KOV::Components::FileSelector *>()->valueChanged(fixture.home.path());
        } else {
            if (box == "folder question") {
                // A second folder with an executable entry is a valid installation different from
                // the current one, which the dialog asks about.
                QDir().mkpath(fixture.home.path() + "/other");
                KOVTest::writeFile(fixture.home.path() + "/other/" + KOV::xplaneExecutableName, "#!");
                emit dialog.findChild<KOV::Components::FileSelector *>()->valueChanged(fixture.home.path()
                                                                                       + "/other");
            } else {
                QComboBox *languages = dialog.findChild<QComboBox *>();
                // Switching to whichever of the first two languages is not selected always counts
                // as a change.
                languages->setCurrentIndex(languages->currentIndex() == 0 ? 1 : 0);
            }
            for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
                // Both spellings are accepted, because the OK button's text depends on where it
                // comes from.
                if (button->text() == QLatin1String("OK") || button->text() == QLatin1String("Ok"))
                    button->click();
            }
        }
    }
    // Every row must open at least one modal widget within 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 5000);
    // Polling goes on for another 100 ms, so boxes that open right after the first are read too.
    KOVTest::holdsFor([&] { return english.isEmpty(); }, 100);
    QVERIFY2(english.isEmpty(),
             qPrintable(box + ": an English button \"" + english + "\" in " + seen.join(',')));
    // Stops the slow download started by the close rows, before the fixture goes away.
    fixture.downloads->cancel(fixture.downloads->find(fixture.server.url("/p1-2.0.7z")));
}

void TestTranslation::germanTextsFit_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QSize>("size");
    // 1280 x 760: what a 2560 x 1600 screen at QT_SCALE_FACTOR=2 leaves a window.
    for (const QSize size : { QSize(1320, 800), QSize(1280, 760) }) {
        // The size is part of the row name, e.g. "list, 1280x760".
        const QByteArray at = QByteArray::number(size.width()) + "x" + QByteArray::number(size.height());
        QTest::newRow(("list, " + at).constData()) << "list" << size;
        QTest::newRow(("detail page, " + at).constData()) << "detail" << size;
        QTest::newRow(("settings dialog, " + at).constData()) << "settings" << size;
    }
}

void TestTranslation::germanTextsFit()
{
    QFETCH(QString, page);
    QFETCH(QSize, size);
    // The application's style sheet changes fonts and paddings, so sizes are only meaningful with
    // it applied.
    qApp->setStyleSheet(QString::fromUtf8(KOVTest::readFile(":/resources/style.qss")));
    KOVTest::UiFixture fixture(QStringLiteral("true"));
    fixture.addPackage(1, "Bibliothek", { "2.0", "1.0" });
    fixture.addPackage(5, "Bodenverkehr", { "1.2", "1.0" }, { "1:2.0" });
    fixture.publish();
    fixture.markInstalled(5, "1.0");
    auto application = QSharedPointer<KOV::Controllers::ApplicationController>::create();
    auto topbarController = QSharedPointer<KOV::Controllers::TopbarController>::create(
        fixture.settings, fixture.controller, application);
    KOV::Ui::ApplicationWindow window(application, fixture.controller, topbarController);
    window.resize(size);
    window.show();
    // Waits until the fixture has package 5 before the detail page is asked to show it.
    QTRY_VERIFY(fixture.package(5));
    QScopedPointer<KOV::Dialogs::SettingsDialog> dialog;
    // root is the top of the tree that is measured: the window, or the dialog for the settings
    // row.
    QWidget *root = &window;
    if (page == "detail") {
        fixture.controller->showDetail(fixture.package(5));
    } else if (page == "settings") {
        dialog.reset(new KOV::Dialogs::SettingsDialog(fixture.controller, fixture.settings, &window));
        dialog->show();
        root = dialog.data();
    }
    // Laid out and polished: the page that loads its packages shows them.
    QTRY_VERIFY(root->isVisible() && QTest::qWaitForWindowExposed(root->window()));
    // Delivers pending layout and polish events before anything is measured.
    QCoreApplication::processEvents();
    QStringList cut;
    // Every visible descendant of root with a positive width is checked, and each problem is
    // collected rather than stopping at the first.
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget->width() <= 0)
            continue;
        // Nothing sticks out of what holds it, but what scrolls inside a view.
        bool scrolled = false;
        // A widget counts as scrolled when an ancestor below root has a QAbstractScrollArea as its
        // parent, as a viewport does, so its content may lie outside the visible area.
        for (QWidget *up = widget->parentWidget(); up && up != root; up = up->parentWidget())
            scrolled = scrolled || qobject_cast<QAbstractScrollArea *>(up->parentWidget());
        // Shrinking the geometry by one pixel on each side allows a single-pixel overhang.
        if (!scrolled && widget->parentWidget() && !widget->isWindow()
            && !widget->parentWidget()->rect().contains(widget->geometry().adjusted(1, 1, -1, -1)))
            cut << QStringLiteral("%1 \"%2\" outside its parent")
                       .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName());
        // Labels are checked twice: by the raw text width against the contents rectangle, and by
        // the size hint against the label width, each with one pixel of slack.
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            // Word-wrapped and elided labels fit by design; a picture has no text.
            if (label->wordWrap() || label->text().isEmpty() || label->text().contains(QChar(0x2026))
                || label->textFormat() == Qt::RichText)
                continue;
            // What the label itself needs for its text, ink and margins, against what it got.
            if (label->fontMetrics().boundingRect(label->text()).width() > label->contentsRect().width() + 1
                || label->sizeHint().width() > label->width() + 1)
                cut << QStringLiteral("label \"%1\" needs %2 of %3")
                           .arg(label->text())
                           .arg(label->sizeHint().width())
                           .arg(label->width());
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            // A button is too narrow when it got less width than its size hint asks for, plus one
            // pixel.
            if (!button->text().isEmpty() && button->sizeHint().width() > button->width() + 1)
                cut << QStringLiteral("button \"%1\" %2 of %3")
                           .arg(button->text())
                           .arg(button->sizeHint().width())
                           .arg(button->width());
        } else if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                // Each tab's text advance must fit inside its tab rectangle.
                if (tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)) > tabs->tabRect(i).width())
                    cut << QStringLiteral("tab \"%1\"").arg(tabs->tabText(i));
            }
        } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            // Only a visible placeholder is checked, with 16 px of the field kept for the frame
            // and margins.
            if (!edit->placeholderText().isEmpty() && edit->text().isEmpty()
                && edit->fontMetrics().horizontalAdvance(edit->placeholderText()) > edit->width() - 16)
                cut << QStringLiteral("placeholder \"%1\"").arg(edit->placeholderText());
        }
    }
    // The style sheet is reset before the verdict, so a failing row does not leave it applied for
    // the next one.
    qApp->setStyleSheet(QString());
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
}

// QTEST_MAIN creates the QApplication that every widget test here needs.
QTEST_MAIN(TestTranslation)
#include "tst_translation.moc"
