// The library's sheets and overlays: a sheet known by its identity, replaced by another one and
// kept when asked for again, the busy indicators of a chat start and of the loading lists, the
// confirmed work of the confirmations, the share sheet's search and board-wide switch, and the
// editor's save, ownership and attachment sections.

#include "AssistantsPageTest.h"

#include "Korvane/Assistants/Library/AssistantCodeSheet.h"
#include "Korvane/Assistants/Library/AssistantShareSheet.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/AssistantTabs.h"

#include "support/WidgetApplication.h"

#include "CloudBackend/Functions.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace Korvane {
namespace {

using SessionTesting::spinUntil;
using DesktopCore::AnyValue;
using TestSupport::grab;

// An id is the kind's word, a colon and the item's own id, which itself reads kind:record, or
// "new" without an item. That is why a lesson's sheet gives "lesson:lesson:4f2a": the first word
// is the sheet, the second the item. The code sheet has one fixed id.
TEST(AssistantSheetIdentity, EachSheetIsKnownByItsKindAndItsItem)
{
    using Case = AssistantSheet::Case;
    const AssistantItem lesson{AssistantItem::Kind::lesson, "4f2a", {}};
    const AssistantItem coach{AssistantItem::Kind::assistant, "betoog-coach", {}};
    WorkflowPreset preset;
    preset.id = "feedback";
    // A collection's id joins the collection, the flag and the item: no collection, true and no
    // item give "collection:new:true:", whose last colon stays although nothing follows it. An
    // editor started from a preset is known by the preset, so the coach passed in the preset row
    // does not appear in its id, while the blank start does name the coach.
    const struct {
        AssistantSheet sheet;
        const char* id;
    } cases[] = {
        {{Case::editor, std::nullopt, std::nullopt, false, {}}, "editor:new"},
        {{Case::editor, coach, std::nullopt, false, {}}, "editor:assistant:betoog-coach"},
        {{Case::role, std::nullopt, std::nullopt, false, {}}, "role:new"},
        {{Case::lesson, lesson, std::nullopt, false, {}}, "lesson:lesson:4f2a"},
        {{Case::worksheet, lesson, std::nullopt, false, {}}, "worksheet:lesson:4f2a"},
        {{Case::share, coach, std::nullopt, false, {}}, "share:assistant:betoog-coach"},
        {{Case::collection, std::nullopt, std::nullopt, true, {}}, "collection:new:true:"},
        {{Case::collection, coach, AssistantCollection{"c-1", "Schrijven"}, false, {}}, "collection:c-1:false:assistant:betoog-coach"},
        {{Case::copy, coach, std::nullopt, false, {}}, "copy:assistant:betoog-coach"},
        {{Case::workflowInfo, coach, std::nullopt, false, {}}, "workflow:assistant:betoog-coach"},
        {{Case::workflowEditor, std::nullopt, std::nullopt, false, WorkflowEditorStart::ai()}, "workflow-editor-ai:new"},
        {{Case::workflowEditor, coach, std::nullopt, false, WorkflowEditorStart::blank()}, "workflow-editor:assistant:betoog-coach"},
        {{Case::workflowEditor, coach, std::nullopt, false, WorkflowEditorStart::from(preset)}, "workflow-editor-preset:feedback"},
        {{Case::code, std::nullopt, std::nullopt, false, {}}, "code"},
    };
    for (const auto& entry : cases) EXPECT_EQ(entry.sheet.id(), entry.id);
}

// Asking for the sheet already shown keeps it as it is; asking for another one replaces it.
// The share sheet lists a colleague while its search is empty, or when the name or the departments
// hold the search as typed, in any letter case and untrimmed; only a board administrator ("badmin"
// or "super", not a school's "admin") gets the board-wide switch.
TEST(AssistantShareSheetRules, TheSearchAndTheBoardAdministrator)
{
    // This test has no window fixture, and Qt needs an application object before the first widget
    // is built.
    TestSupport::application();
    // Builds a share sheet that differs from the others in its roles alone. The environment gets
    // empty services, so what is checked here has to follow from the roles and the search text,
    // without any answer from a backend.
    const auto sheetFor = [](std::vector<std::string> roles) {
        SignedInContext context;
        context.uid = "demo-docent";
        context.tenant.tenant = "demoschool";
        context.realRoles = std::move(roles);
        auto model =
            std::make_unique<AssistantShareModel>(AssistantShareModel::Environment{context, {}, {}, false, nullptr},
                                                  AssistantItem{AssistantItem::Kind::assistant, "a-1", {}}, nullptr);
        // The sheet takes over the model, so the caller has one object to keep alive.
        return std::make_unique<AssistantShareSheet>(std::move(model), true, L10n::shared());
    };
    const auto sheet = sheetFor({"medewerker"});
    ASSERT_NE(sheet->searchField(), nullptr);
    // The last two texts, the name and the departments, are the ones searched. "medewerkers"
    // occurs in the second text alone, so its false below shows that this text is left out.
    const AssistantShareSheet::Target mira{"mira", "medewerkers/mira", "Mira de Vries", "Talen, Bovenbouw"};
    // The search is one piece of text, spaces included. " vries" is found because a space stands
    // before "Vries" in the name, but " mira" is not, as the name begins with "Mira". "Vries "
    // fails because the name ends there, which also shows that name and departments are not joined
    // with a space. "talen, b" runs across the comma of the departments, and "mira jansen" is not
    // split into words.
    const struct {
        const char* search;
        bool shown;
    } searches[] = {
        {"", true},          {"mira", true},         {"DE VRIES", true},
        {"bovenb", true},    {"talen, b", true},     {" vries", true},
        {" mira", false},    {"Vries ", false},      {"mira jansen", false},
        {"wiskunde", false}, {"medewerkers", false},
    };
    // One sheet serves the whole table, since each new text replaces the one before and the match
    // is asked for afresh.
    for (const auto& entry : searches) {
        sheet->searchField()->setText(QString::fromUtf8(entry.search));
        EXPECT_EQ(sheet->matchesSearch(mira), entry.shown) << "'" << entry.search << "'";
    }

    // The last role in each row is the one that decides, so it also labels a failure. "admin" next
    // to "medewerker" gives false, "badmin" in the same place gives true.
    const struct {
        std::vector<std::string> roles;
        bool boardAdmin;
    } roles[] = {
        {{"medewerker"}, false}, {{"medewerker", "admin"}, false}, {{"medewerker", "badmin"}, true}, {{"super"}, true}};
    for (const auto& entry : roles) {
        // Roles enter through the context when the sheet is built, so each row needs a sheet of
        // its own.
        const auto shown = sheetFor(entry.roles);
        EXPECT_EQ(shown->isBoardAdmin(), entry.boardAdmin) << entry.roles.back();
        // For anyone else the switch does not exist at all: the accessor returns null instead of a
        // hidden widget.
        EXPECT_EQ(shown->boardWideSwitch() != nullptr, entry.boardAdmin) << entry.roles.back();
    }
}

TEST_F(AssistantsPage, AnotherSheetReplacesTheShownOneAndTheSameSheetStays)
{
    auto& screen = openLibrary();
    const auto coach = screen.model()->itemForTag("assistant:betoog-coach");
    ASSERT_TRUE(coach);
    screen.editAssistant(coach, false);
    ASSERT_TRUE(spinUntil([&] { return screen.assistantEditor() != nullptr; }));
    // A QPointer becomes null when its dialog is destroyed. It tells a replaced editor from a kept
    // one even if a new dialog were to get the old one's address.
    const QPointer<QDialog> first = screen.assistantEditor();
    EXPECT_EQ(screen.shownSheetID(), "editor:assistant:betoog-coach");

    // Pending events run before the comparison, so an editor that was closed and rebuilt for the
    // same item would show up here as another pointer or a null one.
    screen.editAssistant(coach, false);
    TestSupport::settle();
    EXPECT_EQ(screen.assistantEditor(), first.data()) << "the same sheet stays, with what was typed in it";
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());

