// Embedding the work folder's pictures that Markdown refers to.

#include "ToolsOffice/WorkspaceImages.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/PercentEncoding.h"
#include "ToolsFiles/DurableFile.h"
#include "ToolsFiles/RootPolicy.h"

#include <re2/re2.h>

#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolsOffice::WorkspaceImages {

namespace {

// Replaces Markdown image references whose target starts with a slash by data URLs that hold the
// picture itself. One pattern first collects the references as views into the caller's text, so
// that text must stay alive until the result is built. Each path is then percent-decoded, checked
// against the workspace, opened, read within a size limit and handed to OfficeImage. The text
// between references is copied unchanged, and the first picture that fails ends the run with its
// error.
struct Reference {
    std::string_view whole;
    std::string description;
    std::string path;
};

// RE2 on UTF-8 finds what the expression finds on UTF-16. Its "\s" is ASCII only, so the bare path
// stops at every Unicode white-space character (a no-break space too) through an explicit class.
const RE2& referencePattern()
{
    static const RE2 pattern(R"(!\[([^\]]*)\]\((?:<(/[^>]+)>|(/[^)\t\n\x0B\f\r\x{85}\p{Z}]+))\))");
    return pattern;
}

std::vector<Reference> references(std::string_view markdown)
{
    std::vector<Reference> found;
    re2::StringPiece rest(markdown.data(), markdown.size());
    re2::StringPiece groups[4];
    const auto view = [](re2::StringPiece piece) { return std::string_view(piece.data(), piece.size()); };
    // The groups point into the original text, so they stay valid while rest shrinks past each
    // match. Without that step the loop would find the same reference again.
    while (referencePattern().Match(rest, 0, rest.size(), RE2::UNANCHORED, groups, 4)) {
        // Only one of groups 2 and 3 takes part in a match; the other has a null data pointer,
        // which tells the angle-bracket form from the bare one.
        found.push_back(Reference{view(groups[0]), std::string(view(groups[1])),
                                  std::string(view(groups[2].data() != nullptr ? groups[2] : groups[3]))});
        rest.remove_prefix(static_cast<std::size_t>(groups[0].data() + groups[0].size() - rest.data()));
    }
    return found;
}

std::string stem(std::string_view path)
{
    std::string name = ToolsFiles::lastComponent(path);
    const auto dot = name.rfind('.');
    // A dot in first place is no extension: ".png" stays whole, while "foto.oud.png" becomes
    // "foto.oud".
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

} // namespace

std::expected<OfficeImage, ToolsOfficeError> loadWorkspaceImage(std::string_view path, std::string_view description,
                                                                const OfficeWorkspace& workspace)
{
    auto url = workspace.existingFileURL(path);
    if (!url) return std::unexpected(url.error());
    const auto virtualPath = workspace.workspace().virtualPath(*url);
    auto resolved = virtualPath ? workspace.workspace().resolve(*virtualPath) : std::unexpected(DesktopAgent::ToolFailure{});
    if (!resolved) return std::unexpected(ToolsOfficeError{std::string(OfficeWorkspace::outsideMessage)});
    // The file is opened beneath its approved folder: a link swapped in since the check fails here.
    auto opened = DesktopAgent::Workspace::openBeneath(*resolved, O_RDONLY);
    if (!opened) return std::unexpected(ToolsOfficeError{std::strerror(opened.error())});
    const int fd = *opened;
    struct stat status {};
    const bool sized = ::fstat(fd, &status) == 0;
    if (sized && status.st_size > maxFileBytes) {
        ::close(fd);
        return std::unexpected(ToolsOfficeError{"Afbeelding is groter dan 50 MB."});
    }
    // One byte above the limit is asked for, so that the check below can tell a file of exactly
    // 52,428,800 bytes from a larger one, also when fstat failed or the file grew after it.
    auto bytes = ToolsFiles::DurableFile::readAll(fd, static_cast<std::size_t>(maxFileBytes) + 1);
    ::close(fd);
    if (!bytes) return std::unexpected(ToolsOfficeError{bytes.error().message});
    if (bytes->size() > static_cast<std::size_t>(maxFileBytes)) return std::unexpected(ToolsOfficeError{"Afbeelding is groter dan 50 MB."});
    return OfficeImage::load(*bytes, description.empty() ? stem(*url) : std::string(description));
}

std::expected<std::string, ToolsOfficeError> inlineWorkspaceImages(std::string_view markdown, const OfficeWorkspace& workspace)
{
    const auto found = references(markdown);
    if (found.size() > maxImages) return std::unexpected(ToolsOfficeError{"Gebruik hooguit 20 afbeeldingen per document."});
    std::string result;
    // Marks the end of the text already handled. For "a ![x](/p.png) b" the loop appends "a " and
    // the data URL, then moves this to " b", which the last append adds.
    const char* copied = markdown.data();
    for (const auto& reference : found) {
        result.append(copied, reference.whole.data());
        // A path that does not decode is used as it was written.
        const std::string path = DesktopCore::percentDecode(reference.path).value_or(reference.path);
        auto loaded = loadWorkspaceImage(path, reference.description, workspace);
        if (!loaded) return std::unexpected(loaded.error());
        // A picture still above 4 MB after loading goes in as JPEG, so the Markdown stays light.
        const OfficeImage image = OfficeImage::compacted(std::move(*loaded));
        const auto* data = reinterpret_cast<const std::uint8_t*>(image.data.data());
        result += "![" + reference.description + "](data:" + (image.fileExtension == "jpg" ? "image/jpeg" : "image/png") +
                  ";base64," + DesktopCore::base64Encode({data, image.data.size()}) + ")";
        copied = reference.whole.data() + reference.whole.size();
    }
    result.append(copied, markdown.data() + markdown.size());
    return result;
}

} // namespace ToolsOffice::WorkspaceImages
