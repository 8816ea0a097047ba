#pragma once

#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

class NativeAdminModel;

// A sheet's title over its content: bold, a fifth larger than the text around it.
QLabel* sheetHeading(const QString& title, QWidget* parent);

// The foot of an editor sheet: the model's error in red, then Cancel, which closes the sheet, and
// Save ("editorSave", the default), which the editor connects to its own save.
struct EditorFoot {
    QLabel* error = nullptr;
    QPushButton* save = nullptr;
};
EditorFoot addEditorFoot(QVBoxLayout& layout, QDialog& sheet, const L10n& l10n);

// Shows the model's error in the foot, hidden while there is none (or no model).
void showModelError(QLabel& error, const NativeAdminModel* model);

} // namespace Korvane::Admin
