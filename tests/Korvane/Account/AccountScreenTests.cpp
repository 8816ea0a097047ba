// The account page as a person reaches and sees it in the signed-in window, against korvane-backend
// with the demo teacher, under the offscreen platform; the page and the migration sheet grabbed.

#include "Korvane/Account/AccountPicture.h"
#include "Korvane/Account/AccountScreen.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Window/SidebarView.h"

#include "support/MirroredWindowTest.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace Korvane {
namespace {

using TestSupport::grab;
using TestSupport::widgetWithText;

// Fixture for tests that reach the account page through the window and for tests that build an
// AccountScreen by hand from the session's services. The window, session, language and l10n
// members come from the base class. Page widgets are looked up by object name, so renaming one in
// the page breaks the lookups here.
class AccountPage : public TestSupport::MirroredWindowTest {
protected:
    // Set during construction, so the interval is in place before a test body calls openWindow().
    AccountPage() { settings.pollInterval = std::chrono::milliseconds(200); }

    // The page through the profile menu's "Account", loaded.
    AccountScreen& openAccount()
    {
        auto& shown = openWindow();
        auto* menu = shown.sidebar()->profileButton()->menu();
        // The menu never pops up here, so its aboutToShow signal is emitted by hand. Handlers that
        // fill or refresh the menu on that signal then run before its actions are read.
        Q_EMIT menu->aboutToShow();
        QAction* account = nullptr;
        for (auto* action : menu->actions())
            if (action->text() == text("SHARED.NAVIGATION.ACCOUNT")) account = action;
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns a reference. The check on the next line keeps a
        // missing action from being triggered.
        EXPECT_NE(account, nullptr);
        if (account) account->trigger();
        QApplication::processEvents();
        auto* page = shown.accountScreen();
        EXPECT_NE(page, nullptr);
        // Not loading is too weak a sign on its own, since it also holds before a load begins.
        // Asking for the two schools as well makes the wait end on loaded data.
        EXPECT_TRUE(Korvane::SessionTesting::spinUntil([&] { return page && page->model() && !page->model()->loading() && page->model()->schools().size() == 2; }));
        TestSupport::settle();
        return *page;
    }
    // Finds a widget by type and object name and passes over those hidden within root. A null
    // result therefore means either absent or hidden, which is what the tests rely on when they
    // expect that a button is not offered. Visibility is judged relative to root, so it works even
    // when root itself is not on screen.
    template <typename W = QWidget> W* named(const QWidget& root, const char* name)
    {
        for (auto* widget : root.findChildren<W*>(QString::fromLatin1(name)))
            if (widget->isVisibleTo(&root)) return widget;
        return nullptr;
    }
};

TEST_F(AccountPage, TheProfileMenuShowsTheTeachersPageWhereALocationIsChosenAndGoogleUnlinked)
{
    auto& page = openAccount();
    EXPECT_FALSE(window->findChild<QLabel*>(QStringLiteral("detailPlaceholder"))->isVisible()) << "no placeholder any more";
    for (const auto* shown : {"Dirk Docent", "Demoschool"}) EXPECT_NE(widgetWithText(page, QString::fromUtf8(shown)), nullptr) << shown;
    ASSERT_NE(named<QComboBox>(page, "accountMainLocation"), nullptr);
    EXPECT_EQ(named<QComboBox>(page, "accountMainLocation")->currentText(), QStringLiteral("Demoschool Hoofdlocatie - Utrecht"));
    EXPECT_NE(widgetWithText(page, text("SHARED.ACCOUNT.ROLES.DOCENT")), nullptr);
    // The provider's id is the end of the object name. Unlinking later swaps
    // accountUnlink-google.com for accountLink-google.com, and the test follows that swap.
    EXPECT_NE(named(page, "accountUnlink-google.com"), nullptr);
    EXPECT_EQ(named(page, "accountUnlink-password"), nullptr);
    EXPECT_NE(named(page, "accountMigration"), nullptr) << "Demoschool came from the demo platform";
    const auto image = grab(*window, "account-page.png");
    // A lower bound on painted pixels within the page's area: it catches a blank page without
    // tying the test to exact fonts or layout.
    EXPECT_GT(TestSupport::inkPixels(image, page.geometry()), 3000);

    // The second location: stored, and said so.
    auto* location = named<QComboBox>(page, "accountMainLocation");
    ASSERT_NE(location, nullptr);
    // The entry is found by its stored id and not by its label. findData() gives -1 when there is
    // no match, hence the check that follows.
    const auto second = location->findData(QStringLiteral("bijlocatie"));
    ASSERT_GE(second, 0);
    location->setCurrentIndex(second);
    // setCurrentIndex() changes the selection but does not emit activated(), which Qt keeps for a
    // choice made by the user. Without this line a page listening for the user's choice would not
    // store the location.
    Q_EMIT location->activated(second);
    ASSERT_TRUE(SessionTesting::spinUntil([&] { return page.model()->success().has_value(); }));
    TestSupport::settle();
    EXPECT_NE(widgetWithText(page, text("APP_MESSAGES.M_F16D47AEA4AE")), nullptr);
    EXPECT_EQ(page.model()->savedSchoolID(), "bijlocatie");
    // Its symbol is as green as its words.
    {
        auto* symbol = named<QLabel>(page, "accountSuccessSymbol");
        ASSERT_NE(symbol, nullptr);
        // The tone is resolved against the symbol's own palette, so the expected green follows the
        // colours the label is really drawn with.
        const QColor green = Korvane::Appearance::tone(Korvane::Appearance::Tone::success, symbol->palette());
        const QImage drawn = symbol->pixmap().toImage();
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                // Nearly opaque pixels count when each channel lies less than 40 from the tone.
                // With a red of 50 in the tone, 89 is accepted and 90 is not. The alpha limit
                // leaves out the soft edges of the strokes, whose colour is less reliable.
                if (pixel.alpha() > 200 && std::abs(pixel.red() - green.red()) < 40 && std::abs(pixel.green() - green.green()) < 40 &&
                    std::abs(pixel.blue() - green.blue()) < 40)
                    ++inked;
            }
        EXPECT_GT(inked, 10);
        grab(*window, "account-page-saved.png");
    }

