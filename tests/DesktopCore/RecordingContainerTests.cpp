/*
 * Checks the encrypted recording file from creation through appending, finishing, reading and
 * repair, along with the sealing of single records and of short texts. A file starts with 8 bytes
 * of magic, 16 random bytes, a 4-byte length and a sealed WAV header of 72 bytes, so audio records
 * begin at offset 100. Each audio record is a 4-byte little-endian length followed by a 12-byte
 * nonce, a 16-byte tag and the ciphertext. Every record is sealed against its own offset in the
 * file, so the reader walks from the front and stops at the first record that does not open. The
 * tests damage or rebuild files by these offsets, and a change of layout breaks them together.
 */
#include "DesktopCore/RecordingContainer.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The container format a recording of `id` is sealed with.
DesktopCore::RecordingContainer::EncryptedAudioFormat audioFormat(std::span<const std::uint8_t> key, std::string id)
{
    // The kind is not set here and keeps its default, "audio.wav", which is part of what each
    // record is sealed against.
    return {DesktopCore::Bytes(key.begin(), key.end()), std::move(id)};
}

using namespace DesktopCore;
namespace Container = DesktopCore::RecordingContainer;
namespace Reader = DesktopCore::EncryptedAudioReader;
namespace fs = std::filesystem;

const std::string recordingID = "rec-0001-abcd";

// Bytes count up from the seed, so the default key is 7, 8, ... 38. The Python script further down
// rebuilds the same key from the number 7, so the two must change together. Another seed gives a
// different key of the right length.
std::array<std::uint8_t, 32> testKey(std::uint8_t seed = 7)
{
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i);
    return key;
}

// The same size and seed give the same bytes again, so a test can rebuild the expected audio
// instead of keeping it. Values wrap at 256: seed 3 starts 3, 34, 65.
Bytes pcm(std::size_t size, std::uint8_t seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 31);
    return bytes;
}

