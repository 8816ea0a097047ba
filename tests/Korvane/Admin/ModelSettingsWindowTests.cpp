// The model settings screen as a person reaches it: signed in to korvane-backend with the demo seed
// as the board administrator, the console's "AI models" row picked, providers reordered and a tier
// changed, the confirmation answered, a save over another administrator's refused with the edits
// kept, and the screen mirrored in Arabic; likewise the tools, prompts, pop-ups and assistants.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Assistants/NativeAssistantAiEditor.h"
#include "Korvane/Admin/AiSettings/NativeModelSettingsView.h"
#include "Korvane/Admin/AiSettings/NativePromptEditor.h"
#include "Korvane/Admin/AiSettings/NativePromptsView.h"
#include "Korvane/Admin/AiSettings/NativeToolsSettingsView.h"
#include "Korvane/Admin/AiSettings/ToolSettings.h"
#include "Korvane/Admin/Assistants/AssistantSectionViews.h"
#include "Korvane/Admin/Assistants/NativeAssistantAdminView.h"
#include "Korvane/Admin/Onboarding/NativeOnboardingSettingsView.h"
#include "Korvane/Admin/Organisation/AdminField.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "support/FakeOllamaServer.h"
#include "support/SymbolInk.h"
#include "support/TemporaryFolder.h"

#include "CloudBackend/Server/AssistantFileFunctions.h"
#include "CloudBackend/Server/AssistantLibraryFunctions.h"
#include "CloudBackend/Server/IntegrationFunctions.h"
#include "DesktopCore/ResourceFolder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using TestSupport::grab;

// A person's press on a row of a list: a click at its middle.
void pressRow(QListWidget* rows, int row)
{
    // visualItemRect answers in viewport coordinates, so the click goes to the viewport and not to
    // the list widget, whose frame would shift the point. The row has to exist and be scrolled
    // into view; tests with longer lists scroll first.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(rows->item(row)).center());
}

// Adds to the window fixture what the AI settings screens need: backend functions registered once
// for the suite, the screens' own registration, openers that wait for a loaded record, and readers
// that look in the local Firestore. Tests drive the widgets and then check the stored documents
// through those readers, so a screen that only looks saved is caught.
class ModelSettingsWindow : public AdminTesting::AdminWindowTest {
protected:
    // googletest calls this once before the first test of the suite, and it hides the base's
    // static method of the same name, so the base has to be called by hand.
    static void SetUpTestSuite()
    {
        // The macro leaves this method when the base set-up failed fatally, so the registrations
        // below do not reach for a backend that did not start.
        ASSERT_NO_FATAL_FAILURE(AdminWindowTest::SetUpTestSuite());
        // All three register on the one backend the suite shares. The functions behind the AI
        // drafting are not among them: the tests that need those register them themselves, because
        // they have to pass the address of their own fake model server.
        CloudBackend::registerIntegrationFunctions(*backend().local);
        CloudBackend::registerAssistantLibraryFunctions(*backend().local);
        CloudBackend::registerAssistantFileFunctions(*backend().local);
    }
    // Goes through the registration functions instead of building the views by hand, so opening a
    // route also tests that the route leads to the real view. The openers cast to the expected
    // type and give null when something else is shown there.
    void registerScreens(Admin::AdminConsoleDestination& console) override
    {
        Admin::registerModelSettings(console);
        Admin::registerPrompts(console);
        Admin::registerTools(console);
        Admin::registerOnboarding(console);
        Admin::registerAssistantsAdmin(console);
    }
    // The console as the program registers it, picked in the sidebar, then its "AI models" row.
    Admin::NativeModelSettingsView* openScreen()
    {
        // A null result is handed on for the caller to assert on. The wait asks for two things,
        // since the end of loading alone does not say that a record arrived; the form is only
        // worth testing once target() holds one. EXPECT is used because googletest's fatal
        // assertions need a function that returns void.
        auto* models = routeScreen<Admin::NativeModelSettingsView>(Admin::AdminRoute::modellen);
        if (models) {
            EXPECT_TRUE(spinUntil([&] { return !models->loading() && models->target().has_value(); }));
        }
        return models;
    }
    // The same contract as openScreen: null when the route shows another view, otherwise a view
    // whose load has ended with a target. Documents a test wants the form to start from must
    // therefore be written before this call, and concurrent changes after it.
    Admin::NativeToolsSettingsView* openTools()
    {
        auto* tools = routeScreen<Admin::NativeToolsSettingsView>(Admin::AdminRoute::tools);
        if (tools) {
            EXPECT_TRUE(spinUntil([&] { return !tools->loading() && tools->target().has_value(); }));
        }
        return tools;
    }
    // Answers a question by the role of its button, so tests do not depend on translated labels or
    // on the platform's button order. Nothing is reported when no button has the role; the caller
    // notices through the wait or check that follows. Questions that drop or delete something need
    // DestructiveRole instead of the default.
    static void accept(QMessageBox* question, QMessageBox::ButtonRole role = QMessageBox::AcceptRole)
    {
        for (auto* button : question->buttons())
            if (question->buttonRole(button) == role) QTest::mouseClick(button, Qt::LeftButton);
        // Lets the events the answer set off run, so callers can look at the widgets straight
        // away. Work that goes to the backend is not covered by this and still needs spinUntil.
        TestSupport::settle();
    }
    // What the console's banner above the screen shows, when it is seen.
    static std::string shown(QLabel* line)
    {
        // A hidden label may still hold old text, so its text only counts when it is seen;
        // otherwise the result is empty. Visibility is asked relative to the label's own window,
        // which leaves out whether that window is on the screen at the moment.
        return line->isVisibleTo(line->window()) ? line->text().toStdString() : std::string();
    }
    // Reads one field of the organisation's document past the screens. A failed read, a missing
    // document and a missing key all give a default AnyValue, so a test that expects a real value
    // fails on each of them without a separate check.
    AnyValue stored(std::string_view key) const
    {
        // Two databases are in play in these tests: the unnamed one holds the organisation's
        // record and the connector registrations, while the one named "demoschool" holds groups,
        // assistants and videos. Reading a path from the wrong one finds no document.
        auto snapshot = backend().local->firestore()->document("tenants/demoschool").get();
        if (!snapshot || !snapshot->exists()) return {};
        const auto data = snapshot->data();
        const auto found = data.find(key);
        return found != data.end() ? found->second : AnyValue();
    }
    // The stored model configuration as a map of its own. A missing document, a missing key or a
    // value that is not a map all give an empty map, which the comparisons with an expected map
    // then report.
    AnyValue::Map storedConfig() const
    {
        auto snapshot = backend().local->firestore()->document("tenants/demoschool").get();
        if (!snapshot || !snapshot->exists()) return {};
        const auto data = snapshot->data();
        const auto found = data.find("aiModelConfig");
        return found != data.end() && found->second.mapValue() ? *found->second.mapValue() : AnyValue::Map{};
    }
    // The rows' providers as the up buttons name them, top to bottom.
    static std::vector<std::string> shownOrder(Admin::NativeModelSettingsView& screen)
    {
        // Each pair holds a row's height on the screen and its provider, so the order comes from
        // where the pickers really stand and not from a list the view keeps. Providers without a
        // picker are left out.
        std::vector<std::pair<int, std::string>> rows;
        for (const auto& provider : Admin::chatProviders())
            if (auto* picker = screen.tierPicker(false, provider)) rows.emplace_back(picker->mapTo(&screen, QPoint()).y(), provider);
        // Pairs compare by their first part, the y coordinate. With anthropic at y 40 and openai
        // at y 90, say, the result is {"anthropic", "openai"}, whatever order chatProviders() gave
        // them in.
        std::ranges::sort(rows);
        std::vector<std::string> order;
        for (auto& row : rows) order.push_back(row.second);
        return order;
    }
    // Picks an entry by its data and not by its translated text. A value the box does not offer
    // gives index -1, which clears the choice, and the caller's later check on the picked value
    // fails.
    static void choose(QComboBox* box, const QString& value)
    {
        box->setCurrentIndex(box->findData(value));
        // Qt emits activated only for a choice made by the user; setCurrentIndex does not. Without
        // this line the box would show the new entry while a screen that listens for activated
        // never heard of it.
        Q_EMIT box->activated(box->currentIndex());
        TestSupport::settle();
    }
};

// Each screen is titled by its key, as its window title and the heading it shows, and both follow
// a change of language.
TEST_F(ModelSettingsWindow, EachScreenIsTitledByItsKeyInTheInterfaceLanguage)
{
    // The keys are written out because they do not follow the route names: most start with ADMIN,
    // the tools' key does not. A new screen needs its own row here.
    const struct {
        Admin::AdminRoute route;
        const char* key;
    } cases[] = {
        {Admin::AdminRoute::modellen, "ADMIN.MODELLEN.TITLE"},
        {Admin::AdminRoute::tools, "TOOLS.TITLE"},
        {Admin::AdminRoute::prompts, "ADMIN.PROMPTS.TITLE"},
        {Admin::AdminRoute::waarschuwingen, "ADMIN.WAARSCHUWINGEN.TITLE"},
        {Admin::AdminRoute::assistenten, "ADMIN.ASSISTENTEN.TITLE"},
    };
    // Looks for a visible label with exactly the window title. Together with the check of the
    // title against the key, this proves that the heading comes from the same text; a screen that
    // set only its window title would fail here.
    const auto heading = [](QWidget& screen) {
        for (auto* label : screen.findChildren<QLabel*>())
            if (label->isVisibleTo(&screen) && label->text() == screen.windowTitle()) return true;
        return false;
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.key);
        // Each pass ends in English, so the next screen has to be opened in Dutch again. Otherwise
        // its title would be English from the start and the switch below would prove nothing.
        language->choose("nl");
        // A guarded pointer, because the change of language below could replace the screen. If it
        // did, the pointer would turn null and the assertion would say so, where a plain pointer
        // would be read after deletion.
        QPointer<QWidget> screen = openRoute(one.route);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->windowTitle().toStdString(), l10n->text(one.key));
        EXPECT_TRUE(heading(*screen)) << "the screen shows its title";
        language->choose("en");
        TestSupport::settle();
        ASSERT_FALSE(screen.isNull());
        // The expected text is looked up again after the switch, so it is now the English one. A
        // title set once at construction would still be the Dutch text and differ.
        EXPECT_EQ(screen->windowTitle().toStdString(), l10n->text(one.key));
        EXPECT_TRUE(heading(*screen)) << "and shows it in the new language";
    }
    // The last pass leaves English behind, so Dutch is chosen again before the test ends.
    language->choose("nl");
}

// Puts three different kinds of edit, an order, a tier and the background provider, into one save.
// The result is then read from Firestore and taken apart with the module's own functions
// providerOrder, providerSelections and backgroundProvider, so the check covers what later readers
// will see.
TEST_F(ModelSettingsWindow, TheBoardAdministratorReordersProvidersAndSavesAfterTheQuestion)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    grab(*window, "admin-models.png");
    EXPECT_TRUE(screen->canWrite());
    EXPECT_EQ(shownOrder(*screen), (std::vector<std::string>{"openai", "anthropic", "google", "european"}));
    EXPECT_FALSE(screen->saveButton()->isEnabled()) << "nothing changed yet";
    // The move buttons exist on every row checked here but are off where there is nowhere to go:
    // the first row cannot go up and the last cannot go down.
    EXPECT_FALSE(screen->moveButton(false, "openai", -1)->isEnabled());
    EXPECT_FALSE(screen->moveButton(false, "european", +1)->isEnabled());
    // The seeded tiers are absent: each provider shows its best models, Anthropic's images from Google.
    EXPECT_EQ(screen->modelLine(false, "anthropic")->text(), QStringLiteral("claude-sonnet-4 · imagen-4"));

    // The second row goes up by one: {openai, anthropic, google, european} becomes {anthropic,
    // openai, google, european}. The step is -1 for up and +1 for down.
    QTest::mouseClick(screen->moveButton(false, "anthropic", -1), Qt::LeftButton);
    TestSupport::settle();
    // Switching a provider off does not take it out of the order. It keeps the third place, which
    // is why the stored selection is looked up at index 2 further down.
    choose(screen->tierPicker(false, "google"), QStringLiteral("disabled"));
    EXPECT_EQ(screen->modelLine(false, "google"), nullptr) << "an idle provider lists no models";
    choose(screen->backgroundPicker(), QStringLiteral("european"));
    EXPECT_EQ(shownOrder(*screen), (std::vector<std::string>{"anthropic", "openai", "google", "european"}));
    // Tiers are named by their short keys; the background rows show the chosen provider's defaults.
    const auto textOf = [&](const char* key) { return QString::fromStdString(l10n->text(key)); };
    auto* tiers = screen->tierPicker(false, "openai");
    ASSERT_EQ(tiers->count(), 4);
    EXPECT_EQ(tiers->itemText(0), textOf("ADMIN.MODELLEN.AI_PROVIDER.QUALITY.HIGH"));
    EXPECT_EQ(tiers->itemText(1), textOf("ADMIN.MODELLEN.AI_PROVIDER.QUALITY.COST"));
    // A missing translation could give back the key itself, and then the two comparisons above
    // would agree on a raw key. This line rules that out.
    EXPECT_NE(tiers->itemText(0), QStringLiteral("ADMIN.MODELLEN.AI_PROVIDER.QUALITY.HIGH"));
    QStringList tasks;
    // The labels share one object name and come in the order in which they were added to the form.
    // Hidden ones are left out, so labels that belong to no shown task do not count.
    for (auto* label : screen->findChildren<QLabel*>(QStringLiteral("modelSettingsTask")))
        if (label->isVisible()) tasks << label->text();
    EXPECT_EQ(tasks, (QStringList{"mistral-small", "pixtral-large", "voxtral-mini", "mistral-embed"}));
    // Both are fatal because everything below depends on the click on Save; a click on a disabled
    // button would do nothing, and the test would fail later at a less telling place.
    ASSERT_TRUE(screen->dirty());
    ASSERT_TRUE(screen->saveButton()->isEnabled());
    grab(*window, "admin-models-edited.png");

    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    TestSupport::settle();
    auto* question = screen->confirmation();
    ASSERT_TRUE(question->isVisible());
    grab(*window, "admin-models-confirm.png");
    // The button is first looked up and asserted, so a question without an accepting button fails
    // here by name and does not end in a wait that runs out.
    QAbstractButton* yes = nullptr;
    for (auto* button : question->buttons())
        if (question->buttonRole(button) == QMessageBox::AcceptRole) yes = button;
    ASSERT_NE(yes, nullptr);
    QTest::mouseClick(yes, Qt::LeftButton);
    // The click only starts the save. When the edits count as stored and the reload that follows
    // has ended, the document can be read; reading earlier could still find the old one.
    ASSERT_TRUE(spinUntil([&] { return !screen->dirty() && !screen->loading(); }));
    const auto stored = storedConfig();
    EXPECT_EQ(Admin::providerOrder(stored), (std::vector<std::string>{"anthropic", "openai", "google", "european"}));
    // Index 2 is google, which kept its place in the order although it was switched off.
    EXPECT_EQ(*Admin::providerSelections(stored)[2].at("quality").stringValue(), "disabled");
    EXPECT_EQ(Admin::backgroundProvider(stored), "european");
    // The save has to put its changes into the stored map and not write a new one: "llm" comes
    // from the seed, and a plain replacement would lose it.
    EXPECT_TRUE(stored.contains("llm")) << "keys the screen does not edit are kept";
}

// Close stands in the title row only while there are unsaved edits, off while the model works; it
// asks, and closing drops the edits for what is stored. The console's back stays hidden meanwhile.
TEST_F(ModelSettingsWindow, TheModelsCloseButtonAsksBeforeItDropsTheEdits)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    EXPECT_FALSE(screen->closeButton()->isVisible()) << "nothing changed yet";
    // "holdsBack" is a dynamic property on the screen. Reading one that was never set also gives
    // false, so this holds for a fresh screen as well as for one that has cleared it.
    EXPECT_FALSE(screen->property("holdsBack").toBool());
    QTest::mouseClick(screen->moveButton(false, "anthropic", -1), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_TRUE(screen->dirty());
    EXPECT_TRUE(screen->closeButton()->isVisible());
    EXPECT_TRUE(screen->closeButton()->isEnabled());
    EXPECT_EQ(screen->closeButton()->text().toStdString(), l10n->text("COMMON.CLOSE"));
    EXPECT_TRUE(screen->property("holdsBack").toBool()) << "the navigation's back would leave without asking";
    grab(*window, "admin-models-dirty.png");

    // The model all console screens share, reached through the window as the person sees it. Tests
    // use it to keep the console busy and to read the error or notice of a save.
    auto& admin = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen())->workspace()->admin();
    // The operation's completion callback is moved out of the lambda and kept, so the model stays
    // busy until the test calls it. That gives a busy period of exactly the length the checks
    // need, without timers.
    std::function<void(Admin::AdminResult<void>)> finish;
    ASSERT_TRUE(admin.performOnMainThread([&](auto done) { finish = std::move(done); }));
    TestSupport::settle();
    EXPECT_FALSE(screen->closeButton()->isEnabled()) << "not while the model works";
    // Ends the held operation with an empty, successful result. The model would stay busy without
    // it, and the Close button tested next would never come back.
    finish({});
    ASSERT_TRUE(spinUntil([&] { return !admin.busy(); }));
    TestSupport::settle();
    ASSERT_TRUE(screen->closeButton()->isEnabled());

    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    TestSupport::settle();
    auto* leave = screen->leaveQuestion();
    ASSERT_TRUE(leave->isVisible());
    EXPECT_EQ(leave->text().toStdString(), l10n->text("GROUP_PAGE.AI_POLICY.UNSAVED"));
    // A message box arranges its buttons by the platform's conventions, so the pairs of role and
    // text are sorted before they are compared. RejectRole comes before DestructiveRole in Qt's
    // enum, which gives Cancel first and Close second on each platform.
    std::vector<std::pair<QMessageBox::ButtonRole, std::string>> buttons;
    for (auto* button : leave->buttons())
        buttons.emplace_back(leave->buttonRole(button), button->text().toStdString());
    std::ranges::sort(buttons);
    EXPECT_EQ(buttons, (std::vector<std::pair<QMessageBox::ButtonRole, std::string>>{
                           {QMessageBox::RejectRole, l10n->text("COMMON.CANCEL")},
                           {QMessageBox::DestructiveRole, l10n->text("COMMON.CLOSE")}}));
    // First round: the question is turned down. The order is checked as well as the flag, because
    // a form rebuilt from the stored record could still claim to be dirty.
    accept(leave, QMessageBox::RejectRole);
    EXPECT_TRUE(screen->dirty()) << "cancel keeps the edits";
    EXPECT_EQ(shownOrder(*screen), (std::vector<std::string>{"anthropic", "openai", "google", "european"}));

    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    TestSupport::settle();
    accept(screen->leaveQuestion(), QMessageBox::DestructiveRole);
    // Dropping the edits loads the record again, so the wait asks for a clean form, an ended load
    // and a present target. Checking right after the click would meet the form halfway.
    ASSERT_TRUE(spinUntil([&] { return !screen->dirty() && !screen->loading() && screen->target().has_value(); }));
    TestSupport::settle();
    EXPECT_FALSE(screen->closeButton()->isVisible());
    EXPECT_FALSE(screen->property("holdsBack").toBool());
    EXPECT_EQ(shownOrder(*screen), (std::vector<std::string>{"openai", "anthropic", "google", "european"}))
        << "the stored order again";
}

// Save closes the form, under the background section; during a reload the record is not writable,
// and the notice says so.
TEST_F(ModelSettingsWindow, TheModelsFormEndsWithSaveAndAReloadShowsTheReadOnlyNotice)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    // Found by its object name, since the screen has no accessor for this section.
    auto* background = screen->findChild<QGroupBox*>(QStringLiteral("modelSettingsBackground"));
    ASSERT_NE(background, nullptr);
    // Maps a widget's corner into the screen's coordinates, so widgets with different parents can
    // be compared by height.
    const auto top = [screen](QWidget* widget) { return widget->mapTo(screen, QPoint()).y(); };
    EXPECT_TRUE(screen->saveButton()->isVisibleTo(screen));
    // Save's upper edge must not lie above the section's lower edge, that is its top plus its
    // height. Comparing the two tops alone would also accept a button standing inside the section.
    EXPECT_GE(top(screen->saveButton()), top(background) + background->height()) << "after the background section";
    EXPECT_FALSE(screen->readOnlyNotice()->isVisibleTo(screen)) << "the board administrator may write";

    // Reloading by hand is a simple way to get a screen without a writable record: loading() is
    // true as soon as the call returns, and the checks below run before the event loop can finish
    // the load.
    screen->load();
    ASSERT_TRUE(screen->loading());
    EXPECT_TRUE(screen->readOnlyNotice()->isVisibleTo(screen)) << "the model is not busy";
    EXPECT_EQ(screen->readOnlyNotice()->text().toStdString(), l10n->text("ADMIN.AI_POLICY.READ_ONLY"));
    // Once the load has ended the record is writable again, and the notice has to go by itself,
    // with no further action of the user.
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
    TestSupport::settle();
    EXPECT_FALSE(screen->readOnlyNotice()->isVisibleTo(screen));
}

// A form built while the console's model works (a tenant switch's load, say) is editable once the work ends.
TEST_F(ModelSettingsWindow, ModelsLoadedWhileTheModelWorksAreEditableOnceItIsIdle)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    auto& admin = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen())->workspace()->admin();
    // Holds the model busy before the form is built, which is the order that matters here: the new
    // widgets come into being in a state where nothing may be changed.
    std::function<void(Admin::AdminResult<void>)> finish;
    ASSERT_TRUE(admin.performOnMainThread([&](auto done) { finish = std::move(done); }));
    ASSERT_TRUE(admin.busy());
    screen->load();
    // The load ends while the model is still held, so reading the record does not wait for the
    // running operation. Only after this is the operation finished.
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->target().has_value(); }));
    finish({});
    ASSERT_TRUE(spinUntil([&] { return !admin.busy(); }));
    TestSupport::settle();
    // Widgets built disabled have to be switched on when the model becomes idle, without another
    // load. The picker, the background choice and a move button are each checked, as one of them
    // could be missed in the refresh.
    ASSERT_TRUE(screen->canWrite());
    EXPECT_TRUE(screen->tierPicker(false, "openai")->isEnabledTo(screen));
    EXPECT_TRUE(screen->backgroundPicker()->isEnabledTo(screen));
    EXPECT_TRUE(screen->moveButton(false, "openai", +1)->isEnabledTo(screen));
}

