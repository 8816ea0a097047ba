// The interface to leptonica's image decoders, transforms and encoders, which live in a module opened on
// the first picture read or written.

#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Leptonica's picture. The programs hold it and hand it back; only the module makes, reads and frees it
// (the document engines' module reads it too, for Tesseract).
struct Pix;

namespace ImageCodecs {

// leptonica, with the image libraries it links (giflib, libtiff, libwebp, Lerc, jbig; libjpeg and
// openjpeg too, which Qt's own image formats bring the window anyway), cost every start of both
// programs for pictures few sessions touch; they stay in the module below.

enum class Format { other, png, jpeg, webp, gif, tiff, avif };

// What a file's header declares, read without decoding a pixel.
struct Header {
    Format format = Format::other;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// A decoded picture's size, bits per pixel, samples per pixel (4 with alpha) and whether its
// colours come from a palette.
struct Layout {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int depth = 0;
    int samples = 0;
    bool palette = false;
};

// Every call that makes a picture gives a new hold on one (release it), or null when it cannot.
class Codecs {
public:
    virtual ~Codecs() = default;

    // None when the file's kind or size cannot be read.
    virtual std::optional<Header> header(std::string_view file) const = 0;
    // The pages of a TIFF file, 1 when they cannot be counted.
    virtual std::int64_t tiffPages(std::string_view file) const = 0;
    // What page `page` (from 0) of a TIFF file declares; pages need not share one size.
    virtual std::optional<Header> tiffPageHeader(std::string_view file, std::int64_t page) const = 0;
    // The images of a GIF, 1 when they cannot be counted.
    virtual std::int64_t gifFrames(std::string_view file) const = 0;
    // What a GIF's logical screen declares: the size its frames after the first are drawn at.
    virtual std::optional<Header> gifScreenHeader(std::string_view file) const = 0;
    // The file's first picture; a TIFF's page `page` (from 0); a GIF's frame `frame` (from 0) as it
    // shows on the logical screen, over what the frames before it left there.
    virtual Pix* decode(std::string_view file) const = 0;
    virtual Pix* decodeTIFFPage(std::string_view file, std::int64_t page) const = 0;
    virtual Pix* decodeGIFFrame(std::string_view file, std::int64_t frame) const = 0;
    // The file's first picture decoded straight to a smaller size whose longer side is still at least
    // `minimumSide`, where the decoder can (a JPEG by its 1/2, 1/4 or 1/8 reduction, a PNG by averaging
    // boxes of pixels row by row, a TIFF the same way band by band and a GIF line by line, a WebP by
    // libwebp's scaling, an AVIF by averaging its decoded planes before they become colour). No AV1
    // decoder here decodes to a smaller size, so an AVIF's planes are held whole once. A TIFF or AVIF
    // comes out turned upright by its own orientation, as a whole-read TIFF does; for the others the
    // caller applies the Exif orientation.
    virtual Pix* decodeReduced(std::string_view file, std::int64_t minimumSide) const = 0;
    // Rows of native-endian 0xAARRGGBB words (poppler's ARGB32), the alpha dropped.
    virtual Pix* fromARGB32(const unsigned char* data, int width, int height, int bytesPerRow) const = 0;
    // Rows of 8-bit red, green, blue and alpha, the alpha kept.
    virtual Pix* fromRGBA(std::span<const std::uint8_t> rgba, int width, int height) const = 0;

    virtual void release(Pix* picture) const = 0;
    // Another hold on the same picture.
    virtual Pix* share(Pix* picture) const = 0;
    virtual Layout layout(const Pix* picture) const = 0;
    // Writes the picture's rows of 8-bit red, green, blue and alpha (255 when it has none) into `out`,
    // which holds width x height x 4 bytes; false when it cannot be made 32-bit or `out` is too small.
    virtual bool rgba(Pix* picture, std::span<std::uint8_t> out) const = 0;

    // Turned upright for an Exif orientation (1 to 8, mirrored ones included); any other value gives
    // another hold on the same picture.
    virtual Pix* oriented(Pix* picture, int orientation) const = 0;
    virtual Pix* scaled(Pix* picture, float factor) const = 0;
    virtual Pix* scaledTo(Pix* picture, int width, int height) const = 0;
    // 32-bit RGB without alpha, drawn over white: `onWhite` first expands a palette and marks the result
    // as three samples, for the documents' encoder; `rgbOnWhite` blends only 32-bit pictures with alpha and
    // converts the rest, for text recognition.
    virtual Pix* onWhite(Pix* picture) const = 0;
    virtual Pix* rgbOnWhite(Pix* picture) const = 0;

    // None when the encoder fails.
    virtual std::optional<std::string> png(Pix* picture) const = 0;
    virtual std::optional<std::string> jpeg(Pix* picture, int quality) const = 0;
};

// The module's codecs, opened once (thread-safe) and kept for the process's life; the error says
// where the module was looked for and why it could not be opened.
std::expected<const Codecs*, std::string> codecs();

} // namespace ImageCodecs
