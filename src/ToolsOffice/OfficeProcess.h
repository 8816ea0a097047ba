// The child programs of the Office tools: running them with bounded output and a time-out.

#pragma once

#include "DesktopAgent/Processes/ChildProcess.h"
#include "ToolsOffice/OfficeXML.h"
#include "DesktopCore/CancellationToken.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace ToolsOffice {

// Child programs of the Office tools (LibreOffice, Python): a whole explicit environment, output of
// both streams in arrival order capped at 4 MiB, a time-out that kills the process group.
namespace OfficeProcess {

inline constexpr std::size_t outputCap = 4'194'304;
inline constexpr double conversionTimeoutSeconds = 120;

struct Result {
    std::int32_t status = 0; // the exit code, or the signal's number for a child ended by one
    std::string output;
    bool timedOut = false;
};

// Cancelling `token` while the child runs kills its group at once; the result then reports the
// killed child with `timedOut` false.
std::expected<Result, DesktopAgent::SpawnError> run(const std::string& executable, const std::vector<std::string>& arguments,
                                                    const DesktopAgent::ProcessEnvironment& environment,
                                                    const std::string& directory, double timeoutSeconds,
                                                    const DesktopCore::CancellationToken& token = {});

// "velmora-office-" and a new UUID in the temporary folder, as a canonical path, only the user can enter.
std::expected<std::string, ToolsOfficeError> makeRunFolder();
// realpath, or the input when that fails.
std::string canonicalPath(const std::string& path);
void removeRunFolder(const std::string& path);
// /usr/local/bin/soffice, else soffice or libreoffice on the search path (the first executable found), else nothing.
std::optional<std::string> sofficePath(const std::optional<std::string>& searchPath);

// Converts one file to PDF in `outputFolder` with a throw-away profile, inside the command sandbox
// when it works here; gives the PDF's path. `environment` is the application's own, from which only
// PATH, HOME and LANG reach LibreOffice.
std::expected<std::string, ToolsOfficeError> convertToPDF(const std::string& soffice, const std::string& input,
                                                          const std::string& outputFolder,
                                                          const DesktopAgent::ProcessEnvironment& environment,
                                                          const DesktopCore::CancellationToken& token = {});

// A workbook's sheets without a page set-up of their own set to print landscape, one page wide;
// bytes that do not read as a package come back unchanged.
std::string prepareWorkbookForPDF(const std::string& bytes);

// The Dutch message for a failed conversion, from its captured output.
std::string conversionFailureMessage(const std::string& output, bool timedOut);

} // namespace OfficeProcess

namespace OfficeSandbox {

// Whether bubblewrap works here, probed once per process ("VELMORA_DISABLE_COMMAND_SANDBOX" = "1"
// turns it off).
bool isAvailable(const DesktopAgent::ProcessEnvironment& environment);
// The installation the sandboxed child must read for this executable: the enclosing ".app" bundle,
// else the folder two levels above it; none when that folder is too broad to grant (the sandbox's
// read-root test, against the home folder).
std::vector<std::string> readRoots(const std::string& executable);

} // namespace OfficeSandbox

} // namespace ToolsOffice
