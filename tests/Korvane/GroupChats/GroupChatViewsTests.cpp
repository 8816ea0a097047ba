// The conversation view and sheets over a model fed scripted "groupChat" replies, offscreen: the pin
// limit in a message's menu, what an archived chat leaves out, which AI banner shows, the bubbles'
// colours on their pixels, the older-messages row, spinners, tooltips, selectable text and the sheets' rules.

#include "DesktopCore/ResourceFolder.h"
#include "Korvane/Composer/ComposerTextView.h"
#include "Korvane/GroupChats/ConversationView.h"
#include "Korvane/GroupChats/GroupChatMessageRows.h"
#include "Korvane/GroupChats/GroupChatPopovers.h"
#include "Korvane/GroupChats/GroupChatSheets.h"
#include "Korvane/GroupChats/GroupChatsModel.h"
#include "Korvane/GroupChats/MessageBubble.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationLanguage.h"

#include "support/SymbolInk.h"
#include "support/JSONParsing.h"
#include "support/SignedInWindow.h"
#include "support/TemporaryFolder.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// A read reply of six messages, `pins` of them pinned, with extra top-level fields.
std::string reply(int pins, std::string_view extra = "", bool archived = false)
{
    // Both lists are built from the same entries, so a pinned message is also an ordinary one with
    // the same id. The pinned ones are the first in the chat: with `pins` at 4, m1 to m4 are
    // pinned, and row 5, which is m6, is not.
    std::string messages;
    std::string pinned;
    for (int sequence = 1; sequence <= 6; ++sequence) {
        const auto entry = R"({"id": "m)" + std::to_string(sequence) + R"(", "sequence": )" + std::to_string(sequence) +
                           R"(, "author": "A", "text": "tekst"})";
        // The comma goes before each entry but the first. The pinned list also starts at sequence
        // 1, so the same test serves both and neither ends in a stray comma.
        messages += (sequence > 1 ? "," : "") + entry;
        if (sequence <= pins) pinned += (sequence > 1 ? "," : "") + entry;
    }
    // `extra` lands straight after the closing bracket of the pinned list, so a non-empty one must
    // bring its own leading comma, as in `, "aiBusy": true`. A value without it makes the whole
    // reply unparsable.
    return std::string(R"({"group": {"id": "c", "archived": )") + (archived ? "true" : "false") +
           R"(}, "isManager": true, "messages": [)" + messages + R"(], "pinned": [)" + pinned + "]" + std::string(extra) + "}";
}

// Holds a model whose calls go nowhere: each call leaves only its completion in `pending`, and the
// test answers it when it chooses. That makes the state between a request and its answer something
// a test can look at. There is one slot, so a second call made before the first is answered
// replaces its completion.
class ConversationViewTest : public ::testing::Test {
protected:
    ConversationViewTest()
    {
        // Qt widgets cannot be built before an application object exists, so this stands ahead of
        // everything else in the body.
        TestSupport::widgetApplication();
        GroupChatsModel::Environment environment;
        // The lambda writes to `pending` through `this`. `pending` is declared before `model`, so
        // it is destroyed after it and the model never holds a callback into a member that is
        // already gone.
        environment.call = [this](AnyValue::Map, std::function<void(GroupChatsModel::Reply)> done) { pending = std::move(done); };
        model = std::make_unique<GroupChatsModel>(std::move(environment));
        model->select("c");
    }
    // Opens the chat and answers that call at once with `json`. The assertion inside leaves only
    // this helper, not the test that called it, so a failed read is reported here while the test
    // runs on with the previous state.
    void read(const std::string& json)
    {
        model->openChat(false);
        ASSERT_TRUE(pending);
        // The slot is emptied before the completion runs, because the completion may itself start
        // a call that fills it again. It also means that a later check of `pending` proves a new
        // call and not a leftover one.
        auto done = std::exchange(pending, {});
        done(TestSupport::parsedAnyValue(json));
        QApplication::processEvents();
    }
    // Finds a menu entry by its translated text. Null means either that the row has no menu or
    // that its menu lacks the entry, so a test that expects null should also look for an entry
    // that must be there.
    QAction* action(ConversationView& view, int row, const std::string& key)
    {
        // The menu of the previous call goes first, and its actions with it: a pointer returned
        // earlier is invalid after the next call. The QPointer reads null when the view has
        // already deleted the menu, and deleting null does nothing.
        delete menu.data();
        menu = view.messageMenu(row);
        if (!menu) return nullptr;
        for (auto* item : menu->actions())
            if (item->text().toStdString() == l10n.text(key)) return item;
        return nullptr;
    }

    std::function<void(GroupChatsModel::Reply)> pending;
    std::unique_ptr<GroupChatsModel> model;
    L10n& l10n = L10n::shared();
    // A child of the view: gone with it.
    QPointer<QMenu> menu;
};

TEST_F(ConversationViewTest, PinningStopsAtFivePinsAndUnpinningNever)
{
    // One view lives through all the cases, so each reply also has to replace the pin state the
    // previous one left in it.
    ConversationView view(*model, l10n);
    struct Case {
        int pins;
        int row;
        const char* key;
        bool enabled;
    };
    // Row 5 is m6, the last message. With 4 pins it can still be pinned, with 5 the entry stays in
    // the menu but is disabled. With 6 that row is itself pinned, and a chat over the limit must
    // still let it go.
    const std::vector<Case> cases{
        {4, 5, "GROUP_CHAT.PIN", true},
        {5, 5, "GROUP_CHAT.PIN", false},
        {5, 0, "GROUP_CHAT.UNPIN", true},
        {6, 5, "GROUP_CHAT.UNPIN", true},
    };
    for (const auto& item : cases) {
        read(reply(item.pins));
        auto* found = action(view, item.row, item.key);
        ASSERT_NE(found, nullptr) << item.pins << " pins, row " << item.row;
        EXPECT_EQ(found->isEnabled(), item.enabled) << item.pins << " pins, row " << item.row;
    }
}

