/*
 * Checks a catalogue document against the publisher's rules and reports each problem with its
 * line. It runs the program's own CatalogueParser with a Checker observer attached. The Checker
 * turns byte offsets into line numbers, keeps the line of every value of the package being read,
 * and turns each default the reader took into a problem. As each package finishes, it checks
 * links, version numbers, sha256 digests, dependency syntax and install and uninstall paths, and
 * keeps compact facts. If the parser read the whole document, crossCheck then compares packages
 * with one another, and the problems are finally ordered by line.
 */
#include "catalogue/cataloguelint.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <optional>

#include "app/environment.h"
#include "controllers/install/dependencyresolver.h"
#include "controllers/install/packagepaths.h"
#include "managers/catalogue/catalogueparser.h"
#include "managers/catalogue/packagereader.h"
#include "managers/files/installpaths.h"
#include "models/download.h"
#include "models/versionnumber.h"

namespace KOV::Publishing {

using Controllers::PackagePaths;
using Models::PackageVersion;

namespace {

struct VersionFacts
{
    QString number;
    int line = 0;
    QVector<QPair<Controllers::Dependency, int>> depends; // with their lines
};

struct PackageFacts
{
    std::optional<int> id;
    int line = 0;
    int idLine = 0;
    QVector<VersionFacts> versions;
};

// The line of each byte offset of a document.
class Lines
{
public:
    explicit Lines(const QByteArray &document)
    {
        for (int i = 0; i < document.size(); ++i) {
            if (document.at(i) == '\n')
                m_starts << i + 1;
        }
    }

    int of(qint64 offset) const
    {
        // The number of line starts at or before the offset is the 1-based line. For "a\nb" the
        // starts are {0, 2}: offset 2 gives 2, and offset 1 (the newline itself) gives 1.
        return int(std::upper_bound(m_starts.cbegin(), m_starts.cend(), offset) - m_starts.cbegin());
    }

private:
    QVector<qint64> m_starts { 0 };
};

// Hears the program's own reader go through the document: where it took a default is a problem, and each
// package it read is held to the publisher's rules, with the lines its values were found on.
class Checker final : public Managers::PackageObserver
{
public:
    explicit Checker(const QByteArray &document)
        : m_lines(document)
    {
    }

    QVector<CatalogueLint::Problem> problems;
    QVector<PackageFacts> packages;

    // A later report of the same path overwrites the earlier line; the map holds only the current
    // package, since packageRead clears it.
    void located(qint64 offset, const QString &path) override { m_found.insert(path, m_lines.of(offset)); }

    // Each note is a default the reader took, so it becomes a problem as it stands; a note on "id"
    // also means the package's id was refused.
    void noted(qint64 offset, const QString &path, const QString &text) override
    {
        problems.append({ m_lines.of(offset), path, text });
        if (path == QLatin1String("id"))
            m_idRefused = true;
    }

    // Uses the lines gathered since the previous package, then clears them and the refused flag so
    // the next package starts empty.
    void packageRead(qint64 offset, const Models::Package &package,
                     const QVector<QSharedPointer<PackageVersion>> &versions) override
    {
        PackageFacts facts;
        facts.line = m_lines.of(offset);
        // A refused id reads as 0, which is no id the publisher gave.
        if (m_found.contains(QStringLiteral("id")) && !m_idRefused)
            facts.id = package.id();
        // The id's own line when it was found, else the line where the package starts.
        facts.idLine = lineOf(QStringLiteral("id"), facts.line);
        for (const QString &key :
             { QStringLiteral("icon"), QStringLiteral("manual_url"), QStringLiteral("help_url") })
            webLink(key, linkOf(package, key), facts.line, false);
        // Banners are checked even when empty, since every banner given must be a usable link.
        for (int i = 0; i < package.banners().size(); ++i)
            webLink(QStringLiteral("banner[%1]").arg(i), package.banners().at(i), facts.line, true);
        for (int i = 0; i < versions.size(); ++i)
            facts.versions << version(*versions.at(i), QStringLiteral("versions[%1]").arg(i), facts.line);
        packages << facts;
        m_found.clear();
        m_idRefused = false;
    }

private:
    static QString linkOf(const Models::Package &package, const QString &key)
    {
        if (key == QLatin1String("icon"))
            return package.icon();
        return key == QLatin1String("manual_url") ? package.manualUrl() : package.helpUrl();
    }

