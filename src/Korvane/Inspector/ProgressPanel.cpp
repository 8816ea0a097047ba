// How the progress panel lists a turn's to-dos and steps.

#include "Korvane/Inspector/ProgressPanel.h"

#include "Korvane/Widgets/SymbolIcon.h"

#include "Korvane/Inspector/InspectorModel.h"
#include "Korvane/Inspector/ProgressTitles.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/PlainText.h"
#include "Korvane/Widgets/UnavailableView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

namespace Korvane {

using DesktopAgent::AgentTimelineStep;
using DesktopAgent::AgentTodo;

namespace {

// A small busy indicator: an indeterminate bar the size of a marker.
QWidget* spinner(QWidget* parent)
{
    // A zero-to-zero range is Qt's indeterminate bar. Its width of 16 equals a marker's, so the
    // texts of busy and finished rows start at the same place.
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(16, 6);
    return bar;
}

// A row's status: its symbol in `colour`.
QLabel* marker(std::string_view symbol, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("marker"));
    // A pixmap does not tell which symbol it was drawn from, so the name is kept as a property.
    // The length is passed because a string_view need not end in a null.
    label->setProperty("symbol", QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
    label->setFixedWidth(16);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setPixmap(symbolPixmap(symbol, 14, colour, parent->devicePixelRatioF()));
    return label;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = plainText(new QLabel(text, parent));
    label->setWordWrap(true);
    QFont font = label->font();
    // Scaled from the label's own font, so captions follow the application's size: 10 points
    // become 8.5.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* header(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setContentsMargins(0, 8, 0, 2);
    return label;
}

} // namespace

// Sets up the scroll area and its column once; rebuild() only empties and refills that column. The
// signals are connected with this panel as context, so they stop reaching it when it is destroyed.
ProgressPanel::ProgressPanel(InspectorModel& model, std::string chatId, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), chatId_(std::move(chatId)), l10n_(l10n)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Tab goes straight to the steps' controls; the panel scrolls to the one that takes focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Lets the inner widget take the viewport's width, which the word-wrapped labels need in order
    // to wrap instead of running out sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    content_ = new QVBoxLayout(inner);
    content_->setContentsMargins(12, 8, 12, 8);
    scroll->setWidget(inner);
    outer->addWidget(scroll);

    connect(&model_, &InspectorModel::progressChanged, this, [this](const QString& chatId) {
        // An empty chat id in the signal stands for every chat, so it refreshes this panel too.
        if (chatId.isEmpty() || chatId.toStdString() == chatId_) rebuild();
    });
    // The texts are looked up while rows are built, so a change of language needs the rows built
    // again.
    connect(&l10n_, &L10n::changed, this, [this] { rebuild(); });
    rebuild();
}

std::string ProgressPanel::text(std::string_view key) const
{
    return l10n_.text(key);
}

std::string ProgressPanel::statusText(const AgentTimelineStep& step, bool live) const
{
    return text(ProgressTitles::statusKey(step.status, live));
}

// Asks first whether the text exists, so a missing entry comes back as none and ProgressTitles can
// go on to its fallbacks.
std::optional<std::string> ProgressPanel::catalogToolName(std::string_view key) const
{
    const std::string full = "AGENT_PROGRESS.TOOL_NAMES." + std::string(key);
    if (!l10n_.hasText(full)) return std::nullopt;
    return l10n_.text(full);
}

