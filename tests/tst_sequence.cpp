/*
 * Runs the package controller through a long, seeded random mix of installs, updates, rollbacks,
 * uninstalls and user edits, using a local catalogue of four packages. The catalogue is built from
 * the PackagePlan list: for each version the test makes a source tree, packs it into a served 7z
 * archive and describes it in JSON before publish() runs. Each step picks a package and an action
 * and appends a line to history; userEdits tracks which settings files the user changed. On about
 * a third of the steps the test waits with settle() and then checks three things: the database
 * against the disk, that X-Plane's originals are in place or backed up, and that user edits are in
 * place or preserved. At the end everything is uninstalled, and the originals must be back with no
 * backup copies left.
 */
#include <QRandomGenerator>
#include <QtTest>

#include "uifixture.h"

using KOV::Models::Package;

namespace {

// Packages A and B both back up this file, so two packages replace the same X-Plane file in turn.
const QString sharedFile = QStringLiteral("Resources/default scenery/shared.dat");
const QString earthFile = QStringLiteral("Resources/default data/earth.dat");

// An update whose dependency was uninstalled meanwhile ends as a dependency error.
bool isSettled(Package::State state)
{
    // Any other state counts as work still running, so settle() keeps waiting while a package is
    // in one.
    return state == Package::INSTALLED || state == Package::AVAILABLE || state == Package::DEPENDENCY_ERROR;
}

// One catalogue entry. Its id is 10 plus its index in plans, which the checks use to find the plan
// again through plans.at(id - 10).
struct PackagePlan
{
    int id;
    QString name;
    // Step kind 1 may pick any entry here, so installs can go back to an older version.
    QStringList versions; // newest first
    // Copied unchanged into every version's depends array; D's entry names A's id.
    QStringList depends;
    // The X-Plane file each version ships and asks to back up; empty when the package backs up
    // nothing.
    QString backup;
};

} // namespace

/**
 * Installs, updates, rolls back and uninstalls packages in a random order, with packages that
 * preserve user files and back up X-Plane files (two of them the same file), and checks after
 * every step that no edited user file and no original X-Plane file is gone.
 */
class TestSequence final : public QObject
{
    Q_OBJECT
private slots:
    void randomSteps();

private:
    bool settle(KOVTest::UiFixture &fixture);
};

bool TestSequence::settle(KOVTest::UiFixture &fixture)
{
    // Waits up to 30 s until no installation runs and every package is settled. It returns false
    // on timeout, and callers then fail with the step history.
    return QTest::qWaitFor(
        [&] {
            bool busy = fixture.controller->isInstalling();
            for (const auto &p : fixture.controller->packages())
                busy = busy || !isSettled(p->state());
            return !busy;
        },
        30000);
}

