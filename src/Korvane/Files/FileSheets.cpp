// How the file manager's rename and summary sheets are laid out and act.

#include "Korvane/Files/FileSheets.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/SegmentedPicker.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

namespace {

// Builds two dialogs: one that edits a file's name and hands it to a callback, and one that lists
// a document's paragraphs for reading and copying. The second is driven by its FileSummaryModel: a
// change there runs rebuild(), which brings the status line, the mode picker and the rows made so
// far up to date and then calls fill(). fill() makes further rows as the view nears the end of the
// list, so a long document does not cost all its widgets at once. built_ holds the ids of the made
// rows in list order and byId_ their widgets, and both must change together.
const QColor failureRed(0xc0, 0x39, 0x2b);

// A text after its symbol, both in one colour.
void tint(QLabel* symbol, QLabel* text, std::string_view name, const QColor& colour)
{
    // The pixmap is made for the label's own pixel ratio, so it stays sharp on a scaled display.
    symbol->setPixmap(symbolPixmap(name, 16, colour, symbol->devicePixelRatioF()));
    // Changes one role in a copy of the label's palette, so its other colours stay as they were.
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, colour);
    text->setPalette(palette);
}

} // namespace

// The sheet keeps the shown name as its measure of "unchanged", both for the Save button and in
// save(). The callback is kept until then and may be empty.
RenameFileSheet::RenameFileSheet(const CloudFileItem& item, L10n& l10n, std::function<void(std::string)> onSave, QWidget* parent)
    : QDialog(parent), shown_(item.displayName()), name_(new QLineEdit(this)), onSave_(std::move(onSave))
{
    setObjectName(QStringLiteral("renameFileSheet"));
    setWindowTitle(qt(l10n.text("DIALOGS.RENAME_FILE_TITLE")));
    setFixedWidth(440);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(qt(l10n.text("DIALOGS.RENAME_FILE_TITLE")), this);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto* form = new QFormLayout;
    form->addRow(qt(l10n.text("DIALOGS.FILE_NAME")), name_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(qt(l10n.text("COMMON.CANCEL")), QDialogButtonBox::RejectRole);
    save_ = buttons->addButton(qt(l10n.text("COMMON.SAVE")), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("renameFileSave"));
    // Makes Return in the name field press Save, as long as the button is enabled.
    save_->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &RenameFileSheet::save);
    // Save stays off for a blank name and for the current name typed exactly.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        save_->setEnabled(!text.trimmed().isEmpty() && text != qt(shown_));
    });
    name_->setText(qt(shown_));
    // Set by hand because QLineEdit sends no textChanged when the text stays the same: for an
    // empty shown name the line above would leave the button enabled.
    save_->setEnabled(false);
    layout->addWidget(buttons);
}

// Tests the name again, because this method is public and because the button's own test compares
// the text untrimmed. With "a.txt" shown, "a.txt " trims back to the same name, so nothing is
// handed on and the sheet stays open.
void RenameFileSheet::save()
{
    const std::string name = name_->text().trimmed().toStdString();
    if (name.empty() || name == shown_) return;
    // The callback runs before the sheet closes, with the name as UTF-8.
    if (onSave_) onSave_(name);
    accept();
}

