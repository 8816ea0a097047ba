// Opening an address where the desktop has no browser: a dialog says so and holds the whole address
// to copy; where a browser takes it, nothing is shown. The desktop's own opener (xdg-open) is judged
// by how it ends, as on a desktop that opens nothing, one that opens everything and one without it.

#include "Korvane/Widgets/AddressOpening.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/FilePreviewDialog.h"

#include "support/WidgetApplication.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace Korvane {
namespace {

// The refusal shown over `window`, waited for while the opener runs; none when it did not come.
QDialog* refusal(QWidget& window)
{
    // A steady clock keeps the ten seconds right even if the system time is changed. The full wait
    // is spent whenever no dialog comes, so a case that expects none takes ten seconds to pass.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        // The end of the opener reaches the window through the event loop, so without this the
        // dialog could never appear while the test waits.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (auto* dialog = window.findChild<QDialog*>(QStringLiteral("noBrowserDialog")); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// PATH holds only `folder`, with an xdg-open there ending with `status`, or none.
class DesktopOpener {
public:
    // The folder is left empty for nullopt, so a search of PATH finds no xdg-open at all; with 3,
    // the folder gets a script whose only act is to end with status 3.
    explicit DesktopOpener(std::optional<int> status)
    {
        const auto folder = std::filesystem::path(dir_.path().toStdString());
        if (status) {
            const auto program = folder / "xdg-open";
            // The shell is named by its absolute path and `exit` is built into it, so the script
            // runs even though PATH holds nothing else. The stream is a temporary, closed at the
            // end of this statement, so the script is complete before it can be started.
            std::ofstream(program) << "#!/bin/sh\nexit " << *status << "\n";
            // A newly written file is not executable, and the script could not be started without
            // this.
            std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        }
        // Read before PATH is overwritten on the next line, since the destructor puts this value
        // back.
        if (const char* path = std::getenv("PATH")) saved_ = path;
        ::setenv("PATH", folder.c_str(), 1);
        // Drops an opener a test may have put in place, so that the desktop's own is the one
        // asked.
        setAddressOpener(nullptr);
    }
    // PATH is restored before the members are destroyed, so it never names a folder that
    // QTemporaryDir has already removed.
    ~DesktopOpener() { ::setenv("PATH", saved_.c_str(), 1); }

private:
    QTemporaryDir dir_;
    std::string saved_;
};

TEST(AddressOpening, TheDesktopsOpenerSaysWhatItCouldNotOpen)
{
    TestSupport::application();
    QWidget window;
    window.resize(600, 400);
    window.show();
    const QTemporaryDir files;
    // The spaces matter: they would be percent-encoded in a URL, while the dialog must show the
    // path as it is.
    const auto report = files.filePath(QStringLiteral("Leesverslag klas 2.pdf"));
    std::ofstream(report.toStdString()) << "%PDF-1.4\n";
    struct Case {
        const char* name;
        std::optional<int> xdgOpen;
        QUrl address;
        bool refused;
        QString named;
    };
    const QUrl page(QStringLiteral("https://nieuws.example/artikel?id=7"));
    const Case cases[] = {
        {"a page where nothing opens it", 3, page, true, QStringLiteral("browser")},
        {"a file where nothing opens it", 4, QUrl::fromLocalFile(report), true, QStringLiteral("Leesverslag klas 2.pdf")},
        {"a page without xdg-open", std::nullopt, page, true, QStringLiteral("browser")},
        {"a page the desktop opens", 0, page, false, {}},
    };
    for (const auto& test : cases) {
        // Made anew for each case and destroyed on `continue` as well, so one case's PATH never
        // reaches the next.
        const DesktopOpener desktop(test.xdgOpen);
        openAddress(test.address, &window, L10n::shared());
        auto* dialog = refusal(window);
        EXPECT_EQ(dialog != nullptr, test.refused) << test.name;
        if (!dialog) continue;
        EXPECT_TRUE(dialog->findChild<QLabel*>()->text().contains(test.named)) << test.name << ": " << dialog->findChild<QLabel*>()->text().toStdString();
        const auto shown = dialog->findChild<QLineEdit*>(QStringLiteral("noBrowserAddress"))->text();
        EXPECT_EQ(shown, test.address.isLocalFile() ? report : test.address.toString(QUrl::FullyEncoded)) << test.name;
        dialog->grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "korvane-not-opened.png").string()));
        // The search goes by object name under the same window, so a dialog left behind would be
        // taken for the answer to the next case and would make the last one, which expects none,
        // fail.
        delete dialog;
    }

    // The preview's "open with the default program" on a desktop that opens nothing says so.
    const DesktopOpener desktop(3);
    FilePreviewDialog preview(report, &window);
    preview.show();
    auto* open = preview.findChild<QPushButton*>(QStringLiteral("openWithDefaultApplication"));
    ASSERT_NE(open, nullptr);
    open->click();
    // Searched under the preview and not under `window`: the refusal has to belong to the dialog
    // whose button was clicked.
    auto* dialog = refusal(preview);
    ASSERT_NE(dialog, nullptr) << "the preview's button says what it could not open";
    EXPECT_TRUE(dialog->findChild<QLabel*>()->text().contains(QStringLiteral("Leesverslag klas 2.pdf")));
}

TEST(AddressOpening, WithoutABrowserTheAddressIsShownToCopy)
{
    TestSupport::application();
    QWidget window;
    window.resize(600, 400);
    window.show();
    const QUrl address(QStringLiteral("https://handleiding.example/docs/intro?taal=nl&deel=2"));
    const AddressTexts texts{QStringLiteral("Geen browser."), QStringLiteral("Kopiëren"), QStringLiteral("Sluiten")};
    struct Case {
        const char* name;
        bool browserOpens;
    };
    // The case without a dialog goes first, because a dialog that is closed may still be a child
    // of the window and would be found by name.
    for (const auto& test : {Case{"a browser takes it", true}, Case{"no browser", false}}) {
        std::vector<QUrl> asked;
        setAddressOpener([&](const QUrl& url) {
            asked.push_back(url);
            return test.browserOpens;
        });
        EXPECT_EQ(openAddress(address, &window, texts), test.browserOpens) << test.name;
        EXPECT_EQ(asked, std::vector<QUrl>{address}) << test.name;
        // Looked for at once, without waiting: the opener set here gives its answer within the
        // call.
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
    // The last opener refers to `asked` and `test`, which ended with the loop, so it must not stay
    // in place for a later call.
    setAddressOpener(nullptr);
}

} // namespace
} // namespace Korvane
