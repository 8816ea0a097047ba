// The state of one document extraction run: its languages, deadline and progress reports.

#include "ToolsDocuments/LocalDocumentExtractor.h"

#include "ToolsDocuments/TextTools.h"

#include "ToolsDocuments/LocalVision.h"

#include "DesktopAgent/Ollama/OllamaClient.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <set>
#include <thread>

namespace ToolsDocuments {

// The clock is read right here, so it may not be null; the recognizer is only stored and is first
// used when a page is recognized.
Extraction::Extraction(LocalDocumentExtractionOptions options_, std::shared_ptr<TextRecognizer> recognizer_,
                       std::shared_ptr<const DesktopCore::Clock> clock_, DesktopCore::CancellationToken token_)
    : options(std::move(options_)), recognizer(std::move(recognizer_)), clock(std::move(clock_)), token(std::move(token_))
{
    languages = options.languages.empty() ? OCRLanguage::defaultLanguages : options.languages;
    // Zero, a negative value or NaN fails the comparison and gets the default timeout, so a run
    // cannot start without a time limit.
    const double seconds = options.timeout > 0 ? options.timeout : LocalDocumentExtractionOptions::defaultTimeout;
    // The deadline is fixed once and shared by the whole run, not renewed per page. A monotonic
    // clock keeps it unaffected by changes to the system time.
    deadline = clock->monotonicNow() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// Turns negative once the deadline has passed, so callers test for zero or less before they use it
// as a budget.
double Extraction::secondsLeft() const
{
    return std::chrono::duration<double>(deadline - clock->monotonicNow()).count();
}

void Extraction::report(LocalDocumentProgress::Stage stage, std::optional<std::int64_t> page, std::optional<std::int64_t> total,
                        double progress) const
{
    if (options.onProgress) options.onProgress(LocalDocumentProgress{stage, page, total, progress});
}

// Takes its list by value because it sorts and deduplicates it. Input {7, 2, 1, 3, 3} becomes 1,
// 2, 3, 7 and returns "1-3, 7"; an empty list returns a word, so a warning never shows a gap.
std::string pageRanges(std::vector<std::int64_t> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    if (numbers.empty()) return "geen";
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < numbers.size()) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        parts.push_back(i == j ? std::to_string(numbers[i]) : std::to_string(numbers[i]) + "-" + std::to_string(numbers[j]));
        i = j + 1;
    }
    return TextTools::join(parts, ", ");
}

// Keeps three outcomes apart: a result, an empty optional when the budget ran out, and an error
// from the recognizer itself.
std::expected<std::optional<OCRResult>, ExtractionError> recognizeWithDeadline(const Extraction& extraction, std::shared_ptr<Bitmap> image,
                                                                               double budgetSeconds)
{
    // Cancelling the child stops this one recognition and leaves the token of the run untouched,
    // so later pages can go on.
    DesktopCore::CancellationToken child = extraction.token.child();
    // The thread can outlive both this call and the extraction, so it works on its own copies and
    // shared pointers, never on a reference to the extraction.
    auto recognizer = extraction.recognizer;
    auto languages = extraction.languages;
    auto task = std::make_shared<std::packaged_task<std::expected<OCRResult, ExtractionError>()>>(
        [recognizer, image, languages, child] { return recognizer->recognize(*image, languages, child); });
    auto future = task->get_future();
    // The thread is detached and the future comes from a packaged_task, whose destructor does not
    // wait. With std::async, leaving after a timeout would block until the recognition had ended.
    std::thread([task] { (*task)(); }).detach();
    const auto budget = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(std::max(0.0, budgetSeconds)));
    if (future.wait_for(budget) != std::future_status::ready) {
        child.cancel(); // the sleeper won: stop the recognition and go on without it
        return std::optional<OCRResult>();
    }
    auto result = future.get();
    if (!result) return std::unexpected(result.error());
    return std::optional<OCRResult>(std::move(*result));
}


// An empty optional means there is no description and the caller keeps what it has. Cancellation
// is the only error returned; a failing model becomes a warning.
std::expected<std::optional<std::string>, ExtractionError> describeWithVision(const Bitmap& image, std::int64_t number, std::int64_t total,
                                                                              double progress, Extraction& extraction)
{
    const auto& vision = extraction.options.vision;
    if (!vision || vision->mode == LocalVisionMode::off || extraction.visionCalls >= vision->maxCalls)
        return std::optional<std::string>();
    if (extraction.cancelled()) return std::unexpected(ExtractionError::cancelled());
    if (extraction.pastDeadline()) {
        extraction.incomplete = true;
        return std::optional<std::string>();
    }
    // Counted before the encoding and the request, so failed attempts also use up maxCalls.
    ++extraction.visionCalls;
    extraction.report(LocalDocumentProgress::Stage::vision, number, total, progress);
    auto jpeg = TextRecognizer::jpegData(image, 1568, 0.85);
    if (!jpeg) return std::optional<std::string>();
    // Without a given reader the picture goes to this computer's own model server.
    std::shared_ptr<VisionTranscribing> reader = extraction.options.visionReader;
    if (!reader)
        reader = std::make_shared<OllamaVisionTranscriber>(std::make_shared<DesktopAgent::OllamaClient>(DesktopAgent::OllamaClient::defaultBaseURL()));
    auto text = reader->transcribe(vision->model, *jpeg, extraction.token);
    if (!text) {
        // The token is checked as well as the error, because a cancelled request may come back as
        // some other failure.
        if (extraction.cancelled() || text.error().isCancelled()) return std::unexpected(ExtractionError::cancelled());
        extraction.warnings.push_back("Het lokale beeldmodel " + vision->model + " kon pagina " + std::to_string(number) +
                                      " niet lezen: " + TextTools::prefixCharacters(text.error().description(), 200));
        return std::optional<std::string>();
    }
    if (text->empty()) return std::optional<std::string>();
    // Only pages with a non-empty description are listed; the image handler reads this list to
    // word its closing warning.
    extraction.visionPages.push_back(number);
    return std::optional<std::string>(std::move(*text));
}

} // namespace ToolsDocuments
