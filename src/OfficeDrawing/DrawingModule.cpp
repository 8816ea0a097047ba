// The drawing module's entry point: the one symbol the programs look up in it.

#include "OfficeDrawing/CairoCanvas.h"
#include "OfficeDrawing/OfficeDrawing.h"
#include "OfficeDrawing/PangoComposer.h"

#include <new>

namespace {

class CairoPangoDrawing final : public OfficeDrawing::Drawing {
public:
    std::unique_ptr<OfficeDrawing::PDFCanvas> pdf(double width, double height, const std::string& defaultFamily) const override
    {
        return OfficeDrawing::CairoCanvas::pdf(width, height, defaultFamily);
    }
    OfficeDrawing::ComposedPDF compose(const std::vector<OfficeDrawing::TextRun>& runs, const OfficeDrawing::ComposedFooter& footer,
                                       OfficeDrawing::ComposedPage page, const std::string& defaultFamily) const override
    {
        return OfficeDrawing::composePDF(runs, footer, page, defaultFamily);
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* korvaneOfficeDrawing()
{
    // Never destroyed, and in the module's own storage: work a pool still runs while the process exits
    // may call it after the module's exit work.
    alignas(CairoPangoDrawing) static unsigned char storage[sizeof(CairoPangoDrawing)];
    static auto* const drawing = new (storage) CairoPangoDrawing;
    return static_cast<OfficeDrawing::Drawing*>(drawing);
}
