// A chat turn as the inspection and reporting screens show it.

#pragma once

#include "Korvane/ChatData/NativeAttachment.h"
#include "Korvane/Quizzes/NativeQuiz.h"

#include "DesktopCore/AnyValue.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// Workflow elements carried with a chat turn: the answers a waiting run offers, the trace of its
// steps and the way back. No stored form of the trace or the way back is read, so a turn read from
// a record carries them empty.
struct NativeWorkflowChoice {
    std::string value;
    std::string label;

    // A choice needs a "value" that names a document segment (it goes back as the decision) and a
    // "label" that is not empty (its button's caption).
    static std::optional<NativeWorkflowChoice> decode(const DesktopCore::AnyValue& map);
    // The choices under a message's "n8nApprovalChoices", in their order; others are dropped.
    static std::vector<NativeWorkflowChoice> decodeList(const DesktopCore::AnyValue& message);

    friend bool operator==(const NativeWorkflowChoice&, const NativeWorkflowChoice&) = default;
};

struct NativeWorkflowReturnAction {
    std::string path;
    std::string label;
    friend bool operator==(const NativeWorkflowReturnAction&, const NativeWorkflowReturnAction&) = default;
};

// What a step remembered; identified by `id`.
struct NativeWorkflowMemory {
    std::string id;
    std::string key;
    std::string valueJSON; // the value as JSON text
    friend bool operator==(const NativeWorkflowMemory&, const NativeWorkflowMemory&) = default;
};
// A tool a step called, with its arguments and result as text; identified by `id`.
struct NativeWorkflowTool {
    std::string id;
    std::string name;
    std::string args;
    std::string result;
    friend bool operator==(const NativeWorkflowTool&, const NativeWorkflowTool&) = default;
};
// A way a step could go on, whether it was taken and why; identified by `id`.
struct NativeWorkflowBranch {
    std::string id;
    std::string label;
    std::string condition;
    std::string chosen;
    std::string reason;
    friend bool operator==(const NativeWorkflowBranch&, const NativeWorkflowBranch&) = default;
};

struct NativeWorkflowStep {
    std::string id;
    std::string label;
    std::string message;
    std::string thoughts;
    std::string question;
    std::string context;
    std::vector<NativeWorkflowChoice> choices;
    std::vector<NativeWorkflowMemory> memory;
    std::vector<NativeWorkflowTool> tools;
    std::vector<NativeWorkflowBranch> branches;
    friend bool operator==(const NativeWorkflowStep&, const NativeWorkflowStep&) = default;
};

// A user's comment on a passage of a message. Stored as a map with exactly these eight keys.
struct ChatAnnotation {
    std::string sourceMessageId;
    std::string sourceField;
    std::string sourceContent;
    std::string text;
    std::int64_t start = 0; // position within sourceContent, in the writer's unit
    std::string prefix;
    std::string suffix;
    std::string comment;

    DesktopCore::AnyValue anyValue() const;
    // None unless all eight keys are present with their types (`start` an integer, the rest texts);
    // other keys are ignored.
    static std::optional<ChatAnnotation> decode(const DesktopCore::AnyValue& map);

    friend bool operator==(const ChatAnnotation&, const ChatAnnotation&) = default;
};

// Why a user reports an AI answer; stored as its Dutch text.
enum class ChatReportReason { offensive, incorrect, unsuitable, other };

inline constexpr std::array<ChatReportReason, 4> allChatReportReasons{
    ChatReportReason::offensive, ChatReportReason::incorrect, ChatReportReason::unsuitable, ChatReportReason::other};

// The reason stored as exactly `text`; none for any other text.
std::optional<ChatReportReason> chatReportReason(std::string_view text);
std::string_view storedText(ChatReportReason reason);
std::string_view labelKey(ChatReportReason reason);

// Whether a message has a finished answer with content; the report action needs one.
bool hasSettledAnswer(std::string_view status, std::string_view response);

// One chat turn as the inspection and reporting screens show it. Readers fill what their payload
// carries and leave the rest at these defaults.
struct NativeChatMessage {
    std::string id;
    std::string prompt;
    std::string response;
    std::string thinking;
    std::string status;
    std::vector<NativeAttachment> attachments;
    std::vector<NativeDocumentExport> documentExports;
    std::vector<std::string> generatedImageIDs;
    std::optional<std::string> quizJSON;
    std::optional<NativeQuiz> quiz;
    std::optional<QuizAnswers> quizAnswers;
    std::vector<ChatAnnotation> textAnnotations;
    std::vector<NativeWorkflowStep> workflowSteps;
    std::optional<NativeWorkflowReturnAction> workflowReturnAction;
    std::vector<NativeWorkflowChoice> n8nChoices;
    std::optional<std::string> n8nResumeID;
    bool awaitingWorkflowInput = false;
    bool isQuiz = false;
    std::vector<std::string> sources; // web addresses
    std::vector<std::string> sourceFiles;
    std::vector<std::string> agentNotes;
    std::string type = "tekst";
    std::string modelIdentifier;
    std::vector<std::string> imagePaths;
    std::optional<std::string> regeneratedFrom;
    std::optional<std::map<std::string, std::string, std::less<>>> quizReceipt;

    // How the inspection screens read a stored message or a callable's message entry.
    struct Reading {
        // The administrator's view also takes a "response" given as a list of parts and the files.
        bool adminView = false;
    };
    // The identifier is the document's identifier when given, else the entry's text "id"; an entry
    // without either gives none. Missing or mistyped texts read as empty.
    static std::optional<NativeChatMessage> fromRecord(const DesktopCore::AnyValue& record,
                                                       std::optional<std::string> documentID, Reading reading);

    friend bool operator==(const NativeChatMessage&, const NativeChatMessage&) = default;
};

} // namespace Korvane
