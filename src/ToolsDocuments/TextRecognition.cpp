// How text is recognised in pictures and scanned pages, and how recognitions are limited.

#include "ToolsDocuments/TextRecognition.h"

#include "ToolsDocuments/TextTools.h"

#include "DesktopCore/Log.h"
#include "DesktopCore/TextMeasures.h"

#include "DocumentEngines/DocumentEngines.h"
#include "ImageCodecs/ImageCodecs.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace ToolsDocuments {

// Recognises text in images and prepares those images, from opening the file bytes to upright,
// scaled bitmaps on white. A recogniser takes a slot from a limiter, lets the engine produce
// positioned pieces, and assembles these into lines with a confidence that decides on a second
// pass. Bitmaps own their Pix and reach the image library through one accessor, which logs and
// yields null when the library is unavailable; callers turn that into an empty result. The limiter
// is the shared mutable state, and each acquired slot has to be released once.
const ImageCodecs::Codecs* imageCodecs()
{
    auto codecs = ImageCodecs::codecs();
    if (codecs) return *codecs;
    DesktopCore::Logger("ToolsDocuments", "Images").error("{}", codecs.error());
    return nullptr;
}

// Takes over the Pix: the destructor releases it, so the caller must not release the same
// reference.
Bitmap::Bitmap(Pix* pix) : pix_(pix) {}
Bitmap::~Bitmap()
{
    if (const auto* codecs = pix_ ? imageCodecs() : nullptr) codecs->release(pix_);
}
std::int64_t Bitmap::width() const
{
    // An empty bitmap, or one without codecs, measures 0, which jpegData relies on to refuse it.
    const auto* codecs = pix_ ? imageCodecs() : nullptr;
    return codecs ? codecs->layout(pix_).width : 0;
}
std::int64_t Bitmap::height() const
{
    const auto* codecs = pix_ ? imageCodecs() : nullptr;
    return codecs ? codecs->layout(pix_).height : 0;
}

// True means the caller holds a slot and must call release; false means the wait was cancelled and
// there is nothing to give back. Waiters are served in order of arrival.
bool AsyncLimiter::acquire(const DesktopCore::CancellationToken& token)
{
    std::uint64_t id = 0;
    {
        std::lock_guard guard(lock_);
        if (active_ < limit_) {
            ++active_;
            return true;
        }
        // The id is drawn before queueing so that the cancel handler can name a waiter that does
        // not exist yet.
        id = nextWaiterID_++;
    }
    // Installed and removed without the lock: the handler takes it, and a token stopped meanwhile
    // runs the handler at once on this thread.
    auto registration = token.onCancel([this, id] { cancelWaiter(id); });
    if (beforeQueueing_) beforeQueueing_();
    // Declared after the registration, so on every return the lock is dropped before the handler
    // is removed.
    std::unique_lock guard(lock_);
    // A release in the gap above found nobody queued and gave its slot back: take it, or this
    // caller would wait with a slot free until some other caller happened to pass by.
    if (active_ < limit_) {
        ++active_;
        return true;
    }
    // A handler that ran before this point found no waiter to cancel. Without this check the
    // caller would queue with nobody left to wake it for the cancellation. The lock stays held
    // until the wait, so a later handler does find the waiter.
    if (token.isCancelled()) return false;
    auto waiter = std::make_shared<Waiter>(Waiter{id});
    waiters_.push_back(waiter);
    // Every change wakes all waiters, so each checks its own flags. Whoever sets a flag also takes
    // the waiter out of the queue, so it is either granted or cancelled, not both.
    changed_.wait(guard, [&] { return waiter->granted || waiter->cancelled; });
    const bool granted = waiter->granted;
    guard.unlock();
    return granted;
}

void AsyncLimiter::release()
{
    std::lock_guard guard(lock_);
    if (!waiters_.empty()) {
        // The active count stays as it is, because the slot changes hands without becoming free.
        // That keeps a newcomer from slipping in ahead of the queue.
        waiters_.front()->granted = true; // the slot passes straight on
        waiters_.pop_front();
        // All waiters share one condition; waking a single one could pick a thread without a slot
        // and leave the chosen one asleep.
        changed_.notify_all();
        return;
    }
    --active_;
}

void AsyncLimiter::cancelWaiter(std::uint64_t id)
{
    std::lock_guard guard(lock_);
    auto found = std::ranges::find_if(waiters_, [id](const std::shared_ptr<Waiter>& waiter) { return waiter->id == id; });
    if (found == waiters_.end()) return; // already handed a slot, or gone
    (*found)->cancelled = true;
    // The waiting thread holds its own reference and can still read the flag after the removal.
    waiters_.erase(found);
    changed_.notify_all();
}

