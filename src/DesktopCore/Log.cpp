// How log records are scrubbed of secrets, formatted and written to their sinks.

#include "DesktopCore/Log.h"

#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DesktopCore {
namespace {

constexpr std::array<std::string_view, 5> levelNames = {"debug", "info", "notice", "error", "fault"};
constexpr std::string_view redacted = "<redacted>";

// Sinks are swapped as a whole, so writers take a snapshot and never hold the lock while writing.
// Leaked on purpose: logging stays valid during static destruction.
struct LogState {
    std::mutex mutex;
    std::shared_ptr<const std::vector<std::shared_ptr<LogSink>>> sinks =
        std::make_shared<const std::vector<std::shared_ptr<LogSink>>>(
            std::vector<std::shared_ptr<LogSink>>{std::make_shared<StderrLogSink>()});
    std::atomic<LogLevel> minimumLevel = [] {
        const char* value = std::getenv("KORVANE_LOG_LEVEL");
        return value ? parseLogLevel(value).value_or(LogLevel::info) : LogLevel::info;
    }();
};

LogState& state()
{
    static auto* instance = new LogState;
    return *instance;
}

void writeAll(int descriptor, std::string_view text)
{
    while (!text.empty()) {
        const auto written = ::write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return; // nowhere left to report a failing log
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool isSpace(char c) { return c == ' ' || c == '\t'; }

bool isKeyCharacter(char c) { return isAlnum(c) || c == '_' || c == '-' || c == '.'; }

bool isBase64URLCharacter(char c) { return isAlnum(c) || c == '_' || c == '-'; }

// Characters of bearer credentials and opaque tokens (RFC 6750's b64token).
bool isTokenCharacter(char c)
{
    return isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == y; });
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Key names whose values are secrets, matched at the end of the key so "access_token",
// "client_secret" and "X-Api-Key" count too ("max_tokens" and "token_count" do not).
bool isSecretKey(std::string_view key)
{
    static constexpr std::array<std::string_view, 17> endings = {
        "password",    "passwd",     "passphrase", "secret",     "token",      "apikey",
        "api_key",     "api-key",    "access_key", "private_key", "privatekey", "credential",
        "credentials", "authorization", "auth",     "cookie",     "signature",
    };
    return std::any_of(endings.begin(), endings.end(), [&](std::string_view ending) {
        return key.size() >= ending.size() && equalsIgnoringCase(key.substr(key.size() - ending.size()), ending);
    });
}

// Authorization schemes whose credential follows after a space.
bool isAuthorizationScheme(std::string_view word)
{
    for (const auto scheme : {"bearer", "basic", "token", "digest", "negotiate"})
        if (equalsIgnoringCase(word, scheme)) return true;
    return false;
}

// key=value, key: value, "key": "value" and 'key'='value' with a secret key.
std::string scrubKeyValues(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (!isKeyCharacter(text[i]) || (i > 0 && isKeyCharacter(text[i - 1]))) {
            out += text[i++];
            continue;
        }
        std::size_t keyEnd = i;
        while (keyEnd < n && isKeyCharacter(text[keyEnd])) ++keyEnd;
        if (!isSecretKey(text.substr(i, keyEnd - i))) {
            out += text.substr(i, keyEnd - i);
            i = keyEnd;
            continue;
        }
        std::size_t k = keyEnd;
        if (k < n && (text[k] == '"' || text[k] == '\'')) ++k;
        while (k < n && isSpace(text[k])) ++k;
        if (k >= n || (text[k] != '=' && text[k] != ':')) {
            out += text.substr(i, keyEnd - i);
            i = keyEnd;
            continue;
        }
        ++k;
        while (k < n && isSpace(text[k])) ++k;
        if (k < n && (text[k] == '"' || text[k] == '\'')) {
            const char quote = text[k];
            std::size_t end = k + 1;
            while (end < n && text[end] != quote) end += text[end] == '\\' ? 2 : 1;
            end = std::min(end, n);
            out += text.substr(i, k + 1 - i);
            if (end > k + 1) out += redacted;
            i = end; // the closing quote, if any, is copied next
            continue;
        }
        auto valueEnd = [&](std::size_t from) {
            while (from < n && !std::isspace(static_cast<unsigned char>(text[from])) && text[from] != '&'
                   && text[from] != ',' && text[from] != ';' && text[from] != '"' && text[from] != '\''
                   && text[from] != '}' && text[from] != ')' && text[from] != ']')
                ++from;
            return from;
        };
        std::size_t end = valueEnd(k);
        // "Authorization: Bearer abc": keep the scheme, mask the credential.
        if (end < n && isAuthorizationScheme(text.substr(k, end - k)) && isSpace(text[end])) {
            std::size_t credential = end;
            while (credential < n && isSpace(text[credential])) ++credential;
            const std::size_t credentialEnd = valueEnd(credential);
            if (credentialEnd > credential) {
                k = credential;
                end = credentialEnd;
            }
        }
        out += text.substr(i, k - i);
        if (end > k) out += redacted;
        i = end;
    }
    return out;
}

struct TokenShape {
    std::string_view prefix;
    std::size_t minimumTail;
};

// Common API key shapes: model providers ("sk-", "sk-ant-"), Google ("AIza"), GitHub, Slack.
constexpr std::array<TokenShape, 10> tokenShapes = {{
    {"sk-", 16},
    {"AIza", 30},
    {"ghp_", 20},
    {"gho_", 20},
    {"ghu_", 20},
    {"ghs_", 20},
    {"ghr_", 20},
    {"github_pat_", 20},
    {"xoxb-", 10},
    {"xoxp-", 10},
}};

// Bearer credentials, JWT-shaped strings and API key shapes anywhere in the text.
std::string scrubTokens(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // The password of "scheme://user:password@host".
        if (text.substr(i).starts_with("://")) {
            std::size_t end = i + 3;
            std::size_t colon = std::string_view::npos;
            while (end < n && text[end] != '@' && text[end] != '/' && !std::isspace(static_cast<unsigned char>(text[end]))) {
                if (text[end] == ':' && colon == std::string_view::npos) colon = end;
                ++end;
            }
            if (end < n && text[end] == '@' && colon != std::string_view::npos && end > colon + 1) {
                out += text.substr(i, colon + 1 - i);
                out += redacted;
                i = end;
                continue;
            }
        }
        const bool wordStart = i == 0 || !isBase64URLCharacter(text[i - 1]);
        if (!wordStart) {
            out += text[i++];
            continue;
        }
        const auto rest = text.substr(i);
        // "Bearer <credential>"
        if (startsWithIgnoringCase(rest, "bearer") && rest.size() > 6 && isSpace(rest[6])) {
            std::size_t k = 6;
            while (k < rest.size() && isSpace(rest[k])) ++k;
            std::size_t end = k;
            while (end < rest.size() && isTokenCharacter(rest[end])) ++end;
            if (end > k && rest.substr(k, end - k) != redacted) {
                out += rest.substr(0, k);
                out += redacted;
                i += end;
                continue;
            }
        }
        // A JWT: base64url header starting with '{"' ("eyJ"), payload and an optional signature.
        if (rest.starts_with("eyJ")) {
            std::size_t k = 0;
            int dots = 0;
            std::size_t segmentLength = 0;
            bool emptySegment = false;
            while (k < rest.size() && (isBase64URLCharacter(rest[k]) || (rest[k] == '.' && dots < 2))) {
                if (rest[k] == '.') {
                    emptySegment = emptySegment || segmentLength == 0;
                    ++dots;
                    segmentLength = 0;
                } else {
                    ++segmentLength;
                }
                ++k;
            }
            if (dots == 2 && !emptySegment && k > 10) {
                out += redacted;
                i += k;
                continue;
            }
        }
        bool masked = false;
        for (const auto& shape : tokenShapes) {
            if (!rest.starts_with(shape.prefix)) continue;
            std::size_t end = shape.prefix.size();
            while (end < rest.size() && isBase64URLCharacter(rest[end])) ++end;
            if (end - shape.prefix.size() >= shape.minimumTail) {
                out += redacted;
                i += end;
                masked = true;
            }
            break;
        }
        if (!masked) out += text[i++];
    }
    return out;
}

