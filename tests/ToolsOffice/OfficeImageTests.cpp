/*
 * Runs OfficeImage on whole encoded pictures and PDFs, then decodes or measures what comes back to
 * check its size, file kind and pixels. The helpers build their input with Leptonica, libavif or
 * by hand, and several splice extra blocks into an encoded file, such as an orientation or a
 * transparent colour. Bytes travel between helpers and tests as std::string, while Leptonica and
 * libavif objects are freed by hand once their bytes have been copied out. Two tests also call the
 * codecs from ToolsDocuments::imageCodecs() directly, because the size a picture is decoded at
 * cannot be seen in the result of load, which may scale it again. The PDF tests write their input
 * into a temporary folder and read the page images back from it.
 */
#include "ToolsOffice/OfficeImage.h"

#include "ToolsOffice/BlockParser.h"
#include "ToolsOffice/PDFTextWriter.h"
#include "ToolsOffice/TestImages.h"
#include "support/TemporaryFolder.h"
#include "ToolsDocuments/DocumentFixtures.h"

#include "ImageCodecs/ImageCodecs.h"
#include "ToolsDocuments/TextRecognition.h"

#include <gtest/gtest.h>
#include <avif/avif.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <tuple>

using namespace ToolsOffice;

namespace {

// A grey AVIF of the given size; with more than one frame an image sequence.
std::string avifPicture(std::uint32_t width, std::uint32_t height, int frames = 1)
{
    avifImage* image = avifImageCreate(width, height, 8, AVIF_PIXEL_FORMAT_YUV420);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    // The format has to be set before the pixels are allocated: the buffer and rowBytes follow
    // from it, and the default has four bytes a pixel instead of three.
    rgb.format = AVIF_RGB_FORMAT_RGB;
    avifRGBImageAllocatePixels(&rgb);
    std::fill(rgb.pixels, rgb.pixels + std::size_t(rgb.rowBytes) * height, std::uint8_t{0x80});
    avifImageRGBToYUV(image, &rgb);
    avifRGBImageFreePixels(&rgb);
    avifEncoder* encoder = avifEncoderCreate();
    encoder->speed = AVIF_SPEED_FASTEST;
    // The single-image flag promises the encoder that no further frame follows, so it is passed
    // for a still picture only. The same grey image is added for every frame, each lasting one
    // time unit.
    for (int frame = 0; frame < frames; ++frame)
        avifEncoderAddImage(encoder, image, 1, frames > 1 ? AVIF_ADD_IMAGE_FLAG_NONE : AVIF_ADD_IMAGE_FLAG_SINGLE);
    avifRWData output = AVIF_DATA_EMPTY;
    avifEncoderFinish(encoder, &output);
    std::string bytes(reinterpret_cast<const char*>(output.data), output.size);
    avifRWDataFree(&output);
    avifEncoderDestroy(encoder);
    avifImageDestroy(image);
    return bytes;
}

// A 40 x 30 GIF, red on its left half and blue on its right; with `transparentRed` a graphic-control
// block marks red transparent. A comment of `padding` bytes before the picture makes the file large.
std::string halvesGIF(bool transparentRed, std::size_t padding)
{
    // A new PIX is all zeros, which is palette index 0, red. Only the right half, x from 20 to 39,
    // therefore has to be written, with index 1, blue. The order in which the colours are added
    // matters, as the graphic-control block below names index 0.
    PIX* pix = pixCreate(40, 30, 8);
    PIXCMAP* colours = pixcmapCreate(8);
    pixcmapAddColor(colours, 255, 0, 0);
    pixcmapAddColor(colours, 0, 0, 255);
    pixSetColormap(pix, colours);
    for (l_int32 y = 0; y < 30; ++y)
        for (l_int32 x = 20; x < 40; ++x) pixSetPixel(pix, x, y, 1);
    l_uint8* data = nullptr;
    size_t size = 0;
    pixWriteMemGif(&data, &size, pix);
    pixDestroy(&pix);
    std::string file(reinterpret_cast<const char*>(data), size);
    lept_free(data);
    // Past the screen descriptor, its colour table and any extensions stands the image descriptor.
    std::size_t at = 13;
    // The signature (6 bytes) and screen descriptor (7) take the first 13 bytes. Byte 10 has its
    // high bit set when a global colour table follows, and its low three bits n give 2 << n
    // entries of three bytes. With n = 0 that is 2 entries or 6 bytes, so the scan goes on at 19.
    if (static_cast<unsigned char>(file.at(10)) & 0x80) at += 3 * (std::size_t{2} << (file.at(10) & 7));
    // An extension is 0x21, a label and then sub-blocks, each led by its length, up to a length of
    // zero. The inner loop hops from length to length, and the last step passes the zero. Reading
    // with at() makes a malformed file throw instead of running past its end.
    while (file.at(at) == '\x21') {
        at += 2;
        while (file.at(at) != 0) at += 1 + static_cast<unsigned char>(file.at(at));
        ++at;
    }
    std::string inserted;
    // Introducer, label, a length of 4, flags with the transparency bit set, two bytes of delay,
    // colour index 0 and the terminator. The explicit length of 8 is needed because the literal
    // holds zero bytes, at which a plain conversion would stop.
    if (transparentRed) inserted += std::string("\x21\xF9\x04\x01\0\0\0\0", 8);
    if (padding > 0) {
        inserted += "\x21\xFE";
        // A sub-block's length is one byte, so it carries at most 255 bytes. A padding of
        // 1,100,000 becomes 4,313 full pieces and a last one of 185. No piece is ever empty, since
        // a zero length would end the comment early.
        for (std::size_t left = padding; left > 0;) {
            const std::size_t piece = std::min<std::size_t>(left, 255);
            inserted += static_cast<char>(piece);
            inserted += std::string(piece, 'k');
            left -= piece;
        }
        inserted += '\0';
    }
    return file.insert(at, inserted);
}

// Reads width and height straight from a PNG's header: after the 8-byte signature and the header
// chunk's length and type, they stand big-endian at 16 and 20. The signature is not checked, so
// the result means something for a PNG only. Fewer than 24 bytes make at() throw.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& bytes)
{
    auto be32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + k));
        return value;
    };
    return {be32(16), be32(20)};
}

