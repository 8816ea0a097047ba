// Running the Office tools' child programs, and converting documents to PDF with LibreOffice.

#include "ToolsOffice/OfficeProcess.h"

#include "DesktopAgent/Approvals/ProtectedPaths.h"
#include "DesktopAgent/Sandbox/CommandSandbox.h"
#include "DesktopAgent/Sandbox/SeatbeltPolicy.h"
#include "DesktopCore/NaturalText.h"
#include "DesktopCore/TextMeasures.h"
#include "DesktopCore/UnicodeText.h"

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolsOffice {

namespace OfficeProcess {

namespace {

// A random version 4 UUID in capitals, 32 hexadecimal digits grouped 8-4-4-4-12. makeRunFolder
// uses it to keep the folders of simultaneous runs apart.
std::string newUUID()
{
    std::random_device device;
    std::uniform_int_distribution<int> digit(0, 15);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) text += '-';
        int value = digit(device);
        if (i == 12) value = 4;
        // The variant digit must be 8, 9, A or B: the two low bits stay random and the top bit is
        // set. A drawn 6 keeps 2 and becomes 10, written "A".
        if (i == 16) value = 8 | (value & 3);
        text += hex[value];
    }
    return text;
}

bool isExecutableFile(const std::string& path)
{
    struct stat info;
    // A folder can pass the execute test as well, so the path must also be a regular file; stat
    // follows symbolic links to their target.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string fileURL(const std::string& path)
{
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos) {
            url += static_cast<char>(c);
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

} // namespace

// Three parties work together here: the output callback fills the buffer, this thread waits for
// the child, and a watchdog thread kills the child's group on timeout or cancellation. A timeout
// is marked in the result; a cancellation is not, and shows only through the status of the ended
// child.
std::expected<Result, DesktopAgent::SpawnError> run(const std::string& executable, const std::vector<std::string>& arguments,
                                                    const DesktopAgent::ProcessEnvironment& environment,
                                                    const std::string& directory, double timeoutSeconds,
                                                    const DesktopCore::CancellationToken& token)
{
    // Shared with the callback, which holds its own reference, so the buffer exists as long as the
    // callback does.
    auto buffer = std::make_shared<std::pair<std::mutex, std::string>>();
    auto append = [buffer](DesktopAgent::ChildProcess::Stream, std::span<const std::uint8_t> chunk) {
        std::lock_guard lock(buffer->first);
        auto& data = buffer->second;
        // The first outputCap bytes are kept and later ones dropped without an error, so a
        // talkative program cannot grow the buffer without end.
        if (data.size() >= outputCap) return;
        const auto room = std::min(chunk.size(), outputCap - data.size());
        data.append(reinterpret_cast<const char*>(chunk.data()), room);
    };
    auto child = DesktopAgent::ChildProcess::startJoined(executable, arguments, environment, directory, append);
    if (!child) return std::unexpected(child.error());

    // Guards the three flags below, which the waiting thread, the watchdog and the cancellation
    // callback share.
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    bool expired = false;
    bool cancelled = false;
    // Registered before the watchdog waits, so a cancellation that comes first is not missed.
    auto registration = token.onCancel([&] {
        {
            std::lock_guard guard(lock);
            cancelled = true;
        }
        changed.notify_all();
    });
    std::thread watchdog([&] {
        std::unique_lock guard(lock);
        const bool ended =
            changed.wait_for(guard, std::chrono::duration<double>(timeoutSeconds), [&] { return finished || cancelled; });
        // wait_for gives the condition's last value, so false means that the time ran out with the
        // child neither finished nor cancelled.
        if (!ended) expired = true;
        // Reached after a timeout, a cancellation or a normal end; only the last has `finished`
        // set and sends no signal.
        if (!finished) (*child)->signalGroup(SIGKILL);
    });
    auto exit = (*child)->waitForExit(1.0);
    {
        std::lock_guard guard(lock);
        // Set under the lock, so that the change cannot fall between the watchdog's test and its
        // sleep and be missed.
        finished = true;
    }
    changed.notify_all();
    // The watchdog uses this function's locals, and destroying a thread that was not joined ends
    // the process. So the join comes before every return from here on, and it also makes `expired`
    // readable without the lock.
    watchdog.join();
    // The callback refers to the locals as well, so its registration goes before they do.
    registration.reset();
    if (!exit) return std::unexpected(exit.error());

    Result result;
    // The exit code, else the number of the signal that ended the child, else -1. A child killed
    // by the watchdog thus gives 9 (SIGKILL), which convertToPDF treats as a failure like any
    // other status but 0.
    result.status = exit->has_value() ? **exit : (*child)->terminatingSignal().value_or(-1);
    {
        std::lock_guard guard(buffer->first);
        // The cut at outputCap can fall inside a multi-byte character, and a program may write any
        // bytes at all.
        result.output = DesktopCore::repairedUTF8(buffer->second);
    }
    result.timedOut = expired;
    return result;
}

// The caller owns the folder and removes it with removeRunFolder.
std::expected<std::string, ToolsOfficeError> makeRunFolder()
{
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    const auto folder = base / ("velmora-office-" + newUUID());
    std::filesystem::create_directories(folder.parent_path(), error);
    // mkdir refuses a name that already exists, so success means this call made the folder, open
    // to its owner alone from the start. A failure to make the parent shows up here too.
    if (::mkdir(folder.c_str(), 0700) != 0) return std::unexpected(ToolsOfficeError{std::strerror(errno)});
    return canonicalPath(folder.string());
}

std::string canonicalPath(const std::string& path)
{
    char resolved[PATH_MAX];
    // realpath needs an existing path; for anything else the path comes back as it was given.
    if (::realpath(path.c_str(), resolved)) return resolved;
    return path;
}

void removeRunFolder(const std::string& path)
{
    std::error_code ignored;
    // Failures are ignored, so that cleaning up does not replace the outcome of the run.
    std::filesystem::remove_all(path, ignored);
}

std::optional<std::string> sofficePath(const std::optional<std::string>& searchPath)
{
    // The application bundles and Homebrew folders of other systems have no place here; a local
    // install in /usr/local/bin comes first, then the search path.
    if (isExecutableFile("/usr/local/bin/soffice")) return "/usr/local/bin/soffice";
    if (!searchPath) return std::nullopt;
    std::size_t start = 0;
    const std::string& entries = *searchPath;
    // The end counts as a position, so the last entry is handled like the others; `start` then
    // moves past the size and ends the loop.
    while (start <= entries.size()) {
        auto end = entries.find(':', start);
        if (end == std::string::npos) end = entries.size();
        const std::string entry = entries.substr(start, end - start);
        // Shells read an empty entry as the current folder; here it is skipped.
        if (!entry.empty()) {
            // The order of folders outweighs the name: for "/a:/b" with "/a/libreoffice" and
            // "/b/soffice", the first is chosen.
            for (const char* name : {"/soffice", "/libreoffice"})
                if (isExecutableFile(entry + name)) return entry + name;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Picks the message in order: the known loading failure, then what the program itself wrote, then
// the timeout, then a general line. A timeout is therefore named only when no useful output is
// left.
std::string conversionFailureMessage(const std::string& output, bool timedOut)
{
    std::string kept;
    std::size_t start = 0;
    while (start <= output.size()) {
        auto end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        // Blank by every kind of white space: a line of no-break spaces is no message either.
        if (!DesktopCore::trimmedWhiteSpace(line).empty() && !line.starts_with("Fontconfig warning")) {
            if (!kept.empty()) kept += '\n';
            kept += line;
        }
        start = end + 1;
    }
    // The search runs on a lower-case copy, so the text that is returned keeps its capitals.
    std::string lower = kept;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("could not be loaded") != std::string::npos)
        return "LibreOffice kan dit bestand niet openen: het is beschadigd of geen geldig Office-bestand. Dat gebeurt vaak als een "
               "script de XML in het bestand herschreef. Repareer het niet: maak het opnieuw vanuit de bron of het sjabloon.";
    if (!kept.empty()) return std::string(DesktopCore::prefixGraphemes(kept, 500));
    // The 120 is written out, so a change to conversionTimeoutSeconds has to be made here as well.
    if (timedOut) return "LibreOffice reageerde niet binnen 120 seconden.";
    return "LibreOffice kon het document niet omzetten.";
}

// The run folder holds LibreOffice's profile and temporary files and is removed on each path after
// the run; the PDF itself goes to the output folder.
std::expected<std::string, ToolsOfficeError> convertToPDF(const std::string& soffice, const std::string& input,
                                                          const std::string& outputFolder,
                                                          const DesktopAgent::ProcessEnvironment& environment,
                                                          const DesktopCore::CancellationToken& token)
{
    auto folder = makeRunFolder();
    if (!folder) return std::unexpected(folder.error());
    // LibreOffice hands a request to an instance already running on the same profile. A profile of
    // its own keeps this conversion apart from an open LibreOffice and from other conversions.
    const std::vector<std::string> arguments{
        "-env:UserInstallation=" + fileURL(*folder + "/profile"), "--headless", "--norestore", "--nologo", "--nolockcheck",
        "--convert-to", "pdf", "--outdir", outputFolder, input};
    DesktopAgent::ProcessEnvironment childEnvironment{{"TMPDIR", *folder}, {"TMP", *folder}, {"TEMP", *folder}};
    // The child gets these three, where set, and the temporary folders above; nothing else from
    // the caller's environment is added.
    for (const char* name : {"PATH", "HOME", "LANG"})
        if (auto found = environment.find(name); found != environment.end()) childEnvironment[name] = found->second;

    std::expected<Result, DesktopAgent::SpawnError> result;
    if (OfficeSandbox::isAvailable(environment)) {
        // Both folders are made canonical, so that the comparison below also matches when one was
        // given through a symbolic link.
        const std::string workspace = canonicalPath(outputFolder);
        const std::string home = environment.contains("HOME") ? environment.at("HOME") : std::string("/");
        DesktopAgent::CommandSandbox::Options options;
        options.workspace = workspace;
        options.tempDir = *folder;
        options.office = true;
        options.readable = OfficeSandbox::readRoots(soffice);
        // The input is read where it lies, read-only, when it is outside the output folder.
        const std::string inputFolder = canonicalPath(std::filesystem::path(input).parent_path().string());
        if (!inputFolder.empty() && inputFolder != workspace) options.readable.push_back(inputFolder);
        options.home = home;
        // The sandbox program is what gets started, so the command it must run travels along as
        // one list, the program first.
        options.argv = std::vector<std::string>{soffice};
        options.argv->insert(options.argv->end(), arguments.begin(), arguments.end());
        const auto invocation =
            DesktopAgent::CommandSandbox::invocation(options, DesktopAgent::CommandSandbox::hiddenPaths(workspace, {}, home));
        result = run(invocation.program, invocation.arguments, childEnvironment, outputFolder, conversionTimeoutSeconds, token);
    } else {
        result = run(soffice, arguments, childEnvironment, outputFolder, conversionTimeoutSeconds, token);
    }
    if (!result) {
        removeRunFolder(*folder);
        // Every failure here is an office error, so that a LibreOffice that cannot start leaves the
        // render to the built-in renderer instead of failing it.
        return std::unexpected(ToolsOfficeError{result.error().message});
    }
    // LibreOffice names the PDF after the input with only the last extension replaced:
    // "plan.v2.docx" becomes "plan.v2.pdf".
    const std::string pdf = (std::filesystem::path(outputFolder) / std::filesystem::path(input).filename().replace_extension(".pdf")).string();
    removeRunFolder(*folder);
    if (result->status != 0 || result->timedOut)
        return std::unexpected(ToolsOfficeError{conversionFailureMessage(result->output, result->timedOut)});
    std::error_code error;
    // LibreOffice can end with status 0 without writing a PDF. The phrase passed below is the one
    // conversionFailureMessage looks for, so the user reads that the file cannot be opened.
    if (!std::filesystem::is_regular_file(pdf, error))
        return std::unexpected(ToolsOfficeError{conversionFailureMessage("could not be loaded", false)});
    return pdf;
}

} // namespace OfficeProcess

namespace OfficeSandbox {

// The first call's environment decides for the whole process; a different one passed later has no
// effect.
bool isAvailable(const DesktopAgent::ProcessEnvironment& environment)
{
    // One probe per process; the switch is read once with it.
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [&] {
        // The detector gets the switch alone, and only if it is set.
        DesktopAgent::ProcessEnvironment probeEnvironment;
        if (auto found = environment.find(std::string(DesktopAgent::CommandSandbox::disableVariable)); found != environment.end())
            probeEnvironment.insert(*found);
        available = DesktopAgent::SandboxDetector(probeEnvironment).detect().available;
    });
    return available;
}

std::vector<std::string> readRoots(const std::string& executable)
{
    // The whole installation must be readable, not only the program's own folder: an interpreter in
    // ".../python/bin" needs ".../python/lib". Folders too broad to grant are left to the sandbox's
    // own read-only system binds.
    const std::string resolved = OfficeProcess::canonicalPath(executable);
    std::string candidate;
    // In an application bundle the program lies several folders deep, so the path is cut at the
    // last ".app/". Elsewhere it is two levels up: "/opt/office/program/soffice" gives
    // "/opt/office".
    if (const auto bundle = resolved.rfind(".app/"); bundle != std::string::npos)
        candidate = resolved.substr(0, bundle) + ".app";
    else
        candidate = std::filesystem::path(resolved).parent_path().parent_path().string();
    const std::string home = OfficeProcess::canonicalPath(DesktopAgent::ProtectedPaths::homeDirectory());
    // An empty list grants nothing extra; convertToPDF may still add the input's folder.
    if (!DesktopAgent::SeatbeltPolicy::isUsableRoot(candidate, home)) return {};
    return {candidate};
}

} // namespace OfficeSandbox

} // namespace ToolsOffice
