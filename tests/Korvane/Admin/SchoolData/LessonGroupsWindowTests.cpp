// The lesson groups page as the demo board administrator reaches it from the sidebar's console:
// the chosen school's groups with their year and login code, the search, the editor with Save
// kept off until the group is complete, a new group saved through the confirmation, a
// synchronised group with only its order and switches, the editor's confirmations, busy lock and
// people lists, and the page mirrored in Arabic.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Organisation/OrganisationStore.h"
#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Admin/SchoolData/NativeLessonGroupsView.h"

#include "CloudBackend/Server/GroupFunctions.h"
#include "support/QuestionBoxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using TestSupport::grab;

// Drives the real console window against the local in-process backend. The backend is reached
// statically and outlives a single test, so a document a test writes stays for the next one unless
// it is removed: the fixture does this for its own group, and tests that add more clean up
// themselves. Page work finishes through the event loop, so a test waits with `spinUntil` for a
// state and then lets the widgets settle before it looks at them or grabs a picture.
class LessonGroupsWindow : public AdminTesting::AdminWindowTest {
protected:
    // Hides the base's static function of the same name, and gtest calls only this one, so the
    // base's has to be called by hand. If it fails fatally the macro returns here, before the
    // backend is dereferenced below.
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(AdminWindowTest::SetUpTestSuite());
        CloudBackend::registerGroupFunctions(*backend().local);
    }
    void SetUp() override
    {
        AdminWindowTest::SetUp();
        // A group a school information system keeps in step, beside the seeded one.
        auto database = backend().local->firestore("demoschool");
        // Links between documents are stored as reference values, not as path strings, so the path
        // is first turned into a document of this database.
        const auto reference = [&](const std::string& path) { return AnyValue(database->document(path).value()); };
        // "oorsprong" is what sets this group apart from one made by hand: the editor test below
        // finds its name locked, its member lists hidden and its source named. Everything else is
        // filled in as for an ordinary published group of the main location, so it is listed
        // beside the others.
        ASSERT_TRUE(database->document("lesgroepen/somtoday-2b").set(Record{
            {"naam", AnyValue("2B Wiskunde")},
            {"schooljaar", AnyValue("2025/2026")},
            {"order", AnyValue(3)},
            {"inlogcode", AnyValue(true)},
            {"oorsprong", AnyValue("somtoday")},
            {"school", reference("scholen/hoofdlocatie")},
            {"medewerkers", AnyValue::array({reference("medewerkers/medewerker")})},
            {"leerlingen", AnyValue::array({reference("leerlingen/klas1a-01")})},
            {"_fl_meta_", AnyValue::map({{"env", AnyValue("production")}, {"schema", AnyValue("lesgroepen")},
                                         {"status", AnyValue("publish")}, {"locale", AnyValue("demoschool")}})}}));
    }
    void TearDown() override
    {
        // The window goes first, so no page is left showing or loading the group while its
        // document is removed. The base is torn down last, the reverse of `SetUp`.
        window.reset();
        backend().local->firestore("demoschool")->document("lesgroepen/somtoday-2b").remove();
        AdminWindowTest::TearDown();
    }

    // Only the school data screens are registered, which is enough for the one route these tests
    // open.
    void registerScreens(Admin::AdminConsoleDestination& console) override { Admin::registerSchoolDataScreens(console); }
    // The window with the console, the console picked in the sidebar and the lesson groups section
    // picked in its list.
    Admin::NativeLessonGroupsView* openPage()
    {
        // The cast gives null when the route shows some other widget, so each test asserts the
        // result before using it. The page's first load is waited out here, but a load that takes
        // too long is not reported: tests that need a row wait for that row as well.
        auto* page = qobject_cast<Admin::NativeLessonGroupsView*>(openRoute(Admin::AdminRoute::lesgroepen));
        if (page) spinUntil([&] { return !page->loading(); });
        TestSupport::settle();
        return page;
    }
    // The listed group's button whose name line reads `name`.
    static QPushButton* rowOf(Admin::NativeLessonGroupsView& page, const QString& name)
    {
        // Rows are matched on the whole visible name, and the first match wins. Null means no such
        // row at this moment, which lets the function serve as the condition of a wait. The tests
        // look a row up again after a wait or a search instead of keeping the button.
        for (auto* row : page.rowButtons())
            if (line(row, "lessonGroupName") == name) return row;
        return nullptr;
    }
    static QString line(QPushButton* row, const char* name)
    {
        // A missing row or label reads as an empty text, so `line(rowOf(...))` can be nested
        // inside a wait: while the row is absent its code has size 0, not 6, and the wait goes on.
        auto* label = row ? row->findChild<QLabel*>(QLatin1String(name)) : nullptr;
        return label ? label->text() : QString();
    }
    // Answers the next question box with the button of that text, once it shows.
    static void answerNextQuestion(QString buttonText, bool* asked)
    {
        // Must be armed before the click or key that raises the question. The box holds up that
        // call until it is answered, so only a timer already running can press the button from
        // within. It looks once, after 50 ms; without a box by then `asked` stays as it was. The
        // pointer is used when the timer fires, so the flag must still exist then.
        QTimer::singleShot(50, [buttonText, asked] {
            const auto [question, button] = TestSupport::visibleQuestion(buttonText);
            if (!question) return;
            *asked = true;
            button->click();
        });
    }
    // What a question box asked before it was answered.
    struct Question {
        bool asked = false;
        QString title;
        QString message;
    };
    // Answers the next question box with the button of that text, noting what it asked.
    static void answerNextQuestion(QString buttonText, Question* seen)
    {
        // The same single look as the overload above, with the texts kept too. They are copied
        // before the click, because the click closes the box they are read from.
        QTimer::singleShot(50, [buttonText, seen] {
            const auto [question, button] = TestSupport::visibleQuestion(buttonText);
            if (!question) return;
            *seen = {true, question->text(), question->informativeText()};
            button->click();
        });
    }
    QString text(std::string_view key) const { return QString::fromStdString(l10n->text(key)); }
    // Opens the editor of the listed group `id`, its people loaded.
    Admin::NativeLessonGroupEditor* openEditor(Admin::NativeLessonGroupsView& page, std::string_view id)
    {
        // After a save or at opening the rows may still be loading, so the group is waited for
        // before it is opened. If it never shows, nothing is opened and the result is whatever
        // editor the page has, null when there is none; callers assert on it.
        spinUntil([&] { return std::ranges::any_of(page.rows(), [&](const auto& row) { return row.id == id; }); });
        for (const auto& row : page.rows())
            if (row.id == id) page.open(row);
        auto* editor = page.editor();
        if (editor) spinUntil([&] { return !editor->loading(); });
        TestSupport::settle();
        return editor;
    }
    Record stored(std::string_view path) const
    {
        // Reads the backend directly, past the page and the model, so it proves what was written
        // and not what is shown. A document that does not exist and a failed read both give an
        // empty record, which is why tests check `empty()` to see that a group is gone.
        auto snapshot = backend().local->firestore("demoschool")->document(path).get();
        return snapshot && snapshot->exists() ? snapshot->data() : Record{};
    }
};

