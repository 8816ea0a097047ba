/*
 * Drives the note editor as a user would, with keys and clicks on a shown window, and checks when
 * it may close, what a save locks and how its length counter is coloured. The save function is
 * supplied by the test, which can hold on to the completion callback and so keep the editor in its
 * saving state for as long as needed. Events are processed after steps whose effect may reach the
 * widgets later.
 */
#include "Korvane/Projects/CloudProjectNoteEditor.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"

#include "support/WidgetApplication.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using TestSupport::application;

// A stray Escape loses nothing typed, a save under way locks the sheet and shows its progress on the
// button, and Cancel still closes without asking whenever it may be pressed.
TEST(ProjectNoteEditor, EscapeKeepsAChangedNoteAndASaveLocksTheSheet)
{
    application();
    PersonalKnowledgeNote note;
    note.id = "notitie-1";
    note.title = "Planning";
    note.content = "Week 1: lezen.";
    // Holds the editor's completion callback, so the test itself decides when the save ends.
    std::function<void(std::optional<std::string>)> finish;
    CloudProjectNoteEditor editor(note, [&](PersonalKnowledgeNote, std::function<void(std::optional<std::string>)> done) { finish = std::move(done); },
                                  L10n::shared());
    editor.show();
    QApplication::processEvents();
    EXPECT_GE(editor.minimumWidth(), 520);
    EXPECT_GE(editor.contentField()->minimumHeight(), 240);

    // Differs from the note's content, which is what makes Escape keep the sheet open.
    editor.contentField()->setPlainText(QStringLiteral("Week 1: lezen. Week 2: schrijven."));
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_TRUE(editor.isVisible()) << "a changed note stays open on Escape";

    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    // Asserted because calling an empty function further down would throw.
    ASSERT_TRUE(finish) << "the save was handed on";
    EXPECT_FALSE(editor.cancelButton()->isEnabled());
    EXPECT_FALSE(editor.titleField()->isEnabled());
    EXPECT_TRUE(editor.saveButton()->text().isEmpty()) << "the button's label is its progress while saving";
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_TRUE(editor.isVisible()) << "a save under way is not left behind";

    // A text means the save failed. The sheet must then stay open and become usable again, with
    // the typed content untouched, so that the user can retry.
    finish(std::string("Opslaan mislukt."));
    QApplication::processEvents();
    EXPECT_TRUE(editor.isVisible());
    EXPECT_TRUE(editor.cancelButton()->isEnabled());
    EXPECT_EQ(editor.saveButton()->text().toStdString(), L10n::shared().text("COMMON.SAVE"));
    EXPECT_EQ(editor.contentField()->toPlainText(), QStringLiteral("Week 1: lezen. Week 2: schrijven.")) << "what was typed stays";
    // The content still differs from the stored note here, so this also shows that Cancel, unlike
    // Escape, discards changes.
    QTest::mouseClick(editor.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(editor.isVisible()) << "Cancel closes without asking";
}

TEST(ProjectNoteEditor, AnUnchangedNoteClosesOnEscape)
{
    application();
    PersonalKnowledgeNote note;
    note.title = "Nieuw";
    // The save function does nothing, as this test never saves.
    CloudProjectNoteEditor editor(note, [](PersonalKnowledgeNote, std::function<void(std::optional<std::string>)>) {}, L10n::shared());
    editor.show();
    QApplication::processEvents();
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_FALSE(editor.isVisible());
}

// A content past its limit shows its counter in the appearance's error tone, light or dark, and
// the counter goes back to the secondary style below the limit.
TEST(ProjectNoteEditor, ACounterPastTheLimitTakesTheAppearancesErrorTone)
{
    application();
    // Both appearances are tried with a new editor each, so no colour is left over from the first
    // round.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        PersonalKnowledgeNote note;
        note.title = "Lang";
        CloudProjectNoteEditor editor(note, [](PersonalKnowledgeNote, std::function<void(std::optional<std::string>)>) {}, L10n::shared());
        if (dark) {
            QPalette night;
            night.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
            night.setColor(QPalette::Base, QColor(0x26, 0x26, 0x26));
            night.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
            // Set on the editor itself and not on the application, so other tests keep their
            // colours.
            editor.setPalette(night);
        }
        editor.show();
        // Reads the colour through the label's own foreground role, so the check holds whichever
        // role the counter uses to switch.
        const auto shown = [&] { return editor.counter()->palette().color(editor.counter()->foregroundRole()); };
        editor.contentField()->setPlainText(QString(20001, QLatin1Char('x')));
        QApplication::processEvents();
        // The expected tone is worked out from the counter's palette, so it follows the light or
        // dark colours of this round.
        EXPECT_EQ(shown(), Appearance::tone(Appearance::Tone::error, editor.counter()->palette()));
        // A short text in the same editor shows that the error colour is taken back and not left
        // standing.
        editor.contentField()->setPlainText(QStringLiteral("kort"));
        QApplication::processEvents();
        EXPECT_EQ(shown(), editor.palette().color(QPalette::PlaceholderText)) << "the secondary style again";
    }
}

} // namespace
} // namespace Korvane
