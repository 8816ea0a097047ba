// Sound and video files of the work folder as content a model reads.

#pragma once

#include "DesktopAgent/Model/ProviderBridge.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ToolsFiles {

class MediaFile;

// Sound and video files of the work folder as content a model reads: a text part (what the file
// is, notes, and the transcript the backend makes of the sound) and, for a video, stills.
namespace MediaRead {

inline constexpr std::size_t soundLimit = 38'400'000; // 20 minutes of 16 kHz mono 16-bit PCM
inline constexpr std::size_t partSize = 5'760'000;    // 180 s of PCM per request
inline constexpr int concurrentRequests = 3;
inline constexpr int stillBound = 1024;
inline constexpr int jpegQuality = 75;

struct Segment {
    double start = 0;
    double end = 0;
    std::string text;
    std::optional<std::string> speaker;
    friend bool operator==(const Segment&, const Segment&) = default;
};

struct Frame {
    double at = 0;
    std::string jpeg;
    friend bool operator==(const Frame&, const Frame&) = default;
};

struct Part {
    double start = 0;
    std::string pcm;
    friend bool operator==(const Part&, const Part&) = default;
};

struct Extracted {
    double duration = 0;
    int width = 0;
    int height = 0;
    std::vector<Frame> frames;
    std::vector<Part> parts;
    double audioSeconds = 0;
    bool audioTruncated = false;
    std::optional<std::string> audioError; // "none", "empty" or the error's text; none when parts were read
};

struct Transcript {
    std::vector<Segment> segments;
    std::vector<std::string> notes;
};

bool isMediaFile(std::string_view fileName);
// The file opened by the caller (link-safe); `name` is its last path component for messages.
std::expected<Extracted, DesktopAgent::ToolError> extract(int descriptor, const std::string& name);
Transcript transcribe(const Extracted& extracted, const std::optional<DesktopAgent::ProviderBridge>& bridge,
                      const DesktopCore::CancellationToken& token);
DesktopCore::JSONValue::Array compose(const std::string& name, const Extracted& extracted, const Transcript& transcript);

// 1 to 12 stills at even moments, taken one after another; those that cannot be had are left out.
std::vector<Frame> sampleFrames(MediaFile& file, double duration);
std::vector<Part> splitParts(const std::string& pcm);
// The segments of one request's reply, placed from the part's start.
std::vector<Segment> segmentsOfReply(const DesktopCore::JSONValue& reply, double partStart);
// "m:ss" below an hour, else "h:mm:ss".
std::string timestamp(double seconds);

} // namespace MediaRead

// The stills the composer keeps with an attached video, named for the user.
namespace AttachedVideoStills {

struct Still {
    std::string name;
    std::string dataURI;
    friend bool operator==(const Still&, const Still&) = default;
};

bool isVideo(std::string_view fileName);
// Never fails: a file that cannot be opened or has no length gives none.
std::vector<Still> stills(const std::string& path);
Still still(const MediaRead::Frame& frame, const std::string& fileName);

} // namespace AttachedVideoStills

} // namespace ToolsFiles
