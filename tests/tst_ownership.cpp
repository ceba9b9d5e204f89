// A package changes only what is its own: its remove list never takes X-Plane's folders, another vendor's
// files or what lies behind a link the user made, and its backups give back exactly what it replaced.

#include <QDirIterator>
#include <QtTest>

#include "app/environment.h"
#include "controllers/install/packageinstaller.h"
#include "controllers/install/packagepaths.h"
#include "testsupport.h"

using KOV::Controllers::FileContext;
using KOV::Controllers::InstallOutcome;
using KOV::Controllers::PackageInstaller;
using KOV::Controllers::PackagePaths;
using KOV::Managers::ManifestEntry;
using KOV::Models::Package;
using KOV::Models::PackageVersion;

// Each slot runs against a fresh temporary home that holds an X-Plane folder. It installs or
// removes through PackageInstaller or asks PackagePaths directly, then checks the files on disk
// byte by byte. Between slots, init and cleanup replace the whole home, so no row sees another
// row's files, links, archives or backups.
class TestOwnership final : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void removeRule_data();
    void removeRule();
    void installAndUninstall_data();
    void installAndUninstall();
    void backupGivesBackWhatItReplaced();
    void namesAsTheFileSystemSeesThem_data();
    void namesAsTheFileSystemSeesThem();
    void uninstallThroughALink();

private:
    // With no argument it returns the X-Plane folder itself, ending in a slash, so xp(extract +
    // "/" + name) and xp(file) both stay below it.
    QString xp(const QString &relative = QString()) const { return m_home->path() + "/X-Plane/" + relative; }
    /** Files "path=content" and links "path->target" below `root`. */
    void lay(const QString &root, const QStringList &items);
    // Packs the given items into a new 7z under the home's cache folder and returns its path, or
    // an empty string if packing failed; callers check for the empty string.
    QString archive(const QStringList &items);
    // The others hash maps a path to the id of the package that recorded it; own is the manifest
    // of what this package already laid down.
    FileContext context(const QSharedPointer<PackageVersion> &installed, const QVector<ManifestEntry> &own,
                        const QHash<QString, int> &others = {}) const;

    QScopedPointer<KOVTest::TemporaryHome> m_home;
    // Counts archives made in one slot so each gets its own source folder and file name (src1 and
    // a1.7z, then src2 and a2.7z).
    int m_archives = 0;
};

void TestOwnership::init()
{
    // The previous home, if any, was already dropped in cleanup, so this always starts from an
    // empty tree.
    m_home.reset(new KOVTest::TemporaryHome);
    // Every slot needs the X-Plane executable name at the root of the X-Plane folder; an
    // unwritable home fails here rather than later in the installer.
    QVERIFY(KOVTest::writeFile(xp(KOV::xplaneExecutableName), "#!"));
}

void TestOwnership::cleanup()
{
    // Dropping the TemporaryHome removes everything a slot laid, installed or backed up.
    m_home.reset();
}

void TestOwnership::lay(const QString &root, const QStringList &items)
{
    for (const QString &item : items) {
        // A link item splits at "->": the left part is placed below root, and the right part is
        // the link target exactly as written, so a relative target resolves from the link's own
        // folder.
        if (item.contains("->")) {
            const QString path = root + "/" + item.section("->", 0, 0);
            // QFile::link does not create missing parent folders, so they are made first.
            QDir().mkpath(QFileInfo(path).absolutePath());
            // For "X-Plane/Resources/plugins/Evil->../../../sibling" the link sits in
            // X-Plane/Resources/plugins. One ../ reaches Resources, two reach X-Plane and three
            // reach the home, so the link leads to the home's sibling folder.
            QVERIFY(QFile::link(item.section("->", 1), path));
        } else {
            // Only the first '=' splits path from content, so content may itself hold '=';
            // "a/b.txt=x=y" writes "x=y".
            QVERIFY(KOVTest::writeFile(root + "/" + item.section('=', 0, 0), item.section('=', 1).toUtf8()));
        }
    }
}

