// How the worksheet sheet builds its form, AI panel and buttons.

#include "Korvane/Lessons/LessonWorksheetView.h"

#include "Korvane/Assistants/Library/AssistantsModel.h"
#include "Korvane/Lessons/AiEditPanel.h"
#include "Korvane/Lessons/LessonForms.h"
#include "Korvane/Localisation/InterfaceLocale.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/RevealInFileManager.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

using namespace LessonForms;
using W = WorksheetDraft;

namespace {

// Typed text held to its limits as it changes: the field is written back only when clipped.
std::string heldTo(QPlainTextEdit* field, std::size_t length, std::size_t lines, bool whole)
{
    // Called from the fields' textChanged handlers, which pass the result on to the draft.
    // Returning the held text rather than the typed one keeps the draft and the field equal even
    // when something was clipped.
    const auto typed = field->toPlainText().toStdString();
    auto held = limitText(typed, length, lines, whole);
    // Writing back unconditionally would move the cursor on each keystroke and emit textChanged
    // again without end. When text is clipped, setPlainText does emit it once more, so the handler
    // runs nested on the held text before this call returns.
    if (held != typed) {
        field->setPlainText(qt(held));
        // setPlainText puts the cursor at the start; without this, a teacher who typed past the
        // limit would go on typing in front of the text.
        field->moveCursor(QTextCursor::End);
    }
    return held;
}

// The one-line counterpart, with the line count fixed at 1. No cursor move is needed here, as
// QLineEdit::setText leaves the cursor at the end of the new text.
std::string heldTo(QLineEdit* field, std::size_t length)
{
    const auto typed = field->text().toStdString();
    auto held = limitText(typed, length, 1, true);
    if (held != typed) field->setText(qt(held));
    return held;
}

// The text as it wraps at `width`, cut after its second line with an ellipsis.
QString twoLines(const QString& text, const QFont& font, int width)
{
    // The layout is used for measuring and is not drawn: it tells where the second line starts and
    // whether a third would be needed.
    QTextLayout layout(text, font);
    layout.beginLayout();
    auto first = layout.createLine();
    if (first.isValid()) first.setLineWidth(width);
    auto second = layout.createLine();
    if (second.isValid()) second.setLineWidth(width);
    // A third valid line means that text is left over after two. The test on the second line comes
    // first, so a text that fits on one line asks for no third.
    const bool more = second.isValid() && layout.createLine().isValid();
    layout.endLayout();
    // Text that fits comes back untouched, with no line break added; the label then wraps it by
    // itself.
    if (!more) return text;
    // Everything from the second line on is elided as one run. If the first line breaks after 40
    // characters, textStart() is 40: left(40) is the first line, and mid(40) is shortened to
    // `width` with the ellipsis at its end.
    const auto rest = text.mid(second.textStart());
    return text.left(second.textStart()).trimmed() + QChar('\n') + QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
}

} // namespace

