// What one import of the former desktop application's data brought over, and why one fails.

#pragma once

#include "DesktopAgent/Store/StoreRecords.h"

#include "DesktopCore/AESGCM.h"

#include <cstdint>
#include <expected>
#include <string>

namespace DesktopAgent {

// What one import run brought over.
struct ElectronImportResult {
    std::int64_t chats = 0; // distinct chats of threads and offline chats
    std::int64_t threads = 0;
    std::int64_t checkpoints = 0;
    std::int64_t offlineChats = 0;
    std::int64_t offlineMessages = 0;
    std::int64_t projects = 0;
    std::int64_t goals = 0;
    std::int64_t commandSettings = 0;
    std::int64_t commandRules = 0;
    std::int64_t fileChanges = 0;
    std::int64_t recordings = 0;
    std::int64_t skipped = 0; // records that had to be left out

    friend bool operator==(const ElectronImportResult&, const ElectronImportResult&) = default;
};

enum class ElectronImportError {
    keyRequired,   // a sealed value, and the import has no former data key
    corrupt,       // former data unreadable or inconsistent
    busy,          // the former database changed while it was copied
    volatileStore, // the agent store has no data key
    invalidScope,  // a member of the account scope is empty or longer than 512 characters
    tooLarge,      // the former database files exceed the snapshot's size limit
};

// Every failure of the import: one of its own, the cipher's, the file system's or the store's.
struct ElectronImportFailure {
    enum class Kind { import, cipher, fileSystem, store };
    Kind kind = Kind::import;
    ElectronImportError error = ElectronImportError::corrupt;
    int code = 0; // errno for fileSystem
    std::string detail;

    ElectronImportFailure(ElectronImportError importError) : error(importError) {}
    static ElectronImportFailure cipher(DesktopCore::AESGCMError);
    static ElectronImportFailure fileSystem(int errorNumber);
    static ElectronImportFailure store(const RuntimeStoreError& storeError);

    bool is(ElectronImportError importError) const { return kind == Kind::import && error == importError; }
    std::string description() const;

private:
    ElectronImportFailure() = default;
};

template <class T> using ElectronImportOutcome = std::expected<T, ElectronImportFailure>;

} // namespace DesktopAgent
