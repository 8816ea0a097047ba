// How the sheet that annotates a passage of a message shows the message, its selection and the comment.

#include "Korvane/Chat/AnnotationSheet.h"

#include "Korvane/Chat/PassageCapture.h"
#include "Korvane/Chat/SelectableText.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/AttributedMarkdown.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/TextLines.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

namespace {

// The answer as one rendered text, or the prompt as written.
AttributedMarkdown shownText(const AnnotationTarget& target)
{
    if (PassageCapture::isPrompt(target.field)) {
        AttributedRun prompt;
        prompt.text = QString::fromStdString(target.message.prompt);
        return {{prompt}};
    }
    return markdownAttributedText(QString::fromStdString(target.message.response));
}

// At most three lines of `text` at `width`, the third cut with an ellipsis when more follows.
QString threeLines(const QString& text, const QFont& font, int width)
{
    const auto starts = wrappedLineStarts(text, font, width, 3);
    if (starts.size() <= 3) return text;
    return text.left(starts[2]) + QFontMetrics(font).elidedText(text.mid(starts[2]).simplified(), Qt::ElideRight, width);
}

// A text view framed by a thin separator-coloured line with rounded corners; `filled`: on the
// base colour, as a field, else on the sheet's own background.
class RoundedFrame final : public QWidget {
public:
    static constexpr int inset = 3;

    RoundedFrame(QAbstractScrollArea* view, bool filled, QWidget* parent) : QWidget(parent), filled_(filled)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(inset, inset, inset, inset);
        view->setParent(this);
        view->setFrameShape(QFrame::NoFrame);
        // The frame draws the background; the view's own stays clear.
        QPalette clear = view->palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        view->setPalette(clear);
        layout->addWidget(view);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(filled_ ? palette().brush(QPalette::Base) : Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    bool filled_;
};

// Return confirms; Shift+Return adds a line to the comment.
class CommentField final : public QPlainTextEdit {
public:
    explicit CommentField(std::function<void()> submit) : submit_(std::move(submit)) {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & Qt::ShiftModifier)) {
            submit_();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    std::function<void()> submit_;
};

} // namespace

AnnotationSheet::AnnotationSheet(AnnotationTarget target, L10n& l10n, QWidget* parent)
    : AnnotationSheet(target, shownText(target), l10n, parent)
{
}

AnnotationSheet::AnnotationSheet(AnnotationTarget target, const AttributedMarkdown& shown, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(std::move(target), shown.plainText())
{
    setObjectName(QStringLiteral("annotationSheet"));
    setWindowTitle(QString::fromStdString(l10n.text("MESSAGE.ANNOTATE")));
    setFixedWidth(620);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QString::fromStdString(l10n.text("MESSAGE.ANNOTATE")), this);
    title->setTextFormat(Qt::PlainText);
    auto font = title->font();
    font.setBold(true);
    title->setFont(font);
    auto* hint = captionLabel(QString::fromStdString(l10n.text("NATIVE.CHAT.ANNOTATE_HINT")), this, 11.0 / 13.0);
    hint->setTextFormat(Qt::PlainText);

    text_ = new SelectableText(shown, QString::fromStdString(l10n.text("MESSAGE.ANNOTATION_TITLE")));
    text_->setObjectName(QStringLiteral("annotationText"));
    connect(text_, &SelectableText::selection, this, &AnnotationSheet::selectionChanged);
    auto* textFrame = new RoundedFrame(text_, false, this);
    textFrame->setMinimumHeight(220);
    textFrame->setMaximumHeight(360);

    previewTitle_ = captionLabel(QString::fromStdString(l10n.text("MESSAGE.ANNOTATION_TITLE")), this, 10.0 / 13.0);
    previewTitle_->setTextFormat(Qt::PlainText);
    preview_ = new QLabel;
    preview_->setObjectName(QStringLiteral("annotationPreview"));
    preview_->setTextFormat(Qt::PlainText);
    preview_->setWordWrap(true);
    auto italic = preview_->font();
    italic.setItalic(true);
    preview_->setFont(italic);
    preview_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    preview_->setMaximumHeight(preview_->fontMetrics().lineSpacing() * 3);
    // The quote set off by a bar in the accent colour along its leading edge.
    quote_ = new QWidget(this);
    auto* quoteRow = new QHBoxLayout(quote_);
    quoteRow->setContentsMargins(0, 0, 0, 0);
    quoteRow->setSpacing(8);
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("annotationQuoteBar"));
    bar->setFixedWidth(2);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Highlight);
    quoteRow->addWidget(bar);
    quoteRow->addWidget(preview_, 1);

    comment_ = new CommentField([this] { submit(); });
    comment_->setObjectName(QStringLiteral("annotationComment"));
    comment_->setPlaceholderText(QString::fromStdString(l10n.text("MESSAGE.ANNOTATION_COMMENT")));
    auto* commentFrame = new RoundedFrame(comment_, true, this);
    // The field grows with the comment from two lines to five, then scrolls.
    const auto fitComment = [this, commentFrame] {
        const QFontMetrics metrics(comment_->font());
        const int line = metrics.lineSpacing();
        const int margin = static_cast<int>(comment_->document()->documentMargin());
        const int width = std::max(1, comment_->viewport()->width() - 2 * margin);
        int lines = 0;
        for (const auto& paragraph : comment_->toPlainText().split(QLatin1Char('\n')))
            lines += std::max(1, metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, paragraph).height() / line);
        commentFrame->setFixedHeight(std::clamp(lines, 2, 5) * line + 2 * margin + 2 * RoundedFrame::inset);
    };
    connect(comment_, &QPlainTextEdit::textChanged, this, [this, fitComment] {
        model_.setComment(comment_->toPlainText().toStdString());
        fitComment();
        refresh();
    });
    fitComment();

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QString::fromStdString(l10n.text("COMMON.CANCEL")), this);
    cancel->setAutoDefault(false);
    confirm_ = new QPushButton(QString::fromStdString(l10n.text("MESSAGE.ANNOTATE")), this);
    confirm_->setObjectName(QStringLiteral("annotationConfirm"));
    // Return confirms (when it may); Escape cancels, as a dialog's reject does.
    confirm_->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &AnnotationSheet::submit);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm_);

    layout->addWidget(title);
    layout->addWidget(hint);
    layout->addWidget(textFrame);
    layout->addWidget(previewTitle_);
    layout->addWidget(quote_);
    layout->addWidget(commentFrame);
    layout->addLayout(buttons);
    refresh();
}

void AnnotationSheet::selectionChanged(qsizetype location, qsizetype length)
{
    model_.select(location, length);
    refresh();
    // Typing goes to the comment right after a passage is chosen.
    if (model_.capturedAnnotation()) comment_->setFocus();
}

void AnnotationSheet::refresh()
{
    const auto captured = model_.capturedAnnotation();
    previewTitle_->setVisible(captured.has_value());
    quote_->setVisible(captured.has_value());
    if (captured) {
        // Before the sheet is laid out the quote has the sheet's width less its margins and the bar.
        const int width = preview_->width() > 1 && isVisible() ? preview_->width() : 620 - 2 * 11 - 10;
        preview_->setText(threeLines(QString::fromStdString(captured->text), preview_->font(), width));
    }
    confirm_->setEnabled(model_.canSubmit());
    // The sheet grows and shrinks with the quote and the comment, as its content asks.
    if (isVisible()) adjustSize();
}

void AnnotationSheet::submit()
{
    const auto annotation = model_.submit();
    if (!annotation) return;
    Q_EMIT added(*annotation);
    accept();
}

} // namespace Korvane