// Covers the list from top to bottom: the rows and their lines, the late login code, the search,
// and opening an editor by pressing a row.
TEST_F(LessonGroupsWindow, ListsTheSchoolsGroupsWithTheirCodesAndSearches)
{
    auto* page = openPage();
    ASSERT_NE(page, nullptr) << "the lesgroepen route shows its page, not the placeholder";
    ASSERT_TRUE(spinUntil([&] { return rowOf(*page, "Leesclub (inlogcode)") != nullptr; }));
    auto* leesclub = rowOf(*page, "Leesclub (inlogcode)");
    auto* synced = rowOf(*page, "2B Wiskunde");
    ASSERT_NE(synced, nullptr);
    EXPECT_EQ(line(leesclub, "lessonGroupYear"), QStringLiteral("2025/2026"));
    // Codes are not part of the rows' own load, so the name can be there before its code. The row
    // is looked up anew on each pass, and any code of six characters will do, since its value is
    // not fixed.
    EXPECT_TRUE(spinUntil([&] { return line(rowOf(*page, "Leesclub (inlogcode)"), "lessonGroupCode").size() == 6; }))
        << "the published group with login codes shows its code: " << line(rowOf(*page, "Leesclub (inlogcode)"), "lessonGroupCode").toStdString();
    // A row is a button of its lines, the code selectable to copy it; no table with headers of its own.
    leesclub = rowOf(*page, "Leesclub (inlogcode)");
    auto* code = leesclub->findChild<QLabel*>(QStringLiteral("lessonGroupCode"));
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(code->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(page->findChild<QTableWidget*>(), nullptr);
    // `findChild` without a name gives the first label it meets, so this also pins the heading as
    // the page's first label. A label added before it would make this fail.
    EXPECT_NE(page->findChild<QLabel*>()->text().toStdString().find(l10n->text("SHARED.NAVIGATION.INLOGCODES")), std::string::npos);
    const auto picture = grab(*window, "admin-lesson-groups.png");
    // The picture is of the whole window, so the row's corner is mapped into window coordinates
    // first. Counting ink there shows that the row was really painted and not merely created.
    EXPECT_GT(TestSupport::inkPixels(picture, QRect(leesclub->mapTo(window.get(), QPoint()), leesclub->size())), 100);

    // The blanks around the term and its case must not matter: " 2b " has to find "2B Wiskunde",
    // while "Leesclub (inlogcode)" holds no "2b" and drops out, leaving one row.
    page->searchField()->setText(QStringLiteral(" 2b "));
    EXPECT_EQ(page->rowButtons().size(), 1);
    // Both groups have the year "2025/2026" and neither name contains "2025/", so two rows can
    // only come from a search in the year.
    page->searchField()->setText(QStringLiteral("2025/"));
    EXPECT_EQ(page->rowButtons().size(), 2) << "the school year is searched too";
    page->searchField()->setText(QStringLiteral("geen-groep"));
    EXPECT_EQ(page->rowButtons().size(), 0);
    EXPECT_FALSE(page->findChild<QLabel*>(QStringLiteral("lessonGroupsEmpty"))->isVisible())
        << "a search without hits is no school without groups";

    // Pressing a row opens its editor.
    page->searchField()->clear();
    TestSupport::settle();
    // The button is looked up after the search is cleared, since the searches above have changed
    // which rows are listed.
    QTest::mouseClick(rowOf(*page, "2B Wiskunde"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return page->editor() != nullptr; }));
    bool asked = false;
    // Escape takes the same way out as Close and raises its question, so the answer has to be
    // armed before the key is pressed.
    answerNextQuestion(QString::fromStdString(l10n->text("COMMON.CLOSE")), &asked);
    QTest::keyClick(page->editor(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return page->editor() == nullptr; }));
}

