/*
 * Runs LocalRecordingStore against real files in a temporary folder and checks both what it
 * returns and what it leaves on disk. The fixture's store has a fixed key and a clock the test can
 * set; its helpers create a recording through the store and then write the audio beside the
 * manifest with DesktopCore's writer, so both must agree on folder, key and id. From there the
 * tests follow a recording through saving, listing, recovery after a crash and reading for the
 * upload, with the error each step gives. Two tests fork a child process, one to fill a disk and
 * one to hold a recording open.
 */
#include "Korvane/Transcription/LocalRecordingStore.h"

#include "DesktopCore/RecordingContainer.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The container format a recording of `id` is sealed with.
DesktopCore::RecordingContainer::EncryptedAudioFormat audioFormat(std::span<const std::uint8_t> key, std::string id)
{
    // The key is copied into the format, so the span has to live only for this call.
    return {DesktopCore::Bytes(key.begin(), key.end()), std::move(id)};
}

using namespace Korvane;
namespace fs = std::filesystem;
using Kind = RecordingStoreError::Kind;

LocalRecordingStore::Key testKey()
{
    // The bytes count up from 0x40, so key[1] is 0x41. Each call gives the same key, which lets a
    // store and a writer built apart open each other's data.
    LocalRecordingStore::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x40 + i);
    return key;
}

