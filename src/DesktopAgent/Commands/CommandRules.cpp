// How command lines are split into tokens and judged against rules, safe commands and package installs.

#include "DesktopAgent/Commands/CommandRules.h"

#include "DesktopAgent/Support/Pattern.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace DesktopAgent::CommandRules {

namespace {

// Judges command lines by their text, and for workspace checks also by the file system, without
// running them. Most judgements start from tokenize, which accepts only plain characters, spaces
// and simple quotes; a line with pipes, variables, redirections or globs gives no tokens and so
// matches no rule, safe command or package install. Two paths differ: isWorkspaceSafe gives a
// refused line a second chance through expandBraces, and needsNetwork searches the raw line. Rules
// pass through isValidRule both when checked alone and when matched, so a malformed stored rule
// cannot approve anything.
bool isPlainCharacter(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '+':
    case '-':
    case '.':
    case '/':
    case ':':
    case '=':
    case '@':
    case '_':
        return true;
    default:
        return false;
    }
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

template <std::size_t N> bool contains(const std::array<std::string_view, N>& words, std::string_view word)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Programs that run other programs, shells, interpreters and destructive tools: never a prefix rule.
constexpr std::array<std::string_view, 70> launcherWords{
    "sh",     "bash",    "zsh",     "dash",    "ksh",        "fish",
    "csh",    "tcsh",    "cmd",     "cmd.exe", "powershell", "powershell.exe",
    "pwsh",   "env",     "sudo",    "su",      "doas",       "xargs",
    "nohup",  "time",    "nice",    "timeout", "watch",      "exec",
    "eval",   "command", "builtin", "source",  "osascript",  "open",
    "start",  "ssh",     "scp",     "rsync",   "curl",       "wget",
    "find",   "awk",     "sed",     "node",    "deno",       "bun",
    "python", "python3", "py",      "perl",    "ruby",       "php",
    "lua",    "java",    "dotnet",  "rscript", "npx",        "bunx",
    "pnpx",   "uvx",     "pipx",    "docker",  "podman",     "kubectl",
    "make",   "rm",      "mv",      "cp",      "chmod",      "chown",
    "dd",     "ln",      "tee",     "git"};

// Words that make an otherwise ordinary tool run something else, as in "npm exec". isSafePrefix
// compares them as written, without lowering case.
constexpr std::array<std::string_view, 12> executionWords{
    "exec", "x", "dlx", "eval", "run-script-shell", "shell", "-c", "-e", "--eval", "--exec", "-exec", "--command"};

// A prefix ending in one of these would cover every script of a project: "npm run" is refused,
// "npm run build" is not.
constexpr std::array<std::string_view, 3> runVerbs{"run", "run-script", "start"};

// Accepts words such as "build" or "test:unit", but no options, paths with a slash or words
// starting with a digit, which usually vary between calls.
const Pattern& subcommandPattern()
{
    static const Pattern pattern = fixedPattern(R"(^[A-Za-z][A-Za-z0-9_\-.:]*$)");
    return pattern;
}

const Pattern& windowsExtensionPattern()
{
    static const Pattern pattern = fixedPattern(R"(\.(exe|cmd|bat|com|ps1)$)");
    return pattern;
}

const Pattern& trailingVersionPattern()
{
    static const Pattern pattern = fixedPattern(R"([\d.]+$)");
    return pattern;
}

// The size test must come first, because std::equal reads as many tokens as the prefix has.
bool startsWithPrefix(std::span<const std::string> tokens, std::span<const std::string> prefix)
{
    return tokens.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), tokens.begin());
}

// Workspace-safe commands: the program as written, with the options it may take.
struct ReadOnlyCommand {
    std::string_view name;
    const char* optionPattern; // null: every argument is an operand
};

