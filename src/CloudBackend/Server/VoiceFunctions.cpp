// The local server's voice functions: realtime access checks and the client secrets of live conversations.

#include "CloudBackend/Server/VoiceFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallValues.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/TextForms.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/SystemRandom.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace CloudBackend {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;

// Appends 18 characters to the prefix, one for each random byte, so "watch_" gives a token of 24.
// The alphabet must keep its 64 characters: 64 divides 256 evenly, so each character stands for
// four byte values, and a shorter alphabet would be indexed past its end. Byte 65 gives 65 % 64 =
// 1, the letter B.
std::string randomToken(std::string_view prefix)
{
    std::array<unsigned char, 18> bytes{};
    (void)DesktopCore::fillRandom({bytes.data(), bytes.size()});
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    std::string token(prefix);
    for (const auto byte : bytes) token += alphabet[byte % 64];
    return token;
}

// A refusal's message is what the caller's logbook shows a person, in the platform's language; how to
// set the server up is the operator's, in the server's own log.
BackendError notSetUp(std::string_view operatorHint)
{
    // The hint goes to the log alone; the message returned below does not tell the caller which
    // option is absent.
    DesktopCore::Logger("KorvaneBackend", "Voice").notice("a live voice start was refused: {}", operatorHint);
    return functionsError(StatusCode::failedPrecondition, "Spraakgesprekken zijn op deze server niet ingesteld.");
}

// Holds what the registered voice functions share: the settings, the HTTP client and the watch
// tokens. createSecret issues a token that record later looks up, so both must work on the same
// instance. Methods that dereference context.uid rely on registerVoiceFunctions having checked it.
class VoiceFunctions {
public:
    VoiceFunctions(std::weak_ptr<LocalBackend> backend, std::optional<RealtimeServiceSettings> service,
                   std::optional<std::string> geminiRelay)
        : backend_(std::move(backend)), service_(std::move(service)), geminiRelay_(std::move(geminiRelay))
    {
    }

    // The caller's tenant key, or the refusal to give.
    std::expected<std::string, BackendError> tenantOf(LocalBackend& engine, const CallContext& context) const
    {
        // The lookup can fail, or succeed without finding a tenant. Turning the second case into
        // an error as well means that callers get either a key or a refusal.
        const auto key = TRY(callerTenantKey(engine, AnyValue(context.claims)));
        if (!key) return std::unexpected(functionsError(StatusCode::permissionDenied, "the caller belongs to no tenant"));
        return *key;
    }

    std::shared_ptr<Firestore> databaseOf(LocalBackend& engine, const std::string& tenant) const
    {
        return engine.firestore(tenant == "default" ? std::string(defaultDatabaseName) : tenant);
    }

    // No records, records without fields and a "liveSpraak" that is not true all give false. Two
    // records with false and true give true, since one grant is enough. At most 20 records are
    // read, so a grant beyond those is not seen.
    std::expected<bool, BackendError> allowed(LocalBackend& engine, const CallContext& context) const
    {
        const auto tenant = TRY(tenantOf(engine, context));
        // Any of the tenant's limits records may grant it.
        const auto limits = TRY(databaseOf(engine, tenant)->collection("limieten").limit(20).get());
        return std::ranges::any_of(limits.documents, [](const DocumentSnapshot& record) {
            if (!record.fields) return false;
            const auto found = record.fields->find("liveSpraak");
            return found != record.fields->end() && found->second.boolValue() == true;
        });
    }

    // A tenant without the right is not an error here: the caller gets {allowed: false}, where
    // createSecret turns the same result into permissionDenied.
    Reply checkAccess(LocalBackend& engine, const CallContext& context) const
    {
        return AnyValue::map({{"allowed", TRY(allowed(engine, context))}});
    }

