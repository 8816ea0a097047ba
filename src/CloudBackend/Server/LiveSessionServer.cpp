// How the local stand-in of the live voice endpoint speaks WebSocket, listens to audio and answers it.

#include "CloudBackend/Server/LiveSessionServer.h"
#include "CloudBackend/Server/UtteranceListener.h"

#include "DesktopCore/Base64.h"

#include <fmt/format.h>
#include <openssl/sha.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace CloudBackend {

using DesktopCore::JSONValue;

namespace {

// Accepts WebSocket connections on the loopback address and plays each caller's speech back to
// them. One acceptor thread gives every connection its own session thread, which passes the HTTP
// handshake and then loops: read a message, parse it as JSON, feed its audio to the listener,
// answer. The helpers block on the socket, so a session ends when a read or write fails. Stopping
// relies on that: it wakes and joins the acceptor, shuts the open sockets down and joins the
// sessions. A mutex guards the socket and thread lists they share.
constexpr std::size_t largestHandshake = 16 * 1024;
constexpr std::size_t largestMessage = 16 * 1024 * 1024;
// Half a second of 24 kHz 16-bit audio, at 48000 bytes a second. It must stay even, or a sample
// would be split over two messages.
constexpr std::size_t answerChunkBytes = 24000;

// The values are the ones on the wire. Control frames start at closing, so readMessage tells them
// apart with one comparison.
enum Opcode : std::uint8_t { continuation = 0, text = 1, binary = 2, closing = 8, ping = 9, pong = 10 };

// The kernel may take only part of the bytes, so the rest is offered again until nothing is left;
// empty input succeeds at once.
bool sendAll(int socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and by default end the whole process.
        const auto sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Reads exactly `size` bytes; false when the peer went away or the server stops.
bool readExactly(int socket, char* into, std::size_t size)
{
    while (size > 0) {
        const auto got = ::recv(socket, into, size, 0);
        if (got <= 0) return false;
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::string lower(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can be.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
}

// Answers the client's handshake key as RFC 6455 asks: the key's text, not decoded, is joined to
// the protocol's fixed GUID, hashed with SHA-1 and put in base64. The 20-byte digest gives 28
// characters.
std::string acceptKey(const std::string& key)
{
    const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    return DesktopCore::base64Encode(std::span<const std::uint8_t>(digest, SHA_DIGEST_LENGTH));
}

// Builds a whole message as one frame: 0x80 marks it final, so text starts with 0x81. The length
// byte leaves its high bit clear, because a server does not mask. Up to 125 bytes the length
// stands in that byte; 300 bytes become 126 followed by 0x01 0x2C; above 65535 it is 127 and eight
// bytes, highest first.
std::string frame(Opcode opcode, std::string_view payload)
{
    std::string out;
    out += static_cast<char>(0x80 | opcode);
    if (payload.size() < 126) {
        out += static_cast<char>(payload.size());
    } else if (payload.size() <= 0xFFFF) {
        out += static_cast<char>(126);
        out += static_cast<char>((payload.size() >> 8) & 0xFF);
        out += static_cast<char>(payload.size() & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((payload.size() >> shift) & 0xFF);
    }
    out += payload;
    return out;
}

// The payload is the code in two bytes, highest first, then the reason: 1000 becomes 0x03 0xE8.
// Control frames hold at most 125 bytes, which leaves 123 for the reason.
std::string closeFrame(int code, std::string_view reason = {})
{
    std::string payload{static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
    payload += reason;
    return frame(closing, payload);
}

// One message of the client: its opcode and the whole payload; none when the connection ended.
struct Message {
    Opcode opcode;
    std::string payload;
};

// Joins the fragments of one message, answering pings on the way. None means the session must end;
// tooLarge is set only when the size was the cause, so that the caller can still send a fitting
// close code.
std::optional<Message> readMessage(int socket, bool& tooLarge)
{
    std::optional<Opcode> first;
    std::string payload;
    for (;;) {
        unsigned char head[2];
        if (!readExactly(socket, reinterpret_cast<char*>(head), 2)) return std::nullopt;
        const bool fin = head[0] & 0x80;
        const auto opcode = static_cast<Opcode>(head[0] & 0x0F);
        const bool masked = head[1] & 0x80;
        std::uint64_t length = head[1] & 0x7F;
        if (length == 126 || length == 127) {
            unsigned char extended[8];
            const std::size_t bytes = length == 126 ? 2 : 8;
            if (!readExactly(socket, reinterpret_cast<char*>(extended), bytes)) return std::nullopt;
            length = 0;
            // The extended length is big-endian: bytes 0x01 0x2C give 1 * 256 + 44 = 300.
            for (std::size_t index = 0; index < bytes; ++index) length = (length << 8) | extended[index];
        }
        // Clients mask every frame (RFC 6455, 5.1).
        if (!masked) return std::nullopt;
        // Checked before the buffer is allocated, since the length is only what the client claims.
        // Testing the length alone first keeps the sum from wrapping round for a 64-bit length.
        // The limit holds for all fragments together.
        if (length > largestMessage || payload.size() + length > largestMessage) {
            tooLarge = true;
            return std::nullopt;
        }
        unsigned char mask[4];
        if (!readExactly(socket, reinterpret_cast<char*>(mask), 4)) return std::nullopt;
        std::string part(static_cast<std::size_t>(length), '\0');
        if (length > 0 && !readExactly(socket, part.data(), part.size())) return std::nullopt;
        // The four mask bytes repeat over the payload and start anew with each frame, so the index
        // counts within this part and not within the joined message.
        for (std::size_t index = 0; index < part.size(); ++index) part[index] = static_cast<char>(part[index] ^ mask[index % 4]);
        // Control frames stand between the fragments of a message.
        if (opcode >= closing) {
            if (opcode == ping) {
                // A pong has to carry the payload of its ping. Going on without touching the
                // fragment state lets a half-received message continue afterwards.
                if (!sendAll(socket, frame(pong, part))) return std::nullopt;
                continue;
            }
            if (opcode == pong) continue;
            return Message{closing, std::move(part)};
        }
        // The first fragment carries the message's real opcode and the later ones must be
        // continuations. A continuation with nothing begun, or a new message inside an unfinished
        // one, ends the session.
        if (!first) {
            if (opcode == continuation) return std::nullopt;
            first = opcode;
        } else if (opcode != continuation) {
            return std::nullopt;
        }
        payload += part;
        if (fin) return Message{*first, std::move(payload)};
    }
}

struct Request {
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;

    // Names are stored in lower case, so ask for them in lower case. If a header was sent twice,
    // the first one counts.
    std::optional<std::string> header(std::string_view name) const
    {
        for (const auto& [key, value] : headers)
            if (key == name) return value;
        return std::nullopt;
    }
};

// Reads up to the blank line and splits the request line and headers; none for a lost connection,
// a head that is too long or a request other than GET.
std::optional<Request> readHandshake(int socket)
{
    std::string head;
    char byte = 0;
    while (head.size() < largestHandshake && !head.ends_with("\r\n\r\n")) {
        // Read byte by byte so that nothing after the blank line is taken: those bytes already
        // belong to the first WebSocket frame, which readMessage reads from the socket.
        if (::recv(socket, &byte, 1, 0) != 1) return std::nullopt;
        head += byte;
    }
    if (!head.ends_with("\r\n\r\n")) return std::nullopt;
    Request request;
    std::size_t at = head.find("\r\n");
    const std::string line = head.substr(0, at);
    if (!line.starts_with("GET ")) return std::nullopt;
    const auto space = line.find(' ', 4);
    if (space == std::string::npos) return std::nullopt;
    request.path = line.substr(4, space - 4);
    for (;;) {
        const auto start = at + 2;
        at = head.find("\r\n", start);
        // Two line ends in a row leave an empty line, where the headers stop.
        if (at == std::string::npos || at == start) break;
        const auto entry = head.substr(start, at - start);
        const auto colon = entry.find(':');
        if (colon == std::string::npos) continue;
        request.headers.emplace_back(lower(entry.substr(0, colon)), trimmed(entry.substr(colon + 1)));
    }
    return request;
}

// 24 kHz samples as little-endian bytes.
std::string bytesOf(const std::vector<std::int16_t>& samples)
{
    std::string out;
    out.reserve(samples.size() * 2);
    for (const auto value : samples) {
        out += static_cast<char>(value & 0xFF);
        // Low byte first: -2 is 0xFFFE and goes out as 0xFE 0xFF.
        out += static_cast<char>((value >> 8) & 0xFF);
    }
    return out;
}

// Wraps one chunk of audio in the JSON of a model turn. Base64 makes it a third larger: 24000
// bytes become 32000 characters.
std::string audioAnswer(std::string_view bytes)
{
    const auto part = JSONValue::object({{"inlineData", JSONValue::object({{"mimeType", "audio/pcm;rate=24000"},
                                                                          {"data", DesktopCore::base64Encode(std::span<const std::uint8_t>(
                                                                                       reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                                                       bytes.size()))}})}});
    return JSONValue::object({{"serverContent", JSONValue::object({{"modelTurn", JSONValue::object({{"parts", JSONValue::array({part})}})}})}})
        .jsonString();
}

} // namespace

// Lives on the heap at a fixed address, because the acceptor and session threads keep a raw
// pointer to it. They must all be joined before it is destroyed.
struct LiveSessionServer::State {
    std::shared_ptr<LocalBackend> backend;
    LiveSessionOptions options;
    int listener = -1;
    int port = 0;
    // A pipe that ends the acceptor's wait: stop writes to [1], accept polls [0].
    int wake[2] = {-1, -1};
    std::thread acceptor;
    std::mutex mutex;
    std::list<std::thread> sessions;
    // The sockets stop has to shut down; guarded by the mutex, as is the list of threads.
    std::vector<int> open;
    std::atomic<bool> stopping = false;

    void accept();
    void serve(int socket);
    void converse(int socket);
    // Takes the mutex, so it must not be called with the mutex held. The thread itself stays
    // listed, since it cannot join itself; stop does that.
    void forget(int socket)
    {
        std::lock_guard lock(mutex);
        std::erase(open, socket);
    }
};

std::expected<std::unique_ptr<LiveSessionServer>, BackendError> LiveSessionServer::start(std::shared_ptr<LocalBackend> backend,
                                                                                         LiveSessionOptions options)
{
    auto state = std::make_unique<State>();
    state->backend = std::move(backend);
    state->options = std::move(options);
    // Reads errno, so it must run before the close calls below, which may overwrite it.
    const auto failed = [](const char* what) {
        return std::unexpected(BackendError(Service::functions, StatusCode::unavailable, fmt::format("live sessions: {} failed: {}", what, std::strerror(errno))));
    };
    state->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (state->listener < 0) return failed("socket");
    const int yes = 1;
    ::setsockopt(state->listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(state->options.port));
    if (::bind(state->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(state->listener, 16) != 0) {
        auto error = failed("bind");
        ::close(state->listener);
        return error;
    }
    // With port 0 the system picks the port at bind, so the real number has to be asked back for
    // baseURL.
    socklen_t length = sizeof address;
    ::getsockname(state->listener, reinterpret_cast<sockaddr*>(&address), &length);
    state->port = ntohs(address.sin_port);
    if (::pipe2(state->wake, O_CLOEXEC) != 0) {
        auto error = failed("pipe");
        ::close(state->listener);
        return error;
    }
    // Started last, when the listener and pipe exist. The pointer stays valid while the state's
    // unique_ptr moves into the server, because the object itself does not move.
    auto* raw = state.get();
    state->acceptor = std::thread([raw] { raw->accept(); });
    return std::unique_ptr<LiveSessionServer>(new LiveSessionServer(std::move(state)));
}

LiveSessionServer::LiveSessionServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

LiveSessionServer::~LiveSessionServer()
{
    stop();
}

std::string LiveSessionServer::baseURL() const
{
    return fmt::format("ws://127.0.0.1:{}", state_->port);
}

void LiveSessionServer::stop()
{
    // The exchange lets only the first call through, so the destructor can follow an explicit stop
    // without closing the descriptors twice.
    if (!state_ || state_->stopping.exchange(true)) return;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(state_->wake[1], &byte, 1);
    // Once the acceptor is joined no socket or thread can be added, so the lists below are
    // complete.
    if (state_->acceptor.joinable()) state_->acceptor.join();
    {
        std::lock_guard lock(state_->mutex);
        // Wakes sessions blocked in recv or send. It only shuts down; each session closes its own
        // descriptor.
        for (const int socket : state_->open) ::shutdown(socket, SHUT_RDWR);
    }
    // Joined without the mutex: an ending session needs it in forget, and holding it here would
    // deadlock.
    for (auto& session : state_->sessions)
        if (session.joinable()) session.join();
    ::close(state_->listener);
    ::close(state_->wake[0]);
    ::close(state_->wake[1]);
}

void LiveSessionServer::State::accept()
{
    for (;;) {
        pollfd waits[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waits[1].revents || stopping) return;
        const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        // Held until both lists are filled, so a session that ends at once waits in forget until
        // its thread is listed.
        std::lock_guard lock(mutex);
        open.push_back(socket);
        sessions.emplace_back([this, socket] {
            serve(socket);
            // Forgotten before it is closed: after the close the system may reuse the number, and
            // stop could shut down a different connection.
            forget(socket);
            ::close(socket);
        });
    }
}

// Checks the upgrade headers, then the path, then the token, and refuses with plain HTTP, since
// WebSocket frames are only valid after the 101 reply.
void LiveSessionServer::State::serve(int socket)
{
    const auto request = readHandshake(socket);
    if (!request) return;
    const auto refuse = [socket](std::string_view status) {
        sendAll(socket, fmt::format("HTTP/1.1 {}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", status));
    };
    const auto key = request->header("sec-websocket-key");
    const auto upgrade = request->header("upgrade");
    if (!key || !upgrade || lower(*upgrade) != "websocket") return refuse("400 Bad Request");
    const auto query = request->path.find('?');
    if (!request->path.substr(0, query).starts_with(liveSessionPath)) return refuse("404 Not Found");
    const auto authorization = request->header("authorization").value_or("");
    // The scheme and its space are nine characters; what follows is the ID token.
    if (!authorization.starts_with("Firebase ") || !backend->identity().verifyIDToken(std::string_view(authorization).substr(9)))
        return refuse("401 Unauthorized");
    if (!sendAll(socket, fmt::format("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                     "Sec-WebSocket-Accept: {}\r\n\r\n",
                                     acceptKey(*key))))
        return;
    converse(socket);
}

// Runs one session on its own thread. While an answer is being sent nothing is read, so further
// messages wait in the socket until the turn is complete.
void LiveSessionServer::State::converse(int socket)
{
    bool setUp = false;
    UtteranceListener listener;
    std::size_t heardBytes = 0;
    for (;;) {
        bool tooLarge = false;
        const auto message = readMessage(socket, tooLarge);
        if (!message) {
            // 1009 is the close code for a message that is too big; after other read failures
            // nothing is sent.
            if (tooLarge) sendAll(socket, closeFrame(1009));
            return;
        }
        if (message->opcode == closing) {
            sendAll(socket, closeFrame(1000));
            return;
        }
        const auto parsed = JSONValue::parse(message->payload);
        if (!parsed || !parsed->objectValue()) {
            sendAll(socket, closeFrame(1007, "not a JSON object"));
            return;
        }
        // Until a setup naming a model has been accepted, any other JSON object closes the
        // session, so audio cannot come before it.
        if (!setUp) {
            const auto* setup = (*parsed)["setup"];
            const auto* model = setup ? (*setup)["model"] : nullptr;
            if (!model || !model->stringValue() || model->stringValue()->empty()) {
                sendAll(socket, closeFrame(1007, "setup expected"));
                return;
            }
            if (options.onSetup) options.onSetup(*setup);
            setUp = sendAll(socket, frame(text, R"({"setupComplete":{}})"));
            if (!setUp) return;
            continue;
        }
        const auto* input = (*parsed)["realtimeInput"];
        const auto* audio = input ? (*input)["audio"] : nullptr;
        const auto* data = audio ? (*audio)["data"] : nullptr;
        // Messages without audio, and audio that is not valid base64, are skipped and the session
        // goes on.
        if (!data || !data->stringValue()) continue;
        const auto pcm = DesktopCore::base64Decode(*data->stringValue());
        if (!pcm) continue;
        // Counts over the whole session, quiet included, and is not reset after a turn.
        heardBytes += pcm->size();
        const auto utterance = listener.hearBytes(*pcm);
        if (!utterance) continue;
        const auto answer = bytesOf(resampledTo24kHz(*utterance));
        for (std::size_t at = 0; at < answer.size(); at += answerChunkBytes)
            if (!sendAll(socket, frame(text, audioAnswer(std::string_view(answer).substr(at, answerChunkBytes))))) return;
        // Figures of the kind the service reports: a token for every 40 ms of audio either way.
        const auto done = JSONValue::object(
            {{"serverContent", JSONValue::object({{"turnComplete", true}})},
             {"usageMetadata", JSONValue::object({{"promptTokenCount", static_cast<std::int64_t>(heardBytes / 1280)},
                                                  {"responseTokenCount", static_cast<std::int64_t>(answer.size() / 1920)}})}});
        if (!sendAll(socket, frame(text, done.jsonString()))) return;
    }
}

} // namespace CloudBackend
