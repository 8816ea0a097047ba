#include "Korvane/KorvaneTests.h"
#include "support/TemporaryFolder.h"

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The program as a person starts it, on a virtual X display, with a home folder of its own.
class KorvaneProgram : public testing::Test {
protected:
    void SetUp() override
    {
        KorvaneTests::coreApplication();
        const char* program = std::getenv("KORVANE_PROGRAM");
        ASSERT_TRUE(program && *program) << "KORVANE_PROGRAM names the korvane program; run through ctest";
        program_ = QString::fromUtf8(program);
        xvfb_ = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (xvfb_.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb)";
        std::filesystem::create_directories(folder.path() / "home" / ".config" / "velmora-mac");
        std::filesystem::create_directories(folder.path() / "runtime");
        std::filesystem::permissions(folder.path() / "runtime", std::filesystem::perms::owner_all);
    }

    void setLanguage(const std::string& code)
    {
        KorvaneTests::writeFile(folder.path() / "home" / ".config" / "velmora-mac" / "defaults.json",
                                "{\"native.language\": \"" + code + "\"}");
    }

    // Runs korvane until it has saved the sign-in window; its exit status.
    int screenshot(const std::filesystem::path& file)
    {
        QProcess process;
        auto environment = QProcessEnvironment::systemEnvironment();
        const auto home = QString::fromStdString((folder.path() / "home").string());
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((folder.path() / "runtime").string()));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.remove(QStringLiteral("KORVANE_EDITION_SETTINGS"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(xvfb_, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x1000x24"),
                              program_, QStringLiteral("--screenshot"), QString::fromStdString(file.string())});
        if (!process.waitForStarted()) return -1;
        // The program gives up by itself after a minute; this only ends a hung run.
        if (!process.waitForFinished(120'000)) {
            process.kill();
            process.waitForFinished();
            return -2;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
    }

    // Where the brand mark's blue lies: the mean column of its pixels, or -1.
    static double markColumn(const QImage& image)
    {
        const QColor mark(0x1E, 0x63, 0xC4);
        double sum = 0;
        long count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (std::abs(pixel.red() - mark.red()) < 6 && std::abs(pixel.green() - mark.green()) < 6 &&
                    std::abs(pixel.blue() - mark.blue()) < 6) {
                    sum += x;
                    ++count;
                }
            }
        }
        return count > 500 ? sum / static_cast<double>(count) : -1;
    }

    static double lightnessSpread(const QImage& image)
    {
        double sum = 0;
        double squares = 0;
        long count = 0;
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2) {
                const double value = image.pixelColor(x, y).lightness();
                sum += value;
                squares += value * value;
                ++count;
            }
        }
        const double mean = sum / static_cast<double>(count);
        return std::sqrt(squares / static_cast<double>(count) - mean * mean);
    }

    TestSupport::TemporaryFolder folder;
    QString program_;
    QString xvfb_;
};

TEST_F(KorvaneProgram, ShowsTheSignInWindowAndQuitsCleanly)
{
    const auto file = folder.path() / "login.png";
    ASSERT_EQ(screenshot(file), 0);
    const QImage image(QString::fromStdString(file.string()));
    ASSERT_FALSE(image.isNull()) << "no PNG at " << file;
    // The window opens at its default size on a screen that has room for it.
    EXPECT_EQ(image.size(), QSize(1280, 820));
    // Not blank: a backdrop, a card, texts.
    EXPECT_GT(lightnessSpread(image), 8.0);
    // The product's mark stands in the upper half, centred, before the product name.
    const auto column = markColumn(image);
    ASSERT_GT(column, 0) << "no brand mark in the window";
    EXPECT_LT(column, image.width() / 2.0);
    EXPECT_GT(column, image.width() / 3.0);
    // The run kept its log in the edition's data folder, readable by the user alone.
    const auto log = folder.path() / "home" / ".local" / "share" / "velmora-mac" / "logs" / "korvane.log";
    std::error_code error;
    const auto status = std::filesystem::status(log, error);
    ASSERT_TRUE(std::filesystem::is_regular_file(status)) << log;
    EXPECT_EQ(status.permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(KorvaneProgram, ARightToLeftLanguageMirrorsTheWindow)
{
    setLanguage("ar");
    const auto file = folder.path() / "login-ar.png";
    ASSERT_EQ(screenshot(file), 0);
    const QImage image(QString::fromStdString(file.string()));
    ASSERT_FALSE(image.isNull()) << "no PNG at " << file;
    // The mark moves to the other side of the product name.
    const auto column = markColumn(image);
    ASSERT_GT(column, 0) << "no brand mark in the window";
    EXPECT_GT(column, image.width() / 2.0);
}

} // namespace
