// The chat screen's cards, panels and sheets under the offscreen platform, grabbed to pictures:
// the recovery card, the work log, the workflow cards, the annotation sheet from the page state,
// the settings panel's tool rows and the start screen with its offline card and place picker.

#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Composer/AnnotationListView.h"
#include "Korvane/Chat/AnnotationSheet.h"
#include "Korvane/Chat/SelectableText.h"
#include "Korvane/Messages/AttributedMarkdown.h"
#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/Messages/TrackedChangesView.h"
#include "Korvane/Chat/ChatSettingsView.h"
#include "Korvane/Chat/ChatTimelineView.h"
#include "Korvane/Chat/RecoveryCard.h"
#include "Korvane/Chat/StartView.h"
#include "Korvane/Chat/PlacePicker.h"
#include "Korvane/Chat/TimelineModel.h"
#include "Korvane/Chat/WorkflowCardViews.h"
#include "Korvane/Chat/WorkflowStepsView.h"
#include "Korvane/Chat/WorkLogView.h"
#include "Korvane/ChatData/ChatPageState.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/ChatData/OfflineStatus.h"
#include "Korvane/Chat/RunProgressLine.h"
#include "Korvane/Composer/ComposerModel.h"
#include "Korvane/Workspace/FollowUpQueue.h"
#include "Korvane/Inspector/InspectorResizeHandle.h"
#include "Korvane/Inspector/InspectorWidth.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"

#include "Korvane/KorvaneTests.h"

#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Chat/MessageView.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "support/ManualClock.h"
#include "support/PlainTimelineRow.h"
#include "support/SymbolInk.h"
#include "support/WidgetApplication.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopCore/ResourceFolder.h"

#include <QApplication>
#include <QImage>
#include <QKeySequence>
#include <QGroupBox>
#include <QPointer>
#include <QFrame>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QFontInfo>

#include <filesystem>
#include <set>

namespace Korvane {
namespace {

using TestSupport::application;

// Shared base of the view tests. It makes sure a Qt application exists, hands out one translator,
// and turns widgets into pictures whose pixels the tests count. A test usually grabs a widget once
// and then measures several of its parts in that one picture, so a change to the widget after the
// grab needs a new grab before its pixels can be checked.
class ChatCards : public ::testing::Test {
protected:
    // Qt aborts when a QWidget is built without a QApplication, so this has to run before the body
    // of a test creates its first view.
    void SetUp() override { application(); }

    // Tests compare what a view shows with what this same translator returns for a key, not with
    // words typed into the test, so they hold whichever language is in force. The translator is
    // one object for all tests of the fixture; the test that switches languages builds its own,
    // since a switch made here would carry over into the tests that run after it.
    static L10n& l10n()
    {
        // Both objects are function-local statics, built on the first call in this order. The
        // translator's language takes the defaults as a constructor argument, so the defaults have
        // to come first.
        static auto defaults = std::make_shared<DesktopCore::UserDefaults>(std::filesystem::temp_directory_path() /
                                                                           "korvane-chat-cards-defaults.json");
        static L10n shared(std::make_shared<TranslationLanguage>(defaults, std::make_shared<CoreLanguagePlatform>(),
                                                                 TranslationCatalogs::shared()));
        return shared;
    }

    // Shows the widget, lets pending events run so that layout and styling are settled, and paints
    // it into an image. The widget stays shown afterwards, which later visibility checks in a test
    // can rely on. The result of saving is ignored: the file under the temporary folder is there
    // for a person to look at, and a test does not fail because it could not be written. The
    // returned image holds the moment of the grab and does not follow later changes.
    static QImage grab(QWidget& widget, const std::string& name)
    {
        widget.show();
        // Showing a widget only queues parts of its layout work. Without this turn of the event
        // loop the picture could hold children at the positions they had before the layout ran,
        // and the pixel checks would measure the wrong places.
        QApplication::processEvents();
        auto image = widget.grab().toImage();
        image.save(QString::fromStdString((std::filesystem::temp_directory_path() / name).string()));
        return image;
    }

    // Dark pixels in the widget's rectangle of its window's picture.
    static int ink(const QImage& image, QWidget& root, QWidget& part)
    {
        // The part's own coordinates are moved into those of the root, which must be the part
        // itself or one of its ancestors for mapTo to work. The picture is then indexed with these
        // logical coordinates, which matches as long as the image has a device pixel ratio of 1.
        // Cutting with the image's rectangle keeps every pixel read inside it; a part wholly
        // outside leaves an empty rectangle, the loops do not run and the count is 0.
        const auto area = QRect(part.mapTo(&root, QPoint()), part.size()).intersected(image.rect());
        int count = 0;
        // QRect's bottom and right are the last row and column inside the rectangle, hence the
        // comparison with <=. The grey value weighs the channels, so strong colours can count as
        // dark too: pure red gives 255 * 11 / 32 = 87, under the limit of 120, while a middle grey
        // of 128 does not count.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(image.pixel(x, y)) < 120) ++count;
        return count;
    }

    // Pixels of the part's rectangle drawn close to the colour.
    static int pixelsNear(const QImage& image, QWidget& root, QWidget& part, const QColor& colour)
    {
        // Same mapping and clipping as in ink, so both helpers can be used on the same picture and
        // root, and a part outside the picture counts 0 here as well.
        const auto area = QRect(part.mapTo(&root, QPoint()), part.size()).intersected(image.rect());
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                // The three channel differences are added up and must stay under 60. Against (200,
                // 40, 40) a pixel of (215, 60, 60) differs by 15 + 20 + 20 = 55 and counts, one of
                // (220, 60, 60) differs by 60 and does not. The slack takes in the softened edges
                // of letters, which rarely have the exact colour.
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                        std::abs(c.blue() - colour.blue()) <
                    60)
                    ++count;
            }
        return count;
    }

    // Looks through the whole tree below the root for an object with both this type and this name,
    // and gives null when there is none. Tests use the null in two ways: as a failure where a part
    // must exist, and as the expected result where a folded or removed part must be gone. Where
    // more than one object has the name, findChildren is used instead.
    template <typename T> static T* child(QWidget& root, const char* name)
    {
        return root.findChild<T*>(QString::fromLatin1(name));
    }
};

// A message that ended in an error but still carries checkpoint metadata. In the tests below such
// a message brings up a recovery card that offers to resume. Its id, "m2", is what the chat page
// test expects to get back when the resume button is pressed.
ChatMessage interrupted()
{
    ChatMessage message;
    message.id = "m2";
    message.status = "error";
    message.editDeepAgent() = DesktopAgent::CheckpointMetadata{};
    return message;
}

// What a button or menu item draws of its title: a lone "&" marks the next letter as a shortcut and is not
// drawn; "&&" draws one "&".
QString drawnTitle(const QString& title)
{
    // Example: the escaped title "R&&D" adds the R, meets an "&" followed by another one, adds a
    // single "&" and steps over the second, then adds the D, which gives "R&D". An unescaped "R&D"
    // loses its "&" and comes out as "RD", so a comparison with the plain name fails when a view
    // forgot to escape. A lone "&" at the very end is dropped as well.
    QString drawn;
    for (qsizetype at = 0; at < title.size(); ++at)
        if (title[at] != QLatin1Char('&'))
            drawn += title[at];
        else if (at + 1 < title.size() && title[at + 1] == QLatin1Char('&'))
            drawn += title[at++];
    // The index moves on once here and once more in the loop header, so the second "&" of a pair
    // is not read again as the start of a new one.
    return drawn;
}

// Folder names and a project name that hold an "&" go into the picker through its callbacks. The
// test then reads the texts of the two buttons and of the menu entries through drawnTitle, so it
// compares what a person sees and not how the view escapes it.
TEST_F(ChatCards, PlaceAndProjectNamesWithAnAmpersandShowAsWrittenAndMakeNoShortcut)
{
    PlacePicker::Services services;
    services.allowedRoots = [] { return std::vector<std::string>{"/home/ana/R&D", "/home/ana/Tom & Jerry"}; };
    // The title is the part after the last slash: in "/home/ana/R&D" that slash is at index 9, so
    // the text from index 10 on, "R&D", is returned. A value without a slash would be returned
    // whole, because npos + 1 wraps around to 0.
    services.placeTitle = [](const ChatPlace& place) { return place.value.substr(place.value.rfind('/') + 1); };
    services.cloudProjectName = [] { return std::optional<std::string>("Wiskunde & Natuurkunde"); };
    PlacePicker picker(services, l10n());
    picker.setPlace(ChatPlace::folder("/home/ana/R&D"));
    // The project's name reaches the picker through a callback and not as a value, so the picker
    // is asked to read it before the chip's text is checked.
    picker.refreshCloudProject();

    const std::pair<QToolButton*, QString> buttons[] = {
        {picker.placeButton(), QStringLiteral("R&D")},
        {picker.cloudProjectChip(), QStringLiteral("Wiskunde & Natuurkunde")}};
    for (const auto& [button, name] : buttons) {
        EXPECT_EQ(drawnTitle(button->text()).toStdString(), name.toStdString());
        // A lone "&" would also have made Alt and the next letter press the button.
        EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << name.toStdString();
    }
    auto* menu = picker.placeButton()->menu();
    // The signal is sent by hand in place of opening the menu. The entries can then be read
    // without a popup on the screen, which would take the input of the whole application while it
    // is open.
    Q_EMIT menu->aboutToShow();
    QStringList offered;
    // Separators are actions too, with no text of their own, so they are left out of the list of
    // offered names.
    for (const auto* action : menu->actions())
        if (!action->isSeparator()) offered << drawnTitle(action->text());
    EXPECT_TRUE(offered.contains(QStringLiteral("R&D"))) << offered.join(" | ").toStdString();
    EXPECT_TRUE(offered.contains(QStringLiteral("Tom & Jerry"))) << offered.join(" | ").toStdString();
}

// Walks one card through its three states. Two uncertain tool calls put it in the uncertain state;
// cancelling empties the list and leaves a plain resume; resuming takes the card away. The
// callbacks work on local variables, so the test plays the part of the coordinator and can see
// what the card asked of it.
TEST_F(ChatCards, TheRecoveryCardListsUncertainCallsAndFallsBackToResume)
{
    std::set<std::string> preparing;
    std::vector<DesktopAgent::UncertainToolCall> uncertain{{"c1", "write_file", "notes/week-12.md"},
                                                           {"c2", "run_local_command", "git commit -am 'rooster'"}};
    std::vector<std::vector<std::string>> recovered;
    // The callbacks are given by position, so their order is part of the contract: whether a
    // message is being prepared, what to resume with, the uncertain calls, clearing those calls,
    // marking as preparing, and the recovery itself. They capture local variables by reference,
    // which therefore have to be declared before the model and live longer than it.
    RecoveryCardModel model(
        {[&](const std::string& id) { return preparing.contains(id); },
         [](const std::string&) {
             return std::optional(RecoveryCardModel::Resumption{{"qwen3:8b", "Qwen 3", "ollama", true}, std::nullopt});
         },
         [&](const std::string&) { return uncertain; }, [&](const std::string&) { uncertain.clear(); },
         [&](const std::string& id) { preparing.insert(id); },
         [&](const std::string&, const ChatMessage&, bool, RecoveryCardModel::Resumption,
             std::vector<std::string> accepted) { recovered.push_back(std::move(accepted)); }});
    RecoveryCard card(model, l10n());
    card.resize(560, 240);
    const auto message = interrupted();
    card.follow("c1", message, {message});
    // An ASSERT, because the rest of the test presses buttons that belong to this state.
    ASSERT_EQ(card.variant(), RecoveryCardModel::Variant::uncertain);
    const auto image = grab(card, "korvane-recovery-card.png");
    EXPECT_TRUE(card.findChild<QLabel*>() != nullptr);
    auto* cancel = child<QPushButton>(card, "recoveryCancel");
    ASSERT_NE(cancel, nullptr);
    // A button can exist and still draw nothing, so the picture has to show dark pixels inside its
    // rectangle as well.
    EXPECT_GT(ink(image, card, *cancel), 20);
    // The card's corner shows its orange tint.
    const auto tint = image.pixelColor(20, 6);
    EXPECT_GT(tint.red(), tint.blue());
    // The description and the calls stand a step (the summaries two) under the body text, the calls monospaced.
    const double body = card.font().pointSizeF();
    auto* description = child<QLabel>(card, "recoveryDescription");
    auto* name = child<QLabel>(card, "recoveryCallName");
    auto* summary = child<QLabel>(card, "recoveryCallSummary");
    ASSERT_TRUE(description && name && summary);
    EXPECT_EQ(description->font().pointSizeF(), body - 1);
    EXPECT_EQ(name->font().pointSizeF(), body - 1);
    EXPECT_EQ(summary->font().pointSizeF(), body - 2);
    // QFontInfo describes the font that was really found and not the one asked for, so a
    // fixed-width request that ended up as a proportional font fails here.
    EXPECT_TRUE(QFontInfo(name->font()).fixedPitch());
    EXPECT_TRUE(QFontInfo(summary->font()).fixedPitch());

    cancel->click();
    // The state may change on a later turn of the event loop, so the test waits for it instead of
    // reading it straight after the click.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return card.variant() == RecoveryCardModel::Variant::resume; }));
    auto* resume = child<QPushButton>(card, "recoveryResume");
    ASSERT_NE(resume, nullptr);
    resume->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return card.variant() == RecoveryCardModel::Variant::none; }));
    // One recovery with an empty list of accepted calls. The inner braces matter: the outer list
    // has one element, itself empty. The two calls from the start must not turn up in it, since
    // cancelling dropped them before the resume.
    EXPECT_EQ(recovered, std::vector<std::vector<std::string>>{{}});
    EXPECT_FALSE(card.isVisible());
}

// Resume anyway accepts the calls the person read: those the card shows, in their order, also when
// the coordinator holds others by the time of the press.
TEST_F(ChatCards, ResumeAnywayAcceptsTheCallsTheCardShows)
{
    // Captured by reference below, so giving it new contents later changes what the model's
    // callback returns without the card being told.
    std::vector<DesktopAgent::UncertainToolCall> uncertain{{"c1", "write_file", "notes/week-12.md"},
                                                           {"c2", "run_local_command", "git commit -am 'rooster'"},
                                                           {"c3", "edit_local_document", "verslag.docx"}};
    std::vector<std::vector<std::string>> accepted;
    // The fifth callback is left empty here, and the press must still reach the sixth, which
    // records the accepted calls.
    RecoveryCardModel model(
        {[](const std::string&) { return false; },
         [](const std::string&) {
             return std::optional(RecoveryCardModel::Resumption{{"qwen3:8b", "Qwen 3", "ollama", true}, std::nullopt});
         },
         [&](const std::string&) { return uncertain; },
         [&](const std::string&) { uncertain.clear(); },
         {},
         [&](const std::string&, const ChatMessage&, bool, RecoveryCardModel::Resumption,
             std::vector<std::string> calls) { accepted.push_back(std::move(calls)); }});
    RecoveryCard card(model, l10n());
    const auto message = interrupted();
    card.follow("c1", message, {message});
    ASSERT_EQ(card.variant(), RecoveryCardModel::Variant::uncertain);
    // Checks that the three calls really are on the card before the list behind it is swapped; the
    // later comparison would otherwise say nothing about what was shown.
    ASSERT_EQ(card.findChildren<QLabel*>(QStringLiteral("recoveryCallName")).size(), 3);
    // Another attempt stopped on another call before the card was shown again.
    uncertain = {{"c9", "write_file", "notes/week-13.md"}};
    auto* anyway = child<QPushButton>(card, "recoveryResumeAnyway");
    ASSERT_NE(anyway, nullptr);
    anyway->click();
    // A card that asked the callback again at the press would hand over "c9", a call that was not
    // on the card, and would leave out the three that were. The order counts as well, since the
    // vectors are compared element by element.
    EXPECT_EQ(accepted, (std::vector<std::vector<std::string>>{{"c1", "c2", "c3"}}));
}

// The chat page's card resumes with the model and folder it was shown with, also when the chat has
// lost them by the time of the press.
TEST_F(ChatCards, TheChatPagesRecoveryCardResumesWithTheModelAndFolderItWasShownWith)
{
    // The handle is copied into the callback below, so the backend stays reachable for as long as
    // the page's store may ask it for a database.
    auto backend = *CloudBackend::LocalBackend::open();
    ChatRunCoordinator coordinator({});
    // The model and the folder are held in optionals that the services read by reference. The test
    // can thus take them away between the moment the card is shown and the press.
    std::optional<ChatRunCoordinator::Model> model = ChatRunCoordinator::Model{"qwen3:8b", "Qwen 3", "ollama", true};
    std::optional<std::string> root = "/home/leerling/werk";
    struct Resumed {
        std::string messageId;
        std::string model;
        std::optional<std::string> folder;
    };
    std::vector<Resumed> resumed;
    ChatScreen::Services services;
    services.store.uid = "u1";
    services.store.tenant = "t1";
    // The store names no database when it wants the standard one, so an empty name is replaced by
    // the default name before the backend is asked.
    services.store.databases = [backend](std::optional<std::string_view> name) {
        return backend->firestore(name.value_or(CloudBackend::defaultDatabaseName));
    };
    services.coordinator = &coordinator;
    services.runModel = [&] { return model; };
    services.defaultRoot = [&] { return root; };
    // Takes the place of the real recovery and writes down the message, the model and the folder
    // it was given.
    services.recover = [&](const ChatMessage& message, bool, std::vector<std::string>, ChatRunCoordinator::Model at,
                           std::optional<std::string> folder) {
        resumed.push_back({message.id, at.identifier, std::move(folder)});
    };
    ChatScreen screen("c1", services, l10n());
    screen.resize(900, 640);
    screen.show();
    // The store delivers its own, empty, first result once the page is shown. Waiting for that
    // first keeps it from replacing the message that is put in by hand on the next line.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return screen.store().loaded(); }));
    screen.store().setMessages(std::make_shared<const std::vector<ChatMessage>>(std::vector{interrupted()}));
    MessageView* row = nullptr;
    // A row's widget need not exist as soon as the message does, so the page is refreshed again on
    // each attempt until row 0 can be had. The cast gives null both for a missing widget and for
    // one of another type, and either keeps the wait going.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        screen.refreshNow();
        row = qobject_cast<MessageView*>(screen.timeline()->rowWidget(0));
        return row != nullptr;
    })) << screen.timelineModel().rowCount()
        << " rows";
    auto* card = qobject_cast<RecoveryCard*>(row->recoveryCard());
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->variant(), RecoveryCardModel::Variant::resume);
    // Both change before the press, with nothing telling the page.
    model.reset();
    root = "/home/leerling/elders";
    auto* resume = child<QPushButton>(*card, "recoveryResume");
    ASSERT_NE(resume, nullptr);
    resume->click();
    // Checked straight after the click: the press has to call the recovery itself and not leave it
    // for a later turn of the event loop.
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0].messageId, "m2");
    // If the card read the services at the press it would find no model at all, and
    // "/home/leerling/elders" as the folder.
    EXPECT_EQ(resumed[0].model, "qwen3:8b");
    EXPECT_EQ(resumed[0].folder, "/home/leerling/werk");
}

