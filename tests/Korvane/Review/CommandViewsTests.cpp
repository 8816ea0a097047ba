/*
 * Drives the commands panel, its settings card and the settings form with clicks, focus, scrolling
 * and grabbed pictures, and checks what they show and store. The panel tests hand whole command
 * lists to setCommands and find widgets again by object name, so those names and the lifetime of a
 * row's widgets are part of what is tested. The form tests share a fixture with a store, a manager
 * and a changeable policy; the form saves asynchronously, so a click is normally followed by a
 * wait for its settled signal. Expected texts are looked up at the moment of comparison, in the
 * language then chosen for the whole process.
 */
#include "Korvane/Review/CommandSettingsForm.h"
#include "Korvane/Review/CommandSettingsSection.h"
#include "Korvane/Review/CommandsPanel.h"

#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"

#include "ToolsCommands/CommandManager.h"

#include "DesktopAgent/Store/ApprovedFolders.h"

#include "support/TemporaryFolder.h"
#include "support/WidgetApplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QThreadPool>
#include <QToolButton>

#include <future>

using namespace DesktopAgent;
using namespace Korvane;

namespace {

using TestSupport::application;

// The lookup runs at each call, so the same name gives another text after the language changes; a
// result kept from before the change is not comparable with one taken after it.
std::string key(std::string_view name) { return L10n::shared().text(name); }

// Gives the least a row needs: the id doubles as the command's argument, so "a" runs "make a".
// Chat and workspace are the same for every command made here; tests set output, exit code and the
// rest themselves.
DesktopCommand command(std::string id, CommandStatus status)
{
    DesktopCommand made;
    made.id = std::move(id);
    made.chatId = "c1";
    // Built from made.id, not from id, which has been moved from two lines above.
    made.command = "make " + made.id;
    made.workspace = "/home/u/project";
    made.status = status;
    return made;
}

// Searches the whole tree under parent by object name and gives null when nothing of type T has
// that name. Several tests rely on that null to show that a button is absent, not merely hidden.
template <class T> T* child(QWidget* parent, const char* name) { return parent->findChild<T*>(name); }

TEST(CommandsPanelView, ListsNewestFirstAndFollowsEachCommand)
{
    // Widgets can't be constructed before the QApplication exists, so this call comes first in
    // each panel test.
    application();
    std::vector<std::string> stopped;
    std::vector<std::pair<std::string, bool>> decided;
    // The callbacks write into stopped and decided by reference; both vectors are declared before
    // the panel and so outlive it. The callbacks given as {} are not exercised here.
    CommandsPanel panel(std::nullopt, std::nullopt,
                        {[&](const DesktopCommand& c, bool approved, std::optional<CommandRemember>) {
                             decided.emplace_back(c.id, approved);
                         },
                         {}, [&](const DesktopCommand& c) { stopped.push_back(c.id); }, {}});
    panel.resize(560, 900);
    panel.show();
    panel.setCommands({});
    EXPECT_TRUE(panel.rowStates().empty());
    // The empty list's text is secondary at the text's own size; a row's purpose is in the callout size.
    auto* empty = panel.findChild<QLabel*>("commandsEmpty");
    ASSERT_NE(empty, nullptr);
    // isVisible() needs the panel itself to be shown, hence the show() before the list is set.
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text().toStdString(), key("LOCAL_COMMANDS.EMPTY"));
    EXPECT_DOUBLE_EQ(empty->font().pointSizeF(), panel.font().pointSizeF());

    auto a = command("a", CommandStatus::completed);
    a.exitCode = 0;
    a.output = "built\n";
    auto b = command("b", CommandStatus::approval);
    b.approval = DesktopCommand::Approval::rule;
    b.purpose = "Bouwt het project";
    auto c = command("c", CommandStatus::failed);
    // The list goes in oldest first and the rows come out newest first: {a, b, c} reads back as c,
    // b, a. Only b, which waits for approval, starts open.
    panel.setCommands({a, b, c});
    ASSERT_NE(panel.row("b")->findChild<QLabel*>("commandPurpose"), nullptr);
    EXPECT_DOUBLE_EQ(panel.row("b")->findChild<QLabel*>("commandPurpose")->font().pointSizeF(),
                     calloutFont(panel.font()).pointSizeF());
    EXPECT_EQ(panel.rowStates(), (std::vector<std::pair<std::string, bool>>{{"c", false}, {"b", true}, {"a", false}}));
    // Guards the dereference in the next line: without a card there is no button to click.
    ASSERT_TRUE(panel.row("b")->findChild<CommandApprovalCard*>());
    QTest::mouseClick(panel.row("b")->findChild<CommandApprovalCard*>()->primaryButton(), Qt::LeftButton);
    // The decision is checked straight after the click without running the event loop, so the card
    // has to report it synchronously.
    EXPECT_EQ(decided, (std::vector<std::pair<std::string, bool>>{{"b", true}}));
    // Each chip is its symbol and text on a filled capsule: sandbox off, network off and the rule's automatic approval.
    {
        const auto* chips = panel.row("b")->findChild<QWidget*>("chips");
        ASSERT_NE(chips, nullptr);
        QStringList shown;
        // Direct children only, in their order in the layout: the strings compared below are pairs
        // such as "bolt" and the chip's translated text, and a chip in the wrong place fails as
        // much as a missing one.
        for (const auto* chip : chips->findChildren<QWidget*>("chip", Qt::FindDirectChildrenOnly))
            shown << QString::fromLatin1(chip->findChild<QLabel*>("chipSymbol")->property("shownSymbol").toByteArray()) + " " +
                         chip->findChild<QLabel*>("chipText")->text();
        EXPECT_EQ(shown, (QStringList{"exclamationmark.shield " + QString::fromStdString(key("DESKTOP_COMMAND_SAFETY.CHIP.SANDBOX_OFF")),
                                      "wifi.slash " + QString::fromStdString(key("DESKTOP_COMMAND_SAFETY.CHIP.NETWORK_OFF")),
                                      "bolt " + QString::fromStdString(key("DESKTOP_COMMAND_SAFETY.CHIP.AUTO_rule"))}));
        auto* chip = chips->findChild<QWidget*>("chip");
        const QImage picture = chip->grab().toImage();
        const QColor corner = picture.pixelColor(0, 0);
        // Three pixels in at half height lies within the rounded left end, before the symbol,
        // while pixel (0, 0) lies outside the curve. The two must differ, yet by less than 40 grey
        // levels out of 255.
        const QColor inside = picture.pixelColor(3, picture.height() / 2);
        EXPECT_NE(inside.rgb(), corner.rgb()) << "the capsule is filled; its corner stays the page's";
        EXPECT_LT(std::abs(qGray(inside.rgb()) - qGray(corner.rgb())), 40) << "with the faintest fill";
    }
    EXPECT_EQ(panel.findChild<QToolButton*>("settingsHeading")->property("symbol").toString(), QStringLiteral("slider.horizontal.3"));
    EXPECT_FALSE(panel.findChild<QToolButton*>("settingsHeading")->icon().isNull());
    // The colour is compared with the tone worked out from the panel's own palette, so the check
    // holds under a light and a dark theme alike.
    EXPECT_EQ(child<QLabel>(panel.row("c"), "status")->palette().color(QPalette::WindowText),
              Appearance::tone(Appearance::Tone::error, panel.palette()));