// Every bubble is told the chat's flags: a manager may pin only in a chat that is not archived, and
// the limit counts the pinned messages, whether or not the bubble's own is one of them.
TEST_F(ConversationViewTest, EveryBubbleIsToldWhetherItMayPinAndWhetherTheLimitIsReached)
{
    ConversationView view(*model, l10n);
    struct Case {
        int pins;
        bool archived;
        bool canManage;
        bool pinLimitReached;
    };
    // The two flags are independent. The last case has five pins in an archived chat: managing is
    // off although the reply says `isManager`, and the limit still counts as reached.
    const std::vector<Case> cases{
        {0, false, true, false},
        {4, false, true, false},
        {5, false, true, true},
        {6, false, true, true},
        {5, true, false, true},
    };
    for (const auto& item : cases) {
        read(reply(item.pins, "", item.archived));
        const auto& bubbles = view.bubbles();
        EXPECT_EQ(bubbles.archived, item.archived) << item.pins << " pins";
        EXPECT_EQ(bubbles.canManage, item.canManage) << item.pins << " pins";
        EXPECT_EQ(bubbles.pinLimitReached, item.pinLimitReached) << item.pins << " pins";
    }
}

// The counter's text comes from the catalogue under its number format, with the count and the
// limit; a catalogue without that text shows the two numbers joined by " / ".
TEST_F(ConversationViewTest, TheCounterIsWordedByTheCatalogue)
{
    // The Dutch catalogue with the counter's entry worded otherwise, or taken out.
    std::ifstream source(DesktopCore::ResourceFolder::find().value() / "i18n" / "nl.json");
    const std::string dutch{std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()};
    // The text has to match the catalogue file to the character, line break and indentation
    // included. The comma in front belongs to the cut, so taking the entry out leaves valid JSON.
    const std::string entry = ",\n  \"%lld / %lld\": \"{{count}} / {{limit}}\"";
    const auto at = dutch.find(entry);
    // Without this stop a reworded catalogue would pass npos to `replace`, which throws
    // out_of_range instead of saying what is missing.
    ASSERT_NE(at, std::string::npos);
    struct Case {
        const char* replacement;
        const char* shown;
    };
    const Case cases[] = {
        {",\n  \"%lld / %lld\": \"{{count}} van {{limit}}\"", "5 van 4000"},
        {"", "5 / 4000"},
    };
    for (const auto& item : cases) {
        TestSupport::TemporaryFolder folder;
        std::filesystem::create_directories(folder.path() / "i18n");
        // The replacement is made in a copy, so `at` stays right for the next case. The unnamed
        // stream closes at the end of the statement, which puts the whole file on disk before the
        // catalogues below are built over the folder.
        std::ofstream(folder.path() / "i18n" / "nl.json") << std::string(dutch).replace(at, entry.size(), item.replacement);
        // The defaults file and the catalogues both lie in this case's own folder, so choosing
        // Dutch here is written there and does not depend on what an earlier case chose.
        auto language = std::make_shared<TranslationLanguage>(std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json"),
                                                              std::make_shared<CoreLanguagePlatform>(),
                                                              std::make_shared<TranslationCatalogs>(folder.path(), "Korvane"));
        language->choose("nl");
        L10n words(language);
        ConversationView view(*model, words);
        read(reply(0));
        // Five characters, which is where the 5 in both expected texts comes from.
        model->setDraft("Hallo");
        QApplication::processEvents();
        EXPECT_EQ(view.counter()->text().toStdString(), item.shown);
    }
}

