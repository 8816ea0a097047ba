// The budget screen as the demo board administrator reaches it through the console's section list:
// the overview with exact totals, the people, the alerts acknowledged, the editor keeping Save
// disabled for bad input and keeping the sheet when the backend refuses, and the page in Arabic.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Budget/NativeBudgetView.h"
#include "Korvane/Admin/Organisation/AdminField.h"
#include "Korvane/Admin/Logbook/NativeLogbookView.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Pricing/Decimal.h"
#include "Korvane/Pricing/ModelPricing.h"

#include "CloudBackend/Server/BudgetFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QDateEdit>
#include <QDateTime>
#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace Korvane {
namespace {

using namespace SessionTesting;
using TestSupport::grab;

// Fixture of the budget screen's tests, and the base of the logbook's. A test reaches a screen
// through the console's route, works its widgets, and then checks either what the widgets show or
// what the backend stored. The backend is reached through a static accessor, so a function or
// document changed there is not private to the view under test; tests that swap the report
// function with a restoring guard do so for that reason.
class BudgetWindow : public AdminTesting::AdminWindowTest {
protected:
    // GoogleTest finds this static function by name and it hides the base's, so the base's has to
    // be called here. If the base's setup fails fatally the macro returns at once, and the
    // registration below never touches a backend that did not come up.
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(AdminWindowTest::SetUpTestSuite());
        CloudBackend::registerTeacherOversightFunctions(*backend().local);
    }
    // Both screens are registered here although the budget tests need just one, because the
    // logbook fixture further down derives from this class and inherits the same registration.
    void registerScreens(Admin::AdminConsoleDestination& console) override
    {
        Admin::registerBudget(console);
        Admin::registerLogbook(console);
    }
    // Opens the screen by its route, waits for the first load, picks the whole organisation and
    // waits for the load that follows. It returns null when the route shows some other widget, so
    // callers assert on the result before using it. It can't be used by a test that holds a part
    // of the first reply, since it would wait here for that part.
    Admin::NativeBudgetView* openBudget()
    {
        auto* budget = qobject_cast<Admin::NativeBudgetView*>(openRoute(Admin::AdminRoute::chats));
        if (!budget) return nullptr;
        spinUntil([&] { return !budget->loading(); });
        // The console starts at its chosen school; the board looks at the whole organisation.
        pick(budget->schoolPicker(), "");
        // The pick may or may not start a load: picking what is already shown changes nothing.
        // Waiting for the loading state to end covers both cases, and the settling after it lets
        // the rebuilt widgets take their place before a test looks them up.
        spinUntil([&] { return !budget->loading(); });
        TestSupport::settle();
        return budget;
    }
    // Chooses an entry by the data behind it, not by its text, so it works in every interface
    // language. Qt emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the signal is sent by hand; without it a screen that listens to activated would never hear
    // of the choice.
    static void pick(QComboBox* picker, const char* value)
    {
        const int index = picker->findData(QString::fromLatin1(value));
        EXPECT_GE(index, 0) << value;
        // findData gives -1 for a value the picker does not hold. The failure is already recorded
        // above; returning here keeps the signal from being sent with an index that names no
        // entry.
        if (index < 0) return;
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
    }
    // An amount as the system's regional settings write money (the interface language has no say).
    static QString money(const char* amount) { return moneyIn(amount, systemLocale()); }
    // Builds the expected text with the formatter the product code offers, from a decimal written
    // as text, so no binary rounding enters the expectation. The amount must be a readable
    // decimal, since the parsed result is used unchecked. The number of decimals is the
    // formatter's choice: 5.370525986922 gives two, 0.001641025641 gives four.
    static QString moneyIn(const char* amount, const std::string& locale)
    {
        return QString::fromStdString(formattedCurrencyAmount(*Decimal::parse(amount), "EUR", locale));
    }
    // A system without regional settings reports Qt's C locale, whose name is not a language and
    // region. It is replaced by the POSIX English form so the formatter gets a usable name; any
    // other system gives its own, such as nl_NL.
    static std::string systemLocale()
    {
        const auto system = QLocale::system();
        return system.language() == QLocale::C ? std::string("en_US_POSIX") : system.name().toStdString();
    }
    // Collects the labels at any depth below the card, hidden ones too, but not group box titles
    // or button texts. The separator keeps the end of one label and the start of the next from
    // forming a match that no single label shows.
    static QString cardText(QWidget& card)
    {
        QStringList words;
        for (auto* label : card.findChildren<QLabel*>()) words << label->text();
        return words.join(QStringLiteral(" | "));
    }
    // Reads the document straight from the demo school's database, so a test can compare what was
    // really saved with what the screen claims. The result is a copy and does not follow later
    // writes.
    DesktopCore::AnyValue::Map stored(std::string_view path) const
    {
        return backend().local->firestore("demoschool")->document(path).get()->data();
    }
};

// Checks the overview against the demo data: each amount is looked for in its formatted form
// inside one card, so an amount that turns up in another card does not count.
TEST_F(BudgetWindow, TheOverviewShowsExactTotalsAgainstTheBudgets)
{
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr) << "the route chats shows the budget screen, not the placeholder";
    EXPECT_EQ(budget->windowTitle().toStdString(), l10n->text("SCHOOL_BUDGET.PAGE_TITLE")) << "the screen's navigation title";
    // Most checks below need this reply. When it did not come, the message shows the chosen school
    // and the screen's own error text, which tell a refused call from a wrong choice of school.
    ASSERT_TRUE(budget->report().contains("organisation"))
        << "school " << budget->school() << ", error "
        << budget->findChild<QLabel*>(QStringLiteral("budgetError"))->text().toStdString();
    auto* organisation = budget->findChild<QGroupBox*>(QStringLiteral("budgetCard.organisation"));
    ASSERT_NE(organisation, nullptr);
    // 5.370525986922 euros shown with two decimals in the system's form.
    EXPECT_TRUE(cardText(*organisation).contains(money("5.370525986922"))) << cardText(*organisation).toStdString();
    EXPECT_TRUE(cardText(*organisation).contains(money("500"))) << cardText(*organisation).toStdString();
    // What remains is the budget less what was measured: 500 - 5.370525986922 = 494.629474013078,
    // shown as 494.63. The three amounts together show that the card subtracts exact values and
    // rounds only for display.
    EXPECT_TRUE(cardText(*organisation).contains(money("494.629474013078"))) << cardText(*organisation).toStdString();
    EXPECT_TRUE(cardText(*organisation).contains(QString::fromStdString(l10n->text("SCHOOL_BUDGET.UNPRICED", {{"count", "3"}}))));
    ASSERT_NE(budget->findChild<QGroupBox*>(QStringLiteral("budgetCard.hoofdlocatie")), nullptr);
    auto* models = budget->findChild<QGroupBox*>(QStringLiteral("budgetModels"));
    ASSERT_NE(models, nullptr);
    // The per-use price of a model is under a cent: four decimals.
    // A price per use under a cent keeps four decimals.
    EXPECT_TRUE(cardText(*models).contains(money("0.001641025641"))) << cardText(*models).toStdString();
    // Checks the helper itself, since the expectation above would also hold if both sides rounded
    // to two decimals. 0.0016 has five digits: 0, 0, 0, 1 and 6. Counting digits alone leaves the
    // currency sign and the decimal sign, which differ per system, out of it.
    EXPECT_EQ(money("0.001641025641").count(QRegularExpression(QStringLiteral("[0-9]"))), 5);
    // Each model, and each month of the trend, reads as measured lines: label, measured, requests.
    const auto requests = QString::fromStdString(l10n->text("SCHOOL_BUDGET.REQUESTS")) + QStringLiteral(": ");
    // Both sections are built from the same kind of block, marked by the measuredLines property,
    // so one loop checks both. The property is used because the blocks are plain widgets among
    // other plain widgets.
    for (const auto* name : {"budgetModels", "budgetTrend"}) {
        auto* section = budget->findChild<QGroupBox*>(QString::fromLatin1(name));
        ASSERT_NE(section, nullptr) << name;
        int blocks = 0;
        for (auto* block : section->findChildren<QWidget*>())
            if (block->property("measuredLines").toBool()) {
                ++blocks;
                EXPECT_TRUE(cardText(*block).contains(requests)) << name << ": " << cardText(*block).toStdString();
            }
        // Without this count a section that holds no block at all would pass, as the check inside
        // the loop would never run.
        EXPECT_GT(blocks, 0) << name;
    }
    // Two opening braces are how a translation marks a place to fill in. Finding them on screen
    // would mean a text was shown with its parameter left open.
    EXPECT_FALSE(cardText(*models).contains(QStringLiteral("{{"))) << "a price per use is the amount alone";
    const auto picture = grab(*window, "admin-budget-overview.png");
    // The picture is of the whole window, so the card's rectangle is first moved from its own
    // coordinates to the window's. Counting painted pixels there catches a card that exists in the
    // widget tree but is not drawn.
    EXPECT_GT(TestSupport::inkPixels(picture, QRect(organisation->mapTo(window.get(), QPoint()), organisation->size())), 400);
    auto* scroll = budget->findChild<QScrollArea*>();
    // The trend can lie below the visible part, so it is scrolled into view for the second
    // picture. This serves the picture alone; no check depends on it, which is why a screen
    // without a scroll area is accepted.
    if (scroll) {
        scroll->ensureWidgetVisible(budget->findChild<QGroupBox*>(QStringLiteral("budgetTrend")));
        TestSupport::settle();
        grab(*window, "admin-budget-trend.png");
    }
}

