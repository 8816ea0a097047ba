// Loading, orienting, flattening and compacting pictures for documents.

#include "ToolsOffice/OfficeImage.h"

#include "ToolsDocuments/PDFPages.h"
#include "ToolsDocuments/TextRecognition.h"

#include "ImageCodecs/ImageCodecs.h"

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

// A hold on a picture of the image codecs' module, released through it.
struct PixRelease {
    const ImageCodecs::Codecs* codecs;
    void operator()(Pix* pix) const { codecs->release(pix); }
};
using PixPointer = std::unique_ptr<Pix, PixRelease>;

ToolsOfficeError refusal() { return {"Het bestand is geen bruikbare afbeelding."}; }

// The orientation tag (0x0112) of a TIFF block's first directory; 1 when the block holds none.
int tiffOrientation(std::string_view tiff)
{
    const bool little = tiff.substr(0, 4) == std::string_view("II*\0", 4);
    if (!little && tiff.substr(0, 4) != std::string_view("MM\0*", 4)) return 1;
    auto u16 = [&](std::size_t at) -> unsigned {
        if (at > tiff.size() || tiff.size() - at < 2) return 0;
        auto a = static_cast<unsigned char>(tiff[at]), b = static_cast<unsigned char>(tiff[at + 1]);
        return little ? a | (b << 8) : (a << 8) | b;
    };
    auto u32 = [&](std::size_t at) -> std::size_t {
        return little ? u16(at) | (static_cast<std::size_t>(u16(at + 2)) << 16) : (static_cast<std::size_t>(u16(at)) << 16) | u16(at + 2);
    };
    const std::size_t directory = u32(4);
    if (directory > tiff.size()) return 1;
    const unsigned count = u16(directory);
    for (unsigned k = 0; k < count && k < 512; ++k) {
        const std::size_t entry = directory + 2 + 12 * k;
        if (entry + 12 > tiff.size()) break;
        if (u16(entry) == 0x0112) return static_cast<int>(u16(entry + 8));
    }
    return 1;
}

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) value = (value << 8) | static_cast<unsigned char>(bytes[at + k]);
    return value;
}

std::uint32_t littleEndian32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t k = 4; k-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + k]);
    return value;
}

