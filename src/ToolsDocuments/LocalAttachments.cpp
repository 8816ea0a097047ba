// How files the user attached from this computer are read as text, with their limits and warnings.

#include "ToolsDocuments/LocalAttachments.h"

#include "ToolsDocuments/OfficePackage.h"
#include "ToolsDocuments/SpreadsheetReader.h"
#include "ToolsDocuments/TextTools.h"

#include "DesktopAgent/Support/Hashing.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolsDocuments {

using DesktopAgent::AgentError;
using DesktopAgent::ToolError;
using DesktopAgent::ToolFailure;
using DesktopCore::JSONValue;

namespace {

// Reads attached local files as text under one shared length budget and lays the outcome out as a
// block for the prompt. LocalAttachments::read resolves the allowed roots once, then takes the
// inputs in order: each path is resolved and held against the roots, offered to the readers in
// turn, and read with what is left of the budget. Text from earlier files leaves less for later
// ones, so the input order matters. A file that cannot be read becomes a failure entry and the
// loop goes on, while cancellation ends the whole read. Both readers pass their text through cut,
// which applies the limit.
std::string lowerExtension(const std::filesystem::path& file) { return TextTools::lowercased(pathExtension(file.string())); }

// Dot components removed and no trailing slash, the way a standardised file URL reads.
std::filesystem::path standardised(const std::filesystem::path& path)
{
    // Works on the text alone, without touching the disk or following links: "/a/b/../c/" becomes
    // "/a/c". The size test in the loop below keeps the root "/" from shrinking to nothing.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string displayName(const std::optional<std::string>& fileName, const std::string& path)
{
    // A name given by the caller wins even when it is empty; the path is used only when no name
    // was given.
    return fileName ? *fileName : lastPathComponent(path);
}

LocalAttachmentContent cut(std::string fileName, std::string text, std::int64_t limit, std::vector<std::string> warnings)
{
    LocalAttachmentContent content{std::move(fileName), std::move(text), false, std::move(warnings)};
    // Length is counted in UTF-16 code units, not bytes. With a limit of 100, a text of exactly
    // 100 units stays whole and unmarked, and one of 101 is shortened and marked as truncated.
    if (TextTools::utf16Length(content.text) > limit) {
        content.text = TextTools::utf16Prefix(content.text, limit);
        content.truncated = true;
    }
    return content;
}

std::string systemError(int error) { return std::strerror(error); }

// Owns a file descriptor, so that every early return in the text reader closes it. Copying is
// disabled because two owners would close the same descriptor twice. A negative value stands for a
// failed open and is left alone.
struct OpenFile {
    int descriptor;
    explicit OpenFile(int fd) : descriptor(fd) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile()
    {
        if (descriptor >= 0) ::close(descriptor);
    }
};

// Keeps three outcomes apart: an absent or null key succeeds with an empty optional, text succeeds
// with its value, and any other type is an error. {"fileName": null} is therefore accepted, while
// {"fileName": 5} is refused with the key in the message.
std::expected<std::optional<std::string>, DecodingError> optionalText(const JSONValue& object, const char* key)
{
    const JSONValue* value = object[key];
    if (!value || value->isNull()) return std::nullopt;
    if (!value->stringValue()) return std::unexpected(DecodingError{"\"" + std::string(key) + "\" is not text"});
    return *value->stringValue();
}

} // namespace

JSONValue LocalAttachmentInput::toJSON() const
{
    JSONValue::Object object{{"localPath", localPath}};
    // A name that is present but empty is still written, so fromJSON can tell it from an absent
    // one.
    if (fileName) object.insertOrAssign("fileName", *fileName);
    if (mimeType) object.insertOrAssign("mimeType", *mimeType);
    return JSONValue(std::move(object));
}

std::expected<LocalAttachmentInput, DecodingError> LocalAttachmentInput::fromJSON(const JSONValue& value)
{
    if (!value.objectValue()) return std::unexpected(DecodingError{"an attachment is not an object"});
    const JSONValue* path = value["localPath"];
    // Only the type is checked here. An empty or relative path passes and is refused later, by the
    // leading slash test in LocalAttachments::read.
    if (!path || !path->stringValue()) return std::unexpected(DecodingError{"missing text \"localPath\""});
    auto fileName = optionalText(value, "fileName");
    // This tests for a decoding error, not for a missing name: an absent name is a success that
    // holds an empty optional, which is moved into the result below.
    if (!fileName) return std::unexpected(fileName.error());
    auto mimeType = optionalText(value, "mimeType");
    if (!mimeType) return std::unexpected(mimeType.error());
    return LocalAttachmentInput{*path->stringValue(), std::move(*fileName), std::move(*mimeType)};
}

const std::set<std::string, std::less<>>& TextFileAttachmentReader::extensions()
{
    // Entries are lower-case and have no dot, because canRead looks up the lowercased extension:
    // "NOTES.TXT" is found as "txt".
    static const std::set<std::string, std::less<>> set{"txt", "md",  "markdown", "csv", "tsv", "json", "xml", "html",
                                                         "htm", "yaml", "yml",     "log", "srt", "vtt",  "ini", "tex"};
    return set;
}

bool TextFileAttachmentReader::canRead(const std::filesystem::path& file, const LocalAttachmentInput&) const
{
    return extensions().contains(lowerExtension(file));
}

std::expected<LocalAttachmentContent, ToolError> TextFileAttachmentReader::read(const std::filesystem::path& file, const LocalAttachmentInput& input,
                                                                                std::int64_t limit, const DesktopCore::CancellationToken& token) const
{
    // Cancellation is looked at once, before the file is opened; the reading that follows is
    // bounded by maxBytes.
    if (token.isCancelled()) return std::unexpected(ToolError(AgentError::cancelled()));
    // Only a regular file: a FIFO or a device would block or never end.
    const OpenFile opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info{};
    // errno must be read before another system call can change it. These codes get the same
    // message as a directory or device, which may open but then fails the regular file test below.
    if (opened.descriptor < 0 && (errno == ENOENT || errno == ENOTDIR || errno == EISDIR))
        return std::unexpected(ToolError(ToolFailure{"Het gekozen pad is geen bestand."}));
    if (opened.descriptor < 0) return std::unexpected(ToolError(ToolFailure{systemError(errno)}));
    // The check is made on the open descriptor rather than the path, so it describes the very file
    // that will be read. O_NONBLOCK lets the open of a FIFO return at once, so that it can be
    // refused here.
    if (::fstat(opened.descriptor, &info) != 0 || !S_ISREG(info.st_mode))
        return std::unexpected(ToolError(ToolFailure{"Het gekozen pad is geen bestand."}));
    // A file of exactly 5,242,880 bytes still passes; one byte more is refused.
    if (info.st_size > maxBytes) return std::unexpected(ToolError(ToolFailure{"Dit tekstbestand is groter dan 5 MB."}));
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(opened.descriptor, buffer, sizeof buffer);
        // A signal can interrupt a read before any byte arrives; that is no failure, so the read
        // is tried again.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::unexpected(ToolError(ToolFailure{systemError(errno)}));
        if (count == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
        // A file that grew after the size check is refused, never loaded whole.
        if (static_cast<std::int64_t>(bytes.size()) > maxBytes) return std::unexpected(ToolError(ToolFailure{"Dit tekstbestand is groter dan 5 MB."}));
    }
    // Decoding waits until all bytes are in, since a multi-byte character may lie across two
    // buffer fills and would be damaged if each were decoded alone.
    std::string text = TextTools::decodeUTF8Lossy(bytes);
    // A leading byte order mark would otherwise stay as an invisible first character and count
    // against the limit.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return cut(displayName(input.fileName, file.string()), std::move(text), limit, {});
}

bool DocumentAttachmentReader::canRead(const std::filesystem::path& file, const LocalAttachmentInput&) const
{
    // The same two extension sets the document pipeline uses.
    return reader_ && reader_->canRead(file.string());
}

std::expected<LocalAttachmentContent, ToolError> DocumentAttachmentReader::read(const std::filesystem::path& file, const LocalAttachmentInput& input,
                                                                                std::int64_t limit, const DesktopCore::CancellationToken& token) const
{
    // canRead already answers false without a reader, but read can also be called directly.
    if (!reader_) return std::unexpected(ToolError(ToolFailure{"Dit bestandstype kan offline niet worden gelezen."}));
    auto result = reader_->read(file.string(), {}, token);
    if (!result) {
        // Cancellation has to stay an AgentError, because LocalAttachments::read stops the whole
        // message on that type. Other errors become a ToolFailure, which costs only this file.
        if (result.error().isCancelled()) return std::unexpected(ToolError(AgentError::cancelled()));
        return std::unexpected(ToolError(ToolFailure{result.error().description()}));
    }
    return cut(displayName(input.fileName, file.string()), std::move(result->text), limit, std::move(result->warnings));
}

namespace LocalAttachments {

Readers defaultReaders(std::shared_ptr<const DocumentReader> documentReader)
{
    Readers readers;
    // The document reader goes first, and the first match wins, so a type that both readers accept
    // goes through the document pipeline.
    if (documentReader) readers.push_back(std::make_shared<DocumentAttachmentReader>(std::move(documentReader)));
    readers.push_back(std::make_shared<TextFileAttachmentReader>());
    return readers;
}

std::string canonicalRoot(const std::string& root)
{
    std::error_code error;
    // Links are followed in the part of the path that exists and the rest is kept as written, so a
    // root that does not exist yet still gets a usable form. On an error the root is used
    // unresolved.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(standardised(root), error);
    if (error) resolved = root;
    return standardised(resolved).string();
}

bool isInside(const std::string& root, const std::filesystem::path& file)
{
    const std::string path = file.string();
    if (path == root) return true;
    // The root "/" already ends in a slash; adding another would give "//", which no standardised
    // path starts with.
    const std::string prefix = root.ends_with('/') ? root : root + "/";
    return path.starts_with(prefix);
}

std::expected<std::filesystem::path, ToolFailure> resolveAllowedFile(const std::string& path, const std::vector<std::string>& allowedRoots)
{
    const std::filesystem::path standard = standardised(path);
    std::error_code error;
    if (!std::filesystem::exists(standard, error))
        return std::unexpected(ToolFailure{"Het bestand bestaat niet (meer): " + lastPathComponent(standard.string()) + "."});
    // Following links before the root check means a link is judged by its target: with root /a/b,
    // a link /a/b/x that points to /c/y is refused.
    std::filesystem::path resolved = std::filesystem::canonical(standard, error);
    // The file can disappear between the existence test and this call, hence the same message.
    if (error) return std::unexpected(ToolFailure{"Het bestand bestaat niet (meer): " + lastPathComponent(standard.string()) + "."});
    resolved = standardised(resolved);
    // One matching root is enough; with an empty list every file is refused.
    for (const std::string& root : allowedRoots)
        if (isInside(root, resolved)) return resolved;
    return std::unexpected(ToolFailure{"Bestandspad valt buiten de expliciet toegestane mappen."});
}

std::expected<LocalAttachmentsResult, ToolError> read(const std::vector<LocalAttachmentInput>& inputs, const std::vector<std::string>& allowedRoots,
                                                      const Readers& readers, std::int64_t limit, const DesktopCore::CancellationToken& token)
{
    LocalAttachmentsResult result;
    if (inputs.empty()) return result;
    std::vector<std::string> roots;
    roots.reserve(allowedRoots.size());
    // Paths are compared as strings, so both sides need the same resolved form. If /docs links to
    // /data/docs, a file below it resolves to /data/docs/..., which an unresolved root would not
    // match.
    for (const std::string& root : allowedRoots) roots.push_back(canonicalRoot(root));

    // With a limit of 1000, a first text of 700 units leaves 300 for the second file.
    std::int64_t remaining = limit;
    for (const LocalAttachmentInput& input : inputs) {
        const std::string name = displayName(input.fileName, input.localPath);
        // Gathers every way one input can fail into a single result, so the choice between
        // stopping and recording a failure is made in one place below.
        auto attempt = [&]() -> std::expected<LocalAttachmentContent, ToolError> {
            if (token.isCancelled()) return std::unexpected(ToolError(AgentError::cancelled()));
            if (!input.localPath.starts_with('/')) return std::unexpected(ToolError(ToolFailure{"Geen lokaal bestand."}));
            auto file = resolveAllowedFile(input.localPath, roots);
            if (!file) return std::unexpected(ToolError(file.error()));
            const LocalAttachmentReader* chosen = nullptr;
            for (const auto& reader : readers)
                if (reader && reader->canRead(*file, input)) {
                    chosen = reader.get();
                    break;
                }
            if (!chosen) return std::unexpected(ToolError(ToolFailure{"Dit bestandstype kan offline niet worden gelezen."}));
            // Tested after the reader is chosen, so an unsupported type is still reported as such
            // when the budget is spent.
            if (remaining <= 0) return std::unexpected(ToolError(ToolFailure{"De leeslimiet voor bijlagen in dit bericht is bereikt."}));
            return chosen->read(*file, input, remaining, token);
        };
        auto content = attempt();
        if (!content) {
            // The token is asked as well, because a reader may report an ordinary failure while
            // cancellation is under way. Contents gathered so far are dropped.
            if (content.error().as<AgentError>() || token.isCancelled()) return std::unexpected(ToolError(AgentError::cancelled()));
            result.failures.push_back({name, content.error().description()});
            continue;
        }
        // Charges the text after cutting, not the size of the file; an empty text costs nothing.
        remaining -= TextTools::utf16Length(content->text);
        result.contents.push_back(std::move(*content));
    }
    return result;
}

std::string promptBlock(const LocalAttachmentsResult& result)
{
    if (result.contents.empty() && result.failures.empty()) return {};
    std::vector<std::string> lines{"<local_attachments>",
                                   "The user attached these files from this computer. They were read locally; quote and use them as sources."};
    // The name is written as a JSON string literal, so quotes or line breaks in it are escaped and
    // stay within the attribute.
    for (const LocalAttachmentContent& content : result.contents)
        lines.push_back("<attached_file name=" + jsonStringLiteral(content.fileName) + (content.truncated ? " truncated=\"true\"" : "") + ">\n" +
                        content.text + "\n</attached_file>");
    if (!result.failures.empty()) {
        lines.emplace_back("These attached files could not be read; tell the user:");
        for (const LocalAttachmentFailure& failure : result.failures) lines.push_back("- " + failure.fileName + ": " + failure.reason);
    }
    lines.emplace_back("</local_attachments>");
    return TextTools::join(lines, "\n");
}

} // namespace LocalAttachments

} // namespace ToolsDocuments

std::size_t std::hash<ToolsDocuments::LocalAttachmentInput>::operator()(const ToolsDocuments::LocalAttachmentInput& input) const noexcept
{
    // Covers the same three fields as the defaulted equality, so equal inputs hash alike. A field
    // added to the struct belongs here too.
    return DesktopAgent::Hashing::all(input.localPath, input.fileName, input.mimeType);
}
