// The rules of the assistant editor's sharing, tool, voice and knowledge file sections.

#include "Korvane/Admin/Assistants/AssistantSections.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/ResourceFolder.h"

#include <algorithm>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// A missing key and a value that is no list both give null, so callers treat the two alike. The
// pointer leads into `values` and must not be used after store() has replaced that key; code that
// edits a list therefore works on a copy.
const AnyValue::Array* listAt(const AssistantRecord& values, std::string_view key)
{
    const auto found = values.find(key);
    return found == values.end() ? nullptr : found->second.arrayValue();
}

// The same contract as listAt, for a map: null when the key is missing or holds another kind of
// value, and a pointer that lives only as long as the stored value.
const AnyValue::Map* mapAt(const AssistantRecord& values, std::string_view key)
{
    const auto found = values.find(key);
    return found == values.end() ? nullptr : found->second.mapValue();
}

// The "__ref" of one stored entry: a map whose "__ref" is a text.
const std::string* referenceOf(const AnyValue& entry)
{
    const auto* map = entry.mapValue();
    return map ? recordTextAt(*map, "__ref") : nullptr;
}

// Items that are not texts are skipped, so the result can be shorter than the stored list.
std::vector<std::string> textsAt(const AssistantRecord& values, std::string_view key)
{
    std::vector<std::string> texts;
    if (const auto* list = listAt(values, key))
        for (const auto& item : *list)
            if (const auto* text = item.stringValue()) texts.push_back(*text);
    return texts;
}

// The setters below write through here, so a value never changes without its key being marked. The
// key is marked even when the new value equals the old one.
void store(AssistantRecord& values, DirtyKeys& dirty, const std::string& key, AnyValue value)
{
    values.insert_or_assign(key, std::move(value));
    dirty.insert(key);
}

} // namespace

std::vector<AssistantAudience> assistantAudiences(NativeBrand brand)
{
    std::vector<AssistantAudience> audiences{{"medewerkers", "gedeeldMetMedewerkers", "ADMIN.EMPLOYEES"},
                                             {"leerlingen", "gedeeldMetLeerlingen", "ADMIN.STUDENTS"},
                                             {"groepen", "gedeeldMetGroepen", "ADMIN.GROUPS"}};
    // References are matched by the collection name, so an audience dropped here gets no rows,
    // while its stored sharing key stays untouched in the working copy.
    if (!brand.isSchool())
        std::erase_if(audiences, [](const AssistantAudience& audience) { return NativeBrand::schoolOnlyCollections().contains(audience.collection); });
    return audiences;
}

// Being a set, the result folds duplicate entries into one and is ordered by text, which also
// fixes the order in which RecipientOrder::rows() meets them.
std::set<std::string, std::less<>> selectedReferences(const AssistantRecord& values, std::string_view sharingKey)
{
    std::set<std::string, std::less<>> references;
    if (const auto* list = listAt(values, sharingKey))
        for (const auto& entry : *list)
            if (const auto* reference = referenceOf(entry)) references.insert(*reference);
    return references;
}

void setRecipientSelected(AssistantRecord& values, DirtyKeys& dirty, const std::string& sharingKey, const std::string& reference, bool on)
{
    AnyValue::Array list;
    // A copy is edited, starting empty when the key is missing or holds something other than a
    // list; such a value is replaced by the write at the end.
    if (const auto* stored = listAt(values, sharingKey)) list = *stored;
    const auto holds = [&](const AnyValue& entry) {
        const auto* held = referenceOf(entry);
        return held && *held == reference;
    };
    // Switching on twice leaves one entry, though the key is marked both times.
    if (on && std::ranges::none_of(list, holds)) list.emplace_back(AnyValue::Map{{"__ref", AnyValue(reference)}});
    if (!on) std::erase_if(list, holds);
    store(values, dirty, sharingKey, AnyValue(std::move(list)));
}

std::string recipientDisplayName(const AdminManagedRecord& row)
{
    // An empty "naam" counts as missing here, so the name parts get their turn before recordName()
    // is asked.
    const auto* name = recordTextAt(row.data, "naam");
    if (name && !name->empty()) return *name;
    std::string joined;
    // Empty parts are skipped before the space is added, so "A", "" and "B" give "A B" with a
    // single space.
    for (const auto* key : {"voornaam", "tussenvoegsel", "achternaam"})
        if (const auto* part = recordTextAt(row.data, key); part && !part->empty()) joined += (joined.empty() ? "" : " ") + *part;
    if (!joined.empty()) return joined;
    return recordName(row.data, row.id);
}

std::vector<AdminManagedRecord> publishedRecipients(std::vector<AdminManagedRecord> records)
{
    // A record without the meta map, or whose status is no text, is dropped like one with another
    // status.
    std::erase_if(records, [](const AdminManagedRecord& record) {
        const auto* meta = mapAt(record.data, "_fl_meta_");
        const auto* status = meta ? recordTextAt(*meta, "status") : nullptr;
        return !status || *status != "publish";
    });
    return records;
}

