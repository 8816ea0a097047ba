// How text is recognised in pictures and scanned pages, and how recognitions are limited.

#include "ToolsDocuments/TextRecognition.h"

#include "ToolsDocuments/TextTools.h"

#include "DesktopCore/Log.h"
#include "DesktopCore/TextMeasures.h"

#include "DocumentEngines/DocumentEngines.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cmath>
#include <thread>

namespace ToolsDocuments {

Bitmap::Bitmap(Pix* pix) : pix_(pix) {}
Bitmap::~Bitmap() { pixDestroy(&pix_); }
std::int64_t Bitmap::width() const { return pix_ ? pixGetWidth(pix_) : 0; }
std::int64_t Bitmap::height() const { return pix_ ? pixGetHeight(pix_) : 0; }

bool AsyncLimiter::acquire(const DesktopCore::CancellationToken& token)
{
    std::unique_lock guard(lock_);
    if (active_ < limit_) {
        ++active_;
        return true;
    }
    if (token.isCancelled()) return false;
    auto waiter = std::make_shared<Waiter>();
    waiters_.push_back(waiter);
    auto registration = token.onCancel([this, waiter] {
        std::lock_guard inner(lock_);
        auto found = std::find(waiters_.begin(), waiters_.end(), waiter);
        if (found == waiters_.end()) return;
        waiters_.erase(found);
        waiter->cancelled = true;
        changed_.notify_all();
    });
    changed_.wait(guard, [&] { return waiter->granted || waiter->cancelled; });
    return waiter->granted;
}

void AsyncLimiter::release()
{
    std::lock_guard guard(lock_);
    if (!waiters_.empty()) {
        waiters_.front()->granted = true; // the slot passes straight on
        waiters_.pop_front();
        changed_.notify_all();
        return;
    }
    --active_;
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
    auto pass = [&](const std::vector<OCRLanguage>& list) -> std::expected<OCRResult, ExtractionError> {
        if (!limiter_->acquire(token)) return std::unexpected(ExtractionError::cancelled());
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
    if (first->confidence >= lowConfidenceThreshold || languages.size() > 3 || first->text.empty()) return first;
    std::vector<OCRLanguage> expanded = languages;
    for (OCRLanguage language : {OCRLanguage::nld, OCRLanguage::eng, OCRLanguage::deu, OCRLanguage::fra})
        if (std::find(languages.begin(), languages.end(), language) == languages.end()) expanded.push_back(language);
    auto second = pass(expanded);
    if (!second) return second;
    return second->confidence > first->confidence + 5 ? second : first;
}

OCRResult TextRecognizer::assembleText(std::vector<Piece> pieces, const std::vector<OCRLanguage>& languages)
{
    std::erase_if(pieces, [](const Piece& piece) { return TextTools::trimSpacesTabs(piece.text).empty(); });
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.y < b.y; });
    std::vector<std::vector<Piece>> lines;
    for (Piece& piece : pieces) {
        if (!lines.empty()) {
            const Piece& first = lines.back().front();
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
        return std::unexpected(ExtractionError::recognition("Tekstherkenning kon niet worden gestart (" + languageNames(languages, {}) + ")."));
    }
    const std::string names = languageNames(languages, installedLanguages(**engines));
    auto pieces = (*engines)->recognise(image.pix(), names, [&token] { return token.isCancelled(); });
    if (!pieces) {
        switch (pieces.error()) {
        case DocumentEngines::RecognitionFailure::notStarted:
            return std::unexpected(ExtractionError::recognition("Tekstherkenning kon niet worden gestart (" + names + ")."));
        case DocumentEngines::RecognitionFailure::cancelled: return std::unexpected(ExtractionError::cancelled());
        case DocumentEngines::RecognitionFailure::failed: break;
        }
        return std::unexpected(ExtractionError::recognition("Tekstherkenning is mislukt."));
    }
    return TextRecognizer::assembleText(std::move(*pieces), languages);
}

bool needsVision(std::string_view text, std::int64_t confidence)
{
    return confidence < 60 || TextTools::countNonWhitespaceScalars(text) < 40;
}

std::optional<ImageSource> ImageSource::open(std::string bytes)
{
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (bytes.empty() || pixReadHeaderMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size(), &format, &w, &h, &bps, &spp, &cmap) != 0)
        return std::nullopt;
    ImageSource source;
    source.frameCount = 1;
    if (format == IFF_TIFF || format == IFF_TIFF_G3 || format == IFF_TIFF_G4 || format == IFF_TIFF_LZW || format == IFF_TIFF_ZIP ||
        format == IFF_TIFF_PACKBITS || format == IFF_TIFF_RLE || format == IFF_TIFF_JPEG) {
        FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
        l_int32 count = 1;
        if (stream) {
            if (tiffGetCount(stream, &count) != 0) count = 1;
            fclose(stream);
        }
        source.frameCount = std::max<l_int32>(count, 1);
    }
    source.bytes = std::move(bytes);
    return source;
}