std::int64_t AsyncLimiter::active() const
{
    std::lock_guard guard(lock_);
    return active_;
}

std::size_t AsyncLimiter::waiting() const
{
    std::lock_guard guard(lock_);
    return waiters_.size();
}

TextRecognizer::TextRecognizer(std::shared_ptr<RecognitionEngine> engine, std::shared_ptr<AsyncLimiter> limiter)
    : engine_(std::move(engine)), limiter_(std::move(limiter))
{
}

std::shared_ptr<AsyncLimiter> TextRecognizer::sharedLimiter()
{
    // Two recognitions at once from eight hardware threads up, otherwise one; that includes a
    // count of 0, which means unknown.
    static const auto limiter = std::make_shared<AsyncLimiter>(std::thread::hardware_concurrency() >= 8 ? 2 : 1);
    return limiter;
}

std::shared_ptr<TextRecognizer> TextRecognizer::shared()
{
    static const auto recognizer = std::make_shared<TextRecognizer>(std::make_shared<TesseractEngine>());
    return recognizer;
}

std::expected<OCRResult, ExtractionError> TextRecognizer::recognize(const Bitmap& image, const std::vector<OCRLanguage>& languages,
                                                                    const DesktopCore::CancellationToken& token) const
{
    // Each pass takes and returns its own slot, so other callers can get in between the first and
    // the second.
    auto pass = [&](const std::vector<OCRLanguage>& list) -> std::expected<OCRResult, ExtractionError> {
        if (!limiter_->acquire(token)) return std::unexpected(ExtractionError::cancelled());
        // The token may have been stopped while the slot was being handed over; the slot must go
        // back before leaving.
        if (token.isCancelled()) {
            limiter_->release();
            return std::unexpected(ExtractionError::cancelled());
        }
        auto result = engine_->perform(image, list, token);
        limiter_->release();
        return result;
    };
    auto first = pass(languages);
    if (!first) return first;
    // A second pass is worth its time only for doubtful text from at most three languages. Without
    // any text there is nothing to suggest that a different language would help.
    if (first->confidence >= lowConfidenceThreshold || languages.size() > 3 || first->text.empty()) return first;
    std::vector<OCRLanguage> expanded = languages;
    for (OCRLanguage language : {OCRLanguage::nld, OCRLanguage::eng, OCRLanguage::deu, OCRLanguage::fra})
        if (std::find(languages.begin(), languages.end(), language) == languages.end()) expanded.push_back(language);
    auto second = pass(expanded);
    // A failed or cancelled second pass is returned as such, even though the first gave a result.
    if (!second) return second;
    // The wider language set must win clearly: 50 against 55 keeps the first result, 56 takes the
    // second.
    return second->confidence > first->confidence + 5 ? second : first;
}

OCRResult TextRecognizer::assembleText(std::vector<Piece> pieces, const std::vector<OCRLanguage>& languages)
{
    std::erase_if(pieces, [](const Piece& piece) { return TextTools::trimSpacesTabs(piece.text).empty(); });
    // Lines are built by looking only at the latest one, which works only when the pieces arrive
    // from top to bottom.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.y < b.y; });
    std::vector<std::vector<Piece>> lines;
    for (Piece& piece : pieces) {
        if (!lines.empty()) {
            const Piece& first = lines.back().front();
            // Overlap is measured against the line's first piece, so a line does not creep
            // downwards as pieces join it. With heights of 20 and a first piece at 100, a piece at
            // 108 overlaps by 12 and joins; one at 112 overlaps by 8 and starts a new line.
            double overlap = std::min(first.y + first.height, piece.y + piece.height) - std::max(first.y, piece.y);
            if (overlap > 0.5 * std::min(first.height, piece.height)) {
                lines.back().push_back(std::move(piece));
                continue;
            }
        }
        lines.push_back({std::move(piece)});
    }
    std::vector<std::string> emitted;
    double totalCharacters = 0, weightedSum = 0, previousTop = 0, previousHeight = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto& line = lines[i];
        std::stable_sort(line.begin(), line.end(), [](const Piece& a, const Piece& b) { return a.x < b.x; });
        double top = line.front().y, bottom = 0;
        for (const Piece& piece : line) {
            top = std::min(top, piece.y);
            bottom = std::max(bottom, piece.y + piece.height);
        }
        double height = bottom - top;
        if (i > 0 && top - (previousTop + previousHeight) > 0.9 * std::max(previousHeight, height)) emitted.emplace_back();
        std::vector<std::string> texts;
        for (const Piece& piece : line) {
            texts.push_back(piece.text);
            double characters = static_cast<double>(DesktopCore::graphemeCount(piece.text));
            totalCharacters += characters;
            weightedSum += characters * piece.confidence;
        }
        emitted.push_back(TextTools::join(texts, " "));
        previousTop = top;
        previousHeight = height;
    }
    OCRResult result;
    // Longer pieces weigh more: 10 characters at 0.9 and 30 at 0.5 give 24 / 40, so 60. No
    // characters at all gives 0 and avoids the division.
    result.confidence = totalCharacters == 0 ? 0 : static_cast<std::int64_t>(std::llround(weightedSum / totalCharacters * 100));
    result.text = TextTools::tidyLines(TextTools::join(emitted, "\n"));
    result.languages = languages;
    return result;
}