// Progress, then the failure line; the pupils' switch in a section of its own between the lists; the move
// buttons drawn as the "arrow.up" and "arrow.down" symbols.
TEST_F(ModelSettingsWindow, TheModelsScreenStacksItsPartsInTheirOrder)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    const auto top = [screen](QWidget* widget) { return widget->mapTo(screen, QPoint()).y(); };
    auto* progress = screen->findChild<QProgressBar*>(QStringLiteral("modelSettingsLoading"));
    ASSERT_NE(progress, nullptr);
    // Placed in the screen's own column (the failure line is hidden while there is none).
    const auto place = [screen](QWidget* widget) {
        // Climbs from a widget to the direct child of the screen that holds it and gives that
        // child's place in the screen's layout. The result is -1 both for a widget outside the
        // screen and for one whose holder is not in the layout.
        while (widget && widget->parentWidget() != screen)
            widget = widget->parentWidget();
        return widget ? screen->layout()->indexOf(widget) : -1;
    };
    // Needed before the comparison below: a progress bar that is not in the column would have
    // place -1, and -1 is less than any real place, so the next check would pass for the wrong
    // reason.
    ASSERT_GE(place(progress), 0);
    EXPECT_LT(place(progress), place(screen->errorLabel()));

    auto* separate = screen->findChild<QCheckBox*>(QStringLiteral("modelSettingsPupilsSeparate"));
    ASSERT_NE(separate, nullptr);
    // The cast succeeds only if the switch sits directly in a group box, which is what makes that
    // box its own section.
    auto* section = qobject_cast<QGroupBox*>(separate->parentWidget());
    ASSERT_NE(section, nullptr) << "the switch stands in a section";
    auto* general = screen->findChild<QGroupBox*>(QStringLiteral("modelSettingsGeneral"));
    ASSERT_NE(general, nullptr);
    EXPECT_NE(section, general);
    EXPECT_GE(top(section), top(general) + general->height());
    // No group box may be nested in the switch's section. The pupils' list stands beside it, so
    // showing or hiding the list does not change what the section itself holds.
    EXPECT_EQ(section->findChildren<QGroupBox*>().size(), 0) << "the pupils' list is a section of its own";

    // A row in the middle is used, where both directions exist; -1 is the button for up and +1 the
    // one for down.
    for (const int step : {-1, +1}) {
        auto* button = screen->moveButton(false, "google", step);
        ASSERT_NE(button, nullptr);
        // A tool button with an arrow type set draws that arrow in place of its icon, so the type
        // has to be NoArrow for the symbol to be seen at all.
        EXPECT_EQ(button->arrowType(), Qt::NoArrow);
        EXPECT_FALSE(button->icon().isNull()) << step;
        EXPECT_EQ(button->size(), QSize(44, 44));
    }
}

// The defaults resource and the stored overrides are read in their whole form only: one entry that is not
// text makes the object count as absent.
TEST_F(ModelSettingsWindow, DefaultsAndOverridesCountOnlyWhenEveryEntryIsText)
{
    // Two correct halves of the defaults file, put together or spoilt by the cases below. "pairs"
    // supplies the text and image model a provider row shows, "defaults" the four background
    // tasks.
    const std::string pairs = R"([{"provider": "openai", "highQualityTextModel": "t", "highQualityImageModel": "i"}])";
    const std::string tasks = R"({"openai": {"summary": "s", "vision": "v", "transcription": "tr", "embedding": "e"}})";
    // The parts are judged one by one. In the first case the override gives {"mine", "v", "tr",
    // "e"}. In the second the numeric weight empties the model line, and the numeric vision
    // override drops all overrides, so summary is "s" again and not "mine". In the third, a number
    // under another provider voids every default, yet the pairs and the text override still count,
    // giving {"", "mine", "", ""}.
    const struct {
        const char* name;
        std::string resource;
        AnyValue::Map overrides;
        QString line;
        QStringList tasks;
    } cases[] = {
        {"whole",
         R"({"pairs": )" + pairs + R"(, "defaults": )" + tasks + "}",
         {{"summary", AnyValue("mine")}},
         QStringLiteral("t · i"),
         {"mine", "v", "tr", "e"}},
        {"a pair with a number, overrides with a number",
         R"({"pairs": [{"provider": "openai", "highQualityTextModel": "t", "weight": 1}], "defaults": )" + tasks + "}",
         {{"summary", AnyValue("mine")}, {"vision", AnyValue(2.0)}},
         QString(),
         {"s", "v", "tr", "e"}},
        {"another provider's defaults with a number",
         R"({"pairs": )" + pairs + R"(, "defaults": {"openai": {"summary": "s"}, "european": {"summary": 1}}})",
         {{"vision", AnyValue("mine")}},
         QStringLiteral("t · i"),
         {"", "mine", "", ""}},
    };
    // The shipped folder is looked up before the first change of the environment, so there is a
    // path to go back to.
    const auto shipped = DesktopCore::ResourceFolder::find();
    ASSERT_TRUE(shipped);
    // Keeps the configuration as it was, because each pass writes over the whole aiModelConfig
    // field.
    const auto seeded = stored("aiModelConfig");
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TestSupport::TemporaryFolder resources;
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the screen can read it.
        std::ofstream(resources.path() / "NativeModelDefaults.json") << test.resource;
        // With openai stored as the provider, the four task lines are taken from the openai entry
        // of the defaults and then changed by the overrides of the case.
        ASSERT_TRUE(backend()
                        .local->firestore()
                        ->document("tenants/demoschool")
                        .update({{"aiModelConfig", AnyValue(AnyValue::Map{{"provider", AnyValue("openai")},
                                                                          {"overrides", AnyValue(test.overrides)}})}}));
        ::setenv("KORVANE_RESOURCES", resources.path().c_str(), 1);
        screen->load();
        // The result is kept in a variable so that the environment is put back before the
        // assertion. A failed ASSERT leaves the test at once, and the process would otherwise go
        // on with a resource path whose temporary folder is deleted.
        const bool loaded = spinUntil([&] { return !screen->loading() && screen->target().has_value(); });
        ::setenv("KORVANE_RESOURCES", shipped->c_str(), 1);
        ASSERT_TRUE(loaded);
        TestSupport::settle();
        // The line exists even when its text is empty: a provider that is on but has no usable
        // pair keeps an empty line, while one that is switched off has none.
        auto* line = screen->modelLine(false, "openai");
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), test.line);
        // Gathers summary, vision, transcription and embedding in this order. A task without a
        // model keeps a visible label with empty text, so the other values stay in their places in
        // the list.
        QStringList shown;
        for (auto* label : screen->findChildren<QLabel*>(QStringLiteral("modelSettingsTask")))
            if (label->isVisibleTo(screen)) shown << label->text();
        EXPECT_EQ(shown, test.tasks);
    }
    // Puts the saved field back in one write, undoing what the passes left in the organisation's
    // document.
    ASSERT_TRUE(backend().local->firestore()->document("tenants/demoschool").update({{"aiModelConfig", seeded}}));
}

// A save compares with the state it was loaded from. Here the document changes between the load
// and the save, so the write has to be refused as a whole: the other administrator's map stays
// exactly as written, and this screen keeps its choice for another attempt.
TEST_F(ModelSettingsWindow, ASaveOverAnotherAdministratorsChangeKeepsTheEdits)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    // Another administrator saves after this screen loaded.
    const AnyValue::Map theirs{{"providerOrder", AnyValue(AnyValue::Array{AnyValue("google")})}};
    // Written straight to Firestore after openScreen() has waited for the load, so the screen
    // still rests on the older configuration and has not been told of the change.
    ASSERT_TRUE(backend().local->firestore()->document("tenants/demoschool").update({{"aiModelConfig", AnyValue(theirs)}}));
    choose(screen->tierPicker(false, "openai"), QStringLiteral("costEffective"));
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    TestSupport::settle();
    for (auto* button : screen->confirmation()->buttons())
        if (screen->confirmation()->buttonRole(button) == QMessageBox::AcceptRole) QTest::mouseClick(button, Qt::LeftButton);
    auto& admin = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen())->workspace()->admin();
    // The refusal arrives as the model's error. Waiting for idle as well matters, because Save is
    // checked below and is not available while the model works.
    ASSERT_TRUE(spinUntil([&] { return admin.error().has_value() && !admin.busy(); }));
    EXPECT_TRUE(screen->dirty());
    EXPECT_EQ(screen->tierPicker(false, "openai")->currentData().toString(), QStringLiteral("costEffective"));
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    // The whole map is compared, so even a single key slipped in by the refused save would show
    // up.
    EXPECT_EQ(storedConfig(), theirs);
}

// Choosing the language before opening builds the views under a right-to-left layout from the
// start. The checks compare positions, not only the direction flag, as a row with fixed
// coordinates would carry the flag and still look wrong.
TEST_F(ModelSettingsWindow, InArabicTheRowsAreMirrored)
{
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    grab(*window, "admin-models-ar.png");
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    // The move buttons sit at the left end of a row, after its names and picker.
    auto* picker = screen->tierPicker(false, "openai");
    auto* up = screen->moveButton(false, "openai", -1);
    EXPECT_LT(up->mapTo(screen, QPoint()).x(), picker->mapTo(screen, QPoint()).x());
    EXPECT_EQ(screen->saveButton()->text().toStdString(), l10n->text("ADMIN.MODELLEN.AI_PROVIDER.SAVE"));

    // The prompts: the editor's sheet mirrors its toolbar, Close on the right and Save on the left.
    auto* prompts = qobject_cast<Admin::NativePromptsView*>(openRoute(Admin::AdminRoute::prompts));
    ASSERT_NE(prompts, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !prompts->loading() && !prompts->targets().empty(); }));
    pressRow(prompts->rows(), 0);
    TestSupport::settle();
    auto* sheet = prompts->editor();
    ASSERT_NE(sheet, nullptr);
    grab(*sheet, "admin-prompts-ar.png");
    EXPECT_EQ(sheet->layoutDirection(), Qt::RightToLeft);
    EXPECT_GT(sheet->closeButton()->mapTo(sheet, QPoint()).x(), sheet->saveButton()->mapTo(sheet, QPoint()).x());
    // Closes the modal sheet again, so the test does not end with a dialog open over the window.
    sheet->closeButton()->click();
    TestSupport::settle();
}

// Reset and Save close the tools form, under the tool settings; a catalogue that does not decode
// says what the decoder found.
TEST_F(ModelSettingsWindow, TheToolsFormEndsWithItsButtonsAndABrokenCatalogueSaysWhy)
{
    auto* tools = openTools();
    ASSERT_NE(tools, nullptr);
    TestSupport::settle();
    const auto top = [tools](QWidget* widget) { return widget->mapTo(tools, QPoint()).y(); };
    // The provider picker stands for the tool settings section in the comparison below, so it has
    // to exist first.
    ASSERT_NE(tools->providerPicker(), nullptr);
    EXPECT_GT(top(tools->resetButton()), top(tools->providerPicker())) << "after the tool settings";
    // Equal heights are allowed because the two buttons may share a row; what must not happen is
    // Save standing above Reset.
    EXPECT_GE(top(tools->saveButton()), top(tools->resetButton()));

    const auto shipped = DesktopCore::ResourceFolder::find();
    ASSERT_TRUE(shipped);
    // A wrong type and a missing required key.
    for (const std::string broken : {R"({"providers": 5})", "{}"}) {
        // The decoder is run here on the same text, so the expected message is the decoder's own
        // and is not written into the test. The decode has to fail, since only a failed result has
        // an error to read.
        const auto decoded = Admin::decodeToolsCatalog(broken);
        ASSERT_FALSE(decoded) << broken;
        TestSupport::TemporaryFolder resources;
        std::ofstream(resources.path() / "NativeToolsDefaults.json") << broken;
        ::setenv("KORVANE_RESOURCES", resources.path().c_str(), 1);
        // The environment is put back directly after this call and not after the wait, so the test
        // relies on load() having looked up the resource folder by the time it returns.
        tools->load();
        ::setenv("KORVANE_RESOURCES", shipped->c_str(), 1);
        // Only the end of loading is awaited here. No target comes with a broken catalogue, and a
        // wait for one would run out.
        ASSERT_TRUE(spinUntil([&] { return !tools->loading(); })) << broken;
        auto* message = tools->findChild<QLabel*>(QStringLiteral("toolsError"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text().toStdString(), decoded.error()) << broken;
        // A failed load has to leave a way on: the retry button is shown together with the reason.
        EXPECT_TRUE(tools->findChild<QPushButton*>(QStringLiteral("toolsRetry"))->isVisibleTo(tools)) << broken;
    }
    grab(*window, "admin-tools-broken-catalogue.png");
    // The resource path points at the shipped folder again by now, so the same screen recovers
    // through its own button, without being opened anew.
    tools->findChild<QPushButton*>(QStringLiteral("toolsRetry"))->click();
    ASSERT_TRUE(spinUntil([&] { return !tools->loading() && tools->target().has_value(); })) << "the retry reads the shipped catalogue";
}

// Needs no window or backend: both functions are static and work on plain values. This makes it
// the quickest place to see which prompts a level shows and from where it inherits.
TEST(PromptRules, ShownKeysAndInheritedTextsPerLevel)
{
    // The edition and the level decide together. A group in the school edition shows only the
    // pupils' prompt and a school shows both, while in the corporate edition a group shows the
    // staff prompt.
    EXPECT_EQ(Admin::NativePromptEditor::promptKeys("groep", DesktopBrand::school), (std::vector<std::string>{"leerlingSysteemprompt"}));
    EXPECT_EQ(Admin::NativePromptEditor::promptKeys("school", DesktopBrand::school), (std::vector<std::string>{"leerlingSysteemprompt", "medewerkerSysteemprompt"}));
    EXPECT_EQ(Admin::NativePromptEditor::promptKeys("groep", DesktopBrand::corporate), (std::vector<std::string>{"medewerkerSysteemprompt"}));

    // Builds a level with the two prompts given. The three leading fields all take the same text,
    // which is enough here because the levels differ in their scope.
    const auto level = [](std::string scope, std::string pupil, std::string staff) {
        return Admin::NativeAiPolicyTarget{scope, scope, scope, {{"leerlingSysteemprompt", AnyValue(pupil)}, {"medewerkerSysteemprompt", AnyValue(staff)}}};
    };
    const std::vector<Admin::NativeAiPolicyTarget> full{level("tenant", "org pupils", "org staff"), level("school", "school pupils", "school staff"),
                                           level("groep", "", "")};
    // All prompts are empty except the organisation's staff prompt, which is a single space. That
    // one character tells "empty" and "blank" apart in the last case.
    const std::vector<Admin::NativeAiPolicyTarget> bare{level("tenant", "", " "), level("school", "", ""), level("groep", "", "")};
    struct Case { const char* name; const std::vector<Admin::NativeAiPolicyTarget>* targets; std::size_t target; const char* pupil; const char* staff; };
    // A level never inherits from itself: the school gets "org pupils" although it has "school
    // pupils" of its own. For the group, the pupils' text comes from the school and the staff text
    // from the organisation, past "school staff". With nothing above, the built-in text counts. An
    // empty string is passed over, but " " is taken as a text.
    const std::vector<Case> cases{
        {"group: school's pupils, organisation's staff", &full, 2, "school pupils", "org staff"},
        {"school: organisation's", &full, 1, "org pupils", "org staff"},
        {"organisation: built in", &full, 0, "built-in pupils", "built-in staff"},
        {"empty levels fall through; white space counts", &bare, 2, "built-in pupils", " "},
    };
    for (const auto& test : cases) {
        // The whole list goes in beside the target, because the function has to find the levels
        // above it there. The last two arguments are what remains when no level supplies a text.
        const auto defaults = Admin::NativePromptEditor::inheritedDefaults((*test.targets)[test.target], *test.targets, "built-in pupils", "built-in staff");
        EXPECT_EQ(defaults.at("leerlingSysteemprompt"), test.pupil) << test.name;
        EXPECT_EQ(defaults.at("medewerkerSysteemprompt"), test.staff) << test.name;
    }
}

// The key goes to the list and not to the window, since that is where the focus is when a person
// browses. The load has to begin with the key press itself, so loading() is checked before any
// event loop runs.
TEST_F(ModelSettingsWindow, TheRefreshKeyLoadsThePromptTargetsAgain)
{
    auto* screen = qobject_cast<Admin::NativePromptsView*>(openRoute(Admin::AdminRoute::prompts));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->targets().empty(); }));
    // The number is compared after the reload to show that the targets are read afresh and not
    // added to those already there.
    const auto shown = screen->targets().size();
    QTest::keyClick(screen->rows(), Qt::Key_F5);
    EXPECT_TRUE(screen->loading());
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
    EXPECT_EQ(screen->targets().size(), shown);
}

// The search compares case in the user's locale: in Turkish a dotted capital "İ" is found by "i".
TEST_F(ModelSettingsWindow, ThePromptSearchIgnoresCaseInTheUsersLocale)
{
    // Renames the group before the screen opens, so that the list holds a name with a dotted
    // capital.
    ASSERT_TRUE(
        backend().local->firestore("demoschool")->document("groepen/klas-1a").update({{"naam", AnyValue("İleri 1A")}}));
    language->choose("tr");
    auto* screen = qobject_cast<Admin::NativePromptsView*>(openRoute(Admin::AdminRoute::prompts));
    ASSERT_NE(screen, nullptr);
    // At least two rows are needed, or a search that filters nothing would also end with a single
    // row.
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->rows()->count() >= 2; }));
    // In Turkish "İ" is the capital of "i", so "İLERİ" and "İleri" both become "ileri" in lower
    // case. A comparison that knows nothing of the locale does not treat "İ" and "i" as the same
    // letter and would find no row for the first search.
    for (const auto* typed : {"ileri", "İLERİ"}) {
        screen->searchField()->setText(QString::fromUtf8(typed));
        TestSupport::settle();
        ASSERT_EQ(screen->rows()->count(), 1) << typed;
        EXPECT_EQ(screen->rows()->item(0)->text(), QStringLiteral("İleri 1A")) << typed;
    }
}

// The list can be walked with the keyboard without a modal sheet springing up at each step. Only
// Return and a click open a row; focus, arrow keys and a current row set by code must not.
TEST_F(ModelSettingsWindow, APromptRowOpensItsEditorOnlyWhenPressed)
{
    auto* screen = qobject_cast<Admin::NativePromptsView*>(openRoute(Admin::AdminRoute::prompts));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->rows()->count() >= 2; }));
    auto* rows = screen->rows();
    // Each step is kept as a function, so that the loop below can treat them alike: act, let the
    // events run, compare, and close what was opened.
    struct Case {
        const char* name;
        std::function<void()> act;
        bool opens;
    };
    // The order counts. The list gets the focus first, the third step leaves row 1 current, and
    // Return then opens that row; the click at the end shows that the mouse works after a sheet
    // has come and gone.
    const std::vector<Case> cases{
        {"focus lands on the list", [&] { rows->setFocus(); }, false},
        {"arrow down", [&] { QTest::keyClick(rows, Qt::Key_Down); }, false},
        {"the current row moves", [&] { rows->setCurrentRow(1); }, false},
        {"Return on the current row", [&] { QTest::keyClick(rows, Qt::Key_Return); }, true},
        {"a click on a row", [&] { pressRow(rows, 0); }, true},
    };
    for (const auto& item : cases) {
        item.act();
        TestSupport::settle();
        EXPECT_EQ(screen->editor() != nullptr, item.opens) << item.name;
        if (auto* sheet = screen->editor()) {
            sheet->closeButton()->click();
            // Closing a sheet starts a reload of the list. The next step waits for both, as
            // otherwise it would act on rows that are about to be replaced.
            ASSERT_TRUE(spinUntil([&] { return screen->editor() == nullptr; })) << item.name;
            ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
        }
    }
}

// Follows one prompt from the list to the stored document: the row opens a sheet, the limits hold
// Save back, the question is answered, and the sheet closes by itself. The notice then has to
// appear over the list, because the sheet it belongs to is gone.
TEST_F(ModelSettingsWindow, AGroupsPupilPromptIsSavedAndAnOversizedOneIsRefused)
{
    auto* screen = qobject_cast<Admin::NativePromptsView*>(openRoute(Admin::AdminRoute::prompts));
    ASSERT_NE(screen, nullptr) << "the route shows the prompts, not the placeholder";
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->targets().empty(); }));
    // The row is found by its text, since its place depends on the seed and on sorting. The value
    // stays -1 when nothing matches, and the assertion below stops the test before a click on a
    // row that is not there.
    int groupRow = -1;
    for (int row = 0; row < screen->rows()->count(); ++row)
        if (screen->rows()->item(row)->text().startsWith(QStringLiteral("1A")) || screen->rows()->item(row)->text().contains(QStringLiteral("1a"), Qt::CaseInsensitive))
            groupRow = row;
    ASSERT_GE(groupRow, 0);
    pressRow(screen->rows(), groupRow);
    TestSupport::settle();
    ASSERT_TRUE(screen->selected());
    EXPECT_EQ(screen->selected()->scope, "groep");
    auto& admin = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen())->workspace()->admin();
    // The sheet is deleted after a successful save, and the end of the test waits for exactly
    // that. The guarded pointer turns null by then, which a plain pointer could not show.
    const QPointer<Admin::NativePromptEditor> sheet(screen->editor());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible() && sheet->isModal()) << "the editor is a sheet over the list";
    EXPECT_EQ(sheet->windowTitle().toStdString(), screen->selected()->title);
    EXPECT_EQ(sheet->editorFor("medewerkerSysteemprompt"), nullptr) << "a group shows only the pupils' prompt";
    auto* pupils = sheet->editorFor("leerlingSysteemprompt");
    ASSERT_NE(pupils, nullptr);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());

    // Hint, the disclosure with the inherited text right under it, then the use-default button.
    QPushButton* disclosure = nullptr;
    // The first visible button with the text is taken. For a group there is one section, so this
    // is the disclosure of the pupils' prompt.
    for (auto* button : sheet->findChildren<QPushButton*>())
        if (button->isVisibleTo(sheet) && button->text().toStdString() == l10n->text("ADMIN.PROMPTS.SHOW_DEFAULT") && !disclosure) disclosure = button;
    ASSERT_NE(disclosure, nullptr);
    disclosure->click();
    TestSupport::settle();
    auto* inherited = sheet->findChild<QLabel*>(QStringLiteral("promptsDefault"));
    auto* useDefault = sheet->findChild<QPushButton*>(QStringLiteral("promptsUseDefault"));
    ASSERT_TRUE(inherited && useDefault);
    ASSERT_TRUE(inherited->isVisible());
    // Heights are compared in the sheet's own coordinates. The inherited text has to be opened
    // first, as a hidden label has no place in the layout to compare.
    const auto top = [sheet](QWidget* widget) { return widget->mapTo(sheet, QPoint()).y(); };
    EXPECT_LT(top(disclosure), top(inherited));
    EXPECT_LT(top(inherited), top(useDefault)) << "the button follows what the disclosure opens";
    disclosure->click();
    TestSupport::settle();
    // An ASCII letter takes one byte in UTF-8, so 100,001 of them are 100,001 bytes and the number
    // of characters and of bytes agree.
    pupils->setPlainText(QString(100'001, QLatin1Char('a')));
    TestSupport::settle();
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "100,001 bytes";
    pupils->setPlainText(QStringLiteral("Antwoord in korte zinnen."));
    TestSupport::settle();
    // The short text brings Save back, so the refusal before it came from the length and does not
    // stick to the field.
    ASSERT_TRUE(sheet->saveButton()->isEnabled());
    grab(*sheet, "admin-prompts.png");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_TRUE(sheet->confirmation()->isVisible());
    EXPECT_EQ(sheet->confirmation()->windowTitle().toStdString(), screen->selected()->title);
    // The sheet's title names the target, and the question repeats it so that the person sees what
    // is about to be changed.
    EXPECT_EQ(sheet->confirmation()->text().toStdString(), screen->selected()->title)
        << "the title is the question's own text";
    EXPECT_TRUE(sheet->confirmation()->informativeText().isEmpty()) << "the question has no message";
    for (auto* button : sheet->confirmation()->buttons())
        if (sheet->confirmation()->buttonRole(button) == QMessageBox::AcceptRole) QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return sheet.isNull() && !screen->loading(); })) << "a stored save closes the sheet and the list reloads";
    EXPECT_FALSE(screen->selected());
    // The same text is checked twice, in the model and on the screen. The model could hold a
    // notice that no visible label shows, for example when it was only connected to the sheet that
    // has just closed.
    EXPECT_EQ(admin.notice().value_or(""), l10n->text("ADMIN.PROMPTS.SAVED"));
    TestSupport::settle();
    EXPECT_EQ(shown(screen->messages()->noticeLabel()), l10n->text("ADMIN.PROMPTS.SAVED")) << "the saved notice is seen over the list";
    // Read from the school's own database, where the groups live, and through storedPrompt, the
    // module's own reader for this field.
    auto snapshot = backend().local->firestore("demoschool")->document("groepen/klas-1a").get();
    ASSERT_TRUE(snapshot && snapshot->exists());
    EXPECT_EQ(Admin::storedPrompt(snapshot->data(), "leerlingSysteemprompt"), "Antwoord in korte zinnen.");
}

