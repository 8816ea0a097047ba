// The splitting of a byte stream into lines as its chunks arrive.

#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace DesktopCore {

// Splits a byte stream into lines as its chunks arrive, whatever the chunk boundaries. A line ends
// at "\n", "\r\n" or a lone "\r" (as event streams allow); the terminator is not part of the line.
class LineReader {
public:
    enum class Status { more, stopped, lineTooLong };
    using LineHandler = std::function<bool(std::string_view line)>;

    explicit LineReader(std::size_t maxLineLength = 1024 * 1024) : maxLineLength_(maxLineLength) {}

    // Hands every line the chunk completes to `onLine`; false from it stops reading (stopped). A
    // line longer than the limit gives lineTooLong, and the reader takes no more input after
    // either.
    Status feed(std::string_view chunk, const LineHandler& onLine);
    // The last line when the stream ended without a terminator.
    std::optional<std::string> finish();

private:
    std::size_t maxLineLength_;
    std::string partial_;
    // The previous chunk ended in "\r": a "\n" opening this one belongs to it.
    bool afterCR_ = false;
    Status status_ = Status::more;
};

} // namespace DesktopCore
