// Sign-in through the web application in the default browser.

#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace Korvane {

class StreamConnection;
class StreamListener;

// Sign-in through the web application in the default browser: a loopback listener for one
// attempt, a random state and a proof key (S256), the browser opened on the desktop-link page,
// and one callback with the same state and a one-time code. Main thread only.
class BrowserLoginServer : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        enum class Kind { code, cancelled, timeout };
        Kind kind = Kind::cancelled;
        std::string code;
        std::string verifier;

        static Outcome withCode(std::string code, std::string verifier)
        {
            return {Kind::code, std::move(code), std::move(verifier)};
        }
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    enum class Failure { invalidOrigin, listenerFailed, browserFailed };
    // "Ongeldig webadres voor inloggen via de browser." or the expired text of the interface language.
    static std::string message(Failure failure);

    // A failure of the attempt, or the listener's own creation error (errno), passed on unchanged.
    using Error = std::variant<Failure, std::error_code>;
    using Result = std::expected<Outcome, Error>;
    using ListenerFactory = std::function<std::expected<std::unique_ptr<StreamListener>, int>()>;
    // Opens an address in the default browser; false when the system refuses.
    using BrowserOpener = std::function<bool(const QUrl&)>;

    static constexpr std::chrono::seconds attemptLimit{300};
    static constexpr qint64 maximumRequestBytes = 16384;

    explicit BrowserLoginServer(BrowserOpener opener, QObject* parent = nullptr);
    ~BrowserLoginServer() override;

    // Ends a waiting attempt with `cancelled`, then starts a new one; `done` is called exactly
    // once, on the main thread, with the outcome or the failure.
    void start(std::string_view webOrigin, const std::optional<std::string>& tenant, std::function<void(Result)> done);
    void cancel();
    bool isWaiting() const { return static_cast<bool>(done_); }

    // Tests shorten the attempt's time-out.
    void setAttemptLimit(std::chrono::milliseconds limit) { limit_ = limit; }
    // Tests make the loopback listener fail.
    void setListenerFactory(ListenerFactory factory) { listenerFactory_ = std::move(factory); }
    // Brings the application's window to the front when a callback arrives.
    void setActivator(std::function<void()> activator) { activator_ = std::move(activator); }

    // "https" with any host, "http" only on a loopback host; scheme lower-cased, path, query and
    // fragment dropped.
    static std::optional<std::string> normalizedOrigin(std::string_view webOrigin);
    // 32 random bytes in unpadded base64url: 43 characters.
    static std::string randomToken();
    // The S256 challenge of a verifier.
    static std::string challenge(std::string_view verifier);
    // Equal UTF-8 bytes, compared without stopping early; empty texts never match.
    static bool constantTimeEquals(std::string_view a, std::string_view b);

    const std::string& state() const { return state_; }
    const std::string& verifier() const { return verifier_; }
    const std::string& origin() const { return origin_; }
    // The listener's port while an attempt runs, 0 otherwise.
    quint16 port() const;

private:
    enum class ListenerState { ready, failed };

    void finish(Result result);
    void stop();
    // Ready: the browser is sent to the desktop-link page with the listener's port; failed: the attempt ends.
    void handleListenerState(ListenerState state, const std::optional<std::string>& tenant = std::nullopt);
    void accept(StreamConnection* socket);
    void handleRequest(StreamConnection* socket, const QByteArray& bytes);
    void respond(StreamConnection* socket, std::string_view status, const std::string& location = {});

    BrowserOpener opener_;
    std::function<void()> activator_;
    ListenerFactory listenerFactory_;
    std::chrono::milliseconds limit_ = attemptLimit;
    std::unique_ptr<StreamListener> listener_;
    QTimer timer_;
    std::function<void(Result)> done_;
    std::string state_;
    std::string verifier_;
    std::string origin_;
};

} // namespace Korvane
