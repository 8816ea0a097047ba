/*
 * Drives the form widgets themselves: builds NativeTemplateFields from field definitions, clicks
 * and types in them, and compares the answers in values() with what should be stored. Many form
 * tests take their fields from a seed document that the survey engine evaluates; others build a
 * field by hand to isolate one kind. Picture imports finish in the background, so those tests wait
 * for a result before they look. The last tests cover the signature pad, its link to the stored
 * answer, the shrinking of large photos and the rule for when an import button may be used.
 */
#include "Korvane/Files/AdminFileImportButton.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Forms/ImageImport.h"
#include "Korvane/Forms/NativeAgreementSignature.h"
#include "Korvane/Forms/NativeSurveyEngine.h"
#include "Korvane/Forms/NativeTemplateFields.h"
#include "Korvane/Forms/TemplateAnswers.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"

#include "DesktopCore/JSONValue.h"

#include "support/JSONParsing.h"
#include "support/MirroredWindowTest.h"
#include "support/TemporaryFolder.h"

#include <QApplication>
#include <QBuffer>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QFileInfo>
#include <QImage>
#include <QThreadPool>
#include <QTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTextLayout>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <set>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Korvane::SessionTesting::spinUntil;
using TestSupport::grab;
using Map = AnyValue::Map;

// The demo seed's document of `path` (its data), as the tests' backend serves it.
Map seedDocument(std::string_view file, std::string_view path)
{
    // Without the variable the EXPECT records a failure and reading goes on with an empty folder,
    // so the null pointer never reaches the path.
    const char* folder = std::getenv("KORVANE_DEMO_SEED");
    EXPECT_NE(folder, nullptr);
    std::ifstream in(std::filesystem::path(folder ? folder : "") / file);
    const auto seed = TestSupport::parsedAnyValue(std::string(std::istreambuf_iterator<char>(in), {}));
    // Each step is dereferenced unchecked: the seed must have a documents list whose entries carry
    // a path string, and the matching one a data object.
    for (const auto& document : *seed["documents"]->arrayValue())
        if (*document["path"]->stringValue() == path)
            return *document["data"]->mapValue();
    ADD_FAILURE() << "no " << path << " in the seed";
    return {};
}

NativeSurveyEngine& engine()
{
    // Created on first use and then shared by the tests in this process, so the engine is set up
    // once.
    static auto made = NativeSurveyEngine::create();
    EXPECT_TRUE(made.has_value());
    return **made;
}

// Evaluates the seed's form before every test and keeps its fields in evaluated; the widget itself
// is not made until a test calls show(), which lets the test choose stored answers or another
// language first.
class TypedForm : public TestSupport::MirroredWindowTest {
protected:
    void SetUp() override
    {
        SignedInWindowTest::SetUp();
        // Skipping in SetUp also keeps the test body from running, which would need the evaluated
        // fields.
        if (!NativeSurveyEngine::findScript())
            GTEST_SKIP() << "the survey runtime was not built (no Node.js)";
        const Map form = seedDocument("40-knowledge.json", "formulieren/alle-velden");
        auto result = engine().evaluate(*form.at("definitie").mapValue(), {}, {}, "nl", {}, {});
        ASSERT_TRUE(result.has_value());
        evaluated = std::move(*result);
    }

    void TearDown() override
    {
        // The form was made with the fixture's l10n and is a live window, so it is destroyed
        // before the base class takes its own parts down.
        form.reset();
        MirroredWindowTest::TearDown();
    }

    // Replaces any earlier form, so a reference from a previous call is dead after the next one.
    // The null argument stands for an absent file service.
    NativeTemplateFields& show(Map values = {})
    {
        form = std::make_unique<NativeTemplateFields>(evaluated.fields, std::move(values), nullptr, *l10n);
        form->setFixedWidth(640);
        form->show();
        // As tall as its wrapped texts need at this width, as inside the scroll area that hosts it.
        form->resize(640, std::max(form->heightForWidth(640), form->sizeHint().height()));
        return *form;
    }

    NativeSurveyResult evaluated;
    std::unique_ptr<NativeTemplateFields> form;
};

TEST_F(TypedForm, EveryFieldKindShows)
{
    std::set<std::string> kinds;
    for (const auto& field : evaluated.fields)
        kinds.insert(field.type);
    EXPECT_EQ(kinds, (std::set<std::string>{"information", "illustration", "text", "comment", "boolean", "dropdown", "checkbox",
                                            "imagechoice", "file", "date", "object", "signature", "ranking", "slider", "array",
                                            "image"}));
    auto& shown = show();
    const QImage picture = grab(shown, "typed-form.png");
    for (const char* text : {"Naam", "Klas *", "Favoriete vakken", "Verjaardag", "Handtekening ouder", "Pasfoto", "Wiskunde"})
        EXPECT_NE(TestSupport::widgetWithText(shown, QString::fromUtf8(text)), nullptr) << text;
    // Without a file service the file field shows nothing.
    EXPECT_EQ(TestSupport::widgetWithText(shown, QStringLiteral("Bijlage")), nullptr);
    // The colour pictures and the logo are data addresses: they show at once.
    int pictures = 0;
    // Labels that show text have a null pixmap, so this counts just those that hold a picture.
    for (auto* label : shown.findChildren<QLabel*>())
        if (!label->pixmap().isNull())
            ++pictures;
    EXPECT_EQ(pictures, 3);
    EXPECT_GT(TestSupport::inkPixels(picture, picture.rect()), 2000);
}

