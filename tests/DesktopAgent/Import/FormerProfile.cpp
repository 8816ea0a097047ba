/*
 * Builds a former data folder on disk for the import tests and opens the audio containers that the
 * import produces. A FormerProfile creates its folders at once but its database on first use;
 * exec, run and createSchema all reach that database through db(). Recordings are plain files
 * beside it and need no database. openContainer works the other way round, turning a sealed file
 * back into a header and plain records for comparison.
 */
#include "DesktopAgent/Import/FormerProfile.h"

#include "DesktopAgent/Import/ImportFileGuards.h"

namespace ImportTestSupport {

namespace Container = DesktopCore::RecordingContainer;

// Walks the layout front to back: magic at 0, salt at 8, the header record's length at 24, the
// sealed header from 28 to 100, then data records, each with a four-byte length in front. The
// function returns a value, so it cannot use ASSERT macros and pairs EXPECT with an early return
// or break.
OpenedContainer openContainer(const DesktopCore::Bytes& file, const Key& key, std::string_view id)
{
    OpenedContainer opened;
    EXPECT_GE(file.size(), 100u);
    // EXPECT does not stop the function, and the fixed subspans below need these 100 bytes.
    if (file.size() < 100) return opened;
    EXPECT_TRUE(std::equal(Container::encryptedAudioMagic.begin(), Container::encryptedAudioMagic.end(), file.begin()));
    const std::span<const std::uint8_t> bytes(file);
    const auto salt = bytes.subspan(8, 16);
    // 72 is the 44-byte WAV header plus the 28 bytes that sealing adds.
    EXPECT_EQ(DesktopAgent::ImportFileGuards::uint32LEPrefix(bytes.subspan(24)), 72u);
    const Container::EncryptedAudioFormat format{DesktopCore::Bytes(key.begin(), key.end()), std::string(id)};
    // A record is bound to the file offset of its length field, which is 24 for the header and not
    // 28, where the sealed bytes start.
    auto header = format.openRecord(bytes.subspan(28, 72), salt, 24);
    EXPECT_TRUE(header.has_value());
    if (!header) return opened;
    opened.header = Container::parseWAVHeader(*header).value_or(Container::WAVFormat{});
    for (std::uint64_t position = 100; position + 4 <= file.size();) {
        const std::uint32_t length = DesktopAgent::ImportFileGuards::uint32LEPrefix(bytes.subspan(position));
        EXPECT_LE(position + 4 + length, file.size());
        // Without this break a wrong length would make the subspan below reach past the end of the
        // file.
        if (position + 4 + length > file.size()) break;
        auto plain = format.openRecord(bytes.subspan(position + 4, length), salt, position);
        EXPECT_TRUE(plain.has_value()) << "record at " << position;
        // A record that does not open is kept as empty bytes, so later records keep their index.
        opened.records.emplace_back(position, plain.value_or(DesktopCore::Bytes{}));
        // A record of 1000 plain bytes at 100 has length 1028, so the next one starts at 1132.
        position += 4 + length;
    }
    return opened;
}

FormerProfile::FormerProfile(const std::filesystem::path& base, std::string_view name) : path_(base / std::string(name))
{
    // SQLite creates a missing database file but not its folder, so the folder must exist before
    // db() runs.
    std::filesystem::create_directories(path_ / "local-runtime");
}

// Opens the database on first use and keeps it open. After close() drops the handle, the next call
// opens the same file again with its contents.
DesktopCore::SQLiteDatabase& FormerProfile::db()
{
    if (!db_) {
        auto opened = DesktopCore::SQLiteDatabase::open((path_ / "local-runtime" / "deep-agent-checkpoints.sqlite").string());
        EXPECT_TRUE(opened.has_value());
        db_ = *opened;
    }
    return *db_;
}

// A failed ASSERT leaves only this helper; the calling test carries on with the failure recorded.
void FormerProfile::exec(std::string_view sql)
{
    auto done = db().exec(sql);
    ASSERT_TRUE(done.has_value()) << done.error().message;
}

void FormerProfile::run(std::string_view sql, std::initializer_list<DesktopCore::SQLValue> values)
{
    auto done = db().execute(sql, values);
    ASSERT_TRUE(done.has_value()) << done.error().message;
}

// The statements have no IF NOT EXISTS, so call this once per database, before inserting rows.
void FormerProfile::createSchema()
{
    exec(R"sql(
CREATE TABLE deep_agent_threads (thread_id TEXT PRIMARY KEY, chat_id TEXT, uid TEXT, locale TEXT, environment TEXT,
  expires_at INTEGER, last_accessed_at INTEGER);
CREATE TABLE checkpoints (thread_id TEXT, checkpoint_ns TEXT DEFAULT '', checkpoint_id TEXT, parent_checkpoint_id TEXT,
  type TEXT, checkpoint BLOB, metadata BLOB, PRIMARY KEY(thread_id, checkpoint_ns, checkpoint_id));
CREATE TABLE deep_agent_checkpoint_pins (thread_id TEXT, checkpoint_id TEXT, kind TEXT, created_at INTEGER);
CREATE TABLE desktop_chat_images (thread_id TEXT, hash TEXT, data BLOB, created_at INTEGER);
CREATE TABLE desktop_file_changes (id TEXT, thread_id TEXT, message_id TEXT, workspace TEXT, path TEXT, operation TEXT,
  status TEXT, created_at INTEGER, before_text BLOB, after_text BLOB, preview_unavailable INTEGER, source_ids TEXT);
CREATE TABLE local_chats (id TEXT, uid TEXT, locale TEXT, environment TEXT, title BLOB, data BLOB, created_at INTEGER,
  updated_at INTEGER);
CREATE TABLE local_chat_messages (id TEXT, chat_id TEXT, uid TEXT, locale TEXT, environment TEXT, data BLOB,
  created_at INTEGER, updated_at INTEGER);
CREATE TABLE desktop_projects (id TEXT, uid TEXT, locale TEXT, environment TEXT, name BLOB, folders TEXT,
  primary_folder TEXT, instructions BLOB, created_at INTEGER, updated_at INTEGER);
CREATE TABLE desktop_project_chats (project_id TEXT, chat_id TEXT, uid TEXT, locale TEXT, environment TEXT, linked_at INTEGER);
CREATE TABLE desktop_chat_goals (chat_id TEXT, uid TEXT, locale TEXT, environment TEXT, text BLOB, criteria BLOB,
  status TEXT, blocked_reason BLOB, updated_at INTEGER);
CREATE TABLE desktop_created_files (uid TEXT, locale TEXT, environment TEXT, chat_id TEXT, path_hash TEXT, created_at INTEGER);
CREATE TABLE desktop_command_workspace_settings (workspace TEXT PRIMARY KEY, mode TEXT, use_sandbox INTEGER,
  allow_network INTEGER, allow_package_installs INTEGER, trust_asked INTEGER, updated_at INTEGER);
CREATE TABLE desktop_command_rules (id TEXT PRIMARY KEY, workspace TEXT, kind TEXT, tokens BLOB, created_at INTEGER);
CREATE TABLE local_file_allowed_roots (path TEXT PRIMARY KEY);
)sql");
}

DesktopAgent::ElectronImportSource FormerProfile::source(std::string projectId) const
{
    return {path_, DesktopAgent::ElectronImportSource::Kind::brand, std::move(projectId)};
}

// The manifest is sealed with id as associated data, so it opens only under the folder name it was
// written for. The audio is written as given; a caller who wants a sealed container has to seal it
// first. Adding the same id again overwrites both files.
void FormerProfile::addRecording(std::string_view id, const std::string& manifest, std::span<const std::uint8_t> audio,
                                 bool sealManifest)
{
    const auto folder = path_ / "recordings" / std::string(id);
    std::filesystem::create_directories(folder);
    writeFile(folder / "manifest.json", sealManifest ? sealed(manifest, formerKey(), id) : manifest);
    writeFile(folder / "audio.wav", audio);
}

} // namespace ImportTestSupport
