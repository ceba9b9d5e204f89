// libFuzzer entry point for the catalogue parser and the dependency entries.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>

#include "catalogueharness.h"

namespace {

// Built once in LLVMFuzzerInitialize and kept for the whole process, so every input reuses the
// same application, folder and harness.
QCoreApplication *s_application = nullptr;
QTemporaryDir *s_folder = nullptr;
KOVFuzz::CatalogueHarness *s_harness = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    s_application = new QCoreApplication(*argc, *argv);
    // Drops every log message, so parser warnings do not flood the fuzzer's output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    s_folder = new QTemporaryDir(QStringLiteral("/dev/shm/kov-fuzz-XXXXXX"));
    // Set before the harness is built, so the paths derived from these variables land in the
    // temporary folder instead of the user's home.
    qputenv("XDG_DATA_HOME", QFile::encodeName(s_folder->path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(s_folder->path()));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarrowmere"));
    QCoreApplication::setApplicationName(QStringLiteral("KOV Vazuv fuzz"));
    s_harness = new KOVFuzz::CatalogueHarness(s_folder->path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Copies the raw bytes into a QByteArray, narrowing the size to int.
    s_harness->run(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
