// The file manager's content: its table, search, uploads, drag and drop, and the actions on the selected files.

#include "Korvane/Files/FilesContent.h"

#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Files/CloudFileMimeData.h"
#include "Korvane/FileRules/FileNames.h"
#include "Korvane/FileRules/FileSaving.h"
#include "Korvane/Files/DriveUploadSheet.h"
#include "Korvane/Files/FileSheets.h"
#include "Korvane/Files/DropHighlight.h"
#include "Korvane/Files/FileNameCell.h"
#include "Korvane/Files/FileTableModel.h"
#include "Korvane/Files/FilesPanels.h"
#include "Korvane/Files/FilesStatusLine.h"
#include "Korvane/Files/ThumbnailPopover.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Messages/FilePreviewDialog.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/UnavailableView.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDateTime>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QFrame>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

namespace {

// The bold, larger title of a view that stands in for the list.
QFont titleFontOf(const QLabel& label)
{
    QFont font = label.font();
    font.setBold(true);
    // The size grows from the label's own point size, so a 10 point font gives a 13 point title
    // and a desktop set to larger text gets a larger title too.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    return font;
}

// X11 drag and drop has no promise of a file made later: the local copies are made as the drag
// starts, and the drag goes on with their addresses once they are there.
class FileTableView : public QTableView {
public:
    FileTableView(FilesContent& screen, QWidget* parent) : QTableView(parent), screen_(screen)
    {
        // Without tracking, Qt sends move events only while a button is held, and the thumbnail
        // popover would not open under a resting hand.
        setMouseTracking(true);
    }

    // A view laid over the rows (not inside the viewport, which scrolls its children), centred on the table.
    void setOverlay(QWidget* overlay)
    {
        // The overlay must be a child of this view, not of its viewport: updateGeometries places
        // it in the view's coordinates.
        overlay_ = overlay;
        // Clicks, right clicks and the wheel pass through the overlay to the table underneath.
        overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Called by hand once, as Qt next calls it only when the table's layout changes; until
        // then the overlay would keep its default geometry.
        updateGeometries();
    }

    // Adds the popover's upkeep to the base behaviour. In this screen the model passed in is the
    // sorting proxy, so the signals below speak of the rows as they are shown.
    void setModel(QAbstractItemModel* model) override
    {
        QTableView::setModel(model);
        // A row that moves or goes takes its popover with it.
        connect(model, &QAbstractItemModel::modelReset, this, &FileTableView::hidePopover);
        // Sorting by a header click arrives here: the proxy reorders its rows with layoutChanged
        // and no reset, so another file may now lie under the popover.
        connect(model, &QAbstractItemModel::layoutChanged, this, &FileTableView::hidePopover);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &FileTableView::hidePopover);
    }

protected:
    // Watches the viewport's events before the table handles them. Positions that arrive here are
    // in viewport coordinates, which indexAt and visualRect in hover expect too.
    bool viewportEvent(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove:
            hover(static_cast<QMouseEvent*>(event)->position().toPoint());
            break;
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
            // A press may begin a drag or a selection and the wheel moves the rows, so the popover
            // makes way before the table acts on either.
            hidePopover();
            break;
        default:
            break;
        }
        // The base class still gets the event whatever the popover did with it; selecting,
        // dragging and scrolling depend on that.
        return QTableView::viewportEvent(event);
    }

    void updateGeometries() override
    {
        QTableView::updateGeometries();
        // The viewport's geometry is given relative to this view and leaves out the header, so the
        // overlay covers the rows while the header stays clickable. The pointer is still null when
        // the model is first set, hence the test.
        if (overlay_) overlay_->setGeometry(viewport()->geometry());
    }

    void scrollContentsBy(int dx, int dy) override
    {
        // The popover is placed in screen coordinates and does not travel with the rows, so it
        // goes before they move. This also catches scrolling by keyboard or scroll bar, which
        // sends no wheel event.
        hidePopover();
        QTableView::scrollContentsBy(dx, dy);
    }

    void hideEvent(QHideEvent* event) override
    {
        // The stack hides the table when it turns to another page; the popover must not stay
        // behind over that page.
        hidePopover();
        QTableView::hideEvent(event);
    }

    // Delete asks to delete the model's selection, files a search hides included, as the toolbar's
    // button does; Return shows the current file.
    void keyPressEvent(QKeyEvent* event) override
    {
        const auto& selection = screen_.model().selection();
        if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
            // The ids are copied into a vector, because the confirmation is answered later and the
            // model's selection may have changed by then.
            screen_.askToDelete(std::vector<std::string>(selection.begin(), selection.end()));
            return;
        }
        // The space bar shows the selection's first file; with nothing selected it is the window's.
        if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
            const auto* item = selection.empty() ? nullptr : screen_.model().item(*selection.begin());
            // An ignored key goes on to the parent widgets; accepting it here would swallow the
            // space bar although there is nothing to show.
            if (!item) return event->ignore();
            // A file whose audio was deleted takes the key and opens nothing.
            if (!item->audioDeleted) screen_.openItem(*item);
            return;
        }
        QTableView::keyPressEvent(event);
    }

    // The drag starts at once; the files are fetched when the receiver asks for them.
    void startDrag(Qt::DropActions) override
    {
        std::vector<CloudFileDrag> drags;
        // Takes the rows selected in the table, not the model's whole selection: a selected file
        // that the search hides is left out of the drag, while the Delete key includes it.
        for (const auto& item : screen_.selectedItems()) drags.push_back(CloudFileDrag::of(item, screen_.model().context().tenant.tenant));
        auto data = screen_.dragData(drags);
        // dragData gives null when there are no files, so no empty drag starts.
        if (!data) return;
        auto* drag = new QDrag(this);
        // QDrag takes ownership of the mime data, which is why the unique pointer lets go of it
        // here.
        drag->setMimeData(data.release());
        // Blocks in Qt's drag loop until the drop or its cancelling. Copy is the only action
        // offered, so a receiver cannot ask for the stored file to be moved away.
        drag->exec(Qt::CopyAction);
    }

