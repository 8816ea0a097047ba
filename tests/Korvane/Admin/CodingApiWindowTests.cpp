// The coding API screen as a person reaches it: signed in to korvane-backend with the demo seed as the
// board administrator, the console's coding API row picked; the service panel and its switch with
// both confirmations, the people with their keys per segment, the budget sheet holding back a budget
// of nothing and an empty window, a budget change stored in cents, a failing change that keeps the
// table, the report tab and its period, and the screen mirrored in Arabic.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/CodingApi/CodingAmounts.h"
#include "Korvane/Admin/CodingApi/AdminCoderenView.h"
#include "Korvane/Admin/CodingApi/CodingBudgetDelegate.h"
#include "Korvane/Admin/CodingApi/AdminCoderenBudgetSheet.h"
#include "Korvane/Admin/CodingApi/AdminCoderenBulkResults.h"
#include "Korvane/Admin/CodingApi/CodingSecretClipboard.h"
#include "Korvane/Admin/CodingApi/CodingUsersTable.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Edition/NativeBrand.h"

#include <QApplication>
#include <QImage>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QProxyStyle>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using TestSupport::grab;

class CodingApiWindow : public AdminTesting::AdminWindowTest {
protected:
    void registerScreens(Admin::AdminConsoleDestination& console) override { Admin::registerCodingApi(console); }
    // The console as the program registers it, picked in the sidebar, then its coding API row.
    Admin::AdminCoderenView* openScreen()
    {
        auto* coding = routeScreen<Admin::AdminCoderenView>(Admin::AdminRoute::coderen);
        if (coding) {
            EXPECT_TRUE(spinUntil([&] { return !coding->loading() && !coding->users().empty(); }));
        }
        return coding;
    }
    static int rowOf(Admin::AdminCoderenView& screen, const QString& id) { return screen.usersModel()->rowOf(id.toStdString()); }
    static QString cell(Admin::AdminCoderenView& screen, int row, int column, int role = Qt::DisplayRole)
    {
        return screen.usersModel()->index(row, column).data(role).toString();
    }
    AnyValue::Map storedKey(const std::string& id) const
    {
        auto snapshot = backend().local->firestore("demoschool")->document("coderenSleutels/" + id).get();
        return snapshot && snapshot->exists() ? snapshot->data() : AnyValue::Map{};
    }
    Admin::AdminCoderenBudgetSheet* openSheetFor(Admin::AdminCoderenView& screen, const QString& id)
    {
        EXPECT_TRUE(spinUntil([&] { return !screen.loading(); }));
        const int row = rowOf(screen, id);
        EXPECT_GE(row, 0);
        if (row < 0) return nullptr;
        // A click on the row's name, as a person selects it.
        const auto index = screen.usersModel()->index(row, 0);
        screen.table()->scrollTo(index);
        QTest::mouseClick(screen.table()->viewport(), Qt::LeftButton, {}, screen.table()->visualRect(index).center());
        TestSupport::settle();
        EXPECT_TRUE(screen.keysButton()->isEnabled()) << screen.selectedUsers().size();
        // The keys menu's first item: create, or the budget of a live key.
        Q_EMIT screen.keysMenu()->aboutToShow();
        const auto items = screen.keysMenu()->actions();
        EXPECT_FALSE(items.isEmpty());
        if (items.isEmpty()) return nullptr;
        items.front()->trigger();
        TestSupport::settle();
        return screen.findChild<Admin::AdminCoderenBudgetSheet*>();
    }
    static QStringList itemNames(const QMenu* menu)
    {
        QStringList names;
        for (const auto* action : menu->actions())
            if (!action->isSeparator()) names << action->objectName();
        return names;
    }
};

// The budget cell of a key that renews itself holds the bar, the amounts and the renewal symbol side by side: in a
// cell as narrow as the window's default gives it, the amounts end before the symbol instead of running under it.
TEST(CodingBudgetCell, TheAmountsNeverRunUnderTheRenewalSymbol)
{
    TestSupport::widgetApplication();
    QStandardItemModel model(1, 1);
    const auto index = model.index(0, 0);
    model.setData(index, true, Admin::CodingBudgetDelegate::LiveRole);
    model.setData(index, 1640, Admin::CodingBudgetDelegate::SpentRole);
    model.setData(index, 2000, Admin::CodingBudgetDelegate::BudgetRole);
    model.setData(index, QStringLiteral("renews"), Qt::ToolTipRole);
    Admin::CodingBudgetDelegate delegate;
    const auto paint = [&](const QString& amounts) {
        model.setData(index, amounts, Qt::DisplayRole);
        QImage image(200, 30, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.font = QApplication::font();
        option.palette = QApplication::palette();
        option.state = QStyle::State_Enabled;
        delegate.paint(&painter, option, index);
        painter.end();
        return image.copy(QRect(image.width() - 4 - 14 - 3, 0, 4 + 14 + 3, image.height()));
    };
    const auto symbolAlone = paint(QString());
    EXPECT_EQ(paint(QStringLiteral("US$ 16,40 / US$ 20,00")), symbolAlone) << "the amounts reach the symbol";
    EXPECT_EQ(paint(QStringLiteral("US$ 1.216.640,40 / US$ 1.220.000,00")), symbolAlone) << "long amounts are cut before it";
}

// The amounts line up down the column: whatever the cell's face, each digit takes one advance, that of the
// callout face's widest digit, and the other characters keep the cell's face.
TEST(CodingBudgetCell, TheAmountsDigitsTakeOneWidth)
{
    TestSupport::widgetApplication();
    if (!QFontInfo(monospacedFont()).fixedPitch()) GTEST_SKIP() << "no fixed-pitch family on this machine";
    QStandardItemModel model(1, 1);
    const auto index = model.index(0, 0);
    model.setData(index, true, Admin::CodingBudgetDelegate::LiveRole);
    Admin::CodingBudgetDelegate delegate;
    // A face whose own digits differ in width shows the rule best; the desktop's face where none has such digits.
    QStyleOptionViewItem option;
    option.font = QApplication::font();
    for (const auto& family : QFontDatabase::families()) {
        QFont face(family, 13);
        const QFontMetricsF metrics(face);
        if (QFontInfo(face).fixedPitch() || !metrics.inFont(u'1') || !metrics.inFont(u'8')) continue;
        if (std::abs(metrics.horizontalAdvance(u'1') - metrics.horizontalAdvance(u'8')) < 1) continue;
        option.font = face;
        break;
    }
    auto callout = option.font;
    callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0);
    const QFontMetricsF own(callout);
    qreal widest = 0;
    for (const char digit : std::string_view("0123456789")) widest = std::max(widest, own.horizontalAdvance(QChar(digit)));
    struct Case {
        QString text;
        qreal width;
    };
    const QString letters = QStringLiteral("US$ WWii / US$ ");
    for (const Case& test : {Case{QString(40, u'1'), 40 * widest}, Case{QString(40, u'8'), 40 * widest},
                             Case{QStringLiteral("1234567890").repeated(4), 40 * widest},
                             Case{letters, own.horizontalAdvance(letters)}}) {
        model.setData(index, QString(), Qt::DisplayRole);
        const auto empty = delegate.sizeHint(option, index).width();
        model.setData(index, test.text, Qt::DisplayRole);
        EXPECT_NEAR(delegate.sizeHint(option, index).width() - empty, test.width, 2.0)
            << test.text.toStdString() << " in " << option.font.family().toStdString();
    }
}

