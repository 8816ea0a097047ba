// The console's video library as a board administrator of Demoschool reaches it: the route
// `videos` picked in the section list, the selected school's videos, a school change that never
// shows the old school's rows, and the seeded quiz opened in the quiz author, grown to three pages
// and previewed in the video exercise sheet; the author mirrored in Arabic. Each grabbed.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Content/Quiz/NativeQuizAuthorView.h"
#include "Korvane/Admin/Content/Videos/NativeVideoEditor.h"
#include "Korvane/Admin/Content/Videos/NativeVideoFolderPicker.h"
#include "Korvane/Admin/Content/Videos/VideoMedia.h"
#include "Korvane/Admin/Content/Videos/NativeVideoAdminView.h"
#include "Korvane/Admin/Organisation/AdminField.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Forms/NativeTemplateFields.h"
#include "Korvane/Admin/Content/Quiz/NativeQuizQuestionAuthor.h"
#include "Korvane/Knowledge/NativeVideoExerciseView.h"
#include "Korvane/Surveys/SurveySchema.h"
#include "support/FakeOllamaServer.h"

#include "CloudBackend/Server/QuizTranslationFunctions.h"
#include "DesktopCore/JSONValue.h"
#include "CloudBackend/Server/VideoContentFunctions.h"

#include <future>
#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QPushButton>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QSpinBox>
#include <QMessageBox>
#include <QToolButton>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using namespace SessionTesting;
using TestSupport::grab;

// A model server that answers a quiz with each of its texts given in English too, so a reply
// always matches whatever quiz the author sent.
DesktopCore::AnyValue withEnglish(const DesktopCore::AnyValue& value, std::string_view key = {})
{
    // Only a string under one of these keys is translated. A string under another key, such as
    // name, value or correctAnswer, reaches the final return unchanged, which is why an answer
    // still matches its choice afterwards.
    static const std::set<std::string_view> texts{"title", "titel", "beschrijving", "description", "text"};
    if (const auto* words = value.stringValue(); words && texts.contains(key))
        return DesktopCore::AnyValue(DesktopCore::AnyValue::Map{{"en", DesktopCore::AnyValue("EN " + *words)}});
    // Each member is walked with its own name as key, since that name is how the string branch
    // recognises a text. A title that is already a language map is walked too, and its nl and en
    // entries stay as they are because those names are not in the set.
    if (const auto* map = value.mapValue()) {
        DesktopCore::AnyValue::Map out;
        for (const auto& [name, member] : *map) out.emplace(name, withEnglish(member, name));
        return DesktopCore::AnyValue(std::move(out));
    }
    if (const auto* list = value.arrayValue()) {
        DesktopCore::AnyValue::Array out;
        // Neither key passed here is among the texts, so a plain string in a list is left alone,
        // while a map in it is still walked. A choice with value verdampt and text X keeps its
        // value and gets the text {en: "EN X"}.
        for (const auto& entry : *list) out.push_back(withEnglish(entry, key == "choices" ? "choices" : ""));
        return DesktopCore::AnyValue(std::move(out));
    }
    return value;
}

TestSupport::FakeOllamaReply translatedQuiz(const TestSupport::FakeOllamaRequest& request)
{
    // The quiz sits two layers deep: the body is JSON, the second message's content is a string
    // that holds JSON again, and quizJson is a member of that inner document.
    const auto body = DesktopCore::JSONValue::parse(request.body);
    const auto* messages = body ? (*body)["messages"] : nullptr;
    const auto* content = messages ? (*messages)[1]->operator[]("content") : nullptr;
    // A request of another shape is answered with status 400, so the test sees a failed
    // translation instead of an empty quiz.
    if (!content || !content->stringValue()) return TestSupport::FakeOllamaReply::json("{}", 400);
    const auto asked = DesktopCore::JSONValue::parse(*content->stringValue());
    const auto* quiz = asked ? (*asked)["quizJson"] : nullptr;
    if (!quiz) return TestSupport::FakeOllamaReply::json("{}", 400);
    // The reply is wrapped the way the request was: the translated quiz goes under proposed, is
    // turned into a JSON string, and that string becomes the message's content. Putting the object
    // there directly would change the type of content.
    DesktopCore::AnyValue::Map answer{{"proposed", withEnglish(quiz->anyValue())}};
    const auto proposed = DesktopCore::JSONValue::fromAny(DesktopCore::AnyValue(std::move(answer)));
    DesktopCore::JSONValue::Object message{{"content", DesktopCore::JSONValue(proposed.jsonString())}};
    DesktopCore::JSONValue::Object reply{{"message", DesktopCore::JSONValue(std::move(message))}, {"done", DesktopCore::JSONValue(true)}};
    return TestSupport::FakeOllamaReply::json(DesktopCore::JSONValue(std::move(reply)).jsonString());
}

// Fixture for the tests that drive the library inside the console window. backend() is reached
// from static functions and shared by the suite, so a function registered on it stays in force
// until another registration replaces it. Opening the library only starts a load: a test has to
// spin until loading() is false before it reads records() or opens an editor.
class VideoLibraryWindow : public AdminTesting::AdminWindowTest {
protected:
    // This static function hides the base class's one of the same name, so the base has to be
    // called by hand. It goes first because the registration below needs the backend to be there.
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(AdminWindowTest::SetUpTestSuite());
        CloudBackend::registerVideoContentFunctions(backend().local, "");
    }
    void registerScreens(Admin::AdminConsoleDestination& console) override { Admin::registerVideoLibrary(console); }

    // Returns the screen while its first load may still be running. Callers check the pointer and
    // then wait for the rows.
    Admin::NativeVideoAdminView* openLibrary() { return routeScreen<Admin::NativeVideoAdminView>(Admin::AdminRoute::videos); }
    static std::vector<std::string> ids(const Admin::NativeVideoAdminView& library)
    {
        std::vector<std::string> made;
        for (const auto& record : library.records()) made.push_back(record.id);
        return made;
    }
};

// One long walk through a single question: its answer, its choices, a second language, its type,
// its place and its removal. Each step starts from the state the step before left behind, so
// reordering the steps or dropping one that restores a value changes what later checks find.
TEST_F(VideoLibraryWindow, TheQuestionEditorWritesChoicesAndTheCorrectAnswerAsAPersonEditsThem)
{
    auto* library = openLibrary();
    ASSERT_NE(library, nullptr);
    // The row count is awaited together with the end of loading, so a list that is idle but still
    // empty does not pass.
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && library->records().size() == 3; }));
    auto* editor = library->openEditor(library->records().front());
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    auto* author = editor->quizAuthor();
    ASSERT_NE(author, nullptr) << "the exercise's author stands in the processing section";
    TestSupport::settle();
    // The page's section opens from its header; its first question (one answer, "verdampt" correct) from its row.
    QTest::mouseClick(author->pageSection(0)->findChild<QToolButton*>(QStringLiteral("pageToggle")), Qt::LeftButton);
    // The question's row lies in the page's body, which starts collapsed, so this click works only
    // after the toggle above it.
    QTest::mouseClick(author->pageSection(0)->findChild<QPushButton*>(QStringLiteral("question:0")), Qt::LeftButton);
    TestSupport::settle();
    auto* question = author->questionEditor();
    ASSERT_NE(question, nullptr) << "a question row opens its editor";
    EXPECT_TRUE(author->questionSheet()->isVisible()) << "in a sheet of its own";
    EXPECT_EQ(qobject_cast<QPushButton*>(question->findChild<QWidget*>(QStringLiteral("questionPrevious")))->text().toStdString(),
              l10n->text("ADMIN.VIDEOS.VIDEO_FORM.PREVIOUS"));
    EXPECT_EQ(qobject_cast<QPushButton*>(question->findChild<QWidget*>(QStringLiteral("addChoice")))->text().toStdString(),
              l10n->text("NATIVE.SURVEY_AUTHOR.ADD_CHOICE")) << "the button names what a new question's first choice is called";
    // Looks the widget up through the author's present question editor on every call. The editor
    // can be replaced, as it is when the question moves, and a pointer kept from before would then
    // dangle.
    const auto child = [&](const QString& name) { return author->questionEditor()->findChild<QWidget*>(name); };
    // Reads the question from the author's edits and not from the widgets, so the checks below
    // prove that an edit was written through.
    const auto stored = [&] { return author->edits().question(0, 0); };
    EXPECT_FALSE(child(QStringLiteral("questionPrevious"))->isEnabled()) << "the first question has no predecessor";
    EXPECT_TRUE(child(QStringLiteral("questionNext"))->isEnabled());
    EXPECT_TRUE(qobject_cast<QPushButton*>(child(QStringLiteral("answer:0")))->isChecked()) << "the stored answer is marked";
    // Both deletes act at once, so both look destructive, as the page's own Delete does.
    const auto destructive = author->pageSection(0)->findChild<QWidget*>(QStringLiteral("pageDelete"))->styleSheet();
    // Compared with the page's own Delete button instead of a fixed style, so a change of the
    // destructive look needs no change here.
    for (const auto* name : {"questionDelete", "removeChoice:0"})
        EXPECT_EQ(child(QString::fromLatin1(name))->styleSheet(), destructive) << name;

    // The second choice has the value bevriest. What is stored as the answer is the choice's
    // value, not the text shown for it.
    QTest::mouseClick(qobject_cast<QPushButton*>(child(QStringLiteral("answer:1"))), Qt::LeftButton);
    EXPECT_EQ(stored().at("correctAnswer"), DesktopCore::AnyValue("bevriest"));
    // The marked choice ends in a filled check, the others in an empty circle.
    TestSupport::settle();
    // Row 0 held the seeded answer, so its empty circle also shows that marking row 1 cleared the
    // earlier mark: the question takes one answer.
    for (const auto& [row, symbol] : {std::pair{0, "circle"}, std::pair{1, "checkmark.circle.fill"}, std::pair{2, "circle"}}) {
        auto* mark = child(QStringLiteral("answer:%1").arg(row))->findChild<QLabel*>(QStringLiteral("answerMark"));
        ASSERT_NE(mark, nullptr) << row;
        // The property names the symbol that was asked for. The check on the pixmap is separate
        // because a right name does not prove that anything was drawn.
        EXPECT_EQ(mark->property("symbol").toString().toStdString(), symbol) << row;
        EXPECT_FALSE(mark->pixmap().isNull()) << row;
    }
    EXPECT_EQ(author->questionSheet()->windowTitle().toStdString(), l10n->text("ADMIN.VIDEOS.VIDEO_FORM.PROCESSING"));
    // Each choice and the question's title are labelled above their fields, so the label stays once
    // there is text.
    const auto fieldLabel = [](QWidget* input) {
        auto* labelled = input ? qobject_cast<Admin::AdminField*>(input->parentWidget()) : nullptr;
        // The fallback text keeps a missing field a readable mismatch in the comparison instead of
        // a null dereference.
        return labelled ? labelled->labelText()->text().toStdString() : std::string("(no labelled field)");
    };
    auto* third = qobject_cast<QLineEdit*>(child(QStringLiteral("choice:2")));
    ASSERT_NE(third, nullptr);
    // Typed keys are inserted at the cursor, so the old text has to be selected first to be
    // replaced.
    third->selectAll();
    QTest::keyClicks(third, QStringLiteral("Het wordt ijs"));
    TestSupport::settle();
    for (const auto* name : {"choice:0", "choice:2", "questionTitle"}) {
        EXPECT_EQ(fieldLabel(child(QString::fromLatin1(name))), l10n->text("NATIVE.SURVEY_AUTHOR.TITLE")) << name;
        // The question's title is a QPlainTextEdit, for which this cast gives null, so the
        // placeholder check covers the two choices only.
        if (auto* line = qobject_cast<QLineEdit*>(child(QString::fromLatin1(name)))) {
            EXPECT_TRUE(line->placeholderText().isEmpty()) << name;
        }
    }
    EXPECT_EQ(fieldLabel(child(QStringLiteral("questionName"))), l10n->text("NATIVE.SURVEY_AUTHOR.NAME"));
    EXPECT_TRUE(child(QStringLiteral("questionName"))->inputMethodHints() & Qt::ImhNoPredictiveText)
        << "a name is not corrected";
    auto* titleField = child(QStringLiteral("questionTitle"));
    EXPECT_TRUE(titleField->parentWidget()->isVisibleTo(author->questionSheet()));
    // Searches from the widget that holds the choice's field. A delete button placed elsewhere in
    // the editor would not be a descendant of it.
    EXPECT_TRUE(
        child(QStringLiteral("choice:2"))->parentWidget()->isAncestorOf(child(QStringLiteral("removeChoice:2"))))
        << "a choice's delete stands beside its field";
    // Choice 2 becomes {value: verdwijnt, text: Het wordt ijs}. The value is what correctAnswer
    // refers to, so changing it along with the text would cut an answer loose from its choice.
    EXPECT_EQ(Admin::questionChoices(stored())[2], (DesktopCore::AnyValue(DesktopCore::AnyValue::Map{
                                                        {"value", DesktopCore::AnyValue("verdwijnt")}, {"text", DesktopCore::AnyValue("Het wordt ijs")}})))
        << "a text edit keeps the choice's value";
    QTest::mouseClick(qobject_cast<QPushButton*>(child(QStringLiteral("addChoice"))), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_EQ(Admin::questionChoices(stored()).size(), 4u);
    // The new choice's value is read back instead of being spelled out, so the check does not
    // depend on how such values are made up.
    const auto added = *Admin::questionChoices(stored())[3]["value"]->stringValue();
    EXPECT_EQ(qobject_cast<QPushButton*>(child(QStringLiteral("answer:3")))->accessibleName().toStdString(), added)
        << "a new choice is listed under its value until it has a text";

    // In English the title becomes a language map and the Dutch text stays.
    auto* languages = author->findChild<QComboBox*>(QStringLiteral("quizLanguage"));
    const int english = languages->findData(QStringLiteral("en"));
    EXPECT_EQ(languages->itemText(english), QStringLiteral("Engels")) << "named in the interface language";
    languages->setCurrentIndex(english);
    // setCurrentIndex does not emit activated, which Qt sends only for a choice made by a person.
    // The signal is therefore emitted by hand, and the same pair of calls returns wherever these
    // tests pick from a combo box that acts on activated.
    Q_EMIT languages->activated(english);
    TestSupport::settle();
    ASSERT_NE(author->questionEditor(), nullptr) << "the editor stays open in the other language";
    // Fetched again after the language change, like everything read through child. Until an
    // English title exists the field shows the Dutch one, so the text is selected and replaced
    // below, not appended to.
    auto* title = qobject_cast<QPlainTextEdit*>(child(QStringLiteral("questionTitle")));
    EXPECT_EQ(title->toPlainText(), QStringLiteral("Wat gebeurt er met water als de zon erop schijnt?")) << "the Dutch text until written";
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("What happens to water in the sun?"));
    // The copy needs a name because written points into it. Taking the pointer from a temporary
    // would leave it dangling on the next line.
    const auto afterTitle = stored();
    const auto* written = afterTitle.at("title").mapValue();
    ASSERT_NE(written, nullptr);
    // The title was a plain string before. Writing in English turns it into a map with the typed
    // text under en and the former string under nl.
    EXPECT_EQ(written->at("en"), DesktopCore::AnyValue("What happens to water in the sun?"));
    EXPECT_EQ(written->at("nl"), DesktopCore::AnyValue("Wat gebeurt er met water als de zon erop schijnt?"));
    TestSupport::settle();
    grab(*author->questionSheet(), "admin-quiz-question.png");
    // A long title makes its field taller rather than scrolling inside a fixed box.
    const int shortTitle = title->height();
    title->setPlainText(QStringLiteral("Wat gebeurt er\nmet water\nals de zon\nerop schijnt\nen het daarna vriest?"));
    TestSupport::settle();
    EXPECT_GT(title->height(), shortTitle) << "five lines stand higher than one";
    grab(*author->questionSheet(), "admin-quiz-question-long-title.png");
    // Setting the text of the field also edits the question, so the five-line title is taken back
    // once its height has been measured.
    title->setPlainText(QStringLiteral("What happens to water in the sun?"));

    // A free-text answer stands in a labelled field, without a placeholder, that grows with its text.
    auto* kind = qobject_cast<QComboBox*>(child(QStringLiteral("questionKind")));
    const int free = kind->findData(QStringLiteral("text"));
    kind->setCurrentIndex(free);
    Q_EMIT kind->activated(free);
    TestSupport::settle();
    auto* answer = qobject_cast<QPlainTextEdit*>(child(QStringLiteral("answerText")));
    ASSERT_NE(answer, nullptr);
    // The answer chosen among the choices survives the change to free text and appears as its
    // value, bevriest.
    EXPECT_EQ(answer->toPlainText(), QStringLiteral("bevriest"));
    EXPECT_TRUE(answer->placeholderText().isEmpty());
    auto* labelled = qobject_cast<Admin::AdminField*>(answer->parentWidget());
    ASSERT_NE(labelled, nullptr);
    EXPECT_EQ(labelled->labelText()->text().toStdString(), l10n->text("NATIVE.SURVEY_AUTHOR.CORRECT_ANSWER"));
    const int shortAnswer = answer->height();
    // Six lines go past the field's least height of three, so it has to grow. The stored answer is
    // compared too, which shows that the line breaks are kept.
    answer->setPlainText(QStringLiteral("een\ntwee\ndrie\nvier\nvijf\nzes"));
    TestSupport::settle();
    EXPECT_GT(answer->height(), shortAnswer) << "six lines stand higher than the fewest three";
    EXPECT_EQ(stored().at("correctAnswer"), DesktopCore::AnyValue("een\ntwee\ndrie\nvier\nvijf\nzes"));
    // Put back because the step for the yes/no type expects to find the old text bevriest.
    answer->setPlainText(QStringLiteral("bevriest"));

    // A type change keeps the answer; the yes/no switch reads the old text as off and writes a Boolean.
    const int boolean = kind->findData(QStringLiteral("boolean"));
    kind->setCurrentIndex(boolean);
    Q_EMIT kind->activated(boolean);
    TestSupport::settle();
    // The choices are hidden and not removed, so the widget is still found and its visibility is
    // what has to be checked.
    EXPECT_FALSE(child(QStringLiteral("choices"))->isVisible()) << "no choices for a yes/no question";
    EXPECT_EQ(stored().at("correctAnswer"), DesktopCore::AnyValue("bevriest"));
    auto* flag = qobject_cast<QCheckBox*>(child(QStringLiteral("answerFlag")));
    ASSERT_NE(flag, nullptr);
    EXPECT_FALSE(flag->isChecked());
    // A check box reacts only on its indicator and label, and the centre of a stretched one can
    // miss both. Half the height from the left and top hits the indicator: with a height of 20
    // that is the point (10, 10).
    QTest::mouseClick(flag, Qt::LeftButton, {}, QPoint(flag->height() / 2, flag->height() / 2));
    EXPECT_EQ(stored().at("correctAnswer"), DesktopCore::AnyValue(true));
    QTest::mouseClick(qobject_cast<QPushButton*>(child(QStringLiteral("removeAnswer"))), Qt::LeftButton);
    TestSupport::settle();
    // Removing the answer takes the key out of the question. An empty or false value would still
    // count as an answer here.
    EXPECT_FALSE(stored().contains("correctAnswer"));
    EXPECT_TRUE(child(QStringLiteral("createAnswer"))->isVisible()) << "without an answer the create button returns";

    // Moving the question replaces the sheet by one on its new place.
    const QPointer<QDialog> firstSheet = author->questionSheet();
    QTest::mouseClick(qobject_cast<QPushButton*>(child(QStringLiteral("questionNext"))), Qt::LeftButton);
    TestSupport::settle();
    // The button moves the question itself, so the selection follows it from place 0 to place 1 on
    // the same page.
    EXPECT_EQ(author->edits().selection(), (Admin::QuestionSelection{0, 1}));
    ASSERT_NE(author->questionEditor(), nullptr);
    // A QPointer turns null only when its object is destroyed, so this proves that the old sheet
    // is gone and not merely hidden.
    EXPECT_TRUE(firstSheet.isNull());
    EXPECT_TRUE(child(QStringLiteral("questionPrevious"))->isEnabled());
    QTest::mouseClick(qobject_cast<QPushButton*>(child(QStringLiteral("questionDelete"))), Qt::LeftButton);
    TestSupport::settle();
    EXPECT_EQ(author->questionEditor(), nullptr) << "deleting closes the editor";
    EXPECT_EQ(author->edits().selection(), std::nullopt);

    // Escape closes the sheet and clears the selection; the edits stay in the video's values.
    QTest::mouseClick(author->pageSection(0)->findChild<QPushButton*>(QStringLiteral("question:0")), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_NE(author->questionSheet(), nullptr);
    QTest::keyClick(author->questionSheet(), Qt::Key_Escape);
    TestSupport::settle();
    EXPECT_EQ(author->questionSheet(), nullptr);
    EXPECT_EQ(author->edits().selection(), std::nullopt);
    EXPECT_EQ(editor->processingDocument(), author->document());
    // Ends the dialog with done because reject is the way that asks about unsaved changes, and
    // this video has many. The edits are not stored.
    editor->done(QDialog::Rejected);
}

