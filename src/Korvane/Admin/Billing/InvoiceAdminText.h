// The text conversion and caption label the invoices screen and its subscriptions sheet share (private to the two).

#pragma once

#include "Korvane/Admin/Shell/ConsoleLabels.h"

#include <QLabel>
#include <QPalette>
#include <QString>

#include <string_view>

namespace Korvane::Admin {

namespace {

inline QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

inline QLabel* caption(const QString& words, QWidget* parent)
{
    auto* label = scaledFont(leadingLine(words, parent), 0.9);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

} // namespace Korvane::Admin
