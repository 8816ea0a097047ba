// The small pieces the settings tabs build their forms from.

#pragma once

#include "Korvane/Localisation/L10n.h"

#include <QGroupBox>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>

#include <string_view>

class QLayout;
class QWidget;

namespace Korvane::SettingsSections {

inline QString text(const L10n& l10n, std::string_view key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(l10n.text(key, parameters));
}

// A titled group of the tab's form, with its rows in a column.
inline QVBoxLayout* section(QVBoxLayout* layout, QWidget* parent, const QString& title, const char* name)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    layout->addWidget(box);
    return new QVBoxLayout(box);
}

// A secondary, wrapping text, on the interface's leading side whatever the direction of its own
// characters (a Latin folder name under an Arabic row title stays under it).
QLabel* secondary(const QString& text, QWidget* parent = nullptr);
// A section's footer: the secondary text in the callout size.
QLabel* footer(const QString& text, QWidget* parent = nullptr);

// Empties a layout, nested layouts too. Widgets are hidden at once and deleted later: a row may be
// the sender of the change being handled.
void clear(QLayout* layout);

// Shows the folder selected in the desktop's file manager, else opens its parent folder.
void reveal(const QString& path);

} // namespace Korvane::SettingsSections