    // Closed by the user, a row stays closed when its command starts running; a new state keeps its place.
    panel.setExpanded("b", false);
    b.status = CommandStatus::running;
    b.server = true;
    b.url = "http://127.0.0.1:5173/";
    // The panel gets the full list again, not a change: b is the test's own copy, and editing it
    // has no effect on the row until this call.
    panel.setCommands({a, b, c});
    // Index 1 is b's place in c, b, a. The false shows that the user's closing outlasts the change
    // from approval to running.
    EXPECT_EQ(panel.rowStates()[1], (std::pair<std::string, bool>{"b", false}));
    panel.setExpanded("b", true);
    // A running command marked as a server has its own status text instead of the plain running
    // one, and its address brings the open button checked next.
    EXPECT_EQ(child<QLabel>(panel.row("b"), "status")->text().toStdString(), key("LOCAL_COMMANDS.SERVER_RUNNING"));
    ASSERT_TRUE(child<QPushButton>(panel.row("b"), "open"));
    // Stopping is destructive: its label is drawn in red, the open button's is not.
    QApplication::processEvents();
    for (const auto& [name, destructive] : {std::pair{"stop", true}, std::pair{"open", false}}) {
        const QImage picture = child<QPushButton>(panel.row("b"), name)->grab().toImage();
        int reddish = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (const QColor c = picture.pixelColor(x, y); c.red() > c.green() + 60 && c.red() > c.blue() + 60)
                    ++reddish;
        // More than ten such pixels are needed, so a few coloured edge pixels from text smoothing
        // don't make a plain button look destructive. Comparing the two booleans tests both
        // directions with one line.
        EXPECT_EQ(reddish > 10, destructive) << name << ": " << reddish << " red pixels";
    }
    QTest::mouseClick(child<QPushButton>(panel.row("b"), "stop"), Qt::LeftButton);
    EXPECT_EQ(stopped, std::vector<std::string>{"b"});

    // A completed command starts closed, so its row is opened before its details are examined.
    panel.setExpanded("a", true);
    EXPECT_EQ(child<QLabel>(panel.row("a"), "exit")->text().toStdString(), L10n::shared().text("LOCAL_COMMANDS.EXIT", {{"code", "0"}}));
    EXPECT_EQ(child<QPlainTextEdit>(panel.row("a"), "output")->toPlainText(), "built\n");
    // A finished command has no stop button at all; the lookup gives null.
    EXPECT_FALSE(child<QPushButton>(panel.row("a"), "stop"));
    // The title and command in the monospaced callout size, the output in the monospaced caption size.
    const double body = panel.font().pointSizeF();
    for (const char* name : {"commandTitle", "commandText"}) {
        const auto font = child<QLabel>(panel.row("a"), name)->font();
        EXPECT_EQ(font.pointSizeF(), body - 1) << name;
        // QFontInfo describes the font really used after matching, whereas the QFont would just
        // repeat what was asked for.
        EXPECT_TRUE(QFontInfo(font).fixedPitch()) << name;
    }
    EXPECT_EQ(child<QPlainTextEdit>(panel.row("a"), "output")->font().pointSizeF(), body - 2);
    EXPECT_LT(child<QPlainTextEdit>(panel.row("a"), "output")->height(), 60) << "one line of output takes one line's height";
    QApplication::processEvents();
    // The picture is left in the temporary directory for looking at; whether it could be written
    // is not part of the test's result.
    panel.grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "commands-panel.png").string()));
}

