// The console's accounts screen as the board administrator of Demoschool reaches it: the section
// "Accounts" picked, the table searched and sorted, the actions menu of a selection, a batch that
// blocks sign-in, the delete confirmation, the export sheet, and the screen mirrored in Arabic; each
// grabbed to a PNG.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Accounts/AccountExportSheet.h"
#include "Korvane/Admin/Accounts/NativeAccountInspectionView.h"
#include "Korvane/Admin/Accounts/NativeAccountStatisticsView.h"
#include "Korvane/Admin/Accounts/AccountsTableModel.h"
#include "Korvane/Admin/Accounts/AdminAccountsTable.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Widgets/Appearance.h"

#include "CloudBackend/Exports/ExportFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"
#include "DesktopCore/Bytes.h"
#include "DesktopCore/ResourceFolder.h"
#include "DesktopCore/UserDefaults.h"
#include "support/TemporaryFolder.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <sstream>
#include <thread>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using TestSupport::grab;

// Drives the administrator's accounts table and the sheets it opens against a local backend, and
// checks both what the widgets show and what the store holds afterwards. The suite seeds six
// pupils "venster-0" to "venster-5" once, with an anonymous, a blocked and a basic-interface one
// among them, and the tests below rely on those indices. A window test goes through openAccounts,
// which returns the table once its load is over; from there it acts on widgets, spins the event
// loop until the asynchronous work ends, and only then compares. The store is shared between
// tests, so a record that one test changes or adds can be there for the next. The last test needs
// no window: it checks a static function on plain records.
class AccountsWindow : public AdminTesting::AdminWindowTest {
protected:
    // GoogleTest calls this static function once before the first test of a suite, and
    // SuperAccountsWindow inherits it, so it runs again for that suite. The records have fixed
    // ids, so a second run writes the same documents instead of adding more. It hides the base's
    // function of the same name, which is why that one is called by hand.
    static void SetUpTestSuite()
    {
        // A fatal failure inside a called function returns from that function alone. The wrapper
        // makes this function stop as well, so nothing below uses a backend that the base could
        // not set up.
        ASSERT_NO_FATAL_FAILURE(AdminWindowTest::SetUpTestSuite());
        // The inspection's calls are answered by functions registered here.
        // TheInspectionHoldsEveryWayBack... replaces "manageAccountInspection" for a while and
        // calls this same registration again to put the real one back.
        CloudBackend::registerTeacherOversightFunctions(*backend().local);
        CloudBackend::registerExportFunctions(*backend().local);
        // Pupils of the main branch with accounts that signed in, one anonymous and one blocked.
        const auto global = backend().local->firestore();
        // Two databases take part: the default one holds the account with its sign-in data, the
        // school's own one holds the pupil's record. The two belong together through the same
        // document id, so a pupil needs both.
        const auto school = backend().local->firestore("demoschool");
        const char* names[] = {"Noor Ahmadi", "Olaf Brink", "Pien Claassen", "Quinten Dekker", "Roos Evers", "Sem Faber"};
        // The index gives each pupil his traits. The month is written as "0" plus one digit, so i
        // = 0 signs in on 2026-01-10 and i = 5 on 2026-06-10; a higher index is a later sign-in,
        // the order the first test expects. The pattern holds up to nine pupils, after which the
        // month would get three digits.
        for (int i = 0; i < 6; ++i) {
            const auto id = "venster-" + std::to_string(i);
            const auto email = "venster" + std::to_string(i) + "@demoschool.test";
            Record account{{"email", AnyValue(email)}, {"displayName", AnyValue(names[i])},
                           {"permissions", AnyValue(DesktopCore::DocumentReference{"(default)", "permissies/leerling"})},
                           {"laatsteInlog", AnyValue("2026-0" + std::to_string(i + 1) + "-10T09:30:00Z")},
                           {"_fl_meta_", AnyValue::map({{"locale", AnyValue("demoschool")}, {"env", AnyValue("production")}})}};
            // The indices 2, 3 and 4 are fixed by the tests: "venster-2" and "venster-3" must get
            // no reset link, "venster-3" must show as unable to sign in, and "venster-4" must show
            // the basic interface. The other three keep the defaults.
            if (i == 2) account["isAnoniem"] = AnyValue(true);
            // The sign-in state is stored as the text "No", not as a boolean. Tests that block
            // accounts through the screen compare the store with this same value.
            if (i == 3) account["enabled"] = AnyValue("No");
            if (i == 4) account["interfaceMode"] = AnyValue("basic");
            ASSERT_TRUE(global->document("accounts/" + id).set(account));
            // The sessions start at the present moment, so they fall in the month that the
            // statistics sheet shows, whenever the suite runs.
            const auto start = DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now());
            // Pupil i gets i % 3 + 1 sessions: "venster-0" has one, "venster-2" has s0, s1 and s2
            // with 600, 900 and 1200, and "venster-3" is back at one. The statistics test expects
            // the count 3 for "venster-2".
            for (int session = 0; session <= i % 3; ++session)
                ASSERT_TRUE(global->document("accounts/" + id + "/sessies/s" + std::to_string(session))
                                .set({{"start", AnyValue(start)}, {"duur", AnyValue(std::int64_t{600 + 300 * session})}}));
            ASSERT_TRUE(school->document("leerlingen/" + id)
                            .set({{"email", AnyValue(email)},
                                  {"school", AnyValue(DesktopCore::DocumentReference{"demoschool", "scholen/hoofdlocatie"})},
                                  {"_fl_meta_", AnyValue::map({{"locale", AnyValue("demoschool")}, {"env", AnyValue("production")},
                                                               {"schema", AnyValue("leerlingen")}, {"status", AnyValue("publish")}})}}));
        }
        // The first pupil's learning progress, one chat with two turns and one file.
        ASSERT_TRUE(global->document("accounts/venster-0/voortgang/rekenen")
                        .set({{"titel", AnyValue("Breuken")}, {"leerlijn", AnyValue("Rekenen groep 7")},
                              {"voltooid", AnyValue(2.9)}, {"totaal", AnyValue(std::int64_t{5})},
                              {"bijgewerkt", AnyValue("2026-03-04T08:00:00Z")},
                              {"stappen", AnyValue::array({AnyValue::map({{"titel", AnyValue("Wat is een breuk?")}, {"status", AnyValue("selected")},
                                                                          {"voltooidOp", AnyValue("2026-03-01T09:00:00Z")}}),
                                                           AnyValue::map({{"titel", AnyValue("Breuken vergelijken")}, {"status", AnyValue("open")}})})}}));
        // Metadata for what "venster-0" made. The date differs per record because the chat view is
        // expected to put the oldest message first, and "createdBy" ties the record to the account
        // being inspected.
        const auto meta = [](const char* date) {
            return AnyValue::map({{"locale", AnyValue("demoschool")}, {"createdBy", AnyValue("venster-0")}, {"createdDate", AnyValue(date)}});
        };
        ASSERT_TRUE(school->document("chats/venster-chat").set({{"titel", AnyValue("Hulp bij breuken")}, {"_fl_meta_", meta("2026-03-02T10:00:00Z")}}));
        // Both messages carry this reference to the chat document, not a copy of its title or id
        // text; it is what links them to the chat when the chat is opened.
        const auto chat = AnyValue(school->document("chats/venster-chat").value());
        ASSERT_TRUE(school->document("chatberichten/venster-m1").set({{"chat", chat}, {"prompt", AnyValue("Wat is 1/2 + 1/4?")},
                                                                       {"response", AnyValue("Dat is **3/4**.")}, {"_fl_meta_", meta("2026-03-02T10:01:00Z")}}));
        // The answer is a list of texts on purpose: the chat test expects an answer of this shape
        // to count as missing and its Markdown view to stay empty, next to the plain text of the
        // first message.
        ASSERT_TRUE(school->document("chatberichten/venster-m2").set({{"chat", chat}, {"prompt", AnyValue("En 1/3 + 1/3?")},
                                                                       {"response", AnyValue::array({"Dat is 2/3.", "Mooi zo."})}, {"_fl_meta_", meta("2026-03-02T10:02:00Z")}}));
        // The file's place is stored in two parts: "storagePath" is a folder ending in a slash and
        // "file" is the name within it. Joined they must give exactly the path uploaded below,
        // while "originalFileName" is a different name from the stored one.
        ASSERT_TRUE(global->document("bestanden/venster-bestand")
                        .set({{"file", AnyValue("werkstuk.pdf")}, {"originalFileName", AnyValue("Werkstuk breuken.pdf")},
                              {"contentType", AnyValue("application/pdf")}, {"status", AnyValue("afgerond")},
                              {"storagePath", AnyValue("tenantDocs/demoschool/userDocs/venster-0/files/venster-bestand/")},
                              {"_fl_meta_", meta("2026-03-03T12:00:00Z")}}));
        // The object itself has to exist beside its record: the inspection test expects the open
        // button to be enabled because the backend reports the file as available.
        ASSERT_TRUE(backend().local->storage()->upload("tenantDocs/demoschool/userDocs/venster-0/files/venster-bestand/werkstuk.pdf",
                                                       DesktopCore::bytesOf(std::string("%PDF-1.4\n")), "application/pdf", {}, {}));
    }
    // Gives the console the accounts screen alone. openAccounts checks that the section then leads
    // to this table and not to a placeholder.
    void registerScreens(Admin::AdminConsoleDestination& console) override { Admin::registerAccounts(console); }

    // The window with the console as the program registers it, the console picked in the sidebar
    // and its section "Accounts" clicked.
    Admin::AdminAccountsTable* openAccounts()
    {
        // Returns null when a step fails, so a caller has to assert the pointer before using it.
        // GoogleTest's ASSERT macros work only in functions that return void, which is why this
        // helper uses EXPECT and an early return.
        if (!openConsole()) return nullptr;
        // The section is found by its label in the language now chosen, so the same helper serves
        // the Turkish and the Arabic tests, which choose their language before they call it.
        auto* table = qobject_cast<Admin::AdminAccountsTable*>(pickSection(QString::fromStdString(l10n->text("PANELS.ACCOUNTS"))));
        EXPECT_NE(table, nullptr) << "the route shows the table, not the placeholder";
        if (!table) return nullptr;
        // The rows arrive asynchronously. Without this wait a caller would look up rows in a table
        // that is still empty and get -1 from rowOf.
        EXPECT_TRUE(spinUntil([&] { return !table->loading(); }));
        TestSupport::settle();
        return table;
    }
    // Pupils of the main branch added for one test, as the seed adds its own; removed when the guard goes.
    struct Pupil {
        // The id serves twice: as the document's name in both databases and as the part of the
        // address before the "@".
        std::string id;
        std::string name;
    };
    // The seeding lasts as long as the returned guard, hence the nodiscard: a caller that drops
    // the result would have the pupils removed again before its next statement.
    [[nodiscard]] static auto addPupils(std::vector<Pupil> pupils)
    {
        const auto global = backend().local->firestore();
        const auto school = backend().local->firestore("demoschool");
        for (const auto& pupil : pupils) {
            const auto email = pupil.id + "@demoschool.test";
            // EXPECT and not ASSERT, because this function returns a value. A failed write is
            // reported and the guard is still handed back, so what was written gets removed.
            EXPECT_TRUE(
                global->document("accounts/" + pupil.id)
                    .set({{"email", AnyValue(email)},
                          {"displayName", AnyValue(pupil.name)},
                          {"permissions", AnyValue(DesktopCore::DocumentReference{"(default)", "permissies/leerling"})},
                          {"_fl_meta_",
                           AnyValue::map({{"locale", AnyValue("demoschool")}, {"env", AnyValue("production")}})}}));
            EXPECT_TRUE(
                school->document("leerlingen/" + pupil.id)
                    .set({{"email", AnyValue(email)},
                          {"school", AnyValue(DesktopCore::DocumentReference{"demoschool", "scholen/hoofdlocatie"})},
                          {"_fl_meta_", AnyValue::map({{"locale", AnyValue("demoschool")},
                                                       {"env", AnyValue("production")},
                                                       {"schema", AnyValue("leerlingen")},
                                                       {"status", AnyValue("publish")}})}}));
        }
        // The guard owns the list by move and holds its own copies of the database handles, so it
        // needs nothing from this function's frame once it has returned. It deletes the account
        // and the pupil's record, the same two documents that were written.
        return qScopeGuard([global, school, pupils = std::move(pupils)] {
            for (const auto& pupil : pupils) {
                global->document("accounts/" + pupil.id).remove();
                school->document("leerlingen/" + pupil.id).remove();
            }
        });
    }
    // The ids in the order shown, taken from the table's own account rows and not from the drawn
    // cells; the test on visible rows checks that the two agree.
    static std::vector<std::string> shownIDs(const Admin::AdminAccountsTable& table)
    {
        std::vector<std::string> ids;
        for (const auto& account : table.visibleRows())
            ids.push_back(account.id);
        return ids;
    }
    // Finds a row by the address drawn in the e-mail column, or -1 when the search or an
    // unfinished load leaves it out. The number holds until the next sort, search or reload, so
    // tests ask again after each of those.
    static int rowOf(Admin::AdminAccountsTable& table, const QString& email)
    {
        auto* model = table.table()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, Admin::AccountsTableModel::email).data().toString() == email) return row;
        return -1;
    }
};