// The screen asks for its report in parts. This test holds back the trend, looks at the screen in
// that half-loaded state, then lets the trend go and looks again. The two looks together show that
// the main figures do not wait for the slower parts and that those parts are added later.
TEST_F(BudgetWindow, TheOverviewShowsTheMainReplyWhileTheTrendAndPerUseCostsAreStillComing)
{
    // The trend's answer waits until the test has looked at the screen.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // A failed ASSERT returns from the test in the middle. The destructor raises the flag on that
    // way out too, so the handler that waits for it is let go at once instead of sitting out its
    // full waiting time.
    struct Release {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Release() { *flag = true; }
    } released{release};
    using DesktopCore::AnyValue;
    // The handler keeps its own share of the flag. It can therefore still read the flag after the
    // test function has returned and its local variables are gone.
    backend().local->functionRegistry().replaceFunction(
        "getSchoolBudgetReport", [release](const AnyValue& request, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
            -> std::expected<AnyValue, CloudBackend::BackendError> {
            const auto& payload = CloudBackend::callPayload(request);
            // Null for a call that names no part as well as for one whose part is not a text. Both
            // are answered with the main reply below.
            const auto* part = payload["part"] ? payload["part"]->stringValue() : nullptr;
            const auto figures = [](double euros) { return AnyValue(AnyValue::Map{{"measuredEur", AnyValue(euros)}, {"requests", AnyValue(std::int64_t{4})}}); };
            if (!part)
                return AnyValue(AnyValue::Map{{"organisation", figures(12.5)}, {"canEditOrganisation", AnyValue(false)}, {"canEdit", AnyValue(false)}});
            if (*part == "trend") {
                // Polls every 10 milliseconds, at most 3000 times, so it gives up after about 30
                // seconds. The bound keeps the handler from waiting for ever if the flag is never
                // raised.
                for (int waited = 0; !*release && waited < 3000; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // mapValue points into the temporary that figures returns. The map is copied
                // within the same expression, while that temporary still lives, and only the copy
                // is given its month.
                auto row = figures(3.0).mapValue() ? *figures(3.0).mapValue() : AnyValue::Map{};
                row["month"] = AnyValue("2026-11");
                return AnyValue(AnyValue::Map{{"trend", AnyValue(AnyValue::Array{AnyValue(row)})}});
            }
            if (*part == "modelCosts")
                return AnyValue(AnyValue::Map{{"chat", AnyValue(AnyValue::Array{AnyValue(AnyValue::Map{
                                                   {"model", AnyValue("Model A")}, {"perUseEur", AnyValue(0.25)}})})}});
            return AnyValue(AnyValue::Map{});
        });
    // The route is opened directly here. openBudget waits until nothing is loading, which can't
    // happen while the trend is held.
    auto* budget = qobject_cast<Admin::NativeBudgetView*>(openRoute(Admin::AdminRoute::chats));
    ASSERT_NE(budget, nullptr);
    // Waits for the card and not for the end of the load, since the load is still running when the
    // card appears. The check after it proves that the test really looks at the early state.
    ASSERT_TRUE(spinUntil([&] { return budget->findChild<QGroupBox*>(QStringLiteral("budgetCard.organisation")) != nullptr; }))
        << "the organisation's card comes with the main reply";
    ASSERT_TRUE(budget->loading()) << "the trend is still being asked for";
    // Tells a section that is absent (-1) from one that stands but holds no measured block (0).
    // The expectation of 0 further down therefore also proves that the section is there. It
    // searches anew on each call, so it can be used before and after the screen is rebuilt.
    const auto measuredBlocks = [&](const char* name) {
        auto* section = budget->findChild<QGroupBox*>(QString::fromLatin1(name));
        if (!section) return -1;
        int blocks = 0;
        for (auto* block : section->findChildren<QWidget*>()) blocks += block->property("measuredLines").toBool() ? 1 : 0;
        return blocks;
    };
    EXPECT_EQ(measuredBlocks("budgetTrend"), 0) << "the trend's section stands, still empty";
    auto* models = budget->findChild<QGroupBox*>(QStringLiteral("budgetModels"));
    ASSERT_NE(models, nullptr);
    // The fake holds only the trend, yet the costs per use are not on screen at this moment
    // either. The section stands without them and receives them later in the same load.
    EXPECT_FALSE(cardText(*models).contains(QStringLiteral("Model A")));
    TestSupport::settle();
    grab(*window, "admin-budget-overview-early.png");

    *release = true;
    ASSERT_TRUE(spinUntil([&] { return !budget->loading(); }));
    TestSupport::settle();
    EXPECT_EQ(measuredBlocks("budgetTrend"), 1);
    // Looked up a second time: a section that was built again after the late parts came would
    // leave the earlier pointer pointing at a deleted widget.
    models = budget->findChild<QGroupBox*>(QStringLiteral("budgetModels"));
    ASSERT_NE(models, nullptr);
    EXPECT_TRUE(cardText(*models).contains(QStringLiteral("Model A"))) << cardText(*models).toStdString();
    EXPECT_NE(budget->findChild<QGroupBox*>(QStringLiteral("budgetCard.organisation")), nullptr);
}

// A budget report stand-in: the main reply, the trend and the per-use rows as given; a part named in
// `held` waits until the test lets it go, and every part asked for is counted.
struct FakeBudgetReport {
    using AnyValue = DesktopCore::AnyValue;
    // The answer to a call that names no part: the figures the screen needs first.
    AnyValue::Map main;
    // The answer to the part "modelCosts". The overview test fills in one kind of model and leaves
    // another out, to see what the screen makes of a kind that is absent.
    AnyValue::Map modelCosts;
    // The answer to the part "recipients", which the alerts page asks for next to its alerts.
    AnyValue::Map recipients;
    // Names one part at most. An empty optional never equals a part's name, so by default nothing
    // waits.
    std::optional<std::string> held;
    // Shared by this object and each installed copy, so the test can open a part the handler is
    // holding. Nothing here lowers it again: once it is raised, later calls for the held part pass
    // straight through.
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    // Calls per part, counted when the call arrives and thus before any waiting. A held part
    // already counts as asked for.
    std::shared_ptr<std::map<std::string, int>> asked = std::make_shared<std::map<std::string, int>>();
    // Per call, in order: the "schoolId" it carried, none when it carried none.
    std::shared_ptr<std::vector<std::optional<std::string>>> schools = std::make_shared<std::vector<std::optional<std::string>>>();
    // Guards the counts and the list of schools, which the handler writes while the test may be
    // reading. It is shared like the data it guards; a mutex per copy would guard nothing.
    std::shared_ptr<std::mutex> guard = std::make_shared<std::mutex>();

    // Looks before it reads, so a part that was never asked for gives 0 and leaves no entry
    // behind. The lock is the one the handler takes when it counts.
    int count(const std::string& part) const
    {
        const std::lock_guard lock(*guard);
        return asked->contains(part) ? asked->at(part) : 0;
    }
    // Installs a copy of this object as the report function. The replies and the held part are
    // fixed at that moment, so changing them later has no effect until install is called again.
    // The flag, the counts and the list of schools are behind shared pointers, so those stay
    // common to the test and the handler.
    void install(CloudBackend::LocalBackend& backend) const
    {
        backend.functionRegistry().replaceFunction(
            "getSchoolBudgetReport", [fake = *this](const AnyValue& request, const CloudBackend::CallContext&,
                                                    const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
                const auto& payload = CloudBackend::callPayload(request);
                // A part that is absent or not a text becomes the empty name, which is both the
                // key it is counted under and the case answered with the main reply.
                const std::string part = payload["part"] && payload["part"]->stringValue() ? *payload["part"]->stringValue() : "";
                {
                    // The lock ends with this block, before the waiting below. If it were held
                    // through the wait, count would block the test until the part was released,
                    // and the test is the one that has to release it.
                    const std::lock_guard lock(*fake.guard);
                    ++(*fake.asked)[part];
                    const auto* school = payload["schoolId"];
                    // Keeps apart a call that carried a school and one that carried none, because
                    // asking for the whole organisation is done by sending no school at all.
                    fake.schools->push_back(school && school->stringValue() ? std::optional(*school->stringValue()) : std::nullopt);
                }
                if (part == fake.held)
                    for (int waited = 0; !*fake.release && waited < 3000; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // A part without a reply of its own, such as "trend" or "people", gets an empty
                // record and not an error. The screen then finishes its load with nothing to show
                // for that part.
                if (part.empty()) return AnyValue(fake.main);
                if (part == "modelCosts") return AnyValue(fake.modelCosts);
                if (part == "recipients") return AnyValue(fake.recipients);
                return AnyValue(AnyValue::Map{});
            });
    }
};

// A load is kept running by holding the trend. During it the test asks for a second load and
// changes the page, then counts the calls: one for the main reply and none for the new page. So a
// request made during a load is neither started nor queued.
TEST_F(BudgetWindow, ALoadAskedForWhileOneRunsReturnsAndAReplyForAnotherPageIsDropped)
{
    using DesktopCore::AnyValue;
    FakeBudgetReport fake;
    fake.main = {{"organisation", AnyValue(AnyValue::Map{{"measuredEur", AnyValue(12.5)}})}, {"canEdit", AnyValue(false)}};
    fake.held = "trend";
    fake.install(*backend().local);
    // Declared before the first assertion, so from here on each way out of the test opens the held
    // part.
    struct Release {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Release() { *flag = true; }
    } released{fake.release};
    auto* budget = qobject_cast<Admin::NativeBudgetView*>(openRoute(Admin::AdminRoute::chats));
    ASSERT_NE(budget, nullptr);
    // The main reply is enough to go on with. Waiting for the end of the load would wait for the
    // trend, which the test itself still holds.
    ASSERT_TRUE(spinUntil([&] { return budget->report().contains("organisation"); }));
    ASSERT_TRUE(budget->loading()) << "the trend is still being asked for";

    // This call must leave the report alone. The count of 1 at the end shows that it asked the
    // backend nothing, and the check after it shows that it did not clear the figures already on
    // screen.
    budget->load();
    EXPECT_TRUE(budget->report().contains("organisation")) << "the running load keeps its report";
    budget->choosePage("people");
    EXPECT_EQ(budget->page(), "people");

    *fake.release = true;
    ASSERT_TRUE(spinUntil([&] { return !budget->loading(); }));
    // When the load ends the screen shows "people" while the replies belong to the overview. They
    // are not used for the new page, and the page is not asked for either.
    EXPECT_EQ(fake.count("people"), 0) << "the page chosen during the load starts no load of its own";
    EXPECT_EQ(fake.count(""), 1);
}

// The school is chosen when the screen comes on screen, and the first load follows: a user who may
// see the whole organisation starts there when the console has no school, one who may not starts on
// the console's school, its first school, or none at all.
TEST_F(BudgetWindow, OnAppearanceTheScreenChoosesItsSchoolAndThenLoads)
{
    FakeBudgetReport fake;
    fake.main = {{"canEdit", DesktopCore::AnyValue(false)}};
    fake.install(*backend().local);
    // The console is opened to obtain a working model with its services. The views under test are
    // made by hand further down, so the moment they are shown is in the test's hands.
    ASSERT_NE(openConsole(), nullptr);
    auto& console = consoleScreen->workspace()->admin();
    const auto& scope = *console.scope();
    // A copy: changing the roles in it does not alter the console's own model, which serves as the
    // user with the wider rights in the first case.
    auto context = scope.context;
    context.identity.roles = {"admin"};
    // Shares the console's services and tenant, so its calls reach the same fake. Only the role
    // differs, and with it the schools this user may choose.
    Admin::NativeAdminModel schoolAdmin(context, scope.services, scope.authenticatedTenantID);
    const std::vector<Admin::AdminSchool> oneSchool{{.id = "hoofdlocatie", .name = "Hoofdlocatie"}};

    // One start situation: the schools and the school the model holds beforehand, and what the
    // screen should choose from them. The model is held by reference, so a case changes the real
    // model, and the models must outlive the list.
    struct Case {
        const char* name;
        Admin::NativeAdminModel& model;
        std::vector<Admin::AdminSchool> schools;
        std::string schoolID;
        std::string school;
        // The whole organisation is an entry of its own. With one school the wider role gets 2
        // entries, the school administrator gets 1, and without schools that user gets 0.
        int options;
    };
    const std::vector<Case> cases{
        {"the whole organisation", console, oneSchool, "", "", 2},
        {"the console's school", schoolAdmin, oneSchool, "hoofdlocatie", "hoofdlocatie", 1},
        {"the first school", schoolAdmin, oneSchool, "", "hoofdlocatie", 1},
        {"no school at all", schoolAdmin, {}, "", "", 0},
    };
    for (const auto& test : cases) {
        // The model is prepared before the view is made, so the view meets a finished state. Both
        // values are set in each round, because the rows share models and would otherwise inherit
        // the school of the row before.
        test.model.setSchools(test.schools);
        test.model.setSchoolID(test.schoolID);
        Admin::NativeBudgetView view(test.model, *l10n);
        TestSupport::settle();
        // Making the view must not load anything, because its school has not been chosen yet. A
        // load at this point would ask for the wrong school.
        EXPECT_EQ(fake.count(""), 0) << test.name << ": nothing is asked before the screen shows";
        view.show();
        // Exactly one call and a finished load. Two calls would mean that the choice of school
        // started a load of its own next to the one on appearance.
        ASSERT_TRUE(spinUntil([&] { return fake.count("") == 1 && !view.loading(); })) << test.name;
        EXPECT_EQ(view.school(), test.school) << test.name;
        EXPECT_EQ(view.schoolPicker()->count(), test.options) << test.name;
        const auto months = view.monthOptions();
        ASSERT_EQ(months.size(), 12U);
        EXPECT_EQ(months.front().second.toStdString(), view.month()) << "the current month leads";
        if (test.options > 0) {
            EXPECT_EQ(view.schoolPicker()->currentData().toString().toStdString(), test.school) << test.name;
        }
        // The marker text stands for "no call was made". Without it an empty list would look the
        // same as a call that carried no school, which is the right result for two of the cases.
        const auto sent = fake.schools->empty() ? std::optional<std::string>("(no call)") : fake.schools->front();
        EXPECT_EQ(sent, test.school.empty() ? std::nullopt : std::optional(test.school)) << test.name;
        // Hidden before the counts are emptied, so the next round starts from zero and its check
        // that nothing was asked yet means something.
        view.hide();
        fake.asked->clear();
        fake.schools->clear();
    }

    // Schools that arrive after the screen was made (a tenant switch) become its options, in the
    // model's order, without a load.
    schoolAdmin.setSchools({});
    schoolAdmin.setSchoolID("");
    // This view is never shown, so it never gets its first load. Its options change through the
    // model's own notice, and the count at the end stays at zero.
    Admin::NativeBudgetView early(schoolAdmin, *l10n);
    EXPECT_EQ(early.schoolPicker()->count(), 0);
    // The two schools are given in a fixed order and checked by position. A picker that sorted or
    // appended in another way would show up here.
    schoolAdmin.setSchools({{.id = "bijlocatie", .name = "Bijlocatie"}, {.id = "hoofdlocatie", .name = "Hoofdlocatie"}});
    ASSERT_EQ(early.schoolPicker()->count(), 2);
    EXPECT_EQ(early.schoolPicker()->itemData(0).toString(), QStringLiteral("bijlocatie"));
    EXPECT_EQ(early.schoolPicker()->itemData(1).toString(), QStringLiteral("hoofdlocatie"));
    TestSupport::settle();
    EXPECT_EQ(fake.count(""), 0) << "the new options load nothing";
}

// A reload of the alerts page drops the recipients it showed at once, not when the new reply comes.
TEST_F(BudgetWindow, AReloadOfTheAlertsPageTakesTheOldRecipientsAwayAtOnce)
{
    using DesktopCore::AnyValue;
    // Starts with nothing held, so the page first loads fully and has recipients to lose.
    FakeBudgetReport fake;
    fake.recipients = {{"recipients", AnyValue(AnyValue::Array{AnyValue(AnyValue::Map{{"id", AnyValue("bestuur")}, {"name", AnyValue("Bea Bestuur")}})})}};
    fake.install(*backend().local);
    struct Release {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Release() { *flag = true; }
    } released{fake.release};
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr);
    pick(budget->pagePicker(), "alerts");
    ASSERT_TRUE(spinUntil([&] { return !budget->loading() && budget->recipients().has_value(); }));
    TestSupport::settle();
    ASSERT_NE(budget->findChild<QGroupBox*>(QStringLiteral("budgetRecipients")), nullptr);

    fake.held = "alerts";
    // install copies the fake, so naming a held part has to be followed by a second install. The
    // flag is still down at this point, so the new copy really waits.
    fake.install(*backend().local);
    budget->load();
    // Widgets that are due to be deleted are still found by findChild until they are gone.
    // Settling first means the check below sees the page as it stands while the alerts are being
    // asked for.
    TestSupport::settle();
    ASSERT_TRUE(budget->loading()) << "the alerts are still being asked for";
    EXPECT_EQ(budget->findChild<QGroupBox*>(QStringLiteral("budgetRecipients")), nullptr) << "no recipients of the last load";
    *fake.release = true;
    ASSERT_TRUE(spinUntil([&] { return !budget->loading(); }));
}

// Gives the screen figures of several forms and checks which of them it reads. The measured amount
// comes from the number 12.5 and not from the text "99" beside it, and the budget of 250.5 cents
// becomes 2.505 euros with its half cent kept.
TEST_F(BudgetWindow, TheOverviewReadsItsAmountsAsNumbersAndKeepsThePerUseCostsAsRows)
{
    using DesktopCore::AnyValue;
    FakeBudgetReport fake;
    fake.main = {{"organisation", AnyValue(AnyValue::Map{{"measuredEur", AnyValue(12.5)},
                                                        {"measuredEurExact", AnyValue("99")},
                                                        {"budgetCents", AnyValue(250.5)}})},
                 {"canEdit", AnyValue(false)}};
    // Kept in a variable because it serves twice: as the reply, and below as the value the screen
    // must have kept unchanged.
    const AnyValue chatRows(AnyValue::Array{AnyValue(AnyValue::Map{{"model", AnyValue("Model A")}, {"perUseEur", AnyValue(0.25)}})});
    fake.modelCosts = {{"chat", chatRows}};
    fake.install(*backend().local);
    auto* budget = qobject_cast<Admin::NativeBudgetView*>(openRoute(Admin::AdminRoute::chats));
    ASSERT_NE(budget, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !budget->loading() && budget->report().contains("organisation"); }));
    TestSupport::settle();

    auto* organisation = budget->findChild<QGroupBox*>(QStringLiteral("budgetCard.organisation"));
    ASSERT_NE(organisation, nullptr);
    const auto card = cardText(*organisation);
    EXPECT_TRUE(card.contains(money("12.5"))) << card.toStdString();
    EXPECT_FALSE(card.contains(money("99"))) << "only the number is the amount: " << card.toStdString();
    EXPECT_TRUE(card.contains(money("2.505"))) << "a fraction of a cent is still a budget: " << card.toStdString();

    // Each kind of model is kept as a record with the list under "rows". A kind that is in the
    // reply and one that is not get the same form, so whatever reads them needs no case for an
    // absent kind.
    EXPECT_EQ(budget->extras().at("chat"), AnyValue(AnyValue::Map{{"rows", chatRows}}));
    EXPECT_EQ(budget->extras().at("image"), AnyValue(AnyValue::Map{{"rows", AnyValue(AnyValue::Array{})}}))
        << "a kind the reply leaves out has no rows";
    auto* models = budget->findChild<QGroupBox*>(QStringLiteral("budgetModels"));
    ASSERT_NE(models, nullptr);
    EXPECT_TRUE(cardText(*models).contains(QStringLiteral("Model A"))) << cardText(*models).toStdString();
}

// The two texts read the same value in different units: 250 is 2.50 euros as cents and 250 euros
// as euros. They also differ in what they say for something that is no number: a budget is not
// set, an amount is unknown. The text "250" counts as no number, although it looks like one.
TEST_F(BudgetWindow, MoneyTextsShowNumbersAndNameWhatIsMissing)
{
    using DesktopCore::AnyValue;
    const auto notSet = l10n->text("SCHOOL_BUDGET.NOT_SET");
    const auto unknown = l10n->text("SCHOOL_BUDGET.UNKNOWN");
    const struct {
        std::optional<AnyValue> value;
        std::string cents;
        std::string euros;
    } cases[] = {
        {AnyValue(std::int64_t{250}), money("2.5").toStdString(), money("250").toStdString()},
        {AnyValue(250.5), money("2.505").toStdString(), money("250.5").toStdString()},
        {AnyValue(12.5), money("0.125").toStdString(), money("12.5").toStdString()},
        {AnyValue("250"), notSet, unknown},
        {AnyValue(true), notSet, unknown},
        {std::nullopt, notSet, unknown},
    };
    for (const auto& each : cases) {
        // Both functions take a pointer, and null stands for a field that is absent. The last row
        // of the table covers that case.
        const auto* value = each.value ? &*each.value : nullptr;
        EXPECT_EQ(Admin::budgetCentsText(value, *l10n), each.cents) << (value ? value->describe() : "none");
        EXPECT_EQ(Admin::euroText(value, *l10n), each.euros) << (value ? value->describe() : "none");
    }
}

