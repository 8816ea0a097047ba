// The window's question whether OpenAI may cache prompts: when it shows, what it says, what its
// buttons answer.

#include "Korvane/Workspace/PromptCacheConsent.h"
#include "Korvane/Composer/PromptCacheQuestion.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/KorvaneTests.h"
#include "support/TemporaryFolder.h"
#include "support/WidgetApplication.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/UserDefaults.h"

#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

using namespace Korvane;

namespace {

// The fixture's members are constructed before SetUp() makes the application, so none of them may
// be a widget; the windows are made in the test bodies. Choosing English first makes the start the
// same on each machine.
class PromptCacheQuestionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::application();
        language->choose("en");
    }

    // Reading finds no earlier answer, so the question has to be asked. Writing reports success
    // and keeps each record for the checks. The lambda holds this, so a consent must not outlive
    // the fixture; those below are locals of the test body.
    PromptCacheConsent::Services services()
    {
        return {.read = []() -> std::expected<std::optional<DesktopCore::JSONValue>, std::string> { return std::nullopt; },
                .write = [this](const DesktopCore::JSONValue& record) { written.push_back(record); return true; },
                .now = {}};
    }

    // The order matters: the defaults file lies in the folder and l10n is built from the language,
    // so each member comes after what it needs and is destroyed before it.
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<TranslationLanguage> language = std::make_shared<TranslationLanguage>(
        std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json"), std::make_shared<CoreLanguagePlatform>(),
        TranslationCatalogs::shared());
    L10n l10n{language};
    std::vector<DesktopCore::JSONValue> written;
};

TEST_F(PromptCacheQuestionTest, ShowsWhileAskingAndAnswers)
{
    PromptCacheConsent consent(services());
    QWidget window;
    window.show();
    PromptCacheQuestion::attach(consent, l10n, &window);
    auto* box = window.findChild<QMessageBox*>(QStringLiteral("promptCacheQuestion"));
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isVisible());
    int proceeded = 0;
    // The provider's name counts in either spelling, and a second request while the question is
    // open joins the first: one answer runs both callbacks.
    consent.ensureChoice("openai", [&] { ++proceeded; });
    consent.ensureChoice("OpenAI", [&] { ++proceeded; });
    // The box comes up through the event loop, so the test waits for it instead of checking at
    // once.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return box->isVisible(); }));
    box->findChild<QPushButton*>(QStringLiteral("approve"))->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return proceeded == 2; }));
    EXPECT_FALSE(box->isVisible());
    // Two requests, one click, one stored record.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(*written[0]["status"]->stringValue(), "approved");
}

// The window is made once per sign-in; a language chosen since then, or while the question shows,
// is the one the whole question speaks, its buttons included.
TEST_F(PromptCacheQuestionTest, AsksInTheLanguageChosenAfterTheWindowWasMade)
{
    PromptCacheConsent consent(services());
    QWidget window;
    window.show();
    PromptCacheQuestion::attach(consent, l10n, &window);
    auto* box = window.findChild<QMessageBox*>(QStringLiteral("promptCacheQuestion"));
    ASSERT_TRUE(box);
    // Chosen after attach() but before the question is asked, so texts fixed when the box was made
    // would still be English here.
    language->choose("nl");
    bool proceeded = false;
    consent.ensureChoice("openai", [&] { proceeded = true; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return box->isVisible(); }));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Prompts laten cachen bij OpenAI?"));
    EXPECT_EQ(box->findChild<QPushButton*>(QStringLiteral("approve"))->text(), QStringLiteral("Toestaan"));
    EXPECT_EQ(box->findChild<QPushButton*>(QStringLiteral("decline"))->text(), QStringLiteral("Weigeren"));
    box->grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "korvane-prompt-cache-nl.png").string()));
    // And a language chosen while it shows.
    language->choose("en");
    // No events are processed since the choice, so the open box has to change its texts within
    // choose() itself.
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Let OpenAI cache prompts?"));
    EXPECT_EQ(box->findChild<QPushButton*>(QStringLiteral("approve"))->text(), QStringLiteral("Allow"));
    EXPECT_EQ(box->findChild<QPushButton*>(QStringLiteral("decline"))->text(), QStringLiteral("Decline"));
    box->findChild<QPushButton*>(QStringLiteral("decline"))->click();
    // Declining also lets the waiting work proceed; the answer differs in the record that is
    // written, not in whether the callback runs.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return proceeded; }));
    EXPECT_FALSE(box->isVisible());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(*written[0]["status"]->stringValue(), "declined");
}

} // namespace