// The default for Options::chooseLocation. It blocks in the system's save dialog and gives back
// the chosen path as UTF-8, or none when the user cancels.
std::optional<std::string> askWorksheetLocation(QWidget* parent, const WorksheetFile& file)
{
    // The file's own MIME type decides the filter, so the dialog offers the matching extension. A
    // type that the MIME database does not know falls back to PDF.
    const auto type = QMimeDatabase().mimeTypeForName(qt(file.mimeType));
    const auto filter = type.isValid() ? type.filterString() : QStringLiteral("PDF (*.pdf)");
    // writableLocation may give an empty string when the platform has no such folder. The home
    // folder then stands in, so the suggested path stays absolute.
    auto folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    const auto path = QFileDialog::getSaveFileName(parent, QString(), QDir(folder).filePath(qt(file.fileName)), filter);
    // getSaveFileName reports a cancelled dialog as an empty string; it is turned into nullopt,
    // which Options::chooseLocation defines as cancelled.
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

// The order matters: build() makes the widgets that refreshTexts() and refresh() write to, and the
// model's signal is connected before load() starts, so no change is missed. The model begins in
// its loading state, so the first refresh() shows the loading page.
LessonWorksheetView::LessonWorksheetView(AssistantsModel& library, AssistantItem item, Services services, L10n& l10n, QWidget* parent)
    : QDialog(parent), l10n_(l10n)
{
    setObjectName("lessonWorksheet");
    // The dialog deletes itself when it closes, and the model goes with it. Callers that keep a
    // pointer to it need one that notices this, such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    // Caller-supplied functions win; the defaults below fill in just those that are empty.
    auto options = std::move(services.options);
    // The guard turns null once the dialog is gone, so the file dialog would then open without a
    // parent instead of using a dangling pointer.
    if (!options.chooseLocation)
        options.chooseLocation = [guard = QPointer<QWidget>(this)](const WorksheetFile& file) -> std::optional<std::string> {
            return askWorksheetLocation(guard.data(), file);
        };
    if (!options.reveal) options.reveal = [](const std::string& path) { revealInFileManager({path}); };
    model_ = std::make_unique<LessonWorksheetModel>(library.context(), std::move(services.functions), std::move(item), l10n, std::move(options));
    build();
    connect(model_.get(), &LessonWorksheetModel::changed, this, &LessonWorksheetView::refresh);
    // The form's texts are set while it is built, so a language change has to build it anew.
    // Clearing shownShape_ forces that: formShape() starts with "o" or "-" and is never empty, so
    // it cannot equal the cleared value.
    connect(&l10n_, &L10n::changed, this, [this] {
        refreshTexts();
        shownShape_.clear();
        refresh();
    });
    refreshTexts();
    refresh();
    resize(720, 800);
    model_->load(false);
}

LessonWorksheetView::~LessonWorksheetView() = default;

QString LessonWorksheetView::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Opening widens the dialog, closing does not narrow it. From 720 wide, opening raises the minimum
// to 980 and then the width to 1040; a dialog of 1200 keeps its width. After closing, the minimum
// is 660 again and the user may shrink the window. The panel itself is shown or hidden by
// refresh().
void LessonWorksheetView::setAiOpen(bool open)
{
    if (aiOpen_ == open) return;
    aiOpen_ = open;
    setMinimumWidth(open ? 980 : 660);
    if (open && width() < 1040) resize(1040, height());
    refresh();
}

// Makes the parts that last as long as the dialog: three stacked pages and the button bar. The
// form inside the editor page is not made here but in rebuildForm(), and the translated texts come
// from refreshTexts() and refresh().
void LessonWorksheetView::build()
{
    setMinimumSize(660, 640);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The order in which the pages are added is their index in refresh(): 0 loading, 1 failed, 2
    // editor. A page put in between would shift these numbers.
    content_ = new QStackedWidget(this);

    auto* loading = new QWidget(content_);
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    auto* spinner = new QProgressBar(loading);
    // A range from 0 to 0 makes the bar a moving busy indicator, as the length of a read is not
    // known.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(200);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingColumn->addSpacing(12);
    loadingText_ = new QLabel(loading);
    loadingText_->setObjectName("worksheetLoading");
    secondary(loadingText_);
    loadingText_->setAlignment(Qt::AlignCenter);
    loadingColumn->addWidget(loadingText_);
    loadingColumn->addStretch(1);
    content_->addWidget(loading);

    auto* failed = new QWidget(content_);
    auto* failedColumn = new QVBoxLayout(failed);
    failedColumn->addStretch(1);
    auto* failedIcon = new QLabel(failed);
    showSymbol(failedIcon, "doc.text.magnifyingglass", 48, QPalette::PlaceholderText);
    failedColumn->addWidget(failedIcon, 0, Qt::AlignHCenter);
    loadErrorText_ = new QLabel(failed);
    loadErrorText_->setObjectName("worksheetLoadError");
    loadErrorText_->setWordWrap(true);
    loadErrorText_->setAlignment(Qt::AlignCenter);
    auto bold = loadErrorText_->font();
    bold.setBold(true);
    loadErrorText_->setFont(bold);
    failedColumn->addWidget(loadErrorText_);
    failedColumn->addStretch(1);
    content_->addWidget(failed);

    auto* editor = new QWidget(content_);
    auto* row = new QHBoxLayout(editor);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    panel_ = new AiEditPanel(l10n_, editor);
    panelDivider_ = line(QFrame::VLine, editor);
    row->addWidget(panel_);
    row->addWidget(panelDivider_);
    scroll_ = new QScrollArea(editor);
    // Lets the form follow the width of the viewport; without it the form would keep its own size
    // and not grow with the window.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    row->addWidget(scroll_, 1);
    content_->addWidget(editor);
    outer->addWidget(content_, 1);
    outer->addWidget(line(QFrame::HLine, this));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 16, 16, 16);
    aiButton_ = new QPushButton(symbolIcon("wand.and.stars"), QString(), this);
    aiButton_->setObjectName("worksheetAiButton");
    download_ = new QToolButton(this);
    download_->setObjectName("worksheetDownload");
    download_->setIcon(symbolIcon("printer"));
    download_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A click opens the menu at once. The button has no action of its own; the choice between
    // sheet and answers is made in the menu.
    download_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(download_);
    // refreshTexts() finds these two actions by position, 0 for the sheet and 1 for the answers,
    // so their order must stay in step with it.
    auto* sheet = menu->addAction(QString());
    sheet->setObjectName("worksheetDownloadSheet");
    auto* answers = menu->addAction(QString());
    answers->setObjectName("worksheetDownloadAnswers");
    download_->setMenu(menu);
    remake_ = new QPushButton(this);
    remake_->setObjectName("worksheetRemake");
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(60);
    status_ = new QLabel(this);
    status_->setObjectName("worksheetStatus");
    statusSymbol_ = symbolBeside(status_, "exclamationmark.triangle", this);
    statusSymbol_->setObjectName("worksheetStatusSymbol");
    close_ = new QPushButton(this);
    close_->setObjectName("worksheetClose");
    close_->setShortcut(QKeySequence(Qt::Key_Escape));
    save_ = new QPushButton(this);
    save_->setObjectName("worksheetSave");
    save_->setDefault(true);
    bar->addWidget(aiButton_);
    bar->addWidget(download_);
    bar->addWidget(remake_);
    bar->addWidget(progress_);
    bar->addWidget(statusSymbol_);
    // The notice gives way to the buttons.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(status_, 1);
    bar->addWidget(close_);
    bar->addWidget(save_);
    outer->addLayout(bar);

    // The handlers hold no state of their own. They pass the click or the text to the model, and
    // what follows on screen comes back through refresh().
    connect(aiButton_, &QPushButton::clicked, this, [this] { setAiOpen(!aiOpen_); });
    connect(sheet, &QAction::triggered, this, [this] { download(false); });
    connect(answers, &QAction::triggered, this, [this] { download(true); });
    // True means that the model wants a confirmation and has started nothing yet. On false it has
    // already started the remake itself, so there is nothing left to do here.
    connect(remake_, &QPushButton::clicked, this, [this] {
        if (model_->requestRemake()) askRemake();
    });
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    // The button's enabled state dates from the last refresh(), so the model is asked again at the
    // moment of the click.
    connect(save_, &QPushButton::clicked, this, [this] {
        if (model_->canSave()) model_->save();
    });
    // The request text lives in the model, not in the panel: each edit goes there, and refresh()
    // hands it back to the panel together with the messages.
    connect(panel_, &AiEditPanel::requestEdited, this, [this](const QString& value) { model_->setAiRequest(value.toStdString()); });
    connect(panel_, &AiEditPanel::sendRequested, this, [this] { model_->sendAiRequest(); });
}

