// The schools and subjects pages as the demo board administrator reaches them: the console's
// section, the seat line, the search, the editor sheet with Save kept disabled by bad input, a
// save that fails and keeps the sheet, a save that closes it, and the page mirrored in Arabic.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Branding/NativeBrandingView.h"
#include "Korvane/Admin/DocumentTemplates/NativeDocumentTemplatesView.h"
#include "Korvane/Admin/Organisation/AdminField.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Admin/Organisation/AdminOrganizationView.h"
#include "Korvane/Admin/People/AdminGroupsTable.h"
#include "Korvane/Admin/People/AdminPeopleTable.h"
#include "Korvane/Admin/People/AdminPersonEditors.h"
#include "Korvane/Admin/People/RecordTableParts.h"
#include "Korvane/Admin/SchoolData/NativeImportView.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Widgets/Appearance.h"

#include "CloudBackend/Server/AccountAdminFunctions.h"
#include "support/QuestionBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QToolButton>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSpinBox>
#include <QLocale>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include <future>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Korvane {
namespace {

using namespace SessionTesting;
using TestSupport::grab;

// The fixture opens admin routes in the console's window, finds widgets by their object names and
// answers question boxes from a timer, since some of them run inside the very click that opens
// them. Tests compare what a screen shows with what stored() reads back from the local backend.
class OrganisationWindow : public AdminTesting::AdminWindowTest {
protected:
    // Branding and document templates are registered with the organisation screens because a
    // school row pushes those two, and the row-link test expects their views as the console's
    // current screen.
    void registerScreens(Admin::AdminConsoleDestination& console) override
    {
        Admin::registerOrganisationScreens(console);
        Admin::registerBranding(console);
        Admin::registerDocumentTemplates(console);
    }
    // Gives null when the route shows some other widget than the organisation page, which callers
    // assert on. Otherwise it waits for the load to end and lets pending events run, so the rows
    // and their buttons exist when the caller looks for them.
    Admin::AdminOrganizationView* openPage(Admin::AdminRoute route)
    {
        auto* page = qobject_cast<Admin::AdminOrganizationView*>(openRoute(route));
        if (page) spinUntil([&] { return !page->loading(); });
        TestSupport::settle();
        return page;
    }
    // Row buttons are named by their action and the record's id, such as "delete.latijn". The
    // result is null when there is no such button, and several tests assert exactly that.
    static QPushButton* button(QWidget& root, const char* name) { return root.findChild<QPushButton*>(QString::fromLatin1(name)); }
    // An editor input is named after its form key, so "naam" looks for "field.naam".
    static QLineEdit* input(QWidget& root, const char* key)
    {
        return root.findChild<QLineEdit*>(QStringLiteral("field.") + QString::fromLatin1(key));
    }
    // Answers the next question box with the button of that text, once it shows.
    static void answerNextQuestion(QString buttonText, bool* asked)
    {
        // This has to be called before the click that opens the question: a box that runs its own
        // event loop still lets the timer fire inside it. It fires once, after 50 ms; if no box
        // with that button is up by then, asked stays false and nothing is clicked. The flag is
        // the caller's variable, so the caller must still be there at that moment.
        QTimer::singleShot(50, [buttonText, asked] {
            const auto [question, button] = TestSupport::visibleQuestion(buttonText);
            if (!question) return;
            *asked = true;
            grab(*question, "admin-organisation-question.png");
            button->click();
        });
    }
    // Answers, with the button of that text, every question shown while the returned timer lives.
    static std::unique_ptr<QTimer> answerEveryQuestion(QString buttonText, int* asked)
    {
        // The timer's function keeps the pointer to the counter, so the counter has to be declared
        // before the returned timer and outlive it, as it does in the tests that use it.
        auto timer = std::make_unique<QTimer>();
        // One question a tick: the next tick finds the next one.
        QObject::connect(timer.get(), &QTimer::timeout, [buttonText, asked] {
            if (const auto [question, button] = TestSupport::visibleQuestion(buttonText); question) {
                ++*asked;
                button->click();
            }
        });
        timer->start(20);
        return timer;
    }
    // Takes a path of collection and document, such as "vakken/nederlands", within the tenant
    // demoschool. It reads the backend's store and not the console's model, so it shows what was
    // really written, whatever the screen still displays.
    Record stored(std::string_view path) const
    {
        return backend().local->firestore("demoschool")->document(path).get()->data();
    }
};

// The steps build on one another: the list starts with two schools, the sheet adds one, and the
// last checks count three in the page and in the console's model.
TEST_F(OrganisationWindow, TheSchoolsPageListsSearchesAndEditsSchools)
{
    auto* page = openPage(Admin::AdminRoute::scholen);
    ASSERT_NE(page, nullptr) << "the schools route shows its page, not the placeholder";
    ASSERT_EQ(page->records().size(), 2u);
    auto* seats = page->findChild<QLabel*>(QStringLiteral("organisationSeats"));
    ASSERT_NE(seats, nullptr);
    EXPECT_TRUE(seats->isVisible());
    // The expected line is put together from the same translation keys as the page's, so it holds
    // in whatever language the test runs; only the numbers, 2 used of 5, are fixed here.
    EXPECT_EQ(seats->text().toStdString(), l10n->text("ADMIN.SEATS_IN_USE", {{"used", "2"}, {"total", "5"}}) + " \u00b7 " +
                                               l10n->text("ADMIN.SEAT_SOURCE.CRM"))
        << "the seats taken of the subscription's maximum, and where that maximum comes from";
    auto* seatRow = page->findChild<QWidget*>(QStringLiteral("admin.seats"));
    ASSERT_NE(seatRow, nullptr);
    EXPECT_EQ(seatRow->accessibleName(), seats->text()) << "the line says its seats, not its identifier";
    EXPECT_EQ(seatRow->findChild<QLabel*>(QStringLiteral("adminSeatsSymbol"))->accessibleName(), QStringLiteral("chart.pie"))
        << "two of five schools: seats are left";
    // A symbol is drawn in one colour: its most opaque pixel tells which.
    const auto inkOf = [](const QLabel& label) {
        // The picture is converted to a format with an alpha value for each pixel. The edges of a
        // drawn symbol are blended and partly transparent, so its most opaque pixel is the one
        // that still has the pure colour. rgb() leaves the alpha out, which lets the result be
        // compared with a palette colour's rgb().
        const auto image = label.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        QColor ink(Qt::transparent);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > ink.alpha()) ink = image.pixelColor(x, y);
        return ink.rgb();
    };
    // The expected colour is taken from the symbol's own palette and not written as a constant, so
    // the check holds under any colour scheme.
    auto* seatSymbol = seatRow->findChild<QLabel*>(QStringLiteral("adminSeatsSymbol"));
    EXPECT_EQ(inkOf(*seatSymbol), seatSymbol->palette().color(QPalette::PlaceholderText).rgb()) << "the pie in the secondary colour";
    // The console's error and notice show together, the error first; neither: nothing.
    auto* messages = page->findChild<Admin::AdminMessages*>();
    ASSERT_NE(messages, nullptr);
    auto& admin = consoleScreen->workspace()->admin();
    // Both texts are set on the console's model and not on the widget, which shows that the
    // message line follows the model without the page being loaded again.
    admin.setError(std::string("Mislukt"));
    admin.setNotice(std::string("Opgeslagen"));
    EXPECT_TRUE(messages->errorLabel()->isVisible());
    EXPECT_TRUE(messages->noticeLabel()->isVisible());
    // The notice label stands inside a row together with its check symbol, and a widget's y counts
    // from its parent. The row's y is therefore the one that can be compared with the error
    // label's.
    EXPECT_LT(messages->errorLabel()->y(), messages->noticeLabel()->parentWidget()->y());
    auto* check = messages->findChild<QLabel*>(QStringLiteral("adminMessagesNoticeSymbol"));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(inkOf(*check), Appearance::tone(Appearance::Tone::success, check->palette()).rgb()) << "the check in the notice's green";
    EXPECT_EQ(check->accessibleName(), QStringLiteral("checkmark.circle")) << "the plain check, not the filled one";
    auto* errorSymbol = messages->findChild<QLabel*>(QStringLiteral("adminMessagesErrorSymbol"));
    ASSERT_NE(errorSymbol, nullptr);
    EXPECT_FALSE(errorSymbol->isVisible()) << "the error is its red text alone";
    grab(*page, "admin-schools-messages.png");
    // Emptying both texts hides the message line, and it also means that the notice read at the
    // end of the test is the one the save set.
    admin.setError(std::nullopt);
    admin.setNotice(std::nullopt);
    EXPECT_FALSE(messages->isVisible());
    auto* list = page->findChild<QListWidget*>(QStringLiteral("organisationList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 2);
    // The picture is of the whole window, so the list's corner is mapped to the window's
    // coordinates before its pixels are counted. A list with the right number of rows but without
    // drawn names would stay under the 400 pixels.
    const auto picture = grab(*window, "admin-schools.png");
    EXPECT_GT(TestSupport::inkPixels(picture, QRect(list->mapTo(window.get(), QPoint()), list->size())), 400)
        << "the rows show their names";

    QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("organisationSearch")), QStringLiteral("bij"));
    // The count is read straight after the last key, without waiting: the search narrows the rows
    // already loaded. Emptying the query afterwards brings the main school's row back, whose
    // buttons are looked up next.
    EXPECT_EQ(list->count(), 1);
    page->setQuery({});

    // Each school row links its templates and house style; only a school with an Entree id shares a link;
    // the register import is the platform super administrator's, not the board administrator's.
    EXPECT_EQ(button(*page, "organisationDuo"), nullptr);
    // Neither school has an entreeId here, so the missing link is the expected state; the next
    // test stores one and finds the button.
    EXPECT_NE(button(*page, "templates.hoofdlocatie"), nullptr);
    EXPECT_NE(button(*page, "branding.bijlocatie"), nullptr);
    EXPECT_EQ(button(*page, "entree.hoofdlocatie"), nullptr);

    // The new-school button is the plus alone, named for the screen reader, and waits while the console works.
    auto* add = button(*page, "organisationAdd");
    ASSERT_NE(add, nullptr);
    // With no text on the button, its accessible name is all a screen reader can announce.
    EXPECT_TRUE(add->text().isEmpty());
    EXPECT_EQ(add->accessibleName().toStdString(), l10n->text("FORMS.NEW_SCHOOL"));
    EXPECT_GE(add->width(), 44);
    EXPECT_GE(add->height(), 44);
    {
        // The work waits on a promise, so the console stays busy for as long as the test wants to
        // look at it. The future is shared because that makes the function holding it copyable.
        // The work has to run on another thread than this one, as it waits for the set_value that
        // comes further down.
        std::promise<void> release;
        // Empty until the work reports its end, so the wait below tells "not finished yet" from
        // "finished with false".
        std::optional<bool> done;
        ASSERT_TRUE(admin.performWithScope([released = release.get_future().share()]() -> Admin::AdminResult<Admin::NativeAdminModel::Apply> {
            released.wait();
            return Admin::NativeAdminModel::Apply{};
        }, [&](bool ok) { done = ok; }));
        EXPECT_FALSE(add->isEnabled());
        EXPECT_TRUE(button(*page, "templates.hoofdlocatie")->isEnabled()) << "the row links stay usable";
        // Releasing the promise lets the work return; the button is enabled again only once the
        // result has come back, which is why the test waits for done first.
        release.set_value();
        ASSERT_TRUE(spinUntil([&] { return done.has_value(); }));
        EXPECT_TRUE(add->isEnabled());
    }

    // A new school: Save waits for a name, a register number and a plausible address.
    QTest::mouseClick(add, Qt::LeftButton);
    // The pointer is kept to compare with page->editor() later: the same address means the sheet
    // was neither closed nor replaced, and null means it is gone.
    auto* editor = page->editor();
    ASSERT_NE(editor, nullptr);
    TestSupport::settle();
    EXPECT_GE(editor->width(), 460);
    EXPECT_GE(editor->height(), 360);
    auto* save = editor->saveButton();
    EXPECT_FALSE(save->isEnabled()) << "an empty name";
    QTest::keyClicks(input(*editor, "naam"), QStringLiteral("Demoschool Noord"));
    QTest::keyClicks(input(*editor, "brinNummer"), QStringLiteral("99ZZ"));
    QTest::keyClicks(input(*editor, "email"), QStringLiteral("noord@demoschool"));
    EXPECT_FALSE(save->isEnabled()) << "a bad e-mail address";
    QTest::keyClick(input(*editor, "email"), Qt::Key_Return);
    EXPECT_EQ(page->editor(), editor) << "Return saves only when valid";
    QTest::keyClicks(input(*editor, "email"), QStringLiteral(".nl"));
    EXPECT_TRUE(save->isEnabled());
    grab(*editor, "admin-schools-editor.png");
    // Each text input carries its label above it, in the secondary colour, and no placeholder.
    auto* field = qobject_cast<Admin::AdminField*>(input(*editor, "naam")->parentWidget());
    ASSERT_NE(field, nullptr);
    // Both positions are relative to the AdminField that holds the label and the input, so they
    // can be compared directly.
    EXPECT_LT(field->labelText()->geometry().bottom(), input(*editor, "naam")->geometry().top());
    EXPECT_EQ(field->labelText()->foregroundRole(), QPalette::PlaceholderText);
    EXPECT_TRUE(input(*editor, "naam")->placeholderText().isEmpty());

    // Over typed values Escape and the window's close do nothing; the cancel button asks first, and
    // staying keeps the sheet and what was typed.
    int asked = 0;
    {
        // Questions are answered with their own cancel button, which means staying in the sheet.
        // The counter tells whether a question came up at all: it is still 0 after Escape and
        // close, and 1 after the sheet's cancel button. The braces end the timer before Save is
        // clicked.
        const auto answering = answerEveryQuestion(QString::fromStdString(l10n->text("COMMON.CANCEL")), &asked);
        QTest::keyClick(editor, Qt::Key_Escape);
        editor->close();
        EXPECT_EQ(asked, 0);
        ASSERT_EQ(page->editor(), editor);
        EXPECT_TRUE(editor->isVisible());
        QTest::mouseClick(button(*editor, "editorCancel"), Qt::LeftButton);
        // The count is right as soon as the click returns, because the question runs and is
        // answered inside it.
        EXPECT_EQ(asked, 1);
    }
    ASSERT_EQ(page->editor(), editor);
    EXPECT_EQ(input(*editor, "naam")->text(), QStringLiteral("Demoschool Noord"));

    // Two waits follow because two things happen one after the other: the sheet closes when the
    // save has succeeded, and the list is then loaded again with the third school.
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return page->editor() == nullptr; })) << "a successful save closes the sheet";
    ASSERT_TRUE(spinUntil([&] { return !page->loading() && page->records().size() == 3; }));
    EXPECT_EQ(consoleScreen->workspace()->admin().schools().size(), 3u) << "the console's schools are read again";
    EXPECT_EQ(consoleScreen->workspace()->admin().notice(), l10n->text("ADMIN.CHANGES_SAVED"));
    // The document's name can be written down here because a new school's identifier is computed
    // from its values, the register number among them. Typing another number above would mean
    // another path.
    EXPECT_EQ(stored("scholen/a26d07b4-b2e0-5e8f-a125-5a5ad9f655e5").at("email"), DesktopCore::AnyValue("noord@demoschool.nl"));
}

