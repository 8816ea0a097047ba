// The tool that stores and runs an Office Python script in the work folder.

#include "ToolsOffice/OfficePythonTool.h"

#include "ToolsOffice/OfficeProcess.h"
#include "ToolsOffice/OfficePython.h"
#include "ToolsOffice/OfficeWorkspace.h"
#include "ToolsOffice/ScriptTOCAdvice.h"

#include "DesktopAgent/Sandbox/CommandSandbox.h"
#include "DesktopCore/TextMeasures.h"

#include <re2/re2.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolsOffice::OfficePython {

using DesktopAgent::ToolError;
using DesktopAgent::ToolFailure;
using DesktopCore::JSONValue;

namespace {

// This refusal serves for a missing script argument as well as for a bad file name, so it spells
// out the characters the name pattern in runTool accepts. Message and pattern have to change
// together.
constexpr std::string_view nameMessage = "Geef een scriptnaam zoals maak_presentatie.py (letters, cijfers, _ - .).";
constexpr std::string_view pathMessage =
    "Gebruik een .py-pad in de werkmap met letters, cijfers, spaties, _ - . ( ), bijvoorbeeld /analyse.py.";
// runTool answers with a path that starts with this prefix. A model that sends that path back
// together with new code therefore means the stored script, and the prefix is cut off before the
// name is checked.
constexpr std::string_view scriptsPrefix = "/.velmora/scripts/";
constexpr std::string_view defaultPurpose = "Office-bestand maken met Python";
constexpr std::int64_t defaultTimeout = 180;

// The bare std::unexpected converts to each std::expected return type here that carries a
// ToolError. A message built from strerror(errno) is made before the call, so closing descriptors
// on the way out cannot change it.
std::unexpected<ToolError> refuse(std::string message) { return std::unexpected(ToolError(ToolFailure{std::move(message)})); }

// Owns one open descriptor and closes it at the end of the scope, early returns included. Don't
// copy one: both copies would close the same number.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

// Walks ".velmora" and "scripts" below the root without following a link, making what is missing.
std::expected<int, ToolError> openScriptsFolder(const std::string& root)
{
    // The root path itself may run through links. From here on each step is relative to an open
    // folder, so renaming or swapping part of the path cannot redirect it.
    int current = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) return refuse(std::strerror(errno));
    std::string relative;
    for (const char* component : {".velmora", "scripts"}) {
        // The parent takes over the descriptor opened in the previous round and closes it when
        // this round ends, so after the loop just the innermost folder is still open.
        Descriptor parent{current};
        relative += (relative.empty() ? "" : "/") + std::string(component);
        const std::string notFolder = relative + " is geen gewone map; de app schrijft daar geen script.";
        struct stat status {};
        // AT_SYMLINK_NOFOLLOW describes the link itself, so a link to a real folder fails the
        // S_ISDIR test below instead of passing as a folder.
        if (::fstatat(parent.fd, component, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return refuse(notFolder);
            // The process umask narrows the 0777.
            if (::mkdirat(parent.fd, component, 0777) != 0) return refuse(std::strerror(errno));
        } else if (!S_ISDIR(status.st_mode)) {
            return refuse(notFolder);
        }
        // O_NOFOLLOW: a link swapped in after the check is refused as well.
        current = ::openat(parent.fd, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (current < 0) return refuse(errno == ELOOP || errno == ENOTDIR ? notFolder : std::strerror(errno));
    }
    // The caller owns this descriptor; runTool puts it in a Descriptor at once.
    return current;
}

// Replaces the content in place. The link check is made again although runTool did it before,
// because noting the side effect lies between the two.
std::expected<void, ToolError> writeScript(int folder, const std::string& name, std::string_view code)
{
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
        return refuse("Het script is een symbolische koppeling; die wordt niet overschreven.");
    // O_NOFOLLOW refuses a link that appears after the check, with ELOOP. Mode 0644 applies just
    // when the file is created; an existing script keeps its own mode.
    Descriptor file{::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644)};
    if (file.fd < 0) {
        if (errno == ELOOP) return refuse("Het script is een symbolische koppeling; die wordt niet overschreven.");
        return refuse(std::strerror(errno));
    }
    // write may take fewer bytes than offered, so the loop drops what was written and offers the
    // rest. An interrupted call is repeated, and a result of zero counts as EIO, as it would
    // otherwise loop forever. Empty code leaves an empty file.
    while (!code.empty()) {
        const auto written = ::write(file.fd, code.data(), code.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return refuse(std::strerror(written < 0 ? errno : EIO));
        code.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Turns the argument into whole seconds from 1 to 300: 90.9 gives 90, 1000 gives 300, -5 gives 1,
// and a text such as "60" gives the default of 180. The range test before the cast matters, since
// casting a double outside the 64-bit range is undefined.
std::int64_t timeoutOf(const JSONValue* value)
{
    double seconds = static_cast<double>(defaultTimeout);
    if (value && value->kind() == JSONValue::Kind::Number) seconds = std::trunc(value->doubleValue().value_or(defaultTimeout));
    // A number without a 64-bit integer value (not finite, or beyond the range) counts as absent.
    if (!std::isfinite(seconds) || seconds < -9223372036854775808.0 || seconds >= 9223372036854775808.0)
        seconds = static_cast<double>(defaultTimeout);
    if (seconds < 2) return 1;
    if (seconds > 300) return 300;
    return static_cast<std::int64_t>(seconds);
}

bool defaultSandboxAvailable()
{
    DesktopAgent::ProcessEnvironment environment;
    // Variables that are not set are left out instead of being passed as empty text.
    for (const char* name : {"PATH", "HOME", "LANG", DesktopAgent::CommandSandbox::disableVariable.data()})
        if (const char* value = std::getenv(name)) environment[name] = value;
    return OfficeSandbox::isAvailable(environment);
}

} // namespace

// The limits here are repeated in code: 400000 in maxCodeCharacters, 300 and 180 in timeoutOf, 200
// where the purpose is cut. Change both sides together.
const JSONValue& argumentSchema()
{
    static const JSONValue schema = JSONValue::object({
        {"type", "object"},
        {"properties",
         JSONValue::object({
             {"script", JSONValue::object({{"type", "string"},
                                           {"description", "With code: a file name such as maak_presentatie.py. Without code: the "
                                                           "workspace path of an existing script, e.g. /analyse.py."}})},
             {"code", JSONValue::object({{"type", "string"},
                                         {"maxLength", 400000},
                                         {"description", "The whole script; it replaces the earlier version with this name."}})},
             {"purpose", JSONValue::object({{"type", "string"},
                                            {"maxLength", 200},
                                            {"description", "One short sentence in the user's language about what it makes, shown to the user."}})},
             {"timeoutSeconds", JSONValue::object({{"type", "integer"}, {"minimum", 1}, {"maximum", 300}, {"default", 180}})},
         })},
        {"required", JSONValue::array({"script"})},
        {"additionalProperties", false},
    });
    return schema;
}

// Both branches end in the same value, a script path relative to the root without a leading slash,
// and the run is built from that. The checks on the name or path come before the script is written
// or started.
DesktopAgent::ToolResult runTool(const JSONValue& given, DesktopAgent::ToolContext& context, const OfficeToolOptions& options,
                                 const DesktopCore::CancellationToken& token)
{
    // Arguments may arrive as an object or as JSON text. Text that does not parse stays a string
    // and is refused below for lack of a script.
    JSONValue arguments = given;
    if (const auto* text = given.stringValue())
        if (auto parsed = JSONValue::parse(*text)) arguments = std::move(*parsed);

    const auto interpreter = options.pythonInterpreter ? options.pythonInterpreter() : std::nullopt;
    if (!interpreter) return refuse("De Python van de app ontbreekt in deze installatie.");
    auto office = OfficeWorkspace::make(context);
    if (!office) return refuse(office.error().message);
    const auto& root = office->workspace().root();

    const JSONValue* scriptValue = arguments.objectValue() ? arguments["script"] : nullptr;
    const std::string* script = scriptValue ? scriptValue->stringValue() : nullptr;
    if (!script) return refuse(std::string(nameMessage));

    std::string relative;
    std::optional<std::string> code;
    const JSONValue* codeValue = arguments["code"];
    // Text in code, even empty text, chooses storing. Code that is absent or not text means that
    // script names an existing file.
    if (codeValue && codeValue->stringValue()) {
        code = *codeValue->stringValue();
        if (DesktopCore::graphemeCount(*code) > maxCodeCharacters) return refuse("Het script is langer dan 400.000 tekens.");
        std::string name = script->starts_with(scriptsPrefix) ? script->substr(scriptsPrefix.size()) : *script;
        // Without a slash in the character class the name stays a single path component inside the
        // scripts folder: "maak_presentatie.py" passes, "map/x.py" does not.
        static const RE2 namePattern(R"(^[\p{L}\p{N}_.-]{1,80}\.py$)");
        if (!RE2::PartialMatch(name, namePattern)) return refuse(std::string(nameMessage));
        auto folder = openScriptsFolder(root);
        if (!folder) return std::unexpected(folder.error());
        Descriptor scripts{*folder};
        // Checked before the side effect is noted, so a refusal because of a link notes nothing.
        struct stat status {};
        if (::fstatat(scripts.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
            return refuse("Het script is een symbolische koppeling; die wordt niet overschreven.");
        // Must come before the write: when noting fails, the earlier script with this name is
        // still intact.
        if (auto noted = context.noteSideEffect(token); !noted) return std::unexpected(noted.error());
        if (auto written = writeScript(scripts.fd, name, *code); !written) return std::unexpected(written.error());
        relative = ".velmora/scripts/" + name;
    } else {
        static const RE2 pathPattern(R"(^/(?:[\p{L}\p{N} _.()-]+/)*[\p{L}\p{N} _.()-]+\.py$)");
        if (!RE2::PartialMatch(*script, pathPattern)) return refuse(std::string(pathMessage));
        // The pattern allows dots, so "/a/../b.py" matches it. This loop compares the folder names
        // one by one and refuses ".." and ".git"; the round at the text's size closes the last
        // piece.
        std::string piece;
        for (std::size_t at = 1; at <= script->size(); ++at) {
            if (at == script->size() || (*script)[at] == '/') {
                if (piece == ".." || piece == ".git") return refuse(std::string(pathMessage));
                piece.clear();
            } else {
                piece += (*script)[at];
            }
        }
        struct stat status {};
        // The script path brings its own slash, so a root of "/" is left out to avoid a double
        // one.
        const std::string full = (root == "/" ? "" : root) + *script;
        if (::stat(full.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return refuse(*script + " bestaat niet; geef de code mee in code.");
        if (auto existing = office->existingFileURL(*script); !existing) return refuse(existing.error().message);
        relative = script->substr(1);
    }

    const bool sandboxed = options.sandboxAvailable ? options.sandboxAvailable() : defaultSandboxAvailable();
    OfficePythonRun run;
    run.command = "velmora-python " + relative;
    // Python's -s keeps the user's own site-packages folder off the module path.
    run.argv = {*interpreter, "-s", relative};
    run.execAllow = executableAllowList(*interpreter);
    run.environment = baseEnvironment();
    const JSONValue* purposeValue = arguments["purpose"];
    // A purpose that is not text gets the default; the cut at 200 counts graphemes, so it does not
    // split a visible character.
    const std::string purpose = purposeValue && purposeValue->stringValue() ? *purposeValue->stringValue() : std::string(defaultPurpose);
    run.purpose = std::string(DesktopCore::prefixGraphemes(purpose, 200));
    run.timeoutSeconds = timeoutOf(arguments["timeoutSeconds"]);
    run.sandboxed = sandboxed;
    run.network = !sandboxed;
    const auto& policy = context.commandPolicy();
    // Without a sandbox this stays false whatever the policy says; a missing policy also gives
    // false.
    run.autoApproval = sandboxed && policy && policy->managedCommands == "tenant" && policy->autoRunAllowed;
    run.workspace = root;
    std::vector<std::string> mounts;
    for (const auto& [name, folder] : office->workspace().mounts()) mounts.push_back(folder);
    run.readable = readableRoots(*interpreter, std::move(mounts));

    auto result = options.pythonExecutor ? options.pythonExecutor(run, context, token) : execute(run, context, token);
    if (!result) return std::unexpected(result.error());

    // The instruction depends on the status. A completed run gets advice just when its code came
    // with this call, because the text of an existing script is not read here.
    std::optional<std::string> instruction;
    if (result->status == "denied" || result->status == "cancelled" || result->status == "timeout")
        instruction = "Do not retry unless the user asks.";
    else if (result->status == "failed")
        instruction = "Fix the script (send the corrected code again with the same name) instead of patching the file; it runs "
                      "without network, writes only inside the workspace and cannot start other programs.";
    else if (result->status == "completed" && code)
        instruction = scriptTOCAdvice(*code);

    // Texts go through jsonString for quoting and escaping, and a run without an exit code gives
    // null. The script path gets its slash back, so the model can send it again with or without
    // code.
    std::string answer = "{\"status\":" + JSONValue(result->status).jsonString() +
                         ",\"exitCode\":" + (result->exitCode ? std::to_string(*result->exitCode) : std::string("null")) +
                         ",\"output\":" + JSONValue(result->output).jsonString() + ",\"script\":" + JSONValue("/" + relative).jsonString();
    if (instruction) answer += ",\"instruction\":" + JSONValue(*instruction).jsonString();
    answer += "}";
    return DesktopAgent::ToolOutput::text(std::move(answer));
}

} // namespace ToolsOffice::OfficePython