QString TestOwnership::archive(const QStringList &items)
{
    // Each archive gets a fresh source folder, so files laid for an earlier archive never end up
    // in a later one.
    const QString source = m_home->path() + QStringLiteral("/src%1").arg(++m_archives);
    lay(source, items);
    const QString path = m_home->path() + QStringLiteral("/cache/a%1.7z").arg(m_archives);
    QDir().mkpath(m_home->path() + "/cache");
    // Links are kept as links, as a publisher's archive may hold them.
    return KOVTest::make7z(path, source, { "-snl" }) ? path : QString();
}

FileContext TestOwnership::context(const QSharedPointer<PackageVersion> &installed,
                                   const QVector<ManifestEntry> &own, const QHash<QString, int> &others) const
{
    // The preserve and backup folders sit under the home and outside the X-Plane folder, so slots
    // can list exactly what the installer saved there.
    return { xp(), m_home->path() + "/preserve/", m_home->path() + "/backup/", installed, {}, others, own,
             true };
}

void TestOwnership::removeRule_data()
{
    // Each row asks whether removing one entry is allowed for a package unpacking into extract,
    // given the files it recorded (own) and those other packages recorded (others).
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("extract");
    QTest::addColumn<QStringList>("own");
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<bool>("allowed");
    const QStringList none;
    QTest::newRow("its own folder") << "Resources/plugins/Mine"
                                    << "Resources/plugins/Mine" << none << none << true;
    QTest::newRow("inside its own folder") << "Resources/plugins/Mine/old.xpl"
                                           << "Resources/plugins/Mine" << none << none << true;
    QTest::newRow("the plugins folder") << "Resources/plugins"
                                        << "Resources/plugins/Mine" << none << none << false;
    // A leading "./", other letter case and a trailing slash still name the plugins folder and are
    // refused like the plain spelling.
    QTest::newRow("the plugins folder, spelt otherwise") << "./resources/plugins/"
                                                         << "Resources/plugins/Mine" << none << none << false;
    QTest::newRow("Output") << "Output"
                            << "Resources/plugins/Mine" << none << none << false;
    // An empty entry names the X-Plane folder itself and is refused even when extract is the root
    // as well.
    QTest::newRow("the root") << ""
                              << "" << none << none << false;
    QTest::newRow("the root as a dot") << "."
                                       << "Custom Scenery/A" << QStringList { "." } << none << false;
    // Recording a file inside Mine/bin does not make Mine its own: the entry is the parent of the
    // unpack folder, so it is refused.
    QTest::newRow("an ancestor of its folder")
        << "Resources/plugins/Mine"
        << "Resources/plugins/Mine/bin" << QStringList { "Resources/plugins/Mine/bin/a.xpl" } << none
        << false;
    QTest::newRow("outside") << "../elsewhere"
                             << "" << none << none << false;
    // With extract at the root, only a file the package itself recorded may be removed; the next
    // rows show an unrecorded neighbour refused.
    QTest::newRow("recorded file, unpacked into the root")
        << "Resources/default data/earth.dat"
        << "" << QStringList { "Resources/default data/earth.dat" } << none << true;
    // Removal is allowed because the folder holds only recorded files, even though extract, Custom
    // Data, is wider than the folder.
    QTest::newRow("folder of recorded files")
        << "Custom Data/lib/Mine"
        << "Custom Data" << QStringList { "Custom Data/lib/Mine/a.obj" } << none << true;
    QTest::newRow("not recorded, unpacked into the root")
        << "Resources/default data/other.dat"
        << "" << QStringList { "Resources/default data/earth.dat" } << none << false;
    // A subfolder of a shared X-Plane folder is not the package's merely because the package
    // unpacks there.
    QTest::newRow("inside an X-Plane folder it unpacks into") << "Custom Scenery/Old"
                                                              << "Custom Scenery" << none << none << false;
    // The package's own unpack folder becomes off-limits once another package has recorded a file
    // inside it.
    QTest::newRow("a folder holding another package's file")
        << "Resources/plugins/Mine"
        << "Resources/plugins/Mine" << none << QStringList { "Resources/plugins/Mine/theirs.xpl" } << false;
    // A file recorded both by this package and by another may still be removed.
    QTest::newRow("a file both recorded") << "Resources/default scenery/shared.dat"
                                          << "" << QStringList { "Resources/default scenery/shared.dat" }
                                          << QStringList { "Resources/default scenery/shared.dat" } << true;
}

