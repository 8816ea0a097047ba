// The workflow editor as people reach it from the library of the signed-in window, against
// korvane-backend with the demo seed, offscreen: a blank workflow from the workflows tab's "+"
// menu with its validation banner, wired, named in the settings sheet, saved and published; the
// sheet of each kind of step, opened from the step list; a template from the same menu; the seeded
// workflow opened from its item menu in Arabic, with its published version and newer draft, and kept
// on screen read-only when reading it again fails; a
// workflow made with AI from the same menu (a fake model server proposing), and an assistant
// converted from its menu into a workflow the model is asked to rework, in Arabic.

#include "Korvane/Assistants/Library/AssistantTools.h"
#include "Korvane/AssistantsPage/AssistantsScreen.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Localisation/WidgetLanguagePlatform.h"
#include "Korvane/Records/AssistantTabs.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SystemColourScheme.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/WorkflowEditor/WorkflowAiPanel.h"
#include "Korvane/WorkflowEditor/WorkflowEditorView.h"
#include "Korvane/WorkflowEditor/WorkflowIntakeSheet.h"
#include "Korvane/WorkflowEditor/WorkflowSettingsSheet.h"
#include "Korvane/WorkflowEditor/WorkflowStepSheet.h"
#include "Korvane/WorkflowGraph/WorkflowGraph.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Server/AssistantLibraryFunctions.h"
#include "CloudBackend/Server/RunPolicyFunctions.h"

#include "support/MirroredWindowTest.h"
#include "support/SymbolInk.h"

#include "DesktopCore/JSONValue.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace Korvane {
namespace {

using CloudBackend::Source;
using Korvane::SessionTesting::spinUntil;
using TestSupport::grab;

// Passes every call on; while `failReads` is set, each "read" fails as an unreachable backend would.
class SwitchedReads final : public CloudBackend::Functions {
public:
    // The wrapper shares ownership of the functions it wraps, so they live as long as the window's
    // services hold this object. Region, plain calls and streams all go to the same inner object,
    // which keeps its state across a failure that is switched on and off.
    explicit SwitchedReads(std::shared_ptr<CloudBackend::Functions> inner) : inner_(std::move(inner)) {}
    std::string region() const override { return inner_->region(); }
    std::expected<DesktopCore::AnyValue, CloudBackend::BackendError>
    call(std::string_view name, const DesktopCore::AnyValue& payload, std::chrono::milliseconds timeout,
         const DesktopCore::CancellationToken& token) override
    {
        // A request may arrive bare or wrapped in a "data" map, and the action is looked up in
        // whichever map holds it. So {"data":{"action":"read"}} and {"action":"read"} both give
        // "read", while a "data" that is no map leaves the payload itself to be searched.
        const DesktopCore::AnyValue& sent = payload["data"] && payload["data"]->mapValue() ? *payload["data"] : payload;
        const auto* action = sent["action"];
        // Each step is checked before the next one uses it, so a payload without an action, or
        // with one that is not a string, goes on to the backend. Any other action, a write for
        // example, still works while reads fail.
        if (failReads && action && action->stringValue() && *action->stringValue() == "read") {
            // The failure is returned as a value, as the interface asks, not thrown. It carries a
            // status, the service and a refused connection together, so a caller that looks at any
            // of the three sees an unreachable backend. The inner functions are not reached.
            CloudBackend::BackendError failure;
            failure.code = CloudBackend::StatusCode::unavailable;
            failure.service = CloudBackend::Service::functions;
            failure.connection = CloudBackend::ConnectionFailure::refused;
            return std::unexpected(failure);
        }
        return inner_->call(name, payload, timeout, token);
    }
    std::expected<DesktopCore::AnyValue, CloudBackend::BackendError>
    stream(std::string_view name, const DesktopCore::AnyValue& payload, std::chrono::milliseconds timeout,
           const CloudBackend::StreamMessageHandler& onMessage, const DesktopCore::CancellationToken& token) override
    {
        // Streams pass through whatever `failReads` says; the switch applies to plain calls.
        return inner_->stream(name, payload, timeout, onMessage, token);
    }
    // Atomic because a test sets it while a call may be running on another thread. It starts off,
    // so the editor can first load normally and then be cut off, and it takes effect from the next
    // call without the window being rebuilt.
    std::atomic<bool> failReads = false;

private:
    std::shared_ptr<CloudBackend::Functions> inner_;
};

// Fixture for the editor tests. One backend and one fake model server serve the whole suite, while
// each test opens its own signed-in window through openWorkflows and reaches the editor with
// loadedEditor. What a test writes to the backend or scripts on the model server can therefore
// still be there for the next one, which is why some tests compare with a count or a copy taken
// beforehand.
class WorkflowEditorWindow : public TestSupport::MirroredWindowTest {
protected:
    // The base suite is set up first because the lines after it use its backend. The AI functions
    // are registered with the address of the fake model server, so a request for a proposal goes
    // from the editor through the backend to the scripted "api/chat" reply. The "api/tags" reply
    // lists one model by name.
    static void SetUpTestSuite()
    {
        SignedInWindowTest::SetUpTestSuite();
        CloudBackend::registerAssistantLibraryFunctions(*backend().local);
        CloudBackend::registerRunPolicyFunctions(*backend().local);
        CloudBackend::registerAssistantAiFunctions(*backend().local, ollama().baseURL());
        ollama().script("api/tags", TestSupport::FakeOllamaReply::json(R"({"models":[{"name":"workflow-model"}]})"));
    }
    // The model server proposes start, one model step and end; `repeated` gives two steps one id.
    static void propose(const char* name, bool repeated)
    {
        // The chosen id fills three places: the middle step's own id, the target of l1 and the
        // source of l2. With "m" the route is s to m to e. With "s" two steps share an id and l1
        // runs from s to s, which the editor has to refuse.
        const char* middle = repeated ? "s" : "m";
        const auto proposal = QStringLiteral(
                                  R"({"proposed":{"naam":"%1","systeemPrompt":"Je geeft feedback.","nodes":[{"id":"s","type":"start","label":"Start"},)"
                                  R"({"id":"%2","type":"llm","label":"Feedback geven","config":{"systemPrompt":"Geef feedback op het verslag."}},)"
                                  R"({"id":"e","type":"end","label":"Einde"}],"edges":[{"id":"l1","source":"s","target":"%2"},{"id":"l2","source":"%2","target":"e"}]},)"
                                  R"("explanation":"Een start, een feedbackstap en een einde."})")
                                  .arg(QString::fromUtf8(name), QString::fromUtf8(middle))
                                  .toStdString();
        // The proposal goes in as text, not as an object, so writing the outer JSON escapes its
        // quotes: the reply is an assistant message whose content is itself a JSON document.
        // `done` marks the answer as complete.
        const auto body = DesktopCore::JSONValue::object(
            {{"message", DesktopCore::JSONValue::object({{"role", "assistant"}, {"content", proposal}})}, {"done", true}});
        ollama().script("api/chat", TestSupport::FakeOllamaReply::json(body.jsonString()));
    }
    // Waits for the model's answer and then lets the window redraw. The result is false when the
    // wait ran out with the AI still busy. Call it after the request has started: with nothing
    // under way it returns true at once and proves nothing about an answer.
    static bool answered(WorkflowEditorView& editor)
    {
        const bool done = spinUntil([&] { return !editor.model().aiBusy(); });
        TestSupport::settle();
        return done;
    }
    void TearDown() override
    {
        // The window goes first, since its screens use the library models that the next line
        // discards. The base class tears down what is left, after nothing of the window can call
        // on it any more.
        window.reset();
        AssistantsModel::discardAllForTesting();
        MirroredWindowTest::TearDown();
    }

    // "Assistenten" in the sidebar, the workflows tab of the loaded library.
    AssistantsContent& openWorkflows(std::optional<WorkspaceServices> services = std::nullopt)
    {
        // With services given, the window runs on those, for instance with a wrapped backend;
        // without them it uses the fixture's own. They are moved in, so a test that wants to steer
        // one of them later must keep its own pointer to it.
        auto& shown = services ? openWindow(std::move(*services)) : openWindow();
        EXPECT_TRUE(spinUntil([&] {
            const auto entries = shown.workspace().navigationEntries();
            return std::ranges::any_of(entries, [](const NavigationEntry& entry) { return entry.destination.kind == Destination::Kind::assistants; });
        }));
        // Set only after the sidebar has listed the assistants entry, which the wait above looks
        // for.
        shown.workspace().setDestination({Destination::Kind::assistants, {}});
        // The page comes once the closed-mode check that choosing it starts has allowed it.
        (void)spinUntil([&] { return shown.assistantsScreen() && shown.assistantsScreen()->content(); });
        auto* screen = shown.assistantsScreen() ? shown.assistantsScreen()->content() : nullptr;
        // This function returns a reference, so it cannot use a fatal ASSERT, which needs a
        // function returning void. Throwing ends the test with a failure that has a message, where
        // going on would dereference a null page.
        if (!screen) throw std::runtime_error("the library page did not open");
        // Both conditions are needed: the rows have to be there for tests that select a seeded
        // workflow, and the right to create for those that use the "+" menu straight after this
        // returns.
        EXPECT_TRUE(spinUntil([&] { return screen->model() && screen->model()->loaded() && screen->model()->canCreate(); }));
        screen->setTab(AssistantTab::workflows);
        TestSupport::settle();
        return *screen;
    }
    // Gives the editor the library has open once its first load has ended, whether that load
    // succeeded or failed. It returns null when no editor is open or when the open one is of
    // another kind, so callers assert on the pointer before they use it. The wait covers loading
    // alone, not a save or an AI request.
    static WorkflowEditorView* loadedEditor(AssistantsContent& screen)
    {
        auto* editor = qobject_cast<WorkflowEditorView*>(screen.assistantEditor());
        if (!editor) return nullptr;
        EXPECT_TRUE(spinUntil([&] { return !editor->model().loading(); }));
        TestSupport::settle();
        return editor;
    }
    // The titles are read from the list's own model, so this is what the rows show and in which
    // order, not what the workflow model holds. Tests compare the two orders through it after a
    // move, a restore or a failed load.
    static QStringList stepRows(WorkflowEditorView& editor)
    {
        QStringList out;
        const auto* rows = editor.stepList()->model();
        for (int row = 0; row < rows->rowCount(); ++row) out << rows->index(row, 0).data().toString();
        return out;
    }
};

// One editor is taken through its whole life, and the stages build on each other: the refused save
// leaves the status text that is checked again during the real save, its settings sheet gives the
// workflow its name, and the loose steps that cause the four issues are removed before the route
// is wired. Moving a stage changes what the later ones find.
TEST_F(WorkflowEditorWindow, ABlankWorkflowFromThePlusMenuIsWiredNamedAndSaved)
{
    auto& screen = openWorkflows();
    auto* plus = screen.newItemButton();
    ASSERT_TRUE(plus && plus->isVisible());
    auto* blank = plus->menu()->findChild<QAction*>("assistantNewWorkflow");
    ASSERT_NE(blank, nullptr);
    blank->trigger();
    auto* editor = loadedEditor(screen);
    ASSERT_NE(editor, nullptr);
    auto& model = editor->model();
    EXPECT_EQ(editor->titleLabel()->text(), text("SHARED.WORKFLOW.NEW_TITLE"));
    EXPECT_EQ(editor->stateLabel()->text(), text("SHARED.WORKFLOW.DRAFT"));
    EXPECT_EQ(editor->stateSymbol()->property("shownSymbol").toByteArray(), "pencil.and.list.clipboard") << "a new workflow is a draft";
    EXPECT_EQ(editor->settingsButton()->toolTip(), text("SHARED.WORKFLOW.SETTINGS"));
    // The two rows are the start and the end that a blank workflow begins with.
    EXPECT_EQ(stepRows(*editor).size(), 2);
    EXPECT_TRUE(editor->banner()->isVisible()) << "start and end are not linked yet";
    EXPECT_TRUE(editor->findChild<QFrame*>("workflowBannerDivider")->isVisible()) << "a line over the banner";
    EXPECT_FALSE(editor->bannerText()->text().contains(text("SHARED.WORKFLOW.VALIDATION_MORE", {{"count", "1"}})));
    ASSERT_LT(model.validation().messages.size(), 4u);
    EXPECT_FALSE(editor->bannerMore()->isVisible()) << "fewer than four issues are all listed";

    // Two loose steps make four issues: the banner lists three and says how many more.
    auto* addLlm = editor->addButton()->menu()->findChild<QAction*>("workflowAdd_llm");
    auto* addApproval = editor->addButton()->menu()->findChild<QAction*>("workflowAdd_approval");
    ASSERT_TRUE(addLlm && addApproval);
    addLlm->trigger();
    // A step added while another is selected is linked in after it, as the wiring further down
    // shows. Clearing the selection keeps the approval step loose, so it brings an issue of its
    // own and the total comes to four.
    editor->select(std::nullopt);
    addApproval->trigger();
    TestSupport::settle();
    // Exactly four matters here: three lines are listed and 4 - 3 = 1 is left for the "more" text,
    // whose count is checked below. The assertion also covers the indexing of messages 0 to 2.
    ASSERT_EQ(model.validation().messages.size(), 4u);
    const auto lines = editor->bannerText()->text().split('\n');
    ASSERT_EQ(lines.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i], QString::fromStdString(model.validation().messages[static_cast<std::size_t>(i)]));
    EXPECT_TRUE(editor->bannerMore()->isVisible());
    EXPECT_EQ(editor->bannerMore()->text(), text("SHARED.WORKFLOW.VALIDATION_MORE", {{"count", "1"}}));
    // The title and the issues in the callout size, the title semibold; how many more one step smaller, in the
    // secondary colour.
    EXPECT_DOUBLE_EQ(editor->bannerTitle()->font().pointSizeF(), calloutFont(editor->font()).pointSizeF());
    EXPECT_EQ(editor->bannerTitle()->font().weight(), QFont::DemiBold);
    EXPECT_DOUBLE_EQ(editor->bannerText()->font().pointSizeF(), calloutFont(editor->font()).pointSizeF());
    EXPECT_DOUBLE_EQ(editor->bannerMore()->font().pointSizeF(), captionFont(editor->font()).pointSizeF());
    EXPECT_EQ(editor->bannerMore()->foregroundRole(), QPalette::PlaceholderText);
    {
        // What a person sees: the darkest ink of each line is its role's colour as drawn on the banner's ground
        // (the secondary colour is translucent), so the count of more is grey beside the issues in the text colour.
        const auto shown = grab(*editor, "workflow-editor-banner.png");
        // Scans the part of the window's picture that the widget covers and keeps the pixel with
        // the lowest lightness. Starting from white, it finds dark text on a light ground, and a
        // label with no ink gives back the lightest pixel or white. The rectangle is in the
        // editor's logical coordinates and used directly as pixel positions, so the picture must
        // have one pixel for each.
        const auto darkest = [&](const QWidget* widget) {
            QColor ink = Qt::white;
            const QRect area(widget->mapTo(editor, QPoint()), widget->size());
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (const auto c = shown.pixelColor(x, y); c.lightness() < ink.lightness()) ink = c;
            return ink;
        };
        const auto drawn = [](const QWidget* widget, QPalette::ColorRole role) {
            const auto ink = widget->palette().color(role);
            const auto ground = widget->palette().color(QPalette::Window);
            // Plain alpha blending, channel by channel. Black at an alpha of 0.5 on a white ground
            // gives 0 * 0.5 + 1 * 0.5 = 0.5, a middle grey; at an alpha of 1 the ground has no
            // part in it. Comparing with the bare role colour would ignore this and expect too
            // dark an ink.
            const auto mix = [a = ink.alphaF()](float over, float under) { return over * a + under * (1 - a); };
            return QColor::fromRgbF(mix(ink.redF(), ground.redF()), mix(ink.greenF(), ground.greenF()),
                                    mix(ink.blueF(), ground.blueF()));
        };
        struct Line {
            const char* name;
            QLabel* label;
            QPalette::ColorRole role;
        };
        // Guards the comparison below. The two colours as drawn must lie more than 48 apart in
        // lightness, three times the tolerance of 16, so a label painted in the other one's colour
        // is at least 32 outside what is accepted. With closer colours the check could pass for
        // the wrong role.
        ASSERT_GT(std::abs(drawn(editor, QPalette::WindowText).lightness() -
                           drawn(editor, QPalette::PlaceholderText).lightness()),
                  48);
        for (const auto& l : {Line{"the issues", editor->bannerText(), QPalette::WindowText},
                              Line{"how many more", editor->bannerMore(), QPalette::PlaceholderText}})
            EXPECT_NEAR(darkest(l.label).lightness(), drawn(l.label, l.role).lightness(), 16) << l.name;
    }
    // A step with issues is marked in its row, every issue on a line of its tooltip.
    const auto* list = editor->stepList()->model();
    // New steps come after the existing ones in the list, and the last row is taken as one with
    // issues. The row's identifier, kept under Qt::UserRole + 1, is the key into stepIssues; at()
    // throws if the model has no issues for that step.
    const auto lastRow = list->index(list->rowCount() - 1, 0);
    const auto& lastIssues = model.validation().stepIssues.at(lastRow.data(Qt::UserRole + 1).toString().toStdString());
    ASSERT_FALSE(lastIssues.empty());
    EXPECT_EQ(lastRow.data(Qt::ToolTipRole).toString().split('\n').size(), static_cast<qsizetype>(lastIssues.size()));
    EXPECT_EQ(lastRow.data(Qt::ToolTipRole).toString().split('\n').front(), QString::fromStdString(lastIssues.front()));
    // Four steps: the start, the end and the two loose ones added above.
    EXPECT_EQ(editor->stepCount()->text(), "4 " + text("SHARED.WORKFLOW.STEPS_COUNT"));
    // The add menu: the core group, then the logic group; no start and no function step.
    QStringList offered;
    // The menu is flattened to one list, so that order and grouping are compared together.
    // Headings are separators and get a "# " in front; for the actions the first 12 characters,
    // "workflowAdd_", are cut off, which turns "workflowAdd_llm" into "llm".
    for (const auto* action : editor->addButton()->menu()->actions())
        offered << (action->isSeparator() ? "# " + action->text() : action->objectName().mid(12));
    EXPECT_EQ(offered, (QStringList{"# " + text("SHARED.WORKFLOW.NODE_GROUP_CORE"), "llm", "subagent", "evaluate", "note", "end",
                                    "# " + text("SHARED.WORKFLOW.NODE_GROUP_LOGIC"), "condition", "approval", "passthrough"}));
    // The selected step's pane lists its issues under the validation title.
    editor->select(lastRow.data(Qt::UserRole + 1).toString().toStdString());
    TestSupport::settle();
    EXPECT_EQ(editor->findChildren<QWidget*>("workflowStepIssue").size(), static_cast<qsizetype>(lastIssues.size()));
    grab(*editor, "workflow-editor-issues.png");