// Follows the log through a running turn, its end, and a reopening by hand. While the turn runs
// the last note is marked as in progress and the earlier ones as done; at the end the rows give
// way to a title with their count; a click on the title brings the rows back.
TEST_F(ChatCards, TheWorkLogFoldsWhenTheTurnEnds)
{
    // The ids become part of the rows' object names: "note-0" is looked up as "workLogRow-note-0".
    std::vector<DesktopAgent::AgentTimelineStep> notes(3);
    const char* labels[] = {"Bronnen lezen", "Tabel maken", "Samenvatting schrijven"};
    for (int i = 0; i < 3; ++i) {
        notes[i].id = "note-" + std::to_string(i);
        notes[i].label = labels[i];
        notes[i].kind = DesktopAgent::AgentTimelineStep::Kind::note;
    }
    WorkLogView log(l10n());
    log.resize(420, 120);
    // The second argument tells whether the turn is still running. It decides the mark of the last
    // note, and false is what folds the log below.
    log.setNotes(notes, true);
    grab(log, "korvane-work-log-running.png");
    // The rows keep the name of their symbol in a property, so the test can tell which mark is
    // meant without comparing pictures. The lambda reads through the pointer directly, so the row
    // has to be there when it is called.
    const auto symbolOf = [&](const char* name) { return child<QLabel>(log, name)->property("symbol").toString(); };
    EXPECT_EQ(symbolOf("workLogRow-note-2"), QStringLiteral("ellipsis.circle"));
    EXPECT_EQ(symbolOf("workLogRow-note-0"), QStringLiteral("checkmark.circle"));
    EXPECT_EQ(child<QLabel>(log, "workLogRow-note-0")->text(), QStringLiteral("Bronnen lezen")) << "the label alone, no glyph";
    EXPECT_LT(child<QLabel>(log, "workLogRow-note-0")->font().pointSizeF(), QApplication::font().pointSizeF())
        << "a step under the body text";
    log.setNotes(notes, false);
    // No turn of the event loop lies between the end of the turn and this check, so the rows have
    // to be gone from the tree by the time setNotes returns.
    EXPECT_EQ(child<QLabel>(log, "workLogRow-note-0"), nullptr) << "folded";
    ASSERT_NE(child<QToolButton>(log, "workLogTitle"), nullptr);
    EXPECT_EQ(child<QToolButton>(log, "workLogTitle")->text().toStdString(),
              l10n().text("MESSAGE.WORK_LOG", {{"count", "3"}}));
    {
        // The folded title reads in the secondary colour, not the body text's.
        auto* title = child<QToolButton>(log, "workLogTitle");
        const auto image = grab(log, "korvane-work-log-folded.png");
        const QRect area(title->mapTo(&log, QPoint()), title->size());
        const QColor text = log.palette().color(QPalette::Text);
        // Looks for the darkest pixel in the title's rectangle. With a body text of pure black,
        // grey value 0, that pixel must be lighter than 40; a title drawn in the body colour would
        // have letter strokes close to 0 and fail.
        int darkest = 255;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
        EXPECT_GT(darkest, qGray(text.rgb()) + 40) << "no pixel as dark as the body text";
    }
    child<QToolButton>(log, "workLogTitle")->click();
    // Opening puts the rows back on a later turn of the event loop, hence the wait, while folding
    // at the end of a turn is checked at once above.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return child<QLabel>(log, "workLogRow-note-2") != nullptr; }));
    EXPECT_EQ(symbolOf("workLogRow-note-2"), QStringLiteral("checkmark.circle"));
    // The log knows two marks only: a note whose step failed is still in progress while last, and
    // checked off once the turn has ended.
    notes[1].status = DesktopAgent::AgentTimelineStep::Status::error;
    notes[2].status = DesktopAgent::AgentTimelineStep::Status::error;
    log.setNotes(notes, true);
    EXPECT_EQ(symbolOf("workLogRow-note-1"), QStringLiteral("checkmark.circle"));
    EXPECT_EQ(symbolOf("workLogRow-note-2"), QStringLiteral("ellipsis.circle"));
    log.setNotes(notes, false);
    // The log was opened by hand before, so this second end of a turn leaves the rows in place,
    // where the first end folded them away. That is why the mark of the last row can still be read
    // here.
    ASSERT_NE(child<QLabel>(log, "workLogRow-note-2"), nullptr);
    EXPECT_EQ(symbolOf("workLogRow-note-2"), QStringLiteral("checkmark.circle"));
}

// The approval, continue and end cards share one list of answers, each a payload and the text that
// goes with it. The approval card is checked for its look, its rendered context and its two ways
// of answering: a choice button, and free text, which counts as a refusal with a reason.
TEST_F(ChatCards, WorkflowCardsAnswerWithTheirPayload)
{
    // The context holds Markdown and an HTML tag on purpose, to tell the two treatments apart. The
    // step gives a label for "yes" only, so the label for "no" has to come from the translations.
    WorkflowStepInfo step;
    step.approvalQuestion = "Publiceren naar de ouders?";
    step.approvalContext = "**Week 12**: het rooster is <b>klaar</b>.";
    step.choices = {{"yes", "Ja, publiceer"}};
    std::vector<std::pair<DesktopCore::AnyValue::Map, std::string>> answers;
    WorkflowApprovalCard approval(step, [&](const auto& payload, const auto& text) { answers.emplace_back(payload, text); }, l10n());
    approval.resize(520, 200);
    const auto image = grab(approval, "korvane-workflow-approval.png");
    {
        // The card: the window background inside a 1-pixel border in the separator colour, its corners rounded.
        const QColor separator = approval.palette().color(QPalette::Mid);
        const QColor window = approval.palette().color(QPalette::Window);
        // Adds up the channel differences, with a limit of 12. It is much stricter than the one in
        // pixelsNear because it compares flat areas and borders and not the soft edges of letters.
        const auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 12;
        };
        // The border checks mean something only when the palette's two colours can be told apart,
        // so the test stops here when they cannot.
        ASSERT_FALSE(near(separator, window));
        const int middle = approval.height() / 2;
        // The border is sampled in the middle of the four sides because the corners are rounded
        // off and do not reach the edge of the widget. The last column and row are width - 1 and
        // height - 1.
        for (const QPoint edge : {QPoint(0, middle), QPoint(approval.width() - 1, middle), QPoint(approval.width() / 2, 0),
                                  QPoint(approval.width() / 2, approval.height() - 1)})
            EXPECT_TRUE(near(image.pixelColor(edge), separator)) << edge.x() << "," << edge.y() << " "
                                                                 << image.pixelColor(edge).name().toStdString();
        EXPECT_TRUE(near(image.pixelColor(2, middle), window)) << "one pixel wide, the window background inside";
        EXPECT_FALSE(near(image.pixelColor(0, 0), separator)) << "the corner is rounded off";
        EXPECT_FALSE(near(image.pixelColor(2, 2), separator)) << "the corner is rounded off";
    }
    auto* context = child<MarkdownView>(approval, "workflowContext");
    ASSERT_NE(context, nullptr);
    auto* rendered = context->findChild<QTextBrowser*>();
    ASSERT_NE(rendered, nullptr);
    // The browser's plain text has lost the asterisks but kept the angle brackets. Were the tag
    // taken as HTML, "<b>" would be missing from the text.
    EXPECT_EQ(rendered->toPlainText(), QStringLiteral("Week 12: het rooster is <b>klaar</b>."))
        << "Markdown is rendered; HTML stays text";
    QTextCursor bold(rendered->document());
    // A cursor reports the format of the character before it. Position 2 therefore looks at the
    // second letter of "Week", inside the bold part, and position 14 at the r of "rooster", index
    // 13, after it.
    bold.setPosition(2);
    EXPECT_EQ(bold.charFormat().fontWeight(), QFont::Bold) << "**Week 12** is bold";
    bold.setPosition(14);
    EXPECT_NE(bold.charFormat().fontWeight(), QFont::Bold) << "the rest is not";
    EXPECT_GT(ink(image, approval, *context), 50);
    {
        // The refusal is drawn as the destructive choice: its label in the error tone, the yes label not.
        const QColor error = Appearance::tone(Appearance::Tone::error, approval.palette());
        // Both halves are needed: the first shows that the refusal is set in the error tone, the
        // second that the tone does not spill over to the button that agrees.
        EXPECT_GT(pixelsNear(image, approval, *child<QPushButton>(approval, "workflow-no"), error), 10);
        EXPECT_EQ(pixelsNear(image, approval, *child<QPushButton>(approval, "workflow-yes"), error), 0);
    }
    EXPECT_EQ(approval.choiceLabel("yes"), "Ja, publiceer");
    EXPECT_EQ(approval.choiceLabel("no"), l10n().text("SHARED.WORKFLOW.APPROVAL_NO")) << "no label of the step's own";
    child<QPushButton>(approval, "workflow-yes")->click();
    ASSERT_EQ(answers.size(), 1u);
    // The answer carries the label a person saw as its text, while the payload carries the
    // choice's key, so the key stays the same in whatever language the label is.
    EXPECT_EQ(answers[0].second, "Ja, publiceer");
    EXPECT_EQ(answers[0].first.at("choice"), DesktopCore::AnyValue("yes"));

    // Spaces alone do not count as an answer, so the button has to stay disabled for them.
    approval.customField()->setText("   ");
    EXPECT_FALSE(approval.sendButton()->isEnabled());
    approval.customField()->setText("  liever morgen ");
    ASSERT_TRUE(approval.sendButton()->isEnabled());
    approval.sendButton()->click();
    ASSERT_EQ(answers.size(), 2u);
    // Free text goes out under the choice "no", and without the spaces around it: "  liever morgen
    // " is sent as "liever morgen". The field is emptied after sending, which leaves the button
    // with nothing to send a second time.
    EXPECT_EQ(answers[1].first.at("choice"), DesktopCore::AnyValue("no"));
    EXPECT_EQ(answers[1].second, "liever morgen");
    EXPECT_TRUE(approval.customField()->text().isEmpty());

    // The card is built without a step, which it has to accept. Its answers land in the same list
    // as those of the approval card, so the test looks at the last element and not at the first.
    WorkflowContinueCard proceed(std::nullopt, [&](const auto& payload, const auto& text) { answers.emplace_back(payload, text); }, l10n());
    const auto proceedImage = grab(proceed, "korvane-workflow-continue.png");
    {
        const QColor error = Appearance::tone(Appearance::Tone::error, proceed.palette());
        EXPECT_GT(pixelsNear(proceedImage, proceed, *child<QPushButton>(proceed, "workflow-stop"), error), 10);
        EXPECT_EQ(pixelsNear(proceedImage, proceed, *child<QPushButton>(proceed, "workflow-continue"), error), 0);
    }
    child<QPushButton>(proceed, "workflow-stop")->click();
    EXPECT_EQ(answers.back().first.at("choice"), DesktopCore::AnyValue("stop"));
    WorkflowStepInfo end;
    end.type = "end";
    end.label = "Rooster verstuurd";
    end.message = "Alle ouders hebben het rooster ontvangen.";
    WorkflowEndCard endCard(end, l10n());
    grab(endCard, "korvane-workflow-end.png");
    // The headline carries the seal symbol beside the step's name, not a glyph inside it.
    const auto* seal = endCard.findChild<QLabel*>(QStringLiteral("workflowEndSymbol"));
    // The symbol is a label of its own. The end card keeps the symbol's name in the property
    // shownSymbol, where the rows of the work log use symbol.
    ASSERT_NE(seal, nullptr);
    EXPECT_EQ(seal->property("shownSymbol").toByteArray(), "checkmark.seal");
    // The name in the property does not prove that anything was drawn, so the pixmap's ink must be
    // almost opaque too, with an alpha above 200 of 255.
    EXPECT_GT(TestSupport::symbolInk(seal->pixmap()).alpha(), 200);
    QStringList endTexts;
    for (const auto* label : endCard.findChildren<QLabel*>()) endTexts << label->text();
    EXPECT_TRUE(endTexts.contains(QStringLiteral("Rooster verstuurd"))) << endTexts.join(" | ").toStdString();
}

