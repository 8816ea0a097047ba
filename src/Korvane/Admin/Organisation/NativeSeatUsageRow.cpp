// How the organisation's seat line words its usage and picks its symbol and colour.

#include "Korvane/Admin/Organisation/NativeSeatUsageRow.h"

#include "Korvane/Admin/Organisation/OrganisationRecords.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>

namespace Korvane::Admin {

NativeSeatUsageRow::NativeSeatUsageRow(const L10n& l10n, QWidget* parent) : QWidget(parent), l10n_(l10n)
{
    // The identifier names the line for tools; what it says is its seat text.
    setObjectName(QStringLiteral("admin.seats"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(QStringLiteral("adminSeatsSymbol"));
    row->addWidget(symbol_);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("organisationSeats"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(captionFont(title_->font()));
    row->addWidget(title_, 1);
}

void NativeSeatUsageRow::setUsage(const NativeSeatUsage& usage)
{
    const auto line = seatUsageLine(usage, [this](std::string_view key, const TranslationParameters& parameters) {
        return l10n_.text(key, parameters);
    });
    full_ = line.full;
    title_->setText(qt(line.title));
    setAccessibleName(qt(line.title));
    const auto name = full_ ? "exclamationmark.circle" : "chart.pie";
    symbol_->setAccessibleName(QString::fromLatin1(name));
    // Seats left: the pie in the secondary colour; none left: the warning in orange and the text in the primary colour.
    const auto colour = full_ ? Appearance::tone(Appearance::Tone::warning, palette()) : palette().color(QPalette::PlaceholderText);
    const auto icon = symbolPixmap(name, 14, colour, devicePixelRatioF());
    title_->setForegroundRole(full_ ? QPalette::WindowText : QPalette::PlaceholderText);
    symbol_->setPixmap(icon);
}

} // namespace Korvane::Admin
