// How the local backend reads a seed file and writes its tenants, users, documents and files.

#include "CloudBackend/Server/BackendSeed.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Server/SeedDates.h"
#include "CloudBackend/Wire/ValueWire.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/Expected.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace CloudBackend {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

// A refusal of the seed itself carries invalidArgument. Errors from the engine's own calls do not
// come through here: seedUser, seedDocument and seedObject keep the engine's code and only put
// "seed: " and the place in front of its message.
BackendError seedError(std::string message)
{
    return BackendError(Service::firestore, StatusCode::invalidArgument, fmt::format("seed: {}", message));
}

// Stops at the first member that is not in `allowed`. A missing member passes, and the types of
// the values are not looked at; both are left to the code that reads the member.
std::expected<void, BackendError> checkMembers(const JSONValue& object, std::initializer_list<std::string_view> allowed,
                                               std::string_view place)
{
    if (!object.objectValue()) return std::unexpected(seedError(fmt::format("{}: expected an object", place)));
    for (const auto& [key, value] : *object.objectValue()) {
        (void)value;
        bool known = false;
        for (const auto name : allowed)
            known |= key == name;
        if (!known) return std::unexpected(seedError(fmt::format("{}: unknown member \"{}\"", place, key)));
    }
    return {};
}

// An absent optional member comes back as an empty string, so callers cannot tell it from a given
// "". A present value that is no string is refused even when the member is optional, and
// `required` guards against absence only: a given "" passes it.
std::expected<std::string, BackendError> stringMember(const JSONValue& object, std::string_view key,
                                                      std::string_view place, bool required)
{
    const auto* value = object[key];
    if (!value) {
        if (required) return std::unexpected(seedError(fmt::format("{}.{}: missing", place, key)));
        return std::string();
    }
    if (!value->stringValue()) return std::unexpected(seedError(fmt::format("{}.{}: expected a string", place, key)));
    return *value->stringValue();
}

// Null stands both for an absent member and for one that is no array. checkShape must therefore
// have refused the second case first, or a mistyped section would be skipped without a word.
const JSONValue::Array* arrayMember(const JSONValue& seed, std::string_view key)
{
    const auto* value = seed[key];
    return value ? value->arrayValue() : nullptr;
}

// Fills a NewUser from the entry and lets a single createUser call decide the outcome: created,
// already there, or an error that ends the seeding. Exactly one of the two user counters goes up
// on success.
std::expected<void, BackendError> seedUser(LocalBackend& backend, const JSONValue& entry, const std::string& place,
                                           SeedSummary& summary)
{
    TRY(checkMembers(
        entry,
        {"email", "password", "uid", "tenantId", "displayName", "photoUrl", "customClaims", "disabled", "providers"},
        place));
    NewUser user;
    user.email = TRY(stringMember(entry, "email", place, false));
    user.uid = TRY(stringMember(entry, "uid", place, false));
    user.displayName = TRY(stringMember(entry, "displayName", place, false));
    user.photoURL = TRY(stringMember(entry, "photoUrl", place, false));
    // Asked for only when the key is there, so an entry without a password leaves the field at its
    // default, while a given "" is handed to the engine as it stands.
    if (entry["password"]) user.password = TRY(stringMember(entry, "password", place, true));
    // An empty tenantId counts as none given, and definedKeys reads it the same way; the two must
    // agree for the conflict check to compare what is really created.
    if (const auto tenant = TRY(stringMember(entry, "tenantId", place, false)); !tenant.empty()) user.tenantID = tenant;
    if (const auto* claims = entry["customClaims"]) {
        if (!claims->objectValue())
            return std::unexpected(seedError(fmt::format("{}.customClaims: expected an object", place)));
        // The object check above is what allows mapValue() to be dereferenced here without a test.
        user.customClaims = *claims->anyValue().mapValue();
    }
    if (const auto* disabled = entry["disabled"]) {
        if (!disabled->boolValue())
            return std::unexpected(seedError(fmt::format("{}.disabled: expected a Boolean", place)));
        user.disabled = *disabled->boolValue();
    }
    if (const auto* providers = entry["providers"]) {
        if (!providers->arrayValue())
            return std::unexpected(seedError(fmt::format("{}.providers: expected an array", place)));
        for (const auto& provider : *providers->arrayValue()) {
            if (!provider.stringValue())
                return std::unexpected(seedError(fmt::format("{}.providers: expected strings", place)));
            user.providerIDs.push_back(*provider.stringValue());
        }
    }
    auto created = backend.identity().createUser(user);
    if (created) {
        ++summary.users;
        return {};
    }
    // A user who is already there is a success, so the same seed can be applied again to a kept
    // data folder. Nothing of the entry is written then: a password or claim changed in the seed
    // does not reach the existing user.
    if (created.error().code == StatusCode::alreadyExists) {
        ++summary.existingUsers;
        return {};
    }
    // The code and reason of the engine's error stay and only the message gains the place, as in
    // "seed: a.json: users[2]: ...".
    auto error = created.error();
    error.message = fmt::format("seed: {}: {}", place, error.message);
    return std::unexpected(std::move(error));
}

