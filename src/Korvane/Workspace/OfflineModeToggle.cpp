// The offline switch's row: when it may be turned on, how it is drawn, and passing its flips to the workspace.

#include "Korvane/Workspace/OfflineModeToggle.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace Korvane {

// Works out the offline row afresh from the workspace: blockReason() says why the mode may not be
// turned on, state() turns that into what is drawn, and follow() draws it at the start and after
// each signal it is connected to. The user's flip goes the other way, through the toggled handler
// to the workspace, which holds the mode.
std::optional<std::string> OfflineModeToggle::blockReason(const WorkspaceModel& workspace, const L10n& l10n)
{
    // Checked before the consent, so with both obstacles the user reads the NOT_ENCRYPTED text.
    // Without a runtime this check is passed over.
    if (workspace.runtime() && workspace.runtime()->isVolatile()) return l10n.text("OFFLINE_MODE.NOT_ENCRYPTED");
    if (!workspace.offlineModeAllowed()) return l10n.text("OFFLINE_MODE.NOT_ALLOWED");
    return std::nullopt;
}

OfflineModeToggle::State OfflineModeToggle::state(const WorkspaceModel& workspace, const L10n& l10n)
{
    const auto reason = blockReason(workspace, l10n);
    // Being on keeps the row enabled despite a reason, so the mode can still be turned off: on
    // with consent withdrawn gives on, enabled and the NOT_ALLOWED help.
    return {workspace.offlineMode(), workspace.offlineMode() || !reason, reason.value_or(l10n.text("NATIVE.OFFLINE_TOGGLE_HINT"))};
}

OfflineModeToggle::OfflineModeToggle(WorkspaceModel& workspace, const L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), l10n_(l10n)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(QStringLiteral("offlineSymbol"));
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("offlineTitle"));
    toggle_ = new QCheckBox(this);
    toggle_->setObjectName(QStringLiteral("offlineSwitch"));
    row->addWidget(symbol_);
    row->addWidget(title_);
    row->addStretch(1);
    row->addWidget(toggle_);
    // The box has already flipped when this runs, so a refusal must redraw it from the workspace.
    connect(toggle_, &QCheckBox::toggled, this, [this](bool on) {
        // A refused switch stays off; its help says why.
        if (on && !workspace_.offlineMode() && blockReason(workspace_, l10n_)) return follow();
        workspace_.setOfflineMode(on);
    });
    connect(&workspace_, &WorkspaceModel::offlineModeChanged, this, &OfflineModeToggle::follow);
    connect(&workspace_, &WorkspaceModel::offlineModeAllowedChanged, this, &OfflineModeToggle::follow);
    connect(&l10n_, &L10n::changed, this, &OfflineModeToggle::follow);
    follow();
}

void OfflineModeToggle::follow()
{
    const auto shown = state(workspace_, l10n_);
    title_->setText(QString::fromStdString(l10n_.text("OFFLINE_MODE.TITLE")));
    toggle_->setAccessibleName(title_->text());
    // Without the blocker setChecked would emit toggled, and a mere redraw would call
    // setOfflineMode.
    const QSignalBlocker quiet(toggle_);
    toggle_->setChecked(shown.on);
    setEnabled(shown.enabled);
    setToolTip(QString::fromStdString(shown.help));
    toggle_->setToolTip(toolTip());
    showSymbol(symbol_, shown.on ? "icloud.slash" : "icloud", 16, QPalette::WindowText);
}

} // namespace Korvane
