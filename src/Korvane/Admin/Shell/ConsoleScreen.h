// The building blocks every console screen shares: title row, message line, content area, buttons, questions, sheets.

#pragma once

// What the console's screens and sheets share: the widgets they hold (declared here once), a
// screen's opening (its title with the actions after it, the message line and its retry), the
// question before a change and the end of a save.

#include "Korvane/Widgets/LoadingBar.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTableView;
class QTableWidget;
class QToolButton;
class QVBoxLayout;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

class AdminConsoleDestination;
class ConsoleMessageBar;
class ConsoleMessageLine;
class NativeAdminModel;

// A screen's title row, added to its layout: `title`, the free width, then `actions` in order.
QHBoxLayout* addTitleRow(QVBoxLayout* layout, QLabel* title, std::initializer_list<QWidget*> actions);

// The line that says why a load failed (the console's error line, absent while there is nothing to
// say) and the button that tries again, added to `layout`; `name` names both for tests ("<name>Error"
// is the line's text, "<name>Retry").
struct MessageLine {
    ConsoleMessageLine* error = nullptr;
    QPushButton* retry = nullptr;
};
MessageLine addMessageLine(QVBoxLayout* layout, QWidget* screen, const QString& retryText, const QString& name = {});

// A scroll area over the rest of the screen whose content stands in a column at most `maximumWidth`
// wide at the leading edge; returns the column, for the screen's own layout.
QWidget* addContentColumn(QVBoxLayout* layout, QWidget* screen, int maximumWidth);
// A scroll area over the rest of the screen whose content keeps the readable width, centred
// (NativeReadableWidth); returns the content, for the screen's own layout.
QWidget* addReadableContent(QVBoxLayout* layout, QWidget* screen);

// The button that adds an item: the plus symbol beside `what`, also its tooltip and accessible name.
QPushButton* addButton(const QString& what, const QString& objectName, QWidget* parent);

// The ICU locale in which money is written: the system's regional settings, whatever language the
// interface speaks; the C locale writes money as American English does.
std::string systemMoneyLocale();

// A thin bar that runs while something loads or saves; hidden until the caller shows it.
QProgressBar* runningBar(QWidget* parent, const QString& objectName = {});

// A save button: Ctrl+S as well.
QPushButton* saveButton(const QString& text, const QString& objectName, QWidget* parent);

// Asks the screen's one kept question again with new texts: `confirm` in `role` and `cancel`; choosing
// `confirm` runs `yes`, and an earlier asking's answer no longer runs anything.
void askAgain(QMessageBox* question, QObject* screen, const QString& title, const QString& detail, const QString& confirm,
              QMessageBox::ButtonRole role, const QString& cancel, std::function<void()> yes);

// A question asked before a change, with `confirm` and `cancel`; choosing `confirm` runs `confirmed`.
// The screen keeps it (tests answer it) and opens it when it asks.
QMessageBox* confirmation(QWidget* screen, const QString& title, const QString& text, const QString& confirm,
                          const QString& cancel, std::function<void()> confirmed, const QString& objectName);

// The question before a sheet's unsaved input is dropped, titled `title`: the destructive `discard`
// runs `discarded`, `keep` only closes the question. Named "<name>Leave", its buttons "<name>Drop" and
// "<name>Keep"; deleted once answered, so the caller opens it and may watch it through a QPointer.
QMessageBox* discardQuestion(QWidget* sheet, const QString& title, const QString& discard, const QString& keep,
                             std::function<void()> discarded, const QString& name);

// Opens `sheet` over `screen`, deleted once closed; `closed` runs then, while the screen exists.
void openSheet(QDialog* sheet, QWidget* screen, std::function<void()> closed);

// The line of an editor sheet that says why a save was refused: red, hidden until then.
QLabel* sheetError(QDialog* sheet);

// The end of an editor sheet's save: a stored save closes the sheet; a refused one leaves it open
// and says the model's reason through `showError`.
std::function<void(bool)> closeWhenSaved(QDialog* sheet, NativeAdminModel& model,
                                         std::function<void(const QString&)> showError);

// The end of a screen's save: a refused save keeps every edit and shows the screen again
// (`keepEdits`; the console's message bar says why); a stored one drops the edits and loads again
// (`reload`), and the save's notice stays over whatever the reload says.
void finishSave(NativeAdminModel& model, bool saved, const std::function<void()>& keepEdits,
                const std::function<void()>& reload);

} // namespace Korvane::Admin
