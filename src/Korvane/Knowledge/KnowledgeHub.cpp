// How the knowledge hub's entries are built from published records and sorted into sections and views.

#include "Korvane/Knowledge/KnowledgeHub.h"

#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Records/AssistantItem.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Ties a view to its stable text name, the section it belongs to and its icon name; row, rawValue,
// systemImage and knowledgeView all read from this one table.
struct ViewRow {
    KnowledgeView view;
    std::string_view raw;
    KnowledgeSection section;
    std::string_view image;
};

// Rows must stand in the order of the KnowledgeView enumerators, because row picks one by the
// numeric value of the view. A row put in the wrong place gives two views each other's name and
// icon, with no error at compile time.
constexpr std::array<ViewRow, 17> viewTable{{
    {KnowledgeView::overview, "overzicht", KnowledgeSection::personal, "pin"},
    {KnowledgeView::notes, "notities", KnowledgeSection::personal, "note.text"},
    {KnowledgeView::tasks, "taken", KnowledgeSection::personal, "checklist"},
    {KnowledgeView::projects, "projecten", KnowledgeSection::personal, "folder"},
    {KnowledgeView::latest, "nieuw", KnowledgeSection::platform, "sparkles.tv"},
    {KnowledgeView::videos, "videos", KnowledgeSection::platform, "play.rectangle"},
    {KnowledgeView::courses, "cursussen", KnowledgeSection::platform, "graduationcap"},
    {KnowledgeView::news, "nieuws", KnowledgeSection::platform, "newspaper"},
    {KnowledgeView::boardDocuments, "bestuur-documenten", KnowledgeSection::board, "doc.text"},
    {KnowledgeView::boardAssistants, "bestuur-assistenten", KnowledgeSection::board, "sparkles"},
    {KnowledgeView::boardTemplates, "bestuur-sjablonen", KnowledgeSection::board, "doc.richtext"},
    {KnowledgeView::boardLinks, "bestuur-links", KnowledgeSection::board, "link"},
    {KnowledgeView::schoolDocuments, "school-documenten", KnowledgeSection::school, "doc.text"},
    {KnowledgeView::schoolDepartments, "school-afdelingen", KnowledgeSection::school, "person.3"},
    {KnowledgeView::schoolAssistants, "school-assistenten", KnowledgeSection::school, "sparkles"},
    {KnowledgeView::schoolTemplates, "school-sjablonen", KnowledgeSection::school, "doc.richtext"},
    {KnowledgeView::schoolLinks, "school-links", KnowledgeSection::school, "link"},
}};

// Display order of the sections: KnowledgeHubState::sections hands out this array as it stands for
// tenants other than "default".
constexpr std::array<KnowledgeSection, 4> sections_{KnowledgeSection::platform, KnowledgeSection::personal,
                                                    KnowledgeSection::school, KnowledgeSection::board};
// Indexed by the numeric value of KnowledgeSection, so the names follow the order of the
// enumerators. knowledgeSection reads them back through rawValue, which keeps both directions in
// step.
constexpr std::array<std::string_view, 4> sectionRaws{"platform", "personal", "school", "board"};
// The order inside these four arrays is the order in which viewsOf, and through it availableViews,
// lists the views. A new view needs a place here as well as a row in viewTable, or it never
// appears in a section.
constexpr std::array<KnowledgeView, 4> platformViews{KnowledgeView::latest, KnowledgeView::videos, KnowledgeView::courses,
                                                      KnowledgeView::news};
constexpr std::array<KnowledgeView, 4> personalViews{KnowledgeView::overview, KnowledgeView::notes, KnowledgeView::tasks,
                                                      KnowledgeView::projects};
constexpr std::array<KnowledgeView, 5> schoolViews{KnowledgeView::schoolDocuments, KnowledgeView::schoolDepartments,
                                                    KnowledgeView::schoolAssistants, KnowledgeView::schoolTemplates,
                                                    KnowledgeView::schoolLinks};
constexpr std::array<KnowledgeView, 4> boardViews{KnowledgeView::boardDocuments, KnowledgeView::boardAssistants,
                                                   KnowledgeView::boardTemplates, KnowledgeView::boardLinks};

// There is no bounds check: the view must be a declared enumerator that has a row in viewTable.
const ViewRow& row(KnowledgeView view) { return viewTable[static_cast<std::size_t>(view)]; }

// A missing order and one that is not a number are treated alike: both give the fallback, which
// the caller picks to place unnumbered records.
double orderOf(const AnyValue& data, double fallback)
{
    const auto* order = data["order"];
    const auto number = order ? order->numberValue() : std::nullopt;
    return number ? *number : fallback;
}

// Puts one space between neighbouring parts and none at the ends. Empty parts are not dropped, so
// "A", "" and "B" become "A", two spaces, "B".
std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index) text += ' ';
        text += parts[index];
    }
    return text;
}