TEST_F(OrganisationWindow, ASchoolRowOpensItsOwnScreensAndCopiesItsEntreeLink)
{
    // The rows are built from the schools as the page loads them, so the id has to be in the store
    // before the page opens.
    backend().local->firestore("demoschool")->document("scholen/bijlocatie").update({{"entreeId", DesktopCore::AnyValue("99DT-entree")}});
    // korvane-backend serves no web application; a deployment with one gives the link its address.
    const auto brand = NativeBrand::current();
    // The present deployment is kept, and a copy is changed in just the two parts the web address
    // is made of: "korvane-demo" and ".web.app" together give the host korvane-demo.web.app seen
    // in the copied link.
    const auto installed = brand.deployment();
    auto withWebApp = installed;
    withWebApp.cloudProjectID = "korvane-demo";
    withWebApp.webAppDomain = ".web.app";
    NativeBrand::setDeployment(brand, withWebApp);
    // Puts the former deployment back when the test leaves, also when an ASSERT returns early. It
    // is set on the brand and not on the fixture's window, so closing the window would not undo
    // it.
    struct Restore {
        NativeBrand brand;
        NativeBrand::Deployment deployment;
        ~Restore() { NativeBrand::setDeployment(brand, deployment); }
    } restore{brand, installed};
    auto* page = openPage(Admin::AdminRoute::scholen);
    ASSERT_NE(page, nullptr);
    // The button is named after the school's id, while the link it copies carries the school's
    // entreeId; the two are different values here.
    auto* share = button(*page, "entree.bijlocatie");
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(share->text().toStdString(), l10n->text("FORMS.ENTREE.COPY_LINK")) << "the sign-in link is labelled in words";
    EXPECT_EQ(button(*page, "entree.hoofdlocatie"), nullptr);
    // The school's own links stand before its delete: templates, house style, the sign-in link.
    int previous = -1;
    // Each button's left edge is mapped to the page, since the buttons need not share a parent.
    // The comparison starts at -1, so the first may stand at 0, and every later one has to stand
    // further right than the one before.
    for (const auto* name : {"templates.bijlocatie", "branding.bijlocatie", "entree.bijlocatie", "delete.bijlocatie"}) {
        auto* item = button(*page, name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_GT(item->mapTo(page, QPoint()).x(), previous) << name;
        previous = item->mapTo(page, QPoint()).x();
    }
    // Emptied first, so that a text left on the clipboard from before cannot pass for the copied
    // link.
    QGuiApplication::clipboard()->clear();
    share->click();
    const auto copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, QStringLiteral("https://korvane-demo.web.app/login?tenant=demoschool&entree=99DT-entree"));
    grab(*window, "admin-schools-links.png");

    // The other school's templates and house style open on top of the schools page for that school;
    // the console's chosen school stays, and back returns to the page.
    auto& workspace = *consoleScreen->workspace();
    // The check after this makes the rest meaningful: were bijlocatie the console's school
    // already, a pushed screen that simply took the console's school would pass too.
    const auto chosen = workspace.admin().schoolID();
    ASSERT_NE(chosen, "bijlocatie");
    // Asks either kind of pushed screen for its own school. Any other widget gives no value, so a
    // wrong screen fails the comparison as well as a wrong school.
    const auto schoolOf = [](QWidget* screen) -> std::optional<std::string> {
        if (auto* branding = qobject_cast<Admin::NativeBrandingView*>(screen)) return branding->school();
        if (auto* templates = qobject_cast<Admin::NativeDocumentTemplatesView*>(screen)) return templates->school();
        return std::nullopt;
    };
    struct Link { const char* name; Admin::AdminRoute route; };
    for (const auto& link : {Link{"templates.bijlocatie", Admin::AdminRoute::schoolTemplates}, Link{"branding.bijlocatie", Admin::AdminRoute::schoolBranding}}) {
        // Looked up again in each round, as going back leaves a newly built schools page and a
        // pointer from the round before would be stale.
        auto* schools = qobject_cast<Admin::AdminOrganizationView*>(consoleScreen->currentScreen());
        ASSERT_NE(schools, nullptr) << link.name;
        // Back builds the schools page again, and its rows come with its load.
        ASSERT_TRUE(spinUntil([&] { return button(*schools, link.name) != nullptr; })) << link.name;
        button(*schools, link.name)->click();
        TestSupport::settle();
        // Three things are checked apart: the console's school is unchanged, the section is still
        // the schools page, and the path holds exactly the one pushed detail.
        EXPECT_EQ(workspace.admin().schoolID(), chosen) << link.name;
        EXPECT_EQ(workspace.selection(), Admin::AdminRoute::scholen) << link.name;
        EXPECT_EQ(workspace.path(), std::vector{Admin::AdminDetail::of(link.route)}) << link.name;
        EXPECT_EQ(schoolOf(consoleScreen->currentScreen()), std::optional<std::string>("bijlocatie")) << link.name;
        // The console's school changed meanwhile, there and back, leaves the pushed screen on its own school.
        const auto before = workspace.admin().schoolID();
        // The console changes to the very school the pushed screen shows and then back to its
        // first. A screen that followed the console would end on that first school instead of
        // bijlocatie.
        workspace.admin().setSchoolID("bijlocatie");
        TestSupport::settle();
        workspace.admin().setSchoolID(before);
        TestSupport::settle();
        EXPECT_EQ(schoolOf(consoleScreen->currentScreen()), std::optional<std::string>("bijlocatie")) << link.name;
        // Back is held while the pushed screen still loads, and offered once it has.
        ASSERT_TRUE(spinUntil([&] { return consoleScreen->backButton()->isVisible(); })) << link.name;
        grab(*window, std::string("admin-schools-pushed-") + link.name + ".png");
        // Going back takes the one detail off the path, which leaves it empty and the schools page
        // on top again.
        consoleScreen->backButton()->click();
        TestSupport::settle();
        EXPECT_TRUE(workspace.path().empty()) << link.name;
        EXPECT_NE(qobject_cast<Admin::AdminOrganizationView*>(consoleScreen->currentScreen()), nullptr) << link.name;
    }
}

// The sheet is opened first, then the store is changed behind it, then the sheet is saved. In that
// order the sheet still holds the old plaats when it writes, which is what makes the save fail.
TEST_F(OrganisationWindow, AFailedSaveKeepsTheSheetAndItsValues)
{
    auto* page = openPage(Admin::AdminRoute::scholen);
    ASSERT_NE(page, nullptr);
    // The record's own button opens it; "open." is followed by the school's id.
    auto* open = button(*page, "open.bijlocatie");
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    auto* editor = page->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "nothing written yet";
    // Changed elsewhere after the sheet opened.
    ASSERT_TRUE(backend().local->firestore("demoschool")->document("scholen/bijlocatie").update({{"plaats", DesktopCore::AnyValue("Leusden")}}));
    // Selecting the old text first makes the typing replace it, so the field holds "Soest" and not
    // the two names joined.
    input(*editor, "plaats")->selectAll();
    QTest::keyClicks(input(*editor, "plaats"), QStringLiteral("Soest"));
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    // While the console works, Save holds a spinner in place of its label and does nothing.
    auto& admin = consoleScreen->workspace()->admin();
    // The model hands over a function that ends its work, and the test keeps it without calling
    // it. The model stays busy until finish is called below, which leaves time to look at the
    // waiting state; without that call the real save further down could not start.
    std::function<void(Admin::AdminResult<void>)> finish;
    ASSERT_TRUE(admin.performOnMainThread([&](auto finished) { finish = std::move(finished); }));
    // The spinner is a child of the Save button itself, so it stands where the label was and the
    // button's text has to be empty meanwhile.
    auto* spinner = editor->saveButton()->findChild<QWidget*>(QStringLiteral("editorSaveSpinner"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(editor->saveButton()->text().isEmpty());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    grab(*editor, "admin-schools-editor-busy.png");
    // An empty result counts as success, so no error from this pretended work can be mistaken for
    // that of the save.
    finish({});
    ASSERT_TRUE(spinUntil([&] { return !admin.busy(); }));
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_EQ(editor->saveButton()->text().toStdString(), l10n->text("COMMON.SAVE"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // The wait is for the model and not for the sheet to close, since the sheet is expected to
    // stay.
    ASSERT_TRUE(spinUntil([&] { return !consoleScreen->workspace()->admin().busy(); }));
    TestSupport::settle();
    ASSERT_EQ(page->editor(), editor) << "the sheet stays open";
    EXPECT_EQ(input(*editor, "plaats")->text(), QStringLiteral("Soest"));
    EXPECT_TRUE(consoleScreen->workspace()->admin().error().has_value());
    // The sheet says nothing itself: the page's message line under it carries the model's error.
    EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("editorError")), nullptr);
    auto* messages = page->findChild<Admin::AdminMessages*>(QStringLiteral("adminMessages"));
    ASSERT_NE(messages, nullptr);
    EXPECT_TRUE(messages->errorLabel()->isVisible());
    // The shown text is compared with the model's error instead of a fixed sentence, so the
    // wording may change without breaking the test.
    EXPECT_EQ(messages->errorLabel()->text().toStdString(), *consoleScreen->workspace()->admin().error());
    grab(*window, "admin-schools-editor-failed.png");
    // The value written elsewhere is still there: the refused save changed nothing in the store.
    EXPECT_EQ(stored("scholen/bijlocatie").at("plaats"), DesktopCore::AnyValue("Leusden"));
}

// The same page class as for the schools, opened on another route; the form, the records and the
// hidden seat line are what differ.
TEST_F(OrganisationWindow, TheSubjectsPageListsTheChosenSchoolsSubjects)
{
    auto* page = openPage(Admin::AdminRoute::vakken);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->records().size(), 2u);
    EXPECT_EQ(Admin::recordName(page->records().front().data, ""), "Nederlands");
    // The label exists on this page too and is merely hidden, so its visibility is what is asked.
    EXPECT_FALSE(page->findChild<QLabel*>(QStringLiteral("organisationSeats"))->isVisible()) << "no seat line for subjects";
    auto* open = button(*page, "open.nederlands");
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_NE(page->editor(), nullptr);
    TestSupport::settle();
    grab(*window, "admin-subjects.png");
    grab(*page->editor(), "admin-subjects-editor.png");
    auto* order = input(*page->editor(), "order");
    // The stored order is 1, so without selecting it first the typing would add to that digit
    // instead of replacing it.
    order->selectAll();
    QTest::keyClicks(order, QStringLiteral("1.5"));
    EXPECT_FALSE(page->editor()->saveButton()->isEnabled()) << "whole numbers only";
    // Over a written field Escape does nothing; the cancel button asks, and Close throws the typed
    // values away.
    int asked = 0;
    // This time the questions are answered with the button that discards, so one press of the
    // sheet's cancel button both asks and closes it. The timer lives until the test ends, and the
    // counter shows that Escape opened no question.
    const auto answering = answerEveryQuestion(QString::fromStdString(l10n->text("COMMON.CLOSE")), &asked);
    QTest::keyClick(page->editor(), Qt::Key_Escape);
    EXPECT_EQ(asked, 0);
    ASSERT_NE(page->editor(), nullptr);
    QTest::mouseClick(button(*page->editor(), "editorCancel"), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(spinUntil([&] { return page->editor() == nullptr; }));
    // The order typed was 1.5 and the stored one is still 1, so discarding wrote nothing.
    EXPECT_EQ(stored("vakken/nederlands").at("order"), DesktopCore::AnyValue(1));
}

// The Refresh keys read the list again: a subject added elsewhere after the page came up appears.
TEST_F(OrganisationWindow, TheRefreshKeysReadTheListAgain)
{
    // The page is loaded with two subjects before the third is stored, so the third can appear
    // only through another load.
    auto* page = openPage(Admin::AdminRoute::vakken);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->records().size(), 2u);
    auto database = backend().local->firestore("demoschool");
    // A copy of an existing subject carries whatever else a stored subject holds; only the name is
    // replaced, and the document gets a path of its own.
    auto subject = stored("vakken/nederlands");
    subject.insert_or_assign("naam", DesktopCore::AnyValue("Grieks"));
    ASSERT_TRUE(database->document("vakken/grieks").set(subject));
    // Takes the added subject out again when the test leaves, also after a failed ASSERT, so the
    // store ends as it was found.
    struct Remove {
        decltype(database) store;
        ~Remove() { store->document("vakken/grieks").remove(); }
    } removeSubject{database};
    TestSupport::settle();
    EXPECT_EQ(page->records().size(), 2u) << "nothing reads the list by itself";
    // A key reaches the widget that has the focus, so the page is made active and focused before
    // the shortcut is pressed.
    page->activateWindow();
    page->setFocus();
    // The standard key stands for whatever the platform uses to refresh, so no particular key is
    // written down here.
    QTest::keySequence(page, QKeySequence::Refresh);
    ASSERT_TRUE(spinUntil([&] { return !page->loading() && page->records().size() == 3u; }));
}

// A confirmed deletion leaves the list with its notice; the organisation's data, stale after it, are
// read again first, so a school added elsewhere meanwhile reaches the console too.
TEST_F(OrganisationWindow, ADeletedSubjectLeavesTheListAndTheOrganisationIsReadAgain)
{
    // Used only until the list has been loaded again; after that the page is looked up anew
    // through current().
    auto* opened = openPage(Admin::AdminRoute::vakken);
    ASSERT_NE(opened, nullptr);
    auto& admin = consoleScreen->workspace()->admin();
    // Finds the page afresh on every use, since reading the organisation again may put another
    // page in place of the first. It gives null while a different kind of screen shows, so the
    // waits below test it before asking anything of it.
    const auto current = [&] { return qobject_cast<Admin::AdminOrganizationView*>(consoleScreen->currentScreen()); };
    auto database = backend().local->firestore("demoschool");
    // The subject to delete is a copy of a stored one under its own id, so the two subjects the
    // demo school starts with are left alone.
    auto subject = stored("vakken/nederlands");
    subject.insert_or_assign("naam", DesktopCore::AnyValue("Latijn"));
    ASSERT_TRUE(database->document("vakken/latijn").set(subject));
    // The added school gets a name and a register number of its own; the rest is copied from a
    // school that the console already accepts.
    auto school = stored("scholen/bijlocatie");
    school.insert_or_assign("naam", DesktopCore::AnyValue("Demoschool Zuid"));
    school.insert_or_assign("brinNummer", DesktopCore::AnyValue("99ZU"));
    ASSERT_TRUE(database->document("scholen/zuidlocatie").set(school));
    // Only the school needs taking out again, as the test itself deletes the subject.
    struct Remove {
        decltype(database) store;
        ~Remove() { store->document("scholen/zuidlocatie").remove(); }
    } removeSchool{database};
    // Counted before anything is read again: the school is in the store by now, but the console
    // does not know it yet. One more at the end therefore proves that the organisation was read
    // again.
    const auto schools = admin.schools().size();
    // The new subject's row, and with it the button "delete.latijn", exists only after this load.
    opened->load();
    ASSERT_TRUE(spinUntil([&] { return current() && !current()->loading() && button(*current(), "delete.latijn"); }));

    bool asked = false;
    // The title reads the stored language, not the interface's; the buttons speak the interface's.
    const std::string storedCode = language->value() == "de" ? "fr" : "de";
    // The stored code is written past the language object, whose own value stays. It is German, or
    // French when the interface is already German, so the two languages differ in every run and
    // the title shows which was read.
    ASSERT_TRUE(defaults.defaults()->set("native.language", DesktopCore::JSONValue(storedCode)));
    QString title;
    QTimer::singleShot(0, [&title] {
        for (auto* box : QApplication::topLevelWidgets())
            if (auto* question = qobject_cast<QMessageBox*>(box); question && question->isVisible()) title = question->windowTitle();
    });
    // Both timers are started before the click, because the question runs inside it. The one above
    // fires as soon as the box's loop turns and reads the title; this one presses the button 50 ms
    // later, when the title has been read.
    answerNextQuestion(QString::fromStdString(l10n->text("COMMON.DELETE")), &asked);
    QTest::mouseClick(button(*current(), "delete.latijn"), Qt::LeftButton);
    EXPECT_TRUE(asked);
    // The expected title is translated straight from the catalogue for the stored code, since l10n
    // speaks the interface's language.
    EXPECT_EQ(title.toStdString(), TranslationCatalogs::shared()->translate("COMMON.DELETE", storedCode));
    // All three have to hold together: the console idle, a loaded organisation page on top and the
    // list back at two subjects. Any one of them can be true for a moment between the deletion and
    // the reload.
    ASSERT_TRUE(spinUntil([&] {
        return !admin.busy() && current() && !current()->loading() && current()->records().size() == 2;
    }));
    EXPECT_FALSE(database->document("vakken/latijn").get()->exists());
    // The former rows go once their deletion runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A row waiting for its deferred deletion would still be found by name, so this is asked after
    // those deletions have run.
    EXPECT_EQ(button(*current(), "delete.latijn"), nullptr);
    EXPECT_EQ(admin.notice(), l10n->text("ADMIN.CHANGES_SAVED")) << "the deletion's notice outlasts the reload after it";
    EXPECT_FALSE(admin.error());
    EXPECT_TRUE(admin.loaded());
    EXPECT_EQ(admin.schools().size(), schools + 1) << "the organisation's data are read again after the deletion";
    TestSupport::settle();
    grab(*window, "admin-subjects-deleted.png");

    // The page is titled by its form's title, which Romanian words otherwise than the panel in the
    // section list.
    language->choose("ro");
    TestSupport::settle();
    auto* pageTitle = consoleScreen->findChild<QLabel*>(QStringLiteral("adminTitle"));
    ASSERT_NE(pageTitle, nullptr);
    // The panel holds the words used in the section list, so its title key gives the text the page
    // title must differ from.
    const auto panel = consoleScreen->workspace()->panel(Admin::AdminRoute::vakken);
    ASSERT_TRUE(panel);
    // If both keys gave the same word in Romanian, the last check could not tell which of them the
    // title uses, so their difference is asserted first.
    ASSERT_NE(l10n->text("ADMIN.VAKKEN.TITLE"), l10n->text(panel->titleKey));
    EXPECT_EQ(pageTitle->text().toStdString(), l10n->text("ADMIN.VAKKEN.TITLE"));
    grab(*window, "admin-subjects-title-ro.png");
}

// The subjects are the chosen school's: another school builds the page afresh, an open edit dropped.
TEST_F(OrganisationWindow, AnotherSchoolBuildsTheSubjectsPageAfresh)
{
    // The guarded pointer turns null by itself when the page is destroyed, which the end of the
    // test uses to show that the old page is really gone.
    QPointer<Admin::AdminOrganizationView> page = openPage(Admin::AdminRoute::vakken);
    ASSERT_NE(page, nullptr);
    auto* open = button(*page, "open.nederlands");
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_NE(page->editor(), nullptr);
    // A plain address, kept only to be compared with the current screen and not to be used as a
    // page.
    const QWidget* before = page.data();
    // Nothing is asked although a sheet is open: no answer is prepared here, and the page is
    // replaced all the same.
    consoleScreen->workspace()->admin().setSchoolID("bijlocatie");
    ASSERT_TRUE(spinUntil([&] { return consoleScreen->currentScreen() != before; })) << "a new page";
    auto* fresh = qobject_cast<Admin::AdminOrganizationView*>(consoleScreen->currentScreen());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->editor(), nullptr) << "the open edit went with the old page";
    // The old page is deleted later and not at once, so the waiting deletions are run here before
    // the guarded pointer is looked at.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
}