// A save over a prompt another administrator changed meanwhile is refused: the sheet stays open with
// the text, and the model's error is seen in it.
TEST_F(ModelSettingsWindow, ARefusedPromptSaveIsSeenInTheSheet)
{
    auto* screen = qobject_cast<Admin::NativePromptsView*>(openRoute(Admin::AdminRoute::prompts));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->targets().empty(); }));
    int groupRow = -1;
    for (int row = 0; row < screen->rows()->count(); ++row)
        if (screen->rows()->item(row)->text().contains(QStringLiteral("1a"), Qt::CaseInsensitive)) groupRow = row;
    ASSERT_GE(groupRow, 0);
    pressRow(screen->rows(), groupRow);
    TestSupport::settle();
    const QPointer<Admin::NativePromptEditor> sheet(screen->editor());
    ASSERT_TRUE(sheet);
    // Changes the same prompt behind the open sheet. The sheet was filled from the older text, so
    // its save no longer rests on what is stored.
    ASSERT_TRUE(backend().local->firestore("demoschool")->document("groepen/klas-1a").update(
        {{"leerlingSysteemprompt", AnyValue("Elders gewijzigd")}}));
    sheet->editorFor("leerlingSysteemprompt")->setPlainText(QStringLiteral("Hier getypt"));
    TestSupport::settle();
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    TestSupport::settle();
    accept(sheet->confirmation());
    auto& admin = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen())->workspace()->admin();
    ASSERT_TRUE(spinUntil([&] { return admin.error().has_value() && !admin.busy(); }));
    TestSupport::settle();
    // Fatal, because the lines below work through the guarded pointer, which is null if the sheet
    // has closed.
    ASSERT_TRUE(sheet) << "a refused save keeps the sheet";
    grab(*sheet, "admin-prompts-refused.png");
    // Compared with the model's own error, so any wording is accepted as long as it is seen in the
    // sheet. The banner of the window behind a modal sheet would not help the person there.
    EXPECT_EQ(shown(sheet->messages()->errorLabel()), *admin.error());
    EXPECT_EQ(sheet->editorFor("leerlingSysteemprompt")->toPlainText(), QStringLiteral("Hier getypt"));
}

// Edited prompts are not dropped by closing the sheet: Close and Escape ask first; cancelling keeps
// the target and its text, "Close" leaves them. Without edits Close and Escape close at once, and
// the same row opens the sheet again.
TEST_F(ModelSettingsWindow, ClosingThePromptSheetWithEditedPromptsAsksFirst)
{
    auto* screen = qobject_cast<Admin::NativePromptsView*>(openRoute(Admin::AdminRoute::prompts));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->rows()->count() >= 2; }));
    EXPECT_EQ(screen->editor(), nullptr) << "nothing open";
    grab(*window, "admin-prompts-list.png");
    // In this list UserRole holds the caption drawn under the title. The list of assistants uses
    // the same role for the record's id, so the two must not be mixed up.
    EXPECT_FALSE(screen->rows()->item(0)->data(Qt::UserRole).toString().isEmpty()) << "the level's caption under the title";
    EXPECT_GE(screen->rows()->visualItemRect(screen->rows()->item(0)).height(), 44);
    pressRow(screen->rows(), 0);
    TestSupport::settle();
    ASSERT_TRUE(screen->selected());
    // Taken as a value before the sheet closes, since selected() is empty afterwards and there
    // would be nothing left to compare with.
    const auto first = screen->selected()->identity();
    // Without edits Escape closes at once; the list reloads and the same row opens again.
    QTest::keyClick(screen->editor(), Qt::Key_Escape);
    TestSupport::settle();
    EXPECT_FALSE(screen->selected()) << "without edits Escape closes at once";
    // The list reloads after each closing, also when nothing was edited. Pressing a row before the
    // reload has ended could hit one that is being replaced.
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
    pressRow(screen->rows(), 0);
    TestSupport::settle();
    ASSERT_TRUE(screen->selected()) << "the same row opens it again";
    EXPECT_EQ(screen->selected()->identity(), first);
    screen->editor()->closeButton()->click();
    TestSupport::settle();
    EXPECT_FALSE(screen->selected()) << "without edits Close closes at once";
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));

    pressRow(screen->rows(), 1);
    TestSupport::settle();
    ASSERT_TRUE(screen->selected());
    const auto second = screen->selected()->identity();
    EXPECT_NE(second, first);
    auto* sheet = screen->editor();
    // The sheet holds the target's controls only: one "show default" per section shown.
    int shownDefaults = 0;
    // Counts the visible disclosure buttons and, below, the sections the target has. If controls
    // of the row opened before were left over, the first number would be higher than the second.
    for (auto* button : sheet->findChildren<QPushButton*>())
        if (button->isVisible() && button->text().toStdString() == l10n->text("ADMIN.PROMPTS.SHOW_DEFAULT")) ++shownDefaults;
    int sections = 0;
    for (const auto* key : {"leerlingSysteemprompt", "medewerkerSysteemprompt"})
        if (sheet->editorFor(key)) ++sections;
    EXPECT_EQ(shownDefaults, sections);

    // A group has only the pupils' prompt, the other levels normally a staff prompt. The next line
    // falls back to the pupils' one, so the test does not depend on which level the second row
    // happens to be.
    auto* editor = sheet->editorFor(screen->selected()->scope == "groep" ? "leerlingSysteemprompt" : "medewerkerSysteemprompt");
    if (!editor) editor = sheet->editorFor("leerlingSysteemprompt");
    ASSERT_NE(editor, nullptr);
    // The field's object name is its prompt key. It is copied because this widget goes away with
    // the sheet, and the same field has to be found in the next one.
    const auto key = editor->objectName().toStdString();
    editor->setPlainText(QStringLiteral("Nog niet bewaard."));
    TestSupport::settle();
    // The flag is set on the list's screen and not on the sheet. The console reads the screens
    // when the person wants to leave, so it has to be found there.
    ASSERT_TRUE(screen->property("unsavedEdits").toBool());
    // Presses the button with the given role in the sheet's own question. It uses the sheet found
    // above and so may only be called while that sheet is open.
    const auto answer = [&](QMessageBox::ButtonRole role) {
        for (auto* button : sheet->unsavedQuestion()->buttons())
            if (sheet->unsavedQuestion()->buttonRole(button) == role) button->click();
        TestSupport::settle();
    };
    // The same closing is tried with the button and then with Escape, each time answered with
    // Cancel. The second pass also shows that a cancelled question is asked again and that the
    // first answer is not remembered.
    for (const auto escape : {false, true}) {
        if (escape) QTest::keyClick(sheet, Qt::Key_Escape);
        else QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        TestSupport::settle();
        ASSERT_TRUE(sheet->unsavedQuestion()->isVisible()) << escape;
        if (!escape) grab(*sheet, "admin-prompts-unsaved.png");
        EXPECT_EQ(sheet->unsavedQuestion()->text().toStdString(), l10n->text("GROUP_PAGE.AI_POLICY.UNSAVED"));
        ASSERT_TRUE(sheet->isVisible()) << "nothing changes until the question is answered";
        answer(QMessageBox::RejectRole);
        ASSERT_TRUE(screen->selected());
        EXPECT_EQ(screen->selected()->identity(), second);
        // Read through the widget from before the question, so the sheet was neither rebuilt nor
        // filled again.
        EXPECT_EQ(editor->toPlainText(), QStringLiteral("Nog niet bewaard.")) << "cancelling keeps the text";
    }
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    TestSupport::settle();
    answer(QMessageBox::DestructiveRole);
    EXPECT_FALSE(screen->selected()) << "\"Close\" drops the edits and closes the sheet";
    EXPECT_FALSE(screen->property("unsavedEdits").toBool());
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
    pressRow(screen->rows(), 1);
    TestSupport::settle();
    ASSERT_TRUE(screen->selected());
    // Goes through screen->editor() again, since the former sheet and its fields ended with the
    // closing. Only the typed text is ruled out here; what the field holds otherwise depends on
    // the seed.
    EXPECT_NE(screen->editor()->editorFor(key)->toPlainText(), QStringLiteral("Nog niet bewaard.")) << "the edit was dropped";
    screen->editor()->closeButton()->click();
    TestSupport::settle();
}

// Takes the tools form through a choice that changes another one, a deletion and a save. Nothing
// reaches the stored record before the save's own question is accepted: both the tool values and
// the missing server are only edits in the form until then.
TEST_F(ModelSettingsWindow, ToolValuesDisableTheirCompetitorsAndADeletionAsksOnlyItsTitle)
{
    auto* screen = openTools();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    grab(*window, "admin-tools.png");
    ASSERT_TRUE(screen->canWrite());
    EXPECT_FALSE(screen->saveButton()->isEnabled()) << "nothing changed yet";
    // Everything further down needs this server, so its absence would be a matter of the seed and
    // stops the test at once.
    ASSERT_NE(screen->serverSwitch("demoschool-wiki"), nullptr) << "the seeded server is listed";
    EXPECT_FALSE(screen->serverWarning()->isVisible());
    // Without a Workspace domain the Google connectors cannot be switched on.
    EXPECT_FALSE(screen->connectorSwitch("google_mail")->isEnabled());
    EXPECT_TRUE(screen->connectorSwitch("outlook_email")->isChecked());
    EXPECT_EQ(screen->connectorSwitch("outlook_email")->text().toStdString(), l10n->text("TOOLS.MCP_CONNECTORS.OUTLOOK_EMAIL"));
    // Suites, connectors, tool servers, then the tool values, top to bottom.
    std::vector<std::pair<int, std::string>> sections;
    // The title of each visible section is paired with its height on the screen and sorted, so the
    // comparison below is about what is seen from top to bottom and not about the order of
    // construction.
    for (auto* box : screen->findChildren<QGroupBox*>())
        if (box->isVisible()) sections.emplace_back(box->mapTo(screen, QPoint()).y(), box->title().toStdString());
    std::ranges::sort(sections);
    std::vector<std::string> titles;
    for (auto& section : sections) titles.push_back(section.second);
    EXPECT_EQ(titles, (std::vector<std::string>{l10n->text("TOOLS.MCP_SERVERS.PRESETS"), l10n->text("TOOLS.MCP_CONNECTORS.TITLE"),
                                                l10n->text("TOOLS.MCP_SERVERS.SECTION_TITLE"), l10n->text("TOOLS.TOOL_SETTINGS")}));

    choose(screen->providerPicker(), QStringLiteral("OpenAI"));
    ASSERT_NE(screen->toolPicker("openai_web_search"), nullptr);
    EXPECT_EQ(screen->toolPicker("openai_web_search")->accessibleName().toStdString(),
              l10n->text("NATIVE_POLICY_TOOL.openai_web_search"));
    choose(screen->toolPicker("internet_search"), QStringLiteral("enabled"));
    // Two tools that do the same work exclude each other: choosing "enabled" for internet_search
    // sets openai_web_search to "disabled" by itself, without a choice in that picker.
    EXPECT_EQ(screen->toolPicker("openai_web_search")->currentData().toString(), QStringLiteral("disabled"));
    ASSERT_TRUE(screen->dirty());

    auto* scroll = screen->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The server's row may lie below the visible part of the form. It is scrolled into view so
    // that the click hits the button and the picture shows it.
    scroll->ensureWidgetVisible(screen->deleteButton("demoschool-wiki"));
    TestSupport::settle();
    grab(*window, "admin-tools-servers.png");
    QTest::mouseClick(screen->deleteButton("demoschool-wiki"), Qt::LeftButton);
    TestSupport::settle();
    auto* question = screen->question();
    ASSERT_TRUE(question->isVisible());
    EXPECT_EQ(question->text().toStdString(), l10n->text("TOOLS.MCP_SERVERS.DELETE_TITLE"));
    EXPECT_TRUE(question->informativeText().isEmpty());
    grab(*question, "admin-tools-delete.png");
    std::vector<std::pair<QMessageBox::ButtonRole, std::string>> buttons;
    for (auto* button : question->buttons()) buttons.emplace_back(question->buttonRole(button), button->text().toStdString());
    // Sorted by role for the same reason as in the other questions: the platform decides how the
    // buttons are arranged.
    std::ranges::sort(buttons);
    EXPECT_EQ(buttons, (std::vector<std::pair<QMessageBox::ButtonRole, std::string>>{
                           {QMessageBox::RejectRole, l10n->text("COMMON.CANCEL")}, {QMessageBox::DestructiveRole, l10n->text("COMMON.DELETE")}}));
    accept(question, QMessageBox::DestructiveRole);
    // The row goes at once, although the stored record still has the server. Leaving the form
    // without a save would bring it back.
    EXPECT_EQ(screen->serverSwitch("demoschool-wiki"), nullptr);

    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_TRUE(screen->question()->isVisible());
    accept(screen->question());
    ASSERT_TRUE(spinUntil([&] { return !screen->dirty() && !screen->loading() && screen->target().has_value(); }));
    // The stored field becomes an empty list and is not removed. A missing field would read as a
    // default value here and the comparison would fail.
    EXPECT_EQ(stored("mcpServers"), AnyValue(AnyValue::Array{}));
    const auto settings = stored("providerToolSettings");
    ASSERT_NE(settings.mapValue(), nullptr);
    // The settings are stored per provider, with one map of tools for each. The competitor's value
    // is written as well as the chosen one, so a reader of the record needs no rule of its own
    // about which tools exclude each other.
    const auto* openai = settings.mapValue()->at("OpenAI").mapValue();
    ASSERT_NE(openai, nullptr);
    EXPECT_EQ(openai->at("internet_search"), AnyValue("enabled"));
    EXPECT_EQ(openai->at("openai_web_search"), AnyValue("disabled"));
    // Only one provider was edited; the map of the others has to come through the save unchanged.
    EXPECT_EQ(settings.mapValue()->at("Anthropic").mapValue()->at("anthropic_web_fetch"), AnyValue("hidden")) << "the seeded value stays";
    TestSupport::settle();
    grab(*window, "admin-tools-saved.png");
    // The save is followed by a reload of the form. The notice has to outlast it, or the person
    // would never see that the save worked.
    EXPECT_EQ(shown(screen->messages()->noticeLabel()), l10n->text("TOOLS.SAVE_SUCCESS")) << "the save's notice is seen over the reload";
    EXPECT_EQ(shown(screen->messages()->errorLabel()), "");
}

// A save refused because another administrator changed the record meanwhile says why on the screen
// and keeps the edits for another try.
TEST_F(ModelSettingsWindow, ARefusedToolsSaveIsSeenInTheBannerAndKeepsTheEdits)
{
    auto* screen = openTools();
    ASSERT_NE(screen, nullptr);
    // Empties the list of servers behind the loaded form. The form edits something else, a tool
    // value, yet the save is refused: it is the record that counts, not the field touched.
    ASSERT_TRUE(backend().local->firestore()->document("tenants/demoschool").update({{"mcpServers", AnyValue(AnyValue::Array{})}}));
    choose(screen->providerPicker(), QStringLiteral("OpenAI"));
    choose(screen->toolPicker("internet_search"), QStringLiteral("enabled"));
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    TestSupport::settle();
    accept(screen->question());
    auto& admin = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen())->workspace()->admin();
    ASSERT_TRUE(spinUntil([&] { return admin.error().has_value() && !admin.busy(); }));
    TestSupport::settle();
    grab(*window, "admin-tools-refused.png");
    // The banner has to show the model's own error word for word, and the notice beside it has to
    // stay empty so that the failure is not mixed with an old success.
    EXPECT_EQ(shown(screen->messages()->errorLabel()), *admin.error());
    EXPECT_EQ(shown(screen->messages()->noticeLabel()), "");
    EXPECT_TRUE(screen->dirty());
    EXPECT_EQ(screen->toolPicker("internet_search")->currentData().toString(), QStringLiteral("enabled"));
    EXPECT_TRUE(screen->saveButton()->isEnabled()) << "the save can be repeated";
}

// A form built while the console's model works (a tenant switch's load, say) is writable once the work ends.
TEST_F(ModelSettingsWindow, ToolsLoadedWhileTheModelWorksAreWritableOnceItIsIdle)
{
    auto* screen = openTools();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    auto& admin = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen())->workspace()->admin();
    // Keeps the completion callback, as in the test of the models screen, so that the form below
    // is built while the model is busy.
    std::function<void(Admin::AdminResult<void>)> finish;
    ASSERT_TRUE(admin.performOnMainThread([&](auto done) { finish = std::move(done); }));
    ASSERT_TRUE(admin.busy());
    screen->load();
    // The catalogue and the record arrive although the operation is still held; the form is
    // therefore complete, but built in its disabled state.
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->target().has_value(); }));
    finish({});
    ASSERT_TRUE(spinUntil([&] { return !admin.busy(); }));
    TestSupport::settle();
    ASSERT_TRUE(screen->canWrite());
    EXPECT_TRUE(screen->connectorSwitch("outlook_email")->isEnabled());
    EXPECT_TRUE(screen->addButton()->isEnabled());
    // The picker of a provider's tool is looked up after the model is idle, so this covers
    // controls made after the busy period, whereas the two checks above cover those made during
    // it.
    choose(screen->providerPicker(), QStringLiteral("OpenAI"));
    EXPECT_TRUE(screen->toolPicker("internet_search")->isEnabled());
}

// Close stands in the title row only while there are open changes; it asks, and closing drops the changes.
TEST_F(ModelSettingsWindow, TheToolsCloseButtonAsksBeforeItDropsTheEdits)
{
    auto* screen = openTools();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    EXPECT_FALSE(screen->closeButton()->isVisible()) << "nothing changed yet";
    choose(screen->providerPicker(), QStringLiteral("OpenAI"));
    choose(screen->toolPicker("internet_search"), QStringLiteral("enabled"));
    ASSERT_TRUE(screen->dirty());
    // Lets the title row take up the change before the button's visibility is read.
    TestSupport::settle();
    EXPECT_TRUE(screen->closeButton()->isVisible());
    EXPECT_EQ(screen->closeButton()->text().toStdString(), l10n->text("COMMON.CLOSE"));
    EXPECT_TRUE(screen->property("holdsBack").toBool()) << "the navigation's back would leave without asking";
    grab(*window, "admin-tools-dirty.png");

    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    TestSupport::settle();
    auto* leave = screen->leaveQuestion();
    ASSERT_TRUE(leave->isVisible());
    EXPECT_EQ(leave->text().toStdString(), l10n->text("GROUP_PAGE.AI_POLICY.UNSAVED"));
    std::vector<std::pair<QMessageBox::ButtonRole, std::string>> buttons;
    for (auto* button : leave->buttons()) buttons.emplace_back(leave->buttonRole(button), button->text().toStdString());
    std::ranges::sort(buttons);
    EXPECT_EQ(buttons, (std::vector<std::pair<QMessageBox::ButtonRole, std::string>>{
                           {QMessageBox::RejectRole, l10n->text("COMMON.CANCEL")}, {QMessageBox::DestructiveRole, l10n->text("COMMON.CLOSE")}}));
    accept(leave, QMessageBox::RejectRole);
    EXPECT_TRUE(screen->dirty()) << "cancel keeps the changes";
    // The value is checked besides the flag, since a form that was filled again could still count
    // as changed.
    EXPECT_EQ(screen->toolPicker("internet_search")->currentData().toString(), QStringLiteral("enabled"));

    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    TestSupport::settle();
    accept(screen->leaveQuestion(), QMessageBox::DestructiveRole);
    ASSERT_TRUE(spinUntil([&] { return !screen->dirty() && !screen->loading() && screen->target().has_value(); }));
    TestSupport::settle();
    EXPECT_FALSE(screen->closeButton()->isVisible());
    EXPECT_FALSE(screen->property("holdsBack").toBool());
    // The reload may have replaced the pickers, so the provider is chosen again and the tool's
    // picker is looked up anew.
    choose(screen->providerPicker(), QStringLiteral("OpenAI"));
    EXPECT_NE(screen->toolPicker("internet_search")->currentData().toString(), QStringLiteral("enabled")) << "the stored value again";
}

