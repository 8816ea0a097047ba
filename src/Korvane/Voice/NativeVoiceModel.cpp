#include "Korvane/Voice/NativeVoiceModel.h"

#include "Korvane/Calendar/ISODate.h"
#include "Korvane/Calendar/RetentionExpiry.h"
#include "Korvane/Calendar/UserCalendar.h"

#include "Korvane/FileRules/FileNames.h"
#include "Korvane/Voice/VoiceRecordFields.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/Log.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace Korvane {

using CloudBackend::BackendError;
using CloudBackend::FieldValue;
using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

const DesktopCore::Logger voiceLog("Korvane", "Voice");

// The backend refuses a speech session with failed-precondition when it has no realtime service
// configured (the local backend without --realtime-server): said as such, not as a failure.
constexpr const char* unconfiguredKey = "NATIVE.VOICE.SERVICE_UNAVAILABLE";
bool isUnconfigured(const CloudBackend::BackendError& error) { return error.code == CloudBackend::StatusCode::failedPrecondition; }

std::string trimmed(const std::string& text)
{
    const auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && space(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && space(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

std::string lowered(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Codes of the realtime service that describe a harmless race, not a failed conversation.
bool ignoredErrorCode(std::string_view code)
{
    return code == "conversation_already_has_active_response" || code == "response_cancel_not_active" ||
           code == "input_audio_buffer_commit_empty" || code == "tool_outputs_required" ||
           code == "function_call_outputs_required";
}

std::int64_t tokenCount(const AnyValue::Map& usage, std::string_view key)
{
    const auto found = usage.find(key);
    if (found == usage.end() || found->second.kind() != AnyValue::Kind::Integer) return 0;
    return *found->second.intValue();
}

} // namespace

NativeVoiceModel::NativeVoiceModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
    if (!environment_.timers) environment_.timers = VoiceTimers::qt();
    if (!environment_.steadyNow) environment_.steadyNow = [] { return std::chrono::steady_clock::now(); };
    if (!environment_.wallNow) environment_.wallNow = [] { return std::chrono::system_clock::now(); };
    if (!environment_.translate) environment_.translate = [](std::string_view key) { return std::string(key); };
    if (!environment_.runWork) environment_.runWork = [](std::function<void()> work, std::function<void()> then) {
        work();
        then();
    };
    scheduleUsageRetry();
}

NativeVoiceModel::~NativeVoiceModel()
{
    *alive_ = false;
    for (const auto timer : {liveTurnTimer_, connectionDeadline_, usageRetry_})
        if (timer) environment_.timers->cancel(*timer);
    if (transport_) transport_->close();
}

std::string NativeVoiceModel::newUUID() const
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

void NativeVoiceModel::setFlag(bool& field, bool value)
{
    if (field == value) return;
    field = value;
    Q_EMIT changed();
}

void NativeVoiceModel::setText(std::string& field, std::string value)
{
    if (field == value) return;
    field = std::move(value);
    Q_EMIT changed();
}

void NativeVoiceModel::setOptionalText(std::optional<std::string>& field, std::optional<std::string> value)
{
    if (field == value) return;
    field = std::move(value);
    Q_EMIT changed();
}

bool NativeVoiceModel::isSameAccount() const
{
    if (!environment_.currentUser) return true;
    const auto user = environment_.currentUser();
    return user && user->first == environment_.owner && user->second == environment_.tenant.tenantId;
}

std::string NativeVoiceModel::usageStorageKey() const
{
    return "native.gemini.usage." + environment_.tenant.tenantId + "." + environment_.owner;
}

// --- Start and stop ---

void NativeVoiceModel::start(const NativeVoiceConfiguration& configuration, const std::string& chatID,
                             const std::vector<AnyValue::Map>& history, const std::optional<std::string>& retention,
                             const std::string& supportLanguage, std::function<void()> started)
{
    const auto finish = [&started] {
        if (started) started();
    };
    if (connecting_ || connected_ || !isSameAccount()) return finish();
    stop();
    const auto operation = ++lastOperation_;
    operation_ = operation;
    connecting_ = true;
    error_.reset();
    permissionDenied_ = false;
    Q_EMIT changed();
    // The previous conversation's messages are closed first; then this one starts afresh.
    whenQueueIdle([this, operation, configuration, chatID, history, retention, supportLanguage,
                   started = std::move(started)]() mutable {
        if (!current(operation)) {
            if (started) started();
            return;
        }
        configuration_ = configuration;
        chatID_ = chatID;
        retention_ = retention;
        userTranscript_.clear();
        assistantTranscript_.clear();
        currentUserItem_.clear();
        responseUsers_.clear();
        transcripts_.clear();
        messageIDs_.clear();
        responses_.clear();
        seenEvents_.clear();
        handledTools_.clear();
        toolCount_ = 0;
        unfinishedMessages_.clear();
        liveTurns_.reset();
        liveTurnKey_ = newUUID();
        liveWatchToken_.reset();
        lastLiveWrite_ = std::chrono::steady_clock::time_point::min();
        Q_EMIT changed();
        std::weak_ptr<bool> alive = alive_;
        auto answered = [this, alive, operation, history, supportLanguage, started = std::move(started)](bool granted) mutable {
            if (alive.expired()) return;
            if (!granted) {
                setFlag(permissionDenied_, true);
                fail("SPRAAKCHAT.MIC_PERMISSION_REQUIRED");
                if (started) started();
                return;
            }
            if (!current(operation)) {
                if (started) started();
                return;
            }
            connectionDeadline_ = environment_.timers->schedule(connectionDeadline, [this, alive, operation] {
                if (alive.expired()) return;
                connectionDeadline_.reset();
                if (current(operation) && !connected_) fail("SPRAAKCHAT.CONNECTION_ERROR");
            });
            const bool gemini = configuration_->model == "gemini-live";
            auto payload = AnyValue::map({{"locale", environment_.tenant.tenant},
                                          {"supportLanguage", supportLanguage},
                                          {"geminiUsageChatId", gemini ? AnyValue(chatID_) : AnyValue(nullptr)}});
            environment_.call("checkRealtimeAccess", std::move(payload), std::nullopt,
                              [this, alive, operation, history, supportLanguage, started = std::move(started)](Reply reply) mutable {
                                  if (alive.expired()) return;
                                  if (!current(operation)) {
                                      if (started) started();
                                      return;
                                  }
                                  const auto* data = reply ? reply->mapValue() : nullptr;
                                  const bool granted = data && data->contains("allowed") &&
                                                       data->at("allowed").boolValue() == true;
                                  if (!granted) {
                                      startFailed(operation);
                                      if (started) started();
                                      return;
                                  }
                                  std::optional<std::string> usageSession;
                                  if (const auto* value = textAt(*data, "usageSessionId")) usageSession = *value;
                                  afterAccess(operation, history, supportLanguage, usageSession, std::move(started));
                              });
        };
        if (environment_.requestMicrophone) environment_.requestMicrophone(std::move(answered));
        else answered(true);
    });
}

void NativeVoiceModel::afterAccess(std::uint64_t operation, const std::vector<AnyValue::Map>& history,
                                   const std::string& supportLanguage, const std::optional<std::string>& usageSessionId,
                                   std::function<void()> started)
{
    (void)usageSessionId;
    const auto& configuration = *configuration_;
    if (configuration.model == "gemini-live") return startGemini(operation, history, supportLanguage, std::move(started));
    if (!environment_.makeRealtimeTransport) {
        startFailed(operation);
        if (started) started();
        return;
    }
    const bool live = configuration.model == "gpt-live-1";
    AnyValue::Array historyList(history.begin(), history.end());
    AnyValue::Map request{{"model", AnyValue(configuration.model)},
                          {"locale", AnyValue(environment_.tenant.tenant)},
                          {"env", AnyValue("production")},
                          {"voice", AnyValue(configuration.voice)},
                          {"systeemPrompt", AnyValue(configuration.prompt)},
                          {"bestandsIds", AnyValue(AnyValue::Array{})},
                          {"chatHistory", AnyValue(std::move(historyList))},
                          {"targetLanguage", AnyValue(configuration.language)},
                          {"supportLanguage", AnyValue(supportLanguage)},
                          {"chatId", AnyValue(chatID_)}};
    if (live) {
        request["toolSettings"] = AnyValue(configuration.toolSettings);
        request["environmentType"] = AnyValue(environment_.edition);
    }
    std::weak_ptr<bool> alive = alive_;
    auto proceed = [this, alive, operation, live, request, started = std::move(started)](AnyValue::Array fileIDs) mutable {
        if (alive.expired()) return;
        if (!current(operation)) {
            if (started) started();
            return;
        }
        request["bestandsIds"] = AnyValue(std::move(fileIDs));
        if (live) {
            auto transport = environment_.makeRealtimeTransport();
            transport->liveExchange = [this, alive, operation, request](
                                          std::string offer,
                                          std::function<void(std::expected<std::string, TransportFailure>)> done) {
                auto payload = request;
                payload["sdpOffer"] = AnyValue(std::move(offer));
                environment_.call("createRealtimeClientSecret", AnyValue(std::move(payload)), std::nullopt,
                                  [this, alive, operation, done = std::move(done)](Reply reply) {
                                      if (!reply)
                                          return done(std::unexpected(isUnconfigured(reply.error()) ? TransportFailure::unconfigured
                                                                                                    : TransportFailure::connection));
                                      const auto* data = reply->mapValue();
                                      const auto* answer = data ? textAt(*data, "sdpAnswer") : nullptr;
                                      if (!answer) return done(std::unexpected(TransportFailure::connection));
                                      if (alive.expired() || !current(operation))
                                          return done(std::unexpected(TransportFailure::cancelled));
                                      const auto* live = textAt(*data, "liveSessionId");
                                      setText(sessionID_, live ? *live : newUUID());
                                      const auto* watch = textAt(*data, "watchToken");
                                      liveWatchToken_ = watch ? std::optional(*watch) : std::nullopt;
                                      done(*answer);
                                  });
            };
            sessionID_ = newUUID();
            realtime_ = transport.get();
            wire(*transport, transport->onLevel, operation);
            transport_ = std::move(transport);
            connectTransport(operation, "", std::nullopt, true, std::move(started));
            return;
        }
        environment_.call("createRealtimeClientSecret", AnyValue(request), std::nullopt,
                          [this, alive, operation, started = std::move(started)](Reply reply) mutable {
                              if (alive.expired()) return;
                              if (!current(operation)) {
                                  if (started) started();
                                  return;
                              }
                              if (!reply && isUnconfigured(reply.error())) {
                                  voiceLog.error("Voice start failed: no realtime service");
                                  fail(unconfiguredKey);
                                  if (started) started();
                                  return;
                              }
                              const auto* data = reply ? reply->mapValue() : nullptr;
                              const auto* secret = data ? textAt(*data, "value") : nullptr;
                              if (!secret || secret->empty()) {
                                  startFailed(operation);
                                  if (started) started();
                                  return;
                              }
                              const auto* session = mapAt(*data, "session");
                              const auto* id = session ? textAt(*session, "id") : nullptr;
                              setText(sessionID_, id ? *id : newUUID());
                              std::optional<std::string> watch;
                              if (const auto* token = textAt(*data, "watchToken")) watch = *token;
                              auto transport = environment_.makeRealtimeTransport();
                              if (const auto* base = textAt(*data, "baseURL")) transport->baseURL = *base;
                              realtime_ = transport.get();
                              wire(*transport, transport->onLevel, operation);
                              transport_ = std::move(transport);
                              connectTransport(operation, *secret, std::move(watch), false, std::move(started));
                          });
    };
    // The chatbot's context files among the user's own completed file records.
    const auto files = configuration.files;
    if (files.empty() || environment_.owner.empty() || !environment_.fileDatabase) {
        proceed({});
        return;
    }
    auto found = std::make_shared<std::expected<AnyValue::Array, BackendError>>(AnyValue::Array{});
    environment_.runWork(
        [database = environment_.fileDatabase, owner = environment_.owner, locale = environment_.tenant.tenant, files, found] {
            const auto snapshot = database->collection("bestanden").where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, owner).get();
            if (!snapshot) {
                *found = std::unexpected(snapshot.error());
                return;
            }
            std::vector<std::pair<std::string, AnyValue>> records;
            for (const auto& document : snapshot->documents)
                if (document.fields) {
                    const auto slash = document.path.rfind('/');
                    records.emplace_back(document.path.substr(slash + 1), AnyValue(*document.fields));
                }
            AnyValue::Array ids;
            for (auto& id : resolveContextFileIDs(files, owner, locale, records)) ids.emplace_back(std::move(id));
            *found = std::move(ids);
        },
        [this, alive, operation, found, proceed = std::move(proceed)]() mutable {
            if (alive.expired()) return;
            if (!*found) {
                if (current(operation)) startFailed(operation);
                return;
            }
            proceed(std::move(**found));
        });
}

void NativeVoiceModel::startGemini(std::uint64_t operation, const std::vector<AnyValue::Map>& history,
                                   const std::string& supportLanguage, std::function<void()> started)
{
    if (!environment_.makeGeminiTransport) {
        startFailed(operation);
        if (started) started();
        return;
    }
    assistantRouteUnavailable_ = false;
    contextFolders_.reset();
    const auto request = relaySessionRequest(*configuration_, environment_.tenant.tenant, supportLanguage, chatID_);
    std::weak_ptr<bool> alive = alive_;
    environment_.call("createRealtimeClientSecret", AnyValue(request), std::nullopt,
                      [this, alive, operation, history, started = std::move(started)](Reply reply) mutable {
                          if (alive.expired()) return;
                          if (!current(operation)) {
                              if (started) started();
                              return;
                          }
                          // Without a usable relay the direct route is taken, which says why it cannot run.
                          const auto endpoint = reply ? GeminiRelayProtocol::relayEndpoint(&*reply, environment_.relay.relayDomain)
                                                      : std::nullopt;
                          std::optional<NativeGeminiTransport::Relay> relay;
                          if (endpoint) relay = NativeGeminiTransport::Relay{endpoint->url, environment_.relay.origin};
                          auto loader = [this, alive](std::string name, bool image, NativeGeminiTransport::ContextDone done) {
                              if (alive.expired()) return done(std::unexpected(GeminiFailure::cancelled));
                              fetchSharedFileData(name, image, std::move(done));
                          };
                          auto transport = environment_.makeGeminiTransport(*configuration_, history, relay, std::move(loader));
                          sessionID_ = newUUID();
                          wire(*transport, transport->onLevel, operation);
                          transport_ = std::move(transport);
                          connectTransport(operation, endpoint ? endpoint->ticket : std::string(), std::nullopt, false,
                                           std::move(started));
                      });
}

void NativeVoiceModel::fetchSharedFileData(const std::string& name, bool image, NativeGeminiTransport::ContextDone done)
{
    if (chatID_.empty() || assistantRouteUnavailable_) return fetchLegacyFile(name, std::move(done));
    std::weak_ptr<bool> alive = alive_;
    auto payload = AnyValue::map({{"chatId", chatID_},
                                  {"fileName", name},
                                  {"kind", image ? "image" : "file"},
                                  {"locale", environment_.tenant.tenant},
                                  {"env", "production"}});
    environment_.call("getAssistantAttachmentDownloadUrl", std::move(payload), contextRouteTimeout,
                      [this, alive, name, done = std::move(done)](Reply reply) mutable {
                          if (alive.expired()) return done(std::unexpected(GeminiFailure::cancelled));
                          const auto* data = reply ? reply->mapValue() : nullptr;
                          if (const auto* encoded = data ? textAt(*data, "dataBase64") : nullptr)
                              if (auto bytes = DesktopCore::base64Decode(*encoded)) return done(std::move(*bytes));
                          const auto url = data && !environment_.storageHost.empty()
                                               ? trustedStorageURL((*reply)["url"], environment_.storageHost)
                                               : std::nullopt;
                          auto fallBack = [this, alive, name](NativeGeminiTransport::ContextDone done) {
                              if (alive.expired()) return done(std::unexpected(GeminiFailure::cancelled));
                              assistantRouteUnavailable_ = true;
                              fetchLegacyFile(name, std::move(done));
                          };
                          if (!url) return fallBack(std::move(done));
                          // Redirects are refused (the address was checked, its target would not be), and
                          // the transfer stops once the body passes the limit.
                          auto body = std::make_shared<std::optional<DesktopCore::Bytes>>();
                          environment_.runWork(
                              [url = *url, authorities = environment_.downloadAuthorities, body] {
                                  DesktopCore::HttpClient client;
                                  DesktopCore::HttpRequest request;
                                  request.url = url;
                                  request.maxResponseBytes = contextFileLimit;
                                  request.certificateAuthorities = authorities;
                                  const auto response = client.send(request);
                                  if (response && response->isSuccess())
                                      *body = DesktopCore::Bytes(response->body.begin(), response->body.end());
                              },
                              [body, fallBack = std::move(fallBack), done = std::move(done)]() mutable {
                                  if (*body) return done(std::move(**body));
                                  fallBack(std::move(done));
                              });
                      });
}

void NativeVoiceModel::fetchLegacyFile(const std::string& name, NativeGeminiTransport::ContextDone done)
{
    std::weak_ptr<bool> alive = alive_;
    auto load = [this, alive, name](NativeGeminiTransport::ContextDone done) {
        if (alive.expired()) return done(std::unexpected(GeminiFailure::cancelled));
        const auto entry = contextFolders_ ? contextFolders_->find(name) : AnyValue::Map::const_iterator{};
        const auto folder = allowedStoragePath(contextFolders_ && entry != contextFolders_->end() ? &entry->second : nullptr);
        const auto legacy = [this, alive, name](NativeGeminiTransport::ContextDone done) {
            downloadStorageObject(std::string(legacyMediaFolder) + name, [done = std::move(done)](std::shared_ptr<DesktopCore::Bytes> bytes) {
                if (bytes) return done(std::move(*bytes));
                done(std::unexpected(GeminiFailure::contextLoad));
            });
        };
        if (folder == legacyMediaFolder) return legacy(std::move(done));
        downloadStorageObject(folder + name, [alive, legacy, done = std::move(done)](std::shared_ptr<DesktopCore::Bytes> bytes) mutable {
            if (bytes) return done(std::move(*bytes));
            if (alive.expired()) return done(std::unexpected(GeminiFailure::cancelled));
            legacy(std::move(done));
        });
    };
    if (contextFolders_) return load(std::move(done));
    // One request covers the chatbot's files and images and the first file asked for.
    std::set<std::string> unique;
    if (configuration_) {
        unique.insert(configuration_->files.begin(), configuration_->files.end());
        unique.insert(configuration_->images.begin(), configuration_->images.end());
    }
    unique.insert(name);
    AnyValue::Array names;
    for (const auto& each : unique) {
        if (names.size() == 40) break;
        names.emplace_back(each);
    }
    environment_.call("resolveLegacyMediaPaths", AnyValue::map({{"fileNames", AnyValue(std::move(names))}, {"locale", environment_.tenant.tenant}}),
                      contextRouteTimeout, [this, alive, load = std::move(load), done = std::move(done)](Reply reply) mutable {
                          if (alive.expired()) return done(std::unexpected(GeminiFailure::cancelled));
                          const auto* data = reply ? reply->mapValue() : nullptr;
                          const auto* files = data ? mapAt(*data, "files") : nullptr;
                          contextFolders_ = files ? *files : AnyValue::Map{};
                          load(std::move(done));
                      });
}

void NativeVoiceModel::downloadStorageObject(const std::string& path, std::function<void(std::shared_ptr<DesktopCore::Bytes>)> done)
{
    if (!environment_.storage) return done(nullptr);
    auto result = std::make_shared<std::shared_ptr<DesktopCore::Bytes>>();
    environment_.runWork(
        [storage = environment_.storage, path, result] {
            auto bytes = storage->download(path, contextFileLimit, {});
            if (bytes) *result = std::make_shared<DesktopCore::Bytes>(std::move(*bytes));
        },
        [result, done = std::move(done)] { done(*result); });
}

void NativeVoiceModel::wire(NativeVoiceTransport& transport, std::function<void(double)>& onLevel, std::uint64_t operation)
{
    std::weak_ptr<bool> alive = alive_;
    onLevel = [this, alive, operation](double level) {
        if (!alive.expired()) updateInputLevel(level, operation);
    };
    transport.onOpen = [this, alive, operation, configuration = *configuration_] {
        if (alive.expired() || !current(operation)) return;
        if (configuration.model == "gpt-live-1") return markConnected();
        if (!transport_ || !transport_->send(configuration.sessionUpdate())) fail("CHAT.GENERIC_ERROR");
    };
    transport.onFailure = [this, alive, operation] {
        if (!alive.expired() && current(operation)) fail("CHAT.GENERIC_ERROR");
    };
    transport.onEvent = [this, alive, operation](VoiceEvent event) {
        if (!alive.expired()) enqueueEvent(std::move(event), operation);
    };
}

void NativeVoiceModel::connectTransport(std::uint64_t operation, const std::string& secret,
                                        std::optional<std::string> watchToken, bool liveRoute, std::function<void()> started)
{
    std::weak_ptr<bool> alive = alive_;
    transport_->connect(secret, [this, alive, operation, watchToken = std::move(watchToken), liveRoute,
                                 started = std::move(started)](std::expected<void, TransportFailure> connected) {
        if (alive.expired()) return;
        if (!current(operation)) {
            if (started) started();
            return;
        }
        if (!connected) {
            voiceLog.error("Voice start failed: TransportFailure {}", static_cast<int>(connected.error()));
            const auto* gemini = dynamic_cast<NativeGeminiTransport*>(transport_.get());
            fail(connected.error() == TransportFailure::unconfigured ? unconfiguredKey
                 : gemini && gemini->lastFailure() == GeminiFailure::directUnavailable ? "SPRAAKCHAT.GEMINI_DIRECT_UNAVAILABLE"
                                                                                        : "CHAT.GENERIC_ERROR");
            if (started) started();
            return;
        }
        if (!liveRoute && watchToken && realtime_ && realtime_->callID()) watchRealtimeCall(*realtime_->callID(), *watchToken);
        if (liveRoute && liveWatchToken_) watchRealtimeCall(std::nullopt, *liveWatchToken_);
        if (started) started();
    });
}

void NativeVoiceModel::startFailed(std::uint64_t operation)
{
    if (!current(operation)) return;
    voiceLog.error("Voice start failed: VoiceFailure {}", 0);
    fail("CHAT.GENERIC_ERROR");
}

void NativeVoiceModel::fail(const std::string& key)
{
    voiceLog.error("Voice failed: {}", key);
    stop();
    setOptionalText(error_, environment_.translate(key));
}

void NativeVoiceModel::stop()
{
    if (liveTurnTimer_) {
        environment_.timers->cancel(*liveTurnTimer_);
        liveTurnTimer_.reset();
    }
    if (configuration_ && configuration_->model == "gpt-live-1" && transport_) {
        transport_->send({{"type", AnyValue("session.close")}});
        if (const auto pending = liveTurns_.takePending()) writeLiveTurn(pending->first, pending->second);
    }
    liveTurns_.reset();
    operation_ = 0;
    if (connectionDeadline_) {
        environment_.timers->cancel(*connectionDeadline_);
        connectionDeadline_.reset();
    }
    if (transport_) {
        transport_->close();
        transport_.reset();
        realtime_ = nullptr;
    }
    scheduleUsageRetry();
    connecting_ = connected_ = muted_ = speaking_ = processing_ = false;
    inputLevel_ = 0;
    activeTool_.reset();
    Q_EMIT changed();
    // Behind every event already queued: the messages whose answer never finished are closed.
    std::weak_ptr<bool> alive = alive_;
    queue_.push_back([this, alive](Continue next) {
        if (alive.expired()) return;
        finishUnfinishedMessages();
        next();
    });
    pumpQueue();
}

void NativeVoiceModel::toggleMute()
{
    if (!connected_) return;
    muted_ = !muted_;
    if (muted_) inputLevel_ = 0;
    Q_EMIT changed();
    if (transport_) transport_->setMicrophoneEnabled(!muted_);
}

void NativeVoiceModel::markConnected()
{
    if (connectionDeadline_) {
        environment_.timers->cancel(*connectionDeadline_);
        connectionDeadline_.reset();
    }
    connecting_ = false;
    connected_ = true;
    Q_EMIT changed();
    if (transport_) transport_->setMicrophoneEnabled(!muted_);
}

void NativeVoiceModel::updateInputLevel(double level, std::uint64_t operation)
{
    if (!current(operation)) return;
    double shown = 0;
    if (!muted_ && !std::isnan(level)) shown = std::clamp(level, 0.0, 1.0);
    if (shown == inputLevel_) return;
    inputLevel_ = shown;
    Q_EMIT changed();
}

void NativeVoiceModel::watchRealtimeCall(const std::optional<std::string>& callID, const std::string& watchToken)
{
    auto payload = AnyValue::map({{"watchToken", watchToken}});
    if (callID) (*payload.mapValue())["callId"] = AnyValue(*callID);
    environment_.call("watchRealtimeCall", std::move(payload), 3600.0, [](Reply reply) {
        if (!reply)
            voiceLog.error("REALTIME_USAGE_NOT_WATCHED {}", static_cast<int>(reply.error().code));
    });
}

// --- The event queue ---

void NativeVoiceModel::enqueueEvent(VoiceEvent event, std::uint64_t operation)
{
    if (!current(operation)) return;
    std::weak_ptr<bool> alive = alive_;
    queue_.push_back([this, alive, operation, event = std::move(event)](Continue next) {
        if (alive.expired()) return;
        if (!current(operation)) return next();
        handleEvent(event, std::move(next));
    });
    pumpQueue();
}

void NativeVoiceModel::whenQueueIdle(Continue then)
{
    queue_.push_back([then = std::move(then)](Continue next) {
        then();
        next();
    });
    pumpQueue();
}

void NativeVoiceModel::pumpQueue()
{
    // One job at a time: a job that waits (a message write, a tool call) holds the ones behind it.
    while (!queueBusy_ && !queue_.empty()) {
        auto job = std::move(queue_.front());
        queue_.pop_front();
        queueBusy_ = true;
        auto finished = std::make_shared<bool>(false);
        auto synchronous = std::make_shared<bool>(true);
        std::weak_ptr<bool> alive = alive_;
        job([this, alive, finished, synchronous] {
            if (alive.expired() || *finished) return;
            *finished = true;
            queueBusy_ = false;
            if (!*synchronous) pumpQueue();
        });
        *synchronous = false;
        if (!*finished) return;
    }
}

void NativeVoiceModel::handleEvent(const VoiceEvent& event, Continue done)
{
    if (const auto* id = textAt(event, "event_id"))
        if (!seenEvents_.insert(*id).second) return done();
    const auto* typeText = textAt(event, "type");
    if (event.empty() || !typeText) return done();
    const std::string type = *typeText;
    if (type == "session.input_transcript.delta") return handleLiveInput(event, std::move(done));
    if (type == "session.output_transcript.delta") return handleLiveOutput(event, std::move(done));
    if (type == "response.event") return handleRelayedEvent(event, std::move(done));
    if (type == "session.closed") {
        if (liveTurnTimer_) {
            environment_.timers->cancel(*liveTurnTimer_);
            liveTurnTimer_.reset();
        }
        if (const auto pending = liveTurns_.takePending()) writeLiveTurn(pending->first, pending->second);
        if (messageIDs_.empty()) fail("SPRAAKCHAT.RESTART_REQUIRED");
        else stop();
        return done();
    }
    if (type == "session.updated") {
        markConnected();
        return done();
    }
    if (type == "native.playback.started") {
        speaking_ = true;
        processing_ = false;
        Q_EMIT changed();
        return done();
    }
    if (type == "native.playback.ended") {
        setFlag(speaking_, false);
        return done();
    }
    if (type == "input_audio_buffer.speech_stopped") {
        setFlag(processing_, true);
        return done();
    }
    if (type == "input_audio_buffer.speech_started") {
        processing_ = false;
        userTranscript_.clear();
        assistantTranscript_.clear();
        toolCount_ = 0;
        Q_EMIT changed();
        return done();
    }
    if (type == "input_audio_buffer.committed") {
        const auto* item = textAt(event, "item_id");
        currentUserItem_ = item ? *item : newUUID();
        return done();
    }
    if (type == "conversation.item.input_audio_transcription.completed") {
        const auto* item = textAt(event, "item_id");
        const auto* transcript = textAt(event, "transcript");
        if (!item || !transcript) return done();
        transcripts_[*item] = *transcript;
        setText(userTranscript_, *transcript);
        if (const auto message = messageIDs_.find(*item); message != messageIDs_.end())
            updateMessageDocument("chatberichten/" + message->second,
                                  {{"prompt", AnyValue(*transcript)}, {"audioTranscript", AnyValue(*transcript)}});
        return done();
    }
    if (type == "response.created") {
        setFlag(processing_, !speaking_);
        const auto* response = mapAt(event, "response");
        const auto* id = response ? textAt(*response, "id") : nullptr;
        if (!id) return done();
        if (currentUserItem_.empty()) currentUserItem_ = newUUID();
        responseUsers_[*id] = currentUserItem_;
        const auto operation = operation_;
        ensureUserMessage(currentUserItem_, [this, operation, done = std::move(done)](bool written) {
            if (!written && current(operation)) fail("CHAT.GENERIC_ERROR");
            done();
        });
        return;
    }
    if (type == "response.output_audio_transcript.delta" || type == "response.audio_transcript.delta" ||
        type == "response.output_text.delta") {
        const auto* id = textAt(event, "response_id");
        const auto* delta = textAt(event, "delta");
        if (!id || !delta) return done();
        auto& text = responses_[*id];
        text += *delta;
        setText(assistantTranscript_, text);
        return done();
    }
    if (type == "native.function_call") {
        if (!configuration_ || configuration_->model != "gemini-live") return done();
        if (currentUserItem_.empty()) currentUserItem_ = newUUID();
        const auto key = currentUserItem_;
        ensureUserMessage(key, [this, key, event, done = std::move(done)](bool written) mutable {
            const auto message = messageIDs_.find(key);
            if (!written || message == messageIDs_.end()) return done();
            runToolCall(event, message->second, std::move(done));
        });
        return;
    }
    if (type == "response.done") return handleResponseDone(event, std::move(done));
    if (type == "error") {
        const auto* details = mapAt(event, "error");
        const auto* code = details ? textAt(*details, "code") : nullptr;
        if (!ignoredErrorCode(code ? *code : std::string())) fail("CHAT.GENERIC_ERROR");
        return done();
    }
    done();
}

void NativeVoiceModel::handleResponseDone(const VoiceEvent& event, Continue done)
{
    setFlag(processing_, false);
    const auto* response = mapAt(event, "response");
    const auto* id = response ? textAt(*response, "id") : nullptr;
    if (!id) return done();
    const auto user = responseUsers_.find(*id);
    if (user == responseUsers_.end()) return done();
    const auto message = messageIDs_.find(user->second);
    if (message == messageIDs_.end()) return done();
    const std::string messageID = message->second;

    AnyValue::Array output;
    if (const auto found = response->find("output"); found != response->end() && found->second.arrayValue()) {
        const auto& list = *found->second.arrayValue();
        if (std::ranges::all_of(list, [](const AnyValue& item) { return item.mapValue() != nullptr; })) output = list;
    }
    std::vector<AnyValue::Map> calls;
    for (const auto& item : output)
        if (const auto* type = textAt(*item.mapValue(), "type"); type && *type == "function_call") calls.push_back(*item.mapValue());
    std::string text;
    for (const auto& piece : contentTexts(contentParts(output))) text += piece;
    if (text.empty())
        if (const auto found = responses_.find(*id); found != responses_.end()) text = found->second;
    if (!text.empty()) setText(assistantTranscript_, text);
    const auto* usageMap = mapAt(*response, "usage");
    static const AnyValue::Map noUsage;
    const auto& usage = usageMap ? *usageMap : noUsage;
    AnyValue::Map update{{"status", AnyValue(calls.empty() ? "afgerond" : "verwerken")},
                         {"currentTools", AnyValue(AnyValue::Array{})},
                         {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()},
                         {"tokenUsage.inputTokens", FieldValue::increment(AnyValue(tokenCount(usage, "input_tokens")))},
                         {"tokenUsage.outputTokens", FieldValue::increment(AnyValue(tokenCount(usage, "output_tokens")))}};
    if (!text.empty()) update["response"] = AnyValue(text);
    if (const auto* status = textAt(*response, "status"); status && *status == "failed") update["status"] = AnyValue("fout");
    updateMessageDocument("chatberichten/" + messageID, std::move(update));
    if (calls.empty()) unfinishedMessages_.erase(messageID);
    updateMessageDocument("chats/" + chatID_, {{"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}});
    if (calls.empty()) return done();
    const auto operation = operation_;
    runToolCalls(std::move(calls), 0, messageID, [this, operation, done = std::move(done)] {
        // One request to go on, after every output is in.
        if (current(operation) && transport_) transport_->send({{"type", AnyValue("response.create")}});
        done();
    });
}

void NativeVoiceModel::runToolCalls(std::vector<AnyValue::Map> calls, std::size_t index, std::string messageID, Continue done)
{
    if (index >= calls.size()) return done();
    const auto item = calls[index];
    std::weak_ptr<bool> alive = alive_;
    runToolCall(item, messageID, [this, alive, calls = std::move(calls), index, messageID, done = std::move(done)]() mutable {
        if (alive.expired()) return;
        runToolCalls(std::move(calls), index + 1, std::move(messageID), std::move(done));
    });
}

void NativeVoiceModel::handleLiveInput(const VoiceEvent& event, Continue done)
{
    const auto* delta = textAt(event, "delta");
    if (!delta || delta->empty()) return done();
    if (liveTurnTimer_) {
        environment_.timers->cancel(*liveTurnTimer_);
        liveTurnTimer_.reset();
    }
    if (const auto taken = liveTurns_.appendUserText(*delta, startMilliseconds(event), environment_.steadyNow())) {
        writeLiveTurn(taken->first, taken->second);
        assistantTranscript_.clear();
    }
    const auto user = trimmed(liveTurns_.userText);
    userTranscript_ = user;
    speaking_ = false;
    processing_ = true;
    Q_EMIT changed();
    if (user.empty()) return done();
    const auto key = liveTurnKey_;
    transcripts_[key] = user;
    const auto rearm = [this] {
        scheduleLiveTurnFinish(trimmed(liveTurns_.assistantText).empty() ? std::chrono::milliseconds(10'000)
                                                                         : std::chrono::milliseconds(4'000));
    };
    if (messageIDs_.contains(key)) {
        syncLiveTurnMessage();
        rearm();
        return done();
    }
    const auto operation = operation_;
    ensureUserMessage(key, [this, operation, rearm, done = std::move(done)](bool written) {
        if (!written) {
            if (current(operation)) fail("CHAT.GENERIC_ERROR");
            return done();
        }
        if (current(operation)) rearm();
        done();
    });
}

void NativeVoiceModel::handleLiveOutput(const VoiceEvent& event, Continue done)
{
    const auto* delta = textAt(event, "delta");
    if (!delta || delta->empty()) return done();
    liveTurns_.appendAssistantText(*delta, startMilliseconds(event), environment_.steadyNow());
    assistantTranscript_ = trimmed(liveTurns_.assistantText);
    speaking_ = true;
    processing_ = false;
    Q_EMIT changed();
    const auto key = liveTurnKey_;
    responses_[key] = assistantTranscript_;
    responseUsers_[key] = key;
    const auto operation = operation_;
    ensureUserMessage(key, [this, operation, done = std::move(done)](bool written) {
        if (!written) {
            if (current(operation)) fail("CHAT.GENERIC_ERROR");
            return done();
        }
        if (current(operation)) {
            syncLiveTurnMessage();
            scheduleLiveTurnFinish(std::chrono::milliseconds(4'000));
        }
        done();
    });
}

void NativeVoiceModel::handleRelayedEvent(const VoiceEvent& event, Continue done)
{
    const auto inner = wrappedEventType(event);
    liveTurns_.noteEvent(inner ? &*inner : nullptr);
    const auto call = functionCallItem(event);
    if (!call) {
        if (liveTurns_.pendingTasks < 1) scheduleLiveTurnFinish(std::chrono::milliseconds(4'000));
        return done();
    }
    const auto key = liveTurnKey_;
    const auto operation = operation_;
    ensureUserMessage(key, [this, key, operation, call = *call, done = std::move(done)](bool written) mutable {
        const auto message = messageIDs_.find(key);
        if (!written || message == messageIDs_.end() || !current(operation)) return done();
        setFlag(processing_, true);
        runToolCall(call, message->second, [this, operation, done = std::move(done)] {
            if (current(operation) && liveTurns_.pendingTasks <= 0) scheduleLiveTurnFinish(std::chrono::milliseconds(4'000));
            done();
        });
    });
}

// --- Tool calls ---

void NativeVoiceModel::runToolCall(const AnyValue::Map& item, const std::string& messageID, Continue done)
{
    const auto* callID = textAt(item, "call_id");
    if (!callID || !handledTools_.insert(*callID).second) return done();
    const auto* name = textAt(item, "name");
    if (!name || !configuration_) return done();
    const auto operation = operation_;
    const auto& model = configuration_->model;
    bool microphonePaused = false;
    if (model != "gemini-live" && model != "gpt-live-1") {
        if (transport_) transport_->setMicrophoneEnabled(false);
        microphonePaused = true;
    }
    const std::string call = *callID;
    const auto failurePath = [this, call, operation, microphonePaused](Continue finished) {
        if (current(operation)) answerTool(call, environment_.translate("CHAT.GENERIC_ERROR"), operation);
        finishToolCall(operation, microphonePaused);
        finished();
    };
    const bool known = std::ranges::any_of(configuration_->tools, [&](const AnyValue::Map& tool) {
        const auto* toolName = textAt(tool, "name");
        return toolName && *toolName == *name;
    });
    if (!known || toolCount_ >= toolCallsPerTurn) return failurePath(std::move(done));
    ++toolCount_;
    activeTool_ = *name;
    Q_EMIT changed();
    AnyValue arguments = AnyValue(AnyValue::Map{});
    if (const auto* text = textAt(item, "arguments"))
        if (const auto parsed = JSONValue::parse(*text); parsed && parsed->objectValue()) arguments = parsed->anyValue();
    if (model == "gemini-live" && *name == "personal_knowledge") {
        const auto* query = arguments.mapValue() ? textAt(*arguments.mapValue(), "query") : nullptr;
        arguments = AnyValue::map({{"action", "search"}, {"query", query ? *query : std::string()}, {"limit", 5}});
    }
    if (!isSameAccount()) {
        setOptionalText(activeTool_, std::nullopt);
        return failurePath(std::move(done));
    }
    auto payload = AnyValue::map({{"toolName", *name},
                                  {"arguments", std::move(arguments)},
                                  {"chatId", chatID_},
                                  {"chatberichtId", messageID},
                                  {"locale", environment_.tenant.tenant},
                                  {"environmentType", environment_.edition},
                                  {"language", configuration_->language},
                                  {"toolSettings", AnyValue(configuration_->toolSettings)}});
    std::weak_ptr<bool> alive = alive_;
    environment_.call("executeRealtimeTool", std::move(payload), std::nullopt,
                      [this, alive, call, operation, microphonePaused, failurePath, done = std::move(done)](Reply reply) mutable {
                          if (alive.expired()) return;
                          if (!reply) {
                              if (current(operation)) setOptionalText(activeTool_, std::nullopt);
                              return failurePath(std::move(done));
                          }
                          if (!current(operation)) return done();
                          if (!isSameAccount()) {
                              setOptionalText(activeTool_, std::nullopt);
                              finishToolCall(operation, microphonePaused);
                              return done();
                          }
                          std::string output;
                          if (const auto* data = reply->mapValue()) {
                              if (const auto* content = textAt(*data, "content")) output = *content;
                              if (const auto found = data->find("sources"); found != data->end() && found->second.arrayValue()) {
                                  const auto& sources = *found->second.arrayValue();
                                  const bool texts = std::ranges::all_of(sources, [](const AnyValue& source) {
                                      return source.mapValue() && std::ranges::all_of(*source.mapValue(), [](const auto& member) {
                                                 return member.second.stringValue() != nullptr;
                                             });
                                  });
                                  if (texts)
                                      for (const auto& source : sources) {
                                          const auto* url = textAt(*source.mapValue(), "url");
                                          if (!url) continue;
                                          const auto* title = textAt(*source.mapValue(), "title");
                                          output += "\n" + (title ? *title : *url) + ": " + *url;
                                      }
                              }
                          }
                          setOptionalText(activeTool_, std::nullopt);
                          answerTool(call, output, operation);
                          finishToolCall(operation, microphonePaused);
                          done();
                      });
}

void NativeVoiceModel::answerTool(const std::string& callID, const std::string& output, std::uint64_t operation)
{
    if (!current(operation) || !transport_ || !configuration_) return;
    if (configuration_->model == "gpt-live-1") {
        for (const auto& event : toolOutputEvents(callID, output)) transport_->send(event);
        return;
    }
    transport_->send({{"type", AnyValue("conversation.item.create")},
                      {"item", AnyValue::map({{"type", "function_call_output"}, {"call_id", callID}, {"output", output}})}});
}

void NativeVoiceModel::finishToolCall(std::uint64_t operation, bool microphonePaused)
{
    if (current(operation) && microphonePaused && transport_) transport_->setMicrophoneEnabled(connected_ && !muted_);
}

// --- The voice chat's messages ---

void NativeVoiceModel::ensureUserMessage(const std::string& key, std::function<void(bool)> done)
{
    if (messageIDs_.contains(key) || !configuration_) return done(true);
    const auto id = lowered(newUUID());
    const auto prompt = transcripts_.contains(key) ? transcripts_.at(key) : std::string();
    AnyValue expiry(nullptr);
    if (const auto when = retentionExpiryDate(retention_, environment_.wallNow(), UserCalendar::current()))
        expiry = AnyValue(DesktopCore::Timestamp::fromTimePoint(*when));
    const auto database = environment_.database;
    AnyValue::Map document{
        {"id", AnyValue(id)},
        {"_fl_meta_", AnyValue::map({{"createdBy", environment_.owner},
                                     {"createdDate", FieldValue::serverTimestamp()},
                                     {"lastModifiedDate", FieldValue::serverTimestamp()},
                                     {"env", "production"},
                                     {"locale", environment_.tenant.tenant},
                                     {"schema", "chatberichten"},
                                     {"schemaType", "collection"},
                                     {"status", "publish"},
                                     {"docId", id},
                                     {"fl_id", id}})},
        {"chat", AnyValue(DesktopCore::DocumentReference{database ? database->databaseName() : "(default)", "chats/" + chatID_})},
        {"prompt", AnyValue(prompt)},
        {"audioTranscript", AnyValue(prompt)},
        {"response", AnyValue("")},
        {"type", AnyValue("spraakbericht")},
        {"status", AnyValue("initialiseren")},
        {"modelIdentifier", AnyValue(configuration_->model)},
        {"label", AnyValue(configuration_->model)},
        {"systeemPrompt", AnyValue(configuration_->prompt)},
        {"realtimeSessionId", AnyValue(sessionID_)},
        {"versies", AnyValue(AnyValue::Array{})},
        {"beelden", AnyValue(AnyValue::Array{})},
        {"annotations", AnyValue(AnyValue::Array{})},
        {"geschiedenis", AnyValue(AnyValue::Array{})},
        {"bestandsNamen", AnyValue(AnyValue::Array{})},
        {"vervaltOp", std::move(expiry)}};
    std::weak_ptr<bool> alive = alive_;
    auto result = std::make_shared<std::expected<void, BackendError>>();
    environment_.runWork(
        [database, id, document = std::move(document), result] {
            if (!database) return;
            *result = database->document("chatberichten/" + id).set(document);
        },
        [this, alive, key, id, result, done = std::move(done)] {
            if (alive.expired()) return;
            if (!*result) return done(false);
            messageIDs_[key] = id;
            unfinishedMessages_.insert(id);
            done(true);
        });
}

void NativeVoiceModel::syncLiveTurnMessage()
{
    const auto message = messageIDs_.find(liveTurnKey_);
    if (message == messageIDs_.end()) return;
    const auto now = environment_.steadyNow();
    if (lastLiveWrite_ != std::chrono::steady_clock::time_point::min() && now - lastLiveWrite_ < liveWriteInterval) return;
    lastLiveWrite_ = now;
    AnyValue::Map update{{"status", AnyValue("verwerken")}, {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}};
    if (const auto user = trimmed(liveTurns_.userText); !user.empty()) {
        update["prompt"] = AnyValue(user);
        update["audioTranscript"] = AnyValue(user);
    }
    if (const auto answer = trimmed(liveTurns_.assistantText); !answer.empty()) update["response"] = AnyValue(answer);
    updateMessageDocument("chatberichten/" + message->second, std::move(update));
}

void NativeVoiceModel::scheduleLiveTurnFinish(std::chrono::milliseconds delay)
{
    if (liveTurnTimer_) environment_.timers->cancel(*liveTurnTimer_);
    const auto operation = operation_;
    std::weak_ptr<bool> alive = alive_;
    liveTurnTimer_ = environment_.timers->schedule(delay, [this, alive, operation] {
        if (alive.expired()) return;
        liveTurnTimer_.reset();
        if (operation != operation_) return;
        if (liveTurns_.pendingTasks >= 1) return;
        if (trimmed(liveTurns_.assistantText).empty() && trimmed(liveTurns_.userText).empty()) return;
        // Closed in the queue, after every event that arrived before the quiet period ended.
        queue_.push_back([this, alive, operation](Continue next) {
            if (alive.expired()) return;
            if (operation == operation_)
                if (const auto pending = liveTurns_.takePending()) writeLiveTurn(pending->first, pending->second);
            next();
        });
        pumpQueue();
    });
}

void NativeVoiceModel::writeLiveTurn(const std::string& userText, const std::string& assistantText)
{
    if (const auto message = messageIDs_.find(liveTurnKey_); message != messageIDs_.end()) {
        AnyValue::Map update{{"status", AnyValue("afgerond")},
                             {"currentTools", AnyValue(AnyValue::Array{})},
                             {"response", AnyValue(assistantText)},
                             {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}};
        if (!userText.empty()) {
            update["prompt"] = AnyValue(userText);
            update["audioTranscript"] = AnyValue(userText);
        }
        updateMessageDocument("chatberichten/" + message->second, std::move(update));
        unfinishedMessages_.erase(message->second);
        updateMessageDocument("chats/" + chatID_, {{"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}});
    }
    startNextLiveTurn();
}

void NativeVoiceModel::startNextLiveTurn()
{
    liveTurnKey_ = newUUID();
    speaking_ = false;
    processing_ = false;
    toolCount_ = 0;
    Q_EMIT changed();
}

void NativeVoiceModel::updateMessageDocument(const std::string& path, AnyValue::Map fields)
{
    auto result = std::make_shared<std::expected<void, BackendError>>();
    std::weak_ptr<bool> alive = alive_;
    environment_.runWork(
        [database = environment_.database, path, fields = std::move(fields), result] {
            if (!database) return;
            *result = database->document(path).update(fields);
        },
        [this, alive, result] {
            if (!alive.expired() && !*result) showGenericError();
        });
}

void NativeVoiceModel::showGenericError()
{
    setOptionalText(error_, environment_.translate("CHAT.GENERIC_ERROR"));
}

void NativeVoiceModel::finishUnfinishedMessages()
{
    for (const auto& id : unfinishedMessages_) {
        std::string text;
        for (const auto& [key, message] : messageIDs_)
            if (message == id)
                for (const auto& [response, user] : responseUsers_)
                    if (user == key)
                        if (const auto found = responses_.find(response); found != responses_.end()) text = found->second;
        updateMessageDocument("chatberichten/" + id, {{"status", AnyValue(text.empty() ? "fout" : "afgerond")},
                                                      {"response", AnyValue(text)},
                                                      {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}});
    }
    unfinishedMessages_.clear();
}

// --- Usage reports ---

std::size_t NativeVoiceModel::partitionSessionUsage(AnyValue::Array& list, const std::string& sessionID)
{
    const auto mine = [&](const AnyValue& record) {
        const auto* fields = record.mapValue();
        const auto* session = fields ? textAt(*fields, "sessionId") : nullptr;
        return session && *session == sessionID;
    };
    const auto split = std::stable_partition(list.begin(), list.end(), [&](const AnyValue& record) { return !mine(record); });
    return static_cast<std::size_t>(split - list.begin());
}

AnyValue::Array NativeVoiceModel::storedUsage() const
{
    if (!environment_.defaults) return {};
    const auto stored = environment_.defaults->value(usageStorageKey());
    if (!stored) return {};
    auto value = stored->anyValue();
    const auto* list = value.arrayValue();
    if (!list || !std::ranges::all_of(*list, [](const AnyValue& record) { return record.mapValue() != nullptr; })) return {};
    return *list;
}

void NativeVoiceModel::storeUsage(const AnyValue::Array& list)
{
    if (environment_.defaults) (void)environment_.defaults->set(usageStorageKey(), JSONValue::fromAny(AnyValue(list)));
}

void NativeVoiceModel::scheduleUsageRetry()
{
    if (usageRetry_ || !environment_.call) return;
    std::weak_ptr<bool> alive = alive_;
    usageRetry_ = environment_.timers->schedule(std::chrono::milliseconds(0), [this, alive] {
        if (alive.expired()) return;
        retryPendingUsage(0);
    });
}

void NativeVoiceModel::retryPendingUsage(int pass)
{
    const auto stopRetry = [this] { usageRetry_.reset(); };
    if (!isSameAccount()) return stopRetry();
    const auto now = environment_.wallNow();
    AnyValue::Array kept;
    const auto stored = storedUsage();
    for (const auto& record : stored) {
        const auto* startedAt = textAt(*record.mapValue(), "startedAt");
        const auto started = startedAt ? parseISODate(*startedAt) : std::nullopt;
        if (!started) continue;
        if (now - std::chrono::time_point_cast<std::chrono::system_clock::duration>(*started) >= std::chrono::seconds(86'400))
            continue;
        kept.push_back(record);
    }
    if (kept.size() != stored.size()) storeUsage(kept);
    if (kept.empty()) return stopRetry();
    // The records go one after the other; after the pass, a pause that doubles up to 300 s.
    auto records = std::make_shared<AnyValue::Array>(std::move(kept));
    auto send = std::make_shared<std::function<void(std::size_t)>>();
    std::weak_ptr<bool> alive = alive_;
    *send = [this, alive, records, send, pass](std::size_t index) {
        if (alive.expired()) return;
        if (index >= records->size()) {
            usageRetry_ = environment_.timers->schedule(usageRetryPause(pass), [this, alive, pass] {
                if (!alive.expired()) retryPendingUsage(pass + 1);
            });
            return;
        }
        const auto& record = (*records)[index];
        const auto* session = textAt(*record.mapValue(), "sessionId");
        if (transport_ && session && *session == sessionID_) return (*send)(index + 1);
        if (!isSameAccount()) {
            usageRetry_.reset();
            return;
        }
        const std::optional<std::string> sent = session ? std::optional(*session) : std::nullopt;
        environment_.call("reportGeminiLiveUsage", record, std::nullopt, [this, alive, send, index, sent](Reply reply) {
            if (alive.expired()) return;
            if (reply) {
                auto list = storedUsage();
                std::erase_if(list, [&](const AnyValue& stored) {
                    const auto* own = textAt(*stored.mapValue(), "sessionId");
                    return (own ? std::optional(*own) : std::nullopt) == sent;
                });
                storeUsage(list);
            } else {
                voiceLog.error("GEMINI_USAGE_ESTIMATE_QUEUED");
            }
            (*send)(index + 1);
        });
    };
    (*send)(0);
}

} // namespace Korvane
