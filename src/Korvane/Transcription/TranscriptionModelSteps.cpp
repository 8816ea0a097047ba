// The worker-side steps of handing a local recording over: its audio up, the backend's transcription, the text
// stored.

#include "Korvane/Transcription/TranscriptionModel.h"

namespace Korvane {

std::expected<LocalRecording, TranscriptionFailure> TranscriptionModel::uploadRecording(TranscriptionUpload& chain,
                                                                                        LocalRecording record)
{
    // Audio an earlier attempt got into the cloud and listed goes straight to processing: nothing is
    // read, sent or written again.
    if (record.status == LocalRecording::Status::processing && record.fileId) return record;
    return chain.upload(std::move(record));
}

std::expected<void, TranscriptionFailure> TranscriptionModel::processRecording(TranscriptionUpload& chain,
                                                                               const LocalRecording& record)
{
    auto text = chain.process(record);
    if (!text) return std::unexpected(text.error());
    return completeTranscription(chain, record, *text);
}

std::expected<void, TranscriptionFailure>
TranscriptionModel::completeTranscription(TranscriptionUpload& chain, LocalRecording record, const std::string& text)
{
    return chain.complete(std::move(record), text);
}

} // namespace Korvane