TEST_F(TypedForm, InputsWriteTheirAnswers)
{
    auto& shown = show();
    // A missing button is reported but not clicked, and the test goes on. Settling after the click
    // lets the form finish any rebuild before the next lookup.
    auto click = [&](const char* text) {
        auto* button = TestSupport::widgetWithText<QPushButton>(shown, QString::fromUtf8(text));
        EXPECT_NE(button, nullptr) << text;
        if (button)
            button->click();
        TestSupport::settle();
    };
    // Ranking: add two, move the last up.
    click("Sport");
    click("Muziek");
    // Keeps the last enabled match, which is the button of the lowest ranked item: after Sport and
    // Muziek that is Muziek, and one click puts it first.
    auto* up = [&] {
        QToolButton* last = nullptr;
        for (auto* tool : shown.findChildren<QToolButton*>())
            if (tool->accessibleName() == QString::fromStdString(l10n->text("COMMON.MOVE_UP")) && tool->isEnabled())
                last = tool;
        return last;
    }();
    ASSERT_NE(up, nullptr);
    up->click();
    TestSupport::settle();
    EXPECT_EQ(TemplateAnswers::texts(shown.values(), "volgorde"), (std::vector<std::string>{"muziek", "sport"}));

    // A custom language, trimmed.
    auto* custom = shown.findChild<QLineEdit*>(QString(), Qt::FindChildrenRecursively);
    // Fields are told apart by accessible name, since several line edits are in the form and the
    // first found need not be this one.
    for (auto* line : shown.findChildren<QLineEdit*>())
        if (line->accessibleName() == QStringLiteral("Talen die je spreekt"))
            custom = line;
    custom->setText(QStringLiteral("  Fries "));
    // The button is found through the line edit's parent, so it is the one beside this field. An
    // accepted entry also empties the line.
    custom->parentWidget()->findChild<QPushButton*>()->click();
    EXPECT_EQ(TemplateAnswers::texts(shown.values(), "talen"), (std::vector<std::string>{"Fries"}));
    EXPECT_TRUE(custom->text().isEmpty());

    // One picture among two: the second replaces the first.
    TestSupport::widgetWithText<QCheckBox>(shown, QStringLiteral("Blauw"))->setChecked(true);
    TestSupport::settle();
    // Looked up after settling, not kept from before, because the form may have made its check
    // boxes anew.
    TestSupport::widgetWithText<QCheckBox>(shown, QStringLiteral("Groen"))->setChecked(true);
    TestSupport::settle();
    EXPECT_EQ(shown.values().at("kleur"), AnyValue("groen"));
    EXPECT_FALSE(TestSupport::widgetWithText<QCheckBox>(shown, QStringLiteral("Blauw"))->isChecked());

    // The slider stores a double; the menu its value as text.
    for (auto* slider : shown.findChildren<QSlider*>())
        if (slider->accessibleName() == QStringLiteral("Hoeveel zin heb je in het schooljaar?"))
            slider->setValue(7);
    EXPECT_EQ(shown.values().at("zin"), AnyValue(7.0));
    for (auto* menu : shown.findChildren<QComboBox*>())
        if (menu->accessibleName() == QStringLiteral("Klas")) {
            // Qt emits activated only when a person picks an item, not for setCurrentIndex, so the
            // test sends the signal itself.
            menu->setCurrentIndex(2);
            Q_EMIT menu->activated(2);
        }
    EXPECT_EQ(shown.values().at("klas"), AnyValue("1B"));

    // Rows: none stored, at most four; each new row starts empty.
    const auto rowsAdd = [&] {
        // Searching direct children alone keeps buttons inside the rows out of the result. The
        // search runs anew for each use, since adding a row can rebuild the section.
        for (auto* section : shown.findChildren<QGroupBox*>())
            if (section->title() == QStringLiteral("Broers en zussen"))
                for (auto* button : section->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
                    if (button->text() == QStringLiteral("Toevoegen"))
                        return button;
        return static_cast<QPushButton*>(nullptr);
    };
    EXPECT_EQ(TemplateAnswers::rowCount(shown.values(), "broers"), 0u);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(rowsAdd(), nullptr);
        EXPECT_TRUE(rowsAdd()->isEnabled());
        rowsAdd()->click();
        TestSupport::settle();
    }
    EXPECT_EQ(shown.values().at("broers"), AnyValue::array({AnyValue(Map{}), AnyValue(Map{}), AnyValue(Map{}), AnyValue(Map{})}));
    // The fourth row reaches the limit, so the button is still there but refuses a fifth.
    EXPECT_FALSE(rowsAdd()->isEnabled());
    // Editing a row's field changes that row alone.
    auto* row = shown.nestedForm("broers", 2);
    ASSERT_NE(row, nullptr);
    auto* first = row->findChild<QLineEdit*>();
    first->setText(QStringLiteral("Ada"));
    // setText does not emit textEdited in Qt; that signal means typing, so it is sent by hand to
    // make the form store the name.
    Q_EMIT first->textEdited(first->text());
    EXPECT_EQ(TemplateAnswers::row(shown.values(), "broers", 2), (Map{{"voornaam", AnyValue("Ada")}}));
    EXPECT_EQ(TemplateAnswers::row(shown.values(), "broers", 1), Map{});
}

