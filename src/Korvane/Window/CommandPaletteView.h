// The command palette sheet: a search field over the matching chats and actions.

#pragma once

#include "Korvane/Workspace/CommandPalette.h"

#include <QDialog>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QListView;
class QStandardItemModel;

namespace Korvane {

class L10n;

// The palette sheet: a search field over the matching chats and actions, chosen by keyboard or
// pointer. Closing it in any way sets the workspace's flag back.
class CommandPaletteView : public QDialog {
    Q_OBJECT

public:
    CommandPaletteView(WorkspaceModel& workspace, L10n& l10n, CommandPalette::Actions actions, QWidget* parent = nullptr);

    QLineEdit* search() const { return search_; }
    QListView* list() const { return list_; }
    const PaletteSections& sections() const { return sections_; }
    const std::optional<std::string>& selection() const { return selection_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void select(std::optional<std::string> id);
    void activate(const PaletteItem& item);
    // Activates the item of the list's selected row.
    void primaryAction();

    WorkspaceModel& workspace_;
    L10n& l10n_;
    CommandPalette::Actions actions_;
    QLineEdit* search_ = nullptr;
    QListView* list_ = nullptr;
    QStandardItemModel* rows_ = nullptr;
    PaletteSections sections_;
    std::optional<std::string> selection_;
    std::size_t chatCount_ = 0;
};

} // namespace Korvane
