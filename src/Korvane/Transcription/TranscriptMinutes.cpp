// How the minutes prompts are read and chosen, and how minutes and improvements are asked for and streamed back.

#include "Korvane/Transcription/TranscriptMinutes.h"

#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Transcription/TranscriptFields.h"
#include "Korvane/Transcription/TranscriptWork.h"

#include <QRegularExpression>
#include <QString>

#include <array>

namespace Korvane {

using DesktopCore::AnyValue;
using namespace TranscriptFields;

// Reads the minutes prompts from account data, builds the texts and the payload of a generation,
// and interprets what is streamed back. PromptSettings::fromAccount() takes the user's prompts
// through fromDictionary() and checks the stored choice against them and builtIn();
// minutesSystemPrompt() searches the same two groups for the text to send. While a reply streams
// in, readChunk() turns each message into an effect and apply() carries it out on the text so far,
// so messages must be applied in the order they arrive. The decoders answer input of the wrong
// shape with none.
std::optional<TranscriptionPrompt> TranscriptionPrompt::fromDictionary(const AnyValue& stored)
{
    const AnyValue* id = stored.mapValue() ? stored["id"] : nullptr;
    if (!id || !id->stringValue()) return std::nullopt;
    TranscriptionPrompt prompt;
    prompt.id = *id->stringValue();
    if (const AnyValue* name = stored["name"]; name && name->stringValue()) prompt.name = *name->stringValue();
    if (const AnyValue* text = stored["prompt"]; text && text->stringValue()) prompt.prompt = *text->stringValue();
    if (const AnyValue* builtIn = stored["isDefault"]) prompt.isDefault = builtIn->boolValue().value_or(false);
    if (const AnyValue* created = stored["createdAt"]) prompt.createdAt = created->timestampValue();
    return prompt;
}

AnyValue TranscriptionPrompt::dictionary() const
{
    AnyValue::Map stored{{"id", id}, {"name", name}, {"prompt", prompt}, {"isDefault", isDefault}};
    if (createdAt) stored.emplace("createdAt", AnyValue(*createdAt));
    return AnyValue(std::move(stored));
}

std::vector<TranscriptionPrompt> TranscriptionPrompt::builtIn(const Translate& translate)
{
    // The ids are fixed while names and texts are translated, so a stored choice survives a change
    // of interface language. The true marks them as built in: fromAccount() skips stored entries
    // with that mark, so a stored copy does not appear twice.
    return {
        {std::string(standardMeeting), translate("FEATURES.TRANSCRIPTIE.STANDARD_MEETING_PROMPT"),
         translate("FEATURES.TRANSCRIPTIE.MINUTES_SYSTEM_PROMPT"), true, std::nullopt},
        {std::string(speakerRecognition), translate("FEATURES.TRANSCRIPTIE.SPEAKER_RECOGNITION_PROMPT_NAME"),
         translate("FEATURES.TRANSCRIPTIE.SPEAKER_RECOGNITION_PROMPT"), true, std::nullopt},
    };
}

PromptSettings PromptSettings::fromAccount(const AnyValue* account, const Translate& translate,
                                           const std::function<std::string()>& newIdentifier)
{
    PromptSettings settings;
    const AnyValue::Map* data = account ? account->mapValue() : nullptr;
    // These settings still hold the standard meeting as the choice. An empty map ends here too, as
    // it has no older prompt to take over.
    if (!data || data->empty()) return settings;
    const AnyValue* stored = field(*data, "transcriptionPrompts");
    // A list of another type counts as none; a list with anything but maps as well.
    if (stored && stored->arrayValue() &&
        std::all_of(stored->arrayValue()->begin(), stored->arrayValue()->end(), [](const AnyValue& entry) { return entry.mapValue(); }))
        for (const auto& entry : *stored->arrayValue())
            if (auto prompt = TranscriptionPrompt::fromDictionary(entry); prompt && !prompt->isDefault)
                settings.custom.push_back(std::move(*prompt));
    // Only a stored text is wanted; a missing or other value wants the standard meeting, never an id "".
    const AnyValue* chosen = field(*data, "selectedPromptId");
    const std::string wanted =
        chosen && chosen->stringValue() ? *chosen->stringValue() : std::string(TranscriptionPrompt::standardMeeting);
    auto candidates = TranscriptionPrompt::builtIn(translate);
    candidates.insert(candidates.end(), settings.custom.begin(), settings.custom.end());
    // The id of a prompt that no longer exists matches no candidate, and the standard meeting
    // stays chosen.
    if (std::any_of(candidates.begin(), candidates.end(), [&](const TranscriptionPrompt& prompt) { return prompt.id == wanted; }))
        settings.selected = wanted;
    const std::string legacy = stringField(*data, "vergadernotulenSystemPrompt");
    // Asks whether a list was stored, not whether it gave any prompts. A user who deleted every
    // own prompt and has an empty list stored does not get the older text back.
    if (!stored && !legacy.empty()) {
        // A new identifier is asked for only here. Nothing is saved by this function, so until the
        // caller saves the migrated prompt, each reading makes another one with another id.
        TranscriptionPrompt made{newIdentifier(), translate("FEATURES.TRANSCRIPTIE.NEW_PROMPT_NAME"), legacy, false,
                                 DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now())};
        settings.custom = {made};
        settings.selected = made.id;
        // Moved last, since the two lines above still need the prompt and its id.
        settings.migrated = std::move(made);
    }
    return settings;
}