// A failed load shows its reason on a red retry button over the rows of the load before; with no
// school chosen the load is refused the same way, never passed off as a school without groups.
// The console's notices stay off this list.
TEST_F(LessonGroupsWindow, AFailedLoadShowsARetryOverTheEarlierRowsAndNoSchoolIsAFailedLoad)
{
    auto* page = openPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return rowOf(*page, "2B Wiskunde") != nullptr; }));
    // The number of rows is the yardstick for the rest of the test: kept after the failed reload,
    // the same after the retry, and back again once the school is chosen anew.
    const auto listed = page->rowButtons().size();
    auto& admin = consoleScreen->workspace()->admin();
    // Both widgets are looked up once and followed through the failure and the retry, so the page
    // has to show and hide them in place instead of making new ones on each load.
    auto* failure = page->findChild<QPushButton*>(QStringLiteral("lessonGroupsFailure"));
    auto* empty = page->findChild<QLabel*>(QStringLiteral("lessonGroupsEmpty"));
    ASSERT_TRUE(failure && empty);
    EXPECT_FALSE(failure->isVisible());
    const auto unavailable = QString::fromStdString(l10n->text("FILE.UNAVAILABLE"));

    admin.setNotice(std::string("Lesgroep opgeslagen"));
    TestSupport::settle();
    // Looks through all labels of the page instead of one by name, so a notice line anywhere on it
    // would be caught.
    for (auto* label : page->findChildren<QLabel*>())
        EXPECT_NE(label->text(), QStringLiteral("Lesgroep opgeslagen")) << "no notice line on the list";
    admin.setNotice(std::nullopt);

    // The chosen school drops out of the model's schools: a reload fails and keeps the rows.
    const auto schools = admin.schools();
    // The school id stays chosen here and only the list it is looked up in becomes empty. That
    // makes the load fail without changing school, so the same page and its rows remain.
    admin.setSchools({});
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("lessonGroupsRefresh")), Qt::LeftButton);
    // Waiting for the end of loading alone could pass before the reload has begun; the visible
    // button shows that this load has ended and has failed.
    ASSERT_TRUE(spinUntil([&] { return !page->loading() && failure->isVisible(); }));
    TestSupport::settle();
    grab(*window, "admin-lesson-groups-failed.png");
    EXPECT_EQ(failure->text(), unavailable);
    EXPECT_EQ(page->rowButtons().size(), listed) << "the rows of the load before stay";
    EXPECT_FALSE(empty->isVisible());

    // The retry loads again once the school is back.
    admin.setSchools(schools);
    QTest::mouseClick(failure, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !page->loading() && !failure->isVisible(); }));
    EXPECT_EQ(page->rowButtons().size(), listed);

    // No school chosen: the load is asked and refused, shown as the failure it is. The console
    // builds the screen afresh for another school, so it is looked up again.
    const auto school = admin.schoolID();
    // From here on `page`, `failure` and `empty` may point at a screen that is gone. The lambdas
    // below ask the console for its current screen on every call instead.
    admin.setSchoolID({});
    const auto shown = [&] { return qobject_cast<Admin::NativeLessonGroupsView*>(consoleScreen->currentScreen()); };
    // Gives the retry button only when a current page exists, has finished loading and shows the
    // failure; in every other state it gives null. It can thus be both the condition of the wait
    // and the way to the button's text.
    const auto failed = [&] {
        auto* now = shown();
        auto* button = now ? now->findChild<QPushButton*>(QStringLiteral("lessonGroupsFailure")) : nullptr;
        return now && !now->loading() && button && button->isVisible() ? button : nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return failed() != nullptr; }));
    EXPECT_EQ(failed()->text(), unavailable);
    EXPECT_TRUE(shown()->rowButtons().empty()) << "another school's rows never stay";
    EXPECT_FALSE(shown()->findChild<QLabel*>(QStringLiteral("lessonGroupsEmpty"))->isVisible()) << "no school is no school without groups";
    admin.setSchoolID(school);
    // The current screen is checked for null on each pass, because the console replaces it when
    // the school changes and may have none of this kind for a moment.
    ASSERT_TRUE(spinUntil([&] { return shown() && !shown()->loading() && shown()->rowButtons().size() == listed; }));
}