// Two entries with one id can stand in a stored list. The screen has to show both, so neither is
// hidden from the person, but it addresses them by id, so a switch acts on the two together. Reset
// then empties the list without asking, as a change that still needs a save.
TEST_F(ModelSettingsWindow, RepeatedServerIdsGetARowEachAndTheResetDropsThemWithoutAQuestion)
{
    // Makes two entries that differ only in their name, with the same id and connector.
    const auto server = [](const char* name) {
        return AnyValue(AnyValue::Map{{"id", AnyValue("dubbel")}, {"connectorId", AnyValue("dubbel")}, {"name", AnyValue(name)},
                                      {"transport", AnyValue("http")}, {"enabled", AnyValue(true)}});
    };
    ASSERT_TRUE(backend().local->firestore()->document("tenants/demoschool").update(
        {{"mcpServers", AnyValue(AnyValue::Array{server("Eerste"), server("Tweede")})}}));
    auto* screen = openTools();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    std::vector<std::string> rows;
    // The switches carry "server:" and the id as object name, so both rows answer to this one name
    // and are told apart by their text. Sorting removes any dependence on the order of the rows.
    for (auto* toggle : screen->findChildren<QCheckBox*>(QStringLiteral("server:dubbel"))) rows.push_back(toggle->text().toStdString());
    std::ranges::sort(rows);
    EXPECT_EQ(rows, (std::vector<std::string>{"Eerste", "Tweede"}));
    // serverSwitch gives one widget for an id that has two, and one click on it is enough for the
    // check below.
    screen->serverSwitch("dubbel")->click();
    TestSupport::settle();
    for (const auto& entry : screen->servers()) EXPECT_EQ(entry.at("enabled"), AnyValue(false)) << "the switch changes both";

    QTest::mouseClick(screen->resetButton(), Qt::LeftButton);
    TestSupport::settle();
    EXPECT_FALSE(screen->question()->isVisible());
    EXPECT_TRUE(screen->servers().empty());
    // The emptied list is only an edit: the stored record keeps both servers until the form is
    // saved.
    EXPECT_TRUE(screen->dirty());
}

// The entry has a name and an address but neither an id nor a connector, so nothing is registered
// for it. It is shown with a warning, and the form cannot be saved while it is there, even when
// the change made is about something else.
TEST_F(ModelSettingsWindow, AServerWithoutRegistrationIsFlaggedAndBlocksTheSave)
{
    const AnyValue::Map broken{{"name", AnyValue("Kapot")}, {"url", AnyValue("https://kapot.example.test")}};
    ASSERT_TRUE(backend().local->firestore()->document("tenants/demoschool").update({{"mcpServers", AnyValue(AnyValue::Array{AnyValue(broken)})}}));
    auto* screen = openTools();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    EXPECT_TRUE(screen->serverWarning()->isVisibleTo(screen));
    // An unrelated change makes the form dirty, so that the missing change is no longer a reason
    // for Save to be off and only the flagged server remains.
    choose(screen->toolPicker("google_maps"), QStringLiteral("enabled"));
    ASSERT_TRUE(screen->dirty());
    EXPECT_FALSE(screen->saveButton()->isEnabled()) << "edit or delete the server first";
    QTest::mouseClick(screen->deleteButton(""), Qt::LeftButton);
    TestSupport::settle();
    accept(screen->question(), QMessageBox::DestructiveRole);
    // Deleting the entry takes away the warning and the block together. The change of the tool
    // value is still there, so Save becomes available at once.
    EXPECT_FALSE(screen->serverWarning()->isVisibleTo(screen));
    EXPECT_TRUE(screen->saveButton()->isEnabled());
}

// A name is only part of the organisation's list, while address and secret belong to the
// registration. As long as just the name changes, the sheet has to finish without calling the
// backend and has to pass on the keys it does not show.
TEST_F(ModelSettingsWindow, RenamingAStoredServerCallsNothingAndKeepsItsEntry)
{
    auto* screen = openTools();
    ASSERT_NE(screen, nullptr);
    // A copy, not a reference: the list changes with the edit, and the old values are needed for
    // the comparison afterwards.
    const auto before = screen->servers().front();
    QTest::mouseClick(screen->editButton("demoschool-wiki"), Qt::LeftButton);
    TestSupport::settle();
    auto* editor = screen->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->urlField()->text().isEmpty()) << "the address lives with the registration";
    editor->nameField()->setText(QStringLiteral("Wiki van de school"));
    TestSupport::settle();
    // This is what decides whether Save calls the backend. It is asserted before the click, so a
    // failure tells the rule from the saving.
    ASSERT_TRUE(editor->keepsRegistration());
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->editor() == nullptr; }));
    const auto& after = screen->servers().front();
    EXPECT_EQ(after.at("name"), AnyValue("Wiki van de school"));
    // Keys the person did not touch have to be taken over from the old entry; an entry built from
    // the sheet's fields alone could lose its description.
    EXPECT_EQ(after.at("description"), before.at("description"));
    EXPECT_EQ(after.at("transport"), before.at("transport"));
    auto registration = backend().local->firestore()->document("mcpConnectors/demoschool-wiki").get();
    // The two halves say different things: the read itself succeeded, and it found no document. A
    // failed read alone would not prove that no registration was made.
    EXPECT_TRUE(registration && !registration->exists()) << "no registration call";
    // The new name is so far only in the form; the organisation's record follows with the form's
    // own save.
    EXPECT_TRUE(screen->dirty());
}

// The picker knows four ways to sign in, but a stored entry may name another. It must not be
// turned into one of the four just by opening the sheet, as that would count as a change of the
// registration and would be written on the next save.
TEST_F(ModelSettingsWindow, AStoredAuthTypeOutsideThePickerIsKeptSoARenameCallsNothing)
{
    const AnyValue::Map server{{"id", AnyValue("demoschool-wiki")}, {"connectorId", AnyValue("demoschool-wiki")},
                               {"name", AnyValue("Schoolwiki")},     {"transport", AnyValue("http")},
                               {"authType", AnyValue("sso-proxy")},  {"enabled", AnyValue(true)}};
    ASSERT_TRUE(backend().local->firestore()->document("tenants/demoschool").update({{"mcpServers", AnyValue(AnyValue::Array{AnyValue(server)})}}));
    auto* screen = openTools();
    ASSERT_NE(screen, nullptr);
    QTest::mouseClick(screen->editButton("demoschool-wiki"), Qt::LeftButton);
    TestSupport::settle();
    auto* editor = screen->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->authPicker()->currentIndex(), -1) << "none of the four is chosen";
    // The field for a secret is tied to the chosen way to sign in. With none chosen there is
    // nothing to ask for, and Save is not held back by an empty secret.
    EXPECT_FALSE(editor->secretField()->isVisibleTo(editor));
    editor->nameField()->setText(QStringLiteral("Wiki van de school"));
    TestSupport::settle();
    ASSERT_TRUE(editor->keepsRegistration());
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->editor() == nullptr; }));
    // The rename went through and the unknown value came along unchanged, so the sheet writes the
    // entry's own value and not that of the empty picker.
    EXPECT_EQ(screen->servers().front().at("authType"), AnyValue("sso-proxy"));
    EXPECT_EQ(screen->servers().front().at("name"), AnyValue("Wiki van de school"));
    auto registration = backend().local->firestore()->document("mcpConnectors/demoschool-wiki").get();
    EXPECT_TRUE(registration && !registration->exists()) << "no registration call";
}

// Follows the secret of a new server through the whole path: typed in a masked field, sent when
// the sheet is saved, found in a document of its own, and absent both from the entry in the form
// and from the organisation's record after the form's save.
TEST_F(ModelSettingsWindow, ANewServersSecretGoesOnlyToTheSecretStore)
{
    auto* screen = openTools();
    ASSERT_NE(screen, nullptr);
    QTest::mouseClick(screen->addButton(), Qt::LeftButton);
    TestSupport::settle();
    auto* editor = screen->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisible());
    editor->nameField()->setText(QStringLiteral("Roosterserver"));
    // The form is filled so that one reason for a disabled Save goes away at a time: first the
    // http address together with the missing secret, then the missing secret alone, then a name
    // that is too long. With all of them gone, Save has to be on.
    editor->urlField()->setText(QStringLiteral("http://rooster.example.test/mcp"));
    editor->authPicker()->setCurrentIndex(editor->authPicker()->findData(QStringLiteral("bearer")));
    TestSupport::settle();
    EXPECT_EQ(editor->secretField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "an http address and no secret";
    editor->urlField()->setText(QStringLiteral("https://rooster.example.test/mcp"));
    TestSupport::settle();
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "no secret yet";
    // One unit more than a name of 200. The secret is filled in the same step, so the length of
    // the name is the only reason left for Save to be off.
    editor->nameField()->setText(QString(201, QLatin1Char('n')));
    editor->secretField()->setText(QStringLiteral("rooster-geheim"));
    TestSupport::settle();
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "a name of 201 units";
    editor->nameField()->setText(QStringLiteral("Roosterserver"));
    TestSupport::settle();
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    grab(*editor, "admin-tools-editor.png");
    EXPECT_FALSE(editor->savingIndicator()->isVisible());

    // While the console works, Save shows a progress indicator in place of its text.
    std::promise<void> release;
    // A shared future can be copied into the operation. The operation waits on it away from the
    // main thread, so the event loop keeps running and the busy state can be looked at; the
    // promise below ends it at a moment the test chooses.
    auto held = release.get_future().share();
    ASSERT_TRUE(consoleScreen->workspace()->admin().performWithScope([held]() -> Admin::AdminResult<Admin::NativeAdminModel::Apply> {
        held.wait();
        // What is returned is applied to the model afterwards. It does nothing here, because only
        // the time spent working matters.
        return [](Admin::NativeAdminModel&) {};
    }));
    TestSupport::settle();
    EXPECT_TRUE(editor->savingIndicator()->isVisible());
    EXPECT_EQ(editor->saveButton()->text(), QString());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    grab(*editor, "admin-tools-editor-busy.png");
    // Without this the operation would wait forever and the model would never be idle again.
    release.set_value();
    ASSERT_TRUE(spinUntil([&] { return !consoleScreen->workspace()->admin().busy(); }));
    TestSupport::settle();
    EXPECT_FALSE(editor->savingIndicator()->isVisible());
    EXPECT_EQ(editor->saveButton()->text().toStdString(), l10n->text("COMMON.SAVE"));

    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->editor() == nullptr; }));
    // The seeded server and the new one. New entries are added at the end, so back() is the one
    // just made.
    ASSERT_EQ(screen->servers().size(), 2U);
    const auto& added = screen->servers().back();
    EXPECT_EQ(added.at("name"), AnyValue("Roosterserver"));
    // Goes through each key of the entry and not only a likely one, so the secret cannot turn up
    // under another name.
    for (const auto& [key, value] : added) EXPECT_NE(value, AnyValue("rooster-geheim")) << key;
    // The entry refers to its registration by this id, and the secret is stored under the same id
    // in a collection of its own. It is there before the form as a whole has been saved.
    const auto connector = *added.at("connectorId").stringValue();
    auto secret = backend().local->firestore()->document("mcpConnectorSecrets/" + connector).get();
    ASSERT_TRUE(secret && secret->exists());
    EXPECT_EQ(secret->data().at("secret"), AnyValue("rooster-geheim"));

    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    TestSupport::settle();
    accept(screen->question());
    ASSERT_TRUE(spinUntil([&] { return !screen->dirty() && !screen->loading(); }));
    const auto servers = stored("mcpServers");
    ASSERT_TRUE(servers.arrayValue() && servers.arrayValue()->size() == 2);
    // The same search again on what was really written, because the save could add keys to the
    // entries that the form did not have.
    for (const auto& entry : *servers.arrayValue())
        for (const auto& [key, value] : *entry.mapValue()) EXPECT_NE(value, AnyValue("rooster-geheim")) << key;
}

// The sheet is modal, so a message in the banner behind it would be hard to see. The reason
// therefore has to appear in the sheet, with the input kept for another attempt; only Cancel
// clears the secret.
TEST_F(ModelSettingsWindow, AFailedRegistrationSaysWhyInsideTheSheetAndKeepsTheInput)
{
    auto* screen = openTools();
    ASSERT_NE(screen, nullptr);
    // The backend refuses the connector: its reason belongs in the sheet, not behind it.
    backend().local->functionRegistry().replaceFunction(
        "registerMcpHttpConnector", [](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
            -> std::expected<AnyValue, CloudBackend::BackendError> {
            // Stands in for the real function and refuses each call, so the failure does not
            // depend on an address that cannot be reached. The text given here is what the sheet
            // has to show.
            return std::unexpected(CloudBackend::functionsError(CloudBackend::StatusCode::permissionDenied, "Connector geweigerd"));
        });
    // The presets menu carries the store's title.
    bool storeMenu = false;
    // Collects the answer over all tool buttons, as only the text tells the presets' button from
    // the others.
    for (auto* button : screen->findChildren<QToolButton*>())
        storeMenu = storeMenu || button->text().toStdString() == l10n->text("SETTINGS.INTEGRATIONS.STORE_TITLE");
    EXPECT_TRUE(storeMenu);
    QTest::mouseClick(screen->addButton(), Qt::LeftButton);
    TestSupport::settle();
    auto* editor = screen->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle().toStdString(), l10n->text("TOOLS.MCP_SERVERS.ADD"));
    EXPECT_FALSE(editor->messages()->isVisible()) << "opening clears the console's messages";
    // Gathers the texts of all labels in the sheet, shown or not, so the check on the keys below
    // does not depend on the way to sign in that is chosen at first.
    QStringList labels;
    for (auto* label : editor->findChildren<QLabel*>()) labels << label->text();
    for (const char* key : {"TOOLS.MCP_SERVERS.REMOTE_URL_LABEL", "TOOLS.MCP_SERVERS.REMOTE_DIALOG_DESCRIPTION", "SETTINGS.INTEGRATIONS.AUTH_TYPE",
                            "SETTINGS.INTEGRATIONS.SECRET_REQUIRED", "MCP.DIALOG.NAME_LABEL"})
        EXPECT_TRUE(labels.contains(QString::fromStdString(l10n->text(key)))) << key;
    editor->nameField()->setText(QStringLiteral("Roosterserver"));
    editor->urlField()->setText(QStringLiteral("https://rooster.example.test/mcp"));
    editor->authPicker()->setCurrentIndex(editor->authPicker()->findData(QStringLiteral("api-key")));
    editor->secretField()->setText(QStringLiteral("rooster-geheim"));
    TestSupport::settle();
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // invalid() tells that the attempt has failed, and the idle model that Save can be used again;
    // the checks below need both.
    ASSERT_TRUE(spinUntil([&] { return editor->invalid() && !consoleScreen->workspace()->admin().busy(); }));
    TestSupport::settle();
    // Compared as pointers: it has to be the same sheet, not a new one opened with the same
    // values.
    EXPECT_EQ(screen->editor(), editor) << "the sheet stays open";
    EXPECT_TRUE(editor->messages()->isVisible());
    EXPECT_TRUE(editor->messages()->text().contains(QStringLiteral("geweigerd"))) << editor->messages()->text().toStdString();
    EXPECT_EQ(editor->secretField()->text(), QStringLiteral("rooster-geheim")) << "Save can be pressed again";
    grab(*editor, "admin-tools-editor-failed.png");
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    TestSupport::settle();
    EXPECT_TRUE(editor->secretField()->text().isEmpty()) << "Cancel forgets the secret";
}

// Choosing a preset opens the sheet for a new entry. Where the template has a part, the field
// takes it; where it has none, the field keeps its default, so an incomplete template still gives
// a usable sheet.
TEST_F(ModelSettingsWindow, APresetStartsItsEntryWithTheTemplatesPartsOrTheirDefaults)
{
    auto* screen = openTools();
    ASSERT_NE(screen, nullptr);
    // The shipped presets: one without a template, one with both parts, one with only a sign-in.
    struct Case { const char* name; const char* url; const char* authType; };
    const std::vector<Case> cases{
        {"Eigen server (aanmelden via de browser)", "", "oauth"},
        {"Eigen server (token)", "https://", "bearer"},
        {"Eigen server (zonder aanmelding)", "", "none"},
    };
    for (const auto& test : cases) {
        QAction* pick = nullptr;
        // The entry is found by its text in the button's own menu and then triggered, which does
        // the same as a choice from the opened menu without having to open it.
        for (auto* action : screen->presetsButton()->menu()->actions())
            if (action->text() == QString::fromUtf8(test.name)) pick = action;
        ASSERT_NE(pick, nullptr) << test.name;
        pick->trigger();
        TestSupport::settle();
        auto* editor = screen->editor();
        ASSERT_NE(editor, nullptr) << test.name;
        EXPECT_EQ(editor->nameField()->text().toStdString(), test.name);
        EXPECT_EQ(editor->urlField()->text().toStdString(), test.url) << test.name;
        EXPECT_EQ(editor->authPicker()->currentData().toString().toStdString(), test.authType) << test.name;
        // Each sheet is cancelled before the next preset is chosen, so the values checked belong
        // to one preset only.
        QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
        TestSupport::settle();
    }
}

// Building the sheet and showing it are two steps, and the filling belongs to the second. Until
// then the fields are empty and the console's messages stand. The sheet is made directly here, so
// that entries can be tried that the tools form would hardly produce.
TEST_F(ModelSettingsWindow, TheServerEditorFillsItsFieldsAndClearsTheConsoleMessagesOnlyOnceShown)
{
    auto* screen = openTools();
    ASSERT_NE(screen, nullptr);
    auto& admin = consoleScreen->workspace()->admin();
    // The entry as it might be stored, followed by what the name, address, sign-in and scope
    // fields should show for it.
    struct Case {
        const char* what;
        AnyValue::Map entry;
        const char *name, *url, *auth, *scopes;
    };
    // Values of the wrong type count as absent: a number as name or false as address gives an
    // empty field, and a number as authType gives "none". The scopes are taken all or not at all,
    // so {"lezen", 5} shows nothing and not "lezen", while two texts are joined as "lezen,
    // schrijven".
    const std::vector<Case> cases{
        {"a stored server",
         {{"name", AnyValue("Schoolwiki")},
          {"url", AnyValue("https://wiki.example.test/mcp")},
          {"authType", AnyValue("api-key")},
          {"requiredScopes", AnyValue::array({"lezen", "schrijven"})},
          {"apiKeyHeader", AnyValue("X-Wiki-Key")},
          {"secret", AnyValue("oud-geheim")}},
         "Schoolwiki",
         "https://wiki.example.test/mcp",
         "api-key",
         "lezen, schrijven"},
        {"parts that are no text",
         {{"name", AnyValue(std::int64_t{7})},
          {"url", AnyValue(false)},
          {"authType", AnyValue(std::int64_t{3})},
          {"requiredScopes", AnyValue::array({"lezen", std::int64_t{5}})}},
         "",
         "",
         "none",
         ""},
        {"an empty entry", {}, "", "", "none", ""},
    };
    for (const auto& c : cases) {
        // Messages of an earlier operation are put in place on purpose, to see at which moment the
        // sheet clears them.
        admin.setError(std::string("Eerdere fout"));
        admin.setNotice(std::string("Eerder bewaard"));
        // Owned by the pointer although it has a parent. The sheet is destroyed at the end of each
        // pass, before the screen, and takes itself out of the parent's children as Qt objects do.
        auto editor = std::make_unique<Admin::NativeEnvironmentMcpEditor>(
            admin, *l10n, Admin::NativeMcpEdit{"nieuw-id", c.entry}, screen);
        TestSupport::settle();
        EXPECT_TRUE(editor->nameField()->text().isEmpty()) << c.what << ": not before the sheet is shown";
        EXPECT_EQ(admin.error(), std::optional<std::string>("Eerdere fout")) << c.what;

        editor->show();
        TestSupport::settle();
        EXPECT_EQ(editor->nameField()->text().toStdString(), c.name) << c.what;
        EXPECT_EQ(editor->urlField()->text().toStdString(), c.url) << c.what;
        EXPECT_EQ(editor->authPicker()->currentData().toString().toStdString(), c.auth) << c.what;
        EXPECT_EQ(editor->scopesField()->text().toStdString(), c.scopes) << c.what;
        // The first entry holds "X-Wiki-Key", but the field shows its standard name. Neither the
        // header nor the secret of an entry is brought back into the sheet.
        EXPECT_EQ(editor->headerField()->text(), QStringLiteral("X-API-Key")) << c.what << ": no header name is read";
        EXPECT_TRUE(editor->secretField()->text().isEmpty()) << c.what << ": no secret is read";
        EXPECT_EQ(admin.error(), std::nullopt) << c.what;
        EXPECT_EQ(admin.notice(), std::nullopt) << c.what;

        // Filling happens on the first showing only. If each showing filled the fields again, a
        // sheet that was hidden for a moment would lose what the person had typed.
        editor->nameField()->setText(QStringLiteral("Getypt"));
        editor->hide();
        editor->show();
        TestSupport::settle();
        EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Getypt")) << c.what << ": shown again, the typing stays";
        editor->cancelButton()->click();
    }
}

// A domain counts as set unless it is empty after trimming. The line break survives the trimming,
// so this domain is not empty and the connectors can be switched on, in contrast to the seeded
// record, which has no domain.
TEST_F(ModelSettingsWindow, AWorkspaceDomainOfOnlyALineBreakKeepsTheGoogleConnectorsAsTheSettingsWindowDoes)
{
    // Only spaces and tabs are trimmed from the domain, wherever the connectors are offered.
    ASSERT_TRUE(backend().local->firestore()->document("tenants/demoschool").update({{"googleWorkspaceDomein", AnyValue("\n")}}));
    auto* screen = openTools();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    ASSERT_TRUE(screen->canWrite());
    // All three are checked, because each switch is enabled on its own.
    for (const auto* type : {"google_mail", "google_drive", "google_calendar"}) {
        ASSERT_NE(screen->connectorSwitch(type), nullptr) << type;
        EXPECT_TRUE(screen->connectorSwitch(type)->isEnabled()) << type;
    }
}

// Compares positions in the mirrored form, as the direction flag alone would not show a bar or a
// row that was laid out by hand.
TEST_F(ModelSettingsWindow, InArabicTheToolsAreMirrored)
{
    language->choose("ar");
    auto* screen = openTools();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    grab(*window, "admin-tools-ar.png");
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    // The save button ends the bar on the left; a tool's picker sits left of its name.
    EXPECT_LT(screen->saveButton()->mapTo(screen, QPoint()).x(), screen->resetButton()->mapTo(screen, QPoint()).x());
    EXPECT_LT(screen->toolPicker("google_search")->mapTo(screen, QPoint()).x(), screen->width() / 2);
}

