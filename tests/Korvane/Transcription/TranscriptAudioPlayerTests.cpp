// A transcript's audio: the parts a document names, the part preferred, and the player over a
// stand-in for the platform's media player.

#include "Korvane/Transcription/TranscriptAudioPlayer.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

TEST(TranscriptAudio, TheDocumentGivesItsPartsAndLength)
{
    struct Case {
        const char* name;
        AnyValue::Map data;
        std::vector<std::string> parts;
        double duration;
    };
    // An empty text is dropped from a list and the rest is kept, but one entry that is no text
    // voids the whole list. Only a boolean true in audioDeleted hides the audio, and a length that
    // is no number becomes 0.
    const std::vector<Case> cases{
        {"nothing", {}, {}, 0},
        {"one text", {{"audioUrl", "https://a/1.wav"}, {"duration", 12.5}}, {"https://a/1.wav"}, 12.5},
        {"empty one left out",
         {{"audioUrl", AnyValue::array({"https://a/1.wav", "", "https://a/3.wav"})}, {"duration", std::int64_t(0)}},
         {"https://a/1.wav", "https://a/3.wav"},
         0},
        {"a number in the list", {{"audioUrl", AnyValue::array({"https://a/1.wav", 3.0})}}, {}, 0},
        {"audio deleted", {{"audioUrl", "https://a/1.wav"}, {"audioDeleted", true}}, {}, 0},
        {"deleted as text counts as kept", {{"audioUrl", "https://a/1.wav"}, {"audioDeleted", "true"}}, {"https://a/1.wav"}, 0},
        {"length as text", {{"duration", "12"}}, {}, 0},
    };
    for (const auto& c : cases) {
        const auto record = TranscriptRecord::fromDocument("t", c.data);
        EXPECT_EQ(record.audioURLs, c.parts) << c.name;
        EXPECT_EQ(record.duration, c.duration) << c.name;
    }
}

TEST(TranscriptAudio, TheFinalFullPartIsPreferred)
{
    struct Case {
        std::vector<std::string> parts;
        std::size_t preferred;
    };
    // The first part whose name matches wins, whatever the case of its letters: _FINAL at index 1
    // goes before _final_full at index 2. Without a match the answer is 0, and an empty list gives
    // 0 as well, so the index alone does not prove that there is a part.
    const std::vector<Case> cases{
        {{}, 0},
        {{"https://s/a_part1.wav", "https://s/a_part2.wav"}, 0},
        {{"https://s/a_part1.wav", "https://s/transcription_x_final_full.wav"}, 1},
        {{"https://s/a.wav", "https://s/a_FINAL.wav", "https://s/a_final_full.wav"}, 1},
        {{"https://s/a.wav", "https://s/a_final_2.wav"}, 1},
        // "_final" must be followed by a dot or an underscore.
        {{"https://s/a.wav", "https://s/a_finally.wav"}, 0},
        // Percent-encoded object paths are decoded first.
        {{"https://s/o/u%2Fa.wav", "https://s/o/u%2Fa%5Ffinal%2Ewav"}, 1},
    };
    for (const auto& c : cases) {
        TranscriptRecord record;
        record.audioURLs = c.parts;
        EXPECT_EQ(record.preferredPartIndex(), c.preferred) << (c.parts.empty() ? "none" : c.parts.back());
    }
}

// What the player asked of the media player.
struct Played {
    std::vector<std::string> loaded;
    std::vector<std::string> calls;
    // The handlers of the part loaded last; a test calls them to act as the media player reporting
    // its time, its length or its end.
    MediaPlayback::Events events;
};

// The player owns each playback and may destroy it at any moment, so the calls are written to a
// Played outside it and stay readable after a stop.
class FakePlayback final : public MediaPlayback {
public:
    explicit FakePlayback(Played& played) : played_(played) {}
    void play() override { played_.calls.push_back("play"); }
    void pause() override { played_.calls.push_back("pause"); }
    // Cut to whole seconds, so that the expected texts stay simple: 64.0 becomes "seek 64".
    void seek(double seconds) override { played_.calls.push_back("seek " + std::to_string(int(seconds))); }

private:
    Played& played_;
};