TEST_F(AccountsWindow, TheTableShowsTheMainBranchsAccountsSearchedAndSorted)
{
    auto* accounts = openAccounts();
    ASSERT_NE(accounts, nullptr);
    auto* table = accounts->table();
    EXPECT_EQ(accounts->failure(), std::nullopt);
    // A lower bound and not an exact count: the board's list also holds accounts that this fixture
    // did not seed, such as the staff that the role test looks up.
    ASSERT_GE(table->model()->rowCount(), 6);
    EXPECT_FALSE(accounts->overlay()->isVisible());
    // Compares neighbours, which gives the whole order: row of venster5 < venster4 < ... <
    // venster0, June before January. Other accounts may stand between them without harm.
    for (int i = 1; i < 6; ++i)
        EXPECT_LT(rowOf(*accounts, QStringLiteral("venster%1@demoschool.test").arg(i)),
                  rowOf(*accounts, QStringLiteral("venster%1@demoschool.test").arg(i - 1)))
            << "the latest sign-in first";
    const int blocked = rowOf(*accounts, QStringLiteral("venster3@demoschool.test"));
    ASSERT_GE(blocked, 0);
    // The sign-in column tells its state through its tooltip, so the blocked account is recognised
    // by Qt::ToolTipRole and not by the cell's text.
    EXPECT_EQ(table->model()->index(blocked, Admin::AccountsTableModel::canLogin).data(Qt::ToolTipRole).toString().toStdString(),
              l10n->text("SHARED.ACCOUNTS.STATUS.INACTIVE_TOOLTIP"));
    const int basic = rowOf(*accounts, QStringLiteral("venster4@demoschool.test"));
    EXPECT_EQ(table->model()->index(basic, Admin::AccountsTableModel::interfaceMode).data().toString().toStdString(),
              l10n->text("ADMIN.INTERFACE_MODE_BASIC"));
    const int anonymous = rowOf(*accounts, QStringLiteral("venster2@demoschool.test"));
    // "venster-2" signed in on 2026-03-10, which Dutch abbreviates to "10 mrt". Of the time only
    // the colon is checked, since the hour shown can differ with the machine's time zone.
    const auto lastLogin = table->model()->index(anonymous, Admin::AccountsTableModel::lastLogin).data().toString();
    EXPECT_TRUE(lastLogin.startsWith(QStringLiteral("10 mrt")) && lastLogin.contains(QStringLiteral(" 2026 ")) && lastLogin.contains(QLatin1Char(':')))
        << "an abbreviated date and a short time: " << lastLogin.toStdString();

    // The toolbar: statistics, export, the actions menu, refresh; each with its label as tooltip.
    QStringList toolbar;
    // The buttons are found by object name, which does not change with the language. Their texts
    // are collected in this fixed order and compared as one list afterwards.
    for (const auto* name : {"accountsStatistics", "accountsExport", "accountsActions", "accountsRefresh"}) {
        auto* button = accounts->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->toolTip(), button->text());
        toolbar << button->text();
    }
    EXPECT_EQ(toolbar, (QStringList{QString::fromStdString(l10n->text("COMMON.SESSION_STATISTICS")),
                                    QString::fromStdString(l10n->text("MESSAGE.EXPORT")),
                                    QString::fromStdString(l10n->text("SHARED.ACCOUNTS.ACTIONS.ACTIONS_LABEL")),
                                    QString::fromStdString(l10n->text("COMMON.REFRESH"))}));
    // x() counts from the parent's left edge, so the positions below can be compared only because
    // the buttons share this parent. Finding them again through it proves that they do.
    auto* buttons = accounts->findChild<QToolButton*>(QStringLiteral("accountsStatistics"))->parentWidget();
    EXPECT_LT(buttons->findChild<QToolButton*>(QStringLiteral("accountsStatistics"))->x(),
              buttons->findChild<QToolButton*>(QStringLiteral("accountsExport"))->x());
    EXPECT_LT(buttons->findChild<QToolButton*>(QStringLiteral("accountsExport"))->x(),
              buttons->findChild<QToolButton*>(QStringLiteral("accountsActions"))->x());
    // In the application's narrowest window the buttons show their symbols alone (the help keeps the
    // words) so the search field still shows its whole prompt; in a wide one their words come back.
    auto* search = accounts->findChild<QLineEdit*>(QStringLiteral("accountsSearch"));
    ASSERT_NE(search, nullptr);
    for (const int width : {900, 1800}) {
        window->resize(width, window->height());
        TestSupport::settle();
        // A window cannot be resized below its minimum size. If the toolbar asked for more than
        // 900 pixels, the window would stay wider than requested and this comparison would show
        // it.
        EXPECT_EQ(window->width(), width) << "the toolbar never widens the window";
        // Measured in the field's own font: the full width of the prompt plus 16 pixels of room. A
        // longer translation or a larger font makes the demand grow with it.
        EXPECT_GE(search->width(), search->fontMetrics().horizontalAdvance(search->placeholderText()) + 16) << width;
        for (const auto* name : {"accountsStatistics", "accountsExport", "accountsActions", "accountsRefresh"}) {
            auto* button = buttons->findChild<QToolButton*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_EQ(button->toolButtonStyle(), width == 900 ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon)
                << name << " at " << width;
        }
        grab(*window, "admin-accounts-" + std::to_string(width) + ".png");
    }

    // One account's menu: inspection first, then its statistics, copy id and reset link; no export entry.
    auto* single = accounts->actionsMenu({"venster-0"}, accounts);
    QStringList entries;
    // An entry that opens a submenu is listed by the submenu's object name, another one by its
    // action's name, and separators are passed over. The comparison therefore covers the order of
    // both kinds, but not the grouping.
    for (auto* action : single->actions())
        if (!action->isSeparator()) entries << (action->menu() ? action->menu()->objectName() : action->objectName());
    EXPECT_EQ(entries, (QStringList{"inspectAccount", "accountStatistics", "copyID", "sendResetLink", "rolesMenu",
                                    "loginStatusMenu", "interfaceModeMenu", "deleteAccounts"}));
    EXPECT_EQ(single->findChild<QAction*>(QStringLiteral("inspectAccount"))->text().toStdString(),
              l10n->text("SHARED.ACCOUNTS.ACTIONS.ACTIONS_LABEL") + "…");
    // For one account the reset link stays in the menu but is disabled when it makes no sense. For
    // several accounts the entry is absent altogether, as the test of the selection's actions
    // checks.
    EXPECT_FALSE(accounts->actionsMenu({"venster-3"}, accounts)->findChild<QAction*>(QStringLiteral("sendResetLink"))->isEnabled())
        << "no reset link for a blocked account";
    EXPECT_FALSE(accounts->actionsMenu({"venster-2"}, accounts)->findChild<QAction*>(QStringLiteral("sendResetLink"))->isEnabled())
        << "no reset link for an anonymous account";
    single->findChild<QAction*>(QStringLiteral("inspectAccount"))->trigger();
    ASSERT_NE(accounts->inspectionSheet(), nullptr) << "the first entry inspects the account";
    accounts->inspectionSheet()->close();
    const auto picture = grab(*window, "admin-accounts.png");
    // The picture is of the whole window, so the table's rectangle is first mapped into the
    // window's coordinates. Asking for more than 3000 drawn pixels catches a table that has rows
    // in its model but paints nothing.
    EXPECT_GT(TestSupport::inkPixels(picture, QRect(table->mapTo(window.get(), QPoint()), table->size())), 3000);

    // A part of an address finds the account whose name is shown; nothing found shows the empty view.
    QTest::keyClicks(accounts->searchField(), QStringLiteral("venster2@"));
    // Nothing waits between the typing and this count, so the search must have been applied by the
    // time the key events return. The "@" ends the name part, which leaves "venster2" as the one
    // match.
    EXPECT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), QStringLiteral("Pien Claassen"));
    accounts->searchField()->setText(QStringLiteral("niemand-heet-zo"));
    // An empty result is a state of its own: the overlay appears over the table without rows,
    // whereas it was hidden as long as there were some.
    EXPECT_EQ(table->model()->rowCount(), 0);
    EXPECT_TRUE(accounts->overlay()->isVisible());
    TestSupport::settle();
    grab(*window, "admin-accounts-empty.png");
    accounts->searchField()->setText(QStringLiteral("   "));
    EXPECT_GE(table->model()->rowCount(), 6) << "blanks match every account";

    // The e-mail column sorts by the collation order.
    table->horizontalHeader()->setSortIndicator(Admin::AccountsTableModel::email, Qt::AscendingOrder);
    // The addresses are read as the table draws them, and the expected order is made from the same
    // list. The check is therefore about order alone and holds whatever other accounts there are.
    QStringList emails;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        emails << table->model()->index(row, Admin::AccountsTableModel::email).data().toString();
    auto sorted = emails;
    std::ranges::sort(sorted, [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(emails, sorted);
}

// Letter case follows the locale of the interface language: in Turkish "i" is the small letter of
// a dotted "İ" and "ı" that of a dotless "I". Spaces and tabs at the ends are left out.
TEST_F(AccountsWindow, TheSearchIgnoresCaseByTheRulesOfTheInterfaceLanguage)
{
    // The two names cover both Turkish pairs: "İlker" starts with the dotted capital, "IŞIK" has
    // the dotless one twice. Declared first, this guard goes last, so the pupils are removed after
    // the language has been set back.
    const auto pupils = addPupils({{"turks-0", "İlker Aydın"}, {"turks-1", "IŞIK Demir"}});
    // Puts the language back even when an ASSERT leaves the test early; the choice would otherwise
    // reach beyond this test.
    const auto dutch = qScopeGuard([&] { language->choose("nl"); });
    language->choose("tr");
    auto* accounts = openAccounts();
    ASSERT_NE(accounts, nullptr);
    // By the Turkish rules "İlker Aydın" becomes "ilker aydın" and "IŞIK" becomes "ışık", so those
    // queries match. "aydin" finds nobody, since its dotted i is another letter than the dotless
    // one in "Aydın". The query between tabs and spaces checks the trimming.
    const struct {
        QString query;
        std::vector<std::string> ids;
    } cases[] = {
        {QStringLiteral("ilker"), {"turks-0"}},        {QStringLiteral("İLKER AYDIN"), {"turks-0"}},
        {QStringLiteral("ışık"), {"turks-1"}},         {QStringLiteral("demir"), {"turks-1"}},
        {QStringLiteral("\t ilker  \t"), {"turks-0"}}, {QStringLiteral("aydin"), {}},
    };
    for (const auto& test : cases) {
        accounts->searchField()->setText(test.query);
        EXPECT_EQ(shownIDs(*accounts), test.ids) << test.query.toStdString();
    }

    // Another language brings its own rules to the search already typed.
    accounts->searchField()->setText(QStringLiteral("ilker"));
    // The query is not typed again: the change of language alone has to run the search afresh
    // under the new rules.
    language->choose("en");
    TestSupport::settle();
    // ASSERT, because the steps below go on using the pointer taken before the change. Had the
    // console built a new screen, that pointer would no longer be the one shown.
    ASSERT_EQ(consoleScreen->currentScreen(), accounts);
    EXPECT_EQ(accounts->searchField()->text(), QStringLiteral("ilker"));
    // Unicode's general lower case of "İ" is an i followed by a combining dot, so "ilker" does not
    // occur in the result. Back in Turkish the same query finds the pupil again.
    EXPECT_EQ(shownIDs(*accounts), std::vector<std::string>{}) << "in English a dotted capital I is no capital i";
    language->choose("tr");
    TestSupport::settle();
    EXPECT_EQ(shownIDs(*accounts), std::vector<std::string>{"turks-0"});
}

// Another language chosen while the table shows (Settings is a window of its own) redraws its texts
// in that language; the search, the selection, the open sheet and the rows stay, with no spinner.
TEST_F(AccountsWindow, AChangeOfLanguageRedrawsTheTextsAndKeepsTheSearchSelectionAndSheets)
{
    auto* accounts = openAccounts();
    ASSERT_NE(accounts, nullptr);
    // The test ends in English, so this guard returns the fixture to Dutch on every way out, an
    // early ASSERT included.
    const auto dutch = qScopeGuard([&] { language->choose("nl"); });
    auto* table = accounts->table();
    accounts->searchField()->setText(QStringLiteral("venster"));
    // The row is looked up afresh for each address. Select adds to the selection, where
    // ClearAndSelect would replace it, and Rows widens the one index to the whole row, so both
    // accounts end up selected.
    for (const char* email : {"venster0@demoschool.test", "venster4@demoschool.test"}) {
        const int row = rowOf(*accounts, QString::fromLatin1(email));
        ASSERT_GE(row, 0) << email;
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    const std::set<std::string> selected{"venster-0", "venster-4"};
    ASSERT_EQ(accounts->selection(), selected);
    const auto rows = shownIDs(*accounts);
    // selectedAccounts turns ids into the account records that the sheets take. front() relies on
    // the id being known to the table, which the seed provides.
    accounts->openStatistics(accounts->selectedAccounts({"venster-0"}).front());
    // A QPointer becomes null when its object is destroyed. A sheet that the language change
    // deleted is thus seen as gone, where a plain pointer would dangle.
    const QPointer<Admin::NativeAccountStatisticsView> sheet = accounts->statisticsSheet();
    ASSERT_NE(sheet, nullptr);
    TestSupport::settle();
    // Reads the header at each call and not once, so the same expression gives the Dutch text here
    // and the English one after a change.
    const auto header = [&] {
        return table->model()->headerData(Admin::AccountsTableModel::name, Qt::Horizontal).toString();
    };
    // Kept for a later check that the English header differs. Were the two alike, the comparisons
    // of texts could pass without anything having been redrawn.
    const auto dutchHeader = header();

    // What must survive a change of language, checked after each one. An ASSERT in a lambda
    // returns from the lambda alone, so the callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
    // test as well.
    const auto kept = [&] {
        ASSERT_EQ(consoleScreen->currentScreen(), accounts) << "the screen is kept, not built again";
        EXPECT_EQ(accounts->searchField()->text(), QStringLiteral("venster"));
        EXPECT_EQ(accounts->selection(), selected);
        // The accounts' own set of ids and the view's selected rows are two separate records of
        // the selection. Both are checked, since a rebuilt model could keep the first and lose the
        // second.
        EXPECT_EQ(table->selectionModel()->selectedRows().size(), 2);
        EXPECT_EQ(shownIDs(*accounts), rows);
        EXPECT_FALSE(accounts->loading());
        EXPECT_FALSE(accounts->overlay()->isVisible()) << "no spinner over the rows";
        EXPECT_TRUE(accounts->actionsButton()->isEnabled());
    };
    // Starting from Dutch, this goes to English and back, so the texts have to follow twice and
    // cannot pass by staying as they were.
    for (const char* code : {"en", "nl"}) {
        SCOPED_TRACE(code);
        language->choose(code);
        TestSupport::settle();
        ASSERT_NO_FATAL_FAILURE(kept());
        // The pointer is tested before it is used, because the sheet may have been destroyed by
        // the change. The next check adds that the table still refers to this same sheet and has
        // not opened another.
        EXPECT_TRUE(sheet && sheet->isVisible()) << "the open sheet stays open";
        EXPECT_EQ(accounts->statisticsSheet(), sheet.data());

        // The texts of the language now chosen.
        EXPECT_EQ(header(), text("SHARED.ACCOUNTS.TABLE_HEADERS.NAME"));
        EXPECT_EQ(accounts->searchField()->placeholderText(), text("COMMON.SEARCH"));
        for (const auto& [name, key] : {std::pair{"accountsStatistics", "COMMON.SESSION_STATISTICS"},
                                        std::pair{"accountsExport", "MESSAGE.EXPORT"},
                                        std::pair{"accountsActions", "SHARED.ACCOUNTS.ACTIONS.ACTIONS_LABEL"},
                                        std::pair{"accountsRefresh", "COMMON.REFRESH"}}) {
            auto* button = accounts->findChild<QToolButton*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_EQ(button->text(), text(key)) << name;
            EXPECT_EQ(button->toolTip(), text(key)) << name;
        }
        const int basic = rowOf(*accounts, QStringLiteral("venster4@demoschool.test"));
        ASSERT_GE(basic, 0);
        EXPECT_EQ(table->model()->index(basic, Admin::AccountsTableModel::interfaceMode).data().toString(),
                  text("ADMIN.INTERFACE_MODE_BASIC"));
        EXPECT_EQ(accounts->messageBar()->closeButton()->accessibleName(), text("COMMON.CLOSE"));
    }
    sheet->close();
    TestSupport::settle();

    // The delete question asked before the change asks it in the new language, for the same accounts.
    accounts->askDelete(accounts->selection());
    // Nothing has been deleted at this point: askDelete opens the question and returns, which
    // leaves room to change the language while the question waits for an answer.
    auto* confirmation = accounts->deleteConfirmation();
    ASSERT_NE(confirmation, nullptr);
    language->choose("en");
    TestSupport::settle();
    ASSERT_NO_FATAL_FAILURE(kept());
    EXPECT_NE(header(), dutchHeader) << "the two languages differ in the texts compared";
    // The same box must be given new texts. A closed and reopened question would pass the
    // comparisons of texts below but fail here.
    ASSERT_EQ(accounts->deleteConfirmation(), confirmation);
    EXPECT_TRUE(confirmation->isVisible());
    EXPECT_EQ(confirmation->windowTitle(), text("SHARED.ACCOUNTS.DIALOGS.DELETE_TITLE"));
    EXPECT_EQ(confirmation->text(), text("SHARED.ACCOUNTS.DIALOGS.DELETE_MESSAGE", {{"count", "2"}}));
    EXPECT_EQ(confirmation->button(QMessageBox::Cancel)->text(), text("COMMON.CANCEL"));
    confirmation->button(QMessageBox::Cancel)->click();
    TestSupport::settle();
    // Looks in the store itself, since cancelling in the new language must leave the accounts
    // asked about in the old one untouched.
    EXPECT_TRUE(backend().local->firestore()->document("accounts/venster-4").get()->exists());
}

TEST_F(AccountsWindow, TheVisibleRowsAreTheSearchedRowsInTheOrderOfTheSortedColumn)
{
    using Model = Admin::AccountsTableModel;
    // Two bare accounts test the sort values without a table: one enabled but never signed in, one
    // blocked with a sign-in date. Each has exactly what the other lacks, so mixing up the two
    // functions would show.
    Admin::AdminAccount enabled;
    enabled.enabled = true;
    Admin::AdminAccount signedIn;
    signedIn.enabled = false;
    signedIn.lastLogin = Admin::AdminDate(std::chrono::seconds(1'700'000'000));
    EXPECT_EQ(Model::enabledSortValue(enabled), 1);
    EXPECT_EQ(Model::enabledSortValue(signedIn), 0);
    EXPECT_EQ(Model::lastLoginSortValue(enabled), Admin::AdminDate::min())
        << "never logged in sorts as the distant past";
    EXPECT_EQ(Model::lastLoginSortValue(signedIn), *signedIn.lastLogin);

    auto* accounts = openAccounts();
    ASSERT_NE(accounts, nullptr);
    auto* table = accounts->table();
    // The ids the table draws, top to bottom, against those of visibleRows.
    const auto drawn = [&] {
        std::vector<std::string> ids;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            ids.push_back(table->model()->index(row, 0).data(Model::idRole).toString().toStdString());
        return ids;
    };
    const auto visibleIDs = [&] {
        std::vector<std::string> ids;
        for (const auto& account : accounts->visibleRows())
            ids.push_back(account.id);
        return ids;
    };
    ASSERT_GE(accounts->visibleRows().size(), 6U);
    EXPECT_EQ(visibleIDs(), drawn());
    // A copy taken before any search. Its order is checked now, and its size later serves to show
    // that blanks bring every account back.
    const auto rows = accounts->visibleRows();
    for (std::size_t index = 1; index < rows.size(); ++index)
        EXPECT_GE(Model::lastLoginSortValue(rows[index - 1]), Model::lastLoginSortValue(rows[index]))
            << rows[index].id << ": latest login first";

    // An empty optional means "just check that both lists agree", while an empty list means "no
    // rows may be left"; the two are different expectations. The steps build on each other: the
    // blanks undo the search without a match, without which the sort after them would run on an
    // empty table.
    const struct {
        const char* step;
        std::function<void()> act;
        std::optional<std::vector<std::string>> ids;
    } steps[] = {
        {"a part of an address", [&] { accounts->searchField()->setText(QStringLiteral("venster2@")); },
         std::vector<std::string>{"venster-2"}},
        {"no match", [&] { accounts->searchField()->setText(QStringLiteral("niemand-heet-zo")); },
         std::vector<std::string>{}},
        {"blanks only", [&] { accounts->searchField()->setText(QStringLiteral("  ")); }, std::nullopt},
        {"by login status", [&] { table->horizontalHeader()->setSortIndicator(Model::canLogin, Qt::AscendingOrder); },
         std::nullopt},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(visibleIDs(), drawn()) << step.step;
        if (step.ids) {
            EXPECT_EQ(visibleIDs(), *step.ids) << step.step;
        }
    }
    EXPECT_EQ(accounts->visibleRows().size(), rows.size()) << "blanks keep every account";
    // In ascending order the value 0 of a blocked account comes before the 1 of an enabled one.
    // The seed's "venster-3" makes sure that there is a blocked account to come first.
    const auto byStatus = accounts->visibleRows();
    ASSERT_FALSE(byStatus.empty());
    EXPECT_EQ(Model::enabledSortValue(byStatus.front()), 0) << "the blocked account first";
    for (std::size_t index = 1; index < byStatus.size(); ++index)
        EXPECT_LE(Model::enabledSortValue(byStatus[index - 1]), Model::enabledSortValue(byStatus[index]))
            << byStatus[index].id;
}

// The role column names each account's stored role by one rule, whatever else is known of the
// person: a teaching staff member is "Medewerker" as his role is, and sorts among the staff.
TEST_F(AccountsWindow, TheRoleColumnNamesTheStoredRole)
{
    auto* accounts = openAccounts();
    ASSERT_NE(accounts, nullptr);
    auto* model = accounts->table()->model();
    // The four staff accounts have different functions, as their addresses show, but must all give
    // the one role name; the pupil is there to show that the column does not give the same text to
    // everybody.
    const struct {
        const char* email;
        const char* key;
    } cases[] = {
        {"docent@demoschool.test", "SHARED.ACCOUNT.ROLES.MEDEWERKER"},
        {"docent-engels@demoschool.test", "SHARED.ACCOUNT.ROLES.MEDEWERKER"},
        {"medewerker@demoschool.test", "SHARED.ACCOUNT.ROLES.MEDEWERKER"},
        {"administratie@demoschool.test", "SHARED.ACCOUNT.ROLES.MEDEWERKER"},
        {"leerling@demoschool.test", "SHARED.ACCOUNT.ROLES.LEERLING"},
    };
    for (const auto& entry : cases) {
        const int row = rowOf(*accounts, QString::fromLatin1(entry.email));
        ASSERT_GE(row, 0) << entry.email;
        EXPECT_EQ(model->index(row, Admin::AccountsTableModel::permissions).data().toString().toStdString(), l10n->text(entry.key))
            << entry.email;
    }
    accounts->searchField()->setText(QStringLiteral("docent@"));
    TestSupport::settle();
    grab(*window, "admin-accounts-teacher.png");
}

TEST_F(AccountsWindow, ASelectionsActionsBlockSignInAtOnceAndOnlyDeleteAsksFirst)
{
    auto* accounts = openAccounts();
    ASSERT_NE(accounts, nullptr);
    auto* table = accounts->table();
    EXPECT_FALSE(accounts->actionsButton()->isEnabled()) << "nothing selected";
    // Both row numbers are taken before the first selection and stay right, because selecting rows
    // neither sorts nor filters the table.
    const int first = rowOf(*accounts, QStringLiteral("venster0@demoschool.test"));
    const int second = rowOf(*accounts, QStringLiteral("venster1@demoschool.test"));
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    table->selectionModel()->select(table->model()->index(first, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(second, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(accounts->selection(), (std::set<std::string>{"venster-0", "venster-1"}));
    EXPECT_TRUE(accounts->actionsButton()->isEnabled());

    // The menu of the selection: roles, sign-in and interface, delete.
    auto* menu = accounts->actionsMenu(accounts->selection(), accounts);
    // Absent and not disabled: the entries for a single account are left out of the menu when two
    // ids are given.
    EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("sendResetLink")), nullptr) << "the single-account group needs one row";
    auto* roles = menu->findChild<QMenu*>(QStringLiteral("rolesMenu"));
    ASSERT_NE(roles, nullptr);
    EXPECT_TRUE(roles->isEnabled());
    EXPECT_EQ(roles->actions().size(), 4) << "the roles a board administrator grants";
    // popup returns at once, whereas exec would run its own event loop until the menu closes and
    // the test would hang before its pictures. The position is the button's lower left corner in
    // screen coordinates.
    menu->popup(accounts->actionsButton()->mapToGlobal(QPoint(0, accounts->actionsButton()->height())));
    TestSupport::settle();
    grab(*window, "admin-accounts-actions.png");
    grab(*menu, "admin-accounts-menu.png");
    menu->hide();

    // The submenu is found by name, but its entries are used by position: the second one blocks
    // sign-in, as the stored "No" further down confirms. A change in their order would make this
    // test set the opposite.
    auto* status = menu->findChild<QMenu*>(QStringLiteral("loginStatusMenu"));
    ASSERT_NE(status, nullptr);
    // A change of the selection runs at once: no question of its own comes between.
    status->actions().at(1)->trigger();
    EXPECT_EQ(accounts->findChild<QMessageBox*>(), nullptr) << "nothing asks before a sign-in change";
    auto& admin = accounts->accounts().model();
    // Waits for both conditions, because "not busy" alone also holds before the batch has started.
    // The notice appears with its result, here two of two accounts written.
    ASSERT_TRUE(spinUntil([&] { return !admin.busy() && admin.notice().has_value(); }));
    EXPECT_EQ(admin.notice(), l10n->text("ADMIN.UPDATE_SUCCESS") + ": 2 / 2");
    EXPECT_EQ(admin.error(), std::nullopt);
    // The notice can come before the list has been read again. The row is therefore looked up anew
    // at each turn of the wait, and a row of -1, while the table is being refilled, counts as not
    // yet.
    ASSERT_TRUE(spinUntil([&] {
        const int row = rowOf(*accounts, QStringLiteral("venster0@demoschool.test"));
        return row >= 0 && table->model()->index(row, Admin::AccountsTableModel::canLogin).data(Qt::ToolTipRole).toString().toStdString() ==
                               l10n->text("SHARED.ACCOUNTS.STATUS.INACTIVE_TOOLTIP");
    })) << "the reload shows them blocked";
    // Read from the store, apart from what the table says. The test leaves these two accounts
    // blocked, so a test placed after it should not count on their seeded sign-in state.
    const auto stored = backend().local->firestore()->document("accounts/venster-0").get()->data();
    EXPECT_EQ(stored.at("enabled"), AnyValue("No"));
    // The reload brings new rows; the selection lasts because it is kept as account ids and not as
    // row numbers.
    EXPECT_EQ(accounts->selection(), (std::set<std::string>{"venster-0", "venster-1"})) << "the selection survives the reload";
    TestSupport::settle();
    grab(*window, "admin-accounts-blocked.png");
    EXPECT_TRUE(accounts->messageLabel()->isVisible());

    // Delete asks first; cancelling deletes nothing.
    accounts->askDelete(accounts->selection());
    auto* confirmation = accounts->deleteConfirmation();
    ASSERT_NE(confirmation, nullptr);
    TestSupport::settle();
    EXPECT_EQ(confirmation->text().toStdString(), l10n->text("SHARED.ACCOUNTS.DIALOGS.DELETE_MESSAGE", {{"count", "2"}}))
        << "the count alone, no addresses";
    grab(*confirmation, "admin-accounts-delete.png");
    confirmation->button(QMessageBox::Cancel)->click();
    TestSupport::settle();
    EXPECT_TRUE(backend().local->firestore()->document("accounts/venster-1").get()->exists());

    // The own account's delete entry is disabled.
    auto* own = accounts->actionsMenu({"demo-bestuur"}, accounts);
    // Checks first that the entry exists: the own account keeps a visible but disabled delete
    // entry, and the next check would otherwise use a null pointer.
    ASSERT_NE(own->findChild<QAction*>(QStringLiteral("deleteAccounts")), nullptr);
    EXPECT_FALSE(own->findChild<QAction*>(QStringLiteral("deleteAccounts"))->isEnabled());
}

TEST_F(AccountsWindow, TheMessageBarPutsTheLoadsFailureFirstAndItsCloseButtonClearsOnlyTheModelsTexts)
{
    auto* accounts = openAccounts();
    ASSERT_NE(accounts, nullptr);
    auto& admin = accounts->accounts().model();
    auto* bar = accounts->messageBar();
    // Starts from an empty state. The bar draws on three sources, the model's notice, the model's
    // error and the screen's extra text, which the test now adds in rising order of precedence
    // without removing the earlier ones.
    admin.setError(std::nullopt);
    admin.setNotice(std::nullopt);
    EXPECT_FALSE(bar->isVisible()) << "nothing to say: no bar";
    admin.setNotice(std::string("Opgeslagen"));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->textLabel()->text(), QStringLiteral("Opgeslagen"));
    // The symbol's name is exposed as the label's accessible name, which lets the test tell a
    // success from a warning without looking at pixels.
    EXPECT_EQ(bar->symbolLabel()->accessibleName(), QStringLiteral("checkmark.circle.fill"));
    // The notice is still set, so this shows precedence and not replacement. The checks follow
    // without a wait, hence the bar must update within the call.
    admin.setError(std::string("Geen toegang"));
    EXPECT_EQ(bar->textLabel()->text(), QStringLiteral("Geen toegang")) << "the error before the notice";
    EXPECT_EQ(bar->symbolLabel()->accessibleName(), QStringLiteral("exclamationmark.triangle.fill"));
    bar->setExtra(std::string("Geen verbinding"));
    EXPECT_EQ(bar->textLabel()->text(), QStringLiteral("Geen verbinding")) << "the screen's own failure first";
    EXPECT_EQ(bar->closeButton()->accessibleName().toStdString(), l10n->text("COMMON.CLOSE"));
    TestSupport::settle();
    grab(*window, "admin-accounts-message-bar.png");
    // Closing clears the error and the notice in the model but not the extra text, which belongs
    // to the screen: a failed load stays true until a new load says otherwise.
    bar->closeButton()->click();
    EXPECT_EQ(admin.error(), std::nullopt);
    EXPECT_EQ(admin.notice(), std::nullopt);
    EXPECT_TRUE(bar->isVisible()) << "the screen's failure stays after closing";
    bar->setExtra(std::nullopt);
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(AccountsWindow, TheStatisticsSheetShowsEachAccountsMonthAndTheSummary)
{
    auto* accounts = openAccounts();
    ASSERT_NE(accounts, nullptr);
    accounts->statisticsButton()->click();
    auto* sheet = accounts->statisticsSheet();
    ASSERT_NE(sheet, nullptr);
    // The flag tells the statistics of all accounts from those of one. It is set by the toolbar
    // button, reset by closing the sheet, and stays false when a single account's sheet is opened.
    EXPECT_TRUE(accounts->allStatistics());
    ASSERT_TRUE(spinUntil([&] { return !sheet->statistics().loading(); }));
    TestSupport::settle();
    EXPECT_EQ(sheet->statistics().error(), std::nullopt);
    // Failures per account are kept apart from the error of the whole load, so both have to be
    // empty before the summary can be taken as complete.
    EXPECT_TRUE(sheet->statistics().failures().empty());
    ASSERT_TRUE(sheet->statistics().summary());
    EXPECT_NE(sheet->findChild<QWidget*>(QStringLiteral("statisticsSummary")), nullptr);
    // One widget for each account row. A row without figures or an account drawn twice would break
    // the equality even if the figures themselves were right.
    EXPECT_EQ(sheet->findChildren<QWidget*>(QStringLiteral("statisticsAccount")).size(), sheet->statistics().rows().size());
    // "venster-2" was given the sessions s0, s1 and s2, all starting at the time of seeding.
    EXPECT_EQ(sheet->statistics().stats().at("venster-2").count, 3);
    auto* month = sheet->findChild<QLabel*>(QStringLiteral("statisticsMonth"));
    ASSERT_NE(month, nullptr);
    EXPECT_TRUE(month->text().contains(QString::number(QDate::currentDate().year())));
    // The check is case-sensitive and Dutch month names have no capital L, so finding one would
    // mean that the date pattern's letters came through unformatted.
    EXPECT_FALSE(month->text().contains(QStringLiteral("L"))) << "a month name, not a pattern";
    grab(*sheet, "admin-accounts-statistics.png");
    // The refresh key reads the figures again, from an empty start.
    sheet->activateWindow();
    // Qt matches a window's shortcuts only while that window is active, hence the activation and
    // the focus before the key.
    sheet->setFocus();
    QTest::keyClick(sheet, Qt::Key_F5);
    // No wait comes before this check: the key must start the load within its own event. Otherwise
    // the wait below would end at once and the old figures would pass for new ones.
    EXPECT_TRUE(sheet->statistics().loading());
    ASSERT_TRUE(spinUntil([&] { return !sheet->statistics().loading(); }));
    EXPECT_EQ(sheet->statistics().stats().at("venster-2").count, 3);
    sheet->close();
    EXPECT_FALSE(accounts->allStatistics()) << "closing the sheet resets the flag";
    accounts->openStatistics(accounts->selectedAccounts({"venster-2"}).front());
    EXPECT_FALSE(accounts->allStatistics()) << "one account's statistics are not all accounts'";
    accounts->statisticsSheet()->close();
}

TEST_F(AccountsWindow, AFailedAccountListShowsItsCauseAndARetryThatLoadsAgain)
{
    auto* accounts = openAccounts();
    ASSERT_NE(accounts, nullptr);
    // A model whose access check compares against another tenant: every list load is refused, as
    // after a sign-out while the sheet is open.
    auto& admin = accounts->accounts().model();
    // Shares the context and the services of the real model and differs in the tenant alone, so
    // the refusal comes from the access check and not from a broken service. It lives on the
    // stack, which limits how long a sheet may use it.
    Admin::NativeAdminModel refused(admin.context(), admin.services(), "elders");
    // The sheet is on the heap with the table as parent and holds a reference to the local model
    // above. It must be gone before this test returns, which the delete at the end sees to.
    auto* sheet = new Admin::NativeAccountStatisticsView(refused, std::nullopt, *l10n, accounts);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    ASSERT_TRUE(spinUntil([&] { return !sheet->statistics().loading(); }));
    TestSupport::settle();
    ASSERT_TRUE(sheet->statistics().error());
    EXPECT_TRUE(sheet->statistics().rows().empty());
    auto* failure = sheet->findChild<QLabel*>(QStringLiteral("statisticsFailure"));
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->text().toStdString(), *sheet->statistics().error()) << "the failure's own message";
    // A summary of no accounts would show zeros as if they had been measured; after a failed load
    // it has to be missing.
    EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("statisticsSummary")), nullptr) << "no summary without accounts";
    auto* retry = sheet->findChild<QPushButton*>(QStringLiteral("statisticsRetry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text().toStdString(), l10n->text("DOCUMENT_PREVIEW.RETRY"));
    EXPECT_TRUE(retry->isEnabled());
    grab(*sheet, "admin-accounts-statistics-failed.png");

    // The retry starts a new load: the error goes at once, then the refusal comes back.
    std::vector<bool> seen;
    // Notes at every change whether an error is set, so the order can be checked afterwards. The
    // sheet is the connection's context, so the lambda, which refers to a local list, is
    // disconnected when the sheet is deleted.
    QObject::connect(&sheet->statistics(), &Admin::AccountStatistics::changed, sheet,
                     [&] { seen.push_back(sheet->statistics().error().has_value()); });
    retry->click();
    // The sheet still has its old error when the button is clicked, so the error alone would not
    // prove a second load. At least one change, an error at the last of them and an ended load
    // together do.
    ASSERT_TRUE(spinUntil([&] { return !seen.empty() && seen.back() && !sheet->statistics().loading(); }));
    EXPECT_FALSE(seen.front()) << "a new load clears the old error first";
    delete sheet; // before the model it reads
}

// Follows one exported file from its creation to its removal: ticked accounts, a private folder, a
// copy saved elsewhere, a second export and the closing of the sheet. A document made by the
// backend then goes the same way through the preview.
TEST_F(AccountsWindow, TheExportSheetWritesAPrivateCsvOfTheTickedAccountsThatGoesWithTheSheet)
{
    namespace fs = std::filesystem;
    auto* accounts = openAccounts();
    ASSERT_NE(accounts, nullptr);
    // The toolbar's export opens the sheet whatever the table's selection: the sheet ticks its own.
    EXPECT_TRUE(accounts->exportButton()->isEnabled());
    EXPECT_EQ(accounts->exportButton()->text().toStdString(), l10n->text("MESSAGE.EXPORT"));
    accounts->exportButton()->click();
    auto* sheet = accounts->exportSheet();
    ASSERT_NE(sheet, nullptr);
    auto* view = sheet->view();
    EXPECT_EQ(sheet->windowTitle().toStdString(), l10n->text("MESSAGE.EXPORT"));
    ASSERT_TRUE(spinUntil([&] { return !view->loading(); }));
    TestSupport::settle();
    EXPECT_EQ(sheet->minimumSize(), QSize(620, 460)) << "a sheet of the console's size";
    EXPECT_EQ(sheet->size(), QSize(720, 600));
    EXPECT_GE(view->rows().size(), 6u) << "the sheet loads the accounts itself";
    EXPECT_FALSE(sheet->exportButton()->isEnabled()) << "nothing ticked";
    EXPECT_EQ(sheet->exportButton()->text().toStdString(), l10n->text("TRANSCRIPTIE.EXPORT"));
    EXPECT_FALSE(sheet->pathField()->isVisible()) << "no file before the export";
    // The ticks are set by account id, so neither the order of the list nor its scroll position
    // matters.
    view->setSelected("venster-0", true);
    view->setSelected("venster-1", true);
    ASSERT_TRUE(sheet->exportButton()->isEnabled());
    grab(*sheet, "admin-accounts-bulk.png");
    sheet->exportButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !sheet->exporter().loading(); }));
    TestSupport::settle();
    ASSERT_EQ(sheet->exporter().error(), std::nullopt);
    ASSERT_TRUE(sheet->exporter().file());
    // The path is copied, because the second export gives the exporter another file and the test
    // must still know where the first one was.
    const auto file = *sheet->exporter().file();
    // Exactly 0600: the owner reads and writes, nobody else has access. The mask drops the special
    // bits beyond the usual nine, and the folder is checked for 0700 in the same way. The file
    // holds personal data in a shared temporary directory, so looser rights would expose it.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(file.parent_path().filename().string().starts_with("native-account-export-"));
    EXPECT_EQ(file.filename(), "Accounts.csv");
    // Opened as binary so that the byte-order mark and the "\r\n" endings are compared as they are
    // written.
    std::ifstream in(file, std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBF\"")) << "a byte-order mark, then quoted cells";
    std::size_t lines = 0;
    // Counts the line endings, moving two characters on after each pair. The last record ends with
    // one too, so the headers and two accounts give 3; a missing final ending would give 2.
    for (auto at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 3u) << "headers and the two accounts";
    EXPECT_NE(csv.find("\"venster0@demoschool.test\""), std::string::npos);
    EXPECT_NE(csv.find("\"venster1@demoschool.test\""), std::string::npos);
    EXPECT_EQ(csv.find("venster2@"), std::string::npos) << "only the ticked accounts";
    EXPECT_TRUE(sheet->pathField()->isVisible());
    EXPECT_EQ(sheet->pathField()->text().toStdString(), file.string());
    grab(*sheet, "admin-accounts-export.png");

    // The process id in the name keeps two test runs on one machine from writing to the same file.
    const auto copy = fs::temp_directory_path() / ("korvane-export-copy-" + std::to_string(QCoreApplication::applicationPid()) + ".csv");
    ASSERT_TRUE(sheet->saveTo(QString::fromStdString(copy.string())));
    // The saved copy must be as private as the original, even though the folder it goes to is not
    // private.
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::file_size(copy), csv.size());
    fs::remove(copy);

    // A second export clears the first file before it starts.
    sheet->exportButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !sheet->exporter().loading(); }));
    ASSERT_TRUE(sheet->exporter().file());
    EXPECT_FALSE(fs::exists(file.parent_path())) << "the earlier export's folder is gone";
    // Copied while the sheet is open; after the close there may be no exporter left to ask for the
    // path.
    const auto second = *sheet->exporter().file();

    sheet->close();
    EXPECT_TRUE(spinUntil([&] {
        // Deletion through deleteLater waits for an event that the loop does not always handle at
        // the level where a test spins it. Sending those events by hand lets the sheet be
        // destroyed, and the file with it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !fs::exists(second.parent_path());
    })) << "the file and its folder go with the sheet";

    // A spreadsheet made by the backend opens in the preview, and its copy goes with the sheet.
    accounts->exportButton()->click();
    auto* documents = accounts->exportSheet();
    ASSERT_NE(documents, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !documents->view()->loading(); }));
    TestSupport::settle();
    EXPECT_TRUE(documents->view()->selection().empty()) << "a new sheet starts with nothing ticked";
    documents->view()->setSelected("venster-0", true);
    auto* formats = documents->formatPicker();
    ASSERT_EQ(formats->count(), 5);
    // The format is found by the data behind the entry and not by its label, so neither a
    // translation nor a new order of the formats matters.
    const int excel = formats->findData(QStringLiteral("excel"));
    ASSERT_GE(excel, 0);
    formats->setCurrentIndex(excel);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user. The
    // test emits it to reach the code that listens for such a choice.
    Q_EMIT formats->activated(excel);
    TestSupport::settle();
    EXPECT_EQ(documents->exportButton()->text().toStdString(), l10n->text("TRANSCRIPTIE.EXPORT"));
    documents->exportButton()->click();
    // Waits for either outcome. A failed export then ends the wait at once, and the check below
    // prints the error's text where a timeout would say nothing.
    ASSERT_TRUE(spinUntil([&] { return documents->preview() != nullptr || documents->errorLabel()->isVisible(); }));
    TestSupport::settle();
    EXPECT_FALSE(documents->errorLabel()->isVisible()) << documents->errorLabel()->text().toStdString();
    ASSERT_NE(documents->preview(), nullptr);
    EXPECT_TRUE(documents->preview()->isVisible());
    EXPECT_FALSE(documents->pathField()->isVisible()) << "no local CSV for a document";
    // The preview's file is known through a property on its window. The path is kept here because
    // the last check needs it after both the preview and the sheet have been closed.
    const auto shown = std::filesystem::path(documents->preview()->property("previewPath").toString().toStdString());
    EXPECT_EQ(shown.extension(), ".xlsx");
    EXPECT_TRUE(fs::exists(shown));
    grab(*documents, "admin-accounts-export-xlsx.png");
    grab(*documents->preview(), "admin-accounts-export-xlsx-preview.png");
    // The stored document's own failures are the file service's: the sheet's error line stays hidden.
    auto* documentFiles = documents->findChild<NativeFileService*>();
    ASSERT_NE(documentFiles, nullptr);
    // Puts a failure into the file service alone, without a failed export. The sheet's own error
    // label must not pick it up, as the two kinds of failure are shown in different places.
    documentFiles->setError("Het document kon niet worden geopend.");
    TestSupport::settle();
    EXPECT_FALSE(documents->errorLabel()->isVisible()) << documents->errorLabel()->text().toStdString();
    documents->preview()->close();
    documents->close();
    EXPECT_TRUE(spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !fs::exists(shown);
    })) << "the document's local copy goes with the sheet";
}

