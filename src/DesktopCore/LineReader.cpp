// How a byte stream's chunks are split into lines.

#include "DesktopCore/LineReader.h"

#include <cstring>
#include <utility>

namespace DesktopCore {

LineReader::Status LineReader::feed(std::string_view chunk, const LineHandler& onLine)
{
    if (status_ != Status::more) return status_;
    std::size_t position = 0;
    if (afterCR_ && !chunk.empty()) {
        afterCR_ = false;
        if (chunk.front() == '\n') position = 1;
    }
    // find_first_of tests each byte against the set; two memchr scans are far faster. The next
    // "\n" is remembered, so lines ended by a lone "\r" do not rescan the rest of the chunk.
    std::size_t nextLF = 0;
    bool haveLF = false;
    const auto findFrom = [&chunk](std::size_t from, char c) {
        const void* found = std::memchr(chunk.data() + from, c, chunk.size() - from);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data()) : std::string_view::npos;
    };
    while (position < chunk.size()) {
        if (!haveLF || (nextLF != std::string_view::npos && nextLF < position)) {
            nextLF = findFrom(position, '\n');
            haveLF = true;
        }
        const std::size_t crLimit = nextLF == std::string_view::npos ? chunk.size() : nextLF;
        const void* cr = std::memchr(chunk.data() + position, '\r', crLimit - position);
        const auto end = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - chunk.data()) : nextLF;
        const auto piece = chunk.substr(position, end == std::string_view::npos ? std::string_view::npos : end - position);
        if (partial_.size() + piece.size() > maxLineLength_) return status_ = Status::lineTooLong;
        if (end == std::string_view::npos) {
            partial_.append(piece);
            break;
        }
        std::string_view line = piece;
        if (!partial_.empty()) {
            partial_.append(piece);
            line = partial_;
        }
        position = end + 1;
        if (chunk[end] == '\r') {
            if (position < chunk.size()) {
                if (chunk[position] == '\n') ++position;
            } else {
                afterCR_ = true;
            }
        }
        const bool goOn = onLine(line);
        partial_.clear();
        if (!goOn) return status_ = Status::stopped;
    }
    return status_;
}

std::optional<std::string> LineReader::finish()
{
    if (status_ != Status::more || partial_.empty()) return std::nullopt;
    status_ = Status::stopped;
    return std::exchange(partial_, {});
}

} // namespace DesktopCore