// A file that cannot be opened gives an empty string, not an error; pngSize then throws on it, so
// a missing page image still fails the test.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(OfficeImageTests, LoadKeepsReducesOrRefuses)
{
    auto small = OfficeImage::load(TestImages::png(120, 80), "grafiek");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->fileExtension, "png");
    EXPECT_EQ(std::make_pair(small->width, small->height), std::make_pair(std::int64_t{120}, std::int64_t{80}));
    EXPECT_EQ(small->description, "grafiek");
    EXPECT_EQ(pngSize(small->data), std::make_pair(120u, 80u));

    // Four times as wide as high, and twice the 2,400 pixels allowed: both sides are halved, which
    // shows that the proportions are kept.
    auto large = OfficeImage::load(TestImages::png(4800, 1200), "");
    ASSERT_TRUE(large);
    EXPECT_EQ(std::make_pair(large->width, large->height), std::make_pair(std::int64_t{2400}, std::int64_t{600}));

    // Without transparency and above 1,000,000 bytes, a PNG becomes a JPEG.
    auto photo = OfficeImage::load(TestImages::png(800, 600, true), "");
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->fileExtension, "jpg");

    // AVIF, a still picture or the first frame of a sequence, is reduced like the others.
    const struct {
        const char* name;
        std::string bytes;
        std::int64_t width, height;
    } avifCases[] = {
        {"an AVIF picture", avifPicture(4800, 1200), 2400, 600},
        {"an AVIF sequence", avifPicture(640, 480, 2), 640, 480},
    };
    for (const auto& c : avifCases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.bytes.size(), 0u);
        const auto loaded = OfficeImage::load(c.bytes, "");
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_EQ(std::make_pair(loaded->width, loaded->height), std::make_pair(c.width, c.height));
        // Compares the size in the stored bytes with the fields checked above. As pngSize reads
        // PNG only, this also relies on the grey pictures being stored as PNG.
        EXPECT_EQ(pngSize(loaded->data), std::make_pair(std::uint32_t(c.width), std::uint32_t(c.height)));
    }

    // A GIF with a transparent colour keeps it and is stored as PNG, also over 1,000,000 bytes; an
    // opaque one that large becomes a JPEG.
    const struct {
        const char* name;
        std::string bytes;
        bool transparent;
        const char* extension;
    } gifCases[] = {
        {"a small transparent GIF", halvesGIF(true, 0), true, "png"},
        {"a transparent GIF over 1,000,000 bytes", halvesGIF(true, 1'100'000), true, "png"},
        {"an opaque GIF over 1,000,000 bytes", halvesGIF(false, 1'100'000), false, "jpg"},
    };
    for (const auto& c : gifCases) {
        SCOPED_TRACE(c.name);
        const auto loaded = OfficeImage::load(c.bytes, "");
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_EQ(loaded->fileExtension, c.extension);
        // The pixel checks below look at the alpha channel, which a JPEG does not have.
        if (!c.transparent) continue;
        PIX* stored = pixReadMem(reinterpret_cast<const l_uint8*>(loaded->data.data()), loaded->data.size());
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(pixGetSpp(stored), 4);
        // The samples lie well inside each half, x = 5 in the red and x = 35 in the blue.
        // Leptonica keeps alpha in the lowest byte of a 32-bit pixel, hence the mask 0xff.
        l_uint32 left = 0, right = 0;
        pixGetPixel(stored, 5, 15, &left);
        pixGetPixel(stored, 35, 15, &right);
        EXPECT_EQ(left & 0xff, 0u) << "the transparent red shows nothing";
        EXPECT_EQ(right & 0xff, 255u) << "the blue is opaque";
        pixDestroy(&stored);
    }

    // A portable pixmap decodes, but is none of the accepted kinds.
    const std::string pixmap = std::string("P6\n2 2\n255\n") + std::string(12, '\x7f');
    // The cut PNG keeps 30 of the 33 bytes that signature and header chunk take, so its size can
    // be read but the header is incomplete. The pixmap is whole, with 2 x 2 pixels of three bytes
    // making 12, so it is refused for its kind and not for damage.
    for (const std::string& bad : {std::string(), std::string("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), std::string("%PDF-1.4\n"),
                                   TestImages::png(120, 80).substr(0, 30), pixmap})
        EXPECT_EQ(OfficeImage::load(bad, "").error().message, "Het bestand is geen bruikbare afbeelding.");
}