// The author on its own, over a bare document: what each count of pages and questions allows.
TEST_F(VideoLibraryWindow, TheQuizAuthorsSectionsFollowThePagesAndTheirLimits)
{
    Admin::QuizDocument stored;
    Admin::NativeQuizAuthorView author(Admin::emptyQuiz(), *l10n);
    // Plays the host's part by keeping the last document it was told about. stored is declared
    // before the author and so outlives it, which the capture by reference requires.
    QObject::connect(&author, &Admin::NativeQuizAuthorView::documentChanged, [&](const Admin::QuizDocument& changed) { stored = changed; });
    author.resize(640, 900);
    author.show();
    TestSupport::settle();
    // Only for a page that exists: pageSection gives null past the last page, and this lambda
    // dereferences what it gets.
    const auto button = [&](int page, const char* name) { return author.pageSection(page)->findChild<QPushButton*>(QString::fromLatin1(name)); };
    const auto sectionCount = [&] {
        // Counts by asking for one section after the other until there is none, so it measures
        // what the view shows and not what the document holds.
        int count = 0;
        while (author.pageSection(count)) ++count;
        return count;
    };
    // Without pages: the fields, a disabled preview and the add-page button, no section.
    EXPECT_EQ(sectionCount(), 0);
    EXPECT_FALSE(author.previewButton()->isEnabled());
    EXPECT_TRUE(author.addPageButton()->isEnabled());
    EXPECT_EQ(author.addPageButton()->text().toStdString(), l10n->text("NATIVE.SURVEY_AUTHOR.PAGE"));
    QTest::mouseClick(author.addPageButton(), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_EQ(sectionCount(), 1);
    EXPECT_TRUE(stored.contains("pages")) << "the first edit stores the document";
    EXPECT_FALSE(author.previewButton()->isEnabled()) << "a page without a question fails the check";
    // isVisibleTo asks whether the body would show if the author did, so the answer depends on the
    // section alone and not on the window's state.
    EXPECT_FALSE(author.pageSection(0)->findChild<QWidget*>(QStringLiteral("pageBody"))->isVisibleTo(&author)) << "collapsed at first";
    EXPECT_FALSE(button(0, "pagePrevious")->isEnabled());
    EXPECT_FALSE(button(0, "pageNext")->isEnabled());

    // Three questions on the first page, one on the second, titled in Dutch.
    for (int question = 0; question < 3; ++question) author.addQuestion("radiogroup", 0);
    QTest::mouseClick(author.addPageButton(), Qt::LeftButton);
    // The page index counts from 0, so this question goes to the page that was just added.
    author.addQuestion("boolean", 1);
    TestSupport::settle();
    // Adding a question opens its sheet at once. It is closed here so that the selection is empty
    // and the clicks below start from the author itself.
    if (author.questionSheet()) author.questionSheet()->reject();
    TestSupport::settle();
    EXPECT_TRUE(author.previewButton()->isEnabled());
    // With two pages the first can only move on and the second only back.
    EXPECT_EQ(button(0, "pageNext")->isEnabled(), true);
    EXPECT_EQ(button(1, "pageNext")->isEnabled(), false);
    EXPECT_EQ(button(1, "pagePrevious")->isEnabled(), true);

    // A question's place and whether each of its two move buttons should be enabled.
    struct Case {
        int page;
        int question;
        bool previous;
        bool next;
    };
    // Moving stays within a page. Question 0 of page 1 is alone there, so both buttons are off
    // although page 0 has questions before it. On page 0, with three questions, the middle one can
    // go both ways and the outer ones only inwards.
    for (const auto& [page, question, previous, next] : {Case{0, 1, true, true}, Case{0, 0, false, true}, Case{0, 2, true, false}, Case{1, 0, false, false}}) {
        SCOPED_TRACE(testing::Message() << page << ":" << question);
        // The name built here lives until the end of the full expression, which is long enough for
        // button to copy it.
        QTest::mouseClick(button(page, QStringLiteral("question:%1").arg(question).toLatin1().constData()), Qt::LeftButton);
        TestSupport::settle();
        ASSERT_NE(author.questionEditor(), nullptr);
        EXPECT_EQ(author.questionEditor()->findChild<QWidget*>(QStringLiteral("questionPrevious"))->isEnabled(), previous);
        EXPECT_EQ(author.questionEditor()->findChild<QWidget*>(QStringLiteral("questionNext"))->isEnabled(), next);
        author.questionSheet()->reject();
        TestSupport::settle();
        EXPECT_EQ(author.edits().selection(), std::nullopt);
    }

    // In English the Dutch texts show until a field is written; writing adds "en" beside "nl".
    author.setLanguage("en");
    TestSupport::settle();
    auto* pageTitle = author.pageSection(0)->findChild<QLineEdit*>(QStringLiteral("pageTitle"));
    // Typed while the author is in English, so the title is stored under en only.
    QTest::keyClicks(pageTitle, QStringLiteral("Start"));
    EXPECT_EQ(author.edits().pageTitle(0), "Start");
    author.setLanguage("nl");
    // The fallback runs one way. English shows the Dutch text while it has none of its own, but
    // Dutch does not show a text that was written only in English.
    EXPECT_EQ(author.edits().pageTitle(0), "");
    EXPECT_EQ(button(0, "question:0")->text().toStdString(), l10n->text("NATIVE.SURVEY_AUTHOR.TITLE"));

    // Deleting the first page takes its questions at once and renumbers the next section.
    QTest::mouseClick(author.pageSection(0)->findChild<QToolButton*>(QStringLiteral("pageToggle")), Qt::LeftButton);
    TestSupport::settle();
    QTest::mouseClick(button(0, "pageDelete"), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_EQ(sectionCount(), 1);
    // Of the four questions, three stood on the deleted page, so one is left. No question was
    // asked before the deletion.
    EXPECT_EQ(author.edits().questionCount(), 1u);
    // The former second page now carries number 1, so the headings follow a page's place.
    EXPECT_TRUE(author.pageSection(0)->findChild<QToolButton*>(QStringLiteral("pageToggle"))->text().endsWith(QStringLiteral(" 1")));
    EXPECT_EQ(stored, author.document());
    grab(author, "admin-quiz-author-sections.png");

    // The limits: 100 pages stop the add-page button, 200 questions every add menu.
    Admin::QuizEdits full(Admin::emptyQuiz());
    // Filled through QuizEdits in one go and handed over as a finished document, which spares
    // building the sections anew for each page and question.
    for (int page = 0; page < 100; ++page) full.addPage();
    // The remainder alternates between pages 0 and 1, giving them 100 and 99 questions. The limit
    // of 200 therefore has to be counted over the whole quiz, as no single page comes near it.
    for (int question = 0; question < 199; ++question) full.addQuestion("text", question % 2, "Vraag", "Optie");
    author.setDocument(full.document());
    TestSupport::settle();
    EXPECT_FALSE(author.addPageButton()->isEnabled());
    EXPECT_TRUE(button(5, "addQuestion")->isEnabled()) << "199 questions leave room for one";
    // This is question 200. It goes to page 7, which had none, and shuts the add menus of the
    // other pages as well.
    author.addQuestion("text", 7);
    TestSupport::settle();
    if (author.questionSheet()) author.questionSheet()->reject();
    TestSupport::settle();
    // Samples the first page, the page that took the last question, one in the middle and the last
    // one.
    for (const int page : {0, 7, 50, 99}) EXPECT_FALSE(button(page, "addQuestion")->isEnabled()) << page;
}

// The editing operations reached through the author itself: the host is told, and the sections show the result.
TEST_F(VideoLibraryWindow, TheQuizAuthorsOperationsReachTheHostAndItsSections)
{
    using Map = DesktopCore::AnyValue::Map;
    // The starting quiz has page Eerste with questions A and B and page Tweede with question C. It
    // is never changed itself: each case builds its author from a copy of its document, so the
    // cases do not depend on their order.
    Admin::QuizEdits start(Admin::emptyQuiz());
    start.addPage();
    start.addPage();
    start.setPageTitle(0, "Eerste");
    start.setPageTitle(1, "Tweede");
    start.addQuestion("text", 0, "Vraag A", "");
    start.addQuestion("boolean", 0, "Vraag B", "");
    start.addQuestion("text", 1, "Vraag C", "");
    // Reads a title only when it is a plain string. A missing title or a language map gives an
    // empty text, which then fails the comparison.
    const auto questionTitle = [](const Map& question) { const auto found = question.find("title");
        const auto* text = found == question.end() ? nullptr : found->second.stringValue();
        return text ? *text : std::string(); };
    // Each case names an operation, runs it on a fresh author, and checks the author, its sections
    // and the document the host was last given.
    const struct {
        const char* what;
        std::function<void(Admin::NativeQuizAuthorView&)> act;
        std::function<void(const Admin::NativeQuizAuthorView&, const Admin::QuizDocument&)> check;
    } cases[] = {
        {"movePage",
         [](auto& author) { author.movePage(0, +1); },
         [](const auto& author, const auto& stored) {
             EXPECT_EQ(author.pageTitle(0), "Tweede");
             // Page 0 moves one place on, so the two titles change places. The host's copy is read
             // for the other page, so both sides are covered.
             EXPECT_EQ(Admin::QuizEdits(stored).pageTitle(1), "Eerste");
         }},
        {"removePage",
         [](auto& author) { author.removePage(0); },
         [](const auto& author, const auto&) {
             // Both the document and the view have to lose the page. A section left behind would
             // offer editing for a page that no longer exists.
             EXPECT_EQ(author.pages().size(), 1u);
             EXPECT_EQ(author.pageSection(1), nullptr);
         }},
        {"setPageTitle",
         [](auto& author) { author.setPageTitle(1, "Slot"); },
         [](const auto& author, const auto& stored) {
             EXPECT_EQ(Admin::QuizEdits(stored).pageTitle(1), "Slot");
             // The lambda's parameter is auto, which makes the call dependent, so the template
             // keyword is required before findChild.
             EXPECT_EQ(author.pageSection(1)->template findChild<QLineEdit*>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Slot"));
         }},
        {"setFieldText",
         [](auto& author) { author.setFieldText("titel", "Quiz"); },
         [](const auto& author, const auto& stored) {
             EXPECT_EQ(author.fieldText("titel"), "Quiz");
             EXPECT_EQ(Admin::QuizEdits(stored).fieldText("titel"), "Quiz");
         }},
        {"settings",
         [](auto& author) { author.settings(Admin::QuizDocument{{"showProgressBar", DesktopCore::AnyValue("top")}, {"pages", DesktopCore::AnyValue::array({})}}); },
         [](const auto& author, const auto& stored) {
             EXPECT_TRUE(author.settings().contains("showProgressBar"));
             // The settings handed in carry an empty pages list on purpose. Both pages remain, so
             // settings cannot wipe the questions.
             EXPECT_EQ(Admin::QuizEdits(stored).pages().size(), 2u) << "the pages are the author's own";
         }},
        {"moveQuestion",
         [](auto& author) { author.moveQuestion(0, 0, +1); },
         [&](const auto& author, const auto&) {
             EXPECT_EQ(questionTitle(author.question(0, 1)), "Vraag A");
             // The selection moves with the question. It would otherwise point at Vraag B, which
             // has taken place 0.
             EXPECT_EQ(author.edits().selection(), (Admin::QuestionSelection{0, 1}));
         }},
        {"removeQuestion",
         [](auto& author) { author.removeQuestion(0, 1); },
         [](const auto& author, const auto&) {
             EXPECT_EQ(author.pageSection(0)->template findChild<QPushButton*>(QStringLiteral("question:1")), nullptr);
             EXPECT_EQ(author.edits().selection(), std::nullopt);
         }},
        {"setQuestion",
         [](auto& author) { author.setQuestion(1, 0, Map{{"type", DesktopCore::AnyValue("text")}, {"name", DesktopCore::AnyValue("q")}, {"title", DesktopCore::AnyValue("Nieuw")}}); },
         [](const auto& author, const auto&) {
             // The row takes its text from the replaced question, so the section is refreshed and
             // not only the document.
             EXPECT_EQ(author.pageSection(1)->template findChild<QPushButton*>(QStringLiteral("question:0"))->text(), QStringLiteral("Nieuw"));
         }},
        {"updatePage",
         [](auto& author) { author.updatePage(1, [](Map& page) { page["elements"] = DesktopCore::AnyValue::array({}); }); },
         [](const auto& author, const auto& stored) {
             // A place without a question gives an empty map, so emptiness is how a missing
             // question is told here.
             EXPECT_TRUE(author.question(1, 0).empty());
             EXPECT_TRUE(Admin::QuizEdits(stored).question(1, 0).empty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts empty for every case, so the comparison below fails if an operation changes the
        // author without telling the host.
        Admin::QuizDocument stored;
        Admin::NativeQuizAuthorView author(start.document(), *l10n);
        QObject::connect(&author, &Admin::NativeQuizAuthorView::documentChanged, [&](const Admin::QuizDocument& changed) { stored = changed; });
        author.resize(640, 900);
        author.show();
        TestSupport::settle();
        c.act(author);
        TestSupport::settle();
        EXPECT_EQ(stored, author.document()) << "the host holds every change";
        c.check(author, stored);
    }
}

// Covers the path from the button through the backend function to a model server, first with an
// answer, then with no server to reach, then with refusals from the function itself. The quiz
// after the first run is the reference for all later ones.
TEST_F(VideoLibraryWindow, TheProcessingSectionTranslatesTheWholeQuizThroughTheBackend)
{
    TestSupport::FakeOllamaServer ollama;
    // One model is listed for the lookup. Chat requests are answered by translatedQuiz, which
    // works from the quiz in the request, so no fixed translation has to match the seed.
    ollama.script("api/tags", TestSupport::FakeOllamaReply::json(R"({"models":[{"name":"vertaal-model"}]})"));
    ollama.respond("api/chat", translatedQuiz);
    // Registered after the server exists, since its address is only known then.
    CloudBackend::registerQuizTranslationFunctions(backend().local, ollama.baseURL());
    auto* library = openLibrary();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && library->records().size() == 3; }));
    auto* editor = library->openEditor(library->records().front());
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    TestSupport::settle();
    ASSERT_TRUE(editor->processingSection()->isVisible()) << "the video has an exercise";
    auto* translate = editor->translateProcessingButton();
    EXPECT_EQ(translate->text().toStdString(), l10n->text("ADMIN.VIDEOS.VIDEO_FORM.AUTO_TRANSLATE_QUIZ_TOOLTIP"));
    ASSERT_TRUE(translate->isEnabled()) << "the stored quiz passes the survey check";
    const auto before = editor->processingDocument();
    QTest::mouseClick(translate, Qt::LeftButton);
    // Checked straight after the click, before the event loop can deliver the answer. An edit made
    // in that time could be overwritten by the translated quiz.
    EXPECT_FALSE(editor->content()->isEnabled()) << "the quiz cannot change while it is translated";
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    EXPECT_FALSE(editor->findChild<QLabel*>(QStringLiteral("editorError"))->isVisible());
    EXPECT_TRUE(editor->dirty());
    const Admin::QuizEdits translated(editor->processingDocument());
    const auto question = translated.question(0, 0);
    // The server sent only the English text, yet both languages are there. The translation is
    // merged into the quiz, and replacing the title by the reply would have lost the Dutch.
    EXPECT_EQ(localizedFieldText(&question.at("title"), "en"), "EN Wat gebeurt er met water als de zon erop schijnt?");
    EXPECT_EQ(localizedFieldText(&question.at("title"), "nl"), "Wat gebeurt er met water als de zon erop schijnt?");
    // The answer is a choice's value and not a text, so it has to come through untranslated to
    // keep pointing at that choice.
    EXPECT_EQ(question.at("correctAnswer"), DesktopCore::AnyValue("verdampt")) << "the answer keeps its choice";
    EXPECT_EQ(translated.pages().size(), Admin::QuizEdits(before).pages().size()) << "the structure stays";
    // The embedded author shows the translated texts.
    auto* author = editor->quizAuthor();
    ASSERT_NE(author, nullptr);
    // The author has to show the new document as well. If it kept the old one, its next edit would
    // write the untranslated quiz back.
    EXPECT_EQ(author->document(), editor->processingDocument());
    auto* languages = author->findChild<QComboBox*>(QStringLiteral("quizLanguage"));
    const int english = languages->findData(QStringLiteral("en"));
    EXPECT_EQ(languages->itemText(english), QStringLiteral("Engels")) << "named in the interface language";
    languages->setCurrentIndex(english);
    Q_EMIT languages->activated(english);
    TestSupport::settle();
    QTest::mouseClick(author->pageSection(0)->findChild<QToolButton*>(QStringLiteral("pageToggle")), Qt::LeftButton);
    TestSupport::settle();
    grab(*editor->processingSection(), "admin-quiz-translated.png");
    EXPECT_TRUE(author->pageSection(0)->findChild<QPushButton*>(QStringLiteral("question:0"))->text().contains(QStringLiteral("EN Wat gebeurt")))
        << "the question rows show the English texts";

    // Without a model server the quiz stays as it was and the editor says so.
    const auto kept = editor->processingDocument();
    // Registering the functions again points the same button at an address that refuses the
    // connection, without a new editor.
    CloudBackend::registerQuizTranslationFunctions(backend().local, TestSupport::FakeOllamaServer::refusingBaseURL());
    QTest::mouseClick(translate, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    EXPECT_TRUE(editor->findChild<QLabel*>(QStringLiteral("editorError"))->isVisible());
    EXPECT_EQ(editor->processingDocument(), kept);

    // A refusal by the backend function reaches the person in the platform's words for a failure,
    // never as the function's own description; the quiz and the changed state stay as they were.
    const auto* error = editor->findChild<QLabel*>(QStringLiteral("editorError"));
    // Three kinds of refusal are tried, each with an internal description that must not show up on
    // the sheet.
    for (const auto code : {CloudBackend::StatusCode::invalidArgument, CloudBackend::StatusCode::permissionDenied,
                            CloudBackend::StatusCode::failedPrecondition}) {
        const auto refusal = CloudBackend::functionsError(code, "interne fout 42");
        // Takes the place of the real function under the same name. The refusal is captured by
        // copy because the handler stays in the registry after this pass of the loop has ended.
        backend().local->functionRegistry().registerFunction(
            "translateQuiz",
            [refusal](const DesktopCore::AnyValue&, const CloudBackend::CallContext&,
                      const CloudBackend::StreamMessageHandler&)
                -> std::expected<DesktopCore::AnyValue, CloudBackend::BackendError> {
                return std::unexpected(refusal);
            });
        // The first translation already made the video dirty, so the state is compared with what
        // it was before the click and not with false.
        const bool dirty = editor->dirty();
        QTest::mouseClick(translate, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
        // The expected words come from userMessage, the function that maps an error to the
        // person's text, so the wording is not repeated here.
        EXPECT_EQ(error->text().toStdString(), userMessage(refusal)) << static_cast<int>(code);
        EXPECT_FALSE(error->text().contains(QStringLiteral("interne fout"))) << static_cast<int>(code);
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(editor->processingDocument(), kept);
        EXPECT_EQ(editor->dirty(), dirty);
    }
    // Leaves through done and so without the question about unsaved changes. The translated quiz
    // is dropped, not stored.
    editor->done(QDialog::Rejected);
}

TEST_F(VideoLibraryWindow, TheExerciseIsEditedInPlaceAndShownOnlyWhileTheVideoHasOne)
{
    auto* library = openLibrary();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && library->records().size() == 3; }));
    auto* editor = library->openEditor(library->records().front());
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    TestSupport::settle();
    // The switches are named after the record's keys, here heeftVerwerking.
    auto* exercise = editor->findChild<QCheckBox*>(QStringLiteral("switch-heeftVerwerking"));
    ASSERT_NE(exercise, nullptr);
    ASSERT_TRUE(exercise->isChecked());
    // Every edit of the author lands in the record at once.
    auto* author = editor->quizAuthor();
    ASSERT_NE(author, nullptr);
    // The count is taken from the seed, so the checks below speak of one page more and not of a
    // fixed number.
    const auto pages = Admin::QuizEdits(editor->processingDocument()).pages().size();
    QTest::mouseClick(author->addPageButton(), Qt::LeftButton);
    // There is no wait between the click and this check: the author's change reaches the editor's
    // values within the click itself.
    EXPECT_EQ(Admin::QuizEdits(editor->processingDocument()).pages().size(), pages + 1) << "bound, not copied";
    EXPECT_TRUE(editor->dirty());
    auto* languages = author->findChild<QComboBox*>(QStringLiteral("quizLanguage"));
    const int english = languages->findData(QStringLiteral("en"));
    EXPECT_EQ(languages->itemText(english), QStringLiteral("Engels")) << "named in the interface language";
    languages->setCurrentIndex(english);
    Q_EMIT languages->activated(english);

    // Off: the author goes, the quiz stays stored; on again it shows the stored quiz afresh, in Dutch.
    exercise->click();
    TestSupport::settle();
    EXPECT_FALSE(editor->processingSection()->isVisible());
    // Switching off removes the author instead of hiding it, so author must not be used from here
    // on.
    EXPECT_EQ(editor->quizAuthor(), nullptr);
    // The page added before is still in the record. Switching the exercise off by mistake
    // therefore loses no work.
    EXPECT_EQ(Admin::QuizEdits(editor->processingDocument()).pages().size(), pages + 1);
    exercise->click();
    TestSupport::settle();
    EXPECT_TRUE(editor->processingSection()->isVisible());
    ASSERT_NE(editor->quizAuthor(), nullptr);
    // English was chosen before the switch went off. The author made afterwards starts in Dutch
    // again, because the language belongs to the author and not to the video.
    EXPECT_EQ(editor->quizAuthor()->edits().language(), "nl");
    EXPECT_EQ(editor->quizAuthor()->edits().pages().size(), pages + 1);

    // The school's subjects are offered, after "no subject".
    auto* subject = editor->subjectPicker();
    ASSERT_NE(subject, nullptr) << "a school's library offers its subjects";
    EXPECT_EQ(subject->itemData(0).toString(), QString());
    // findData gives -1 for a missing entry and 0 would be the entry for no subject, so at least 1
    // means a real subject is offered after it.
    EXPECT_GE(subject->findData(QStringLiteral("wiskunde")), 1);
    const int maths = subject->findData(QStringLiteral("wiskunde"));
    subject->setCurrentIndex(maths);
    Q_EMIT subject->activated(maths);
    EXPECT_EQ(editor->values().at("vak"), DesktopCore::AnyValue("wiskunde"));

    // The order keeps any whole number as typed; anything else leaves none to save.
    auto* order = editor->orderField();
    order->selectAll();
    QTest::keyClicks(order, QStringLiteral("2500000"));
    // The number is compared as a 64-bit integer, so a value stored as text or as a floating-point
    // number would fail here.
    EXPECT_EQ(editor->values().at("order"), DesktopCore::AnyValue(std::int64_t{2500000})) << "no clamping";
    order->selectAll();
    QTest::keyClicks(order, QStringLiteral("12a"));
    // A text that is no whole number takes the key out of the values instead of leaving the last
    // good number there. 2500000 could otherwise be saved while the field shows 12a.
    EXPECT_FALSE(editor->values().contains("order"));
    // The typed text stays in the field so that it can be corrected. Save is off for as long as it
    // stands.
    EXPECT_EQ(order->text(), QStringLiteral("12a"));
    EXPECT_FALSE(editor->findChild<QPushButton*>(QStringLiteral("save"))->isEnabled());
    // The external link's field follows its switch; switching off keeps the stored address.
    auto* external = editor->externalLinkSwitch();
    ASSERT_NE(external, nullptr);
    const bool wasExternal = external->isChecked();
    // Turned on only if it was off, so the rest holds whichever way the seed has it.
    if (!wasExternal) external->click();
    TestSupport::settle();
    ASSERT_TRUE(editor->linkField()->isVisible());
    editor->linkField()->selectAll();
    QTest::keyClicks(editor->linkField(), QStringLiteral("https://video.example.test/water"));
    external->click();
    TestSupport::settle();
    EXPECT_FALSE(editor->linkField()->isVisible());
    // The address and the switch are stored apart. Turning the switch off writes false to
    // isExterneLink and leaves link alone, so turning it on again brings the address back.
    EXPECT_EQ(editor->values().at("link"), DesktopCore::AnyValue("https://video.example.test/water"));
    EXPECT_EQ(editor->values().at("isExterneLink"), DesktopCore::AnyValue(false));
    grab(*editor, "admin-video-editor-processing.png");
    editor->done(QDialog::Rejected);
}

// Goes from the list through the editor to the stored document. The board's two schools are
// visited first, and the way back to hoofdlocatie matters because the video with the seeded quiz
// belongs there.
TEST_F(VideoLibraryWindow, ASchoolChangeReplacesTheRowsAndTheQuizAuthorPreviewsThreePages)
{
    auto* library = openLibrary();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && library->records().size() == 3; }));
    EXPECT_EQ(ids(*library), (std::vector<std::string>{"waterkringloop-oefenen", "breuken-uitgelegd", "veilig-online"}));
    TestSupport::settle();
    grab(*window, "admin-videos.png");

    // The school picker as a person uses it.
    auto* picker = consoleScreen->schoolPicker();
    // Emits activated by hand, as setCurrentIndex alone does not count as a person's choice.
    const auto choose = [picker](const char* school) {
        const int index = picker->findData(QString::fromLatin1(school));
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
    };
    choose("bijlocatie");
    // Checked before the event loop runs again, so the rows are cleared by the change itself and
    // not by the arrival of the new ones.
    EXPECT_TRUE(library->records().empty()) << "the old school's rows go at once";
    // Waits for rows as well as for the end of loading, since the list was just emptied.
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && !library->records().empty(); }));
    EXPECT_EQ(ids(*library), (std::vector<std::string>{"planeten-tour", "samenwerken-in-groepen", "beheer-van-de-klas"}));
    choose("hoofdlocatie");
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && library->records().size() == 3; }));

    auto* editor = library->openEditor(library->records().front());
    ASSERT_NE(editor, nullptr);
    TestSupport::settle();
    grab(*editor, "admin-video-editor.png");
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    auto* author = editor->quizAuthor();
    ASSERT_NE(author, nullptr);
    // Two pages more, each given a question through its section's add menu.
    for (const auto* type : {"radiogroup", "boolean"}) {
        QTest::mouseClick(author->addPageButton(), Qt::LeftButton);
        TestSupport::settle();
        // A new page goes to the end, so its index is the page count less one: 1 on the first pass
        // and 2 on the second.
        const int page = static_cast<int>(author->edits().pages().size()) - 1;
        auto* section = author->pageSection(page);
        ASSERT_NE(section, nullptr);
        QTest::mouseClick(section->findChild<QToolButton*>(QStringLiteral("pageToggle")), Qt::LeftButton);
        // Every section has a menu of its own. The action is triggered directly, which adds the
        // question without opening the menu on screen.
        auto* menu = section->findChild<QMenu*>(QStringLiteral("addQuestionMenu"));
        ASSERT_NE(menu, nullptr);
        for (auto* action : menu->actions())
            if (action->data().toString() == QString::fromLatin1(type)) action->trigger();
        TestSupport::settle();
        ASSERT_NE(author->questionSheet(), nullptr) << "a new question opens at once";
        EXPECT_EQ(author->edits().selection(), (Admin::QuestionSelection{page, 0}));
        // Closes the question's sheet so that the next pass works on the author again.
        author->questionSheet()->reject();
        TestSupport::settle();
    }
    // The seeded quiz has one page and the loop added two.
    ASSERT_EQ(author->edits().pages().size(), 3u);
    EXPECT_TRUE(author->previewButton()->isEnabled()) << "the quiz passes the survey check";
    grab(*editor->processingSection(), "admin-quiz-author.png");

    auto* preview = author->preview();
    ASSERT_NE(preview, nullptr);
    // The preview builds its form in the background, so the form has to exist and the sheet has to
    // be idle before it is grabbed or read.
    ASSERT_TRUE(spinUntil([&] { return preview->form() && !preview->busy(); }));
    TestSupport::settle();
    grab(*preview, "admin-quiz-preview.png");
    EXPECT_EQ(preview->error(), std::nullopt);
    // Kept in a variable of its own, so the lookups below read one and the same definition.
    const auto definition = preview->surveyDefinition();
    ASSERT_TRUE(definition.contains("id"));
    EXPECT_EQ(definition.at("id").stringValue() ? *definition.at("id").stringValue() : "", "preview")
        << "a preview answer must never count as the video's exercise";
    preview->reject();
    TestSupport::settle();
    EXPECT_EQ(author->previewSheet(), nullptr) << "closing the preview leaves it";

    // Save stores the quiz with the video, in its own school.
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    // The order of the two tests matters. A saved sheet can already be deleted, so the library is
    // asked for an editor first, and editor is touched only if one is still there.
    ASSERT_TRUE(spinUntil([&] { return library->findChild<Admin::NativeVideoEditor*>() == nullptr || !editor->isVisible(); }));
    const auto stored = backend().local->firestore("demoschool")->document("videos/waterkringloop-oefenen").get()->data();
    const auto* pages = stored.at("verwerking")["pages"];
    ASSERT_TRUE(pages && pages->arrayValue());
    // Read from the database and not from the list, so the count proves that the added pages were
    // stored.
    EXPECT_EQ(pages->arrayValue()->size(), 3u);
    EXPECT_EQ(Admin::referenceID(&stored.at("school")), "hoofdlocatie");
}

