// How the realtime stand-in serves client secrets and calls over HTTPS with a certificate of its own.

#include "CloudBackend/Server/RealtimeServiceServer.h"

#include "CloudBackend/Server/RealtimeConversation.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/SystemRandom.h"

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace CloudBackend {

using DesktopCore::JSONValue;

namespace {

constexpr std::size_t largestOffer = 64 * 1024;
// Bounds the memory that unredeemed secrets can take; issueSecret drops an entry before it would
// exceed this.
constexpr std::size_t mostSecrets = 1000;

// Sixteen bytes become 32 hex digits after the prefix, so "ek_" gives a text of 35 characters. The
// padding in "{:02x}" keeps that length fixed: byte 10 is written "0a", not "a".
std::string randomText(std::string_view prefix)
{
    std::array<std::uint8_t, 16> bytes{};
    (void)DesktopCore::fillRandom(bytes);
    std::string text(prefix);
    for (const auto byte : bytes) text += fmt::format("{:02x}", byte);
    return text;
}

// A key and its certificate, freed together.
struct Credential {
    // Both pointers are owned here. Copying is deleted because two copies would free the same
    // objects twice.
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    Credential() = default;
    Credential(const Credential&) = delete;
    Credential& operator=(const Credential&) = delete;
    ~Credential()
    {
        // Both free functions accept null, so a Credential that makeCertificate filled only in
        // part is still released properly.
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

// With no issuer the certificate is self-signed and becomes an authority; with one it is a server
// certificate signed by that issuer's key. The caller must therefore finish the authority before
// making the server's. On false, what was made so far stays in "made" and is freed with it.
bool makeCertificate(Credential& made, const char* commonName, const Credential* issuer, long serial)
{
    made.key = EVP_EC_gen("P-256");
    made.certificate = X509_new();
    if (!made.key || !made.certificate) return false;
    X509* certificate = made.certificate;
    // X.509 counts versions from zero, so 2 means version 3, the one that allows the extensions
    // added below.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Validity begins an hour in the past, so a clock slightly behind still accepts the
    // certificate, and ends 30 days from now (2,592,000 seconds). A server that runs longer than
    // that needs a restart to get a new certificate.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 30L * 24 * 3600);
    // OpenSSL takes its own reference to the key, so "made" keeps its reference and frees it
    // separately.
    X509_set_pubkey(certificate, made.key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // The issuer name must equal the subject name of the signing certificate, or a client cannot
    // build the chain; a self-signed certificate names itself.
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer->certificate) : name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context tells the extension builder which certificate issues and which is issued; for
    // the authority both are the same.
    X509V3_set_ctx(&context, issuer ? issuer->certificate : certificate, certificate, nullptr, nullptr, 0);
    const auto extend = [&](int nid, const char* value) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        if (!extension) return false;
        // X509_add_ext stores a copy, which is why the extension is freed right after it.
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
        return true;
    };
    const bool extended = issuer ? extend(NID_basic_constraints, "critical,CA:FALSE") &&
                                       extend(NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") && extend(NID_ext_key_usage, "serverAuth")
                                 : extend(NID_basic_constraints, "critical,CA:TRUE") && extend(NID_key_usage, "critical,keyCertSign,cRLSign");
    // Signing comes last because the signature covers all fields and extensions set before it.
    // X509_sign returns the signature's size, or 0 on failure.
    return extended && X509_sign(certificate, issuer ? issuer->key : made.key, EVP_sha256()) > 0;
}

// Gives the text after "Bearer ", or nothing when the header is absent, uses another scheme or has
// an empty token. The prefix is 7 characters long, so a size of exactly 7 means that no token
// follows.
std::optional<std::string> bearer(const httplib::Request& request)
{
    const auto authorization = request.get_header_value("Authorization");
    if (!authorization.starts_with("Bearer ") || authorization.size() == 7) return std::nullopt;
    return authorization.substr(7);
}

// Builds the error body both endpoints share: {"error": {"type", "code", "message"}}. The handlers
// write "return refuse(...)" so that a refusal also ends the handler.
void refuse(httplib::Response& response, int status, std::string_view code, std::string_view message)
{
    response.status = status;
    response.set_content(
        JSONValue::object({{"error", JSONValue::object({{"type", "invalid_request_error"}, {"code", code}, {"message", message}})}}).jsonString(),
        "application/json");
}

} // namespace

struct RealtimeServiceServer::State {
    RealtimeServiceOptions options;
    // Made anew for each State, so a key from an earlier server does not open this one.
    std::string key = randomText("sk-local-");
    // Declared before "http", so the credentials are destroyed after the server that was built
    // from them.
    Credential authority;
    Credential server;
    std::unique_ptr<httplib::SSLServer> http;
    // Must be joined before State is destroyed, since destroying a joinable std::thread ends the
    // process; stop() does the join.
    std::thread serving;
    int port = 0;
    // Guards secrets, calls and stopped. The options, key and port are set before the serving
    // thread starts and only read afterwards, so they need no lock.
    mutable std::mutex mutex;
    // Client secrets not yet used, with the session each was made for.
    std::map<std::string, JSONValue> secrets;
    // Owns the open calls by the id given in the Location header. Ended ones stay until takeEnded
    // removes them, so the size can exceed what openCalls() reports.
    std::map<std::string, std::unique_ptr<RealtimeConversation>> calls;
    bool stopped = false;

    // Lets go of the calls that ended; with the lock held.
    std::vector<std::unique_ptr<RealtimeConversation>> takeEnded()
    {
        // The calls are handed to the caller rather than destroyed here, so that their destructors
        // run after the lock is released.
        std::vector<std::unique_ptr<RealtimeConversation>> ended;
        for (auto call = calls.begin(); call != calls.end();)
            if (call->second->ended()) {
                ended.push_back(std::move(call->second));
                // erase returns the next entry, so the iterator moves on only in the other branch;
                // doing both would skip a call.
                call = calls.erase(call);
            } else {
                ++call;
            }
        return ended;
    }

    void issueSecret(const httplib::Request& request, httplib::Response& response);
    void answerCall(const httplib::Request& request, httplib::Response& response);
};

void RealtimeServiceServer::State::issueSecret(const httplib::Request& request, httplib::Response& response)
{
    // A missing header gives an empty optional, which is unequal to any key, so one comparison
    // covers both the absent and the wrong key. A client secret is not accepted here.
    if (bearer(request) != key) return refuse(response, 401, "invalid_api_key", "The service key is missing or wrong.");
    const auto parsed = JSONValue::parse(request.body);
    if (!parsed || !parsed->objectValue()) return refuse(response, 400, "invalid_json", "The body is not a JSON object.");
    const auto* given = (*parsed)["session"];
    // A missing session, or one that is not an object, becomes an empty object instead of an
    // error. The copy is needed because "given" points into the parsed body.
    const JSONValue session = given && given->objectValue() ? *given : JSONValue::object({});
    const auto secret = randomText("ek_");
    {
        const std::lock_guard lock(mutex);
        // The map is ordered by the secret's random text, so the entry dropped at the limit is an
        // arbitrary one, not the oldest.
        if (secrets.size() >= mostSecrets) secrets.erase(secrets.begin());
        secrets.emplace(secret, session);
    }
    const auto expires = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() + 600;
    response.set_content(JSONValue::object({{"value", secret}, {"expires_at", static_cast<std::int64_t>(expires)}, {"session", session}}).jsonString(),
                         "application/json");
}

void RealtimeServiceServer::State::answerCall(const httplib::Request& request, httplib::Response& response)
{
    // Only the start is compared, so a type with parameters such as "application/sdp;
    // charset=utf-8" passes.
    if (!request.get_header_value("Content-Type").starts_with("application/sdp"))
        return refuse(response, 400, "invalid_content_type", "The offer must be application/sdp.");
    const auto token = bearer(request);
    if (!token) return refuse(response, 401, "invalid_api_key", "A service key or client secret is required.");
    // These text checks come before the secret is looked up, so an offer refused here leaves its
    // secret usable. The largest offer accepted is 65,536 bytes.
    if (request.body.size() > largestOffer || !request.body.starts_with("v=0") || request.body.find("m=application") == std::string::npos ||
        request.body.find("a=ice-ufrag:") == std::string::npos)
        return refuse(response, 400, "invalid_offer", "The body is not an SDP offer with a data channel.");
    RealtimeConversationOptions conversation;
    conversation.modelServer = options.modelServer;
    // Declared outside the locked block so that ended calls outlive the lock, also when a refusal
    // returns from inside it.
    std::vector<std::unique_ptr<RealtimeConversation>> ended;
    {
        const std::lock_guard lock(mutex);
        if (stopped) return refuse(response, 503, "shutting_down", "The service is stopping.");
        // The service key can open any number of calls and brings no session of its own; any other
        // token must be a stored secret.
        if (*token != key) {
            const auto found = secrets.find(*token);
            if (found == secrets.end()) return refuse(response, 401, "invalid_client_secret", "The client secret is unknown or used.");
            conversation.session = std::move(found->second);
            // Looked up and erased under the same lock, so two requests with one secret cannot
            // both succeed.
            secrets.erase(found);
        }
        // Ended calls are removed before the count, so they do not use up places.
        ended = takeEnded();
        if (calls.size() >= mostCalls) return refuse(response, 429, "too_many_calls", "Too many calls are open.");
    }
    ended.clear();
    // Answering runs without the lock, so other requests and openCalls() need not wait for it.
    auto call = RealtimeConversation::answer(request.body, std::move(conversation));
    if (!call) return refuse(response, 400, "invalid_offer", call.error());
    const auto id = randomText("rtc_");
    // Read before the call is moved into the map, since "call" holds nothing after that.
    const auto answer = (*call)->answerDescription();
    {
        const std::lock_guard lock(mutex);
        // Stopped while the offer was answered: the call ends with the server.
        if (stopped) return refuse(response, 503, "shutting_down", "The service is stopping.");
        // From here the map owns the call, and stop() will find and close it.
        calls.emplace(id, std::move(*call));
    }
    response.status = 201;
    response.set_header("Location", "/v1/realtime/calls/" + id);
    response.set_content(answer, "application/sdp");
}

std::expected<std::unique_ptr<RealtimeServiceServer>, BackendError> RealtimeServiceServer::start(RealtimeServiceOptions options)
{
    auto state = std::make_unique<State>();
    state->options = std::move(options);
    const auto failed = [](std::string what) {
        return std::unexpected(BackendError(Service::functions, StatusCode::unavailable, "realtime service: " + what));
    };
    // The authority has to be complete first, because its name and key go into the server's
    // certificate.
    if (!makeCertificate(state->authority, "korvane-backend realtime authority", nullptr, 1) ||
        !makeCertificate(state->server, "127.0.0.1", &state->authority, 2))
        return failed("no certificate could be made");
    FILE* file = std::fopen(state->options.authorityFile.c_str(), "w");
    if (!file) return failed("cannot write " + state->options.authorityFile.string());
    // Only the certificate is written, so callers can verify the server while the authority's
    // private key stays in memory.
    const bool written = PEM_write_X509(file, state->authority.certificate) == 1;
    // fclose is called first in the condition so the file is closed either way. Its result counts
    // too, as buffered data may fail to reach the disk only then.
    if (std::fclose(file) != 0 || !written) return failed("cannot write " + state->options.authorityFile.string());
    state->http = std::make_unique<httplib::SSLServer>(state->server.certificate, state->server.key);
    if (!state->http->is_valid()) return failed("TLS cannot be set up");
    // The limit of 1 MiB holds for both endpoints; answerCall applies its smaller limit for offers
    // itself.
    state->http->set_payload_max_length(1024 * 1024);
    // The handlers keep this plain pointer. It stays valid when "state" moves into the server
    // object, because the move transfers ownership and leaves the State where it is.
    auto* raw = state.get();
    state->http->Post("/v1/realtime/client_secrets", [raw](const httplib::Request& request, httplib::Response& response) {
        raw->issueSecret(request, response);
    });
    state->http->Post("/v1/realtime/calls", [raw](const httplib::Request& request, httplib::Response& response) {
        raw->answerCall(request, response);
    });
    // Binding happens here and not on the thread, so the port is known and a failure can be
    // reported before start() returns. Both ways of failing end as a value of 0 or less.
    state->port = state->options.port == 0 ? state->http->bind_to_any_port("127.0.0.1")
                                            : (state->http->bind_to_port("127.0.0.1", state->options.port) ? state->options.port : -1);
    if (state->port <= 0) return failed(fmt::format("port {} cannot be bound", state->options.port));
    state->serving = std::thread([raw] { raw->http->listen_after_bind(); });
    return std::unique_ptr<RealtimeServiceServer>(new RealtimeServiceServer(std::move(state)));
}

RealtimeServiceServer::RealtimeServiceServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

RealtimeServiceServer::~RealtimeServiceServer() { stop(); }

std::string RealtimeServiceServer::baseURL() const { return fmt::format("https://127.0.0.1:{}/v1", state_->port); }

const std::string& RealtimeServiceServer::serviceKey() const { return state_->key; }

const std::filesystem::path& RealtimeServiceServer::authorityFile() const { return state_->options.authorityFile; }

std::size_t RealtimeServiceServer::openCalls() const
{
    const std::lock_guard lock(state_->mutex);
    // Counts past ended calls without removing them, which is left to the next answered request.
    return static_cast<std::size_t>(std::ranges::count_if(state_->calls, [](const auto& call) { return !call.second->ended(); }));
}

void RealtimeServiceServer::stop()
{
    {
        const std::lock_guard lock(state_->mutex);
        // A second call returns at once, so stopping by hand and then destroying the object is
        // fine.
        if (state_->stopped) return;
        // Set before the server is halted: a handler still answering an offer sees it at its
        // second check and drops its call instead of adding one that nobody would close.
        state_->stopped = true;
    }
    state_->http->stop();
    // The mutex is not held here, since a handler that is still finishing may need it.
    if (state_->serving.joinable()) state_->serving.join();
    std::map<std::string, std::unique_ptr<RealtimeConversation>> calls;
    {
        const std::lock_guard lock(state_->mutex);
        // The calls are moved out under the lock and closed after it, so close() does not run
        // while the mutex is held.
        calls = std::move(state_->calls);
    }
    for (auto& [id, call] : calls) call->close();
}

} // namespace CloudBackend