void LessonWorksheetView::download(bool answers)
{
    if (model_->canDownload()) model_->download(answers);
}

void LessonWorksheetView::askRemake()
{
    // One confirmation at a time: while a box is open, a second request leaves it as it is.
    if (confirm_) return;
    confirm_ = new QMessageBox(QMessageBox::Warning, text("LESSONS.WORKSHEET.REMAKE_TITLE"), text("LESSONS.WORKSHEET.REMAKE_CONFIRM"),
                               QMessageBox::NoButton, this);
    confirm_->setObjectName("worksheetRemakeConfirm");
    confirm_->setAttribute(Qt::WA_DeleteOnClose);
    auto* remake = confirm_->addButton(text("LESSONS.WORKSHEET.REMAKE"), QMessageBox::DestructiveRole);
    remake->setObjectName("worksheetRemakeConfirmed");
    confirm_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    // Only the destructive button has a handler. Cancel or Escape just closes the box, and the
    // sheet with its unsaved edits stays.
    connect(remake, &QPushButton::clicked, this, [this] { model_->load(true); });
    // open() returns at once and makes the box modal to this dialog. The answer arrives later
    // through the clicked signal, so no code may follow here that counts on it.
    confirm_->open();
}

// Covers the widgets made once in build(). The texts of the form are set in rebuildForm(), and
// those of the pages, the panel and the status in refresh().
void LessonWorksheetView::refreshTexts()
{
    setWindowTitle(text("LESSONS.WORKSHEET.PAGE_TITLE"));
    aiButton_->setText(text("LESSONS.WORKSHEET.AI_EDIT"));
    download_->setText(text("LESSONS.WORKSHEET.DOWNLOAD"));
    const auto actions = download_->menu()->actions();
    actions[0]->setText(text("LESSONS.WORKSHEET.DOWNLOAD"));
    actions[1]->setText(text("LESSONS.WORKSHEET.DOWNLOAD_ANSWERS"));
    remake_->setText(text("LESSONS.WORKSHEET.REMAKE"));
    close_->setText(text("COMMON.CLOSE"));
    save_->setText(text("COMMON.SAVE"));
}

// What the form's widgets depend on beyond the texts: the blocks and assignments by identity, each
// assignment's part and kind, and the notices. A change of it builds the form anew.
std::string LessonWorksheetView::formShape() const
{
    // An outdated sheet without a Word template, with block b1 and one open practice task t1,
    // gives "o-|b1,|t1:oefenen:open,". Titles, texts and line counts are left out on purpose:
    // typing must not change the shape, or the field being typed in would be replaced under the
    // cursor. Order counts, so a move does change it.
    const auto& f = model_->draft().fields();
    std::string shape = model_->outdated() ? "o" : "-";
    shape += model_->hasWordTemplate() ? "w|" : "-|";
    for (const auto& block : f.uitleg) shape += block.id + ",";
    shape += "|";
    for (const auto& task : f.opdrachten) shape += task.id + ":" + task.onderdeel + ":" + task.soort + ",";
    return shape;
}

// Removes by id, since positions may have shifted after the button was made. The list is copied,
// filtered and set back as a whole; an id that is no longer there leaves its contents as they
// were.
void LessonWorksheetView::removeBlock(const std::string& blockId)
{
    auto& draft = model_->draft();
    auto kept = draft.fields().uitleg;
    std::erase_if(kept, [&](const WorksheetDraft::Block& b) { return b.id == blockId; });
    draft.set(&WorksheetDraft::Fields::uitleg, std::move(kept));
}

void LessonWorksheetView::addAssignment(std::string_view part) { model_->draft().addAssignment(part); }

void LessonWorksheetView::moveAssignment(std::size_t index, std::ptrdiff_t offset)
{
    // The index becomes signed because the offset may be negative: one place up is -1.
    model_->draft().moveAssignment(static_cast<std::ptrdiff_t>(index), offset);
}

void LessonWorksheetView::removeAssignment(std::size_t index)
{
    auto& draft = model_->draft();
    auto kept = draft.fields().opdrachten;
    // The last assignment stays: a worksheet without one cannot be saved.
    if (index >= kept.size() || kept.size() <= 1) return;
    // The check above has shown that the index lies inside the list: with three assignments, 2
    // passes and 3 returns. The iterator is therefore never end(), which erase would not accept.
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(index));
    draft.set(&WorksheetDraft::Fields::opdrachten, std::move(kept));
}

// Gives a getter and a setter for the part of one assignment. Both look it up by id at each call,
// so they keep working after a move or removal. They hold a reference to the model's draft and
// must not outlive the model.
LessonWorksheetView::PartBinding LessonWorksheetView::partBinding(const std::string& assignmentId)
{
    auto& draft = model_->draft();
    // The id is captured by value because the caller's string may be gone by the time that the
    // pair is used.
    const auto at = [&draft, assignmentId]() -> std::optional<std::size_t> {
        const auto& tasks = draft.fields().opdrachten;
        for (std::size_t i = 0; i < tasks.size(); ++i)
            if (tasks[i].id == assignmentId) return i;
        return std::nullopt;
    };
    // An assignment that has been removed reads as an empty part, and setting its part does
    // nothing.
    return {[&draft, at] { return at() ? draft.fields().opdrachten[*at()].onderdeel : std::string(); },
            [&draft, at](const std::string& part) {
                const auto index = at();
                if (!index) return;
                auto changed = draft.fields().opdrachten[*index];
                changed.onderdeel = part;
                draft.setAssignment(*index, std::move(changed));
                // A changed part can leave practice and closing tasks mixed, while rebuildForm()
                // puts a header above each run of closing tasks. The order is restored after the
                // new part is stored, as ordering has to see it.
                draft.orderAssignments();
            }};
}

