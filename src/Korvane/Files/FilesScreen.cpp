// How the file manager's page makes and starts its model and switches between the file manager and the offline notice.

#include "Korvane/Files/FilesScreen.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/UnavailableView.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QImage>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Builds the page around one model: the constructor makes the model, puts the file manager and the
// offline notice in a stack, and starts the model last, once both pages and their signals stand. A
// change of offline mode switches the visible page without stopping the model; the destructor
// stops it. The helper here supplies an image test that decodes the bytes, unless the caller's
// services bring one.
FilesModel::Services withImageDecoding(FilesModel::Services services)
{
    if (!services.formsImage)
        services.formsImage = [](const QByteArray& bytes) { return !QImage::fromData(bytes).isNull(); };
    return services;
}

} // namespace

// inputs_ is declared before model_ and so is filled first; model_ reads it here, and a changed
// member order would hand it an unset context.
FilesScreen::FilesScreen(FilesContent::Inputs inputs, L10n& l10n, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), l10n_(l10n),
      model_(std::make_shared<FilesModel>(inputs_.context, withImageDecoding(inputs_.services)))
{
    setObjectName(QStringLiteral("filesScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);
    content_ = new FilesContent(model_, inputs_, l10n_, pages_);
    pages_->addWidget(content_);
    offline_ = new UnavailableView(pages_);
    offline_->setObjectName(QStringLiteral("filesOffline"));
    pages_->addWidget(offline_);
    if (inputs_.workspace)
        connect(inputs_.workspace, &WorkspaceModel::offlineModeChanged, this, &FilesScreen::showOfflineOrContent);
    connect(&l10n_, &L10n::changed, this, &FilesScreen::retranslate);
    retranslate();
    showOfflineOrContent();
    model_->start();
}

FilesScreen::~FilesScreen()
{
    model_->stop();
}

void FilesScreen::retranslate()
{
    offline_->show("icloud.slash", qt(l10n_.text("SHARED.NAVIGATION.BESTANDSBEHEER")),
                   qt(l10n_.text("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE")));
}

void FilesScreen::showOfflineOrContent()
{
    // Without a workspace there is no offline mode to ask about, and the file manager is shown.
    const bool offline = inputs_.workspace && inputs_.workspace->offlineMode();
    pages_->setCurrentWidget(offline ? static_cast<QWidget*>(offline_) : content_);
}

} // namespace Korvane