    // A call that passes the access test ends in one of three answers: a relay ticket, an SDP
    // answer or a client secret. The access test runs here too, so the result does not depend on
    // checkRealtimeAccess having been called first.
    Reply createSecret(LocalBackend& engine, const CallContext& context, const AnyValue& payload)
    {
        if (!payload.mapValue()) return std::unexpected(functionsError(StatusCode::invalidArgument, "expected a map"));
        if (!TRY(allowed(engine, context)))
            return std::unexpected(functionsError(StatusCode::permissionDenied, "Spraakgesprekken zijn voor deze organisatie niet toegestaan."));
        // This branch comes before the test of service_, so a server with only a relay configured
        // can still answer it. It returns without a watch token.
        if (const auto* relay = payload["supportsGeminiLiveRelay"]; relay && relay->boolValue() == true) {
            const auto* model = text(payload, "model");
            if (!model || *model != "gemini-live")
                return std::unexpected(functionsError(StatusCode::invalidArgument, "a relay serves only gemini-live"));
            if (!geminiRelay_) return std::unexpected(notSetUp("no Gemini relay is configured: start the server with --gemini-relay"));
            // The ticket admits one conversation; the relay holds the model session on its side.
            return AnyValue::map({{"relayUrl", *geminiRelay_}, {"value", randomToken("relay_")}});
        }
        if (!service_) return std::unexpected(notSetUp("no realtime service is configured: start the server with --realtime-server"));
        const auto* model = text(payload, "model");
        if (!model || model->empty()) return std::unexpected(functionsError(StatusCode::invalidArgument, "model is required"));
        // The token is tied to the caller's uid and made before the service is asked, so that both
        // answers below can carry it. If the request then fails, its entry simply stays in the
        // map.
        const auto watchToken = rememberWatch(*context.uid);
        if (const auto* offer = text(payload, "sdpOffer")) {
            // An SDP text opens with its version line "v=0", so this short test turns away other
            // texts before a request goes out. The service's answer has to pass the same test.
            if (!offer->starts_with("v=0")) return std::unexpected(functionsError(StatusCode::invalidArgument, "sdpOffer is not an SDP offer"));
            DesktopCore::HttpRequest request;
            request.method = "POST";
            request.url = service_->baseURL + "/realtime/calls";
            // The server posts the offer itself, so the API key travels in this header and is not
            // part of the reply to the caller.
            request.headers = {{"Authorization", "Bearer " + service_->apiKey}, {"Content-Type", "application/sdp"}};
            request.body = *offer;
            request.timeout = std::chrono::seconds(30);
            request.certificateAuthorities = service_->certificateAuthorities;
            const auto reply = client_.send(request, context.cancellation);
            // A failed connection, an error status and a successful reply that is not SDP all give
            // the caller the same unavailable error.
            if (!reply || !reply->isSuccess() || !reply->body.starts_with("v=0"))
                return std::unexpected(functionsError(StatusCode::unavailable, "De spraakdienst gaf geen antwoord op het gesprek."));
            // The session id is the last segment of the Location header: "/realtime/calls/abc"
            // gives "abc", and a value without a slash is used whole. Without the header the
            // random "live_" id is sent, so the field is present either way.
            std::string session = randomToken("live_");
            if (const auto location = reply->header("Location")) {
                const auto slash = location->rfind('/');
                session = std::string(slash == std::string_view::npos ? *location : location->substr(slash + 1));
            }
            return AnyValue::map({{"sdpAnswer", reply->body}, {"liveSessionId", session}, {"watchToken", watchToken}});
        }
        DesktopCore::HttpRequest request;
        request.method = "POST";
        request.url = service_->baseURL + "/realtime/client_secrets";
        request.headers = {{"Authorization", "Bearer " + service_->apiKey}, {"Content-Type", "application/json"}};
        const auto* voice = text(payload, "voice");
        // A missing prompt is sent as an empty string and a missing voice as "marin". Building the
        // body through JSONValue keeps quotes and line breaks in the prompt from breaking the
        // JSON.
        request.body = JSONValue::object({{"session", JSONValue::object({{"type", "realtime"},
                                                                         {"model", *model},
                                                                         {"instructions", text(payload, "systeemPrompt")
                                                                                              ? *text(payload, "systeemPrompt")
                                                                                              : std::string()},
                                                                         {"voice", voice ? *voice : std::string("marin")}})}})
                           .jsonString();
        request.timeout = std::chrono::seconds(30);
        request.certificateAuthorities = service_->certificateAuthorities;
        const auto reply = client_.send(request, context.cancellation);
        if (!reply || !reply->isSuccess())
            return std::unexpected(functionsError(StatusCode::unavailable, "the realtime service gave no client secret"));
        const auto parsed = JSONValue::parse(reply->body);
        // The body may not be valid JSON, so parsed is tested before it is indexed. A value that
        // is absent, not text or empty ends in the same error, so a success carries a non-empty
        // secret.
        const auto* value = parsed ? (*parsed)["value"] : nullptr;
        if (!value || !value->stringValue() || value->stringValue()->empty())
            return std::unexpected(functionsError(StatusCode::unavailable, "the realtime service gave no client secret"));
        // The session id is generated here and not read from the service's reply; only "value"
        // comes from there.
        return AnyValue::map({{"value", *value->stringValue()},
                              {"session", AnyValue::map({{"id", randomToken("sess_")}})},
                              {"baseURL", service_->baseURL},
                              {"watchToken", watchToken}});
    }

