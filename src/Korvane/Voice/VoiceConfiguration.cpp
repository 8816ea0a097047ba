// Decoding a chatbot's voice configuration, the turns of its live transcript and the realtime endpoint.

#include "Korvane/Voice/VoiceConfiguration.h"

#include "Korvane/Voice/VoiceRecordFields.h"

#include "DesktopCore/NaturalText.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <set>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Turns loosely typed maps into a voice configuration, groups live transcript text into exchanges,
// and reads and builds events of the realtime protocol. The configuration's constructor settles
// the model before the language, which depends on it, and merges the tool settings before it
// filters the tools by them. sessionUpdate() and relaySessionRequest() then build their messages
// from the resulting fields. LiveTranscriptTurns collects the user's and the assistant's text side
// by side until takePending() hands both out and starts afresh. The free functions keep nothing
// between calls and work from their arguments alone.
constexpr std::array<std::string_view, 10> openAIVoices{"alloy", "ash",  "ballad", "coral", "echo",
                                                        "sage",  "shimmer", "verse", "marin", "cedar"};

// Treats an empty text like a missing key, so that a chain of fallbacks moves on to the next key
// instead of stopping at a blank field.
std::optional<std::string> nonEmptyText(const AnyValue::Map& map, std::string_view key)
{
    const auto* text = textAt(map, key);
    if (!text || text->empty()) return std::nullopt;
    return *text;
}

// All or nothing: a single element that is not a map voids the whole list, so [{...}, 5] gives
// nullopt and not one map. An empty array is valid and gives an empty list.
std::optional<std::vector<AnyValue::Map>> mapList(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    if (found == map.end() || !found->second.arrayValue()) return std::nullopt;
    std::vector<AnyValue::Map> maps;
    for (const auto& element : *found->second.arrayValue()) {
        if (!element.mapValue()) return std::nullopt;
        maps.push_back(*element.mapValue());
    }
    return maps;
}