TEST_F(OrganisationWindow, InArabicTheSchoolsPageIsMirrored)
{
    // The language is chosen before the page opens, so the page is built from right to left and
    // not turned round afterwards.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* page = openPage(Admin::AdminRoute::scholen);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->records().size(), 2u);
    grab(*window, "admin-schools-ar.png");
    auto* open = button(*page, "open.hoofdlocatie");
    auto* remove = button(*page, "delete.hoofdlocatie");
    ASSERT_NE(open, nullptr);
    ASSERT_NE(remove, nullptr);
    // Positions are taken on the screen, as the two buttons may have different parents; a smaller
    // x is further left, which is the trailing side in Arabic.
    EXPECT_LT(remove->mapToGlobal(QPoint()).x(), open->mapToGlobal(QPoint()).x()) << "the delete button trails on the left";
    // The Latin name starts at the right edge of its row too.
    auto* title = open->findChild<QLabel*>(QStringLiteral("recordTitle"));
    ASSERT_NE(title, nullptr);
    const auto row = grab(*open, "admin-schools-ar-row.png");
    // The right half has to hold the name's pixels and the left third none at all, so a name that
    // kept its left-to-right alignment would fail twice. The strip between a third and a half is
    // left out, which gives a longer name some room.
    EXPECT_GT(TestSupport::inkPixels(row, QRect(row.width() / 2, 0, row.width() / 2, row.height())), 50);
    EXPECT_EQ(TestSupport::inkPixels(row, QRect(0, 0, row.width() / 3, row.height())), 0);
    auto* search = page->findChild<QLineEdit*>(QStringLiteral("organisationSearch"));
    auto* add = button(*page, "organisationAdd");
    // Mirrored like the rows: the add button, which follows the search field, now stands to its
    // left.
    EXPECT_LT(add->mapToGlobal(QPoint()).x(), search->mapToGlobal(QPoint()).x());
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_NE(page->editor(), nullptr);
    TestSupport::settle();
    grab(*page->editor(), "admin-schools-editor-ar.png");
    page->editor()->reject();
}

// One table goes through its columns, the double click, the menu, the selection, a move and a new
// group. The move changes the order in the store, and the new group's number at the end builds on
// the three groups that were there.
TEST_F(OrganisationWindow, TheGroupsTableCountsPupilsAndItsMenuActs)
{
    auto* groups = qobject_cast<Admin::AdminGroupsTable*>(openRoute(Admin::AdminRoute::groepen));
    ASSERT_NE(groups, nullptr) << "the groups route shows its table, not the placeholder";
    ASSERT_TRUE(spinUntil([&] { return !groups->loading() && !groups->rows().empty(); }));
    TestSupport::settle();
    // Column 1 holds the name, 3 the number of pupils and 4 the visibility; the checks below read
    // the cells by these positions.
    auto* table = groups->table();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("Klas 1A")) << "by order";
    EXPECT_GE(table->item(0, 3)->text().toInt(), 12) << "the server's count of its pupils";
    // A group without pupils shows a zero and not an empty cell.
    EXPECT_EQ(table->item(1, 3)->text(), QStringLiteral("0"));
    EXPECT_EQ(table->item(0, 4)->text().toStdString(), l10n->text("ADMIN.VISIBLE"));
    grab(*window, "admin-groups.png");

    // With room to spare each column gets at least its ideal width, the order no more than 90.
    window->resize(1800, 900);
    TestSupport::settle();
    // The ideal widths add up to 710, so a window of 1800 has room for each of them. Column 0 may
    // grow past its 70 but stops at 90, which is why it is checked for an exact value as well.
    const struct {
        int column;
        int ideal;
    } ideals[] = {{0, 70}, {1, 220}, {2, 110}, {3, 110}, {4, 90}, {5, 110}};
    auto* header = table->horizontalHeader();
    for (const auto& width : ideals)
        EXPECT_GE(header->sectionSize(width.column), width.ideal) << "column " << width.column;
    EXPECT_EQ(header->sectionSize(0), 90) << "the order's widest";

    // A double click opens one loaded group; several or an unknown one open nothing.
    for (const auto& ids :
         {std::set<std::string>{"klas-1a", "klas-1b"}, std::set<std::string>{"elders"}, std::set<std::string>{}}) {
        // The rounds pass two loaded groups, one id that no loaded group has, and no id at all.
        groups->openGroup(ids);
        EXPECT_EQ(groups->editor(), nullptr) << ids.size() << " groups";
    }
    // One id of a loaded group is the case that does open the sheet, with the group's stored name
    // in it.
    groups->openGroup({"klas-1b"});
    ASSERT_NE(groups->editor(), nullptr);
    EXPECT_EQ(groups->editor()->nameField()->text(), QStringLiteral("Klas 1B"));
    groups->editor()->close();
    ASSERT_TRUE(spinUntil([&] { return groups->editor() == nullptr; }));

    // Klas 1A has pupils: its delete item is disabled; Klas 1B moves up past it.
    const auto items = [&](const std::set<std::string>& ids) {
        // Maps each item's text to whether it is enabled, leaving out the separators. Looking up a
        // text that is not there throws, so a missing item fails the test instead of reading as
        // disabled.
        std::map<QString, bool> enabled;
        auto* menu = groups->actionsMenu(ids, groups);
        for (auto* action : menu->actions())
            if (!action->isSeparator()) enabled[action->text()] = action->isEnabled();
        // The menu's parent is the table, which would keep every menu made here until the table
        // goes, so each is deleted once it has been read.
        delete menu;
        return enabled;
    };
    const auto remove = QString::fromStdString(l10n->text("COMMON.DELETE"));
    // The item's text is the translated word followed by an arrow, and the arrow tells moving up
    // from moving down.
    const auto up = QString::fromStdString(l10n->text("ADMIN.REORDER")) + QStringLiteral(" ↑");
    EXPECT_FALSE(items({"klas-1a"}).at(remove));
    EXPECT_FALSE(items({"klas-1a"}).at(up)) << "the first row cannot move up";
    EXPECT_TRUE(items({"klas-1b"}).at(remove));
    // Editing and moving make sense for one group at a time, so a menu for two is down to three
    // items.
    EXPECT_EQ(items({"klas-1a", "klas-1b"}).size(), 3u) << "several groups: show, hide, delete";
    // All three groups are selected before the reload, which replaces the rows, so the selection
    // has to be carried over by the groups' ids.
    table->selectAll();
    int reloads = 0;
    // Counting the signal is surer than asking loading(), which can still be false for a moment
    // after the click and would end the wait before the load had begun.
    QObject::connect(groups, &Admin::AdminGroupsTable::loaded, groups, [&reloads] { ++reloads; });
    QTest::mouseClick(groups->findChild<QPushButton*>(QStringLiteral("groupsRefresh")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return reloads == 1; }));
    TestSupport::settle();
    EXPECT_EQ(groups->selection(), (std::set<std::string>{"klas-1a", "klas-1b", "klas-2a"})) << "a reload keeps the selection";
    table->clearSelection();
    // Moving by -1 lets a group change places with the one above: klas-1b goes from 2 to 1 in the
    // store and klas-1a from 1 to 2.
    for (const auto& row : groups->rows())
        if (row.id() == "klas-1b") groups->move(row, -1);
    ASSERT_TRUE(spinUntil([&] { return stored("groepen/klas-1b").at("order") == DesktopCore::AnyValue(1); }));
    // The first row is asked last, after the load and the model have come to rest, because &&
    // stops at the first condition that is false.
    ASSERT_TRUE(spinUntil([&] { return !groups->loading() && !consoleScreen->workspace()->admin().busy() &&
                                       groups->visibleRows().front().id() == "klas-1b"; }));
    EXPECT_EQ(stored("groepen/klas-1a").at("order"), DesktopCore::AnyValue(2));

    // A new group: Save waits for a school year of nine characters.
    QTest::mouseClick(groups->findChild<QPushButton*>(QStringLiteral("groupsAdd")), Qt::LeftButton);
    // The sheet for a new group is reached through the add button, unlike the stored group opened
    // by its id above.
    auto* editor = groups->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->orderField(), nullptr) << "a new group has no order or visibility rows";
    QTest::keyClicks(editor->nameField(), QStringLiteral("Klas 2C"));
    // "2025/26" has seven characters and "2025/2026" has nine. setText replaces the whole text, so
    // the second is not joined to the first.
    editor->schoolYearField()->setText(QStringLiteral("2025/26"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->schoolYearField()->setText(QStringLiteral("2025/2026"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    TestSupport::settle();
    grab(*editor, "admin-groups-editor.png");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return groups->editor() == nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return !groups->loading() && groups->rows().size() == 4; }));
    // The new group is found by its name, as its id is made by the save; the three groups before
    // it went up to order 3, so it gets 4.
    for (const auto& row : groups->rows()) {
        if (row.name() == "Klas 2C") {
            EXPECT_EQ(row.order(), 4) << "one more than the highest order";
        }
    }
}

// A stored order is shown as it stands and survives a save that only renames the group.
TEST_F(OrganisationWindow, TheGroupEditorKeepsAStoredOrderOfAnySize)
{
    auto* groups = qobject_cast<Admin::AdminGroupsTable*>(openRoute(Admin::AdminRoute::groepen));
    ASSERT_NE(groups, nullptr);
    auto firestore = backend().local->firestore("demoschool");
    // One order far above the usual and one below zero. A spin box with Qt's default range of 0 to
    // 99 would turn them into 99 and 0, and a save meant only for the name would then overwrite
    // the stored order.
    for (const std::int64_t order : {std::int64_t{250'000}, std::int64_t{-3}}) {
        ASSERT_TRUE(firestore->document("groepen/klas-2a").update({{"order", DesktopCore::AnyValue(order)}}));
        QTest::mouseClick(groups->findChild<QPushButton*>(QStringLiteral("groupsRefresh")), Qt::LeftButton);
        // Waits for the row to carry the new order and not just for the load to end, since
        // loading() may still be false right after the click.
        ASSERT_TRUE(spinUntil([&] {
            return !groups->loading() && std::ranges::any_of(groups->rows(), [&](const auto& row) {
                return row.id() == "klas-2a" && row.order() == order;
            });
        }));
        groups->openGroup({"klas-2a"});
        auto* editor = groups->editor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->orderField()->value(), order);
        // The order is made part of the name, so each round has a different text to save and the
        // store can be checked for this round's write.
        editor->nameField()->setText(QStringLiteral("Klas 2A ") + QString::number(order));
        ASSERT_TRUE(editor->isValid());
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return groups->editor() == nullptr; }));
        // The sheet may close before the model has finished, so the store is read only when the
        // model is idle.
        ASSERT_TRUE(spinUntil([&] { return !consoleScreen->workspace()->admin().busy(); }));
        EXPECT_EQ(stored("groepen/klas-2a").at("order"), DesktopCore::AnyValue(order));
        // Both fields are checked after one save: the order came through untouched and the new
        // name was written.
        EXPECT_EQ(stored("groepen/klas-2a").at("naam"), DesktopCore::AnyValue("Klas 2A " + std::to_string(order)));
    }
}

// The editor's save and the import sheet's closing each load the groups once more; deleting a group
// that still has pupils names it and its count, and writes and reloads nothing.
TEST_F(OrganisationWindow, TheGroupSheetsReloadTheTableAndADeleteOfAGroupWithPupilsIsRefused)
{
    auto* groups = qobject_cast<Admin::AdminGroupsTable*>(openRoute(Admin::AdminRoute::groepen));
    ASSERT_NE(groups, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !groups->loading() && groups->rows().size() == 3; }));
    TestSupport::settle();
    // Connected after the first load has ended, so the counter starts at 0 and counts only what
    // the steps below set off.
    int loads = 0;
    QObject::connect(groups, &Admin::AdminGroupsTable::loaded, groups, [&loads] { ++loads; });

    // The iterator points into the table's own rows, so it may be used only until those are loaded
    // again. Its last use is the order check below, just before the saved signal sets off a
    // reload.
    const auto full = std::ranges::find_if(groups->rows(), [](const auto& row) { return row.id() == "klas-1a"; });
    ASSERT_NE(full, groups->rows().end());
    ASSERT_TRUE(full->studentCount.has_value());
    auto& admin = consoleScreen->workspace()->admin();
    // The action is run by its name, past the menu whose delete item is disabled for this group,
    // to reach the refusal behind it.
    groups->runAction("delete", {"klas-1a"});
    EXPECT_EQ(admin.error(), l10n->text("NATIVE.ADMIN.GROUP_NOT_EMPTY",
                                        {{"name", "Klas 1A"}, {"count", std::to_string(*full->studentCount)}}));
    // Gives anything wrongly sent or reloaded the time to show itself before the counter and the
    // store are looked at.
    TestSupport::settle();
    EXPECT_FALSE(admin.busy()) << "nothing was sent";
    EXPECT_EQ(loads, 0) << "a refusal reloads nothing";
    EXPECT_TRUE(stored("groepen/klas-1a").contains("naam")) << "the group stays";

    // Only the sheet is made here, outside the table's usual opening, so the test owns it and
    // deletes it when it is done.
    auto* editor = groups->groupEditor(full->group());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->orderField()->value(), full->order());
    // The signal is sent by hand without saving anything. What is tested is its connection to the
    // table: one signal, one load.
    Q_EMIT editor->saved();
    ASSERT_TRUE(spinUntil([&] { return loads == 1; })) << "a save reloads";
    delete editor;

    auto* sheet = groups->importSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle().toStdString(), l10n->text("UPLOADS.TITLE_UPLOAD"));
    EXPECT_EQ(sheet->view()->collection(), "groepen");
    // The import sheet is dismissed without a file, and the table is loaded again all the same.
    sheet->reject();
    ASSERT_TRUE(spinUntil([&] { return loads == 2; })) << "closing the import reloads";
}