// Lays the sheet out from top to bottom, then connects the model, shows its first state and starts
// it, in that order. The item, user id and database provider move into the model, so the title is
// read back from there; l10n is kept by reference and must outlive the sheet.
FileSummarySheet::FileSummarySheet(CloudFileItem item, std::string uid, FlamelinkStore::DatabaseProvider databases, L10n& l10n,
                                   QWidget* parent)
    : QDialog(parent), model_(std::move(item), std::move(uid), std::move(databases)), l10n_(l10n)
{
    setObjectName(QStringLiteral("fileSummarySheet"));
    setFixedSize(720, 560);
    setWindowTitle(qt(model_.item().displayName()));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(qt(model_.item().displayName()), this);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title->setFont(font);
    title->setWordWrap(true);
    title->setObjectName(QStringLiteral("summaryTitle"));
    // Two lines from the top; a longer name is cut there, whole in the tooltip.
    title->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    title->setMaximumHeight(QFontMetrics(font).lineSpacing() * 2);
    title->setToolTip(title->text());
    layout->addWidget(title);

    auto* modes = new QHBoxLayout;
    modes_ = new SegmentedPicker(this);
    modes_->setObjectName(QStringLiteral("summaryModes"));
    modes_->setAccessibleName(qt(l10n_.text("TOOLTIPS.SUMMARY")));
    // The item data is the very value handed to setFullText(), so segment 0 means summaries and
    // segment 1 full texts. rebuild() relies on the same order when it sets the index.
    modes_->addItem(qt(l10n_.text("TOOLTIPS.SUMMARY")), false);
    modes_->addItem(qt(l10n_.text("TOOLTIPS.FULL_TEXT")), true);
    modes_->segment(0)->setToolTip(qt(l10n_.text("TOOLTIPS.SHOW_PARAGRAPH_SUMMARY")));
    modes_->segment(1)->setToolTip(qt(l10n_.text("TOOLTIPS.SHOW_FULL_TEXT")));
    modes_->setCurrentIndex(0);
    connect(modes_, &SegmentedPicker::activated, this, [this](int index) { model_.setFullText(modes_->itemData(index).toBool()); });
    modes->addWidget(modes_);
    modes->addStretch(1);
    layout->addLayout(modes);

    status_ = new QWidget(this);
    status_->setObjectName(QStringLiteral("summaryStatus"));
    auto* statusLine = new QHBoxLayout(status_);
    statusLine->setContentsMargins(0, 0, 0, 0);
    statusSymbol_ = new QLabel(status_);
    statusLine->addWidget(statusSymbol_, 0, Qt::AlignTop);
    statusText_ = new QLabel(status_);
    statusText_->setWordWrap(true);
    statusLine->addWidget(statusText_, 1);
    layout->addWidget(status_);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setMinimumHeight(300);
    // A bar that is always there keeps the width for the rows the same, so wrapped text does not
    // change height once the list outgrows the view.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* list = new QWidget(scroll_);
    rows_ = new QVBoxLayout(list);
    rows_->setAlignment(Qt::AlignTop);
    loading_ = new QProgressBar(list);
    // An empty range makes a bar that shows activity without a percentage.
    loading_->setRange(0, 0);
    // The loading bar and the two notes below take places 0, 1 and 2 of this layout and stay there
    // even when hidden. Paragraph rows therefore start at place 3, which rebuild() and fill() both
    // count on.
    rows_->addWidget(loading_);
    emptyNote_ = new QLabel(qt(l10n_.text("TOOLTIPS.NO_SUMMARY_AVAILABLE")), list);
    emptyNote_->setWordWrap(true);
    rows_->addWidget(emptyNote_);
    emptyHint_ = new QLabel(qt(l10n_.text("TOOLTIPS.DOCUMENT_JUST_UPLOADED")), list);
    emptyHint_->setWordWrap(true);
    emptyHint_->setForegroundRole(QPalette::PlaceholderText);
    rows_->addWidget(emptyHint_);
    scroll_->setWidget(list);
    layout->addWidget(scroll_, 1);
    // Scrolling towards the end, or a list that no longer fills the view, makes the next rows.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &FileSummarySheet::fill);
    // The range changes after the layout has run, for instance when rows were added or text grew,
    // so fill() then measures real heights again.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &FileSummarySheet::fill);

    auto* bottom = new QHBoxLayout;
    copiedLine_ = new QWidget(this);
    auto* copiedRow = new QHBoxLayout(copiedLine_);
    copiedRow->setContentsMargins(0, 0, 0, 0);
    auto* copiedSymbol = new QLabel(copiedLine_);
    copiedSymbol->setObjectName(QStringLiteral("summaryCopiedSymbol"));
    copiedRow->addWidget(copiedSymbol, 0, Qt::AlignTop);
    copied_ = new QLabel(copiedLine_);
    copied_->setWordWrap(true);
    copied_->setMaximumHeight(copied_->fontMetrics().lineSpacing() * 2 + 2);
    copiedRow->addWidget(copied_, 1);
    tint(copiedSymbol, copied_, "checkmark.circle", palette().color(QPalette::PlaceholderText));
    // Stays hidden until the first copy, whose outcome it then shows.
    copiedLine_->hide();
    bottom->addWidget(copiedLine_, 3);
    bottom->addStretch(1);
    auto* close = new QPushButton(qt(l10n_.text("COMMON.CLOSE")), this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    copyAll_ = new QPushButton(qt(l10n_.text("TOOLTIPS.COPY")), this);
    copyAll_->setToolTip(qt(l10n_.text("TOOLTIPS.COPY_ALL_PARAGRAPHS")));
    copyAll_->setDefault(true);
    connect(copyAll_, &QPushButton::clicked, this, &FileSummarySheet::copyAll);
    bottom->addWidget(close);
    bottom->addWidget(copyAll_);
    layout->addLayout(bottom);

    // Connected before start(), which sends changed() at once when there is no database. By now
    // every widget that rebuild() touches must exist.
    connect(&model_, &FileSummaryModel::changed, this, &FileSummarySheet::rebuild);
    // Shows the loading state before the first snapshot arrives.
    rebuild();
    model_.start();
}

// Brings the whole sheet in line with the model. It runs for a new snapshot, a new file record and
// a change of mode alike, so it must cope with nothing having changed.
void FileSummarySheet::rebuild()
{
    const auto note = model_.current().statusNote(&l10n_);
    status_->setVisible(note.has_value());
    if (note) {
        statusText_->setText(qt(note->first));
        tint(statusSymbol_, statusText_, note->second ? "exclamationmark.circle" : "info.circle",
             note->second ? failureRed : palette().color(QPalette::PlaceholderText));
    }
    // The picker follows the model, so a mode set through model() from outside shows here too.
    modes_->setCurrentIndex(model_.fullText() ? 1 : 0);
    const auto& paragraphs = model_.paragraphs();
    copyAll_->setEnabled(!paragraphs.empty());
    loading_->setVisible(!model_.loaded());
    // Tells "loaded and nothing there" from "still loading", which has the bar instead. A record
    // whose status is "error" gets neither the note nor the hint.
    const bool empty = model_.loaded() && paragraphs.empty() && model_.current().status != "error";
    emptyNote_->setVisible(empty);
    emptyHint_->setVisible(empty);

    // A snapshot replaces the list; a paragraph still listed keeps its row, and with it a selection
    // in its text, and as many rows as were made stay made.
    const auto wanted = std::min(built_.size(), paragraphs.size());
    // Rows still needed move from byId_ to kept, so that what is left in byId_ afterwards is
    // exactly what must go.
    std::map<std::string, Row> kept;
    std::vector<std::string> order;
    // With 8 rows made, a snapshot of 5 paragraphs keeps 5 places; one of 40 keeps the first 8 and
    // leaves the others to fill().
    for (std::size_t index = 0; index < wanted; ++index) {
        const auto& paragraph = paragraphs[index];
        // An id gets one row, so order and kept stay equally long.
        if (kept.contains(paragraph.id)) continue;
        auto found = byId_.find(paragraph.id);
        Row row = found != byId_.end() ? found->second : makeRow(paragraph.id);
        if (found != byId_.end()) byId_.erase(found);
        present(row, paragraph);
        kept.emplace(paragraph.id, row);
        order.push_back(paragraph.id);
    }
    for (auto& [id, row] : byId_) {
        // Gone from view at once, though deleted later.
        row.widget->hide();
        row.widget->deleteLater();
    }
    byId_ = std::move(kept);
    built_ = std::move(order);
    constexpr int leading = 3;
    for (std::size_t index = 0; index < built_.size(); ++index) {
        auto* widget = byId_.at(built_[index]).widget;
        // A row already in its place is not touched. A new one has index -1 and is inserted. Going
        // upwards settles the front places first, which pushes rows awaiting deletion behind the
        // live ones.
        if (rows_->indexOf(widget) != leading + static_cast<int>(index)) {
            rows_->removeWidget(widget);
            rows_->insertWidget(leading + static_cast<int>(index), widget);
        }
    }
    // Needed here as well, since a longer list or shorter texts may leave room in view without any
    // scrolling.
    fill();
}

// Finds a paragraph in the current snapshot, or gives null when it is no longer listed. The
// pointer goes into the model's vector and must not be kept past the next snapshot.
const FileSummaryModel::Paragraph* FileSummarySheet::paragraphOf(const std::string& id) const
{
    const auto& paragraphs = model_.paragraphs();
    const auto found = std::ranges::find(paragraphs, id, &FileSummaryModel::Paragraph::id);
    return found == paragraphs.end() ? nullptr : &*found;
}

// Appends rows until the list reaches past the view or the paragraphs run out. It is called often,
// on every scroll and range change, and does nothing when enough rows exist.
void FileSummarySheet::fill()
{
    const auto& paragraphs = model_.paragraphs();
    const auto* bar = scroll_->verticalScrollBar();
    // Rows up to a screenful past the visible end exist; the rest wait until they scroll closer.
    const int reach = bar->value() + 2 * scroll_->viewport()->height();
    while (built_.size() < paragraphs.size()) {
        const int width = scroll_->viewport()->width();
        // Wrapped labels are as high as their width makes them, so the height is asked for the
        // view's width; the plain size hint serves a layout without such rows.
        const int end = rows_->hasHeightForWidth() ? rows_->totalHeightForWidth(width) : rows_->totalSizeHint().height();
        // The first row is made whatever the height, so a list with paragraphs never starts out
        // bare.
        if (!built_.empty() && end > reach) break;
        const auto& paragraph = paragraphs[built_.size()];
        if (byId_.contains(paragraph.id)) break;
        Row row = makeRow(paragraph.id);
        present(row, paragraph);
        rows_->insertWidget(3 + static_cast<int>(built_.size()), row.widget);
        // A layout leaves hidden widgets out of its height. Without this the next round would not
        // count the new row and would make too many.
        row.widget->show();
        byId_.emplace(paragraph.id, row);
        built_.push_back(paragraph.id);
    }
}

// Builds a row without content; present() must follow to fill it. The widgets belong to the list
// widget through their Qt parents, so Row holds plain pointers and can be copied freely.
FileSummarySheet::Row FileSummarySheet::makeRow(const std::string& id)
{
    Row row;
    row.widget = new QWidget(scroll_->widget());
    row.widget->setObjectName(QStringLiteral("summaryParagraph"));
    auto* column = new QVBoxLayout(row.widget);
    column->setContentsMargins(0, 0, 0, 0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 4, 0, 4);
    row.busy = new QProgressBar(row.widget);
    row.busy->setRange(0, 0);
    row.busy->setMaximumHeight(8);
    line->addWidget(row.busy, 1, Qt::AlignTop);
    row.text = new QLabel(row.widget);
    row.text->setWordWrap(true);
    // Lets the user select part of a paragraph with the mouse, which is why rebuild() keeps rows
    // instead of making them anew.
    row.text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(row.text, 1, Qt::AlignTop);
    row.copy = new QToolButton(row.widget);
    row.copy->setIcon(symbolIcon("doc.on.doc"));
    row.copy->setAutoRaise(true);
    // The text as shown when pressed, so a row that outlives a snapshot copies the newest one.
    connect(row.copy, &QToolButton::clicked, this, [this, id] {
        // The button remembers the id and not the paragraph, whose address changes with a
        // snapshot. If the paragraph has gone, the press does nothing.
        if (const auto* paragraph = paragraphOf(id)) copy(model_.fullText() ? paragraph->text : paragraph->summary, std::nullopt);
    });
    line->addWidget(row.copy, 0, Qt::AlignTop);
    column->addLayout(line);
    auto* divider = new QFrame(row.widget);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    return row;
}

// Fills a new row or refreshes a kept one for the current mode. An empty text in that mode counts
// as not there yet: the bar takes its place and the copy button is off, even if the other mode has
// a text.
void FileSummarySheet::present(Row& row, const FileSummaryModel::Paragraph& paragraph)
{
    const std::string& shown = model_.fullText() ? paragraph.text : paragraph.summary;
    row.busy->setVisible(shown.empty());
    row.text->setVisible(!shown.empty());
    // The same text is left alone, so its selection stays.
    if (row.text->text() != qt(shown)) row.text->setText(qt(shown));
    row.copy->setEnabled(!shown.empty());
    const auto tip = model_.fullText()
                         ? l10n_.text("TOOLTIPS.COPY_FULL_TEXT_PARAGRAPH", {{"tokens", std::to_string(paragraph.tokens)}})
                         : l10n_.text("TOOLTIPS.COPY_PARAGRAPH_SUMMARY");
    row.copy->setToolTip(qt(tip));
    row.copy->setAccessibleName(qt(tip));
}

// Puts the text on the clipboard and reports the outcome in the line at the bottom. Without a
// message the general "copied" text is used; a failed copy shows the error text whatever the
// message.
void FileSummarySheet::copy(const std::string& text, std::optional<std::string> message)
{
    auto* clipboard = QGuiApplication::clipboard();
    copiedLine_->show();
    if (clipboard) {
        // Emptied first, so that the reading back below cannot be fooled by the same text left
        // from an earlier copy.
        clipboard->clear();
        clipboard->setText(qt(text));
    }
    // Read back: a clipboard that another program took at once, or none at all, did not take it.
    const bool taken = clipboard && clipboard->text() == qt(text);
    copied_->setText(qt(taken ? message.value_or(l10n_.text("TOOLTIPS.SUMMARY_COPIED")) : l10n_.text("TOOLTIPS.COPY_ERROR")));
}

void FileSummarySheet::copyAll()
{
    // With nothing listed it returns before copy(), which would clear what the user has on the
    // clipboard.
    if (model_.paragraphs().empty()) return;
    if (model_.fullText())
        copy(model_.joinedText(), l10n_.text("TOOLTIPS.TEXT_COPIED_WITH_TOKENS", {{"tokens", std::to_string(model_.totalTokens())}}));
    else
        copy(model_.joinedText(), l10n_.text("TOOLTIPS.SUMMARY_COPIED"));
}

} // namespace Korvane