TEST_F(TypedForm, ADateChosenInARowIsWrittenToThatRow)
{
    // The outer form holds a geboren key too. If the row's date were written one level too high,
    // that value would change from stays.
    auto& shown = show(Map{{"broers", AnyValue::array({AnyValue(Map{}), AnyValue(Map{{"voornaam", AnyValue("Ada")}})})},
                           {"geboren", AnyValue("stays")}});
    auto* row = shown.nestedForm("broers", 1);
    ASSERT_NE(row, nullptr);
    const auto& fields = row->fields();
    auto born = std::find_if(fields.begin(), fields.end(), [](const auto& f) { return f.name == "geboren"; });
    ASSERT_NE(born, fields.end());
    EXPECT_EQ(born->type, "date");
    // row and born are used again after the save, so storing a date must not replace the nested
    // form or its field list.
    row->openDateSheet(*born);
    ASSERT_NE(row->dateSheet(), nullptr);
    // The sheet belongs to the nested form that opened it; the outer one must not believe that it
    // has a sheet open.
    EXPECT_EQ(shown.dateSheet(), nullptr);
    // With no date stored the calendar starts at today; once 2016-03-05 is saved, the second
    // opening starts there.
    EXPECT_EQ(row->calendar()->selectedDate(), QDate::currentDate());
    row->calendar()->setSelectedDate(QDate(2016, 3, 5));
    grab(*row->dateSheet(), "date-sheet-in-row.png");
    EXPECT_NE(TestSupport::widgetWithText(*row->dateSheet(), QStringLiteral("Geboortedatum")), nullptr);
    row->saveDate();
    EXPECT_EQ(row->dateSheet(), nullptr);
    EXPECT_EQ(shown.values().at("broers"),
              AnyValue::array({AnyValue(Map{}), AnyValue(Map{{"voornaam", AnyValue("Ada")}, {"geboren", AnyValue("2016-03-05")}})}));
    EXPECT_EQ(shown.values().at("geboren"), AnyValue("stays"));

    // Cancelling writes nothing, however the picker moved.
    row->openDateSheet(*born);
    EXPECT_EQ(row->calendar()->selectedDate(), QDate(2016, 3, 5));
    row->calendar()->setSelectedDate(QDate(2020, 1, 1));
    row->cancelDate();
    EXPECT_EQ(TemplateAnswers::row(shown.values(), "broers", 1).at("geboren"), AnyValue("2016-03-05"));
}

TEST_F(TypedForm, AFailedImportShowsItsErrorUntilOneSucceeds)
{
    auto& shown = show();
    TestSupport::TemporaryFolder pictures;
    const auto small = pictures.path() / "small.png";
    // Small enough to be stored without shrinking, so the size read back later is exactly 40 by
    // 30.
    QImage square(40, 30, QImage::Format_RGB32);
    square.fill(Qt::darkCyan);
    ASSERT_TRUE(square.save(QString::fromStdString(small.string())));
    // The name says PNG but the content is plain text, so the failure must come from reading the
    // file.
    const auto fake = pictures.path() / "fake.png";
    std::ofstream(fake) << "no picture";

    shown.importImage("foto", QString::fromStdString(fake.string()));
    // The import ends in the background, so the test runs the event loop until the outcome
    // arrives.
    ASSERT_TRUE(spinUntil([&] { return shown.imageError().has_value(); }));
    EXPECT_EQ(*shown.imageError(), localizedDescription(FileFailure::unavailable));
    EXPECT_FALSE(shown.values().contains("foto"));
    shown.importImage("foto", QString::fromStdString(small.string()));
    ASSERT_TRUE(spinUntil([&] { return shown.values().contains("foto"); }));
    // The success clears the error left by the fake file; an old message must not stand beside a
    // good picture.
    EXPECT_FALSE(shown.imageError().has_value());
    const auto bytes = TemplateAnswers::pictureBytes(shown.values(), "foto");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(QImage::fromData(bytes->data(), static_cast<int>(bytes->size()), "PNG").size(), QSize(40, 30));
    // Its delete button removes the key.
    TestSupport::settle();
    QPushButton* remove = nullptr;
    for (auto* button : shown.findChildren<QPushButton*>())
        if (button->text() == QString::fromStdString(l10n->text("COMMON.DELETE")) && button->isVisible())
            remove = button;
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->palette().color(QPalette::ButtonText), Appearance::tone(Appearance::Tone::error, remove->palette()))
        << "the delete button looks destructive";
    EXPECT_TRUE(remove->icon().isNull()) << "a text button, without a symbol";
    // The buttons stand one below the other at the leading edge of the field.
    QPushButton* add = nullptr;
    for (auto* button : remove->parentWidget()->findChildren<QPushButton*>())
        if (button->text() == QString::fromStdString(l10n->text("COMMON.ADD"))) add = button;
    ASSERT_NE(add, nullptr);
    EXPECT_GE(remove->geometry().top(), add->geometry().bottom());
    EXPECT_EQ(remove->geometry().left(), add->geometry().left());
    EXPECT_EQ(add->geometry().left(), 0);
    remove->click();
    EXPECT_FALSE(shown.values().contains("foto"));
}

