// The record of how long a signed-in user works with the application.

#pragma once

#include "CloudBackend/Firestore.h"
#include "DesktopCore/Clock.h"
#include "Korvane/Session/SessionLifecycle.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

// Records how long a signed-in user works with the application: one document a session under
// "accounts/<uid>/sessies", written at the start and rewritten with its end every five minutes,
// when the application is hidden or the computer sleeps, and at sign-out. Main thread only;
// writes run off the main thread and never block it.
class FirebaseSessionService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds checkpointInterval{300};
    static constexpr std::chrono::seconds stopWaitLimit{3};
    // How often the timers look at the clock. Qt's timers stand still while the computer sleeps;
    // the clock (the boot clock in the application) does not, so waits are measured on it.
    static constexpr std::chrono::seconds pollInterval{10};

    // `database`: the backend's default document database. `newID`: fresh session identifiers
    // (upper-case UUIDs).
    FirebaseSessionService(std::shared_ptr<CloudBackend::Firestore> database, std::shared_ptr<DesktopCore::Clock> clock,
                           std::function<std::string()> newID = {}, QObject* parent = nullptr);
    ~FirebaseSessionService() override;

    void start(const std::string& uid, const std::optional<std::string>& tenant, const std::optional<std::string>& school);
    // Writes the session's end and calls `done` once the write completed or three seconds passed.
    void stop(std::function<void()> done);

    // The application was hidden, or the computer is about to sleep.
    void applicationHidden();
    // The application was shown again, or the computer woke.
    void applicationVisible();
    // One turn of the checkpoint loop (called once 300 seconds passed on the clock, sleep included).
    void checkpoint();

    const SessionLifecycle& lifecycle() const { return lifecycle_; }
    // The wait of stop(), the checkpoint interval and how often the clock is read; tests shorten them.
    void setTimings(std::chrono::milliseconds checkpoint, std::chrono::milliseconds stopWait,
                    std::chrono::milliseconds poll = pollInterval);

    static std::string newUppercaseUUID();

private:
    using Completion = std::function<void(bool ok)>;
    void writeStartRecord();
    void writeEnd(SessionLifecycle::Time end, Completion completion = {});
    void write(std::function<std::expected<void, CloudBackend::BackendError>()> operation, Completion completion);
    std::string sessionPath() const;

    std::shared_ptr<CloudBackend::Firestore> database_;
    std::shared_ptr<DesktopCore::Clock> clock_;
    std::function<std::string()> newID_;
    SessionLifecycle lifecycle_;
    std::optional<std::string> uid_;
    std::optional<std::string> tenant_;
    std::optional<std::string> school_;
    void pollCheckpoint();

    QTimer timer_;
    std::chrono::milliseconds interval_ = checkpointInterval;
    std::chrono::milliseconds stopWait_ = stopWaitLimit;
    std::chrono::milliseconds poll_ = pollInterval;
    DesktopCore::Clock::MonotonicTime nextCheckpoint_{};
    // Shared with the writes in flight, which must not touch a destroyed service.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The writes of one service run one at a time in the order they were made (a session's end
    // never lands before its start, nor an older end after a newer one), drained by a pool task
    // that nobody joins: a service going away never waits for a backend that does not answer.
    struct WriteQueue;
    std::shared_ptr<WriteQueue> writes_;
};

} // namespace Korvane