// Rows arriving above never move the list: a chat whose rows all fit is at its top and end at once,
// and the older page that then arrives leaves it at its top rather than jumping to the end.
TEST_F(ConversationViewTest, AnOlderPageDoesNotJumpTheListToTheEnd)
{
    // Writes the messages from `first` to `last`, both included, so 31 to 32 gives two entries and
    // 1 to 30 the thirty before them.
    const auto messages = [](int first, int last) {
        std::string list;
        for (int sequence = first; sequence <= last; ++sequence)
            list += (sequence > first ? "," : "") + (R"({"id": "m)" + std::to_string(sequence) + R"(", "sequence": )" + std::to_string(sequence) +
                                                     R"(, "author": "A", "text": "tekst"})");
        return list;
    };
    ConversationView view(*model, l10n);
    view.resize(600, 700);
    view.show();
    // Two short messages in a view 700 high leave nothing to scroll. `nextBefore` is the sequence
    // of the oldest message held, the point before which the next page ends.
    read(R"({"group": {"id": "c"}, "messages": [)" + messages(31, 32) + R"(], "pinned": [], "hasOlder": true, "nextBefore": 31})");
    TestSupport::settle();
    auto* bar = view.messageList()->verticalScrollBar();
    ASSERT_EQ(bar->maximum(), 0) << "the rows fit";
    // A running value that is compared after the page has arrived: if it is unchanged, the model
    // did not ask for the end in between.
    const auto scrolls = model->scrollToEnd();
    model->loadOlder();
    // This completion is answered by hand because `read` would open the chat anew instead of
    // delivering the older page.
    ASSERT_TRUE(pending);
    std::exchange(pending, {})(TestSupport::parsedAnyValue(R"({"group": {"id": "c"}, "messages": [)" + messages(1, 30) +
                                                           R"(], "pinned": [], "hasOlder": false})"));
    TestSupport::settle();
    ASSERT_EQ(view.rows().rowCount(), 32);
    ASSERT_EQ(model->scrollToEnd(), scrolls) << "an older page does not ask for the end";
    // With a maximum of 0 the bar could only stand at 0, and the last expectation would hold
    // whatever the view did.
    ASSERT_GT(bar->maximum(), 0) << "the list must scroll for this case";
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(ConversationViewTest, AnArchivedChatHasItsBannerAndNoComposerReplyOrPin)
{
    ConversationView view(*model, l10n);
    view.resize(600, 500);
    view.show();
    // One message is pinned and the reply makes the user a manager, so row 0 would offer Unpin if
    // the chat were open. Its absence below is therefore due to the archive flag alone.
    read(reply(1, "", true));
    EXPECT_TRUE(view.archivedBanner()->isVisible());
    EXPECT_FALSE(view.writingArea()->isVisible());
    EXPECT_EQ(action(view, 0, "GROUP_CHAT.REPLY"), nullptr);
    EXPECT_EQ(action(view, 0, "GROUP_CHAT.UNPIN"), nullptr);
    // Finding Copy shows that the row does have a menu, so the two nulls above mean missing
    // entries and not a missing menu.
    EXPECT_NE(action(view, 0, "MESSAGE.COPY"), nullptr);
}

// Assistive technology finds a reply action named as the bubble's button on every message of a
// chat that is not archived, and performing it replies to that message.
TEST_F(ConversationViewTest, EachMessageCarriesTheNamedReplyActionThatDoesNothingWhenArchived)
{
    ConversationView view(*model, l10n);
    view.resize(600, 500);
    view.show();
    const auto replyName = QString::fromStdString(l10n.text("GROUP_CHAT.REPLY"));
    for (const bool archived : {false, true}) {
        SCOPED_TRACE(archived ? "archived" : "open");
        // The model is shared by both rounds, so a reply chosen in the open chat would otherwise
        // still be set when the archived one is checked.
        model->setReplyTo(std::nullopt);
        read(reply(1, "", archived));
        auto* list = QAccessible::queryAccessibleInterface(view.messageList());
        ASSERT_NE(list, nullptr);
        ASSERT_GE(list->childCount(), 2);
        // Child 1 of the list is taken as the second message, and the comparison with
        // `messages[1]` further down confirms it.
        auto* row = list->child(1);
        ASSERT_NE(row, nullptr);
        auto* actions = row->actionInterface();
        ASSERT_NE(actions, nullptr);
        // The action keeps its name in an archived chat as well. What differs is the effect:
        // performing it there leaves the model without a reply.
        EXPECT_TRUE(actions->actionNames().contains(replyName));
        actions->doAction(replyName);
        EXPECT_EQ(model->replyTo().has_value(), !archived);
        if (!archived) {
            EXPECT_EQ(model->replyTo()->id, model->conversation()->messages[1].id) << "the reply is to that message";
        }
    }
}

TEST_F(ConversationViewTest, APinnedMessageKeepsItsLines)
{
    // In a raw string `\n` stays a backslash and an n, which the JSON parser then turns into a
    // line break. The pinned list stands alone here: the popover has to show a pin whose message
    // is not among the loaded ones.
    read(R"({"group": {"id": "c", "archived": false}, "isManager": false, "messages": [], "pinned": [)"
         R"({"id": "m1", "sequence": 1, "author": "A", "text": "een\ntwee\ndrie"}]})");
    PinsPopover pins(*model, l10n);
    pins.show();
    const auto rows = pins.findChildren<QWidget*>("groupChatPinRow");
    ASSERT_EQ(rows.size(), 1);
    auto* text = rows.front()->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    // Each word is far too short to wrap at 300, so only the breaks in the message make lines. The
    // integer division drops any remainder smaller than a line, such as a small margin: 50 over a
    // spacing of 16 still gives 3.
    const int lines = text->heightForWidth(300) / text->fontMetrics().lineSpacing();
    EXPECT_EQ(lines, 3) << "each line of the message on its own line";
}

TEST_F(ConversationViewTest, TheBusyBannerWinsOverTheFailedOne)
{
    ConversationView view(*model, l10n);
    view.resize(600, 500);
    view.show();
    struct Case {
        const char* flags;
        const char* key;
    };
    // The first case sets both flags, and the busy text must win. The last has neither, and its
    // null key stands for a hidden banner; since the failed case ran before it, the banner also
    // has to disappear again.
    const std::vector<Case> cases{
        {R"(, "aiBusy": true, "aiFailed": true)", "GROUP_CHAT.AI_BUSY"},
        {R"(, "aiFailed": true)", "GROUP_CHAT.AI_FAILED"},
        {"", nullptr},
    };
    for (const auto& item : cases) {
        read(reply(0, item.flags));
        EXPECT_EQ(view.aiBanner()->isVisible(), item.key != nullptr) << item.flags;
        if (item.key) {
            EXPECT_EQ(view.aiBannerText()->text().toStdString(), l10n.text(item.key)) << item.flags;
            const bool busy = std::string_view(item.key) == "GROUP_CHAT.AI_BUSY";
            EXPECT_EQ(view.aiBannerSpinner()->isVisible(), busy) << "a spinner while busy, the symbol when failed: " << item.flags;
        }
    }
}


// The colour `over` gives laid at `alpha` over `under`.
QColor blended(const QColor& under, QColor over, double alpha)
{
    // Adding 0.5 before the cast rounds to the nearest whole value, which works because a mix of
    // two channels is never negative. For example 123 over 255 at 0.08 is 244.44, and the cast of
    // 244.94 gives 244.
    const auto mix = [alpha](int below, int above) { return static_cast<int>(below + (above - below) * alpha + 0.5); };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()), mix(under.blue(), over.blue()));
}

// The largest difference in a single channel, so a tolerance bounds red, green and blue
// separately: (10, 20, 30) against (12, 15, 30) is 5. Alpha is left out.
int distance(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Assistive technology meets each banner as one element named by its text, in a role it reads out
// as the text changes (busy turning failed); the text is in the callout size.
TEST_F(ConversationViewTest, EachBannerIsOneElementNamedByItsText)
{
    ConversationView view(*model, l10n);
    view.resize(600, 500);
    view.show();
    struct Case {
        const char* flags;
        // A pointer to the accessor lets one loop serve both banners, and comparing it with
        // `archivedBanner` below decides whether the reply is for an archived chat.
        QFrame* (ConversationView::*banner)() const;
        const char* key;
    };
    // Busy and failed follow each other on the same banner, so the second case also proves that
    // its accessible name changes with the text.
    const std::vector<Case> cases{
        {R"(, "aiBusy": true)", &ConversationView::aiBanner, "GROUP_CHAT.AI_BUSY"},
        {R"(, "aiFailed": true)", &ConversationView::aiBanner, "GROUP_CHAT.AI_FAILED"},
        {"", &ConversationView::archivedBanner, "GROUP_CHAT.ARCHIVED"},
    };
    for (const auto& item : cases) {
        read(reply(0, item.flags, item.banner == &ConversationView::archivedBanner));
        auto* banner = (view.*item.banner)();
        ASSERT_TRUE(banner->isVisible()) << item.key;
        auto* accessible = QAccessible::queryAccessibleInterface(banner);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), l10n.text(item.key));
        EXPECT_EQ(accessible->childCount(), 0) << "its parts read as one: " << item.key;
        EXPECT_EQ(accessible->role(), QAccessible::StatusBar) << "a live region, read out as it changes: " << item.key;
        auto* label = banner->findChild<QLabel*>(QStringLiteral("groupChatBannerText"));
        ASSERT_NE(label, nullptr);
        EXPECT_DOUBLE_EQ(label->font().pointSizeF(), view.font().pointSizeF() * 0.92) << "the callout size: " << item.key;
        // A symbol, where the banner shows one, in the secondary style.
        auto* symbol = banner->findChild<QLabel*>(QStringLiteral("groupChatBannerSymbol"));
        ASSERT_NE(symbol, nullptr);
        // `isVisibleTo` tells whether the symbol itself is hidden within its banner. A banner that
        // shows a spinner in its place has no symbol colour to compare.
        if (symbol->isVisibleTo(banner)) {
            // HexArgb keeps the alpha in both names. The plain form would drop it, and a colour of
            // the right hue but the wrong opacity would pass.
            EXPECT_EQ(TestSupport::symbolInk(symbol->pixmap()).name(QColor::HexArgb).toStdString(),
                      symbol->palette().color(QPalette::PlaceholderText).name(QColor::HexArgb).toStdString())
                << item.key;
        }
    }
}