private:
    // Only a loaded thumbnail, never the placeholder, opens the larger picture.
    void hover(const QPoint& point)
    {
        const QModelIndex index = indexAt(point);
        // The rectangle has the icon size and is centred in the cell. In a cell of 56 by 40 whose
        // corner is at 0,0, the 40 by 30 icon spans x 8 to 47 and y 5 to 34, so a pointer at x 4
        // is beside it and opens nothing. Over no cell the index has column -1, which fails the
        // column test below and leaves the picture invalid.
        QRect thumbnail(QPoint(), iconSize());
        if (index.isValid()) thumbnail.moveCenter(visualRect(index).center());
        const QVariant picture = index.column() == FileTableModel::preview && thumbnail.contains(point)
                                     ? index.data(FileTableModel::thumbnailRole)
                                     : QVariant();
        // One exit covers no cell, another column, the margin round the thumbnail, and an image
        // that is still loading: the role gives an invalid value for each.
        if (!picture.isValid()) return hidePopover();
        const QString id = index.data(FileTableModel::idRole).toString();
        // Moves within one thumbnail arrive in a stream; the popover is left as it stands instead
        // of being placed anew for each of them.
        if (popover_ && popover_->isVisible() && hovered_ == id) return;
        // Made at the first hover and reused after that; this view owns it.
        if (!popover_) popover_ = new ThumbnailPopover(this);
        hovered_ = id;
        // The thumbnail's corner is turned from viewport to screen coordinates, and the layout
        // direction goes along for languages written right to left.
        popover_->showBeside(picture.value<QPixmap>(), QRect(viewport()->mapToGlobal(thumbnail.topLeft()), thumbnail.size()),
                             layoutDirection());
    }

    void hidePopover()
    {
        // Forgetting the id together with hiding keeps the two in step, so a return to the same
        // thumbnail opens the popover again.
        hovered_.clear();
        if (popover_) popover_->hide();
    }

    FilesContent& screen_;
    // A QPointer turns null when its widget is destroyed, so the tests in updateGeometries and
    // hidePopover hold for a widget that went first.
    QPointer<QWidget> overlay_;
    QPointer<ThumbnailPopover> popover_;
    // The id of the file whose picture the popover shows, empty while it is hidden.
    QString hovered_;
};

} // namespace