    // Save is refused while the graph has issues, and nothing is stored.
    editor->saveButton()->click();
    TestSupport::settle();
    EXPECT_EQ(editor->statusText()->text(), text("SHARED.WORKFLOW.FILL_REQUIRED"));
    EXPECT_TRUE(editor->statusText()->isVisible());
    auto* errorSymbol = editor->findChild<QLabel*>("workflowStatusSymbol");
    ASSERT_NE(errorSymbol, nullptr);
    EXPECT_TRUE(errorSymbol->isVisible() && !errorSymbol->pixmap().isNull()) << "the error carries its triangle";
    EXPECT_TRUE(editor->findChild<QLabel*>("workflowValidationSymbol")->isVisible()) << "the banner carries its triangle";
    ASSERT_NE(editor->settingsSheet(), nullptr) << "a blank name opens the settings";
    auto* settings = qobject_cast<WorkflowSettingsSheet*>(editor->settingsSheet());
    EXPECT_FALSE(settings->applyButton()->isEnabled()) << "no Save without a name";
    // The typed name has blanks on both sides. The title and the stored name are compared further
    // down without them, so applying the sheet must trim.
    QTest::keyClicks(settings->nameField(), "  Toetsvoorbereiding ");
    EXPECT_TRUE(settings->applyButton()->isEnabled());
    // The description stands two lines high at least and grows to four, then scrolls.
    auto* summary = settings->findChild<QPlainTextEdit*>("workflowSettingsSummary");
    ASSERT_NE(summary, nullptr);
    const auto summaryWith = [&](const char* typed) {
        summary->setPlainText(QString::fromUtf8(typed));
        TestSupport::settle();
        return summary->height();
    };
    const int twoLines = summaryWith("");
    EXPECT_EQ(summaryWith("a\nb"), twoLines);
    EXPECT_LT(twoLines, summaryWith("a\nb\nc\nd"));
    EXPECT_EQ(summaryWith("a\nb\nc\nd"), summaryWith("a\nb\nc\nd\ne\nf\ng"));
    summary->clear();
    // The owners on offer come from the backend: a teacher owns personally and picks who sees it.
    ASSERT_TRUE(spinUntil([&] { return settings->scopesLoaded(); }));
    TestSupport::settle();
    EXPECT_EQ(settings->findChild<QComboBox*>("workflowSettingsOwner"), nullptr) << "no choice of owner with personal alone";
    auto* personal = settings->findChild<QRadioButton*>("workflowSettingsVisibility_persoonlijk");
    ASSERT_NE(personal, nullptr);
    personal->click();
    // Viewing files switched off hides adding them.
    settings->findChild<QCheckBox*>("workflowSettingsViewFiles")->click();
    TestSupport::settle();
    EXPECT_EQ(settings->findChild<QCheckBox*>("workflowSettingsAddFiles"), nullptr);
    // Each tool explains itself in the words of this edition.
    auto* weather = settings->findChild<QCheckBox*>("workflowSettingsTool_get_weather");
    ASSERT_NE(weather, nullptr);
    // The expected text comes from the same catalogue lookup the sheet would need, so the check
    // holds in whichever language and edition the tests run. The assertion after it catches a
    // missing entry before the optional is read.
    const auto explained = AssistantTools::explanation("get_weather", *l10n);
    ASSERT_TRUE(explained) << "the catalogues explain the weather tool";
    EXPECT_EQ(weather->toolTip().toStdString(), *explained);
    grab(*settings, "workflow-settings.png");
    settings->applyButton()->click();
    TestSupport::settle();
    EXPECT_EQ(editor->titleLabel()->text(), "Toetsvoorbereiding");
    ASSERT_TRUE(model.fields().governance);
    // Compared as JSON with sorted keys, so the order in which the map was filled plays no part. A
    // personal owner leaves the school and the tenant empty, but both keys are present.
    EXPECT_EQ(sortedJSONText(DesktopCore::AnyValue(*model.fields().governance)),
              R"j({"ownerSchoolId":"","ownerTenant":"","ownership":"personal","zichtbaarheid":"persoonlijk"})j");
    EXPECT_FALSE(model.fields().canViewFiles);

    // The loose steps go; the start's route leads to a new step, which leads on to the end.
    for (const auto& step : std::vector(model.fields().steps))
        if (step.type == "llm" || step.type == "approval") model.removeStep(step.id);
    // The loop above walks a copy of the steps, because removeStep changes the list itself. With
    // the start selected, the new step is placed on its route: before, the start and the end stood
    // apart; afterwards the start leads to the new step and that one to the end. This is the
    // difference from adding with nothing selected.
    editor->select(model.fields().steps.front().id);
    addLlm->trigger();
    TestSupport::settle();
    // The message after << is evaluated only when the check fails. That matters here, since a
    // workflow that passes has no messages and front() on an empty list would be undefined.
    EXPECT_TRUE(model.validation().passes()) << model.validation().messages.front();
    EXPECT_FALSE(editor->banner()->isVisible());
    const auto pickers = editor->routePickers();
    // The pickers come in a fixed order: index 0 is the normal next step, 1 the fallback and 2 the
    // route on an error. The new step took over the way to the end as its next step, while its
    // fallback is still open.
    ASSERT_EQ(pickers.size(), 3u) << "next, fallback and error";
    EXPECT_EQ(pickers[0]->currentText(), text("SHARED.WORKFLOW.NODE_END"));
    EXPECT_EQ(pickers[1]->currentText(), text("NATIVE.ASSISTANTS.WORKFLOW_NOT_CONNECTED"));
    for (int option = 0; option < pickers[0]->count(); ++option)
        EXPECT_FALSE(pickers[0]->itemText(option).isEmpty()) << "an unlabelled step is named by its type";
    EXPECT_EQ(stepRows(*editor).first(), text("SHARED.WORKFLOW.NODE_START")) << "an unlabelled step is titled by its type";
    EXPECT_EQ(editor->stepList()->model()->index(0, 0).data(Qt::UserRole + 2).toString(), text("SHARED.WORKFLOW.NODE_START"));
    EXPECT_FALSE(editor->changesLabel()->isHidden());
    // The state line and its changes note in the caption size, under the larger title.
    for (const auto* part : {editor->stateLabel(), editor->changesLabel()})
        EXPECT_DOUBLE_EQ(part->font().pointSizeF(), captionFont(editor->font()).pointSizeF())
            << part->objectName().toStdString();
    {
        const auto image = grab(*editor, "workflow-editor.png");
        auto* changes = editor->changesLabel();
        const auto orange = Appearance::tone(Appearance::Tone::warning, changes->palette());
        // Small text is mostly edge pixels, blended with the ground: its strongly coloured pixels carry the tone's hue.
        const auto orangeInk = TestSupport::countPixels(
            image, QRect(changes->mapTo(editor, QPoint()), changes->size()), [&](const QColor& pixel) {
                // A pixel counts when its saturation is above 90 of 255 and its hue lies within 15
                // degrees of the warning tone. Greys have no hue, and the saturation test rules
                // them out, so plain text in black or grey adds nothing to the count.
                return pixel.hsvSaturation() > 90 && std::abs(pixel.hsvHue() - orange.hsvHue()) < 15;
            });
        EXPECT_GT(orangeInk, 20) << "unsaved changes are said in orange";
    }

    // Only the write's own reload may list the workflow, and the write ends after it has.
    const auto listed = [&] {
        return std::ranges::any_of(screen.model()->workflows(), [&](const AssistantItem& item) { return item.recordID == model.workflowID(); });
    };
    // With the library's model stopped, neither its polling nor its listeners can bring in the new
    // workflow. If the row appears all the same, the save itself has caused the reload.
    screen.model()->stop();
    // The guard starts the model again when the test body ends, also when an assertion leaves it
    // early. That is before TearDown closes the window, so `screen` is still there.
    const auto listenAgain = qScopeGuard([&] { screen.model()->start(); });
    ASSERT_FALSE(listed());
    // A shortcut is delivered to the active window. Sent to an inactive one, Ctrl+S could be lost
    // and the test would blame the save.
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    QTest::keySequence(editor, QKeySequence::Save);
    // Checked before any events are processed: the key press starts the write synchronously and
    // its answer can come in only later, so the states in between can be observed here.
    EXPECT_TRUE(model.saving()) << "Ctrl+S saves the draft";
    EXPECT_TRUE(editor->busyIndicator()->isVisible()) << "the status bar spins while saving";
    EXPECT_EQ(editor->busyIndicator()->accessibleName(), text("SHARED.WORKFLOW.SAVING"));
    EXPECT_EQ(editor->statusText()->text(), text("SHARED.WORKFLOW.FILL_REQUIRED")) << "the last report stands until this write's own";
    EXPECT_TRUE(editor->statusText()->isVisible());
    // The list is sampled inside the wait, just before `saving` is read, so the last sample
    // belongs to the moment at which the save was seen to be over. Looking after the wait would
    // also accept a reload that came in late.
    bool listedWhenDone = false;
    ASSERT_TRUE(spinUntil([&] {
        listedWhenDone = listed();
        return !model.saving();
    }));
    EXPECT_TRUE(listedWhenDone) << "saving lasts until the library has reloaded";
    EXPECT_EQ(model.notice(), l10n->text("SHARED.WORKFLOW.SAVED")) << model.error().value_or("");
    TestSupport::settle();
    EXPECT_FALSE(editor->busyIndicator()->isVisible());
    EXPECT_EQ(editor->noticeText()->text(), text("SHARED.WORKFLOW.SAVED"));
    EXPECT_TRUE(editor->noticeText()->isVisible());
    EXPECT_FALSE(editor->statusText()->isVisible()) << "the earlier refusal is gone";
    EXPECT_TRUE(editor->changesLabel()->isHidden());
    // Read from the backend itself, so the check is on what was written and not on what the editor
    // holds in memory. The three nodes are the start, the added step and the end.
    const auto stored = backend().local->firestore()->document("workflows/" + model.workflowID()).get(Source::server);
    ASSERT_TRUE(stored && stored->exists());
    EXPECT_EQ(*stored->get("naam")->stringValue(), "Toetsvoorbereiding");
    EXPECT_EQ(stored->get("nodes")->arrayValue()->size(), 3u);
    EXPECT_FALSE(editor->restoreButton()->isEnabled()) << "nothing to restore right after a save";

    // A published workflow closes the editor and the library lists it as published.
    const QPointer<WorkflowEditorView> shownEditor(editor);
    // Copied now, because the model goes with the editor, while the identifier is needed for the
    // checks after the window has closed.
    const auto workflowID = model.workflowID();
    // Called directly with true, it goes straight on to publishing: the next line already sees it
    // under way, with no question answered in between.
    editor->requestPublish(true);
    EXPECT_TRUE(model.publishing());
    ASSERT_TRUE(spinUntil([&] { return shownEditor.isNull(); })) << "publishing closes the window";
    EXPECT_EQ(screen.assistantEditor(), nullptr);
    const auto published = backend().local->firestore()->document("workflows/" + workflowID).get(Source::server);
    ASSERT_TRUE(published && published->exists());
    EXPECT_EQ(published->get("activeVersion")->numberValue().value_or(-1), 1.0);
    // The stored document and the library's list are checked separately, as the list is filled by
    // its own reload and may follow a little later. The row must carry the active version and not
    // merely exist, since the draft was already listed after the save.
    ASSERT_TRUE(spinUntil([&] {
        return std::ranges::any_of(screen.model()->workflows(), [&](const AssistantItem& item) {
            return item.recordID == workflowID && item.data.contains("activeVersion");
        });
    }));
    grab(*screen.window(), "workflow-editor-published.png");
}

