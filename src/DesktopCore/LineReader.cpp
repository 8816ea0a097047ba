#include "DesktopCore/LineReader.h"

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
    while (position < chunk.size()) {
        const auto end = chunk.find_first_of("\r\n", position);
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
