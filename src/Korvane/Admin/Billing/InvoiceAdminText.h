// The text conversion and caption label the invoices screen and its subscriptions sheet share (private to the two).

#pragma once

#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Localisation/Utf8Text.h"

#include <QLabel>
#include <QPalette>
#include <QString>

#include <string_view>

namespace Korvane::Admin {

namespace {

inline QLabel* caption(const QString& words, QWidget* parent)
{
    auto* label = scaledFont(leadingLine(words, parent), 0.9);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

} // namespace Korvane::Admin
