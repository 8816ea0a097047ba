// What a voice conversation knows of its chatbot: its configuration, the live transcript's turns and the realtime
// endpoint.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {

using VoiceEvent = DesktopCore::AnyValue::Map;

// Everything a voice conversation needs to know about its chatbot, decoded once from the chatbot's
// record and the voice section ("realtime") of the assistant catalogue. Decoding never fails: every
// missing or mistyped key falls back to its default.
struct NativeVoiceConfiguration {
    std::string model;
    std::string voice;
    std::string geminiVoice;
    std::vector<std::string> images;
    std::string language;
    std::string prompt;
    std::vector<std::string> files;
    std::vector<DesktopCore::AnyValue::Map> tools;
    DesktopCore::AnyValue::Map toolSettings;
    std::string transcriptionModel;

    NativeVoiceConfiguration() = default;
    NativeVoiceConfiguration(const DesktopCore::AnyValue::Map& record, std::string prompt, std::vector<std::string> files,
                             const std::string& language, const DesktopCore::AnyValue::Map& catalog,
                             const std::optional<std::vector<std::string>>& providers);

    // The conversation language named in English, then the chatbot's own instructions.
    std::string instructions() const;
    std::vector<std::string> geminiFunctionNames() const;
    // The "session.update" client event of this configuration; it carries no instructions (those
    // go to the backend with the secret request).
    VoiceEvent sessionUpdate() const;
    // The payload of "createRealtimeClientSecret" that asks for a relay session; "chatId" only when
    // one is given.
    DesktopCore::AnyValue::Map relaySessionRequest(const std::string& locale, const std::string& supportLanguage,
                                                   const std::optional<std::string>& chatId) const;

    static bool isToolEnabled(const DesktopCore::AnyValue::Map& tool, const DesktopCore::AnyValue::Map& settings);
    static std::string chooseVoiceModel(const std::string& model, const std::string& fallback,
                                        const std::optional<std::vector<std::string>>& providers);

    friend bool operator==(const NativeVoiceConfiguration&, const NativeVoiceConfiguration&) = default;
};

// The English name of a language code; "Dutch" for a code the locale data does not know.
std::string englishLanguageName(const std::string& code);

// The running transcript of one exchange of the live protocol.
struct LiveTranscriptTurns {
    using Clock = std::chrono::steady_clock;
    using Pair = std::pair<std::string, std::string>;

    std::string userText;
    std::string assistantText;
    int pendingTasks = 0;
    std::optional<double> answerStartMs;
    Clock::time_point lastOutputAt = Clock::time_point::min();

    // The previous exchange when this text closes it (1.5 s after the last answer text).
    std::optional<Pair> appendUserText(const std::string& text, std::optional<double> startMs, Clock::time_point now);
    void appendAssistantText(const std::string& text, std::optional<double> startMs, Clock::time_point now);
    std::optional<Pair> takePending();
    void noteResponseEvent(const std::string* type);
    // A new conversation: texts empty, nothing pending, no answer start; the last output time stays.
    void reset();
};

// The chatbot's context file names resolved to the caller's own completed file records: the first
// 20 distinct names, each kept only when exactly one record matches and its identifier is plain.
std::vector<std::string> resolveContextFileIDs(const std::vector<std::string>& names, const std::string& uid,
                                               const std::string& locale,
                                               const std::vector<std::pair<std::string, DesktopCore::AnyValue>>& records);

// The realtime API's calls endpoint. Only two base addresses are accepted, by exact text equality:
// the global one (used when none is given) and the European one; they are settings of the edition.
struct OpenAIRealtimeEndpoint {
    struct InvalidEndpoint {};

    std::string globalBase = "https://api.openai.com/v1";
    std::string europeanBase = "https://eu.api.openai.com/v1";

    std::expected<std::string, InvalidEndpoint> callsURL(const std::optional<std::string>& base) const;
};

// The last non-empty "/" piece of a "Location" header when it is a call identifier.
std::optional<std::string> realtimeCallID(const std::optional<std::string>& location);

// Readers of the live protocol's events.
std::optional<std::string> wrappedEventType(const VoiceEvent& event);
std::optional<DesktopCore::AnyValue::Map> functionCallItem(const VoiceEvent& event);
std::optional<double> startMilliseconds(const VoiceEvent& event);
std::vector<VoiceEvent> toolOutputEvents(const std::string& callID, const std::string& output);
std::vector<DesktopCore::AnyValue::Map> contentParts(const DesktopCore::AnyValue::Array& items);
std::vector<std::string> contentTexts(const std::vector<DesktopCore::AnyValue::Map>& parts);

// The pause after a pass of the usage retry: 5 s, doubled after every pass, at most 300 s.
std::chrono::seconds usageRetryPause(int pass);

} // namespace Korvane
