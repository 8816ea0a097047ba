// How the status strip of a running turn is laid out and refreshed.

#include "Korvane/Chat/RunProgressLine.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/MonospacedFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

// Builds both rows once; later updates change just texts and visibility. The clock is dereferenced
// at every tick, so it must not be null.
RunProgressLine::RunProgressLine(L10n& l10n, std::shared_ptr<const DesktopCore::Clock> clock, QWidget* parent)
    : QWidget(parent), l10n_(l10n), clock_(std::move(clock))
{
    setObjectName(QStringLiteral("runProgressLine"));
    // The strip is set a step smaller than the body text.
    QFont callout = font();
    callout.setPointSizeF(callout.pointSizeF() - 1);
    setFont(callout);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    auto* spinner = new QProgressBar(this);
    // An empty range makes Qt draw a moving busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(28, 8);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("runStatus"));
    status_->setTextFormat(Qt::PlainText);
    // Lets the layout make the label narrower than its text. With a normal policy a long status
    // would push the strip wider instead of being cut by showStatus.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    elapsed_ = new QLabel(this);
    elapsed_->setObjectName(QStringLiteral("runElapsed"));
    elapsed_->setTextFormat(Qt::PlainText);
    // Digits of equal width, so the strip's text does not shift as the seconds tick.
    elapsed_->setFont(monospacedFont(elapsed_->font()));
    elapsed_->setForegroundRole(QPalette::PlaceholderText);
    first->addWidget(spinner);
    first->addWidget(status_, 1);
    first->addWidget(elapsed_);
    column->addLayout(first);

    longWaitRow_ = new QWidget(this);
    longWaitRow_->setObjectName(QStringLiteral("runLongWait"));
    auto* second = new QHBoxLayout(longWaitRow_);
    second->setContentsMargins(0, 0, 0, 0);
    auto* note = new QLabel(QString::fromStdString(l10n_.text("PENDING_MESSAGE.LONG_WAIT")), longWaitRow_);
    note->setTextFormat(Qt::PlainText);
    note->setForegroundRole(QPalette::PlaceholderText);
    auto* stop = new QPushButton(QString::fromStdString(l10n_.text("PENDING_MESSAGE.STOP_GENERATION")), longWaitRow_);
    stop->setObjectName(QStringLiteral("runStop"));
    stop->setFlat(true);
    // A link: the accent colour without a button's face.
    stop->setStyleSheet(QStringLiteral("QPushButton { border: none; color: palette(link); padding: 0px; }"));
    stop->setCursor(Qt::PointingHandCursor);
    // The strip does not stop anything itself; it passes the click on as its own signal.
    connect(stop, &QPushButton::clicked, this, &RunProgressLine::stopRequested);
    second->addWidget(note);
    second->addWidget(stop);
    second->addStretch(1);
    column->addWidget(longWaitRow_);
    longWaitRow_->hide();

    // Created stopped: showEvent starts it and hideEvent stops it, so a hidden strip does not
    // tick.
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &RunProgressLine::tick);
}

void RunProgressLine::setRun(Run run)
{
    run_ = std::move(run);
    // Shows the new run at once instead of up to a second later.
    tick();
}

void RunProgressLine::tick()
{
    // The run's times must come from the same monotonic clock. With a start at 10 s, the last
    // chunk at 12 s and now at 20.5 s, the line shows 10 seconds, and the 8.5 quiet seconds exceed
    // the limit of 8, so the stop row appears unless approval is awaited.
    progress_ = RunProgress::at(clock_->monotonicNow(), run_.startedAt, run_.lastChunkAt, run_.awaitingApproval,
                                run_.turn, run_.workflow,
                                [this](std::string_view key, const TranslationParameters& parameters) { return l10n_.text(key, parameters); });
    // Kept whole because the label may hold a shortened copy.
    fullStatus_ = QString::fromStdString(progress_.status);
    showStatus();
    elapsed_->setText(QString::fromStdString(
        l10n_.text("PENDING_MESSAGE.ELAPSED", {{"seconds", std::to_string(progress_.elapsedSeconds)}})));
    longWaitRow_->setVisible(progress_.longWait);
}

void RunProgressLine::showStatus()
{
    const auto shown = status_->fontMetrics().elidedText(fullStatus_, Qt::ElideRight, std::max(0, status_->width()));
    status_->setText(shown);
    // The tooltip gives the full status just when it was cut; an empty string removes an earlier
    // one.
    status_->setToolTip(shown == fullStatus_ ? QString() : fullStatus_);
}

void RunProgressLine::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Cuts again from the full status, so widening the strip brings hidden words back.
    showStatus();
}

void RunProgressLine::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // No ticks came while the strip was hidden, so the status and seconds may be out of date; this
    // refreshes them before the first interval has passed.
    tick();
    timer_->start();
}

void RunProgressLine::hideEvent(QHideEvent* event)
{
    timer_->stop();
    QWidget::hideEvent(event);
}

} // namespace Korvane
