// How the first screen of a new chat lays out its title, offline card, place picker and composer.

#include "Korvane/Chat/StartView.h"

#include "Korvane/Chat/OfflineStatusCard.h"

#include "Korvane/Localisation/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Korvane {

StartView::StartView(Services services, L10n& l10n, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), l10n_(l10n)
{
    setObjectName(QStringLiteral("startView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Tab goes straight to the controls; the page scrolls to the one that takes focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget(scroll);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(32, 120, 32, 32);
    auto* columnWidget = new QWidget(page);
    columnWidget->setMaximumWidth(820);
    column_ = new QVBoxLayout(columnWidget);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(18);
    centring->addStretch(1);
    centring->addWidget(columnWidget, 100);
    centring->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll);

    auto* title = new QLabel(QString::fromStdString(l10n_.text("DESKTOP_NEW_CHAT.TITLE")), columnWidget);
    title->setObjectName(QStringLiteral("startTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    auto font = title->font();
    font.setPointSizeF(font.pointSizeF() * 2.2);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    column_->addWidget(title);

    offlineCard_ = new OfflineStatusCard({services_.localServer, services_.refreshLocalModels}, l10n_, columnWidget);
    column_->addWidget(offlineCard_);

    placePicker_ = new PlacePicker(std::move(services_.places), l10n_, columnWidget);
    column_->addWidget(placePicker_, 0, Qt::AlignHCenter);
    // The composer goes in above this stretch, so the column keeps its natural heights.
    column_->addStretch(1);
    refreshOffline();
    // The start screen stays while the language changes, so its texts are set again in the new one.
    connect(&l10n_, &L10n::changed, this, [this, title] {
        title->setText(QString::fromStdString(l10n_.text("DESKTOP_NEW_CHAT.TITLE")));
        refreshOffline();
    });
}

void StartView::setComposer(QWidget* composer)
{
    if (composer_ == composer) return;
    delete composer_;
    composer_ = composer;
    if (composer_) {
        column_->insertWidget(column_->count() - 1, composer_);
        composer_->setEnabled(!composerLocked_);
    }
}

void StartView::lockComposer(bool locked)
{
    composerLocked_ = locked;
    if (composer_) composer_->setEnabled(!locked);
}

QWidget* StartView::takeComposer()
{
    auto* composer = composer_;
    composer_ = nullptr;
    if (composer) {
        column_->removeWidget(composer);
        composer->setParent(nullptr);
        // The lock is this screen's: the chat the composer serves next is not held by its start.
        composer->setEnabled(true);
    }
    return composer;
}

void StartView::refreshOffline()
{
    const bool offline = services_.offline && services_.offline();
    const bool appearing = offline && !offlineShown_;
    offlineShown_ = offline;
    offlineCard_->setVisible(offline);
    if (!offline) return;
    offlineCard_->refresh();
    // The card checks the local server once each time it comes into view: with the screen, or when
    // offline mode is switched on while the screen shows.
    if (appearing && services_.refreshLocalModels) {
        const QPointer<StartView> guard(this);
        services_.refreshLocalModels([guard] {
            if (guard) guard->refreshOffline();
        });
    }
}

} // namespace Korvane
