// How the Office tools resolve, create and replace files in the chat's work folder.

#include "ToolsOffice/OfficeWorkspace.h"

#include "ToolsOffice/OfficeDocumentEditor.h"

#include "DesktopAgent/Approvals/ProtectedPaths.h"
#include "DesktopAgent/Approvals/WorkspaceLocks.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopCore/Digest.h"
#include "ToolsFiles/DurableFile.h"
#include "ToolsFiles/FreedesktopTrash.h"
#include "ToolsFiles/RootPolicy.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolsOffice {

using DesktopAgent::ToolError;
using DesktopAgent::ToolFailure;

namespace {

// Turns the paths a tool is given into real locations in the work folder, and creates or replaces
// files there without overwriting what the chat did not make. Paths first pass resolvedURL;
// existingFileURL, newFileURL and replaceableFileURL then add the conditions for their use.
// saveNewDocument checks the content, takes the workspace lock, writes exclusively and records the
// file in the created_files table, which later decides whether the same path may be replaced.
// replaceDocument swaps in a new version after moving the old one to the trash. Path checks return
// ToolsOfficeError, the writing methods ToolError.
std::unexpected<ToolsOfficeError> refuse(std::string message) { return std::unexpected(ToolsOfficeError{std::move(message)}); }

ToolError failure(std::string message) { return ToolError(ToolFailure{std::move(message)}); }

// Used at two moments: by newFileURL with the path as the tool gave it, and by writeNewFile with
// only the file name, when the name was taken in between.
std::string existsMessage(std::string_view name)
{
    return "Er bestaat al een bestand " + std::string(name) + "; de app overschrijft geen bestanden. Kies een nieuwe naam.";
}

// Works on the text alone and follows no links: "/a/b/../c/" becomes "/a/c/" and then "/a/c". The
// size test keeps "/" from being stripped to nothing.
std::string standardised(std::string_view path)
{
    std::string text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Follows links on disk, unlike standardised. The reason for a failure is dropped, so callers see
// only that there is no real path.
std::optional<std::string> realPath(const std::string& path)
{
    auto real = ToolsFiles::canonicalPath(path);
    if (!real) return std::nullopt;
    return *real;
}

// Closes on every path out, so a failed write cannot leak the descriptor.
struct Descriptor {
    // Negative means nothing to close, so the result of a failed open can be stored here directly.
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
    // Gives up ownership, so the destructor does not close the number a second time. writeNewFile
    // needs this to close by hand and see the result.
    int release() { return std::exchange(fd, -1); }
};

// One write may take only part of the data: if 4 of 10 bytes go out, the loop goes on with the
// other 6. A signal that interrupts the call causes a retry. Empty input succeeds without a write.
std::expected<void, int> writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        // Without this, a write that keeps accepting nothing would loop forever.
        if (written == 0) return std::unexpected(EIO);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

constexpr std::string_view visualNote = "De visuele pagina-/dia-opmaak is nog niet bekeken; doe dat met render_local_document.";

} // namespace

// An instance exists only with a workspace, which is why the other methods use workspace_ without
// testing it. An empty trashOverride selects the trash handling in moveToTrash.
std::expected<OfficeWorkspace, ToolsOfficeError> OfficeWorkspace::make(const DesktopAgent::ToolContext& context,
                                                                       TrashOperation trashOverride)
{
    if (!context.workspace()) return refuse(std::string(noWorkspaceMessage));
    return OfficeWorkspace(context, context.workspace(), std::move(trashOverride));
}

// Accepts a path from the tool's arguments and returns an absolute location on disk. The file need
// not exist; the callers decide that.
std::expected<std::string, ToolsOfficeError> OfficeWorkspace::resolvedURL(std::string_view path) const
{
    // Either slash may start the path. A NUL is refused because C calls such as lstat would stop
    // reading there and see a shorter name than the one checked.
    if (path.empty() || (path.front() != '/' && path.front() != '\\') || path.find('\0') != std::string_view::npos)
        return refuse(std::string(notAbsoluteMessage));
    // Both kinds of slash separate pieces and empty pieces vanish, so "\map//a.docx" is rebuilt as
    // "/map/a.docx".
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : path) {
        if (c == '/' || c == '\\') {
            if (!piece.empty()) pieces.push_back(std::exchange(piece, {}));
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    std::string joined;
    for (const auto& each : pieces) {
        // Refused wherever it occurs, even if the path as a whole would stay inside. Only a whole
        // piece counts: "a~b" is an ordinary name.
        if (each == ".." || each == "~") return refuse(std::string(stayInsideMessage));
        joined += "/" + each;
    }
    if (joined.empty()) joined = "/";
    std::optional<std::string> located;
    if (auto resolved = workspace_->resolve(joined)) {
        located = resolved->url;
    } else if (!pieces.empty()) {
        // The workspace refuses a name held by a dangling link; the folder resolves, and the link
        // itself is then refused as a taken name (new files) or by where it leads (existing ones).
        joined.resize(joined.size() - pieces.back().size() - 1);
        // The resize above cut off the last piece and its slash: "/map/link" has 9 characters,
        // less 4 and 1, which leaves "/map". For a name directly in the root nothing is left,
        // hence the "/".
        if (auto parent = workspace_->resolve(joined.empty() ? "/" : joined)) {
            // Only a link is accepted on this way; anything else the workspace would not resolve
            // ends in the outside message below.
            const std::string leaf = standardised(parent->url) + "/" + pieces.back();
            struct stat status {};
            if (::lstat(leaf.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) located = leaf;
        }
    }
    if (!located) return refuse(std::string(outsideMessage));
    std::string url = standardised(*located);
    // Tested on the located path, not on the text that was passed in. Only a refused verdict stops
    // here; other kinds go through to the caller.
    const auto verdict = DesktopAgent::ProtectedPaths::verdict(url, workspace_->root(), DesktopAgent::ProtectedPaths::homeDirectory());
    if (verdict.kind == DesktopAgent::ProtectedPaths::Verdict::Kind::refused)
        return refuse(std::string(DesktopAgent::ProtectedPaths::gitRefusal));
    return url;
}

// Returns the path with all links followed, so the caller works on the file itself and not on a
// link to it.
std::expected<std::string, ToolsOfficeError> OfficeWorkspace::existingFileURL(std::string_view path) const
{
    auto url = resolvedURL(path);
    if (!url) return url;
    const auto real = realPath(*url);
    struct stat status {};
    if (!real || ::stat(real->c_str(), &status) != 0 || S_ISDIR(status.st_mode))
        return refuse("Bestand niet gevonden: " + std::string(path));
    // A link inside the workspace can lead out of it; checking the real path catches that where
    // the check on the given path cannot.
    if (!workspace_->virtualPath(*real)) return refuse(std::string(outsideMessage));
    return *real;
}

// The file itself has no real path yet, so only its folder is resolved and checked, and the name
// is put back on afterwards.
std::expected<std::string, ToolsOfficeError> OfficeWorkspace::newFileURL(std::string_view path) const
{
    auto url = resolvedURL(path);
    if (!url) return url;
    const auto folder = realPath(ToolsFiles::parentPath(*url));
    struct stat status {};
    if (!folder || ::stat(folder->c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return refuse("De map voor " + std::string(path) + " bestaat niet; maak die eerst of kies een bestaande map.");
    if (!workspace_->virtualPath(*folder)) return refuse(std::string(outsideMessage));
    // A folder of "/" is replaced by nothing, which avoids a double slash.
    const std::string target = (*folder == "/" ? "" : *folder) + "/" + ToolsFiles::lastComponent(*url);
    // lstat sees a dangling link too: a name a link holds is taken.
    if (::lstat(target.c_str(), &status) == 0) return refuse(existsMessage(path));
    return target;
}

// Three outcomes: a path means this file may be replaced, an empty optional means the name is free
// for a new file, and an error means neither.
std::expected<std::optional<std::string>, ToolsOfficeError> OfficeWorkspace::replaceableFileURL(std::string_view path) const
{
    auto url = resolvedURL(path);
    if (!url) return std::unexpected(url.error());
    struct stat status {};
    // A file made in this chat but deleted since fails the stat and is treated as new. One that
    // exists without a record goes to newFileURL, which refuses it as taken.
    if (wasCreatedInChat(*url) && ::stat(url->c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        auto existing = existingFileURL(path);
        if (!existing) return std::unexpected(existing.error());
        return std::optional<std::string>(*existing);
    }
    auto fresh = newFileURL(path);
    if (!fresh) return std::unexpected(fresh.error());
    return std::optional<std::string>();
}

// Normalised first, so "/w/./a.docx" and "/w/a.docx" give the same hash. Links are not followed.
// Rows already stored match only as long as this form stays the same.
std::string OfficeWorkspace::pathHash(std::string_view url) { return DesktopCore::sha256Hex(standardised(url)); }

// Without a store, or when the query fails, the answer is no, so the file counts as someone else's
// and is not replaced. The row must match account, locale, environment and chat as well as path; a
// file from another chat does not qualify.
bool OfficeWorkspace::wasCreatedInChat(std::string_view url) const
{
    const auto& store = context_->store();
    if (!store) return false;
    const auto& scope = context_->scope();
    auto rows = store->db().query(
        "SELECT 1 AS found FROM created_files WHERE uid = ? AND locale = ? AND environment = ? AND chat_id = ? AND path_hash = ?",
        {DesktopCore::SQLValue::text(scope.account.uid), DesktopCore::SQLValue::text(scope.account.locale),
         DesktopCore::SQLValue::text(scope.account.env), DesktopCore::SQLValue::text(scope.chatId),
         DesktopCore::SQLValue::text(pathHash(url))});
    return rows && !rows->empty();
}

// Best effort: the result is ignored because the file is already on disk by then. If the row is
// missing, a later attempt at the same path is refused as an existing file. A conflicting row is
// left as it was.
void OfficeWorkspace::recordCreatedFile(std::string_view url) const
{
    const auto& store = context_->store();
    if (!store) return;
    const auto& scope = context_->scope();
    (void)store->db().execute(
        "INSERT OR IGNORE INTO created_files(uid, locale, environment, chat_id, path_hash, created_at) VALUES (?, ?, ?, ?, ?, ?)",
        {DesktopCore::SQLValue::text(scope.account.uid), DesktopCore::SQLValue::text(scope.account.locale),
         DesktopCore::SQLValue::text(scope.account.env), DesktopCore::SQLValue::text(scope.chatId),
         DesktopCore::SQLValue::text(pathHash(url)), DesktopCore::SQLValue::integer(store->nowMillis())});
}

// Goes back from a disk path through the virtual path, because openBeneath and the durable replace
// need the approved base that a Resolved carries, not just a path.
std::optional<DesktopAgent::Workspace::Resolved> OfficeWorkspace::locate(std::string_view url) const
{
    const auto virtualPath = workspace_->virtualPath(url);
    if (!virtualPath) return std::nullopt;
    auto resolved = workspace_->resolve(*virtualPath);
    if (!resolved) return std::nullopt;
    return *resolved;
}

std::expected<void, ToolError> OfficeWorkspace::writeNewFile(const std::string& url, std::string_view bytes) const
{
    const std::string name = ToolsFiles::lastComponent(url);
    const auto folder = locate(ToolsFiles::parentPath(url));
    if (!folder || name.empty()) return std::unexpected(failure(std::string(outsideMessage)));
    // The folder is opened beneath its approved base, so a folder swapped for a link that leads out
    // fails here; the file itself is created exclusively and never through a link.
    auto opened = DesktopAgent::Workspace::openBeneath(*folder, O_RDONLY | O_DIRECTORY);
    if (!opened) return std::unexpected(failure("Het bestand kon niet worden aangemaakt (" + std::string(std::strerror(opened.error())) + ")."));
    Descriptor directory{*opened};
    // O_EXCL settles what the lstat in newFileURL could not: a file that appeared since then gives
    // EEXIST instead of being overwritten. The umask can reduce the mode given here, so fchmod
    // sets it afterwards.
    Descriptor file{::openat(directory.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
    if (file.fd < 0) {
        // Saved at once, because building the message may change errno.
        const int error = errno;
        if (error == EEXIST) return std::unexpected(failure(existsMessage(name)));
        return std::unexpected(failure("Het bestand kon niet worden aangemaakt (" + std::string(std::strerror(error)) + ")."));
    }
    (void)::fchmod(file.fd, 0644);
    auto written = writeAll(file.fd, bytes);
    // Some file systems report a write error only on close, so its result counts as part of the
    // write. After a failed write this is skipped and the destructor closes the file.
    if (written && ::close(file.release()) != 0) written = std::unexpected(errno);
    // Removes the partial file through the same open folder; otherwise a retry would find the name
    // taken.
    if (!written) {
        ::unlinkat(directory.fd, name.c_str(), 0);
        return std::unexpected(failure(std::strerror(written.error())));
    }
    return {};
}

std::expected<void, ToolFailure> OfficeWorkspace::moveToTrash(int folder, const std::string& url) const
{
    // The override receives only the path, not the open folder.
    if (trashOverride_) return trashOverride_(url);
    // Not the host's trash, which goes by the path: a folder on the way swapped for a link after
    // the check would send the item elsewhere. Through the folder the replace opened beneath the
    // work folder, never by the path again.
    auto trashed = ToolsFiles::FreedesktopTrash().trash(folder, ToolsFiles::lastComponent(url), url);
    if (!trashed) return std::unexpected(trashed.error());
    return {};
}

std::expected<std::string, ToolError> OfficeWorkspace::saveNewDocument(std::string_view path, std::string_view bytes,
                                                                     OfficeFileKind kind,
                                                                     const DesktopCore::CancellationToken& token,
                                                                     const DocumentCheck& check) const
{
    // Runs before the lock and before any side effect is noted, so rejected content leaves no
    // trace.
    auto summary = check(bytes, kind);
    if (!summary) return std::unexpected(failure(summary.error().message));
    // Keyed by the workspace root, so choosing the name and writing the file are not interleaved
    // with another holder of that lock.
    return DesktopAgent::WorkspaceLocks::shared().withLock(
        workspace_->root(), [&]() -> std::expected<std::string, ToolError> {
            auto target = newFileURL(path);
            if (!target) return std::unexpected(failure(target.error().message));
            // Comes before the first write and can stop the call, in which case no file has been
            // made.
            if (auto noted = context_->noteSideEffect(token); !noted) return std::unexpected(noted.error());
            if (auto written = writeNewFile(*target, bytes); !written) return std::unexpected(written.error());
            // Records the form that replaceableFileURL later looks up. The target has the links in
            // its folder followed, so its hash could differ and the file would not be recognised.
            if (auto url = resolvedURL(path)) recordCreatedFile(*url);
            return "Opgeslagen in de lokale werkmap: " + std::string(path) + " (" + std::to_string(bytes.size()) + " bytes). " +
                   *summary + " " + savedNote(kind);
        });
}

// Does not inspect the bytes or take the workspace lock itself; the summary of the check comes
// from the caller.
std::expected<std::string, ToolError> OfficeWorkspace::replaceDocument(const std::string& url, std::string_view bytes,
                                                                     std::string_view shownPath, std::string_view summary,
                                                                     OfficeFileKind kind,
                                                                     const DesktopCore::CancellationToken& token) const
{
    const auto folder = locate(ToolsFiles::parentPath(url));
    if (!folder) return std::unexpected(failure(std::string(outsideMessage)));
    if (auto noted = context_->noteSideEffect(token); !noted) return std::unexpected(noted.error());
    // The durable replace writes the new version as a hidden sibling, opened beneath the approved
    // folder; the old version reaches the trash only once the new one is whole.
    // The hidden sibling carries a whole lower-case UUID: ".report.docx.<uuid>.tmp".
    const auto temporaryName = [](const std::string& name) {
        std::string uuid = DesktopAgent::newUUIDString();
        // The cast to unsigned char is needed because tolower is undefined for negative values.
        for (auto& c : uuid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return "." + name + "." + uuid + ".tmp";
    };
    auto replaced = ToolsFiles::DurableFile::replaceByStep(
        folder->base, url, bytes, [&](int opened, const std::string&) { return moveToTrash(opened, url); }, temporaryName);
    if (!replaced) {
        using Step = ToolsFiles::DurableFile::ReplaceStep;
        const std::string& reason = replaced.error().failure.message;
        // The step tells how far the replace got, and so what the user must hear about the old
        // version.
        switch (replaced.error().step) {
        case Step::openFolder:
        case Step::createTemporary:
            return std::unexpected(failure("Het bestand kon niet worden aangemaakt (" + reason + ")."));
        case Step::rename:
            // The old version has already left its place at this point, so the message has to say
            // where it can be found.
            return std::unexpected(failure("Het bijgewerkte bestand kon niet worden geplaatst (" + reason +
                                           "); de vorige versie staat in de prullenbak."));
        case Step::syncFolder:
            // The rename went through: the new version is in place and the old one in the trash.
            break;
        // These failures keep their own message; beforeRename is the step in which moveToTrash
        // runs.
        case Step::inspectTarget:
        case Step::writeTemporary:
        case Step::beforeRename:
            return std::unexpected(ToolError(replaced.error().failure));
        }
    }
    return "Bijgewerkt: " + std::string(shownPath) + " (" + std::to_string(bytes.size()) +
           " bytes); de vorige versie staat in de prullenbak. " + std::string(summary) + " " + replacedNote(kind);
}

// The switch has no default, so a compiler can warn when a new kind is added without a note.
std::string OfficeWorkspace::savedNote(OfficeFileKind kind)
{
    switch (kind) {
    case OfficeFileKind::xlsx: return "Formuleresultaten zijn ingevuld waar mogelijk; Excel rekent alle formules opnieuw bij het openen.";
    case OfficeFileKind::pdf:
        return "Gerenderd met Electron.";
    case OfficeFileKind::docx:
    case OfficeFileKind::pptx: break;
    }
    return std::string(visualNote);
}

// Differs from savedNote only for PDF, which gets the reminder to look at the layout instead of
// the remark about rendering.
std::string OfficeWorkspace::replacedNote(OfficeFileKind kind)
{
    return kind == OfficeFileKind::pdf ? std::string(visualNote) : savedNote(kind);
}

namespace {
// One table serves both directions, so the two conversions cannot disagree. The count is fixed: a
// fifth pair does not compile until it is raised.
constexpr std::array<std::pair<OfficeFileKind, std::string_view>, 4> kindTexts{{
    {OfficeFileKind::docx, "docx"}, {OfficeFileKind::pptx, "pptx"}, {OfficeFileKind::pdf, "pdf"}, {OfficeFileKind::xlsx, "xlsx"}}};
}

// A kind that is not in the table gives an empty view. The views point at literals and stay valid
// for the whole run.
std::string_view officeFileKindText(OfficeFileKind kind)
{
    for (const auto& [each, text] : kindTexts)
        if (each == kind) return text;
    return {};
}

// Matches exactly: "pptx" is found, while "PPTX" and ".pptx" give nullopt, so the caller must pass
// a lower-case name without the dot.
std::optional<OfficeFileKind> officeFileKindFromText(std::string_view text)
{
    for (const auto& [kind, each] : kindTexts)
        if (each == text) return kind;
    return std::nullopt;
}

} // namespace ToolsOffice
