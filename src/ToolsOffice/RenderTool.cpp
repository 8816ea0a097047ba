// The tool that renders a workspace document to a PDF and page images with a short report.

#include "ToolsOffice/RenderTool.h"

#include "DesktopAgent/Model/AgentError.h"
#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopCore/TextMeasures.h"
#include "ToolsOffice/DocxRenderer.h"
#include "ToolsOffice/OfficeImage.h"
#include "ToolsOffice/OfficeProcess.h"
#include "ToolsOffice/RenderOutput.h"
#include "ToolsOffice/SheetRenderer.h"
#include "ToolsOffice/SlideRenderer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace ToolsOffice {

namespace fs = std::filesystem;
using DesktopCore::JSONValue;

namespace {

// Compared with the lower-cased extension, so "A.DOCX" passes. The refusal message lists the
// entries in this order.
constexpr std::array renderable{".docx", ".pptx", ".xlsx", ".odt", ".odp", ".ods", ".doc", ".ppt", ".xls", ".pdf"};
constexpr std::string_view libreOfficeNote = " (met LibreOffice; Microsoft Office kan op details afwijken)";
constexpr std::string_view builtInNote =
    " (met de ingebouwde weergave van de app, omdat LibreOffice niet geïnstalleerd is: lettertypen, terugloop en grafieken "
    "kunnen iets afwijken van Office; met LibreOffice is de weergave getrouwer)";
// Matched against the whole conversion error in renderLocalDocument. An equal text ends the call,
// while another conversion error on a .docx, .pptx or .xlsx falls back to the built-in renderer. A
// change of even one character here changes which path is taken.
constexpr std::string_view cannotOpen =
    "LibreOffice kan dit bestand niet openen: het is beschadigd of geen geldig Office-bestand. Dat gebeurt vaak als een "
    "script de XML in het bestand herschreef. Repareer het niet: maak het opnieuw vanuit de bron of het sjabloon.";

ToolsOfficeError error(std::string message) { return {std::move(message)}; }

// Splits a path at slashes, with a backslash counted as a slash. With keepEmpty, "/a//b.docx"
// gives "a", "" and "b.docx", so forbiddenPiece can refuse the empty piece; without it the result
// is "a" and "b.docx". The keepEmpty form drops its first piece unseen, so the caller must first
// check that the path starts with "/".
std::vector<std::string> pieces(std::string_view path, bool keepEmpty)
{
    std::string text(path);
    std::ranges::replace(text, '\\', '/');
    std::vector<std::string> result;
    std::size_t start = 0;
    while (true) {
        auto slash = text.find('/', start);
        std::string piece = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (keepEmpty || !piece.empty()) result.push_back(piece);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // The piece before the leading "/" is no piece.
    if (keepEmpty && !result.empty()) result.erase(result.begin());
    return result;
}

// Whole pieces are compared, so "..a" or "~b" is an ordinary name. Refusing ".render" keeps the
// render folder from being used as a source or as the place of a saved PDF.
bool forbiddenPiece(const std::string& piece) { return piece.empty() || piece == ".." || piece == "~" || piece == ".render"; }

std::string joined(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string result;
    // The separator is left out before the first part only. The address check is what tells the
    // first part from a later one when the result is still empty because the first part was empty.
    for (const auto& part : parts) result += (result.empty() && &part == &parts.front() ? "" : std::string(separator)) + part;
    return result;
}

// Works byte by byte, for comparing file extensions. The lambda takes unsigned char because
// std::tolower is undefined for negative values, which the bytes of a non-ASCII name can be as
// plain char.
std::string lowered(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// File system failures pass on as the system tells them.
ToolsOfficeError systemError(int number) { return error(std::strerror(number)); }
ToolsOfficeError systemError(const std::error_code& code) { return error(code.message()); }

// Reads the whole file into memory, 64 KiB at a time, until read returns 0. O_CLOEXEC keeps the
// descriptor out of child programs.
std::expected<std::string, ToolsOfficeError> readFile(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(systemError(errno));
    std::string bytes;
    char buffer[65536];
    while (true) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before it delivered anything; that is no failure, so it is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept before the close, which may itself change errno.
            const int failure = errno;
            ::close(fd);
            return std::unexpected(systemError(failure));
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// Writes all bytes or returns an error; after an error a partly written file may stay behind. With
// `exclusive` an existing name of whatever kind makes the open fail, so nothing is overwritten.
// Otherwise an existing file is emptied first, and O_NOFOLLOW refuses a symbolic link as the last
// part of the path.
std::expected<void, ToolsOfficeError> writeFile(const fs::path& path, const std::string& bytes, bool exclusive)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC), 0644);
    if (fd < 0) return std::unexpected(systemError(errno));
    std::size_t written = 0;
    while (written < bytes.size()) {
        // One write may take fewer bytes than asked, so the loop goes on from `written`.
        const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno; it is reported as EIO, since trying again could
            // loop forever.
            const int failure = n < 0 ? errno : EIO;
            ::close(fd);
            return std::unexpected(systemError(failure));
        }
        written += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at the close, so its result counts too.
    if (::close(fd) != 0) return std::unexpected(systemError(errno));
    return {};
}

// The agent-visible path of a file inside the workspace, or none outside it.
std::optional<std::string> virtualPath(const fs::path& root, const fs::path& file)
{
    std::error_code code;
    // Links are resolved as far as the path exists, so a file that is still to be made can be
    // tested as well.
    const auto resolved = fs::weakly_canonical(file, code);
    if (code) return std::nullopt;
    // `root` must already be canonical, since this compares text only. With root /w, the file
    // /w/a/b.pdf gives "/a/b.pdf", while /x/b.pdf gives "../x/b.pdf" and is outside. Comparing the
    // first path component, not the first characters, keeps a folder named "..a" inside.
    const auto relative = resolved.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return relative == "." ? std::string("/") : "/" + relative.generic_string();
}

// The limit counts user-perceived characters, so the cut never splits one. Text without a line
// break is taken as one line.
std::string firstLine(std::string_view text, std::size_t limit)
{
    return std::string(DesktopCore::prefixGraphemes(text.substr(0, text.find('\n')), limit));
}

// The common result of the three built-in renderers, so the caller needs no case for each format.
// Only the sheet renderer fills chartNotes.
struct BuiltInDrawing {
    std::string pdf;
    std::vector<std::string> warnings;
    std::vector<std::string> chartNotes;
};

// Takes a variant of failure types and keeps only the text. Each alternative needs a `message`
// member, or this does not compile.
ToolsOfficeError failureMessage(const auto& failure)
{
    return std::visit([](const auto& reason) { return ToolsOfficeError{reason.message}; }, failure);
}

// The app's own renderer for a .docx, .pptx or .xlsx file.
std::expected<BuiltInDrawing, ToolsOfficeError> drawBuiltIn(const std::string& extension, const std::string& bytes)
{
    if (extension == ".docx") {
        auto renderer = DocxRenderer::init(bytes);
        if (!renderer) return std::unexpected(failureMessage(renderer.error()));
        auto output = renderer->render();
        if (!output) return std::unexpected(output.error());
        return BuiltInDrawing{std::move(output->pdf), std::move(output->warnings), {}};
    }
    if (extension == ".pptx") {
        auto renderer = SlideRenderer::init(bytes);
        if (!renderer) return std::unexpected(failureMessage(renderer.error()));
        auto output = renderer->renderPDF();
        if (!output) return std::unexpected(output.error());
        return BuiltInDrawing{std::move(output->pdf), std::move(output->warnings), {}};
    }
    // Whatever is not .docx or .pptx is drawn as a workbook, so the caller must let only the three
    // built-in formats through. renderLocalDocument does so: other formats return earlier, either
    // because LibreOffice is missing or because its conversion failed.
    auto output = SheetRenderer::render(bytes);
    if (!output) return std::unexpected(failureMessage(output.error()));
    return BuiltInDrawing{std::move(output->pdf), std::move(output->warnings), std::move(output->chartNotes)};
}

} // namespace

