// How the former desktop application's checkpoints and messages become the agent's own.

#include "DesktopAgent/Import/ElectronImporter.h"

#include "DesktopCore/Expected.h"

#include <chrono>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

std::optional<std::string_view> roleFor(std::string_view className)
{
    if (className == "HumanMessage" || className == "HumanMessageChunk") return "human";
    if (className == "AIMessage" || className == "AIMessageChunk") return "ai";
    if (className == "ToolMessage" || className == "ToolMessageChunk") return "tool";
    if (className == "SystemMessage" || className == "SystemMessageChunk") return "system";
    return std::nullopt;
}

std::optional<std::string> fileText(const JSONValue& entry)
{
    if (const auto* text = entry.stringValue()) return *text;
    const JSONValue* content = entry["content"];
    if (!content) return std::nullopt;
    if (const auto* text = content->stringValue()) return *text;
    if (const auto* lines = content->arrayValue()) {
        std::string joined;
        bool first = true;
        for (const auto& line : *lines) {
            const auto* text = line.stringValue();
            if (!text) continue;
            if (!first) joined.push_back('\n');
            joined += *text;
            first = false;
        }
        return joined;
    }
    return std::nullopt;
}

// Digits at text[at, at + count) as a number; none when any is not a digit.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count)
{
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

std::optional<AgentMessage> ElectronImporter::convertMessage(const JSONValue& message)
{
    const JSONValue* lc = message["lc"];
    const JSONValue* type = message["type"];
    const JSONValue* id = message["id"];
    const JSONValue* kwargs = message["kwargs"];
    if (lc && type && type->stringValue() && *type->stringValue() == "constructor" && id && id->arrayValue() &&
        !id->arrayValue()->empty() && id->arrayValue()->back().stringValue() && kwargs) {
        auto role = roleFor(*id->arrayValue()->back().stringValue());
        if (!role) return std::nullopt;
        return AgentMessage::fromProviderJSON(JSONValue::object({{"type", *role}, {"data", *kwargs}}));
    }
    return AgentMessage::fromProviderJSON(message);
}

std::optional<std::int64_t> ElectronImporter::timestampMillis(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || text.size() < 20 || text[4] != '-' ||
        text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    std::size_t at = 19;
    std::int64_t fractionNanos = 0;
    if (text[at] == '.') {
        ++at;
        const std::size_t start = at;
        std::int64_t scale = 100000000;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fractionNanos += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start) return std::nullopt;
    }
    std::int64_t offsetSeconds = 0;
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const auto offsetHours = digits(text, at + 1, 2), offsetMinutes = digits(text, at + 4, 2);
        if (!offsetHours || !offsetMinutes || at + 3 >= text.size() || text[at + 3] != ':' || *offsetHours > 23 ||
            *offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (text[at] == '+' ? 1 : -1) * (*offsetHours * 3600 + *offsetMinutes * 60);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    if (*month < 1 || *month > 12 || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) return std::nullopt;
    const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    const std::int64_t seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second - offsetSeconds;
    // Milliseconds cut toward zero, as seconds times 1000 would be.
    const std::int64_t totalNanos = seconds * 1000000000 + fractionNanos;
    return totalNanos / 1000000;
}

ElectronImportOutcome<ElectronImporter::ConvertedCheckpoint>
ElectronImporter::convertCheckpoint(const std::optional<std::string>& type, std::span<const std::uint8_t> bytes,
                                    const std::optional<Key>& key) const
{
    std::string_view kind = type ? std::string_view(*type) : std::string_view("json");
    const bool encrypted = kind.starts_with("encrypted:");
    if (encrypted) kind.remove_prefix(10);
    if (kind != "json") return std::unexpected(ElectronImportError::corrupt);
    DesktopCore::Bytes plain = encrypted ? TRY(openSealedValue(bytes, key)) : DesktopCore::Bytes(bytes.begin(), bytes.end());
    auto document = JSONValue::parse(plain);
    if (!document) return std::unexpected(ElectronImportError::corrupt);
    const JSONValue* values = (*document)["channel_values"];
    if (!values || !values->objectValue()) return std::unexpected(ElectronImportError::corrupt);

    ConvertedCheckpoint converted;
    if (const JSONValue* messages = (*values)["messages"]; messages && messages->arrayValue()) {
        for (const auto& message : *messages->arrayValue())
            if (auto agentMessage = convertMessage(message)) converted.state.messages.push_back(std::move(*agentMessage));
    }
    if (const JSONValue* todos = (*values)["todos"]; todos && todos->arrayValue()) {
        for (const auto& todo : *todos->arrayValue())
            if (auto agentTodo = AgentTodo::fromJSON(todo)) converted.state.todos.push_back(std::move(*agentTodo));
    }
    if (const JSONValue* files = (*values)["files"]; files && files->objectValue()) {
        for (const auto& [path, entry] : *files->objectValue())
            if (auto text = fileText(entry)) converted.state.files.emplace(path, std::move(*text));
    }
    const JSONValue* ts = (*document)["ts"];
    std::optional<std::int64_t> created = ts && ts->stringValue() ? timestampMillis(*ts->stringValue()) : std::nullopt;
    converted.createdAt = created.value_or(now());
    return converted;
}

} // namespace DesktopAgent
