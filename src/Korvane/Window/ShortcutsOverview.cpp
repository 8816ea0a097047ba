// How the keyboard shortcuts overview's table is built, drawn and filtered.

#include "Korvane/Window/ShortcutsOverview.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace Korvane {

namespace {

constexpr int keysColumnWidth = 120;
constexpr int scopeRole = Qt::UserRole + 1;

// The description with, under it, where it applies in the caption size and a quieter colour.
class DescriptionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        int height = option.fontMetrics.height() + 10;
        if (!index.data(scopeRole).toString().isEmpty()) height += QFontMetrics(captionFont(option.font)).height() + 2;
        return {option.rect.width(), height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        if (option.features.testFlag(QStyleOptionViewItem::Alternate))
            painter->fillRect(option.rect, option.palette.color(QPalette::AlternateBase));
        const auto area = option.rect.adjusted(6, 5, -6, -5);
        const auto side = Qt::AlignTop | (option.direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(area, side, index.data(Qt::DisplayRole).toString());
        const auto scope = index.data(scopeRole).toString();
        if (!scope.isEmpty()) {
            painter->setFont(captionFont(option.font));
            painter->setPen(option.palette.color(QPalette::PlaceholderText));
            painter->drawText(area.adjusted(0, option.fontMetrics.height() + 2, 0, 0), side, scope);
        }
        painter->restore();
    }
};

} // namespace

ShortcutsOverview::ShortcutsOverview(L10n& l10n, bool settingsWindow, QWidget* parent)
    : QDialog(parent), l10n_(l10n), settingsWindow_(settingsWindow)
{
    setObjectName(QStringLiteral("shortcutsOverview"));
    resize(560, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("shortcutsTitle"));
    auto titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    close_ = new QPushButton(this);
    close_->setObjectName(QStringLiteral("shortcutsClose"));
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(title_);
    header->addStretch(1);
    header->addWidget(close_);
    layout->addLayout(header);
    layout->addSpacing(10);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("shortcutsSearch"));
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);
    layout->addSpacing(10);

    table_ = new QTableWidget(0, 2, this);
    table_->setObjectName(QStringLiteral("shortcutsTable"));
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    table_->setColumnWidth(1, keysColumnWidth);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setWordWrap(false);
    table_->setItemDelegateForColumn(0, new DescriptionDelegate(table_));
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    layout->addWidget(table_, 1);

    // Laid over the table's centre when no row matches.
    empty_ = new QLabel(table_->viewport());
    empty_->setObjectName(QStringLiteral("shortcutsEmpty"));
    empty_->setForegroundRole(QPalette::PlaceholderText);
    empty_->setAlignment(Qt::AlignCenter);
    auto* overlay = new QVBoxLayout(table_->viewport());
    overlay->addWidget(empty_);

    connect(search_, &QLineEdit::textChanged, this, &ShortcutsOverview::refresh);
    // A language chosen while the sheet shows is its language at once, rows and frame alike.
    connect(&l10n_, &L10n::changed, this, &ShortcutsOverview::translate);
    translate();
    search_->setFocus();
}

void ShortcutsOverview::translate()
{
    const auto text = [this](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    setWindowTitle(text("DESKTOP_COMMAND_PALETTE.OVERVIEW_TITLE"));
    title_->setText(text("DESKTOP_COMMAND_PALETTE.OVERVIEW_TITLE"));
    close_->setText(text("DESKTOP_COMMAND_PALETTE.CLOSE"));
    search_->setPlaceholderText(text("DESKTOP_COMMAND_PALETTE.OVERVIEW_SEARCH"));
    table_->setHorizontalHeaderLabels({text("DESKTOP_COMMAND_PALETTE.OVERVIEW_ACTION"), text("DESKTOP_COMMAND_PALETTE.OVERVIEW_KEYS")});
    empty_->setText(text("DESKTOP_COMMAND_PALETTE.OVERVIEW_EMPTY"));
    refresh();
}

QString ShortcutsOverview::nativeKeys(const std::string& portable)
{
    return QKeySequence(QString::fromStdString(portable), QKeySequence::PortableText).toString(QKeySequence::NativeText);
}

void ShortcutsOverview::refresh()
{
    const auto rows = ShortcutList::shown(ShortcutList::rows(l10n_, settingsWindow_), search_->text().toStdString());
    table_->setRowCount(static_cast<int>(rows.size()));
    const auto monospace = monospacedFont(table_->font());
    for (int n = 0; n < static_cast<int>(rows.size()); ++n) {
        const auto& row = rows[static_cast<std::size_t>(n)];
        auto* first = new QTableWidgetItem(QString::fromStdString(row.description));
        if (row.scope) first->setData(scopeRole, QString::fromStdString(*row.scope));
        auto* keys = new QTableWidgetItem(nativeKeys(row.keys));
        keys->setFont(monospace);
        table_->setItem(n, 0, first);
        table_->setItem(n, 1, keys);
    }
    table_->resizeRowsToContents();
    empty_->setVisible(rows.empty());
}

} // namespace Korvane