// Not all of these only read: mkdir and touch create entries, which is why operands are confined
// to the workspace. A pattern judges one whole argument, so an option's value counts as an
// operand: in "head -n 5 a.txt", "-n" is an option while "5" and "a.txt" are checked as paths. An
// option outside the pattern, such as find's "-delete", refuses the line.
constexpr std::array<ReadOnlyCommand, 20> readOnlyCommands{{
    {"ls", "^-[1AaCdFhilnoprRStu]+$"},
    {"pwd", nullptr},
    {"cat", "^-[bnsv]+$"},
    {"head", R"(^-([nc]|[nc]?\d+|q)$)"},
    {"tail", R"(^-([nc]|[nc]?\d+|q)$)"},
    {"wc", "^-[lwcm]+$"},
    {"echo", "^-[ne]$"},
    {"mkdir", "^-[pv]+$"},
    {"touch", nullptr},
    {"which", nullptr},
    {"file", nullptr},
    {"stat", nullptr},
    {"tree", "^-([ad]+|L)$"},
    {"du", "^-([sh]+|d)$"},
    {"basename", nullptr},
    {"dirname", nullptr},
    {"realpath", nullptr},
    {"true", nullptr},
    {"grep", R"(^(-[inlcvwxEFrHho]+|--color=never|--(include|exclude|exclude-dir)=[\w.-]+)$)"},
    {"find", "^-(name|iname|type|maxdepth|mindepth|path|ipath|size|newer|empty|print|not|and|or|o|a)$"},
}};

// The option patterns in table order, compiled once; none where every argument is an operand.
const std::vector<std::optional<Pattern>>& optionPatterns()
{
    // Index i here must belong to row i of readOnlyCommands, so rows without a pattern still get
    // an empty entry.
    static const auto patterns = [] {
        std::vector<std::optional<Pattern>> compiledPatterns;
        for (const auto& command : readOnlyCommands)
            compiledPatterns.push_back(command.optionPattern ? std::optional(fixedPattern(command.optionPattern)) : std::nullopt);
        return compiledPatterns;
    }();
    return patterns;
}

// These tools can run arbitrary code, so isWorkspaceSafe accepts them only with a single version
// flag: "node --version" passes, "node a.js" does not.
constexpr std::array<std::string_view, 8> versionQueryTools{"node",    "npm", "npx",  "python",
                                                            "python3", "pip", "pip3", runtimePython};
constexpr std::array<std::string_view, 3> versionFlags{"--version", "-v", "-V"};

// Cuts at any one of the separator characters. With keepEmpty, "a//b" split at "/" gives "a", ""
// and "b"; without it the empty piece is dropped. The pieces are views, so the text must outlive
// them.
std::vector<std::string_view> split(std::string_view text, std::string_view separators, bool keepEmpty)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Runs one step past the end so that the last piece is flushed like the others.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && separators.find(text[i]) == std::string_view::npos) continue;
        if (keepEmpty || i > start) pieces.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return pieces;
}

// Refuses operands whose spelling alone could lead out of the workspace. Splitting at "=" as well
// catches "a=../b", while a name such as "a..b" passes because no whole part equals "..".
bool operandIsLexicallySafe(std::string_view operand)
{
    if (operand.starts_with('-') || operand.starts_with('/') || operand.starts_with('~')) return false;
    if (operand.find('\\') != std::string_view::npos) return false;
    for (const auto part : split(operand, "/=", true))
        if (part == "..") return false;
    // A drive letter: "^[A-Za-z]:".
    return !(operand.size() >= 2 && isLetter(operand[0]) && operand[1] == ':');
}

// Resolves links and requires the path to exist. The error is written only on failure, so callers
// may read it only after an empty result.
std::optional<std::string> realPath(const std::string& path, int& error)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return std::string(resolved);
    error = errno;
    return std::nullopt;
}

