// One live voice conversation: its start, the transport's events, the voice chat's messages, tool calls and stop.

#pragma once

#include "Korvane/Session/LoginRecords.h"
#include "Korvane/Voice/GeminiRelayProtocol.h"
#include "Korvane/Voice/GeminiTransport.h"
#include "Korvane/Voice/RealtimeTransport.h"
#include "Korvane/Voice/VoiceConfiguration.h"
#include "Korvane/Voice/VoiceTask.h"
#include "Korvane/Voice/VoiceTimers.h"
#include "Korvane/Voice/VoiceTransport.h"

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Firestore.h"
#include "CloudBackend/Storage.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/UserDefaults.h"

#include <QObject>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// One live voice conversation: start (microphone, access, credential, transport), the serial
// handling of the transport's events, the voice chat's messages in "chatberichten", tool calls and
// usage reports, stop. Main thread only; every callback and timer carries the start it belongs to
// and does nothing once a stop or a newer start replaced it.
class NativeVoiceModel : public QObject {
    Q_OBJECT

public:
    using Reply = std::expected<DesktopCore::AnyValue, CloudBackend::BackendError>;
    // The identity of one session attempt; none while no session runs.
    using Operation = std::optional<QUuid>;
    // A backend function by name, off the main thread; the reply comes back on it. `timeout` in
    // seconds, none: the client's own.
    using BackendCall = std::function<void(std::string name, DesktopCore::AnyValue payload, std::optional<double> timeout,
                                           std::function<void(Reply)> done)>;

    struct Environment {
        LoginTenant tenant;
        // The uid of the user signed in when the model was made.
        std::string owner;
        // The signed-in user now: uid and tenant identifier ("default" without one); none signed out.
        std::function<std::optional<std::pair<std::string, std::string>>()> currentUser;
        BackendCall call;
        // The tenant's database; the voice chat's messages are written here.
        std::shared_ptr<CloudBackend::Firestore> database;
        // The default database, where the user's file records ("bestanden") are.
        std::shared_ptr<CloudBackend::Firestore> fileDatabase;
        // Runs blocking document work off the main thread, then `then` on it.
        std::function<void(std::function<void()> work, std::function<void()> then)> runWork;
        std::function<std::unique_ptr<NativeRealtimeTransport>()> makeRealtimeTransport;
        // Gemini conversations: the transport, the relay domain and web origin of the edition.
        std::function<std::unique_ptr<NativeGeminiTransport>(NativeVoiceConfiguration, std::vector<DesktopCore::AnyValue::Map>,
                                                             std::optional<NativeGeminiTransport::Relay>,
                                                             NativeGeminiTransport::ContextLoader)>
            makeGeminiTransport;
        GeminiRelaySettings relay;
        // Context files: the storage bucket, the host its download links must be on, and the
        // authorities to trust for those downloads (a test server; none: the system's).
        std::shared_ptr<CloudBackend::Storage> storage;
        std::string storageHost;
        std::optional<std::filesystem::path> downloadAuthorities;
        // Asks for the microphone; the answer on the main thread. None: granted.
        using MicrophoneRequest = std::function<void(std::function<void(bool)>)>;
        MicrophoneRequest requestMicrophone;
        std::shared_ptr<VoiceTimers> timers;
        std::shared_ptr<DesktopCore::UserDefaults> defaults;
        // Localised text of a key.
        std::function<std::string(std::string_view)> translate;
        std::function<std::chrono::steady_clock::time_point()> steadyNow;
        std::function<std::chrono::system_clock::time_point()> wallNow;
        // The running edition's raw value.
        std::string edition = "school";
    };

    // The record-permission request on Linux, which has no permission dialog: the default input
    // device is opened and closed again; only a device this user may not open is a refusal. A
    // missing or failing device is granted here, since the transport's own capture then fails.
    static Environment::MicrophoneRequest recordPermission(AudioCaptureFactory capture);

