// How secret items are kept in the user's own file, and the keyring that falls back to it.

#include "DesktopCore/FileSecretStore.h"

#include "DesktopCore/AppFolders.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/FileDescriptor.h"
#include "DesktopCore/FileLock.h"
#include "DesktopCore/JSONValue.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DesktopCore {

namespace {

// Keeps secret items as base64 text in a JSON file and puts a keyring in front of it. The file
// store caches no items between calls: it loads the file anew, changes the loaded list and has
// save() write it back whole. The changing calls take the mutex first, then the file lock, and
// hold both from load() to save(). FallbackSecretStore chooses between keyring and file by the
// keyring's status codes and by whether the file already holds items.
struct Item {
    std::string service;
    std::string account;
    std::string label;
    Bytes data;
};

using Items = std::vector<Item>;

// Kept once made: removing a lock file another process waits on would let a third lock a new one.
std::filesystem::path lockPath(const std::filesystem::path& file)
{
    // For "/a/keys.json" this gives "/a/.keys.json.lock". The lock needs a file of its own because
    // save() renames a new file over the data file, so a lock on the data file would stay with the
    // replaced one.
    return file.parent_path() / ("." + file.filename().string() + ".lock");
}

// The items of the file; none when it is missing, failed when it cannot be read or is not ours.
std::expected<Items, std::int32_t> load(const std::filesystem::path& file)
{
    if (!file.is_absolute()) return Items{};
    // O_NOFOLLOW makes a symbolic link in the last path component fail to open, which ends as
    // failed, not as an empty store.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        if (errno == ENOENT) return Items{};
        return std::unexpected(KeychainStatus::failed);
    }
    // Checked on the open descriptor, not the path, so the file examined is the one read. Mode
    // 0644 gives 0644 & 077 = 044, not zero, so it is set to 0600 first.
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::unexpected(KeychainStatus::failed);
    // Loosened by hand or by a copy: closed again before anything is read.
    if ((status.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) return std::unexpected(KeychainStatus::failed);
    std::string text;
    char buffer[4096];
    for (;;) {
        const auto got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(KeychainStatus::failed);
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    const auto json = JSONValue::parse(text);
    const auto* list = json ? (*json)["items"] : nullptr;
    // Text without an "items" array is failed, not empty: taken as empty, the next write would
    // replace whatever the file held.
    if (!list || !list->arrayValue()) return std::unexpected(KeychainStatus::failed);
    Items items;
    for (const auto& entry : *list->arrayValue()) {
        const auto* service = entry["service"];
        const auto* account = entry["account"];
        const auto* label = entry["label"];
        const auto* data = entry["data"];
        // One bad entry fails the whole load, since skipping it would drop it for good at the next
        // save. Only the label may be absent; it then becomes empty.
        if (!service || !service->stringValue() || !account || !account->stringValue() || !data || !data->stringValue())
            return std::unexpected(KeychainStatus::failed);
        auto bytes = base64Decode(*data->stringValue());
        if (!bytes) return std::unexpected(KeychainStatus::failed);
        items.push_back({*service->stringValue(), *account->stringValue(),
                         label && label->stringValue() ? *label->stringValue() : std::string(), std::move(*bytes)});
    }
    return items;
}

// write() may take only part of the text: if 4096 of 10000 bytes go out, the remaining 5904 are
// tried next. A result of 0 counts as failure, so the loop can't spin without progress.
bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const auto written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Replaces the file with `items` in one rename; no items remove it.
std::int32_t save(const std::filesystem::path& file, const Items& items)
{
    // The last item's removal ends here. A file that is already gone counts as success.
    if (items.empty()) {
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) return KeychainStatus::ioError;
        return KeychainStatus::success;
    }
    JSONValue::Array list;
    for (const auto& item : items)
        list.push_back(JSONValue::object({{"service", item.service},
                                          {"account", item.account},
                                          {"label", item.label},
                                          {"data", base64Encode(item.data)}}));
    const std::string text = JSONValue::object({{"items", JSONValue(std::move(list))}}).jsonString(true) + "\n";
    // The temporary file sits in the same folder because rename() can't cross file systems.
    // mkostemp() replaces the X's in this string, which then names the real file for the rename
    // and the unlink.
    std::string temporary = (file.parent_path() / (file.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) return KeychainStatus::ioError;
    // The data is synced before the rename, so that a crash can't leave the final name pointing at
    // unfinished contents.
    const bool written = ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), text) && ::fsync(fd.get()) == 0;
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return KeychainStatus::ioError;
    }
    // Syncing the folder makes the rename itself durable. Its result doesn't change the status, as
    // the new file is already in place.
    FileDescriptor folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return KeychainStatus::success;
}

auto findItem(Items& items, std::string_view service, std::string_view account)
{
    return std::ranges::find_if(items, [&](const Item& item) { return item.service == service && item.account == account; });
}

} // namespace

FileSecretStore::FileSecretStore(std::filesystem::path file) : file_(std::move(file)) {}

std::expected<Bytes, std::int32_t> FileSecretStore::read(std::string_view service, std::string_view account)
{
    std::lock_guard lock(mutex_);
    // Reading takes no file lock: save() swaps files by rename, so an open sees either the old
    // file or the new one, each complete.
    auto items = load(file_);
    if (!items) return std::unexpected(items.error());
    const auto found = findItem(*items, service, account);
    if (found == items->end()) return std::unexpected(KeychainStatus::itemNotFound);
    return std::move(found->data);
}