// Output streaming into a shown row is appended to the box the person is reading: the row, its scroll
// position, its selection and the keyboard focus stay, also in a waiting command's card beside it.
// The card opens and closes from its heading or its arrow, starting as its host asks; without a folder it
// opens onto the note that says so.
TEST(CommandSettingsSectionView, OpensFromItsHeadingOntoTheNoteWithoutAFolder)
{
    application();
    // Runs through both starting states. With first false the note is hidden and the arrow points
    // right; the arrow's click shows the note and the heading's click hides it again. With first
    // true each step is the reverse.
    for (const bool first : {false, true}) {
        CommandSettingsSection section(std::nullopt, std::nullopt, first);
        // The section must be shown before the note's isVisible() says anything about the card
        // being open, since a child of a hidden window is never visible.
        section.show();
        auto* note = child<QLabel>(&section, "settingsNoFolder");
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->text().toStdString(), key("DESKTOP_COMMAND_SAFETY.NO_FOLDER"));
        EXPECT_EQ(child<QToolButton>(&section, "settingsHeading")->text().toStdString(),
                  key("DESKTOP_COMMAND_SAFETY.SETTINGS_TITLE"));
        // Without a folder no form is built, so callers of form() have to expect null.
        EXPECT_EQ(section.form(), nullptr);
        EXPECT_EQ(section.expanded(), first);
        EXPECT_EQ(note->isVisible(), first);
        EXPECT_DOUBLE_EQ(note->font().pointSizeF(), section.font().pointSizeF()) << "secondary, at the text's own size";
        EXPECT_EQ(note->foregroundRole(), QPalette::PlaceholderText);
        EXPECT_EQ(child<QToolButton>(&section, "settingsArrow")->arrowType(), first ? Qt::DownArrow : Qt::RightArrow);
        QTest::mouseClick(child<QToolButton>(&section, "settingsArrow"), Qt::LeftButton);
        EXPECT_EQ(note->isVisible(), !first) << "the arrow opens and closes it";
        QTest::mouseClick(child<QToolButton>(&section, "settingsHeading"), Qt::LeftButton);
        EXPECT_EQ(note->isVisible(), first) << "so does the heading";
    }
    // The commands panel's card starts closed.
    CommandsPanel panel(std::nullopt, std::nullopt, {});
    EXPECT_FALSE(panel.settingsSection()->expanded());
}

TEST(CommandsPanelView, StreamedOutputKeepsTheRowsScrollSelectionAndFocus)
{
    application();
    CommandsPanel panel(std::nullopt, std::nullopt, {});
    panel.resize(560, 900);
    panel.show();
    // Keyboard focus belongs to the active window, so the panel is made active before a child is
    // given focus.
    QApplication::setActiveWindow(&panel);
    auto running = command("r", CommandStatus::running);
    for (int line = 0; line < 40; ++line) running.output += "line " + std::to_string(line) + "\n";
    auto waiting = command("w", CommandStatus::approval);
    panel.setCommands({waiting, running});
    QApplication::processEvents();
    QWidget* row = panel.row("r");
    auto* output = child<QPlainTextEdit>(row, "output");
    ASSERT_NE(output, nullptr);
    ASSERT_GT(output->verticalScrollBar()->maximum(), 0) << "forty lines scroll in the box";
    // The middle is chosen so that a jump to the end, as well as a reset to the top, changes the
    // value.
    output->verticalScrollBar()->setValue(output->verticalScrollBar()->maximum() / 2);
    const int scrolled = output->verticalScrollBar()->value();
    QTextCursor picked(output->document());
    picked.setPosition(5);
    picked.setPosition(9, QTextCursor::KeepAnchor);
    output->setTextCursor(picked);
    // Setting the cursor may scroll the box to bring it into view, here to the top, so the scroll
    // position is put back before it is compared later.
    output->verticalScrollBar()->setValue(scrolled);
    output->setFocus();
    // The panel is asked for its focus child, not the application: this answer doesn't depend on
    // the platform having really activated the window.
    ASSERT_EQ(panel.focusWidget(), output);

    // Three rounds, each with its own event processing, so that an effect of one append, or one
    // that is delayed, shows up in the next.
    for (int chunk = 0; chunk < 3; ++chunk) {
        running.output += "more " + std::to_string(chunk) + "\n";
        panel.setCommands({waiting, running});
        QApplication::processEvents();
    }
    // Fatal on purpose: if the row or the box had been replaced, the checks below would read
    // through pointers to deleted widgets.
    ASSERT_EQ(panel.row("r"), row) << "the row is the same widget";
    ASSERT_EQ(child<QPlainTextEdit>(row, "output"), output);
    EXPECT_EQ(output->toPlainText().toStdString(), running.output);
    EXPECT_EQ(output->verticalScrollBar()->value(), scrolled);
    // QTextCursor gives line breaks in a selection as the paragraph separator character, so the
    // expected text is converted the same way.
    EXPECT_EQ(output->textCursor().selectedText(), QStringLiteral("0\nli").replace('\n', QChar::ParagraphSeparator));
    EXPECT_EQ(panel.focusWidget(), output);

    // Focus in the waiting command's card survives output of the other command.
    auto* card = panel.row("w")->findChild<CommandApprovalCard*>();
    ASSERT_NE(card, nullptr);
    // Moves the focus out of the output box into the other row, so the next update has to leave a
    // row alone that it doesn't concern.
    card->primaryButton()->setFocus();
    running.output += "last\n";
    panel.setCommands({waiting, running});
    QApplication::processEvents();
    EXPECT_EQ(panel.row("w")->findChild<CommandApprovalCard*>(), card);
    EXPECT_EQ(panel.focusWidget(), card->primaryButton());

    // A new status builds the row anew, newest still on top.
    running.status = CommandStatus::completed;
    running.exitCode = 0;
    panel.setCommands({waiting, running});
    EXPECT_NE(child<QLabel>(panel.row("r"), "exit"), nullptr);
    // The row of r was open while running and stays open once completed, whereas a command first
    // seen as completed starts closed.
    EXPECT_EQ(panel.rowStates(), (std::vector<std::pair<std::string, bool>>{{"r", true}, {"w", true}}));
    QApplication::processEvents();
    panel.grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "commands-panel-streamed.png").string()));
}