// The message field lies in a rounded field of the text background, outlined in the separator
// colour, 6 from its edges; its corner is rounded off.
TEST_F(ConversationViewTest, TheMessageFieldSitsInARoundedOutlinedGround)
{
    ConversationView view(*model, l10n);
    view.resize(600, 500);
    view.show();
    read(reply(0));
    TestSupport::settle();
    auto* ground = view.composerGround();
    ASSERT_NE(ground, nullptr);
    ASSERT_EQ(view.composer()->parentWidget(), ground);
    EXPECT_EQ(view.composer()->geometry(), ground->rect().adjusted(6, 6, -6, -6)) << "6 of padding on every side";
    // Only the ground is grabbed, so the coordinates below are its own: row 0 is its top edge and
    // column 0 its left one.
    const auto image = ground->grab().toImage();
    const auto base = view.palette().color(QPalette::Base);
    const auto separator = view.palette().color(QPalette::Mid);
    const int middle = image.width() / 2;
    // The outline gets the wide tolerance of 40, since a thin smoothed line mixes with what lies
    // around it. The flat fill further in has to come within 8.
    EXPECT_LE(distance(image.pixelColor(middle, 0), separator), 40) << "outlined along the top";
    EXPECT_LE(distance(image.pixelColor(0, image.height() / 2), separator), 40) << "outlined along the side";
    // Row 3 lies between the outline at 0 and the message field, which starts at 6, so it shows
    // the ground's own fill and nothing of the field.
    EXPECT_LE(distance(image.pixelColor(middle, 3), base), 8) << "filled with the text background";
    EXPECT_GT(distance(image.pixelColor(1, 1), base), 8) << "its corner is rounded off";
}

// Escape cancels the reply wherever the focus is in the view: on the list, where Reply was chosen,
// as in the message field.
TEST_F(ConversationViewTest, EscapeCancelsTheReplyWhereverTheFocusIs)
{
    ConversationView view(*model, l10n);
    view.resize(600, 500);
    view.show();
    view.activateWindow();
    // A widget has the keyboard focus only in an active window. Without this wait the `hasFocus`
    // check below could fail for a reason unrelated to the reply.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    read(reply(0));
    const std::vector<std::pair<const char*, QWidget*>> places{{"the list", view.messageList()}, {"the field", view.composer()}};
    for (const auto& [name, focused] : places) {
        // The reply is chosen anew in each round because Escape cancelled it in the one before.
        // The action is fetched again too, as asking for the menu deletes the earlier one.
        auto* reply = action(view, 1, "GROUP_CHAT.REPLY");
        ASSERT_NE(reply, nullptr);
        reply->trigger();
        QApplication::processEvents();
        ASSERT_TRUE(view.replyBar()->isVisible()) << name;
        // The reply line in the callout size and, like its symbol, in the secondary style.
        auto* line = view.replyBar()->findChild<QLabel*>(QStringLiteral("groupChatReplyText"));
        auto* arrow = view.replyBar()->findChild<QLabel*>(QStringLiteral("groupChatReplySymbol"));
        ASSERT_TRUE(line && arrow);
        EXPECT_DOUBLE_EQ(line->font().pointSizeF(), view.font().pointSizeF() * 0.92);
        EXPECT_EQ(line->foregroundRole(), QPalette::PlaceholderText);
        EXPECT_EQ(TestSupport::symbolInk(arrow->pixmap()).name(QColor::HexArgb).toStdString(),
                  arrow->palette().color(QPalette::PlaceholderText).name(QColor::HexArgb).toStdString());
        focused->setFocus();
        ASSERT_TRUE(focused->hasFocus()) << name;
        // The key goes to the focused child and not to the view, so the test covers how Escape
        // gets from there to whatever cancels the reply.
        QTest::keyClick(focused, Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_FALSE(model->replyTo().has_value()) << name;
        EXPECT_FALSE(view.replyBar()->isVisible()) << name;
    }
}

TEST_F(ConversationViewTest, BubblesFillByWriterAndOnlyAIMessagesHaveAPurpleBorder)
{
    ConversationView view(*model, l10n);
    view.resize(700, 600);
    view.show();
    // All four combinations of writer and kind. The last is the telling one: an AI message of the
    // user's own takes the fill of an own message and still has the AI border.
    read(R"({"group": {"id": "c"}, "messages": [
        {"id": "other", "author": "A", "text": "x"},
        {"id": "ai", "kind": "ai", "author": "AI", "text": "x"},
        {"id": "own", "isOwn": true, "author": "Ik", "text": "x"},
        {"id": "ownAI", "kind": "ai", "isOwn": true, "author": "Ik", "text": "x"}]})");
    const auto image = TestSupport::grab(view, "group-chat-bubbles.png");
    auto* list = view.messageList();
    const auto palette = list->palette();
    const QColor base = palette.color(QPalette::Base);
    const QColor purple(0x7b, 0x1f, 0xa2);
    struct Case {
        int row;
        bool trailing;
        QColor fill;
        bool border;
    };
    const std::vector<Case> cases{
        {0, false, palette.color(QPalette::AlternateBase), false},
        {1, false, blended(base, purple, 0.08), true},
        {2, true, blended(base, palette.color(QPalette::Highlight), 0.16), false},
        {3, true, blended(base, palette.color(QPalette::Highlight), 0.16), true},
    };
    for (const auto& item : cases) {
        // `visualRect` answers in the viewport's coordinates while the picture is of the whole
        // view, so the corner is mapped across. The size needs no mapping.
        const QRect row(list->viewport()->mapTo(&view, list->visualRect(list->model()->index(item.row, 0)).topLeft()),
                        list->visualRect(list->model()->index(item.row, 0)).size());
        // The bubble stands 16 pixels in from its side and half the row spacing below the row's top.
        const int edge = item.trailing ? row.right() - 16 : row.left() + 16;
        // The sign lets the same offsets serve both sides. In a row from 0 to 99 a leading
        // bubble's edge is at 16, sampled at 21 inside and 10 outside. A trailing one's is at 83,
        // sampled at 78 and 89.
        const int inward = item.trailing ? -1 : 1;
        const int middle = row.top() + MessageBubble::rowSpacing / 2 + 18;
        const QColor inside = image.pixelColor(edge + inward * 5, middle);
        EXPECT_LE(distance(inside, item.fill), 3) << "row " << item.row << ": " << inside.name().toStdString() << " for "
                                                  << item.fill.name().toStdString();
        const QColor rim = image.pixelColor(edge, middle);
        // The rim is expected as the fill covering half of the list's background, with purple at
        // 0.35 over that. On a white background the red channel of an AI bubble goes from 255 and
        // 244 to 250, and then with 123 to 206.
        const QColor stroked = blended(blended(base, item.fill, 0.5), purple, 0.35);
        // The two limits leave a gap on purpose: a rim within 12 counts as purple, one beyond 30
        // as plain, and anything between fails in either case.
        if (item.border)
            EXPECT_LE(distance(rim, stroked), 12) << "row " << item.row << ": " << rim.name().toStdString();
        else
            EXPECT_GT(distance(rim, stroked), 30) << "row " << item.row << ": " << rim.name().toStdString();
        // Outside the bubble the list's own background shows.
        EXPECT_LE(distance(image.pixelColor(edge - inward * 6, middle), base), 3) << "row " << item.row;
    }
}