// Ticks, not the search, decide: an account the search hides stays ticked and counted; with none
// ticked neither Save nor the export can start.
TEST_F(AccountsWindow, TheBulkSheetCountsTickedAccountsAlsoWhenTheSearchHidesThem)
{
    auto* accounts = openAccounts();
    ASSERT_NE(accounts, nullptr);
    accounts->openExport();
    auto* sheet = accounts->exportSheet();
    ASSERT_NE(sheet, nullptr);
    auto* view = sheet->view();
    ASSERT_TRUE(spinUntil([&] { return !view->loading(); }));
    TestSupport::settle();
    EXPECT_FALSE(view->applyButton()->isEnabled());
    EXPECT_FALSE(view->exportButton()->isEnabled());
    grab(*sheet, "admin-accounts-export-none.png");
    // A tick through the row's own toggle.
    QListWidgetItem* first = nullptr;
    // The list items keep their account id under Qt::UserRole + 1. The search goes over all of
    // them, since the position of "venster-0" depends on the other accounts.
    for (int index = 0; index < view->list()->count(); ++index)
        if (view->list()->item(index)->data(Qt::UserRole + 1).toString() == QStringLiteral("venster-0")) first = view->list()->item(index);
    ASSERT_NE(first, nullptr);
    // Changing the check state makes the list report the item as changed, as a click on the box
    // does, so this tests the way from the widget to the selection; setSelected further on goes
    // the other way.
    first->setCheckState(Qt::Checked);
    EXPECT_EQ(view->selection(), (std::set<std::string>{"venster-0"}));
    EXPECT_TRUE(view->applyButton()->isEnabled());
    EXPECT_TRUE(view->exportButton()->isEnabled());
    view->setSearch(QStringLiteral("venster1@"));
    ASSERT_EQ(view->list()->count(), 1);
    view->setSelected("venster-1", true);
    // The selection holds both ids although the list shows one row. Save and the export go by this
    // set, so a hidden account is still affected, and the confirmation therefore has to name it.
    EXPECT_EQ(view->selectedRows().size(), 2u) << "the hidden tick still counts";
    view->setAction("enabled");
    const auto lines = QString::fromStdString(view->bulkConfirmationMessage()).split(QLatin1Char('\n'));
    // One line for what will change and one for each ticked address: with two accounts that makes
    // three.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0).toStdString(), l10n->text("SHARED.ACCOUNTS.TABLE_HEADERS.CAN_LOGIN"));
    // In row order, the order the model loaded them.
    const auto order = view->selectedRows();
    EXPECT_EQ(lines.at(1).toStdString(), order.at(0).email);
    EXPECT_EQ(lines.at(2).toStdString(), order.at(1).email);
    // Which of the two comes first depends on the load, so the addresses are checked here by
    // presence; the checks above tie their order to that of the rows.
    EXPECT_TRUE(lines.contains(QStringLiteral("venster0@demoschool.test")) && lines.contains(QStringLiteral("venster1@demoschool.test")));
    // Select all takes only what the search shows, in place of the ticks before.
    view->selectAllVisible();
    // "venster-0" is dropped because the search hides it: selecting all replaces the set and does
    // not add to it.
    EXPECT_EQ(view->selection(), (std::set<std::string>{"venster-1"}));
    view->setSelected("venster-1", false);
    EXPECT_FALSE(view->applyButton()->isEnabled());
    EXPECT_FALSE(view->exportButton()->isEnabled());
    // The refresh key reads the accounts again and starts with nothing ticked.
    view->setSelected("venster-0", true);
    view->list()->setFocus();
    QTest::keyClick(view->list(), Qt::Key_F5);
    // Both effects must be there as soon as the key returns. Ticks that lasted until the new list
    // arrived would leave Save usable on rows about to be replaced.
    EXPECT_TRUE(view->loading());
    EXPECT_TRUE(view->selection().empty());
    ASSERT_TRUE(spinUntil([&] { return !view->loading(); }));
    EXPECT_GE(view->rows().size(), 6u);
    sheet->close();
}