void TestOwnership::removeRule()
{
    QFETCH(QString, entry);
    QFETCH(QString, extract);
    QFETCH(QStringList, own);
    QFETCH(QStringList, others);
    QFETCH(bool, allowed);
    // Every other file gets the owner id 9; only the presence of an owner matters to the rule.
    QHash<QString, int> owners;
    for (const QString &file : others)
        owners.insert(file, 9);
    // An empty refusal means allowed; a non-empty one is shown by QVERIFY2 if the outcome differs
    // from the row.
    const QString refusal
        = PackagePaths::refuseRemove(entry, extract, PackagePaths::withFolders(own), owners);
    QVERIFY2(refusal.isEmpty() == allowed, qPrintable(refusal));
    // Each refusal must use one of the two wordings the user sees, either about removing what is
    // not its own or about a path outside the X-Plane folder.
    if (!allowed)
        QVERIFY(refusal.startsWith("The package wants to remove ")
                || refusal.startsWith("The package names a path outside the X-Plane folder: "));
}

void TestOwnership::installAndUninstall_data()
{
    // Each row installs version 1.0 of a one-version package and checks the reason given, whether
    // it finished, and the files that must remain.
    QTest::addColumn<QString>("extract");
    QTest::addColumn<QStringList>("remove");
    QTest::addColumn<QStringList>("preserve");
    QTest::addColumn<QStringList>("before"); // below the X-Plane folder's parent: "X-Plane/..." or a sibling
    QTest::addColumn<QStringList>("content"); // the archive
    QTest::addColumn<QString>("refusal"); // "" when it installs
    QTest::addColumn<QStringList>("after"); // files as they must be, below the X-Plane folder's parent
    // The vendor's plugin and the user's preferences must come through every row unchanged,
    // refused or not.
    const QStringList vendor { "X-Plane/Resources/plugins/Vendor/vendor.xpl=vendor",
                               "X-Plane/Output/preferences/X-Plane.prf=the user's settings" };
    QTest::newRow("a slip: the plugins folder and Output")
        << "Resources/plugins/Mine" << QStringList { "Resources/plugins", "Output" } << QStringList()
        << vendor << QStringList { "mine.xpl=mine" }
        << "The package wants to remove Resources/plugins, which holds files that are not its own." << vendor;
    QTest::newRow("its own folder")
        << "Resources/plugins/Mine" << QStringList { "Resources/plugins/Mine" } << QStringList() << vendor
        << QStringList { "mine.xpl=mine" } << QString()
        << QStringList { vendor + QStringList { "X-Plane/Resources/plugins/Mine/mine.xpl=mine" } };
    // A remove entry naming something absent does not stop the install.
    QTest::newRow("nothing there to remove")
        << "Resources/plugins/Mine" << QStringList { "Resources/plugins/Gone" } << QStringList() << vendor
        << QStringList { "mine.xpl=mine" } << QString() << vendor;
    // With extract at the root and no earth.dat in the archive, X-Plane's own file is not the
    // package's to remove.
    QTest::newRow("X-Plane's file it does not bring")
        << "" << QStringList { "Resources/default data/earth.dat" } << QStringList()
        << QStringList { "X-Plane/Resources/default data/earth.dat=X-Plane's earth" }
        << QStringList { "Resources/plugins/Mine/mine.xpl=mine" }
        << "The package wants to remove Resources/default data/earth.dat, which holds files that are not its "
           "own."
        << QStringList { "X-Plane/Resources/default data/earth.dat=X-Plane's earth" };
    // Built below the home, this makes plugins/Evil a link to the sibling folder next to the
    // X-Plane folder, three levels up from the link's parent.
    const QStringList sibling { "X-Plane/Resources/plugins/Evil->../../../sibling",
                                "sibling/data.txt=not X-Plane's" };
    QTest::newRow("remove through a link the user made")
        << "Resources/plugins" << QStringList { "Resources/plugins/Evil/data.txt" } << QStringList()
        << sibling << QStringList { "Mine/mine.xpl=mine" }
        << "The package wants to remove Resources/plugins/Evil/data.txt, which holds files that are not its "
           "own."
        << QStringList { "sibling/data.txt=not X-Plane's" };
    // Here the archive does hold Evil/data.txt, so the path is the package's by name, yet it
    // resolves through the user's link, and the link refusal is given instead.
    QTest::newRow("remove through a link, named by the archive")
        << "Resources/plugins" << QStringList { "Resources/plugins/Evil/data.txt" } << QStringList()
        << sibling << QStringList { "Evil/data.txt=replaced" }
        << "Resources/plugins/Evil/data.txt leads outside the X-Plane folder through a link."
        << QStringList { "sibling/data.txt=not X-Plane's" };
    QTest::newRow("unpack through a link the user made")
        << "Resources/plugins" << QStringList() << QStringList() << sibling
        << QStringList { "Evil/new.txt=new" }
        << "Resources/plugins/Evil leads outside the X-Plane folder through a link."
        << QStringList { "sibling/data.txt=not X-Plane's" };
    QTest::newRow("preserve through a link the user made")
        << "Resources/plugins/Mine" << QStringList() << QStringList { "Resources/plugins/Evil/data.txt" }
        << sibling << QStringList { "mine.xpl=mine" }
        << "Resources/plugins/Evil/data.txt leads outside the X-Plane folder through a link."
        << QStringList { "sibling/data.txt=not X-Plane's" };
    // The link reaches home/disk2/Airport: its parent is Custom Scenery, ../ is the X-Plane folder
    // and ../../ the home. Unpacking through a link on the package's own unpack folder is allowed,
    // and the new file lands beside the old one on the far side.
    QTest::newRow("its folder linked to another disk")
        << "Custom Scenery/Airport" << QStringList() << QStringList()
        << QStringList { "X-Plane/Custom Scenery/Airport->../../disk2/Airport", "disk2/Airport/old.dsf=old" }
        << QStringList { "new.dsf=new" } << QString()
        << QStringList { "disk2/Airport/new.dsf=new", "disk2/Airport/old.dsf=old" };
    // The many ../ steps climb past the unpack folder, so the archive link itself is refused,
    // named by its path below the X-Plane folder.
    QTest::newRow("a link of the archive that leads out")
        << "Resources/plugins/Mine" << QStringList() << QStringList() << QStringList()
        << QStringList { "mine.xpl=mine", "etc->../../../../../../../../../../etc" }
        << "The archive holds a link that leads outside its folder: Resources/plugins/Mine/etc"
        << QStringList();
    // A link that stays inside the archive's folder is kept; reading link.so gives the content of
    // real.so.
    QTest::newRow("a link of the archive inside it")
        << "Resources/plugins/Mine" << QStringList() << QStringList() << QStringList()
        << QStringList { "lib/real.so=so", "lib/link.so->real.so" } << QString()
        << QStringList { "X-Plane/Resources/plugins/Mine/lib/real.so=so",
                         "X-Plane/Resources/plugins/Mine/lib/link.so=so" };
}