TEST_F(CodingApiWindow, TheBoardAdministratorSeesThePeopleWithTheirKeysAndChangesABudget)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    grab(*window, "admin-coding.png");
    EXPECT_TRUE(screen->tabs()->isVisible());
    EXPECT_TRUE(screen->endpointRow()->isVisible()) << "the service is on";
    EXPECT_FALSE(screen->notEnabledPanel()->isVisible());
    const int docent = rowOf(*screen, QStringLiteral("docent"));
    ASSERT_GE(docent, 0);
    EXPECT_EQ(cell(*screen, docent, 3), QStringLiteral("kvc-3f9a1c2e"));
    EXPECT_EQ(cell(*screen, docent, 3, Qt::ToolTipRole).toStdString(), l10n->text("ADMIN.CODEREN.BUDGET_ALERT_80"));
    // A revoked key shows no prefix that would still open anything.
    const int mira = rowOf(*screen, QStringLiteral("medewerker"));
    ASSERT_GE(mira, 0);
    EXPECT_EQ(cell(*screen, mira, 3).toStdString(), l10n->text("ADMIN.CODEREN.NO_KEY"));
    EXPECT_EQ(cell(*screen, mira, 4), QString()) << "no budget cell without a live key";
    EXPECT_EQ(cell(*screen, docent, 0), QStringLiteral("Dirk Docent")) << "the seeded record's \"naam\"";
    EXPECT_TRUE(cell(*screen, docent, 4).endsWith(QStringLiteral(" / ") + Admin::formatCents(2000, *l10n))) << cell(*screen, docent, 4).toStdString();
    EXPECT_EQ(screen->usersModel()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), l10n->text("ADMIN.SCHOOL"));
    // Pupils have a segment of their own, with their group in the third column.
    EXPECT_LT(rowOf(*screen, QStringLiteral("leerling")), 0) << "the staff segment shows no pupils";
    screen->selectTab("leerling");
    TestSupport::settle();
    EXPECT_GE(rowOf(*screen, QStringLiteral("leerling")), 0);
    EXPECT_LT(rowOf(*screen, QStringLiteral("docent")), 0);
    EXPECT_EQ(screen->usersModel()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), l10n->text("ADMIN.GROUP"));
    screen->selectTab("medewerker");
    TestSupport::settle();

    auto* sheet = openSheetFor(*screen, QStringLiteral("docent"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle().toStdString(), l10n->text("ADMIN.CODEREN.EDIT_BUDGET"));
    ASSERT_TRUE(screen->budgetFor());
    ASSERT_EQ(screen->budgetFor()->size(), 1u);
    EXPECT_EQ(screen->budgetFor()->front().id, "docent");
    EXPECT_DOUBLE_EQ(sheet->budgetField()->value(), 20.0);
    EXPECT_TRUE(sheet->renewSwitch()->isChecked());
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    sheet->budgetField()->setValue(0.0);
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "a budget of nothing";
    sheet->budgetField()->setValue(25.0);
    sheet->windowSwitch()->setChecked(true);
    sheet->untilField()->setDateTime(sheet->fromField()->dateTime());
    TestSupport::settle();
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "a window that ends when it starts";
    EXPECT_TRUE(sheet->windowError()->isVisible());
    grab(*sheet, "admin-coding-budget.png");
    sheet->windowSwitch()->setChecked(false);
    TestSupport::settle();
    ASSERT_TRUE(sheet->saveButton()->isEnabled());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(screen->budgetFor()) << "Save closes the sheet and clears the users it was for";
    ASSERT_TRUE(spinUntil([&] { return !screen->busy() && !screen->loading(); }));
    EXPECT_EQ(screen->notice(), l10n->text("ADMIN.CODEREN.SAVED"));
    EXPECT_TRUE(screen->messageBar()->isVisible());
    const auto key = storedKey("sleutel-docent");
    EXPECT_EQ(key.at("budgetCents"), AnyValue(std::int64_t{2500}));
    EXPECT_EQ(key.at("autoRenew"), AnyValue(true));
    EXPECT_EQ(key.at("autoRenewAmountCents"), AnyValue(std::int64_t{1000}));

    // Access: the school edition's words, a switch per school, then the project settings.
    EXPECT_TRUE(screen->canManage()) << "the board's claim manages the service";
    screen->selectTab("beheer");
    TestSupport::settle();
    EXPECT_TRUE(screen->provisioningLabel()->isVisible());
    EXPECT_FALSE(screen->provisioningLabel()->text().isEmpty());
    auto* noSchools = screen->findChild<QLabel*>(QStringLiteral("codingNoSchools"));
    ASSERT_NE(noSchools, nullptr);
    EXPECT_FALSE(noSchools->isVisible()) << "the organisation has schools";
    EXPECT_GT(screen->modelList()->count(), 0);
    grab(*window, "admin-coding-access.png");
}

// The toolbar follows the segment: the keys menu stands beside the search and the refresh button on the
// staff and pupil segments only, whichever segment came before and with rows selected that it would act on.
TEST_F(CodingApiWindow, TheKeysMenuStandsInTheToolbarOnlyOnThePeopleSegments)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    screen->selectUsers({"docent"});
    TestSupport::settle();
    ASSERT_TRUE(screen->keysButton()->isVisible());
    const struct {
        const char* segment;
        bool keysMenu;
    } steps[] = {{"beheer", false},     {"medewerker", true}, {"rapportage", false},
                 {"leerling", true},    {"beheer", false},    {"leerling", true},
                 {"rapportage", false}, {"beheer", false},    {"medewerker", true}};
    for (const auto& step : steps) {
        screen->selectTab(step.segment);
        TestSupport::settle();
        ASSERT_EQ(screen->tab(), step.segment);
        EXPECT_EQ(screen->keysButton()->isVisible(), step.keysMenu) << step.segment;
        EXPECT_TRUE(screen->search()->isVisible()) << step.segment;
        EXPECT_TRUE(screen->refreshButton()->isVisible()) << step.segment;
    }
    screen->selectTab("beheer");
    grab(*window, "admin-coding-management-toolbar.png");
    EXPECT_FALSE(screen->keysButton()->isVisible()) << "no keys menu over the management form";
}

// The management segment is one grouped form: the school access, the model access and the project settings
// sections one below the other in that order, each its header over a frame of its own; an access list is
// as tall as its toggles, so the form scrolls and not a list.
TEST_F(CodingApiWindow, TheManagementSegmentStacksItsSectionsInOneForm)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    screen->selectTab("beheer");
    grab(*window, "admin-coding-management.png");
    const auto frameOf = [](QWidget* part) -> QGroupBox* {
        for (auto* above = part->parentWidget(); above; above = above->parentWidget())
            if (auto* box = qobject_cast<QGroupBox*>(above)) return box;
        return nullptr;
    };
    const auto top = [screen](QWidget* widget) { return widget->mapTo(screen, QPoint()).y(); };
    const auto bottom = [screen](QWidget* widget) { return widget->mapTo(screen, QPoint(0, widget->height())).y(); };
    const struct {
        const char* title;
        QWidget* part;
    } sections[] = {{"ADMIN.CODEREN.SCHOOLS_TITLE", screen->schoolList()},
                    {"ADMIN.CODEREN.MODEL_ACCESS_TITLE", screen->modelList()},
                    {"ADMIN.CODEREN.PROJECT_SETTINGS", screen->provisioningLabel()}};
    QGroupBox* previous = nullptr;
    for (const auto& section : sections) {
        SCOPED_TRACE(section.title);
        auto* box = frameOf(section.part);
        ASSERT_NE(box, nullptr) << "a framed section";
        ASSERT_NE(box, previous) << "a section of its own";
        QLabel* header = nullptr;
        for (auto* label : screen->findChildren<QLabel*>())
            if (label->isVisible() && label->text().toStdString() == l10n->text(section.title)) header = label;
        ASSERT_NE(header, nullptr);
        EXPECT_LE(bottom(header), top(box)) << "the header over its frame";
        if (previous) {
            EXPECT_GT(top(header), bottom(previous)) << "below the section before it";
            EXPECT_EQ(box->mapTo(screen, QPoint()).x(), previous->mapTo(screen, QPoint()).x()) << "in the same column";
            EXPECT_EQ(box->width(), previous->width());
        }
        previous = box;
    }
    for (auto* list : {screen->schoolList(), screen->modelList()}) {
        ASSERT_GT(list->count(), 1);
        const QRect last = list->visualItemRect(list->item(list->count() - 1));
        EXPECT_LE(last.bottom(), list->viewport()->rect().bottom()) << list->count() << " rows, the last in view";
        EXPECT_LT(list->viewport()->rect().bottom() - last.bottom(), last.height()) << "no empty room under the rows";
    }
}

// The message bar writes its text in the callout size: on the coding screen, showing the failure of a
// reload, as on the console's bar over a table.
TEST_F(CodingApiWindow, TheMessageBarsTextIsInTheCalloutSize)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    backend().local->functionRegistry().replaceFunction(
        "getCoderenApiBeheer",
        [](const AnyValue&, const CloudBackend::CallContext&,
           const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            return std::unexpected(CloudBackend::functionsError(CloudBackend::StatusCode::unavailable, "weg"));
        });
    screen->reload();
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->busy(); }));
    ASSERT_TRUE(screen->failure());
    grab(*window, "admin-coding-message.png");
    auto& model = consoleScreen->workspace()->admin();
    model.setError(std::string("Mislukt"));
    Admin::AdminMessageBar tableBar(model, *l10n);
    tableBar.show();
    const std::pair<const char*, QLabel*> bars[] = {{"the coding screen's bar", screen->messageBar()},
                                                    {"the console's bar over a table", tableBar.textLabel()}};
    for (const auto& [which, text] : bars) {
        ASSERT_TRUE(text->isVisible()) << which;
        const QWidget* bar = text->parentWidget();
        EXPECT_NEAR(text->font().pointSizeF(), calloutFont(bar->font()).pointSizeF(), 0.01) << which;
    }
    model.setError(std::nullopt);
}