// Draws everything afresh from a copy of the model's progress: the old rows go, notes are filtered
// out, the counts are set, and then come the empty state or the to-dos and steps. No row is
// updated in place, so nothing in a row may hold state that has to outlive a change of progress.
void ProgressPanel::rebuild()
{
    // takeAt(0) moves the remaining items up, so the loop ends at null once the column is empty.
    // The closing stretch is an item without a widget, hence the check inside.
    while (auto* item = content_->takeAt(0)) {
        // A row's own button may be what asked for the rebuild: the row goes once the event is done.
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // The layout gave up the item, so it must be freed here; this does not touch the widget,
        // which is deleted later.
        delete item;
    }
    auto* area = content_->parentWidget();
    const auto progress = model_.progress(chatId_);
    std::vector<AgentTimelineStep> steps;
    // Notes are dropped before counting, so a turn with two notes and no to-dos has a step count
    // of 0 and shows the empty state.
    for (const auto& step : progress.steps)
        if (step.kind != AgentTimelineStep::Kind::note) steps.push_back(step);
    // Set before the early return below, so that an emptied panel reports zero and not the counts
    // of the previous build.
    todoRows_ = static_cast<int>(progress.todos.size());
    stepRows_ = static_cast<int>(steps.size());

    if (progress.todos.empty() && steps.empty()) {
        auto* empty = new UnavailableView(area);
        empty->setObjectName(QStringLiteral("progressEmpty"));
        empty->show("checklist", QString::fromStdString(text("AGENT_PROGRESS.EMPTY")), QString());
        // The empty view takes all the height itself, which is why this path returns without the
        // closing stretch.
        content_->addWidget(empty, 1);
        return;
    }
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    if (!progress.todos.empty()) {
        content_->addWidget(header(QString::fromStdString(text("AGENT_PROGRESS.TASKS")), area));
        for (const auto& todo : progress.todos) {
            auto* row = new QWidget(area);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 2, 0, 2);
            // A to-do can still say in progress after its run has ended. Without a live run it
            // falls through to the plain circle, so no bar keeps moving for work that has stopped.
            if (todo.status == AgentTodo::Status::in_progress && progress.live)
                layout->addWidget(spinner(row), 0, Qt::AlignTop);
            else if (todo.status == AgentTodo::Status::completed)
                layout->addWidget(marker("checkmark.circle.fill", Appearance::tone(Appearance::Tone::success, palette()), row));
            else
                layout->addWidget(marker("circle", secondary, row));
            auto* label = plainText(new QLabel(QString::fromStdString(todo.content), row));
            label->setWordWrap(true);
            layout->addWidget(label, 1);
            content_->addWidget(row);
        }
    }
    if (!steps.empty()) {
        content_->addWidget(header(QString::fromStdString(text("AGENT_PROGRESS.ACTIVITY")), area));
        const auto catalog = [this](std::string_view key) { return catalogToolName(key); };
        for (const auto& step : steps) {
            auto* row = new QWidget(area);
            row->setObjectName(QString::fromStdString(step.id));
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 2, 0, 2);
            // The same rule as for to-dos: a running step of a run that is no longer live gets the
            // hammer or bolt of its kind, and its status line says it was not finished.
            if (step.status == AgentTimelineStep::Status::running && progress.live)
                layout->addWidget(spinner(row), 0, Qt::AlignTop);
            else if (step.status == AgentTimelineStep::Status::error)
                layout->addWidget(marker("xmark.octagon", Appearance::tone(Appearance::Tone::error, palette()), row));
            else
                layout->addWidget(marker(step.kind == AgentTimelineStep::Kind::tool ? "hammer" : "bolt", secondary, row));
            // Made without a parent; addLayout below gives it to the row's layout. The labels are
            // children of the row, so they go with it.
            auto* texts = new QVBoxLayout();
            texts->setSpacing(1);
            auto* title =
                plainText(new QLabel(QString::fromStdString(ProgressTitles::stepTitle(step.label, catalog)), row));
            title->setWordWrap(true);
            texts->addWidget(title);
            texts->addWidget(caption(QString::fromStdString(statusText(step, progress.live)), row));
            if (step.detail) texts->addWidget(caption(QString::fromStdString(*step.detail), row));
            layout->addLayout(texts, 1);
            // Only a completed step offers its file; one that is running or failed gets no button
            // even when it names a path.
            if (step.status == AgentTimelineStep::Status::completed && step.filePath) {
                auto* view = new QToolButton(row);
                view->setIcon(symbolIcon("eye"));
                view->setAutoRaise(true);
                // The tool tip names just the last part of the path: "/work/site/index.html"
                // becomes "index.html".
                const auto name = std::filesystem::path(*step.filePath).filename().string();
                view->setToolTip(plainToolTip(
                    QString::fromStdString(l10n_.text("DESKTOP_FILE_VIEWER.VIEW_FILE", {{"name", name}}))));
                // The path is captured by value because the steps are local to this call and gone
                // by the time of a click. The handler may lead to this panel being replaced, which
                // is why old rows and panels are deleted later and not on the spot.
                connect(view, &QToolButton::clicked, this,
                        [this, path = *step.filePath] { model_.openStepFile(chatId_, path); });
                layout->addWidget(view, 0, Qt::AlignTop);
            }
            content_->addWidget(row);
        }
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading over the
    // panel.
    content_->addStretch(1);
}

} // namespace Korvane
