// The keyboard shortcuts overview: a searchable table of the application's keys.

#pragma once

#include "Korvane/Window/ShortcutList.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace Korvane {

class L10n;

// The searchable table of the application's keys, written as this desktop writes them. It only
// shows them: the menus and views bind the keys.
class ShortcutsOverview : public QDialog {
    Q_OBJECT

public:
    // `settingsWindow`: the application can open its settings window, so its key is listed.
    ShortcutsOverview(L10n& l10n, bool settingsWindow, QWidget* parent = nullptr);
    explicit ShortcutsOverview(L10n& l10n, QWidget* parent = nullptr) : ShortcutsOverview(l10n, false, parent) {}

    QLineEdit* search() const { return search_; }
    QTableWidget* table() const { return table_; }
    QLabel* emptyText() const { return empty_; }

    // The text a portable key sequence shows on this platform ("Ctrl+Shift+N").
    static QString nativeKeys(const std::string& portable);

private:
    // Every fixed text in the current language, then the rows.
    void translate();
    void refresh();

    L10n& l10n_;
    bool settingsWindow_ = false;
    QLabel* title_ = nullptr;
    QPushButton* close_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* empty_ = nullptr;
};

} // namespace Korvane