    int lineOf(const QString &path, int fallback) const { return m_found.value(path, fallback); }
    void add(const QString &path, int fallback, const QString &text)
    {
        problems.append({ lineOf(path, fallback), path, text });
    }

    // Only links the program downloads from: http and https.
    void webLink(const QString &path, const QString &url, int fallback, bool required)
    {
        // A key that never appeared in the document is skipped, since its value is a default
        // already reported by noted; an optional empty value is skipped too.
        if (!m_found.contains(path) || (!required && url.isEmpty()))
            return;
        if (!Models::Download::isSupportedUrl(QUrl(url, QUrl::TolerantMode)))
            add(path, fallback, QStringLiteral("not an http or https link: %1").arg(url));
    }

    bool entryInside(const QString &entry, const QString &path, int fallback)
    {
        if (staysInside(entry))
            return true;
        add(path, fallback, QStringLiteral("leaves the X-Plane folder"));
        return false;
    }

    VersionFacts version(const PackageVersion &version, const QString &path, int packageLine)
    {
        VersionFacts facts;
        facts.number = version.version;
        // The line of "versions[i]" when found, else the package's line; its sub-values fall back
        // to it.
        facts.line = lineOf(path, packageLine);
        const auto at = [&path](const QString &key) {
            return path + QLatin1Char('.') + key;
        };
        if (facts.number.isEmpty())
            add(path, facts.line, QStringLiteral("has no version number"));
        else if (!Models::VersionNumber::isDotted(facts.number))
            add(at(QStringLiteral("version")), facts.line,
                QStringLiteral("not a version number of dotted integers: \"%1\"").arg(facts.number));
        // A link absent from the document is reported against the version; a present one must be
        // http or https, even when empty.
        if (m_found.contains(at(QStringLiteral("link"))))
            webLink(at(QStringLiteral("link")), version.link, facts.line, true);
        else
            add(path, facts.line, QStringLiteral("has no link"));
        for (int i = 0; i < version.mirrors.size(); ++i)
            webLink(at(QStringLiteral("mirrors[%1]").arg(i)), version.mirrors.at(i), facts.line, true);
        // The digest must be present and exactly 64 hex digits, the text form of a SHA-256 hash;
        // mixed case is accepted.
        static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
        if (!m_found.contains(at(QStringLiteral("sha256"))))
            add(path, facts.line, QStringLiteral("has no sha256: a signed catalogue cannot install it"));
        else if (!hex.match(QString::fromLatin1(version.sha256)).hasMatch())
            add(at(QStringLiteral("sha256")), facts.line, QStringLiteral("must be 64 hexadecimal digits"));
        dependencies(version, at(QStringLiteral("depends")), &facts);
        paths(version, path, facts.line);
        return facts;
    }

    void dependencies(const PackageVersion &version, const QString &path, VersionFacts *facts)
    {
        // An entry must both parse and match this shape: an optional minus, digits, then
        // optionally a colon and dot-separated digits. "12" and "12:1.0.3" pass, while "12:" and
        // "12:1." fail. Only passing entries reach the cross-check, each with its own line.
        static const QRegularExpression shape(QStringLiteral("^-?\\d+(:\\d+(\\.\\d+)*)?$"));
        for (int i = 0; i < version.depends.size(); ++i) {
            const QString &entry = version.depends.at(i);
            const QString item = QStringLiteral("%1[%2]").arg(path).arg(i);
            const Controllers::Dependency dependency = Controllers::DependencyResolver::parse(entry);
            if (!dependency.valid || !shape.match(entry).hasMatch())
                add(item, facts->line,
                    QStringLiteral("not a dependency \"id\" or \"id:version\": \"%1\"").arg(entry));
            else
                facts->depends.append({ dependency, lineOf(item, facts->line) });
        }
    }

