// A PDF read by poppler (text, geometry, rendering) and qpdf (what each page's content draws).

#include "DocumentEngines/PopplerTesseract.h"

// Answers questions about the pages of a PDF held in memory: poppler gives text, size and bitmap,
// qpdf the counts of images and painted paths. openPopplerPDF() fills a State that the returned
// PopplerPDFSource owns, and the methods that work on a page hold its lock throughout. qpdf opens
// on the first pageContent(), which runs scanContentStream(); its Scanner leaves the forms it
// meets in the ContentCounter for the next level. withCropBoxesAtMediaBoxes() works on bytes
// alone, before a document is opened. The macro must precede the qpdf headers, which read it.
#define POINTERHOLDER_TRANSITION 4
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace DocumentEngines {

// A page's or form's content with the resources its names resolve in: its own first, then those of
// the streams that drew it.
struct ContentStream {
    QPDFObjectHandle contents; // a stream, or for a page an array of streams
    // Searched from the front, and the first dictionary that knows a name wins, so a form's own
    // names hide those of its parents.
    std::vector<QPDFObjectHandle> resources;
};

namespace {

void silence(const std::string&, void*) {}

// The operator handlers of one content stream's scan, the counter their context.
class Scanner final : public QPDFObjectHandle::ParserCallbacks {
public:
    // Both are kept as references and must outlive the scanner.
    Scanner(const ContentStream& stream, ContentCounter& counter) : stream_(stream), counter_(counter) {}
    const ContentStream& stream() const { return stream_; }
    // The current operator's last operand when it is a name, taken once.
    std::optional<std::string> popName() { return std::exchange(name_, std::nullopt); }

    void handleObject(QPDFObjectHandle object) override;
    void handleEOF() override {}

private:
    const ContentStream& stream_;
    ContentCounter& counter_;
    // In "/Im1 Do" the name arrives first and is kept here until the operator Do takes it.
    std::optional<std::string> name_;
};

void handleXObject(Scanner& scanner, ContentCounter& counter)
{
    const auto name = scanner.popName();
    if (!name) return;
    QPDFObjectHandle xobject;
    for (QPDFObjectHandle resources : scanner.stream().resources) {
        if (!resources.isDictionary()) continue;
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (xobjects.isDictionary() && xobjects.hasKey(*name)) {
            xobject = xobjects.getKey(*name);
            break;
        }
    }
    // The handle stays uninitialised when no dictionary knows the name; such a Do counts nothing.
    if (!xobject.isInitialized() || !xobject.isStream()) return;
    QPDFObjectHandle dictionary = xobject.getDict();
    QPDFObjectHandle subtype = dictionary.getKey("/Subtype");
    if (!subtype.isName()) return;
    if (subtype.getName() == "/Image") {
        ++counter.images;
    } else if (subtype.getName() == "/Form") {
        // A form without a /Resources dictionary puts its stream dictionary first in the list;
        // names not found there are looked up in the parents' resources.
        QPDFObjectHandle own = dictionary.getKey("/Resources");
        auto form = std::make_shared<ContentStream>(ContentStream{xobject, {own.isDictionary() ? own : dictionary}});
        const auto& parents = scanner.stream().resources;
        form->resources.insert(form->resources.end(), parents.begin(), parents.end());
        // The form is only queued, so that the current stream is parsed to its end before another
        // scan begins.
        counter.forms.push_back(std::move(form));
    }
}

void Scanner::handleObject(QPDFObjectHandle object)
{
    if (!object.isOperator()) {
        // An operand that is not a name clears the stored one, so only a name directly before the
        // operator counts.
        name_ = object.isName() ? std::optional(object.getName()) : std::nullopt;
        return;
    }
    const std::string op = object.getOperatorValue();
    // The operators that fill or stroke a path. Each counts once however many shapes the path
    // holds: two rectangles and one "f" make 1. "n", which ends a path without painting, is not
    // counted.
    if (op == "f" || op == "F" || op == "f*" || op == "S" || op == "s" || op == "B" || op == "B*" || op == "b" ||
        op == "b*") {
        ++counter_.paths;
    } else if (op == "BI" || op == "EI") { // an inline image
        ++counter_.images;
    } else if (op == "Do") {
        handleXObject(*this, counter_);
    }
    // Operands belong to one operator, so a name given to "gs" must not reach a later Do.
    name_.reset();
}

void scanContentStream(const ContentStream& stream, int depth, ContentCounter& counter)
{
    Scanner scanner(stream, counter);
    try {
        QPDFObjectHandle::parseContentStream(stream.contents, &scanner);
    } catch (...) {
        // A damaged stream counts what was read before the damage.
    }
    // Emptied before the recursion, because the nested scans queue their own forms in the same
    // list.
    const auto forms = std::exchange(counter.forms, {});
    // The page is depth 0 and its forms are scanned at depths 1, 2 and 3. Forms found at depth 3
    // are dropped, which also ends the recursion of a form that draws itself.
    if (depth + 1 > 3) return;
    for (const auto& form : forms) {
        // The count runs over the whole page and not per level; 0 to 199 pass, which makes 200
        // scans. A form drawn twice uses two of them.
        if (counter.scannedForms > 199) continue;
        ++counter.scannedForms;
        scanContentStream(*form, depth + 1, counter);
    }
}

// The page's crop box drawn on white at `scale`, its sides turned with the page's quarter turns.
std::optional<RenderedPage> renderPDFPageImage(const poppler::page& page, double scale)
{
    const poppler::rectf box = page.page_rect(poppler::crop_box);
    const auto orientation = page.orientation();
    const bool turned = orientation == poppler::page::landscape || orientation == poppler::page::seascape;
    // A 612 by 792 box on a landscape page at scale 2 becomes 1584 by 1224 pixels.
    const double width = std::round((turned ? box.height() : box.width()) * scale);
    const double height = std::round((turned ? box.width() : box.height()) * scale);
    // Written as negated comparisons so that a NaN, for which every comparison is false, is
    // refused too.
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) return std::nullopt;
    // poppler sizes its bitmaps in ints: at most 2 GiB of 4-byte pixels can be made.
    if (width * height * 4 > std::numeric_limits<int>::max()) return std::nullopt;
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(0xffffffff);
    renderer.set_image_format(poppler::image::format_argb32);
    // PDF units are 1/72 inch, so 72 dpi gives one pixel per unit at scale 1, and scale 2 gives
    // 144 dpi.
    poppler::image image = renderer.render_page(&page, 72.0 * scale, 72.0 * scale, 0, 0, static_cast<int>(width),
                                                static_cast<int>(height));
    if (!image.is_valid() || image.width() <= 0 || image.height() <= 0 || image.bytes_per_row() <= 0)
        return std::nullopt;
    RenderedPage rendered;
    rendered.width = image.width();
    rendered.height = image.height();
    rendered.bytesPerRow = image.bytes_per_row();
    // Uses the row length in bytes, which may include padding, so readers must step by bytesPerRow
    // and not by width * 4. The casts make the product a size_t.
    rendered.data.resize(static_cast<std::size_t>(rendered.bytesPerRow) * static_cast<std::size_t>(rendered.height));
    std::memcpy(rendered.data.data(), image.const_data(), rendered.data.size());
    return rendered;
}

struct State {
    // qpdf reads from this buffer without copying it, so it must stay unchanged while qpdf lives.
    // Declared first, it is destroyed last.
    std::string bytes;
    std::unique_ptr<poppler::document> document;
    std::unique_ptr<QPDF> qpdf;
    std::vector<QPDFPageObjectHelper> qpdfPages;
    bool qpdfTried = false;
    mutable std::mutex lock; // poppler documents are not safe for concurrent use

    // The content-stream reader opens only when a page's content has to be counted.
    void openContents()
    {
        if (qpdfTried) return;
        // Set before the attempt, so a file that qpdf cannot open is not parsed again for each
        // page. The caller must hold the lock.
        qpdfTried = true;
        try {
            auto opened = std::make_unique<QPDF>();
            opened->setSuppressWarnings(true);
            opened->setAttemptRecovery(true);
            opened->processMemoryFile("document.pdf", bytes.data(), bytes.size());
            qpdfPages = QPDFPageDocumentHelper(*opened).getAllPages();
            // Moving the pointer leaves the QPDF object where it is, so the page helpers made from
            // it stay valid.
            qpdf = std::move(opened);
        } catch (...) {
            qpdfPages.clear(); // no counts: every page counts 0 images and 0 paths
        }
    }
};

class PopplerPDFSource final : public PDFSource {
public:
    explicit PopplerPDFSource(std::unique_ptr<State> state) : state_(std::move(state)) {}
    std::int64_t pageCount() const override { return state_->document->pages(); }
    std::optional<std::string> pageText(std::int64_t index) const override;
    ContentCounter pageContent(std::int64_t index) const override;
    std::optional<std::pair<double, double>> pageSize(std::int64_t index) const override;
    std::optional<RenderedPage> renderPage(std::int64_t index, double scale) const override;

private:
    std::unique_ptr<State> state_;
};

} // namespace

