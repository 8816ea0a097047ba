// Decoding the cloud projects' replies, and the orders and drafts built on them.

#include "Korvane/Records/ProjectRecords.h"

#include "DesktopCore/NaturalText.h"
#include "DesktopCore/TextMeasures.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// The returned pointer points into the map, so it holds only while that entry stays in place. Null
// means the key is absent; a present value of the wrong type still comes back, and the caller has
// to test its type.
const AnyValue* field(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : &found->second;
}

// The fallback covers an absent key and a value that is not a text. A text that is present but
// empty is returned as it is, so "source": "" stays empty and does not become "manual".
std::string text(const AnyValue::Map& map, std::string_view key, std::string fallback = {})
{
    const auto* value = field(map, key);
    return value && value->stringValue() ? *value->stringValue() : fallback;
}

bool flag(const AnyValue::Map& map, std::string_view key)
{
    return replyFlag(field(map, key));
}

// Zero stands for absent, unreadable and out of range alike, so a caller cannot tell these from a
// real 0. Fractions are cut toward zero: 6.9 gives 6 and -2.5 gives -2.
std::int64_t count(const AnyValue::Map& map, std::string_view key)
{
    const auto* value = field(map, key);
    if (!value) return 0;
    // The reply's Booleans are numbers too: true counts as 1.
    if (const auto truth = value->boolValue()) return *truth ? 1 : 0;
    // The kind test lets only true integers return here; a Double goes on to the range check below
    // before it is converted.
    if (const auto whole = value->intValue(); whole && value->kind() == AnyValue::Kind::Integer) return *whole;
    // A number no 64-bit count can hold is no count: converting it would be undefined.
    constexpr double limit = 9223372036854775808.0;
    // The bounds are uneven on purpose: -2^63 fits in an int64 but 2^63 does not, hence >= below
    // and < above. The finite test comes first and keeps out NaN and infinities.
    if (const auto number = value->doubleValue(); number && std::isfinite(*number) && std::trunc(*number) < limit && std::trunc(*number) >= -limit)
        return static_cast<std::int64_t>(std::trunc(*number));
    return 0;
}

// An empty id counts as missing, so records decoded through this always carry an id that can be
// compared and looked up.
std::optional<std::string> identifier(const AnyValue::Map& map, std::string_view key)
{
    auto value = text(map, key);
    if (value.empty()) return std::nullopt;
    return value;
}

// A list whose every element is a map, each decoded, failures skipped; anything else is empty.
template <typename Record, typename Decode> std::vector<Record> records(const AnyValue* value, Decode decode)
{
    std::vector<Record> out;
    if (!value || !value->arrayValue()) return out;
    const auto& elements = *value->arrayValue();
    // One element that is not a map empties the whole list, while a map that merely fails to
    // decode is left out alone. With a decoder that needs an id, [{id: "a"}, {}] gives one record
    // and [{id: "a"}, 5] gives none. The check also makes the dereference of mapValue() in the
    // loop below valid.
    if (!std::ranges::all_of(elements, [](const AnyValue& element) { return element.mapValue() != nullptr; })) return out;
    for (const auto& element : elements)
        if (auto decoded = decode(*element.mapValue())) out.push_back(std::move(*decoded));
    return out;
}

std::vector<std::string> texts(const AnyValue* value)
{
    std::vector<std::string> out;
    if (!value || !value->arrayValue()) return out;
    for (const auto& element : *value->arrayValue()) {
        // A single element that is not a text discards the texts gathered so far: ["a", 3] gives
        // an empty list, not ["a"].
        if (!element.stringValue()) return {};
        out.push_back(*element.stringValue());
    }
    return out;
}

// The current locale's case-insensitive order. Made again only when the interface language has changed
// the locale since, as making one for every comparison of a sort would be slow.
const QCollator& currentNameCollator()
{
    // Each thread has its own collator and locale name, so sorts on different threads share no
    // state and need no lock. The returned reference is meant for immediate use, since a later
    // call on the same thread may rebuild the collator in place.
    thread_local std::optional<QCollator> collator;
    thread_local QString madeFor;
    const QLocale locale;
    if (!collator || madeFor != locale.name()) {
        collator.emplace(locale);
        collator->setCaseSensitivity(Qt::CaseInsensitive);
        madeFor = locale.name();
    }
    return *collator;
}

// Negative, zero or positive, as a comes before, equals or follows b. Zero does not mean identical
// texts: names that differ only in letter case also compare equal, so callers that need a fixed
// order must break the tie themselves.
int compareNames(const std::string& a, const std::string& b)
{
    return currentNameCollator().compare(QString::fromStdString(a), QString::fromStdString(b));
}

