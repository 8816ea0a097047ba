// A gauge of usage against its limit, shown in the history screen's status bar.

#include "Korvane/History/UsageGauge.h"

#include "Korvane/History/HistoryModel.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>

namespace Korvane {

// Shows one usage figure as a symbol, a number and a small bar, with the limit's wording in the
// tooltip and the accessible texts. The constructor lays the parts out without a figure, and show
// fills them in, as often as the figures change. What counts as full and when the bar turns red is
// decided by UsageGaugeState::of.
UsageGauge::UsageGauge(const char* symbol, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(this);
    showSymbol(icon, symbol, 14);
    layout->addWidget(icon);
    count_ = new QLabel(this);
    count_->setFont(monospacedFont());
    layout->addWidget(count_);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setFixedSize(60, 8);
    layout->addWidget(bar_);
}

void UsageGauge::show(int value, int limit, std::optional<int> hardLimit, const std::string& countText, const std::string& limitText,
                      const std::string& explanation)
{
    const auto state = UsageGaugeState::of(value, limit, hardLimit);
    count_->setText(QString::number(value));
    // Whole steps of a thousandth keep the bar's fraction for any scale.
    bar_->setRange(0, 1000);
    // A value of 45 against a maximum of 60 gives 750; fractions of a step are cut off.
    bar_->setValue(static_cast<int>(state.value / state.maximum * 1000));
    red_ = state.red;
    auto palette = bar_->palette();
    // The normal colour comes from the application's palette, because the bar's own may still hold
    // the red of an earlier call.
    palette.setColor(QPalette::Highlight, red_ ? Appearance::tone(Appearance::Tone::error, palette) : QPalette().color(QPalette::Highlight));
    bar_->setPalette(palette);
    const auto tooltip = qt(countText) + QStringLiteral(" · ") + qt(limitText) + QStringLiteral(" · ") + qt(explanation);
    setToolTip(tooltip);
    setAccessibleName(qt(countText));
    setAccessibleDescription(qt(limitText));
}

} // namespace Korvane
