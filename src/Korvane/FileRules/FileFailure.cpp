// The file errors and the texts they show.

#include "Korvane/FileRules/FileFailure.h"

#include "Korvane/Errors/InterfaceLanguage.h"

#include <cassert>
#include <cerrno>

namespace Korvane {

// Gives each file failure its "Chat" key, its shown text and an ErrorInfo, and sorts failed local
// writes into the same failures. A write error goes through localWriteFailure to a FileFailure,
// whose errorInfo already carries the translated description. That description survives
// userMessage because the failure's domain matches none of its rules.
std::string_view messageKey(FileFailure failure)
{
    switch (failure) {
    case FileFailure::invalidName:
        return "FILE.INVALID_NAME";
    case FileFailure::unavailable:
        return "FILE.UNAVAILABLE";
    case FileFailure::tooLarge:
        return "FILE.TOO_LARGE";
    case FileFailure::processing:
        return "FILE.PROCESSING_FAILED";
    }
    // The assertion stops debug builds on a value outside the enumerators; with NDEBUG the
    // fallback key is returned instead.
    assert(false && "unknown file failure");
    return "FILE.UNAVAILABLE";
}

std::string localizedDescription(FileFailure failure)
{
    return chatText(messageKey(failure));
}

std::string cloudFileProcessingText() { return chatText("APP_MESSAGES.M_F04074761A87"); }

ErrorInfo errorInfo(FileFailure failure)
{
    return {std::string(fileFailureDomain), static_cast<std::int64_t>(failure), localizedDescription(failure)};
}

FileFailure localWriteFailure(const std::error_code& error)
{
    // Only these two categories are read as errno numbers; the same number from another category
    // could mean anything.
    if (error.category() != std::generic_category() && error.category() != std::system_category()) {
        return FileFailure::unavailable;
    }
    switch (error.value()) {
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
        return FileFailure::invalidName;
    case EFBIG:
    case ENOSPC:
    case EDQUOT:
        return FileFailure::tooLarge;
    default:
        return FileFailure::unavailable;
    }
}

} // namespace Korvane