// A long one-line command is cut to one line at the row's width instead of widening the panel, and the
// output box lets the row's fill show through its text background.
TEST(CommandsPanelView, TheTitleKeepsToOneLineAndTheOutputBoxIsTranslucent)
{
    application();
    CommandsPanel panel(std::nullopt, std::nullopt, {});
    panel.resize(560, 900);
    panel.show();
    auto shown = command("long", CommandStatus::completed);
    // Appends to the "make long" already there, giving "make longecho part0 part1" and so on up to
    // "part79": one line far wider than the panel's 560 pixels.
    for (int word = 0; word < 80; ++word) shown.command += (word ? " part" : "echo part") + std::to_string(word);
    shown.output = "done\n";
    panel.setCommands({shown});
    panel.setExpanded("long", true);
    QApplication::processEvents();
    QWidget* row = panel.row("long");
    const auto* title = child<QLabel>(row, "commandTitle");
    ASSERT_NE(title, nullptr);
    // A label's full text normally sets its minimum width, so an uncut title would push the row,
    // and with it the panel, past 560.
    EXPECT_LE(row->minimumSizeHint().width(), 560) << "the title does not widen the row";
    EXPECT_LE(title->geometry().right(), row->width());
    // The label's own text ends in an ellipsis, so the cutting is done on the string and not left
    // to painting.
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
    EXPECT_EQ(title->text().count('\n'), 0);

    auto* output = child<QPlainTextEdit>(row, "output");
    ASSERT_NE(output, nullptr);
    // The whole panel is grabbed, because the box's colour results from being painted over the
    // row's fill; points in child widgets are mapped to the panel before they are read.
    const QImage picture = panel.grab().toImage();
    // Five pixels from the row's left edge, beside its contents, where the bare fill shows.
    const QColor fill = picture.pixelColor(row->mapTo(&panel, QPoint(5, row->height() / 2)));
    const QColor base = panel.palette().color(QPalette::Base);
    // A precondition of the comparison below: if fill and text background were the same colour,
    // any blend of them would be that colour too and the check would say nothing.
    ASSERT_GT(std::abs(qGray(fill.rgb()) - qGray(base.rgb())), 4) << "the row's fill differs from the text background";
    const QPoint inside = output->mapTo(&panel, QPoint(2, output->height() / 2));
    const QColor box = picture.pixelColor(inside);
    // Mixes the background at 178 parts of 255, about 70 percent, over the fill at the other 77.
    // With 255 over 235 this gives 248 after integer division, while an opaque box would show 255,
    // outside the tolerance of 3 used below.
    const auto blend = [](int over, int under) { return (over * 178 + under * 77) / 255; };
    EXPECT_NEAR(box.red(), blend(base.red(), fill.red()), 3);
    EXPECT_NEAR(box.green(), blend(base.green(), fill.green()), 3);
    EXPECT_NEAR(box.blue(), blend(base.blue(), fill.blue()), 3);
    panel.grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "commands-panel-long-title.png").string()));
}

// Each status shows its own text (never the bare key), red only for a failure or a time-out, and the stop
// button only while the command can still be stopped. A command's notices show only in its approval card:
// once it ran, what its run left behind is told by its output.
TEST(CommandsPanelView, EachStatusShowsItsTextColourAndButtons)
{
    application();
    CommandsPanel panel(std::nullopt, std::nullopt, {});
    panel.resize(560, 900);
    panel.show();
    // Worked out once from the panel's palette; each case then checks whether the status label has
    // exactly this colour.
    const QColor red = Appearance::tone(Appearance::Tone::error, panel.palette());
    struct Case {
        CommandStatus status;
        bool red;
        bool stoppable;
    };
    // Queued and running are the stoppable ones; failed and timeout are the red ones. A new status
    // needs its line here to be tested.
    const Case cases[] = {
        {CommandStatus::approval, false, false},  {CommandStatus::queued, false, true},
        {CommandStatus::running, false, true},    {CommandStatus::completed, false, false},
        {CommandStatus::failed, true, false},     {CommandStatus::denied, false, false},
        {CommandStatus::cancelled, false, false}, {CommandStatus::timeout, true, false},
        {CommandStatus::outputLimit, false, false}, {CommandStatus::interrupted, false, false},
    };
    for (const auto& c : cases) {
        // The raw value serves as the command's id and as the end of the text key. As each case
        // thus has an id of its own, no open or closed state carries over from the case before.
        const std::string raw(rawValue(c.status));
        auto shown = command(raw, c.status);
        // Planted in every case, so that its absence outside approval is due to the status and not
        // to a command without notices.
        shown.notices = std::vector<std::string>{"planted_kept"};
        panel.setCommands({shown});
        panel.setExpanded(raw, true);
        const auto* status = child<QLabel>(panel.row(raw), "status");
        ASSERT_NE(status, nullptr) << raw;
        const std::string bare = "LOCAL_COMMANDS.STATUS." + raw;
        EXPECT_EQ(status->text().toStdString(), key(bare)) << raw;
        // Needed beside the check above: a name missing from the catalogue would come back as
        // itself on both sides there and pass.
        EXPECT_NE(status->text().toStdString(), bare) << raw << " has no text in the catalogue";
        EXPECT_EQ(status->palette().color(QPalette::WindowText) == red, c.red) << raw;
        EXPECT_EQ(child<QPushButton>(panel.row(raw), "stop") != nullptr, c.stoppable) << raw;
        std::vector<std::string> warnings;
        // Goes through all labels in the row, whatever their name, so the notice is also found if
        // it shows up somewhere unexpected. Approval must give exactly one, named "warning", and
        // the other statuses none.
        for (const auto* label : panel.row(raw)->findChildren<QLabel*>())
            if (label->text().toStdString() == key("LOCAL_COMMANDS.NOTICE.planted_kept"))
                warnings.push_back(label->objectName().toStdString());
        EXPECT_EQ(warnings, c.status == CommandStatus::approval ? std::vector<std::string>{"warning"}
                                                                : std::vector<std::string>{})
            << raw;
        if (c.status == CommandStatus::approval) {
            EXPECT_TRUE(panel.row(raw)->findChild<CommandApprovalCard*>()->isAncestorOf(
                child<QLabel>(panel.row(raw), "warning")));
        }
    }
}

