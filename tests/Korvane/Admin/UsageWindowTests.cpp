// The usage screen as the platform's super administrator reaches it through the console's section
// list: the tenant's usage with its totals per currency, the price list, the price editor keeping
// Save off for bad input and asking before it closes on unsaved changes, and the screen in Arabic.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Usage/NativeUsageView.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Pricing/Decimal.h"
#include "Korvane/Pricing/ModelPricing.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace Korvane {
namespace {

using namespace SessionTesting;
using TestSupport::grab;

// Each test starts signed in as platform staff, with the usage screen registered in the console.
// The helpers open that screen, build the expected amounts, and read or answer what it shows.
class UsageWindow : public AdminTesting::AdminWindowTest {
protected:
    UsageWindow() { signInAs(AdminTesting::platformStaff); }
    void registerScreens(Admin::AdminConsoleDestination& console) override { Admin::registerUsage(console); }

    // Returns null when the route does not lead to the usage view, so callers assert on it first.
    // The wait needs a chosen tenant as well as an idle list: before a tenant is picked, a list
    // that is not loading says nothing about its rows.
    Admin::NativeUsageView* openUsage()
    {
        auto* usage = routeScreen<Admin::NativeUsageView>(Admin::AdminRoute::verbruik);
        if (!usage) return nullptr;
        spinUntil([&] { return !usage->list()->tenant().empty() && !usage->list()->loading(); });
        TestSupport::settle();
        return usage;
    }
    // Formats the expected amount in the language in use at the moment of the call, so tests need
    // not spell out separators or currency signs. The amount must be a valid decimal, because the
    // parsed result is dereferenced at once.
    QString money(const char* amount, const char* currency) const
    {
        return QString::fromStdString(formattedCurrencyAmount(*Decimal::parse(amount), currency,
                                                              TranslationLanguage::platformForm(l10n->language()->value())));
    }
    // Finds the button by its role, which stays the same in every language, unlike its caption. It
    // returns right after the click, so the question is not touched again once the answer may have
    // closed it.
    static void answer(QMessageBox& question, QMessageBox::ButtonRole role)
    {
        for (auto* button : question.buttons())
            if (question.buttonRole(button) == role) return button->click();
        ADD_FAILURE() << "no button of the role";
    }
    // Collects the label texts at any depth in the card. Visibility is judged relative to the
    // card, so labels hidden inside it are skipped even when the card itself is not on screen.
    static QStringList words(QWidget& card)
    {
        QStringList shown;
        for (auto* label : card.findChildren<QLabel*>())
            if (label->isVisibleTo(&card)) shown << label->text();
        return shown;
    }
};

TEST_F(UsageWindow, TheTenantsUsageShowsExactTotalsPerCurrency)
{
    auto* usage = openUsage();
    ASSERT_NE(usage, nullptr) << "the route verbruik shows the usage screen, not the placeholder";
    // "default" is never offered, so the platform's staff start at the first tenant.
    EXPECT_EQ(usage->tenantPicker()->findData(QStringLiteral("default")), -1);
    EXPECT_EQ(usage->list()->tenant(), "demoschool");
    ASSERT_FALSE(usage->list()->error()) << *usage->list()->error();
    auto* totals = usage->findChild<QGroupBox*>(QStringLiteral("usageTotals"));
    ASSERT_NE(totals, nullptr);
    const auto sums = words(*totals);
    EXPECT_TRUE(sums.contains(money("3.778925986922", "EUR"))) << sums.join(" | ").toStdString();
    EXPECT_TRUE(sums.contains(money("1.73", "USD"))) << sums.join(" | ").toStdString();
    // indexOf compares whole entries, so this looks for labels that hold just the currency code,
    // not for the amounts. EUR coming first matches the order by currency key.
    EXPECT_LT(sums.indexOf(QStringLiteral("EUR")), sums.indexOf(QStringLiteral("USD")));
    const auto cards = usage->cards();
    ASSERT_EQ(cards.size(), 9);
    // Under a cent shows four decimals; a row without a school says so; one without a price too.
    const auto all = [&] {
        QStringList every;
        for (auto* card : cards) every << words(*card);
        return every;
    }();
    EXPECT_TRUE(all.contains(money("0.004", "EUR"))) << all.join(" | ").toStdString();
    // The check above gets its expected text from the same formatter as the screen and would hold
    // for any number of decimals. This one pins the four decimals themselves.
    EXPECT_TRUE(money("0.004", "EUR").contains(QStringLiteral("0040")));
    EXPECT_TRUE(all.contains(QStringLiteral("demoschool \u00b7 ") + QString::fromStdString(l10n->text("AI_USAGE.UNASSIGNED_SCHOOL"))));
    EXPECT_TRUE(all.contains(QString::fromStdString(l10n->text("AI_USAGE.UNPRICED"))));
    grab(*window, "admin-usage.png");

    // The search narrows the rows, never the totals.
    QTest::keyClicks(usage->searchField(), QStringLiteral("claude"));
    TestSupport::settle();
    // The cards are asked for again, because the list taken before the search still describes the
    // unfiltered rows.
    ASSERT_EQ(usage->cards().size(), 2) << "claude-sonnet-4 at the main site, claude-3-5-haiku at the other";
    EXPECT_TRUE(words(*usage->findChild<QGroupBox*>(QStringLiteral("usageTotals"))).contains(money("3.778925986922", "EUR")));
}

TEST_F(UsageWindow, TheTenantPickerShowsTheThemeNameAndRefreshReadsThePricesAgain)
{
    using DesktopCore::AnyValue;
    auto global = backend().local->firestore();
    const auto meta = AnyValue::map({{"env", AnyValue("production")}, {"schema", AnyValue("tenant")}, {"status", AnyValue("publish")}});
    // Stored before the screen opens, so the first load of the tenants already includes it. The
    // title and the theme name lie at opposite ends of the alphabet, so its place in the picker
    // tells which of the two was sorted on.
    ASSERT_TRUE(global->document("tenants/thema").set(
        {{"tenant", AnyValue("thema")}, {"titel", AnyValue("Aa titel")}, {"themeName", AnyValue("Zz thema")}, {"_fl_meta_", meta}}));
    auto* usage = openUsage();
    ASSERT_NE(usage, nullptr);
    // Named and sorted by the theme's name before the title.
    auto* picker = usage->tenantPicker();
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemData(0).toString(), QStringLiteral("demoschool"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("Zz thema"));
    EXPECT_EQ(picker->itemData(1).toString(), QStringLiteral("thema"));

    usage->pricesSwitch()->click();
    ASSERT_TRUE(spinUntil([&] { return !usage->list()->loading(); }));
    TestSupport::settle();
    // Taken as a baseline, so the refresh below can expect one card more without knowing how many
    // prices the store starts with.
    const auto listed = usage->cards().size();
    ASSERT_GT(listed, 0);
    // Written straight to the store and not through the editor, so no save on the screen can be
    // what makes the list load again.
    ASSERT_TRUE(global->document("usagePrices/ververst").set(
        {{"provider", AnyValue("mistral")}, {"model", AnyValue("mistral-ververst")}, {"effective_from", AnyValue("2026-01-01T00:00:00Z")},
         {"pricing", AnyValue::map({{"unit", AnyValue("tokens")}, {"currency", AnyValue("eur")}})}}));
    // The key goes to the search field, so refreshing has to work while the user is typing there.
    QTest::keyClick(usage->searchField(), Qt::Key_F5);
    // Right after the key press the list may not have started loading yet, so being idle proves
    // nothing alone; the extra card shows that the new read has arrived.
    ASSERT_TRUE(spinUntil([&] { return !usage->list()->loading() && usage->cards().size() == listed + 1; }))
        << "the refresh key reads the price list again";
    // Takes both added documents out again, so the store ends as the test found it.
    ASSERT_TRUE(global->document("usagePrices/ververst").remove());
    ASSERT_TRUE(global->document("tenants/thema").remove());
}

TEST_F(UsageWindow, APriceOpensInTheEditorWhichKeepsSaveOffForBadInput)
{
    auto* usage = openUsage();
    ASSERT_NE(usage, nullptr);
    usage->pricesSwitch()->click();
    ASSERT_TRUE(spinUntil([&] { return !usage->list()->loading() && !usage->list()->rows().empty(); }));
    TestSupport::settle();
    // The price list is not tied to a tenant: switching to it hides the picker and brings up the
    // button to add a price.
    EXPECT_FALSE(usage->tenantPicker()->isVisible());
    EXPECT_TRUE(usage->addButton()->isVisible());
    grab(*window, "admin-usage-prices.png");

    // Many rows can share this object name and findChild returns one of them; the checks below
    // rely on it being the claude-sonnet-4 price, which has a long-context threshold.
    auto* row = usage->findChild<QPushButton*>(QStringLiteral("usagePriceRow"));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    TestSupport::settle();
    auto* editor = usage->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->values().at("model"), "claude-sonnet-4");
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "nothing changed yet";
    // The long-context prices are shown because the stored price has a threshold.
    EXPECT_TRUE(editor->field("longInput")->isVisible());
    grab(*editor, "admin-usage-price-editor.png");

