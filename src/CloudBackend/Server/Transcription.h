// The local server's background transcription of recordings in file records.

#pragma once

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Local/LocalBackend.h"

#include "DesktopCore/AnyValue.h"

#include <expected>

#include <memory>
#include <mutex>
#include <string>

namespace CloudBackend {

class TranscriptionWorker;

// Transcribes "bestanden" records' audio in the background with the offline recogniser, one record
// at a time, and writes the outcome into the record. Destroying it waits for the record in hand.
class Transcriptions {
public:
    explicit Transcriptions(LocalBackend& backend);
    ~Transcriptions();
    Transcriptions(const Transcriptions&) = delete;
    Transcriptions& operator=(const Transcriptions&) = delete;

    // Queues the record (its "status" is "verwerken" meanwhile); then "afgerond" with "transcription"
    // {rawSegments [{text, speaker "SPEAKER_00", start, end}], duration}, or "error" with a
    // "statusBericht" saying why (a language without a recogniser here, audio it cannot read).
    void transcribe(const std::string& fileId, const std::string& language);

private:
    LocalBackend& backend_;
    std::mutex mutex_;
    std::unique_ptr<TranscriptionWorker> worker_;
};

// "generateAIResponse" in the mode "task-completion": {op: "transcription", audio: {pcm, sampleRate
// 16000}} with the PCM (signed 16-bit little-endian mono, Base64) recognised by the English offline
// recogniser, the only one here, whatever the turn's language: {segments [{text, speaker "SPEAKER_00",
// start, end}]}, seconds from the start of the sound. Any other "op" is refused as invalid-argument.
std::expected<DesktopCore::AnyValue, BackendError> taskCompletion(const DesktopCore::AnyValue& body);

} // namespace CloudBackend