// The owners arriving from the backend and a switch of rights redraw only their own sections:
// the name being typed keeps its field, its focus and its cursor.
TEST_F(WorkflowEditorWindow, TheSettingsKeepTheFieldBeingTypedInWhileOtherSectionsChange)
{
    auto& screen = openWorkflows();
    screen.newItemMenu()->findChild<QAction*>("assistantNewWorkflow")->trigger();
    auto* editor = loadedEditor(screen);
    ASSERT_NE(editor, nullptr);
    editor->settingsButton()->click();
    TestSupport::settle();
    auto* settings = qobject_cast<WorkflowSettingsSheet*>(editor->settingsSheet());
    ASSERT_NE(settings, nullptr);
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    // The pointer is kept to compare identity later. If a section change rebuilt this field,
    // nameField() would return another object even though the text looked the same.
    QLineEdit* name = settings->nameField();
    name->setFocus();
    QTest::keyClicks(name, "Toets");
    // The cursor is put in the middle, between "To" and "ets". A field that was rebuilt or given
    // its text again would have the cursor at the end, position 5, so 2 tells an untouched field
    // from a refilled one.
    name->setCursorPosition(2);
    ASSERT_TRUE(spinUntil([&] { return settings->scopesLoaded(); }));
    TestSupport::settle();
    // Run after each change in another section. Identity, focus, cursor and text are checked
    // apart, because each can be lost while the others survive: giving a field its own text again,
    // for example, keeps the first two and moves the cursor.
    const auto typing = [&](const char* after) {
        EXPECT_EQ(settings->nameField(), name) << after;
        EXPECT_EQ(QApplication::focusWidget(), name) << after;
        EXPECT_EQ(name->cursorPosition(), 2) << after;
        EXPECT_EQ(name->text(), "Toets") << after;
    };
    typing("the owners came in");
    EXPECT_NE(settings->findChild<QGroupBox*>("workflowSettingsOwnership"), nullptr) << "a teacher chooses who sees it";
    settings->findChild<QCheckBox*>("workflowSettingsViewImages")->toggle();
    TestSupport::settle();
    typing("viewing images was switched off");
    EXPECT_EQ(settings->findChild<QCheckBox*>("workflowSettingsAddImages"), nullptr);
    settings->findChild<QCheckBox*>("workflowSettingsViewImages")->toggle();
    TestSupport::settle();
    typing("viewing images was switched on");
    // The switch for adding images is back in its place, from top to bottom.
    std::vector<const QCheckBox*> shown;
    for (const auto* check : settings->findChild<QGroupBox*>("workflowSettingsRights")->findChildren<QCheckBox*>())
        if (check->isVisibleTo(settings)) shown.push_back(check);
    // Sorted by vertical position, because findChildren follows the order in which the objects
    // were added, and a switch that was removed and made again would come last there. The sort
    // shows where it stands on the screen.
    std::ranges::sort(shown, {}, [](const QCheckBox* check) { return check->y(); });
    QStringList rights;
    for (const auto* check : shown) rights << check->objectName();
    EXPECT_EQ(rights, (QStringList{"workflowSettingsViewFiles", "workflowSettingsViewImages", "workflowSettingsAddFiles", "workflowSettingsAddImages"}));
    grab(*settings, "workflow-settings-typing.png");
    settings->reject();
}

// The chat models on offer are those of the workspace when the sheet draws, not when the editor
// opened; the tools follow the chosen model's provider among them, and a tool it does not offer
// leaves the list as soon as it is switched off.
TEST_F(WorkflowEditorWindow, TheSettingsOfferTheModelsOfNowAndDropAToolSwitchedOffThatIsNotOffered)
{
    auto& screen = openWorkflows();
    screen.newItemMenu()->findChild<QAction*>("assistantNewWorkflow")->trigger();
    auto* opened = loadedEditor(screen);
    ASSERT_NE(opened, nullptr);
    // The list is captured by reference, so the environment gives its contents at the moment of
    // each call. It starts with a model that has no provider; the editor is loaded with that and
    // the list is replaced before the sheet is made. A sheet that used the earlier list would show
    // one model and the wrong tools.
    std::vector<DesktopModel> offered{{"chosen", "Chosen", "", false, {}}};
    auto environment = opened->model().environment();
    environment.availableModels = [&offered] { return offered; };
    // A separate model, so the replaced environment does not reach the window's own editor. The
    // order of declaration matters: the sheet uses this model and the model uses `offered`, and
    // locals are destroyed in reverse, so each goes before what it depends on.
    WorkflowEditorModel editor(environment, std::nullopt, nullptr);
    editor.load("chosen");
    // A tool that no provider offers but that the workflow has switched on. It has to stay visible
    // as long as it is on, or nobody could switch it off from the sheet.
    editor.fields().tools["made_up_tool"] = DesktopCore::AnyValue("enabled");
    offered = {{"chosen", "Chosen", "anthropic", false, {}}, {"later", "Later", "", false, {}}};
    WorkflowSettingsSheet settings(editor, *l10n, opened);
    settings.show();
    TestSupport::settle();
    auto* chat = settings.findChild<QComboBox*>("workflowSettingsModel");
    ASSERT_NE(chat, nullptr);
    QStringList labels;
    for (int row = 0; row < chat->count(); ++row) labels << chat->itemText(row);
    EXPECT_EQ(labels, (QStringList{"Chosen", "Later"})) << "the list as it is now, the chosen model in it";
    const auto school = NativeBrand::current().isSchool();
    QStringList expected;
    // The expected names come from the same function for the model's new provider and for the
    // edition in which the tests run, so the list holds for both a school and another edition. The
    // extra tool is put after them, which fixes the order as well as the contents.
    for (const auto& tool : AssistantTools::available("anthropic", school, false, "")) expected << QString::fromStdString("workflowSettingsTool_" + tool);
    expected << "workflowSettingsTool_made_up_tool";
    const auto shownTools = [&] {
        QStringList names;
        for (const auto* check : settings.findChild<QGroupBox*>("workflowSettingsTools")->findChildren<QCheckBox*>()) names << check->objectName();
        return names;
    };
    EXPECT_EQ(shownTools(), expected) << "the tools of the provider the model has now, then the extra one";
    // Switching it off removes both the switch and the stored choice: the list shrinks by its last
    // entry, and the state no longer has the key, not even with an "off" value.
    settings.findChild<QCheckBox*>("workflowSettingsTool_made_up_tool")->click();
    TestSupport::settle();
    expected.removeLast();
    EXPECT_EQ(shownTools(), expected) << "switched off, the tool nobody offers is gone";
    EXPECT_FALSE(settings.state().tools.contains("made_up_tool"));
}

// The sections a sheet shows, by object name, in order.
QStringList sectionsOf(WorkflowStepSheet& sheet)
{
    // Boxes without an object name are left out, and isVisibleTo asks whether a box would show
    // with its sheet, so a section that is hidden but still exists does not count. The result can
    // be compared as a whole, order included.
    QStringList names;
    for (const auto* box : sheet.findChildren<QGroupBox*>())
        if (box->isVisibleTo(&sheet) && !box->objectName().isEmpty()) names << box->objectName();
    return names;
}

// A first pass adds one step of each listed kind to the same workflow and checks its sheet. The
// steps stay, and the later parts rely on that: they look up the condition and the evaluate step
// by type and edit them through their sheets. Cancel is used for the first pass, so those steps
// still have their initial configuration then.
TEST_F(WorkflowEditorWindow, EachKindOfStepOpensItsSheetFromTheStepList)
{
    auto& screen = openWorkflows();
    screen.newItemMenu()->findChild<QAction*>("assistantNewWorkflow")->trigger();
    auto* editor = loadedEditor(screen);
    ASSERT_NE(editor, nullptr);
    auto& model = editor->model();
    // What the workflow's settings offer its steps.
    model.fields().tools = {{"internet_search", DesktopCore::AnyValue("enabled")}, {"generate_images", DesktopCore::AnyValue("auto")}};
    model.fields().mcpServers = {DesktopCore::AnyValue(DesktopCore::AnyValue::Map{{"id", DesktopCore::AnyValue("rooster")}, {"name", DesktopCore::AnyValue("Roosterserver")}})};
    // A stored file name has an identifier and an underscore before the name a person knows. The
    // sheet is expected to show "rooster.pdf", the part after the first underscore.
    model.fields().files = {"0f8fad5b-d9cb-469f-a165-70867728950e_rooster.pdf"};
    model.touch();

    struct Case {
        const char* type;
        QStringList sections;
    };
    // One row for each kind, with its sections from top to bottom; the comparison includes the
    // order. A note has no section at all, yet it still gets a sheet, so an empty list is expected
    // there and not a missing sheet.
    const Case cases[] = {
        {"llm", {"workflowStepPrompt", "workflowStepTools", "workflowStepFiles"}},
        {"subagent", {"workflowStepPrompt", "workflowStepTools", "workflowStepFiles"}},
        {"evaluate", {"workflowStepEvaluation", "workflowStepSchema", "workflowStepMaxIterationsSection"}},
        {"condition", {"workflowStepCondition"}},
        {"approval", {"workflowStepApproval"}},
        {"end", {"workflowStepEnd"}},
        {"note", {}},
    };
    for (const auto& c : cases) {
        // Clearing the selection keeps each new step loose and not linked behind the one of the
        // round before. Adding then selects the new step, which is why its Configure button can be
        // used right away.
        editor->select(std::nullopt);
        editor->addButton()->menu()->findChild<QAction*>(QStringLiteral("workflowAdd_") + c.type)->trigger();
        TestSupport::settle();
        ASSERT_TRUE(editor->configureButton()->isVisible()) << c.type;
        editor->configureButton()->click();
        TestSupport::settle();
        auto* sheet = qobject_cast<WorkflowStepSheet*>(editor->stepSheet());
        ASSERT_NE(sheet, nullptr) << c.type;
        EXPECT_EQ(sectionsOf(*sheet), c.sections) << c.type;
        grab(*sheet, std::string("workflow-step-") + c.type + ".png");
        // Only the two kinds that call a model can narrow the tools and files of the workflow. For
        // the other kinds the boxes must not exist at all, which is stricter than not being shown,
        // as the list of sections above tests.
        const bool narrows = std::string_view(c.type) == "llm" || std::string_view(c.type) == "subagent";
        EXPECT_EQ(sheet->findChild<QGroupBox*>("workflowStepTools") != nullptr, narrows) << c.type;
        EXPECT_EQ(sheet->findChild<QGroupBox*>("workflowStepFiles") != nullptr, narrows) << c.type;
        if (auto* files = sheet->findChild<QGroupBox*>("workflowStepFiles")) {
            // The workflow's file by its display name, without the stored identifier, switched on.
            QStringList switches;
            // Text and state are joined into one string, "rooster.pdf+" for a switch that is on,
            // so one comparison covers the names, their order and their states.
            for (const auto* box : files->findChildren<QCheckBox*>()) switches << box->text() + (box->isChecked() ? "+" : "-");
            EXPECT_EQ(switches, QStringList{"rooster.pdf+"}) << c.type;
            EXPECT_EQ(files->title(), text("DIALOGS.CHATBOT_FORM.SELECTED_FILES") + " / " + text("DIALOGS.CHATBOT_FORM.SELECTED_IMAGES")) << c.type;
        }
        if (auto* condition = sheet->findChild<QGroupBox*>("workflowStepCondition")) {
            // The introduction in the callout size, the else row's text in the sheet's own size.
            const QLabel* intro = nullptr;
            const QLabel* otherwise = nullptr;
            for (const auto* label : condition->findChildren<QLabel*>()) {
                if (label->text() == text("SHARED.WORKFLOW.CONDITION_INTRO")) intro = label;
                if (label->text() == text("SHARED.WORKFLOW.CONDITION_ELSE_INFO")) otherwise = label;
            }
            ASSERT_NE(intro, nullptr);
            ASSERT_NE(otherwise, nullptr);
            EXPECT_DOUBLE_EQ(intro->font().pointSizeF(), calloutFont(condition->font()).pointSizeF());
            EXPECT_DOUBLE_EQ(otherwise->font().pointSizeF(), condition->font().pointSizeF());
            EXPECT_EQ(otherwise->foregroundRole(), QPalette::PlaceholderText) << "the secondary style";
        }
        if (auto* tools = sheet->findChild<QGroupBox*>("workflowStepTools")) {
            // Offered tools by identifier, then the servers; each switch starts on.
            QStringList switches;
            // The workflow was given internet_search before generate_images, but the expected
            // order is by identifier, with the server after both. "auto" counts as offered just as
            // "enabled" does, so all three switches are there and on.
            for (const auto* box : tools->findChildren<QCheckBox*>()) switches << box->text() + (box->isChecked() ? "+" : "-");
            EXPECT_EQ(switches, (QStringList{QString::fromStdString(AssistantTools::label("generate_images", *l10n)) + "+",
                                             QString::fromStdString(AssistantTools::label("internet_search", *l10n)) + "+", "Roosterserver+"}))
                << c.type;
            grab(*tools, std::string("workflow-step-") + c.type + "-tools.png");
        }
        sheet->reject();
        TestSupport::settle();
        EXPECT_EQ(editor->stepSheet(), nullptr) << c.type << ": Cancel without edits closes at once";
    }

    // A double click in the list only selects; the start step's sheet comes from Configure: its
    // intake form, nothing else.
    const auto start = model.fields().steps.front();
    // `start` is a copy, not a reference into the list, so its identifier stays usable while the
    // edits below change the workflow's steps.
    ASSERT_EQ(start.type, "start");
    editor->select(start.id);
    // The signal is sent by hand, with the current row, to stand for a double click or Return on
    // the list. Nothing may open, so the null check after settling is the actual test.
    Q_EMIT editor->stepList()->activated(editor->stepList()->currentIndex());
    TestSupport::settle();
    EXPECT_EQ(editor->stepSheet(), nullptr) << "activating a row opens no sheet";
    editor->configureButton()->click();
    TestSupport::settle();
    auto* startSheet = qobject_cast<WorkflowStepSheet*>(editor->stepSheet());
    ASSERT_NE(startSheet, nullptr);
    EXPECT_EQ(sectionsOf(*startSheet), QStringList{"workflowStepIntake"});
    startSheet->reject();
    TestSupport::settle();

    // With a designer: Create stores its form in the sheet; Remove takes it out again, so Cancel
    // finds nothing changed; saved, the form reaches the start step.
    WorkflowStepSheet::setIntakeDesigner([](QWidget*, const std::optional<DesktopCore::AnyValue::Map>& form, auto save) {
        // This designer shows no window and answers at once. It saves an empty form and records
        // under "given" whether it was handed an existing one, so the stored result tells later
        // whether a removed form was really gone when the designer was called again.
        save(DesktopCore::AnyValue::Map{{"pages", DesktopCore::AnyValue(DesktopCore::AnyValue::Array{}), }, {"given", DesktopCore::AnyValue(form.has_value())}});
    });
    editor->configureButton()->click();
    TestSupport::settle();
    startSheet = qobject_cast<WorkflowStepSheet*>(editor->stepSheet());
    ASSERT_NE(startSheet, nullptr);
    auto* design = startSheet->findChild<QPushButton*>("workflowStepIntakeDesign");
    ASSERT_NE(design, nullptr);
    EXPECT_EQ(design->text(), text("SHARED.WORKFLOW.INTAKE_FORM_CREATE"));
    design->click();
    TestSupport::settle();
    // Children are looked up again by name after each click, because storing or removing a form
    // changes this section and the earlier pointers may no longer be valid.
    EXPECT_EQ(startSheet->findChild<QLabel*>("workflowStepIntakeStatus")->text(), text("SHARED.WORKFLOW.INTAKE_FORM_CONFIGURED"));
    EXPECT_EQ(startSheet->findChild<QPushButton*>("workflowStepIntakeDesign")->text(), text("SHARED.WORKFLOW.INTAKE_FORM_EDIT"));
    grab(*startSheet, "workflow-step-start.png");
    startSheet->findChild<QPushButton*>("workflowStepIntakeRemove")->click();
    TestSupport::settle();
    EXPECT_EQ(startSheet->findChild<QPushButton*>("workflowStepIntakeRemove"), nullptr);
    // Opened again after the removal, the designer gets no form and writes "given": false. That
    // value reaches the step with the sheet's Save, and the comparison below would show true if
    // Remove had only changed the display.
    startSheet->findChild<QPushButton*>("workflowStepIntakeDesign")->click();
    TestSupport::settle();
    startSheet->saveButton()->click();
    TestSupport::settle();
    // The designer belongs to the class and not to one sheet. Left in place, it would answer for
    // sheets in later tests as well, including those that open the real designer.
    WorkflowStepSheet::setIntakeDesigner({});
    EXPECT_EQ(sortedJSONText(DesktopCore::AnyValue(model.step(start.id)->config.at("intakeForm"))), R"j({"given":false,"pages":[]})j");

    // A condition: a branch added and typed, saved; its links follow. Cancel with edits asks first.
    const auto condition = std::ranges::find(model.fields().steps, std::string("condition"), &WorkflowStep::type)->id;
    editor->select(condition);
    editor->configureButton()->click();
    TestSupport::settle();
    auto* sheet = qobject_cast<WorkflowStepSheet*>(editor->stepSheet());
    ASSERT_NE(sheet, nullptr);
    // A new condition has one branch already, so a single click gives the two expression fields
    // asserted below. They come in branch order: index 0 is "if", index 1 "else if".
    sheet->findChild<QPushButton*>("workflowBranchAdd")->click();
    TestSupport::settle();
    auto expressions = sheet->findChildren<QPlainTextEdit*>("workflowBranchExpression");
    ASSERT_EQ(expressions.size(), 2);
    QTest::keyClicks(expressions[0], "state.score >= 7");
    QTest::keyClicks(expressions[1], "state.score >= 4");
    EXPECT_EQ(sheet->findChildren<QToolButton*>("workflowBranchRemove").size(), 1) << "the first branch cannot be removed";
    // Each expression field is titled; the headers say if, then else if.
    const auto titles = sheet->findChildren<QLabel*>("workflowBranchExpressionLabel");
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles[1]->text(), text("SHARED.WORKFLOW.CONDITION_EXPR_LABEL"));
    const auto headers = sheet->findChildren<QLabel*>("workflowBranchHeader");
    ASSERT_EQ(headers.size(), 2);
    EXPECT_EQ(headers[0]->text(), text("SHARED.WORKFLOW.CONDITION_IF_HEADER"));
    EXPECT_EQ(headers[1]->text(), text("SHARED.WORKFLOW.CONDITION_ELSEIF_HEADER"));
    grab(*sheet, "workflow-step-condition-branches.png");
    sheet->reject();
    TestSupport::settle();
    ASSERT_NE(sheet->discardQuestion(), nullptr) << "edits make Cancel ask";
    // This rejects the question and not the sheet, which is the same as choosing Cancel in it. The
    // pointer comparison after it shows that the very same sheet stays open, with its edits, and
    // the Save that follows stores them.
    sheet->discardQuestion()->reject();
    TestSupport::settle();
    ASSERT_EQ(editor->stepSheet(), sheet) << "the question's Cancel keeps the sheet and its edits";
    sheet->saveButton()->click();
    TestSupport::settle();
    EXPECT_EQ(editor->stepSheet(), nullptr);
    const auto* saved = model.step(condition);
    ASSERT_NE(saved, nullptr);
    // The order counts, as the branches are tried from the top: a score of 8 meets both
    // expressions and should take the first route. It also decides which route picker belongs to
    // which branch.
    EXPECT_EQ(saved->conditionBranches(), (std::vector<std::string>{"state.score >= 7", "state.score >= 4"}));
    EXPECT_EQ(editor->routePickers().size(), 5u) << "two branches, else, fallback, error";

    // An evaluate step's schema: an enum field with a quote in a value round-trips escaped.
    const auto evaluate = std::ranges::find(model.fields().steps, std::string("evaluate"), &WorkflowStep::type)->id;
    editor->select(evaluate);
    editor->configureButton()->click();
    TestSupport::settle();
    sheet = qobject_cast<WorkflowStepSheet*>(editor->stepSheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->findChild<QLabel*>("workflowStepSchemaEmpty"), nullptr);
    sheet->findChild<QPushButton*>("workflowSchemaAdd")->click();
    TestSupport::settle();
    EXPECT_EQ(sheet->findChild<QLabel*>("workflowStepSchemaEmpty"), nullptr);
    QTest::keyClicks(sheet->findChild<QLineEdit*>("workflowSchemaName"), "level");
    auto* type = sheet->findChild<QComboBox*>("workflowSchemaType");
    type->setCurrentIndex(type->findData("enum"));
    // QComboBox sends `activated` for a choice made by a person, not for setCurrentIndex. The
    // sheet reacts to such a choice, so the signal is sent by hand; without it the field for the
    // enum values would not appear.
    Q_EMIT type->activated(type->currentIndex());
    TestSupport::settle();
    auto* values = sheet->findChild<QLineEdit*>("workflowSchemaValues");
    ASSERT_NE(values, nullptr) << "an enum field shows its values";
    // The field takes the values separated by commas. This text is split into "it's fine" and
    // "redo", the blank after the comma is dropped, each value is put in single quotes and the
    // apostrophe gets a backslash, which gives the z.enum text compared below.
    QTest::keyClicks(values, "it's fine, redo");
    grab(*sheet, "workflow-step-evaluate-schema.png");
    sheet->saveButton()->click();
    TestSupport::settle();
    const auto& schema = model.step(evaluate)->config.at("outputSchema");
    EXPECT_EQ(*schema["level"]->stringValue(), R"j(z.enum(['it\'s fine', 'redo']))j");
    // Opened once more to test the way back: the sheet has to parse the stored definition, remove
    // the backslash and join the values with a comma and a blank, ending at exactly the text that
    // was typed.
    editor->configureButton()->click();
    TestSupport::settle();
    sheet = qobject_cast<WorkflowStepSheet*>(editor->stepSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLineEdit*>("workflowSchemaValues")->text(), "it's fine, redo") << "read back unescaped";
    sheet->reject();
    TestSupport::settle();
    editor->done(QDialog::Rejected); // unsaved on purpose: closing without the question
}

