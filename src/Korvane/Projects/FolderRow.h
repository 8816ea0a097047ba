// One row of the project editor's folder list: the folder, whether it is primary, and its actions.

#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QMenu;

namespace Korvane {

class L10n;

class FolderRow final : public QWidget {
public:
    // What the row's buttons and menu run; `reveal` shows the folder in the file manager.
    struct Actions {
        std::function<void()> makePrimary;
        std::function<void()> remove;
        std::function<void()> reveal;
    };

    FolderRow(std::string folder, bool isPrimary, Actions actions, L10n& l10n, QWidget* parent = nullptr);

    const std::string& folder() const { return folder_; }
    bool isPrimary() const { return isPrimary_; }
    void makePrimary() const;
    void remove() const;
    // The context menu's items: make primary (only when not primary), show, a divider, remove.
    void fillContextMenu(QMenu& menu) const;

private:
    std::string folder_;
    bool isPrimary_;
    Actions actions_;
    L10n& l10n_;
};

} // namespace Korvane
