// The local server's document template functions: adopting and releasing files, Word fields and drafting.

#include "CloudBackend/Server/DocumentTemplateFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallValues.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/EngineFunction.h"
#include "CloudBackend/Server/ModelProposal.h"
#include "Archives/Archives.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/Log.h"

#include <algorithm>
#include <random>
#include <regex>
#include <set>
#include <string>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;

// Bounds both the number of ids in one adopt call and the number of templates a list may hold when
// author adds a new one. The error texts in both places spell out 100, so they have to change
// along with it.
constexpr std::size_t maximumFiles = 100;

// The "default" tenant uses the engine's unnamed database, any other tenant the one that carries
// its key. School records are read here; file records and tenant documents are looked up in the
// default database whatever the tenant.
std::shared_ptr<Firestore> tenantDatabase(LocalBackend& engine, const std::string& tenant)
{
    return tenant == "default" ? engine.firestore() : engine.firestore(tenant);
}
// A record without "_fl_meta_", or without a text under the key, counts as a mismatch, so a
// half-filled record fails the test instead of passing it.
bool metaIs(const AnyValue& record, std::string_view key, std::string_view expected)
{
    const auto* meta = record["_fl_meta_"];
    const auto* value = meta ? text(*meta, key) : nullptr;
    return value && *value == expected;
}

// Whose list a call is about, after the caller's rights to it are checked.
struct ListScope {
    // The tenant the payload names, which for a super administrator of "default" may differ from
    // the caller's own.
    std::string tenant;
    // Empty when the call is about the organisation's own list rather than one school's.
    std::optional<std::string> school;
    // "tenant" or "school:<id>": what a file's mark names.
    std::string key() const { return school ? "school:" + *school : "tenant"; }
};

// `board`: the organisation's list is the board's; a file's analysis is any administrator's of the tenant.
std::expected<ListScope, BackendError> listScope(LocalBackend& engine, const CallContext& context, const AnyValue& payload,
                                                 bool board = true)
{
    // Comes first because author later dereferences context.uid without testing it again; a scope
    // that was returned implies a signed-in caller.
    if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "sign in first"));
    const AnyValue claims(context.claims);
    // Two failures are kept apart: the lookup itself may fail, and it may succeed without finding
    // a tenant. Only after both tests may the double dereference below be used.
    auto callerTenant = callerTenantKey(engine, claims);
    if (!callerTenant) return std::unexpected(callerTenant.error());
    if (!*callerTenant) return std::unexpected(functionsError(StatusCode::failedPrecondition, "the account's tenant is unknown"));
    const auto* tenant = text(payload, "tenant");
    if (!tenant || !isValidPathSegmentID(*tenant)) return std::unexpected(functionsError(StatusCode::invalidArgument, "name the tenant"));
    const auto* env = text(payload, "env");
    if (!env || *env != "production") return std::unexpected(functionsError(StatusCode::invalidArgument, "env must be production"));
    // A super administrator of "default" may act for any tenant. All others need their own tenant,
    // and "default" is excluded from that: a "badmin" of "default" who names "default" has own
    // false and rootSuper false, and is refused.
    const bool rootSuper = **callerTenant == "default" && flag(claims, "super");
    const bool own = **callerTenant == *tenant && *tenant != "default";
    ListScope scope{*tenant, std::nullopt};
    // A school's list is open to a plain "admin" too; `board` plays no part in this branch. A
    // schoolId that is present but not a text is refused rather than ignored, since ignoring it
    // would turn the call into one about the organisation's list.
    if (const auto* school = payload["schoolId"]) {
        if (!school->stringValue() || !isValidPathSegmentID(*school->stringValue()) || school->stringValue()->size() > 128)
            return std::unexpected(functionsError(StatusCode::invalidArgument, "schoolId is not a plain identifier"));
        scope.school = *school->stringValue();
        // The rights are tested before the school is read, so a caller without them gets the same
        // refusal whether or not the school exists.
        if (!rootSuper && !(own && (flag(claims, "admin") || flag(claims, "badmin") || flag(claims, "super"))))
            return std::unexpected(functionsError(StatusCode::permissionDenied, "administrators of the school only"));
        // The identifier alone proves nothing: the record must exist, follow the "scholen" schema,
        // be published and carry the tenant as its locale. Each miss gives the same notFound,
        // without telling which test failed.
        auto record = tenantDatabase(engine, *tenant)->document("scholen/" + *scope.school).get(Source::server);
        if (!record) return std::unexpected(record.error());
        const AnyValue data(record->data());
        if (!record->exists() || !metaIs(data, "schema", "scholen") || !metaIs(data, "status", "publish") || !metaIs(data, "locale", *tenant))
            return std::unexpected(functionsError(StatusCode::notFound, "no such school"));
        return scope;
    }
    // With `board` true a plain "admin" is not enough for the organisation's list; analyse passes
    // false and so admits him.
    const bool allowed = board ? flag(claims, "badmin") || flag(claims, "super")
                               : flag(claims, "admin") || flag(claims, "badmin") || flag(claims, "super");
    if (!rootSuper && !(own && allowed)) return std::unexpected(functionsError(StatusCode::permissionDenied, "administrators only"));
    return scope;
}