// Works in a fixed order: the arguments, source and page range are checked first, then the save
// path is settled, and only then is the render folder emptied. After that the PDF is made, saved
// if asked, turned into page images and described in the report. A wrong path or format thus fails
// before anything in the workspace changes. A failure later on can leave the render folder, a new
// parent folder or the saved PDF behind.
std::expected<JSONValue, ToolsOfficeError> renderLocalDocument(const JSONValue& rawArguments, const std::string& workspaceRoot,
                                                              const RenderToolOptions& options, const SideEffectNote& noteSideEffect,
                                                              const OfficeWorkspace* office,
                                                              const DesktopCore::CancellationToken& token)
{
    // The arguments may come as a string holding JSON, which is parsed here. Text that does not
    // parse leaves the value as it came.
    JSONValue arguments = rawArguments;
    if (const auto* text = rawArguments.stringValue())
        if (auto parsed = JSONValue::parse(*text)) arguments = std::move(*parsed);
    const JSONValue* pathValue = arguments["path"];
    const std::string* path = pathValue ? pathValue->stringValue() : nullptr;
    if (!path || !path->starts_with("/") || path->find('\0') != std::string::npos)
        return std::unexpected(error("Gebruik een werkmappad, bijvoorbeeld /presentatie.pptx."));
    // Empty pieces are kept so that "/map//a.docx" and "/map/" are refused, not quietly changed
    // into another path.
    const auto sourcePieces = pieces(*path, true);
    if (sourcePieces.empty() || std::ranges::any_of(sourcePieces, forbiddenPiece))
        return std::unexpected(error("Het pad moet een bestand binnen de actieve werkmap zijn."));
    std::error_code code;
    // Made canonical because virtualPath compares with it textually; a root reached through a link
    // would otherwise put its own files outside.
    const fs::path root = fs::canonical(workspaceRoot, code);
    if (code || workspaceRoot.empty())
        return std::unexpected(error("Er is geen actieve werkmap; kies eerst een map voor dit gesprek."));
    // The agent-visible path of a real location; the chat's workspace knows its mounted project
    // folders as well, so a file reached through a link into one of them is inside.
    auto visiblePath = [&](const fs::path& file) -> std::optional<std::string> {
        if (office) return office->workspace().virtualPath(file.string());
        return virtualPath(root, file);
    };
    const fs::path source = root / joined(sourcePieces, "/");
    // A name without an extension becomes ".", which is not in the list, so it gets the same
    // refusal as an unknown format.
    const std::string extension = source.has_extension() ? lowered(source.extension().string()) : ".";
    if (std::ranges::find(renderable, extension) == renderable.end()) {
        std::string list;
        for (const char* item : renderable) list += (list.empty() ? "" : ", ") + std::string(item);
        return std::unexpected(error("Alleen " + list + " kunnen worden gerenderd."));
    }
    struct stat attributes {};
    // lstat looks at the last path component itself, so a linked file is refused here. Links in
    // the folders above it are followed, and the check on the canonical path then decides whether
    // the result is inside.
    if (::lstat(source.c_str(), &attributes) != 0) return std::unexpected(systemError(errno));
    if (S_ISLNK(attributes.st_mode)) return std::unexpected(error("Het bestand is een symbolische koppeling; die wordt niet gerenderd."));
    const fs::path resolvedSource = fs::canonical(source, code);
    if (code || !visiblePath(resolvedSource)) return std::unexpected(error("Het bestand verwijst buiten de werkmap."));
    const bool isPDF = extension == ".pdf";
    const bool builtIn = extension == ".docx" || extension == ".pptx" || extension == ".xlsx";
    // An unset `soffice` function counts as not installed. A PDF needs no conversion, so the
    // function is not called for it.
    const std::optional<std::string> soffice = isPDF || !options.soffice ? std::nullopt : options.soffice();
    if (!isPDF && !soffice && !builtIn)
        return std::unexpected(error("Zonder LibreOffice kan de app alleen .docx, .pptx en .xlsx zelf weergeven, geen " + extension +
                                     ". De gebruiker kan LibreOffice installeren via libreoffice.org."));

    std::int64_t firstPage = 1;
    if (const auto* value = arguments["firstPage"]) firstPage = value->intValue().value_or(1);
    // Zero and negative numbers become 1. The upper bound leaves room for the additions below,
    // firstPage + 9 and lastPage + 1, which would otherwise overflow.
    firstPage = std::clamp<std::int64_t>(firstPage, 1, INT64_MAX - 20);
    std::int64_t lastPage = firstPage + 9;
    if (const auto* value = arguments["lastPage"]) lastPage = value->intValue().value_or(firstPage + 9);
    // At most ten pages per call: firstPage 12 with lastPage 40 gives 12 to 21. A lastPage below
    // firstPage is left as it is and handled when the images are made.
    lastPage = std::min(lastPage, firstPage + 9);

    // The real location to write to, paired with the workspace path that the report shows. It is
    // settled before rendering, so a refused name costs no conversion. A savePdfAs that is not a
    // string is ignored.
    std::optional<std::pair<fs::path, std::string>> saveTarget;
    if (const auto* value = arguments["savePdfAs"]; value && value->stringValue()) {
        const std::string& save = *value->stringValue();
        // Empty pieces are dropped here, unlike for the source: "/Toetsen//a.pdf" is saved as
        // "/Toetsen/a.pdf".
        const auto savePieces = pieces(save, false);
        if (!save.starts_with("/") || save.find('\0') != std::string::npos || savePieces.empty() ||
            !lowered(savePieces.back()).ends_with(".pdf") || std::ranges::any_of(savePieces, forbiddenPiece))
            return std::unexpected(
                error("savePdfAs moet een nieuw .pdf-pad in de werkmap zijn, bijvoorbeeld /Toetsen/toets krachten.pdf."));
        const std::string normalised = "/" + joined(savePieces, "/");
        fs::path target = root / joined(savePieces, "/");
        if (office) {
            // Gives the location whose parent folder may have to be made. newFileURL is asked
            // after that, and its answer replaces this one.
            auto resolved = office->resolvedURL(normalised);
            if (!resolved) return std::unexpected(resolved.error());
            target = *resolved;
        }
        if (!fs::exists(target.parent_path())) {
            // Creating the folder is already a change in the workspace, so the hook must run and
            // succeed first. It runs again before the render folder is touched, so one call can
            // invoke it twice.
            if (noteSideEffect)
                if (auto noted = noteSideEffect(); !noted) return std::unexpected(noted.error());
            fs::create_directories(target.parent_path(), code);
            if (code) return std::unexpected(systemError(code));
        }
        if (office) {
            auto fresh = office->newFileURL(normalised);
            if (!fresh) return std::unexpected(fresh.error());
            target = *fresh;
        } else {
            if (!virtualPath(root, target.parent_path())) return std::unexpected(error("Het pad moet een bestand binnen de actieve werkmap zijn."));
            // symlink_status does not follow links, so a link to a missing file also counts as
            // existing. The exclusive open in writeFile tests once more at the moment of writing,
            // in case the name was taken during the render.
            if (fs::exists(fs::symlink_status(target))) return std::unexpected(error("Het bestand " + normalised + " bestaat al."));
        }
        saveTarget = std::pair{target, normalised};
    }

    const fs::path renderFolder = root / ".render";
    if (fs::is_symlink(fs::symlink_status(renderFolder, code)))
        return std::unexpected(error(".render is een symbolische koppeling; die wordt niet gebruikt."));
    // The folders become part of the name: /Toetsen/krachten.docx is passed on as
    // "Toetsen_krachten.docx".
    const std::string outputName = renderOutputName(joined(sourcePieces, "_"));
    const fs::path outputFolder = renderFolder / outputName;
    if (noteSideEffect)
        if (auto noted = noteSideEffect(); !noted) return std::unexpected(noted.error());
    // Emptied on each render, so page images of an earlier, longer version of the document do not
    // stay among the new ones.
    fs::remove_all(outputFolder, code);
    fs::create_directories(outputFolder, code);
    if (code) return std::unexpected(systemError(code));
    if (!visiblePath(fs::canonical(outputFolder, code)) || code)
        return std::unexpected(error("De rendermap verwijst buiten de werkmap."));
    // The PDF is made from this copy, because the workbook preparation below rewrites its input
    // and the user's file must stay unchanged.
    const fs::path workingCopy = outputFolder / outputName;
    fs::copy_file(resolvedSource, workingCopy, fs::copy_options::overwrite_existing, code);
    if (code) return std::unexpected(systemError(code));

    const std::string stem = fs::path(outputName).stem().string();
    fs::path pdf = outputFolder / (stem + ".pdf");
    std::string note = isPDF ? std::string() : std::string(libreOfficeNote);
    std::vector<std::string> warnings;
    std::vector<std::string> chartNotes;
    bool havePDF = isPDF;
    // For a PDF source the copy itself is the PDF, which is why the clean-up further down skips
    // it.
    if (isPDF) pdf = workingCopy;
    // Holds a failure to read or rewrite the workbook copy. It is turned into a conversion error
    // below, so both kinds of failure take the same path.
    std::optional<ToolsOfficeError> preparation;
    if (!havePDF && soffice && extension == ".xlsx") {
        // Every column of a sheet on one page width in LibreOffice's PDF. A copy that cannot be
        // read or written back is a LibreOffice failure: the built-in renderer takes over.
        auto original = readFile(workingCopy);
        auto written = original ? writeFile(workingCopy, OfficeProcess::prepareWorkbookForPDF(*original), false)
                                : std::expected<void, ToolsOfficeError>(std::unexpected(original.error()));
        if (!written) preparation = written.error();
    }
    if (!havePDF && soffice) {
        auto converted = preparation ? std::expected<std::string, ToolsOfficeError>(std::unexpected(*preparation))
                                     : OfficeProcess::convertToPDF(OfficeProcess::canonicalPath(*soffice), workingCopy.string(),
                                                                   outputFolder.string(), options.environment, token);
        if (converted) {
            pdf = *converted;
            havePDF = true;
        } else if (token.isCancelled()) {
            // Tested before the fallback: a cancelled conversion also returns an error, and would
            // otherwise start the built-in renderer for a call that has been stopped.
            return std::unexpected(converted.error());
        } else if (builtIn && converted.error().message != cannotOpen) {
            warnings.push_back("LibreOffice gaf een fout (" + firstLine(converted.error().message, 160) +
                               "); de ingebouwde weergave is gebruikt.");
        } else {
            return std::unexpected(converted.error());
        }
    }
    // Reached without LibreOffice, or after it failed on a format the app can draw itself.
    if (!havePDF) {
        // After a failed conversion of an .xlsx this copy may already hold the workbook as
        // prepared for LibreOffice, not the bytes of the source.
        auto bytes = readFile(workingCopy);
        if (!bytes) return std::unexpected(bytes.error());
        auto drawn = drawBuiltIn(extension, *bytes);
        if (!drawn) return std::unexpected(drawn.error());
        if (auto written = writeFile(pdf, drawn->pdf, false); !written) return std::unexpected(written.error());
        // Replaces the LibreOffice note, so the report names the renderer that really made the
        // PDF.
        note = builtInNote;
        warnings.insert(warnings.end(), drawn->warnings.begin(), drawn->warnings.end());
        chartNotes = std::move(drawn->chartNotes);
    }

    std::string saveNote;
    if (saveTarget) {
        // Saved before the page images are made, so the PDF stays in the workspace even when
        // making the images fails.
        auto bytes = readFile(pdf);
        if (!bytes) return std::unexpected(bytes.error());
        if (office) {
            if (auto written = office->writeNewFile(saveTarget->first.string(), *bytes); !written)
                return std::unexpected(error(written.error().description()));
            // The chat may replace the PDF later, as it may every file it made.
            office->recordCreatedFile(saveTarget->first.string());
        } else if (auto written = writeFile(saveTarget->first, *bytes, true); !written) {
            return std::unexpected(written.error());
        }
        saveNote = "PDF opgeslagen als " + saveTarget->second + "; geef de gebruiker dit pad, niet de kopie in /.render/.";
    }
    // A reversed range, such as 5 to 3, is passed on as 1 to 0. The call is still made because the
    // report needs the page count.
    auto pages = lastPage < firstPage ? OfficeImage::renderPDFPages(pdf.string(), outputFolder.string(), 1, 0)
                                      : OfficeImage::renderPDFPages(pdf.string(), outputFolder.string(), firstPage, lastPage);
    if (!pages) return std::unexpected(pages.error());
    // Only the PDF and the images have to remain. Code after this line must read the source, not
    // the copy.
    if (!isPDF) fs::remove(workingCopy, code);
    std::vector<std::string> pageTexts;
    // Text stands in for the images when the model cannot see them, and is only collected when at
    // least one page was rendered.
    if (options.describePages && !pages->files.empty()) pageTexts = renderPageTexts(pdf.string(), firstPage, lastPage);

    // A file without a visible path is shown by its bare name, so the real location on the
    // computer does not get into the report.
    auto shown = [&](const fs::path& file) { return visiblePath(file).value_or("/" + file.filename().string()); };
    std::vector<std::string> lines;
    lines.push_back("Gerenderd: " + *path + " \xE2\x86\x92 " + std::to_string(pages->pageCount) + " " +
                    (pages->pageCount == 1 ? "pagina" : "pagina's") + note + ".");
    lines.push_back(saveNote.empty() ? "PDF: " + shown(pdf) : saveNote);
    if (!pages->files.empty()) {
        std::string list;
        for (const auto& file : pages->files) list += (list.empty() ? "" : ", ") + shown(file);
        lines.push_back("Paginabeelden: " + list);
    } else {
        lines.push_back("Geen pagina's in het bereik " + std::to_string(firstPage) + "\xE2\x80\x93" + std::to_string(lastPage) + ".");
    }
    // The last number comes from the images really made, since the document may end before
    // lastPage: three images from page 11 give 11–13.
    if (!pages->files.empty() && !options.describePages)
        lines.push_back("De beelden van pagina " + std::to_string(firstPage) + "\xE2\x80\x93" +
                        std::to_string(firstPage + static_cast<std::int64_t>(pages->files.size()) - 1) +
                        " volgen hieronder als je model afbeeldingen kan bekijken; open ze niet met read_file en render niet "
                        "opnieuw om ze terug te zien: alle beelden van deze beurt blijven zichtbaar. Render alleen opnieuw "
                        "nadat het bestand is veranderd.");
    if (!pageTexts.empty()) {
        std::string block = "Je model kan de paginabeelden niet zien. De tekst per pagina (controleer volgorde, lege pagina's "
                            "en de waarschuwingen):";
        for (const auto& line : pageTexts) block += "\n" + line;
        lines.push_back(block);
    }
    if (!warnings.empty()) {
        std::string block = "Waarschuwingen bij het renderen:";
        for (const auto& warning : warnings) block += "\n- " + warning;
        lines.push_back(block);
    }
    if (!chartNotes.empty()) {
        std::string line = "Grafieken: ";
        for (std::size_t i = 0; i < chartNotes.size(); ++i) line += (i ? "; " : "") + chartNotes[i];
        lines.push_back(line + ".");
    }
    // With 25 pages and the range 1 to 10 this points to firstPage=11. At the last page the line
    // is left out.
    if (lastPage < pages->pageCount)
        lines.push_back("Bekijk de volgende pagina's met firstPage=" + std::to_string(lastPage + 1) + ".");
    // Read from the source because the working copy is gone by now. A failed read passes on an
    // empty string and does not fail the finished render.
    if (extension == ".pptx")
        if (auto summary = SlideRenderer::layoutSummary(readFile(resolvedSource).value_or(std::string()))) lines.push_back(*summary);
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;

    // The text block comes first, then the images in page order. An image that gives no block is
    // skipped, though the report still lists its file. In the other cases the result is the plain
    // report string.
    if (!pages->files.empty() && !options.describePages && options.renderImageBlocks) {
        JSONValue::Array content{JSONValue::object({{"type", JSONValue("text")}, {"text", JSONValue(text)}})};
        for (const auto& file : pages->files)
            if (auto block = renderImageBlock(file)) content.push_back(std::move(*block));
        return JSONValue(std::move(content));
    }
    return JSONValue(text);
}

