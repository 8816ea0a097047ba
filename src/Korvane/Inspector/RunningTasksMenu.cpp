// How the running-tasks menu draws its symbol and badge and lists the tracker's runs.

#include "Korvane/Inspector/RunningTasksMenu.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/RunTracker.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Widgets/PlainText.h"

#include <QFontMetrics>
#include <QIcon>
#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace Korvane {

namespace {

// The menu's symbol with a red badge of the active runs in its top right corner; none shows no badge.
QIcon badged(std::string_view symbol, int count, const QPalette& palette)
{
    constexpr int side = 32;
    QPixmap canvas(side, side);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 4, symbolPixmap(symbol, side - 8, palette.color(QPalette::ButtonText)));
    if (count > 0) {
        const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
        QFont font = painter.font();
        font.setPixelSize(11);
        font.setBold(true);
        painter.setFont(font);
        const int width = std::max(16, QFontMetrics(font).horizontalAdvance(text) + 6);
        const QRect badge(side - width, 0, width, 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xe5, 0x39, 0x35));
        painter.drawRoundedRect(badge, 8, 8);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, text);
    }
    painter.end();
    return QIcon(canvas);
}

} // namespace

RunningTasksMenu::RunningTasksMenu(WorkspaceModel& workspace, L10n& l10n, QWidget* parent)
    : QToolButton(parent), workspace_(workspace), l10n_(l10n)
{
    setObjectName(QStringLiteral("runningTasks"));
    setPopupMode(QToolButton::InstantPopup);
    // The label is long ("2 active, 1 finished"): the symbol and its badge stand for it, the label
    // is the tooltip and what a screen reader says.
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(24, 24));
    setAutoRaise(true);
    setMenu(new QMenu(this));
    connect(&workspace_.tracker(), &RunTracker::entriesChanged, this, &RunningTasksMenu::sync);
    // The entries name their chats by the chat list's titles, which may come after the run.
    connect(&workspace_.chats(), &ChatListStore::cloudChatsChanged, this, &RunningTasksMenu::sync);
    connect(&workspace_.chats(), &ChatListStore::offlineChatsChanged, this, &RunningTasksMenu::sync);
    connect(menu(), &QMenu::aboutToShow, this, &RunningTasksMenu::sync);
    connect(&l10n_, &L10n::changed, this, &RunningTasksMenu::sync);
    sync();
}

void RunningTasksMenu::sync()
{
    auto& tracker = workspace_.tracker();
    const auto entries = tracker.sortedEntries();
    setVisible(!entries.empty());
    if (entries.empty()) return;
    const int active = tracker.activeCount();
    const int finished = tracker.finishedCount();
    const QString label = QString::fromStdString(l10n_.text(
        "DESKTOP_PROJECTS.RUNS.TOOLTIP", {{"active", std::to_string(active)}, {"finished", std::to_string(finished)}}));
    const char* symbol = finished > 0 ? "bell.badge" : "list.bullet.clipboard";
    setProperty("symbol", symbol);
    setIcon(badged(symbol, active, palette()));
    setText(label);
    setToolTip(label);
    setAccessibleName(label);
    menu()->clear();
    for (const auto& entry : entries) {
        const auto chat = workspace_.chatSummary(entry.chatId);
        std::string title = chat ? chat->titel : std::string();
        if (title.empty()) title = l10n_.text("DESKTOP_PROJECTS.RUNS.UNTITLED");
        const auto status = l10n_.text("DESKTOP_PROJECTS.RUNS.STATUS." + std::string(RunTracker::rawValue(entry.state)));
        menu()->addAction(plainMenuTitle(QString::fromStdString(title + " — " + status)), this,
                          [this, chatId = entry.chatId] {
                              workspace_.setDestination(Destination::chat(chatId));
                              workspace_.tracker().dismiss(chatId);
                          });
    }
}

} // namespace Korvane
