/*
 * Qt Test cases for DependencyResolver and InstallQueue, built on small catalogues written as
 * compact text plans that makePackage turns into packages. Each test gives the resolver a lambda
 * that reports a package's installed version. It then checks the dependency, dependent and
 * install-first queries, the order in which an InstallQueue runs queued changes, and that
 * uninstallations run before installations. The queue tests pass a runner lambda that records each
 * package id and returns a callable whose outcome is done. The last test checks that chains and
 * stars of tens of thousands of packages resolve in under a second.
 */
#include <QtTest>

#include "controllers/install/dependencyresolver.h"
#include "controllers/install/installqueue.h"

using KOV::Controllers::DependencyResolver;
using KOV::Controllers::InstallQueue;
using KOV::Controllers::PackageChange;
using KOV::Models::Package;
using KOV::Models::PackageVersion;

namespace {

// "id/state/versions newest first/dependency entries" -> a package; state I is installed, A available.
QSharedPointer<Package> makePackage(const QString &plan)
{
    // For example, "3/I/3.0,2.5/1:2.0" gives id 3, installed, with versions 3.0 and 2.5, each
    // depending on the entry "1:2.0".
    const QStringList parts = plan.split(QLatin1Char('/'));
    auto package = QSharedPointer<Package>(new Package);
    package->setId(parts.at(0).toInt());
    package->setState(parts.at(1) == QLatin1String("I") ? Package::INSTALLED : Package::AVAILABLE);
    QVector<QSharedPointer<PackageVersion>> versions;
    for (const QString &number : parts.at(2).split(QLatin1Char(','))) {
        auto version = QSharedPointer<PackageVersion>::create();
        version->version = number;
        // value(3) yields an empty string when the plan has only three fields. The isEmpty check
        // keeps a missing field from becoming one empty entry, since splitting an empty string
        // yields a single empty string. An explicitly empty entry, as in "/,x:1", still survives.
        version->depends = parts.value(3).isEmpty() ? QStringList() : parts.value(3).split(QLatin1Char(','));
        version->install = QSharedPointer<KOV::Models::InstallInstructions>::create();
        version->uninstall = QSharedPointer<KOV::Models::UninstallInstructions>::create();
        versions << version;
    }
    package->setVersions(versions);
    return package;
}

// Keeps the given order, and an empty vector gives an empty string, which is what the ""
// expectations in the data rows compare against.
QString ids(const QVector<QSharedPointer<Package>> &packages)
{
    QStringList list;
    for (const auto &package : packages)
        list << QString::number(package->id());
    return list.join(QLatin1Char(' '));
}

} // namespace

// Each _data slot supplies rows that QtTest feeds to the slot of the same name, which reads them
// with QFETCH.
class TestDependencyResolver final : public QObject
{
    Q_OBJECT
private slots:
    void queries_data();
    void queries();
    void queueOrder_data();
    void queueOrder();
    void uninstallationsGoFirst();
    void largeCatalogues_data();
    void largeCatalogues();
};

