// How the minimum version is read, compared with this copy and checked once at a time.

#include "Korvane/Session/MinimumAppVersionGate.h"

#include "Korvane/Backend/RecordFields.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Korvane {

namespace MinimumAppVersionPolicy {

std::optional<std::vector<std::int64_t>> versionComponents(std::string_view version)
{
    std::string_view text = trimmedText(version);
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    // Everything from the first hyphen or plus sign is dropped, so "2.0-beta" and "2.0" read the
    // same and compare as equal.
    if (const auto suffix = text.find_first_of("-+"); suffix != std::string_view::npos) text = text.substr(0, suffix);
    if (text.empty()) return std::nullopt;
    std::vector<std::int64_t> components;
    std::size_t begin = 0;
    while (true) {
        const auto dot = text.find('.', begin);
        const std::string_view piece = text.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin);
        // Catches "1..2" and also "1.", where the last piece starts at the end of the text.
        if (piece.empty()) return std::nullopt;
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // The number must fill the whole piece: for "2b" parsing stops at the b, short of the end,
        // and the version is refused. A number too large for 64 bits arrives as an error.
        if (error != std::errc() || end != piece.data() + piece.size() || piece.front() == '-' || piece.front() == '+')
            return std::nullopt;
        components.push_back(value);
        if (dot == std::string_view::npos) break;
        begin = dot + 1;
    }
    return components;
}

std::optional<int> compareVersions(std::string_view first, std::string_view second)
{
    const auto a = versionComponents(first);
    const auto b = versionComponents(second);
    if (!a || !b) return std::nullopt;
    for (std::size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
        // Pieces compare as numbers, with 0 for missing ones: "1.9" is older than "1.10" because 9
        // < 10, and "1.2" equals "1.2.0".
        const std::int64_t x = i < a->size() ? (*a)[i] : 0;
        const std::int64_t y = i < b->size() ? (*b)[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<QUrl> httpsURL(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    const std::string_view trimmed = trimmedText(*text);
    const QUrl url(QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size())), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<Requirement> requirement(const std::optional<CloudBackend::DocumentData>& data, std::string_view platform,
                                       std::string_view currentVersion)
{
    if (!data || data->empty()) return std::nullopt;
    const auto entry = data->find(platform);
    if (entry == data->end() || !entry->second.stringValue()) return std::nullopt;
    const std::string minimum(trimmedText(*entry->second.stringValue()));
    // An unreadable version on either side gives an empty optional, which also differs from -1, so
    // it makes no requirement. With 1.4.0 running and a minimum of 1.5 the second pieces decide, 4
    // < 5, and the requirement stands.
    if (minimum.empty() || compareVersions(currentVersion, minimum) != -1) return std::nullopt;
    // The link is an extra: when it is missing or refused by httpsURL(), the requirement is still
    // returned without it.
    std::optional<QUrl> link;
    if (const auto urls = data->find("downloadUrls"); urls != data->end() && urls->second.mapValue()) {
        const auto& map = *urls->second.mapValue();
        if (const auto own = map.find(platform); own != map.end() && own->second.stringValue())
            link = httpsURL(*own->second.stringValue());
    }
    return Requirement{std::string(currentVersion), minimum, link};
}

} // namespace MinimumAppVersionPolicy

MinimumAppVersionGate::MinimumAppVersionGate(std::shared_ptr<CloudBackend::Firestore> database,
                                             std::shared_ptr<DesktopCore::Clock> clock, std::string currentVersion,
                                             std::string platform, QObject* parent)
    : QObject(parent), database_(std::move(database)), clock_(std::move(clock)),
      currentVersion_(std::move(currentVersion)), platform_(std::move(platform))
{
}

void MinimumAppVersionGate::setChecking(bool checking)
{
    // Listeners are told only of real changes.
    if (checking_ == checking) return;
    checking_ = checking;
    Q_EMIT isCheckingChanged();
}

void MinimumAppVersionGate::check(bool force, std::function<void()> done)
{
    auto finished = [&done] {
        if (done) done();
    };
    // A call made during a running check starts no second read; its callback runs at once, before
    // that check has a result.
    if (checking_) return finished();
    // A standing requirement lifts the throttle, so an updated minimum is noticed at the next
    // call. Otherwise an unforced call 45 seconds after a successful read returns here, and one
    // after 60 seconds reads again.
    if (!force && !requirement_ && lastCheck_ && clock_->wallNow() - *lastCheck_ < throttle) return finished();
    setChecking(true);
    QPointer<MinimumAppVersionGate> self(this);
    // The worker gets its own shared pointers to the database and clock, so the blocking read does
    // not depend on the gate still existing.
    QThreadPool::globalInstance()->start([self, database = database_, clock = clock_, done = std::move(done)]() mutable {
        auto document = fetchDocument(database, *clock);
        // Posted to the application: the guard is read on the main thread, where its object lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, document = std::move(document), done = std::move(done)] {
                // When the gate has been destroyed meanwhile, the result is dropped and the
                // callback is not called.
                if (!self) return;
                self->finishCheck(document);
                // Called last, so the callback sees the new requirement and isChecking() already
                // false.
                if (done) done();
            },
            Qt::QueuedConnection);
    });
}

