// How the transcription screen's notice toast comes, stands, is announced and goes.

#include "Korvane/Transcription/TranscriptNoticeToast.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QAccessible>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include <algorithm>

namespace Korvane {

namespace {

QString capsuleStyle(int radius)
{
    return QStringLiteral(
               "#noticeToast { background: palette(window); border: 1px solid palette(mid); border-radius: %1px; }")
        .arg(radius);
}

} // namespace

NoticeToast::NoticeToast(TranscriptionModel& model, std::shared_ptr<const DesktopCore::Clock> clock, QWidget* parent)
    : QFrame(parent), model_(model), clock_(std::move(clock))
{
    setObjectName(QStringLiteral("noticeToast"));
    setAttribute(Qt::WA_StyledBackground);
    // The border is there before the first measuring; the rounding follows each size.
    setStyleSheet(capsuleStyle(0));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(8);
    icon_ = new QLabel(this);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("noticeText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setFont(calloutFont(text_->font()));
    row->addWidget(icon_);
    row->addWidget(text_, 1);
    standStill();
    hide();
    connect(&model_, &TranscriptionModel::noticeChanged, this, &NoticeToast::follow);
    follow();
}

NoticeToast::~NoticeToast()
{
    wait_.cancel();
}

void NoticeToast::follow()
{
    const auto& notice = model_.notice();
    if (!notice) {
        wait_.cancel();
        timed_.reset();
        // A notice whose time is up slides away; one put away otherwise goes at once.
        return timedOut_ ? leave() : clear();
    }
    showNotice(notice->text, notice->isError);
    if (timed_ != notice->id) autoDismiss(*notice);
}

void NoticeToast::autoDismiss(const TranscriptionModel::Notice& notice)
{
    wait_.cancel();
    wait_ = DesktopCore::CancellationToken();
    timed_ = notice.id;
    const auto shownFor = notice.isError ? errorShownFor : successShownFor;
    const auto deadline = clock_->monotonicNow() + std::chrono::duration_cast<DesktopCore::Clock::Duration>(shownFor);
    inBackground([clock = clock_, token = wait_, deadline, guard = QPointer<NoticeToast>(this), id = notice.id] {
        // A wait cut short by a newer notice or by the notice going finds another one or none below.
        clock->sleepUntil(deadline, token);
        onMainThread(guard, [id](NoticeToast& toast) {
            const auto& current = toast.model_.notice();
            if (!current || current->id != id) return;
            toast.timedOut_ = true;
            toast.model_.setNotice(std::nullopt);
            toast.timedOut_ = false;
        });
    });
}

void NoticeToast::standStill()
{
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 31));
    setGraphicsEffect(shadow);
}

QAbstractAnimation* NoticeToast::glide(double fromOpacity, double toOpacity, QPoint from, QPoint to)
{
    if (motion_) motion_->stop();
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(fromOpacity);
    setGraphicsEffect(fade);
    auto* group = new QParallelAnimationGroup(this);
    auto* slide = new QPropertyAnimation(this, "pos", group);
    slide->setDuration(180);
    slide->setStartValue(from);
    slide->setEndValue(to);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    auto* opacity = new QPropertyAnimation(fade, "opacity", group);
    opacity->setDuration(180);
    opacity->setStartValue(fromOpacity);
    opacity->setEndValue(toOpacity);
    group->addAnimation(slide);
    group->addAnimation(opacity);
    motion_ = group;
    return group;
}

void NoticeToast::showNotice(const QString& text, bool isError)
{
    // One that was on its way out comes back.
    const bool leaving = motion_ && motion_->property("leaving").toBool();
    if (motion_) motion_->stop();
    error_ = isError;
    text_->setText(text);
    // The symbol in its own colours: a yellow warning triangle, a green check.
    icon_->setPixmap(symbolPixmap(isError ? "exclamationmark.triangle.fill" : "checkmark.circle.fill", 16,
                                  isError ? QColor(0xe5, 0xa5, 0x0a) : QColor(0x26, 0xa2, 0x69), devicePixelRatioF()));
    setAccessibleName(text);
    const bool entering = isHidden() || leaving;
    place();
    show();
    raise();
    // A toast that was not shown comes up from the bottom edge, fading in.
    if (entering && parentWidget()) {
        auto* motion = glide(0, 1, QPoint(x(), parentWidget()->height()), pos());
        connect(motion, &QAbstractAnimation::finished, this, &NoticeToast::standStill);
        motion->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        standStill();
    }
    // Screen readers speak it at once.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void NoticeToast::clear()
{
    if (motion_) motion_->stop();
    text_->clear();
    hide();
    standStill();
}

void NoticeToast::leave()
{
    if (isHidden() || !parentWidget()) return clear();
    auto* motion = glide(1, 0, pos(), QPoint(x(), parentWidget()->height()));
    motion->setProperty("leaving", true);
    connect(motion, &QAbstractAnimation::finished, this, &NoticeToast::clear);
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

QString NoticeToast::text() const { return isHidden() ? QString() : text_->text(); }

void NoticeToast::place()
{
    auto* host = parentWidget();
    if (!host) return;
    const int width = std::min(560, std::max(120, host->width() - 32));
    // As wide as its text on one line, and only a longer text wraps, within 560.
    const QMargins margins = layout()->contentsMargins();
    const int oneLine = margins.left() + icon_->sizeHint().width() + layout()->spacing() +
                        text_->fontMetrics().horizontalAdvance(text_->text()) + margins.right() + 2 * frameWidth() + 4;
    const int chosen = std::min(width, std::max(oneLine, 160));
    setFixedWidth(chosen);
    // The height its lines take at that width (the label's own hint is for a narrower one).
    resize(chosen, layout()->totalHeightForWidth(chosen));
    // A capsule: its ends are half its height, however many lines the text wraps to.
    if (const auto style = capsuleStyle(height() / 2); styleSheet() != style) setStyleSheet(style);
    move((host->width() - this->width()) / 2, host->height() - height() - 16);
}

void NoticeToast::mousePressEvent(QMouseEvent* event)
{
    QFrame::mousePressEvent(event);
    model_.setNotice(std::nullopt);
}

} // namespace Korvane
