/*
 * Answers dependency questions about the catalogue's packages. setPackages() keeps the list and an
 * index by id. Each query reads a package's "depends" entries, of the form "id:minimum", for a
 * chosen version through resolve(), and toInstallFirst() decides which of the named packages must
 * be installed or brought up to date. Install and uninstall orders come from depth-first walks on
 * explicit stacks, and the coming-along lists from a breadth-first walk; each walk takes a package
 * only once. Installed versions come from the lookup given at construction.
 */
#include "controllers/install/dependencyresolver.h"

#include <QDebug>
#include <QSet>

#include <algorithm>

#include "app/logging.h"
#include "models/versionnumber.h"

namespace KOV::Controllers {

using Models::Package;
using Models::PackageVersion;

DependencyResolver::DependencyResolver(VersionLookup installedVersion)
    : m_installedVersion(std::move(installedVersion))
{
}

void DependencyResolver::setPackages(const QVector<QSharedPointer<Package>> &packages)
{
    m_packages = packages;
    m_byId.clear();
    m_byId.reserve(packages.size());
    // Two packages with one id: the first in the catalogue answers, as a scan of the list would.
    for (int index = packages.size() - 1; index >= 0; --index)
        m_byId.insert(packages.at(index)->id(), index);
}

Dependency DependencyResolver::parse(const QString &entry)
{
    Dependency dependency;
    if (entry.isEmpty()) {
        qCWarning(lcCatalogue) << "Invalid dependency info";
        return dependency;
    }
    // "12:1.4" gives id 12 and minimum "1.4"; "12" alone gives an empty minimum, and an id that is
    // not a number reads as 0. Any non-empty entry counts as valid.
    const QStringList parts = entry.split(QLatin1Char(':'));
    dependency.id = parts.first().toInt();
    dependency.minimum = parts.value(1);
    dependency.valid = true;
    return dependency;
}

QSharedPointer<PackageVersion> DependencyResolver::resolve(const QSharedPointer<Package> &package,
                                                           QString &version)
{
    // The caller's string is replaced by the version actually picked, so it knows which version
    // the returned depends list belongs to.
    const auto resolved = package->versions().at(Models::versionIndex(package, version));
    version = resolved->version;
    return resolved;
}

QVector<QSharedPointer<Package>> DependencyResolver::dependencies(const QSharedPointer<Package> &package,
                                                                  QString &version) const
{
    QVector<QSharedPointer<Package>> result;
    if (!package || package->versions().isEmpty())
        return result;
    // Looked up by id: a package may name thousands.
    QHash<int, QString> minimums;
    for (const QString &entry : resolve(package, version)->depends) {
        // An entry that cannot be read resolves to nothing, so the widgets refuse the installation.
        const Dependency dependency = parse(entry);
        // The first entry naming an id sets its minimum; later entries for the same id are
        // ignored.
        if (dependency.valid && !minimums.contains(dependency.id))
            minimums.insert(dependency.id, dependency.minimum);
    }
    for (const QSharedPointer<Package> &candidate : m_packages) {
        const auto minimum = minimums.constFind(candidate->id());
        // A candidate is returned only when its first listed version reaches the minimum; an id
        // that is not in the catalogue adds nothing.
        if (minimum != minimums.constEnd()
            && Models::VersionNumber::compare(candidate->versions().constFirst()->version, *minimum) >= 0)
            result << candidate;
    }
    return result;
}

QVector<QSharedPointer<Package>> DependencyResolver::dependents(const QSharedPointer<Package> &package,
                                                                const QString &version) const
{
    QVector<QSharedPointer<Package>> result;
    for (const QSharedPointer<Package> &candidate : m_packages) {
        if (candidate->id() == package->id() || candidate->state() != Package::INSTALLED
            || candidate->versions().isEmpty())
            continue;
        QString installed = m_installedVersion(candidate);
        for (const QString &entry : resolve(candidate, installed)->depends) {
            const Dependency dependency = parse(entry);
            if (!dependency.valid || dependency.id != package->id())
                continue;
            // An empty version means the package is going away, so every installed dependent
            // counts. Otherwise a dependent needing "1.4" counts when `version` is "1.3". Only the
            // dependent's first entry naming the package is looked at.
            if (version.isEmpty() || Models::VersionNumber::compare(version, dependency.minimum) < 0)
                result << candidate;
            break;
        }
    }
    return result;
}

QSharedPointer<Package> DependencyResolver::toInstallFirst(const Dependency &dependency) const
{
    const QSharedPointer<Package> needed = dependency.valid ? find(dependency.id) : nullptr;
    if (!needed)
        return {};
    // One that is being uninstalled comes back once the uninstallation is done.
    if (needed->state() == Package::AVAILABLE || needed->state() == Package::UNINSTALLING)
        return needed;
    // An installed package is needed again only when its installed version is below the minimum;
    // any other state returns nothing.
    if (needed->state() == Package::INSTALLED
        && Models::VersionNumber::compare(m_installedVersion(needed), dependency.minimum) < 0)
        return needed;
    return {};
}

QVector<QSharedPointer<Package>> DependencyResolver::installOrder(const QSharedPointer<Package> &package,
                                                                  const QString &version) const
{
    // Depth first on a stack of our own, each dependency after the ones it needs; a package met again (a
    // cycle, or two paths to it) is taken once.
    struct Frame
    {
        QSharedPointer<Package> package;
        QStringList depends;
        int next = 0;
    };
    QVector<QSharedPointer<Package>> order;
    QSet<int> seen { package->id() };
    QString chosen = version;
    QVector<Frame> stack { { package, resolve(package, chosen)->depends } };
    while (!stack.isEmpty()) {
        // A frame that has used all its entries puts its package in the order after every
        // dependency it pushed, so dependencies come first. The bottom frame, the package asked
        // about, is left out.
        if (stack.last().next == stack.last().depends.size()) {
            if (stack.size() > 1)
                order << stack.last().package;
            stack.removeLast();
            continue;
        }
        const QString entry = stack.last().depends.at(stack.last().next++);
        const QSharedPointer<Package> needed = toInstallFirst(parse(entry));
        if (!needed || seen.contains(needed->id()))
            continue;
        seen.insert(needed->id());
        QString newest;
        // A dependency's own needs are read in the version resolve() picks for an empty string.
        stack.append({ needed, resolve(needed, newest)->depends });
    }
    return order;
}

QVector<QSharedPointer<Package>>
DependencyResolver::uninstallOrder(const QSharedPointer<Package> &package) const
{
    // Which installed package needs which, read once: a dependent's dependents are found without a scan each.
    QHash<int, QVector<QSharedPointer<Package>>> needing;
    for (const QSharedPointer<Package> &candidate : m_packages) {
        if (candidate->state() != Package::INSTALLED || candidate->versions().isEmpty())
            continue;
        QString installed = m_installedVersion(candidate);
        QSet<int> named;
        for (const QString &entry : resolve(candidate, installed)->depends) {
            const Dependency dependency = parse(entry);
            // A package that names itself, or names an id twice, is counted only once, so it never
            // becomes its own dependent.
            if (dependency.valid && dependency.id != candidate->id() && !named.contains(dependency.id)) {
                named.insert(dependency.id);
                needing[dependency.id] << candidate;
            }
        }
    }
    // Depth first on a stack of our own: every dependent before what it needs.
    struct Frame
    {
        QSharedPointer<Package> package;
        int next = 0;
    };
    QVector<QSharedPointer<Package>> order;
    QSet<int> seen { package->id() };
    QVector<Frame> stack { { package } };
    while (!stack.isEmpty()) {
        const QVector<QSharedPointer<Package>> dependents = needing.value(stack.last().package->id());
        // If B needs A and C needs B, uninstalling A gives C, B, A: each package comes after all
        // of its dependents, and the package asked about comes last.
        if (stack.last().next == dependents.size()) {
            order << stack.last().package;
            stack.removeLast();
            continue;
        }
        const QSharedPointer<Package> dependent = dependents.at(stack.last().next++);
        if (seen.contains(dependent->id()))
            continue;
        seen.insert(dependent->id());
        stack.append({ dependent });
    }
    return order;
}

QVector<QSharedPointer<Package>>
DependencyResolver::onTheirWayNeeding(int id, const QHash<int, QString> &versions) const
{
    QVector<QSharedPointer<Package>> found;
    for (const QSharedPointer<Package> &other : m_packages) {
        const Package::State state = other->state();
        // Only packages that are preparing, downloading or installing are considered, each read in
        // its version from `versions`; an id missing from `versions` reads as an empty version.
        if (other->id() == id || other->versions().isEmpty()
            || (state != Package::PREPARING && state != Package::DOWNLOADING && state != Package::INSTALLING))
            continue;
        QString version = versions.value(other->id());
        const QStringList depends = resolve(other, version)->depends;
        if (std::any_of(depends.cbegin(), depends.cend(),
                        [id](const QString &entry) { return parse(entry).id == id; }))
            found << other;
    }
    return found;
}

QVector<QSharedPointer<Package>> DependencyResolver::updatable() const
{
    QVector<QSharedPointer<Package>> found;
    for (const QSharedPointer<Package> &package : m_packages) {
        if (package->state() == Package::INSTALLED && package->offersUpdate())
            found << package;
    }
    return found;
}

QVector<QSharedPointer<Package>>
DependencyResolver::comingAlong(const QVector<QSharedPointer<Package>> &packages) const
{
    return comingAlong(packages, QString(), false);
}

QVector<QSharedPointer<Package>> DependencyResolver::comingAlong(const QSharedPointer<Package> &package,
                                                                 const QString &version) const
{
    return comingAlong({ package }, version, true);
}

QVector<QSharedPointer<Package>>
DependencyResolver::comingAlong(const QVector<QSharedPointer<Package>> &packages, const QString &version,
                                bool firstInVersion) const
{
    QVector<QSharedPointer<Package>> along;
    QSet<int> seen;
    for (const QSharedPointer<Package> &package : packages)
        seen.insert(package->id());
    // Breadth first, each package once: a dependency may need another; each comes in its newest version.
    QVector<QSharedPointer<Package>> pending = packages;
    for (int i = 0; i < pending.size(); ++i) {
        // Only the first package, and only in the single-package form, is read in the given
        // version; every other package is read in the version picked for an empty string.
        QString chosen = i == 0 && firstInVersion ? version : QString();
        for (const QString &entry : resolve(pending.at(i), chosen)->depends) {
            const QSharedPointer<Package> needed = toInstallFirst(parse(entry));
            if (!needed || seen.contains(needed->id()))
                continue;
            seen.insert(needed->id());
            along << needed;
            // Appending to `pending` while looping by index extends the walk, so the dependencies
            // of a dependency are reached too.
            pending << needed;
        }
    }
    return along;
}

QString DependencyResolver::names(const QList<int> &ids) const
{
    QStringList names;
    for (const int id : ids) {
        const QSharedPointer<Package> package = find(id);
        // An id that is not in the catalogue is shown as its number.
        names << (package ? package->name() : QString::number(id));
    }
    return names.join(QStringLiteral(", "));
}

} // namespace KOV::Controllers
