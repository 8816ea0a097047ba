// The voice conversation's model: starting a session through its access check and transport, and stopping it.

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
#include "NativeVoiceShared.h"

namespace Korvane {

using CloudBackend::BackendError;

using CloudBackend::FieldValue;

using DesktopCore::AnyValue;

using DesktopCore::JSONValue;

// Fills in missing environment hooks, so the other methods can call timers, the clocks, translate
// and runWork without a null test. Hooks that may stay empty, such as currentUser,
// requestMicrophone and the transport factories, are tested where they are used. The call hook has
// neither a default nor a test, so the caller has to supply it before start().
NativeVoiceModel::NativeVoiceModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
    if (!environment_.timers) environment_.timers = VoiceTimers::qt();
    if (!environment_.steadyNow) environment_.steadyNow = [] { return std::chrono::steady_clock::now(); };
    if (!environment_.wallNow) environment_.wallNow = [] { return std::chrono::system_clock::now(); };
    // Without a translator the key itself becomes the text: a failed start then leaves
    // "CHAT.GENERIC_ERROR" in error_.
    if (!environment_.translate) environment_.translate = [](std::string_view key) { return std::string(key); };
    // The default runs the work and its continuation at once on the calling thread, so the
    // continuation may have finished before runWork returns. Callers must therefore not rely on
    // code placed after runWork running first.
    if (!environment_.runWork) environment_.runWork = [](std::function<void()> work, std::function<void()> then) {
        work();
        then();
    };
    // Comes after the defaults, because timer handling needs environment_.timers to be set.
    scheduleUsageRetry();
}

// Tears down without going through stop(): timers are cancelled and the transport is closed, but
// no changed() is emitted and no task for unfinished messages is begun. Callbacks in this class
// hold a weak pointer to alive_ and test it before touching members, since a backend reply can
// arrive after the model is gone.
NativeVoiceModel::~NativeVoiceModel()
{
    *alive_ = false;
    for (const auto timer : {liveTurnTimer_, connectionDeadline_, usageRetry_, usageCheckpoint_})
        if (timer) environment_.timers->cancel(*timer);
    if (transport_) transport_->close();
}

// Gives the 36-character form with hyphens, without Qt's braces and in upper case. The result
// serves as a session id where the backend sends none, and as the key for live turns.
std::string NativeVoiceModel::newUUID() const
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// Emits changed() for a real change only, so setting the same value again causes no redraw in
// listeners. The field is written before the signal, which lets a directly connected slot read the
// new value. The two text setters below keep the same rule.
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

// An absent value and an empty string count as different here, so going from one to the other does
// emit changed().
void NativeVoiceModel::setOptionalText(std::optional<std::string>& field, std::optional<std::string> value)
{
    if (field == value) return;
    field = std::move(value);
    Q_EMIT changed();
}

// Compares the signed-in user with the owner and tenant this model was built for. With no
// currentUser hook the check is off and the answer is true; with a hook that reports no user the
// answer is false, and start() then does nothing but call its callback.
bool NativeVoiceModel::isSameAccount() const
{
    if (!environment_.currentUser) return true;
    const auto user = environment_.currentUser();
    return user && user->first == environment_.owner && user->second == environment_.tenant.tenantId;
}

// Both tenant and owner are part of the key, so two accounts on one device keep separate usage
// entries. Tenant "t1" and owner "u1" give "native.gemini.usage.t1.u1".
std::string NativeVoiceModel::usageStorageKey() const
{
    return "native.gemini.usage." + environment_.tenant.tenantId + "." + environment_.owner;
}

// Builds a permission request that briefly opens the capture device and reads the outcome. Just
// one result counts as a refusal: a start that fails with accessDenied. A missing factory, a
// missing device or another start failure answers true, so the conversation goes on and such a
// problem is not reported as a permission matter.
NativeVoiceModel::Environment::MicrophoneRequest NativeVoiceModel::recordPermission(AudioCaptureFactory capture)
{
    return [capture = std::move(capture)](std::function<void(bool)> answer) {
        auto device = capture ? capture() : nullptr;
        if (!device) return answer(true);
        const auto opened = device->start({});
        // Stopped whatever start() returned, because this device serves only as a probe.
        device->stop();
        answer(opened || opened.error() != AudioCapture::Failure::accessDenied);
    };
}

