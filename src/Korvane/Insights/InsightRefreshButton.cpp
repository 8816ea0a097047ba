// How the insight places' refresh button shows its spinner while a load runs.

#include "Korvane/Insights/InsightRefreshButton.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/RunStatusBadge.h"
#include "Korvane/Widgets/SymbolIcon.h"

namespace Korvane {

// Swaps a refresh button between its icon with label and a centred child spinner. The `busy_` flag
// decides which of the two shows, and `label_` keeps the text so it can return after a load.
InsightRefreshButton::InsightRefreshButton(const L10n& l10n, QWidget* parent)
    : QToolButton(parent), label_(QString::fromStdString(l10n.text("COMMON.REFRESH")))
{
    setObjectName(QStringLiteral("insightRefresh"));
    setToolTip(label_);
    setAccessibleName(label_);
    setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIcon(symbolIcon("arrow.clockwise"));
    setText(label_);
    spinner_ = new RunStatusBadge(QStringLiteral("running"), this);
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_->hide();
}

void InsightRefreshButton::setBusy(bool busy)
{
    // A repeated call must stop here: a second width freeze or reset would serve no change of
    // state.
    if (busy_ == busy) return;
    busy_ = busy;
    // The button keeps its width, so the toolbar does not jump while the spinner shows.
    if (busy) setMinimumWidth(width());
    else setMinimumWidth(0);
    // Cleared only after the width is frozen, since an empty button would ask for less room.
    setIcon(busy ? QIcon() : symbolIcon("arrow.clockwise"));
    setText(busy ? QString() : label_);
    spinner_->setVisible(busy);
    // Centres the spinner: a button 100 wide with a spinner 16 wide puts it at x = 42.
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

void InsightRefreshButton::retranslate(const L10n& l10n)
{
    label_ = QString::fromStdString(l10n.text("COMMON.REFRESH"));
    setToolTip(label_);
    setAccessibleName(label_);
    // While busy the new label waits in `label_`, and `setBusy(false)` puts it on the button.
    if (!busy_) setText(label_);
}

void InsightRefreshButton::resizeEvent(QResizeEvent* event)
{
    QToolButton::resizeEvent(event);
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

} // namespace Korvane
