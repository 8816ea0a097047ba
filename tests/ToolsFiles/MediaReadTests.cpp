/*
 * Tests how recordings become text and stills for the model: extraction from a descriptor,
 * splitting into parts, transcription over a provider bridge and composition of the answer. The
 * early tests feed hand-made values to single steps, and the later ones make real files with
 * ffmpeg and are skipped where it is not installed. ScriptedTranscriber takes the server's place,
 * so a test decides per part what comes back. The last test sends a file through read_file and so
 * runs the steps together.
 */
#include "ToolsFiles/FileTools.h"
#include "ToolsFiles/MediaRead.h"

#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopAgent/Approvals/Workspace.h"

#include "DesktopCore/Base64.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ToolsFiles;
using namespace DesktopAgent;
using DesktopCore::JSONValue;

namespace {

// Answers transcription requests from a script keyed by the part's PCM, and records them.
class ScriptedTranscriber final : public ProviderTransport {
public:
    // Has to be set before the first request, since calling an empty std::function throws. It runs
    // outside the lock, so a script must bear calls from several threads at once.
    std::function<std::expected<JSONValue, AgentError>(const std::string& pcm)> answer;
    std::mutex lock;
    std::vector<std::string> modes;

    std::expected<JSONValue, AgentError> stream(std::string_view mode, const JSONValue& body, const ChunkHandler&,
                                                const DesktopCore::CancellationToken&) override
    {
        {
            // Requests for different parts may arrive together; the lock covers just the recording
            // of the mode, so a slow answer does not hold up the others.
            std::lock_guard guard(lock);
            modes.emplace_back(mode);
        }
        const JSONValue* audio = body["audio"];
        const JSONValue* pcm = audio ? (*audio)["pcm"] : nullptr;
        // A request of the wrong shape gets an error like one from a server, which then shows up
        // in the test as a part that could not be transcribed.
        if (!pcm || !pcm->stringValue() || (*audio)["sampleRate"]->doubleValue() != 16000.0 || *body["op"]->stringValue() != "transcription")
            return std::unexpected(AgentError::provider("invalid-argument", "bad request"));
        // The part travels as base64 and is decoded here, so scripts can compare with the plain
        // bytes they put in.
        auto bytes = DesktopCore::base64Decode(*pcm->stringValue());
        return answer(std::string(bytes->begin(), bytes->end()));
    }
};

ProviderBridge bridgeOver(std::shared_ptr<ProviderTransport> transport, bool offline = false)
{
    return ProviderBridge{std::move(transport), ProviderTurn{"c1", "m1", "i1", "nl", "production", "nl", offline}};
}

std::string text(const JSONValue::Array& parts) { return *parts.at(0)["text"]->stringValue(); }

bool haveFFmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

void ffmpeg(const std::string& arguments)
{
    // A fatal assertion returns from this helper, not from the test that called it; it also needs
    // the helper to return void.
    ASSERT_EQ(std::system(("ffmpeg -v error -y " + arguments + " >/dev/null 2>&1").c_str()), 0) << arguments;
}

// Turns the first track of an MP4 file a quarter clockwise for display, as phones mark portrait
// video: the track header's matrix becomes (0 1; -1 0). Debian's ffmpeg cannot write it itself.
void markPortrait(const std::string& path)
{
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The first match belongs to the first track, which is the picture in the clip made below, as
    // its video input comes first.
    const auto header = bytes.find("tkhd");
    ASSERT_NE(header, std::string::npos);
    // Counted from the type name in a version 0 header: 4 bytes of name, 4 of version and flags,
    // 20 of times, track id and duration, 8 reserved, and 8 for layer, group and volume make 44.
    // Version 1 has longer times and would need another offset.
    const std::size_t matrix = header + 44;
    const std::uint32_t values[9] = {0, 0x00010000, 0, 0xFFFF0000, 0, 0, 0, 0, 0x40000000};
    // MP4 numbers are big-endian, so the highest byte goes first: 0x00010000 is written as 00 01
    // 00 00. The bytes are replaced in place, which leaves the sizes and offsets in the file
    // valid.
    for (int i = 0; i < 9; ++i)
        for (int b = 0; b < 4; ++b) bytes[matrix + 4 * static_cast<std::size_t>(i) + static_cast<std::size_t>(b)] = static_cast<char>(values[i] >> (24 - 8 * b));
    std::ofstream(path, std::ios::binary) << bytes;
}

// Width and height from a JPEG's start-of-frame marker.
std::pair<int, int> jpegSize(const std::string& jpeg)
{
    // Starts after the two-byte start-of-image marker. The bound keeps the furthest read, at + 8,
    // inside the data.
    for (std::size_t at = 2; at + 9 < jpeg.size();) {
        if (static_cast<unsigned char>(jpeg[at]) != 0xFF) return {0, 0};
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        const auto length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
        // After the marker come two length bytes and one precision byte, then the height and then
        // the width, so the pair is read in reverse. A portrait still of 240 by 320 holds 01 40
        // and then 00 F0.
        if (marker >= 0xC0 && marker <= 0xC2)
            return {(static_cast<unsigned char>(jpeg[at + 7]) << 8) | static_cast<unsigned char>(jpeg[at + 8]),
                    (static_cast<unsigned char>(jpeg[at + 5]) << 8) | static_cast<unsigned char>(jpeg[at + 6])};
        // The length counts its own two bytes but not the marker's two. A segment with length 16
        // therefore moves the position by 18.
        at += 2 + static_cast<std::size_t>(length);
    }
    return {0, 0};
}

std::expected<MediaRead::Extracted, ToolError> extractFile(const std::string& path)
{
    // The descriptor stays with the caller, which closes it after extraction. The file name is
    // passed separately because it appears in error messages.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    auto extracted = MediaRead::extract(descriptor, std::filesystem::path(path).filename().string());
    ::close(descriptor);
    return extracted;
}

} // namespace

