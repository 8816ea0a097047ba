// How the agent's file tools list, read, search, write and trash files in the approved folders.

#include "ToolsFiles/FileBackend.h"

#include "ToolsFiles/DurableFile.h"
#include "ToolsFiles/FolderDescriptors.h"
#include "ToolsFiles/MediaRead.h"
#include "ToolsFiles/ProtectedWrite.h"

#include "DesktopAgent/Approvals/WorkspaceLocks.h"
#include "DesktopAgent/Support/AgentText.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/TextMeasures.h"
#include "DesktopCore/UnicodeText.h"

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolsFiles {

using namespace DesktopAgent;

namespace {

// Serves the agent's list, read, write and edit calls on workspace files, mounted project folders
// and virtual files held by the context. Each call splits its path into components, and location()
// turns these into a virtual path or into a root policy with the components below it. Reads check
// the path and open it beneath the policy's folder. Writes and edits prepare a gate, run a target
// step and a change step under the root's lock, recheck the gate along the way and finish it at
// the end. Their tool failures come back as text for the model, a cancellation as an error.
constexpr std::string_view virtualFolders[] = {"large_tool_results", "conversation_history"};

ToolError failureError(std::string text) { return ToolError(ToolFailure{std::move(text)}); }

BackendError backendError(const PathError& error)
{
    // A missing path keeps its own type instead of becoming text, so a caller of list can tell a
    // missing folder from a refused one.
    if (const auto* missing = std::get_if<PathNotFound>(&error)) return *missing;
    return ToolError(std::get<ToolFailure>(error));
}

// No components give "/", and "a" with "b" gives "/a/b"; the result has no closing slash except
// for the root.
std::string joinComponents(const std::vector<std::string>& components)
{
    std::string out = "/";
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) out += '/';
        out += components[i];
    }
    return out;
}

// Made right after an open succeeds, so that every later return closes the descriptor. It must not
// be copied, or the number would be closed twice.
struct Closer {
    int fd = -1;
    ~Closer()
    {
        if (fd >= 0) ::close(fd);
    }
};

