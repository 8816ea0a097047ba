// The import of the former desktop application's local data into the agent's store.

#pragma once

#include "DesktopAgent/Import/ElectronImportResult.h"
#include "DesktopAgent/Import/ElectronImportSource.h"
#include "DesktopAgent/Import/ElectronSnapshot.h"
#include "DesktopAgent/Model/AgentMessage.h"
#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Run/ThreadState.h"
#include "DesktopAgent/Store/RuntimeStore.h"

#include "DesktopCore/Bytes.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/RecordingContainer.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace DesktopAgent {

// One agent thread of the former database.
struct SourceThread {
    std::string threadID;
    std::string chatID;
    std::optional<std::int64_t> expiresAt;
    std::int64_t lastAccessedAt = 0;

    friend bool operator==(const SourceThread&, const SourceThread&) = default;
};

// Moves the local data of the former desktop application (threads and checkpoints, offline chats,
// projects, goals, created files, command settings and rules, recordings) once into the agent store
// and the recordings folder. Nothing already in the store is overwritten; a record that cannot be
// brought over counts once in `skipped`. The former files are only read. Blocking; no lock of its
// own (the store's database serialises its statements): run it off the main thread.
class ElectronImporter {
public:
    using Key = std::array<std::uint8_t, 32>;
    using ChatIDs = std::set<std::string>;

    // Without a work folder: the folder of the store's database, or the temporary folder for an
    // in-memory store.
    ElectronImporter(std::shared_ptr<RuntimeStore> store, std::optional<std::filesystem::path> recordingsDirectory,
                     std::optional<Key> recordingKey, std::optional<std::filesystem::path> workDirectory);

    const std::filesystem::path& workDirectory() const { return workDirectory_; }
    void setSnapshotByteLimit(std::uint64_t bytes) { snapshotByteLimit_ = bytes; }

    // Sources, probe and bookkeeping.
    // The edition's folder (`brand`) and "velmora" (`shared385`) under `base`, when each is a plain
    // directory holding a plain "local-runtime" or "recordings".
    static std::vector<ElectronImportSource> sources(const std::filesystem::path& base, std::string_view editionFolder,
                                                     std::string_view projectId);
    // Never fails: what cannot be read counts as nothing.
    ElectronImportProbe probe(const ElectronImportSource& source, const AccountScope& scope) const;
    bool isComplete(const ElectronImportSource& source, const AccountScope& scope) const;
    static std::string statusKey(const ElectronImportSource& source, const AccountScope& scope);
    static std::string choiceHash(const AccountScope& scope);
    std::optional<std::string> rememberedChoice(const AccountScope& scope) const;
    StoreResult<void> setRememberedChoice(std::optional<std::string_view> value, const AccountScope& scope) const;
    StoreResult<void> markComplete(const ElectronImportSource& source, const AccountScope& scope,
                                   const ElectronImportResult& result) const;

    // Imports everything the source holds for the scope and writes the completion record.
    ElectronImportOutcome<ElectronImportResult> run(const ElectronImportSource& source, const AccountScope& scope,
                                                    const std::optional<Key>& key) const;

    // Sealed values of the former database: "AES1:" + base64 of nonce, tag and ciphertext. A value
    // without the prefix is returned unchanged.
    static ElectronImportOutcome<DesktopCore::Bytes> openSealedValue(std::span<const std::uint8_t> value,
                                                                     const std::optional<Key>& key,
                                                                     std::optional<std::span<const std::uint8_t>> associatedData = std::nullopt);
    static ElectronImportOutcome<std::string> sealValue(std::span<const std::uint8_t> bytes, const Key& key,
                                                        std::span<const std::uint8_t> associatedData);
    // Opened and decoded as UTF-8, invalid sequences replaced.
    static ElectronImportOutcome<std::string> openSealedText(std::span<const std::uint8_t> value,
                                                             const std::optional<Key>& key);

    // The unexpired threads of the scope whose identifier is the scope's thread identifier of their chat.
    std::vector<SourceThread> sourceThreads(ElectronSnapshot& snapshot, const AccountScope& scope) const;