    // Google goes; the password stays, and offers no removal.
    QTest::mouseClick(named<QPushButton>(page, "accountUnlink-google.com"), Qt::LeftButton);
    // The whole set is compared, so the wait ends when Google is gone and the password is the one
    // provider left.
    ASSERT_TRUE(SessionTesting::spinUntil([&] { return page.model()->providers() == std::set<std::string>{"password"}; }));
    TestSupport::settle();
    EXPECT_EQ(named(page, "accountUnlink-google.com"), nullptr);
    EXPECT_NE(named(page, "accountLink-google.com"), nullptr);
    EXPECT_EQ(named<QLabel>(page, "accountStatus-google.com")->text(), text("SHARED.ACCOUNT.NOT_LINKED"));
    grab(*window, "account-page-after.png");
}

TEST_F(AccountPage, TheHeaderNameIsAHeadingAndTheCapsulesIdentifierAndHintUseTheCalloutSize)
{
    auto& page = openAccount();
    auto* name = named<QLabel>(page, "accountName");
    ASSERT_NE(name, nullptr);
    // The role and name are read through the accessibility interface, as a screen reader gets
    // them. A large font alone would not make the label a heading.
    auto* heading = QAccessible::queryAccessibleInterface(name);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), QStringLiteral("Dirk Docent"));
    // The picture beside the name is hidden from screen readers.
    auto* picture = named<QLabel>(page, "accountPicture");
    ASSERT_NE(picture, nullptr);
    auto* pictureInterface = QAccessible::queryAccessibleInterface(picture);
    ASSERT_NE(pictureInterface, nullptr);
    EXPECT_TRUE(pictureInterface->state().invisible);

    auto* roles = named(page, "accountRoles");
    ASSERT_NE(roles, nullptr);
    // The capsules share one object name, so they are collected as a list. The check that the list
    // is not empty matters: the loop below would otherwise pass without having compared anything.
    const auto capsules = roles->findChildren<QLabel*>(QStringLiteral("accountRole"));
    ASSERT_FALSE(capsules.isEmpty());
    auto* profile = named(page, "accountProfile");
    ASSERT_NE(profile, nullptr);
    // The expected size is derived from the profile's own font rather than written as a number, so
    // the test holds whatever base font the platform supplies.
    const auto callout = calloutFont(profile->font()).pointSizeF();
    for (const auto* capsule : capsules) EXPECT_DOUBLE_EQ(capsule->font().pointSizeF(), callout) << capsule->text().toStdString();

    // The identifier and the closing hint: callout-sized secondary text, the identifier monospaced.
    const struct {
        const char* name;
        bool monospaced;
    } smaller[] = {{"accountID", true}, {"accountHint", false}};
    for (const auto& row : smaller) {
        SCOPED_TRACE(row.name);
        auto* label = named<QLabel>(page, row.name);
        ASSERT_NE(label, nullptr);
        EXPECT_DOUBLE_EQ(label->font().pointSizeF(), callout);
        EXPECT_EQ(label->font().fixedPitch(), row.monospaced);
        // The colour is checked by palette role and not by value, so the secondary text keeps
        // following the palette when the appearance changes.
        EXPECT_EQ(label->foregroundRole(), QPalette::PlaceholderText);
    }
    EXPECT_EQ(named<QLabel>(page, "accountHint")->text(),
              text("SHARED.ACCOUNT.DATA_INCORRECT_DESC") + QStringLiteral(" ") + text("SHARED.ACCOUNT.CONTACT_ADMIN"));
}