// Builds the widgets without most of their texts, then connects the model, then calls retranslate,
// which fills in the texts and ends in refresh. That call has to stay near the end: both methods
// use widgets from every part of the constructor without testing for null. The model is shared,
// because a drag's mime data is given it as well.
FilesContent::FilesContent(std::shared_ptr<FilesModel> model, Inputs inputs, L10n& l10n, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), l10n_(l10n), model_(std::move(model))
{
    setObjectName(QStringLiteral("filesContent"));
    // Needed for the drag events at the bottom of this file to arrive at all.
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 6);
    // The kind picker: its title is not shown, but names the pair for assistive technology.
    auto* kinds = new QWidget(this);
    kinds->setObjectName(QStringLiteral("filesKindPicker"));
    kinds->setAccessibleName(qt(l10n_.text("SHARED.NAVIGATION.BESTANDSBEHEER")));
    auto* kindsLayout = new QHBoxLayout(kinds);
    kindsLayout->setContentsMargins(0, 0, 0, 0);
    kindsLayout->setSpacing(0);
    documents_ = new QToolButton(kinds);
    images_ = new QToolButton(kinds);
    for (auto* kind : {documents_, images_}) {
        kind->setCheckable(true);
        // Exclusive buttons are grouped by their common parent, which is why the two sit in a
        // widget of their own: one is checked at a time, and other buttons of the screen stay out
        // of it.
        kind->setAutoExclusive(true);
        kind->setToolButtonStyle(Qt::ToolButtonTextOnly);
        kindsLayout->addWidget(kind);
    }
    bar->addWidget(kinds);
    // Checked before the signal is connected, so building the screen does not itself set the
    // model's kind.
    documents_->setChecked(true);
    // One connection serves both buttons. Pressing the images button unchecks this one, which
    // toggles with false and selects the images; pressing this one toggles with true.
    connect(documents_, &QToolButton::toggled, this, [this](bool on) {
        model_->setKind(on ? FilesModel::Kind::files : FilesModel::Kind::images);
    });
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("filesSearch"));
    search_->setClearButtonEnabled(true);
    search_->addAction(symbolIcon("magnifyingglass"), QLineEdit::LeadingPosition);
    // Runs for each change of the text, the clear button's included, so an emptied field lifts the
    // search again.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { model_->setSearch(text.toStdString()); });
    bar->addWidget(search_, 1);
    upload_ = new QPushButton(symbolIcon("arrow.up.doc"), QString(), this);
    connect(upload_, &QPushButton::clicked, this, &FilesContent::chooseFiles);
    // A shortcut on this widget works wherever the focus is in its window, so the keys open the
    // file chooser from the table and the search field alike.
    auto* shortcut = new QShortcut(QKeySequence::Open, this);
    connect(shortcut, &QShortcut::activated, this, &FilesContent::chooseFiles);
    filter_ = new QToolButton(this);
    filter_->setPopupMode(QToolButton::InstantPopup);
    // The menu starts empty; retranslate fills it, and fills it anew whenever the language or the
    // chosen source changes.
    filter_->setMenu(new QMenu(filter_));
    download_ = new QPushButton(symbolIcon("arrow.down.circle"), QString(), this);
    download_->setObjectName(QStringLiteral("filesDownload"));
    connect(download_, &QPushButton::clicked, this, &FilesContent::downloadSelection);
    driveButton_ = new QPushButton(symbolIcon("icloud.and.arrow.up"), QString(), this);
    driveButton_->setObjectName(QStringLiteral("filesDriveUpload"));
    connect(driveButton_, &QPushButton::clicked, this, [this] {
        // The whole selection goes along, files hidden by the search included, as with the delete
        // button.
        requestDriveUpload(std::vector<std::string>(model_->selection().begin(), model_->selection().end()));
    });
    delete_ = new QPushButton(symbolIcon("trash"), QString(), this);
    connect(delete_, &QPushButton::clicked, this, [this] {
        askToDelete(std::vector<std::string>(model_->selection().begin(), model_->selection().end()));
    });
    for (QWidget* button : std::initializer_list<QWidget*>{upload_, filter_, download_, driveButton_, delete_}) bar->addWidget(button);
    layout->addLayout(bar);

    // While a drive's connector signs in through the browser.
    driveWaiting_ = new QWidget(this);
    // Built here but shown in the status line, whose layout adopts it further down. The names of
    // its text and its button are working parts: retranslate and the font loop find the two by
    // name and use the result untested, so a renamed child must be renamed there as well.
    driveWaiting_->setObjectName(QStringLiteral("filesDriveWaiting"));
    auto* waitingLine = new QHBoxLayout(driveWaiting_);
    waitingLine->setContentsMargins(0, 0, 0, 0);
    waitingLine->setSpacing(10);
    auto* waitingBusy = new QProgressBar(driveWaiting_);
    // An empty range makes the bar run without end, as the length of a sign-in is not known.
    waitingBusy->setRange(0, 0);
    waitingBusy->setTextVisible(false);
    waitingBusy->setFixedSize(40, 10);
    waitingLine->addWidget(waitingBusy);
    auto* waitingText = new QLabel(driveWaiting_);
    waitingText->setObjectName(QStringLiteral("filesDriveWaitingText"));
    waitingLine->addWidget(waitingText);
    auto* stopWaiting = new QPushButton(driveWaiting_);
    stopWaiting->setObjectName(QStringLiteral("filesDriveCancelSignIn"));
    connect(stopWaiting, &QPushButton::clicked, this, &FilesContent::cancelDriveAuthorization);
    waitingLine->addWidget(stopWaiting);
    // Stays hidden until refresh finds that the model is waiting for a sign-in.
    driveWaiting_->hide();

    uploads_ = new UploadList(*model_, l10n_, this);
    layout->addWidget(uploads_);

    // The order in which pages join this stack is fixed: refresh turns to them by number, 0 for
    // the table, 1 for the empty state and 2 for loading. The error page comes last and is reached
    // by its pointer.
    pages_ = new QStackedWidget(this);
    auto* table = new FileTableView(*this, pages_);
    table_ = table;
    table_->setObjectName(QStringLiteral("fileTable"));
    rows_ = new FileTableModel(*model_, l10n_, this);
    sorted_ = new FileSortProxy(this);
    // The table's rows are the proxy's rows. Whoever wants a record from rows_ must pass the index
    // through mapToSource first, or gets another file once the table is sorted.
    sorted_->setSourceModel(rows_);
    // Must come before the connections to selectionModel below, because setting a model gives the
    // view a new selection model.
    table_->setModel(sorted_);
    table_->setSortingEnabled(true);
    table_->sortByColumn(FileTableModel::date, Qt::DescendingOrder);
    // A header click sorts by that column alone, so the model's visible list is the table's order.
    connect(table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
        using Key = FilesModel::SortKey;
        // Stands in the order of the table's Column values and is indexed by them: a click on the
        // date column, number 4, gives created. A new or moved column needs its key moved here
        // too. The test below matters because the header reports -1 when no column is sorted.
        const Key keys[] = {Key::contentType, Key::name, Key::uploaded, Key::expires, Key::created};
        if (column >= 0 && column < FileTableModel::columns)
            model_->setSortOrder({{keys[column], order == Qt::DescendingOrder}});
    });
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setDragEnabled(true);
    // The table itself takes no drops, so files dragged over it reach this screen's own drop
    // handling.
    table_->setDragDropMode(QAbstractItemView::DragOnly);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    // The same size is used by the popover's hit test, which centres it in the preview cell.
    table_->setIconSize(QSize(40, 30));
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(40);
    // The stretched name column absorbs what the others leave, so the table fills its width
    // without a gap at the end.
    table_->horizontalHeader()->setSectionResizeMode(FileTableModel::name, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(FileTableModel::preview, QHeaderView::Fixed);
    // The source, expiry and date columns at their ideal widths, or their titles' where a language
    // writes those longer; the name takes the rest.
    for (const auto& [column, width] : {std::pair{FileTableModel::source, 56}, {FileTableModel::expires, 110}, {FileTableModel::date, 170}})
        table_->horizontalHeader()->resizeSection(column, std::max(width, table_->horizontalHeader()->sectionSizeHint(column)));
    // Dragged narrower than its least width, a column springs back to it.
    connect(table_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        const int least = FileTableModel::minimumWidth(column);
        // Resizing inside the signal raises it once more. With a least width of 100, a drag to 80
        // sets 100; the nested call sees 100, which is not less, and the exchange ends there.
        if (width < least) table_->horizontalHeader()->resizeSection(column, least);
        // A notice under a name takes a second line when the column narrows.
        if (column == FileTableModel::name) table_->resizeRowsToContents();
    });
    // Each row as tall as its name cell's lines need, 40 at least.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->setWordWrap(false);
    // A view does not take ownership of its delegates, so the table is made the parent to have it
    // deleted in time.
    table_->setItemDelegateForColumn(FileTableModel::name, new FileNameCell(table_));
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QTableView::customContextMenuRequested, this, [this](const QPoint& point) {
        const QModelIndex index = table_->indexAt(point);
        if (!index.isValid()) return;
        // A right click outside the selection acts on the clicked row alone; a click inside it
        // keeps the several selected files for the menu.
        if (!table_->selectionModel()->isRowSelected(index.row(), {})) table_->selectRow(index.row());
        std::vector<std::string> ids;
        // Collected after the selection was settled above. These are the rows seen in the table,
        // so the menu does not touch files that the search hides.
        for (const auto& item : selectedItems()) ids.push_back(item.id);
        auto* menu = contextMenu(ids);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // popup returns at once, so the menu must outlive this handler; it deletes itself when it
        // closes.
        menu->popup(table_->viewport()->mapToGlobal(point));
    });
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // A file whose audio was deleted opens nothing.
        if (const auto* item = rows_->item(sorted_->mapToSource(index).row()); item && !item->audioDeleted)
            openItem(*item);
    });
    // Rows laid out anew (a file came or went, the search changed) show the model's selection again;
    // the view's own reset would drop it from sight while the toolbar still acts on it.
    connect(sorted_, &QAbstractItemModel::modelReset, this, [this] {
        // Rebuilt by id, as row numbers from before the reset mean nothing afterwards. This runs
        // after the view's own reset, whose connection was made earlier, in setModel; the other
        // way round the view would drop the rows again.
        QItemSelection kept;
        for (int row = 0; row < sorted_->rowCount(); ++row) {
            const QModelIndex first = sorted_->index(row, 0);
            if (model_->selection().contains(first.data(FileTableModel::idRole).toString().toStdString()))
                kept.select(first, sorted_->index(row, FileTableModel::columns - 1));
        }
        if (kept.isEmpty()) return;
        // The flag keeps the handler below quiet while rows are reselected. With three files
        // selected and a search that leaves one in view, that handler would otherwise write the
        // single visible file back and lose the other two.
        restoringSelection_ = true;
        table_->selectionModel()->select(kept, QItemSelectionModel::ClearAndSelect);
        restoringSelection_ = false;
    });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Files filtered out of view stay selected in the model.
        if (restoringSelection_) return;
        std::set<std::string> ids;
        for (const auto& item : selectedItems()) ids.insert(item.id);
        // A change made by the person replaces the model's selection with the selected rows in
        // view; a file that was selected but hidden drops out at that moment.
        model_->setSelection(std::move(ids));
    });
    connect(model_.get(), &FilesModel::selectionChanged, this, [this] {
        // Of the model's own changes only an emptied selection is carried back to the table. The
        // test for a present selection keeps the two handlers from answering each other without
        // need.
        if (model_->selection().empty() && table_->selectionModel()->hasSelection()) table_->clearSelection();
        refresh();
    });
    pages_->addWidget(table_);

    // Nothing matches the search or the source filter: the search-without-results view, with the search text.
    noResults_ = new QWidget(table_);
    // A child of the table rather than a page of the stack: the header stays in place and usable
    // while no row matches.
    noResults_->setObjectName(QStringLiteral("filesNoResults"));
    auto* noResultsLayout = new QVBoxLayout(noResults_);
    noResultsLayout->addStretch(1);
    auto* noResultsSymbol = new QLabel(noResults_);
    showSymbol(noResultsSymbol, "magnifyingglass", 40, QPalette::PlaceholderText);
    noResultsLayout->addWidget(noResultsSymbol, 0, Qt::AlignCenter);
    noResultsTitle_ = new QLabel(noResults_);
    noResultsTitle_->setObjectName(QStringLiteral("filesNoResultsTitle"));
    noResultsTitle_->setFont(titleFontOf(*noResultsTitle_));
    noResultsTitle_->setAlignment(Qt::AlignCenter);
    noResultsTitle_->setWordWrap(true);
    // The title quotes the search text, which must appear as typed; with automatic detection a
    // search such as <b>x</b> could be read as markup.
    noResultsTitle_->setTextFormat(Qt::PlainText);
    noResultsLayout->addWidget(noResultsTitle_);
    noResultsHint_ = new QLabel(noResults_);
    noResultsHint_->setAlignment(Qt::AlignCenter);
    noResultsHint_->setWordWrap(true);
    noResultsHint_->setForegroundRole(QPalette::PlaceholderText);
    noResultsLayout->addWidget(noResultsHint_);
    noResultsLayout->addStretch(1);
    noResults_->hide();
    table->setOverlay(noResults_);

    auto* empty = new QWidget(pages_);
    empty->setObjectName(QStringLiteral("filesEmptyState"));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    // Gets its picture in refresh, since it depends on whether files or images are listed.
    emptySymbol_ = new QLabel(empty);
    emptySymbol_->setObjectName(QStringLiteral("filesEmptySymbol"));
    emptyLayout->addWidget(emptySymbol_, 0, Qt::AlignCenter);
    emptyTitle_ = new QLabel(empty);
    emptyTitle_->setFont(titleFontOf(*emptyTitle_));
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyHint_ = new QLabel(empty);
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setWordWrap(true);
    chooseFiles_ = new QPushButton(empty);
    chooseFiles_->setDefault(true);
    connect(chooseFiles_, &QPushButton::clicked, this, &FilesContent::chooseFiles);
    emptyLayout->addWidget(emptyTitle_);
    emptyLayout->addWidget(emptyHint_);
    emptyLayout->addWidget(chooseFiles_, 0, Qt::AlignCenter);
    emptyLayout->addStretch(1);
    pages_->addWidget(empty);
    // Until the first answer arrives the list says it is loading rather than showing no files.
    auto* loading = new QWidget(pages_);
    loading->setObjectName(QStringLiteral("filesLoading"));
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    auto* spinner = new QProgressBar(loading);
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(160);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    loadingText_ = new QLabel(loading);
    loadingText_->setAlignment(Qt::AlignCenter);
    loadingLayout->addWidget(loadingText_);
    loadingLayout->addStretch(1);
    // The third page, number 2, which refresh counts on.
    pages_->addWidget(loading);
    failed_ = new UnavailableView(pages_);
    failed_->setObjectName(QStringLiteral("filesLoadError"));
    pages_->addWidget(failed_);
    // The pages take the height that the bar, the uploads and the status line leave.
    layout->addWidget(pages_, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    // The status line: one line in a smaller, secondary text, led by what is running or done.
    auto* statusLine = statusLine_ = new FilesStatusLine(this);
    statusLine->setObjectName(QStringLiteral("filesStatusLine"));
    auto* statusRow = new QHBoxLayout(statusLine);
    statusRow->setContentsMargins(12, 6, 12, 6);
    statusRow->setSpacing(10);
    statusBusy_ = new QProgressBar(statusLine);
    statusBusy_->setRange(0, 0);
    statusBusy_->setTextVisible(false);
    statusBusy_->setFixedSize(40, 10);
    statusRow->addWidget(statusBusy_);
    statusSymbol_ = new QLabel(statusLine);
    statusSymbol_->setObjectName(QStringLiteral("filesStatusSymbol"));
    statusRow->addWidget(statusSymbol_);
    status_ = new QLabel(statusLine);
    status_->setObjectName(QStringLiteral("filesStatus"));
    // Notices and activities come from the model and are shown letter for letter, never as markup.
    status_->setTextFormat(Qt::PlainText);
    statusRow->addWidget(status_);
    // Takes the waiting line over from this screen as a child of the status line, beside the
    // status text that it replaces during a sign-in.
    statusRow->addWidget(driveWaiting_);
    statusRow->addStretch(1);
    QFont callout = statusLine->font();
    callout.setPointSizeF(callout.pointSizeF() * 0.92);
    for (auto* part : std::initializer_list<QWidget*>{status_, driveWaiting_->findChild<QLabel*>(QStringLiteral("filesDriveWaitingText"))}) {
        part->setFont(callout);
        part->setForegroundRole(QPalette::PlaceholderText);
    }
    layout->addWidget(statusLine);
    // Laid over the whole screen rather than into the layout; dragEnterEvent gives it its size and
    // lifts it to the top.
    dropHighlight_ = new DropHighlight(this);

    // The handlers for items, notice and activity need no detail of the change: refresh works
    // everything out from the model again, so the order of the signals does not matter.
    connect(model_.get(), &FilesModel::itemsChanged, this, &FilesContent::refresh);
    connect(model_.get(), &FilesModel::noticeChanged, this, &FilesContent::refresh);
    connect(model_.get(), &FilesModel::activityChanged, this, &FilesContent::refresh);
    // The strip draws the uploads; the screen shows it only while there are any.
    connect(model_.get(), &FilesModel::uploadsChanged, this, [this] { uploads_->setVisible(!model_->uploads().empty()); });
    connect(model_.get(), &FilesModel::alertChanged, this, [this] {
        // Also ends the handler when the box below sets the alert back to none.
        if (!model_->alert()) return;
        // A later failure while the alert is open replaces its message.
        if (auto* open = findChild<QMessageBox*>(QStringLiteral("filesAlert")); open && open->isVisible())
            return open->setText(qt(*model_->alert()));
        auto* box = new QMessageBox(QMessageBox::Warning, qt(l10n_.text("COMMON.ERROR")), qt(*model_->alert()), QMessageBox::NoButton, this);
        // The name marks the box as the open alert, and the lookup above finds it by that name.
        box->setObjectName(QStringLiteral("filesAlert"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setEscapeButton(box->addButton(qt(l10n_.text("COMMON.CLOSE")), QMessageBox::RejectRole));
        connect(box, &QMessageBox::finished, this, [this, box] {
            // Deletion happens later, in the event loop. Without its name the closing box cannot
            // be found by a new alert that arrives in between and would write its message into it.
            box->setObjectName(QString());
            model_->setAlert(std::nullopt);
        });
        // open returns at once, so uploads and other signals go on while the message stands.
        box->open();
    });
    connect(model_.get(), &FilesModel::driveLinksChanged, this, &FilesContent::refresh);
    connect(model_.get(), &FilesModel::driveAuthorizingChanged, this, &FilesContent::refresh);
    connect(model_.get(), &FilesModel::driveConsentChanged, this, &FilesContent::askDriveConsent);
    connect(&l10n_, &L10n::changed, this, &FilesContent::retranslate);
    // Fills the texts for the first time. Later runs come from a language change or from a choice
    // in the source menu.
    retranslate();
    // Uploads may already be running in the model when this screen is built, and no signal would
    // announce them.
    uploads_->setVisible(!model_->uploads().empty());
}

FilesContent::~FilesContent() = default;

void FilesContent::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The links decide whether files can go to a drive; they are read again each time the list shows.
    model_->loadDriveLinks();
}

bool FilesContent::canUploadToDrive() const
{
    // The toolbar button and the context menu both ask here, so they agree: documents can go to a
    // drive, images cannot, and at least one drive must be linked.
    return model_->kind() == FilesModel::Kind::files && !model_->driveLinks().empty();
}

void FilesContent::requestDriveUpload(const std::vector<std::string>& ids)
{
    if (ids.empty()) return;
    // Tested again here although the button is hidden without links, as a link may have gone
    // between opening a menu and choosing from it.
    if (model_->driveLinks().empty()) return model_->setAlert(l10n_.text("BESTANDSBEHEER.DRIVE_NO_ACTIVE_CONNECTION"));
    // Each request gets an id of its own, by which the closing of a sheet is matched to the
    // request it belongs to.
    driveUpload_ = DriveUploadRequest{QUuid::createUuid(), ids};
    presentDriveUpload();
}

void FilesContent::presentDriveUpload()
{
    // One sheet per request: a newer request replaces the sheet of an older one.
    if (driveSheet_) driveSheet_->close();
    // Still set at this point: closing the older sheet runs its finished handler, but that one
    // compares ids and leaves the newer request alone. The copy also keeps the ids for the
    // callback, whatever happens to the member.
    const DriveUploadRequest request = *driveUpload_;
    // A guarded pointer, so the sheet's callback does not itself keep the model alive and does
    // nothing once the model is gone.
    QPointer<FilesModel> model(model_.get());
    auto* sheet = new DriveUploadSheet(model_->driveLinks(), l10n_, [model, ids = request.ids](const DriveLink& link) {
        // The upload is the model's: closing the sheet does not stop it.
        if (model) model->uploadToDrive(ids, link);
    }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, id = request.id] {
        // Without the comparison, a sheet closing late would erase the request of the sheet that
        // replaced it.
        if (driveUpload_ && driveUpload_->id == id) driveUpload_.reset();
    });
    driveSheet_ = sheet;
    sheet->open();
}

