/*
 * Makes file changes undoable by logging each step, then taking it: replaced paths are renamed
 * aside, new paths are placed, and missing parents are made one level at a time. Every step goes
 * into m_steps and, once setLog() has opened a log, is first written there as a letter plus
 * percent-encoded paths. commit() deletes the asides, while rollback() and the destructor undo the
 * steps last first. undoLog() and finishLog() do the same from a log file alone, through
 * readLog(), so another process can settle a change a killed one left behind.
 */
#include "managers/files/filetransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <iterator>

#include "app/logging.h"
#include "managers/files/installpaths.h"

namespace KOV::Managers {

namespace {

// A dangling symlink reports exists() false yet still occupies the name, so it counts as present.
bool present(const QFileInfo &info)
{
    return info.exists() || info.isSymLink();
}

// Indexed by Kind, so the order must match the enum: MovedAside is 'A', Placed is 'P', MadeFolder
// is 'F'.
const char kindLetters[] = { 'A', 'P', 'F' };

QByteArray encoded(const QString &path)
{
    // Spaces and newlines get percent-encoded while '/' stays readable, so a log line splits on '
    // ' into whole fields and ends only at its own newline.
    return path.toUtf8().toPercentEncoding("/");
}

QString decoded(const QByteArray &field)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(field));
}

// Function-local statics shared by every transaction and by the static log functions; tests set
// them through setStepHook() and setFlushHook().
std::function<void(int)> &stepHook()
{
    static std::function<void(int)> hook;
    return hook;
}

std::function<bool(const QStringList &)> &flushHook()
{
    static std::function<bool(const QStringList &)> hook;
    return hook;
}

// A null log means there is nothing to record, which counts as success; otherwise only a full
// write of the line plus newline succeeds.
bool writeLine(QFile *log, const QByteArray &line)
{
    // Unbuffered: the line is the kernel's before the step is taken, so a killed process leaves it behind.
    return !log || log->write(line + '\n') == line.size() + 1;
}

} // namespace

// The random UUID keeps aside names from two transactions in the same folder apart.
FileTransaction::FileTransaction()
    : m_asidePrefix(QStringLiteral(".KOV_replaced_") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                    + QLatin1Char('_'))
{
}

FileTransaction::~FileTransaction()
{
    // m_open is cleared by commit() and rollback(), so a transaction that has been settled is not
    // undone a second time.
    if (m_open)
        rollback();
}

bool FileTransaction::setLog(const QString &path)
{
    m_log.setFileName(path);
    // Truncate drops the lines of any earlier transaction that used this path.
    if (m_log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return true;
    qCWarning(lcInstall) << "Cannot write : " << path << " : " << m_log.errorString();
    return fail(path);
}

bool FileTransaction::addStep(Kind kind, const QString &path, const QString &aside)
{
    // Recorded before it is taken, so that undoing covers a step that was only begun.
    const Step step { kind, path, aside, m_steps.size() };
    // For example, MovedAside of "a b/x" becomes "A a%20b/x a%20b/.KOV_replaced_<uuid>_0".
    QByteArray line = kindLetters[kind] + QByteArray(" ") + encoded(path);
    if (kind == MovedAside)
        line += ' ' + encoded(aside);
    // If the line cannot be written, the step is neither recorded nor taken, so the log never lags
    // behind what was done.
    if (m_log.isOpen() && !writeLine(&m_log, line))
        return fail(m_log.fileName());
    m_steps.append(step);
    if (m_log.isOpen() && stepHook())
        stepHook()(step.index);
    return true;
}

void FileTransaction::setStepHook(std::function<void(int)> hook)
{
    stepHook() = std::move(hook);
}

void FileTransaction::setFlushHook(std::function<bool(const QStringList &)> hook)
{
    flushHook() = std::move(hook);
}

bool FileTransaction::flushCopies(const QStringList &copies)
{
    return flushed(copies, true);
}

bool FileTransaction::flushSteps()
{
    // Collects each step's parent folder and each folder it made, deduplicated, because renames
    // into and out of them change those folders' entries.
    QStringList folders;
    for (const Step &step : qAsConst(m_steps)) {
        folders << parentFolder(step.path);
        if (step.kind == MadeFolder)
            folders << step.path;
    }
    folders.removeDuplicates();
    bool synced = true;
    for (const QString &copy : qAsConst(m_copied))
        synced = syncToDisk(copy) && synced;
    return flushed(folders, false) && synced;
}

bool FileTransaction::flushed(const QStringList &paths, bool whole)
{
    bool synced = true;
    for (const QString &path : paths)
        synced = (whole ? syncToDisk(path) : syncFolder(path)) && synced;
    QStringList done = paths;
    if (m_log.isOpen()) {
        synced = syncToDisk(m_log.fileName()) && synced;
        done << m_log.fileName();
    }
    if (!synced)
        qCWarning(lcInstall) << "Could not flush to disk : " << done;
    // A test's hook may play a disk that does not confirm the flush.
    if (flushHook() && !flushHook()(done))
        synced = false;
    return synced;
}

bool FileTransaction::fail(const QString &path)
{
    m_failedPath = path;
    qCWarning(lcInstall) << "Cannot change : " << path;
    return false;
}

bool FileTransaction::makeParents(const QString &path)
{
    // Made one level at a time so that rollback removes exactly the folders made here.
    QStringList missing;
    // Walks upward until an existing folder is found, so for /a/b/c/f with only /a present,
    // missing becomes [/a/b, /a/b/c], made parent first.
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        // A file sitting where a folder is needed cannot be replaced here.
        if (present(QFileInfo(folder)))
            return fail(folder);
        missing.prepend(folder);
        const QString up = QFileInfo(folder).absolutePath();
        // The root has no parent; reaching it without finding a folder fails.
        if (up == folder)
            return fail(folder);
        folder = up;
    }
    for (const QString &made : qAsConst(missing)) {
        if (!addStep(MadeFolder, made) || !QDir().mkdir(made))
            return fail(made);
    }
    return true;
}