// Accepts two shapes: a reference, of which the last path segment counts ("schools/s1" gives "s1",
// and a path without a slash is taken whole), and a map with a text "id". Any other shape, plain
// text included, gives nothing.
std::optional<std::string> referenceID(const AnyValue* value)
{
    if (!value) return std::nullopt;
    if (const auto* reference = value->referenceValue()) {
        const auto slash = reference->path.rfind('/');
        return slash == std::string::npos ? reference->path : reference->path.substr(slash + 1);
    }
    if (value->mapValue()) {
        if (const auto* id = textField(*value, "id")) return *id;
    }
    return std::nullopt;
}

std::optional<std::string> httpsAddress(const AnyValue* value)
{
    const auto* text = value ? value->stringValue() : nullptr;
    if (!text) return std::nullopt;
    // QUrl lower-cases the scheme it reports, so its exact letters are read from the text itself.
    if (!text->starts_with("https:")) return std::nullopt;
    const QUrl url(qt(*text), QUrl::StrictMode);
    // Strict parsing still accepts addresses without a host, such as "https:/page", so the host is
    // checked separately. The caller then gets the stored text unchanged, not a form rewritten by
    // QUrl.
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty()) return std::nullopt;
    return *text;
}

} // namespace

// The pointer refers into the record itself, so it may be used only while that record lives and
// the entry is not removed.
const AnyValue* member(const AnyValue::Map& record, std::string_view key)
{
    const auto it = record.find(key);
    return it == record.end() ? nullptr : &it->second;
}

// Null stands for both a missing key and a value that is not text; callers cannot tell the two
// apart.
const std::string* textMember(const AnyValue::Map& record, std::string_view key)
{
    const auto* value = member(record, key);
    return value ? value->stringValue() : nullptr;
}

std::string_view rawValue(KnowledgeView view) { return row(view).raw; }

// Compares exactly, including case, and gives nothing for an unknown name, so a stored name that
// no longer exists has to be handled by the caller.
std::optional<KnowledgeView> knowledgeView(std::string_view raw)
{
    for (const auto& entry : viewTable)
        if (entry.raw == raw) return entry.view;
    return std::nullopt;
}

std::string_view systemImage(KnowledgeView view) { return row(view).image; }

std::string_view rawValue(KnowledgeSection section)
{
    return sectionRaws[static_cast<std::size_t>(section)];
}

std::optional<KnowledgeSection> knowledgeSection(std::string_view raw)
{
    for (const auto section : sections_)
        if (rawValue(section) == raw) return section;
    return std::nullopt;
}

// The spans point at constants that live as long as the program, so callers may keep them. The
// return after the switch is reached only by a value outside the enumeration.
std::span<const KnowledgeView> viewsOf(KnowledgeSection section)
{
    switch (section) {
    case KnowledgeSection::platform: return platformViews;
    case KnowledgeSection::personal: return personalViews;
    case KnowledgeSection::school: return schoolViews;
    case KnowledgeSection::board: return boardViews;
    }
    return platformViews;
}