// Open edits hold back the navigation and bring a close button, whose question either keeps them
// or drops them for the stored settings.
TEST_F(ModelSettingsWindow, PopUpsWithOpenEditsAskBeforeClosing)
{
    auto* screen = qobject_cast<Admin::NativeOnboardingSettingsView*>(openRoute(Admin::AdminRoute::waarschuwingen));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->target().has_value(); }));
    TestSupport::settle();
    auto* close = screen->closeButton();
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(close->isVisibleTo(screen));
    EXPECT_FALSE(screen->property("holdsBack").toBool());
    auto* staff = screen->textField("medewerker");
    ASSERT_NE(staff, nullptr);
    // The text before the edit, kept for the round that drops the changes. The name hides the
    // fixture's method stored() inside this test.
    const auto stored = staff->toPlainText();
    staff->setPlainText(QStringLiteral("Nog niet bewaard."));
    TestSupport::settle();
    ASSERT_TRUE(screen->dirty());
    ASSERT_TRUE(close->isVisibleTo(screen));
    EXPECT_TRUE(close->isEnabled());
    EXPECT_EQ(close->text().toStdString(), l10n->text("COMMON.CLOSE"));
    EXPECT_TRUE(screen->property("holdsBack").toBool());

    // Fetched once, before the first click, and used in both rounds, so the screen has to reuse
    // one question box and not make a new one each time.
    auto* question = screen->leaveQuestion();
    ASSERT_NE(question, nullptr);
    // Pairs an answer with what it should do to the edits.
    struct Step {
        QMessageBox::ButtonRole role;
        bool keeps;
    };
    // Cancel has to come first: it leaves the edits in place, and the second round still has
    // something to drop. In the other order the second question would never appear.
    for (const auto& [role, keeps] : {Step{QMessageBox::RejectRole, true}, Step{QMessageBox::DestructiveRole, false}}) {
        QTest::mouseClick(close, Qt::LeftButton);
        TestSupport::settle();
        ASSERT_TRUE(question->isVisible());
        EXPECT_EQ(question->text().toStdString(), l10n->text("GROUP_PAGE.AI_POLICY.UNSAVED"));
        std::vector<std::string> buttons;
        for (auto* button : question->buttons()) buttons.push_back(button->text().toStdString());
        EXPECT_EQ(buttons.size(), 2u);
        accept(question, role);
        // After Cancel nothing loads and this returns at once; after closing it waits for the
        // stored settings to come back.
        ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
        TestSupport::settle();
        EXPECT_EQ(screen->dirty(), keeps) << role;
        ASSERT_NE(screen->textField("medewerker"), nullptr);
        // The field is asked for again in each round, as the reload may have built a new one.
        EXPECT_EQ(screen->textField("medewerker")->toPlainText(), keeps ? QStringLiteral("Nog niet bewaard.") : stored) << role;
        EXPECT_EQ(close->isVisibleTo(screen), keeps) << role;
        EXPECT_EQ(screen->property("holdsBack").toBool(), keeps) << role;
    }
}

// Covers the limits of the form one at a time and then the save, with the values read back from
// the record. A reload at the end shows that the sections stay in view, disabled, while the
// settings are read again.
TEST_F(ModelSettingsWindow, PopUpsNeedAWholeIntervalAndAreSavedAfterTheQuestion)
{
    auto* screen = qobject_cast<Admin::NativeOnboardingSettingsView*>(openRoute(Admin::AdminRoute::waarschuwingen));
    ASSERT_NE(screen, nullptr) << "the route shows the pop-ups, not the placeholder";
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->target().has_value(); }));
    TestSupport::settle();
    grab(*window, "admin-popups.png");
    ASSERT_TRUE(screen->canEdit());
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    auto* staff = screen->textField("medewerker");
    ASSERT_NE(staff, nullptr);
    EXPECT_TRUE(staff->toPlainText().contains(QStringLiteral("Velmora"))) << "the default text names the edition";
    ASSERT_NE(screen->textField("leerling"), nullptr) << "the school edition serves pupils too";
    // Only published videos marked for the audience are offered; the chosen one shows as a link.
    auto* staffVideo = screen->findChild<QComboBox*>(QStringLiteral("medewerkerVerplichteEersteInlogVideoId"));
    auto* staffLink = screen->findChild<QPushButton*>(QStringLiteral("medewerkerVideoLink"));
    ASSERT_NE(staffVideo, nullptr);
    ASSERT_NE(staffLink, nullptr);
    ASSERT_EQ(staffVideo->count(), 2) << "none, and the seeded staff video";
    EXPECT_EQ(staffVideo->itemData(1).toString(), QStringLiteral("breuken-uitgelegd"));
    // The pupils' list has only the entry for none, since the seeded video is not marked for them.
    EXPECT_EQ(screen->findChild<QComboBox*>(QStringLiteral("leerlingVerplichteEersteInlogVideoId"))->count(), 1);
    EXPECT_FALSE(staffLink->isVisibleTo(screen));
    choose(staffVideo, QStringLiteral("breuken-uitgelegd"));
    EXPECT_TRUE(staffLink->isVisibleTo(screen));
    EXPECT_EQ(staffLink->text(), QStringLiteral("Breuken uitgelegd"));
    // The entry for none is chosen by its empty data, and the link goes with the video.
    choose(staffVideo, QString());
    EXPECT_FALSE(staffLink->isVisibleTo(screen));

    auto* frequency = screen->frequencyPicker("leerling");
    // The interval only matters for a periodic pop-up, so its field is hidden until that frequency
    // is chosen.
    EXPECT_FALSE(screen->intervalField("leerling")->isVisibleTo(screen));
    choose(frequency, QStringLiteral("periodiek"));
    auto* months = screen->intervalField("leerling");
    ASSERT_TRUE(months->isVisibleTo(screen));
    // One number too low and one too high, a fraction, a word and nothing at all. Only a whole
    // number within the range lets the form be saved, such as the 6 typed further down.
    for (const auto* typed : {"0", "121", "2.5", "zes", ""}) {
        // Selecting everything first lets each entry replace the one before it; otherwise the
        // characters would pile up into one long value.
        months->selectAll();
        QTest::keyClicks(months, QString::fromLatin1(typed));
        // Typing nothing leaves the selected text where it is, so for the empty case it has to be
        // deleted with a key.
        if (!*typed) QTest::keyClick(months, Qt::Key_Backspace);
        TestSupport::settle();
        EXPECT_FALSE(screen->saveButton()->isEnabled()) << typed;
    }
    months->selectAll();
    QTest::keyClicks(months, QStringLiteral("6"));
    // The interval is already right at this point, so the length of the text is the only thing
    // that can hold Save back.
    staff->setPlainText(QString(20'001, QLatin1Char('a')));
    TestSupport::settle();
    EXPECT_FALSE(screen->saveButton()->isEnabled()) << "a text of 20,001 units";
    staff->setPlainText(QStringLiteral("Lees de schoolregels."));
    TestSupport::settle();
    ASSERT_TRUE(screen->saveButton()->isEnabled());
    grab(*window, "admin-popups-edited.png");
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_TRUE(screen->confirmation()->isVisible());
    accept(screen->confirmation());
    ASSERT_TRUE(spinUntil([&] { return !screen->dirty() && !screen->loading() && screen->target().has_value(); }));
    EXPECT_EQ(stored("medewerkerPopupTekst"), AnyValue("Lees de schoolregels."));
    EXPECT_EQ(stored("leerlingPopupFrequentie"), AnyValue("periodiek"));
    // Read as an integer: the typed characters have to be stored as a number and not as text.
    EXPECT_EQ(stored("leerlingPopupIntervalMaanden").intValue(), 6);
    ASSERT_NE(screen->messages(), nullptr);
    EXPECT_TRUE(screen->messages()->noticeLabel()->isVisibleTo(screen)) << "the banner at the top of the form";
    EXPECT_EQ(screen->messages()->noticeLabel()->text().toStdString(), l10n->text("ADMIN.WAARSCHUWINGEN.SAVED"));

    // A reload shows its progress and keeps the sections, disabled, with the read-only notice;
    // Save stays under the form.
    auto* progress = screen->findChild<QProgressBar*>(QStringLiteral("onboardingProgress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(progress->isVisibleTo(screen));
    QLabel* notice = nullptr;
    // The notice has no object name of its own, so it is found by its text. It exists while
    // hidden, which lets the test watch the same label through the reload.
    for (auto* label : screen->findChildren<QLabel*>())
        if (label->text().toStdString() == l10n->text("ADMIN.AI_POLICY.READ_ONLY")) notice = label;
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisibleTo(screen));
    screen->load();
    ASSERT_TRUE(screen->loading());
    EXPECT_TRUE(progress->isVisibleTo(screen));
    EXPECT_TRUE(notice->isVisibleTo(screen)) << "the model is not busy";
    // Checked before it is used: the sections stay in place during a reload and are not taken down
    // and built again only at its end.
    ASSERT_NE(screen->textField("medewerker"), nullptr);
    EXPECT_FALSE(screen->textField("medewerker")->isEnabled());
    auto* scroll = screen->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Save has to start at or below the lower edge of the scroll area. It stands outside the part
    // that scrolls and stays in reach however long the form is.
    EXPECT_GE(screen->saveButton()->mapTo(screen, QPoint()).y(), scroll->mapTo(screen, QPoint()).y() + scroll->height());
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
    TestSupport::settle();
    EXPECT_FALSE(progress->isVisibleTo(screen));
    EXPECT_FALSE(notice->isVisibleTo(screen));
}

// The writing direction follows the interface while the title of the video does not. The record
// gets an Arabic title, and the link still has to show the Dutch one, so a view that looked up
// titles by interface language would fail.
TEST_F(ModelSettingsWindow, InArabicThePopUpsAreMirrored)
{
    // The videos are named in the feed's content language, which follows the account, not the interface.
    ASSERT_TRUE(backend().local->firestore("demoschool")->document("videos/breuken-uitgelegd").update(
        {{"translations", AnyValue(AnyValue::Map{{"ar", AnyValue(AnyValue::Map{{"titel", AnyValue("شرح الكسور")}})}})}}));
    language->choose("ar");
    auto* screen = qobject_cast<Admin::NativeOnboardingSettingsView*>(openRoute(Admin::AdminRoute::waarschuwingen));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->target().has_value(); }));
    TestSupport::settle();
    grab(*window, "admin-popups-ar.png");
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    // Save is the form's last item, at its leading edge: the right.
    EXPECT_GT(screen->saveButton()->mapTo(screen, QPoint()).x(), screen->width() / 2);
    EXPECT_FALSE(screen->textField("leerling")->toPlainText().isEmpty());
    auto* staffVideo = screen->findChild<QComboBox*>(QStringLiteral("medewerkerVerplichteEersteInlogVideoId"));
    ASSERT_NE(staffVideo, nullptr);
    choose(staffVideo, QStringLiteral("breuken-uitgelegd"));
    EXPECT_EQ(screen->findChild<QPushButton*>(QStringLiteral("medewerkerVideoLink"))->text(), QStringLiteral("Breuken uitgelegd"));
}

// Goes from the list to the editor and back: search, row, a change of name and model, the save,
// and the new name in the reloaded list. Afterwards the same list is opened in Arabic.
TEST_F(ModelSettingsWindow, TheOrganisationsAssistantsAreListedAndFilteredByName)
{
    auto* screen = qobject_cast<Admin::NativeAssistantAdminView*>(openRoute(Admin::AdminRoute::assistenten));
    ASSERT_NE(screen, nullptr) << "the route shows the assistants, not the placeholder";
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->records().empty(); }));
    TestSupport::settle();
    grab(*window, "admin-assistants.png");
    EXPECT_FALSE(screen->loadMoreButton()->isVisible()) << "one page holds the demo assistants";
    const auto total = screen->rows()->count();
    ASSERT_GE(total, 2);
    for (int row = 0; row < total; ++row) EXPECT_FALSE(screen->rows()->item(row)->text().contains(QStringLiteral("systeem")));
    QTest::keyClicks(screen->searchField(), QStringLiteral("BELEID"));
    TestSupport::settle();
    ASSERT_EQ(screen->rows()->count(), 1);
    // Here UserRole holds the record's id, which tells more reliably than the name which assistant
    // the search has found.
    EXPECT_EQ(screen->rows()->item(0)->data(Qt::UserRole).toString(), QStringLiteral("bestuur-beleidsassistent"));
    screen->searchField()->setText(QStringLiteral("   "));
    TestSupport::settle();
    EXPECT_EQ(screen->rows()->count(), total) << "a blank search shows every assistant";

    // A row names its assistant with the publication state below it; one click opens the editor, and a
    // changed name is saved after the question and the list reloads.
    screen->searchField()->clear();
    TestSupport::settle();
    QListWidgetItem* row = nullptr;
    // The id decides which row is taken, so neither the sorting nor a similar name can lead to the
    // wrong assistant.
    for (int index = 0; index < screen->rows()->count(); ++index)
        if (screen->rows()->item(index)->data(Qt::UserRole).toString() == QStringLiteral("school-schrijfhulp")) row = screen->rows()->item(index);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), QStringLiteral("Schrijfhulp Demoschool"));
    const auto found = std::ranges::find(screen->records(), std::string("school-schrijfhulp"), &Admin::AdminManagedRecord::id);
    ASSERT_NE(found, screen->records().end());
    // Points into the screen's records, so it may only be used until the list is loaded again; the
    // check that needs it follows directly.
    const auto* status = found->data.contains("status") ? found->data.at("status").stringValue() : nullptr;
    // Only "publish" is shown as visible. Any other status, and a record without one, is shown as
    // a draft.
    EXPECT_EQ(row->data(Admin::NativeAssistantAdminView::statusRole).toString().toStdString(),
              l10n->text(status && *status == "publish" ? "ADMIN.VISIBLE" : "ADMIN.DRAFT"));
    const auto centre = screen->rows()->visualItemRect(row).center();
    QTest::mouseClick(screen->rows()->viewport(), Qt::LeftButton, {}, centre);
    TestSupport::settle();
    auto* editor = screen->editorSheet();
    ASSERT_NE(editor, nullptr) << "a single click opens the row's editor";
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    TestSupport::settle();
    EXPECT_TRUE(editor->state().writable);
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "nothing changed yet";
    auto* name = qobject_cast<QPlainTextEdit*>(editor->field("naam"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->toPlainText(), QStringLiteral("Schrijfhulp Demoschool"));
    // The name stands on one line until it needs more, and never more than three.
    const int line = name->fontMetrics().lineSpacing();
    // The limit lies below two lines plus the frame and a small margin, so a field that always
    // kept room for more lines would be too high. The margins depend on the style, which is why no
    // exact height is asked for.
    EXPECT_LT(name->height(), 2 * line + 2 * name->frameWidth() + 12) << "one line high";
    auto* model = qobject_cast<QComboBox*>(editor->field("model"));
    ASSERT_NE(model, nullptr);
    ASSERT_FALSE(editor->models().empty()) << "the organisation's chat models are offered";
    // The entry for inheriting comes on top of the offered models, so the index in the picker is
    // one more than that in models().
    ASSERT_EQ(model->count(), static_cast<int>(editor->models().size()) + 1) << "inherit, then each offered model";
    EXPECT_EQ(model->currentIndex(), 0) << "no stored model selects inherit";
    model->setCurrentIndex(1);
    // Sent by hand, because setting the index in code does not count as a choice by the user and
    // the form would not take it over.
    Q_EMIT model->activated(1);
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Schrijfhulp Hoofdlocatie"));
    TestSupport::settle();
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    grab(*editor, "admin-assistant-editor.png");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_TRUE(editor->question()->isVisible());
    EXPECT_EQ(editor->question()->text(), QStringLiteral("Schrijfhulp Demoschool")) << "the name the list had, not the edited one";
    accept(editor->question());
    // The sheet is gone and the list has finished loading; the pointer to the editor must not be
    // used from here on.
    ASSERT_TRUE(spinUntil([&] { return screen->editorSheet() == nullptr && !screen->loading(); }));
    auto snapshot = backend().local->firestore("demoschool")->document("assistenten/school-schrijfhulp").get();
    ASSERT_TRUE(snapshot && snapshot->exists());
    EXPECT_EQ(snapshot->data().at("naam"), AnyValue("Schrijfhulp Hoofdlocatie"));
    // The list is searched again from the start, since the rows from before the save no longer
    // exist.
    bool listed = false;
    for (int index = 0; index < screen->rows()->count(); ++index)
        listed = listed || screen->rows()->item(index)->text().startsWith(QStringLiteral("Schrijfhulp Hoofdlocatie"));
    EXPECT_TRUE(listed) << "the list reloads after the sheet closes";

    language->choose("ar");
    auto* mirrored = qobject_cast<Admin::NativeAssistantAdminView*>(openRoute(Admin::AdminRoute::assistenten));
    ASSERT_NE(mirrored, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !mirrored->loading() && !mirrored->records().empty(); }));
    TestSupport::settle();
    grab(*window, "admin-assistants-ar.png");
    EXPECT_EQ(mirrored->layoutDirection(), Qt::RightToLeft);
}

// The name search takes the letter case of the interface language: in Turkish the capital of "i" is
// "İ", and "I" that of a dotless "ı". The rows are the screen's visible records, in their order.
TEST_F(ModelSettingsWindow, TheAssistantSearchFollowsTheInterfaceLanguagesLetterCase)
{
    // Goes back to Dutch however the test ends, also when an assertion leaves it early.
    const auto dutch = qScopeGuard([&] { language->choose("nl"); });
    // Types a search and gives the ids of the records that remain. On the way it checks that the
    // rows carry the same ids in the same order, so each call also tests the list against
    // visibleRecords().
    const auto found = [](Admin::NativeAssistantAdminView& screen, const QString& search) {
        screen.searchField()->setText(search);
        TestSupport::settle();
        std::vector<std::string> ids;
        for (const auto* record : screen.visibleRecords())
            ids.push_back(record->id);
        std::vector<std::string> rows;
        for (int row = 0; row < screen.rows()->count(); ++row)
            rows.push_back(screen.rows()->item(row)->data(Qt::UserRole).toString().toStdString());
        EXPECT_EQ(rows, ids) << search.toStdString();
        return ids;
    };
    auto* screen = qobject_cast<Admin::NativeAssistantAdminView*>(openRoute(Admin::AdminRoute::assistenten));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->records().empty(); }));
    // Found under Dutch rules, where the capital of "i" is "I". This result is the measure for the
    // Turkish cases below.
    const auto writingAids = found(*screen, QStringLiteral("SCHRIJF"));
    ASSERT_FALSE(writingAids.empty()) << "the fixture: a name holds \"schrijf\"";
    EXPECT_EQ(found(*screen, QStringLiteral("schrijf")), writingAids);

    language->choose("tr");
    // The screen is opened again in the new language and the pointer set anew, as the former view
    // need not have survived.
    screen = qobject_cast<Admin::NativeAssistantAdminView*>(openRoute(Admin::AdminRoute::assistenten));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->records().empty(); }));
    // In Turkish "SCHRİJF" becomes "schrijf" and finds the same assistants as before. "SCHRIJF"
    // becomes "schrıjf" with a dotless letter and finds nothing, although the same search worked
    // in Dutch.
    const struct {
        QString search;
        std::vector<std::string> ids;
    } cases[] = {
        {QStringLiteral("SCHR\u0130JF"), writingAids},
        {QStringLiteral("schrijf"), writingAids},
        {QStringLiteral(" SCHRIJF\n"), {}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(found(*screen, test.search), test.ids) << test.search.toStdString();
}

// A new assistant opens the editor on an upper-case UUID and an empty record, with a file service of
// its own; however the sheet closes, the session and its service end and the first page reloads.
TEST_F(ModelSettingsWindow, ANewAssistantsSessionEndsWithItsSheet)
{
    auto* screen = qobject_cast<Admin::NativeAssistantAdminView*>(openRoute(Admin::AdminRoute::assistenten));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->records().empty(); }));
    EXPECT_FALSE(screen->editor());
    EXPECT_EQ(screen->editingFiles(), nullptr);
    QTest::mouseClick(screen->newButton(), Qt::LeftButton);
    ASSERT_TRUE(screen->editor()) << "the new-assistant button starts a session";
    // A copy of the session, so its id and its service's address can still be compared after the
    // screen has dropped its own.
    const auto session = *screen->editor();
    // Eight hexadecimal digits, three groups of four and one of twelve, in capitals and without
    // braces. Qt's own text form of a UUID has braces and small letters, so the id cannot be that
    // text unchanged.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(QString::fromStdString(session.record.id))
                    .hasMatch())
        << session.record.id;
    EXPECT_TRUE(session.record.data.empty());
    ASSERT_NE(session.files, nullptr);
    EXPECT_EQ(session.files, screen->editingFiles());
    ASSERT_NE(screen->editorSheet(), nullptr);
    EXPECT_TRUE(screen->editorSheet()->isNew());
    EXPECT_EQ(screen->editorSheet()->files(), session.files) << "the sheet works with the session's service";
    // The identity is the record's id alone.
    auto edited = session;
    // A change of the data leaves two sessions equal, while another id makes them different. A
    // session thus stays the same one while its assistant is being edited.
    edited.record.data.insert_or_assign("naam", AnyValue("Anders"));
    EXPECT_EQ(edited, session);
    auto other = session;
    other.record.id = "ander-id";
    EXPECT_NE(other, session);

    // Watches the service, which is expected to end with the sheet; the plain pointer in the
    // copied session would not show that.
    const QPointer<NativeFileService> files(session.files);
    files->setPreviewURL(std::filesystem::path("voorbeeld.pdf"));
    ASSERT_TRUE(spinUntil([&] { return !screen->editorSheet()->loading(); }));
    // Closes the sheet directly, without its Close button, to show that the clean-up hangs on the
    // closing itself and not on one button.
    screen->editorSheet()->done(QDialog::Rejected);
    EXPECT_FALSE(screen->editor());
    EXPECT_EQ(screen->editingFiles(), nullptr);
    // The service is still there at this point because its deletion is only scheduled. That leaves
    // the chance to see that the preview was cleared at closing.
    ASSERT_FALSE(files.isNull());
    EXPECT_FALSE(files->previewURL()) << "the closed sheet's preview goes";
    EXPECT_TRUE(screen->loading()) << "closing reloads from the first page";
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
    // Carries out the scheduled deletions now. Without this they would wait for the event loop to
    // get to them, and the next check would depend on timing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(files.isNull()) << "the service ends with its sheet";
    // Another new assistant gets another id.
    QTest::mouseClick(screen->newButton(), Qt::LeftButton);
    ASSERT_TRUE(screen->editor());
    EXPECT_NE(screen->editor()->record.id, session.record.id);
    screen->editorSheet()->done(QDialog::Rejected);
    ASSERT_TRUE(spinUntil([&] { return !screen->editor() && !screen->loading(); }));
}

