// The picture a news item or video thumbnail uploads: a rotated camera photo with location data
// comes back upright and bare, the size limits hold, and bad bytes are refused with clear cases.

#include "Korvane/Admin/Content/News/UploadImage.h"
#include "Korvane/FileRules/FileFailure.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace Korvane::Admin {
namespace {

// Encodes entirely in memory, so the tests need no image files on disk. The result of the write is
// not looked at here. The JPEG test checks the leading FF D8 itself before it inserts anything
// behind those two bytes.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QImageWriter(&out, format).write(image);
    return bytes;
}

// An EXIF block (big-endian TIFF) with the orientation and a GPS latitude, as a camera writes it.
QByteArray exifSegment(quint16 orientation)
{
    // The header is 8 bytes: "MM" for big-endian, the number 42, and 8 as the offset of the first
    // directory. Offsets inside the block count from this header, not from the start of the JPEG.
    QByteArray tiff("MM\0\x2a\0\0\0\x08", 8);
    const auto u16 = [&](quint16 v) { tiff.append(char(v >> 8)).append(char(v & 0xff)); };
    const auto u32 = [&](quint32 v) { for (int s = 24; s >= 0; s -= 8) tiff.append(char((v >> s) & 0xff)); };
    u16(2);                                             // IFD0: two entries
    // A SHORT value sits in the first two bytes of the four-byte value field, hence the zero after
    // the orientation.
    u16(0x0112); u16(3); u32(1); u16(orientation); u16(0); // Orientation
    // The GPS directory starts at 38: 8 bytes of header, 2 for the entry count, two entries of 12
    // and 4 for the next-directory offset. Adding an entry to IFD0 moves it by 12, and this sum
    // must follow.
    u16(0x8825); u16(4); u32(1); u32(8 + 2 + 24 + 4);   // GPS IFD pointer
    u32(0);                                             // no next IFD
    u16(1);                                             // GPS IFD: one entry
    u16(0x0001); u16(2); u32(2); tiff.append("N\0\0\0", 4); // GPSLatitudeRef "N"
    u32(0);
    QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    // A JPEG segment length counts its own two bytes but not the marker. Here the payload is 6 +
    // 56 = 62 bytes, so the length is 64 and the whole segment 66.
    const int length = payload.size() + 2;
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(payload);
    return segment;
}

// The pixels are computed from their position, so the same size gives the same picture on each
// run. The mask wraps the colours at 256, which gives repeating gradients instead of one flat
// colour.
QImage photo(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) line[x] = qRgb((x * 7) & 0xff, (y * 3) & 0xff, ((x + y) * 5) & 0xff);
    }
    return image;
}

TEST(UploadImage, ARotatedCameraPhotoComesBackUprightWithoutMetadata)
{
    auto jpeg = encoded(photo(4000, 3000), "jpeg");
    ASSERT_TRUE(jpeg.startsWith("\xff\xd8"));
    // Offset 2 is directly behind the start-of-image marker, where a reader looks for the EXIF
    // segment. Orientation 6 means the stored 4000 × 3000 picture must be turned a quarter to
    // stand upright.
    jpeg.insert(2, exifSegment(6));
    ASSERT_LE(jpeg.size(), uploadImageInputLimit);
    const auto png = preparedUploadImage(jpeg);
    ASSERT_TRUE(png) << png.error().description;
    QBuffer in;
    // QBuffer ignores setData while it is open, so the bytes go in before the open.
    in.setData(*png);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in, "png");
    // Turning 4000 × 3000 gives 3000 × 4000, and scaling the long side to 1600 gives 1200 × 1600.
    // Without the turn it would be 1600 × 1200, so this one size checks both steps.
    EXPECT_EQ(reader.size(), QSize(1200, 1600)) << "upright, the long side 1600";
    EXPECT_FALSE(png->contains("Exif")) << "no EXIF block";
    EXPECT_FALSE(png->contains("eXIf"));
    EXPECT_FALSE(png->contains("tEXt"));
    EXPECT_TRUE(png->startsWith("\x89PNG\r\n\x1a\n"));
}

// What exiftool reads of a picture's metadata: orientation and GPS latitude reference, one a line.
std::string exifToolReads(const QByteArray& picture, const char* suffix)
{
    QTemporaryDir folder;
    const auto path = folder.filePath(QString("picture.") + suffix);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(picture) != picture.size()) return "<not written>";
    // Closing flushes the buffered bytes to disk; exiftool is another process and would otherwise
    // read an incomplete file.
    file.close();
    QProcess tool;
    // With -s3 exiftool prints bare values, and the # suffix asks for the stored form: "6" and "N"
    // instead of descriptive words. A tag that is absent prints nothing, so a bare picture gives
    // an empty string. The bracketed texts for failures therefore cannot pass for either expected
    // answer.
    tool.start("exiftool", {"-s3", "-Orientation#", "-GPSLatitudeRef#", path});
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) return "<exiftool failed>";
    return tool.readAllStandardOutput().trimmed().toStdString();
}

TEST(UploadImage, ExifToolFindsNoMetadataInThePreparedPhoto)
{
    if (QStandardPaths::findExecutable("exiftool").isEmpty()) GTEST_SKIP() << "exiftool is not installed: run scripts/bootstrap";
    auto jpeg = encoded(photo(4000, 3000), "jpeg");
    jpeg.insert(2, exifSegment(6));
    // This reading of the input gives the last check its worth: the tool does find both tags
    // before the preparation, so an empty answer afterwards means they were removed.
    EXPECT_EQ(exifToolReads(jpeg, "jpg"), "6\nN") << "the camera photo carries its orientation and location";
    const auto png = preparedUploadImage(jpeg);
    ASSERT_TRUE(png) << png.error().description;
    EXPECT_EQ(exifToolReads(*png, "png"), "");
}

TEST(UploadImage, LimitsAndRefusals)
{
    const auto small = preparedUploadImage(encoded(photo(300, 200), "png"));
    ASSERT_TRUE(small);
    EXPECT_EQ(QImage::fromData(*small).size(), QSize(300, 200)) << "a small picture is not enlarged";

    const QByteArray oversized(uploadImageInputLimit + 1, '\0');
    const auto tooLarge = preparedUploadImage(oversized);
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error().code, errorInfo(FileFailure::tooLarge).code);

    const struct {
        const char* what;
        QByteArray bytes;
        FileFailure expected;
    } refusals[] = {
        {"not a picture", QByteArray("plain text, no picture"), FileFailure::tooLarge},
        // A valid PNG header declaring 30,000 × 30,000 pixels, and no pixel data.
        {"declared huge", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000075300000753008020000004fe41ec5"), FileFailure::tooLarge},
        {"cut picture", [] {
             // Half of the file still holds the complete PNG header with its 256 × 256 size, so
             // the picture fails on its missing pixel data and not on its declared size.
             const auto whole = encoded(photo(256, 256), "png");
             return whole.left(whole.size() / 2);
         }(), FileFailure::unavailable},
    };
    for (const auto& entry : refusals) {
        const auto result = preparedUploadImage(entry.bytes);
        ASSERT_FALSE(result) << entry.what;
        EXPECT_EQ(result.error().code, errorInfo(entry.expected).code) << entry.what;
    }
}

} // namespace
} // namespace Korvane::Admin

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin while the application object is constructed, so the variable
    // must be set before that. The offscreen plugin lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