std::string_view LessonWorksheetView::answerSpaceLabel(const std::string& kind)
{
    // Both labels belong to the same number, antwoordRegels; for a drawing it is presented as
    // space instead of lines. "meerkeuze" does not come here, as assignmentCard() gives it an
    // options field instead.
    return kind == "tekenen" ? "LESSONS.WORKSHEET.DRAW_SPACE" : "LESSONS.WORKSHEET.LINES";
}

QToolButton* LessonWorksheetView::iconButton(const char* symbol, std::string_view key, QWidget* parent) const
{
    auto* button = new QToolButton(parent);
    button->setIcon(symbolIcon(symbol));
    button->setAutoRaise(true);
    // The button shows a symbol without text, so the tooltip explains it to the eye and the
    // accessible name to a screen reader.
    button->setToolTip(text(key));
    button->setAccessibleName(text(key));
    return button;
}

QLabel* LessonWorksheetView::caption(std::string_view key, QWidget* parent) const
{
    auto* hint = new QLabel(text(key), parent);
    secondary(hint);
    auto font = hint->font();
    // Scales the font that the label already has, so it follows the user's font size: 10 points
    // become 9.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    hint->setFont(font);
    return hint;
}

// Signal handlers remember a block's id and ask for its position at the moment of use, because
// adding or removing blocks shifts positions. None means that the block is gone, and the edit is
// then dropped.
std::optional<std::size_t> LessonWorksheetView::blockIndex(const std::string& blockId) const
{
    const auto& blocks = model_->draft().fields().uitleg;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].id == blockId) return i;
    return std::nullopt;
}

// The same lookup for assignments, which also change position when they are moved or when their
// part changes.
std::optional<std::size_t> LessonWorksheetView::assignmentIndex(const std::string& assignmentId) const
{
    const auto& tasks = model_->draft().fields().opdrachten;
    for (std::size_t i = 0; i < tasks.size(); ++i)
        if (tasks[i].id == assignmentId) return i;
    return std::nullopt;
}

// The way in for edits of a single field: copy the assignment, let `change` alter the copy, and
// store it at its place. `change` runs before this returns and is not kept, so callers may capture
// their locals by reference. An unknown id changes nothing.
void LessonWorksheetView::editAssignment(const std::string& assignmentId, const std::function<void(WorksheetDraft::Assignment&)>& change)
{
    auto& draft = model_->draft();
    if (const auto at = assignmentIndex(assignmentId)) {
        auto changed = draft.fields().opdrachten[*at];
        change(changed);
        draft.setAssignment(*at, std::move(changed));
    }
}

// Makes the title field and the remove button, and leaves the field in row.kop so that refresh()
// can update it later. The caller places the returned layout in the block's frame.
QHBoxLayout* LessonWorksheetView::blockHeading(const WorksheetDraft::Block& block, BlockRow& row)
{
    auto* heading = new QHBoxLayout;
    row.kop = new QLineEdit(qt(block.kop), form_);
    row.kop->setObjectName("worksheetBlockTitle");
    row.kop->setPlaceholderText(text("LESSONS.WORKSHEET.BLOCK_TITLE"));
    // The field has no label of its own, so a screen reader is given the placeholder text as its
    // name.
    row.kop->setAccessibleName(row.kop->placeholderText());
    heading->addWidget(row.kop, 1);
    // Never disabled: every block, the last one too, can go.
    auto* remove = iconButton("trash", "LESSONS.WORKSHEET.REMOVE", form_);
    remove->setObjectName("worksheetRemoveBlock");
    heading->addWidget(remove);
    // The field pointer and the id are captured as copies: `row` is a local of the caller and
    // `block` refers to an element of the draft's list, which can be replaced. The connection
    // comes after the first text is set, so filling the field is not taken for an edit.
    connect(row.kop, &QLineEdit::textChanged, this, [this, kop = row.kop, id = block.id] {
        const auto held = heldTo(kop, W::titleLimit);
        auto& draft = model_->draft();
        if (const auto at = blockIndex(id)) {
            auto changed = draft.fields().uitleg[*at];
            changed.kop = held;
            draft.setBlock(*at, std::move(changed));
        }
    });
    connect(remove, &QToolButton::clicked, this, [this, id = block.id] { removeBlock(id); });
    return heading;
}

// Title and hint share one widget, so they keep their own tight spacing of 2 instead of the wider
// one of the section.
QWidget* LessonWorksheetView::closingPartHeader()
{
    auto* header = new QWidget(form_);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* title = new QLabel(text("LESSONS.WORKSHEET.PART_CLOSING"), header);
    title->setObjectName("worksheetClosingHeader");
    auto font = title->font();
    font.setBold(true);
    title->setFont(font);
    column->addWidget(title);
    column->addWidget(caption("LESSONS.WORKSHEET.CLOSING_HINT", header));
    return header;
}