constexpr std::string_view storageLinkPrefix = "storage-link:";

// Writes one document and notes the fields that need a download link later. The caller counts the
// document, once this has succeeded.
std::expected<void, BackendError> seedDocument(LocalBackend& backend, const JSONValue& entry, const std::string& place,
                                               SeedSummary& summary)
{
    TRY(checkMembers(entry, {"path", "database", "data", "fields"}, place));
    const auto path = TRY(stringMember(entry, "path", place, true));
    auto database = TRY(stringMember(entry, "database", place, false));
    if (database.empty()) database = std::string(defaultDatabaseName);
    const auto* data = entry["data"];
    const auto* fields = entry["fields"];
    // Equal answers mean both members are there or neither is, and either case is refused.
    if ((data != nullptr) == (fields != nullptr))
        return std::unexpected(seedError(fmt::format("{}: expected exactly one of data, fields", place)));
    DocumentData document;
    if (data) {
        if (!data->objectValue()) return std::unexpected(seedError(fmt::format("{}.data: expected an object", place)));
        document = *data->anyValue().mapValue();
    } else {
        auto decoded = RestWire::decodeFields(*fields, backend.options().projectID);
        if (!decoded) return std::unexpected(seedError(fmt::format("{}.fields: {}", place, decoded.error().message)));
        document = std::move(*decoded);
    }
    // Looks at top-level strings only; a marker nested in a map or an array is stored as plain
    // text and never linked. The document is first written with the marker still in it, and
    // linkSeededStorage later replaces it. "storage-link:a/b.pdf" is noted with the object path
    // "a/b.pdf".
    for (const auto& [field, value] : document)
        if (const auto* text = value.stringValue(); text && text->starts_with(storageLinkPrefix))
            summary.storageLinks.push_back({database, path, field, text->substr(storageLinkPrefix.size())});
    auto written = backend.firestore(database)->document(path).set(document);
    if (!written) {
        auto error = written.error();
        error.message = fmt::format("seed: {}: {}", place, error.message);
        return std::unexpected(std::move(error));
    }
    return {};
}

// A storage object, its bytes in Base64, for records that point at a stored file.
std::expected<void, BackendError> seedObject(LocalBackend& backend, const JSONValue& entry, const std::string& place)
{
    TRY(checkMembers(entry, {"name", "contentType", "base64"}, place));
    const auto name = TRY(stringMember(entry, "name", place, true));
    const auto contentType = TRY(stringMember(entry, "contentType", place, true));
    const auto encoded = TRY(stringMember(entry, "base64", place, true));
    const auto bytes = DesktopCore::base64Decode(encoded);
    // stringMember lets an empty name through, as it checks for presence only, so it is caught
    // here together with bytes that do not decode.
    if (name.empty() || !bytes) return std::unexpected(seedError(fmt::format("{}: expected a name and Base64 bytes", place)));
    auto stored = backend.storage()->upload(name, *bytes, contentType, {}, {});
    if (!stored) {
        auto error = stored.error();
        error.message = fmt::format("seed: {}: {}", place, error.message);
        return std::unexpected(std::move(error));
    }
    return {};
}

