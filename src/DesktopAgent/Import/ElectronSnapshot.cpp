// How the private read-only copy of the former database is made, read and removed.

#include "DesktopAgent/Import/ElectronSnapshot.h"

#include "DesktopAgent/Import/ImportFileGuards.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/UnicodeText.h"

#include <array>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DesktopAgent {

namespace fs = std::filesystem;
using DesktopCore::SQLRow;
using DesktopCore::SQLValue;
using ImportFileGuards::FileIdentity;

namespace {

// Copies a database with its side files into a fresh private folder, opens the copy read-only and
// answers queries from it. Making the copy follows a fixed order: take the identities of the
// source files, check their total size, prepare the folder, copy, take the identities again, fold
// in the log and open. A difference between the two looks ends in `busy`, so a copy taken while
// the source changed is thrown away. Queries bind their values, step the statement and gather the
// rows in memory; the table and column probes are built on that same path.
constexpr std::array<std::string_view, 3> suffixes{"", "-wal", "-journal"};

// Closes the descriptor on every return path; a failed open leaves a negative number, which is not
// closed. Keep it local, as a copy would close the same number twice.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

// Copies a former file whose identity was taken, reading at most one byte past the size it had: a
// file that grew is `busy`, and the copy never holds more than the size that was checked.
ElectronImportOutcome<void> copyFile(const fs::path& from, const fs::path& to, const FileIdentity& identity)
{
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from hanging on a pipe put
    // where the file was.
    Descriptor source{::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (source.fd < 0) return std::unexpected(ElectronImportFailure::fileSystem(errno));
    struct stat status{};
    // The checks go to the open descriptor, so they concern the file actually read and not
    // whatever the path names by now.
    if (::fstat(source.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1)
        return std::unexpected(ElectronImportError::corrupt);
    // Identity holds device, inode and size at 0, 1 and 2. Another inode or device means the file
    // was replaced after its identity was taken.
    if (static_cast<std::int64_t>(status.st_ino) != identity[1] || static_cast<std::int64_t>(status.st_dev) != identity[0])
        return std::unexpected(ElectronImportError::busy);
    // O_EXCL demands that the target does not exist yet, so nothing already there is written into.
    Descriptor target{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (target.fd < 0) return std::unexpected(ElectronImportFailure::fileSystem(errno));

    const auto expected = static_cast<std::uint64_t>(identity[2]);
    std::uint64_t copied = 0;
    std::array<std::uint8_t, 1 << 16> buffer{};
    for (;;) {
        const ssize_t n = ::read(source.fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(ElectronImportFailure::fileSystem(errno));
        }
        if (n == 0) break;
        // The count is checked before the chunk is written. With an expected size of 100000, reads
        // of 65536 and 34464 pass; had the file grown by one byte, the second read would give
        // 34465 and end in `busy` unwritten.
        copied += static_cast<std::uint64_t>(n);
        if (copied > expected) return std::unexpected(ElectronImportError::busy);
        // A write may take fewer bytes than asked, so the rest of the chunk is offered again from
        // where it stopped.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(target.fd, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(ElectronImportFailure::fileSystem(errno));
            }
            done += w;
        }
    }
    // Growth was caught in the loop; this catches a file that became shorter while it was read.
    if (copied != expected) return std::unexpected(ElectronImportError::busy);
    return {};
}

// Binds by position, counting from 1 as SQLite does. More values than placeholders fail;
// placeholders left without a value read as NULL.
bool bindAll(sqlite3_stmt* statement, std::span<const SQLValue> values)
{
    int index = 1;
    for (const SQLValue& value : values) {
        int rc = SQLITE_OK;
        switch (value.kind()) {
        case SQLValue::Kind::integer:
            rc = sqlite3_bind_int64(statement, index, *value.int64Value());
            break;
        case SQLValue::Kind::real:
            rc = sqlite3_bind_double(statement, index, *value.doubleValue());
            break;
        case SQLValue::Kind::text: {
            const std::string& text = *value.textIfPresent();
            // SQLITE_TRANSIENT makes the engine take its own copy, so the caller's values need not
            // outlive the binding.
            rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case SQLValue::Kind::blob: {
            const auto& blob = *value.blobIfPresent();
            // An empty blob may have a null data pointer, which SQLite would bind as NULL; the
            // zero-length blob keeps the two apart.
            rc = blob.empty() ? sqlite3_bind_zeroblob(statement, index, 0)
                              : sqlite3_bind_blob64(statement, index, blob.data(), blob.size(), SQLITE_TRANSIENT);
            break;
        }
        case SQLValue::Kind::null:
            rc = sqlite3_bind_null(statement, index);
            break;
        }
        if (rc != SQLITE_OK) return false;
        ++index;
    }
    return true;
}

// Switches on the type the cell is stored with, not the declared type of its column, so one column
// can give different kinds from row to row.
SQLValue columnValue(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return SQLValue::integer(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return SQLValue::real(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        // The text is fetched before its size because fetching may convert it to UTF-8, and the
        // size must be that of the converted bytes.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        return SQLValue::text(DesktopCore::repairedUTF8(std::string_view(text ? text : "", text ? size : 0)));
    }
    case SQLITE_BLOB: {
        // SQLite gives a null pointer for a zero-length blob; it becomes an empty blob here, not a
        // null value.
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        return SQLValue::blob(data ? DesktopCore::Bytes(data, data + size) : DesktopCore::Bytes{});
    }
    default:
        return SQLValue::null();
    }
}

} // namespace

ElectronImportOutcome<std::unique_ptr<ElectronSnapshot>>
ElectronSnapshot::make(const fs::path& database, const fs::path& workFolder, std::uint64_t byteLimit)
{
    const auto sourcePath = [&](std::size_t i) { return fs::path(database.string() + std::string(suffixes[i])); };
    std::array<std::optional<FileIdentity>, 3> before;
    // A missing file is recorded as none. A link, a special file or a file with a second hard link
    // ends the attempt.
    for (std::size_t i = 0; i < suffixes.size(); ++i) before[i] = TRY(ImportFileGuards::fileIdentity(sourcePath(i)));
    // Success with a null pointer stands for "no database"; callers must test the pointer as well
    // as the outcome.
    if (!before[0]) return std::unique_ptr<ElectronSnapshot>();
    // The limit is for the three files together: 3 GiB of database and 1.5 GiB of log exceed a
    // limit of 4 GiB, though neither does alone.
    std::uint64_t total = 0;
    for (const auto& identity : before)
        if (identity) total += static_cast<std::uint64_t>(identity->at(2));
    if (total > byteLimit) return std::unexpected(ElectronImportError::tooLarge);
    // O_NOFOLLOW guards only the last part of a path, so links among the parent folders have to be
    // ruled out here.
    if (!ImportFileGuards::isPlainDirectory(database.parent_path())) return std::unexpected(ElectronImportError::corrupt);

    std::error_code error;
    fs::create_directories(workFolder, error);
    if (error) return std::unexpected(ElectronImportFailure::fileSystem(error.value()));
    // Only a real folder of this user is made private and swept: never a link, nor someone else's folder.
    struct stat work {};
    if (::lstat(workFolder.c_str(), &work) != 0) return std::unexpected(ElectronImportFailure::fileSystem(errno));
    if (!S_ISDIR(work.st_mode) || work.st_uid != ::geteuid()) return std::unexpected(ElectronImportFailure::fileSystem(EPERM));
    ::chmod(workFolder.c_str(), 0700);
    // The sweep removes everything carrying the snapshot prefix, even the folder of a snapshot
    // still open, so a work folder serves one snapshot at a time. It must run before the new
    // folder is made.
    ImportFileGuards::removeStaleSnapshots(workFolder);
    const fs::path folder = workFolder / ImportFileGuards::temporaryName();
    if (::mkdir(folder.c_str(), 0700) != 0) return std::unexpected(ElectronImportFailure::fileSystem(errno));

    // From here on every failure removes the folder: the destructor closes and removes.
    std::unique_ptr<ElectronSnapshot> snapshot(new ElectronSnapshot(folder));
    // SQLite finds side files by the database's name plus the suffix, so the copies have to keep
    // that naming.
    const fs::path copy = folder / "source.sqlite";
    for (std::size_t i = 0; i < suffixes.size(); ++i) {
        if (!before[i]) continue;
        TRY(copyFile(sourcePath(i), fs::path(copy.string() + std::string(suffixes[i])), *before[i]));
    }
    // This second look comes after all copies are done, so that they belong to one state of the
    // source. A log that appeared or vanished meanwhile also differs, as none against an identity.
    for (std::size_t i = 0; i < suffixes.size(); ++i) {
        const auto after = TRY(ImportFileGuards::fileIdentity(sourcePath(i)));
        if (after != before[i]) return std::unexpected(ElectronImportError::busy);
    }

    if (before[1]) {
        // Fold the log into the copy, so the read-only connection below needs no log of its own.
        sqlite3* writable = nullptr;
        // Opening read-write lets SQLite recover the log. The checkpoint moves its content into
        // the database, and the DELETE mode then takes the copy out of log mode.
        const int rc = sqlite3_open_v2(copy.c_str(), &writable, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
        const bool folded =
            rc == SQLITE_OK &&
            sqlite3_exec(writable, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE;", nullptr, nullptr,
                         nullptr) == SQLITE_OK;
        // The handle is closed even when opening failed, since SQLite usually hands one out then
        // too.
        sqlite3_close_v2(writable);
        if (!folded) return std::unexpected(ElectronImportError::corrupt);
    }
    // The handle goes straight into the snapshot, so its destructor closes it even when this open
    // fails.
    if (sqlite3_open_v2(copy.c_str(), &snapshot->handle_, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
        return std::unexpected(ElectronImportError::corrupt);
    return snapshot;
}

ElectronSnapshot::~ElectronSnapshot() { close(); }

// Ends the connection before deleting the files under it. Both members are reset, so a second
// call, such as the destructor's after an explicit close, does nothing.
void ElectronSnapshot::close()
{
    if (handle_) {
        sqlite3_close_v2(handle_);
        handle_ = nullptr;
    }
    if (!folder_.empty()) {
        ImportFileGuards::removeItemQuietly(folder_);
        folder_.clear();
    }
}

ElectronImportOutcome<std::vector<SQLRow>> ElectronSnapshot::rows(std::string_view sql, std::span<const SQLValue> values)
{
    if (!handle_) return std::unexpected(ElectronImportError::corrupt);
    sqlite3_stmt* raw = nullptr;
    // SQL without a statement, such as an empty text, prepares successfully but gives no
    // statement, hence the extra test. Only the first statement of the text is compiled.
    if (sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK || !raw) {
        sqlite3_finalize(raw);
        return std::unexpected(ElectronImportError::corrupt);
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    if (!bindAll(raw, values)) return std::unexpected(ElectronImportError::corrupt);

    const int count = sqlite3_column_count(raw);
    std::vector<SQLRow> result;
    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return std::unexpected(ElectronImportError::corrupt);
        // A later column of the same name wins, as the initializer-list constructor does.
        std::vector<std::pair<std::string, SQLValue>> pairs;
        std::vector<std::string> names;
        std::vector<SQLValue> cells;
        for (int column = 0; column < count; ++column) {
            const char* name = sqlite3_column_name(raw, column);
            std::string key = name ? name : "";
            SQLValue value = columnValue(raw, column);
            bool replaced = false;
            // For SELECT 1 AS a, 2 AS b, 3 AS a the names become a, b and the cells 3, 2: the
            // later value takes the place of the first.
            for (std::size_t k = 0; k < names.size(); ++k) {
                if (names[k] == key) {
                    cells[k] = std::move(value);
                    replaced = true;
                    break;
                }
            }
            if (!replaced) {
                names.push_back(std::move(key));
                cells.push_back(std::move(value));
            }
        }
        result.emplace_back(std::make_shared<const SQLRow::Columns>(std::move(names)), std::move(cells));
    }
    return result;
}

std::set<std::string> ElectronSnapshot::columns(std::string_view table)
{
    if (table.empty()) return {};
    for (char c : table)
        if (!((c >= 'a' && c <= 'z') || c == '_')) return {};
    auto found = rows("PRAGMA table_info(" + std::string(table) + ")");
    if (!found) return {};
    std::set<std::string> names;
    for (const auto& row : *found)
        if (auto name = row.string("name")) names.insert(*name);
    return names;
}

bool ElectronSnapshot::hasTable(std::string_view table)
{
    // Here the name is a bound value, so it needs no check of its characters.
    auto found = rows("SELECT 1 AS one FROM sqlite_master WHERE type = 'table' AND name = ?", {table});
    return found && !found->empty();
}

} // namespace DesktopAgent
