// Tests of the recognition limiter under racing stops, of frame preparation and flattening, and of the names of
// recognition languages and vision modes.

#include "ToolsDocuments/LocalDocumentModel.h"
#include "ToolsDocuments/TextRecognition.h"

#include "ImageCodecs/ImageCodecs.h"

#include "DocumentFixtures.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <thread>

using namespace ToolsDocuments;

// Stops that land around the moment a waiter is queued or handed the slot, swept over many
// offsets: a waiter handed the slot keeps it, one stopped before that leaves empty-handed, and no
// caller is ever left waiting.
TEST(TextRecognition, TheLimiterKeepsItsCountWhenStopsRaceTheHandOver)
{
    std::atomic<int> turned = 0;
    auto spin = [&](int turns) {
        for (int i = 0; i < turns; ++i) turned.fetch_add(1, std::memory_order_relaxed);
    };
    for (int round = 0; round < 1000; ++round) {
        AsyncLimiter limiter(1);
        ASSERT_TRUE(limiter.acquire({}));
        DesktopCore::CancellationToken token;
        // Registered first, so it runs before the waiter's own handler: the slot is handed over,
        // then the stop reaches a waiter that already holds it.
        auto handOver = token.onCancel([&] {
            limiter.release();
            spin(round % 300 * 10);
        });
        std::atomic<bool> got = false;
        std::thread waiter([&] { got = limiter.acquire(token); });
        while (limiter.waiting() != 1) std::this_thread::yield();
        token.cancel();
        waiter.join();
        EXPECT_TRUE(got) << "round " << round;
        EXPECT_EQ(limiter.active(), 1);
        EXPECT_EQ(limiter.waiting(), 0u);
    }
    for (int round = 0; round < 1000; ++round) {
        AsyncLimiter limiter(1);
        ASSERT_TRUE(limiter.acquire({}));
        DesktopCore::CancellationToken token;
        std::atomic<bool> go = false;
        std::thread stopper([&] {
            while (!go) std::this_thread::yield();
            spin(round % 100 * 5);
            token.cancel();
        });
        go = true;
        EXPECT_FALSE(limiter.acquire(token)) << "round " << round;
        stopper.join();
        EXPECT_EQ(limiter.waiting(), 0u);
        limiter.release();
        EXPECT_EQ(limiter.active(), 0);
    }
}

// A release that lands after a caller found every slot held but before it queued itself gives the
// slot back to nobody: that caller must take the freed slot instead of waiting beside it.
TEST(TextRecognition, AReleaseBeforeTheWaiterQueuesLeavesItTheSlot)
{
    AsyncLimiter limiter(1);
    ASSERT_TRUE(limiter.acquire({}));
    limiter.setBeforeQueueing([&] { limiter.release(); });
    std::atomic<bool> returned = false;
    std::atomic<bool> got = false;
    std::thread caller([&] {
        got = limiter.acquire({});
        returned = true;
    });
    while (!returned && limiter.waiting() == 0) std::this_thread::yield();
    const bool queuedBesideAFreeSlot = !returned;
    if (queuedBesideAFreeSlot) {
        limiter.release(); // frees the stranded caller so the test ends
    }
    caller.join();
    EXPECT_FALSE(queuedBesideAFreeSlot);
    EXPECT_TRUE(got);
    EXPECT_EQ(limiter.active(), 1);
    EXPECT_EQ(limiter.waiting(), 0u);
}

// The frames of a multi-page TIFF need not share one size: each is measured, limited and scaled by
// its own, a small first page enlarged without enlarging a larger later one.
TEST(TextRecognition, EachTIFFFrameIsPreparedByItsOwnSize)
{
    const struct {
        int width, height;
        std::int64_t preparedWidth, preparedHeight;
    } frames[] = {{100, 50, 200, 100}, {1700, 1000, 1700, 1000}, {800, 600, 1600, 1200}};
    Pixa* pages = pixaCreate(3);
    for (const auto& frame : frames) {
        Pix* page = pixCreate(frame.width, frame.height, 8);
        pixSetAll(page);
        pixaAddPix(pages, page, L_INSERT);
    }
    l_uint8* data = nullptr;
    size_t size = 0;
    ASSERT_EQ(pixaWriteMemMultipageTiff(&data, &size, pages), 0);
    pixaDestroy(&pages);
    const auto source = ImageSource::open(std::string(reinterpret_cast<const char*>(data), size));
    lept_free(data);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->frameCount, 3);
    for (std::int64_t index = 0; index < 3; ++index) {
        const auto& frame = frames[index];
        SCOPED_TRACE(index);
        EXPECT_EQ(source->frameSize(index), (std::pair<std::int64_t, std::int64_t>{frame.width, frame.height}));
        const auto prepared = TextRecognizer::preparedImage(*source, index);
        ASSERT_TRUE(prepared);
        EXPECT_EQ(prepared->width(), frame.preparedWidth);
        EXPECT_EQ(prepared->height(), frame.preparedHeight);
    }
    EXPECT_FALSE(source->frameSize(3));
    EXPECT_FALSE(TextRecognizer::preparedImage(*source, 3));
}

