/*
 * Tests the settings dialog and its disk-usage page against a UiFixture. Each test gets a new
 * fixture and a second fake X-Plane folder that holds the executable. The tests find folder fields
 * by label and buttons by text, and emit valueChanged to stand in for picking a folder.
 * ModalAnswerer answers message boxes and choosers from a queue in order and records each one it
 * sees as "title|text". After Ok or a dismissal, the tests check current and edited settings,
 * database files, the trust folder and whether a quit was requested. Other tests measure WCAG
 * contrast of the styled chooser and tick boxes, and check DiskSettingsWidget's size formatting
 * and folder counting.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QtTest>

#include <cmath>

#include "common/qtawesome.h"
#include "components/fileselector.h"
#include "dialogs/disksettingswidget.h"
#include "dialogs/settingsdialog.h"
#include "uifixture.h"

using KOV::Components::FileSelector;
using KOV::Dialogs::DiskSettingsWidget;
using KOV::Dialogs::SettingsDialog;
using KOVTest::ModalAnswerer;

namespace {

// Returns the first FileSelector whose label matches exactly, or nullptr if none does.
FileSelector *selector(SettingsDialog &dialog, const QString &label)
{
    for (FileSelector *candidate : dialog.findChildren<FileSelector *>()) {
        if (candidate->label() == label)
            return candidate;
    }
    return nullptr;
}

// Matches on the exact button text, so "Ok" and "Cancel" must be spelled as the dialog shows them.
QPushButton *button(SettingsDialog &dialog, const QString &text)
{
    for (QPushButton *candidate : dialog.findChildren<QPushButton *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// True when a quit was asked for while no event loop ran; clears it.
bool quitRequested()
{
    // The loop runs for 2 s. A quit posted earlier ends exec() first with a code other than 7,
    // while a timer exit returns 7. Because of this wait, every call costs 2 s when no quit is
    // pending.
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, [&loop] { loop.exit(7); });
    const int result = loop.exec();
    if (result != 7)
        KOVTest::clearPendingQuit();
    return result != 7;
}

} // namespace

class TestSettingsDialog final : public QObject
{
    Q_OBJECT
private slots:
    // Loads the icon font once, before any dialog is built.
    void initTestCase() { KOV::sharedIcons()->initFontAwesome(); }
    void init();
    void cleanup();
    void pages();
    void okWithoutChange();
    void workingFolderOnly();
    void savedFilesFollowTheirFolder_data();
    void savedFilesFollowTheirFolder();
    void folderAndLanguageConfirmed();
    void folderConfirmedLanguageRefused();
    void trustForgottenOnlyWhenAsked_data();
    void trustForgottenOnlyWhenAsked();
    void languageKeepsWhatIsKnownOfFiles();
    void invalidXPlaneFolder();
    void browsePicksFolder();
    void folderChooserReadable();
    void tickBoxReadable_data();
    void tickBoxReadable();
    void workingFolderAppliedOrRefused_data();
    void workingFolderAppliedOrRefused();
    void typedFolder_data();
    void typedFolder();
    void dismissingReverts_data();
    void dismissingReverts();
    void unknownLanguage();
    void refusedWhileInstalling();
    void formatSize_data();
    void formatSize();
    void folderSize();

private:
    // If this file is gone, the dialog has reset the databases.
    QString packagesDb() const { return m_fixture->home.dataPath() + "/packages.db"; }
    // A valid X-Plane folder, because init() writes the executable into it.
    QString otherXPlane() const { return m_fixture->home.path() + "/Other X-Plane"; }

    QScopedPointer<KOVTest::UiFixture> m_fixture;
};

void TestSettingsDialog::init()
{
    m_fixture.reset(new KOVTest::UiFixture);
    // Without the executable the dialog refuses the folder, as invalidXPlaneFolder shows.
    KOVTest::writeFile(otherXPlane() + "/" + KOV::xplaneExecutableName, "#!");
}

void TestSettingsDialog::cleanup()
{
    m_fixture.reset();
}

void TestSettingsDialog::pages()
{
    SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    QCOMPARE(dialog.objectName(), QStringLiteral("SettingsDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(dialog.minimumWidth(), 512);
    auto *tabs = dialog.findChild<QTabWidget *>();
    QCOMPARE(QStringList({ tabs->tabText(0), tabs->tabText(1), tabs->tabText(2) }),
             QStringList({ "General", "Paths", "Disk Usage" }));
    // The fields start from the fixture's X-Plane and backup folders.
    QCOMPARE(selector(dialog, "X-Plane")->value(), m_fixture->xp());
    QCOMPARE(selector(dialog, "Backup")->value(), m_fixture->home.path() + "/backup/");
    auto *combo = dialog.findChild<QComboBox *>();
    QCOMPARE(combo->itemText(1), QStringLiteral("German"));
    // The fixture's language is "en", which is item 0; item 1 is German.
    QCOMPARE(combo->currentIndex(), 0);
}

void TestSettingsDialog::okWithoutChange()
{
    SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    ModalAnswerer answerer;
    // With nothing changed, Ok asks nothing, keeps the databases and requests no quit.
    button(dialog, "Ok")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(answerer.seen().isEmpty());
    QVERIFY(QFileInfo::exists(packagesDb()));
    QVERIFY(!quitRequested());
}

void TestSettingsDialog::workingFolderOnly()
{
    SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    ModalAnswerer answerer;
    // Emitting valueChanged stands in for picking a folder, with no chooser shown.
    emit selector(dialog, "Cache")->valueChanged(m_fixture->home.path() + "/new cache");
    emit selector(dialog, "Preserve")->valueChanged(m_fixture->home.path() + "/new preserve");
    button(dialog, "Ok")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Changing only working folders needs neither a question nor a restart.
    QVERIFY(answerer.seen().isEmpty());
    // A folder the dialog sets is spelled as this system spells it.
    QCOMPARE(m_fixture->settings->current().cache.value,
             QDir::toNativeSeparators(m_fixture->home.path() + "/new cache/"));
    QCOMPARE(m_fixture->settings->current().preserve.value,
             QDir::toNativeSeparators(m_fixture->home.path() + "/new preserve/"));
    QVERIFY(QFileInfo::exists(packagesDb()));
    QVERIFY(!quitRequested());
}

void TestSettingsDialog::savedFilesFollowTheirFolder_data()
{
    // The package names `entry` among its backup or preserve entries; `old` lies in the old folder first.
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("old");
    QTest::addColumn<QString>("taken"); // a file already in the new folder; "" for none
    QTest::addColumn<QStringList>("moved"); // the program's own: they follow the folder
    const QString earth = "Resources/default data/earth.dat";
    const QString settings = "Resources/plugins/P1/settings.ini";
    const QString changed = "changed/package-1-20261213-120000/Resources/plugins/P1/mine.txt";
    // earth.dat lies under the package's backup entry and thesis.odt does not, so only earth.dat
    // moves.
    QTest::newRow("backup: X-Plane's original moves, the user's thesis stays")
        << "Backup"
        << "Resources/default data" << QStringList { earth, "thesis.odt" } << QString()
        << QStringList { earth };
    // The settings file matches the preserve entry and the changed/ tree is the program's own, so
    // both move; the user's other files stay.
    QTest::newRow("preserve: the program's copies move, the photos stay")
        << "Preserve" << settings << QStringList { settings, changed, "Photos/me.jpg", ".bashrc" }
        << QString() << QStringList { settings, changed };
    // One name already taken in the new folder means nothing moves, and the setting stays on the
    // old folder.
    QTest::newRow("backup: a name taken in the new folder changes nothing")
        << "Backup"
        << "Resources/default data" << QStringList { earth } << earth << QStringList();
}

void TestSettingsDialog::savedFilesFollowTheirFolder()
{
    QFETCH(QString, label);
    QFETCH(QString, entry);
    QFETCH(QStringList, old);
    QFETCH(QString, taken);
    QFETCH(QStringList, moved);
    m_fixture->addPackage(1, "One", { "1.0" });
    // The JSON values are copies, so each level is modified and written back up to the catalogue
    // before publish().
    QJsonObject package = m_fixture->catalogue.at(0).toObject();
    QJsonArray versions = package["versions"].toArray();
    QJsonObject version = versions.at(0).toObject();
    QJsonObject install = version["install"].toObject();
    install[label == "Backup" ? "backup" : "preserve"] = QJsonArray { entry };
    version["install"] = install;
    versions[0] = version;
    package["versions"] = versions;
    m_fixture->catalogue[0] = package;
    m_fixture->publish();
    // The old folder matches the fixture's default backup or preserve folder, as pages() shows for
    // Backup.
    const QString oldFolder = m_fixture->home.path() + "/" + label.toLower();
    const QString newFolder = m_fixture->home.path() + "/new " + label.toLower();
    for (const QString &file : old)
        QVERIFY(KOVTest::writeFile(oldFolder + "/" + file, file.toUtf8()));
    if (!taken.isEmpty())
        QVERIFY(KOVTest::writeFile(newFolder + "/" + taken, "in the way"));

    SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    dialog.show();
    ModalAnswerer answerer;
    // A taken name gives one message box, answered here with Ok.
    if (!taken.isEmpty())
        answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    emit selector(dialog, label)->valueChanged(newFolder);
    button(dialog, "Ok")->click();
    QCOMPARE(answerer.seen().size(), taken.isEmpty() ? 0 : 1);
    // The setting names the folder that holds the saved files, in memory and on the disk at once (a folder
    // the dialog sets in this system's spelling).
    const QString holder = taken.isEmpty() ? QDir::toNativeSeparators(newFolder + "/") : oldFolder + "/";
    QCOMPARE(label == "Backup" ? m_fixture->settings->current().backup.value
                               : m_fixture->settings->current().preserve.value,
             holder);
    const QString onDisk
        = QSettings(m_fixture->settings->fileName(), QSettings::IniFormat).value(label).toString();
    // On refusal the check is only that the file does not name the new folder.
    QVERIFY2(taken.isEmpty() ? onDisk == holder : onDisk != QDir::toNativeSeparators(newFolder + "/"),
             qPrintable(onDisk));
    for (const QString &file : old) {
        // Files in moved must be found in the new folder, and all others must still be in the old
        // one.
        const QString where = moved.contains(file) ? newFolder : oldFolder;
        QCOMPARE(KOVTest::readFile(where + "/" + file), file.toUtf8());
    }
    // A refusal keeps the dialog open; success closes it.
    QCOMPARE(dialog.isVisible(), !taken.isEmpty());
    // The installer saves into the folder the setting names from now on.
    QCOMPARE(label == "Backup" ? m_fixture->controller->fileContext(m_fixture->package(1)).backupFolder
                               : m_fixture->controller->fileContext(m_fixture->package(1)).preserveFolder,
             holder);
}

void TestSettingsDialog::folderAndLanguageConfirmed()
{
    SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    // The X-Plane folder and the language both change, so Ok asks two questions and then announces
    // the close.
    emit selector(dialog, "X-Plane")->valueChanged(otherXPlane());
    dialog.findChild<QComboBox *>()->setCurrentIndex(1);
    ModalAnswerer answerer;
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Yes));
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Yes));
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    button(dialog, "Ok")->click();
    // The title is empty in all three boxes, so each recorded text starts with '|'.
    QCOMPARE(answerer.seen(),
             QStringList(
                 { "|X-Plane path has been changed\n\nProceeding will reset cache & databases. Continue ?",
                   "|Language has been changed\n\nApplication restart neeeded. Continue ?",
                   "|Application will now close. Restart the application for new setting to take effect." }));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The confirmed folder change deletes both databases.
    QVERIFY(!QFileInfo::exists(packagesDb()));
    QVERIFY(!QFileInfo::exists(m_fixture->home.dataPath() + "/download.db"));
    // Stored with native separators and a trailing separator.
    QCOMPARE(m_fixture->settings->current().installation.value,
             QDir::toNativeSeparators(otherXPlane() + "/"));
    QCOMPARE(m_fixture->settings->current().language.value, QStringLiteral("de"));
    QVERIFY(quitRequested());
}

void TestSettingsDialog::trustForgottenOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("forget");
    QTest::newRow("kept") << false;
    QTest::newRow("forgotten") << true;
}

void TestSettingsDialog::trustForgottenOnlyWhenAsked()
{
    QFETCH(bool, forget);
    // A trust folder holding a serial file; the second answer decides whether it is deleted.
    const QString trust = m_fixture->home.path() + "/trust/";
    m_fixture->controller->setTrustFolder(trust);
    QVERIFY(KOVTest::writeFile(trust + "serial", "20\n"));
    SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    emit selector(dialog, "X-Plane")->valueChanged(otherXPlane());
    ModalAnswerer answerer;
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Yes));
    // The second box is the question about forgetting accepted catalogues.
    answerer.enqueue(ModalAnswerer::button(forget ? QMessageBox::Yes : QMessageBox::No));
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    button(dialog, "Ok")->click();
    QCOMPARE(answerer.seen().size(), 3);
    QVERIFY(answerer.seen().at(1).startsWith("|Also forget the catalogues accepted before?"));
    QCOMPARE(QFileInfo::exists(trust + "serial"), !forget);
    QVERIFY(!QFileInfo::exists(packagesDb()));
    QVERIFY(quitRequested());
}

void TestSettingsDialog::languageKeepsWhatIsKnownOfFiles()
{
    // An installed package with its files on record.
    m_fixture->addPackage(1, "One", { "1.0" });
    m_fixture->publish();
    const auto package = m_fixture->package(1);
    m_fixture->markInstalled(1, "1.0");
    // Before the insert, the package has no files on record.
    QVERIFY(m_fixture->controller->manifest(package).isEmpty());
    {
        // A separate named connection writes a manifest row straight into packages.db. The block
        // ends before removeDatabase so that no QSqlDatabase object still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("manifest"));
        db.setDatabaseName(packagesDb());
        QVERIFY(db.open());
        QSqlQuery insert(db);
        QVERIFY(insert.exec("INSERT INTO manifest(package_id, path, size, crc) VALUES (1, "
                            "'Resources/plugins/P1/file.txt', 4, 0)"));
        insert.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("manifest"));
    SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    // Only the language changes; the first box must explain the rebuild.
    dialog.findChild<QComboBox *>()->setCurrentIndex(1);
    ModalAnswerer answerer;
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Yes));
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    button(dialog, "Ok")->click();
    QVERIFY(answerer.seen().value(0).contains(
        "The record of installed packages is rebuilt from their version files"));
    QVERIFY(quitRequested());
    // The rows of installed packages go; the files' record and download.db stay.
    QVERIFY(QFileInfo::exists(m_fixture->home.dataPath() + "/download.db"));
    // The installed row is gone (-1), while the manifest row inserted above is still there.
    QCOMPARE(m_fixture->controller->databaseStatus(package), -1);
    QCOMPARE(m_fixture->controller->manifest(package).size(), 1);
}

void TestSettingsDialog::folderConfirmedLanguageRefused()
{
    SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    dialog.show();
    emit selector(dialog, "X-Plane")->valueChanged(otherXPlane());
    dialog.findChild<QComboBox *>()->setCurrentIndex(1);
    ModalAnswerer answerer;
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Yes));
    answerer.enqueue(ModalAnswerer::button(QMessageBox::No));
    // The refused language question cancels the whole Ok, including the folder change that was
    // already confirmed.
    button(dialog, "Ok")->click();
    QCOMPARE(answerer.seen().size(), 2);
    QVERIFY(dialog.isVisible());
    // Nothing quits, so nothing is deleted.
    QVERIFY(QFileInfo::exists(packagesDb()));
    QCOMPARE(m_fixture->settings->current().installation.value, m_fixture->xp());
    QCOMPARE(m_fixture->settings->current().language.value, QStringLiteral("en"));
    QVERIFY(!quitRequested());
}

void TestSettingsDialog::invalidXPlaneFolder()
{
    SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    ModalAnswerer answerer;
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    // The home folder holds no X-Plane executable, so the pick is refused right away and edited
    // keeps the old folder.
    emit selector(dialog, "X-Plane")->valueChanged(m_fixture->home.path());
    QCOMPARE(answerer.seen(),
             QStringList { "Invalid Folder|Oops...this doesn't seem to be a XPlane installation folder." });
    QCOMPARE(m_fixture->settings->edited().installation.value, m_fixture->xp());
    button(dialog, "Ok")->click();
    // With the bad pick already undone, Ok asks nothing further.
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestSettingsDialog::browsePicksFolder()
{
    SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    dialog.show();
    const QString folder = m_fixture->home.path() + "/picked";
    QDir().mkpath(folder);
    ModalAnswerer answerer;
    // The field shows the chosen folder without a trailing separator; edited stores it with one.
    answerer.enqueue(ModalAnswerer::chooseFolder(folder));
    FileSelector *backup = selector(dialog, "Backup");
    // Clicks every push button inside the selector; one chooser answer is queued.
    for (QPushButton *browse : backup->findChildren<QPushButton *>())
        browse->click();
    QCOMPARE(backup->value(), QDir::toNativeSeparators(folder));
    QCOMPARE(m_fixture->settings->edited().backup.value, QDir::toNativeSeparators(folder + "/"));
    // A cancelled chooser changes nothing.
    answerer.enqueue(ModalAnswerer::cancelDialog());
    for (QPushButton *browse : backup->findChildren<QPushButton *>())
        browse->click();
    QCOMPARE(backup->value(), QDir::toNativeSeparators(folder));
}

namespace {

// WCAG's relative luminance and contrast ratio of two colours.
double luminance(const QColor &colour)
{
    // Linearises an sRGB channel; for example 0.5 gives ((0.5 + 0.055) / 1.055)^2.4 ≈ 0.214.
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
           + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The ratio runs from 1 to 21; black on white gives (1 + 0.05) / (0 + 0.05) = 21.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

} // namespace

void TestSettingsDialog::folderChooserReadable()
{
    // The program's dark style sheet, as the window applies it.
    QFile style(":/resources/style.qss");
    QVERIFY(style.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    dialog.show();
    QStringList unreadable;
    bool seen = false;
    QString chooserFolder;
    // Uses forward slashes to match the chooser's absolutePath below.
    const QString backupValue = QDir::fromNativeSeparators(selector(dialog, "Backup")->value());
    ModalAnswerer answerer;
    // Runs on the modal widget that opens. For a file chooser it records the folder, saves a
    // screenshot when KOV_CHOOSER_SCREENSHOT names a path, and collects visible, enabled labels,
    // buttons and line edits with too little contrast. The widget is then closed in every case.
    answerer.enqueue([&](QWidget *widget) {
        auto *chooser = qobject_cast<QFileDialog *>(widget);
        if (chooser) {
            seen = true;
            // The backup folder is not made yet: its nearest existing parent is where the chooser opens.
            chooserFolder = chooser->directory().absolutePath();
            const QString grab = qEnvironmentVariable("KOV_CHOOSER_SCREENSHOT");
            if (!grab.isEmpty())
                chooser->grab().save(grab);
            const QColor window = chooser->palette().color(QPalette::Window);
            for (QWidget *child : chooser->findChildren<QWidget *>()) {
                if (!child->isVisible() || !child->isEnabled()
                    || !(qobject_cast<QLabel *>(child) || qobject_cast<QAbstractButton *>(child)
                         || qobject_cast<QLineEdit *>(child)))
                    continue;
                const bool field = qobject_cast<QLineEdit *>(child) != nullptr;
                // Line edits are measured as text on their base colour; labels and buttons as
                // their foreground role on the chooser's window colour.
                const QColor text = child->palette().color(field ? QPalette::Text : child->foregroundRole());
                const QColor back = field ? child->palette().color(QPalette::Base) : window;
                // 4.5 is the WCAG AA minimum for normal text.
                if (contrast(text, back) < 4.5)
                    unreadable << QStringLiteral("%1 '%2': %3 on %4")
                                      .arg(child->metaObject()->className(), child->objectName(), text.name(),
                                           back.name());
            }
        }
        widget->close();
    });
    for (QPushButton *browse : selector(dialog, "Backup")->findChildren<QPushButton *>())
        browse->click();
    // Cleared before the checks, because a failing QVERIFY returns at once and would otherwise
    // leave the style sheet on for later tests.
    qApp->setStyleSheet(QString());
    QVERIFY(seen);
    // An empty chooserFolder would let any absolute path pass the startsWith check, so it is ruled
    // out separately.
    QVERIFY2(backupValue.startsWith(chooserFolder + '/') && !chooserFolder.isEmpty(),
             qPrintable(chooserFolder + " for " + backupValue));
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join('\n')));
}

void TestSettingsDialog::tickBoxReadable_data()
{
    QTest::addColumn<bool>("checked");
    QTest::newRow("not ticked") << false;
    QTest::newRow("ticked") << true;
}

void TestSettingsDialog::tickBoxReadable()
{
    QFETCH(bool, checked);
    qApp->setStyleSheet(QString::fromUtf8(KOVTest::readFile(":/resources/style.qss")));
    // Clears the style sheet on every way out of the test, early failures included.
    const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    dialog.show();
    // The window must be exposed before grab() shows the styled boxes.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (QCheckBox *box : dialog.findChildren<QCheckBox *>()) {
        if (!box->isVisible())
            continue;
        box->setChecked(checked);
        QStyleOptionButton option;
        option.initFrom(box);
        // The indicator's rectangle is mapped into dialog coordinates so it can be sampled from
        // the dialog's grab.
        const QRect indicator = box->style()
                                    ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                    .translated(box->mapTo(&dialog, QPoint()));
        const QImage shot = dialog.grab().toImage();
        // The page is sampled 3 px left of the box, and the edge 1 px inside it, both at mid
        // height.
        const QColor page = shot.pixelColor(indicator.left() - 3, indicator.center().y());
        const QColor edge = shot.pixelColor(indicator.left() + 1, indicator.center().y());
        // Non-text contrast (WCAG): the box stands out from the page, and a tick from the box's inside.
        QVERIFY2(contrast(edge, page) >= 3,
                 qPrintable(QStringLiteral("%1: %2 on %3").arg(box->text(), edge.name(), page.name())));
        // The reference is the pixel 3 px in from the top-left corner. The tick value is the
        // highest contrast of any inner pixel against it, starting at the minimum ratio of 1.
        const QColor inside = shot.pixelColor(indicator.left() + 3, indicator.top() + 3);
        double tick = 1;
        for (int y = indicator.top() + 3; y < indicator.bottom() - 2; ++y) {
            for (int x = indicator.left() + 3; x < indicator.right() - 2; ++x)
                tick = qMax(tick, contrast(shot.pixelColor(x, y), inside));
        }
        // An unticked box with a plain inside stays below 3, while a tick must reach at least 3.
        QCOMPARE(tick >= 3, checked);
    }
}

void TestSettingsDialog::workingFolderAppliedOrRefused_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("folder"); // below the test's home unless it is absolute
    QTest::addColumn<QString>("refusal"); // "" when it is taken; %1 is the folder
    QTest::newRow("a cache folder not made yet") << "Cache"
                                                 << "new/cache"
                                                 << "";
    QTest::newRow("a file as the cache") << "Cache"
                                         << "a file"
                                         << "%1 is a file, not a folder.";
    QTest::newRow("a file as the backup folder") << "Backup"
                                                 << "a file"
                                                 << "%1 is a file, not a folder.";
#ifndef Q_OS_WIN
    // /proc does not accept new folders, so making one there fails; the row runs only off Windows.
    QTest::newRow("a cache below /proc") << "Cache"
                                         << "/proc/kovcache"
                                         << "The folder %1 cannot be made.";
#endif
}

void TestSettingsDialog::workingFolderAppliedOrRefused()
{
    QFETCH(QString, label);
    QFETCH(QString, folder);
    QFETCH(QString, refusal);
    // Absolute table entries are used as they stand.
    const QString path = folder.startsWith('/') ? folder : m_fixture->home.path() + "/" + folder;
    // Every row gets this file; only the "a file" rows point at it.
    QVERIFY(KOVTest::writeFile(m_fixture->home.path() + "/a file", "not a folder"));
    // Reads the committed value of the field being tested.
    const auto stored = [this, &label] {
        const KOV::Settings::Configuration &current = m_fixture->settings->current();
        return label == "Cache" ? current.cache.value : current.backup.value;
    };
    const QString before = stored();
    SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    dialog.show();
    ModalAnswerer answerer;
    if (!refusal.isEmpty())
        answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    emit selector(dialog, label)->valueChanged(path);
    button(dialog, "Ok")->click();

    if (refusal.isEmpty()) {
        // Made, kept, and used from now on: the next download goes there without a restart.
        QVERIFY(answerer.seen().isEmpty());
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(stored(), QDir::toNativeSeparators(path + "/"));
        // The download manager takes the new cache folder at once.
        QCOMPARE(QDir::cleanPath(m_fixture->downloads->cacheFolder()), QDir::cleanPath(path));
        QVERIFY(!dialog.isVisible());
    } else {
        // Refused at Ok with the reason; the setting and the downloads stay where they were.
        QCOMPARE(answerer.seen(),
                 QStringList { "Folder not changed|" + refusal.arg(QDir::toNativeSeparators(path)) });
        QCOMPARE(stored(), before);
        // After a refusal, the download manager's cache folder still matches the committed
        // setting.
        QCOMPARE(QDir::cleanPath(m_fixture->downloads->cacheFolder()),
                 QDir::cleanPath(m_fixture->settings->current().cache.value));
        QVERIFY(dialog.isVisible());
    }
}

void TestSettingsDialog::typedFolder_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("cache pasted") << "Cache"
                                  << "/new cache" << true;
    QTest::newRow("cache with its separator and spaces") << "Cache"
                                                         << "  /new cache/ " << true;
    QTest::newRow("cache emptied") << "Cache"
                                   << "" << false;
    QTest::newRow("another X-Plane") << "X-Plane"
                                     << "/Other X-Plane" << true;
    QTest::newRow("not an X-Plane") << "X-Plane"
                                    << "/backup" << false;
}

void TestSettingsDialog::typedFolder()
{
    QFETCH(QString, label);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    FileSelector *field = selector(dialog, label);
    const QString before = field->value();
    QLineEdit *edit = field->findChild<QLineEdit *>();
    QVERIFY(edit->isEnabled());
    // The table's paths are inside the test's home: its path goes before the first slash.
    const int slash = typed.indexOf('/');
    const QString text = slash < 0 ? typed : typed.left(slash) + m_fixture->home.path() + typed.mid(slash);
    const QString wanted = text.trimmed();
    edit->setFocus();
    edit->selectAll();
    ModalAnswerer answerer;
    // An emptied field reverts without a box, so a box is expected only for non-empty text that is
    // refused.
    if (!accepted && !wanted.isEmpty())
        answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    // Pasted as a whole, then on to the next field.
    edit->insert(text);
    QTest::keyClick(edit, Qt::Key_Tab);
    const KOV::Settings::Entry &entry
        = label == "Cache" ? m_fixture->settings->edited().cache : m_fixture->settings->edited().installation;
    if (accepted) {
        QCOMPARE(field->value(), wanted);
        // Stored with exactly one trailing separator: "<home>/new cache" gains one, and
        // "<home>/new cache/" keeps its own.
        QCOMPARE(entry.value, QDir::toNativeSeparators(wanted.endsWith('/') ? wanted : wanted + '/'));
        QCOMPARE(answerer.seen(), QStringList());
    } else {
        QCOMPARE(field->value(), before);
        QCOMPARE(edit->text(), before);
        QCOMPARE(answerer.seen().size(), wanted.isEmpty() ? 0 : 1);
    }
    // Leaving the field again changes nothing more.
    edit->clearFocus();
    QCOMPARE(answerer.seen().size(), !accepted && !wanted.isEmpty() ? 1 : 0);
}

void TestSettingsDialog::dismissingReverts_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("close button") << 2;
}

void TestSettingsDialog::dismissingReverts()
{
    QFETCH(int, how);
    SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    emit selector(dialog, "X-Plane")->valueChanged(otherXPlane());
    emit selector(dialog, "Cache")->valueChanged(m_fixture->home.path() + "/elsewhere");
    dialog.findChild<QComboBox *>()->setCurrentIndex(1);
    // Changes reach edited as soon as they are made, before any button.
    QCOMPARE(m_fixture->settings->edited().language.value, QStringLiteral("de"));
    if (how == 0)
        button(dialog, "Cancel")->click();
    else if (how == 1)
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        dialog.close();
    // All three ways reject the dialog and revert edited to current; the databases are kept.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    const auto &edited = m_fixture->settings->edited();
    QCOMPARE(edited.installation.value, m_fixture->xp());
    QCOMPARE(edited.cache.value, m_fixture->home.path() + "/cache/");
    QCOMPARE(edited.language.value, QStringLiteral("en"));
    QVERIFY(QFileInfo::exists(packagesDb()));
}

void TestSettingsDialog::unknownLanguage()
{
    // A committed language the combo does not list shows as English, but edited keeps "fr", so Ok
    // sees no change.
    m_fixture->settings->edited().language.value = "fr";
    m_fixture->settings->commit();
    SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    QCOMPARE(dialog.findChild<QComboBox *>()->currentText(), QStringLiteral("English"));
    QCOMPARE(m_fixture->settings->edited().language.value, QStringLiteral("fr"));
    ModalAnswerer answerer;
    button(dialog, "Ok")->click();
    QVERIFY(answerer.seen().isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestSettingsDialog::refusedWhileInstalling()
{
    // 40 MiB of random bytes barely compress, so the install lasts long enough to be caught while
    // it runs.
    QByteArray big(40 * 1024 * 1024, Qt::Uninitialized);
    // fillRange fills size / 4 32-bit words, which covers every byte of the array.
    QRandomGenerator(8).fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
    KOVTest::writeFile(m_fixture->home.path() + "/src/slow/big.bin", big);
    m_fixture->addPackage(9, "Slow", { "1.0" });
    KOVTest::make7z(m_fixture->home.path() + "/served/p9-1.0.7z", m_fixture->home.path() + "/src/slow",
                    { "-mx=1" });
    m_fixture->publish();
    SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    dialog.show();
    emit selector(dialog, "X-Plane")->valueChanged(otherXPlane());
    QString version;
    m_fixture->controller->installPackage(m_fixture->package(9), version);
    // Waits until the install has really started before pressing Ok.
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture->controller->isInstalling(), 20000);

    ModalAnswerer answerer;
    answerer.enqueue(ModalAnswerer::button(QMessageBox::Ok));
    button(dialog, "Ok")->click();
    // Only the title, the part before '|', is checked.
    QCOMPARE(answerer.seen().value(0).section('|', 0, 0), QStringLiteral("Installation in progress"));
    QVERIFY(dialog.isVisible());
    QVERIFY(QFileInfo::exists(packagesDb()));
    QCOMPARE(m_fixture->settings->current().installation.value, m_fixture->xp());
    // Lets the install finish before teardown; the refused change must not request a quit.
    QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->controller->isInstalling(), 30000);
    QVERIFY(!quitRequested());
}

void TestSettingsDialog::formatSize_data()
{
    QTest::addColumn<qlonglong>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << 0LL << "0 bytes";
    QTest::newRow("a few bytes") << 239LL << "239 bytes";
    // Below 1024 bytes the count is shown whole, with a thousands separator.
    QTest::newRow("just below a KiB") << 1023LL << "1,023 bytes";
    QTest::newRow("a KiB") << 1024LL << "1.00 KiB";
    QTest::newRow("a KiB and a half") << 1536LL << "1.50 KiB";
    // 1048575 bytes are 1023.999 KiB, which round to 1,024.00 but stay in KiB.
    QTest::newRow("one byte short of a MiB") << 1048575LL << "1,024.00 KiB";
    QTest::newRow("five GiB") << 5368709120LL << "5.00 GiB";
    QTest::newRow("an EiB") << (1LL << 60) << "1.00 EiB";
}

void TestSettingsDialog::formatSize()
{
    QFETCH(qlonglong, bytes);
    QFETCH(QString, text);
    QCOMPARE(DiskSettingsWidget::formatSize(bytes), text);
}

void TestSettingsDialog::folderSize()
{
    const QString root = m_fixture->home.path() + "/usage";
    // A folder that does not exist counts as 0 bytes.
    QCOMPARE(DiskSettingsWidget::folderSize(root), 0LL);
    QDir().mkpath(root);
    QCOMPARE(DiskSettingsWidget::folderSize(root), 0LL);
    KOVTest::writeFile(root + "/a.bin", QByteArray(1000, 'a'));
    KOVTest::writeFile(root + "/.hidden", QByteArray(20, 'h'));
    KOVTest::writeFile(root + "/.hidden folder/deep/b.bin", QByteArray(4, 'b'));
    // 1000 + 20 + 4 = 1024, so hidden files and hidden folders are counted.
    QCOMPARE(DiskSettingsWidget::folderSize(root), 1024LL);
#ifndef Q_OS_WIN
    // A link back up into the folder itself. (Windows makes shortcut files, which lead a walk nowhere.)
    QVERIFY(QFile::link(root, root + "/.hidden folder/deep/loop"));
    // One link leads back into root and one to its parent; the total stays 1024, so neither is
    // followed.
    QVERIFY(QFile::link("..", root + "/up"));
    QCOMPARE(DiskSettingsWidget::folderSize(root), 1024LL);
#endif
    QCOMPARE(DiskSettingsWidget::formatSize(DiskSettingsWidget::folderSize(root)),
             QStringLiteral("1.00 KiB"));

    SettingsDialog dialog(m_fixture->controller, m_fixture->settings);
    QStringList texts;
    for (QLabel *label : dialog.findChild<DiskSettingsWidget *>()->findChildren<QLabel *>())
        texts << label->text();
    // A label pair for each folder, in the order Cache, Backup, Preserve, each showing 0 bytes in
    // a new fixture.
    QCOMPARE(texts, QStringList({ "Cache", "0 bytes", "Backup", "0 bytes", "Preserve", "0 bytes" }));
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