std::optional<std::pair<std::int64_t, std::int64_t>> ImageSource::frameSize(std::int64_t index) const
{
    if (index != 0 && frameCount <= index) return std::nullopt;
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (pixReadHeaderMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size(), &format, &w, &h, &bps, &spp, &cmap) != 0)
        return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>{w, h};
}

static Pix* flattenedRGB(Pix* source)
{
    // Alpha over white, then 32-bit RGB.
    Pix* flat = pixGetDepth(source) == 32 && pixGetSpp(source) == 4 ? pixAlphaBlendUniform(source, 0xffffff00) : pixClone(source);
    if (!flat) return nullptr;
    Pix* rgb = pixConvertTo32(flat);
    pixDestroy(&flat);
    return rgb;
}

namespace {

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
    if (directory > tiff.size() || tiff.size() - directory < 2) return 1;
    const std::size_t count = readUnsigned(tiff, directory, 2, little);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = directory + 2 + 12 * i;
        if (entry + 12 > tiff.size()) break;
        if (readUnsigned(tiff, entry, 2, little) != 0x0112) continue;
        const auto value = static_cast<std::int64_t>(readUnsigned(tiff, entry + 8, 2, little));
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

// The frame as it is meant to be seen: a photo stored sideways or mirrored is turned upright.
Pix* upright(Pix* pix, std::int64_t orientation)
{
    Pix* turned = nullptr;
    switch (orientation) {
    case 2: turned = pixFlipLR(nullptr, pix); break;
    case 3: turned = pixRotate180(nullptr, pix); break;
    case 4: turned = pixFlipTB(nullptr, pix); break;
    case 5:
    case 7: {
        Pix* rotated = pixRotateOrth(pix, orientation == 5 ? 1 : 3);
        turned = rotated ? pixFlipLR(nullptr, rotated) : nullptr;
        pixDestroy(&rotated);
        break;
    }
    case 6: turned = pixRotateOrth(pix, 1); break;
    case 8: turned = pixRotateOrth(pix, 3); break;
    default: return pix;
    }
    if (!turned) return pix;
    pixDestroy(&pix);
    return turned;
}

} // namespace

std::int64_t imageOrientation(std::string_view bytes)
{
    // TIFF frames are turned upright by their decoder already.
    if (!bytes.starts_with("\xFF\xD8")) return 1;
    std::size_t at = 2;
    while (at + 4 <= bytes.size() && static_cast<std::uint8_t>(bytes[at]) == 0xFF) {
        const auto marker = static_cast<std::uint8_t>(bytes[at + 1]);
        if (marker == 0xDA || marker == 0xD9) break; // the image data begins: no metadata after it
        const std::size_t length = readUnsigned(bytes, at + 2, 2, false);
        if (length < 2 || at + 2 + length > bytes.size()) break;
        const std::string_view segment = bytes.substr(at + 4, length - 2);
        if (marker == 0xE1 && segment.starts_with(std::string_view("Exif\0\0", 6))) return tiffOrientation(segment.substr(6));
        at += 2 + length;
    }
    return 1;
}

