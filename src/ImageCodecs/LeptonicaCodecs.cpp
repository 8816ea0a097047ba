// The image codecs module: leptonica's decoders, transforms and encoders, and the one symbol the
// programs look up in it.

#include "ImageCodecs/ImageCodecs.h"

#include <leptonica/allheaders.h>
#include <avif/avif.h>
#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

const l_uint8* bytesOf(std::string_view file) { return reinterpret_cast<const l_uint8*>(file.data()); }

std::optional<std::string> taken(l_uint8* encoded, size_t size, l_int32 failed)
{
    if (failed != 0 || !encoded) {
        lept_free(encoded);
        return std::nullopt;
    }
    std::string bytes(reinterpret_cast<const char*>(encoded), size);
    lept_free(encoded);
    return bytes;
}


// The largest whole factor that still leaves the longer side at least `minimumSide` (1: no reduction).
std::int64_t reductionFactor(std::int64_t longSide, std::int64_t minimumSide)
{
    if (minimumSide <= 0 || longSide <= minimumSide) return 1;
    return std::max<std::int64_t>(1, longSide / minimumSide);
}

struct MemoryReader {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->at) png_error(png, "truncated");
    std::memcpy(out, reader->data + reader->at, length);
    reader->at += length;
}

void quietWarning(png_structp, png_const_charp) {}

// What one reduced decode holds besides libpng's own state: kept by the caller, so the function that
// libpng may jump out of owns nothing that needs a destructor.
struct ReducedPNG {
    std::vector<unsigned char> row;
    std::vector<std::uint32_t> sums;
    std::vector<std::uint32_t> counts;
    Pix* result = nullptr;
};

// Decodes a PNG row by row, averaging boxes of `factor` pixels into the result as the rows go by, so
// the full-size picture is never held. An interlaced file is read from its last pass, which carries
// every pixel of the odd rows; its boxes are half as tall. False when libpng refuses the file.
bool decodeReducedPNG(std::string_view file, std::int64_t minimumSide, ReducedPNG& work)
{
    MemoryReader reader{reinterpret_cast<const unsigned char*>(file.data()), file.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quietWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (work.result) pixDestroy(&work.result);
        return false;
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colour = png_get_color_type(png, info);
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    if (!alpha) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(width) * 4) png_error(png, "layout");

    const std::int64_t factor = reductionFactor(std::max<std::int64_t>(width, height), minimumSide);
    // Rows come from the last pass of an interlaced file: every second row, so boxes half as tall.
    const std::int64_t sourceRows = interlaced ? height / 2 : height;
    const std::int64_t rowFactor = interlaced ? std::max<std::int64_t>(1, factor / 2) : factor;
    const std::int64_t outWidth = (std::int64_t(width) + factor - 1) / factor;
    const std::int64_t outHeight = (sourceRows + rowFactor - 1) / rowFactor;
    if (sourceRows < 1 || std::max(outWidth, outHeight) < std::min<std::int64_t>(minimumSide, std::max<std::int64_t>(width, height)))
        png_error(png, "too small to reduce");
    work.result = pixCreate(static_cast<l_int32>(outWidth), static_cast<l_int32>(outHeight), 32);
    if (!work.result) png_error(png, "memory");
    if (alpha) pixSetSpp(work.result, 4);
    work.row.assign(std::size_t(width) * 4, 0);
    work.sums.assign(std::size_t(outWidth) * 4, 0);
    work.counts.assign(std::size_t(outWidth), 0);
    auto* out = pixGetData(work.result);
    const auto wpl = pixGetWpl(work.result);

    const int passes = interlaced ? 7 : 1;
    std::int64_t outRow = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const bool kept = !interlaced || pass == 6;
        const png_uint_32 rows = interlaced ? PNG_PASS_ROWS(height, pass) : height;
        if (interlaced && PNG_PASS_COLS(width, pass) == 0) continue;
        for (png_uint_32 y = 0; y < rows; ++y) {
            png_read_row(png, work.row.data(), nullptr);
            if (!kept) continue;
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t box = x / std::size_t(factor);
                for (int channel = 0; channel < 4; ++channel) work.sums[box * 4 + channel] += work.row[x * 4 + channel];
                ++work.counts[box];
            }
            if ((std::int64_t(y) + 1) % rowFactor != 0 && std::int64_t(y) + 1 != std::int64_t(rows)) continue;
            if (outRow >= outHeight) break;
            for (std::int64_t box = 0; box < outWidth; ++box) {
                const auto count = std::max<std::uint32_t>(1, work.counts[std::size_t(box)]);
                const auto mean = [&](int channel) { return (work.sums[std::size_t(box) * 4 + channel] + count / 2) / count; };
                out[std::size_t(outRow) * std::size_t(wpl) + std::size_t(box)] =
                    (l_uint32(mean(0)) << L_RED_SHIFT) | (l_uint32(mean(1)) << L_GREEN_SHIFT) | (l_uint32(mean(2)) << L_BLUE_SHIFT) |
                    (l_uint32(mean(3)) << L_ALPHA_SHIFT);
            }
            std::fill(work.sums.begin(), work.sums.end(), 0);
            std::fill(work.counts.begin(), work.counts.end(), 0);
            ++outRow;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Rows of 8-bit red, green, blue and alpha, `stride` bytes apart, as a 32-bit picture; its alpha kept
// (four samples) when `alpha`.
Pix* pixOfRGBARows(const std::uint8_t* rgba, int width, int height, std::size_t stride, bool alpha)
{
    if (width <= 0 || height <= 0) return nullptr;
    Pix* pix = pixCreate(width, height, 32);
    if (!pix) return nullptr;
    if (alpha) pixSetSpp(pix, 4);
    auto* data = pixGetData(pix);
    const auto wpl = pixGetWpl(pix);
    for (std::size_t y = 0; y < std::size_t(height); ++y)
        for (std::size_t x = 0; x < std::size_t(width); ++x) {
            const std::uint8_t* p = rgba + y * stride + x * 4;
            data[y * std::size_t(wpl) + x] = (l_uint32(p[0]) << L_RED_SHIFT) | (l_uint32(p[1]) << L_GREEN_SHIFT) |
                                             (l_uint32(p[2]) << L_BLUE_SHIFT) | (l_uint32(p[3]) << L_ALPHA_SHIFT);
        }
    return pix;
}

// Decodes a WebP file straight to the reduced size: libwebp scales while it decodes, never holding the
// full-size picture. None when libwebp refuses the file.
Pix* decodeReducedWebP(std::string_view file, std::int64_t minimumSide)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return nullptr;
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    if (WebPGetFeatures(data, file.size(), &config.input) != VP8_STATUS_OK) return nullptr;
    const std::int64_t width = config.input.width, height = config.input.height;
    const std::int64_t factor = reductionFactor(std::max(width, height), minimumSide);
    config.options.use_scaling = 1;
    config.options.scaled_width = static_cast<int>((width + factor - 1) / factor);
    config.options.scaled_height = static_cast<int>((height + factor - 1) / factor);
    config.output.colorspace = MODE_RGBA;
    if (WebPDecode(data, file.size(), &config) != VP8_STATUS_OK) {
        WebPFreeDecBuffer(&config.output);
        return nullptr;
    }
    const auto& rgba = config.output.u.RGBA;
    Pix* pix = pixOfRGBARows(rgba.rgba, config.output.width, config.output.height, std::size_t(rgba.stride), config.input.has_alpha);
    WebPFreeDecBuffer(&config.output);
    return pix;
}

