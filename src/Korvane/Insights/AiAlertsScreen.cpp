// How the AI alerts place decides what it shows: offline, no-access or waiting views, or the list.

#include "Korvane/Insights/AiAlertsScreen.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/LoadingBar.h"
#include "Korvane/Widgets/UnavailableView.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

AiAlertsScreen::AiAlertsScreen(Services services, WorkspaceModel& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), workspace_(workspace), l10n_(l10n)
{
    setObjectName("aiAlertsScreen");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QWidget(this);
    bar_ = new QHBoxLayout(toolbar);
    bar_->setContentsMargins(12, 8, 12, 8);
    title_ = new QLabel(toolbar);
    auto titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    bar_->addWidget(title_);
    bar_->addStretch(1);
    layout->addWidget(toolbar);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);

    stack_ = new QStackedWidget(this);
    // Index 0: the offline or no-access view, or the spinner until the model exists; index 1 the list.
    auto* gate = new QWidget(stack_);
    auto* gateLayout = new QVBoxLayout(gate);
    placeholder_ = new UnavailableView(gate);
    placeholder_->setObjectName("alertsPlaceholder");
    gateLayout->addWidget(placeholder_, 1);
    starting_ = loadingBar(gate);
    gateLayout->addWidget(starting_, 0, Qt::AlignCenter);
    stack_->addWidget(gate);
    layout->addWidget(stack_, 1);

    connect(&workspace_, &WorkspaceModel::offlineModeChanged, this, [this] {
        refreshGate();
        // The list comes back on screen after the offline view: it is read again, as on a first
        // showing (opened offline, it was never read at all).
        if (model_ && isVisible() && stack_->currentIndex() == 1 && !model_->loading()) model_->load();
    });
    // The place stays on screen when the language changes in the settings: its texts follow.
    connect(&l10n_, &L10n::changed, this, &AiAlertsScreen::retranslate);
    retranslate();
}

void AiAlertsScreen::retranslate()
{
    title_->setText(text("ADMIN.AI_ALERTS.TITLE"));
    refreshGate();
}

QString AiAlertsScreen::text(std::string_view key) const
{
    return qt(l10n_.text(key));
}

void AiAlertsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!model_) {
        model_ = std::make_unique<AiAlertsModel>(services_.call, [this](std::string_view key, const TranslationParameters& p) {
            return l10n_.text(key, p);
        });
        content_ = new AiAlertsContent(*model_, workspace_, l10n_, stack_);
        stack_->addWidget(content_);
        // The list's toolbar items stand in the place's bar: the way back before the title, the rest after it.
        bar_->insertWidget(0, content_->backButton());
        bar_->addWidget(content_->toolbarItems());
    }
    refreshGate();
    if (stack_->currentIndex() == 1) model_->load();
}

void AiAlertsScreen::refreshGate()
{
    const auto& context = workspace_.context();
    const bool offline = workspace_.offlineMode();
    const bool allowed = aiInsightsAllowed(context, services_.edition);
    const bool shown = !offline && allowed && model_;
    if (content_) content_->setActive(shown);
    if (shown) {
        stack_->setCurrentIndex(1);
        return;
    }
    const auto symbol = offline ? "icloud.slash" : "lock";
    const auto description = offline ? text("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE") : text("ADMIN.AI_ALERTS.PRIVACY_NOTE");
    const bool gated = offline || !allowed;
    if (gated) placeholder_->show(symbol, text("ADMIN.AI_ALERTS.TITLE"), description);
    placeholder_->setVisible(gated);
    starting_->setVisible(!gated);
    stack_->setCurrentIndex(0);
}

} // namespace Korvane