// The waits go by the number of finished loads: 1 after the first change of school and 2 after
// three more changes, as only the last of those is allowed to finish with rows.
TEST_F(OrganisationWindow, AnotherSchoolReloadsTheGroupsAndOnlyTheNewestLoadIsShown)
{
    auto* groups = qobject_cast<Admin::AdminGroupsTable*>(openRoute(Admin::AdminRoute::groepen));
    ASSERT_NE(groups, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !groups->loading() && groups->rows().size() == 3; }));
    int loads = 0;
    QObject::connect(groups, &Admin::AdminGroupsTable::loaded, groups, [&loads] { ++loads; });
    auto& admin = consoleScreen->workspace()->admin();
    admin.setSchoolID("bijlocatie");
    ASSERT_TRUE(spinUntil([&] { return loads == 1; }));
    TestSupport::settle();
    EXPECT_TRUE(groups->rows().empty()) << "the other school has no groups";
    EXPECT_TRUE(groups->findChild<QLabel*>(QStringLiteral("groupsEmpty"))->isVisible());
    grab(*window, "admin-groups-empty.png");
    // Two switches in a row: the answer for the school left first never replaces the newer one.
    admin.setSchoolID("hoofdlocatie");
    // The three changes follow one another without the event loop running in between, so their
    // loads overlap. The answer for bijlocatie would leave the table empty if it were taken as the
    // last one.
    admin.setSchoolID("bijlocatie");
    admin.setSchoolID("hoofdlocatie");
    ASSERT_TRUE(spinUntil([&] { return loads == 2; }));
    // A late answer of an older load would arrive in this time and raise the counter to 3 or empty
    // the rows.
    TestSupport::settle(std::chrono::milliseconds(300));
    EXPECT_EQ(loads, 2) << "the two older loads write nothing";
    EXPECT_EQ(groups->rows().size(), 3u);
}

TEST_F(OrganisationWindow, InArabicTheGroupsTableIsMirrored)
{
    language->choose("ar");
    auto* groups = qobject_cast<Admin::AdminGroupsTable*>(openRoute(Admin::AdminRoute::groepen));
    ASSERT_NE(groups, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !groups->loading() && !groups->rows().empty(); }));
    TestSupport::settle();
    grab(*window, "admin-groups-ar.png");
    auto* header = groups->table()->horizontalHeader();
    // The position is an x within the header, so a larger one is further right: the columns run
    // from right to left.
    EXPECT_GT(header->sectionViewportPosition(0), header->sectionViewportPosition(1)) << "the order column leads on the right";
    // A stored group is edited here, so the sheet has its order row, unlike the one for a new
    // group.
    for (const auto& row : groups->rows())
        if (row.id() == "klas-1a") groups->edit(row);
    ASSERT_NE(groups->editor(), nullptr);
    EXPECT_NE(groups->editor()->orderField(), nullptr);
    TestSupport::settle();
    grab(*groups->editor(), "admin-groups-editor-ar.png");
    groups->editor()->reject();
}

