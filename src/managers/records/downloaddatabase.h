#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>

#include "managers/records/sqlitefile.h"

class QUrl;

namespace KOV::Managers {

/**
 * download.db: which URL wrote each cache file (only that URL continues it) and the validator of the
 * remote file it was written from.
 */
class DownloadDatabase final
{
    Q_DISABLE_COPY_MOVE(DownloadDatabase)
public:
    DownloadDatabase();
    ~DownloadDatabase();

    void open(const QString &file);
    /** Closes and deletes the file. */
    void remove();
    bool ownsFile(const QUrl &url) const;
    /** Whether `url` alone wrote the cache file that older runs named by the link's last component. */
    bool ownsLegacyFile(const QUrl &url) const;
    /** Makes `url` the writer of its cache file; recorded only when `keepRecord` (archives). */
    void claimFile(const QUrl &url, bool keepRecord);
    /** The link that wrote the cache file `name`, as recorded (without user and password); empty if none. */
    QString owner(const QString &name) const { return m_owners.value(name); }
    QByteArray validator(const QString &link) const;
    void recordValidator(const QString &link, const QByteArray &validator);

private:
    /** How a link is recorded: without its user and password, which no file keeps. */
    static QString recordKey(const QUrl &url);
    bool prepareSchema(SqliteFile &file);

    SqliteFile m_file;
    QSqlDatabase &m_database; // m_file's
    // Cache file name -> the URL that wrote it, as recorded in the downloads table.
    QHash<QString, QString> m_owners;
    // The same under the older rule, one name per last component; empty where several links share it.
    QHash<QString, QString> m_legacyOwners;
    // URL -> the validator of the file it wrote, for If-Range and the HEAD comparison.
    QHash<QString, QByteArray> m_validators;
};

} // namespace KOV::Managers
