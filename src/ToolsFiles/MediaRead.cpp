// How a sound or video file of the work folder becomes a transcript and stills the model reads.

#include "ToolsFiles/MediaRead.h"

#include "ToolsFiles/MediaFile.h"

#include "DesktopAgent/Support/AgentText.h"

#include "DesktopCore/Base64.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace ToolsFiles {

using DesktopAgent::ToolError;
using DesktopAgent::ToolFailure;
using DesktopCore::JSONValue;

namespace {

// Turns a media file into JPEG stills and PCM parts, has the parts transcribed by request, and
// composes text and images for the model. The steps run in that order: extract fills an Extracted,
// transcribe reads its parts, and compose joins both results. A part that cannot be transcribed
// becomes a note and not a failure, so the stills and the other parts still get through.
// AttachedVideoStills takes only the stills, from a path, with the same sampling.
constexpr std::array<std::string_view, 19> mediaExtensions{"mp4", "m4v", "mov", "webm", "mkv", "ogv", "avi", "mpeg", "mpg", "3gp",
                                                           "mp3", "m4a", "aac", "wav", "ogg", "oga", "opus", "flac", "weba"};

// Tests only the first `count` entries of mediaExtensions, so the order of that table matters. The
// dot is part of the comparison: "xmp4" without one is no match.
bool endsWithExtension(std::string_view fileName, std::size_t count)
{
    std::string lower(fileName);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::size_t i = 0; i < count; ++i)
        if (lower.ends_with("." + std::string(mediaExtensions[i]))) return true;
    return false;
}

std::string base64(std::string_view bytes)
{
    return DesktopCore::base64Encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Seconds rounded half away from zero, never below 0.
std::int64_t wholeSeconds(double seconds)
{
    // Converting NaN or infinity to an integer is undefined, so both become 0 first.
    if (!std::isfinite(seconds)) return 0;
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(std::round(seconds)));
}

} // namespace

namespace MediaRead {

bool isMediaFile(std::string_view fileName) { return endsWithExtension(fileName, mediaExtensions.size()); }

// Rounds before choosing the form, so 3599.6 gives "1:00:00" and not "59:60". 75.4 gives "1:15"
// and 3675 gives "1:01:15".
std::string timestamp(double seconds)
{
    const std::int64_t s = wholeSeconds(seconds);
    char text[48];
    if (s < 3600) std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>((s % 3600) / 60), static_cast<int>(s % 60));
    else std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(s / 3600), static_cast<int>((s % 3600) / 60), static_cast<int>(s % 60));
    return text;
}

// Cuts the sound into pieces of partSize bytes, the last one possibly shorter; no sound gives no
// parts. The start counts two bytes a sample at 16000 samples a second, so byte offset 32000 is
// 1.0 second.
std::vector<Part> splitParts(const std::string& pcm)
{
    std::vector<Part> parts;
    for (std::size_t offset = 0; offset < pcm.size(); offset += partSize)
        parts.push_back({static_cast<double>(offset / 2) / 16000.0, pcm.substr(offset, partSize)});
    return parts;
}

std::vector<Frame> sampleFrames(MediaFile& file, double duration)
{
    std::vector<Frame> frames;
    // Written as a negation so that NaN is turned away too.
    if (!(duration > 0) || !std::isfinite(duration)) return frames;
    const double tolerance = std::min(duration / 50.0, 1.0);
    // One still per 2 seconds up to six, then one per 10 seconds, and never more than twelve: 5
    // seconds gives 3, 60 gives 6, 90 gives 9 and 200 gives 12.
    const auto count = static_cast<int>(std::min(
        12.0, std::max(1.0, std::max(std::ceil(duration / 10.0), std::min(std::ceil(duration / 2.0), 6.0)))));
    for (int i = 0; i < count; ++i) {
        // Takes the middle of each equal slice: 5 seconds in 3 slices gives about 0.83, 2.5 and
        // 4.17. The limits keep the moment 0.05 second before the end, yet not below 0 in a very
        // short file.
        const double requested = std::max(0.0, std::min((i + 0.5) * duration / count, duration - 0.05));
        auto still = file.still(requested, tolerance, stillBound, jpegQuality);
        // A moment without a picture is skipped, so the list can be shorter than `count`.
        if (!still || still->jpeg.empty()) continue;
        frames.push_back({std::isfinite(still->at) ? still->at : requested, std::move(still->jpeg)});
    }
    return frames;
}