// Which buttons are enabled is worked out once, for this position. That is enough because a move,
// an addition or a removal changes formShape(), and the form is then built anew.
QHBoxLayout* LessonWorksheetView::assignmentTopRow(std::size_t index, QWidget* card)
{
    const auto& draft = model_->draft();
    const auto& task = draft.fields().opdrachten[index];
    // Copied out for the handlers below: `task` refers to an element of the draft's list and may
    // not outlast the next change.
    const auto id = task.id;
    const auto at = static_cast<std::ptrdiff_t>(index);
    auto* top = new QHBoxLayout;
    // The number in the interface language's digits, as every other count on screen.
    auto* number = new QLabel(interfaceLocale(l10n_).toString(static_cast<qulonglong>(index + 1)), card);
    number->setObjectName("worksheetNumber");
    auto font = number->font();
    font.setBold(true);
    // Equal digit widths and a minimum width keep the part boxes of successive cards lined up.
    number->setFont(monospacedFont(font));
    number->setMinimumWidth(22);
    top->addWidget(number);
    auto* part = new QComboBox(card);
    part->setObjectName("worksheetPart");
    part->setAccessibleName(text("LESSONS.WORKSHEET.PART"));
    part->setToolTip(part->accessibleName());
    // The shown text is translated, while the item's data is the value stored in the draft. The
    // handlers read the data, so the interface language does not reach the stored sheet.
    part->addItem(text("LESSONS.WORKSHEET.PART_PRACTICE"), "oefenen");
    part->addItem(text("LESSONS.WORKSHEET.PART_CLOSING"), "afsluiting");
    // A part other than "afsluiting" is shown as practice. Showing it stores nothing; the draft
    // keeps its value until the teacher picks a part.
    part->setCurrentIndex(task.onderdeel == "afsluiting" ? 1 : 0);
    top->addWidget(part);
    auto* kind = new QComboBox(card);
    kind->setObjectName("worksheetKind");
    kind->setAccessibleName(text("LESSONS.WORKSHEET.KIND"));
    kind->setToolTip(kind->accessibleName());
    for (const auto& [key, value] : {std::pair{"LESSONS.WORKSHEET.KIND_OPEN", "open"}, {"LESSONS.WORKSHEET.KIND_CHOICE", "meerkeuze"},
                                     {"LESSONS.WORKSHEET.KIND_FILL", "invullen"}, {"LESSONS.WORKSHEET.KIND_DRAW", "tekenen"}})
        kind->addItem(text(key), value);
    // A stored kind the editor does not offer shows no choice and stays until the teacher picks one.
    kind->setCurrentIndex(kind->findData(qt(task.soort)));
    top->addWidget(kind);
    top->addStretch(1);
    auto* up = iconButton("arrow.up", "LESSONS.WORKSHEET.MOVE_UP", card);
    up->setObjectName("worksheetMoveUp");
    up->setEnabled(draft.canMoveAssignment(at, -1));
    auto* down = iconButton("arrow.down", "LESSONS.WORKSHEET.MOVE_DOWN", card);
    down->setObjectName("worksheetMoveDown");
    down->setEnabled(draft.canMoveAssignment(at, 1));
    auto* remove = iconButton("trash", "LESSONS.WORKSHEET.REMOVE", card);
    remove->setObjectName("worksheetRemoveAssignment");
    // Mirrors the rule in removeAssignment(), so the button is grey where a click would do
    // nothing.
    remove->setEnabled(draft.fields().opdrachten.size() != 1);
    top->addWidget(up);
    top->addWidget(down);
    top->addWidget(remove);
    // activated is sent for a choice by the user and not for setCurrentIndex(), so filling the box
    // cannot write to the draft. The part goes through partBinding() and not editAssignment(),
    // because the assignments must be put in order afterwards.
    connect(part, &QComboBox::activated, this, [this, part, id](int) { partBinding(id).set(part->currentData().toString().toStdString()); });
    // The kind is part of formShape(), so a new one leads to a new card with the fields that
    // belong to it, such as options for "meerkeuze".
    connect(kind, &QComboBox::activated, this, [this, kind, id](int) {
        const auto value = kind->currentData().toString().toStdString();
        editAssignment(id, [&](W::Assignment& a) { a.soort = value; });
    });
    // The position is looked up at the click and not taken from `index`, which holds for the
    // moment of building only.
    connect(up, &QToolButton::clicked, this, [this, id] {
        if (const auto at = assignmentIndex(id)) moveAssignment(*at, -1);
    });
    connect(down, &QToolButton::clicked, this, [this, id] {
        if (const auto at = assignmentIndex(id)) moveAssignment(*at, 1);
    });
    connect(remove, &QToolButton::clicked, this, [this, id] {
        if (const auto at = assignmentIndex(id)) removeAssignment(*at);
    });
    return top;
}

