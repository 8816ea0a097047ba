// The versions of the agent's local database schema.

#include "DesktopAgent/Store/RuntimeStore.h"

#include <array>
#include <span>
#include <string_view>

namespace DesktopAgent {

namespace {

// Version 1: the whole schema as first shipped. Plain CREATE statements, so a database that already
// holds one of these tables fails the migration instead of half-adopting it.
constexpr std::string_view schemaVersion1 = R"sql(
CREATE TABLE threads (thread_id TEXT PRIMARY KEY, chat_id TEXT NOT NULL, uid TEXT NOT NULL, locale TEXT NOT NULL,
  environment TEXT NOT NULL, expires_at INTEGER, last_accessed_at INTEGER NOT NULL);
CREATE INDEX idx_threads_chat ON threads(chat_id, uid, locale, environment);
CREATE INDEX idx_threads_expiry ON threads(expires_at);
CREATE TABLE checkpoints (thread_id TEXT NOT NULL REFERENCES threads(thread_id) ON DELETE CASCADE,
  checkpoint_id TEXT NOT NULL, parent_id TEXT, created_at INTEGER NOT NULL, state BLOB NOT NULL,
  PRIMARY KEY(thread_id, checkpoint_id));
CREATE INDEX idx_checkpoints_latest ON checkpoints(thread_id, created_at);
CREATE TABLE checkpoint_pins (thread_id TEXT NOT NULL REFERENCES threads(thread_id) ON DELETE CASCADE,
  checkpoint_id TEXT NOT NULL, kind TEXT NOT NULL, created_at INTEGER NOT NULL, PRIMARY KEY(thread_id, checkpoint_id));
CREATE TABLE recoverable_runs (thread_id TEXT PRIMARY KEY REFERENCES threads(thread_id) ON DELETE CASCADE,
  message_id TEXT NOT NULL, status TEXT NOT NULL, baseline_checkpoint_id TEXT);
CREATE TABLE run_instructions (id TEXT PRIMARY KEY, thread_id TEXT NOT NULL REFERENCES threads(thread_id) ON DELETE CASCADE,
  message_id TEXT NOT NULL, content BLOB NOT NULL, applied INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
CREATE TABLE tool_receipts (thread_id TEXT NOT NULL REFERENCES threads(thread_id) ON DELETE CASCADE,
  message_id TEXT NOT NULL, call_id TEXT NOT NULL, fingerprint BLOB NOT NULL, state TEXT NOT NULL, kind TEXT NOT NULL,
  result BLOB, PRIMARY KEY(thread_id, message_id, call_id));
CREATE TABLE chat_images (thread_id TEXT NOT NULL REFERENCES threads(thread_id) ON DELETE CASCADE, hash TEXT NOT NULL,
  data BLOB NOT NULL, created_at INTEGER NOT NULL, PRIMARY KEY(thread_id, hash));
CREATE TABLE file_changes (id TEXT PRIMARY KEY, thread_id TEXT NOT NULL REFERENCES threads(thread_id) ON DELETE CASCADE,
  message_id TEXT NOT NULL, workspace TEXT NOT NULL, path TEXT NOT NULL, operation TEXT NOT NULL, status TEXT NOT NULL,
  created_at INTEGER NOT NULL, before_text BLOB, after_text BLOB, preview_unavailable INTEGER NOT NULL DEFAULT 0,
  source_ids TEXT);
CREATE INDEX idx_file_changes_thread ON file_changes(thread_id, created_at);
CREATE TABLE chat_goals (uid TEXT NOT NULL, locale TEXT NOT NULL, environment TEXT NOT NULL, chat_id TEXT NOT NULL,
  data BLOB NOT NULL, status TEXT NOT NULL, updated_at INTEGER NOT NULL, PRIMARY KEY(uid, locale, environment, chat_id));
CREATE TABLE projects (id TEXT PRIMARY KEY, uid TEXT NOT NULL, locale TEXT NOT NULL, environment TEXT NOT NULL,
  name BLOB NOT NULL, folders TEXT NOT NULL, primary_folder TEXT NOT NULL, instructions BLOB NOT NULL,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE INDEX idx_projects_scope ON projects(uid, locale, environment);
CREATE TABLE project_chats (project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE, chat_id TEXT NOT NULL,
  uid TEXT NOT NULL, locale TEXT NOT NULL, environment TEXT NOT NULL, linked_at INTEGER NOT NULL,
  PRIMARY KEY(uid, locale, environment, chat_id));
CREATE TABLE created_files (uid TEXT NOT NULL, locale TEXT NOT NULL, environment TEXT NOT NULL, chat_id TEXT NOT NULL,
  path_hash TEXT NOT NULL, created_at INTEGER NOT NULL, PRIMARY KEY(uid, locale, environment, chat_id, path_hash));
CREATE TABLE command_workspace_settings (workspace TEXT PRIMARY KEY, mode TEXT NOT NULL, use_sandbox INTEGER NOT NULL,
  allow_network INTEGER NOT NULL, allow_package_installs INTEGER NOT NULL DEFAULT 0,
  trust_asked INTEGER NOT NULL DEFAULT 0, updated_at INTEGER NOT NULL);
CREATE TABLE command_rules (id TEXT PRIMARY KEY, workspace TEXT NOT NULL, kind TEXT NOT NULL, tokens BLOB NOT NULL,
  tokens_hash TEXT NOT NULL, created_at INTEGER NOT NULL, UNIQUE(workspace, kind, tokens_hash));
CREATE TABLE allowed_roots (path TEXT PRIMARY KEY, approved_at INTEGER NOT NULL);
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE local_chats (id TEXT NOT NULL, uid TEXT NOT NULL, locale TEXT NOT NULL, environment TEXT NOT NULL,
  data BLOB NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, PRIMARY KEY(uid, locale, environment, id));
CREATE INDEX idx_local_chats_recent ON local_chats(uid, locale, environment, updated_at);
CREATE TABLE local_chat_messages (id TEXT NOT NULL, chat_id TEXT NOT NULL, uid TEXT NOT NULL, locale TEXT NOT NULL,
  environment TEXT NOT NULL, data BLOB NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
  PRIMARY KEY(uid, locale, environment, id));
CREATE INDEX idx_local_chat_messages_chat ON local_chat_messages(uid, locale, environment, chat_id, created_at);
CREATE TABLE offline_sessions (uid TEXT NOT NULL, auth_tenant TEXT NOT NULL, environment TEXT NOT NULL,
  data BLOB NOT NULL, verified_at INTEGER NOT NULL, PRIMARY KEY(uid, auth_tenant, environment));
CREATE TABLE drafts (key TEXT PRIMARY KEY, data BLOB NOT NULL, updated_at INTEGER NOT NULL);
)sql";

// Version 2: approved folders per account, taking over from allowed_roots.
constexpr std::string_view schemaVersion2 =
    "CREATE TABLE account_roots (uid TEXT NOT NULL, locale TEXT NOT NULL, environment TEXT NOT NULL, path TEXT NOT NULL,\n"
    "  approved_at INTEGER NOT NULL, PRIMARY KEY(uid, locale, environment, path));";

// A script's position is its version: index 0 is version 1 and index 1 is version 2, so a new
// script goes at the end. Editing or reordering one that has already run on a database would leave
// that database different from a newly created one. The extent is written out and has to grow with
// the list: too small does not compile, while too large leaves an empty script that still counts
// as a version. Script 2 only creates account_roots; it neither copies nor drops allowed_roots, so
// both tables exist after it.
constexpr std::array<std::string_view, 2> scripts{schemaVersion1, schemaVersion2};

} // namespace

// Hands out a view instead of a copy: the array and the literals it points to have static storage,
// so the span stays valid for the whole run. Its size, now 2, is the schema version. The stores
// lean on one rule of these tables: checkpoints, pins, recoverable runs, instructions, receipts,
// images and file changes reference threads with ON DELETE CASCADE, so deleting a thread row takes
// them along while the connection enforces foreign keys. chat_goals and created_files have no such
// reference and must be deleted by chat.
std::span<const std::string_view> RuntimeStore::migrations() { return scripts; }

} // namespace DesktopAgent