// The Add button's importer fills the field it was opened for, which it remembers after closing.
TEST_F(TypedForm, TheImporterIsOpenForItsFieldAndItsChoiceFillsThatField)
{
    auto& shown = show();
    TestSupport::TemporaryFolder pictures;
    const auto small = pictures.path() / "small.png";
    QImage square(40, 30, QImage::Format_RGB32);
    square.fill(Qt::darkCyan);
    ASSERT_TRUE(square.save(QString::fromStdString(small.string())));
    const auto field = std::ranges::find(shown.fields(), std::string("foto"), &NativeTemplateField::name);
    ASSERT_NE(field, shown.fields().end());

    bool answered = false, choosingWhileOpen = false;
    std::optional<std::string> fieldWhileOpen;
    // Opening the importer blocks until its dialog closes, so nothing after that call could answer
    // it. The timer fires inside the dialog's own event loop and does so.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &shown, [&] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The timer can fire before the dialog is up or again after it was answered; both are
        // ignored.
        if (!panel || answered) return;
        answered = true;
        choosingWhileOpen = shown.choosingImage();
        fieldWhileOpen = shown.imageField();
        // Typed into the name field: the panel's file view fills in the background.
        if (auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(QString::fromStdString(small.string()));
        // accept() is protected in QFileDialog, so it is called by name through the meta-object
        // system.
        QMetaObject::invokeMethod(panel, "accept");
    });
    poll.start();
    EXPECT_FALSE(shown.choosingImage());
    shown.openImageImporter(*field);
    poll.stop();
    // If no dialog was ever seen, the values recorded inside the timer would mean nothing, so this
    // is checked first.
    EXPECT_TRUE(answered);
    EXPECT_TRUE(choosingWhileOpen) << "the importer shows while choosing";
    EXPECT_EQ(fieldWhileOpen, std::optional<std::string>("foto"));
    EXPECT_FALSE(shown.choosingImage()) << "closed once a file is chosen";
    EXPECT_EQ(shown.imageField(), std::optional<std::string>("foto")) << "kept after closing";
    ASSERT_TRUE(spinUntil([&] { return shown.values().contains("foto"); }));
}

// Two picks in a row: the second is the answer, however long the first one's picture takes to make.
TEST_F(TypedForm, TheNewestPickWinsOverAnEarlierOneStillBeingMade)
{
    auto& shown = show();
    TestSupport::TemporaryFolder pictures;
    const auto large = pictures.path() / "large.png";
    // 27 million pixels, each written below, make the first pick slow enough to be still at work
    // when the 40 by 30 picture is picked.
    QImage wide(6000, 4500, QImage::Format_RGB32);
    for (int y = 0; y < wide.height(); ++y) {
        // A row of Format_RGB32 is an array of 32-bit pixels, which is what makes this cast valid.
        auto* line = reinterpret_cast<QRgb*>(wide.scanLine(y));
        for (int x = 0; x < wide.width(); ++x) line[x] = qRgb(x % 256, y % 256, 128);
    }
    ASSERT_TRUE(wide.save(QString::fromStdString(large.string())));
    const auto small = pictures.path() / "small.png";
    QImage square(40, 30, QImage::Format_RGB32);
    square.fill(Qt::darkCyan);
    ASSERT_TRUE(square.save(QString::fromStdString(small.string())));
    int imported = 0;
    QObject::connect(&shown, &NativeTemplateFields::imageImported, &shown, [&] { ++imported; });

    shown.importImage("foto", QString::fromStdString(large.string()));
    shown.importImage("foto", QString::fromStdString(small.string()));
    ASSERT_TRUE(spinUntil([&] { return shown.values().contains("foto"); }));
    // The earlier pick has ended too, and had its chance to write.
    QThreadPool::globalInstance()->waitForDone();
    // waitForDone waits for the worker threads alone; results they post to the form arrive when
    // settle runs the event loop.
    TestSupport::settle();
    const auto bytes = TemplateAnswers::pictureBytes(shown.values(), "foto");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(QImage::fromData(bytes->data(), static_cast<int>(bytes->size()), "PNG").size(), QSize(40, 30));
    EXPECT_EQ(imported, 1) << "only the newest pick reports";
}

// Picks for two fields each run to their end, whichever finishes first: both pictures are stored,
// and the error line shows the outcome of the later pick, as if they had run one after the other.
TEST_F(TypedForm, PicksForTwoFieldsEachEndAsIfTheyRanInTurn)
{
    // No survey is evaluated into this form: two bare image fields are enough to have two imports
    // running at once.
    std::vector<NativeTemplateField> fields(2);
    fields[0].name = "a";
    fields[1].name = "b";
    for (auto& field : fields) {
        field.title = field.name;
        field.type = "image";
    }
    TestSupport::TemporaryFolder pictures;
    // Slow to shrink, so it ends after the second pick.
    const auto large = pictures.path() / "large.png";
    QImage wide(6000, 4500, QImage::Format_RGB32);
    for (int y = 0; y < wide.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(wide.scanLine(y));
        for (int x = 0; x < wide.width(); ++x) line[x] = qRgb(x % 256, y % 256, 128);
    }
    ASSERT_TRUE(wide.save(QString::fromStdString(large.string())));
    const auto small = pictures.path() / "small.png";
    QImage square(40, 30, QImage::Format_RGB32);
    square.fill(Qt::darkCyan);
    ASSERT_TRUE(square.save(QString::fromStdString(small.string())));
    const auto fake = pictures.path() / "fake.png";
    std::ofstream(fake) << "no picture";

    struct Case {
        const char* name;
        std::filesystem::path second;
        bool secondStored;
        std::optional<std::string> error;
    };
    // In both cases the slow picture for a should end last. In the second, its success must not
    // wipe the error of b, because b was picked later.
    for (const Case& c : {Case{"two pictures", small, true, std::nullopt},
                          Case{"then no picture", fake, false, localizedDescription(FileFailure::unavailable)}}) {
        // A new form for each case, so neither an answer nor an error carries over.
        NativeTemplateFields shown(fields, {}, nullptr, *l10n);
        shown.importImage("a", QString::fromStdString(large.string()));
        shown.importImage("b", QString::fromStdString(c.second.string()));
        QThreadPool::globalInstance()->waitForDone();
        TestSupport::settle();
        EXPECT_TRUE(TemplateAnswers::pictureBytes(shown.values(), "a").has_value()) << c.name;
        EXPECT_EQ(shown.values().contains("b"), c.secondStored) << c.name;
        EXPECT_EQ(shown.imageError(), c.error) << c.name;
    }
}