// The editor's lower sections as the board administrator uses them: a knowledge file listed and
// removed, a tool set, the voice section once the assistant speaks, a colleague added to the
// audience beside a stored entry of its own shape; saved, then the sheet mirrored in Arabic.
TEST_F(ModelSettingsWindow, TheAssistantEditorPicksOwnershipVisibilityAndSourceText)
{
    auto* screen = qobject_cast<Admin::NativeAssistantAdminView*>(openRoute(Admin::AdminRoute::assistenten));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->records().empty(); }));
    const auto found = std::ranges::find(screen->records(), std::string("school-schrijfhulp"), &Admin::AdminManagedRecord::id);
    ASSERT_NE(found, screen->records().end());
    // Opens the editor through the method and not with a click, since the loading state has to be
    // seen directly after the opening.
    screen->openEditor(found->id, found->data);
    auto* editor = screen->editorSheet();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->loading());
    EXPECT_TRUE(editor->progress()->isVisibleTo(editor)) << "a progress row while the record loads";
    EXPECT_FALSE(editor->form()->isVisibleTo(editor)) << "and no sections yet";
    // The sections are made when the record has arrived, so controls() is null until then and has
    // to be part of the wait.
    ASSERT_TRUE(spinUntil([&] { return !editor->loading() && editor->controls() != nullptr; }));
    EXPECT_FALSE(editor->progress()->isVisible());
    EXPECT_TRUE(editor->form()->isVisible());
    TestSupport::settle();
    // While another admin operation holds the model, Save's label is the progress indicator drawn
    // inside it, and the progress row stays for the load alone.
    {
        auto& admin = consoleScreen->workspace()->admin();
        const auto label = QString::fromStdString(l10n->text("COMMON.SAVE"));
        EXPECT_EQ(editor->saveButton()->text(), label);
        EXPECT_TRUE(editor->savingIndicator()->isHidden());
        // Measured before the text goes away: an empty button would shrink if its size followed
        // its label, and the buttons beside it would move.
        const auto width = editor->saveButton()->width();
        std::function<void(Admin::AdminResult<void>)> release;
        ASSERT_TRUE(admin.performOnMainThread([&](std::function<void(Admin::AdminResult<void>)> done) { release = std::move(done); }));
        // Waits for the callback as well as for the busy model, since the callback is called below
        // and must have been handed over by then.
        ASSERT_TRUE(spinUntil([&] { return admin.busy() && release; }));
        TestSupport::settle();
        EXPECT_TRUE(editor->saveButton()->text().isEmpty()) << "no text while busy";
        EXPECT_TRUE(editor->savingIndicator()->isVisible());
        EXPECT_EQ(editor->savingIndicator()->parentWidget(), editor->saveButton());
        // The indicator's rectangle is given in the button's coordinates, because the button is
        // its parent; it can therefore be compared with the button's own rectangle.
        EXPECT_TRUE(editor->saveButton()->rect().contains(editor->savingIndicator()->geometry()));
        EXPECT_EQ(editor->saveButton()->width(), width) << "the button keeps its size";
        EXPECT_FALSE(editor->progress()->isVisible()) << "no second indicator beside it";
        grab(*editor, "admin-assistant-saving.png");
        release({});
        ASSERT_TRUE(spinUntil([&] { return !admin.busy(); }));
        TestSupport::settle();
        EXPECT_EQ(editor->saveButton()->text(), label) << "the label again once the model is done";
        EXPECT_TRUE(editor->savingIndicator()->isHidden());
    }
    auto* ownership = editor->ownershipPicker();
    auto* visibility = editor->visibilityPicker();
    // The board administrator may give every ownership the backend offers, each under its label.
    QStringList offered;
    for (int index = 0; index < ownership->count(); ++index) offered << ownership->itemText(index);
    EXPECT_EQ(offered, (QStringList{QString::fromStdString(l10n->text("ASSISTANTS.OWNERSHIP.PERSONAL")),
                                    QString::fromStdString(l10n->text("ASSISTANTS.OWNERSHIP.SCHOOL")),
                                    QString::fromStdString(l10n->text("ASSISTANTS.OWNERSHIP.BOARD"))}));
    // The ownership is worked out from the record's values by the same function the module offers,
    // so the test does not need to know what the seed says.
    const auto stored = Admin::assistantOwnership(editor->state().values);
    EXPECT_EQ(ownership->currentData().toString().toStdString(), stored);
    EXPECT_EQ(visibility->isVisible(), stored == "personal") << "visibility only for a personal assistant";
    EXPECT_TRUE(editor->copyButton()->isVisible());
    EXPECT_EQ(editor->copyButton()->text().toStdString(), l10n->text("ASSISTANTS.COPY_ASSISTANT_TOOLTIP"));
    EXPECT_TRUE(editor->copyButton()->isEnabled()) << "nothing edited yet";
    // Photos being prepared for the knowledge files: no copy, and closing asks as for an edit.
    ASSERT_NE(editor->files(), nullptr);
    // Sets the flag directly, which gives the state of a running preparation without any real
    // photo. The form itself has no edits, so whatever changes now comes from the files alone.
    editor->files()->setPreparingPhotos(true);
    EXPECT_FALSE(editor->copyButton()->isEnabled());
    QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_TRUE(editor->question()->isVisible()) << "closing while files are busy asks first";
    EXPECT_EQ(editor->question()->text().toStdString(), l10n->text("GROUP_PAGE.AI_POLICY.UNSAVED"));
    editor->question()->reject();
    TestSupport::settle();
    EXPECT_EQ(screen->editorSheet(), editor);
    editor->files()->setPreparingPhotos(false);
    EXPECT_TRUE(editor->copyButton()->isEnabled());
    // The copy asks for whom, one button per visibility, then Cancel.
    QTest::mouseClick(editor->copyButton(), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_TRUE(editor->question()->isVisible());
    EXPECT_EQ(editor->question()->text().toStdString(), l10n->text("ASSISTANTS.COPY_CONFIRMATION.TITLE"));
    QStringList copyButtons;
    for (auto* button : editor->question()->buttons()) copyButtons << button->text();
    EXPECT_TRUE(copyButtons.contains(QString::fromStdString(l10n->text("ASSISTANTS.VISIBILITY.PUBLIC"))));
    EXPECT_TRUE(copyButtons.contains(QString::fromStdString(l10n->text("ASSISTANTS.VISIBILITY.PERSONAL"))));
    // The two kinds of visibility and Cancel; a third kind or a missing Cancel would change the
    // number.
    EXPECT_EQ(copyButtons.size(), 3);
    editor->question()->reject();
    TestSupport::settle();
    auto* caption = editor->controls()->findChild<QLabel*>(QStringLiteral("assistantToolCaption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text().toStdString(), l10n->text("ADMIN.FEATURES.HIGHER_LEVEL_BLOCK"));

    // Personal brings the visibility picker, which reads "persoonlijk" for a stored record without one.
    const int personal = ownership->findData(QStringLiteral("personal"));
    ownership->setCurrentIndex(personal);
    Q_EMIT ownership->activated(personal);
    TestSupport::settle();
    EXPECT_EQ(editor->state().values.at("ownership"), AnyValue("personal"));
    // The key has to be marked as changed as well as set, since the two are kept apart in the
    // editor's state.
    EXPECT_TRUE(editor->state().dirty.contains("ownership"));
    EXPECT_TRUE(visibility->isVisible());
    // Only a record without a stored visibility shows the default. If the seed had one, the picker
    // would show that and the check would not apply.
    if (!editor->state().values.contains("zichtbaarheid")) {
        EXPECT_EQ(visibility->currentData().toString(), QStringLiteral("persoonlijk"));
    }
    EXPECT_FALSE(editor->copyButton()->isEnabled()) << "a copy waits for the save";
    const int everyone = visibility->findData(QStringLiteral("openbaar"));
    visibility->setCurrentIndex(everyone);
    Q_EMIT visibility->activated(everyone);
    // The choice is in the form's values at once; nothing has been stored yet.
    EXPECT_EQ(editor->state().values.at("zichtbaarheid"), AnyValue("openbaar"));
    // School again: the picker goes.
    const int school = ownership->findData(QStringLiteral("school"));
    ownership->setCurrentIndex(school);
    Q_EMIT ownership->activated(school);
    TestSupport::settle();
    EXPECT_FALSE(visibility->isVisible());

    auto* source = editor->sourcePicker();
    const int full = source->findData(QStringLiteral("volledig_vereist"));
    // An option that is missing would give -1 and clear the picker, so its presence is asserted
    // before it is used.
    ASSERT_GE(full, 0);
    source->setCurrentIndex(full);
    Q_EMIT source->activated(full);
    EXPECT_EQ(editor->state().values.at("brontekst"), AnyValue("volledig_vereist"));
    EXPECT_TRUE(editor->state().dirty.contains("brontekst"));
    grab(*editor, "admin-assistant-ownership.png");
    // Escape with edits asks first and keeps the sheet.
    QTest::keyClick(editor, Qt::Key_Escape);
    TestSupport::settle();
    // The same box serves for each question of the editor, and it is found here by its object name
    // among the sheet's children.
    auto* question = editor->findChild<QMessageBox*>(QStringLiteral("assistantAdminQuestion"));
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->isVisible());
    EXPECT_EQ(screen->editorSheet(), editor);
    question->reject();
}

// Prepares a record with awkward contents and takes the lower sections through one long edit:
// files, upload, tools, voice and sharing. A single save stores all of it, and the document is
// then compared part by part. The later steps rest on the earlier ones, so their order cannot be
// changed freely.
TEST_F(ModelSettingsWindow, TheAssistantEditorSharesSetsToolsAndVoiceAndListsItsFiles)
{
    serveChatRuns(); // the upload's closed-mode check and its processing
    // A shared colleague stored as a map with the reference under "__ref" and a further key. The
    // editor has to recognise the person and keep the entry as it is, further key included.
    const AnyValue imported(AnyValue::Map{{"__ref", AnyValue("medewerkers/docent")}, {"sinds", AnyValue("2026-08-01")}});
    // Groups shared to the limit of 200, none of them a group of this school.
    AnyValue::Array full;
    // Gives elders-0 to elders-199, exactly 200 references, so the limit is reached before
    // anything is switched on.
    for (int index = 0; index < 200; ++index) full.emplace_back(AnyValue::Map{{"__ref", AnyValue("groepen/elders-" + std::to_string(index))}});
    ASSERT_TRUE(backend().local->firestore("demoschool")
                    ->document("assistenten/school-schrijfhulp")
                    .update({{"gedeeldMetMedewerkers", AnyValue(AnyValue::Array{imported})},
                             {"gedeeldMetGroepen", AnyValue(std::move(full))},
                             {"bestandsNamen", AnyValue(AnyValue::Array{AnyValue("rooster.pdf"), AnyValue("plan.PNG")})},
                             {"attachmentDisplayNames", AnyValue(AnyValue::Map{{"rooster.pdf", AnyValue("Rooster 2026.pdf")}})}}));
    auto* screen = qobject_cast<Admin::NativeAssistantAdminView*>(openRoute(Admin::AdminRoute::assistenten));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->records().empty(); }));
    const auto found = std::ranges::find(screen->records(), std::string("school-schrijfhulp"), &Admin::AdminManagedRecord::id);
    ASSERT_NE(found, screen->records().end());
    screen->openEditor(found->id, found->data);
    auto* editor = screen->editorSheet();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading() && editor->controls() != nullptr; }));
    auto* controls = editor->controls();
    // The lists of recipients are loaded after the editor itself. More than one colleague in the
    // list shows that the school's staff have arrived and not only the stored entry.
    ASSERT_TRUE(spinUntil([&] { return !controls->loading() && controls->recipientList("medewerkers")->count() > 1; }));
    TestSupport::settle();

    // Files: sorted by stored name, shown by their display names, the picture with its mark.
    auto* files = editor->attachments();
    ASSERT_NE(files, nullptr);
    ASSERT_NE(files->previewButton("plan.PNG"), nullptr);
    EXPECT_TRUE(files->previewButton("plan.PNG")->property("image").toBool());
    // Each file's button draws its symbol, the picture by the extension in any case, with or without an icon theme.
    for (const auto& [name, symbol] : {std::pair{"plan.PNG", "photo"}, std::pair{"rooster.pdf", "doc"}}) {
        EXPECT_EQ(files->fileLabel(name).symbol, symbol) << name;
        auto* button = files->previewButton(name);
        const auto drawn = button->icon().pixmap(16, 16).toImage();
        // First that something is drawn at all: the number of pixels that are not transparent has
        // to go beyond a few stray ones. The comparison below then shows that it is the right
        // symbol; two empty pictures would be equal too.
        EXPECT_GT(TestSupport::countPixels(drawn, drawn.rect(), [](const QColor& pixel) { return pixel.alpha() > 0; }),
                  20)
            << name;
        EXPECT_TRUE(drawn == symbolIcon(symbol, button->style()).pixmap(16, 16).toImage())
            << name << ": the symbol's own picture";
    }
    EXPECT_EQ(files->fileLabel("leesmij").symbol, "doc") << "no extension";
    EXPECT_EQ(files->previewButton("rooster.pdf")->text(), QStringLiteral("Rooster 2026.pdf"));
    EXPECT_EQ(files->storedNames(), (std::vector<std::string>{"plan.PNG", "rooster.pdf"}));
    EXPECT_EQ(files->displayName("rooster.pdf"), "Rooster 2026.pdf");
    EXPECT_EQ(files->displayName("plan.PNG"), "plan.PNG") << "a name without an entry shows itself";
    // The extensions are listed in small letters, while the file here is called plan.PNG, so the
    // match has to ignore case.
    EXPECT_NE(std::ranges::find(Admin::NativeAssistantAttachments::imageExtensions, std::string_view("png")),
              Admin::NativeAssistantAttachments::imageExtensions.end());
    // Removing is destructive: the trash is drawn in the error tone, in a frame a finger can hit.
    auto* trash = files->removeButton("rooster.pdf");
    ASSERT_NE(trash, nullptr);
    // Takes the colour from the drawn picture and compares it with the error tone for this
    // palette, which also holds for other colour schemes.
    EXPECT_EQ(TestSupport::symbolInk(trash->icon().pixmap(16, 16)).rgb(),
              Appearance::tone(Appearance::Tone::error, trash->palette()).rgb());
    EXPECT_GE(trash->minimumWidth(), 44);
    EXPECT_GE(trash->minimumHeight(), 44);
    files->removeButton("plan.PNG")->click();
    TestSupport::settle();
    ASSERT_TRUE(files->question()->isVisible());
    for (auto* button : files->question()->buttons())
        if (files->question()->buttonRole(button) == QMessageBox::DestructiveRole) button->click();
    TestSupport::settle();
    // The button goes with the answer to the question, and the list of files is marked as changed.
    // The stored document is still the old one.
    EXPECT_EQ(files->previewButton("plan.PNG"), nullptr);
    EXPECT_TRUE(editor->state().dirty.contains("bestandsNamen"));

    // A file added now is uploaded at once and joins the list under the name it was picked by.
    const auto picked = std::filesystem::temp_directory_path() / ("assistant-upload-" + std::to_string(::getpid())) / "Jaarplan.pdf";
    std::filesystem::create_directories(picked.parent_path());
    std::ofstream(picked) << "%PDF-1.4 jaarplan";
    ASSERT_NE(editor->files(), nullptr);
    editor->files()->importFiles({picked});
    // An upload counts once it appears among the selected files. If it never does, the service's
    // own error is printed with the failure.
    ASSERT_TRUE(spinUntil([&] { return !editor->files()->selected().empty(); })) << editor->files()->error().value_or("");
    TestSupport::settle();
    // The picked file may go now: the service works with a local copy of its own, which is looked
    // at again before and after the save.
    std::filesystem::remove_all(picked.parent_path());
    // The name the file is stored under need not be the one it was picked by, so it is read from
    // the service and used for all checks that follow.
    const auto uploaded = editor->files()->selected().front().fileName;
    ASSERT_NE(files->previewButton(uploaded), nullptr);
    EXPECT_EQ(files->previewButton(uploaded)->text(), QStringLiteral("Jaarplan.pdf"));
    EXPECT_TRUE(editor->state().dirty.contains("attachmentDisplayNames"));
    for (auto* label : files->findChildren<QLabel*>())
        EXPECT_FALSE(label->isVisible() && label->text().startsWith(QStringLiteral("CHAT."))) << "the upload's step is shown in words";
    // The step is a caption; a failed upload offers its removal as a destructive button.
    {
        auto* phase = files->findChild<QLabel*>(QStringLiteral("assistantUploadPhase"));
        ASSERT_NE(phase, nullptr);
        EXPECT_LT(phase->font().pointSizeF(), files->font().pointSizeF()) << "in caption type";
        auto upload = editor->files()->uploads().front();
        // The failure is set on the finished upload by hand. The section is not told of this,
        // which is why refresh() follows each time.
        upload->setError(std::string("Uploaden mislukt"));
        files->refresh();
        auto* remove = files->findChild<QPushButton*>(QStringLiteral("assistantUploadRemove"));
        ASSERT_NE(remove, nullptr);
        EXPECT_EQ(remove->text().toStdString(), l10n->text("COMMON.DELETE"));
        EXPECT_EQ(remove->palette().color(QPalette::ButtonText),
                  Appearance::tone(Appearance::Tone::error, remove->palette()));
        // Takes the made-up failure back, so that the rest of the test and the save go on with an
        // upload that succeeded.
        upload->setError(std::nullopt);
        files->refresh();
        TestSupport::settle();
    }

    // Tools: one picker per tool of the resource, inherit until chosen.
    auto* web = controls->toolPicker("web_search");
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->currentData().toString(), QStringLiteral("inherit"));
    const int on = web->findData(QStringLiteral("enabled"));
    web->setCurrentIndex(on);
    Q_EMIT web->activated(on);

    // Voice: hidden until the assistant speaks, which selects the first live model.
    EXPECT_FALSE(controls->voiceSection()->isVisible());
    // Clicked as a person does once it is scrolled into view (a point click would land on what covers it).
    qobject_cast<QCheckBox*>(editor->field("isSpraakChatBot"))->click();
    TestSupport::settle();
    EXPECT_TRUE(controls->voiceSection()->isVisible());
    // Switching the voice on also chooses a model, so the form can be saved without a visit to the
    // voice section.
    EXPECT_EQ(editor->state().values.at("voiceModel"), AnyValue("gpt-live-1"));
    EXPECT_GT(controls->voicePicker()->count(), 1) << "the voices of the resource";
    EXPECT_EQ(controls->voicePicker()->currentText(), QStringLiteral("Puck"));
    EXPECT_EQ(controls->languagePicker()->itemData(0).toString(), QString()) << "inherit first";

    // Sharing: the three audiences of the school edition; the stored colleague on, another added.
    EXPECT_EQ(controls->audiences().size(), 3U);
    EXPECT_TRUE(controls->organisationToggle()->isVisible());
    auto* staff = controls->recipientList("medewerkers");
    // Each audience is a disclosure group under its own label: its header closes and opens the list.
    auto* staffGroup = controls->audienceToggle("medewerkers");
    ASSERT_NE(staffGroup, nullptr);
    EXPECT_EQ(staffGroup->text(), QString::fromStdString(l10n->text("ADMIN.EMPLOYEES")));
    ASSERT_TRUE(staff->isVisible());
    staffGroup->click();
    EXPECT_FALSE(staff->isVisible()) << "closed";
    EXPECT_TRUE(controls->recipientList("groepen")->isVisible()) << "the other groups stay as they are";
    staffGroup->click();
    EXPECT_TRUE(staff->isVisible()) << "open again";
    QListWidgetItem* docent = nullptr;
    QListWidgetItem* colleague = nullptr;
    // Both rows are found by their ids in one pass. One has to be ticked because of the stored
    // entry, the other is free to be switched on.
    for (int row = 0; row < staff->count(); ++row) {
        const auto id = staff->item(row)->data(Qt::UserRole).toString();
        if (id == QStringLiteral("docent")) docent = staff->item(row);
        if (id == QStringLiteral("medewerker")) colleague = staff->item(row);
    }
    ASSERT_NE(docent, nullptr);
    ASSERT_NE(colleague, nullptr);
    EXPECT_EQ(docent->checkState(), Qt::Checked) << "an entry with keys of its own still counts as shared";
    EXPECT_EQ(colleague->checkState(), Qt::Unchecked);
    staff->scrollToItem(colleague);
    // Changing the check state of an item sends the same signal as a tick by the person, so the
    // form takes it over without a click on the small box.
    colleague->setCheckState(Qt::Checked);
    TestSupport::settle();

    // At 200 groups the ones that are off cannot be switched on; one switched off frees them.
    const auto groupRow = [&](const QString& id) -> QListWidgetItem* {
        // Looks the row up again on each call. Rows come and go with the sharing, so a pointer to
        // an item must not be kept across a change.
        auto* groups = controls->recipientList("groepen");
        for (int row = 0; row < groups->count(); ++row)
            if (groups->item(row)->data(Qt::UserRole).toString() == id) return groups->item(row);
        return nullptr;
    };
    ASSERT_EQ(controls->recipientList("groepen")->count(), 203) << "each stored reference has a row beside the school's three groups";
    ASSERT_NE(groupRow(QStringLiteral("klas-1a")), nullptr);
    // 200 of 200 are taken, so a group that is off is disabled. Those that are on stay enabled,
    // since switching one off is the only way back below the limit.
    EXPECT_FALSE(groupRow(QStringLiteral("klas-1a"))->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(groupRow(QStringLiteral("elders-7"))->flags() & Qt::ItemIsEnabled) << "a row that is on stays enabled";
    EXPECT_TRUE(controls->isSelected("groepen", "gedeeldMetGroepen", "elders-7"));
    EXPECT_FALSE(controls->isSelected("groepen", "gedeeldMetGroepen", "klas-1a"));
    // The same id under another collection is another recipient, so the name of the collection has
    // to be part of the comparison.
    EXPECT_FALSE(controls->isSelected("medewerkers", "gedeeldMetGroepen", "elders-7")) << "a reference names its collection";
    // This leaves 199, and the school's own groups can be chosen again.
    groupRow(QStringLiteral("elders-7"))->setCheckState(Qt::Unchecked);
    TestSupport::settle();
    EXPECT_FALSE(controls->isSelected("groepen", "gedeeldMetGroepen", "elders-7"));
    EXPECT_TRUE(groupRow(QStringLiteral("klas-1a"))->flags() & Qt::ItemIsEnabled);
    // The binding's other half: switching a row on through it shows it on and fills the audience again.
    controls->setSelected("groepen", "gedeeldMetGroepen", "klas-1a", true);
    TestSupport::settle();
    EXPECT_TRUE(controls->isSelected("groepen", "gedeeldMetGroepen", "klas-1a"));
    EXPECT_EQ(groupRow(QStringLiteral("klas-1a"))->checkState(), Qt::Checked);
    // A foreign group had a row only because it was shared. The school's own groups keep theirs
    // when they are switched off.
    EXPECT_EQ(groupRow(QStringLiteral("elders-7")), nullptr) << "a stored reference switched off leaves no row";
    auto* groups = controls->recipientList("groepen");
    for (int row = 0; row < groups->count(); ++row) {
        if (groups->item(row)->checkState() == Qt::Unchecked) {
            EXPECT_FALSE(groups->item(row)->flags() & Qt::ItemIsEnabled) << "200 again: " << groups->item(row)->text().toStdString();
        }
    }
    EXPECT_TRUE(editor->state().dirty.contains("gedeeldMetGroepen"));
    editor->resize(720, 1500);
    TestSupport::settle();
    grab(*editor, "admin-assistant-sections.png");

    ASSERT_FALSE(editor->files()->uploads().empty());
    // The path is noted before the save, as the upload that knows it goes away with the editor.
    const auto localCopy = editor->files()->uploads().front()->localURL().parent_path();
    ASSERT_TRUE(std::filesystem::exists(localCopy));
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    TestSupport::settle();
    accept(editor->question());
    ASSERT_TRUE(spinUntil([&] { return screen->editorSheet() == nullptr && !screen->loading(); }));
    EXPECT_FALSE(std::filesystem::exists(localCopy)) << "the closed editor leaves no local copy of its upload behind";
    const auto snapshot = backend().local->firestore("demoschool")->document("assistenten/school-schrijfhulp").get();
    ASSERT_TRUE(snapshot && snapshot->exists());
    const auto data = snapshot->data();
    const auto* shared = data.at("gedeeldMetMedewerkers").arrayValue();
    ASSERT_NE(shared, nullptr);
    // The stored entry comes first and still has its own key; the colleague added in the form
    // follows as a true reference to the document. The two shapes stand side by side in one list.
    ASSERT_EQ(shared->size(), 2U);
    EXPECT_EQ((*shared)[0].mapValue()->at("sinds"), AnyValue("2026-08-01")) << "the stored entry is kept";
    EXPECT_EQ((*shared)[1].referenceValue()->path, "medewerkers/medewerker");
    // Only the tool that was set is stored. Those left on inherit get no entry, so they keep
    // following the level above.
    EXPECT_EQ(data.at("toolSettings"), AnyValue(AnyValue::Map{{"web_search", AnyValue("enabled")}}));
    // The removed picture is gone, and the uploaded file stands at the end under its stored name;
    // the name for display is kept in a map of its own.
    EXPECT_EQ(data.at("bestandsNamen"), AnyValue(AnyValue::Array{AnyValue("rooster.pdf"), AnyValue(uploaded)}));
    EXPECT_EQ(data.at("attachmentDisplayNames").mapValue()->at(uploaded), AnyValue("Jaarplan.pdf"));
    EXPECT_EQ(data.at("isSpraakChatBot"), AnyValue(true));

    language->choose("ar");
    auto* mirrored = qobject_cast<Admin::NativeAssistantAdminView*>(openRoute(Admin::AdminRoute::assistenten));
    ASSERT_NE(mirrored, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !mirrored->loading() && !mirrored->records().empty(); }));
    const auto again = std::ranges::find(mirrored->records(), std::string("school-schrijfhulp"), &Admin::AdminManagedRecord::id);
    ASSERT_NE(again, mirrored->records().end());
    mirrored->openEditor(again->id, again->data);
    auto* sheet = mirrored->editorSheet();
    ASSERT_NE(sheet, nullptr);
    // Waits for the controls' own loading too, because the voice section is checked below.
    ASSERT_TRUE(spinUntil([&] { return !sheet->loading() && sheet->controls() != nullptr && !sheet->controls()->loading(); }));
    TestSupport::settle();
    sheet->resize(720, 1500);
    TestSupport::settle();
    grab(*sheet, "admin-assistant-sections-ar.png");
    EXPECT_EQ(sheet->layoutDirection(), Qt::RightToLeft);
    EXPECT_TRUE(sheet->controls()->voiceSection()->isVisible()) << "the saved voice assistant shows its voice section";
    EXPECT_LT(sheet->saveButton()->mapTo(sheet, QPoint()).x(), sheet->width() / 2) << "Save sits on the left";
}

