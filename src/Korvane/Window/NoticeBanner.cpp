/*
 * Shows the workspace's current notice as a capsule floating over the parent widget and hides it
 * when there is none. Every change of notice or language goes through follow(), which refreshes
 * text and colours and then calls place() to work out the geometry. An event filter on the parent
 * and on the widget to keep clear of runs place() again when either moves or resizes. The close
 * button only clears the workspace's notice; hiding is meant to come back through noticeChanged.
 */
#include "Korvane/Window/NoticeBanner.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/PlainText.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace Korvane {

namespace {

constexpr int bottomGap = 18;
constexpr int shadowDrop = 2;
const QColor errorColour(0xc0, 0x1c, 0x28);

} // namespace

NoticeBanner::NoticeBanner(WorkspaceModel& workspace, L10n& l10n, QWidget* over)
    : QWidget(over), workspace_(workspace), l10n_(l10n)
{
    setObjectName(QStringLiteral("noticeBanner"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    // The bottom margin is larger by the shadow's drop, so the text stays centred in the capsule
    // and not in the whole widget.
    row->setContentsMargins(14, 9, 14, 9 + shadowDrop);
    row->setSpacing(10);
    text_ = plainText(new QLabel(this));
    text_->setObjectName(QStringLiteral("noticeText"));
    text_->setWordWrap(true);
    text_->setForegroundRole(QPalette::ToolTipText);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("noticeClose"));
    close_->setAutoRaise(true);
    close_->setIcon(symbolIcon("xmark"));
    connect(close_, &QToolButton::clicked, this, [this] { workspace_.setNotice(std::nullopt); });
    row->addWidget(text_, 1);
    row->addWidget(close_);
    over->installEventFilter(this);
    connect(&workspace_, &WorkspaceModel::noticeChanged, this, &NoticeBanner::follow);
    connect(&l10n_, &L10n::changed, this, &NoticeBanner::follow);
    // Picks up a notice that was set before the banner existed.
    follow();
}

void NoticeBanner::follow()
{
    close_->setAccessibleName(QString::fromStdString(l10n_.text("DESKTOP_COMMAND_PALETTE.CLOSE")));
    const auto& notice = workspace_.notice();
    text_->setText(QString::fromStdString(notice.value_or(std::string())));
    // A failure reads in the error style: white on red.
    auto palette = text_->palette();
    // The colour goes into the label's WindowText entry, so the label's foreground role has to be
    // WindowText for it to show.
    palette.setColor(QPalette::WindowText, workspace_.noticeIsError() ? QColor(Qt::white) : this->palette().color(QPalette::ToolTipText));
    text_->setPalette(palette);
    text_->setForegroundRole(QPalette::WindowText);
    update();
    setVisible(notice.has_value());
    if (notice) {
        place();
        raise();
    }
}

void NoticeBanner::place()
{
    const auto* area = parentWidget();
    // The area's width less 40 wins over the minimum of 240: an area 250 wide gives a banner of
    // 210.
    const int width = std::min(area->width() - 40, std::max(240, sizeHint().width()));
    // The wrapped text makes the height depend on the width; sizeHint() serves when no such height
    // is reported.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    QRect shown((area->width() - width) / 2, area->height() - height - bottomGap, width, height);
    // Near the bottom, unless the composer stands there: then just above it.
    if (clearOf_ && clearOf_->isVisible() && area->isAncestorOf(clearOf_)) {
        const QRect composer(clearOf_->mapTo(area, QPoint()), clearOf_->size());
        // With a composer top at 500 the bottom edge goes to 491. The lower bound of the banner's
        // own height keeps its top inside the area.
        if (composer.intersects(shown)) shown.moveBottom(std::max(height, composer.top() - bottomGap / 2));
    }
    setGeometry(shown);
}

void NoticeBanner::keepClearOf(QWidget* widget)
{
    if (clearOf_) clearOf_->removeEventFilter(this);
    clearOf_ = widget;
    if (clearOf_) clearOf_->installEventFilter(this);
    if (isVisible()) place();
}

bool NoticeBanner::eventFilter(QObject* watched, QEvent* event)
{
    const bool moved = event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show ||
                       event->type() == QEvent::Hide || event->type() == QEvent::ParentChange;
    // place() changes only the banner's geometry, so it does not trigger this filter again.
    if ((watched == parentWidget() || watched == clearOf_) && moved && isVisible()) place();
    return QWidget::eventFilter(watched, event);
}

void NoticeBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 300 by 40 banner gets a 298 by 36 capsule; the shadow, 2 lower, still fits.
    const QRectF capsule = QRectF(rect()).adjusted(1, 1, -1, -1 - shadowDrop);
    const qreal radius = std::min(capsule.height() / 2, 18.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 84));
    painter.drawRoundedRect(capsule.translated(0, shadowDrop), radius, radius);
    painter.setBrush(workspace_.noticeIsError() ? errorColour : palette().color(QPalette::ToolTipBase));
    painter.drawRoundedRect(capsule, radius, radius);
}

} // namespace Korvane