// Runs the start as a chain of asynchronous steps: wait for the former conversation to finish, ask
// for the microphone, check access, then hand over to afterAccess(). The started callback means
// that the attempt has ended, not that it succeeded: it is also called after a refusal, a failure
// or when a newer operation took over. It is not called once the model has been destroyed. Errors
// are shown through error_ and permissionDenied_.
void NativeVoiceModel::start(const NativeVoiceConfiguration& configuration, const std::string& chatID,
                             const std::vector<AnyValue::Map>& history, const std::optional<std::string>& retention,
                             const std::string& supportLanguage, std::function<void()> started)
{
    // Captures started by reference, which is fine only because finish is called before this
    // method returns. The callbacks further down outlive the method and take started by move.
    const auto finish = [&started] {
        if (started) started();
    };
    // A second start while one is connecting or connected is ignored and leaves the running
    // conversation as it is.
    if (connecting_ || connected_ || !isSameAccount()) return finish();
    // Besides clearing leftovers, this renews finishingTask_, which the await below waits for. It
    // has to come before operation_ is set, because stop() resets operation_.
    stop();
    // A fresh id marks this attempt. Each later step carries a copy and compares it through
    // current(), so a reply that belongs to a stopped or replaced attempt is dropped instead of
    // altering the new one.
    const Operation operation = QUuid::createUuid();
    operation_ = operation;
    // Set before the wait, so a second call to start() is turned away while the former
    // conversation is still being closed.
    connecting_ = true;
    error_.reset();
    permissionDenied_ = false;
    Q_EMIT changed();
    // The previous conversation's messages are closed first; then this one starts afresh.
    std::weak_ptr<bool> alive = alive_;
    // The arguments are references, so the lambda copies them: the caller's objects may be gone
    // when the finishing task completes.
    VoiceTask::await(finishingTask_, [this, alive, operation, configuration, chatID, history, retention, supportLanguage,
                                      started = std::move(started)]() mutable {
        if (alive.expired()) return;
        if (!current(operation)) {
            if (started) started();
            return;
        }
        // The conversation's state is replaced here and not beside stop(), because until the
        // finishing task is done that state still belongs to the previous conversation, including
        // the list of unfinished messages it has to close.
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
        // Per-conversation bookkeeping starts empty as a whole; leaving old ids in sets such as
        // seenEvents_ or handledTools_ would mix two conversations.
        toolCount_ = 0;
        unfinishedMessages_.clear();
        liveTurns_.reset();
        liveTurnKey_ = newUUID();
        liveWatchToken_.reset();
        lastLiveWrite_ = std::chrono::steady_clock::time_point::min();
        Q_EMIT changed();
        auto answered = [this, alive, operation, history, supportLanguage, started = std::move(started)](bool granted) mutable {
            if (alive.expired()) return;
            if (!granted) {
                // Set apart from the error text, so that a listener can tell a microphone refusal
                // from other failures. It survives the stop() inside fail() and is cleared by the
                // next start().
                setFlag(permissionDenied_, true);
                fail("SPRAAKCHAT.MIC_PERMISSION_REQUIRED");
                if (started) started();
                return;
            }
            // The question to the user can stay open for a long time, and the conversation may
            // have been stopped meanwhile.
            if (!current(operation)) {
                if (started) started();
                return;
            }
            // The deadline starts after the microphone answer, so the time a user takes to decide
            // does not count against the connection. markConnected() or stop() cancels it.
            connectionDeadline_ = watchConnectionDeadline(operation);
            // The chat id goes along for usage counting with this model alone; the other models
            // send null in that field.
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
                                  // Access is refused unless the reply is a map whose "allowed" is
                                  // exactly true. A lost call, a missing key or a value of another
                                  // type all end up as not granted.
                                  const bool granted = data && data->contains("allowed") &&
                                                       data->at("allowed").boolValue() == true;
                                  if (!granted) {
                                      // With a reply in hand the failure is one of access; without
                                      // one, the backend's own error is logged, so the two causes
                                      // can be told apart in the log.
                                      startFailed(operation, reply ? voiceFailure(VoiceFailure::access) : backendFailure(reply.error()));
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

// Chooses the route by model. "gemini-live" goes to startGemini(). "gpt-live-1" connects first and
// exchanges session descriptions with the backend during the connect. The remaining models first
// fetch a client secret and connect with that. Both of these last routes look up file identifiers
// before they create a transport.
void NativeVoiceModel::afterAccess(Operation operation, const std::vector<AnyValue::Map>& history,
                                   const std::string& supportLanguage, const std::optional<std::string>& usageSessionId,
                                   std::function<void()> started)
{
    const auto& configuration = *configuration_;
    if (configuration.model == "gemini-live")
        return startGemini(operation, history, supportLanguage, usageSessionId, std::move(started));
    if (!environment_.makeRealtimeTransport) {
        startFailed(operation, voiceFailure(VoiceFailure::connection));
        if (started) started();
        return;
    }
    const bool live = configuration.model == "gpt-live-1";
    AnyValue::Array historyList(history.begin(), history.end());
    // One request serves both realtime routes. "bestandsIds" begins empty as a placeholder and is
    // filled once the lookup has answered.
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
    // These two fields are sent on the live route only; the secret route leaves them out of the
    // request.
    if (live) {
        request["toolSettings"] = AnyValue(configuration.toolSettings);
        request["environmentType"] = AnyValue(environment_.edition);
    }
    std::weak_ptr<bool> alive = alive_;
    // No identifiers: the lookup failed, and so does the start.
    auto proceed = [this, alive, operation, live, request, started = std::move(started)](
                       std::expected<AnyValue::Array, BackendError> fileIDs) mutable {
        if (alive.expired()) return;
        // Covers two cases. If the operation is no longer current, startFailed() returns without
        // doing anything and only the callback runs. If the lookup failed, the operation is
        // stopped and the error shown.
        if (!current(operation) || !fileIDs) {
            startFailed(operation, fileIDs ? voiceFailure(VoiceFailure::connection) : backendFailure(fileIDs.error()));
            if (started) started();
            return;
        }
        request["bestandsIds"] = AnyValue(std::move(*fileIDs));
        if (live) {
            auto transport = environment_.makeRealtimeTransport();
            // Has to be set before connectTransport(). The request is copied here after the
            // identifiers were filled in, so the exchange sends the complete version.
            transport->liveExchange = [this, alive, operation, request](
                                          std::string offer,
                                          std::function<void(std::expected<std::string, TransportError>)> done) {
                if (alive.expired()) return done(std::unexpected(TransportFailure::cancelled));
                exchangeSessionDescription(std::move(offer), request, operation, std::move(done));
            };
            sessionID_ = newUUID();
            // A borrowed pointer to the object that transport_ owns from the next lines on. stop()
            // clears it together with transport_, so it must not be kept elsewhere.
            realtime_ = transport.get();
            wire(*transport, transport->onLevel, operation);
            transport_ = std::move(transport);
            // The secret is empty and no watch token is passed, because on this route both the
            // session id and the token arrive during the exchange.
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
                              const auto* data = reply ? reply->mapValue() : nullptr;
                              const auto* secret = data ? textAt(*data, "value") : nullptr;
                              // An empty secret is treated like a missing one, so no transport is
                              // built for it.
                              if (!secret || secret->empty()) {
                                  startFailed(operation, reply ? voiceFailure(VoiceFailure::connection) : backendFailure(reply.error()));
                                  if (started) started();
                                  return;
                              }
                              const auto* session = mapAt(*data, "session");
                              const auto* id = session ? textAt(*session, "id") : nullptr;
                              // Falls back to an id made here, so the conversation has a session
                              // id even when the reply names none.
                              setText(sessionID_, id ? *id : newUUID());
                              std::optional<std::string> watch;
                              if (const auto* token = textAt(*data, "watchToken")) watch = *token;
                              auto transport = environment_.makeRealtimeTransport();
                              // The transport keeps its own base address unless the reply supplies
                              // another, and it must be set before connecting.
                              if (const auto* base = textAt(*data, "baseURL")) transport->baseURL = *base;
                              realtime_ = transport.get();
                              wire(*transport, transport->onLevel, operation);
                              transport_ = std::move(transport);
                              connectTransport(operation, *secret, std::move(watch), false, std::move(started));
                          });
    };
    fetchOwnFiles(configuration.files, std::move(proceed));
}

// Turns the chatbot's file names into document identifiers by reading the records this owner
// created. Nothing to look up, no owner or no database gives an empty list, which lets the start
// continue; a failed query gives an error, which ends it.
void NativeVoiceModel::fetchOwnFiles(const std::vector<std::string>& files,
                                     std::function<void(std::expected<AnyValue::Array, BackendError>)> done)
{
    if (files.empty() || environment_.owner.empty() || !environment_.fileDatabase) return done(AnyValue::Array{});
    std::weak_ptr<bool> alive = alive_;
    // Shared between the work and its continuation, since the work may run on another thread. The
    // work writes it, and the continuation reads it after the work is done.
    auto found = std::make_shared<std::expected<AnyValue::Array, BackendError>>(AnyValue::Array{});
    // The work captures copies and not the model, so it can finish even if the model is destroyed
    // in the meantime. Only the continuation tests alive.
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
                    // Takes the last path segment as the identifier: "bestanden/abc" has its slash
                    // at 9, so the text from 10 on is "abc". Without a slash, rfind gives npos,
                    // adding one wraps to 0, and the whole path is used.
                    records.emplace_back(document.path.substr(slash + 1), AnyValue(*document.fields));
                }
            AnyValue::Array ids;
            for (auto& id : resolveContextFileIDs(files, owner, locale, records)) ids.emplace_back(std::move(id));
            *found = std::move(ids);
        },
        [alive, found, done = std::move(done)]() mutable {
            if (alive.expired()) return;
            done(std::move(*found));
        });
}

// Prepares the direct or relayed Gemini session. The relay question comes first, because its
// answer decides how the transport is built, which token is used to connect and whether usage is
// counted on this side.
void NativeVoiceModel::startGemini(Operation operation, const std::vector<AnyValue::Map>& history,
                                   const std::string& supportLanguage, const std::optional<std::string>& usageSessionId,
                                   std::function<void()> started)
{
    if (!environment_.makeGeminiTransport) {
        startFailed(operation, voiceFailure(VoiceFailure::connection));
        if (started) started();
        return;
    }
    // What was learned about file routes holds for one session. Both are reset here, so a new
    // session tries the assistant route again and asks for the folders afresh.
    assistantRouteUnavailable_ = false;
    contextFolders_.reset();
    std::weak_ptr<bool> alive = alive_;
    // With the relay or without it, the conversation goes on the same way.
    auto resolved = [this, alive, operation, history, usageSessionId,
                     started](std::optional<GeminiRelayEndpoint> endpoint) mutable {
        std::optional<NativeGeminiTransport::Relay> relay;
        if (endpoint) relay = NativeGeminiTransport::Relay{endpoint->url, endpoint->origin};
        auto transport = environment_.makeGeminiTransport(*configuration_, history, relay, loadSharedFile());
        // Uses the session id handed out with the access check when there is one, and otherwise
        // makes one with the "gemini_live_" prefix.
        setText(sessionID_, usageSessionId.value_or("gemini_live_" + newUUID()));
        transport_ = std::move(transport);
        // The local pointer is empty after the move, so the transport is reached through
        // transport_. The cast holds because the object was made by makeGeminiTransport just
        // above.
        auto& gemini = static_cast<NativeGeminiTransport&>(*transport_);
        // Only a direct conversation's usage is counted here (see usageRecord).
        if (!relay) runUsageCheckpoints(operation);
        wire(gemini, gemini.onLevel, operation);
        // An empty token tells the transport that there is no relay to sign in to.
        connectTransport(operation, endpoint ? endpoint->token : std::string(), std::nullopt, false, std::move(started));
    };
    resolveGeminiRelay(*configuration_, supportLanguage, chatID_,
                       [this, operation, resolved = std::move(resolved), started = std::move(started)](RelayResult relay) mutable {
                           // A stop while the relay question was open ends here, before a
                           // transport is created.
                           if (!current(operation)) {
                               if (started) started();
                               return;
                           }
                           if (!relay) {
                               startFailed(operation, backendFailure(relay.error()));
                               if (started) started();
                               return;
                           }
                           resolved(std::move(*relay));
                       });
}

// Answers in three ways: an endpoint for the relay, an empty optional for the direct route, or an
// error that ends the start. Keeping the last two apart matters, because a real refusal must not
// silently turn into a direct session.
void NativeVoiceModel::resolveGeminiRelay(const NativeVoiceConfiguration& configuration, const std::string& supportLanguage,
                                          const std::string& chatID, std::function<void(RelayResult)> done)
{
    // Without a cloud project there is no web origin to present to a relay: the conversation goes
    // direct without asking.
    if (environment_.relay.origin.empty()) return done(std::nullopt);
    std::weak_ptr<bool> alive = alive_;
    const auto request = configuration.relaySessionRequest(environment_.tenant.tenant, supportLanguage, chatID);
    environment_.call("createRealtimeClientSecret", AnyValue(request), std::nullopt,
                      [this, alive, done = std::move(done)](Reply reply) {
                          if (alive.expired()) return;
                          // A backend without a relay says so with failed-precondition or invalid-argument from
                          // the function itself, and the conversation goes direct; any other refusal (the same
                          // codes from the token or App Check look-ups included) or a lost connection is passed on.
                          if (!reply) {
                              const auto code = reply.error().code;
                              if (reply.error().service != CloudBackend::Service::functions ||
                                  (code != CloudBackend::StatusCode::failedPrecondition &&
                                   code != CloudBackend::StatusCode::invalidArgument))
                                  return done(std::unexpected(reply.error()));
                              voiceLog.info("Gemini relay unavailable ({}); direct session", static_cast<int>(code));
                              return done(std::nullopt);
                          }
                          // A reply without a usable relay also means the direct route.
                          const auto answer =
                              GeminiRelayProtocol::relayEndpoint(&*reply, environment_.relay.relayDomain);
                          if (!answer) return done(std::nullopt);
                          // The address and the token come from the reply, while the origin comes
                          // from the local environment.
                          done(GeminiRelayEndpoint{answer->first, environment_.relay.origin, answer->second});
                      });
}

// Gives the Gemini transport a loader it can call during the conversation. It holds a weak
// pointer, so a request made after the model is gone is answered with cancelled instead of being
// left without an answer.
NativeGeminiTransport::ContextLoader NativeVoiceModel::loadSharedFile()
{
    return [this, alive = std::weak_ptr<bool>(alive_)](std::string name, bool image, NativeGeminiTransport::ContextDone done) {
        if (alive.expired()) return done(std::unexpected(GeminiFailure::cancelled));
        fetchSharedFileData(name, image, std::move(done));
    };
}

// Tries the sources in order: the bytes inside the backend's reply, then the download address in
// it, then the older storage folders. The first one that yields bytes answers done, so a missing
// source costs time but does not fail the file by itself.
void NativeVoiceModel::fetchSharedFileData(const std::string& name, bool image, NativeGeminiTransport::ContextDone done)
{
    // The route needs a chat id. Once it has failed for one file it is skipped for the rest of the
    // session, which spares later files a request and its timeout.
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
                          // Bytes sent along with the reply save a second transfer. If the text
                          // cannot be decoded, the code carries on with the address.
                          if (const auto* encoded = data ? textAt(*data, "dataBase64") : nullptr)
                              if (auto bytes = DesktopCore::base64Decode(*encoded)) return done(std::move(*bytes));
                          // The address from the reply is used only after trustedStorageURL has
                          // checked it against the configured storage host. Without a configured
                          // host no address is accepted and the fallback is taken.
                          const auto url = data && !environment_.storageHost.empty()
                                               ? trustedStorageURL((*reply)["url"], environment_.storageHost)
                                               : std::nullopt;
                          // Takes done as a parameter and not as a capture, because done is still
                          // needed by the success path and is moved into whichever path runs last.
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
                                  // The body stays unset after a failed request or a status
                                  // outside success, and the continuation reads that as a reason
                                  // to fall back.
                                  if (response && response->isSuccess())
                                      *body = DesktopCore::Bytes(response->body.begin(), response->body.end());
                              },
                              [body, fallBack = std::move(fallBack), done = std::move(done)]() mutable {
                                  if (*body) return done(std::move(**body));
                                  fallBack(std::move(done));
                              });
                      });
}

