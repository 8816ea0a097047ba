// The process's local copies of cloud files by storage path.

#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <expected>
#include <functional>
#include <memory>
#include <vector>

namespace Korvane {

// Local copies of cloud files by storage path for the whole process: one download per path at a
// time (later callers join it), a finished copy reused while it is on disk, a failure not
// remembered. Downloads run on a worker thread; callbacks come on the main thread.
class CloudFileCache : public QObject {
    Q_OBJECT
public:
    // Downloads one storage path to a local file; blocking, called on a worker thread.
    using Downloader = std::function<std::expected<QString, QString>(const QString& storagePath)>;
    using Done = std::function<void(std::expected<QString, QString> localPath)>;

    explicit CloudFileCache(QObject* parent = nullptr);
    ~CloudFileCache() override;

    // The one cache of the process, shared by every window; it lives as long as the application object.
    static CloudFileCache& shared();

    // `download` runs only when no copy is on disk and no download of the path is running.
    void fetch(const QString& storagePath, Downloader download, Done done);
    // Waits for the downloads started so far and delivers their results; for tests.
    void waitForDownloads();

private:
    void finish(const QString& storagePath, const std::expected<QString, QString>& result);

    QHash<QString, QString> m_downloaded;
    QHash<QString, std::vector<Done>> m_running;
    QThreadPool m_pool;
};

} // namespace Korvane