// The sheet's title, form and buttons touch; the title has 16 points above it, the buttons 20 at the
// sides and the bottom. Escape closes it and the screen forgets whom it was for; the key label's help
// text is the key's budget alert.
TEST_F(CodingApiWindow, TheBudgetSheetsPartsTouchAndEscapeClearsWhomItWasFor)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    const int docent = rowOf(*screen, QStringLiteral("docent"));
    ASSERT_GE(docent, 0);
    const auto users = screen->users();
    const auto found = std::ranges::find(users, std::string("docent"), &Admin::AdminCoderenUser::id);
    ASSERT_NE(found, users.end());
    EXPECT_EQ(screen->usersModel()->index(docent, 3).data(Qt::ToolTipRole).toString().toStdString(), Admin::budgetAlertText(*found, *l10n));

    auto* sheet = openSheetFor(*screen, QStringLiteral("docent"));
    ASSERT_NE(sheet, nullptr);
    TestSupport::settle();
    auto* title = sheet->findChild<QLabel*>(QStringLiteral("codingBudgetTitle"));
    auto* buttons = sheet->findChild<QWidget*>(QStringLiteral("codingBudgetButtons"));
    ASSERT_TRUE(title && buttons);
    EXPECT_EQ(title->mapTo(sheet, title->contentsRect().topLeft()).y(), 16);
    EXPECT_EQ(title->mapTo(sheet, title->contentsRect().topLeft()).x(), 20);
    // The form is a framed section inset from both sides, its fields inside the frame.
    auto* section = sheet->findChild<QGroupBox*>(QStringLiteral("codingBudgetSection"));
    ASSERT_NE(section, nullptr);
    const QRect frame(section->mapTo(sheet, QPoint(0, 0)), section->size());
    EXPECT_EQ(frame.left(), 20);
    EXPECT_EQ(sheet->width() - 1 - frame.right(), 20);
    auto* budget = sheet->findChild<QDoubleSpinBox*>(QStringLiteral("codingBudget"));
    ASSERT_NE(budget, nullptr);
    EXPECT_TRUE(section->isAncestorOf(budget));
    EXPECT_GT(budget->mapTo(sheet, QPoint(0, 0)).x(), frame.left());
    EXPECT_LT(budget->mapTo(sheet, QPoint(budget->width(), 0)).x(), frame.right());
    const QRect row(buttons->mapTo(sheet, QPoint(0, 0)), buttons->size());
    EXPECT_EQ(row.left(), 20);
    EXPECT_EQ(sheet->width() - 1 - row.right(), 20);
    EXPECT_EQ(sheet->height() - 1 - row.bottom(), 20);
    ASSERT_TRUE(screen->budgetFor());
    QTest::keyClick(sheet, Qt::Key_Escape);
    TestSupport::settle();
    EXPECT_FALSE(screen->budgetFor());
    EXPECT_EQ(screen->findChild<Admin::AdminCoderenBudgetSheet*>(), nullptr);
}

// Save hands the change record to the opener while the sheet is still open, once; Cancel and Escape
// close without it.
TEST_F(CodingApiWindow, TheBudgetSheetAppliesItsRecordBeforeItClosesAndOnlyOnSave)
{
    const struct {
        const char* name;
        int key;
        bool applied;
    } closings[] = {{"Save", Qt::Key_Return, true}, {"Cancel", 0, false}, {"Escape", Qt::Key_Escape, false}};
    for (const auto& closing : closings) {
        SCOPED_TRACE(closing.name);
        QPointer<Admin::AdminCoderenBudgetSheet> sheet;
        std::vector<std::pair<Admin::CodingRecord, bool>> calls;
        sheet = new Admin::AdminCoderenBudgetSheet(
            l10n->text("ADMIN.CODEREN.CREATE_KEY"), std::nullopt,
            [&](const Admin::CodingRecord& change) { calls.emplace_back(change, sheet && sheet->isVisible()); }, *l10n);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->budgetField()->setValue(19.99);
        sheet->show();
        TestSupport::settle();
        if (closing.key == 0)
            QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        else
            QTest::keyClick(sheet, static_cast<Qt::Key>(closing.key));
        TestSupport::settle();
        EXPECT_TRUE(!sheet || !sheet->isVisible()) << "the sheet has closed";
        ASSERT_EQ(calls.size(), closing.applied ? 1u : 0u);
        if (!closing.applied) continue;
        EXPECT_TRUE(calls.front().second) << "applied while the sheet was still open";
        EXPECT_EQ(calls.front().first.at("budgetCents"), AnyValue(std::int64_t{1999}));
    }
}

namespace {

// A style that answers one platform's order of dialog buttons.
class ButtonLayoutStyle : public QProxyStyle {
public:
    explicit ButtonLayoutStyle(int layout) : layout_(layout) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_DialogButtonLayout) return layout_;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

private:
    int layout_;
};

} // namespace

// Cancel is drawn left of Save and Save ends 20 points from the sheet's right edge, under each
// desktop's order of dialog buttons.
TEST_F(CodingApiWindow, TheBudgetSheetDrawsCancelThenSaveOnEveryDesktop)
{
    const struct {
        const char* name;
        QDialogButtonBox::ButtonLayout layout;
    } desktops[] = {{"Windows", QDialogButtonBox::WinLayout},
                    {"macOS", QDialogButtonBox::MacLayout},
                    {"KDE", QDialogButtonBox::KdeLayout},
                    {"GNOME", QDialogButtonBox::GnomeLayout},
                    {"Android", QDialogButtonBox::AndroidLayout}};
    for (const auto& desktop : desktops) {
        SCOPED_TRACE(desktop.name);
        ButtonLayoutStyle style(desktop.layout);
        Admin::AdminCoderenBudgetSheet sheet(l10n->text("ADMIN.CODEREN.CREATE_KEY"), std::nullopt, {}, *l10n);
        sheet.setStyle(&style);
        for (auto* child : sheet.findChildren<QWidget*>())
            child->setStyle(&style);
        sheet.show();
        TestSupport::settle();
        const QRect cancel(sheet.cancelButton()->mapTo(&sheet, QPoint(0, 0)), sheet.cancelButton()->size());
        const QRect save(sheet.saveButton()->mapTo(&sheet, QPoint(0, 0)), sheet.saveButton()->size());
        EXPECT_EQ(sheet.cancelButton()->text().toStdString(), l10n->text("COMMON.CANCEL"));
        EXPECT_EQ(sheet.saveButton()->text().toStdString(), l10n->text("COMMON.SAVE"));
        EXPECT_LT(cancel.right(), save.left()) << "Cancel comes first";
        EXPECT_EQ(sheet.width() - 1 - save.right(), 20) << "Save ends at the right padding";
        EXPECT_EQ(cancel.top(), save.top()) << "one row";
        EXPECT_TRUE(sheet.saveButton()->isDefault());
        sheet.hide();
        for (auto* child : sheet.findChildren<QWidget*>())
            child->setStyle(nullptr);
        sheet.setStyle(nullptr);
    }
}

// Keys for two people at once go in one bulk call, whose per-person results open in their own sheet.
TEST_F(CodingApiWindow, KeysForTwoPeopleShowTheirResultsInTheBulkSheet)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
    std::vector<Admin::AdminCoderenUser> chosen;
    for (const auto& user : screen->users())
        if (user.id == "schoolbeheerder" || user.id == "medewerker") chosen.push_back(user);
    ASSERT_EQ(chosen.size(), 2u);
    auto* sheet = screen->openBudgetSheet(chosen);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle().toStdString(), l10n->text("ADMIN.CODEREN.CREATE_KEY"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->findChild<Admin::AdminCoderenBulkResults*>() != nullptr; }));
    auto* results = screen->findChild<Admin::AdminCoderenBulkResults*>();
    EXPECT_EQ(results->list()->count(), 2);
    ASSERT_TRUE(screen->bulkResults());
    EXPECT_EQ(screen->bulkResults()->size(), 2u);
    results->accept();
    EXPECT_FALSE(screen->bulkResults());
    ASSERT_TRUE(spinUntil([&] { return !screen->busy() && !screen->loading(); }));
}

// A name or a backend reason that looks like markup is shown as the characters it holds.
TEST_F(CodingApiWindow, TheBulkSheetShowsNamesAndReasonsAsPlainText)
{
    const std::vector<Admin::CodingRecord> results{
        {{"actorName", AnyValue("<b>Jan</b>")}, {"status", AnyValue("skipped")}, {"reason", AnyValue("<i>has</i> a key")}},
    };
    Admin::AdminCoderenBulkResults sheet(results, *l10n);
    const auto status = QString::fromStdString(l10n->text("ADMIN.CODEREN.BULK_STATUS_SKIPPED"));
    const struct {
        QString text;
    } cases[] = {{QStringLiteral("<b>Jan</b>")}, {status + QStringLiteral(" \u00B7 <i>has</i> a key")}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.text.toStdString());
        QLabel* shown = nullptr;
        for (auto* label : sheet.list()->findChildren<QLabel*>())
            if (label->text() == entry.text) shown = label;
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    }
}

// In the dark appearance an error text is drawn in the appearance's own error tone, legible on the
// dark ground, and nowhere in the fixed red chosen for the light one: the budget sheet's window
// error and the console's error line that the other screens build theirs with.
TEST_F(CodingApiWindow, ErrorTextsTakeTheAppearancesErrorToneInTheDark)
{
    // The light appearance comes back however the test ends.
    const struct Dark {
        QPalette before = QApplication::palette();
        Dark() { QApplication::setPalette(Appearance::palette(Appearance::Scheme::dark)); }
        ~Dark() { QApplication::setPalette(before); }
    } dark;
    const QColor fixedRed(0xc6, 0x28, 0x28);
    const auto near = [](const QColor& colour) {
        return [colour](const QColor& pixel) {
            return std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) + std::abs(pixel.blue() - colour.blue()) < 40;
        };
    };
    Admin::AdminCoderenBudgetSheet sheet(l10n->text("ADMIN.CODEREN.CREATE_KEY"), std::nullopt, {}, *l10n);
    sheet.windowSwitch()->setChecked(true);
    sheet.untilField()->setDateTime(sheet.fromField()->dateTime());
    sheet.show();
    QWidget holder;
    auto* line = Admin::errorLine(&holder, QStringLiteral("Mislukt, probeer het opnieuw"));
    line->resize(line->sizeHint());
    holder.resize(line->sizeHint());
    holder.show();
    TestSupport::settle();
    const struct {
        const char* name;
        QLabel* label;
        QWidget* shown;
        const char* png;
    } texts[] = {{"budget sheet", sheet.windowError(), &sheet, "admin-coding-budget-dark-error.png"},
                 {"console error line", line, &holder, "admin-error-line-dark.png"}};
    for (const auto& text : texts) {
        SCOPED_TRACE(text.name);
        ASSERT_TRUE(text.label->isVisible());
        ASSERT_FALSE(text.label->text().isEmpty());
        const QImage image = grab(*text.shown, text.png);
        const QRect area(text.label->mapTo(text.shown, QPoint(0, 0)) * image.devicePixelRatio(), text.label->size() * image.devicePixelRatio());
        const QColor tone = Appearance::tone(Appearance::Tone::error, text.label->palette());
        EXPECT_GT(TestSupport::countPixels(image, area, near(tone)), 20) << "the text is drawn in " << tone.name().toStdString();
        EXPECT_EQ(TestSupport::countPixels(image, area, near(fixedRed)), 0) << "nothing of it in the light appearance's red";
    }
}