// Finds the storage folder for a name and downloads from there, with the legacy media folder as
// second choice. The folder map is requested once and kept in contextFolders_, so later files go
// straight to the download.
void NativeVoiceModel::fetchLegacyFile(const std::string& name, NativeGeminiTransport::ContextDone done)
{
    std::weak_ptr<bool> alive = alive_;
    auto load = [this, alive, name](NativeGeminiTransport::ContextDone done) {
        if (alive.expired()) return done(std::unexpected(GeminiFailure::cancelled));
        const auto entry = contextFolders_ ? contextFolders_->find(name) : AnyValue::Map::const_iterator{};
        // A name that is not in the map is passed on as null, leaving the choice of folder to
        // allowedStoragePath.
        const auto folder = allowedStoragePath(contextFolders_ && entry != contextFolders_->end() ? &entry->second : nullptr);
        const auto legacy = [this, alive, name](NativeGeminiTransport::ContextDone done) {
            downloadStorageObject(std::string(legacyMediaFolder) + name, [done = std::move(done)](std::shared_ptr<DesktopCore::Bytes> bytes) {
                if (bytes) return done(std::move(*bytes));
                done(std::unexpected(GeminiFailure::contextLoad));
            });
        };
        // When the chosen folder already is the legacy one, a second attempt at the same path
        // would bring nothing, so its failure is final.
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
                          // A failed lookup stores an empty map, not an absent one. That marks the
                          // question as asked, so the following files use the default choice
                          // without repeating the request.
                          contextFolders_ = files ? *files : AnyValue::Map{};
                          load(std::move(done));
                      });
}