std::string viewTitleKey(KnowledgeView view)
{
    std::string raw(rawValue(view));
    // Dropping the section prefix lets board and school views share one title:
    // "bestuur-documenten" and "school-documenten" both end as "KENNISBANK.VIEWS.DOCUMENTEN".
    // Names without a prefix are kept whole, so "nieuw" gives "KENNISBANK.VIEWS.NIEUW".
    for (const std::string_view prefix : {"bestuur-", "school-"})
        if (raw.starts_with(prefix)) raw.erase(0, prefix.size());
    // The lambda takes an unsigned char because std::toupper is undefined for negative values
    // other than EOF, which a plain char can hold.
    std::ranges::transform(raw, raw.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return "KENNISBANK.VIEWS." + raw;
}

std::string_view rawValue(NativeContentItem::Kind kind)
{
    switch (kind) {
    case NativeContentItem::Kind::news: return "news";
    case NativeContentItem::Kind::video: return "video";
    case NativeContentItem::Kind::knowledge: return "knowledge";
    }
    return "knowledge";
}

// Tries each kind against rawValue instead of keeping a second list of names, so the names are
// written in one place only. Unknown text gives nothing and is not read as "knowledge".
std::optional<NativeContentItem::Kind> contentKind(std::string_view raw)
{
    for (const auto kind : {NativeContentItem::Kind::news, NativeContentItem::Kind::video, NativeContentItem::Kind::knowledge})
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

// Source IDs need to be unique only within one database and kind: source "42" as news in "default"
// becomes "default:news:42", apart from a video with the same number.
std::string NativeContentItem::id() const { return database + ":" + std::string(rawValue(kind)) + ":" + sourceID; }

// Looks for a text in the item's language, then in English for a few languages, and finally falls
// back on the record's own text. That own text is empty when the field is missing or is not text.
std::string NativeContentItem::localizedText(std::string_view field) const
{
    const auto* stored = textMember(data, field);
    const std::string own = stored ? *stored : std::string();
    // The first non-empty part before a dash: "en-GB" and "-en" both read as English.
    std::string language;
    // The loop also runs when start equals the length, which lets an empty language or a lone "-"
    // end through the break with nothing found; the line after the loop then makes it "nl".
    for (std::size_t start = 0; start <= this->language.size();) {
        const auto dash = this->language.find('-', start);
        const auto end = dash == std::string::npos ? this->language.size() : dash;
        if (end > start) {
            language = this->language.substr(start, end - start);
            break;
        }
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    if (language.empty()) language = "nl";
    // Dutch is the language of the record's own fields, so any "nl" entry among the translations
    // is not consulted.
    if (language == "nl") return own;
    // One entry of another shape makes the whole map unusable: a half-broken export is not trusted.
    const auto* translations = member(data, "translations");
    const auto* byLanguage = translations ? translations->mapValue() : nullptr;
    if (!byLanguage) return own;
    for (const auto& [code, fields] : *byLanguage) {
        const auto* texts = fields.mapValue();
        if (!texts || !std::ranges::all_of(*texts, [](const auto& entry) { return entry.second.stringValue() != nullptr; }))
            return own;
    }
    const auto translated = [&](std::string_view code) -> std::string {
        const auto* fields = member(*byLanguage, code);
        // mapValue can be dereferenced here without a check only because the loop above has
        // already returned if any language's value was not a map. Keep that loop ahead of the
        // first call.
        const auto* text = fields ? textMember(*fields->mapValue(), field) : nullptr;
        return text ? *text : std::string();
    };
    // An empty translation counts as missing, so it does not blank out a text that exists in
    // another language.
    if (auto text = translated(language); !text.empty()) return text;
    static constexpr std::array<std::string_view, 5> viaEnglish{"es", "no", "sv", "da", "it"};
    // With "sv" and no Swedish text, the English one is tried before the own text. With "de",
    // which is not in the list, the own text follows at once.
    if (std::ranges::find(viaEnglish, language) != viaEnglish.end())
        if (auto text = translated("en"); !text.empty()) return text;
    return own;
}

std::string NativeContentItem::category() const
{
    const auto* text = textMember(data, "categorie");
    return text ? *text : std::string();
}

// All or nothing: a single tag that is not text empties the whole result, so the dereference in
// the loop below never meets a null.
std::vector<std::string> NativeContentItem::tags() const
{
    const auto* value = member(data, "tags");
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list || !std::ranges::all_of(*list, [](const AnyValue& tag) { return tag.stringValue() != nullptr; })) return {};
    std::vector<std::string> tags;
    for (const auto& tag : *list) tags.push_back(*tag.stringValue());
    return tags;
}

// A preview has to name the course it stands for: an absent or empty "previewOf" makes this false
// even when the link type is "e-learning".
bool NativeContentItem::isCoursePreview() const
{
    const auto* linkType = textMember(data, "linkType");
    const auto* previewOf = textMember(data, "previewOf");
    return kind == Kind::knowledge && database == "default" && linkType && *linkType == "e-learning" && previewOf && !previewOf->empty();
}

std::optional<std::string> NativeContentItem::youtubeID() const
{
    const auto* id = textMember(data, "youtubeId");
    // Static, so the expression is compiled once and not at every call. Only letters, digits, "_"
    // and "-" pass, 6 to 30 of them, which keeps slashes, spaces and query characters out of the
    // ID.
    static const std::regex pattern("^[A-Za-z0-9_-]{6,30}$");
    if (!id || !std::regex_match(*id, pattern)) return std::nullopt;
    return *id;
}

std::optional<std::string> NativeContentItem::imagePath() const
{
    // News keeps its pictures under another field name than videos and knowledge items do. Only
    // the first identifier in the list is used.
    const auto it = data.find(kind == Kind::news ? "beeld" : "afbeelding");
    if (it == data.end()) return std::nullopt;
    const auto ids = mediaIdentifiers(&it->second);
    if (ids.empty()) return std::nullopt;
    return ids.front();
}

// The list must be of one kind throughout, either all references or all maps; a mixed list gives
// no identifiers.
std::vector<std::string> mediaIdentifiers(const AnyValue* value)
{
    std::vector<std::string> ids;
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list || list->empty()) return ids;
    if (std::ranges::all_of(*list, [](const AnyValue& element) { return element.referenceValue() != nullptr; })) {
        // referenceID cannot come back empty-handed here, since the check above has established
        // that every element is a reference.
        for (const auto& element : *list) ids.push_back(*referenceID(&element));
        return ids;
    }
    // Maps without a usable "id" are skipped one by one, so IDs "a", "" and "b" give "a" and "b".
    // Positions in the result therefore need not match positions in the stored list.
    if (std::ranges::all_of(*list, [](const AnyValue& element) { return element.mapValue() != nullptr; }))
        for (const auto& element : *list)
            if (const auto* id = textField(element, "id"); id && !id->empty()) ids.push_back(*id);
    return ids;
}

std::optional<std::string> KnowledgeEntry::linkType() const
{
    const auto* type = textMember(data, "linkType");
    return type ? std::optional(*type) : std::nullopt;
}

// Prefers the entry's own list of references and uses its first element. Otherwise the attached
// content is asked, which also understands lists of maps and the news field; an entry without
// content then has no picture reference.
std::optional<std::string> KnowledgeEntry::imageReference() const
{
    if (const auto it = data.find("afbeelding"); it != data.end()) {
        const auto* list = it->second.arrayValue();
        if (list && !list->empty() && std::ranges::all_of(*list, [](const AnyValue& element) { return element.referenceValue() != nullptr; }))
            return referenceID(&(*list)[0]);
    }
    return content ? content->imagePath() : std::nullopt;
}

// The field "afbeelding" can hold a list, which imageReference reads, or an address as text, which
// is read here. The separate address field is tried only when the first gives no acceptable https
// address.
std::optional<std::string> KnowledgeEntry::imageURL() const
{
    if (auto address = httpsAddress(member(data, "afbeelding"))) return address;
    return httpsAddress(member(data, "afbeeldingUrl"));
}

// A missing level is carried on as null, so AssistantItem::dates receives null when the meta map
// or its date is absent.
std::optional<std::chrono::system_clock::time_point> KnowledgeEntry::createdDate() const
{
    const auto* meta = member(data, "_fl_meta_");
    const auto* fields = meta ? meta->mapValue() : nullptr;
    const auto* created = fields ? member(*fields, "createdDate") : nullptr;
    const auto moment = AssistantItem::dates(created);
    if (!moment) return std::nullopt;
    return moment->timePoint();
}

bool KnowledgeReader::hasRole(std::string_view role) const { return std::ranges::find(roles, role) != roles.end(); }
bool KnowledgeReader::isAdmin() const { return hasRole("admin") || hasRole("badmin") || hasRole("super"); }
// Narrower than isAdmin: the plain "admin" role is left out, and isVisibleToSchool relies on that
// difference to keep such a reader to one school.
bool KnowledgeReader::isBoardAdmin() const { return hasRole("badmin") || hasRole("super"); }

// The order of the checks matters. "leerling" wins over every other role, so a reader with
// "leerling" and "admin" counts as a pupil. A reader with no known role also ends up at pupil
// level, the most limited one.
bool KnowledgeReader::isPupilLevel() const
{
    if (hasRole("leerling")) return true;
    if (isAdmin()) return false;
    return !hasRole("medewerker");
}

// Each role looks at its own flag, and one match is enough. An "admin" without "medewerker" does
// not see a record that has only medewerker set to true, while a reader holding both "medewerker"
// and "leerling" sees it even if the pupil flag is false. A record without a matching flag stays
// hidden.
bool KnowledgeReader::isVisibleToRole(const AnyValue& record) const
{
    if (isAdmin() && boolField(record, "admin") == true) return true;
    if (hasRole("medewerker") && boolField(record, "medewerker") == true) return true;
    if (isPupilLevel())
        if (const auto pupils = boolField(record, "leerling")) return *pupils;
    return false;
}

// Records for which referenceID finds no school are open to all schools. For the others, board
// admins pass before schoolID is looked at, so they need no school of their own; other readers
// without a school are refused.
bool KnowledgeReader::isVisibleToSchool(const AnyValue& record) const
{
    const auto school = referenceID(record["school"]);
    if (!school) return true;
    if (isBoardAdmin()) return true;
    if (!schoolID) return false;
    return *school == *schoolID;
}

// Cuts by length and not at the dash: "en-GB" gives "en". An empty language gives an empty prefix,
// since substr at position 0 is valid on an empty string.
std::string KnowledgeReader::languagePrefix() const { return language.substr(0, 2); }

// Decides in two stages: first whether the module is on, by its own configuration or else by the
// general switches, and then whether it is kept to certain schools. The configuration's school
// list still applies when the switches turned the module on.
bool isELearningModuleEnabled(std::string_view moduleID, const AnyValue& subscription, const std::optional<std::string>& schoolID)
{
    const auto* configs = subscription["eLearningModuleConfigs"];
    // A stray entry among the configurations is only skipped: read as "no configurations" it would hand
    // a module its own configuration switched off, or kept to some schools, back to the switches.
    const auto* config = configs && configs->mapValue() ? (*configs)[moduleID] : nullptr;
    // A configuration that is not a map is treated as absent, so the switches decide and no school
    // limit applies.
    if (config && !config->mapValue()) config = nullptr;
    const auto enabled = config ? boolField(*config, "enabled") : std::nullopt;
    if (enabled) {
        if (!*enabled) return false;
    } else {
        // The switches are one map of Booleans: a value of another kind anywhere spoils the whole map.
        const auto* modules = subscription["eLearningModules"];
        const auto* switches = modules ? modules->mapValue() : nullptr;
        if (!switches || !std::ranges::all_of(*switches, [](const auto& entry) { return entry.second.boolValue().has_value(); }))
            return false;
        const auto flag = switches->find(std::string(moduleID));
        // A module that the switches do not mention is off; there is no default that turns one on.
        if (flag == switches->end() || flag->second.boolValue() != true) return false;
    }
    const auto schools = config ? textList((*config)["schoolIds"]) : std::vector<std::string>();
    // The school limit is tested only when both sides are known: a caller without a school, or a
    // configuration without a school list, passes. With schools "s1" and "s2", a reader of "s3" is
    // refused unless the list also holds "*".
    if (!schoolID || schoolID->empty() || schools.empty()) return true;
    return std::ranges::find(schools, "*") != schools.end() || std::ranges::find(schools, *schoolID) != schools.end();
}

// Shared builder for documentation records from the platform, the board and the schools. It does
// no visibility check, so callers such as platformEntry and linkEntry must do theirs first. The
// prefix keeps keys from different sources apart when their record IDs coincide.
KnowledgeEntry documentationEntry(const std::string& id, const AnyValue::Map& data, std::string database,
                                  KnowledgeSection section, KnowledgeView view, std::string_view prefix,
                                  const KnowledgeReader& reader)
{
    const AnyValue record(data);
    const auto lang = reader.languagePrefix();
    // Translations count only as a map of languages to maps of texts; any other shape gives the own texts.
    const auto* translations = record["translations"];
    const auto* byLanguage = translations ? translations->mapValue() : nullptr;
    const bool usable = byLanguage && std::ranges::all_of(*byLanguage, [](const auto& language) {
        const auto* texts = language.second.mapValue();
        return texts && std::ranges::all_of(*texts, [](const auto& text) { return text.second.stringValue() != nullptr; });
    });
    // Falls back field by field: a translated title can stand beside an untranslated description.
    // Unlike NativeContentItem::localizedText, this goes straight to the own text without trying
    // English.
    const auto translated = [&](std::string_view field) {
        const auto* entry = usable ? member(*byLanguage, lang) : nullptr;
        if (entry)
            if (const auto* text = textField(*entry, field); text && !text->empty()) return *text;
        return textOr(record, field, "");
    };
    KnowledgeEntry entry;
    entry.key = std::string(prefix) + id;
    entry.kind = KnowledgeEntry::Kind::documentation;
    entry.section = section;
    entry.view = view;
    entry.title = translated("titel");
    entry.description = translated("beschrijving");
    const auto linkType = textOr(record, "linkType", "");
    entry.systemImage = linkType == "e-learning" ? "graduationcap"
                        : linkType == "video"    ? "play.circle"
                        : linkType == "sidebar"  ? "sidebar.right"
                                                 : "arrow.up.forward.square";
    entry.order = orderOf(record, KnowledgeEntry::unordered);
    // The search text is built from the texts already translated, so a search matches what the
    // reader sees, with the category and tags added.
    std::vector<std::string> parts{entry.title, entry.description, textOr(record, "categorie", "")};
    for (auto& tag : textList(record["tags"])) parts.push_back(std::move(tag));
    entry.searchText = joined(parts);
    entry.data = data;
    // The content gets the full reader language and not the two-letter prefix, because
    // localizedText does its own splitting. database is moved from here, so it must not be read
    // after this line.
    entry.content = NativeContentItem{id, std::move(database), NativeContentItem::Kind::knowledge, data, reader.language};
    return entry;
}

// Applies role and school first, then the module rules for e-learning records. Everything that is
// not e-learning goes to the videos view, whatever its link type; the code that picks videos for
// the latest view filters on link type again.
std::optional<KnowledgeEntry> platformEntry(const std::string& id, const AnyValue::Map& data, const AnyValue& subscription,
                                            const KnowledgeReader& reader)
{
    const AnyValue record(data);
    if (!reader.isVisibleToRole(record) || !reader.isVisibleToSchool(record)) return std::nullopt;
    if (textOr(record, "linkType", "") != "e-learning")
        return documentationEntry(id, data, "default", KnowledgeSection::platform, KnowledgeView::videos, "platform:", reader);
    // The "default" tenant gets no courses at all, even when the subscription would enable them.
    if (reader.tenant == "default") return std::nullopt;
    const auto access = [&](std::string_view module) { return isELearningModuleEnabled(module, subscription, reader.schoolID); };
    bool preview = false;
    if (const auto* previewOf = textField(record, "previewOf")) {
        // A preview is for staff who lack the real course: the module named in previewOf must be
        // off for them, and the preview's own module must be on. Once the real course is enabled
        // the preview disappears, so the two are not listed side by side.
        if (!reader.hasRole("medewerker") || access(*previewOf) || !access(id)) return std::nullopt;
        preview = true;
    } else if (!access(id)) {
        return std::nullopt;
    }
    auto entry = documentationEntry(id, data, "default", KnowledgeSection::platform, KnowledgeView::courses, "platform:", reader);
    entry.preview = preview;
    return entry;
}

// News is filtered by role only; a school on the record plays no part here.
std::optional<KnowledgeEntry> newsEntry(const std::string& id, const AnyValue::Map& data, const KnowledgeReader& reader)
{
    const AnyValue record(data);
    if (!reader.isVisibleToRole(record)) return std::nullopt;
    KnowledgeEntry entry;
    // The content has to be filled before the title and description, since both are read through
    // its localizedText. News therefore does get the English fallback for languages such as "es".
    entry.content = NativeContentItem{id, "default", NativeContentItem::Kind::news, data, reader.language};
    entry.title = entry.content->localizedText("titel");
    entry.description = entry.content->localizedText("korteBeschrijving");
    entry.systemImage = textOr(record, "categorie", "") == "Update" ? "arrow.triangle.2.circlepath" : "newspaper";
    entry.order = orderOf(record, KnowledgeEntry::unordered);
    std::vector<std::string> parts{entry.title, entry.description};
    for (auto& tag : textList(record["tags"])) parts.push_back(std::move(tag));
    entry.searchText = joined(parts);
    entry.key = "nieuws:" + id;
    entry.kind = KnowledgeEntry::Kind::news;
    entry.section = KnowledgeSection::platform;
    entry.view = KnowledgeView::news;
    entry.data = data;
    return entry;
}

// The presence of a school decides the section: a record with a missing or null "school" is a
// board link, any other a school link. The key prefix follows the same choice, so moving a record
// between the two changes its key and detaches existing pins.
std::optional<KnowledgeEntry> linkEntry(const std::string& id, const AnyValue::Map& data, const KnowledgeReader& reader)
{
    const AnyValue record(data);
    if (!reader.isVisibleToRole(record) || !reader.isVisibleToSchool(record)) return std::nullopt;
    const auto* school = record["school"];
    if (!school || school->isNull())
        return documentationEntry(id, data, reader.tenant, KnowledgeSection::board, KnowledgeView::boardLinks, "bestuur-link:", reader);
    return documentationEntry(id, data, reader.tenant, KnowledgeSection::school, KnowledgeView::schoolLinks, "school-link:", reader);
}

std::optional<KnowledgeEntry> centralKnowledgeEntry(const AnyValue& record)
{
    const auto* id = textField(record, "id");
    const auto* map = record.mapValue();
    if (!id || !map) return std::nullopt;
    KnowledgeEntry entry;
    // The title falls back from "title" to "fileName" and then to the ID, so an entry without
    // either name can still be shown.
    entry.title = textField(record, "title") ? *textField(record, "title") : textOr(record, "fileName", *id);
    // Only the exact scope "tenant" leads to the board; a missing or different scope puts the
    // document in the school section.
    const bool tenantScope = textOr(record, "scope", "") == "tenant";
    entry.section = tenantScope ? KnowledgeSection::board : KnowledgeSection::school;
    entry.view = tenantScope ? KnowledgeView::boardDocuments : KnowledgeView::schoolDocuments;
    const auto description = textOr(record, "description", "");
    entry.description = !description.empty() ? description : textOr(record, "type", "");
    // Documents without an order count as 0 here, not as KnowledgeEntry::unordered like
    // documentation and news, so they sort level with documents numbered 0.
    entry.order = orderOf(record, 0);
    std::vector<std::string> parts{entry.title, entry.description, textOr(record, "type", "")};
    for (auto& tag : textList(record["tags"])) parts.push_back(std::move(tag));
    entry.searchText = joined(parts);
    // These names must match the hub's department names exactly, because departmentGroups compares
    // them as plain text.
    entry.departments = textList(record["departments"]);
    entry.key = "kennis:" + *id;
    entry.kind = KnowledgeEntry::Kind::knowledge;
    entry.systemImage = "doc.text";
    entry.data = *map;
    return entry;
}

// Workflows and IDs starting with "systeem-" are left out. What remains is listed only if it is
// shared across the board or belongs to the reader's school; an assistant that fits neither gives
// no entry.
std::optional<KnowledgeEntry> assistantEntry(const AnyValue& record, bool canSeeSchool, const std::optional<std::string>& schoolID)
{
    const auto* id = textField(record, "id");
    const auto* map = record.mapValue();
    if (!id || !map || textOr(record, "type", "") == "workflow" || id->starts_with("systeem-")) return std::nullopt;
    const bool shared = boolField(record, "isBestuurBreedGedeeldMetMedewerkers").value_or(false);
    std::optional<KnowledgeSection> section = shared ? std::optional(KnowledgeSection::board) : std::nullopt;
    if (canSeeSchool && textOr(record, "ownership", "") == "school") {
        const auto* owner = textField(record, "ownerSchoolId");
        // A missing owner matches only a missing school. Owner "s1" with school "s1" passes, as do
        // two absent values, but an assistant without an owner is not shown to a reader from "s1".
        const bool ownSchool = (owner && schoolID && *owner == *schoolID) || (!owner && !schoolID);
        // Sharing across the board takes precedence, so a shared assistant of the own school
        // appears once, under the board. Personal ones do not reach the school section.
        if (ownSchool && textOr(record, "zichtbaarheid", "") != "persoonlijk" && !shared) section = KnowledgeSection::school;
    }
    if (!section) return std::nullopt;
    KnowledgeEntry entry;
    entry.section = *section;
    entry.view = *section == KnowledgeSection::board ? KnowledgeView::boardAssistants : KnowledgeView::schoolAssistants;
    const auto name = textOr(record, "naam", "");
    entry.title = name.empty() ? *id : name;
    entry.description = textOr(record, "beschrijving", "");
    entry.systemImage = boolField(record, "isSpraakChatBot") == true ? "waveform" : "sparkles";
    entry.searchText = entry.title + " " + entry.description;
    // pinsOfAccount builds the same "assistent:" prefix for favourite assistants. Change both
    // together, or those pins no longer find their entries.
    entry.key = "assistent:" + *id;
    entry.kind = KnowledgeEntry::Kind::assistant;
    entry.data = *map;
    return entry;
}

std::optional<KnowledgeEntry> templateEntry(const AnyValue& record, std::string_view audience, KnowledgeSection section,
                                            KnowledgeView view)
{
    const auto* id = textField(record, "id");
    if (!id || !record.mapValue()) return std::nullopt;
    KnowledgeEntry entry;
    entry.title = textOr(record, "name", *id);
    entry.description = textOr(record, "description", "");
    // Departments count only in the mode "departments"; a list left behind under another mode is
    // ignored, which keeps the template out of the department groups.
    if (const auto* audienceMap = record["audience"]; audienceMap && textOr(*audienceMap, "mode", "") == "departments")
        entry.departments = textList((*audienceMap)["departments"]);
    // The audience is part of the key, so one template ID offered to two audiences gives two
    // entries that can be pinned separately.
    entry.key = "sjabloon:" + std::string(audience) + ":" + *id;
    entry.kind = KnowledgeEntry::Kind::template_;
    entry.section = section;
    entry.view = view;
    entry.systemImage = "doc.richtext";
    entry.searchText = entry.title + " " + entry.description;
    entry.data = *record.mapValue();
    return entry;
}

// A reply without a list under listKey gives no entries, and records that templateEntry rejects
// are skipped without affecting the rest.
std::vector<KnowledgeEntry> templateEntries(std::string_view audience, std::string_view listKey, KnowledgeSection section,
                                            KnowledgeView view, const AnyValue& reply)
{
    std::vector<KnowledgeEntry> entries;
    const auto* list = reply[listKey];
    if (!list || !list->arrayValue()) return entries;
    for (const auto& record : *list->arrayValue())
        if (auto entry = templateEntry(record, audience, section, view)) entries.push_back(std::move(*entry));
    return entries;
}

// The "default" tenant has no school or board sections; search uses the same test to rank such
// entries last.
std::vector<KnowledgeSection> KnowledgeHubState::sections() const
{
    if (tenant == "default") return {KnowledgeSection::platform, KnowledgeSection::personal};
    return {sections_.begin(), sections_.end()};
}

std::vector<KnowledgeView> KnowledgeHubState::availableViews(KnowledgeSection section) const
{
    std::vector<KnowledgeView> views;
    for (const auto view : viewsOf(section)) {
        // Until loading is done the latest view stays listed even without a video, so it is
        // withdrawn only once it is known that there is none.
        if (view == KnowledgeView::latest && loaded && !latestVideo) continue;
        if (view == KnowledgeView::schoolDepartments && departments.empty()) continue;
        if (view == KnowledgeView::projects && anonymous) continue;
        views.push_back(view);
    }
    return views;
}

// Returns copies, so the result stays usable after the hub's entries change. Pinned and latest
// entries keep the order of the entries list; only the ordinary views are sorted.
std::vector<KnowledgeEntry> KnowledgeHubState::entriesOf(KnowledgeView view) const
{
    std::vector<KnowledgeEntry> result;
    if (view == KnowledgeView::overview) {
        for (const auto& entry : entries)
            if (pins.contains(entry.key)) result.push_back(entry);
        return result;
    }
    if (view == KnowledgeView::latest) {
        for (const auto& entry : entries) {
            // At most six videos are listed, and the featured latestVideo is passed over so that
            // it does not show twice. The check comes before the push, so the loop stops as soon
            // as six are in.
            if (result.size() == 6) break;
            if (entry.view != KnowledgeView::videos || entry.linkType() != "video") continue;
            if (latestVideo && entry.key == latestVideo->key) continue;
            result.push_back(entry);
        }
        return result;
    }
    for (const auto& entry : entries)
        if (entry.view == view) result.push_back(entry);
    // The sort is stable, so entries with the same order, including all unnumbered ones, keep the
    // sequence in which they were loaded.
    std::ranges::stable_sort(result, {}, &KnowledgeEntry::order);
    return result;
}

// Groups follow the order of departments, and a department without entries keeps an empty group.
// An entry that names two departments is copied into both; one that names only unknown departments
// appears in none.
std::vector<std::pair<std::string, std::vector<KnowledgeEntry>>> KnowledgeHubState::departmentGroups() const
{
    const TitleOrder before;
    std::vector<std::pair<std::string, std::vector<KnowledgeEntry>>> groups;
    for (const auto& name : departments) {
        std::vector<KnowledgeEntry> members;
        for (const auto& entry : entries)
            if (std::ranges::find(entry.departments, name) != entry.departments.end()) members.push_back(entry);
        std::ranges::stable_sort(members, [&](const auto& a, const auto& b) { return before(a.title, b.title); });
        groups.emplace_back(name, std::move(members));
    }
    return groups;
}

// Gives the number belonging to a view without building the sorted list where a plain count will
// do. Notes are counted from their own list, as they are not among the entries.
std::size_t KnowledgeHubState::count(KnowledgeView view) const
{
    switch (view) {
    case KnowledgeView::overview:
        return static_cast<std::size_t>(std::ranges::count_if(entries, [&](const auto& entry) { return pins.contains(entry.key); }));
    case KnowledgeView::notes: return notes.size();
    // entriesOf leaves the featured video out, so it is added back here: six listed videos and a
    // featured one count as 7.
    case KnowledgeView::latest: return entriesOf(view).size() + (latestVideo ? 1 : 0);
    case KnowledgeView::schoolDepartments: {
        // Collected by key because an entry can sit in several groups: one document in two
        // departments counts once.
        std::set<std::string> keys;
        for (const auto& [name, members] : departmentGroups())
            for (const auto& entry : members) keys.insert(entry.key);
        return keys.size();
    }
    default:
        return static_cast<std::size_t>(std::ranges::count_if(entries, [&](const auto& entry) { return entry.view == view; }));
    }
}

namespace {

// Whether `text` lower-cased as QString::toLower gives it holds `needle` (already lower-cased, in
// UTF-8). Plain ASCII, the usual case, is lowered byte by byte into `buffer` without the Unicode tables.
bool holdsLowered(const std::string& text, const std::string& needle, std::string& buffer)
{
    // The buffer belongs to the caller and is reused from entry to entry, which saves an
    // allocation for most texts during a search.
    buffer.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The first byte outside ASCII abandons the byte-wise work and hands the whole text to Qt,
        // since letters such as "É" take several bytes and cannot be lowered one byte at a time.
        if (byte >= 0x80) return qt(text).toLower().contains(qt(needle));
        buffer[i] = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
    }
    return buffer.find(needle) != std::string::npos;
}

} // namespace

