#pragma once

// A download manager writing into the cache folder of a fresh home, and the test's own loopback server.

#include <QNetworkAccessManager>
#include <QScopedPointer>
#include <QSharedPointer>

#include "app/settings.h"
#include "httpserver.h"
#include "managers/downloadmanager.h"
#include "testsupport.h"

namespace KOVTest {

struct DownloadFixture
{
    DownloadFixture()
    {
        settings->edited().cache.value = cache + QLatin1Char('/');
        settings->commit();
        manager = QSharedPointer<KOV::Managers::DownloadManager>::create(
            settings, QSharedPointer<QNetworkAccessManager>::create());
        server->listen();
    }
    ~DownloadFixture()
    {
        // The manager's transfers go before the server they talk to, and both before the home.
        manager.reset();
        server.reset();
    }
    Q_DISABLE_COPY_MOVE(DownloadFixture)

    /** The cache file of the server's `path`. */
    QString cacheFile(const QString &path) const { return cachedFile(cache, server->url(path)); }

    TemporaryHome home;
    QString cache = home.path() + QStringLiteral("/cache");
    QSharedPointer<KOV::Settings> settings = QSharedPointer<KOV::Settings>::create();
    QSharedPointer<KOV::Managers::DownloadManager> manager;
    QScopedPointer<HttpServer> server { new HttpServer };
};

} // namespace KOVTest