    // Table steps, in the order the run calls them. None fails; each counts into `result`.
    void importThreads(ElectronSnapshot& snapshot, const AccountScope& scope, const std::optional<Key>& key,
                       ElectronImportResult& result, ChatIDs& chatIds) const;
    void importOfflineChats(ElectronSnapshot& snapshot, const AccountScope& scope, const std::optional<Key>& key,
                            ElectronImportResult& result, ChatIDs& chatIds) const;
    void importProjects(ElectronSnapshot& snapshot, const AccountScope& scope, const std::optional<Key>& key,
                        ElectronImportResult& result) const;
    void importGoals(ElectronSnapshot& snapshot, const AccountScope& scope, const std::optional<Key>& key,
                     ElectronImportResult& result) const;
    void importCreatedFiles(ElectronSnapshot& snapshot, const AccountScope& scope) const;
    void importCommandSettings(ElectronSnapshot& snapshot, const AccountScope& scope, const std::optional<Key>& key,
                               ElectronImportResult& result) const;
    void importRecordings(const ElectronImportSource& source, const AccountScope& scope, const std::optional<Key>& key,
                          ElectronImportResult& result) const;

    // Former checkpoints ("json" or "encrypted:json"; a missing type reads as "json").
    struct ConvertedCheckpoint {
        std::int64_t createdAt = 0;
        ThreadState state;
    };
    ElectronImportOutcome<ConvertedCheckpoint> convertCheckpoint(const std::optional<std::string>& type,
                                                                 std::span<const std::uint8_t> bytes,
                                                                 const std::optional<Key>& key) const;
    static std::optional<AgentMessage> convertMessage(const DesktopCore::JSONValue& message);
    // An internet date-time (RFC 3339) with or without fractional seconds, as milliseconds since 1970.
    static std::optional<std::int64_t> timestampMillis(std::string_view text);

    // Writes a new container at `destination` from a plain WAV file or a former container; gives the
    // sample rate and the number of PCM bytes written. Refuses to start without room on the disk.
    struct ConvertedAudio {
        std::uint32_t sampleRate = 0;
        std::uint64_t bytes = 0;
    };
    static ElectronImportOutcome<ConvertedAudio> convertRecordingAudio(const std::filesystem::path& source,
                                                                       const std::optional<Key>& oldKey,
                                                                       const std::filesystem::path& destination,
                                                                       const Key& newKey, std::string_view id);
    static constexpr std::uint64_t maxAudioFileSize = 4296015872ULL; // 4 GiB + 1 MiB
    static constexpr std::uint64_t maxManifestSize = 65536;
    static constexpr std::size_t maxRecordingFolders = 512;

private:
    std::int64_t now() const { return store_->nowMillis(); }
    // One thread's rows inside its transaction.
    StoreResult<void> writeThread(const SourceThread& thread, const AccountScope& scope,
                                  const std::vector<CheckpointRecord>& records, const std::set<std::string>& ids,
                                  bool pins, bool images, bool fileChanges, ElectronSnapshot& snapshot,
                                  const std::optional<Key>& key, const std::set<std::string>& fileChangeColumns,
                                  std::int64_t& fileChangeCount) const;
    StoreResult<std::optional<DesktopCore::Bytes>> resealText(std::string_view column, const DesktopCore::SQLRow& row,
                                                              const std::optional<Key>& key) const;
    // Publishes one recording; false when it was passed over, a failure when it was given up.
    ElectronImportOutcome<bool> importRecording(const ElectronImportSource& source, const AccountScope& scope,
                                                const std::optional<Key>& key, const std::string& id) const;

    std::shared_ptr<RuntimeStore> store_;
    std::optional<std::filesystem::path> recordingsDirectory_;
    std::optional<Key> recordingKey_;
    std::filesystem::path workDirectory_;
    std::uint64_t snapshotByteLimit_ = ElectronSnapshot::defaultByteLimit;
};

} // namespace DesktopAgent
