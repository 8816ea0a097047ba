/*
 * Reads an encrypted recording into memory in one call, gathering the pieces that the reader's
 * walk hands out into one buffer and taking the sample rate and truncation mark from the walk's
 * result.
 */
#pragma once

#include "DesktopCore/RecordingContainer.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace TestSupport {

// A recording read whole: the good records' samples in file order, as the tests compare them.
struct RecordingContents {
    DesktopCore::Bytes pcm;
    std::uint32_t sampleRate = 16000;
    std::optional<std::uint64_t> truncatedAt;
};

// Returns either the whole contents or the walk's error; samples gathered before an error are
// discarded with the local contents.
inline std::expected<RecordingContents, DesktopCore::RecordingContainerError>
readRecording(const std::filesystem::path& path, std::span<const std::uint8_t> key, std::string_view id,
              bool allowTruncation)
{
    RecordingContents contents;
    auto walked = DesktopCore::EncryptedAudioReader::walk(path, key, id, allowTruncation,
                                                          [&](std::span<const std::uint8_t> pcm) {
                                                              // Each piece is appended, because the span is only a
                                                              // view of the samples.
                                                              contents.pcm.insert(contents.pcm.end(), pcm.begin(), pcm.end());
                                                              return true;
                                                          });
    if (!walked) return std::unexpected(walked.error());
    // Replaces the default of 16000 with the rate the walk reports.
    contents.sampleRate = walked->sampleRate;
    contents.truncatedAt = walked->truncatedAt;
    return contents;
}

} // namespace TestSupport