std::expected<Extracted, ToolError> extract(int descriptor, const std::string& name)
{
    // The decoder here is FFmpeg on this computer, not the Mac's media framework, so the text does not name the Mac.
    const std::string failure = name + " kan niet als audio of video worden gelezen (formaat niet ondersteund of beschadigd).";
    auto opened = MediaFile::open(descriptor);
    // The decoder's own text is replaced by the one message that names the file.
    if (!opened) return std::unexpected(ToolError(ToolFailure{failure}));
    MediaFile& file = *opened;
    Extracted extracted;
    extracted.duration = file.duration();
    // Without a picture the width stays 0, which the checks below and compose read as "sound
    // only".
    if (auto size = file.displaySize()) {
        extracted.width = size->first;
        extracted.height = size->second;
        extracted.frames = sampleFrames(file, extracted.duration);
    }
    if (!file.hasAudio()) {
        // compose looks for this exact word to tell a file without sound from one whose sound
        // could not be read.
        extracted.audioError = "none";
        return extracted;
    }
    auto pcm = file.readPCM(soundLimit);
    if (pcm) {
        // 32000 bytes are one second: 16000 samples of two bytes.
        extracted.audioSeconds = static_cast<double>(pcm->bytes.size()) / 32000.0;
        extracted.audioTruncated = pcm->truncated;
        extracted.parts = splitParts(pcm->bytes);
        if (extracted.parts.empty()) extracted.audioError = "empty";
        if (extracted.width == 0 && extracted.parts.empty()) return std::unexpected(ToolError(ToolFailure{failure}));
        return extracted;
    }
    // With a picture, unreadable sound is no failure: the stills are returned and the error is
    // kept. Without one there is nothing to show, so the call fails.
    extracted.audioError = pcm.error();
    if (extracted.width == 0) return std::unexpected(ToolError(ToolFailure{failure}));
    return extracted;
}

// Reply times count from the start of the part, so partStart is added: a segment at 12.5 in a part
// that starts at 180 lands at 192.5. Entries without text are skipped.
std::vector<Segment> segmentsOfReply(const JSONValue& reply, double partStart)
{
    std::vector<Segment> segments;
    if (const JSONValue* list = reply["segments"]; list && list->arrayValue())
        for (const JSONValue& element : *list->arrayValue()) {
            const JSONValue* text = element["text"];
            if (!text || !text->stringValue()) continue;
            const std::string trimmed(DesktopAgent::trimWhitespaceAndNewlines(*text->stringValue()));
            if (trimmed.empty()) continue;
            auto seconds = [&](const char* key) {
                const JSONValue* value = element[key];
                // A missing or non-numeric time counts as 0 and so falls on the start of the part.
                return value && value->doubleValue() ? *value->doubleValue() : 0.0;
            };
            const JSONValue* speaker = element["speaker"];
            segments.push_back({seconds("start") + partStart, seconds("end") + partStart, trimmed,
                                speaker && speaker->stringValue() ? std::optional<std::string>(*speaker->stringValue()) : std::nullopt});
        }
    if (!segments.empty()) return segments;
    if (const JSONValue* text = reply["text"]; text && text->stringValue()) {
        const std::string trimmed(DesktopAgent::trimWhitespaceAndNewlines(*text->stringValue()));
        // Used when no segment had text: the whole reply becomes one segment. Its end is set 180
        // seconds on, whatever the part's real length; compose prints only the start.
        if (!trimmed.empty()) segments.push_back({partStart, partStart + 180.0, trimmed, std::nullopt});
    }
    return segments;
}

Transcript transcribe(const Extracted& extracted, const std::optional<DesktopAgent::ProviderBridge>& bridge,
                      const DesktopCore::CancellationToken& token)
{
    Transcript transcript;
    // No note is added here, because compose words the lack of sound itself from audioError.
    if (extracted.parts.empty()) return transcript;
    if (!bridge) {
        transcript.notes.emplace_back("The sound was not transcribed: there is no connection with the server.");
        return transcript;
    }
    if (bridge->turn.offline) {
        transcript.notes.emplace_back("The sound was not transcribed: the app works offline.");
        return transcript;
    }
    const std::size_t count = extracted.parts.size();
    // An unset entry means the part failed or was not reached; a set but empty one means that no
    // speech came back.
    std::vector<std::optional<std::vector<Segment>>> results(count);
    std::atomic<std::size_t> next{0};
    // At most three requests at once; results go by index, so the order follows the parts.
    const auto worker = [&] {
        const DesktopAgent::ProviderBridge own = *bridge;
        // The atomic counter gives each index to one worker, so no two threads write the same
        // entry of `results`, whose size stays fixed.
        for (std::size_t i = next++; i < count; i = next++) {
            // Parts not yet taken when the run is cancelled stay unset and are counted as failed
            // below.
            if (token.isCancelled()) return;
            const Part& part = extracted.parts[i];
            JSONValue::Object audio{{"pcm", base64(part.pcm)}, {"sampleRate", 16000}};
            JSONValue::Object payload{{"op", "transcription"}, {"audio", JSONValue(std::move(audio))}};
            auto reply = own.request("task-completion", std::move(payload), [](const JSONValue&) {}, token);
            if (reply) results[i] = segmentsOfReply(*reply, part.start);
        }
    };
    {
        // The block ends by joining the threads, as the destructor of std::jthread does, so
        // `results` is read only once all workers are done.
        std::vector<std::jthread> pool;
        for (std::size_t t = 0; t < std::min<std::size_t>(concurrentRequests, count); ++t) pool.emplace_back(worker);
    }
    std::size_t failed = 0;
    for (auto& result : results) {
        if (!result) {
            ++failed;
            continue;
        }
        for (Segment& segment : *result) transcript.segments.push_back(std::move(segment));
    }
    if (failed > 0)
        transcript.notes.push_back(std::to_string(failed) + " of " + std::to_string(count) + " parts of the sound could not be transcribed.");
    return transcript;
}

