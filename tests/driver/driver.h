#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

class QLineEdit;

namespace KOVTest {

/**
 * Drives the real program as a user would, from inside its process, for the demo's smoke run and the
 * benchmarks: built into kov-driven only, and only at work when KOV_DRIVE says what to do. It finds the
 * window's widgets, types and clicks what a user would, answers the program's questions with Yes, and tells
 * on standard output when what the caller waits for happened; then it closes the program.
 *
 * - KOV_DRIVE=paint: "painted KB PEAK" at the first paint of the list of packages, KB the resident memory
 *   then and PEAK the most it held until then.
 * - KOV_DRIVE=search:A|B|...: once the list is painted, types each text into the search field in turn and
 *   waits for the list; "keystrokes MS..." with the milliseconds from the end of the search's pause to the
 *   list's next paint, -1 where none came within a second.
 * - KOV_DRIVE=install:NAME: clicks the Download button of the tile titled NAME; "installed MS" once
 *   packages.db records every package it changed (its dependencies too) installed, read each time the
 *   status line tells that a change ended; MS from the click. "failed STATE" once one of them is recorded
 *   failed, or "failed: TEXT" when the program shows an error.
 * - KOV_DRIVE=shot:FILE|NAME|WxH: once the list is painted, opens the detail page of the package NAME (when
 *   given) and resizes the window to W by H pixels (when given), then saves a picture of it as FILE; "shot
 *   FILE".
 */
class Driver final : public QObject
{
    Q_OBJECT
public:
    /** A driver when KOV_DRIVE asks for one, else none. */
    static Driver *fromEnvironment(QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Driver(QString task, QObject *parent);
    void step();
    void watchList();
    void clickDownload();
    /** Waits, from the click, on the program's boxes and on the notices that a change ended. */
    void watchRecords();
    /** Reads packages.db once the status line tells a change ended. */
    void recordsChanged(const QString &notice);
    void typeNext();
    /** Opens the detail page the picture is of, if any, then takes the picture once it is drawn. */
    void takeShot();
    /** Answers the program's question with Yes; an error box ends the drive. */
    void answerBox(QWidget *box);
    /** The recorded state of the packages: installed once all are, a failed state once one is, else -1. */
    int recordedStatus() const;
    void finish(const QByteArray &line);
    void closeDown();

    QString m_task;
    QString m_name;
    QStringList m_typed;
    QString m_shot;
    QString m_shotDetail;
    QSize m_shotSize;
    QVector<double> m_keystrokes;
    QTimer m_poll;
    QElapsedTimer m_since;
    QPointer<QWidget> m_viewport;
    QPointer<QLineEdit> m_search;
    bool m_painted = false;
    bool m_clicked = false;
    bool m_typing = false;
    bool m_awaitingPaint = false;
    bool m_finished = false;
};

} // namespace KOVTest
