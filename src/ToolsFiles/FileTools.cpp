// The agent's file tools (list, read, write, edit, glob and grep) and the shape of their answers.

#include "ToolsFiles/FileTools.h"

#include "ToolsFiles/FileBackend.h"
#include "ToolsFiles/MoveFilesTool.h"

#include "DesktopAgent/Support/AgentText.h"
#include "DesktopAgent/Tools/ToolArguments.h"
#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopAgent/Tools/ToolParameterSchema.h"

#include "DesktopCore/TextMeasures.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include <locale.h>

namespace ToolsFiles::FileTools {

using namespace DesktopAgent;
using DesktopCore::JSONValue;

namespace {

// Guards clockInstance alone. setApprovalClock and approvalClock both hold it just long enough to
// swap or copy the pointer, so a handler on one thread can ask for the clock while another thread
// replaces it.
std::mutex clockLock;
// A card left open over a suspended night still times out on waking: the boot clock counts the sleep.
std::shared_ptr<const DesktopCore::Clock> clockInstance = DesktopCore::BootClock::shared();

// Counted in UTF-16 units, not bytes. The read_file description tells the model the same 5,000, so
// the two have to change together.
constexpr std::size_t chunkLength = 5000;
// Joins the rows with single newlines and adds none at the end. An empty row therefore becomes a
// blank line: {"a", "", "b"} gives "a\n\nb".
std::string lines(std::initializer_list<std::string_view> rows)
{
    std::string out;
    bool first = true;
    for (const auto row : rows) {
        if (!first) out += '\n';
        out += row;
        first = false;
    }
    return out;
}

// Right-aligns a row label in six columns, so "42" gets four spaces in front. Longer labels such
// as "12345.10" pass through uncut. The size test has to come first, because 6 - label.size() is
// unsigned and would wrap to a huge count.
std::string padded(std::string label)
{
    return label.size() >= 6 ? label : std::string(6 - label.size(), ' ') + label;
}

// Once the token is cancelled, whatever error came back counts as a cancellation, since the
// failure may just be a result of the stop. Otherwise only a ToolError that carries
// AgentError::cancelled() qualifies.
bool isCancellation(const BackendError& error, const DesktopCore::CancellationToken& token)
{
    if (token.isCancelled()) return true;
    if (const auto* tool = std::get_if<ToolError>(&error))
        if (const auto* agent = tool->as<AgentError>()) return *agent == AgentError::cancelled();
    return false;
}

using Handler = std::function<ToolResult(const JSONValue&, ToolContext&, const DesktopCore::CancellationToken&)>;

std::shared_ptr<const AgentTool> make(std::string name, std::string description, JSONValue parameters, ToolKind kind,
                                      Handler body)
{
    return std::make_shared<FunctionTool>(ToolDefinition{std::move(name), std::move(description), std::move(parameters)},
                                          kind, std::move(body));
}

// Lists one directory, with a missing or empty path meaning the root. An empty directory is an
// ordinary answer, while a back end failure becomes text flagged with true, so the model can read
// the reason and go on.
ToolResult lsBody(const JSONValue& arguments, ToolContext& context, const DesktopCore::CancellationToken& token)
{
    auto path = stringArgument("path", arguments).value_or("");
    if (path.empty()) path = "/";
    const FileBackend backend(context, token, approvalClock());
    auto entries = backend.list(path);
    if (!entries) {
        // Cancellation leaves as an error instead of as text; otherwise a stopped run would be
        // reported to the model as a listing failure. readBody, globBody and grepBody make the
        // same split.
        if (isCancellation(entries.error(), token)) return std::unexpected(ToolError(AgentError::cancelled()));
        return ToolOutput::text("Error listing files: " + fileToolErrorText(entries.error(), path), true);
    }
    if (entries->empty()) return ToolOutput::text("No files found in " + path);
    std::vector<std::string> rows;
    for (const auto& entry : *entries) {
        // The directory test comes before the size test, so a directory is never shown with a byte
        // count. A file whose size is 0 is listed by its bare path.
        if (entry.isDirectory)
            rows.push_back(entry.path + " (directory)");
        else if (entry.size > 0)
            rows.push_back(entry.path + " (" + std::to_string(entry.size) + " bytes)");
        else
            rows.push_back(entry.path);
    }
    return ToolOutput::text(joinLimited(rows));
}

// Reads a page through the back end, trims it to the limit, numbers its rows and finally fits the
// result into resultBudget. The order matters: the budget is measured on the numbered text,
// because prefixes and continuation rows take room too.
ToolResult readBody(const JSONValue& raw, ToolContext& context, const DesktopCore::CancellationToken& token)
{
    // From here on only "file_path" is looked up; a call that sent "path" instead has been renamed
    // by repaired.
    const auto arguments = repaired(raw);
    const auto path = stringArgument("file_path", arguments);
    if (!path) return ToolOutput::text("Error: Missing required argument 'file_path'.", true);
    // Missing or unreadable numbers fall back to the defaults and negative ones become 0. The
    // clamp on limit is needed further down, where it is cast to unsigned: -1 would turn into an
    // enormous limit and the page would not be cut.
    const auto offset = std::max<std::int64_t>(integerArgument(arguments, "offset").value_or(0), 0);
    const auto limit = std::max<std::int64_t>(integerArgument(arguments, "limit").value_or(100), 0);
    const FileBackend backend(context, token, approvalClock());
    auto output = backend.read(*path, offset, limit);
    if (!output) {
        if (isCancellation(output.error(), token)) return std::unexpected(ToolError(AgentError::cancelled()));
        return ToolOutput::text("Error: " + fileToolErrorText(output.error(), *path), true);
    }
    // Documents and multimodal parts go out as the back end made them. They skip the line limit,
    // the numbering and the budget cut, which apply to plain text pages only.
    if (output->kind == FileBackend::ReadOutput::Kind::document) return ToolOutput::text(output->text);
    if (output->kind == FileBackend::ReadOutput::Kind::parts) return ToolOutput::blocks(output->parts);
    // The back end's page may be a line it wrote itself (an empty file's reminder); the limit holds for it too.
    std::string_view page = output->text;
    // The rows are views into page, which is why the end of the last wanted row can be turned into
    // an offset. With limit 2, "a\nb\nc" has three rows, the second ends at offset 3, and the page
    // becomes "a\nb". Limit 0 is handled apart because rows[limit - 1] would have no element to
    // name.
    if (const auto rows = FileBackend::splitLines(page); static_cast<std::uint64_t>(limit) < rows.size())
        page = limit == 0 ? std::string_view() : page.substr(0, static_cast<std::size_t>(rows[limit - 1].end() - page.begin()));
    // The offset counts from 0 and the printed numbers from 1, so offset 200 starts at row 201.
    // The addition cannot overflow, since integerArgument refuses values of 9.2e18 and up.
    std::string numbered = numberLines(page, offset + 1);
    if (DesktopCore::utf16Length(numbered) >= resultBudget) {
        std::string note(readFileTruncationNote);
        // The 11 is the length of "{file_path}". Each search resumes behind the path just
        // inserted, so a path that itself contains the placeholder is not expanded again, which
        // would never end.
        for (auto at = note.find("{file_path}"); at != std::string::npos; at = note.find("{file_path}", at + path->size()))
            note.replace(at, 11, *path);
        // Measured after the path has been filled in, so a long path leaves less room for the
        // page. When the note alone uses up the budget, the comparison yields 0 instead of letting
        // the unsigned subtraction wrap.
        const auto keep = resultBudget > DesktopCore::utf16Length(note) ? resultBudget - DesktopCore::utf16Length(note) : 0;
        std::string kept(DesktopCore::prefixUTF16(numbered, keep));
        // A pair split by the cut leaves its first half, which shows as a replacement character.
        if (DesktopCore::utf16Length(kept) < keep && kept.size() < numbered.size()) kept += "\uFFFD";
        numbered = std::move(kept) + note;
    }
    return ToolOutput::text(std::move(numbered));
}

// Replaces a whole file through the back end. Only the path is mandatory; content that is missing
// or not a string counts as empty text, in line with the default in the schema.
ToolResult writeBody(const JSONValue& raw, ToolContext& context, const DesktopCore::CancellationToken& token)
{
    const auto arguments = repaired(raw);
    const auto path = stringArgument("file_path", arguments);
    if (!path) return ToolOutput::text("Missing required argument 'file_path'.", true);
    const auto* content = arguments["content"];
    const std::string text = content && content->stringValue() ? *content->stringValue() : std::string();
    const FileBackend backend(context, token, approvalClock());
    // The result has two layers. An outer error is passed on unchanged, cancellation included,
    // while an inner string is a refusal or failure message meant for the model. Only an empty
    // inner value means the file was written.
    auto result = backend.write(*path, text);
    if (!result) return std::unexpected(result.error());
    if (*result) return ToolOutput::text(**result, true);
    return ToolOutput::text("Successfully wrote to '" + *path + "'");
}

ToolResult editBody(const JSONValue& raw, ToolContext& context, const DesktopCore::CancellationToken& token)
{
    const auto arguments = repaired(raw);
    const auto path = stringArgument("file_path", arguments);
    if (!path) return ToolOutput::text("Missing required argument 'file_path'.", true);
    const auto* oldText = arguments["old_string"];
    const auto* newText = arguments["new_string"];
    // The test is for strings, not for text in them: an empty new_string is valid and deletes the
    // match. An empty old_string also passes here and is left to the back end to judge.
    if (!oldText || !oldText->stringValue() || !newText || !newText->stringValue())
        return ToolOutput::text("Missing required arguments 'old_string' and 'new_string' (strings).", true);
    const bool replaceAll = boolArgument("replace_all", arguments).value_or(false);
    const FileBackend backend(context, token, approvalClock());
    auto result = backend.edit(*path, *oldText->stringValue(), *newText->stringValue(), replaceAll);
    if (!result) return std::unexpected(result.error());
    // Failed has to be ruled out before the std::get below, which throws if the value is not
    // Replaced. A further alternative in EditOutcome would need its own branch here.
    if (const auto* failed = std::get_if<FileBackend::EditOutcome::Failed>(&result->value))
        return ToolOutput::text(failed->message, true);
    return ToolOutput::text("Successfully replaced " +
                            std::to_string(std::get<FileBackend::EditOutcome::Replaced>(result->value).count) +
                            " occurrence(s) in '" + *path + "'");
}

ToolResult globBody(const JSONValue& arguments, ToolContext& context, const DesktopCore::CancellationToken& token)
{
    const auto pattern = stringArgument("pattern", arguments).value_or("");
    auto path = stringArgument("path", arguments);
    // An empty path is treated as no path, so the back end picks its own starting directory. The
    // "/" used in the error text further down is only for display and is not what was searched.
    if (path && path->empty()) path.reset();
    const FileBackend backend(context, token, approvalClock());
    auto found = backend.glob(pattern, path);
    if (!found) {
        if (isCancellation(found.error(), token)) return std::unexpected(ToolError(AgentError::cancelled()));
        return ToolOutput::text("Error finding files: " + fileToolErrorText(found.error(), path.value_or("/")), true);
    }
    if (found->empty()) return ToolOutput::text("No files found matching pattern '" + pattern + "'");
    std::vector<std::string> rows;
    rows.reserve(found->size());
    for (const auto& file : *found)
        rows.push_back(file.path);
    return ToolOutput::text(joinLimited(rows));
}

// Searches for the exact pattern first and groups the hits under their file. Unlike ls and glob,
// its failure text carries no prefix of its own.
ToolResult grepBody(const JSONValue& arguments, ToolContext& context, const DesktopCore::CancellationToken& token)
{
    const auto pattern = stringArgument("pattern", arguments).value_or("");
    auto path = stringArgument("path", arguments).value_or("");
    const bool pathGiven = !path.empty();
    if (path.empty()) path = "/";
    std::optional<std::string> filter;
    // The schema allows null for glob, so null or another non-string value simply means no filter.
    // An empty string is still handed on as a filter.
    if (const auto* value = arguments["glob"]; value && value->stringValue()) filter = *value->stringValue();
    const FileBackend backend(context, token, approvalClock());
    auto hits = backend.grep(pattern, path, filter, false);
    // The second pass, which ignores case, accents and separators, runs only when the exact one
    // succeeded without hits. A failed first pass is not retried, and a failure of the second is
    // caught by the check that follows, so this line must stay above it.
    if (hits && hits->empty()) hits = backend.grep(pattern, path, filter, true);
    if (!hits) {
        if (isCancellation(hits.error(), token)) return std::unexpected(ToolError(AgentError::cancelled()));
        return ToolOutput::text(fileToolErrorText(hits.error(), pathGiven ? path : "/"), true);
    }
    if (hits->empty()) return ToolOutput::text("No matches found for pattern '" + pattern + "'");
    std::vector<std::string> rows;
    // Points at the path inside the hit that opened the group, so hits must not be modified while
    // the loop runs.
    const std::string* current = nullptr;
    for (const auto& hit : *hits) {
        // A heading is added whenever the path differs from that of the previous hit. Hits a.txt
        // 3, a.txt 9 and b.txt 1 give two headings and three rows. The newline in front of a
        // heading leaves a blank line between groups once the rows are joined.
        if (!current || *current != hit.path) {
            rows.push_back("\n" + hit.path + ":");
            current = &hit.path;
        }
        rows.push_back("  " + std::to_string(hit.line) + ": " + hit.text);
    }
    return ToolOutput::text(joinLimited(rows));
}

} // namespace

// Whether a default is written depends on the optional being filled, not on its value, so defaults
// such as false, 0 or "" do appear in the schema.
JSONValue propertySchema(std::string type, std::string description, std::optional<JSONValue> fallback)
{
    JSONValue::Object object{{"type", std::move(type)}, {"description", std::move(description)}};
    if (fallback) object.insertOrAssign("default", std::move(*fallback));
    return JSONValue(std::move(object));
}

JSONValue objectSchema(JSONValue::Object properties, const std::vector<std::string>& required)
{
    return Schema::object(std::move(properties), required);
}

// Turns a back end error into words for the model. A ToolFailure speaks with its own message and
// other tool errors with their description; whatever is not a ToolError is reported as a missing
// file, naming the path the caller passes in.
std::string fileToolErrorText(const BackendError& error, std::string_view path)
{
    if (const auto* tool = std::get_if<ToolError>(&error)) {
        if (const auto* failure = tool->as<ToolFailure>()) return failure->message;
        return tool->description();
    }
    return "ENOENT: no such file or directory, '" + std::string(path) + "'";
}

// Handlers ask for the clock on each call, so a replacement takes effect from the next call and
// the cached tool list need not be rebuilt.
void setApprovalClock(std::shared_ptr<const DesktopCore::Clock> clock)
{
    const std::lock_guard guard(clockLock);
    clockInstance = std::move(clock);
}

// Returns a shared pointer copied under the lock, so the caller's clock stays alive even if
// another one is installed meanwhile.
std::shared_ptr<const DesktopCore::Clock> approvalClock()
{
    const std::lock_guard guard(clockLock);
    return clockInstance;
}

// Joins result rows and, when they are over resultBudget, keeps whole rows from the start and
// closes with truncationLine. Lengths are UTF-16 units of the rows themselves; the joining
// newlines are not counted.
std::string joinLimited(const std::vector<std::string>& rows)
{
    std::size_t total = 0;
    for (const auto& row : rows)
        total += DesktopCore::utf16Length(row);
    std::size_t keep = rows.size();
    // Keeps the share of rows that the budget is of the total: 300 rows of three times the budget
    // leave 100. Multiplying before dividing matters, as resultBudget / total would be 0 in
    // integers. A single oversized row gives 0, and then only the truncation line remains.
    if (total > resultBudget) keep = std::min(rows.size(), rows.size() * resultBudget / total);
    std::string out;
    for (std::size_t i = 0; i < keep; ++i) {
        if (i > 0) out += '\n';
        out += rows[i];
    }
    if (total > resultBudget) {
        if (keep > 0) out += '\n';
        out += truncationLine;
    }
    return out;
}

// Numbers the lines of text from first on, splitting long ones into continuation rows that share
// their line's number. Empty text gives an empty string.
std::string numberLines(std::string_view text, std::int64_t first)
{
    auto split = FileBackend::splitLines(text);
    // A final newline makes the split end in an empty piece that is not a line: "a\nb\n" has two
    // lines, not three. Blank lines elsewhere stay and keep their number.
    if (split.back().empty()) split.pop_back();
    std::string out;
    for (std::size_t i = 0; i < split.size(); ++i) {
        const auto number = std::to_string(first + static_cast<std::int64_t>(i));
        std::string_view line = split[i];
        if (i > 0) out += '\n';
        // A line of exactly 5,000 units still fits on one row. Blank lines must also take this
        // branch, because the chunk loop below writes nothing for an empty line and its number
        // would vanish.
        if (DesktopCore::utf16Length(line) <= chunkLength) {
            out += padded(number) + "\t";
            out += line;
            continue;
        }
        for (std::size_t chunk = 0; !line.empty(); ++chunk) {
            // A chunk ends before a character that would straddle its last unit rather than splitting it into two
            // replacement characters: the model copies rows into edits, and a row must match the file's own text.
            // Measured on a window that holds any 5,000 units whole (at most three bytes a unit), so one huge
            // line is cut in linear time.
            const auto piece = DesktopCore::prefixUTF16(line.substr(0, 3 * chunkLength + 4), chunkLength);
            if (chunk > 0) out += '\n';
            out += padded(chunk == 0 ? number : number + "." + std::to_string(chunk)) + "\t";
            // An empty piece would leave the line as long as before and the loop would never
            // finish. Up to four bytes are dropped instead, and one replacement character stands
            // for them.
            if (piece.empty()) {
                out += "\uFFFD";
                const auto size = std::min<std::size_t>(4, line.size());
                line.remove_prefix(size);
                continue;
            }
            out += piece;
            line.remove_prefix(piece.size());
        }
    }
    return out;
}

// Reads a whole number from a JSON number or from a string holding one, dropping any fraction
// toward zero: 2.9 and " 2.9 " both give 2. Everything else yields nullopt, so the caller's
// default applies.
std::optional<std::int64_t> integerArgument(const JSONValue& arguments, std::string_view key)
{
    const auto* value = arguments[key];
    if (!value) return std::nullopt;
    double number = 0;
    if (const auto numeric = value->doubleValue()) {
        number = *numeric;
    } else if (const auto* text = value->stringValue()) {
        const auto trimmed = DesktopAgent::trimWhitespaceAndNewlines(*text);
        // strtod_l reads up to a terminating null, so the trimmed text is first put in a string
        // that has one.
        const std::string copy(trimmed);
        char* end = nullptr;
        // Without this, blank text would pass as 0: the parser would consume nothing, and its end
        // pointer would equal the end of the empty string. A blank limit would then mean no lines
        // instead of 100.
        if (copy.empty()) return std::nullopt;
        // The window sets the user's locale, whose decimal comma strtod would follow; numbers are read as in C.
        static const locale_t posix = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
        number = strtod_l(copy.c_str(), &end, posix);
        // The whole text has to be a number. "12 lines" stops at the space and is refused instead
        // of being read as 12.
        if (end != copy.c_str() + copy.size()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Strings such as "inf", "nan" or "1e999" parse without complaint, so they are stopped here.
    if (!std::isfinite(number)) return std::nullopt;
    const double truncated = std::trunc(number);
    // Converting a double outside the 64-bit range is undefined behaviour. The bound lies a little
    // under the true maximum of about 9.22e18, which also leaves callers room to add to the
    // result.
    if (truncated >= 9.2e18 || truncated <= -9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

// Accepts calls that name the file "path" instead of "file_path" and returns a copy with the key
// renamed. If "file_path" is present it wins and nothing changes. The value's type is not checked
// here; the handlers do that when they read it as a string.
JSONValue repaired(const JSONValue& arguments)
{
    const auto* object = arguments.objectValue();
    if (!object || object->contains("file_path") || !object->contains("path")) return arguments;
    JSONValue copy = arguments;
    auto* members = copy.objectValue();
    // Copied out before the erase, because find points into the member that is about to be
    // removed.
    JSONValue moved = *members->find("path");
    members->erase("path");
    members->insertOrAssign("file_path", std::move(moved));
    return copy;
}

// Builds the six base tools on first use and returns the same list from then on; initialisation of
// a function's static is thread-safe. The texts and schemas are what the model is told about the
// handlers above, so a change in a handler's behaviour or defaults belongs here as well.
const ToolList& baseTools()
{
    static const ToolList tools = [] {
        ToolList list;
        list.push_back(make("ls",
                            lines({"Lists all files in a directory.", "",
                                   "This is useful for exploring the filesystem and finding the right file to read or edit.",
                                   "You should almost ALWAYS use this tool before using the read_file or edit_file tools."}),
                            objectSchema({{"path", propertySchema("string", "Directory path to list (default: /)", JSONValue("/"))}}),
                            ToolKind::readOnly, lsBody));
        // The defaults in the schema only inform the model; readBody applies its own 0 and 100
        // when the arguments are absent. Both places, and the "100 lines" in the text, have to
        // agree.
        list.push_back(make(
            "read_file",
            lines({"Reads a file from the filesystem. Assume any path the user provides is valid; reading a missing file "
                   "returns an error.",
                   "", "Usage:",
                   "- By default, it reads up to 100 lines starting from the beginning of the file. Use `offset`/`limit` to "
                   "page through large files instead of reading them whole.",
                   "- Results are returned with line numbers starting at `offset` + 1 (1 by default), then two spaces, then "
                   "the source line. Never include these line-number prefixes when editing.",
                   "- Lines over 5,000 characters are split with continuation markers (e.g. 5.1, 5.2); `limit` counts "
                   "source lines, so continuation rows do not consume the budget.",
                   "- Speculatively batch multiple `read_file` calls in one response when several files may be useful.",
                   "- An empty file returns a system-reminder warning in place of contents.",
                   "- Large tool results may be offloaded to a file; the tool message gives the path. Read that path here, "
                   "paging with `offset`/`limit`.",
                   "- Images (`.png`, `.jpg`, etc.), audio, video, and PDFs return multimodal content blocks "
                   "(https://platform.openai.com/docs/guides/images-vision).",
                   "- For images and PDFs, pagination via `offset`/`limit` is text-only - supply `file_path` only.",
                   "- Always read a file before editing it."}),
            objectSchema({{"file_path", propertySchema("string", "Absolute path to the file to read")},
                            {"offset", propertySchema("number", "Line offset to start reading from (0-indexed)", JSONValue(0))},
                            {"limit", propertySchema("number", "Maximum number of lines to read", JSONValue(100))}},
                           {"file_path"}),
            ToolKind::readOnly, readBody));
        // This tool and edit_file are the two registered as tracked; the other four base tools are
        // readOnly. Only file_path is required, matching what writeBody insists on.
        list.push_back(make(
            "write_file",
            lines({"Writes content to a file. Creates the file if it does not exist; replaces it entirely if it does.", "",
                   "Usage:",
                   "- Use this tool when you intend to create a new file or replace the whole file. You do not need to "
                   "read the file first.",
                   "- Prefer to edit existing files (with the edit_file tool) over creating new ones when possible."}),
            objectSchema(
                {{"file_path",
                  propertySchema("string", "Absolute path where the file should be written. Must be absolute, not relative.")},
                 {"content", propertySchema("string", "The text content to write to the file. Defaults to empty.", JSONValue(""))}},
                {"file_path"}),
            ToolKind::tracked, writeBody));
        // The three required names are the ones editBody refuses to work without; replace_all may
        // be left out and then counts as false.
        list.push_back(make(
            "edit_file",
            lines({"Performs exact string replacements in files.", "", "Usage:",
                   "- You must read the file before editing; this tool errors otherwise.",
                   "- Preserve the exact indentation from the read output, and never include line-number prefixes in "
                   "old_string or new_string.",
                   "- Prefer editing an existing file over creating a new one.",
                   "- Only use emojis if the user explicitly requests it."}),
            objectSchema({{"file_path", propertySchema("string", "Absolute path to the file to edit")},
                            {"old_string", propertySchema("string", "String to be replaced (must match exactly)")},
                            {"new_string", propertySchema("string", "String to replace with")},
                            {"replace_all", propertySchema("boolean", "Whether to replace all occurrences", JSONValue(false))}},
                           {"file_path", "old_string", "new_string"}),
            ToolKind::tracked, editBody));
        // The path property has no default in its schema, unlike in ls and grep, because globBody
        // leaves the choice of root to the back end.
        list.push_back(make(
            "glob",
            lines({"Find files matching a glob pattern, returning absolute paths.", "",
                   "Supports `*` (any characters), `**` (any directories), `?` (single character), e.g. `**/*.py`, "
                   "`*.txt`, `/subdir/**/*.md`.",
                   "Names match regardless of case; when nothing matches, the words of the pattern are matched loosely "
                   "(spaces, hyphens, underscores and accents do not count), so `**/*eigenbijwijzer*` also finds `Eigen "
                   "bijwijzer week 45.DOCX`."}),
            objectSchema({{"pattern", propertySchema("string", "Glob pattern to match files (e.g., '**/*.py', '*.txt', "
                                                           "'/subdir/**/*.md')")},
                            {"path", propertySchema("string", "Base directory to search from. Defaults to the backend's default root.")}},
                           {"pattern"}),
            ToolKind::readOnly, globBody));
        // The glob property is assembled by hand because propertySchema takes a single type, while
        // this one may be a string or null.
        list.push_back(make(
            "grep",
            lines({"Search for a LITERAL text pattern across files (NOT regex).", "",
                   "The pattern is matched verbatim: regex metacharacters are ordinary characters, not operators. To match "
                   "any of several strings, run a separate grep for each; `grep(pattern=\"foo|bar\")` searches for the "
                   "literal text \"foo|bar\", and `.*` or `\\.` match those characters literally.",
                   "",
                   "Returns matching files or content per `output_mode`. Offloaded large tool results live under the "
                   "artifacts root (`/large_tool_results/` by default); grep that directory to search them when you do not "
                   "know the exact path.",
                   "",
                   "grep also searches the text of Word, PowerPoint, Excel, ODF, RTF and PDF files (without OCR), with "
                   "line numbers as read_file shows them. When nothing matches exactly, the search is repeated without "
                   "regard to case, accents, spaces, hyphens and underscores. Rely on these results: do not check document "
                   "search or installed libraries with shell commands."}),
            objectSchema(
                {{"pattern", propertySchema("string", "Literal text pattern to search for (not regex)")},
                 {"path", propertySchema("string", "Base path to search from (default: /)", JSONValue("/"))},
                 {"glob", JSONValue::object({{"anyOf", JSONValue::array({JSONValue::object({{"type", "string"}}),
                                                                        JSONValue::object({{"type", "null"}})})},
                                             {"default", nullptr},
                                             {"description", "Optional glob pattern to filter files (e.g., '*.py')"}})}},
                {"pattern"}),
            ToolKind::readOnly, grepBody));
        return list;
    }();
    return tools;
}

// Names of the base tools in list order, collected once. The move and trash tools that tools() may
// add are not among them.
const std::vector<std::string>& toolNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const auto& tool : baseTools())
            list.push_back(tool->name());
        return list;
    }();
    return names;
}

// The move and trash tools need a workspace and are withheld in plan mode or when toolsOff is set.
// So tools(true, false, false) gives eight tools and other combinations give the six base ones;
// toolsOff does not remove those.
ToolList tools(bool hasWorkspace, bool planMode, bool toolsOff)
{
    // A copy, so the additions below do not end up in the shared list that baseTools hands to
    // everyone.
    ToolList list = baseTools();
    if (hasWorkspace && !planMode && !toolsOff) {
        list.push_back(moveFilesTool());
        list.push_back(trashFileTool());
    }
    return list;
}

} // namespace ToolsFiles::FileTools
