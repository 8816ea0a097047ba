// How the workflow editor loads, edits, saves and publishes one workflow and asks the model for proposals.

#include "Korvane/WorkflowEditor/WorkflowEditorModel.h"

#include "Korvane/WorkflowEditor/WorkflowSettingsState.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/HorizontalSpace.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/WorkflowEditor/WorkflowVersions.h"
#include "Korvane/WorkflowGraph/WorkflowStepSheetState.h"

#include "DesktopCore/JSONValue.h"

#include <QCoreApplication>
#include <QString>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

namespace Korvane {

using CloudBackend::BackendError;
using DesktopCore::AnyValue;
using Map = AnyValue::Map;

namespace {

// The pointer leads into `map`, so it holds only while that map lives and the entry stays in it. A
// missing key gives null, while a key stored with a null value still gives a pointer.
const AnyValue* at(const Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found != map.end() ? &found->second : nullptr;
}

// The fallback stands in for a missing key or a value that is not text. A stored empty text is
// returned as it is, so a caller for whom empty also means missing checks that itself, as
// applyRecord() does for the system prompt.
std::string textOr(const Map& map, std::string_view key, std::string fallback = {})
{
    const auto* value = at(map, key);
    return value && value->stringValue() ? *value->stringValue() : fallback;
}

// A value that is not a flag counts as missing, so the caller's fallback decides. That is how a
// record without the viewing flags ends up allowing viewing, while one without the adding flags
// ends up refusing it.
bool flagOr(const Map& map, std::string_view key, bool fallback)
{
    const auto* value = at(map, key);
    const auto flag = value ? value->boolValue() : std::nullopt;
    return flag.value_or(fallback);
}

// A list of texts; any other value, a list holding anything else included, counts as missing.
std::vector<std::string> texts(const Map& map, std::string_view key) { return textList(at(map, key)); }

// A list of maps, each as stored; missing under the same rule.
AnyValue::Array maps(const Map& map, std::string_view key)
{
    AnyValue::Array out;
    for (const auto* entry : mapList(at(map, key))) out.push_back(*entry);
    return out;
}

AnyValue textArray(const std::vector<std::string>& values)
{
    AnyValue::Array out;
    for (const auto& value : values) out.emplace_back(value);
    return AnyValue(std::move(out));
}

// The tool settings under `key`: an empty map when missing or not a map.
Map stringSettingsAt(const Map& map, std::string_view key)
{
    const auto* value = at(map, key);
    const auto* settings = value ? value->mapValue() : nullptr;
    return settings ? WorkflowEditorModel::stringSettings(*settings) : Map{};
}

// Opens the stored workflow for editing and reads it: the record and the revision the "editor"
// reply names. Blocking; a reply without a record map fails as the gateway's read does.
std::expected<std::pair<Map, std::optional<std::string>>, BackendError> fetchRecord(const AssistantBackend& backend, const std::string& id)
{
    auto editor = backend.manage("editor", {{"id", AnyValue(id)}, {"type", AnyValue("workflow")}});
    if (!editor) return std::unexpected(editor.error());
    // The revision comes from the "editor" reply, which is asked for before the record is read. If
    // someone else stores a change between the two calls, the editor holds a revision older than
    // its record, and the next write is refused as a conflict instead of replacing that change
    // unnoticed.
    auto record = backend.read(id);
    if (!record) return std::unexpected(record.error());
    const auto* revision = at(*editor, "revision");
    return std::pair(std::move(*record), revision && revision->stringValue() ? std::optional(*revision->stringValue()) : std::nullopt);
}

} // namespace

std::string workflowErrorText(const BackendError& failure, const L10n& l10n)
{
    // An aborted call of the functions client is the store refusing an outdated revision; the
    // gateway's own reply checks use that code too and keep their friendly text.
    const bool conflict = failure.service == CloudBackend::Service::functions && failure.code == CloudBackend::StatusCode::aborted &&
                          AssistantBackend::assistantError(failure) != AssistantError::server;
    return conflict ? l10n.text("ASSISTANTS.AI_EDIT.CONFLICT") : friendlyErrorMessage(failure, l10n);
}

// A workflow without an id gets one here, before anything is stored, so buildRecord() has an id to
// write from the start. `isNew_` is therefore the only sign that the store does not know the
// workflow yet: it decides whether load() fetches and whether an id or revision goes along with
// requests.
WorkflowEditorModel::WorkflowEditorModel(Environment environment, std::optional<std::string> workflowID, QPointer<AssistantsModel> library,
                                         QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , workflowID_(workflowID ? *workflowID : WorkflowGraph::newID())
    , isNew_(!workflowID)
    , library_(std::move(library))
{
}

// Settings whose value is not text are dropped, so what reaches `fields_.tools` through here holds
// text values only.
Map WorkflowEditorModel::stringSettings(const Map& map)
{
    Map out;
    for (const auto& [name, setting] : map)
        if (setting.stringValue()) out.emplace(name, setting);
    return out;
}

// Null values count as missing. With none of the four keys filled the result is nullopt rather
// than an empty map, and persistRecord() then adds nothing to the record.
std::optional<Map> WorkflowEditorModel::governanceFields(const Map& record)
{
    Map out;
    for (const auto* key : {"ownership", "ownerSchoolId", "ownerTenant", "zichtbaarheid"})
        if (const auto* value = at(record, key); value && !value->isNull()) out.emplace(key, *value);
    if (out.empty()) return std::nullopt;
    return out;
}

AnyValue::Array WorkflowEditorModel::storedNodes() const { return WorkflowGraph::storedNodes(fields_.steps, fields_.links); }

AnyValue::Array WorkflowEditorModel::storedEdges() const { return WorkflowGraph::storedEdges(fields_.links); }

std::string WorkflowEditorModel::text(std::string_view key) const
{
    return (environment_.l10n ? *environment_.l10n : L10n::shared()).text(key);
}

// Changes to the steps or links end here, since the raised number is what makes validation()
// compute afresh. It is raised before the signal goes out, so a listener that asks for the
// validation at once gets one of the new graph.
void WorkflowEditorModel::touch()
{
    ++revisionOfGraph_;
    Q_EMIT changed();
}

// Start and end are placed on one height and left unlinked. The first step added after the start
// is then put between them by addStep(), which looks for an end step nothing leads to.
void WorkflowEditorModel::applyBlankGraph()
{
    WorkflowStep start;
    start.id = WorkflowGraph::newID();
    start.type = "start";
    start.label = text("SHARED.WORKFLOW.NODE_START");
    start.y = 200;
    WorkflowStep end;
    end.id = WorkflowGraph::newID();
    end.type = "end";
    end.label = text("SHARED.WORKFLOW.NODE_END");
    end.x = 700;
    end.y = 200;
    fields_.steps = {start, end};
    fields_.links.clear();
    touch();
}

// The links are moved into the fields first because the promotion of linked notes reads them from
// there; `graph.links` holds nothing usable after the move. Both lists are replaced whole, so
// pointers from step() are invalid afterwards.
void WorkflowEditorModel::applyGraph(const AnyValue* nodes, const AnyValue* edges)
{
    auto graph = WorkflowGraph::read(nodes, edges);
    fields_.links = std::move(graph.links);
    fields_.steps = WorkflowGraph::promoteConnectedNotes(graph.steps, fields_.links);
    touch();
}

// Takes a stored record over as the state being edited. The record itself is kept too, because
// buildRecord() copies from it what the fields do not hold, such as the sharing lists and the
// creator.
void WorkflowEditorModel::applyRecord(const Map& record)
{
    record_ = record;
    auto& f = fields_;
    f.governance = governanceFields(record);
    f.tools = stringSettingsAt(record, "toolSettings");
    f.mcpServers = maps(record, "mcpServers");
    f.systemPrompt = textOr(record, "systeemPrompt");
    // Covers both a missing and an empty prompt. As the snapshot is taken at the end, the default
    // filled in here does not count as an unsaved change.
    if (f.systemPrompt.empty()) f.systemPrompt = defaultSystemPrompt;
    f.firstPrompt = textOr(record, "eerstePrompt");
    f.files = texts(record, "bestandsNamen");
    f.images = texts(record, "afbeeldingNamen");
    f.name = textOr(record, "naam");
    f.summary = textOr(record, "beschrijving");
    f.model = textOr(record, "model");
    f.imageModel = textOr(record, "beeldModelIdentifier");
    f.canAddFiles = flagOr(record, "kanZelfBestandenToevoegen", false);
    f.canAddImages = flagOr(record, "kanZelfAfbeeldingenToevoegen", false);
    f.canViewFiles = flagOr(record, "kanBestandenInzien", true);
    f.canViewImages = flagOr(record, "kanAfbeeldingenBekijken", true);
    f.sourceText = textOr(record, "brontekst", "automatisch");
    applyGraph(at(record, "nodes"), at(record, "edges"));
    // A graph without a start step gets one at the front of the list, without a link. removeStep()
    // refuses to delete a start, so the editor does not lose it again.
    if (std::ranges::none_of(f.steps, [](const WorkflowStep& s) { return s.type == "start"; })) {
        WorkflowStep start;
        start.id = WorkflowGraph::newID();
        start.type = "start";
        start.label = text("SHARED.WORKFLOW.NODE_START");
        start.y = 200;
        f.steps.insert(f.steps.begin(), start);
        touch();
    }
    // Taken last, after the defaults and the added start step. Taken earlier, a workflow that was
    // only opened would be reported as changed.
    savedSnapshot_ = snapshot();
}

// A new workflow is filled in on the spot and `done` runs before this returns. A stored one is
// fetched by retry(), and `done` runs later, whether the fetch succeeded or not.
void WorkflowEditorModel::load(const std::string& defaultModel, std::function<void()> done)
{
    defaultModel_ = defaultModel;
    if (isNew_) {
        applyBlankGraph();
        if (fields_.model.empty()) fields_.model = defaultModel;
        savedSnapshot_ = snapshot();
            loading_ = false;
        Q_EMIT changed();
        if (done) done();
        return;
    }
    retry(std::move(done));
}

// Does nothing for a stored workflow, so a preset cannot replace its contents. The snapshot is
// taken after the preset is applied, so an untouched preset has no unsaved changes.
void WorkflowEditorModel::load(const WorkflowPreset& preset, const std::string& defaultModel)
{
    if (!isNew_) return;
    applyPreset(preset);
    if (fields_.model.empty()) fields_.model = defaultModel;
    savedSnapshot_ = snapshot();
    loading_ = false;
    Q_EMIT changed();
}

// Unlike applyRecord(), what the preset leaves out keeps its present value instead of falling back
// to a fixed default. The shown name is the preset's label in the user's language.
void WorkflowEditorModel::applyPreset(const WorkflowPreset& preset)
{
    const L10n& l10n = environment_.l10n ? *environment_.l10n : L10n::shared();
    const auto definition = preset.instantiate(l10n);
    auto& f = fields_;
    applyGraph(at(definition, "nodes"), at(definition, "edges"));
    // Servers and tool settings are replaced only by non-empty ones. The file and image lists
    // below are replaced whenever the preset yields a list, an empty one included.
    if (auto servers = maps(definition, "mcpServers"); !servers.empty()) f.mcpServers = std::move(servers);
    if (auto tools = stringSettingsAt(definition, "toolSettings"); !tools.empty()) f.tools = std::move(tools);
    if (auto files = strictTextList(at(definition, "bestandsNamen"))) f.files = std::move(*files);
    if (auto images = strictTextList(at(definition, "afbeeldingNamen"))) f.images = std::move(*images);
    f.name = l10n.text(preset.labelKey);
    f.model = textOr(definition, "model", f.model);
    f.imageModel = textOr(definition, "beeldModelIdentifier", f.imageModel);
    f.canAddFiles = flagOr(definition, "kanZelfBestandenToevoegen", f.canAddFiles);
    f.canAddImages = flagOr(definition, "kanZelfAfbeeldingenToevoegen", f.canAddImages);
    f.canViewFiles = flagOr(definition, "kanBestandenInzien", f.canViewFiles);
    f.canViewImages = flagOr(definition, "kanAfbeeldingenBekijken", f.canViewImages);
    f.sourceText = textOr(definition, "brontekst", f.sourceText);
    touch();
}

// Fetches the stored workflow, for the first load as well as for another try after a failure.
// While it runs and after it fails, write() refuses to store, because the fields then do not show
// what the store holds.
void WorkflowEditorModel::retry(std::function<void()> done)
{
    loading_ = true;
    Q_EMIT changed();
    // The background work gets copies of the backend and the id and reaches the model only through
    // the guarded pointer, back on the main thread. The window may be closed while the call is
    // still running.
    const QPointer<WorkflowEditorModel> guard(this);
    inBackground([guard, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant), id = workflowID_,
                  done = std::move(done)] {
        auto fetched = fetchRecord(backend, id);
        onMainThread(guard, [fetched = std::move(fetched), done](WorkflowEditorModel& model) {
            // The flags, the error and the revision are set before applyRecord(), which already
            // emits changed() through applyGraph(). A listener to that first signal must not find
            // the model still loading.
            model.loading_ = false;
            if (fetched) {
                model.loadFailed_ = false;
                model.error_.reset();
                model.revision_ = fetched->second;
                model.applyRecord(fetched->first);
            } else {
                // The fields and the former snapshot stay as they were; only the failure and its
                // text are recorded.
                model.loadFailed_ = true;
                model.error_ = friendlyErrorMessage(fetched.error(), model.environment_.l10n ? *model.environment_.l10n : L10n::shared());
            }
            Q_EMIT model.changed();
            if (done) done();
        });
    });
}

// The pointer leads into the list of steps and is invalid once a step is added or removed or the
// graph is replaced. Null means there is no such step.
const WorkflowStep* WorkflowEditorModel::step(std::string_view id) const
{
    const auto found = std::ranges::find(fields_.steps, id, &WorkflowStep::id);
    return found != fields_.steps.end() ? &*found : nullptr;
}

std::optional<std::string> WorkflowEditorModel::targetID(std::string_view from, std::string_view handle) const
{
    for (const auto& link : fields_.links)
        if (link.source == from && link.handle == handle) return link.target;
    return std::nullopt;
}

// Adds a step, below the step `after` if that exists, and links it into the flow. With start → end
// and a step added after start, the result is start → new → end. The return value is the new
// step's id.
std::string WorkflowEditorModel::addStep(const std::string& type, const std::optional<std::string>& after)
{
    auto& f = fields_;
    const auto n = static_cast<double>(f.steps.size());
    WorkflowStep added;
    added.id = WorkflowGraph::newID();
    added.type = type;
    added.label = text(WorkflowGraph::nodeTypeInfo(type).labelKey);
    // A copy, not a pointer: the `push_back` below may move the steps to other memory, and the
    // anchor's position, id and outputs are needed after it.
    std::optional<WorkflowStep> anchor;
    if (after)
        if (const auto* found = step(*after)) anchor = *found;
    if (anchor) {
        added.x = anchor->x;
        added.y = anchor->y + 140;
    } else {
        // Without an anchor the steps spread out by their number, in three rows. With two steps
        // present the new one lands at x = 200 + 120 = 320 and y = 100 + 160 = 260; with three it
        // is x = 380 and y = 100 again.
        added.x = 200 + 60 * n;
        added.y = 100 + 80 * static_cast<double>(f.steps.size() % 3);
    }
    f.steps.push_back(added);
    const auto outputs = added.outputHandles();
    const auto anchorOutputs = anchor ? anchor->outputHandles() : std::vector<std::string>{};
    // Notes stay outside the flow, and an anchor without outputs, or none at all, gives nothing to
    // link from. Only the anchor's first output is used; the other branches of a condition keep
    // their targets.
    if (type != "note" && anchor && !anchorOutputs.empty()) {
        const auto& handle = anchorOutputs.front();
        const auto leaving = std::ranges::find_if(f.links, [&](const WorkflowLink& l) { return l.source == anchor->id && l.handle == handle; });
        if (leaving != f.links.end()) {
            // The former target is copied and the link redirected before another link is added,
            // because `push_back` may invalidate `leaving`. A step without outputs takes over the
            // incoming link, and nothing then leads on to the former target.
            const auto formerTarget = leaving->target;
            leaving->target = added.id;
            if (!outputs.empty()) f.links.push_back({WorkflowGraph::newID(), added.id, formerTarget, outputs.front()});
        } else {
            f.links.push_back({WorkflowGraph::newID(), anchor->id, added.id, handle});
            if (!outputs.empty()) {
                // The anchor led nowhere, so the new step is joined to the first end step that no
                // link reaches yet. If every end step is already reached, its output stays open.
                const auto open = std::ranges::find_if(f.steps, [&](const WorkflowStep& s) {
                    return s.type == "end" && std::ranges::none_of(f.links, [&](const WorkflowLink& l) { return l.target == s.id; });
                });
                if (open != f.steps.end()) f.links.push_back({WorkflowGraph::newID(), added.id, open->id, outputs.front()});
            }
        }
    }
    touch();
    return added.id;
}

// An unknown id or the start step is ignored. The links into and out of the step go with it, and
// the steps on either side are not joined to each other.
void WorkflowEditorModel::removeStep(const std::string& id)
{
    if (const auto* found = step(id); !found || found->type == "start") return;
    std::erase_if(fields_.steps, [&](const WorkflowStep& s) { return s.id == id; });
    std::erase_if(fields_.links, [&](const WorkflowLink& l) { return l.source == id || l.target == id; });
    touch();
}

// Replaces the step that has the same id; an unknown id changes nothing. For a condition,
// `origins` gives for each branch, in its new order, the index it had before, or nullopt for a
// branch that has no former one. Links follow their branch by it.
void WorkflowEditorModel::updateStep(const WorkflowStep& edited,
                                     const std::optional<std::vector<std::optional<int>>>& origins)
{
    auto& f = fields_;
    const auto found = std::ranges::find(f.steps, edited.id, &WorkflowStep::id);
    if (found == f.steps.end()) return;
    *found = edited;
    if (edited.type == "condition") {
        if (origins) {
            std::vector<WorkflowLink> kept;
            for (auto link : f.links) {
                // The 7 is the length of "branch-". Fewer than ten digits keep the number at
                // 999999999 or below, which fits the `int` that `std::stoi` returns. Links of
                // other steps and of other handles pass through untouched.
                const auto number = link.source == edited.id && link.handle.starts_with("branch-") ? link.handle.substr(7) : std::string();
                bool digits = !number.empty() && number.size() < 10 && std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; });
                if (!digits) {
                    kept.push_back(std::move(link));
                    continue;
                }
                const auto former = std::stoi(number);
                const auto position = std::ranges::find(*origins, std::optional(former));
                // The branch was removed, so its link goes too. With origins {0, 2} the former
                // branch 1 is gone: the link on "branch-1" is dropped and the one on "branch-2"
                // becomes "branch-1".
                if (position == origins->end()) continue;
                link.handle = "branch-" + std::to_string(position - origins->begin());
                kept.push_back(std::move(link));
            }
            f.links = std::move(kept);
        }
        // Links on handles the edited condition no longer has are removed. This must follow the
        // renumbering: a link still under its old number could be dropped wrongly, or kept on the
        // wrong branch.
        auto offered = edited.outputHandles();
        for (auto& extra : edited.extraRouteHandles()) offered.push_back(std::move(extra));
        std::erase_if(f.links, [&](const WorkflowLink& l) { return l.source == edited.id && std::ranges::find(offered, l.handle) == offered.end(); });
    }
    touch();
}

