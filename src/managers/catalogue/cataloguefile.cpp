#include "managers/catalogue/cataloguefile.h"

namespace KOV::Managers {

namespace {

// A mapping covers whole pages: past the file's end, its last page reads as zeros.
constexpr qint64 pageSize = 4096;
// What the parser may read past the end.
constexpr int wanted = 64;

} // namespace

CatalogueFile::CatalogueFile(const QString &path, qint64 limit)
    : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_problem = m_file.errorString();
        return;
    }
    const qint64 size = m_file.size();
    if (size > limit) {
        m_problem = QStringLiteral("%1 bytes, more than %2").arg(size).arg(limit);
        return;
    }
    m_readable = true;
    const qint64 spare = (pageSize - size % pageSize) % pageSize;
    if (size > 0 && spare >= wanted) {
        if (const uchar *mapped = m_file.map(0, size)) {
            m_bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), int(size));
            m_readableAfter = int(spare);
            m_mapped = true;
            return;
        }
    }
    // A file that ends on a page's end, or cannot be mapped, is read into memory with room after it.
    m_bytes.reserve(int(size) + wanted);
    m_bytes.resize(int(size));
    m_readable = m_file.read(m_bytes.data(), size) == size;
    m_readableAfter = m_readable ? m_bytes.capacity() - m_bytes.size() : 0;
    if (!m_readable)
        m_problem = m_file.errorString();
}

// The mapping goes with the file: before it may be removed (which Windows refuses while it is mapped).
CatalogueFile::~CatalogueFile() = default;

} // namespace KOV::Managers
