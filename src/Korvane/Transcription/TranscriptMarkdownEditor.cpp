// How the Markdown editor's toolbar writes its markers and hands Cancel and Save to its host.

#include "Korvane/Transcription/TranscriptMarkdownEditor.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>
#include "TranscriptSheetParts.h"

namespace Korvane {

// Keeps the Markdown in the text field alone, so text() and setText() work straight on it and no
// second copy has to be kept in step. A toolbar button calls apply(), which hands the whole text
// and the selection to applyFormat() and puts the result and the new caret back. Cancel and Save
// change nothing here: their clicks go out as signals, and the host reads text() when it wants the
// draft.
MarkdownEditor::MarkdownEditor(const QString& label, L10n& l10n, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("markdownEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    toolbar_ = new QWidget(this);
    auto* tools = new QHBoxLayout(toolbar_);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(4);
    // An entry sets either symbol or caption and leaves the other null; the loop tests symbol for
    // the button's face and caption for its accessible name.
    struct Tool {
        const char* symbol;
        const char* caption;
        std::string_view tip;
        MarkdownFormat format;
        QKeySequence shortcut;
    };
    const Tool table[] = {
        {"bold", nullptr, "FEATURES.TRANSCRIPTIE.FORMAT_BOLD", MarkdownFormat::bold, QKeySequence(Qt::CTRL | Qt::Key_B)},
        {"italic", nullptr, "FEATURES.TRANSCRIPTIE.FORMAT_ITALIC", MarkdownFormat::italic, QKeySequence(Qt::CTRL | Qt::Key_I)},
        {nullptr, "H1", "FEATURES.TRANSCRIPTIE.FORMAT_H1", MarkdownFormat::heading1, {}},
        {nullptr, "H2", "FEATURES.TRANSCRIPTIE.FORMAT_H2", MarkdownFormat::heading2, {}},
        {nullptr, "H3", "FEATURES.TRANSCRIPTIE.FORMAT_H3", MarkdownFormat::heading3, {}},
    };
    for (const auto& tool : table) {
        auto* button = new QPushButton(toolbar_);
        if (tool.symbol) button->setIcon(symbolIcon(tool.symbol));
        else {
            button->setText(QString::fromLatin1(tool.caption));
            QFont bold = button->font();
            bold.setBold(true);
            button->setFont(bold);
            // Measured with the bold font, which is wider than the button's usual one, plus 24
            // pixels of room: a caption of 18 pixels gives a button of 42.
            button->setFixedWidth(QFontMetrics(bold).horizontalAdvance(button->text()) + 24);
        }
        button->setToolTip(said(l10n, tool.tip));
        // A heading button is read by its own caption; bold and italic by their tooltip.
        button->setAccessibleName(tool.caption ? QString::fromLatin1(tool.caption) : said(l10n, tool.tip));
        if (!tool.shortcut.isEmpty()) button->setShortcut(tool.shortcut);
        // The format is copied into the lambda because the table is a local array, gone by the
        // time a button is clicked.
        connect(button, &QPushButton::clicked, this, [this, format = tool.format] { apply(format); });
        tools->addWidget(button);
    }
    tools->addSpacing(8);
    auto* help = secondaryLabel(said(l10n, "FEATURES.TRANSCRIPTIE.MARKDOWN_HELP"), toolbar_);
    QFont caption = help->font();
    caption.setItalic(true);
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    help->setFont(caption);
    tools->addWidget(help, 1);
    layout->addWidget(toolbar_);

    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName(QStringLiteral("markdownText"));
    edit_->setAccessibleName(label);
    boxedTextField(edit_, 6);
    layout->addWidget(edit_, 1);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* cancel = new QPushButton(said(l10n, "FEATURES.TRANSCRIPTIE.CANCEL"), this);
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    save_ = new QPushButton(said(l10n, "FEATURES.TRANSCRIPTIE.SAVE"), this);
    save_->setObjectName(QStringLiteral("editorSave"));
    filled(save_);
    save_->setDefault(true);
    save_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    footer->addWidget(cancel);
    footer->addWidget(save_);
    layout->addLayout(footer);
    connect(cancel, &QPushButton::clicked, this, &MarkdownEditor::cancelled);
    connect(save_, &QPushButton::clicked, this, &MarkdownEditor::saved);
}

QString MarkdownEditor::text() const { return edit_->toPlainText(); }

void MarkdownEditor::setText(const QString& value)
{
    edit_->setPlainText(value);
    // A new draft has no caret the user placed: formatting goes to its end.
    edit_->moveCursor(QTextCursor::End);
}

void MarkdownEditor::setLabel(const QString& label) { edit_->setAccessibleName(label); }

void MarkdownEditor::setLocked(bool locked)
{
    toolbar_->setEnabled(!locked);
    save_->setEnabled(!locked);
}

void MarkdownEditor::apply(MarkdownFormat format)
{
    // Taken before the text is replaced, as setPlainText() loses the selection. Start is never
    // after end, whichever way the user dragged; without a selection both are the caret position.
    const QTextCursor cursor = edit_->textCursor();
    const auto formatted = applyFormat(edit_->toPlainText(), std::pair(cursor.selectionStart(), cursor.selectionEnd()), format);
    edit_->setPlainText(formatted.text);
    QTextCursor caret = edit_->textCursor();
    // Replacing the text put the caret at the start, so it is set anew, with nothing selected.
    caret.setPosition(int(formatted.caret));
    edit_->setTextCursor(caret);
    // The click may have moved the focus to the button; typing goes on in the text.
    edit_->setFocus();
}

} // namespace Korvane