// Gives pointers into the hub's own entries, so the result must not be used after entries is
// changed or the state is gone. A query of only white space finds nothing instead of everything.
std::vector<const KnowledgeEntry*> KnowledgeHubState::search(std::string_view text) const
{
    const auto needle = qt(text).trimmed().toLower();
    if (needle.isEmpty()) return {};
    const auto rank = [this](KnowledgeSection section) {
        switch (section) {
        case KnowledgeSection::platform: return 0;
        case KnowledgeSection::personal: return 1;
        // For the "default" tenant both school and board get rank 9, so such entries come after
        // the platform and personal ones and are mixed by order alone.
        case KnowledgeSection::school: return tenant == "default" ? 9 : 2;
        case KnowledgeSection::board: return tenant == "default" ? 9 : 3;
        }
        return 9;
    };
    const auto lowered = needle.toStdString();
    std::string buffer;
    std::vector<const KnowledgeEntry*> found;
    for (const auto& entry : entries)
        if (holdsLowered(entry.searchText, lowered, buffer) || holdsLowered(entry.title, lowered, buffer))
            found.push_back(&entry);
    // Section rank comes first and the entry's order second: a platform entry with order 50 stands
    // before a school entry with order 1. Full ties keep their loaded sequence.
    std::ranges::stable_sort(found, [&](const KnowledgeEntry* a, const KnowledgeEntry* b) {
        const auto left = rank(a->section), right = rank(b->section);
        return left != right ? left < right : a->order < b->order;
    });
    return found;
}

