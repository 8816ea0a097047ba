#include "CloudBackend/Server/BackendSeed.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Wire/ValueWire.h"
#include "DesktopCore/Expected.h"

#include <fmt/format.h>

#include <fstream>
#include <initializer_list>
#include <sstream>

namespace CloudBackend {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

BackendError seedError(std::string message)
{
    return BackendError(Service::firestore, StatusCode::invalidArgument, fmt::format("seed: {}", message));
}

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

const JSONValue::Array* arrayMember(const JSONValue& seed, std::string_view key)
{
    const auto* value = seed[key];
    return value ? value->arrayValue() : nullptr;
}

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
    if (entry["password"]) user.password = TRY(stringMember(entry, "password", place, true));
    if (const auto tenant = TRY(stringMember(entry, "tenantId", place, false)); !tenant.empty()) user.tenantID = tenant;
    if (const auto* claims = entry["customClaims"]) {
        if (!claims->objectValue())
            return std::unexpected(seedError(fmt::format("{}.customClaims: expected an object", place)));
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
    if (created.error().code == StatusCode::alreadyExists) {
        ++summary.existingUsers;
        return {};
    }
    auto error = created.error();
    error.message = fmt::format("seed: {}: {}", place, error.message);
    return std::unexpected(std::move(error));
}

std::expected<void, BackendError> seedDocument(LocalBackend& backend, const JSONValue& entry, const std::string& place)
{
    TRY(checkMembers(entry, {"path", "database", "data", "fields"}, place));
    const auto path = TRY(stringMember(entry, "path", place, true));
    auto database = TRY(stringMember(entry, "database", place, false));
    if (database.empty()) database = std::string(defaultDatabaseName);
    const auto* data = entry["data"];
    const auto* fields = entry["fields"];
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
    auto written = backend.firestore(database)->document(path).set(document);
    if (!written) {
        auto error = written.error();
        error.message = fmt::format("seed: {}: {}", place, error.message);
        return std::unexpected(std::move(error));
    }
    return {};
}

} // namespace

void registerPublicTenantList(LocalFunctionRegistry& registry, AnyValue::Array tenants)
{
    AnyValue::Map reply;
    reply.emplace("tenants", AnyValue(std::move(tenants)));
    registry.registerFunction(
        std::string(publicTenantListFunction),
        [reply = AnyValue(std::move(reply))](const AnyValue&, const CallContext&, const StreamMessageHandler&)
            -> std::expected<AnyValue, BackendError> { return reply; },
        true);
}

std::expected<SeedSummary, BackendError> applySeed(LocalBackend& backend, const JSONValue& seed)
{
    TRY(checkMembers(seed, {"tenants", "users", "documents"}, "seed"));
    for (const auto key : {"tenants", "users", "documents"})
        if (seed[key] && !seed[key]->arrayValue())
            return std::unexpected(seedError(fmt::format("{}: expected an array", key)));

    SeedSummary summary;
    if (const auto* tenants = arrayMember(seed, "tenants")) {
        AnyValue::Array entries;
        for (std::size_t index = 0; index < tenants->size(); ++index) {
            if (!(*tenants)[index].objectValue())
                return std::unexpected(seedError(fmt::format("tenants[{}]: expected an object", index)));
            entries.push_back((*tenants)[index].anyValue());
        }
        summary.tenants = entries.size();
        registerPublicTenantList(backend.functionRegistry(), std::move(entries));
    }
    if (const auto* users = arrayMember(seed, "users"))
        for (std::size_t index = 0; index < users->size(); ++index)
            TRY(seedUser(backend, (*users)[index], fmt::format("users[{}]", index), summary));
    if (const auto* documents = arrayMember(seed, "documents")) {
        for (std::size_t index = 0; index < documents->size(); ++index) {
            TRY(seedDocument(backend, (*documents)[index], fmt::format("documents[{}]", index)));
            ++summary.documents;
        }
    }
    return summary;
}

std::expected<SeedSummary, BackendError> applySeedFile(LocalBackend& backend, const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::unexpected(seedError(fmt::format("cannot read {}", file.string())));
    std::ostringstream text;
    text << stream.rdbuf();
    auto json = JSONValue::parse(text.str());
    if (!json)
        return std::unexpected(seedError(fmt::format("{} is not JSON: {}", file.string(), json.error().message)));
    return applySeed(backend, *json);
}

} // namespace CloudBackend