// Numeric mode puts "Groep 2" before "Groep 10". The collator must not change after this, because
// the cached sort keys were computed with its settings.
RecipientOrder::RecipientOrder(const QLocale& locale) : collator_(locale) { collator_.setNumericMode(true); }

const QCollatorSortKey& RecipientOrder::key(const std::string& name)
{
    // The lookup comes first so that sortKey() runs only for a name not met before. Entries are
    // never removed, so the cache grows with each distinct name.
    auto found = keys_.find(name);
    if (found == keys_.end()) found = keys_.emplace(name, collator_.sortKey(QString::fromStdString(name))).first;
    return found->second;
}

std::vector<RecipientRow> RecipientOrder::rows(const std::vector<AdminManagedRecord>& loaded,
                                               const std::set<std::string, std::less<>>& references, std::string_view collection)
{
    std::vector<RecipientRow> rows;
    rows.reserve(loaded.size() + references.size());
    // These views point into the ids of `loaded`, which stays unchanged for the whole call; views
    // into `rows` would break once its strings are moved out below.
    std::set<std::string_view> ids;
    for (const auto& record : loaded) {
        ids.insert(record.id);
        rows.push_back({record.id, recipientDisplayName(record)});
    }
    // The slash keeps a collection from matching a longer one that starts with the same letters.
    // For "groepen" the prefix is "groepen/", so "groepen/7" gives the id "7".
    const auto prefix = std::string(collection) + "/";
    for (const auto& reference : references) {
        if (!reference.starts_with(prefix)) continue;
        auto id = reference.substr(prefix.size());
        if (!ids.contains(id)) rows.push_back({id, id});
    }
    std::vector<std::pair<const QCollatorSortKey*, std::size_t>> order;
    order.reserve(rows.size());
    // Pointers to the keys may be collected while key() still adds new ones, since inserting into
    // a std::map does not move its existing elements.
    for (std::size_t index = 0; index < rows.size(); ++index) order.emplace_back(&key(rows[index].name), index);
    // Stability matters: loaded rows were pushed before placeholders, and rows with equal names
    // must keep that order.
    std::ranges::stable_sort(order, [](const auto& left, const auto& right) { return left.first->compare(*right.first) < 0; });
    std::vector<RecipientRow> sorted;
    sorted.reserve(rows.size());
    // Each index occurs once in `order`, so no row is moved from twice.
    for (const auto& [sortKey, index] : order) sorted.push_back(std::move(rows[index]));
    return sorted;
}

std::vector<NativeAiPolicyField> assistantToolFields(std::string_view json)
{
    auto fields = decodePolicyFields(json).value_or(std::vector<NativeAiPolicyField>{});
    std::erase_if(fields, [](const NativeAiPolicyField& field) { return field.kind != "tool"; });
    return fields;
}

std::string assistantToolSetting(const AssistantRecord& values, std::string_view tool)
{
    const auto* settings = mapAt(values, "toolSettings");
    // One entry that is not a text voids the whole map: with {"a": "auto", "b": 1} both "a" and
    // "b" read as "inherit".
    if (!settings || std::ranges::any_of(*settings, [](const auto& entry) { return !entry.second.stringValue(); })) return "inherit";
    const auto* setting = recordTextAt(*settings, tool);
    return setting ? *setting : "inherit";
}

void setAssistantToolSetting(AssistantRecord& values, DirtyKeys& dirty, const std::string& tool, const std::string& setting)
{
    AnyValue::Map settings;
    if (const auto* stored = mapAt(values, "toolSettings")) settings = *stored;
    // Inheriting is stored as the absence of an entry. Resetting the last tool leaves an empty
    // map, which is still written and marked.
    if (setting == "inherit") settings.erase(tool);
    else settings.insert_or_assign(tool, AnyValue(setting));
    store(values, dirty, "toolSettings", AnyValue(std::move(settings)));
}

void setAssistantVoiceModel(AssistantRecord& values, DirtyKeys& dirty, const std::string& voiceModel)
{
    store(values, dirty, "voiceModel", AnyValue(voiceModel));
}

void setAssistantGeminiVoice(AssistantRecord& values, DirtyKeys& dirty, const std::string& voice)
{
    // Two keys are marked, because picking a voice also switches the model. The language setter
    // below leaves the model as it is.
    store(values, dirty, "geminiVoice", AnyValue(voice));
    store(values, dirty, "voiceModel", AnyValue("gemini-live"));
}

void setAssistantGeminiLanguage(AssistantRecord& values, DirtyKeys& dirty, const std::string& language)
{
    store(values, dirty, "geminiLanguageCode", AnyValue(language));
}

