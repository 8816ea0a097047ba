// The steps of handing a local recording over: its audio up, the backend's transcription, the text stored.

#include "Korvane/Transcription/TranscriptionModel.h"

namespace Korvane {

// The record is moved into the chain, so the caller has to continue with the one returned.
std::expected<LocalRecording, TranscriptionFailure> TranscriptionModel::uploadRecording(TranscriptionUpload& chain,
                                                                                        LocalRecording record)
{
    return chain.upload(std::move(record));
}

// The outcome's text is dropped here: the callback learns only whether processing succeeded, or
// with which failure.
void TranscriptionModel::processRecording(const std::shared_ptr<TranscriptionUpload>& chain, LocalRecording record,
                                          std::function<void(std::expected<void, TranscriptionFailure>)> done)
{
    chain->process(std::move(record), this, [done = std::move(done)](TranscriptionUpload::Outcome text) {
        done(text ? std::expected<void, TranscriptionFailure>() : std::unexpected(text.error()));
    });
}

// Takes the transcribed text from the caller, since processRecording does not pass it on.
std::expected<void, TranscriptionFailure>
TranscriptionModel::completeTranscription(TranscriptionUpload& chain, LocalRecording record, const std::string& text)
{
    return chain.complete(std::move(record), text);
}

} // namespace Korvane