// Tells whether a step can change places with the one before it and which links take part. This
// works only in a plain chain A → P → S → N: P and S each have exactly one link in and one out,
// and those leaving them use the "default" handle. The indexes in the plan hold until the list of
// links changes.
std::optional<WorkflowEditorModel::MoveUpPlan> WorkflowEditorModel::moveUpPlan(std::string_view id) const
{
    const auto& links = fields_.links;
    const auto* moved = step(id);
    if (!moved || moved->type == "start" || moved->type == "note") return std::nullopt;
    // Gives the index of the single matching link. None and several both give nullopt, which is
    // how forks and joins are turned down.
    const auto only = [&](auto&& matches) -> std::optional<std::size_t> {
        std::optional<std::size_t> found;
        for (std::size_t index = 0; index < links.size(); ++index) {
            if (!matches(links[index])) continue;
            if (found) return std::nullopt;
            found = index;
        }
        return found;
    };
    const auto into = only([&](const WorkflowLink& l) { return l.target == id; });
    const auto out = only([&](const WorkflowLink& l) { return l.source == id; });
    if (!into || !out || links[*out].handle != "default") return std::nullopt;
    const auto* predecessor = step(links[*into].source);
    // Nothing moves above the start step, so the first step after it has no plan.
    if (!predecessor || predecessor->type == "start" || predecessor->type == "note") return std::nullopt;
    const auto& successor = links[*out].target;
    // If S led back to P, the two would form a loop, and after the swap P would be linked to
    // itself.
    if (successor == predecessor->id || links[*into].handle != "default") return std::nullopt;
    const auto leavingPredecessor = only([&](const WorkflowLink& l) { return l.source == predecessor->id; });
    const auto intoPredecessor = only([&](const WorkflowLink& l) { return l.target == predecessor->id; });
    // `into` leaves the predecessor, so it is one of the matches. A different result means that
    // further links leave the predecessor, and moving the step would tear it out of a fork.
    if (leavingPredecessor != into || !intoPredecessor) return std::nullopt;
    return MoveUpPlan{*intoPredecessor, *into, *out, predecessor->id, successor};
}