    struct Case {
        const char* key;
        const char* typed;
        bool saveable;
    };
    // The cases run in order on one form and each edit stays, so a refused value is followed by a
    // good one for the same field; otherwise Save would stay off for the next case too. 30
    // February is refused as a day that does not exist, and an empty source is allowed. The last
    // case leaves the form changed and not saveable, which the dismissals below build on.
    for (const auto& [key, typed, saveable] : {Case{"output", "16,5", true}, Case{"effectiveFrom", "2025-02-30", false},
                                               Case{"effectiveFrom", "2025-05-22", true}, Case{"longContextAbove", "0", false},
                                               Case{"longContextAbove", "200000", true}, Case{"source", "http://x.test", false},
                                               Case{"source", "", true}, Case{"per", "0,5", false}}) {
        auto* field = editor->field(key);
        field->selectAll();
        // Clearing needs its own key press: for the case with empty text keyClicks types nothing,
        // so the selected old value would stay.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QString::fromLatin1(typed));
        EXPECT_EQ(editor->saveButton()->isEnabled(), saveable) << key << " " << typed;
    }
    EXPECT_EQ(editor->values().at("output"), "16.5") << "a comma in a price becomes a point";
    EXPECT_EQ(editor->values().at("per"), "0,5") << "but not in the quantity";