// libtiff's view of a file held in memory: read-only, seekable, never written.
struct TIFFMemory {
    const unsigned char* data = nullptr;
    toff_t size = 0;
    toff_t at = 0;
};

tmsize_t readTIFFMemory(thandle_t handle, void* out, tmsize_t length)
{
    auto* memory = static_cast<TIFFMemory*>(handle);
    if (length <= 0 || memory->at >= memory->size) return 0;
    const toff_t count = std::min<toff_t>(toff_t(length), memory->size - memory->at);
    std::memcpy(out, memory->data + memory->at, std::size_t(count));
    memory->at += count;
    return tmsize_t(count);
}

tmsize_t refuseTIFFWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t seekTIFFMemory(thandle_t handle, toff_t offset, int whence)
{
    auto* memory = static_cast<TIFFMemory*>(handle);
    const toff_t base = whence == SEEK_CUR ? memory->at : whence == SEEK_END ? memory->size : 0;
    memory->at = base + offset;
    return memory->at;
}

int closeTIFFMemory(thandle_t) { return 0; }
toff_t sizeTIFFMemory(thandle_t handle) { return static_cast<TIFFMemory*>(handle)->size; }
int mapTIFFMemory(thandle_t, void**, toff_t*) { return 0; }
void unmapTIFFMemory(thandle_t, void*, toff_t) {}

// Turned upright for an orientation of TIFF and Exif (1 to 8, mirrored ones included); any other
// value gives the picture as it is.
Pix* turnedUpright(Pix* picture, int orientation)
{
    if (!picture) return nullptr;
    switch (orientation) {
    case 2: return pixFlipLR(nullptr, picture);
    case 3: return pixRotate180(nullptr, picture);
    case 4: return pixFlipTB(nullptr, picture);
    case 5:
    case 7: {
        // Transposed and transversed: a quarter turn, then a mirror.
        Pix* turned = pixRotate90(picture, 1);
        if (!turned) return nullptr;
        Pix* mirrored = orientation == 5 ? pixFlipLR(nullptr, turned) : pixFlipTB(nullptr, turned);
        pixDestroy(&turned);
        return mirrored;
    }
    case 6: return pixRotate90(picture, 1);
    case 8: return pixRotate90(picture, -1);
    default: return pixClone(picture);
    }
}

// Replaces the picture by its turned form; null when turning fails.
Pix* replacedByUpright(Pix* picture, int orientation)
{
    if (!picture || orientation < 2 || orientation > 8) return picture;
    Pix* upright = turnedUpright(picture, orientation);
    pixDestroy(&picture);
    return upright;
}