TEST_F(AccountPage, TheMigrationSheetCopiesTheDemoAccountWhoseChatsTheSidebarThenLists)
{
    auto& page = openAccount();
    QTest::mouseClick(named<QPushButton>(page, "accountCheckSources"), Qt::LeftButton);
    // Both conditions are needed: checkedSources() tells that an answer is in, and busy() that the
    // model has finished with it. The sources are read right after.
    ASSERT_TRUE(SessionTesting::spinUntil([&] { return page.model()->checkedSources() && !page.model()->busy(); }));
    TestSupport::settle();
    ASSERT_EQ(page.model()->sources().size(), 1U);
    // Each count in its own plural form: one assistant, not "1 assistenten".
    EXPECT_NE(widgetWithText(page, QString::fromUtf8("docent@demoschool.test · 3 chats, 2 bestanden, 1 assistent")), nullptr);

    // The number in the button's name is the position in the list of sources, counted from zero.
    // The list was just found to hold one source, so -0 is the demo account.
    QTest::mouseClick(named<QPushButton>(page, "accountStartMigration-0"), Qt::LeftButton);
    auto* sheet = page.migrationSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(SessionTesting::spinUntil([&] { return sheet->isVisible(); }));
    EXPECT_EQ(sheet->size(), QSize(420, 320));
    const auto picture = grab(*sheet, "account-migration-sheet.png");
    EXPECT_GT(TestSupport::inkPixels(picture, picture.rect()), 800);

    // Nothing chosen, nothing to start; one choice is enough.
    for (const auto key : AccountModel::migrationChoiceKeys) sheet->choiceBox(key)->setChecked(false);
    // The start button follows the boxes: with every key of migrationChoiceKeys cleared it is
    // disabled, and with them set again it is enabled. Going through the model's own key list
    // brings a newly added choice into this check too.
    EXPECT_FALSE(sheet->startButton()->isEnabled());
    for (const auto key : AccountModel::migrationChoiceKeys) sheet->choiceBox(key)->setChecked(true);
    EXPECT_TRUE(sheet->startButton()->isEnabled());

    // Escape cancels without a call; opened again, every choice is on.
    sheet->choiceBox("chats")->setChecked(false);
    // The sheet is destroyed after Escape, and a plain pointer could not tell. QPointer turns null
    // when the object goes, which is what the wait below looks for.
    QPointer<AccountMigrationSheet> escaped(sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(SessionTesting::spinUntil([&] {
        // Qt holds back objects marked with deleteLater() until control returns to a suitable
        // event loop level, which may not happen while the test is spinning. Sending the
        // DeferredDelete events by hand lets the sheet really go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !escaped;
    }));
    EXPECT_FALSE(page.model()->busy()) << "nothing was started";
    QTest::mouseClick(named<QPushButton>(page, "accountStartMigration-0"), Qt::LeftButton);
    // The old pointer refers to a destroyed sheet, so the new one must be fetched before any box
    // is read. The chats box was cleared before Escape; finding it checked below shows that
    // choices are not carried over to the next sheet.
    sheet = page.migrationSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(SessionTesting::spinUntil([&] { return sheet->isVisible(); }));
    for (const auto key : AccountModel::migrationChoiceKeys) EXPECT_TRUE(sheet->choiceBox(key)->isChecked()) << key;

    // While the migration runs neither Escape nor the close button takes the sheet away.
    QTest::mouseClick(sheet->startButton(), Qt::LeftButton);
    // Checked straight after the click, without spinning. The refusals below prove something only
    // while the migration is still running, so events must not be processed first.
    ASSERT_TRUE(page.model()->busy());
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible()) << "Escape waits for the migration";
    sheet->close();
    EXPECT_TRUE(sheet->isVisible()) << "so does the close button";
    // The sheet may be hidden first and destroyed later, so either state ends the wait.
    ASSERT_TRUE(SessionTesting::spinUntil([&] { return page.migrationSheet() == nullptr || !page.migrationSheet()->isVisible(); }));
    EXPECT_EQ(page.model()->success(), std::optional<std::string>(l10n->text("SHARED.ACCOUNT.MIGRATION_COMPLETED")));
    TestSupport::settle();
    EXPECT_NE(named(page, "accountMigrationDone"), nullptr);

    // The copied chats reach the sidebar through its live list.
    const auto listed = [&](const std::string& title) {
        // The list is read afresh at each call, so the wait below sees chats that arrive while it
        // spins.
        const auto& chats = window->workspaceWindow()->workspace().chats().cloudChats();
        return std::ranges::any_of(chats, [&](const ChatSummary& chat) { return chat.titel == title; });
    };
    EXPECT_TRUE(SessionTesting::spinUntil([&] {
        return listed("Rivieren van Nederland") && listed("Klimaatzones voor klas 2") && listed("Excursie Biesbosch plannen");
    }));
    grab(*window, "account-page-migrated.png");
}

