/*
 * Runs the recording import on made-up former recordings and checks what it publishes, byte layout
 * included. A test adds folders to the fixture's profile, runs the importer, then reads the target
 * folder back with the new key. The result has two counts: recordings for what was published, and
 * skipped for recordings that belong to the account but cannot be taken over. Folders that do not
 * concern the import raise neither count, and several tests rest on that difference. The last
 * tests call the header and record functions directly, without files.
 */
#include "DesktopAgent/Import/ElectronImporter.h"

#include "DesktopAgent/Import/ImportFileGuards.h"
#include "DesktopAgent/Import/RecordingRecords.h"

#include "DesktopAgent/Import/FormerProfile.h"
#include "DesktopAgent/StoreTestSupport.h"

namespace {

// The container format a recording of `id` is sealed with.
DesktopCore::RecordingContainer::EncryptedAudioFormat audioFormat(std::span<const std::uint8_t> key, std::string id)
{
    return {DesktopCore::Bytes(key.begin(), key.end()), std::move(id)};
}

using namespace DesktopAgent;
using namespace ImportTestSupport;
using DesktopCore::Bytes;
using DesktopCore::JSONValue;
namespace Container = DesktopCore::RecordingContainer;
namespace fs = std::filesystem;

// manifestFor writes the same user, tenant and environment, so its manifests match this scope
// unless a test changes them.
const AccountScope scope{"user-1", "tenant-a", "production"};

// Gives the JSON of a manifest that the import accepts for scope and project-1. The extra text is
// raw JSON members without a leading comma, such as "sampleRate":48000, and goes in just before
// the closing brace. Nothing is escaped, so id and extra must already be valid JSON text.
std::string manifestFor(std::string_view id, std::string_view extra = {})
{
    std::string text = R"({"id":")" + std::string(id) + R"(","uid":"user-1","tenant":"tenant-a","projectId":"project-1",)"
                       R"("env":"production","status":"stopped","version":2)";
    if (!extra.empty()) text += "," + std::string(extra);
    return text + "}";
}

// Holds one former profile, one importer and one target folder per test, all below the same
// temporary folder. Tests may run the import several times on this state, and later runs then meet
// what earlier ones published.
class RecordingImportTest : public StoreTestSupport::StoreTest {
protected:
    void SetUp() override
    {
        store = openStore();
        importer = std::make_shared<ElectronImporter>(store, target, recordingKey, folder.path() / "work");
    }

    // Starts from a fresh result, so the counts belong to this run alone even when a test imports
    // twice.
    ElectronImportResult importRecordings(const std::optional<Key>& key = formerKey())
    {
        ElectronImportResult result;
        importer->importRecordings(profile.source(), scope, key, result);
        return result;
    }

    // The published container, opened with the application's key.
    OpenedContainer published(std::string_view id)
    {
        return openContainer(readFile(target / std::string(id) / "audio.wav"), recordingKey, id);
    }

    // Opens the manifest with the new key and the id as associated data, so a value also proves
    // that it was sealed again for this recording. Any failing step gives nullopt; callers that
    // use value() then fail their test through the exception.
    std::optional<JSONValue> publishedManifest(std::string_view id)
    {
        auto bytes = ImportFileGuards::readRegularFile(target / std::string(id) / "manifest.json", 65536);
        if (!bytes) return std::nullopt;
        auto plain = ElectronImporter::openSealedValue(*bytes, recordingKey, view(id));
        if (!plain) return std::nullopt;
        auto value = JSONValue::parse(*plain);
        return value ? std::optional<JSONValue>(*value) : std::nullopt;
    }