namespace {

// The languages whose recognition data is installed, asked once; none when the engine cannot tell.
const std::vector<std::string>& installedLanguages(const DocumentEngines::Engines& engines)
{
    static const std::vector<std::string> installed = engines.installedLanguages();
    return installed;
}

} // namespace

// Keeps the requested order, drops repeats and joins the names with "+". An empty installed list
// means unknown and filters nothing; when no requested language is left, "eng" is used.
std::string TesseractEngine::languageNames(const std::vector<OCRLanguage>& requested, const std::vector<std::string>& installed)
{
    std::string names;
    std::vector<std::string_view> taken;
    for (OCRLanguage language : requested) {
        const std::string_view name = rawValue(language);
        if (std::ranges::find(taken, name) != taken.end()) continue;
        if (!installed.empty() && std::ranges::find(installed, name) == installed.end()) continue;
        taken.push_back(name);
        names += (names.empty() ? "" : "+") + std::string(name);
    }
    return names.empty() ? "eng" : names;
}

std::expected<OCRResult, ExtractionError> TesseractEngine::perform(const Bitmap& image, const std::vector<OCRLanguage>& languages,
                                                                   const DesktopCore::CancellationToken& token)
{
    auto engines = DocumentEngines::engines();
    if (!engines) {
        DesktopCore::Logger("ToolsDocuments", "TextRecognition").error("{}", engines.error());
        // The installed languages cannot be asked here, so the message names all the requested
        // ones.
        return std::unexpected(ExtractionError::recognition("Tekstherkenning kon niet worden gestart (" + languageNames(languages, {}) + ")."));
    }
    const std::string names = languageNames(languages, installedLanguages(**engines));
    auto pieces = (*engines)->recognise(image.pix(), names, [&token] { return token.isCancelled(); });
    if (!pieces) {
        switch (pieces.error()) {
        case DocumentEngines::RecognitionFailure::notStarted:
            return std::unexpected(ExtractionError::recognition("Tekstherkenning kon niet worden gestart (" + names + ")."));
        case DocumentEngines::RecognitionFailure::cancelled: return std::unexpected(ExtractionError::cancelled());
        // Leaves the switch for the general message below it.
        case DocumentEngines::RecognitionFailure::failed: break;
        }
        return std::unexpected(ExtractionError::recognition("Tekstherkenning is mislukt."));
    }
    return TextRecognizer::assembleText(std::move(*pieces), languages);
}

bool pageNeedsVision(std::string_view text, std::int64_t confidence)
{
    // Exactly 60 passes on to the length test; below it even a long text is not relied on.
    if (confidence < 60) return true;
    // Characters as a reader sees them: a letter with a combining accent is one.
    std::string visible;
    for (const char32_t scalar : TextTools::scalars(text))
        if (!TextTools::isWhiteSpace(scalar)) TextTools::appendUTF8(visible, scalar);
    // Whitespace was removed first, so 39 visible characters fall short however widely they are
    // spaced.
    return DesktopCore::graphemeCount(visible) < 40;
}

bool needsVision(std::string_view text, std::int64_t confidence)
{
    return pageNeedsVision(text, confidence);
}

std::optional<ImageSource> ImageSource::open(std::string bytes)
{
    const auto* codecs = bytes.empty() ? nullptr : imageCodecs();
    const auto header = codecs ? codecs->header(bytes) : std::nullopt;
    if (!header) return std::nullopt;
    ImageSource source;
    // Frames are counted while the bytes are still here, before the move below. Formats other than
    // TIFF and GIF count as one frame.
    source.frameCount = header->format == ImageCodecs::Format::tiff  ? codecs->tiffPages(bytes)
                        : header->format == ImageCodecs::Format::gif ? codecs->gifFrames(bytes)
                                                                     : 1;
    source.bytes = std::move(bytes);
    return source;
}