namespace {

// A picture's pixels row by row: w white, r red, b blue, k black, . transparent.
std::string shownPixels(Pix* picture)
{
    const auto* codecs = imageCodecs();
    if (!codecs || !picture) return "none";
    const auto layout = codecs->layout(picture);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(layout.width * layout.height * 4));
    std::string shown;
    if (codecs->rgba(picture, rgba))
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            shown += rgba[i + 3] == 0                     ? '.'
                     : rgba[i] == 255 && rgba[i + 1] == 255 ? 'w'
                     : rgba[i] == 255                       ? 'r'
                     : rgba[i + 2] == 255                   ? 'b'
                                                            : 'k';
    codecs->release(picture);
    return shown;
}

} // namespace

// Flattening blends what is see-through onto white and leaves opaque pixels as they are, at exactly
// the size asked for; a size below one pixel gives none.
TEST(TextRecognition, FlatteningBlendsTransparencyOnWhiteAtTheAskedSize)
{
    Pix* pix = pixCreate(2, 1, 32);
    ASSERT_NE(pix, nullptr);
    pixSetSpp(pix, 4);
    l_uint32 halfRed = 0, opaqueBlue = 0;
    composeRGBAPixel(255, 0, 0, 128, &halfRed);
    composeRGBAPixel(0, 0, 255, 255, &opaqueBlue);
    pixSetPixel(pix, 0, 0, halfRed);
    pixSetPixel(pix, 1, 0, opaqueBlue);
    const Bitmap image(pix);

    const auto flat = TextRecognizer::flattenOnWhite(image, 2, 1);
    ASSERT_TRUE(flat);
    ASSERT_EQ(flat->width(), 2);
    ASSERT_EQ(flat->height(), 1);
    l_int32 r = 0, g = 0, b = 0;
    pixGetRGBPixel(flat->pix(), 0, 0, &r, &g, &b);
    EXPECT_NEAR(r, 255, 1);
    EXPECT_NEAR(g, 127, 1) << "half of the white shows through";
    EXPECT_NEAR(b, 127, 1);
    pixGetRGBPixel(flat->pix(), 1, 0, &r, &g, &b);
    EXPECT_EQ((std::vector<l_int32>{r, g, b}), (std::vector<l_int32>{0, 0, 255}));

    const struct {
        std::int64_t width, height;
        bool made;
    } sizes[] = {{4, 2, true}, {1, 1, true}, {0, 1, false}, {2, 0, false}, {-1, 1, false}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const auto sized = TextRecognizer::flattenOnWhite(image, size.width, size.height);
        ASSERT_EQ(sized != nullptr, size.made);
        if (!sized) continue;
        EXPECT_EQ(sized->width(), size.width);
        EXPECT_EQ(sized->height(), size.height);
    }
}

// A later frame of an animation may change only part of the picture; it is read as it shows, over
// what the frames before it left on the screen once each was disposed of as it says.
TEST(TextRecognition, EachGIFFrameIsTheScreenAsItShows)
{
    using DocumentFixtures::GIFImageSpec;
    const std::string gif = DocumentFixtures::buildGIF(4, 4, {
                                                                 GIFImageSpec{0, 0, 4, 4, std::vector<std::uint8_t>(16, 1)},
                                                                 GIFImageSpec{2, 2, 2, 2, std::vector<std::uint8_t>(4, 2), -1, 2},
                                                                 GIFImageSpec{0, 0, 1, 1, {3}, -1, 3},
                                                                 GIFImageSpec{2, 0, 2, 1, {0, 2}, 0},
                                                             });
    const auto* codecs = imageCodecs();
    ASSERT_TRUE(codecs);
    const auto source = ImageSource::open(gif);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->frameCount, 4);
    const char* frames[] = {
        "wwww"
        "wwww"
        "wwww"
        "wwww",
        // The red square over the white screen.
        "wwww"
        "wwww"
        "wwrr"
        "wwrr",
        // The square cleared after it was shown, the blue corner drawn.
        "bwww"
        "wwww"
        "ww.."
        "ww..",
        // The blue corner taken away again; the transparent black of the last image shows what is under it.
        "wwwr"
        "wwww"
        "ww.."
        "ww..",
    };
    for (std::int64_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(shownPixels(index == 0 ? codecs->decode(gif) : codecs->decodeGIFFrame(gif, index)), frames[index]);
        EXPECT_EQ(source->frameSize(index), (std::pair<std::int64_t, std::int64_t>{4, 4}));
        EXPECT_TRUE(TextRecognizer::preparedImage(*source, index));
    }
    EXPECT_EQ(shownPixels(codecs->decodeGIFFrame(gif, 4)), "none");
    EXPECT_FALSE(source->frameSize(4));

    // The first frame is its own image; the later ones take the screen's size.
    const auto wide = ImageSource::open(DocumentFixtures::buildGIF(6, 3, {GIFImageSpec{0, 0, 1, 1, {1}}, GIFImageSpec{5, 2, 1, 1, {2}}}));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->frameSize(0), (std::pair<std::int64_t, std::int64_t>{1, 1}));
    EXPECT_EQ(wide->frameSize(1), (std::pair<std::int64_t, std::int64_t>{6, 3}));

    // A frame whose lines are cut off cannot be prepared; the frames before it still can.
    const auto cut = ImageSource::open(gif.substr(0, gif.size() - 6));
    ASSERT_TRUE(cut);
    EXPECT_TRUE(TextRecognizer::preparedImage(*cut, 2));
    EXPECT_FALSE(TextRecognizer::preparedImage(*cut, 3));

    // Any cut, and any byte of the file changed, still answers without a crash.
    for (std::size_t length = 0; length <= gif.size(); ++length) {
        std::string damaged = gif.substr(0, length);
        for (const bool flip : {false, true}) {
            if (flip && length > 0) damaged[length - 1] = static_cast<char>(~damaged[length - 1]);
            if (const auto opened = ImageSource::open(damaged))
                for (std::int64_t index = 0; index <= opened->frameCount; ++index)
                    TextRecognizer::preparedImage(*opened, index);
        }
    }
}