    std::shared_ptr<RuntimeStore> store;
    // Differs from the default formerKey(), so a file that was merely copied over would not open
    // with it.
    Key recordingKey = formerKey(0x90);
    // Not created here, because the import creates it and one test checks in which case it does.
    fs::path target = folder.path() / "recordings-new";
    std::shared_ptr<ElectronImporter> importer;
    FormerProfile profile{folder.path()};
};

TEST_F(RecordingImportTest, AnEmptyWAVGivesTheSmallestContainer)
{
    profile.addRecording("rec-empty1", manifestFor("rec-empty1"), wavFile(16000, 0));
    EXPECT_EQ(importRecordings().recordings, 1);
    const auto file = readFile(target / "rec-empty1" / "audio.wav");
    // 8 bytes of magic, 16 of salt, 4 of length and 72 of sealed header, with no data record
    // behind them.
    EXPECT_EQ(file.size(), 100u);
    const auto opened = published("rec-empty1");
    EXPECT_EQ(opened.header, (Container::WAVFormat{16000, 0}));
    EXPECT_TRUE(opened.records.empty());
    EXPECT_EQ(publishedManifest("rec-empty1").value()["byteCount"]->intValue(), 0);
}

TEST_F(RecordingImportTest, PlainAudioIsSealedInPiecesOfOneMebibyte)
{
    constexpr std::uint64_t mebibyte = 1024 * 1024;
    // 2621440 bytes of samples are two and a half pieces, which covers both full pieces and a
    // shorter last one.
    const auto audio = wavFile(48000, 5 * mebibyte / 2);
    profile.addRecording("rec-large1", manifestFor("rec-large1", R"("sampleRate":48000)"), audio);
    EXPECT_EQ(importRecordings().recordings, 1);
    const auto opened = published("rec-large1");
    EXPECT_EQ(opened.header, (Container::WAVFormat{48000, static_cast<std::uint32_t>(5 * mebibyte / 2)}));
    ASSERT_EQ(opened.records.size(), 3u);
    // A full record takes 4 + 28 + 1048576 = 1048608 bytes in the file, so the three start at 100,
    // 1048708 and 2097316.
    const std::uint64_t record = 4 + 28 + mebibyte;
    EXPECT_EQ(opened.records[0].first, 100u);
    EXPECT_EQ(opened.records[1].first, 100 + record);
    EXPECT_EQ(opened.records[2].first, 100 + 2 * record);
    EXPECT_EQ(opened.records[2].second.size(), mebibyte / 2);
    DesktopCore::Bytes samples;
    for (const auto& [offset, plain] : opened.records) samples.insert(samples.end(), plain.begin(), plain.end());
    // The source file's first 44 bytes are its WAV header, which is not part of the samples.
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), audio.begin() + 44, audio.end()));
    // This is the limit that defaultRecordingMaxBytes gives for 48000 Hz.
    EXPECT_EQ(publishedManifest("rec-large1").value()["maxBytes"]->intValue(), 3218079612);
}

