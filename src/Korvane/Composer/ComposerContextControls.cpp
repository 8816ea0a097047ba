// How the composer's context row shows and stores the reasoning effort and plan mode.

#include "Korvane/Composer/ComposerContextControls.h"

#include "Korvane/Composer/ComposerControlStyle.h"
#include "Korvane/Composer/ComposerPreferences.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/ModelCatalog.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QActionGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>

#include <utility>
#include <vector>

namespace Korvane {

ComposerContextControls::ComposerContextControls(Setup setup, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup))
{
    setObjectName(QStringLiteral("contextControls"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    reasoningButton_ = new QToolButton(this);
    reasoningButton_->setObjectName(QStringLiteral("reasoningButton"));
    ComposerIconButtonStyle::apply(reasoningButton_);
    reasoningButton_->setIconSize(QSize(18, 18));
    reasoningButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    reasoningMenu_ = new QMenu(reasoningButton_);
    useChoiceMenuStyle(reasoningMenu_);
    reasoningButton_->setMenu(reasoningMenu_);
    reasoningButton_->setPopupMode(QToolButton::InstantPopup);
    ComposerHoverHighlight::apply(reasoningButton_);
    connect(reasoningMenu_, &QMenu::aboutToShow, this, &ComposerContextControls::buildReasoningMenu);

    planButton_ = new QToolButton(this);
    planButton_->setObjectName(QStringLiteral("planButton"));
    ComposerIconButtonStyle::apply(planButton_);
    planButton_->setCheckable(true);
    planButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    planButton_->setIconSize(QSize(16, 16));
    // A labelled switch, not a glyph: it takes the row's font.
    planButton_->setFont(font());
    connect(planButton_, &QToolButton::toggled, this, [this](bool on) {
        showPlanState();
        if (setup_.setPlanMode) setup_.setPlanMode(on);
    });

    row->addWidget(reasoningButton_, 0, Qt::AlignVCenter);
    row->addWidget(planButton_, 0, Qt::AlignVCenter);
    if (setup_.modelPicker) {
        setup_.modelPicker->setParent(this);
        row->addWidget(setup_.modelPicker, 0, Qt::AlignVCenter);
        setup_.modelPicker->setVisible(setup_.isStartScreen);
    }
    if (setup_.workspace)
        connect(setup_.workspace, &WorkspaceModel::modelsChanged, this, &ComposerContextControls::refresh);

    if (setup_.defaults) effort_ = ComposerPreferences::reasoningEffort(*setup_.defaults, setup_.chatId);
    refresh();
}

std::string ComposerContextControls::translated(std::string_view key) const
{
    return setup_.text ? setup_.text(key) : std::string(key);
}

void ComposerContextControls::setChat(std::optional<std::string> chatId)
{
    setup_.chatId = std::move(chatId);
    if (setup_.defaults) effort_ = ComposerPreferences::reasoningEffort(*setup_.defaults, setup_.chatId);
    refresh();
}

void ComposerContextControls::setStartScreen(bool startScreen)
{
    setup_.isStartScreen = startScreen;
    // In a chat the model is chosen elsewhere (its settings, the toolbar).
    if (setup_.modelPicker) setup_.modelPicker->setVisible(startScreen);
}

void ComposerContextControls::refresh()
{
    const auto model = setup_.chatModel ? setup_.chatModel() : std::nullopt;
    const auto hasReasoning =
        model && !model->isLocal && setup_.catalog && !model->reasoningOptions(*setup_.catalog).empty();
    reasoningButton_->setVisible(hasReasoning);
    reasoningButton_->setToolTip(
        qt(translated("DESKTOP_COMPOSER.REASONING_LABEL") + ". " + translated("DESKTOP_COMPOSER.REASONING_TOOLTIP")));
    reasoningButton_->setAccessibleName(qt(translated("DESKTOP_COMPOSER.REASONING_LABEL")));
    reasoningButton_->setAccessibleDescription(qt(translated("DESKTOP_COMPOSER.REASONING_TOOLTIP")));
    // The brain in the accent colour while an effort is chosen, else in the secondary colour.
    reasoningButton_->setIcon(
        tintedSymbolIcon("brain", palette().color(effort_ ? QPalette::Highlight : QPalette::PlaceholderText)));

    planButton_->setVisible(setup_.planMode && !(setup_.basicInterface && setup_.basicInterface()));
    if (setup_.planMode) {
        const QSignalBlocker block(planButton_);
        planButton_->setChecked(setup_.planMode());
    }
    showPlanState();
    planButton_->setToolTip(qt(translated("DESKTOP_PLAN_GOAL.PLAN_MODE_TOOLTIP")));
    planButton_->setAccessibleName(qt(translated("DESKTOP_PLAN_GOAL.PLAN_MODE")));
}

void ComposerContextControls::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Tinted symbols and the plan label take their colours from the palette, which reaches this row
    // only after the composer around it has seen the change.
    if (event->type() == QEvent::PaletteChange) refresh();
}

void ComposerContextControls::buildReasoningMenu()
{
    reasoningMenu_->clear();
    const auto model = setup_.chatModel ? setup_.chatModel() : std::nullopt;
    if (!model || !setup_.catalog) return;
    reasoningMenu_->addSection(qt(translated("DESKTOP_COMPOSER.REASONING_LABEL")));
    auto* group = new QActionGroup(reasoningMenu_);
    std::vector<std::pair<std::string, std::string>> choices{
        {"default", translated("DESKTOP_COMPOSER.REASONING_DEFAULT")}};
    for (const auto& option : model->reasoningOptions(*setup_.catalog)) {
        auto upper = QString::fromStdString(option).toUpper().toStdString();
        choices.emplace_back(option, translated("DESKTOP_COMPOSER.REASONING_" + upper));
    }
    for (const auto& [value, title] : choices) {
        auto* action = reasoningMenu_->addAction(qt(title));
        action->setCheckable(true);
        action->setChecked(value == effort_.value_or("default"));
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, value] {
            effort_ = value == "default" ? std::nullopt : std::optional(value);
            if (setup_.defaults) ComposerPreferences::setReasoningEffort(*setup_.defaults, effort_, setup_.chatId);
            refresh();
        });
    }
}

