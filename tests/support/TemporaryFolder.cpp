/*
 * Makes a uniquely named folder on construction and deletes its whole tree on destruction,
 * throwing when making fails but only recording a test failure when deleting does.
 */
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace TestSupport {

TemporaryFolder::TemporaryFolder(std::string_view prefix)
{
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path(error);
    if (error) throw std::runtime_error("no temporary folder: " + error.message());
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the six X's inside the buffer, so afterwards pattern holds the real name.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("could not make " + pattern + ": " + std::strerror(errno));
    path_ = std::filesystem::canonical(pattern, error);
    if (error) throw std::runtime_error("could not resolve " + pattern + ": " + error.message());
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    EXPECT_FALSE(error) << "could not remove " << path_ << ": " << error.message();
}

std::string TemporaryFolder::folder(std::string_view name) const
{
    // Missing parents are made too, and canonical needs the folder to exist already.
    std::filesystem::create_directories(path_ / name);
    return std::filesystem::canonical(path_ / name).string();
}

} // namespace TestSupport