TEST_F(RecordingImportTest, UnsupportedAudioIsCountedAndLeavesNothing)
{
    const auto stereo = [] {
        auto bytes = wavFile(16000, 8);
        // Byte 22 is the low byte of the channel count.
        bytes[22] = 2;
        return bytes;
    }();
    const auto eightBit = [] {
        auto bytes = wavFile(16000, 8);
        // Byte 34 is the low byte of the bits per sample.
        bytes[34] = 8;
        return bytes;
    }();
    const auto oneByteLonger = [] {
        auto bytes = wavFile(16000, 8);
        // The header still announces 8 bytes of samples, so the file is now one byte longer than
        // it says.
        bytes.push_back(0);
        return bytes;
    }();
    const auto oddData = [] {
        // Three bytes are not a whole number of 16-bit samples.
        auto bytes = wavFile(16000, 3);
        return bytes;
    }();
    const struct {
        const char* id;
        DesktopCore::Bytes audio;
    } cases[] = {
        {"stereo-01", stereo},      {"eightbit1", eightBit},          {"hz-7999-1", wavFile(7999, 8)},
        {"longer-01", oneByteLonger}, {"odd-data1", oddData},
    };
    // All cases go through a single run, so this also shows that one bad recording does not keep
    // the import from looking at the next.
    for (const auto& c : cases) profile.addRecording(c.id, manifestFor(c.id), c.audio);
    const auto result = importRecordings();
    EXPECT_EQ(result.recordings, 0);
    EXPECT_EQ(result.skipped, static_cast<std::int64_t>(std::size(cases)));
    // Any entry counts as a failure, including a partly written one. The iterator throws if the
    // folder is missing, so the import has to have created it.
    for (const auto& entry : fs::directory_iterator(target)) ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(RecordingImportTest, FormerContainersAreResealedRecordByRecord)
{
    // A former container written with the former key, as the recorder writes it.
    const fs::path former = folder.path() / "former.wav";
    {
        // The inner block destroys the writer before the file is read back below.
        auto writer = DesktopCore::EncryptedAudioWriter::create(former, audioFormat(formerKey(), "rec-cont01"), 22050);
        ASSERT_TRUE(writer.has_value());
        ASSERT_TRUE(writer->append(DesktopCore::Bytes(1000, 3)).has_value());
        ASSERT_TRUE(writer->append(DesktopCore::Bytes(600, 4)).has_value());
        ASSERT_TRUE(writer->finish().has_value());
    }
    profile.addRecording("rec-cont01", manifestFor("rec-cont01"), readFile(former));
    EXPECT_EQ(importRecordings().recordings, 1);
    const auto opened = published("rec-cont01");
    // 1000 + 600 bytes of samples, at the rate the former container carried.
    EXPECT_EQ(opened.header, (Container::WAVFormat{22050, 1600}));
    // The former record boundaries are kept; plain audio of this size would have become a single
    // record.
    ASSERT_EQ(opened.records.size(), 2u);
    EXPECT_EQ(opened.records[1].second, DesktopCore::Bytes(600, 4));

    // The same container under another identifier: its records do not open, so it is counted and not published.
    profile.addRecording("rec-cont02", manifestFor("rec-cont02"), readFile(former));
    // The manifest of rec-cont02 is sealed for its own id and opens, so the refusal comes from the
    // audio, whose records are bound to rec-cont01. That first recording is already published and
    // adds to neither count.
    ElectronImportResult result;
    importer->importRecordings(profile.source(), scope, formerKey(), result);
    EXPECT_EQ(result.skipped, 1);
    EXPECT_FALSE(fs::exists(target / "rec-cont02"));
}

TEST_F(RecordingImportTest, ManifestsOfOtherAccountsProjectsOrStatesArePassedOverSilently)
{
    // Each case departs from the accepted manifest in one respect. The tenant is the user id
    // instead of tenant-a; a version 1 manifest names neither project nor environment, which is
    // accepted; one names an environment but no project, in version 1 and again in version 2; the
    // status is recording or done; or the id inside differs from the folder name. The replace
    // calls swap the seven letters of "stopped" for another status.
    const struct {
        const char* id;
        std::string manifest;
        bool imported;
    } cases[] = {
        {"tenant-uid", R"({"id":"tenant-uid","uid":"user-1","tenant":"user-1","projectId":"project-1","env":"production","status":"stopped"})", false},
        {"legacy-v1a", R"({"id":"legacy-v1a","uid":"user-1","tenant":"tenant-a","version":1,"status":"processing"})", true},
        {"legacy-v1b", R"({"id":"legacy-v1b","uid":"user-1","tenant":"tenant-a","version":1,"env":"production","status":"stopped"})", false},
        {"version-2a", R"({"id":"version-2a","uid":"user-1","tenant":"tenant-a","version":2,"env":"production","status":"stopped"})", false},
        {"recording1", manifestFor("recording1").replace(manifestFor("recording1").find("stopped"), 7, "recording"), false},
        {"done-state", manifestFor("done-state").replace(manifestFor("done-state").find("stopped"), 7, "done"), false},
        {"wrong-name", manifestFor("other-name"), false},
    };
    for (const auto& c : cases) profile.addRecording(c.id, c.manifest, wavFile(16000, 2));
    const auto result = importRecordings();
    EXPECT_EQ(result.recordings, 1);
    // Manifests that do not match are no failures, so the six left out are not counted.
    EXPECT_EQ(result.skipped, 0);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(target / c.id), c.imported) << c.id;
    auto legacy = publishedManifest("legacy-v1a");
    ASSERT_TRUE(legacy);
    // The old manifest had no project or environment; they are filled in from the import's source
    // and scope, while its status is kept.
    EXPECT_EQ(*(*legacy)["projectId"]->stringValue(), "project-1");
    EXPECT_EQ(*(*legacy)["env"]->stringValue(), "production");
    EXPECT_EQ(*(*legacy)["status"]->stringValue(), "processing");
}

TEST_F(RecordingImportTest, AContradictingSampleRateIsCountedAStringOneIsReplaced)
{
    // A numeric rate that disagrees with the WAV header's 16000 makes the recording fail.
    profile.addRecording("rate-48000", manifestFor("rate-48000", R"("sampleRate":48000)"), wavFile(16000, 2));
    profile.addRecording("rate-string", manifestFor("rate-string", R"("sampleRate":"fast")"), wavFile(16000, 2));
    const auto result = importRecordings();
    EXPECT_EQ(result.recordings, 1);
    EXPECT_EQ(result.skipped, 1);
    // A rate that is not a number contradicts nothing, so the header's value takes its place.
    EXPECT_EQ(publishedManifest("rate-string").value()["sampleRate"]->intValue(), 16000);
}

