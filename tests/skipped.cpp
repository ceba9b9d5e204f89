// Stands in for a test that cannot run on this system, so that the suite still names it and says why.
#include <QtTest>

class TestSkipped final : public QObject
{
    Q_OBJECT
private slots:
    void cannotRunHere() { QSKIP(KOV_SKIP_REASON); }
};

QTEST_MAIN(TestSkipped)
#include "skipped.moc"
