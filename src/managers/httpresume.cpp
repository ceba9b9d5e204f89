#include "managers/httpresume.h"

#include <QNetworkReply>
#include <QRegularExpression>

#include "models/download.h"

namespace KOV::Managers {

QByteArray HttpResume::validatorOf(const QNetworkReply &reply)
{
    // A weak ETag may stay the same for other bytes: it cannot vouch for a byte range.
    const QByteArray etag = reply.rawHeader("ETag");
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    return reply.rawHeader("Last-Modified");
}

qint64 HttpResume::contentRangeStart(const QByteArray &header)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s+(\\d+)-\\d+/(\\d+|\\*)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

qint64 HttpResume::contentRangeTotal(const QByteArray &header)
{
    // Only a range of bytes says how long the file is; "*/total" when the range asked for was not there.
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s+(\\d+-\\d+|\\*)/(\\d+)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header));
    return match.hasMatch() ? match.captured(2).toLongLong() : 0;
}

void HttpResume::askForRest(Models::Download &download, qint64 size, const QByteArray &validator)
{
    download.request().setRawHeader("Range", "bytes=" + QByteArray::number(size) + '-');
    // The server sends the rest only of the file it had then, else the whole file anew. A mirror knows
    // nothing of another server's validator: the checksum decides there.
    if (!download.isOnMirror())
        download.request().setRawHeader("If-Range", validator);
}

} // namespace KOV::Managers