// A step of `type` with the stored configuration `config`, added to the editor's workflow and
// opened in its sheet from Configure.
WorkflowStepSheet* openedStepSheet(WorkflowEditorView& editor, const char* type, const char* config)
{
    // Adds a loose step through the menu, writes `config` straight into the model and only then
    // opens the sheet, which fills itself from the step when it opens. `config` has to be a valid
    // JSON object, as the parsed result is used unchecked. The result is null when the step or its
    // sheet is not found.
    editor.select(std::nullopt);
    editor.addButton()->menu()->findChild<QAction*>(QStringLiteral("workflowAdd_") + type)->trigger();
    TestSupport::settle();
    auto& steps = editor.model().fields().steps;
    // The new step is recognised by its type and its empty configuration. A step of the same kind
    // that was given a configuration earlier is passed over.
    auto added = std::ranges::find_if(steps, [&](const WorkflowStep& s) { return s.type == type && s.config.empty(); });
    if (added == steps.end()) return nullptr;
    added->config = *DesktopCore::JSONValue::parse(config)->anyValue().mapValue();
    editor.select(added->id);
    editor.configureButton()->click();
    TestSupport::settle();
    return qobject_cast<WorkflowStepSheet*>(editor.stepSheet());
}

// The sheet reads the workflow's tools and servers afresh whenever it saves, so a tool the
// workflow stopped offering while the sheet was open is not written as this step's choice.
TEST_F(WorkflowEditorWindow, TheStepSheetSavesAgainstWhatTheWorkflowOffersNow)
{
    auto& screen = openWorkflows();
    screen.newItemMenu()->findChild<QAction*>("assistantNewWorkflow")->trigger();
    auto* editor = loadedEditor(screen);
    ASSERT_NE(editor, nullptr);
    auto& model = editor->model();
    model.fields().tools = {{"internet_search", DesktopCore::AnyValue("enabled")}};
    model.fields().mcpServers = {DesktopCore::AnyValue(DesktopCore::AnyValue::Map{{"id", DesktopCore::AnyValue("rooster")}})};
    model.touch();
    auto* sheet = openedStepSheet(*editor, "llm", "{}");
    ASSERT_NE(sheet, nullptr);
    // Taken from the sheet, since the step was made by the menu and its identifier is generated. A
    // copy is kept because the sheet closes before it is used.
    const auto id = sheet->state().step.id;
    EXPECT_EQ(sheet->availableTools(), std::vector<std::string>{"internet_search"});
    auto* search = sheet->findChild<QCheckBox*>("workflowStepTool_internet_search");
    ASSERT_NE(search, nullptr);
    search->click();
    const auto switches = sheet->findChild<QGroupBox*>("workflowStepTools")->findChildren<QCheckBox*>();
    ASSERT_EQ(switches.size(), 2);
    // The tools come before the servers, so the last of the two switches is the server's. Both are
    // now off, and without the change that follows, saving would have two choices to record on the
    // step.
    switches.back()->click(); // the server
    // The settings change under the open sheet: the tool and the server are no longer offered.
    model.fields().tools = {{"internet_search", DesktopCore::AnyValue("disabled")}, {"generate_images", DesktopCore::AnyValue("auto")}};
    model.fields().mcpServers.clear();
    // "disabled" takes a tool off the list and "auto" puts one on it. The sheet was not reopened
    // or redrawn, so the new answer shows that it asks the workflow each time.
    EXPECT_EQ(sheet->availableTools(), std::vector<std::string>{"generate_images"});
    EXPECT_TRUE(sheet->availableServers().empty());
    sheet->saveButton()->click();
    TestSupport::settle();
    // The switched-off tool and server are both no longer offered, and the tool offered now was
    // never touched. There is nothing left to record, so both keys are absent and not written as
    // empty lists.
    const auto& saved = model.step(id)->config;
    EXPECT_FALSE(saved.contains("toolSettings")) << "the one offered tool is on";
    EXPECT_FALSE(saved.contains("disabledMcpServers")) << "only offered servers are listed";
    editor->done(QDialog::Rejected);
}

// Save hands the rebuilt step, and for a condition its branch origins, to the action the sheet
// was made with, even without an edit, and closes the sheet.
TEST_F(WorkflowEditorWindow, SavingAStepSheetHandsTheRebuiltStepToItsSaveAction)
{
    auto& screen = openWorkflows();
    screen.newItemMenu()->findChild<QAction*>("assistantNewWorkflow")->trigger();
    auto* opened = loadedEditor(screen);
    ASSERT_NE(opened, nullptr);
    // `config` is what the step has when the sheet opens and `saved` what Save must hand over, as
    // JSON with sorted keys. `origins` says for each branch which stored branch it came from; it
    // has no value for kinds without branches.
    struct Case {
        const char* type;
        const char* config;
        const char* saved;
        std::optional<std::vector<std::optional<int>>> origins;
    };
    // Saving rebuilds the configuration and does not copy it. In the condition the unknown "x"
    // disappears, and the untouched branches keep the origins 0 and 1. In the llm step the text
    // under "prompt" moves to "systemPrompt" and the missing output type is written out as
    // "message".
    const Case cases[] = {
        {"condition", R"j({"branches":[{"condition":"a","x":1},{"condition":"b"}]})j", R"j({"branches":[{"condition":"a"},{"condition":"b"}]})j",
         std::vector<std::optional<int>>{0, 1}},
        {"llm", R"j({"prompt":"P"})j", R"j({"outputContract":{"type":"message"},"outputType":"message","systemPrompt":"P"})j", std::nullopt},
    };
    for (const auto& c : cases) {
        // The step is made here and is not part of the editor's workflow. The result can therefore
        // only be seen through the save action, which shows that the sheet itself writes nothing
        // into the model.
        WorkflowStep step;
        step.id = "s1";
        step.type = c.type;
        step.label = "Stap";
        step.config = *DesktopCore::JSONValue::parse(c.config)->anyValue().mapValue();
        int calls = 0;
        WorkflowStep handed;
        std::optional<std::vector<std::optional<int>>> origins;
        // The action writes to locals of this round through references. The sheet is declared
        // after them and so is destroyed before them, and it cannot call the action with dead
        // references.
        WorkflowStepSheet sheet(opened->model(), step, [&](const WorkflowStep& saved, const auto& o) {
            ++calls;
            handed = saved;
            origins = o;
        }, *l10n, opened);
        sheet.show();
        TestSupport::settle();
        sheet.saveButton()->click();
        TestSupport::settle();
        // Exactly one call: a second one would apply the same step twice, and with none Save would
        // need an edit before it did anything.
        EXPECT_EQ(calls, 1) << c.type;
        EXPECT_EQ(handed.id, "s1") << c.type;
        EXPECT_EQ(handed.label, "Stap") << c.type;
        EXPECT_EQ(sortedJSONText(DesktopCore::AnyValue(handed.config)), c.saved) << c.type;
        EXPECT_EQ(origins, c.origins) << c.type;
        EXPECT_FALSE(sheet.isVisible()) << c.type;
        EXPECT_EQ(sheet.result(), QDialog::Accepted) << c.type;
    }
    opened->done(QDialog::Rejected);
}

// Cancel and Escape close an unedited sheet at once; after an edit they ask, and the question's
// Confirm closes the sheet leaving the step as it was.
TEST_F(WorkflowEditorWindow, CancellingAStepSheetAsksOnlyAfterAnEditAndConfirmDropsIt)
{
    auto& screen = openWorkflows();
    screen.newItemMenu()->findChild<QAction*>("assistantNewWorkflow")->trigger();
    auto* editor = loadedEditor(screen);
    ASSERT_NE(editor, nullptr);
    auto* first = openedStepSheet(*editor, "approval", R"j({"question":"Klopt dit?"})j");
    ASSERT_NE(first, nullptr);
    // Question, identifier and name are copied before the sheet is saved and closed. They are what
    // each case compares with at the end.
    const auto stored = *first->state().step.config.at("question").stringValue();
    const auto id = first->state().step.id;
    const auto label = first->state().label;
    // Saved once without an edit, so that the cases start from a configuration in the form a save
    // writes it. A difference found later then comes from the case and not from the first
    // rebuilding.
    first->saveButton()->click();
    TestSupport::settle();
    ASSERT_EQ(*editor->model().step(id)->config.at("question").stringValue(), stored);

    struct Case {
        const char* name;
        // `edit` is what the person does in the open sheet, `escape` chooses the key over the
        // Cancel button, and `asks` says whether a question must follow. All cases run on the same
        // step, so one that saved something by mistake would also upset those after it.
        std::function<void(WorkflowStepSheet&)> edit;
        bool escape;
        bool asks;
    };
    const Case cases[] = {
        {"nothing, Cancel", [](WorkflowStepSheet&) {}, false, false},
        {"nothing, Escape", [](WorkflowStepSheet&) {}, true, false},
        {"typed into the name and deleted again",
         [](WorkflowStepSheet& sheet) {
             // After typing and deleting, the name is what it was. No question is expected, so the
             // sheet must compare its contents with what it started from and not remember that a
             // key was pressed.
             auto* name = sheet.findChild<QLineEdit*>("workflowStepLabel");
             QTest::keyClicks(name, "x");
             QTest::keyClick(name, Qt::Key_Backspace);
         },
         false, false},
        {"question edited, Cancel", [](WorkflowStepSheet& sheet) { QTest::keyClicks(sheet.findChild<QPlainTextEdit*>("workflowStepQuestion"), " Echt?"); },
         false, true},
        {"name edited, Escape", [](WorkflowStepSheet& sheet) { QTest::keyClicks(sheet.findChild<QLineEdit*>("workflowStepLabel"), "!"); }, true, true},
    };
    for (const auto& c : cases) {
        editor->select(id);
        editor->configureButton()->click();
        TestSupport::settle();
        auto* sheet = qobject_cast<WorkflowStepSheet*>(editor->stepSheet());
        ASSERT_NE(sheet, nullptr) << c.name;
        c.edit(*sheet);
        if (c.escape) QTest::keyClick(sheet, Qt::Key_Escape);
        else sheet->cancelButton()->click();
        TestSupport::settle();
        if (!c.asks) {
            EXPECT_EQ(editor->stepSheet(), nullptr) << c.name << ": closed without asking";
            // The sheet is gone and there is no question to answer, so the rest of the round does
            // not apply; `sheet` must not be used from here.
            continue;
        }
        auto* question = sheet->discardQuestion();
        ASSERT_NE(question, nullptr) << c.name;
        EXPECT_EQ(question->text(), text("SHARED.WORKFLOW.UNSAVED_NODE_CHANGES_MESSAGE")) << c.name;
        // The button is found by its destructive role and its text is checked afterwards. The role
        // is the same in every language, and it fixes that dropping the edits is marked as the
        // harmful choice.
        QAbstractButton* confirm = nullptr;
        for (auto* button : question->buttons())
            if (question->buttonRole(button) == QMessageBox::DestructiveRole) confirm = button;
        ASSERT_NE(confirm, nullptr) << c.name;
        EXPECT_EQ(confirm->text(), text("COMMON.CONFIRM")) << c.name;
        confirm->click();
        TestSupport::settle();
        EXPECT_EQ(editor->stepSheet(), nullptr) << c.name << ": Confirm closes the sheet";
        const auto* step = editor->model().step(id);
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(*step->config.at("question").stringValue(), stored) << c.name << ": nothing saved";
        EXPECT_EQ(step->label, label) << c.name;
    }
    editor->done(QDialog::Rejected);
}