void FilesContent::askDriveConsent()
{
    const auto& pending = model_->driveConsent();
    // Comes here too when the consent was cleared, and then has nothing to ask. While one dialog
    // stands, a second signal opens no other.
    if (!pending || findChild<QMessageBox*>(QStringLiteral("driveConsent"))) return;
    // A copy, as the model's own value is cleared before the answer is carried out; it also ties
    // the answer to the consent that was on screen.
    const FilesModel::DriveConsent consent = *pending;
    const TranslationParameters provider{{"provider", consent.required.provider}};
    auto* dialog = new QMessageBox(QMessageBox::NoIcon, qt(l10n_.text("MCP.CONSENT.TITLE", provider)),
                                   qt(DriveUpload::consentMessage(consent.required, DesktopBrand::current(), l10n_)), QMessageBox::NoButton, this);
    dialog->setObjectName(QStringLiteral("driveConsent"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* proceed = dialog->addButton(qt(l10n_.text("MCP.CONSENT.CONTINUE", provider)), QMessageBox::AcceptRole);
    dialog->addButton(qt(l10n_.text("MCP.CONSENT.CANCEL")), QMessageBox::RejectRole);
    connect(dialog, &QMessageBox::finished, this, [this, dialog, proceed, consent] {
        // Closing by any button drops the waiting files; Continue carries the consent it showed.
        model_->clearDriveConsent();
        // Runs after the clearing and works from the copy. Escape or the close button do not count
        // as Continue, so they end the request.
        if (dialog->clickedButton() == proceed) model_->continueDriveConsent(consent);
    });
    dialog->open();
}

// Sets the texts that depend on the language, rebuilds the source menu and ends in refresh. A
// widget with a fixed text belongs in here rather than in the constructor, or it keeps the old
// language after a change.
void FilesContent::retranslate()
{
    documents_->setText(qt(l10n_.text("COMMON.FILES")));
    documents_->parentWidget()->setAccessibleName(qt(l10n_.text("SHARED.NAVIGATION.BESTANDSBEHEER")));
    images_->setText(qt(l10n_.text("COMMON.IMAGES")));
    search_->setPlaceholderText(qt(l10n_.text("COMMON.FILTER")));
    table_->setAccessibleName(qt(l10n_.text("SHARED.NAVIGATION.BESTANDSBEHEER")));
    dropHighlight_->setText(qt(l10n_.text("MEDIA.DROP_FILES_TITLE")));
    loadingText_->setText(qt(l10n_.text("DASHBOARD.BESTANDEN.MESSAGES.LOADING")));
    upload_->setText(qt(l10n_.text("COMMON.UPLOAD")));
    // The keys are appended in the desktop's own spelling, for example Ctrl+O in brackets, and
    // come from the same standard key as the shortcut itself.
    upload_->setToolTip(qt(l10n_.text("DASHBOARD.BESTANDEN.UPLOAD_TOOLTIP")) + QStringLiteral(" (") +
                        QKeySequence(QKeySequence::Open).toString(QKeySequence::NativeText) + u')');
    driveButton_->setText(qt(l10n_.text("BESTANDSBEHEER.DRIVE_UPLOAD")));
    driveButton_->setToolTip(driveButton_->text());
    driveWaiting_->findChild<QLabel*>(QStringLiteral("filesDriveWaitingText"))->setText(qt(l10n_.text("NATIVE.SETTINGS.OAUTH_WAITING")));
    driveWaiting_->findChild<QPushButton*>(QStringLiteral("filesDriveCancelSignIn"))->setText(qt(l10n_.text("COMMON.CANCEL")));
    filter_->setText(qt(l10n_.text("COMMON.FILTER")));
    filter_->setToolTip(filter_->text());
    filter_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* menu = filter_->menu();
    // The entries are made anew each time; without clearing, a second run would add the three
    // sources again below the first.
    menu->clear();
    // A group is exclusive by default, so one source carries the check mark.
    auto* group = new QActionGroup(menu);
    const std::pair<FilesModel::SourceFilter, const char*> sources[] = {
        {FilesModel::SourceFilter::all, "NATIVE.FILES.SOURCE_ALL"},
        {FilesModel::SourceFilter::generated, "DASHBOARD.BESTANDEN.TOOLTIPS.AI_GENERATED"},
        {FilesModel::SourceFilter::uploaded, "DASHBOARD.BESTANDEN.TOOLTIPS.UPLOADED"},
    };
    menu->addSection(qt(l10n_.text("DASHBOARD.BESTANDEN.TABLE_HEADERS.SOURCE")));
    for (const auto& [source, key] : sources) {
        auto* action = menu->addAction(qt(l10n_.text(key)));
        action->setCheckable(true);
        action->setChecked(model_->source() == source);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, source = source] {
            model_->setSource(source);
            retranslate();
        });
    }
    // A filled symbol says that a source filter narrows the list.
    filter_->setIcon(symbolIcon(model_->source() == FilesModel::SourceFilter::all ? "line.3.horizontal.decrease.circle"
                                                                                  : "line.3.horizontal.decrease.circle.fill"));
    delete_->setText(qt(l10n_.text("COMMON.DELETE")));
    delete_->setToolTip(qt(l10n_.text("COMMON.DELETE")) + QStringLiteral(" (") +
                        QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText) + u')');
    emptyHint_->setText(qt(l10n_.text("MEDIA.DROP_FILES_HINT")) + u'\n' + qt(l10n_.text("MEDIA.CENTRAL_STORAGE_DESCRIPTION")));
    emptyTitle_->setText(qt(l10n_.text("MEDIA.DROP_FILES_TITLE")));
    chooseFiles_->setText(qt(l10n_.text("MEDIA.CHOOSE_FILES")));
    // Needed last: the download button, the status line and the no-results texts are put into
    // words there and would stay in the previous language.
    refresh();
}