AnyValue textList(const std::vector<std::string>& values)
{
    AnyValue::Array out;
    for (const auto& value : values) out.emplace_back(value);
    return AnyValue(std::move(out));
}

} // namespace

bool replyFlag(const AnyValue* value)
{
    if (!value) return false;
    // The Boolean is tried before the number, and a text reaches the final return: "true" and "1"
    // both read as false.
    if (const auto boolean = value->boolValue()) return *boolean;
    if (value->kind() == AnyValue::Kind::Integer || value->kind() == AnyValue::Kind::Double)
        if (const auto number = value->numberValue()) return *number != 0;
    return false;
}

std::optional<ProjectPerson> ProjectPerson::fromReply(const AnyValue::Map& map)
{
    auto id = identifier(map, "id");
    if (!id) return std::nullopt;
    ProjectPerson person{*id, text(map, "name"), flag(map, "student")};
    // The prefix can only raise the flag, never clear it: "leerlingen/12" is a pupil even when the
    // reply says "student": false. Groups are decoded here too and follow the same rule.
    if (!person.student) person.student = person.id.starts_with("leerlingen/");
    return person;
}

std::optional<ProjectFile> ProjectFile::fromReply(const AnyValue::Map& map)
{
    auto id = identifier(map, "id");
    if (!id) return std::nullopt;
    return ProjectFile{*id, text(map, "title"), text(map, "addedBy"), flag(map, "canRemove")};
}

std::optional<ProjectSharedChat> ProjectSharedChat::fromReply(const AnyValue::Map& map)
{
    // The identifier comes from "chatId" here, not from "id" as in the neighbouring records.
    auto id = identifier(map, "chatId");
    if (!id) return std::nullopt;
    return ProjectSharedChat{*id, text(map, "title"), text(map, "owner"), text(map, "sharedAt"), flag(map, "isOwn")};
}

std::optional<ProjectAssistant> ProjectAssistant::fromReply(const AnyValue::Map& map)
{
    auto id = identifier(map, "id");
    if (!id) return std::nullopt;
    return ProjectAssistant{*id, text(map, "name"), text(map, "addedBy"), flag(map, "canRemove"), flag(map, "sharesAccess")};
}

std::optional<Project> Project::fromReply(const AnyValue::Map& map)
{
    auto id = identifier(map, "id");
    // The name is looked up with field() because text() would turn a missing name into an empty
    // one, and only the missing one may reject the project.
    const auto* name = field(map, "name");
    if (!id || !name || !name->stringValue()) return std::nullopt;
    Project project;
    project.id = *id;
    project.name = *name->stringValue();
    project.instructions = text(map, "instructions");
    project.archived = flag(map, "archived");
    project.createdAt = text(map, "createdAt");
    project.updatedAt = text(map, "updatedAt");
    project.owner = text(map, "owner");
    project.isOwner = flag(map, "isOwner");
    project.persons = records<ProjectPerson>(field(map, "persons"), ProjectPerson::fromReply);
    project.groups = records<ProjectPerson>(field(map, "groups"), ProjectPerson::fromReply);
    project.canLeave = flag(map, "canLeave");
    project.supervised = flag(map, "supervised");
    project.rhythmDays = count(map, "rhythmDays");
    // A missing, wrongly typed or empty date leaves lastChatAt unset, so a set value is never an
    // empty text.
    if (auto last = text(map, "lastChatAt"); !last.empty()) project.lastChatAt = std::move(last);
    project.due = flag(map, "due");
    project.files = records<ProjectFile>(field(map, "files"), ProjectFile::fromReply);
    project.sharedChats = records<ProjectSharedChat>(field(map, "sharedChats"), ProjectSharedChat::fromReply);
    project.assistants = records<ProjectAssistant>(field(map, "assistants"), ProjectAssistant::fromReply);
    return project;
}

std::vector<std::string> Project::memberNames() const
{
    std::vector<std::string> names;
    for (const auto* list : {&groups, &persons})
        for (const auto& entry : *list) names.push_back(entry.name.empty() ? entry.id : entry.name);
    return names;
}

std::optional<ProjectSharedMessage> ProjectSharedMessage::fromReply(const AnyValue::Map& map)
{
    // identifier() is not used here because it would reject an empty id, which a message may have.
    const auto* id = field(map, "id");
    if (!id || !id->stringValue()) return std::nullopt;
    return ProjectSharedMessage{*id->stringValue(), text(map, "prompt"), text(map, "response"), text(map, "createdAt")};
}