// Filtering comes first and works on all three videos. The deletion then leaves two, and the
// messages are tried with the video that was neither deleted nor needed for the cancelled
// question.
TEST_F(VideoLibraryWindow, TheListFiltersByCategoryAndSearchAndDeletesAfterTheQuestion)
{
    auto* library = openLibrary();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && library->records().size() == 3; }));
    TestSupport::settle();
    auto* list = library->list();
    ASSERT_EQ(list->count(), 3);
    auto* category = library->categoryFilter();
    EXPECT_EQ(category->itemText(0).toStdString(), l10n->text("ADMIN.VIDEOS.ALL_CATEGORIES"));
    // Setting the index is enough for this filter, and no activated signal is needed as it is for
    // the school picker.
    category->setCurrentIndex(category->findData(QStringLiteral("leren")));
    EXPECT_EQ(list->count(), 2) << "the two learning videos";
    library->searchField()->setText(QStringLiteral("  BREUKEN "));
    ASSERT_EQ(list->count(), 1) << "title searched, case and blanks ignored";
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("breuken-uitgelegd"));
    // A search of blanks alone counts as no search. The category is still set, so two rows come
    // back and not three.
    library->searchField()->setText(QStringLiteral("   "));
    EXPECT_EQ(list->count(), 2);
    category->setCurrentIndex(0);
    EXPECT_EQ(list->count(), 3);
    // A row names its title and whether it is visible; creating is a labelled button.
    for (int row = 0; row < list->count(); ++row) {
        const auto id = list->item(row)->data(Qt::UserRole).toString().toStdString();
        // The list's items carry the video's id, which leads back to the record. The row's number
        // would not do in general, since a filter can make the two differ.
        const auto found = std::ranges::find(library->records(), id, &Admin::AdminManagedRecord::id);
        ASSERT_NE(found, library->records().end());
        // The status lies in the record's _fl_meta_ map. Only publish counts as visible, and a
        // record without the map or without a status is expected to read as a draft.
        const auto* meta = found->data.contains("_fl_meta_") ? found->data.at("_fl_meta_").mapValue() : nullptr;
        const bool published = meta && meta->contains("status") && meta->at("status") == DesktopCore::AnyValue("publish");
        EXPECT_EQ(list->itemWidget(list->item(row))->findChild<QLabel*>(QStringLiteral("videoStatus"))->text().toStdString(),
                  l10n->text(published ? "ADMIN.VISIBLE" : "ADMIN.DRAFT"))
            << id;
    }
    EXPECT_EQ(library->findChild<QPushButton*>(QStringLiteral("addVideo"))->text().toStdString(), l10n->text("ADMIN.VIDEOS.CREATE_NEW"));
    grab(*window, "admin-videos-filter.png");

    // Delete asks first; Cancel keeps the video, the destructive button removes it and reloads.
    const auto row = [&](const QString& id) {
        // Finds the list row for an id, because actionsMenu goes by number. The value 99 stands
        // for not found and lies far beyond the rows there are.
        for (int index = 0; index < list->count(); ++index)
            if (list->item(index)->data(Qt::UserRole).toString() == id) return static_cast<std::size_t>(index);
        return std::size_t(99);
    };
    auto* menu = library->actionsMenu(row(QStringLiteral("veilig-online")));
    ASSERT_NE(menu, nullptr);
    auto* removal = menu->findChild<QAction*>(QStringLiteral("deleteVideo"));
    ASSERT_NE(removal, nullptr);
    removal->trigger();
    TestSupport::settle();
    auto* question = library->confirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text().toStdString(), l10n->text("ADMIN.VIDEOS.DELETE_CONFIRM"));
    // Cancel is picked by its role, so neither its text nor its place in the box matters.
    for (auto* button : question->buttons())
        if (question->buttonRole(button) == QMessageBox::RejectRole) button->click();
    TestSupport::settle();
    // Asks the database each time it is called, so it tells a row missing from the list from a
    // video that is really gone.
    const auto exists = [&] { return backend().local->firestore("demoschool")->document("videos/veilig-online").get()->exists(); };
    EXPECT_TRUE(exists());
    library->actionsMenu(row(QStringLiteral("veilig-online")))->findChild<QAction*>(QStringLiteral("deleteVideo"))->trigger();
    TestSupport::settle();
    // Fetched again because the second deletion asks a question of its own.
    question = library->confirmation();
    QTest::mouseClick(question->findChild<QPushButton*>(QStringLiteral("confirmYes")), Qt::LeftButton);
    // Waits for the deletion and for the reload after it. With the document gone alone, the list
    // could still hold three rows.
    ASSERT_TRUE(spinUntil([&] { return !exists() && !library->loading() && library->records().size() == 2; }));

    // A media confirmation's notice and a refused action's error stand above the list; the list is not reloaded.
    auto& model = consoleScreen->workspace()->admin();
    auto* messages = library->findChild<Admin::AdminMessages*>(QStringLiteral("libraryMessages"));
    ASSERT_NE(messages, nullptr);
    // Set up after the deletion's reload has ended, so it counts only reloads caused by the steps
    // below.
    QSignalSpy reloaded(library, &Admin::NativeVideoAdminView::listChanged);
    auto* access = library->actionsMenu(row(QStringLiteral("breuken-uitgelegd")))->actions().front();
    EXPECT_EQ(access->text().toStdString(), l10n->text("NATIVE.CONTENT_MEDIA.CONFIRM_ACCESS"));
    // Held by a guard, since the question of the deletion can be destroyed at any time. The
    // comparison below holds if the library still has the same question or none.
    const QPointer<QMessageBox> earlierQuestion = library->confirmation();
    access->trigger();
    EXPECT_EQ(library->confirmation(), earlierQuestion) << "the action runs at once, without a question";
    // The action ends in a notice or an error. Waiting for either stops the wait early when it
    // fails, and the error is then printed.
    ASSERT_TRUE(spinUntil([&] { return !model.busy() && (model.notice() || model.error()); })) << model.error().value_or("");
    TestSupport::settle();
    EXPECT_EQ(model.notice(), std::optional<std::string>(l10n->text("NATIVE.CONTENT_MEDIA.CONFIRMED"))) << model.error().value_or("");
    EXPECT_TRUE(messages->noticeLabel()->isVisible());
    EXPECT_EQ(reloaded.count(), 0) << "a media confirmation reloads nothing";
    // Set on the model directly, as the point is that the line above the list follows the model
    // whatever operation reported the error.
    model.setError("De video kon niet worden verwijderd.");
    TestSupport::settle();
    EXPECT_TRUE(messages->errorLabel()->isVisible());
    EXPECT_EQ(messages->errorLabel()->text(), QStringLiteral("De video kon niet worden verwijderd."));
    grab(*window, "admin-videos-messages.png");
    model.setError(std::nullopt);
}

