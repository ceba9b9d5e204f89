// libFuzzer entry point for the signature and key parsers.
#include <QCoreApplication>

#include <cstdint>

#include "signatureharness.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Left alive for the whole process, since every input is checked while it exists.
    new QCoreApplication(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Each input goes to the key, freshness, signature and whole-trust parsers in turn.
    KOVFuzz::checkSignature(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