// Both answers of the continue card can be given in two ways, by calling the method and by
// pressing its button. Each case does both on a fresh card and expects two answers that do not
// differ.
TEST_F(ChatCards, TheContinueCardSendsItsChoiceWithTheTranslatedButtonText)
{
    // The method is held as a pointer to a member function, so the two cases can share one body;
    // it is called below through the card object.
    struct Case {
        const char* name;
        void (WorkflowContinueCard::*send)();
        const char* button;
        const char* choice;
        const char* key;
    };
    const Case cases[] = {
        {"continue", &WorkflowContinueCard::sendContinue, "workflow-continue", "continue", "SHARED.WORKFLOW.CONTINUE"},
        {"stop", &WorkflowContinueCard::sendStop, "workflow-stop", "stop", "SHARED.WORKFLOW.STOP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<DesktopCore::AnyValue::Map, std::string>> answers;
        WorkflowContinueCard card(
            std::nullopt, [&](const auto& payload, const auto& text) { answers.emplace_back(payload, text); }, l10n());
        const auto shown = l10n().text(c.key);
        // With an empty translation the comparisons below would also hold for a card that sends no
        // text, so that case is ruled out first.
        ASSERT_FALSE(shown.empty());
        (card.*c.send)();
        child<QPushButton>(card, c.button)->click();
        // The maps are compared as a whole: a missing key fails, and so does an extra one. The
        // button's text is thus part of the payload as well as the second argument of the
        // callback.
        const DesktopCore::AnyValue::Map expected{{"choice", DesktopCore::AnyValue(c.choice)},
                                                  {"text", DesktopCore::AnyValue(shown)}};
        ASSERT_EQ(answers.size(), 2u) << "the call and its button send the same answer";
        for (const auto& [payload, text] : answers) {
            EXPECT_EQ(payload, expected);
            EXPECT_EQ(text, shown);
        }
    }
}

// Drives the step list through a run. While the run goes on the current step is open, shows a
// spinner and cannot be closed; an earlier one opened by hand shows its stored values. When the
// run ends the list folds to a title, and the rows come back closed and checked off when it is
// expanded.
TEST_F(ChatCards, WorkflowStepsShowTheCurrentStepOpenAndFoldWhenTheRunEnds)
{
    std::vector<WorkflowStepInfo> steps(2);
    steps[0].id = "0-start";
    steps[0].type = "start";
    steps[0].label = "Begin";
    // A value of words that wraps to many lines at the view's width, and one unbroken run of digits.
    QStringList words;
    // Builds "regel0 loopt door regel1 loopt door ..." with sixty parts. The numbers make the
    // beginning recognisable, so the test can tell a value cut at its end from one cut elsewhere.
    for (int i = 0; i < 60; ++i) words << QStringLiteral("regel%1 loopt door").arg(i);
    const std::string longValue = words.join(' ').toStdString();
    // A value with markup characters, runs of spaces and an indented line shows them as written on hover.
    steps[0].memory = {{0, "klas_naam", "4B & \"5A\",\n  klas  twee"}, {1, "aantalLeerlingen", longValue}, {2, "cijfers", std::string(400, '9')}};
    steps[1].id = "1-ask";
    steps[1].type = "human";
    steps[1].label = "Vraag de docent";
    steps[1].isHitl = true;
    WorkflowStepsView view(l10n());
    view.resize(520, 260);
    // The second argument says that the run is going on. The last step, "1-ask", is then the
    // current one and opens by itself, while the first stays closed until it is opened by hand.
    view.setSteps(steps, true);
    EXPECT_TRUE(view.isStepOpen("1-ask")) << "the current step is open";
    EXPECT_FALSE(view.isStepOpen("0-start"));
    EXPECT_NE(view.findChild<QLabel*>(QStringLiteral("workflowStepLoading")), nullptr);
    view.setStepOpen("0-start", true);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return view.findChild<QLabel*>(QStringLiteral("workflowMemoryValue")) != nullptr; }));
    const auto values = view.findChildren<QLabel*>(QStringLiteral("workflowMemoryValue"));
    // The three values come in the order of the memory entries: the one with markup characters
    // first, the long sentence second, the digits last. The checks below rely on these positions.
    ASSERT_EQ(values.size(), 3);
    // A tooltip is shown as rich text only when it looks like markup; read it the way it is shown.
    const auto shownToolTip = [](const QLabel* label) {
        // Turns the tooltip back into the text a person reads. Qt decides by the look of the
        // string whether it is rich text; if so, it is parsed as HTML first, which undoes any
        // escaping and would show lost spaces or line breaks.
        const QString tip = label->toolTip();
        return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
    };
    EXPECT_EQ(shownToolTip(values.front()), QStringLiteral("4B & \"5A\",\n  klas  twee"));
    EXPECT_EQ(shownToolTip(values.back()), QString(400, u'9'));
    const QImage picture = grab(view, "korvane-workflow-steps.png");
    // The width the view asks for must stay within the 520 it was given. An unbroken run of 400
    // digits has no place to wrap, so a plain label would claim the full length of the run as its
    // minimum width.
    EXPECT_LE(view.minimumSizeHint().width(), 520) << "a long value does not widen the message";
    {
        // Memory key, value and loading line are callout text; a long value shows its first two lines from
        // its start, the second cut with an ellipsis, and its key stands on the value's first line.
        const qreal callout = calloutFont(view.font()).pointSizeF();
        auto* value = values[1];
        // The key is found by the text it shows and not by a name. The stored "aantalLeerlingen"
        // has to appear as "Aantal Leerlingen", split before the capital and starting with one;
        // the null check below fails when that conversion changes.
        const QLabel* key = nullptr;
        for (const auto* label : view.findChildren<QLabel*>())
            if (label->text() == "Aantal Leerlingen") key = label;
        ASSERT_NE(key, nullptr);
        EXPECT_DOUBLE_EQ(key->font().pointSizeF(), callout);
        EXPECT_DOUBLE_EQ(value->font().pointSizeF(), callout);
        EXPECT_DOUBLE_EQ(view.findChild<QLabel*>(QStringLiteral("workflowStepLoading"))->font().pointSizeF(), callout);
        EXPECT_EQ(value->foregroundRole(), QPalette::PlaceholderText);
        EXPECT_TRUE(value->text().startsWith(QStringLiteral("regel0 loopt door regel1"))) << value->text().toStdString();
        EXPECT_TRUE(value->text().endsWith(QChar(0x2026))) << value->text().toStdString();
        // The height of the label itself is limited to two line steps plus its margins. A text cut
        // to two lines inside a taller label would leave an empty strip below it.
        EXPECT_LE(value->height(), value->fontMetrics().lineSpacing() * 2 + value->contentsMargins().top() +
                                       value->contentsMargins().bottom()) << "at most two lines";
        EXPECT_EQ(shownToolTip(value), QString::fromStdString(longValue)) << "the whole value on hover";
        EXPECT_TRUE(value->alignment() & Qt::AlignTop);
        EXPECT_TRUE(key->alignment() & Qt::AlignTop);
        // Both positions are mapped into the view first, because a label's own coordinates count
        // from its parent, which need not be the same for the two.
        EXPECT_EQ(key->mapTo(&view, QPoint()).y(), value->mapTo(&view, QPoint()).y()) << "key and value start on one line";
        // An unbroken run is broken where its lines end, not drawn as one line past the edge.
        const QString digits = values[2]->text();
        // One line break means two lines. The part before the break is measured with the label's
        // font and has to fit the label's inner width, so the break stands where the line really
        // ends.
        EXPECT_EQ(digits.count(u'\n'), 1) << digits.toStdString();
        EXPECT_TRUE(digits.endsWith(QChar(0x2026))) << digits.toStdString();
        EXPECT_LE(values[2]->fontMetrics().horizontalAdvance(digits.section(u'\n', 0, 0)), values[2]->contentsRect().width());
    }
    // Headers: the finished step's check in the accent colour, the current one's spinner, each type's symbol in the
    // secondary colour, and the person badge on its drawn capsule.
    const auto symbolOf = [](const QWidget* row, const char* name) {
        const auto* label = row->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->property("shownSymbol").toByteArray() : QByteArray();
    };
    const auto* done = view.findChild<QWidget*>(QStringLiteral("workflowStep-0-start"));
    const auto* asking = view.findChild<QWidget*>(QStringLiteral("workflowStep-1-ask"));
    ASSERT_TRUE(done && asking);
    EXPECT_EQ(symbolOf(done, "workflowStepStatus"), "checkmark.circle.fill");
    // The pixmap's ink is compared with the palette's highlight colour without its alpha, so the
    // check mark follows the accent colour of whatever palette is in use.
    EXPECT_EQ(TestSupport::symbolInk(done->findChild<QLabel*>(QStringLiteral("workflowStepStatus"))->pixmap()).rgb(),
              view.palette().color(QPalette::Highlight).rgb());
    EXPECT_EQ(symbolOf(done, "workflowStepType"), "play.circle");
    EXPECT_EQ(TestSupport::symbolInk(done->findChild<QLabel*>(QStringLiteral("workflowStepType"))->pixmap()).rgb(),
              view.palette().color(QPalette::PlaceholderText).rgb());
    // The first step is no step for a person, so it must not carry the badge that the second one
    // has.
    EXPECT_EQ(done->findChild<QWidget*>(QStringLiteral("workflowStepBadge")), nullptr);
    EXPECT_EQ(symbolOf(done, "workflowMemorySymbol"), "memorychip");
    {
        // The current row's mark is the smallest spinning indicator, a drawn ring, not a bar.
        auto* spinner = asking->findChild<QWidget*>(QStringLiteral("workflowStepSpinner"));
        ASSERT_NE(spinner, nullptr);
        EXPECT_EQ(qobject_cast<QProgressBar*>(spinner), nullptr);
        EXPECT_EQ(spinner->width(), spinner->height()) << "round";
        EXPECT_LE(spinner->width(), 14);
        // The corner of a round spinner lies outside its ring and serves as the background colour;
        // more than ten pixels have to differ from it, which an empty widget would not manage.
        const QImage ring = spinner->grab().toImage();
        EXPECT_GT(TestSupport::pixelsOtherThan(ring, ring.pixelColor(0, 0)), 10) << "the spokes are drawn";
    }
    EXPECT_EQ(symbolOf(asking, "workflowStepStatus"), QByteArray()) << "a spinner, no check, while current";
    EXPECT_EQ(symbolOf(asking, "workflowStepType"), "person");
    EXPECT_EQ(symbolOf(asking, "workflowLoadingSymbol"), "hourglass");
    const auto* badge = asking->findChild<QWidget*>(QStringLiteral("workflowStepBadge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(symbolOf(badge, "workflowStepBadgeSymbol"), "person.fill");
    {
        // The capsule's fill sits between the badge's edge and its symbol; its corners stay the page's.
        const QRect box(badge->mapTo(&view, QPoint(0, 0)), badge->size());
        // The top left pixel of the badge lies outside the rounded capsule, so it shows the page.
        // The second pixel, three in from the left at half height, lies in the capsule before the
        // symbol starts. The two must differ, but by less than 40 in grey value.
        const QColor page = picture.pixelColor(box.topLeft());
        const QColor inside = picture.pixelColor(box.left() + 3, box.center().y());
        EXPECT_NE(inside.rgb(), page.rgb()) << "the capsule is filled";
        EXPECT_LT(std::abs(qGray(inside.rgb()) - qGray(page.rgb())), 40) << "with the faintest fill";
    }
    // Closing the current row takes effect once it is no longer current.
    view.setStepOpen("1-ask", false);
    EXPECT_TRUE(view.isStepOpen("1-ask"));
    view.setSteps(steps, false);
    EXPECT_FALSE(view.isStepOpen("1-ask"));
    EXPECT_FALSE(view.isStepOpen("0-start")) << "a row opened during the run starts closed once it has ended";
    // The title that takes the place of the rows may come on a later turn of the event loop, so
    // the test waits for it before it checks that the rows are gone.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return view.findChild<QWidget*>(QStringLiteral("workflowStepsTitle")) != nullptr; }));
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("workflowStep-1-ask")), nullptr) << "folded";
    EXPECT_EQ(symbolOf(&view, "workflowStepsSymbol"), "point.3.connected.trianglepath.dotted");
    view.setExpanded(true);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return view.findChild<QWidget*>(QStringLiteral("workflowStep-1-ask")) != nullptr; }));
    grab(view, "korvane-workflow-steps-ended.png");
    {
        // The folded rows stand 4 below the title and 6 apart.
        const auto* title = view.findChild<QWidget*>(QStringLiteral("workflowStepsTitle"));
        const auto* first = view.findChild<QWidget*>(QStringLiteral("workflowStep-0-start"));
        const auto* second = view.findChild<QWidget*>(QStringLiteral("workflowStep-1-ask"));
        ASSERT_TRUE(title && first && second);
        // Heights are measured in the view's coordinates. The gap is the top of the lower widget
        // less the top and height of the upper one: a title at 0 with a height of 20 puts the
        // first row at 24.
        const auto top = [&](const QWidget* widget) { return widget->mapTo(&view, QPoint()).y(); };
        EXPECT_EQ(top(first) - (top(title) + title->height()), 4);
        EXPECT_EQ(top(second) - (top(first) + first->height()), 6);
    }
    // With the run over, the step that was current has lost its spinner and shows the same check
    // mark as the finished one.
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("workflowStepSpinner")), nullptr) << "an ended run spins nowhere";
    EXPECT_EQ(symbolOf(view.findChild<QWidget*>(QStringLiteral("workflowStep-1-ask")), "workflowStepStatus"), "checkmark.circle.fill");
    EXPECT_EQ(WorkflowCards::workflowStepIcon("llm"), "sparkles");
    EXPECT_EQ(WorkflowCards::workflowStepIcon("Tool"), "sparkles");
    EXPECT_EQ(WorkflowCards::workflowStepIcon("condition"), "arrow.triangle.branch");
}

// Every change of the selection is reported, a bare caret with length 0 included; the text has
// no background of its own and its inset of 8.
TEST_F(ChatCards, TheSelectableTextReportsEverySelectionChange)
{
    SelectableText view(markdownAttributedText(u"Planten maken **suiker**."), "Passage");
    EXPECT_EQ(view.toPlainText(), "Planten maken suiker.");
    // The rest of the checks are on the control's settings: it is read-only but can still be
    // selected from, its accessible name is the second constructor argument, and a base colour
    // with alpha 0 lets the background behind it through.
    EXPECT_TRUE(view.isReadOnly());
    EXPECT_EQ(view.accessibleName(), "Passage");
    EXPECT_EQ(view.document()->documentMargin(), 8);
    EXPECT_EQ(view.palette().color(QPalette::Base).alpha(), 0);
    std::vector<std::pair<qsizetype, qsizetype>> reported;
    QObject::connect(&view, &SelectableText::selection,
                     [&](qsizetype location, qsizetype length) { reported.emplace_back(location, length); });
    auto cursor = view.textCursor();
    // The cursor is a copy, so moving it reports nothing until it is set on the view. Position 8
    // with the anchor kept to 13 spans "maken", which is why the first report is expected to be
    // location 8 and length 5.
    cursor.setPosition(8);
    cursor.setPosition(13, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    // Without KeepAnchor the anchor moves along, so this is a bare caret and has to be reported
    // with length 0.
    cursor.setPosition(3);
    view.setTextCursor(cursor);
    cursor.setPosition(5);
    view.setTextCursor(cursor);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.front(), std::make_pair(qsizetype(8), qsizetype(5)));
    // The first report is the selection checked above; the rest must be the two carets and nothing
    // else, so a caret reported twice fails here. The check that the list is not empty makes the
    // step past its first element valid.
    const std::vector<std::pair<qsizetype, qsizetype>> carets(reported.begin() + 1, reported.end());
    EXPECT_EQ(carets, (std::vector<std::pair<qsizetype, qsizetype>>{{3, 0}, {5, 0}})) << "each caret, once";
}

// Three rounds on one chat page. The first picks a passage, writes a comment and confirms; the
// second annotates a Markdown answer and cancels; the third checks how a styled answer looks. A
// sheet is opened by setting the target in the page state, and the end of a round shows as that
// state being cleared.
TEST_F(ChatCards, TheAnnotationSheetOpensFromThePageAndHandsOnTheAnnotation)
{
    ChatScreen::Services services;
    services.store.uid = "u1";
    services.store.tenant = "t1";
    ChatScreen screen("c1", services, l10n());
    screen.resize(900, 640);
    std::vector<ChatTextAnnotation> added;
    QObject::connect(&screen, &ChatScreen::annotationAdded, [&](const ChatTextAnnotation& annotation) { added.push_back(annotation); });
    ChatMessage message;
    message.id = "m1";
    message.prompt = "Leg fotosynthese uit";
    message.response = "Planten maken suiker uit licht, water en koolstofdioxide.\n\nDaarbij komt zuurstof vrij.";
    // The target names a message and the field to be annotated. Setting it is all that opens the
    // sheet; the test calls no method to open one.
    screen.page().setAnnotating(AnnotationTarget{message, "response"});
    auto* sheet = screen.annotationSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return sheet->isVisible(); }));
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());

    auto cursor = sheet->textView()->textCursor();
    // Positions 8 to 14 cover "maken" and the space after it. The captured text keeps that space.
    cursor.setPosition(8);
    cursor.setPosition(14, QTextCursor::KeepAnchor);
    sheet->textView()->setTextCursor(cursor);
    ASSERT_TRUE(sheet->model().capturedAnnotation());
    EXPECT_EQ(sheet->model().capturedAnnotation()->text, "maken ");
    // A passage alone is not enough; the button waits for a comment as well.
    EXPECT_FALSE(sheet->confirmButton()->isEnabled()) << "no comment yet";
    // The comment's field is two lines high while short and grows to five with the comment, no further.
    auto* commentBox = sheet->commentField()->parentWidget();
    const int line = QFontMetrics(sheet->commentField()->font()).lineSpacing();
    // The height with an empty comment is the measure for the rest. Four lines must add two line
    // heights to it, and eight lines add three, because the field stops growing at five.
    const int twoLines = commentBox->height();
    sheet->commentField()->setPlainText("een\ntwee\ndrie\nvier");
    EXPECT_EQ(commentBox->height() - twoLines, 2 * line);
    sheet->commentField()->setPlainText("1\n2\n3\n4\n5\n6\n7\n8");
    EXPECT_EQ(commentBox->height() - twoLines, 3 * line);
    sheet->commentField()->setPlainText("  waarom suiker?  ");
    // The field has to shrink again too. The spaces around this comment are still in the field
    // here and are gone in the annotation that is handed on.
    EXPECT_EQ(commentBox->height(), twoLines);
    EXPECT_TRUE(sheet->confirmButton()->isEnabled());
    const auto image = grab(*sheet, "korvane-annotation-sheet.png");
    auto* preview = child<QLabel>(*sheet, "annotationPreview");
    ASSERT_NE(preview, nullptr);
    EXPECT_GT(ink(image, *sheet, *preview), 20) << "the quote is shown";
    auto* bar = child<QWidget>(*sheet, "annotationQuoteBar");
    ASSERT_NE(bar, nullptr);
    // Compared without any slack: a pixel inside the bar, one from its left edge and at half its
    // height, lies clear of softened edges.
    EXPECT_EQ(image.pixelColor(bar->mapTo(sheet, QPoint(1, bar->height() / 2))), sheet->palette().color(QPalette::Highlight))
        << "the quote's accent bar";
    EXPECT_LT(bar->mapTo(sheet, QPoint()).x(), preview->mapTo(sheet, QPoint()).x()) << "along its leading edge";
    auto* shownText = sheet->textView();
    // This point lies in the middle of the text view, 20 above its bottom edge, below the end of
    // the short answer. It therefore shows the background and not a letter.
    EXPECT_EQ(image.pixelColor(shownText->mapTo(sheet, QPoint(shownText->width() / 2, shownText->height() - 20))),
              sheet->palette().color(QPalette::Window))
        << "the message's text stands on the sheet's background";
    sheet->confirmButton()->click();
    // The signal has to have come by the time the click returns. The page state is cleared later,
    // so that is waited for below.
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].comment, "waarom suiker?");
    EXPECT_EQ(added[0].sourceMessageId, "m1");
    EXPECT_EQ(added[0].sourceField, "response");
    // The start is 7 although the selection began at cursor position 8: the seven letters of the
    // first word count, the space after it does not.
    EXPECT_EQ(added[0].start, 7) << "the letters of \"Planten\"";
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !screen.page().annotating().has_value(); }));

    // An answer written in Markdown is annotated as it reads; the annotation keeps the source.
    message.id = "m2";
    message.response = "**Planten** maken suiker.";
    screen.page().setAnnotating(AnnotationTarget{message, "response"});
    // The sheet is asked for again, since the pointer from the first round belongs to an
    // annotation that has ended.
    auto* rendered = screen.annotationSheet();
    ASSERT_NE(rendered, nullptr);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return rendered->isVisible(); }));
    EXPECT_EQ(rendered->textView()->toPlainText(), QStringLiteral("Planten maken suiker."));
    auto select = rendered->textView()->textCursor();
    select.setPosition(0);
    select.setPosition(7, QTextCursor::KeepAnchor);
    rendered->textView()->setTextCursor(select);
    ASSERT_TRUE(rendered->model().capturedAnnotation());
    // The captured text is what was selected on the screen, "Planten", while the source content
    // keeps the asterisks of the answer as it was written. A position counted in one of them does
    // not fit the other.
    EXPECT_EQ(rendered->model().capturedAnnotation()->text, "Planten");
    EXPECT_EQ(rendered->model().capturedAnnotation()->sourceContent, "**Planten** maken suiker.");
    // Cancelling has to clear the page's annotation target just as confirming does; otherwise the
    // page would still count as annotating.
    rendered->reject();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !screen.page().annotating().has_value(); }));

    // Headings, emphasis and code keep their look in the answer's text, which holds the rendered characters.
    message.id = "m3";
    message.response = "# Bladgroen\n\nPlanten maken **suiker** en *zuurstof* met `licht`.";
    screen.page().setAnnotating(AnnotationTarget{message, "response"});
    auto* styled = screen.annotationSheet();
    ASSERT_NE(styled, nullptr);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return styled->isVisible(); }));
    auto* view = styled->textView();
    // The blank line between heading and paragraph is gone: in the document they are two blocks,
    // which the plain text separates by one line break. The positions looked up below are
    // positions in this text.
    ASSERT_EQ(view->toPlainText(), QStringLiteral("Bladgroen\nPlanten maken suiker en zuurstof met licht."));
    const double body = view->font().pointSizeF();
    // A word stands for each kind of run. The heading's size is a ratio of the body text, 22 to
    // 13, so a body of 13 points gives a heading of 22 and a body of 10 one of about 16.9.
    const struct {
        const char* word;
        bool bold;
        bool italic;
        bool fixed;
        double size;
    } runs[] = {{"Bladgroen", true, false, false, body * 22 / 13}, {"Planten", false, false, false, body},
                {"suiker", true, false, false, body},          {"zuurstof", false, true, false, body},
                {"licht", false, false, true, body}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.word);
        QTextCursor at(view->document());
        // One position further than the start of the word, because the cursor tells the format of
        // the character before it. At the start itself it would report the run that comes before
        // the word.
        at.setPosition(static_cast<int>(view->toPlainText().indexOf(QString::fromLatin1(run.word))) + 1);
        const QFont font = at.charFormat().font();
        EXPECT_EQ(font.bold(), run.bold);
        EXPECT_EQ(font.italic(), run.italic);
        EXPECT_EQ(QFontInfo(font).fixedPitch(), run.fixed);
        EXPECT_NEAR(font.pointSizeF(), run.size, 0.01);
    }
    // On screen the heading's line of ink stands taller than the paragraph's (their first words,
    // away from the caret at the end).
    const auto shot = grab(*styled, "korvane-annotation-sheet-markdown.png");
    // Only the first 100 pixels of the width are looked at. That holds the first words of both
    // lines and leaves out the caret, whose stroke would count as ink.
    const QRect area(view->viewport()->mapTo(styled, QPoint()), QSize(100, view->viewport()->height()));
    // Notes for each row of pixels whether it holds a dark one. The inner loop ends at the first
    // hit.
    std::vector<int> inkRows;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool inked = false;
        for (int x = area.left(); x <= area.right() && !inked; ++x) inked = qGray(shot.pixel(x, y)) < 120;
        inkRows.push_back(inked ? 1 : 0);
    }
    std::vector<int> lines;
    for (std::size_t y = 0; y < inkRows.size(); ++y)
        if (inkRows[y] && (y == 0 || !inkRows[y - 1])) lines.push_back(0);
        else if (inkRows[y]) ++lines.back();
    ASSERT_GE(lines.size(), 2u);
    // The heading is 22/13, or about 1.7 times, as large as the body, so a factor of 1.3 leaves
    // room for rounding and for words with different letter shapes.
    EXPECT_GT(lines[0], lines[1] * 1.3) << "heading " << lines[0] << ", paragraph " << lines[1];
    styled->reject();
}