// Works on one editor throughout: uploads, the attachment, the fetched video details, a failed
// translation and the save. The last checks read the stored record, so values set early on, such
// as the English file, have to survive all the steps between.
TEST_F(VideoLibraryWindow, TheEditorUploadsAFilePerLanguageAndAnAttachmentAndFillsFromYouTube)
{
    auto* library = openLibrary();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && library->records().size() == 3; }));
    auto* editor = library->openEditor(library->records()[1]);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    QTemporaryDir folder;
    // Makes a file of the given size in the temporary folder and returns its full path, which is
    // what the chooser has to hand back.
    const auto write = [&](const QString& name, int size) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'v'));
        return file.fileName();
    };
    QString next;
    // What the chooser is opened with: the type and language asked for, and the form off meanwhile.
    struct Import {
        std::string type;
        std::string language;
        bool importing;
        bool formEnabled;
        bool operator==(const Import&) const = default;
    };
    std::vector<Import> imports;
    // Stands in for the system's file dialog and returns whatever next holds, so next has to be
    // set before each press. It also records the editor's state at the moment the dialog would be
    // open.
    editor->setFileChooser([&](const QString& type) {
        imports.push_back({editor->uploadType(), editor->uploadLanguage(), editor->importing(), editor->content()->isEnabled()});
        EXPECT_EQ(type.toStdString(), editor->uploadType());
        return next;
    });
    // Clicks a button that must be enabled and waits until the work it started is done, so the
    // lines after a press see the finished state.
    const auto press = [&](const char* name) {
        auto* button = editor->findChild<QPushButton*>(QString::fromLatin1(name));
        EXPECT_NE(button, nullptr) << name;
        if (!button) return;
        EXPECT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(spinUntil([&] { return !editor->loading(); })) << name;
        TestSupport::settle();
    };
    // The running upload is the console model's: its record's identifier and progress from 0, both gone after it.
    auto& admin = consoleScreen->workspace()->admin();
    std::vector<std::optional<std::string>> uploadIDs;
    std::vector<std::optional<double>> fractions;
    // The editor is given as the context object, so Qt drops the connection when the editor is
    // destroyed.
    QObject::connect(&admin, &Admin::NativeAdminModel::videoUploadIDChanged, editor, [&] { uploadIDs.push_back(admin.videoUploadID()); });
    QObject::connect(&admin, &Admin::NativeAdminModel::videoUploadProgressChanged, editor,
                     [&] { fractions.push_back(admin.videoUploadProgress()); });
    next = write(QStringLiteral("Engels.mp4"), 200'000);
    press("uploadVideo-en");
    const auto englishFile = Admin::videoFile(editor->values(), "en");
    EXPECT_FALSE(englishFile.empty()) << "the upload is the English file";
    // Two changes and no more: the identifier of the file at the start and nothing at the end. The
    // identifier is the same one the values hold for English.
    EXPECT_EQ(uploadIDs, (std::vector<std::optional<std::string>>{englishFile, std::nullopt}));
    ASSERT_GE(fractions.size(), 2u);
    EXPECT_EQ(fractions.front(), std::optional<double>(0.0));
    EXPECT_EQ(fractions.back(), std::nullopt);
    // The last entry is left out because an empty optional sorts before every number and would
    // break the order. What is left has to rise or stay level, so the bar never runs backwards.
    EXPECT_TRUE(std::ranges::is_sorted(std::vector<std::optional<double>>(fractions.begin(), fractions.end() - 1)));
    // The editor's bar follows the model's progress.
    auto* bar = editor->findChild<QProgressBar*>(QStringLiteral("uploadProgress"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isHidden());
    admin.setVideoUploadProgress(0.25);
    EXPECT_FALSE(bar->isHidden());
    // A quarter of the way, written without a division: on a bar that ends at 100 the value would
    // be 25.
    EXPECT_EQ(bar->value() * 4, bar->maximum());
    grab(*editor, "admin-video-editor-upload-progress.png");
    admin.setVideoUploadProgress(std::nullopt);
    EXPECT_TRUE(bar->isHidden());
    next = write(QStringLiteral("Werkblad.pdf"), 2'000);
    press("uploadAttachment");
    // Both imports ran with the form disabled. The second shows type files beside language en,
    // since uploadLanguage is not reset by an attachment.
    EXPECT_EQ(imports, (std::vector<Import>{{"videos", "en", true, false}, {"files", "en", true, false}}))
        << "an attachment leaves the language of the last video as it was";
    EXPECT_FALSE(editor->importing());
    EXPECT_TRUE(editor->content()->isEnabled());
    EXPECT_EQ(Admin::videoFile(editor->values(), "nl"), "") << "other languages keep theirs";
    auto* picker = editor->findChild<QComboBox*>(QStringLiteral("videoFile-en"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Engels.mp4"));
    // "No file" is the inherit choice; choosing it keeps the language with an empty list.
    EXPECT_EQ(picker->itemText(0).toStdString(), l10n->text("ADMIN.POLICY_COMMON.INHERIT"));
    auto* dutch = editor->findChild<QComboBox*>(QStringLiteral("videoFile-nl"));
    dutch->setCurrentIndex(0);
    Q_EMIT dutch->activated(0);
    // The key nl is there with an empty list, which is not the same as nl being absent. Reading it
    // as an array would fail if the choice had removed the key.
    EXPECT_EQ(editor->values().at("videoFiles")["nl"]->arrayValue()->size(), 0u);
    EXPECT_EQ(editor->findChild<QPushButton*>(QStringLiteral("uploadThumbnail"))->text().toStdString(),
              l10n->text("ADMIN.VIDEOS.VIDEO_FORM.SELECT_THUMBNAIL"));
    TestSupport::settle();
    grab(*editor->findChild<QWidget*>(QStringLiteral("videoMedia")), "admin-video-media.png");
    auto* name = editor->findChild<QLineEdit*>(QStringLiteral("attachmentName-0"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Werkblad.pdf"));
    // The name is a console field: its label a caption above it, not a form label beside it.
    auto* named = qobject_cast<Admin::AdminField*>(name->parentWidget());
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->labelText()->text().toStdString(), l10n->text("ADMIN.VIDEOS.VIDEO_FORM.SELECTED_ATTACHMENTS"));
    EXPECT_LT(named->labelText()->geometry().bottom(), name->geometry().top()) << "the caption stands above the field";

    // A link without a video identifier keeps the fetch off.
    auto* link = editor->findChild<QLineEdit*>(QStringLiteral("youtubeLink"));
    QTest::keyClicks(link, QStringLiteral("https://youtu.be/short"));
    EXPECT_FALSE(editor->findChild<QPushButton*>(QStringLiteral("fetchYouTube"))->isEnabled());
    // The link is read as typed: with a space around it there is no identifier to fetch.
    for (const auto* spaced : {" https://youtu.be/dQw4w9WgXcQ", "https://youtu.be/dQw4w9WgXcQ "}) {
        // Typed key by key, so the button's state is judged after each change to the text as it is
        // for a person.
        link->clear();
        QTest::keyClicks(link, QString::fromLatin1(spaced));
        EXPECT_FALSE(editor->findChild<QPushButton*>(QStringLiteral("fetchYouTube"))->isEnabled()) << '"' << spaced << '"';
    }
    link->clear();
    QTest::keyClicks(link, QStringLiteral("https://youtu.be/dQw4w9WgXcQ"));
    // press also expects the button to be enabled, so this covers the valid link as well as the
    // fetch.
    press("fetchYouTube");
    EXPECT_EQ(editor->findChild<QPlainTextEdit*>(QStringLiteral("videoTitle"))->toPlainText(), QStringLiteral("De waterkringloop in drie minuten"));
    EXPECT_TRUE(editor->findChild<QCheckBox*>(QStringLiteral("switch-isExterneLink"))->isChecked()) << "the fetched video is an external link";
    auto* address = editor->findChild<QLineEdit*>(QStringLiteral("videoLink"));
    EXPECT_TRUE(address->isVisible());
    EXPECT_EQ(address->text(), QStringLiteral("https://youtu.be/dQw4w9WgXcQ")) << "under the link as typed";

    // Without a model server the translation fails with a message and changes nothing.
    const auto before = editor->values();
    // press returns once the editor is idle again, whether the work succeeded or failed, so the
    // failure has to be read from the sheet.
    press("translateVideo");
    auto* error = editor->findChild<QLabel*>(QStringLiteral("editorError"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(editor->findChild<QPushButton*>(QStringLiteral("retryMedia"))->isVisible()) << "the sheet's failure offers the reload";
    EXPECT_EQ(consoleScreen->workspace()->admin().error(), std::nullopt) << "said on the sheet, not also on the console's line";
    EXPECT_EQ(editor->values(), before);
    // A translation can still be typed by hand after the failure, and it is written under en.
    QTest::keyClicks(editor->findChild<QPlainTextEdit*>(QStringLiteral("translatedTitle")), QStringLiteral("The water cycle"));
    EXPECT_EQ(Admin::videoTranslation(editor->values(), "en", "titel"), "The water cycle");
    editor->resize(640, 900);
    TestSupport::settle();
    grab(*editor, "admin-video-editor-media.png");

    // The saved sheet closes and is deleted: it is watched through a guard.
    const QPointer<Admin::NativeVideoEditor> saved(editor);
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    // The text after the assertion is evaluated only when it fails. In that case saved still
    // points at a visible sheet, so reading its error label is valid.
    ASSERT_TRUE(spinUntil([&] { return !saved || !saved->isVisible(); }))
        << saved->findChild<QLabel*>(QStringLiteral("editorError"))->text().toStdString();
    const auto stored = backend().local->firestore("demoschool")->document("videos/breuken-uitgelegd").get()->data();
    // Each language holds a list of references to files. The first one under en has to be the file
    // uploaded at the start.
    EXPECT_EQ(Admin::referenceID(stored.at("videoFiles")["en"]->arrayValue()->data()), englishFile);
    EXPECT_EQ(*stored.at("bestanden").arrayValue()->front()["displayName"]->stringValue(), "Werkblad.pdf");
    EXPECT_EQ(*stored.at("titel").stringValue(), "De waterkringloop in drie minuten");
    EXPECT_EQ(Admin::referenceID(&stored.at("school")), "hoofdlocatie");
}

// The machine translation holds the console model busy while it runs and says its failure on the
// sheet's own line: a notice or an error the console was showing stays, whatever the outcome.
TEST_F(VideoLibraryWindow, ATranslationLeavesTheConsolesNoticeAndErrorAsTheyWere)
{
    using V = DesktopCore::AnyValue;
    // The handler can run on another thread than the test, hence the atomic. It is shared because
    // the registry keeps the handler, which must not refer to a local variable that is gone.
    auto refuse = std::make_shared<std::atomic<bool>>(false);
    // Replaces the suite's own function for this test. What it returns depends on the flag at the
    // time of the call, so both cases use one registration.
    backend().local->functionRegistry().replaceFunction(
        "translateContent",
        [refuse](const V&, const CloudBackend::CallContext&,
                 const CloudBackend::StreamMessageHandler&) -> std::expected<V, CloudBackend::BackendError> {
            if (*refuse)
                return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions,
                                                                  CloudBackend::StatusCode::failedPrecondition,
                                                                  "translation quota exhausted"));
            return V::map({{"success", V(true)}, {"translations", V::map({{"de", V::map({{"titel", V("Brüche")}})}})}});
        });
    // The suite's own stand-in comes back however this test ends.
    const struct Restore {
        // A destructor also runs when a failed ASSERT leaves the test early, which a call at the
        // end of the test would not.
        ~Restore() { CloudBackend::registerVideoContentFunctions(backend().local, ""); }
    } restore;
    auto* library = openLibrary();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && library->records().size() == 3; }));
    auto* editor = library->openEditor(library->records()[1]);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    auto& admin = consoleScreen->workspace()->admin();
    std::vector<bool> busy;
    // Collects each change of the busy state, so a translation that never took the model, or took
    // it twice, shows in the list.
    QObject::connect(&admin, &Admin::NativeAdminModel::busyChanged, editor, [&] { busy.push_back(admin.busy()); });
    auto* error = editor->findChild<QLabel*>(QStringLiteral("editorError"));
    auto* translate = editor->findChild<QPushButton*>(QStringLiteral("translateVideo"));
    ASSERT_NE(error, nullptr);
    ASSERT_NE(translate, nullptr);
    const std::optional<std::string> notice = l10n->text("NATIVE.CONTENT_MEDIA.CONFIRMED");
    const std::optional<std::string> earlier = std::string("Eerdere fout");
    // The refusal has to come first. It expects no German title, and after the success there would
    // already be one.
    const struct {
        const char* what;
        bool refused;
        std::string german;
    } cases[] = {{"a refused translation", true, ""}, {"a translation that succeeds", false, "Brüche"}};
    for (const auto& c : cases) {
        *refuse = c.refused;
        const auto before = editor->values();
        admin.setNotice(notice);
        admin.setError(earlier);
        // Cleared after the notice and the error are set, so only what the click causes is
        // counted.
        busy.clear();
        ASSERT_TRUE(translate->isEnabled()) << c.what;
        QTest::mouseClick(translate, Qt::LeftButton);
        // The editor and the model are both awaited, since the checks below read the one and the
        // other.
        ASSERT_TRUE(spinUntil([&] { return !editor->loading() && !admin.busy(); })) << c.what;
        EXPECT_EQ(busy, (std::vector<bool>{true, false})) << c.what;
        EXPECT_EQ(admin.notice(), notice) << c.what;
        EXPECT_EQ(admin.error(), earlier) << c.what;
        // The second case expects the line to be hidden, so a success also clears the message that
        // the refusal before it left.
        EXPECT_EQ(error->isVisible(), c.refused) << c.what << ": " << error->text().toStdString();
        EXPECT_EQ(Admin::videoTranslation(editor->values(), "de", "titel"), c.german) << c.what;
        if (c.refused) {
            EXPECT_EQ(editor->values(), before) << c.what;
        }
    }
}

// The editor's file pickers offer the user's own media only in its own folder and the shared one.
TEST_F(VideoLibraryWindow, TheFilePickersOfferOnlyMediaInTheTenantsFolders)
{
    auto* library = openLibrary();
    ASSERT_TRUE(library && spinUntil([&] { return !library->loading() && library->records().size() == 3; }));
    const auto& admin = consoleScreen->workspace()->admin();
    const auto tenant = admin.tenant().tenant;
    // A video's files are records of the platform-wide library.
    auto files = backend().local->firestore()->collection("bestanden");
    using DesktopCore::AnyValue;
    // One file in the tenant's own folder, one in the shared folder, one in another tenant's, and
    // one whose path starts like the own folder but climbs out of it with two dots. A comparison
    // of the path's beginning alone could let the last one through.
    const std::pair<std::string, std::string> seeded[] = {{"Binnen", "tenantDocs/" + tenant + "/media/"},
        {"Gedeeld", "flamelink/media"}, {"Elders", "tenantDocs/andereschool/media/"}, {"Omhoog", "tenantDocs/" + tenant + "/../x/"}};
    // Apart from name and folder the records are alike. All are videos created by the signed-in
    // user, so only the folder can decide which ones are offered.
    for (const auto& [name, folder] : seeded)
        ASSERT_TRUE(files.document(name).set({{"file", AnyValue(name + ".mp4")}, {"originalFileName", AnyValue(name + ".mp4")},
            {"storagePath", AnyValue(folder)}, {"type", AnyValue("videos")},
            {"_fl_meta_", AnyValue::map({{"createdBy", AnyValue(admin.uid())}, {"locale", AnyValue(tenant)}})}}));
    // Opened after the records are stored, because the editor reads its file lists when it opens.
    auto* editor = library->openEditor(library->records()[1]);
    ASSERT_TRUE(editor && spinUntil([&] { return !editor->loading(); }));
    auto* picker = editor->findChild<QComboBox*>(QStringLiteral("videoFile-nl"));
    ASSERT_NE(picker, nullptr);
    QStringList offered;
    // Starts at 1 because entry 0 is the choice to inherit and no file.
    for (int item = 1; item < picker->count(); ++item) offered << picker->itemText(item);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Binnen.mp4"), QStringLiteral("Gedeeld.mp4")}));
    picker->showPopup();
    TestSupport::settle();
    // The list of a combo box opens in a window of its own, so a grab of the editor would not
    // contain it.
    grab(*picker->view()->window(), "admin-video-file-picker.png");
    editor->close();
    // The records were put into the library that other tests read as well, so they are removed
    // again.
    for (const auto& [name, folder] : seeded) ASSERT_TRUE(files.document(name).remove());
}

TEST_F(VideoLibraryWindow, InArabicTheQuizAuthorIsMirrored)
{
    // Chosen before the library is opened, so the screens are built in the mirrored direction.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* library = openLibrary();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && !library->records().empty(); }));
    auto* editor = library->openEditor(library->records().front());
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    auto* author = editor->quizAuthor();
    ASSERT_NE(author, nullptr);
    QTest::mouseClick(author->pageSection(0)->findChild<QToolButton*>(QStringLiteral("pageToggle")), Qt::LeftButton);
    TestSupport::settle();
    grab(*editor->processingSection(), "admin-quiz-author-ar.png");
    auto* title = author->findChild<QWidget*>(QStringLiteral("quizTitle"));
    auto* previous = author->pageSection(0)->findChild<QWidget*>(QStringLiteral("pagePrevious"));
    auto* remove = author->pageSection(0)->findChild<QWidget*>(QStringLiteral("pageDelete"));
    ASSERT_TRUE(title && previous && remove);
    // Both places are mapped to the author, since positions in different parents could not be
    // compared. Read from the right, the move button comes first and Delete further to the left.
    EXPECT_LT(remove->mapTo(author, QPoint()).x(), previous->mapTo(author, QPoint()).x()) << "the page's buttons run from the right";
    author->selectQuestion(0, 0);
    TestSupport::settle();
    ASSERT_NE(author->questionEditor(), nullptr) << "a selected question opens its editor";
    // The question's sheet is a window of its own, so its direction is checked apart from the
    // author's.
    EXPECT_EQ(author->questionSheet()->layoutDirection(), Qt::RightToLeft);
    editor->done(QDialog::Rejected);
}

TEST_F(VideoLibraryWindow, CloseAsksOnlyAfterAChangeAndAnUploadedThumbnailBecomesTheImage)
{
    auto* library = openLibrary();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && library->records().size() == 3; }));
    auto* untouched = library->openEditor(library->records()[2]);
    ASSERT_TRUE(spinUntil([&] { return !untouched->loading(); }));
    EXPECT_FALSE(untouched->findChild<QPushButton*>(QStringLiteral("save"))->isEnabled()) << "nothing to save yet";
    // reject is what Escape leads to in a dialog, and it closes at once only while nothing has
    // changed.
    untouched->reject();
    EXPECT_FALSE(untouched->isVisible()) << "an untouched video closes at once";
    TestSupport::settle();

    auto* editor = library->openEditor(library->records()[2]);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    EXPECT_EQ(editor->findChild<QCheckBox*>(QStringLiteral("relatedNews")), nullptr) << "news is the platform's own";
    // A related switch is enough to make the editor dirty, although it is no part of the video's
    // record.
    editor->findChild<QCheckBox*>(QStringLiteral("relatedKnowledge"))->click();
    EXPECT_TRUE(editor->dirty());
    // A real picture, uploaded as the thumbnail the way the photo button does it.
    QTemporaryDir folder;
    // A decodable image is needed here, unlike the filler bytes that serve as a video elsewhere,
    // because the picture is converted before it is stored.
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const auto path = folder.filePath(QStringLiteral("foto.jpg"));
    ASSERT_TRUE(picture.save(path, "JPEG"));
    // Gives the path only when images are asked for, so a request for another type would upload
    // nothing and fail the check below.
    editor->setFileChooser([&](const QString& type) { return type == u"images" ? path : QString(); });
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("uploadThumbnail")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    const auto* images = editor->values().at("afbeelding").arrayValue();
    // The image is kept as a list with a single file identifier. If the upload failed, the sheet's
    // error is printed.
    ASSERT_TRUE(images && images->size() == 1u) << editor->findChild<QLabel*>(QStringLiteral("editorError"))->text().toStdString();
    // The file's record lies in the platform's own database, opened without a tenant's name, while
    // the video lies in demoschool.
    const auto stored = backend().local->firestore()->document("bestanden/" + *images->front().stringValue()).get()->data();
    EXPECT_EQ(*stored.at("contentType").stringValue(), "image/png") << "the picture is stored prepared, as PNG";
    TestSupport::settle();
    EXPECT_EQ(editor->findChild<QComboBox*>(QStringLiteral("thumbnailPicker"))->currentData().toString().toStdString(),
              *images->front().stringValue());

    // With changes present reject does not close the sheet but raises the question, so the sheet
    // has to be visible still after the answer to keep editing.
    editor->reject();
    ASSERT_TRUE(editor->closeQuestion()->isVisible()) << "changes are asked about";
    // The question is its title alone, with its two answers.
    EXPECT_EQ(editor->closeQuestion()->text().toStdString(), l10n->text("SHARED.WORKFLOW.UNSAVED_EDITOR_CHANGES_TITLE"));
    EXPECT_TRUE(editor->closeQuestion()->informativeText().isEmpty());
    EXPECT_EQ(editor->closeQuestion()->buttons().size(), 2);
    TestSupport::settle();
    grab(*editor->closeQuestion(), "admin-video-editor-close.png");
    QTest::mouseClick(editor->closeQuestion()->findChild<QPushButton*>(QStringLiteral("keepEditing")), Qt::LeftButton);
    EXPECT_TRUE(editor->isVisible()) << "cancel keeps the sheet and its changes";
    EXPECT_TRUE(editor->dirty());
    // Asking again shows that the first answer did not settle the matter for good. Only discarding
    // closes the sheet.
    editor->reject();
    QTest::mouseClick(editor->closeQuestion()->findChild<QPushButton*>(QStringLiteral("discardChanges")), Qt::LeftButton);
    EXPECT_FALSE(editor->isVisible());
}