// An evaluation step's sheet: the schema shows only for structured output and keeps its fields
// while hidden; each field's name is titled; a stored definition the sheet cannot show is offered
// as its own option; the iteration limit takes integers only.
TEST_F(WorkflowEditorWindow, TheEvaluationSectionsFollowTheOutputTypeAndKeepWhatTheyCannotShow)
{
    auto& screen = openWorkflows();
    screen.newItemMenu()->findChild<QAction*>("assistantNewWorkflow")->trigger();
    auto* editor = loadedEditor(screen);
    ASSERT_NE(editor, nullptr);
    // Each schema field stands for one case: "bare" is a text that is none of the known types and
    // has blanks around it, "nested" is an object and "score" a definition the sheet understands.
    // The first two must survive untouched although the sheet has no proper control for them.
    auto* sheet = openedStepSheet(*editor, "evaluate", R"j({"maxIterations":5,"outputSchema":{"bare":" z.enum ","nested":{"z":1,"a":[true]},"score":"z.number()"}})j");
    ASSERT_NE(sheet, nullptr);
    const auto schemaShown = [&] { return sectionsOf(*sheet).contains("workflowStepSchema"); };
    const auto names = [&] {
        QStringList out;
        for (const auto* name : sheet->findChildren<QLineEdit*>("workflowSchemaName")) out << name->text();
        return out;
    };
    ASSERT_TRUE(schemaShown());
    EXPECT_EQ(names(), (QStringList{"bare", "nested", "score"}));

    // Every name field carries its title where it can be seen.
    const auto titles = sheet->findChildren<QLabel*>("workflowSchemaNameTitle");
    ASSERT_EQ(titles.size(), 3);
    for (const auto* title : titles) {
        EXPECT_EQ(title->text(), text("SHARED.WORKFLOW.TRIAGE_FIELD_NAME"));
        EXPECT_TRUE(title->isVisibleTo(sheet));
        // The title is tied to its field as a buddy, so it also serves keyboard and screen reader
        // users. The field is reached through that link, which tests the link together with the
        // placeholder.
        EXPECT_EQ(qobject_cast<QLineEdit*>(title->buddy())->placeholderText(), "route");
    }

    // The type pickers: a stored text offers itself, a stored object its sorted JSON; the rest only
    // the four types.
    const auto pickers = sheet->findChildren<QComboBox*>("workflowSchemaType");
    ASSERT_EQ(pickers.size(), 3);
    // findData gives -1 when the picker has no such entry, and "-" then stands for "no option of
    // its own". The text is read as it is, so the blanks in " z.enum " have to be there too.
    const auto custom = [](QComboBox* picker) {
        const int at = picker->findData("custom");
        return at < 0 ? QString("-") : picker->itemText(at);
    };
    EXPECT_EQ(custom(pickers[0]), " z.enum ");
    EXPECT_EQ(custom(pickers[1]), R"j({"a":[true],"z":1})j");
    EXPECT_EQ(custom(pickers[2]), "-");
    EXPECT_EQ(pickers[0]->currentData().toString(), "custom");
    grab(*sheet, "workflow-step-evaluate-custom.png");

    // Any output but structured JSON hides the schema; back to it, the same fields return.
    auto* contract = sheet->findChild<QComboBox*>("workflowStepOutputContract");
    // Chooses an output type as a person would, by sending `activated` after setting the index.
    // The picker is looked up again at the end because the sections are redrawn on a change of
    // type and the old pointer may be gone.
    const auto choose = [&](const char* value) {
        contract->setCurrentIndex(contract->findData(value));
        Q_EMIT contract->activated(contract->currentIndex());
        TestSupport::settle();
        contract = sheet->findChild<QComboBox*>("workflowStepOutputContract");
    };
    // The schema stays hidden through three changes in a row, and the return to structured output
    // afterwards has to bring back all three fields. Fields thrown away at any of these steps
    // would be missing then.
    for (const char* other : {"boolean", "score", "message"}) {
        choose(other);
        EXPECT_FALSE(schemaShown()) << other;
        EXPECT_EQ(sheet->state().outputType, other);
        EXPECT_EQ(contract->currentData().toString(), other);
    }
    EXPECT_EQ(contract->itemText(contract->findData("message")), text("SHARED.WORKFLOW.OUTPUT_CONTRACT_OPTION_TEXT"));
    choose("structured_json");
    EXPECT_TRUE(schemaShown());
    EXPECT_EQ(names(), (QStringList{"bare", "nested", "score"}));

    // A field added here has no stored option; the last field removed brings the empty text back.
    sheet->findChild<QPushButton*>("workflowSchemaAdd")->click();
    TestSupport::settle();
    EXPECT_EQ(sheet->findChildren<QComboBox*>("workflowSchemaType").last()->findData("custom"), -1);
    // Each removal redraws the section, so the first remaining button is looked up anew every time
    // and the loop ends when there is none. Three stored fields and the added one make four
    // rounds.
    while (auto* remove = sheet->findChild<QToolButton*>("workflowSchemaRemove")) {
        EXPECT_EQ(remove->toolTip(), text("SHARED.WORKFLOW.TRIAGE_REMOVE_FIELD"));
        remove->click();
        TestSupport::settle();
    }
    EXPECT_TRUE(sheet->state().schema.empty());
    EXPECT_NE(sheet->findChild<QLabel*>("workflowStepSchemaEmpty"), nullptr);

    // The iteration limit: letters keep the number, clearing gives none, any integer is taken.
    struct Typed {
        const char* text;
        std::optional<long long> kept;
    };
    // Each entry is typed over what the one before left, so the order counts. The limit starts at
    // 5 and "abc" is refused, so 5 stays; clearing gives no value, and "x" in the empty field
    // leaves it so. Then 0, -2 and 12 are taken as typed, and in "12b" the letter is refused and
    // 12 remains.
    const Typed typed[] = {{"abc", 5}, {"", std::nullopt}, {"x", std::nullopt}, {"0", 0}, {"-2", -2}, {"12", 12}, {"12b", 12}};
    for (const auto& t : typed) {
        auto* iterations = sheet->findChild<QLineEdit*>("workflowStepMaxIterations");
        iterations->selectAll();
        // Typing replaces the selected text, but an empty text would type nothing and leave the
        // old number, so that case presses Delete.
        if (*t.text) QTest::keyClicks(iterations, t.text);
        else QTest::keyClick(iterations, Qt::Key_Delete);
        EXPECT_EQ(sheet->state().maxIterations, t.kept) << "typed \"" << t.text << "\"";
    }
    sheet->reject();
    TestSupport::settle();
    // The sheet was edited, so Cancel may ask. The question is turned down to get it out of the
    // way, and the editor is then closed with done(), which does not ask about the workflow.
    if (auto* question = sheet->discardQuestion()) question->reject();
    TestSupport::settle();
    editor->done(QDialog::Rejected);
}

// A template is turned into an ordinary draft: its keys are replaced by texts in the window's
// language, its steps get identifiers of their own, and the result already passes validation. It
// is opened as a clean starting point, so closing it at once asks nothing.
TEST_F(WorkflowEditorWindow, ATemplateFromThePlusMenuStartsAWiredWorkflowWithFreshIds)
{
    auto& screen = openWorkflows();
    auto* templates = screen.newItemMenu()->findChild<QMenu*>("assistantWorkflowTemplates");
    ASSERT_NE(templates, nullptr);
    auto* lesson = templates->findChild<QAction*>("assistantWorkflowTemplate:lesvoorbereiding");
    ASSERT_NE(lesson, nullptr);
    EXPECT_EQ(lesson->text(), text("SHARED.WORKFLOW.PRESET_LESSON_PLAN"));
    // A template's description is its help text, and the submenu shows it.
    EXPECT_FALSE(lesson->toolTip().isEmpty());
    EXPECT_NE(lesson->toolTip(), lesson->text());
    EXPECT_TRUE(templates->toolTipsVisible());
    lesson->trigger();
    auto* editor = loadedEditor(screen);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleLabel()->text(), text("SHARED.WORKFLOW.PRESET_LESSON_PLAN"));
    const auto rows = stepRows(*editor);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows.first().endsWith(text("SHARED.WORKFLOW.NODE_START"))) << "the preset's key became its text";
    EXPECT_FALSE(editor->banner()->isVisible());
    // Nothing has been stored yet, but the template itself is what later edits are measured
    // against. That is why reject() at the end closes the editor without a question.
    EXPECT_FALSE(editor->model().hasUnsavedChanges());
    for (const auto& step : editor->model().fields().steps) EXPECT_FALSE(step.id.starts_with("3f1c2a7e")) << "fresh ids";
    grab(*editor, "workflow-editor-template.png");
    editor->reject();
}

// A workflow saved and closed at once: the write runs to its end and the library lists it, though
// the window that started it is gone.
TEST_F(WorkflowEditorWindow, AWorkflowClosedWhileItIsSavedIsStillListedInTheLibrary)
{
    auto& screen = openWorkflows();
    auto* templates = screen.newItemMenu()->findChild<QMenu*>("assistantWorkflowTemplates");
    ASSERT_NE(templates, nullptr);
    auto* lesson = templates->findChild<QAction*>("assistantWorkflowTemplate:lesvoorbereiding");
    ASSERT_NE(lesson, nullptr);
    lesson->trigger();
    const QPointer<WorkflowEditorView> editor(loadedEditor(screen));
    ASSERT_FALSE(editor.isNull());
    // A copy, since the editor and its model are gone by the time the library and the backend are
    // asked about this workflow.
    const auto workflowID = editor->model().workflowID();
    ASSERT_FALSE(workflowID.empty());
    const auto listed = [&] {
        return std::ranges::any_of(screen.model()->workflows(), [&](const AssistantItem& item) { return item.recordID == workflowID; });
    };
    ASSERT_FALSE(listed());
    // The library's own poll and listeners would find the workflow some time later: only the
    // write's reload is left.
    screen.model()->stop();
    const auto listenAgain = qScopeGuard([&] { screen.model()->start(); });
    editor->saveButton()->click();
    // The write has started but no events have been processed since the click, so its answer
    // cannot have arrived. Closing now is certain to happen in the middle of the save.
    ASSERT_TRUE(editor->model().saving());
    // Close leaves the window to be deleted through a deferred event. Only such events are
    // delivered next, not the whole event loop, so the window disappears before the answer can be
    // handled. What finishes the save afterwards must not depend on the editor.
    editor->findChild<QPushButton*>("workflowClose")->click();
    // The window is gone before the write's answer comes back.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(editor.isNull());
    EXPECT_TRUE(spinUntil(listed)) << "the library reloads after the write";
    const auto stored = backend().local->firestore()->document("workflows/" + workflowID).get(Source::server);
    EXPECT_TRUE(stored && stored->exists());
}

// A language chosen while the editor is open: every text of the window follows, the banner's title,
// Close and the add menu included.
TEST_F(WorkflowEditorWindow, TheOpenEditorSpeaksTheLanguageChosenMeanwhile)
{
    auto& screen = openWorkflows();
    screen.newItemMenu()->findChild<QAction*>("assistantNewWorkflow")->trigger();
    auto* editor = loadedEditor(screen);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->banner()->isVisible()) << "start and end are not linked yet";
    // The old text is kept to prove that the switch had an effect. If the language had stayed the
    // same, every comparison below would hold by itself.
    const auto closeBefore = text("COMMON.CLOSE");
    // Chosen with the editor already open and nothing reopened afterwards, so each widget has to
    // set its text again by itself.
    language->choose("ar");
    TestSupport::settle();
    auto* title = editor->findChild<QLabel*>("workflowValidationTitle");
    ASSERT_NE(title, nullptr);
    const auto* menu = editor->addButton()->menu();
    const auto* llm = menu->findChild<QAction*>("workflowAdd_llm");
    ASSERT_NE(llm, nullptr);
    const auto& llmType = WorkflowGraph::nodeTypeInfo("llm");
    struct Case {
        const char* what;
        QString shown;
        QString expected;
    };
    // Each row holds the text a widget shows now and the catalogue's text in the new language. The
    // rows cover different routes to a text: a label, a button, a menu heading, a menu entry, its
    // description and a tooltip. One that was set when the window was made and then forgotten
    // would show up here.
    const Case cases[] = {
        {"the banner's title", title->text(), text("SHARED.WORKFLOW.VALIDATION_TITLE")},
        {"Close", editor->findChild<QPushButton*>("workflowClose")->text(), text("COMMON.CLOSE")},
        {"the first section of the add menu", menu->actions().front()->text(), text("SHARED.WORKFLOW.NODE_GROUP_CORE")},
        {"a step type", llm->text(), text(llmType.labelKey)},
        {"a step type's description", llm->toolTip(), text(llmType.descriptionKey)},
        {"the settings' tooltip", editor->settingsButton()->toolTip(), text("SHARED.WORKFLOW.SETTINGS")},
    };
    ASSERT_NE(text("COMMON.CLOSE"), closeBefore) << "the language did change";
    for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected) << c.what;
    grab(*editor, "workflow-editor-language-switched.png");
    editor->reject();
}