// The sheet's keys: Return on a sheet without a passage and comment does nothing, Escape closes it
// without adding, and Return in the comment confirms once both are there.
TEST_F(ChatCards, TheAnnotationSheetsReturnConfirmsOnlyWhenItMayAndEscapeCancels)
{
    ChatMessage message;
    message.id = "m1";
    message.response = "Planten maken suiker.";
    // The last two flags differ on purpose: a sheet may close without adding anything, as on
    // Escape, but no case adds without closing.
    struct Case {
        const char* name;
        bool select;
        const char* comment;
        Qt::Key key;
        bool toComment;
        bool closes;
        bool adds;
    };
    const Case cases[] = {
        {"Return at once", false, "", Qt::Key_Return, false, false, false},
        {"Return with a passage but no comment", true, "", Qt::Key_Return, true, false, false},
        {"Return in the comment", true, "waarom?", Qt::Key_Return, true, true, true},
        {"Escape", true, "waarom?", Qt::Key_Escape, true, true, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets a sheet of its own, so a selection, a comment or a closed state does not
        // carry over into the next.
        AnnotationSheet sheet(AnnotationTarget{message, "response"}, l10n());
        int added = 0;
        QObject::connect(&sheet, &AnnotationSheet::added, [&] { ++added; });
        sheet.open();
        // Focus and key presses need a window that is really on the screen, so the test waits for
        // that before it sends any.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        if (test.select) {
            auto cursor = sheet.textView()->textCursor();
            cursor.setPosition(0);
            cursor.setPosition(7, QTextCursor::KeepAnchor);
            sheet.textView()->setTextCursor(cursor);
        }
        sheet.commentField()->setPlainText(QString::fromLatin1(test.comment));
        // The key goes to the widget the case names. The first case presses Return in the text
        // view, where nothing has been selected yet. The cast gives both branches one common type.
        QWidget* target = test.toComment ? static_cast<QWidget*>(sheet.commentField()) : sheet.textView();
        target->setFocus();
        QTest::keyClick(target, test.key);
        QApplication::processEvents();
        // The two results are checked apart, so a sheet that closes without adding, or adds
        // without closing, is told from the right outcome.
        EXPECT_EQ(!sheet.isVisible(), test.closes);
        EXPECT_EQ(added, test.adds ? 1 : 0);
    }
}

// The shown answer is one colour over its whole length: a link reads like the text around it.
TEST_F(ChatCards, TheAnnotationSheetShowsTheAnswerInTheLabelColourOnly)
{
    ChatMessage message;
    message.id = "m1";
    message.response = "Lees [de bron](https://example.org) en **dit** stuk.";
    AnnotationSheet sheet(AnnotationTarget{message, "response"}, l10n());
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    const QColor label = sheet.textView()->palette().color(QPalette::Text);
    int fragments = 0;
    // Goes through the document block by block and inside a block fragment by fragment. A fragment
    // is a stretch of text with one character format, so colour and underline can be read once for
    // each.
    for (auto block = sheet.textView()->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const auto fragment = it.fragment();
            if (!fragment.isValid()) continue;
            ++fragments;
            SCOPED_TRACE(fragment.text().toStdString());
            EXPECT_EQ(fragment.charFormat().foreground().color().rgb(), label.rgb());
            EXPECT_FALSE(fragment.charFormat().fontUnderline());
        }
    // Guards the loop above. If the answer had been flattened to one plain run, every check in it
    // would pass without having tested anything. Even when the link blends into the text around
    // it, the bold word leaves the text before it, the word itself and the text after it.
    EXPECT_GE(fragments, 3) << "the link and the bold run are runs of their own";
    grab(sheet, "korvane-annotation-sheet-link.png");
}

// A long passage shows in the preview from its start, in at most three lines, the last cut with an ellipsis.
TEST_F(ChatCards, TheAnnotationSheetsQuoteIsCutToThreeLines)
{
    ChatMessage message;
    message.id = "m1";
    // Twelve numbered sentences make an answer far longer than the preview can hold, and the
    // number tells that the preview starts with the first.
    for (int i = 0; i < 12; ++i) message.response += "Zin " + std::to_string(i) + " over planten en het licht dat ze vangen. ";
    AnnotationSheet sheet(AnnotationTarget{message, "response"}, l10n());
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto cursor = sheet.textView()->textCursor();
    // Selects the whole document, which is the longest passage there can be.
    cursor.select(QTextCursor::Document);
    sheet.textView()->setTextCursor(cursor);
    ASSERT_TRUE(sheet.model().capturedAnnotation());
    auto* preview = child<QLabel>(sheet, "annotationPreview");
    ASSERT_NE(preview, nullptr);
    const QString shown = preview->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Zin 0 over planten"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    const QFontMetrics metrics(preview->font());
    // Lays the shown text out again at the preview's width, in a rectangle so high that it does
    // not limit the result, and compares the height it needs with three lines. It therefore checks
    // the text itself, apart from the size of the label.
    EXPECT_LE(metrics.boundingRect(QRect(0, 0, preview->width(), 1 << 20), Qt::TextWordWrap, shown).height(),
              3 * metrics.lineSpacing());
    const auto image = grab(sheet, "korvane-annotation-sheet-long-quote.png");
    EXPECT_GT(ink(image, sheet, *preview), 20);
    // The other side of the limit: the label has to be at least three lines high, or the last line
    // of a text that was cut correctly would still be clipped.
    EXPECT_GE(preview->height(), 3 * metrics.lineSpacing()) << "the sheet makes room for the three lines";
}

// Time comes from a clock that moves only when the test moves it, so the long wait is tested
// without waiting. The strip takes in the new time at tick, and the test calls that after each
// advance.
TEST_F(ChatCards, TheRunStripStaysOneLineAndOffersStopAsALinkOnlyAfterAQuietSpell)
{
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    RunProgressLine line(l10n(), clock);
    EXPECT_LT(line.font().pointSizeF(), QApplication::font().pointSizeF()) << "a step under the body text";
    const auto start = clock->monotonicNow();
    // The run starts at the clock's present moment. The last field says whether the run waits for
    // an approval; the end of the test sets it to true.
    line.setRun({DesktopAgent::LiveTurn{}, false, start, start, false});
    line.resize(420, 60);
    line.show();
    {
        // The elapsed seconds in digits of equal width, secondary like the status.
        const QFontMetrics digits(child<QLabel>(line, "runElapsed")->font());
        // If the digits differed in width, the seconds would shift the text beside them at each
        // change. The narrow 1 and the wide 0 are the pair most likely to show it.
        EXPECT_EQ(digits.horizontalAdvance(QStringLiteral("1")), digits.horizontalAdvance(QStringLiteral("0")));
        EXPECT_EQ(child<QLabel>(line, "runElapsed")->foregroundRole(), QPalette::PlaceholderText);
    }
    auto* longWait = child<QWidget>(line, "runLongWait");
    auto* stop = child<QPushButton>(line, "runStop");
    ASSERT_NE(longWait, nullptr);
    ASSERT_NE(stop, nullptr);
    int stops = 0;
    QObject::connect(&line, &RunProgressLine::stopRequested, [&] { ++stops; });
    // Exactly eight seconds must not count yet, and a tenth of a second more must, so the limit
    // lies just past eight.
    clock->advance(std::chrono::seconds(8));
    line.tick();
    EXPECT_FALSE(longWait->isVisible()) << "eight seconds are not yet a long wait";
    clock->advance(std::chrono::milliseconds(100));
    line.tick();
    // An ASSERT, because a hidden button would have no place in the picture that the colour count
    // below reads.
    ASSERT_TRUE(longWait->isVisible());
    QApplication::processEvents();
    const auto image = grab(line, "korvane-run-strip-long-wait.png");
    const QRect link(stop->mapTo(&line, QPoint()), stop->size());
    const QColor linkColour = line.palette().color(QPalette::Link);
    int inLinkColour = 0;
    for (int y = link.top(); y <= link.bottom(); ++y)
        for (int x = link.left(); x <= link.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The limit of 90 is wider than the 60 in pixelsNear, so more of the softened edges of
            // the thin link text count as its colour.
            if (std::abs(pixel.red() - linkColour.red()) + std::abs(pixel.green() - linkColour.green()) +
                    std::abs(pixel.blue() - linkColour.blue()) < 90)
                ++inLinkColour;
        }
    EXPECT_GT(inLinkColour, 10) << "the stop link is set in the link colour";
    stop->click();
    EXPECT_EQ(stops, 1);

    // Waiting for an approval: its status, never the stop row, on one line however narrow the strip.
    line.setRun({DesktopAgent::LiveTurn{}, false, start, start, true});
    QApplication::processEvents();
    line.resize(120, 60);
    QApplication::processEvents();
    auto* status = child<QLabel>(line, "runStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(longWait->isVisible());
    const auto waiting = QString::fromStdString(l10n().text("PENDING_MESSAGE.WAITING_FOR_APPROVAL"));
    // Makes sure that the strip is too narrow for the whole text. With enough room nothing would
    // have to be cut and the ellipsis check would not be a test.
    ASSERT_GT(status->fontMetrics().horizontalAdvance(waiting), status->width()) << "the text is wider than its place";
    EXPECT_TRUE(status->text().endsWith(QChar(0x2026))) << status->text().toStdString();
    EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->width());
    // What was cut from the line stays readable in the tooltip, which holds the full status.
    EXPECT_EQ(status->toolTip(), waiting);
    grab(line, "korvane-run-strip-approval.png");
}

// Adds messages one at a time and checks the button at one and at two, then uses the full list to
// check which way it points, what it says and where it leads. The keys are tested along with it,
// since they are meant to work only while the button shows.
TEST_F(ChatCards, TheJumpButtonAppearsFromTwoMessagesAndPointsAwayFromWhereTheViewIs)
{
    // The model is declared before the view that reads from it, so it is destroyed after the view.
    TimelineModel model;
    ChatTimelineView view(model, TestSupport::PlainTimelineRow::factory());
    view.setJumpTexts(QStringLiteral("naar het begin"), QStringLiteral("naar het einde"));
    view.resize(700, 400);
    view.show();
    view.activateWindow();
    // Key presses reach their shortcuts only in the active window, so the test stops here if the
    // window does not become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus();
    auto* jump = view.findChild<QToolButton*>(QStringLiteral("timelineJump"));
    ASSERT_NE(jump, nullptr);
    // Whatever glide is on its way has come to rest.
    const auto arrived = [&] { return KorvaneTests::processEventsUntil([&] { return !view.scrolling(); }); };
    // Sends the key with the control modifier and waits until no glide is running, so the scroll
    // position can be read right after it returns.
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(&view, key, Qt::ControlModifier);
        return arrived();
    };
    std::vector<ChatMessage> turns;
    for (int i = 0; i < 30; ++i) {
        ChatMessage message;
        message.id = "m" + std::to_string(i);
        message.prompt = "Vraag " + std::to_string(i);
        // The first answer alone is taller than the view, so there is somewhere to jump to.
        message.response = i == 0 ? std::string(60, '\n') + "x" : std::string(300, 'x');
        turns.push_back(message);
        model.apply(turns);
        // Measures and places the rows at once, so the positions below do not depend on how many
        // turns of the event loop have passed.
        view.layoutNow();
        if (i == 0) {
            EXPECT_FALSE(jump->isVisible()) << "one message";
            ASSERT_TRUE(arrived());
            ASSERT_GT(view.verticalScrollBar()->maximum(), 0) << "the one message is taller than the view";
            // Without the button its keys are no jump: at most the list's own step of one line.
            auto* bar = view.verticalScrollBar();
            // Makes sure that an ordinary step and a jump can be told apart. If one step covered
            // half the range, the checks below could not tell which of the two had happened.
            ASSERT_LT(bar->singleStep(), bar->maximum() / 2);
            ASSERT_TRUE(press(Qt::Key_Up));
            // With one message Ctrl and Up may move the list by one step at most. A jump would
            // have put the value at 0, far below this limit.
            EXPECT_GE(bar->value(), bar->maximum() - bar->singleStep()) << "from the end";
            view.scrollToTop();
            ASSERT_TRUE(arrived());
            ASSERT_TRUE(press(Qt::Key_Down));
            EXPECT_LE(bar->value(), bar->singleStep()) << "from the start";
        }
        if (i == 1) {
            EXPECT_TRUE(jump->isVisible()) << "two messages";
            ASSERT_TRUE(arrived());
            ASSERT_TRUE(view.atBottom());
            // From two messages on the same keys do jump: up to value 0, and down again to the
            // end.
            ASSERT_TRUE(press(Qt::Key_Up));
            EXPECT_EQ(view.verticalScrollBar()->value(), 0) << "the key towards the start jumps there";
            ASSERT_TRUE(press(Qt::Key_Down));
            EXPECT_TRUE(view.atBottom()) << "the key towards the end jumps there";
        }
    }
    // Which arrow is drawn: the share of ink the button and the symbol's own picture have in common.
    const auto overlap = [&](const char* symbol) {
        const QImage shot = jump->grab().toImage();
        // The symbol's size follows the button's font but is at least 12, and it is looked for in
        // the middle of the button. This has to match the way the button draws it, or the two
        // pictures do not lie on top of each other.
        const int size = std::max(12, QFontInfo(jump->font()).pixelSize());
        const QPoint at((shot.width() - size) / 2, (shot.height() - size) / 2);
        const QImage shape = symbolPixmap(symbol, size, Qt::black).toImage();
        int both = 0;
        int either = 0;
        // Counts the pixels that are ink in both pictures and those that are ink in at least one.
        // With 40 drawn pixels, 50 in the symbol and 36 in common, the share is 36 / (40 + 50 -
        // 36) = 0.67. The same picture would give 1, and two empty ones give 0 instead of a
        // division by zero.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const bool drawn = shot.pixelColor(at + QPoint(x, y)).lightness() < 160;
                const bool inShape = shape.pixelColor(x, y).alpha() > 128;
                both += drawn && inShape;
                either += drawn || inShape;
            }
        return either ? double(both) / either : 0.0;
    };
    const auto pointsUp = [&] {
        // Measures both arrows and takes the better match. Without the minimum of 0.6 a button
        // with no arrow at all would still be said to point one way or the other.
        const double up = overlap("arrow.up");
        const double down = overlap("arrow.down");
        EXPECT_GT(std::max(up, down), 0.6) << "the symbol itself is drawn";
        return up > down;
    };
    // Each new message glides to the end; the last one has arrived.
    ASSERT_TRUE(arrived());
    EXPECT_TRUE(view.atBottom());
    jump->grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "korvane-timeline-jump-up.png").string()));
    // The picture, the tooltip and the effect of the click are three separate things, so the test
    // checks that they agree at each end of the list.
    EXPECT_TRUE(pointsUp()) << "at the end it points to the start";
    EXPECT_EQ(jump->toolTip(), QStringLiteral("naar het begin"));
    jump->click();
    ASSERT_TRUE(arrived());
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    EXPECT_FALSE(pointsUp()) << "above the end it points to the end";
    EXPECT_EQ(jump->toolTip(), QStringLiteral("naar het einde"));
    ASSERT_NE(view.rowWidget(0), nullptr);
    jump->click();
    ASSERT_TRUE(arrived());
    EXPECT_TRUE(view.atBottom());
    // A new message at the end brings the end into view even after reading above.
    view.scrollToTop();
    ASSERT_TRUE(arrived());
    ChatMessage next;
    next.id = "m30";
    next.prompt = "Nog een vraag";
    // The list is given whole again with one message more. Ids 0 to 29 are already there, so the
    // new one stands at row 30, which must have a widget once the view has arrived.
    turns.push_back(next);
    model.apply(turns);
    view.layoutNow();
    ASSERT_TRUE(arrived());
    EXPECT_TRUE(view.atBottom());
    ASSERT_NE(view.rowWidget(30), nullptr);
}

// The jump keys belong to the button, not to the list's focus: with focus in a text field beside the
// list they jump while the button is shown and leave the list where it is while it is hidden.
TEST_F(ChatCards, TheJumpKeysActFromAnywhereInTheWindowWhileTheButtonIsShown)
{
    struct Case {
        const char* name;
        int messages;
        bool jumps;
    };
    const Case cases[] = {{"one message, no button", 1, false}, {"thirty messages, the button", 30, true}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<ChatMessage> turns;
        for (int i = 0; i < test.messages; ++i) {
            ChatMessage message;
            message.id = "m" + std::to_string(i);
            message.prompt = "Vraag " + std::to_string(i);
            // Taller than the view even alone, so the start is somewhere else than the end.
            message.response = std::string(60, '\n') + "x";
            turns.push_back(message);
        }
        TimelineModel model;
        // The model gets its messages before the view exists, so the list appears with them and
        // stands at its end. It is also declared before the window and so outlives the view in it.
        model.apply(turns);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        // The view and the text field are children of the window, which deletes them when the case
        // ends.
        auto* view = new ChatTimelineView(model, TestSupport::PlainTimelineRow::factory(), &window);
        auto* field = new QPlainTextEdit(&window);
        column->addWidget(view, 1);
        column->addWidget(field);
        window.resize(700, 500);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        view->layoutNow();
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !view->scrolling(); }));
        auto* bar = view->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        ASSERT_EQ(bar->value(), bar->maximum());
        field->setFocus();
        // The focus has to be in the text field for certain, otherwise the key could reach the
        // list directly and the test would show nothing new.
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return field->hasFocus(); }));

        QTest::keyClick(field, Qt::Key_Up, Qt::ControlModifier);
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !view->scrolling(); }));
        // With the button shown the list has to be at its start; without it, still at the end
        // where it stood before.
        EXPECT_EQ(bar->value(), test.jumps ? 0 : bar->maximum());
        if (!test.jumps) continue;
        QTest::keyClick(field, Qt::Key_Down, Qt::ControlModifier);
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !view->scrolling(); }));
        EXPECT_TRUE(view->atBottom());
    }
}

namespace {

// Messages with the ids "m0", "m1" and so on, each with an answer of the same length. A longer
// list starts with the messages of a shorter one, so going from 29 to 30 reads as one message
// added at the end, and a count of 0 gives an empty list.
std::vector<ChatMessage> longTurns(int count)
{
    std::vector<ChatMessage> turns;
    for (int i = 0; i < count; ++i) {
        ChatMessage message;
        message.id = "m" + std::to_string(i);
        message.prompt = "Vraag " + std::to_string(i);
        message.response = std::string(300, 'x');
        turns.push_back(message);
    }
    return turns;
}

} // namespace