// Decodes the first page of a TIFF in bands of rows, averaging boxes of `factor` pixels into the
// result as the bands go by, so the full-size picture is never held. libtiff's RGBA reader turns
// every layout (strips or tiles, any photometric kind) into the same rows. The rows are read as
// stored and the page is turned upright afterwards: libtiff's reader only flips, so a page stored
// sideways (orientations 5 to 8) would keep its stored width and height. None when libtiff refuses
// the file.
Pix* decodeReducedTIFF(std::string_view file, std::int64_t minimumSide)
{
    TIFFMemory memory{reinterpret_cast<const unsigned char*>(file.data()), toff_t(file.size()), 0};
    TIFF* tiff = TIFFClientOpen("memory", "rm", &memory, readTIFFMemory, refuseTIFFWrite, seekTIFFMemory, closeTIFFMemory,
                                sizeTIFFMemory, mapTIFFMemory, unmapTIFFMemory);
    if (!tiff) return nullptr;
    Pix* result = nullptr;
    int stored = ORIENTATION_TOPLEFT;
    char message[1024] = {};
    TIFFRGBAImage image{};
    if (TIFFRGBAImageOK(tiff, message) && TIFFRGBAImageBegin(&image, tiff, 0, message)) {
        std::uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
        if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) orientation = ORIENTATION_TOPLEFT;
        image.req_orientation = orientation;
        stored = orientation;
        const std::int64_t width = image.width, height = image.height;
        const std::int64_t factor = reductionFactor(std::max(width, height), minimumSide);
        const std::int64_t outWidth = (width + factor - 1) / factor;
        const std::int64_t outHeight = (height + factor - 1) / factor;
        // Whole boxes per band, and bands of at least 64 rows so that a strip is not decoded too often.
        const std::int64_t band = factor * std::max<std::int64_t>(1, (64 + factor - 1) / factor);
        result = width > 0 && height > 0 ? pixCreate(static_cast<l_int32>(outWidth), static_cast<l_int32>(outHeight), 32) : nullptr;
        if (result) {
            if (image.alpha != 0) pixSetSpp(result, 4);
            std::vector<std::uint32_t> raster(std::size_t(width) * std::size_t(band));
            std::vector<std::uint32_t> sums(static_cast<std::size_t>(outWidth) * 4);
            std::vector<std::uint32_t> counts(static_cast<std::size_t>(outWidth));
            auto* out = pixGetData(result);
            const auto wpl = pixGetWpl(result);
            for (std::int64_t top = 0; top < height && result; top += band) {
                const std::int64_t rows = std::min(band, height - top);
                image.row_offset = static_cast<int>(top);
                image.col_offset = 0;
                if (!TIFFRGBAImageGet(&image, raster.data(), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows))) {
                    pixDestroy(&result);
                    break;
                }
                for (std::int64_t first = 0; first < rows; first += factor) {
                    std::fill(sums.begin(), sums.end(), 0);
                    std::fill(counts.begin(), counts.end(), 0);
                    for (std::int64_t y = first; y < std::min(rows, first + factor); ++y)
                        for (std::int64_t x = 0; x < width; ++x) {
                            const std::uint32_t pixel = raster[std::size_t(y * width + x)];
                            const std::size_t box = std::size_t(x / factor);
                            sums[box * 4] += TIFFGetR(pixel);
                            sums[box * 4 + 1] += TIFFGetG(pixel);
                            sums[box * 4 + 2] += TIFFGetB(pixel);
                            sums[box * 4 + 3] += TIFFGetA(pixel);
                            ++counts[box];
                        }
                    const std::size_t outRow = std::size_t((top + first) / factor);
                    for (std::int64_t box = 0; box < outWidth; ++box) {
                        const auto count = std::max<std::uint32_t>(1, counts[std::size_t(box)]);
                        const auto mean = [&](int channel) { return (sums[std::size_t(box) * 4 + channel] + count / 2) / count; };
                        out[outRow * std::size_t(wpl) + std::size_t(box)] = (l_uint32(mean(0)) << L_RED_SHIFT) |
                                                                            (l_uint32(mean(1)) << L_GREEN_SHIFT) |
                                                                            (l_uint32(mean(2)) << L_BLUE_SHIFT) |
                                                                            (l_uint32(mean(3)) << L_ALPHA_SHIFT);
                    }
                }
            }
        }
        TIFFRGBAImageEnd(&image);
    }
    TIFFClose(tiff);
    return replacedByUpright(result, stored);
}

struct GIFMemory {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
};

int readGIFMemory(GifFileType* gif, GifByteType* out, int length)
{
    auto* memory = static_cast<GIFMemory*>(gif->UserData);
    if (length <= 0 || memory->at >= memory->size) return 0;
    const std::size_t count = std::min(std::size_t(length), memory->size - memory->at);
    std::memcpy(out, memory->data + memory->at, count);
    memory->at += count;
    return static_cast<int>(count);
}

bool isGIF(std::string_view file) { return file.starts_with("GIF87a") || file.starts_with("GIF89a"); }

// A GIF opened up to its first image's descriptor, whose lines come next; null when giflib refuses it.
// `transparent` gets the colour index its graphic-control block marks transparent, or -1.
GifFileType* openFirstGIFImage(GIFMemory& memory, int* transparent = nullptr)
{
    if (transparent) *transparent = NO_TRANSPARENT_COLOR;
    int error = 0;
    GifFileType* gif = DGifOpen(&memory, readGIFMemory, &error);
    if (!gif) return nullptr;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    bool failed = false;
    while (!failed && DGifGetRecordType(gif, &type) != GIF_ERROR && type != TERMINATE_RECORD_TYPE) {
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_ERROR && gif->Image.Width > 0 && gif->Image.Height > 0) return gif;
            break;
        }
        if (type != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType* block = nullptr;
        failed = DGifGetExtension(gif, &code, &block) == GIF_ERROR;
        // Only the control block that comes last before the image applies to it.
        GraphicsControlBlock control{};
        if (!failed && block && code == GRAPHICS_EXT_FUNC_CODE && transparent &&
            DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
            *transparent = control.TransparentColor;
        while (!failed && block) failed = DGifGetExtensionNext(gif, &block) == GIF_ERROR;
    }
    DGifCloseFile(gif, &error);
    return nullptr;
}

// The size of a GIF's first image, read without decoding it.
std::optional<std::pair<std::int64_t, std::int64_t>> gifSize(std::string_view file)
{
    GIFMemory memory{reinterpret_cast<const unsigned char*>(file.data()), file.size(), 0};
    GifFileType* gif = openFirstGIFImage(memory);
    if (!gif) return std::nullopt;
    const std::pair<std::int64_t, std::int64_t> size{gif->Image.Width, gif->Image.Height};
    int error = 0;
    DGifCloseFile(gif, &error);
    return size;
}