// UTF-16 view helpers for the exact replacement.
icu::UnicodeString utf16(std::string_view text)
{
    // ICU turns malformed UTF-8 into U+FFFD, so only well-formed text comes back unchanged from a
    // trip through here and utf8().
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

FileBackend::FileBackend(ToolContext& context, const DesktopCore::CancellationToken& token,
                         std::shared_ptr<const DesktopCore::Clock> clock)
    : context_(context), token_(token), clock_(std::move(clock))
{
}

// Keys are lower case with their dot, the form lowercasedExtension returns. The table steers two
// things: read refuses these files as text, and performWrite takes the content meant for them as
// base64. A new entry changes both.
const std::map<std::string, std::string, std::less<>>& FileBackend::nonTextMimeTypes()
{
    static const std::map<std::string, std::string, std::less<>> table{
        {".png", "image/png"},       {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},       {".webp", "image/webp"},      {".heic", "image/heic"},
        {".heif", "image/heif"},     {".mp3", "audio/mpeg"},       {".wav", "audio/wav"},
        {".aiff", "audio/aiff"},     {".aac", "audio/aac"},        {".ogg", "audio/ogg"},
        {".flac", "audio/flac"},     {".mp4", "video/mp4"},        {".webm", "video/webm"},
        {".mpeg", "video/mpeg"},     {".mov", "video/quicktime"},  {".avi", "video/x-msvideo"},
        {".flv", "video/x-flv"},     {".mpg", "video/mpeg"},       {".wmv", "video/x-ms-wmv"},
        {".3gpp", "video/3gpp"},     {".pdf", "application/pdf"},  {".ppt", "application/vnd.ms-powerpoint"},
        {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"}};
    return table;
}

const std::set<std::string, std::less<>>& FileBackend::ignoredDirectoryNames()
{
    static const std::set<std::string, std::less<>> names{".git", "node_modules"};
    return names;
}

// Empty without a workspace. The order is shared by the listings and by the message that names the
// available folders.
std::vector<std::string> FileBackend::sortedMountNames() const
{
    std::vector<std::string> names;
    if (const auto& workspace = context_.workspace())
        for (const auto& [name, folder] : workspace->mounts())
            names.push_back(name);
    // UTF-8 compared byte by byte is code-point order.
    std::ranges::sort(names);
    return names;
}

std::optional<std::string> FileBackend::lowercasedExtension(std::string_view path)
{
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    // A dot at the start marks a hidden name and not an extension: ".bashrc" has none, while
    // "a.tar.GZ" gives ".gz". The folder part was cut off first, so a dot in a folder's name does
    // not count.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string extension(name.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension;
}

// Empty components and an empty name are skipped, so no double slash appears; with nothing left
// the result is "/".
std::string FileBackend::joinedPath(const std::vector<std::string>& components, std::string_view name)
{
    std::string out;
    for (const auto& component : components)
        if (!component.empty()) out += "/" + component;
    if (!name.empty()) {
        out += '/';
        out += name;
    }
    return out.empty() ? "/" : out;
}

// The relative path must start with a slash, as nothing is put between it and the mount: "docs"
// and "/a.txt" give "/project-folders/docs/a.txt".
std::string FileBackend::agentPath(std::string_view relative, const std::optional<std::string>& mount)
{
    if (!mount) return std::string(relative);
    return "/project-folders/" + *mount + std::string(relative);
}

// Compares with the dot included, so a file called "mypng" is no image. read asks this before it
// looks at nonTextMimeTypes, which is why a .png is shown as an image although the table lists it
// too.
bool FileBackend::isImageFileName(std::string_view path)
{
    std::string lower(path);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const std::string_view extension : {"png", "jpg", "jpeg", "gif", "webp", "bmp", "tif", "tiff", "heic", "heif", "avif"})
        if (lower.ends_with("." + std::string(extension))) return true;
    return false;
}

// write and edit refuse these names before a gate is prepared. The test comes after their virtual
// branch, so a virtual file may carry such a name and still be handled as text.
bool FileBackend::isOfficeDocumentPath(std::string_view path)
{
    std::string lower(path);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const std::string_view extension : {"doc", "docx", "ppt", "pptx", "xls", "xlsx", "pdf"})
        if (lower.ends_with("." + std::string(extension))) return true;
    return false;
}

// Gives at least one line: an empty text is one empty line, and "a" with a closing line break is
// "a" followed by an empty line. The views point into the text, which must outlive them.
std::vector<std::string_view> FileBackend::splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Cuts lines out of a virtual file, counting from 0. For the three lines a, b, c with offset 1 and
// limit 5, first is 1 and last is 1 + min(2, 5) = 3, which gives b and c. An offset past the end
// gives an empty text and no error, unlike read on a file from disk.
std::string FileBackend::lineWindow(std::string_view text, std::int64_t offset, std::int64_t limit)
{
    const auto lines = splitLines(text);
    const auto count = static_cast<std::int64_t>(lines.size());
    const auto first = std::min(std::max<std::int64_t>(offset, 0), count);
    // Compared as what is left after `first`, so a limit near the largest integer cannot overflow.
    const auto last = first + std::min(count - first, std::max<std::int64_t>(limit, 0));
    std::string out;
    for (auto i = first; i < last; ++i) {
        if (i > first) out += '\n';
        out += lines[static_cast<std::size_t>(i)];
    }
    return out;
}

// Sorts in the order of the user's language, by collation keys made once per entry.
void FileBackend::sortByPath(std::vector<FileInfo>& entries)
{
    UErrorCode status = U_ZERO_ERROR;
    // The C and POSIX locales name no language; ICU's collation for them is code point order,
    // which would put every capital before every small letter. They sort as the root collation.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    // Without a collator the entries are still sorted, by plain bytes, so the order stays fixed.
    if (U_FAILURE(status) || !collator) {
        std::sort(entries.begin(), entries.end(), [](const FileInfo& a, const FileInfo& b) { return a.path < b.path; });
        return;
    }
    // Sort keys once per entry: comparing them is a byte comparison.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto text = utf16(entries[i].path);
        // Most keys fit the first try; only longer ones are made again at their size.
        std::string key(256, '\0');
        const auto length = collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
        const bool fitted = static_cast<std::size_t>(length) <= key.size();
        // The returned length is the full size of the key with its closing zero byte, also when
        // the buffer was too small. A length of 300 means that the 256 bytes did not do, so the
        // key is resized to 300 and made a second time.
        key.resize(static_cast<std::size_t>(length));
        if (!fitted) collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
        keys.emplace_back(std::move(key), i);
    }
    // Strings compare as unsigned bytes, which is the order sort keys are made for. Entries with
    // equal keys are ordered by their index and so keep their place.
    std::sort(keys.begin(), keys.end());
    std::vector<FileInfo> sorted;
    sorted.reserve(entries.size());
    for (const auto& [key, index] : keys)
        sorted.push_back(std::move(entries[index]));
    entries = std::move(sorted);
}

std::expected<std::vector<std::string>, ToolFailure> FileBackend::pathComponents(std::string_view path) const
{
    std::vector<std::string> roots;
    if (const auto& workspace = context_.workspace()) {
        roots.push_back(workspace->root());
        // The root is handed over as configured and, where that differs, with its links resolved,
        // so that an absolute path can be matched in either spelling. Without a workspace there
        // are no roots to match.
        if (auto real = canonicalPath(workspace->root()); real && *real != workspace->root()) roots.push_back(*real);
    }
    return workspaceComponents(path, roots);
}

// Decides which store a path belongs to. Without a workspace every path is virtual. The components
// project-folders, docs, a give the policy of the mount "docs" with a left over, while
// project-folders alone is too short for a mount and falls through to the workspace root.
std::expected<FileBackend::Location, ToolFailure> FileBackend::location(const std::vector<std::string>& components) const
{
    const auto& workspace = context_.workspace();
    if (!workspace) return Location{joinComponents(components), {}, {}, {}};
    // Tested before the disk, so a real folder of the same name in the workspace root is not
    // reachable by this path.
    if (!components.empty() && std::ranges::find(virtualFolders, components.front()) != std::end(virtualFolders))
        return Location{joinComponents(components), {}, {}, {}};
    if (components.size() >= 2 && components.front() == "project-folders") {
        const auto found = workspace->mounts().find(components[1]);
        if (found == workspace->mounts().end()) {
            std::string available;
            for (const auto& name : sortedMountNames()) {
                if (!available.empty()) available += ", ";
                available += "/project-folders/" + name + "/";
            }
            return std::unexpected(
                ToolFailure{"Unknown project folder. Available: " + (available.empty() ? "none" : available) + "."});
        }
        auto policy = RootPolicy::make(found->second);
        if (!policy) return std::unexpected(policy.error());
        // The first two components are dropped because the policy already stands for the mount;
        // its name is kept so that agentPath can put the prefix back.
        return Location{std::nullopt, std::move(*policy), {components.begin() + 2, components.end()}, found->first};
    }
    auto policy = RootPolicy::make(workspace->root());
    if (!policy) return std::unexpected(policy.error());
    return Location{std::nullopt, std::move(*policy), components, std::nullopt};
}

