// The interface to libgit2's reading of git configuration files, which lives in a module opened on first use.

#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace GitConfig {

// libgit2 and the libraries it links (SSH, HTTP, TLS) were loaded at every start of the programs
// for one reading of git's configuration when the sandbox first runs a command; they stay in the
// module below, which that reading opens.

class Reader {
public:
    virtual ~Reader() = default;
    // The values of the variables whose names `wanted` accepts in one configuration file, as git
    // reads it (includes followed); with `ownOnly` those written in the file itself. Names come in
    // lower case. A missing file has none; the error names the file and libgit2's reason.
    virtual std::expected<std::vector<std::string>, std::string> values(const std::string& configFile,
                                                                        bool (*wanted)(std::string_view name),
                                                                        bool ownOnly) const = 0;
};

// The module's reader, opened once (thread-safe) and kept for the process's life; the error says
// where the module was looked for and why it could not be opened.
std::expected<const Reader*, std::string> reader();

} // namespace GitConfig