// The new-group button is the plus image alone, named for assistive technology; the search field
// carries no prompt of its own.
TEST_F(LessonGroupsWindow, TheNewGroupButtonIsThePlusImageAndTheSearchHasNoPrompt)
{
    auto* page = openPage();
    ASSERT_NE(page, nullptr);
    auto* add = page->addButton();
    EXPECT_TRUE(add->text().isEmpty());
    EXPECT_FALSE(add->icon().isNull());
    // With no text on the button, the accessible name is the only wording a screen reader gets, so
    // it must be the editor's title for a new group.
    EXPECT_EQ(add->accessibleName().toStdString(), l10n->text("BEWERK_LESGROEP_DIALOG.TITLE_NEW"));
    EXPECT_TRUE(page->searchField()->placeholderText().isEmpty());
    grab(*window, "admin-lesson-groups-toolbar.png");
}

// Calls the fetch on its own, without the page, to pin its behaviour once the scope it was made
// with has ended.
TEST_F(LessonGroupsWindow, TheCodeFetchAsksTheBackendOnlyWhileTheConsolesScopeLives)
{
    ASSERT_NE(openPage(), nullptr);
    // A copy of the scope under an owner of its own, so the test can end it while the console
    // stays open. The fetch must not keep the scope alive, or the `reset` below would end nothing.
    auto scope = std::make_shared<const Admin::AdminScope>(*consoleScreen->workspace()->admin().scope());
    const auto fetch = Admin::lessonGroupCodeFetch(scope);
    const auto live = fetch({"somtoday-2b"});
    ASSERT_TRUE(live.has_value());
    EXPECT_TRUE(live->contains("vernieuwOp")) << "while the scope lives the backend answers";
    scope.reset();
    const auto gone = fetch({"somtoday-2b"});
    // An ended scope gives a successful but empty answer, not an error, so a late fetch during
    // closing shows no failure. Compare the call above, where the same id does bring "vernieuwOp".
    ASSERT_TRUE(gone.has_value()) << "a fetch outliving the console is no failure";
    EXPECT_TRUE(gone->empty()) << "and asks the backend nothing";
}

// Follows a new group from an empty form to its stored document, filling in one requirement at a
// time, and then opens the synchronised group to see what its editor withholds.
TEST_F(LessonGroupsWindow, ANewGroupIsSavedOnlyWhenCompleteAndSynchronisedGroupsKeepTheirMembers)
{
    auto* page = openPage();
    ASSERT_NE(page, nullptr);
    // Taken before the editor opens, since the count of loaded rows is the order a new group gets:
    // with two groups loaded, it starts at order 2.
    const auto before = page->rows().size();
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    auto* editor = page->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    TestSupport::settle();
    EXPECT_EQ(editor->form().order, static_cast<std::int64_t>(before)) << "a new group goes after the loaded ones";
    editor->nameField()->setText(QStringLiteral("Techniek 1A"));
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "no teacher and no purpose yet";
    auto* teachers = editor->teacherList();
    ASSERT_GT(teachers->count(), 0);
    // Teachers are picked by name, not by position, so other staff in the list do not matter.
    // Setting the check state from code stands in for the user's tick and must reach the form the
    // same way.
    for (int index = 0; index < teachers->count(); ++index)
        if (teachers->item(index)->text().contains(QStringLiteral("Mira"))) teachers->item(index)->setCheckState(Qt::Checked);
    // Index 1 is the purpose without a login code: the pupils are chosen by hand and "inlogcode"
    // is stored as false, as checked below. Index 2 would hide the pupils, as a later test shows.
    editor->purposeField()->setCurrentIndex(1);
    editor->yearField()->setText(QStringLiteral("2025"));
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "a single year is no school year";
    editor->yearField()->setText(QStringLiteral("2025/2026"));
    editor->pupilSearch()->setText(QStringLiteral("Noah"));
    // The search must leave exactly one pupil, because the next line ticks item 0 without looking
    // at its name. The search is then cleared, and the one stored pupil at the end shows that the
    // choice outlived it.
    ASSERT_EQ(editor->pupilList()->count(), 1);
    editor->pupilList()->item(0)->setCheckState(Qt::Checked);
    editor->pupilSearch()->clear();
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_EQ(editor->deleteButton(), nullptr) << "a new group has nothing to delete";
    grab(*editor, "admin-lesson-group-editor.png");

    // While the console works on something else the whole form waits, the typed fields too.
    std::promise<void> release;
    // A shared future can be copied along with the lambda that captures it, which a plain one
    // cannot.
    auto held = release.get_future().share();
    // The job waits until this thread calls `set_value` further down, so it has to run on another
    // thread; on this one the test would hang. What it returns changes nothing in the model, so
    // the busy state is the only effect.
    ASSERT_TRUE(consoleScreen->workspace()->admin().performWithScope([held]() -> Admin::AdminResult<Admin::NativeAdminModel::Apply> {
        held.wait();
        return [](Admin::NativeAdminModel&) {};
    }));
    TestSupport::settle();
    // The list's type is written out because its elements are pointers to different widget
    // classes, from which a common type cannot be deduced.
    for (QWidget* field : std::initializer_list<QWidget*>{editor->nameField(), editor->yearField(), editor->purposeField(),
                                                          editor->teacherList(), editor->saveButton()})
        EXPECT_FALSE(field->isEnabled()) << field->objectName().toStdString();
    release.set_value();
    ASSERT_TRUE(spinUntil([&] { return !consoleScreen->workspace()->admin().busy(); }));
    EXPECT_TRUE(editor->nameField()->isEnabled());
    EXPECT_TRUE(editor->saveButton()->isEnabled());

    bool asked = false;
    answerNextQuestion(QString::fromStdString(l10n->text("COMMON.SAVE")), &asked);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // Can be checked straight after the click, since the click returns only once the question has
    // been answered.
    EXPECT_TRUE(asked);
    ASSERT_TRUE(spinUntil([&] { return page->editor() == nullptr; }));
    // The sheet closes before the reloaded list is in, so the new row needs a wait of its own.
    ASSERT_TRUE(spinUntil([&] { return !page->loading() && rowOf(*page, "Techniek 1A") != nullptr; }));
    std::string created;
    // The id is given while saving and is not known to the test, so the group is found back by the
    // name it was saved under.
    for (const auto& row : page->rows())
        if (Admin::recordName(row.data, row.id) == "Techniek 1A") created = row.id;
    const auto data = stored("lesgroepen/" + created);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data.at("inlogcode"), AnyValue(false));
    EXPECT_EQ(data.at("leerlingen").arrayValue()->size(), 1u);

    // A synchronised group: name and year locked, no member lists, the source named.
    for (const auto& row : page->rows())
        if (row.id == "somtoday-2b") page->open(row);
    editor = page->editor();
    ASSERT_NE(editor, nullptr);
    // Its people are read as for any group, and Save waits for them.
    EXPECT_TRUE(editor->loading());
    // Checked before the event loop runs again: a wait in between could let the people finish
    // loading and this state would be missed. `openEditor` waits for just that, so it is not used
    // here.
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    TestSupport::settle();
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_FALSE(editor->nameField()->isEnabled());
    EXPECT_FALSE(editor->teacherList()->isVisible());
    auto* note = editor->findChild<QLabel*>(QStringLiteral("lessonGroupSynced"));
    ASSERT_NE(note, nullptr);
    // The stored source is "somtoday" in lower case while the note must read "Somtoday", so the
    // raw value will not do.
    EXPECT_TRUE(note->text().contains(QStringLiteral("Somtoday")));
    grab(*editor, "admin-lesson-group-synced.png");
    asked = false;
    answerNextQuestion(QString::fromStdString(l10n->text("COMMON.CLOSE")), &asked);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(asked) << "closing always asks";
    ASSERT_TRUE(spinUntil([&] { return page->editor() == nullptr; }));
    // The fixture removes only its own group; left behind, this one would be listed in later tests
    // too.
    backend().local->firestore("demoschool")->document("lesgroepen/" + created).remove();
}