// The two ends of a range each follow their element of the stored pair, so dragging one end across the other swaps them.
using RangeSlider = TestSupport::MirroredWindowTest;

TEST_F(RangeSlider, BothEndsFollowTheStoredPairWhenTheyCross)
{
    NativeTemplateField field;
    field.name = "zin";
    field.title = "Zin";
    field.type = "slider";
    // No limits are set, so the slider takes the field defaults of 0 and 100, and the untouched
    // upper end reads 100.
    field.range = true;
    NativeTemplateFields shown({field}, {}, nullptr, *l10n);
    shown.resize(480, shown.sizeHint().height());
    shown.show();
    TestSupport::settle();
    // These two pointers are kept through the moves, so the form must update its sliders in place
    // and not make new ones.
    const auto sliders = shown.findChildren<QSlider*>();
    ASSERT_EQ(sliders.size(), 2);
    struct Move {
        int slider, to;
        double low, high;
    };
    // First end to 70, second end across it to 30, then the first end (now the upper one) to 80.
    for (const Move& move : {Move{0, 70, 70, 100}, Move{1, 30, 30, 70}, Move{0, 80, 70, 80}}) {
        // The stored pair goes from 70 and 100 to 70 and 30, sorted to 30 and 70. The first slider
        // now stands at 30; moving it to 80 gives 80 and 70, sorted to 70 and 80.
        sliders[move.slider]->setValue(move.to);
        TestSupport::settle();
        const auto stored = TemplateAnswers::pair(shown.values(), "zin");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(*stored, (std::pair{move.low, move.high})) << "after moving end " << move.slider + 1 << " to " << move.to;
        EXPECT_EQ(sliders[0]->value(), move.low) << "after moving end " << move.slider + 1 << " to " << move.to;
        EXPECT_EQ(sliders[1]->value(), move.high) << "after moving end " << move.slider + 1 << " to " << move.to;
    }
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(shown, QStringLiteral("70 – 80")), nullptr);
    grab(shown, "range-slider-crossed.png");
}

// Stored answers of the wrong shape show as unanswered and stay as they are until a person answers.
TEST_F(TypedForm, MistypedAnswersShowAsUnansweredAndAreKept)
{
    // mapValue() gives a pointer, so [0] reads the one map it points to. The answers here have a
    // type or content that their fields cannot use.
    const Map mistyped = TestSupport::parsedAnyValue(R"({"naam":5,"fiets":"ja","klas":["1A"],"vakken":"wiskunde","talen":{"x":1},
        "kleur":3,"verjaardag":"31-02-2020","adres":"Dorpsstraat","handtekening":"data:image/png;base64,!!!","volgorde":"sport",
        "zin":"hoog","broers":"twee","foto":"data:image/png;base64,AAAA"})").mapValue()[0];
    auto& shown = show(mistyped);
    TestSupport::settle();
    grab(shown, "typed-form-mistyped.png");
    // Showing a form must not normalise what is stored, or merely opening it would alter a
    // person's answers.
    EXPECT_EQ(shown.values(), mistyped);
    // A text that is no date is shown as it is; the sheet starts at today and cancelling keeps the text.
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(shown, QStringLiteral("31-02-2020")), nullptr);
    const auto birthday = std::find_if(evaluated.fields.begin(), evaluated.fields.end(), [](const auto& f) { return f.name == "verjaardag"; });
    ASSERT_NE(birthday, evaluated.fields.end());
    shown.openDateSheet(*birthday);
    ASSERT_NE(shown.calendar(), nullptr);
    EXPECT_EQ(shown.calendar()->selectedDate(), QDate::currentDate());
    shown.cancelDate();
    // Neither the text ja nor wiskunde ticks a box, although a choice labelled Wiskunde exists: it
    // is stored as a string where a list is expected.
    for (auto* check : shown.findChildren<QCheckBox*>())
        EXPECT_FALSE(check->isChecked()) << check->text().toStdString();
    // A slider without a usable number rests at its minimum, yet the stored text hoog is kept.
    for (auto* slider : shown.findChildren<QSlider*>())
        EXPECT_EQ(slider->value(), slider->minimum());
    // Answering one question changes that answer alone.
    TestSupport::widgetWithText<QCheckBox>(shown, QStringLiteral("Taal"))->setChecked(true);
    TestSupport::settle();
    auto expected = mistyped;
    // The old string is replaced by a list, not carried into it: wiskunde is gone and taal is the
    // one entry.
    expected["vakken"] = AnyValue::array({AnyValue("taal")});
    EXPECT_EQ(shown.values(), expected);
}

