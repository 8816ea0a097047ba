// How a fenced code block is laid out, painted and copied.

#include "Korvane/Messages/CodeBlockView.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownTextView.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

// Shows one block of code as a header row above a text view, inside a painted rounded frame. New
// code reaches the label and the text view through setCode, which inserts just the added tail when
// the code has grown. Copying takes the stored string rather than the view's text and sets a flag
// that updateButton turns into an icon, until a timer clears it. The height calculation repeats
// the margins set in the constructor, so the two have to change together.
CodeBlockView::CodeBlockView(QWidget* parent)
    : QFrame(parent), m_label(new QLabel(this)), m_copyButton(new QToolButton(this)),
      m_codeView(new MarkdownTextView(MarkdownTextView::Wrapping::scrollHorizontally, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 6, 10, 6);
    // The language comes from the message, so a tag that looks like HTML has to appear literally.
    m_label->setTextFormat(Qt::PlainText);
    QFont caption = font();
    caption.setPointSizeF(font().pointSizeF() * 0.85);
    m_label->setFont(caption);
    QPalette secondary = m_label->palette();
    const QColor text = Appearance::secondaryInk(secondary);
    secondary.setColor(QPalette::WindowText, text);
    m_label->setPalette(secondary);
    header->addWidget(m_label);
    header->addStretch(1);
    m_copyButton->setAutoRaise(true);
    m_copyButton->setObjectName(QStringLiteral("copyCodeButton"));
    connect(m_copyButton, &QToolButton::clicked, this, &CodeBlockView::copy);
    header->addWidget(m_copyButton);
    layout->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    layout->addWidget(divider);

    QFont mono = monospacedFont();
    mono.setPointSizeF(font().pointSizeF() * 0.95);
    m_codeView->setFont(mono);
    m_codeView->document()->setDocumentMargin(10);
    layout->addWidget(m_codeView);

    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    updateButton();
    connect(&L10n::shared(), &L10n::changed, this, &CodeBlockView::updateButton);
}

void CodeBlockView::setCode(const QString& language, const QString& code)
{
    // The label check matters for the first call: with empty language and code, both fields
    // already match, and the label would never receive "code".
    if (language == m_language && code == m_code && !m_label->text().isEmpty())
        return;
    m_label->setText(language.isEmpty() ? QStringLiteral("code") : language);
    // Going from "int a" to "int a = 1;" inserts just " = 1;", so a growing block is not rebuilt
    // each time. Every string starts with the empty one, hence the second condition, which sends a
    // first fill to the full replacement.
    if (code.startsWith(m_code) && !m_code.isEmpty()) {
        QTextCursor cursor(m_codeView->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(code.mid(m_code.size()));
    } else {
        m_codeView->setPlainText(code);
    }
    m_language = language;
    // Stored only now, because the comparison and the tail above need the previous code.
    m_code = code;
    m_codeView->contentChanged();
    updateGeometry();
}

void CodeBlockView::copy()
{
    auto* mime = new QMimeData;
    mime->setText(m_code);
    // The clipboard takes ownership of the mime object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
    m_copied = true;
    updateButton();
    // Each press resets the mark on its own time; a second press does not prolong the first one's.
    QTimer::singleShot(m_copiedDuration, this, [this] {
        // With 1500 ms, presses at 0 and 1000 clear the mark at 1500, and the second timer finds
        // it already cleared at 2500. The timer is bound to this view, so it does not fire after
        // the view is gone.
        m_copied = false;
        updateButton();
    });
}

void CodeBlockView::updateButton()
{
    const L10n& l10n = L10n::shared();
    const bool isCopied = copied();
    m_copyButton->setText(QString::fromStdString(l10n.text(isCopied ? "APP_MESSAGES.M_C3103636B4EB" : "MESSAGE.COPY")));
    m_copyButton->setToolTip(QString::fromStdString(l10n.text("MESSAGE.COPY")));
    m_copyButton->setIcon(symbolIcon(isCopied ? "checkmark" : "doc.on.doc"));
    m_copyButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The button paints its icon alone, so the text serves as the accessible name, which changes
    // after a copy while the tooltip stays the same.
    m_copyButton->setAccessibleName(m_copyButton->text());
}

void CodeBlockView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        updateButton();
    QFrame::changeEvent(event);
}

int CodeBlockView::heightForWidth(int width) const
{
    // The 12 is the header's top and bottom margin of 6 each.
    const int headerHeight = std::max(m_label->sizeHint().height(), m_copyButton->sizeHint().height()) + 12;
    // Adds the outer margins (2) and the divider (1); the code gets the width less its two side
    // margins. A header of 32 and code of 100 give 135.
    return 2 + headerHeight + 1 + m_codeView->heightForWidth(width - 2);
}

QSize CodeBlockView::sizeHint() const
{
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

void CodeBlockView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = palette().color(QPalette::Base);
    background.setAlphaF(0.6);
    QColor border = palette().color(QPalette::Mid);
    painter.setPen(QPen(border, 1));
    painter.setBrush(background);
    // The half-pixel inset centres the one-pixel pen on the outermost pixels, so the border is not
    // cut off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace Korvane