// A large picture of every kind is decoded already reduced, never whole first; it still comes out
// 2,400 pixels on its long side.
TEST(OfficeImageTests, LargePhotosAreDecodedStraightToAReducedSize)
{
    const auto* codecs = ToolsDocuments::imageCodecs();
    ASSERT_TRUE(codecs);
    const auto jpeg = [](int width, int height) {
        Pix* pix = pixCreate(width, height, 32);
        pixSetAllArbitrary(pix, 0x40608000);
        l_uint8* data = nullptr;
        size_t size = 0;
        pixWriteMemJpeg(&data, &size, pix, 80, 0);
        pixDestroy(&pix);
        std::string bytes(reinterpret_cast<const char*>(data), size);
        lept_free(data);
        return bytes;
    };
    const auto webp = [](int width, int height) {
        Pix* pix = pixCreate(width, height, 32);
        pixSetAllArbitrary(pix, 0x80808000);
        l_uint8* data = nullptr;
        size_t size = 0;
        pixWriteMemWebP(&data, &size, pix, 90, 0);
        pixDestroy(&pix);
        std::string bytes(reinterpret_cast<const char*>(data), size);
        lept_free(data);
        return bytes;
    };
    // Black and white columns in turn, so only boxes averaged over both show grey.
    const auto striped = [](int width, int height, auto write) {
        // Even columns are black and odd ones white. A box two columns wide averages to 127.5,
        // expected as 0x80, whereas a decoder that merely skips pixels would return pure black or
        // white.
        Pix* pix = pixCreate(width, height, 32);
        auto* data = pixGetData(pix);
        const auto wpl = pixGetWpl(pix);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) data[std::size_t(y) * std::size_t(wpl) + std::size_t(x)] = x % 2 ? 0xffffff00 : 0;
        l_uint8* bytes = nullptr;
        size_t size = 0;
        write(&bytes, &size, pix);
        pixDestroy(&pix);
        std::string file(reinterpret_cast<const char*>(bytes), size);
        lept_free(bytes);
        return file;
    };
    const auto tiff = [&](int width, int height) {
        return striped(width, height, [](l_uint8** bytes, size_t* size, Pix* pix) { pixWriteMemTiff(bytes, size, pix, IFF_TIFF_ZIP); });
    };
    const auto gif = [&](int width, int height) {
        return striped(width, height, [](l_uint8** bytes, size_t* size, Pix* pix) {
            // The colour-mapped copy is a separate PIX and is freed here; the striped picture
            // itself stays with the caller, which destroys it after writing.
            Pix* mapped = pixConvertRGBToColormap(pix, 1);
            pixWriteMemGif(bytes, size, mapped);
            pixDestroy(&mapped);
        });
    };
    const struct {
        std::string name, bytes;
        // The decoded size comes from dividing by a whole number that leaves the long side at
        // 2,400 or more; the stored size is what load then makes of it. For 7202 x 1001 the
        // divisor is 3: 2400.67 and 333.67 round up to 2401 x 334, and scaling to 2,400 wide keeps
        // 334. For 4000 x 3000 the divisor is 1, so the picture is decoded whole.
        std::int64_t decodedWidth, decodedHeight, storedWidth, storedHeight;
        // Set where the last decoded pixel must be exactly 0x80 in all three colours. The
        // 2,400-pixel TIFF leaves it unset: it is not reduced, so its columns stay black and
        // white.
        bool grey = false;
        int samples = 3;
    } cases[] = {
        {"a photo more than twice too wide", jpeg(5000, 2000), 2500, 1000, 2400, 960},
        {"a photo eight times too tall", jpeg(1200, 19200), 150, 2400, 150, 2400},
        {"a photo not twice too wide", jpeg(4000, 3000), 4000, 3000, 2400, 1800},
        {"a PNG, reduced row by row", TestImages::png(5000, 2000), 2500, 1000, 2400, 960, true},
        {"a PNG three times too tall", TestImages::png(700, 7300), 234, 2434, 231, 2400, true},
        {"a PNG with transparency", TestImages::png(4800, 600, false, true), 2400, 300, 2400, 300, true, 4},
        {"an interlaced PNG, from its last pass", TestImages::png(5000, 2001, false, false, true), 2500, 1000, 2400, 960, true},
        {"a PNG small enough, decoded whole", TestImages::png(2400, 100), 2400, 100, 2400, 100, true},
        {"a WebP, scaled as it is decoded", webp(5000, 2000), 2500, 1000, 2400, 960},
        {"a TIFF, reduced band by band", tiff(5000, 2000), 2500, 1000, 2400, 960, true},
        {"a TIFF whose last boxes are short", tiff(7202, 1001), 2401, 334, 2400, 334, true},
        {"a TIFF small enough, decoded whole", tiff(2400, 10), 2400, 10, 2400, 10},
        {"a GIF, reduced line by line", gif(5000, 2000), 2500, 1000, 2400, 960, true},
        {"a GIF whose last boxes are short", gif(7202, 1001), 2401, 334, 2400, 334, true},
        {"an AVIF, its planes averaged before they become colour", avifPicture(5000, 2000), 2500, 1000, 2400, 960},
    };
    // Each case is decoded twice, first by the codecs alone to see the intermediate size, then by
    // load for the final one. The 2,001-row interlaced PNG shows where the decoded picture comes
    // from: the last pass holds the odd rows, 1,000 of them, while boxes of two rows rounded up
    // would give 1,001.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pix* decoded = codecs->decodeReduced(c.bytes, OfficeImage::maxSide);
        ASSERT_NE(decoded, nullptr);
        const auto layout = codecs->layout(decoded);
        l_int32 red = 0, green = 0, blue = 0;
        // The last pixel comes from the last box, which is short when the divisor does not fit. At
        // 7,202 columns and divisor 3 it covers just columns 7200 and 7201, one black and one
        // white, so the mean is right only if it is divided by the pixels really present. It must
        // be read before the picture is released.
        pixGetRGBPixel(decoded, static_cast<l_int32>(layout.width - 1), static_cast<l_int32>(layout.height - 1), &red, &green, &blue);
        codecs->release(decoded);
        EXPECT_EQ(std::make_pair(layout.width, layout.height), std::make_pair(c.decodedWidth, c.decodedHeight));
        if (c.grey) {
            EXPECT_EQ(std::tuple(red, green, blue), std::tuple(0x80, 0x80, 0x80)) << "the boxes' mean, to the last one";
        }
        EXPECT_EQ(layout.samples, c.samples);
        const auto stored = OfficeImage::load(c.bytes, "");
        ASSERT_TRUE(stored);
        EXPECT_EQ(std::make_pair(stored->width, stored->height), std::make_pair(c.storedWidth, c.storedHeight));
    }

    // Cut off halfway, the kinds decoded here are refused, not half drawn.
    for (const std::string& whole : {tiff(5000, 2000), gif(5000, 2000), avifPicture(5000, 2000)}) {
        const auto cut = OfficeImage::load(whole.substr(0, whole.size() / 2), "");
        EXPECT_FALSE(cut) << whole.substr(0, 4);
    }
}