// Needs no window and no backend, so it is a plain test outside the fixture.
TEST(BudgetRows, EachRowIsIdentifiedByThePrefixAndItsIndex)
{
    using DesktopCore::AnyValue;
    EXPECT_TRUE(Admin::identifiedRows({}, "trend").empty());
    // The first and last row are equal. Their contents could not tell them apart, but their places
    // do: they become "trend-0" and "trend-2".
    const std::vector<Admin::BudgetMap> rows{{{"month", AnyValue("2026-10")}}, {{"month", AnyValue("2026-11")}}, {{"month", AnyValue("2026-10")}}};
    const auto identified = Admin::identifiedRows(rows, "trend");
    ASSERT_EQ(identified.size(), 3U);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(identified[index].first, "trend-" + std::to_string(index));
        EXPECT_EQ(identified[index].second, rows[index]) << "in their order, unchanged";
    }
}

// The list of recipients is taken whole or not at all. One text among the records makes the screen
// take nothing, also not the good record beside it, and a single record that is not in a list is
// refused too.
TEST_F(BudgetWindow, RecipientsAreTakenOnlyFromAListOfRecords)
{
    using DesktopCore::AnyValue;
    const AnyValue record(AnyValue::Map{{"id", AnyValue("bestuur")}, {"name", AnyValue("Bestuur")}});
    const struct {
        const char* name;
        AnyValue::Map reply;
        bool taken;
    } cases[] = {
        {"a list with a text in it", {{"recipients", AnyValue(AnyValue::Array{record, AnyValue("docent")})}}, false},
        {"no list", {{"recipients", record}}, false},
        {"a list of records", {{"recipients", AnyValue(AnyValue::Array{record})}}, true},
    };
    for (const auto& each : cases) {
        // A new fake per round starts its own counts, so the count of 1 below belongs to this
        // round alone.
        FakeBudgetReport fake;
        fake.main = {{"alerts", AnyValue(AnyValue::Array{})}};
        fake.recipients = each.reply;
        fake.install(*backend().local);
        auto* budget = qobject_cast<Admin::NativeBudgetView*>(openRoute(Admin::AdminRoute::chats));
        ASSERT_NE(budget, nullptr);
        ASSERT_TRUE(spinUntil([&] { return !budget->loading(); }));
        budget->choosePage("alerts");
        // The load must end in the refused cases as well. A reply of the wrong form leaves the
        // screen without recipients, not in a loading state.
        ASSERT_TRUE(spinUntil([&] { return !budget->loading(); })) << each.name;
        EXPECT_EQ(fake.count("recipients"), 1) << each.name;
        EXPECT_EQ(budget->recipients().has_value(), each.taken) << each.name;
        // Taken recipients also become the chosen ones, the starting point for editing. A refused
        // list leaves nothing chosen.
        EXPECT_EQ(budget->chosen().size(), each.taken ? 1U : 0U) << each.name;
        EXPECT_FALSE(budget->loading()) << each.name;
    }
}

// Reads the people of the demo data: a pupil has no budget of their own, while the teacher has one
// that departs from the default and therefore shows where it came from.
TEST_F(BudgetWindow, PeopleShowTheirRoleAndBudget)
{
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr);
    pick(budget->pagePicker(), "people");
    ASSERT_TRUE(spinUntil([&] { return !budget->loading() && budget->report().contains("people"); }));
    TestSupport::settle();
    QStringList all;
    // The people are told from the page's other boxes by the start of their object name. Title and
    // labels are joined per box, so the checks below can look through them in one text.
    for (auto* box : budget->findChildren<QGroupBox*>())
        if (box->objectName().startsWith(QStringLiteral("budgetPerson."))) all << box->title() + QStringLiteral(": ") + cardText(*box);
    EXPECT_EQ(all.size(), 3) << all.join('\n').toStdString();
    const auto joined = all.join('\n');
    EXPECT_TRUE(joined.contains(QString::fromStdString(l10n->text("SCHOOL_BUDGET.NO_PUPIL_BUDGET"))));
    EXPECT_TRUE(joined.contains(money("5"))) << "the teacher's own budget of 500 cents";
    ASSERT_NE(budget->findChild<QPushButton*>(QStringLiteral("budgetEditPerson.demo-docent")), nullptr);
    // The teacher's own budget is a deviation: its amount, reason, who changed it and when.
    auto* deviation = budget->findChild<QWidget*>(QStringLiteral("budgetDeviation"));
    ASSERT_NE(deviation, nullptr);
    const auto lines = cardText(*deviation);
    // The moment is looked for exactly as it is stored, since this line shows the text of the
    // record without turning it into local time.
    for (const auto& part : {money("5"), QStringLiteral("Pilot met beeldgeneratie"), QStringLiteral("demo-bestuur"), QStringLiteral("2026-02-02T10:00:00Z")})
        EXPECT_TRUE(lines.contains(part)) << part.toStdString() << " in " << lines.toStdString();
    grab(*window, "admin-budget-people.png");
}

// Each person reads as every usage record does: a bold title over the measured amount, the requests
// and any unpriced ones, then the role as its label (an em dash for anything else) and the budget.
TEST_F(BudgetWindow, APersonRowOpensWithItsMeasuredLinesAndNamesItsRole)
{
    using DesktopCore::AnyValue;
    // Adds the figures that all rows share. emplace leaves a field alone when the row already has
    // it, so a row could bring figures of its own; the rows below don't, and all read 2.5 euros
    // and 7 requests.
    const auto person = [](AnyValue::Map fields) {
        fields.emplace("measuredEur", AnyValue(2.5));
        fields.emplace("requests", AnyValue(std::int64_t{7}));
        return AnyValue(std::move(fields));
    };
    // The rows differ in what they lack. The second has an empty name and falls back on its
    // initials, the third has neither, and the fourth has an empty school and a role that is a
    // number. Together they cover each side of the title being empty and both ways a role can be
    // unusable.
    const auto people = AnyValue::array({
        person({{"name", AnyValue("Anna de Vries")},
                {"schoolName", AnyValue("Hoofdlocatie")},
                {"role", AnyValue("docent")},
                {"unpriced", AnyValue(std::int64_t{2})},
                {"budgetCents", AnyValue(std::int64_t{500})}}),
        person({{"name", AnyValue("")},
                {"initials", AnyValue("B.K.")},
                {"role", AnyValue("leerling")},
                {"unpriced", AnyValue(std::int64_t{0})}}),
        person({{"schoolName", AnyValue("Bijlocatie")}, {"role", AnyValue("directeur")}}),
        person({{"name", AnyValue("Cas")}, {"schoolName", AnyValue("")}, {"role", AnyValue(std::int64_t{3})}}),
    });
    backend().local->functionRegistry().replaceFunction(
        "getSchoolBudgetReport",
        [people](const AnyValue& request, const CloudBackend::CallContext&,
                 const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            const auto& payload = CloudBackend::callPayload(request);
            const auto* part = payload["part"] ? payload["part"]->stringValue() : nullptr;
            // Only the people are answered with content. Other parts get an empty record, which is
            // enough for openBudget to finish its loads.
            if (part && *part == "people") return AnyValue::map({{"people", people}});
            return AnyValue(AnyValue::Map{});
        });
    // The suite's other tests meet the real report again, however this one ends.
    const std::shared_ptr<void> restore(nullptr, [](void*) { CloudBackend::registerBudgetFunctions(backend().local); });
    // Opened after the fake is in place, so no reply of the real report is mixed in. The guard
    // above holds a null pointer, yet its deleter still runs when it goes out of scope: a
    // shared_ptr made with a deleter calls it for null too. That also covers a return through a
    // failed assertion.
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr);
    pick(budget->pagePicker(), "people");
    ASSERT_TRUE(spinUntil([&] { return !budget->loading() && budget->report().contains("people"); }));
    TestSupport::settle();

    // Hides the fixture's function of the same name within this test, and takes the values to fill
    // in as well.
    const auto text = [&](const char* key, const TranslationParameters& values = {}) {
        return QString::fromStdString(l10n->text(key, values));
    };
    const auto measured = text("SCHOOL_BUDGET.MEASURED") + QStringLiteral(": ") + money("2.5");
    const auto requests = text("SCHOOL_BUDGET.REQUESTS") + QStringLiteral(": 7");
    // The titles keep the separating dot when one side is empty, so "B.K." is followed by the dot
    // and nothing else. A third line appears only when there are unpriced requests: the first
    // person has 2 and gets it, the second has 0 and the others have no such field, so they don't.
    const struct {
        const char* title;
        QStringList lines;
        QString role;
    } cases[] = {
        {"Anna de Vries \u00b7 Hoofdlocatie",
         {measured, requests, text("SCHOOL_BUDGET.UNPRICED", {{"count", "2"}})},
         text("SCHOOL_BUDGET.ROLE_DOCENT")},
        {"B.K. \u00b7 ", {measured, requests}, text("SCHOOL_BUDGET.ROLE_LEERLING")},
        {" \u00b7 Bijlocatie", {measured, requests}, QStringLiteral("\u2014")},
        {"Cas \u00b7 ", {measured, requests}, QStringLiteral("\u2014")},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // The boxes are numbered in the order of the reply, which ties each box to the case with
        // the same index.
        auto* box = budget->findChild<QGroupBox*>(QStringLiteral("budgetPerson.%1").arg(i));
        ASSERT_NE(box, nullptr) << c.title;
        EXPECT_TRUE(box->title().isEmpty()) << "the title heads the measured block, not the frame: " << c.title;
        QWidget* block = nullptr;
        for (auto* child : box->findChildren<QWidget*>())
            if (child->property("measuredLines").toBool()) block = child;
        ASSERT_NE(block, nullptr) << c.title;
        const auto lines = block->findChildren<QLabel*>();
        // One label more than the expected lines, since the title is a label of the same block: 4
        // for the first person, 3 for the others. An exact count also catches a line for unpriced
        // requests where there are none.
        ASSERT_EQ(lines.size(), c.lines.size() + 1) << c.title << ": " << cardText(*block).toStdString();
        EXPECT_EQ(lines[0]->text(), QString::fromUtf8(c.title));
        EXPECT_TRUE(lines[0]->font().bold()) << c.title;
        // Compares each label with the one above it, starting from the title. Both positions are
        // taken relative to the same box, so the order on screen is checked and not just the order
        // in which the labels were made.
        for (qsizetype line = 0; line < c.lines.size(); ++line) {
            EXPECT_EQ(lines[line + 1]->text(), c.lines[line]) << c.title;
            EXPECT_LT(lines[line]->mapTo(box, QPoint()).y(), lines[line + 1]->mapTo(box, QPoint()).y())
                << "stacked: " << c.title;
        }
        auto* form = qobject_cast<QFormLayout*>(box->layout());
        ASSERT_NE(form, nullptr) << c.title;
        QString role;
        for (int row = 0; row < form->rowCount(); ++row) {
            // itemAt gives null where a row has no item in that place, for instance a row that
            // spans both columns. The measured block need not be a pair of labels either, so each
            // step is checked before the text is read.
            auto* label = form->itemAt(row, QFormLayout::LabelRole);
            auto* value = form->itemAt(row, QFormLayout::FieldRole);
            if (label && value && qobject_cast<QLabel*>(label->widget()) &&
                qobject_cast<QLabel*>(label->widget())->text() == text("SCHOOL_BUDGET.ROLE"))
                role = qobject_cast<QLabel*>(value->widget())->text();
        }
        // Stays empty if no row carries the role's caption, so an absent row fails here. A role
        // the screen has no label for, "directeur" or the number 3, must read as a dash and not as
        // the raw value.
        EXPECT_EQ(role, c.role) << c.title;
    }

    // The address is a console field: its caption above it, smaller than what is typed.
    auto* email = qobject_cast<Admin::AdminField*>(budget->personEmail()->parentWidget());
    ASSERT_NE(email, nullptr);
    EXPECT_EQ(email->labelText()->text(), text("SCHOOL_BUDGET.EMAIL"));
    EXPECT_LT(email->labelText()->geometry().bottom(), budget->personEmail()->geometry().top())
        << "the caption stands above the field";
    EXPECT_LT(email->labelText()->font().pointSizeF(), budget->personEmail()->font().pointSizeF());
    EXPECT_TRUE(budget->personEmail()->inputMethodHints() & Qt::ImhNoPredictiveText)
        << "no correction of a typed address";
    grab(*window, "admin-budget-person-rows.png");
}

// Follows the alerts from unseen to seen, and on the way checks how an alert is titled and how one
// without amounts reads.
TEST_F(BudgetWindow, AlertsAreAcknowledgedAndShowAsSeenAfterTheReload)
{
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr);
    pick(budget->pagePicker(), "alerts");
    ASSERT_TRUE(spinUntil([&] { return !budget->loading() && budget->report().contains("alerts"); }));
    TestSupport::settle();
    ASSERT_NE(budget->acknowledgeButton(), nullptr);
    EXPECT_TRUE(budget->acknowledgeButton()->isEnabled());
    {
        using DesktopCore::AnyValue;
        // Turns a key into the text the screen should show, so the table below holds for whatever
        // language the test runs in.
        const auto model = [&](const char* key) { return QString::fromStdString(l10n->text(key)); };
        struct Title { const char* what; DesktopCore::AnyValue::Map alert; QString title; };
        // The title follows the scope first. For the organisation the school's name is ignored,
        // and for a school an empty name gets the text for an unassigned one. An alert with
        // another scope or none is read as a person's, with the school added only when there is
        // one.
        const std::vector<Title> titles{
            {"the organisation", {{"scope", AnyValue("organisation")}, {"schoolName", AnyValue("Bijlocatie")}}, model("SCHOOL_BUDGET.ORGANISATION")},
            {"a school", {{"scope", AnyValue("school")}, {"schoolName", AnyValue("Bijlocatie")}}, QStringLiteral("Bijlocatie")},
            {"a school without a name", {{"scope", AnyValue("school")}, {"schoolName", AnyValue("")}}, model("AI_USAGE.UNASSIGNED_SCHOOL")},
            {"a person at a school", {{"scope", AnyValue("person")}, {"name", AnyValue("Dirk Docent")}, {"schoolName", AnyValue("Bijlocatie")}},
             QStringLiteral("Dirk Docent \u00b7 Bijlocatie")},
            {"a person alone", {{"name", AnyValue("Dirk Docent")}}, QStringLiteral("Dirk Docent")},
        };
        for (const auto& entry : titles) EXPECT_EQ(budget->alertTitle(entry.alert), entry.title) << entry.what;
    }
    // An alert without amounts still shows its amounts line, both as not set.
    const auto notSet = QString::fromStdString(l10n->text("SCHOOL_BUDGET.NOT_SET"));
    QGroupBox* school = nullptr;
    // Found by its title, since the numbers in the object names follow the order of the reply and
    // say nothing about which alert is meant.
    for (auto* box : budget->findChildren<QGroupBox*>())
        if (box->objectName().startsWith(QStringLiteral("budgetAlert.")) && box->title() == QStringLiteral("Demoschool Hoofdlocatie")) school = box;
    ASSERT_NE(school, nullptr);
    EXPECT_TRUE(cardText(*school).contains(notSet + QStringLiteral(" / ") + notSet)) << cardText(*school).toStdString();
    grab(*window, "admin-budget-alerts.png");
    QTest::mouseClick(budget->acknowledgeButton(), Qt::LeftButton);
    // The button is asked for again in each turn and checked for null, because the reload builds
    // the page anew and the old button goes with it. A disabled button after the reload means that
    // there is nothing left to acknowledge.
    ASSERT_TRUE(spinUntil([&] { return !budget->loading() && budget->acknowledgeButton() && !budget->acknowledgeButton()->isEnabled(); }));
    // Both documents are read back. One press acknowledges all the alerts shown, not just the
    // first.
    EXPECT_EQ(stored("budgetAlerts/hoofdlocatie-80").at("seen"), DesktopCore::AnyValue(true));
    EXPECT_EQ(stored("budgetAlerts/bijlocatie-100").at("seen"), DesktopCore::AnyValue(true));
}

