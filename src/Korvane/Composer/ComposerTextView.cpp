// The prompt editor's keys, pastes and height.

#include "Korvane/Composer/ComposerTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

namespace Korvane {

ComposerTextView::ComposerTextView(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setTabChangesFocus(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    viewport()->setAutoFillBackground(false);
    // The text (and the placeholder) starts 5 from the sides and 2 from the top and bottom: the document's
    // own margin gives the 2 all round, the viewport the 3 more at the sides.
    document()->setDocumentMargin(2);
    setViewportMargins(3, 0, 3, 0);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ComposerTextView::updateHeight);
    updateHeight();
}

void ComposerTextView::setHeightRange(int minimum, int maximum)
{
    minimum_ = minimum;
    maximum_ = maximum;
    updateHeight();
}

void ComposerTextView::updateHeight()
{
    const auto margins = contentsMargins().top() + contentsMargins().bottom();
    const auto used = static_cast<int>(std::ceil(document()->size().height())) + margins;
    const auto wanted = std::clamp(used, minimum_, maximum_);
    if (wanted == height() && minimumHeight() == wanted) return;
    setFixedHeight(wanted);
    Q_EMIT heightChanged(wanted);
}

void ComposerTextView::showText(const QString& text)
{
    if (composing_ || toPlainText() == text) return;
    setPlainText(text);
    auto cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
}

namespace {
// Caps Lock is no Qt modifier, but X11's and xkb's native state carry it as their second bit (Lock).
bool capsLockHeld(const QKeyEvent& event)
{
    return (event.nativeModifiers() & 0x2U) != 0;
}
} // namespace

void ComposerTextView::keyPressEvent(QKeyEvent* event)
{
    if (composing_) return QTextEdit::keyPressEvent(event);
    // Caps Lock is no modifier in Qt; the keypad's Enter carries the keypad flag, which counts as none.
    const auto held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const auto key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && held == Qt::NoModifier) {
        if (onReturn && onReturn()) return event->accept();
    } else if (key == Qt::Key_Tab && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
               !capsLockHeld(*event)) {
        if (onTab && onTab()) return event->accept();
    }
    QTextEdit::keyPressEvent(event);
}

void ComposerTextView::inputMethodEvent(QInputMethodEvent* event)
{
    composing_ = !event->preeditString().isEmpty();
    QTextEdit::inputMethodEvent(event);
}

bool ComposerTextView::offersFiles(const QMimeData& data)
{
    if (data.hasUrls()) {
        const auto urls = data.urls();
        if (std::ranges::any_of(urls, [](const QUrl& url) { return url.isLocalFile(); })) return true;
    }
    return data.hasImage() && !data.hasText();
}

bool ComposerTextView::canInsertFromMimeData(const QMimeData* source) const
{
    return source && (source->hasText() || offersFiles(*source));
}

void ComposerTextView::insertFromMimeData(const QMimeData* source)
{
    if (!source) return;
    if (offersFiles(*source) && onPasteFiles && onPasteFiles(*source)) return;
    // Everything else arrives as plain text: styled text loses its formatting.
    if (source->hasText()) insertPlainText(source->text());
}

} // namespace Korvane
