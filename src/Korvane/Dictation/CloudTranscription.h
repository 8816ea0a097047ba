// The platform's cloud transcription as a recogniser of requests.

#pragma once

#include "Korvane/Dictation/RecognitionService.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Functions.h"
#include "CloudBackend/Storage.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace Korvane {

// The platform's own transcription as a recogniser of requests, online only. Each request is one
// utterance: speech until a pause of `pause`, at most `longest`; `quiet` without speech ends it
// empty. The utterance, kept in memory only, goes up as a 16 kHz mono WAV to the user's storage
// folder with a hidden "bestanden" record, "verwerkBestand" transcribes it, the record is watched
// until its "transcription" (or its error) arrives, and object and record are removed afterwards,
// also after a failure or a cancel.
class CloudTranscription final : public RecognitionService {
public:
    struct Endpointing {
        std::chrono::milliseconds pause{800};
        std::chrono::milliseconds longest{15'000};
        std::chrono::milliseconds quiet{5'000};
    };

    struct Services {
        // Empty: the signed-in user's is missing and the service is unavailable.
        std::string uid;
        std::string tenant;
        // Any left empty comes from the configured backend.
        std::shared_ptr<CloudBackend::Storage> storage;
        std::shared_ptr<CloudBackend::Firestore> database;
        std::shared_ptr<CloudBackend::Functions> functions;
        std::function<bool()> offline;
        std::function<std::string()> newIdentifier;
        // How long the record is watched for its transcription.
        std::chrono::seconds transcriptionLimit{120};
        Endpointing endpointing;
    };

    // `locale` is the dictation's tag ("nl-NL"); the backend is asked in its language ("nl").
    CloudTranscription(std::string locale, Services services);

    bool isAvailable() const override;
    bool supportsOnDeviceRecognition() const override { return false; }
    std::shared_ptr<Request> start(Handler handler) override;

    // 16-bit mono 16 kHz PCM as a RIFF/WAVE file.
    static std::vector<std::uint8_t> wave(std::span<const std::int16_t> samples);
    // The text of a "transcription" value: its segments' "text", trimmed and joined by single spaces.
    static std::string transcriptText(const DesktopCore::AnyValue& transcription);

private:
    std::string language_;
    Services services_;
};

} // namespace Korvane
