// How a workflow run's steps under its message are listed, folded and opened.

#include "Korvane/Chat/WorkflowStepsView.h"

#include "Korvane/Messages/MarkdownView.h"

#include "Korvane/Chat/WorkflowCards.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/FaintCapsule.h"
#include "Korvane/Widgets/LineLimitedLabel.h"
#include "Korvane/Widgets/PlainText.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace Korvane {

namespace {

// A header that opens or closes its disclosure wherever it is clicked, not only on its arrow.
class DisclosureHeader : public QWidget {
public:
    DisclosureHeader(std::function<void()> toggle, QWidget* parent) : QWidget(parent), toggle_(std::move(toggle))
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) toggle_();
    }

private:
    std::function<void()> toggle_;
};

QLabel* symbolLabel(std::string_view symbol, QPalette::ColorRole role, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    showSymbol(label, symbol, 14, role);
    return label;
}

// The callout font, the size of every text of this view but the badge's.
void useCalloutFont(QWidget* widget, bool bold = false)
{
    auto font = calloutFont(widget->font());
    font.setBold(bold);
    widget->setFont(font);
}

// The smallest spinning busy indicator: a ring of spokes, the brightest one turning.
class StepSpinner final : public QWidget {
public:
    static constexpr int spokes = 8;

    explicit StepSpinner(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("workflowStepSpinner"));
        setFixedSize(12, 12);
        timer_.setInterval(1000 / spokes);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            lead_ = (lead_ + 1) % spokes;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        const double radius = std::min(width(), height()) / 2.0;
        QColor ink = palette().color(QPalette::WindowText);
        for (int i = 0; i < spokes; ++i) {
            // Each spoke fades with its distance behind the leading one.
            ink.setAlphaF(0.25 + 0.75 * double((i - lead_ + spokes) % spokes) / (spokes - 1));
            painter.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius + 0.75));
            painter.rotate(360.0 / spokes);
        }
    }

private:
    QTimer timer_;
    int lead_ = 0;
};

// A disclosure's arrow, pointing down while open.
QToolButton* arrow(bool open, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    button->setFixedSize(16, 16);
    return button;
}

QLabel* plain(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// One step: a disclosure whose header names the step with its status mark and its type's symbol,
// and whose body holds the step's memory updates and its message. `open` already counts a current
// row as open; `toggle` asks the list to open or close it.
class WorkflowStepRow final : public QWidget {
public:
    WorkflowStepRow(const WorkflowStepInfo& step, bool current, bool open, const std::function<void()>& toggle, L10n& l10n,
                    QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QString::fromStdString("workflowStep-" + step.id));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto* header = new DisclosureHeader(toggle, this);
        header->setObjectName(QStringLiteral("workflowStepHeader"));
        auto* line = new QHBoxLayout(header);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* disclosure = arrow(open, header);
        connect(disclosure, &QToolButton::clicked, this, toggle);
        line->addWidget(disclosure);
        if (current) line->addWidget(new StepSpinner(header));
        else line->addWidget(symbolLabel("checkmark.circle.fill", QPalette::Highlight, QStringLiteral("workflowStepStatus"), header));
        line->addWidget(symbolLabel(WorkflowCards::workflowStepIcon(step.type), QPalette::PlaceholderText, QStringLiteral("workflowStepType"), header));
        auto* title = plain(QString::fromStdString(step.label), header);
        title->setWordWrap(false);
        useCalloutFont(title);
        line->addWidget(title);
        if (step.isHitl) {
            // The step-needs-a-person badge: its symbol and text on the faint capsule.
            auto* badge = new FaintCapsule(header);
            badge->setObjectName(QStringLiteral("workflowStepBadge"));
            badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            auto* inside = new QHBoxLayout(badge);
            inside->setContentsMargins(6, 2, 6, 2);
            inside->setSpacing(4);
            auto* person = new QLabel(badge);
            person->setObjectName(QStringLiteral("workflowStepBadgeSymbol"));
            showSymbol(person, "person.fill", 11);
            inside->addWidget(person);
            auto* text = plain(QString::fromStdString(l10n.text("SHARED.WORKFLOW.USER_ACTION_REQUIRED")), badge);
            text->setWordWrap(false);
            text->setFont(captionFont(text->font()));
            inside->addWidget(text);
            line->addWidget(badge);
        }
        line->addStretch(1);
        column->addWidget(header);
        if (!open) return;

        auto* body = new QWidget(this);
        auto* content = new QVBoxLayout(body);
        content->setContentsMargins(4, 0, 0, 0);
        content->setSpacing(8);
        if (!step.memory.empty()) {
            auto* heading = new QHBoxLayout;
            heading->setSpacing(6);
            heading->addWidget(symbolLabel("memorychip", QPalette::WindowText, QStringLiteral("workflowMemorySymbol"), body));
            auto* headingText = plain(QString::fromStdString(l10n.text("SHARED.WORKFLOW.MEMORY_UPDATES")), body);
            useCalloutFont(headingText, true);
            heading->addWidget(headingText, 1);
            content->addLayout(heading);
            for (const auto& entry : step.memory) {
                // Key and value share one font and both stand at the top, so their first lines share a baseline.
                auto* line = new QHBoxLayout;
                auto* key = plain(QString::fromStdString(entry.displayKey()), body);
                key->setObjectName(QStringLiteral("workflowMemoryKey"));
                key->setWordWrap(false);
                key->setAlignment(Qt::AlignLeading | Qt::AlignTop);
                useCalloutFont(key);
                line->addWidget(key, 0, Qt::AlignTop);
                // The value shows its first two lines, the second cut with an ellipsis when more follows.
                auto* value = new LineLimitedLabel(QString::fromStdString(entry.value), 2, body);
                value->setObjectName(QStringLiteral("workflowMemoryValue"));
                value->setAlignment(Qt::AlignLeading | Qt::AlignTop);
                value->setForegroundRole(QPalette::PlaceholderText);
                useCalloutFont(value);
                // A long unbroken value is cut, not allowed to widen the message.
                auto policy = value->sizePolicy();
                policy.setHorizontalPolicy(QSizePolicy::Ignored);
                value->setSizePolicy(policy);
                value->setToolTip(plainToolTip(QString::fromStdString(entry.value)));
                line->addWidget(value, 1, Qt::AlignTop);
                content->addLayout(line);
            }
        }
        if (!step.message.empty()) {
            // The step's Markdown; any HTML in it stays text.
            auto* message = new MarkdownView(body);
            message->setObjectName(QStringLiteral("workflowStepMessage"));
            message->setSource(QString::fromStdString(step.message));
            message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            content->addWidget(message);
        } else if (current) {
            auto* loading = new QHBoxLayout;
            loading->setSpacing(6);
            loading->addWidget(symbolLabel("hourglass", QPalette::PlaceholderText, QStringLiteral("workflowLoadingSymbol"), body));
            auto* text = plain(QString::fromStdString(l10n.text("SHARED.WORKFLOW.LOADING")), body);
            text->setObjectName(QStringLiteral("workflowStepLoading"));
            text->setForegroundRole(QPalette::PlaceholderText);
            useCalloutFont(text);
            loading->addWidget(text, 1);
            content->addLayout(loading);
        }
        column->addWidget(body);
    }
};

} // namespace