    // No item means a new assistant, so the id changes from "editor:assistant:betoog-coach" to
    // "editor:new" and the shown editor has to give way. The wait ends when the old dialog is
    // really destroyed, not merely hidden.
    screen.editAssistant(std::nullopt, false);
    ASSERT_TRUE(spinUntil([&] { return !first; })) << "the shown sheet is closed";
    ASSERT_NE(screen.assistantEditor(), nullptr);
    EXPECT_TRUE(screen.assistantEditor()->isVisible());
    EXPECT_EQ(screen.shownSheetID(), "editor:new");

    // The pointer has to be taken again, because the first one went null with the editor it
    // followed.
    const QPointer<QDialog> editor = screen.assistantEditor();
    screen.enterCode();
    ASSERT_TRUE(spinUntil([&] { return !editor; })) << "a sheet of another kind replaces it too";
    // Editors are reached through assistantEditor() and the code sheet through sheet(). After the
    // replacement the former has to be null, or two sheets would count as shown.
    ASSERT_NE(qobject_cast<AssistantCodeSheet*>(screen.sheet()), nullptr);
    EXPECT_EQ(screen.assistantEditor(), nullptr);
    EXPECT_EQ(screen.shownSheetID(), "code");
    screen.sheet()->close();
}

// While a chat starts, a busy indicator on a rounded panel covers the page, without a text; while
// the lists load, the master pane shows a busy indicator with its text.
TEST_F(AssistantsPage, TheStartAndTheLoadingShowBusyIndicators)
{
    auto& screen = openLibrary();
    // The library has finished loading by now, so this widget is found while hidden. Its bar and
    // text can be checked all the same, because they exist whether or not the lists are loading.
    auto* loading = screen.findChild<QWidget*>("assistantLoading");
    ASSERT_NE(loading, nullptr);
    auto* loadingBar = loading->findChild<QProgressBar*>("assistantLoadingProgress");
    ASSERT_NE(loadingBar, nullptr);
    // Qt draws a moving busy bar when both ends of the range are 0, so equal ends are what an
    // indeterminate bar has.
    EXPECT_EQ(loadingBar->minimum(), loadingBar->maximum()) << "indeterminate";
    EXPECT_EQ(loading->findChild<QLabel*>("assistantLoadingText")->text(), text("ASSISTANTS.LOADING_ASSISTANTS"));
    EXPECT_FALSE(loading->isVisible()) << "the lists are loaded";

    const auto item = screen.model()->itemForTag("assistant:betoog-coach");
    ASSERT_TRUE(item);
    // The overlay has to be there as soon as this call returns. Waiting for events first could let
    // the chat open and take the overlay away before it is looked at.
    screen.start(*item);
    auto* starting = screen.findChild<QWidget*>("assistantStarting");
    ASSERT_NE(starting, nullptr);
    // The chat the start opens takes the window, and the library page with it, once events run.
    const QPointer<QWidget> overlay(starting);
    EXPECT_TRUE(starting->isVisible());
    auto* startingBar = starting->findChild<QProgressBar*>("assistantStartingProgress");
    ASSERT_NE(startingBar, nullptr);
    EXPECT_EQ(startingBar->minimum(), startingBar->maximum()) << "indeterminate";
    for (const auto* label : starting->findChildren<QLabel*>()) EXPECT_TRUE(label->text().isEmpty()) << label->text().toStdString();
    EXPECT_EQ(starting->layout()->contentsMargins(), QMargins(24, 24, 24, 24));
    // The centre is mapped into the page's coordinates before comparing. One pixel of difference
    // is allowed for whole-number rounding: a rectangle 100 wide that starts at 0 has its centre
    // at (0 + 99) / 2 = 49, while 100 / 2 is 50.
    const auto centre = starting->mapTo(&screen, starting->rect().center());
    EXPECT_LE(std::abs(centre.x() - screen.width() / 2), 1);
    EXPECT_LE(std::abs(centre.y() - screen.height() / 2), 1);
    grab(*window, "assistants-starting.png");
    ASSERT_TRUE(spinUntil([&] { return window->workspaceWindow()->workspace().destination().kind == Destination::Kind::chat; })) << "the chat opens";
    // The overlay may have been destroyed with the page or just hidden, and both count as over.
    // The null test comes first so that a destroyed widget is not asked whether it is visible.
    EXPECT_TRUE(!overlay || !overlay->isVisible()) << "the start is over";
    TestSupport::settle();
}