// An alert's box reads, in order: the threshold as a warning below 100 and as exceeded from 100 up
// (its whole part, 0 for anything but a number), the amount over the budget, when, and whether seen.
TEST_F(BudgetWindow, AnAlertRowShowsItsThresholdAmountsMomentAndSeenMark)
{
    // Opened only to have a view that can build rows. The alerts themselves are made up below and
    // never pass through the backend.
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr);
    using DesktopCore::AnyValue;
    const auto model = [&](const char* key, const char* threshold) {
        return QString::fromStdString(l10n->text(key, {{"threshold", threshold}}));
    };
    const auto notSet = QString::fromStdString(l10n->text("SCHOOL_BUDGET.NOT_SET"));
    const auto seen = QString::fromStdString(l10n->text("SCHOOL_BUDGET.ALERT_SEEN"));
    const AnyValue::Map school{{"scope", AnyValue("school")}, {"schoolName", AnyValue("Bijlocatie")}};
    // Lays the extra fields over the common ones. The extra map comes in by value, so its entries
    // can be moved out; the common map is copied and stays as it is for the next case.
    const auto with = [&](AnyValue::Map extra) {
        auto alert = school;
        for (auto& [key, value] : extra)
            alert[key] = std::move(value);
        return alert;
    };
    struct Case {
        const char* what;
        AnyValue::Map alert;
        QStringList lines;
    };
    // Amounts are cents here: 12345 over 20000 reads as 123.45 over 200. The threshold 99.9 shows
    // the order of the two steps: it is compared as it stands, so it is still a warning, and only
    // then cut to 99 for the text. Rounding it first would make it 100, and so exceeded.
    const std::vector<Case> cases{
        {"a warning, seen",
         with({{"threshold", AnyValue(80)},
               {"measuredCents", AnyValue(12345)},
               {"budgetCents", AnyValue(20000)},
               {"createdAt", AnyValue("2026-12-03 10:15")},
               {"seen", AnyValue(true)}}),
         {model("SCHOOL_BUDGET.ALERT_WARNING", "80"), money("123.45") + QStringLiteral(" / ") + money("200"),
          QStringLiteral("2026-12-03 10:15"), seen}},
        {"a fraction below 100",
         with({{"threshold", AnyValue(99.9)}, {"seen", AnyValue(false)}}),
         {model("SCHOOL_BUDGET.ALERT_WARNING", "99"), notSet + QStringLiteral(" / ") + notSet}},
        {"exactly 100",
         with({{"threshold", AnyValue(100)}, {"budgetCents", AnyValue(50000)}}),
         {model("SCHOOL_BUDGET.ALERT_EXCEEDED", "100"), notSet + QStringLiteral(" / ") + money("500")}},
        {"above 100",
         with({{"threshold", AnyValue(120)}}),
         {model("SCHOOL_BUDGET.ALERT_EXCEEDED", "120"), notSet + QStringLiteral(" / ") + notSet}},
        {"no threshold", school, {model("SCHOOL_BUDGET.ALERT_WARNING", "0"), notSet + QStringLiteral(" / ") + notSet}},
        {"a threshold that is no number",
         with({{"threshold", AnyValue(true)}, {"measuredCents", AnyValue("12")}}),
         {model("SCHOOL_BUDGET.ALERT_WARNING", "0"), notSet + QStringLiteral(" / ") + notSet}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // The row is made without a parent, so nothing in Qt deletes it. The test owns it and
        // frees it at the end of each round.
        const std::unique_ptr<QGroupBox> row(budget->alertRow(c.alert, i, nullptr));
        ASSERT_NE(row, nullptr) << c.what;
        EXPECT_EQ(row->title(), QStringLiteral("Bijlocatie")) << c.what;
        EXPECT_EQ(row->objectName(), QStringLiteral("budgetAlert.%1").arg(i)) << c.what;
        QStringList lines;
        for (auto* label : row->findChildren<QLabel*>())
            lines << label->text();
        // The whole list is compared, so a line too many fails as well: a moment where none is
        // stored, or the seen mark on an alert whose "seen" is false or absent.
        EXPECT_EQ(lines, c.lines) << c.what;
    }
}

// Picking the page, month or school already shown is no change: nothing reloads, and the recipients
// chosen but not saved stay.
TEST_F(BudgetWindow, PickingTheShownChoiceAgainKeepsTheUnsavedRecipients)
{
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr);
    pick(budget->pagePicker(), "alerts");
    ASSERT_TRUE(spinUntil([&] { return !budget->loading() && budget->recipients().has_value(); }));
    TestSupport::settle();
    QTest::keyClicks(budget->recipientSearch(), QStringLiteral("dirk"));
    auto* candidate = budget->findChild<QPushButton*>(QStringLiteral("budgetCandidate.docent"));
    ASSERT_NE(candidate, nullptr);
    QTest::mouseClick(candidate, Qt::LeftButton);
    TestSupport::settle();
    // The seeded recipient and the one just picked. This unsaved state is what each of the picks
    // below has to leave alone.
    ASSERT_EQ(budget->chosen().size(), 2U);
    const struct {
        const char* name;
        QComboBox* picker;
        // A copy of the text, so the value passed to pick stays valid whatever the screen does
        // with its own state meanwhile.
        std::string value;
    } repicks[] = {
        {"page", budget->pagePicker(), budget->page()},
        {"month", budget->monthPicker(), budget->month()},
        {"school", budget->schoolPicker(), budget->school()},
    };
    for (const auto& each : repicks) {
        // pick sends activated even when the index stays the same, just as a user choosing the
        // marked entry does. The screen itself has to notice that nothing changed.
        pick(each.picker, each.value.c_str());
        // Checked before anything settles: a load that started and ended quickly would otherwise
        // go unnoticed.
        EXPECT_FALSE(budget->loading()) << each.name;
        TestSupport::settle();
        EXPECT_TRUE(budget->recipients().has_value()) << each.name;
        EXPECT_EQ(budget->chosen().size(), 2U) << each.name;
        // Save stays enabled only while the choice differs from what is stored. This shows that
        // the unsaved change itself survived, and not just the number of people.
        ASSERT_NE(budget->recipientsSave(), nullptr) << each.name;
        EXPECT_TRUE(budget->recipientsSave()->isEnabled()) << each.name;
    }
}

// Follows one recipient from the search to the stored document. Save starts disabled because the
// choice equals what is stored, becomes available with the second person, and after the save the
// reloaded page shows both.
TEST_F(BudgetWindow, ARecipientIsFoundChosenAndSaved)
{
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr);
    pick(budget->pagePicker(), "alerts");
    ASSERT_TRUE(spinUntil([&] { return !budget->loading() && budget->recipients().has_value(); }));
    TestSupport::settle();
    ASSERT_EQ(budget->chosen().size(), 1U) << "the seeded recipient";
    ASSERT_NE(budget->recipientsSave(), nullptr);
    EXPECT_FALSE(budget->recipientsSave()->isEnabled()) << "nothing changed yet";
    // The search is a console field: its caption above it, smaller than what is typed and in the
    // secondary colour, and no correction of a typed name.
    auto* search = qobject_cast<Admin::AdminField*>(budget->recipientSearch()->parentWidget());
    // The caption and the input are children of one console field, so reaching the field through
    // the input's parent also proves that the input was put into one.
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->labelText()->text(), text("SCHOOL_BUDGET.RECIPIENTS_SEARCH"));
    EXPECT_EQ(budget->recipientSearch()->accessibleName(), text("SCHOOL_BUDGET.RECIPIENTS_SEARCH"));
    EXPECT_LT(search->labelText()->geometry().bottom(), budget->recipientSearch()->geometry().top());
    EXPECT_LT(search->labelText()->font().pointSizeF(), budget->recipientSearch()->font().pointSizeF());
    EXPECT_EQ(search->labelText()->foregroundRole(), QPalette::PlaceholderText);
    EXPECT_TRUE(budget->recipientSearch()->inputMethodHints() & Qt::ImhNoPredictiveText);
    QTest::keyClicks(budget->recipientSearch(), QStringLiteral("DIRK"));
    auto* candidate = budget->findChild<QPushButton*>(QStringLiteral("budgetCandidate.docent"));
    ASSERT_NE(candidate, nullptr) << "the name is searched without regard to case";
    // This person is chosen already. Offering them again would allow the same recipient twice.
    EXPECT_EQ(budget->findChild<QPushButton*>(QStringLiteral("budgetCandidate.bestuur")), nullptr) << "a chosen one is not offered";
    QTest::mouseClick(candidate, Qt::LeftButton);
    TestSupport::settle();
    ASSERT_EQ(budget->chosen().size(), 2U);
    ASSERT_TRUE(budget->recipientsSave()->isEnabled());
    grab(*window, "admin-budget-recipients.png");
    QTest::mouseClick(budget->recipientsSave(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !budget->loading() && budget->recipients().has_value(); }));
    // Local name for the document just saved; within this test it hides the fixture's function of
    // the same name. The expected order is the stored person first and the added one after.
    const auto stored = backend().local->firestore("demoschool")->document("budgetAlertRecipients/organisation").get()->data();
    EXPECT_EQ(stored.at("staffIds"), DesktopCore::AnyValue::array({DesktopCore::AnyValue("bestuur"), DesktopCore::AnyValue("docent")}));
    EXPECT_EQ(budget->chosen().size(), 2U);
}

// Walks the recipients through picking, removing and saving while text stands in the search.
// Picking a person empties the search, whereas removing one and reloading the page leave it as
// typed. During the save each button is held, because the reload at its end replaces the choice
// with what was stored.
TEST_F(BudgetWindow, TheRecipientSearchOutlastsRemovalsAndReloadsAndEveryButtonHoldsWhileASaveRuns)
{
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr);
    pick(budget->pagePicker(), "alerts");
    ASSERT_TRUE(spinUntil([&] { return !budget->loading() && budget->recipients().has_value(); }));
    TestSupport::settle();
    // Collects the buttons afresh on each call. Rows and matches are rebuilt as the choice
    // changes, so a list kept from before could hold deleted buttons.
    const auto buttons = [&](const QString& prefix) {
        QList<QPushButton*> found;
        for (auto* button : budget->findChildren<QPushButton*>())
            if (button->objectName().startsWith(prefix)) found << button;
        return found;
    };
    // A chosen row: the name over the e-mail in the caption size and secondary colour, and a
    // borderless symbol to remove it, named for the person.
    ASSERT_EQ(budget->chosen().size(), 1U);
    const auto removes = buttons(QStringLiteral("budgetRecipientRemove."));
    ASSERT_EQ(removes.size(), 1);
    // The button carries a symbol and no text, so the text must be empty and the icon present.
    // Either one alone would allow a button that shows nothing or one that shows both.
    EXPECT_TRUE(removes.front()->text().isEmpty());
    EXPECT_FALSE(removes.front()->icon().isNull());
    EXPECT_TRUE(removes.front()->isFlat());
    auto* box = budget->findChild<QGroupBox*>(QStringLiteral("budgetRecipients"));
    ASSERT_NE(box, nullptr);
    auto* name = box->findChild<QLabel*>(QStringLiteral("budgetPersonName"));
    auto* email = box->findChild<QLabel*>(QStringLiteral("budgetPersonEmail"));
    ASSERT_TRUE(name && email);
    EXPECT_LT(email->font().pointSizeF(), name->font().pointSizeF());
    EXPECT_EQ(email->foregroundRole(), QPalette::PlaceholderText);
    EXPECT_FALSE(email->text().isEmpty());

    // Choosing empties the search; what is typed next stays through a removal.
    QTest::keyClicks(budget->recipientSearch(), QStringLiteral("DIRK"));
    ASSERT_NE(budget->findChild<QPushButton*>(QStringLiteral("budgetCandidate.docent")), nullptr);
    QTest::mouseClick(budget->findChild<QPushButton*>(QStringLiteral("budgetCandidate.docent")), Qt::LeftButton);
    TestSupport::settle();
    EXPECT_TRUE(budget->recipientSearch()->text().isEmpty());
    EXPECT_TRUE(buttons(QStringLiteral("budgetCandidate.")).isEmpty());
    QTest::keyClicks(budget->recipientSearch(), QStringLiteral("dirk"));
    // Removing this person makes them a match for the typed name again, so the candidate has to
    // come back without a new key press.
    QTest::mouseClick(budget->findChild<QPushButton*>(QStringLiteral("budgetRecipientRemove.docent")), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_EQ(budget->chosen().size(), 1U);
    EXPECT_EQ(budget->recipientSearch()->text(), QStringLiteral("dirk")) << "a removal keeps the search";
    ASSERT_NE(budget->findChild<QPushButton*>(QStringLiteral("budgetCandidate.docent")), nullptr) << "and its matches";
    QTest::mouseClick(budget->findChild<QPushButton*>(QStringLiteral("budgetCandidate.docent")), Qt::LeftButton);
    TestSupport::settle();
    // A single common letter, chosen so that matches are on screen while the save runs. The check
    // that held buttons were found depends on it.
    QTest::keyClicks(budget->recipientSearch(), QStringLiteral("e"));
    TestSupport::settle();
    ASSERT_FALSE(buttons(QStringLiteral("budgetCandidate.")).isEmpty());
    grab(*window, "admin-budget-recipient-rows.png");

    // From the press until the reload every button of the page is held, so nothing edited is lost to it.
    ASSERT_TRUE(budget->recipientsSave()->isEnabled());
    QTest::mouseClick(budget->recipientsSave(), Qt::LeftButton);
    // Checked straight after the press, with no waiting in between: the screen has to be held
    // before the next click could be handled.
    ASSERT_TRUE(budget->loading());
    for (const auto& prefix : {QStringLiteral("budgetRecipientRemove."), QStringLiteral("budgetCandidate.")}) {
        const auto held = buttons(prefix);
        // An empty list would let the loop below pass without looking at a single button.
        EXPECT_FALSE(held.isEmpty()) << prefix.toStdString();
        for (auto* button : held) EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    }
    ASSERT_NE(budget->acknowledgeButton(), nullptr);
    EXPECT_FALSE(budget->acknowledgeButton()->isEnabled());
    EXPECT_FALSE(budget->recipientsSave()->isEnabled());
    // The search field is asked for as well, since the page is built anew by the reload and the
    // field may not exist for a moment.
    ASSERT_TRUE(spinUntil([&] { return !budget->loading() && budget->recipients().has_value() && budget->recipientSearch(); }));
    TestSupport::settle();
    EXPECT_EQ(budget->chosen().size(), 2U);
    EXPECT_EQ(budget->recipientSearch()->text(), QStringLiteral("e")) << "the search survives the reload";
    EXPECT_FALSE(buttons(QStringLiteral("budgetCandidate.")).isEmpty());
    for (auto* button : buttons(QStringLiteral("budgetRecipientRemove."))) EXPECT_TRUE(button->isEnabled());
}

