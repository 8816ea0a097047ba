// The console's start page: the offered sections as tiles, and its search field.

#pragma once

#include "Korvane/Admin/Model/AdminOverviewSearch.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>

#include <memory>
#include <optional>

namespace Korvane::Admin {

// One panel on the overview: symbol, title, count or alert badge, two lines of description.
class AdminTile : public QFrame {
    Q_OBJECT

public:
    AdminTile(const AdminPanel& panel, std::optional<std::int64_t> count, std::int64_t alerts, L10n& l10n,
              QWidget* parent = nullptr);
    AdminRoute route() const { return route_; }

Q_SIGNALS:
    void activated(AdminRoute route);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    AdminRoute route_;
};

// The console's start page: the offered sections as tiles with counts and the budget badge, and
// a search field that filters them and searches the organisation directory.
class AdminOverviewView : public QScrollArea {
    Q_OBJECT

public:
    AdminOverviewView(AdminWorkspace& workspace, L10n& l10n, QWidget* parent = nullptr,
                      std::shared_ptr<const DesktopCore::Clock> clock = nullptr);
    // The search field goes with the view, also once the console has placed it in its toolbar.
    ~AdminOverviewView() override;

    AdminOverviewSearch& search() { return *search_; }
    // The search field; the console places it in its toolbar row.
    QLineEdit* searchField() const { return field_.data(); }

private:
    void rebuild();
    QWidget* searchBox();

    AdminWorkspace& workspace_;
    L10n& l10n_;
    AdminOverviewSearch* search_;
    QPointer<QLineEdit> field_;
    QHBoxLayout* content_;
    QWidget* body_ = nullptr;
    QPointer<NativeAdminModel> watched_;
};

} // namespace Korvane::Admin
