// The history place as a person reaches it in the signed-in window: the demo teacher's chats from the
// sidebar, the search, the usage gauges at the organisation's hard limit, Arabic mirrored; grabbed offscreen.

#include "Korvane/History/HistoryScreen.h"
#include "Korvane/Localisation/WidgetLanguagePlatform.h"
#include "Korvane/Workspace/MainWindow.h"
#include "Korvane/Workspace/SidebarModel.h"
#include "Korvane/Workspace/SidebarView.h"

#include "support/SignedInWindow.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Korvane::SessionTesting::spinUntil;
using TestSupport::grab;

class DirectionPlatform final : public CoreLanguagePlatform {
public:
    void apply(std::string_view code, bool rightToLeft) override { WidgetLanguagePlatform().apply(code, rightToLeft); }
};

class HistoryWindow : public TestSupport::SignedInWindowTest {
protected:
    HistoryWindow() { settings.languagePlatform = std::make_shared<DirectionPlatform>(); }

    static void SetUpTestSuite()
    {
        SignedInWindowTest::SetUpTestSuite();
        // Four images made now: eight against the seed's hard limit of eight, whatever the month.
        const auto database = backend().local->firestore("demoschool");
        const auto now = DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now());
        for (int i = 0; i < 4; ++i) {
            const auto id = "history-beeld-" + std::to_string(i);
            ASSERT_TRUE(database->document("chatberichten/" + id)
                            .set({{"type", AnyValue("beeld")},
                                  {"_fl_meta_", AnyValue::map({{"createdBy", AnyValue("demo-docent")}, {"createdDate", AnyValue(now)},
                                                               {"env", AnyValue("production")}, {"locale", AnyValue("demoschool")},
                                                               {"schema", AnyValue("chatberichten")}, {"status", AnyValue("publish")}})}}));
        }
    }

    void TearDown() override
    {
        SignedInWindowTest::TearDown();
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    // Opens the place through the sidebar's row, as a person does.
    HistoryScreen& openHistory(MainWindow& shown)
    {
        auto* list = shown.sidebar()->list();
        auto* model = shown.sidebar()->model();
        const int row = model->rowOf(Destination{Destination::Kind::history, {}});
        EXPECT_GE(row, 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(row)).center());
        EXPECT_TRUE(spinUntil([&] { return shown.historyScreen() != nullptr; }));
        auto& screen = *shown.historyScreen();
        EXPECT_TRUE(spinUntil([&] {
            return screen.model().store().loaded() && screen.model().usage() && screen.table()->model()->rowCount() >= 27;
        }));
        return screen;
    }

    static std::vector<std::string> titles(const QTableView& table)
    {
        std::vector<std::string> out;
        for (int row = 0; row < table.model()->rowCount(); ++row) out.push_back(table.model()->index(row, 0).data().toString().toStdString());
        return out;
    }
};

TEST_F(HistoryWindow, TheTeachersChatsSearchAndUsage)
{
    auto& shown = openWindow();
    auto& screen = openHistory(shown);
    auto* table = screen.table();
    EXPECT_EQ(table->model()->rowCount(), 27) << "thirty chats, three of them archived";
    EXPECT_EQ(titles(*table).front(), "Breuken vereenvoudigen") << "newest change first";
    EXPECT_TRUE(screen.model().usage()->imageHardLimit);
    auto* images = screen.findChild<UsageGauge*>(QStringLiteral("historyImageGauge"));
    ASSERT_NE(images, nullptr);
    EXPECT_TRUE(images->isVisible());
    EXPECT_TRUE(images->isRed()) << "at the hard limit the gauge turns red";
    EXPECT_TRUE(images->toolTip().contains(QString::fromStdString(l10n->text("HISTORY.USAGE_CARDS.IMAGES.TOOLTIP"))));
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(screen, QString::fromStdString(l10n->text("SHARED.NAVIGATION.HISTORY"))), nullptr);
    // The assistant's name arrives and replaces the generic text.
    ASSERT_TRUE(spinUntil([&] {
        for (int row = 0; row < table->model()->rowCount(); ++row)
            if (table->model()->index(row, 3).data().toString() == QStringLiteral("Rekenhulp")) return true;
        return false;
    }));
    grab(shown, "korvane-history.png");

    auto* search = screen.findChild<QLineEdit*>(QStringLiteral("historySearch"));
    ASSERT_NE(search, nullptr);
    QTest::keyClicks(search, QStringLiteral("vereenvoud BREUK"));
    EXPECT_EQ(titles(*table), std::vector<std::string>{"Breuken vereenvoudigen"});

    search->setText(QStringLiteral("onvindbaar woord"));
    auto* stack = table->parentWidget();
    ASSERT_NE(stack, nullptr);
    EXPECT_FALSE(table->isVisible()) << "an empty result shows the empty state";
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(screen, QString::fromStdString(l10n->text("HISTORY.NO_RESULTS.TITLE"))), nullptr);
    grab(shown, "korvane-history-empty-search.png");
    search->clear();
    EXPECT_TRUE(table->isVisible());

    // A blank title keeps Save off; a real one enables it.
    screen.startRename(screen.model().allChats().front());
    auto* dialog = screen.findChild<QDialog*>(QStringLiteral("historyRenameDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("historyRenameField"));
    auto* save = dialog->findChild<QPushButton*>(QStringLiteral("historyRenameSave"));
    ASSERT_TRUE(field && save);
    field->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(save->isEnabled());
    field->setText(QStringLiteral(" Breuken "));
    EXPECT_TRUE(save->isEnabled());
    dialog->reject();

    // Leaving the place ends its model and its live list.
    shown.workspace().setDestination({Destination::Kind::start, {}});
    EXPECT_TRUE(spinUntil([&] { return shown.historyScreen() == nullptr; }));
}

TEST_F(HistoryWindow, ArabicMirrorsThePlace)
{
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& shown = openWindow();
    auto& screen = openHistory(shown);
    const auto image = grab(shown, "korvane-history-ar.png");
    ASSERT_FALSE(image.isNull());
    auto* search = screen.findChild<QLineEdit*>(QStringLiteral("historySearch"));
    auto* title = TestSupport::widgetWithText<QLabel>(screen, QString::fromStdString(l10n->text("SHARED.NAVIGATION.HISTORY")));
    ASSERT_TRUE(search && title);
    EXPECT_GT(title->mapTo(&shown, QPoint()).x(), search->mapTo(&shown, QPoint()).x()) << "the title leads on the right";
    auto* table = screen.table();
    EXPECT_EQ(table->layoutDirection(), Qt::RightToLeft);
    const auto header = table->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(header, QString::fromStdString(l10n->text("ADMIN.MODELLEN.COLUMNS.TITLE")));
    EXPECT_NE(header, QStringLiteral("Titel"));
    EXPECT_GT(table->columnViewportPosition(0), table->columnViewportPosition(1)) << "the title column is on the right";
}

} // namespace
} // namespace Korvane