// A path that exists as a link but does not resolve.
bool isDanglingLink(const std::string& path)
{
    // lstat looks at the link itself. This is needed because realpath reports ENOENT both for a
    // missing path and for a link whose target is missing.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The added slash keeps a root of "/work" from taking in "/workshop". A root of "/" already ends
// in one and is left alone.
bool isInsideRoot(std::string_view path, std::string_view root)
{
    if (path == root) return true;
    std::string prefix(root);
    if (!prefix.ends_with('/')) prefix.push_back('/');
    return path.starts_with(prefix);
}

// Package managers.
const Pattern& nodeFlag()
{
    // Each flag must match as a whole token; one that is not listed, such as "--global", makes
    // packageInstallFamily refuse the line.
    static const Pattern pattern = fixedPattern("^(--prefix|-D|--save-dev|-E|--save-exact|-S|--save|-O|--save-optional|-P|--save-prod|"
                             "--no-save|--legacy-peer-deps|--no-audit|--no-fund|--prefer-offline|--frozen-lockfile|"
                             "--dev|--exact)$");
    return pattern;
}

const Pattern& nodePackage()
{
    static const Pattern pattern = fixedPattern(R"(^(@[a-z0-9][a-z0-9._-]*\/)?[a-z0-9][a-z0-9._-]*(@[A-Za-z0-9._+-]+)?$)");
    return pattern;
}

const Pattern& pythonFlag()
{
    static const Pattern pattern = fixedPattern("^(-U|--upgrade|-q|--quiet)$");
    return pattern;
}

// Takes a bare name or an exact pin such as "requests==2.31.0"; extras in brackets and paths with
// a slash do not fit.
const Pattern& pythonPackage()
{
    static const Pattern pattern = fixedPattern(R"(^[A-Za-z0-9][A-Za-z0-9._-]*(==[A-Za-z0-9.+-]+)?$)");
    return pattern;
}

// Meant to be found anywhere in the line, so it also catches "cd app && npm install", which
// tokenize refuses. Bare "yarn" counts only when the command ends there, so "yarn test" is no hit.
// It is a guess from text: "echo npm install" hits too, and the cost is that a plan asks the user.
const Pattern& networkPattern()
{
    static const Pattern pattern = fixedPattern(R"(\b(npm|pnpm|yarn|bun)\s+(install|i|ci|add|update|up|upgrade|create|init|dlx)\b)"
                             R"(|(^|[;&|(]\s*)(yarn|pnpm\s+install|bun\s+install)\s*($|[;&|)]))"
                             R"(|\b(npx|pnpx|bunx|uvx|pipx)\s)"
                             R"(|\b(pip3?|uv\s+pip|python3?\s+-m\s+pip)\s+(install|download)\b)"
                             R"(|\buv\s+(add|sync|lock|run|tool\s+install)\b)"
                             R"(|\b(poetry|pipenv)\s+(install|add|update|lock|sync)\b)"
                             R"(|\b(cargo\s+(build|install|add|fetch|update)|go\s+(get|mod\s+download|install))\b)"
                             R"(|\b(brew|gem|bundle|composer)\s+(install|update|upgrade|add|require)\b)"
                             R"(|\bgit\s+(clone|fetch|pull|push|submodule\s+update|ls-remote)\b)"
                             R"(|\b(curl|wget)\s)");
    return pattern;
}

bool isOneOf(std::string_view word, std::initializer_list<std::string_view> words)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

} // namespace

// Splits a line the way a shell would, for the small subset where both surely agree; anything else
// gives no result rather than an approximate one. Quotes may join with their surroundings: a"b c"d
// becomes the single token "ab cd".
std::optional<std::vector<std::string>> tokenize(std::string_view line)
{
    if (line.empty() || line.size() > maximumLineLength) return std::nullopt;
    std::vector<std::string> tokens;
    std::string current;
    bool started = false;
    char quote = 0;
    for (const char c : line) {
        // Every character outside ASCII refuses the line, so walking bytes walks scalars.
        if (quote == 0) {
            if (c == ' ') {
                // started, not the length of current, marks a token. That way '' yields an empty
                // token, while repeated spaces yield none.
                if (started) tokens.push_back(std::move(current));
                // A moved-from string has unspecified content, so it is cleared before the next
                // token.
                current.clear();
                started = false;
            } else if (c == '\'' || c == '"') {
                quote = c;
                started = true;
            } else if (isPlainCharacter(c)) {
                current.push_back(c);
                started = true;
            } else {
                return std::nullopt;
            }
        } else if (c == quote) {
            quote = 0;
        } else if (c == ' ' || isPlainCharacter(c)) {
            // Quotes only add the space to the allowed characters. "$HOME" in double quotes is
            // refused because a shell would still expand it.
            current.push_back(c);
        } else {
            return std::nullopt;
        }
    }
    // An unclosed quote means the command is incomplete.
    if (quote != 0) return std::nullopt;
    if (started) tokens.push_back(std::move(current));
    if (tokens.empty() || tokens.size() > maximumTokens) return std::nullopt;
    if (std::any_of(tokens.begin(), tokens.end(), [](const auto& token) { return token.size() > maximumTokenLength; }))
        return std::nullopt;
    const auto& first = tokens.front();
    // A shell takes a leading "A=1" as a variable assignment, which would make the second word the
    // program. This check keeps the first token a real program name.
    if (first.empty() || first.find('=') != std::string::npos || first.starts_with('-')) return std::nullopt;
    return tokens;
}