// The sheet has no ceiling of its own: a stored budget of millions opens as it is and Save sends it
// back unchanged, for each of the three amounts; an amount whose cents no longer fit is held back.
TEST_F(CodingApiWindow, LargeStoredAmountsOpenAndSaveAsTheyAre)
{
    const struct {
        const char* name;
        std::int64_t cents;
    } amounts[] = {{"just over a million", 100'000'001}, {"two and a half million", 250'000'000}, {"ten billion", 1'000'000'000'000}};
    for (const auto& amount : amounts) {
        const Admin::CodingRecord key{{"budgetCents", AnyValue(amount.cents)},
                                      {"autoRenew", AnyValue(true)},
                                      {"autoRenewAmountCents", AnyValue(amount.cents + 1)},
                                      {"autoRenewLimitCents", AnyValue(amount.cents * 2)}};
        Admin::AdminCoderenBudgetSheet sheet(l10n->text("ADMIN.CODEREN.EDIT_BUDGET"), key, {}, *l10n);
        EXPECT_DOUBLE_EQ(sheet.budgetField()->value(), static_cast<double>(amount.cents) / 100.0) << amount.name;
        const auto change = sheet.change();
        ASSERT_TRUE(change) << amount.name;
        EXPECT_EQ(change->at("budgetCents"), AnyValue(amount.cents)) << amount.name;
        EXPECT_EQ(change->at("autoRenewAmountCents"), AnyValue(amount.cents + 1)) << amount.name;
        EXPECT_EQ(change->at("autoRenewLimitCents"), AnyValue(amount.cents * 2)) << amount.name;
        EXPECT_TRUE(sheet.saveButton()->isEnabled()) << amount.name;
        if (amount.cents == 250'000'000) {
            sheet.show();
            TestSupport::settle();
            // The amount reads whole in its field.
            auto* field = sheet.budgetField();
            EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(field->text())) << field->text().toStdString();
            grab(sheet, "admin-coding-budget-large.png");
        }
    }
    // Typed beyond what cents can hold, the budget is not sent.
    Admin::AdminCoderenBudgetSheet sheet(l10n->text("ADMIN.CODEREN.CREATE_KEY"), std::nullopt, {}, *l10n);
    sheet.budgetField()->setValue(sheet.budgetField()->maximum());
    EXPECT_FALSE(sheet.change());
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
}

// In a window 1280 pixels wide the address's hint reads in full, and the service's state is a word, not
// the backend's own value.
TEST_F(CodingApiWindow, TheAddressHintAndTheServiceStateReadInFull)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    window->resize(1280, 800);
    TestSupport::settle();
    const QImage shot = grab(*window, "admin-coding-1280.png");
    {
        // The service's terminal symbol is drawn in the accent colour.
        auto* symbol = screen->findChild<QLabel*>(QStringLiteral("codingServiceSymbol"));
        ASSERT_NE(symbol, nullptr);
        const QColor accent = symbol->palette().color(QPalette::Highlight);
        const QRect area(symbol->mapTo(window.get(), QPoint()), symbol->size());
        EXPECT_GT(TestSupport::countPixels(shot, area,
                                           [&](const QColor& c) {
                                               return std::abs(c.red() - accent.red()) +
                                                          std::abs(c.green() - accent.green()) +
                                                          std::abs(c.blue() - accent.blue()) <
                                                      40;
                                           }),
                  20);
    }
    auto* hint = screen->findChild<QLabel*>(QStringLiteral("codingEndpointHint"));
    ASSERT_NE(hint, nullptr);
    ASSERT_TRUE(hint->isVisible());
    EXPECT_LE(hint->fontMetrics().horizontalAdvance(hint->text()), hint->contentsRect().width()) << "the hint is not cut short";
    EXPECT_GE(hint->height(), hint->fontMetrics().height()) << "nor squeezed to part of a line";
    // The hint, the address and its copy button stand in one row, in that order, centred on one line.
    const auto centre = [screen](QWidget* widget) { return widget->mapTo(screen, widget->rect().center()); };
    const auto* address = screen->endpointLabel();
    const auto* copy = screen->copyEndpointButton();
    EXPECT_NEAR(centre(hint).y(), centre(screen->endpointLabel()).y(), 2);
    EXPECT_NEAR(centre(hint).y(), centre(screen->copyEndpointButton()).y(), 2);
    EXPECT_LT(hint->mapTo(screen, QPoint(hint->width(), 0)).x(), address->mapTo(screen, QPoint()).x());
    EXPECT_LT(address->mapTo(screen, QPoint(address->width(), 0)).x(), copy->mapTo(screen, QPoint()).x() + 1);
    screen->selectTab("beheer");
    TestSupport::settle();
    EXPECT_EQ(screen->provisioningLabel()->text(), QStringLiteral("ready")) << "the backend's status as it sends it, untranslated";
}

// In a window 1280 pixels wide, in Dutch, English and Arabic, the people's addresses and schools read in
// full: the columns that show little give up their room before a text is cut short.
TEST_F(CodingApiWindow, TheAddressesAndSchoolsReadInFullAt1280Pixels)
{
    for (const char* code : {"nl", "en", "ar"}) {
        SCOPED_TRACE(code);
        language->choose(code);
        auto* screen = openScreen();
        ASSERT_NE(screen, nullptr);
        window->resize(1280, 800);
        TestSupport::settle();
        grab(*window, std::string("admin-coding-columns-") + code + ".png");
        for (const int column : {1, 2}) EXPECT_TRUE(TestSupport::columnShowsItsTexts(*screen->table(), column)) << column;
    }
    language->choose("nl");
}

TEST_F(CodingApiWindow, TheKeysMenuOffersWhatTheChosenKeysAllowAndEachActionAsksFirst)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    const auto ellipsis = [&](const char* key) { return QString::fromStdString(l10n->text(key)) + QChar(0x2026); };
    EXPECT_EQ(screen->keysButton()->text().toStdString(), l10n->text("ADMIN.CODEREN.API_KEYS"));
    EXPECT_EQ(screen->keysButton()->toolTip().toStdString(), l10n->text("ADMIN.CODEREN.API_KEYS"));
    EXPECT_FALSE(screen->keysButton()->isEnabled()) << "nothing selected";

    // A live key: its budget and its revoke, no create.
    screen->selectUsers({"docent"});
    EXPECT_TRUE(screen->keysButton()->isEnabled());
    Q_EMIT screen->keysMenu()->aboutToShow();
    EXPECT_EQ(itemNames(screen->keysMenu()), (QStringList{QStringLiteral("codingKeyBudget"), QStringLiteral("codingKeyRevoke")}));
    EXPECT_EQ(screen->keysMenu()->actions().front()->text(), ellipsis("ADMIN.CODEREN.EDIT_BUDGET"));
    EXPECT_EQ(screen->keysMenu()->actions().back()->text().toStdString(), l10n->text("ADMIN.CODEREN.REVOKE_KEY"));

    // A right click on a row outside the selection concerns that row alone: a revoked key can only be made anew.
    const int mira = rowOf(*screen, QStringLiteral("medewerker"));
    ASSERT_GE(mira, 0);
    QPointer<QMenu> rowMenu = screen->contextMenuFor(screen->usersModel()->index(mira, 0));
    ASSERT_NE(rowMenu, nullptr);
    EXPECT_EQ(itemNames(rowMenu), QStringList{QStringLiteral("codingKeyCreate")});
    EXPECT_EQ(rowMenu->actions().front()->text(), ellipsis("ADMIN.CODEREN.CREATE_KEY"));
    rowMenu->actions().front()->trigger();
    delete rowMenu.data();
    TestSupport::settle();
    auto* sheet = screen->findChild<Admin::AdminCoderenBudgetSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle().toStdString(), l10n->text("ADMIN.CODEREN.CREATE_KEY")) << "the sheet's title has no ellipsis";
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->findChild<QMessageBox*>(QStringLiteral("codingNewKey")) != nullptr; }));
    auto* alert = screen->findChild<QMessageBox*>(QStringLiteral("codingNewKey"));
    const auto lines = alert->text().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0].toStdString(), screen->users()[static_cast<std::size_t>(std::ranges::find(screen->users(), std::string("medewerker"), &Admin::AdminCoderenUser::id) - screen->users().begin())].name);
    EXPECT_FALSE(lines[1].isEmpty()) << "the whole key, once";
    EXPECT_EQ(lines[2], QString());
    EXPECT_EQ(lines[3].toStdString(), l10n->text("ADMIN.CODEREN.NEW_KEY_DESCRIPTION"));
    grab(*alert, "admin-coding-new-key.png");
    const auto secret = lines[1];
    QTest::mouseClick(alert->findChild<QPushButton*>(QStringLiteral("codingCopyNewKey")), Qt::LeftButton);
    TestSupport::settle();
    EXPECT_EQ(screen->findChild<QMessageBox*>(QStringLiteral("codingNewKey")), nullptr) << "copying closes the alert";
    EXPECT_FALSE(screen->newKey()) << "and the screen lets go of the key";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), secret);
    ASSERT_TRUE(spinUntil([&] { return !screen->busy() && !screen->loading(); }));

    // Revoking asks under the bulk title with the person's name; Escape revokes nothing.
    screen->selectUsers({"docent"});
    const auto revokeItem = [&] {
        Q_EMIT screen->keysMenu()->aboutToShow();
        screen->keysMenu()->actions().back()->trigger();
        TestSupport::settle();
        return screen->findChild<QMessageBox*>(QStringLiteral("codingRevokeConfirm"));
    };
    auto* question = revokeItem();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle().toStdString(), l10n->text("ADMIN.CODEREN.BULK_REVOKE_CONFIRM_TITLE"));
    EXPECT_EQ(question->text().toStdString(), l10n->text("ADMIN.CODEREN.BULK_REVOKE_CONFIRM_TITLE")) << "the title stands in the box";
    EXPECT_EQ(question->informativeText().toStdString(), l10n->text("ADMIN.CODEREN.REVOKE_CONFIRM_MESSAGE", {{"name", "Dirk Docent"}}));
    grab(*question, "admin-coding-revoke.png");
    QTest::keyClick(question, Qt::Key_Escape);
    TestSupport::settle();
    EXPECT_FALSE(screen->busy());
    EXPECT_NE(storedKey("sleutel-docent").at("status"), AnyValue("revoked"));
    question = revokeItem();
    ASSERT_NE(question, nullptr);
    for (auto* button : question->buttons())
        if (question->buttonRole(button) == QMessageBox::DestructiveRole) button->click();
    ASSERT_TRUE(spinUntil([&] { return !screen->busy() && !screen->loading(); }));
    EXPECT_EQ(screen->notice(), l10n->text("ADMIN.CODEREN.BULK_REVOKE_RESULT", {{"revoked", "1"}, {"errors", "0"}})) << "kept through the reload";
    EXPECT_EQ(storedKey("sleutel-docent").at("status"), AnyValue("revoked"));
}

