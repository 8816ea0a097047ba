// The model settings screen as a person reaches it: signed in to korvane-backend with the demo seed
// as the board administrator, the console's "AI models" row picked, providers reordered and a tier
// changed, the confirmation answered, a save over another administrator's refused with the edits
// kept, and the screen mirrored in Arabic.

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/AiSettings/ModelSettingsScreen.h"
#include "Korvane/Admin/AiSettings/PromptsScreen.h"
#include "Korvane/Admin/Shell/AdminConsoleScreen.h"
#include "Korvane/Localisation/WidgetLanguagePlatform.h"
#include "Korvane/Workspace/MainWindow.h"
#include "Korvane/Workspace/SidebarModel.h"
#include "Korvane/Workspace/SidebarView.h"
#include "support/SignedInWindow.h"

#include "CloudBackend/Server/AdminFunctions.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using TestSupport::grab;

constexpr TestSupport::DemoAccount demoBoard{"bestuur@demoschool.test", "demo-bestuur-2024", "demoschool"};

class DirectionPlatform final : public CoreLanguagePlatform {
public:
    void apply(std::string_view code, bool rightToLeft) override { WidgetLanguagePlatform().apply(code, rightToLeft); }
};

class ModelSettingsWindow : public TestSupport::SignedInWindowTest {
protected:
    ModelSettingsWindow()
    {
        settings.account = demoBoard;
        settings.languagePlatform = std::make_shared<DirectionPlatform>();
    }
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(SignedInWindowTest::SetUpTestSuite());
        CloudBackend::registerAdminFunctions(backend().local);
    }
    void TearDown() override
    {
        window.reset();
        SignedInWindowTest::TearDown();
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    // The console as the program registers it, picked in the sidebar, then its "AI models" row.
    Admin::ModelSettingsScreen* openScreen()
    {
        auto* models = qobject_cast<Admin::ModelSettingsScreen*>(openRoute(Admin::AdminRoute::modellen));
        EXPECT_NE(models, nullptr) << "the route shows the model settings, not the placeholder";
        if (models) {
            EXPECT_TRUE(spinUntil([&] { return !models->loading() && models->target().has_value(); }));
        }
        return models;
    }
    QWidget* openRoute(Admin::AdminRoute route)
    {
        auto services = workspaceServices();
        auto destinations = std::make_shared<DestinationRegistry>();
        auto console = std::make_shared<Admin::AdminConsoleDestination>();
        Admin::registerModelSettings(*console);
        Admin::registerPrompts(*console);
        destinations->add(console);
        services.destinations = destinations;
        auto& shown = openWindow(services);
        auto* sidebar = shown.sidebar()->list();
        const int row = shown.sidebar()->model()->rowOf({Destination::Kind::admin, {}});
        EXPECT_GE(row, 0);
        if (row < 0) return nullptr;
        const auto index = shown.sidebar()->model()->index(row);
        sidebar->scrollTo(index);
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualRect(index).center());
        TestSupport::settle();
        auto* screen = qobject_cast<Admin::AdminConsoleScreen*>(shown.providedScreen());
        EXPECT_NE(screen, nullptr);
        if (!screen) return nullptr;
        EXPECT_TRUE(spinUntil([&] { return screen->workspace()->admin().loaded(); }));
        auto* sections = screen->sectionList();
        QListWidgetItem* modelsRow = nullptr;
        for (int index = 0; index < sections->count(); ++index)
            if (sections->item(index)->data(Qt::UserRole + 1).toInt() == static_cast<int>(route))
                modelsRow = sections->item(index);
        EXPECT_NE(modelsRow, nullptr) << "the console offers the AI models";
        if (!modelsRow) return nullptr;
        sections->scrollToItem(modelsRow);
        QTest::mouseClick(sections->viewport(), Qt::LeftButton, {}, sections->visualItemRect(modelsRow).center());
        TestSupport::settle();
        return screen->currentScreen();
    }
    AnyValue::Map storedConfig() const
    {
        auto snapshot = backend().local->firestore()->document("tenants/demoschool").get();
        if (!snapshot || !snapshot->exists()) return {};
        const auto data = snapshot->data();
        const auto found = data.find("aiModelConfig");
        return found != data.end() && found->second.mapValue() ? *found->second.mapValue() : AnyValue::Map{};
    }
    // The rows' providers as the up buttons name them, top to bottom.
    static std::vector<std::string> shownOrder(Admin::ModelSettingsScreen& screen)
    {
        std::vector<std::pair<int, std::string>> rows;
        for (const auto& provider : Admin::chatProviders())
            if (auto* picker = screen.tierPicker(false, provider)) rows.emplace_back(picker->mapTo(&screen, QPoint()).y(), provider);
        std::ranges::sort(rows);
        std::vector<std::string> order;
        for (auto& row : rows) order.push_back(row.second);
        return order;
    }
    static void choose(QComboBox* box, const QString& value)
    {
        box->setCurrentIndex(box->findData(value));
        Q_EMIT box->activated(box->currentIndex());
        TestSupport::settle();
    }
};

