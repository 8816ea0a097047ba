// Which Python runs the Office scripts, and what a run inherits from it.

#pragma once

#include "DesktopAgent/Commands/CommandAdminPolicy.h"
#include "DesktopAgent/Processes/ChildProcess.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ToolsOffice {

// Which Python runs the Office scripts, and what a run inherits from it. Debian has python3-docx and
// python3-openpyxl but no python-pptx, so the system interpreter fails the probe and the tool stays
// unavailable until a runtime with all three libraries is placed in the resources folder
// ("python/bin/python3") or named by "VELMORA_PYTHON_DIR".
namespace OfficePython {

inline constexpr std::string_view directoryVariable = "VELMORA_PYTHON_DIR";

// Where the lookup looks; the application's are `standardCandidates`, tests pass their own.
struct Candidates {
    std::optional<std::string> overrideFolder;  // the variable's value
    std::optional<std::string> resourcesFolder; // the application's resources
    std::vector<std::string> system;            // probed before use
    std::string home;
};
Candidates standardCandidates();

// The uncached lookup: the override and the resources runtime when executable, else the first
// system interpreter that passes the probe.
std::optional<std::string> findInterpreter(const Candidates& candidates);
// Whether the interpreter starts and imports docx, pptx and openpyxl within 5 seconds; one still
// running then is asked to terminate and left to end on its own.
bool probeInterpreter(const std::string& path, const std::string& home);

// The answer of the lookup once one was made: outer level absent until then, inner level empty when
// it found nothing. Never reset, so an interpreter installed later is seen after a restart.
class InterpreterCache {
public:
    // The remembered answer; `find` runs without the lock while no lookup was made, and when two
    // callers race, the later store wins.
    std::optional<std::string> get(const std::function<std::optional<std::string>()>& find);

private:
    std::mutex lock;
    std::optional<std::optional<std::string>> value;
};

// The lookup made once per process and remembered, also when it found nothing.
std::optional<std::string> interpreter();

// Whether the tool may be offered: an interpreter, the organisation's consent, and a working
// sandbox or local commands allowed at all. The sandbox is probed only when the first two hold;
// `sandboxAvailable` unset, the process-wide probe answers. Blocks while either looks.
bool isAvailable(const DesktopAgent::CommandAdminPolicy& policy,
                 const std::function<std::optional<std::string>()>& interpreter = OfficePython::interpreter,
                 const std::function<bool()>& sandboxAvailable = {});

// The programs a sandboxed run may start: the interpreter as given and as resolved, sorted, unique.
std::vector<std::string> executableAllowList(const std::string& interpreter);
// The interpreter's installation (when the system folders do not hold it), then the mounted project folders, sorted.
std::vector<std::string> readableRoots(const std::string& interpreter, std::vector<std::string> mounts);
DesktopAgent::ProcessEnvironment baseEnvironment();
// What the built-in executor adds for one run in `runFolder`; `lang` is the application's own LANG.
DesktopAgent::ProcessEnvironment runEnvironment(const std::string& runFolder, const std::string& home,
                                                const std::optional<std::string>& lang);

} // namespace OfficePython

} // namespace ToolsOffice
