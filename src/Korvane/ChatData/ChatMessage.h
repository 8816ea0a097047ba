#pragma once

#include "Korvane/ChatData/ChatTextAnnotation.h"
#include "Korvane/ChatData/MessageVersion.h"
#include "Korvane/ChatData/NativeChatMessage.h"
#include "Korvane/ChatData/SourceUsage.h"
#include "Korvane/ChatData/WorkflowStepInfo.h"
#include "Korvane/Quizzes/NativeQuiz.h"

#include "DesktopAgent/Run/AgentTodo.h"
#include "DesktopAgent/Run/RunRecords.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/JSONValue.h"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// One chat turn read from a "chatberichten" document (or an offline chat's stored message). A plain
// value built in one step; the reader never fails: every field falls back to its default and
// nested records that cannot be read are skipped.
struct ChatMessage {
    std::string id;
    std::string prompt;
    std::string response;
    std::string status;
    std::string label;
    std::string modelIdentifier;
    std::chrono::system_clock::time_point createdAt;
    std::string reasoning;
    std::vector<DesktopAgent::AgentTimelineStep> steps;
    std::vector<DesktopAgent::AgentTodo> todos;
    std::optional<DesktopAgent::AgentPlan> plan;
    std::optional<DesktopAgent::CheckpointMetadata> deepAgent;
    std::optional<std::string> stopReason;
    std::vector<DesktopCore::JSONValue> attachments;
    std::vector<std::string> images;
    std::vector<std::string> internetURLs;
    std::vector<std::string> toolUse;
    std::string type = "tekst";
    std::vector<std::string> responseParts;
    std::vector<ChatTextAnnotation> textAnnotations;
    std::optional<std::string> regeneratedFromChatberichtId;
    std::vector<MessageVersion> versions;
    std::vector<SourceUsage> sourceUsage;
    std::vector<SourceWarningFile> sourceWarning;
    std::vector<std::string> fileNames;
    std::vector<std::string> imageNames;
    std::vector<std::string> imagePaths;
    std::vector<std::string> repeatDocuments;
    std::optional<std::string> quizJSON;
    std::optional<NativeQuiz> quiz;
    std::optional<QuizAnswers> quizAnswers;
    std::optional<std::string> workflowId;
    std::vector<WorkflowStepInfo> workflowSteps;
    bool awaitingApproval = false;
    bool awaitingWorkflowInput = false;
    std::optional<std::string> workflowReturnLabel;
    std::vector<std::string> documentExportNames;
    std::optional<std::string> n8nStepLabel;
    std::optional<std::string> n8nResumeID;
    std::vector<NativeWorkflowChoice> n8nChoices;

    // `now` stands in for a document without "_fl_meta_"."createdDate".
    static ChatMessage fromDocument(std::string id, const DesktopCore::AnyValue::Map& data,
                                    std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
                                    const ChatTranslator& translate = chatTranslator());

    // "initialiseren", "hergenereren", "verwerken", "streaming", "processing_tools".
    static const std::set<std::string, std::less<>>& inProgressStatuses();
    bool isInProgress() const { return inProgressStatuses().contains(status); }

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// The stored forms the run coordinator writes into a message; optional fields are left out.
DesktopCore::AnyValue::Map firestoreFields(const DesktopAgent::AgentTimelineStep& step);
DesktopCore::AnyValue::Map firestoreFields(const DesktopAgent::AgentPlan& plan);
DesktopCore::AnyValue::Map firestoreFields(const DesktopAgent::CheckpointMetadata& checkpoint);

} // namespace Korvane
