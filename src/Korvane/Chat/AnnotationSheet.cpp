#include "Korvane/Chat/AnnotationSheet.h"

#include "Korvane/Chat/PassageCapture.h"
#include "Korvane/Localisation/L10n.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

namespace Korvane {

namespace {

QString shownText(const AnnotationTarget& target, const AnnotationSheet::Renderer& render)
{
    if (PassageCapture::isPrompt(target.field)) return QString::fromStdString(target.message.prompt);
    return render ? render(target.message.response) : QString::fromStdString(target.message.response);
}

// Return confirms; Shift+Return adds a line to the comment.
class CommentField final : public QPlainTextEdit {
public:
    CommentField(std::function<void()> submit, QWidget* parent) : QPlainTextEdit(parent), submit_(std::move(submit)) {}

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

AnnotationSheet::AnnotationSheet(AnnotationTarget target, L10n& l10n, const Renderer& render, QWidget* parent)
    : QDialog(parent), model_(target, shownText(target, render))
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
    auto* hint = new QLabel(QString::fromStdString(l10n.text("NATIVE.CHAT.ANNOTATE_HINT")), this);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setForegroundRole(QPalette::PlaceholderText);

    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("annotationText"));
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setPlainText(model_.shown());
    text_->setMinimumHeight(220);
    text_->setMaximumHeight(360);
    text_->setAccessibleName(QString::fromStdString(l10n.text("MESSAGE.ANNOTATION_TITLE")));
    connect(text_, &QPlainTextEdit::selectionChanged, this, &AnnotationSheet::selectionChanged);

    previewTitle_ = new QLabel(QString::fromStdString(l10n.text("MESSAGE.ANNOTATION_TITLE")), this);
    previewTitle_->setTextFormat(Qt::PlainText);
    previewTitle_->setForegroundRole(QPalette::PlaceholderText);
    preview_ = new QLabel(this);
    preview_->setObjectName(QStringLiteral("annotationPreview"));
    preview_->setTextFormat(Qt::PlainText);
    preview_->setWordWrap(true);
    auto italic = preview_->font();
    italic.setItalic(true);
    preview_->setFont(italic);
    preview_->setMaximumHeight(preview_->fontMetrics().lineSpacing() * 3 + 4);
    preview_->setStyleSheet(QStringLiteral("border-left: 2px solid palette(highlight); padding-left: 8px;"));

    comment_ = new CommentField([this] { submit(); }, this);
    comment_->setObjectName(QStringLiteral("annotationComment"));
    comment_->setPlaceholderText(QString::fromStdString(l10n.text("MESSAGE.ANNOTATION_COMMENT")));
    const int line = comment_->fontMetrics().lineSpacing();
    comment_->setMinimumHeight(line * 2 + 12);
    comment_->setMaximumHeight(line * 5 + 12);
    connect(comment_, &QPlainTextEdit::textChanged, this, [this] {
        model_.setComment(comment_->toPlainText().toStdString());
        refresh();
    });

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QString::fromStdString(l10n.text("COMMON.CANCEL")), this);
    confirm_ = new QPushButton(QString::fromStdString(l10n.text("MESSAGE.ANNOTATE")), this);
    confirm_->setObjectName(QStringLiteral("annotationConfirm"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &AnnotationSheet::submit);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm_);

    layout->addWidget(title);
    layout->addWidget(hint);
    layout->addWidget(text_);
    layout->addWidget(previewTitle_);
    layout->addWidget(preview_);
    layout->addWidget(comment_);
    layout->addLayout(buttons);
    refresh();
}

void AnnotationSheet::selectionChanged()
{
    const auto cursor = text_->textCursor();
    model_.select(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart());
    refresh();
    // Typing goes to the comment right after a passage is chosen.
    if (model_.captured()) comment_->setFocus();
}

void AnnotationSheet::refresh()
{
    const auto captured = model_.captured();
    previewTitle_->setVisible(captured.has_value());
    preview_->setVisible(captured.has_value());
    if (captured) preview_->setText(QString::fromStdString(captured->text));
    confirm_->setEnabled(model_.canSubmit());
}

void AnnotationSheet::submit()
{
    const auto annotation = model_.submit();
    if (!annotation) return;
    Q_EMIT added(*annotation);
    accept();
}

} // namespace Korvane