// The editor offers only the people a lesson group may take: a draft staff member and one switched
// off stay out of the lists, a published one with any other "isActive" value is offered.
TEST_F(LessonGroupsWindow, TheEditorOffersOnlyPublishedActivePeople)
{
    auto database = backend().local->firestore("demoschool");
    const auto school = AnyValue(database->document("scholen/hoofdlocatie").value());
    const struct {
        const char* id;
        const char* collection;
        const char* first;
        const char* status;
        // `nullopt` leaves the field out of the document altogether, which is not the same as
        // false: Fenna has no "isActive" and is offered. Only a boolean false switches a person
        // off, so Tess with the text "false" is offered as well.
        std::optional<AnyValue> active;
        bool offered;
    } people[] = {
        {"concept-dora", "medewerkers", "Dora", "draft", std::nullopt, false},
        {"uit-ivo", "medewerkers", "Ivo", "publish", AnyValue(false), false},
        {"tekst-tess", "medewerkers", "Tess", "publish", AnyValue("false"), true},
        {"actief-pim", "medewerkers", "Pim", "publish", AnyValue(true), true},
        {"concept-lot", "leerlingen", "Lotje", "draft", std::nullopt, false},
        {"uit-bram", "leerlingen", "Brammetje", "publish", AnyValue(false), false},
        {"actief-fenna", "leerlingen", "Fenna", "publish", std::nullopt, true},
    };
    for (const auto& person : people) {
        const bool staff = std::string_view(person.collection) == "medewerkers";
        Record data{{"naam", AnyValue(std::string(person.first) + " Proef")},
                    {"voornaam", AnyValue(person.first)},
                    {"achternaam", AnyValue("Proef")},
                    {"_fl_meta_", AnyValue::map({{"env", AnyValue("production")},
                                                 {"schema", AnyValue(person.collection)},
                                                 {"status", AnyValue(person.status)},
                                                 {"locale", AnyValue("demoschool")}})}};
        // Staff and pupils are tied to a school through different fields. Everyone gets a valid
        // link to the chosen school, so that the status or "isActive" is the only reason left for
        // someone to be missing.
        if (staff) {
            data["hoofdvestiging"] = school;
            data["alleVestigingen"] = AnyValue::array({school});
        } else {
            data["school"] = school;
        }
        if (person.active) data["isActive"] = *person.active;
        ASSERT_TRUE(database->document(std::string(person.collection) + "/" + person.id).set(data));
    }
    // A shared pointer runs its deleter even when it holds null, so this cleans up whenever the
    // test function is left, also by a failing assertion further down. It is declared after the
    // database and the people it uses, and is therefore destroyed before them.
    const std::shared_ptr<void> cleanUp(nullptr, [&](void*) {
        for (const auto& person : people) database->document(std::string(person.collection) + "/" + person.id).remove();
    });
    auto* page = openPage();
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    auto* editor = page->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    TestSupport::settle();
    // The blank after the first name keeps a longer name from matching: "Pim " does not match a
    // label such as "Pimmetje Proef".
    const auto listed = [](QListWidget* list, const char* first) {
        for (int index = 0; index < list->count(); ++index)
            if (list->item(index)->text().startsWith(QString::fromLatin1(first) + QLatin1Char(' '))) return true;
        return false;
    };
    for (const auto& person : people) {
        // Compared for equality with the expectation, so a person wrongly offered fails just like
        // one wrongly left out, and the failure names the person's id.
        auto* list = std::string_view(person.collection) == "medewerkers" ? editor->teacherList() : editor->pupilList();
        EXPECT_EQ(listed(list, person.first), person.offered) << person.id;
    }
    grab(*editor, "admin-lesson-group-editor-people.png");
    bool asked = false;
    answerNextQuestion(QString::fromStdString(l10n->text("COMMON.CLOSE")), &asked);
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return page->editor() == nullptr; }));
}