// The rows given while the list loads are the list appearing: they land at its end at once. Once it
// has loaded, a change of their number glides there, the first message of an empty chat too.
TEST_F(ChatCards, TheListLandsAtItsEndAsItAppearsAndGlidesWhenTheCountChanges)
{
    // The first number is applied while the list loads, the second after that. The list should
    // glide when the two differ.
    struct Case {
        const char* name;
        int whileLoading;
        int afterwards;
        bool glides;
    };
    const Case cases[] = {
        {"a chat opening with its messages", 30, 30, false},
        {"the first message of an empty chat", 0, 1, true},
        {"the first messages of an empty chat", 0, 30, true},
        {"a message after the chat opened", 29, 30, true},
    };
    for (const auto& test : cases) {
        TimelineModel model;
        ChatTimelineView view(model, TestSupport::PlainTimelineRow::factory());
        view.resize(700, 400);
        view.show();
        // Loading is switched on before the messages are applied and off after them. That order
        // makes the rows part of the appearing list; messages applied after it count as a change.
        view.setLoading(true);
        view.layoutNow();
        model.apply(longTurns(test.whileLoading));
        view.setLoading(false);
        // Read without turning the event loop. A glide that had been started would still be
        // running here and would show.
        EXPECT_FALSE(view.scrolling()) << test.name << ": the list appearing";
        EXPECT_TRUE(view.atBottom()) << test.name;
        model.apply(longTurns(test.afterwards));
        view.layoutNow();
        // In the first case the same thirty messages are applied again, so the number stays the
        // same and nothing may move.
        EXPECT_EQ(view.scrolling(), test.glides) << test.name;
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !view.scrolling(); })) << test.name;
        EXPECT_TRUE(view.atBottom()) << test.name;
    }
}

// Until the chat has loaded, a progress indicator stands under its rows, centred across the width,
// rows or none.
TEST_F(ChatCards, TheLoadingIndicatorStandsUnderTheRowsUntilTheChatHasLoaded)
{
    for (const int rows : {0, 2}) {
        TimelineModel model;
        ChatTimelineView view(model, TestSupport::PlainTimelineRow::factory());
        view.resize(700, 400);
        view.show();
        view.setLoading(true);
        auto turns = longTurns(rows);
        for (auto& turn : turns)
            turn.response = "kort";
        model.apply(turns);
        view.layoutNow();
        auto* busy = view.findChild<QWidget*>(QStringLiteral("timelineLoading"));
        ASSERT_NE(busy, nullptr);
        ASSERT_TRUE(busy->isVisible()) << rows;
        if (rows > 0) {
            ASSERT_NE(view.rowWidget(rows - 1), nullptr);
            // Both rectangles are in the coordinates of the viewport, so they can be compared
            // directly.
            EXPECT_GT(busy->geometry().top(), view.rowWidget(rows - 1)->geometry().bottom()) << "under the rows";
        }
        // One pixel of difference is allowed, because an odd and an even width cannot share an
        // exact centre in whole pixels.
        EXPECT_LE(std::abs(busy->geometry().center().x() - view.viewport()->rect().center().x()), 1) << rows;
        // The picture is of the whole view and not of its viewport, so the rectangle is moved by
        // the viewport's place in the view.
        const QRect area = busy->geometry().translated(view.viewport()->pos());
        const auto pixels = [&](const QImage& image) {
            const qreal ratio = image.devicePixelRatio();
            // The picture may hold more than one pixel for each logical one. Position and size are
            // scaled alike: at a ratio of 2 a rectangle at 340 with a width of 20 is read at 680
            // with a width of 40.
            const QRect scaled(QPoint(qRound(area.left() * ratio), qRound(area.top() * ratio)), area.size() * ratio);
            // The ground beside the indicator, at its height.
            const QColor ground = image.pixelColor(scaled.left() - qRound(40 * ratio), scaled.center().y());
            // Counts the pixels that differ from the ground beside the indicator. The same count
            // is taken with the indicator shown and after it has gone, when it has to be 0, so a
            // leftover of the drawing is found too.
            return TestSupport::pixelsOtherThan(image.copy(scaled), ground);
        };
        EXPECT_GT(pixels(view.grab().toImage()), area.width()) << rows << ": the indicator is painted";
        view.setLoading(false);
        EXPECT_FALSE(busy->isVisible()) << rows;
        EXPECT_EQ(pixels(view.grab().toImage()), 0) << rows << ": gone once loaded";
    }
}

// The chat page ends its list's loading with the store's first result applied, whichever of the
// messages and the loaded flag comes first: a chat opening lands at its end, and the first message
// of a chat that loaded empty glides there.
TEST_F(ChatCards, TheChatPageLandsAtTheEndOfItsFirstResultAndGlidesToLaterMessages)
{
    auto backend = *CloudBackend::LocalBackend::open();
    ChatScreen::Services services;
    services.store.uid = "u1";
    services.store.tenant = "t1";
    services.store.databases = [backend](std::optional<std::string_view> name) {
        return backend->firestore(name.value_or(CloudBackend::defaultDatabaseName));
    };
    // Puts the messages into the page's own store, as a result from the database would. Together
    // with setLoaded the cases can bring the two in either order.
    const auto deliver = [](ChatScreen& screen, int count) {
        screen.store().setMessages(std::make_shared<const std::vector<ChatMessage>>(longTurns(count)));
    };
    struct Case {
        const char* name;
        std::function<void(ChatScreen&)> open;
        bool glides;
    };
    // The second case refreshes the page between the two deliveries. The rows are shown and then
    // grow from 30 to 31, and still nothing may glide, as loading ends only with the flag that
    // comes after them.
    const Case cases[] = {
        {"the messages, then the loaded flag",
         [&](ChatScreen& screen) {
             deliver(screen, 30);
             screen.store().setLoaded(true);
         },
         false},
        {"messages shown while the chat loads, then more with the loaded flag",
         [&](ChatScreen& screen) {
             deliver(screen, 30);
             screen.refreshNow();
             deliver(screen, 31);
             screen.store().setLoaded(true);
         },
         false},
        {"an empty chat, then its first message",
         [&](ChatScreen& screen) {
             screen.store().setLoaded(true);
             deliver(screen, 1);
         },
         true},
    };
    // Each case runs without turning the event loop until it is checked: the page's own store,
    // listening from the moment it shows, delivers the empty chat only then.
    for (const auto& test : cases) {
        ChatScreen screen("c1", services, l10n());
        screen.resize(900, 640);
        screen.show();
        auto& view = *screen.timeline();
        // The page has to begin in the loading state, or the cases would start from a list that
        // has already appeared.
        ASSERT_TRUE(view.loading()) << test.name;
        test.open(screen);
        // The refresh takes the store's contents over into the list and the layout places the
        // rows. Both are done by hand because the event loop must not run here.
        screen.refreshNow();
        view.layoutNow();
        EXPECT_FALSE(view.loading()) << test.name;
        EXPECT_EQ(view.scrolling(), test.glides) << test.name;
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !view.scrolling(); })) << test.name;
        EXPECT_TRUE(view.atBottom()) << test.name;
    }
}

// The chat page stays open while the interface language changes; its jump button speaks the new one.
TEST_F(ChatCards, TheJumpButtonsTextsFollowTheInterfaceLanguage)
{
    const auto defaultsPath = std::filesystem::temp_directory_path() / "korvane-chat-jump-language.json";
    // The file has a fixed name in the temporary folder. Removing it keeps a language stored there
    // by an earlier run from being the one this test starts with.
    std::filesystem::remove(defaultsPath);
    auto defaults = std::make_shared<DesktopCore::UserDefaults>(defaultsPath);
    // The language is written before the object that reads it is built, so the page starts out in
    // Dutch.
    defaults->set("native.language", DesktopCore::JSONValue("nl"));
    auto language = std::make_shared<TranslationLanguage>(
        defaults, std::make_shared<CoreLanguagePlatform>(),
        std::make_shared<TranslationCatalogs>(DesktopCore::ResourceFolder::find().value(), "Quillby"));
    // A translator for this test alone. The shared one serves the other tests of the fixture,
    // which would otherwise continue in whatever language is chosen here.
    L10n translator(language);
    auto backend = *CloudBackend::LocalBackend::open();
    ChatScreen::Services services;
    services.store.uid = "u1";
    services.store.tenant = "t1";
    services.store.databases = [backend](std::optional<std::string_view> name) {
        return backend->firestore(name.value_or(CloudBackend::defaultDatabaseName));
    };
    ChatScreen screen("c1", services, translator);
    auto* jump = screen.timeline()->findChild<QToolButton*>(QStringLiteral("timelineJump"));
    ASSERT_NE(jump, nullptr);
    // Checks the button against the translator's present text and returns it, so the caller can
    // compare the languages with each other.
    const auto expectTexts = [&](const char* code) {
        SCOPED_TRACE(code);
        // At the end, where the page opens, the button leads to the start.
        const auto text = QString::fromStdString(translator.text("NATIVE.CHAT.SCROLL_TO_START"));
        // The tooltip holds the text with its HTML characters escaped, as tooltips can be read as
        // rich text. The accessible name is read out as it is and must not be escaped.
        EXPECT_EQ(jump->toolTip(), text.toHtmlEscaped());
        EXPECT_EQ(jump->accessibleName(), text);
        return text;
    };
    const auto dutch = expectTexts("nl");
    // No turn of the event loop follows before the texts are checked, so the button has to change
    // during this call.
    language->choose("de");
    const auto german = expectTexts("de");
    // If both languages had the same text, a button that did not follow the change would pass too.
    // This rules that out.
    EXPECT_NE(german, dutch);
    language->choose("nl");
    EXPECT_EQ(expectTexts("nl again"), dutch);
}

// New and removed messages, the jump button and a request for a message glide to where they go;
// the list appearing and a growing answer land there at once, and a scroll of the reader's own
// ends a glide where the view stands.
TEST_F(ChatCards, TheListGlidesToNewMessagesRequestsAndJumpsButNotAsAnAnswerGrows)
{
    const auto turnsOf = [](int count) {
        std::vector<ChatMessage> turns;
        for (int i = 0; i < count; ++i) {
            ChatMessage message;
            message.id = "m" + std::to_string(i);
            message.prompt = "Vraag " + std::to_string(i);
            message.response = std::string(300, 'x');
            turns.push_back(message);
        }
        return turns;
    };
    // The act is one cause of movement, the flag says whether it should glide, and the last
    // function tells whether the view got where it should. The starting point is set by fromEnd,
    // so a jump can be tried from both ends.
    struct Case {
        const char* name;
        bool fromEnd;
        std::function<void(ChatTimelineView&, TimelineModel&, std::vector<ChatMessage>&)> act;
        bool glides;
        std::function<bool(ChatTimelineView&)> there;
    };
    const auto atEnd = [](ChatTimelineView& view) { return view.atBottom(); };
    const auto jump = [](ChatTimelineView& view, TimelineModel&, std::vector<ChatMessage>&) {
        view.findChild<QToolButton*>(QStringLiteral("timelineJump"))->click();
    };
    // The request for a message is met when row 10 stands at the top with an offset of 0. As the
    // ids count from "m0", "m10" is at index 10.
    const Case cases[] = {
        {"the jump button at the end: to the first message", true, jump, true,
         [](ChatTimelineView& view) { return view.verticalScrollBar()->value() == 0; }},
        {"the jump button above the end: to the end", false, jump, true, atEnd},
        {"a request for a message: its row at the top", true,
         [](ChatTimelineView& view, TimelineModel&, std::vector<ChatMessage>&) { view.scrollToMessage("m10"); }, true,
         [](ChatTimelineView& view) { return view.topRow() == std::pair{10, 0}; }},
        {"a new message: to the end", false,
         [](ChatTimelineView& view, TimelineModel& model, std::vector<ChatMessage>& turns) {
             ChatMessage next;
             next.id = "m30";
             next.prompt = "Nog een vraag";
             turns.push_back(next);
             model.apply(turns);
             view.layoutNow();
         },
         true, atEnd},
        {"a removed message: to the end", false,
         [](ChatTimelineView& view, TimelineModel& model, std::vector<ChatMessage>& turns) {
             turns.pop_back();
             model.apply(turns);
             view.layoutNow();
         },
         true, atEnd},
        {"a growing answer: at the end at once", false,
         [](ChatTimelineView& view, TimelineModel& model, std::vector<ChatMessage>& turns) {
             turns.back().response += std::string(900, 'y');
             model.apply(turns);
             view.scrollToEnd(ChatTimelineView::Motion::instant);
         },
         false, atEnd},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TimelineModel model;
        auto turns = turnsOf(30);
        // The messages are in the model before the view is made, so the list appears at its end
        // without a glide. A case starts from that, or from the top when the view is moved there
        // with the instant motion.
        model.apply(turns);
        ChatTimelineView view(model, TestSupport::PlainTimelineRow::factory());
        view.resize(700, 400);
        view.show();
        view.layoutNow();
        ASSERT_FALSE(view.scrolling()) << "the list appears at its end";
        ASSERT_TRUE(view.atBottom());
        if (!test.fromEnd) {
            view.scrollToTop(ChatTimelineView::Motion::instant);
            ASSERT_FALSE(view.scrolling());
            ASSERT_EQ(view.verticalScrollBar()->value(), 0);
        }
        auto* bar = view.verticalScrollBar();
        // The position is kept to show two things: that a glide has not moved anything yet when it
        // starts, and that its middle lies between here and the end.
        const int start = bar->value();
        test.act(view, model, turns);
        EXPECT_EQ(view.scrolling(), test.glides);
        // A movement without a glide has to be complete already, with no waiting, so the rest of
        // the loop does not apply to it.
        if (!test.glides) {
            EXPECT_TRUE(test.there(view));
            continue;
        }
        EXPECT_EQ(bar->value(), start) << "it sets out from where it was";
        // Halfway the view stands between where it was and where it goes.
        view.glide()->pause();
        // The glide is paused before it is set to half its time. Otherwise the events handled here
        // and in the grab would carry it further, and the value read would depend on the speed of
        // the machine.
        view.glide()->setCurrentTime(view.glide()->duration() / 2);
        QApplication::processEvents();
        const int halfway = bar->value();
        grab(view, "korvane-timeline-glide.png");
        view.glide()->resume();
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !view.scrolling(); }));
        EXPECT_TRUE(test.there(view));
        const int end = bar->value();
        // The smaller and the larger end are taken because the glides go both ways: towards the
        // start the value falls, towards the end it rises. Both limits are strict, so a view that
        // leaps straight to its goal fails.
        EXPECT_GT(halfway, std::min(start, end));
        EXPECT_LT(halfway, std::max(start, end));
    }

    // The reader's own scroll during a glide ends it where they put the view.
    TimelineModel model;
    model.apply(turnsOf(30));
    ChatTimelineView view(model, TestSupport::PlainTimelineRow::factory());
    view.resize(700, 400);
    view.show();
    view.layoutNow();
    view.scrollToTop();
    ASSERT_TRUE(view.scrolling());
    // Changes the scroll bar directly, as a reader's own scrolling does, while the glide is under
    // way. The value is read back afterwards because the scroll bar may limit what it was given.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() - 100);
    const int placed = view.verticalScrollBar()->value();
    EXPECT_FALSE(view.scrolling());
    // Gives a glide that is still alive ten chances to move the view. If it did, the position
    // would no longer be the one the reader chose.
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    EXPECT_EQ(view.verticalScrollBar()->value(), placed);
    EXPECT_FALSE(view.followsEnd());
}

// Older messages arriving above the last one change the count, which glides to the end from
// wherever the reader stood, as a new message at the end does.
TEST_F(ChatCards, EveryChangeOfTheCountGlidesToTheEndAlsoForOlderMessagesAbove)
{
    // Both ends are included, so 40 to 59 are twenty messages. The length of the answers varies
    // from 200 to 360 letters with the number, 320 for message 43, so the rows are not all the
    // same height and a position cannot come out right by chance.
    const auto turnsFrom = [](int first, int last) {
        std::vector<ChatMessage> turns;
        for (int i = first; i <= last; ++i) {
            ChatMessage message;
            message.id = "m" + std::to_string(i);
            message.prompt = "Vraag " + std::to_string(i);
            message.response = std::string(200 + 40 * (i % 5), 'x');
            turns.push_back(message);
        }
        return turns;
    };
    struct Case {
        const char* name;
        // Where the reader stands before the count changes.
        std::function<void(ChatTimelineView&)> place;
        int first;
        int last;
    };
    // The lists begin as 40 to 59. In the first three cases thirty older messages come in above
    // and the last one stays the same; in the fourth one message is added at each end.
    const Case cases[] = {
        {"older messages, at a message in the middle",
         [](ChatTimelineView& view) { view.scrollToMessage("m45", ChatTimelineView::Motion::instant); }, 10, 59},
        {"older messages, at the first message held",
         [](ChatTimelineView& view) { view.scrollToTop(ChatTimelineView::Motion::instant); }, 10, 59},
        {"older messages, scrolled by the reader",
         [](ChatTimelineView& view) { view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() - 333); },
         10, 59},
        {"one message more at each end, at the top",
         [](ChatTimelineView& view) { view.scrollToTop(ChatTimelineView::Motion::instant); }, 39, 60},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TimelineModel model;
        model.apply(turnsFrom(40, 59));
        ChatTimelineView view(model, TestSupport::PlainTimelineRow::factory());
        view.resize(700, 400);
        view.show();
        view.layoutNow();
        test.place(view);
        view.layoutNow();
        // The reader has to stand away from the end, or there would be nothing to glide over.
        ASSERT_FALSE(view.atBottom());

        model.apply(turnsFrom(test.first, test.last));
        view.layoutNow();
        EXPECT_TRUE(view.scrolling()) << "a glide towards the end";
        // The view counts as following the end again as soon as the glide starts, not just on
        // arrival, whatever the reader had done before.
        EXPECT_TRUE(view.followsEnd());
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !view.scrolling(); }));
        view.layoutNow();
        EXPECT_TRUE(view.atBottom());
    }
}

// A row that adds one line per paragraph whenever its answer changes: lines added to a shown row
// appear only on the next turn of the event loop, after the timeline measured the row.
class LineRow : public TimelineRow {
public:
    // The timeline asks a row for its height at a given width. The size policy says that the row
    // has one, and the layout of wrapping labels without margins works it out.
    explicit LineRow(QWidget* parent) : TimelineRow(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The number of lines is the number of line breaks plus one, so "een\ntwee\ndrie" needs three
    // labels. Lines are added until there are enough and are not taken away, so giving the same
    // message again changes nothing and a shorter answer leaves the row as high as it was.
    void setMessage(const ChatMessage& message, bool) override
    {
        const auto lines = static_cast<int>(std::count(message.response.begin(), message.response.end(), '\n')) + 1;
        while (layout()->count() < lines) {
            auto* line = new QLabel(QStringLiteral("regel"), this);
            line->setWordWrap(true);
            layout()->addWidget(line);
        }
    }
};

// Lets a row grow while it is shown and checks that its place grows with it. The height measured
// first is too small as soon as the new labels take part in the layout, so the timeline has to
// notice that and measure again.
TEST_F(ChatCards, ARowWhosePartsArriveAfterItsMeasureIsMeasuredAgain)
{
    TimelineModel model;
    ChatTimelineView view(model, [](QWidget* parent) -> TimelineRow* { return new LineRow(parent); });
    view.resize(700, 600);
    view.show();
    ChatMessage first;
    first.id = "m1";
    first.response = "een";
    ChatMessage second = first;
    second.id = "m2";
    // The first row grows while shown, once and then again; the row under it moves down with it.
    for (const auto* answer : {"een", "een\ntwee\ndrie", "een\ntwee\ndrie\nvier\nvijf"}) {
        first.response = answer;
        model.apply({first, second});
        // Several turns are needed: the new labels are shown on one of them, and the measuring and
        // placing that follow from it can take others.
        for (int i = 0; i < 6; ++i) QApplication::processEvents();
        auto* row = view.rowWidget(0);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->height(), row->heightForWidth(row->width())) << answer;
        ASSERT_NE(view.rowWidget(1), nullptr);
        // The bottom of a QRect is its last row of pixels, so a row that follows directly has its
        // top one below that. The second row has to have moved down along with the growth of the
        // first.
        EXPECT_GE(view.rowWidget(1)->geometry().top(), row->geometry().bottom()) << answer << ": rows never overlap";
    }
}