// Accepts 1 to longest bytes of ASCII letters, digits, "_" and "-". The ranges are spelled out so
// that the result does not depend on the C locale; a slash, a dot or any byte of a multi-byte
// character fails.
bool plainIdentifier(std::string_view text, std::size_t longest)
{
    if (text.empty() || text.size() > longest) return false;
    return std::ranges::all_of(text, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

bool contains(const std::vector<std::string>& list, std::string_view entry)
{
    return std::ranges::find(list, entry) != list.end();
}

} // namespace

NativeVoiceConfiguration::NativeVoiceConfiguration(const AnyValue::Map& record, std::string prompt,
                                                   std::vector<std::string> files, const std::string& language,
                                                   const AnyValue::Map& catalog,
                                                   const std::optional<std::vector<std::string>>& providers)
    : prompt(std::move(prompt)), files(std::move(files))
{
    const std::string defaultModel = textAt(catalog, "model") ? *textAt(catalog, "model") : "gpt-realtime-2.1";
    const std::string defaultVoiceModel =
        textAt(catalog, "defaultVoiceModel") ? *textAt(catalog, "defaultVoiceModel") : defaultModel;
    // The record's "voiceModel" wins over its "model", and the catalogue's default comes last.
    std::string candidate = nonEmptyText(record, "voiceModel").value_or(nonEmptyText(record, "model").value_or(defaultVoiceModel));
    // A retired name is replaced by the catalogue's "model", not by its "defaultVoiceModel". This
    // happens before the provider check, which can still change the result.
    if (contains(textList(catalog, "legacyModels").value_or(std::vector<std::string>{}), candidate)) candidate = defaultModel;
    model = chooseVoiceModel(candidate, defaultModel, providers);

    voice = textAt(record, "voice") ? *textAt(record, "voice") : "marin";
    // An unlisted voice becomes "marin". The Gemini voice below is taken as it is, without such a
    // check.
    if (std::ranges::find(openAIVoices, voice) == openAIVoices.end()) voice = "marin";
    geminiVoice = textAt(record, "geminiVoice") ? *textAt(record, "geminiVoice") : "Puck";
    images = textList(record, "afbeeldingNamen").value_or(std::vector<std::string>{});

    std::optional<std::string> chosen;
    // Needs the final model. With "geminiLanguageCode" set to "nl-NL" and "language" to "en", the
    // result is "nl-NL" for "gemini-live" and "en" for any other model.
    if (model == "gemini-live") chosen = nonEmptyText(record, "geminiLanguageCode");
    if (!chosen) chosen = nonEmptyText(record, "language");
    if (!chosen) chosen = nonEmptyText(record, "spraakLanguage");
    // The parameter hides the member of the same name, hence "this->". The caller's language
    // counts only when the record names none.
    this->language = chosen.value_or(language);

    if (const auto* defaults = mapAt(catalog, "defaults")) toolSettings = *defaults;
    // The chatbot's own settings overwrite the catalogue's key by key; defaults it does not
    // mention stay. The tool filter below relies on the merged result.
    if (const auto* own = mapAt(record, "toolSettings"))
        for (const auto& [key, value] : *own) toolSettings[key] = value;
    for (auto& tool : mapList(catalog, "tools").value_or(std::vector<AnyValue::Map>{}))
        if (isToolEnabled(tool, toolSettings)) tools.push_back(std::move(tool));
    transcriptionModel = textAt(catalog, "transcriptionModel") ? *textAt(catalog, "transcriptionModel") : "gpt-4o-transcribe";
}

// A tool is on unless its setting is exactly "disabled": a missing setting or another text leaves
// it enabled.
bool NativeVoiceConfiguration::isToolEnabled(const AnyValue::Map& tool, const AnyValue::Map& settings)
{
    const auto* name = textAt(tool, "name");
    const auto* setting = textAt(settings, name ? *name : std::string());
    return !setting || *setting != "disabled";
}

// Switches models only when exactly one of the two providers is available and it is the wrong one.
// With only "openai", "gemini-live" becomes the fallback; with only "google", any other model
// becomes "gemini-live". With both, neither or no list at all, the model stays.
std::string NativeVoiceConfiguration::chooseVoiceModel(const std::string& model, const std::string& fallback,
                                                       const std::optional<std::vector<std::string>>& providers)
{
    if (!providers) return model;
    const bool google = contains(*providers, "google");
    const bool openai = contains(*providers, "openai");
    if (model == "gemini-live") return openai && !google ? fallback : model;
    return google && !openai ? "gemini-live" : model;
}

std::string englishLanguageName(const std::string& code)
{
    // A code that starts with a separator has no language part to look up.
    if (code.empty() || code.find_first_of("_- ") == 0) return "Dutch";
    const icu::Locale locale(code.c_str());
    icu::UnicodeString name;
    locale.getDisplayLanguage(icu::Locale::getEnglish(), name);
    std::string text;
    // Both comparisons are needed: for an unknown "xx-YY" ICU returns "xx", which equals the
    // language part but not the whole code. A known "de-DE" gives "German".
    name.toUTF8String(text);
    // ICU echoes a code it has no name for.
    if (text.empty() || text == locale.getLanguage() || text == code) return "Dutch";
    return text;
}

std::string NativeVoiceConfiguration::instructions() const
{
    const auto name = englishLanguageName(language);
    return "Conversation language: " + name + ". Assume the user speaks " + name + ": transcribe and reply in " + name +
           " from the very first words. Greetings, names and short or unclear utterances are " + name +
           ", even when they sound like a related language. Switch only when the user speaks at least one full, clear "
           "sentence in another language or asks you to switch; then keep that language until the user switches again. "
           "Do not translate unless the user asks for it.\n\n" +
           prompt;
}

// Looks for the known names in the tools and not the other way round, so the order is fixed and a
// tool listed twice is named once. Disabled tools cannot appear, as the constructor has already
// left them out.
std::vector<std::string> NativeVoiceConfiguration::geminiFunctionNames() const
{
    std::vector<std::string> names;
    for (const std::string_view known : {"personal_knowledge", "search_documents"})
        if (std::ranges::any_of(tools, [&](const AnyValue::Map& tool) {
                const auto* name = textAt(tool, "name");
                return name && *name == known;
            }))
            names.emplace_back(known);
    return names;
}

VoiceEvent NativeVoiceConfiguration::sessionUpdate() const
{
    AnyValue::Array toolList(tools.begin(), tools.end());
    // Read before the list is moved into the session below; asked afterwards, it could report an
    // empty list and turn "tool_choice" to "none".
    const bool anyTools = !toolList.empty();
    auto session = AnyValue::map({
        {"type", "realtime"},
        {"model", model},
        {"tools", AnyValue(std::move(toolList))},
        {"tool_choice", anyTools ? "auto" : "none"},
        {"output_modalities", AnyValue::array({"audio"})},
        {"audio", AnyValue::map({{"input", AnyValue::map({{"transcription", AnyValue::map({{"model", transcriptionModel}})},
                                                          {"turn_detection", AnyValue::map({{"type", "semantic_vad"},
                                                                                            {"eagerness", "medium"},
                                                                                            {"create_response", true},
                                                                                            {"interrupt_response", true}})}})},
                                 {"output", AnyValue::map({{"voice", voice}})}})},
    });
    return {{"type", AnyValue("session.update")}, {"session", std::move(session)}};
}

AnyValue::Map NativeVoiceConfiguration::relaySessionRequest(const std::string& locale,
                                                            const std::string& supportLanguage,
                                                            const std::optional<std::string>& chatId) const
{
    AnyValue::Array functions;
    for (auto& name : geminiFunctionNames())
        functions.emplace_back(std::move(name));
    // The model is fixed here, whatever the model field holds, because this request is only for
    // the relay.
    AnyValue::Map request{{"model", AnyValue("gemini-live")},
                          {"locale", AnyValue(locale)},
                          {"supportsGeminiLiveRelay", AnyValue(true)},
                          {"geminiVoice", AnyValue(geminiVoice)},
                          {"systemInstruction", AnyValue(instructions())},
                          {"supportLanguage", AnyValue(supportLanguage)},
                          {"geminiFunctions", AnyValue(std::move(functions))}};
    if (chatId && !chatId->empty()) request["chatId"] = AnyValue(*chatId);
    return request;
}

std::optional<LiveTranscriptTurns::Pair> LiveTranscriptTurns::appendUserText(const std::string& text,
                                                                            std::optional<double> startMs,
                                                                            Clock::time_point now)
{
    // Speech that began before the answer belongs to the same exchange, even if its text arrives
    // late. With the answer starting at 5200 ms, text from 4000 ms cannot close the exchange,
    // while text from 6000 ms can. When either start is unknown, only the pause below decides.
    const bool mayClose = !startMs || !answerStartMs || !(*answerStartMs > *startMs);
    std::optional<Pair> taken;
    // The comparison with min() must precede the subtraction, which would overflow for a time that
    // was never set. After output at 10.0 s, user text at 11.4 s still joins the exchange, and at
    // 11.5 s it closes it.
    if (!DesktopCore::trimmedWhiteSpace(assistantText).empty() && mayClose && lastOutputAt != Clock::time_point::min() &&
        now - lastOutputAt >= std::chrono::milliseconds(1500))
        taken = takePending();
    // Added after the old exchange was taken, so the new text opens the next one.
    userText += text;
    return taken;
}

void LiveTranscriptTurns::appendAssistantText(const std::string& text, std::optional<double> startMs, Clock::time_point now)
{
    lastOutputAt = now;
    // Only the first piece of an answer sets its start; later pieces carry later times and must
    // not move it.
    if (assistantText.empty() && startMs) answerStartMs = startMs;
    assistantText += text;
}

std::optional<LiveTranscriptTurns::Pair> LiveTranscriptTurns::takePending()
{
    // Both texts are copied before they are cleared. A pair with one empty side is still returned,
    // but when both hold only white space they are discarded and nothing is returned.
    Pair pair{std::string(DesktopCore::trimmedWhiteSpace(userText)), std::string(DesktopCore::trimmedWhiteSpace(assistantText))};
    userText.clear();
    assistantText.clear();
    answerStartMs.reset();
    if (pair.first.empty() && pair.second.empty()) return std::nullopt;
    return pair;
}

// Keeps count of responses under way: two created and one done leave 1. The count stops at 0, so
// an ending whose start was not seen cannot make it negative and hide the next response.
void LiveTranscriptTurns::noteResponseEvent(const std::string* type)
{
    if (!type) return;
    if (*type == "response.created") ++pendingTasks;
    else if (*type == "response.completed" || *type == "response.done" || *type == "response.failed" ||
             *type == "response.incomplete" || *type == "response.cancelled")
        pendingTasks = std::max(0, pendingTasks - 1);
}

// Leaving lastOutputAt alone does no harm: appendUserText() closes an exchange only when there is
// answer text, and a new piece of that sets the time again.
void LiveTranscriptTurns::reset()
{
    userText.clear();
    assistantText.clear();
    pendingTasks = 0;
    answerStartMs.reset();
}

std::vector<std::string> resolveContextFileIDs(const std::vector<std::string>& names, const std::string& uid,
                                               const std::string& locale,
                                               const std::vector<std::pair<std::string, AnyValue>>& records)
{
    std::vector<std::string> result;
    if (uid.empty()) return result;
    std::vector<std::string> distinct;
    for (const auto& name : names)
        if (!name.empty() && !contains(distinct, name)) distinct.push_back(name);
    // Cut after duplicates and empty names are gone, so repeats do not use up places.
    if (distinct.size() > 20) distinct.resize(20);
    for (const auto& name : distinct) {
        const std::string* match = nullptr;
        int matches = 0;
        for (const auto& [identifier, data] : records) {
            const auto* fields = data.mapValue();
            if (!fields) continue;
            const auto* file = textAt(*fields, "file");
            const auto* status = textAt(*fields, "status");
            // Stands in for missing metadata so that the lookups below need no null checks. Such a
            // record has no creator and therefore never matches.
            static const AnyValue::Map noMeta;
            const auto* meta = mapAt(*fields, "_fl_meta_");
            if (!meta) meta = &noMeta;
            const auto* createdBy = textAt(*meta, "createdBy");
            const auto* recordLocale = textAt(*meta, "locale");
            const auto* env = textAt(*meta, "env");
            // Every field must be present and equal, except "env": a record without one counts as
            // production.
            if (file && *file == name && status && *status == "afgerond" && createdBy && *createdBy == uid &&
                recordLocale && *recordLocale == locale && (!env || *env == "production")) {
                ++matches;
                match = &identifier;
            }
        }
        // Two matching records make the name ambiguous, and it is left out instead of one being
        // picked. A count of exactly 1 also guarantees that match is set.
        if (matches == 1 && plainIdentifier(*match, 160)) result.push_back(*match);
    }
    return result;
}

std::expected<std::string, OpenAIRealtimeEndpoint::InvalidEndpoint>
OpenAIRealtimeEndpoint::callsURL(const std::optional<std::string>& base) const
{
    const auto& chosen = base ? *base : globalBase;
    // Compared as plain text, with no normalising: a trailing slash or a capital in the host is
    // enough for a refusal.
    if (chosen != globalBase && chosen != europeanBase) return std::unexpected(InvalidEndpoint{});
    // Both bases are fields that can be replaced, so matching one of them does not yet prove that
    // it uses HTTPS.
    if (!chosen.starts_with("https://")) return std::unexpected(InvalidEndpoint{});
    return chosen + "/realtime/calls";
}

std::optional<std::string> realtimeCallID(const std::optional<std::string>& location)
{
    if (!location) return std::nullopt;
    std::string last;
    std::size_t start = 0;
    // The bound includes the size because a trailing slash puts start exactly there; substr() then
    // yields an empty piece, which is skipped. "/calls/rtc_ab1/" thus gives "rtc_ab1".
    while (start <= location->size()) {
        const auto slash = location->find('/', start);
        const auto piece = location->substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!piece.empty()) last = piece;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // The part after the prefix needs 1 to 200 plain characters, so "rtc_" alone fails, and so
    // does an identifier with a query attached.
    if (!last.starts_with("rtc_") || !plainIdentifier(std::string_view(last).substr(4), 200)) return std::nullopt;
    return last;
}

// Gives the inner type only for a "response.event" that holds a map under "event";
// functionCallItem() builds on that guarantee.
std::optional<std::string> wrappedEventType(const VoiceEvent& event)
{
    const auto* type = textAt(event, "type");
    if (!type || *type != "response.event") return std::nullopt;
    const auto* inner = mapAt(event, "event");
    if (!inner) return std::nullopt;
    const auto* innerType = textAt(*inner, "type");
    return innerType ? std::optional(*innerType) : std::nullopt;
}

std::optional<AnyValue::Map> functionCallItem(const VoiceEvent& event)
{
    if (wrappedEventType(event) != "response.output_item.done") return std::nullopt;
    // The inner mapAt() cannot be null here: wrappedEventType() returned a type, so "event" is a
    // map.
    const auto* item = mapAt(*mapAt(event, "event"), "item");
    if (!item) return std::nullopt;
    const auto* type = textAt(*item, "type");
    if (!type || *type != "function_call") return std::nullopt;
    return *item;
}

std::optional<double> startMilliseconds(const VoiceEvent& event)
{
    const auto found = event.find("start_ms");
    if (found == event.end()) return std::nullopt;
    return found->second.numberValue();
}

// The order counts: the first event delivers the tool's output and the second asks for a response,
// so they must be sent as listed for the response to take the output in.
std::vector<VoiceEvent> toolOutputEvents(const std::string& callID, const std::string& output)
{
    return {{{"type", AnyValue("response.item.create")},
             {"item", AnyValue::map({{"type", "function_call_output"}, {"call_id", callID}, {"output", output}})}},
            {{"type", AnyValue("response.create")}}};
}

std::vector<AnyValue::Map> contentParts(const AnyValue::Array& items)
{
    std::vector<AnyValue::Map> parts;
    for (const auto& item : items) {
        const auto* fields = item.mapValue();
        if (!fields) continue;
        const auto content = mapList(*fields, "content");
        // An item with a malformed "content" adds none of its parts, since mapList() rejects the
        // list as a whole; the other items still count.
        if (content) parts.insert(parts.end(), content->begin(), content->end());
    }
    return parts;
}

std::vector<std::string> contentTexts(const std::vector<AnyValue::Map>& parts)
{
    std::vector<std::string> texts;
    for (const auto& part : parts) {
        // The transcript wins, so a part holding both adds one text and not two. A part with
        // neither adds nothing, so the result can be shorter than the input.
        if (const auto* transcript = textAt(part, "transcript")) texts.push_back(*transcript);
        else if (const auto* text = textAt(part, "text")) texts.push_back(*text);
    }
    return texts;
}

std::chrono::seconds usageRetryPause(int pass)
{
    std::chrono::seconds pause{5};
    // Stopping at the limit keeps a large pass from overflowing the doubling. Pass 0 gives 5 s and
    // pass 3 gives 40 s; pass 6 reaches 320 s, which the line below cuts to 300 s.
    for (int index = 0; index < pass && pause < std::chrono::seconds(300); ++index) pause *= 2;
    return std::min(pause, std::chrono::seconds(300));
}

} // namespace Korvane
