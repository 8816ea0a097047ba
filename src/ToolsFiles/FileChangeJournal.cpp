// How an agent run's file changes are recorded in the journal, before and after.

#include "ToolsFiles/FileChangeJournal.h"
#include "ToolsFiles/FileTools.h"

#include "ToolsFiles/FolderDescriptors.h"

#include "DesktopAgent/Model/AgentError.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "DesktopCore/UnicodeText.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolsFiles {

using namespace DesktopAgent;
using DesktopCore::JSONValue;

namespace {

// The ten placeholders are bound by position in Entry::begin. The status is fixed text in the
// statement, so the bound values go straight from the operation to the creation time.
constexpr std::string_view insertStatement =
    "INSERT INTO file_changes (id, thread_id, message_id, workspace, path, operation, status, created_at, before_text,\n"
    "  preview_unavailable, source_ids) VALUES (?, ?, ?, ?, ?, ?, 'pending', ?, ?, ?, ?)";
// The update replaces preview_unavailable instead of adding to it, so finish has to pass a value
// that still covers the text before.
constexpr std::string_view updateStatement =
    "UPDATE file_changes SET status = ?, after_text = ?, preview_unavailable = ? WHERE id = ?";

ToolError storeFailure(const RuntimeStoreError& error) { return ToolError(ToolFailure{error.description()}); }

// Splits at slashes and drops empty pieces, so "/a//b/" gives "a" and "b". Pieces such as ".." are
// kept as they stand.
std::vector<std::string> pieces(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        // The min turns npos into the path's length. Without it, the end + 1 below would wrap to 0
        // and the loop would start again from the front.
        const auto end = std::min(path.find('/', start), path.size());
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The opposite of pieces, beginning at index `from`: with project-folders, docs, a, b.txt and from
// 2 it gives "/a/b.txt". When no part is left the result is "/", not an empty string.
std::string joined(const std::vector<std::string>& parts, std::size_t from)
{
    std::string path;
    for (auto at = from; at < parts.size(); ++at)
        path += "/" + parts[at];
    return path.empty() ? "/" : path;
}

} // namespace

void FileChangeJournal::Completion::finish(bool succeeded)
{
    // A default-constructed Completion has no store and so does nothing here.
    if (finished_ || !store_) return;
    finished_ = true;
    // Reads the file as it is now, so this must run after the change. A file that has gone gives
    // no text and no unavailable flag.
    const auto after = captureText(filePath_, policy_);
    std::optional<DesktopCore::Bytes> sealed;
    // The change has already happened, so a sealing failure cannot stop it as it does in begin.
    // The row is completed without text and marked unavailable.
    bool sealFailed = false;
    if (after.text) {
        if (auto bytes = store_->sealData(*after.text))
            sealed = std::move(*bytes);
        else
            sealFailed = true;
    }
    // One column covers both sides: if the text before could not be kept, the flag stays set even
    // when the text after was read well.
    const bool flag = beforeUnavailable_ || after.unavailable || sealFailed;
    // A failed update leaves the row pending, which the review treats as an unknown outcome.
    (void)store_->db().execute(updateStatement, {succeeded ? "applied" : "failed", sealed, flag, id_});
}

std::expected<FileChangeJournal::Completion, ToolError>
FileChangeJournal::Entry::begin(const std::string& path, const std::string& filePath, const RootPolicy& policy,
                                FileChangeOperation operation, const DesktopCore::CancellationToken& token) const
{
    const auto before = captureText(filePath, policy);
    // Tested after the read and before the insert, so a cancelled call leaves no pending row
    // behind.
    if (token.isCancelled()) return std::unexpected(ToolError(AgentError::cancelled()));
    std::string id = identifiers ? identifiers() : newUUIDString();
    // Stays empty, and is stored as null, when there are no source ids or when one of them cannot
    // be written as JSON. A partial list is never stored.
    std::optional<std::string> sources;
    if (sourceIDs && !sourceIDs->empty()) {
        std::string array = "[";
        bool written = true;
        for (const auto& source : *sourceIDs) {
            auto element = JSONValue(std::string_view(source)).write();
            if (!element) written = false;
            // A size above 1 means something follows the opening bracket, so ids a and b become
            // ["a","b"].
            if (array.size() > 1) array += ',';
            array += element.value_or("");
        }
        if (written) sources = array + "]";
    }
    std::optional<DesktopCore::Bytes> sealed;
    if (before.text) {
        auto bytes = store->sealData(*before.text);
        // Stops before the row exists and before the caller makes its change, so no change goes
        // ahead whose readable text before could not be sealed.
        if (!bytes) return std::unexpected(storeFailure(bytes.error()));
        sealed = std::move(*bytes);
    }
    auto inserted = store->db().execute(insertStatement, {id, threadID, messageID, workspace, path, rawValue(operation),
                                                          store->nowMillis(), sealed, before.unavailable, sources});
    if (!inserted) return std::unexpected(ToolError(ToolFailure{inserted.error().message}));
    // Handed out once the row is in the table. It carries all that finish needs, so the Entry need
    // not outlive this call.
    Completion completion;
    completion.store_ = store;
    completion.id_ = std::move(id);
    completion.filePath_ = filePath;
    completion.policy_ = policy;
    completion.beforeUnavailable_ = before.unavailable;
    return completion;
}

FileChangeJournal::FileChangeJournal(std::shared_ptr<RuntimeStore> store, std::optional<std::string> threadID,
                                     IdentifierSource identifiers)
    : store_(std::move(store)), threadID_(std::move(threadID)), identifiers_(std::move(identifiers))
{
}

std::expected<void, ToolError> FileChangeJournal::record(const ToolContext& context, const std::string& fileLocation,
                                                         const Workspace& workspace, const std::string& shownPath,
                                                         FileChangeOperation operation, const Change& change,
                                                         const DesktopCore::CancellationToken& token)
{
    if (token.isCancelled()) return std::unexpected(ToolError(AgentError::cancelled()));
    const auto [folder, relative] = locate(shownPath, workspace);
    auto policy = RootPolicy::make(folder);
    if (!policy) return std::unexpected(ToolError(policy.error()));
    // A thread given to the constructor wins over the one derived from the context's account and
    // chat.
    const std::string thread = threadID_ ? *threadID_ : context.scope().account.threadID(context.scope().chatId);
    const Entry entry{store_, thread, context.chatberichtId(), folder, std::nullopt, identifiers_};
    auto completion = entry.begin(relative, fileLocation, *policy, operation, token);
    if (!completion) return std::unexpected(completion.error());
    // The change runs after the pending row is stored; if begin fails, it does not run at all. Its
    // own result is returned whatever becomes of the journal update.
    auto result = change();
    completion->finish(result.has_value());
    return result;
}

// With a mount "docs" at /data/docs, "/project-folders/docs/a.txt" gives "/data/docs" and
// "/a.txt". An unknown mount name falls through to the workspace root with the whole path kept.
std::pair<std::string, std::string> FileChangeJournal::locate(std::string_view path, const Workspace& workspace)
{
    const auto parts = pieces(path);
    if (parts.size() >= 2 && parts[0] == "project-folders") {
        if (const auto mount = workspace.mounts().find(parts[1]); mount != workspace.mounts().end())
            return {mount->second, joined(parts, 2)};
    }
    return {workspace.root(), joined(parts, 0)};
}

CapturedText FileChangeJournal::captureText(const std::string& filePath, const RootPolicy& policy)
{
    auto real = policy.checkAllowed(filePath);
    if (!real) {
        // A path that does not exist counts as an absent file; any other refusal by the policy
        // counts as unavailable.
        if (std::holds_alternative<PathNotFound>(real.error())) return {std::nullopt, false};
        return {std::nullopt, true};
    }
    // No link at any level below the folder: a folder swapped for a link after the check must not
    // bring a file from elsewhere into the journal.
    auto opened = FolderDescriptors::openBeneath(policy.canonical, *real, O_RDONLY | O_NONBLOCK);
    // ENOENT here means that the file vanished after the check above, so it is treated as absent
    // too.
    if (!opened) return {std::nullopt, opened.error() != ENOENT};
    const int descriptor = *opened;
    // Starts out as unavailable; only a complete read of acceptable text replaces it, so the
    // failing branches below need no handling of their own.
    CapturedText captured{std::nullopt, true};
    struct stat info {};
    // The open does not block on a pipe because of O_NONBLOCK, and this test then turns away
    // whatever is not a regular file.
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        // The extra byte tells a file of exactly 65536 bytes, which is kept, from a longer one,
        // which fills 65537 and is refused instead of being cut short.
        std::string bytes(captureLimit + 1, '\0');
        std::size_t filled = 0;
        bool failed = false;
        while (filled < bytes.size()) {
            // A read may return less than asked for, so the loop goes on from `filled` until end
            // of file or a full buffer.
            const auto got = ::pread(descriptor, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(filled));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                failed = true;
                break;
            }
            if (got == 0) break;
            filled += static_cast<std::size_t>(got);
        }
        bytes.resize(filled);
        if (!failed && filled <= captureLimit && bytes.find('\0') == std::string::npos &&
            DesktopCore::isValidUTF8(bytes))
            captured = {std::move(bytes), false};
    }
    ::close(descriptor);
    return captured;
}

std::shared_ptr<FileChangeJournaling> FileTools::journal(std::shared_ptr<RuntimeStore> store, std::optional<std::string> threadID)
{
    return std::make_shared<FileChangeJournal>(std::move(store), std::move(threadID));
}

} // namespace ToolsFiles