// Staff and pupils are listed as the school's people load, each by its "naam" or else its id, never
// by name parts of its own; the pupils' header counts every chosen pupil, also those the search
// hides, and a login-code purpose hides the pupils and lets go of them.
TEST_F(LessonGroupsWindow, TheEditorListsPeopleAsLoadedAndThePurposeDecidesThePupils)
{
    auto database = backend().local->firestore("demoschool");
    const auto school = AnyValue(database->document("scholen/hoofdlocatie").value());
    const auto meta = [](const char* schema) {
        return AnyValue::map({{"env", AnyValue("production")},
                              {"schema", AnyValue(schema)},
                              {"status", AnyValue("publish")},
                              {"locale", AnyValue("demoschool")}});
    };
    // Name parts that would sort and read otherwise than the stored "naam", and a pupil without one.
    ASSERT_TRUE(database->document("medewerkers/zz-aaron")
                    .set(Record{{"naam", AnyValue("Aaron Zwart")},
                                {"voornaam", AnyValue("Zora")},
                                {"achternaam", AnyValue("Zwart")},
                                {"hoofdvestiging", school},
                                {"alleVestigingen", AnyValue::array({school})},
                                {"_fl_meta_", meta("medewerkers")}}));
    ASSERT_TRUE(database->document("leerlingen/aa-bep")
                    .set(Record{{"voornaam", AnyValue("Bep")},
                                {"achternaam", AnyValue("Proef")},
                                {"school", school},
                                {"_fl_meta_", meta("leerlingen")}}));
    const std::shared_ptr<void> cleanUp(nullptr, [&](void*) {
        database->document("medewerkers/zz-aaron").remove();
        database->document("leerlingen/aa-bep").remove();
    });
    auto* page = openPage();
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    auto* editor = page->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    TestSupport::settle();

    auto& admin = consoleScreen->workspace()->admin();
    // Finds the item by the id it carries under `Qt::UserRole`, because the visible text is the
    // thing under test. An id that is not listed gives an empty text, which fails the comparison.
    const auto labelOf = [](QListWidget* list, const QString& id) {
        for (int index = 0; index < list->count(); ++index)
            if (list->item(index)->data(Qt::UserRole).toString() == id) return list->item(index)->text().toStdString();
        return std::string();
    };
    // The name parts of this person would give "Zora Zwart", so "Aaron Zwart" can only come from
    // the stored "naam". The pupil has the parts "Bep" and "Proef" but no "naam" and must show as
    // the bare id.
    EXPECT_EQ(labelOf(editor->teacherList(), QStringLiteral("zz-aaron")), "Aaron Zwart");
    EXPECT_EQ(labelOf(editor->pupilList(), QStringLiteral("aa-bep")), "aa-bep");
    const struct {
        QListWidget* list;
        const char* collection;
    } lists[] = {{editor->teacherList(), "medewerkers"}, {editor->pupilList(), "leerlingen"}};
    for (const auto& [list, collection] : lists) {
        // Loads the same people a second time with the console's own scope and selection and takes
        // that order as the expectation. Nothing is sorted here, so an editor that sorts for
        // itself would differ. Ids are compared, so two people with the same name could not hide a
        // swap.
        const auto loaded = Admin::loadPeople(*admin.scope(), collection, Admin::OrganisationSelection::of(admin));
        ASSERT_TRUE(loaded.has_value()) << collection;
        std::vector<std::string> expected;
        for (const auto& person : *loaded)
            expected.push_back(person.id);
        std::vector<std::string> shown;
        for (int index = 0; index < list->count(); ++index)
            shown.push_back(list->item(index)->data(Qt::UserRole).toString().toStdString());
        EXPECT_EQ(shown, expected) << collection << " are listed in the order they load";
    }

    // Two pupils chosen through the search: the one it hides stays chosen and counted.
    auto* pupilsTitle = editor->findChild<QLabel*>(QStringLiteral("lessonGroupPupilsTitle"));
    ASSERT_NE(pupilsTitle, nullptr);
    // The second search replaces the first, so Noah is hidden while Sem is ticked. Both ids in the
    // form and the count of 2 show that choices are kept apart from the visible items.
    for (const auto* name : {"Noah", "Sem"}) {
        editor->pupilSearch()->setText(QString::fromLatin1(name));
        ASSERT_EQ(editor->pupilList()->count(), 1) << name;
        editor->pupilList()->item(0)->setCheckState(Qt::Checked);
    }
    EXPECT_EQ(editor->form().students, (std::set<std::string>{"klas2a-01", "klas2a-02"}));
    EXPECT_EQ(pupilsTitle->text().toStdString(),
              l10n->text("BEWERK_LESGROEP_DIALOG.MEMBERS.STUDENTS", {{"count", "2"}}));
    editor->pupilSearch()->clear();

    // Index 2 is the purpose with a login code. Switching to it must empty the form's pupils and
    // not just hide the list, or pupils nobody can see would be saved.
    editor->purposeField()->setCurrentIndex(2);
    TestSupport::settle();
    EXPECT_FALSE(editor->pupilList()->isVisible()) << "pupils join with the code";
    EXPECT_TRUE(editor->teacherList()->isVisible());
    EXPECT_TRUE(editor->form().students.empty());
    EXPECT_TRUE(editor->form().loginCode);
    editor->purposeField()->setCurrentIndex(1);
    TestSupport::settle();
    EXPECT_TRUE(editor->pupilList()->isVisible());
    EXPECT_FALSE(editor->form().loginCode);
    // Going back to index 1 shows the pupils again, but Noah and Sem must not return: no item is
    // ticked and the header is back at 0.
    for (int index = 0; index < editor->pupilList()->count(); ++index)
        EXPECT_EQ(editor->pupilList()->item(index)->checkState(), Qt::Unchecked) << "nobody is chosen again";
    EXPECT_EQ(pupilsTitle->text().toStdString(),
              l10n->text("BEWERK_LESGROEP_DIALOG.MEMBERS.STUDENTS", {{"count", "0"}}));
    EXPECT_TRUE(editor->nameField()->placeholderText().isEmpty());

    Question closing;
    answerNextQuestion(text("COMMON.CLOSE"), &closing);
    QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(closing.asked);
    ASSERT_TRUE(spinUntil([&] { return page->editor() == nullptr; }));
}

