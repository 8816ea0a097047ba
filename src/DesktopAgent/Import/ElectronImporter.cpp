// How the former desktop application's data folders are found, probed and imported once.

#include "DesktopAgent/Import/ElectronImporter.h"

#include "DesktopAgent/Import/ImportFileGuards.h"
#include "DesktopAgent/Support/AgentText.h"

#include "DesktopCore/AESGCM.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"
#include "DesktopCore/UnicodeText.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

namespace DesktopAgent {

namespace fs = std::filesystem;
using DesktopCore::Bytes;
using DesktopCore::JSONValue;

namespace {

constexpr std::string_view sealedPrefix = "AES1:";
constexpr std::string_view choiceBase = "electron-import-choice.";
constexpr std::string_view statusBase = "electron-import.";

fs::path resolvedPath(const fs::path& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    struct FreeDeleter {
        void operator()(char* text) const { std::free(text); }
    };
    std::unique_ptr<char, FreeDeleter> resolved(::realpath(absolute.c_str(), nullptr));
    fs::path result = resolved ? fs::path(resolved.get()) : absolute.lexically_normal();
    if (result.has_relative_path() && result.filename().empty()) result = result.parent_path();
    return result;
}

// SQLite's substr counts characters as code points.
std::int64_t codePoints(std::string_view text)
{
    std::int64_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

bool validScopeMember(const std::string& text)
{
    return DesktopCore::graphemeCount(text) <= 512 && !trimSpacesAndTabs(text).empty();
}

} // namespace

ElectronImporter::ElectronImporter(std::shared_ptr<RuntimeStore> store, std::optional<fs::path> recordingsDirectory,
                                   std::optional<Key> recordingKey, std::optional<fs::path> workDirectory)
    : store_(std::move(store)), recordingsDirectory_(std::move(recordingsDirectory)), recordingKey_(recordingKey)
{
    if (workDirectory) {
        workDirectory_ = *workDirectory;
    } else if (store_->db().path() == ":memory:" || store_->db().path().empty()) {
        // A folder of this user's own: the snapshot makes its work folder private and sweeps it, which the
        // shared temporary folder itself must never undergo.
        workDirectory_ = fs::temp_directory_path() / ("korvane-import-" + std::to_string(::getuid()));
    } else {
        workDirectory_ = fs::path(store_->db().path()).parent_path();
    }
}

std::vector<ElectronImportSource> ElectronImporter::sources(const fs::path& base, std::string_view editionFolder,
                                                            std::string_view projectId)
{
    const std::pair<std::string_view, ElectronImportSource::Kind> candidates[] = {
        {editionFolder, ElectronImportSource::Kind::brand},
        {"velmora", ElectronImportSource::Kind::shared385},
    };
    std::vector<ElectronImportSource> found;
    for (const auto& [name, kind] : candidates) {
        if (name.empty() || name.find('/') != std::string_view::npos) continue;
        const fs::path folder = base / std::string(name);
        if (!ImportFileGuards::isPlainDirectory(folder)) continue;
        if (!ImportFileGuards::isPlainDirectory(folder / "local-runtime") &&
            !ImportFileGuards::isPlainDirectory(folder / "recordings"))
            continue;
        found.push_back({folder, kind, std::string(projectId)});
    }
    return found;
}

ElectronImportProbe ElectronImporter::probe(const ElectronImportSource& source, const AccountScope& scope) const
{
    ElectronImportProbe probe;
    auto identity = ImportFileGuards::fileIdentity(source.keyFileURL());
    probe.needsKey = identity && identity->has_value();

    auto snapshot = ElectronSnapshot::make(source.databaseURL(), workDirectory_, snapshotByteLimit_);
    if (snapshot && *snapshot) {
        ElectronSnapshot& db = **snapshot;
        if (db.hasTable("deep_agent_threads")) probe.threads = static_cast<std::int64_t>(sourceThreads(db, scope).size());
        if (db.hasTable("local_chats")) {
            auto rows = db.rows("SELECT COUNT(*) AS n FROM local_chats WHERE uid = ? AND locale = ? AND environment = ?",
                                {scope.uid, scope.locale, scope.env});
            if (rows && !rows->empty()) probe.offlineChats = rows->front().int64("n").value_or(0);
        }
        if (db.hasTable("desktop_projects")) {
            const bool hasEnvironment = db.columns("desktop_projects").contains("environment");
            std::string sql = "SELECT COUNT(*) AS n FROM desktop_projects WHERE uid = ? AND locale = ?";
            std::vector<DesktopCore::SQLValue> binds{scope.uid, scope.locale};
            if (hasEnvironment) {
                sql += " AND environment = ?";
                binds.emplace_back(scope.env);
            }
            auto rows = db.rows(sql, binds);
            if (rows && !rows->empty()) probe.projects = rows->front().int64("n").value_or(0);
        }
        db.close();
    }

    std::error_code error;
    fs::directory_iterator entries(source.recordingsURL(), error);
    if (!error) {
        for (const auto& entry : entries)
            if (ImportFileGuards::isRecordingIdentifier(entry.path().filename().string())) ++probe.recordingFolders;
    }
    return probe;
}

std::string ElectronImporter::statusKey(const ElectronImportSource& source, const AccountScope& scope)
{
    const JSONValue list = JSONValue::array({std::string(ElectronImportSource::rawValue(source.kind)),
                                             resolvedPath(source.profile).string(), scope.uid, scope.locale, scope.env});
    return DesktopCore::sha256Hex(std::string_view(list.jsonString()));
}

std::string ElectronImporter::choiceHash(const AccountScope& scope)
{
    const JSONValue list = JSONValue::array({scope.uid, scope.locale, scope.env});
    return DesktopCore::sha256Hex(std::string_view(list.jsonString()));
}

bool ElectronImporter::isComplete(const ElectronImportSource& source, const AccountScope& scope) const
{
    auto value = store_->setting(std::string(statusBase) + statusKey(source, scope));
    return value && value->has_value();
}

std::optional<std::string> ElectronImporter::rememberedChoice(const AccountScope& scope) const
{
    auto value = store_->setting(std::string(choiceBase) + choiceHash(scope));
    return value ? *value : std::nullopt;
}

StoreResult<void> ElectronImporter::setRememberedChoice(std::optional<std::string_view> value,
                                                        const AccountScope& scope) const
{
    return store_->setSetting(std::string(choiceBase) + choiceHash(scope), value);
}

StoreResult<void> ElectronImporter::markComplete(const ElectronImportSource& source, const AccountScope& scope,
                                                 const ElectronImportResult& result) const
{
    const JSONValue record = JSONValue::object({{"status", "complete"},
                                                {"completedAt", now()},
                                                {"chats", result.chats},
                                                {"recordings", result.recordings}});
    return store_->setSetting(std::string(statusBase) + statusKey(source, scope), record.jsonString());
}

ElectronImportOutcome<ElectronImportResult> ElectronImporter::run(const ElectronImportSource& source,
                                                                  const AccountScope& scope,
                                                                  const std::optional<Key>& key) const
{
    if (!validScopeMember(scope.uid) || !validScopeMember(scope.locale) || !validScopeMember(scope.env))
        return std::unexpected(ElectronImportError::invalidScope);
    if (!store_->isSealed()) return std::unexpected(ElectronImportError::volatileStore);

    ElectronImportResult result;
    ChatIDs chatIds;
    auto snapshot = TRY(ElectronSnapshot::make(source.databaseURL(), workDirectory_, snapshotByteLimit_));
    if (snapshot) {
        importThreads(*snapshot, scope, key, result, chatIds);
        importOfflineChats(*snapshot, scope, key, result, chatIds);
        importProjects(*snapshot, scope, key, result);
        importGoals(*snapshot, scope, key, result);
        importCreatedFiles(*snapshot, scope);
        importCommandSettings(*snapshot, scope, key, result);
        snapshot->close();
    }
    importRecordings(source, scope, key, result);
    result.chats = static_cast<std::int64_t>(chatIds.size());

    if (auto marked = markComplete(source, scope, result); !marked)
        return std::unexpected(ElectronImportFailure::store(marked.error()));
    if (result.threads + result.offlineChats >= 1) (void)store_->db().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return result;
}

ElectronImportOutcome<Bytes> ElectronImporter::openSealedValue(std::span<const std::uint8_t> value,
                                                               const std::optional<Key>& key,
                                                               std::optional<std::span<const std::uint8_t>> associatedData)
{
    if (value.size() < sealedPrefix.size() || !std::equal(sealedPrefix.begin(), sealedPrefix.end(), value.begin()))
        return Bytes(value.begin(), value.end());
    if (!key) return std::unexpected(ElectronImportError::keyRequired);
    const std::string body = DesktopCore::repairedUTF8(
        std::string_view(reinterpret_cast<const char*>(value.data()) + sealedPrefix.size(), value.size() - sealedPrefix.size()));
    auto decoded = DesktopCore::base64Decode(body);
    if (!decoded || decoded->size() < DesktopCore::AESGCM::overhead) return std::unexpected(ElectronImportError::corrupt);
    // Only the canonical spelling: line breaks, missing padding or the other alphabet are refused.
    if (DesktopCore::base64Encode(*decoded) != body) return std::unexpected(ElectronImportError::corrupt);
    auto plain = DesktopCore::AESGCM::open(*key, *decoded, associatedData.value_or(std::span<const std::uint8_t>{}));
    if (!plain) return std::unexpected(ElectronImportFailure::cipher(plain.error()));
    return std::move(*plain);
}

ElectronImportOutcome<std::string> ElectronImporter::sealValue(std::span<const std::uint8_t> bytes, const Key& key,
                                                               std::span<const std::uint8_t> associatedData)
{
    auto sealed = DesktopCore::AESGCM::seal(key, bytes, associatedData);
    if (!sealed) return std::unexpected(ElectronImportFailure::cipher(sealed.error()));
    return std::string(sealedPrefix) + DesktopCore::base64Encode(*sealed);
}

ElectronImportOutcome<std::string> ElectronImporter::openSealedText(std::span<const std::uint8_t> value,
                                                                    const std::optional<Key>& key)
{
    auto plain = TRY(openSealedValue(value, key));
    return DesktopCore::repairedUTF8(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
}

std::vector<SourceThread> ElectronImporter::sourceThreads(ElectronSnapshot& snapshot, const AccountScope& scope) const
{
    const std::string prefix = scope.threadID("");
    auto rows = snapshot.rows("SELECT thread_id, chat_id, expires_at, last_accessed_at FROM deep_agent_threads\n"
                              "WHERE uid = ? AND locale = ? AND environment = ? AND substr(thread_id, 1, ?) = ?",
                              {scope.uid, scope.locale, scope.env, codePoints(prefix), prefix});
    if (!rows) return {};
    const std::int64_t current = now();
    std::vector<SourceThread> threads;
    for (const auto& row : *rows) {
        auto threadID = row.string("thread_id");
        auto chatID = row.string("chat_id");
        if (!threadID || !chatID) continue;
        const std::size_t chatLength = DesktopCore::graphemeCount(*chatID);
        if (chatLength < 1 || chatLength > 512) continue;
        if (*threadID != prefix + *chatID) continue;
        auto expires = row.int64("expires_at");
        if (expires && *expires <= current) continue;
        threads.push_back({*threadID, *chatID, expires, row.int64("last_accessed_at").value_or(current)});
    }
    return threads;
}

} // namespace DesktopAgent