// Opens a workflow that is already stored, unlike the tests that begin with the "+" menu. It has a
// published version and a newer draft, so the state line has two parts. Positions are compared
// with the middle of the window, which shows that the layout is mirrored and not only the texts
// translated.
TEST_F(WorkflowEditorWindow, EditInTheItemMenuOpensTheSeededWorkflowMirroredInArabic)
{
    // Chosen before the window is opened, so the library and the editor are built in Arabic from
    // the start.
    language->choose("ar");
    auto& screen = openWorkflows();
    // The tag joins the kind and the record's identifier, which lets one selection cover both
    // assistants and workflows.
    screen.select(AssistantItem::tag(AssistantItem::Kind::workflow, "wf-lesvoorbereiding"));
    TestSupport::settle();
    ASSERT_NE(screen.detailView(), nullptr);
    auto* edit = screen.detailView()->findChild<QAction*>("assistantEdit");
    ASSERT_NE(edit, nullptr);
    edit->trigger();
    auto* editor = loadedEditor(screen);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->model().loadFailed()) << editor->model().error().value_or("");
    EXPECT_EQ(editor->titleLabel()->text(), "Lesvoorbereiding");
    EXPECT_EQ(editor->stateLabel()->text(), text("SHARED.WORKFLOW.DRAFT_WITH_PUBLISHED") + QString::fromUtf8(" · ") +
                                                 text("SHARED.WORKFLOW.PUBLISHED_VERSION", {{"version", "1"}}));
    EXPECT_EQ(editor->stateSymbol()->property("shownSymbol").toByteArray(), "checkmark.seal") << "its active version is published";
    EXPECT_TRUE(editor->stateSymbol()->isVisible());
    const auto rows = stepRows(*editor);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows[1].endsWith("Lesdoel aanscherpen"));
    EXPECT_TRUE(rows[3].endsWith(QString::fromUtf8("Einde"))) << "in flow order, the end last";
    EXPECT_FALSE(editor->banner()->isVisible());
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    editor->select(editor->model().fields().steps[1].id);
    TestSupport::settle();
    EXPECT_EQ(editor->layoutDirection(), Qt::RightToLeft);
    QStringList labels;
    // The texts of the detail pane are gathered and searched, as this label is not looked up by a
    // name of its own.
    for (const auto* label : editor->detail()->findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains(text("SHARED.WORKFLOW.ROUTE_DEFAULT"))) << "routes are named in the window's language";
    grab(*editor, "workflow-editor-ar.png");
    const auto list = editor->stepList()->mapTo(editor, QPoint());
    // The centre of the list is compared, so its width does not matter: in a mirrored window it
    // lies in the right half, and the save button's left edge in the left half.
    EXPECT_GT(list.x() + editor->stepList()->width() / 2, editor->width() / 2) << "the step list leads on the right";
    const auto save = editor->saveButton()->mapTo(editor, QPoint());
    EXPECT_LT(save.x(), editor->width() / 2) << "the commands sit on the left";
    editor->configureButton()->click();
    TestSupport::settle();
    auto* sheet = qobject_cast<WorkflowStepSheet*>(editor->stepSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->layoutDirection(), Qt::RightToLeft);
    const auto saveInSheet = sheet->saveButton()->mapTo(sheet, QPoint());
    EXPECT_LT(saveInSheet.x(), sheet->width() / 2) << "the sheet's Save sits on the left";
    grab(*sheet, "workflow-step-ar.png");
    sheet->reject();
    TestSupport::settle();
    editor->reject();
}

// The editor open on the seeded workflow while the appearance is switched: the secondary texts take the
// new palette's secondary colour and the chosen step's symbol is drawn again in the new tone, each time.
TEST_F(WorkflowEditorWindow, TheOpenEditorFollowsEachSwitchOfTheAppearance)
{
    auto& screen = openWorkflows();
    screen.select(AssistantItem::tag(AssistantItem::Kind::workflow, "wf-lesvoorbereiding"));
    TestSupport::settle();
    ASSERT_NE(screen.detailView(), nullptr);
    auto* edit = screen.detailView()->findChild<QAction*>("assistantEdit");
    ASSERT_NE(edit, nullptr);
    edit->trigger();
    auto* editor = loadedEditor(screen);
    ASSERT_NE(editor, nullptr);
    const auto& steps = editor->model().fields().steps;
    const auto end = std::ranges::find(steps, std::string("end"), &WorkflowStep::type);
    ASSERT_NE(end, steps.end());
    editor->select(end->id);
    TestSupport::settle();
    // Both directions are covered, and dark comes twice. A colour or picture that was taken once,
    // or renewed on the first switch alone, fails in a later round.
    for (const char* scheme : {"dark", "light", "dark"}) {
        SystemColourScheme::shared().follow(scheme);
        const auto image = grab(*editor, std::string("workflow-editor-switch-") + scheme + ".png", std::chrono::milliseconds(50));
        const auto palette = QApplication::palette();
        auto* state = editor->stateLabel();
        // The label's colour is read through the role it paints with and compared with the
        // application's palette after the switch. A label holding on to a palette of its own would
        // still give the old colour.
        EXPECT_EQ(state->palette().color(state->foregroundRole()), palette.color(QPalette::PlaceholderText)) << scheme;
        // Light-grey secondary text on the dark page is what the frozen light palette left.
        if (std::string_view(scheme) == "dark") {
            EXPECT_GE(TestSupport::textContrast(image, QRect(state->mapTo(editor, QPoint()), state->size())), 4.5) << scheme;
        }
        auto* type = editor->detail()->findChild<QLabel*>(QStringLiteral("workflowStepType"));
        ASSERT_NE(type, nullptr);
        // The symbol is found as the label beside the step type that has a picture. Its ink is
        // compared without alpha, because rgb() gives an opaque value, so soft edges and
        // translucency do not count.
        QLabel* symbol = nullptr;
        for (auto* label : type->parentWidget()->findChildren<QLabel*>())
            if (!label->pixmap().isNull()) symbol = label;
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(TestSupport::symbolInk(symbol->pixmap()).rgb(), Appearance::tone(Appearance::Tone::error, palette).rgb())
            << "the end step's symbol in the red of " << scheme;
    }
    // The colour scheme is shared by the whole process, so it is set back to light before other
    // tests make their pictures.
    SystemColourScheme::shared().follow("light");
    editor->reject();
}

// The designer as a person reaches it: the workflow's Edit, its start step, Configure step… and
// the intake form's Create button; the question made there reaches the start step, and Edit
// brings it back, in Arabic mirrored.
TEST_F(WorkflowEditorWindow, TheStartStepsIntakeFormOpensInTheDesignerFromConfigureStep)
{
    auto& screen = openWorkflows();
    screen.select(AssistantItem::tag(AssistantItem::Kind::workflow, "wf-lesvoorbereiding"));
    TestSupport::settle();
    ASSERT_NE(screen.detailView(), nullptr);
    screen.detailView()->findChild<QAction*>("assistantEdit")->trigger();
    auto* editor = loadedEditor(screen);
    ASSERT_NE(editor, nullptr);
    ASSERT_FALSE(editor->model().loadFailed()) << editor->model().error().value_or("");
    const auto start = editor->model().fields().steps.front();
    ASSERT_EQ(start.type, "start");

    // Walks from the step list to the designer and checks the texts on the way: with `configured`
    // false the sheet must say that there is no form and offer Create, with true it must say there
    // is one and offer Edit. It returns null when the sheet or the button is missing, so the
    // caller asserts on the result.
    const auto openDesigner = [&](bool configured) -> WorkflowIntakeSheet* {
        editor->select(start.id);
        TestSupport::settle();
        EXPECT_TRUE(editor->configureButton()->isVisible());
        editor->configureButton()->click();
        TestSupport::settle();
        auto* sheet = qobject_cast<WorkflowStepSheet*>(editor->stepSheet());
        if (!sheet) return nullptr;
        auto* design = sheet->findChild<QPushButton*>("workflowStepIntakeDesign");
        EXPECT_EQ(sheet->findChild<QLabel*>("workflowStepIntakeStatus")->text(),
                  text(configured ? "SHARED.WORKFLOW.INTAKE_FORM_CONFIGURED" : "SHARED.WORKFLOW.INTAKE_FORM_NOT_CONFIGURED"));
        if (!design) return nullptr;
        EXPECT_EQ(design->text(), text(configured ? "SHARED.WORKFLOW.INTAKE_FORM_EDIT" : "SHARED.WORKFLOW.INTAKE_FORM_CREATE"));
        design->click();
        TestSupport::settle();
        // The designer is a child of the step sheet, not of the editor, so the editor can still
        // reach the sheet under it while the designer is open.
        auto* designer = sheet->findChild<WorkflowIntakeSheet*>();
        EXPECT_TRUE(designer && designer->isVisible());
        return designer;
    };
    auto* designer = openDesigner(false);
    ASSERT_NE(designer, nullptr);
    EXPECT_TRUE(designer->design().questions().empty());
    // Two questions, so that numbering and positions can be told apart: the boxes count from 0 and
    // the proposed names from 1, which makes "workflowIntakeQuestion:1" the one named "vraag2".
    for (int n = 0; n < 2; ++n) {
        designer->findChild<QPushButton*>("workflowIntakeAdd")->click();
        TestSupport::settle();
    }
    EXPECT_EQ(designer->findChildren<QGroupBox*>(QRegularExpression("^workflowIntakeQuestion:")).size(), 2);
    auto* added = designer->findChild<QGroupBox*>("workflowIntakeQuestion:1");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->findChild<QLineEdit*>("workflowIntake:name")->text(), "vraag2");
    // The question grows with its text from one line to three, then scrolls.
    auto* question = added->findChild<QPlainTextEdit*>("workflowIntake:title");
    const auto heightWith = [](QPlainTextEdit* field, const char* typed) {
        field->setPlainText(QString::fromUtf8(typed));
        TestSupport::settle();
        return field->height();
    };
    const int oneLine = heightWith(question, "");
    EXPECT_LT(oneLine, heightWith(question, "a\nb\nc"));
    EXPECT_EQ(heightWith(question, "a\nb\nc"), heightWith(question, "a\nb\nc\nd\ne\nf"));
    // Back to one line of text, the field must shrink again. A field that only grows would pass
    // the checks above and fail here.
    EXPECT_EQ(heightWith(question, "a"), oneLine);
    question->clear();
    QTest::keyClicks(question, "Wat wil je weten?");
    EXPECT_TRUE(designer->saveButton()->isEnabled());
    TestSupport::settle();
    grab(*designer, "workflow-intake-designer-from-step.png");
    // The form travels in two stages. The designer's Save hands it to the step sheet, and the
    // sheet's own Save, below, writes it into the editor's model. It is still not in the backend
    // then, as the last check of this test shows.
    designer->saveButton()->click();
    TestSupport::settle();
    auto* sheet = qobject_cast<WorkflowStepSheet*>(editor->stepSheet());
    ASSERT_NE(sheet, nullptr);
    sheet->saveButton()->click();
    TestSupport::settle();
    const auto form = DesktopCore::JSONValue::fromAny(DesktopCore::AnyValue(editor->model().step(start.id)->config.at("intakeForm"))).jsonString();
    EXPECT_NE(form.find(R"("name":"vraag1")"), std::string::npos) << form;
    EXPECT_NE(form.find(R"("name":"vraag2")"), std::string::npos) << form;
    EXPECT_NE(form.find("Wat wil je weten?"), std::string::npos) << form;

    // In Arabic the same way; the designer mirrors.
    language->choose("ar");
    // The language changes with the editor open, and the designer is then opened anew. It has to
    // take the form back from the step and lay itself out from right to left.
    TestSupport::settle();
    designer = openDesigner(true);
    ASSERT_NE(designer, nullptr);
    EXPECT_EQ(designer->design().questions().size(), 2u);
    EXPECT_EQ(designer->design().localizedValue(1, "title"), "Wat wil je weten?");
    EXPECT_EQ(designer->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(designer->saveButton()->text(), text("SHARED.WORKFLOW.SAVE")) << "in the window's language";
    EXPECT_EQ(designer->windowTitle(), text("SHARED.WORKFLOW.INTAKE_FORM_DESIGNER"));
    const auto save = designer->saveButton()->mapTo(designer, QPoint());
    EXPECT_LT(save.x(), designer->width() / 2) << "Save sits on the left";
    TestSupport::settle();
    grab(*designer, "workflow-intake-designer-from-step-ar.png");
    designer->reject();
    TestSupport::settle();
    EXPECT_TRUE(editor->model().hasUnsavedChanges()) << "the form waits for the workflow's own Save";
}

// The seeded order is start, "Lesdoel aanscherpen", "Werkvormen kiezen", end. The start and the
// end stay in their places, so the third step has one place to go: it moves up with the button and
// back down with its row menu, and the edges of that range are checked by the commands being
// disabled.
TEST_F(WorkflowEditorWindow, AStepMovesUpAndDownFromItsDetailAndItsRowMenu)
{
    auto& screen = openWorkflows();
    screen.select(AssistantItem::tag(AssistantItem::Kind::workflow, "wf-lesvoorbereiding"));
    TestSupport::settle();
    screen.detailView()->findChild<QAction*>("assistantEdit")->trigger();
    auto* editor = loadedEditor(screen);
    ASSERT_NE(editor, nullptr);
    auto& model = editor->model();
    // The step is found by its label and remembered by its identifier, because its position is
    // what changes. An empty string means that it was not found, and the assertion stops the test
    // there.
    std::string second;
    for (const auto& step : model.fields().steps)
        if (step.label == "Werkvormen kiezen") second = step.id;
    ASSERT_FALSE(second.empty());
    editor->select(second);
    TestSupport::settle();
    ASSERT_TRUE(editor->moveUpButton()->isVisible());
    EXPECT_EQ(editor->moveUpButton()->toolTip(), text("NATIVE.ASSISTANTS.WORKFLOW_MOVE_UP"));
    EXPECT_TRUE(editor->moveUpButton()->isEnabled());
    EXPECT_FALSE(editor->moveDownButton()->isEnabled()) << "the end follows";
    editor->moveUpButton()->click();
    TestSupport::settle();
    auto rows = stepRows(*editor);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows[1].endsWith("Werkvormen kiezen"));
    EXPECT_TRUE(rows[2].endsWith("Lesdoel aanscherpen"));
    EXPECT_EQ(editor->selection(), second) << "the moved step stays selected";
    EXPECT_FALSE(editor->moveUpButton()->isEnabled()) << "the start leads it now";
    EXPECT_FALSE(editor->changesLabel()->isHidden());
    grab(*editor, "workflow-editor-moved.png");

    // The menu is made for this call and the test deletes it. It is made after the move, so its
    // commands reflect the new place: up is off, down is on.
    auto* menu = editor->stepMenu(second);
    EXPECT_FALSE(menu->findChild<QAction*>("workflowStepMenuMoveUp")->isEnabled());
    auto* down = menu->findChild<QAction*>("workflowStepMenuMoveDown");
    ASSERT_TRUE(down->isEnabled());
    down->trigger();
    TestSupport::settle();
    rows = stepRows(*editor);
    EXPECT_TRUE(rows[1].endsWith("Lesdoel aanscherpen")) << "moved back down";
    // Two edits that cancel each other leave nothing unsaved: the model compares its contents with
    // the saved state and does not count changes. The closing reject() relies on this, as a
    // question would hold it up.
    EXPECT_FALSE(model.hasUnsavedChanges()) << "back where it was";
    delete menu;
    auto* startMenu = editor->stepMenu(model.orderedSteps().front().id);
    EXPECT_EQ(startMenu->findChild<QAction*>("workflowStepMenuRemove"), nullptr) << "the start is never removed";
    delete startMenu;
    editor->reject();
}

