#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <dirent.h>

#include "support/TemporaryFolder.h"

namespace DesktopAgent::Testing {

using TestSupport::TemporaryFolder;

inline void writeFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

inline int countEntries(const char* folder)
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

// The thread count once it is at most `limit`, or after five seconds, whichever comes first.
inline int threadCountFallingTo(int limit)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int count = countEntries("/proc/self/task");
    while (count > limit && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
        count = countEntries("/proc/self/task");
    }
    return count;
}

// The process's thread count once it has stopped changing. Output readers are detached and end on
// their own after a run returns, so a count taken at once can still include them.
inline int settledThreadCount()
{
    using namespace std::chrono_literals;
    int count = countEntries("/proc/self/task");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    auto stableSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
        const int now = countEntries("/proc/self/task");
        if (now != count) {
            count = now;
            stableSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - stableSince >= 200ms) {
            break;
        }
    }
    return count;
}

} // namespace DesktopAgent::Testing
