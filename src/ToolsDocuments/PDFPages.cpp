// Opening a PDF, reading its pages' text, size and content, and classifying and rendering them.

#include "ToolsDocuments/PDFPages.h"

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

#include <cmath>
#include <functional>
#include <mutex>

namespace ToolsDocuments {

PDFPageKind classifyPDFPage(std::int64_t t, std::int64_t images, std::int64_t paths)
{
    if (t >= 200) return PDFPageKind::text;
    if (t >= 25) return images > 0 ? PDFPageKind::mixed : PDFPageKind::text;
    return images <= 0 && paths < 150 ? PDFPageKind::empty : PDFPageKind::scan;
}

std::optional<double> pdfRenderScale(double width, double height)
{
    const double full = 300.0 / 72.0;
    const double longest = std::max(width, height);
    if (!std::isfinite(longest) || longest <= 0) return full;
    double c = 5000.0 / longest;
    if (c >= full) c = full;
    else if (c < 0.5) return std::nullopt;
    return std::round(c * 100) / 100;
}

namespace {

void silence(const std::string&, void*) {}

// The resources a content stream names its XObjects in: its own first, then those of the streams that drew it.
using ResourceChain = std::vector<QPDFObjectHandle>;

// Counts operators of one content stream; forms found are queued and scanned after it.
class Scanner : public QPDFObjectHandle::ParserCallbacks {
public:
    Scanner(ContentCounter& counter, ResourceChain resources) : counter_(counter), resources_(std::move(resources)) {}
    std::vector<std::pair<QPDFObjectHandle, ResourceChain>> forms; // (stream, its resources)

    void handleObject(QPDFObjectHandle object) override
    {
        if (object.isInlineImage()) {
            ++counter_.images;
            return;
        }
        if (!object.isOperator()) {
            lastName_ = object.isName() ? object.getName() : std::string();
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "f" || op == "F" || op == "f*" || op == "S" || op == "s" || op == "B" || op == "B*" || op == "b" || op == "b*") {
            ++counter_.paths;
        } else if (op == "BI") {
            ++counter_.images;
        } else if (op == "Do" && !lastName_.empty()) {
            drawn(lastName_);
        }
        lastName_.clear();
    }
    void handleEOF() override {}

private:
    void drawn(const std::string& name)
    {
        QPDFObjectHandle xobject;
        for (QPDFObjectHandle resources : resources_) {
            if (!resources.isDictionary()) continue;
            QPDFObjectHandle xobjects = resources.getKey("/XObject");
            if (xobjects.isDictionary() && xobjects.hasKey(name)) {
                xobject = xobjects.getKey(name);
                break;
            }
        }
        if (!xobject.isInitialized() || !xobject.isStream()) return;
        QPDFObjectHandle subtype = xobject.getDict().getKey("/Subtype");
        if (!subtype.isName()) return;
        if (subtype.getName() == "/Image") {
            ++counter_.images;
        } else if (subtype.getName() == "/Form") {
            QPDFObjectHandle own = xobject.getDict().getKey("/Resources");
            ResourceChain chain{own.isDictionary() ? own : xobject.getDict()};
            chain.insert(chain.end(), resources_.begin(), resources_.end());
            forms.emplace_back(xobject, std::move(chain));
        }
    }

    ContentCounter& counter_;
    ResourceChain resources_;
    std::string lastName_;
};

void scanStream(const std::function<void(QPDFObjectHandle::ParserCallbacks&)>& parse, ResourceChain resources, int depth,
                ContentCounter& counter)
{
    Scanner scanner(counter, std::move(resources));
    try {
        parse(scanner);
    } catch (...) {
        // A damaged stream counts what was read before the damage.
    }
    if (depth + 1 > 3) return;
    for (auto& [stream, formResources] : scanner.forms) {
        if (counter.scannedForms > 199) continue;
        ++counter.scannedForms;
        QPDFObjectHandle formStream = stream;
        scanStream([&](QPDFObjectHandle::ParserCallbacks& callbacks) { formStream.parseAsContents(&callbacks); }, formResources,
                   depth + 1, counter);
    }
}

} // namespace

struct PDFDocument::State {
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
        qpdfTried = true;
        try {
            auto opened = std::make_unique<QPDF>();
            opened->setSuppressWarnings(true);
            opened->setAttemptRecovery(true);
            opened->processMemoryFile("document.pdf", bytes.data(), bytes.size());
            qpdfPages = QPDFPageDocumentHelper(*opened).getAllPages();
            qpdf = std::move(opened);
        } catch (...) {
            qpdfPages.clear(); // no counts: every page counts 0 images and 0 paths
        }
    }
};