TEST_F(ConversationViewTest, AContextChoiceShowsItsWriterOverAtMostTwoLinesOfTheMessage)
{
    std::string longText;
    // 720 characters, far more than two lines hold, so the height limit checked below really has
    // something to cut off.
    for (int word = 0; word < 120; ++word) longText += "woord ";
    read(R"({"group": {"id": "c"}, "canRequestAi": true, "messages": [{"id": "m1", "author": "Anna", "text": ")" + longText + R"("}]})");
    ChatAISheet sheet(*model, l10n);
    sheet.show();
    const auto image = TestSupport::grab(sheet, "group-chat-ai-sheet.png");
    ASSERT_EQ(sheet.contextBoxes().size(), 1u);
    auto* box = sheet.contextBoxes()[0];
    EXPECT_EQ(box->text(), "Anna") << "the writer alone on the check box";
    auto* excerpt = box->parentWidget()->findChild<QLabel*>("groupChatContextText");
    ASSERT_NE(excerpt, nullptr);
    // The label keeps the whole message, trailing space included. Only its height is limited, not
    // its text.
    EXPECT_EQ(excerpt->text().toStdString(), longText);
    EXPECT_GT(excerpt->mapTo(&sheet, QPoint()).y(), box->mapTo(&sheet, QPoint()).y()) << "under the writer";
    const int line = excerpt->fontMetrics().lineSpacing();
    EXPECT_GT(excerpt->height(), line) << "two lines";
    EXPECT_LE(excerpt->height(), 2 * line) << "no more than two";
    // The suggested draft may have ticked it already; a click flips it either way.
    const bool ticked = box->isChecked();
    box->click();
    // With a single message on offer the selection is empty after the click exactly when it was
    // ticked before it, so one comparison covers both starting states.
    EXPECT_EQ(sheet.draft().contextIDs.empty(), ticked);
}

// Messages the poll brings while the sheet is open are offered as context too; the ticks stay, and
// the counter's digits keep one width as the count grows.
TEST_F(ConversationViewTest, TheAISheetOffersTheMessagesTheConversationHoldsNow)
{
    read(R"({"group": {"id": "c"}, "canRequestAi": true, "messages": [{"id": "m1", "author": "Anna", "text": "Eerste"}]})");
    ChatAISheet sheet(*model, l10n);
    sheet.show();
    EXPECT_TRUE(QFontInfo(sheet.questionCounter()->font()).fixedPitch()) << "monospaced digits";
    ASSERT_EQ(sheet.contextBoxes().size(), 1u);
    // The sheet may open with this message already ticked, and a blind click would then untick it.
    // From here on the tick is certain.
    if (!sheet.contextBoxes()[0]->isChecked()) sheet.contextBoxes()[0]->click();
    // The same chat is read again while the sheet stays open, which stands in for a poll. The
    // first message returns with its id unchanged, and its tick has to survive.
    read(R"({"group": {"id": "c"}, "canRequestAi": true, "messages": [{"id": "m1", "author": "Anna", "text": "Eerste"},
                                                                       {"id": "m2", "author": "Bram", "text": "Tweede"}]})");
    QApplication::processEvents();
    ASSERT_EQ(sheet.contextBoxes().size(), 2u);
    EXPECT_EQ(sheet.contextBoxes()[1]->text(), "Bram");
    EXPECT_TRUE(sheet.contextBoxes()[0]->isChecked()) << "the tick of a message shown before stays";
    EXPECT_FALSE(sheet.contextBoxes()[1]->isChecked());
    sheet.contextBoxes()[1]->click();
    EXPECT_EQ(sheet.draft().contextIDs, (std::vector<std::string>{"m1", "m2"}));
    TestSupport::grab(sheet, "group-chat-ai-sheet-followed.png");
}

// The access pickers show what the model holds, and are locked while a change runs or the chat is archived.
TEST_F(ConversationViewTest, AccessPickersAreLockedWhileManagingOrArchived)
{
    const auto conversation = [](bool archived) {
        // The first student's `aiOnce` must show as "once" and the second's `aiAllowed` as
        // "always".
        return std::string(R"({"group": {"id": "c", "archived": )") + (archived ? "true" : "false") +
               R"(}, "isManager": true, "messages": [], "students": [{"id": "p1", "name": "Piet", "aiOnce": true}, {"id": "p2", "name": "Sara", "aiAllowed": true}]})";
    };
    read(conversation(false));
    ChatManagementSheet sheet(*model, l10n);
    sheet.show();
    // The pickers are looked up at each use, so the test holds no pointer across an update that
    // might replace them.
    const auto pickers = [&] { return sheet.findChildren<QComboBox*>("groupChatAccess"); };
    ASSERT_EQ(pickers().size(), 2);
    EXPECT_EQ(pickers()[0]->currentData().toString(), "once");
    EXPECT_EQ(pickers()[1]->currentData().toString(), "always");
    EXPECT_TRUE(pickers()[0]->isEnabled());
    EXPECT_FALSE(sheet.findChild<QLabel*>("groupChatNoStudents")->isVisible());
    // The change is asked of the sheet directly and its call stays unanswered, which holds the
    // model in its managing state for the checks that follow.
    sheet.changeAccess("p1", GroupChatStudent::Access::off);
    QApplication::processEvents();
    ASSERT_TRUE(model->managing());
    for (auto* picker : pickers()) EXPECT_FALSE(picker->isEnabled()) << "while a change runs";
    EXPECT_EQ(pickers()[0]->currentData().toString(), "once") << "nothing changes before the model re-reads";
    // The change is refused, and the re-read finds the chat archived meanwhile.
    std::exchange(pending, {})(std::unexpected(ErrorInfo{std::string(ErrorDomain::functions), 14, "unavailable"}));
    QApplication::processEvents();
    // The refused change must lead to a new read. The slot was emptied just before the refusal was
    // delivered, so a completion here can only come from that read.
    ASSERT_TRUE(pending);
    std::exchange(pending, {})(TestSupport::parsedAnyValue(conversation(true)));
    QApplication::processEvents();
    ASSERT_FALSE(model->managing());
    ASSERT_EQ(pickers().size(), 2);
    for (auto* picker : pickers()) EXPECT_FALSE(picker->isEnabled()) << "an archived chat";
}

