// The transcription feature's records and wire types: a transcript, the minutes prompts and their settings, the
// minutes request and its streamed chunks, and cloud audio files.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

using Translate = std::function<std::string(std::string_view key)>;

// One transcript of the user's "transcripties", as the screen shows and works on it.
struct TranscriptRecord {
    std::string id;
    std::string userId;
    std::string title;
    std::string text;
    std::string minutes; // "vergadernotulen"
    std::string status;  // "completed" when the document has none
    std::optional<DesktopCore::Timestamp> created;
    double duration = 0; // seconds
    // The stored audio parts in upload order; none once "audioDeleted" is true.
    std::vector<std::string> audioURLs;

    static TranscriptRecord fromDocument(std::string id, const DesktopCore::AnyValue::Map& data);
    // The trimmed title; without one its creation date and time in the user's locale, else `untitled`.
    std::string displayTitle(std::string_view untitled) const;
    // Whether the trimmed, lower-cased search is empty or found in the display title, the date, the
    // text or the minutes.
    bool matches(std::string_view search, std::string_view untitled) const;
    // The part the player opens with: the first whose (percent-decoded) address names the final
    // full recording, else the first.
    std::size_t preferredPartIndex() const;
    friend bool operator==(const TranscriptRecord&, const TranscriptRecord&) = default;
};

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
    static std::optional<TranscriptionPrompt> fromMap(const DesktopCore::AnyValue& stored);
    // "createdAt" only when set.
    DesktopCore::AnyValue toMap() const;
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
const DesktopCore::AnyValue& toolSettings();
// "nl", "en", "fr" or "de"; "nl" for any other code.
std::string requestLanguage(std::string_view interfaceLanguage);

struct Request {
    std::string label; // "transcription-minutes" or "transcription-improvement"
    std::string modelIdentifier;
    std::string prompt;
    std::string systemPrompt;
    std::string tenant;
    std::string language;
};
// The eleven keys of the streamed "generateAIResponse" call.
DesktopCore::AnyValue payload(const Request& request);

inline constexpr std::string_view minutesLabel = "transcription-minutes";
inline constexpr std::string_view improvementLabel = "transcription-improvement";
inline constexpr double timeoutSeconds = 600;
// The system prompt of an improvement of minutes, sent as it is.
inline constexpr std::string_view minutesRevisionPrompt =
    "Revise the supplied meeting minutes according to the user instruction. Preserve facts, decisions, action owners "
    "and deadlines. Do not invent missing facts. Return only the revised minutes in their original language and "
    "Markdown format.";

// What one streamed message does to the text so far.
enum class ChunkEffect { none, append, clear };
struct Chunk {
    ChunkEffect effect = ChunkEffect::none;
    std::string text;
};
// "token"/"text_chunk" append their content (exactly one NUL empties instead), "retract" empties.
Chunk readChunk(const DesktopCore::AnyValue& message);
void apply(const Chunk& chunk, std::string& sink);

// The final result: its "data.response" ("" without one), or the refusal's message (possibly none).
struct Refusal {
    std::optional<std::string> message;
};
std::optional<std::string> response(const DesktopCore::AnyValue& result, Refusal& refusal);

std::string minutesPrompt(std::string_view transcript, const Translate& translate);
std::string improvementPrompt(bool minutes, std::string_view instruction, std::string_view source,
                              const Translate& translate);
// Trimmed, without a leading "```" (bare, markdown, md, text) and a trailing "```", trimmed again.
std::string cleanImprovement(std::string_view reply);

} // namespace TranscriptGeneration

// Leading and trailing white space and line breaks removed.
std::string trimmedText(std::string_view text);
bool isBlank(std::string_view text);

// A title a transcript takes: not empty and at most 120 user-perceived characters once trimmed.
inline constexpr std::size_t maximumTitleCharacters = 120;
std::optional<std::string> acceptedTitle(std::string_view title);

// The editor's formatting: markers around the selection, or a placeholder where nothing is selected.
enum class MarkdownFormat { bold, italic, heading1, heading2, heading3 };
struct FormattedText {
    QString text;
    qsizetype caret = 0;
};
// `selection` as [start, end) in the text's UTF-16 units; none (or a stale one past the end): the end.
FormattedText applyFormat(const QString& text, std::optional<std::pair<qsizetype, qsizetype>> selection,
                          MarkdownFormat format);

// An audio or video file of the user's cloud files.
struct CloudAudioFile {
    std::string id;
    std::string name;
    std::optional<DesktopCore::Timestamp> date;
    std::string status;
    bool hasTranscript = false;

    // None for a hidden record and one that is neither audio nor video.
    static std::optional<CloudAudioFile> fromDocument(std::string id, const DesktopCore::AnyValue::Map& data);
    friend bool operator==(const CloudAudioFile&, const CloudAudioFile&) = default;
};
// Newest first, undated ones last in their order.
void sortNewestFirst(std::vector<CloudAudioFile>& files);
// Those whose name holds the query, trimmed of spaces and tabs, in any case.
std::vector<CloudAudioFile> filterByName(const std::vector<CloudAudioFile>& files, std::string_view search);

// The raw segments of a "bestanden" record: "transcription.rawSegments" when a list of maps, else none.
DesktopCore::AnyValue::Array rawSegments(const DesktopCore::AnyValue::Map& record);
// Whether the record says it is still being processed.
bool isProcessing(const DesktopCore::AnyValue::Map& record);

// The "exporteerResponse" request.
DesktopCore::AnyValue exportPayload(std::string_view content, std::string_view format, std::string_view tenant,
                                    std::string_view schoolID, bool includeHeaders);
// The name a save dialog offers: the title with "/" as "-", then the download's extension.
QString exportFileName(const QString& title, const QString& downloadedFile);

} // namespace Korvane