void TestOwnership::installAndUninstall()
{
    QFETCH(QString, extract);
    QFETCH(QStringList, remove);
    QFETCH(QStringList, preserve);
    QFETCH(QStringList, before);
    QFETCH(QStringList, content);
    QFETCH(QString, refusal);
    QFETCH(QStringList, after);
#ifdef Q_OS_WIN
    // Rows with no link in before or content still run on Windows.
    if ((before + content).join('\n').contains("->"))
        QSKIP("QFile::link makes a shortcut (.lnk) on Windows, not a link the file system follows");
#endif
    lay(m_home->path(), before);
    // The version unpacks into extract, preserves and removes the row's lists, and is also the
    // installed version passed in the context.
    const auto version = KOVTest::makeVersion("1.0", extract, preserve, {}, remove);
    auto package = QSharedPointer<Package>(new Package);
    package->setVersions({ version });
    const QString path = archive(content);
    QVERIFY(!path.isEmpty());

    KOVTest::LogCapture log;
    // No own manifest is passed, so nothing counts as already laid down by this package.
    const InstallOutcome outcome = PackageInstaller::install(package, "1.0", path, context(version, {}));
    // Paths in what the user is told are spelled as this system spells them.
    QCOMPARE(outcome.reason, QDir::toNativeSeparators(refusal));
    QCOMPARE(outcome.done, refusal.isEmpty());
    if (!refusal.isEmpty()) {
        // A refused install must also have been logged as a failure, and must leave the preserve
        // folder empty.
        QVERIFY(log.contains("Installation failed : "));
        // Nothing was saved for it either.
        QVERIFY(QDir(m_home->path() + "/preserve").isEmpty());
    }
    // Paths in after are relative to the home, so they can check files outside the X-Plane folder
    // such as sibling or disk2.
    for (const QString &file : after)
        QCOMPARE(KOVTest::readFile(m_home->path() + "/" + file.section('=', 0, 0)),
                 file.section('=', 1).toUtf8());
    // Nothing of the work is left beside the files.
    QDirIterator staging(xp(), { ".KOV_*" }, QDir::AllEntries | QDir::Hidden, QDirIterator::Subdirectories);
    QVERIFY(!staging.hasNext());
}