void MinimumAppVersionGate::finishCheck(const std::optional<Document>& document)
{
    // Only a read that succeeded starts the throttle, and a document that does not exist counts as
    // one. After a failed read the next unforced call may try again at once.
    if (document) lastCheck_ = clock_->wallNow();
    // A failed read passes no data, just like a missing document, so either one clears a
    // requirement held before.
    auto next = MinimumAppVersionPolicy::requirement(document ? document->data : std::nullopt, platform_, currentVersion_);
    if (next != requirement_) {
        requirement_ = std::move(next);
        Q_EMIT requirementChanged();
    }
    // Comes after the requirement is stored, so listeners to the end of the check already find its
    // outcome.
    setChecking(false);
}

std::optional<MinimumAppVersionGate::Document>
MinimumAppVersionGate::fetchDocument(const std::shared_ptr<CloudBackend::Firestore>& database, const DesktopCore::Clock& clock)
{
    // The monotonic clock keeps the budget unaffected by changes to the system time.
    const auto deadline = clock.monotonicNow() + readBudget;
    bool retried = false;
    while (true) {
        // Each read may use whatever is left: if the first fails after 3 seconds, the 2-second
        // pause leaves 5 for the second.
        const auto left = deadline - clock.monotonicNow();
        if (left <= DesktopCore::Clock::Duration::zero()) return std::nullopt;
        // A missing document is a result without data, not an empty result, so it is returned and
        // not retried.
        if (auto document = readOnce(database, clock, left)) return document;
        if (retried) return std::nullopt;
        retried = true;
        clock.sleepFor(retryPause, {});
    }
}

std::optional<MinimumAppVersionGate::Document> MinimumAppVersionGate::readOnce(
    const std::shared_ptr<CloudBackend::Firestore>& database, const DesktopCore::Clock& clock,
    DesktopCore::Clock::Duration timeout)
{
    // The read and its time-out share one result; whichever comes first decides, and a read that
    // outlives its caller finishes into the shared state alone.
    struct ResumeOnce {
        std::mutex lock;
        std::condition_variable resumed;
        bool done = false;
        std::optional<Document> value;
        void resume(std::optional<Document> document)
        {
            std::lock_guard guard(lock);
            // Later results are ignored, so the read and the timer can both report without
            // agreeing on an order.
            if (done) return;
            done = true;
            value = std::move(document);
            resumed.notify_all();
        }
    };
    // Shared ownership keeps this state alive for a read that ends after the function has
    // returned.
    auto shared = std::make_shared<ResumeOnce>();
    DesktopCore::CancellationToken timerToken;
    // Detached because the blocking read cannot be interrupted here. It captures only shared
    // pointers by value, nothing from this call's stack.
    std::thread([shared, database] {
        const auto snapshot = database->document("platformConfig/minimumAppVersion").get(CloudBackend::Source::server);
        if (!snapshot) shared->resume(std::nullopt);
        else shared->resume(Document{snapshot->fields});
    }).detach();
    // This thread borrows the caller's clock by reference and therefore has to be joined before
    // returning.
    std::thread timer([shared, &clock, timeout, timerToken] {
        if (clock.sleepFor(timeout, timerToken)) shared->resume(std::nullopt);
    });
    std::optional<Document> result;
    {
        std::unique_lock guard(shared->lock);
        // The predicate covers a result that arrives before the wait begins, as well as spurious
        // wake-ups.
        shared->resumed.wait(guard, [&] { return shared->done; });
        result = shared->value;
    }
    // Cancelling before the join ends the timer's sleep early; otherwise a quick read would still
    // wait out the whole time-out.
    timerToken.cancel();
    timer.join();
    return result;
}

} // namespace Korvane