// One line per record: line breaks and other control characters are shown escaped, which also
// keeps terminal escape sequences out of the output.
std::string escapedControls(std::string_view text)
{
    const bool clean = std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7f;
    });
    if (clean) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if ((byte < 0x20 && c != '\t') || byte == 0x7f)
            out += fmt::format("\\x{:02x}", byte);
        else
            out += c;
    }
    return out;
}

} // namespace

std::string_view logLevelName(LogLevel level) { return levelNames.at(static_cast<std::size_t>(level)); }

std::optional<LogLevel> parseLogLevel(std::string_view name)
{
    for (std::size_t i = 0; i < levelNames.size(); ++i)
        if (equalsIgnoringCase(name, levelNames[i])) return static_cast<LogLevel>(i);
    return std::nullopt;
}

std::string LogRecord::line() const
{
    const auto seconds = std::chrono::system_clock::to_time_t(time);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    std::array<char, 40> stamp{};
    const auto length = std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d %H:%M:%S", &local);
    std::array<char, 8> zone{};
    std::strftime(zone.data(), zone.size(), "%z", &local);
    return fmt::format("{}.{:03} {} {} [{}:{}] {}\n", std::string_view(stamp.data(), length),
                       milliseconds < 0 ? milliseconds + 1000 : milliseconds, zone.data(), level, subsystem, category,
                       message);
}