// A long record table makes only the rows in view, yet its selection, reselection and ids cover
// every row; a short one is made whole, as the window tests read it.
TEST(RecordTableRows, ALongTableMakesTheRowsInViewAndSelectsEveryRow)
{
    // Makes the ids p0, p1 and so on, so an id tells the row it belongs to.
    const auto ids = [](int count) {
        std::vector<std::string> made;
        for (int row = 0; row < count; ++row) made.push_back("p" + std::to_string(row));
        return made;
    };
    // This test has no fixture, and Qt needs its application object before any widget is made.
    TestSupport::widgetApplication();
    QTableWidget table;
    Admin::setUpRecordTable(table, {QStringLiteral("Naam")});
    // How many rows are in view follows from the table's height, so it has to have a size and be
    // shown before the rows are set.
    table.resize(400, 300);
    table.show();
    std::vector<int> filled;
    // Notes each row it is asked for and makes its one cell, which the table then owns. The list
    // of noted rows is what tells rows made from rows merely counted.
    const auto fill = [&](int row) {
        filled.push_back(row);
        table.setItem(row, 0, new QTableWidgetItem(QStringLiteral("Rij %1").arg(row)));
    };
    auto& rows = Admin::RecordRows::of(table);
    EXPECT_EQ(&rows, &Admin::RecordRows::of(table)) << "one holder a table";

    // The third argument names the ids to select. Twelve rows are few enough to be made at once,
    // out of view or not.
    rows.reset(ids(12), fill, {"p3", "p7"});
    EXPECT_EQ(filled.size(), 12u) << "a short table is made whole";
    EXPECT_EQ(Admin::selectedRecordIDs(table), (std::set<std::string>{"p3", "p7"}));

    filled.clear();
    // p49999 is the last row and far out of view. It has to end up selected without its cell being
    // made.
    rows.reset(ids(50'000), fill, {"p1", "p49999"});
    ASSERT_EQ(table.rowCount(), 50'000);
    EXPECT_LT(filled.size(), 200u) << "only the rows in view and a few beyond";
    EXPECT_NE(table.item(0, 0), nullptr);
    // No cell exists for the last row, so the selection checked next cannot rest on the cells.
    EXPECT_EQ(table.item(49'999, 0), nullptr);
    EXPECT_EQ(Admin::selectedRecordIDs(table), (std::set<std::string>{"p1", "p49999"})) << "a kept row out of view is selected too";

    QApplication::processEvents(); // the view lays its rows out
    ASSERT_GT(table.verticalScrollBar()->maximum(), 0);
    // Scrolling to the end is what has the last rows made; until then they existed as a count and
    // an id.
    table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum());
    ASSERT_NE(table.item(49'999, 0), nullptr) << "rows scrolled into view are made";
    EXPECT_EQ(table.item(49'999, 0)->text(), QStringLiteral("Rij 49999"));
    EXPECT_EQ(std::ranges::count(filled, 49'999), 1) << "a row is made once";

    table.selectAll();
    // The ids come from the rows' numbers, so 50,000 are returned although only those near the top
    // and the bottom have cells.
    EXPECT_EQ(Admin::selectedRecordIDs(table).size(), 50'000u) << "the selection covers rows never made";
    ASSERT_NE(Admin::rowRecordID(table, 25'000), nullptr);
    EXPECT_EQ(*Admin::rowRecordID(table, 25'000), "p25000");
    // 50,000 is one past the last row and -1 one before the first. Both give null, so a caller has
    // to test the pointer before using it.
    EXPECT_EQ(Admin::rowRecordID(table, 50'000), nullptr);
    EXPECT_EQ(Admin::rowRecordID(table, -1), nullptr);

    filled.clear();
    // p1 is asked for but is no longer among the ids, so it is dropped from the selection, and
    // with no rows the fill function is not called.
    rows.reset({}, fill, {"p1"});
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_TRUE(Admin::selectedRecordIDs(table).empty());
    EXPECT_TRUE(filled.empty());
}

// One run covers the columns, the order of the names, the search, the kept selection and loading
// without a school. The school is emptied last, since the table has no rows from then on.
TEST_F(OrganisationWindow, TheStaffTableListsTheSchoolsEmployeesWithTheirColumns)
{
    auto* people = qobject_cast<Admin::AdminPeopleTable*>(openRoute(Admin::AdminRoute::medewerkers));
    ASSERT_NE(people, nullptr) << "the staff route shows its table, not the placeholder";
    ASSERT_TRUE(spinUntil([&] { return !people->loading() && !people->rows().empty(); }));
    TestSupport::settle();
    auto* table = people->table();
    // The header texts are checked at two fixed positions, 3 and 8, so a column added or moved
    // before them shows up here.
    ASSERT_EQ(table->columnCount(), 9) << "no pupil number or group for staff";
    EXPECT_EQ(table->horizontalHeaderItem(3)->text().toStdString(), l10n->text("ADMIN.FUNCTION"));
    EXPECT_EQ(table->horizontalHeaderItem(8)->text().toStdString(), l10n->text("ADMIN.EXPIRES_ON"));
    // Without a search every loaded person has a row.
    ASSERT_EQ(table->rowCount(), static_cast<int>(people->rows().size()));
    EXPECT_EQ(people->groupFilter(), nullptr);
    grab(*window, "admin-employees.png");

    // Ordered by last name; the first-name header sorts by first name, a second click reverses it.
    const auto lastNames = [&] {
        std::vector<std::string> names;
        for (const auto& row : people->visibleRows()) names.push_back(row.lastName());
        return names;
    };
    EXPECT_TRUE(std::ranges::is_sorted(lastNames()));
    auto* header = table->horizontalHeader();
    // The click goes to the header's viewport, 5 pixels into the first section and halfway down.
    // The first click sorts by this column and the second, on the same spot, turns the order
    // round.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    // Read from the cells and not from the rows, so it is the displayed order that is checked.
    std::vector<std::string> firstNames;
    for (int row = 0; row < table->rowCount(); ++row) firstNames.push_back(table->item(row, 0)->text().toStdString());
    // With the greater-than comparison this accepts a falling order, equal names next to each
    // other included.
    EXPECT_TRUE(std::ranges::is_sorted(firstNames, std::greater<>()));

    // A search that finds nobody shows the staff's empty state; a reload keeps the selection.
    const auto first = people->visibleRows().front();
    // No name holds this text, so the table is empty because of the search and not because of the
    // load.
    QTest::keyClicks(people->searchField(), QStringLiteral("zzzz-nobody"));
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_TRUE(people->findChild<QWidget*>(QStringLiteral("peopleEmpty"))->isVisible());
    // The rows have to be back before one can be selected; the first of them is the person
    // remembered above.
    people->searchField()->clear();
    table->selectRow(0);
    int reloads = 0;
    QObject::connect(people, &Admin::AdminPeopleTable::loaded, people, [&reloads] { ++reloads; });
    QTest::mouseClick(people->findChild<QPushButton*>(QStringLiteral("peopleRefresh")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return reloads == 1; }));
    // The reload replaces the rows, so the selection is found again by the person's id.
    EXPECT_EQ(people->selection(), (std::set<std::string>{first.id()}));

    // Without a school a load ends at once; a refresh still leaves it to a later turn.
    auto& admin = consoleScreen->workspace()->admin();
    // An empty id stands for no school. The rows go and the table comes to rest without anything
    // to read.
    admin.setSchoolID("");
    ASSERT_TRUE(spinUntil([&] { return people->rows().empty() && !people->loading(); }));
    TestSupport::settle();
    // Set back to 0 because the change of school itself may have counted a load.
    reloads = 0;
    people->refresh();
    // Had the load ended inside the call, the counter would be 1 here; it becomes 1 only once the
    // event loop runs again.
    EXPECT_EQ(reloads, 0) << "the caller does not wait for the load";
    ASSERT_TRUE(spinUntil([&] { return reloads == 1; }));
    QTest::keyClick(people, Qt::Key_R, Qt::ControlModifier);
    // The first load has made the counter 1, and the shortcut must not raise it before its own
    // call has returned.
    EXPECT_EQ(reloads, 1) << "the shortcut does not wait for the load";
    ASSERT_TRUE(spinUntil([&] { return reloads == 2; }));
}

// The filter is taken through three states against the same loaded pupils, and the full count
// remembered at the start is what the last one has to return to.
TEST_F(OrganisationWindow, ThePupilTableNamesGroupsAndFiltersByGroup)
{
    auto* people = qobject_cast<Admin::AdminPeopleTable*>(openRoute(Admin::AdminRoute::leerlingen));
    ASSERT_NE(people, nullptr) << "the pupils route shows its table, not the placeholder";
    ASSERT_TRUE(spinUntil([&] { return !people->loading() && !people->rows().empty(); }));
    TestSupport::settle();
    auto* table = people->table();
    ASSERT_EQ(table->columnCount(), 8);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text().toStdString(), l10n->text("ADMIN.STUDENT_NUMBER"));
    EXPECT_EQ(table->horizontalHeaderItem(4)->text().toStdString(), l10n->text("ADMIN.GROUP"));
    grab(*window, "admin-students.png");
    // The number of rows without a filter, against which the filtered counts and the table after
    // the change of school are measured.
    const auto all = table->rowCount();
    std::set<QString> groupNames;
    for (int row = 0; row < all; ++row) groupNames.insert(table->item(row, 4)->text());
    EXPECT_TRUE(groupNames.contains(QStringLiteral("Klas 1A"))) << "the group's name, not its id";

    // The group filter narrows to the pupils whose own group it is.
    auto* filter = people->groupFilter();
    ASSERT_NE(filter, nullptr);
    ASSERT_GE(filter->count(), 3) << "all groups and the school's two";
    // The picker keeps each group's id as the entry's data, so a group is chosen by its id and not
    // by its place or its name.
    filter->setCurrentIndex(filter->findData(QStringLiteral("klas-1b")));
    for (const auto& row : people->visibleRows()) EXPECT_EQ(row.groupID(), "klas-1b");
    // This holds for an empty group as well, which is why the fuller klas-1a is tried next.
    EXPECT_LT(table->rowCount(), all);
    filter->setCurrentIndex(filter->findData(QStringLiteral("klas-1a")));
    EXPECT_GE(table->rowCount(), 12);
    // The first entry stands for all groups.
    filter->setCurrentIndex(0);
    EXPECT_EQ(table->rowCount(), all);

    // Another school: only the newest of overlapping loads is shown.
    int loads = 0;
    QObject::connect(people, &Admin::AdminPeopleTable::loaded, people, [&loads] { ++loads; });
    auto& admin = consoleScreen->workspace()->admin();
    // Left and chosen again without the event loop running, so two loads are under way at once and
    // just one may report its end.
    admin.setSchoolID("bijlocatie");
    admin.setSchoolID("hoofdlocatie");
    ASSERT_TRUE(spinUntil([&] { return loads == 1; }));
    TestSupport::settle(std::chrono::milliseconds(300));
    // The 300 ms before this give the older answer time to arrive; had it been shown, the counter
    // would be 2.
    EXPECT_EQ(loads, 1) << "the load for the school left writes nothing";
    EXPECT_EQ(table->rowCount(), all);
}

// The menu is built directly from a set of ids, without opening it on the screen, and its actions
// are triggered by the test. The staff come first, then the pupils with their shorter menu.
TEST_F(OrganisationWindow, ThePersonMenuOffersTheKindsActionsAndWritesThem)
{
    auto* people = qobject_cast<Admin::AdminPeopleTable*>(openRoute(Admin::AdminRoute::medewerkers));
    ASSERT_NE(people, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !people->loading() && !people->rows().empty(); }));
    // The items' texts in the order they stand, without the separators, so the comparison covers
    // both which items there are and where.
    const auto titles = [&](QMenu* menu) {
        std::vector<std::string> texts;
        for (auto* action : menu->actions())
            if (!action->isSeparator()) texts.push_back(action->text().toStdString());
        return texts;
    };
    // Someone who is not a teacher yet is looked for, with a teacher order of 0, so that choosing
    // "yes" below has something to change.
    std::string teacherID;
    for (const auto& row : people->rows())
        if (row.teacherOrder() == 0) teacherID = row.id();
    ASSERT_FALSE(teacherID.empty());
    // The menus are made without a parent, so nothing else deletes them and the test holds each in
    // a unique_ptr.
    std::unique_ptr<QMenu> none(people->actionsMenu({}, nullptr));
    EXPECT_TRUE(none->actions().isEmpty()) << "no ids, no items";
    std::unique_ptr<QMenu> staff(people->actionsMenu({teacherID}, nullptr));
    const auto ellipsis = std::string("\u2026");
    EXPECT_EQ(titles(staff.get()),
              (std::vector<std::string>{l10n->text("COMMON.EDIT"), l10n->text("ADMIN.VIEW_WELCOME_MAIL_HISTORY"),
                                        l10n->text("COMMON.SEND_WELCOME_MAIL"), l10n->text("ADMIN.STATUS"),
                                        l10n->text("ADMIN.MANAGE_FEATURES"), l10n->text("ADMIN.CHANGE_INTERFACE_MODE"), l10n->text("ADMIN.CHANGE_TEACHER_STATUS"), l10n->text("ADMIN.MAIN_BRANCH"),
                                        l10n->text("ASSIGN_DEPARTMENTS.TITLE") + ellipsis, l10n->text("ADMIN.SET_EXPIRY") + ellipsis,
                                        l10n->text("ADMIN.REMOVE_EXPIRY"), l10n->text("ADMIN.SCHOOL_ASSIGN.TITLE"), l10n->text("COMMON.DELETE")}))
        << "the board administrator of two schools may assign to the other";
    for (auto* action : staff->actions())
        if (action->menu() && action->text().toStdString() == l10n->text("ADMIN.SCHOOL_ASSIGN.TITLE")) {
            // The administrator has two schools and one of them is the console's own, which leaves
            // a single entry.
            ASSERT_EQ(action->menu()->actions().size(), 1);
            EXPECT_EQ(action->menu()->actions().front()->text(), QStringLiteral("Demoschool Bijlocatie")) << "only the other school";
        }
    // Teacher status "yes" writes the flag and the table shows it after its reload.
    QAction* yes = nullptr;
    // The first entry of the teacher status submenu is the one for "yes".
    for (auto* action : staff->actions())
        if (action->menu() && action->text().toStdString() == l10n->text("ADMIN.CHANGE_TEACHER_STATUS"))
            yes = action->menu()->actions().front();
    ASSERT_NE(yes, nullptr);
    int reloads = 0;
    QObject::connect(people, &Admin::AdminPeopleTable::loaded, people, [&reloads] { ++reloads; });
    yes->trigger();
    // Waits for one finished reload and an idle model together, since the rows read next have to
    // be those loaded after the write.
    ASSERT_TRUE(spinUntil([&] { return reloads == 1 && !consoleScreen->workspace()->admin().busy(); }));
    EXPECT_EQ(stored("medewerkers/" + teacherID).at("isDocent"), DesktopCore::AnyValue(true));
    // The rows are gone through again by id, because the reload has replaced them; the order of
    // the same person is now 1 instead of 0.
    for (const auto& row : people->rows())
        if (row.id() == teacherID) {
            EXPECT_EQ(row.teacherOrder(), 1);
        }
    TestSupport::settle();
    grab(*window, "admin-employees-after-action.png");

    // Pupils: no teacher flag or expiry; deleting asks first and counts the people.
    auto* pupils = qobject_cast<Admin::AdminPeopleTable*>(openRoute(Admin::AdminRoute::leerlingen));
    // The other people route gives a table of its own for the pupils, and the menu made for the
    // staff plays no further part.
    ASSERT_NE(pupils, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !pupils->loading() && !pupils->rows().empty(); }));
    std::unique_ptr<QMenu> menu(pupils->actionsMenu({pupils->rows().front().id()}, nullptr));
    EXPECT_EQ(titles(menu.get()), (std::vector<std::string>{l10n->text("COMMON.EDIT"), l10n->text("ADMIN.VIEW_WELCOME_MAIL_HISTORY"),
                                                             l10n->text("COMMON.SEND_WELCOME_MAIL"), l10n->text("ADMIN.STATUS"),
                                                             l10n->text("ADMIN.MANAGE_FEATURES"), l10n->text("ADMIN.CHANGE_INTERFACE_MODE"),
                                                             l10n->text("ADMIN.GROUP_MOVE.TITLE"),
                                                             l10n->text("COMMON.DELETE")}));
    bool asked = false;
    answerNextQuestion(QString::fromStdString(l10n->text("COMMON.CANCEL")), &asked);
    // The call returns with its question still open, so the state can be read at once; the answer
    // comes from the timer while the next wait runs.
    pupils->deleteSelection({pupils->rows().front().id()});
    EXPECT_EQ(pupils->pendingDelete(), std::optional(std::set<std::string>{pupils->rows().front().id()}));
    ASSERT_TRUE(spinUntil([&] { return asked; }));
    EXPECT_FALSE(pupils->pendingDelete()) << "dismissed: the question's state is cleared";
    TestSupport::settle();
    EXPECT_TRUE(backend().local->firestore("demoschool")->document("leerlingen/" + pupils->rows().front().id()).get()->exists())
        << "cancelled: nothing is deleted";
}

// Each of the table's state fields is set by what asks for it, shows its editor, sheet or question
// while set, and is cleared, with nothing written, when that is dismissed.
TEST_F(OrganisationWindow, EachPeopleStateFieldShowsItsSheetUntilItIsDismissed)
{
    using Table = Admin::AdminPeopleTable;
    // One row for each state of the table: ask brings it about, isSet reads it from the table, and
    // shown finds the dialog that belongs to it.
    struct Case {
        const char* name;
        Admin::AdminRoute route;
        std::function<void(Table&)> ask;
        std::function<bool(const Table&)> isSet;
        std::function<QDialog*(Table&)> shown;
    };
    // Makes a step that clicks the button of that name. The inner function keeps the pointer to
    // the name, which is fine for the literals it is given here.
    const auto button = [](const char* name) {
        return [name](Table& table) { QTest::mouseClick(table.findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton); };
    };
    // The return type is spelled out because findChild gives a message box, while the table of
    // cases wants a plain dialog.
    const auto question = [](const char* name) {
        return [name](Table& table) -> QDialog* { return table.findChild<QMessageBox*>(QString::fromLatin1(name)); };
    };
    // The functions in the cases refer to this set instead of copying it, so it is declared before
    // them and lives as long as they do.
    const std::set<std::string> staff{"docent", "medewerker"};
    const std::vector<Case> cases{
        {"add employee", Admin::AdminRoute::medewerkers, button("peopleAdd"), [](const Table& t) { return t.editingEmployee().has_value(); },
         [](Table& t) -> QDialog* { return t.employeeEditor(); }},
        {"add pupil", Admin::AdminRoute::leerlingen, button("peopleAdd"), [](const Table& t) { return t.editingStudent().has_value(); },
         [](Table& t) -> QDialog* { return t.studentEditor(); }},
        {"import", Admin::AdminRoute::medewerkers, button("peopleImport"), [](const Table& t) { return t.importing(); },
         [](Table& t) -> QDialog* { return t.findChild<Admin::AdminImportSheet*>(); }},
        {"expiry", Admin::AdminRoute::medewerkers, [&](Table& t) { t.askExpiry(staff); },
         [&](const Table& t) { return t.expiryFor() == std::optional(staff); }, [](Table& t) -> QDialog* { return t.expirySheet(); }},
        {"departments", Admin::AdminRoute::medewerkers, [&](Table& t) { t.askDepartments(staff); },
         [&](const Table& t) { return t.departmentsFor() == std::optional(staff); }, [](Table& t) -> QDialog* { return t.departmentsSheet(); }},
        {"history", Admin::AdminRoute::medewerkers, [](Table& t) { t.showWelcomeHistory("docent"); },
         [](const Table& t) { return t.history() && t.history()->id() == "docent"; }, [](Table& t) -> QDialog* { return t.welcomeHistory(); }},
        {"delete", Admin::AdminRoute::medewerkers, [&](Table& t) { t.deleteSelection(staff); },
         [&](const Table& t) { return t.pendingDelete() == std::optional(staff); }, question("peopleDeleteQuestion")},
        {"welcome mail", Admin::AdminRoute::medewerkers, [&](Table& t) { t.confirmWelcomeMail(staff); },
         [&](const Table& t) { return t.pendingWelcome() == std::optional(staff); }, question("peopleWelcomeQuestion")},
        {"school assignment", Admin::AdminRoute::medewerkers, [&](Table& t) { t.confirmSchoolAssignment(staff, "bijlocatie"); },
         [&](const Table& t) { return t.pendingAssign() == std::optional(Table::PendingAssign{staff, "bijlocatie"}); },
         question("peopleAssignQuestion")},
    };
    // The whole record of one person who is in every staff case that takes a set, to be compared
    // once all dialogs have been dismissed.
    const auto before = stored("medewerkers/docent");
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto* people = qobject_cast<Table*>(openRoute(entry.route));
        ASSERT_NE(people, nullptr);
        ASSERT_TRUE(spinUntil([&] { return !people->loading() && !people->rows().empty(); }));
        // Nothing may be set before the case asks for it, otherwise the check after ask would
        // prove nothing.
        ASSERT_FALSE(entry.isSet(*people));
        entry.ask(*people);
        EXPECT_TRUE(entry.isSet(*people));
        // Guarded, because the dialog is deleted some time after it closes; the wait below uses
        // the pointer turning null as the sign that it is gone.
        QPointer<QDialog> dialog = entry.shown(*people);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        // The selection changing meanwhile leaves the state as it was asked for.
        people->table()->clearSelection();
        EXPECT_TRUE(entry.isSet(*people));
        dialog->reject();
        // Read straight after reject, without running the event loop: the state is cleared as the
        // dialog closes and not when it is deleted.
        EXPECT_FALSE(entry.isSet(*people)) << "dismissed: cleared";
        // The dialog gone, the table loaded and the model idle: only then does the next case open
        // its route.
        ASSERT_TRUE(spinUntil([&] { return dialog.isNull() && !people->loading() && !consoleScreen->workspace()->admin().busy(); }));
        TestSupport::settle();
    }
    EXPECT_EQ(stored("medewerkers/docent"), before) << "nothing dismissed writes";
    // The other school was proposed but not confirmed, so this employee still has a single one.
    EXPECT_EQ(stored("medewerkers/medewerker").at("alleVestigingen").arrayValue()->size(), 1u);

    // The add button's blank employee: new, federated, no teacher and no account, at the chosen school.
    auto* people = qobject_cast<Table*>(openRoute(Admin::AdminRoute::medewerkers));
    ASSERT_NE(people, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !people->loading(); }));
    QTest::mouseClick(people->findChild<QPushButton*>(QStringLiteral("peopleAdd")), Qt::LeftButton);
    ASSERT_TRUE(people->editingEmployee());
    // A reference to the table's state, which dismissing the editor clears, so it is read before
    // the reject at the end.
    const auto& blank = *people->editingEmployee();
    EXPECT_TRUE(blank.id.empty() && blank.firstName.empty() && blank.email.empty() && blank.function.empty());
    EXPECT_EQ(blank.accountType, "federated");
    EXPECT_FALSE(blank.isTeacher);
    EXPECT_FALSE(blank.hasAccount);
    EXPECT_EQ(blank.schoolID, consoleScreen->workspace()->admin().schoolID());
    people->employeeEditor()->reject();
}

// An editor opened while the console's model works starts locked, with its indicator, and opens up when the work ends.
TEST_F(OrganisationWindow, AnEditorOpenedWhileTheModelWorksStartsLocked)
{
    // The table has to be loaded before the model is made busy, so that the busy state comes from
    // the held work alone.
    auto* people = qobject_cast<Admin::AdminPeopleTable*>(openRoute(Admin::AdminRoute::medewerkers));
    ASSERT_NE(people, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !people->loading() && !people->rows().empty(); }));
    auto& admin = consoleScreen->workspace()->admin();
    std::function<void(Admin::AdminResult<void>)> finish;
    // The function that ends the work is kept aside, which leaves the model busy while the editor
    // is opened and looked at.
    ASSERT_TRUE(admin.performOnMainThread([&](auto done) { finish = std::move(done); }));
    ASSERT_TRUE(admin.busy());
    people->findChild<QPushButton*>(QStringLiteral("peopleAdd"))->click();
    auto* editor = people->employeeEditor();
    ASSERT_NE(editor, nullptr);
    TestSupport::settle();
    EXPECT_FALSE(editor->field("firstName")->isEnabled());
    // Asked relative to the editor, so the answer tells whether the indicator is shown within the
    // sheet.
    EXPECT_TRUE(editor->findChild<QProgressBar*>(QStringLiteral("editorBusy"))->isVisibleTo(editor));
    finish({});
    ASSERT_TRUE(spinUntil([&] { return !admin.busy(); }));
    // The same sheet opens up by itself when the model comes to rest; it is not opened a second
    // time.
    EXPECT_TRUE(editor->field("firstName")->isEnabled());
    EXPECT_FALSE(editor->findChild<QProgressBar*>(QStringLiteral("editorBusy"))->isVisibleTo(editor));
    editor->reject();
}

// One employee goes through the whole life of the sheet: added with a valid address, opened again,
// a save that fails, and a welcome mail. The later steps find the person by the id the first save
// gave.
TEST_F(OrganisationWindow, TheEmployeeEditorAddsAndEditsStaff)
{
    auto* people = qobject_cast<Admin::AdminPeopleTable*>(openRoute(Admin::AdminRoute::medewerkers));
    ASSERT_NE(people, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !people->loading() && !people->rows().empty(); }));
    // The save is recognised by the list growing by one, whatever number of staff the demo school
    // has.
    const auto before = people->rows().size();
    QTest::mouseClick(people->findChild<QPushButton*>(QStringLiteral("peopleAdd")), Qt::LeftButton);
    auto* editor = people->employeeEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_GE(editor->width(), 460);
    EXPECT_EQ(editor->windowTitle().toStdString(), l10n->text("ADMIN.ADD_EMPLOYEE"));
    QTest::keyClicks(editor->field("firstName"), QStringLiteral("Noor"));
    QTest::keyClicks(editor->field("lastName"), QStringLiteral("Haddad"));
    // The address lacks the part after a full stop, so the sheet is invalid until ".test" is typed
    // at its end.
    QTest::keyClicks(editor->field("email"), QStringLiteral("noor.haddad@demoschool"));
    EXPECT_FALSE(editor->isValid()) << "no full stop after the @";
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_EQ(editor->welcomeMailButton(), nullptr) << "a person not yet stored gets no welcome mail";
    QTest::keyClick(editor->field("email"), Qt::Key_Return);
    EXPECT_EQ(people->employeeEditor(), editor) << "Return does not save an invalid sheet";
    QTest::keyClicks(editor->field("email"), QStringLiteral(".test"));
    EXPECT_TRUE(editor->isValid());
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    TestSupport::settle();
    // The foot reads Cancel then Save, whatever the desktop's own dialog order.
    QPushButton* cancel = nullptr;
    // The cancel button is found by its text. The list holds the sheet's push buttons at any
    // depth, so the text has to be unique among them.
    for (auto* button : editor->findChildren<QPushButton*>())
        if (button->text().toStdString() == l10n->text("COMMON.CANCEL")) cancel = button;
    ASSERT_NE(cancel, nullptr);
    // Both left edges are mapped to the editor, because the two buttons need not have the same
    // parent.
    EXPECT_LT(cancel->mapTo(editor, QPoint(0, 0)).x(), editor->saveButton()->mapTo(editor, QPoint(0, 0)).x());
    grab(*editor, "admin-employee-editor.png");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return people->employeeEditor() == nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return !people->loading() && people->rows().size() == before + 1; }));
    // The id is made by the save, so the person is found through the address that was just typed.
    std::string made;
    for (const auto& row : people->rows())
        if (row.email() == "noor.haddad@demoschool.test") made = row.id();
    ASSERT_FALSE(made.empty());
    // The variable has the same name as the fixture's function and hides it from here on, its own
    // initialiser included, so the function has to be called through this.
    const auto stored = this->stored("medewerkers/" + made);
    // A person added here has no account yet but is already published, so both values are checked
    // in the stored record.
    EXPECT_EQ(stored.at("heeftAccount"), DesktopCore::AnyValue(false));
    EXPECT_EQ(stored.at("_fl_meta_").mapValue()->at("status"), DesktopCore::AnyValue("publish"));

    // Editing: a failed save keeps the sheet and its values; a save after it writes the change.
    people->openPerson(made);
    editor = people->employeeEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle().toStdString(), l10n->text("ADMIN.EDIT_EMPLOYEE"));
    {
        // The form stands in three sections, each apart from the next: the names and address, the
        // role and account, then the welcome mail.
        TestSupport::settle();
        // Goes up from a control to the nearest group box and stops at the editor. It gives null
        // for a missing control and for one that stands in no frame, so the caller's check covers
        // both.
        const auto sectionOf = [&](QWidget* control) -> QWidget* {
            for (auto* up = control ? control->parentWidget() : nullptr; up && up != editor; up = up->parentWidget())
                if (qobject_cast<QGroupBox*>(up)) return up;
            return nullptr;
        };
        // The controls expected in each section, from top to bottom; the first of each list
        // decides which frame the others have to share.
        const std::vector<std::vector<QWidget*>> sections = {
            {editor->field("firstName"), editor->field("prefix"), editor->field("lastName"), editor->field("email"),
             editor->field("function")},
            {editor->findChild<QCheckBox*>(QStringLiteral("employee.isTeacher")),
             editor->findChild<QComboBox*>(QStringLiteral("employee.mainBranch")),
             editor->findChild<QComboBox*>(QStringLiteral("employee.accountType"))},
            {editor->welcomeMailButton()}};
        // Starts at -1 so that the first section may begin at the very top; after that every
        // section has to begin below the bottom of the one before.
        int previousBottom = -1;
        QWidget* previous = nullptr;
        for (std::size_t index = 0; index < sections.size(); ++index) {
            QWidget* section = sectionOf(sections[index].front());
            ASSERT_NE(section, nullptr) << "section " << index + 1 << " has a frame of its own";
            EXPECT_NE(section, previous) << "section " << index + 1 << " is not drawn with the one before";
            for (auto* control : sections[index]) {
                EXPECT_EQ(sectionOf(control), section) << "section " << index + 1;
                // The frames take up room of their own, and a sheet that is too low would pay for
                // it with the height of its controls.
                EXPECT_GE(control->height(), control->sizeHint().height()) << "no control is squeezed by the frames";
            }
            const auto top = section->mapTo(editor, QPoint(0, 0)).y();
            EXPECT_GT(top, previousBottom) << "section " << index + 1 << " stands below the one before";
            previousBottom = top + section->height();
            previous = section;
        }
        grab(*editor, "admin-employee-editor-sections.png");
    }
    editor->field("function")->setText(QStringLiteral("Mentor"));
    // Changing this value makes the school look like another tenant's, so the backend refuses the
    // save while the sheet's own values are valid.
    backend().local->firestore("demoschool")->document("scholen/hoofdlocatie").update({{"_fl_meta_.locale", DesktopCore::AnyValue("elders")}});
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !consoleScreen->workspace()->admin().busy(); }));
    TestSupport::settle();
    // The model is idle again and the sheet is still the same one, so the failed save neither
    // closed nor rebuilt it.
    EXPECT_EQ(people->employeeEditor(), editor) << "the sheet stays";
    EXPECT_EQ(editor->field("function")->text(), QStringLiteral("Mentor"));
    grab(*editor, "admin-employee-editor-failed.png");

    // The school is the tenant's own again, so what follows is not refused for the same reason.
    backend().local->firestore("demoschool")->document("scholen/hoofdlocatie").update({{"_fl_meta_.locale", DesktopCore::AnyValue("demoschool")}});
    // The stored employee's welcome mail: only for the address exactly as typed; it keeps the sheet open.
    auto* welcome = editor->welcomeMailButton();
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->text().toStdString(), l10n->text("MEDEWERKER_FORMULIER.FORM.SEND_WELCOME_MAIL"));
    // The blank at the end separates two rules: Save accepts the address because it is trimmed
    // when stored, while the mail button wants the text without it.
    editor->field("email")->setText(QStringLiteral("noor.haddad@demoschool.test "));
    EXPECT_TRUE(editor->saveButton()->isEnabled()) << "the stored address is trimmed";
    EXPECT_FALSE(welcome->isEnabled()) << "a trailing blank sends nothing";
    editor->field("email")->setText(QStringLiteral("noor.haddad@demoschool.test"));
    ASSERT_TRUE(welcome->isEnabled());
    auto& admin = consoleScreen->workspace()->admin();
    // The failed save has left its error in the model. It is removed so that an error found after
    // the mail can only be the mail's.
    admin.setError(std::nullopt);
    QTest::mouseClick(welcome, Qt::LeftButton);
    ASSERT_TRUE(admin.busy());
    EXPECT_FALSE(welcome->isEnabled()) << "the whole form rests while the mail goes out";
    // Being idle is not enough to go on; the mail must also have left a notice or an error, or the
    // checks below would read an outcome that is not there yet.
    ASSERT_TRUE(spinUntil([&] { return !admin.busy() && (admin.notice() || admin.error()); }));
    EXPECT_FALSE(admin.error()) << admin.error().value_or("");
    EXPECT_EQ(people->employeeEditor(), editor) << "the sheet stays open after the mail";
    EXPECT_TRUE(welcome->isEnabled()) << "and takes input again once it has";
    const auto mails = backend().local->firestore("demoschool")->collection("welkomMails").get();
    ASSERT_TRUE(mails);
    bool noted = false;
    // Every step is tested before the next one uses it, so a note without the field, or with
    // something other than a text in it, is passed over.
    for (const auto& mail : mails->documents)
        if (const auto* id = mail.get("persoonId"); id && id->stringValue() && *id->stringValue() == made) noted = true;
    EXPECT_TRUE(noted) << "the mail went to the stored employee";
    editor->reject();
}

