// What a project's chat row and the link sheet both show of a chat: its title, its last change and secondary lines.

#pragma once

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Workspace/ChatSummary.h"

#include <QDateTime>
#include <QLabel>
#include <QPalette>
#include <QString>

#include <chrono>
#include <string>

namespace Korvane::ProjectChatTexts {

inline QString shownTitle(const ChatSummary& chat, L10n& l10n)
{
    return qt(chat.titel.empty() ? l10n.text("DESKTOP_PROJECTS.RUNS.UNTITLED") : chat.titel);
}

inline QDateTime moment(ChatSummary::TimePoint when)
{
    if (when == ChatSummary::distantPast()) return {};
    return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count());
}

inline QLabel* secondary(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace Korvane::ProjectChatTexts
