/*
 * Wraps an OpenSSL EVP digest context: the constructor picks SHA-256 or BLAKE2b-512, addData and
 * addFile feed it, and result() finalises it.
 */
#include "managers/digest.h"

#include <QFile>

#include <openssl/evp.h>

namespace KOV::Managers {

Digest::Digest(Algorithm algorithm)
    : m_context(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(m_context, algorithm == Algorithm::Sha256 ? EVP_sha256() : EVP_blake2b512(), nullptr);
}

Digest::~Digest()
{
    EVP_MD_CTX_free(m_context);
}

void Digest::addData(const char *data, qint64 length)
{
    EVP_DigestUpdate(m_context, data, size_t(length));
}

bool Digest::addFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    qint64 read = 0;
    while ((read = file.read(buffer.data(), buffer.size())) > 0)
        addData(buffer.constData(), read);
    // read ends at 0 at end of file and at -1 after a read error, so only a complete pass returns
    // true.
    return read == 0;
}

QByteArray Digest::result()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context, digest, &length);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

} // namespace KOV::Managers