class TranscriptAudioPlayerTest : public ::testing::Test {
protected:
    TranscriptAudioPlayerTest()
        : player([this](const std::string& url, MediaPlayback::Events events) {
                     // The factory runs once for each part loaded, so the length of the loaded
                     // list tells whether a call loaded anything or reused the part it had.
                     played.loaded.push_back(url);
                     // Each load overwrites the handlers of the part before; a test that needs the
                     // old ones must copy them first.
                     played.events = std::move(events);
                     return std::make_unique<FakePlayback>(played);
                 },
                 "storage.example")
    {
        record.id = "les";
        // The preferred part sits in the middle, so choosing it cannot be mistaken for falling
        // back to the first part or the last.
        record.audioURLs = {"https://storage.example/o/les_part1.wav", "https://storage.example/o/les_final_full.wav",
                            "https://storage.example/o/les_part3.wav"};
    }
    // Declared before the player, because the player's factory and playbacks refer to it: members
    // are destroyed in reverse order, so the player goes first.
    Played played;
    TranscriptAudioPlayer player;
    TranscriptRecord record;
};

TEST_F(TranscriptAudioPlayerTest, OnlyHttpsOnTheStorageHostIsLoaded)
{
    // One address for each reason to refuse: plain http, another host, another scheme, a host that
    // merely begins with the storage host, a user name before the host, and text that is no
    // address. None of them may reach the factory.
    for (const char* url : {"http://storage.example/a.wav", "https://elsewhere.example/a.wav", "file:///etc/passwd",
                            "https://storage.example.evil/a.wav", "https://user@storage.example/a.wav", "niet een adres"}) {
        player.load(url);
        EXPECT_FALSE(player.isLoaded()) << url;
    }
    EXPECT_TRUE(played.loaded.empty());
    // A subdomain of the storage host is accepted as well.
    player.load("https://cdn.storage.example/a.wav");
    EXPECT_TRUE(player.isLoaded());

    TranscriptRecord mixed;
    // The part its name would make preferred is dropped for its scheme, so playableParts filters
    // by address and not by name.
    mixed.audioURLs = {"http://storage.example/a_final_full.wav", "https://storage.example/b.wav"};
    EXPECT_EQ(player.playableParts(mixed), std::vector<std::string>{"https://storage.example/b.wav"});
}

// The local development backend serves its storage over plain http on this computer: that host,
// and only it, is played over http; a remote storage host never is.
TEST(TranscriptAudio, PlainHttpOnlyFromAStorageHostOnThisComputer)
{
    const struct {
        const char* storageHost;
        const char* url;
        bool playable;
    } cases[] = {
        {"127.0.0.1", "http://127.0.0.1:8790/v0/b/bucket/o/a.mp3?alt=media&token=t", true},
        {"127.0.0.1", "https://127.0.0.1/a.mp3", true},
        {"127.0.0.1", "http://127.0.0.2:8790/a.mp3", false},
        {"127.0.0.1", "http://user@127.0.0.1:8790/a.mp3", false},
        {"127.0.0.1", "ftp://127.0.0.1/a.mp3", false},
        {"localhost", "http://localhost:9000/a.mp3", true},
        {"localhost", "http://127.0.0.1:9000/a.mp3", false},
        {"storage.example", "http://storage.example/a.mp3", false},
        {"127.0.0.1.example", "http://127.0.0.1.example/a.mp3", false},
        {"", "http://127.0.0.1/a.mp3", false},
    };
    for (const auto& c : cases) {
        // The player gets an empty factory, so isPlayable has to decide from the two texts alone,
        // without loading anything.
        TranscriptAudioPlayer player({}, c.storageHost);
        EXPECT_EQ(player.isPlayable(c.url), c.playable) << c.storageHost << " " << c.url;
    }
}

