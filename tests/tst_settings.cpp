/*
 * Tests the Settings class, which loads its file into a committed configuration (current) and a
 * working one (edited) and moves values between them through revert, commit, save and reset.
 * init() gives each test a fresh temporary home and cleanup() drops it, so every test starts
 * without a settings file. Other tests check how ShowFilter and LocalRepo text turns into
 * switches. The last one writes the files and journal that a cut-short move of saved files leaves
 * behind, and checks that SavedFilesMove::resume finishes or undoes the move to match the folder
 * the settings name.
 */
#include <QtTest>

#include "app/settings.h"
#include "managers/files/savedfilesmove.h"
#include "testsupport.h"

using KOV::Settings;

class TestSettings final : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void missingFileGivesEmptyValues();
    void loadReadsStoredKeysOnly();
    void revertRestoresCommittedValues();
    void saveWritesAllSevenKeysInOrder();
    void resetEmptiesFileButKeepsCommittedCopy();
    void switches_data();
    void switches();
    void movedSavedFilesAfterACrash_data();
    void movedSavedFilesAfterACrash();

private:
    // Replaced before each test and released after it.
    QScopedPointer<KOVTest::TemporaryHome> m_home;
};

void TestSettings::init()
{
    // Settings built afterwards read and write this home's iniPath, as missingFileGivesEmptyValues
    // checks.
    m_home.reset(new KOVTest::TemporaryHome);
}

void TestSettings::cleanup()
{
    m_home.reset();
}

void TestSettings::missingFileGivesEmptyValues()
{
    Settings settings;
    QCOMPARE(QDir::cleanPath(settings.fileName()), QDir::cleanPath(m_home->iniPath()));
    // qAsConst picks the const accessors, so reading does not go through the editable overloads.
    for (const Settings::Entry *entry : qAsConst(settings).current().entries())
        QVERIFY2(entry->value.isEmpty(), qPrintable(entry->key));
    QStringList keys;
    for (const Settings::Entry *entry : qAsConst(settings).edited().entries())
        keys << entry->key;
    // The same seven keys in the same order that save writes.
    QCOMPARE(keys, QStringList({ "Installation", "Language", "Cache", "Preserve", "Backup", "ShowFilter",
                                 "LocalRepo" }));
}

void TestSettings::loadReadsStoredKeysOnly()
{
    // The Unrelated key is not one of the seven, so loading skips it.
    QVERIFY(KOVTest::writeFile(m_home->iniPath(),
                               "[General]\nInstallation=/games/X-Plane 11/\nLanguage=de\nLocalRepo=TRUE\n"
                               "Unrelated=keep me\n"));
    Settings settings;
    QCOMPARE(settings.current().installation.value, QStringLiteral("/games/X-Plane 11/"));
    QCOMPARE(settings.current().language.value, QStringLiteral("de"));
    QCOMPARE(settings.current().localRepo.value, QStringLiteral("TRUE"));
    QVERIFY(settings.current().cache.value.isEmpty());
    QVERIFY(settings.current().showFilter.value.isEmpty());
    // After loading, edited starts as a copy of current.
    QCOMPARE(settings.edited().installation.value, settings.current().installation.value);
}

void TestSettings::revertRestoresCommittedValues()
{
    QVERIFY(KOVTest::writeFile(m_home->iniPath(), "[General]\nLanguage=en\nCache=/tmp/c/\n"));
    Settings settings;
    // Edits go only to edited; current keeps the loaded values until commit.
    settings.edited().language.value = QStringLiteral("de");
    settings.edited().cache.value = QStringLiteral("/elsewhere/");
    settings.edited().installation.value = QStringLiteral("/xp/");
    QCOMPARE(settings.current().language.value, QStringLiteral("en"));
    // Copies current back over edited, which also empties installation again because the file
    // never set it.
    settings.revert();
    QCOMPARE(settings.edited().language.value, QStringLiteral("en"));
    QCOMPARE(settings.edited().cache.value, QStringLiteral("/tmp/c/"));
    QVERIFY(settings.edited().installation.value.isEmpty());

    settings.edited().language.value = QStringLiteral("de");
    // Copies edited into current.
    settings.commit();
    QCOMPARE(settings.current().language.value, QStringLiteral("de"));
}

void TestSettings::saveWritesAllSevenKeysInOrder()
{
    {
        Settings settings;
        settings.edited().installation.value = QStringLiteral("/xp/");
        settings.edited().language.value = QStringLiteral("en");
        settings.save();
        // Nothing is committed by saving.
        QVERIFY(settings.current().installation.value.isEmpty());
    }
    // Windows ends its lines with "\r\n".
    const QString ini = QString::fromUtf8(KOVTest::readFile(m_home->iniPath())).remove(QLatin1Char('\r'));
    QVERIFY2(ini.startsWith(QStringLiteral("[General]\n")), qPrintable(ini));
    // Every key is written, even the empty ones.
    for (const char *line : { "Installation=/xp/\n", "Language=en\n", "Cache=\n", "Preserve=\n", "Backup=\n",
                              "ShowFilter=\n", "LocalRepo=\n" })
        QVERIFY2(ini.contains(QString::fromLatin1(line)), line);

    // A fresh Settings loads what save wrote into current.
    Settings again;
    QCOMPARE(again.current().installation.value, QStringLiteral("/xp/"));
}