// A vision mode is made from its exact raw value only, as settings and stored options name it.
TEST(TextRecognition, VisionModesComeFromTheirRawValuesOnly)
{
    const std::pair<LocalVisionMode, std::string_view> modes[] = {
        {LocalVisionMode::off, "off"}, {LocalVisionMode::images, "images"}, {LocalVisionMode::imagesAndPages, "images-and-pages"}};
    for (const auto& [mode, raw] : modes) {
        EXPECT_EQ(rawValue(mode), raw);
        EXPECT_EQ(localVisionMode(raw), mode) << raw;
    }
    for (std::string_view other : {"imagesAndPages", "Images", " images", "images-and-pages ", "pages", ""})
        EXPECT_FALSE(localVisionMode(other)) << other;
}

// Language lists as a person writes them: any case, blanks, repeats and unknown names.
TEST(TextRecognition, LanguageNamesAreParsedFromListsAndText)
{
    using L = OCRLanguage;
    EXPECT_EQ(OCRLanguage::defaultLanguages, (std::vector<OCRLanguage>{L::nld, L::eng}))
        << "nothing named reads Dutch and English";
    const struct {
        std::optional<std::string_view> text;
        std::vector<OCRLanguage> expected;
    } texts[] = {
        {"NLD + eng,xyz", {L::nld, L::eng}}, {"", {L::nld, L::eng}}, {std::nullopt, {L::nld, L::eng}}, {"deu+deu", {L::deu}},
        {"nld, deu", {L::nld, L::deu}},      {"fra\teng", {L::fra, L::eng}}, {"xyz+ +,", {L::nld, L::eng}}, {"eng+nld+eng", {L::eng, L::nld}},
    };
    for (const auto& c : texts)
        EXPECT_EQ(OCRLanguage::parse(c.text), c.expected) << c.text.value_or("(none)");
    const struct {
        std::vector<std::string> names;
        std::vector<OCRLanguage> expected;
    } lists[] = {
        {{" Fra\t", "deu", "FRA"}, {L::fra, L::deu}}, {{}, {L::nld, L::eng}}, {{"nl", "english"}, {L::nld, L::eng}}, {{"deu fra"}, {L::nld, L::eng}},
    };
    for (const auto& c : lists)
        EXPECT_EQ(OCRLanguage::parse(c.names), c.expected) << c.names.size();
}

namespace {
std::unique_ptr<Bitmap> heldPastExit;
} // namespace

// A recognition its time budget let go is not joined, so it can still release its picture while
// the process exits, after the codecs' module has run its own exit work.
TEST(TextRecognition, APictureReleasedWhileTheProcessExitsFindsItsCodecs)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before the codecs are first made, so it runs after their module's exit work.
            std::atexit([] { heldPastExit.reset(); });
            const auto* codecs = imageCodecs();
            if (!codecs) std::_Exit(3);
            const std::vector<std::uint8_t> pixels(4 * 4 * 4, 0xff);
            heldPastExit = std::make_unique<Bitmap>(codecs->fromRGBA(pixels, 4, 4));
            if (heldPastExit->width() != 4) std::_Exit(4);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