// Builds one assignment and records its fields in `row` for refresh(). A card has either
// row.opties or row.lines, depending on the kind; refresh() sees from the pointer which of the two
// to update.
QFrame* LessonWorksheetView::assignmentCard(std::size_t index, AssignmentRow& row)
{
    const auto& task = model_->draft().fields().opdrachten[index];
    const auto id = task.id;
    auto* card = new QFrame(form_);
    card->setObjectName(QString("worksheetAssignment:%1").arg(index));
    card->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(card);
    column->setSpacing(8);
    column->setContentsMargins(8, 6, 8, 6);
    column->addLayout(assignmentTopRow(index, card));

    row.opdracht = growingField(2, 10, card);
    row.opdracht->setObjectName("worksheetTask");
    row.opdracht->setPlainText(qt(task.opdracht));
    row.opdracht->setPlaceholderText(text("LESSONS.WORKSHEET.ASSIGNMENT"));
    row.opdracht->setAccessibleName(row.opdracht->placeholderText());
    column->addWidget(row.opdracht);
    if (task.soort == "invullen") column->addWidget(caption("LESSONS.WORKSHEET.FILL_HINT", card));
    // Multiple choice is answered by picking an option, so this card has an options field and no
    // setting for answer lines.
    if (task.soort == "meerkeuze") {
        row.opties = growingField(2, 6, card);
        row.opties->setObjectName("worksheetOptions");
        row.opties->setPlainText(qt(task.optiesTekst));
        row.opties->setPlaceholderText(text("LESSONS.WORKSHEET.OPTIONS"));
        row.opties->setAccessibleName(row.opties->placeholderText());
        column->addWidget(row.opties);
        column->addWidget(caption("LESSONS.WORKSHEET.ONE_PER_LINE", card));
        connect(row.opties, &QPlainTextEdit::textChanged, this, [this, opties = row.opties, id] {
            // Options are a list with one on each line, so the limit includes a number of lines
            // and `whole` is false. Task and answer are held as one text, with 1 and true.
            const auto held = heldTo(opties, W::lineLimit, W::maximumOptions, false);
            editAssignment(id, [&](W::Assignment& a) { a.optiesTekst = held; });
        });
    } else {
        auto* space = new QHBoxLayout;
        auto* label = new QLabel(text(answerSpaceLabel(task.soort)), card);
        label->setObjectName("worksheetAnswerSpaceLabel");
        row.lines = new QSpinBox(card);
        row.lines->setObjectName("worksheetAnswerLines");
        row.lines->setRange(0, static_cast<int>(W::maximumAnswerLines));
        // Clamped as a 64-bit number before it becomes an int. A stored -3 shows as 0; a stored
        // 4294967301 shows as the maximum, where converting first would have cut it to 5.
        row.lines->setValue(static_cast<int>(std::clamp<std::int64_t>(task.antwoordRegels, 0, W::maximumAnswerLines)));
        row.lines->setAccessibleName(label->text());
        label->setBuddy(row.lines);
        space->addWidget(label);
        space->addWidget(row.lines);
        space->addStretch(1);
        column->addLayout(space);
        // Connected after setValue(), so showing a clamped number does not overwrite the stored
        // one. The draft changes when the teacher changes the box.
        connect(row.lines, &QSpinBox::valueChanged, this,
                [this, id](int value) { editAssignment(id, [&](W::Assignment& a) { a.antwoordRegels = value; }); });
    }
    row.antwoord = growingField(1, 8, card);
    row.antwoord->setObjectName("worksheetAnswer");
    row.antwoord->setPlainText(qt(task.antwoord));
    row.antwoord->setPlaceholderText(text("LESSONS.WORKSHEET.ANSWER"));
    row.antwoord->setAccessibleName(row.antwoord->placeholderText());
    column->addWidget(row.antwoord);
    // These two handlers are connected after their fields are filled, so building the card does
    // not count as typing.
    connect(row.opdracht, &QPlainTextEdit::textChanged, this, [this, opdracht = row.opdracht, id] {
        const auto held = heldTo(opdracht, W::taskLimit, 1, true);
        editAssignment(id, [&](W::Assignment& a) { a.opdracht = held; });
    });
    connect(row.antwoord, &QPlainTextEdit::textChanged, this, [this, antwoord = row.antwoord, id] {
        const auto held = heldTo(antwoord, W::answerLimit, 1, true);
        editAssignment(id, [&](W::Assignment& a) { a.antwoord = held; });
    });
    return card;
}