    // Escape and the window's close are refused while changes are unsaved; only Close asks.
    const auto dismissals = std::vector<std::pair<const char*, std::function<void()>>>{
        {"escape", [&] { QTest::keyClick(editor, Qt::Key_Escape); }}, {"window close", [&] {
                                                                           // sendEvent delivers at once and does not take
                                                                           // ownership, so the event can live on the stack.
                                                                           QCloseEvent event;
                                                                           QApplication::sendEvent(editor, &event);
                                                                       }}};
    for (const auto& [how, dismiss] : dismissals) {
        dismiss();
        TestSupport::settle();
        // Compares the pointer, so the sheet must be the same one and not a fresh one opened in
        // its place.
        ASSERT_EQ(usage->editor(), editor) << how;
        EXPECT_TRUE(editor->isVisible()) << how;
        EXPECT_EQ(editor->question(), nullptr) << how << " asks nothing";
    }

    // Closing with unsaved changes asks; cancelling keeps the sheet and what was typed.
    QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_NE(editor->question(), nullptr);
    // The reject role is the choice to go on editing, so both the sheet and the typed "0,5" must
    // still be there afterwards.
    answer(*editor->question(), QMessageBox::RejectRole);
    TestSupport::settle();
    ASSERT_EQ(usage->editor(), editor);
    EXPECT_EQ(editor->values().at("per"), "0,5");
}

TEST_F(UsageWindow, AnUnchangedPriceSheetClosesOnEscape)
{
    auto* usage = openUsage();
    ASSERT_NE(usage, nullptr);
    usage->pricesSwitch()->click();
    ASSERT_TRUE(spinUntil([&] { return !usage->list()->loading(); }));
    // A new price opens with some values already filled in; these defaults do not count as
    // changes, so Escape may close the sheet.
    QTest::mouseClick(usage->addButton(), Qt::LeftButton);
    TestSupport::settle();
    auto* editor = usage->editor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return usage->editor() == nullptr; })) << "nothing to lose, so nothing asked";
}

TEST_F(UsageWindow, ASavedPriceClosesTheSheetAndReloadsTheList)
{
    auto* usage = openUsage();
    ASSERT_NE(usage, nullptr);
    usage->pricesSwitch()->click();
    ASSERT_TRUE(spinUntil([&] { return !usage->list()->loading(); }));
    const auto before = usage->list()->rows().size();
    QTest::mouseClick(usage->addButton(), Qt::LeftButton);
    TestSupport::settle();
    auto* editor = usage->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->values().at("provider"), "mistral");
    EXPECT_EQ(editor->values().at("per"), "1000000");
    // keyClicks adds to what a field already holds, so this relies on these three starting empty.
    // Together with the defaults they are enough to make the price saveable.
    for (const auto& [key, typed] : {std::pair{"model", "mistral-small"}, std::pair{"input", "0,1"}, std::pair{"output", "0,3"}})
        QTest::keyClicks(editor->field(key), QString::fromLatin1(typed));
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_NE(editor->question(), nullptr) << "saving asks first";
    answer(*editor->question(), QMessageBox::AcceptRole);
    ASSERT_TRUE(spinUntil([&] { return usage->editor() == nullptr; }));
    // The sheet closing does not mean the list has been read again. Waiting for one row more than
    // before, and not just for an idle list, avoids passing on the old rows.
    ASSERT_TRUE(spinUntil([&] { return !usage->list()->loading() && usage->list()->rows().size() == before + 1; }));
    TestSupport::settle();
    EXPECT_TRUE(usage->messages()->isVisible()) << "the saved notice shows above the list";
    EXPECT_TRUE(usage->messages()->text().contains(QString::fromStdString(l10n->text("AI_USAGE.SAVED"))));
}

TEST_F(UsageWindow, InArabicTheUsageScreenIsMirrored)
{
    // Chosen before the screen is opened, so the view is built with the Arabic texts and direction
    // from the start.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* usage = openUsage();
    ASSERT_NE(usage, nullptr);
    auto* totals = usage->findChild<QGroupBox*>(QStringLiteral("usageTotals"));
    ASSERT_NE(totals, nullptr);
    // Checked on the group itself as well, since a widget can be given a direction that differs
    // from the application's.
    EXPECT_EQ(totals->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(totals->title().toStdString(), l10n->text("AI_USAGE.TOTAL"));
    grab(*window, "admin-usage-ar.png");
}

} // namespace
} // namespace Korvane