TEST_F(RecordingImportTest, MoreThanFiveHundredTwelveFoldersImportNothing)
{
    // The folders are empty: the first run turns on their number alone, and the second finds no
    // manifest in them.
    for (int i = 0; i < 513; ++i) fs::create_directories(profile.path() / "recordings" / ("rec-" + std::to_string(10000 + i)));
    EXPECT_EQ(importRecordings(), ElectronImportResult{});
    // With 513 folders the run ends before the target is created.
    EXPECT_FALSE(fs::exists(target));
    fs::remove(profile.path() / "recordings" / "rec-10000");
    EXPECT_EQ(importRecordings(), ElectronImportResult{}); // 512 are considered: all silently passed over
    // Both runs return an empty result, so the existence of the target is what tells them apart.
    EXPECT_TRUE(fs::exists(target));
}

TEST_F(RecordingImportTest, LinkedRecordingFoldersAndExistingRecordingsArePassedOver)
{
    profile.addRecording("real-folder", manifestFor("real-folder"), wavFile(16000, 2));
    fs::create_symlink(profile.path() / "recordings" / "real-folder", profile.path() / "recordings" / "linked-folder");
    EXPECT_EQ(importRecordings().recordings, 1);
    EXPECT_FALSE(fs::exists(target / "linked-folder"));
    // The second run meets the published recording and the link, and counts neither as recorded
    // nor as skipped.
    EXPECT_EQ(importRecordings(), ElectronImportResult{});
}

TEST(RecordingContainerTest, MaxBytesFollowsTheRateAndIsCapped)
{
    // The limit grows in step with the rate: 48000 is three times 16000 and 3218079612 three times
    // 1072693204. For 192000 the twelvefold value would not fit in 32 bits, so the cap applies.
    EXPECT_EQ(Container::defaultRecordingMaxBytes(16000), 1072693204u);
    EXPECT_EQ(Container::defaultRecordingMaxBytes(48000), 3218079612u);
    EXPECT_EQ(Container::defaultRecordingMaxBytes(192000), 4294967250u);
}

// The records the import writes, byte for byte: the WAV header of a mono 16-bit file, the associated data that
// binds a record to its file, offset and recording, and a sealed record with its length in front.
TEST(RecordingRecordsTest, HeadersAndAssociatedDataAreLaidOutByteForByte)
{
    const std::array<std::uint8_t, 8> magic{'V', 'M', 'W', 'A', 'V', '0', '1', 0};
    EXPECT_TRUE(std::ranges::equal(ImportFileGuards::recordingMagic, magic));

    // The RIFF size is the data size plus 36, so 1000 gives 1036, or 0c 04 in little-endian order.
    // The byte rate is twice the sample rate: 96000 is 00 77 01. With 0xFFFFFFF0 the sum no longer
    // fits in 32 bits and the RIFF size stays at its maximum, while the data field still holds the
    // exact value. One past 32 bits puts both fields at the maximum.
    const struct {
        std::uint32_t rate;
        std::uint64_t dataSize;
        std::array<std::uint8_t, 4> riffSize, byteRate, dataField;
    } headers[] = {
        {16000, 0, {36, 0, 0, 0}, {0x00, 0x7d, 0, 0}, {0, 0, 0, 0}},
        {48000, 1000, {0x0c, 0x04, 0, 0}, {0x00, 0x77, 0x01, 0}, {0xe8, 0x03, 0, 0}},
        {16000, 0xFFFFFFF0u, {0xff, 0xff, 0xff, 0xff}, {0x00, 0x7d, 0, 0}, {0xf0, 0xff, 0xff, 0xff}},
        {16000, 0x100000000ULL, {0xff, 0xff, 0xff, 0xff}, {0x00, 0x7d, 0, 0}, {0xff, 0xff, 0xff, 0xff}},
    };
    for (const auto& h : headers) {
        const auto header = RecordingRecords::makeWAVHeader(h.rate, h.dataSize);
        const std::span<const std::uint8_t> bytes(header);
        const auto text = [&](std::size_t at, std::size_t count) {
            return std::string(bytes.begin() + at, bytes.begin() + at + count);
        };
        EXPECT_EQ(text(0, 4), "RIFF") << h.dataSize;
        EXPECT_TRUE(std::ranges::equal(bytes.subspan(4, 4), h.riffSize)) << h.dataSize;
        EXPECT_EQ(text(8, 8), "WAVEfmt ");
        const std::uint8_t format[] = {16, 0, 0, 0, 1, 0, 1, 0};
        EXPECT_TRUE(std::ranges::equal(bytes.subspan(16, 8), format)) << "format size, PCM, one channel";
        EXPECT_EQ(ImportFileGuards::uint32LEPrefix(bytes.subspan(24, 4)), h.rate);
        EXPECT_TRUE(std::ranges::equal(bytes.subspan(28, 4), h.byteRate)) << h.rate;
        // One channel of 16 bits makes a block of two bytes.
        const std::uint8_t block[] = {2, 0, 16, 0};
        EXPECT_TRUE(std::ranges::equal(bytes.subspan(32, 4), block)) << "block size, bits per sample";
        EXPECT_EQ(text(36, 4), "data");
        EXPECT_TRUE(std::ranges::equal(bytes.subspan(40, 4), h.dataField)) << h.dataSize;
    }

    std::array<std::uint8_t, 16> salt{};
    for (std::size_t i = 0; i < salt.size(); ++i)
        salt[i] = static_cast<std::uint8_t>(0xa0 + i);
    // An offset above 32 bits with five different bytes shows both the byte order and the full
    // eight-byte width.
    const Bytes aad = RecordingRecords::recordingRecordAAD(salt, 0x0102030405ULL, "rec-abc12");
    // The order is magic, salt, offset with the lowest byte first, then a JSON array of recording
    // id and file name without spaces. Changing any of it would leave existing records unreadable.
    Bytes expected(magic.begin(), magic.end());
    expected.insert(expected.end(), salt.begin(), salt.end());
    for (const std::uint8_t b : {0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00})
        expected.push_back(b);
    for (const char c : std::string_view(R"(["rec-abc12","audio.wav"])"))
        expected.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(aad, expected);
}

