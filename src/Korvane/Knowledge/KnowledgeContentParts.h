// Labels and texts the knowledge screen's files share (private to the screen).

#pragma once

#include "Korvane/Knowledge/KnowledgeHub.h"
#include "Korvane/Localisation/Utf8Text.h"

#include <QLabel>
#include <QPalette>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

namespace {

constexpr int viewRole = Qt::UserRole + 1;
// A view row's count; none for views that show no number.
constexpr int viewCountRole = Qt::UserRole + 2;
// An entry row's key, what the entry list's selection holds.
constexpr int entryKeyRole = Qt::UserRole + 3;

inline QLabel* mutedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setTextFormat(Qt::PlainText);
    return label;
}

inline bool isCourse(const KnowledgeEntry& entry)
{
    return entry.kind == KnowledgeEntry::Kind::documentation && entry.linkType() == "e-learning";
}

// A documentation entry whose link leaves the hub: an address on the desktop or a path in the window.
inline bool isSidebarLink(const KnowledgeEntry& entry)
{
    if (entry.kind != KnowledgeEntry::Kind::documentation || entry.linkType() != "sidebar") return false;
    const auto* link = textMember(entry.data, "link");
    return link && !qt(*link).trimmed().isEmpty();
}

} // namespace

} // namespace Korvane
