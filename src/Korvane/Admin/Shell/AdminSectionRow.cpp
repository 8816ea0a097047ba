// How a section row lays out its symbol, title and badge.

#include "Korvane/Admin/Shell/AdminSectionRow.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace Korvane::Admin {

namespace {

// The number on a red capsule, as the budget row's alerts are counted.
class CountCapsule final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // The label's own drawing is replaced altogether: a corner radius of half the height makes
    // both ends semicircles, so a label 20 high gets a radius of 10. The text is centred in the
    // whole rect; the contents margins set by the row only enlarge the size hint.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xd3, 0x2f, 0x2f));
        const QRectF area = rect();
        painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
        painter.setPen(Qt::white);
        painter.drawText(area, Qt::AlignCenter, text());
    }
};

} // namespace

// The panel is moved into the member first, so the body must read `panel_`, not the emptied
// parameter.
AdminSectionRow::AdminSectionRow(AdminPanel panel, std::int64_t badge, const L10n& l10n, QWidget* parent)
    : QWidget(parent), panel_(std::move(panel)), badge_(badge)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!panel_.descriptionKey.empty()) setToolTip(qt(l10n.text(panel_.descriptionKey)));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(6);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(symbolIcon(panel_.systemImage).pixmap(18, 18));
    layout->addWidget(symbol);
    title_ = new QLabel(qt(l10n.text(panel_.titleKey)), this);
    // Without this, QLabel's automatic detection would render a title containing markup as rich
    // text.
    title_->setTextFormat(Qt::PlainText);
    layout->addWidget(title_, 1);
    badgeLabel_ = new CountCapsule(QString::number(badge_), this);
    badgeLabel_->setObjectName(QStringLiteral("adminSectionBadge"));
    badgeLabel_->setContentsMargins(6, 1, 6, 1);
    // The label is created even for 0, so `badgeLabel_` is never null; hidden, it takes no room in
    // the layout.
    badgeLabel_->setVisible(badge_ > 0);
    layout->addWidget(badgeLabel_);
}

void AdminSectionRow::setSelected(bool selected)
{
    // Only the palette role changes, so the colour follows the theme.
    title_->setForegroundRole(selected ? QPalette::HighlightedText : QPalette::WindowText);
}

} // namespace Korvane::Admin