// Edit with AI in the assistant editor: a request typed and sent, the proposal shown beside the texts
// it was made from, a warning while the form differs, Apply after the question writes the form, and
// the save stores it; in Arabic the section is mirrored.
// The pickers offer the resource's voices and languages only: a stored voice or language outside them
// is not added as a choice of its own, and no choice is shown for it until one is made.
TEST_F(ModelSettingsWindow, AStoredVoiceOutsideTheResourceIsNoChoiceOfItsOwn)
{
    // Stores a voice and a language that the resource does not contain, as could be left over from
    // an older list.
    ASSERT_TRUE(backend().local->firestore("demoschool")
                    ->document("assistenten/school-schrijfhulp")
                    .update({{"isSpraakChatBot", AnyValue(true)}, {"geminiVoice", AnyValue("Verouderd")},
                             {"geminiLanguageCode", AnyValue("xx-VERVALLEN")}}));
    auto* screen = qobject_cast<Admin::NativeAssistantAdminView*>(openRoute(Admin::AdminRoute::assistenten));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->records().empty(); }));
    const auto found = std::ranges::find(screen->records(), std::string("school-schrijfhulp"), &Admin::AdminManagedRecord::id);
    ASSERT_NE(found, screen->records().end());
    screen->openEditor(found->id, found->data);
    auto* editor = screen->editorSheet();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading() && editor->controls() != nullptr; }));
    auto* controls = editor->controls();
    ASSERT_TRUE(spinUntil([&] { return !controls->loading() && controls->voicePicker()->count() > 1; }));
    TestSupport::settle();
    // findData gives a negative index for a value that is not offered. With no current entry
    // either, the picker neither shows the old voice nor pretends that another one had been
    // chosen.
    EXPECT_LT(controls->voicePicker()->findData(QStringLiteral("Verouderd")), 0);
    EXPECT_EQ(controls->voicePicker()->currentIndex(), -1);
    EXPECT_LT(controls->languagePicker()->findData(QStringLiteral("xx-VERVALLEN")), 0);
    EXPECT_EQ(controls->languagePicker()->currentIndex(), -1);
    // The form keeps the stored value and does not count as changed, so opening and closing the
    // sheet leaves the record alone.
    EXPECT_EQ(editor->state().values.at("geminiVoice"), AnyValue("Verouderd")) << "nothing is written until a choice";
    EXPECT_FALSE(editor->state().dirty.contains("geminiVoice"));
}

// Takes a drafting request through its whole life against a scripted model: typed, sent, shown
// beside the current texts, held back while the form differs, applied and saved. Between these
// steps it tests the limits of the fields, always putting the old texts back so that the proposal
// can still be applied.
TEST_F(ModelSettingsWindow, TheAssistantEditorDraftsItsTextsWithAiAndAppliesThemAfterTheQuestion)
{
    // A local server with scripted answers in place of a real model. It is declared first and
    // lives to the end of the test, since the backend functions registered below call its address.
    TestSupport::FakeOllamaServer model;
    model.script("api/tags", TestSupport::FakeOllamaReply::json(R"({"models":[{"name":"assistent-model"}]})"));
    // The model's answer is JSON inside JSON: the "content" is a string that holds an object with
    // the proposed texts, an explanation and settings. There is no proposal for the description,
    // which is used further down.
    model.script("api/chat", TestSupport::FakeOllamaReply::json(
                                 R"({"message":{"role":"assistant","content":"{\"proposed\":{\"naam\":\"Schrijfhulp\",\"eerstePrompt\":\"Waar schrijf je aan?\"},\"explanation\":\"Een kortere naam en een vriendelijk begin.\",\"settings\":{\"brontekst\":\"volledig_vereist\"}}"},"done":true})"));
    CloudBackend::registerAssistantAiFunctions(*backend().local, model.baseURL());
    ASSERT_TRUE(backend().local->firestore("demoschool")
                    ->document("assistenten/school-schrijfhulp")
                    .update({{"bestandsNamen", AnyValue(AnyValue::Array{AnyValue("huisstijl.pdf")})}}));
    // Opens the editor and gives null on failure, which the caller asserts on. Since it returns a
    // pointer, it can only use EXPECT and has to leave by hand before a missing record is used.
    const auto openSheet = [&]() -> Admin::NativeAssistantAdminEditor* {
        auto* screen = qobject_cast<Admin::NativeAssistantAdminView*>(openRoute(Admin::AdminRoute::assistenten));
        EXPECT_NE(screen, nullptr);
        if (!screen) return nullptr;
        EXPECT_TRUE(spinUntil([&] { return !screen->loading() && !screen->records().empty(); }));
        const auto found = std::ranges::find(screen->records(), std::string("school-schrijfhulp"), &Admin::AdminManagedRecord::id);
        EXPECT_NE(found, screen->records().end());
        if (found == screen->records().end()) return nullptr;
        screen->openEditor(found->id, found->data);
        auto* sheet = screen->editorSheet();
        EXPECT_NE(sheet, nullptr);
        if (sheet) {
            // The section for the AI is made together with the loaded form, so the wait includes
            // it.
            EXPECT_TRUE(spinUntil([&] { return !sheet->loading() && sheet->aiSection() != nullptr; }));
        }
        return sheet;
    };
    // Sends a request and waits until a proposal is shown. The field has to be empty when it is
    // called, because it first checks that there is nothing to send.
    const auto generate = [&](Admin::NativeAssistantAdminEditor& sheet, const QString& request) {
        auto* section = sheet.aiSection();
        EXPECT_FALSE(section->generateButton()->isEnabled()) << "nothing to send yet";
        // The two encodings below agree only for pure ASCII text: a letter such as "é" takes one
        // byte in Latin-1 and two in UTF-8, and Arabic cannot be written in Latin-1 at all. Only
        // ASCII is therefore typed key by key.
        section->requestField()->setFocus();
        // Typed key by key where the test keyboard has the letters; other scripts arrive as an input method puts them.
        if (request.toLatin1() == request.toUtf8()) QTest::keyClicks(section->requestField(), request);
        else section->requestField()->insertPlainText(request);
        TestSupport::settle();
        EXPECT_TRUE(section->generateButton()->isEnabled());
        const auto label = QString::fromStdString(l10n->text("ASSISTANTS.AI_EDIT.GENERATE"));
        const auto width = section->generateButton()->width();
        EXPECT_EQ(section->generateButton()->text(), label);
        EXPECT_TRUE(section->progress()->isHidden());
        // The request is under way when click() returns, or already done. The checks on the busy
        // button are made only in the first case, as the button has its label again in the second.
        section->generateButton()->click();
        // While the model works the button's label is the progress indicator, drawn inside it.
        if (consoleScreen->workspace()->admin().busy()) {
            EXPECT_TRUE(section->generateButton()->text().isEmpty()) << "no text while busy";
            EXPECT_TRUE(section->progress()->isVisible());
            EXPECT_EQ(section->progress()->parentWidget(), section->generateButton());
            EXPECT_TRUE(section->generateButton()->rect().contains(section->progress()->geometry()));
            EXPECT_FALSE(section->generateButton()->isEnabled());
            EXPECT_EQ(section->generateButton()->width(), width) << "the button keeps its size";
        }
        EXPECT_TRUE(spinUntil([&] { return !sheet.aiSection()->proposalBlock()->isHidden(); })) << sheet.messages()->errorLabel()->text().toStdString();
        TestSupport::settle();
        EXPECT_EQ(sheet.aiSection()->generateButton()->text(), label) << "the label again once the model is done";
        EXPECT_TRUE(sheet.aiSection()->progress()->isHidden());
    };
    auto* editor = openSheet();
    ASSERT_NE(editor, nullptr);
    auto* section = editor->aiSection();
    // A copy of the value, since the name in the form changes several times and the original is
    // needed to put it back.
    const auto name = editor->state().values.at("naam");
    ASSERT_TRUE(name.stringValue());
    // The request is one of the console's captioned fields, standing as high as its text from three
    // lines to eight.
    {
        auto* captioned = section->requestCaptioned();
        ASSERT_NE(captioned, nullptr);
        EXPECT_EQ(captioned->input(), section->requestField());
        EXPECT_EQ(captioned->labelText()->text().toStdString(), l10n->text("ASSISTANTS.AI_EDIT.REQUEST"));
        EXPECT_LT(captioned->labelText()->font().pointSizeF(), section->requestField()->font().pointSizeF()) << "the caption's size";
        auto* field = section->requestField();
        // Fills the field with the given number of lines and gives the height it takes. Only
        // comparisons between these heights are made, so fonts and styles do not matter.
        const auto heightWith = [&](int lines) {
            field->setPlainText(QStringList(lines, QStringLiteral("regel")).join(QLatin1Char('\n')));
            TestSupport::settle();
            return field->height();
        };
        // One line is as high as three, five and eight each add height, and twenty are as high as
        // eight.
        const int one = heightWith(1), three = heightWith(3), five = heightWith(5), eight = heightWith(8), twenty = heightWith(20);
        EXPECT_EQ(one, three) << "never fewer than three lines";
        EXPECT_LT(three, five);
        EXPECT_LT(five, eight);
        EXPECT_EQ(twenty, eight) << "past eight lines the field scrolls";
        // Leaves the field empty again, as generate() expects it.
        field->clear();
        TestSupport::settle();
    }
    ASSERT_NO_FATAL_FAILURE(generate(*editor, QStringLiteral("Maak de naam korter")));
    EXPECT_TRUE(section->requestField()->toPlainText().isEmpty()) << "a sent request leaves the field";
    ASSERT_NE(section->explanation(), nullptr);
    EXPECT_EQ(section->explanation()->text(), QStringLiteral("Een kortere naam en een vriendelijk begin."));
    auto* nameGroup = section->disclosure("naam");
    ASSERT_NE(nameGroup, nullptr);
    EXPECT_FALSE(section->proposedText("naam")->isVisible()) << "collapsed at first";
    // The groups are closed at first. They are opened here because the texts below are to be seen
    // in the picture, too.
    nameGroup->click();
    section->disclosure("eerstePrompt")->click();
    section->sourcesToggle()->click();
    TestSupport::settle();
    EXPECT_EQ(section->currentText("naam")->text().toStdString(), *name.stringValue());
    EXPECT_EQ(section->proposedText("naam")->text(), QStringLiteral("Schrijfhulp"));
    EXPECT_EQ(section->proposedText("beschrijving")->text(), QString()) << "a text without a proposal shows empty";
    // The answer contained one setting, so there is one line, and it shows the translated label
    // and not the stored value.
    ASSERT_EQ(section->settingLines().size(), 1U);
    EXPECT_EQ(section->settingLines().front()->text().toStdString(), l10n->text("DIALOGS.CHATBOT_FORM.SOURCE_TEXT_FULL"));
    // The value's label comes from the section's table; Apply copies these two settings and no others.
    using Label = std::pair<std::string_view, std::string_view>;
    EXPECT_TRUE(std::ranges::equal(Admin::NativeAssistantAiEditor::settingLabels,
                                   std::vector<Label>{{"automatisch", "DIALOGS.CHATBOT_FORM.SOURCE_TEXT_AUTO"},
                                                      {"volledig_vereist", "DIALOGS.CHATBOT_FORM.SOURCE_TEXT_FULL"},
                                                      {"openbaar", "ASSISTANTS.VISIBILITY.PUBLIC"},
                                                      {"persoonlijk", "ASSISTANTS.VISIBILITY.PERSONAL"}}));
    EXPECT_TRUE(std::ranges::equal(Admin::NativeAssistantAiEditor::applicableSettings,
                                   std::vector<std::string_view>{"brontekst", "zichtbaarheid"}));
    // The file put into the record at the start is named as a source.
    ASSERT_EQ(section->sourceLines().size(), 1U);
    EXPECT_EQ(section->sourceLines().front()->text(), QStringLiteral("huisstijl.pdf"));
    EXPECT_FALSE(section->conflictWarning()->isVisible());
    EXPECT_TRUE(section->applyButton()->isEnabled());

    // Typing in the name shows the warning and holds Apply back; the name put back frees it.
    auto* nameField = qobject_cast<QPlainTextEdit*>(editor->field("naam"));
    ASSERT_NE(nameField, nullptr);
    // The change is made at the end of the name so that one Backspace takes it back exactly. The
    // warning then has to go: what counts is whether the texts differ, not whether the person has
    // typed.
    nameField->setFocus();
    nameField->moveCursor(QTextCursor::End);
    QTest::keyClicks(nameField, QStringLiteral("!"));
    TestSupport::settle();
    EXPECT_TRUE(section->conflictWarning()->isVisible());
    EXPECT_FALSE(section->applyButton()->isEnabled());
    QTest::keyClick(nameField, Qt::Key_Backspace);
    TestSupport::settle();
    EXPECT_FALSE(section->conflictWarning()->isVisible());
    ASSERT_TRUE(section->applyButton()->isEnabled());
    EXPECT_EQ(section->snapshot(), editor->aiState()->baseline())
        << "the form holds the texts the proposal was made from";
    // Apply itself refuses a form that changed since, not only its button.
    nameField->setPlainText(QStringLiteral("Anders"));
    TestSupport::settle();
    EXPECT_EQ(section->snapshot().at("naam"), "Anders");
    // Called directly, past the disabled button. The method has to check for itself, since the
    // form can change between the drawing of the button and the call.
    section->apply();
    EXPECT_EQ(nameField->toPlainText(), QStringLiteral("Anders")) << "nothing written";
    EXPECT_TRUE(editor->aiState()->proposal()) << "the proposal stays";
    // Each text is held to its limit in UTF-16 code units; a blank name holds Generate back too.
    struct Limit {
        std::string_view key;
        std::size_t limit;
    };
    const std::vector<Limit> limits{
        {"naam", 80}, {"beschrijving", 500}, {"systeemPrompt", 60'000}, {"eerstePrompt", 4'000}};
    EXPECT_TRUE(std::ranges::equal(Admin::NativeAssistantAiEditor::fieldLimits, limits,
                                   [](const auto& row, const Limit& expected) {
                                       return row.first == expected.key && row.second == expected.limit;
                                   }));
    // Each field is tried at its limit and one past it: a name of 80 is valid and one of 81 is
    // not. The text from before is put back after each, so only one field is wrong at a time.
    for (const auto& [key, limit] : limits) {
        auto* field = qobject_cast<QPlainTextEdit*>(editor->field(std::string(key)));
        ASSERT_NE(field, nullptr) << key;
        const auto before = field->toPlainText();
        field->setPlainText(QString(static_cast<qsizetype>(limit), QLatin1Char('x')));
        TestSupport::settle();
        EXPECT_TRUE(section->fieldsValid()) << key << " at its limit";
        field->setPlainText(QString(static_cast<qsizetype>(limit) + 1, QLatin1Char('x')));
        TestSupport::settle();
        EXPECT_FALSE(section->fieldsValid()) << key << " past its limit";
        field->setPlainText(before);
    }
    nameField->setPlainText(QStringLiteral(" \n"));
    TestSupport::settle();
    EXPECT_FALSE(section->fieldsValid()) << "a blank name";
    // The original name makes the form agree with the texts of the proposal again, and Apply is
    // free for the steps below.
    nameField->setPlainText(QString::fromStdString(*name.stringValue()));
    TestSupport::settle();
    EXPECT_TRUE(section->fieldsValid());
    ASSERT_TRUE(section->applyButton()->isEnabled());

    editor->resize(720, 1500);
    TestSupport::settle();
    if (auto* scroll = editor->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(section->applyButton());
    TestSupport::settle();
    grab(*editor, "admin-assistant-ai.png");
    grab(*section, "admin-assistant-ai-section.png");

    // Apply asks first; Cancel writes nothing, Apply writes the form.
    section->applyButton()->click();
    TestSupport::settle();
    ASSERT_TRUE(section->confirmation()->isVisible());
    for (auto* button : section->confirmation()->buttons())
        if (section->confirmation()->buttonRole(button) == QMessageBox::RejectRole) button->click();
    TestSupport::settle();
    // Cancel leaves the form alone and keeps the proposal, so the same button can be used again at
    // once.
    EXPECT_EQ(nameField->toPlainText().toStdString(), *name.stringValue());
    section->applyButton()->click();
    TestSupport::settle();
    accept(section->confirmation());
    EXPECT_EQ(nameField->toPlainText(), QStringLiteral("Schrijfhulp"));
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(editor->field("eerstePrompt"))->toPlainText(), QStringLiteral("Waar schrijf je aan?"));
    // The setting came with the proposal and not from the picker, so the picker has to be brought
    // up to date by the form.
    EXPECT_EQ(editor->sourcePicker()->currentData().toString(), QStringLiteral("volledig_vereist")) << "the picker shows the applied setting";
    EXPECT_TRUE(section->proposalBlock()->isHidden()) << "the proposal is used up";
    // The seeded assistant inherits its model, which a save does not allow: one is picked.
    ASSERT_FALSE(editor->models().empty());
    choose(editor->modelPicker(), QString::fromStdString(editor->models().front().identifier));
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    TestSupport::settle();
    // The saved sheet closes and is deleted: it is watched through a guard.
    const QPointer<Admin::NativeAssistantAdminEditor> saved(editor);
    accept(editor->question());
    // Either state counts as closed: the sheet may be hidden and still wait for its deletion, or
    // be gone already. The guard is asked first, so a deleted sheet is not touched.
    ASSERT_TRUE(spinUntil([&] { return !saved || saved->isHidden(); }));
    const auto snapshot = backend().local->firestore("demoschool")->document("assistenten/school-schrijfhulp").get();
    ASSERT_TRUE(snapshot && snapshot->exists());
    EXPECT_EQ(snapshot->data().at("naam"), AnyValue("Schrijfhulp"));
    EXPECT_EQ(snapshot->data().at("brontekst"), AnyValue("volledig_vereist"));

    language->choose("ar");
    auto* mirrored = openSheet();
    ASSERT_NE(mirrored, nullptr);
    ASSERT_NO_FATAL_FAILURE(generate(*mirrored, QStringLiteral("أقصر من فضلك")));
    // Asked for through the sheet each time, since this is a new editor and the section used
    // earlier belonged to the other one.
    mirrored->aiSection()->disclosure("naam")->click();
    mirrored->resize(720, 1500);
    TestSupport::settle();
    if (auto* scroll = mirrored->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(mirrored->aiSection()->applyButton());
    TestSupport::settle();
    grab(*mirrored, "admin-assistant-ai-ar.png");
    EXPECT_EQ(mirrored->aiSection()->layoutDirection(), Qt::RightToLeft);
    const auto generateAt = mirrored->aiSection()->generateButton()->mapTo(mirrored->aiSection(), QPoint()).x();
    EXPECT_GT(generateAt, mirrored->aiSection()->width() / 2) << "Generate sits on the right";
}

// A follow-up made after an edit rests on the edited texts, also when the model answers exactly as
// before: the section shows those texts as the current ones and lets the proposal be applied.
TEST_F(ModelSettingsWindow, AFollowUpThatRepeatsTheProposalShowsTheTextsItWasMadeFrom)
{
    TestSupport::FakeOllamaServer model;
    // The same scripted answer serves both requests, which is what this test needs: the two
    // proposals have to be equal.
    model.script("api/tags", TestSupport::FakeOllamaReply::json(R"({"models":[{"name":"assistent-model"}]})"));
    model.script(
        "api/chat",
        TestSupport::FakeOllamaReply::json(
            R"({"message":{"role":"assistant","content":"{\"proposed\":{\"naam\":\"Schrijfhulp\"},\"explanation\":\"Korter.\"}"},"done":true})"));
    CloudBackend::registerAssistantAiFunctions(*backend().local, model.baseURL());
    auto* screen = qobject_cast<Admin::NativeAssistantAdminView*>(openRoute(Admin::AdminRoute::assistenten));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->records().empty(); }));
    const auto found =
        std::ranges::find(screen->records(), std::string("school-schrijfhulp"), &Admin::AdminManagedRecord::id);
    ASSERT_NE(found, screen->records().end());
    screen->openEditor(found->id, found->data);
    auto* editor = screen->editorSheet();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading() && editor->aiSection() != nullptr; }));
    // Sends one request and waits for the length of the history. Each exchange adds two turns, the
    // request and the answer, so the first ends at 2 and the second at 4; a wait for the proposal
    // alone would be met at once by the old one.
    const auto ask = [&](std::size_t turns) {
        editor->aiSection()->requestField()->setPlainText(QStringLiteral("Maak de naam korter"));
        TestSupport::settle();
        ASSERT_TRUE(editor->aiSection()->generateButton()->isEnabled());
        editor->aiSection()->generateButton()->click();
        ASSERT_TRUE(spinUntil([&] {
            return !consoleScreen->workspace()->admin().busy() && editor->aiState()->history().size() == turns;
        })) << editor->messages()->errorLabel()->text().toStdString();
        TestSupport::settle();
    };
    const auto name = editor->state().values.at("naam").stringValue();
    ASSERT_TRUE(name);
    ASSERT_NO_FATAL_FAILURE(ask(2));
    // Kept as a copy, so the second proposal can be compared with it.
    const auto first = editor->aiState()->proposal();
    EXPECT_EQ(editor->aiSection()->currentText("naam")->text().toStdString(), *name);

    auto* nameField = qobject_cast<QPlainTextEdit*>(editor->field("naam"));
    ASSERT_NE(nameField, nullptr);
    // Makes the form differ from the texts the first proposal rests on, so the warning is shown
    // before the follow-up is sent.
    nameField->setPlainText(QStringLiteral("Hulp bij schrijven"));
    TestSupport::settle();
    EXPECT_TRUE(editor->aiSection()->conflictWarning()->isVisible());
    ASSERT_NO_FATAL_FAILURE(ask(4));
    // The condition the test rests on. With equal proposals, a section that only renewed itself
    // when the proposal changed would go on showing the old name as the current text.
    ASSERT_EQ(editor->aiState()->proposal(), first) << "the model answered as before";
    auto* section = editor->aiSection();
    EXPECT_EQ(section->currentText("naam")->text().toStdString(), "Hulp bij schrijven")
        << "the text the follow-up was made from";
    EXPECT_EQ(section->proposedText("naam")->text(), QStringLiteral("Schrijfhulp"));
    // The new proposal was made from the edited name, so the form and its basis agree again and
    // nothing stands in the way of applying it.
    EXPECT_FALSE(section->conflictWarning()->isVisible());
    EXPECT_TRUE(section->applyButton()->isEnabled());
}

