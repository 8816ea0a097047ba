/*
 * Helpers for the process tests that write a file together with its parent folders, read a file
 * back whole, and count a folder's entries.
 */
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
    // A file that cannot be opened reads as an empty string, with no error raised.
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

inline int countEntries(const char* folder)
{
    // Counting /proc/self/fd includes the descriptor the iteration itself opens, so compare such
    // counts only with each other.
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

} // namespace DesktopAgent::Testing