std::string readText(const fs::path& path)
{
    // A file that cannot be opened reads as empty text here and does not fail the test by itself.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t permissions(const fs::path& path)
{
    // lstat reports on a link itself and not on its target. The mask drops the file type bits, so
    // a private folder compares equal to 0700.
    struct stat status{};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

class LocalRecordingStoreTest : public ::testing::Test {
protected:
    // The status keeps its default, which the manifest writes as "recording", and updatedAt is
    // left for the store to fill in.
    LocalRecording recording(std::string id, double startedAt = 1000, std::string uid = "user-1")
    {
        LocalRecording record;
        record.id = std::move(id);
        record.projectId = "project-1";
        record.uid = std::move(uid);
        record.tenant = "tenant-a";
        record.title = "Les";
        record.context = "lesson";
        record.language = "nl";
        record.startedAt = startedAt;
        record.maxBytes = maxRecordingBytes(16000);
        return record;
    }

    // A microphone recording with its sealed audio, left as a crash leaves it unless finished.
    LocalRecording recordingWithAudio(const std::string& id, const std::vector<std::size_t>& pieces, bool finish,
                                      std::uint32_t sampleRate = 16000)
    {
        auto record = recording(id);
        // Creating the manifest first also makes the folder that audio.wav is written into.
        EXPECT_TRUE(store.create(record).has_value());
        const auto key = testKey();
        auto writer = DesktopCore::EncryptedAudioWriter::create(root / id / "audio.wav", audioFormat(key, id), sampleRate);
        EXPECT_TRUE(writer.has_value());
        // Each piece is filled with its own byte value, 1 for the first, 2 for the second, so a
        // test can tell from a byte which piece it came from.
        std::uint8_t seed = 1;
        for (auto size : pieces) {
            DesktopCore::Bytes pcm(size, seed++);
            EXPECT_TRUE(writer->append(pcm).has_value());
        }
        // Without finish the writer simply goes out of scope on return, leaving the records
        // appended so far in an unfinished file.
        if (finish) {
            EXPECT_TRUE(writer->finish().has_value());
        }
        return record;
    }

    // Members are initialised in this order: root is built from folder, and store from root. The
    // clock reads `now` at each call, so a test moves the store's time by assigning to it.
    TestSupport::TemporaryFolder folder{"korvane-recordings"};
    fs::path root = folder.path() / "recordings";
    double now = 5000;
    LocalRecordingStore store{root, [] { return std::optional(testKey()); }, [this] { return now; }};
};

TEST_F(LocalRecordingStoreTest, IdentifiersAreCheckedBeforeTheDiskIsTouched)
{
    struct Case {
        std::string id;
        bool valid;
    };
    // The lengths around the limits are 7 and 65, refused, and 8 and 64, accepted. A hyphen may
    // stand inside but not in front. The identifier becomes a folder name under root, so dots and
    // slashes must not get through.
    const std::vector<Case> cases{
        {"abcdefg", false},
        {std::string(65, 'a'), false},
        {"-abcdefgh", false},
        {"abcd_efgh", false},
        {"abcd.efgh", false},
        {"abcd/efgh", false},
        {"../../etc", false},
        {"abcdefgh", true},
        {std::string(64, '7'), true},
        {"0f8c2a4e-7d1b-4c59-9a3e-2b6f1d0c9e85", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(isRecordingIdentifier(c.id), c.valid);
        auto created = store.create(recording(c.id));
        EXPECT_EQ(created.has_value(), c.valid);
        if (!c.valid) {
            // The code beside the kind is 0, as no system call has failed: the identifier alone is
            // the reason.
            EXPECT_EQ(created.error(), (RecordingStoreError{Kind::invalid, 0}));
        }
    }
}

TEST_F(LocalRecordingStoreTest, SavedManifestIsSealedPrivateAndLoadsBack)
{
    auto record = recording("rec-00000001");
    // Optional fields are filled in too, so that the comparison after loading shows they survive
    // being saved.
    record.lastError = LocalRecording::Failure::upload;
    record.importedDuration = 12.5;
    ASSERT_TRUE(store.create(record).has_value());
    // The store makes the root folder itself, and it too must be open to its owner only.
    EXPECT_EQ(permissions(root), 0700u);
    EXPECT_EQ(permissions(root / "rec-00000001"), 0700u);
    EXPECT_EQ(permissions(root / "rec-00000001" / "manifest.json"), 0600u);
    const std::string text = readText(root / "rec-00000001" / "manifest.json");
    EXPECT_TRUE(text.starts_with("AES1:"));
    // The tenant is in the record, so finding it in the file would mean the manifest was written
    // readable.
    EXPECT_EQ(text.find("tenant-a"), std::string::npos);

    auto loaded = store.load("rec-00000001");
    ASSERT_TRUE(loaded.has_value());
    auto expected = record;
    // The store stamps updatedAt from its clock when it writes; the other fields must come back as
    // they were given.
    expected.updatedAt = now;
    EXPECT_EQ(*loaded, expected);

    // The existing folder and its manifest stay as they were.
    auto other = recording("rec-00000001", 9);
    EXPECT_EQ(store.create(other).error(), (RecordingStoreError{Kind::exists, 0}));
    EXPECT_EQ(readText(root / "rec-00000001" / "manifest.json"), text);
}

TEST_F(LocalRecordingStoreTest, ANewRecordingsFolderIsLeftOutOfBackups)
{
    const fs::path probe = folder.path() / "probe";
    fs::create_directory(probe);
    // Some file systems refuse user attributes. Trying one on a neighbouring folder first
    // separates that case, which skips, from a store that did not set its own.
    if (::setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "no user attributes here";
    ASSERT_TRUE(store.create(recording("rec-backup01")).has_value());
    // getxattr returns the length and adds no terminator, so the string is built from that length.
    // On failure it returns -1, which the assertion stops before the cast.
    std::array<char, 16> value{};
    const auto length =
        ::getxattr((root / "rec-backup01").c_str(), "user.xdg.robots.backup", value.data(), value.size());
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::string(value.data(), static_cast<std::size_t>(length)), "false");
}

// A full disk under the manifest is the platform's write failure, not the recorder's full-disk stop.
// The store runs in a child on a tiny private file system, where the system lets it make one.
TEST_F(LocalRecordingStoreTest, AManifestWriteOnAFullDiskIsThePlatformError)
{
    const fs::path small = folder.path() / "small";
    fs::create_directory(small);
    // Both ids are read before the fork, because in a new user namespace they no longer read the
    // same until the maps are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports by exit code, as a failed expectation in it would not reach the parent. It
    // leaves through _exit, which runs no destructors, so it cannot delete the temporary folder
    // the parent still uses.
    if (child == 0) {
        constexpr int unsupported = 77;
        const auto writeFile = [](const char* path, const std::string& text) {
            std::ofstream out(path);
            out << text;
            // Closing comes before the check, because buffered text is written out only then and a
            // refusal by the kernel shows up there.
            out.close();
            return !out.fail();
        };
        // The new user namespace gives the child the right to mount, and the new mount namespace
        // keeps that mount out of the parent's view.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(unsupported);
        // The order matters: the kernel lets an unprivileged process write gid_map only after
        // setgroups is denied. A map such as "1000 1000 1" maps a single id to itself.
        if (!writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            ::_exit(unsupported);
        if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) ::_exit(unsupported);
        LocalRecordingStore full{small / "recordings", [] { return std::optional(testKey()); }, [] { return 1.0; }};
        // The first manifest is written while there is room, so the later save finds its folder in
        // place and only the space is missing.
        if (!full.create(recording("rec-full0001")).has_value()) ::_exit(2);
        {
            std::ofstream filler(small / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            // Each block is flushed so that it reaches the file system at once. The loop ends at
            // the first write that no longer fits, which leaves the stream failed.
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
            }
        }
        auto saved = full.save(recording("rec-full0001"));
        if (saved.has_value()) ::_exit(3);
        // The kind is io with the system's code and not diskFull, which has another message key.
        if (saved.error() != RecordingStoreError{Kind::io, ENOSPC}) ::_exit(4);
        if (saved.error().messageKey() != "DESKTOP_LOCAL_RECORDING.WRITE_FAILED") ::_exit(5);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private file system for this user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not created, 3: saved, 4: another error, 5: another message";
}

TEST_F(LocalRecordingStoreTest, ManifestsThatDoNotBelongAreNotLoaded)
{
    ASSERT_TRUE(store.create(recording("rec-aaaaaaaa")).has_value());
    ASSERT_TRUE(store.create(recording("rec-bbbbbbbb")).has_value());
    // Both manifests are sealed with the same key, yet the copy must not open: the seal is tied to
    // the recording's id, so under another id authentication fails.
    fs::copy_file(root / "rec-aaaaaaaa" / "manifest.json", root / "rec-bbbbbbbb" / "manifest.json",
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(store.load("rec-bbbbbbbb").error(),
              (RecordingStoreError{Kind::cipher, static_cast<int>(DesktopCore::AESGCMError::authenticationFailure)}));

    // A plain manifest still reads; one with an unknown status does not.
    ASSERT_TRUE(store.create(recording("rec-cccccccc")).has_value());
    auto plain = recording("rec-cccccccc");
    std::ofstream(root / "rec-cccccccc" / "manifest.json", std::ios::trunc) << plain.toJSON();
    auto loaded = store.load("rec-cccccccc");
    ASSERT_TRUE(loaded.has_value());
    // This manifest was written past the store, so updatedAt is not stamped and the record equals
    // the plain one without any change.
    EXPECT_EQ(*loaded, plain);
    std::string unknown = plain.toJSON();
    // The replaced text is 11 characters long, the nine letters and both quotes, so the JSON stays
    // well formed and only the value is unknown.
    unknown.replace(unknown.find("\"recording\""), 11, "\"paused\"");
    std::ofstream(root / "rec-cccccccc" / "manifest.json", std::ios::trunc) << unknown;
    EXPECT_FALSE(store.load("rec-cccccccc").has_value());

    // The copied manifest and the one with the unknown status are passed over, and neither keeps
    // the remaining recording from being listed.
    const auto listed = store.list("user-1", "tenant-a");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, "rec-aaaaaaaa");
}

TEST_F(LocalRecordingStoreTest, ListShowsTheUsersUnfinishedRecordingsNewestFirst)
{
    ASSERT_TRUE(store.create(recording("rec-older001", 100)).has_value());
    ASSERT_TRUE(store.create(recording("rec-newer001", 300)).has_value());
    // This start time lies between the two listed ones, so only the other user keeps the recording
    // out; the staging one below is kept out by its environment.
    ASSERT_TRUE(store.create(recording("rec-other001", 200, "user-2")).has_value());
    auto staging = recording("rec-stage001", 250);
    staging.env = "staging";
    ASSERT_TRUE(store.create(staging).has_value());
    // Done, with a file id and its transcript saved, this recording has nothing left to do. The
    // copy below differs only in its id and the missing transcript flag, and that keeps it in the
    // list.
    auto finished = recording("rec-done0001", 400);
    finished.status = LocalRecording::Status::done;
    finished.fileId = "file-1";
    finished.transcriptSaved = true;
    ASSERT_TRUE(store.create(finished).has_value());
    auto unsaved = finished;
    unsaved.id = "rec-done0002";
    unsaved.transcriptSaved.reset();
    ASSERT_TRUE(store.create(unsaved).has_value());
    // The link has a valid name and leads to a valid recording, but it must not add an entry.
    fs::create_directory_symlink(root / "rec-older001", root / "rec-link0001");

    std::vector<std::string> ids;
    for (const auto& record : store.list("user-1", "tenant-a")) ids.push_back(record.id);
    // The start times are 400, 300 and 100. The folder of the fully finished recording is gone
    // once the list has been read.
    EXPECT_EQ(ids, (std::vector<std::string>{"rec-done0002", "rec-newer001", "rec-older001"}));
    EXPECT_FALSE(fs::exists(root / "rec-done0001"));
}

TEST_F(LocalRecordingStoreTest, RecoveryStopsAndRepairsInterruptedRecordings)
{
    // Cut in half at its last record, as a crash during a write leaves it.
    recordingWithAudio("rec-crash001", {4000, 4000, 4000}, false);
    const fs::path audio = root / "rec-crash001" / "audio.wav";
    // The 2000 bytes cut off lie within the third sealed record, which holds more than its 4000
    // bytes of audio. The first two stay whole, so recovery counts 8000 bytes.
    fs::resize_file(audio, fs::file_size(audio) - 2000);
    recordingWithAudio("rec-active01", {1000}, false);
    // An import has a source file and no sealed audio. Recovery must stop it as well, keep the
    // source and remove the half-made upload file.
    auto imported = recording("rec-import01");
    imported.importedExtension = "mp3";
    ASSERT_TRUE(store.create(imported).has_value());
    std::ofstream(root / "rec-import01" / "source.mp3") << "ID3";
    std::ofstream(root / "rec-import01" / "upload.wav.tmp") << "left";
    // Creation ran at 5000, so a stop time of 7000 can only come from the recovery.
    now = 7000;

    // The id passed in is the recording still in progress: it is left out of the result and keeps
    // its status, though its audio is as unfinished as the crashed one's.
    auto stopped = store.recoverInterrupted(std::string("rec-active01"));
    std::sort(stopped.begin(), stopped.end());
    EXPECT_EQ(stopped, (std::vector<std::string>{"rec-crash001", "rec-import01"}));
    auto crashed = store.load("rec-crash001");
    ASSERT_TRUE(crashed.has_value());
    EXPECT_EQ(crashed->status, LocalRecording::Status::stopped);
    EXPECT_EQ(crashed->recovered, true);
    EXPECT_EQ(crashed->stoppedAt, 7000.0);
    EXPECT_EQ(crashed->byteCount, 8000u);
    EXPECT_EQ(store.load("rec-active01")->status, LocalRecording::Status::recording);
    EXPECT_EQ(readText(root / "rec-import01" / "source.mp3"), "ID3");
    EXPECT_FALSE(fs::exists(root / "rec-import01" / "upload.wav.tmp"));

    // The repaired audio uploads as a WAV declaring its whole records.
    auto wav = store.audioData(*crashed);
    ASSERT_TRUE(wav.has_value());
    // The 44 bytes are the WAV header, followed by the two whole records of 4000 bytes.
    ASSERT_EQ(wav->size(), 44u + 8000u);
    EXPECT_EQ(DesktopCore::RecordingContainer::parseWAVHeader(*wav),
              (DesktopCore::RecordingContainer::WAVFormat{16000, 8000}));
}

// Another instance still writing its recording holds the writer's lock: recovery leaves it alone.
TEST_F(LocalRecordingStoreTest, RecoverySkipsARecordingAnotherProcessWrites)
{
    recordingWithAudio("rec-writer01", {}, false);
    // The helper's writer is already gone. Removing its file lets the child create the audio anew
    // and hold it open itself.
    fs::remove(root / "rec-writer01" / "audio.wav");
    // The first pipe tells the parent that the child's writer exists, the second keeps the child
    // alive until the parent has looked. Without them recovery could run before the lock is taken
    // or after it is dropped.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto writer = DesktopCore::EncryptedAudioWriter::create(root / "rec-writer01" / "audio.wav", audioFormat(testKey(), "rec-writer01"), 16000);
        char byte = writer ? 'y' : 'n';
        (void)::write(ready[1], &byte, 1);
        (void)::read(release[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child has tried to open its writer; an 'n' means it could not, and the test
    // stops there.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    EXPECT_TRUE(store.recoverInterrupted().empty());
    EXPECT_EQ(store.load("rec-writer01")->status, LocalRecording::Status::recording);
    (void)::write(release[1], &byte, 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
    // The wait above comes first, because the lock goes with the child's exit. The same recording
    // that was skipped is then recovered, so the lock was the only thing in the way.
    EXPECT_EQ(store.recoverInterrupted(), (std::vector<std::string>{"rec-writer01"}));
}

TEST_F(LocalRecordingStoreTest, AudioForTheUploadKeepsTheLimitAndRefusesEmptyRecordings)
{
    auto record = recordingWithAudio("rec-limit001", {3000, 3000}, true);
    // The limit falls inside the second piece: all 3000 bytes of the first and 1000 of the second
    // are kept. The size announced beforehand must match the data, header included.
    record.maxBytes = 4000;
    auto size = store.audioSize(record);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, 44u + 4000u);
    auto wav = store.audioData(record);
    ASSERT_TRUE(wav.has_value());
    ASSERT_EQ(wav->size(), 44u + 4000u);
    // The audio starts at offset 44, so 44 + 2999 is the last byte of the first piece and the next
    // one is the first of the second.
    EXPECT_EQ((*wav)[44 + 2999], 1);
    EXPECT_EQ((*wav)[44 + 3000], 2);

    auto empty = recordingWithAudio("rec-empty001", {}, true);
    // A finished recording without audio gives an error and not a WAV that is only a header.
    EXPECT_EQ(store.audioData(empty).error(), (RecordingStoreError{Kind::empty, 0}));
}

// An imported file goes up as it is, whatever its bytes, none included.
TEST_F(LocalRecordingStoreTest, AudioOfAnImportedFileIsTheSourceAsItIs)
{
    // The length is given because the text holds a zero byte, at which a plain literal would end.
    // The second source is empty, which for an import is a valid file of size 0.
    const std::vector<std::string> sources{std::string("ID3\0\x01\xff", 6), ""};
    int next = 0;
    for (const auto& source : sources) {
        SCOPED_TRACE(source.size());
        auto record = recording("rec-import0" + std::to_string(next++));
        record.importedExtension = "mp3";
        ASSERT_TRUE(store.create(record).has_value());
        // The stream is a temporary, closed at the end of this statement, so the whole file is on
        // disk before its size is asked for.
        std::ofstream(root / record.id / "source.mp3", std::ios::binary) << source;
        auto size = store.audioSize(record);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(*size, source.size());
        auto bytes = store.audioData(record);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), source);
    }
}

// The WAV header carries the rate the sealed audio was written at, whatever the manifest says; the
// reader's progress reaches the caller record by record.
TEST_F(LocalRecordingStoreTest, AudioForTheUploadTakesTheSealedRateAndReportsProgress)
{
    auto record = recordingWithAudio("rec-rate0001", {2000, 2000, 2000}, true, 48000);
    // Only the record in memory changes, and it is the one passed to audioData; its 16000 must
    // lose to the 48000 in the sealed audio.
    record.sampleRate = 16000;
    std::vector<double> fractions;
    auto wav = store.audioData(record, [&](double fraction) { fractions.push_back(fraction); });
    ASSERT_TRUE(wav.has_value());
    ASSERT_EQ(wav->size(), 44u + 6000u);
    // WAV numbers are little-endian: 48000 is 0xBB80 and is stored as 80 BB 00 00.
    const auto little = [&](std::size_t at) {
        return std::uint32_t((*wav)[at]) | std::uint32_t((*wav)[at + 1]) << 8 | std::uint32_t((*wav)[at + 2]) << 16 |
               std::uint32_t((*wav)[at + 3]) << 24;
    };
    EXPECT_EQ(little(24), 48000u) << "the sample rate";
    EXPECT_EQ(little(28), 48000u * 2) << "the byte rate of 16-bit mono";
    // One report for each of the three appended pieces, rising to exactly 1.
    ASSERT_EQ(fractions.size(), 3u);
    EXPECT_TRUE(std::ranges::is_sorted(fractions));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

// Another key is the cipher's failure, not a damaged recording, for the manifest and the audio alike.
TEST_F(LocalRecordingStoreTest, AnotherKeyFailsWithTheCiphersError)
{
    auto record = recordingWithAudio("rec-wrongkey", {3000}, true);
    LocalRecordingStore other{root, [] {
                                  auto key = testKey();
                                  // One flipped bit, 0x40 to 0x41, is enough to make it another
                                  // key.
                                  key[0] ^= 1;
                                  return std::optional(key);
                              },
                              [this] { return now; }};
    const RecordingStoreError failed{Kind::cipher, static_cast<int>(DesktopCore::AESGCMError::authenticationFailure)};
    // The manifest and the audio are sealed separately, so both are tried. The original record is
    // passed to audioData, since the other store cannot load it.
    EXPECT_EQ(other.load(record.id).error(), failed);
    EXPECT_EQ(other.audioData(record).error(), failed);
}

TEST(RecordingStoreErrorTest, MessageKeysAndLimits)
{
    EXPECT_EQ((RecordingStoreError{Kind::io, 2}), (RecordingStoreError{Kind::io, 2}));
    // The system's code takes part in the comparison, so the tests above that compare whole errors
    // check it too.
    EXPECT_NE((RecordingStoreError{Kind::io, 2}), (RecordingStoreError{Kind::io, 13}));
    EXPECT_EQ((RecordingStoreError{Kind::diskFull}).messageKey(), "DESKTOP_LOCAL_RECORDING.CRITICAL_DISK");
    EXPECT_EQ((RecordingStoreError{Kind::secureStorageUnavailable}).messageKey(), "DESKTOP_PREMIUM.STORAGE_UNAVAILABLE");
    EXPECT_EQ((RecordingStoreError{Kind::tooLarge}).messageKey(), "DESKTOP_LOCAL_RECORDING.MAX_LENGTH_REACHED");
    EXPECT_EQ((RecordingStoreError{Kind::corrupt}).messageKey(), "DESKTOP_LOCAL_RECORDING.WRITE_FAILED");

    // Up to 48000 the limit grows with the rate: three times 1072693204 is 3218079612. At 96000
    // the same growth would give 6436159224, more than 32 bits hold, so it stops at 4294967250,
    // which with the 44 header bytes makes 4294967294.
    const std::vector<std::pair<std::uint32_t, std::uint64_t>> limits{
        {16000, 1072693204u}, {44100, 2956610642u}, {48000, 3218079612u}, {96000, 4294967250u}};
    for (const auto& [rate, bytes] : limits) EXPECT_EQ(maxRecordingBytes(rate), bytes) << rate;
}

TEST(LocalRecordingStoreKeyTest, MissingKeyIsReportedAndRetried)
{
    TestSupport::TemporaryFolder folder{"korvane-recordings"};
    int calls = 0;
    // The key source has nothing on its first call and a key from the second on, like a secure
    // storage that becomes available later.
    LocalRecordingStore store{folder.path() / "recordings", [&]() -> std::optional<LocalRecordingStore::Key> {
                                  return ++calls < 2 ? std::nullopt : std::optional(testKey());
                              }};
    LocalRecording record;
    record.id = "rec-00000001";
    EXPECT_EQ(store.create(record).error().kind, Kind::secureStorageUnavailable);
    EXPECT_TRUE(store.save(record).has_value());
    EXPECT_TRUE(store.load("rec-00000001").has_value());
    // Three operations, two calls: the missing key was not remembered, so save asked again, while
    // load used the key that save had obtained.
    EXPECT_EQ(calls, 2);
}

} // namespace