// The switch shows what the report says, not what was clicked last. A click starts a save, the box
// keeps the stored value while that runs, and only the reload turns it over.
TEST_F(BudgetWindow, TheBoardTurnsTheCostsPerPersonOff)
{
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr);
    pick(budget->pagePicker(), "settings");
    ASSERT_TRUE(spinUntil([&] { return !budget->loading() && budget->report().contains("canEdit"); }));
    TestSupport::settle();
    auto* show = budget->findChild<QCheckBox*>(QStringLiteral("budgetShowPeople"));
    ASSERT_NE(show, nullptr);
    ASSERT_TRUE(show->isChecked());
    EXPECT_TRUE(budget->showPeopleBinding()) << "the switch reads the report's value";
    ASSERT_TRUE(show->isEnabled());
    show->click();
    // While the save runs the box shows the stored value and is held, so a second click sends nothing.
    ASSERT_TRUE(budget->loading());
    // Looked up again instead of using the earlier pointer, as the screen may have rebuilt its
    // page when the save began.
    auto* held = budget->findChild<QCheckBox*>(QStringLiteral("budgetShowPeople"));
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->isChecked()) << "the report's value until the reload";
    EXPECT_FALSE(held->isEnabled());
    // Qt ignores click on a disabled button. The box must therefore stay as it was, and no second
    // save can start from here.
    held->click();
    EXPECT_TRUE(held->isChecked());
    ASSERT_TRUE(spinUntil([&] { return !budget->loading() && budget->report().contains("canEdit"); }));
    TestSupport::settle();
    auto* reloaded = budget->findChild<QCheckBox*>(QStringLiteral("budgetShowPeople"));
    ASSERT_NE(reloaded, nullptr);
    EXPECT_FALSE(reloaded->isChecked());
    EXPECT_FALSE(budget->showPeopleBinding());
    EXPECT_TRUE(reloaded->isEnabled());
    // The document and the reloaded report are both checked, so the new value is known to have
    // been stored and read back, and not just kept in the widget.
    const auto stored = backend().local->firestore("demoschool")->document("budgetSettings/costs").get()->data();
    EXPECT_EQ(stored.at("showPeople"), DesktopCore::AnyValue(false));
    EXPECT_EQ(budget->report().at("showPeople"), DesktopCore::AnyValue(false));
}

// Takes one sheet through its whole life: disabled Save, bad input, a refusal by the backend, the
// question on closing, and finally a save that succeeds. The sheet and its input must survive each
// step except the deliberate discard.
TEST_F(BudgetWindow, TheEditorRefusesBadInputAndKeepsTheSheetWhenTheSaveIsRefused)
{
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr);
    auto* edit = budget->findChild<QPushButton*>(QStringLiteral("budgetEdit.organisation"));
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    auto* editor = budget->editor();
    ASSERT_NE(editor, nullptr);
    TestSupport::settle();
    // The stored 50000 cents are offered as whole euros without decimals, in the form the field
    // also accepts back.
    EXPECT_EQ(editor->amountField()->text().toStdString(), "500");
    EXPECT_EQ(editor->windowTitle().toStdString(), l10n->text("SCHOOL_BUDGET.EDIT"));
    EXPECT_FALSE(editor->hasChanges());
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "nothing typed yet";
    // The amount is unchanged here. A reason alone counts as a change and is enough to allow a
    // save.
    QTest::keyClicks(editor->reasonField(), QStringLiteral("Meer leerlingen"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    struct Case {
        const char* amount;
        const char* month;
        bool valid;
    };
    // The last row shares its amount with the one before, so there it is the month 13 alone that
    // blocks the save. The other refused amounts carry a currency sign, end in the decimal mark,
    // or are negative. The comma is accepted as the decimal mark.
    for (const auto& test : std::vector<Case>{{"€ 5", "2026-04", false}, {"12.", "2026-04", false}, {"-5", "2026-04", false},
                                              {"650,50", "2025-13", false}, {"650,50", "2026-04", true}}) {
        // Both fields are set in each round, so no row depends on what the row before left behind.
        // The state of Save is read directly after, so it must follow the text without delay.
        editor->amountField()->setText(QString::fromUtf8(test.amount));
        editor->monthField()->setText(QString::fromLatin1(test.month));
        EXPECT_EQ(editor->saveButton()->isEnabled(), test.valid) << test.amount << ' ' << test.month;
    }
    editor->reasonField()->setPlainText(QString(501, QLatin1Char('r')));
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "a 501-character reason";
    editor->reasonField()->setPlainText(QStringLiteral("Meer leerlingen"));
    // QWIDGETSIZE_MAX is Qt's value for a widget without a maximum, so the field is free to become
    // as high as its text needs.
    EXPECT_EQ(editor->reasonField()->maximumHeight(), QWIDGETSIZE_MAX) << "the reason grows with its lines";
    grab(*editor, "admin-budget-editor.png");

    // Another administrator saved meanwhile: the backend refuses the stale version, the sheet stays.
    ASSERT_TRUE(backend().local->firestore("demoschool")->document("budgets/organisation").update({{"version", DesktopCore::AnyValue(9)}}));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // Waits for the end of the save and not for the sheet to close, since here it is expected to
    // stay open.
    ASSERT_TRUE(spinUntil([&] { return !editor->saving(); }));
    TestSupport::settle();
    ASSERT_EQ(budget->editor(), editor);
    EXPECT_TRUE(editor->errorLabel()->isVisible());
    EXPECT_EQ(editor->errorLabel()->text().toStdString(), chatText("CHAT.GENERIC_ERROR"))
        << "the user's words, not the backend's code and English reason";
    EXPECT_EQ(editor->amountField()->text().toStdString(), "650,50");
    // The refused save must not have written anything: the amount is still the 50000 cents from
    // before.
    EXPECT_EQ(stored("budgets/organisation").at("budgetCents"), DesktopCore::AnyValue(50000));
    grab(*editor, "admin-budget-editor-refused.png");
    // Closing with typed input asks first; Cancel keeps the sheet and the input.
    QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_NE(editor->closeQuestion(), nullptr);
    EXPECT_EQ(editor->closeQuestion()->text().toStdString(), l10n->text("SHARED.WORKFLOW.UNSAVED_EDITOR_CHANGES_TITLE"));
    // The buttons of the question are found by name and not by their text, which depends on the
    // interface language.
    editor->closeQuestion()->findChild<QPushButton*>(QStringLiteral("budgetEditorKeep"))->click();
    TestSupport::settle();
    ASSERT_EQ(budget->editor(), editor);
    EXPECT_EQ(editor->amountField()->text().toStdString(), "650,50");
    // Qt would close a dialog on Escape without asking. Sending the key shows that this way out
    // goes through the same question as the Close button.
    QTest::keyClick(editor, Qt::Key_Escape);
    TestSupport::settle();
    ASSERT_NE(editor->closeQuestion(), nullptr) << "Escape asks the same";
    editor->closeQuestion()->findChild<QPushButton*>(QStringLiteral("budgetEditorDrop"))->click();
    ASSERT_TRUE(spinUntil([&] { return budget->editor() == nullptr; }));
    // The screen lets go of a closed sheet at once, not only once its deletion has run, so the next Edit opens one.
    ASSERT_EQ(budget->editor(), nullptr);

    // Reloaded with the fresh version, the same change saves and the card shows it.
    budget->load();
    ASSERT_TRUE(spinUntil([&] { return !budget->loading(); }));
    TestSupport::settle();
    QTest::mouseClick(budget->findChild<QPushButton*>(QStringLiteral("budgetEdit.organisation")), Qt::LeftButton);
    // The earlier sheet has been dropped, so the variable has to take the new one before it is
    // used again.
    editor = budget->editor();
    ASSERT_NE(editor, nullptr);
    editor->amountField()->setText(QStringLiteral("650,50"));
    QTest::keyClicks(editor->reasonField(), QStringLiteral("Meer leerlingen"));
    // Becomes null by itself if the sheet is deleted, so the handler below can ask whether it is
    // still there without touching a dead object.
    const QPointer<Admin::NativeBudgetEditor> watched(editor);
    // Three states: empty when the signal never came, true when the sheet was still on screen at
    // that moment, false when it was not. A plain bool could not tell a silent failure from the
    // right order.
    std::optional<bool> shownWhenSaved;
    QObject::connect(editor, &Admin::NativeBudgetEditor::saved,
                     [&] { shownWhenSaved = watched && watched->isVisible(); });
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // Ends on either outcome, a closed sheet or a finished save that left it open, so a refusal
    // fails at once at the next line instead of waiting for the time limit.
    ASSERT_TRUE(spinUntil([&] { return budget->editor() == nullptr || !budget->editor()->saving(); }));
    ASSERT_EQ(budget->editor(), nullptr) << editor->errorLabel()->text().toStdString();
    EXPECT_EQ(shownWhenSaved, std::optional<bool>(false))
        << "the sheet is dismissed before the screen hears of the save";
    ASSERT_TRUE(spinUntil([&] { return !budget->loading(); }));
    // 650,50 euros typed with a comma is stored as 65050 cents.
    EXPECT_EQ(stored("budgets/organisation").at("budgetCents"), DesktopCore::AnyValue(65050));
}

// The sheet fills in the target's amount and the screen's month once it is on screen; its Close, and
// Qt's own close of the window, drop an untouched sheet at once and ask first once something is typed.
TEST_F(BudgetWindow, TheEditorFillsInWhenShownAndClosesAtOnceOnlyWhenUntouched)
{
    ASSERT_NE(openBudget(), nullptr);
    auto& admin = consoleScreen->workspace()->admin();
    // Makes a sheet apart from the screen, so its first showing and its closing can be tried
    // without a load or a save around it. Each call gives an untouched one.
    const auto makeSheet = [&] {
        return std::make_unique<Admin::NativeBudgetEditor>(
            admin, *l10n, Admin::NativeBudgetTarget{.title = QStringLiteral("Organisatie"), .data = {{"budgetCents", DesktopCore::AnyValue(50000)}}, .school = {}},
            "2026-04");
    };
    {
        const auto sheet = makeSheet();
        EXPECT_TRUE(sheet->amountField()->text().isEmpty()) << "filled in when it comes on screen, not before";
        EXPECT_TRUE(sheet->monthField()->text().isEmpty());
        // open shows the sheet and returns at once, unlike exec, which would block the test. The
        // fields are expected to be filled by the time it returns.
        sheet->open();
        EXPECT_EQ(sheet->amountField()->text().toStdString(), "500");
        EXPECT_EQ(sheet->monthField()->text().toStdString(), "2026-04");
        EXPECT_TRUE(sheet->reasonField()->toPlainText().isEmpty());
        // Filling in the fields must not count as typing. If it did, even an untouched sheet would
        // ask before closing.
        EXPECT_FALSE(sheet->hasChanges());
    }
    struct Case {
        const char* name;
        std::function<void(Admin::NativeBudgetEditor&)> close;
    };
    // The sheet has a close of its own that hides Qt's. The cast to QWidget reaches Qt's version,
    // which is the one a window's close button ends up in. Escape is the third way, and all three
    // must behave the same.
    const std::vector<Case> cases{
        {"the sheet's Close", [](Admin::NativeBudgetEditor& sheet) { sheet.close(); }},
        {"the window's close", [](Admin::NativeBudgetEditor& sheet) { static_cast<QWidget&>(sheet).close(); }},
        {"Escape", [](Admin::NativeBudgetEditor& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
    };
    for (const auto& test : cases) {
        // Each way of closing is tried on two sheets: an untouched one, which must vanish without
        // a question, and one with a typed reason, which must stay until the question is answered.
        const auto untouched = makeSheet();
        untouched->open();
        test.close(*untouched);
        EXPECT_FALSE(untouched->isVisible()) << test.name;
        EXPECT_EQ(untouched->closeQuestion(), nullptr) << test.name;

        const auto typed = makeSheet();
        typed->open();
        QTest::keyClicks(typed->reasonField(), QStringLiteral("Meer leerlingen"));
        test.close(*typed);
        TestSupport::settle();
        ASSERT_NE(typed->closeQuestion(), nullptr) << test.name;
        EXPECT_TRUE(typed->isVisible()) << test.name;
        typed->closeQuestion()->findChild<QPushButton*>(QStringLiteral("budgetEditorDrop"))->click();
        // Waited for, since the sheet need not be gone in the same moment the answer is clicked.
        EXPECT_TRUE(spinUntil([&] { return !typed->isVisible(); })) << test.name;
    }
}

// Input typed into the open editor outlasts a change of the interface language: the screen holding
// the editor is kept, not built again; an untouched editor holds nothing to keep.
TEST_F(BudgetWindow, TheEditorsTypedInputOutlastsALanguageChange)
{
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr);
    // A plain pointer would not show that the screen was deleted. This one turns null, which is
    // how the test notices a rebuild.
    const QPointer<Admin::NativeBudgetView> kept(budget);
    auto* edit = budget->findChild<QPushButton*>(QStringLiteral("budgetEdit.organisation"));
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return budget->editor() && budget->editor()->isVisible(); }));
    // The screen tells of unsaved input through this property. It is checked in all three states:
    // before typing, after typing, and after the sheet was dropped.
    EXPECT_FALSE(budget->property("unsavedEdits").toBool()) << "nothing typed yet";
    const QPointer<Admin::NativeBudgetEditor> editor(budget->editor());
    QTest::keyClicks(editor->reasonField(), QStringLiteral("Meer leerlingen"));
    EXPECT_TRUE(budget->property("unsavedEdits").toBool());

    // Switches to whichever of the two languages is not in use, so the language really changes
    // whatever the test started with.
    language->choose(language->value() == "en" ? "nl" : "en");
    // Runs the deletions that are still queued. Without it a replaced screen could linger, and the
    // check below would pass too early.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TestSupport::settle();
    ASSERT_FALSE(kept.isNull()) << "the screen with the open editor stays";
    EXPECT_EQ(consoleScreen->currentScreen(), kept.data());
    ASSERT_FALSE(editor.isNull());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->reasonField()->toPlainText(), QStringLiteral("Meer leerlingen"));

    editor->close();
    TestSupport::settle();
    ASSERT_NE(editor->closeQuestion(), nullptr);
    editor->closeQuestion()->findChild<QPushButton*>(QStringLiteral("budgetEditorDrop"))->click();
    ASSERT_TRUE(spinUntil([&] { return kept->editor() == nullptr; }));
    EXPECT_FALSE(kept->property("unsavedEdits").toBool()) << "the input is gone with the sheet";
}