// Reports failure as a null pointer without a reason; the callers need to know only whether to try
// the next folder. The size limit is passed to the storage, so it applies during the download.
void NativeVoiceModel::downloadStorageObject(const std::string& path, std::function<void(std::shared_ptr<DesktopCore::Bytes>)> done)
{
    if (!environment_.storage) return done(nullptr);
    // The outer pointer is the slot shared by work and continuation; the inner one stays null
    // unless the download succeeds.
    auto result = std::make_shared<std::shared_ptr<DesktopCore::Bytes>>();
    environment_.runWork(
        [storage = environment_.storage, path, result] {
            auto bytes = storage->download(path, contextFileLimit, {});
            if (bytes) *result = std::make_shared<DesktopCore::Bytes>(std::move(*bytes));
        },
        [result, done = std::move(done)] { done(*result); });
}

// Connects the transport's callbacks to this model and must run before connect(), or an early open
// or failure would be missed. Each callback carries the operation, so one that arrives late from a
// closed transport can be recognised as outdated.
void NativeVoiceModel::wire(NativeVoiceTransport& transport, std::function<void(double)>& onLevel, Operation operation)
{
    std::weak_ptr<bool> alive = alive_;
    onLevel = [this, alive, operation](double level) {
        if (!alive.expired()) updateInputLevel(level, operation);
    };
    // The configuration is copied at this moment, so the open handler works with the settings the
    // transport was made for.
    transport.onOpen = [this, alive, operation, configuration = *configuration_] {
        if (!alive.expired()) transportDidOpen(operation, configuration);
    };
    transport.onFailure = [this, alive, operation] {
        if (!alive.expired()) transportDidFail(operation);
    };
    transport.onEvent = [this, alive, operation](VoiceEvent event) {
        if (!alive.expired()) enqueueEvent(std::move(event), operation);
    };
}