// Reduces a program to the name the launcher list uses: "/usr/bin/Python3.11" gives "python" and
// "Node.EXE" gives "node". A token ending in a slash has no last part and is kept whole.
std::string executableName(std::string_view token)
{
    std::string_view last = token.substr(token.rfind('/') == std::string_view::npos ? 0 : token.rfind('/') + 1);
    if (last.empty()) last = token;
    std::string name(last);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    // The extension has to go before the version: "python3.exe" becomes "python3" and then
    // "python". In the other order the 3 would stay.
    RE2::Replace(&name, *windowsExtensionPattern().regex, "");
    RE2::Replace(&name, *trailingVersionPattern().regex, "");
    return name;
}

// Decides whether approving every line that begins with these tokens is narrow enough. One token
// would approve the whole program, so at least two are needed. "cargo test" passes; "git status"
// fails because git is in the launcher list, and "npm exec" because of its second word.
bool isSafePrefix(std::span<const std::string> tokens)
{
    if (tokens.size() < 2) return false;
    if (contains(runVerbs, tokens.back())) return false;
    if (contains(launcherWords, executableName(tokens.front()))) return false;
    for (const auto& token : tokens.subspan(1)) {
        if (contains(launcherWords, executableName(token)) || contains(executionWords, token) || token.starts_with('-'))
            return false;
    }
    return true;
}

// Accepts a rule only if its tokens could have come from tokenize, and a prefix rule only if it is
// also narrow enough.
bool isValidRule(CommandRuleKind kind, std::span<const std::string> tokens)
{
    if (tokens.empty() || tokens.size() > maximumTokens) return false;
    std::string line;
    for (const auto& token : tokens) {
        if (token.size() > maximumTokenLength) return false;
        // Compares addresses, not text, so a later token equal to the first still gets its space.
        if (&token != &tokens.front()) line.push_back(' ');
        // Other odd characters are deliberately left unquoted: a token such as a'b leaves a quote
        // open, so reading it back fails and the rule is refused.
        if (token.empty() || token.find(' ') != std::string::npos)
            line += "'" + token + "'";
        else
            line += token;
    }
    // Written back the way a user would type it, the line must give exactly these tokens.
    const auto reread = tokenize(line);
    if (!reread || !std::equal(reread->begin(), reread->end(), tokens.begin(), tokens.end())) return false;
    return kind == CommandRuleKind::exact || isSafePrefix(tokens);
}

// Returns a copy of the first rule that fits. Prefixes compare whole tokens: "npm run build"
// covers "npm run build --watch" but not "npm run build:all".
std::optional<CommandRule> matchingRule(std::string_view line, std::span<const CommandRule> rules)
{
    const auto tokens = tokenize(line);
    if (!tokens) return std::nullopt;
    for (const auto& rule : rules) {
        // An invalid rule is skipped rather than ending the search, so it cannot hide a good one
        // behind it.
        if (!isValidRule(rule.kind, rule.tokens)) continue;
        const bool matches =
            rule.kind == CommandRuleKind::exact ? *tokens == rule.tokens : startsWithPrefix(*tokens, rule.tokens);
        if (matches) return rule;
    }
    return std::nullopt;
}