// Pictures load from https and PNG or JPEG data addresses only; any other scheme is never fetched.
TEST_F(TypedForm, PicturesOfOtherSchemesAreUnavailable)
{
    std::vector<NativeTemplateField> fields;
    for (const char* address : {"file:///etc/hostname", "http://example.org/a.png", "data:image/svg+xml;base64,PHN2Zy8+"}) {
        NativeTemplateField field;
        field.name = address;
        field.title = "Plaat";
        field.type = "illustration";
        field.imageURL = address;
        fields.push_back(field);
    }
    NativeTemplateField choice;
    choice.name = "keuze";
    choice.type = "imagechoice";
    choice.choices = {"a"};
    choice.choiceImages = {{"a", "file:///etc/hostname"}};
    fields.push_back(choice);
    NativeTemplateFields shown(fields, {}, nullptr, *l10n);
    shown.show();
    TestSupport::settle();
    int unavailable = 0;
    for (auto* label : shown.findChildren<QLabel*>())
        if (label->isVisible() && label->text() == QString::fromStdString(localizedDescription(FileFailure::unavailable)))
            ++unavailable;
    // One message for each of the three illustrations. The picture of the choice is not loaded
    // either, but shows no such message, so it does not add a fourth.
    EXPECT_EQ(unavailable, 3);
    for (auto* label : shown.findChildren<QLabel*>())
        EXPECT_TRUE(label->pixmap().isNull());
    // The choice keeps its switch beside a busy indicator.
    EXPECT_NE(TestSupport::widgetWithText<QCheckBox>(shown, QStringLiteral("a")), nullptr);
    EXPECT_TRUE(shown.values().empty());
}

// A comment field stands three lines high when empty and grows with its text up to twelve lines,
// after which it scrolls.
TEST_F(TypedForm, ACommentShowsThreeToTwelveLinesAsItsTextGrows)
{
    NativeTemplateField field;
    field.name = "opmerking";
    field.title = "Opmerking";
    field.type = "comment";
    NativeTemplateFields shown({field}, {}, nullptr, *l10n);
    shown.setFixedWidth(640);
    shown.show();
    TestSupport::settle();
    auto* edit = shown.findChild<QPlainTextEdit*>();
    ASSERT_NE(edit, nullptr);
    const int line = edit->fontMetrics().lineSpacing();
    // Measured while empty, so frame and margins are included in it and the checks need only count
    // lines: six lines make it three line heights taller, twenty lines nine.
    const int empty = edit->height();
    struct Case {
        int lines;
        int shown;
    };
    // The last case repeats the first, to see that the field also shrinks again after long text.
    for (const auto& [lines, expected] : {Case{1, 3}, Case{3, 3}, Case{6, 6}, Case{12, 12}, Case{20, 12}, Case{1, 3}}) {
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text << QStringLiteral("regel %1").arg(i + 1);
        edit->setPlainText(text.join(u'\n'));
        TestSupport::settle();
        EXPECT_EQ(edit->height(), empty + (expected - 3) * line) << lines << " lines";
    }
    grab(shown, "typed-form-comment.png");
}

// An illustration is scaled, proportions kept, to the form's width and at most 240 high, smaller
// pictures up and larger ones down.
TEST_F(TypedForm, AnIllustrationFitsTheWidthAndIsAtMost240High)
{
    struct Case {
        QSize image;
        QSize shown;
    };
    // At full width the first picture is scaled by 0.64 to 640 by 32. The second would become 640
    // by 320, too high, so its height of 240 decides and the width is 480. The third is scaled by
    // 0.4 to 120 by 240.
    for (const auto& [size, expected] : {Case{{1000, 50}, {640, 32}}, Case{{40, 20}, {480, 240}}, Case{{300, 600}, {120, 240}}}) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        // The picture goes into the address itself, so it shows without a download and without a
        // file.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "PNG"));
        NativeTemplateField field;
        field.name = "plaat";
        field.title = "Plaat";
        field.type = "illustration";
        field.imageURL = "data:image/png;base64," + png.toBase64().toStdString();
        NativeTemplateFields shown({field}, {}, nullptr, *l10n);
        shown.setFixedWidth(640);
        shown.show();
        TestSupport::settle();
        QLabel* picture = nullptr;
        for (auto* label : shown.findChildren<QLabel*>())
            if (!label->pixmap().isNull())
                picture = label;
        ASSERT_NE(picture, nullptr) << size.width() << "x" << size.height();
        EXPECT_EQ(picture->pixmap().size(), expected) << size.width() << "x" << size.height();
        EXPECT_LE(picture->mapTo(&shown, QPoint(picture->width(), 0)).x(), shown.width()) << "within the form";
        EXPECT_GE(picture->height(), expected.height()) << "the row is as high as the picture";
        if (size.width() == 40)
            grab(shown, "typed-form-illustration.png");
    }
}