TEST(OfficeImageTests, ATruncatedLargePNGIsRefusedNotHalfDecoded)
{
    const auto* codecs = ToolsDocuments::imageCodecs();
    ASSERT_TRUE(codecs);
    const auto whole = TestImages::png(5000, 2000, true);
    // Sixty bytes hold the whole signature and header chunk, 33 bytes, so the picture's size is
    // known but its data has barely begun. Half the file breaks off much later, when rows may
    // already have been decoded; both must give no picture at all.
    for (const std::size_t kept : {std::size_t(60), whole.size() / 2}) {
        SCOPED_TRACE(kept);
        EXPECT_EQ(codecs->decodeReduced(whole.substr(0, kept), OfficeImage::maxSide), nullptr);
        EXPECT_FALSE(OfficeImage::load(whole.substr(0, kept), ""));
    }
}

TEST(OfficeImageTests, CompactingOnlyTouchesLargePictures)
{
    auto small = OfficeImage::load(TestImages::png(100, 100), "klein");
    ASSERT_TRUE(small);
    const auto same = OfficeImage::compacted(*small);
    // Below the limit the bytes come back identical, so compacting a small picture again costs no
    // quality.
    EXPECT_EQ(same.data, small->data);

    OfficeImage big{TestImages::png(1300, 1100, true), "png", 1300, 1100, "groot"};
    // Guards the premise of the test. The raw pixels take 1300 x 1100 x 3 = 4,290,000 bytes, so
    // only a picture that hardly compresses passes this mark; a smoother one would leave nothing
    // to compact.
    ASSERT_GT(big.data.size(), 4'000'000u);
    const auto compacted = OfficeImage::compacted(big);
    EXPECT_EQ(compacted.fileExtension, "jpg");
    EXPECT_LT(compacted.data.size(), big.data.size());
    EXPECT_EQ(compacted.width, 1300);
    EXPECT_EQ(compacted.description, "groot");
}