// An open transport is not a connected conversation for every model. "gpt-live-1" counts as
// connected right away; for the others the session settings are sent first and connecting_ stays
// set. Settings that cannot be sent end the conversation.
void NativeVoiceModel::transportDidOpen(Operation operation, const NativeVoiceConfiguration& configuration)
{
    if (!current(operation)) return;
    if (configuration.model == "gpt-live-1") return markConnected();
    if (!transport_ || !transport_->send(configuration.sessionUpdate())) fail("CHAT.GENERIC_ERROR");
}

void NativeVoiceModel::transportDidFail(Operation operation)
{
    if (current(operation)) fail("CHAT.GENERIC_ERROR");
}

// Ends an attempt that has not reached markConnected() in time. A timer left over from an older
// operation does nothing, because its operation is no longer current.
VoiceTimers::Id NativeVoiceModel::watchConnectionDeadline(Operation operation)
{
    std::weak_ptr<bool> alive = alive_;
    return environment_.timers->schedule(connectionDeadline, [this, alive, operation] {
        if (alive.expired()) return;
        if (!current(operation)) return;
        // The timer has fired, so its id is dropped before fail() reaches stop(), which would
        // otherwise cancel an id that is already spent.
        connectionDeadline_.reset();
        if (!connected_) fail("SPRAAKCHAT.CONNECTION_ERROR");
    });
}

