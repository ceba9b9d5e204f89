/*
 * A single-pass JSON scanner over a byte array that accepts the documents QJsonDocument accepts
 * and builds packages straight from them. One cursor, m_pos, moves through the bytes. readObject
 * and readArray handle the punctuation and hand each member or element to a callback that must
 * consume exactly one value. enter keeps nesting within a limit, and fail records only the first
 * problem, with its byte offset. Plain ASCII strings marked Text::Shared are kept once in
 * m_shared. The scanner and its keys point into the document's bytes, so the document must outlive
 * it.
 */
#include "controllers/catalogue/cataloguescanner.h"

#include <QVersionNumber>

#include <algorithm>
#include <cstring>

namespace KOV::Controllers {

using Models::Package;
using Models::PackageVersion;

namespace {

// As deep as QJsonDocument goes.
constexpr int nestingLimit = 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One UTF-8 character at `p`, as QJsonDocument takes it: no overlong forms, no surrogates, nothing past
// U+10FFFF. Returns its length, 0 when it is not valid.
int utf8Length(const uchar *p, const uchar *end)
{
    // E2 82 AC gives code 0x20AC and length 3. Lead bytes C0 and C1 would only give overlong
    // two-byte forms, so the ranges start at C2.
    const uchar c = p[0];
    int length;
    uint code;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (end - p < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // E0 80 80 is refused as overlong because its code is below 0x800, ED A0 80 because it is the
    // surrogate 0xD800, and F4 90 80 80 because it passes 0x10FFFF.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))
        || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The UTF-16 unit an escape after a backslash stands for; `p` moves past it. -1 when it is broken.
int unescape(const char **p, const char *end)
{
    // The pointer moves past the escape letter before the switch, and past the four hex digits in
    // the 'u' case.
    const char escaped = *(*p)++;
    switch (escaped) {
    case 'b':
        return 0x08;
    case 'f':
        return 0x0C;
    case 'n':
        return 0x0A;
    case 'r':
        return 0x0D;
    case 't':
        return 0x09;
    case 'u': {
        if (end - *p < 4)
            return -1;
        int unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(*(*p)++);
            if (digit < 0)
                return -1;
            unit = unit * 16 + digit;
        }
        return unit;
    }
    default:
        // '"', '\\', '/' and, leniently, any other byte stand for themselves.
        return uchar(escaped);
    }
}

} // namespace

CatalogueScanner::CatalogueScanner(const QByteArray &document, const QString &language)
    : m_begin(document.constData())
    , m_pos(document.constData())
    , m_end(document.constData() + document.size())
    , m_language(language)
{
}

bool CatalogueScanner::fail(const char *problem)
{
    // Only the first message is kept, because failures pass up through every enclosing readObject
    // and readArray. The offset counts from the document's first byte, byte order mark included.
    if (m_error.isEmpty())
        m_error = QStringLiteral("%1 at offset %2").arg(QLatin1String(problem)).arg(m_pos - m_begin);
    return false;
}

void CatalogueScanner::skipSpace()
{
    // Indented catalogues are mostly runs of spaces: eight at a time, then byte by byte.
    while (m_pos < m_end && isSpace(*m_pos)) {
        // The first space is taken alone, then whole runs of eight. Twelve spaces are read as 1 +
        // 8 and then 3 single bytes.
        ++m_pos;
        while (m_end - m_pos >= 8 && std::memcmp(m_pos, "        ", 8) == 0)
            m_pos += 8;
    }
}

bool CatalogueScanner::enter()
{
    // Each object and array raises the depth. On failure the depth is not lowered again, since the
    // whole scan stops.
    if (++m_depth > nestingLimit)
        return fail("too deeply nested document");
    return true;
}

bool CatalogueScanner::read(QVector<QSharedPointer<Package>> *packages, QString *error)
{
    // A UTF-8 byte order mark is no part of the JSON and is stepped over.
    if (m_end - m_pos > 3 && std::memcmp(m_pos, "\xEF\xBB\xBF", 3) == 0)
        m_pos += 3;
    skipSpace();
    QVector<QSharedPointer<Package>> read;
    bool ok;
    if (!atEnd() && *m_pos == '[') {
        // An element that is not an object is checked and skipped, and a package without versions
        // comes back null and is left out.
        ok = readArray([&] {
            if (*m_pos != '{')
                return skipValue();
            QSharedPointer<Package> package;
            if (!readPackage(&package))
                return false;
            if (package)
                read.append(package);
            return true;
        });
    } else if (!atEnd() && *m_pos == '{') {
        // A JSON document, but not a list of packages.
        ok = skipValue();
        // The object is checked in full first, so a malformed one reports its own error rather
        // than this message.
        if (ok)
            m_error = QStringLiteral("not a list of packages");
        ok = false;
    } else {
        ok = fail("illegal value");
    }
    if (ok) {
        skipSpace();
        if (!atEnd())
            ok = fail("garbage at the end of the document");
    }
    if (!ok) {
        *error = m_error;
        return false;
    }
    *packages = read;
    return true;
}

template<typename Member> bool CatalogueScanner::readObject(Member member)
{
    if (!enter())
        return false;
    // The caller has already seen the '{'.
    ++m_pos; // '{'
    skipSpace();
    if (!atEnd() && *m_pos == '}') {
        ++m_pos;
        leave();
        return true;
    }
    for (;;) {
        if (atEnd() || *m_pos != '"')
            return fail("unterminated object");
        Key key;
        if (!readKey(&key))
            return false;
        skipSpace();
        if (atEnd() || *m_pos != ':')
            return fail("missing name separator");
        ++m_pos;
        skipSpace();
        if (atEnd())
            return fail("unterminated object");
        // The callback starts on the value's first byte. Calling it for every key, duplicates
        // included, lets a later key overwrite an earlier one.
        if (!member(key))
            return false;
        skipSpace();
        if (atEnd())
            return fail("unterminated object");
        if (*m_pos == '}') {
            ++m_pos;
            leave();
            return true;
        }
        if (*m_pos != ',')
            return fail("unterminated object");
        ++m_pos;
        skipSpace();
    }
}

template<typename Element> bool CatalogueScanner::readArray(Element element)
{
    if (!enter())
        return false;
    ++m_pos; // '['
    skipSpace();
    if (!atEnd() && *m_pos == ']') {
        ++m_pos;
        leave();
        return true;
    }
    for (;;) {
        if (atEnd())
            return fail("unterminated array");
        // This case is reached only after a comma: "[1,]" fails here, while "[]" ends before the
        // loop.
        if (*m_pos == ']')
            return fail("value is missing after a comma");
        if (!element())
            return false;
        skipSpace();
        if (atEnd())
            return fail("unterminated array");
        if (*m_pos == ']') {
            ++m_pos;
            leave();
            return true;
        }
        if (*m_pos != ',')
            return fail("missing value separator");
        ++m_pos;
        skipSpace();
    }
}

bool CatalogueScanner::skipValue()
{
    switch (*m_pos) {
    case '{':
        // Skipping still checks every value in full, so a document this scanner takes is also one
        // QJsonDocument takes.
        return readObject([this](const Key &) { return skipValue(); });
    case '[':
        return readArray([this] { return skipValue(); });
    case '"':
        return skipString();
    case 't':
        return readLiteral("true", 4);
    case 'f':
        return readLiteral("false", 5);
    case 'n':
        return readLiteral("null", 4);
    default: {
        double value;
        // A byte that can start no number, such as 'x', leaves an empty or malformed text that
        // fails to convert and is reported as an illegal number.
        return readNumber(&value);
    }
    }
}

bool CatalogueScanner::readLiteral(const char *literal, int size)
{
    if (m_end - m_pos < size || std::memcmp(m_pos, literal, size) != 0)
        return fail("illegal value");
    m_pos += size;
    return true;
}

bool CatalogueScanner::readNumber(double *value)
{
    // The same shape QJsonDocument takes, lenient about "1." and ".5"; the text itself decides then.
    const char *start = m_pos;
    // "-0" and "0" are read as a single zero digit. In "01" the '1' is left behind and fails later
    // as a missing separator.
    bool isInteger = true;
    if (m_pos < m_end && *m_pos == '-')
        ++m_pos;
    if (m_pos < m_end && *m_pos == '0') {
        ++m_pos;
    } else {
        while (m_pos < m_end && *m_pos >= '0' && *m_pos <= '9')
            ++m_pos;
    }
    if (m_pos < m_end && *m_pos == '.') {
        isInteger = false;
        ++m_pos;
        while (m_pos < m_end && *m_pos >= '0' && *m_pos <= '9')
            ++m_pos;
    }
    if (m_pos < m_end && (*m_pos == 'e' || *m_pos == 'E')) {
        isInteger = false;
        ++m_pos;
        if (m_pos < m_end && (*m_pos == '-' || *m_pos == '+'))
            ++m_pos;
        while (m_pos < m_end && *m_pos >= '0' && *m_pos <= '9')
            ++m_pos;
    }
    const QByteArray number = QByteArray::fromRawData(start, int(m_pos - start));
    bool ok = false;
    if (isInteger) {
        const qlonglong whole = number.toLongLong(&ok);
        if (ok) {
            *value = double(whole);
            return true;
        }
    }
    *value = number.toDouble(&ok);
    if (!ok) {
        // The cursor goes back to the number's start so that the reported offset points at it.
        m_pos = start;
        return fail("illegal number");
    }
    return true;
}

bool CatalogueScanner::scanString(const char **begin, int *size, bool *plain)
{
    ++m_pos; // '"'
    *begin = m_pos;
    *plain = true;
    // This is the unsigned end that utf8Length bounds its reads with.
    const auto *end = reinterpret_cast<const uchar *>(m_end);
    while (m_pos < m_end) {
        const char c = *m_pos;
        if (c == '"') {
            *size = int(m_pos - *begin);
            ++m_pos;
            return true;
        }
        if (c == '\\') {
            *plain = false;
            ++m_pos;
            if (m_pos >= m_end || unescape(&m_pos, m_end) < 0)
                return fail("illegal escape sequence");
        } else if (uchar(c) < 0x80) {
            ++m_pos;
        } else {
            *plain = false;
            const int length = utf8Length(reinterpret_cast<const uchar *>(m_pos), end);
            if (length == 0)
                return fail("invalid UTF8 string");
            m_pos += length;
        }
    }
    return fail("unterminated string");
}

bool CatalogueScanner::skipString()
{
    const char *begin;
    int size;
    bool plain;
    return scanString(&begin, &size, &plain);
}

bool CatalogueScanner::readString(QString *text, Text kind)
{
    const char *begin;
    int size;
    bool plain;
    if (!scanString(&begin, &size, &plain))
        return false;
    // The cache is keyed by the document's own bytes. Repeated values such as a type, or a
    // dependency named in many versions, then share one QString buffer.
    if (plain && kind == Text::Shared) {
        const QLatin1String bytes(begin, size);
        auto known = m_shared.constFind(bytes);
        if (known == m_shared.constEnd())
            known = m_shared.insert(bytes, QString(bytes));
        *text = known.value();
        return true;
    }
    if (plain) {
        *text = QString::fromLatin1(begin, size);
        return true;
    }
    // Checked by the scan: runs of UTF-8 between escapes, each escape one UTF-16 unit.
    QString decoded;
    // Decoding never yields more UTF-16 units than there are bytes: a UTF-8 sequence gives no more
    // units than it has bytes, and an escape of two to six bytes gives one unit.
    decoded.reserve(size);
    const char *p = begin;
    const char *end = begin + size;
    while (p < end) {
        const char *run = p;
        while (p < end && *p != '\\')
            ++p;
        if (p > run)
            decoded += QString::fromUtf8(run, int(p - run));
        if (p < end) {
            ++p;
            decoded += QChar(ushort(unescape(&p, end)));
        }
    }
    *text = decoded;
    return true;
}

bool CatalogueScanner::readKey(Key *key)
{
    if (!scanString(&key->begin, &key->size, &key->plain))
        return false;
    if (!key->plain) {
        // Read a second time, decoded: keys with escapes or beyond ASCII are rare.
        const char *after = m_pos;
        // readString expects to start on the opening quote, which lies one byte before the key's
        // text.
        m_pos = key->begin - 1;
        readString(&key->text);
        m_pos = after;
    }
    return true;
}

bool CatalogueScanner::keyEquals(const Key &key, const char *name, int size) const
{
    if (key.plain)
        return key.size == size && std::memcmp(key.begin, name, size_t(size)) == 0;
    return key.text == QLatin1String(name, size);
}

bool CatalogueScanner::readNumberValue(double *value)
{
    // Only these begin a number QJsonDocument takes; anything else reads as 0, as QJsonValue::toDouble() has
    // it.
    if (*m_pos == '-' || (*m_pos >= '0' && *m_pos <= '9') || *m_pos == '.')
        return readNumber(value);
    *value = 0;
    // A number written as a string, such as "5", reads as 0, and its value is still checked and
    // stepped over.
    return skipValue();
}

bool CatalogueScanner::readStringValue(QString *text, Text kind)
{
    if (*m_pos == '"')
        return readString(text, kind);
    *text = QString();
    return skipValue();
}

bool CatalogueScanner::readStrings(QStringList *strings, Text kind)
{
    strings->clear();
    // A value that is no array leaves the list empty.
    if (*m_pos != '[')
        return skipValue();
    return readArray([this, strings, kind] {
        QString text;
        // A non-string element still takes a place, as an empty string: ["a", 1] gives "a" and "".
        if (!readStringValue(&text, kind))
            return false;
        strings->append(text);
        return true;
    });
}

bool CatalogueScanner::readLocalized(QString *text)
{
    // The text under the interface language, else under "en", else nothing.
    *text = QString();
    if (*m_pos != '{')
        return skipValue();
    // found tells an empty or non-string translation apart from a missing one. With language "de",
    // {"de": "", "en": "x"} gives "" and not "x".
    bool found = false;
    QString wanted;
    QString english;
    const bool ok = readObject([&](const Key &key) {
        const bool isLanguage
            = key.plain ? QLatin1String(key.begin, key.size) == m_language : key.text == m_language;
        if (isLanguage) {
            found = true;
            if (!readStringValue(&wanted))
                return false;
            // The same key may be "en" too.
            if (keyIs(key, "en"))
                english = wanted;
            return true;
        }
        if (keyIs(key, "en"))
            return readStringValue(&english);
        return skipValue();
    });
    *text = found ? wanted : english;
    return ok;
}

bool CatalogueScanner::readInstall(Models::InstallInstructions *install)
{
    *install = Models::InstallInstructions();
    if (*m_pos != '{')
        return skipValue();
    // Keys not named here are checked and skipped. A repeated key replaces what its earlier copy
    // read.
    return readObject([this, install](const Key &key) {
        if (keyIs(key, "extract"))
            return readStringValue(&install->extract, Text::Shared);
        if (keyIs(key, "preserve"))
            return readStrings(&install->preserve, Text::Shared);
        if (keyIs(key, "backup"))
            return readStrings(&install->backup, Text::Shared);
        return skipValue();
    });
}

bool CatalogueScanner::readUninstall(Models::UninstallInstructions *uninstall)
{
    *uninstall = Models::UninstallInstructions();
    if (*m_pos != '{')
        return skipValue();
    return readObject([this, uninstall](const Key &key) {
        if (keyIs(key, "remove"))
            return readStrings(&uninstall->remove, Text::Shared);
        return skipValue();
    });
}

bool CatalogueScanner::readVersion(PackageVersion *version)
{
    // An entry that is no object still makes a version, with nothing in it.
    if (*m_pos != '{')
        return skipValue();
    return readObject([this, version](const Key &key) {
        if (keyIs(key, "version"))
            return readStringValue(&version->version, Text::Shared);
        if (keyIs(key, "link"))
            return readStringValue(&version->link);
        if (keyIs(key, "mirrors"))
            return readStrings(&version->mirrors);
        if (keyIs(key, "sha256")) {
            if (!readStringValue(&version->sha256))
                return false;
            // The hash is lowercased so that hashes written in upper case still match lowercase
            // ones.
            version->sha256 = std::move(version->sha256).toLower();
            return true;
        }
        if (keyIs(key, "size")) {
            double size;
            if (!readNumberValue(&size))
                return false;
            // Sizes outside the open range (0, 9e15) become 0, and fractions are cut. -1 and 1e16
            // give 0, and 12.7 gives 12. The bound stays below 2^53, where doubles still hold
            // whole numbers exactly.
            version->size = size > 0 && size < 9e15 ? qint64(size) : 0;
            return true;
        }
        if (keyIs(key, "depends"))
            return readStrings(&version->depends, Text::Shared);
        if (keyIs(key, "log"))
            return readStrings(&version->log);
        if (keyIs(key, "install"))
            return readInstall(version->install.data());
        if (keyIs(key, "uninstall"))
            return readUninstall(version->uninstall.data());
        return skipValue();
    });
}

bool CatalogueScanner::readPackage(QSharedPointer<Package> *result)
{
    auto package = QSharedPointer<Package>::create();
    package->setState(Package::AVAILABLE);
    QVector<QSharedPointer<PackageVersion>> versions;
    const bool ok = readObject([&](const Key &key) {
        QString text;
        bool read = true;
        if (keyIs(key, "versions")) {
            // A repeated "versions" key starts over, so only the last list counts. A value that is
            // no array leaves no versions, and the package is then dropped.
            versions.clear();
            if (*m_pos != '[')
                return skipValue();
            return readArray([&] {
                auto version = QSharedPointer<PackageVersion>::create();
                // Each version gets its own install and uninstall objects before it is read, so
                // readVersion can fill them through data() even when the entry has neither key.
                version->install = QSharedPointer<Models::InstallInstructions>::create();
                version->uninstall = QSharedPointer<Models::UninstallInstructions>::create();
                versions.append(version);
                return readVersion(version.data());
            });
        } else if (keyIs(key, "id")) {
            double id;
            // The number is read as a double and kept only when whole and within int. 3.5 and 3e9
            // give 0, and so does "7", which is a string.
            read = readNumberValue(&id);
            // A whole number in range, as QJsonValue::toInt() has it; anything else is no id.
            const bool inRange = id >= -2147483648.0 && id <= 2147483647.0;
            package->setId(inRange && id == double(int(id)) ? int(id) : 0);
        } else if (keyIs(key, "name")) {
            read = readLocalized(&text);
            package->setName(text);
        } else if (keyIs(key, "short_description")) {
            read = readLocalized(&text);
            package->setShortDescription(text);
        } else if (keyIs(key, "description")) {
            read = readLocalized(&text);
            package->setDescription(text);
        } else if (keyIs(key, "type")) {
            read = readStringValue(&text, Text::Shared);
            package->setType(text);
        } else if (keyIs(key, "icon")) {
            read = readStringValue(&text);
            package->setIcon(text);
        } else if (keyIs(key, "manual_url")) {
            read = readStringValue(&text);
            package->setManualUrl(text);
        } else if (keyIs(key, "help_url")) {
            read = readStringValue(&text);
            package->setHelpUrl(text);
        } else if (keyIs(key, "paid")) {
            package->setPaid(*m_pos == 't');
            // Only the literal true starts with 't', so the string "true" and the number 1 both
            // leave the package unpaid.
            read = skipValue();
        } else if (keyIs(key, "banner")) {
            QStringList banners;
            read = readStrings(&banners);
            package->setBanners(banners);
        } else {
            read = skipValue();
        }
        return read;
    });
    if (!ok)
        return false;
    // The result stays untouched, and the caller treats a null package as one to leave out.
    if (versions.isEmpty())
        return true;
    // Newest first; each number is read once, not at every comparison.
    QVector<QPair<QVersionNumber, QSharedPointer<PackageVersion>>> numbered;
    numbered.reserve(versions.size());
    for (const QSharedPointer<PackageVersion> &version : qAsConst(versions))
        numbered.append({ QVersionNumber::fromString(version->version), version });
    // The comparison is reversed so that the newest version comes first. QVersionNumber compares
    // segment by segment, so 2.10 sorts before 2.9.
    std::sort(numbered.begin(), numbered.end(),
              [](const auto &a, const auto &b) { return QVersionNumber::compare(a.first, b.first) > 0; });
    for (int i = 0; i < numbered.size(); ++i)
        versions[i] = numbered.at(i).second;
    package->setVersions(versions);
    *result = package;
    return true;
}

} // namespace KOV::Controllers