void TestSettings::resetEmptiesFileButKeepsCommittedCopy()
{
    QVERIFY(KOVTest::writeFile(m_home->iniPath(),
                               "[General]\nInstallation=/xp/\nLanguage=de\nShowFilter=true\n"));
    {
        Settings settings;
        // Empties edited and the file but leaves current as it was.
        settings.reset();
        QCOMPARE(settings.current().installation.value, QStringLiteral("/xp/"));
        QVERIFY(settings.edited().installation.value.isEmpty());
    }
    QSettings raw(m_home->iniPath(), QSettings::IniFormat);
    // The file keeps all seven keys, each one empty.
    QCOMPARE(raw.allKeys().size(), 7);
    for (const QString &key : raw.allKeys())
        QVERIFY2(raw.value(key).toString().isEmpty(), qPrintable(key));
}

void TestSettings::switches_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("filter");
    QTest::addColumn<bool>("localRepository");
    // The filter hides only for exactly "false"; the local repository takes "true" in any letter case.
    QTest::newRow("true") << "true" << true << true;
    QTest::newRow("TRUE") << "TRUE" << true << true;
    QTest::newRow("false") << "false" << false << false;
    // Only the exact lower-case "false" hides the filter, so "FALSE" still shows it.
    QTest::newRow("FALSE") << "FALSE" << true << false;
    QTest::newRow("empty") << "" << true << false;
    QTest::newRow("yes") << "yes" << true << false;
}

void TestSettings::switches()
{
    QFETCH(QString, value);
    QFETCH(bool, filter);
    QFETCH(bool, localRepository);
    QVERIFY(KOVTest::writeFile(m_home->iniPath(),
                               ("[General]\nShowFilter=" + value + "\nLocalRepo=" + value + "\n").toUtf8()));
    KOV::Settings settings;
    QCOMPARE(settings.current().showsFilter(), filter);
    QCOMPARE(settings.current().usesLocalRepository(), localRepository);
}

void TestSettings::movedSavedFilesAfterACrash_data()
{
    // A move of a.dat and b.dat from "old" to "new" was cut short; the settings name `named` ("old": the
    // move was being undone). Files "folder/name=content" as the crash left them.
    QTest::addColumn<QString>("named");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("cut short on its way") << "new" << QStringList { "new/a.dat=a", "old/b.dat=b" }
                                          << QStringList { "new/a.dat=a", "new/b.dat=b" };
    QTest::newRow("cut short while undone") << "old" << QStringList { "new/a.dat=a", "old/b.dat=b" }
                                            << QStringList { "old/a.dat=a", "old/b.dat=b" };
    // The partial .kov-part copy on the new disk is dropped, and b.dat is taken again from the old
    // folder.
    QTest::newRow("a copy to another disk cut short")
        << "new" << QStringList { "new/a.dat=a", "new/b.dat.kov-part=b, half", "old/b.dat=b" }
        << QStringList { "new/a.dat=a", "new/b.dat=b" };
    QTest::newRow("copied whole, the original not yet gone")
        << "new" << QStringList { "new/a.dat=a", "new/b.dat=b", "old/b.dat=b" }
        << QStringList { "new/a.dat=a", "new/b.dat=b" };
}

void TestSettings::movedSavedFilesAfterACrash()
{
    QFETCH(QString, named);
    QFETCH(QStringList, left);
    QFETCH(QStringList, after);
    const QString base = m_home->path() + "/";
    for (const QString &file : left)
        QVERIFY(KOVTest::writeFile(base + file.section('=', 0, 0), file.section('=', 1).toUtf8()));
    const QString journal = base + "move.json";
    // A journal with one move entry: key Backup, from old/ to new/, with both file names.
    QVERIFY(KOVTest::writeFile(
        journal, QJsonDocument(QJsonArray { QJsonObject { { "key", "Backup" },
                                                          { "from", base + "old/" },
                                                          { "to", base + "new/" },
                                                          { "files", QJsonArray { "a.dat", "b.dat" } } } })
                     .toJson()));
    Settings settings;
    // The committed Backup setting says where the move was heading, or that it was being undone.
    settings.edited().backup.value = base + named + "/";
    settings.commit();

    // Expected to finish the move in the direction the setting names and then delete the journal.
    KOV::Managers::SavedFilesMove::resume(settings, journal);
    QStringList found;
    // Collects every .dat* file, including .kov-part leftovers, so a stray partial copy makes the
    // comparison fail.
    QDirIterator it(base, { "*.dat*" }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found << QDir(base).relativeFilePath(path) + "=" + KOVTest::readFile(path);
    }
    // The expected lists are written in sorted order.
    found.sort();
    QCOMPARE(found, after);
    QVERIFY(!QFileInfo::exists(journal));
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