// The inspector keeps the panel, and each row while its command is unchanged, across a change of the
// interface language: the panel's, the rows' and the embedded card's texts follow the new language.
TEST(CommandsPanelView, TheRowsFollowTheInterfaceLanguage)
{
    application();
    // Holds the defaults file that keeps the chosen language, so that choosing one here leaves the
    // user's own settings untouched.
    TestSupport::TemporaryFolder settings;
    TranslationLanguage::installShared(std::make_shared<TranslationLanguage>(
        std::make_shared<DesktopCore::UserDefaults>(settings.path() / "defaults.json"),
        std::make_shared<CoreLanguagePlatform>(), TranslationCatalogs::shared()));
    // Compares the objects, not the language codes: when L10n holds another TranslationLanguage
    // than the one just installed, the test skips.
    if (L10n::shared().language() != TranslationLanguage::shared())
        GTEST_SKIP() << "the texts were bound to another language earlier in this process";
    L10n::shared().language()->choose("nl");
    CommandsPanel panel(std::nullopt, std::nullopt, {});
    panel.resize(560, 900);
    panel.show();
    auto running = command("r", CommandStatus::running);
    running.output = "built\n";
    // A running command with an exit code is unusual, but it puts the exit text and the stop
    // button in one row, so that a single row covers both.
    running.exitCode = 0;
    running.approval = DesktopCommand::Approval::rule;
    const auto waiting = command("w", CommandStatus::approval);
    panel.setCommands({waiting, running});
    QApplication::processEvents();
    CommandRow* row = panel.row("r");
    ASSERT_NE(row, nullptr);
    auto* card = panel.row("w")->findChild<CommandApprovalCard*>();
    ASSERT_NE(card, nullptr);

    // Reads through row and card as found before any change of language. New wording appears here
    // just when the existing widgets were updated; the order has to match expected() below.
    const auto shown = [&] {
        QStringList texts{child<QLabel>(row, "status")->text()};
        for (const auto* chip : row->findChildren<QLabel*>("chipText"))
            texts << chip->text();
        texts << child<QLabel>(row, "outputHeading")->text() << child<QLabel>(row, "exit")->text()
              << child<QPushButton>(row, "stop")->text() << card->primaryButton()->text()
              << panel.findChild<QToolButton*>("settingsHeading")->text();
        return texts;
    };
    // Called again after each change, it looks the names up in the language then chosen, so one
    // list serves every language.
    const auto expected = [] {
        const auto now = [](std::string_view name, const TranslationParameters& parameters = {}) {
            return QString::fromStdString(L10n::shared().text(name, parameters));
        };
        return QStringList{now("LOCAL_COMMANDS.STATUS.running"),
                           now("DESKTOP_COMMAND_SAFETY.CHIP.SANDBOX_OFF"),
                           now("DESKTOP_COMMAND_SAFETY.CHIP.NETWORK_OFF"),
                           now("DESKTOP_COMMAND_SAFETY.CHIP.AUTO_rule"),
                           now("LOCAL_COMMANDS.OUTPUT"),
                           now("LOCAL_COMMANDS.EXIT", {{"code", "0"}}),
                           now("LOCAL_COMMANDS.STOP"),
                           now("LOCAL_COMMANDS.RUN"),
                           now("DESKTOP_COMMAND_SAFETY.SETTINGS_TITLE")};
    };
    const auto dutch = shown();
    ASSERT_EQ(dutch, expected());
    for (const char* code : {"en", "ar"}) {
        L10n::shared().language()->choose(code);
        QApplication::processEvents();
        const auto now = shown();
        EXPECT_EQ(now, expected()) << code;
        // expected() uses the same lookup as the widgets, so a text without a translation could
        // fall back to the same words in both and pass. Requiring each text to differ from the
        // Dutch one catches that.
        for (int at = 0; at < dutch.size(); ++at)
            EXPECT_NE(now[at], dutch[at]) << code << ": " << dutch[at].toStdString() << " has no text of its own";
    }
    EXPECT_EQ(panel.row("r"), row) << "the same row, worded anew";
    EXPECT_EQ(panel.row("w")->findChild<CommandApprovalCard*>(), card);
    // The choice is shared by the whole process and would otherwise stay at "ar", the last of the
    // loop, for the tests that run after this one.
    L10n::shared().language()->choose("nl");
}

