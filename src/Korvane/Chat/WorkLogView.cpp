// How a turn's notes are listed, and folded under their count once it has ended.

#include "Korvane/Chat/WorkLogView.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

WorkLogView::WorkLogView(L10n& l10n, QWidget* parent) : QWidget(parent), l10n_(l10n)
{
    setObjectName(QStringLiteral("workLog"));
    // The log is set a step under the body text, in the secondary colour.
    QFont callout = font();
    callout.setPointSizeF(callout.pointSizeF() - 1);
    setFont(callout);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(4);
}

// Replaces the whole list. The expanded state is left alone, so a log the user has unfolded stays
// unfolded when new notes arrive or the turn ends.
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
    // Taking an item out of the layout leaves its widget a child of this view, so the widget and
    // the item are deleted separately. The layout's direct items are all widgets, each row's inner
    // layout going with its row, so nothing else needs taking apart.
    while (auto* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // A turn without notes takes no room in the message.
    setVisible(!notes_.empty());
    // The title exists only once the turn has ended. While it runs the expanded state is ignored
    // and the rows are listed in full.
    if (!running_) {
        auto* title = new QToolButton(this);
        title->setObjectName(QStringLiteral("workLogTitle"));
        title->setAutoRaise(true);
        title->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        title->setArrowType(expanded_ ? Qt::DownArrow : Qt::RightArrow);
        title->setText(QString::fromStdString(WorkLog::title(
            notes_.size(), [this](std::string_view key, const auto& parameters) { return l10n_.text(key, parameters); })));
        // The title's colour is set through the button's own palette, as a tool button draws its
        // text with the ButtonText role; the row labels below can simply switch role.
        auto secondary = title->palette();
        secondary.setColor(QPalette::ButtonText, palette().color(QPalette::PlaceholderText));
        title->setPalette(secondary);
        connect(title, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
        layout_->addWidget(title);
        // Folded, the view holds the title alone; the rows are built when the title is clicked,
        // not hidden beforehand.
        if (!expanded_) return;
    }
    // Three notes in a running turn give two checkmarks and an ellipsis on the last; once the turn
    // has ended the same three all get checkmarks.
    for (const auto& row : WorkLog::rows(notes_, running_)) {
        // "ellipsis.circle" marks the note in progress, "checkmark.circle" the finished ones.
        const std::string_view symbol = row.inProgress ? "ellipsis.circle" : "checkmark.circle";
        auto* line = new QWidget(this);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->setSpacing(6);
        auto* label = new QLabel(QString::fromStdString(row.label), line);
        label->setObjectName(QString::fromStdString("workLogRow-" + row.id));
        // The symbol's name is kept as a property beside the note's id in the object name, since
        // the pixmap itself does not tell which symbol it shows.
        label->setProperty("symbol", QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
        // Note labels are shown literally, so markup in one is not rendered.
        label->setTextFormat(Qt::PlainText);
        const QColor colour = palette().color(QPalette::PlaceholderText);
        label->setForegroundRole(QPalette::PlaceholderText);
        auto* mark = new QLabel(line);
        // The pixmap is drawn with the colour and pixel ratio of this moment, so it has to be made
        // again by a rebuild to follow a change in either.
        mark->setPixmap(symbolPixmap(symbol, 14, colour, devicePixelRatioF()));
        lineLayout->addWidget(mark);
        lineLayout->addWidget(label, 1);
        layout_->addWidget(line);
    }
}

} // namespace Korvane
