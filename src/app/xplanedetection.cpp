/*
 * Probes the usual places for an X-Plane installation and returns the folder that holds its
 * executable, or empty. detectionProbe maps probe numbers to platform searches: on Windows the
 * desktop folders and the firewall rules, elsewhere the locate database. The Windows firewall
 * search walks every rule through COM and hands its application names to two plain helpers, which
 * choose the last X-Plane entry and check it exists on disk.
 */
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "app/environment.h"

#ifdef Q_OS_WIN
// windows.h must come first.
// clang-format off
#include <windows.h>
#include <netfw.h>
#include <oleauto.h>
// clang-format on
#endif

// Where X-Plane is: the probes of start-up, one set per platform.
namespace KOV {

bool containsXPlaneExecutable(const QString &folder)
{
    // Checks only the folder itself, not its subfolders.
    return QFileInfo::exists(folder + QDir::separator() + xplaneExecutableName);
}

// Numbers without a search on this platform return empty, so start-up can call all four on any
// platform.
QString detectionProbe(int number)
{
#ifdef Q_OS_WIN
    switch (number) {
    case 1:
        return findXPlaneOnDesktop();
    case 2:
        return findXPlaneInFirewallRules();
    default:
        return QString();
    }
#else
    return number == 3 ? locateXPlane() : QString();
#endif
}

QString locateXPlane()
{
    const QString name = QStringLiteral("X-Plane-x86_64");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // stderr is merged into stdout; only lines ending with the executable name are used, so error
    // text is skipped.
    process.start(QStringLiteral("locate"), { name }, QIODevice::ReadWrite);
    // A missing program never starts; there is nothing to wait for then.
    if (!process.waitForStarted(-1))
        return QString();
    // Waits without a time limit; a non-zero exit or a crash yields no folder.
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();

    const QList<QByteArray> lines = process.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        // The first listed path that exists as a regular file wins; its folder is returned, e.g.
        // "/opt/X-Plane 12/X-Plane-x86_64" gives "/opt/X-Plane 12".
        if (!line.endsWith(name))
            continue;
        const QFileInfo info(line);
        if (info.exists() && info.isFile())
            return withSeparator(info.absolutePath());
    }
    return QString();
}

QString findXPlaneOnDesktop()
{
    return findXPlaneOnDesktop(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

QString findXPlaneOnDesktop(const QString &desktopFolder)
{
    // An empty desktop location means no search, rather than a search relative to the working
    // directory.
    if (desktopFolder.isEmpty())
        return QString();
    // The newest X-Plane first, as its installer names the folder.
    for (const QString &name : { QStringLiteral("X-Plane 12"), QStringLiteral("X-Plane 11") }) {
        const QString root = withSeparator(desktopFolder) + name + QDir::separator();
        if (QFileInfo::exists(root + QStringLiteral("X-Plane.exe")))
            return root;
    }
    return QString();
}

// The last matching name wins, matched case-insensitively by suffix: from "a\X-Plane.exe" and
// "b\x-plane.EXE" the second is chosen. Empty when none match.
QString lastXPlaneRuleApplication(const QStringList &applicationNames)
{
    QString candidate;
    for (const QString &name : applicationNames) {
        if (name.endsWith(QStringLiteral("X-Plane.exe"), Qt::CaseInsensitive))
            candidate = name;
    }
    return candidate;
}

QString folderOfExistingExecutable(const QString &executable)
{
    if (executable.isEmpty())
        return QString();
    // Native separators are converted first so QFileInfo reads Windows paths; a path that no
    // longer exists gives empty.
    const QFileInfo info(QDir::fromNativeSeparators(executable));
    return info.exists() ? withSeparator(info.absolutePath()) : QString();
}

#ifdef Q_OS_WIN
namespace {

QStringList firewallRuleApplications()
{
    QStringList names;
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // RPC_E_CHANGED_MODE means COM is already set up on this thread in another mode and can still
    // be used; that result is not a success, so CoUninitialize is not called for it below.
    if (FAILED(init) && init != RPC_E_CHANGED_MODE) {
        qDebug("CoInitializeEx failed: 0x%08lx", static_cast<unsigned long>(init));
        return names;
    }

    // All start null so the cleanup releases only what was obtained, whichever step failed.
    INetFwPolicy2 *policy = nullptr;
    INetFwRules *rules = nullptr;
    IUnknown *enumerator = nullptr;
    IEnumVARIANT *variants = nullptr;
    long count = 0;
    HRESULT hr = CoCreateInstance(__uuidof(NetFwPolicy2), nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(INetFwPolicy2), reinterpret_cast<void **>(&policy));
    if (FAILED(hr)) {
        qDebug("CoCreateInstance for INetFwPolicy2 failed: 0x%08lx", static_cast<unsigned long>(hr));
    } else if (FAILED(hr = policy->get_Rules(&rules))) {
        qDebug("get_Rules failed: 0x%08lx", static_cast<unsigned long>(hr));
    } else if (FAILED(hr = rules->get_Count(&count))) {
        qDebug("get_Count failed: 0x%08lx", static_cast<unsigned long>(hr));
    } else if (SUCCEEDED(rules->get__NewEnum(&enumerator)) && enumerator
               && SUCCEEDED(enumerator->QueryInterface(__uuidof(IEnumVARIANT),
                                                       reinterpret_cast<void **>(&variants)))) {
        // A failing enumerator gives no log line and an empty list.
        VARIANT element;
        VariantInit(&element);
        ULONG fetched = 0;
        // Elements are fetched one at a time; an element that is not a rule stops the walk and
        // keeps the names gathered so far.
        while (variants->Next(1, &element, &fetched) == S_OK && fetched == 1) {
            bool ok = SUCCEEDED(VariantChangeType(&element, &element, 0, VT_DISPATCH));
            INetFwRule *rule = nullptr;
            ok = ok
                 && SUCCEEDED(V_DISPATCH(&element)->QueryInterface(__uuidof(INetFwRule),
                                                                   reinterpret_cast<void **>(&rule)));
            if (!ok) {
                VariantClear(&element);
                break;
            }
            BSTR application = nullptr;
            // Rules without an application name are skipped; each string is freed once copied.
            if (SUCCEEDED(rule->get_ApplicationName(&application)) && application) {
                names.append(QString::fromWCharArray(application));
                SysFreeString(application);
            }
            rule->Release();
            VariantClear(&element);
        }
    }

    // Released in the reverse order of acquisition.
    if (variants)
        variants->Release();
    if (enumerator)
        enumerator->Release();
    if (rules)
        rules->Release();
    if (policy)
        policy->Release();
    // S_FALSE, COM already set up in the same mode, counts as success and is balanced here too.
    if (SUCCEEDED(init))
        CoUninitialize();
    return names;
}

} // namespace
#endif

QString findXPlaneInFirewallRules()
{
#ifdef Q_OS_WIN
    // Only Windows has firewall rules to search; elsewhere this probe is empty.
    return folderOfExistingExecutable(lastXPlaneRuleApplication(firewallRuleApplications()));
#else
    return QString();
#endif
}

} // namespace KOV
