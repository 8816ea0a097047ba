// The streamed text generation behind minutes and improvements: the call, its chunks and how it ends.

#include "Korvane/Transcription/TranscriptionModel.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"

#include "CloudBackend/Functions.h"
#include "DesktopCore/CancellationToken.h"

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Each chunk's change of the minutes is applied on the main thread, in the order the chunks came.
void feedMinutes(const QPointer<TranscriptionModel>& model, const TranscriptGeneration::Chunk& chunk)
{
    // The guarded pointer is captured as well as passed, because appendStreamedToken is static and
    // takes the pointer, not the reference.
    onMainThread(model, [model, chunk](TranscriptionModel& target) {
        if (chunk.effect == TranscriptGeneration::ChunkEffect::clear)
            target.setStreamedMinutes({});
        else
            TranscriptionModel::appendStreamedToken(chunk.text, model);
    });
}

// Gives an element that cannot be read the form of a backend error with status dataLoss, so
// callers receive it the same way as a failed call.
CloudBackend::BackendError undecodableElement(std::string_view what)
{
    return CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::dataLoss,
                                      "generateAIResponse: " + std::string(what) + " could not be decoded");
}

} // namespace

// Adds one token to the minutes, or empties them when the token is exactly one NUL character: "A",
// NUL, "B" leaves "B". The explicit length of 1 matters, since a view made from the bare literal
// would be empty and match empty tokens instead.
void TranscriptionModel::appendStreamedToken(const std::string& content, const QPointer<TranscriptionModel>& model)
{
    if (!model) return;
    if (content == std::string_view("\0", 1)) return model->setStreamedMinutes({});
    model->streamedMinutes_ += content;
    Q_EMIT model->streamedMinutesChanged();
}

// The callbacks only record what arrived in the locals below; the outcome is decided after
// streamWithResults has returned. They capture those locals by reference, so they must not run
// later than this call.
std::expected<std::string, TranscriptionModel::GenerationError>
TranscriptionModel::streamGeneration(const TranscriptionWork::Services& services,
                                     const TranscriptGeneration::JSONValueRequest& request, const GenerationSink& sink)
{
    const BackendCallable callable(services.functions, "generateAIResponse", TranscriptGeneration::timeoutSeconds,
                                   services.router.get());
    // Each element is decoded as it arrives, and the first that does not decode ends the stream
    // there: nothing after it reaches the sink or decides the outcome.
    const DesktopCore::CancellationToken stop;
    // A view is enough here because endAt is given string literals only.
    std::optional<std::string_view> undecodable;
    std::optional<TranscriptGeneration::GenerationResult> result;
    const auto endAt = [&](std::string_view what) {
        undecodable = what;
        stop.cancel();
    };
    auto element = callable.streamWithResults(
        TranscriptGeneration::payload(request),
        [&](const AnyValue& message) {
            // Drops elements that are still delivered after the stop was requested.
            if (undecodable) return;
            const auto chunk = TranscriptGeneration::readChunk(message);
            if (!chunk) return endAt("a streamed message");
            if (chunk->effect == TranscriptGeneration::ChunkEffect::none) return;
            // A model as sink is fed through the main thread, while a string is extended right
            // here. A null string pointer discards the text.
            if (const auto* model = std::get_if<QPointer<TranscriptionModel>>(&sink))
                feedMinutes(*model, *chunk);
            else if (auto* text = std::get<std::string*>(sink))
                TranscriptGeneration::apply(*chunk, *text);
        },
        [&](const AnyValue& value) {
            if (undecodable) return;
            result = TranscriptGeneration::GenerationResult::decode(value);
            if (!result) endAt("the result");
        },
        stop);
    // Replaces whatever the call returned, so that a cancellation caused by endAt is not reported
    // in place of the decoding failure.
    if (undecodable) element = std::unexpected(undecodableElement(*undecodable));
    // A stream that ended without a result counts as a generation failure without a message; other
    // call errors are passed on unchanged.
    if (!element && element.error() == CloudBackend::streamWithoutResult())
        return std::unexpected(GenerationError(GenerationFailure{}));
    if (!element) return std::unexpected(GenerationError(std::move(element.error())));
    if (!result) return std::unexpected(GenerationError(GenerationFailure{}));
    if (!result->success) return std::unexpected(GenerationError(GenerationFailure{.message = result->message}));
    // A successful result without a response gives an empty string, not an error.
    return result->data && result->data->response ? *result->data->response : std::string();
}

} // namespace Korvane
