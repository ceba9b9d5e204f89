#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <functional>

class QSqlQuery;

namespace KOV::Managers {

/**
 * An SQLite file of the program's own (packages.db, download.db): opened with a wait for another program's
 * lock, a file that SQLite calls damaged set aside beside earlier ones and made anew, a busy or refused one
 * left as it is and reported. Every statement's failure goes to log.txt with the "SQL Error: " prefix.
 */
class SqliteFile final
{
    Q_DISABLE_COPY_MOVE(SqliteFile)
public:
    enum class Problem { None, Busy, Unusable };
    /** Makes the file's tables; each statement through step(), so that a failure can be judged. */
    using Schema = std::function<bool(SqliteFile &file)>;

    explicit SqliteFile(QString connectionName);
    ~SqliteFile();

    /**
     * Opens `file` and runs `schema` on it. Another program's lock is waited for a few seconds, then it is
     * Busy; a damaged file (not a database, malformed) goes to `file`.broken (numbered after the first, with
     * its write-ahead log and index) and a new one is made; anything else is Unusable, the file untouched.
     */
    void open(const QString &file, const Schema &schema);
    bool isOpen() const { return m_database.isOpen(); }
    /** The connection of the thread that opened it. */
    QSqlDatabase &connection() { return m_database; }
    QString fileName() const { return m_database.databaseName(); }
    /** Where a damaged file was moved by the last open(), once; empty when it was fine. */
    QString takeBrokenFile();
    /** Why the last open() left a file that is not damaged closed and in place, in SQLite's words. */
    Problem problem() const { return m_problem; }
    QString problemDetail() const { return m_problemDetail; }

    /** Runs one statement of a schema; a failure is kept for open() to judge. */
    bool step(QSqlQuery &query, const QString &statement);
    /** Closes the file and deletes it with its write-ahead log and index. */
    void remove();

    /** Runs a prepared query; a failure is logged with the "SQL Error: " prefix and gives false. */
    static bool execLogged(QSqlQuery &query);
    /** Runs `statement` on the query's database, logged the same way. */
    static bool execLogged(QSqlQuery &query, const QString &statement);

private:
    /** Moves a damaged file, with its write-ahead log and shared memory, beside the earlier ones. */
    static QString setAside(const QString &file);

    QString m_connectionName;
    QSqlDatabase m_database;
    QString m_brokenFile;
    QSqlError m_schemaError;
    Problem m_problem = Problem::None;
    QString m_problemDetail;
};

} // namespace KOV::Managers
