#pragma once

#include <QFuture>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>
#include <QVector>

#include "controllers/catalogue/cataloguetrust.h"
#include "managers/catalogue/catalogueparser.h"
#include "models/package.h"

namespace KOV {
class Settings;
namespace Managers {
class CatalogueFile;
class DownloadManager;
} // namespace Managers
namespace Models {
class Download;
}
} // namespace KOV

namespace KOV::Controllers {

/**
 * Fetches the catalogue and its signature (from the server, or beside the program for a local repository),
 * checks it against the trusted keys and reads it.
 */
class CatalogueLoader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CatalogueLoader)
public:
    CatalogueLoader(QSharedPointer<KOV::Settings> settings,
                    QSharedPointer<Managers::DownloadManager> downloadManager, QObject *parent = nullptr);
    /** Waits for the catalogues still being read. */
    ~CatalogueLoader() override;

    /** The catalogue address: the base URL chosen at build time plus "packages.json". */
    static QString defaultUrl();
    /** Downloads `url` and reads it; with a local repository, reads packages.json beside the program. */
    void load(const QString &url);
    /** Reads the catalogue file at `path` (and `path`.minisig beside it), at once. */
    void read(const QString &path);
    /** The keys a catalogue must be signed with; none: catalogues are read unverified. */
    void setTrustedKeys(const QVector<CatalogueTrust::Key> &keys) { m_keys = keys; }
    /** Where the newest accepted catalogue and its serial are kept. */
    void setTrustFolder(const QString &folder) { m_trustFolder = folder; }
    /** What the trust folder keeps: the catalogues accepted before and the time last seen. */
    CatalogueTrust trust() const { return CatalogueTrust(m_keys, m_trustFolder); }
    /** Forgets what the trust folder keeps, once a reading on its way has kept its copy. */
    bool forgetTrust();
    /**
     * Called on this object's thread as each reading begins; the hook it gives is called with every package
     * of that reading as soon as it is read, on the thread that read it.
     */
    void setReadingHook(std::function<Managers::PackageHook()> begin) { m_beginReading = std::move(begin); }

signals:
    /**
     * Packages to show; `verified` when the publisher's signature vouched for them, `notice` when a newer
     * catalogue was refused, or the server could not be reached (`offline`), and these are the last accepted
     * one.
     */
    void loaded(QVector<QSharedPointer<KOV::Models::Package>> packages, bool verified, QString notice,
                bool offline);
    /** The download failed with `text`, and no catalogue was kept from before; nothing was read. */
    void downloadFailed(QString text);
    /** No catalogue can be shown: `notice` says why when it was refused, else the reason is in log.txt. */
    void unreadable(QString notice);

private:
    struct Source
    {
        QString path;
        QString signature;
        bool fetched = false; // the load's own files, removed once read
        QByteArray prehash; // the catalogue's BLAKE2b-512, taken as it arrived; empty when it was not
    };
    struct Result
    {
        bool readable = false;
        QVector<QSharedPointer<KOV::Models::Package>> packages;
        QString problem;
        bool verified = false;
        QString notice;
        // Why the catalogue could not be fetched; the packages, if any, are the last accepted ones.
        QString unreachable;
        /**
         * What is kept of the file once its packages are shown: the accepted catalogue with its signature
         * and serial, or an unsigned one to show when a later one cannot be fetched.
         */
        struct Copy
        {
            enum class Keep { Nothing, Accepted, Unsigned } keep = Keep::Nothing;
            QByteArray signature;
            qint64 serial = 0;
        } copy;
    };
    using Delivery = std::function<void(Result &&)>;
    /**
     * Parses `source` into packages that live in `home`'s thread, checking it when keys are trusted, hands
     * them to `deliver`, then keeps the copy the result asks for.
     */
    static void parse(const Source &source, const QString &language, QThread *home,
                      const QVector<CatalogueTrust::Key> &keys, const QString &trustFolder,
                      const Managers::PackageHook &each, const Delivery &deliver);
    /** Writes `copy` of `document` into the trust folder. */
    static void keepCopy(const Result::Copy &copy, const QByteArray &document,
                         const QVector<CatalogueTrust::Key> &keys, const QString &trustFolder);
    /** Checks the catalogue of `file` against its signature and reads it, or the last accepted one instead.
     */
    static Result check(const Managers::CatalogueFile &file, const Source &source, const QString &language,
                        const QVector<CatalogueTrust::Key> &keys, const QString &trustFolder,
                        const Managers::PackageHook &each);
    /** The last accepted catalogue in place of a fetched one that was refused for `refused`'s reason. */
    static Result keptInstead(Result refused, const Source &source, const QString &language,
                              const QVector<CatalogueTrust::Key> &keys, const QString &trustFolder,
                              const Managers::PackageHook &each);
    /** The last accepted catalogue, in place of one that could not be fetched for `failure`. */
    static Result lastFetched(const QString &failure, const QString &language, QThread *home,
                              const QVector<CatalogueTrust::Key> &keys, const QString &trustFolder,
                              const Managers::PackageHook &each);
    /** Reads `file` into `result`; false when it is no catalogue or one the program refuses. */
    static bool readInto(const Managers::CatalogueFile &file, const QString &language, Result *result,
                         const Managers::PackageHook &each);
    /**
     * Reads on a worker thread: a large catalogue does not stall the interface. With a `downloadFailure`,
     * the last accepted catalogue is read instead of `source`.
     */
    void readInBackground(const Source &source, const QString &downloadFailure = QString());
    void deliver(const QString &path, const Result &result);
    QString loadFile(Models::Download &download);

    QSharedPointer<KOV::Settings> m_settings;
    QSharedPointer<Managers::DownloadManager> m_downloadManager;
    QTimer m_localRepositoryTimer;
    QVector<CatalogueTrust::Key> m_keys;
    QString m_trustFolder;
    std::function<Managers::PackageHook()> m_beginReading;
    // Every read still running, the replaced ones too: each reports back to this object.
    QVector<QFuture<void>> m_readings;
    // Only the newest read is delivered.
    int m_generation = 0;
    int m_loads = 0;
};

} // namespace KOV::Controllers