std::expected<std::unique_ptr<PDFSource>, PDFOpenError> openPopplerPDF(const std::string& bytes)
{
    static std::once_flag quiet;
    // The handler is global to poppler, so one call per process is enough.
    std::call_once(quiet, [] { poppler::set_debug_error_function(&silence, nullptr); });
    auto state = std::make_unique<State>();
    state->bytes = bytes;
    // poppler takes over the contents of the vector it loads, so it gets a copy and state->bytes
    // remains for qpdf.
    std::vector<char> raw(bytes.begin(), bytes.end());
    state->document.reset(poppler::document::load_from_data(&raw));
    if (!state->document) {
        // poppler refuses a locked document when no password opens it.
        if (bytes.find("/Encrypt") != std::string::npos) return std::unexpected(PDFOpenError::locked);
        return std::unexpected(PDFOpenError::invalid);
    }
    // unlock() returns whether the document is still locked, so true means that the empty
    // passwords did not open it.
    if (state->document->is_locked() && state->document->unlock("", "")) return std::unexpected(PDFOpenError::locked);
    return std::make_unique<PopplerPDFSource>(std::move(state));
}

std::string withCropBoxesAtMediaBoxes(const std::string& bytes)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("page areas", bytes.data(), bytes.size());
        for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            auto media = page.getMediaBox();
            // Written on the page itself, where it overrides an inherited crop box. A page with
            // media box 0 0 612 792 and crop box 36 36 576 756 then measures 612 by 792 instead of
            // 540 by 720.
            if (media.isRectangle()) page.getObjectHandle().replaceKey("/CropBox", QPDFObjectHandle::newFromRectangle(media.getArrayAsRectangle()));
        }
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.write();
        const auto buffer = writer.getBufferSharedPointer();
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (...) {
        return bytes;
    }
}