// Derives folders from the keys, as virtual files have no folder entries. For "/a" the keys
// "/a/x", "/a/b/y" and "/a/b/z" give the file "/a/x" and, through the set, "/a/b/" just once.
std::vector<FileInfo> FileBackend::listVirtual(const std::map<std::string, std::string>& files, std::string folder)
{
    // The closing slash keeps "/ab/x" out of a listing of "/a".
    if (folder.empty() || folder.back() != '/') folder += '/';
    std::vector<FileInfo> entries;
    std::set<std::string> folders;
    for (const auto& [key, text] : files) {
        if (!key.starts_with(folder)) continue;
        const std::string_view rest = std::string_view(key).substr(folder.size());
        const auto slash = rest.find('/');
        // No further slash means the file lies directly in this folder. Its size is counted in
        // UTF-16 units, whereas files on disk are listed with their bytes.
        if (slash == std::string_view::npos)
            entries.push_back({key, false, static_cast<std::int64_t>(DesktopCore::utf16Length(text))});
        else
            folders.insert(folder + std::string(rest.substr(0, slash)) + "/");
    }
    for (const auto& path : folders)
        entries.push_back({path, true, 0});
    sortByPath(entries);
    return entries;
}

BackendResult<std::vector<FileInfo>> FileBackend::list(const std::string& path) const
{
    auto components = pathComponents(path);
    if (!components) return std::unexpected(ToolError(components.error()));
    const auto& workspace = context_.workspace();
    // With mounts present this name stands for the list of mounts and not for a folder on disk;
    // without them it is looked up like any other.
    if (workspace && components->size() == 1 && components->front() == "project-folders" && !workspace->mounts().empty()) {
        std::vector<FileInfo> entries;
        for (const auto& name : sortedMountNames())
            entries.push_back({"/project-folders/" + name + "/", true, 0});
        return entries;
    }
    auto where = location(*components);
    if (!where) return std::unexpected(ToolError(where.error()));
    if (where->virtualPath) return listVirtual(context_.virtualFiles(), *where->virtualPath);

    auto real = where->policy.checkAllowed(where->policy.join(where->components));
    if (!real) return std::unexpected(backendError(real.error()));
    std::vector<FileInfo> entries;
    // The checked folder is opened without following a link at any level and listed through its
    // descriptor, so a folder swapped for a link after the check is not listed.
    const auto& policy = where->policy;
    // O_DIRECTORY makes the open fail for a regular file, which then adds no entries and raises no
    // error.
    if (auto opened = FolderDescriptors::openBeneath(policy.canonical, *real, O_RDONLY | O_DIRECTORY)) {
        const FolderDescriptors::Descriptor folder{*opened};
        FolderDescriptors::forEachEntry(folder.get(), [&](std::string_view entry, unsigned char) {
            const std::string name(entry);
            struct stat status {};
            // An entry that vanished since the folder was read is passed over. Links are not
            // followed here, or the test below could not see them.
            if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
            if (S_ISLNK(status.st_mode)) {
                // A link is shown as what it points to when that is inside the folder, read
                // through a descriptor opened beneath the folder.
                auto target = canonicalPath(*real + (*real == "/" ? "" : "/") + name);
                // A link that leads nowhere or out of the folder is left out altogether, so its
                // name is not shown either.
                if (!target || !policy.isInside(*target)) return;
                // O_PATH gives a descriptor that is good for fstat only: it needs no read
                // permission on the file and does not wait on a named pipe.
                auto reached = FolderDescriptors::openBeneath(policy.canonical, *target, O_PATH);
                if (!reached) return;
                const FolderDescriptors::Descriptor held{*reached};
                // Overwrites the link's status with that of its target, so the type tests below
                // judge the target.
                if (::fstat(held.get(), &status) != 0) return;
            }
            const std::string shown = agentPath(joinedPath(where->components, name), where->mount);
            // Folders are told from files by the closing slash in their path. Pipes, sockets and
            // devices match neither branch and are not listed.
            if (S_ISDIR(status.st_mode))
                entries.push_back({shown + "/", true, 0});
            else if (S_ISREG(status.st_mode))
                entries.push_back({shown, false, static_cast<std::int64_t>(status.st_size)});
        });
    }
    // The workspace root also shows what does not lie in it on disk. The folder for large results
    // is always there, the one for the conversation history only once a file exists in it.
    if (!where->mount && where->components.empty() && workspace) {
        entries.push_back({"/large_tool_results/", true, 0});
        const auto files = context_.virtualFiles();
        if (std::ranges::any_of(files, [](const auto& file) { return file.first.starts_with("/conversation_history/"); }))
            entries.push_back({"/conversation_history/", true, 0});
        for (const auto& name : sortedMountNames())
            entries.push_back({"/project-folders/" + name + "/", true, 0});
    }
    sortByPath(entries);
    return entries;
}

