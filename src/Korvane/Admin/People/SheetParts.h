// What the console's editor sheets share: the heading, the sheet's setup and the foot with the error and buttons.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QDialog;
class QWidget;

namespace Korvane::Admin {

class ConsoleMessageLine;

// A sheet's title over its content: bold, a fifth larger than the text around it.
QLabel* sheetHeading(const QString& title, QWidget* parent);

// Makes `sheet` an editor: named, modal to its window, at least 460 by 360, titled, and its layout
// begun with the title's heading. The layout is the sheet's own.
QVBoxLayout* beginEditorSheet(QDialog& sheet, const QString& name, const QString& title);

// The foot of an editor sheet: the model's error in red with its warning symbol, then Cancel, which closes the sheet, and
// Save ("editorSave", the default), which the editor connects to its own save.
struct EditorFoot {
    ConsoleMessageLine* error = nullptr;
    QPushButton* save = nullptr;
};
// The error line goes right under the heading; a small progress bar stands at the bar's leading end
// while the model is busy. Opening the editor clears the model's error and notice, so a message of
// the screen below does not show in it.
EditorFoot addEditorFoot(QVBoxLayout& layout, QDialog& sheet, const L10n& l10n, NativeAdminModel* model = nullptr);

// Shows the model's error in the foot, hidden while there is none (or no model).
void showModelError(ConsoleMessageLine& error, const NativeAdminModel* model);

// A save's outcome for the model: its refusal, or the notice that it is saved.
AdminResult<NativeAdminModel::Apply> savedWithNotice(const AdminResult<void>& written, std::string notice);

// The end of an editor's save: once written, the sheet says it saved and closes; a refused write
// keeps it open with its values. Nothing happens once the sheet is gone.
template <typename Sheet> std::function<void(bool)> closeWhenSaved(Sheet& sheet)
{
    return [guard = QPointer<Sheet>(&sheet)](bool done) {
        if (!guard || !done) return;
        Q_EMIT guard->saved();
        guard->accept();
    };
}

// The control kept under `key` among a sheet's (key, control) pairs, or none.
template <typename Key, typename Control, typename Wanted>
Control* controlUnder(const std::vector<std::pair<Key, Control*>>& controls, const Wanted& key)
{
    for (const auto& [stored, control] : controls)
        if (stored == key) return control;
    return nullptr;
}

} // namespace Korvane::Admin
