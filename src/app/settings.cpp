#include "app/settings.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "app/environment.h"

namespace KOV {

QVector<Settings::Entry *> Settings::Configuration::entries()
{
    return { &installation, &language, &cache, &preserve, &backup, &showFilter, &localRepo };
}

QVector<const Settings::Entry *> Settings::Configuration::entries() const
{
    return { &installation, &language, &cache, &preserve, &backup, &showFilter, &localRepo };
}

Settings::Settings()
    : QSettings(QSettings::IniFormat, QSettings::UserScope,
                QCoreApplication::translate("QObject", "Tarrowmere"),
                QCoreApplication::translate("QObject", "KOV Vazuv"))
{
    load();
    // It names the user's folders: theirs alone, as the data folder is. Once so, each rewrite keeps it so.
    if (QFileInfo::exists(fileName()))
        makePrivate(fileName());
}

void Settings::load()
{
    m_current = Configuration();
    m_edited = Configuration();
    for (Entry *entry : m_edited.entries()) {
        if (contains(entry->key))
            entry->value = value(entry->key).toString();
    }
    commit();
}

void Settings::commit()
{
    copyValues(m_edited, m_current);
}

void Settings::revert()
{
    copyValues(m_current, m_edited);
}

void Settings::save()
{
    for (const Entry *entry : qAsConst(m_edited).entries())
        setValue(entry->key, entry->value);
}

bool Settings::writeNow()
{
    save();
    // QSettings writes through QSaveFile: the new file reaches the disk before it replaces the old one.
    sync();
    makePrivate(fileName());
    return status() == QSettings::NoError;
}

void Settings::reset()
{
    for (Entry *entry : m_edited.entries())
        entry->value.clear();
    save();
}

void Settings::copyValues(const Configuration &from, Configuration &to)
{
    const QVector<const Entry *> source = from.entries();
    const QVector<Entry *> target = to.entries();
    for (int i = 0; i < source.size(); ++i)
        target[i]->value = source[i]->value;
}

} // namespace KOV