// Decodes the first image of a GIF line by line into the reduced size, so the full-size picture is
// never held: boxes of `factor` pixels are averaged as the lines go by. The lines of an interlaced
// file come out of order, so there each output row is the average along one line only. A
// transparent colour gives alpha: a box's alpha is the share of its pixels that show, its colour the
// average of those. None when giflib refuses the file.
Pix* decodeReducedGIF(std::string_view file, std::int64_t minimumSide)
{
    GIFMemory memory{reinterpret_cast<const unsigned char*>(file.data()), file.size(), 0};
    int transparent = NO_TRANSPARENT_COLOR;
    GifFileType* gif = openFirstGIFImage(memory, &transparent);
    if (!gif) return nullptr;
    const ColorMapObject* colours = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    const std::int64_t width = gif->Image.Width, height = gif->Image.Height;
    const std::int64_t factor = reductionFactor(std::max(width, height), minimumSide);
    const std::int64_t outWidth = (width + factor - 1) / factor;
    const std::int64_t outHeight = (height + factor - 1) / factor;
    const bool interlaced = gif->Image.Interlace;
    Pix* result = colours ? pixCreate(static_cast<l_int32>(outWidth), static_cast<l_int32>(outHeight), 32) : nullptr;
    if (result) {
        if (transparent != NO_TRANSPARENT_COLOR) pixSetSpp(result, 4);
        std::vector<GifPixelType> line(static_cast<std::size_t>(width));
        std::vector<std::uint32_t> sums(static_cast<std::size_t>(outWidth) * 3);
        std::vector<std::uint32_t> counts(static_cast<std::size_t>(outWidth));
        std::vector<std::uint32_t> shown(static_cast<std::size_t>(outWidth));
        auto* out = pixGetData(result);
        const auto wpl = pixGetWpl(result);
        // The rows in the order the file holds them: four passes when interlaced, else one.
        const std::int64_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        const int passes = interlaced ? 4 : 1;
        for (int pass = 0; pass < passes && result; ++pass) {
            const std::int64_t start = interlaced ? starts[pass] : 0, step = interlaced ? steps[pass] : 1;
            for (std::int64_t y = start; y < height; y += step) {
                if (DGifGetLine(gif, line.data(), static_cast<int>(width)) == GIF_ERROR) {
                    pixDestroy(&result);
                    break;
                }
                if (interlaced && y % factor != 0) continue;
                for (std::int64_t x = 0; x < width; ++x) {
                    const int index = line[std::size_t(x)];
                    const std::size_t box = std::size_t(x / factor);
                    if (index == transparent) {
                        ++counts[box];
                        continue;
                    }
                    if (index < colours->ColorCount) {
                        const GifColorType& colour = colours->Colors[index];
                        sums[box * 3] += colour.Red;
                        sums[box * 3 + 1] += colour.Green;
                        sums[box * 3 + 2] += colour.Blue;
                    }
                    ++counts[box];
                    ++shown[box];
                }
                if (!interlaced && (y + 1) % factor != 0 && y + 1 != height) continue;
                const std::size_t outRow = std::size_t(y / factor);
                for (std::int64_t box = 0; box < outWidth; ++box) {
                    const auto count = std::max<std::uint32_t>(1, counts[std::size_t(box)]);
                    const auto visible = std::max<std::uint32_t>(1, shown[std::size_t(box)]);
                    const auto mean = [&](int channel) { return (sums[std::size_t(box) * 3 + channel] + visible / 2) / visible; };
                    const auto alpha = (shown[std::size_t(box)] * 255 + count / 2) / count;
                    out[outRow * std::size_t(wpl) + std::size_t(box)] = (l_uint32(mean(0)) << L_RED_SHIFT) |
                                                                        (l_uint32(mean(1)) << L_GREEN_SHIFT) |
                                                                        (l_uint32(mean(2)) << L_BLUE_SHIFT) | (l_uint32(alpha) << L_ALPHA_SHIFT);
                }
                std::fill(sums.begin(), sums.end(), 0);
                std::fill(counts.begin(), counts.end(), 0);
                std::fill(shown.begin(), shown.end(), 0);
            }
        }
    }
    int error = 0;
    DGifCloseFile(gif, &error);
    return result;
}

// Reads past the coded lines of the image whose descriptor was just read, without decoding them.
bool skipGIFImage(GifFileType* gif)
{
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return false;
    while (block)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
    return true;
}

// Reads past an extension's blocks; a graphic-control block sets `control`.
bool readGIFExtension(GifFileType* gif, GraphicsControlBlock* control)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    if (block && code == GRAPHICS_EXT_FUNC_CODE && control) DGifExtensionToGCB(block[0], block + 1, control);
    while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    return true;
}

// The images whose descriptors can be read, their lines skipped undecoded.
std::int64_t countGIFImages(std::string_view file)
{
    GIFMemory memory{reinterpret_cast<const unsigned char*>(file.data()), file.size(), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&memory, readGIFMemory, &error);
    if (!gif) return 0;
    std::int64_t count = 0;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (DGifGetRecordType(gif, &type) != GIF_ERROR && type != TERMINATE_RECORD_TYPE) {
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) break;
            ++count;
            if (!skipGIFImage(gif)) break;
        } else if (type != EXTENSION_RECORD_TYPE || !readGIFExtension(gif, nullptr)) {
            break;
        }
    }
    DGifCloseFile(gif, &error);
    return count;
}