const JSONValue& renderToolParameters()
{
    // A static local is built once, at the first call, even when several threads call together,
    // and the returned reference stays valid afterwards. The limits here inform the model only;
    // renderLocalDocument corrects page numbers itself, so the two should be changed together.
    static const JSONValue schema = JSONValue::object({
        {"type", JSONValue("object")},
        {"properties",
         JSONValue::object({
             {"path", JSONValue::object({{"type", JSONValue("string")},
                                         {"description", JSONValue("Workspace path of the file, e.g. /presentatie.pptx.")}})},
             {"firstPage", JSONValue::object({{"type", JSONValue("integer")}, {"minimum", JSONValue(1)}})},
             {"lastPage", JSONValue::object({{"type", JSONValue("integer")}, {"minimum", JSONValue(1)}})},
             {"savePdfAs", JSONValue::object({{"type", JSONValue("string")},
                                              {"description", JSONValue("Also save the PDF as this new file in the workspace, e.g. "
                                                                        "/Toetsen/toets krachten.pdf. Never overwrites.")}})},
         })},
        {"required", JSONValue::array({JSONValue("path")})},
        {"additionalProperties", JSONValue(false)},
    });
    return schema;
}

std::shared_ptr<const DesktopAgent::AgentTool> makeRenderTool(RenderToolOptions options)
{
    // The text promises ten pages per call and tells the model to go on from page 11. It has to
    // match the page window in renderLocalDocument.
    DesktopAgent::ToolDefinition definition{
        std::string(renderToolName),
        "Look at a Word, PowerPoint, Excel or PDF file in the workspace the way a reader sees it: it is converted to a PDF and "
        "page images (in /.render/), with LibreOffice when it is installed and otherwise with the app's built-in renderer; the "
        "result says which one, and lists layout warnings such as text that does not fit. The page images are shown to you. For "
        "a PowerPoint it also lists the slide layouts with their placeholders, so a template needs no inspection script. Use it "
        "once on a template before building, and after creating or editing a document to check cut-off or overlapping text, "
        "empty slides, images, charts and layout; then fix what is wrong. Leave out firstPage/lastPage to see the first 10 "
        "pages at once; use firstPage only for page 11 onwards. The images of every render in this turn stay visible, so never "
        "render the same unchanged file twice. Never run soffice or libreoffice with a command: it does not work in the "
        "sandbox. To turn a Word, PowerPoint or Excel file into a PDF for the user, pass savePdfAs with a new .pdf path: the "
        "app saves the PDF there (never copy it out of /.render/ with a command).",
        renderToolParameters()};
    // The options move into the closure and are only read there, so each call of the tool sees the
    // same settings.
    auto body = [options = std::move(options)](const JSONValue& arguments, DesktopAgent::ToolContext& context,
                                               const DesktopCore::CancellationToken& token) -> DesktopAgent::ToolResult {
        const auto& workspace = context.workspace();
        // Keeps the hook's own error. ToolsOfficeError carries only a message, so passing the
        // failure through renderLocalDocument alone would lose what kind of error it was.
        std::optional<DesktopAgent::ToolError> stopped;
        auto note = [&]() -> std::expected<void, ToolsOfficeError> {
            auto noted = context.noteSideEffect(token);
            if (noted) return {};
            stopped = noted.error();
            return std::unexpected(ToolsOfficeError{noted.error().description()});
        };
        // Without a workspace the path is still checked first; the render then stops at the workspace.
        auto office = OfficeWorkspace::make(context);
        // An empty root makes renderLocalDocument stop with its message about the missing
        // workspace, after the path itself has been checked. `office` outlives the call, so
        // passing its address is valid.
        auto result = renderLocalDocument(arguments, workspace && office ? workspace->root() : std::string(), options, note,
                                          office ? &*office : nullptr, token);
        // The order matters: the hook's error comes first, then cancellation, and only then the
        // render's own result. A render that finished after the cancellation is therefore dropped
        // as well.
        if (stopped) return std::unexpected(*stopped);
        // A conversion killed by the cancellation is no LibreOffice failure to report or fall back from.
        if (token.isCancelled()) return std::unexpected(DesktopAgent::ToolError(DesktopAgent::AgentError::cancelled()));
        // Other failures go back as a tool failure with their message, which the model can read
        // and act on.
        if (!result) return std::unexpected(DesktopAgent::ToolError(DesktopAgent::ToolFailure{result.error().message}));
        return DesktopAgent::ToolOutput{std::move(*result), false, false};
    };
    return std::make_shared<DesktopAgent::FunctionTool>(std::move(definition), DesktopAgent::ToolKind::repeatable, std::move(body));
}

} // namespace ToolsOffice
