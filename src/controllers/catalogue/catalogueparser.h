#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include "models/package.h"

namespace KOV::Controllers {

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
    /** Of two equal keys the last counts; nesting goes 1024 deep, as in QJsonDocument. */
    static constexpr int nestingLimit = 1024;

    /**
     * The packages with at least one version, in document order; false, with simdjson's complaint in
     * `error`, when it refuses the document. Reads in place when `document` has room for simdjson's padding
     * after its bytes, else from a padded copy.
     */
    static bool read(const QByteArray &document, const QString &language,
                     QVector<QSharedPointer<Models::Package>> *packages, QString *error);
};

} // namespace KOV::Controllers