VoiceOptions decodeVoiceOptions(std::string_view json)
{
    const auto parsed = DesktopCore::JSONValue::parse(json);
    const auto* object = parsed ? parsed->objectValue() : nullptr;
    if (!object) return {};
    VoiceOptions options;
    for (const auto& [key, value] : *object) {
        const auto* items = value.arrayValue();
        // One bad value discards what was gathered before it: {"a": ["x"], "b": [1]} gives no
        // options, not just "a".
        if (!items) return {};
        // Creates the entry even for an empty array, so {"a": []} counts as having options and
        // readVoiceOptions() logs nothing.
        auto& texts = options[key];
        for (const auto& item : *items) {
            const auto* text = item.stringValue();
            if (!text) return {};
            texts.push_back(*text);
        }
    }
    return options;
}

std::optional<VoiceOptions> readVoiceOptions()
{
    const DesktopCore::Logger log("Korvane", "Admin");
    auto text = DesktopCore::ResourceFolder::readText(std::string(voiceOptionsFile));
    if (!text) {
        log.error("{} cannot be read: {}", voiceOptionsFile, text.error().reason);
        return std::nullopt;
    }
    auto options = decodeVoiceOptions(*text);
    if (options.empty()) log.error("{} gives no voice options", voiceOptionsFile);
    // An unreadable file gives nullopt, whereas a readable one without usable options gives an
    // empty map; callers can tell the two apart.
    return options;
}

std::vector<std::string> assistantStoredFileNames(const AssistantRecord& values)
{
    auto names = textsAt(values, "bestandsNamen");
    std::ranges::copy(textsAt(values, "afbeeldingNamen"), std::back_inserter(names));
    // unique() drops only neighbouring duplicates, so the sort must come first. A name in both
    // lists then appears once.
    std::ranges::sort(names);
    names.erase(std::ranges::unique(names).begin(), names.end());
    return names;
}

std::string assistantFileDisplayName(const AssistantRecord& values, const std::string& storedName)
{
    const auto* names = mapAt(values, "attachmentDisplayNames");
    const auto* shown = names ? recordTextAt(*names, storedName) : nullptr;
    // An entry that is an empty text is returned as it is; only a missing or non-text entry falls
    // back to the stored name.
    return shown ? *shown : storedName;
}

bool isAssistantImageName(std::string_view storedName)
{
    // The last dot counts: "a.b.PNG" gives "png" and is a picture, while "png" without a dot and
    // "a." are not.
    const auto dot = storedName.rfind('.');
    if (dot == std::string_view::npos) return false;
    auto extension = std::string(storedName.substr(dot + 1));
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // plain char can hold for non-ASCII bytes.
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::ranges::find(assistantImageExtensions, extension) != assistantImageExtensions.end();
}

void mergeAssistantFileSelection(AssistantRecord& values, DirtyKeys& dirty, const std::vector<NativeAttachment>& selected,
                                 const std::vector<UploadedFileName>& uploads, const std::vector<UploadedFileName>& library)
{
    AnyValue::Map names;
    if (const auto* stored = mapAt(values, "attachmentDisplayNames")) names = *stored;
    const auto shownFrom = [](const std::vector<UploadedFileName>& from, const std::string& storedName) -> const std::string* {
        const auto found = std::ranges::find(from, storedName, &UploadedFileName::storedName);
        return found == from.end() ? nullptr : &found->shownName;
    };
    for (const auto& attachment : selected) {
        const std::string key = attachment.type == "image" ? "afbeeldingNamen" : "bestandsNamen";
        AnyValue::Array list;
        // The list is read again for each attachment, so a file selected twice finds its first
        // entry and is not added again.
        if (const auto* stored = listAt(values, key)) list = *stored;
        if (std::ranges::none_of(list, [&](const AnyValue& item) { return item.stringValue() && *item.stringValue() == attachment.fileName; })) {
            list.emplace_back(attachment.fileName);
            store(values, dirty, key, AnyValue(std::move(list)));
        }
        const auto* shown = shownFrom(uploads, attachment.fileName);
        if (!shown) shown = shownFrom(library, attachment.fileName);
        // This runs for files already listed too, so selecting one again replaces its display
        // name.
        names.insert_or_assign(attachment.fileName, AnyValue(shown ? *shown : attachment.fileName));
    }
    store(values, dirty, "attachmentDisplayNames", AnyValue(std::move(names)));
}

void removeAssistantStoredFile(AssistantRecord& values, DirtyKeys& dirty, const std::string& storedName)
{
    for (const auto* key : {"bestandsNamen", "afbeeldingNamen"}) {
        const auto* stored = listAt(values, key);
        if (!stored) continue;
        // Erasing from a copy leaves the working copy alone until it is known that something was
        // removed.
        auto list = *stored;
        const auto removed = std::erase_if(list, [&](const AnyValue& item) { return item.stringValue() && *item.stringValue() == storedName; });
        if (removed > 0) store(values, dirty, key, AnyValue(std::move(list)));
    }
}

} // namespace Korvane::Admin