// GoogleTest builds a new fixture for each test, so approvals, rules and policy changes don't
// reach the next one. Members are initialised in the order written, which folder needs, as it is
// made from temporary.
class CommandSettingsFormTest : public ::testing::Test {
protected:
    // On the switch's indicator: a switch stretched wider than its text takes no click at its centre.
    static void clickIndicator(QAbstractButton* button)
    {
        // Six pixels from the left edge meets the indicator in a left-to-right layout. The form
        // test that switches to "ar" does its clicking before the switch.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }

    TestSupport::TemporaryFolder temporary;
    std::string folder = temporary.folder("project");
    // The form and the tests share this store: tests add rules and read settings directly through
    // CommandSettingsStore, past the form. They must use the same account and folder as the form
    // to meet the same settings.
    std::shared_ptr<RuntimeStore> store = *RuntimeStore::open(std::nullopt, DesktopCore::DataProtection());
    AccountScope account{"u1", "tenant", "production"};
    std::shared_ptr<ToolsCommands::CommandManager> manager;
    // The form gets this through a callback, so a later assignment is seen the next time the
    // callback runs. The controls follow after policyChanged(); tests leave that call out when
    // they want the two to disagree.
    CommandAdminPolicy policy;

    CommandSettingsFormTest()
    {
        application();
        ToolsCommands::CommandManagerConfiguration configuration;
        configuration.managedCommands = "tenant";
        // Describes the sandbox outright, so the form's sandbox switch doesn't depend on what is
        // installed on the machine running the tests.
        configuration.sandboxOverride = SandboxInfo{true, std::string(SandboxInfo::bubblewrapKind), std::nullopt};
        manager = std::make_shared<ToolsCommands::CommandManager>(configuration);
        // The folder is approved before any form is made for it. EXPECT is used because the fatal
        // ASSERT macros return from the function, which a constructor doesn't allow.
        EXPECT_TRUE(ApprovedFolders(store).approveRoot(folder, account));
    }

    // Loading is asynchronous too, so the form is handed out after its first settled signal, with
    // its settings read. The policy callback captures the fixture, which therefore has to outlive
    // the form.
    std::unique_ptr<CommandSettingsForm> makeForm()
    {
        auto form = std::make_unique<CommandSettingsForm>(
            CommandSettingsForm::Environment{manager, store, account, [this] { return policy; }, {}}, folder);
        settle(*form);
        return form;
    }
    // Waits for the next settled signal, so call it once after each action that leads to one. It
    // connects after the action has begun and relies on the signal arriving later through the
    // event loop. The connection is cut before returning, as its lambda refers to the local done.
    static void settle(CommandSettingsForm& form)
    {
        bool done = false;
        const auto connection = QObject::connect(&form, &CommandSettingsForm::settled, [&] { done = true; });
        EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return done; }));
        QObject::disconnect(connection);
    }
};

TEST_F(CommandSettingsFormTest, ChangesArePersistedAndRefusalsShown)
{
    auto form = makeForm();
    ASSERT_TRUE(form->settings());
    // What a folder without stored settings starts with: asking each time, sandbox on, network
    // off.
    EXPECT_TRUE(form->modeButton(CommandApprovalMode::ask)->isChecked());
    EXPECT_TRUE(form->sandboxToggle()->isChecked());
    EXPECT_FALSE(form->networkToggle()->isChecked());
    form->show();

    clickIndicator(form->networkToggle());
    // Waiting between the clicks keeps this test to one save at a time; overlapping changes have a
    // test of their own below.
    settle(*form);
    clickIndicator(form->modeButton(CommandApprovalMode::trusted));
    settle(*form);
    EXPECT_FALSE(form->error());

    // A new form reads what was stored.
    auto again = makeForm();
    EXPECT_TRUE(again->networkToggle()->isChecked());
    EXPECT_TRUE(again->modeButton(CommandApprovalMode::trusted)->isChecked());

    // Turning the sandbox off disables the network switch, whose stored value stays shown.
    clickIndicator(again->sandboxToggle());
    settle(*again);
    EXPECT_FALSE(again->networkToggle()->isEnabled());
    // The switch is disabled but not cleared, so the stored choice is still there to see when the
    // sandbox is turned on again.
    EXPECT_TRUE(again->networkToggle()->isChecked());
    again->grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "command-settings.png").string()));

    // Without automatic runs the automatic modes are disabled, and the manager refuses them anyway.
    policy.autoRunAllowed = false;
    again->policyChanged();
    EXPECT_FALSE(again->modeButton(CommandApprovalMode::trusted)->isEnabled());
    EXPECT_FALSE(again->packagesToggle()->isEnabled());
    // Asking stays available without automatic runs, so this change is accepted and gives the
    // refusal below a mode to fall back to.
    clickIndicator(again->modeButton(CommandApprovalMode::ask));
    settle(*again);
    EXPECT_TRUE(again->modeButton(CommandApprovalMode::ask)->isChecked());
    // Allowed and announced first, so that the button is enabled and takes the click; then
    // withdrawn without policyChanged(). The form thus still offers what the manager refuses when
    // saving.
    policy.autoRunAllowed = true;
    again->policyChanged();
    policy.autoRunAllowed = false; // the check the manager makes at the save
    clickIndicator(again->modeButton(CommandApprovalMode::trusted));
    settle(*again);
    EXPECT_EQ(again->error(), key("DESKTOP_COMMAND_SAFETY.SAVE_ERROR"));
    // After the refusal the buttons show the stored mode again, not the one clicked.
    EXPECT_TRUE(again->modeButton(CommandApprovalMode::ask)->isChecked());

    // Commands switched off by the organisation: only the notice.
    policy.enabled = false;
    again->policyChanged();
    // This form was never shown, so isVisible() would be false whatever the notice's state;
    // isVisibleTo() tells whether it would appear with the form.
    EXPECT_TRUE(again->noticeLabel()->isVisibleTo(again.get()));
}