TEST(MediaRead, NamesTimesAndParts)
{
    // Case does not matter and the last extension decides: "movie.mp4.txt" is text, and "mp4"
    // without a dot has no extension at all.
    for (const char* name : {"LECTURE.MP3", "clip.weba", "talk.m4a", "x.MKV", "a.opus"}) EXPECT_TRUE(MediaRead::isMediaFile(name)) << name;
    for (const char* name : {"notes.txt", "movie.mp4.txt", "sound.aiff", "mp4"}) EXPECT_FALSE(MediaRead::isMediaFile(name)) << name;
    // The video check is narrower than the media check: weba counts as media but not as video.
    for (const char* name : {"Clip.MOV", "talk.webm"}) EXPECT_TRUE(AttachedVideoStills::isVideo(name)) << name;
    for (const char* name : {"song.mp3", "voice.weba", "clip.mov.zip"}) EXPECT_FALSE(AttachedVideoStills::isVideo(name)) << name;

    // Seconds are rounded before they are split, so 3599.6 becomes 1:00:00 and not 59:60. Negative
    // times are shown as zero.
    const std::vector<std::pair<double, std::string>> stamps{{0, "0:00"}, {245, "4:05"}, {3720, "1:02:00"}, {3599.6, "1:00:00"},
                                                             {-3, "0:00"}, {0.5, "0:01"}, {1200, "20:00"}};
    for (const auto& [seconds, stamp] : stamps) EXPECT_EQ(MediaRead::timestamp(seconds), stamp) << seconds;

    // A second of sound is 16000 samples of two bytes, or 32000 bytes, and a part lasts 180
    // seconds. The limit of 1200 seconds thus gives six full parts, up to 1080, and a last one of
    // 120.
    const auto parts = MediaRead::splitParts(std::string(MediaRead::soundLimit, 'x'));
    ASSERT_EQ(parts.size(), 7u);
    EXPECT_EQ(parts[6].start, 1080.0);
    EXPECT_EQ(parts[6].pcm.size(), 120u * 32000u);
    EXPECT_TRUE(MediaRead::splitParts("").empty());

    // Still names have no hours: 4530 seconds is 75:30 here, where timestamp would give 1:15:30.
    EXPECT_EQ(AttachedVideoStills::still({4530, "j"}, "clip.mp4").name, "clip.mp4 \u2013 beeld 75:30.jpg");
    EXPECT_EQ(AttachedVideoStills::still({0.4, "j"}, "clip.mp4").name, "clip.mp4 \u2013 beeld 0:00.jpg");
    EXPECT_EQ(AttachedVideoStills::still({0.4, "j"}, "c").dataURI, "data:image/jpeg;base64,ag==");
}

