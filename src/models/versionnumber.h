#pragma once

#include <QString>
#include <QStringView>
#include <QVersionNumber>

#include <array>

namespace KOV::Models {

/**
 * A version text of the catalogue, read once for many comparisons. Versions compare as QVersionNumber
 * compares them (an empty or non-numeric text is the null version, lower than every other); the common
 * "1.2.3" is read in place, without QVersionNumber::fromString()'s allocations.
 */
class VersionNumber
{
public:
    VersionNumber() = default;
    explicit VersionNumber(QStringView text);

    /** Whether the text is dotted integers and nothing else: "1", "2.0.10"; not "", "1.", "1..2" or
     * "2.0-beta". */
    static bool isDotted(QStringView text);
    /** An empty or non-numeric text: lower than every other version. */
    bool isNull() const { return segmentCount() == 0; }
    /** Below, at or above zero as a is older than, the same as or newer than b. */
    static int compare(const VersionNumber &a, const VersionNumber &b);
    static int compare(const QString &a, const QString &b);
    /** Whether a and b name the same number however many trailing zeros each has: "2", "2.0", "2.0.0". */
    static bool sameNumber(const QString &a, const QString &b);

private:
    int segmentCount() const { return m_count >= 0 ? m_count : m_other.segmentCount(); }
    int segmentAt(int i) const { return m_count >= 0 ? m_segments.at(size_t(i)) : m_other.segmentAt(i); }

    std::array<int, 6> m_segments {};
    int m_count = -1; // -1: the numbers are m_other's
    QVersionNumber m_other;
};

} // namespace KOV::Models