BackendResult<std::string> FileBackend::readImageAsJPEG(const std::string& fileLocation) const
{
    struct stat info {};
    // The limit is tested on the file's size before the codecs are asked to load it.
    if (::stat(fileLocation.c_str(), &info) == 0 && info.st_size > textSizeLimit)
        return std::unexpected(failureError("De afbeelding is groter dan 50 MB en wordt niet gelezen."));
    // Every image reaches the model the same way: upright, bounded in size, opaque JPEG; without
    // the image codecs none can be re-encoded, a JPEG included.
    const auto& images = context_.services().images;
    // A missing image service and a picture the codecs cannot read both end as an empty optional
    // and so in the same refusal.
    auto bytes = images ? images->jpeg(fileLocation, imageLongestSide, imageQuality) : std::nullopt;
    if (!bytes)
        return std::unexpected(
            failureError(lastComponent(fileLocation) +
                         " kan niet als afbeelding worden gelezen (formaat niet ondersteund of beschadigd)."));
    return std::move(*bytes);
}

// Tries the kinds of file in a fixed order: virtual, document, image, media, types refused as
// text, plain text. The order carries meaning: a .pdf goes to the document reader if that accepts
// it and only otherwise to the later branches. Offset and limit count for virtual files, documents
// and plain text, not for images and media.
BackendResult<FileBackend::ReadOutput> FileBackend::read(const std::string& path, std::int64_t offset,
                                                         std::int64_t limit) const
{
    auto components = pathComponents(path);
    if (!components) return std::unexpected(ToolError(components.error()));
    auto where = location(*components);
    if (!where) return std::unexpected(ToolError(where.error()));
    // The same text serves for a missing file and for a path that is no regular file, such as a
    // folder.
    const std::string notFound = "File '" + path + "' not found";
    if (where->virtualPath) {
        const auto files = context_.virtualFiles();
        const auto found = files.find(*where->virtualPath);
        if (found == files.end()) return std::unexpected(failureError(notFound));
        return ReadOutput{ReadOutput::Kind::lines, lineWindow(found->second, offset, limit), {}};
    }
    auto real = where->policy.checkAllowed(where->policy.join(where->components));
    if (!real) {
        if (std::holds_alternative<PathNotFound>(real.error())) return std::unexpected(failureError(notFound));
        return std::unexpected(backendError(real.error()));
    }
    struct stat info {};
    if (::stat(real->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected(failureError(notFound));

    if (const auto& documents = context_.services().documents; documents && documents->canRead(*real)) {
        auto text = documents->readForTool(*real, joinComponents(where->components), offset, limit, context_, token_);
        if (!text) return std::unexpected(text.error());
        return ReadOutput{ReadOutput::Kind::document, std::move(*text), {}};
    }
    const auto extension = lowercasedExtension(path);
    if (isImageFileName(path)) {
        auto bytes = readImageAsJPEG(*real);
        if (!bytes) return std::unexpected(bytes.error());
        // The encoder takes unsigned bytes, while the picture arrives in a string; the view holds
        // as long as that string is not changed.
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
        DesktopCore::JSONValue part = DesktopCore::JSONValue::object(
            {{"type", "image_url"},
             {"image_url",
              DesktopCore::JSONValue::object(
                  {{"url", "data:image/jpeg;base64," + DesktopCore::base64Encode({data, bytes->size()})}})}});
        return ReadOutput{ReadOutput::Kind::parts, {}, {std::move(part)}};
    }
    if (MediaRead::isMediaFile(path)) {
        // The path has its links resolved already, so a link found at its end now was put there
        // after the check, and the open fails on it.
        auto opened = DurableFile::openInside(where->policy.canonical, *real, O_RDONLY | O_NOFOLLOW);
        if (!opened) return std::unexpected(failureError("Error reading file '" + path + "': " + std::strerror(opened.error())));
        const Closer closer{*opened};
        const std::string name = lastComponent(*real);
        // Works on the open descriptor, so what is extracted comes from the file that was opened,
        // whatever its name points to by then.
        auto extracted = MediaRead::extract(*opened, name);
        if (!extracted) return std::unexpected(extracted.error());
        const auto transcript = MediaRead::transcribe(*extracted, context_.bridge(), token_);
        return ReadOutput{ReadOutput::Kind::parts, {}, MediaRead::compose(name, *extracted, transcript)};
    }
    if (extension) {
        const auto& table = nonTextMimeTypes();
        if (const auto found = table.find(*extension); found != table.end())
            return std::unexpected(failureError("'" + path + "' is a " + found->second + " file and cannot be read as text."));
    }
    // Placed after the other branches, so this limit and its advice to use grep apply to plain
    // text only.
    if (info.st_size > textSizeLimit)
        return std::unexpected(
            failureError("Error reading file '" + path + "': the file is larger than 50 MB. Use grep to find the relevant lines."));
    auto opened = DurableFile::openInside(where->policy.canonical, *real, O_RDONLY | O_NOFOLLOW);
    if (!opened) return std::unexpected(failureError("Error reading file '" + path + "': " + std::strerror(opened.error())));
    const Closer closer{*opened};
    // The bound also holds for a file that grows after its size was tested.
    auto bytes = DurableFile::readAll(*opened, static_cast<std::size_t>(textSizeLimit) + 1);
    if (!bytes) return std::unexpected(ToolError(bytes.error()));
    const std::string text = DesktopCore::repairedUTF8(*bytes);
    // A file with nothing but white space gets the fixed notice whatever the offset, so the offset
    // error below cannot arise for it.
    if (DesktopAgent::trimWhitespaceAndNewlines(text).empty()) return ReadOutput{ReadOutput::Kind::lines, std::string(emptyContents), {}};
    // Only the window's lines are copied; the rest is scanned for line ends.
    std::int64_t lineCount = 1;
    std::size_t start = 0;
    std::optional<std::size_t> windowStart;
    std::size_t windowEnd = text.size();
    if (offset == 0) windowStart = 0;
    // At each line break, lineCount is the number of lines ended so far, this one included. Take
    // the lines a, b, c with offset 1 and limit 1: the break at 1 sets windowStart to 2, and the
    // break at 3 finds 2 - 1 == 1 and sets windowEnd to 3, which leaves b. Without a matching
    // break the window runs to the end of the text.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        if (lineCount == offset) windowStart = at + 1;
        // As a difference: offset + limit could overflow for the largest values a model may send.
        if (windowStart && lineCount - offset == limit) windowEnd = at;
        ++lineCount;
        start = at + 1;
    }
    (void)start;
    // Offsets start at 0, so three lines accept 0 to 2 and refuse 3. A closing line break counts
    // as the start of one more, empty line.
    if (lineCount <= offset)
        return std::unexpected(failureError("Line offset " + std::to_string(offset) + " exceeds file length (" +
                                            std::to_string(lineCount) + " lines)"));
    // Must return before the cut below. With limit 0 the end is either never set or set to the
    // break before windowStart, and the length would then wrap round.
    if (limit == 0) return ReadOutput{ReadOutput::Kind::lines, "", {}};
    return ReadOutput{ReadOutput::Kind::lines, text.substr(*windowStart, windowEnd - *windowStart), {}};
}

// Holds either the new text with the number of replacements or an error text, and callers tell
// them apart by the alternative. It touches no file, so edits on disk and edits of virtual files
// share it.
std::variant<std::pair<std::string, std::int64_t>, std::string>
FileBackend::replaceText(std::string_view current, std::string_view oldText, std::string_view newText, bool replaceAll)
{
    // An empty file can be filled by an edit with an empty old text; the count is then 0, as
    // nothing was replaced.
    if (current.empty() && oldText.empty()) return std::pair{std::string(newText), std::int64_t{0}};
    if (oldText.empty()) return std::string("Error: oldString cannot be empty when file has content");
    const auto text = utf16(current);
    const auto needle = utf16(oldText);
    std::vector<int32_t> hits;
    // The search goes on behind the hit, so hits never overlap: "aa" is found once in "aaa". The
    // needle is not empty here, without which the search would stand still.
    for (int32_t at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.length()))
        hits.push_back(at);
    if (hits.empty()) return "Error: String not found in file: '" + std::string(oldText) + "'";
    // Several hits are refused unless all are wanted, because the caller has not said which one is
    // meant.
    if (hits.size() > 1 && !replaceAll)
        return "Error: String '" + std::string(oldText) + "' has multiple occurrences (appears " +
               std::to_string(hits.size()) +
               " times) in file. Use replace_all=True to replace all instances, or provide a more specific string "
               "with surrounding context.";
    const auto replacement = utf16(newText);
    icu::UnicodeString result;
    int32_t from = 0;
    // Builds the result from the original text, so a replacement that contains the old text is not
    // searched again. For "abcab" with "ab" replaced by "x" the hits are 0 and 3: x, then the c
    // between them, then x give "xcx".
    for (const auto at : hits) {
        result.append(text, from, at - from);
        result.append(replacement);
        from = at + needle.length();
    }
    result.append(text, from, text.length() - from);
    return std::pair{utf8(result), static_cast<std::int64_t>(hits.size())};
}

