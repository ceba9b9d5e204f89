// kov-fetch URL FOLDER SHA256 SIZE: one download as the program makes it, in a process of its own, for the
// benchmarks to time from start to exit against curl's. Exits 0 once the archive is in FOLDER, checked;
// SHA256 "-" downloads without a checksum, to tell the transfer's share from the hash's.
#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>

#include "app/settings.h"
#include "managers/downloadmanager.h"
#include "models/download.h"

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 5)
        return 64;
    QCoreApplication::setOrganizationName(QStringLiteral("Tarrowmere"));
    QCoreApplication::setApplicationName(QStringLiteral("KOV Vazuv bench"));
    auto settings = QSharedPointer<KOV::Settings>::create();
    settings->edited().cache.value = QString::fromLocal8Bit(argv[2]);
    settings->commit();
    KOV::Managers::DownloadManager manager(settings, QSharedPointer<QNetworkAccessManager>::create());
    auto download = QSharedPointer<KOV::Models::Download>::create(QString::fromLocal8Bit(argv[1]), true);
    const QByteArray sha256(argv[3]);
    download->setExpected(sha256 == "-" ? QByteArray() : sha256, QByteArray(argv[4]).toLongLong());
    bool failed = false;
    QObject::connect(download.data(), &KOV::Models::Download::error, [&failed] { failed = true; });
    QObject::connect(download.data(), &KOV::Models::Download::finished, &application, [&failed, download] {
        QCoreApplication::exit(failed || !QFileInfo::exists(download->path()));
    });
    manager.add(download);
    return application.exec();
}