// A board of many accounts: select all takes the first hundred shown, a hundred and one stop Save and
// the export, the value follows the action, and a confirmed change is written, then read again.
TEST_F(AccountsWindow, TheBulkSheetSelectsAHundredAsksFirstAndWritesTheChange)
{
    const auto global = backend().local->firestore();
    const auto school = backend().local->firestore("demoschool");
    // Starting at 1000 gives every id four digits, so the order of the texts is also that of the
    // numbers. The test does not remove these pupils, so a count in a test after it can only be a
    // lower bound.
    for (int i = 0; i < 150; ++i) {
        const auto id = "bulk-" + std::to_string(1000 + i);
        const auto email = "bulk" + std::to_string(1000 + i) + "@demoschool.test";
        ASSERT_TRUE(global->document("accounts/" + id)
                        .set({{"email", AnyValue(email)}, {"displayName", AnyValue("Bulk " + std::to_string(1000 + i))},
                              {"permissions", AnyValue(DesktopCore::DocumentReference{"(default)", "permissies/leerling"})},
                              {"_fl_meta_", AnyValue::map({{"locale", AnyValue("demoschool")}, {"env", AnyValue("production")}})}}));
        ASSERT_TRUE(school->document("leerlingen/" + id)
                        .set({{"email", AnyValue(email)},
                              {"school", AnyValue(DesktopCore::DocumentReference{"demoschool", "scholen/hoofdlocatie"})},
                              {"_fl_meta_", AnyValue::map({{"locale", AnyValue("demoschool")}, {"env", AnyValue("production")},
                                                           {"schema", AnyValue("leerlingen")}, {"status", AnyValue("publish")}})}}));
    }
    auto* accounts = openAccounts();
    ASSERT_NE(accounts, nullptr);
    accounts->openExport();
    auto* sheet = accounts->exportSheet();
    ASSERT_NE(sheet, nullptr);
    auto* view = sheet->view();
    ASSERT_TRUE(spinUntil([&] { return !view->loading(); }));
    TestSupport::settle();
    ASSERT_GE(view->visibleRows().size(), 150u);
    view->selectAllVisible();
    ASSERT_EQ(view->selection().size(), 100u);
    // The hundred must be the first ones in the order shown, not just any hundred. visibleRows
    // gives pointers to the rows, hence the arrow.
    for (std::size_t index = 0; index < 100; ++index) EXPECT_TRUE(view->selection().contains(view->visibleRows()[index]->id));
    EXPECT_TRUE(view->applyButton()->isEnabled());
    EXPECT_TRUE(view->exportButton()->isEnabled());
    // Index 100 is the hundred and first row, the first one that selecting all left out. Ticking
    // it by hand is allowed; it is Save and the export that refuse the larger set.
    view->setSelected(view->visibleRows()[100]->id, true);
    EXPECT_FALSE(view->applyButton()->isEnabled()) << "a hundred and one";
    EXPECT_FALSE(view->exportButton()->isEnabled());

    // Each action starts from its own value.
    EXPECT_EQ(view->action(), "interfaceMode");
    EXPECT_EQ(view->value(), "advanced");
    // Choosing an action resets the value to one that fits it: "Yes" for sign-in, the first role
    // for roles, "advanced" for the interface and also for a deletion, where nothing shows it.
    // Without the reset, a role's id could be sent as a sign-in state.
    view->setAction("enabled");
    EXPECT_EQ(view->value(), "Yes");
    EXPECT_EQ(view->valuePicker()->currentText().toStdString(), l10n->text("COMMON.YES"));
    view->setAction("role");
    // Asserted first because front() on an empty list is undefined.
    ASSERT_FALSE(accounts->accounts().model().roles().empty());
    EXPECT_EQ(view->value(), accounts->accounts().model().roles().front().id);
    view->setAction("delete");
    EXPECT_EQ(view->value(), "advanced");
    // isVisibleTo asks whether the picker would show if its parent did, so the answer does not
    // depend on whether the sheet itself is on the screen.
    EXPECT_FALSE(view->valuePicker()->isVisibleTo(view)) << "a deletion has no value";
    view->setAction("interfaceMode");
    EXPECT_EQ(view->value(), "advanced");

    // Three ticked for a deletion: the message counts them and lists their addresses.
    view->selectAllVisible();
    // Goes over a copy of the set: setSelected removes ids from the original, which would
    // invalidate the iterator of a loop over it. After the loop, at most the three wanted ids are
    // left.
    for (const auto& id : std::set<std::string>(view->selection()))
        if (id != "venster-0" && id != "venster-1" && id != "venster-2") view->setSelected(id, false);
    // The three may or may not have been among the first hundred, so they are ticked in any case;
    // ticking an id twice does not make it count twice.
    for (const auto* id : {"venster-0", "venster-1", "venster-2"}) view->setSelected(id, true);
    ASSERT_EQ(view->selection().size(), 3u);
    view->setAction("delete");
    const auto message = QString::fromStdString(view->bulkConfirmationMessage()).split(QLatin1Char('\n'));
    ASSERT_EQ(message.size(), 4);
    // countText gets the number as an argument of its own besides the one filled in for "count",
    // so the wording can follow the number as well as show it. Three addresses after it make four
    // lines.
    EXPECT_EQ(message.at(0).toStdString(), l10n->countText("SHARED.ACCOUNTS.DIALOGS.DELETE_MESSAGE", 3, {{"count", "3"}}));
    EXPECT_TRUE(message.at(0).contains(QStringLiteral("3")));

    // Blocking sign-in for two: asked first, written, then the list is read again with nothing ticked.
    for (const auto* id : {"venster-2"}) view->setSelected(id, false);
    // The action is set before the value, because setAction resets the value. The other way round,
    // the "No" chosen next would turn back into "Yes" and the accounts would be unblocked.
    view->setAction("enabled");
    view->setValue("No");
    view->applyButton()->click();
    auto* question = view->confirmation();
    ASSERT_NE(question, nullptr);
    TestSupport::settle();
    EXPECT_EQ(question->windowTitle().toStdString(), l10n->text("NATIVE.PEOPLE_ACTIONS"));
    grab(*question, "admin-accounts-bulk-sheet-question.png");
    question->findChild<QAbstractButton*>(QStringLiteral("confirmBulk"))->click();
    auto& admin = accounts->accounts().model();
    // Three things have to be over: the batch, its notice and the reload of this sheet. Checking
    // the ticks before the reload has ended could still find the old ones.
    ASSERT_TRUE(spinUntil([&] { return !admin.busy() && admin.notice().has_value() && !view->loading(); }));
    EXPECT_EQ(admin.notice(), l10n->text("ADMIN.UPDATE_SUCCESS") + ": 2 / 2");
    EXPECT_EQ(global->document("accounts/venster-0").get()->data().at("enabled"), AnyValue("No"));
    EXPECT_EQ(global->document("accounts/venster-1").get()->data().at("enabled"), AnyValue("No"));
    EXPECT_TRUE(view->selection().empty()) << "the reload empties the ticks";
    TestSupport::settle();
    grab(*sheet, "admin-accounts-bulk-done.png");
    sheet->close();
}