void WorkflowEditorModel::moveStepUp(const std::string& id)
{
    const auto plan = moveUpPlan(id);
    if (!plan) return;
    auto& links = fields_.links;
    // Only targets change; the links keep their ids, sources and handles. A → P → S → N becomes A
    // → S → P → N: the link into P now reaches S, the one out of S reaches P, and the one out of P
    // reaches N.
    links[plan->intoPredecessor].target = id;
    links[plan->outOfStep].target = plan->predecessor;
    links[plan->predecessorToStep].target = plan->successor;
    auto moved = std::ranges::find(fields_.steps, id, &WorkflowStep::id);
    auto predecessor = std::ranges::find(fields_.steps, plan->predecessor, &WorkflowStep::id);
    // The two steps also trade places on the canvas, so the drawing keeps the order of the flow.
    std::swap(moved->x, predecessor->x);
    std::swap(moved->y, predecessor->y);
    touch();
}

// Moving a step down is the same as moving its follower up, so the follower's plan decides. More
// than one link out of the step, or none, rules it out.
bool WorkflowEditorModel::canMoveDown(std::string_view id) const
{
    const WorkflowLink* leaving = nullptr;
    for (const auto& link : fields_.links) {
        if (link.source != id) continue;
        if (leaving) return false;
        leaving = &link;
    }
    return leaving && moveUpPlan(leaving->target).has_value();
}