std::optional<std::string> PopplerPDFSource::pageText(std::int64_t index) const
{
    std::lock_guard guard(state_->lock);
    // create_page() hands over ownership. The page is declared after the guard and so is destroyed
    // while the lock is still held.
    std::unique_ptr<poppler::page> page(state_->document->create_page(static_cast<int>(index)));
    if (!page) return std::nullopt;
    poppler::byte_array utf8 = page->text().to_utf8();
    return std::string(utf8.begin(), utf8.end());
}

ContentCounter PopplerPDFSource::pageContent(std::int64_t index) const
{
    ContentCounter counter;
    std::lock_guard guard(state_->lock);
    state_->openContents();
    // Also covers a file qpdf could not open: its page list is empty, and the zero counts are
    // returned.
    if (index < 0 || index >= static_cast<std::int64_t>(state_->qpdfPages.size())) return counter;
    QPDFPageObjectHelper page = state_->qpdfPages[static_cast<std::size_t>(index)];
    try {
        // getAttribute() also finds /Resources inherited from the page tree; false asks for no
        // private copy, as the dictionary is only read.
        const ContentStream contents{page.getObjectHandle().getKey("/Contents"),
                                     {page.getAttribute("/Resources", false)}};
        scanContentStream(contents, 0, counter);
    } catch (...) {
    }
    return counter;
}

std::optional<std::pair<double, double>> PopplerPDFSource::pageSize(std::int64_t index) const
{
    std::lock_guard guard(state_->lock);
    std::unique_ptr<poppler::page> page(state_->document->create_page(static_cast<int>(index)));
    if (!page) return std::nullopt;
    poppler::rectf box = page->page_rect(poppler::crop_box);
    double width = box.width(), height = box.height();
    auto orientation = page->orientation();
    // The same turn as in renderPDFPageImage(), so this size times the scale, rounded, is the
    // bitmap's size.
    if (orientation == poppler::page::landscape || orientation == poppler::page::seascape) std::swap(width, height);
    return std::pair{width, height};
}

std::optional<RenderedPage> PopplerPDFSource::renderPage(std::int64_t index, double scale) const
{
    std::lock_guard guard(state_->lock);
    std::unique_ptr<poppler::page> page(state_->document->create_page(static_cast<int>(index)));
    if (!page) return std::nullopt;
    return renderPDFPageImage(*page, scale);
}

} // namespace DocumentEngines