// Descriptions and rule kinds are captions; the rules heading, its empty note, the error line and a
// rule's words are callouts, the words fixed-pitch; each relative to the form's own body font.
TEST_F(CommandSettingsFormTest, LabelsTakeTheCaptionAndCalloutFonts)
{
    // Made before the rule is added, so it shows the note for an empty list, while the second
    // form, made afterwards, shows a rule. One form can't give both.
    auto empty = makeForm();
    empty->show();
    auto* rulesEmpty = child<QLabel>(empty.get(), "rulesEmpty");
    ASSERT_NE(rulesEmpty, nullptr);
    EXPECT_TRUE(rulesEmpty->isVisible());
    ASSERT_TRUE(CommandSettingsStore(store).addRule(account, folder, CommandRuleKind::exact, {"git", "status"}));
    auto form = makeForm();
    form->show();
    // Exactly one rule row, so the lookups of "ruleKind" and "ruleTokens" below can't pick the
    // wrong one.
    ASSERT_EQ(form->findChildren<QLabel*>("ruleKind").size(), 1);

    const QFont body = form->font();
    QFont boldCallout = calloutFont(body);
    boldCallout.setBold(true);
    // Of font just the size and the boldness are compared. A true secondary asks for the
    // placeholder text role; a false fixedPitch makes no claim about the font.
    struct Case {
        const char* name;
        QWidget* shown;
        QFont font;
        bool secondary;
        bool fixedPitch;
    };
    std::vector<Case> cases{
        {"mode title", form->modeButton(CommandApprovalMode::ask), body, false, false},
        {"rules heading", child<QLabel>(form.get(), "rulesTitle"), boldCallout, false, false},
        {"no rules", rulesEmpty, calloutFont(empty->font()), true, false},
        {"error", form->errorLabel(), calloutFont(body), false, false},
        {"rule kind", child<QLabel>(form.get(), "ruleKind"), captionFont(body), true, false},
        {"rule words", child<QLabel>(form.get(), "ruleTokens"), calloutFont(body), false, true},
    };
    const auto descriptions = form->findChildren<QLabel*>("modeDescription");
    // One description for each approval mode; a mode added later changes this count.
    ASSERT_EQ(descriptions.size(), 3);
    for (auto* description : descriptions)
        cases.push_back({"mode description", description, captionFont(body), true, false});
    for (const auto& c : cases) {
        ASSERT_NE(c.shown, nullptr) << c.name;
        EXPECT_DOUBLE_EQ(c.shown->font().pointSizeF(), c.font.pointSizeF()) << c.name;
        EXPECT_EQ(c.shown->font().bold(), c.font.bold()) << c.name;
        // Compares two booleans, so a primary text drawn as secondary fails just as the reverse
        // does.
        EXPECT_EQ(c.shown->foregroundRole() == QPalette::PlaceholderText, c.secondary) << c.name;
        if (c.fixedPitch) {
            EXPECT_TRUE(QFontInfo(c.shown->font()).fixedPitch()) << c.name;
        }
    }
    // The rule's words are stored apart, {"git", "status"}, and shown joined by a space.
    EXPECT_EQ(child<QLabel>(form.get(), "ruleTokens")->text(), "git status");
}