// Offers the exact line first, then at most one prefix. "npm run build --watch" offers the prefix
// "npm run build"; "ls" offers only the exact rule. A line that does not tokenize offers nothing.
std::vector<CommandRuleOption> ruleOptions(std::string_view line)
{
    const auto tokens = tokenize(line);
    if (!tokens) return {};
    std::vector<CommandRuleOption> options{CommandRuleOption::make(CommandRuleKind::exact, *tokens)};
    std::vector<std::string> candidate{tokens->front()};
    // The prefix takes at most two words after the program and stops at the first that is not a
    // plain subcommand.
    for (std::size_t i = 1; i < std::min<std::size_t>(3, tokens->size()); ++i) {
        if (!subcommandPattern().matches((*tokens)[i])) break;
        candidate.push_back((*tokens)[i]);
    }
    if (isSafePrefix(candidate)) options.push_back(CommandRuleOption::make(CommandRuleKind::prefix, std::move(candidate)));
    return options;
}

// Expands comma groups as a shell would: "mkdir -p src/{a,b}" gives mkdir, -p, src/a and src/b.
// Quotes are not plain here, so words can be split at spaces alone. No brace at all gives no
// result.
std::optional<std::vector<std::string>> expandBraces(std::string_view line)
{
    if (line.size() > maximumLineLength || line.find('{') == std::string_view::npos) return std::nullopt;
    std::vector<std::string> expanded;
    for (const auto word : split(line, " ", false)) {
        const bool plain = std::all_of(word.begin(), word.end(), [](char c) {
            return isLetter(c) || isDigit(c) || std::string_view("_-./:@+={},").find(c) != std::string_view::npos;
        });
        if (!plain) return std::nullopt;

        // Pieces: literal, group, literal, ..., final literal; a group is "{" plain text "}".
        std::vector<std::string_view> pieces;
        std::size_t literalStart = 0;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] != '{') continue;
            const auto close = word.find_first_of("{}", i + 1);
            // When another "{" comes first, the outer one is passed over and stays in a literal
            // piece, where the brace check below refuses the word. Nested groups therefore never
            // expand.
            if (close == std::string_view::npos || word[close] != '}') continue;
            pieces.push_back(word.substr(literalStart, i - literalStart));
            pieces.push_back(word.substr(i, close - i + 1));
            literalStart = close + 1;
            i = close;
        }
        pieces.push_back(word.substr(literalStart));

        // Starts with one empty string so that the first piece has something to extend; an empty
        // list would stay empty.
        std::vector<std::string> strings{""};
        for (const auto piece : pieces) {
            if (piece.empty()) continue;
            if (piece.front() == '{' && piece.back() == '}') {
                const auto alternatives = split(piece.substr(1, piece.size() - 2), ",", true);
                // A shell leaves "{a}" as it stands, and "{1..3}" is a range without a comma;
                // neither is handled here.
                if (alternatives.size() < 2) return std::nullopt;
                for (const auto alternative : alternatives) {
                    const bool allowed =
                        !alternative.empty() && std::all_of(alternative.begin(), alternative.end(), [](char c) {
                            return isLetter(c) || isDigit(c) ||
                                   std::string_view("_-./+@").find(c) != std::string_view::npos;
                        });
                    if (!allowed || alternative.find("..") != std::string_view::npos) return std::nullopt;
                }
                std::vector<std::string> next;
                // Earlier strings form the outer loop to keep shell order: "{a,b}{1,2}" gives a1,
                // a2, b1, b2.
                for (const auto& earlier : strings)
                    for (const auto alternative : alternatives)
                        next.push_back(earlier + std::string(alternative));
                strings = std::move(next);
            } else {
                if (piece.find_first_of("{},") != std::string_view::npos) return std::nullopt;
                for (auto& earlier : strings)
                    earlier += piece;
            }
            // Checked after every piece because groups multiply: ten two-way groups in one word
            // would already give 1024 strings.
            if (expanded.size() + strings.size() > maximumTokens) return std::nullopt;
        }
        expanded.insert(expanded.end(), strings.begin(), strings.end());
    }
    if (expanded.empty()) return std::nullopt;

    std::string joined;
    for (const auto& word : expanded) {
        if (!joined.empty()) joined.push_back(' ');
        joined += word;
    }
    // Reading the result back applies tokenize's limits and first-word rules to the expanded words
    // too.
    const auto tokens = tokenize(joined);
    if (!tokens || *tokens != expanded) return std::nullopt;
    return expanded;
}