Bytes readAll(const fs::path& path)
{
    // The empty braces below stand for the end-of-stream iterator. A file that cannot be opened
    // reads as no bytes, not as an error.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& path, const Bytes& bytes)
{
    // Truncating matters when a damaged file is shorter than the one it replaces: no old tail may
    // stay behind it. The stream closes on return, so the bytes are written out before a reader
    // opens the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class RecordingContainerFileTest : public ::testing::Test {
protected:
    // Writes the pieces as records and finishes the file; returns the offsets of the records.
    std::vector<std::uint64_t> writeRecording(const std::vector<Bytes>& pieces, bool finish = true)
    {
        auto writer = EncryptedAudioWriter::create(path, audioFormat(testKey(), recordingID), 16000);
        EXPECT_TRUE(writer.has_value());
        std::vector<std::uint64_t> offsets;
        for (const auto& piece : pieces) {
            // Taken before the append, so the offset is that of the record's length field. Pieces
            // of 1000, 2000 and 600 bytes start at 100, 1132 and 3164, as each record adds 4 bytes
            // of length and 28 of nonce and tag to its audio.
            offsets.push_back(writer->fileSize());
            EXPECT_TRUE(writer->append(piece).has_value());
        }
        if (finish) {
            EXPECT_TRUE(writer->finish().has_value());
        }
        return offsets;
    }

    // Must stay declared before path, which is initialised from it; members are initialised in the
    // order of their declaration.
    TestSupport::TemporaryFolder folder{"korvane-container"};
    fs::path path = folder.path() / "audio.wav";
};

// The reader's verdict on damaged files: what it keeps and where it says the file stops.
TEST_F(RecordingContainerFileTest, ReaderKeepsThePrefixOfGoodRecords)
{
    const std::vector<Bytes> pieces{pcm(1000, 1), pcm(2000, 2), pcm(600, 3)};
    struct Case {
        const char* name;
        std::function<void(Bytes&, const std::vector<std::uint64_t>&)> damage;
        std::size_t goodPieces;
        int truncatedAtRecord; // -1: ends cleanly
    };
    // The offsets here are 100, 1132 and 3164. Byte at[1] + 40 lies behind the 4-byte length and
    // the 28 bytes of nonce and tag, so it is the ninth byte of ciphertext. Flipping the lowest
    // bit of the second length turns 2028 into 2029, which no record of whole 16-bit samples can
    // have. In both cases the third record is intact but still lost, because reading ends at the
    // first bad one.
    const std::vector<Case> cases{
        {"untouched", [](Bytes&, const auto&) {}, 3, -1},
        {"last record cut in half", [](Bytes& file, const auto&) { file.erase(file.end() - 300, file.end()); }, 2, 2},
        {"only the length field of the last record", [](Bytes& file, const auto& at) { file.resize(at[2] + 4); }, 2, 2},
        {"two bytes of a length field", [](Bytes& file, const auto& at) { file.resize(at[2] + 2); }, 2, 2},
        {"a flipped ciphertext byte", [](Bytes& file, const auto& at) { file[at[1] + 40] ^= 1; }, 1, 1},
        {"an odd length field", [](Bytes& file, const auto& at) { file[at[1]] ^= 1; }, 1, 1},
        {"records swapped",
         [](Bytes& file, const auto& at) {
             // Same-sized records so the walk lands on the second one's length field.
             Bytes first(file.begin() + static_cast<long>(at[0]), file.begin() + static_cast<long>(at[1]));
             Bytes second(file.begin() + static_cast<long>(at[1]), file.begin() + static_cast<long>(at[2]));
             // The magic, the random bytes and the header record stay in place. The record sealed
             // for offset 1132 then stands at 100, so its length is plausible but it does not
             // authenticate there, and nothing is kept.
             Bytes swapped(file.begin(), file.begin() + static_cast<long>(at[0]));
             swapped.insert(swapped.end(), second.begin(), second.end());
             swapped.insert(swapped.end(), first.begin(), first.end());
             swapped.insert(swapped.end(), file.begin() + static_cast<long>(at[2]), file.end());
             file = swapped;
         },
         0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        // Written afresh for each case, so the damage of one case never reaches the next.
        const auto offsets = writeRecording(pieces);
        Bytes file = readAll(path);
        c.damage(file, offsets);
        writeAll(path, file);

        // The last argument chooses the mode. With true the reader hands back the good prefix and
        // tells in truncatedAt where it stopped; with false the same damage makes the whole read
        // fail as corrupt.
        auto contents = DesktopCore::EncryptedAudioReader::read(path, audioFormat(testKey(), recordingID), true);
        ASSERT_TRUE(contents.has_value());
        Bytes expected;
        for (std::size_t i = 0; i < c.goodPieces; ++i) expected.insert(expected.end(), pieces[i].begin(), pieces[i].end());
        EXPECT_EQ(contents->pcm, expected);
        EXPECT_EQ(contents->sampleRate, 16000u);
        if (c.truncatedAtRecord < 0) {
            EXPECT_FALSE(contents->truncatedAt.has_value());
            EXPECT_TRUE(DesktopCore::EncryptedAudioReader::read(path, audioFormat(testKey(), recordingID), false).has_value());
        } else {
            // The reported position is the start of the bad record's length field, so cutting the
            // file there leaves whole records only.
            EXPECT_EQ(contents->truncatedAt, offsets[static_cast<std::size_t>(c.truncatedAtRecord)]);
            auto strict = DesktopCore::EncryptedAudioReader::read(path, audioFormat(testKey(), recordingID), false);
            ASSERT_FALSE(strict.has_value());
            EXPECT_EQ(strict.error().kind, RecordingContainerError::Kind::corrupt);
        }
    }
}

TEST_F(RecordingContainerFileTest, FilesThatAreNoContainerFailWholly)
{
    writeRecording({pcm(100, 1)});
    const Bytes good = readAll(path);
    struct Case {
        const char* name;
        Bytes file;
        RecordingContainerError::Kind kind;
    };
    Bytes otherMagic = good;
    otherMagic[3] = 'X';
    Bytes headerLength = good;
    // Byte 24 is the low byte of the header record's length, which is 72: a WAV header of 44 bytes
    // and 28 of nonce and tag.
    headerLength[24] = 71;
    // The magic, random bytes, length and header record take 8 + 16 + 4 + 72 = 100 bytes, so 99
    // cannot hold them. These reads fail although they ask for the tolerant mode: that mode
    // forgives damage in the audio records, not in the header.
    const std::vector<Case> cases{
        {"99 bytes", Bytes(good.begin(), good.begin() + 99), RecordingContainerError::Kind::corrupt},
        {"another magic", otherMagic, RecordingContainerError::Kind::corrupt},
        {"header record of 71 bytes", headerLength, RecordingContainerError::Kind::corrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(path, c.file);
        auto contents = DesktopCore::EncryptedAudioReader::read(path, audioFormat(testKey(), recordingID), true);
        ASSERT_FALSE(contents.has_value());
        EXPECT_EQ(contents.error().kind, c.kind);
    }
    // The header record binds the key and the recording id.
    writeAll(path, good);
    const auto unauthentic = RecordingContainerError::fromCipher(DesktopCore::AESGCMError::authenticationFailure);
    EXPECT_EQ(DesktopCore::EncryptedAudioReader::read(path, audioFormat(testKey(9), recordingID), true).error(), unauthentic);
    EXPECT_EQ(DesktopCore::EncryptedAudioReader::read(path, audioFormat(testKey(), "rec-0002-abcd"), true).error(), unauthentic);
    EXPECT_EQ(unauthentic.cipherError(), DesktopCore::AESGCMError::authenticationFailure);
    EXPECT_EQ(DesktopCore::EncryptedAudioReader::read(folder.path() / "absent.wav", audioFormat(testKey(), recordingID), true).error(),
              (RecordingContainerError{RecordingContainerError::Kind::fileSystem, ENOENT}));
}

TEST_F(RecordingContainerFileTest, HeaderOnlyFileIsEmptyAndClean)
{
    writeRecording({});
    EXPECT_EQ(fs::file_size(path), Container::firstDataOffset);
    auto contents = DesktopCore::EncryptedAudioReader::read(path, audioFormat(testKey(), recordingID), false);
    ASSERT_TRUE(contents.has_value());
    EXPECT_TRUE(contents->pcm.empty());
    EXPECT_FALSE(contents->truncatedAt.has_value());
}

std::size_t openDescriptors()
{
    // Counts the entries Linux lists for the process's open descriptors. The listing itself holds
    // one open while it runs, so only the difference between two calls means anything.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// The format the file is made with is the one it reads with: another kind of content does not
// authenticate, and a key the cipher cannot use makes no file.
TEST_F(RecordingContainerFileTest, TheWritersFormatBindsTheFile)
{
    auto format = audioFormat(testKey(), recordingID);
    format.kind = "audio.raw";
    auto writer = EncryptedAudioWriter::create(path, format, 16000);
    ASSERT_TRUE(writer.has_value());
    ASSERT_TRUE(writer->append(pcm(640, 3)).has_value());
    ASSERT_TRUE(writer->finish().has_value());
    EXPECT_EQ(DesktopCore::EncryptedAudioReader::read(path, format, false)->pcm, pcm(640, 3));
    // The audio is undamaged and the key and identifier are right; the kind alone differs, and
    // that shows as a failed authentication, not as a corrupt file.
    const auto asWav = DesktopCore::EncryptedAudioReader::read(path, audioFormat(testKey(), recordingID), false);
    ASSERT_FALSE(asWav.has_value());
    EXPECT_EQ(asWav.error().cipherError(), DesktopCore::AESGCMError::authenticationFailure);

    // AES as such also knows 16-byte keys, but this format refuses one, and the refusal must leave
    // no file behind.
    const auto shortKey = std::array<std::uint8_t, 16>{};
    const auto refused = EncryptedAudioWriter::create(folder.path() / "short.wav", audioFormat(shortKey, recordingID), 16000);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().cipherError(), DesktopCore::AESGCMError::invalidKey);
    EXPECT_FALSE(fs::exists(folder.path() / "short.wav"));
}

// A new file reads as an empty recording at once, before any audio or finish: a crash right after
// the start leaves a file the reader takes. Finishing closes the file itself, so the writer is done.
TEST_F(RecordingContainerFileTest, CreateWritesTheHeaderRecordAndFinishClosesTheFile)
{
    // Counted before the writer exists, so the one extra descriptor seen later is the writer's
    // own.
    const std::size_t before = openDescriptors();
    auto writer = EncryptedAudioWriter::create(path, audioFormat(testKey(), recordingID), 22050);
    ASSERT_TRUE(writer.has_value());
    EXPECT_EQ(fs::file_size(path), Container::firstDataOffset);
    auto created = DesktopCore::EncryptedAudioReader::read(path, audioFormat(testKey(), recordingID), false);
    ASSERT_TRUE(created.has_value());
    EXPECT_TRUE(created->pcm.empty());
    EXPECT_EQ(created->sampleRate, 22050u);

    ASSERT_TRUE(writer->append(pcm(640, 3)).has_value());
    EXPECT_EQ(openDescriptors(), before + 1);
    ASSERT_TRUE(writer->finish().has_value());
    EXPECT_EQ(openDescriptors(), before);
    // A finished writer must answer with an error rather than use its old descriptor, whose number
    // the system may already have given to another file. The 2-byte piece is a valid one, so the
    // error comes from the closed file; pieces that no record can hold are ignored without error.
    EXPECT_FALSE(writer->finish().has_value());
    EXPECT_FALSE(writer->append(pcm(2, 1)).has_value());
    std::vector<double> fractions;
    // Progress comes as a fraction of the whole, so a file with a single audio record reports
    // once, with 1.0.
    auto finished = DesktopCore::EncryptedAudioReader::read(path, audioFormat(testKey(), recordingID), false,
                                                            [&](double fraction) { fractions.push_back(fraction); });
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(fractions, std::vector<double>{1.0});
    EXPECT_EQ(finished->pcm, pcm(640, 3));
    EXPECT_EQ(finished->sampleRate, 22050u);
}

TEST_F(RecordingContainerFileTest, RepairCutsAtTheBadRecordAndRewritesTheHeader)
{
    // An interrupted recording: never finished, so the header still declares 0 bytes.
    const auto offsets = writeRecording({pcm(1000, 1), pcm(2000, 2), pcm(600, 3)}, false);
    Bytes file = readAll(path);
    // The records start at 100, 1132 and 3164 and the file ends at 3796. Cutting it to 3696 leaves
    // the third record incomplete.
    file.resize(file.size() - 100);
    writeAll(path, file);

    auto repaired = Reader::repair(path, audioFormat(testKey(), recordingID));
    ASSERT_TRUE(repaired.has_value());
    // The repair returns the audio bytes that remain, here 1000 + 2000.
    EXPECT_EQ(*repaired, 3000u);
    // The whole bad record goes, its length field included, so the strict read below meets a clean
    // end at 3164.
    EXPECT_EQ(fs::file_size(path), offsets[2]);
    auto contents = DesktopCore::EncryptedAudioReader::read(path, audioFormat(testKey(), recordingID), false);
    ASSERT_TRUE(contents.has_value());
    EXPECT_EQ(contents->pcm.size(), 3000u);

    const Bytes after = readAll(path);
    // The header is opened by hand here to see the size it declares. It was sealed with 0 bytes of
    // audio, so the repair had to seal it again with 3000.
    Bytes salt(after.begin() + 8, after.begin() + 24);
    const auto key = testKey();
    const Container::EncryptedAudioFormat format{Bytes(key.begin(), key.end()), recordingID};
    // The sealed bytes start at 28, but the offset they are bound to is that of the length field
    // before them, 24.
    auto header = format.openRecord(std::span(after).subspan(28, Container::headerSealedSize), salt, Container::headerRecordOffset);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(Container::parseWAVHeader(*header), (Container::WAVFormat{16000, 3000}));
}

// A piece is one record: the largest a reader accepts is written whole, and a piece no record can
// hold (none, half a sample, more than 2 MiB) leaves the file and the count as they were, without error.
TEST_F(RecordingContainerFileTest, AppendWritesOneRecordAndIgnoresPiecesNoRecordHolds)
{
    auto writer = EncryptedAudioWriter::create(path, audioFormat(testKey(), recordingID), 16000);
    ASSERT_TRUE(writer.has_value());
    const Bytes exact = pcm(Container::maxRecordPCM, 4);
    ASSERT_TRUE(writer->append(exact).has_value());
    // The largest piece is 2 MiB, 2097152 bytes, and nonce and tag bring the record to 2097180.
    ASSERT_EQ(writer->fileSize(), Container::firstDataOffset + 4 + 2097180);
    EXPECT_EQ(writer->dataBytes(), exact.size());
    const auto sizeBefore = writer->fileSize();
    // Each length fails for its own reason: nothing, an odd count, one byte too many, and an even
    // count that is still too large. The last one shows that size alone is enough to be ignored.
    for (const std::size_t length :
         {std::size_t(0), std::size_t(3), Container::maxRecordPCM + 1, Container::maxRecordPCM + 2}) {
        EXPECT_TRUE(writer->append(pcm(length, 5)).has_value()) << length;
        EXPECT_EQ(writer->fileSize(), sizeBefore) << length;
        EXPECT_EQ(writer->dataBytes(), exact.size()) << length;
    }
    // A valid piece after the ignored ones must follow the large record directly, with no gap: 2
    // bytes of audio make a record of 30.
    const Bytes tail = pcm(2, 6);
    ASSERT_TRUE(writer->append(tail).has_value());
    ASSERT_TRUE(writer->finish().has_value());

    const Bytes file = readAll(path);
    ASSERT_EQ(file.size(), sizeBefore + 4 + 30);
    EXPECT_EQ(Container::littleEndianUInt32(std::span(file).subspan(Container::firstDataOffset, 4)), 2097180u);
    auto contents = DesktopCore::EncryptedAudioReader::read(path, audioFormat(testKey(), recordingID), false);
    ASSERT_TRUE(contents.has_value());
    Bytes expected = exact;
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(contents->pcm, expected);
    EXPECT_FALSE(contents->truncatedAt.has_value());
}

// While recording, the file is forced to the disk once the interval has passed since the last time,
// never more often; a failed write of a full volume says so rather than a bare errno.
TEST_F(RecordingContainerFileTest, AppendFlushesAtMostEveryFiveSecondsAndNamesAFullDisk)
{
    auto writer = EncryptedAudioWriter::create(path, audioFormat(testKey(), recordingID), 16000);
    ASSERT_TRUE(writer.has_value());
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // The clock reads the variable by reference, so moving now forward moves the writer's time
    // without waiting. Setting the clock also restarts the interval: the last sync becomes the new
    // clock's time, as the check below expects.
    writer->setClock([&now] { return now; });
    const auto created = writer->lastSync();
    EXPECT_EQ(created, now);
    struct Step {
        std::chrono::milliseconds later;
        bool flushed;
    };
    // Steps add up: after 1000 and 4999 ms nothing is forced, at 5000 ms it is. The interval then
    // counts from that flush, so 9999 ms is too early and 10000 ms is due.
    const Step steps[] = {{std::chrono::milliseconds(1000), false},
                          {std::chrono::milliseconds(3999), false},
                          {std::chrono::milliseconds(1), true},
                          {std::chrono::milliseconds(4999), false},
                          {std::chrono::milliseconds(1), true}};
    auto synced = created;
    for (const auto& step : steps) {
        now += step.later;
        ASSERT_TRUE(writer->append(pcm(320, 2)).has_value());
        if (step.flushed) synced = now;
        EXPECT_EQ(writer->lastSync(), synced) << "after " << (now - created).count();
    }
    // An empty piece writes nothing and is no occasion to flush.
    now += std::chrono::seconds(10);
    ASSERT_TRUE(writer->append({}).has_value());
    EXPECT_EQ(writer->lastSync(), synced);

    // A used-up quota counts as a full disk too, and the errno is kept whatever the kind.
    const struct {
        int code;
        RecordingContainerError expected;
    } errors[] = {{ENOSPC, {RecordingContainerError::Kind::diskFull, ENOSPC}},
                  {EDQUOT, {RecordingContainerError::Kind::diskFull, EDQUOT}},
                  {EIO, {RecordingContainerError::Kind::fileSystem, EIO}},
                  {EBADF, {RecordingContainerError::Kind::fileSystem, EBADF}}};
    for (const auto& error : errors) EXPECT_EQ(RecordingContainerError::fromWriteErrno(error.code), error.expected) << error.code;
}

// A second AES-GCM implementation reads what the writer sealed.
TEST_F(RecordingContainerFileTest, IndependentDecryptionSeesTheFinishedHeader)
{
    writeRecording({pcm(2000, 6)});
    const fs::path script = folder.path() / "open.py";
    // The stream is a temporary that closes at the end of the statement, so the script is complete
    // before Python starts. The key, identifier and kind are written out in it and must match the
    // constants above. Records store the tag before the ciphertext while Python's AESGCM expects
    // it after, hence the joining of rec[28:] and rec[12:28].
    std::ofstream(script) << R"(import struct, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
data = open(sys.argv[1], 'rb').read()
key = bytes((7 + i) % 256 for i in range(32))
aad = data[:8] + data[8:24] + struct.pack('<Q', 24) + b'["rec-0001-abcd","audio.wav"]'
rec = data[28:100]
header = AESGCM(key).decrypt(rec[:12], rec[28:] + rec[12:28], aad)
riff, size = struct.unpack('<I', header[4:8])[0], struct.unpack('<I', header[40:44])[0]
aad = data[:8] + data[8:24] + struct.pack('<Q', 100) + b'["rec-0001-abcd","audio.wav"]'
n = struct.unpack('<I', data[100:104])[0]
rec = data[104:104 + n]
samples = AESGCM(key).decrypt(rec[:12], rec[28:] + rec[12:28], aad)
print(riff, size, len(samples))
)";
    const std::string command = "python3 " + script.string() + " " + path.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    // The result is kept instead of asserted at once, because a failed assertion returns from the
    // test and would leave the pipe open.
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    // Any failure in Python, a missing cryptography package among them, ends with a non-zero
    // status and fails the test instead of skipping it.
    ASSERT_EQ(::pclose(pipe), 0);
    ASSERT_TRUE(got);
    // The RIFF size leaves out the first 8 bytes of the file, so 2000 bytes of audio give 36 +
    // 2000 = 2036.
    EXPECT_EQ(std::string(line), "2036 2000 2000\n");
}

// A record opens only under the key, identifier, kind, file random and offset it was sealed with,
// and comes back as nonce, tag and ciphertext without a length field.
TEST(EncryptedAudioFormatTest, RecordsAreBoundToTheirFormatFileAndOffset)
{
    const auto key = testKey();
    const Container::EncryptedAudioFormat format{Bytes(key.begin(), key.end()), recordingID};
    EXPECT_EQ(format.kind, "audio.wav");
    const Bytes fileRandom(Container::saltSize, 0x5A);
    const Bytes samples = pcm(64, 3);

    // The associated data is the magic, the file random, the offset as 8 little-endian bytes, then
    // a JSON array of identifier and kind. It is not stored with the record, so whoever opens one
    // must rebuild it byte for byte.
    const Bytes aad = format.associatedData(fileRandom, 100);
    const std::string names = "[\"" + recordingID + "\",\"audio.wav\"]";
    ASSERT_EQ(aad.size(), 8u + 16u + 8u + names.size());
    EXPECT_TRUE(std::equal(Container::encryptedAudioMagic.begin(), Container::encryptedAudioMagic.end(), aad.begin()));
    EXPECT_EQ(Bytes(aad.begin() + 24, aad.begin() + 32), (Bytes{100, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::string(aad.begin() + 32, aad.end()), names);

    auto sealed = format.sealRecord(samples, fileRandom, 100);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(sealed->size(), AESGCM::overhead + samples.size());
    EXPECT_EQ(format.openRecord(*sealed, fileRandom, 100), samples);

    auto otherKind = format;
    otherKind.kind = "audio.mp3";
    auto otherID = format;
    otherID.recordingID = "rec-0002-abcd";
    auto otherKey = format;
    otherKey.key = Bytes(32, 1);
    const Bytes otherRandom(Container::saltSize, 0x5B);
    // Each row changes one input and keeps the rest, so a failure to open can be traced to that
    // input. The file random is held by reference and must therefore name a variable that outlives
    // the loop.
    const struct {
        const char* name;
        Container::EncryptedAudioFormat format;
        const Bytes& fileRandom;
        std::uint64_t offset;
    } moved[] = {
        {"another offset", format, fileRandom, 104},
        {"another file", format, otherRandom, 100},
        {"another recording", otherID, fileRandom, 100},
        {"another kind", otherKind, fileRandom, 100},
        {"another key", otherKey, fileRandom, 100},
    };
    for (const auto& m : moved) EXPECT_FALSE(m.format.openRecord(*sealed, m.fileRandom, m.offset).has_value()) << m.name;
    // Nonce and tag alone take 28 bytes, so 27 cannot be a record. That is reported as corrupt,
    // with code 0, not as a failed authentication.
    EXPECT_EQ(format.openRecord(Bytes(27, 0), fileRandom, 100), std::unexpected(RecordingContainerError{RecordingContainerError::Kind::corrupt, 0}));
}

TEST(EncryptedAudioFormatTest, LittleEndianNumbersCountMissingBytesAsZero)
{
    // The first byte counts least: 0x80, 0x3E reads as 0x3E80, which is 16000. Bytes after the
    // fourth are ignored, as the 0x07 in the last case shows.
    const struct {
        Bytes bytes;
        std::uint32_t value;
    } cases[] = {
        {{}, 0},
        {{0x48}, 0x48},
        {{0x80, 0x3E}, 16000},
        {{0x01, 0x02, 0x03}, 0x030201},
        {{0x48, 0, 0, 0}, 72},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x07}, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(Container::littleEndianUInt32(c.bytes), c.value) << c.bytes.size() << " bytes";
}

TEST(EncryptedAudioFormatTest, ClosingAHandleTellsThePlatformError)
{
    TestSupport::TemporaryFolder folder{"korvane-container"};
    const auto path = folder.path() / "close.bin";
    std::ofstream(path) << "x";
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(handle, 0);
    EXPECT_TRUE(Container::closeFileHandle(handle).has_value());
    // No open file ever has the number -1, so this fails with EBADF whatever else the process
    // holds open.
    EXPECT_EQ(Container::closeFileHandle(-1),
              std::unexpected(RecordingContainerError{RecordingContainerError::Kind::fileSystem, EBADF}))
        << "no open handle";
}

TEST(SealedTextTest, SealsOpensAndPassesPlainText)
{
    const auto key = testKey();
    const std::string json = R"({"id":"rec-0001-abcd"})";
    // The span only views the string, so json must live as long as it is used.
    const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(json.data()), json.size()};
    auto sealed = Container::sealText(bytes, key, recordingID);
    ASSERT_TRUE(sealed.has_value());
    // The prefix is what tells sealed text from plain text when it is opened.
    EXPECT_TRUE(sealed->starts_with("AES1:"));
    auto opened = Container::openSealedText(*sealed, key, recordingID);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(std::string(opened->begin(), opened->end()), json);

    struct Case {
        const char* name;
        std::string text;
        std::string associated;
        RecordingContainerError::Kind kind;
    };
    // Base64 turns 4 characters into 3 bytes, so 36 give 27, one fewer than nonce and tag need.
    // The 40 dashes would give 30 bytes, enough for a record, so they are refused for their
    // alphabet and not for their length. Only the first case reaches the cipher, which is why its
    // kind differs.
    const std::vector<Case> cases{
        {"another associated text", *sealed, "rec-0002-abcd", RecordingContainerError::Kind::cipher},
        {"27 decoded bytes", "AES1:" + std::string(36, 'A'), recordingID, RecordingContainerError::Kind::corrupt},
        {"not Base64", "AES1:****", recordingID, RecordingContainerError::Kind::corrupt},
        {"url alphabet", "AES1:" + std::string(40, '-'), recordingID, RecordingContainerError::Kind::corrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = Container::openSealedText(c.text, key, c.associated);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.kind);
    }
    // Text without the prefix comes back byte for byte, and neither the key nor the identifier
    // changes it.
    auto plain = Container::openSealedText(json, key, recordingID);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(std::string(plain->begin(), plain->end()), json);
}

} // namespace
