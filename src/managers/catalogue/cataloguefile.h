#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace KOV::Managers {

/**
 * A catalogue's bytes, mapped from its file rather than copied into memory: the parser reads them in place,
 * and a large catalogue is never held twice. A file too large is refused before a byte of it is read.
 */
class CatalogueFile final
{
    Q_DISABLE_COPY_MOVE(CatalogueFile)
public:
    CatalogueFile(const QString &path, qint64 limit);
    ~CatalogueFile();

    bool isReadable() const { return m_readable; }
    /** Why it is not. */
    QString problem() const { return m_problem; }
    /** The file's bytes, valid as long as this object is. */
    QByteArray bytes() const { return m_bytes; }
    /** How many bytes after the end may be read too (the rest of the last mapped page, or spare room). */
    int readableAfter() const { return m_readableAfter; }
    /** The bytes are the file's mapping, not a copy in memory: pages read may be given back to the system. */
    bool isMapped() const { return m_mapped; }

private:
    QFile m_file;
    QByteArray m_bytes;
    int m_readableAfter = 0;
    bool m_readable = false;
    bool m_mapped = false;
    QString m_problem;
};

} // namespace KOV::Managers
