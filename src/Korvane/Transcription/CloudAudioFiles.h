// The audio and video files of the user's cloud files a transcript can be made from.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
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
// Newest first, undated ones last in their order.
void sortNewestFirst(std::vector<CloudAudioFile>& files);

// The raw segments of a "bestanden" record: "transcription.rawSegments" when a list of maps, else none.
DesktopCore::AnyValue::Array rawSegments(const DesktopCore::AnyValue::Map& record);
// Whether the record says it is still being processed.
bool isProcessing(const DesktopCore::AnyValue::Map& record);

} // namespace Korvane