// The orientation a file's Exif data gives, so a photo taken sideways comes out upright whatever its
// kind: a JPEG's APP1 block, a PNG's eXIf chunk, a WebP's EXIF chunk. A TIFF's own tag is not read
// here: leptonica's TIFF reader already turns the picture by it, and a second turn would undo that.
int exifOrientation(std::string_view bytes, ImageCodecs::Format format)
{
    using ImageCodecs::Format;
    switch (format) {
    case Format::jpeg: {
        const auto app1 = bytes.find(std::string_view("Exif\0\0", 6));
        return app1 == std::string_view::npos ? 1 : tiffOrientation(bytes.substr(app1 + 6));
    }
    case Format::png:
        for (std::size_t at = 8; at + 12 <= bytes.size();) {
            const std::size_t length = bigEndian32(bytes, at);
            const auto type = bytes.substr(at + 4, 4);
            if (length > bytes.size() - at - 12 || type == "IEND") break;
            if (type == "eXIf") return tiffOrientation(bytes.substr(at + 8, length));
            at += 12 + length;
        }
        return 1;
    case Format::webp:
        for (std::size_t at = 12; at + 8 <= bytes.size();) {
            const std::size_t length = littleEndian32(bytes, at + 4);
            if (length > bytes.size() - at - 8) break;
            if (bytes.substr(at, 4) == "EXIF") {
                auto block = bytes.substr(at + 8, length);
                if (block.starts_with(std::string_view("Exif\0\0", 6))) block.remove_prefix(6);
                return tiffOrientation(block);
            }
            at += 8 + length + (length & 1);
        }
        return 1;
    case Format::tiff:
    case Format::gif:
    case Format::avif:
    case Format::other: return 1;
    }
    return 1;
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
    const auto* codecs = ToolsDocuments::imageCodecs();
    const auto header = codecs ? codecs->header(bytes) : std::nullopt;
    if (!header) return std::unexpected(refusal());
    using ImageCodecs::Format;
    const bool jpeg = header->format == Format::jpeg;
    // An AVIF still or sequence (its first frame) only comes back as such where the codecs can decode it.
    const bool accepted = jpeg || header->format == Format::png || header->format == Format::webp || header->format == Format::gif ||
                          header->format == Format::tiff || header->format == Format::avif;
    if (!accepted || header->width <= 0 || header->height <= 0 || header->width * header->height > maxPixels)
        return std::unexpected(refusal());
    PixPointer decoded(codecs->decodeReduced(bytes, maxSide), {codecs});
    if (!decoded) return std::unexpected(refusal());
    PixPointer upright(codecs->oriented(decoded.get(), exifOrientation(bytes, header->format)), {codecs});
    if (!upright) return std::unexpected(refusal());
    const auto uprightLayout = codecs->layout(upright.get());
    const std::int64_t longSide = std::max(uprightLayout.width, uprightLayout.height);
    PixPointer result(nullptr, {codecs});
    if (longSide > maxSide) {
        const float scale = static_cast<float>(maxSide) / static_cast<float>(longSide);
        result.reset(codecs->scaled(upright.get(), scale));
    } else {
        result.reset(codecs->share(upright.get()));
    }
    if (!result) return std::unexpected(refusal());
    const auto layout = codecs->layout(result.get());
    const bool alpha = layout.samples == 4;
    const bool asJPEG = jpeg || (!alpha && bytes.size() > 1'000'000);
    auto encoded = encode(result.get(), asJPEG, 0.88);
    if (!encoded) return std::unexpected(refusal());
    OfficeImage image;
    image.data = std::move(*encoded);
    image.fileExtension = asJPEG ? "jpg" : "png";
    image.width = layout.width;
    image.height = layout.height;
    image.description = std::move(description);
    return image;
}

Pix* OfficeImage::flattenedOnWhite(Pix* image)
{
    const auto* codecs = image ? ToolsDocuments::imageCodecs() : nullptr;
    return codecs ? codecs->onWhite(image) : nullptr;
}

std::optional<std::string> OfficeImage::encode(Pix* image, bool jpeg, double quality)
{
    const auto* codecs = image ? ToolsDocuments::imageCodecs() : nullptr;
    if (!codecs) return std::nullopt;
    if (!jpeg) return codecs->png(image);
    // JPEG has no transparency: see-through parts go onto white, not onto whatever colour the
    // transparent pixels happen to hold (often black). The encoder also wants 8 or 32 bits.
    const auto layout = codecs->layout(image);
    const bool ready = layout.samples != 4 && !layout.palette && (layout.depth == 8 || layout.depth == 32);
    PixPointer flat(ready ? codecs->share(image) : codecs->onWhite(image), {codecs});
    if (!flat) flat.reset(codecs->share(image));
    if (!flat) return std::nullopt;
    return codecs->jpeg(flat.get(), static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
}

OfficeImage OfficeImage::compacted(OfficeImage image)
{
    if (image.data.size() <= 4'000'000) return image;
    const auto* codecs = ToolsDocuments::imageCodecs();
    if (!codecs) return image;
    PixPointer decoded(codecs->decode(image.data), {codecs});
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
    // Each page's whole media box, not only the part a viewer crops it to.
    auto document = in ? ToolsDocuments::PDFDocument::open(bytes, DocumentEngines::PDFPageArea::mediaBox)
                       : std::unexpected(ToolsDocuments::PDFDocument::OpenError::invalid);
    if (!document) return std::unexpected(ToolsOfficeError{"De PDF kon niet worden geopend."});
    RenderedPages result;
    result.pageCount = (*document)->pageCount();
    for (std::int64_t page = std::max<std::int64_t>(first, 1); page <= std::min(result.pageCount, last); ++page) {
        // The media box, turned for quarter rotations.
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
