// How usage sessions are written at their start, at checkpoints and at their end, off the main thread.

#include "Korvane/Session/FirebaseSessionService.h"

#include "DesktopCore/Log.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Errors/ErrorMessages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <deque>
#include <mutex>
#include <QUuid>

namespace Korvane {

// Keeps one document per usage session up to date: a start record first, then its end and duration
// on hiding, at checkpoints and on stop. Public calls change the lifecycle on the main thread and
// capture a write as plain values. That write goes through a first-in, first-out queue emptied by
// a single pool task, and its result is posted back to the main thread. start() sets the user and
// session that the later calls rely on; without them there is nothing to write. A polling timer
// measures waits on the clock rather than counting its own ticks.
struct FirebaseSessionService::WriteQueue {
    std::mutex lock;
    std::deque<std::function<void()>> pending;
    // True while a pool task owns the queue; read and changed only under the lock.
    bool draining = false;

    static void push(const std::shared_ptr<WriteQueue>& queue, std::function<void()> work)
    {
        {
            std::lock_guard guard(queue->lock);
            queue->pending.push_back(std::move(work));
            // The running task will reach the new entry, because it clears the flag under this
            // same lock and only after finding the queue empty.
            if (queue->draining) return;
            queue->draining = true;
        }
        // The task holds its own share of the queue, so the queue outlives a destroyed service.
        QThreadPool::globalInstance()->start([queue] {
            while (true) {
                std::function<void()> next;
                {
                    std::lock_guard guard(queue->lock);
                    if (queue->pending.empty()) {
                        queue->draining = false;
                        return;
                    }
                    next = std::move(queue->pending.front());
                    queue->pending.pop_front();
                }
                // Runs outside the lock, so a push from the main thread never waits for a slow
                // write.
                next();
            }
        });
    }
};

using CloudBackend::FieldValue;
using DesktopCore::AnyValue;

namespace {

std::string logSubsystem()
{
    switch (NativeBrand::current().value()) {
    case NativeBrand::school: return "app.velmora.desktop.sessions";
    case NativeBrand::corporate: return "app.tessvane.desktop.sessions";
    case NativeBrand::publicEdition: return "app.quillby.desktop.sessions";
    }
    return "app.velmora.desktop.sessions";
}

AnyValue timestamp(SessionLifecycle::Time moment)
{
    return AnyValue(DesktopCore::Timestamp::fromTimePoint(moment));
}

} // namespace

FirebaseSessionService::FirebaseSessionService(std::shared_ptr<CloudBackend::Firestore> database,
                                               std::shared_ptr<DesktopCore::Clock> clock,
                                               std::function<std::string()> newID, QObject* parent)
    : QObject(parent), database_(std::move(database)), clock_(std::move(clock)),
      newID_(newID ? std::move(newID) : std::function<std::string()>(&FirebaseSessionService::newUppercaseUUID)),
      writes_(std::make_shared<WriteQueue>())
{
    // The timer is only prepared here; start() sets it running.
    timer_.setInterval(poll_);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &FirebaseSessionService::pollCheckpoint);
}

// Writes still queued are carried out after this; only their logging and completion are dropped. A
// stop() still waiting never calls its done.
FirebaseSessionService::~FirebaseSessionService()
{
    *alive_ = false;
}

std::string FirebaseSessionService::newUppercaseUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

void FirebaseSessionService::setTimings(std::chrono::milliseconds checkpoint, std::chrono::milliseconds stopWait,
                                        std::chrono::milliseconds poll)
{
    // The new interval counts from the next checkpoint or start(); a checkpoint already scheduled
    // keeps its time.
    interval_ = checkpoint;
    stopWait_ = stopWait;
    // A zero interval would make the timer fire on every pass of the event loop. stop() also
    // relies on this minimum of 1 ms.
    poll_ = std::max(poll, std::chrono::milliseconds(1));
    timer_.setInterval(poll_);
}

void FirebaseSessionService::pollCheckpoint()
{
    const auto now = clock_->monotonicNow();
    if (now < nextCheckpoint_) return;
    // Counted from now, not from the missed time, so a long sleep leads to one checkpoint and no
    // burst. Due at 300 s but polled at 1000 s, it runs once and is next due at 1300 s.
    nextCheckpoint_ = now + interval_;
    checkpoint();
}

std::string FirebaseSessionService::sessionPath() const
{
    // The empty fallbacks would give no usable path, so callers check uid_ and the entry first.
    return "accounts/" + uid_.value_or("") + "/sessies/" + (lifecycle_.entry ? lifecycle_.entry->id : std::string());
}

void FirebaseSessionService::start(const std::string& uid, const std::optional<std::string>& tenant,
                                   const std::optional<std::string>& school)
{
    timer_.stop();
    uid_ = uid;
    tenant_ = tenant;
    school_ = school;
    lifecycle_.begin(newID_(), clock_->wallNow());
    writeStartRecord();
    const auto account = database_->document("accounts/" + uid);
    // An update, unlike a set, does not create the account document if it is missing. The time is
    // the server's, not this computer's.
    write([account] { return account.update(CloudBackend::DocumentData{{"laatsteInlog", FieldValue::serverTimestamp()}}); },
          {});
    nextCheckpoint_ = clock_->monotonicNow() + interval_;
    timer_.start();
}