// The platform's super administrator, signed in to the platform and working in the school's tenant:
// a document export opens in the preview, since its file service checks the session against the
// tenant signed in to, not the one administered.
class SuperAccountsWindow : public AccountsWindow {
protected:
    // GoogleTest constructs the fixture before it calls SetUp, so the account to sign in with is
    // chosen by the time SetUp runs.
    SuperAccountsWindow() { signInAs(AdminTesting::platformStaff); }
};

TEST_F(SuperAccountsWindow, ADocumentExportInAnotherTenantOpensInThePreview)
{
    ASSERT_TRUE(openConsole());
    // An administrator of the platform is not bound to the school, so the tenant is picked first;
    // openAccounts has no such step, which is why this test opens the section itself.
    ASSERT_TRUE(chooseTenant("demoschool"));
    auto* accounts = qobject_cast<Admin::AdminAccountsTable*>(pickSection(QString::fromStdString(l10n->text("PANELS.ACCOUNTS"))));
    ASSERT_NE(accounts, nullptr);
    // Waits for a known pupil as well as for the end of the load, since a table that has finished
    // loading need not yet be showing the chosen school's accounts.
    ASSERT_TRUE(spinUntil([&] { return !accounts->loading() && rowOf(*accounts, QStringLiteral("venster0@demoschool.test")) >= 0; }));
    TestSupport::settle();
    accounts->exportButton()->click();
    auto* sheet = accounts->exportSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !sheet->view()->loading(); }));
    sheet->view()->setSelected("venster-0", true);
    auto* files = sheet->findChild<NativeFileService*>();
    ASSERT_NE(files, nullptr) << "the console gives the sheet a file service";
    // Checked before the export, so that a service bound to the administered school fails here,
    // with a clear cause, and not later as a preview that never opens.
    EXPECT_TRUE(files->verifySession()) << "the session is checked against the platform's own tenant";
    auto* formats = sheet->formatPicker();
    const int excel = formats->findData(QStringLiteral("excel"));
    ASSERT_GE(excel, 0);
    formats->setCurrentIndex(excel);
    Q_EMIT formats->activated(excel);
    TestSupport::settle();
    sheet->exportButton()->click();
    ASSERT_TRUE(spinUntil([&] { return sheet->preview() != nullptr || sheet->errorLabel()->isVisible(); }));
    TestSupport::settle();
    EXPECT_FALSE(sheet->errorLabel()->isVisible()) << sheet->errorLabel()->text().toStdString();
    ASSERT_NE(sheet->preview(), nullptr);
    grab(*sheet, "admin-accounts-export-super.png");
    sheet->preview()->close();
    sheet->close();
}