void TestOwnership::namesAsTheFileSystemSeesThem_data()
{
    // Rows cover names that clash on Windows but not on Linux; on Linux onWindows is cleared, so
    // each row must install there.
    QTest::addColumn<QString>("extract");
    QTest::addColumn<QStringList>("content"); // the archive
    QTest::addColumn<QStringList>(
        "renames"); // "from>to" inside the archive, for names this system cannot hold
    QTest::addColumn<QStringList>("before"); // below the X-Plane folder
    QTest::addColumn<QStringList>("others"); // files of `before` another package recorded
    QTest::addColumn<QString>("held"); // a file of `before` another program holds open meanwhile
    QTest::addColumn<QString>(
        "onWindows"); // why Windows refuses it, "conflict", or "" when it installs there too
    const QString mine = "Resources/plugins/Mine";
    const QStringList none;
    // 7-Zip on the building system may not accept the final name, so the archive is made with a
    // harmless name and renamed inside afterwards.
    QTest::newRow("a name Windows keeps for a device")
        << mine << QStringList { "mine.xpl=mine", "auxx.txt=a" } << QStringList { "auxx.txt>aux.txt" } << none
        << none << QString()
        << "The archive is refused: aux.txt: Windows keeps the name aux.txt for a device";
    QTest::newRow("a colon, which names a stream of a file there")
        << mine << QStringList { "notes=a" } << QStringList { "notes>notes:1.txt" } << none << none
        << QString() << "The archive is refused: notes:1.txt: Windows allows no : in a file name";
    QTest::newRow("two names that differ in letter case")
        << mine << QStringList { "Foo.txt=1", "Goo.txt=2" } << QStringList { "Goo.txt>foo.txt" } << none
        << none << QString()
        << "The archive is refused: Foo.txt and foo.txt are one file on Windows, which ignores letter case";
    // The extract is spelt in lower case. On Windows it reaches the vendor's file and is reported
    // as a conflict with package 9; on Linux it is another folder and installs.
    QTest::newRow("another package's file, spelt in other letter case")
        << "resources/plugins" << QStringList { "vendor/common.dll=mine" } << none
        << QStringList { "Resources/plugins/Vendor/common.dll=vendor's" }
        << QStringList { "Resources/plugins/Vendor/common.dll" } << QString() << "conflict";
    QTest::newRow("a file it replaces, held open by X-Plane")
        << mine << QStringList { "mine.xpl=new" } << none << QStringList { mine + "/mine.xpl=old" } << none
        << mine + "/mine.xpl"
        << "%1 is in use by another program (X-Plane?). Close it, then try again.";
    QTest::newRow("a read-only file it replaces")
        << mine << QStringList { "mine.xpl=new" } << none << QStringList { mine + "/mine.xpl=old:read-only" }
        << none << QString() << QString();
    // Fifty "ddddd/" levels make 300 characters, and with "deep.txt" the name inside the archive
    // alone is 308 characters long, before the X-Plane folder path is added.
    QTest::newRow("a path longer than 260 characters")
        << mine << QStringList { QString(5, 'd').append('/').repeated(50) + "deep.txt=deep" } << none << none
        << none << QString() << QString();
}