// An employee whose main branch is a school the administrator does not manage keeps it: the picker
// shows no choice, the sheet can still be saved, and only a picked school replaces it.
TEST_F(OrganisationWindow, AMainBranchOutsideTheChoicesStaysTheEmployees)
{
    // The staff page is opened for the sake of the console's model, which has its schools loaded
    // by then. The editor below is made by the test itself.
    auto* people = qobject_cast<Admin::AdminPeopleTable*>(openRoute(Admin::AdminRoute::medewerkers));
    ASSERT_NE(people, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !people->loading(); }));
    auto& model = consoleScreen->workspace()->admin();
    ASSERT_FALSE(model.schools().empty());
    // The employee is put together here and is not in the store; the sheet works from what it is
    // given.
    Admin::AdminEmployee employee;
    employee.id = "elders-medewerker";
    employee.firstName = "Eva";
    employee.lastName = "Elders";
    employee.email = "eva.elders@demoschool.test";
    // No school of the administrator's has this id, so the picker has no entry to select for it.
    employee.schoolID = "buiten-beheer";
    Admin::AdminEmployeeEditor editor(model, employee, *l10n, window.get());
    editor.show();
    TestSupport::settle();
    auto* branch = editor.findChild<QComboBox*>(QStringLiteral("employee.mainBranch"));
    ASSERT_NE(branch, nullptr);
    // An index of -1 is a picker with nothing chosen. The editor still gives the original school
    // in current(), so a save would not move the employee to the first school in the list.
    EXPECT_EQ(branch->currentIndex(), -1);
    EXPECT_EQ(editor.current().schoolID, "buiten-beheer");
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    grab(editor, "admin-employee-editor-other-branch.png");
    // Choosing an entry is what replaces the kept school. The first entry belongs to the first of
    // the model's schools.
    branch->setCurrentIndex(0);
    EXPECT_EQ(editor.current().schoolID, model.schools().front().id);
}

// A stored account type outside the two choices is kept, also while the picker is locked by the account.
TEST_F(OrganisationWindow, AnAccountTypeOutsideTheChoicesStaysTheEmployees)
{
    // As with the main branch, the page is there to have the console's model loaded; the employee
    // exists only in this test.
    auto* people = qobject_cast<Admin::AdminPeopleTable*>(openRoute(Admin::AdminRoute::medewerkers));
    ASSERT_NE(people, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !people->loading(); }));
    auto& model = consoleScreen->workspace()->admin();
    ASSERT_FALSE(model.schools().empty());
    Admin::AdminEmployee employee;
    employee.id = "ander-account";
    employee.firstName = "Ada";
    employee.lastName = "Anders";
    employee.email = "ada.anders@demoschool.test";
    employee.schoolID = model.schools().front().id;
    employee.accountType = "microsoft";
    // Having an account is what locks the picker, so the kept value and the lock are tested
    // together.
    employee.hasAccount = true;
    Admin::AdminEmployeeEditor editor(model, employee, *l10n, window.get());
    editor.show();
    TestSupport::settle();
    auto* type = editor.findChild<QComboBox*>(QStringLiteral("employee.accountType"));
    ASSERT_NE(type, nullptr);
    EXPECT_FALSE(type->isEnabled());
    EXPECT_EQ(type->currentIndex(), -1);
    EXPECT_EQ(editor.current().accountType, "microsoft");
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    grab(editor, "admin-employee-editor-other-account-type.png");
    // A disabled picker refuses the user but not the program, so its index can still be set here.
    // The second entry stands for "password".
    type->setCurrentIndex(1);
    EXPECT_EQ(editor.current().accountType, "password");
}

// The new pupil has to appear on both sides: as a row under the chosen group, and in the list the
// group itself keeps in the store.
TEST_F(OrganisationWindow, ThePupilEditorAddsAPupilToTheFilteredGroup)
{
    auto* people = qobject_cast<Admin::AdminPeopleTable*>(openRoute(Admin::AdminRoute::leerlingen));
    ASSERT_NE(people, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !people->loading() && !people->rows().empty(); }));
    const auto before = people->rows().size();
    // The filter is set before the add button is pressed, as the sheet takes its starting group
    // from it.
    people->groupFilter()->setCurrentIndex(people->groupFilter()->findData(QStringLiteral("klas-1b")));
    QTest::mouseClick(people->findChild<QPushButton*>(QStringLiteral("peopleAdd")), Qt::LeftButton);
    auto* editor = people->studentEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle().toStdString(), l10n->text("LEERLING_FORMULIER.TITLE_NEW"));
    EXPECT_EQ(editor->groupField()->currentData().toString(), QStringLiteral("klas-1b")) << "the filtered group";
    QTest::keyClicks(editor->field("firstName"), QStringLiteral("Yara"));
    QTest::keyClicks(editor->field("lastName"), QStringLiteral("Bos"));
    QTest::keyClicks(editor->field("email"), QStringLiteral("yara.bos@demoschool.test"));
    // Names and address are complete here, so the missing pupil number alone keeps Save disabled.
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "no pupil number yet";
    QTest::keyClicks(editor->field("studentNumber"), QStringLiteral("20261"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    TestSupport::settle();
    grab(*editor, "admin-student-editor.png");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return people->studentEditor() == nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return !people->loading() && people->rows().size() == before + 1; }));
    // The reload has kept the filter, and the group had no pupils before.
    ASSERT_EQ(people->visibleRows().size(), 1u) << "the new pupil is the filtered group's one pupil";
    const auto made = people->visibleRows().front();
    EXPECT_EQ(made.studentNumber(), "20261");
    // The group's list holds references and not ids, so an entry is recognised by a path that ends
    // in the pupil's id.
    const auto group = stored("groepen/klas-1b");
    const auto& pupils = *group.at("leerlingen").arrayValue();
    EXPECT_TRUE(std::ranges::any_of(pupils, [&](const DesktopCore::AnyValue& entry) {
        return entry.referenceValue() && entry.referenceValue()->path.ends_with(made.id());
    })) << "the group lists its new pupil";

    // A stored pupil keeps its number in the sheet; another group shows the move Save makes.
    people->openPerson(made.id());
    ASSERT_NE(people->studentEditor(), nullptr);
    // The number can be typed for a new pupil, as above, but is locked once the pupil is stored.
    EXPECT_FALSE(people->studentEditor()->field("studentNumber")->isEnabled());
    EXPECT_TRUE(people->studentEditor()->moveFooter()->isHidden());
    people->studentEditor()->reject();
}

// The group filter stands labelled: its symbol and "ADMIN.GROUP" before the picker. A filter left on a
// group that has gone stays and shows nobody, but a pupil added then joins the first loaded group.
TEST_F(OrganisationWindow, TheGroupFilterIsLabelledAndAGoneGroupIsNoNewPupilsGroup)
{
    // The extra group has to be stored before the page opens, or the picker would have no entry
    // for it.
    auto school = backend().local->firestore("demoschool");
    // A copy of a stored group with another name and an empty list of pupils, so that no pupil
    // belongs to it.
    auto gone = stored("groepen/klas-1b");
    gone["naam"] = DesktopCore::AnyValue("Klas weg");
    gone["leerlingen"] = DesktopCore::AnyValue(DesktopCore::AnyValue::Array{});
    ASSERT_TRUE(school->document("groepen/klas-weg").set(gone));
    auto* people = qobject_cast<Admin::AdminPeopleTable*>(openRoute(Admin::AdminRoute::leerlingen));
    ASSERT_NE(people, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !people->loading() && !people->rows().empty(); }));
    // Made wide first, so that the toolbar has room for the label's words next to the other
    // controls.
    window->resize(1800, window->height());
    TestSupport::settle();
    auto* label = people->groupFilterLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text().toStdString(), l10n->text("ADMIN.GROUP"));
    EXPECT_EQ(label->toolTip().toStdString(), l10n->text("ADMIN.GROUP"));
    EXPECT_LT(label->x(), people->groupFilter()->x()) << "the label stands before its picker";
    // The symbol is drawn: the label's leading square holds more than its background.
    const auto picture = grab(*label, "admin-students-group-filter.png");
    // The pixel near the corner is taken as the background, and every pixel that differs from it
    // in the leading square counts as drawn.
    const auto background = picture.pixelColor(1, 1);
    int drawn = 0;
    // The square is as wide as the label is high but at most 24 pixels, which keeps the count on
    // the side where the symbol stands.
    const int side = std::min(picture.height(), 24);
    for (int x = 0; x < side; ++x)
        for (int y = 0; y < picture.height(); ++y) drawn += picture.pixelColor(x, y) != background;
    EXPECT_GT(drawn, 10) << "the person.3 symbol";
    grab(*window, "admin-students-filter-label.png");

    auto* filter = people->groupFilter();
    filter->setCurrentIndex(filter->findData(QStringLiteral("klas-weg")));
    // The group is still there and simply has no pupils. After it is deleted the table has to stay
    // just as empty, for a different reason.
    EXPECT_TRUE(people->visibleRows().empty());
    ASSERT_TRUE(school->document("groepen/klas-weg").remove());
    // Deleting the group in the store does not reach the page, so the page is loaded again and the
    // load is counted.
    int reloads = 0;
    QObject::connect(people, &Admin::AdminPeopleTable::loaded, people, [&reloads] { ++reloads; });
    QTest::mouseClick(people->findChild<QPushButton*>(QStringLiteral("peopleRefresh")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return reloads == 1 && !people->loading(); }));
    ASSERT_TRUE(std::ranges::none_of(people->groups(), [](const auto& group) { return group.id == "klas-weg"; }));
    // The table's own idea of the filter and what the picker can show come apart here: the id
    // stays "klas-weg" while the picker has no such entry and so nothing selected.
    EXPECT_EQ(people->groupFilterID(), "klas-weg") << "a load never resets the filter";
    EXPECT_EQ(filter->currentIndex(), -1) << "the picker offers no group the school no longer has";
    EXPECT_EQ(filter->findData(QStringLiteral("klas-weg")), -1);
    EXPECT_TRUE(people->visibleRows().empty());
    QTest::mouseClick(people->findChild<QPushButton*>(QStringLiteral("peopleAdd")), Qt::LeftButton);
    auto* editor = people->studentEditor();
    ASSERT_NE(editor, nullptr);
    // The kept id names no loaded group, so the sheet falls back to the first one in the table's
    // list.
    EXPECT_EQ(editor->groupField()->currentData().toString().toStdString(), people->groups().front().id)
        << "the first loaded group, not the gone one";
    editor->reject();
}