// A right press or a double-click on a pupil's row, with a staff member selected out of sight on the
// other segment: on a row outside the selection it concerns that row alone, although the press selects
// the row and the staff member stays selected; on a selected row it concerns the whole selection.
TEST_F(CodingApiWindow, ARowsMenuAndDoubleClickTakeTheSelectionOnlyWhenTheyFallOnASelectedRow)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    const auto ids = [](const std::vector<Admin::AdminCoderenUser>& users) {
        std::set<std::string> taken;
        for (const auto& user : users)
            taken.insert(user.id);
        return taken;
    };
    struct Case {
        const char* name;
        std::vector<std::string> selected;
        Qt::MouseButton button;
        QStringList items;
        std::set<std::string> concerned;
    };
    // Both hold a live key: the pupil alone may have the budget changed, the two only be revoked together.
    const std::vector<Case> cases{
        {"right press outside the selection",
         {"docent"},
         Qt::RightButton,
         {"codingKeyBudget", "codingKeyRevoke"},
         {"leerling"}},
        {"right press on the selection",
         {"docent", "leerling"},
         Qt::RightButton,
         {"codingKeyRevoke"},
         {"docent", "leerling"}},
        {"double-click outside the selection", {"docent"}, Qt::LeftButton, {}, {"leerling"}},
        {"double-click on the selection", {"docent", "leerling"}, Qt::LeftButton, {}, {"docent", "leerling"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        screen->selectTab("medewerker");
        TestSupport::settle();
        screen->selectUsers(test.selected);
        screen->selectTab("leerling");
        TestSupport::settle();
        const int pupil = rowOf(*screen, QStringLiteral("leerling"));
        ASSERT_GE(pupil, 0);
        const auto index = screen->usersModel()->index(pupil, 0);
        screen->table()->scrollTo(index);
        const auto at = screen->table()->visualRect(index).center();
        auto* viewport = screen->table()->viewport();
        if (test.button == Qt::RightButton) {
            QTest::mousePress(viewport, Qt::RightButton, {}, at);
            // What the window system sends after the press; the test's press alone does not.
            QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
            QApplication::sendEvent(viewport, &request);
            TestSupport::settle();
            QPointer<QMenu> menu = screen->table()->findChild<QMenu*>(QStringLiteral("codingRowMenu"));
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(itemNames(menu), test.items);
            menu->actions().back()->trigger();
            menu->close();
            QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        } else {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        }
        TestSupport::settle();
        EXPECT_TRUE(ids(screen->selectedUsers()).contains("docent")) << "the out-of-sight row stays selected";
        if (auto* question = screen->findChild<QMessageBox*>(QStringLiteral("codingRevokeConfirm"))) {
            ASSERT_TRUE(screen->pendingRevoke());
            EXPECT_EQ(ids(*screen->pendingRevoke()), test.concerned);
            question->reject();
        } else {
            ASSERT_TRUE(screen->budgetFor());
            EXPECT_EQ(ids(*screen->budgetFor()), test.concerned);
            auto* sheet = screen->findChild<Admin::AdminCoderenBudgetSheet*>();
            ASSERT_NE(sheet, nullptr);
            sheet->reject();
        }
        TestSupport::settle();
        EXPECT_FALSE(screen->budgetFor());
        EXPECT_FALSE(screen->pendingRevoke());
    }
}

// The screen holds a new key only while its alert is open, and the people to revoke only while the
// question is: closing either without its action leaves nothing behind, and the revoke takes what
// was held. The menus' items are the screen's own list for the ids they are opened on.
TEST_F(CodingApiWindow, ANewKeyAndThePeopleToRevokeAreHeldOnlyWhileTheirDialogsAreOpen)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    using Action = Admin::CodingKeyMenuItem::Action;
    const auto ids = [](const std::vector<Admin::AdminCoderenUser>& users) {
        std::vector<std::string> taken;
        for (const auto& user : users)
            taken.push_back(user.id);
        return taken;
    };
    QGuiApplication::clipboard()->setText(QStringLiteral("vorige inhoud"));

    const auto create = screen->keyMenu({"schoolbeheerder"});
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(create.front().action, Action::create);
    EXPECT_EQ(create.front().labelKey, "ADMIN.CODEREN.CREATE_KEY");
    auto* sheet = screen->openBudgetSheet(create.front().users);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(screen->newKey());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->findChild<QMessageBox*>(QStringLiteral("codingNewKey")) != nullptr; }));
    auto* alert = screen->findChild<QMessageBox*>(QStringLiteral("codingNewKey"));
    ASSERT_TRUE(screen->newKey());
    EXPECT_EQ(screen->newKey()->name, create.front().users.front().name);
    const auto lines = alert->text().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    EXPECT_FALSE(screen->newKey()->key.empty());
    EXPECT_EQ(QString::fromStdString(screen->newKey()->key), lines[1]) << "the alert shows the key the screen holds";
    alert->escapeButton()->click();
    TestSupport::settle();
    EXPECT_EQ(screen->findChild<QMessageBox*>(QStringLiteral("codingNewKey")), nullptr);
    EXPECT_FALSE(screen->newKey()) << "closing without copying loses the key";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("vorige inhoud"));
    ASSERT_TRUE(spinUntil([&] { return !screen->busy() && !screen->loading(); }));

    // Of a live key and a revoked one, the toolbar's revoke item is for the live key alone.
    screen->selectUsers({"docent", "medewerker"});
    const auto items = screen->keyMenu({"docent", "medewerker"});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items.back().action, Action::revoke);
    EXPECT_EQ(ids(items.back().users), std::vector<std::string>{"docent"});
    const auto askRevoke = [&] {
        Q_EMIT screen->keysMenu()->aboutToShow();
        EXPECT_EQ(screen->keysMenu()->actions().size(), static_cast<qsizetype>(items.size() + 1))
            << "the items and the divider";
        screen->keysMenu()->actions().back()->trigger();
        TestSupport::settle();
        return screen->findChild<QMessageBox*>(QStringLiteral("codingRevokeConfirm"));
    };
    auto* question = askRevoke();
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(screen->pendingRevoke());
    EXPECT_EQ(ids(*screen->pendingRevoke()), std::vector<std::string>{"docent"});
    QTest::keyClick(question, Qt::Key_Escape);
    TestSupport::settle();
    EXPECT_FALSE(screen->pendingRevoke()) << "cancelling only lets go of the people";
    EXPECT_FALSE(screen->busy());
    question = askRevoke();
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(screen->pendingRevoke());
    for (auto* button : question->buttons())
        if (question->buttonRole(button) == QMessageBox::DestructiveRole) button->click();
    EXPECT_FALSE(screen->pendingRevoke()) << "the revoke took them at once";
    EXPECT_TRUE(screen->busy());
    ASSERT_TRUE(spinUntil([&] { return !screen->busy() && !screen->loading(); }));
    EXPECT_EQ(screen->notice(), l10n->text("ADMIN.CODEREN.BULK_REVOKE_RESULT", {{"revoked", "1"}, {"errors", "0"}}));
    EXPECT_EQ(storedKey("sleutel-docent").at("status"), AnyValue("revoked"));
}

