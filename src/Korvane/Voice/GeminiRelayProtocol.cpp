// Writing and reading the messages of the platform's Gemini relay, and finding the relay's endpoint.

#include "Korvane/Voice/GeminiRelayProtocol.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/TextMeasures.h"

#include <QString>
#include <QUrl>

#include <algorithm>

namespace Korvane {

using DesktopCore::AnyValue;
using DesktopCore::Bytes;
using DesktopCore::JSONValue;

namespace {

// Writes and reads the relay's JSON messages, and checks the address and ticket with which a
// conversation reaches the relay. The kind of a message stands in its "type" member, with the
// content beside it at the root; only the ticket message goes without a type. Context turns are
// first cut to the relay's limits and then written batch by batch, while incoming text becomes one
// Message whose event gathers transcripts, audio, calls or counts. Nothing is kept between calls.
// What cannot be accepted or written mostly comes back as an empty optional, which callers have to
// test.
const JSONValue* objectMember(const JSONValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member && member->objectValue() ? member : nullptr;
}

// Takes null so that the result of objectMember can be passed straight in.
std::optional<std::string> textMember(const JSONValue* value, std::string_view key)
{
    if (!value) return std::nullopt;
    const auto* member = (*value)[key];
    if (!member || !member->stringValue()) return std::nullopt;
    return *member->stringValue();
}

// A count that is missing or not a number stays unset, so it can be told from a real 0.
std::optional<std::int64_t> countMember(const JSONValue& value, std::string_view key)
{
    const auto* member = value[key];
    if (!member || !member->doubleValue()) return std::nullopt;
    return member->intValue();
}

// The parts go out exactly as they were given, without the filtering of the direct route.
JSONValue turnJSON(const GeminiTurn& turn)
{
    return JSONValue::object({{"role", turn.role}, {"parts", JSONValue(JSONValue::Array(turn.parts.begin(), turn.parts.end()))}});
}

} // namespace

std::size_t utf16Length(std::string_view text)
{
    return DesktopCore::utf16Length(text);
}

std::string prefixUTF16(std::string_view text, std::size_t limit)
{
    // Cuts between whole visible characters, so the result can be shorter than the limit: "ab"
    // followed by an emoji of two units, cut at 3, gives "ab".
    return std::string(DesktopCore::prefixUTF16(text, limit, DesktopCore::TextBoundary::grapheme));
}

// Stricter than the direct route's reader: the id must not be empty and a name must be present.
// Missing arguments, or ones that are not an object, become an empty object.
std::optional<GeminiFunctionCall> GeminiFunctionCall::fromJSON(const JSONValue& call)
{
    const auto id = textMember(&call, "id");
    const auto name = textMember(&call, "name");
    if (!id || id->empty() || !name) return std::nullopt;
    const auto* args = objectMember(call, "args");
    const auto written = args ? args->write() : JSONValue(JSONValue::Object{}).write();
    if (!written) return std::nullopt;
    return GeminiFunctionCall{*id, *name, *written};
}

namespace GeminiRelayProtocol {

// Accepts an address only when it is a strict wss URL with the path "/voice" and a host that is
// the relay domain or lies below it. An empty domain accepts nothing.
std::optional<std::string> relayURL(const AnyValue* value, std::string_view relayDomain)
{
    const auto* text = value ? value->stringValue() : nullptr;
    if (!text || !text->starts_with("wss://") || relayDomain.empty()) return std::nullopt;
    const QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("wss") || url.path() != QStringLiteral("/voice") ||
        url.host().isEmpty())
        return std::nullopt;
    // Host names do not depend on case, so both sides are lowered before they are compared. With
    // the domain "relay.example", the hosts "relay.example" and "EU.relay.example" both pass.
    const auto host = url.host().toLower().toStdString();
    const auto domain = QString::fromUtf8(relayDomain.data(), static_cast<qsizetype>(relayDomain.size())).toLower().toStdString();
    // A host that merely ends in the domain's letters ("evilrelay.example") is someone else's.
    if (host != domain && !host.ends_with("." + domain)) return std::nullopt;
    // The text is returned as it came, not as QUrl would write it.
    return *text;
}

// Gives address and ticket together or nothing at all, so a caller never holds one without the
// other.
std::optional<std::pair<std::string, std::string>> relayEndpoint(const AnyValue* reply, std::string_view relayDomain)
{
    // Needed only to make sure that the reply is a map; the members are read from the reply
    // itself.
    const auto* data = reply ? reply->mapValue() : nullptr;
    if (!data) return std::nullopt;
    const auto url = relayURL((*reply)["relayUrl"], relayDomain);
    if (!url) return std::nullopt;
    const auto* ticket = (*reply)["value"];
    if (!ticket || !ticket->stringValue() || ticket->stringValue()->empty()) return std::nullopt;
    return std::pair(*url, *ticket->stringValue());
}

std::optional<Bytes> audioChunk(const JSONValue& part)
{
    const auto* inline_ = objectMember(part, "inlineData");
    const auto mime = textMember(inline_, "mimeType");
    const auto data = textMember(inline_, "data");
    // Only the start of the type is compared, so "audio/pcm;rate=24000" passes too; the rate is
    // not looked at. The direct route's decode uses this same test.
    if (!mime || !mime->starts_with("audio/pcm") || !data) return std::nullopt;
    return DesktopCore::base64StandardDecode(*data);
}

// A new Message is a failure, and that is what comes back for unreadable text, an empty object or
// a missing type.
Message decode(std::string_view text)
{
    Message message;
    const auto parsed = JSONValue::parse(text);
    if (!parsed || !parsed->objectValue() || parsed->objectValue()->empty()) return message;
    const auto type = textMember(&*parsed, "type");
    if (!type) return message;
    const auto& root = *parsed;
    if (*type == "ready") {
        message.kind = Message::Kind::ready;
        message.model = textMember(&root, "model");
        return message;
    }
    // A reported error and an unreadable message look the same to the caller: both are failures.
    if (*type == "error") return message;
    // Assumed for the four kinds below; the last branch takes it back for a type that is not
    // known.
    message.kind = Message::Kind::event;
    auto& event = message.event;
    if (*type == "usage") {
        if (const auto* usage = objectMember(root, "usageMetadata")) {
            event.inputTokens = countMember(*usage, "promptTokenCount");
            event.outputTokens = countMember(*usage, "responseTokenCount");
        }
    } else if (*type == "serverContent") {
        // The members stand at the root here, not inside a "serverContent" object as on the direct
        // route.
        event.inputTranscript = textMember(objectMember(root, "inputTranscription"), "text");
        event.outputTranscript = textMember(objectMember(root, "outputTranscription"), "text");
        const auto* interrupted = root["interrupted"];
        event.interrupted = interrupted && interrupted->boolValue() == true;
        const auto* complete = root["turnComplete"];
        event.turnComplete = complete && complete->boolValue() == true;
        if (const auto* turn = objectMember(root, "modelTurn"))
            if (const auto* parts = (*turn)["parts"]; parts && parts->arrayValue())
                for (const auto& part : *parts->arrayValue())
                    if (auto chunk = audioChunk(part)) event.audio.push_back(std::move(*chunk));
    } else if (*type == "toolCall") {
        // A call that fromJSON refuses is left out without losing the others.
        if (const auto* calls = root["functionCalls"]; calls && calls->arrayValue())
            for (const auto& call : *calls->arrayValue())
                if (auto decoded = GeminiFunctionCall::fromJSON(call)) event.functionCalls.push_back(std::move(*decoded));
    } else if (*type == "toolCallCancellation") {
        if (const auto* ids = root["ids"]; ids && ids->arrayValue())
            for (const auto& id : *ids->arrayValue())
                if (id.stringValue()) event.cancelledCalls.push_back(*id.stringValue());
    } else {
        message.kind = Message::Kind::ignored;
        message.event = {};
    }
    return message;
}

// Turns without parts are dropped, and when none are left there is no message, so turnComplete is
// not sent either.
std::optional<std::string> contentMessage(const std::vector<GeminiTurn>& turns, bool turnComplete)
{
    JSONValue::Array list;
    for (const auto& turn : turns)
        if (!turn.parts.empty()) list.push_back(turnJSON(turn));
    if (list.empty()) return std::nullopt;
    const auto written = JSONValue::object({{"type", "content"}, {"turns", JSONValue(std::move(list))}, {"turnComplete", turnComplete}}).write();
    if (!written) return std::nullopt;
    return *written;
}

// Works in two steps: long turns are cut into pieces with the same role, then the pieces are
// grouped into messages, all in their original order. Both limits must be above zero or the loops
// would not advance.
std::vector<std::string> contentMessages(const std::vector<GeminiTurn>& turns, bool turnComplete)
{
    std::vector<GeminiTurn> cut;
    for (const auto& turn : turns)
        for (std::size_t first = 0; first < turn.parts.size(); first += partsPerTurn) {
            const auto last = std::min(turn.parts.size(), first + partsPerTurn);
            cut.push_back({turn.role, std::vector<JSONValue>(turn.parts.begin() + static_cast<std::ptrdiff_t>(first),
                                                             turn.parts.begin() + static_cast<std::ptrdiff_t>(last))});
        }
    std::vector<std::string> messages;
    for (std::size_t first = 0; first < cut.size(); first += turnsPerMessage) {
        const auto last = std::min(cut.size(), first + turnsPerMessage);
        const std::vector<GeminiTurn> batch(cut.begin() + static_cast<std::ptrdiff_t>(first), cut.begin() + static_cast<std::ptrdiff_t>(last));
        // Only the last batch may complete the turn; set earlier, the flag would declare the turn
        // finished while content is still to come. With 2 pieces per message, 5 pieces make three
        // messages and only the third can carry it.
        if (auto message = contentMessage(batch, turnComplete && last == cut.size())) messages.push_back(std::move(*message));
    }
    return messages;
}

std::optional<std::string> toolResponseMessage(const std::string& id, const std::string& name, const std::string& content)
{
    // The content is cut to the relay's limit, counted in UTF-16 units and not in bytes; the
    // direct route sends it whole.
    const auto response = JSONValue::object({{"id", id}, {"name", name},
                                             {"response", JSONValue::object({{"content", prefixUTF16(content, toolResponseLimit)}})}});
    const auto written = JSONValue::object({{"type", "toolResponse"}, {"functionResponses", JSONValue::array({response})}}).write();
    if (!written) return std::nullopt;
    return *written;
}

std::string ticketMessage(const std::string& ticket)
{
    return JSONValue::object({{"ticket", ticket}}).jsonString();
}

// Gives offset and length of each frame, the last one taking the rest. With frames of 1000 bytes,
// 2500 bytes give (0, 1000), (1000, 1000) and (2000, 500); a size of 0 gives none, so nothing is
// sent.
std::vector<std::pair<std::size_t, std::size_t>> audioFrames(std::size_t size)
{
    std::vector<std::pair<std::size_t, std::size_t>> frames;
    for (std::size_t first = 0; first < size; first += audioFrameBytes)
        frames.emplace_back(first, std::min(audioFrameBytes, size - first));
    return frames;
}

} // namespace GeminiRelayProtocol

} // namespace Korvane
