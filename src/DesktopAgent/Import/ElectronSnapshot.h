// A private, read-only copy of the former desktop application's database.

#pragma once

#include "DesktopAgent/Import/ElectronImportResult.h"

#include "DesktopCore/SQLValue.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace DesktopAgent {

// A private, read-only copy of the former database (with its "-wal" and "-journal" files) in a 0700
// folder of the work folder. The former files are only read, never opened by the engine. The copy
// is removed on close, on destruction and on every failure of making it.
class ElectronSnapshot {
public:
    // Above this many bytes of former database files the snapshot refuses with `tooLarge`, so a
    // huge or growing database cannot fill the disk.
    static constexpr std::uint64_t defaultByteLimit = std::uint64_t(4) << 30;

    // None when the database file does not exist.
    static ElectronImportOutcome<std::unique_ptr<ElectronSnapshot>>
    make(const std::filesystem::path& database, const std::filesystem::path& workFolder,
         std::uint64_t byteLimit = defaultByteLimit);

    ~ElectronSnapshot();
    ElectronSnapshot(const ElectronSnapshot&) = delete;
    ElectronSnapshot& operator=(const ElectronSnapshot&) = delete;

    // Every row of the statement; any engine error is `corrupt`.
    ElectronImportOutcome<std::vector<DesktopCore::SQLRow>> rows(std::string_view sql,
                                                                 std::span<const DesktopCore::SQLValue> values = {});
    ElectronImportOutcome<std::vector<DesktopCore::SQLRow>> rows(std::string_view sql,
                                                                 std::initializer_list<DesktopCore::SQLValue> values)
    {
        return rows(sql, std::span<const DesktopCore::SQLValue>(values.begin(), values.size()));
    }
    // Column names of a table named by lower-case letters and underscores; empty otherwise.
    std::set<std::string> columns(std::string_view table);
    // Whether the table exists; a failing probe counts as absent.
    bool hasTable(std::string_view table);
    void close();

    const std::filesystem::path& folder() const { return folder_; }

private:
    explicit ElectronSnapshot(std::filesystem::path folder) : folder_(std::move(folder)) {}

    sqlite3* handle_ = nullptr;
    std::filesystem::path folder_;
};

} // namespace DesktopAgent