// While a load runs the whole screen is disabled, toolbar, message bar and endpoint copy button
// included, but not the new key's alert that the action before it opened; once the load ends all of
// it is usable again.
TEST_F(CodingApiWindow, WhileBusyTheWholeScreenIsDisabledButNotTheAlertItHasOpen)
{
    // The served backend's address, so that the endpoint can be copied.
    configureBackend(BackendConfiguration{rest, backend().server->address(), "127.0.0.1"});
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->endpointLabel()->text(), QStringLiteral("\u2014"));
    auto release = std::make_shared<std::atomic<bool>>(false);
    backend().local->functionRegistry().replaceFunction(
        "getCoderenApiBeheer",
        [release](const AnyValue&, const CloudBackend::CallContext&,
                  const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            while (!*release)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return std::unexpected(CloudBackend::functionsError(CloudBackend::StatusCode::unavailable, "weg"));
        });
    struct Restore {
        std::shared_ptr<std::atomic<bool>> release;
        ~Restore() { *release = true; }
    } restore{release};
    const auto create = screen->keyMenu({"schoolbeheerder"});
    ASSERT_EQ(create.size(), 1u);
    screen->selectUsers({"schoolbeheerder"});
    auto* sheet = screen->openBudgetSheet(create.front().users);
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // The key is made, its alert opens, and the reload that follows waits for its reply.
    ASSERT_TRUE(spinUntil(
        [&] { return screen->findChild<QMessageBox*>(QStringLiteral("codingNewKey")) != nullptr && screen->busy(); }));
    TestSupport::settle();
    auto* alert = screen->findChild<QMessageBox*>(QStringLiteral("codingNewKey"));
    ASSERT_NE(alert, nullptr);
    auto* close = screen->findChild<QToolButton*>(QStringLiteral("codingMessageClose"));
    ASSERT_NE(close, nullptr);
    const std::vector<std::pair<const char*, QWidget*>> parts{
        {"search", screen->search()},         {"keys menu", screen->keysButton()},
        {"refresh", screen->refreshButton()}, {"message bar close", close},
        {"switch", screen->switchButton()},   {"endpoint copy", screen->copyEndpointButton()},
        {"users table", screen->table()},     {"segments", screen->tabs()},
    };
    ASSERT_TRUE(screen->busy());
    for (const auto& [name, part] : parts)
        EXPECT_FALSE(part->isEnabled()) << name << " while busy";
    EXPECT_TRUE(alert->isEnabled()) << "the alert shown before the load";
    auto* copyKey = alert->findChild<QPushButton*>(QStringLiteral("codingCopyNewKey"));
    ASSERT_NE(copyKey, nullptr);
    EXPECT_TRUE(copyKey->isEnabled());

    *release = true;
    ASSERT_TRUE(spinUntil([&] { return !screen->busy() && !screen->loading(); }));
    TestSupport::settle();
    EXPECT_TRUE(screen->failure().has_value()) << "the reload's own error";
    for (const auto& [name, part] : parts)
        EXPECT_TRUE(part->isEnabled()) << name << " after the load";
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(screen->failure().has_value()) << "the close button works again";
    alert->escapeButton()->click();
}

// After a failed first load there is still no integration record: the next load again shows only its
// progress, and without the record the not-enabled panel comes back with the error.
TEST_F(CodingApiWindow, ALoadAfterAFailedFirstLoadShowsOnlyItsProgress)
{
    auto release = std::make_shared<std::atomic<bool>>(true);
    backend().local->functionRegistry().replaceFunction(
        "getCoderenApiBeheer", [release](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
            -> std::expected<AnyValue, CloudBackend::BackendError> {
            while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return std::unexpected(CloudBackend::functionsError(CloudBackend::StatusCode::unavailable, "weg"));
        });
    struct Restore {
        std::shared_ptr<std::atomic<bool>> release;
        ~Restore() { *release = true; }
    } restore{release};
    auto* screen = routeScreen<Admin::AdminCoderenView>(Admin::AdminRoute::coderen);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->busy(); }));
    EXPECT_TRUE(screen->failure().has_value());
    EXPECT_FALSE(screen->integration().has_value());
    TestSupport::settle();
    EXPECT_TRUE(screen->notEnabledPanel()->isVisible());
    *release = false;
    screen->reload();
    TestSupport::settle();
    EXPECT_TRUE(screen->loading());
    EXPECT_TRUE(screen->showsProgressOnly()) << "no record yet: the content waits behind the progress";
    EXPECT_FALSE(screen->notEnabledPanel()->isVisible());
    *release = true;
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->busy(); }));
    EXPECT_FALSE(screen->showsProgressOnly());
    EXPECT_TRUE(screen->notEnabledPanel()->isVisible());
    EXPECT_TRUE(screen->failure().has_value());
    EXPECT_EQ(screen->refreshButton()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R)) << "Control-R refreshes";
}

TEST_F(CodingApiWindow, AFailingChangeKeepsTheTableAndSaysSo)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    screen->selectTab("leerling");
    TestSupport::settle();
    const int rows = screen->usersModel()->rowCount();
    // The key goes away behind the screen's back: the budget change is refused.
    ASSERT_TRUE(backend().local->firestore("demoschool")->document("coderenSleutels/sleutel-leerling").remove());
    auto* sheet = openSheetFor(*screen, QStringLiteral("leerling"));
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->failure().has_value() && !screen->busy(); }));
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
    EXPECT_TRUE(screen->failure().has_value()) << "the reload that follows keeps the action's failure";
    EXPECT_TRUE(screen->messageBar()->isVisible());
    EXPECT_FALSE(screen->messageBar()->text().isEmpty());
    EXPECT_EQ(screen->usersModel()->rowCount(), rows);
    grab(*window, "admin-coding-failure.png");

    // The screen's own bar draws its symbol as every console message does: pixel for pixel the
    // triangle of the console's bar over a table and of a screen's message line, in the error colour.
    auto* symbol = screen->findChild<QLabel*>(QStringLiteral("codingMessageSymbol"));
    ASSERT_NE(symbol, nullptr);
    auto& model = consoleScreen->workspace()->admin();
    model.setError(std::string("Mislukt"));
    Admin::AdminMessageBar tableBar(model, *l10n);
    Admin::ConsoleMessageLine line(Appearance::Tone::error, QStringLiteral("probe"));
    line.setMessage(QStringLiteral("Mislukt"));
    tableBar.show();
    line.show();
    TestSupport::settle();
    // What the label paints, without the ground it stands on.
    const auto drawn = [](QLabel& label) {
        QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const auto coding = drawn(*symbol);
    const QColor error = Appearance::tone(Appearance::Tone::error, symbol->palette());
    EXPECT_GT(TestSupport::shareNear(coding, coding.rect(), error), 0.05) << "the triangle in the error colour";
    const std::pair<const char*, QLabel*> others[] = {
        {"the console's bar over a table", tableBar.symbolLabel()},
        {"a screen's message line", line.symbolLabel()},
    };
    for (const auto& [where, other] : others) EXPECT_TRUE(drawn(*other) == coding) << where;
    model.setError(std::nullopt);
}

TEST_F(CodingApiWindow, TheReportTabShowsTheTotalAndANewKeyIsCopiedAsASecret)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    screen->selectTab("rapportage");
    ASSERT_TRUE(spinUntil([&] { return screen->report().has_value() && !screen->busy(); }));
    TestSupport::settle();
    grab(*window, "admin-coding-report.png");
    EXPECT_NE(screen->findChild<QLabel*>(QStringLiteral("codingReportTotal"))->text().toStdString().find(l10n->text("ADMIN.CODEREN.REPORT_TOTAL")),
              std::string::npos);

    Admin::copySecret("kvc-geheim");
    const auto* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("kvc-geheim"));
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArrayLiteral("secret"));
}

TEST_F(CodingApiWindow, TheReportsCountsFollowTheSystemsRegionAndNotTheInterfaceLanguage)
{
    // An interface language that groups digits otherwise than the system does.
    language->choose(QLocale::system().groupSeparator() == QStringLiteral(".") ? "en" : "nl");
    ASSERT_NE(QLocale().groupSeparator(), QLocale::system().groupSeparator());
    backend().local->functionRegistry().replaceFunction(
        "getCoderenRapportage", [](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
            -> std::expected<AnyValue, CloudBackend::BackendError> {
            return AnyValue(AnyValue::Map{{"total", AnyValue(AnyValue::Map{{"requests", AnyValue(std::int64_t{1234})},
                                                                           {"weightedTokens", AnyValue(std::int64_t{314500})},
                                                                           {"costCents", AnyValue(std::int64_t{123456})}})}});
        });
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    screen->selectTab("rapportage");
    ASSERT_TRUE(spinUntil([&] { return screen->report().has_value() && !screen->busy(); }));
    const auto shown = screen->findChild<QLabel*>(QStringLiteral("codingReportTotal"))->text();
    const QLocale system = QLocale::system();
    for (const qlonglong count : {1234LL, 314500LL}) EXPECT_TRUE(shown.contains(system.toString(count))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(Admin::formatCents(123456, *l10n))) << "the amount keeps the interface language";
}

TEST_F(CodingApiWindow, AnOvertakenLoadWritesNothing)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    int applied = 0;
    QObject::connect(screen, &Admin::AdminCoderenView::loaded, screen, [&] { ++applied; });
    screen->reload();
    screen->reload();
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
    TestSupport::settle(std::chrono::milliseconds(300));
    EXPECT_EQ(applied, 1) << "only the newest of two loads applies its rows";
    EXPECT_FALSE(screen->users().empty());
}