std::shared_ptr<Bitmap> prepareImageForRecognition(const ImageSource& source, std::int64_t index)
{
    auto size = source.frameSize(index);
    if (!size) return nullptr;
    const double w = static_cast<double>(size->first), h = static_cast<double>(size->second);
    if (w * h > 120'000'000.0) return nullptr;
    const double longest = std::max(w, h);
    if (longest <= 0) return nullptr;
    const double scale = longest < 1600 ? std::min(2000 / longest, 2.0) : longest > 6000 ? 6000 / longest : 1.0;
    const auto* data = reinterpret_cast<const l_uint8*>(source.bytes.data());
    Pix* frame = index == 0 ? pixReadMem(data, source.bytes.size())
                            : pixReadMemTiff(data, source.bytes.size(), static_cast<l_int32>(index));
    if (!frame) return nullptr;
    if (index == 0) frame = upright(frame, imageOrientation(source.bytes));
    Pix* rgb = flattenedRGB(frame);
    pixDestroy(&frame);
    if (!rgb) return nullptr;
    Pix* scaled = scale == 1.0 ? pixClone(rgb) : pixScale(rgb, static_cast<l_float32>(scale), static_cast<l_float32>(scale));
    pixDestroy(&rgb);
    if (!scaled) return nullptr;
    return std::make_shared<Bitmap>(scaled);
}

std::optional<std::string> jpegData(const Bitmap& image, std::int64_t maxPixelSize, double quality)
{
    const std::int64_t longest = std::max(image.width(), image.height());
    if (longest <= 0) return std::nullopt;
    const double scale = maxPixelSize < longest ? static_cast<double>(maxPixelSize) / static_cast<double>(longest) : 1.0;
    const l_int32 w = std::max<l_int32>(1, static_cast<l_int32>(std::llround(static_cast<double>(image.width()) * scale)));
    const l_int32 h = std::max<l_int32>(1, static_cast<l_int32>(std::llround(static_cast<double>(image.height()) * scale)));
    Pix* rgb = flattenedRGB(image.pix());
    if (!rgb) return std::nullopt;
    Pix* sized = scale == 1.0 ? pixClone(rgb) : pixScaleToSize(rgb, w, h);
    pixDestroy(&rgb);
    if (!sized) return std::nullopt;
    l_uint8* bytes = nullptr;
    size_t length = 0;
    const l_int32 status = pixWriteMemJpeg(&bytes, &length, sized, static_cast<l_int32>(std::lround(quality * 100)), 0);
    pixDestroy(&sized);
    if (status != 0 || !bytes) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(bytes), length);
    lept_free(bytes);
    return out;
}

std::optional<std::string> jpegThumbnail(const std::string& bytes, std::int64_t maxPixelSize, double quality)
{
    auto source = ImageSource::open(bytes);
    if (!source) return std::nullopt;
    auto size = source->frameSize(0);
    if (!size || static_cast<double>(size->first) * static_cast<double>(size->second) > 120'000'000.0) return std::nullopt;
    Pix* frame = pixReadMem(reinterpret_cast<const l_uint8*>(source->bytes.data()), source->bytes.size());
    if (!frame) return std::nullopt;
    Bitmap image(upright(frame, imageOrientation(source->bytes)));
    return jpegData(image, maxPixelSize, quality);
}

std::shared_ptr<Bitmap> bitmapFromARGB32(const unsigned char* data, int width, int height, int bytesPerRow)
{
    if (width <= 0 || height <= 0) return nullptr;
    Pix* pix = pixCreate(width, height, 32);
    if (!pix) return nullptr;
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * bytesPerRow;
        l_uint32* line = pixGetData(pix) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(pix);
        for (int x = 0; x < width; ++x) {
            // poppler's ARGB32 is a native-endian 0xAARRGGBB word.
            l_uint32 argb = 0;
            std::memcpy(&argb, row + 4 * x, 4);
            composeRGBPixel(static_cast<l_int32>((argb >> 16) & 0xFF), static_cast<l_int32>((argb >> 8) & 0xFF),
                            static_cast<l_int32>(argb & 0xFF), &line[x]);
        }
    }
    return std::make_shared<Bitmap>(pix);
}

} // namespace ToolsDocuments
