/*
 * Shows the keyboard shortcuts in a searchable two-column table, with a message in its place when
 * nothing matches. The constructor lays out the widgets once; refresh then fills the table, at the
 * start, on each edit of the search text and on each language change. The rows come from
 * ShortcutList, and their portable key names are turned into the platform's own just before
 * display.
 */
#include "Korvane/Shell/ShortcutsOverview.h"

#include "Korvane/Localisation/L10n.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace Korvane {

namespace {

constexpr int keysColumnWidth = 120;

} // namespace

ShortcutsOverview::ShortcutsOverview(L10n& l10n, QWidget* parent) : QDialog(parent), l10n_(l10n)
{
    setObjectName(QStringLiteral("shortcutsOverview"));
    const auto text = [this](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    setWindowTitle(text("DESKTOP_COMMAND_PALETTE.OVERVIEW_TITLE"));
    resize(560, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(text("DESKTOP_COMMAND_PALETTE.OVERVIEW_TITLE"), this);
    auto titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* close = new QPushButton(text("DESKTOP_COMMAND_PALETTE.CLOSE"), this);
    close->setObjectName(QStringLiteral("shortcutsClose"));
    // Push buttons in a dialog are auto-default unless told otherwise, so Enter in the search
    // field would press this one and close the dialog.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(close);
    layout->addLayout(header);
    layout->addSpacing(10);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("shortcutsSearch"));
    search_->setPlaceholderText(text("DESKTOP_COMMAND_PALETTE.OVERVIEW_SEARCH"));
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);
    layout->addSpacing(10);

    table_ = new QTableWidget(0, 2, this);
    table_->setObjectName(QStringLiteral("shortcutsTable"));
    table_->setHorizontalHeaderLabels({text("DESKTOP_COMMAND_PALETTE.OVERVIEW_ACTION"), text("DESKTOP_COMMAND_PALETTE.OVERVIEW_KEYS")});
    // The description takes all the width the fixed keys column leaves, and follows the dialog
    // when it is resized.
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    table_->setColumnWidth(1, keysColumnWidth);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    // Keeps the keyboard focus out of the table, so a click on a row does not take it from the
    // search field.
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setWordWrap(true);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    layout->addWidget(table_, 1);

    // Laid over the table's centre when no row matches.
    empty_ = new QLabel(text("DESKTOP_COMMAND_PALETTE.OVERVIEW_EMPTY"), table_->viewport());
    empty_->setObjectName(QStringLiteral("shortcutsEmpty"));
    empty_->setForegroundRole(QPalette::PlaceholderText);
    empty_->setAlignment(Qt::AlignCenter);
    // The layout keeps the label as large as the viewport, so its centred text stays in the middle
    // at any size.
    auto* overlay = new QVBoxLayout(table_->viewport());
    overlay->addWidget(empty_);

    connect(search_, &QLineEdit::textChanged, this, &ShortcutsOverview::refresh);
    connect(&l10n_, &L10n::changed, this, &ShortcutsOverview::refresh);
    // Needs search_, table_ and empty_, so it runs only after all three are made.
    refresh();
    search_->setFocus();
}

// "Ctrl+K" stays as it is on Windows and Linux, while macOS shows it with the Command symbol. An
// empty string gives an empty string.
QString ShortcutsOverview::nativeKeys(const std::string& portable)
{
    return QKeySequence(QString::fromStdString(portable), QKeySequence::PortableText).toString(QKeySequence::NativeText);
}

void ShortcutsOverview::refresh()
{
    // The list is read again each time rather than kept, so a language change reaches the
    // descriptions too.
    const auto rows = ShortcutList::shown(ShortcutList::rows(l10n_), search_->text().toStdString());
    // The count is set first because setItem needs an existing row. Shrinking it deletes the
    // surplus rows with their items.
    table_->setRowCount(static_cast<int>(rows.size()));
    auto monospace = table_->font();
    monospace.setFamily(QStringLiteral("monospace"));
    for (int n = 0; n < static_cast<int>(rows.size()); ++n) {
        const auto& row = rows[static_cast<std::size_t>(n)];
        auto description = QString::fromStdString(row.description);
        // The scope goes on a second line of the same cell, and so into the tooltip as well.
        if (row.scope) description += QStringLiteral("\n") + QString::fromStdString(*row.scope);
        auto* first = new QTableWidgetItem(description);
        first->setToolTip(description);
        auto* keys = new QTableWidgetItem(nativeKeys(row.keys));
        keys->setFont(monospace);
        // The table takes ownership of the items and deletes those they replace.
        table_->setItem(n, 0, first);
        table_->setItem(n, 1, keys);
    }
    // Heights are measured after filling, as wrapped or two-line descriptions need taller rows.
    table_->resizeRowsToContents();
    empty_->setVisible(rows.empty());
}

} // namespace Korvane
