// Builds a sealed recording with the writer and a fixed key, then cuts, overwrites and extends the
// file as the input says, the way a crash or another program leaves it. The readers must never
// crash, and what they accept must hold: every walk gives back a prefix of the samples written, a
// clean read happens only when nothing was lost, and whatever repair keeps reads back cleanly,
// unchanged, and a second repair keeps the same. Anything else aborts.
//
// Input: the rate index, whether the writer finished, then pieces of (length byte, samples) until
// a zero length, then edits of five bytes: op, a 24-bit position, a value.
#include "DesktopCore/RecordingContainer.h"

#include "FuzzInputs.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The container format a recording of `id` is sealed with.
DesktopCore::RecordingContainer::EncryptedAudioFormat audioFormat(std::span<const std::uint8_t> key, std::string_view id)
{
    return {DesktopCore::Bytes(key.begin(), key.end()), std::string(id)};
}

using namespace DesktopCore;

// A recording read whole, the good records' samples in file order, as the transcription's import reads it.
struct Whole {
    Bytes pcm;
    std::uint32_t sampleRate = 16000;
    std::optional<std::uint64_t> truncatedAt;
};

std::optional<Whole> readWhole(const std::filesystem::path& path, std::span<const std::uint8_t> key, std::string_view id,
                               bool allowTruncation)
{
    Whole whole;
    const auto walked = EncryptedAudioReader::walk(path, audioFormat(key, id), allowTruncation, [&](std::span<const std::uint8_t> pcm) {
        whole.pcm.insert(whole.pcm.end(), pcm.begin(), pcm.end());
        return true;
    });
    if (!walked) return std::nullopt;
    whole.sampleRate = walked->sampleRate;
    whole.truncatedAt = walked->truncatedAt;
    return whole;
}

constexpr std::array<std::uint32_t, 5> rates{8000, 16000, 44100, 48000, 192000};
constexpr std::string_view id = "rec-20240101-0001";

void fail(const std::string& source, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", source.c_str(), what);
    std::abort();
}

std::array<std::uint8_t, 32> fixedKey()
{
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return key;
}

std::filesystem::path scratchFile()
{
    const std::filesystem::path folder = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    return folder / ("recording-fuzz-" + std::to_string(::getpid()) + ".wav");
}

std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool isPrefix(const Bytes& part, const Bytes& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

void checkFile(const std::string& source, const std::filesystem::path& path, const std::array<std::uint8_t, 32>& key,
               const Bytes& written, bool untouched, std::uint32_t rate)
{
    Bytes streamed;
    const auto walked = EncryptedAudioReader::walk(path, audioFormat(key, id), true, [&](std::span<const std::uint8_t> pcm) {
        streamed.insert(streamed.end(), pcm.begin(), pcm.end());
        return true;
    });
    const auto lenient = readWhole(path, key, id, true);
    const auto strict = readWhole(path, key, id, false);
    if (walked.has_value() != lenient.has_value()) fail(source, "walk and read disagree on the file");
    if (walked) {
        if (walked->pcmBytes != streamed.size()) fail(source, "the walk's count is not what it streamed");
        if (lenient->pcm != streamed || lenient->truncatedAt != walked->truncatedAt) fail(source, "read is not the walk");
        if (!isPrefix(streamed, written)) fail(source, "a walk gave samples that were never written");
        if (walked->truncatedAt && *walked->truncatedAt < RecordingContainer::firstDataOffset)
            fail(source, "a cut before the first data record");
    }
    if (strict) {
        if (!walked || walked->truncatedAt) fail(source, "a strict read passed a damaged file");
        if (strict->pcm != streamed) fail(source, "strict and lenient reads differ");
    }
    if (untouched) {
        if (!strict) fail(source, "a file as written does not read");
        if (strict->pcm != written) fail(source, "a file as written reads other samples");
        if (strict->sampleRate != rate) fail(source, "a file as written reads another rate");
    }

    const auto repaired = EncryptedAudioReader::repair(path, audioFormat(key, id));
    if (!repaired) return;
    if (!walked) fail(source, "repair kept a file no walk accepts");
    if (*repaired != walked->pcmBytes) fail(source, "repair kept another count than the walk found");
    const auto after = readWhole(path, key, id, false);
    if (!after) fail(source, "a repaired file does not read cleanly");
    if (after->pcm != streamed) fail(source, "repair changed the good samples");
    if (after->sampleRate != walked->sampleRate) fail(source, "repair changed the rate");
    const std::string once = fileBytes(path);
    const auto again = EncryptedAudioReader::repair(path, audioFormat(key, id));
    if (!again || *again != *repaired) fail(source, "a second repair disagrees");
    const auto twice = readWhole(path, key, id, false);
    if (!twice || twice->pcm != streamed || fileBytes(path).size() != once.size()) fail(source, "a second repair changed the file");
}

void check(const std::string& source, const std::string& bytes)
{
    std::size_t at = 0;
    const auto next = [&]() -> std::uint8_t { return at < bytes.size() ? static_cast<std::uint8_t>(bytes[at++]) : 0; };
    const std::uint32_t rate = rates[next() % rates.size()];
    const bool finished = next() % 2 == 0;

    const auto key = fixedKey();
    const auto path = scratchFile();
    std::filesystem::remove(path);
    Bytes written;
    {
        auto writer = EncryptedAudioWriter::create(path, audioFormat(key, id), rate);
        if (!writer) fail(source, "the writer could not create the file");
        for (int piece = 0; piece < 16; ++piece) {
            // Lengths in 16-bit samples, so an odd byte count stays the writer's piece to ignore.
            const std::size_t samples = next();
            if (samples == 0) break;
            Bytes pcm(samples * 2);
            for (auto& byte : pcm) byte = next();
            if (!writer->append(pcm)) fail(source, "append refused whole samples");
            written.insert(written.end(), pcm.begin(), pcm.end());
        }
        const std::array<std::uint8_t, 3> odd{1, 2, 3};
        const auto sizeBefore = writer->fileSize();
        if (!writer->append(odd) || writer->fileSize() != sizeBefore) fail(source, "an odd piece was not ignored");
        if (finished && !writer->finish()) fail(source, "finish failed");
        if (writer->dataBytes() != written.size()) fail(source, "the writer counts other bytes");
    }

    std::string file = fileBytes(path);
    const std::string original = file;
    for (int edit = 0; edit < 32 && at + 5 <= bytes.size(); ++edit) {
        const std::uint8_t op = next();
        const std::size_t position = next() | (static_cast<std::size_t>(next()) << 8) | (static_cast<std::size_t>(next()) << 16);
        const std::uint8_t value = next();
        switch (op % 4) {
        case 0: file.resize(std::min(file.size(), position % (file.size() + 1))); break;
        case 1:
            if (!file.empty()) file[position % file.size()] = static_cast<char>(value);
            break;
        case 2: file.append(value, static_cast<char>(position)); break;
        default:
            // A whole record's length field set, the most likely damage to send a reader astray.
            if (file.size() >= 4) {
                const std::size_t place = position % (file.size() - 3);
                const std::uint32_t length = (static_cast<std::uint32_t>(value) << 24) | static_cast<std::uint32_t>(position);
                for (int i = 0; i < 4; ++i) file[place + i] = static_cast<char>((length >> (8 * i)) & 0xff);
            }
        }
    }
    if (file != original) writeBytes(path, file);
    checkFile(source, path, key, written, file == original && finished, rate);
    std::filesystem::remove(path);
}

} // namespace

int main(int argc, char** argv) { return runOnFuzzInputs(argc, argv, check); }