void WorkflowEditorModel::moveStepDown(const std::string& id)
{
    const auto leaving = std::ranges::find(fields_.links, id, &WorkflowLink::source);
    if (leaving == fields_.links.end()) return;
    // A copy is needed: moveStepUp() takes the id by reference and redirects this very link.
    // Without the copy the id would change halfway through, and the search for the step to swap
    // would find another one.
    const auto next = leaving->target;
    moveStepUp(next);
}

// An output handle leads to at most one step, so the old link goes before the new one is added.
// Without a target, or with the step itself as target, the handle stays unlinked.
void WorkflowEditorModel::setTarget(const std::string& from, const std::string& handle, const std::optional<std::string>& to)
{
    std::erase_if(fields_.links, [&](const WorkflowLink& l) { return l.source == from && l.handle == handle; });
    if (to && *to != from) fields_.links.push_back({WorkflowGraph::newID(), from, *to, handle});
    touch();
}

namespace {

std::string trimmedPrompt(std::string_view prompt)
{
    return QString::fromUtf8(prompt.data(), static_cast<qsizetype>(prompt.size())).trimmed().toStdString();
}

} // namespace

// The limit applies to the trimmed text, the same text that sendAiPrompt() sends; a prompt of
// spaces alone does not fit.
bool WorkflowEditorModel::fitsAiPrompt(std::string_view prompt)
{
    const auto text = QString::fromStdString(trimmedPrompt(prompt));
    if (text.isEmpty()) return false;
    // Counted as a reader sees characters: an emoji or an accented letter made of parts is one.
    if (static_cast<std::size_t>(text.size()) <= aiPromptLimit) return true;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    std::size_t count = 0;
    // Each boundary found closes one character and -1 marks the end: "ab" gives boundaries at 1
    // and 2, so a count of 2. The count runs only for texts with more UTF-16 units than the limit,
    // since a text never has more characters than units.
    while (graphemes.toNextBoundary() != -1)
        if (++count > aiPromptLimit) return false;
    return true;
}