// Confirmed work clears the selection only for its own item, and a collection is deleted from the
// tab that is shown, whatever tab its menu was built on.
TEST_F(AssistantsPage, ConfirmedWorkClearsOnlyItsOwnSelectionAndDeletesTheShownTabsCollection)
{
    auto& screen = openLibrary();
    // A copy of the item, used for both calls below: first while another item is selected, then
    // while this one is.
    const auto hidden = *screen.model()->itemForTag("assistant:collega-tip");
    screen.select("assistant:nederlands-1a");
    screen.performHide(hidden);
    EXPECT_NE(screen.detailView(), nullptr) << "another item's hiding keeps the pane";
    screen.select("assistant:collega-tip");
    screen.performHide(hidden);
    // No events run between the hiding and this check, so the pane has to close within the call
    // itself.
    EXPECT_EQ(screen.detailView(), nullptr) << "hiding the selected item closes its pane at once";

    // Both kinds get a collection of the same name, so a deletion that went to the wrong list
    // would be visible in the counts below and could not be excused by the name.
    ASSERT_TRUE(screen.model()->createCollection("Toetsen", true, std::nullopt));
    ASSERT_TRUE(screen.model()->createCollection("Toetsen", false, std::nullopt));
    TestSupport::settle();
    // The sizes are taken after both collections exist. Deleting has to take the lessons from n to
    // n - 1 and leave the assistants' count as it is.
    const auto lessonsBefore = screen.model()->lessonCollections().size();
    const auto assistantsBefore = screen.model()->assistantCollections().size();
    // The tab has to change before the deletion, because the shown tab decides which list loses
    // the collection.
    screen.setTab(AssistantTab::lessons);
    const auto lessonCollection = screen.model()->lessonCollections().back();
    screen.performDeleteCollection(lessonCollection);
    TestSupport::settle();
    EXPECT_EQ(screen.model()->lessonCollections().size(), lessonsBefore - 1);
    EXPECT_EQ(screen.model()->assistantCollections().size(), assistantsBefore);
}

