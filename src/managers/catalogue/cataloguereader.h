#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include "managers/catalogue/catalogueparser.h"
#include "models/package.h"

namespace KOV::Managers {

/** Turns a packages.json document into packages; touches no network and no database. */
class CatalogueReader final
{
public:
    /** A catalogue file larger than this is not read at all: what this machine's memory allows. */
    static qint64 maximumDocumentSize();
    /**
     * The largest catalogue a machine with `memory` bytes reads: reading takes about three times the file
     * (the mapped file and the packages, each near its size), kept under three eighths of the memory; never
     * below 64 MiB nor above 1 GiB (what a QByteArray holds with room to spare). 64 MiB when the memory is
     * unknown (0).
     */
    static qint64 sizeLimitFor(qint64 memory);
    /** Descriptions and a version's change log are cut to this many characters. */
    static constexpr int maximumTextSize = 256 * 1024;

    /** The packages of a document, in document order; packages without versions are left out. */
    static QVector<QSharedPointer<Models::Package>> read(const QByteArray &document, const QString &language);
    /**
     * The same; false, with the parser's complaint in `error`, when the document is no JSON array. A document
     * simdjson refuses is read once more the way QJsonDocument reads it, leniencies and all.
     */
    static bool read(const QByteArray &document, const QString &language,
                     QVector<QSharedPointer<Models::Package>> *packages, QString *error);
    /**
     * The same for a document that may be read `readableAfter` bytes past its end (a mapped file), with
     * `each` called for every package as it is read, on the thread that read it; `mapped` when the document
     * is a file's mapping, whose pages may be given back as they are read.
     */
    static bool read(const QByteArray &document, int readableAfter, const QString &language,
                     QVector<QSharedPointer<Models::Package>> *packages, QString *error,
                     const PackageHook &each = {}, bool mapped = false);
    /**
     * Cuts a description or a change log longer than maximumTextSize, with a line in log.txt: such a text
     * would take the detail page's layout minutes and gigabytes.
     */
    static void boundTexts(Models::Package &package);
    /** The packages as QJsonDocument reads the document: how catalogues have always been read. */
    static bool readLeniently(const QByteArray &document, const QString &language,
                              QVector<QSharedPointer<Models::Package>> *packages, QString *error,
                              const PackageHook &each = {});
};

} // namespace KOV::Managers