// The first half shows that F5 reads the list again. The second half fixes the order of events
// between the worker thread and the event loop by hand, so the steps and the waits that run no
// events must keep their order.
TEST_F(VideoLibraryWindow, RefreshRereadsTheListAndALoadAskedWhileOneRunsIsDropped)
{
    auto* library = openLibrary();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && !library->records().empty(); }));
    const auto id = library->records().front().id;
    auto document = backend().local->firestore("demoschool")->document("videos/" + id);
    const auto stored = document.get()->data();
    // Writes the whole document as it was at the start with only the title changed, so the record
    // stays a valid video.
    const auto retitle = [&](const char* title) {
        auto data = stored;
        data.insert_or_assign("titel", DesktopCore::AnyValue(title));
        return document.set(data);
    };
    // Gives an empty text when the row is missing or its title is no plain string, so it can be
    // polled while a load replaces the rows.
    const auto shownTitle = [&] {
        const auto found = std::ranges::find(library->records(), id, &Admin::AdminManagedRecord::id);
        if (found == library->records().end() || !found->data.contains("titel")) return std::string();
        const auto* title = found->data.at("titel").stringValue();
        return title ? *title : std::string();
    };

    // A list that loaded fine is read again from the keyboard's refresh.
    ASSERT_TRUE(retitle("Ververste titel"));
    library->window()->activateWindow();
    // A key goes to the widget with the focus, and a shortcut needs an active window, so both are
    // arranged before F5 is sent.
    library->list()->setFocus();
    QTest::keyClick(library->list(), Qt::Key_F5);
    EXPECT_TRUE(library->loading()) << "the refresh key starts a load";
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && shownTitle() == "Ververste titel"; })) << shownTitle();

    // A second load while the first has its answer waiting is dropped: the first answer stands.
    // The first load's read ends in the pool; its answer waits for the event loop.
    auto* pool = QThreadPool::globalInstance();
    // The refresh's own task may still be returning after its answer arrived: count from a pool at rest.
    int idle = pool->activeThreadCount();
    // Wants 100 equal readings in a row, one millisecond apart, and starts counting again whenever
    // the number changes. The limit of 100,000 rounds ends the wait even if the pool never comes
    // to rest.
    for (int still = 0, spins = 0; still < 100 && spins < 100'000; ++spins) {
        QThread::msleep(1);
        const int now = pool->activeThreadCount();
        still = now == idle ? still + 1 : 0;
        idle = now;
    }
    library->load();
    // Sleeps instead of spinning on purpose. Without the event loop the worker can finish its
    // read, but its answer stays queued and the library is still loading. spinUntil would deliver
    // the answer and spoil the case.
    for (int spins = 0; spins < 100'000 && pool->activeThreadCount() > idle; ++spins) QThread::msleep(1);
    // Back at the resting count, so the first read is over and cannot pick up the title written
    // next.
    ASSERT_EQ(pool->activeThreadCount(), idle);
    ASSERT_TRUE(retitle("Na de eerste lading"));
    // Asked for while the first load still counts as running, so it must start nothing.
    library->load();
    ASSERT_TRUE(spinUntil([&] { return !library->loading(); }));
    TestSupport::settle();
    // Had the second load run, it would have read the newer title, Na de eerste lading.
    EXPECT_EQ(shownTitle(), "Ververste titel");
    // The original record goes back into the database.
    ASSERT_TRUE(document.set(stored));
}