// A blank query returns before filteredNotes is called, so it gives no notes, in line with search
// for entries.
std::vector<PersonalKnowledgeNote> KnowledgeHubState::searchNotes(std::string_view text) const
{
    const auto trimmed = qt(text).trimmed();
    if (trimmed.isEmpty()) return {};
    return filteredNotes(notes, trimmed.toStdString(), "", "updated");
}

// The latest video is the one with the lowest order, not the newest creation date. The strict
// comparison keeps the first on a tie: orders 3, 1, 1 give the second entry. The result is a copy,
// independent of the list.
std::optional<KnowledgeEntry> latestVideoOf(const std::vector<KnowledgeEntry>& entries)
{
    const KnowledgeEntry* best = nullptr;
    for (const auto& entry : entries)
        if (entry.view == KnowledgeView::videos && entry.linkType() == "video" && (!best || entry.order < best->order)) best = &entry;
    return best ? std::optional(*best) : std::nullopt;
}

// Merges two lists from the account into one set of entry keys. The first already holds full keys,
// while the second holds bare assistant IDs, so "a1" becomes "assistent:a1". An assistant present
// in both lists is pinned once.
std::set<std::string> pinsOfAccount(const AnyValue::Map& account)
{
    const AnyValue record(account);
    std::set<std::string> pins;
    for (auto& key : textList(record["kennisbankFavorieten"])) pins.insert(std::move(key));
    for (const auto& id : textList(record["favorietAssistentIds"])) pins.insert("assistent:" + id);
    return pins;
}

} // namespace Korvane