// Decodes the image whose descriptor was just read onto the canvas, clipped to it; its transparent
// colour leaves the canvas as it was. False when its lines cannot be read.
bool drawGIFImage(GifFileType* gif, Pix* canvas, int transparent)
{
    const GifImageDesc& image = gif->Image;
    const ColorMapObject* colours = image.ColorMap ? image.ColorMap : gif->SColorMap;
    const std::int64_t width = image.Width, height = image.Height;
    if (width <= 0 || height <= 0) return skipGIFImage(gif);
    const std::int64_t canvasWidth = pixGetWidth(canvas), canvasHeight = pixGetHeight(canvas);
    auto* out = pixGetData(canvas);
    const auto wpl = pixGetWpl(canvas);
    std::vector<GifPixelType> line(static_cast<std::size_t>(std::max<std::int64_t>(width, 1)));
    const std::int64_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    const int passes = image.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const std::int64_t start = image.Interlace ? starts[pass] : 0, step = image.Interlace ? steps[pass] : 1;
        for (std::int64_t row = start; row < height; row += step) {
            if (DGifGetLine(gif, line.data(), static_cast<int>(width)) == GIF_ERROR) return false;
            const std::int64_t y = image.Top + row;
            if (!colours || y >= canvasHeight) continue;
            for (std::int64_t x = 0; x < width && image.Left + x < canvasWidth; ++x) {
                const int index = line[std::size_t(x)];
                if (index == transparent || index >= colours->ColorCount) continue;
                const GifColorType& colour = colours->Colors[index];
                out[std::size_t(y) * std::size_t(wpl) + std::size_t(image.Left + x)] =
                    (l_uint32(colour.Red) << L_RED_SHIFT) | (l_uint32(colour.Green) << L_GREEN_SHIFT) |
                    (l_uint32(colour.Blue) << L_BLUE_SHIFT) | (l_uint32(255) << L_ALPHA_SHIFT);
            }
        }
    }
    return true;
}

// Frame `wanted` of an animation as it shows: every image before it drawn on the logical screen in
// turn and then disposed of as its control block says (left, cleared, or the screen put back as it
// was), then the wanted image over them. A frame that only changes part of the picture would
// otherwise be read without the rest of it. Nothing is kept between calls, so each frame decodes
// the images before it again. Transparent where nothing was drawn; none when the file has no such
// frame or its lines cannot be read.
Pix* decodeGIFFrameOnScreen(std::string_view file, std::int64_t wanted)
{
    GIFMemory memory{reinterpret_cast<const unsigned char*>(file.data()), file.size(), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&memory, readGIFMemory, &error);
    if (!gif) return nullptr;
    Pix* canvas = gif->SWidth > 0 && gif->SHeight > 0 ? pixCreate(gif->SWidth, gif->SHeight, 32) : nullptr;
    if (canvas) pixSetSpp(canvas, 4);
    bool reached = false;
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    std::vector<l_uint32> before;
    for (std::int64_t index = 0; canvas && !reached && DGifGetRecordType(gif, &type) != GIF_ERROR && type != TERMINATE_RECORD_TYPE;) {
        if (type == EXTENSION_RECORD_TYPE) {
            if (!readGIFExtension(gif, &control)) break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR) break;
        const bool restore = index < wanted && control.DisposalMode == DISPOSE_PREVIOUS;
        if (restore) before.assign(pixGetData(canvas), pixGetData(canvas) + std::size_t(pixGetWpl(canvas)) * std::size_t(pixGetHeight(canvas)));
        if (!drawGIFImage(gif, canvas, control.TransparentColor)) break;
        if (index == wanted) {
            reached = true;
            break;
        }
        if (restore) {
            std::copy(before.begin(), before.end(), pixGetData(canvas));
        } else if (control.DisposalMode == DISPOSE_BACKGROUND) {
            const GifImageDesc& image = gif->Image;
            BOX* area = boxCreate(image.Left, image.Top, image.Width, image.Height);
            if (area) pixClearInRect(canvas, area);
            boxDestroy(&area);
        }
        control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        ++index;
    }
    DGifCloseFile(gif, &error);
    if (!reached) pixDestroy(&canvas);
    return canvas;
}

// An AVIF still image or image sequence, by the brand of its file-type box; only while libavif can
// decode one here.
bool isAVIF(std::string_view file)
{
    if (file.size() < 12 || file.substr(4, 4) != "ftyp") return false;
    const std::uint32_t boxSize = (std::uint32_t(std::uint8_t(file[0])) << 24) | (std::uint32_t(std::uint8_t(file[1])) << 16) |
                                  (std::uint32_t(std::uint8_t(file[2])) << 8) | std::uint32_t(std::uint8_t(file[3]));
    const std::string_view box = file.substr(0, std::min<std::size_t>(file.size(), std::max<std::uint32_t>(boxSize, 12)));
    bool branded = box.substr(8, 4) == "avif" || box.substr(8, 4) == "avis";
    for (std::size_t at = 16; !branded && at + 4 <= box.size(); at += 4)
        branded = box.substr(at, 4) == "avif" || box.substr(at, 4) == "avis";
    return branded && avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_DECODE) != nullptr;
}

struct AVIFDecoderRelease {
    void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};
using AVIFDecoder = std::unique_ptr<avifDecoder, AVIFDecoderRelease>;

// A decoder over the file whose container has been read; null when libavif refuses it.
AVIFDecoder parsedAVIF(std::string_view file)
{
    AVIFDecoder decoder(avifDecoderCreate());
    if (!decoder) return nullptr;
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    if (avifDecoderSetIOMemory(decoder.get(), reinterpret_cast<const std::uint8_t*>(file.data()), file.size()) != AVIF_RESULT_OK ||
        avifDecoderParse(decoder.get()) != AVIF_RESULT_OK)
        return nullptr;
    return decoder;
}