// The same sheet is saved twice with the same values. Between the two only the pupil's group in
// the store changes, which shows that the refusal came from there and not from the sheet.
TEST_F(OrganisationWindow, APupilMovedInTheEditorAndARefusedMoveKeepsTheSheetAndItsValues)
{
    auto* people = qobject_cast<Admin::AdminPeopleTable*>(openRoute(Admin::AdminRoute::leerlingen));
    ASSERT_NE(people, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !people->loading() && !people->rows().empty(); }));
    // A pupil with a number is needed, since the sheet cannot be saved without one and the number
    // of a stored pupil cannot be typed in.
    std::string pupil;
    for (const auto& row : people->rows())
        if (row.groupID() == "klas-1a" && !row.studentNumber().empty()) pupil = row.id();
    ASSERT_FALSE(pupil.empty());
    people->openPerson(pupil);
    auto* editor = people->studentEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->moveFooter()->isHidden());
    editor->show();
    // Choosing a group announces the move and does not make it; the store is changed only by Save.
    editor->groupField()->setCurrentIndex(editor->groupField()->findData(QStringLiteral("klas-1b")));
    EXPECT_TRUE(editor->moveFooter()->isVisible());
    EXPECT_EQ(editor->moveFooter()->text().toStdString(),
              l10n->text("ADMIN.GROUP_MOVE.EFFECT", {{"source", "Klas 1A"}, {"target", "Klas 1B"}}));
    editor->groupField()->setCurrentIndex(editor->groupField()->findData(QStringLiteral("klas-1a")));
    EXPECT_TRUE(editor->moveFooter()->isHidden()) << "the starting group again: no move";
    editor->groupField()->setCurrentIndex(editor->groupField()->findData(QStringLiteral("klas-1b")));
    // A second change beside the move, so it can be seen that a refusal keeps the typed values and
    // that the later Save writes both.
    editor->field("lastName")->setText(QStringLiteral("Verhuisd"));
    TestSupport::settle();
    grab(*editor, "admin-student-editor-move.png");

    // Moved elsewhere meanwhile: the backend refuses with "membership"; the sheet and its values stay.
    const auto group = [&](std::string_view id) {
        // A pupil's group is stored as a reference to the group's document, so the value is built
        // from that document and not from its id.
        return DesktopCore::AnyValue(backend().local->firestore("demoschool")->document("groepen/" + std::string(id)).value());
    };
    // The store now says klas-1b while the sheet still starts from klas-1a, so the move it asks
    // for no longer fits the pupil.
    backend().local->firestore("demoschool")->document("leerlingen/" + pupil).update({{"stamgroep", group("klas-1b")}});
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !consoleScreen->workspace()->admin().busy(); }));
    TestSupport::settle();
    EXPECT_EQ(people->studentEditor(), editor) << "the sheet stays open";
    EXPECT_EQ(editor->field("lastName")->text(), QStringLiteral("Verhuisd"));
    // This sheet has an error line of its own, unlike the school sheet, which leaves its message
    // to the page beneath.
    auto* error = editor->findChild<QLabel*>(QStringLiteral("editorError"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text().toStdString(), l10n->text("ADMIN.GROUP_MOVE.MEMBERSHIP"));
    // The error line: its warning symbol in red before the bare text.
    auto* line = editor->findChild<QWidget*>(QStringLiteral("editorErrorLine"));
    auto* symbol = editor->findChild<QLabel*>(QStringLiteral("editorErrorSymbol"));
    ASSERT_TRUE(line && symbol);
    const auto refused = grab(*line, "admin-student-editor-error-line.png");
    // The symbol is made of thin strokes, so a share of 3 per cent of its area near the error
    // colour is enough to show that it is drawn in red.
    EXPECT_GT(TestSupport::shareNear(refused, symbol->geometry(), Appearance::tone(Appearance::Tone::error, line->palette())), 0.03);
    EXPECT_LT(symbol->geometry().right(), error->geometry().left());
    grab(*editor, "admin-student-editor-move-refused.png");

    // Back in its starting group, the same Save moves it and closes the sheet.
    backend().local->firestore("demoschool")->document("leerlingen/" + pupil).update({{"stamgroep", group("klas-1a")}});
    // Nothing is typed again: the values kept in the sheet are the ones that are saved now.
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return people->studentEditor() == nullptr; }));
    const auto moved = stored("leerlingen/" + pupil);
    // The group is read back through the helper that turns the stored reference into an id.
    EXPECT_EQ(Admin::recordGroupID(moved), "klas-1b");
    EXPECT_EQ(moved.at("achternaam"), DesktopCore::AnyValue("Verhuisd"));
}

// The pupil editor's form stands in two framed sections: the six controls with the move as the
// first one's footer beneath its frame, then, for a stored pupil only, the welcome mail. The footer
// names a move only for a stored pupil whose two groups are both among the choices.
TEST_F(OrganisationWindow, ThePupilEditorsTwoSectionsAndItsMoveFooter)
{
    // Only the console's model is needed; the sheets are made here with two groups and a pupil
    // that are not in the store.
    ASSERT_NE(openConsole(), nullptr);
    auto& admin = consoleScreen->workspace()->admin();
    // Only the id and the name are filled in, the two things the picker and the footer need.
    const auto group = [](const char* id, const char* name) {
        Admin::AdminGroup made;
        made.id = id;
        made.name = name;
        return made;
    };
    const std::vector<Admin::AdminGroup> groups{group("g1", "Klas 1A"), group("g2", "Klas 1B")};
    // An empty id makes a pupil who is not stored yet, and the group is the one the sheet starts
    // from. The rest is complete, so the sheet is valid in each case.
    const auto pupil = [](const char* id, const char* group) {
        Admin::AdminStudent student;
        student.id = id;
        student.studentNumber = "4711";
        student.firstName = "Sam";
        student.lastName = "Bos";
        student.email = "sam.bos@demoschool.test";
        student.groupID = group;
        return student;
    };
    const auto move = l10n->text("ADMIN.GROUP_MOVE.EFFECT", {{"source", "Klas 1A"}, {"target", "Klas 1B"}});
    // Only the first row gives a footer. The second chooses the starting group again, the third
    // has no stored pupil to move, and in the fourth the starting group "weg" is not among g1 and
    // g2, so there is no name to call it by.
    const struct {
        const char* name;
        Admin::AdminStudent student;
        const char* chosen;
        std::optional<std::string> footer;
    } cases[] = {
        {"a stored pupil given another group", pupil("p1", "g1"), "g2", move},
        {"a stored pupil left in its group", pupil("p1", "g1"), "g1", std::nullopt},
        {"a new pupil never moves", pupil("", "g1"), "g2", std::nullopt},
        {"a starting group not among the choices", pupil("p1", "weg"), "g2", std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each round has a sheet of its own, so a footer from one case cannot linger in the next.
        Admin::AdminStudentEditor editor(admin, entry.student, groups, *l10n, window.get());
        editor.show();
        editor.groupField()->setCurrentIndex(editor.groupField()->findData(QString::fromLatin1(entry.chosen)));
        TestSupport::settle();
        // The text and the label are checked apart: the function gives the words or nothing, and
        // the label has to be visible exactly when there are words.
        EXPECT_EQ(editor.groupMoveFooter(), entry.footer);
        EXPECT_EQ(editor.moveFooter()->isVisible(), entry.footer.has_value());
        EXPECT_TRUE(editor.isValid());

        // The nearest group box above a control, or null when there is none before the editor
        // itself.
        const auto sectionOf = [&](QWidget* control) -> QWidget* {
            for (auto* up = control ? control->parentWidget() : nullptr; up && up != &editor; up = up->parentWidget())
                if (qobject_cast<QGroupBox*>(up)) return up;
            return nullptr;
        };
        auto* details = sectionOf(editor.groupField());
        ASSERT_NE(details, nullptr) << "the first section has a frame";
        for (const auto* name : {"studentNumber", "firstName", "prefix", "lastName", "email"})
            EXPECT_EQ(sectionOf(editor.field(name)), details) << name;
        // These give a widget's lower and upper edge in the editor's coordinates, so widgets with
        // different parents can be compared.
        const auto bottomOf = [&](QWidget* widget) { return widget->mapTo(&editor, QPoint(0, widget->height())).y(); };
        const auto topOf = [&](QWidget* widget) { return widget->mapTo(&editor, QPoint(0, 0)).y(); };
        if (entry.footer) {
            EXPECT_GE(topOf(editor.moveFooter()), bottomOf(details)) << "the footer stands beneath its section";
        }
        auto* mail = editor.welcomeMailButton();
        EXPECT_EQ(mail != nullptr, !entry.student.id.empty()) << "the welcome mail only for a stored pupil";
        // A new pupil has no welcome mail and so no second section, and the checks on that section
        // are passed over.
        if (!mail) continue;
        auto* mailSection = sectionOf(mail);
        ASSERT_NE(mailSection, nullptr) << "the second section has a frame of its own";
        EXPECT_NE(mailSection, details);
        EXPECT_GE(topOf(mailSection), bottomOf(details));
        if (entry.footer) {
            EXPECT_GE(topOf(mailSection), bottomOf(editor.moveFooter())) << "the footer belongs to the first section";
            grab(editor, "admin-student-editor-sections.png");
        }
    }
}

// The steps follow one teacher and one other employee through expiry, departments, school
// assignment and welcome mail. The history at the end relies on the mails sent just before it, so
// the order matters.
TEST_F(OrganisationWindow, TheExpiryAndDepartmentsSheetsAndTheSchoolAssignmentReachTheStaff)
{
    auto* people = qobject_cast<Admin::AdminPeopleTable*>(openRoute(Admin::AdminRoute::medewerkers));
    ASSERT_NE(people, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !people->loading() && !people->rows().empty(); }));
    // The second name has a comma and a slash in it, which the departments sheet further down has
    // to carry through unbroken.
    EXPECT_EQ(people->departments(), (std::vector<std::string>{"Onderbouw", "Bovenbouw, havo/vwo"}));
    {
        // A school record that cannot be read (here no longer the tenant's own) keeps the departments loaded before.
        auto school = backend().local->firestore("demoschool")->document("scholen/hoofdlocatie");
        // The value is remembered so that it can be put back as it was, without assuming what it
        // is.
        const auto locale = stored("scholen/hoofdlocatie").at("_fl_meta_").mapValue()->at("locale");
        ASSERT_TRUE(school.update({{"_fl_meta_.locale", DesktopCore::AnyValue("elders")}}));
        int loads = 0;
        // The connection is kept because the counter belongs to this block. It is cut before the
        // block ends, or later loads would write to a variable that is gone.
        const auto counting = QObject::connect(people, &Admin::AdminPeopleTable::loaded, people, [&loads] { ++loads; });
        people->refresh();
        // The load still reports its end although the school could not be read, so counting it is
        // enough here.
        ASSERT_TRUE(spinUntil([&] { return loads == 1; }));
        QObject::disconnect(counting);
        // Put back before the checks, so the saves that follow find a school of their own tenant
        // again whatever the checks say.
        ASSERT_TRUE(school.update({{"_fl_meta_.locale", locale}}));
        EXPECT_EQ(people->departments(), (std::vector<std::string>{"Onderbouw", "Bovenbouw, havo/vwo"}));
        EXPECT_FALSE(people->findChild<Admin::AdminMessageBar*>()->isVisible()) << "not reported";
    }
    const std::set<std::string> teacher{"docent"};
    auto& admin = consoleScreen->workspace()->admin();

    // The expiry sheet starts a month ahead; a quick choice moves it; Save stores that day.
    const auto& docent = *std::ranges::find_if(people->rows(), [](const auto& row) { return row.id() == "docent"; });
    // For a single id the text is just that person's full name, the one the sheets use to say whom
    // they are about.
    EXPECT_EQ(people->names(teacher), Admin::recordFullName(docent.record.data));
    people->askExpiry(teacher);
    auto* expiry = people->expirySheet();
    ASSERT_NE(expiry, nullptr);
    EXPECT_EQ(expiry->width(), 520);
    EXPECT_EQ(expiry->dateField()->date(), QDate::currentDate().addMonths(1));
    // The choice counts from today and not from the date shown, which is already a month ahead;
    // otherwise three months would come out as four.
    QTest::mouseClick(expiry->quickChoice(3), Qt::LeftButton);
    const auto chosen = QDate::currentDate().addMonths(3);
    EXPECT_EQ(expiry->dateField()->date(), chosen);
    TestSupport::settle();
    grab(*expiry, "admin-employees-expiry-sheet.png");
    QTest::mouseClick(expiry->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return people->expirySheet() == nullptr; }));
    // The sheet is gone before the write has to be done, so the wait goes on until the field is in
    // the store.
    ASSERT_TRUE(spinUntil([&] { return !admin.busy() && stored("medewerkers/docent").contains("vervaltOp"); }));
    // The pointer leads into a temporary record, which lives until the end of this statement; the
    // date is taken out of it before then.
    const auto expiresOn = Admin::adminDate(&stored("medewerkers/docent").at("vervaltOp"));
    ASSERT_TRUE(expiresOn);
    // The stored moment is turned into a date in local time, as it was a local day that was chosen
    // in the sheet.
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(std::chrono::duration_cast<std::chrono::seconds>(expiresOn->time_since_epoch()).count()).date(),
              chosen);
    // The expiry column writes the day with its month abbreviated, in the interface language.
    auto* staff = people->findChild<QTableWidget*>(QStringLiteral("peopleTableView"));
    ASSERT_NE(staff, nullptr);
    // The column is found by its header text, and -1 remains if there is none, which the check
    // below turns into a failure before any cell is read.
    int expiryColumn = -1;
    for (int column = 0; column < staff->columnCount(); ++column)
        if (staff->horizontalHeaderItem(column)->text().toStdString() == l10n->text("ADMIN.EXPIRES_ON")) expiryColumn = column;
    ASSERT_GE(expiryColumn, 0);
    // The month's short name comes from the default locale, so the expected text follows the
    // interface language.
    const auto month = QLocale().monthName(chosen.month(), QLocale::ShortFormat);
    // The table is filled again some time after the store has changed, so the cells are searched
    // until one shows the month and ends with the year.
    EXPECT_TRUE(spinUntil([&] {
        for (int row = 0; row < staff->rowCount(); ++row)
            if (const auto* cell = staff->item(row, expiryColumn);
                cell && cell->text().contains(month) && cell->text().endsWith(QString::number(chosen.year())))
                return true;
        return false;
    })) << "an abbreviated month, not digits only";
    // Opened on 31 January, the calendar's month ahead is the last day of February.
    for (const auto& [today, start] : {std::pair{QDate(2027, 1, 31), QDate(2027, 2, 28)}, std::pair{QDate(2028, 1, 31), QDate(2028, 2, 29)},
                                       std::pair{QDate(2027, 8, 31), QDate(2027, 9, 30)}}) {
        // The day counted as today is handed in, so the ends of months can be tested on any date.
        // 31 January 2027 plus a month gives 28 February, and in the leap year 2028 the 29th.
        Admin::AdminExpirySheet sheet("Dirk", *l10n, nullptr, today);
        EXPECT_EQ(sheet.dateField()->date(), start) << today.toString(Qt::ISODate).toStdString();
        QTest::mouseClick(sheet.quickChoice(6), Qt::LeftButton);
        // Six months from 31 January 2027 is 31 July. Counted from the start date already shown,
        // 28 February, it would be 28 August, so the sheet must not add to its own field.
        EXPECT_EQ(sheet.dateField()->date(), today.addMonths(6));
    }

    // The departments sheet: Save only with a choice; a name with a comma arrives as one department.
    ASSERT_TRUE(spinUntil([&] { return !people->loading(); }));
    // The table is at rest by now, so no reload from the expiry change comes in between while this
    // sheet is open.
    people->askDepartments(teacher);
    auto* departments = people->departmentsSheet();
    ASSERT_NE(departments, nullptr);
    EXPECT_EQ(departments->width(), 440);
    EXPECT_FALSE(departments->saveButton()->isEnabled());
    ASSERT_NE(departments->departmentSwitch("Bovenbouw, havo/vwo"), nullptr);
    // A department is switched on by its full name, and one choice is enough to enable Save.
    departments->departmentSwitch("Bovenbouw, havo/vwo")->click();
    EXPECT_TRUE(departments->saveButton()->isEnabled());
    TestSupport::settle();
    grab(*departments, "admin-employees-departments-sheet.png");
    QTest::mouseClick(departments->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return people->departmentsSheet() == nullptr && !admin.busy(); }));
    ASSERT_TRUE(spinUntil([&] { return !people->loading(); }));
    // A copy of the stored list, used by both checks: the full name has to be an entry, and its
    // part before the comma must not be one.
    const auto names = stored("medewerkers/docent").at("afdelingen");
    EXPECT_TRUE(std::ranges::any_of(*names.arrayValue(), [](const DesktopCore::AnyValue& entry) {
        return entry == DesktopCore::AnyValue("Bovenbouw, havo/vwo");
    })) << names.describe();
    EXPECT_FALSE(std::ranges::any_of(*names.arrayValue(), [](const DesktopCore::AnyValue& entry) {
        return entry == DesktopCore::AnyValue("Bovenbouw");
    })) << "never split at its comma";

    // The school assignment asks first, then says how many were assigned.
    ASSERT_EQ(stored("medewerkers/medewerker").at("alleVestigingen").arrayValue()->size(), 1u);
    bool asked = false;
    answerNextQuestion(QString::fromStdString(l10n->text("ADMIN.SCHOOL_ASSIGN.CONFIRM")), &asked);
    people->confirmSchoolAssignment({"medewerker"}, "bijlocatie");
    // The question does not hold up the call, so the state can be compared at once, with both the
    // people and the school in it.
    EXPECT_EQ(people->pendingAssign(), std::optional(Admin::AdminPeopleTable::PendingAssign{{"medewerker"}, "bijlocatie"}));
    ASSERT_TRUE(spinUntil([&] { return asked; }));
    EXPECT_FALSE(people->pendingAssign()) << "cleared before the assignment starts";
    // The notice gives the number assigned out of the number asked for, here one of one.
    const auto assigned = l10n->text("ADMIN.SCHOOL_ASSIGN.SUCCESS") + ": 1 / 1";
    EXPECT_TRUE(spinUntil([&] { return !admin.busy() && admin.notice() == std::optional(assigned); }));
    // The employee had one school before, so two means that the new one was added and the old one
    // kept.
    EXPECT_EQ(stored("medewerkers/medewerker").at("alleVestigingen").arrayValue()->size(), 2u) << "the other school joined";

    // Welcome mails: asked first; the notice counts the mails sent.
    asked = false;
    answerNextQuestion(QString::fromStdString(l10n->text("COMMON.SEND_WELCOME_MAIL")), &asked);
    people->confirmWelcomeMail({"docent", "medewerker"});
    EXPECT_EQ(people->pendingWelcome(), std::optional(std::set<std::string>{"docent", "medewerker"}));
    ASSERT_TRUE(spinUntil([&] { return asked; }));
    EXPECT_FALSE(people->pendingWelcome()) << "cleared before the mails go";
    // Both people get their mail, so the notice counts two sent and none skipped.
    const auto sent = l10n->text("ADMIN.WELCOME_MAIL_SENT", {{"sent", "2"}, {"skipped", "0"}});
    ASSERT_TRUE(spinUntil([&] { return !admin.busy() && admin.notice() == std::optional(sent); }));
    auto noted = backend().local->firestore("demoschool")->collection("welkomMails").get();
    ASSERT_TRUE(noted);
    // One note for each person. The exact count also shows that no mail was noted twice.
    EXPECT_EQ(noted->documents.size(), 2u);

    // The history of one of them lists the mail; of someone else, none.
    people->showWelcomeHistory("docent");
    auto* history = people->welcomeHistory();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->size(), QSize(520, 380));
    ASSERT_TRUE(spinUntil([&] { return !history->loading(); }));
    // Two mails were sent in all, but this history belongs to one person and lists just the one.
    ASSERT_EQ(history->mailList()->count(), 1);
    // The item's data holds the details as a text that begins with the status, so it can be
    // checked without looking into the row's labels.
    EXPECT_TRUE(history->mailList()->item(0)->data(Qt::UserRole).toString().startsWith(QStringLiteral("sent \u00b7 ")));
    EXPECT_FALSE(history->findChild<QWidget*>(QStringLiteral("historyProgress"))->isVisibleTo(history)) << "loaded: no progress";
    // Under the subject a smaller, dimmed line of status and time.
    auto* subject = history->mailList()->findChild<QLabel*>(QStringLiteral("historySubject"));
    auto* details = history->mailList()->findChild<QLabel*>(QStringLiteral("historyDetails"));
    ASSERT_TRUE(subject && details);
    EXPECT_LT(details->font().pointSizeF(), subject->font().pointSizeF());
    EXPECT_EQ(details->foregroundRole(), QPalette::PlaceholderText);
    EXPECT_GT(details->geometry().top(), subject->geometry().top());
    TestSupport::settle();
    grab(*history, "admin-employees-welcome-history.png");
    history->accept();
    // The first history has to be gone before the next is asked for, or the wait below could read
    // the old sheet, which has finished loading.
    ASSERT_TRUE(spinUntil([&] { return people->welcomeHistory() == nullptr; }));
    people->showWelcomeHistory("mentor");
    ASSERT_TRUE(spinUntil([&] { return people->welcomeHistory() && !people->welcomeHistory()->loading(); }));
    EXPECT_EQ(people->welcomeHistory()->mailList()->count(), 0);
    EXPECT_TRUE(people->welcomeHistory()->findChild<QLabel*>(QStringLiteral("historyEmpty"))->isVisibleTo(people->welcomeHistory()));
    people->welcomeHistory()->accept();
}

