// The minutes of a transcript: the prompts and the user's choice of one, and the requests that generate minutes
// and improvements.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

using Translate = std::function<std::string(std::string_view key)>;

// A minutes prompt: one of the two built-in ones or the user's own.
struct TranscriptionPrompt {
    std::string id;
    std::string name;
    std::string prompt;
    bool isDefault = false;
    std::optional<DesktopCore::Timestamp> createdAt;

    static constexpr std::string_view standardMeeting = "default_standard_meeting";
    static constexpr std::string_view speakerRecognition = "default_speaker_recognition";

    // None unless "id" is text; other fields of another type take their defaults.
    static std::optional<TranscriptionPrompt> fromDictionary(const DesktopCore::AnyValue& stored);
    // "createdAt" only when set.
    DesktopCore::AnyValue dictionary() const;
    // The standard meeting prompt, then the speaker recognition prompt, in the interface language.
    static std::vector<TranscriptionPrompt> builtIn(const Translate& translate);
    friend bool operator==(const TranscriptionPrompt&, const TranscriptionPrompt&) = default;
};

// The user's prompts and choice as the account document gives them.
struct PromptSettings {
    std::vector<TranscriptionPrompt> custom;
    std::string selected{TranscriptionPrompt::standardMeeting};
    // Made from an older single "vergadernotulenSystemPrompt": to be saved as the only own prompt, chosen.
    std::optional<TranscriptionPrompt> migrated;

    // `account` none or not a map: no own prompts, the standard prompt chosen.
    static PromptSettings fromAccount(const DesktopCore::AnyValue* account, const Translate& translate,
                                      const std::function<std::string()>& newIdentifier);
};

// The prompt text of `selected` among the built-in prompts, then `custom`; else the standard text.
std::string minutesSystemPrompt(const std::vector<TranscriptionPrompt>& custom, std::string_view selected,
                                const Translate& translate);

namespace TranscriptGeneration {

// The 26 backend tools a generation switches off, each mapped to "disabled".
const DesktopCore::AnyValue& generationToolSettings();
// "nl", "en", "fr" or "de"; "nl" for any other code.
std::string requestLanguage(std::string_view interfaceLanguage);

struct JSONValueRequest {
    std::string label; // "transcription-minutes" or "transcription-improvement"
    std::string modelIdentifier;
    std::string prompt;
    std::string systemPrompt;
    std::string tenant;
    std::string language;
};
// The eleven keys of the streamed "generateAIResponse" call.
DesktopCore::AnyValue payload(const JSONValueRequest& request);

inline constexpr std::string_view minutesLabel = "transcription-minutes";
inline constexpr std::string_view improvementLabel = "transcription-improvement";
inline constexpr double timeoutSeconds = 600;
// The system prompt of an improvement of minutes, sent as it is.
inline constexpr std::string_view minutesRevisionPrompt =
    "Revise the supplied meeting minutes according to the user instruction. Preserve facts, decisions, action owners "
    "and deadlines. Do not invent missing facts. Return only the revised minutes in their original language and "
    "Markdown format.";

// One streamed message; either key may be missing or null.
struct GenerationChunk {
    std::optional<std::string> type;
    std::optional<std::string> content;

    // None unless a map whose "type" and "content" are each text, null or missing.
    static std::optional<GenerationChunk> decode(const DesktopCore::AnyValue& element);
};

// What one streamed message does to the text so far.
enum class ChunkEffect { none, append, clear };
struct Chunk {
    ChunkEffect effect = ChunkEffect::none;
    std::string text;
};
// "token"/"text_chunk" append their content (exactly one NUL empties instead), "retract" empties.
// None when the message does not decode.
std::optional<Chunk> readChunk(const DesktopCore::AnyValue& message);
void apply(const Chunk& chunk, std::string& sink);

// The final element of the stream.
struct GenerationResult {
    struct Content {
        std::optional<std::string> response;
    };
    bool success = false;
    std::optional<std::string> message;
    std::optional<Content> data;

    // None when "success" is no Boolean, or "message", "data" or its "response" is of another type
    // (null counts as missing).
    static std::optional<GenerationResult> decode(const DesktopCore::AnyValue& element);
};

std::string minutesPrompt(std::string_view transcript, const Translate& translate);
std::string improvementPrompt(bool minutes, std::string_view instruction, std::string_view source,
                              const Translate& translate);
// Trimmed, without a leading "```" (bare, markdown, md, text) and a trailing "```", trimmed again.
std::string cleanImprovement(std::string_view reply);

} // namespace TranscriptGeneration

// A generation the backend refused or ended without a result; the export raises it too.
struct GenerationFailure {
    enum class Case { failed };
    Case kind = Case::failed;
    std::optional<std::string> message;

    // The backend's message when it sent one, else the text of "FEATURES.TRANSCRIPTIE.MINUTES_ERROR".
    std::string errorDescription(const Translate& translate) const;
};

} // namespace Korvane
