/*
 * Loads the recordings and transcripts the speech tests share, and scores recognised text against
 * what was said. Audio goes from bytesOf to rawSamples or a WAVE reader; text goes through words()
 * on both sides before wordErrorRate compares the lists. Unreadable files come back as empty
 * results, so callers check for emptiness themselves.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace SpeechTestData {

// pocketsphinx-testdata's recordings: "goforward.raw" (16 kHz mono, "go forward ten meters") and the
// librivox clips with their transcription.
inline const std::filesystem::path folder = "/usr/share/pocketsphinx/test/data";

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<std::uint8_t> bytesOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline std::vector<std::int16_t> rawSamples(const std::filesystem::path& path)
{
    const auto bytes = bytesOf(path);
    // An odd last byte is dropped by the division.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    // Samples are stored low byte first: the bytes FE FF become 0xFFFE, which is -2 as a signed
    // 16-bit value.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

// Splits at white space and drops the sentence marks, which are not spoken words and would count
// as errors.
inline std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;)
        if (word != "<s>" && word != "</s>") result.push_back(word);
    return result;
}

// Word error rate in percent: the edit distance between the word lists over the reference's length.
inline double wordErrorRate(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis)
{
    // One row of the edit-distance table is enough. It starts as the cost of inserting the first j
    // heard words when nothing was said.
    std::vector<std::size_t> row(hypothesis.size() + 1);
    for (std::size_t j = 0; j < row.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= reference.size(); ++i) {
        // Keeps the value up and to the left, which the loop below overwrites before it is needed.
        // For "go forward" heard as "go four" the last cell ends at 1, a rate of 50 percent.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= hypothesis.size(); ++j) {
            const auto above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0u : 1u)});
            diagonal = above;
        }
    }
    // Extra heard words count too, so the rate can exceed 100. An empty reference gives 0 and
    // avoids dividing by zero.
    return reference.empty() ? 0.0 : 100.0 * static_cast<double>(row.back()) / static_cast<double>(reference.size());
}

struct Clip {
    std::filesystem::path wave;
    std::string transcription;
};

// The librivox clips and what is said in each ("transcription": "<s> words </s> (id)").
inline std::vector<Clip> librivoxClips()
{
    std::vector<Clip> clips;
    std::ifstream in(folder / "librivox/transcription");
    for (std::string line; std::getline(in, line);) {
        // Searching from the end finds the id even if the text has parentheses. "<s> a b </s>
        // (x1)" gives the file x1.wav and the text before the parenthesis; lines without an id are
        // skipped.
        const auto open = line.rfind('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        clips.push_back({folder / "librivox" / (line.substr(open + 1, close - open - 1) + ".wav"), line.substr(0, open)});
    }
    return clips;
}

} // namespace SpeechTestData