void LessonWorksheetView::rebuildForm()
{
    // The old form may be sending the signal that led here: it goes once that is done. The new one
    // keeps the place the teacher was working at.
    const int scrolled = scroll_->verticalScrollBar()->value();
    // takeWidget() hands ownership back to the caller, so without the deleteLater() each rebuild
    // would leave an old form behind.
    if (auto* old = scroll_->takeWidget()) old->deleteLater();
    // The rows hold plain pointers into the old form and must be emptied before new ones are
    // added, or refresh() would write to deleted fields.
    blocks_.clear();
    assignments_.clear();
    // Made without a parent; the scroll area takes ownership in setWidget() at the end.
    form_ = new QWidget;
    form_->setObjectName("worksheetForm");
    auto* sections = new QVBoxLayout(form_);
    sections->setContentsMargins(16, 16, 16, 16);
    sections->setSpacing(14);
    // `draft` names the model's own object and not a copy, so the handlers below may capture it by
    // reference and use it after this method has returned, for as long as the model lives.
    auto& draft = model_->draft();
    const auto& f = draft.fields();
    // Adds a titled box and returns its inner column for the caller to fill. A footer goes below
    // the box and not in it, so it does not end up between fields that are added later.
    const auto section = [&](std::string_view header, std::string_view footer = {}) {
        auto* box = new QGroupBox(header.empty() ? QString() : text(header), form_);
        auto* column = new QVBoxLayout(box);
        column->setSpacing(8);
        sections->addWidget(box);
        if (!footer.empty()) {
            auto* below = new QLabel(text(footer), form_);
            secondary(below);
            sections->addWidget(below);
        }
        return column;
    };
    // The buddy ties the label to its field, and the accessible name gives a screen reader the
    // same words.
    const auto labelled = [&](QVBoxLayout* column, std::string_view key, QWidget* field) {
        auto* label = new QLabel(text(key), form_);
        label->setBuddy(field);
        field->setAccessibleName(label->text());
        column->addWidget(label);
        column->addWidget(field);
    };

    // The box is made only when there is a notice to put in it; otherwise an empty frame would
    // head the form.
    if (model_->outdated() || model_->hasWordTemplate()) {
        auto* column = section({});
        const auto notice = [&](const char* symbol, std::string_view key, const char* name) {
            auto* row = new QHBoxLayout;
            auto* icon = new QLabel(form_);
            showSymbol(icon, symbol, 16, QPalette::PlaceholderText);
            auto* label = new QLabel(text(key), form_);
            label->setObjectName(name);
            secondary(label);
            row->addWidget(icon, 0, Qt::AlignTop);
            row->addWidget(label, 1);
            column->addLayout(row);
        };
        if (model_->outdated()) notice("info.circle", "LESSONS.WORKSHEET.OUTDATED", "worksheetOutdated");
        if (model_->hasWordTemplate()) notice("doc.richtext", "LESSONS.WORKSHEET.WORD_TEMPLATE_NOTE", "worksheetWordTemplate");
    }

    auto* sheet = section("LESSONS.WORKSHEET.EDITOR");
    title_ = new QLineEdit(qt(f.titel), form_);
    title_->setObjectName("worksheetTitle");
    labelled(sheet, "LESSONS.WORKSHEET.TITLE", title_);
    intro_ = growingField(2, 8, form_);
    intro_->setObjectName("worksheetIntro");
    intro_->setPlainText(qt(f.inleiding));
    labelled(sheet, "LESSONS.WORKSHEET.INTRO", intro_);
    // title_ is read when the signal arrives and not captured, so it names the field of the
    // current form. The same goes for the introduction, the summary and the tips.
    connect(title_, &QLineEdit::textChanged, this, [this, &draft] { draft.set(&W::Fields::titel, heldTo(title_, W::titleLimit)); });
    connect(intro_, &QPlainTextEdit::textChanged, this,
            [this, &draft] { draft.set(&W::Fields::inleiding, heldTo(intro_, W::introductionLimit, 1, true)); });

    auto* explanation = section("LESSONS.WORKSHEET.SECTION_EXPLANATION");
    for (std::size_t index = 0; index < f.uitleg.size(); ++index) {
        const auto& block = f.uitleg[index];
        // The row starts with the block's id; blockHeading() adds the title field and the lines
        // below add the text. It is stored at the end, when its pointers are set.
        BlockRow row{block.id};
        // Each block is a row of its own, framed like the assignments, so a person sees where one ends.
        auto* frame = new QFrame(form_);
        frame->setObjectName(QString("worksheetBlock:%1").arg(index));
        frame->setFrameShape(QFrame::StyledPanel);
        auto* column = new QVBoxLayout(frame);
        column->setSpacing(6);
        column->setContentsMargins(8, 4, 8, 4);
        explanation->addWidget(frame);
        column->addLayout(blockHeading(block, row));
        row.tekst = growingField(3, 12, form_);
        row.tekst->setObjectName("worksheetBlockText");
        row.tekst->setPlainText(qt(block.tekst));
        row.tekst->setPlaceholderText(text("LESSONS.WORKSHEET.BLOCK_TEXT"));
        row.tekst->setAccessibleName(row.tekst->placeholderText());
        column->addWidget(row.tekst);
        connect(row.tekst, &QPlainTextEdit::textChanged, this, [this, tekst = row.tekst, id = block.id] {
            const auto held = heldTo(tekst, W::blockTextLimit, 1, true);
            auto& draft = model_->draft();
            if (const auto at = blockIndex(id)) {
                auto changed = draft.fields().uitleg[*at];
                changed.tekst = held;
                draft.setBlock(*at, std::move(changed));
            }
        });
        blocks_.push_back(row);
    }
    // At the maximum the button is left out altogether, while the buttons for assignments stay and
    // turn grey. Removing a block changes the shape, and the rebuild brings the button back.
    if (f.uitleg.size() <= W::maximumBlocks - 1) {
        auto* add = new QPushButton(symbolIcon("plus"), text("LESSONS.WORKSHEET.ADD_BLOCK"), form_);
        add->setObjectName("worksheetAddBlock");
        explanation->addWidget(add, 0, Qt::AlignLeading);
        connect(add, &QPushButton::clicked, this, [&draft] { draft.addBlock(); });
    }

    auto* tasks = section("LESSONS.WORKSHEET.SECTION_ASSIGNMENTS");
    for (std::size_t index = 0; index < f.opdrachten.size(); ++index) {
        const auto& task = f.opdrachten[index];
        // The header goes above the first closing task of a run. For oefenen, oefenen, afsluiting,
        // afsluiting it appears once, before the third. The test for index 0 comes first, as there
        // is no assignment before it to look at.
        if (task.onderdeel == "afsluiting" && (index == 0 || f.opdrachten[index - 1].onderdeel != "afsluiting")) {
            tasks->addSpacing(6);
            tasks->addWidget(closingPartHeader());
        }
        AssignmentRow row{task.id};
        tasks->addWidget(assignmentCard(index, row));
        assignments_.push_back(row);
    }
    auto* adds = new QHBoxLayout;
    // Practice and closing tasks share one maximum, so both buttons are disabled together.
    const bool full = f.opdrachten.size() >= W::maximumAssignments;
    for (const auto& [key, value, name] : {std::tuple{"LESSONS.WORKSHEET.ADD_ASSIGNMENT", "oefenen", "worksheetAddAssignment"},
                                           std::tuple{"LESSONS.WORKSHEET.ADD_CLOSING", "afsluiting", "worksheetAddClosing"}}) {
        auto* add = new QPushButton(symbolIcon("plus"), text(key), form_);
        add->setObjectName(name);
        add->setEnabled(!full);
        adds->addWidget(add);
        connect(add, &QPushButton::clicked, this, [this, part = std::string(value)] { addAssignment(part); });
    }
    adds->addStretch(1);
    tasks->addLayout(adds);

    auto* summary = section("LESSONS.WORKSHEET.SECTION_SUMMARY", "LESSONS.WORKSHEET.EMPTY_HIDDEN");
    summary_ = growingField(2, 8, form_);
    summary_->setObjectName("worksheetSummary");
    summary_->setPlainText(qt(f.samenvatting));
    summary_->setPlaceholderText(text("LESSONS.WORKSHEET.SECTION_SUMMARY"));
    summary_->setAccessibleName(summary_->placeholderText());
    summary->addWidget(summary_);
    auto* tips = section("LESSONS.WORKSHEET.SECTION_PRACTICE_TIPS", "LESSONS.WORKSHEET.PRACTICE_TIPS_HINT");
    tips_ = growingField(2, 8, form_);
    tips_->setObjectName("worksheetTips");
    tips_->setPlainText(qt(f.tipsTekst));
    tips_->setPlaceholderText(text("LESSONS.WORKSHEET.SECTION_PRACTICE_TIPS"));
    tips_->setAccessibleName(tips_->placeholderText());
    tips->addWidget(tips_);
    connect(summary_, &QPlainTextEdit::textChanged, this,
            [this, &draft] { draft.set(&W::Fields::samenvatting, heldTo(summary_, W::summaryLimit, 1, true)); });
    connect(tips_, &QPlainTextEdit::textChanged, this,
            [this, &draft] { draft.set(&W::Fields::tipsTekst, heldTo(tips_, W::lineLimit, W::maximumTips, false)); });
    sections->addStretch(1);
    // Set once the layout is complete: a widget given to the scroll area before it has its layout
    // may not show.
    scroll_->setWidget(form_);
    // The scroll range is not known until the new form has been laid out, and an earlier
    // setValue() would be cut to the old range. The zero timer lets the event loop do that first.
    // If the form has become shorter, the bar stops at its new end. A form that was at the top
    // needs nothing.
    if (scrolled > 0)
        QTimer::singleShot(0, scroll_, [bar = QPointer(scroll_->verticalScrollBar()), scrolled] {
            if (bar) bar->setValue(scrolled);
        });
}

