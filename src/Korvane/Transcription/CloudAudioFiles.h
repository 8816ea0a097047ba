// The audio and video files of the user's cloud files a transcript can be made from.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// An audio or video file of the user's cloud files.
struct CloudAudioFile {
    std::string id;
    std::string name;
    std::optional<DesktopCore::Timestamp> date;
    std::string status;
    bool hasTranscript = false;

    // None for a hidden record and one that is neither audio nor video.
    static std::optional<CloudAudioFile> fromDocument(std::string id, const DesktopCore::AnyValue::Map& data);
    friend bool operator==(const CloudAudioFile&, const CloudAudioFile&) = default;
};
// The order of the list, for a stable sort: `a` before `b` when its date is later; a missing date
// is the distant past, so undated files come last in their order.
bool cloudAudioFileIsNewer(const CloudAudioFile& a, const CloudAudioFile& b);
// The extensions that make a file without an audio or video content type an audio file, compared
// lower-cased; an import takes the same.
const std::vector<std::string_view>& cloudAudioExtensions();

// The raw segments of a "bestanden" record: "transcription.rawSegments" when a list of maps, else none.
DesktopCore::AnyValue::Array rawSegments(const DesktopCore::AnyValue::Map& record);
// Whether the record says it is still being processed.
bool isProcessing(const DesktopCore::AnyValue::Map& record);

} // namespace Korvane