    // Serves both reporting functions, told apart by kind. The payload is stored as it came, in
    // the tenant's database, while uid and recordedAt are set on this side and do not depend on
    // what the caller sent.
    Reply record(LocalBackend& engine, const CallContext& context, const std::string& kind, const AnyValue& payload)
    {
        const auto tenant = TRY(tenantOf(engine, context));
        if (!payload.mapValue()) return std::unexpected(functionsError(StatusCode::invalidArgument, "expected a map"));
        // The token must be known and belong to this uid: one issued to user "a" is refused for
        // user "b". It is not used up, so several reports can carry the same token. Other kinds
        // are recorded without one.
        if (kind == "watch") {
            const auto* token = text(payload, "watchToken");
            if (!token || !knownWatch(*token, *context.uid))
                return std::unexpected(functionsError(StatusCode::permissionDenied, "unknown watch token"));
        }
        AnyValue::Map entry{{"kind", AnyValue(kind)},
                            {"uid", AnyValue(*context.uid)},
                            {"payload", payload},
                            {"recordedAt", FieldValue::serverTimestamp()}};
        TRY(databaseOf(engine, tenant)->collection("realtimeUsage").add(entry));
        return AnyValue::map({{"recorded", true}});
    }

    Reply executeTool(LocalBackend& engine, const CallContext& context, const AnyValue& payload)
    {
        const auto* tool = text(payload, "toolName");
        if (!tool) return std::unexpected(functionsError(StatusCode::invalidArgument, "toolName is required"));
        // The name comes from the request, so the message repeats no more than its first 64 bytes.
        if (*tool != "search_documents")
            return std::unexpected(functionsError(StatusCode::failedPrecondition, "the tool " + tool->substr(0, 64) + " is not available here"));
        const auto* arguments = payload["arguments"];
        const auto* query = arguments ? text(*arguments, "query") : nullptr;
        std::vector<std::string> words;
        if (query) {
            std::string word;
            // The added space closes the last word, which would otherwise not be stored. Bytes
            // from 0x80 up count as letters, so a UTF-8 character such as "é" does not split a
            // word. "Plan v2 budget" gives "plan" and "budget"; "v2" has only two bytes and is
            // dropped.
            for (const char c : lowered(*query) + " ") {
                // std::isalnum is undefined for negative values, which a plain char can hold,
                // hence the cast.
                if (std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) word += c;
                else if (!word.empty()) {
                    if (word.size() > 2) words.push_back(word);
                    word.clear();
                }
            }
        }
        const auto uid = *context.uid;
        // The query fetches only records whose ownerUid is the caller, so the word matching below
        // works on that person's files alone.
        const auto records = TRY(engine.firestore()->collection("bestanden").where("ownerUid", FilterOperator::equal, uid).get());
        AnyValue::Array sources;
        std::string content;
        for (const auto& document : records.documents) {
            if (!document.fields) continue;
            const AnyValue fields(*document.fields);
            const auto* name = text(fields, "originalFileName");
            const auto* summary = text(fields, "samenvatting");
            const auto haystack = lowered((name ? *name : "") + " " + (summary ? *summary : ""));
            // One matching word is enough, and it may match inside a longer one: "plan" finds
            // "planning". With no usable words, as for a missing query or "v2", each document
            // counts as a hit.
            const bool hit = words.empty() || std::ranges::any_of(words, [&](const std::string& word) {
                                 return haystack.find(word) != std::string::npos;
                             });
            // The first five hits in the order of the query are kept; there is no ranking by
            // number of matching words.
            if (!hit || sources.size() >= 5) continue;
            const auto id = document.path.substr(document.path.rfind('/') + 1);
            const auto title = name ? *name : id;
            // The text and the source list grow together, with the same titles in the same order.
            // A record without a file name uses its id as the title. A file "plan.pdf" with the
            // summary "Budget" gives the line "- plan.pdf: Budget".
            content += (content.empty() ? "" : "\n") + ("- " + title) + (summary ? ": " + *summary : "");
            sources.push_back(AnyValue::map({{"title", title}, {"url", "korvane://bestanden/" + id}}));
        }
        // The text says so when nothing was found, so the caller gets a normal result with an
        // empty source list and not an error.
        if (sources.empty()) content = "No matching documents.";
        return AnyValue::map({{"content", content}, {"sources", AnyValue(std::move(sources))}});
    }