void StderrLogSink::write(const LogRecord& record)
{
    const auto line = record.line();
    std::lock_guard lock(mutex_);
    writeAll(STDERR_FILENO, line);
}

std::expected<std::shared_ptr<FileLogSink>, PathError> FileLogSink::open(std::filesystem::path file,
                                                                           std::uint64_t maxBytes)
{
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0) return std::unexpected(PathError{file, errno, std::strerror(errno)});
    struct stat info{};
    const std::uint64_t size = fstat(descriptor, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    return std::shared_ptr<FileLogSink>(new FileLogSink(std::move(file), descriptor, size, maxBytes));
}

FileLogSink::FileLogSink(std::filesystem::path file, int descriptor, std::uint64_t size, std::uint64_t maxBytes)
    : file_(std::move(file)), descriptor_(descriptor), size_(size), maxBytes_(maxBytes)
{
}

FileLogSink::~FileLogSink()
{
    if (descriptor_ >= 0) ::close(descriptor_);
}

void FileLogSink::write(const LogRecord& record)
{
    const auto line = record.line();
    std::lock_guard lock(mutex_);
    if (size_ > 0 && size_ + line.size() > maxBytes_) {
        auto previous = file_;
        previous += ".1";
        const int fresh = ::rename(file_.c_str(), previous.c_str()) == 0
                              ? ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)
                              : -1;
        if (fresh >= 0) {
            ::close(descriptor_);
            descriptor_ = fresh;
            size_ = 0;
        }
    }
    if (descriptor_ < 0) return;
    writeAll(descriptor_, line);
    size_ += line.size();
}

LogLevel Log::minimumLevel() { return state().minimumLevel.load(std::memory_order_relaxed); }

void Log::setMinimumLevel(LogLevel level) { state().minimumLevel.store(level, std::memory_order_relaxed); }

std::vector<std::shared_ptr<LogSink>> Log::sinks()
{
    std::lock_guard lock(state().mutex);
    return *state().sinks;
}

void Log::setSinks(std::vector<std::shared_ptr<LogSink>> sinks)
{
    auto shared = std::make_shared<const std::vector<std::shared_ptr<LogSink>>>(std::move(sinks));
    std::lock_guard lock(state().mutex);
    state().sinks = std::move(shared);
}

void Log::addSink(std::shared_ptr<LogSink> sink)
{
    std::lock_guard lock(state().mutex);
    auto sinks = *state().sinks;
    sinks.push_back(std::move(sink));
    state().sinks = std::make_shared<const std::vector<std::shared_ptr<LogSink>>>(std::move(sinks));
}

std::expected<std::filesystem::path, PathError> Log::addFileSink(std::string_view dataFolderName)
{
    const auto folder = AppFolders::data(dataFolderName);
    if (!folder) return std::unexpected(folder.error());
    const auto logs = *folder / "logs";
    if (auto made = AppFolders::makeFolder(logs); !made) return std::unexpected(made.error());
    auto sink = FileLogSink::open(logs / "korvane.log");
    if (!sink) return std::unexpected(sink.error());
    auto path = (*sink)->file();
    addSink(std::move(*sink));
    return path;
}

void Log::write(LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message)
{
    if (!isEnabled(level)) return;
    std::shared_ptr<const std::vector<std::shared_ptr<LogSink>>> sinks;
    {
        std::lock_guard lock(state().mutex);
        sinks = state().sinks;
    }
    if (sinks->empty()) return;
    LogRecord record{std::chrono::system_clock::now(), level, std::string(subsystem), std::string(category),
                     escapedControls(scrubbed(repairedUTF8(message)))};
    for (const auto& sink : *sinks) sink->write(record);
}

std::string Log::scrubbed(std::string_view message) { return scrubTokens(scrubKeyValues(message)); }

} // namespace DesktopCore
