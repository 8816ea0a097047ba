// Finding tool-server programs in PATH and in the folders package and version managers install into.

#include "ToolsIntegrations/ExecutableLocator.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace ToolsIntegrations {

namespace {

// Avoids a double slash when the folder already ends in one: "/" and "node" give "/node".
std::string joined(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Digit runs compare by value, everything else byte by byte: v20.11.1 sorts after v9.11.2.
bool numericLess(const std::string& a, const std::string& b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (digitA && digitB) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
            std::string runA = a.substr(i, endA - i);
            std::string runB = b.substr(j, endB - j);
            // Without leading zeros, the longer run is the larger number, so values compare
            // without conversion and can't overflow: "20" beats "9" by length, "11" beats "10" by
            // digits. A run of only zeros finds no other digit, and the min turns that into
            // erasing all of it.
            runA.erase(0, std::min(runA.find_first_not_of('0'), runA.size()));
            runB.erase(0, std::min(runB.find_first_not_of('0'), runB.size()));
            if (runA.size() != runB.size()) return runA.size() < runB.size();
            if (runA != runB) return runA < runB;
            // The positions advance separately because equal values can differ in length, as "007"
            // and "7" do.
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // With one text used up, the shorter sorts first: "v20" before "v20.1".
    return (a.size() - i) < (b.size() - j);
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

} // namespace

// Lists the bin folders of the installed Node versions, newest first, except that the version
// named by the default alias moves to the front.
std::vector<std::string> ExecutableLocator::nvmNodeDirectories(const Environment& environment,
                                                               const std::string& homeFolder)
{
    const auto nvmVariable = environment.find("NVM_DIR");
    const std::string nvmFolder = nvmVariable != environment.end() ? nvmVariable->second : joined(homeFolder, ".nvm");
    const std::string versionsFolder = joined(nvmFolder, "versions/node");

    std::vector<std::string> names;
    std::error_code error;
    // The error-code forms keep a missing or unreadable folder from throwing; the loop then ends
    // with the names found so far, often none.
    for (std::filesystem::directory_iterator it(versionsFolder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.starts_with("v")) names.push_back(std::move(name));
    }
    // The swapped arguments make the order descending, which the alias match below relies on.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return numericLess(b, a); });

    std::ifstream aliasFile(joined(nvmFolder, "alias/default"));
    if (aliasFile) {
        std::stringstream contents;
        contents << aliasFile.rdbuf();
        std::string alias = trimmed(contents.str());
        if (!alias.starts_with("v")) alias = "v" + alias;
        const auto match = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
            // The added dot keeps whole version parts together: "v2" doesn't match "v20.11.1", but
            // "v20" does. As the names run from new to old, the first match is the newest v20. An
            // alias that matches no folder leaves the order alone.
            return name == alias || name.starts_with(alias + ".");
        });
        if (match != names.end()) {
            // Copied first because erasing shifts the elements and invalidates `match`.
            const std::string chosen = *match;
            std::erase(names, chosen);
            names.insert(names.begin(), chosen);
        }
    }

    std::vector<std::string> folders;
    for (const auto& name : names) folders.push_back(joined(joined(versionsFolder, name), "bin"));
    return folders;
}

// The order of the candidates is the order of preference: PATH, Homebrew and /usr/local, Node
// versions, folders under the home folder, then the system folders.
std::vector<std::string> ExecutableLocator::searchDirectories(const Environment& environment,
                                                              const std::string& homeFolder)
{
    std::vector<std::string> candidates;
    if (const auto path = environment.find("PATH"); path != environment.end()) {
        std::stringstream pieces(path->second);
        std::string piece;
        while (std::getline(pieces, piece, ':')) {
            if (!piece.empty()) candidates.push_back(piece);
        }
    }
    for (const char* folder : {"/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/local/bin"}) candidates.emplace_back(folder);
    for (auto& folder : nvmNodeDirectories(environment, homeFolder)) candidates.push_back(std::move(folder));
    for (const char* folder : {".volta/bin", ".asdf/shims", ".local/bin", ".cargo/bin", ".bun/bin"})
        candidates.push_back(joined(homeFolder, folder));
    for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) candidates.emplace_back(folder);

    std::vector<std::string> directories;
    for (auto& candidate : candidates) {
        // Relative entries are dropped, since their meaning would change with the working
        // directory. Of duplicates the first stays, so a folder keeps its highest rank. The
        // comparison is textual: "/usr/bin/" and "/usr/bin" count as two.
        if (candidate.empty() || candidate.front() != '/') continue;
        if (std::find(directories.begin(), directories.end(), candidate) != directories.end()) continue;
        directories.push_back(std::move(candidate));
    }
    return directories;
}

std::optional<std::string> ExecutableLocator::locate(const std::string& name) const
{
    if (name.empty()) return std::nullopt;
    // A name with a slash is a path already and is checked as given, without a search.
    if (name.find('/') != std::string::npos) {
        if (::access(name.c_str(), X_OK) == 0) return name;
        return std::nullopt;
    }
    for (const auto& directory : directories_) {
        const std::string candidate = joined(directory, name);
        struct stat info{};
        // Directories must be ruled out here, because for them X_OK means permission to enter and
        // the access check would accept them.
        if (::stat(candidate.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Builds a PATH value with the executable's own folder first, so that programs it starts by name
// are looked up beside it before anywhere else. With "/a/bin/npx", "/usr/bin:/a/bin" becomes
// "/a/bin:/usr/bin"; erasing first prevents a second entry.
std::string ExecutableLocator::searchPath(const std::optional<std::string>& executable) const
{
    std::vector<std::string> entries = directories_;
    if (executable) {
        const std::string folder = std::filesystem::path(*executable).parent_path().string();
        std::erase(entries, folder);
        entries.insert(entries.begin(), folder);
    }
    std::string path;
    for (const auto& entry : entries) {
        if (!path.empty()) path += ':';
        path += entry;
    }
    return path;
}

} // namespace ToolsIntegrations