// Builds one text part with the heading, the moments of the stills, the notes and the transcript,
// followed by a caption and an image for each still.
JSONValue::Array compose(const std::string& name, const Extracted& extracted, const Transcript& transcript)
{
    std::vector<std::string> notes;
    if (extracted.width >= 1 && extracted.frames.empty()) notes.emplace_back("No stills could be taken from the picture.");
    // The error text itself is not shown; it only selects the wording.
    if (extracted.audioError && extracted.parts.empty()) {
        if (*extracted.audioError == "none") notes.emplace_back(extracted.width >= 1 ? "The video has no sound." : "The file has no sound.");
        else notes.emplace_back(extracted.width >= 1 ? "The video has no sound that could be read." : "The sound could not be read.");
    }
    for (const std::string& note : transcript.notes) notes.push_back(note);
    if (!extracted.parts.empty() && extracted.audioTruncated)
        notes.push_back("Only the first " + timestamp(extracted.audioSeconds) + " of the sound was transcribed.");

    std::vector<std::string> lines;
    if (extracted.width < 1) lines.push_back("Audio " + name + ": " + timestamp(extracted.duration) + ".");
    else
        lines.push_back("Video " + name + ": " + timestamp(extracted.duration) + ", " + std::to_string(extracted.width) + "\u00D7" +
                        std::to_string(extracted.height) + ".");
    if (!extracted.frames.empty()) {
        std::string moments;
        for (const Frame& frame : extracted.frames) moments += (moments.empty() ? "" : ", ") + timestamp(frame.at);
        lines.push_back(std::to_string(extracted.frames.size()) + " stills follow below, taken at even moments (" + moments + ").");
    }
    for (const std::string& note : notes) lines.push_back(note);
    if (!transcript.segments.empty()) {
        lines.emplace_back();
        lines.emplace_back("Transcript of the sound (automatic, may contain errors):");
        for (const Segment& segment : transcript.segments)
            lines.push_back("[" + timestamp(segment.start) + "]" + (segment.speaker ? " " + *segment.speaker + ":" : std::string()) + " " +
                            segment.text);
    } else if (!extracted.parts.empty() && notes.empty()) {
        // Reached only when there are no notes at all, so a failed or skipped transcription is not
        // reported as silence.
        lines.emplace_back();
        lines.emplace_back("No speech was heard in the sound.");
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];

    JSONValue::Array parts{JSONValue::object({{"type", "text"}, {"text", text}})};
    for (const Frame& frame : extracted.frames) {
        // The caption goes right before its image, so the model can tie the picture to a moment in
        // the transcript.
        parts.push_back(JSONValue::object({{"type", "text"}, {"text", "Still at " + timestamp(frame.at) + ":"}}));
        parts.push_back(JSONValue::object(
            {{"type", "image_url"}, {"image_url", JSONValue::object({{"url", "data:image/jpeg;base64," + base64(frame.jpeg)}})}}));
    }
    return parts;
}

} // namespace MediaRead

namespace AttachedVideoStills {

// The first ten entries of mediaExtensions, "mp4" to "3gp", are the video ones. A video extension
// added to the table has to go among them, and this count has to grow with it.
bool isVideo(std::string_view fileName) { return endsWithExtension(fileName, 10); }

// Minutes run on past the hour here, unlike in timestamp: 3675 seconds gives "61:15" in the file
// name.
Still still(const MediaRead::Frame& frame, const std::string& fileName)
{
    const std::int64_t s = wholeSeconds(frame.at);
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%lld:%02d", static_cast<long long>(s / 60), static_cast<int>(s % 60));
    return {fileName + " \u2013 beeld " + stamp + ".jpg", "data:image/jpeg;base64," + base64(frame.jpeg)};
}

// Any failure, from opening the path to an unknown duration, gives an empty list, so the caller
// cannot tell the causes apart.
std::vector<Still> stills(const std::string& path)
{
    std::vector<Still> result;
    // O_NONBLOCK keeps the open from waiting when the path is a named pipe without a writer.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return result;
    // Declared before `file`, so it is destroyed after it: the descriptor stays open as long as
    // the MediaFile exists, and is closed on every return.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{descriptor};
    auto file = MediaFile::open(descriptor);
    if (!file) return result;
    const double duration = file->duration();
    if (!std::isfinite(duration) || duration <= 0) return result;
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const MediaRead::Frame& frame : MediaRead::sampleFrames(*file, duration)) result.push_back(still(frame, name));
    return result;
}

} // namespace AttachedVideoStills

} // namespace ToolsFiles