// The ownership section by who edits and what the backend offers: one offered "personal" is no
// choice, a pupil never chooses visibility, and a school-owned assistant has no visibility; a pupil
// with nothing to choose sees no section at all.
TEST_F(AssistantsPage, TheOwnershipSectionShowsOnlyWhatThePersonMayChoose)
{
    using DesktopCore::AnyValue;
    // Puts the values in the shape of the backend's reply: "personal" and "school" become an array
    // of two maps, each with its value under "ownership".
    const auto owners = [](const std::vector<std::string>& values) {
        AnyValue::Array out;
        for (const auto& value : values) out.emplace_back(AnyValue::Map{{"ownership", AnyValue(value)}});
        return AnyValue(std::move(out));
    };
    // The two flags say whether the ownership picker and the visibility part are offered. The
    // section around them has to show when at least one of them does.
    struct Case {
        std::vector<std::string> roles;
        std::vector<std::string> offered;
        bool ownership;
        bool visibility;
    };
    // An empty offer counts as no choice, just like a single "personal". In the last row the
    // person is both pupil and staff, and the staff role wins: visibility may be chosen.
    const Case cases[] = {
        {{"medewerker"}, {"personal"}, false, true},
        {{"medewerker"}, {}, false, true},
        {{"medewerker"}, {"personal", "school"}, true, true},
        {{"leerling"}, {"personal"}, false, false},
        {{"leerling"}, {"personal", "school"}, true, false},
        {{"leerling", "medewerker"}, {"personal"}, false, true},
    };
    for (const auto& c : cases) {
        SignedInContext context;
        context.uid = "u-1";
        context.realRoles = c.roles;
        AssistantEditorView view(std::make_unique<AssistantEditorModel>(AssistantEditorModel::Environment{context, {}, {}, l10n.get()}, std::nullopt,
                                                                        AssistantEditorModel::Kind::assistant, nullptr),
                                 {}, *l10n);
        // The reply is applied by hand in place of a backend call, so the section can be checked
        // at once without waiting.
        view.model().applyEditorReply(AnyValue::Map{{"ownerships", owners(c.offered)}});
        const auto label = c.roles.front() + "/" + std::to_string(c.offered.size());
        // The view is not shown in this loop, so isVisible() would be false for every part.
        // isHidden() tells whether a part itself was hidden, which is what the rules decide.
        EXPECT_EQ(!view.ownershipPicker()->parentWidget()->isHidden(), c.ownership) << label;
        EXPECT_EQ(!view.visibilityPart()->isHidden(), c.visibility) << label;
        EXPECT_EQ(!view.ownershipSection()->isHidden(), c.ownership || c.visibility) << label;
        EXPECT_EQ(view.ownershipSection()->title(), text("ASSISTANTS.OWNERSHIP.LABEL")) << label;
        // The rows with a choice offer "personal" first and "school" second, so the picker has to
        // keep the order of the reply for the two indexes below to hold.
        if (c.ownership) {
            ASSERT_EQ(view.ownershipPicker()->count(), static_cast<int>(c.offered.size())) << label;
            EXPECT_EQ(view.ownershipPicker()->itemText(0), text("ASSISTANTS.OWNERSHIP.PERSONAL")) << label;
            EXPECT_EQ(view.ownershipPicker()->itemText(1), text("ASSISTANTS.OWNERSHIP.SCHOOL")) << label;
            // The picker is titled itself, also for assistive technology.
            EXPECT_EQ(view.ownershipPicker()->accessibleName(), text("ASSISTANTS.OWNERSHIP.LABEL")) << label;
            auto* title = view.findChild<QLabel*>("assistantEditorOwnershipTitle");
            ASSERT_NE(title, nullptr) << label;
            EXPECT_EQ(title->buddy(), view.ownershipPicker()) << label;
        }
    }

    // Choosing "school" hides the visibility part; "personal" again shows it with the kept visibility.
    SignedInContext teacher;
    teacher.realRoles = {"medewerker"};
    AssistantEditorView view(std::make_unique<AssistantEditorModel>(AssistantEditorModel::Environment{teacher, {}, {}, l10n.get()}, std::nullopt,
                                                                    AssistantEditorModel::Kind::assistant, nullptr),
                             {}, *l10n);
    view.model().applyEditorReply(AnyValue::Map{{"ownerships", owners({"personal", "school"})}});
    // Visibility is chosen explicitly first, so there is a known choice to find again after the
    // switch to "school" and back.
    view.findChild<QRadioButton*>("assistantEditorPersonal")->click();
    auto* picker = view.ownershipPicker();
    // Setting the index in code does not send activated(), which Qt keeps for a person's choice.
    // The signal is therefore sent by hand, here and for the way back.
    picker->setCurrentIndex(1);
    Q_EMIT picker->activated(1);
    TestSupport::settle();
    EXPECT_TRUE(view.visibilityPart()->isHidden()) << "a school's assistant has no visibility to choose";
    view.resize(640, 900);
    view.show();
    TestSupport::settle();
    view.findChild<QScrollArea*>()->ensureWidgetVisible(view.ownershipSection());
    grab(view, "assistant-editor-ownership-school.png");
    picker->setCurrentIndex(0);
    Q_EMIT picker->activated(0);
    TestSupport::settle();
    EXPECT_FALSE(view.visibilityPart()->isHidden());
    EXPECT_TRUE(view.findChild<QRadioButton*>("assistantEditorPersonal")->isChecked()) << "the draft kept its visibility";
    // Hiding the part must not touch the draft: the value behind the chosen button is still stored
    // after both switches.
    EXPECT_EQ(view.model().draft().fields().visibility, "persoonlijk");
}