// Close, Save and Delete each ask first and a cancel changes nothing; a busy console locks the
// sheet, Close included, and a save started then does nothing; a save or delete that succeeds
// closes the sheet without a notice of its own.
TEST_F(LessonGroupsWindow, TheEditorAsksBeforeEveryWayOutAndWaitsForABusyConsole)
{
    auto database = backend().local->firestore("demoschool");
    const auto reference = [&](const std::string& path) { return AnyValue(database->document(path).value()); };
    // A group without "oorsprong", so its name can be edited and it can be deleted, unlike the
    // synchronised one. It has a teacher and a year and its list of pupils is empty.
    ASSERT_TRUE(database->document("lesgroepen/proef-3c")
                    .set(Record{{"naam", AnyValue("3C Proef")},
                                {"schooljaar", AnyValue("2025/2026")},
                                {"order", AnyValue(4)},
                                {"inlogcode", AnyValue(false)},
                                {"school", reference("scholen/hoofdlocatie")},
                                {"medewerkers", AnyValue::array({reference("medewerkers/medewerker")})},
                                {"leerlingen", AnyValue(AnyValue::Array{})},
                                {"_fl_meta_", AnyValue::map({{"env", AnyValue("production")},
                                                             {"schema", AnyValue("lesgroepen")},
                                                             {"status", AnyValue("publish")},
                                                             {"locale", AnyValue("demoschool")}})}}));
    const std::shared_ptr<void> cleanUp(nullptr, [&](void*) { database->document("lesgroepen/proef-3c").remove(); });
    auto* page = openPage();
    ASSERT_NE(page, nullptr);
    auto& admin = consoleScreen->workspace()->admin();
    auto* editor = openEditor(*page, "proef-3c");
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->deleteButton(), nullptr);

    // Closing asks even with nothing changed; its cancel keeps the sheet.
    Question closing;
    answerNextQuestion(text("COMMON.CANCEL"), &closing);
    QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(closing.asked);
    EXPECT_EQ(closing.title, text("GROUP_PAGE.AI_POLICY.UNSAVED"));
    TestSupport::settle();
    // The same pointer, so the sheet stayed open and was not closed and opened anew.
    EXPECT_EQ(page->editor(), editor);

    // A busy console: every field, Close and Save wait, and a save that starts anyway writes nothing.
    editor->nameField()->setText(QStringLiteral("  3C Proef nieuw "));
    // The new name is typed before the console becomes busy, so Save was available and its later
    // lock can only come from the busy state.
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    std::promise<void> release;
    auto held = release.get_future().share();
    // As in the test of the new group, the job waits on another thread until it is released, this
    // time with an empty `Apply` as its result.
    ASSERT_TRUE(admin.performWithScope([held]() -> Admin::AdminResult<Admin::NativeAdminModel::Apply> {
        held.wait();
        return Admin::NativeAdminModel::Apply{};
    }));
    TestSupport::settle();
    for (QWidget* control :
         std::initializer_list<QWidget*>{editor->closeButton(), editor->saveButton(), editor->deleteButton(),
                                         editor->nameField(), editor->yearField(), editor->teacherList()})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    // Called directly, since the disabled button would swallow a click. No answer is armed, so the
    // call must return without asking; a question here would hold up the test before the job is
    // released.
    editor->save();
    release.set_value();
    ASSERT_TRUE(spinUntil([&] { return !admin.busy(); }));
    TestSupport::settle();
    EXPECT_EQ(page->editor(), editor) << "the save during the other operation did nothing";
    // The field still holds the new name at this point, so the old one in the backend shows that
    // nothing was written.
    EXPECT_EQ(stored("lesgroepen/proef-3c").at("naam"), AnyValue("3C Proef"));
    EXPECT_TRUE(editor->closeButton()->isEnabled());

    // Saving asks under the trimmed name; its cancel writes nothing.
    Question saving;
    answerNextQuestion(text("COMMON.CANCEL"), &saving);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(saving.asked);
    // The field holds "  3C Proef nieuw " with its blanks; the question must already show the name
    // as it will be stored.
    EXPECT_EQ(saving.title, QStringLiteral("3C Proef nieuw"));
    TestSupport::settle();
    EXPECT_EQ(page->editor(), editor);
    EXPECT_EQ(stored("lesgroepen/proef-3c").at("naam"), AnyValue("3C Proef"));

    // An earlier notice is put in place first. Without it, an empty notice afterwards would not
    // show whether the save clears what was there; the delete below does the same.
    admin.setNotice(std::string("Eerder bericht"));
    answerNextQuestion(text("COMMON.SAVE"), &saving);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return page->editor() == nullptr; }));
    // Read as soon as the sheet is gone, so the write has to be finished before the editor closes.
    EXPECT_EQ(stored("lesgroepen/proef-3c").at("naam"), AnyValue("3C Proef nieuw"));
    EXPECT_EQ(admin.notice(), std::nullopt) << "a save says nothing of its own";
    EXPECT_EQ(admin.error(), std::nullopt);

    // Deleting asks with the group's name; its cancel keeps the group, its confirmation removes it.
    ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
    // The earlier sheet closed with the save, so `editor` has to be fetched again before it is
    // used.
    editor = openEditor(*page, "proef-3c");
    ASSERT_NE(editor, nullptr);
    Question deleting;
    answerNextQuestion(text("COMMON.CANCEL"), &deleting);
    QTest::mouseClick(editor->deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(deleting.asked);
    EXPECT_EQ(deleting.title, text("LESGROEPEN.ACTIONS.DELETE_LOGIN_CODE"));
    // The question's title is fixed wording and the group's name stands in the message, the other
    // way round from saving. It is the name saved just before, so the sheet was opened on fresh
    // data.
    EXPECT_EQ(deleting.message, QStringLiteral("3C Proef nieuw"));
    TestSupport::settle();
    EXPECT_EQ(page->editor(), editor);
    EXPECT_FALSE(stored("lesgroepen/proef-3c").empty());
    admin.setNotice(std::string("Eerder bericht"));
    answerNextQuestion(text("COMMON.DELETE"), &deleting);
    QTest::mouseClick(editor->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return page->editor() == nullptr; }));
    EXPECT_TRUE(stored("lesgroepen/proef-3c").empty());
    EXPECT_EQ(admin.notice(), std::nullopt) << "a delete says nothing of its own";
}