TEST(ChatAISheetRules, QuestionsOfAtMostTwoThousandCharactersAndOneToTwentyMessages)
{
    const auto ids = [](std::size_t count) {
        std::vector<std::string> made;
        for (std::size_t index = 0; index < count; ++index) made.push_back("m" + std::to_string(index));
        return made;
    };
    struct Case {
        std::string question;
        std::size_t context;
        bool valid;
    };
    // Each limit is tried on both sides: 2000 characters pass and 2001 fail, 1 and 20 messages
    // pass, 0 and 21 fail. A question of white space alone counts as empty although its length is
    // within range.
    const std::vector<Case> cases{
        {std::string(2000, 'v'), 1, true},
        {std::string(2001, 'v'), 1, false},
        {" \n ", 1, false},
        {"Vraag", 0, false},
        {"Vraag", 20, true},
        {"Vraag", 21, false},
    };
    for (const auto& item : cases) {
        GroupChatAIDraft draft;
        draft.question = item.question;
        draft.contextIDs = ids(item.context);
        EXPECT_EQ(ChatAISheet::isValid(draft), item.valid) << item.question.size() << " / " << item.context;
    }
}

TEST_F(ConversationViewTest, OlderPagesAndSendsShowASmallSpinnerWhileUnderWay)
{
    ConversationView view(*model, l10n);
    view.resize(600, 500);
    view.show();
    read(reply(0, R"(, "hasOlder": true, "nextBefore": 1)"));
    EXPECT_FALSE(view.olderSpinner()->isVisible());
    EXPECT_EQ(view.olderButton()->text().toStdString(), l10n.text("GROUP_CHAT.OLDER"));
    // The call is left unanswered, so the loading state lasts until the test delivers the page.
    model->loadOlder();
    QApplication::processEvents();
    EXPECT_TRUE(view.olderSpinner()->isVisible());
    EXPECT_TRUE(view.olderButton()->text().isEmpty()) << "the spinner is the label";
    EXPECT_TRUE(view.olderButton()->isEnabled()) << "a second press is the model's to refuse";
    // This page has no messages and no `hasOlder`. An empty answer must end the spinner just as a
    // full one does.
    std::exchange(pending, {})(TestSupport::parsedAnyValue(R"({"group": {"id": "c"}, "messages": []})"));
    QApplication::processEvents();
    EXPECT_FALSE(view.olderSpinner()->isVisible());

    model->setDraft("Hallo");
    model->send();
    QApplication::processEvents();
    EXPECT_TRUE(view.sendSpinner()->isVisible());
    EXPECT_FALSE(view.sendButton()->isVisible());
    // The send fails here: the button has to come back after an error too, or the user could not
    // try again.
    std::exchange(pending, {})(std::unexpected(ErrorInfo{std::string(ErrorDomain::functions), 14, "unavailable"}));
    QApplication::processEvents();
    EXPECT_FALSE(view.sendSpinner()->isVisible());
    EXPECT_TRUE(view.sendButton()->isVisible());
}