    std::shared_ptr<LocalBackend> engine() const { return backend_.lock(); }

private:
    std::string rememberWatch(const std::string& uid)
    {
        const std::lock_guard lock(mutex_);
        auto token = randomToken("watch_");
        // Clearing comes before the insert, so the new token survives it. The map can reach 10,001
        // entries; the next call then empties it, and record refuses the tokens issued before
        // that.
        if (watches_.size() > 10'000) watches_.clear();
        watches_.emplace(token, uid);
        return token;
    }

    bool knownWatch(const std::string& token, const std::string& uid)
    {
        const std::lock_guard lock(mutex_);
        const auto found = watches_.find(token);
        return found != watches_.end() && found->second == uid;
    }

    // The registered functions own this object through a shared pointer, so a strong pointer here
    // would let them keep the backend alive.
    std::weak_ptr<LocalBackend> backend_;
    // Empty means that no service is configured, and createSecret answers with notSetUp. The same
    // holds for geminiRelay_, and each can be set without the other.
    std::optional<RealtimeServiceSettings> service_;
    std::optional<std::string> geminiRelay_;
    DesktopCore::HttpClient client_;
    // Guards watches_. rememberWatch and knownWatch each release it on return, so it is not held
    // while createSecret waits for the service.
    std::mutex mutex_;
    // Maps a watch token to the uid it was issued to. It lives in memory only, so tokens are
    // unknown after a restart.
    std::map<std::string, std::string> watches_;
};

} // namespace

void registerVoiceFunctions(const std::shared_ptr<LocalBackend>& backend, std::optional<RealtimeServiceSettings> service,
                            std::optional<std::string> geminiRelay)
{
    // One instance serves all five functions. Each registered lambda shares ownership of it, so it
    // lives as long as one of them does.
    auto functions = std::make_shared<VoiceFunctions>(backend, std::move(service), std::move(geminiRelay));
    // Puts the same checks before each body. The locked engine stays in a local variable, so the
    // backend cannot be destroyed while the body runs.
    const auto add = [&](const std::string& name, auto body) {
        backend->functionRegistry().registerFunction(
            name, [functions, body](const AnyValue& request, const CallContext& context, const StreamMessageHandler&) -> Reply {
                const auto engine = functions->engine();
                if (!engine) return std::unexpected(functionsError(StatusCode::unavailable, "the backend is shutting down"));
                // The bodies dereference context.uid without testing it, so this check must stay
                // ahead of them.
                if (!context.uid || !isValidPathSegmentID(*context.uid))
                    return std::unexpected(functionsError(StatusCode::unauthenticated, "sign in first"));
                return body(*functions, *engine, context, callPayload(request));
            });
    };
    add("checkRealtimeAccess", [](VoiceFunctions& voice, LocalBackend& engine, const CallContext& context, const AnyValue&) {
        return voice.checkAccess(engine, context);
    });
    add("createRealtimeClientSecret", [](VoiceFunctions& voice, LocalBackend& engine, const CallContext& context, const AnyValue& payload) {
        return voice.createSecret(engine, context, payload);
    });
    // The kind given here must match the text that record compares with, or the token check would
    // be skipped.
    add("watchRealtimeCall", [](VoiceFunctions& voice, LocalBackend& engine, const CallContext& context, const AnyValue& payload) {
        return voice.record(engine, context, "watch", payload);
    });
    add("reportGeminiLiveUsage", [](VoiceFunctions& voice, LocalBackend& engine, const CallContext& context, const AnyValue& payload) {
        return voice.record(engine, context, "geminiUsage", payload);
    });
    add("executeRealtimeTool", [](VoiceFunctions& voice, LocalBackend& engine, const CallContext& context, const AnyValue& payload) {
        return voice.executeTool(engine, context, payload);
    });
}

} // namespace CloudBackend