// Derives what is enabled, visible and written from the model's present state and keeps no memory
// of the last run, so it can be called at any time and as often as needed. A new piece of state
// needs its signal connected to it in the constructor.
void FilesContent::refresh()
{
    // Two files or more are saved as a ZIP, and the button says so; with one file or none it
    // speaks of a single download.
    const bool several = model_->selection().size() >= 2;
    const auto downloadText = qt(l10n_.text(several ? "BESTANDSBEHEER.DOWNLOAD_ZIP" : "BESTANDSBEHEER.DOWNLOAD_FILE"));
    download_->setText(downloadText);
    download_->setToolTip(downloadText);
    // Counts the model's selection, hidden files included, and is off while an operation runs. The
    // download, drive and delete buttons share it.
    const bool usable = !model_->selection().empty() && !model_->activity();
    download_->setEnabled(usable);
    driveButton_->setVisible(canUploadToDrive());
    // While a drive's connector signs in, the model takes no new drive upload: no sheet that leads nowhere.
    driveButton_->setEnabled(usable && !model_->driveAuthorizing());
    delete_->setEnabled(usable);
    // Looks at the listed files before search and source filter narrow them. Before the first
    // answer, or after a failed one, an empty list proves nothing and does not count.
    const bool empty = model_->loaded() && model_->items().empty() && !model_->loadError();
    if (const auto& error = model_->loadError()) {
        failed_->show("exclamationmark.triangle", qt(l10n_.text("COMMON.ERROR")), qt(*error));
        pages_->setCurrentWidget(failed_);
    } else {
        // The numbers follow the order of addWidget in the constructor: loading 2, empty 1, table
        // 0. An error was dealt with above and wins over all three.
        pages_->setCurrentIndex(!model_->loaded() ? 2 : empty ? 1 : 0);
    }
    // There are files, but none passes the filters: with 12 items and 0 rows this holds, with 0
    // items the empty page shows instead. The table is then the current page, so the overlay has
    // its place.
    const bool noneMatch = model_->loaded() && !model_->loadError() && !empty && rows_->rowCount() == 0;
    if (noneMatch) {
        const auto& search = model_->search();
        // With no search text it is the source filter that hid the files, and the title has no
        // text to quote.
        noResultsTitle_->setText(qt(search.empty() ? l10n_.text("COMMON.NO_RESULTS")
                                                   : l10n_.text("NATIVE.SEARCH.NO_RESULTS_FOR", {{"search", search}})));
        noResultsHint_->setText(qt(l10n_.text("NATIVE.SEARCH.TRY_ANOTHER")));
    }
    noResults_->setVisible(noneMatch);
    // The first column shows a file's icon, or an image's thumbnail, which needs more room.
    // Its fixed width is an icon's 40 (a thumbnail's 56) points; only where this desktop's header font and
    // margins need more for the title does it widen, so the title is never cut to an unreadable stub.
    table_->setColumnWidth(FileTableModel::preview, std::max(model_->kind() == FilesModel::Kind::images ? 56 : 40,
                                                             table_->horizontalHeader()->sectionSizeHint(FileTableModel::preview)));
    showSymbol(emptySymbol_, model_->kind() == FilesModel::Kind::images ? "photo.on.rectangle" : "doc.on.doc", 48, QPalette::PlaceholderText);

    // A sign-in awaited in the browser comes first, then a running operation, then a notice.
    const bool authorizing = model_->driveAuthorizing();
    // The sign-in line and the status text exclude each other, as both use the same place in the
    // row.
    driveWaiting_->setVisible(authorizing);
    status_->setVisible(!authorizing);
    statusBusy_->setVisible(!authorizing && model_->activity());
    // The check mark stands for something finished, so it waits until no operation runs, even if a
    // notice is already there.
    const bool noticed = !authorizing && !model_->activity() && model_->notice();
    if (noticed) statusSymbol_->setPixmap(symbolPixmap("checkmark.circle", 14, QColor(0x34, 0xa8, 0x53), devicePixelRatioF()));
    statusSymbol_->setVisible(noticed);
    // Chosen in order: the running operation, the notice, the selection, the count of files. With
    // neither operation nor notice and 3 files selected it reads 3 followed by the words; once
    // they are deselected, the count of rows returns.
    QString status;
    if (model_->activity())
        status = qt(*model_->activity());
    else if (model_->notice())
        status = qt(*model_->notice());
    else if (const auto selected = model_->selection().size(); selected > 0)
        // The number, then its words; the several-files words take the form their number asks for.
        status = QString::number(selected) + u' ' +
                 qt(selected == 1 ? l10n_.text("BESTANDSBEHEER.FILE_SELECTED")
                                  : l10n_.countText("BESTANDSBEHEER.FILES_SELECTED", static_cast<std::int64_t>(selected)));
    else {
        // The count's plural group holds the one-file text as its "one" form, so languages with
        // several plural forms take the right one as well.
        const auto shown = sorted_->rowCount();
        // Counts the rows in view, so a search lowers the number. Unlike the selection above, no
        // number is put in front here.
        status = qt(l10n_.countText("NATIVE.FILES.COUNT", static_cast<std::int64_t>(shown)));
    }
    status_->setText(status);
    // Called last, after the texts and the visibility of the parts are settled, so the line works
    // with the final content.
    statusLine_->contentChanged();
}

