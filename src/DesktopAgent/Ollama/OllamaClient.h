// The client of the local Ollama server: its status, installed models, capabilities and chat runs.

#pragma once

#include "DesktopAgent/Model/AgentError.h"
#include "DesktopAgent/Model/ModelChunk.h"
#include "DesktopAgent/Support/JSONCoding.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/JSONValue.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace DesktopCore {
class HttpClient;
}

namespace DesktopAgent {

// Whether the local model server answered, and with which version.
struct OllamaStatus {
    bool connected = false;
    std::optional<std::string> version;
    // The failure's description when not connected.
    std::optional<std::string> error;

    DesktopCore::JSONValue toJSON() const;
    static std::expected<OllamaStatus, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const OllamaStatus&, const OllamaStatus&) = default;
};

// One installed model and what it can do.
struct OllamaModelInfo {
    // As the server knows it, without "ollama:".
    std::string name;
    std::optional<std::int64_t> size;
    // The server's text, unparsed.
    std::optional<std::string> modifiedAt;
    bool supportsTools = false;
    bool supportsVision = false;
    bool supportsThinking = false;
    std::optional<std::int64_t> contextLength;
    // Runs elsewhere: a cloud model offered through the local server.
    bool remote = false;

    // Keyed by the field names; absent optionals left out.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<OllamaModelInfo, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const OllamaModelInfo&, const OllamaModelInfo&) = default;
};

// Details of recently inspected models. A detail is fresh for five minutes; a stale one stays until
// the next successful inspection of the same name replaces it. Thread-safe.
class CapabilityCache {
public:
    static constexpr std::chrono::seconds freshness{300};

    explicit CapabilityCache(std::shared_ptr<const DesktopCore::Clock> clock) : clock_(std::move(clock)) {}

    // The fresh detail under the bare model name, if any.
    std::optional<OllamaModelInfo> lookup(const std::string& name) const;
    void store(const std::string& name, OllamaModelInfo info);

private:
    std::shared_ptr<const DesktopCore::Clock> clock_;
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<OllamaModelInfo, DesktopCore::Clock::MonotonicTime>, std::less<>> entries_;
};

// How long requests may take. Tests shorten them; the defaults are the product's.
struct OllamaTimeouts {
    // Version, model list and details: longest wait for data.
    std::chrono::seconds detailStall{10};
    // Chat and pull: longest wait for data.
    std::chrono::seconds streamStall{3600};
    // Longest total duration of any transfer.
    std::chrono::milliseconds transferLimit{std::chrono::seconds(3600)};
    // After the model list arrives, how long models are still inspected.
    std::chrono::milliseconds listDeadline{std::chrono::seconds(12)};
};

// The client of an Ollama model server. Its settings never change after creation, so one instance
// serves every thread; the capability cache is its only shared state. All calls block; long ones
// stop promptly when their token is cancelled.
class OllamaClient {
public:
    static constexpr std::string_view modelPrefix = "ollama:";
    static constexpr std::size_t maximumConcurrentInspections = 4;

    // "http://localhost:11434".
    static const std::string& defaultBaseURL();

    explicit OllamaClient(std::string baseURL = defaultBaseURL(),
                          std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared(),
                          OllamaTimeouts timeouts = {});
    ~OllamaClient();
    OllamaClient(const OllamaClient&) = delete;
    OllamaClient& operator=(const OllamaClient&) = delete;

    const std::string& baseURL() const { return baseURL_; }
    // The server runs on this machine (its host is a loopback name).
    bool isLocal() const;
    const CapabilityCache& capabilityCache() const { return cache_; }

    // One request whose whole answer is a JSON value: GET without a body, POST with one. A status
    // outside 2xx fails with AgentError::model("Ollama error: " + the answer's "error" or its text).
    std::expected<DesktopCore::JSONValue, AgentError> requestJSON(std::string_view path,
                                                                  const std::optional<DesktopCore::JSONValue>& body,
                                                                  std::chrono::seconds stallTimeout,
                                                                  const DesktopCore::CancellationToken& token = {}) const;

    // Never fails: a server that cannot be reached is reported as not connected.
    OllamaStatus status(const DesktopCore::CancellationToken& token = {}) const;

    // The installed models in the server's order, each inspected (at most four at a time) until the
    // list deadline passes; later ones are listed without capabilities.
    std::expected<std::vector<OllamaModelInfo>, AgentError> models(const DesktopCore::CancellationToken& token = {}) const;

    // The model's details, from the cache while fresh. Never fails: when the server cannot tell,
    // the record has no capabilities (and nothing is cached).
    OllamaModelInfo modelInfo(std::string_view identifier, const DesktopCore::CancellationToken& token = {}) const;

    // Receives each answer line's JSON value, on the calling thread.
    using ValueHandler = std::function<void(DesktopCore::JSONValue value)>;

    // Sends `body` to "api/chat" and hands over each answer line's value until the line whose
    // "done" is true; nothing after it is read. Ends with AgentError::model for an error status or
    // an "error" line, AgentError::aborted() once the token was cancelled, or the transport failure
    // as it is, also once lines have arrived. Lines that run out without a "done" line end it
    // normally.
    std::expected<void, AgentError> chatStream(const DesktopCore::JSONValue& body, const ValueHandler& onValue,
                                               const DesktopCore::CancellationToken& token = {}) const;

