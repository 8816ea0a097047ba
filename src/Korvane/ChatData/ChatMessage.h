// One chat turn as read from its stored message document.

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
#include <memory>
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
    std::string type = "tekst";
    bool awaitingApproval = false;
    bool awaitingWorkflowInput = false;

    // What most turns leave empty (agent runs, quizzes, workflows, files, sources, versions). A long
    // chat holds thousands of plain text turns, so these live in one shared block that a turn only
    // gets when one of them is set; copies share it until one of them is edited.
    struct Details {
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
        std::optional<std::string> workflowReturnLabel;
        std::vector<std::string> documentExportNames;
        std::optional<std::string> n8nStepLabel;
        std::optional<std::string> n8nResumeID;
        std::vector<NativeWorkflowChoice> n8nChoices;

        friend bool operator==(const Details&, const Details&) = default;
    };

    // Readers see an empty block when the turn has none. The edit accessors give the turn its own
    // block (allocated, or detached from the copies that share it) and may invalidate references
    // from the readers.
    const std::string& reasoning() const { return details().reasoning; }
    std::string& editReasoning() { return editDetails().reasoning; }
    const std::vector<DesktopAgent::AgentTimelineStep>& steps() const { return details().steps; }
    std::vector<DesktopAgent::AgentTimelineStep>& editSteps() { return editDetails().steps; }
    const std::vector<DesktopAgent::AgentTodo>& todos() const { return details().todos; }
    std::vector<DesktopAgent::AgentTodo>& editTodos() { return editDetails().todos; }
    const std::optional<DesktopAgent::AgentPlan>& plan() const { return details().plan; }
    std::optional<DesktopAgent::AgentPlan>& editPlan() { return editDetails().plan; }
    const std::optional<DesktopAgent::CheckpointMetadata>& deepAgent() const { return details().deepAgent; }
    std::optional<DesktopAgent::CheckpointMetadata>& editDeepAgent() { return editDetails().deepAgent; }
    const std::optional<std::string>& stopReason() const { return details().stopReason; }
    std::optional<std::string>& editStopReason() { return editDetails().stopReason; }
    const std::vector<DesktopCore::JSONValue>& attachments() const { return details().attachments; }
    std::vector<DesktopCore::JSONValue>& editAttachments() { return editDetails().attachments; }
    const std::vector<std::string>& images() const { return details().images; }
    std::vector<std::string>& editImages() { return editDetails().images; }
    const std::vector<std::string>& internetURLs() const { return details().internetURLs; }
    std::vector<std::string>& editInternetURLs() { return editDetails().internetURLs; }
    const std::vector<std::string>& toolUse() const { return details().toolUse; }
    std::vector<std::string>& editToolUse() { return editDetails().toolUse; }
    const std::vector<std::string>& responseParts() const { return details().responseParts; }
    std::vector<std::string>& editResponseParts() { return editDetails().responseParts; }
    const std::vector<ChatTextAnnotation>& textAnnotations() const { return details().textAnnotations; }
    std::vector<ChatTextAnnotation>& editTextAnnotations() { return editDetails().textAnnotations; }
    const std::optional<std::string>& regeneratedFromChatberichtId() const { return details().regeneratedFromChatberichtId; }
    std::optional<std::string>& editRegeneratedFromChatberichtId() { return editDetails().regeneratedFromChatberichtId; }
    const std::vector<MessageVersion>& versions() const { return details().versions; }
    std::vector<MessageVersion>& editVersions() { return editDetails().versions; }
    const std::vector<SourceUsage>& sourceUsage() const { return details().sourceUsage; }
    std::vector<SourceUsage>& editSourceUsage() { return editDetails().sourceUsage; }
    const std::vector<SourceWarningFile>& sourceWarning() const { return details().sourceWarning; }
    std::vector<SourceWarningFile>& editSourceWarning() { return editDetails().sourceWarning; }
    const std::vector<std::string>& fileNames() const { return details().fileNames; }
    std::vector<std::string>& editFileNames() { return editDetails().fileNames; }
    const std::vector<std::string>& imageNames() const { return details().imageNames; }
    std::vector<std::string>& editImageNames() { return editDetails().imageNames; }
    const std::vector<std::string>& imagePaths() const { return details().imagePaths; }
    std::vector<std::string>& editImagePaths() { return editDetails().imagePaths; }
    const std::vector<std::string>& repeatDocuments() const { return details().repeatDocuments; }
    std::vector<std::string>& editRepeatDocuments() { return editDetails().repeatDocuments; }
    const std::optional<std::string>& quizJSON() const { return details().quizJSON; }
    std::optional<std::string>& editQuizJSON() { return editDetails().quizJSON; }
    const std::optional<NativeQuiz>& quiz() const { return details().quiz; }
    std::optional<NativeQuiz>& editQuiz() { return editDetails().quiz; }
    const std::optional<QuizAnswers>& quizAnswers() const { return details().quizAnswers; }
    std::optional<QuizAnswers>& editQuizAnswers() { return editDetails().quizAnswers; }
    const std::optional<std::string>& workflowId() const { return details().workflowId; }
    std::optional<std::string>& editWorkflowId() { return editDetails().workflowId; }
    const std::vector<WorkflowStepInfo>& workflowSteps() const { return details().workflowSteps; }
    std::vector<WorkflowStepInfo>& editWorkflowSteps() { return editDetails().workflowSteps; }
    const std::optional<std::string>& workflowReturnLabel() const { return details().workflowReturnLabel; }
    std::optional<std::string>& editWorkflowReturnLabel() { return editDetails().workflowReturnLabel; }
    const std::vector<std::string>& documentExportNames() const { return details().documentExportNames; }
    std::vector<std::string>& editDocumentExportNames() { return editDetails().documentExportNames; }
    const std::optional<std::string>& n8nStepLabel() const { return details().n8nStepLabel; }
    std::optional<std::string>& editN8nStepLabel() { return editDetails().n8nStepLabel; }
    const std::optional<std::string>& n8nResumeID() const { return details().n8nResumeID; }
    std::optional<std::string>& editN8nResumeID() { return editDetails().n8nResumeID; }
    const std::vector<NativeWorkflowChoice>& n8nChoices() const { return details().n8nChoices; }
    std::vector<NativeWorkflowChoice>& editN8nChoices() { return editDetails().n8nChoices; }

    const Details& details() const { return details_ ? *details_ : emptyDetails(); }
    Details& editDetails();
    // Whether the turn holds any of the rare members (a plain text turn does not).
    bool hasDetails() const { return details_ != nullptr; }

    // `now` stands in for a document without "_fl_meta_"."createdDate".
    static ChatMessage fromDocument(std::string id, const DesktopCore::AnyValue::Map& data,
                                    std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
                                    const ChatTranslator& translate = interfaceTranslator());

    // "initialiseren", "hergenereren", "verwerken", "streaming", "processing_tools".
    static const std::set<std::string, std::less<>>& inProgressStatuses();
    bool isInProgress() const { return inProgressStatuses().contains(status); }

    // A finished workflow turn that waits for an approval, or for another answer; never both. All three
    // are false or none unless the status is exactly "afgerond", so a failed or running turn asks nothing.
    bool needsWorkflowApproval() const;
    bool needsWorkflowInput() const;
    // The first step of type "end".
    std::optional<WorkflowStepInfo> workflowEndStep() const;

    friend bool operator==(const ChatMessage& left, const ChatMessage& right);

private:
    static const Details& emptyDetails();
    // Null while every rare member is empty.
    std::shared_ptr<Details> details_;
};

} // namespace Korvane
