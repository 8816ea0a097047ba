// The assistants page: the shared library model made at the first appearance, and its listening.

#include "Korvane/AssistantsPage/AssistantsScreen.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Workspace/NativeProjectsModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QProgressBar>
#include <QVBoxLayout>

namespace Korvane {

AssistantsScreen::AssistantsScreen(Services services, L10n& l10n, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), l10n_(l10n)
{
    setObjectName("assistantsScreen");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    preparing_ = new QProgressBar(this);
    preparing_->setObjectName("assistantsPreparing");
    preparing_->setRange(0, 0);
    preparing_->setTextVisible(false);
    preparing_->setFixedWidth(160);
    layout->addWidget(preparing_, 1, Qt::AlignCenter);
}

AssistantsScreen::~AssistantsScreen()
{
    if (model_) model_->stop();
}

void AssistantsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    prepareModel();
    if (model_ && !model_->isListening()) model_->start();
    // The item menu offers the user's cloud projects; they are read once, online.
    if (services_.workspace && !services_.workspace->offlineMode()) services_.workspace->cloudProjects().loadIfNeeded();
}

void AssistantsScreen::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The poll and the listeners run only while the page is seen; the model stays in the shared cache.
    if (model_) model_->stop();
}

void AssistantsScreen::prepareModel()
{
    if (model_ || !services_.workspace) return;
    // One library per account for the session: coming back finds its lists.
    AssistantsModel::Environment environment;
    environment.context = services_.workspace->context();
    environment.databases = services_.databases;
    environment.functions = services_.functions;
    environment.l10n = &l10n_;
    environment.language = [language = l10n_.language()] { return language ? language->value() : std::string("nl"); };
    auto& model = AssistantsModel::shared(std::move(environment));
    model_ = &model;
    delete preparing_;
    preparing_ = nullptr;
    content_ = new AssistantsContent(model, services_, l10n_, this);
    static_cast<QVBoxLayout*>(layout())->addWidget(content_, 1);
    content_->show();
}

} // namespace Korvane
