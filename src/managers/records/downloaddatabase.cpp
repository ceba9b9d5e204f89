/*
 * Keeps download.db, which records for each cache file the URL that wrote it and the validator of
 * the remote file it came from, and mirrors its rows in three hashes so that lookups run no query.
 * open() creates or upgrades the table through SqliteFile, loads every row into m_owners,
 * m_legacyOwners and m_validators, and rewrites rows that still carry a user or password.
 * claimFile() and recordValidator() write the table first and change the hashes only when that
 * write succeeds. While the connection is closed the hashes stay empty, ownership checks answer
 * false and writes do nothing, so open() comes before the rest.
 */
#include "managers/records/downloaddatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include "app/logging.h"
#include "managers/records/sqlitefile.h"
#include "models/download.h"

namespace KOV::Managers {

using Managers::SqliteFile;
using Models::Download;

// m_database binds to the connection m_file holds, so m_file must be built first; the member order
// in the header keeps it so.
DownloadDatabase::DownloadDatabase()
    : m_file(QStringLiteral("DownloadDatabaseConnection"))
    , m_database(m_file.connection())
{
}

DownloadDatabase::~DownloadDatabase() = default;

// Run by SqliteFile::open as its schema step; url is UNIQUE, which the INSERT OR REPLACE and
// UPDATE OR REPLACE below rely on to keep one row per link.
bool DownloadDatabase::prepareSchema(SqliteFile &file)
{
    QSqlQuery query(m_database);
    if (!file.step(query,
                   QStringLiteral("CREATE TABLE IF NOT EXISTS downloads (id        INTEGER        PRIMARY "
                                  "KEY AUTOINCREMENT,url       VARCHAR (1024) UNIQUE,timestamp DATETIME "
                                  "      DEFAULT CURRENT_TIMESTAMP);"))
        || !file.step(query, QStringLiteral("PRAGMA table_info(downloads)")))
        return false;
    // Files of older runs have no validator column: added, their rows resume as before.
    bool hasValidator = false;
    while (query.next())
        hasValidator = hasValidator || query.value(1).toString() == QLatin1String("validator");
    query.finish();
    // The column is added only when missing, as ALTER TABLE fails on a column that already exists.
    return hasValidator
           || file.step(query, QStringLiteral("ALTER TABLE downloads ADD COLUMN validator TEXT"));
}

QString DownloadDatabase::recordKey(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

void DownloadDatabase::open(const QString &file)
{
    // A damaged file starts afresh: the partial archives its rows owned are then nobody's, and are fetched
    // anew rather than continued.
    m_file.open(file, [this](SqliteFile &database) { return prepareSchema(database); });
    m_file.takeBrokenFile();
    // When opening failed the hashes stay empty, so no URL owns any file.
    if (!m_database.isOpen())
        return;
    QSqlQuery owners(QStringLiteral("SELECT url, validator FROM downloads"), m_database);
    QStringList withCredentials;
    while (owners.next()) {
        const QUrl link(owners.value(0).toString(), QUrl::TolerantMode);
        const QString url = recordKey(link);
        // The stored text differs from its key only when it still holds user info; such rows are
        // rewritten once the SELECT is finished.
        if (url != owners.value(0).toString())
            withCredentials << owners.value(0).toString();
        // The hashes take the clean key at once, before the row itself is rewritten.
        m_owners.insert(Download::fileNameForUrl(link), url);
        const QString legacy = Download::legacyFileNameForUrl(link);
        // A second link with the same legacy name sets the owner to an empty string, so no link
        // with a non-empty key owns that file.
        m_legacyOwners.insert(legacy, m_legacyOwners.contains(legacy) ? QString() : url);
        // A NULL validator reads back as an empty array.
        m_validators.insert(url, owners.value(1).toByteArray());
    }
    owners.finish();
    // Rows of earlier versions kept the password of a link: it goes from the file.
    for (const QString &url : qAsConst(withCredentials)) {
        QSqlQuery scrub(m_database);
        // If a row with the clean URL already exists, OR REPLACE deletes it and this row takes its
        // place under the UNIQUE url.
        scrub.prepare(QStringLiteral("UPDATE OR REPLACE downloads SET url = :clean WHERE url = :url"));
        scrub.bindValue(QStringLiteral(":clean"), recordKey(QUrl(url, QUrl::TolerantMode)));
        scrub.bindValue(QStringLiteral(":url"), url);
        SqliteFile::execLogged(scrub);
    }
}

void DownloadDatabase::remove()
{
    m_file.remove();
    m_owners.clear();
    m_legacyOwners.clear();
    m_validators.clear();
}

bool DownloadDatabase::ownsFile(const QUrl &url) const
{
    // The cache file name comes from the URL, so two URLs can share it; only the one whose key is
    // recorded for that name owns it.
    return m_database.isOpen() && m_owners.value(Download::fileNameForUrl(url)) == recordKey(url);
}

bool DownloadDatabase::ownsLegacyFile(const QUrl &url) const
{
    return m_database.isOpen() && m_legacyOwners.value(Download::legacyFileNameForUrl(url)) == recordKey(url);
}

void DownloadDatabase::claimFile(const QUrl &url, bool keepRecord)
{
    if (!m_database.isOpen())
        return;
    const QString name = Download::fileNameForUrl(url);
    const QString writer = recordKey(url);
    const auto owner = m_owners.constFind(name);
    // Already the recorded writer: nothing is written and its validator is kept for resuming.
    if (owner != m_owners.constEnd() && *owner == writer)
        return;
    // Whoever wrote this cache file before under another URL no longer owns it.
    if (owner != m_owners.constEnd()) {
        QSqlQuery remove(m_database);
        remove.prepare(QStringLiteral("DELETE FROM downloads WHERE url = :url"));
        remove.bindValue(QStringLiteral(":url"), *owner);
        SqliteFile::execLogged(remove);
        // The previous writer's validator goes with its row.
        m_validators.remove(*owner);
        m_owners.remove(name);
    }
    // Only files worth continuing are recorded: a catalogue or an image is fetched afresh anyway.
    if (!keepRecord)
        return;
    QSqlQuery insert(m_database);
    insert.prepare(QStringLiteral("INSERT OR REPLACE INTO downloads(url) VALUES (:url)"));
    insert.bindValue(QStringLiteral(":url"), writer);
    // The hash follows only a successful insert, so memory never names a writer the file lacks.
    if (SqliteFile::execLogged(insert))
        m_owners.insert(name, writer);
    // INSERT OR REPLACE starts the row with a NULL validator, and the hash follows it.
    m_validators.remove(writer);
}

QByteArray DownloadDatabase::validator(const QString &link) const
{
    // Read from the hash alone: empty while the database is closed or the link has none.
    return m_validators.value(recordKey(QUrl(link, QUrl::TolerantMode)));
}

void DownloadDatabase::recordValidator(const QString &link, const QByteArray &validator)
{
    const QString url = recordKey(QUrl(link, QUrl::TolerantMode));
    // An unchanged validator is not written again; for a link with no validator, an empty one
    // writes nothing.
    if (!m_database.isOpen() || m_validators.value(url) == validator)
        return;
    QSqlQuery update(m_database);
    update.prepare(QStringLiteral("UPDATE downloads SET validator = :validator WHERE url = :url"));
    // Stored as Latin-1 text and read back by open() as bytes.
    update.bindValue(QStringLiteral(":validator"), QString::fromLatin1(validator));
    update.bindValue(QStringLiteral(":url"), url);
    if (SqliteFile::execLogged(update))
        m_validators.insert(url, validator);
}

} // namespace KOV::Managers
