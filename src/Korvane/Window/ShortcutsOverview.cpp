// How the keyboard shortcuts overview's table is built, drawn and filtered.

#include "Korvane/Window/ShortcutsOverview.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Workspace/CommandPalette.h"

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

#include <array>

namespace Korvane {

namespace {

// Shared by the table's column, the size hint and the line breaking below, which have to agree or
// key texts would be cut or broken too early.
constexpr int keysColumnWidth = 90;
// The item data role that carries a row's scope; an item without it reads as an empty string.
constexpr int scopeRole = Qt::UserRole + 1;

// The description with, under it, where it applies in the caption size and a quieter colour.
class DescriptionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The 10 covers the 5 pixels paint() leaves above and below. With a font height of 16 a plain
    // row is 26 high; a scope in a caption font of height 13 adds 15, making 41.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        int height = option.fontMetrics.height() + 10;
        if (!index.data(scopeRole).toString().isEmpty()) height += QFontMetrics(captionFont(option.font)).height() + 2;
        return {option.rect.width(), height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view paints its cells with one painter, so the font and pen set here must not leak
        // into the next cell.
        painter->save();
        // The base class's paint() is not called, so the alternating background has to be filled
        // here.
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
            // The second line starts one font height plus 2 further down, the same gap that
            // sizeHint() reserves.
            painter->drawText(area.adjusted(0, option.fontMetrics.height() + 2, 0, 0), side, scope);
        }
        painter->restore();
    }
};

// This platform's key texts are longer than key symbols: one wider than the keys column breaks
// after a "+" rather than losing its end.
class KeysDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        auto keys = option;
        // Works on a copy, which this fills with the item's text and its monospaced font. Without
        // it lines() would have no text to break and would measure in the wrong font.
        initStyleOption(&keys, index);
        // One line height for each line that paint() will draw, plus its margins of 5 above and
        // below.
        return {keysColumnWidth, static_cast<int>(lines(keys).size()) * keys.fontMetrics.height() + 10};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        auto keys = option;
        initStyleOption(&keys, index);
        painter->save();
        if (keys.features.testFlag(QStyleOptionViewItem::Alternate))
            painter->fillRect(keys.rect, keys.palette.color(QPalette::AlternateBase));
        painter->setFont(keys.font);
        painter->setPen(keys.palette.color(QPalette::Text));
        const auto text = lines(keys).join(QLatin1Char('\n'));
        const auto side = keys.direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        painter->drawText(keys.rect.adjusted(6, 5, -6, -5), Qt::AlignVCenter | side, text);
        painter->restore();
    }

private:
    // Breaks a key text into lines, cutting only after a "+". If each character took 8 pixels,
    // "Ctrl+" (40) and "Shift+" (48) would exceed 78 together, so "Ctrl+Shift+N" would become
    // "Ctrl+" and "Shift+N".
    static QStringList lines(const QStyleOptionViewItem& keys)
    {
        // The 12 is the margin of 6 on each side that paint() leaves.
        const auto width = keysColumnWidth - 12;
        QStringList lines{QString()};
        for (qsizetype start = 0; start < keys.text.size();) {
            // From one character on, so that the plus key itself stays with what follows it.
            const auto plus = keys.text.indexOf(QLatin1Char('+'), start + 1);
            // A piece runs through its "+", or to the end when none follows. "Ctrl++" gives
            // "Ctrl+" and then "+". Each piece has at least one character, so the loop ends.
            const auto end = plus < 0 ? keys.text.size() : plus + 1;
            const auto piece = keys.text.mid(start, end - start);
            // The check for an empty line keeps a first piece that is too wide from leaving a
            // blank line above it; such a piece stays whole.
            if (!lines.back().isEmpty() && keys.fontMetrics.horizontalAdvance(lines.back() + piece) > width)
                lines.append(QString());
            lines.back() += piece;
            start = end;
        }
        return lines;
    }
};

} // namespace

// Gives all 13 entries in table order, with texts in the language of the moment and keys still in
// portable form.
std::vector<ShortcutsOverview::Row> ShortcutsOverview::rows(const L10n& l10n)
{
    struct Entry {
        const char* description;
        const char* keys;
        const char* scope;
    };
    static constexpr const char* inChat = "DESKTOP_COMMAND_PALETTE.IN_CHAT";
    static constexpr const char* review = "DESKTOP_PARITY_POLISH.SHORTCUTS.SCOPE_CHANGE_REVIEW";
    static constexpr std::array<Entry, 13> table{{
        {"DESKTOP_COMMAND_PALETTE.SHORTCUTS.COMMAND_PALETTE", "Ctrl+K", nullptr},
        {"DESKTOP_COMMAND_PALETTE.SHORTCUTS.NEW_CHAT", "Ctrl+N", nullptr},
        {"NATIVE.MENU.NEW_CHAT_IN_FOLDER", "Ctrl+Shift+N", nullptr},
        {"DESKTOP_COMMAND_PALETTE.ACTION.WORKSPACE_FOLDER", "Ctrl+Alt+O", nullptr},
        {"DESKTOP_COMMAND_PALETTE.SHORTCUTS.FOCUS_COMPOSER", "Ctrl+L", nullptr},
        {"DESKTOP_COMMAND_PALETTE.SHORTCUTS.TOGGLE_RIGHT_PANEL", "Ctrl+Shift+B", inChat},
        {"DESKTOP_COMMAND_PALETTE.SHORTCUTS.STOP_TASK", "Ctrl+.", inChat},
        {"DESKTOP_COMMAND_PALETTE.SHORTCUTS.OVERVIEW", "Ctrl+/", nullptr},
        {"DESKTOP_COMMAND_PALETTE.ACTION.HISTORY", "Ctrl+Y", nullptr},
        {"DESKTOP_COMMAND_PALETTE.ACTION.SETTINGS", "Ctrl+,", nullptr},
        {"DESKTOP_PARITY_POLISH.SHORTCUTS.REVIEW_NEXT_FILE", "J", review},
        {"DESKTOP_PARITY_POLISH.SHORTCUTS.REVIEW_PREVIOUS_FILE", "K", review},
        {"DESKTOP_PARITY_POLISH.SHORTCUTS.FOLLOW_UP_ALTERNATIVE", "Tab", "DESKTOP_PARITY_POLISH.SHORTCUTS.SCOPE_TASK"},
    }};
    std::vector<Row> rows;
    for (const auto& entry : table)
        rows.push_back({l10n.text(entry.description), entry.keys,
                        entry.scope ? std::optional(l10n.text(entry.scope)) : std::nullopt});
    return rows;
}