// One seed of several, and where it came from (a file's path; empty for a seed handed in whole).
struct SeedPart {
    std::string source;
    // Not owned: the parsed seed must stay alive, and at the same address, for as long as the part
    // is used. Dates moved in the seed afterwards are seen through this pointer.
    const JSONValue* seed;
};

// "users[0]" becomes "a.json: users[0]" for a seed from that file, and stays "users[0]" for a seed
// without a source.
std::string placeIn(const SeedPart& part, std::string_view place)
{
    return part.source.empty() ? std::string(place) : fmt::format("{}: {}", part.source, place);
}

// Covers the sections and, for tenants, that each entry is an object. The members of a user,
// document or object are checked by seedUser, seedDocument and seedObject when the entry's turn
// comes.
std::expected<void, BackendError> checkShape(const SeedPart& part)
{
    TRY(checkMembers(*part.seed, {"tenants", "users", "documents", "objects", "writtenFor"},
                     part.source.empty() ? "seed" : part.source));
    // applySeedFile dereferences this text without a test, relying on the check here.
    if (const auto* written = (*part.seed)["writtenFor"];
        written && !(written->stringValue() && parseSeedDay(*written->stringValue())))
        return std::unexpected(seedError(fmt::format("{}: expected a day as YYYY-MM-DD", placeIn(part, "writtenFor"))));
    for (const auto key : {"tenants", "users", "documents", "objects"})
        if ((*part.seed)[key] && !(*part.seed)[key]->arrayValue())
            return std::unexpected(seedError(fmt::format("{}: expected an array", placeIn(part, key))));
    if (const auto* tenants = arrayMember(*part.seed, "tenants"))
        for (std::size_t index = 0; index < tenants->size(); ++index)
            if (!(*tenants)[index].objectValue())
                return std::unexpected(seedError(fmt::format("{}: expected an object", placeIn(part, fmt::format("tenants[{}]", index)))));
    return {};
}