bool WorkflowEditorModel::isConvertedFromAssistant() const
{
    return WorkflowVersions::isConvertedFromAssistant(record_);
}

// Describes the workflow as it stands in the editor, unsaved changes included, so that the model
// builds on what the user sees and not on the stored record.
Map WorkflowEditorModel::aiWorkflowContext() const
{
    const auto& f = fields_;
    return {{"naam", AnyValue(f.name)},
            {"beschrijving", AnyValue(f.summary)},
            {"systeemPrompt", AnyValue(f.systemPrompt)},
            {"eerstePrompt", AnyValue(f.firstPrompt)},
            {"nodes", AnyValue(storedNodes())},
            {"edges", AnyValue(storedEdges())}};
}

Map WorkflowEditorModel::aiRequest(const std::string& prompt) const
{
    AnyValue::Array history;
    // Only the latest messages go along. With three more than the limit, the first one sent is
    // index 3. The comparison comes first because the sizes are unsigned and a shorter
    // conversation would otherwise wrap around to a huge index.
    const auto first = aiMessages_.size() > aiHistoryLimit ? aiMessages_.size() - aiHistoryLimit : 0;
    for (auto index = first; index < aiMessages_.size(); ++index)
        history.emplace_back(Map{{"role", AnyValue(aiMessages_[index].role)}, {"text", AnyValue(aiMessages_[index].text)}});
    Map request{{"tenant", AnyValue(environment_.context.tenant.tenant)},
                {"env", AnyValue("production")},
                {"prompt", AnyValue(prompt)},
                {"current", AnyValue(aiWorkflowContext())},
                {"history", AnyValue(std::move(history))}};
    // The store knows no id or revision for a workflow that was never stored, so neither is sent
    // for it.
    if (!isNew_) {
        request.emplace("id", AnyValue(workflowID_));
        if (revision_) request.emplace("revision", AnyValue(*revision_));
    }
    // The last proposal that was kept aside because of its issues. Sent along, it lets a follow-up
    // prompt refer to it although the fields never took it over.
    if (aiUnapplied_) request.emplace("previous", AnyValue(*aiUnapplied_));
    return request;
}

// Runs one turn with the model. `done` is called on every path here, also when the prompt is
// refused, so it reports the end of the attempt and not its success; `aiError_` and `aiIssues_`
// tell the outcome.
void WorkflowEditorModel::sendAiPrompt(const std::string& prompt, std::function<void()> done)
{
    const auto trimmed = trimmedPrompt(prompt);
    if (!fitsAiPrompt(trimmed) || !canAskAi()) {
        if (done) done();
        return;
    }
    aiBusy_ = true;
    aiError_.reset();
    aiIssues_.clear();
    // Built before the prompt joins the conversation. In the other order the prompt would be sent
    // twice, as the prompt itself and as the last entry of the history.
    auto request = aiRequest(trimmed);
    aiMessages_.push_back({WorkflowGraph::newID(), "user", trimmed});
    Q_EMIT changed();

    const QPointer<WorkflowEditorModel> guard(this);
    inBackground([guard, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant), request = std::move(request),
                  done = std::move(done)] {
        auto reply = backend.callFunction("proposeWorkflowWithAi", request, aiTimeoutSeconds);
        onMainThread(guard, [reply = std::move(reply), done](WorkflowEditorModel& model) {
            model.aiBusy_ = false;
            const auto* proposedValue = reply ? at(*reply, "proposed") : nullptr;
            const auto* proposed = proposedValue ? proposedValue->mapValue() : nullptr;
            // A failed call and a reply without a proposal end the same way. The user's message
            // stays in the conversation and a proposal kept from an earlier turn stays too, so the
            // next request still carries it.
            if (!proposed) {
                // The same test for an outdated revision as in workflowErrorText(); the two must
                // stay alike. Here a key is kept instead of finished text.
                const bool conflict = !reply && reply.error().service == CloudBackend::Service::functions &&
                                      reply.error().code == CloudBackend::StatusCode::aborted &&
                                      AssistantBackend::assistantError(reply.error()) != AssistantError::server;
                model.aiError_ = conflict ? "ASSISTANTS.AI_EDIT.CONFLICT" : "ASSISTANTS.AI_EDIT.ERROR";
                Q_EMIT model.changed();
                if (done) done();
                return;
            }
            const auto* nodes = at(*proposed, "nodes");
            const auto* edges = at(*proposed, "edges");
            // Read as written: the authoring checks take a linked note for a note.
            const auto graph = WorkflowGraph::read(nodes, edges);
            const auto textAt = [&](std::string_view key) -> std::optional<std::string> {
                const auto* value = at(*proposed, key);
                return value && value->stringValue() ? std::optional(*value->stringValue()) : std::nullopt;
            };
            auto issues = WorkflowGraph::validate(graph.steps, graph.links, model.environment_.l10n).messages;
            for (const auto& key : WorkflowGraph::authoringIssues(
                     textAt("naam").value_or(""), textAt("systeemPrompt").value_or(""), graph.steps, graph.links))
                issues.push_back(model.text(key));
            model.aiIssues_ = std::move(issues);
            const auto* explanation = at(*reply, "explanation");
            model.aiMessages_.push_back({WorkflowGraph::newID(), "assistant", explanation && explanation->stringValue() ? *explanation->stringValue() : ""});
            // A proposal is taken over whole or not at all. One with issues leaves the fields
            // untouched and is kept for the next request; one without clears whatever was kept
            // before.
            if (model.aiIssues_.empty()) {
                model.aiUnapplied_.reset();
                // The next write is judged against this revision. It is taken only along with the
                // proposal: otherwise the editor would claim a newer state than its fields are
                // built on.
                if (const auto* revision = at(*reply, "revision"); revision && revision->stringValue()) model.revision_ = *revision->stringValue();
                if (auto value = textAt("naam")) model.setField(&Fields::name, std::move(*value));
                if (auto value = textAt("beschrijving")) model.setField(&Fields::summary, std::move(*value));
                if (auto value = textAt("systeemPrompt")) model.setField(&Fields::systemPrompt, std::move(*value));
                if (auto value = textAt("eerstePrompt")) model.setField(&Fields::firstPrompt, std::move(*value));
                // Read again from the reply rather than taken from `graph`, because applyGraph()
                // also promotes linked notes, which the checks above had to see as notes. The
                // saved snapshot is not renewed, so the proposal counts as an unsaved change.
                model.applyGraph(nodes, edges);
            } else {
                model.aiUnapplied_ = *proposed;
            }
            Q_EMIT model.changed();
            if (done) done();
        });
    });
}