WorkflowStepsView::WorkflowStepsView(L10n& l10n, QWidget* parent) : QWidget(parent), l10n_(l10n)
{
    setObjectName(QStringLiteral("workflowSteps"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
}

void WorkflowStepsView::setSteps(std::vector<WorkflowStepInfo> steps, bool running)
{
    steps_ = std::move(steps);
    // The ended run folds, and each of its rows starts closed, also the ones opened while it ran.
    if (running_ && !running) open_.clear();
    running_ = running;
    rebuild();
}

void WorkflowStepsView::setExpanded(bool expanded)
{
    expanded_ = expanded;
    QMetaObject::invokeMethod(this, &WorkflowStepsView::rebuild, Qt::QueuedConnection);
}

void WorkflowStepsView::setStepOpen(const std::string& id, bool open)
{
    if (open) open_.insert(id);
    else open_.erase(id);
    QMetaObject::invokeMethod(this, &WorkflowStepsView::rebuild, Qt::QueuedConnection);
}

bool WorkflowStepsView::isStepOpen(const std::string& id) const
{
    const bool current = running_ && !steps_.empty() && steps_.back().id == id;
    return current || open_.contains(id);
}

QWidget* WorkflowStepsView::stepRow(const WorkflowStepInfo& step, bool current)
{
    const bool open = isStepOpen(step.id);
    // Closing the current row only takes effect once it is no longer current.
    return new WorkflowStepRow(step, current, open, [this, id = step.id, open] { setStepOpen(id, !open); }, l10n_, this);
}

void WorkflowStepsView::rebuild()
{
    while (auto* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout_->setSpacing(running_ ? 6 : 0);
    if (!running_) {
        auto toggle = [this] { setExpanded(!expanded_); };
        auto* title = new DisclosureHeader(toggle, this);
        title->setObjectName(QStringLiteral("workflowStepsTitle"));
        auto* line = new QHBoxLayout(title);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* disclosure = arrow(expanded_, title);
        connect(disclosure, &QToolButton::clicked, this, toggle);
        line->addWidget(disclosure);
        line->addWidget(symbolLabel("point.3.connected.trianglepath.dotted", QPalette::PlaceholderText, QStringLiteral("workflowStepsSymbol"), title));
        auto* text = plain(QString::fromStdString(l10n_.text("SHARED.WORKFLOW.VIEW_STEPS", {{"count", std::to_string(steps_.size())}})), title);
        text->setWordWrap(false);
        text->setForegroundRole(QPalette::PlaceholderText);
        useCalloutFont(text);
        line->addWidget(text);
        line->addStretch(1);
        layout_->addWidget(title);
        if (!expanded_) return;
        // The folded rows stand 4 below the title, 6 apart.
        auto* body = new QWidget(this);
        body->setObjectName(QStringLiteral("workflowStepsBody"));
        auto* rows = new QVBoxLayout(body);
        rows->setContentsMargins(0, 4, 0, 0);
        rows->setSpacing(6);
        for (const auto& step : steps_) rows->addWidget(stepRow(step, false));
        layout_->addWidget(body);
        return;
    }
    for (std::size_t i = 0; i < steps_.size(); ++i) layout_->addWidget(stepRow(steps_[i], i + 1 == steps_.size()));
}

} // namespace Korvane