// The file ids the stored list names, as the console reads them: "fileId" when set, else "id".
std::expected<std::set<std::string>, BackendError> namedFiles(LocalBackend& engine, const ListScope& scope)
{
    // Stays an empty value when no tenant document matches. The lookups below then find no list
    // and the result is an empty set, which is not an error; release reads it as "no file is named
    // any more".
    AnyValue record;
    if (scope.school) {
        auto found = tenantDatabase(engine, scope.tenant)->document("scholen/" + *scope.school).get(Source::server);
        if (!found) return std::unexpected(found.error());
        record = AnyValue(found->data());
    } else {
        // Tenant documents are found by their "tenant" field, not by document id, hence a query
        // instead of a direct read. The first match is used.
        auto found = engine.firestore()->collection("tenants").where("tenant", FilterOperator::equal, AnyValue(scope.tenant)).get(Source::server);
        if (!found) return std::unexpected(found.error());
        if (!found->documents.empty()) record = AnyValue(found->documents.front().data());
    }
    std::set<std::string> ids;
    const auto* branding = record["branding"];
    const auto* list = branding ? (*branding)["documentTemplates"] : nullptr;
    if (!list || !list->arrayValue()) return ids;
    for (const auto& entry : *list->arrayValue()) {
        // An entry with id "a" and fileId "b" yields "b"; with an empty or absent fileId it yields
        // "a". An entry with neither adds nothing. Being a set, the result holds a file once even
        // if two templates share it.
        if (const auto* fileId = text(entry, "fileId"); fileId && !fileId->empty()) ids.insert(*fileId);
        else if (const auto* id = text(entry, "id")) ids.insert(*id);
    }
    return ids;
}

// Marks the given files as used by the list in scope. Each id is read from "bestanden", compared
// with the scope's tenant and then updated with the scope's key, which replaces the mark of an
// earlier scope. The reply counts updates, so an id sent twice counts twice.
Reply adopt(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    auto scope = listScope(engine, context, payload);
    if (!scope) return std::unexpected(scope.error());
    const auto* ids = payload["fileIds"];
    if (!ids || !ids->arrayValue() || ids->arrayValue()->empty() || ids->arrayValue()->size() > maximumFiles)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "fileIds: 1 to 100 identifiers"));
    // The whole list is checked before the first write, so one malformed id refuses the call with
    // no file marked. A failure in the loop below, by contrast, leaves the earlier marks in place;
    // repeating the call sets the same values again.
    for (const auto& id : *ids->arrayValue())
        if (!id.stringValue() || !isValidPathSegmentID(*id.stringValue()))
            return std::unexpected(functionsError(StatusCode::invalidArgument, "a file id is not a plain identifier"));
    auto database = engine.firestore();
    std::int64_t adopted = 0;
    for (const auto& id : *ids->arrayValue()) {
        auto file = database->document("bestanden/" + *id.stringValue());
        auto stored = file.get(Source::server);
        if (!stored) return std::unexpected(stored.error());
        // A template without a Word file of its own, or another tenant's file, names no record to keep.
        const auto* owner = stored->get("tenant");
        if (!stored->exists() || !owner || owner->stringValue() == nullptr || *owner->stringValue() != scope->tenant) continue;
        if (auto written = file.update({{"documentTemplateScope", AnyValue(scope->key())}, {"documentTemplateInUse", AnyValue(true)}}); !written)
            return std::unexpected(written.error());
        ++adopted;
    }
    return AnyValue(AnyValue::Map{{"success", AnyValue(true)}, {"adopted", AnyValue(adopted)}});
}