// Brings the whole dialog in line with the model after any change, whatever caused it. It can be
// called at any time once build() has run, and repeated calls with the same state give the same
// screen.
void LessonWorksheetView::refresh()
{
    const auto& model = *model_;
    // Loading goes before an error, so a new attempt shows the busy page even if the last one
    // failed; an error goes before the editor.
    content_->setCurrentIndex(model.loading() ? 0 : model.loadError() ? 1 : 2);
    loadingText_->setText(text(model.making() ? "LESSONS.WORKSHEET.MAKING" : "LESSONS.WORKSHEET.LOADING"));
    loadErrorText_->setText(model.loadError() ? qt(*model.loadError()) : QString());
    if (model.loaded()) {
        // A typed title leaves the shape equal and takes the lower branch, so the field keeps its
        // cursor. An added block or another kind gives a new shape and a new form. The test on
        // form_ covers the case where there is no form yet.
        if (const auto shape = formShape(); shape != shownShape_ || !form_) {
            shownShape_ = shape;
            rebuildForm();
        } else {
            // The same widgets: only values that came from elsewhere (a save's reply) are set.
            const auto& f = model.draft().fields();
            setLine(title_, f.titel);
            setPlain(intro_, f.inleiding);
            setPlain(summary_, f.samenvatting);
            setPlain(tips_, f.tipsTekst);
            // An equal shape means the same ids in the same order, so row i and element i belong
            // together. The double bound keeps the loop inside both lists.
            for (std::size_t i = 0; i < blocks_.size() && i < f.uitleg.size(); ++i) {
                setLine(blocks_[i].kop, f.uitleg[i].kop);
                setPlain(blocks_[i].tekst, f.uitleg[i].tekst);
            }
            for (std::size_t i = 0; i < assignments_.size() && i < f.opdrachten.size(); ++i) {
                const auto& task = f.opdrachten[i];
                setPlain(assignments_[i].opdracht, task.opdracht);
                setPlain(assignments_[i].antwoord, task.antwoord);
                if (assignments_[i].opties) setPlain(assignments_[i].opties, task.optiesTekst);
                // Null on a multiple-choice card, which has no box for answer lines.
                if (auto* lines = assignments_[i].lines) {
                    // Without the blocker, setValue() would run the valueChanged handler and store
                    // the clamped number in the draft, so that merely showing an out-of-range
                    // value would become an edit.
                    const QSignalBlocker blocked(lines);
                    lines->setValue(static_cast<int>(std::clamp<std::int64_t>(task.antwoordRegels, 0, W::maximumAnswerLines)));
                }
            }
        }
        // The form is locked during a read, save, download or revision, so the teacher cannot type
        // into fields whose contents a reply may replace.
        form_->setEnabled(!model.isWorking());
    }
    panel_->setVisible(aiOpen_);
    panelDivider_->setVisible(aiOpen_);
    // A closed panel is not kept up to date. That loses nothing: the messages and the request are
    // in the model, and setAiOpen() calls refresh() on opening.
    if (aiOpen_)
        panel_->show({text("LESSONS.WORKSHEET.AI_EDIT"), text("LESSONS.WORKSHEET.AI_HINT"), model.aiMessages(), model.aiBusy(), model.aiError(),
                      model.aiRequest()});
    const bool idle = model.loaded() && !model.isWorking();
    aiButton_->setEnabled(idle);
    download_->setEnabled(model.canDownload());
    remake_->setEnabled(idle);
    // Shown for saving and downloading. Reading has its own page, and the AI panel receives
    // aiBusy() itself.
    progress_->setVisible(model.busy());
    statusSymbol_->setVisible(model.error().has_value());
    // An error takes the place of the notice. Both branches set font, wrapping, colour, text and
    // tooltip, because the same label switches between the two and would otherwise keep traces of
    // the other.
    if (model.error()) {
        const auto error = qt(*model.error());
        status_->setFont(font());
        status_->setWordWrap(true);
        // Measured with the label's own font, which is why the font is set first. The floor of 80
        // applies while the label has little or no width, as before the first layout; at 300 wide
        // the text is wrapped at 300.
        status_->setText(twoLines(error, status_->font(), std::max(80, status_->width())));
        status_->setToolTip(error);
        showInTone(status_, Appearance::Tone::error);
    } else {
        const auto notice = model.notice() ? qt(*model.notice()) : QString();
        status_->setWordWrap(false);
        // Clears the error colour before the secondary style is applied.
        status_->setPalette(QPalette());
        secondary(status_);
        status_->setFont(calloutFont(font()));
        // The notice stays on one line and is cut in the middle, so its beginning and end remain
        // readable; the tooltip has the full text. The font is set just before, as fontMetrics()
        // measures with it.
        status_->setText(status_->fontMetrics().elidedText(notice, Qt::ElideMiddle, std::max(80, status_->width())));
        status_->setToolTip(notice);
    }
    save_->setEnabled(model.canSave());
}

} // namespace Korvane
