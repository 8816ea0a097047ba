// The safe unpacking of a downloaded release archive.

#pragma once

#include "DesktopCore/Clock.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace DesktopCore {

// Unpacking a downloaded release archive (any format libarchive reads) safely: no absolute paths,
// no "..", nothing written through a link, no link leading out of the folder, only plain files,
// folders and links (no hard links, FIFOs, devices, setuid or setgid bits), and limits on the
// unpacked bytes and the number of entries.
struct UpdateArchive {
    struct Limits {
        std::int64_t maximumBytes = 4LL * 1024 * 1024 * 1024;
        std::int64_t maximumEntries = 200'000;
    };
    // A child that has not finished by then is killed.
    static constexpr std::chrono::seconds watchdog{180};

    // Unpacks `archive` into the existing, empty `folder`. The error says why (for the log; the user
    // sees the update path's own message). It changes the working folder, so it runs only in a
    // child process of its own (unpackInChild).
    static std::expected<void, std::string> unpack(const std::filesystem::path& archive,
                                                   const std::filesystem::path& folder, const Limits& limits);

    // Runs `body` in a forked child process and gives whether it returned true. The child is killed
    // when it has not ended `limit` after the start on `clock`, which then counts as false. The
    // body must not touch locks other threads of this process might hold.
    static bool runInWatchedChild(const std::function<bool()>& body, const Clock& clock,
                                  Clock::Duration limit = watchdog);

    // unpack() in a watched child.
    static bool unpackInChild(const std::filesystem::path& archive, const std::filesystem::path& folder,
                              const Limits& limits, const Clock& clock);
};

} // namespace DesktopCore