namespace {

// The orientation's TIFF block: one directory holding tag 0x0112 only, big-endian.
std::string orientationBlock(char orientation)
{
    // The first 19 bytes end with the high byte of the 16-bit value, so the orientation lands in
    // its low byte. The six zeros fill the rest of the 4-byte value field and give a
    // next-directory offset of zero, for 26 bytes in all. The orientation is the number 1 to 8
    // itself, not a digit character.
    return std::string("MM\0\x2A" "\0\0\0\x08" "\0\x01" "\x01\x12" "\0\x03" "\0\0\0\x01" "\0", 19) + orientation + std::string("\0\0\0\0\0\0", 6);
}

// Byte order of PNG chunk lengths and of the "MM" TIFF blocks: be32(26) gives 00 00 00 1A. The
// RIFF container of a WebP needs le32 instead, where 10 becomes 0A 00 00 00.
std::string be32(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string le32(std::uint32_t value)
{
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
}

// Returns an empty string when encoding fails. The functions below that cut the result at a fixed
// offset then throw from substr, so a failed encoding cannot pass for a valid file.
std::string encodedWith(PIX* pix, l_int32 format)
{
    l_uint8* data = nullptr;
    size_t size = 0;
    if (pixWriteMem(&data, &size, pix, format) != 0) return {};
    std::string bytes(reinterpret_cast<const char*>(data), size);
    lept_free(data);
    return bytes;
}

// A JPEG with its Exif block in an APP1 segment.
std::string jpegWithOrientation(PIX* photo, char orientation)
{
    const std::string jpeg = encodedWith(photo, IFF_JFIF_JPEG);
    const std::string block = "Exif" + std::string(2, '\0') + orientationBlock(orientation);
    // The segment goes directly behind the two-byte start marker. Its length counts its own two
    // bytes but not the marker: 6 + 26 = 32 bytes of block give 34. That fits one byte, so the
    // high byte is a fixed zero; a block above 253 bytes would need both.
    return jpeg.substr(0, 2) + "\xFF\xE1" + std::string{'\0', static_cast<char>(block.size() + 2)} + block + jpeg.substr(2);
}

// A PNG with an eXIf chunk after its header chunk.
std::string pngWithOrientation(PIX* photo, char orientation)
{
    const std::string png = encodedWith(photo, IFF_PNG);
    const std::string body = "eXIf" + orientationBlock(orientation);
    // A chunk's checksum covers its type and data but not its length, so it is taken over the body
    // including "eXIf", while the length written below leaves those four bytes out. The chunk goes
    // in at 33, after the signature (8) and the header chunk (25).
    const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return png.substr(0, 33) + be32(static_cast<std::uint32_t>(body.size() - 4)) + body + be32(crc) + png.substr(33);
}

// An extended WebP: a VP8X chunk announcing Exif, the picture's own chunk, then the EXIF chunk.
std::string webpWithOrientation(PIX* photo, char orientation)
{
    const std::string simple = encodedWith(photo, IFF_WEBP);
    // Drops the 12 bytes of "RIFF", size and "WEBP", which are written anew around the longer list
    // of chunks.
    const std::string image = simple.substr(12);
    const l_int32 w = pixGetWidth(photo) - 1, h = pixGetHeight(photo) - 1;
    // The payload is 10 bytes: four with the Exif flag 0x08, then width and height, each less one
    // and in three bytes, so 40 x 20 is stored as 39 and 19. RIFF chunks are padded to an even
    // length; the 26-byte orientation block needs no padding.
    const std::string vp8x = "VP8X" + le32(10) + std::string("\x08\0\0\0", 4) + le32(static_cast<std::uint32_t>(w)).substr(0, 3) +
                             le32(static_cast<std::uint32_t>(h)).substr(0, 3);
    std::string exif = "EXIF" + le32(static_cast<std::uint32_t>(orientationBlock(orientation).size())) + orientationBlock(orientation);
    const std::string chunks = vp8x + image + exif;
    return "RIFF" + le32(static_cast<std::uint32_t>(chunks.size() + 4)) + "WEBP" + chunks;
}

// An uncompressed 8-bit grey TIFF whose directory carries the orientation.
std::string tiffWithOrientation(PIX* photo, char orientation)
{
    PIX* grey = pixConvertRGBToLuminance(photo);
    const l_int32 w = pixGetWidth(grey), h = pixGetHeight(grey);
    std::string pixels;
    for (l_int32 y = 0; y < h; ++y)
        for (l_int32 x = 0; x < w; ++x) {
            l_uint32 value = 0;
            pixGetPixel(grey, x, y, &value);
            pixels.push_back(static_cast<char>(value));
        }
    pixDestroy(&grey);
    // A directory entry is 12 bytes: tag, type, a count of 1 and a 4-byte value field. In
    // big-endian order a 16-bit value (type 3) stands in the first two bytes of that field with
    // zeros behind it, while a 32-bit one (type 4) fills it.
    const auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        std::string out{static_cast<char>(tag >> 8), static_cast<char>(tag), '\0', static_cast<char>(type), '\0', '\0', '\0', '\x01'};
        return out + (type == 3 ? std::string{static_cast<char>(value >> 8), static_cast<char>(value), '\0', '\0'} : be32(value));
    };
    // The pixels follow the header (8), the entry count (2), ten entries of 12 and the
    // next-directory offset (4), so they start at 134. A new entry changes both this sum and the
    // count 0x0A below, and must keep the tags in ascending order.
    const std::uint32_t stripAt = 8 + 2 + 10 * 12 + 4;
    const std::string directory = std::string("\0\x0A", 2) + entry(256, 3, static_cast<std::uint32_t>(w)) + entry(257, 3, static_cast<std::uint32_t>(h)) +
                                  entry(258, 3, 8) + entry(259, 3, 1) + entry(262, 3, 1) + entry(273, 4, stripAt) +
                                  entry(274, 3, static_cast<unsigned char>(orientation)) + entry(277, 3, 1) + entry(278, 3, static_cast<std::uint32_t>(h)) +
                                  entry(279, 4, static_cast<std::uint32_t>(pixels.size())) + std::string(4, '\0');
    return std::string("MM\0\x2A" "\0\0\0\x08", 8) + directory + pixels;
}

// An AVIF of the photo whose rotation and mirror properties stand for the orientation.
std::string avifWithOrientation(PIX* photo, char orientation)
{
    const l_int32 w = pixGetWidth(photo), h = pixGetHeight(photo);
    avifImage* image = avifImageCreate(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 8, AVIF_PIXEL_FORMAT_YUV444);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGB;
    avifRGBImageAllocatePixels(&rgb);
    for (l_int32 y = 0; y < h; ++y)
        for (l_int32 x = 0; x < w; ++x) {
            l_int32 red = 0, green = 0, blue = 0;
            pixGetRGBPixel(photo, x, y, &red, &green, &blue);
            // Rows are found through rowBytes, as the library decides how long a row is in memory;
            // three bytes a pixel match the RGB format set above.
            std::uint8_t* at = rgb.pixels + std::size_t(y) * rgb.rowBytes + std::size_t(x) * 3;
            at[0] = std::uint8_t(red);
            at[1] = std::uint8_t(green);
            at[2] = std::uint8_t(blue);
        }
    avifImageRGBToYUV(image, &rgb);
    avifRGBImageFreePixels(&rgb);
    // Quarter turns anticlockwise, then a mirror of mode 0 (top and bottom) or 1 (left and right).
    const struct {
        int turns, mirror;
    } transforms[] = {{0, -1}, {0, -1}, {0, 1}, {2, -1}, {0, 0}, {1, 0}, {3, -1}, {3, 0}, {1, -1}};
    // The orientation is the index; 0 is a filler that acts like 1, and the clamp keeps other
    // values inside the table. For 6, three anticlockwise turns equal one clockwise: 40 x 20
    // becomes 20 x 40 and the black quadrant moves from top left to top right. For 5, one turn
    // takes it to the bottom left and the mirror back to the top left.
    const auto transform = transforms[std::clamp(int(orientation), 0, 8)];
    if (transform.turns != 0) {
        image->transformFlags |= AVIF_TRANSFORM_IROT;
        image->irot.angle = std::uint8_t(transform.turns);
    }
    if (transform.mirror >= 0) {
        image->transformFlags |= AVIF_TRANSFORM_IMIR;
        image->imir.mode = std::uint8_t(transform.mirror);
    }
    avifEncoder* encoder = avifEncoderCreate();
    encoder->speed = AVIF_SPEED_FASTEST;
    encoder->minQuantizer = encoder->maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
    avifEncoderAddImage(encoder, image, 1, AVIF_ADD_IMAGE_FLAG_SINGLE);
    avifRWData output = AVIF_DATA_EMPTY;
    avifEncoderFinish(encoder, &output);
    std::string bytes(reinterpret_cast<const char*>(output.data), output.size);
    avifRWDataFree(&output);
    avifEncoderDestroy(encoder);
    avifImageDestroy(image);
    return bytes;
}

// A photo black in its top-left quadrant, white elsewhere.
PIX* quadrantPhoto(l_int32 width, l_int32 height)
{
    // The caller owns the returned PIX. Clearing the rectangle sets its pixels to zero, which is
    // black.
    PIX* photo = pixCreate(width, height, 32);
    pixSetAllArbitrary(photo, 0xffffff00);
    BOX* quadrant = boxCreate(0, 0, width / 2, height / 2);
    pixClearInRect(photo, quadrant);
    boxDestroy(&quadrant);
    return photo;
}

} // namespace

