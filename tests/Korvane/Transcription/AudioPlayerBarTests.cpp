// The transcript player bar's part picker, offscreen: one item per part in the catalogue's wording,
// in every language, and no picker for a single part.

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Transcription/TranscriptPlayerBar.h"

#include "DesktopCore/UserDefaults.h"
#include "support/TemporaryFolder.h"
#include "support/WidgetApplication.h"

#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Korvane {
namespace {

TEST(AudioPlayerBar, ThePartPickerNamesEachPartOfTheCountInTheCataloguesWording)
{
    TestSupport::application();
    const QLocale before;
    TestSupport::TemporaryFolder folder{"player-bar-parts"};
    const auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    auto language = std::make_shared<TranslationLanguage>(defaults, std::make_shared<CoreLanguagePlatform>(),
                                                          TranslationCatalogs::shared());
    L10n l10n(language);
    TranscriptAudioPlayer player({}, "storage.example");
    TranscriptRecord three;
    three.id = "drie";
    three.audioURLs = {"https://storage.example/o/a_part1.wav", "https://storage.example/o/a_part2.wav",
                       "https://storage.example/o/a_part3.wav"};
    TranscriptRecord one;
    one.id = "een";
    one.audioURLs = {"https://storage.example/o/b.wav"};

    // Arabic, Persian and Hindi write other digits by their locale; the catalogue's text does not.
    for (const char* code : {"nl", "en", "ar", "fa", "hi"}) {
        language->choose(code);
        AudioPlayerBar bar(player, l10n);
        bar.setRecord(three);
        bar.show();
        auto* picker = bar.findChild<QComboBox*>(QStringLiteral("partPicker"));
        ASSERT_NE(picker, nullptr);
        EXPECT_TRUE(picker->isVisible()) << code;
        EXPECT_TRUE(bar.findChild<QLabel*>(QStringLiteral("partPickerTitle"))->isVisible()) << code;
        QStringList items;
        // Right-to-left languages isolate each number, so that "1 / 3" keeps its order.
        for (int i = 0; i < picker->count(); ++i)
            items << picker->itemText(i).remove(QChar(0x2068)).remove(QChar(0x2069));
        EXPECT_EQ(items, (QStringList{QStringLiteral("1 / 3"), QStringLiteral("2 / 3"), QStringLiteral("3 / 3")}))
            << code;

        bar.setRecord(one);
        EXPECT_FALSE(picker->isVisible()) << code << ": one part has no picker";
        EXPECT_FALSE(bar.findChild<QLabel*>(QStringLiteral("partPickerTitle"))->isVisible()) << code;
    }
    QLocale::setDefault(before);
}

} // namespace
} // namespace Korvane