// The first image of an AVIF file (of a sequence, its first frame) at a size reduced by averaging
// boxes of `factor` samples of its planes, converted to colour only at that size. The AV1 decoder
// gives whole planes, but no full-size colour picture is made.
Pix* decodeReducedAVIF(std::string_view file, std::int64_t minimumSide)
{
    const AVIFDecoder decoder = parsedAVIF(file);
    if (!decoder || avifDecoderNextImage(decoder.get()) != AVIF_RESULT_OK) return nullptr;
    const avifImage* source = decoder->image;
    const std::int64_t width = source->width, height = source->height;
    if (width <= 0 || height <= 0 || !source->yuvPlanes[AVIF_CHAN_Y]) return nullptr;
    const std::int64_t factor = reductionFactor(std::max(width, height), minimumSide);
    const std::int64_t outWidth = (width + factor - 1) / factor;
    const std::int64_t outHeight = (height + factor - 1) / factor;
    const bool monochrome = source->yuvFormat == AVIF_PIXEL_FORMAT_YUV400 || !source->yuvPlanes[AVIF_CHAN_U];
    const bool alpha = source->alphaPlane != nullptr;
    avifPixelFormatInfo info{};
    avifGetPixelFormatInfo(source->yuvFormat, &info);

    std::unique_ptr<avifImage, void (*)(avifImage*)> small(
        avifImageCreate(static_cast<std::uint32_t>(outWidth), static_cast<std::uint32_t>(outHeight), source->depth,
                        monochrome ? AVIF_PIXEL_FORMAT_YUV400 : AVIF_PIXEL_FORMAT_YUV444),
        avifImageDestroy);
    if (!small) return nullptr;
    small->yuvRange = source->yuvRange;
    small->colorPrimaries = source->colorPrimaries;
    small->transferCharacteristics = source->transferCharacteristics;
    small->matrixCoefficients = source->matrixCoefficients;
    small->alphaPremultiplied = source->alphaPremultiplied;
    if (avifImageAllocatePlanes(small.get(), static_cast<avifPlanesFlags>(AVIF_PLANES_YUV | (alpha ? AVIF_PLANES_A : 0))) !=
        AVIF_RESULT_OK)
        return nullptr;

    const bool wide = source->depth > 8;
    const auto sampleAt = [wide](const std::uint8_t* plane, std::uint32_t rowBytes, std::int64_t x, std::int64_t y) -> std::uint32_t {
        const std::uint8_t* row = plane + std::size_t(y) * rowBytes;
        if (!wide) return row[x];
        std::uint16_t value = 0;
        std::memcpy(&value, row + std::size_t(x) * 2, 2);
        return value;
    };
    const auto store = [wide](std::uint8_t* plane, std::uint32_t rowBytes, std::int64_t x, std::int64_t y, std::uint32_t value) {
        std::uint8_t* row = plane + std::size_t(y) * rowBytes;
        if (!wide) {
            row[x] = static_cast<std::uint8_t>(value);
            return;
        }
        const auto wideValue = static_cast<std::uint16_t>(value);
        std::memcpy(row + std::size_t(x) * 2, &wideValue, 2);
    };
    // One plane reduced: a chroma plane's samples cover 2 x 2 or 2 x 1 pixels when subsampled.
    const auto reducePlane = [&](const std::uint8_t* plane, std::uint32_t rowBytes, std::uint8_t* out, std::uint32_t outRowBytes,
                                 int shiftX, int shiftY) {
        const std::int64_t planeWidth = (width + (1 << shiftX) - 1) >> shiftX;
        const std::int64_t planeHeight = (height + (1 << shiftY) - 1) >> shiftY;
        for (std::int64_t outY = 0; outY < outHeight; ++outY)
            for (std::int64_t outX = 0; outX < outWidth; ++outX) {
                std::uint64_t sum = 0, count = 0;
                const std::int64_t top = (outY * factor) >> shiftY, left = (outX * factor) >> shiftX;
                const std::int64_t bottom = std::min(planeHeight, std::max(top + 1, ((outY + 1) * factor) >> shiftY));
                const std::int64_t right = std::min(planeWidth, std::max(left + 1, ((outX + 1) * factor) >> shiftX));
                for (std::int64_t y = top; y < bottom; ++y)
                    for (std::int64_t x = left; x < right; ++x) {
                        sum += sampleAt(plane, rowBytes, x, y);
                        ++count;
                    }
                store(out, outRowBytes, outX, outY, count ? static_cast<std::uint32_t>((sum + count / 2) / count) : 0);
            }
    };
    reducePlane(source->yuvPlanes[AVIF_CHAN_Y], source->yuvRowBytes[AVIF_CHAN_Y], small->yuvPlanes[AVIF_CHAN_Y],
                small->yuvRowBytes[AVIF_CHAN_Y], 0, 0);
    if (!monochrome)
        for (int channel : {AVIF_CHAN_U, AVIF_CHAN_V})
            reducePlane(source->yuvPlanes[channel], source->yuvRowBytes[channel], small->yuvPlanes[channel], small->yuvRowBytes[channel],
                        int(info.chromaShiftX), int(info.chromaShiftY));
    if (alpha) reducePlane(source->alphaPlane, source->alphaRowBytes, small->alphaPlane, small->alphaRowBytes, 0, 0);

    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, small.get());
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    avifRGBImageAllocatePixels(&rgb);
    Pix* pix = nullptr;
    if (rgb.pixels && avifImageYUVToRGB(small.get(), &rgb) == AVIF_RESULT_OK)
        pix = pixOfRGBARows(rgb.pixels, static_cast<int>(outWidth), static_cast<int>(outHeight), rgb.rowBytes, alpha);
    avifRGBImageFreePixels(&rgb);
    // The container's rotation (quarter turns anticlockwise) comes before its mirror, so that a photo
    // taken sideways comes out upright. A mirror of mode 0 swaps top and bottom, of mode 1 left and right.
    if (pix && (source->transformFlags & AVIF_TRANSFORM_IROT) && source->irot.angle % 4 != 0) {
        Pix* turned = source->irot.angle % 4 == 2 ? pixRotate180(nullptr, pix) : pixRotate90(pix, source->irot.angle % 4 == 1 ? -1 : 1);
        pixDestroy(&pix);
        pix = turned;
    }
    if (pix && (source->transformFlags & AVIF_TRANSFORM_IMIR)) {
        Pix* mirrored = source->imir.mode == 0 ? pixFlipTB(nullptr, pix) : pixFlipLR(nullptr, pix);
        pixDestroy(&pix);
        pix = mirrored;
    }
    return pix;
}