// Answers every call with one reply, from whichever thread calls.
class OneReplyFunctions final : public CloudBackend::Functions {
public:
    explicit OneReplyFunctions(AnyValue reply) : reply_(std::move(reply)) {}
    std::string region() const override { return "test"; }
    std::expected<AnyValue, CloudBackend::BackendError> call(std::string_view, const AnyValue&, std::chrono::milliseconds,
                                                            const DesktopCore::CancellationToken&) override
    {
        // Each call gets a copy of the same value, always as a successful answer. A refusal
        // therefore has to be written inside the reply, as a map with "error", and not as a
        // BackendError.
        return reply_;
    }
    std::expected<AnyValue, CloudBackend::BackendError> stream(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                                                              const CloudBackend::StreamMessageHandler&, const DesktopCore::CancellationToken& token) override
    {
        // The message handler is not called: a stream ends with the same reply as a plain call,
        // without any parts before it.
        return call(name, payload, timeout, token);
    }

private:
    // Const, so calls from several threads only read it.
    const AnyValue reply_;
};

// Save marks the editor saving and clears the footer's earlier failure; a saved assistant closes
// the editor, a refused save leaves it open with the failure in the footer and Save usable again.
TEST_F(AssistantsPage, SaveClearsTheFooterAndClosesTheEditorOnlyOnceSaved)
{
    using F = AssistantDraft::Fields;
    // Both replies arrive as successful calls, and the editor has to tell them apart by content:
    // "record" with an id means saved, "error" means refused.
    const struct {
        const char* what;
        AnyValue reply;
        bool closes;
    } cases[] = {
        {"saved", AnyValue(AnyValue::Map{{"record", AnyValue(AnyValue::Map{{"id", AnyValue("a-1")}})}}), true},
        {"refused", AnyValue(AnyValue::Map{{"error", AnyValue("Record is locked")}}), false},
    };
    for (const auto& c : cases) {
        SignedInContext teacher;
        teacher.uid = "u-1";
        teacher.realRoles = {"medewerker"};
        // Created with new because a saved editor is destroyed when it closes, which an object on
        // the stack would not survive. The QPointer shows afterwards whether that happened.
        const QPointer<AssistantEditorView> view = new AssistantEditorView(
            std::make_unique<AssistantEditorModel>(
                AssistantEditorModel::Environment{teacher, std::make_shared<OneReplyFunctions>(c.reply), {}, l10n.get()}, std::nullopt,
                AssistantEditorView::Kind::assistant, nullptr),
            {}, *l10n);
        auto& model = view->model();
        model.applyEditorReply(AnyValue::Map{});
        // With these four fields filled in, Save has to be enabled before the test starts it,
        // otherwise the disabled button after startSave() would prove nothing.
        model.draft().set(&F::name, std::string("Betoogcoach"));
        model.draft().set(&F::summary, std::string("Helpt bij betogen"));
        model.draft().set(&F::systemPrompt, std::string("Geef feedback."));
        model.draft().set(&F::model, std::string("gpt-x"));
        // An earlier failure is planted here, so the empty footer after startSave() shows that it
        // was cleared and not that there was none.
        model.setError("Upload mislukt");
        view->show();
        ASSERT_TRUE(view->saveButton()->isEnabled()) << c.what;

        // The checks that follow run before any further events, so they see the state while the
        // save is still under way.
        view->startSave();
        EXPECT_TRUE(model.saving()) << c.what;
        EXPECT_FALSE(model.error()) << c.what;
        EXPECT_TRUE(view->statusLabel()->text().isEmpty()) << c.what << ": the earlier failure is gone";
        EXPECT_FALSE(view->saveButton()->isEnabled()) << c.what << ": no second save while one runs";

        // The editor may disappear during the wait, so each turn asks whether it still exists
        // before reading its model.
        ASSERT_TRUE(spinUntil([&] { return !view || !view->model().saving(); })) << c.what;
        // Deferred deletions are delivered explicitly, so that a closed editor is really gone when
        // the pointer is read on the next line.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(view.isNull(), c.closes) << c.what;
        if (!view) continue;
        ASSERT_TRUE(view->model().error()) << c.what;
        EXPECT_EQ(view->statusLabel()->text(), QString::fromStdString(*view->model().error())) << c.what;
        EXPECT_TRUE(view->saveButton()->isEnabled()) << c.what << ": the draft may be saved again";
        // A refused editor stays alive, so the test has to delete it before the next case.
        delete view.data();
    }
}

