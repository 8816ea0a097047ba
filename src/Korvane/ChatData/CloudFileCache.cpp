// How cloud files are downloaded once per path on a worker thread and their copies reused.

#include "Korvane/ChatData/CloudFileCache.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace Korvane {

CloudFileCache::CloudFileCache(QObject* parent) : QObject(parent)
{
    // At most four downloads run at once; further paths wait in the pool's queue.
    m_pool.setMaxThreadCount(4);
}

CloudFileCache& CloudFileCache::shared()
{
    // The application object owns the cache and deletes it with its other children. The guarded
    // pointer then turns null instead of dangling.
    static QPointer<CloudFileCache> cache;
    if (!cache) cache = new CloudFileCache(QCoreApplication::instance());
    return *cache;
}

CloudFileCache::~CloudFileCache()
{
    // Lets running downloads end before the members go away.
    m_pool.waitForDone();
}

void CloudFileCache::fetch(const QString& storagePath, Downloader download, Done done)
{
    if (const auto it = m_downloaded.constFind(storagePath); it != m_downloaded.cend() && QFileInfo::exists(*it)) {
        // A copy on disk is reported before fetch returns, so callers must be ready for an
        // immediate callback. If the file has been removed since, the path is downloaded again.
        done(*it);
        return;
    }
    if (const auto running = m_running.find(storagePath); running != m_running.end()) {
        running->push_back(std::move(done));
        return;
    }
    // Registered before the worker starts, so that later calls for this path find the entry and
    // join it.
    m_running[storagePath].push_back(std::move(done));
    QPointer<CloudFileCache> self(this);
    m_pool.start([self, storagePath, download = std::move(download)] {
        auto result = download(storagePath);
        // The result is queued to the application object's thread, so the worker itself does not
        // touch the two tables. The guarded pointer covers a cache that is deleted before the
        // event runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, storagePath, result = std::move(result)] {
                if (self)
                    self->finish(storagePath, result);
            },
            Qt::QueuedConnection);
    });
}

void CloudFileCache::finish(const QString& storagePath, const std::expected<QString, QString>& result)
{
    if (result)
        m_downloaded.insert(storagePath, *result);
    // The waiting list is taken out before any callback runs. A callback may then fetch the same
    // path again, which after a failure starts a new download, without changing the list being
    // walked.
    const std::vector<Done> waiting = m_running.take(storagePath);
    for (const Done& done : waiting)
        done(result);
}

void CloudFileCache::waitForDownloads()
{
    // The order matters: a worker posts its result at the end of its run, so the events can be
    // sent only after the pool is idle.
    m_pool.waitForDone();
    QCoreApplication::sendPostedEvents();
}

} // namespace Korvane