// Gives the records selected in the table as copies, so callers may hold them in callbacks while
// the list reloads. Files that are selected in the model but hidden by a filter are missing here;
// use the model's selection where they must count.
std::vector<CloudFileItem> FilesContent::selectedItems() const
{
    std::vector<CloudFileItem> items;
    if (!table_->selectionModel()) return items;
    // Gives one index for each selected row, in the order of the selection, which need not be the
    // order on screen. They are proxy indexes, hence the mapping to the source before the record
    // is looked up.
    for (const auto& index : table_->selectionModel()->selectedRows())
        if (const auto* item = rows_->item(sorted_->mapToSource(index).row())) items.push_back(*item);
    return items;
}

// Builds the menu for the given ids and returns it unopened; the caller shows it and sees to its
// deletion. The entries and their enabled state come from fileMenuEntries, and this method ties
// each to a method of the screen.
QMenu* FilesContent::contextMenu(const std::vector<std::string>& ids)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("fileContextMenu"));
    // Built from the current records: a file deleted meanwhile drops out.
    std::vector<CloudFileItem> items;
    for (const auto& id : ids)
        if (const auto* item = model_->item(id)) items.push_back(*item);
    std::vector<std::string> resolved;
    // Actions on several files use these ids rather than the ones passed in, so an id without a
    // record does not reach the delete, ZIP or drive actions.
    for (const auto& item : items) resolved.push_back(item.id);
    using Action = FileMenuEntry::Action;
    // Without a workspace there is no chat to take the files, and the entries are told so.
    for (const auto& entry : fileMenuEntries(items, canUploadToDrive(), inputs_.workspace != nullptr)) {
        if (entry.action == Action::divider) {
            menu->addSeparator();
            continue;
        }
        auto* action = menu->addAction(qt(l10n_.text(entry.key)) + (entry.ellipsis ? QString(QChar(0x2026)) : QString()));
        // The translation key serves as the name because it stays the same in every language,
        // unlike the text.
        action->setObjectName(QString::fromStdString(entry.key));
        action->setEnabled(entry.enabled);
        // Copied, since the action runs after this method has returned and its list is gone. Needs
        // at least one record, so for an empty list no entry other than a divider may get this
        // far.
        const auto item = items.front();
        std::function<void()> run;
        switch (entry.action) {
        case Action::open:
            run = [this, item] { openItem(item); };
            break;
        case Action::openWithDefaultApp:
            run = [this, item] { openWithDefaultApp(item); };
            break;
        case Action::download: run = [this, item] { download(item); }; break;
        case Action::useInChat: run = [this, items] { useInChat(items); }; break;
        case Action::driveUpload: run = [this, resolved] { requestDriveUpload(resolved); }; break;
        case Action::summary: run = [this, item] { showSummary(item); }; break;
        case Action::regenerate: run = [this, item] { askToRegenerate(item); }; break;
        case Action::autoDelete: run = [this, item] { askToToggleAutoDelete(item); }; break;
        case Action::rename: run = [this, item] { rename(item); }; break;
        case Action::remove: run = [this, resolved] { askToDelete(resolved); }; break;
        case Action::downloadZip: run = [this, resolved] { downloadZip(resolved); }; break;
        // Dividers were handled above; the case keeps the switch complete, so a compiler can warn
        // when a new action is left out.
        case Action::divider: break;
        }
        connect(action, &QAction::triggered, this, std::move(run));
    }
    return menu;
}