// One page is turned from an ordinary chat into a workflow chat by changing its document, and its
// bottom bar, list and run view are checked along the way. The title, the subtitle and the
// question before restoring are tested on the same page.
TEST_F(ChatCards, AWorkflowChatHasNoBottomBar)
{
    auto backend = *CloudBackend::LocalBackend::open();
    ChatScreen::Services services;
    services.store.uid = "u1";
    services.store.tenant = "t1";
    services.store.databases = [backend](std::optional<std::string_view> name) {
        return backend->firestore(name.value_or(CloudBackend::defaultDatabaseName));
    };
    ChatScreen screen("c1", services, l10n());
    screen.resize(900, 640);
    screen.show();
    EXPECT_TRUE(screen.bottomBar()->isVisible());
    EXPECT_TRUE(screen.timeline()->loading()) << "before the first result";
    auto* busy = screen.timeline()->findChild<QWidget*>(QStringLiteral("timelineLoading"));
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->isVisible());
    screen.store().setLoaded(true);
    // Checked without turning the event loop: the indicator has to go during the call that ends
    // the loading.
    EXPECT_FALSE(busy->isVisible());
    // The type in the chat's document is what makes this a workflow chat. The empty title in the
    // same document is used further down.
    screen.store().setChat({{"chatType", DesktopCore::AnyValue("n8n-workflow")}, {"titel", DesktopCore::AnyValue("")}});
    EXPECT_FALSE(screen.bottomBar()->isVisible());
    // The run view stays the one thing on top whichever way tracked changes are switched.
    auto* run = screen.findChild<N8nRunView*>();
    ASSERT_NE(run, nullptr);
    // Switches tracked changes on and then off. Both ways of switching rearrange what is shown,
    // and either could bring the list or the versions back over the run view.
    for (const bool tracked : {true, false}) {
        screen.page().setTrackedChanges(tracked);
        QCoreApplication::processEvents();  // a widget a layout takes in is shown on the next turn
        EXPECT_TRUE(run->isVisible()) << tracked;
        EXPECT_FALSE(screen.timeline()->isVisible()) << tracked;
        const auto versions = screen.findChildren<TrackedChangesView*>();
        EXPECT_TRUE(std::ranges::none_of(versions, [](auto* view) { return view->isVisible(); })) << tracked;
    }
    EXPECT_EQ(screen.title().toStdString(), l10n().text("CHAT.NEW_CHAT")) << "an empty title reads as a new chat";
    EXPECT_EQ(screen.subtitle(), QString());
    // The id alone makes the second page a local chat: it begins with "offline-", no document is
    // set, and the subtitle still has to show the offline badge.
    ChatScreen local("offline-7", services, l10n());
    EXPECT_EQ(local.subtitle().toStdString(), l10n().text("OFFLINE_MODE.CHAT_BADGE"));

    // Restoring to index 2 of 5 messages asks about 3.
    std::vector<ChatMessage> five(5);
    for (int i = 0; i < 5; ++i) five[static_cast<std::size_t>(i)].id = "m" + std::to_string(i);
    screen.store().setMessages(std::make_shared<const std::vector<ChatMessage>>(five));
    // Index 2 of 5 means that the messages 2, 3 and 4 are affected, so the question has to name 5
    // - 2 = 3.
    screen.requestRestore(2);
    auto* alert = qobject_cast<QMessageBox*>(screen.restoreAlert());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText().toStdString(), l10n().text("MESSAGE.RESTORE_CONFIRM_MESSAGE", {{"count", "3"}}));
    alert->findChild<QPushButton*>(QStringLiteral("restoreCancel"))->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return screen.restoreAlert() == nullptr; }));
}

// The message to restore to waits while its question does: confirming, cancelling, Escape and the
// close button all leave it cleared, and a second request replaces the first.
TEST_F(ChatCards, ARestoreWaitsWithItsIndexUntilTheQuestionIsAnswered)
{
    auto backend = *CloudBackend::LocalBackend::open();
    ChatScreen::Services services;
    services.store.uid = "u1";
    services.store.tenant = "t1";
    services.store.databases = [backend](std::optional<std::string_view> name) {
        return backend->firestore(name.value_or(CloudBackend::defaultDatabaseName));
    };
    ChatScreen screen("c1", services, l10n());
    screen.resize(900, 640);
    screen.show();
    std::vector<ChatMessage> five(5);
    for (int i = 0; i < 5; ++i) five[static_cast<std::size_t>(i)].id = "m" + std::to_string(i);
    screen.store().setMessages(std::make_shared<const std::vector<ChatMessage>>(five));
    // Nothing waits before the first request, so the empty value after an answer below is the same
    // state as here.
    EXPECT_EQ(screen.restoreIndex(), std::nullopt);

    // Returns a function that presses the button of the given name. It keeps the pointer to the
    // name, which stays valid because the callers pass string literals.
    const auto click = [](const char* name) {
        return [name](QMessageBox& alert) { alert.findChild<QPushButton*>(QString::fromLatin1(name))->click(); };
    };
    const std::vector<std::pair<std::string, std::function<void(QMessageBox&)>>> endings{
        {"confirm", click("restoreConfirm")},
        {"cancel", click("restoreCancel")},
        {"Escape", [](QMessageBox& alert) { QTest::keyClick(&alert, Qt::Key_Escape); }},
        {"close button", [](QMessageBox& alert) { alert.close(); }},
    };
    for (const auto& [how, end] : endings) {
        SCOPED_TRACE(how);
        screen.requestRestore(1);
        // Two requests in a row. The second takes the place of the first while the first question
        // may still be closing.
        screen.requestRestore(2);
        EXPECT_EQ(screen.restoreIndex(), 2) << "the later request waits";
        auto* alert = qobject_cast<QMessageBox*>(screen.restoreAlert());
        ASSERT_NE(alert, nullptr);
        // Lets the first question finish its end. Should that end clear the waiting index without
        // checking whose it is, the second question would be left without its message.
        QCoreApplication::processEvents();
        EXPECT_EQ(screen.restoreIndex(), 2) << "the first question's end leaves the second one's index";
        end(*alert);
        // The index has to be cleared as soon as the question ends, before the event loop runs.
        // The question itself may go a little later and is waited for.
        EXPECT_EQ(screen.restoreIndex(), std::nullopt);
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return screen.restoreAlert() == nullptr; }));
    }
}

// The window's queue sends through the sender of the chat page that last appeared, to the chat the
// queue names, also when that is another chat than the page's.
TEST_F(ChatCards, AFollowUpGoesOutThroughTheSenderThePageInstalledAsItAppeared)
{
    auto backend = *CloudBackend::LocalBackend::open();
    // The queue is given this list in place of a timer: the work it wants done after a delay is
    // stored here and run by the test, so nothing has to be waited for.
    std::vector<std::function<void()>> due;
    FollowUpQueue queue([&due](std::chrono::milliseconds, std::function<void()> work) { due.push_back(std::move(work)); });
    std::vector<std::pair<std::string, std::string>> sent;
    ChatScreen::Services services;
    services.store.uid = "u1";
    services.store.tenant = "t1";
    services.store.databases = [backend](std::optional<std::string_view> name) {
        return backend->firestore(name.value_or(CloudBackend::defaultDatabaseName));
    };
    services.followUps = &queue;
    // Stands in for sending. It does not refer to the page, so it can still be called after the
    // page is gone, and it reports success at once.
    services.submit = [&sent](const std::string& chatId, const std::string& text, std::function<void(bool)> done) {
        sent.emplace_back(chatId, text);
        done(true);
    };
    // Held by a pointer so that the page can be destroyed in the middle of the test.
    auto screen = std::make_unique<ChatScreen>("c1", services, l10n());
    screen->show();
    ASSERT_TRUE(queue.enqueue("Volgende vraag", "c2"));
    // The page goes before the run has ended. The sender it installed when it appeared has to stay
    // with the queue, or the waiting question could not go out.
    screen.reset();
    queue.runEnded("c2", true, false);
    // The list is gone through by index and its size read anew each time, because the work that is
    // run may put more work at the end of it.
    for (std::size_t at = 0; at < due.size(); ++at) due[at]();
    // The question goes to "c2", the chat it was queued for, although the page that brought the
    // sender was that of "c1".
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{{"c2", "Volgende vraag"}}));
    EXPECT_TRUE(queue.items("c2").empty());
}

// Tracked changes take the list's place; when they go, the list comes back at its end, at once.
TEST_F(ChatCards, LeavingTrackedChangesShowsTheListAtItsEndAgain)
{
    auto backend = *CloudBackend::LocalBackend::open();
    ChatScreen::Services services;
    services.store.uid = "u1";
    services.store.tenant = "t1";
    services.store.databases = [backend](std::optional<std::string_view> name) {
        return backend->firestore(name.value_or(CloudBackend::defaultDatabaseName));
    };
    // Writes into the same backend that the page reads from, so the messages arrive through the
    // page's own store and not by hand as in the tests above.
    FlamelinkStore records("u1", "t1", services.store.databases);
    ASSERT_TRUE(records.createDocument("chats", "c1", {{"titel", DesktopCore::AnyValue("Lang")}}));
    // The messages point to their chat by a reference to its document and not by its id, so that
    // reference is fetched once and used for all thirty.
    const auto reference = (*records.database("chats"))->collection("chats").document("c1").value();
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(records.createDocument("chatberichten", "c1-m" + std::to_string(i),
                                           {{"chat", reference},
                                            {"prompt", DesktopCore::AnyValue("Vraag " + std::to_string(i))},
                                            {"response", DesktopCore::AnyValue(std::string(300, 'x'))},
                                            {"status", DesktopCore::AnyValue("afgerond")}}));
    ChatScreen screen("c1", services, l10n());
    screen.resize(900, 500);
    screen.show();
    auto* view = screen.timeline();
    // Both conditions are waited for together: all the rows have come and no glide is running. The
    // list is then at rest before it is moved to the top.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        screen.refreshNow();
        return screen.timelineModel().rowCount() == 30 && !view->scrolling();
    }));
    view->layoutNow();
    view->scrollToTop(ChatTimelineView::Motion::instant);
    // The list must not be at its end beforehand, otherwise its standing there after the tracked
    // changes would prove nothing.
    ASSERT_FALSE(view->atBottom());
    screen.page().setTrackedChanges(true);
    EXPECT_FALSE(view->isVisible());
    screen.page().setTrackedChanges(false);
    ASSERT_TRUE(view->isVisible());
    EXPECT_FALSE(view->scrolling()) << "no glide: the list appears";
    EXPECT_TRUE(view->atBottom());
}

// The same annotations are shown in two places. In the composer the list can be opened, entries
// can be removed and long texts are cut; under a sent prompt it is read-only and shows the texts
// whole. The first part also checks that opening and closing are animated.
TEST_F(ChatCards, AnnotationListsInTheComposerAndUnderASentPrompt)
{
    // The fields are given by position: the message, the field of it, the quoted text as the
    // fifth, its start as the sixth, and the comment at the end.
    std::vector<ChatTextAnnotation> pending{
        {"m1", "response", "", {}, "fotosynthese", 3, "", "", "Kun je dit eenvoudiger zeggen?"},
        {"m1", "response", "", {}, "zuurstof", 40, "", "", "Waar blijft die?"},
    };
    ComposerAnnotationRow composer(l10n());
    composer.resize(520, 200);
    composer.setAnnotations({});
    EXPECT_FALSE(composer.isVisible()) << "no row without annotations";
    composer.setAnnotations({pending[0]});
    composer.show();
    auto* count = composer.findChild<QToolButton*>(QStringLiteral("annotationCount"));
    ASSERT_NE(count, nullptr);
    // A single annotation goes through countText, which picks the form that fits the number, so
    // that the text for one can differ from that for several.
    EXPECT_EQ(count->text().toStdString(), l10n().countText("MESSAGE.ANNOTATIONS_COUNT", 1));
    composer.setAnnotations(pending);
    // The button is looked up again after the change, because the row may have made a new one and
    // the old pointer would then be stale.
    count = composer.findChild<QToolButton*>(QStringLiteral("annotationCount"));
    EXPECT_EQ(count->text().toStdString(), l10n().text("MESSAGE.ANNOTATIONS_COUNT", {{"count", "2"}}));
    EXPECT_EQ(composer.findChild<QWidget*>(QStringLiteral("annotationEntry")), nullptr) << "closed at first";
    count->click();
    // The list opens after the click's own signal, with its entries fading in, then fully drawn.
    QCoreApplication::sendPostedEvents(&composer, QEvent::MetaCall);
    ASSERT_EQ(composer.findChildren<QWidget*>(QStringLiteral("annotationEntry")).size(), 2);
    // Without an opacity effect the entries are drawn fully, so a missing effect counts as 1. That
    // is also the answer once the fade has ended, should the effect have been taken off.
    const auto opacity = [&] {
        auto* entries = composer.findChild<QWidget*>(QStringLiteral("annotationEntries"));
        auto* effect = entries ? qobject_cast<QGraphicsOpacityEffect*>(entries->graphicsEffect()) : nullptr;
        return effect ? effect->opacity() : 1.0;
    };
    EXPECT_TRUE(composer.animating()) << "opening is animated";
    EXPECT_LT(opacity(), 1.0);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !composer.animating(); }));
    EXPECT_EQ(opacity(), 1.0);
    for (auto* number : composer.findChildren<QLabel*>(QStringLiteral("annotationNumber"))) {
        // Small bold secondary type, its digits of equal width.
        const QFontMetrics digits(number->font());
        EXPECT_EQ(digits.horizontalAdvance(QStringLiteral("1")), digits.horizontalAdvance(QStringLiteral("0"))) << number->text().toStdString();
        EXPECT_TRUE(number->font().bold());
        EXPECT_LT(number->font().pointSizeF(), composer.font().pointSizeF());
        EXPECT_EQ(number->foregroundRole(), QPalette::PlaceholderText);
    }
    EXPECT_EQ(composer.findChildren<QLabel*>(QStringLiteral("annotationNumber")).size(), 2);
    {
        const auto image = grab(composer, "korvane-annotations-composer.png");
        // The count button (made anew when it opened the list) shows its speech bubble before the count.
        count = composer.findChild<QToolButton*>(QStringLiteral("annotationCount"));
        ASSERT_NE(count, nullptr);
        EXPECT_FALSE(count->icon().isNull());
        EXPECT_GT(ink(image, composer, *count), 0);
        // Each pending annotation stands on a soft fill a shade off the background.
        auto* entry = composer.findChildren<QWidget*>(QStringLiteral("annotationEntry")).front();
        // Two points above each other near the entry's right end, one 3 pixels inside its upper
        // edge and one 3 pixels above it. No text is expected there, so a difference in colour
        // comes from the fill.
        const QPoint inside = entry->mapTo(&composer, QPoint(entry->width() - 40, 3));
        const QPoint outside = entry->mapTo(&composer, QPoint(entry->width() - 40, -3));
        EXPECT_NE(image.pixelColor(inside), image.pixelColor(outside)) << "the entry's fill";
    }
    QStringList removed;
    QObject::connect(&composer, &ComposerAnnotationRow::removeRequested, [&](const QString& id) { removed << id; });
    composer.findChildren<QPushButton*>(QStringLiteral("annotationRemove")).front()->click();
    ASSERT_EQ(removed.size(), 1);
    // The id from the signal is put to use in a real composer model. That shows that the row and
    // the model mean the same annotation by it, which comparing it with a fixed string would not.
    ComposerModel held;
    for (const auto& annotation : pending) held.addAnnotation(annotation);
    held.removeAnnotation(removed.front().toStdString());
    const auto left = held.annotations();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].text, "zuurstof");
    composer.setAnnotations(left);
    // An open list must not fold when an entry is removed from it, so the one that is left is
    // still there to be found.
    EXPECT_EQ(composer.findChildren<QWidget*>(QStringLiteral("annotationEntry")).size(), 1) << "the list stays open";
    // Closing fades the entries out before they go.
    composer.findChild<QToolButton*>(QStringLiteral("annotationCount"))->click();
    EXPECT_TRUE(composer.animating()) << "closing is animated";
    EXPECT_EQ(composer.findChildren<QWidget*>(QStringLiteral("annotationEntry")).size(), 1) << "still shown while it fades";
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !composer.animating(); }));
    EXPECT_TRUE(composer.findChildren<QWidget*>(QStringLiteral("annotationEntry")).empty());

    SubmittedAnnotationsView submitted(l10n());
    submitted.resize(700, 200);
    submitted.setAnnotations(pending);
    submitted.setExpanded(true);
    ASSERT_TRUE(KorvaneTests::processEventsUntil(
        [&] { return !submitted.findChildren<QWidget*>(QStringLiteral("annotationEntry")).empty() && !submitted.animating(); }));
    // There is no remove button here at all, not just a disabled one.
    EXPECT_EQ(submitted.findChild<QPushButton*>(QStringLiteral("annotationRemove")), nullptr) << "read-only";
    {
        const auto image = grab(submitted, "korvane-annotations-submitted.png");
        // A 2-pixel bar of the accent at 60 % over the background runs along each entry's leading edge.
        auto* entry = submitted.findChildren<QWidget*>(QStringLiteral("annotationEntry")).front();
        const QPoint edge = entry->mapTo(&submitted, QPoint(0, entry->height() / 2));
        // The background is read 4 pixels from the edge, past the bar, so the expected mix is
        // worked out from the colour that really lies under it.
        const QColor background = image.pixelColor(edge + QPoint(4, 0));
        const QColor accent = submitted.palette().color(QPalette::Highlight);
        // Four parts of the background and six of the accent, in whole numbers: 255 under 0 gives
        // 255 * 4 / 10 = 102.
        const auto mix = [](int under, int over) { return (under * 4 + over * 6) / 10; };
        const QColor expected(mix(background.red(), accent.red()), mix(background.green(), accent.green()),
                              mix(background.blue(), accent.blue()));
        const auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 12;
        };
        for (int x : {0, 1})
            EXPECT_TRUE(near(image.pixelColor(edge + QPoint(x, 0)), expected))
                << x << " " << image.pixelColor(edge + QPoint(x, 0)).name().toStdString() << " not " << expected.name().toStdString();
        EXPECT_TRUE(near(image.pixelColor(edge + QPoint(2, 0)), background)) << "two pixels wide";
        // If the mixed colour were close to the background, the check on the third pixel would
        // hold for a bar of any width, so the two are compared as well.
        EXPECT_FALSE(near(expected, background)) << "the bar stands out";
    }
    {
        // A long quote shows its first 2 lines in the composer and a long comment its first 3, each cut
        // with an ellipsis; under a sent prompt both show whole.
        QStringList quoteWords, commentWords;
        // Eighty numbered words for each text, far more than two or three lines hold. The numbers
        // show where the visible part begins.
        for (int i = 0; i < 80; ++i) {
            quoteWords << QStringLiteral("citaat%1").arg(i);
            commentWords << QStringLiteral("opmerking%1").arg(i);
        }
        const std::vector<ChatTextAnnotation> long_{
            {"m1", "response", "", {}, quoteWords.join(' ').toStdString(), 3, "", "", commentWords.join(' ').toStdString()}};
        ComposerAnnotationRow row(l10n());
        row.resize(520, 300);
        row.setAnnotations(long_);
        row.show();
        row.findChild<QToolButton*>(QStringLiteral("annotationCount"))->click();
        ASSERT_TRUE(KorvaneTests::processEventsUntil(
            [&] { return row.findChild<QLabel*>(QStringLiteral("annotationComment")) != nullptr && !row.animating(); }));
        SubmittedAnnotationsView sent(l10n());
        sent.resize(700, 600);
        sent.setAnnotations(long_);
        sent.setExpanded(true);
        ASSERT_TRUE(KorvaneTests::processEventsUntil(
            [&] { return sent.findChild<QLabel*>(QStringLiteral("annotationComment")) != nullptr && !sent.animating(); }));
        // The same checks run for both labels, with the number of lines each may take.
        const struct {
            const char* name;
            QString full;
            int lines;
        } cases[] = {{"annotationQuote", quoteWords.join(' '), 2}, {"annotationComment", commentWords.join(' '), 3}};
        for (const auto& c : cases) {
            auto* composed = row.findChild<QLabel*>(QString::fromLatin1(c.name));
            ASSERT_NE(composed, nullptr) << c.name;
            // Takes the words from index 0 to 1, so "citaat0 citaat1". The cut text has to start
            // with them, which shows that it was shortened at its end.
            const QString firstWords = c.full.section(u' ', 0, 1);
            EXPECT_TRUE(composed->text().startsWith(firstWords)) << c.name << ": " << composed->text().toStdString();
            EXPECT_TRUE(composed->text().endsWith(QChar(0x2026))) << c.name << ": " << composed->text().toStdString();
            EXPECT_TRUE(composed->alignment() & Qt::AlignTop) << c.name;
            // Lays the shown text out again at the label's inner width. The rectangle is high
            // enough not to limit the result, so its height tells how many lines the text takes.
            const int shownHeight = composed->fontMetrics()
                                        .boundingRect(QRect(0, 0, composed->contentsRect().width(), 100000), Qt::TextWordWrap,
                                                      composed->text())
                                        .height();
            EXPECT_LE(shownHeight, composed->fontMetrics().lineSpacing() * c.lines) << c.name << ": at most " << c.lines << " lines";
            const auto margins = composed->contentsMargins();
            // The text may fit in its lines while the label is still too high, so the label is
            // measured as well, with its margins added.
            EXPECT_LE(composed->height(), composed->fontMetrics().lineSpacing() * c.lines + margins.top() + margins.bottom())
                << c.name << ": no room below its lines";
            auto* whole = sent.findChild<QLabel*>(QString::fromLatin1(c.name));
            ASSERT_NE(whole, nullptr) << c.name;
            EXPECT_EQ(whole->text(), c.full) << c.name << ": whole under a sent prompt";
        }
    }
}