// Runs the target step and then the change step under the lock of the policy's base folder. The
// outcome is a count on success and a text for failures the model should read; an error is
// returned only for a cancellation. Both steps are called while the lock is held, so neither may
// take it again.
std::expected<FileBackend::MutationResult, ToolError>
FileBackend::runLockedMutation(const Location& location, const TargetStep& prepare, const ChangeStep& change,
                               const std::string& shown, FileChangeOperation operation) const
{
    const auto asToolError = [](const BackendError& failed) {
        if (const auto* error = std::get_if<ToolError>(&failed)) return *error;
        // A missing path carries no text of its own here, so it is reported with the general
        // message for paths outside the folder.
        return ToolError(ToolFailure{std::string(PathMessages::outside)});
    };
    return WorkspaceLocks::shared().withLock(
        location.policy.base, [&]() -> std::expected<MutationResult, ToolError> {
            std::optional<std::int64_t> value;
            std::expected<void, ToolError> ran;
            const auto& journal = context_.services().journal;
            // Run inside the lock, so that changes made by an earlier holder are seen by the
            // checks in this step.
            auto target = prepare();
            const auto body = [&]() -> std::expected<void, ToolError> {
                // Noted before the change begins; if that is refused, the file has not been
                // touched.
                if (auto noted = context_.noteSideEffect(token_); !noted) return std::unexpected(noted.error());
                auto result = change(*target);
                if (!result) return std::unexpected(asToolError(result.error()));
                // Set only after the change has succeeded, which makes it the proof that body ran
                // to its end.
                value = *result;
                return {};
            };
            if (!target)
                ran = std::unexpected(asToolError(target.error()));
            else if (journal && context_.workspace())
                ran = journal->record(context_, *target, *context_.workspace(), agentPath(shown, location.mount), operation,
                                      body, token_);
            else
                ran = body();
            // Both are needed: a success without a value means that body was not carried out, and
            // this must not be reported as a change.
            if (ran && value) return MutationResult{*value};
            const ToolError error = ran ? ToolError(ToolFailure{"The file change was not carried out."}) : ran.error();
            if (const auto* failure = error.as<ToolFailure>()) return MutationResult{failure->message};
            // The order of these tests matters: a tool failure is passed on as text even if the
            // token has been cancelled meanwhile, while any other error under a cancelled token
            // counts as the cancellation.
            if (const auto* agent = error.as<AgentError>(); agent && *agent == AgentError::cancelled())
                return std::unexpected(error);
            if (token_.isCancelled()) return std::unexpected(ToolError(AgentError::cancelled()));
            return MutationResult{error.description()};
        });
}

