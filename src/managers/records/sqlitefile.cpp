/*
 * Opens and prepares an SQLite file under one named Qt connection, and sorts a failed open by
 * SQLite's primary result code. A busy or locked file stays in place and is reported Busy, and
 * other failures are reported Unusable. A file SQLite calls corrupt or not a database is renamed
 * beside earlier damaged ones, with its journal files, and created anew. Schema statements run
 * through step(), which keeps their error for open() to judge.
 */
#include "managers/records/sqlitefile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <utility>

#include "app/environment.h"
#include "app/logging.h"

namespace KOV::Managers {

SqliteFile::SqliteFile(QString connectionName)
    : m_connectionName(std::move(connectionName))
{
}

SqliteFile::~SqliteFile()
{
    m_database.close();
    // The handle is dropped before removeDatabase(), since Qt warns when a connection is removed
    // while still in use.
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void SqliteFile::open(const QString &file, const Schema &schema)
{
    // A second open() on an open file neither reruns the schema nor clears the last problem.
    if (m_database.isOpen())
        return;
    // An already registered connection is reused without opening it, rather than added again under
    // the same name.
    m_database = QSqlDatabase::contains(m_connectionName)
                     ? QSqlDatabase::database(m_connectionName, false)
                     : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_database.setDatabaseName(file);
    // Another program's lock is waited for a few seconds before it counts as busy.
    m_database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=4000"));
    m_problem = Problem::None;
    m_problemDetail.clear();
    m_schemaError = QSqlError();
    if (m_database.open() && schema(*this)) {
        // Records of what the user installed and fetched: theirs alone. SQLite gives its journal files the
        // database's mode.
        for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") }) {
            if (QFileInfo::exists(file + suffix))
                makePrivate(file + suffix);
        }
        return;
    }
    // A failed schema statement's error is judged first, because the connection's own last error
    // may not be the statement's.
    const QSqlError error = m_schemaError.isValid() ? m_schemaError : m_database.lastError();
    qCCritical(lcDatabase) << "Cannot use " << file << " : " << error.text();
    m_database.close();
    // SQLite's primary result code: only a file it calls damaged is set aside; a busy or refused one stays.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    constexpr int sqliteBusy = 5, sqliteLocked = 6, sqliteCorrupt = 11, sqliteNotADatabase = 26;
    if (code != sqliteCorrupt && code != sqliteNotADatabase) {
        m_problem = code == sqliteBusy || code == sqliteLocked ? Problem::Busy : Problem::Unusable;
        m_problemDetail = error.databaseText().isEmpty() ? error.text() : error.databaseText();
        return;
    }
    const QString broken = setAside(file);
    // When the rename fails, the damaged file stays where it is and is reported Unusable.
    if (broken.isEmpty()) {
        qCCritical(lcDatabase) << "Cannot move aside : " << file;
        m_problem = Problem::Unusable;
        m_problemDetail = error.databaseText();
        return;
    }
    qCWarning(lcDatabase) << "Damaged, set aside and started afresh : " << file << " -> " << broken;
    m_brokenFile = broken;
    m_schemaError = QSqlError();
    // A failure of the fresh file is only logged: the problem stays None, and the moved file is
    // still reported.
    if (!m_database.open() || !schema(*this)) {
        qCCritical(lcDatabase) << "Cannot create : " << file << " : " << m_database.lastError().text();
        m_database.close();
    }
}

QString SqliteFile::setAside(const QString &file)
{
    // Earlier damaged files are kept: each gets a number of its own.
    QString broken = file + QStringLiteral(".broken");
    // With file.broken taken, the loop tries file.broken.2, then .3. A name counts as taken when
    // the file or either of its journal files exists.
    for (int number = 2; QFileInfo::exists(broken) || QFileInfo::exists(broken + QStringLiteral("-wal"))
                         || QFileInfo::exists(broken + QStringLiteral("-shm"));
         ++number)
        broken = file + QStringLiteral(".broken.%1").arg(number);
    // An empty result tells open() that nothing was moved.
    if (!QFile::rename(file, broken))
        return QString();
    // The write-ahead log and its index belong to the file they were written for.
    for (const QString &suffix : { QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        if (QFileInfo::exists(file + suffix))
            QFile::rename(file + suffix, broken + suffix);
    }
    return broken;
}

QString SqliteFile::takeBrokenFile()
{
    // The name is cleared once read, so each move is reported only once.
    return std::exchange(m_brokenFile, QString());
}

bool SqliteFile::step(QSqlQuery &query, const QString &statement)
{
    if (execLogged(query, statement))
        return true;
    m_schemaError = query.lastError();
    return false;
}

void SqliteFile::remove()
{
    const QString file = m_database.databaseName();
    // When the name is empty or the file is gone, nothing is closed or deleted, and journal files
    // left behind stay too.
    if (file.isEmpty() || !QFileInfo::exists(file))
        return;
    m_database.close();
    for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
        QFile::remove(file + suffix);
}

bool SqliteFile::execLogged(QSqlQuery &query)
{
    if (query.exec())
        return true;
    qCWarning(lcDatabase) << "SQL Error: " << query.lastError().text();
    return false;
}

bool SqliteFile::execLogged(QSqlQuery &query, const QString &statement)
{
    if (query.exec(statement))
        return true;
    qCWarning(lcDatabase) << "SQL Error: " << query.lastError().text();
    return false;
}

} // namespace KOV::Managers