// Sends the transport's offer to the backend and returns the answer through done. The offer is
// added to a copy of the request, since the original stays with the liveExchange callback.
void NativeVoiceModel::exchangeSessionDescription(std::string offer, const AnyValue::Map& request, Operation operation,
                                                  std::function<void(std::expected<std::string, TransportError>)> done)
{
    auto payload = request;
    payload["sdpOffer"] = AnyValue(std::move(offer));
    std::weak_ptr<bool> alive = alive_;
    environment_.call("createRealtimeClientSecret", AnyValue(std::move(payload)), std::nullopt,
                      [this, alive, operation, done = std::move(done)](Reply reply) {
                          // The backend's code and message are packed into the transport error, so
                          // that they come back through connect() and startFailed() can log them.
                          if (!reply)
                              return done(std::unexpected(TransportError(TransportFailure::exchange, "BackendError",
                                                                         static_cast<long>(reply.error().code),
                                                                         reply.error().message)));
                          const auto* data = reply->mapValue();
                          const auto* answer = data ? textAt(*data, "sdpAnswer") : nullptr;
                          if (!answer) return done(std::unexpected(TransportFailure::connection));
                          // Tested before members are written: the session id and watch token of a
                          // stopped attempt must not replace those of a newer one.
                          if (alive.expired() || !current(operation)) return done(std::unexpected(TransportFailure::cancelled));
                          const auto* live = textAt(*data, "liveSessionId");
                          setText(sessionID_, live ? *live : newUUID());
                          const auto* watch = textAt(*data, "watchToken");
                          // Stored in a member because connectTransport() was called before this
                          // token existed; its completion handler reads it from here. A reply
                          // without a token clears the field.
                          liveWatchToken_ = watch ? std::optional(*watch) : std::nullopt;
                          done(*answer);
                      });
}