// Switches off the in-use mark of files the list no longer names. It compares the files marked for
// this scope with the list as stored, so a changed list has to be saved before this is called: a
// template removed only in the editor still counts as named.
Reply release(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    auto scope = listScope(engine, context, payload);
    if (!scope) return std::unexpected(scope.error());
    auto named = namedFiles(engine, *scope);
    if (!named) return std::unexpected(named.error());
    auto database = engine.firestore();
    // Both conditions are needed: the key "tenant" is the same text for every organisation, so
    // without the tenant condition the query would also return other tenants' files.
    auto marked = database->collection("bestanden")
                      .where("tenant", FilterOperator::equal, AnyValue(scope->tenant))
                      .where("documentTemplateScope", FilterOperator::equal, AnyValue(scope->key()))
                      .get(Source::server);
    if (!marked) return std::unexpected(marked.error());
    std::int64_t released = 0;
    for (const auto& document : marked->documents) {
        if (named->contains(std::string(document.id()))) continue;
        // The scope mark stays on a released file, so later calls find it again. Skipping files
        // whose mark is absent or already false keeps them from being written and counted a second
        // time.
        const auto* inUse = document.get("documentTemplateInUse");
        if (!inUse || inUse->boolValue() != true) continue;
        if (auto written = database->document(document.path).update({{"documentTemplateInUse", AnyValue(false)}}); !written)
            return std::unexpected(written.error());
        ++released;
    }
    return AnyValue(AnyValue::Map{{"success", AnyValue(true)}, {"released", AnyValue(released)}});
}

// The archives module; why it did not open goes to the log, the caller's error to the client.
std::expected<const Archives::Archiver*, std::string> templateArchiver()
{
    auto opened = Archives::archiver();
    if (!opened) DesktopCore::Logger("KorvaneBackend", "DocumentTemplates").error("no Word file can be read or made: {}", opened.error());
    return opened;
}

// The main part of a Word file, bounded whatever the archive claims.
std::expected<std::string, BackendError> documentPart(const DesktopCore::Bytes& bytes)
{
    // 64 MiB, counted on the bytes actually unpacked and not on a size the archive states. The
    // test follows each append of at most 64 KiB, so memory use exceeds the limit by no more than
    // one buffer.
    constexpr std::size_t maximumPart = 64u << 20;
    const auto refuse = [](const char* message) {
        return std::unexpected(functionsError(StatusCode::invalidArgument, std::string("not a Word file: ") + message));
    };
    const auto opened = templateArchiver();
    // A module that did not open and bytes that are no archive both end as a null reader and give
    // the client the same refusal; templateArchiver has logged the first case.
    const auto reader = opened ? (*opened)->readZip(bytes.data(), bytes.size()) : nullptr;
    if (!reader) return refuse("no ZIP archive");
    for (;;) {
        // The result has three states: a failure, an empty entry at the end of the archive, and a
        // real entry. The failure must be tested first, because the next line dereferences the
        // result.
        const auto entry = reader->next();
        if (!entry) return refuse("an unreadable entry");
        if (!*entry) break;
        if ((*entry)->path != "word/document.xml") continue;
        std::string part;
        char buffer[65536];
        for (;;) {
            const auto got = reader->read(buffer);
            if (!got) return refuse("unreadable data");
            if (*got == 0) break;
            part.append(buffer, *got);
            if (part.size() > maximumPart) return refuse("too large once unpacked");
        }
        return part;
    }
    return refuse("no word/document.xml");
}

