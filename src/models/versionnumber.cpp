#include "models/versionnumber.h"

namespace KOV::Models {

namespace {

// At most nine digits a number, so that every dotted version's numbers fit an int.
constexpr int maxDigits = 9;

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

} // namespace

VersionNumber::VersionNumber(QStringView text)
{
    m_count = 0;
    const QChar *c = text.begin();
    const QChar *end = text.end();
    bool plain = c != end;
    while (plain && c != end) {
        int value = 0;
        int digits = 0;
        for (; c != end && isDigit(*c) && digits < maxDigits; ++c, ++digits)
            value = value * 10 + (c->unicode() - '0');
        plain = digits > 0 && m_count < int(m_segments.size());
        if (!plain)
            break;
        m_segments.at(size_t(m_count++)) = value;
        // Numbers and single dots only, nothing after the last number; the rest is QVersionNumber's to read.
        if (c != end)
            plain = c->unicode() == '.' && ++c != end;
    }
    if (!plain) {
        m_count = -1;
        // Never its suffixIndex: Qt declares fromString() pure although it writes there, and an optimising
        // compiler may keep the caller's old value.
        m_other = QVersionNumber::fromString(text);
    }
}

bool VersionNumber::isDotted(QStringView text)
{
    int digits = 0;
    for (const QChar c : text) {
        if (isDigit(c)) {
            if (++digits > maxDigits)
                return false;
        } else if (c == QLatin1Char('.') && digits > 0) {
            digits = 0;
        } else {
            return false;
        }
    }
    return digits > 0;
}

int VersionNumber::compare(const VersionNumber &a, const VersionNumber &b)
{
    const int common = qMin(a.segmentCount(), b.segmentCount());
    for (int i = 0; i < common; ++i) {
        if (a.segmentAt(i) != b.segmentAt(i))
            return a.segmentAt(i) < b.segmentAt(i) ? -1 : 1;
    }
    // The first number the longer one has beyond the other decides; a zero there still counts as more.
    if (a.segmentCount() > common)
        return a.segmentAt(common) != 0 ? a.segmentAt(common) : 1;
    if (b.segmentCount() > common)
        return b.segmentAt(common) != 0 ? -b.segmentAt(common) : -1;
    return 0;
}

int VersionNumber::compare(const QString &a, const QString &b)
{
    return compare(VersionNumber(a), VersionNumber(b));
}

bool VersionNumber::sameNumber(const QString &a, const QString &b)
{
    const VersionNumber first(a);
    const VersionNumber second(b);
    if (first.isNull() || second.isNull())
        return false;
    const int longest = qMax(first.segmentCount(), second.segmentCount());
    for (int i = 0; i < longest; ++i) {
        const int x = i < first.segmentCount() ? first.segmentAt(i) : 0;
        const int y = i < second.segmentCount() ? second.segmentAt(i) : 0;
        if (x != y)
            return false;
    }
    return true;
}

} // namespace KOV::Models
