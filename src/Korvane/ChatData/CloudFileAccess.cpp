// How the signed-in user's cloud files reach the shared cache, and generated images their paths.

#include "Korvane/ChatData/CloudFileAccess.h"

#include "Korvane/Backend/ModelThreads.h"

#include <QPointer>

#include <memory>

namespace Korvane {

void cachedCloudFileURL(const QString& storagePath, const CloudFileAccount& account, CloudFileCache::Done done)
{
    CloudFileCache::shared().fetch(
        storagePath,
        [account](const QString& path) -> std::expected<QString, QString> {
            // The store is built inside the worker's call from the closure's own copy of the
            // account, because the download may run after the caller has returned.
            CloudFileStore files(account.uid, account.tenant, account.services);
            auto local = files.downloadFile(path.toStdString());
            // The failure is put into words here, since the cache passes errors on as plain text.
            if (!local) return std::unexpected(QString::fromStdString(localizedDescription(local.error())));
            return QString::fromStdString(local->string());
        },
        std::move(done));
}

CloudFileCopy cloudFileCopy(CloudFileAccount account)
{
    // The returned function owns the account and can be called many times. Its callback has no
    // place for an error text, so a failure arrives as an empty optional.
    return [account = std::move(account)](const std::string& path, std::function<void(std::optional<std::filesystem::path>)> done) {
        cachedCloudFileURL(QString::fromStdString(path), account, [done = std::move(done)](std::expected<QString, QString> local) {
            done(local ? std::optional<std::filesystem::path>(local->toStdString()) : std::nullopt);
        });
    };
}

// Works in two stages: the reference is looked up in the background because that may read the
// database, then control returns to the main thread, where the cache's unlocked tables are used.
GeneratedImageFiles generatedImageFiles(CloudFileAccount account)
{
    return [account = std::move(account)](const QString& reference, std::function<void(std::optional<QString>)> done) {
        QPointer<CloudFileCache> cache(&CloudFileCache::shared());
        inBackground([cache, account, reference, done = std::move(done)]() mutable {
            // The file records live in the default database, which the store reads.
            const auto path = CloudFileStore(account.uid, account.tenant, account.services).storagePath(reference.toStdString());
            onMainThread(cache, [account, path, done = std::move(done)](CloudFileCache&) {
                // A reference without a storage path ends here, with the callback told and no
                // download started.
                if (!path) return done(std::nullopt);
                cachedCloudFileURL(QString::fromStdString(*path), account, [done](std::expected<QString, QString> local) {
                    done(local ? std::optional<QString>(*local) : std::nullopt);
                });
            });
        });
    };
}

} // namespace Korvane