// Opens the history from the card and reads its entries. The oldest entry is used for the check
// because what it replaced is known: nothing, which reads as not set before the new amount of 400
// euros.
TEST_F(BudgetWindow, ABudgetsHistoryOpensInItsOwnSheet)
{
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr);
    auto* history = budget->findChild<QPushButton*>(QStringLiteral("budgetHistory.organisation"));
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isFlat()) << "a borderless button, as Edit beside it";
    QTest::mouseClick(history, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return budget->historySheet() != nullptr; })) << budget->errorLabel()->text().toStdString();
    auto* sheet = budget->historySheet();
    TestSupport::settle();
    QStringList entries;
    for (auto* box : sheet->findChildren<QGroupBox*>())
        if (box->property("budgetHistoryEntry").toBool()) entries << cardText(*box);
    ASSERT_FALSE(entries.isEmpty());
    // Newest first: the first budget ever set is the last entry and replaced nothing.
    EXPECT_TRUE(entries.back().contains(QStringLiteral("Eerste budget"))) << entries.join('\n').toStdString();
    EXPECT_TRUE(entries.back().contains(QString::fromStdString(
        l10n->text("SCHOOL_BUDGET.HISTORY_CHANGE", {{"old", l10n->text("SCHOOL_BUDGET.NOT_SET")}, {"new", money("400").toStdString()}, {"month", "2025-09"}}))))
        << entries.back().toStdString();
    grab(*sheet, "admin-budget-history.png");
    // Asked again while the sheet is open, the history is read again and its new sheet replaces the old one.
    const QPointer<QDialog> older(sheet);
    history->click();
    // Waits for a sheet that is there and is not the earlier one. Testing for a sheet alone would
    // succeed at once with the old one.
    ASSERT_TRUE(spinUntil([&] { return budget->historySheet() != nullptr && budget->historySheet() != older.data(); }));
    // The old sheet may already be deleted or may only be hidden, depending on when its deletion
    // runs. Both are accepted; still being on screen is not.
    EXPECT_TRUE(!older || !older->isVisible()) << "one history sheet at a time";
    sheet = budget->historySheet();
    sheet->reject();
    // The screen must let go of the sheet in the same step, without any waiting. A later wait for
    // a new sheet would otherwise find this one.
    EXPECT_EQ(budget->historySheet(), nullptr) << "a closed sheet is let go at once";
}

// A "history" that is not a list of records only opens an empty sheet: no entry is taken from a
// list that also holds something else.
TEST_F(BudgetWindow, AHistoryOfAnotherFormOpensEmpty)
{
    // The screen is loaded with the real report first, so its card and History button stand before
    // the replies of another form are put in place.
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr);
    using DesktopCore::AnyValue;
    // A complete entry. In the first two cases it is the surrounding form that makes the reply
    // unusable, not the entry itself.
    const auto entry = AnyValue::map({{"changedAt", AnyValue("2026-02-01T09:00:00Z")}, {"actor", AnyValue("demo-bestuur")},
                                      {"reason", AnyValue("Half leesbaar")}, {"from", AnyValue("2026-02")}});
    const struct {
        const char* name;
        AnyValue reply;
    } cases[] = {
        {"records and a number", AnyValue::map({{"history", AnyValue::array({entry, AnyValue(std::int64_t{5})})}})},
        {"a record, not a list", AnyValue::map({{"history", entry}})},
        {"no history", AnyValue::map({})},
    };
    // The suite's other tests meet the real report again, however this one ends.
    const std::shared_ptr<void> restore(nullptr, [](void*) { CloudBackend::registerBudgetFunctions(backend().local); });
    for (const auto& item : cases) {
        // Registered anew for each case and answering each call the same way, whatever part is
        // asked for. That is enough, since opening the history is the only thing asked from here
        // on.
        backend().local->functionRegistry().registerFunction(
            "getSchoolBudgetReport",
            [reply = item.reply](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
                -> std::expected<AnyValue, CloudBackend::BackendError> { return reply; });
        QTest::mouseClick(budget->findChild<QPushButton*>(QStringLiteral("budgetHistory.organisation")), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return budget->historySheet() != nullptr; })) << item.name;
        auto* sheet = budget->historySheet();
        int entries = 0;
        for (auto* box : sheet->findChildren<QGroupBox*>())
            entries += box->property("budgetHistoryEntry").toBool() ? 1 : 0;
        EXPECT_EQ(entries, 0) << item.name;
        // The sheet is closed and seen to be let go before the next round. Otherwise the wait in
        // that round would end at once on this sheet.
        sheet->reject();
        ASSERT_EQ(budget->historySheet(), nullptr) << item.name;
    }
}

// Without the right to change budgets a card offers no Edit, yet its History is there and opens.
TEST_F(BudgetWindow, ACardWithoutEditRightsStillOffersItsHistory)
{
    // A report for a user who may look but not change: both rights are false while the figures and
    // a history are present. The cards must drop their Edit button and keep History.
    auto& registry = backend().local->functionRegistry();
    registry.registerFunction("getSchoolBudgetReport", [](const DesktopCore::AnyValue& request, const CloudBackend::CallContext&,
                                                          const CloudBackend::StreamMessageHandler&)
                                  -> std::expected<DesktopCore::AnyValue, CloudBackend::BackendError> {
        using DesktopCore::AnyValue;
        const auto* payload = CloudBackend::callPayload(request).mapValue();
        const auto* named = payload && payload->contains("part") ? payload->at("part").stringValue() : nullptr;
        const std::string part = named ? *named : std::string();
        if (part == "history")
            return AnyValue::map({{"history", AnyValue::array({AnyValue::map({{"changedAt", AnyValue("2026-02-01T09:00:00Z")},
                                                                                {"actor", AnyValue("demo-bestuur")},
                                                                                {"reason", AnyValue("Alleen ter inzage")},
                                                                                {"newBudgetCents", AnyValue(std::int64_t{20000})},
                                                                                {"from", AnyValue("2026-02")}})})}});
        // Parts other than the main reply and the history are left empty, as the cards don't need
        // them.
        if (!part.empty()) return AnyValue::map({});
        // The figures agree with each other: 20000 cents are 200 euros, and 200 - 12.5 leaves
        // 187.5. Only a school's row also gets an id and a name; the organisation's card takes its
        // title from the translations.
        const auto figures = [](const char* school) {
            auto map = AnyValue::Map{{"measuredEur", AnyValue(12.5)}, {"requests", AnyValue(std::int64_t{4})},
                                     {"budgetCents", AnyValue(std::int64_t{20000})}, {"remainingEur", AnyValue(187.5)}};
            if (*school) {
                map["schoolId"] = AnyValue(school);
                map["schoolName"] = AnyValue("Hoofdlocatie");
            }
            return AnyValue(std::move(map));
        };
        return AnyValue::map({{"organisation", figures("")}, {"canEditOrganisation", AnyValue(false)},
                              {"rows", AnyValue::array({figures("hoofdlocatie")})}, {"canEdit", AnyValue(false)},
                              {"usageAvailable", AnyValue(true)}});
    });
    // The suite's other tests meet the real report again, however this one ends.
    const std::shared_ptr<void> restore(nullptr, [](void*) { CloudBackend::registerBudgetFunctions(backend().local); });
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr);
    for (const auto* card : {"organisation", "hoofdlocatie"}) {
        auto* shown = budget->findChild<QGroupBox*>(QStringLiteral("budgetCard.") + QLatin1String(card));
        ASSERT_NE(shown, nullptr) << card;
        // Searched within the card, not the whole screen, so the result holds for this card alone.
        EXPECT_EQ(shown->findChild<QPushButton*>(QStringLiteral("budgetEdit.") + QLatin1String(card)), nullptr) << card;
        auto* history = shown->findChild<QPushButton*>(QStringLiteral("budgetHistory.") + QLatin1String(card));
        ASSERT_NE(history, nullptr) << card;
        EXPECT_TRUE(history->isVisible()) << card;
        EXPECT_TRUE(history->isFlat()) << card;
        // The card opens with its measured block, headed by its title.
        QWidget* block = nullptr;
        // The block is known by its property. Its labels then come in the order title, measured
        // amount, requests, which the checks by index below rely on.
        for (auto* child : shown->findChildren<QWidget*>())
            if (child->property("measuredLines").toBool()) block = child;
        ASSERT_NE(block, nullptr) << card;
        const auto lines = block->findChildren<QLabel*>();
        ASSERT_GE(lines.size(), 3) << card;
        EXPECT_EQ(lines[0]->text(), std::string_view(card) == "organisation" ? QString::fromStdString(l10n->text("SCHOOL_BUDGET.ORGANISATION"))
                                                                              : QStringLiteral("Hoofdlocatie"));
        EXPECT_TRUE(lines[0]->font().bold()) << card;
        EXPECT_EQ(lines[1]->text(), QString::fromStdString(l10n->text("SCHOOL_BUDGET.MEASURED")) + QStringLiteral(": ") + money("12.5"));
        EXPECT_EQ(lines[2]->text(), QString::fromStdString(l10n->text("SCHOOL_BUDGET.REQUESTS")) + QStringLiteral(": 4"));
        EXPECT_EQ(history->text().toStdString(), l10n->text("SCHOOL_BUDGET.HISTORY"));
        EXPECT_TRUE(cardText(*shown).contains(money("12.5"))) << cardText(*shown).toStdString();
    }
    grab(*window, "admin-budget-read-only.png");
    QTest::mouseClick(budget->findChild<QPushButton*>(QStringLiteral("budgetHistory.hoofdlocatie")), Qt::LeftButton);
    // The outcome is kept and judged at the end. When the sheet did not open, its contents are
    // skipped and the last line reports the screen's error text.
    const bool opened = spinUntil([&] { return budget->historySheet() != nullptr; });
    if (opened) {
        TestSupport::settle();
        EXPECT_TRUE(cardText(*budget->historySheet()).contains(QStringLiteral("Alleen ter inzage")));
        grab(*budget->historySheet(), "admin-budget-read-only-history.png");
        budget->historySheet()->reject();
    }
    EXPECT_TRUE(opened) << budget->errorLabel()->text().toStdString();
}

// Looks people up by address. A pupil can't have a budget of their own, so finding one gives a
// message and no sheet, while a member of staff opens in the editor. The page's order is checked
// first, as the search stands between the defaults and the people.
TEST_F(BudgetWindow, AStaffMemberFoundByAddressOpensInTheEditorAndAPupilDoesNot)
{
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr);
    pick(budget->pagePicker(), "people");
    ASSERT_TRUE(spinUntil([&] { return !budget->loading(); }));
    TestSupport::settle();
    ASSERT_TRUE(budget->personEmail()->isVisible());
    // The search stands after the note and the role defaults and before the people, whose buttons are borderless.
    const auto top = [&](const QWidget* widget) { return widget->mapTo(budget, QPoint(0, 0)).y(); };
    auto* defaults = budget->findChild<QGroupBox*>(QStringLiteral("budgetRoleDefaults"));
    auto* firstPerson = budget->findChild<QGroupBox*>(QStringLiteral("budgetPerson.0"));
    ASSERT_NE(defaults, nullptr);
    ASSERT_NE(firstPerson, nullptr);
    // The upper edge plus the height less one is the last row of pixels the defaults take up, so
    // the search must begin below it.
    EXPECT_GT(top(budget->personEmail()), top(defaults) + defaults->height() - 1);
    EXPECT_LT(top(budget->personEmail()), top(firstPerson));
    auto* edit = budget->findChild<QPushButton*>(QStringLiteral("budgetEditPerson.demo-docent"));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isFlat());
    EXPECT_TRUE(budget->findChild<QPushButton*>(QStringLiteral("budgetHistoryPerson.demo-docent"))->isFlat());
    // Typed in two pieces, to see the button change from disabled to enabled at the moment the
    // address has its @.
    QTest::keyClicks(budget->personEmail(), QStringLiteral("leerling"));
    EXPECT_FALSE(budget->findButton()->isEnabled()) << "no address without @";
    QTest::keyClicks(budget->personEmail(), QStringLiteral("@demoschool.test"));
    ASSERT_TRUE(budget->findButton()->isEnabled());
    budget->findButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !budget->loading(); }));
    TestSupport::settle();
    EXPECT_EQ(budget->editor(), nullptr);
    EXPECT_EQ(budget->errorLabel()->text().toStdString(), l10n->text("SCHOOL_BUDGET.NO_PUPIL_EXCEPTION"));

    // Spaces in front and a line end behind, as a pasted address may have. The person is still
    // found, so the lookup disregards them, while the field keeps what was entered.
    budget->personEmail()->setText(QStringLiteral("  docent@demoschool.test\n"));
    budget->findButton()->click();
    ASSERT_TRUE(spinUntil([&] { return budget->editor() != nullptr; })) << budget->errorLabel()->text().toStdString();
    TestSupport::settle();
    EXPECT_TRUE(budget->personEmail()->text().startsWith(QStringLiteral("  docent@"))) << "the address stays as typed";
    // The message about the pupil from the search before must be gone once a search succeeds.
    EXPECT_FALSE(budget->errorLabel()->isVisible());
    grab(*window, "admin-budget-person-found.png");
    budget->editor()->reject();
}

TEST_F(BudgetWindow, TheChatPageCountsMessagesImagesAndAccountsFromTheChatReport)
{
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr);
    pick(budget->pagePicker(), "chat");
    ASSERT_TRUE(spinUntil([&] { return !budget->loading(); }));
    TestSupport::settle();
    ASSERT_FALSE(budget->errorLabel()->isVisible()) << budget->errorLabel()->text().toStdString();
    EXPECT_TRUE(budget->report().contains("messages")) << "the chat report, not the budget report";
    auto* box = budget->findChild<QGroupBox*>(QStringLiteral("budgetChat"));
    ASSERT_NE(box, nullptr);
    const auto shown = cardText(*box);
    // The expected number is taken from the loaded report and not written out, so the check does
    // not depend on how many messages the demo data holds. The value is optional, and a report
    // whose count is no whole number fails here.
    const auto messages = budget->report().at("messages").intValue();
    ASSERT_TRUE(messages);
    EXPECT_TRUE(shown.contains(QString::number(*messages))) << shown.toStdString();
    grab(*window, "admin-budget-chat.png");
}

TEST_F(BudgetWindow, RoleDefaultsOfTheOrganisationAndTheSchoolOpenInTheEditor)
{
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr);
    // The school is picked before the page: the second set of defaults is for one school and needs
    // a school to belong to. Each pick starts a load, so each is waited for.
    pick(budget->schoolPicker(), "hoofdlocatie");
    ASSERT_TRUE(spinUntil([&] { return !budget->loading(); }));
    pick(budget->pagePicker(), "people");
    ASSERT_TRUE(spinUntil([&] { return !budget->loading() && budget->report().contains("roleDefaults"); }));
    TestSupport::settle();
    auto* organisation = budget->findChild<QGroupBox*>(QStringLiteral("budgetRoleDefaults"));
    auto* school = budget->findChild<QGroupBox*>(QStringLiteral("budgetSchoolRoleDefaults"));
    ASSERT_TRUE(organisation && school);
    EXPECT_TRUE(cardText(*organisation).contains(QString::fromStdString(l10n->text("SCHOOL_BUDGET.PUPILS_HINT"))));
    // The board edits both levels; a school default without its own amount says what it follows.
    ASSERT_NE(organisation->findChild<QPushButton*>(QStringLiteral("budgetEditRole.role.docent")), nullptr);
    // Both boxes hold a button for the teacher's role. The object name tells the levels apart,
    // "role" for the organisation and "schoolRole" for the school, and the search is limited to
    // the box.
    auto* edit = school->findChild<QPushButton*>(QStringLiteral("budgetEditRole.schoolRole.docent"));
    ASSERT_NE(edit, nullptr);
    edit->click();
    ASSERT_NE(budget->editor(), nullptr);
    EXPECT_EQ(budget->editor()->windowTitle().isEmpty(), false);
    budget->editor()->reject();
}

