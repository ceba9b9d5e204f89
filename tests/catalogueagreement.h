#pragma once

// Whether the program's catalogue reading and QJsonDocument's, the way catalogues have always been read,
// agree on a document: both read it to the same packages, or both refuse it, the program with a reason.

#include <QByteArray>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>

#include "managers/catalogue/cataloguereader.h"
#include "models/package.h"

namespace KOVTest {

// Every field read, in order, so that two readings compare unit by unit.
inline QStringList catalogueFields(const QVector<QSharedPointer<KOV::Models::Package>> &packages)
{
    QStringList all;
    for (const auto &package : packages) {
        all << QString::number(package->id()) << package->name() << package->shortDescription()
            << package->description() << package->type() << QString::number(package->isPaid())
            << package->icon() << package->manualUrl() << package->helpUrl() << package->banners().join('|')
            << QString::number(int(package->state()));
        for (const auto &version : package->versions()) {
            all << version->version << version->link << version->mirrors.join('|')
                << QString::fromUtf8(version->sha256) << QString::number(version->size)
                << version->depends.join('|') << version->log.lines().join('|') << version->install->extract
                << version->install->preserve.join('|') << version->install->backup.join('|')
                << version->uninstall->remove.join('|');
        }
        all << QStringLiteral("--");
    }
    return all;
}

/** Empty when the two readings agree on `document` in both languages; else what they disagree on. */
inline QString readingDisagreement(const QByteArray &document)
{
    using KOV::Managers::CatalogueReader;
    for (const QString &language : { QStringLiteral("de"), QStringLiteral("en") }) {
        QVector<QSharedPointer<KOV::Models::Package>> expected;
        QString lenientError;
        const bool expectedOk = CatalogueReader::readLeniently(document, language, &expected, &lenientError);
        QVector<QSharedPointer<KOV::Models::Package>> read;
        QString error;
        const bool ok = CatalogueReader::read(document, language, &read, &error);
        const QString shown = QString::fromLatin1(document.left(200).toPercentEncoding());
        if (ok != expectedOk)
            return QStringLiteral("%1 (%2), QJsonDocument %3 (%4), for %5")
                .arg(ok ? "read" : "refused", error, expectedOk ? "read" : "refused", lenientError, shown);
        if (!ok && error.isEmpty())
            return QStringLiteral("refused without a reason: %1").arg(shown);
        const QStringList got = catalogueFields(read);
        const QStringList wanted = catalogueFields(expected);
        if (got != wanted) {
            int at = 0;
            while (at < qMin(got.size(), wanted.size()) && got.at(at) == wanted.at(at))
                ++at;
            return QStringLiteral("field %1 reads \"%2\", QJsonDocument \"%3\" (%4), for %5")
                .arg(at)
                .arg(got.value(at), wanted.value(at), language, shown);
        }
    }
    return QString();
}

} // namespace KOVTest