std::optional<ProjectSharedChatContent> ProjectSharedChatContent::fromReply(const AnyValue::Map& reply)
{
    // Without a decodable "chat" there is no result, but missing or malformed "messages" only give
    // an empty conversation.
    const auto* chat = field(reply, "chat");
    if (!chat || !chat->mapValue()) return std::nullopt;
    auto decoded = ProjectSharedChat::fromReply(*chat->mapValue());
    if (!decoded) return std::nullopt;
    return ProjectSharedChatContent{std::move(*decoded), records<ProjectSharedMessage>(field(reply, "messages"), ProjectSharedMessage::fromReply)};
}

ProjectPeople ProjectPeople::fromReply(const AnyValue::Map& reply)
{
    return {records<ProjectPerson>(field(reply, "colleagues"), ProjectPerson::fromReply),
            records<ProjectPerson>(field(reply, "groups"), ProjectPerson::fromReply)};
}

std::optional<ProjectOverview> ProjectOverview::fromReply(const AnyValue::Map& reply)
{
    // records() answers a malformed list and an empty one alike, so the shape is tested here
    // first. That keeps "no projects" (an overview with an empty list) apart from an unusable
    // reply (no overview). "supervised" gets no such test and simply becomes empty.
    const auto* projects = field(reply, "projects");
    if (!projects || !projects->arrayValue() ||
        !std::ranges::all_of(*projects->arrayValue(), [](const AnyValue& element) { return element.mapValue() != nullptr; }))
        return std::nullopt;
    ProjectOverview overview;
    overview.projects = records<Project>(projects, Project::fromReply);
    overview.supervised = records<Project>(field(reply, "supervised"), Project::fromReply);
    std::ranges::stable_sort(overview.projects, projectNameOrder);
    std::ranges::stable_sort(overview.supervised, projectNameOrder);
    overview.canShare = flag(reply, "canShare");
    return overview;
}

ProjectChatContext ProjectChatContext::fromReply(const AnyValue::Map& reply)
{
    return {text(reply, "prompt"), text(reply, "name"), texts(field(reply, "fileNames"))};
}

// Without a project the draft keeps its defaults, which gives a blank form for a new one. Of
// persons and groups only the ids are taken over, in the project's order.
ProjectDraft ProjectDraft::fromProject(const std::optional<Project>& project)
{
    ProjectDraft draft;
    if (!project) return draft;
    draft.name = project->name;
    draft.instructions = project->instructions;
    for (const auto& person : project->persons) draft.personIds.push_back(person.id);
    for (const auto& group : project->groups) draft.groupIds.push_back(group.id);
    const auto rhythm = project->rhythmDays;
    // The project itself keeps whatever number the reply held; only the draft is narrowed, so 10
    // becomes 0 and 14 stays 14.
    draft.rhythmDays = rhythm == 1 || rhythm == 7 || rhythm == 14 || rhythm == 30 ? rhythm : 0;
    return draft;
}

bool ProjectDraft::isValid() const
{
    // The name is measured after trimming, as payload() sends it, so a name of spaces alone has
    // length 0 and fails.
    const auto trimmedName = DesktopCore::trimmedWhiteSpace(name);
    const auto nameUnits = DesktopCore::utf16Length(trimmedName);
    return nameUnits > 0 && nameUnits <= nameLimit && DesktopCore::utf16Length(instructions) <= instructionsLimit;
}

// Nothing is validated here; isValid() is a separate call. Both texts are trimmed in the map while
// the draft keeps what was typed.
AnyValue::Map ProjectDraft::payload(bool includePersons, bool includeGroups) const
{
    AnyValue::Map map{{"name", AnyValue(std::string(DesktopCore::trimmedWhiteSpace(name)))},
                      {"instructions", AnyValue(std::string(DesktopCore::trimmedWhiteSpace(instructions)))},
                      {"rhythmDays", AnyValue(rhythmDays)}};
    if (includePersons) {
        map.emplace("personIds", textList(personIds));
        // Nested in the persons' branch, so asking for groups without persons sends neither list.
        if (includeGroups) map.emplace("groupIds", textList(groupIds));
    }
    return map;
}

std::optional<PersonalKnowledgeNote> PersonalKnowledgeNote::fromProjectReply(const AnyValue::Map& map)
{
    const auto* id = field(map, "id");
    const auto* title = field(map, "title");
    const auto* content = field(map, "content");
    // Only the type is tested: empty texts pass, so a decoded note need not satisfy isValid().
    if (!id || !id->stringValue() || !title || !title->stringValue() || !content || !content->stringValue()) return std::nullopt;
    PersonalKnowledgeNote note;
    note.id = *id->stringValue();
    note.title = *title->stringValue();
    note.content = *content->stringValue();
    note.tags = texts(field(map, "tags"));
    note.source = text(map, "source", "manual");
    note.createdAt = text(map, "createdAt");
    note.updatedAt = text(map, "updatedAt");
    return note;
}