// Unsaved changes are never lost without a question: Escape and Close ask, restoring asks, and
// each question confirms with a destructive "COMMON.CONFIRM" or cancels with "COMMON.CANCEL"; removing
// a step confirms with a destructive "SHARED.WORKFLOW.REMOVE", publishing with a plain Publish.
TEST_F(WorkflowEditorWindow, RestoringAndClosingWithUnsavedChangesAskFirstAndEscapeIsClose)
{
    auto& screen = openWorkflows();
    screen.select(AssistantItem::tag(AssistantItem::Kind::workflow, "wf-lesvoorbereiding"));
    TestSupport::settle();
    screen.detailView()->findChild<QAction*>("assistantEdit")->trigger();
    // A guarded pointer, because the last part of this test closes and deletes the editor. `model`
    // is a reference into the same window and is not used after that point.
    QPointer<WorkflowEditorView> editor(loadedEditor(screen));
    ASSERT_FALSE(editor.isNull());
    auto& model = editor->model();
    const auto storedOrder = stepRows(*editor);
    // The stored steps and links.
    const auto storedGraph = [&] {
        // Goes to the backend each time it is called. A missing document or field becomes an empty
        // value, so the comparison at the end also notices if the document has disappeared.
        const auto stored = backend().local->firestore()->document("workflows/wf-lesvoorbereiding").get(Source::server);
        const auto field = [&](const char* key) { return stored && stored->exists() && stored->get(key) ? *stored->get(key) : DesktopCore::AnyValue(); };
        return std::pair(field("nodes"), field("edges"));
    };
    const auto graphBefore = storedGraph();
    const auto moveSecondUp = [&] {
        // Index 2 is the third step in flow order, and moving it up swaps it with the second. This
        // is the cheapest real change, and the assertion makes sure there is something for the
        // next question to protect.
        editor->select(model.orderedSteps().at(2).id);
        editor->moveUpButton()->click();
        TestSupport::settle();
        ASSERT_TRUE(model.hasUnsavedChanges());
    };
    struct Asked {
        QString title;
        QStringList buttons;
        QMessageBox::ButtonRole confirming = QMessageBox::InvalidRole;
        // The confirming button's text drawn in the error tone.
        bool red = false;
    };
    // The next question's title and buttons, answered with the button `answer`.
    const auto answerNext = [&](const QString& answer, Asked& asked) {
        // A question runs its own event loop, and the click that opens it does not return until it
        // is answered. The answer is therefore queued beforehand and runs inside that loop.
        // `answer` is copied, but `asked` is held by reference, so it must live until the question
        // has closed.
        QTimer::singleShot(0, [&asked, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr) << "a question is asked";
            asked.title = box->windowTitle();
            // In the order the platform lays them out; the confirming one is the one that does not cancel.
            for (auto* button : box->buttons()) {
                asked.buttons << button->text();
                if (box->buttonRole(button) == QMessageBox::RejectRole) continue;
                asked.confirming = box->buttonRole(button);
                // The button counts as red when its text colour is the error tone for its own
                // palette, so the check works with any colour scheme.
                asked.red = button->palette().color(QPalette::ButtonText) == Appearance::tone(Appearance::Tone::error, button->palette());
            }
            // Platforms put the buttons in different orders. Sorting both the shown and the
            // expected texts leaves only the question of which buttons there are.
            asked.buttons.sort();
            for (auto* button : box->buttons())
                if (button->text() == answer) return button->click();
            ADD_FAILURE() << "no button " << answer.toStdString();
        });
    };
    const auto sorted = [](QStringList texts) {
        texts.sort();
        return texts;
    };
    const auto confirmCancel = sorted({text("COMMON.CONFIRM"), text("COMMON.CANCEL")});

    // The first change. Escape, answered with Cancel, must keep it, and Restore, answered with
    // Confirm, then drops it, so one change serves both questions.
    moveSecondUp();
    Asked onEscape;
    answerNext(text("COMMON.CANCEL"), onEscape);
    editor->activateWindow();
    QTest::keyClick(editor, Qt::Key_Escape);
    TestSupport::settle();
    EXPECT_EQ(onEscape.title, text("SHARED.WORKFLOW.UNSAVED_EDITOR_CHANGES_TITLE"));
    EXPECT_EQ(onEscape.buttons, confirmCancel);
    EXPECT_EQ(onEscape.confirming, QMessageBox::DestructiveRole);
    EXPECT_TRUE(onEscape.red) << "dropping the changes is said in red";
    ASSERT_FALSE(editor.isNull()) << "cancel keeps the window and its changes";
    EXPECT_TRUE(model.hasUnsavedChanges());

    Asked onRestore;
    answerNext(text("COMMON.CONFIRM"), onRestore);
    editor->restoreButton()->click();
    TestSupport::settle();
    EXPECT_EQ(onRestore.title, text("SHARED.WORKFLOW.RESTORE_SAVED_STATE_TITLE"));
    EXPECT_EQ(onRestore.buttons, confirmCancel);
    EXPECT_EQ(onRestore.confirming, QMessageBox::DestructiveRole);
    EXPECT_TRUE(onRestore.red);
    EXPECT_FALSE(model.hasUnsavedChanges());
    // The rows are compared with the order noted before the first change, so restoring has to
    // bring back the list on the screen and not only clear the mark for unsaved changes.
    EXPECT_EQ(stepRows(*editor), storedOrder);
    EXPECT_EQ(editor->selection(), std::nullopt) << "restoring clears the selection";

    Asked onRemove;
    answerNext(text("COMMON.CANCEL"), onRemove);
    // The step between the start and the third one; after the restore it is again the one that was
    // there at the beginning.
    editor->select(model.orderedSteps().at(1).id);
    editor->removeButton()->click();
    TestSupport::settle();
    EXPECT_EQ(onRemove.title, text("SHARED.WORKFLOW.DELETE_NODE_TITLE"));
    EXPECT_EQ(onRemove.buttons, sorted({text("SHARED.WORKFLOW.REMOVE"), text("COMMON.CANCEL")}));
    EXPECT_EQ(onRemove.confirming, QMessageBox::DestructiveRole);
    EXPECT_TRUE(onRemove.red);
    EXPECT_EQ(stepRows(*editor), storedOrder) << "cancel removes nothing";
    Asked onPublish;
    answerNext(text("COMMON.CANCEL"), onPublish);
    editor->publishButton()->click();
    TestSupport::settle();
    EXPECT_EQ(onPublish.title, text("SHARED.WORKFLOW.PUBLISH_CONFIRM_TITLE"));
    EXPECT_EQ(onPublish.confirming, QMessageBox::AcceptRole) << "publishing is no destructive act";
    EXPECT_FALSE(onPublish.red);
    EXPECT_FALSE(model.publishing());

    // The restore left nothing unsaved, so a second change is needed for Close to have a reason to
    // ask.
    moveSecondUp();
    Asked onClose;
    answerNext(text("COMMON.CONFIRM"), onClose);
    editor->findChild<QPushButton*>("workflowClose")->click();
    TestSupport::settle();
    EXPECT_EQ(onClose.title, text("SHARED.WORKFLOW.UNSAVED_EDITOR_CHANGES_TITLE"));
    EXPECT_EQ(onClose.confirming, QMessageBox::DestructiveRole);
    EXPECT_TRUE(editor.isNull()) << "confirming closes without saving";
    // The editor is gone, so the backend is the only witness left. Steps and links must both equal
    // the copy read before the first change.
    EXPECT_TRUE(storedGraph() == graphBefore) << "nothing was written";
}

