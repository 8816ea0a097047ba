// The keyboard shortcuts overview: a searchable table of the application's keys.

#pragma once

#include <QDialog>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    struct Row {
        std::string description;
        // Portable key text ("Ctrl+Shift+N"), written out as this platform writes keys by the view.
        std::string keys;
        std::optional<std::string> scope;

        std::string id() const { return description + keys; }
        friend bool operator==(const Row&, const Row&) = default;
    };

    // Every row, in the language of the moment.
    static std::vector<Row> rows(const L10n& l10n);
    // Description and scope are searched, never the keys; the order stays.
    static std::vector<Row> shown(const std::vector<Row>& rows, std::string_view query);

    explicit ShortcutsOverview(L10n& l10n, QWidget* parent = nullptr);

    // What the search field holds; a new overview starts with none.
    const std::string& query() const { return query_; }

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
    std::string query_;
    QLabel* title_ = nullptr;
    QPushButton* close_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* empty_ = nullptr;
};

} // namespace Korvane
