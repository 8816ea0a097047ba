// Decoding, encoding and validating workflow graphs, and the node types they may hold.

#include "Korvane/WorkflowGraph/WorkflowGraph.h"

#include "Korvane/Localisation/L10n.h"

#include "DesktopCore/NaturalText.h"

#include <QUuid>

#include <algorithm>
#include <deque>
#include <optional>
#include <unordered_set>

namespace Korvane {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

namespace {

// Null stands for an absent key as well as for a value that is not text, so callers need one test
// to fall back to their default.
const std::string* textAt(const AnyValue& value, std::string_view key)
{
    const auto* found = value[key];
    return found ? found->stringValue() : nullptr;
}

// Any JSON number, and true and false as 1 and 0; "12" is no number.
std::optional<double> numberOf(const AnyValue* value)
{
    if (!value) return std::nullopt;
    if (const auto flag = value->boolValue()) return *flag ? 1.0 : 0.0;
    return value->numberValue();
}

// The n of "branch-n": an optional sign and decimal digits, nothing else.
std::optional<long long> branchNumber(std::string_view handle)
{
    constexpr std::string_view prefix = "branch-";
    if (!handle.starts_with(prefix)) return std::nullopt;
    auto digits = handle.substr(prefix.size());
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // A bare "branch-" or "branch-+" has no digits left and is refused. At most 18 digits keep the
    // number below 10^18, so the sum in the loop cannot overflow a long long. Leading zeros are
    // allowed: "branch-007" gives 7.
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    long long number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return negative ? -number : number;
}

// The texts of the current run: the caller's translator, or the shared one.
thread_local const L10n* currentTexts = nullptr;

// The pointer is read at each call, so helpers deep inside a run need no translator parameter.
// Outside any TextsOf scope it is null and the shared texts apply.
std::string text(std::string_view key, const TranslationParameters& parameters = {})
{
    return (currentTexts ? *currentTexts : L10n::shared()).text(key, parameters);
}

// Sets the translator for one scope and puts the earlier one back on every way out, so scopes may
// nest. A null argument selects the shared texts even inside an outer scope that named a
// translator. Copying is deleted because a second destructor would restore the pointer again at
// the wrong time.
class TextsOf {
public:
    // The initialiser runs before the body, so the old pointer is kept before it is overwritten.
    explicit TextsOf(const L10n* l10n) : previous_(currentTexts) { currentTexts = l10n; }
    ~TextsOf() { currentTexts = previous_; }
    TextsOf(const TextsOf&) = delete;
    TextsOf& operator=(const TextsOf&) = delete;

private:
    const L10n* previous_;
};

bool contains(const std::vector<std::string>& names, std::string_view name)
{
    return std::ranges::find(names, name) != names.end();
}

} // namespace

WorkflowStep WorkflowStep::fromNode(const AnyValue& node)
{
    WorkflowStep step;
    const auto* id = textAt(node, "id");
    // Only an absent or non-text id is replaced; an empty text stays as it is. Since the
    // replacement is random, reading the same stored node twice gives two different ids.
    step.id = id ? *id : WorkflowGraph::newID();
    if (const auto* type = textAt(node, "type")) step.type = *type;
    if (const auto* label = textAt(node, "label")) step.label = *label;
    if (const auto* description = textAt(node, "description")) step.description = *description;
    if (const auto* config = node["config"]; config && config->mapValue()) step.config = *config->mapValue();
    if (const auto* position = node["position"]; position && position->mapValue()) {
        // The coordinates are taken separately: with x given as "12" and y as 40, x keeps its
        // default of 100 and y becomes 40.
        if (const auto x = numberOf((*position)["x"])) step.x = *x;
        if (const auto y = numberOf((*position)["y"])) step.y = *y;
    }
    return step;
}

Map WorkflowStep::nodeMap() const
{
    // These four keys are written whatever their values. A step with an empty label therefore does
    // not come back equal through fromNode(): its label then reads "Stap".
    Map node{{"id", AnyValue(id)},
             {"type", AnyValue(type)},
             {"label", AnyValue(label.empty() ? std::string("Stap") : label)},
             {"position", AnyValue(Map{{"x", AnyValue(x)}, {"y", AnyValue(y)}})}};
    // Leaving out empty values loses nothing, as fromNode() gives the same empty defaults for
    // absent keys.
    if (!description.empty()) node.emplace("description", AnyValue(description));
    if (!config.empty()) node.emplace("config", AnyValue(config));
    return node;
}

std::vector<std::string> WorkflowStep::conditionBranches() const
{
    std::vector<std::string> conditions;
    const auto found = config.find("branches");
    const auto* branches = found != config.end() ? found->second.arrayValue() : nullptr;
    // One entry that is not a map discards the whole list: a map followed by the number 3 yields a
    // single blank condition, not one real and one blank.
    const bool allMaps = branches && std::ranges::all_of(*branches, [](const AnyValue& b) { return b.mapValue() != nullptr; });
    if (allMaps)
        for (const auto& branch : *branches) {
            // A branch without condition text still takes its place as an empty entry. Skipping it
            // would shift the later ones, and position n must stay the branch behind the handle
            // "branch-n".
            const auto* condition = textAt(branch, "condition");
            conditions.push_back(condition ? *condition : std::string());
        }
    // This also covers an empty array, so a condition step has at least the handle "branch-0".
    if (conditions.empty()) conditions.emplace_back();
    return conditions;
}

// The order counts: flowOrder() visits targets in it. For a condition and an approval these are
// also the handles that validate() wants linked exactly once. Three branches give "branch-0",
// "branch-1", "branch-2" and "else"; a type not named here has just "default".
std::vector<std::string> WorkflowStep::outputHandles() const
{
    if (type == "end" || type == "note") return {};
    if (type == "approval") return {"yes", "no"};
    if (type == "condition") {
        std::vector<std::string> handles;
        const auto count = conditionBranches().size();
        for (std::size_t n = 0; n < count; ++n) handles.push_back("branch-" + std::to_string(n));
        handles.emplace_back("else");
        return handles;
    }
    return {"default"};
}

// Routes a step may have beside its output handles. flowOrder() ranks them after those, and a
// start has none, in line with what checkLinkHandle() accepts.
std::vector<std::string> WorkflowStep::extraRouteHandles() const
{
    if (type == "start" || type == "end" || type == "note") return {};
    if (type == "approval") return {"error"};
    return {"fallback", "error"};
}

std::string WorkflowStep::handleLabel(std::string_view handle, const L10n* l10n) const
{
    const TextsOf texts(l10n);
    static const std::array<std::pair<std::string_view, std::string_view>, 6> fixed{{
        {"default", "SHARED.WORKFLOW.ROUTE_DEFAULT"},
        {"fallback", "SHARED.WORKFLOW.ROUTE_FALLBACK"},
        {"error", "SHARED.WORKFLOW.ROUTE_ERROR"},
        {"yes", "SHARED.WORKFLOW.APPROVAL_YES"},
        {"no", "SHARED.WORKFLOW.APPROVAL_NO"},
        {"else", "SHARED.WORKFLOW.CONDITION_ELSE_HEADER"},
    }};
    for (const auto& [name, key] : fixed)
        if (handle == name) return text(key);
    const auto number = branchNumber(handle);
    // A handle that is neither a fixed name nor a branch number is shown as it stands.
    if (!number) return std::string(handle);
    // Number 0 takes the "if" header and every other number the "else if" one. The condition is
    // added only when that branch exists and has text: with the conditions "a > 1" and "",
    // "branch-0" ends in ": a > 1" while "branch-1" is the bare header.
    auto label = text(*number == 0 ? "SHARED.WORKFLOW.CONDITION_IF_HEADER" : "SHARED.WORKFLOW.CONDITION_ELSEIF_HEADER");
    const auto branches = conditionBranches();
    if (*number >= 0 && static_cast<std::size_t>(*number) < branches.size() && !branches[*number].empty())
        label += ": " + branches[*number];
    return label;
}

WorkflowLink WorkflowLink::fromEdge(const AnyValue& edge)
{
    WorkflowLink link;
    const auto* id = textAt(edge, "id");
    link.id = id ? *id : WorkflowGraph::newID();
    if (const auto* source = textAt(edge, "source")) link.source = *source;
    if (const auto* target = textAt(edge, "target")) link.target = *target;
    // The source handle wins; the route type is looked at only when that handle is absent, not
    // text or empty. An empty handle with the route type "error" gives "error", while any route
    // type other than "fallback" and "error" leaves "default".
    if (const auto* handle = textAt(edge, "sourceHandle"); handle && !handle->empty()) link.handle = *handle;
    else if (const auto* route = textAt(edge, "routeType"); route && (*route == "fallback" || *route == "error")) link.handle = *route;
    return link;
}

Map WorkflowLink::edgeMap() const
{
    Map edge{{"id", AnyValue(id)}, {"source", AnyValue(source)}, {"target", AnyValue(target)}, {"sourceHandle", AnyValue(handle)}};
    if (handle == "fallback" || handle == "error") edge.emplace("routeType", AnyValue(handle));
    return edge;
}

namespace WorkflowGraph {

// The order of the rows matters: nodeTypeInfo() falls back to the row at index 2, so "llm" has to
// stay third when rows are added or moved.
const std::array<NodeType, 10>& nodeTypes()
{
    static const std::array<NodeType, 10> types{{
        {"start", "SHARED.WORKFLOW.NODE_START", "SHARED.WORKFLOW.NODE_DESC_START", "play.circle"},
        {"end", "SHARED.WORKFLOW.NODE_END", "SHARED.WORKFLOW.NODE_DESC_END", "stop.circle"},
        {"llm", "SHARED.WORKFLOW.NODE_LLM", "SHARED.WORKFLOW.NODE_DESC_LLM", "brain"},
        {"function", "SHARED.WORKFLOW.NODE_FUNCTION", "SHARED.WORKFLOW.NODE_DESC_FUNCTION", "function"},
        {"subagent", "SHARED.WORKFLOW.NODE_SUBAGENT", "SHARED.WORKFLOW.NODE_DESC_SUBAGENT", "square.stack.3d.up"},
        {"evaluate", "SHARED.WORKFLOW.NODE_EVALUATE", "SHARED.WORKFLOW.NODE_DESC_EVALUATE", "arrow.triangle.merge"},
        {"note", "SHARED.WORKFLOW.NODE_NOTE", "SHARED.WORKFLOW.NODE_DESC_NOTE", "note.text"},
        {"passthrough", "SHARED.WORKFLOW.NODE_PASSTHROUGH", "SHARED.WORKFLOW.NODE_DESC_PASSTHROUGH", "arrow.right"},
        {"condition", "SHARED.WORKFLOW.NODE_CONDITION", "SHARED.WORKFLOW.NODE_DESC_CONDITION", "arrow.triangle.branch"},
        {"approval", "SHARED.WORKFLOW.NODE_APPROVAL", "SHARED.WORKFLOW.NODE_DESC_APPROVAL", "hand.thumbsup"},
    }};
    return types;
}

const NodeType& nodeTypeInfo(std::string_view type)
{
    for (const auto& row : nodeTypes())
        if (row.type == type) return row;
    return nodeTypes()[2];
}

std::string newID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

// Being either end of a link is enough, even when the link's other end names no step. Only the
// type changes, in a copy; the ids stay, so the links still fit the result.
std::vector<WorkflowStep> promoteConnectedNotes(const std::vector<WorkflowStep>& steps,
                                                const std::vector<WorkflowLink>& links)
{
    // The set holds views of the texts inside `links`, which must stay unchanged while it is in
    // use.
    std::unordered_set<std::string_view> wired;
    for (const auto& link : links) {
        wired.insert(link.source);
        wired.insert(link.target);
    }
    auto result = steps;
    for (auto& step : result)
        if (step.type == "note" && wired.contains(step.id)) step.type = "passthrough";
    return result;
}

Graph read(const AnyValue* nodes, const AnyValue* edges)
{
    const auto objects = [](const AnyValue* value) {
        const auto* array = value ? value->arrayValue() : nullptr;
        // A single item that is not an object empties the whole list rather than being skipped.
        // Nodes and edges are judged separately, so a bad node array still leaves the links in the
        // graph.
        if (!array || !std::ranges::all_of(*array, [](const AnyValue& item) { return item.mapValue() != nullptr; }))
            return AnyValue::Array{};
        return *array;
    };
    Graph graph;
    for (const auto& edge : objects(edges)) graph.links.push_back(WorkflowLink::fromEdge(edge));
    for (const auto& node : objects(nodes))
        graph.steps.push_back(WorkflowStep::fromNode(node));
    return graph;
}

// Pass the same links here as to storedEdges(): they decide which notes are written as
// pass-through steps, and a differing list could store a linked step as a plain note.
AnyValue::Array storedNodes(const std::vector<WorkflowStep>& steps, const std::vector<WorkflowLink>& links)
{
    AnyValue::Array nodes;
    for (const auto& step : promoteConnectedNotes(steps, links))
        nodes.emplace_back(step.nodeMap());
    return nodes;
}

AnyValue::Array storedEdges(const std::vector<WorkflowLink>& links)
{
    AnyValue::Array edges;
    for (const auto& link : links)
        edges.emplace_back(link.edgeMap());
    return edges;
}

// A "fallback" link is enough on its own, but an "error" link is not: a step with only that route
// still counts as having no way on.
bool hasDefaultRoute(const std::vector<const WorkflowLink*>& links)
{
    return std::ranges::any_of(links, [](const WorkflowLink* link) { return link->handle == "default" || link->handle == "fallback"; });
}

namespace {

// Gathers the findings of one validation. Issues are filed by id, in the order they are found, so
// steps that share an id share one list. The first entry matters most, because it is the one
// quoted in the summary.
struct Run {
    Validation result;