// Computes only when the graph changed since the last call, judged by the number touch() raises.
// The reference leads to the cached result, which a later call may overwrite.
const WorkflowGraph::Validation& WorkflowEditorModel::validation() const
{
    if (validatedRevision_ != revisionOfGraph_) {
        validation_ = WorkflowGraph::validate(fields_.steps, fields_.links, environment_.l10n);
        validatedRevision_ = revisionOfGraph_;
    }
    return validation_;
}

std::vector<WorkflowStep> WorkflowEditorModel::orderedSteps() const
{
    return WorkflowGraph::flowOrder(fields_.steps, fields_.links);
}

bool WorkflowEditorModel::nameIsBlank() const
{
    return isHorizontallyBlank(fields_.name);
}

// Builds the record to store from the fields, and takes what the editor does not change from the
// record last loaded. The version history and the governance fields are added later, by write()
// and persistRecord().
Map WorkflowEditorModel::buildRecord() const
{
    const auto& f = fields_;
    Map r{{"id", AnyValue(workflowID_)}, {"type", AnyValue("workflow")}, {"naam", AnyValue(f.name)}, {"beschrijving", AnyValue(f.summary)}};
    // The model in the fields goes first, then the one last stored, then the fixed fallback, so
    // the record does not go out with an empty model.
    auto model = f.model;
    if (model.empty()) model = textOr(record_, "model");
    if (model.empty()) model = fallbackModel;
    r.emplace("model", AnyValue(model));
    r.emplace("systeemPrompt", AnyValue(f.systemPrompt.empty() ? std::string(defaultSystemPrompt) : f.systemPrompt));
    r.emplace("eerstePrompt", AnyValue(f.firstPrompt));
    r.emplace("toolSettings", AnyValue(f.tools));
    r.emplace("mcpServers", AnyValue(f.mcpServers));
    r.emplace("bestandsNamen", textArray(f.files));
    r.emplace("afbeeldingNamen", textArray(f.images));
    r.emplace("nodes", AnyValue(storedNodes()));
    r.emplace("edges", AnyValue(storedEdges()));
    // The sharing lists are carried over from the loaded record as they are. A new workflow gets
    // empty lists.
    for (const auto* key : {"gedeeldMetMedewerkers", "gedeeldMetLeerlingen", "gedeeldMetGroepen"}) {
        const auto* shared = at(record_, key);
        r.emplace(key, shared ? *shared : AnyValue(AnyValue::Array{}));
    }
    // The creator stays the one on record, also when somebody else saves. Only a workflow without
    // one gets the current user.
    auto creator = textOr(record_, "gemaaktDoor");
    r.emplace("gemaaktDoor", AnyValue(creator.empty() ? environment_.context.uid : creator));
    // Adding requires viewing: with viewing off and adding on, the stored adding flag is false.
    // The field itself keeps the user's choice until the record is read back after the write.
    r.emplace("kanZelfBestandenToevoegen", AnyValue(f.canViewFiles && f.canAddFiles));
    r.emplace("kanZelfAfbeeldingenToevoegen", AnyValue(f.canViewImages && f.canAddImages));
    r.emplace("kanBestandenInzien", AnyValue(f.canViewFiles));
    r.emplace("kanAfbeeldingenBekijken", AnyValue(f.canViewImages));
    r.emplace("brontekst", AnyValue(f.sourceText == "volledig_vereist" ? "volledig_vereist" : "automatisch"));
    // Without an image model the key is left out, unless the loaded record had it. Then an empty
    // text is written, so that clearing the choice reaches the store as an explicit value.
    if (!f.imageModel.empty()) r.emplace("beeldModelIdentifier", AnyValue(f.imageModel));
    else if (at(record_, "beeldModelIdentifier")) r.emplace("beeldModelIdentifier", AnyValue(""));
    // A school reference already on record is kept. Otherwise one is made from the session: tenant
    // "default" and school "12" give "(default)" and "scholen/12". Without a school in the session
    // the key is left out.
    if (const auto* school = at(record_, "school"); school && school->referenceValue()) r.emplace("school", *school);
    else if (const auto& id = environment_.context.session.schoolID; id && !id->empty()) {
        const auto& tenant = environment_.context.tenant.tenant;
        r.emplace("school", AnyValue(DesktopCore::DocumentReference{tenant == "default" ? "(default)" : tenant, "scholen/" + *id}));
    }
    return r;
}

// The editable state as one text with sorted keys, so equal states give equal texts and can be
// compared directly. A new field that should count as a change must be added both here and in
// restoreSavedState().
std::string WorkflowEditorModel::snapshot() const
{
    const auto& f = fields_;
    // restoreSavedState() reads these nine values by position, so their order and number must
    // match there.
    AnyValue::Array info{AnyValue(f.name), AnyValue(f.summary), AnyValue(f.model), AnyValue(f.imageModel), AnyValue(f.canAddFiles),
                         AnyValue(f.canAddImages), AnyValue(f.canViewFiles), AnyValue(f.canViewImages), AnyValue(f.sourceText)};
    const Map document{{"info", AnyValue(std::move(info))},
                       {"toolSettings", AnyValue(f.tools)},
                       {"mcpServers", AnyValue(f.mcpServers)},
                       {"systeemPrompt", AnyValue(f.systemPrompt)},
                       {"eerstePrompt", AnyValue(f.firstPrompt)},
                       {"bestandsNamen", textArray(f.files)},
                       {"afbeeldingNamen", textArray(f.images)},
                       {"governance", AnyValue(f.governance.value_or(Map{}))},
                       {"workflow", AnyValue(Map{{"nodes", AnyValue(storedNodes())}, {"edges", AnyValue(storedEdges())}})}};
    return sortedJSONText(AnyValue(document));
}