TEST_F(CodingApiWindow, InArabicTheScreenIsMirrored)
{
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    grab(*window, "admin-coding-ar.png");
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    // The search field starts at the right, the key buttons follow to its left.
    EXPECT_GT(screen->search()->mapTo(screen, QPoint()).x(), screen->keysButton()->mapTo(screen, QPoint()).x());
    EXPECT_EQ(screen->tabs()->tabText(0).toStdString(), l10n->text("ADMIN.CODEREN.EMPLOYEES"));
    auto* sheet = openSheetFor(*screen, QStringLiteral("docent"));
    ASSERT_NE(sheet, nullptr);
    TestSupport::settle();
    grab(*sheet, "admin-coding-budget-ar.png");
    EXPECT_EQ(sheet->layoutDirection(), Qt::RightToLeft);
}

// Answers the next confirmation the screen opens with the button whose object name is given, or
// with Cancel, and keeps what it asked.
struct ConfirmationAnswer {
    QString title;
    QString text;
    QString acceptText;
    void answer(QWidget* screen, bool accept)
    {
        QTimer::singleShot(0, screen, [this, screen, accept] {
            auto* box = screen->findChild<QMessageBox*>(QStringLiteral("codingSwitchConfirm"));
            if (!box) return;
            // The title stands in the box too, where every window manager shows it.
            title = box->windowTitle() == box->text() ? box->text() : QString();
            text = box->informativeText();
            auto* yes = box->findChild<QPushButton*>(QStringLiteral("codingSwitchAccept"));
            acceptText = yes ? yes->text() : QString();
            grab(*box, "admin-coding-confirm.png");
            for (auto* button : box->buttons())
                if (accept ? button == yes : box->buttonRole(button) == QMessageBox::RejectRole) button->click();
        });
    }
};

TEST_F(CodingApiWindow, TheSwitchAsksBothWaysAndTheNotEnabledPanelNamesWhatTheServiceBrings)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    const auto integration = [&] {
        auto snapshot = backend().local->firestore("demoschool")->document("integraties/coderen").get();
        return snapshot && snapshot->exists() ? snapshot->data() : AnyValue::Map{};
    };
    ASSERT_TRUE(screen->switchButton()->isVisible());
    ASSERT_TRUE(screen->switchButton()->isChecked());

    // Off, then cancelled: nothing is sent and the switch still reads on.
    ConfirmationAnswer cancelled;
    cancelled.answer(screen, false);
    QTest::mouseClick(screen->switchButton(), Qt::LeftButton);
    TestSupport::settle();
    EXPECT_EQ(cancelled.title.toStdString(), l10n->text("ADMIN.CODEREN.DISABLE_CONFIRM_TITLE"));
    EXPECT_EQ(cancelled.text.toStdString(), l10n->text("ADMIN.CODEREN.DISABLE_CONFIRM_MESSAGE"));
    EXPECT_EQ(cancelled.acceptText.toStdString(), l10n->text("ADMIN.CODEREN.DISABLE_SERVICE"));
    EXPECT_TRUE(screen->switchButton()->isChecked());
    EXPECT_EQ(integration().at("enabled"), AnyValue(true));

    // Off, confirmed: the service goes off, the endpoint row and segments go, the benefits come.
    ConfirmationAnswer off;
    off.answer(screen, true);
    QTest::mouseClick(screen->switchButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !screen->busy() && !screen->loading() && !Admin::recordEnabled(screen->integration()); }));
    TestSupport::settle();
    EXPECT_EQ(integration().at("enabled"), AnyValue(false));
    EXPECT_EQ(screen->notice(), l10n->text("ADMIN.CODEREN.SAVED")) << "the notice stays through the reload that follows";
    EXPECT_FALSE(screen->endpointRow()->isVisible());
    EXPECT_FALSE(screen->tabs()->isVisible());
    ASSERT_TRUE(screen->notEnabledPanel()->isVisible());
    QStringList benefits;
    for (auto* label : screen->notEnabledPanel()->findChildren<QLabel*>(QStringLiteral("codingBenefit"))) benefits << label->text();
    EXPECT_EQ(benefits, (QStringList{QString::fromStdString(l10n->text("ADMIN.CODEREN.BENEFIT_COSTS_TITLE")),
                                     QString::fromStdString(l10n->text("ADMIN.CODEREN.BENEFIT_CHATS_TITLE")),
                                     QString::fromStdString(l10n->text("ADMIN.CODEREN.BENEFIT_MANAGEMENT_TITLE"))}));
    bool schoolWording = false;
    for (auto* label : screen->notEnabledPanel()->findChildren<QLabel*>())
        schoolWording = schoolWording || label->text().toStdString() == l10n->text("ADMIN.CODEREN.BENEFIT_MANAGEMENT_SCHOOL");
    EXPECT_TRUE(schoolWording) << "the school edition manages keys per school";
    EXPECT_FALSE(screen->switchButton()->isChecked());
    grab(*window, "admin-coding-off.png");

    // On again: the three paragraphs, the edition's name and support address, and the accept text.
    const auto installed = NativeBrand(NativeBrand::school).deployment();
    auto withContact = installed;
    withContact.supportEmail = "support@velmora.test";
    withContact.supportPhone = "+31 20 123 4567";
    NativeBrand::setDeployment(NativeBrand::school, withContact);
    struct Restore {
        NativeBrand::Deployment deployment;
        ~Restore() { NativeBrand::setDeployment(NativeBrand::school, deployment); }
    } restore{installed};
    ConfirmationAnswer on;
    on.answer(screen, true);
    QTest::mouseClick(screen->switchButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !screen->busy() && !screen->loading() && Admin::recordEnabled(screen->integration()); }));
    EXPECT_EQ(on.title.toStdString(), l10n->text("ADMIN.CODEREN.ENABLE_CONFIRM_TITLE"));
    EXPECT_EQ(on.acceptText.toStdString(), l10n->text("ADMIN.CODEREN.ENABLE_CONFIRM_ACCEPT"));
    const auto paragraphs = on.text.split(QStringLiteral("\n\n"));
    ASSERT_EQ(paragraphs.size(), 3) << on.text.toStdString();
    EXPECT_EQ(paragraphs[0].toStdString(), l10n->text("ADMIN.CODEREN.ENABLE_CONFIRM_SUBSCRIPTION_COSTS"));
    EXPECT_EQ(paragraphs[1].toStdString(), l10n->text("ADMIN.CODEREN.ENABLE_CONFIRM_API_MARKUP"));
    const NativeBrand brand(NativeBrand::school);
    EXPECT_EQ(paragraphs[2].toStdString(), l10n->text("ADMIN.CODEREN.ENABLE_CONFIRM_CONTACT", {{"company", std::string(brand.productName())},
                                                                                              {"email", brand.supportEmail()},
                                                                                              {"phone", brand.supportPhone()}}));
    EXPECT_TRUE(paragraphs[2].contains(QStringLiteral("Velmora")));
    EXPECT_TRUE(paragraphs[2].contains(QStringLiteral("support@velmora.test")));
    // The contact paragraph is always the third, whatever the edition's contact settings hold.
    const auto withoutContact = QString::fromStdString(Admin::enableConfirmMessage(*l10n, "Velmora", "", "")).split(QStringLiteral("\n\n"));
    ASSERT_EQ(withoutContact.size(), 3);
    EXPECT_EQ(withoutContact[2].toStdString(),
              l10n->text("ADMIN.CODEREN.ENABLE_CONFIRM_CONTACT", {{"company", "Velmora"}, {"email", ""}, {"phone", ""}}));
    EXPECT_EQ(integration().at("enabled"), AnyValue(true));
    TestSupport::settle();
    EXPECT_TRUE(screen->endpointRow()->isVisible());

    // The copy button replaces the clipboard with exactly the address shown; the embedded engine
    // serves no address, and then there is nothing to copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("iets anders"));
    QTest::mouseClick(screen->copyEndpointButton(), Qt::LeftButton);
    if (screen->endpointLabel()->text() == QStringLiteral("\u2014")) {
        EXPECT_FALSE(screen->copyEndpointButton()->isEnabled());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("iets anders"));
    } else {
        EXPECT_EQ(QGuiApplication::clipboard()->text(), screen->endpointLabel()->text());
        EXPECT_TRUE(screen->endpointLabel()->text().endsWith(QStringLiteral("/coderenOpenAiCompatibleApi/v1")));
    }
}