// The fields a template asks for: each "{{name}}" of the document's text, once, in order. Word
// splits text into runs anywhere, so the markup is dropped per paragraph before searching.
AnyValue::Array placeholderFields(const std::string& part)
{
    // A name is 1 to 64 unaccented letters, digits or underscores, with optional white space
    // inside the braces: "{{ naam }}" gives "naam", while "{{voor naam}}" is no field. Static, so
    // the expression is compiled once.
    static const std::regex placeholder("\\{\\{\\s*([A-Za-z0-9_]{1,64})\\s*\\}\\}");
    AnyValue::Array fields;
    std::set<std::string> seen;
    std::string text;
    // Searches the text gathered so far and empties it for the next paragraph. `seen` and `fields`
    // live outside it, so the limit and the removal of duplicates hold for the whole document.
    const auto search = [&] {
        for (auto name = std::sregex_iterator(text.begin(), text.end(), placeholder); name != std::sregex_iterator(); ++name) {
            const auto key = (*name)[1].str();
            // Stops adding at 100 fields and drops repeats; the order is that of first appearance.
            // Names are compared with letter case, so "Naam" and "naam" become two fields.
            if (fields.size() >= 100 || !seen.insert(key).second) continue;
            fields.emplace_back(AnyValue::Map{{"name", AnyValue(key)}, {"title", AnyValue(key)}, {"type", AnyValue("text")},
                                              {"required", AnyValue(false)}});
        }
        text.clear();
    };
    // Walks the part once: characters outside tags are gathered, tags are skipped. If Word stores
    // "{{na" in one run and "am}}" in the next, the tags between them vanish and the text reads
    // "{{naam}}".
    for (std::size_t at = 0; at < part.size();) {
        if (part[at] != '<') {
            text += part[at++];
            continue;
        }
        const auto close = part.find('>', at);
        // A tag that is never closed ends the walk; the text gathered before it is still searched
        // after the loop.
        if (close == std::string::npos) break;
        // The view includes the closing bracket, so the test below matches the end of a paragraph
        // itself and not the end of an element whose name merely begins the same way, such as the
        // paragraph's properties.
        const std::string_view tag(part.data() + at, close - at + 1);
        // A paragraph's end closes its text; a placeholder never spans two paragraphs.
        if (tag.starts_with("</w:p>")) search();
        at = close + 1;
    }
    // Text after the last paragraph end, or the whole text if there was none, has not been
    // searched yet.
    search();
    return fields;
}

// Reads the fields from a stored Word file: checks the caller's rights, finds the file record,
// derives the storage path from it, downloads the object, unpacks the main part and hands it to
// placeholderFields. Nothing is written, so the result is for the caller to store.
Reply analyse(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    // Builds a payload of its own for listScope. The client need not send "env", and a "schoolId"
    // it sends is left out, so the rights are judged for the tenant as a whole.
    AnyValue::Map named{{"env", AnyValue("production")}};
    if (const auto* tenant = payload["tenant"]) named.insert_or_assign("tenant", *tenant);
    auto scope = listScope(engine, context, AnyValue(std::move(named)), false);
    if (!scope) return std::unexpected(scope.error());
    const auto* fileId = text(payload, "fileId");
    if (!fileId || !isValidPathSegmentID(*fileId)) return std::unexpected(functionsError(StatusCode::invalidArgument, "name the file"));
    auto record = engine.firestore()->document("bestanden/" + *fileId).get(Source::server);
    if (!record) return std::unexpected(record.error());
    const AnyValue data(record->data());
    const auto* owner = text(data, "tenant");
    const auto* folder = text(data, "storagePath");
    const auto* object = text(data, "file");
    if (!record->exists() || !owner || *owner != scope->tenant || !folder || !object)
        return std::unexpected(functionsError(StatusCode::notFound, "no such template file"));
    // The two fields are joined without a separator, so "storagePath" has to end in a slash, as
    // author stores it.
    const auto path = *folder + *object;
    // The path comes from a record's fields, so a matching "tenant" there does not yet tie it to
    // the tenant's folder. For tenant "abc" it must begin with "tenantDocs/abc/adminDocs/files/".
    // Two dots in a row are refused anywhere, so a file called "brief..docx" is refused as well.
    if (!path.starts_with("tenantDocs/" + scope->tenant + "/adminDocs/files/") || path.find("..") != std::string::npos)
        return std::unexpected(functionsError(StatusCode::permissionDenied, "not an administration document of the tenant"));
    auto bytes = engine.storage()->download(path, 8'388'608, {});
    if (!bytes) return std::unexpected(bytes.error());
    auto part = documentPart(*bytes);
    if (!part) return std::unexpected(part.error());
    return AnyValue(AnyValue::Map{{"fields", AnyValue(placeholderFields(*part))}});
}

} // namespace

// Offers the check of listScope outside this file. The result is copied into the public type, so
// ListScope and its key stay internal.
std::expected<AdministeredScope, BackendError> administeredScope(LocalBackend& engine, const CallContext& context, const AnyValue& payload,
                                                                 bool board)
{
    auto scope = listScope(engine, context, payload, board);
    if (!scope) return std::unexpected(scope.error());
    return AdministeredScope{scope->tenant, scope->school};
}