// Covers the settings panel of a chat: which tools get a row, how the states look, what a tap
// saves, and how an open panel follows a change of the chat's document. The saved maps are
// collected, so both the contents and the last one written can be checked.
TEST_F(ChatCards, ToolRowsCycleAndSaveTheNewestMapLast)
{
    ChatScreen::Services services;
    services.store.uid = "u1";
    services.store.tenant = "t1";
    ChatScreen screen("c1", services, l10n());
    screen.store().setChat({{"rolId", DesktopCore::AnyValue("r2")},
                            {"systeemPrompt", DesktopCore::AnyValue("\n\nJe bent een bijlesdocent.")},
                            {"toolSettings", DesktopCore::AnyValue::map({{"internet_search", "enabled"}})}});
    std::vector<ChatToolSettings::Map> written;
    // Three sources decide about the rows here: the provider's defaults hide one tool, the list of
    // denied tools leaves another visible but disabled, and the chat's own settings turn one on.
    ChatSettingsView::Services panel;
    panel.provider = "Anthropic";
    panel.edition = DesktopBrand::school;
    panel.providerDefaults = {{"get_weather", "hidden"}};
    panel.deniedTools = {"detect_ai"};
    panel.account = {{"rollen", DesktopCore::AnyValue::array({DesktopCore::AnyValue::map({{"id", "r2"}, {"naam", "Mentor"}})})}};
    // Collects the maps in the order they were written and reports success for each.
    panel.writer = [&](const ChatToolSettings::Map& map) {
        written.push_back(map);
        return true;
    };
    // Runs the work at once instead of in the background, so no other thread touches the list of
    // written maps.
    panel.launcher = [](std::function<void()> work) { work(); };
    auto* settings = screen.settingsPanel(panel);
    settings->resize(360, 560);
    const auto image = grab(*settings, "korvane-chat-settings.png");
    EXPECT_EQ(child<QPushButton>(*settings, "tool-get_weather"), nullptr) << "hidden by the provider";
    ASSERT_NE(child<QPushButton>(*settings, "tool-anthropic_web_search"), nullptr);
    // Two ways of not offering a tool: a hidden one has no row, a denied one keeps its row, cannot
    // be pressed and says why in a note.
    auto* denied = child<QPushButton>(*settings, "tool-detect_ai");
    ASSERT_NE(denied, nullptr);
    EXPECT_FALSE(denied->isEnabled());
    ASSERT_NE(denied->findChild<QLabel*>(QStringLiteral("toolPolicyNote")), nullptr);
    EXPECT_EQ(denied->findChild<QLabel*>(QStringLiteral("toolPolicyNote"))->font().pointSizeF(), settings->font().pointSizeF() - 2)
        << "the policy note in the caption size";
    const auto stateFont = denied->findChild<QLabel*>(QStringLiteral("toolState"))->font();
    EXPECT_EQ(stateFont.pointSizeF(), settings->font().pointSizeF() - 1);
    EXPECT_EQ(stateFont.weight(), QFont::Medium);
    {
        // The system prompt opens from a link at the leading edge, in the link colour.
        auto* view = child<QPushButton>(*settings, "viewSystemPrompt");
        ASSERT_NE(view, nullptr);
        const QRect area(view->mapTo(settings, QPoint()), view->size());
        const QColor link = settings->palette().color(QPalette::Link);
        int inLinkColour = 0;
        // Starts at the right edge and moves left with each pixel in the link colour that is
        // further left. With none found it stays at the right edge, which also fails the check
        // below.
        int leftmost = area.right();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (std::abs(pixel.red() - link.red()) + std::abs(pixel.green() - link.green()) + std::abs(pixel.blue() - link.blue()) < 90) {
                    ++inLinkColour;
                    leftmost = std::min(leftmost, x);
                }
            }
        EXPECT_GT(inLinkColour, 20);
        EXPECT_LT(leftmost - area.left(), area.width() / 4) << "at the leading edge, not centred";
    }
    ASSERT_NE(child<QWidget>(*settings, "settingsRole"), nullptr);
    // The chat holds only the role's id, "r2". The name has to come from the account's list of
    // roles.
    EXPECT_TRUE(child<QWidget>(*settings, "settingsRole")->findChild<QLabel*>()->text() == QStringLiteral("Mentor"));
    EXPECT_GT(ink(image, *settings, *child<QPushButton>(*settings, "tool-internet_search")), 20);
    {
        // The state reads green when on, in the accent colour when automatic.
        const auto leaning = [&](const char* tool) {
            auto* label = child<QPushButton>(*settings, tool)->findChild<QLabel*>(QStringLiteral("toolState"));
            const QRect area(label->mapTo(settings, QPoint()), label->size());
            int green = 0;
            int blue = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    green += pixel.green() > pixel.red() + 40 && pixel.green() > pixel.blue() + 20;
                    blue += pixel.blue() > pixel.red() + 40 && pixel.blue() > pixel.green() + 10;
                }
            return std::pair{green, blue};
        };
        EXPECT_GT(leaning("tool-internet_search").first, 5) << "enabled";
        // This tool is named neither in the chat's settings nor in the provider's defaults, so
        // automatic is the state a tool has when nothing is said about it.
        EXPECT_GT(leaning("tool-generate_quiz").second, 5) << "automatic";
    }

    child<QPushButton>(*settings, "tool-generate_images")->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return written.size() == 1; }));
    // The first tap takes the tool from automatic to enabled. At the same time the search, enabled
    // in the chat's document, goes back to automatic, and the written map holds both.
    EXPECT_EQ(written[0], (ChatToolSettings::Map{{"generate_images", "enabled"}, {"internet_search", "auto"}}));
    // Two more steps bring the tool round to automatic again, so the cycle has three states.
    settings->cycleToolState("generate_images");
    settings->cycleToolState("generate_images");
    // Two quick changes may be saved one by one or together, so the number of writes is not fixed.
    // What counts is that the saver has come to rest and that the last map written holds the
    // newest state.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !settings->saver().busy() && written.size() >= 2; }));
    EXPECT_EQ(written.back().at("generate_images"), "auto");
    EXPECT_FALSE(screen.page().trackedChanges());
    child<QWidget>(*settings, "settingsTrackedChanges")->findChild<QWidget*>();
    static_cast<QAbstractButton*>(child<QWidget>(*settings, "settingsTrackedChanges"))->click();
    EXPECT_TRUE(screen.page().trackedChanges());

    // The open panel follows the chat document: a role and prompt taken away go, an assistant locks the tools.
    screen.store().setChat({{"assistentId", DesktopCore::AnyValue("a1")},
                            {"toolSettings", DesktopCore::AnyValue::map({{"internet_search", "enabled"}})}});
    EXPECT_EQ(child<QWidget>(*settings, "settingsRole"), nullptr);
    EXPECT_EQ(child<QWidget>(*settings, "settingsSystemPrompt"), nullptr);
    ASSERT_NE(child<QPushButton>(*settings, "tool-internet_search"), nullptr);
    EXPECT_FALSE(child<QPushButton>(*settings, "tool-internet_search")->isEnabled()) << "an assistant's chat cannot change its tools";
    // The new document has settings of its own without this tool, yet the panel keeps the state
    // that was tapped in. Reading them anew would throw away the person's choice.
    EXPECT_EQ(settings->toolSettings().at("generate_images"), "auto") << "the tool states stay as loaded and tapped";
    // The way back: the same open panel has to show the role again, with its name from the
    // account.
    screen.store().setChat({{"rolId", DesktopCore::AnyValue("r2")}});
    ASSERT_NE(child<QWidget>(*settings, "settingsRole"), nullptr);
    EXPECT_EQ(child<QWidget>(*settings, "settingsRole")->findChild<QLabel*>()->text(), QStringLiteral("Mentor"));
}

// Documents to process one by one go with the next prompt; only a cloud chat of a cloud model may have them.
TEST_F(ChatCards, TheFilesSectionChoosesAndClearsTheRepeatDocuments)
{
    // The cases after the first differ from it in one condition, so a failing case names the
    // condition that is not respected.
    const struct {
        const char* what;
        const char* chat;
        DesktopCore::AnyValue::Map document;
        bool localModel;
        bool fileUpload;
        bool shown;
    } cases[] = {
        {"a cloud chat", "c1", {}, false, true, true},
        {"a chat on this computer", "offline-1", {}, false, true, false},
        {"a local model", "c1", {}, true, true, false},
        {"an assistant's chat", "c1", {{"assistentId", DesktopCore::AnyValue("a1")}}, false, true, false},
        {"uploads closed", "c1", {}, false, false, false},
    };
    for (const auto& c : cases) {
        ChatScreen::Services services;
        services.store.uid = "u1";
        services.store.tenant = "t1";
        ChatScreen screen(c.chat, services, l10n());
        screen.store().setChat(c.document);
        ComposerModel composer;
        int picked = 0;
        ChatSettingsView::Services panel;
        panel.localModel = c.localModel;
        panel.launcher = [](std::function<void()> work) { work(); };
        panel.composer = &composer;
        panel.pickRepeatDocuments = [&] { ++picked; };
        panel.fileUpload = c.fileUpload;
        auto* settings = screen.settingsPanel(panel);
        auto* files = child<QWidget>(*settings, "settingsFiles");
        // The section is missing altogether where it does not apply. The loop then goes on to the
        // next case, since there is nothing in it to press.
        EXPECT_EQ(files != nullptr, c.shown) << c.what;
        if (!files) continue;
        EXPECT_EQ(static_cast<QGroupBox*>(files)->title().toStdString(), l10n().text("SHARED.SIDENAV.FILES"));
        auto* row = child<QWidget>(*settings, "settingsRepeatRow");
        // isHidden tells whether the row itself was hidden. The panel has not been shown yet at
        // this point, so isVisible would be false for each of its rows and would not tell them
        // apart.
        EXPECT_TRUE(row->isHidden()) << "nothing chosen yet";
        child<QPushButton>(*settings, "settingsPickRepeat")->click();
        EXPECT_EQ(picked, 1);
        std::vector<CloudFileRecord> documents(3);
        for (std::size_t i = 0; i < documents.size(); ++i) {
            documents[i].id = "f" + std::to_string(i);
            documents[i].file = documents[i].id + ".pdf";
            documents[i].name = "Toets " + std::to_string(i) + ".pdf";
            documents[i].folder = "u/";
        }
        // The documents are put into the composer and not into the panel. The row has to follow
        // the model the two share, and at once.
        composer.setRepeatDocuments(std::move(documents));
        EXPECT_FALSE(row->isHidden());
        EXPECT_EQ(child<QLabel>(*settings, "settingsRepeatCount")->text().toStdString(),
                  l10n().text("CHAT.REPEAT_DOCUMENTS_COUNT", {{"count", "3"}}));
        settings->resize(360, 640);
        grab(*settings, "korvane-chat-settings-files.png");
        auto* clear = child<QToolButton>(*settings, "settingsClearRepeat");
        EXPECT_EQ(clear->toolTip().toStdString(), l10n().text("CHAT.REMOVE_REPEAT_DOCUMENTS"));
        clear->click();
        // The other direction: the button in the panel empties the composer's list, and the row
        // disappears because of that.
        EXPECT_TRUE(composer.repeatDocuments().empty());
        EXPECT_TRUE(row->isHidden()) << "the row goes with the documents";
    }
}

// A cloud project chosen elsewhere stands beside the place; its chip takes the new chat out of it.
TEST_F(ChatCards, TheStartScreenShowsTheCloudProjectUntilItIsRemoved)
{
    // The callbacks read and clear this variable, so it plays the part of the project chosen
    // elsewhere.
    std::optional<std::string> cloud = "Eindexamen";
    StartView::Services services;
    services.offline = [] { return false; };
    services.places.cloudProjectName = [&] { return cloud; };
    services.places.clearCloudProject = [&] { cloud.reset(); };
    StartView start(services, l10n());
    start.resize(1000, 700);
    auto* chip = start.placePicker()->cloudProjectChip();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->objectName(), QStringLiteral("start.cloudProject"));
    EXPECT_FALSE(chip->isHidden());
    EXPECT_EQ(chip->text(), QStringLiteral("Eindexamen")) << "the cross is a symbol, not a glyph in the name";
    EXPECT_EQ(chip->toolTip().toStdString(), l10n().text("PROJECTS.CLOUD_SECTION") + ": Eindexamen");
    // The tooltip tells what the chip is, the accessible name what pressing it does: it leaves the
    // project. Both end with the project's name.
    EXPECT_EQ(chip->accessibleName().toStdString(), l10n().text("DESKTOP_PROJECTS.HISTORY.NO_PROJECT") + ": Eindexamen");
    const QImage picture = grab(start, "korvane-start-cloud-project.png");
    {
        // The cross is drawn at the chip's right end, clear of the name.
        const QRect box(chip->mapTo(&start, QPoint(0, 0)), chip->size());
        // A strip 13 pixels wide that starts 17 in from the chip's right edge. The cross has to be
        // drawn there, where the name does not reach.
        const QRect crossArea(box.right() - 17, box.top(), 13, box.height());
        // The chip's own ground, read at the strip's upper left. Ink is what differs from it by
        // more than 40 in grey value, lighter or darker, so the count works in light and dark
        // palettes.
        const int panel = qGray(picture.pixel(crossArea.left(), box.top() + 3));
        int crossInk = 0;
        for (int y = crossArea.top() + 2; y <= crossArea.bottom() - 2; ++y)
            for (int x = crossArea.left(); x <= crossArea.right(); ++x)
                if (std::abs(qGray(picture.pixel(x, y)) - panel) > 40) ++crossInk;
        EXPECT_GT(crossInk, 12);
    }
    // The press has to do both: clear the project through the callback and take the chip away.
    chip->click();
    EXPECT_FALSE(cloud.has_value());
    EXPECT_TRUE(chip->isHidden());
}