void FilesContent::askToDelete(const std::vector<std::string>& ids)
{
    // Asked also while an operation runs: the model itself drops a delete it cannot start then.
    if (ids.empty()) return;
    // Picks both title and message. For three files the message gets the count 3; the text for one
    // file has no number to fill in.
    const bool one = ids.size() == 1;
    confirm(l10n_.text(one ? "DASHBOARD.BESTANDEN.DIALOGS.DELETE_TITLE" : "DASHBOARD.BESTANDEN.DIALOGS.DELETE_MULTIPLE_TITLE"),
            one ? l10n_.text("DASHBOARD.BESTANDEN.DIALOGS.DELETE_MESSAGE")
                : l10n_.text("DASHBOARD.BESTANDEN.DIALOGS.DELETE_MULTIPLE_MESSAGE", {{"count", std::to_string(ids.size())}}),
            l10n_.text("COMMON.DELETE"), QMessageBox::DestructiveRole, [this, ids] { model_->deleteFiles(ids); });
}

void FilesContent::askToRegenerate(const CloudFileItem& item)
{
    confirm(l10n_.text("DASHBOARD.BESTANDEN.DIALOGS.REGENERATE_TITLE"), l10n_.text("DASHBOARD.BESTANDEN.DIALOGS.REGENERATE_MESSAGE"),
            l10n_.text("BESTANDSBEHEER.REGENERATE_FILE"), QMessageBox::AcceptRole, [this, item] { model_->regenerate(item); });
}

void FilesContent::askToToggleAutoDelete(const CloudFileItem& item)
{
    // A file with an expiry date is asked about keeping it, one without about letting it expire,
    // so the question follows the record as it was when the menu was built.
    const bool expiring = item.expires.has_value();
    confirm(l10n_.text(expiring ? "DASHBOARD.BESTANDEN.DIALOGS.TOGGLE_TTL_DISABLE_TITLE" : "DASHBOARD.BESTANDEN.DIALOGS.TOGGLE_TTL_ENABLE_TITLE"),
            l10n_.text(expiring ? "DASHBOARD.BESTANDEN.DIALOGS.TOGGLE_TTL_DISABLE_MESSAGE" : "DASHBOARD.BESTANDEN.DIALOGS.TOGGLE_TTL_ENABLE_MESSAGE"),
            l10n_.text("COMMON.CONFIRM"), QMessageBox::AcceptRole, [this, item] { model_->toggleAutoDelete(item); });
}