void TestDependencyResolver::queries_data()
{
    // Packages: "id/state/versions newest first/dependency entries"; installed versions are the last offered.
    QTest::addColumn<QStringList>("catalogue");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QString>("dependencies");
    QTest::addColumn<QString>("dependents");
    QTest::addColumn<QString>("firstToInstall");

    // Package 1's installed version is its last, 1.0, and its newest is 2.0. Package 3 needs 1 at
    // 2.0 or more, 4 needs 1 with no minimum, and 5 needs the absent 9 and 1 at 1.0 or more.
    const QStringList base { "1/I/2.0,1.0", "2/A/1.5", "3/I/3.0,2.5/1:2.0", "4/I/1.0/1", "5/I/1.0/9,1:1.0" };
    // The installed 1.0 is below 3's minimum of 2.0, but the offered 2.0 meets it, so 1 is still
    // expected as the package to install first.
    QTest::newRow("minimum met by the latest, not by the installed") << base << 3 << "1"
                                                                     << ""
                                                                     << "1";
    QTest::newRow("dependents of a library: with and without minimum") << base << 1 << ""
                                                                       << "3 4 5"
                                                                       << "";
    // Entry 9 is skipped, and installed 1.0 already meets the 1.0 minimum, so nothing needs
    // installing first.
    QTest::newRow("entry naming a package not in the catalogue") << base << 5 << "1"
                                                                 << ""
                                                                 << "";
    // Package 1 is only available, and the expected answer still names it even though 1.0 is below
    // the 1.1 minimum.
    QTest::newRow("minimum above every offered version")
        << QStringList { "1/A/1.0", "6/A/1.0/1:1.1" } << 6 << ""
        << ""
        << "1";
    QTest::newRow("empty and non-numeric entries resolve to nothing")
        << QStringList { "1/A/1.0", "7/A/1.0/,x:1" } << 7 << ""
        << ""
        << "";
    QTest::newRow("a cycle answers each side once") << QStringList { "8/I/1.0/9", "9/I/1.0/8" } << 8 << "9"
                                                    << "9"
                                                    << "";
    QTest::newRow("self dependency is not its own dependent") << QStringList { "10/I/1.0/10" } << 10 << "10"
                                                              << ""
                                                              << "";
    // Installed 1.9 is below 1.10 when the parts are compared as numbers (9 < 10), so 1 must be
    // installed first. As text, "1.10" sorts before "1.9".
    QTest::newRow("numeric minimum compares as a version, not as text")
        << QStringList { "1/I/1.10,1.9", "11/A/1.0/1:1.10" } << 11 << "1"
        << ""
        << "1";
}

void TestDependencyResolver::queries()
{
    QFETCH(QStringList, catalogue);
    QFETCH(int, asked);
    QFETCH(QString, dependencies);
    QFETCH(QString, dependents);
    QFETCH(QString, firstToInstall);

    QVector<QSharedPointer<Package>> packages;
    for (const QString &plan : catalogue)
        packages << makePackage(plan);
    // Only installed packages report a version, taken from the last element because plans list
    // versions newest first.
    DependencyResolver resolver([](const QSharedPointer<Package> &package) {
        return package->state() == Package::INSTALLED ? package->versions().last()->version : QString();
    });
    resolver.setPackages(packages);
    const QSharedPointer<Package> package = resolver.find(asked);
    QVERIFY(package);

    QString version;
    // dependencies also writes into its out-parameter the newest version's string, which the next
    // line checks.
    QCOMPARE(ids(resolver.dependencies(package, version)), dependencies);
    QCOMPARE(version, package->versions().first()->version);
    QCOMPARE(ids(resolver.dependents(package, QString())), dependents);

    QVector<QSharedPointer<Package>> first;
    // Every entry of the newest version goes through parse, and toInstallFirst returns null for
    // entries that need nothing, so those are skipped.
    for (const QString &entry : package->versions().first()->depends) {
        if (const auto needed = resolver.toInstallFirst(DependencyResolver::parse(entry)))
            first << needed;
    }
    QCOMPARE(ids(first), firstToInstall);
}

void TestDependencyResolver::queueOrder_data()
{
    QTest::addColumn<QStringList>("catalogue");
    QTest::addColumn<QList<int>>("queued");
    QTest::addColumn<QString>("installed"); // order the tasks ran in
    QTest::addColumn<QString>("dropped");

    // 2 needs 1; although 1 is queued second, it runs first.
    QTest::newRow("dependency queued after its dependent")
        << QStringList { "1/A/1.0", "2/A/1.0/1" } << QList<int> { 2, 1 } << "1 2"
        << "";
    QTest::newRow("two that need each other: the first queued goes first")
        << QStringList { "1/A/1.0/2", "2/A/1.0/1" } << QList<int> { 2, 1 } << "2 1"
        << "";
    QTest::newRow("cycle of three ends")
        << QStringList { "1/A/1.0/3", "2/A/1.0/1", "3/A/1.0/2" } << QList<int> { 1, 2, 3 } << "1 2 3"
        << "";
    // 2 needs the absent 9 and 3 needs 2, so both are dropped and only the independent 4 runs.
    QTest::newRow("missing dependency drops the chain")
        << QStringList { "2/A/1.0/9", "3/A/1.0/2", "4/A/1.0" } << QList<int> { 3, 2, 4 } << "4"
        << "2 3";
    // A dependency being fetched is PREPARING at least: one merely available was uninstalled meanwhile.
    QTest::newRow("an available dependency that nobody queued drops the entry")
        << QStringList { "1/A/1.0", "2/A/1.0/1" } << QList<int> { 2 } << ""
        << "2";
}