TEST_F(VideoLibraryWindow, ARunningLoadKeepsTheSheetOpenWhateverClosesIt)
{
    auto* library = openLibrary();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && library->records().size() == 3; }));
    // An untouched video while its lists still load: neither Close, Escape nor the window's close ends it.
    const QPointer<Admin::NativeVideoEditor> editor = library->openEditor(library->records()[2]);
    // The checks from here to the wait rely on the load still running, so nothing before that wait
    // may spin the event loop.
    ASSERT_TRUE(editor && editor->loading());
    auto* close = editor->findChild<QPushButton*>(QStringLiteral("closeEditor"));
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(close->isEnabled()) << "Close is off while the editor loads";
    // An upload running meanwhile has its own bar above the loading one; the error row comes next, then the sections.
    auto& admin = consoleScreen->workspace()->admin();
    admin.setVideoUploadProgress(0.5);
    auto* column = editor->layout();
    // A widget that is not in the column gives -1, which would pass as standing before the others.
    // That is why the first position is also checked to be at least 0.
    const auto at = [&](const char* name) { return column->indexOf(editor->findChild<QWidget*>(QString::fromLatin1(name))); };
    // Only direct children are searched, so a scroll area nested in one of the sections cannot be
    // taken for the one that holds them.
    const auto* sections = editor->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(sections, nullptr);
    EXPECT_FALSE(editor->findChild<QProgressBar*>(QStringLiteral("uploadProgress"))->isHidden());
    EXPECT_FALSE(editor->findChild<QProgressBar*>(QStringLiteral("editorLoading"))->isHidden());
    EXPECT_GE(at("uploadProgress"), 0);
    EXPECT_LT(at("uploadProgress"), at("editorLoading"));
    EXPECT_LT(at("editorLoading"), at("editorError"));
    EXPECT_LT(at("editorError"), column->indexOf(const_cast<QScrollArea*>(sections)));
    // Grabbed without settling: settling would let the load finish.
    editor->grab().save(QDir::temp().filePath(QStringLiteral("admin-video-editor-loading.png")));
    admin.setVideoUploadProgress(std::nullopt);
    QTest::keyClick(editor, Qt::Key_Escape);
    // The guard is tested first because a sheet that did close can have been deleted.
    EXPECT_TRUE(editor && editor->isVisible()) << "Escape is refused while loading";
    editor->close();
    EXPECT_TRUE(editor && editor->isVisible()) << "so is the window's close button";
    // The close is refused outright and not turned into a question, so there is no way to confirm
    // it while the lists load.
    EXPECT_FALSE(editor->closeQuestion()->isVisible()) << "nothing unsaved to ask about";
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    EXPECT_TRUE(close->isEnabled());
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(editor && editor->isVisible()) << "once loaded, an untouched video closes at once";
}

