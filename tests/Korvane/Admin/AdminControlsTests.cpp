// The console's shared controls: its date formats and the video link.

#include "Korvane/Admin/Shell/AdminVideoLink.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationCatalogs.h"

#include "DesktopCore/UserDefaults.h"
#include "support/TemporaryFolder.h"
#include "support/WidgetApplication.h"

#include <QKeySequence>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace Korvane::Admin {
namespace {

// The console's dates follow the interface language's own date order and month names, whatever the
// system's region.
TEST(AdminDateFormats, AbbreviatedDateInTheInterfaceLanguagesLocale)
{
    KorvaneTests::coreApplication();
    // Mid-morning UTC stays on 3 March in every time zone from -10 to +13 hours.
    const auto moment = std::chrono::sys_days{std::chrono::year{2026} / 3 / 3} + std::chrono::hours{10};
    const struct {
        const char* language;
        const char* date;
    } cases[] = {{"en", "Mar 3, 2026"}, {"nl", "3 mrt 2026"}, {"de", "3. März 2026"}};
    for (const auto& c : cases) {
        TestSupport::TemporaryFolder folder;
        const auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
        ASSERT_TRUE(defaults->set("native.language", DesktopCore::JSONValue(c.language)));
        L10n l10n(std::make_shared<TranslationLanguage>(defaults, std::make_shared<CoreLanguagePlatform>(),
                                                        TranslationCatalogs::shared()));
        EXPECT_EQ(adminDateFormat(l10n).format(moment).toStdString(), c.date) << c.language;
        const auto withTime = adminDateTimeFormat(l10n).format(moment);
        EXPECT_TRUE(withTime.startsWith(QString::fromUtf8(c.date)) && withTime.contains(QLatin1Char(':')))
            << c.language << ": " << withTime.toStdString();
    }
}

// The link shows the video's title and opens its page; without a web application or a video it
// opens nothing.
TEST(AdminVideoLinks, OpensTheVideosPageOfTheWebApplication)
{
    TestSupport::application();
    NativeContentItem video;
    video.sourceID = "les 1/deel?2";
    video.language = "nl";
    video.data["titel"] = DesktopCore::AnyValue("Breuken & delen");
    const struct {
        const char* origin;
        bool withItem;
        std::vector<QString> opened;
    } cases[] = {
        {"https://app.korvane.test/",
         true,
         {QStringLiteral("https://app.korvane.test/auth/videos/les%201%2Fdeel%3F2")}},
        {"", true, {}},
        {"https://app.korvane.test", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<QString> opened;
        AdminVideoLink link(
            c.origin, [&](const QUrl& url) { opened.push_back(url.toString(QUrl::FullyEncoded)); }, nullptr);
        if (c.withItem) link.setItem(video);
        link.click();
        EXPECT_EQ(opened, c.opened) << c.origin << (c.withItem ? " with a video" : " without a video");
        // The title as written: its "&" no shortcut mark, so Alt and a letter open nothing.
        EXPECT_EQ(link.text(), c.withItem ? QStringLiteral("Breuken && delen") : QString());
        EXPECT_TRUE(QKeySequence::mnemonic(link.text()).isEmpty());
        EXPECT_FALSE(link.icon().isNull()) << "the play symbol";
    }
}

} // namespace
} // namespace Korvane::Admin
