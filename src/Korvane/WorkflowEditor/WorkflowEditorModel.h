// One workflow while it is edited: its settings, graph, stored record, revision and unsaved changes.

#pragma once

#include "Korvane/Assistants/Library/AssistantsModel.h"
#include "Korvane/Session/SignedInContext.h"
#include "Korvane/WorkflowGraph/WorkflowGraph.h"
#include "Korvane/WorkflowEditor/WorkflowEditorStart.h"
#include "Korvane/WorkflowGraph/WorkflowPresets.h"
#include "Korvane/Workspace/DesktopModel.h"

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Functions.h"
#include "DesktopCore/AnyValue.h"

#include <QObject>
#include <QPointer>

#include <concepts>
#include <cstdint>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Korvane {

class L10n;

// The reason shown after "could not save" or "could not publish": the conflict text when the store
// refused an outdated revision, else the friendly text of the failure.
std::string workflowErrorText(const CloudBackend::BackendError& failure, const L10n& l10n);

// One workflow while it is edited, without widgets: its settings and graph, the stored record it
// came from (with its versions), the revision the next write presents, and the snapshot unsaved
// changes are measured against. Backend calls run on the pool and report on the main thread.
// Until a stored workflow has loaded, nothing may be written: a failed load leaves the model
// read-only with a retry, so an empty editor can never overwrite the stored workflow.
class WorkflowEditorModel : public QObject {
    Q_OBJECT

public:
    using Map = DesktopCore::AnyValue::Map;
    static constexpr std::string_view defaultSystemPrompt = "Je bent een workflow-assistent die stap voor stap werkt.";
    static constexpr std::string_view fallbackModel = "gpt-6-sol";

    struct Environment {
        SignedInContext context;
        std::shared_ptr<CloudBackend::Functions> functions;
        const L10n* l10n = nullptr;
        // The databases of the signed-in user's file records.
        FlamelinkStore::DatabaseProvider databases;
        // The chat models the settings offer, asked anew each time they draw: the list may change or
        // arrive after the editor opened.
        std::function<std::vector<DesktopModel>()> availableModels;
    };

    struct Fields {
        std::string name;
        std::string summary;
        std::string model;
        std::string imageModel;
        std::string systemPrompt{defaultSystemPrompt};
        std::string firstPrompt;
        std::string sourceText = "automatisch";
        bool canViewFiles = true;
        bool canViewImages = true;
        bool canAddFiles = false;
        bool canAddImages = false;
        Map tools;
        DesktopCore::AnyValue::Array mcpServers;
        std::vector<std::string> files;
        std::vector<std::string> images;
        std::optional<Map> governance;
        std::vector<WorkflowStep> steps;
        std::vector<WorkflowLink> links;
    };

    // Without an id the workflow is new and gets a fresh one; `library` reloads after a write.
    WorkflowEditorModel(Environment environment, std::optional<std::string> workflowID, QPointer<AssistantsModel> library,
                        QObject* parent = nullptr);

    Fields& fields() { return fields_; }
    const Fields& fields() const { return fields_; }
    // Every edit of the fields ends with this: it tells the views and moves the edit revision on.
    void touch();
    // A text, flag, name list or the tool settings: an equal value is stored silently, without
    // telling the views; any other field is written through fields() and touch().
    template <typename T>
        requires(std::same_as<T, std::string> || std::same_as<T, bool> || std::same_as<T, std::vector<std::string>> || std::same_as<T, Map>)
    void setField(T Fields::*field, T value)
    {
        if (fields_.*field == value) return;
        fields_.*field = std::move(value);
        touch();
    }

