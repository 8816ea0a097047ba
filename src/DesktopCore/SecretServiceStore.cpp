// How secret items are read, written and removed through the Secret Service.

#include "DesktopCore/SecretServiceStore.h"

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <libsecret/secret.h>

namespace DesktopCore {

namespace {

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GHashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ObjectListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct SecretValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

using ServicePtr = std::unique_ptr<SecretService, GObjectDeleter>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectDeleter>;
using AttributesPtr = std::unique_ptr<GHashTable, GHashTableDeleter>;
using ObjectListPtr = std::unique_ptr<GList, ObjectListDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

const SecretSchema& itemSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.korvane.GenericPassword";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

std::int32_t statusFor(const GError* error)
{
    if (error->domain == SECRET_ERROR) {
        if (error->code == SECRET_ERROR_IS_LOCKED) return KeychainStatus::interactionNotAllowed;
        // NO_SUCH_OBJECT names a collection or an item that vanished mid-call; not a definite "no item".
        return KeychainStatus::failed;
    }
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) return KeychainStatus::userCanceled;
    // Connection failures (G_IO_ERROR: no bus socket, closed) and D-Bus errors (no such service,
    // no reply, remote errors libsecret does not translate).
    if (error->domain == G_IO_ERROR || error->domain == G_DBUS_ERROR) return KeychainStatus::notAvailable;
    // No session bus and none to start: with a display but without dbus-launch, GLib's autolaunch
    // fails to spawn it (Xvfb, ssh -X).
    if (error->domain == G_SPAWN_ERROR) return KeychainStatus::notAvailable;
    return KeychainStatus::failed;
}

// Owns the GError a call may set, and maps it to a status.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot()
    {
        if (m_error) g_error_free(m_error);
    }

    GError** out() { return &m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    // The error's status; `otherwise` when the call failed without saying why.
    std::int32_t status(std::int32_t otherwise = KeychainStatus::failed) const
    {
        return m_error ? statusFor(m_error) : otherwise;
    }

private:
    GError* m_error = nullptr;
};

// The attribute strings must outlive the table, which only points at them.
class Attributes {
public:
    Attributes(std::string_view service, std::string_view account)
        : m_service(service), m_account(account), m_table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(m_table.get(), const_cast<char*>("service"), m_service.data());
        g_hash_table_insert(m_table.get(), const_cast<char*>("account"), m_account.data());
    }
    GHashTable* get() const { return m_table.get(); }

private:
    std::string m_service;
    std::string m_account;
    AttributesPtr m_table;
};

std::expected<ServicePtr, std::int32_t> connect()
{
    ErrorSlot error;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
    if (!service) return std::unexpected(error.status(KeychainStatus::notAvailable));
    return ServicePtr(service);
}

// Unlocks one item or collection, which may prompt. Success, or the status of the refusal.
std::int32_t unlock(SecretService* service, gpointer object)
{
    GList single{object, nullptr, nullptr};
    ErrorSlot error;
    const gint count = secret_service_unlock_sync(service, &single, nullptr, nullptr, error.out());
    if (error) return error.status();
    // No error but nothing unlocked: the prompt was dismissed.
    return count > 0 ? KeychainStatus::success : KeychainStatus::userCanceled;
}

// The first matching item (unlocked ones come first), none when nothing matched, or a status.
std::expected<ObjectListPtr, std::int32_t> search(SecretService* service, const Attributes& attributes)
{
    ErrorSlot error;
    GList* items =
        secret_service_search_sync(service, &itemSchema(), attributes.get(), SECRET_SEARCH_NONE, nullptr, error.out());
    if (error) {
        g_list_free_full(items, g_object_unref);
        return std::unexpected(error.status());
    }
    return ObjectListPtr(items);
}

// An empty search is only definite when the collection we write to is readable: some services
// report nothing for a locked collection. A locked default collection is unlocked first.
std::expected<bool, std::int32_t> unlockDefaultCollection(SecretService* service)
{
    ErrorSlot error;
    CollectionPtr collection(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                              SECRET_COLLECTION_NONE, nullptr, error.out()));
    if (error) return std::unexpected(error.status());
    if (!collection || !secret_collection_get_locked(collection.get())) return false;
    const std::int32_t status = unlock(service, collection.get());
    if (status != KeychainStatus::success) return std::unexpected(status);
    return true;
}

// Set once the person dismissed making a keyring: the process asks no more.
std::atomic<bool> keyringDeclined{false};
// One question at a time: two writes that find no keyring must not both ask to make one.
std::mutex questionMutex;

// The default collection, or none when there is none yet (no question is asked).
std::expected<CollectionPtr, std::int32_t> defaultCollection(SecretService* service)
{
    ErrorSlot error;
    CollectionPtr collection(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                              SECRET_COLLECTION_NONE, nullptr, error.out()));
    if (error) return std::unexpected(error.status());
    return collection;
}

