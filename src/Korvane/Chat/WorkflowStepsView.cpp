#include "Korvane/Chat/WorkflowStepsView.h"

#include "Korvane/Chat/WorkflowCards.h"
#include "Korvane/Localisation/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

namespace Korvane {

namespace {

// A glyph for each step symbol, drawn in the text's own font.
QString glyph(std::string_view symbol)
{
    static const std::map<std::string_view, QString> glyphs{
        {"play.circle", QStringLiteral("▷")},   {"flag.checkered", QStringLiteral("⚑")},
        {"hand.raised", QStringLiteral("✋")},   {"arrow.triangle.branch", QStringLiteral("⑂")},
        {"wrench.and.screwdriver", QStringLiteral("⚒")}, {"person", QStringLiteral("☺")},
        {"sparkles", QStringLiteral("✦")}};
    const auto found = glyphs.find(symbol);
    return found == glyphs.end() ? QStringLiteral("✦") : found->second;
}

QLabel* plain(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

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

QWidget* WorkflowStepsView::row(const WorkflowStepInfo& step, bool current)
{
    auto* row = new QWidget(this);
    row->setObjectName(QString::fromStdString("workflowStep-" + step.id));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const bool open = current || open_.contains(step.id);
    auto* header = new QToolButton(row);
    header->setObjectName(QStringLiteral("workflowStepHeader"));
    header->setAutoRaise(true);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    // A running step shows an hourglass where a finished one shows its check.
    QString title = (current ? QStringLiteral("⌛ ") : QStringLiteral("✔ ")) + glyph(WorkflowCards::stepIcon(step.type)) +
                    QStringLiteral("  ") + QString::fromStdString(step.label);
    if (step.isHitl) title += QStringLiteral("   [") + QString::fromStdString(l10n_.text("SHARED.WORKFLOW.USER_ACTION_REQUIRED")) + QStringLiteral("]");
    header->setText(title);
    // Closing the current row only takes effect once it is no longer current.
    connect(header, &QToolButton::clicked, this, [this, id = step.id, open] { setStepOpen(id, !open); });
    column->addWidget(header);
    if (!open) return row;

    auto* body = new QWidget(row);
    auto* content = new QVBoxLayout(body);
    content->setContentsMargins(4, 0, 0, 0);
    content->setSpacing(8);
    if (!step.memory.empty()) {
        auto* heading = plain(QString::fromStdString(l10n_.text("SHARED.WORKFLOW.MEMORY_UPDATES")), body);
        auto font = heading->font();
        font.setBold(true);
        heading->setFont(font);
        content->addWidget(heading);
        for (const auto& entry : step.memory) {
            auto* line = new QHBoxLayout;
            line->addWidget(plain(QString::fromStdString(entry.displayKey()), body));
            auto* value = plain(QString::fromStdString(entry.value), body);
            value->setObjectName(QStringLiteral("workflowMemoryValue"));
            value->setForegroundRole(QPalette::PlaceholderText);
            // A long unbroken value is cut, not allowed to widen the message.
            value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            value->setMaximumHeight(value->fontMetrics().lineSpacing() * 2 + 2);
            value->setToolTip(QString::fromStdString(entry.value).toHtmlEscaped());
            line->addWidget(value, 1);
            content->addLayout(line);
        }
    }
    if (!step.message.empty()) {
        auto* message = plain(QString::fromStdString(step.message), body);
        message->setObjectName(QStringLiteral("workflowStepMessage"));
        message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        content->addWidget(message);
    } else if (current) {
        auto* loading = plain(QStringLiteral("⌛ ") + QString::fromStdString(l10n_.text("SHARED.WORKFLOW.LOADING")), body);
        loading->setObjectName(QStringLiteral("workflowStepLoading"));
        loading->setForegroundRole(QPalette::PlaceholderText);
        content->addWidget(loading);
    }
    column->addWidget(body);
    return row;
}

void WorkflowStepsView::rebuild()
{
    while (auto* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!running_) {
        auto* title = new QToolButton(this);
        title->setObjectName(QStringLiteral("workflowStepsTitle"));
        title->setAutoRaise(true);
        title->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        title->setArrowType(expanded_ ? Qt::DownArrow : Qt::RightArrow);
        title->setText(QString::fromStdString(l10n_.text("SHARED.WORKFLOW.VIEW_STEPS", {{"count", std::to_string(steps_.size())}})));
        connect(title, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
        layout_->addWidget(title);
        if (!expanded_) return;
    }
    for (std::size_t i = 0; i < steps_.size(); ++i) layout_->addWidget(row(steps_[i], running_ && i + 1 == steps_.size()));
}

} // namespace Korvane