    const Environment& environment() const { return environment_; }
    // The library the editor was opened from; gone once it is.
    AssistantsModel* library() const { return library_.data(); }
    const std::string& workflowID() const { return workflowID_; }
    bool isNew() const { return isNew_; }
    const Map& record() const { return record_; }
    const std::optional<std::string>& revision() const { return revision_; }
    bool loading() const { return loading_; }
    // A stored workflow whose load failed: shown read-only until a retry succeeds.
    bool loadFailed() const { return loadFailed_; }
    bool saving() const { return saving_; }
    bool publishing() const { return publishing_; }
    bool isBusy() const { return saving_ || publishing_ || aiBusy_; }
    // Not before a stored workflow has loaded: the empty graph held until then must never be written over it.
    bool canWrite() const { return !loading_ && !loadFailed_ && !isBusy(); }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& notice() const { return notice_; }
    // The window's: a write only sets its outcome, and the window drops the other report.
    void clearError() { error_.reset(); }
    void clearNotice() { notice_.reset(); }

    // A new workflow starts as an unlinked start and end; a stored one is fetched ("editor", then "read").
    void load(const std::string& defaultModel, std::function<void()> done = {});
    // A new workflow from a preset: its graph with fresh ids, the settings it names, its title.
    void load(const WorkflowPreset& preset, const std::string& defaultModel);
    void retry(std::function<void()> done = {});
    // The preset's definition over the fields: only what it holds with the right type, its title always.
    void applyPreset(const WorkflowPreset& preset);
    void applyBlankGraph();
    // Every field from a stored record; a record without a start step gets one in front.
    void applyRecord(const Map& record);
    void applyGraph(const DesktopCore::AnyValue* nodes, const DesktopCore::AnyValue* edges);
    // The graph as it is stored: wired notes as pass-through steps.
    DesktopCore::AnyValue::Array storedNodes() const;
    DesktopCore::AnyValue::Array storedEdges() const;

    // The entries whose value is a text.
    static Map stringSettings(const Map& map);
    // The record's "ownership", "ownerSchoolId", "ownerTenant" and "zichtbaarheid", each when present
    // and not null; none when it has none of them.
    static std::optional<Map> governanceFields(const Map& record);

    // Graph edits. A new step after an anchor sits 140 below it and takes over the anchor's first
    // route, leading on to its old target; without an anchor it is placed along a zigzag.
    const WorkflowStep* step(std::string_view id) const;
    std::optional<std::string> targetID(std::string_view from, std::string_view handle) const;
    std::string addStep(const std::string& type, const std::optional<std::string>& after);
    // Never a start step; the neighbours are not reconnected.
    void removeStep(const std::string& id);
    // The step sheet's result replaces the step of its id. For a condition, `origins` names each
    // branch's former position (none: new), so branch links follow their branch and links of
    // deleted branches go; then every link the condition no longer offers a handle for goes.
    void updateStep(const WorkflowStep& edited, const std::optional<std::vector<std::optional<int>>>& origins);
    // Moving a step S up swaps it with its predecessor P in a plain chain Q → P → S → N: one link
    // into S and one "default" link out, P neither start nor note with only the "default" link to S
    // and one link in. The plan names the links Q → P, P → S and S → N (indices into the links) and
    // P and N; without a plan the step stays.
    struct MoveUpPlan {
        std::size_t intoPredecessor;
        std::size_t predecessorToStep;
        std::size_t outOfStep;
        std::string predecessor;
        std::string successor;
    };
    std::optional<MoveUpPlan> moveUpPlan(std::string_view id) const;
    // Relinks Q → S → P → N (ids and handles kept) and swaps the two positions.
    void moveStepUp(const std::string& id);
    // Moving down is moving the one successor up.
    bool canMoveDown(std::string_view id) const;
    void moveStepDown(const std::string& id);
    // The route then leads to `to`, or nowhere; never to the step itself.
    void setTarget(const std::string& from, const std::string& handle, const std::optional<std::string>& to);