TEST(MediaRead, RepliesBecomeSegments)
{
    using Segments = std::vector<MediaRead::Segment>;
    struct Case {
        std::string reply;
        Segments segments;
    };
    // Times in a reply count from the start of its part, here 180, so 2 becomes 182. Blank or
    // missing texts are dropped, and a segment without times gets the part's start for both. A
    // reply with just a text covers the whole part, 180 to 360.
    const std::vector<Case> cases{
        {R"({"segments":[{"text":" Goedemorgen. ","start":2,"end":3.5,"speaker":"Speaker 1"},{"text":"  "},{"start":9}]})",
         {{182, 183.5, "Goedemorgen.", "Speaker 1"}}},
        {R"({"segments":[{"text":"zonder tijden"}]})", {{180, 180, "zonder tijden", std::nullopt}}},
        {R"({"segments":[],"text":" hello "})", {{180, 360, "hello", std::nullopt}}},
        {R"({"segments":"nee","text":"  "})", {}},
        {R"({"segments":[{"text":5}],"text":3})", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(MediaRead::segmentsOfReply(*JSONValue::parse(c.reply), 180), c.segments) << c.reply;
}

TEST(MediaRead, TranscriptionGoesThroughTheBridgeThreeAtATimeInPartOrder)
{
    MediaRead::Extracted extracted;
    // The sound is a label instead of real samples, which lets the script recognise the part.
    for (int i = 0; i < 7; ++i) extracted.parts.push_back({i * 180.0, "part-" + std::to_string(i)});
    extracted.audioSeconds = 1200;
    extracted.duration = 1500;
    extracted.audioTruncated = true;
    auto transport = std::make_shared<ScriptedTranscriber>();
    transport->answer = [](const std::string& pcm) -> std::expected<JSONValue, AgentError> {
        // Two parts fail, and the other five must still arrive in order, with the failures reduced
        // to one note.
        if (pcm == "part-1" || pcm == "part-4") return std::unexpected(AgentError::provider("failed-precondition", "no"));
        return JSONValue::object({{"segments", JSONValue::Array{JSONValue::object({{"text", pcm}, {"start", 1}, {"end", 2}})}}});
    };
    const auto transcript = MediaRead::transcribe(extracted, bridgeOver(transport), {});
    ASSERT_EQ(transcript.segments.size(), 5u);
    for (std::size_t i = 1; i < transcript.segments.size(); ++i) EXPECT_LT(transcript.segments[i - 1].start, transcript.segments[i].start);
    EXPECT_EQ(transcript.segments[1].text, "part-2");
    EXPECT_EQ(transcript.notes, std::vector<std::string>{"2 of 7 parts of the sound could not be transcribed."});
    // Seven requests for seven parts: a failed part is not asked for again.
    EXPECT_EQ(transport->modes, std::vector<std::string>(7, "task-completion"));

    const std::string composed = text(MediaRead::compose("college.mp3", extracted, transcript));
    // The heading gives the full length of 1500 seconds, and the cut-off line the 1200 that were
    // read. Part 2 starts at 360 and its segment one second later, hence 6:01.
    EXPECT_EQ(composed, "Audio college.mp3: 25:00.\n"
                        "2 of 7 parts of the sound could not be transcribed.\n"
                        "Only the first 20:00 of the sound was transcribed.\n\n"
                        "Transcript of the sound (automatic, may contain errors):\n"
                        "[0:01] part-0\n[6:01] part-2\n[9:01] part-3\n[15:01] part-5\n[18:01] part-6");

    // Being offline and having no bridge are told apart in the notes; neither is an error.
    EXPECT_EQ(MediaRead::transcribe(extracted, bridgeOver(transport, true), {}).notes,
              std::vector<std::string>{"The sound was not transcribed: the app works offline."});
    EXPECT_EQ(MediaRead::transcribe(extracted, std::nullopt, {}).notes,
              std::vector<std::string>{"The sound was not transcribed: there is no connection with the server."});

    // An answer without segments is a success, so silence gives its own sentence instead of a note
    // about failed parts.
    transport->answer = [](const std::string&) -> std::expected<JSONValue, AgentError> { return JSONValue::object({{"segments", JSONValue::Array{}}}); };
    extracted.audioTruncated = false;
    EXPECT_TRUE(text(MediaRead::compose("stil.wav", extracted, MediaRead::transcribe(extracted, bridgeOver(transport), {})))
                    .ends_with("\n\nNo speech was heard in the sound."));
}

TEST(MediaRead, RealFilesDecodedByFFmpeg)
{
    if (!haveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed; the fixtures cannot be made";
    TestSupport::TemporaryFolder temporary;
    const std::string talk = temporary / "talk.m4a";
    const std::string clip = temporary / "clip.mp4";
    const std::string silent = temporary / "stom.mkv";
    const std::string broken = temporary / "kapot.mp3";
    ffmpeg("-f lavfi -i sine=frequency=440:duration=45 -c:a aac " + talk);
    // Portrait from a phone: the frames are 320x240 and the container says to turn them.
    ffmpeg("-f lavfi -i testsrc=size=320x240:rate=10:duration=3 -f lavfi -i sine=duration=3 -c:v mpeg4 -c:a aac -shortest " + clip);
    markPortrait(clip);
    ffmpeg("-f lavfi -i testsrc=size=160x120:rate=5:duration=12 -c:v mpeg4 " + silent);
    std::ofstream(broken) << "dit is geen geluid";

    auto audio = extractFile(talk);
    ASSERT_TRUE(audio.has_value()) << audio.error().description();
    // AAC stores sound in whole frames, so the length is only close to 45 seconds.
    EXPECT_NEAR(audio->duration, 45, 0.2);
    // A width of zero marks a file without a picture, which makes the heading say Audio.
    EXPECT_EQ(audio->width, 0);
    ASSERT_EQ(audio->parts.size(), 1u);
    EXPECT_NEAR(audio->audioSeconds, 45, 0.2);
    EXPECT_FALSE(audio->audioTruncated);
    const auto composed = text(MediaRead::compose("talk.m4a", *audio, {{{0, 2, "Hallo.", std::nullopt}}, {}}));
    EXPECT_TRUE(composed.starts_with("Audio talk.m4a: 0:45.\n\nTranscript of the sound (automatic, may contain errors):\n[0:00] Hallo.")) << composed;

    auto video = extractFile(clip);
    ASSERT_TRUE(video.has_value()) << video.error().description();
    // The coded frames are 320 by 240; both the reported size and the still itself must follow the
    // turn in the track header.
    EXPECT_EQ(video->width, 240);
    EXPECT_EQ(video->height, 320);
    ASSERT_EQ(video->frames.size(), 2u);
    // A still is taken in the middle of each equal stretch: 3 seconds in two halves gives 0.75 and
    // 2.25.
    EXPECT_NEAR(video->frames[0].at, 0.75, 0.1);
    EXPECT_NEAR(video->frames[1].at, 2.25, 0.1);
    EXPECT_EQ(jpegSize(video->frames[0].jpeg), (std::pair{240, 320}));
    EXPECT_FALSE(video->parts.empty());
    const auto stills = AttachedVideoStills::stills(clip);
    ASSERT_EQ(stills.size(), 2u);
    // 0.75 rounds up to 0:01 in the name.
    EXPECT_EQ(stills[0].name, "clip.mp4 \u2013 beeld 0:01.jpg");
    // "/9j/" is base64 for FF D8 FF, the bytes a JPEG begins with.
    EXPECT_TRUE(stills[1].dataURI.starts_with("data:image/jpeg;base64,/9j/"));

    auto mute = extractFile(silent);
    ASSERT_TRUE(mute.has_value()) << mute.error().description();
    EXPECT_EQ(mute->frames.size(), 6u);
    // The lack of a sound track is reported here without failing the extraction, as the picture
    // can still be used.
    EXPECT_EQ(mute->audioError, "none");
    const auto parts = MediaRead::compose("stom.mkv", *mute, {});
    EXPECT_EQ(text(parts), "Video stom.mkv: 0:12, 160\u00D7120.\n"
                           "6 stills follow below, taken at even moments (0:01, 0:03, 0:05, 0:07, 0:09, 0:11).\n"
                           "The video has no sound.");
    // One text, then a caption and an image for each of the six stills: 1 + 2 * 6.
    ASSERT_EQ(parts.size(), 13u);
    EXPECT_EQ(*parts[1]["text"]->stringValue(), "Still at 0:01:");

    // The extension passes the name check, so it is the decoding that has to refuse this file.
    // Asking for stills gives an empty list instead of an error.
    auto refused = extractFile(broken);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().description(), "kapot.mp3 kan niet als audio of video worden gelezen (formaat niet ondersteund of beschadigd).");
    EXPECT_TRUE(AttachedVideoStills::stills(broken).empty());
}

// A sound whose reading breaks off with an error is not passed on as if it had ended there: a file
// without a picture then cannot be read at all.
TEST(MediaRead, ReadErrorPartwayFailsTheSound)
{
    if (!haveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed; the fixtures cannot be made";
    TestSupport::TemporaryFolder temporary;
    const std::string lecture = temporary / "college.wav";
    ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=16000:duration=40 -c:a pcm_s16le " + lecture);
    std::string bytes;
    {
        std::ifstream in(lecture, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The file comes through a socket whose sender goes away with a byte it never read: once the
    // bytes sent are used up, reading fails with "connection reset" instead of reaching the end.
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // This is the byte left unread at the sender's end.
    ASSERT_EQ(::write(ends[0], "x", 1), 1);
    // The sender needs its own thread: the socket buffers far less than the data, so writing
    // everything before reading would block.
    std::thread sender([&, sending = ends[1]] {
        // Half of the file is about 20 of the 40 seconds, so the sound breaks off well after
        // decoding has begun.
        for (std::size_t at = 0; at < bytes.size() / 2;) {
            const ssize_t written = ::write(sending, bytes.data() + at, bytes.size() / 2 - at);
            if (written <= 0) break;
            at += static_cast<std::size_t>(written);
        }
        ::close(sending);
    });
    auto extracted = MediaRead::extract(ends[0], "college.wav");
    // The reading end stays open until the sender is done, since writing to a closed socket raises
    // SIGPIPE, which by default ends the process.
    sender.join();
    ::close(ends[0]);
    ASSERT_FALSE(extracted.has_value()) << extracted->audioSeconds << " s of sound read";
    EXPECT_EQ(extracted.error().description(), "college.wav kan niet als audio of video worden gelezen (formaat niet ondersteund of beschadigd).");
}

TEST(MediaRead, LongSoundIsCutAtTwentyMinutes)
{
    if (!haveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed; the fixtures cannot be made";
    TestSupport::TemporaryFolder temporary;
    const std::string lecture = temporary / "college.wav";
    const std::string exact = temporary / "precies.wav";
    // At 8000 bytes a second this file is about 12 MB, below the 38.4 MB that 20 minutes take once
    // converted, so the cut must follow the decoded sound and not the file's size.
    ffmpeg("-f lavfi -i anullsrc=r=8000:cl=mono -t 1500 -c:a pcm_u8 " + lecture);
    ffmpeg("-f lavfi -i anullsrc=r=16000:cl=mono -t 1200 -c:a pcm_s16le " + exact);
    auto long_ = extractFile(lecture);
    ASSERT_TRUE(long_.has_value()) << long_.error().description();
    EXPECT_TRUE(long_->audioTruncated);
    EXPECT_EQ(long_->audioSeconds, 1200.0);
    EXPECT_EQ(long_->parts.size(), 7u);
    // The duration remains that of the whole file, although only 1200 seconds were kept.
    EXPECT_EQ(MediaRead::timestamp(long_->duration), "25:00");
    auto twenty = extractFile(exact);
    ASSERT_TRUE(twenty.has_value()) << twenty.error().description();
    // Exactly 20 minutes is the boundary: nothing is lost, so it must not be reported as cut.
    EXPECT_FALSE(twenty->audioTruncated);
    EXPECT_EQ(twenty->audioSeconds, 1200.0);
}

// read_file on a sound file of the work folder answers with the composed parts.
TEST(MediaRead, ReadFileTakesTheMediaBranch)
{
    if (!haveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed; the fixtures cannot be made";
    TestSupport::TemporaryFolder temporary;
    const std::string work = temporary.folder("work");
    ffmpeg("-f lavfi -i sine=duration=2 -c:a libopus " + work + "/memo.opus");
    auto transport = std::make_shared<ScriptedTranscriber>();
    // A reply with a text and no segments becomes one segment at the start of its part, which
    // gives the [0:00] below.
    transport->answer = [](const std::string&) -> std::expected<JSONValue, AgentError> { return JSONValue::object({{"text", "Boodschappen."}}); };
    auto context = std::make_shared<ToolContext>(ToolContext::Setup{.scope = ChatScope{AccountScope{"u1", "tenant", "production"}, "c1"},
                                                                    .workspace = std::make_shared<const Workspace>(work),
                                                                    .bridge = bridgeOver(transport)});
    for (const auto& tool : FileTools::tools(true, false, false))
        if (tool->name() == "read_file") {
            auto result = tool->call(JSONValue::object({{"file_path", "/memo.opus"}}), *context, {});
            ASSERT_TRUE(result.has_value()) << result.error().description();
            const auto* parts = result->content.arrayValue();
            ASSERT_TRUE(parts);
            EXPECT_EQ(*(*parts)[0]["text"]->stringValue(),
                      "Audio memo.opus: 0:02.\n\nTranscript of the sound (automatic, may contain errors):\n[0:00] Boodschappen.");

            // A stop leaves the sound's reading to finish; only the requests that follow it are given up.
            DesktopCore::CancellationToken stopped;
            stopped.cancel();
            // The token is cancelled before the call, yet the call succeeds: the length is still
            // read from the file, and the one part counts as not transcribed.
            auto afterStop = tool->call(JSONValue::object({{"file_path", "/memo.opus"}}), *context, stopped);
            ASSERT_TRUE(afterStop.has_value()) << afterStop.error().description();
            ASSERT_TRUE(afterStop->content.arrayValue());
            EXPECT_EQ(*(*afterStop->content.arrayValue())[0]["text"]->stringValue(),
                      "Audio memo.opus: 0:02.\n1 of 1 parts of the sound could not be transcribed.");
        }
}