TEST_F(AccountPage, SigningOutIsAskedFirstAndCancellingKeepsTheUser)
{
    auto& page = openAccount();
    QTest::mouseClick(named<QPushButton>(page, "accountSignOut"), Qt::LeftButton);
    auto* question = page.signOutConfirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), text("SHARED.ACCOUNT.LOG_OUT") + QStringLiteral("?"));
    // Rejecting is the message box's own way to cancel. Pending events are then processed, so a
    // sign-out queued by mistake would have run before the phase is read.
    question->reject();
    QApplication::processEvents();
    EXPECT_EQ(session->phase(), DesktopSession::Phase::signedIn);
}

TEST_F(AccountPage, InArabicTheFormIsMirroredAndTheAddressStaysLeftToRight)
{
    // The language is chosen before the window is opened, so window and page are built with the
    // layout direction already turned. The next line stops the test if the turn did not happen,
    // since the positions below would then mean nothing.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& page = openAccount();
    grab(*window, "account-page-ar.png");
    const auto* name = widgetWithText<QLabel>(page, text("SHARED.ACCOUNT.NAME_LABEL"));
    const auto* value = widgetWithText<QLabel>(page, QStringLiteral("Dirk Docent"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(value, nullptr);
    // Of the name row, the label leads on the right.
    EXPECT_GT(name->mapTo(&page, QPoint()).x(), value->mapTo(window.get(), QPoint()).x() - page.mapTo(window.get(), QPoint()).x());
    auto* signOut = named<QPushButton>(page, "accountSignOut");
    ASSERT_NE(signOut, nullptr);
    // mapTo() gives the button's left edge, so half its width is added to compare middles: a
    // button at x 20 and 100 wide has its middle at 70, which must lie left of the page's middle.
    EXPECT_LT(signOut->mapTo(&page, QPoint()).x() + signOut->width() / 2, page.width() / 2) << "the sign-out sits at the trailing (left) edge";
    // U+2066 opens a left-to-right isolate and U+2069 closes it. They keep the address in reading
    // order within right-to-left text and are part of the label's string, so the search includes
    // them.
    const QString isolated = QChar(0x2066) + QStringLiteral("docent@demoschool.test") + QChar(0x2069);
    EXPECT_NE(widgetWithText(page, isolated), nullptr) << "the address is set apart as left-to-right text";
}

// Until it is first shown the page has no model and shows only the title and an indicator filling the page;
// shown, it makes its model and the form loads it under a small indicator at the form's top. Shown again, the
// page keeps its model and the form loads once more.
TEST_F(AccountPage, ThePageMakesItsModelWhenShownAndTheFormLoadsItUnderAnIndicatorAtItsTop)
{
    // Built by hand instead of through the profile menu, because openAccount() returns a page that
    // is already shown and loaded, too late to see the states checked here.
    AccountScreen::Services services;
    services.model.context = *session->context();
    services.model.auth = session->services().auth;
    services.model.databases = workspaceServices().databases;
    services.model.functions = session->services().functions;
    // The lambda reaches l10n through the fixture, which outlives the page, a local of the test.
    services.model.text = [this](std::string_view key) { return l10n->text(key); };
    AccountScreen page(std::move(services), *l10n);
    page.resize(900, 800);
    EXPECT_EQ(page.model(), nullptr) << "no model before the page is shown";
    auto* waiting = page.findChild<QWidget*>(QStringLiteral("accountWaiting"));
    ASSERT_NE(waiting, nullptr);
    // The page is not on screen yet, so isVisible() would be false for every child. isVisibleTo()
    // tells whether the indicator would appear along with the page.
    EXPECT_TRUE(waiting->isVisibleTo(&page));
    EXPECT_EQ(page.findChild<QWidget*>(QStringLiteral("accountForm")), nullptr);
    EXPECT_NE(widgetWithText<QLabel>(page, text("SHARED.NAVIGATION.ACCOUNT")), nullptr) << "the title is there already";

    page.show();
    auto* model = page.model();
    ASSERT_NE(model, nullptr);
    // No events have been processed since show(), so a load that is already under way was started
    // by showing the page itself.
    ASSERT_TRUE(model->loading()) << "the form loads as it appears";
    auto* form = page.findChild<QWidget*>(QStringLiteral("accountForm"));
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(waiting->isVisible());
    // A layout normally waits for a queued event before it places its widgets. Activating it now
    // gives the form its real size, on which the positions below depend.
    page.layout()->activate();
    // Only the form's own queued work: the load's reply cannot have been taken in yet.
    QCoreApplication::sendPostedEvents(form, QEvent::MetaCall);
    auto* overlay = form->findChild<QWidget*>(QStringLiteral("accountLoadingOverlay"));
    auto* indicator = form->findChild<QWidget*>(QStringLiteral("accountLoading"));
    ASSERT_TRUE(overlay && indicator);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->parentWidget(), form) << "over the form, not in the title row";
    EXPECT_EQ(overlay->y(), 0);
    // One pixel of slack for whole-number rounding. In a form 880 wide, an overlay 44 wide at x
    // 418 has its centre at 439 by QRect's reckoning, while half the form is 440.
    EXPECT_LE(std::abs(overlay->geometry().center().x() - form->width() / 2), 1) << "aligned to the top's middle";
    // With an overlay of 44 by 44, the indicator would start at 6, 6 and measure 32 by 32.
    EXPECT_EQ(indicator->geometry(), overlay->rect().adjusted(6, 6, -6, -6)) << "6 points on every side";
    EXPECT_LT(indicator->width(), form->width() / 4) << "a small indicator";
    ASSERT_TRUE(SessionTesting::spinUntil([&] { return !model->loading(); }));
    TestSupport::settle();
    EXPECT_FALSE(overlay->isVisible());

    page.hide();
    page.show();
    EXPECT_EQ(page.model(), model) << "no second model";
    EXPECT_TRUE(model->loading()) << "but a second load";
    EXPECT_FALSE(waiting->isVisible());
    // Waits for the second load too, so that none is under way when the page is destroyed at the
    // end of the test.
    ASSERT_TRUE(SessionTesting::spinUntil([&] { return !model->loading(); }));
}

TEST_F(AccountPage, LinkingOpensTheWebApplicationAndAConfirmedSignOutSignsOut)
{
    std::vector<QUrl> opened;
    int signedOut = 0;
    AccountScreen::Services services;
    services.model.context = *session->context();
    services.model.auth = session->services().auth;
    services.model.databases = workspaceServices().databases;
    services.model.functions = session->services().functions;
    services.model.webAppURL = "https://school.example";
    services.model.text = [this](std::string_view key) { return l10n->text(key); };
    // Both callbacks record the call instead of opening a browser or ending the session. The
    // variables they capture are declared before the page and so outlive it.
    services.openAddress = [&opened](const QUrl& address) { opened.push_back(address); };
    services.signOut = [&signedOut] { ++signedOut; };
    AccountScreen page(std::move(services), *l10n);
    page.resize(900, 800);
    page.show();
    // The link buttons depend on which providers are linked, so the wait also asks for a provider
    // list that is not empty.
    ASSERT_TRUE(SessionTesting::spinUntil([&] { return !page.model()->loading() && !page.model()->providers().empty(); }));
    TestSupport::settle();

    auto* link = named<QPushButton>(page, "accountLink-microsoft.com");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->toolTip(), text("NATIVE.ACCOUNT.LINK_IN_BROWSER"));
    QTest::mouseClick(link, Qt::LeftButton);
    // The path /auth/account is added to webAppURL. Comparing the whole list also shows that one
    // click opens one address.
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://school.example/auth/account"))});

    QTest::mouseClick(named<QPushButton>(page, "accountSignOut"), Qt::LeftButton);
    ASSERT_NE(page.signOutConfirmation(), nullptr);
    EXPECT_EQ(signedOut, 0) << "nothing happens before the answer";
    auto* confirm = page.signOutConfirmation()->findChild<QPushButton*>(QStringLiteral("accountSignOutConfirm"));
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_EQ(signedOut, 1);
}

