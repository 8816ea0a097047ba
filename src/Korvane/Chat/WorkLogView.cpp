#include "Korvane/Chat/WorkLogView.h"

#include "Korvane/Localisation/L10n.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

WorkLogView::WorkLogView(L10n& l10n, QWidget* parent) : QWidget(parent), l10n_(l10n)
{
    setObjectName(QStringLiteral("workLog"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(4);
}

void WorkLogView::setNotes(std::vector<DesktopAgent::AgentTimelineStep> notes, bool running)
{
    notes_ = std::move(notes);
    running_ = running;
    rebuild();
}

void WorkLogView::setExpanded(bool expanded)
{
    expanded_ = expanded;
    rebuild();
}

void WorkLogView::rebuild()
{
    while (auto* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    setVisible(!notes_.empty());
    if (!running_) {
        auto* title = new QToolButton(this);
        title->setObjectName(QStringLiteral("workLogTitle"));
        title->setAutoRaise(true);
        title->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        title->setArrowType(expanded_ ? Qt::DownArrow : Qt::RightArrow);
        title->setText(QString::fromStdString(WorkLog::title(
            notes_.size(), [this](std::string_view key, const auto& parameters) { return l10n_.text(key, parameters); })));
        connect(title, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
        layout_->addWidget(title);
        if (!expanded_) return;
    }
    for (const auto& row : WorkLog::rows(notes_, running_)) {
        // "…" marks the note in progress, "✖" one whose tool call failed, "✓" the finished ones.
        const char* mark = row.failed ? "✖  " : row.inProgress ? "…  " : "✓  ";
        auto* label = new QLabel(QString::fromStdString(mark + row.label), this);
        label->setObjectName(QString::fromStdString("workLogRow-" + row.id));
        label->setTextFormat(Qt::PlainText);
        if (row.failed) {
            auto palette = label->palette();
            palette.setColor(QPalette::WindowText, QColor(0xd0, 0x30, 0x30));
            label->setPalette(palette);
            // Not the Text role a row on the timeline's base would inherit.
            label->setForegroundRole(QPalette::WindowText);
        } else {
            label->setForegroundRole(QPalette::PlaceholderText);
        }
        layout_->addWidget(label);
    }
}

} // namespace Korvane