// A lenient read for the conflict check: a value that is absent or no string gives an empty text
// and so no key. The strict stringMember reports the wrong type when the entry is applied.
std::string textMember(const JSONValue& entry, std::string_view key)
{
    const auto* value = entry[key];
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

// Changes A to Z only, whatever the locale; other bytes, such as those of accented letters in
// UTF-8, stay as they are.
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// What a seed entry defines that a later file would silently keep or overwrite: a tenant of the
// public list (its identity tenant and its database key), a user (by uid, or by e-mail address as
// the engine compares them, within the identity tenant) and a document (database and path).
std::vector<std::string> definedKeys(const JSONValue& seed)
{
    // Each key is also the opening of the error message, so it is worded for a reader, as in:
    // users: uid "u1" of tenant "t1". A user with both a uid and an e-mail address gives two keys,
    // and a clash on either is enough.
    std::vector<std::string> keys;
    if (const auto* tenants = arrayMember(seed, "tenants"))
        for (const auto& tenant : *tenants)
            for (const auto member : {"tenantId", "tenant"})
                if (const auto value = textMember(tenant, member); !value.empty())
                    keys.push_back(fmt::format("tenants: {} \"{}\"", member, value));
    if (const auto* users = arrayMember(seed, "users"))
        for (const auto& user : *users) {
            const auto tenant = textMember(user, "tenantId");
            // Part of the key, so uid "u1" of tenant "t1" and uid "u1" without a tenant may stand
            // in different files.
            const auto where = tenant.empty() ? std::string() : fmt::format(" of tenant \"{}\"", tenant);
            if (const auto uid = textMember(user, "uid"); !uid.empty())
                keys.push_back(fmt::format("users: uid \"{}\"{}", uid, where));
            if (const auto email = textMember(user, "email"); !email.empty())
                keys.push_back(fmt::format("users: email \"{}\"{}", lowered(email), where));
        }
    if (const auto* documents = arrayMember(seed, "documents"))
        for (const auto& document : *documents) {
            // The same default as in seedDocument, so an entry that leaves the database out
            // clashes with one that names the default database.
            auto database = textMember(document, "database");
            if (database.empty()) database = std::string(defaultDatabaseName);
            if (const auto path = textMember(document, "path"); !path.empty())
                keys.push_back(fmt::format("documents: \"{}\" in database \"{}\"", path, database));
        }
    return keys;
}

// Two seeds defining the same tenant, user or document would each lose silently to the other;
// within one seed, repeats keep today's meaning (the first user stays, the last document wins).
std::expected<void, BackendError> checkConflicts(const std::vector<SeedPart>& parts)
{
    std::map<std::string, const SeedPart*> owners;
    for (const auto& part : parts) {
        const auto keys = definedKeys(*part.seed);
        for (const auto& key : keys) {
            const auto owner = owners.find(key);
            if (owner != owners.end())
                return std::unexpected(seedError(
                    fmt::format("{} is defined in both {} and {}", key, owner->second->source, part.source)));
        }
        // Added only after all of this seed's keys were looked up; in a single loop, a repeat
        // within one seed would be refused as a conflict with itself. If a.json lists a document
        // twice it passes, and b.json listing it as well is refused, naming both files.
        for (const auto& key : keys)
            owners.emplace(key, &part);
    }
    return {};
}

// Checks every seed before anything is written, so a faulty folder changes nothing; then the
// tenant lists joined in order, the users and the documents, seed by seed.
std::expected<SeedSummary, BackendError> applySeeds(LocalBackend& backend, const std::vector<SeedPart>& parts)
{
    for (const auto& part : parts)
        TRY(checkShape(part));
    TRY(checkConflicts(parts));

    SeedSummary summary;
    // Empty when no seed has a "tenants" member, and the registered list is then left alone. An
    // empty "tenants" array still registers a list, one without entries.
    std::optional<AnyValue::Array> tenantList;
    for (const auto& part : parts)
        if (const auto* tenants = arrayMember(*part.seed, "tenants")) {
            if (!tenantList) tenantList.emplace();
            for (const auto& tenant : *tenants)
                tenantList->push_back(tenant.anyValue());
        }
    if (tenantList) {
        // Counted before the list is moved away in the next statement.
        summary.tenants = tenantList->size();
        registerPublicTenantList(backend.functionRegistry(), std::move(*tenantList));
    }
    // Each kind goes through all seeds before the next kind starts, so the users of the last file
    // exist before the first file's documents are written.
    for (const auto& part : parts)
        if (const auto* users = arrayMember(*part.seed, "users"))
            for (std::size_t index = 0; index < users->size(); ++index)
                TRY(seedUser(backend, (*users)[index], placeIn(part, fmt::format("users[{}]", index)), summary));
    for (const auto& part : parts)
        if (const auto* documents = arrayMember(*part.seed, "documents"))
            for (std::size_t index = 0; index < documents->size(); ++index) {
                TRY(seedDocument(backend, (*documents)[index], placeIn(part, fmt::format("documents[{}]", index)), summary));
                ++summary.documents;
            }
    for (const auto& part : parts)
        if (const auto* objects = arrayMember(*part.seed, "objects"))
            for (std::size_t index = 0; index < objects->size(); ++index)
                TRY(seedObject(backend, (*objects)[index], placeIn(part, fmt::format("objects[{}]", index))));
    return summary;
}

std::expected<JSONValue, BackendError> readSeedFile(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::unexpected(seedError(fmt::format("cannot read {}", file.string())));
    std::ostringstream text;
    text << stream.rdbuf();
    auto json = JSONValue::parse(text.str());
    if (!json)
        return std::unexpected(seedError(fmt::format("{} is not JSON: {}", file.string(), json.error().message)));
    return std::move(*json);
}

// A folder's seed files: its ".json" files, hidden ones left out, in name order.
std::expected<std::vector<std::filesystem::path>, BackendError> seedFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // Opening the folder and stepping through it report failure in `error` instead of throwing.
    // The loop ends on failure as well as at the end, which is why `error` is tested again after
    // it.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const auto name = entry->path().filename().string();
        // Kept apart from `error`, so an entry whose type cannot be read, such as a dangling link,
        // is skipped and does not end the whole listing.
        std::error_code kind;
        // The extension is compared exactly, so "a.JSON" is left out, and subfolders are not
        // entered.
        if (name.starts_with('.') || entry->path().extension() != ".json" || !entry->is_regular_file(kind)) continue;
        files.push_back(entry->path());
    }
    if (error) return std::unexpected(seedError(fmt::format("cannot read {}: {}", folder.string(), error.message())));
    if (files.empty()) return std::unexpected(seedError(fmt::format("{} holds no seed files (*.json)", folder.string())));
    // A directory is listed in no particular order, while the order of files decides that of the
    // joined tenant list. Names compare as bytes: "10.json" comes before "2.json", and capitals
    // before small letters.
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    return files;
}

} // namespace