TEST(AccountPicture, OnlyAnHttpsAddressIsFetched)
{
    DesktopCore::HttpClient http;
    // The answer is fetch()'s return value, looked at without spinning for a reply. Plain http is
    // refused along with the local, script and ftp addresses.
    for (const auto* address : {"file:///etc/hostname", "http://127.0.0.1:9/picture.png", "javascript:alert(1)", "", "ftp://x/y.png"})
        EXPECT_FALSE(AccountPicture::fetch(address, http)) << address;
}

TEST_F(AccountPage, APictureOfAnotherSchemeLeavesTheInitials)
{
    // A copy, so the changed picture address stays in this page and does not reach the session's
    // own context.
    auto context = *session->context();
    context.photoURL = "file:///usr/share/icons/Adwaita/256x256/legacy/avatar-default.png";
    AccountScreen::Services services;
    services.model.context = context;
    services.model.auth = session->services().auth;
    services.model.text = [this](std::string_view key) { return l10n->text(key); };
    AccountScreen page(std::move(services), *l10n);
    page.resize(800, 700);
    page.show();
    // Gives a picture time to appear. Without the pause the next check could pass merely because
    // it came too early.
    TestSupport::settle(std::chrono::milliseconds(200));
    EXPECT_FALSE(page.showsPicture());
    const auto image = grab(page, "account-initials.png");
    const auto* picture = page.findChild<QLabel*>(QStringLiteral("accountPicture"));
    ASSERT_NE(picture, nullptr);
    // The label's geometry is relative to its parent while the image covers the page, so the
    // rectangle is moved by the parent's position: a label at 8, 8 in a parent at 20, 40 is looked
    // for at 28, 48. More than 5% of it must be near the highlight colour.
    EXPECT_GT(TestSupport::shareNear(image, picture->geometry().translated(picture->parentWidget()->mapTo(&page, QPoint())),
                                     page.palette().color(QPalette::Highlight)),
              0.05)
        << "the initials sit on the accent colour";
}

} // namespace
} // namespace Korvane