void TestOwnership::namesAsTheFileSystemSeesThem()
{
    QFETCH(QString, extract);
    QFETCH(QStringList, content);
    QFETCH(QStringList, renames);
    QFETCH(QStringList, before);
    QFETCH(QStringList, others);
    QFETCH(QString, held);
    QFETCH(QString, onWindows);
    for (const QString &file : before) {
        const QString path = xp(file.section('=', 0, 0));
        // Content ends at the first ':', so "old:read-only" writes "old" and leaves the suffix
        // only as a flag.
        QVERIFY(KOVTest::writeFile(path, file.section('=', 1).section(':', 0, 0).toUtf8()));
        if (file.endsWith(":read-only"))
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser));
    }
    const QString path = archive(content);
    QVERIFY(!path.isEmpty());
    for (const QString &rename : renames)
        QVERIFY(KOVTest::rename7z(path, rename.section('>', 0, 0), rename.section('>', 1)));
    QHash<QString, int> owners;
    for (const QString &file : others)
        owners.insert(KOV::caseKey(file), 9);
    // The file stays open until the slot ends, so the install runs while it is held; with an empty
    // held the QFile is never opened.
    QFile holder(xp(held));
    if (!held.isEmpty())
        QVERIFY(holder.open(QIODevice::ReadOnly));
    const auto version = KOVTest::makeVersion("1.0", extract, {}, {}, {});
    auto package = QSharedPointer<Package>(new Package);
    package->setVersions({ version });

    FileContext asked = context({}, {}, owners);
    // With overwriteOwned off, another package's file is not taken over; the installer reports it
    // among conflicts under that package's id.
    asked.overwriteOwned = false;
    const InstallOutcome outcome = PackageInstaller::install(package, "1.0", path, asked);
#ifndef Q_OS_WIN
    // Linux keeps every one of these names apart, and renames what another program holds open.
    onWindows.clear();
#endif
    const QString reason
        = onWindows == "conflict" ? QString() : onWindows.arg(QDir::toNativeSeparators(xp(held)));
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(outcome.conflicts.value(9),
             onWindows == "conflict" ? QStringList { "resources/plugins/vendor/common.dll" } : QStringList());
    QCOMPARE(outcome.done, onWindows.isEmpty());
    // The expected names are the archive names after the in-archive renames, so "Goo.txt" becomes
    // "foo.txt" for the existence check.
    QStringList names;
    for (const QString &file : content)
        names << file.section('=', 0, 0);
    for (const QString &rename : renames)
        names.replaceInStrings(
            QRegularExpression("^" + QRegularExpression::escape(rename.section('>', 0, 0)) + "$"),
            rename.section('>', 1));
    for (const QString &name : qAsConst(names)) {
        if (onWindows.isEmpty())
            QVERIFY2(QFileInfo::exists(xp(extract + "/" + name)), qPrintable(name));
    }
    // What stops the change leaves what was there as it was, and adds nothing.
    if (!onWindows.isEmpty()) {
        for (const QString &file : before)
            QCOMPARE(KOVTest::readFile(xp(file.section('=', 0, 0))), file.section('=', 1).toUtf8());
        // With nothing there before, a refused install must not even create the unpack folder.
        if (before.isEmpty())
            QVERIFY(!QFileInfo::exists(xp(extract)));
    }
    // Refused or not, no dot-named staging entry may remain anywhere below the X-Plane folder.
    QDirIterator staging(xp(), { ".KOV_*" }, QDir::AllEntries | QDir::Hidden, QDirIterator::Subdirectories);
    QVERIFY(!staging.hasNext());
}

