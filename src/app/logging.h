#pragma once

#include <QLoggingCategory>
#include <QString>

// Warnings and errors go through categories: QT_NO_DEBUG_OUTPUT silences qDebug, never these.
namespace KOV {

Q_DECLARE_LOGGING_CATEGORY(lcInstall)
Q_DECLARE_LOGGING_CATEGORY(lcDownload)
Q_DECLARE_LOGGING_CATEGORY(lcDatabase)
Q_DECLARE_LOGGING_CATEGORY(lcExtractor)
Q_DECLARE_LOGGING_CATEGORY(lcCatalogue)

/** `text` with the user and password taken out of every address in it ("http://bob:pw@host/" →
 * "http://host/"). */
QString withoutCredentials(const QString &text);
/**
 * A message as log.txt holds it: one line, whatever a catalogue or a server put in it (control characters and
 * line separators escaped), and no password.
 */
QString logLine(const QString &message);

} // namespace KOV