    void step(const std::string& id, std::string issue) { result.stepIssues[id].push_back(std::move(issue)); }
    void link(const std::string& id, std::string issue) { result.linkIssues[id].push_back(std::move(issue)); }
    void line(std::string message)
    {
        if (!contains(result.messages, message)) result.messages.push_back(std::move(message));
    }
};

// Tells whether a link may leave its source by the handle it names, and files a refusal under both
// the step and the link. An empty handle passes for a start and for the ordinary types in the last
// case, but not for a condition or an approval.
void checkLinkHandle(Run& run, const WorkflowStep& source, const WorkflowLink& link)
{
    const auto& handle = link.handle;
    bool accepted = false;
    // The handles come from the current branches, so a link on "branch-2" is refused once the step
    // is down to two branches.
    if (source.type == "condition") accepted = contains(source.outputHandles(), handle) || handle == "fallback" || handle == "error";
    else if (source.type == "approval") accepted = handle == "yes" || handle == "no" || handle == "error";
    else if (source.type == "end" || source.type == "note") {
        const auto refusal = text("SHARED.WORKFLOW.VALIDATION_NODE_CANNOT_CONNECT_FROM");
        run.step(source.id, refusal);
        run.link(link.id, refusal);
        return;
    } else if (source.type == "start") accepted = handle == "default" || handle.empty();
    else accepted = handle == "default" || handle == "fallback" || handle == "error" || handle.empty();
    if (accepted) return;
    const auto invalid = text("SHARED.WORKFLOW.VALIDATION_HANDLE_INVALID");
    run.step(source.id, invalid);
    run.link(link.id, invalid);
}

// Wants exactly one link for each of the given handles: none gives the "needs target" issue, two
// or more the "one target" issue. `outgoing` holds no self links and no links with an unknown end,
// so a handle with only such a link counts as unlinked.
void checkHandleTargets(Run& run, const WorkflowStep& step, const std::vector<const WorkflowLink*>& outgoing,
                        const std::vector<std::string>& handles)
{
    for (const auto& handle : handles) {
        const auto count = std::ranges::count_if(outgoing, [&](const WorkflowLink* link) { return link->handle == handle; });
        if (count == 0) run.step(step.id, text("SHARED.WORKFLOW.VALIDATION_HANDLE_NEEDS_TARGET", {{"handle", handle}}));
        else if (count > 1) run.step(step.id, text("SHARED.WORKFLOW.VALIDATION_HANDLE_ONE_TARGET", {{"handle", handle}}));
    }
}

std::string trimmed(const std::string& value) { return std::string(DesktopCore::trimmedWhiteSpace(value)); }

} // namespace

// Runs all phases without stopping at the first fault, so one call reports everything. Phases 1
// and 2 write summary lines directly; the later ones file issues under steps and links, which
// phase 7 turns into lines and must therefore come last.
Validation validate(const std::vector<WorkflowStep>& steps, const std::vector<WorkflowLink>& links, const L10n* l10n)
{
    const TextsOf texts(l10n);
    Run run;
    // The checks see wired notes as pass-through steps, just as storedNodes() writes them. `byID`
    // and `starts` point into this vector, so it must not change during the run.
    const auto effective = promoteConnectedNotes(steps, links);
    std::unordered_map<std::string, const WorkflowStep*> byID;
    // emplace() keeps the first step of a repeated id, and links to that id are checked against
    // that one.
    for (const auto& step : effective) byID.emplace(step.id, &step);
    std::unordered_map<std::string, std::vector<const WorkflowLink*>> incoming;
    std::unordered_map<std::string, std::vector<const WorkflowLink*>> outgoing;
    std::vector<std::string> groupOrder;
    std::unordered_map<std::string, std::vector<std::string>> groups;

    std::vector<const WorkflowStep*> starts;
    bool hasEnd = false;
    for (const auto& step : effective) {
        if (step.type == "start") starts.push_back(&step);
        if (step.type == "end") hasEnd = true;
    }
    // Phases 1 and 2: the whole graph.
    if (starts.empty()) run.line(text("SHARED.WORKFLOW.VALIDATION_NEEDS_START"));
    if (starts.size() > 1) {
        const auto oneStart = text("SHARED.WORKFLOW.VALIDATION_ONE_START");
        run.line(oneStart);
        // Each start carries the issue too, so it turns up both as a general line and as a line
        // with the start's label.
        for (const auto* start : starts) run.step(start->id, oneStart);
    }
    if (!hasEnd) run.line(text("SHARED.WORKFLOW.VALIDATION_NEEDS_END"));

    // Phase 3: each link.
    for (const auto& link : links) {
        const auto source = byID.find(link.source);
        const auto target = byID.find(link.target);
        if (source == byID.end()) run.link(link.id, text("SHARED.WORKFLOW.VALIDATION_EDGE_SOURCE_MISSING"));
        if (target == byID.end()) run.link(link.id, text("SHARED.WORKFLOW.VALIDATION_EDGE_TARGET_MISSING"));
        // Links with an unknown end, and self links below, stay out of the lists that the later
        // phases read. A step whose only way out is such a link is therefore also reported as
        // lacking an outgoing one.
        if (source == byID.end() || target == byID.end()) continue;
        if (link.source == link.target) {
            run.link(link.id, text("SHARED.WORKFLOW.VALIDATION_EDGE_SELF"));
            continue;
        }
        outgoing[link.source].push_back(&link);
        incoming[link.target].push_back(&link);
        const auto key = link.source + ":" + link.handle;
        auto& group = groups[key];
        // A group is empty only when its key is first met, so each key is noted once. The list
        // gives phase 4 a fixed order, which the hash map does not have.
        if (group.empty()) groupOrder.push_back(key);
        group.push_back(link.id);

        const auto& from = *source->second;
        const auto& to = *target->second;
        checkLinkHandle(run, from, link);
        // This comes on top of the handle check. A "default" link from an "llm" step into a
        // condition passes; any link from an approval is refused, as are the "fallback" and
        // "error" routes, and another condition as source gets its own text.
        if (to.type == "condition") {
            if (from.type == "condition") run.link(link.id, text("NATIVE.ASSISTANTS.WORKFLOW_CONDITION_TO_CONDITION"));
            else if (from.type == "approval" || link.handle == "fallback" || link.handle == "error")
                run.link(link.id, text("NATIVE.ASSISTANTS.WORKFLOW_ROUTE_INTO_CONDITION"));
        }
    }

    // Phase 4: no two links leave a step by the same handle.
    for (const auto& key : groupOrder) {
        const auto& group = groups[key];
        // All links of a shared handle are marked, not just the later ones: three links leaving
        // one step by "default" give three link issues.
        if (group.size() < 2) continue;
        const auto duplicate = text("SHARED.WORKFLOW.VALIDATION_HANDLE_DUPLICATE");
        for (const auto& id : group) run.link(id, duplicate);
    }

    // Phase 5: each step by its type.
    static const std::vector<const WorkflowLink*> none;
    // Looks up without inserting, unlike operator[]. The written return type keeps the result a
    // reference instead of a copy, and the static `none` gives it something lasting to refer to
    // for a step without links.
    const auto listOf = [](const auto& lists, const std::string& id) -> const std::vector<const WorkflowLink*>& {
        const auto found = lists.find(id);
        return found != lists.end() ? found->second : none;
    };
    for (const auto& step : effective) {
        const auto& in = listOf(incoming, step.id);
        const auto& out = listOf(outgoing, step.id);
        const auto& type = step.type;
        // Only notes without links still have this type here, and nothing is asked of them.
        if (type == "note") continue;
        if (type == "start") {
            if (!in.empty()) run.step(step.id, text("SHARED.WORKFLOW.VALIDATION_START_NO_INCOMING"));
            if (out.empty()) run.step(step.id, text("SHARED.WORKFLOW.VALIDATION_START_NEEDS_OUTGOING"));
        } else if (type == "end") {
            if (in.empty()) run.step(step.id, text("SHARED.WORKFLOW.VALIDATION_END_NEEDS_INCOMING"));
            if (!out.empty()) run.step(step.id, text("SHARED.WORKFLOW.VALIDATION_END_NO_OUTGOING"));
        } else if (type == "passthrough") {
            if (in.empty()) run.step(step.id, text("SHARED.WORKFLOW.VALIDATION_NODE_NEEDS_INCOMING"));
            if (!hasDefaultRoute(out)) run.step(step.id, text("SHARED.WORKFLOW.VALIDATION_NODE_NEEDS_OUTGOING"));
            if (std::ranges::count_if(out, [](const WorkflowLink* link) { return link->handle == "default"; }) > 1)
                run.step(step.id, text("SHARED.WORKFLOW.VALIDATION_HANDLE_ONE_TARGET", {{"handle", "default"}}));
        } else if (type == "condition") {
            if (in.empty()) run.step(step.id, text("SHARED.WORKFLOW.VALIDATION_NODE_NEEDS_INCOMING"));
            const auto branches = step.conditionBranches();
            // One issue is filed however many branches are blank. A step without usable branches
            // fails as well, since conditionBranches() then gives one blank entry.
            if (std::ranges::any_of(branches, [](const std::string& condition) { return trimmed(condition).empty(); }))
                run.step(step.id, text("SHARED.WORKFLOW.VALIDATION_CONDITION_NEEDS_EXPRESSION"));
            // "else" is among these handles, so a condition with two branches needs three links:
            // "branch-0", "branch-1" and "else".
            checkHandleTargets(run, step, out, step.outputHandles());
        } else if (type == "approval") {
            if (in.empty()) run.step(step.id, text("SHARED.WORKFLOW.VALIDATION_NODE_NEEDS_INCOMING"));
            // The "error" route is left out because an approval may do without it.
            checkHandleTargets(run, step, out, {"yes", "no"});
        } else {
            if (in.empty()) run.step(step.id, text("SHARED.WORKFLOW.VALIDATION_NODE_NEEDS_INCOMING"));
            if (!hasDefaultRoute(out)) run.step(step.id, text("SHARED.WORKFLOW.VALIDATION_NODE_NEEDS_OUTGOING"));
        }
    }

    // Phase 6: with exactly one start, every step but a note is reached from it along any link.
    if (starts.size() == 1) {
        // The start counts as reached from the outset, so a link leading back to it does not queue
        // it again.
        std::unordered_set<std::string> reached{starts.front()->id};
        std::deque<std::string> queue{starts.front()->id};
        while (!queue.empty()) {
            const auto id = std::move(queue.front());
            queue.pop_front();
            // insert() reports true only for a new id, so each step is queued once and the walk
            // ends even when the links form a cycle.
            for (const auto* link : listOf(outgoing, id))
                if (reached.insert(link->target).second) queue.push_back(link->target);
        }
        for (const auto& step : effective)
            if (step.type != "note" && !reached.contains(step.id)) run.step(step.id, text("SHARED.WORKFLOW.VALIDATION_NODE_UNREACHABLE"));
    }

    // Phase 7: one summary line per step and per link with issues, showing the first.
    for (const auto& step : effective)
        if (const auto found = run.result.stepIssues.find(step.id); found != run.result.stepIssues.end() && !found->second.empty())
            run.line(step.label + ": " + found->second.front());
    // Walking the links rather than the issue map keeps the lines in the caller's order. The line
    // does not name the link, so links with the same first issue share one line.
    for (const auto& link : links)
        if (const auto found = run.result.linkIssues.find(link.id); found != run.result.linkIssues.end() && !found->second.empty())
            run.line(text("SHARED.WORKFLOW.VALIDATION_EDGE_MESSAGE", {{"error", found->second.front()}}));
    // A member of a local object is not moved implicitly on return, so without std::move the maps
    // and lines would be copied.
    return std::move(run.result);
}

// Walks breadth first from the starts, then gathers the visited steps in two passes and appends
// the rest. With unique ids each step appears exactly once in the result.
std::vector<WorkflowStep> flowOrder(const std::vector<WorkflowStep>& steps, const std::vector<WorkflowLink>& links)
{
    std::unordered_map<std::string, const WorkflowStep*> byID;
    for (const auto& step : steps) byID.emplace(step.id, &step);
    std::unordered_map<std::string, std::vector<const WorkflowLink*>> leaving;
    for (const auto& link : links) leaving[link.source].push_back(&link);

    std::deque<std::string> queue;
    for (const auto& step : steps)
        if (step.type == "start") queue.push_back(step.id);
    std::unordered_set<std::string> visited;
    std::vector<const WorkflowStep*> visits;
    while (!queue.empty()) {
        const auto id = std::move(queue.front());
        queue.pop_front();
        // A step can be queued several times before its turn, for instance when two branches meet
        // in it. Its first turn sets its place and later ones are dropped here.
        if (visited.contains(id)) continue;
        const auto found = byID.find(id);
        // A link may name a target that is no step; such an id is queued like the others and
        // dropped here.
        if (found == byID.end()) continue;
        visited.insert(id);
        const auto& step = *found->second;
        visits.push_back(&step);
        // The rank of a link is its handle's place in this list. For an approval that is "yes" 0,
        // "no" 1 and "error" 2; a handle not in the list ranks 99.
        auto order = step.outputHandles();
        for (auto& extra : step.extraRouteHandles()) order.push_back(std::move(extra));
        const auto position = [&](const WorkflowLink* link) {
            const auto at = std::ranges::find(order, link->handle);
            return at == order.end() ? std::ptrdiff_t(99) : at - order.begin();
        };
        // Sorting works on a copy, so `leaving` keeps the order of the links. The stable sort
        // keeps that order among links with the same handle.
        auto out = leaving[id];
        std::ranges::stable_sort(out, {}, position);
        const auto isEnd = [&](const std::string& target) {
            const auto to = byID.find(target);
            return to != byID.end() && to->second->type == "end";
        };
        // Two rounds over the same links: first the targets that are not end steps, then the end
        // steps.
        for (const bool ends : {false, true})
            for (const auto* link : out)
                if (!visited.contains(link->target) && isEnd(link->target) == ends) queue.push_back(link->target);
    }

    std::vector<WorkflowStep> result;
    for (const auto* step : visits)
        if (step->type != "end") result.push_back(*step);
    for (const auto* step : visits)
        if (step->type == "end") result.push_back(*step);
    for (const auto& step : steps)
        if (!visited.contains(step.id)) result.push_back(step);
    return result;
}

namespace {

std::string_view trimmedBlanks(std::string_view text) { return DesktopCore::trimmedWhiteSpace(text); }

// The first of the keys present with a non-null value whose text is not empty decides; blanks
// end the walk with nothing.
std::string configText(const WorkflowStep& step, std::initializer_list<std::string_view> keys)
{
    // An empty text passes the turn to the next key, but blanks do not: "" under "systemPrompt"
    // with "Hi" under "prompt" gives "Hi", while "  " under "systemPrompt" gives an empty result.
    for (const auto key : keys) {
        const auto found = step.config.find(key);
        if (found == step.config.end() || found->second.isNull()) continue;
        // A value that is not text is judged by its description.
        const auto text = found->second.stringValue() ? *found->second.stringValue() : found->second.describe();
        if (text.empty()) continue;
        // The trimmed view refers to the local `text`, so it has to become a string of its own
        // before returning.
        return std::string(trimmedBlanks(text));
    }
    return {};
}

} // namespace

// Works on the steps as given, without promoteConnectedNotes(), and names no step or link: the
// result tells only which kinds of fault occur.
std::vector<std::string> authoringIssues(std::string_view name, std::string_view systemPrompt, const std::vector<WorkflowStep>& steps,
                                         const std::vector<WorkflowLink>& links)
{
    std::vector<std::string> keys;
    const auto add = [&keys](const char* key) {
        if (std::ranges::find(keys, key) == keys.end()) keys.emplace_back(key);
    };
    std::unordered_set<std::string> stepIDs;
    for (const auto& step : steps) stepIDs.insert(step.id);
    // Fewer distinct ids than steps means that at least one repeats. The links are looked at only
    // when the step ids are unique, as both cases give the same key.
    if (stepIDs.size() < steps.size()) {
        add("AI_AUTHORING.INVALID_IDS");
    } else {
        std::unordered_set<std::string> linkIDs;
        for (const auto& link : links) linkIDs.insert(link.id);
        if (linkIDs.size() < links.size()) add("AI_AUTHORING.INVALID_IDS");
    }
    if (trimmedBlanks(name).empty() || trimmedBlanks(systemPrompt).empty()) add("AI_AUTHORING.CONFIG_REQUIRED");
    for (const auto& step : steps) {
        // The dash stands for "nothing required", so types without an essential setting pass the
        // emptiness test below.
        std::string text = "-";
        if (step.type == "llm" || step.type == "evaluate") text = configText(step, {"systemPrompt", "prompt"});
        else if (step.type == "approval") text = configText(step, {"question"});
        else if (step.type == "function") text = configText(step, {"functionName"});
        else if (step.type == "subagent") text = configText(step, {"itemsSource"});
        if (text.empty()) add("AI_AUTHORING.CONFIG_REQUIRED");
    }
    std::unordered_set<std::string> reachEnd;
    for (const auto& step : steps)
        if (step.type == "end") reachEnd.insert(step.id);
    // Works backwards from the end steps: a link's source joins once its target is in the set.
    // With a to b listed before b to the end step, the first pass adds b, the second a, and the
    // third adds nothing and stops. Each repeated pass needs a new source, so cycles cannot keep
    // it going.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& link : links)
            if (reachEnd.contains(link.target) && !reachEnd.contains(link.source)) {
                reachEnd.insert(link.source);
                grew = true;
            }
    }
    // Without any end step the set stays empty, so every step that is not a note lacks a path.
    if (std::ranges::any_of(steps, [&](const WorkflowStep& step) { return step.type != "note" && !reachEnd.contains(step.id); }))
        add("AI_AUTHORING.NO_END_PATH");
    return keys;
}

} // namespace WorkflowGraph

} // namespace Korvane