namespace {


// ---- AI authoring ----

std::string xmlEscaped(std::string_view text)
{
    std::string out;
    // Works byte by byte. The cast to unsigned keeps the bytes of accented letters, which would be
    // negative, and so dropped, where char is signed. Line breaks are control characters and
    // disappear: a text "a", line break, "b" comes out as "ab".
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // Control characters other than tab have no place in Word's text.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
        }
    }
    return out;
}

// A small Word file: the name as a heading line and one paragraph per text.
std::expected<std::string, BackendError> wordFile(const AnyValue& draft)
{
    std::string body;
    // One paragraph with one run. The space attribute makes Word keep spaces at either end of the
    // text. Size 32 is in half points, so the heading is 16 points.
    const auto paragraph = [&](std::string_view text, bool bold) {
        body += "<w:p><w:r>";
        if (bold) body += "<w:rPr><w:b/><w:sz w:val=\"32\"/></w:rPr>";
        body += "<w:t xml:space=\"preserve\">" + xmlEscaped(text) + "</w:t></w:r></w:p>";
    };
    // An empty name gives no heading, rather than an empty bold paragraph.
    if (const auto* name = text(draft, "name"); name && !name->empty()) paragraph(*name, true);
    if (const auto* list = draft["paragraphs"]; list && list->arrayValue())
        for (const auto& entry : *list->arrayValue())
            if (const auto* words = text(entry, "text")) paragraph(*words, false);
    // The smallest package Word opens: the content types, the relationship that points to the main
    // part, and the main part itself. The last path is the one documentPart looks for, so analyse
    // can read files made here.
    const std::vector<std::pair<std::string, std::string>> files{
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document "
         "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body + "</w:body></w:document>"},
    };
    const auto opened = templateArchiver();
    auto out = opened ? (*opened)->zipped(files) : std::unexpected(std::string());
    if (!out) return std::unexpected(functionsError(StatusCode::internal, "the Word file could not be made"));
    return std::move(*out);
}

// Makes 32 hexadecimal digits, 128 random bits, used both for a proposal's revision and for a new
// file's id. The number of digits, 16, divides the generator's range evenly, so the remainder
// favours no digit.
std::string randomID()
{
    static constexpr std::string_view digits = "0123456789abcdef";
    std::random_device device;
    std::string id;
    for (int i = 0; i < 32; ++i) id += digits[device() % digits.size()];
    return id;
}