TEST_F(CodingApiWindow, AQuickPeriodChangeShowsTheNewestPeriodsReport)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    screen->selectTab("rapportage");
    ASSERT_TRUE(spinUntil([&] { return screen->report().has_value() && !screen->busy(); }));
    // Two periods asked at once: the second overtakes the first instead of being dropped. The first
    // answer is held back so that it arrives last.
    std::mutex lock;
    std::vector<int> asked;
    backend().local->functionRegistry().replaceFunction(
        "getCoderenRapportage", [&](const AnyValue& request, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
            -> std::expected<AnyValue, CloudBackend::BackendError> {
            const auto& payload = CloudBackend::callPayload(request);
            const auto* from = payload["from"] ? payload["from"]->stringValue() : nullptr;
            const auto* to = payload["to"] ? payload["to"]->stringValue() : nullptr;
            const int days = from && to ? static_cast<int>(QDate::fromString(QString::fromStdString(*from), Qt::ISODate)
                                                               .daysTo(QDate::fromString(QString::fromStdString(*to), Qt::ISODate)))
                                        : -1;
            {
                const std::lock_guard guard(lock);
                asked.push_back(days);
            }
            if (days == 30) std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return AnyValue(AnyValue::Map{
                {"total", AnyValue(AnyValue::Map{{"requests", AnyValue(std::int64_t{days})}})},
                {"users", AnyValue(AnyValue::Array{AnyValue(AnyValue::Map{{"actorName", AnyValue("Dirk Docent")},
                                                                          {"schoolName", AnyValue("Noord")},
                                                                          {"groepName", AnyValue("3B")},
                                                                          {"requests", AnyValue(std::int64_t{days})}})})}});
        });
    screen->periodPicker()->setCurrentIndex(1);
    screen->periodPicker()->setCurrentIndex(2);
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    TestSupport::settle(std::chrono::milliseconds(600));
    {
        const std::lock_guard guard(lock);
        std::ranges::sort(asked);
        EXPECT_EQ(asked, (std::vector<int>{30, 90})) << "both loads were sent";
    }
    ASSERT_TRUE(screen->report().has_value());
    const auto total = screen->report()->find("total");
    ASSERT_NE(total, screen->report()->end());
    EXPECT_EQ((*total->second.mapValue()).at("requests"), AnyValue(std::int64_t{90})) << "the late answer for 30 days is not shown";
    // Rows carry the name and the school with the group on two lines, the summary beside them.
    TestSupport::settle();
    grab(*window, "admin-coding-report-90.png");
    ASSERT_EQ(screen->reportList()->count(), 1);
    auto* row = screen->reportList()->itemWidget(screen->reportList()->item(0));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("codingReportName"))->text(), QStringLiteral("Dirk Docent"));
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("codingReportDetail"))->text(), QStringLiteral("Noord \u00B7 3B"));
    auto* summary = row->findChild<QLabel*>(QStringLiteral("codingReportSummary"));
    EXPECT_TRUE(summary->text().startsWith(QStringLiteral("90 ")));
    EXPECT_TRUE(QFontInfo(summary->font()).fixedPitch()) << "the summary's digits all take one width";
}

// The report's period goes as UTC dates: late in the evening by UTC is already the next day east of
// it, and that day must not be asked for. No school asks for "all"; the group is always "all".
TEST_F(CodingApiWindow, TheReportAsksForUTCDatesAndKeepsTheWholeReply)
{
    auto sent = std::make_shared<std::vector<AnyValue>>();
    auto guard = std::make_shared<std::mutex>();
    const AnyValue::Map reply{{"users", AnyValue(AnyValue::Array{})},
                              {"total", AnyValue(AnyValue::Map{{"requests", AnyValue(std::int64_t{3})}})},
                              {"periode", AnyValue("week")}};
    backend().local->functionRegistry().replaceFunction(
        "getCoderenRapportage",
        [sent, guard,
         reply](const AnyValue& payload, const CloudBackend::CallContext&,
                const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            const std::lock_guard lock(*guard);
            sent->push_back(payload);
            return AnyValue(reply);
        });
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    const auto scope = consoleScreen->workspace()->admin().scope();
    const auto at = [](int day) {
        return std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year(2025) / 3 / day) +
                                                     std::chrono::minutes(23 * 60 + 30));
    };
    struct Case {
        std::string school;
        const char* schoolId;
    };
    for (const auto& entry : {Case{"", "all"}, Case{"hoofdlocatie", "hoofdlocatie"}}) {
        SCOPED_TRACE(entry.schoolId);
        {
            const std::lock_guard lock(*guard);
            sent->clear();
        }
        const auto update = Admin::AdminCoderenView::fetchReport(*scope, entry.school, at(1), at(8));
        ASSERT_TRUE(update) << update.error().description;
        const std::lock_guard lock(*guard);
        ASSERT_EQ(sent->size(), 1u);
        const auto& payload = sent->front();
        EXPECT_EQ(*payload["tenantId"], AnyValue("demoschool"));
        EXPECT_EQ(*payload["from"], AnyValue("2025-03-01"));
        EXPECT_EQ(*payload["to"], AnyValue("2025-03-08"));
        EXPECT_EQ(*payload["schoolId"], AnyValue(entry.schoolId));
        EXPECT_EQ(*payload["groepId"], AnyValue("all"));
        (*update)(*screen);
        EXPECT_EQ(screen->report(), std::optional<AnyValue::Map>(reply))
            << "the whole reply, keys the screen does not read included";
    }
}

// A save of the access lists takes the reply's integration record, and keeps the one on screen when the
// reply has none; either way it says it saved.
TEST_F(CodingApiWindow, AnAccessSaveTakesTheRepliesRecordOrKeepsItsOwn)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->integration());
    const auto before = *screen->integration();
    const AnyValue::Map returned{{"enabled", AnyValue(true)}, {"provisioningStatus", AnyValue("klaar")}};
    struct Case {
        const char* name;
        const char* function;
        AnyValue::Map reply;
        AnyValue::Map integration;
    };
    const std::vector<Case> cases{
        {"schools, no record", "setCoderenAllowedSchools", {}, before},
        {"models, no record", "setCoderenAllowedModels", {{"integratie", AnyValue("geen record")}}, before},
        {"schools, a record", "setCoderenAllowedSchools", {{"integratie", AnyValue(returned)}}, returned},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        screen->reload();
        ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->busy(); }));
        backend().local->functionRegistry().replaceFunction(
            entry.function,
            [reply = entry.reply](const AnyValue&, const CloudBackend::CallContext&,
                                  const CloudBackend::StreamMessageHandler&)
                -> std::expected<AnyValue, CloudBackend::BackendError> { return AnyValue(reply); });
        if (std::string_view(entry.function) == "setCoderenAllowedSchools")
            screen->saveSchoolAccess();
        else
            screen->saveModelAccess();
        ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
        EXPECT_EQ(screen->integration(), std::optional<AnyValue::Map>(entry.integration));
        EXPECT_EQ(screen->notice(), l10n->text("ADMIN.CODEREN.SAVED"));
        EXPECT_FALSE(screen->failure());
    }
}

// A load whose reply has no integration record shows none, and leaves the people it loaded before.
TEST_F(CodingApiWindow, ALoadWithoutAnIntegrationRecordLeavesThePeople)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    const auto people = screen->users();
    ASSERT_FALSE(people.empty());
    backend().local->functionRegistry().replaceFunction(
        "getCoderenApiBeheer",
        [](const AnyValue&, const CloudBackend::CallContext&,
           const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            return AnyValue(AnyValue::Map{{"sleutels", AnyValue(AnyValue::Array{})}});
        });
    screen->reload();
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->busy(); }));
    EXPECT_FALSE(screen->integration());
    EXPECT_FALSE(screen->failure());
    EXPECT_EQ(screen->users(), people);
    for (int row = 0; row < screen->schoolList()->count(); ++row)
        EXPECT_EQ(screen->schoolList()->item(row)->checkState(), Qt::Unchecked) << "no record allows no school";
}

// A staff member of Hoofdlocatie whose claims hold "admin" alone: the service is offered to the
// school, but managing it is for claims with "badmin" or "super".
class CodingApiSchoolAdminWindow : public CodingApiWindow {
protected:
    static constexpr AdminTesting::DemoLogin onlyAdmin{"alleen-beheer@demoschool.test", "alleen-beheer-2024", "demoschool"};
    CodingApiSchoolAdminWindow() { signInAs(onlyAdmin); }
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(CodingApiWindow::SetUpTestSuite());
        ASSERT_TRUE(addStaffMember(onlyAdmin, "alleen-beheer", {{"admin", AnyValue(true)}, {"medewerker", AnyValue(true)}}));
    }
};

TEST_F(CodingApiSchoolAdminWindow, WithoutTheBoardOrSuperClaimThereIsNoManagementSegment)
{
    auto* screen = routeScreen<Admin::AdminCoderenView>(Admin::AdminRoute::coderen);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && !screen->busy(); })) << screen->failure().value_or("");
    EXPECT_FALSE(screen->canManage());
    std::vector<std::string> segments;
    for (int index = 0; index < screen->tabs()->count(); ++index) segments.push_back(screen->tabs()->tabData(index).toString().toStdString());
    EXPECT_EQ(segments, (std::vector<std::string>{"medewerker", "leerling", "rapportage"}));
    EXPECT_TRUE(screen->switchButton()->isHidden()) << "nor a switch for the service";
    EXPECT_FALSE(screen->notEnabledPanel()->isVisible()) << "the service is on for the school";
    // The keys menu asks only for a selection; what a key action may do is the backend's to say.
    ASSERT_FALSE(screen->users().empty());
    EXPECT_FALSE(screen->keysButton()->isEnabled());
    screen->selectUsers({screen->users().front().id});
    EXPECT_TRUE(screen->keysButton()->isEnabled());
    TestSupport::settle();
    grab(*window, "admin-coding-school-admin.png");
}

} // namespace
} // namespace Korvane