// Opens the transport and begins the usage watch when the connection stands. Success here does not
// set connected_; that is left to markConnected().
void NativeVoiceModel::connectTransport(Operation operation, const std::string& secret,
                                        std::optional<std::string> watchToken, bool liveRoute, std::function<void()> started)
{
    std::weak_ptr<bool> alive = alive_;
    transport_->connect(secret, [this, alive, operation, watchToken = std::move(watchToken), liveRoute,
                                 started = std::move(started)](std::expected<void, TransportError> connected) {
        if (alive.expired()) return;
        if (!current(operation)) {
            if (started) started();
            return;
        }
        if (!connected) {
            startFailed(operation, {connected.error().type, connected.error().code});
            if (started) started();
            return;
        }
        // The secret route names the call by its id, which is read after connecting. If the id or
        // the token is absent, the watch is skipped and the conversation continues.
        if (!liveRoute && watchToken && realtime_ && realtime_->callID()) watchRealtimeCall(*realtime_->callID(), *watchToken);
        if (liveRoute && liveWatchToken_) watchRealtimeCall(std::nullopt, *liveWatchToken_);
        if (started) started();
    });
}

// Shows one general message for start failures and puts the type and code in the log. The test for
// the current operation keeps a late failure from stopping a newer conversation.
void NativeVoiceModel::startFailed(Operation operation, StartFailure failure)
{
    if (!current(operation)) return;
    voiceLog.error("Voice start failed: {} {}", failure.type, failure.code);
    fail("CHAT.GENERIC_ERROR");
}

