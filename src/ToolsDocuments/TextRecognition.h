// Text recognition of pictures and scanned pages: bitmaps, results, the limiter and the engine.

#pragma once

#include "ToolsDocuments/LocalDocumentModel.h"

#include "DesktopCore/CancellationToken.h"

#include "DocumentEngines/DocumentEngines.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Pix;

namespace ImageCodecs {
class Codecs;
}

namespace ToolsDocuments {

// The image codecs' module; null, with the reason logged, when it cannot be opened: the caller then
// fails as it does on a picture it cannot read.
const ImageCodecs::Codecs* imageCodecs();

// A decoded bitmap (leptonica's, made by the image codecs' module), shared read-only between the
// pipeline and a recognition.
class Bitmap {
public:
    explicit Bitmap(Pix* pix); // takes ownership
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    Pix* pix() const { return pix_; }
    std::int64_t width() const;
    std::int64_t height() const;

private:
    Pix* pix_;
};

struct OCRResult {
    std::string text;
    std::int64_t confidence = 0;
    std::vector<OCRLanguage> languages;
    friend bool operator==(const OCRResult&, const OCRResult&) = default;
};

// Caps how many jobs of one kind run at once; waiters are served first in, first out, and a
// waiter whose token is cancelled leaves the queue with a cancellation.
class AsyncLimiter {
public:
    explicit AsyncLimiter(std::int64_t limit) : limit_(limit) {}
    // True when a slot is held; false when cancelled while waiting (no slot then).
    bool acquire(const DesktopCore::CancellationToken& token);
    void release();
    // Takes a still queued waiter out with a cancellation; one already handed a slot keeps it.
    void cancelWaiter(std::uint64_t id);
    std::int64_t active() const;
    std::size_t waiting() const;
    // Runs between finding every slot held and queueing, outside the lock; lets a test land a
    // release in that gap.
    void setBeforeQueueing(std::function<void()> hook) { beforeQueueing_ = std::move(hook); }

private:
    struct Waiter {
        std::uint64_t id = 0;
        bool granted = false;
        bool cancelled = false;
    };
    mutable std::mutex lock_;
    std::condition_variable changed_;
    const std::int64_t limit_;
    std::int64_t active_ = 0;
    std::uint64_t nextWaiterID_ = 1;
    std::deque<std::shared_ptr<Waiter>> waiters_;
    std::function<void()> beforeQueueing_;
};

// One recognition pass engine (Tesseract here; tests give their own).
class RecognitionEngine {
public:
    virtual ~RecognitionEngine() = default;
    virtual std::expected<OCRResult, ExtractionError> perform(const Bitmap& image, const std::vector<OCRLanguage>& languages,
                                                              const DesktopCore::CancellationToken& token) = 0;
};

// Image files: the frame count and each frame's pixel size.
struct ImageSource {
    std::string bytes;
    std::int64_t frameCount = 0;
    static std::optional<ImageSource> open(std::string bytes);
    std::optional<std::pair<std::int64_t, std::int64_t>> frameSize(std::int64_t index) const;
};

// Recognizes text with a process-wide slot limit and a second pass with all four languages for weak results.
class TextRecognizer {
public:
    static constexpr std::int64_t lowConfidenceThreshold = 60;

    explicit TextRecognizer(std::shared_ptr<RecognitionEngine> engine, std::shared_ptr<AsyncLimiter> limiter = sharedLimiter());
    std::expected<OCRResult, ExtractionError> recognize(const Bitmap& image, const std::vector<OCRLanguage>& languages,
                                                        const DesktopCore::CancellationToken& token) const;

    // One slot, two on machines with eight or more processors.
    static std::shared_ptr<AsyncLimiter> sharedLimiter();
    // The recognizer over Tesseract with the shared limiter.
    static std::shared_ptr<TextRecognizer> shared();

    // One recognised fragment: its text, its confidence (0 to 1) and its box in image fractions,
    // the origin at the top left.
    using Piece = DocumentEngines::TextPiece;
    // Lines by vertical overlap with a line's first piece, paragraph breaks at large gaps, and a
    // character-weighted confidence.
    static OCRResult assembleText(std::vector<Piece> pieces, const std::vector<OCRLanguage>& languages);

    // One frame prepared for recognition (oriented, scaled to a longer side near 2000 or at most
    // 6000, flattened on white); none for more than 120,000,000 pixels.
    static std::shared_ptr<Bitmap> preparedImage(const ImageSource& source, std::int64_t index);
    // The image drawn scaled to exactly width x height over opaque white; none for a size below 1.
    static std::shared_ptr<Bitmap> flattenOnWhite(const Bitmap& image, std::int64_t width, std::int64_t height);
    // Reduces (never enlarges) to the longer side and encodes JPEG at the quality (0 to 1).
    static std::optional<std::string> jpegData(const Bitmap& image, std::int64_t maxPixelSize, double quality);
    // The upright first frame of an image file, reduced and encoded as jpegData does.
    static std::optional<std::string> jpegThumbnail(const std::string& bytes, std::int64_t maxPixelSize,
                                                    double quality);

private:
    std::shared_ptr<RecognitionEngine> engine_;
    std::shared_ptr<AsyncLimiter> limiter_;
};

// Tesseract with its data packages for nld, eng, deu and fra, in the document engines' module.
class TesseractEngine final : public RecognitionEngine {
public:
    std::expected<OCRResult, ExtractionError> perform(const Bitmap& image, const std::vector<OCRLanguage>& languages,
                                                      const DesktopCore::CancellationToken& token) override;
    // The requested languages whose data is installed, joined with "+", each once; every requested
    // one when nothing is known to be installed; "eng", the engine's default, when none remains.
    static std::string languageNames(const std::vector<OCRLanguage>& requested, const std::vector<std::string>& installed);
};

// True when the confidence is below 60 or fewer than 40 non-blank characters were read: a result
// weak enough for the local vision model.
bool pageNeedsVision(std::string_view text, std::int64_t confidence);
// The pipeline's question whether a recognition result goes to the vision model: pageNeedsVision.
bool needsVision(std::string_view text, std::int64_t confidence);

// The Exif orientation (1 to 8) of a JPEG file; 1 when it has none or is no JPEG.
std::int64_t imageOrientation(std::string_view bytes);
// A bitmap of RGB(A) rows, for renderers.
std::shared_ptr<Bitmap> bitmapFromARGB32(const unsigned char* data, int width, int height, int bytesPerRow);

} // namespace ToolsDocuments
