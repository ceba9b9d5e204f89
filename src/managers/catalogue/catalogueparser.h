#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <functional>

#include "models/package.h"

namespace KOV::Managers {

class PackageObserver;

/** Called with each package as soon as it is read, on the thread that read it. */
using PackageHook = std::function<void(const QSharedPointer<Models::Package> &)>;

/**
 * Reads the packages of a catalogue with simdjson's On Demand API, straight from the bytes into packages.
 * Every value is visited, also those it has no use for, so that it takes no document that QJsonDocument
 * refuses. What simdjson refuses, QJsonDocument may still take (an unknown escape, a lone surrogate): the
 * reader then reads it the older way.
 */
class CatalogueParser final
{
    Q_DISABLE_COPY_MOVE(CatalogueParser)
public:
    /** The bytes simdjson reads past a document's end: a document with this much room after it is not copied.
     */
    static constexpr int padding = 64;

    /**
     * The packages with at least one version, in document order; false, with simdjson's complaint in
     * `error`, when it refuses the document. Reads in place when `readableAfter` bytes past the document's
     * end are simdjson's padding at least, else from a padded copy. When the document is a file's mapping
     * (`mapped`), the pages read are given back as the reading goes: the list's peak memory is then not the
     * file's size on top of its packages. An `observer` hears where each value lies and where the reading
     * took a default, in the document's order (the reading then keeps to one thread), and where it failed.
     */
    static bool read(const QByteArray &document, int readableAfter, const QString &language,
                     QVector<QSharedPointer<Models::Package>> *packages, QString *error,
                     const PackageHook &each = {}, bool mapped = false, PackageObserver *observer = nullptr);
};

} // namespace KOV::Managers