TEST_F(LessonGroupsWindow, InArabicThePageIsMirrored)
{
    // Chosen before the page is opened, so the page is built from right to left from the start.
    // The assertion stops the test if the direction did not change, since the positions below
    // would then mean nothing.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* page = openPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return rowOf(*page, "2B Wiskunde") != nullptr; }));
    TestSupport::settle();
    grab(*window, "admin-lesson-groups-ar.png");
    auto* search = page->searchField();
    // Global coordinates, so the comparison holds whether or not the two widgets share a parent.
    EXPECT_LT(page->addButton()->mapToGlobal(QPoint()).x(), search->mapToGlobal(QPoint()).x())
        << "the new-group button trails on the left";
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    ASSERT_NE(page->editor(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return !page->editor()->loading(); }));
    TestSupport::settle();
    grab(*page->editor(), "admin-lesson-group-editor-ar.png");
    // Save has to begin left of the name field's middle. For a field starting at 100 and 300 wide
    // the middle is 250, so a Save button at 120 passes and one at 320, as in a layout from left
    // to right, does not.
    EXPECT_LT(page->editor()->saveButton()->mapToGlobal(QPoint()).x(),
              page->editor()->nameField()->mapToGlobal(QPoint()).x() + page->editor()->nameField()->width() / 2);
}

} // namespace
} // namespace Korvane
