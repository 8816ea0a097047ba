// Small persistent settings in one JSON file of the application's config folder.

#pragma once

#include "DesktopCore/AppFolders.h"
#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace DesktopCore {

// Small persistent settings: one JSON object in "defaults.json" in the application's config folder.
// Thread-safe. The file is read once, when the object is made; every change is written before
// set() or remove() returns (atomically: a temporary file in the same folder, flushed, then
// renamed over the old one, mode 0600), so nothing is lost on exit. Concurrent changes share writes.
// A file that cannot be read as a JSON object is kept aside as "defaults.json.corrupt" (or
// ".corrupt.1", ...) with a warning, and the defaults start empty.
class UserDefaults {
public:
    static constexpr std::string_view fileName = "defaults.json";

    // The process-wide instance for the application folder name (for example "velmora-mac").
    static std::expected<std::shared_ptr<UserDefaults>, PathError> standard(std::string_view folderName);

    // Reads the given file, or starts empty when it does not exist. Its folder is made on write.
    explicit UserDefaults(std::filesystem::path file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::filesystem::path& file() const { return file_; }

    std::optional<JSONValue> value(std::string_view key) const;

    // The new value is in effect even when writing fails; the error says why it is not on disk yet
    // (the next change tries again). A value JSON cannot hold (NaN, ill-formed text) is refused.
    std::expected<void, PathError> set(std::string_view key, JSONValue value);
    std::expected<void, PathError> remove(std::string_view key);

    // Typed reads: none (or the fallback) when the key is missing or holds another kind of value.
    std::optional<std::string> string(std::string_view key) const;
    bool boolean(std::string_view key, bool fallback = false) const;
    std::optional<double> number(std::string_view key) const;

private:
    void load();
    void keepAside(std::string_view why);
    std::expected<void, PathError> persist(std::uint64_t version);
    std::expected<void, PathError> writeFile(const std::string& text) const;

    const std::filesystem::path file_;

    mutable std::mutex mutex_; // guards values_ and version_
    JSONValue::Object values_;
    std::uint64_t version_ = 0;

    std::mutex writeMutex_; // serialises writes; guards writtenVersion_ and writable_
    std::uint64_t writtenVersion_ = 0;
    // False when an unreadable file could not be moved aside: writing would destroy it.
    bool writable_ = true;
};

} // namespace DesktopCore
