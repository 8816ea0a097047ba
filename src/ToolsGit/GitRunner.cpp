// How git is found and run hardened, with its private support folder and askpass script.

#include "ToolsGit/GitRunner.h"

#include "ToolsGit/GitHubHosts.h"
#include "ToolsGit/ProcessRunner.h"

#include "DesktopAgent/Model/AgentError.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"

#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Finds git at fixed absolute paths and runs it with settings and variables built here instead of
// the user's own. For a run, the variables and the argument list, with the overrides placed before
// the subcommand, are put together and handed to ProcessRunner. The support folder supplies the
// home folder and the askpass script, which reads the sign-in from a file named in the
// environment, so the token itself stays out of arguments and variables. The found installation
// and the shared support folder are worked out once per process and kept, even when that failed.
extern char** environ;

namespace ToolsGit {

namespace {

// Uses a fixed ASCII set because std::isspace depends on the locale and is undefined for negative
// char values, which UTF-8 bytes can be.
std::string trimmed(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    // stat follows links, so a link to a program counts. The regular-file test is needed because
    // folders usually carry the execute bit too.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string temporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. Trailing slashes go so that joined paths have no double
    // slash: "/var/tmp/" becomes "/var/tmp", while "/" stays as it is.
    std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Creates the file exclusively without following a link, writes it whole and sets `mode`.
std::expected<void, std::string> writeNewFile(const std::string& path, std::string_view contents, mode_t mode)
{
    // O_EXCL makes the call fail when anything, even a link, is already at the path, and O_CLOEXEC
    // keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    std::size_t written = 0;
    // write may take fewer bytes than asked, so each round goes on from what has been written so
    // far.
    while (written < contents.size()) {
        const ssize_t count = ::write(fd, contents.data() + written, contents.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // The reason is copied first because close and unlink may overwrite errno. The
            // half-written file is then removed.
            const std::string reason = std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return std::unexpected(reason);
        }
        written += static_cast<std::size_t>(count);
    }
    // The umask may have narrowed the mode; it must be exactly this.
    ::fchmod(fd, mode);
    // Some file systems report a failed write only on close, so an error here fails the whole
    // call.
    if (::close(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

std::expected<void, std::string> makePrivateFolder(const std::string& path)
{
    // mkdir fails on an existing path, so a folder that someone else made is not taken over.
    if (::mkdir(path.c_str(), 0700) != 0) return std::unexpected(std::string(std::strerror(errno)));
    // The umask can strip bits from the mode given to mkdir; this restores exactly 0700.
    if (::chmod(path.c_str(), 0700) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

} // namespace

// --- installation -------------------------------------------------------------------------------

std::vector<std::string> GitInstallation::candidatePaths(const std::optional<std::string>& developerFolder)
{
    // Only fixed places: the search path is never consulted, as a folder early on it could put any
    // program in git's place. "/usr/bin/git" follows the developer tools' own git: where those tools
    // exist it is only a stub that offers to install them, but on Linux it is the distribution's git,
    // installed by the package manager, so it stands in for the developer tools' git here.
    std::vector<std::string> candidates;
    if (developerFolder) candidates.push_back(*developerFolder + "/usr/bin/git");
    for (const char* path : {"/Library/Developer/CommandLineTools/usr/bin/git", "/usr/bin/git", "/opt/homebrew/bin/git",
                             "/usr/local/bin/git"})
        candidates.emplace_back(path);
    // Duplicates are dropped with the first place kept, since order is preference. A developer
    // folder of /Library/Developer/CommandLineTools yields the first fixed path again, so five
    // candidates become four.
    std::vector<std::string> unique;
    for (auto& path : candidates)
        if (std::find(unique.begin(), unique.end(), path) == unique.end()) unique.push_back(std::move(path));
    return unique;
}

std::optional<std::string> GitInstallation::developerDirectory(const std::string& tool)
{
    // Where the tool does not exist there is no developer folder, and candidatePaths goes on with
    // the fixed places alone.
    if (!isExecutableFile(tool)) return std::nullopt;
    // A tool that never answers would hold the first git tool for good; after 30 s it counts as failed.
    const auto output = DesktopAgent::ChildProcess::run(tool, {"-p"}, processEnvironment(), std::nullopt, 30.0);
    if (!output || output->timedOut || output->exitCode != 0) return std::nullopt;
    // The trailing line break must go, as candidatePaths appends "/usr/bin/git" straight to this
    // text.
    std::string folder = trimmed(output->stdoutText);
    // A relative path would depend on the current folder, so only an absolute one is taken. Empty
    // output is refused here as well.
    if (!folder.starts_with('/')) return std::nullopt;
    return folder;
}

std::optional<GitInstallation> GitInstallation::firstExecutable(const std::vector<std::string>& candidates)
{
    for (const auto& path : candidates) {
        if (isExecutableFile(path)) return GitInstallation{path};
    }
    return std::nullopt;
}

const std::optional<GitInstallation>& GitInstallation::detected()
{
    // The static is initialised by the first caller while other threads wait, so the developer
    // tool runs at most once. A git installed later is noticed only after a restart.
    static const std::optional<GitInstallation> installation = firstExecutable(candidatePaths(developerDirectory()));
    return installation;
}

// --- support folder -----------------------------------------------------------------------------

std::string GitSupportFolder::askpassScript()
{
    // git passes its prompt as the first argument. Only the two exact prompts for this host get an
    // answer, so the token is not handed to another host; a different prompt, or a token file that
    // is missing or unreadable, ends in exit 1. The match relies on LC_ALL=C, which keeps the
    // prompts in English, and on credential.useHttpPath=false, which keeps the repository path out
    // of them.
    const std::string host(GitHubHosts::web);
    return "#!/bin/sh\n"
           "case \"$1\" in\n"
           "\"Username for 'https://" + host + "': \")\n"
           "  if [ -n \"$VMR_GIT_TOKEN_FILE\" ] && [ -r \"$VMR_GIT_TOKEN_FILE\" ]; then printf '%s\\n' x-access-token; exit 0; fi ;;\n"
           "\"Password for 'https://x-access-token@" + host + "': \")\n"
           "  if [ -n \"$VMR_GIT_TOKEN_FILE\" ] && [ -r \"$VMR_GIT_TOKEN_FILE\" ]; then cat \"$VMR_GIT_TOKEN_FILE\"; exit 0; fi ;;\n"
           "esac\n"
           "exit 1\n";
}

std::expected<std::shared_ptr<const GitSupportFolder>, std::string> GitSupportFolder::create(const std::string& parent)
{
    auto folder = std::make_shared<GitSupportFolder>();
    folder->folder_ = parent + "/vmr-git-" + DesktopAgent::newUUIDString();
    folder->home_ = folder->folder_ + "/home";
    folder->askpass_ = folder->folder_ + "/askpass.sh";
    // A temporary folder that is not there yet is made; only the support folder itself is private.
    std::error_code parentError;
    std::filesystem::create_directories(parent, parentError);
    if (parentError) return std::unexpected(parentError.message());
    // The folder must exist before the home folder and the script can go inside it, and it is
    // closed to other users before either is written.
    if (auto made = makePrivateFolder(folder->folder_); !made) return std::unexpected(made.error());
    if (auto made = makePrivateFolder(folder->home_); !made) return std::unexpected(made.error());
    // The script needs the execute bit because git starts it as a program.
    if (auto written = writeNewFile(folder->askpass_, askpassScript(), 0700); !written)
        return std::unexpected(written.error());
    return std::shared_ptr<const GitSupportFolder>(std::move(folder));
}

std::shared_ptr<const GitSupportFolder> GitSupportFolder::shared()
{
    static const std::shared_ptr<const GitSupportFolder> folder = [] {
        // A failure leaves null here for the rest of the process; configOverrides and environment
        // then use empty strings for the home and askpass paths.
        auto made = create(temporaryFolder());
        return made ? *made : nullptr;
    }();
    return folder;
}

std::expected<std::string, DesktopAgent::ToolFailure> GitSupportFolder::makeTokenFile(const std::string& token) const
{
    // A new name per call is required, as writeNewFile refuses an existing path; it also keeps
    // runs at the same time from sharing a file.
    const std::string path = folder_ + "/token-" + DesktopAgent::newUUIDString();
    // Mode 0600 lets only the owner read the token. The line break ends the answer that the
    // askpass script prints with cat.
    if (!writeNewFile(path, token + "\n", 0600)) return std::unexpected(failure("Could not prepare the GitHub sign-in for git."));
    return path;
}

// --- results and errors -------------------------------------------------------------------------

std::string GitResult::output() const
{
    // git may print bytes that are not valid UTF-8, such as old file names. The repaired text can
    // therefore differ from stdoutBytes, which stays unchanged.
    return DesktopCore::repairedUTF8(std::string_view(reinterpret_cast<const char*>(stdoutBytes.data()), stdoutBytes.size()));
}

GitCommandError GitCommandError::from(std::vector<std::string> arguments, const GitResult& result)
{
    return GitCommandError{std::move(arguments), result.status, result.stderrText, result.output()};
}

std::string GitCommandError::errorDescription() const
{
    std::vector<std::string> parts;
    // git puts most errors on stderr, so that comes first, but merge conflicts are reported on
    // stdout and would be lost without it.
    for (const auto* text : {&stderrText, &stdoutText}) {
        std::string part = trimmed(*text);
        if (!part.empty()) parts.push_back(std::move(part));
    }
    if (!parts.empty()) {
        std::string joined = parts.front();
        for (std::size_t i = 1; i < parts.size(); ++i) joined += "\n" + parts[i];
        return joined;
    }
    // Used when git printed nothing but white space: arguments starting with "push" and status 1
    // give "git push failed (exit code 1)."
    return "git " + (arguments.empty() ? std::string() : arguments.front()) + " failed (exit code " +
           std::to_string(status) + ").";
}

std::string GitError::description() const
{
    if (const auto* toolFailure = as<DesktopAgent::ToolFailure>()) return toolFailure->message;
    if (const auto* command = as<GitCommandError>()) return command->errorDescription();
    return "The operation was cancelled.";
}

DesktopAgent::ToolError GitError::toolError() const
{
    // Cancellation keeps its own kind of error; turned into a ToolFailure it would look like a
    // failed command.
    if (isCancelled()) return DesktopAgent::AgentError::cancelled();
    return DesktopAgent::ToolFailure{description()};
}

// --- the runner ---------------------------------------------------------------------------------

std::vector<std::string> GitRunner::configOverrides() const
{
    // Settings given with -c win over the repository's own files, which is why they are passed on
    // each run. An empty credential.helper clears the list of helpers, ":" is a shell command that
    // does nothing, and core.sshCommand names the program "false", which fails at once. Protocols
    // are refused as a whole and https is then let through by name.
    std::vector<std::string> settings = {
        "core.hooksPath=/dev/null",
        "core.fsmonitor=false",
        "core.pager=cat",
        "core.editor=:",
        "sequence.editor=:",
        "core.askPass=" + (support ? support->askpass() : std::string()),
        "core.sshCommand=false",
        "core.gitProxy=",
        "credential.helper=",
        "credential.useHttpPath=false",
        "commit.gpgSign=false",
        "tag.gpgSign=false",
        "push.gpgSign=false",
        // Signature checks run the signing program, which the repository's settings may name.
        "merge.verifySignatures=false",
        "log.showSignature=false",
        "gpg.program=",
        "gpg.openpgp.program=",
        "gpg.x509.program=",
        "gpg.ssh.program=",
        // A fetch runs this for every borrowed object folder; empty runs nothing.
        "core.alternateRefsCommand=",
        "submodule.recurse=false",
        "fetch.recurseSubmodules=false",
        "diff.external=",
        "init.templateDir=",
        "http.followRedirects=false",
        "http.sslVerify=true",
        "transfer.credentialsInUrl=die",
        "gc.auto=0",
        "maintenance.auto=false",
        "pull.rebase=false",
        "advice.detachedHead=false",
        "protocol.allow=never",
        "protocol.https.allow=always",
    };
    // The setting for one protocol beats protocol.allow. GIT_ALLOW_PROTOCOL in environment depends
    // on the same flag and takes precedence over these settings, so the two must change together.
    if (allowFileProtocol) settings.emplace_back("protocol.file.allow=always");
    return settings;
}

std::map<std::string, std::string> GitRunner::environment(const std::optional<std::string>& tokenFile,
                                                          const std::map<std::string, std::string>& application) const
{
    const std::string home = support ? support->home() : std::string();
    const std::string askpass = support ? support->askpass() : std::string();
    // Works out the parent of the workspace, where git must stop looking upward for a repository.
    // "/home/me/work/" gives "/home/me", so the workspace itself can be a repository but the
    // folders above it are not searched. For "/work" the cut leaves nothing, and "/" is used.
    std::string ceiling = workspaceRoot;
    while (ceiling.size() > 1 && ceiling.back() == '/') ceiling.pop_back();
    const auto slash = ceiling.rfind('/');
    ceiling = slash == std::string::npos ? std::string() : ceiling.substr(0, slash);
    if (ceiling.empty()) ceiling = "/";

    // The map starts fresh, so GIT_ variables set for the application, such as GIT_DIR, do not
    // carry over. Literal pathspecs make a file name containing "*" or a leading ":" mean just
    // that file.
    std::map<std::string, std::string> variables = {
        {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
        {"HOME", home},
        {"XDG_CONFIG_HOME", home},
        {"TMPDIR", temporaryFolder()},
        {"LANG", "C"},
        {"LC_ALL", "C"},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_CONFIG_GLOBAL", "/dev/null"},
        {"GIT_ATTR_NOSYSTEM", "1"},
        {"GIT_TERMINAL_PROMPT", "0"},
        {"GIT_ASKPASS", askpass},
        {"SSH_ASKPASS", askpass},
        {"GIT_PAGER", "cat"},
        {"PAGER", "cat"},
        {"GIT_EDITOR", ":"},
        {"GIT_SEQUENCE_EDITOR", ":"},
        {"GIT_MERGE_AUTOEDIT", "no"},
        {"GIT_ALLOW_PROTOCOL", allowFileProtocol ? "https:file" : "https"},
        {"GIT_PROTOCOL_FROM_USER", "0"},
        {"GIT_CEILING_DIRECTORIES", ceiling},
        {"GIT_LITERAL_PATHSPECS", "1"},
        {"GIT_ADVICE", "0"},
        {"GIT_NO_REPLACE_OBJECTS", "1"},
    };
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
        // Proxy settings are the only values copied from the application's variables, as git may
        // not reach the network without them. Names that are not set stay absent.
        if (auto found = application.find(name); found != application.end()) variables[name] = found->second;
    }
    // Holds the path, not the token. Without it the askpass script refuses to answer.
    if (tokenFile) variables["VMR_GIT_TOKEN_FILE"] = *tokenFile;
    return variables;
}

std::vector<std::string> GitRunner::argumentList(const std::vector<std::string>& arguments,
                                                 const std::vector<std::string>& extraConfig) const
{
    // This option and the -c pairs belong to git itself, so they must stand before the subcommand.
    std::vector<std::string> list{"--no-pager"};
    for (const auto& setting : configOverrides()) {
        list.emplace_back("-c");
        list.push_back(setting);
    }
    // For a setting with a single value git takes the last one given, so the caller's extras win
    // over configOverrides. A pull reads: --no-pager, the fixed pairs, -c core.symlinks=false,
    // then pull and its arguments.
    for (const auto& setting : extraConfig) {
        list.emplace_back("-c");
        list.push_back(setting);
    }
    list.insert(list.end(), arguments.begin(), arguments.end());
    return list;
}

std::map<std::string, std::string> processEnvironment()
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Splits at the first "=", since a value may contain more of them: "A=b=c" gives the name
        // "A" and the value "b=c".
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        // emplace keeps the entry already there, so the first of two equal names wins.
        variables.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return variables;
}

GitOutcome<GitResult> GitRunner::run(const std::vector<std::string>& arguments, const std::string& directory,
                                     const DesktopCore::CancellationToken& token, const GitRunOptions& options) const
{
    // The process environment is read anew for each run, so a changed proxy setting takes effect
    // without a restart.
    auto variables = environment(options.tokenFile, processEnvironment());
    // Applied last, so these values replace the fixed ones of the same name. A pull passes the
    // author's identity this way.
    for (const auto& [name, value] : options.extraEnvironment) variables[name] = value;
    return ProcessRunner::run(installation.executable, argumentList(arguments, options.extraConfig), directory,
                              variables, options.input, options.onStderr, token);
}

} // namespace ToolsGit
