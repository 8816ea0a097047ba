// The streamed text generation behind minutes and improvements: the call, its chunks and how it ends.

#include "Korvane/Transcription/TranscriptionModel.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"

#include "CloudBackend/Functions.h"

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Each chunk's change of the minutes is applied on the main thread, in the order the chunks came.
void feedMinutes(const QPointer<TranscriptionModel>& model, const TranscriptGeneration::Chunk& chunk)
{
    onMainThread(model, [model, chunk](TranscriptionModel& target) {
        if (chunk.effect == TranscriptGeneration::ChunkEffect::clear)
            target.setStreamedMinutes({});
        else
            TranscriptionModel::appendStreamedToken(chunk.text, model);
    });
}

} // namespace

void TranscriptionModel::appendStreamedToken(const std::string& content, const QPointer<TranscriptionModel>& model)
{
    if (!model) return;
    if (content == std::string_view("\0", 1)) return model->setStreamedMinutes({});
    model->streamedMinutes_ += content;
    Q_EMIT model->streamedMinutesChanged();
}

std::expected<std::string, TranscriptionModel::GenerationError>
TranscriptionModel::streamGeneration(const TranscriptionWork::Services& services,
                                     const TranscriptGeneration::JSONValueRequest& request, const GenerationSink& sink)
{
    const BackendCallable callable(services.functions, "generateAIResponse", TranscriptGeneration::timeoutSeconds,
                                   services.router.get());
    auto element = callable.stream(TranscriptGeneration::payload(request), [&](const AnyValue& message) {
        const auto chunk = TranscriptGeneration::readChunk(message);
        if (chunk.effect == TranscriptGeneration::ChunkEffect::none) return;
        if (const auto* model = std::get_if<QPointer<TranscriptionModel>>(&sink))
            feedMinutes(*model, chunk);
        else if (auto* text = std::get<std::string*>(sink))
            TranscriptGeneration::apply(chunk, *text);
    });
    if (!element && element.error() == CloudBackend::streamWithoutResult())
        return std::unexpected(GenerationError(GenerationFailure{}));
    if (!element) return std::unexpected(GenerationError(std::move(element.error())));
    const auto result = TranscriptGeneration::GenerationResult::decode(*element);
    if (!result)
        return std::unexpected(GenerationError(
            CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::dataLoss,
                                       "generateAIResponse: the result could not be decoded")));
    if (!result->success) return std::unexpected(GenerationError(GenerationFailure{.message = result->message}));
    return result->data && result->data->response ? *result->data->response : std::string();
}

} // namespace Korvane
