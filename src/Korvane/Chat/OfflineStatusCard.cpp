// How the offline mode card shows the local model server's state and its retry.

#include "Korvane/Chat/OfflineStatusCard.h"

#include "Korvane/ChatData/OfflineStatus.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane {

// The card keeps a reference to l10n, which must therefore outlive it. The closing refresh() fills
// in the texts from the last known answer; building the card does not start a new request.
OfflineStatusCard::OfflineStatusCard(Services services, const L10n& l10n, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), l10n_(l10n)
{
    setObjectName(QStringLiteral("offlineCard"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // Qt draw it. The selector by object name keeps the background off the child labels.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#offlineCard { background: palette(alternate-base); border-radius: 12px; }"));
    auto* card = new QHBoxLayout(this);
    card->setContentsMargins(14, 14, 14, 14);
    card->setSpacing(12);
    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("offlineSymbol"));
    // The cloud out of reach, in the accent colour, as high as a line in the second title size
    // (17 against the body's 13).
    QFont title = font();
    // Scaling keeps the symbol in step with the card's font: 13 points become 17, and 26 become
    // 34.
    title.setPointSizeF(title.pointSizeF() * 17.0 / 13.0);
    showSymbol(symbol, "icloud.slash", QFontMetrics(title).height(), QPalette::Highlight);
    card->addWidget(symbol, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    active_ = new QLabel(this);
    active_->setTextFormat(Qt::PlainText);
    auto bold = active_->font();
    bold.setBold(true);
    active_->setFont(bold);
    line_ = new QLabel(this);
    line_->setObjectName(QStringLiteral("offlineLine"));
    line_->setTextFormat(Qt::PlainText);
    line_->setWordWrap(true);
    line_->setForegroundRole(QPalette::PlaceholderText);
    retry_ = new QPushButton(this);
    retry_->setObjectName(QStringLiteral("offlineRetry"));
    connect(retry_, &QPushButton::clicked, this, &OfflineStatusCard::check);
    lines->addWidget(active_);
    lines->addWidget(line_);
    lines->addWidget(retry_, 0, Qt::AlignLeft);
    card->addLayout(lines, 1);
    refresh();
}

// One request runs at a time: a call made while checking_ is set returns at once.
void OfflineStatusCard::check()
{
    if (!services_.refreshLocalModels || checking_) return;
    // Set before refresh(), which locks the button from it, and before the request, whose callback
    // may run at once and must be the last to write the flag.
    checking_ = true;
    refresh();
    // The answer may come after the card is deleted. The callback holds this guard instead of
    // this, and the guard turns null with the card.
    const QPointer<OfflineStatusCard> guard(this);
    services_.refreshLocalModels([guard] {
        if (!guard) return;
        guard->checking_ = false;
        guard->refresh();
    });
}

void OfflineStatusCard::refresh()
{
    active_->setText(QString::fromStdString(l10n_.text("OFFLINE_MODE.ACTIVE")));
    retry_->setText(QString::fromStdString(l10n_.text("OFFLINE_MODE.RETRY")));
    // Without the service the server counts as unreachable with no models.
    const auto [reachable, models] = services_.localServer ? services_.localServer() : std::pair<bool, std::size_t>{false, 0};
    const auto status = OfflineStatus::of(reachable, models);
    line_->setText(QString::fromStdString(l10n_.text(status.key, {{"model", std::string(OfflineStatus::preferredModel)}})));
    retry_->setVisible(status.offersRetry);
    // Visibility follows the server's state and locking follows the request, so during a check the
    // retry can be seen but not pressed.
    retry_->setEnabled(!checking_);
}

} // namespace Korvane