TEST_F(ModelSettingsWindow, TheBoardAdministratorReordersProvidersAndSavesAfterTheQuestion)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    grab(*window, "admin-models.png");
    EXPECT_TRUE(screen->canWrite());
    EXPECT_EQ(shownOrder(*screen), (std::vector<std::string>{"openai", "anthropic", "google", "european"}));
    EXPECT_FALSE(screen->saveButton()->isEnabled()) << "nothing changed yet";
    EXPECT_FALSE(screen->moveButton(false, "openai", -1)->isEnabled());
    EXPECT_FALSE(screen->moveButton(false, "european", +1)->isEnabled());
    // The seeded tiers are absent: each provider shows its best models, Anthropic's images from Google.
    EXPECT_EQ(screen->modelLine(false, "anthropic")->text(), QStringLiteral("claude-sonnet-4 · imagen-4"));

    QTest::mouseClick(screen->moveButton(false, "anthropic", -1), Qt::LeftButton);
    TestSupport::settle();
    choose(screen->tierPicker(false, "google"), QStringLiteral("disabled"));
    EXPECT_EQ(screen->modelLine(false, "google"), nullptr) << "an idle provider lists no models";
    choose(screen->backgroundPicker(), QStringLiteral("european"));
    EXPECT_EQ(shownOrder(*screen), (std::vector<std::string>{"anthropic", "openai", "google", "european"}));
    ASSERT_TRUE(screen->dirty());
    ASSERT_TRUE(screen->saveButton()->isEnabled());
    grab(*window, "admin-models-edited.png");

    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    TestSupport::settle();
    auto* question = screen->confirmation();
    ASSERT_TRUE(question->isVisible());
    grab(*window, "admin-models-confirm.png");
    QAbstractButton* yes = nullptr;
    for (auto* button : question->buttons())
        if (question->buttonRole(button) == QMessageBox::AcceptRole) yes = button;
    ASSERT_NE(yes, nullptr);
    QTest::mouseClick(yes, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !screen->dirty() && !screen->loading(); }));
    const auto stored = storedConfig();
    EXPECT_EQ(Admin::providerOrder(stored), (std::vector<std::string>{"anthropic", "openai", "google", "european"}));
    EXPECT_EQ(*Admin::providerSelections(stored)[2].at("quality").stringValue(), "disabled");
    EXPECT_EQ(Admin::backgroundProvider(stored), "european");
    EXPECT_TRUE(stored.contains("llm")) << "keys the screen does not edit are kept";
}

