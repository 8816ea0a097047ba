// The knowledge hub as the window shows it: takes the hub's model for the signed-in account, starts its first load
// and shows the content.

#include "Korvane/Knowledge/KnowledgeScreen.h"

#include "Korvane/Knowledge/KnowledgeContent.h"
#include "Korvane/Knowledge/KnowledgeModel.h"
#include "Korvane/Localisation/L10n.h"

#include <QPointer>
#include <QProgressBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace Korvane {

KnowledgeScreen::KnowledgeScreen(ModelSource model, L10n& l10n, ContentSetup setup, QWidget* parent)
    : QWidget(parent), source_(std::move(model)), l10n_(l10n), setup_(std::move(setup))
{
    setObjectName(QStringLiteral("knowledgeScreen"));
    setAccessibleName(QString::fromStdString(l10n_.text("SHARED.NAVIGATION.DOCUMENTATIE")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("knowledgeScreenLoading"));
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumWidth(240);
    layout->addWidget(progress_, 1, Qt::AlignCenter);
}

void KnowledgeScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs after the first paint, so the screen shows its progress before the model is made.
    QTimer::singleShot(0, this, [screen = QPointer(this)] {
        if (screen) screen->prepareModel();
    });
}

void KnowledgeScreen::prepareModel()
{
    if (!model_ && source_) {
        model_ = &source_();
        progress_->hide();
        content_ = new KnowledgeContent(*model_, l10n_, this);
        if (setup_) setup_(*content_);
        layout()->addWidget(content_);
        content_->show();
    }
    if (model_ && !model_->state().loaded && !model_->loading()) model_->load();
}

} // namespace Korvane