TEST_F(AccountsWindow, ADoubleClickInspectsTheAccountsProgressChatsAndFiles)
{
    auto* accounts = openAccounts();
    ASSERT_NE(accounts, nullptr);
    const int row = rowOf(*accounts, QStringLiteral("venster0@demoschool.test"));
    ASSERT_GE(row, 0);
    auto* view = accounts->table();
    const auto index = view->model()->index(row, Admin::AccountsTableModel::name);
    // visualRect gives a place outside the viewport for a row that is scrolled out of sight, and
    // the clicks would then miss it. The mouse events go to the viewport because its coordinates
    // are the ones visualRect uses.
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    auto* sheet = accounts->inspectionSheet();
    ASSERT_NE(sheet, nullptr) << "a double-click opens the inspection";
    // The end of loading is not enough, as it also holds before the first request. The
    // capabilities are filled by the backend's description of the account, so their presence shows
    // that the answers have come in.
    ASSERT_TRUE(spinUntil([&] { return !sheet->inspection().loading() && !sheet->inspection().capabilities().empty(); }));
    TestSupport::settle();
    EXPECT_EQ(sheet->inspection().error(), std::nullopt);
    EXPECT_EQ(sheet->pagePicker()->count(), 3);
    ASSERT_EQ(sheet->findChildren<QGroupBox*>(QStringLiteral("inspectionProgress")).size(), 1);
    // The seeded learning path has one finished step and one open step, so both marks have to be
    // present.
    EXPECT_NE(sheet->findChild<QLabel*>(QStringLiteral("stepDone")), nullptr);
    EXPECT_NE(sheet->findChild<QLabel*>(QStringLiteral("stepOpen")), nullptr);
    // The stored value 2.9 is cut to 2 and not rounded to 3: a step that is nearly finished does
    // not count as finished.
    bool counts = false;
    for (auto* label : sheet->findChildren<QLabel*>()) counts = counts || label->text() == QStringLiteral("2 / 5");
    EXPECT_TRUE(counts) << "2.9 of 5 shows as 2 / 5";
    grab(*sheet, "admin-accounts-inspection.png");

    // Switches the page as a user would, by setting the index and emitting activated, which Qt
    // does not send for a change made in code. It then waits until the page's records are in.
    const auto pick = [&](const char* page) {
        const int at = sheet->pagePicker()->findData(QString::fromLatin1(page));
        ASSERT_GE(at, 0) << page;
        sheet->pagePicker()->setCurrentIndex(at);
        Q_EMIT sheet->pagePicker()->activated(at);
        ASSERT_TRUE(spinUntil([&] { return !sheet->inspection().loading(); }));
        TestSupport::settle();
    };
    pick("files");
    EXPECT_EQ(sheet->inspection().error(), std::nullopt);
    ASSERT_EQ(sheet->findChildren<QGroupBox*>(QStringLiteral("inspectionFile")).size(), 1);
    grab(*sheet, "admin-accounts-inspection-files.png");
    // Opening the file hands its address to the file service, which fetches only over https from
    // the storage host: the demo backend's plain address is refused, and the list stays.
    ASSERT_NE(sheet->fileService(), nullptr);
    auto* open = sheet->findChild<QPushButton*>(QStringLiteral("inspectionOpenFile"));
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->isEnabled()) << "the backend says the file is available";
    auto* trash = sheet->findChild<QToolButton*>(QStringLiteral("inspectionDeleteFileButton"));
    ASSERT_NE(trash, nullptr);
    EXPECT_EQ(trash->palette().color(QPalette::ButtonText), Appearance::tone(Appearance::Tone::error, trash->palette()))
        << "the trash reads as destructive";
    // The inspection's load lasts through the download, so no records request or deletion runs beside it.
    int downloadsOutsideTheLoad = 0;
    // Counts the moments at which a download runs while the inspection calls itself idle. It looks
    // at every change and not once at the end, because such a gap could open and close before the
    // download fails.
    QObject::connect(sheet->fileService(), &NativeFileService::changed, sheet, [&] {
        if (sheet->fileService()->previewLoading() && !sheet->inspection().loading()) ++downloadsOutsideTheLoad;
    });
    open->click();
    // The failure is expected, so the wait ends on the service's error. The messages added to the
    // check show what either side reported if neither condition comes true.
    ASSERT_TRUE(spinUntil([&] { return !sheet->inspection().loading() && sheet->fileService()->error().has_value(); }))
        << sheet->inspection().error().value_or("-") << " / " << sheet->fileService()->error().value_or("-");
    TestSupport::settle();
    EXPECT_EQ(downloadsOutsideTheLoad, 0);
    EXPECT_EQ(sheet->inspection().error(), std::nullopt) << "the download's failure is the file service's";
    EXPECT_EQ(sheet->preview(), nullptr);
    auto* failure = sheet->findChild<QLabel*>(QStringLiteral("inspectionFileError"));
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->text().toStdString(), localizedDescription(FileFailure::unavailable));
    // The two failures have separate places. Shown as an error of the list, a refused download
    // would offer a retry that loads the records again and cannot help the file.
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("inspectionError")), nullptr) << "the list itself did not fail";
    EXPECT_EQ(sheet->findChild<QPushButton*>(QStringLiteral("inspectionRetry")), nullptr) << "a retry of the list mends no download";
    EXPECT_EQ(sheet->findChildren<QGroupBox*>(QStringLiteral("inspectionFile")).size(), 1u);
    grab(*sheet, "admin-accounts-inspection-file-refused.png");

    // A file the service has ready opens in the preview; closing the preview leaves the service
    // showing nothing, so its copy does not outlive what the administrator sees.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto ready = std::filesystem::path(folder.path().toStdString()) / "bekeken.txt";
    {
        std::ofstream(ready) << "inhoud";
    }
    // Hands the service a local file directly, which stands for a finished download and avoids the
    // address check that refused the demo file above. The preview opens on the service's change,
    // without a click.
    sheet->fileService()->setPreviewURL(ready);
    ASSERT_TRUE(spinUntil([&] { return sheet->preview() != nullptr; }));
    EXPECT_TRUE(sheet->preview()->isVisible());
    sheet->preview()->close();
    // Checked directly after the close and before the events settle: the service must let go of
    // the file as part of closing.
    EXPECT_EQ(sheet->fileService()->previewURL(), std::nullopt) << "the closed preview shows nothing any more";
    TestSupport::settle();

    // The trash asks first and holds the file as pending; every way out of the question lets it go,
    // and a confirmation while the list loads sends nothing.
    for (const bool confirmWhileLoading : {false, true}) {
        // The button is looked up in each round, since a reload may have rebuilt the page and
        // replaced the one used before.
        auto* trashNow = sheet->findChild<QToolButton*>(QStringLiteral("inspectionDeleteFileButton"));
        ASSERT_NE(trashNow, nullptr);
        trashNow->click();
        auto* question = sheet->deleteConfirmation();
        ASSERT_NE(question, nullptr);
        ASSERT_TRUE(sheet->inspection().pendingDelete().has_value());
        // The rows are the backend's own records, read as insight records are.
        const NativeInsightRecord& pending = *sheet->inspection().pendingDelete();
        // The id is copied because the record belongs to the pending deletion: once that is
        // cleared, the reference above no longer refers to anything.
        const auto pendingID = pending.id;
        if (confirmWhileLoading) {
            // Starts a load between the question and its answer. The confirmation then has to drop
            // the pending file without sending a deletion, as the check on the records shows.
            sheet->inspection().loadInspectionPage(false);
            ASSERT_TRUE(sheet->inspection().loading());
            question->findChild<QPushButton*>(QStringLiteral("confirmDeleteFile"))->click();
        } else {
            question->reject();
        }
        EXPECT_EQ(sheet->inspection().pendingDelete(), std::nullopt) << confirmWhileLoading;
        ASSERT_TRUE(spinUntil([&] { return !sheet->inspection().loading(); }));
        TestSupport::settle();
        EXPECT_EQ(sheet->inspection().error(), std::nullopt) << confirmWhileLoading;
        // Looks for the id among the freshly loaded records, so the file is known to be still in
        // the backend and not merely left on the screen.
        EXPECT_TRUE(std::ranges::any_of(sheet->inspection().records(), [&](const auto& record) { return record.id == pendingID; }))
            << "the file stays: " << confirmWhileLoading;
    }

    pick("chats");
    EXPECT_EQ(sheet->inspection().error(), std::nullopt);
    auto* link = sheet->findChild<QPushButton*>(QStringLiteral("inspectionChat"));
    ASSERT_NE(link, nullptr);
    link->click();
    auto* chat = sheet->chatSheet();
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !chat->inspection().loading() && !chat->inspection().records().empty(); }));
    TestSupport::settle();
    EXPECT_EQ(chat->windowTitle(), QStringLiteral("Hulp bij breuken"));
    EXPECT_EQ(chat->pagePicker(), nullptr) << "a chat's view has no page picker";
    EXPECT_FALSE(chat->inspection().capabilities().empty()) << "the chat's view describes the account before its messages";
    EXPECT_NE(chat->fileService(), nullptr) << "and makes its file service while preparing";
    const auto shown = chat->inspection().inspectionOrder();
    // The first message was made at 10:01 and the second at 10:02, so the oldest one in front
    // means "venster-m1".
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown.front()->id, "venster-m1") << "oldest message first";
    // Each answer goes through the chat's Markdown view, from the record's text as sent.
    const auto answers = chat->findChildren<MarkdownView*>(QStringLiteral("inspectionResponse"));
    ASSERT_EQ(answers.size(), 2u);
    // The stars are still in the source, which shows that the text reaches the view unformatted
    // and the view does the formatting. The second answer is a list in the store and has to leave
    // its view empty.
    EXPECT_TRUE(std::ranges::any_of(answers, [](const MarkdownView* view) { return view->source() == QStringLiteral("Dat is **3/4**."); }));
    EXPECT_TRUE(std::ranges::any_of(answers, [](const MarkdownView* view) { return view->source().isEmpty(); }))
        << "an answer that is not text counts as missing";
    grab(*chat, "admin-accounts-inspection-chat.png");
    chat->close();
    sheet->close();
}