// A row's minus button is labelled by the name without its storage prefix and takes every copy of
// that name out of its own list; the hint returns with the last row.
TEST_F(AssistantsPage, AnAttachmentsMinusButtonRemovesEveryCopyOfItsName)
{
    SignedInContext teacher;
    teacher.uid = "u-1";
    teacher.realRoles = {"medewerker"};
    AssistantEditorView view(std::make_unique<AssistantEditorModel>(AssistantEditorModel::Environment{teacher, {}, {}, l10n.get()}, std::nullopt,
                                                                    AssistantEditorModel::Kind::assistant, nullptr),
                             {}, *l10n);
    // The part up to and including the underscore is the storage prefix, so a row for this file
    // reads "rooster.pdf".
    const std::string rooster = "0b7c2f4e-5a1d-4c3b-9e8f-123456789abc_rooster.pdf";
    view.model().applyEditorReply(DesktopCore::AnyValue::Map{});
    // The two copies stand on either side of another file, so taking out just the first match, or
    // only neighbouring copies, would leave one behind.
    view.model().draft().set(&AssistantDraft::Fields::files, std::vector<std::string>{rooster, "les.pdf", rooster});
    view.model().draft().set(&AssistantDraft::Fields::images, std::vector<std::string>{rooster});
    // Rebuilt rows go with deferred deletion; only the rows now shown are counted.
    const auto settle = [] {
        TestSupport::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    view.resize(700, 900);
    view.show();
    settle();
    // Finds the buttons by what assistive technology reads: the delete text, a space and the short
    // name. The search is repeated on each call because a removal rebuilds the rows, after which
    // buttons found earlier may no longer exist.
    const auto buttons = [&](const std::string& shown) {
        QList<QPushButton*> out;
        for (auto* button : view.attachmentList(false)->findChildren<QPushButton*>())
            if (button->accessibleName() == text("COMMON.DELETE") + " " + QString::fromStdString(shown)) out.push_back(button);
        return out;
    };
    const auto roosterButtons = buttons("rooster.pdf");
    ASSERT_EQ(roosterButtons.size(), 2) << "one row per copy, named without the storage prefix";
    EXPECT_EQ(roosterButtons.front()->toolTip(), text("COMMON.DELETE"));
    // The label's object name carries the full stored name, while its text shows the short one.
    EXPECT_EQ(view.findChild<QLabel*>(QString::fromStdString("assistantEditorAttachment:" + rooster))->text(), "rooster.pdf");
    view.findChild<QScrollArea*>()->ensureWidgetVisible(view.attachmentList(false));
    TestSupport::settle();
    grab(view, "assistant-editor-attachments-before-removal.png");
    // One click on one of the two rows turns rooster, les.pdf, rooster into les.pdf alone.
    roosterButtons.front()->click();
    settle();
    EXPECT_EQ(view.model().draft().fields().files, std::vector<std::string>{"les.pdf"});
    EXPECT_EQ(view.model().draft().fields().images, std::vector<std::string>{rooster}) << "the image list keeps its own copy";
    EXPECT_TRUE(buttons("rooster.pdf").isEmpty());
    // While a row is left the hint does not exist, so null is expected here and not a hidden
    // label.
    EXPECT_EQ(view.findChild<QLabel*>("assistantEditorFilesHint"), nullptr) << "a row is left";
    ASSERT_EQ(buttons("les.pdf").size(), 1);
    buttons("les.pdf").front()->click();
    settle();
    EXPECT_TRUE(view.model().draft().fields().files.empty());
    auto* hint = view.findChild<QLabel*>("assistantEditorFilesHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    view.findChild<QScrollArea*>()->ensureWidgetVisible(view.attachmentList(false));
    settle();
    grab(view, "assistant-editor-attachments-removed.png");
}

} // namespace
// Converting a personal assistant: the workflows tab, the new workflow chosen and open in the AI
// editor, and the notice; when the library has gone meanwhile, the stored tab still follows.
TEST_F(AssistantsPage, AConvertedAssistantOpensInTheAiEditorAndTheStoredTabFollowsEvenWithoutTheScreen)
{
    for (const bool screenStays : {true, false}) {
        SCOPED_TRACE(screenStays ? "the screen stays" : "the screen goes");
        // Each pass starts with "assistants" stored, so "workflows" afterwards can only come from
        // the conversion of that same pass.
        ASSERT_TRUE(defaults.defaults()->set("native.assistants.tab", DesktopCore::JSONValue("assistants")));
        auto& screen = openLibrary();
        // The model is read through this pointer after the window has gone, so it must not depend
        // on the window for its life. It stays valid until the models are discarded at the end of
        // the pass.
        auto* model = screen.model();
        const auto convertible = std::ranges::find_if(model->assistants(), [&](const AssistantItem& item) { return model->canConvertToWorkflow(item); });
        ASSERT_NE(convertible, model->assistants().end()) << "the fixture: the teacher has a personal assistant";
        // Copied, because the conversion may change the list the iterator points into.
        const auto item = *convertible;
        // The ids from before the conversion. The new workflow is the one whose id is missing from
        // this set, so its name or place in the list does not matter.
        std::set<std::string> before;
        for (const auto& workflow : model->workflows()) before.insert(workflow.recordID);
        screen.actions().convert(item);
        EXPECT_TRUE(model->busy());
        // The window goes while the conversion is still busy. From here on the screen reference
        // must not be used in this pass, which is why the shared checks go through the model and
        // the stored defaults.
        if (!screenStays) window.reset();
        ASSERT_TRUE(spinUntil([&] { return !model->busy(); })) << model->error().value_or("");
        ASSERT_FALSE(model->error()) << *model->error();
        EXPECT_EQ(defaults.defaults()->string("native.assistants.tab"), std::optional<std::string>("workflows"));
        EXPECT_EQ(model->notice(), std::optional<std::string>(text("ASSISTANTS.TO_WORKFLOW.HINT").toStdString()));
        if (screenStays) {
            TestSupport::settle();
            EXPECT_EQ(screen.tab(), AssistantTab::workflows);
            const auto created = std::ranges::find_if(model->workflows(), [&](const AssistantItem& w) { return !before.contains(w.recordID); });
            ASSERT_NE(created, model->workflows().end());
            ASSERT_NE(screen.detailView(), nullptr) << "the new workflow is chosen";
            // The id is the AI editor's prefix plus the item's own id, so this proves that the
            // editor is open for the new workflow and not for an empty one.
            EXPECT_EQ(screen.shownSheetID(), std::optional<std::string>("workflow-editor-ai:" + created->id()));
        }
        // The window goes before the models it shows, in the same order as in TearDown. Without
        // the discard the second pass could meet the notice and lists of the first.
        window.reset();
        AssistantsModel::discardAllForTesting();
    }
    (void)defaults.defaults()->remove("native.assistants.tab");
}

// A chat of the detail pane's list opens in the window.
TEST_F(AssistantsPage, OpenChatSwitchesTheWindowToTheChat)
{
    auto& screen = openLibrary();
    screen.actions().openChat("chat-uit-de-bibliotheek");
    // The destination is compared without waiting, so the switch has to happen within the call.
    // Whether the chat's content loads is not part of this check.
    EXPECT_EQ(window->workspaceWindow()->workspace().destination(), Destination::chat("chat-uit-de-bibliotheek"));
}

} // namespace Korvane