// Makes sure a default collection exists, asking the person to make one where there is none.
std::int32_t ensureDefaultCollection(SecretService* service)
{
    // The look happens under the lock too: while one write's question is open the service may
    // already list the collection it is making, still locked, and a write that went on to it
    // would put a second question.
    const std::lock_guard lock(questionMutex);
    if (keyringDeclined.load()) return KeychainStatus::userCanceled;
    auto existing = defaultCollection(service);
    if (!existing) return existing.error();
    if (*existing) return KeychainStatus::success;
    ErrorSlot error;
    CollectionPtr made(secret_collection_create_sync(service, "Default keyring", SECRET_COLLECTION_DEFAULT,
                                                     SECRET_COLLECTION_CREATE_NONE, nullptr, error.out()));
    if (made) return KeychainStatus::success;
    // The question was put and gave no keyring: the process asks no more. A dismissed prompt comes back with
    // no error, or with one naming the missing object, which libsecret words as a D-Bus error ("No such
    // secret collection at path: /"); that error is also a dismissal, not a missing service, or the next
    // write would put the question again.
    keyringDeclined.store(true);
    return KeychainStatus::userCanceled;
}

// The secret of an item found by a search, unlocking it first when needed (which may prompt).
std::expected<Bytes, std::int32_t> loadSecret(SecretService* service, SecretItem* item)
{
    if (secret_item_get_locked(item)) {
        const std::int32_t status = unlock(service, item);
        if (status != KeychainStatus::success) return std::unexpected(status);
    }
    ErrorSlot error;
    if (!secret_item_load_secret_sync(item, nullptr, error.out())) return std::unexpected(error.status());
    ValuePtr value(secret_item_get_secret(item));
    if (!value) return std::unexpected(KeychainStatus::interactionNotAllowed); // still locked
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return Bytes(reinterpret_cast<const std::uint8_t*>(bytes), reinterpret_cast<const std::uint8_t*>(bytes) + length);
}

// Every item of every collection, locked ones included (labels are readable while locked).
std::expected<ObjectListPtr, std::int32_t> allItems(SecretService* service)
{
    AttributesPtr none(g_hash_table_new(g_str_hash, g_str_equal));
    ErrorSlot error;
    GList* items = secret_service_search_sync(service, nullptr, none.get(), SECRET_SEARCH_ALL, nullptr, error.out());
    if (error) {
        g_list_free_full(items, g_object_unref);
        return std::unexpected(error.status());
    }
    return ObjectListPtr(items);
}

SecretItem* labelled(GList* items, std::string_view label)
{
    for (GList* node = items; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        gchar* text = secret_item_get_label(item);
        const bool match = text && std::string_view(text) == label;
        g_free(text);
        if (match) return item;
    }
    return nullptr;
}

} // namespace

std::expected<Bytes, std::int32_t> SecretServiceStore::readLabelled(std::string_view label)
{
    auto connection = connect();
    if (!connection) return std::unexpected(connection.error());
    SecretService* const secretService = connection->get();

    auto items = allItems(secretService);
    if (!items) return std::unexpected(items.error());
    SecretItem* item = labelled(items->get(), label);
    if (!item) {
        auto unlocked = unlockDefaultCollection(secretService);
        if (!unlocked) return std::unexpected(unlocked.error());
        if (*unlocked) {
            items = allItems(secretService);
            if (!items) return std::unexpected(items.error());
            item = labelled(items->get(), label);
        }
        if (!item) return std::unexpected(KeychainStatus::itemNotFound);
    }
    return loadSecret(secretService, item);
}

std::expected<Bytes, std::int32_t> SecretServiceStore::read(std::string_view service, std::string_view account)
{
    auto connection = connect();
    if (!connection) return std::unexpected(connection.error());
    SecretService* const secretService = connection->get();
    const Attributes attributes(service, account);

    auto items = search(secretService, attributes);
    if (!items) return std::unexpected(items.error());
    if (!*items) {
        auto unlocked = unlockDefaultCollection(secretService);
        if (!unlocked) return std::unexpected(unlocked.error());
        if (*unlocked) items = search(secretService, attributes);
        if (!items) return std::unexpected(items.error());
        if (!*items) return std::unexpected(KeychainStatus::itemNotFound);
    }

    return loadSecret(secretService, static_cast<SecretItem*>(items->get()->data));
}

std::int32_t SecretServiceStore::write(std::string_view service, std::string_view account, std::string_view label,
                                       std::span<const std::uint8_t> data)
{
    auto connection = connect();
    if (!connection) return connection.error();
    if (const auto status = ensureDefaultCollection(connection->get()); status != KeychainStatus::success) return status;
    const Attributes attributes(service, account);
    const std::string itemLabel(label);
    ValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()),
                                    "application/octet-stream"));
    ErrorSlot error;
    // Replaces the data of a matching item in the collection in place, so the old secret stays
    // until the new one is written.
    if (!secret_service_store_sync(connection->get(), &itemSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                   itemLabel.c_str(), value.get(), nullptr, error.out()))
        return error.status();
    return KeychainStatus::success;
}

bool SecretServiceStore::writesWithoutQuestion()
{
    auto connection = connect();
    if (!connection) return false;
    auto collection = defaultCollection(connection->get());
    return collection && *collection && !secret_collection_get_locked(collection->get());
}

std::int32_t SecretServiceStore::remove(std::string_view service, std::string_view account)
{
    auto connection = connect();
    if (!connection) return connection.error();
    const Attributes attributes(service, account);
    ErrorSlot error;
    if (secret_service_clear_sync(connection->get(), &itemSchema(), attributes.get(), nullptr, error.out()))
        return KeychainStatus::success;
    return error.status(KeychainStatus::itemNotFound);
}

} // namespace DesktopCore