    // What one chat answer line carries, read straight from the line's text without building a
    // JSONValue. The views stay valid only during the handler's call.
    struct ChatLine {
        // message.content and message.thinking, when strings; empty otherwise.
        std::string_view content;
        std::string_view thinking;
        // The line's "done" is true.
        bool done = false;
        // The whole line, for one the quick reading does not cover (tool calls, unusual shapes);
        // content, thinking and done are then unset and are read from it.
        DesktopCore::JSONValue* value = nullptr;
    };
    using ChatLineHandler = std::function<void(ChatLine& line)>;

    // Consecutive answer lines the quick reading covered, none of them done: each line's content
    // and then its thinking, one after another in `texts`, as `lines` gives their lengths.
    struct ChatRun {
        std::string_view texts;
        std::span<const ChunkTextLengths> lines;
        // Of all the lines' thinking together.
        std::size_t thinkingBytes = 0;
        // The buffer `texts` lies in, when they are the whole of it: the handler may take its
        // contents, leaving it empty, instead of copying them.
        std::string* whole = nullptr;
    };
    using ChatRunHandler = std::function<void(const ChatRun& run)>;

    // chatStream for callers that need only the chat fields: the same request, lines and errors,
    // at a fraction of the cost per line. `beforeWait`, when given, is called whenever the lines
    // that had arrived were handed over and the client is about to wait for more of the answer.
    // The handlers and `beforeWait` are called one at a time and in the answer's order, but for an
    // answer that arrives fast, whose lines are read ahead on a few helper threads, not always on
    // the calling thread; all of them have returned when this does. `onRun`, when given, receives
    // such an answer's runs of quick lines whole instead of `onLine` each of them: it must do what
    // `onLine` would do with each line of the run in turn.
    std::expected<void, AgentError> chatLines(const DesktopCore::JSONValue& body, const ChatLineHandler& onLine,
                                              const DesktopCore::CancellationToken& token = {},
                                              const std::function<void()>& beforeWait = {},
                                              const ChatRunHandler& onRun = {}) const;

    using PullProgress = std::function<void(std::optional<std::string> status, std::optional<std::int64_t> completed,
                                            std::optional<std::int64_t> total)>;

    // Downloads a model, reporting each progress line before the next is read.
    std::expected<void, AgentError> pull(std::string_view model, const PullProgress& onProgress,
                                         const DesktopCore::CancellationToken& token = {}) const;

    // The identifier without a leading "ollama:".
    static std::string bareName(std::string_view identifier);
    // The name is "cloud", or ends in "-cloud" or ":cloud", in any letter case.
    static bool isCloudName(std::string_view name);
    // Whether the address's host, lower-cased, is a loopback name.
    static bool isLocalURL(std::string_view url);

    // What an "api/show" answer says about the named model (size and modification time absent).
    static OllamaModelInfo infoFromShowAnswer(const std::string& name, const DesktopCore::JSONValue& answer);
    // The text of an answer with an error status: its "error" when the text is a JSON object holding
    // that string, else `fallback`.
    static std::string errorMessage(std::string_view body, std::string fallback);

private:
    struct Reply {
        long status = 0;
        std::string body;
    };
    // Sends one request; `onBody`, when given, takes a 2xx body as it arrives (false stops it), and
    // `beforeWait` is called before each wait for more of it.
    std::expected<Reply, AgentError> send(std::string_view path, const std::optional<DesktopCore::JSONValue>& body,
                                          std::chrono::seconds stallTimeout,
                                          const std::function<bool(std::string_view)>* onBody,
                                          const DesktopCore::CancellationToken& token,
                                          const std::function<void()>& beforeWait = {}) const;

    // How one answer line went: it ended the answer, or it carried an error.
    struct LineVerdict {
        bool done = false;
        std::optional<AgentError> error;
    };
    // Reads the lines of a fast answer ahead, on helper threads; defined with the client.
    struct ReadAhead;
    // The chat request, with each non-empty answer line handed to `readLine`. `onWholeLines`, when
    // given, first sees together the lines that lie whole in one piece of the answer.
    std::expected<void, AgentError> streamChat(const DesktopCore::JSONValue& body,
                                               const std::function<LineVerdict(std::string_view line)>& readLine,
                                               const DesktopCore::CancellationToken& token,
                                               const std::function<void()>& beforeWait = {},
                                               const std::function<void(std::string_view lines)>& onWholeLines = {},
                                               ReadAhead* readAhead = nullptr) const;

    std::string baseURL_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    OllamaTimeouts timeouts_;
    std::unique_ptr<DesktopCore::HttpClient> http_;
    // The client's one piece of shared state, locked inside.
    mutable CapabilityCache cache_;
};

} // namespace DesktopAgent

// Over every field, consistent with ==.
template <> struct std::hash<DesktopAgent::OllamaStatus> {
    std::size_t operator()(const DesktopAgent::OllamaStatus& status) const noexcept;
};
template <> struct std::hash<DesktopAgent::OllamaModelInfo> {
    std::size_t operator()(const DesktopAgent::OllamaModelInfo& model) const noexcept;
};