class LeptonicaCodecs final : public ImageCodecs::Codecs {
public:
    std::optional<ImageCodecs::Header> header(std::string_view file) const override
    {
        if (isAVIF(file)) {
            const AVIFDecoder decoder = parsedAVIF(file);
            if (!decoder || decoder->image->width == 0 || decoder->image->height == 0) return std::nullopt;
            return ImageCodecs::Header{ImageCodecs::Format::avif, decoder->image->width, decoder->image->height};
        }
        // leptonica reads a GIF's header by decoding the whole picture; giflib reads only its start.
        if (isGIF(file)) {
            const auto size = gifSize(file);
            if (!size) return std::nullopt;
            return ImageCodecs::Header{ImageCodecs::Format::gif, size->first, size->second};
        }
        l_int32 format = 0, width = 0, height = 0, bps = 0, spp = 0, colormap = 0;
        if (file.empty() || pixReadHeaderMem(bytesOf(file), file.size(), &format, &width, &height, &bps, &spp, &colormap) != 0)
            return std::nullopt;
        ImageCodecs::Header header;
        header.format = format == IFF_PNG         ? ImageCodecs::Format::png
                        : format == IFF_JFIF_JPEG ? ImageCodecs::Format::jpeg
                        : format == IFF_WEBP      ? ImageCodecs::Format::webp
                        : format == IFF_GIF       ? ImageCodecs::Format::gif
                        : L_FORMAT_IS_TIFF(format) ? ImageCodecs::Format::tiff
                                                   : ImageCodecs::Format::other;
        header.width = width;
        header.height = height;
        return header;
    }

    std::int64_t tiffPages(std::string_view file) const override
    {
        // Opened for reading only: the stream never writes to the bytes.
        FILE* stream = fmemopen(const_cast<char*>(file.data()), file.size(), "rb");
        l_int32 count = 1;
        if (stream) {
            if (tiffGetCount(stream, &count) != 0) count = 1;
            std::fclose(stream);
        }
        return count < 1 ? 1 : count;
    }

    std::optional<ImageCodecs::Header> tiffPageHeader(std::string_view file, std::int64_t page) const override
    {
        l_int32 width = 0, height = 0, bps = 0, spp = 0, resolution = 0, colormap = 0, format = 0;
        if (file.empty() || page < 0 || page > 0x7fffffff ||
            readHeaderMemTiff(bytesOf(file), file.size(), static_cast<l_int32>(page), &width, &height, &bps, &spp, &resolution, &colormap,
                              &format) != 0)
            return std::nullopt;
        return ImageCodecs::Header{ImageCodecs::Format::tiff, width, height};
    }

    Pix* decode(std::string_view file) const override
    {
        if (isAVIF(file)) return decodeReducedAVIF(file, 0);
        // leptonica's GIF reader drops the transparent colour; giflib's lines keep it.
        if (isGIF(file)) return decodeReducedGIF(file, 0);
        return file.empty() ? nullptr : pixReadMem(bytesOf(file), file.size());
    }

    std::int64_t gifFrames(std::string_view file) const override { return std::max<std::int64_t>(1, countGIFImages(file)); }

    std::optional<ImageCodecs::Header> gifScreenHeader(std::string_view file) const override
    {
        GIFMemory memory{reinterpret_cast<const unsigned char*>(file.data()), file.size(), 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&memory, readGIFMemory, &error);
        if (!gif) return std::nullopt;
        const ImageCodecs::Header header{ImageCodecs::Format::gif, gif->SWidth, gif->SHeight};
        DGifCloseFile(gif, &error);
        if (header.width <= 0 || header.height <= 0) return std::nullopt;
        return header;
    }

    Pix* decodeGIFFrame(std::string_view file, std::int64_t frame) const override
    {
        if (frame < 0) return nullptr;
        return decodeGIFFrameOnScreen(file, frame);
    }

    Pix* decodeTIFFPage(std::string_view file, std::int64_t page) const override
    {
        if (file.empty() || page < 0 || page > 0x7fffffff) return nullptr;
        return pixReadMemTiff(bytesOf(file), file.size(), static_cast<l_int32>(page));
    }

    Pix* decodeReduced(std::string_view file, std::int64_t minimumSide) const override
    {
        const auto declared = header(file);
        if (declared && declared->format == ImageCodecs::Format::png &&
            reductionFactor(std::max(declared->width, declared->height), minimumSide) > 1) {
            ReducedPNG work;
            if (decodeReducedPNG(file, minimumSide, work)) return work.result;
            return nullptr;
        }
        if (declared && declared->format == ImageCodecs::Format::webp &&
            reductionFactor(std::max(declared->width, declared->height), minimumSide) > 1)
            return decodeReducedWebP(file, minimumSide);
        if (declared && declared->format == ImageCodecs::Format::avif) return decodeReducedAVIF(file, minimumSide);
        if (declared && declared->format == ImageCodecs::Format::gif &&
            reductionFactor(std::max(declared->width, declared->height), minimumSide) > 1)
            return decodeReducedGIF(file, minimumSide);
        if (declared && declared->format == ImageCodecs::Format::tiff &&
            reductionFactor(std::max(declared->width, declared->height), minimumSide) > 1)
            return decodeReducedTIFF(file, minimumSide);
        if (!declared || declared->format != ImageCodecs::Format::jpeg) return decode(file);
        const std::int64_t longSide = std::max(declared->width, declared->height);
        l_int32 reduction = 1;
        for (l_int32 factor : {8, 4, 2})
            if ((longSide + factor - 1) / factor >= minimumSide) {
                reduction = factor;
                break;
            }
        return pixReadMemJpeg(bytesOf(file), file.size(), 0, reduction, nullptr, 0);
    }

