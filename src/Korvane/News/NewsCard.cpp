// How a news card lays out its picture, meta line, texts and button, and paints its rounded face.

#include "Korvane/News/NewsCard.h"

#include "Korvane/Localisation/BidiIsolation.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Messages/MarkdownLinks.h"
#include "Korvane/News/NewsLinks.h"
#include "Korvane/Widgets/Badge.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/ContentImage.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRectF>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include "NewsParts.h"

namespace Korvane {

namespace {

QLabel* wrapped(const QString& text, QWidget* parent, Qt::TextFormat format = Qt::PlainText)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(format);
    label->setWordWrap(true);
    return label;
}

// A Markdown text as a label shows it. In a mirrored layout each left-to-right paragraph is isolated
// as `mirroredContent` does it: it stands at the layout's start and keeps its full stop at its end.
// Marks put before the Markdown could change what it means, so they go into the rendered blocks.
void setMarkdownBody(QLabel* label, const QString& markdown, bool rightToLeftLayout)
{
    if (!rightToLeftLayout) {
        label->setTextFormat(Qt::MarkdownText);
        label->setText(markdown);
        return;
    }
    QTextDocument document;
    document.setMarkdown(markdown);
    for (auto block = document.begin(); block.isValid(); block = block.next()) {
        if (block.text().isEmpty() || block.text().isRightToLeft()) continue;
        QTextCursor start(block);
        start.insertText(QStringLiteral("\u200F\u2068"));
        QTextCursor end(block);
        end.movePosition(QTextCursor::EndOfBlock);
        end.insertText(QStringLiteral("\u2069"));
    }
    // The document's default font would be fixed in the body's style; the label's own font stays in charge.
    static const QRegularExpression bodyStyle(QStringLiteral("<body style=\"[^\"]*\">"));
    label->setTextFormat(Qt::RichText);
    label->setText(document.toHtml().replace(bodyStyle, QStringLiteral("<body>")));
}

// A symbol and a text side by side, as the meta line shows them.
QWidget* symbolLabel(std::string_view symbol, const QString& text, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* icon = new QLabel(box);
    showSymbol(icon, symbol, 14);
    layout->addWidget(icon);
    auto* label = new QLabel(text, box);
    label->setObjectName(QStringLiteral("newsMeta"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(captionFont(label->font()));
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    return box;
}

} // namespace

NewsCard::NewsCard(const NativeContentItem& item, bool imageLeading, L10n& l10n, QWidget* parent) : QFrame(parent), item_(item)
{
    setObjectName(QStringLiteral("nieuws-") + qt(item.sourceID));
    // The card paints its own rounded background.
    setFrameShape(QFrame::NoFrame);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(20);

    picture_ = new ContentImage("newspaper", {}, this);
    // Dutch or English content in a mirrored card stands at the card's start and keeps its full stop at its end.
    const bool rightToLeft = TranslationLanguage::isRightToLeft(l10n.language()->value());
    const auto content = [rightToLeft](std::string_view text) { return qt(mirroredContent(text, rightToLeft)); };
    picture_->setObjectName(QStringLiteral("newsPicture"));
    picture_->setAccessibleName(qt(l10n.text("ADMIN.DOCUMENTATIE_CARD.ALT_IMAGE")));
    picture_->setFixedSize(240, 180);
    picture_->setCornerRadius(10);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(10);
    const auto* date = textMember(item.data, "datum");
    if (date && !date->empty()) meta->addWidget(symbolLabel("calendar", qt(*date), this));
    if (const auto category = item.category(); !category.empty())
        meta->addWidget(symbolLabel(category == "Update" ? "arrow.triangle.2.circlepath" : "newspaper", content(category), this));
    meta->addStretch(1);
    texts->addLayout(meta);

    if (const auto tags = item.tags(); !tags.empty()) {
        auto* badges = new QHBoxLayout;
        badges->setSpacing(6);
        for (const auto& name : tags) {
            auto* badge = new Badge(content(name), palette().color(QPalette::Highlight), this);
            badge->setObjectName(QStringLiteral("newsTag"));
            badge->setFont(captionFont(badge->font()));
            badges->addWidget(badge);
        }
        badges->addStretch(1);
        texts->addLayout(badges);
    }

    auto* title = wrapped(content(item.localizedText("titel")), this);
    title->setObjectName(QStringLiteral("newsTitle"));
    title->setFont(scaled(title->font(), 1.45, true));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(title);
    if (const auto subtitle = item.localizedText("subtitel"); !subtitle.empty()) {
        auto* label = wrapped(content(subtitle), this);
        label->setFont(scaled(label->font(), 1.1, true));
        label->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(label);
    }
    if (const auto body = item.localizedText("beschrijving"); !body.empty()) {
        auto* label = wrapped(QString(), this);
        setMarkdownBody(label, qt(body), rightToLeft);
        label->setObjectName(QStringLiteral("newsBody"));
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(Qt::TextBrowserInteraction);
        // Links inside the text leave the application only as web or mail addresses.
        connect(label, &QLabel::linkActivated, this, [this](const QString& link) {
            if (const auto url = validatedLinkURLFromText(link)) Q_EMIT linkRequested(*url);
        });
        texts->addWidget(label);
    }
    if (const auto closing = item.localizedText("afsluiting"); !closing.empty()) {
        auto* label = wrapped(content(closing), this);
        auto font = label->font();
        font.setItalic(true);
        label->setFont(font);
        texts->addWidget(label);
    }
    if (const auto action = actionLabel(item, l10n.text("NIEUWS.READ_MORE"))) {
        button_ = new QPushButton(symbolIcon(action->symbol, style()), qt(action->caption), this);
        button_->setObjectName(QStringLiteral("newsAction"));
        button_->setProperty("symbol", qt(action->symbol));
        button_->setDefault(true);
        connect(button_, &QPushButton::clicked, this, [this] { Q_EMIT actionRequested(item_); });
        auto* line = new QHBoxLayout;
        line->addWidget(button_);
        line->addStretch(1);
        texts->addLayout(line);
    }
    texts->addStretch(1);

    if (imageLeading) row->addWidget(picture_, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    if (!imageLeading) row->addWidget(picture_, 0, Qt::AlignTop);
}

void NewsCard::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::AlternateBase));
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
    painter.end();
    QFrame::paintEvent(event);
}

} // namespace Korvane