// The reply is built once and kept inside the registered function, which gives out a copy on each
// call and looks at neither the payload nor the caller. A changed list therefore needs a new
// registration.
void registerPublicTenantList(LocalFunctionRegistry& registry, AnyValue::Array tenants)
{
    AnyValue::Map reply;
    reply.emplace("tenants", AnyValue(std::move(tenants)));
    // Seeding again brings the list of the new seed.
    registry.replaceFunction(
        std::string(publicTenantListFunction),
        [reply = AnyValue(std::move(reply))](const AnyValue&, const CallContext&, const StreamMessageHandler&)
            -> std::expected<AnyValue, BackendError> { return reply; },
        true);
}

// Treats a single file as a folder of one. All files are read and parsed first, then checked, then
// their dates are moved in memory, and only then does applySeeds write.
std::expected<SeedSummary, BackendError> applySeedFile(LocalBackend& backend, const std::filesystem::path& path,
                                                       const SeedOptions& options)
{
    std::error_code error;
    // Also false for a path that does not exist, which then goes the way of a single file and is
    // refused by readSeedFile as unreadable.
    const bool folder = std::filesystem::is_directory(path, error);
    std::vector<std::filesystem::path> files;
    if (folder) files = TRY(seedFiles(path));
    else files.push_back(path);
    std::vector<JSONValue> seeds;
    seeds.reserve(files.size());
    for (const auto& file : files)
        seeds.push_back(TRY(readSeedFile(file)));
    // Filled only once `seeds` is complete, since the parts point at its elements and growing the
    // vector could move them.
    std::vector<SeedPart> parts;
    for (std::size_t index = 0; index < files.size(); ++index)
        parts.push_back({files[index].string(), &seeds[index]});
    // Must come before the loop below, which reads "writtenFor" without testing its type or form.
    // applySeeds checks again for itself, after the dates have moved.
    for (const auto& part : parts)
        TRY(checkShape(part));
    // The whole folder moves as one: its files refer to each other's dated records.
    std::optional<std::chrono::sys_days> written;
    // The seed that gave the day, kept so that a second one can be refused by naming both. The
    // second is refused even when it gives the same day.
    const SeedPart* writer = nullptr;
    for (const auto& part : parts)
        if (const auto* day = (*part.seed)["writtenFor"]) {
            if (writer)
                return std::unexpected(seedError(fmt::format("writtenFor is given in both {} and {}", writer->source, part.source)));
            written = parseSeedDay(*day->stringValue());
            writer = &part;
        }
    // Without a day in the seed, or without `today`, all dates stay as written. One file's day
    // moves the others too: written for day D and applied on D+10, a record dated D-5 in any of
    // the files becomes D+5.
    if (written && options.today) {
        const auto shift = SeedShift::between(*written, *options.today);
        // The documents' and the tenant list's texts only: a stored object's bytes are its own.
        for (auto& seed : seeds)
            for (const auto* key : {"documents", "tenants"})
                if (auto* entries = seed[key]) moveDates(*entries, shift);
    }
    return applySeeds(backend, parts);
}

// Runs after the seed is applied and the server has started: the address holds the server's port,
// which the system may have picked, and the token key is drawn anew on each start. Each link is an
// update of its one field, leaving the rest of the document alone, and the first failure ends the
// run.
std::expected<void, BackendError> linkSeededStorage(LocalBackend& backend, const SeedSummary& summary,
                                                    const std::function<std::string(std::string_view objectPath)>& downloadURL)
{
    for (const auto& link : summary.storageLinks)
        TRY(backend.firestore(link.database)->document(link.document).update(DocumentData{{link.field, downloadURL(link.objectPath)}}));
    return {};
}

} // namespace CloudBackend
