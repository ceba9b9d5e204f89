#pragma once

#include <QByteArray>
#include <QString>

struct evp_md_ctx_st;

namespace KOV::Managers {

/**
 * A digest through OpenSSL's libcrypto, which uses the processor's own instructions where it has them:
 * several times faster than QCryptographicHash, whose pass over a large archive would cost more than its
 * download over a fast line. SHA-256 for archives, BLAKE2b-512 for the catalogue's signature.
 */
class Digest final
{
    Q_DISABLE_COPY_MOVE(Digest)
public:
    enum class Algorithm { Sha256, Blake2b512 };

    explicit Digest(Algorithm algorithm = Algorithm::Sha256);
    ~Digest();

    void addData(const char *data, qint64 length);
    void addData(const QByteArray &data) { addData(data.constData(), data.size()); }
    /** Adds the contents of a file; false when it cannot be read. */
    bool addFile(const QString &path);
    /** The digest's bytes; the digest cannot take more data afterwards. */
    QByteArray result();
    /** The same in lower-case hex. */
    QByteArray hexResult() { return result().toHex(); }

private:
    evp_md_ctx_st *m_context;
};

} // namespace KOV::Managers
