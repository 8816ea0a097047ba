// Writing and reading the messages of the generative-model service's live protocol.

#include "Korvane/Voice/GeminiLiveProtocol.h"

#include "DesktopCore/Base64.h"

namespace Korvane::GeminiLiveProtocol {

using DesktopCore::JSONValue;

namespace {

// Turns a conversation's setup, audio, context turns and tool answers into the JSON text of the
// live protocol, and turns the service's text back into one Message. Nothing is kept between
// calls, so the channel alone must see that the setup goes first. Outgoing messages are built from
// the inside out, each under a single top-level key that names its kind. On the way in, decode
// looks for those keys at the root and collects what it finds in the message's event. The small
// readers in front take a null object and answer with nothing, so lookups can be nested without a
// check at each level.
const JSONValue* objectMember(const JSONValue* value, std::string_view key)
{
    const auto* member = value ? (*value)[key] : nullptr;
    return member && member->objectValue() ? member : nullptr;
}

std::optional<std::string> textMember(const JSONValue* value, std::string_view key)
{
    const auto* member = value ? (*value)[key] : nullptr;
    if (!member || !member->stringValue()) return std::nullopt;
    return *member->stringValue();
}

// Only a real boolean true counts; a missing member, or one of another type, reads as false.
bool flagMember(const JSONValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member && member->boolValue() == true;
}

// A missing or non-numeric count stays unset instead of becoming 0, which the choice between two
// output counts in decode depends on.
std::optional<std::int64_t> countMember(const JSONValue* value, std::string_view key)
{
    const auto* member = value ? (*value)[key] : nullptr;
    if (!member || !member->doubleValue()) return std::nullopt;
    return member->intValue();
}

// Any name other than "personal_knowledge" gets the school and board description, so a further
// kind of function needs a case of its own here. All of them take one required text argument,
// "query".
JSONValue functionDeclaration(const std::string& name)
{
    const auto* description = name == "personal_knowledge" ? "Search the signed-in user's personal knowledge and notes."
                                                           : "Search published school and board knowledge available to the signed-in user.";
    const auto query = JSONValue::object({{"type", "STRING"}, {"description", "What to find in the knowledge bank."}});
    return JSONValue::object({{"name", name},
                              {"description", description},
                              {"parameters", JSONValue::object({{"type", "OBJECT"},
                                                                {"properties", JSONValue::object({{"query", query}})},
                                                                {"required", JSONValue::array({"query"})}})}});
}

std::string written(const JSONValue& message)
{
    return message.jsonString();
}

} // namespace

// Each function becomes a tool object of its own instead of sharing one declaration list: two
// names give three entries, and no names still give the search tool.
JSONValue::Array tools(const std::vector<std::string>& functionNames)
{
    JSONValue::Array list{JSONValue::object({{"googleSearch", JSONValue(JSONValue::Object{})}})};
    for (const auto& name : functionNames)
        list.push_back(JSONValue::object({{"functionDeclarations", JSONValue::array({functionDeclaration(name)})}}));
    return list;
}

std::string setupMessage(const NativeVoiceConfiguration& configuration, const std::string& model)
{
    // Only what the conversation sets: no sampling settings, no language code, no compression.
    const auto voice = JSONValue::object(
        {{"voiceConfig", JSONValue::object({{"prebuiltVoiceConfig", JSONValue::object({{"voiceName", configuration.geminiVoice}})}})}});
    const auto generation = JSONValue::object({{"responseModalities", JSONValue::array({"AUDIO"})}, {"speechConfig", voice}});
    const auto instruction =
        JSONValue::object({{"role", "system"}, {"parts", JSONValue::array({JSONValue::object({{"text", configuration.instructions()}})})}});
    // The two transcription members are empty objects because their presence is the request; the
    // texts come back under the same names in decode's server content.
    const auto setup = JSONValue::object({{"model", model},
                                          {"generationConfig", generation},
                                          {"systemInstruction", instruction},
                                          {"tools", JSONValue(tools(configuration.geminiFunctionNames()))},
                                          {"inputAudioTranscription", JSONValue(JSONValue::Object{})},
                                          {"outputAudioTranscription", JSONValue(JSONValue::Object{})}});
    return written(JSONValue::object({{"setup", setup}}));
}

std::string audioMessage(std::span<const std::uint8_t> pcm)
{
    // Base64 makes the audio a third larger: 3000 bytes of PCM become 4000 characters. The rate is
    // stated, not checked, so the caller must hand over 16 kHz samples.
    const auto audio = JSONValue::object({{"mimeType", "audio/pcm;rate=16000"}, {"data", DesktopCore::base64Encode(pcm)}});
    return written(JSONValue::object({{"realtimeInput", JSONValue::object({{"audio", audio}})}}));
}

// Rebuilds each part from its known members, so extra members of a part do not reach the service.
// An empty list of turns still gives a message, which carries turnComplete alone.
std::string contentMessage(const std::vector<GeminiTurn>& turns, bool turnComplete)
{
    JSONValue::Array contents;
    for (const auto& turn : turns) {
        JSONValue::Array parts;
        for (const auto& part : turn.parts) {
            // Text wins: a part with both "text" and "inlineData" is sent as text only.
            if (const auto text = textMember(&part, "text")) {
                parts.push_back(JSONValue::object({{"text", *text}}));
                continue;
            }
            const auto* data = objectMember(&part, "inlineData");
            const auto mime = textMember(data, "mimeType");
            const auto encoded = textMember(data, "data");
            // Decoding is only a test here; the bytes are dropped and the original Base64 text is
            // sent.
            if (mime && encoded && DesktopCore::base64Decode(*encoded))
                parts.push_back(JSONValue::object({{"inlineData", JSONValue::object({{"mimeType", *mime}, {"data", *encoded}})}}));
        }
        contents.push_back(JSONValue::object({{"role", turn.role}, {"parts", JSONValue(std::move(parts))}}));
    }
    return written(JSONValue::object(
        {{"clientContent", JSONValue::object({{"turns", JSONValue(std::move(contents))}, {"turnComplete", turnComplete}})}}));
}

// The order is name, then id, while the relay's function of the same name takes id first; both are
// strings, so a swap would still compile. The output is sent as one string, even when it holds
// JSON itself.
std::string toolResponseMessage(const std::string& name, const std::string& id, const std::string& output)
{
    const auto response = JSONValue::object({{"id", id}, {"name", name}, {"response", JSONValue::object({{"content", output}})}});
    return written(JSONValue::object({{"toolResponse", JSONValue::object({{"functionResponses", JSONValue::array({response})}})}}));
}

// An id is required because the answer has to carry it back. A missing name becomes an empty
// string, and missing arguments, or ones that are not an object, become "{}".
std::optional<GeminiFunctionCall> functionCall(const JSONValue& call)
{
    const auto id = textMember(&call, "id");
    if (!id) return std::nullopt;
    const auto* args = objectMember(&call, "args");
    auto text = args ? args->write() : JSONValue(JSONValue::Object{}).write();
    if (!text) return std::nullopt;
    // Slashes occur only inside strings, so each one is an escaped slash of the encoder's output.
    std::string arguments;
    arguments.reserve(text->size());
    for (const char c : *text) {
        // For example {"query":"a/b"} becomes {"query":"a\/b"}, which a JSON parser reads as the
        // same value.
        if (c == '/') arguments += '\\';
        arguments += c;
    }
    return GeminiFunctionCall{*id, textMember(&call, "name").value_or(""), std::move(arguments)};
}

// A new Message is a failure, so the early return needs to set nothing. After that the first kind
// found decides, in the order setup, tool call, cancellation, server content; members of a later
// kind in the same message are not read.
Message decode(std::string_view text)
{
    Message message;
    const auto parsed = JSONValue::parse(text);
    if (!parsed || !parsed->objectValue()) return message;
    const auto& root = *parsed;
    // Only the presence of the key is tested, not its value.
    if (root["setupComplete"]) {
        message.kind = Message::Kind::setupComplete;
        return message;
    }
    auto& event = message.event;
    // Usage is read before the kind is known, since it can come along with any of the three kinds
    // below.
    if (const auto* usage = objectMember(&root, "usageMetadata")) {
        event.inputTokens = countMember(usage, "promptTokenCount");
        event.outputTokens = countMember(usage, "responseTokenCount");
        // The second name is used only when the first gave no count: a responseTokenCount of 0 is
        // kept, while a lone candidatesTokenCount of 42 gives 42.
        if (!event.outputTokens) event.outputTokens = countMember(usage, "candidatesTokenCount");
    }
    message.kind = Message::Kind::event;
    if (const auto* call = objectMember(&root, "toolCall")) {
        // A call that cannot be decoded is skipped and the others are kept, so an event may end up
        // with no calls.
        if (const auto* calls = (*call)["functionCalls"]; calls && calls->arrayValue())
            for (const auto& each : *calls->arrayValue())
                if (auto decoded = functionCall(each)) event.functionCalls.push_back(std::move(*decoded));
        return message;
    }
    if (const auto* cancellation = objectMember(&root, "toolCallCancellation")) {
        if (const auto* ids = (*cancellation)["ids"]; ids && ids->arrayValue())
            for (const auto& id : *ids->arrayValue())
                if (id.stringValue()) event.cancelledCalls.push_back(*id.stringValue());
        return message;
    }
    if (const auto* content = objectMember(&root, "serverContent")) {
        event.inputTranscript = textMember(objectMember(content, "inputTranscription"), "text");
        event.outputTranscript = textMember(objectMember(content, "outputTranscription"), "text");
        event.interrupted = flagMember(*content, "interrupted");
        event.turnComplete = flagMember(*content, "turnComplete");
        // Audio keeps the order of the parts; parts that are not PCM audio are passed over.
        if (const auto* turn = objectMember(content, "modelTurn"))
            if (const auto* parts = (*turn)["parts"]; parts && parts->arrayValue())
                for (const auto& part : *parts->arrayValue())
                    if (auto chunk = GeminiRelayProtocol::audioChunk(part)) event.audio.push_back(std::move(*chunk));
        return message;
    }
    // A going-away notice, a resumption update or a kind of its own: nothing to act on, and its
    // usage figures are not passed on.
    message = Message{Message::Kind::ignored, {}, "unknown"};
    // The first key other than the usage figures gives the name, so {"goAway":{}} is logged as
    // "goAway"; a message with nothing but usage stays "unknown".
    for (const auto& [key, value] : *root.objectValue())
        if (key != "usageMetadata") {
            message.name = key;
            break;
        }
    return message;
}

} // namespace Korvane::GeminiLiveProtocol