// The draft as the editor may send it: a name, a description and texts, each bounded.
std::optional<AnyValue::Map> cleanDraft(const AnyValue& draft)
{
    // Only a draft that is not a map is refused. Missing or wrongly typed fields become empty, so
    // a returned map has all three keys. The client's draft and the language model's answer both
    // pass through here and end in the same shape.
    if (!draft.mapValue()) return std::nullopt;
    const auto clipped = [](const std::string* value, std::size_t limit) {
        return value ? value->substr(0, limit) : std::string();
    };
    AnyValue::Array paragraphs;
    if (const auto* list = draft["paragraphs"]; list && list->arrayValue())
        for (const auto& entry : *list->arrayValue()) {
            // The limit counts accepted paragraphs: entries without a text are skipped and use up
            // no place among the 200.
            if (paragraphs.size() >= 200) break;
            if (const auto* words = text(entry, "text")) paragraphs.emplace_back(AnyValue::Map{{"text", AnyValue(words->substr(0, 10'000))}});
        }
    return AnyValue::Map{{"name", AnyValue(clipped(text(draft, "name"), 120))},
                         {"description", AnyValue(clipped(text(draft, "description"), 1'000))},
                         {"paragraphs", AnyValue(std::move(paragraphs))}};
}

// Returns the record that holds the template list and, through the two references, where author
// must write it back. A school's path follows from its id; a tenant document's path is known only
// from the query, so it stays empty when no document matches.
AnyValue templatesRecord(LocalBackend& engine, const ListScope& scope, std::string& path, std::shared_ptr<Firestore>& database)
{
    if (scope.school) {
        database = tenantDatabase(engine, scope.tenant);
        path = "scholen/" + *scope.school;
        auto found = database->document(path).get(Source::server);
        return found && found->exists() ? AnyValue(found->data()) : AnyValue();
    }
    database = engine.firestore();
    auto found = database->collection("tenants").where("tenant", FilterOperator::equal, AnyValue(scope.tenant)).get(Source::server);
    if (!found || found->documents.empty()) return AnyValue();
    path = found->documents.front().path;
    return AnyValue(found->documents.front().data());
}

// Serves three actions that follow one another. "propose" asks the model for a draft and stores it
// under a new revision; "preview" and "save" need that revision. Preview returns the Word file and
// stores nothing, so it can be repeated; save uploads the file, writes its record, updates the
// template list and then drops the proposal.
Reply author(LocalBackend& engine, const std::string& server, const AnyValue& payload, const CallContext& context)
{
    auto scope = listScope(engine, context, payload);
    if (!scope) return std::unexpected(scope.error());
    const auto* action = text(payload, "action");
    const auto* templateId = payload["templateId"];
    if (templateId && (!templateId->stringValue() || !isValidPathSegmentID(*templateId->stringValue())))
        return std::unexpected(functionsError(StatusCode::invalidArgument, "templateId is not a plain identifier"));
    // The draft as the user has it in the editor. For a proposal it is the text to rework; for
    // preview and save it takes the place of the stored draft.
    std::optional<AnyValue::Map> sent;
    if (const auto* draft = payload["draft"]) {
        sent = cleanDraft(*draft);
        if (!sent) return std::unexpected(functionsError(StatusCode::invalidArgument, "draft must be a map"));
    }
    auto proposals = engine.firestore()->collection("documentTemplateAiDrafts");
    if (action && *action == "propose") {
        // Blank prompts are refused. The byte limit comes first and is cheap: a UTF-8 character
        // takes at most 4 bytes, so 10,000 characters fit in 40,000. The count then skips
        // continuation bytes: "één" is 5 bytes but 3 characters.
        const auto* prompt = text(payload, "prompt");
        if (!prompt || prompt->find_first_not_of(" \t\r\n") == std::string::npos || prompt->size() > 40'000
            || std::ranges::count_if(*prompt, [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }) > 10'000)
            return std::unexpected(functionsError(StatusCode::invalidArgument, "prompt: 1 to 10,000 characters"));
        AnyValue::Map question{{"prompt", AnyValue(*prompt)}};
        if (sent) question.insert_or_assign("draft", AnyValue(*sent));
        const auto reply = modelProposal(server, AnyValue(std::move(question)),
                                         "Je schrijft een Word-sjabloon voor een schoolorganisatie op verzoek van een beheerder. Antwoord met "
                                         "alleen een JSON-object met \"proposed\": {\"name\" (korte naam), \"description\" (een zin), "
                                         "\"paragraphs\" (lijst van {\"text\"}; invulvelden schrijf je als {{naam_van_veld}})}. Werk "
                                         "\"draft\" bij als die er is.",
                                         {"prompt", "draft"});
        if (!reply) return std::unexpected(functionsError(StatusCode::unavailable, "Er is geen taalmodel bereikbaar."));
        // The model's answer is bounded in the same way as a client's draft before it is stored or
        // returned.
        auto draft = cleanDraft(reply->at("proposed"));
        if (!draft) return std::unexpected(functionsError(StatusCode::unavailable, "Het taalmodel gaf geen bruikbaar voorstel."));
        const auto revision = randomID();
        // Besides the draft, the proposal records who asked for it and for which tenant, list and
        // template. Preview and save compare these, so a revision is of no use to another user or
        // for another list.
        AnyValue::Map stored{{"uid", AnyValue(*context.uid)}, {"tenant", AnyValue(scope->tenant)}, {"scope", AnyValue(scope->key())},
                             {"draft", AnyValue(*draft)}};
        if (templateId) stored.insert_or_assign("templateId", *templateId);
        if (auto written = proposals.document(revision).set(stored); !written) return std::unexpected(written.error());
        return AnyValue(AnyValue::Map{{"revision", AnyValue(revision)}, {"draft", AnyValue(std::move(*draft))}});
    }
    if (!action || (*action != "preview" && *action != "save"))
        return std::unexpected(functionsError(StatusCode::invalidArgument, "action: propose, preview or save"));
    const auto* revision = text(payload, "revision");
    if (!revision || !isValidPathSegmentID(*revision)) return std::unexpected(functionsError(StatusCode::failedPrecondition, "ask for a proposal first"));
    auto proposal = proposals.document(*revision).get(Source::server);
    if (!proposal) return std::unexpected(proposal.error());
    const AnyValue held(proposal->data());
    // Absence matters here: a proposal made without a templateId is for a new template and cannot
    // be saved over an existing one, nor the reverse. The test for both being present or both
    // absent must precede the comparison, which dereferences templateId.
    const auto* heldTemplate = held["templateId"];
    if (!proposal->exists() || !text(held, "uid") || *text(held, "uid") != *context.uid || !text(held, "scope")
        || *text(held, "scope") != scope->key() || !text(held, "tenant") || *text(held, "tenant") != scope->tenant
        || (heldTemplate == nullptr) != (templateId == nullptr) || (heldTemplate && *heldTemplate != *templateId))
        return std::unexpected(functionsError(StatusCode::failedPrecondition, "this proposal is not for this template"));
    const auto* heldDraft = held["draft"];
    // The user's edited draft wins over the stored one, so what is saved may differ from what the
    // model proposed. Preview and save build the file from the same value and so give the same
    // content for the same draft.
    const auto draft = sent ? *sent : (heldDraft ? cleanDraft(*heldDraft) : std::nullopt).value_or(AnyValue::Map{});
    const AnyValue drafted(draft);
    auto file = wordFile(drafted);
    if (!file) return std::unexpected(file.error());
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file->data()), file->size());
    if (*action == "preview") return AnyValue(AnyValue::Map{{"sampleBase64", AnyValue(DesktopCore::base64Encode(bytes))}});

    std::string recordPath;
    std::shared_ptr<Firestore> database;
    auto record = templatesRecord(engine, *scope, recordPath, database);
    if (recordPath.empty()) return std::unexpected(functionsError(StatusCode::notFound, "no such template list"));
    // A copy of the whole list, because the update at the end replaces the array as one value;
    // entries left out here would be lost.
    AnyValue::Array templates;
    if (const auto* branding = record["branding"]; branding)
        if (const auto* list = (*branding)["documentTemplates"]; list && list->arrayValue()) templates = *list->arrayValue();
    // Points into `templates`, or to its end for a new template. The array must not grow or shrink
    // until the entry is written back through it below.
    const auto existing = templateId ? std::ranges::find_if(templates, [&](const AnyValue& entry) {
        const auto* own = text(entry, "id");
        return own && *own == *templateId->stringValue();
    }) : templates.end();
    if (templateId && existing == templates.end()) return std::unexpected(functionsError(StatusCode::notFound, "no such template"));
    // Replacing a template does not lengthen the list, so the limit applies to new ones only.
    if (!templateId && templates.size() >= maximumFiles) return std::unexpected(functionsError(StatusCode::resourceExhausted, "at most 100 templates"));
    // Every save makes a new file, also for an existing template. The earlier file keeps its
    // in-use mark until release finds that the list no longer names it.
    const auto fileId = randomID();
    auto name = text(drafted, "name") ? *text(drafted, "name") : std::string();
    if (name.empty()) name = "Sjabloon";
    std::string safe;
    // Replaces characters that Windows does not allow in file names, and control characters, by an
    // underscore: "Brief: ouders/voogd" becomes "Brief_ ouders_voogd". The slash matters most,
    // since it would otherwise add a folder to the storage path. The template's own name keeps its
    // characters.
    for (const char c : name) safe += std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20 ? '_' : c;
    const auto folder = "tenantDocs/" + scope->tenant + "/adminDocs/files/" + fileId + "/";
    const auto object = fileId + "-" + safe + ".docx";
    const std::string wordType = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    // The order is object, file record, template list. Each step refers to the one before, so a
    // failure on the way leaves no record or template that points to something not yet stored.
    if (auto uploaded = engine.storage()->upload(folder + object, DesktopCore::Bytes(file->begin(), file->end()), wordType, {}, {}); !uploaded)
        return std::unexpected(uploaded.error());
    // Folder and object name are stored apart, as analyse expects them. The two template marks are
    // set at once, so a saved template needs no separate adopt call.
    const AnyValue::Map fileRecord{{"id", AnyValue(fileId)}, {"contentType", AnyValue(wordType)}, {"isGegenereerd", AnyValue(true)},
                                   {"file", AnyValue(object)}, {"storagePath", AnyValue(folder)}, {"tenant", AnyValue(scope->tenant)},
                                   {"visibility", AnyValue("admin")}, {"type", AnyValue("files")}, {"status", AnyValue("afgerond")},
                                   {"documentTemplateScope", AnyValue(scope->key())}, {"documentTemplateInUse", AnyValue(true)}};
    if (auto written = engine.firestore()->document("bestanden/" + fileId).set(fileRecord); !written) return std::unexpected(written.error());
    std::string body;
    if (const auto* list = drafted["paragraphs"]; list && list->arrayValue())
        for (const auto& entry : *list->arrayValue())
            if (const auto* words = text(entry, "text")) body += "<w:t>" + *words + "</w:t></w:p>";
    // Uses the same search as analyse, so a drafted template follows the same rules on names,
    // repeats and the limit of 100 fields.
    const auto fields = placeholderFields(body);
    // Each field becomes one text question on a single page, in the order in which the fields
    // appear in the document.
    AnyValue::Array elements;
    for (const auto& field : fields)
        elements.emplace_back(AnyValue::Map{{"type", AnyValue("text")}, {"name", *field["name"]}, {"title", *field["title"]}});
    const AnyValue survey(AnyValue::Map{{"title", AnyValue(name)},
                                        {"pages", AnyValue(AnyValue::Array{AnyValue(AnyValue::Map{{"name", AnyValue("page1")},
                                                                                                   {"elements", AnyValue(std::move(elements))}})})}});
    // Taken once, so a new template's "createdAt" and "updatedAt" are equal.
    const AnyValue now(DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now()));
    // An existing entry is copied with all its keys, so settings such as "enabled" and
    // "visualType" survive; only the keys set below change. A new entry takes its first file's id
    // as its own. After a second save "fileId" differs from "id", which is why namedFiles prefers
    // "fileId".
    AnyValue::Map entry = existing != templates.end() && existing->mapValue() ? *existing->mapValue() : AnyValue::Map{
        {"id", AnyValue(fileId)}, {"visualType", AnyValue("overig")}, {"enabled", AnyValue(true)}, {"createdAt", now}};
    entry.insert_or_assign("name", AnyValue(name));
    entry.insert_or_assign("description", draft.at("description"));
    entry.insert_or_assign("fileId", AnyValue(fileId));
    entry.insert_or_assign("fileName", AnyValue(safe + ".docx"));
    entry.insert_or_assign("fileUrl", AnyValue(""));
    entry.insert_or_assign("storagePath", AnyValue(folder + object));
    entry.insert_or_assign("fields", AnyValue(fields));
    entry.insert_or_assign("surveyJson", survey);
    entry.insert_or_assign("updatedAt", now);
    if (existing != templates.end()) *existing = AnyValue(entry);
    else templates.emplace_back(entry);
    // The dotted name replaces the list alone and leaves the rest of "branding" as it was. The
    // proposal is removed only after this succeeds, so a save that fails here can be repeated with
    // the same revision; whether the removal itself works does not affect the reply.
    if (auto written = database->document(recordPath).update({{"branding.documentTemplates", AnyValue(std::move(templates))}}); !written)
        return std::unexpected(written.error());
    (void)proposals.document(*revision).remove();
    // The id is the template's, which for an existing template is not the id of the file just
    // made.
    return AnyValue(AnyValue::Map{{"success", AnyValue(true)}, {"id", entry.at("id")}});
}

} // namespace

// The names are those the client calls, so changing one breaks its callers. These three need no
// language model and are registered apart from the drafting function.
void registerDocumentTemplateFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    auto& registry = backend->functionRegistry();
    registry.registerFunction("adoptDocumentTemplateFiles", engineFunction(backend, adopt));
    registry.registerFunction("releaseDocumentTemplateFiles", engineFunction(backend, release));
    registry.registerFunction("analyseerWordTemplate", engineFunction(backend, analyse));
}

// The server's address is copied into the lambda, because the registered function is called long
// after this one has returned.
void registerDocumentTemplateAiFunctions(const std::shared_ptr<LocalBackend>& backend, std::string modelServer)
{
    backend->functionRegistry().registerFunction(
        "authorDocumentTemplateWithAi", engineFunction(backend, [modelServer](LocalBackend& engine, const AnyValue& payload, const CallContext& context) {
            return author(engine, modelServer, payload, context);
        }));
}

} // namespace CloudBackend