    static constexpr std::chrono::milliseconds connectionDeadline{40'000};
    static constexpr std::chrono::milliseconds liveWriteInterval{400};
    static constexpr std::chrono::milliseconds usageCheckpointInterval{15'000};
    static constexpr int toolCallsPerTurn = 8;
    static constexpr std::int64_t contextFileLimit = 33'554'432;
    static constexpr double contextRouteTimeout = 15;

    // The bytes of one of the chatbot's context files: through the assistant route while it works,
    // then from the folder the legacy media route names. Main thread.
    void fetchSharedFileData(const std::string& name, bool image, NativeGeminiTransport::ContextDone done);

    explicit NativeVoiceModel(Environment environment, QObject* parent = nullptr);
    ~NativeVoiceModel() override;

    void start(const NativeVoiceConfiguration& configuration, const std::string& chatID,
               const std::vector<DesktopCore::AnyValue::Map>& history, const std::optional<std::string>& retention,
               const std::string& supportLanguage, std::function<void()> started = {});
    void stop();
    void toggleMute();

    bool connecting() const { return connecting_; }
    bool connected() const { return connected_; }
    bool speaking() const { return speaking_; }
    bool processing() const { return processing_; }
    bool muted() const { return muted_; }
    bool permissionDenied() const { return permissionDenied_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::string& userTranscript() const { return userTranscript_; }
    const std::string& assistantTranscript() const { return assistantTranscript_; }
    double inputLevel() const { return inputLevel_; }
    const std::optional<std::string>& activeTool() const { return activeTool_; }
    const std::string& sessionID() const { return sessionID_; }
    const std::string& chatID() const { return chatID_; }
    const std::optional<NativeVoiceConfiguration>& configuration() const { return configuration_; }
    const std::map<std::string, std::string>& messageIDs() const { return messageIDs_; }
    const std::set<std::string>& unfinishedMessages() const { return unfinishedMessages_; }
    int toolCount() const { return toolCount_; }
    const LiveTranscriptTurns& liveTurns() const { return liveTurns_; }
    const std::string& liveTurnKey() const { return liveTurnKey_; }
    const std::optional<std::string>& liveWatchToken() const { return liveWatchToken_; }
    bool hasTransport() const { return transport_ != nullptr; }
    NativeVoiceTransport* transport() const { return transport_.get(); }
    bool usageRetryRunning() const { return usageRetry_.has_value(); }
    std::string usageStorageKey() const;

    // Reorders the usage list so the records of other sessions come first; the index of the first
    // record of this session.
    static std::size_t partitionSessionUsage(DesktopCore::AnyValue::Array& list, const std::string& sessionID);

    // One field update of a message or chat document; without a database it fails, as nothing was stored.
    static std::expected<void, CloudBackend::BackendError> updateStored(const std::shared_ptr<CloudBackend::Firestore>& database,
                                                                       const std::string& path, const DesktopCore::AnyValue::Map& fields);

    // Handles one event as the queue does (tests and benchmarks drive it without a transport).
    void enqueueEvent(VoiceEvent event, Operation operation);
    const Operation& operation() const { return operation_; }
    // The last task of the event chain, and the task that closes the stopped conversations' messages.
    std::shared_ptr<const VoiceTask> eventQueue() const { return eventQueue_; }
    std::shared_ptr<const VoiceTask> finishingTask() const { return finishingTask_; }
    // The entries of a finished response's output that are function calls, in their order.
    static std::vector<DesktopCore::AnyValue::Map> functionCallItems(const DesktopCore::AnyValue::Array& output);

Q_SIGNALS:
    void changed();

private:
    using Continue = std::function<void()>;

    bool isSameAccount() const;
    // Two absent values are the same attempt.
    bool current(const Operation& operation) const { return operation == operation_; }
    void fail(const std::string& key);
    // Why a start failed, for the log line: the failure's type name and its numeric code.
    struct StartFailure {
        std::string type;
        long code = 0;
    };
    enum class VoiceFailure { access, connection };
    static StartFailure voiceFailure(VoiceFailure failure) { return {"VoiceFailure", static_cast<long>(failure)}; }
    static StartFailure backendFailure(const CloudBackend::BackendError& error) { return {"BackendError", static_cast<long>(error.code)}; }
    void startFailed(Operation operation, StartFailure failure);
    void afterAccess(Operation operation, const std::vector<DesktopCore::AnyValue::Map>& history,
                     const std::string& supportLanguage, const std::optional<std::string>& usageSessionId,
                     std::function<void()> started);
    void wire(NativeVoiceTransport& transport, std::function<void(double)>& onLevel, Operation operation);
    // The connection deadline of a start: after 40 s a start that is still current and not live fails.
    VoiceTimers::Id watchConnectionDeadline(Operation operation);
    void transportDidOpen(Operation operation, const NativeVoiceConfiguration& configuration);
    void transportDidFail(Operation operation);
    // The transport's offer exchanged through the backend ("gpt-live-1"), with the start's request.
    void exchangeSessionDescription(std::string offer, const DesktopCore::AnyValue::Map& request, Operation operation,
                                    std::function<void(std::expected<std::string, TransportError>)> done);
    // The relay of a Gemini conversation; none: the conversation goes direct.
    using RelayResult = std::expected<std::optional<GeminiRelayEndpoint>, CloudBackend::BackendError>;
    void resolveGeminiRelay(const NativeVoiceConfiguration& configuration, const std::string& supportLanguage,
                            const std::string& chatID, std::function<void(RelayResult)> done);
    void startGemini(Operation operation, const std::vector<DesktopCore::AnyValue::Map>& history,
                     const std::string& supportLanguage, const std::optional<std::string>& usageSessionId,
                     std::function<void()> started);
    // The document ids of the user's own finished file records with these names; none without names
    // or owner. A failed query fails.
    void fetchOwnFiles(const std::vector<std::string>& files,
                       std::function<void(std::expected<DesktopCore::AnyValue::Array, CloudBackend::BackendError>)> done);
    // The Gemini transport's context loader, (file name, is image) → bytes: it holds the model weakly
    // and fails as cancelled once the model is gone.
    NativeGeminiTransport::ContextLoader loadSharedFile();
    void fetchLegacyFile(const std::string& name, NativeGeminiTransport::ContextDone done);
    void downloadStorageObject(const std::string& path, std::function<void(std::shared_ptr<DesktopCore::Bytes>)> done);
    void connectTransport(Operation operation, const std::string& secret, std::optional<std::string> watchToken,
                          bool liveRoute, std::function<void()> started);
    void markConnected();
    void updateInputLevel(double level, Operation operation);
    void watchRealtimeCall(const std::optional<std::string>& callID, const std::string& watchToken);

    void handleEvent(const VoiceEvent& event, Continue done);
    void handleResponseDone(const VoiceEvent& event, Continue done);
    void handleLiveInput(const VoiceEvent& event, Continue done);
    void handleLiveOutput(const VoiceEvent& event, Continue done);
    void handleRelayedEvent(const VoiceEvent& event, Continue done);
    void runToolCalls(std::vector<DesktopCore::AnyValue::Map> calls, std::size_t index, std::string messageID, Continue done);
    void runToolCall(const DesktopCore::AnyValue::Map& item, const std::string& messageID, Continue done);
    void answerTool(const std::string& callID, const std::string& output, Operation operation);
    void finishToolCall(Operation operation, bool microphonePaused);
    // No tool runs any more, unless another session took over since `operation`.
    void clearActiveTool(Operation operation);

    void ensureUserMessage(const std::string& key, std::function<void(bool)> done);
    void syncLiveTurnMessage();
    void scheduleLiveTurnFinish(std::chrono::milliseconds delay);
    // The quiet timer: after `delay`, a turn with text and no task running is closed in the event queue.
    VoiceTimers::Id awaitLiveTurnQuiet(std::chrono::milliseconds delay, Operation operation);
    void flushLiveTurn(std::shared_ptr<VoiceTask> previous, Operation operation, Continue done);
    void writeLiveTurn(const std::string& userText, const std::string& assistantText);
    void startNextLiveTurn();
    void updateMessageDocument(const std::string& path, DesktopCore::AnyValue::Map fields);
    // A failed write shows the generic message; no error, nothing.
    void showGenericError(const std::optional<CloudBackend::BackendError>& error);
    // Once `previous` and then `queue` finished, closes every message whose answer never finished.
    void finishUnfinishedMessages(std::shared_ptr<VoiceTask> previous, std::shared_ptr<VoiceTask> queue, Continue done);
    void scheduleUsageRetry();
    void runUsageCheckpoints(Operation operation);
    void checkpointGeminiUsage();
    void retryPendingUsage(int pass);
    DesktopCore::AnyValue::Array storedUsage() const;
    void storeUsage(const DesktopCore::AnyValue::Array& list);

    void setFlag(bool& field, bool value);
    void setText(std::string& field, std::string value);
    void setOptionalText(std::optional<std::string>& field, std::optional<std::string> value);
    std::string newUUID() const;

    Environment environment_;
    bool connecting_ = false;
    bool connected_ = false;
    bool speaking_ = false;
    bool processing_ = false;
    bool muted_ = false;
    bool permissionDenied_ = false;
    std::optional<std::string> error_;
    std::string userTranscript_;
    std::string assistantTranscript_;
    double inputLevel_ = 0;
    std::optional<std::string> activeTool_;

    Operation operation_;
    std::string sessionID_;
    std::string chatID_;
    std::optional<NativeVoiceConfiguration> configuration_;
    std::optional<std::string> retention_;
    std::string currentUserItem_;
    std::map<std::string, std::string> responseUsers_;
    std::map<std::string, std::string> transcripts_;
    std::map<std::string, std::string> messageIDs_;
    std::map<std::string, std::string> responses_;
    std::set<std::string> seenEvents_;
    std::set<std::string> handledTools_;
    int toolCount_ = 0;
    std::set<std::string> unfinishedMessages_;
    LiveTranscriptTurns liveTurns_;
    std::string liveTurnKey_;
    std::optional<std::string> liveWatchToken_;
    std::chrono::steady_clock::time_point lastLiveWrite_ = std::chrono::steady_clock::time_point::min();
    std::optional<VoiceTimers::Id> liveTurnTimer_;
    std::optional<VoiceTimers::Id> connectionDeadline_;
    std::optional<VoiceTimers::Id> usageRetry_;
    std::optional<VoiceTimers::Id> usageCheckpoint_;
    std::unique_ptr<NativeVoiceTransport> transport_;
    // The same object as transport_ when it is the WebRTC one.
    NativeRealtimeTransport* realtime_ = nullptr;
    bool assistantRouteUnavailable_ = false;
    std::optional<DesktopCore::AnyValue::Map> contextFolders_;
    std::shared_ptr<VoiceTask> finishingTask_;
    std::shared_ptr<VoiceTask> eventQueue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Korvane