std::int32_t FileSecretStore::write(std::string_view service, std::string_view account, std::string_view label,
                                    std::span<const std::uint8_t> data)
{
    std::lock_guard lock(mutex_);
    // A relative place would put secrets wherever the process happens to run.
    if (!file_.is_absolute() || !AppFolders::makeFolder(file_.parent_path())) return KeychainStatus::ioError;
    // The folder had to be made first, because the lock file is created inside it. Loading only
    // after the lock is held brings in items another process has just saved; a list loaded earlier
    // would overwrite them.
    const FileLock locked(lockPath(file_));
    if (!locked.isLocked()) return KeychainStatus::ioError;
    auto items = load(file_);
    if (!items) return items.error();
    Item item{std::string(service), std::string(account), std::string(label), Bytes(data.begin(), data.end())};
    if (auto found = findItem(*items, service, account); found != items->end())
        *found = std::move(item);
    else
        items->push_back(std::move(item));
    return save(file_, *items);
}

std::int32_t FileSecretStore::remove(std::string_view service, std::string_view account)
{
    std::lock_guard lock(mutex_);
    std::error_code error;
    // Tested before locking, since FileLock creates its file: removing from a store that was never
    // written leaves no lock file behind.
    if (!file_.is_absolute() || !std::filesystem::exists(file_, error)) return KeychainStatus::itemNotFound;
    const FileLock locked(lockPath(file_));
    if (!locked.isLocked()) return KeychainStatus::ioError;
    auto items = load(file_);
    if (!items) return items.error();
    const auto found = findItem(*items, service, account);
    if (found == items->end()) return KeychainStatus::itemNotFound;
    items->erase(found);
    return save(file_, *items);
}

bool FileSecretStore::holdsItems() const
{
    // The mutex isn't recursive, so this calls load() directly, as the other methods do, and never
    // a public method that locks again.
    std::lock_guard lock(mutex_);
    const auto items = load(file_);
    return items && !items->empty();
}

std::optional<std::string> FileSecretStore::label(std::string_view service, std::string_view account) const
{
    std::lock_guard lock(mutex_);
    auto items = load(file_);
    if (!items) return std::nullopt;
    const auto found = findItem(*items, service, account);
    if (found == items->end()) return std::nullopt;
    return found->label;
}

FallbackSecretStore::FallbackSecretStore(std::shared_ptr<SecretStore> keyring, std::shared_ptr<FileSecretStore> file)
    : keyring_(std::move(keyring)), file_(std::move(file))
{
}

std::expected<Bytes, std::int32_t> FallbackSecretStore::read(std::string_view service, std::string_view account)
{
    // The keyring is asked first, but an item in the file wins over its answer: with "old" in the
    // keyring and "new" in the file, the caller gets "new".
    auto kept = keyring_->read(service, account);
    if (!kept && kept.error() == KeychainStatus::notAvailable) {
        auto filed = file_->read(service, account);
        if (!filed && filed.error() != KeychainStatus::itemNotFound) return std::unexpected(KeychainStatus::notAvailable);
        return filed;
    }
    auto filed = file_->read(service, account);
    // With no usable item in the file, the keyring's own result stands, value or error.
    if (!filed) return kept;
    // The keyring answers again: the item moves into it, and leaves the file only once it is there;
    // not where the move would ask the person something they were asked before.
    if (!keyring_->writesWithoutQuestion()) return filed;
    const auto label = file_->label(service, account).value_or(std::string());
    // If the keyring refuses the write, the file keeps the item and a later read tries the move
    // again. The caller gets the value either way.
    if (keyring_->write(service, account, label, *filed) == KeychainStatus::success) file_->remove(service, account);
    return filed;
}

std::int32_t FallbackSecretStore::write(std::string_view service, std::string_view account, std::string_view label,
                                        std::span<const std::uint8_t> data)
{
    // Secrets already in the file: the keyring was away or declined, and is not asked again.
    const bool fileInUse = file_->holdsItems();
    // userCanceled stands in for a question that isn't asked, which sends the secret down the same
    // path to the file as a real refusal.
    const auto status = fileInUse && !keyring_->writesWithoutQuestion()
                            ? KeychainStatus::userCanceled
                            : keyring_->write(service, account, label, data);
    if (status == KeychainStatus::success) {
        // A copy left from a time without keyring would come back on the next read.
        file_->remove(service, account);
        return status;
    }
    // Any other keyring error goes back to the caller and nothing is written to the file.
    if (status != KeychainStatus::notAvailable && status != KeychainStatus::userCanceled) return status;
    return file_->write(service, account, label, data) == KeychainStatus::success ? KeychainStatus::success
                                                                                  : KeychainStatus::notAvailable;
}

std::int32_t FallbackSecretStore::remove(std::string_view service, std::string_view account)
{
    const auto kept = keyring_->remove(service, account);
    // Both places are cleared whatever the keyring answered, since a copy left in the file would
    // be returned by the next read.
    const auto filed = file_->remove(service, account);
    if (kept == KeychainStatus::success || filed == KeychainStatus::success) return KeychainStatus::success;
    // When the keyring had nothing to remove or didn't answer, the file's status decides:
    // notAvailable with itemNotFound gives itemNotFound. Other keyring errors are returned as they
    // are.
    if (kept == KeychainStatus::itemNotFound || kept == KeychainStatus::notAvailable) return filed;
    return kept;
}

std::optional<std::filesystem::path> FallbackSecretStore::fileInUse() const
{
    if (!file_->holdsItems()) return std::nullopt;
    return file_->file();
}

} // namespace DesktopCore