    Pix* fromARGB32(const unsigned char* data, int width, int height, int bytesPerRow) const override
    {
        if (width <= 0 || height <= 0) return nullptr;
        Pix* pix = pixCreate(width, height, 32);
        if (!pix) return nullptr;
        for (int y = 0; y < height; ++y) {
            const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * bytesPerRow;
            l_uint32* line = pixGetData(pix) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(pix);
            for (int x = 0; x < width; ++x) {
                l_uint32 argb = 0;
                std::memcpy(&argb, row + 4 * x, 4);
                composeRGBPixel(static_cast<l_int32>((argb >> 16) & 0xFF), static_cast<l_int32>((argb >> 8) & 0xFF),
                                static_cast<l_int32>(argb & 0xFF), &line[x]);
            }
        }
        return pix;
    }

    Pix* fromRGBA(std::span<const std::uint8_t> rgba, int width, int height) const override
    {
        if (width <= 0 || height <= 0 || rgba.size() < std::size_t(width) * std::size_t(height) * 4) return nullptr;
        return pixOfRGBARows(rgba.data(), width, height, std::size_t(width) * 4, true);
    }

    void release(Pix* picture) const override { pixDestroy(&picture); }
    Pix* share(Pix* picture) const override { return picture ? pixClone(picture) : nullptr; }

    ImageCodecs::Layout layout(const Pix* picture) const override
    {
        if (!picture) return {};
        auto* pix = const_cast<Pix*>(picture); // leptonica's getters take no const
        return {pixGetWidth(pix), pixGetHeight(pix), pixGetDepth(pix), pixGetSpp(pix), pixGetColormap(pix) != nullptr};
    }

    bool rgba(Pix* picture, std::span<std::uint8_t> out) const override
    {
        if (!picture) return false;
        Pix* full = pixGetDepth(picture) == 32 ? pixClone(picture) : pixConvertTo32(picture);
        if (!full) return false;
        const bool alpha = pixGetSpp(full) == 4 || pixGetSpp(picture) == 4;
        const auto width = std::size_t(pixGetWidth(full)), height = std::size_t(pixGetHeight(full));
        if (out.size() < width * height * 4) {
            pixDestroy(&full);
            return false;
        }
        const l_uint32* data = pixGetData(full);
        const auto wpl = std::size_t(pixGetWpl(full));
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x) {
                const l_uint32 word = data[y * wpl + x];
                std::uint8_t* p = &out[(y * width + x) * 4];
                p[0] = std::uint8_t(word >> L_RED_SHIFT);
                p[1] = std::uint8_t(word >> L_GREEN_SHIFT);
                p[2] = std::uint8_t(word >> L_BLUE_SHIFT);
                p[3] = alpha ? std::uint8_t(word >> L_ALPHA_SHIFT) : std::uint8_t(255);
            }
        pixDestroy(&full);
        return true;
    }

    Pix* oriented(Pix* picture, int orientation) const override { return turnedUpright(picture, orientation); }

    Pix* scaled(Pix* picture, float factor) const override { return picture ? pixScale(picture, factor, factor) : nullptr; }
    Pix* scaledTo(Pix* picture, int width, int height) const override
    {
        return picture ? pixScaleToSize(picture, width, height) : nullptr;
    }

    Pix* onWhite(Pix* picture) const override
    {
        if (!picture) return nullptr;
        Pix* full = pixGetColormap(picture) ? pixRemoveColormap(picture, REMOVE_CMAP_TO_FULL_COLOR) : pixClone(picture);
        if (!full) return nullptr;
        Pix* flat = pixGetSpp(full) == 4 ? pixAlphaBlendUniform(full, 0xFFFFFF00) : pixConvertTo32(full);
        pixDestroy(&full);
        if (flat) pixSetSpp(flat, 3);
        return flat;
    }

    Pix* rgbOnWhite(Pix* picture) const override
    {
        if (!picture) return nullptr;
        Pix* flat = pixGetDepth(picture) == 32 && pixGetSpp(picture) == 4 ? pixAlphaBlendUniform(picture, 0xffffff00) : pixClone(picture);
        if (!flat) return nullptr;
        Pix* rgb = pixConvertTo32(flat);
        pixDestroy(&flat);
        return rgb;
    }

    std::optional<std::string> png(Pix* picture) const override
    {
        if (!picture) return std::nullopt;
        l_uint8* encoded = nullptr;
        size_t size = 0;
        const l_int32 failed = pixWriteMemPng(&encoded, &size, picture, 0.0f);
        return taken(encoded, size, failed);
    }

    std::optional<std::string> jpeg(Pix* picture, int quality) const override
    {
        if (!picture) return std::nullopt;
        l_uint8* encoded = nullptr;
        size_t size = 0;
        const l_int32 failed = pixWriteMemJpeg(&encoded, &size, picture, quality, 0);
        return taken(encoded, size, failed);
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* korvaneImageCodecs()
{
    // Every refusal is the caller's to report; leptonica's own complaints would only reach stderr.
    static const bool quiet = (setMsgSeverity(L_SEVERITY_NONE), true);
    (void)quiet;
    // Never destroyed: a recognition its time budget let go may still release a picture while the process exits.
    // Built in the module's own storage, so the object's address still names this module's file.
    alignas(LeptonicaCodecs) static unsigned char storage[sizeof(LeptonicaCodecs)];
    static auto* const codecs = new (storage) LeptonicaCodecs;
    return static_cast<ImageCodecs::Codecs*>(codecs);
}