// Picking another section while the models, the tools or the pop-ups hold unsaved edits asks first:
// cancelling keeps the screen and its edits, closing drops them and shows the section picked.
// The status picker offers its two statuses only: a stored "review" leaves it without a current item
// and the form keeps the status until the user picks one. An assistant the user may not change shows
// its fields disabled and no AI authoring.
TEST_F(ModelSettingsWindow, TheAssistantFormFollowsItsStoredStatusAndWhetherItMayBeChanged)
{
    using DesktopCore::AnyValue;
    auto* screen = qobject_cast<Admin::NativeAssistantAdminView*>(openRoute(Admin::AdminRoute::assistenten));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->records().empty(); }));
    const auto found = std::ranges::find(screen->records(), std::string("school-schrijfhulp"), &Admin::AdminManagedRecord::id);
    ASSERT_NE(found, screen->records().end());
    // Each closed form reloads the list, so the record is kept apart.
    const Admin::AdminManagedRecord listed = *found;
    // The picker lists "publish" at 0 and "draft" at 1, so "review" has no entry and leaves it at
    // -1. The last row may not be changed, which is to disable the fields without touching what
    // they show.
    const struct {
        const char* name;
        const char* status;
        bool update;
        int current;
        // The stored source text (none: absent); a text that is no option leaves that picker unchosen too.
        const char* source;
    } cases[] = {
        {"in review", "review", true, -1, "handmatig"},
        {"draft", "draft", true, 1, nullptr},
        {"published, not to be changed", "publish", false, 0, ""},
    };
    for (const auto& each : cases) {
        // The editor's reply: the record as listed, with the row's status and right to change it.
        AnyValue::Map record = listed.data;
        // A full reply is built from the listed record; only the parts the case is about are set
        // on top. A case without a source text removes the key, so that its absence is really
        // tested.
        record.insert_or_assign("type", AnyValue("assistent"));
        if (each.source) record.insert_or_assign("brontekst", AnyValue(each.source));
        else record.erase("brontekst");
        record.insert_or_assign("_fl_meta_", AnyValue(AnyValue::Map{{"locale", AnyValue("demoschool")}, {"status", AnyValue(each.status)}}));
        const AnyValue reply(AnyValue::Map{{"record", AnyValue(record)}, {"update", AnyValue(each.update)}});
        // Replaces the function the editor loads its record with, and does so again for each case.
        // The reply is captured by value, because it has to outlive this pass of the loop for as
        // long as the function stays registered.
        backend().local->functionRegistry().replaceFunction(
            "manageAssistant", [reply](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
                                   -> std::expected<AnyValue, CloudBackend::BackendError> { return reply; });
        screen->openEditor(listed.id, listed.data);
        auto* sheet = screen->editorSheet();
        ASSERT_NE(sheet, nullptr) << each.name;
        ASSERT_TRUE(spinUntil([&] { return !sheet->loading() && sheet->controls() != nullptr; }))
            << each.name << ": " << sheet->errorLabel()->text().toStdString();
        auto* picker = sheet->statusPicker();
        ASSERT_EQ(picker->count(), 2) << each.name;
        EXPECT_EQ(picker->itemData(0).toString(), QStringLiteral("publish")) << each.name;
        EXPECT_EQ(picker->itemData(1).toString(), QStringLiteral("draft")) << each.name;
        EXPECT_EQ(picker->currentIndex(), each.current) << each.name;
        // The status in the form is the stored one even when the picker has no entry for it; a
        // save would otherwise change it without anyone having chosen to.
        EXPECT_EQ(sheet->state().status, each.status) << each.name;
        EXPECT_EQ(sheet->state().writable, each.update) << each.name;
        const auto* source = sheet->sourcePicker();
        // The expected index comes from the picker itself: a stored text is looked up, and
        // "handmatig", which is no option, gives -1. A missing text shows the entry "automatisch".
        EXPECT_EQ(source->currentIndex(), each.source ? source->findData(QString::fromUtf8(each.source)) : source->findData(QStringLiteral("automatisch")))
            << each.name;
        // Showing a default for a missing text is not a change, and the key must not be marked as
        // one.
        EXPECT_FALSE(sheet->state().dirty.contains("brontekst")) << each.name;
        ASSERT_NE(sheet->field("naam"), nullptr) << each.name;
        EXPECT_EQ(sheet->field("naam")->isEnabledTo(sheet), each.update) << each.name;
        EXPECT_EQ(sheet->controls()->isEnabledTo(sheet), each.update) << each.name;
        if (!each.update) {
            EXPECT_EQ(sheet->aiSection(), nullptr) << each.name;
        }
        static_cast<QDialog*>(sheet)->done(QDialog::Rejected);
        // The closing starts a reload of the list, so the next case waits until both are over
        // before it opens the editor again.
        ASSERT_TRUE(spinUntil([&] { return screen->editorSheet() == nullptr && !screen->loading(); }))
            << each.name << ": the form closes";
    }
}

// Checks the arrangement of the form through its layouts and then a few rules at its lower end:
// what switching the voice on does, what happens to a model that is no longer offered, and when
// the question about deleting counts as asked.
TEST_F(ModelSettingsWindow, TheAssistantFormLeadsWithItsStatusAndEndsWithCopyThenDelete)
{
    using DesktopCore::AnyValue;
    auto* screen = qobject_cast<Admin::NativeAssistantAdminView*>(openRoute(Admin::AdminRoute::assistenten));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->records().empty(); }));
    const auto found = std::ranges::find(screen->records(), std::string("school-schrijfhulp"), &Admin::AdminManagedRecord::id);
    ASSERT_NE(found, screen->records().end());
    screen->openEditor(found->id, found->data);
    auto* sheet = screen->editorSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !sheet->loading() && sheet->controls() != nullptr; }));

    // Progress, then the load's error with its retry, then the model's messages.
    auto* column = sheet->layout();
    ASSERT_NE(column, nullptr);
    auto* retry = sheet->findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
    for (auto* button : sheet->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (button->text().toStdString() == l10n->text("DOCUMENT_PREVIEW.RETRY")) retry = button;
    ASSERT_NE(retry, nullptr);
    // The places in the sheet's column in the order in which they should stand. A widget that is
    // not in the column has -1; as the first must be 0 or more, a later -1 breaks the rising order
    // and is caught as well.
    const int order[] = {column->indexOf(sheet->progress()), column->indexOf(sheet->errorLabel()), column->indexOf(retry),
                         column->indexOf(sheet->messages())};
    EXPECT_TRUE(std::ranges::is_sorted(order) && order[0] >= 0) << order[0] << " " << order[1] << " " << order[2] << " " << order[3];

    auto& admin = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen())->workspace()->admin();
    // Sets both messages at once, because showing an error must not push out the notice.
    admin.setError(std::string("Opslaan mislukt"));
    admin.setNotice(std::string("Gekopieerd"));
    TestSupport::settle();
    EXPECT_EQ(sheet->messages()->errorLabel()->text().toStdString(), "Opslaan mislukt");
    EXPECT_EQ(sheet->messages()->noticeLabel()->text().toStdString(), "Gekopieerd") << "the notice shows beside the error";
    // Takes them away again, so the checks that follow start without old messages.
    admin.setError(std::nullopt);
    admin.setNotice(std::nullopt);

    // Copy, then delete, close the form below the sharing and voice section.
    auto* form = sheet->form()->layout();
    // Gives the row of the form in which a widget stands and its place within that row. A widget
    // in a nested layout is found there, one deeper inside another widget through its ancestor.
    // Pairs compare by row first: with the sections at {5, 0}, copy at {6, 0} and delete at {6,
    // 1}, say, both checks below hold. What is not found gives {-1, -1}.
    const auto rowOf = [&](QWidget* widget) {
        for (int index = 0; index < form->count(); ++index) {
            auto* item = form->itemAt(index);
            if (item->widget() && (item->widget() == widget || item->widget()->isAncestorOf(widget))) return std::pair{index, 0};
            if (item->layout() && item->layout()->indexOf(widget) >= 0) return std::pair{index, item->layout()->indexOf(widget)};
        }
        return std::pair{-1, -1};
    };
    const auto controls = rowOf(sheet->controls());
    const auto copy = rowOf(sheet->copyButton());
    const auto remove = rowOf(sheet->deleteButton());
    // The sections have to be found first. With -1 for them, the comparisons after this would pass
    // for any place of the buttons.
    EXPECT_GE(controls.first, 0);
    EXPECT_GT(copy, controls) << "copy follows the sections";
    EXPECT_GT(remove, copy) << "delete is the last row";

    // Voice on picks the live model and marks both keys; a dirty form cannot be copied.
    auto* voice = qobject_cast<QCheckBox*>(sheet->field("isSpraakChatBot"));
    ASSERT_NE(voice, nullptr);
    ASSERT_TRUE(voice->isEnabledTo(sheet)) << "the assistant may be changed";
    // Brings the box into a known state, so that the click that follows always switches it on,
    // whatever the record said.
    voice->setChecked(false);
    voice->click();
    TestSupport::settle();
    ASSERT_TRUE(voice->isChecked());
    EXPECT_EQ(sheet->state().values.at("voiceModel"), AnyValue("gpt-live-1"));
    // The model was chosen by the form and not by the person, but it has to be saved with the
    // rest, so its key is marked as well.
    EXPECT_TRUE(sheet->state().dirty.contains("voiceModel"));
    EXPECT_TRUE(sheet->state().dirty.contains("isSpraakChatBot"));
    EXPECT_FALSE(sheet->copyButton()->isEnabled()) << "a dirty form is not copied";

    // A stored model the organisation no longer offers stays on offer, named by its identifier.
    sheet->setValue("model", "een-oud-model");
    const auto options = sheet->modelOptions();
    ASSERT_GE(options.size(), 2U);
    EXPECT_EQ(options[0].second, QString()) << "inherit leads";
    // It stands directly after the entry for inheriting, with its identifier both as value and as
    // text, because there is no display name for it.
    EXPECT_EQ(options[1], (std::pair<QString, QString>{QStringLiteral("een-oud-model"), QStringLiteral("een-oud-model")}));

    // Delete asks first; however the question closes, nothing is asked any longer.
    sheet->deleteButton()->click();
    EXPECT_TRUE(sheet->confirmDelete());
    ASSERT_TRUE(sheet->question()->isVisible());
    // Closing the question without an answer counts as a refusal and has to clear the flag; the
    // form would otherwise go on as if the question were still open.
    sheet->question()->reject();
    EXPECT_FALSE(sheet->confirmDelete());
}

// The same rule on three different screens, each edited in its own way. The console knows of the
// edits only through the screen's "unsavedEdits" property, so a screen that does not keep it up to
// date would be left without a question.
TEST_F(ModelSettingsWindow, LeavingModelsToolsOrPopUpsWithUnsavedEditsAsksFirst)
{
    for (const auto route : {Admin::AdminRoute::modellen, Admin::AdminRoute::tools, Admin::AdminRoute::waarschuwingen}) {
        auto* shown = openRoute(route);
        ASSERT_NE(shown, nullptr);
        // The place to go to has to differ from the screen shown: from the models to the tools,
        // and from the other two to the models.
        const auto next = route == Admin::AdminRoute::modellen ? Admin::AdminRoute::tools : Admin::AdminRoute::modellen;
        if (auto* models = qobject_cast<Admin::NativeModelSettingsView*>(shown)) {
            ASSERT_TRUE(spinUntil([&] { return !models->loading() && models->target().has_value(); }));
            ASSERT_TRUE(models->canWrite());
            models->moveButton(false, "anthropic", -1)->click();
            TestSupport::settle();
        } else if (auto* tools = qobject_cast<Admin::NativeToolsSettingsView*>(shown)) {
            ASSERT_TRUE(spinUntil([&] { return !tools->loading() && tools->target().has_value(); }));
            choose(tools->toolPicker("google_maps"), QStringLiteral("enabled"));
        } else {
            auto* popups = qobject_cast<Admin::NativeOnboardingSettingsView*>(shown);
            ASSERT_NE(popups, nullptr);
            ASSERT_TRUE(spinUntil([&] { return !popups->loading() && popups->target().has_value(); }));
            QTest::keyClicks(popups->textField("leerling"), QStringLiteral(" Welkom!"));
            TestSupport::settle();
        }
        // Fatal, because without the flag no question would come up and the steps below would say
        // little about the reason.
        ASSERT_TRUE(shown->property("unsavedEdits").toBool());
        Admin::AdminRoot* console = nullptr;
        // Climbs through the parents to the console that holds the screen, since openRoute gives
        // only the screen itself.
        for (auto* parent = shown->parentWidget(); parent && !console; parent = parent->parentWidget())
            console = qobject_cast<Admin::AdminRoot*>(parent);
        ASSERT_NE(console, nullptr);
        auto* sections = console->sectionList();
        // Presses the wanted entry in the list of sections. The entry carries its route as a
        // number under UserRole + 1, and it is scrolled into view first, as the click goes to a
        // point on the screen.
        const auto pick = [&] {
            for (int row = 0; row < sections->count(); ++row)
                if (sections->item(row)->data(Qt::UserRole + 1).toInt() == static_cast<int>(next)) {
                    sections->scrollToItem(sections->item(row));
                    QTest::mouseClick(sections->viewport(), Qt::LeftButton, {}, sections->visualItemRect(sections->item(row)).center());
                }
            TestSupport::settle();
        };
        // Clicks the button with the given role in the console's own question, which is a
        // different box from the one a screen shows for its Close button.
        const auto answer = [&](QMessageBox::ButtonRole role) {
            for (auto* button : console->leaveQuestion()->buttons())
                if (console->leaveQuestion()->buttonRole(button) == role) button->click();
            TestSupport::settle();
        };
        pick();
        ASSERT_TRUE(console->leaveQuestion()->isVisible());
        EXPECT_EQ(console->currentScreen(), shown) << "nothing changes until the question is answered";
        if (route == Admin::AdminRoute::tools) grab(*console->leaveQuestion(), "admin-leave-question.png");
        // The list had the click, yet its current entry has to be that of the screen still shown;
        // otherwise list and screen would disagree while the question is open.
        EXPECT_EQ(sections->currentItem()->data(Qt::UserRole + 1).toInt(), static_cast<int>(route));
        answer(QMessageBox::RejectRole);
        EXPECT_EQ(console->currentScreen(), shown);
        EXPECT_TRUE(shown->property("unsavedEdits").toBool()) << "cancelling keeps the edits";
        // Asked a second time after Cancel, which shows that the refusal was not remembered and
        // the same entry can be picked again.
        pick();
        ASSERT_TRUE(console->leaveQuestion()->isVisible());
        answer(QMessageBox::DestructiveRole);
        EXPECT_NE(console->currentScreen(), shown) << "closing shows the section picked";
        // The cast tells whether the entry picked is really the one shown, and not just that the
        // old screen has gone.
        if (next == Admin::AdminRoute::modellen)
            EXPECT_NE(qobject_cast<Admin::NativeModelSettingsView*>(console->currentScreen()), nullptr);
        else
            EXPECT_NE(qobject_cast<Admin::NativeToolsSettingsView*>(console->currentScreen()), nullptr);
    }
}

// The console lives in the window's detail area: another place picked in the sidebar would delete
// it, and the tools screen's open changes with it, so the same question comes first.
TEST_F(ModelSettingsWindow, LeavingTheConsoleForAnotherPlaceWithUnsavedToolEditsAsksFirst)
{
    auto* tools = routeScreen<Admin::NativeToolsSettingsView>(Admin::AdminRoute::tools);
    ASSERT_NE(tools, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !tools->loading() && tools->target().has_value(); }));
    choose(tools->toolPicker("google_maps"), QStringLiteral("enabled"));
    ASSERT_TRUE(tools->dirty());
    // Holds the window's current destination, which is compared below with what the question has
    // allowed so far.
    auto& workspace = window->workspaceWindow()->workspace();
    auto* sidebar = window->workspaceWindow()->sidebar()->list();
    const auto pickHistory = [&] {
        // The sidebar is a view on a model of its own, so the row is looked up by destination and
        // turned into an index before it can be scrolled to and clicked.
        const auto index = window->workspaceWindow()->sidebar()->model()->index(window->workspaceWindow()->sidebar()->model()->rowOf({Destination::Kind::history, {}}));
        sidebar->scrollTo(index);
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualRect(index).center());
        TestSupport::settle();
    };
    // Works on the question of the console found by the fixture, the same one that guards the
    // change between its sections.
    const auto answer = [&](QMessageBox::ButtonRole role) {
        for (auto* button : consoleScreen->leaveQuestion()->buttons())
            if (consoleScreen->leaveQuestion()->buttonRole(button) == role) button->click();
        TestSupport::settle();
    };
    pickHistory();
    ASSERT_TRUE(consoleScreen->leaveQuestion()->isVisible()) << "the sidebar's other place asks first";
    EXPECT_EQ(workspace.destination().kind, Destination::Kind::admin) << "nothing changes until the question is answered";
    // The screen in the detail area is still the very same object, so the form and its edits were
    // not built again behind the question.
    EXPECT_EQ(window->workspaceWindow()->providedScreen(), adminScreen);
    grab(*window, "admin-leave-for-sidebar.png");
    answer(QMessageBox::RejectRole);
    EXPECT_EQ(workspace.destination().kind, Destination::Kind::admin);
    EXPECT_EQ(consoleScreen->currentScreen(), tools);
    EXPECT_TRUE(tools->dirty()) << "cancelling keeps the edits";
    // Any other way to another place (a menu, a notification) goes through the same destination.
    workspace.setDestination({Destination::Kind::start, {}});
    TestSupport::settle();
    ASSERT_TRUE(consoleScreen->leaveQuestion()->isVisible());
    answer(QMessageBox::DestructiveRole);
    // The destination asked for is remembered while the question is open and taken up by the
    // answer, without the person having to choose it again.
    EXPECT_EQ(workspace.destination().kind, Destination::Kind::start) << "closing goes where the person asked";
    EXPECT_NE(window->workspaceWindow()->providedScreen(), adminScreen);
}

} // namespace
} // namespace Korvane
