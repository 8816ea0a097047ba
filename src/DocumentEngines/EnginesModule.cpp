// The document engines module's entry point: the one symbol the programs look up in it.

#include "DocumentEngines/DocumentEngines.h"
#include "DocumentEngines/PopplerTesseract.h"

#include <new>

namespace {

class PopplerTesseractEngines final : public DocumentEngines::Engines {
public:
    std::expected<std::unique_ptr<DocumentEngines::PDFSource>, DocumentEngines::PDFOpenError> openPDF(const std::string& bytes, DocumentEngines::PDFPageArea area) const override
    {
        return DocumentEngines::openPopplerPDF(area == DocumentEngines::PDFPageArea::mediaBox ? DocumentEngines::withCropBoxesAtMediaBoxes(bytes)
                                                                                              : bytes);
    }
    std::vector<std::string> installedLanguages() const override { return DocumentEngines::tesseractLanguages(); }
    std::expected<std::vector<DocumentEngines::TextPiece>, DocumentEngines::RecognitionFailure>
    recognise(Pix* image, const std::string& languages, const std::function<bool()>& cancelled) const override
    {
        return DocumentEngines::tesseractLines(image, languages, cancelled);
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* korvaneDocumentEngines()
{
    // Never destroyed, and in the module's own storage: work a pool still runs while the process exits
    // may call it after the module's exit work.
    alignas(PopplerTesseractEngines) static unsigned char storage[sizeof(PopplerTesseractEngines)];
    static auto* const engines = new (storage) PopplerTesseractEngines;
    return static_cast<DocumentEngines::Engines*>(engines);
}