// The window's parts touch, each divided from the next by a line; the header's symbol is in the
// accent, Publish stands out, and the state line is there from the start, while the stored workflow
// still loads. The step list is 340 wide and gives way down to 300 beside the AI panel.
TEST_F(WorkflowEditorWindow, AFailedLoadKeepsTheStepsHeldReadOnlyWithTheErrorAndNoExtraCommand)
{
    auto services = workspaceServices();
    // The wrapper goes between the window and the real functions, and the test keeps its own
    // pointer because the services are moved into the window. Reads work until the switch is set,
    // so the editor first loads the seeded workflow normally.
    auto reads = std::make_shared<SwitchedReads>(services.functions);
    services.functions = reads;
    auto& screen = openWorkflows(std::move(services));
    screen.select(AssistantItem::tag(AssistantItem::Kind::workflow, "wf-lesvoorbereiding"));
    TestSupport::settle();
    screen.detailView()->findChild<QAction*>("assistantEdit")->trigger();
    auto* editor = loadedEditor(screen);
    ASSERT_NE(editor, nullptr);
    ASSERT_FALSE(editor->model().loadFailed()) << editor->model().error().value_or("");
    const auto held = stepRows(*editor);
    ASSERT_EQ(held.size(), 4);

    // The same workflow read again while the backend is down: the load fails, the steps stay.
    reads->failReads = true;
    bool done = false;
    // The callback reports the end of the attempt, whether it worked or not. Waiting for it, and
    // not for an error, also catches an attempt that succeeds by mistake.
    editor->model().retry([&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    TestSupport::settle();
    ASSERT_TRUE(editor->model().loadFailed());
    ASSERT_TRUE(editor->model().error());
    EXPECT_TRUE(editor->mainRow()->isVisible());
    EXPECT_EQ(stepRows(*editor), held) << "the list shows what the editor holds";
    EXPECT_TRUE(editor->stepList()->isEnabled()) << "only work in progress holds the main row";
    EXPECT_EQ(editor->statusText()->text(), QString::fromStdString(*editor->model().error()));
    EXPECT_TRUE(editor->statusText()->isVisible());
    // The header has its five commands and no other; those that write wait, as the toggle does not.
    QStringList commands;
    // A header button is recognised by its place: a visible direct child of the editor that lies
    // above the step list. Close, in the status bar below, drops out, and so do buttons inside
    // other panes. An extra command, such as one to try again, would appear as a sixth name.
    for (auto* button : editor->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        if (button->mapTo(editor, QPoint()).y() < editor->stepList()->mapTo(editor, QPoint()).y() &&
            button->isVisible())
            commands << button->objectName();
    commands.sort();
    EXPECT_EQ(commands.join(' ').toStdString(),
              "workflowAiToggle workflowPublish workflowRestore workflowSaveDraft workflowSettings");
    struct Command {
        QPushButton* button;
        bool enabled;
    };
    // The commands that change or store something are off, since the editor cannot know whether
    // what it holds is still what the backend has. Showing the AI panel writes nothing and stays
    // possible.
    for (const auto& c : {Command{editor->settingsButton(), false}, Command{editor->restoreButton(), false},
                          Command{editor->saveButton(), false}, Command{editor->publishButton(), false},
                          Command{editor->aiToggle(), true}})
        EXPECT_EQ(c.button->isEnabled(), c.enabled) << c.button->objectName().toStdString();
    // A step chosen in the list is shown in the detail pane, which takes no edits.
    const auto& second = editor->model().fields().steps[1];
    editor->select(second.id);
    TestSupport::settle();
    auto* label = editor->detail()->findChild<QLabel*>("workflowStepLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QString::fromStdString(second.label));
    // The pane as a whole is disabled, so the step can be read but none of its fields can be
    // changed, whatever kind of step it is.
    EXPECT_FALSE(editor->detail()->isEnabled());
    grab(*editor, "workflow-editor-load-failed.png");
    reads->failReads = false;
    editor->reject();
    TestSupport::settle();

    // Opened while the backend is down, the editor holds an empty graph: the banner judges it as the list shows it.
    reads->failReads = true;
    // This time the very first read fails, so there are no earlier steps to fall back on.
    // loadedEditor still returns, because a failed load is an ended load.
    screen.detailView()->findChild<QAction*>("assistantEdit")->trigger();
    auto* unread = loadedEditor(screen);
    ASSERT_NE(unread, nullptr);
    ASSERT_TRUE(unread->model().loadFailed());
    ASSERT_FALSE(unread->model().validation().messages.empty());
    EXPECT_TRUE(unread->banner()->isVisible()) << "the empty graph's issues, after the load";
    EXPECT_EQ(unread->bannerText()->text().split('\n').first(),
              QString::fromStdString(unread->model().validation().messages.front()));
    // Reads work again before the window closes, so nothing that follows, such as a reload, meets
    // the failure by accident.
    reads->failReads = false;
    unread->reject();
}

// Measures the window instead of asking for its settings: colours come from a picture of it, and
// the places of the dividing lines from the geometry of the parts on either side. The stage at the
// end makes the window as small as it may be and opens the AI panel, so the step list is pushed
// from its normal width towards its least.
TEST_F(WorkflowEditorWindow, ThePartsAreDividedTheHeaderIsInTheAccentAndItsStateShowsWhileLoading)
{
    auto& screen = openWorkflows();
    screen.select(AssistantItem::tag(AssistantItem::Kind::workflow, "wf-lesvoorbereiding"));
    TestSupport::settle();
    screen.detailView()->findChild<QAction*>("assistantEdit")->trigger();
    auto* opening = qobject_cast<WorkflowEditorView*>(screen.assistantEditor());
    ASSERT_NE(opening, nullptr);
    // The editor is looked at straight after the command, without waiting. The load may already be
    // over by then, and these checks are skipped in that case, as there is no loading state left
    // to see.
    if (opening->model().loading()) {
        EXPECT_FALSE(opening->stateLabel()->isHidden()) << "the state line shows while loading";
        EXPECT_FALSE(opening->stateSymbol()->isHidden());
        EXPECT_EQ(opening->stateLabel()->text(), text("SHARED.WORKFLOW.DRAFT"));
        // A progress indicator in place of the whole main row, the add bar and the detail included.
        EXPECT_TRUE(opening->loadingIndicator()->isVisibleTo(opening));
        EXPECT_NE(opening->loadingIndicator()->findChild<QProgressBar*>("workflowLoadingProgress"), nullptr);
        // isVisibleTo asks about the state within the editor. It gives the right answer even if
        // the window itself has not been shown yet, when isVisible would be false for all its
        // parts.
        EXPECT_FALSE(opening->mainRow()->isVisibleTo(opening));
        EXPECT_FALSE(opening->addButton()->isVisibleTo(opening));
        EXPECT_FALSE(opening->detail()->isVisibleTo(opening));
        EXPECT_TRUE(opening->aiToggle()->isEnabled()) << "loading holds none of the header's commands that write nothing";
    }
    auto* editor = loadedEditor(screen);
    ASSERT_NE(editor, nullptr);
    ASSERT_FALSE(editor->model().loadFailed()) << editor->model().error().value_or("");
    EXPECT_TRUE(editor->stateLabel()->isVisible());
    const auto image = grab(*editor, "workflow-editor-parts.png");
    const auto area = [&](const QWidget* widget) { return QRect(widget->mapTo(editor, QPoint()), widget->size()); };
    const auto accent = editor->palette().color(QPalette::Highlight);
    auto* symbol = editor->findChild<QLabel*>("workflowHeaderSymbol");
    ASSERT_NE(symbol, nullptr);
    // The limits follow from how much of each area is painted. Thin strokes fill a small part of
    // the symbol's square, so 5 percent is enough; a filled button is mostly its ground, so more
    // than half; a plain button may have under 10 percent.
    EXPECT_GT(TestSupport::shareNear(image, area(symbol), accent), 0.05) << "the header's symbol is in the accent";
    EXPECT_GT(TestSupport::shareNear(image, area(editor->publishButton()), accent), 0.5) << "Publish is filled with the accent";
    EXPECT_LT(TestSupport::shareNear(image, area(editor->saveButton()), accent), 0.1) << "the other commands are plain";

    const auto line = [&](const char* name) {
        auto* found = editor->findChild<QFrame*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    };
    auto* underHeader = line("workflowHeaderDivider");
    auto* beforeDetail = line("workflowDetailDivider");
    auto* overAdding = line("workflowAddStepDivider");
    auto* overStatus = line("workflowStatusDivider");
    auto* overBanner = line("workflowBannerDivider");
    ASSERT_TRUE(underHeader && beforeDetail && overAdding && overStatus && overBanner);
    const auto list = area(editor->stepList());
    const auto detail = area(editor->detail());
    const auto close = area(editor->findChild<QPushButton*>("workflowClose"));
    struct Case {
        const char* name;
        QFrame* divider;
        bool between;
    };
    // The positions are worked out here, before the window is resized below. QRect counts the last
    // pixel as part of the rectangle: a list from 0 with a height of 100 has its bottom at 99, and
    // a line touching it starts at 100. So >= and <= accept parts that touch and also rule out an
    // overlap of more than one pixel.
    const Case lines[] = {
        {"under the header, over the list", underHeader, area(underHeader).top() >= area(symbol).bottom() && area(underHeader).bottom() <= list.top()},
        {"between the list and the detail", beforeDetail, area(beforeDetail).left() >= list.right() && area(beforeDetail).right() <= detail.left()},
        {"between the list and the add bar", overAdding, area(overAdding).top() >= list.bottom() && area(overAdding).bottom() <= area(editor->addButton()).top()},
        {"over the status bar", overStatus, area(overStatus).top() >= list.bottom() && area(overStatus).bottom() <= close.top()},
    };
    for (const auto& c : lines) {
        EXPECT_TRUE(c.divider->isVisible()) << c.name;
        EXPECT_TRUE(c.between) << c.name;
    }
    EXPECT_FALSE(editor->banner()->isVisible());
    EXPECT_FALSE(overBanner->isVisible()) << "no banner, no line for it";

    auto* column = editor->findChild<QWidget*>("workflowStepColumn");
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->width(), 340);
    // The smallest size alone would leave the list its width; it is the panel opened after it that
    // takes the space. The detail pane must still have its 380, so the list is the part that gives
    // way.
    editor->resize(editor->minimumSize());
    editor->aiToggle()->setChecked(true);
    TestSupport::settle();
    EXPECT_GE(column->width(), 300) << "beside the AI panel the list gives way, never below 300";
    EXPECT_LT(column->width(), 340);
    EXPECT_GE(editor->detail()->width(), 380);
    grab(*editor, "workflow-editor-parts-ai.png");
    editor->reject();
}

// Two rounds with the model in one conversation. The first proposal repeats an identifier and may
// only be reported; the second is sound and replaces the steps. The scripted answer is set before
// each request, and the messages pile up over both rounds, from two to four.
TEST_F(WorkflowEditorWindow, AWorkflowWithAiFromThePlusMenuListsABadProposalsIssuesAndAppliesAGoodOne)
{
    auto& screen = openWorkflows();
    auto* withAi = screen.newItemMenu()->findChild<QAction*>("assistantNewWorkflowWithAi");
    ASSERT_NE(withAi, nullptr);
    EXPECT_EQ(withAi->text(), text("AI_AUTHORING.WORKFLOW"));
    EXPECT_EQ(screen.newItemMenu()->actions().indexOf(withAi), 0) << "authoring with AI comes first";
    withAi->trigger();
    auto* editor = loadedEditor(screen);
    ASSERT_NE(editor, nullptr);
    auto* panel = editor->aiPanel();
    EXPECT_TRUE(editor->aiToggle()->isChecked());
    ASSERT_TRUE(panel->isVisible()) << "the AI start opens the panel";
    EXPECT_EQ(panel->findChild<QLabel*>("workflowAiHeader")->text(), text("AI_AUTHORING.WORKFLOW"));
    EXPECT_FALSE(panel->findChild<QLabel*>("workflowAiConvertedHint")->isVisible());
    EXPECT_TRUE(panel->bubbleTexts().isEmpty()) << "a new workflow asks nothing by itself";
    EXPECT_EQ(panel->promptField()->placeholderText(), text("ASSISTANTS.AI_EDIT.REQUEST"));

    // Blank or too long: the send button stays off and Return keeps the text.
    struct Case {
        QString typed;
        bool sendable;
    };
    // The limit of 10,000 characters is tested on both sides: 10,000 may be sent, 10,001 may not.
    // Blanks and line breaks alone count as empty.
    const Case cases[] = {{" \n  ", false}, {QString(10'001, u'x'), false}, {QString(10'000, u'x'), true}, {"Maak een feedbackronde", true}};
    for (const auto& c : cases) {
        panel->promptField()->setPlainText(c.typed);
        EXPECT_EQ(panel->sendButton()->isEnabled(), c.sendable) << c.typed.size();
    }
    panel->promptField()->setPlainText(QString(10'001, u'x'));
    QTest::keyClick(panel->promptField(), Qt::Key_Return);
    EXPECT_EQ(panel->promptField()->toPlainText().size(), 10'001);
    // Called directly, past the disabled button, so the refusal has to come from the action
    // itself. The text stays in the editor and no message is added, which means a prompt that is
    // too long can still be shortened.
    panel->sendAiPanelPrompt();
    EXPECT_EQ(editor->aiPrompt().size(), 10'001) << "the send action keeps a prompt it refuses";
    EXPECT_TRUE(editor->model().aiMessages().empty());

    propose("Dubbel", true);
    // A step is selected before the request so that the check below means something: an answer
    // clears the selection even when the proposal is refused.
    editor->select(editor->model().fields().steps.front().id);
    panel->promptField()->setPlainText("Maak een feedbackronde voor verslagen");
    panel->sendButton()->click();
    EXPECT_TRUE(panel->promptField()->toPlainText().isEmpty()) << "the field empties before the answer";
    // While the AI works the steps, the detail and the panel wait; only the AI toggle stays usable.
    ASSERT_TRUE(editor->model().aiBusy());
    // Meanwhile a small indicator stands centred in the panel's width.
    auto* progress = panel->findChild<QProgressBar*>("workflowAiProgress");
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    // The indicator has just been shown and its place is worked out only when events run.
    // Activating the layout does that now, without letting the answer in.
    progress->parentWidget()->layout()->activate();
    const auto column = progress->parentWidget()->contentsRect();
    EXPECT_LT(progress->width(), column.width() / 2);
    // One pixel either way is allowed, because centring an odd width in an even one, or the
    // reverse, has to round.
    EXPECT_LE(std::abs(progress->geometry().center().x() - column.center().x()), 1);
    EXPECT_FALSE(editor->stepList()->isEnabled());
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_TRUE(editor->aiToggle()->isEnabled());
    ASSERT_TRUE(answered(*editor));
    EXPECT_TRUE(panel->issues()->isVisible());
    EXPECT_EQ(panel->findChild<QLabel*>("workflowAiIssuesTitle")->text(), text("SHARED.WORKFLOW.VALIDATION_TITLE"));
    EXPECT_TRUE(panel->issueLines()->text().contains(QString::fromUtf8("• ") + text("AI_AUTHORING.INVALID_IDS")));
    // The header is a headline, the hints and issue lines are callout-sized, the issues' title a semibold subheadline.
    struct Styled {
        const char* name;
        QFont font;
    };
    auto semiboldSubheadline = subheadlineFont(panel->font());
    semiboldSubheadline.setWeight(QFont::DemiBold);
    const Styled styled[] = {{"workflowAiHeader", headlineFont(panel->font())},
                             {"workflowAiHint", calloutFont(panel->font())},
                             {"workflowAiConvertedHint", calloutFont(panel->font())},
                             {"workflowAiIssueLines", calloutFont(panel->font())},
                             {"workflowAiIssuesTitle", semiboldSubheadline}};
    for (const auto& s : styled) {
        auto* label = panel->findChild<QLabel*>(s.name);
        ASSERT_NE(label, nullptr) << s.name;
        EXPECT_DOUBLE_EQ(label->font().pointSizeF(), s.font.pointSizeF()) << s.name;
        EXPECT_EQ(label->font().weight(), s.font.weight()) << s.name;
    }
    EXPECT_EQ(stepRows(*editor).size(), 2) << "a proposal with problems leaves the steps alone";
    EXPECT_EQ(editor->selection(), std::nullopt) << "an answer clears the selection";
    // One bubble for the question and one for the model's explanation. The refused proposal still
    // leaves its explanation in the conversation.
    ASSERT_EQ(panel->bubbleTexts().size(), 2);
    EXPECT_EQ(panel->bubbleTexts()[0]->text(), "Maak een feedbackronde voor verslagen");
    EXPECT_EQ(panel->bubbleTexts()[1]->text(), "Een start, een feedbackstap en een einde.");
    // A bubble is a rounded rectangle: its corner shows the page, its middle the bubble's own shade.
    for (const char* name : {"workflowAiBubbleUser", "workflowAiBubbleAssistant"}) {
        auto* bubble = panel->findChild<QFrame*>(name);
        ASSERT_NE(bubble, nullptr) << name;
        const auto page = bubble->parentWidget()->grab().toImage();
        const auto origin = bubble->geometry().topLeft();
        // The position is given within the bubble, moved by the bubble's place on its page and
        // multiplied by the pixel ratio, since the picture has more pixels than the widget has
        // units on a dense screen. (0, 0) lies outside the rounded corner; 8 units in at half
        // height is inside the bubble, where its ground is expected.
        const auto pixel = [&](int x, int y) { return page.pixelColor(QPoint(origin.x() + x, origin.y() + y) * page.devicePixelRatio()); };
        EXPECT_EQ(pixel(0, 0).rgb(), bubble->parentWidget()->palette().color(QPalette::Window).rgb()) << name << ": the corner is cut";
        EXPECT_EQ(pixel(8, bubble->height() / 2).rgb(), bubble->palette().color(QPalette::Window).rgb()) << name;
    }
    grab(*editor, "workflow-ai-issues.png");
    // Any role but "user" is the model's: sparkles on the window's secondary shade. Either symbol is secondary.
    const struct {
        const char* role;
        const char* symbol;
        const char* shade;
    } roles[] = {{"user", "person.circle", "workflowAiBubbleUser"},
                 {"assistant", "sparkles", "workflowAiBubbleAssistant"},
                 {"system", "sparkles", "workflowAiBubbleAssistant"}};
    for (const auto& row : roles) {
        // The bubble is made without a place in the panel, so the test owns it and the unique_ptr
        // deletes it at the end of each round. The conversation itself is not changed by this.
        const std::unique_ptr<QWidget> bubble(panel->aiMessageBubble({"m", row.role, "tekst"}));
        EXPECT_EQ(bubble->objectName(), row.shade) << row.role;
        auto* symbol = bubble->findChild<QLabel*>("workflowAiBubbleSymbol");
        ASSERT_NE(symbol, nullptr) << row.role;
        EXPECT_EQ(symbol->property("shownSymbol").toByteArray(), row.symbol) << row.role;
        EXPECT_EQ(symbol->property("shownSymbolRole").toInt(), static_cast<int>(QPalette::PlaceholderText)) << row.role;
    }

    // The same proposal with the identifiers s, m and e, all different, so it can be applied. It
    // is sent with Return this time, where the first round used the button.
    propose("Feedbackronde", false);
    panel->promptField()->setPlainText("Gebruik voor elke stap een eigen id");
    QTest::keyClick(panel->promptField(), Qt::Key_Return);
    ASSERT_TRUE(answered(*editor));
    EXPECT_FALSE(panel->issues()->isVisible());
    EXPECT_FALSE(panel->errorText()->isVisible());
    const auto rows = stepRows(*editor);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[1].endsWith("Feedback geven"));
    EXPECT_EQ(editor->titleLabel()->text(), "Feedbackronde");
    EXPECT_FALSE(editor->banner()->isVisible());
    EXPECT_FALSE(editor->changesLabel()->isHidden());
    EXPECT_EQ(panel->bubbleTexts().size(), 4);
    const auto image = grab(*editor, "workflow-ai.png");
    const auto area = panel->geometry();
    EXPECT_GT(TestSupport::inkPixels(image, QRect(panel->mapTo(editor, QPoint()), area.size())), 500) << "the conversation is painted";

    // Hiding the panel keeps the half-typed prompt: the window holds it.
    panel->promptField()->setPlainText("half");
    editor->aiToggle()->click();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(editor->aiPrompt(), "half");
    // The prompt is changed while the panel is hidden. If the panel kept a text of its own, it
    // would come back with "half"; it shows the new text, so it is filled from the editor.
    editor->setAiPrompt("half typed");
    editor->aiToggle()->click();
    EXPECT_EQ(panel->promptField()->toPlainText(), "half typed");
    // The applied proposal is an unsaved change, and closing would ask about it and wait for an
    // answer. Restoring first lets reject() close the window at once.
    editor->model().restoreSavedState();
    editor->reject();
}

// Converting does three things in turn: it makes a workflow from the assistant, moves the library
// to it, and opens the editor, which then asks the model without being told to. That first request
// is made to fail, so the test sees the steps of the plain conversion and the offer to ask again
// before a proposal replaces them.
TEST_F(WorkflowEditorWindow, ConvertingAnAssistantOpensItsWorkflowAndAsksTheModelMirroredInArabic)
{
    language->choose("ar");
    auto& screen = openWorkflows();
    screen.setTab(AssistantTab::assistants);
    screen.select(AssistantItem::tag(AssistantItem::Kind::assistant, "betoog-coach"));
    TestSupport::settle();
    ASSERT_NE(screen.detailView(), nullptr);
    auto* convert = screen.detailView()->findChild<QAction*>("assistantConvert");
    ASSERT_NE(convert, nullptr);
    // Set before the command, because the request follows the conversion by itself and there is no
    // moment in between to script the answer.
    ollama().script("api/chat", TestSupport::FakeOllamaReply::json("{}", 500));
    // The fake server is shared by the suite and keeps the requests of earlier tests. Comparing
    // with this count shows that the conversion asked exactly once.
    const auto asked = ollama().requests("api/chat").size();
    convert->trigger();
    // The conversion runs through the backend, so the editor does not open within the click as it
    // does for a new workflow. The wait looks for an editor of the right kind and not for just any
    // window.
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<WorkflowEditorView*>(screen.assistantEditor()) != nullptr; }));
    // The library moves to the new workflow and says what happened.
    EXPECT_EQ(screen.tab(), AssistantTab::workflows);
    ASSERT_NE(screen.detailView(), nullptr) << "the new workflow is chosen";
    EXPECT_EQ(screen.detailView()->item().kind, AssistantItem::Kind::workflow);
    EXPECT_EQ(screen.model()->notice(), l10n->text("ASSISTANTS.TO_WORKFLOW.HINT"));
    EXPECT_FALSE(screen.model()->busy());
    auto* editor = loadedEditor(screen);
    ASSERT_NE(editor, nullptr);
    // Waiting for the first message comes before waiting for the answer: `answered` is satisfied
    // when the AI is not busy, which is also true before the request has begun.
    ASSERT_TRUE(spinUntil([&] { return !editor->model().aiMessages().empty(); })) << "the conversion asks the model at once";
    ASSERT_TRUE(answered(*editor));
    EXPECT_EQ(ollama().requests("api/chat").size(), asked + 1);
    auto* panel = editor->aiPanel();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->findChild<QLabel*>("workflowAiConvertedHint")->isVisible());
    EXPECT_EQ(editor->model().aiMessages().front().text, l10n->text("ASSISTANTS.TO_WORKFLOW.PROMPT"));
    EXPECT_TRUE(panel->errorText()->text().contains(text("ASSISTANTS.AI_EDIT.ERROR")));
    ASSERT_TRUE(panel->retryButton()->isVisible()) << "a converted assistant offers to ask again";
    // The failed request has changed nothing: start, the assistant's step and end are what the
    // conversion itself made.
    EXPECT_EQ(stepRows(*editor).size(), 3) << "the converted assistant as start, its step and end";

    // The good answer replaces the scripted error, and only then is the request repeated. The
    // title changes to the proposal's name, which shows that it was applied and not just received.
    propose("Betoogroute", false);
    panel->retryButton()->click();
    ASSERT_TRUE(answered(*editor));
    EXPECT_FALSE(panel->errorText()->isVisible());
    EXPECT_EQ(editor->titleLabel()->text(), "Betoogroute");
    EXPECT_EQ(editor->model().aiMessages().size(), 3u);
    EXPECT_EQ(editor->layoutDirection(), Qt::RightToLeft);
    const auto image = grab(*editor, "workflow-ai-ar.png");
    const auto origin = panel->mapTo(editor, QPoint());
    // Mirrored, the centre of the panel lies in the right half of the window, and within the panel
    // the send button starts in the left half.
    EXPECT_GT(origin.x() + panel->width() / 2, editor->width() / 2) << "the panel leads on the right";
    const auto send = panel->sendButton()->mapTo(panel, QPoint());
    EXPECT_LT(send.x(), panel->width() / 2) << "the send button ends the prompt bar on the left";
    EXPECT_GT(TestSupport::inkPixels(image, QRect(origin, panel->size())), 500);
    // Four line heights are the upper bound for a field of two lines, which leaves room for its
    // margins and frame whatever the font.
    EXPECT_LT(panel->promptField()->height(), 4 * panel->promptField()->fontMetrics().lineSpacing()) << "an empty prompt field is two lines high";
    editor->model().restoreSavedState();
    editor->reject();
}

} // namespace
} // namespace Korvane