// The first part types titles and watches the Save button. The second makes several edits and
// retries the load twice, failing and then succeeding, so that the same edits are first kept and
// then dropped.
TEST_F(VideoLibraryWindow, InvalidValuesKeepSaveOffAndARetryStartsAgainFromTheStoredRecord)
{
    auto* library = openLibrary();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && library->records().size() == 3; }));
    // A copy of the row, used further down to work out what the stored values look like.
    const auto row = library->records()[2];
    auto* editor = library->openEditor(row);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    auto* save = editor->findChild<QPushButton*>(QStringLiteral("save"));
    auto* title = editor->findChild<QPlainTextEdit*>(QStringLiteral("videoTitle"));
    auto* error = editor->findChild<QLabel*>(QStringLiteral("editorError"));
    // The status picker names the three states as the library's rows do.
    auto* status = editor->findChild<QComboBox*>(QStringLiteral("videoStatus"));
    ASSERT_NE(status, nullptr);
    const std::pair<const char*, const char*> states[] = {{"publish", "ADMIN.VISIBLE"}, {"draft", "ADMIN.DRAFT"}, {"review", "SHARED.WORKFLOW.DRAFT"}};
    ASSERT_EQ(status->count(), 3);
    for (int at = 0; at < 3; ++at) {
        EXPECT_EQ(status->itemData(at).toString().toStdString(), states[at].first);
        EXPECT_EQ(status->itemText(at).toStdString(), l10n->text(states[at].second)) << states[at].first;
    }
    // Blanks alone count as no title. The last case shows that Save comes back once the title is
    // valid again.
    const struct {
        const char* typed;
        bool saves;
    } cases[] = {{"Veilig online, deel 2", true}, {"", false}, {"   ", false}, {"Weer een titel", true}};
    for (const auto& c : cases) {
        title->clear();
        // Typing the empty text sends no keys, so that case rests on the clear above it.
        QTest::keyClicks(title, QString::fromUtf8(c.typed));
        EXPECT_EQ(save->isEnabled(), c.saves) << "'" << c.typed << "'";
        EXPECT_FALSE(error->isVisible()) << "the disabled button says it, no message";
    }
    title->clear();
    TestSupport::settle();
    grab(*editor, "admin-video-editor-invalid.png");

    // More edits, then the retry: a retry whose lists fail again keeps every edit; one whose lists
    // come shows the stored record again and nothing is unsaved. The related switches are no part
    // of the record and stay as set.
    auto* leerling = editor->findChild<QCheckBox*>(QStringLiteral("switch-leerling"));
    leerling->click();
    editor->orderField()->selectAll();
    QTest::keyClicks(editor->orderField(), QStringLiteral("77"));
    // The title was cleared before, so this is the whole text and not an addition.
    QTest::keyClicks(title, QStringLiteral("Nog niet bewaard"));
    editor->findChild<QCheckBox*>(QStringLiteral("relatedKnowledge"))->click();
    ASSERT_TRUE(editor->dirty());
    // Both snapshots are taken before the retries: what was edited, and what a fresh editor would
    // start from.
    const auto edited = editor->values();
    const auto stored = Admin::videoEditorValues(row.data, "demoschool");
    auto& model = consoleScreen->workspace()->admin();
    // Remembered because the failing case empties it and the second case needs it back.
    const auto school = model.schoolID();
    const struct {
        const char* what;
        std::string school;  // without a chosen school the subjects cannot load
        bool loads;
    } retries[] = {{"a failing retry", "", false}, {"a retry that loads", school, true}};
    // The failing retry comes first, since a successful one drops the edits it is meant to keep.
    for (const auto& retry : retries) {
        model.setSchoolID(retry.school);
        editor->retryLoad();
        ASSERT_TRUE(spinUntil([&] { return !editor->loading(); })) << retry.what;
        EXPECT_EQ(error->isVisible(), !retry.loads) << retry.what;
        // After a good retry nothing counts as unsaved, even though the related switch is still
        // on.
        EXPECT_EQ(editor->dirty(), !retry.loads) << retry.what;
        EXPECT_EQ(editor->values(), retry.loads ? stored : edited) << retry.what;
        EXPECT_EQ(title->toPlainText().toStdString(), retry.loads ? *stored.at("titel").stringValue() : "Nog niet bewaard") << retry.what;
        // A missing value compares as not true, so a video without the key is expected to show an
        // unchecked switch.
        EXPECT_EQ(leerling->isChecked(), retry.loads ? stored.at("leerling").boolValue() == true : edited.at("leerling").boolValue() == true)
            << retry.what;
        EXPECT_TRUE(editor->findChild<QCheckBox*>(QStringLiteral("relatedKnowledge"))->isChecked()) << retry.what;
        if (!retry.loads) grab(*editor, "admin-video-editor-failed-retry.png");
    }
    EXPECT_FALSE(save->isEnabled()) << "nothing to save after the reload";
    editor->reject();
    EXPECT_FALSE(editor->isVisible()) << "and nothing to ask about";
}

// Two sheets are opened one after the other from the same copy of the row. The first save makes
// that copy stale, which is exactly what lets the second one fail.
TEST_F(VideoLibraryWindow, AFailedSaveIsTheConsolesErrorAndASaveWhileBusyChangesNothing)
{
    auto* library = openLibrary();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && library->records().size() == 3; }));
    const auto row = library->records()[2];
    auto& model = consoleScreen->workspace()->admin();
    // Opens a new sheet from the row and adds to its title. It returns a guard, since a sheet that
    // saves is closed and can be deleted.
    const auto edit = [&](const char* typed) {
        const QPointer<Admin::NativeVideoEditor> editor = library->openEditor(row);
        EXPECT_TRUE(spinUntil([&] { return !editor->loading(); }));
        QTest::keyClicks(editor->findChild<QPlainTextEdit*>(QStringLiteral("videoTitle")), QString::fromUtf8(typed));
        EXPECT_TRUE(editor->dirty());
        return editor;
    };

    // Another operation holds the model: the save is dropped, the console's error as it was.
    const auto first = edit(" (bewerkt)");
    auto* error = first->findChild<QLabel*>(QStringLiteral("editorError"));
    model.setError("earlier");
    // The gate keeps an operation running for as long as the test wants. The future is shared so
    // that the lambda holding it can be copied.
    std::promise<void> gate;
    const auto released = gate.get_future().share();
    // Takes the busy state for the test's own operation, which then waits on the gate and does
    // nothing else.
    ASSERT_TRUE(model.performHoldingBusy(
        [released] {
            released.wait();
            return Admin::AdminResult<std::optional<std::string>>(std::nullopt);
        },
        [](auto) {}));
    ASSERT_TRUE(model.busy());
    // save is called directly, which tries the refusal in the editor itself whatever state its
    // button is in.
    first->save();
    EXPECT_EQ(model.error(), std::optional<std::string>("earlier"));
    EXPECT_TRUE(error->isHidden());
    EXPECT_TRUE(first->isVisible());
    // Lets the waiting operation end. Until then the model stays busy and no save can get through.
    gate.set_value();
    ASSERT_TRUE(spinUntil([&] { return !model.busy(); }));
    // The same edits are still on the sheet, so the dropped save only has to be asked for again.
    first->findChild<QPushButton*>(QStringLiteral("save"))->click();
    ASSERT_TRUE(spinUntil([&] { return !first || !first->isVisible(); })) << "saved and closed";

    // The row as it was before that save is stale: the console's line says so, the sheet's own stays
    // empty, and the sheet keeps its edits.
    const auto second = edit(" (nogmaals)");
    // Points at the second sheet's label now. The first sheet has closed and its label may be gone
    // with it.
    error = second->findChild<QLabel*>(QStringLiteral("editorError"));
    second->findChild<QPushButton*>(QStringLiteral("save"))->click();
    ASSERT_TRUE(spinUntil([&] { return !model.busy(); }));
    // Waiting for the model alone says nothing about the outcome, so this shows that the sheet was
    // not closed by a failed save.
    ASSERT_TRUE(second && second->isVisible());
    ASSERT_TRUE(model.error().has_value());
    EXPECT_FALSE(model.error()->empty());
    EXPECT_TRUE(error->isHidden()) << error->text().toStdString();
    EXPECT_TRUE(second->dirty());
    EXPECT_TRUE(second->findChild<QPlainTextEdit*>(QStringLiteral("videoTitle"))->toPlainText().contains(QStringLiteral(" (nogmaals)")));
    grab(*consoleScreen, "admin-video-editor-save-failed.png");
    second->reject();
}

// The basic pickers show what is stored: a value none of their options names shows no choice and
// stays until one is picked (the content check keeps Save off for a visibility outside the two);
// the order row follows the status picker.
TEST_F(VideoLibraryWindow, APickersStoredValueOutsideItsOptionsStaysUntilChosen)
{
    auto* library = openLibrary();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && library->records().size() == 3; }));
    const auto id = library->records()[2].id;
    const auto document = backend().local->firestore("demoschool")->document("videos/" + id);
    // The category archief is left alone and has to survive the save. The visibility verborgen
    // shows no choice, index -1, so the first arrow press reaches entry 0 and the second entry 1,
    // which is e-learning.
    const struct {
        const char* key;
        const char* picker;
        const char* stored;
        int downs;  // arrow presses a person makes on the picker; none leaves it alone
        const char* saved;
    } cases[] = {{"categorie", "videoCategory", "archief", 0, "archief"}, {"visibility", "videoVisibility", "verborgen", 2, "e-learning"}};
    auto data = document.get()->data();
    // Both unusual values go into one write, so the editor meets them together.
    for (const auto& c : cases) data[c.key] = DesktopCore::AnyValue(c.stored);
    ASSERT_TRUE(document.set(data));
    // The rows in hand are older than that write. Loading again gives the editor the new values
    // and a row that is not stale when it is saved.
    library->load();
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && library->records().size() == 3; }));
    const auto row = std::ranges::find_if(library->records(), [&](const auto& record) { return record.id == id; });
    ASSERT_NE(row, library->records().end());
    auto* editor = library->openEditor(*row);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    for (const auto& c : cases) {
        auto* picker = editor->findChild<QComboBox*>(QString::fromLatin1(c.picker));
        ASSERT_NE(picker, nullptr) << c.key;
        EXPECT_EQ(picker->currentIndex(), -1) << c.key;
    }
    auto* basics = editor->findChild<QGroupBox*>(QStringLiteral("videoBasics"));
    ASSERT_NE(basics, nullptr);
    auto* form = qobject_cast<QFormLayout*>(basics->layout());
    ASSERT_NE(form, nullptr);
    int statusRow = -1;
    int orderRow = -1;
    QFormLayout::ItemRole role{};
    form->getWidgetPosition(editor->findChild<QComboBox*>(QStringLiteral("videoStatus")), &statusRow, &role);
    form->getWidgetPosition(editor->orderField(), &orderRow, &role);
    // Compares positions in the form, so a row put between the two would be noticed even if both
    // fields are there.
    EXPECT_EQ(orderRow, statusRow + 1) << "the order comes right after the status";

    auto* title = editor->findChild<QPlainTextEdit*>(QStringLiteral("videoTitle"));
    // Makes the video dirty, so the disabled Save below is due to the visibility and not to having
    // nothing to save.
    QTest::keyClicks(title, QStringLiteral(" (herzien)"));
    auto* save = editor->findChild<QPushButton*>(QStringLiteral("save"));
    EXPECT_FALSE(save->isEnabled()) << "no visibility chosen yet";
    for (const auto& c : cases) {
        auto* picker = editor->findChild<QComboBox*>(QString::fromLatin1(c.picker));
        for (int press = 0; press < c.downs; ++press) QTest::keyClick(picker, Qt::Key_Down);
        // The category's picker was not touched and still has no current entry, so its data is
        // empty although archief is stored.
        EXPECT_EQ(picker->currentData().toString().toStdString(), c.downs ? c.saved : "") << c.key;
    }
    TestSupport::settle();
    grab(*editor, "admin-video-editor-stored-choices.png");
    // Save is on while the category still shows no choice: a category outside the options does not
    // hold it back as a visibility does.
    ASSERT_TRUE(save->isEnabled());
    const QPointer<Admin::NativeVideoEditor> open = editor;
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !open || !open->isVisible(); }));
    const auto saved = document.get()->data();
    for (const auto& c : cases) EXPECT_EQ(saved.at(c.key), DesktopCore::AnyValue(c.saved)) << c.key;
}

// The platform's super administrator: the workflow section above the list of the platform's videos.
class VideoWorkflowWindow : public VideoLibraryWindow {
protected:
    // GoogleTest constructs the fixture before it calls SetUp, so the account is in place before
    // anything signs in.
    VideoWorkflowWindow() { settings.account = TestSupport::demoAdministrator; }