TEST_F(ConversationViewTest, TheOlderMessagesButtonIsTheListsFirstRowAndScrollsWithIt)
{
    ConversationView view(*model, l10n);
    // The height is kept low so that six short messages do not fit and the list has something to
    // scroll.
    view.resize(600, 420);
    view.show();
    read(reply(0, R"(, "hasOlder": true, "nextBefore": 1)"));
    auto* list = view.messageList();
    auto* bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the list must scroll for this case";
    auto* older = view.olderButton();
    // As a child of the viewport the button shares its coordinates with `visualRect`, which is
    // what makes the comparisons below valid.
    EXPECT_EQ(older->parentWidget(), list->viewport());
    TestSupport::settle();
    // The bar is moved only after the view has settled, so that layout or scrolling still under
    // way does not shift it again.
    bar->setValue(0);
    QApplication::processEvents();
    ASSERT_EQ(bar->value(), 0);
    const int top = older->y();
    EXPECT_GE(top, 0);
    const auto image = TestSupport::grab(view, "group-chat-older-row.png");
    // Above the first bubble, not over it.
    const auto first = list->visualRect(list->model()->index(0, 0));
    // The button may lie within the first row's rectangle, so it is not compared with the row's
    // top. It has to end more than 20 above the row's bottom, where the bubble is.
    EXPECT_LT(older->geometry().bottom(), first.top() + first.height() - 20);
    EXPECT_GT(TestSupport::inkPixels(image, QRect(older->mapTo(&view, QPoint()), older->size())), 0) << "the button is drawn";
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    // The button moves by exactly the bar's value, which holds only while the list scrolls by
    // pixels. With a top of 8 and a maximum of 120 it ends at -112, out of sight.
    EXPECT_EQ(older->y(), top - bar->maximum()) << "it scrolls away with the rows";

    // Without messages the empty text follows the button.
    read(R"({"group": {"id": "c"}, "messages": [], "hasOlder": true, "nextBefore": 1})");
    TestSupport::settle();
    auto* empty = view.findChild<QLabel*>("groupChatEmpty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_GE(older->y(), 0);
    EXPECT_GE(empty->y() - older->geometry().bottom(), 40) << "40 points of room above the empty text";
    TestSupport::grab(view, "group-chat-older-empty.png");
}

TEST_F(ConversationViewTest, TheTimeShowsTheFullDateAndThePinItsNameAsTooltips)
{
    ConversationView view(*model, l10n);
    view.resize(700, 400);
    view.show();
    // The same message is put in both lists, so its bubble has a time and a pin in one header.
    const std::string message = R"({"id": "m1", "author": "Anna", "text": "Hallo daar", "createdAt": {"_seconds": 1767225600}})";
    read(R"({"group": {"id": "c"}, "messages": [)" + message + R"(], "pinned": [)" + message + "]}");
    TestSupport::settle();
    auto* list = view.messageList();
    const auto row = list->visualRect(list->model()->index(0, 0));
    // Along the header line, what each point shows as tooltip.
    QStringList seen;
    const int y = row.top() + MessageBubble::rowSpacing / 2 + MessageBubble::padding + 6;
    // The header is swept in steps of 2 and the different texts are collected, so the test does
    // not need to know where the time and the pin stand, only that both are met.
    for (int x = row.left() + 16; x < row.left() + 300; x += 2) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, QPoint(x, y), list->viewport()->mapToGlobal(QPoint(x, y)));
        // The event is sent directly and handled before the call returns, so no hover delay has to
        // pass before the tooltip is read.
        QApplication::sendEvent(list->viewport(), &help);
        if (QToolTip::isVisible() && !seen.contains(QToolTip::text())) seen << QToolTip::text();
    }
    QToolTip::hideText();
    const auto& shown = view.rows().message(0);
    const auto full = GroupChatMessageRows::fullTime(shown);
    EXPECT_TRUE(seen.contains(full)) << seen.join(" | ").toStdString();
    // The first two characters of the short time must return in the full one: "14" of "14:05", for
    // example.
    EXPECT_TRUE(full.contains(GroupChatMessageRows::timeOfDay(shown).left(2))) << full.toStdString();
    // Two colons tell 14:05:09 from 14:05, whatever form the date around it takes.
    EXPECT_TRUE(full.count(QLatin1Char(':')) >= 2) << "with seconds: " << full.toStdString();
    EXPECT_TRUE(seen.contains(QString::fromStdString(l10n.text("GROUP_CHAT.PINNED")))) << seen.join(" | ").toStdString();
}

TEST_F(ConversationViewTest, AClickOnAMessageTextMakesItSelectable)
{
    ConversationView view(*model, l10n);
    view.resize(700, 400);
    view.show();
    read(R"({"group": {"id": "c"}, "messages": [{"id": "m1", "author": "Anna", "text": "Hallo daar"}]})");
    TestSupport::settle();
    auto* list = view.messageList();
    const auto row = list->visualRect(list->model()->index(0, 0));
    const auto before = TestSupport::grab(view, "group-chat-text-before.png");
    // The text's first line: under the header, inside the bubble.
    const QPoint onText(row.left() + 16 + MessageBubble::padding + 4, row.top() + 40);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onText);
    // The label is looked for only after the click, under the viewport, because it is laid over
    // the painted row.
    auto* text = list->viewport()->findChild<QLabel*>("groupChatSelectableText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), "Hallo daar");
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    text->setSelection(0, 5);
    EXPECT_EQ(text->selectedText(), "Hallo");
    const auto after = TestSupport::grab(view, "group-chat-text-selecting.png");
    // The copy lies where the painted text was: the row looks the same apart from the selection.
    const QRect body(text->mapTo(&view, QPoint()), text->size());
    // The same rectangle must hold ink in both pictures: in the later one the label's text, in the
    // earlier one the painted text that it covers.
    EXPECT_GT(TestSupport::inkPixels(after, body), 0);
    EXPECT_GT(TestSupport::inkPixels(before, body), 0);
}

TEST(ChatSetupSheetRules, NamesOfOneToAHundredCharactersAndOneToTwentyGroups)
{
    struct Case {
        std::string name;
        std::size_t groups;
        bool valid;
    };
    // The length is counted with the surrounding spaces: one space and 99 letters make 100 and
    // pass, two make 101 and fail. White space alone fails although it is short. The group limits
    // are 1 and 20, both included.
    const std::vector<Case> cases{
        {std::string(100, 'n'), 1, true},
        {std::string(101, 'n'), 1, false},
        {" " + std::string(99, 'n'), 20, true},
        {"  " + std::string(99, 'n'), 20, false},
        {" \n ", 1, false},
        {"Naam", 0, false},
        {"Naam", 21, false},
    };
    for (const auto& item : cases)
        EXPECT_EQ(ChatSetupSheet::isValid(item.name, item.groups), item.valid) << item.name.size() << " / " << item.groups;
}

// A list poll while the new-chat sheet is open changes the groups on offer; the ticks stay with their groups.
TEST_F(ConversationViewTest, TheNewChatSheetOffersTheGroupsTheListHoldsNow)
{
    // This test builds its own model because it is about the chat list, not an open chat. Every
    // completion is kept in order, so `back()` is the newest call. The vector is declared before
    // the model that writes to it and therefore outlives it.
    std::vector<std::function<void(GroupChatsModel::Reply)>> replies;
    GroupChatsModel::Environment environment;
    environment.call = [&](AnyValue::Map, std::function<void(GroupChatsModel::Reply)> done) { replies.push_back(std::move(done)); };
    GroupChatsModel chats(std::move(environment));
    chats.loadList();
    replies.back()(TestSupport::parsedAnyValue(R"({"availableGroups": [{"id": "b", "name": "B"}, {"id": "a", "name": "A"}], "canCreate": true})"));
    QApplication::processEvents();
    ChatSetupSheet sheet(chats, l10n, std::string("a"), nullptr);
    // The boxes follow the order of the reply, B before A, and not the names.
    ASSERT_EQ(sheet.groupBoxes().size(), 2u);
    sheet.groupBoxes()[0]->setChecked(true);
    // The ids come in the order of ticking: "a" was ticked by the preselection, "b" after it,
    // although B's box stands first.
    EXPECT_EQ(sheet.groupIDs(), (std::vector<std::string>{"a", "b"}));
    chats.loadList();
    replies.back()(TestSupport::parsedAnyValue(
        R"({"availableGroups": [{"id": "c", "name": "C", "isAnonymous": true}, {"id": "b", "name": "B"}, {"id": "a", "name": "A"}], "canCreate": true})"));
    QApplication::processEvents();
    ASSERT_EQ(sheet.groupBoxes().size(), 3u);
    // The new group comes in at the front and pushes the others to 1 and 2. Ticks kept by position
    // would now sit on C and B, so this order shows that they follow the ids. An anonymous group
    // has the word for that after its name.
    EXPECT_EQ(sheet.groupBoxes()[0]->text(), "C (" + QString::fromStdString(l10n.text("SHARED.ACCOUNT.ANONYMOUS")) + ")");
    EXPECT_FALSE(sheet.groupBoxes()[0]->isChecked());
    EXPECT_TRUE(sheet.groupBoxes()[1]->isChecked());
    EXPECT_TRUE(sheet.groupBoxes()[2]->isChecked());
    sheet.groupBoxes()[0]->setChecked(true);
    EXPECT_EQ(sheet.groupIDs(), (std::vector<std::string>{"a", "b", "c"}));
}