std::string minutesSystemPrompt(const std::vector<TranscriptionPrompt>& custom, std::string_view selected,
                                const Translate& translate)
{
    // The built-in prompts come first and the first match wins, so an own prompt with a built-in
    // id is never reached.
    auto all = TranscriptionPrompt::builtIn(translate);
    all.insert(all.end(), custom.begin(), custom.end());
    for (const auto& prompt : all)
        if (prompt.id == selected) return prompt.prompt;
    return translate("FEATURES.TRANSCRIPTIE.MINUTES_SYSTEM_PROMPT");
}

namespace TranscriptGeneration {

const AnyValue& generationToolSettings()
{
    static const AnyValue settings = [] {
        // The size must match the names: with fewer names the rest would be empty views and add an
        // empty key to the map, and with more it does not compile.
        static constexpr std::array<std::string_view, 26> tools{
            "generate_images",   "create_html_document", "fill_document_template", "generate_quiz",
            "internet_search",   "search_images",        "get_weather",            "detect_ai",
            "wikipedia_search",  "google_routes",        "google_places",          "wolfram_alpha",
            "wikiwijs_search",   "slo_search",           "vastlegging",            "publiceer_nieuws",
            "app_help_search",   "openai_web_search",    "openai_code_interpreter", "anthropic_web_search",
            "anthropic_web_fetch", "anthropic_code_execution", "google_search",    "google_code_execution",
            "google_url_context", "google_maps"};
        AnyValue::Map map;
        for (const auto tool : tools) map.emplace(std::string(tool), AnyValue("disabled"));
        return AnyValue(std::move(map));
    }();
    return settings;
}

std::string requestLanguage(std::string_view interfaceLanguage)
{
    // Only the exact lower-case code matches: "en" stays "en", but "en-GB" and "EN" both give
    // "nl".
    for (const std::string_view code : {"nl", "en", "fr", "de"})
        if (interfaceLanguage == code) return std::string(code);
    return "nl";
}

// Both ids carry the request's label, so they name the kind of request and not a single chat; the
// two false flags go with that.
AnyValue payload(const JSONValueRequest& request)
{
    return AnyValue::map({
        {"chatberichtId", request.label},
        {"chatId", request.label},
        {"modelIdentifier", request.modelIdentifier},
        {"prompt", request.prompt},
        {"systeemPrompt", request.systemPrompt},
        {"locale", request.tenant},
        {"language", requestLanguage(request.language)},
        {"toolSettings", generationToolSettings()},
        {"env", "production"},
        {"updateChat", false},
        {"saveConversation", false},
    });
}

namespace {

// An optional text field: missing or null is none; any value but text does not decode.
bool readOptionalText(const AnyValue& element, std::string_view key, std::optional<std::string>& into)
{
    // The callers have made sure that the element is a map. A missing or null value leaves the
    // target as it was, which for them is unset.
    const AnyValue* value = element[key];
    if (!value || value->isNull()) return true;
    if (!value->stringValue()) return false;
    into = *value->stringValue();
    return true;
}

} // namespace

std::optional<GenerationChunk> GenerationChunk::decode(const AnyValue& element)
{
    if (!element.mapValue()) return std::nullopt;
    GenerationChunk chunk;
    if (!readOptionalText(element, "type", chunk.type) || !readOptionalText(element, "content", chunk.content))
        return std::nullopt;
    return chunk;
}

std::optional<Chunk> readChunk(const AnyValue& message)
{
    const auto chunk = GenerationChunk::decode(message);
    if (!chunk) return std::nullopt;
    // An effect of none is not the same as no chunk: the message was well formed but leaves the
    // text alone. Messages of an unknown type, or without content, end the same way below.
    if (!chunk->type) return Chunk{};
    if (*chunk->type == "retract") return Chunk{ChunkEffect::clear, {}};
    if ((*chunk->type != "token" && *chunk->type != "text_chunk") || !chunk->content) return Chunk{};
    // The length is given because a plain "\0" literal would be read as an empty string. Empty
    // content therefore just appends nothing, and a NUL among other characters is appended with
    // them.
    if (*chunk->content == std::string_view("\0", 1)) return Chunk{ChunkEffect::clear, {}};
    return Chunk{ChunkEffect::append, *chunk->content};
}

// Messages "Hel" and "lo" make "Hello"; a retract then empties it, and a following "Hi" leaves
// just "Hi".
void apply(const Chunk& chunk, std::string& sink)
{
    if (chunk.effect == ChunkEffect::clear) sink.clear();
    else if (chunk.effect == ChunkEffect::append) sink += chunk.text;
}

std::optional<GenerationResult> GenerationResult::decode(const AnyValue& element)
{
    const AnyValue* success = element.mapValue() ? element["success"] : nullptr;
    // A missing or non-Boolean success makes the whole element unreadable, whereas false is a
    // valid result that can carry a message.
    if (!success || !success->boolValue()) return std::nullopt;
    GenerationResult result;
    result.success = *success->boolValue();
    if (!readOptionalText(element, "message", result.message)) return std::nullopt;
    if (const AnyValue* data = element["data"]; data && !data->isNull()) {
        if (!data->mapValue()) return std::nullopt;
        // An empty data map thus gives data without a response, which callers can tell from data
        // that was null or missing.
        result.data.emplace();
        if (!readOptionalText(*data, "response", result.data->response)) return std::nullopt;
    }
    return result;
}

std::string minutesPrompt(std::string_view transcript, const Translate& translate)
{
    // The transcript goes in as it is, while improvementPrompt() trims both the instruction and
    // the source.
    return translate("FEATURES.TRANSCRIPTIE.TRANSCRIPTION") + ":\n\n" + std::string(transcript);
}

std::string improvementPrompt(bool minutes, std::string_view instruction, std::string_view source,
                              const Translate& translate)
{
    // The result is the instruction under its heading, a blank line, then the source under a
    // heading that says whether it is minutes or a transcript.
    return translate("FEATURES.TRANSCRIPTIE.IMPROVE_TRANSCRIPTION_INSTRUCTION") + ":\n" + trimmedText(instruction) + "\n\n" +
           translate(minutes ? "FEATURES.TRANSCRIPTIE.MEETING_MINUTES" : "FEATURES.TRANSCRIPTIE.TRANSCRIPTION") + ":\n" +
           trimmedText(source);
}

std::string cleanImprovement(std::string_view reply)
{
    static const QRegularExpression opening(QStringLiteral("\\A```(?:markdown|md|text)?\\s*"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression closing(QStringLiteral("\\s*```\\z"), QRegularExpression::CaseInsensitiveOption);
    // Trimmed first because the patterns are anchored to the very start and end: with a line break
    // before it, the opening fence would not match. A reply of "```markdown", "# Title" and "```"
    // on three lines becomes "# Title". Fences in the middle of the text stay.
    QString text = QString::fromStdString(std::string(reply)).trimmed();
    text.remove(opening);
    text.remove(closing);
    return utf8(text.trimmed());
}

} // namespace TranscriptGeneration

std::string GenerationFailure::errorDescription(const Translate& translate) const
{
    // A message that is present but empty counts as sent and is returned empty.
    return message ? *message : translate("FEATURES.TRANSCRIPTIE.MINUTES_ERROR");
}

} // namespace Korvane