TEST_F(TypedForm, ArabicIsMirrored)
{
    // The language is chosen before show(), so the form is built from right to left from the
    // start.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& shown = show();
    const QImage picture = grab(shown, "typed-form-ar.png");
    auto* name = TestSupport::widgetWithText<QLabel>(shown, QStringLiteral("Naam"));
    ASSERT_NE(name, nullptr);
    // The labels start at the right edge.
    const QRect area(name->mapTo(&shown, QPoint()), name->size());
    // The strip spans the whole form at the height of the label. Ink centred past the middle means
    // the text stands at the right.
    EXPECT_GT(TestSupport::inkCentre(picture, QRect(0, area.top(), shown.width(), area.height())), shown.width() / 2.0);
    EXPECT_NE(TestSupport::widgetWithText<QPushButton>(shown, QStringLiteral("إضافة")), nullptr);

    // A Dutch question keeps its question mark at its end, laid out as the check box lays it out.
    QCheckBox* bike = nullptr;
    for (auto* check : shown.findChildren<QCheckBox*>())
        if (check->text().startsWith(QStringLiteral("Kom je met de fiets?")))
            bike = check;
    ASSERT_NE(bike, nullptr);
    // Laid out again here because a check box does not tell where its letters are. From right to
    // left, a closing question mark would land left of the Dutch text; the check asks that it
    // stand right of the first letter.
    QTextLayout layout(bike->text(), bike->font());
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough to keep the question on one line, so the two positions can be compared.
    line.setLineWidth(1000);
    layout.endLayout();
    EXPECT_GT(line.cursorToX(bike->text().indexOf(u'?')), line.cursorToX(0));
}

TEST(SignaturePad, StrokesBecomeAPNGAndClearingRemovesIt)
{
    // Widgets need an application object, and without a fixture the test must make sure of one
    // itself.
    TestSupport::widgetApplication();
    // Holds what the pad writes, in order, with an empty entry for no signature. reads counts
    // calls to the other half of the binding.
    std::vector<std::optional<QByteArray>> written;
    int reads = 0;
    NativeAgreementSignature pad({[&]() -> std::optional<QByteArray> {
                                      ++reads;
                                      return QByteArray("held elsewhere");
                                  },
                                  [&](std::optional<QByteArray> png) { written.push_back(std::move(png)); }},
                                 L10n::shared());
    // A click alone draws no signature.
    pad.strokeChanged({10, 10});
    pad.strokeEnded();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_FALSE(written.back().has_value());
    pad.strokeChanged({20, 20});
    pad.strokeChanged({120, 80});
    pad.strokeEnded();
    ASSERT_TRUE(written.back().has_value());
    QImage image = QImage::fromData(*written.back(), "PNG");
    // Not measured yet: the initial size.
    EXPECT_EQ(image.size(), QSize(300, 160));
    EXPECT_EQ(image.pixelColor(5, 150), QColor(Qt::white));
    // The stroke from 20, 20 to 120, 80 has its middle at 70, 50, so that pixel must be dark,
    // while the corner checked above stays white.
    EXPECT_EQ(image.pixelColor(70, 50).lightness() < 100, true);
    pad.clear();
    EXPECT_FALSE(written.back().has_value());

    // Shown, it is measured once and exports at that size.
    pad.resize(420, 220);
    pad.show();
    TestSupport::settle();
    const QSize measured = pad.pad()->size();
    pad.strokeChanged({5, 5});
    pad.strokeChanged({400, 150});
    pad.strokeEnded();
    ASSERT_TRUE(written.back().has_value());
    EXPECT_EQ(QImage::fromData(*written.back(), "PNG").size(), measured);
    // Widening the pad later does not change the exported size: the first measurement holds.
    pad.resize(700, 220);
    TestSupport::settle();
    pad.strokeChanged({6, 6});
    pad.strokeChanged({650, 100});
    pad.strokeEnded();
    EXPECT_EQ(QImage::fromData(*written.back(), "PNG").size(), measured);
    EXPECT_EQ(reads, 0) << "the pad never shows what its owner holds";

    // Through the form's binding: the value is a PNG data address; clearing removes the key.
    Map values{{"s", AnyValue("x")}};
    TemplateAnswers::setPicture(values, "s", DesktopCore::Bytes(written.back()->begin(), written.back()->end()));
    EXPECT_TRUE(values.at("s").stringValue()->starts_with("data:image/png;base64,"));
    EXPECT_EQ(TemplateAnswers::pictureBytes(values, "s")->size(), static_cast<std::size_t>(written.back()->size()));
}