TEST(OfficeImageTests, EveryExifOrientationComesOutUpright)
{
    // A 40 x 20 photo, black in its top-left quadrant; the orientation says how to show it. A TIFF
    // 4,800 pixels wide is decoded straight to a reduced size, and comes out 2,400 on its long side.
    PIX* photo = quadrantPhoto(40, 20);
    PIX* largePhoto = quadrantPhoto(4800, 2400);
    const struct {
        const char* kind;
        std::string (*withOrientation)(PIX*, char);
        PIX* photo;
        // Factor between the sizes in the case table, meant for the 40 x 20 photo, and the stored
        // ones. The large TIFF is stored 2,400 x 1,200, which is 60 times as much, so one table
        // serves both.
        std::int64_t scale;
    } kinds[] = {{"JPEG", jpegWithOrientation, photo, 1}, {"PNG", pngWithOrientation, photo, 1},
                 {"WebP", webpWithOrientation, photo, 1}, {"TIFF", tiffWithOrientation, photo, 1},
                 {"AVIF", avifWithOrientation, photo, 1}, {"a large TIFF", tiffWithOrientation, largePhoto, 60}};
    enum Quadrant { topLeft, topRight, bottomLeft, bottomRight };
    const struct {
        char orientation;
        std::int64_t width;
        Quadrant black;
    } cases[] = {{1, 40, topLeft}, {2, 40, topRight}, {3, 40, bottomRight}, {4, 40, bottomLeft},
                 {5, 20, topLeft}, {6, 20, topRight}, {7, 20, bottomRight}, {8, 20, bottomLeft}};
    for (const auto& kind : kinds)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.kind) + " " + std::to_string(c.orientation));
            auto image = OfficeImage::load(kind.withOrientation(kind.photo, c.orientation), "");
            ASSERT_TRUE(image) << image.error().message;
            EXPECT_EQ(image->width, c.width * kind.scale);
            // With a wrong width the picture is scaled or turned differently, and the quadrant
            // checks would only add misleading failures.
            if (image->width != c.width * kind.scale) continue;
            PIX* stored = pixReadMem(reinterpret_cast<const l_uint8*>(image->data.data()), image->data.size());
            ASSERT_NE(stored, nullptr);
            // The stored picture may be grey or have a palette, depending on the kind; 32 bits a
            // pixel let pixGetRGBPixel read them all alike.
            PIX* upright = pixConvertTo32(stored);
            pixDestroy(&stored);
            const l_int32 w = pixGetWidth(upright), h = pixGetHeight(upright);
            for (Quadrant q : {topLeft, topRight, bottomLeft, bottomRight}) {
                l_int32 red = 0, green = 0, blue = 0;
                // Samples the middle of each quadrant, for 40 x 20 at x = 10 or 30 and y = 5 or
                // 15. Far from the edges, the wide limits of 60 and 200 absorb the blur of lossy
                // coding and scaling.
                pixGetRGBPixel(upright, q == topLeft || q == bottomLeft ? w / 4 : 3 * w / 4, q == topLeft || q == topRight ? h / 4 : 3 * h / 4,
                               &red, &green, &blue);
                if (q == c.black) EXPECT_LT(red, 60) << "quadrant " << q;
                else EXPECT_GT(red, 200) << "quadrant " << q;
            }
            pixDestroy(&upright);
        }
    pixDestroy(&photo);
    pixDestroy(&largePhoto);
}