// The composer shows the settings in a popup that closes, and is deleted, once another window takes
// the focus: the system prompt's dialog must outlive it.
TEST_F(ChatCards, TheSystemPromptOpensInAPopoverAtItsButton)
{
    // The stored prompt starts with two line breaks, which have to be shown as they are and not
    // trimmed.
    const QString stored = QStringLiteral("\n\nJe bent een bijlesdocent voor groep 7.");
    ChatScreen::Services services;
    services.store.uid = "u1";
    services.store.tenant = "t1";
    ChatScreen screen("c1", services, l10n());
    screen.store().setChat({{"systeemPrompt", DesktopCore::AnyValue(stored.toStdString())}});
    QWidget host;
    host.resize(600, 400);
    host.show();
    // Built the way the composer does it: a popup window that is deleted when it closes. The weak
    // pointers become null when their object is deleted, so the test can ask whether it is still
    // there.
    QPointer<QFrame> popup = new QFrame(&host, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(popup);
    ChatSettingsView::Services panel;
    panel.launcher = [](std::function<void()> work) { work(); };
    auto* settings = screen.settingsPanel(panel, popup);
    layout->addWidget(settings);
    popup->show();
    auto* view = child<QPushButton>(*popup, "viewSystemPrompt");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->text(), QString::fromStdString(l10n().text("SHARED.SIDENAV.VIEW_SYSTEM_PROMPT")));
    EXPECT_FALSE(settings->showsSystemPrompt());
    view->click();
    QApplication::processEvents();
    // The popover is looked for below the settings popup, whose child it has to be.
    QPointer<QFrame> popover = popup->findChild<QFrame*>(QStringLiteral("systemPromptPopover"));
    ASSERT_FALSE(popover.isNull());
    EXPECT_TRUE(settings->showsSystemPrompt());
    EXPECT_TRUE(popup->isVisible()) << "the settings stay open under it";
    // An untitled popup of its own at the button, 420 by 300, not a dialog.
    EXPECT_TRUE(popover->isWindow());
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    EXPECT_TRUE(popover->windowTitle().isEmpty());
    EXPECT_EQ(popover->size(), QSize(420, 300));
    // Under the button's leading corner; a platform may shift a window by its frame.
    const QPoint corner = view->mapToGlobal(QPoint(0, view->height()));
    // Measured on the screen from the lower left corner of the button, adding the horizontal and
    // the vertical distance. The few pixels allowed take in a window frame.
    EXPECT_LE((popover->pos() - corner).manhattanLength(), 8) << popover->pos().x() << "," << popover->pos().y();
    // The prompt as stored, selectable, 16 points in, at the leading edge of a vertical scroll view.
    auto* text = popover->findChild<QLabel*>(QStringLiteral("systemPromptText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), stored);
    EXPECT_TRUE(text->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(text->margin(), 16);
    EXPECT_TRUE(text->alignment().testFlag(Qt::AlignLeading));
    EXPECT_TRUE(text->alignment().testFlag(Qt::AlignTop));
    auto* scroll = popover->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The text is itself the widget that scrolls. With the horizontal bar switched off it has to
    // be as wide as the viewport, or the end of its lines could not be reached.
    EXPECT_EQ(scroll->widget(), text);
    EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(text->width(), scroll->viewport()->width()) << "fills the width";
    grab(*popover, "korvane-system-prompt.png");
    popover->close();
    // The panel has to forget the popover when it closes, and before it is deleted, so that it
    // does not report a prompt as shown that is no longer on the screen.
    EXPECT_FALSE(settings->showsSystemPrompt()) << "closing clears it";
    EXPECT_TRUE(popup->isVisible());
    // Deletions that were put off are delivered by hand, as processEvents leaves them waiting when
    // no event loop is running. Only then can the pointer have become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popover.isNull());
    popup->close();
}

// The role's name and the chats that are an assistant's, a lesson's or a workflow's.
TEST(ChatSettingsViewRules, RoleNamesAndSpecialChats)
{
    using DesktopCore::AnyValue;
    // The third entry is a number where a role is expected. It has to be passed over without
    // upsetting the search.
    const AnyValue::Map account{{"rollen", AnyValue::array({AnyValue::map({{"id", "r1"}, {"naam", "Mentor"}}),
                                                            AnyValue::map({{"id", "r2"}}), AnyValue(3)})}};
    // The name falls back step by step: the entry's name, then the id itself when the entry has no
    // name, is missing or there is no account, and nothing when the chat has no usable id. An
    // empty string and a number both count as no id.
    const std::vector<std::tuple<std::string, AnyValue::Map, AnyValue::Map, std::optional<std::string>>> roles{
        {"a named role", {{"rolId", "r1"}}, account, "Mentor"},
        {"an entry without a name", {{"rolId", "r2"}}, account, "r2"},
        {"no matching entry", {{"rolId", "r9"}}, account, "r9"},
        {"no account record", {{"rolId", "r1"}}, {}, "r1"},
        {"an empty rolId", {{"rolId", ""}}, account, std::nullopt},
        {"a rolId that is no text", {{"rolId", 1}}, account, std::nullopt},
    };
    for (const auto& [what, chat, record, name] : roles) EXPECT_EQ(ChatSettingsView::roleName(chat, record), name) << what;
    // One of the three ids is enough to make a chat special, as long as it is a text that is not
    // empty. The fourth case has two of the fields, one empty and one a number, and stays an
    // ordinary chat.
    const std::vector<std::tuple<std::string, AnyValue::Map, bool>> chats{
        {"a lesson", {{"lesId", "l1"}}, true},
        {"an assistant", {{"assistentId", "a1"}}, true},
        {"a workflow", {{"workflowId", "w1"}}, true},
        {"empty or other values", {{"assistentId", ""}, {"lesId", 4}}, false},
        {"a plain chat", {}, false},
    };
    for (const auto& [what, chat, special] : chats) EXPECT_EQ(ChatSettingsView::isSpecialChat(chat), special) << what;
}

// Offline mode with a local server that has no model yet. The test follows the card from its first
// check through a retry until a model is there, and then uses the place picker below it to go from
// the default folder to a project.
TEST_F(ChatCards, TheStartScreenShowsTheOfflineCardAndThePlaces)
{
    bool reachable = true;
    std::size_t models = 0;
    // Holds the callback that ends a check of the server. Until the test calls it the check counts
    // as running, so the state in between can be looked at.
    std::function<void()> pending;
    DesktopAgent::DesktopProject project;
    project.id = "p1";
    project.name = "Examens";
    project.primaryFolder = "/home/u/examens";
    WorkspaceModel::Environment environment;
    environment.context.uid = "u1";
    environment.loadProjects = [&] { return std::vector{project}; };
    environment.defaultRoot = [] { return std::optional<std::string>("/home/u/lessen"); };
    // The titles of places come from the real workspace model and not from a made-up function, so
    // the picker is tested with the names it shows in the application.
    const WorkspaceModel workspace(std::move(environment));
    StartView::Services services;
    services.places.projects = [&] { return std::vector{project}; };
    services.places.defaultRoot = [] { return std::optional<std::string>("/home/u/lessen"); };
    services.places.placeTitle = [&](const ChatPlace& place) { return workspace.placeTitle(place); };
    services.places.allowedRoots = [] { return std::vector<std::string>{"/home/u/lessen", "/srv/rooster"}; };
    services.offline = [] { return true; };
    services.localServer = [&] { return std::pair{reachable, models}; };
    services.refreshLocalModels = [&](std::function<void()> done) { pending = std::move(done); };
    StartView start(services, l10n());
    start.resize(1000, 700);
    auto* retry = child<QPushButton>(start, "offlineRetry");
    ASSERT_NE(retry, nullptr);
    const auto image = grab(start, "korvane-start-offline.png");
    EXPECT_TRUE(start.offlineCard()->isVisible());
    EXPECT_TRUE(retry->isVisible()) << "a server without models offers a retry";
    EXPECT_GT(ink(image, start, *child<QLabel>(start, "startTitle")), 100);
    {
        // The card's symbol is the cloud out of reach in the accent colour, not a warning sign.
        auto* symbol = child<QLabel>(start, "offlineSymbol");
        ASSERT_NE(symbol, nullptr);
        const QRect area(symbol->mapTo(&start, QPoint()), symbol->size());
        const QColor accent = start.palette().color(QPalette::Highlight);
        int inAccent = 0;
        int other = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                const int distance = std::abs(pixel.red() - accent.red()) + std::abs(pixel.green() - accent.green()) +
                                     std::abs(pixel.blue() - accent.blue());
                // Sorts the pixels into those near the accent and those of a clearly different
                // colour. The saturation has to be above 80 first, because the hue of a pixel that
                // is nearly grey says little and would count the soft edges as another colour.
                if (distance < 60) ++inAccent;
                else if (pixel.saturation() > 80 && std::abs(pixel.hue() - accent.hue()) > 40) ++other;
            }
        EXPECT_GT(inAccent, 20);
        EXPECT_EQ(other, 0) << "no other hue than the accent's";
    }
    EXPECT_EQ(child<QLabel>(start, "offlineLine")->text().toStdString(),
              l10n().text("OFFLINE_MODE.OLLAMA_NO_MODEL", {{"model", std::string(OfflineStatus::preferredModel)}}));
    // A missing translation would show up as the key itself. Both sides of the comparison above
    // would then still be equal, so it is ruled out here.
    EXPECT_NE(l10n().text("OFFLINE_MODE.OLLAMA_NO_MODEL"), "OFFLINE_MODE.OLLAMA_NO_MODEL") << "the line is translated";
    // Ends the check that began when the card came into view. The retry after it starts a new one,
    // whose callback takes the place of this one.
    pending();
    retry->click();
    EXPECT_FALSE(retry->isEnabled()) << "checking";
    // The number of models changes before the second check ends, so the card finds it when it asks
    // again at that moment. With a model there is nothing to retry.
    models = 1;
    pending();
    EXPECT_FALSE(retry->isVisible());

    auto* placeButton = start.placePicker()->placeButton();
    EXPECT_TRUE(placeButton->text().contains(QStringLiteral("lessen")));
    auto* menu = placeButton->menu();
    Q_EMIT menu->aboutToShow();
    const auto actions = menu->actions();
    QStringList labels;
    for (auto* action : actions) labels << action->text();
    // The entries come in a fixed order: the project, a separator, then the two folders, with
    // further entries after them. The checks below go by these positions, so the test stops when
    // there are fewer.
    ASSERT_GE(labels.size(), 6);
    EXPECT_EQ(labels[0], QStringLiteral("Examens"));
    EXPECT_TRUE(actions[1]->isSeparator());
    // The default folder's title is followed by two spaces and an addition in brackets, which the
    // other folder does not have. It is checked as well, being the present place.
    EXPECT_TRUE(labels[2].startsWith(QStringLiteral("lessen  (")));
    EXPECT_TRUE(actions[2]->isChecked());
    EXPECT_EQ(labels[3], QStringLiteral("rooster"));
    // A folder's entry shows its short name; the whole path is its help text, which the menu shows.
    EXPECT_TRUE(menu->toolTipsVisible());
    EXPECT_EQ(actions[2]->toolTip(), QStringLiteral("/home/u/lessen"));
    EXPECT_EQ(actions[3]->toolTip(), QStringLiteral("/srv/rooster"));
    // A project reads as a box, a folder as a folder: on the button and on the project's entry.
    const auto picture = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
    ASSERT_NE(picture(symbolIcon("folder")), picture(symbolIcon("shippingbox")));
    EXPECT_EQ(picture(placeButton->icon()), picture(symbolIcon("folder")));
    EXPECT_EQ(picture(actions[0]->icon()), picture(symbolIcon("shippingbox")));
    EXPECT_TRUE(actions[2]->icon().isNull()) << "a folder's entry has no picture";
    // Choosing the entry changes the picker's place, and with it the icon, the text and the
    // tooltip of the button. The tooltip then shows the project's main folder.
    actions[0]->trigger();
    EXPECT_EQ(start.placePicker()->place(), ChatPlace::project("p1"));
    EXPECT_EQ(picture(placeButton->icon()), picture(symbolIcon("shippingbox")));
    EXPECT_TRUE(placeButton->text().contains(QStringLiteral("Examens")));
    EXPECT_EQ(placeButton->toolTip(), QStringLiteral("/home/u/examens"));
}

// The card's line and retry for each state of the local server; its symbol in the second title
// size, larger than the body's line by about 17 to 13.
TEST_F(ChatCards, TheOfflineCardTellsEachStateOfTheLocalServer)
{
    const std::string withModel = l10n().text("OFFLINE_MODE.ACTIVE_DESCRIPTION");
    const std::string noModel = l10n().text("OFFLINE_MODE.OLLAMA_NO_MODEL", {{"model", std::string(OfflineStatus::preferredModel)}});
    const std::string notRunning = l10n().text("OFFLINE_MODE.OLLAMA_NOT_RUNNING");
    // The two facts the server gives, whether it answers and how many models it has, make three
    // states. In two of them a retry is offered, with different lines.
    const struct {
        const char* name;
        bool reachable;
        std::size_t models;
        std::string line;
        bool retry;
    } cases[] = {
        {"running with a model", true, 2, withModel, false},
        {"running without a model", true, 0, noModel, true},
        {"not running", false, 0, notRunning, true},
    };
    for (const auto& c : cases) {
        StartView::Services services;
        services.offline = [] { return true; };
        services.localServer = [&] { return std::pair{c.reachable, c.models}; };
        // The check ends as soon as it begins, so the card is in its final state once the pending
        // events have run.
        services.refreshLocalModels = [](std::function<void()> done) { done(); };
        StartView start(services, l10n());
        start.resize(1000, 700);
        start.show();
        QApplication::processEvents();
        ASSERT_TRUE(start.offlineCard()->isVisible()) << c.name;
        EXPECT_EQ(child<QLabel>(start, "offlineLine")->text().toStdString(), c.line) << c.name;
        EXPECT_EQ(child<QPushButton>(start, "offlineRetry")->isVisible(), c.retry) << c.name;
        auto* symbol = child<QLabel>(start, "offlineSymbol");
        // The size is taken in logical pixels, so it can be compared with the font's line height
        // whatever the resolution. The expected ratio, 17 to 13, is about 1.31, and the limits of
        // 1.15 and 1.5 lie on either side of it.
        const double high = symbol->pixmap().deviceIndependentSize().height();
        const double line = QFontMetricsF(start.offlineCard()->font()).height();
        EXPECT_GT(high, line * 1.15) << c.name;
        EXPECT_LT(high, line * 1.5) << c.name;
    }
    EXPECT_NE(notRunning, "OFFLINE_MODE.OLLAMA_NOT_RUNNING") << "the line is translated";
}

// Counts the checks while offline mode is switched on, left on, switched off and on again: 1, 1, 1
// and 2. The check belongs to the moment the card appears, not to each refresh.
TEST_F(ChatCards, TheOfflineCardChecksTheServerEachTimeItComesIntoView)
{
    bool offline = false;
    int checks = 0;
    StartView::Services services;
    services.offline = [&] { return offline; };
    services.localServer = [] { return std::pair<bool, std::size_t>{true, 1}; };
    services.refreshLocalModels = [&](std::function<void()> done) {
        ++checks;
        done();
    };
    StartView start(services, l10n());
    // The start screen is not shown in this test, so the question is whether the card would be
    // visible if it were. isVisible would be false throughout.
    EXPECT_FALSE(start.offlineCard()->isVisibleTo(&start));
    EXPECT_EQ(checks, 0) << "online: no card, no check";
    // Offline mode switched on while the start screen shows.
    offline = true;
    start.refreshOffline();
    EXPECT_TRUE(start.offlineCard()->isVisibleTo(&start));
    EXPECT_EQ(checks, 1) << "the card that comes into view checks the server";
    // A second refresh with nothing changed. A check here would ask the server again each time the
    // screen is refreshed.
    start.refreshOffline();
    EXPECT_EQ(checks, 1) << "once while it stays";
    offline = false;
    start.refreshOffline();
    offline = true;
    start.refreshOffline();
    EXPECT_EQ(checks, 2) << "and again when it comes back";
}

// First the pure arithmetic of the widths, then the handle that uses it: dragging within the
// bounds, a stored width that is too large, and the way back to the standard width, by call and by
// double-click.
TEST_F(ChatCards, TheInspectorHandleKeepsTheWidthWithinItsBoundsAndEasesBackOnADoubleClick)
{
    struct Page {
        double pageWidth;
        double maximum;
        double shown;
    };
    // In these numbers the maximum is the page's width less 381, but at least 320: 1280 gives 899,
    // 900 gives 519, and 600 would give 219 and so becomes 320. The shown width is the wished 520,
    // or the maximum where that is smaller.
    for (const auto& page : {Page{1280, 899, 520}, Page{900, 519, 519}, Page{600, 320, 320}}) {
        SCOPED_TRACE(page.pageWidth);
        EXPECT_EQ(InspectorWidth::maximum(page.pageWidth), page.maximum);
        EXPECT_EQ(InspectorWidth::shown(520, page.pageWidth), page.shown);
    }
    InspectorResizeHandle handle;
    handle.setMaximum(700);
    handle.setInspectorWidth(520);
    // Movement to the left is negative and makes the inspector wider: 520 + 100 = 620.
    handle.dragChanged(-100);
    EXPECT_EQ(handle.inspectorWidth(), 620);
    // The distance counts from where the drag began and not from the last step. 520 - 400 would be
    // 120, which is raised to the minimum of 320. The next call, -1000, would give 1520 and is
    // held at the maximum of 700, so going past one bound does not shift the other.
    handle.dragChanged(400);
    EXPECT_EQ(handle.inspectorWidth(), 320) << "not 120";
    handle.dragChanged(-1000);
    EXPECT_EQ(handle.inspectorWidth(), 700);
    EXPECT_TRUE(handle.active());
    // Ends the drag, so the next one takes the width of that moment as its starting point.
    handle.endDrag();
    EXPECT_FALSE(handle.active());
    // A stored width above the maximum: the first step starts from the maximum.
    handle.setInspectorWidth(900);
    handle.dragChanged(-5);
    EXPECT_EQ(handle.inspectorWidth(), 700);
    handle.endDrag();
    // The reset goes to 520, or to the maximum when that is lower. The width moves there over some
    // time, so the test waits for it, and the last value has to be exact.
    for (const auto& [maximum, reset] : {std::pair{450.0, 450.0}, std::pair{900.0, 520.0}}) {
        SCOPED_TRACE(maximum);
        handle.setMaximum(maximum);
        handle.setInspectorWidth(600);
        handle.resetWidth();
        ASSERT_TRUE(QTest::qWaitFor([&] { return handle.inspectorWidth() == reset; }, 2000));
    }
    // A double-click eases there through widths in between and ends exactly on the standard width.
    handle.setInspectorWidth(800);
    std::vector<double> steps;
    QObject::connect(&handle, &InspectorResizeHandle::widthChanged, [&](double width) { steps.push_back(width); });
    QTest::mouseDClick(&handle, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !steps.empty() && steps.back() == 520; }, 2000));
    // More than two reports mean that there were widths in between and not one leap.
    EXPECT_GT(steps.size(), 2u);
    EXPECT_TRUE(std::ranges::all_of(steps, [](double width) { return width >= 520 && width <= 800; }));
    // Sorted from large to small, equal neighbours allowed: the width may rest but not swing back.
    // Together with the bounds above this rules out an easing that overshoots 520 and returns.
    EXPECT_TRUE(std::ranges::is_sorted(steps, std::greater<>()));
}

} // namespace
} // namespace Korvane
