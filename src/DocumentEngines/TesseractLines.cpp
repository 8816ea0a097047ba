// Tesseract's recognition of one image into lines with their confidence and box.

#include "DocumentEngines/PopplerTesseract.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <algorithm>

namespace DocumentEngines {

namespace {

// Runs Tesseract over one image and turns each text line into a TextPiece. tesseractLines() starts
// a new engine for each call, and Tesseract asks the caller's function through
// cancelRecognition(), which gets it as an untyped pointer. tesseractLanguages() starts an engine
// only to list the languages.
bool cancelRecognition(void* asked, int) { return (*static_cast<const std::function<bool()>*>(asked))(); }

} // namespace

std::vector<std::string> tesseractLanguages()
{
    std::vector<std::string> found;
    tesseract::TessBaseAPI probe;
    // Init() returns 0 on success; after a failure the list stays empty.
    if (probe.Init(nullptr, nullptr, tesseract::OEM_LSTM_ONLY) == 0) probe.GetAvailableLanguagesAsVector(&found);
    return found;
}

std::expected<std::vector<TextPiece>, RecognitionFailure> tesseractLines(Pix* image, const std::string& languages,
                                                                         const std::function<bool()>& cancelled)
{
    tesseract::TessBaseAPI api;
    if (api.Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) return std::unexpected(RecognitionFailure::notStarted);
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(image);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &cancelRecognition;
    // Points at the caller's own function, which outlives the monitor because both are used only
    // during this call.
    monitor.cancel_this = const_cast<std::function<bool()>*>(&cancelled);
    const int status = api.Recognize(&monitor);
    // Asked before the status is looked at, so a cancelled run is not reported as failed.
    if (cancelled()) return std::unexpected(RecognitionFailure::cancelled);
    if (status != 0) return std::unexpected(RecognitionFailure::failed);
    std::vector<TextPiece> pieces;
    // At least 1, so the divisions below never divide by zero.
    const double width = static_cast<double>(std::max(1, image ? pixGetWidth(image) : 0));
    const double height = static_cast<double>(std::max(1, image ? pixGetHeight(image) : 0));
    std::unique_ptr<tesseract::ResultIterator> iterator(api.GetIterator());
    if (iterator) {
        do {
            std::unique_ptr<char[]> text(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE));
            // In a do loop continue still evaluates the condition, so the iterator moves on.
            if (!text) continue;
            std::string line = text.get();
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            int left = 0, top = 0, right = 0, bottom = 0;
            iterator->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
            // Confidence comes as a percentage, so 87 becomes 0.87. A line from 100 to 300 in an
            // image 1000 wide gets x 0.1 and width 0.2.
            pieces.push_back({line, std::clamp(iterator->Confidence(tesseract::RIL_TEXTLINE) / 100.0, 0.0, 1.0), left / width,
                              top / height, (right - left) / width, (bottom - top) / height});
        } while (iterator->Next(tesseract::RIL_TEXTLINE));
    }
    api.End();
    return pieces;
}

} // namespace DocumentEngines
