// How the command palette sheet lists, draws and activates its matching chats and actions.

#include "Korvane/Window/CommandPaletteView.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/ActivatableRows.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Lists the chats and actions that match a query and runs the chosen one. refresh fetches the
// matches into sections_ and rebuilds rows_ from them; each row carries its texts and flags in the
// item roles below, which PaletteRowDelegate reads when it paints. selection_ holds an item's id
// rather than a row number, so it survives a rebuild and select maps it back to a row. Keys from
// the search field and the list pass through eventFilter, and running an item ends in activate,
// which closes the dialog first.
constexpr int idRole = Qt::UserRole + 1;
constexpr int trailingRole = Qt::UserRole + 2;
constexpr int headerRole = Qt::UserRole + 3;
constexpr int monospaceRole = Qt::UserRole + 4;
constexpr int quietRole = Qt::UserRole + 5;
constexpr int symbolRole = Qt::UserRole + 6;
constexpr int timeRole = Qt::UserRole + 7;
constexpr int symbolSize = 16;

// Rows with their title leading and the secondary text trailing; section headers small and quiet.
class PaletteRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // One line of text plus padding: with a font 16 high, a header takes 30 and any other row 28.
    // Because the heights differ, the list must not assume uniform item sizes.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int line = option.fontMetrics.height();
        return {option.rect.width(), index.data(headerRole).toBool() ? line + 14 : line + 12};
    }

    // Works from the trailing edge inwards: the time, the secondary text, then the title in what
    // is left, so a long title is elided instead of running under them. Each step is mirrored for
    // right-to-left. The painter is shared with the rows drawn next, so both ways out must restore
    // it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        const bool header = index.data(headerRole).toBool();
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const auto& palette = option.palette;
        const auto rect = option.rect.adjusted(12, 0, -12, 0);
        const bool rtl = option.direction == Qt::RightToLeft;
        const auto leading = Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft);
        const auto trailingSide = Qt::AlignVCenter | (rtl ? Qt::AlignLeft : Qt::AlignRight);
        if (header) {
            auto font = captionFont(option.font);
            font.setBold(true);
            painter->setFont(font);
            painter->setPen(palette.color(QPalette::PlaceholderText));
            painter->drawText(rect.adjusted(0, 6, 0, 0), leading, index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        if (selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette.color(QPalette::Highlight));
            painter->drawRoundedRect(option.rect.adjusted(4, 1, -4, -1), 6, 6);
        }
        const auto text = selected                           ? palette.color(QPalette::HighlightedText)
                          : index.data(quietRole).toBool() ? palette.color(QPalette::PlaceholderText)
                                                           : palette.color(QPalette::Text);
        // On a selected row all the text takes the highlighted text colour, because the
        // placeholder grey is meant for the plain background.
        const auto secondary = selected ? text : palette.color(QPalette::PlaceholderText);
        // Tertiary: fainter than the secondary text beside it.
        auto tertiary = secondary;
        if (!selected) tertiary.setAlphaF(static_cast<float>(tertiary.alphaF() * 0.55));
        auto trailingFont = option.font;
        if (index.data(monospaceRole).toBool()) trailingFont = monospacedFont(trailingFont);
        // Measured in the font the trailing parts are drawn in, monospaced on action rows; the
        // row's own font would give the wrong widths.
        const QFontMetrics trailingMetrics(trailingFont);
        painter->setFont(trailingFont);
        // The time at the trailing edge, the secondary text before it.
        auto trailingRect = rect;
        int trailingWidth = 0;
        // Draws one part and moves the free edge inwards by its width plus 8; an empty part takes
        // no room. A time 40 wide and a folder name 60 wide take 48 and 68, and with the 8 added
        // after both calls the title loses 124.
        const auto take = [&](const QString& part, const QColor& colour) {
            if (part.isEmpty()) return;
            painter->setPen(colour);
            painter->drawText(trailingRect, trailingSide, part);
            const int width = trailingMetrics.horizontalAdvance(part) + 8;
            trailingWidth += width;
            trailingRect = rtl ? trailingRect.adjusted(width, 0, 0, 0) : trailingRect.adjusted(0, 0, -width, 0);
        };
        take(index.data(timeRole).toString(), tertiary);
        take(index.data(trailingRole).toString(), secondary);
        if (trailingWidth > 0) trailingWidth += 8;
        painter->setFont(option.font);
        painter->setPen(text);
        auto titleRect = rtl ? rect.adjusted(trailingWidth, 0, 0, 0) : rect.adjusted(0, 0, -trailingWidth, 0);
        // The row's symbol leads its title, in the title's colour.
        if (const auto symbol = index.data(symbolRole).toByteArray(); !symbol.isEmpty()) {
            // Asked for at the device's pixel ratio but drawn into a square of symbolSize points,
            // so the symbol stays sharp on a dense screen.
            const auto pixmap = symbolPixmap(std::string_view(symbol.constData(), static_cast<std::size_t>(symbol.size())),
                                             symbolSize, text, painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
            const int top = titleRect.top() + (titleRect.height() - symbolSize) / 2;
            // QRect::right() is the last column inside the rectangle, hence the + 1: with a right
            // edge of 99, a symbol 16 wide starts at 84 and ends at 99.
            const int left = rtl ? titleRect.right() - symbolSize + 1 : titleRect.left();
            if (!pixmap.isNull()) painter->drawPixmap(QRect(left, top, symbolSize, symbolSize), pixmap);
            // The room is given up even when the pixmap is null, so the titles stay in line with
            // each other.
            titleRect = rtl ? titleRect.adjusted(0, 0, -(symbolSize + 8), 0) : titleRect.adjusted(symbolSize + 8, 0, 0, 0);
        }
        painter->drawText(titleRect, leading,
                          option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, titleRect.width()));
        painter->restore();
    }
};

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Reads Qt's portable spelling of a shortcut and writes it the way the platform shows its keys;
// the result is for display only.
QString nativeKeys(const std::string& portable)
{
    return QKeySequence(QString::fromStdString(portable), QKeySequence::PortableText).toString(QKeySequence::NativeText);
}

} // namespace