void FirebaseSessionService::writeStartRecord()
{
    // Without a tenant no start record is written.
    if (!lifecycle_.entry || !uid_ || !tenant_) return;
    CloudBackend::DocumentData record{{"userId", AnyValue(*uid_)},
                                      {"tenantId", AnyValue(*tenant_)},
                                      {"start", timestamp(lifecycle_.entry->start)}};
    // An unknown school is left out of the record rather than written as an empty value.
    if (school_) record["schoolId"] = AnyValue(*school_);
    const auto document = database_->document(sessionPath());
    write([document, record] { return document.set(record, true); }, {});
}

void FirebaseSessionService::writeEnd(SessionLifecycle::Time end, Completion completion)
{
    // Nothing to write counts as success, and the completion then runs at once, before this
    // returns.
    if (!lifecycle_.entry || !uid_) {
        if (completion) completion(true);
        return;
    }
    // Path, end and duration are fixed here on the main thread, so a session begun before the
    // write runs does not alter them.
    const CloudBackend::DocumentData fields{{"einde", timestamp(end)}, {"duur", AnyValue(lifecycle_.duration(end))}};
    const auto document = database_->document(sessionPath());
    write([document, fields] { return document.set(fields, true); }, std::move(completion));
}

void FirebaseSessionService::write(std::function<std::expected<void, CloudBackend::BackendError>()> operation,
                                   Completion completion)
{
    QPointer<FirebaseSessionService> self(this);
    WriteQueue::push(writes_, [self, alive = alive_, operation = std::move(operation),
                               completion = std::move(completion)]() mutable {
        // Runs on a pool thread, so operations hold documents and fields by value and never the
        // service.
        const auto result = operation();
        // A service gone by now neither logs nor completes anything.
        if (!*alive) return;
        // Posted to the application: the guard is read on the main thread, where its object lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result, completion = std::move(completion)] {
                // The service may have been destroyed between posting and running this.
                if (!self) return;
                // A failed write is logged and not tried again; its completion still runs, with
                // false.
                if (!result) {
                    const ErrorInfo info = errorInfo(result.error());
                    DesktopCore::Logger(logSubsystem(), "Session")
                        .error("Session write failed: domain={} code={}", info.domain, info.code);
                }
                if (completion) completion(static_cast<bool>(result));
            },
            Qt::QueuedConnection);
    });
}

void FirebaseSessionService::applicationHidden()
{
    if (const auto hidden = lifecycle_.markHidden(clock_->wallNow())) writeEnd(*hidden);
}

void FirebaseSessionService::applicationVisible()
{
    // The start record is written only if resume() returns true, under the identifier the
    // lifecycle holds by then.
    if (lifecycle_.resume(clock_->wallNow(), newID_)) writeStartRecord();
}

void FirebaseSessionService::checkpoint()
{
    const auto now = clock_->wallNow();
    // While hidden there is nothing to add, since applicationHidden() handles the end at the
    // moment of hiding.
    if (!lifecycle_.entry || lifecycle_.hiddenAt || !lifecycle_.lastCheckpoint) return;
    // A second gate, on the wall clock: a direct call too soon after the last checkpoint writes
    // nothing.
    if (now - *lifecycle_.lastCheckpoint < SessionLifecycle::absenceLimit) return;
    lifecycle_.lastCheckpoint = now;
    writeEnd(now);
}

void FirebaseSessionService::stop(std::function<void()> done)
{
    timer_.stop();
    if (!lifecycle_.entry || !uid_) {
        lifecycle_.reset();
        uid_.reset();
        tenant_.reset();
        school_.reset();
        if (done) done();
        return;
    }
    // A hidden session ends when it was hidden: hidden at 10:00 and stopped at 10:04, it ends at
    // 10:00.
    const auto end = lifecycle_.hiddenAt.value_or(clock_->wallNow());
    const std::string remembered = lifecycle_.entry->id;
    // Whichever comes first, the write's completion or the time limit, finishes the stop.
    auto finished = std::make_shared<bool>(false);
    auto finish = [this, finished, remembered, done = std::move(done)] {
        if (*finished) return;
        *finished = true;
        // start() may have begun another session during the wait; its state must not be cleared.
        if (lifecycle_.entry && lifecycle_.entry->id == remembered) {
            lifecycle_.reset();
            uid_.reset();
            tenant_.reset();
            school_.reset();
        }
        if (done) done();
    };
    // The limit is read on the clock too: a sleep during the wait counts towards it.
    auto* waiting = new QTimer(this);
    // With the default 3 s limit this polls every 300 ms. A limit of 5 ms would divide to 0 and is
    // raised to 1 ms. The clamp needs poll_ to be at least 1 ms, which setTimings ensures.
    waiting->setInterval(std::clamp(stopWait_ / 10, std::chrono::milliseconds(1), poll_));
    const auto deadline = clock_->monotonicNow() + stopWait_;
    const QPointer<QTimer> guard(waiting);
    auto settle = [guard, finish = std::move(finish)] {
        // Deleted later, not at once, because settle can be running inside this timer's own
        // signal.
        if (guard) guard->deleteLater();
        finish();
    };
    connect(waiting, &QTimer::timeout, this, [this, deadline, settle] {
        if (clock_->monotonicNow() >= deadline) settle();
    });
    waiting->start();
    // writeEnd reads the user and session before it returns, so they are cleared only in finish.
    // After a timeout the write stays queued and can still land.
    writeEnd(end, [settle](bool) { settle(); });
}

} // namespace Korvane