std::optional<std::pair<std::int64_t, std::int64_t>> ImageSource::frameSize(std::int64_t index) const
{
    // Frame 0 is let through whatever the count says, so a file whose frames could not be counted
    // can still offer its first.
    if (index < 0 || (index != 0 && frameCount <= index)) return std::nullopt;
    const auto* codecs = imageCodecs();
    auto header = codecs ? codecs->header(bytes) : std::nullopt;
    if (header && header->format == ImageCodecs::Format::tiff) header = codecs->tiffPageHeader(bytes, index);
    // The first frame of an animation is its first image alone; the later ones fill the screen.
    else if (header && header->format == ImageCodecs::Format::gif && index > 0) header = codecs->gifScreenHeader(bytes);
    if (!header) return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>{header->width, header->height};
}

namespace {

// The caller must have checked that all `width` bytes lie inside the data. The bytes 01 02 read as
// 258 in big-endian order and as 513 in little-endian order.
std::uint32_t readUnsigned(std::string_view bytes, std::size_t at, int width, bool little)
{
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(little ? width - 1 - i : i)]);
        value = (value << 8) | byte;
    }
    return value;
}

// The orientation tag of a TIFF structure's first directory.
std::int64_t tiffOrientation(std::string_view tiff)
{
    if (tiff.size() < 8 || !(tiff.starts_with("II") || tiff.starts_with("MM"))) return 1;
    const bool little = tiff[0] == 'I';
    const std::size_t directory = readUnsigned(tiff, 4, 4, little);
    // The first test guards the second: the subtraction is unsigned and would wrap for an offset
    // past the end.
    if (directory > tiff.size() || tiff.size() - directory < 2) return 1;
    const std::size_t count = readUnsigned(tiff, directory, 2, little);
    for (std::size_t i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the two-byte count: with the directory at 8, the second entry
        // starts at 22. A count larger than the data ends the loop at the size check.
        const std::size_t entry = directory + 2 + 12 * i;
        if (entry + 12 > tiff.size()) break;
        if (readUnsigned(tiff, entry, 2, little) != 0x0112) continue;
        // A 16-bit value sits in the first two bytes of the four-byte value field, in either byte
        // order.
        const auto value = static_cast<std::int64_t>(readUnsigned(tiff, entry + 8, 2, little));
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

// The frame as it is meant to be seen: a photo stored sideways or mirrored is turned upright.
Pix* upright(const ImageCodecs::Codecs& codecs, Pix* pix, std::int64_t orientation)
{
    // The caller gives up `pix` and owns only what is returned: the same image when no turn is
    // needed or turning fails, otherwise the new one with the old released.
    if (orientation < 2 || orientation > 8) return pix;
    Pix* turned = codecs.oriented(pix, static_cast<int>(orientation));
    if (!turned) return pix;
    codecs.release(pix);
    return turned;
}

} // namespace

// Walks the segments of a JPEG up to the image data and reads the orientation from the first Exif
// segment. Other formats, damaged segments and missing tags all give 1, the upright position.
std::int64_t imageOrientation(std::string_view bytes)
{
    // TIFF frames are turned upright by their decoder already.
    if (!bytes.starts_with("\xFF\xD8")) return 1;
    std::size_t at = 2;
    while (at + 4 <= bytes.size() && static_cast<std::uint8_t>(bytes[at]) == 0xFF) {
        const auto marker = static_cast<std::uint8_t>(bytes[at + 1]);
        if (marker == 0xDA || marker == 0xD9) break; // the image data begins: no metadata after it
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // holds 14 bytes and is followed by one at 20.
        const std::size_t length = readUnsigned(bytes, at + 2, 2, false);
        if (length < 2 || at + 2 + length > bytes.size()) break;
        const std::string_view segment = bytes.substr(at + 4, length - 2);
        // The length 6 is given because the zero bytes would otherwise end the literal early.
        if (marker == 0xE1 && segment.starts_with(std::string_view("Exif\0\0", 6))) return tiffOrientation(segment.substr(6));
        at += 2 + length;
    }
    return 1;
}

std::shared_ptr<Bitmap> TextRecognizer::flattenOnWhite(const Bitmap& image, std::int64_t width, std::int64_t height)
{
    // The codecs take int sizes, so larger values are refused before the casts.
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() ||
        height > std::numeric_limits<int>::max())
        return nullptr;
    const auto* codecs = imageCodecs();
    Pix* rgb = codecs ? codecs->rgbOnWhite(image.pix()) : nullptr;
    if (!rgb) return nullptr;
    // Sharing gives the unscaled image a reference of its own, so the release below is right for
    // both branches.
    Pix* sized = width == image.width() && height == image.height()
                     ? codecs->share(rgb)
                     : codecs->scaledTo(rgb, static_cast<int>(width), static_cast<int>(height));
    codecs->release(rgb);
    if (!sized) return nullptr;
    return std::make_shared<Bitmap>(sized);
}