// The order matters: refresh and select use search_, rows_ and list_, and select needs the
// selection model the list gets with its model. So the widgets are built first, then the signals
// connected, and the first fill comes last.
CommandPaletteView::CommandPaletteView(WorkspaceModel& workspace, L10n& l10n, CommandPalette::Actions actions, QWidget* parent)
    : QDialog(parent), workspace_(workspace), l10n_(l10n), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("commandPalette"));
    setWindowTitle(QString::fromStdString(l10n_.text("DESKTOP_COMMAND_PALETTE.TITLE")));
    resize(600, 440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(14, 14, 14, 14);
    searchRow->setSpacing(8);
    auto* glass = new QLabel(this);
    glass->setObjectName(QStringLiteral("paletteGlass"));
    showSymbol(glass, "magnifyingglass", symbolSize, QPalette::PlaceholderText);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("paletteSearch"));
    search_->setFrame(false);
    // Plain: the field lies on the sheet without a box of its own.
    auto searchPalette = search_->palette();
    searchPalette.setColor(QPalette::Base, searchPalette.color(QPalette::Window));
    search_->setPalette(searchPalette);
    auto font = search_->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    search_->setFont(font);
    search_->setPlaceholderText(QString::fromStdString(l10n_.text("DESKTOP_COMMAND_PALETTE.PLACEHOLDER")));
    search_->setAccessibleName(QString::fromStdString(l10n_.text("DESKTOP_COMMAND_PALETTE.SEARCH_LABEL")));
    // Lets eventFilter take the arrow keys, Return and Escape while the typing focus stays in the
    // field.
    search_->installEventFilter(this);
    searchRow->addWidget(glass);
    searchRow->addWidget(search_, 1);
    layout->addLayout(searchRow);
    layout->addWidget(divider(this));

    rows_ = new QStandardItemModel(this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("paletteList"));
    exposeActivatableRows(*list_);
    list_->setAccessibleName(search_->accessibleName());
    list_->setModel(rows_);
    list_->setItemDelegate(new PaletteRowDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setUniformItemSizes(false);
    list_->installEventFilter(this);
    layout->addWidget(list_, 1);
    layout->addWidget(divider(this));
    auto* hint = new QLabel(QString::fromStdString(l10n_.text("DESKTOP_COMMAND_PALETTE.FOOTER_HINT")), this);
    hint->setObjectName(QStringLiteral("paletteHint"));
    hint->setMargin(8);
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setFont(captionFont(hint->font()));
    layout->addWidget(hint);

    connect(search_, &QLineEdit::textChanged, this, [this] {
        refresh();
        // A new query starts at its first match; refresh alone would hold on to the id chosen
        // under the old query.
        select(sections_.all.empty() ? std::nullopt : std::optional(sections_.all.front().id()));
    });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // Headers and empty lines carry no id, so a click on one leaves selection_ as it was.
        const auto id = index.data(idRole).toString();
        if (!id.isEmpty()) select(id.toStdString());
    });
    // A double click, Return in the list, or a screen reader's press on the row: the selected row.
    connect(list_, &QListView::activated, this, [this] { primaryAction(); });
    const auto chatsChanged = [this] {
        refresh();
        // When the number of chats is unchanged, as after a new title, the selection stays with
        // the id that refresh has just looked up again.
        const auto count = workspace_.chats().allChats().size();
        // A list that grew or shrank under an empty query starts again at its top.
        if (count != chatCount_ && search_->text().isEmpty())
            select(sections_.all.empty() ? std::nullopt : std::optional(sections_.all.front().id()));
        // Stored while a query is typed too, so a change seen then does not move the selection
        // once the field is empty again.
        chatCount_ = count;
    };
    connect(&workspace_.chats(), &ChatListStore::cloudChatsChanged, this, chatsChanged);
    connect(&workspace_.chats(), &ChatListStore::offlineChatsChanged, this, chatsChanged);
    connect(&workspace_.chats(), &ChatListStore::loadedChanged, this, [this] { refresh(); });

    // Taken before the first signal can arrive, so that signal is compared with the number of
    // chats listed now.
    chatCount_ = workspace_.chats().allChats().size();
    refresh();
    select(sections_.all.empty() ? std::nullopt : std::optional(sections_.all.front().id()));
    search_->setFocus();
}

