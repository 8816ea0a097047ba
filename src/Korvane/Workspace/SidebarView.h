#pragma once

#include <QWidget>

class QCheckBox;
class QListView;
class QToolButton;

namespace Korvane {

class L10n;
class SidebarModel;
class WorkspaceModel;

// The leading column: one painted list of places and grouped chats, with the offline switch and
// the profile and help menus in a bar at its foot.
class SidebarView : public QWidget {
    Q_OBJECT

public:
    SidebarView(WorkspaceModel& workspace, L10n& l10n, QWidget* parent = nullptr);

    QListView* list() const { return list_; }
    SidebarModel* model() const { return model_; }

private:
    void showChatMenu(const QPoint& position);
    void retranslate();

    WorkspaceModel& workspace_;
    L10n& l10n_;
    SidebarModel* model_ = nullptr;
    QListView* list_ = nullptr;
    QCheckBox* offline_ = nullptr;
    QToolButton* profile_ = nullptr;
    QToolButton* help_ = nullptr;
};

} // namespace Korvane