    // Clicks the row that leads to `path`: the folder above or one below.
    static void click(QListWidget& list, const QString& path)
    {
        QListWidgetItem* found = nullptr;
        for (int row = 0; row < list.count(); ++row)
            if (list.item(row)->data(Qt::UserRole).toString() == path) found = list.item(row);
        // A fatal failure leaves only this helper, so callers wrap it to stop their own test as
        // well.
        ASSERT_NE(found, nullptr) << path.toStdString();
        // visualItemRect gives viewport coordinates, so the row is first scrolled into view and
        // the viewport is what gets clicked.
        list.scrollToItem(found);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(found).center());
    }
    // Counts the runs recorded for a folder. A query that fails counts as 0, which then fails the
    // callers' comparison.
    static std::size_t runsFrom(const std::string& folder)
    {
        const auto runs = backend().local->firestore()->collection("werkstroomRuns")
                              .where("nextcloudFolderPath", CloudBackend::FilterOperator::equal, CloudBackend::AnyValue(folder)).get();
        return runs ? runs->size() : 0;
    }
    static void confirm(Admin::NativeVideoAdminView& library, const std::string& picture)
    {
        auto* question = library.confirmation();
        ASSERT_TRUE(question && question->isVisible()) << "every workflow start is asked about";
        TestSupport::settle();
        grab(*question, picture);
        // The spy exists before the click, so a workflow that ends quickly is not missed.
        QSignalSpy finished(&library, &Admin::NativeVideoAdminView::workflowFinished);
        QTest::mouseClick(question->findChild<QPushButton*>(QStringLiteral("confirmYes")), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return finished.count() == 1; }));
        // workflowFinished is also where a failure would end, so the error is checked apart from
        // the signal.
        EXPECT_EQ(library.error(), std::nullopt) << library.error().value_or("");
    }

    // Picks a folder two levels down in the picker, starts production from it, starts it again
    // from the section's button and asks for the publication of the listed video.
    void walkTheWorkflows(const std::string& suffix)
    {
        auto* library = openLibrary();
        ASSERT_NE(library, nullptr);
        // The message tells a failed load from one that came back without rows.
        ASSERT_TRUE(spinUntil([&] { return !library->loading() && !library->records().empty(); }))
            << library->error().value_or("no error") << ", rows: " << library->records().size();
        auto* section = library->findChild<QWidget*>(QStringLiteral("videoWorkflows"));
        ASSERT_TRUE(section && section->isVisible()) << "the super administrator sees the workflow section";
        TestSupport::settle();
        // The folder is a console field of one line: its caption above it, smaller, with nothing after the field.
        auto* folder = library->folderField();
        auto* field = qobject_cast<Admin::AdminField*>(folder->parentWidget());
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->labelText()->text().toStdString(), l10n->text("ADMIN.VIDEOS.WORKFLOW_NEXTCLOUD_FOLDER"));
        EXPECT_LT(field->labelText()->geometry().bottom(), folder->geometry().top())
            << "the caption stands above the field";
        EXPECT_LT(field->labelText()->font().pointSizeF(), folder->font().pointSizeF());
        EXPECT_EQ(field->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 2)
            << "the caption and the field alone";
        EXPECT_TRUE(folder->inputMethodHints() & Qt::ImhNoPredictiveText) << "no correction of a typed path";
        grab(*window, "admin-video-workflows" + suffix + ".png");

        QTest::mouseClick(library->findChild<QPushButton*>(QStringLiteral("chooseFolder")), Qt::LeftButton);
        auto* picker =
            TestSupport::widgetNamed<Admin::NativeVideoFolderPicker>(*window, QStringLiteral("videoFolderPicker"));
        ASSERT_TRUE(picker && picker->isVisible());
        // The picker reads its folder in the background after it is shown, so the path and the
        // rows are looked at only once that is over.
        ASSERT_TRUE(spinUntil([&] { return !picker->loading(); }));
        auto* folders = picker->findChild<QListWidget*>(QStringLiteral("folderList"));
        EXPECT_EQ(picker->current(), "/Video Team/Velmora") << "the sheet opens at the brand's folder";
        EXPECT_TRUE(picker->confirmButton()->isEnabled());
        // Up to the top, then down two levels.
        ASSERT_NO_FATAL_FAILURE(click(*folders, QStringLiteral("/Video Team")));
        // The path is awaited along with the end of loading. The next click looks for a row by its
        // path, and the rows of the folder before would not contain it.
        ASSERT_TRUE(spinUntil([&] { return !picker->loading() && picker->current() == "/Video Team"; }));
        ASSERT_NO_FATAL_FAILURE(click(*folders, QStringLiteral("/")));
        ASSERT_TRUE(spinUntil([&] { return !picker->loading() && picker->current() == "/"; }));
        ASSERT_NO_FATAL_FAILURE(click(*folders, QStringLiteral("/Video's")));
        ASSERT_TRUE(spinUntil([&] { return !picker->loading() && picker->current() == "/Video's"; }));
        ASSERT_NO_FATAL_FAILURE(click(*folders, QStringLiteral("/Video's/2025")));
        ASSERT_TRUE(spinUntil([&] { return !picker->loading() && picker->current() == "/Video's/2025"; }));
        TestSupport::settle();
        grab(*picker, "admin-video-folder-picker" + suffix + ".png");
        EXPECT_EQ(picker->findChild<QLabel*>(QStringLiteral("folderPath"))->text(), QStringLiteral("/Video's/2025"));
        EXPECT_EQ(folders->count(), 3) << "the folder above and the two below";

        // The pick is the confirmation: production starts from the chosen folder at once.
        QSignalSpy finished(library, &Admin::NativeVideoAdminView::workflowFinished);
        // Confirming the pick starts the workflow without a further question, so the spy had to be
        // set up before it.
        QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return finished.count() == 1; }));
        EXPECT_EQ(library->error(), std::nullopt) << library->error().value_or("");
        EXPECT_EQ(library->folderField()->text(), QStringLiteral("/Video's/2025"));
        // One run for this folder so far. The start from the section's button below makes it two,
        // so each way in starts exactly one.
        EXPECT_EQ(runsFrom("/Video's/2025"), 1u);

        // The section's own button asks first.
        QTest::mouseClick(library->startButton(), Qt::LeftButton);
        ASSERT_NO_FATAL_FAILURE(confirm(*library, "admin-video-start-confirm" + suffix + ".png"));
        EXPECT_EQ(runsFrom("/Video's/2025"), 2u);

        // The row menu asks for the publication of the platform's video.
        ASSERT_TRUE(spinUntil([&] { return !library->loading() && !library->records().empty(); }));
        // A copy of the id, since the records can be replaced when the list loads again.
        const auto id = library->records().front().id;
        auto* actions = library->findChild<QToolButton*>(QStringLiteral("videoActions-") + QString::fromStdString(id));
        ASSERT_NE(actions, nullptr);
        auto* menu = library->actionsMenu(0);
        ASSERT_NE(menu, nullptr);
        // popup returns at once, while exec would wait for a choice and keep the test from making
        // it.
        menu->popup(actions->mapToGlobal(QPoint(0, actions->height())));
        TestSupport::settle();
        grab(*menu, "admin-video-row-menu" + suffix + ".png");
        const auto entries = menu->actions();
        // Publish, confirm the access, and delete (after asking).
        ASSERT_EQ(entries.size(), 3);
        EXPECT_EQ(entries.front()->text().toStdString(), l10n->text("ADMIN.VIDEOS.WORKFLOW_PUBLISH_APP_YOUTUBE"));
        EXPECT_EQ(entries.back()->text().toStdString(), l10n->text("ADMIN.VIDEOS.DELETE_VIDEO"));
        // The entry is clicked on the menu itself, at the place the menu drew it, and not
        // triggered through its action.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entries.front()).center());
        ASSERT_NO_FATAL_FAILURE(confirm(*library, "admin-video-publish-confirm" + suffix + ".png"));
        // Read from the platform's own database, where this administrator's videos are, and not
        // from demoschool.
        const auto stored = backend().local->firestore()->document("videos/" + id).get()->data();
        EXPECT_EQ(*stored.at("publicatie")["status"]->stringValue(), "aangevraagd");
        TestSupport::settle();
        grab(*window, "admin-video-workflows-done" + suffix + ".png");
    }
};

TEST_F(VideoWorkflowWindow, TheSuperAdministratorPicksAFolderStartsProductionAndAsksForAPublication)
{
    walkTheWorkflows("");
}

// A screen embedding the library is handed the run a started workflow reports, and the list
// reloads after it answers; the console's notice of an earlier operation stays.
TEST_F(VideoWorkflowWindow, AReportedRunGoesToTheEmbeddingScreenAndTheConsolesNoticeStays)
{
    auto* library = openLibrary();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !library->loading(); }));
    auto& model = consoleScreen->workspace()->admin();
    std::vector<std::string> opened;
    // A second view on the same model, outside the console's screen list. Its last argument
    // receives the run and a function through which the answer has to be given.
    Admin::NativeVideoAdminView embedded(model, {}, *l10n, [&](const std::string& run, std::function<void(bool)> answer) {
        opened.push_back(run);
        // Answers no straight away. The reload waits for an answer, so an embedding screen that
        // never gives one would leave the list as it was.
        answer(false);
    });
    ASSERT_NE(embedded.folderField(), nullptr);
    // A folder that no other step here uses, so the query below finds this run alone.
    embedded.folderField()->setText(QStringLiteral("/Video's/ingebed"));
    model.setNotice(std::string("Opgeslagen"));
    QSignalSpy finished(&embedded, &Admin::NativeVideoAdminView::workflowFinished);
    // Called directly and not through the button, so no question has to be confirmed first.
    embedded.startWorkflow(Admin::videoCreateWorkflow);
    ASSERT_TRUE(spinUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(embedded.error(), std::nullopt) << embedded.error().value_or("");
    const auto runs = backend().local->firestore()->collection("werkstroomRuns")
                          .where("nextcloudFolderPath", CloudBackend::FilterOperator::equal, CloudBackend::AnyValue("/Video's/ingebed")).get();
    ASSERT_TRUE(runs && runs->size() == 1u);
    // The identifier handed over has to be that of the stored run, and it has to be handed over
    // once.
    EXPECT_EQ(opened, std::vector<std::string>{std::string(runs->documents.front().id())});
    EXPECT_EQ(model.notice(), std::optional<std::string>("Opgeslagen"));
    ASSERT_TRUE(spinUntil([&] { return !embedded.loading(); }));
    EXPECT_FALSE(embedded.records().empty()) << "the list is loaded after the answer";
}

TEST_F(VideoWorkflowWindow, InArabicTheWorkflowSectionAndThePickerAreMirrored)
{
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    ASSERT_NO_FATAL_FAILURE(walkTheWorkflows("-ar"));
    // The walk kept its pointer to itself, so the library is fetched again as the console's
    // current screen.
    auto* library = qobject_cast<Admin::NativeVideoAdminView*>(consoleScreen->currentScreen());
    ASSERT_NE(library, nullptr);
    // Both are mapped to the library, as they can have different parents. The larger x is the one
    // further to the right.
    EXPECT_GT(library->folderField()->mapTo(library, QPoint()).x(), library->startButton()->mapTo(library, QPoint()).x())
        << "the folder leads on the right, its buttons follow to the left";
}

// The news item a save links takes the category as the super administrator leaves it: "Update"
// untouched, nothing when the field was emptied, a typed one with its blanks.
TEST_F(VideoWorkflowWindow, TheNewsItemOfASaveTakesItsCategoryAsTyped)
{
    using DesktopCore::AnyValue;
    auto* library = openLibrary();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !library->loading() && !library->records().empty(); }));
    const auto id = library->records().front().id;
    // Finds the first news item whose reference mentions this video and gives its category in
    // described form. Nothing comes back when the query fails or no item is linked, which differs
    // from an item with an empty category.
    const auto linkedCategory = [&id]() -> std::optional<std::string> {
        const auto items = backend().local->firestore()->collection("nieuws").get();
        if (!items) return std::nullopt;
        for (const auto& item : items->documents)
            if (const auto* link = item.get("videoReference"); link && link->describe().find("videos/" + id) != std::string::npos)
                if (const auto* category = item.get("categorie")) return category->describe();
        return std::nullopt;
    };
    // A null text means the field is not touched at all, while an empty one means it is cleared.
    // The two must not be merged, as they store Update and nothing.
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {{nullptr, "Update"}, {"", ""}, {" Nieuws ", " Nieuws "}};
    for (const auto& c : cases) {
        // Every save changes the video and reloads the list, so the row is looked up anew. The one
        // from the last pass would be stale.
        const auto at = std::ranges::find(library->records(), id, &Admin::AdminManagedRecord::id);
        ASSERT_NE(at, library->records().end());
        const QPointer<Admin::NativeVideoEditor> editor = library->openEditor(*at);
        ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
        auto* news = editor->findChild<QCheckBox*>(QStringLiteral("relatedNews"));
        auto* category = editor->findChild<QLineEdit*>(QStringLiteral("newsCategory"));
        ASSERT_TRUE(news && category);
        // The field starts at Update in each new editor and does not remember what was typed for
        // the save before.
        EXPECT_EQ(category->text(), QStringLiteral("Update"));
        EXPECT_FALSE(category->isVisibleTo(editor)) << "the category belongs to the news switch";
        news->click();
        EXPECT_TRUE(category->isVisibleTo(editor));
        if (c.typed) {
            category->setFocus();
            category->selectAll();
            // The selected text is deleted with a key, so an emptied field comes about by typing,
            // and the empty case needs no keys after it.
            QTest::keyClick(category, Qt::Key_Backspace);
            QTest::keyClicks(category, QString::fromUtf8(c.typed));
        }
        editor->findChild<QPushButton*>(QStringLiteral("save"))->click();
        ASSERT_TRUE(spinUntil([&] { return !editor || !editor->isVisible(); })) << c.stored;
        // Both sides go through describe, so the comparison is between two texts of the same form
        // and the blanks around Nieuws count.
        EXPECT_EQ(linkedCategory(), std::optional(AnyValue(c.stored).describe())) << "typed " << (c.typed ? c.typed : "nothing");
        // The reload after the save has to end before the next pass looks for its row.
        ASSERT_TRUE(spinUntil([&] { return !library->loading(); }));
    }
}

} // namespace
} // namespace Korvane