// Checks the target under the lock and returns its joined path without resolving links, so that
// performWrite can still see a link at the end. A target that does not exist is no error here,
// since a write may create it.
std::expected<std::string, BackendError> FileBackend::prepareWriteTarget(const Location& location, const ProtectedWrite& gate)
{
    const auto& policy = location.policy;
    const std::string target = policy.join(location.components);
    // The target, or its nearest existing ancestor, inside the folder.
    if (auto real = policy.checkAllowed(target); !real) {
        if (!std::holds_alternative<PathNotFound>(real.error())) return std::unexpected(backendError(real.error()));
        if (auto ancestor = policy.checkNearestAncestor(parentPath(target)); !ancestor)
            return std::unexpected(ToolError(ancestor.error()));
    }
    // The gate was prepared before the lock was taken, so its findings are tested again now that
    // other changes through this lock are held off.
    if (auto checked = gate.recheck(target); !checked) return std::unexpected(ToolError(checked.error()));
    return target;
}

// Makes the missing folders, turns the content into bytes, tests that an existing file takes a
// write, and only then replaces it. Folders made on the way stay if a later step fails.
std::expected<std::int64_t, BackendError> FileBackend::performWrite(const std::string& target, const std::string& path,
                                                                    const std::string& content, const RootPolicy& policy,
                                                                    const ProtectedWrite& gate) const
{
    const auto failed = [&](const std::string& reason) {
        return std::unexpected(BackendError(ToolError(ToolFailure{"Error writing file '" + path + "': " + reason})));
    };
    struct stat status {};
    if (::lstat(target.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        return std::unexpected(
            ToolError(ToolFailure{"Cannot write to " + path + " because it is a symlink. Symlinks are not allowed."}));
    // Missing folders, outermost first, each checked inside before it is made.
    std::vector<std::string> missing;
    // Walks up until something exists or the root is reached. For /r/a/b/c.txt with only /r
    // present, missing becomes /r/a/b, /r/a, and the loop below goes through it backwards to make
    // /r/a first.
    for (std::string folder = parentPath(target); folder != policy.canonical && folder != "/" && !folder.empty();
         folder = parentPath(folder)) {
        if (::lstat(folder.c_str(), &status) == 0) break;
        missing.push_back(folder);
    }
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        // Resolved anew in each round, because this parent may have been made only in the round
        // before.
        auto parent = policy.checkAllowed(parentPath(*folder));
        if (!parent) return std::unexpected(backendError(parent.error()));
        auto made = DurableFile::openInside(policy.canonical, *parent, O_RDONLY | O_DIRECTORY);
        if (!made) return failed(std::strerror(made.error()));
        const Closer closer{*made};
        // A folder that someone else made in the meantime is accepted; the check of the next
        // parent then judges what is really there.
        if (::mkdirat(*made, lastComponent(*folder).c_str(), 0755) != 0 && errno != EEXIST) return failed(std::strerror(errno));
    }
    // The whole chain exists by now, so the parent can be resolved and checked as one path.
    auto parent = policy.checkAllowed(parentPath(target));
    if (!parent) return std::unexpected(backendError(parent.error()));
    std::string bytes = content;
    // Decided by the name alone: content for "x.png" must be base64, while that for "x.txt" is
    // written as it stands.
    if (const auto extension = lowercasedExtension(path); extension && nonTextMimeTypes().contains(*extension)) {
        std::string_view encoded = content;
        if (encoded.starts_with("data:")) {
            // Keeps what follows the first comma, so "data:image/png;base64,QUJD" leaves "QUJD".
            // Without a comma nothing is left to decode.
            const auto comma = encoded.find(',');
            encoded = comma == std::string_view::npos ? std::string_view() : encoded.substr(comma + 1);
        }
        std::string cleaned;
        // Drops line breaks, spaces and every other character outside the base64 alphabet before
        // decoding, so wrapped content is accepted: "QU", a line break and "JD" become "QUJD", the
        // three bytes ABC.
        for (const char c : encoded)
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=') cleaned += c;
        auto decoded = DesktopCore::base64Decode(cleaned);
        if (!decoded) return failed("the content is not valid base64.");
        bytes.assign(decoded->begin(), decoded->end());
    }
    // The folder is the resolved one but the last name is kept as given, so a link in its place is
    // still recognised as a link and refused.
    const std::string finalTarget = *parent + (*parent == "/" ? "" : "/") + lastComponent(target);
    // An existing file must take a write as it is (a read-only one refuses it), though the new
    // bytes then arrive by a rename; a missing one is made by that rename.
    {
        auto folder = DurableFile::openInside(policy.canonical, *parent, O_RDONLY | O_DIRECTORY);
        if (!folder) return failed(std::strerror(folder.error()));
        const Closer folderCloser{*folder};
        // Non-blocking, so a named pipe without a reader refuses instead of holding the lock for ever.
        const int opened = ::openat(*folder, lastComponent(target).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (opened < 0 && errno != ENOENT) return failed(std::strerror(errno));
        // The descriptor serves only for the checks: nothing is written through it and it is
        // opened without truncation, so the old content stays as it was.
        if (opened >= 0) {
            const Closer closer{opened};
            if (auto checked = gate.recheckOpenFile(opened); !checked) return std::unexpected(ToolError(checked.error()));
        }
    }
    // The bytes go to a synced sibling that is renamed over the target, so a crash or a full disk
    // part-way leaves the old file whole instead of half of the new one. The name in the opened
    // folder is what is checked.
    auto replaced = DurableFile::replace(policy.canonical, finalTarget, bytes, [&](int folder, const std::string&) {
        // The last check before the rename, made after the temporary file has been written in
        // full. If it fails, the temporary file is removed and the target is untouched.
        return gate.recheckInFolder(folder, lastComponent(finalTarget));
    });
    if (!replaced) return failed(replaced.error().message);
    // A write counts no replacements, but runLockedMutation needs a value to recognise success.
    return 0;
}

// An empty optional means the file was written, a text is a refusal for the model, and the error
// branch ends the call, as for a cancellation.
std::expected<std::optional<std::string>, ToolError> FileBackend::write(const std::string& path,
                                                                       const std::string& content) const
{
    auto components = pathComponents(path);
    if (!components) return components.error().message;
    auto where = location(*components);
    if (!where) return where.error().message;
    if (where->virtualPath) {
        // Creates the entry or overwrites it. Virtual files go through neither gate, lock nor
        // journal.
        context_.updateVirtualFiles([&](auto& files) { files[*where->virtualPath] = content; });
        return std::nullopt;
    }
    if (isOfficeDocumentPath(path))
        return std::optional<std::string>("Gebruik create_local_document voor Office/PDF. write_file schrijft alleen tekst.");
    const std::string shown = joinComponents(where->components);
    // Prepared before the lock is taken, so whatever time this needs does not hold up other
    // changes in the folder. The price is that the files can change in between, which is why the
    // steps below recheck the gate.
    auto gate = ProtectedWrite::prepare(where->policy, where->components, "write_file", shown, content, context_, token_,
                                        clock_);
    if (!gate) {
        if (const auto* failure = gate.error().as<ToolFailure>()) return std::optional<std::string>(failure->message);
        return std::unexpected(gate.error());
    }
    const auto outcome = runLockedMutation(
        *where, [&] { return prepareWriteTarget(*where, *gate); },
        [&](const std::string& target) { return performWrite(target, path, content, where->policy, *gate); }, shown,
        FileChangeOperation::write);
    if (!outcome) {
        // Once a gate exists, each way out of this method finishes it exactly once: here with true
        // and no text for a run that ended in an error, below with the refusal's text or with none
        // for success.
        gate->finish(std::nullopt, true);
        return std::unexpected(outcome.error());
    }
    std::optional<std::string> text;
    if (const auto* message = std::get_if<std::string>(&*outcome)) text = *message;
    gate->finish(text, false);
    return text;
}

// Shows an edit as removed and added lines without comparing them: the old text a, b and the new
// text c give "- a", "- b", "+ c". An empty text still gives one line with only its sign.
std::string FileBackend::editPreview(std::string_view oldText, std::string_view newText)
{
    const auto previewLines = [](std::string_view text, std::string_view prefix) {
        std::string out;
        std::size_t start = 0;
        for (bool first = true;; first = false) {
            auto end = text.find('\n', start);
            // A CR LF pair is one character and does not split.
            while (end != std::string_view::npos && end > 0 && text[end - 1] == '\r')
                end = text.find('\n', end + 1);
            if (!first) out += '\n';
            out += prefix;
            out += text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        return out;
    };
    return previewLines(oldText, "- ") + "\n" + previewLines(newText, "+ ");
}

// Unlike prepareWriteTarget, this treats a missing file as a failure, because an edit needs text
// to search.
std::expected<std::string, BackendError> FileBackend::prepareEditTarget(const Location& location, const std::string& path,
                                                                      const ProtectedWrite& gate)
{
    const std::string target = location.policy.join(location.components);
    if (auto allowed = location.policy.checkAllowed(target); !allowed) {
        if (std::holds_alternative<PathNotFound>(allowed.error()))
            return std::unexpected(ToolError(ToolFailure{"Error: File '" + path + "' not found"}));
        return std::unexpected(backendError(allowed.error()));
    }
    if (auto checked = gate.recheck(target); !checked) return std::unexpected(ToolError(checked.error()));
    return target;
}

// Reads the file as it is under the lock, replaces the text in memory and puts the result in place
// through a rename. Returns the number of replacements; the old file stays as it was on every
// failure before the rename.
std::expected<std::int64_t, BackendError> FileBackend::performEdit(const std::string& target, const std::string& path,
                                                                   const std::string& oldText, const std::string& newText,
                                                                   bool replaceAll, const RootPolicy& policy,
                                                                   const ProtectedWrite& gate) const
{
    const auto failed = [&](const std::string& reason) {
        return std::unexpected(BackendError(ToolError(ToolFailure{"Error editing file '" + path + "': " + reason})));
    };
    const std::string notFound = "Error: File '" + path + "' not found";
    auto real = policy.checkAllowed(target);
    if (!real) {
        if (std::holds_alternative<PathNotFound>(real.error())) return std::unexpected(ToolError(ToolFailure{notFound}));
        return std::unexpected(backendError(real.error()));
    }
    struct stat info {};
    // A folder or a pipe passes the path check, so the type is tested here and gets the same text
    // as a missing file.
    if (::stat(real->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected(ToolError(ToolFailure{notFound}));
    if (info.st_size > textSizeLimit) return failed("the file is larger than 50 MB.");
    // Opened for reading and writing, so a file that refuses a write refuses the edit.
    auto opened = DurableFile::openInside(policy.canonical, target, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (!opened) return failed(std::strerror(opened.error()));
    const Closer closer{*opened};
    // Tests the file behind the descriptor, the same one the text is then read from, and not
    // whatever its name may point to later.
    if (auto checked = gate.recheckOpenFile(*opened); !checked) return std::unexpected(ToolError(checked.error()));
    auto bytes = DurableFile::readAll(*opened, static_cast<std::size_t>(textSizeLimit) + 1);
    if (!bytes) return std::unexpected(ToolError(bytes.error()));
    auto replaced = replaceText(DesktopCore::repairedUTF8(*bytes), oldText, newText, replaceAll);
    // These texts name the trouble themselves and start with "Error:", so they are passed on
    // without the prefix that failed() adds.
    if (auto* text = std::get_if<std::string>(&replaced)) return std::unexpected(ToolError(ToolFailure{*text}));
    auto& [updated, count] = std::get<0>(replaced);
    // As for a write, the new text arrives by a rename so that a failure part-way leaves the old file whole.
    auto written = DurableFile::replace(policy.canonical, *real, updated, [&](int folder, const std::string&) {
        // The name comes from the resolved path, as that is the one the rename will replace.
        return gate.recheckInFolder(folder, lastComponent(*real));
    });
    if (!written) return failed(written.error().message);
    return count;
}

// Reports refusals and missed matches as a failed outcome with a text; the error branch is left
// for what ends the call, as a cancellation does. The steps are those of write, but the gate is
// shown a preview of the change and not the whole new content.
std::expected<FileBackend::EditOutcome, ToolError>
FileBackend::edit(const std::string& path, const std::string& oldText, const std::string& newText, bool replaceAll) const
{
    auto components = pathComponents(path);
    if (!components) return EditOutcome::failed(components.error().message);
    auto where = location(*components);
    if (!where) return EditOutcome::failed(where.error().message);
    if (where->virtualPath) {
        EditOutcome outcome = EditOutcome::failed("");
        // Search and replacement both happen inside the callback, so they work on the same state
        // of the map. The callback sets the outcome on each of its three ways out, which means the
        // empty failure above never reaches the caller.
        context_.updateVirtualFiles([&](auto& files) {
            const auto found = files.find(*where->virtualPath);
            if (found == files.end()) {
                outcome = EditOutcome::failed("Error: File '" + path + "' not found");
                return;
            }
            auto replaced = replaceText(found->second, oldText, newText, replaceAll);
            if (auto* text = std::get_if<std::string>(&replaced)) {
                outcome = EditOutcome::failed(*text);
                return;
            }
            auto& [updated, count] = std::get<0>(replaced);
            // Assigned only after a successful replacement; a failed one leaves the virtual file
            // as it was.
            found->second = std::move(updated);
            outcome = EditOutcome::replaced(count);
        });
        return outcome;
    }
    if (isOfficeDocumentPath(path))
        return EditOutcome::failed("Gebruik edit_local_document voor Word/PowerPoint; edit_file beschadigt binaire documenten.");
    const std::string preview = editPreview(oldText, newText);
    const std::string shown = joinComponents(where->components);
    auto gate = ProtectedWrite::prepare(where->policy, where->components, "edit_file", shown, preview, context_, token_, clock_);
    if (!gate) {
        if (const auto* failure = gate.error().as<ToolFailure>()) return EditOutcome::failed(failure->message);
        return std::unexpected(gate.error());
    }
    const auto outcome = runLockedMutation(
        *where, [&] { return prepareEditTarget(*where, path, *gate); },
        [&](const std::string& target) { return performEdit(target, path, oldText, newText, replaceAll, where->policy, *gate); },
        shown, FileChangeOperation::edit);
    if (!outcome) {
        // Ends the gate as in write, once on each way out, so that no edit leaves it open.
        gate->finish(std::nullopt, true);
        return std::unexpected(outcome.error());
    }
    std::optional<std::string> text;
    if (const auto* message = std::get_if<std::string>(&*outcome)) text = *message;
    gate->finish(text, false);
    // Without a text the outcome holds the count, so the get below cannot meet the other
    // alternative.
    if (text) return EditOutcome::failed(*text);
    return EditOutcome::replaced(std::get<std::int64_t>(*outcome));
}

} // namespace ToolsFiles
