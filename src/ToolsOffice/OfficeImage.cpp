// Loading, orienting, flattening and compacting pictures for documents.

#include "ToolsOffice/OfficeImage.h"

#include "ToolsDocuments/PDFPages.h"
#include "ToolsDocuments/TextRecognition.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace ToolsOffice {

namespace {

struct PixDeleter {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPointer = std::unique_ptr<PIX, PixDeleter>;

ToolsOfficeError refusal() { return {"Het bestand is geen bruikbare afbeelding."}; }

// Applies the EXIF orientation of a JPEG (tag 0x0112), so a photo taken sideways comes out upright.
int jpegOrientation(std::string_view bytes)
{
    auto app1 = bytes.find("Exif\0\0", 0, 6);
    if (app1 == std::string_view::npos || app1 + 6 + 8 > bytes.size()) return 1;
    const auto tiff = bytes.substr(app1 + 6);
    const bool little = tiff.substr(0, 2) == "II";
    auto u16 = [&](std::size_t at) -> unsigned {
        if (at + 2 > tiff.size()) return 0;
        auto a = static_cast<unsigned char>(tiff[at]), b = static_cast<unsigned char>(tiff[at + 1]);
        return little ? a | (b << 8) : (a << 8) | b;
    };
    auto u32 = [&](std::size_t at) -> std::size_t {
        return little ? u16(at) | (static_cast<std::size_t>(u16(at + 2)) << 16) : (static_cast<std::size_t>(u16(at)) << 16) | u16(at + 2);
    };
    const std::size_t directory = u32(4);
    const unsigned count = u16(directory);
    for (unsigned k = 0; k < count && k < 512; ++k) {
        const std::size_t entry = directory + 2 + 12 * k;
        if (entry + 12 > tiff.size()) break;
        if (u16(entry) == 0x0112) return static_cast<int>(u16(entry + 8));
    }
    return 1;
}

// The eight EXIF orientations, mirrored ones (a front camera's selfie) included.
PIX* oriented(PIX* pix, int orientation)
{
    switch (orientation) {
    case 2: return pixFlipLR(nullptr, pix);
    case 3: return pixRotate180(nullptr, pix);
    case 4: return pixFlipTB(nullptr, pix);
    case 5: {
        PIX* turned = pixRotate90(pix, 1);
        if (!turned) return nullptr;
        PIX* transposed = pixFlipLR(nullptr, turned);
        pixDestroy(&turned);
        return transposed;
    }
    case 6: return pixRotate90(pix, 1);
    case 7: {
        PIX* turned = pixRotate90(pix, 1);
        if (!turned) return nullptr;
        PIX* transversed = pixFlipTB(nullptr, turned);
        pixDestroy(&turned);
        return transversed;
    }
    case 8: return pixRotate90(pix, -1);
    default: return pixClone(pix);
    }
}

// Replaces the file with the bytes; the error number when opening, writing or closing fails.
std::expected<void, int> writeWhole(const std::string& path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(errno);
    while (!bytes.empty()) {
        const auto count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            const int error = count < 0 ? errno : EIO;
            ::close(fd);
            return std::unexpected(error);
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    if (::close(fd) != 0) return std::unexpected(errno);
    return {};
}

} // namespace

std::expected<OfficeImage, ToolsOfficeError> OfficeImage::load(std::string_view bytes, std::string description)
{
    if (bytes.empty()) return std::unexpected(refusal());
    // A refusal is reported to the caller; leptonica's own complaints would only reach the log.
    static const bool quiet = (setMsgSeverity(L_SEVERITY_NONE), true);
    (void)quiet;
    const auto* raw = reinterpret_cast<const l_uint8*>(bytes.data());
    l_int32 format = 0, width = 0, height = 0, bps = 0, spp = 0, colormap = 0;
    if (pixReadHeaderMem(raw, bytes.size(), &format, &width, &height, &bps, &spp, &colormap) != 0)
        return std::unexpected(refusal());
    const bool jpeg = format == IFF_JFIF_JPEG;
    const bool accepted = jpeg || format == IFF_PNG || format == IFF_WEBP || format == IFF_GIF ||
                          (format >= IFF_TIFF && format <= IFF_TIFF_JPEG);
    if (!accepted || width <= 0 || height <= 0 ||
        static_cast<std::int64_t>(width) * static_cast<std::int64_t>(height) > maxPixels)
        return std::unexpected(refusal());
    PixPointer decoded(pixReadMem(raw, bytes.size()));
    if (!decoded) return std::unexpected(refusal());
    PixPointer upright(oriented(decoded.get(), jpeg ? jpegOrientation(bytes) : 1));
    if (!upright) return std::unexpected(refusal());
    const std::int64_t longSide = std::max(pixGetWidth(upright.get()), pixGetHeight(upright.get()));
    PixPointer result;
    if (longSide > maxSide) {
        const float scale = static_cast<float>(maxSide) / static_cast<float>(longSide);
        result.reset(pixScale(upright.get(), scale, scale));
    } else {
        result.reset(pixClone(upright.get()));
    }
    if (!result) return std::unexpected(refusal());
    const bool alpha = pixGetSpp(result.get()) == 4;
    const bool asJPEG = jpeg || (!alpha && bytes.size() > 1'000'000);
    auto encoded = encode(result.get(), asJPEG, 0.88);
    if (!encoded) return std::unexpected(refusal());
    OfficeImage image;
    image.data = std::move(*encoded);
    image.fileExtension = asJPEG ? "jpg" : "png";
    image.width = pixGetWidth(result.get());
    image.height = pixGetHeight(result.get());
    image.description = std::move(description);
    return image;
}

Pix* OfficeImage::flattenedOnWhite(Pix* image)
{
    if (!image) return nullptr;
    PixPointer full(pixGetColormap(image) ? pixRemoveColormap(image, REMOVE_CMAP_TO_FULL_COLOR) : pixClone(image));
    if (!full) return nullptr;
    PIX* flat = pixGetSpp(full.get()) == 4 ? pixAlphaBlendUniform(full.get(), 0xFFFFFF00) : pixConvertTo32(full.get());
    if (flat) pixSetSpp(flat, 3);
    return flat;
}

std::optional<std::string> OfficeImage::encode(Pix* image, bool jpeg, double quality)
{
    if (!image) return std::nullopt;
    l_uint8* encoded = nullptr;
    size_t size = 0;
    int failed = 1;
    if (jpeg) {
        // JPEG has no transparency: see-through parts go onto white, not onto whatever colour the
        // transparent pixels happen to hold (often black). The encoder also wants 8 or 32 bits.
        const bool opaque = pixGetSpp(image) != 4;
        const bool ready = opaque && !pixGetColormap(image) && (pixGetDepth(image) == 8 || pixGetDepth(image) == 32);
        PixPointer flat(ready ? pixClone(image) : flattenedOnWhite(image));
        if (!flat) flat.reset(pixClone(image));
        const int percent = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
        if (flat) failed = pixWriteMemJpeg(&encoded, &size, flat.get(), percent, 0);
    } else {
        failed = pixWriteMemPng(&encoded, &size, image, 0.0);
    }
    if (failed || !encoded) return std::nullopt;
    std::string bytes(reinterpret_cast<const char*>(encoded), size);
    lept_free(encoded);
    return bytes;
}

OfficeImage OfficeImage::compacted(OfficeImage image)
{
    if (image.data.size() <= 4'000'000) return image;
    PixPointer decoded(pixReadMem(reinterpret_cast<const l_uint8*>(image.data.data()), image.data.size()));
    if (!decoded) return image;
    auto encoded = encode(decoded.get(), true, 0.85);
    if (!encoded) return image;
    image.data = std::move(*encoded);
    image.fileExtension = "jpg";
    return image;
}

std::expected<OfficeImage::RenderedPages, ToolsOfficeError> OfficeImage::renderPDFPages(const std::string& pdf, const std::string& folder,
                                                                                         std::int64_t first, std::int64_t last)
{
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto document = in ? ToolsDocuments::PDFDocument::open(bytes) : std::unexpected(ToolsDocuments::PDFDocument::OpenError::invalid);
    if (!document) return std::unexpected(ToolsOfficeError{"De PDF kon niet worden geopend."});
    RenderedPages result;
    result.pageCount = (*document)->pageCount();
    for (std::int64_t page = std::max<std::int64_t>(first, 1); page <= std::min(result.pageCount, last); ++page) {
        // The crop box, turned for quarter rotations, as a viewer shows the page: poppler draws that
        // box, and the PDFs rendered here (LibreOffice, the built-in writers) set no other.
        const auto size = (*document)->pageSize(page - 1);
        if (!size) continue;
        const double scale = size->first >= 1 ? std::min(1000.0 / size->first, 2.0) : 2.0;
        auto bitmap = (*document)->renderPage(page - 1, scale);
        if (!bitmap) continue;
        const auto encoded = encode(bitmap->pix(), false, 1);
        if (!encoded) continue;
        const std::string file = (std::filesystem::path(folder) / ("page-" + std::to_string(page) + ".png")).string();
        // A page that cannot be written stops the rendering with the file system's own reason.
        const auto written = writeWhole(file, *encoded);
        if (!written) return std::unexpected(ToolsOfficeError{std::strerror(written.error())});
        result.files.push_back(file);
    }
    return result;
}

} // namespace ToolsOffice