std::shared_ptr<Bitmap> TextRecognizer::preparedImage(const ImageSource& source, std::int64_t index)
{
    auto size = source.frameSize(index);
    if (!size) return nullptr;
    const double w = static_cast<double>(size->first), h = static_cast<double>(size->second);
    // Checked on the header's size, before decoding claims memory for the pixels.
    if (w * h > 120'000'000.0) return nullptr;
    const double longest = std::max(w, h);
    if (longest <= 0) return nullptr;
    // Small images are enlarged, at most twice, and very large ones reduced: a longest side of 800
    // becomes 1600, 1200 becomes 2000, 4000 stays, and 12,000 becomes 6000.
    const double scale = longest < 1600 ? std::min(2000 / longest, 2.0) : longest > 6000 ? 6000 / longest : 1.0;
    const auto* codecs = imageCodecs();
    if (!codecs) return nullptr;
    Pix* frame = nullptr;
    if (index == 0)
        frame = codecs->decode(source.bytes);
    else if (const auto header = codecs->header(source.bytes); header && header->format == ImageCodecs::Format::gif)
        frame = codecs->decodeGIFFrame(source.bytes, index);
    else
        frame = codecs->decodeTIFFPage(source.bytes, index);
    if (!frame) return nullptr;
    // Only the first frame can need this, since the orientation is read from JPEG data, which
    // holds a single image.
    if (index == 0) frame = upright(*codecs, frame, imageOrientation(source.bytes));
    // Owns the frame from here on and frees it on return. The target size is taken from it and not
    // from the header, because turning a photo can swap width and height.
    const Bitmap decoded(frame);
    const auto scaled = [scale](std::int64_t side) { return std::llround(static_cast<double>(side) * scale); };
    return flattenOnWhite(decoded, scaled(decoded.width()), scaled(decoded.height()));
}

std::optional<std::string> TextRecognizer::jpegData(const Bitmap& image, std::int64_t maxPixelSize, double quality)
{
    const std::int64_t longest = std::max(image.width(), image.height());
    if (longest <= 0) return std::nullopt;
    // Images are only ever reduced; one already within the limit keeps its size.
    const double scale = maxPixelSize < longest ? static_cast<double>(maxPixelSize) / static_cast<double>(longest) : 1.0;
    // A narrow side may round to nothing: 10,000 by 2 reduced to 1000 gives 0.2, which is raised
    // to 1.
    const auto w = std::max<std::int64_t>(1, std::llround(static_cast<double>(image.width()) * scale));
    const auto h = std::max<std::int64_t>(1, std::llround(static_cast<double>(image.height()) * scale));
    const auto flat = flattenOnWhite(image, w, h);
    const auto* codecs = imageCodecs();
    if (!flat || !codecs) return std::nullopt;
    return codecs->jpeg(flat->pix(), static_cast<int>(std::lround(quality * 100)));
}

std::optional<std::string> TextRecognizer::jpegThumbnail(const std::string& bytes, std::int64_t maxPixelSize,
                                                         double quality)
{
    auto source = ImageSource::open(bytes);
    if (!source) return std::nullopt;
    auto size = source->frameSize(0);
    // The frame is decoded whole before it is reduced: a huge one would exhaust memory.
    if (!size || static_cast<double>(size->first) * static_cast<double>(size->second) > 120'000'000.0) return std::nullopt;
    const auto* codecs = imageCodecs();
    Pix* frame = codecs ? codecs->decode(source->bytes) : nullptr;
    if (!frame) return std::nullopt;
    // Turned upright before scaling, because the stored pixels need not match how the photo is
    // meant to be seen.
    Bitmap image(upright(*codecs, frame, imageOrientation(source->bytes)));
    return jpegData(image, maxPixelSize, quality);
}

// Null for an empty size, missing codecs or a failed conversion, which PDFDocument::renderPage
// passes on as a page without an image.
std::shared_ptr<Bitmap> bitmapFromARGB32(const unsigned char* data, int width, int height, int bytesPerRow)
{
    if (width <= 0 || height <= 0) return nullptr;
    const auto* codecs = imageCodecs();
    Pix* pix = codecs ? codecs->fromARGB32(data, width, height, bytesPerRow) : nullptr;
    if (!pix) return nullptr;
    return std::make_shared<Bitmap>(pix);
}

} // namespace ToolsDocuments