    // Everything the version names stays inside the X-Plane folder, and its remove entries can be its own.
    void paths(const PackageVersion &version, const QString &path, int line)
    {
        // Remove entries are compared with the extract folder only when that folder stays inside.
        const QString extract = version.install->extract;
        const bool extractInside = entryInside(extract, path + QStringLiteral(".install.extract"), line);
        for (const auto &[key, entries] :
             { std::make_pair(QStringLiteral("preserve"), version.install->preserve),
               std::make_pair(QStringLiteral("backup"), version.install->backup) }) {
            for (int i = 0; i < entries.size(); ++i) {
                const QString item = QStringLiteral("%1.install.%2[%3]").arg(path, key).arg(i);
                // An entry that leaves is reported once by entryInside; one that stays but whose
                // key is empty or "." names the root of the X-Plane folder.
                const QString entryKey = Managers::entryKey(entries.at(i));
                if (entryInside(entries.at(i), item, line)
                    && (entryKey.isEmpty() || entryKey == QLatin1String(".")))
                    add(item, line, QStringLiteral("names the X-Plane folder itself"));
            }
        }
        const QStringList &remove = version.uninstall->remove;
        // The checks go in order and only the first failure is reported: leaving the folder,
        // naming one of X-Plane's folders, then holding the extract folder.
        for (int i = 0; i < remove.size(); ++i) {
            const QString item = QStringLiteral("%1.uninstall.remove[%2]").arg(path).arg(i);
            if (!staysInside(remove.at(i)))
                add(item, line, QStringLiteral("leaves the X-Plane folder"));
            else if (PackagePaths::isXPlaneFolder(remove.at(i)))
                add(item, line,
                    QStringLiteral(
                        "names one of X-Plane's own folders, which holds files not the package's"));
            else if (extractInside && !PackagePaths::refuseRemoveEntry(remove.at(i), extract).isEmpty())
                add(item, line, QStringLiteral("holds the package's own folder \"%1\"").arg(extract));
        }
    }