    // Authoring with the model: one conversation per editor, oldest first, only ever appended to.
    struct AiMessage {
        std::string id;
        // "user" or "assistant".
        std::string role;
        std::string text;
    };
    static constexpr std::size_t aiPromptLimit = 10'000;
    static constexpr std::size_t aiHistoryLimit = 12;
    static constexpr double aiTimeoutSeconds = 540;
    // Trimmed, not empty and at most aiPromptLimit characters as a reader counts them.
    static bool fitsAiPrompt(std::string_view prompt);
    const std::vector<AiMessage>& aiMessages() const { return aiMessages_; }
    bool aiBusy() const { return aiBusy_; }
    // The localised problems of the last proposal; empty once one was applied.
    const std::vector<std::string>& aiIssues() const { return aiIssues_; }
    // A localisation key: "ASSISTANTS.AI_EDIT.CONFLICT" or "ASSISTANTS.AI_EDIT.ERROR".
    const std::optional<std::string>& aiError() const { return aiError_; }
    // The last proposal that had problems, sent back unchanged so the model can mend it.
    const std::optional<Map>& aiUnapplied() const { return aiUnapplied_; }
    bool isConvertedFromAssistant() const;
    bool canAskAi() const { return !loading_ && !loadFailed_ && !isBusy(); }
    // The workflow as the model sees it: the four texts, the stored nodes and edges.
    Map aiWorkflowContext() const;
    // What "proposeWorkflowWithAi" gets for this (trimmed) prompt, before the prompt joins the conversation.
    Map aiRequest(const std::string& prompt) const;
    // Asks the model for a whole workflow. A proposal that passes validation and the authoring
    // checks replaces the texts and the graph; one that does not is kept aside with its issues.
    // Ignored (and `done` called at once) for a blank or too long prompt or while anything runs.
    void sendAiPrompt(const std::string& prompt, std::function<void()> done = {});

    // The graph's validation, computed once per edit of the graph and shared by its readers.
    const WorkflowGraph::Validation& validation() const;
    std::vector<WorkflowStep> orderedSteps() const;

    bool nameIsBlank() const;
    Map buildRecord() const;
    // The versions bookkeeping over the loaded record.
    Map versionEntry(const Map& record, std::int64_t version, DesktopCore::Timestamp date) const;
    DesktopCore::AnyValue::Array mergeVersions(const Map& entry, const std::set<std::int64_t>& keeping) const;
    std::vector<std::int64_t> publishedVersionNumbers() const;
    // Writes `record` with the governance keys on top through the gateway, judged against the
    // revision last seen (or as new); `done` gets the gateway's failure unchanged. `done` is not
    // called once the model is gone.
    void persistRecord(Map record, const std::string& status,
                       std::function<void(std::expected<void, CloudBackend::BackendError>)> done);
    std::string snapshot() const;
    // Not before a state was loaded: then whenever the snapshot text differs from the saved one.
    bool hasUnsavedChanges() const;

    // Puts every edited field back as last loaded or stored; a damaged snapshot changes nothing.
    void restoreSavedState();

    // `done(true)` once stored and reloaded; a stored write whose reload failed reports the failure.
    void saveDraft(std::function<void(bool)> done = {});
    // The owners the signed-in user may give the workflow: the backend's "editor" reply, as is.
    void requestScopes(std::function<void(const std::expected<Map, CloudBackend::BackendError>&)> done);
    // The author's records of these files stop expiring; off the main thread, never reported.
    void keepAttachedFiles(std::vector<std::string> names, std::function<void()> done = {});
    void publish(std::function<void(bool)> done = {});

Q_SIGNALS:
    void changed();

private:
    std::string text(std::string_view key) const;
    void write(bool publication, std::function<void(bool)> done);

    Environment environment_;
    std::string workflowID_;
    bool isNew_;
    QPointer<AssistantsModel> library_;
    Fields fields_;
    Map record_;
    std::optional<std::string> revision_;
    std::string savedSnapshot_;
    bool loading_ = true;
    bool loadFailed_ = false;
    bool saving_ = false;
    bool publishing_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
    std::string defaultModel_;
    std::vector<AiMessage> aiMessages_;
    bool aiBusy_ = false;
    std::vector<std::string> aiIssues_;
    std::optional<std::string> aiError_;
    std::optional<Map> aiUnapplied_;

    // The graph revision the cached validation and snapshot belong to.
    std::uint64_t revisionOfGraph_ = 1;
    mutable std::uint64_t validatedRevision_ = 0;
    mutable WorkflowGraph::Validation validation_;
};

} // namespace Korvane