TEST_F(BudgetWindow, InArabicTheBudgetScreenIsMirrored)
{
    // Chosen before the screen is opened, so the screen is built in Arabic from the start. The
    // assertion after it makes sure that the direction really changed.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* budget = openBudget();
    ASSERT_NE(budget, nullptr);
    auto* organisation = budget->findChild<QGroupBox*>(QStringLiteral("budgetCard.organisation"));
    ASSERT_NE(organisation, nullptr);
    EXPECT_EQ(organisation->layoutDirection(), Qt::RightToLeft);
    // The measured block's lines sit at the leading edge, the right, beginning with the title.
    int lines = 0;
    for (auto* value : organisation->findChildren<QLabel*>()) {
        // Other labels of the card, outside the measured block, are not bound to this alignment
        // and are passed over.
        if (!value->parentWidget()->property("measuredLines").toBool()) continue;
        if (lines++ == 0) {
            EXPECT_EQ(value->text().toStdString(), l10n->text("SCHOOL_BUDGET.ORGANISATION"));
        }
        // In a right-to-left layout Qt swaps left and right alignment. Only with AlignAbsolute
        // does AlignRight mean the real right edge, so the two flags have to be there together.
        EXPECT_TRUE(value->alignment() & Qt::AlignRight) << value->text().toStdString();
        EXPECT_TRUE(value->alignment() & Qt::AlignAbsolute) << value->text().toStdString();
    }
    // The title and at least two lines. It also proves that the loop did not skip every label.
    EXPECT_GE(lines, 3);
    // The amounts stay in the system's form, not in the interface language's.
    EXPECT_TRUE(cardText(*organisation).contains(money("500"))) << cardText(*organisation).toStdString();
    // The same amount as the Arabic interface would write it. If the test ran on a system with
    // Arabic settings the two forms would be equal, and the check that this one is absent would
    // contradict the one before it.
    const auto arabic = moneyIn("500", TranslationLanguage::platformForm("ar"));
    ASSERT_NE(arabic, money("500")) << "the two forms differ, so the check below tells them apart";
    EXPECT_FALSE(cardText(*organisation).contains(arabic)) << cardText(*organisation).toStdString();
    grab(*window, "admin-budget-overview-ar.png");
    pick(budget->pagePicker(), "alerts");
    ASSERT_TRUE(spinUntil([&] { return !budget->loading() && budget->report().contains("alerts"); }));
    grab(*window, "admin-budget-alerts-ar.png");
}

// The logbook's tests reuse the budget fixture for its setup and its registered screens, and
// change only who is signed in. It is done in the constructor, which GoogleTest runs before SetUp,
// so the console meets this user from the start.
class PlatformLogbookWindow : public BudgetWindow {
protected:
    PlatformLogbookWindow() { signInAs(AdminTesting::platformStaff); }
};

// The route "logboek" lists the signed-in staff member's own entries of the chosen hours, newest
// first, titled as stored; the search filters them on the device.
TEST_F(PlatformLogbookWindow, TheOwnLogbookListsTheRecentEntriesOfTheSignedInUser)
{
    auto* logbook = qobject_cast<Admin::NativeLogbookView*>(openRoute(Admin::AdminRoute::logboek));
    ASSERT_NE(logbook, nullptr);
    ASSERT_NE(consoleScreen, nullptr);
    const auto& admin = consoleScreen->workspace()->admin();
    // Taken once, so the ages of all entries count from the same moment and their order can't
    // shift while they are written.
    const auto now = std::chrono::system_clock::now();
    // Stores one entry in the form the logbook reads: the function, the message, and a block of
    // details with the tenant, the writer and the moment. An assertion inside a lambda leaves only
    // the lambda, so the calls are wrapped to stop the test as well.
    const auto write = [&](const char* id, const char* function, const char* message, std::chrono::minutes ago, const std::string& by) {
        DesktopCore::AnyValue::Map meta{{"env", DesktopCore::AnyValue("production")},
                                        {"locale", DesktopCore::AnyValue(admin.tenant().tenant)},
                                        {"schema", DesktopCore::AnyValue("logboeken")},
                                        {"createdBy", DesktopCore::AnyValue(by)},
                                        {"createdDate", DesktopCore::AnyValue(DesktopCore::Timestamp::fromTimePoint(now - ago))}};
        ASSERT_TRUE(backend().local->firestore()->document(std::string("logboeken/") + id).set(
            {{"functieNaam", DesktopCore::AnyValue(function)}, {"bericht", DesktopCore::AnyValue(message)}, {"_fl_meta_", DesktopCore::AnyValue(meta)}}));
    };
    // The ages are chosen around the hours tried below. 200 minutes lies outside three hours (180)
    // and inside four (240). The entry of another person is the newest of all, so if it were not
    // filtered out it would head the list.
    ASSERT_NO_FATAL_FAILURE(write("eigen-nieuw", "saveSchoolBudget", "Budget gewijzigd", std::chrono::minutes(10), admin.uid()));
    ASSERT_NO_FATAL_FAILURE(write("eigen-oud", "acknowledgeBudgetAlerts", "Meldingen gezien", std::chrono::minutes(200), admin.uid()));
    ASSERT_NO_FATAL_FAILURE(write("ander", "updateInvoice", "Niet van mij", std::chrono::minutes(5), "iemand-anders"));
    const auto titles = [&] {
        std::vector<std::string> shown;
        for (const auto& view : logbook->entries()) shown.push_back(view.title);
        return shown;
    };
    // The search field comes before the filters.
    const auto top = [&](QWidget* widget) { return widget->mapTo(logbook, QPoint()).y(); };
    EXPECT_LT(top(logbook->searchField()), top(logbook->hoursField()));
    // Each step of the hours reads the window again.
    logbook->hoursField()->setValue(3);
    ASSERT_TRUE(spinUntil([&] { return titles() == std::vector<std::string>{"saveSchoolBudget"}; })) << "three hours, own entries only";
    logbook->hoursField()->setValue(4);
    ASSERT_TRUE(spinUntil([&] { return titles() == std::vector<std::string>{"saveSchoolBudget", "acknowledgeBudgetAlerts"}; }))
        << "newest first, the older one within four hours";
    QTest::keyClicks(logbook->searchField(), QStringLiteral("gezien"));
    // Read straight after the typing with no waiting, which is possible only because no call to
    // the backend is involved.
    EXPECT_EQ(titles(), std::vector<std::string>{"acknowledgeBudgetAlerts"}) << "the search filters on the device";
    EXPECT_EQ(logbook->hoursField()->text().toStdString(), "4 " + l10n->text("NATIVE.LOG_HOURS")) << "the stepper reads as the hours and their unit";
    TestSupport::settle();
    grab(*window, "admin-logbook-own.png");
    // The row leads on: choosing it pushes the entry's page onto the console's navigation, titled
    // with the entry's title as written, and the console's back returns to the list as it was left.
    ASSERT_EQ(logbook->list()->count(), 1);
    auto* row = logbook->list()->itemWidget(logbook->list()->item(0));
    ASSERT_NE(row, nullptr);
    EXPECT_NE(row->findChild<QLabel*>(QStringLiteral("logbookRowDisclosure")), nullptr) << "the row shows that it leads on";
    // Counted beforehand and compared after the click, since the window may already hold dialogs
    // that have nothing to do with the row.
    const auto dialogsBefore = window->findChildren<QDialog*>().size();
    auto* consoleTitle = consoleScreen->findChild<QLabel*>(QStringLiteral("adminTitle"));
    ASSERT_NE(consoleTitle, nullptr);
    const auto routeTitle = consoleTitle->text();
    // visualItemRect is given in the coordinates of the list's viewport, so the click goes to the
    // viewport and not to the list itself.
    QTest::mouseClick(logbook->list()->viewport(), Qt::LeftButton, {}, logbook->list()->visualItemRect(logbook->list()->item(0)).center());
    TestSupport::settle();
    EXPECT_EQ(window->findChildren<QDialog*>().size(), dialogsBefore) << "no window opens over the screen";
    auto* page = consoleScreen->currentScreen();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->objectName(), QStringLiteral("logbookEntry")) << "the entry's page is on top of the console's stack";
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("logbookEntryMessage"))->text().toStdString(), "Meldingen gezien");
    EXPECT_EQ(consoleTitle->text().toStdString(), "acknowledgeBudgetAlerts") << "the page is titled with the entry's title";
    ASSERT_TRUE(consoleScreen->backButton()->isVisible());
    grab(*window, "admin-logbook-entry-pushed.png");
    consoleScreen->backButton()->click();
    TestSupport::settle();
    EXPECT_EQ(consoleScreen->currentScreen(), logbook) << "back returns to the list";
    EXPECT_EQ(logbook->searchField()->text(), QStringLiteral("gezien")) << "the list is as it was left";
    EXPECT_EQ(consoleTitle->text(), routeTitle);
    EXPECT_FALSE(consoleScreen->backButton()->isVisible());
    // Shown again, the list reloads; then Enter on the selected row leads on as a click does.
    auto* progress = logbook->findChild<QProgressBar*>(QStringLiteral("logbookProgress"));
    ASSERT_NE(progress, nullptr);
    // Coming back into view makes the list load again. A key sent before that has ended could meet
    // a list that is about to be refilled.
    ASSERT_TRUE(spinUntil([&] { return !progress->isVisible() && logbook->list()->count() == 1; }));
    logbook->list()->setFocus();
    logbook->list()->setCurrentRow(0);
    QTest::keyClick(logbook->list(), Qt::Key_Return);
    TestSupport::settle();
    ASSERT_EQ(consoleScreen->currentScreen()->objectName(), QStringLiteral("logbookEntry")) << "Enter opens the entry";
    consoleScreen->backButton()->click();
    TestSupport::settle();
    // A search that matches none of the loaded entries lists nothing; the empty text is for an empty logbook.
    QTest::keyClicks(logbook->searchField(), QStringLiteral("zzz"));
    EXPECT_TRUE(titles().empty());
    // The entries are still loaded and only filtered out. A row with the text for an empty logbook
    // would count as 1 here.
    EXPECT_EQ(logbook->list()->count(), 0) << "no empty-logbook text while entries are loaded";

}

// A logged message is mostly one long paragraph: the row cuts it to three wrapped lines, the first
// whole and the last ending in an ellipsis, and the entry's page shows it whole.
TEST_F(PlatformLogbookWindow, ALongMessageIsCutToThreeWrappedLinesInTheRowAndShownWholeOnItsPage)
{
    auto* logbook = qobject_cast<Admin::NativeLogbookView*>(openRoute(Admin::AdminRoute::logboek));
    ASSERT_NE(logbook, nullptr);
    const auto& admin = consoleScreen->workspace()->admin();
    std::string message;
    // Grows until it holds at least 600 characters, far more than three lines of a row. The
    // numbered words make each stretch differ, so the start of the shown text proves that it was
    // cut at the end.
    for (int word = 1; message.size() < 600; ++word) message += "woord" + std::to_string(word) + " alfa beta gamma delta ";
    // Takes off the trailing space, so the text can be compared exactly with what the entry's page
    // shows.
    message.pop_back();
    DesktopCore::AnyValue::Map meta{{"env", DesktopCore::AnyValue("production")},
                                    {"locale", DesktopCore::AnyValue(admin.tenant().tenant)},
                                    {"schema", DesktopCore::AnyValue("logboeken")},
                                    {"createdBy", DesktopCore::AnyValue(admin.uid())},
                                    {"createdDate", DesktopCore::AnyValue(DesktopCore::Timestamp::fromTimePoint(
                                                        std::chrono::system_clock::now() - std::chrono::minutes(10)))}};
    ASSERT_TRUE(backend().local->firestore()->document("logboeken/lang").set(
        {{"functieNaam", DesktopCore::AnyValue("saveSchoolBudget")}, {"bericht", DesktopCore::AnyValue(message)}, {"_fl_meta_", DesktopCore::AnyValue(meta)}}));
    // The entry was written after the screen had opened. Moving the hours by one step makes the
    // list read again; the entry is ten minutes old, so it falls within the window.
    logbook->hoursField()->setValue(logbook->hoursField()->value() + 1);
    ASSERT_TRUE(spinUntil([&] { return logbook->entries().size() == 1 && logbook->list()->count() == 1; }));
    TestSupport::settle();
    auto* list = logbook->list();
    auto* row = list->itemWidget(list->item(0));
    ASSERT_NE(row, nullptr);
    auto* label = row->findChild<QLabel*>(QStringLiteral("logbookRowMessage"));
    ASSERT_NE(label, nullptr);
    grab(*window, "admin-logbook-long-message.png");
    const auto shown = label->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("woord1 alfa"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\u2026"))) << shown.toStdString();
    // What the label shows fits its box in three lines, so no line is clipped.
    const QFontMetrics metrics(label->font());
    const auto box = label->contentsRect();
    // Measures the height the shown text needs when it is wrapped at the label's width. The
    // rectangle is made far higher than any text, so that only the width limits it.
    const auto needed = metrics.boundingRect(QRect(0, 0, box.width(), 100000), Qt::TextWordWrap, shown).height();
    EXPECT_LE(needed, 3 * metrics.lineSpacing()) << shown.toStdString();
    EXPECT_GE(box.height(), needed) << "the label is as high as its lines";
    // Maps the label's lower edge to the row. The label could be high enough for its own lines and
    // still be cut off by a row that is too low.
    EXPECT_LE(label->mapTo(row, QPoint(0, label->height())).y(), row->height()) << "the row holds the label whole";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    TestSupport::settle();
    auto* page = consoleScreen->currentScreen();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->objectName(), QStringLiteral("logbookEntry"));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("logbookEntryMessage"))->text().toStdString(), message) << "the page shows it whole";
}