// Stops first and sets the error afterwards, so listeners see the idle state before the text
// appears. stop() itself leaves error_ alone, which is why a message stays visible until the next
// start().
void NativeVoiceModel::fail(const std::string& key)
{
    voiceLog.error("Voice failed: {}", key);
    stop();
    setOptionalText(error_, environment_.translate(key));
}

// Ends the conversation and may also be called when none is running; start() does so each time.
// The order matters: what still needs the open transport or the current operation comes first,
// then both are released, and the closing of unfinished messages is queued last.
void NativeVoiceModel::stop()
{
    if (liveTurnTimer_) {
        environment_.timers->cancel(*liveTurnTimer_);
        liveTurnTimer_.reset();
    }
    // The close message and the pending turn need the transport and the turn state, so they
    // precede the resets below. takePending gives nothing when no turn is waiting.
    if (configuration_ && configuration_->model == "gpt-live-1" && transport_) {
        transport_->send({{"type", AnyValue("session.close")}});
        if (const auto pending = liveTurns_.takePending()) writeLiveTurn(pending->first, pending->second);
    }
    liveTurns_.reset();
    if (usageCheckpoint_) {
        environment_.timers->cancel(*usageCheckpoint_);
        usageCheckpoint_.reset();
    }
    // Records usage while operation_ and transport_ are still in place; after the lines below
    // there would be no session to read from.
    checkpointGeminiUsage();
    // From here on, replies and events that carry the old operation are no longer current,
    // including those that closing the transport may set off.
    operation_.reset();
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
    // The mute choice is dropped as well, so the next conversation begins with the microphone on.
    connecting_ = connected_ = muted_ = speaking_ = processing_ = false;
    inputLevel_ = 0;
    activeTool_.reset();
    Q_EMIT changed();
    // A second chain behind the former stop and every event already queued: the messages whose
    // answer never finished are closed once those are done.
    std::weak_ptr<bool> alive = alive_;
    // The former task and the event queue are copied into the captures before finishingTask_ is
    // overwritten. This keeps the chain whole: after two quick stops, the second task still waits
    // for the first.
    finishingTask_ = VoiceTask::run([this, alive, previous = finishingTask_, queue = eventQueue_](VoiceTask::Done done) mutable {
        if (alive.expired()) return done();
        finishUnfinishedMessages(std::move(previous), std::move(queue), std::move(done));
    });
}

// Has no effect before the connection stands, so muted_ cannot be set while connecting. The level
// is put to zero at once, as the meter would otherwise keep its last value.
void NativeVoiceModel::toggleMute()
{
    if (!connected_) return;
    muted_ = !muted_;
    if (muted_) inputLevel_ = 0;
    Q_EMIT changed();
    if (transport_) transport_->setMicrophoneEnabled(!muted_);
}

// Cancels the deadline before anything else, so it cannot end a conversation that has just
// connected. The microphone is switched according to muted_ as the last step, after listeners have
// been told.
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

// Keeps the shown level between 0 and 1: 1.7 becomes 1, -0.2 becomes 0, and a NaN also gives 0.
// While muted the result is 0 whatever the transport reports. An unchanged level sends no signal,
// which matters because levels come in often.
void NativeVoiceModel::updateInputLevel(double level, Operation operation)
{
    if (!current(operation)) return;
    double shown = 0;
    if (!muted_ && !std::isnan(level)) shown = std::clamp(level, 0.0, 1.0);
    if (shown == inputLevel_) return;
    inputLevel_ = shown;
    Q_EMIT changed();
}

// Asks the backend to watch the call's usage. The call id is added when known; the live route
// sends the token alone. The reply handler captures nothing from the model, so it may run after
// the conversation or the model has ended, and a failure is logged without disturbing the
// conversation.
void NativeVoiceModel::watchRealtimeCall(const std::optional<std::string>& callID, const std::string& watchToken)
{
    auto payload = AnyValue::map({{"watchToken", watchToken}});
    if (callID) (*payload.mapValue())["callId"] = AnyValue(*callID);
    environment_.call("watchRealtimeCall", std::move(payload), 3600.0, [](Reply reply) {
        if (!reply)
            voiceLog.error("REALTIME_USAGE_NOT_WATCHED {}", static_cast<int>(reply.error().code));
    });
}

} // namespace Korvane
