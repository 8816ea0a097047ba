// How the news place starts: the spinner alone, then the feed it makes and its first page.

#include "Korvane/News/NewsScreen.h"

#include "Korvane/News/NewsContent.h"

#include <QProgressBar>
#include <QVBoxLayout>

namespace Korvane {

NewsScreen::NewsScreen(Services services, WorkspaceModel& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), workspace_(workspace), l10n_(l10n)
{
    setObjectName(QStringLiteral("newsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* busy = new QProgressBar(this);
    busy->setObjectName(QStringLiteral("newsStartSpinner"));
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumWidth(160);
    spinner_ = busy;
    layout->addWidget(spinner_, 1, Qt::AlignCenter);
    // Queued, so the start ends with the screen: one deleted before it never makes a feed.
    QMetaObject::invokeMethod(this, &NewsScreen::start, Qt::QueuedConnection);
}

// The content binds the model, so it goes first.
NewsScreen::~NewsScreen() { delete content_; }

void NewsScreen::start()
{
    if (model_) return;
    model_ = std::make_unique<NewsModel>(services_.news, services_.media);
    content_ = new NewsContent(*model_, services_, workspace_, l10n_, this);
    spinner_->hide();
    static_cast<QVBoxLayout*>(layout())->addWidget(content_, 1);
    content_->show();
    model_->refresh();
}

} // namespace Korvane