TEST_F(ModelSettingsWindow, ASaveOverAnotherAdministratorsChangeKeepsTheEdits)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    // Another administrator saves after this screen loaded.
    const AnyValue::Map theirs{{"providerOrder", AnyValue(AnyValue::Array{AnyValue("google")})}};
    ASSERT_TRUE(backend().local->firestore()->document("tenants/demoschool").update({{"aiModelConfig", AnyValue(theirs)}}));
    choose(screen->tierPicker(false, "openai"), QStringLiteral("costEffective"));
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    TestSupport::settle();
    for (auto* button : screen->confirmation()->buttons())
        if (screen->confirmation()->buttonRole(button) == QMessageBox::AcceptRole) QTest::mouseClick(button, Qt::LeftButton);
    auto& admin = qobject_cast<Admin::AdminConsoleScreen*>(window->providedScreen())->workspace()->admin();
    ASSERT_TRUE(spinUntil([&] { return admin.error().has_value() && !admin.busy(); }));
    EXPECT_TRUE(screen->dirty());
    EXPECT_EQ(screen->tierPicker(false, "openai")->currentData().toString(), QStringLiteral("costEffective"));
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    EXPECT_EQ(storedConfig(), theirs);
}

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

    // The prompts: the target list on the right, the editor to its left.
    auto* prompts = qobject_cast<Admin::PromptsScreen*>(openRoute(Admin::AdminRoute::prompts));
    ASSERT_NE(prompts, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !prompts->loading() && !prompts->targets().empty(); }));
    prompts->rows()->setCurrentRow(0);
    TestSupport::settle();
    grab(*window, "admin-prompts-ar.png");
    auto* editor = prompts->editorFor("leerlingSysteemprompt");
    ASSERT_NE(editor, nullptr);
    EXPECT_GT(prompts->rows()->mapTo(prompts, QPoint()).x(), editor->mapTo(prompts, QPoint()).x());
}

TEST_F(ModelSettingsWindow, AGroupsPupilPromptIsSavedAndAnOversizedOneIsRefused)
{
    auto* screen = qobject_cast<Admin::PromptsScreen*>(openRoute(Admin::AdminRoute::prompts));
    ASSERT_NE(screen, nullptr) << "the route shows the prompts, not the placeholder";
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->targets().empty(); }));
    int groupRow = -1;
    for (int row = 0; row < screen->rows()->count(); ++row)
        if (screen->rows()->item(row)->text().startsWith(QStringLiteral("1A")) || screen->rows()->item(row)->text().contains(QStringLiteral("1a"), Qt::CaseInsensitive))
            groupRow = row;
    ASSERT_GE(groupRow, 0);
    screen->rows()->setCurrentRow(groupRow);
    TestSupport::settle();
    ASSERT_TRUE(screen->selected());
    EXPECT_EQ(screen->selected()->scope, "groep");
    EXPECT_EQ(screen->editorFor("medewerkerSysteemprompt"), nullptr) << "a group shows only the pupils' prompt";
    auto* pupils = screen->editorFor("leerlingSysteemprompt");
    ASSERT_NE(pupils, nullptr);
    EXPECT_FALSE(screen->saveButton()->isEnabled());

    pupils->setPlainText(QString(100'001, QLatin1Char('a')));
    TestSupport::settle();
    EXPECT_FALSE(screen->saveButton()->isEnabled()) << "100,001 bytes";
    pupils->setPlainText(QStringLiteral("Antwoord in korte zinnen."));
    TestSupport::settle();
    ASSERT_TRUE(screen->saveButton()->isEnabled());
    grab(*window, "admin-prompts.png");
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_TRUE(screen->confirmation()->isVisible());
    for (auto* button : screen->confirmation()->buttons())
        if (screen->confirmation()->buttonRole(button) == QMessageBox::AcceptRole) QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->dirty().empty() && !screen->loading(); }));
    auto snapshot = backend().local->firestore("demoschool")->document("groepen/klas-1a").get();
    ASSERT_TRUE(snapshot && snapshot->exists());
    EXPECT_EQ(Admin::storedPrompt(snapshot->data(), "leerlingSysteemprompt"), "Antwoord in korte zinnen.");
}

} // namespace
} // namespace Korvane