// Works on text alone, without following links. A ".." at the top is dropped, so "/a/../../b"
// gives "/b"; a relative path gains a leading slash, and an empty one becomes "/".
std::string absolutePath(std::string_view path)
{
    std::vector<std::string_view> kept;
    for (const auto piece : split(path, "/", false)) {
        if (piece == ".") continue;
        if (piece == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(piece);
    }
    std::string result;
    for (const auto piece : kept) {
        result.push_back('/');
        result += piece;
    }
    return result.empty() ? "/" : result;
}

// Finds where a path really leads, even if its last parts do not exist yet. With base "/w" linking
// to "/data/w" and "new/a.txt" missing, the climb stops at "/w" and gives "/data/w/new/a.txt".
std::optional<std::string> resolvedPath(std::string_view base, std::string_view relative)
{
    const std::string folded = absolutePath((std::filesystem::path(base) / std::filesystem::path(relative)).string());
    int error = 0;
    if (auto real = realPath(folded, error)) return absolutePath(*real);
    // Only a plainly missing path may go on. A dangling link is refused because writing through it
    // could create a file at its unseen target.
    if (error != ENOENT || isDanglingLink(folded)) return std::nullopt;

    std::string ancestor = folded;
    std::optional<std::string> ancestorReal;
    while (!ancestorReal) {
        const std::string parent = std::filesystem::path(ancestor).parent_path().string();
        // The root is its own parent, so this ends the climb.
        if (parent.empty() || parent == ancestor) return std::nullopt;
        ancestor = parent;
        ancestorReal = realPath(ancestor, error);
        if (!ancestorReal && (error != ENOENT || isDanglingLink(ancestor))) return std::nullopt;
    }
    // The remainder may bring extra slashes, which absolutePath folds away.
    const std::string rest = folded.substr(ancestor == "/" ? 0 : ancestor.size());
    return absolutePath(*ancestorReal + "/" + rest);
}

// Says whether a line is a listed command whose options are known and whose operands stay in the
// workspace. The program must be spelled as in the table, so "/bin/ls" does not count. Without a
// workspace only the spelling of operands is checked.
bool isWorkspaceSafe(std::string_view line, const std::optional<std::string>& workspace)
{
    auto tokens = tokenize(line);
    if (!tokens) tokens = expandBraces(line);
    if (!tokens) return false;
    const std::string& head = tokens->front();
    const std::span<const std::string> arguments = std::span(*tokens).subspan(1);

    if (contains(versionQueryTools, head)) return arguments.size() == 1 && contains(versionFlags, arguments.front());

    const auto command = std::find_if(readOnlyCommands.begin(), readOnlyCommands.end(),
                                      [&](const auto& entry) { return entry.name == head; });
    if (command == readOnlyCommands.end()) return false;
    const auto& options = optionPatterns()[static_cast<std::size_t>(command - readOnlyCommands.begin())];

    std::vector<std::string_view> operands;
    for (const auto& argument : arguments) {
        // Options are tried first, since the operand check refuses anything starting with "-".
        if (options && options->matches(argument)) continue;
        if (!operandIsLexicallySafe(argument)) return false;
        operands.push_back(argument);
    }
    if (!workspace) return true;

    int error = 0;
    // The root is resolved as well, because operands are compared as real paths; a linked
    // workspace would otherwise contain none of them.
    const auto root = realPath(*workspace, error);
    if (!root) return false;
    // With no operands this is true, so plain "ls" passes.
    return std::all_of(operands.begin(), operands.end(), [&](std::string_view operand) {
        const auto resolved = resolvedPath(*workspace, operand);
        return resolved && isInsideRoot(*resolved, *root);
    });
}

// Recognises an install only when every argument is a listed flag or a package name. "npm install
// left-pad --save-dev" is node; "pip install -r requirements.txt" is nothing, because "-r" is not
// listed.
std::optional<PackageFamily> packageInstallFamily(std::string_view line)
{
    const auto tokens = tokenize(line);
    if (!tokens) return std::nullopt;
    const auto& t = *tokens;
    const std::string_view t1 = t[0];
    const std::string_view t2 = t.size() > 1 ? std::string_view(t[1]) : std::string_view();

    PackageFamily family = PackageFamily::node;
    std::size_t first = 0; // index of the first package argument
    if (isOneOf(t1, {"npm", "pnpm"}) && isOneOf(t2, {"install", "i", "ci", "add", "update", "up"})) {
        first = 2;
    } else if (t1 == "yarn" && (t.size() == 1 || isOneOf(t2, {"install", "add"}))) {
        // Bare "yarn" is an install by itself and has no second token to skip.
        first = std::min<std::size_t>(2, t.size());
    } else if (t1 == "bun" && isOneOf(t2, {"install", "i", "add"})) {
        first = 2;
    } else if (isOneOf(t1, {"pip", "pip3"}) && t2 == "install") {
        family = PackageFamily::python;
        first = 2;
    } else if (isOneOf(t1, {"python", "python3"}) && t2 == "-m" && t.size() >= 4 && t[2] == "pip" &&
               t[3] == "install") {
        family = PackageFamily::python;
        first = 4;
    } else if (t1 == "uv" && t2 == "pip" && t.size() >= 3 && t[2] == "install") {
        family = PackageFamily::python;
        first = 3;
    } else if (t1 == "uv" && t2 == "add") {
        family = PackageFamily::python;
        first = 2;
    } else {
        return std::nullopt;
    }

    const Pattern& flag = family == PackageFamily::node ? nodeFlag() : pythonFlag();
    const Pattern& package = family == PackageFamily::node ? nodePackage() : pythonPackage();
    bool namesPackage = false;
    for (std::size_t i = first; i < t.size(); ++i) {
        if (flag.matches(t[i])) continue;
        if (t[i].starts_with('-') || !package.matches(t[i])) return std::nullopt;
        namesPackage = true;
    }
    // "npm install" alone installs what the project lists, but pip needs something named on the
    // line.
    if (family == PackageFamily::python && !namesPackage) return std::nullopt;
    return family;
}

bool isPackageInstall(std::string_view line)
{
    return packageInstallFamily(line).has_value();
}

// Keeps an install from running package code: pip and uv take prebuilt packages only, and npm and
// yarn skip install scripts. Every line that is not a Python install gets the node values, so the
// caller must check isPackageInstall first, as plan does.
std::map<std::string, std::string> packageInstallEnvironment(std::string_view line)
{
    if (packageInstallFamily(line) == PackageFamily::python)
        return {{"PIP_ONLY_BINARY", ":all:"}, {"UV_NO_BUILD", "1"}};
    return {{"npm_config_ignore_scripts", "true"}, {"YARN_ENABLE_SCRIPTS", "false"}, {"YARN_IGNORE_SCRIPTS", "true"}};
}

bool needsNetwork(std::string_view line)
{
    return networkPattern().matches(line);
}

// Looks only at the program and the script's name, not at further arguments; plan approves such a
// line only together with the sandbox.
bool isRuntimePythonScript(std::string_view line)
{
    const auto tokens = tokenize(line);
    if (!tokens || tokens->size() < 2 || tokens->front() != runtimePython) return false;
    const std::string& script = (*tokens)[1];
    // The length test also protects the subtraction below, which would wrap for shorter names.
    if (script.starts_with('-') || script.size() < 3) return false;
    std::string ending = script.substr(script.size() - 3);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return ending == ".py";
}

} // namespace DesktopAgent::CommandRules