// Copies the matching rows in their order. The keys are not part of the searched text.
std::vector<ShortcutsOverview::Row> ShortcutsOverview::shown(const std::vector<Row>& rows, std::string_view query)
{
    const auto tokens = paletteSearchTokens(query);
    std::vector<Row> shown;
    for (const auto& row : rows)
        if (paletteMatches(row.description + " " + row.scope.value_or(std::string()), tokens)) shown.push_back(row);
    return shown;
}

// Builds the frame without any texts; translate() supplies them and fills the table for the first
// time.
ShortcutsOverview::ShortcutsOverview(L10n& l10n, QWidget* parent) : QDialog(parent), l10n_(l10n)
{
    setObjectName(QStringLiteral("shortcutsOverview"));
    resize(560, 480);
    // The parts touch: each carries its own share of the window's standard margins.
    auto* layout = new QVBoxLayout(this);
    // The style's margins have to be read before the next line clears them.
    const auto margins = layout->contentsMargins();
    layout->setContentsMargins({});
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(margins);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("shortcutsTitle"));
    auto titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    close_ = new QPushButton(this);
    close_->setObjectName(QStringLiteral("shortcutsClose"));
    // Otherwise Enter in the search field could press Close, as a dialog takes an auto-default
    // button as its default.
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(title_);
    header->addStretch(1);
    header->addWidget(close_);
    layout->addLayout(header);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("shortcutsSearch"));
    search_->setClearButtonEnabled(true);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(margins.left(), 0, margins.right(), 0);
    searchRow->addWidget(search_);
    layout->addLayout(searchRow);

    table_ = new QTableWidget(0, 2, this);
    table_->setObjectName(QStringLiteral("shortcutsTable"));
    // The description takes whatever width the fixed keys column leaves.
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    table_->setColumnWidth(1, keysColumnWidth);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setWordWrap(false);
    // The view does not take ownership of a column delegate, so the table is given as its parent
    // to delete it.
    table_->setItemDelegateForColumn(0, new DescriptionDelegate(table_));
    table_->setItemDelegateForColumn(1, new KeysDelegate(table_));
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    auto* tableBox = new QVBoxLayout;
    tableBox->setContentsMargins(margins);
    tableBox->addWidget(table_);
    layout->addLayout(tableBox, 1);

    // Laid over the table's centre when no row matches.
    empty_ = new QLabel(table_->viewport());
    empty_->setObjectName(QStringLiteral("shortcutsEmpty"));
    empty_->setForegroundRole(QPalette::PlaceholderText);
    empty_->setAlignment(Qt::AlignCenter);
    // A layout on the viewport keeps the label centred as the table is resized.
    auto* overlay = new QVBoxLayout(table_->viewport());
    overlay->addWidget(empty_);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The query is kept in a member so that a change of language can rebuild the rows under
        // the same filter.
        query_ = text.toStdString();
        refresh();
    });
    // A language chosen while the sheet shows is its language at once, rows and frame alike.
    connect(&l10n_, &L10n::changed, this, &ShortcutsOverview::translate);
    // Touches the title, button, search field, table and empty label, so it must come after all of
    // them exist.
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
    // The rows hold translated texts, and the filter matches against those, so both are worked out
    // again.
    refresh();
}

// Reads the platform-neutral spelling and writes the same keys the way this platform shows them.
QString ShortcutsOverview::nativeKeys(const std::string& portable)
{
    return QKeySequence(QString::fromStdString(portable), QKeySequence::PortableText).toString(QKeySequence::NativeText);
}

void ShortcutsOverview::refresh()
{
    // The class name is needed: the new local "rows" already hides the function of that name
    // within its own initialiser.
    const auto rows = shown(ShortcutsOverview::rows(l10n_), query_);
    // Going from 13 rows to 2 deletes the items of the other 11; the header labels stay.
    table_->setRowCount(static_cast<int>(rows.size()));
    const auto monospace = monospacedFont(table_->font());
    for (int n = 0; n < static_cast<int>(rows.size()); ++n) {
        const auto& row = rows[static_cast<std::size_t>(n)];
        // Every refresh makes new items, so no scope lingers from the row that stood here before.
        auto* first = new QTableWidgetItem(QString::fromStdString(row.description));
        if (row.scope) first->setData(scopeRole, QString::fromStdString(*row.scope));
        auto* keys = new QTableWidgetItem(nativeKeys(row.keys));
        // The delegate takes the font from the item, both for measuring and for drawing.
        keys->setFont(monospace);
        // The table owns the item from here on and deletes the one it replaces.
        table_->setItem(n, 0, first);
        table_->setItem(n, 1, keys);
    }
    // Asks the delegates' size hints again, since heights differ with the scope line and the
    // number of key lines. Without this a row could keep the height of the one it replaced.
    table_->resizeRowsToContents();
    empty_->setVisible(rows.empty());
}

} // namespace Korvane
