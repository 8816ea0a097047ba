// The coding API screen's table of users: its model, sorting and the budget column's delegate.

#include "Korvane/Admin/CodingApi/CodingApiScreen.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/CodingApi/CodingApiService.h"
#include "Korvane/Widgets/FittedColumns.h"
#include "Korvane/Admin/Records/RowSelection.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/ModelCatalog.h"

#include "DesktopCore/JSONValue.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCollator>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QTableView>
#include <QVBoxLayout>

#include <unicode/numfmt.h>

#include <algorithm>
#include <map>
#include <memory>
#include "CodingApiText.h"

namespace Korvane::Admin {

using DesktopCore::AnyValue;

void setUpCodingUsersTable(QTableView& view, CodingUsersModel& model)
{
    view.setModel(&model);
    view.setItemDelegateForColumn(4, new CodingBudgetDelegate(&view));
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.verticalHeader()->hide();
    // Fitted to the first rows' texts only: measuring every cell of a large list would cost what the model saves.
    view.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    FittedColumns::install(view, {{120, 180}, {120, 200}, {70, 110}, {90, 130}, {140, 190}});
    view.setSortingEnabled(true);
    view.sortByColumn(0, Qt::AscendingOrder);
}

CodingUsersModel::CodingUsersModel(const L10n& l10n, QObject* parent) : QAbstractTableModel(parent), l10n_(l10n) {}

void CodingUsersModel::setRows(std::shared_ptr<const std::vector<CodingUser>> users, const QString& query, const std::string& type)
{
    beginResetModel();
    pupils_ = type == "leerling";
    // The texts searched are made once per list, not once per keystroke.
    if (users.get() != users_.get() || names_.size() != users->size()) {
        users_ = std::move(users);
        names_.clear();
        emails_.clear();
        search_ = FoldedSearch(3);
        ranked_ = {};
        for (const auto& user : *users_) {
            names_.push_back(qtext(user.name));
            emails_.push_back(qtext(user.email));
            search_.addRow({names_.back(), emails_.back(), qtext(user.groupName.value_or(std::string()))});
        }
    }
    order_.clear();
    for (const auto i : search_.matching(query))
        if ((*users_)[i].type == type) order_.push_back(i);
    endResetModel();
    sort(sortColumn_, sortOrder_);
}

int CodingUsersModel::rowOf(const std::string& id) const
{
    for (std::size_t row = 0; row < order_.size(); ++row)
        if ((*users_)[order_[row]].id == id) return static_cast<int>(row);
    return -1;
}

int CodingUsersModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(order_.size()); }

int CodingUsersModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant CodingUsersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 5) return {};
    const char* keys[] = {"ADMIN.NAME", "ADMIN.EMAIL", pupils_ ? "ADMIN.GROUP" : "ADMIN.SCHOOL", "ADMIN.CODEREN.API_KEY",
                          "ADMIN.CODEREN.BUDGET_USD"};
    return qtext(l10n_.text(keys[section]));
}

QVariant CodingUsersModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(order_.size())) return {};
    const auto& user = row(index.row());
    const auto cell = codingKeyCell(user);
    if (role == Qt::UserRole) return qtext(user.id);
    if (role == Qt::ToolTipRole) {
        if (index.column() == 3 && cell == CodingKeyCell::live) return qtext(l10n_.text(budgetAlertKey(user)));
        if (index.column() == 4 && user.hasLiveKey() && codingAutoRenew(user)) return qtext(l10n_.text("ADMIN.CODEREN.AUTO_RENEW_SHORT"));
        return {};
    }
    if (role == Qt::DecorationRole && index.column() == 3 && cell == CodingKeyCell::live)
        return symbolIcon(user.keyStatus() == "active" ? "key.fill" : "pause.circle");
    if (role == Qt::ForegroundRole && (index.column() == 2 || (index.column() == 3 && cell != CodingKeyCell::live)))
        return QGuiApplication::palette().brush(QPalette::PlaceholderText);
    if (role == CodingBudgetDelegate::SpentRole) return static_cast<qlonglong>(user.spentCents());
    if (role == CodingBudgetDelegate::BudgetRole) return static_cast<qlonglong>(user.budgetCents());
    if (role == CodingBudgetDelegate::LiveRole) return user.hasLiveKey();
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case 0: return names_[order_[static_cast<std::size_t>(index.row())]];
    case 1: return emails_[order_[static_cast<std::size_t>(index.row())]];
    case 2:
        if (!pupils_) return qtext(user.schoolName);
        return user.groupName ? qtext(*user.groupName) : qtext(l10n_.text("ADMIN.CODEREN.NO_GROUP"));
    case 3:
        switch (cell) {
        case CodingKeyCell::noAccount: return qtext(l10n_.text("ADMIN.NO_ACCOUNT"));
        case CodingKeyCell::live: return qtext(user.activeKeyPrefix());
        case CodingKeyCell::noKey: return qtext(l10n_.text("ADMIN.CODEREN.NO_KEY"));
        }
        return {};
    case 4:
        return user.hasLiveKey() ? formatCents(user.spentCents(), l10n_) + QStringLiteral(" / ") + formatCents(user.budgetCents(), l10n_)
                                 : QString();
    default: return {};
    }
}

