// The label helper and migration source names the account page and its migration sheet share (private to the two).

#pragma once

#include "Korvane/Localisation/L10n.h"

#include <QLabel>
#include <QPalette>
#include <QString>

#include <string>

namespace Korvane {

namespace {

inline QLabel* secondary(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

inline std::string migrationSourceLabel(const L10n& l10n, const std::string& source)
{
    if (source == "demo") return l10n.text("SHARED.ACCOUNT.MIGRATION_SOURCE_DEMO");
    if (source == "marlisk") return l10n.text("SHARED.ACCOUNT.MIGRATION_SOURCE_MARLISK");
    if (source == "tovin") return l10n.text("SHARED.ACCOUNT.MIGRATION_SOURCE_TOVIN");
    return source;
}

} // namespace

} // namespace Korvane