    Lines m_lines;
    // The line of each value of the package being read, by its path.
    QHash<QString, int> m_found;
    bool m_idRefused = false;
};

// byId keeps the first package with each id. A later duplicate is reported at its id line and left
// out of the map, but its versions and their order are still checked.
void crossCheck(const QVector<PackageFacts> &packages, QVector<CatalogueLint::Problem> *problems)
{
    QHash<int, const PackageFacts *> byId;
    for (const PackageFacts &package : packages) {
        if (!package.id) {
            problems->append({ package.line, QString(), QStringLiteral("has no id") });
            continue;
        }
        if (byId.contains(*package.id))
            problems->append({ package.idLine, QStringLiteral("id"),
                               QStringLiteral("the id %1 is taken by an earlier package").arg(*package.id) });
        else
            byId.insert(*package.id, &package);
        if (package.versions.isEmpty())
            problems->append({ package.line, QStringLiteral("versions"),
                               QStringLiteral("no versions: the program leaves the package out") });
        // Newest first: each version above the next.
        for (int i = 1; i < package.versions.size(); ++i) {
            const QString &newer = package.versions.at(i - 1).number;
            const QString &older = package.versions.at(i).number;
            // A version that compares equal to or newer than the one above it is reported at its
            // own line.
            if (Models::VersionNumber::compare(newer, older) <= 0)
                problems->append(
                    { package.versions.at(i).line, QStringLiteral("versions[%1]").arg(i),
                      QStringLiteral("%1 is not older than %2 before it: versions go newest first")
                          .arg(package.versions.at(i).number, package.versions.at(i - 1).number) });
        }
    }
    // Dependencies name existing packages with a version that meets the minimum.
    QHash<int, QSet<int>> edges;
    for (const PackageFacts &package : packages) {
        for (int v = 0; v < package.versions.size(); ++v) {
            const auto &depends = package.versions.at(v).depends;
            for (int d = 0; d < depends.size(); ++d) {
                const Controllers::Dependency &dependency = depends.at(d).first;
                const QString path = QStringLiteral("versions[%1].depends[%2]").arg(v).arg(d);
                // Dependency paths are relative to their package; the reported line is the
                // dependency entry's own, when found.
                const PackageFacts *target = byId.value(dependency.id);
                if (!target) {
                    problems->append({ depends.at(d).second, path,
                                       QStringLiteral("no package has the id %1").arg(dependency.id) });
                    continue;
                }
                // Only packages with an id add edges, and only towards targets that exist, so the
                // cycle search sees just resolvable links.
                if (package.id)
                    edges[*package.id].insert(dependency.id);
                const Models::VersionNumber minimum(dependency.minimum);
                // The minimum is met when any version the target offers compares at or above it.
                const bool met = std::any_of(
                    target->versions.cbegin(), target->versions.cend(), [&](const VersionFacts &offered) {
                        return Models::VersionNumber::compare(Models::VersionNumber(offered.number), minimum)
                               >= 0;
                    });
                if (!met)
                    problems->append({ depends.at(d).second, path,
                                       QStringLiteral("package %1 offers no version %2 or newer")
                                           .arg(dependency.id)
                                           .arg(dependency.minimum) });
            }
        }
    }
    // No cycles: depth-first, each package once.
    QHash<int, int> state; // 1 on the path, 2 done
    // State 1 marks packages on the current path and 2 finished ones. Reaching a package that is
    // still on the path closes a cycle: for edges 1→2, 2→3 and 3→1 the path is [1, 2, 3], the next
    // is 1, and the report reads "1 -> 2 -> 3 -> 1". The search from that start stops at the first
    // cycle it finds.
    std::function<bool(int, QVector<int> &)> visit = [&](int id, QVector<int> &path) {
        state[id] = 1;
        path << id;
        for (int next : edges.value(id)) {
            if (state.value(next) == 1) {
                QStringList cycle;
                for (int i = path.indexOf(next); i < path.size(); ++i)
                    cycle << QString::number(path.at(i));
                cycle << QString::number(next);
                // The cycle is reported at the line of the package it returns to.
                const PackageFacts *first = byId.value(next);
                problems->append(
                    { first ? first->line : 0, QStringLiteral("versions"),
                      QStringLiteral("dependency cycle: %1").arg(cycle.join(QStringLiteral(" -> "))) });
                return true;
            }
            if (state.value(next) == 0 && visit(next, path))
                return true;
        }
        state[id] = 2;
        path.removeLast();
        return false;
    };
    // Starting from the ids in sorted order keeps the reports the same whatever order the hash
    // holds them in.
    QList<int> ids = edges.keys();
    std::sort(ids.begin(), ids.end());
    for (int id : ids) {
        QVector<int> path;
        if (state.value(id) == 0)
            visit(id, path);
    }
}

} // namespace

// versionLines maps "id/version" to the line of each version, with 0 for a package without an id;
// a repeated key keeps the last line.
QVector<CatalogueLint::Problem> CatalogueLint::check(const QByteArray &document,
                                                     QHash<QString, int> *versionLines)
{
    // The program's own reader, told to say where it took a default and what it read where.
    Checker checker(document);
    QVector<QSharedPointer<Models::Package>> packages;
    QString error;
    const bool read = Managers::CatalogueParser::read(document, 0, QStringLiteral("en"), &packages, &error,
                                                      {}, false, &checker);
    if (versionLines) {
        for (const PackageFacts &package : qAsConst(checker.packages)) {
            for (const VersionFacts &version : package.versions)
                versionLines->insert(QStringLiteral("%1/%2").arg(package.id.value_or(0)).arg(version.number),
                                     version.line);
        }
    }
    QVector<Problem> problems = checker.problems;
    // When reading fails, only the reader's own notes come back, since the facts may be
    // incomplete.
    if (read)
        crossCheck(checker.packages, &problems);
    // The stable sort keeps problems that share a line in the order they were found.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const Problem &a, const Problem &b) { return a.line < b.line; });
    return problems;
}

QString CatalogueLint::format(const QString &file, const Problem &problem)
{
    // The result reads as "packages.json:12: versions[0].depends[1]: no package has the id 7",
    // without the path part when the path is empty.
    QString text = file + QLatin1Char(':') + QString::number(problem.line) + QStringLiteral(": ");
    if (!problem.path.isEmpty())
        text += problem.path + QStringLiteral(": ");
    return text + problem.text;
}

} // namespace KOV::Publishing