// The preselected group is ticked alone, and only when the list offers it; applying it again drops
// other ticks, while a group not offered leaves the ticks as they are.
TEST_F(ConversationViewTest, ThePreselectedGroupIsTickedAloneWhenOffered)
{
    std::vector<std::function<void(GroupChatsModel::Reply)>> replies;
    GroupChatsModel::Environment environment;
    environment.call = [&](AnyValue::Map, std::function<void(GroupChatsModel::Reply)> done) { replies.push_back(std::move(done)); };
    GroupChatsModel chats(std::move(environment));
    chats.loadList();
    replies.back()(TestSupport::parsedAnyValue(R"({"availableGroups": [{"id": "a", "name": "A"}, {"id": "b", "name": "B"}], "canCreate": true})"));
    QApplication::processEvents();
    // `shown` is the selection right after the sheet is built, `reapplied` the one after the ticks
    // are changed by hand and the preselection is applied again.
    struct Case {
        std::optional<std::string> preselected;
        std::vector<std::string> shown;
        std::vector<std::string> reapplied;
    };
    const Case cases[] = {
        {std::nullopt, {}, {"b"}},
        {"x", {}, {"b"}},
        {"a", {"a"}, {"a"}},
    };
    for (const auto& item : cases) {
        const auto name = item.preselected.value_or("(none)");
        ChatSetupSheet sheet(chats, l10n, item.preselected, nullptr);
        EXPECT_EQ(sheet.groupIDs(), item.shown) << name;
        ASSERT_EQ(sheet.groupBoxes().size(), 2u);
        // Whatever the sheet began with, only "b" is ticked after these two steps. Applying "a"
        // must then replace it, while no group or the unknown "x" must leave it.
        if (sheet.groupBoxes()[0]->isChecked()) sheet.groupBoxes()[0]->setChecked(false);
        sheet.groupBoxes()[1]->setChecked(true);
        sheet.applyPreselection();
        EXPECT_EQ(sheet.groupIDs(), item.reapplied) << name;
        // The boxes are checked besides the ids, since the two could drift apart: a selection
        // might be right while the ticks on screen are not.
        for (std::size_t index = 0; index < 2; ++index) {
            const auto id = index == 0 ? "a" : "b";
            EXPECT_EQ(sheet.groupBoxes()[index]->isChecked(), std::ranges::find(item.reapplied, id) != item.reapplied.end()) << name << " " << id;
        }
    }
}

TEST_F(ConversationViewTest, ACreateThatFailsKeepsTheSheetAndItsRequestIDForTheRetry)
{
    std::vector<AnyValue::Map> sent;
    std::vector<std::function<void(GroupChatsModel::Reply)>> replies;
    GroupChatsModel::Environment environment;
    // Payloads are kept beside their completions. The list read is `sent[0]`, so the first create
    // is `sent[1]` and the retry `sent[2]`.
    environment.call = [&](AnyValue::Map payload, std::function<void(GroupChatsModel::Reply)> done) {
        sent.push_back(std::move(payload));
        replies.push_back(std::move(done));
    };
    GroupChatsModel chats(std::move(environment));
    chats.loadList();
    replies.back()(TestSupport::parsedAnyValue(R"({"availableGroups": [{"id": "b", "name": "B"}, {"id": "a", "name": "A", "isAnonymous": true}], "canCreate": true})"));
    QApplication::processEvents();
    std::optional<std::string> created;
    ChatSetupSheet sheet(chats, l10n, std::string("x"), [&](const std::string& id) { created = id; });
    EXPECT_TRUE(sheet.groupIDs().empty()) << "a group not offered is not ticked";
    EXPECT_TRUE(sheet.groupBoxes()[1]->text().endsWith("(" + QString::fromStdString(l10n.text("SHARED.ACCOUNT.ANONYMOUS")) + ")"));
    sheet.nameField()->setText("  Debat  ");
    // The second box, "a", is ticked before the first. The order sent can then be told from the
    // order shown.
    sheet.groupBoxes()[1]->setChecked(true);
    sheet.groupBoxes()[0]->setChecked(true);
    sheet.submit();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(*sent[1].at("name").stringValue(), "Debat");
    const auto& order = *sent[1].at("groupIds").arrayValue();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(*order[0].stringValue(), "a") << "ticked first, sent first";
    EXPECT_FALSE(sheet.createButton()->isEnabled()) << "while saving";
    replies.back()(std::unexpected(ErrorInfo{std::string(ErrorDomain::functions), 14, "unavailable"}));
    QApplication::processEvents();
    // `isHidden` is asked because the sheet itself is never shown here. `isVisible` would be false
    // for the line in any case and could not tell a reported failure from none.
    EXPECT_FALSE(sheet.failureLine()->isHidden());
    EXPECT_TRUE(sheet.createButton()->isEnabled());
    sheet.submit();
    ASSERT_EQ(sent.size(), 3u);
    // The retry has to carry the id of the first attempt: a request that failed on its way back
    // may have been carried out, and only an equal id lets the two be recognised as one.
    EXPECT_EQ(*sent[2].at("requestId").stringValue(), *sent[1].at("requestId").stringValue());
    EXPECT_EQ(sent[2].at("requestId").stringValue()->size(), 36u);
    EXPECT_TRUE(sheet.failureLine()->isHidden());
    replies.back()(TestSupport::parsedAnyValue(R"({"id": "nieuw"})"));
    QApplication::processEvents();
    replies.back()(TestSupport::parsedAnyValue(R"({"groups": [{"id": "nieuw"}]})"));
    QApplication::processEvents();
    EXPECT_EQ(created, "nieuw");
}

} // namespace
} // namespace Korvane