void TestSequence::randomSteps()
{
    KOVTest::UiFixture fixture;
    // A and B share a backup file, C backs up another, and D depends on A.
    const QVector<PackagePlan> plans {
        { 10, "A", { "3.0.0", "2.0.0", "1.0.0" }, {}, sharedFile },
        { 11, "B", { "2.0.0", "1.0.0" }, {}, sharedFile },
        { 12, "C", { "1.1.0", "1.0.0" }, {}, earthFile },
        { 13, "D", { "1.0.0" }, { "10:2.0.0" }, QString() },
    };
    QJsonArray catalogue;
    // For each version this writes settings.ini, a plugin.xpl holding the version text and, where
    // set, the package's own copy of the backup file, packs them into served/<name>-<version>.7z
    // and describes the result.
    for (const PackagePlan &plan : plans) {
        const QString folder = "Resources/plugins/" + plan.name;
        const QString settings = folder + "/settings.ini";
        QJsonArray versions;
        for (const QString &version : plan.versions) {
            const QString archive = QStringLiteral("%1-%2.7z").arg(plan.name, version);
            const QString source = fixture.home.path() + "/src/" + archive;
            // The settings file is listed under preserve, so a user's edit must survive updates
            // and rollbacks.
            KOVTest::writeFile(source + "/" + settings, ("shipped by " + plan.name + " " + version).toUtf8());
            // Whether this file exists is what the recorded-status check compares with the
            // database.
            KOVTest::writeFile(source + "/" + folder + "/plugin.xpl", version.toUtf8());
            if (!plan.backup.isEmpty())
                KOVTest::writeFile(source + "/" + plan.backup, (plan.name + "'s own " + version).toUtf8());
            QVERIFY(KOVTest::make7z(fixture.home.path() + "/served/" + archive, source));
            // Uninstalling removes the plugin folder and the backed-up file, so X-Plane's original
            // can only come back from the backup.
            QStringList remove { folder };
            if (!plan.backup.isEmpty())
                remove << plan.backup;
            versions.append(QJsonObject {
                { "version", version },
                { "link", fixture.server.url("/" + archive) },
                { "depends", QJsonArray::fromStringList(plan.depends) },
                { "install",
                  QJsonObject {
                      { "extract", "" },
                      { "preserve", QJsonArray { settings } },
                      { "backup", plan.backup.isEmpty() ? QJsonArray() : QJsonArray { plan.backup } } } },
                { "uninstall", QJsonObject { { "remove", QJsonArray::fromStringList(remove) } } } });
        }
        catalogue.append(QJsonObject {
            { "id", plan.id }, { "name", QJsonObject { { "en", plan.name } } }, { "versions", versions } });
    }
    // The catalogue must be set before publish() serves it.
    fixture.catalogue = catalogue;
    fixture.publish();

    // Written before any install; all later checks compare against these exact bytes.
    const QMap<QString, QByteArray> originals { { sharedFile, "X-Plane's shared file" },
                                                { earthFile, "X-Plane's earth" } };
    for (auto it = originals.cbegin(); it != originals.cend(); ++it)
        QVERIFY(KOVTest::writeFile(fixture.xp(it.key()), it.value()));
    QMap<int, QByteArray> userEdits; // package id -> what the user wrote into its settings file

    // A fixed seed gives the same choices on every run, so a failing history can be replayed.
    QRandomGenerator random(2026);
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so only a
    // positive value replaces the default of 300 steps.
    const int steps = qEnvironmentVariableIntValue("KOV_SEQUENCE_STEPS") > 0
                          ? qEnvironmentVariableIntValue("KOV_SEQUENCE_STEPS")
                          : 300;
    QStringList history;
    for (int step = 0; step < steps; ++step) {
        // This line and the next run on every step, even while earlier work is still going.
        const PackagePlan &plan = plans.at(random.bounded(plans.size()));
        const auto package = fixture.package(plan.id);
        const QString settings = fixture.xp("Resources/plugins/" + plan.name + "/settings.ini");
        QString action;
        switch (random.bounded(4)) {
        case 0: {
            // The version starts empty; the action text is built after the call, so it shows
            // whatever the call leaves in version.
            QString version;
            fixture.controller->installPackage(package, version);
            action = "install " + version;
            break;
        }
        case 1: {
            // Any listed version, older than the installed one or the same, is possible here.
            QString version = plan.versions.at(random.bounded(plan.versions.size()));
            action = "install " + version;
            fixture.controller->installPackage(package, version);
            break;
        }
        case 2:
            action = "uninstall";
            // When the package is not installed, only the action text is recorded.
            if (package->state() == Package::INSTALLED) {
                // Uninstalling takes the package's files, the user's settings among them, and its
                // dependents'.
                for (const auto &dependent : fixture.controller->dependents(package, QString()))
                    userEdits.remove(dependent->id());
                userEdits.remove(plan.id);
                fixture.controller->uninstallPackage(package);
            }
            break;
        default:
            // The user edits a file while nothing works on it.
            action = "edit settings";
            // Fails with the whole history if the work does not settle in time.
            QVERIFY2(settle(fixture), qPrintable(history.join('\n')));
            // Only a settings file that exists is edited; when it is absent, userEdits is left
            // unchanged.
            if (QFileInfo::exists(settings)) {
                const QByteArray edit = QStringLiteral("edited at step %1").arg(step).toUtf8();
                QVERIFY(KOVTest::writeFile(settings, edit));
                userEdits.insert(plan.id, edit);
            }
            break;
        }
        // For example "5: A install 2.0.0".
        history << QStringLiteral("%1: %2 %3").arg(step).arg(plan.name, action);
        // Most steps go on while downloads and installations run; a third waits for all of them.
        if (random.bounded(3) != 0)
            continue;
        QVERIFY2(settle(fixture), qPrintable(history.join('\n')));

        for (const auto &p : fixture.controller->packages()) {
            QVERIFY2(isSettled(p->state()), qPrintable(history.join('\n')));
            // The records say what is on disk.
            const bool recorded = fixture.controller->databaseStatus(p) == Package::INSTALLED;
            // The ids run from 10 to 13, so id - 10 indexes plans.
            QVERIFY2(recorded
                         == QFileInfo::exists(
                             fixture.xp("Resources/plugins/" + plans.at(p->id() - 10).name + "/plugin.xpl")),
                     qPrintable(QString::number(p->id()) + " recorded wrongly after\n" + history.join('\n')));
        }
        // An original counts as kept if it is either in the X-Plane folder or under backup/ at the
        // same relative path.
        for (auto it = originals.cbegin(); it != originals.cend(); ++it) {
            const bool inPlace = KOVTest::readFile(fixture.xp(it.key())) == it.value();
            const bool saved = KOVTest::readFile(fixture.home.path() + "/backup/" + it.key()) == it.value();
            QVERIFY2(inPlace || saved, qPrintable(it.key() + " lost after\n" + history.join('\n')));
        }
        // Each edit the user made, and that no uninstall has since dropped, must be in place or
        // under preserve/.
        for (auto it = userEdits.cbegin(); it != userEdits.cend(); ++it) {
            const QString relative = "Resources/plugins/" + plans.at(it.key() - 10).name + "/settings.ini";
            const bool inPlace = KOVTest::readFile(fixture.xp(relative)) == it.value();
            const bool saved = KOVTest::readFile(fixture.home.path() + "/preserve/" + relative) == it.value();
            QVERIFY2(inPlace || saved, qPrintable(relative + " lost after\n" + history.join('\n')));
        }
    }

    // Once everything is uninstalled, X-Plane has its own files back and nothing is left saved.
    QVERIFY(settle(fixture));
    // Uninstalls every package still installed; dependents go as part of their dependency's
    // uninstall.
    for (const auto &p : fixture.controller->packages()) {
        if (p->state() == Package::INSTALLED)
            fixture.controller->uninstallPackage(p);
    }
    QVERIFY(settle(fixture));
    for (auto it = originals.cbegin(); it != originals.cend(); ++it) {
        QCOMPARE(KOVTest::readFile(fixture.xp(it.key())), it.value());
        // Once the original is restored, no copy of it may stay in the backup folder.
        QVERIFY(!QFileInfo::exists(fixture.home.path() + "/backup/" + it.key()));
    }
    qInfo("%d steps", steps);
}

QTEST_MAIN(TestSequence)
#include "tst_sequence.moc"