TEST(RecordingRecordsTest, ASealedRecordCarriesItsLengthAndOpensOnlyWhereItWasSealed)
{
    const Key key = formerKey(0x21);
    std::array<std::uint8_t, 16> salt{};
    salt.fill(7);
    const Bytes aad = RecordingRecords::recordingRecordAAD(salt, 100, "rec-abc12");
    const Bytes samples{1, 2, 3, 4, 5, 6};
    const auto sealed = RecordingRecords::sealRecordingRecord(samples, key, aad);
    ASSERT_TRUE(sealed.has_value());
    // 4 + 28 + 6 = 38 bytes, while the length in front says 34 because it does not count itself.
    ASSERT_EQ(sealed->size(), 4u + 28 + samples.size());
    EXPECT_EQ(ImportFileGuards::uint32LEPrefix(*sealed), 28u + samples.size()) << "the length of the sealed part";
    // Opening takes the sealed part alone, so the caller strips the length first.
    const std::span<const std::uint8_t> part = std::span(*sealed).subspan(4);
    EXPECT_EQ(RecordingRecords::openRecordingRecord(part, key, aad).value_or(Bytes{}), samples);
    EXPECT_NE(RecordingRecords::sealRecordingRecord(samples, key, aad).value_or(Bytes{}), *sealed)
        << "a fresh nonce each time";

    // Empty input still gives a valid record of 32 bytes, and opening it succeeds with no bytes,
    // which is different from an error.
    const auto empty = RecordingRecords::sealRecordingRecord({}, key, aad);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(ImportFileGuards::uint32LEPrefix(*empty), 28u);
    EXPECT_EQ(RecordingRecords::openRecordingRecord(std::span(*empty).subspan(4), key, aad), Bytes{});

    // Each case changes one thing, the offset, the id or the key, and leaves the sealed bytes as
    // they are, so each is shown to be enough to make opening fail.
    const struct {
        const char* name;
        Key key;
        Bytes aad;
    } elsewhere[] = {
        {"another offset", key, RecordingRecords::recordingRecordAAD(salt, 104, "rec-abc12")},
        {"another recording", key, RecordingRecords::recordingRecordAAD(salt, 100, "rec-abc13")},
        {"another key", formerKey(0x22), aad},
    };
    for (const auto& test : elsewhere) {
        const auto opened = RecordingRecords::openRecordingRecord(part, test.key, test.aad);
        ASSERT_FALSE(opened.has_value()) << test.name;
        EXPECT_EQ(opened.error().kind, ElectronImportFailure::Kind::cipher) << test.name;
    }
    // 27 bytes is one short of the 28 that sealing adds, and is reported as corrupt rather than as
    // a cipher failure.
    const auto tooShort = RecordingRecords::openRecordingRecord(part.first(27), key, aad);
    ASSERT_FALSE(tooShort.has_value());
    EXPECT_TRUE(tooShort.error().is(ElectronImportError::corrupt)) << "shorter than nonce and tag";
}

} // namespace