TEST_F(TranscriptAudioPlayerTest, PlayingFromASegmentKeepsTheLoadedPart)
{
    player.playFrom(64, record);
    EXPECT_EQ(player.partIndex(), 1u);
    ASSERT_EQ(played.loaded.size(), 1u);
    EXPECT_EQ(played.loaded[0], record.audioURLs[1]);
    EXPECT_TRUE(player.isPlaying());
    // No time report has come in yet: the position is taken from the requested start itself.
    EXPECT_EQ(player.time(), 64);
    // A second segment of the same part only seeks and plays.
    player.playFrom(90, record);
    EXPECT_EQ(played.loaded.size(), 1u);
    EXPECT_EQ(played.calls, (std::vector<std::string>{"seek 64", "play", "seek 90", "play"}));

    // The media player's reports; at the end the button returns to play and the position stays.
    played.events.time(95.5);
    played.events.duration(120);
    // An infinite length is ignored, so the 120 reported before it stays.
    played.events.duration(std::numeric_limits<double>::infinity());
    EXPECT_EQ(player.time(), 95.5);
    EXPECT_EQ(player.duration(), 120);
    played.events.ended();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.time(), 95.5);
}

TEST_F(TranscriptAudioPlayerTest, StopReleasesThePartAndKeepsTheChoice)
{
    // The index is stored as given, even past the record's three parts, and toggle loads the
    // address it is handed whatever the index says.
    player.setPartIndex(7);
    player.toggle(record.audioURLs[2]);
    EXPECT_TRUE(player.isPlaying());
    // Copied while the part is loaded, so that after the stop the test can still report on behalf
    // of a part that has been released.
    auto stale = played.events;
    player.stop();
    EXPECT_FALSE(player.isLoaded());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.partIndex(), 7u);
    // A released part's late reports change nothing.
    stale.time(30);
    stale.duration(60);
    EXPECT_EQ(player.time(), 0);
    EXPECT_EQ(player.duration(), 0);

    // Stopped, a segment selects the preferred part again.
    player.playFrom(5, record);
    // With nothing loaded the earlier choice of 7 is dropped for the preferred part at index 1.
    EXPECT_EQ(played.loaded.back(), record.audioURLs[1]);
    // While one of the record's parts is loaded the choice is kept; past the last part it plays the last.
    player.setPartIndex(7);
    TranscriptRecord two = record;
    // The loaded part is in this record too, at index 0, so the choice is not replaced by the
    // preferred part. Index 7 is limited to the last of the two parts for loading only; partIndex
    // still answers 7.
    two.audioURLs = {record.audioURLs[1], record.audioURLs[2]};
    player.playFrom(5, two);
    EXPECT_EQ(player.partIndex(), 7u);
    EXPECT_EQ(played.loaded.back(), two.audioURLs[1]);
}

TEST_F(TranscriptAudioPlayerTest, DraggingBeforeLoadingMovesOnlyThePosition)
{
    player.seek(42);
    EXPECT_EQ(player.time(), 42);
    EXPECT_TRUE(played.loaded.empty());
    player.toggle(record.audioURLs[0]);
    // The position of 42 is dropped by the load and not sent on, which is why the calls below hold
    // no seek.
    EXPECT_EQ(player.time(), 0) << "loading starts the part from its start";
    EXPECT_TRUE(player.isPlaying());
    // The address is the one already loaded, so this toggle pauses it instead of loading it again.
    player.toggle(record.audioURLs[0]);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(played.calls, (std::vector<std::string>{"play", "pause"}));
    // A record without playable parts plays nothing.
    TranscriptRecord none;
    none.audioURLs = {"http://storage.example/a.wav"};
    // Releases the part loaded above; without this, isLoaded would still be true and say nothing
    // about the record without playable parts.
    player.stop();
    player.playFrom(3, none);
    EXPECT_FALSE(player.isLoaded());
}

} // namespace
} // namespace Korvane