// A signature field's binding reads the picture stored under its key, however it was written, and
// writes the pad's PNG back as a data address.
TEST(SignatureField, TheBindingReadsTheStoredPictureAndWritesThePads)
{
    TestSupport::widgetApplication();
    NativeTemplateField field;
    field.name = "s";
    field.title = "Handtekening";
    field.type = "signature";
    // The length is given explicitly and the bytes are the first four of a PNG file, which encode
    // to iVBORw==.
    const QByteArray png("\x89PNG", 4);
    const struct {
        const char* name;
        // Empty means that the key is absent from the answers, which is not the same as a stored
        // value that cannot be read.
        std::optional<AnyValue> stored;
        std::optional<QByteArray> read;
    } cases[] = {
        {"a data address", AnyValue("data:image/png;base64,iVBORw=="), png},
        {"no comma: decoded whole", AnyValue("iVBORw=="), png},
        {"the piece after the last comma", AnyValue("x,y,iVBORw=="), png},
        {"the URL alphabet", AnyValue("data:image/png;base64,iV_ORw"), std::nullopt},
        {"padding left off", AnyValue("data:image/png;base64,iVBORw"), std::nullopt},
        {"a third pad", AnyValue("data:image/png;base64,iVBORw==="), std::nullopt},
        {"not a string", AnyValue(4.0), std::nullopt},
        {"nothing stored", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Map values;
        if (c.stored) values.emplace("s", *c.stored);
        NativeTemplateFields form({field}, values, nullptr, L10n::shared());
        EXPECT_EQ(form.signatureBinding(field).get(), c.read) << c.name;
    }

    NativeTemplateFields form({field}, {{"s", AnyValue("niet geldig!")}}, nullptr, L10n::shared());
    const auto binding = form.signatureBinding(field);
    EXPECT_EQ(binding.get(), std::nullopt);
    EXPECT_EQ(form.values().at("s"), AnyValue("niet geldig!")) << "an unreadable value stays until the pad writes";
    binding.set(png);
    EXPECT_EQ(form.values().at("s"), AnyValue("data:image/png;base64,iVBORw=="));
    EXPECT_EQ(binding.get(), png);
    // Writing nothing removes the key altogether, the same as setPicture does.
    binding.set(std::nullopt);
    EXPECT_FALSE(form.values().contains("s"));
}

// ImageMagick's own program, not a stand-in earlier on the path.
QString imageMagick()
{
    // Fixed paths are tried in this order, and an empty result makes the test below skip itself.
    for (const char* candidate : {"/usr/bin/convert-im6.q16", "/usr/bin/convert"})
        if (QFile::exists(QString::fromLatin1(candidate)))
            return QString::fromLatin1(candidate);
    return {};
}

TEST(PictureImport, LargePhotosShrinkToTheBudgetAndLimitsHold)
{
    TestSupport::widgetApplication();
    TestSupport::TemporaryFolder folder;
    const QString convert = imageMagick();
    if (convert.isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed";
    // 6000 × 4000: 24 megapixels of noise, which PNG cannot squeeze.
    const QString photo = QString::fromStdString((folder.path() / "photo.jpg").string());
    ASSERT_EQ(QProcess::execute(convert, {QStringLiteral("-size"), QStringLiteral("6000x4000"), QStringLiteral("plasma:"),
                                          QStringLiteral("-attenuate"), QStringLiteral("0.6"), QStringLiteral("+noise"),
                                          QStringLiteral("Gaussian"), QStringLiteral("-quality"), QStringLiteral("85"), photo}),
              0);
    // The photo must be within the file limit, or the import would refuse it by size and never get
    // to shrinking.
    ASSERT_LE(QFileInfo(photo).size(), ImageImport::maxFileBytes);
    auto png = ImageImport::pngOf(photo);
    ASSERT_TRUE(png.has_value()) << png.error().message();
    EXPECT_LE(png->size(), ImageImport::maxPNGBytes);
    const QImage stored = QImage::fromData(*png, "PNG");
    EXPECT_LE(std::max(stored.width(), stored.height()), 1024);
    // Integer division rounds down: a width of 1024 gives 682, and the stored height may be at
    // most one pixel less than that.
    EXPECT_EQ(stored.width() * 4000 / 6000 - stored.height() <= 1, true);
    const auto pngFile = folder.path() / "stored.png";
    std::ofstream(pngFile, std::ios::binary).write(png->constData(), png->size());
    // An extra check with an outside program, made only where it is installed.
    if (QFile::exists(QStringLiteral("/usr/bin/pngcheck"))) {
        EXPECT_EQ(QProcess::execute(QStringLiteral("/usr/bin/pngcheck"), {QStringLiteral("-q"), QString::fromStdString(pngFile.string())}), 0);
    }

    // One byte over the limit is refused from its size; at the limit the file is read (zeros are no image).
    const auto over = folder.path() / "over.png";
    std::ofstream(over).close();
    // resize_file fills the added length with zero bytes, so no large content has to be written.
    std::filesystem::resize_file(over, ImageImport::maxFileBytes + 1);
    EXPECT_EQ(ImageImport::pngOf(QString::fromStdString(over.string())).error().failure, FileFailure::tooLarge);
    const auto exact = folder.path() / "exact.png";
    std::ofstream(exact).close();
    std::filesystem::resize_file(exact, ImageImport::maxFileBytes);
    EXPECT_EQ(ImageImport::pngOf(QString::fromStdString(exact.string())).error().failure, FileFailure::unavailable);
    // A missing file does give an error, but one without a FileFailure value, unlike the two
    // above.
    EXPECT_FALSE(ImageImport::pngOf(QString::fromStdString((folder.path() / "missing.png").string())).error().failure.has_value());
}

// A pick waits for the caller, the service's import or its photos and every upload still without its attachment.
TEST(AdminFileImportButton, APickWaitsUntilEveryUploadHasItsAttachment)
{
    // An upload counts as finished once it holds an attachment, even an empty one like this.
    const auto upload = [](bool attached) {
        auto made = std::make_shared<NativeUpload>("u", "/tmp/u/a.pdf", "a.pdf");
        if (attached) made->setAttachment(NativeAttachment{});
        return made;
    };
    struct Case {
        const char* name;
        bool disabled;
        bool importing;
        bool preparingPhotos;
        std::vector<std::shared_ptr<NativeUpload>> uploads;
        bool allowed;
    };
    // One true flag or one upload without an attachment is enough to refuse; an empty list refuses
    // nothing.
    const std::vector<Case> cases{
        {"nothing uploaded", false, false, false, {}, true},
        {"disabled by the caller", true, false, false, {}, false},
        {"the service imports", false, true, false, {}, false},
        {"the service prepares photos", false, false, true, {}, false},
        {"one finished, one running", false, false, false, {upload(true), upload(false)}, false},
        {"both finished", false, false, false, {upload(true), upload(true)}, true},
        {"finished but disabled", true, false, false, {upload(true)}, false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(AdminFileImportButton::canImport(test.disabled, test.importing, test.preparingPhotos, test.uploads),
                  test.allowed)
            << test.name;
}

} // namespace
} // namespace Korvane