// First checks that the route gives the own logbook, then builds the system form by hand and takes
// it through searching, opening an entry, and the day bounds. The route's screen stays in the
// console meanwhile, and is what the Back button has to return to.
TEST_F(PlatformLogbookWindow, TheRouteOpensTheOwnFormAndTheSystemFormSearchesAllEnvironments)
{
    auto* route = qobject_cast<Admin::NativeLogbookView*>(openRoute(Admin::AdminRoute::logboek));
    ASSERT_NE(route, nullptr) << "the route logboek shows the logbook, not the placeholder";
    EXPECT_FALSE(route->system()) << "the route opens the own entries";
    EXPECT_EQ(route->windowTitle().toStdString(), l10n->text("LOGBOOK.TITLE")) << "titled as the own logbook";
    // A failure is shown verbatim, never read as markup.
    auto* error = route->findChild<QLabel*>(QStringLiteral("logbookError"));
    ASSERT_NE(error, nullptr);
    // With Qt's automatic text format a message that looks like markup would be rendered as such.
    // Plain text shows it letter for letter.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    for (auto* box : route->findChildren<QCheckBox*>()) EXPECT_FALSE(box->isVisible()) << "nothing turns the route into the system form";

    // The system form, made as the logbook with `system` on.
    auto* workspace = consoleScreen->workspace();
    // Hands the pages this view opens to the console's workspace. That is why an entry opened from
    // the separate view still appears in the console.
    const auto push = [workspace](std::string title, Admin::AdminPageMaker maker) { workspace->pushPage(std::move(title), std::move(maker)); };
    // Made without a parent, as a window of its own next to the console, so the test has to own
    // it.
    auto shown = std::make_unique<Admin::NativeLogbookView>(workspace->admin(), true, *l10n, push);
    auto* logbook = shown.get();
    logbook->resize(900, 700);
    logbook->show();
    ASSERT_TRUE(logbook->system());
    EXPECT_EQ(logbook->windowTitle().toStdString(), l10n->text("SYSTEM_LOGBOOK.MENU_TITLE")) << "titled as the platform's logbook";
    EXPECT_TRUE(logbook->searchField()->placeholderText().isEmpty()) << "the search field has no prompt";
    auto* type = logbook->findChild<QComboBox*>(QStringLiteral("logbookType"));
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(type->count(), 3);
    for (int i = 0; i < type->count(); ++i)
        EXPECT_EQ(type->itemText(i).toStdString(), l10n->text("SYSTEM_LOGBOOK." + type->itemData(i).toString().toUpper().toStdString()));
    // Both conditions are needed: the list of entries belongs to a finished search only when
    // nothing is loading.
    ASSERT_TRUE(spinUntil([&] { return !logbook->search()->loading() && logbook->search()->entries().size() == 4; }));
    TestSupport::settle();
    EXPECT_EQ(logbook->list()->count(), 4);
    grab(*logbook, "admin-logbook-system.png");
    // Rows are titled with the entry's function as stored and carry their moment in local form, not
    // the stored ISO text.
    const QRegularExpression iso(QStringLiteral("\\d{4}-\\d{2}-\\d{2}T"));
    // Each entry must carry a moment, because one is read without a check below to build the
    // expected text.
    for (const auto& view : logbook->entries()) ASSERT_TRUE(view.time.has_value()) << view.title;
    for (auto* label : logbook->list()->findChildren<QLabel*>()) EXPECT_FALSE(iso.match(label->text()).hasMatch()) << label->text().toStdString();
    const auto seen = std::ranges::find(logbook->entries(), std::string("acknowledgeBudgetAlerts"), &Admin::LogbookEntryView::title);
    ASSERT_NE(seen, logbook->entries().end()) << "the function's name is the title";
    const auto moment = QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(seen->time->time_since_epoch()).count());
    bool timeShown = false;
    // The list holds many labels and it is not known which one carries the moment, so it is enough
    // that one of them equals the expected text exactly.
    for (auto* label : logbook->list()->findChildren<QLabel*>())
        timeShown = timeShown || label->text() == QLocale().toString(moment.toLocalTime(), QLocale::ShortFormat);
    EXPECT_TRUE(timeShown) << "the moment in the interface's short local form";
    QTest::keyClicks(logbook->searchField(), QStringLiteral("factuur"));
    ASSERT_TRUE(spinUntil([&] { return !logbook->search()->loading() && logbook->search()->entries().size() == 1; }));
    TestSupport::settle();
    ASSERT_EQ(logbook->list()->count(), 1);
    ASSERT_EQ(logbook->entries().size(), 1u);
    // A copy, since the list may be filled again while the entry's page is open, and the title and
    // message are still needed for the comparison.
    const auto found = logbook->entries().front();
    EXPECT_EQ(found.title, "updateInvoice");
    grab(*window, "admin-logbook-search.png");
    // The row opens the entry's page, titled with the entry's title.
    QTest::mouseClick(logbook->list()->viewport(), Qt::LeftButton, {}, logbook->list()->visualItemRect(logbook->list()->item(0)).center());
    TestSupport::settle();
    EXPECT_EQ(logbook->findChild<QDialog*>(), nullptr) << "the page is pushed, not a window of its own";
    // The page is looked for in the console and not in the separate view, since the view passes
    // its pages on to the workspace.
    auto* page = consoleScreen->currentScreen();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->objectName(), QStringLiteral("logbookEntry"));
    EXPECT_EQ(consoleScreen->findChild<QLabel*>(QStringLiteral("adminTitle"))->text().toStdString(), found.title);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("logbookEntryTitle"))->text().toStdString(), found.title);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("logbookEntryMessage"))->text().toStdString(), found.message);
    EXPECT_NE(page->findChild<QLabel*>(QStringLiteral("logbookEntryError")), nullptr) << "the error row stands even when empty";
    grab(*window, "admin-logbook-entry.png");
    consoleScreen->backButton()->click();
    TestSupport::settle();
    EXPECT_EQ(consoleScreen->currentScreen(), route);

    // Day bounds the wrong way round are named in red and ask nothing; Reset puts every filter back.
    auto* from = logbook->findChildren<QDateEdit*>().at(0);
    auto* until = logbook->findChildren<QDateEdit*>().at(1);
    // A day picker stands only while its bound is switched on.
    const auto boxes = logbook->findChildren<QCheckBox*>();
    // The checkboxes and the day pickers are taken by position, the first bound before the last.
    // The exact number guards those positions.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_FALSE(from->isVisible());
    EXPECT_FALSE(until->isVisible());
    // One bound is switched on by itself, to show that each picker follows its own box and not
    // just any of the two.
    boxes.at(0)->setChecked(true);
    EXPECT_TRUE(from->isVisible());
    EXPECT_FALSE(until->isVisible());
    TestSupport::settle();
    grab(*logbook, "admin-logbook-from-on.png");
    for (auto* box : boxes) box->setChecked(true);
    EXPECT_TRUE(until->isVisible());
    from->setDate(QDate::currentDate());
    // The last day is three days before the first, so no entry could fall between them.
    until->setDate(QDate::currentDate().addDays(-3));
    TestSupport::settle();
    EXPECT_TRUE(logbook->invalidDatesLabel()->isVisible());
    EXPECT_EQ(logbook->invalidDatesLabel()->text().toStdString(), l10n->text("SYSTEM_LOGBOOK.INVALID_DATES"));
    QTest::mouseClick(logbook->resetButton(), Qt::LeftButton);
    TestSupport::settle();
    EXPECT_FALSE(logbook->invalidDatesLabel()->isVisible());
    EXPECT_FALSE(from->isVisible() || until->isVisible()) << "both bounds off, no day picker";
    EXPECT_TRUE(logbook->searchField()->text().isEmpty());
    // The full list of 4 is back, so Reset did not just empty the fields but also searched again
    // without them.
    ASSERT_TRUE(spinUntil([&] { return !logbook->search()->loading() && logbook->search()->entries().size() == 4; }));
}

// The list reloads when any part of its reload key changes, and only then: in the system form every
// filter and both days count, even a day whose bound is off; in the tenant form only the hours do,
// since its search filters on the device.
TEST_F(PlatformLogbookWindow, AChangeOfTheReloadKeyReloadsAndAnUnchangedKeyDoesNot)
{
    // The route is opened to sign in and build the workspace. The views under test are made next
    // to it with no way to open pages, since only their loading matters here.
    ASSERT_NE(qobject_cast<Admin::NativeLogbookView*>(openRoute(Admin::AdminRoute::logboek)), nullptr);
    auto& admin = consoleScreen->workspace()->admin();
    Admin::NativeLogbookView logbook(admin, true, *l10n, {});
    logbook.resize(900, 700);
    logbook.show();
    int started = 0;
    bool wasLoading = logbook.search()->loading();
    // The signal is sent for more than the start of a load. Only a change from not loading to
    // loading is counted, so the further signals of the same load add nothing.
    QObject::connect(logbook.search(), &Admin::LogbookSearch::changed, &logbook, [&] {
        if (logbook.search()->loading() && !wasLoading) ++started;
        wasLoading = logbook.search()->loading();
    });
    ASSERT_TRUE(spinUntil([&] { return started == 1 && !logbook.search()->loading(); }))
        << "shown, the first page loads";
    auto* type = logbook.findChild<QComboBox*>(QStringLiteral("logbookType"));
    const auto boxes = logbook.findChildren<QCheckBox*>();
    const auto days = logbook.findChildren<QDateEdit*>();
    ASSERT_TRUE(type && boxes.size() == 2 && days.size() == 2);
    const auto today = QDate::currentDate();
    struct Case {
        const char* change;
        std::function<void()> apply;
        bool reloads;
    };
    // The rows run in order on one view and build on each other: "the same type again" means
    // something only after the type was set. A day counts even while its bound is off, since the
    // key holds the day itself and not only what is sent.
    const std::vector<Case> cases{
        {"reset with every filter at its start", [&] { logbook.resetButton()->click(); }, false},
        {"the type", [&] { type->setCurrentIndex(2); }, true},
        {"the same type again", [&] { type->setCurrentIndex(2); }, false},
        {"the first bound on", [&] { boxes.at(0)->setChecked(true); }, true},
        {"the first day", [&] { days.at(0)->setDate(today.addDays(-2)); }, true},
        {"the last bound on", [&] { boxes.at(1)->setChecked(true); }, true},
        {"the last day", [&] { days.at(1)->setDate(today.addDays(1)); }, true},
        {"the last day set to the day it holds", [&] { days.at(1)->setDate(today.addDays(1)); }, false},
        {"the first bound off", [&] { boxes.at(0)->setChecked(false); }, true},
        {"the first day while its bound is off", [&] { days.at(0)->setDate(today.addDays(-5)); }, true},
        {"the hours", [&] { logbook.hoursField()->setValue(5); }, true},
        {"the search", [&] { QTest::keyClicks(logbook.searchField(), QStringLiteral("x")); }, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.change);
        // The key is taken before the change, so the comparison tells for each row whether the key
        // moved, next to whether a load really followed. The two must agree.
        const auto key = logbook.reloadKey();
        started = 0;
        test.apply();
        EXPECT_EQ(logbook.reloadKey() != key, test.reloads);
        if (test.reloads) {
            // Exactly one start: a change that led to two loads in a row would fail here.
            ASSERT_TRUE(spinUntil([&] { return started == 1 && !logbook.search()->loading(); }));
        } else {
            // A search starts after a pause, so the absence of a load can be judged only once that
            // pause has surely passed. Three times its length leaves room for a slow machine.
            TestSupport::settle(Admin::LogbookSearch::pause * 3);
            EXPECT_EQ(started, 0);
        }
    }
    // What the key's filters send: the last day's bound only, as the start of the day after it.
    EXPECT_TRUE(logbook.datesValid());
    const auto sent = logbook.systemFilters();
    // The first day was changed last while its bound was off. It moved the key, yet it is not
    // sent.
    EXPECT_FALSE(sent.contains("from"));
    EXPECT_EQ(sent.at("type"), DesktopCore::AnyValue(type->itemData(2).toString().toStdString()));
    EXPECT_EQ(sent.at("search"), DesktopCore::AnyValue("x"));
    // The last day was set to tomorrow. The bound is sent as the start of the following day, today
    // plus two, so that all of tomorrow still falls within it.
    const auto after = today.addDays(2);
    EXPECT_EQ(sent.at("until"), DesktopCore::AnyValue(Admin::logbookDayStart(
                                                          std::chrono::year_month_day(std::chrono::year(after.year()),
                                                                                      std::chrono::month(after.month()),
                                                                                      std::chrono::day(after.day())),
                                                          QTimeZone::systemTimeZoneId().toStdString())
                                                          .value()));

    // The tenant form: the hours reload at once; typing only filters what is loaded.
    Admin::NativeLogbookView own(admin, false, *l10n, {});
    auto* progress = own.findChild<QProgressBar*>(QStringLiteral("logbookProgress"));
    ASSERT_NE(progress, nullptr);
    // isVisibleTo tells whether the bar would be seen if its window were, so it also works where
    // isVisible would depend on the window itself.
    ASSERT_TRUE(progress->isVisibleTo(&own)) << "shown, the own entries load at once";
    ASSERT_TRUE(spinUntil([&] { return !progress->isVisibleTo(&own); }));
    const std::vector<Case> tenant{
        {"the hours", [&] { own.hoursField()->setValue(3); }, true},
        {"the hours set to the hours they hold", [&] { own.hoursField()->setValue(3); }, false},
        {"the search", [&] { QTest::keyClicks(own.searchField(), QStringLiteral("budget")); }, false},
    };
    for (const auto& test : tenant) {
        SCOPED_TRACE(test.change);
        const auto key = own.reloadKey();
        test.apply();
        EXPECT_EQ(own.reloadKey() != key, test.reloads);
        // Read directly after the change: this form has no pause before it loads, so either the
        // bar is there at once or no load comes.
        EXPECT_EQ(progress->isVisibleTo(&own), test.reloads) << "a reload starts at once or not at all";
        // Lets a started load end before the next row, which would otherwise find the bar still
        // showing and take it for its own.
        ASSERT_TRUE(spinUntil([&] { return !progress->isVisibleTo(&own); }));
    }
}

// Shows each form, hides it and shows it again. The system form loads after a pause and is
// followed by counting starts; the own form loads at once and is followed by its progress bar.
TEST_F(PlatformLogbookWindow, ShownAgainEitherFormReloads)
{
    ASSERT_NE(qobject_cast<Admin::NativeLogbookView*>(openRoute(Admin::AdminRoute::logboek)), nullptr);
    auto& admin = consoleScreen->workspace()->admin();
    Admin::NativeLogbookView logbook(admin, true, *l10n, {});
    logbook.show();
    int started = 0;
    bool wasLoading = logbook.search()->loading();
    QObject::connect(logbook.search(), &Admin::LogbookSearch::changed, &logbook, [&] {
        if (logbook.search()->loading() && !wasLoading) ++started;
        wasLoading = logbook.search()->loading();
    });
    ASSERT_TRUE(spinUntil([&] { return started == 1 && !logbook.search()->loading(); }));
    logbook.hide();
    // Long enough for a delayed load to have begun, so the count of 1 proves that hiding starts
    // nothing.
    TestSupport::settle(Admin::LogbookSearch::pause * 3);
    EXPECT_EQ(started, 1) << "hidden, nothing loads";
    logbook.show();
    ASSERT_TRUE(spinUntil([&] { return started == 2 && !logbook.search()->loading(); }))
        << "shown again, the first page loads again";

    Admin::NativeLogbookView own(admin, false, *l10n, {});
    auto* progress = own.findChild<QProgressBar*>(QStringLiteral("logbookProgress"));
    ASSERT_NE(progress, nullptr);
    own.show();
    ASSERT_TRUE(spinUntil([&] { return !progress->isVisibleTo(&own); }));
    own.hide();
    // Nothing is waited for between hiding and showing, so the progress bar checked next can only
    // come from this second showing.
    own.show();
    EXPECT_TRUE(progress->isVisibleTo(&own)) << "shown again, the own entries load at once";
    ASSERT_TRUE(spinUntil([&] { return !progress->isVisibleTo(&own); }));
}

TEST_F(PlatformLogbookWindow, InArabicTheLogbookIsMirrored)
{
    // Set before the views are made, so they are laid out from right to left from the start.
    language->choose("ar");
    ASSERT_NE(qobject_cast<Admin::NativeLogbookView*>(openRoute(Admin::AdminRoute::logboek)), nullptr);
    Admin::NativeLogbookView logbook(consoleScreen->workspace()->admin(), true, *l10n, {});
    logbook.resize(900, 700);
    logbook.show();
    // Waits for real entries, so that the direction and the picture are those of a filled list and
    // not of an empty one.
    ASSERT_TRUE(spinUntil([&] { return !logbook.search()->loading() && !logbook.search()->entries().empty(); }));
    TestSupport::settle();
    EXPECT_EQ(logbook.list()->layoutDirection(), Qt::RightToLeft);
    grab(logbook, "admin-logbook-ar.png");
}

} // namespace
} // namespace Korvane