// Inside a chat, each message lists its files under the prompt, marked as a document or a picture:
// one list folded from the four stored forms, each type and name once, in the order of the forms. A
// message whose file fields are malformed or absent lists none.
TEST_F(AccountsWindow, AnInspectedChatsMessagesListTheirFilesFromEveryStoredForm)
{
    const auto school = backend().local->firestore("demoschool");
    const auto meta = [](std::string date) {
        return AnyValue::map({{"locale", AnyValue("demoschool")},
                              {"createdBy", AnyValue("venster-1")},
                              {"createdDate", AnyValue(date)}});
    };
    ASSERT_TRUE(school->document("chats/venster-werkstuk")
                    .set({{"titel", AnyValue("Mijn werkstuk")}, {"_fl_meta_", meta("2026-03-05T09:00:00Z")}}));
    const auto chat = AnyValue(school->document("chats/venster-werkstuk").value());
    // Builds the stored form of a list of names, as two of the older fields and the list of
    // picture addresses have it.
    const auto names = [](std::vector<const char*> texts) {
        AnyValue::Array list;
        for (const auto* text : texts)
            list.emplace_back(text);
        return AnyValue(std::move(list));
    };
    // The first case runs through all forms: "rapport.pdf" comes from the end of a storage path,
    // "Opdracht.pdf" appears once as a file and once as an image, and the entry without a name is
    // dropped. The names add "notities.txt" and "foto.png". Of the addresses, the first decodes to
    // "flamelink/media/foto.png" and repeats a known image, the second adds "grafiek.png".
    const struct {
        const char* what;
        Record files;
        QStringList shown;
    } cases[] = {
        {"every form, repeats dropped",
         {{"attachments",
           AnyValue::array(
               {AnyValue::map({{"fileName", AnyValue("Opdracht.pdf")}}),
                AnyValue::map(
                    {{"storagePath", AnyValue("tenantDocs/demoschool/userDocs/venster-1/files/f1/rapport.pdf")}}),
                AnyValue::map({{"fileName", AnyValue("Opdracht.pdf")}, {"type", AnyValue("image")}}),
                AnyValue::map({{"type", AnyValue("image")}})})},
          {"bestandsNamen", names({"Opdracht.pdf", "notities.txt"})},
          {"afbeeldingNamen", names({"foto.png"})},
          {"beeldUrls", names({"https://opslag.example/o/flamelink%2Fmedia%2Ffoto.png?alt=media",
                               "https://opslag.example/o/grafiek.png?alt=media"})}},
         {"file:Opdracht.pdf", "file:rapport.pdf", "image:Opdracht.pdf", "file:notities.txt", "image:foto.png",
          "image:grafiek.png"}},
        {"one entry instead of a list, one name instead of a list",
         {{"attachments", AnyValue::map({{"fileName", AnyValue("los.pdf")}})}, {"bestandsNamen", AnyValue("los.pdf")}},
         {}},
        {"no files", {}, {}},
    };
    // The guard below reads this list when it goes, so it removes the messages written by then,
    // also when an ASSERT ends the test halfway. The accounts screen is shared with other tests,
    // which would otherwise meet this chat.
    std::vector<std::string> stored;
    const auto removeStored = qScopeGuard([&] {
        for (const auto& path : stored)
            school->document(path).remove();
        school->document("chats/venster-werkstuk").remove();
    });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Record message = cases[i].files;
        message.insert_or_assign("chat", chat);
        message.insert_or_assign("prompt", AnyValue(cases[i].what));
        message.insert_or_assign("response", AnyValue("Gezien."));
        // The minutes 01, 02 and 03 give the messages the order of the cases. Since the oldest
        // comes first, message i in the opened chat belongs to case i.
        message.insert_or_assign("_fl_meta_", meta("2026-03-05T09:0" + std::to_string(i + 1) + ":00Z"));
        // Recorded before the write, so that a write that fails partway is still cleaned up.
        stored.push_back("chatberichten/venster-werkstuk-" + std::to_string(i));
        ASSERT_TRUE(school->document(stored.back()).set(message));
    }

    auto* accounts = openAccounts();
    ASSERT_NE(accounts, nullptr);
    accounts->openInspection(accounts->selectedAccounts({"venster-1"}).front());
    auto* sheet = accounts->inspectionSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(
        spinUntil([&] { return !sheet->inspection().loading() && !sheet->inspection().capabilities().empty(); }));
    const int chats = sheet->pagePicker()->findData(QStringLiteral("chats"));
    ASSERT_GE(chats, 0);
    sheet->pagePicker()->setCurrentIndex(chats);
    Q_EMIT sheet->pagePicker()->activated(chats);
    ASSERT_TRUE(spinUntil([&] { return !sheet->inspection().loading() && !sheet->inspection().records().empty(); }));
    TestSupport::settle();
    auto* link = sheet->findChild<QPushButton*>(QStringLiteral("inspectionChat"));
    ASSERT_NE(link, nullptr);
    link->click();
    auto* opened = sheet->chatSheet();
    ASSERT_NE(opened, nullptr);
    // The number of records must match as well, so that the comparison per message does not begin
    // with part of the chat.
    ASSERT_TRUE(spinUntil(
        [&] { return !opened->inspection().loading() && opened->inspection().records().size() == std::size(cases); }));
    TestSupport::settle();

    const auto messages = opened->findChildren<QGroupBox*>(QStringLiteral("inspectionMessage"));
    ASSERT_EQ(messages.size(), qsizetype(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each name follows its mark, both under the prompt.
        QStringList shown;
        QString kind;
        // Only direct children are read, in the order in which they were added: a mark and then
        // its name. The kind is carried over from the mark to the name after it, so a name without
        // a mark of its own would show the kind of the one before.
        for (auto* label : messages[qsizetype(i)]->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (label->objectName() == QStringLiteral("attachmentImage")) kind = QStringLiteral("image");
            if (label->objectName() == QStringLiteral("attachmentFile")) kind = QStringLiteral("file");
            if (label->objectName() == QStringLiteral("inspectionAttachment"))
                shown << kind + QLatin1Char(':') + label->text();
        }
        EXPECT_EQ(shown, cases[i].shown) << cases[i].what;
    }
    grab(*opened, "admin-accounts-inspection-chat-files.png");
    opened->close();
    sheet->close();
}

