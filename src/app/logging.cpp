/*
 * Declares the program's logging categories and turns any message text into one log line:
 * addresses in it first lose their user and password, then line breaks, tabs, other control
 * characters and the two Unicode line separators are written as visible escapes.
 */
#include "app/logging.h"

#include <QRegularExpression>

namespace KOV {

Q_LOGGING_CATEGORY(lcInstall, "kov.install")
Q_LOGGING_CATEGORY(lcDownload, "kov.download")
Q_LOGGING_CATEGORY(lcDatabase, "kov.database")
Q_LOGGING_CATEGORY(lcExtractor, "kov.extractor")
Q_LOGGING_CATEGORY(lcCatalogue, "kov.catalogue")

QString withoutCredentials(const QString &text)
{
    // scheme://userinfo@ : the userinfo holds no '/', no blank and no quote, and ends at the last '@' before
    // the host.
    static const QRegularExpression userInfo(
        QStringLiteral("\\b([A-Za-z][A-Za-z0-9+.-]*://)[^/?#\\s\"'<>]*@"));
    QString result = text;
    return result.replace(userInfo, QStringLiteral("\\1"));
}

QString logLine(const QString &message)
{
    QString line;
    // Only a starting capacity: escapes make the line longer than the message.
    line.reserve(message.size());
    for (const QChar c : withoutCredentials(message)) {
        const char16_t code = c.unicode();
        if (code == '\n')
            line += QLatin1String("\\n");
        else if (code == '\r')
            line += QLatin1String("\\r");
        else if (code == '\t')
            line += QLatin1String("\\t");
        else if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0) || code == 0x2028
                 || code == 0x2029)
            line += QStringLiteral("\\u%1").arg(int(code), 4, 16, QLatin1Char('0'));
        else
            line += c;
    }
    return line;
}

} // namespace KOV
