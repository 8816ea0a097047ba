// The demo's month as the board administrator reads it on any day: the seed served as of a day the
// test pins (the first and the 28th of this month), the chat report's current month and the budget's
// chat page show the demo's messages of the days before it, as many as the seed holds for them.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Budget/NativeBudgetView.h"
#include "Korvane/Admin/Policy/ChatReport.h"
#include "Korvane/Admin/Policy/AdminChatReportView.h"

#include "CloudBackend/Server/BackendSeed.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace Korvane {
namespace {

using namespace SessionTesting;
using namespace std::chrono;

class DemoMonthWindow : public AdminTesting::AdminWindowTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(AdminWindowTest::SetUpTestSuite());
        CloudBackend::registerTeacherOversightFunctions(*backend().local);
    }
    void registerScreens(Admin::AdminConsoleDestination& console) override
    {
        Admin::registerChatReport(console);
        Admin::registerBudget(console);
    }
    static QString boxText(const QWidget& box)
    {
        QString all;
        for (auto* label : box.findChildren<QLabel*>()) all += label->text() + u'\n';
        return all;
    }
};

// The seed's messages of its last day (three) and of the 27 days before it
// (46 and four images): on the first of a month only the last day's are this month's, on the 28th all.
TEST_F(DemoMonthWindow, TheChatReportAndTheBudgetOfThisMonthHoldTheDemosMessagesOnAnyDay)
{
    const auto now = year_month_day(floor<days>(system_clock::now()));
    const struct {
        unsigned day;
        int messages;
        int images;
    } days[] = {{1, 3, 0}, {28, 46, 4}};
    for (const auto& pinned : days) {
        SCOPED_TRACE("day " + std::to_string(pinned.day));
        const sys_days today{now.year() / now.month() / std::chrono::day(pinned.day)};
        ASSERT_TRUE(CloudBackend::applySeedFile(*backend().local, demoSeed(), {today})) << "the seed served as of the day";

        auto* report = qobject_cast<Admin::AdminChatReportView*>(openRoute(Admin::AdminRoute::chatberichten));
        ASSERT_NE(report, nullptr) << "the route shows the chat report";
        ASSERT_TRUE(spinUntil([&] { return !report->loading() && report->report(); }));
        TestSupport::settle();
        EXPECT_EQ(report->month(), Admin::ChatReportRules::monthKey(system_clock::now(), false)) << "the report opens on this month";
        const auto& figures = *report->report();
        EXPECT_EQ(figures.at("messages").intValue(), pinned.messages);
        EXPECT_EQ(figures.at("images").intValue(), pinned.images);
        ASSERT_NE(report->tile("messages"), nullptr);
        EXPECT_TRUE(report->tile("messages")->text().contains(QString::number(pinned.messages))) << report->tile("messages")->text().toStdString();
        bool listed = false;
        for (int row = 0; row < report->table()->rowCount(); ++row)
            listed = listed || report->table()->item(row, 0)->text() == QStringLiteral("gpt-4.1");
        EXPECT_TRUE(listed) << "the demo's model is among the rows";
        TestSupport::grab(*window, "demo-month-chat-report-" + std::to_string(pinned.day) + ".png");

        auto* budget = qobject_cast<Admin::NativeBudgetView*>(openRoute(Admin::AdminRoute::chats));
        ASSERT_NE(budget, nullptr) << "the route shows the budget";
        ASSERT_TRUE(spinUntil([&] { return !budget->loading(); }));
        // The console starts at its chosen school; the board looks at the whole organisation, as the report does.
        const int whole = budget->schoolPicker()->findData(QString());
        ASSERT_GE(whole, 0);
        budget->schoolPicker()->setCurrentIndex(whole);
        Q_EMIT budget->schoolPicker()->activated(whole);
        ASSERT_TRUE(spinUntil([&] { return !budget->loading(); }));
        const int chatPage = budget->pagePicker()->findData(QStringLiteral("chat"));
        ASSERT_GE(chatPage, 0);
        budget->pagePicker()->setCurrentIndex(chatPage);
        Q_EMIT budget->pagePicker()->activated(chatPage);
        ASSERT_TRUE(spinUntil([&] { return !budget->loading() && budget->report().contains("messages"); }));
        TestSupport::settle();
        auto* box = budget->findChild<QGroupBox*>(QStringLiteral("budgetChat"));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(boxText(*box).contains(QString::number(pinned.messages))) << boxText(*box).toStdString();
        TestSupport::grab(*window, "demo-month-budget-" + std::to_string(pinned.day) + ".png");
        window.reset();
    }
}

} // namespace
} // namespace Korvane