void TestDependencyResolver::queueOrder()
{
    QFETCH(QStringList, catalogue);
    QFETCH(QList<int>, queued);
    QFETCH(QString, installed);
    QFETCH(QString, dropped);

    QVector<QSharedPointer<Package>> packages;
    for (const QString &plan : catalogue)
        packages << makePackage(plan);
    // No package reports an installed version, so every dependency counts as not yet installed.
    DependencyResolver resolver([](const QSharedPointer<Package> &) { return QString(); });
    resolver.setPackages(packages);

    QStringList ran;
    QStringList droppedIds;
    // Records the order in which tasks are started; each task reports success immediately.
    InstallQueue queue(resolver, [&ran](PackageChange &change) {
        ran << QString::number(change.packageId());
        return [] {
            KOV::Controllers::InstallOutcome outcome;
            outcome.done = true;
            return outcome;
        };
    });
    // Dropped changes are marked DEPENDENCY_ERROR here and recorded, so a dependent of a dropped
    // package sees that state on a later pass.
    connect(&queue, &InstallQueue::examined, this,
            [&droppedIds](const QSharedPointer<PackageChange> &change, bool drop) {
                if (drop) {
                    change->package()->setState(Package::DEPENDENCY_ERROR);
                    droppedIds << QString::number(change->packageId());
                }
            });
    for (const int id : queued) {
        const auto package = resolver.find(id);
        package->setState(Package::INSTALLING);
        const auto install = [&package] {
            const auto change
                = PackageChange::create(PackageChange::Kind::Install, package, QString(), QString());
            change->setArchivePath(QStringLiteral("/nowhere.7z"));
            // The connection's context is the change itself, so the raw pointer captured here is
            // only used while that object exists.
            connect(change.data(), &PackageChange::finished, change.data(), [change = change.data()] {
                change->package()->setState(change->outcome().done ? Package::INSTALLED
                                                                   : Package::INSTALL_ERROR);
            });
            return change;
        };
        queue.enqueue(install());
        queue.enqueue(install()); // queued once
    }
    queue.process();
    QTRY_VERIFY(!queue.isInstalling());
    // Every task that starts ends with the next pass; wait until no pass starts another.
    QTRY_COMPARE(ran.join(QLatin1Char(' ')), installed);
    QVERIFY(!queue.isInstalling());
    // Sorted because the test does not fix the order in which examined reports drops.
    droppedIds.sort();
    QCOMPARE(droppedIds.join(QLatin1Char(' ')), dropped);
}