// Asks without blocking: it returns while the box is still open, and the callback runs later or
// not at all. What the callback needs must therefore be captured by value, as the callers here do.
void FilesContent::confirm(const std::string& title, const std::string& message, const std::string& action, QMessageBox::ButtonRole role,
                          std::function<void()> then)
{
    auto* box = new QMessageBox(QMessageBox::Question, qt(title), qt(message), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("filesConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* go = box->addButton(qt(action), role);
    go->setObjectName(QStringLiteral("filesConfirm"));
    auto* cancel = box->addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole);
    // Escape and the window's close button cancel.
    box->setEscapeButton(cancel);
    // The dialog closes at once; the model reports the operation's progress and outcome itself.
    connect(box, &QMessageBox::buttonClicked, this, [go, then = std::move(then)](QAbstractButton* button) {
        // Cancel, Escape and the close button arrive as other buttons, so the action runs for the
        // confirming button alone.
        if (button == go) then();
    });
    // A closed dialog is no longer the pending one, even before it is deleted.
    connect(box, &QMessageBox::finished, box, [box] { box->setObjectName(QString()); });
    box->open();
}

void FilesContent::useInChat(const std::vector<CloudFileItem>& items)
{
    // The menu is told when there is no workspace, but this method tests for itself before it uses
    // the pointer.
    if (!inputs_.workspace || items.empty()) return;
    WorkspaceModel::PendingChatFiles files;
    for (const auto& item : items) {
        // Hands over files that are already stored, so they are described by their record and not
        // uploaded again. A record without a content type goes as plain bytes,
        // application/octet-stream.
        CloudFileStore::Uploaded uploaded{item.id,
                                          item.file,
                                          item.storagePath,
                                          item.contentType.empty() ? std::string("application/octet-stream") : item.contentType,
                                          item.type == "images",
                                          item.displayName()};
        files.emplace_back(std::move(uploaded), item.displayName());
    }
    auto* workspace = inputs_.workspace;
    // The files and the cleared project are set before the destination, so whatever opens there
    // can find them. The focus command comes last, when the start screen has been chosen as the
    // place to write.
    workspace->setPendingChatFiles(std::move(files));
    workspace->setCloudProject(std::nullopt);
    workspace->setDestination(Destination{Destination::Kind::start, std::nullopt});
    workspace->setPendingCommand(WorkspaceCommand::focusComposer());
}

void FilesContent::openItem(const CloudFileItem& item)
{
    // The preview needs a file on disk, so the dialog opens in the callback, once the model has
    // the copy. A failure arrives as a text and goes to the alert, with no dialog.
    model_->localCopy(item, [this](std::expected<std::filesystem::path, std::string> local) {
        if (!local) return model_->setAlert(local.error());
        auto* dialog = new FilePreviewDialog(QString::fromStdString(local->string()), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOpener([this](const QUrl& url) { Korvane::openAddress(url, this, l10n_); });
        dialog->open();
    });
}

void FilesContent::openWithDefaultApp(const CloudFileItem& item)
{
    model_->localCopy(item, [this](std::expected<std::filesystem::path, std::string> local) {
        if (!local) return model_->setAlert(local.error());
        // The path becomes a file address through fromLocalFile, which handles spaces and signs
        // such as # that would break an address put together by hand.
        Korvane::launchAddress(QUrl::fromLocalFile(QString::fromStdString(local->string())));
    });
}

void FilesContent::cancelDriveAuthorization()
{
    model_->cancelDriveAuthorization();
}

void FilesContent::rename(const CloudFileItem& item)
{
    // The sheet supplies the new name; the callback holds a copy of the record, so the rename
    // concerns the file the sheet was opened for even if the selection has moved on.
    auto* sheet = new RenameFileSheet(item, l10n_, [this, item](std::string name) { model_->rename(item, name); }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void FilesContent::showSummary(const CloudFileItem& item)
{
    auto* sheet = new FileSummarySheet(item, inputs_.context.uid, inputs_.services.databases, l10n_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void FilesContent::chooseFiles()
{
    // Waits for the person's choice. A cancelled dialog gives an empty list, and then nothing is
    // uploaded.
    const auto chosen = QFileDialog::getOpenFileNames(this, qt(l10n_.text("MEDIA.CHOOSE_FILES")), saveDialogFolder());
    std::vector<std::filesystem::path> files;
    for (const auto& path : chosen) files.emplace_back(path.toStdString());
    if (!files.empty()) model_->upload(files);
}

void FilesContent::downloadSelection()
{
    // A copy of the selection, as the save dialogs below run the event loop and the model's set
    // may change in the meantime.
    const std::vector<std::string> ids(model_->selection().begin(), model_->selection().end());
    if (ids.size() == 1)
        if (const auto* item = model_->item(ids.front())) return download(*item);
    downloadZip(ids);
}

void FilesContent::download(const CloudFileItem& item)
{
    // The shown name goes through localFileName before it is joined to the folder, so the
    // suggestion is a file name and not the display text as it stands.
    const auto suggested = QString::fromStdString(saveDialogFolder().toStdString() + "/" + FilesModel::localFileName(item.displayName()));
    const auto destination = QFileDialog::getSaveFileName(this, qt(l10n_.text("DASHBOARD.BESTANDEN.ACTIONS.DOWNLOAD")), suggested);
    // An empty path means the dialog was cancelled, and nothing is downloaded.
    if (destination.isEmpty()) return;
    model_->download(item, destination.toStdString());
}

void FilesContent::downloadZip(const std::vector<std::string>& ids)
{
    // Tested before the save dialog, so no one picks a place for a ZIP that is then refused.
    if (auto limit = FilesModel::zipLimitMessage(ids.size())) return model_->setAlert(*limit);
    const auto name = FilesModel::zipFileName(QDateTime::currentDateTime());
    const auto destination = QFileDialog::getSaveFileName(this, qt(l10n_.text("BESTANDSBEHEER.DOWNLOAD_ZIP")),
                                                          saveDialogFolder() + u'/' + qt(name), QStringLiteral("ZIP (*.zip)"));
    if (destination.isEmpty()) return;
    model_->downloadZip(ids, destination.toStdString());
}

void FilesContent::dragEnterEvent(QDragEnterEvent* event)
{
    // Text and other content without addresses is not accepted, and Qt then sends this widget no
    // drop for it. Web addresses pass here and are sorted out in dropEvent.
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    // Sized at each entry, as the highlight is in no layout and the window may have been resized
    // since the last drag.
    dropHighlight_->setGeometry(dropHighlight_->parentWidget()->rect());
    dropHighlight_->show();
    dropHighlight_->raise();
}

void FilesContent::dragLeaveEvent(QDragLeaveEvent* event)
{
    dropHighlight_->hide();
    QWidget::dragLeaveEvent(event);
}

void FilesContent::dropEvent(QDropEvent* event)
{
    // A drop comes in place of a leave event, so the highlight has to be hidden here as well.
    dropHighlight_->hide();
    // A file dragged out of this table is a local copy of a stored file: dropping it back stores nothing.
    const auto copies = (inputs_.services.copies ? inputs_.services.copies : FileCopies::shared())->root().lexically_normal();
    std::vector<std::filesystem::path> files;
    for (const auto& url : event->mimeData()->urls()) {
        // Addresses of web pages name no file on this machine and are skipped; the other files of
        // the same drop still count.
        if (!url.isLocalFile()) continue;
        const std::filesystem::path path(url.toLocalFile().toStdString());
        // With copies under /tmp/copies, the file /tmp/copies/a/x.pdf becomes a/x.pdf and is
        // skipped, while /tmp/photo.jpg becomes ../photo.jpg and is kept. The comparison works on
        // the text of the paths and follows no links on disk. Normalising first keeps a detour
        // such as /tmp/copies/../photo.jpg from passing for a copy.
        const auto inside = path.lexically_normal().lexically_relative(copies);
        // Compares the first whole part of the path, so a copy whose name merely begins with two
        // dots still counts as inside. An empty result means the paths have no relation, and the
        // file is kept.
        if (!inside.empty() && *inside.begin() != "..") continue;
        files.push_back(path);
    }
    // Reached when the drop held nothing but copies and web addresses; ignoring it tells the
    // source that nothing was taken.
    if (files.empty()) return event->ignore();
    event->acceptProposedAction();
    model_->upload(files);
}

std::unique_ptr<QMimeData> FilesContent::dragData(const std::vector<CloudFileDrag>& drags)
{
    // Null tells startDrag to begin no drag.
    if (drags.empty()) return nullptr;
    // Passes the shared model along with the described files, so that their content can be
    // obtained through it during the drag.
    return std::make_unique<CloudFileMimeData>(model_, drags);
}

} // namespace Korvane
