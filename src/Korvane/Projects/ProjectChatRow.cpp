// How a project's chat row lays out its icon, title, marks, run state and last change.

#include "Korvane/Projects/ProjectChatRow.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Projects/ProjectChatTexts.h"
#include "Korvane/Widgets/RunStatusBadge.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

namespace Korvane {

using namespace ProjectChatTexts;

// Lays the row out once from the values passed in and keeps none of them, so a changed chat or run
// state needs a new row. The child widgets belong to the row and go with it.
ProjectChatRow::ProjectChatRow(const ChatSummary& chat, std::optional<RunTracker::State> running, L10n& l10n, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("projectChatRow"));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(6, 4, 6, 4);
    line->setSpacing(8);
    auto* icon = new QLabel(this);
    showSymbol(icon, chat.pinned ? "pin.fill" : "bubble.left.and.bubble.right", 16);
    // Wider than the 16 pixel symbol and the same for both symbols, so titles line up between
    // pinned and other chats.
    icon->setFixedWidth(18);
    line->addWidget(icon);
    auto* title = new QLabel(shownTitle(chat, l10n), this);
    title->setObjectName(QStringLiteral("projectChatTitle"));
    line->addWidget(title);
    if (chat.offline) {
        auto* local = new QLabel(this);
        local->setObjectName(QStringLiteral("projectChatOffline"));
        showSymbol(local, "icloud.slash", 12);
        local->setToolTip(qt(l10n.text("OFFLINE_MODE.CHAT_BADGE")));
        // The mark is only a picture, so its tooltip text also serves screen readers.
        local->setAccessibleName(local->toolTip());
        line->addWidget(local);
    }
    // Takes up the spare width, which keeps the badge and the date at the trailing edge however
    // short the title is.
    line->addStretch(1);
    if (running) {
        auto* badge = new RunStatusBadge(qt(std::string(RunTracker::rawValue(*running))), this);
        badge->setObjectName(QStringLiteral("projectChatRun"));
        // The state's raw value completes the text key, so a new state needs a text under this
        // prefix.
        badge->setToolTip(qt(l10n.text("DESKTOP_PROJECTS.RUNS.STATUS." + std::string(RunTracker::rawValue(*running)))));
        badge->setAccessibleName(badge->toolTip());
        line->addWidget(badge);
    }
    const auto when = moment(chat.lastModified);
    // A chat without a known change time gives an invalid moment and gets no date.
    if (when.isValid()) {
        // The hour as the locale writes it, with its day-period marker where it has one.
        const QLocale locale;
        auto* stamp = secondary(locale.toString(when, QStringLiteral("d MMM yy ")) + locale.toString(when.time(), QLocale::ShortFormat), this);
        stamp->setObjectName(QStringLiteral("projectChatModified"));
        line->addWidget(stamp);
    }
    setAccessibleName(title->text());
}

} // namespace Korvane