void TestDependencyResolver::uninstallationsGoFirst()
{
    // Package 1 is available; packages 2 and 3 are installed.
    QVector<QSharedPointer<Package>> packages { makePackage("1/A/1.0"), makePackage("2/I/1.0"),
                                                makePackage("3/I/1.0") };
    DependencyResolver resolver([](const QSharedPointer<Package> &) { return QString(); });
    resolver.setPackages(packages);
    QStringList ran;
    InstallQueue queue(resolver, [&ran](PackageChange &change) {
        ran << (change.isUninstall() ? "-" : "+") + QString::number(change.packageId());
        return [] {
            KOV::Controllers::InstallOutcome outcome;
            outcome.done = true;
            return outcome;
        };
    });
    const auto change = [&packages](PackageChange::Kind kind, int index) {
        return PackageChange::create(kind, packages.at(index), QString(), QString());
    };
    queue.enqueue(change(PackageChange::Kind::Install, 0));
    queue.enqueue(change(PackageChange::Kind::Uninstall, 1));
    queue.enqueue(change(PackageChange::Kind::Uninstall, 2));
    // Already queued: a second uninstallation of the same package is not.
    queue.enqueue(change(PackageChange::Kind::Uninstall, 2));
    QVERIFY(queue.contains(3));
    queue.process();
    // Uninstallations run in the order they were queued, ahead of the installation that was queued
    // before them.
    QTRY_COMPARE(ran.join(QLatin1Char(' ')), QStringLiteral("-2 -3 +1"));
    QTRY_VERIFY(!queue.isInstalling());
}

void TestDependencyResolver::largeCatalogues_data()
{
    // A catalogue that a signed publisher may ship, up to the size cap: `count` packages shaped as `shape`.
    QTest::addColumn<QString>("shape"); // "chain": i needs i+1; "star": package 0 needs all others
    QTest::addColumn<QString>("state"); // of every package: "A" available, "I" installed
    QTest::addColumn<int>("count");
    QTest::newRow("installing a chain of 60,000") << "chain"
                                                  << "A" << 60000;
    QTest::newRow("uninstalling the end of an installed chain of 60,000") << "chain"
                                                                          << "I" << 60000;
    QTest::newRow("20,000 dependencies of one package") << "star"
                                                        << "A" << 20001;
}

void TestDependencyResolver::largeCatalogues()
{
    QFETCH(QString, shape);
    QFETCH(QString, state);
    QFETCH(int, count);
    QVector<QSharedPointer<Package>> packages;
    for (int id = 0; id < count; ++id) {
        QString depends;
        // In a chain, id i lists only i+1 and the last id lists nothing; in a star, package 0
        // lists every id from 1 to count-1.
        if (shape == "chain" && id + 1 < count)
            depends = QString::number(id + 1);
        if (shape == "star" && id == 0) {
            QStringList all;
            for (int other = 1; other < count; ++other)
                all << QString::number(other);
            depends = all.join(',');
        }
        packages << makePackage(QStringLiteral("%1/%2/1.0/%3").arg(id).arg(state, depends));
    }
    // Every package reports installed version 1.0, whichever state the row sets.
    DependencyResolver resolver([](const QSharedPointer<Package> &) { return QStringLiteral("1.0"); });
    resolver.setPackages(packages);

    // Without recursion, whatever the depth, and in linear time: a second is far more than either takes.
    QElapsedTimer timer;
    timer.start();
    QString version;
    if (state == "I") {
        // Every package in the installed chain depends, through the chain, on the last one, so all
        // count packages appear. Package 0 comes first as the outermost dependent, and the asked
        // package comes last.
        const auto order = resolver.uninstallOrder(packages.last());
        QCOMPARE(order.size(), count);
        QCOMPARE(order.first()->id(), 0);
        QCOMPARE(order.last()->id(), count - 1);
    } else {
        // dependencies returns direct entries only: in a chain, package 0 lists one; in a star, it
        // lists count-1.
        QCOMPARE(resolver.dependencies(packages.first(), version).size(), shape == "chain" ? 1 : count - 1);
        // installOrder collects transitive dependencies without package 0 itself, hence count-1
        // entries, with the deepest ones first.
        const auto order = resolver.installOrder(packages.first(), version);
        QCOMPARE(order.size(), count - 1);
        // Each before what needs it.
        QCOMPARE(order.first()->id(), shape == "chain" ? count - 1 : 1);
    }
    // The failure message carries the measured milliseconds.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
}

// GUI-less main still runs an event loop, which the QTRY macros and the queue's signals rely on.
// The moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestDependencyResolver)
#include "tst_dependencyresolver.moc"