bool WorkflowEditorModel::hasUnsavedChanges() const
{
    // An empty snapshot means nothing has been loaded yet, so there is nothing to compare with.
    if (savedSnapshot_.empty()) return false;
    return snapshot() != savedSnapshot_;
}

// Puts the fields back to the last snapshot, without asking the store. A snapshot that cannot be
// parsed leaves everything as it is. The record, the revision and the snapshot itself do not
// change.
void WorkflowEditorModel::restoreSavedState()
{
    const auto parsed = DesktopCore::JSONValue::parse(savedSnapshot_);
    if (!parsed) return;
    const auto document = parsed->anyValue();
    const auto* saved = document.mapValue();
    if (!saved) return;
    auto& f = fields_;
    // A list of any other length is skipped whole, since its positions could not be relied on;
    // those nine fields then keep their present values.
    if (const auto* info = at(*saved, "info"); info && info->arrayValue() && info->arrayValue()->size() == 9) {
        const auto& v = *info->arrayValue();
        const auto textAt = [&](std::size_t i, std::string fallback = {}) { return v[i].stringValue() ? *v[i].stringValue() : fallback; };
        f.name = textAt(0);
        f.summary = textAt(1);
        f.model = textAt(2);
        f.imageModel = textAt(3);
        // The comparison is with an optional, so a value that is not a flag counts as false here.
        // The two viewing flags compare with `!= false` and then count as true, the same defaults
        // as in applyRecord().
        f.canAddFiles = v[4].boolValue() == true;
        f.canAddImages = v[5].boolValue() == true;
        f.canViewFiles = v[6].boolValue() != false;
        f.canViewImages = v[7].boolValue() != false;
        f.sourceText = textAt(8, "automatisch");
    }
    f.tools = stringSettingsAt(*saved, "toolSettings");
    f.mcpServers = maps(*saved, "mcpServers");
    f.systemPrompt = textOr(*saved, "systeemPrompt", std::string(defaultSystemPrompt));
    f.firstPrompt = textOr(*saved, "eerstePrompt");
    f.files = texts(*saved, "bestandsNamen");
    f.images = texts(*saved, "afbeeldingNamen");
    const auto* governance = at(*saved, "governance");
    // snapshot() writes missing governance as an empty map, so an empty map is turned back into
    // nullopt here.
    f.governance = governance && governance->mapValue() && !governance->mapValue()->empty() ? std::optional(*governance->mapValue()) : std::nullopt;
    const auto* workflow = at(*saved, "workflow");
    const Map graph = workflow && workflow->mapValue() ? *workflow->mapValue() : Map{};
    // Comes last because it emits changed(): by then the other fields are restored as well.
    applyGraph(at(graph, "nodes"), at(graph, "edges"));
}

void WorkflowEditorModel::saveDraft(std::function<void(bool)> done)
{
    write(false, std::move(done));
}

// The reply goes to the caller as it is, a failure included; `error_` is not touched. `done` is
// called without a check, so it must hold a function.
void WorkflowEditorModel::requestScopes(std::function<void(const std::expected<Map, CloudBackend::BackendError>&)> done)
{
    Map payload{{"type", AnyValue("workflow")}};
    if (!isNew_) payload.emplace("id", AnyValue(workflowID_));
    else if (const auto& school = environment_.context.session.schoolID; school && !school->empty()) payload.emplace("schoolId", AnyValue(*school));
    const QPointer<WorkflowEditorModel> guard(this);
    inBackground([guard, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant), payload = std::move(payload),
                  done = std::move(done)] {
        auto reply = backend.manage("editor", payload);
        onMainThread(guard, [reply = std::move(reply), done](WorkflowEditorModel&) { done(reply); });
    });
}

// With no names or no databases there is nothing to do, and `done` runs at once, before this
// returns.
void WorkflowEditorModel::keepAttachedFiles(std::vector<std::string> names, std::function<void()> done)
{
    if (names.empty() || !environment_.databases) {
        if (done) done();
        return;
    }
    const QPointer<WorkflowEditorModel> guard(this);
    inBackground([guard, databases = environment_.databases, uid = environment_.context.uid, names = std::move(names), done = std::move(done)] {
        // The `Korvane::` is needed: inside the class the plain name would find this method and
        // not the free function.
        Korvane::keepAttachedFiles(databases, uid, names);
        onMainThread(guard, [done](WorkflowEditorModel&) {
            if (done) done();
        });
    });
}

void WorkflowEditorModel::publish(std::function<void(bool)> done)
{
    write(true, std::move(done));
}

Map WorkflowEditorModel::versionEntry(const Map& record, std::int64_t version, DesktopCore::Timestamp date) const
{
    return WorkflowVersions::versionEntry(record, version, date, environment_.context.uid);
}

DesktopCore::AnyValue::Array WorkflowEditorModel::mergeVersions(const Map& entry, const std::set<std::int64_t>& keeping) const
{
    return WorkflowVersions::mergeVersions(record_, entry, keeping);
}

std::vector<std::int64_t> WorkflowEditorModel::publishedVersionNumbers() const
{
    return WorkflowVersions::publishedVersionNumbers(record_);
}

// Stores a finished record. `done` is called only while the model still exists, which is why
// write() may use `this` in its callback.
void WorkflowEditorModel::persistRecord(Map record, const std::string& status,
                                        std::function<void(std::expected<void, CloudBackend::BackendError>)> done)
{
    // The governance fields win over a value of the same key in the record.
    if (fields_.governance)
        for (const auto& [key, value] : *fields_.governance) record.insert_or_assign(key, value);
    const QPointer<WorkflowEditorModel> guard(this);
    // A new workflow is sent without a revision, since there is no stored state it could be built
    // on.
    inBackground([guard, library = library_, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant),
                  record = std::move(record), status, revision = isNew_ ? std::nullopt : revision_, isNew = isNew_,
                  done = std::move(done)]() mutable {
        auto stored = backend.save(record, status, revision, isNew);
        std::expected<void, CloudBackend::BackendError> result;
        if (!stored) result = std::unexpected(stored.error());
        // A write started runs to its end even when its window was closed meanwhile: the library
        // still learns of what was stored.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, library, result = std::move(result), done = std::move(done)]() mutable {
                if (guard) done(std::move(result));
                else if (result && library) library->reload();
            },
            Qt::QueuedConnection);
    });
}

