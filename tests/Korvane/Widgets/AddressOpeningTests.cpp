// Opening an address where the desktop has no browser: a dialog says so and holds the whole address
// to copy; where a browser takes it, nothing is shown.

#include "Korvane/Widgets/AddressOpening.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace Korvane {
namespace {

TEST(AddressOpening, WithoutABrowserTheAddressIsShownToCopy)
{
    // The suite's other programs make the application; alone this one makes its own.
    static int argc = 1;
    static char name[] = "korvane-tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    QWidget window;
    window.resize(600, 400);
    window.show();
    const QUrl address(QStringLiteral("https://handleiding.example/docs/intro?taal=nl&deel=2"));
    const AddressTexts texts{QStringLiteral("Geen browser."), QStringLiteral("Kopiëren"), QStringLiteral("Sluiten")};
    struct Case {
        const char* name;
        bool browserOpens;
    };
    for (const auto& test : {Case{"a browser takes it", true}, Case{"no browser", false}}) {
        std::vector<QUrl> asked;
        setAddressOpener([&](const QUrl& url) {
            asked.push_back(url);
            return test.browserOpens;
        });
        EXPECT_EQ(openAddress(address, &window, texts), test.browserOpens) << test.name;
        EXPECT_EQ(asked, std::vector<QUrl>{address}) << test.name;
        auto* dialog = window.findChild<QDialog*>(QStringLiteral("noBrowserDialog"));
        EXPECT_EQ(dialog != nullptr, !test.browserOpens) << test.name;
        if (!dialog) continue;
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->findChild<QLabel*>()->text(), texts.noBrowser);
        auto* shown = dialog->findChild<QLineEdit*>(QStringLiteral("noBrowserAddress"));
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isReadOnly());
        EXPECT_EQ(QUrl(shown->text()), address) << "the whole address";
        dialog->findChild<QPushButton*>(QStringLiteral("noBrowserCopy"))->click();
        EXPECT_EQ(QApplication::clipboard()->text(), shown->text());
        dialog->grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "korvane-no-browser.png").string()));
        dialog->close();
    }
    setAddressOpener(nullptr);
}

} // namespace
} // namespace Korvane
