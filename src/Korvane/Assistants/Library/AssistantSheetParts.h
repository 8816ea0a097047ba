// The parts the assistant library's sheets share: the frame and heading, secondary and error lines, the busy
// indicator and the closing buttons.

#pragma once

#include "Korvane/Localisation/TranslationCatalogs.h"

#include <QString>

class QBoxLayout;
class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace Korvane {

class L10n;

namespace AssistantSheetParts {

QString localized(const L10n& l10n, const char* key, const TranslationParameters& parameters = {});

// Makes `sheet` delete itself on close, `width` wide, titled, and begins its layout with the title's heading.
QVBoxLayout* frame(QDialog& sheet, const QString& title, int width);

// A wrapped line in the secondary colour.
QLabel* secondaryText(const QString& text, QWidget* parent);

// A failure under a sheet's work, in red in either scheme.
QLabel* errorText(QWidget* parent);

// A secondary line in the caption size.
QLabel* captionText(const QString& text, QWidget* parent);

// The small indicator a sheet shows while the library is busy with its work.
QProgressBar* busyIndicator(QWidget* parent, const char* name);

// Cancel and the sheet's default button, named `name`, at the end of `row`.
QPushButton* addCancelAnd(QDialog& sheet, QBoxLayout* row, const L10n& l10n, const char* confirmKey, const char* name);

} // namespace AssistantSheetParts

} // namespace Korvane