// Stores a draft or a publication, reads the record back, and reports success only after the
// library was asked to reload. A failure on the way clears the running flag and reaches `done` as
// false.
void WorkflowEditorModel::write(bool publication, std::function<void(bool)> done)
{
    // Captures by reference, so it may be used only until write() returns. `fail` below runs later
    // and therefore holds its own copies.
    const auto refuse = [&](std::string message) {
        error_ = std::move(message);
        Q_EMIT changed();
        if (done) done(false);
    };
    // Another write or an AI turn running is no refusal: the window offers no save then, and the
    // store judges each write against the revision it was built on. Without a loaded record,
    // though, a write would replace the stored workflow with empty fields.
    if (loading_ || loadFailed_) {
        if (done) done(false);
        return;
    }
    if (nameIsBlank()) return refuse(text("SHARED.WORKFLOW.FILL_REQUIRED"));
    if (!validation().passes()) return refuse(text("SHARED.WORKFLOW.VALIDATION_SAVE_BLOCKED"));
    (publication ? publishing_ : saving_) = true;
    Q_EMIT changed();

    auto built = buildRecord();
    const auto now = DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now());
    // Refers to the environment of this model and is used only before the write starts, not in the
    // background.
    const auto& uid = environment_.context.uid;
    std::string status = "publish";
    std::int64_t version = 0;
    if (publication) version = WorkflowVersions::addPublication(built, record_, now, uid);
    else std::tie(status, version) = WorkflowVersions::addDraft(built, record_);
    // The history keeps every published version and the one written now.
    const auto published = publishedVersionNumbers();
    std::set<std::int64_t> keeping(published.begin(), published.end());
    // The version being written is not in the loaded record yet, so it has to be named here or the
    // merge would not be told to keep it.
    keeping.insert(version);
    // The entry is made from `built` before the history is put into it, so an entry does not
    // contain the list it becomes part of.
    built.insert_or_assign("workflowVersions", AnyValue(mergeVersions(versionEntry(built, version, now), keeping)));

    // Gets the model as an argument because it also runs after the second trip to the background,
    // where the model is reached through a guarded pointer. The text reads as the general message,
    // a colon and the cause.
    const auto fail = [publication, done](WorkflowEditorModel& model, const BackendError& failure) {
        const L10n& l10n = model.environment_.l10n ? *model.environment_.l10n : L10n::shared();
        (publication ? model.publishing_ : model.saving_) = false;
        model.error_ = l10n.text(publication ? "SHARED.WORKFLOW.PUBLISH_ERROR" : "SHARED.WORKFLOW.SAVE_ERROR") + ": " +
                       workflowErrorText(failure, l10n);
        Q_EMIT model.changed();
        if (done) done(false);
    };
    persistRecord(std::move(built), status, [this, publication, done, fail](std::expected<void, BackendError> stored) {
        if (!stored) return fail(*this, stored.error());
        // Set as soon as the store has the workflow, before the read back. If that read fails, the
        // next write is then an update and not a second creation.
        isNew_ = false;
        const QPointer<WorkflowEditorModel> guard(this);
        inBackground([guard, library = library_, backend = AssistantBackend(environment_.functions, environment_.context.tenant.tenant),
                      id = workflowID_, publication, done, fail] {
            // Shared, so that the copies of `finish` made on the way to the main thread do not
            // each copy the whole record.
            auto reloaded = std::make_shared<std::expected<std::pair<Map, std::optional<std::string>>, BackendError>>(fetchRecord(backend, id));
            auto finish = [reloaded, publication, done, fail](WorkflowEditorModel& model) {
                const L10n& l10n = model.environment_.l10n ? *model.environment_.l10n : L10n::shared();
                // Stored, but what the store now holds is unknown: the saved snapshot and the revision stay
                // those of before the write, so the changes still count as unsaved and the store judges the
                // next write against the revision this editor last saw.
                if (!*reloaded) return fail(model, reloaded->error());
                model.revision_ = (*reloaded)->second;
                // The fields take what the store returned and the snapshot is renewed, so
                // hasUnsavedChanges() is false from here. The revision above belongs to the same
                // read.
                model.applyRecord((*reloaded)->first);
                model.notice_ = l10n.text(publication ? "SHARED.WORKFLOW.PUBLISHED" : "SHARED.WORKFLOW.SAVED");
                Q_EMIT model.changed();
                // The write counts as done once the library lists what was stored.
                const QPointer<WorkflowEditorModel> self(&model);
                // The saving or publishing flag stays set until here, so the write still shows as
                // running while the library reloads. The window may be gone by the time the
                // library answers, hence the check of `self`.
                auto settle = [self, publication, done] {
                    if (!self) return;
                    (publication ? self->publishing_ : self->saving_) = false;
                    Q_EMIT self->changed();
                    if (done) done(true);
                };
                if (!model.library_) return settle();
                // A library closed before its answer never answers: then the write ends with it.
                auto pending = std::make_shared<std::function<void()>>(std::move(settle));
                // Held through a pointer because `once` is copied before the connection exists;
                // the assignment below then reaches every copy.
                auto gone = std::make_shared<QMetaObject::Connection>();
                const auto once = [pending, gone] {
                    QObject::disconnect(*gone);
                    if (auto run = std::exchange(*pending, nullptr)) run();
                };
                *gone = QObject::connect(model.library_.data(), &QObject::destroyed, &model, once);
                model.library_->reload(once);
            };
            // Posted to the application and not to the model, because a closed window must not
            // stop it: without the model the library still reloads and lists what was stored.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, library, finish = std::move(finish)]() mutable {
                    if (guard) finish(*guard);
                    else if (library) library->reload();
                },
                Qt::QueuedConnection);
        });
    });
}

} // namespace Korvane