void ComposerContextControls::showPlanState()
{
    // Accent colour when on, secondary when off, for the symbol and the label alike. The label's
    // text stands on the composer's window colour without a panel of its own, where the secondary
    // shade alone is too faint to read: its colour is made solid over that background and then
    // legible (4.5:1); the symbol keeps the shade itself.
    const bool on = planButton_->isChecked();
    const QColor background = palette().color(QPalette::Window);
    const QColor colour = palette().color(on ? QPalette::Highlight : QPalette::PlaceholderText);
    const auto alpha = colour.alphaF();
    const QColor solid = QColor::fromRgbF(colour.redF() * alpha + background.redF() * (1 - alpha),
                                          colour.greenF() * alpha + background.greenF() * (1 - alpha),
                                          colour.blueF() * alpha + background.blueF() * (1 - alpha));
    planButton_->setIcon(tintedSymbolIcon(on ? "checklist.checked" : "checklist", colour));
    planButton_->setText(qt(translated("DESKTOP_PLAN_GOAL.PLAN_MODE")));
    QPalette palette = planButton_->palette();
    palette.setColor(QPalette::ButtonText, Appearance::legible(solid, background));
    planButton_->setPalette(palette);
}

void ComposerContextControls::fitPlanLabel(const std::function<bool(int extraWidth)>& fits)
{
    const auto shown = planButton_->toolButtonStyle();
    if (!planButton_->isVisibleTo(this)) return planButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Measured in both forms; the row may squeeze the switch to its symbol, so the label never
    // widens the composer.
    planButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const int bare = planButton_->sizeHint().width();
    planButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const int labelled = planButton_->sizeHint().width();
    planButton_->setMinimumWidth(bare);
    layout()->invalidate();
    updateGeometry();
    const auto wanted = fits(labelled - bare) ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly;
    planButton_->setToolButtonStyle(wanted);
    if (wanted != shown) planButton_->updateGeometry();
}

} // namespace Korvane
