#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace TestSupport {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
// A folder that cannot be made ends the test at once (a test writing beside an empty path would
// write into the working folder).
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string_view prefix = "korvane-test");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // Canonical, so it compares equal to the paths the code under test resolves.
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(std::string_view relative) const { return (path_ / relative).string(); }
    // Creates the sub-folder and gives its canonical path.
    std::string folder(std::string_view name) const;

private:
    std::filesystem::path path_;
};

} // namespace TestSupport