bool FileTransaction::moveAside(const QString &path)
{
    if (!present(QFileInfo(path)))
        return true;
    // Numbered, so that a path and a path inside it moved aside later never collide.
    const QString aside
        = QFileInfo(path).absolutePath() + QLatin1Char('/') + m_asidePrefix + QString::number(m_counter++);
    if (!addStep(MovedAside, path, aside) || !QDir().rename(path, aside))
        return fail(path);
    return true;
}

bool FileTransaction::moveInto(const QString &source, const QString &destination)
{
    // Refuses to overwrite; callers clear the way with moveAside() first.
    if (present(QFileInfo(destination)))
        return fail(destination);
    // Placed is logged before the rename, so undoing it removes whatever reached the destination.
    if (!makeParents(destination) || !addStep(Placed, destination))
        return false;
    if (QDir().rename(source, destination))
        return true;
    if (!copyPath(source, destination))
        return fail(destination);
    // Only copied destinations need their contents flushed in flushSteps(); a rename moves just a
    // name.
    m_copied << destination;
    return true;
}

bool FileTransaction::copyInto(const QString &source, const QString &destination)
{
    if (!moveAside(destination) || !makeParents(destination) || !addStep(Placed, destination))
        return false;
    if (!copyPath(source, destination))
        return fail(destination);
    m_copied << destination;
    return true;
}

bool FileTransaction::commit()
{
    m_open = false;
    bool removed = true;
    for (const Step &step : qAsConst(m_steps)) {
        // Asides are deleted only here; a failure leaves the change in force and is reported
        // through undeleted().
        if (step.kind == MovedAside && !removePath(step.aside)) {
            qCWarning(lcInstall) << "Could not delete replaced files : " << step.aside;
            m_undeleted << step.aside;
            removed = false;
        }
    }
    m_steps.clear();
    m_log.close();
    return removed;
}

bool FileTransaction::rollback()
{
    m_open = false;
    const bool restored = undoSteps(m_steps, m_log.isOpen() ? &m_log : nullptr);
    m_steps.clear();
    m_log.close();
    return restored;
}

bool FileTransaction::undoSteps(const QVector<Step> &steps, QFile *log)
{
    // Each undo may run twice (a process killed while undoing): it looks before it changes anything.
    bool restored = true;
    // Runs in reverse, so a placed file is removed before the aside it replaced is renamed back,
    // and folders go only after their contents.
    for (int i = steps.size() - 1; i >= 0; --i) {
        const Step &step = steps.at(i);
        bool undone = true;
        switch (step.kind) {
        case Placed:
            undone = removePath(step.path);
            break;
        case MadeFolder:
            // Only an empty folder goes: anything in it was not made here.
            QDir().rmdir(step.path);
            break;
        case MovedAside:
            // If the aside is gone, an earlier run already put it back, and the step counts as
            // undone.
            if (present(QFileInfo(step.aside))
                && (!removePath(step.path) || !QDir().rename(step.aside, step.path))) {
                qCCritical(lcInstall)
                    << "Could not put back : " << step.path << " (kept in " << step.aside << ")";
                undone = false;
            }
            break;
        }
        if (undone)
            writeLine(log, "U " + QByteArray::number(step.index));
        restored = undone && restored;
    }
    return restored;
}

QVector<FileTransaction::Step> FileTransaction::readLog(const QString &path)
{
    QFile file(path);
    QVector<Step> steps;
    if (!file.open(QIODevice::ReadOnly))
        return steps;
    QSet<int> undone;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // A line cut short by the kill was never acted on.
        if (!line.endsWith('\n'))
            break;
        // "U n" lines record the step indexes that undoSteps() has already undone.
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() == 2 && fields.at(0) == "U") {
            undone.insert(fields.at(1).toInt());
            continue;
        }
        const int kind
            = fields.isEmpty() || fields.at(0).size() != 1
                  ? -1
                  : int(std::find(std::begin(kindLetters), std::end(kindLetters), fields.at(0).at(0))
                        - std::begin(kindLetters));
        if (kind < 0 || kind > MadeFolder || fields.size() != (kind == MovedAside ? 3 : 2)) {
            qCWarning(lcInstall) << "Unreadable line in " << path << " : " << line;
            continue;
        }
        // The index counts step lines only, matching the index addStep() gave each step.
        steps.append({ Kind(kind), decoded(fields.at(1)),
                       kind == MovedAside ? decoded(fields.at(2)) : QString(), steps.size() });
    }
    QVector<Step> pending;
    for (const Step &step : qAsConst(steps)) {
        if (!undone.contains(step.index))
            pending.append(step);
    }
    return pending;
}

bool FileTransaction::undoLog(const QString &path)
{
    const QVector<Step> steps = readLog(path);
    if (steps.isEmpty())
        return true;
    QFile log(path);
    if (!log.open(QIODevice::Append | QIODevice::Unbuffered))
        return steps.isEmpty();
    return undoSteps(steps, &log);
}

bool FileTransaction::finishLog(const QString &path)
{
    bool removed = true;
    // Steps already marked undone are skipped, so their asides, now back in place, are never
    // deleted.
    for (const Step &step : readLog(path)) {
        if (step.kind == MovedAside && !removePath(step.aside)) {
            qCWarning(lcInstall) << "Could not delete replaced files : " << step.aside;
            removed = false;
        }
    }
    return removed;
}

} // namespace KOV::Managers