AnyValue::Map PersonalKnowledgeNote::projectPayload() const
{
    // Title and content go out as they stand, without trimming, and the id is not part of the map.
    return {{"title", AnyValue(title)}, {"content", AnyValue(content)}, {"tags", textList(tags)}};
}

std::vector<PersonalKnowledgeNote> withSavedNote(std::vector<PersonalKnowledgeNote> notes, PersonalKnowledgeNote stored)
{
    // The erase must come before the move below, because the comparison reads stored.id.
    std::erase_if(notes, [&](const PersonalKnowledgeNote& note) { return note.id == stored.id; });
    notes.push_back(std::move(stored));
    return notes;
}

bool projectNameOrder(const Project& a, const Project& b)
{
    const auto order = compareNames(a.name, b.name);
    // The id settles names that compare equal, such as "Biologie" and "biologie", so their order
    // does not depend on the order in which they arrived.
    if (order != 0) return order < 0;
    return a.id < b.id;
}

bool personNameOrder(const ProjectPerson& a, const ProjectPerson& b)
{
    // There is no tie-break on id, so people with equal names keep their input order only under a
    // stable sort, as mergedPeople() uses.
    return compareNames(a.name, b.name) < 0;
}

std::vector<Project> upsertedProjects(std::vector<Project> projects, Project project)
{
    // Every entry with this id goes, not just the first. It has to happen before project is moved
    // from, since the comparison reads its id.
    std::erase_if(projects, [&](const Project& existing) { return existing.id == project.id; });
    projects.push_back(std::move(project));
    std::ranges::stable_sort(projects, projectNameOrder);
    return projects;
}

std::vector<Project> activeProjects(const std::vector<Project>& projects)
{
    std::vector<Project> active;
    for (const auto& project : projects)
        if (!project.archived && !project.supervised) active.push_back(project);
    return active;
}

std::pair<std::vector<ProjectPerson>, std::vector<ProjectPerson>> splitByStudent(const std::vector<ProjectPerson>& people)
{
    std::pair<std::vector<ProjectPerson>, std::vector<ProjectPerson>> split;
    // The first list of the pair takes those not flagged as students, the second those who are.
    for (const auto& person : people) (person.student ? split.second : split.first).push_back(person);
    return split;
}

std::vector<ProjectPerson> mergedPeople(const std::vector<ProjectPerson>& first, const std::vector<ProjectPerson>& second)
{
    std::vector<ProjectPerson> merged;
    // Holds the ids already taken. Because the first list is walked before the second, its record
    // wins with its own name and student flag when both contain the same id.
    std::set<std::string, std::less<>> seen;
    for (const auto* list : {&first, &second})
        for (const auto& person : *list)
            if (seen.insert(person.id).second) merged.push_back(person);
    std::ranges::stable_sort(merged, personNameOrder);
    return merged;
}

bool isPresentValue(const AnyValue::Map& document, std::string_view key)
{
    const auto* value = field(document, key);
    if (!value || value->isNull()) return false;
    // Any non-empty text is present, even "0" or "false"; only numbers and Booleans are judged by
    // their value. Lists and maps fall through to the end and count as present even when empty.
    if (const auto* string = value->stringValue()) return !string->empty();
    if (const auto boolean = value->boolValue()) return *boolean;
    if (value->kind() == AnyValue::Kind::Integer || value->kind() == AnyValue::Kind::Double) return value->numberValue().value_or(0) != 0;
    return true;
}

bool chatCanJoinProject(const AnyValue::Map& document)
{
    // Presence decides here, not mere existence of the key: "lesId": null or "" does not keep a
    // chat out, "lesId": "5" does.
    if (isPresentValue(document, "lesId") || isPresentValue(document, "workflowId") || isPresentValue(document, "groepId")) return false;
    const auto* type = field(document, "chatType");
    return !(type && type->stringValue() && *type->stringValue() == "n8n-workflow");
}

std::vector<std::string> mergeProjectFileNames(std::vector<std::string> names, const std::optional<ProjectChatContext>& context)
{
    if (!context) return names;
    // The count of the run's own names is fixed before anything is appended, so each project name
    // is compared with those alone. Names ["a"] with project names ["a", "b"] give ["a", "b"]. The
    // loop calls begin() anew each time because push_back may reallocate and invalidate older
    // iterators.
    const auto original = names.size();
    for (const auto& name : context->fileNames)
        if (std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(original), name) == names.begin() + static_cast<std::ptrdiff_t>(original))
            names.push_back(name);
    return names;
}

} // namespace Korvane
