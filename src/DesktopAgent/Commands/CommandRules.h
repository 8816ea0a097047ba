// The rules of command decisions: the tokeniser, saved rules, safe commands, installs and network use.

#pragma once

#include "DesktopAgent/Commands/CommandRuleOption.h"
#include "DesktopAgent/Commands/CommandSettings.h"

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// The one command-line tokeniser of every command decision, the saved rules built on it, the
// workspace-safe test and the package-installation and network questions. Pure functions: a line the
// tokeniser refuses is never matched by a rule nor taken for a package installation.
namespace CommandRules {

constexpr std::size_t maximumLineLength = 8'000;
constexpr std::size_t maximumTokens = 64;
constexpr std::size_t maximumTokenLength = 1'024;

// Plain words only, no shell: spaces separate, single and double quotes group (no escapes), and
// anything a shell would interpret refuses the line. Also refused: no tokens, more than 64, a token
// longer than 1,024, and a first token that is empty, assigns a variable or starts with "-".
std::optional<std::vector<std::string>> tokenize(std::string_view line);

// The program's name for the rule checks: last path piece, lower case, without a Windows extension
// or a trailing version ("/usr/bin/Python3.11" → "python").
std::string executableName(std::string_view token);

// Whether the tokens may serve as a prefix rule: at least two, no shell, interpreter or other
// general launcher anywhere, no option or execution word after the first, not ending in a run verb.
bool isSafePrefix(std::span<const std::string> tokens);

// Whether a rule of that kind may be saved (and a stored one may match): 1 to 64 tokens that read
// back unchanged through the tokeniser; a prefix rule must also be a safe prefix.
bool isValidRule(CommandRuleKind kind, std::span<const std::string> tokens);

// The first valid rule, in the order given, that matches the command's tokens.
std::optional<CommandRule> matchingRule(std::string_view line, std::span<const CommandRule> rules);

// What an approval card offers to remember: the exact rule, then a prefix of up to three
// sub-command-like tokens when it is safe. Empty for a refused line.
std::vector<CommandRuleOption> ruleOptions(std::string_view line);

// Workspace-safe commands.

// Listing, reading, counting, searching and version queries whose every operand names a place
// inside the folder, checked on the resolved file system. Without a folder only the lexical checks apply.
bool isWorkspaceSafe(std::string_view line, const std::optional<std::string>& workspace);

// The tokens after expanding "{a,b}" groups of plain words, or nothing when the line has no group,
// has a word that is not plain, or would give more than 64 words.
std::optional<std::vector<std::string>> expandBraces(std::string_view line);

// "/" followed by the pieces with "." dropped and ".." folded, without touching the file system.
std::string absolutePath(std::string_view path);

// The absolute, link-resolved path of base/relative, also when its last parts do not exist yet.
// Nothing when it cannot be resolved, or when a part that does not resolve is a dangling link (which
// a later write would follow to wherever it points).
std::optional<std::string> resolvedPath(std::string_view base, std::string_view relative);

// Package installations and network use.

enum class PackageFamily { node, python };

// The family of a plain installation of named packages with a known package manager, or nothing.
std::optional<PackageFamily> packageInstallFamily(std::string_view line);
bool isPackageInstall(std::string_view line);
// The variables that keep an allowed installation from running package scripts or builds: Python's
// for a Python installation, Node's for anything else.
std::map<std::string, std::string> packageInstallEnvironment(std::string_view line);
// Whether the raw line looks as if it needs the network (installs, fetches, downloads, remote git).
bool needsNetwork(std::string_view line);
// Whether the line runs a script file with the application's own Python runtime.
bool isRuntimePythonScript(std::string_view line);

// The application's own Python runtime.
constexpr std::string_view runtimePython = "velmora-python";

} // namespace CommandRules

} // namespace DesktopAgent