TEST(OfficeImageTests, CompactingPutsTransparencyOnWhite)
{
    // A large picture whose left stripe is fully transparent black: as JPEG the stripe is white.
    PIX* source = pixCreate(2000, 1200, 32);
    // Marks the fourth channel as alpha; without it the PNG would be written as plain RGB and the
    // stripe would be opaque black.
    pixSetSpp(source, 4);
    std::uint32_t state = 2463534242u;
    for (l_int32 y = 0; y < 1200; ++y)
        for (l_int32 x = 0; x < 2000; ++x) {
            // Xorshift noise hardly compresses, which brings the PNG above 4,000,000 bytes, and
            // the fixed seed gives the same picture on every run. The seed must not be zero, since
            // the shifts and exclusive ors would then keep yielding zero.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const l_uint32 alpha = x < 100 ? 0 : 255;
            l_uint32 pixel = 0;
            composeRGBAPixel(x < 100 ? 0 : state & 0xFF, x < 100 ? 0 : (state >> 8) & 0xFF, x < 100 ? 0 : (state >> 16) & 0xFF,
                             alpha, &pixel);
            pixSetPixel(source, x, y, pixel);
        }
    l_uint8* encoded = nullptr;
    size_t size = 0;
    ASSERT_EQ(pixWriteMemPng(&encoded, &size, source, 0.0), 0);
    pixDestroy(&source);
    OfficeImage big{std::string(reinterpret_cast<const char*>(encoded), size), "png", 2000, 1200, "doorzichtig"};
    lept_free(encoded);
    ASSERT_GT(big.data.size(), 4'000'000u);

    const auto compacted = OfficeImage::compacted(big);
    ASSERT_EQ(compacted.fileExtension, "jpg");
    PIX* decoded = pixReadMem(reinterpret_cast<const l_uint8*>(compacted.data.data()), compacted.data.size());
    ASSERT_NE(decoded, nullptr);
    l_int32 red = 0, green = 0, blue = 0;
    // Column 40 lies inside the transparent stripe of 100 columns. Its hidden colour is black, so
    // dropping the alpha channel without blending would show here as a dark value.
    pixGetRGBPixel(decoded, 40, 600, &red, &green, &blue);
    pixDestroy(&decoded);
    EXPECT_GT(red, 240);
    EXPECT_GT(green, 240);
    EXPECT_GT(blue, 240);
}

TEST(OfficeImageTests, RendersTheAskedPagesOfAPDF)
{
    std::string markdown;
    // Five pages that each end in a break, plus the last text, make the six pages expected below.
    for (int page = 0; page < 5; ++page) markdown += "Pagina " + std::to_string(page + 1) + "\n\n<!-- DOCUMENT_BREAK -->\n\n";
    markdown += "Laatste";
    auto pdf = PDFTextWriter().write(parseMarkdown(markdown));
    ASSERT_TRUE(pdf);
    TestSupport::TemporaryFolder folder("office-pages");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the PDF is opened for rendering.
    std::ofstream(folder / "doc.pdf", std::ios::binary) << *pdf;

    // A range wholly past the end is no error: the page count is still reported and no file is
    // written. The next call, 2 to 10, overlaps the end and is cut to pages 2 to 6, five files
    // named after their page numbers.
    auto none = OfficeImage::renderPDFPages(folder / "doc.pdf", folder.path().string(), 7, 9);
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_EQ(none->pageCount, 6);
    EXPECT_TRUE(none->files.empty());

    auto some = OfficeImage::renderPDFPages(folder / "doc.pdf", folder.path().string(), 2, 10);
    ASSERT_TRUE(some);
    ASSERT_EQ(some->files.size(), 5u);
    EXPECT_EQ(some->files.front(), folder / "page-2.png");
    EXPECT_EQ(some->files.back(), folder / "page-6.png");
    // A4 portrait: 1,000 pixels wide.
    const auto [width, height] = pngSize(readFile(some->files.front()));
    EXPECT_EQ(width, 1000u);
    // 1000 x 841.89 / 595.28 = 1414.28, rounded to 1414. The table of page sizes further on uses
    // whole points, 842 by 595, and so expects 1415.
    EXPECT_EQ(height, 1414u) << "the writer's A4 page, 595.28 by 841.89 points";

    EXPECT_EQ(OfficeImage::renderPDFPages(folder / "missing.pdf", folder.path().string(), 1, 1).error().message,
              "De PDF kon niet worden geopend.");
    // A page image that cannot be written stops with the file system's reason.
    EXPECT_EQ(OfficeImage::renderPDFPages(folder / "doc.pdf", folder / "ontbreekt", 1, 1).error().message,
              std::strerror(ENOENT));
}

namespace {

// A one-page PDF whose page tree gives the media box and whose page gives the rest of its dictionary.
std::string onePagePDF(const std::string& mediaBox, const std::string& page, const std::string& content)
{
    // The references fix the order of the objects: catalog 1, page tree 2, page 3, content 4.
    // "endstream" follows the content directly, so the content has to end with a newline, which
    // the length counts too.
    return DocumentFixtures::assemblePDF({"<< /Type /Catalog /Pages 2 0 R >>",
                                          "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [" + mediaBox + "] >>",
                                          "<< /Type /Page /Parent 2 0 R " + page + " /Resources << >> /Contents 4 0 R >>",
                                          "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream"});
}

} // namespace