// Replaces sections_ and every row, so pointers to the old items and old model indexes must not be
// kept across a call. It runs at each change of the query and of the chats, and leaves selection_
// itself untouched.
void CommandPaletteView::refresh()
{
    sections_ = CommandPalette::sections(search_->text().toStdString(), workspace_, l10n_);
    rows_->clear();
    // One moment serves all rows, so their relative times agree with each other.
    const auto now = std::chrono::system_clock::now();
    const auto language = l10n_.language() ? l10n_.language()->value() : std::string("nl");
    const auto text = [this](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    const auto addHeader = [this](const QString& title) {
        auto* header = new QStandardItem(title);
        // Leaving out the selectable flag keeps a header from being selected, and without an id
        // select never matches it.
        header->setFlags(Qt::ItemIsEnabled);
        header->setData(true, headerRole);
        rows_->appendRow(header);
    };
    const auto addEmpty = [this](const QString& line) {
        auto* empty = new QStandardItem(line);
        empty->setFlags(Qt::ItemIsEnabled);
        empty->setData(true, quietRole);
        rows_->appendRow(empty);
    };
    const auto addChats = [&] {
        addHeader(text("DESKTOP_COMMAND_PALETTE.CHATS"));
        // An empty section still gets a line, which tells chats that are not loaded yet from a
        // query that matches none.
        if (sections_.chats.empty())
            addEmpty(text(workspace_.chats().loaded() ? "DESKTOP_COMMAND_PALETTE.NO_CHATS" : "DESKTOP_COMMAND_PALETTE.LOADING_CHATS"));
        for (const auto& item : sections_.chats) {
            // Relies on each item in this section holding a chat, as the loop over the actions
            // relies on each holding an action.
            const auto& chat = *item.chat();
            auto* row = new QStandardItem(chat.titel.empty() ? text("DESKTOP_COMMAND_PALETTE.UNTITLED_CHAT")
                                                             : QString::fromStdString(chat.titel));
            if (chat.workingDirectory) row->setData(QString::fromStdString(folderDisplayName(*chat.workingDirectory)), trailingRole);
            row->setData(QString::fromStdString(paletteRelativeTime(chat.lastModified, now, language)), timeRole);
            // Kept as bytes so that the delegate can pass a string_view straight to symbolPixmap
            // without converting the text at each paint.
            row->setData(QByteArray("bubble.left"), symbolRole);
            row->setData(QString::fromStdString(item.id()), idRole);
            rows_->appendRow(row);
        }
    };
    const auto addActions = [&] {
        addHeader(text("DESKTOP_COMMAND_PALETTE.ACTIONS"));
        if (sections_.actions.empty()) addEmpty(text("DESKTOP_COMMAND_PALETTE.NO_ACTIONS"));
        for (const auto& item : sections_.actions) {
            const auto& action = *item.action();
            auto* row = new QStandardItem(QString::fromStdString(action.label));
            if (action.shortcut) row->setData(nativeKeys(*action.shortcut), trailingRole);
            // Shortcuts are set in the monospaced font; chat rows leave this role unset, so their
            // folder names use the row's own font.
            row->setData(true, monospaceRole);
            row->setData(QByteArray::fromStdString(action.systemImage), symbolRole);
            row->setData(QString::fromStdString(item.id()), idRole);
            rows_->appendRow(row);
        }
    };
    if (sections_.actionsFirst) {
        addActions();
        addChats();
    } else {
        addChats();
        addActions();
    }
    // Clearing the model dropped the highlight along with the rows, so the same id is looked up
    // among the new ones.
    select(selection_);
}

// Finds the row by comparing ids from the top. An id without a row leaves nothing highlighted but
// stays in selection_, so a later refresh can highlight it again; no id at all just clears the
// highlight.
void CommandPaletteView::select(std::optional<std::string> id)
{
    selection_ = std::move(id);
    list_->selectionModel()->clearSelection();
    if (!selection_) return;
    for (int row = 0; row < rows_->rowCount(); ++row) {
        const auto index = rows_->index(row, 0);
        if (index.data(idRole).toString().toStdString() != *selection_) continue;
        // Moves the current row and the selected row together, so the list's own activation and
        // the highlight refer to the same row.
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        list_->scrollTo(index);
        return;
    }
}

// Starts from the rows highlighted in the list, not from selection_, so an id whose row has gone
// is not passed on. A null answer from CommandPalette::primaryAction runs nothing and leaves the
// palette open.
void CommandPaletteView::primaryAction()
{
    std::vector<std::string> ids;
    for (const auto& index : list_->selectionModel()->selectedIndexes()) {
        const auto id = index.data(idRole).toString();
        if (!id.isEmpty()) ids.push_back(id.toStdString());
    }
    if (const auto* item = CommandPalette::primaryAction(ids, sections_.all)) activate(*item);
}

// The item is copied because the reference may point into sections_, which a refresh set off
// during the closing would replace.
void CommandPaletteView::activate(const PaletteItem& item)
{
    // The palette closes first: a command may open another sheet.
    const auto chosen = item;
    accept();
    CommandPalette::activate(chosen, workspace_, actions_);
}

// Serves the search field and the list alike. Returning true keeps the key from the watched
// widget, so the list does not also move by its own rules and Return there does not set off its
// activated signal as a second run.
bool CommandPaletteView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    const auto key = static_cast<QKeyEvent*>(event)->key();
    switch (key) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        // Steps through the items in sections_.all rather than the rows, so headers and empty
        // lines are passed over.
        select(CommandPalette::move(selection_, key == Qt::Key_Down ? +1 : -1, sections_.all));
        return true;
    case Qt::Key_Escape:
        reject();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // In the list Return runs the selected row only; the search field falls back to the first item.
        if (watched == list_)
            primaryAction();
        else if (const auto* item = CommandPalette::submit(selection_, sections_.all))
            activate(*item);
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}

} // namespace Korvane