// Under each subject the history shows, of status, time and error, only the texts a mail holds; a
// failed load says why in red and never that no mail was sent; Return closes the sheet.
TEST_F(OrganisationWindow, TheWelcomeHistoryShowsTheTextsAMailHoldsAndAFailedLoadInRed)
{
    using DesktopCore::AnyValue;
    // The rows drop one part after another. An empty status leaves the time alone, without a dot
    // before it; a timestamp object is left out, so status and error stand side by side; and in
    // the last row a number, a truth value and two empty texts leave both lines empty.
    const struct {
        AnyValue::Map mail;
        const char* subject;
        const char* details;
    } mails[] = {
        {{{"subject", "Welkom"}, {"status", "sent"}, {"createdAt", "2026-09-01 08:00"}}, "Welkom", "sent \u00b7 2026-09-01 08:00"},
        {{{"subject", "Opnieuw"}, {"status", ""}, {"createdAt", "2026-09-02 09:30"}}, "Opnieuw", "2026-09-02 09:30"},
        // A time the backend sends as a timestamp object is no text to show.
        {{{"status", "failed"}, {"createdAt", AnyValue::map({{"_seconds", 1.7e9}, {"_nanoseconds", 0}})}, {"error", "mailbox full"}},
         "",
         "failed \u00b7 mailbox full"},
        {{{"subject", 7.0}, {"status", true}, {"createdAt", ""}, {"error", ""}}, "", ""},
    };
    // The same table feeds the backend's answer and the expected lines, so the rows correspond by
    // position.
    AnyValue::Array history;
    for (const auto& entry : mails) history.push_back(AnyValue(entry.mail));
    // Made once, so the message shown in the sheet can be compared with the very error the
    // function returned.
    const CloudBackend::BackendError down(CloudBackend::Service::functions, CloudBackend::StatusCode::internal, "mail service down");
    // The replacement answers the person "docent" with the prepared mails and refuses everyone
    // else, which gives both outcomes in one test. It holds copies of the list and the error, so
    // it does not depend on this function's variables.
    backend().local->functionRegistry().replaceFunction(
        "welkomMail", [history, down](const AnyValue& request, const CloudBackend::CallContext&,
                                      const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            // The id may be missing or be something other than a text, so both are tested before
            // it is compared.
            const auto* person = CloudBackend::callPayload(request)["medewerkerId"];
            if (person && person->stringValue() && *person->stringValue() == "docent") return AnyValue::map({{"mails", AnyValue(history)}});
            return std::unexpected(down);
        });
    // Takes the replacement away and registers the usual function again however the test ends. It
    // stands right after the replacement, so no failed ASSERT can come between the two.
    const auto restore = qScopeGuard([] {
        backend().local->functionRegistry().unregisterFunction("welkomMail");
        CloudBackend::registerWelcomeMailFunction(*backend().local);
    });

    auto* people = qobject_cast<Admin::AdminPeopleTable*>(openRoute(Admin::AdminRoute::medewerkers));
    ASSERT_NE(people, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !people->loading() && !people->rows().empty(); }));
    people->showWelcomeHistory("docent");
    auto* sheet = people->welcomeHistory();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !sheet->loading(); }));
    // Every prepared mail has its row, also the last one, of which nothing can be shown.
    ASSERT_EQ(sheet->mailList()->count(), int(std::size(mails)));
    for (int row = 0; row < sheet->mailList()->count(); ++row) {
        // The labels sit in the widget placed on the item, not in the item itself, so each row's
        // widget is fetched before its labels.
        auto* cell = sheet->mailList()->itemWidget(sheet->mailList()->item(row));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->findChild<QLabel*>(QStringLiteral("historySubject"))->text().toStdString(), mails[row].subject) << row;
        EXPECT_EQ(cell->findChild<QLabel*>(QStringLiteral("historyDetails"))->text().toStdString(), mails[row].details) << row;
    }
    EXPECT_FALSE(sheet->findChild<QLabel*>(QStringLiteral("historyEmpty"))->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->findChild<QLabel*>(QStringLiteral("historyFailure"))->isVisibleTo(sheet));
    TestSupport::settle();
    grab(*sheet, "admin-employees-welcome-history-lines.png");
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return people->welcomeHistory() == nullptr; })) << "Return closes the sheet";

    people->showWelcomeHistory("mentor");
    // The first sheet has been closed and its pointer is of no more use, so the variable is given
    // the new one.
    sheet = people->welcomeHistory();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !sheet->loading(); }));
    auto* failure = sheet->findChild<QLabel*>(QStringLiteral("historyFailure"));
    EXPECT_TRUE(failure->isVisibleTo(sheet));
    // The failure is worded by the same function that words errors elsewhere, applied to the error
    // the backend gave.
    EXPECT_EQ(failure->text().toStdString(), userMessage(down));
    EXPECT_EQ(failure->palette().color(QPalette::WindowText), Appearance::tone(Appearance::Tone::error, failure->palette())) << "in red";
    EXPECT_FALSE(sheet->findChild<QLabel*>(QStringLiteral("historyEmpty"))->isVisibleTo(sheet)) << "a failure is no empty history";
    // No rows, yet no "empty" text either: with a failed load it is not known whether there are
    // mails.
    EXPECT_EQ(sheet->mailList()->count(), 0);
    TestSupport::settle();
    grab(*sheet, "admin-employees-welcome-history-failed.png");
    sheet->accept();
}

TEST_F(OrganisationWindow, InArabicThePeopleTablesAreMirrored)
{
    // Set once, before either table is opened, so both are built mirrored.
    language->choose("ar");
    for (const auto route : {Admin::AdminRoute::medewerkers, Admin::AdminRoute::leerlingen}) {
        auto* people = qobject_cast<Admin::AdminPeopleTable*>(openRoute(route));
        ASSERT_NE(people, nullptr);
        ASSERT_TRUE(spinUntil([&] { return !people->loading() && !people->rows().empty(); }));
        TestSupport::settle();
        grab(*window, route == Admin::AdminRoute::medewerkers ? "admin-employees-ar.png" : "admin-students-ar.png");
        auto* header = people->table()->horizontalHeader();
        // The larger x belongs to the column further right, so column 0 stands at the right edge.
        EXPECT_GT(header->sectionViewportPosition(0), header->sectionViewportPosition(1)) << "the first column leads on the right";
        // Only the staff have the employee editor and the departments sheet, so the dialogs are
        // looked at on this route alone.
        if (route == Admin::AdminRoute::medewerkers) {
            people->openPerson(people->rows().front().id());
            auto* editor = people->employeeEditor();
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->layoutDirection(), Qt::RightToLeft);
            TestSupport::settle();
            grab(*editor, "admin-employee-editor-ar.png");
            // Closed before the next sheet is asked for, so only one stands over the table at a
            // time.
            editor->reject();
            people->askDepartments({people->rows().front().id()});
            auto* departments = people->departmentsSheet();
            ASSERT_NE(departments, nullptr);
            EXPECT_EQ(departments->layoutDirection(), Qt::RightToLeft);
            TestSupport::settle();
            grab(*departments, "admin-employees-departments-sheet-ar.png");
            departments->reject();
        }
        // The window is given up after each route, so the next one does not begin with the table
        // of the round before.
        window.reset();
    }
}

TEST_F(OrganisationWindow, TabGoesThroughEachTablesToolbarInTheOrderItStands)
{
    using Names = std::vector<std::string>;
    // The object names in the order the toolbar shows them. The pupils have the group filter
    // between the search and the add button; the other two routes go without it.
    const std::vector<std::pair<Admin::AdminRoute, Names>> cases{
        {Admin::AdminRoute::groepen, {"groupsSearch", "groupsAdd", "groupsImport", "groupsActions", "groupsRefresh"}},
        {Admin::AdminRoute::medewerkers, {"peopleSearch", "peopleAdd", "peopleImport", "peopleActions", "peopleRefresh"}},
        {Admin::AdminRoute::leerlingen, {"peopleSearch", "peopleGroupFilter", "peopleAdd", "peopleImport", "peopleActions", "peopleRefresh"}},
    };
    for (const auto& [route, expected] : cases) {
        auto* page = openRoute(route);
        ASSERT_NE(page, nullptr);
        auto* first = page->findChild<QWidget*>(QString::fromStdString(expected.front()));
        ASSERT_NE(first, nullptr);
        // Collects the toolbar's names in the order Tab would meet them. The chain holds other
        // widgets too, such as the table, and those are stepped over.
        Names met;
        auto* widget = first;
        do {
            if (const auto name = widget->objectName().toStdString(); std::ranges::find(expected, name) != expected.end())
                met.push_back(name);
            // The chain is a ring, so following it leads back to the search field. The loop has to
            // run once before its test, as it starts on the widget that also ends it.
            widget = widget->nextInFocusChain();
        } while (widget != first);
        EXPECT_EQ(met, expected) << "route " << static_cast<int>(route);
        // Every button's help is its label. Too narrow for them all, the buttons drop their words (the
        // help keeps them) so the search field still shows its whole prompt; wide enough, they show them.
        const auto prefix = expected.front().substr(0, expected.front().size() - std::string("Search").size());
        // The prefix is the search field's name without its last six letters, "groups" or
        // "people", and the other controls' names are built on it.
        auto* search = page->findChild<QLineEdit*>(QString::fromStdString(expected.front()));
        ASSERT_NE(search, nullptr);
        // Looked up anew for each width. A button that is missing stays in the list as null and
        // fails the check in the loop instead of being passed over.
        const auto buttons = [&] {
            std::vector<QPushButton*> found;
            for (const auto* name : {"Add", "Import", "Actions", "Refresh"})
                found.push_back(page->findChild<QPushButton*>(QString::fromStdString(prefix + name)));
            return found;
        };
        // The application's narrowest window, then a wide one.
        for (const int width : {900, 1800}) {
            window->resize(width, window->height());
            TestSupport::settle();
            // The prompt's width is measured in the field's own font, with 16 pixels more for the
            // field's edges, so a prompt that is cut off fails here.
            EXPECT_GE(search->width(), search->fontMetrics().horizontalAdvance(search->placeholderText()) + 16)
                << prefix << " at " << width;
            // A toolbar whose smallest width exceeded 900 would push the window wider, and the
            // check on the search field would then pass for the wrong reason.
            EXPECT_EQ(window->width(), width) << "the toolbar never widens the window";
            for (auto* button : buttons()) {
                ASSERT_NE(button, nullptr) << prefix;
                EXPECT_FALSE(button->toolTip().isEmpty());
                EXPECT_EQ(button->accessibleName(), button->toolTip());
                // At 1800 the button shows the same words as its help; at 900 its text is empty
                // and the words remain in the help and the accessible name.
                EXPECT_EQ(button->text(), width == 1800 ? button->toolTip() : QString()) << prefix << " at " << width;
            }
            grab(*window, "admin-" + prefix + "-" + std::to_string(width) + ".png");
        }
        // The groups page has no such widget. On the staff page it may exist and stay hidden, so
        // what counts is whether it shows.
        if (auto* filter = page->findChild<QWidget*>(QStringLiteral("peopleGroupFilter"))) {
            EXPECT_EQ(filter->isVisibleTo(page), route == Admin::AdminRoute::leerlingen) << "the filter once groups are loaded";
        }
        // Without a school there is nowhere to add or import, so those two are disabled, while
        // refreshing stays possible.
        consoleScreen->workspace()->admin().setSchoolID("");
        TestSupport::settle();
        EXPECT_FALSE(page->findChild<QPushButton*>(QString::fromStdString(prefix + "Add"))->isEnabled());
        EXPECT_FALSE(page->findChild<QPushButton*>(QString::fromStdString(prefix + "Import"))->isEnabled()) << prefix;
        EXPECT_TRUE(page->findChild<QPushButton*>(QString::fromStdString(prefix + "Refresh"))->isEnabled());
        // Both the width and the emptied school belong to this window, so it is given up before
        // the next route is opened.
        window.reset();
    }
}

} // namespace
} // namespace Korvane