void CodingUsersModel::sort(int column, Qt::SortOrder order)
{
    sortColumn_ = column;
    sortOrder_ = order;
    const auto& ranked = ranks(column);
    RowPositions positions(order_.begin(), order_.end());
    Q_EMIT layoutAboutToBeChanged();
    const auto sorted = byRank(positions, ranked, order == Qt::AscendingOrder);
    order_.assign(sorted.begin(), sorted.end());
    Q_EMIT layoutChanged();
}

const std::vector<std::uint32_t>& CodingUsersModel::ranks(int column)
{
    const auto slot = static_cast<std::size_t>(std::clamp(column, 0, 4));
    if (rankedLocale_ != QLocale().name()) {
        ranked_ = {};
        rankedLocale_ = QLocale().name();
    }
    auto& made = ranks_[slot];
    if (ranked_[slot]) return made;
    if (slot == 4) {
        std::vector<std::int64_t> spent;
        spent.reserve(users_->size());
        for (const auto& user : *users_) spent.push_back(user.spentCents());
        made = ranksOf(spent);
    } else {
        QCollator collator;
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Collation keys once per row and list, not once per keystroke.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(users_->size());
        for (std::size_t position = 0; position < users_->size(); ++position) {
            const auto& user = (*users_)[position];
            keys.push_back(collator.sortKey(slot == 1   ? emails_[position]
                                            : slot == 2 ? qtext(codingGroupSortKey(user))
                                            : slot == 3 ? qtext(user.activeKeyPrefix())
                                                        : names_[position]));
        }
        made = ranksOf(keys, [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b) < 0; });
    }
    ranked_[slot] = true;
    return made;
}

void CodingBudgetDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    const auto* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, option.widget);
    if (!index.data(LiveRole).toBool()) return;
    const auto spent = index.data(SpentRole).toLongLong();
    const auto budget = index.data(BudgetRole).toLongLong();
    QStyleOptionProgressBar bar;
    bar.rect = QRect(option.rect.left() + 4, option.rect.center().y() - 5, 60, 10);
    bar.minimum = 0;
    bar.maximum = static_cast<int>(std::clamp<qlonglong>(std::max<qlonglong>(budget, 1), 1, std::numeric_limits<int>::max()));
    bar.progress = static_cast<int>(std::clamp<qlonglong>(spent, 0, bar.maximum));
    bar.state = option.state | QStyle::State_Horizontal;
    bar.palette = option.palette;
    const auto tint = budgetTint(spent, budget);
    bar.palette.setColor(QPalette::Highlight, tint == BudgetTint::red      ? QColor(0xc6, 0x28, 0x28)
                                              : tint == BudgetTint::orange ? QColor(0xef, 0x6c, 0x00)
                                                                           : option.palette.color(QPalette::Highlight));
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
    // The amounts, in the callout size, stand 6 points from the bar and from the renewal symbol, never under it.
    const bool reload = index.data(Qt::ToolTipRole).isValid();
    const auto textRect = option.rect.adjusted(4 + 60 + 6, 0, reload ? -(4 + 14 + 6) : -4, 0);
    auto callout = option.font;
    callout.setPointSizeF(callout.pointSizeF() * 12.0 / 13.0);
    painter->save();
    painter->setFont(callout);
    painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading,
                      QFontMetrics(callout).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width()));
    painter->restore();
    if (reload) {
        const auto icon = symbolIcon("arrow.clockwise");
        icon.paint(painter, QRect(option.rect.right() - 4 - 14, option.rect.center().y() - 7, 14, 14));
    }
}

QSize CodingBudgetDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The bar and its gaps on the left, the renewal symbol (when shown) on the right, as paint() lays them out.
    auto size = QStyledItemDelegate::sizeHint(option, index);
    const bool reload = index.data(Qt::ToolTipRole).isValid();
    size.setWidth(size.width() + 4 + 60 + 6 + (reload ? 4 + 14 + 6 : 4));
    return size;
}

} // namespace Korvane::Admin
