// How the section list fills its rows and keeps its chosen row and the workspace's selection together.

#include "Korvane/Admin/Shell/AdminSectionList.h"

#include "Korvane/Admin/Shell/AdminSectionRow.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"

#include <QStyledItemDelegate>

namespace Korvane::Admin {

namespace {

// The list draws the rows' selection; a row's widget draws its title, symbol and badge over it.
class SectionDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Rows that carry a route lose their text and icon for painting only; the item keeps its text.
    // Without this the delegate would draw the title a second time beneath the row's widget.
    // Headings have no route and no widget, so they are drawn in the usual way.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!index.data(AdminSectionList::routeRole).isValid()) return;
        option->text.clear();
        option->icon = QIcon();
        option->features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    }
};

} // namespace

AdminSectionList::AdminSectionList(AdminWorkspace& admin, L10n& l10n, QWidget* parent)
    : QListWidget(parent), admin_(admin), l10n_(l10n)
{
    setObjectName(QStringLiteral("adminSections"));
    setFixedWidth(220);
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new SectionDelegate(this));
    setIconSize(QSize(18, 18));
    connect(this, &QListWidget::currentItemChanged, this, &AdminSectionList::choose);
    // The row widgets lie over the list's own highlight, so each must be told whether it is
    // selected. Headings have no widget and drop out at the cast.
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        for (int index = 0; index < count(); ++index)
            if (auto* shown = qobject_cast<AdminSectionRow*>(itemWidget(item(index))))
                shown->setSelected(item(index)->isSelected());
    });
    connect(&admin_, &AdminWorkspace::selectionChanged, this, &AdminSectionList::showSelection);
    connect(&admin_, &AdminWorkspace::audienceChanged, this, &AdminSectionList::fill);
    connect(&admin_, &AdminWorkspace::budgetAlertsChanged, this, &AdminSectionList::fill);
    connect(&l10n_, &L10n::changed, this, &AdminSectionList::fill);
    fill();
}

AdminSectionRow* AdminSectionList::row(AdminRoute route) const
{
    for (int index = 0; index < count(); ++index)
        if (auto* shown = qobject_cast<AdminSectionRow*>(itemWidget(item(index)));
            shown && shown->panel().route == route)
            return shown;
    return nullptr;
}

// Rebuilds all rows, so a pointer got from row() does not outlive a change of audience, budget
// alerts or language. Clearing and adding items can move the current item; `filling_` keeps
// choose() from taking that for a user's pick.
void AdminSectionList::fill()
{
    filling_ = true;
    setAccessibleName(qt(l10n_.text("ADMIN.TITLE")));
    clear();
    const auto add = [this](AdminPanel panel, std::int64_t badge) {
        auto* item = new QListWidgetItem(qt(l10n_.text(panel.titleKey)), this);
        item->setData(routeRole, static_cast<int>(panel.route));
        if (badge > 0) item->setData(badgeRole, static_cast<int>(badge));
        // The title and route are read above this line because the panel is moved into the row
        // widget here. The item then copies the widget's size hint, as the list does not size a
        // row by its widget.
        auto* shown = new AdminSectionRow(std::move(panel), badge, l10n_, this);
        item->setToolTip(shown->toolTip());
        item->setSizeHint(shown->sizeHint());
        setItemWidget(item, shown);
    };
    AdminPanel overview;
    overview.titleKey = "KENNISBANK.VIEWS.OVERZICHT";
    overview.systemImage = "square.grid.2x2";
    add(std::move(overview), 0);
    for (const auto& section : admin_.audience().sections()) {
        auto* heading = new QListWidgetItem(qt(l10n_.text(titleKey(section.area))), this);
        // Without flags a heading can be neither selected nor made current by a click or the arrow
        // keys.
        heading->setFlags(Qt::NoItemFlags);
        auto font = heading->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.9);
        heading->setFont(font);
        // Room above the heading's letters, so marks over Arabic and Persian letters are not cut.
        heading->setSizeHint(QSize(0, QFontMetrics(font).height() + 12));
        heading->setTextAlignment(Qt::AlignLeading | Qt::AlignBottom);
        // Only the school budget's row counts something: the month's budget alerts.
        for (const auto& panel : section.panels)
            add(panel, panel.route == AdminRoute::chats ? admin_.budgetAlerts() : 0);
    }
    filling_ = false;
    showSelection();
}

// Moves the highlight to match the workspace and never the other way round: `filling_` stops the
// resulting currentItemChanged from reaching setSelection() through choose(). No selection counts
// as the overview.
void AdminSectionList::showSelection()
{
    filling_ = true;
    const auto selected = admin_.selection().value_or(AdminRoute::overview);
    QListWidgetItem* current = nullptr;
    for (int index = 0; index < count() && !current; ++index)
        if (const auto route = item(index)->data(routeRole);
            route.isValid() && static_cast<AdminRoute>(route.toInt()) == selected)
            current = item(index);
    // A route the audience does not offer (a search hit's) leaves no row selected.
    setCurrentItem(current);
    if (!current) clearSelection();
    filling_ = false;
}

void AdminSectionList::choose(QListWidgetItem* item)
{
    // Passes over changes made by fill() and showSelection(), a cleared current item, and
    // headings.
    if (filling_ || !item || !item->data(routeRole).isValid()) return;
    const auto route = static_cast<AdminRoute>(item->data(routeRole).toInt());
    // Captures the route rather than the item, since the guard may run this later, when a refill
    // has already deleted the item.
    const auto choice = [this, route] { admin_.setSelection(route); };
    // The guard is asked only when the route really changes, and true means it has taken over the
    // choice. With `lessen` shown and `groepen` clicked, a true answer puts the highlight back on
    // `lessen`, and `groepen` is selected only if the guard later runs the choice.
    if (route != admin_.selection().value_or(AdminRoute::overview) && guard_ && guard_(choice)) {
        // The row stays on the shown route until the question is answered.
        showSelection();
        return;
    }
    choice();
}

} // namespace Korvane::Admin