PDFDocument::~PDFDocument() = default;

std::expected<std::unique_ptr<PDFDocument>, PDFDocument::OpenError> PDFDocument::open(const std::string& bytes)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { poppler::set_debug_error_function(&silence, nullptr); });
    std::unique_ptr<PDFDocument> pdf(new PDFDocument());
    pdf->state_ = std::make_unique<State>();
    pdf->state_->bytes = bytes;
    std::vector<char> raw(bytes.begin(), bytes.end());
    pdf->state_->document.reset(poppler::document::load_from_data(&raw));
    if (!pdf->state_->document) {
        // poppler refuses a locked document when no password opens it.
        if (bytes.find("/Encrypt") != std::string::npos) return std::unexpected(OpenError::locked);
        return std::unexpected(OpenError::invalid);
    }
    if (pdf->state_->document->is_locked() && pdf->state_->document->unlock("", "")) return std::unexpected(OpenError::locked);
    return pdf;
}

std::int64_t PDFDocument::pageCount() const { return state_->document->pages(); }

std::optional<std::string> PDFDocument::pageText(std::int64_t index) const
{
    std::lock_guard guard(state_->lock);
    std::unique_ptr<poppler::page> page(state_->document->create_page(static_cast<int>(index)));
    if (!page) return std::nullopt;
    poppler::byte_array utf8 = page->text().to_utf8();
    return std::string(utf8.begin(), utf8.end());
}

ContentCounter PDFDocument::pageContent(std::int64_t index) const
{
    ContentCounter counter;
    std::lock_guard guard(state_->lock);
    state_->openContents();
    if (index < 0 || index >= static_cast<std::int64_t>(state_->qpdfPages.size())) return counter;
    QPDFPageObjectHelper page = state_->qpdfPages[static_cast<std::size_t>(index)];
    try {
        QPDFObjectHandle resources = page.getAttribute("/Resources", false);
        scanStream([&](QPDFObjectHandle::ParserCallbacks& callbacks) { page.parseContents(&callbacks); }, {resources}, 0, counter);
    } catch (...) {
    }
    return counter;
}

std::optional<std::pair<double, double>> PDFDocument::pageSize(std::int64_t index) const
{
    std::lock_guard guard(state_->lock);
    std::unique_ptr<poppler::page> page(state_->document->create_page(static_cast<int>(index)));
    if (!page) return std::nullopt;
    poppler::rectf box = page->page_rect(poppler::crop_box);
    double width = box.width(), height = box.height();
    auto orientation = page->orientation();
    if (orientation == poppler::page::landscape || orientation == poppler::page::seascape) std::swap(width, height);
    return std::pair{width, height};
}

std::shared_ptr<Bitmap> PDFDocument::renderPage(std::int64_t index, double scale) const
{
    std::lock_guard guard(state_->lock);
    std::unique_ptr<poppler::page> page(state_->document->create_page(static_cast<int>(index)));
    if (!page) return nullptr;
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(0xffffffff);
    renderer.set_image_format(poppler::image::format_argb32);
    poppler::image image = renderer.render_page(page.get(), 72.0 * scale, 72.0 * scale);
    if (!image.is_valid()) return nullptr;
    return bitmapFromARGB32(reinterpret_cast<const unsigned char*>(image.const_data()), image.width(), image.height(),
                            image.bytes_per_row());
}

} // namespace ToolsDocuments