void TestOwnership::backupGivesBackWhatItReplaced()
{
    // "backup": the whole plugins folder. Only the file the archive overwrites is saved and given back.
    lay(xp(),
        { "Resources/plugins/Vendor/common.dll=vendor's 1", "Resources/plugins/Vendor/vendor.xpl=vendor 1" });
    // The version unpacks into the plugins folder, backs up that whole folder and removes both
    // Mine and the vendor's common.dll.
    const auto version
        = KOVTest::makeVersion("1.0", "Resources/plugins", {}, { "Resources/plugins" },
                               { "Resources/plugins/Mine", "Resources/plugins/Vendor/common.dll" });
    auto package = QSharedPointer<Package>(new Package);
    package->setVersions({ version });
    const QString path = archive({ "Mine/mine.xpl=mine", "Vendor/common.dll=mine's" });
    const InstallOutcome installed = PackageInstaller::install(package, "1.0", path, context(version, {}));
    QVERIFY2(installed.done, qPrintable(installed.reason));
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/Vendor/common.dll")), QByteArray("mine's"));
    // Listing paths relative to the backup folder shows the backup keeps each file's path below
    // the X-Plane folder.
    QDirIterator saved(m_home->path() + "/backup", QDir::Files, QDirIterator::Subdirectories);
    QStringList savedFiles;
    while (saved.hasNext())
        savedFiles << QDir(m_home->path() + "/backup").relativeFilePath(saved.next());
    // Only the overwritten common.dll is saved; vendor.xpl, though inside the backed-up folder, is
    // untouched by the archive and not copied.
    QCOMPARE(savedFiles, QStringList { "Resources/plugins/Vendor/common.dll" });

    // Meanwhile: a plugin added, another vendor's file updated.
    lay(xp(),
        { "Resources/plugins/New/new.xpl=added since", "Resources/plugins/Vendor/vendor.xpl=vendor 2" });
    // The manifest from the install tells removal what the package laid down; the version's backup
    // is what gets restored.
    const InstallOutcome removed
        = PackageInstaller::removeInstalledFiles(context(version, installed.manifest));
    QVERIFY2(removed.done, qPrintable(removed.reason));
    QVERIFY(!QFileInfo::exists(xp("Resources/plugins/Mine")));
    // The replaced file comes back as the backup held it, while the vendor's later change to
    // vendor.xpl and the newly added plugin stay as they are now.
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/Vendor/common.dll")), QByteArray("vendor's 1"));
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/Vendor/vendor.xpl")), QByteArray("vendor 2"));
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/New/new.xpl")), QByteArray("added since"));
}

void TestOwnership::uninstallThroughALink()
{
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes a shortcut (.lnk) on Windows, not a link the file system follows");
#endif
    // Installed while Evil was a folder of its own; then the user made it a link to a folder outside.
    lay(m_home->path(), { "sibling/data.txt=not X-Plane's" });
    // The version removes Evil/data.txt, so removal later aims at that recorded path.
    const auto version = KOVTest::makeVersion(
        "1.0", "Resources/plugins", {}, {}, { "Resources/plugins/Mine", "Resources/plugins/Evil/data.txt" });
    auto package = QSharedPointer<Package>(new Package);
    package->setVersions({ version });
    const InstallOutcome installed = PackageInstaller::install(
        package, "1.0", archive({ "Mine/mine.xpl=mine", "Evil/data.txt=the package's" }),
        context(version, {}));
    QVERIFY2(installed.done, qPrintable(installed.reason));
    // QFile::link fails when the path already exists, so the real Evil folder must go before the
    // link is laid in its place.
    QVERIFY(QDir(xp("Resources/plugins/Evil")).removeRecursively());
    // As in the install rows, three levels up from plugins is the home, so Evil now leads to the
    // sibling folder.
    lay(xp(), { "Resources/plugins/Evil->../../../sibling" });
    // Its record names the file, but where the file really is now is not the package's.
    const InstallOutcome removed
        = PackageInstaller::removeInstalledFiles(context(version, installed.manifest));
    // A refused removal changes nothing: the sibling file keeps its content, and even Mine's own
    // file, which is otherwise removable, is left in place.
    QVERIFY(!removed.done);
    QCOMPARE(
        removed.reason,
        QStringLiteral("Resources/plugins/Evil/data.txt leads outside the X-Plane folder through a link."));
    QCOMPARE(KOVTest::readFile(m_home->path() + "/sibling/data.txt"), QByteArray("not X-Plane's"));
    QCOMPARE(KOVTest::readFile(xp("Resources/plugins/Mine/mine.xpl")), QByteArray("mine"));
}

QTEST_MAIN(TestOwnership)
#include "tst_ownership.moc"
