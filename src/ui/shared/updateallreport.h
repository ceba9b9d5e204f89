#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>

#include "models/package.h"

class QWidget;

namespace KOV::Ui {

/**
 * Follows the updates one Update all started and, once each has ended, tells in one box which failed and
 * why. Their failures are told there rather than one box each.
 */
class UpdateAllReport final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateAllReport)
public:
    /** Follows `packages` from now on; the report goes once all have ended. */
    static void follow(const QVector<QSharedPointer<Models::Package>> &packages, QWidget *parent);
    /** Whether a report follows `package`, and tells its failure. */
    static bool covers(const Models::Package *package);

private:
    UpdateAllReport(const QVector<QSharedPointer<Models::Package>> &packages, QWidget *parent);
    ~UpdateAllReport() override;

    void onStateChanged(const QSharedPointer<Models::Package> &package, Models::Package::State state);
    void tell();

    QPointer<QWidget> m_parent;
    QVector<QSharedPointer<Models::Package>> m_packages;
    QHash<const Models::Package *, bool> m_waiting;
    QStringList m_failures;
};

} // namespace KOV::Ui