// Pages come out 1,000 pixels wide (at most twice their size in points), turned upright, each side
// rounded to the nearest pixel.
TEST(OfficeImageTests, APageImageHasItsBoxScaledRoundedAndTurnedUpright)
{
    const struct {
        const char* name;
        std::string box;
        std::string rotation;
        unsigned width, height;
    } cases[] = {
        {"A4 portrait", "0 0 595 842", "", 1000, 1415},
        {"A4 turned a quarter", "0 0 595 842", "/Rotate 90", 1000, 707},
        {"A4 turned half", "0 0 595 842", "/Rotate 180", 1000, 1415},
        {"A4 turned three quarters", "0 0 595 842", "/Rotate 270", 1000, 707},
        {"A4 landscape", "0 0 842 595", "", 1000, 707},
        {"a small page, twice its size", "0 0 200 100", "", 400, 200},
        {"a box not at the origin", "100 100 700 400", "", 1000, 500},
    };
    TestSupport::TemporaryFolder folder("office-page-sizes");
    for (const auto& item : cases) {
        // The same file is overwritten for each case, and each page image is read before the next
        // rendering. A quarter turn swaps the sides before scaling: 842 x 595 gives 1000 x 706.65,
        // so 707. For the 200-point page, 1,000 pixels would be five times its size, so the limit
        // of twice gives 400 x 200.
        std::ofstream(folder / "page.pdf", std::ios::binary | std::ios::trunc)
            << onePagePDF(item.box, item.rotation, "0 0 0 rg 0 0 10 10 re f\n");
        const auto rendered = OfficeImage::renderPDFPages(folder / "page.pdf", folder.path().string(), 1, 1);
        ASSERT_TRUE(rendered) << item.name << ": " << rendered.error().message;
        ASSERT_EQ(rendered->files.size(), 1u) << item.name;
        EXPECT_EQ(pngSize(readFile(rendered->files.front())), std::pair(item.width, item.height)) << item.name;
    }
}

// A page is drawn over its whole media box, also where its crop box would hide part of it: 200 points
// wide is drawn 400 pixels wide (twice at most), and the black band left of the crop box shows.
TEST(OfficeImageTests, APDFPageIsRenderedOverItsMediaBoxNotItsCropBox)
{
    const std::string out = onePagePDF("0 0 200 100", "/CropBox [50 0 150 100]", "0 0 0 rg 0 0 40 100 re f\n");
    TestSupport::TemporaryFolder folder("office-media-box");
    std::ofstream(folder / "box.pdf", std::ios::binary) << out;

    const auto rendered = OfficeImage::renderPDFPages(folder / "box.pdf", folder.path().string(), 1, 1);
    ASSERT_TRUE(rendered) << rendered.error().message;
    ASSERT_EQ(rendered->files.size(), 1u);
    const auto png = readFile(rendered->files.front());
    const auto [width, height] = pngSize(png);
    EXPECT_EQ(width, 400u) << "the media box's width, the box inherited from the page tree";
    EXPECT_EQ(height, 200u);
    PIX* page = pixReadMem(reinterpret_cast<const l_uint8*>(png.data()), png.size());
    ASSERT_NE(page, nullptr);
    l_int32 red = 0, green = 0, blue = 0;
    // At two pixels a point, x = 40 is point 20, inside the black band (0 to 40) and left of the
    // crop box, which starts at 50. The second sample, x = 300, is point 150, where nothing is
    // drawn and the paper is white.
    pixGetRGBPixel(page, 40, 100, &red, &green, &blue);
    EXPECT_LT(std::max({red, green, blue}), 20) << "the band left of the crop box is drawn";
    pixGetRGBPixel(page, 300, 100, &red, &green, &blue);
    EXPECT_GT(std::min({red, green, blue}), 235);
    pixDestroy(&page);
}

TEST(OfficeImageTests, FlatteningAndJPEGPutTransparencyOnWhite)
{
    PIX* clear = pixCreate(8, 8, 32);
    pixSetSpp(clear, 4);
    l_uint32 transparentBlack = 0;
    composeRGBAPixel(0, 0, 0, 0, &transparentBlack);
    pixSetAllArbitrary(clear, transparentBlack);

    // Flattening returns a new picture that the caller frees; the source keeps its alpha and is
    // encoded twice below. Fully transparent pixels must become exactly 255, with no trace of the
    // black beneath.
    PIX* flat = OfficeImage::flattenedOnWhite(clear);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(pixGetSpp(flat), 3);
    l_int32 red = 0, green = 0, blue = 0;
    pixGetRGBPixel(flat, 4, 4, &red, &green, &blue);
    EXPECT_EQ(std::tuple(red, green, blue), std::tuple(255, 255, 255));
    pixDestroy(&flat);

    // The second argument chooses JPEG or PNG, as the leading bytes checked below confirm. The
    // JPEG is made from the picture that still has its alpha, so encode has to put it on white
    // itself.
    const auto jpeg = OfficeImage::encode(clear, true, 0.8);
    const auto png = OfficeImage::encode(clear, false, 0.8);
    pixDestroy(&clear);
    ASSERT_TRUE(jpeg && png);
    EXPECT_TRUE(jpeg->starts_with("\xFF\xD8"));
    EXPECT_TRUE(png->starts_with("\x89PNG"));
    PIX* decoded = pixReadMem(reinterpret_cast<const l_uint8*>(jpeg->data()), jpeg->size());
    ASSERT_NE(decoded, nullptr);
    pixGetRGBPixel(decoded, 4, 4, &red, &green, &blue);
    pixDestroy(&decoded);
    // JPEG is lossy, so nearly white is enough here, where the flattened picture had to match
    // exactly.
    EXPECT_GT(std::min({red, green, blue}), 245);
}