// The form is kept across a change of the interface language, as the card around it is: every text it
// shows, the rule rows and the message under it included, is worded anew in the chosen language.
TEST_F(CommandSettingsFormTest, TextsFollowTheInterfaceLanguage)
{
    TestSupport::TemporaryFolder settings;
    TranslationLanguage::installShared(std::make_shared<TranslationLanguage>(
        std::make_shared<DesktopCore::UserDefaults>(settings.path() / "defaults.json"),
        std::make_shared<CoreLanguagePlatform>(), TranslationCatalogs::shared()));
    if (L10n::shared().language() != TranslationLanguage::shared())
        GTEST_SKIP() << "the texts were bound to another language earlier in this process";
    L10n::shared().language()->choose("nl");
    // Stored before the form is made, so that the first load already brings the rule row whose
    // texts are compared.
    ASSERT_TRUE(CommandSettingsStore(store).addRule(account, folder, CommandRuleKind::exact, {"git", "status"}));
    auto form = makeForm();
    form->show();
    // Without policyChanged() the button stays enabled; otherwise the click would have no effect
    // and no error would appear.
    policy.autoRunAllowed = false; // refused at the save, so the save error shows
    clickIndicator(form->modeButton(CommandApprovalMode::trusted));
    settle(*form);
    ASSERT_TRUE(form->errorLabel()->isVisible());
    ASSERT_NE(child<QLabel>(form.get(), "rulesTitle"), nullptr);
    ASSERT_NE(child<QLabel>(form.get(), "rulesEmpty"), nullptr);
    for (const auto mode : DesktopAgent::allCommandApprovalModes())
        EXPECT_TRUE(form->modeButton(mode)->toolTip().isEmpty()) << "the description stands under its title, once";

    // Deferred deletions are sent explicitly because processEvents() alone may leave them pending,
    // and findChildren would then return old rows beside the new ones. Texts are read whether or
    // not their label is visible, so the administrator's notice and the empty-list note are
    // covered too.
    const auto shown = [&] {
        // The rows a redrawing replaced go first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList texts{form->noticeLabel()->text()};
        for (const auto mode : DesktopAgent::allCommandApprovalModes())
            texts << form->modeButton(mode)->text();
        for (const auto* description : form->findChildren<QLabel*>("modeDescription"))
            texts << description->text();
        texts << form->sandboxToggle()->text() << form->networkToggle()->text() << form->packagesToggle()->text()
              << child<QLabel>(form.get(), "rulesTitle")->text() << child<QLabel>(form.get(), "rulesEmpty")->text();
        for (const auto* kind : form->findChildren<QLabel*>("ruleKind"))
            texts << kind->text();
        // Takes every tool button in the form as a rule's remove button; another kind of tool
        // button added to the form would lengthen this list and break the comparison.
        for (const auto* remove : form->findChildren<QToolButton*>())
            texts << remove->toolTip();
        texts << form->errorLabel()->text();
        return texts;
    };
    const auto expected = [] {
        const auto now = [](std::string_view name, const TranslationParameters& parameters = {}) {
            return QString::fromStdString(L10n::shared().text(name, parameters));
        };
        QStringList texts{now("DESKTOP_COMMAND_SAFETY.DISABLED_BY_ADMIN")};
        // Titles for all three modes come first, then the descriptions, as shown() collects them:
        // "DESKTOP_COMMAND_SAFETY.MODE.ask.TITLE" is the first name built and the one for
        // sandbox_auto's description the last.
        for (const char* part : {"TITLE", "DESCRIPTION"})
            for (const char* mode : {"ask", "trusted", "sandbox_auto"})
                texts << now(std::string("DESKTOP_COMMAND_SAFETY.MODE.") + mode + "." + part);
        texts << now("DESKTOP_COMMAND_SAFETY.USE_SANDBOX") << now("DESKTOP_COMMAND_SAFETY.ALLOW_NETWORK")
              << now("DESKTOP_COMMAND_SAFETY.ALLOW_PACKAGE_INSTALLS") << now("DESKTOP_COMMAND_SAFETY.RULES_TITLE")
              << now("DESKTOP_COMMAND_SAFETY.RULES_EMPTY") << now("DESKTOP_COMMAND_SAFETY.RULE_KIND.exact")
              << now("DESKTOP_COMMAND_SAFETY.REMOVE_RULE", {{"rule", "git status"}})
              << now("DESKTOP_COMMAND_SAFETY.SAVE_ERROR");
        return texts;
    };
    const auto dutch = shown();
    ASSERT_EQ(dutch, expected());
    for (const char* code : {"en", "ar"}) {
        L10n::shared().language()->choose(code);
        QApplication::processEvents();
        const auto now = shown();
        EXPECT_EQ(now, expected()) << code;
        // Fatal, because the loop below indexes now by the length of dutch.
        ASSERT_EQ(now.size(), dutch.size()) << code;
        for (int at = 0; at < dutch.size(); ++at)
            EXPECT_NE(now[at], dutch[at]) << code << ": " << dutch[at].toStdString() << " has no text of its own";
        // The form's error() is worded anew along with the label, so the message isn't kept as
        // text in the language it arose in.
        EXPECT_EQ(form->error(), key("DESKTOP_COMMAND_SAFETY.SAVE_ERROR")) << code;
    }
    L10n::shared().language()->choose("nl");
}

TEST_F(CommandSettingsFormTest, QuickChangesRunOneAfterAnotherOnTheManagersExecutor)
{
    auto form = makeForm();
    ASSERT_TRUE(form->settings());
    form->show();

    // The manager's settings executor is held: neither change may be read or written meanwhile.
    std::promise<void> release;
    // Lets the held executor go at most once: by the call below, or by the destructor when a
    // failed ASSERT leaves the test early. std::exchange gives back the old flag, so the first
    // call sets the promise and a later one does nothing; setting it twice would throw.
    struct Releaser {
        std::promise<void>& promise;
        bool done = false;
        void operator()() { if (!std::exchange(done, true)) promise.set_value(); }
        ~Releaser() { (*this)(); }
    } releaseHeld{release};
    // This task takes its place in the executor before the clicks do, so whatever they queue there
    // waits behind it. share() makes the captured future copyable.
    manager->settingsExecutor().async([held = release.get_future().share()] { held.wait(); });

    int settled = 0;
    QObject::connect(form.get(), &CommandSettingsForm::settled, form.get(), [&] { ++settled; });
    // No settle() between the two clicks: the second is made while the first is still unsaved,
    // which is the situation under test.
    clickIndicator(form->networkToggle());
    clickIndicator(form->packagesToggle());
    // Work that went to the global thread pool instead of the manager's executor would finish
    // here, and its answer would arrive with the events processed next. Zero settled signals shows
    // that neither change took that way.
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    EXPECT_EQ(settled, 0);
    // Reads the store directly, not through the held executor, so it doesn't block.
    const auto meanwhile = CommandSettingsStore(store).load(account, folder);
    ASSERT_TRUE(meanwhile);
    EXPECT_FALSE(meanwhile->allowNetwork);
    EXPECT_FALSE(meanwhile->allowPackageInstalls);

    releaseHeld();
    // Each change gives its own signal, hence two.
    EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return settled == 2; }));
    const auto stored = CommandSettingsStore(store).load(account, folder);
    ASSERT_TRUE(stored);
    // The second change has to start from what the first one wrote. Had it read the settings
    // before that save, it would have written allowNetwork back as false.
    EXPECT_TRUE(stored->allowNetwork) << "the second change kept the first";
    EXPECT_TRUE(stored->allowPackageInstalls);
    EXPECT_TRUE(form->networkToggle()->isChecked()) << "the later answer is the one shown";
    EXPECT_TRUE(form->packagesToggle()->isChecked());
    EXPECT_FALSE(form->error());
}

} // namespace