// The progress counts are the catalogue's wording of "%lld / %lld"; a catalogue without it shows the
// two numbers joined by " / ".
TEST_F(AccountsWindow, TheProgressCountsAreWordedByTheCatalogue)
{
    auto* accounts = openAccounts();
    ASSERT_NE(accounts, nullptr);
    // A copy of the rows, kept for the whole test, because the iterator found in it is used to
    // open a sheet in each round.
    const auto rowsShown = accounts->visibleRows();
    const auto pupil = std::ranges::find_if(
        rowsShown, [](const Admin::AdminAccount& account) { return account.email == "venster0@demoschool.test"; });
    ASSERT_NE(pupil, rowsShown.end());
    // The installed Dutch catalogue, its counts entry worded otherwise or taken out.
    std::ifstream installed(DesktopCore::ResourceFolder::find().value() / "i18n/nl.json");
    const std::string dutch((std::istreambuf_iterator<char>(installed)), std::istreambuf_iterator<char>());
    const std::string entry = R"("%lld / %lld": "{{count}} / {{limit}}")";
    const auto at = dutch.find(entry);
    // Guards the replacement: if the installed catalogue words this entry differently, the test
    // stops here and does not go on with a wrong position.
    ASSERT_NE(at, std::string::npos);
    struct Case {
        const char* replacement;
        QString counts;
    };
    // The replacement swaps one key and its value for another pair, so the commas around it stay
    // right and the file is still valid JSON. The first case gives "2 van de 5"; the second takes
    // the key away and must fall back to "2 / 5".
    for (const auto& [replacement, counts] :
         {Case{R"("%lld / %lld": "{{count}} van de {{limit}}")", QStringLiteral("2 van de 5")},
          Case{R"("zonder telling": "")", QStringLiteral("2 / 5")}}) {
        TestSupport::TemporaryFolder folder;
        // Works on a copy of the text, so the second round starts again from the untouched
        // catalogue and its position still fits.
        KorvaneTests::writeFile(folder.path() / "i18n/nl.json",
                                std::string(dutch).replace(at, entry.size(), replacement));
        // A set of texts of its own, reading its catalogue and its preferences from the temporary
        // folder. The language and texts of the fixture are left alone.
        L10n words(std::make_shared<TranslationLanguage>(
            std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json"),
            std::make_shared<CoreLanguagePlatform>(), std::make_shared<TranslationCatalogs>(folder.path(), "Korvane")));
        // The sheet is declared after the folder and the texts it uses, so it is destroyed before
        // them. It is never shown; the labels are read straight from the widget tree.
        Admin::NativeAccountInspectionView sheet(accounts->accounts().model(), *pupil, std::nullopt, words);
        ASSERT_TRUE(spinUntil([&] { return !sheet.inspection().loading() && !sheet.inspection().records().empty(); }))
            << replacement;
        TestSupport::settle();
        QStringList shown;
        for (auto* label : sheet.findChildren<QLabel*>())
            shown << label->text();
        EXPECT_TRUE(shown.contains(counts)) << replacement << ": " << shown.join(QStringLiteral(" | ")).toStdString();
    }
}

// While a page is on its way there is no way back: neither Close, nor Escape, nor the window's close
// button leaves the sheet; once it is in, Escape does. The title is the account's name as it is, and
// the copy button puts the id alone on the clipboard.
TEST_F(AccountsWindow, TheInspectionHoldsEveryWayBackWhileAPageLoadsAndIsTitledByTheNameOrTheAddress)
{
    auto* accounts = openAccounts();
    ASSERT_NE(accounts, nullptr);
    // Shared between the test, the replaced function and the guard, so the flag still exists if a
    // call is waiting on it while the test is leaving. It is atomic because the function may wait
    // on another thread than the one that sets it.
    auto release = std::make_shared<std::atomic<bool>>(false);
    backend().local->functionRegistry().replaceFunction(
        "manageAccountInspection", [release](const AnyValue& request, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
            -> std::expected<AnyValue, CloudBackend::BackendError> {
            // The description of the account is answered at once and everything else is held back
            // until the flag is set. That gives a sheet which knows its capabilities but whose
            // first page is still loading.
            const auto* action = CloudBackend::callPayload(request)["action"];
            if (action && action->stringValue() && *action->stringValue() == "describe")
                return AnyValue::map({{"progress", AnyValue(true)}, {"copyId", AnyValue(true)}});
            while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return AnyValue::map({{"items", AnyValue::array({})}});
        });
    // On every way out, the flag is set first so that a waiting call can finish, and then the real
    // functions are registered again. Without the first step, a failed ASSERT would leave that
    // call waiting for ever.
    struct Restore {
        std::shared_ptr<std::atomic<bool>> release;
        ~Restore()
        {
            *release = true;
            CloudBackend::registerTeacherOversightFunctions(*backend().local);
        }
    } restore{release};
    // A copy whose name is cleared, so the title has to fall back on the address while the stored
    // account keeps its name. The address is checked first, as an empty one would make the
    // comparison of titles meaningless.
    auto account = accounts->selectedAccounts({"venster-0"}).front();
    ASSERT_FALSE(account.email.empty());
    account.name.clear();
    accounts->openInspection(account);
    // A sheet that is left goes at once.
    QPointer<Admin::NativeAccountInspectionView> sheet = accounts->inspectionSheet();
    ASSERT_NE(sheet, nullptr);
    // Loading together with known capabilities is exactly the state being tested: the description
    // has come in and the page is held back.
    ASSERT_TRUE(spinUntil([&] { return sheet->inspection().loading() && !sheet->inspection().capabilities().empty(); }));
    TestSupport::settle();
    EXPECT_EQ(sheet->windowTitle(), QString::fromStdString(account.email)) << "a nameless account goes by its address";
    auto* close = sheet->findChild<QPushButton*>(QStringLiteral("closeInspection"));
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(close->isVisible());
    grab(*sheet, "admin-accounts-inspection-loading.png");
    QTest::keyClick(sheet, Qt::Key_Escape);
    TestSupport::settle();
    // The pointer is tested before the visibility, since a sheet that did close would be destroyed
    // and reading it would crash the test.
    ASSERT_TRUE(sheet && sheet->isVisible()) << "Escape leaves nothing while the page loads";
    sheet->close();
    TestSupport::settle();
    ASSERT_TRUE(sheet && sheet->isVisible()) << "nor does the window's close button";

    *release = true;
    // Setting the flag lets the held request return an empty list. That is enough for the page to
    // count as loaded and for the ways back to open.
    ASSERT_TRUE(spinUntil([&] { return !sheet->inspection().loading(); }));
    TestSupport::settle();
    EXPECT_TRUE(close->isVisible());
    // Puts something else on the clipboard first, so an id left there earlier cannot pass for a
    // copy made now. The exact comparison also rules out a name or an address beside the id.
    QApplication::clipboard()->setText(QStringLiteral("iets anders"));
    auto* copy = sheet->findChild<QPushButton*>(QStringLiteral("inspectionCopyID"));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->isVisible());
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("venster-0"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    TestSupport::settle();
    // Either outcome counts as left: the sheet may be hidden or already destroyed, and in the
    // second case the pointer is null.
    EXPECT_TRUE(!sheet || !sheet->isVisible()) << "with the page in, Escape goes back";
}

TEST_F(AccountsWindow, InArabicTheTableIsMirrored)
{
    language->choose("ar");
    // Checked before the window is used: if the language did not turn the application's direction,
    // the failures below would seem to come from the table.
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* accounts = openAccounts();
    ASSERT_NE(accounts, nullptr);
    TestSupport::settle();
    grab(*window, "admin-accounts-ar.png");
    auto* header = accounts->table()->horizontalHeader();
    // Positions count from the left edge in both directions, so in a mirrored header the leading
    // column has the larger one. The column numbers themselves do not change, as the check on
    // column 0 shows.
    EXPECT_GT(header->sectionViewportPosition(Admin::AccountsTableModel::name),
              header->sectionViewportPosition(Admin::AccountsTableModel::email))
        << "the name column leads on the right";
    EXPECT_EQ(accounts->table()->model()->headerData(0, Qt::Horizontal).toString().toStdString(),
              l10n->text("SHARED.ACCOUNTS.TABLE_HEADERS.NAME"));

    accounts->openExport();
    auto* sheet = accounts->exportSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !sheet->view()->loading(); }));
    sheet->view()->setSelected("venster-0", true);
    sheet->exportButton()->click();
    // The path field is filled by a finished export, so one is made here before its direction is
    // checked against that of the sheet around it.
    ASSERT_TRUE(spinUntil([&] { return !sheet->exporter().loading(); }));
    TestSupport::settle();
    EXPECT_TRUE(sheet->exporter().file());
    EXPECT_EQ(sheet->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(sheet->pathField()->layoutDirection(), Qt::LeftToRight) << "a path reads left to right";
    grab(*sheet, "admin-accounts-export-ar.png");
    sheet->close();

    accounts->openInspection(accounts->selectedAccounts({"venster-0"}).front());
    auto* inspection = accounts->inspectionSheet();
    ASSERT_NE(inspection, nullptr);
    // Waits for the records too, so the picture shows the mirrored progress and not an empty page.
    ASSERT_TRUE(spinUntil([&] { return !inspection->inspection().loading() && !inspection->inspection().records().empty(); }));
    TestSupport::settle();
    EXPECT_EQ(inspection->layoutDirection(), Qt::RightToLeft);
    grab(*inspection, "admin-accounts-inspection-ar.png");
    inspection->close();
}

// A progress record's steps are its "nodes" only while every one of them is a record: an entry of
// another kind makes the list the wrong type, and a list of the wrong type counts as missing.
TEST(AccountInspectionSteps, OnlyAListOfRecordsGivesSteps)
{
    // The smallest step there can be: a record with a title, by which the results are compared.
    const auto step = [](const char* title) { return AnyValue::map({{"title", AnyValue(title)}}); };
    // One wrong entry empties the whole result: a step "Een" followed by the text "Twee" gives no
    // titles and not just "Een", wherever the wrong entry stands. An empty list, a single record
    // and a missing field also end in no steps, without a failure.
    const struct {
        const char* name;
        std::optional<AnyValue> nodes;
        std::vector<std::string> titles;
    } cases[] = {
        {"two steps", AnyValue::array({step("Een"), step("Twee")}), {"Een", "Twee"}},
        {"no steps", AnyValue::array({}), {}},
        {"a text among them", AnyValue::array({step("Een"), AnyValue("Twee")}), {}},
        {"a null among them", AnyValue::array({AnyValue(), step("Twee")}), {}},
        {"one record, not a list", step("Een"), {}},
        {"missing", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        Korvane::Record data{{"title", AnyValue("Breuken")}};
        // For the missing case the key is left out altogether, which is different from storing an
        // empty list or a null under it.
        if (c.nodes) data.insert_or_assign("nodes", *c.nodes);
        std::vector<std::string> titles;
        // The function returns pointers to the steps, which belong to the record. The titles are
        // copied out while that record is still alive.
        for (const auto* shown : Admin::NativeAccountInspectionView::progressSteps(data))
            titles.push_back(*(*shown).at("title").stringValue());
        EXPECT_EQ(titles, c.titles) << c.name;
    }
}

} // namespace
} // namespace Korvane
