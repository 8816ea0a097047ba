// How the assistant library's sheets are laid out, and the file drops they take.

#include "Korvane/Assistants/Library/AssistantSheets.h"

#include "Korvane/Assistants/Library/AssistantsModel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/GrowingTextField.h"
#include "Korvane/Widgets/SheetBody.h"
#include "Korvane/Widgets/SheetFooter.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QUrl>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QImageReader>
#include <QMimeData>
#include <QProgressBar>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QDateTime>
#include <QLocale>
#include <QTableWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

namespace {

// Turns drags of files over one widget into two callbacks: `dropped` with the URLs, and `hovering`
// with true while a drag is over the widget and false when it leaves or drops. Drags without URLs
// go on to the widget as if the filter were not there.
class FileDropFilter final : public QObject {
public:
    FileDropFilter(QObject* parent, std::function<void(const QList<QUrl>&)> dropped, std::function<void(bool)> hovering)
        : QObject(parent), dropped_(std::move(dropped)), hovering_(std::move(hovering))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // QDragEnterEvent and QDragMoveEvent both derive from QDropEvent, so one cast serves
            // for the two.
            auto* drag = static_cast<QDropEvent*>(event);
            if (!drag->mimeData()->hasUrls()) return QObject::eventFilter(watched, event);
            drag->acceptProposedAction();
            // This runs again at each move, so the hovering callback must bear being told true
            // many times in a row.
            hover(true);
            // Returning true keeps the event from the widget, whose own drag handling could
            // otherwise refuse what was just accepted.
            return true;
        }
        // A leave is passed on as well, through the return at the end, so the widget can end its
        // own drag state.
        if (event->type() == QEvent::DragLeave) hover(false);
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!drop->mimeData()->hasUrls()) return QObject::eventFilter(watched, event);
            // Qt sends no DragLeave after a drop, so the hover has to be ended here or the outline
            // would stay.
            hover(false);
            // Accepted before any upload starts, also when no URL is usable.
            drop->acceptProposedAction();
            // The URLs are handed over unsorted, web addresses included; picking out the usable
            // ones is left to the callback.
            dropped_(drop->mimeData()->urls());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void hover(bool over)
    {
        // `hovering` may be left empty, and calling an empty std::function would throw. `dropped`
        // is called without such a test, so it must be given.
        if (hovering_) hovering_(over);
    }

    std::function<void(const QList<QUrl>&)> dropped_;
    std::function<void(bool)> hovering_;
};

// The outline over a drop target while files are dragged over it: the accent colour, 3 wide,
// 4 inside the edge, rounded by 8. It lets every click through.
class DropOutline final : public QWidget {
public:
    explicit DropOutline(QWidget* parent) : QWidget(parent)
    {
        setObjectName("fileLibraryDropOutline");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Qt paints no background first, so whatever lies beneath stays visible inside the
        // outline.
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 8, 8);
    }
};

// Keeps `indicator` centred over `under`, outside its layout, as `under` changes size.
class CentredOver final : public QObject {
public:
    // As a child of `under` the filter is deleted with it, so the caller can drop the pointer that
    // new returns.
    CentredOver(QWidget* under, QWidget* indicator) : QObject(under), indicator_(indicator) { under->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Show is watched along with Resize, so the indicator is also placed when `under` appears
        // without a change of size.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            const auto* under = static_cast<QWidget*>(watched);
            const auto size = indicator_->sizeHint().expandedTo(indicator_->minimumSize());
            indicator_->setGeometry(QRect(QPoint((under->width() - size.width()) / 2, (under->height() - size.height()) / 2), size));
            // Siblings made later would lie over the indicator; raising it at each placement keeps
            // it on top.
            indicator_->raise();
        }
        // The event is only observed: the base class returns false, so `under` still handles its
        // own resize and show.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* indicator_;
};

QString localized(const L10n& l10n, const char* key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(l10n.text(key, parameters));
}

// Begins a fixed-width sheet and returns its layout, to which each caller adds its rows below the
// heading in order. The layout is installed on the sheet here, so a caller must not set another.
QVBoxLayout* frame(QDialog& sheet, const QString& title, int width)
{
    sheet.setAttribute(Qt::WA_DeleteOnClose);
    sheet.setFixedWidth(width);
    sheet.setWindowTitle(title);
    auto* rows = new QVBoxLayout(&sheet);
    rows->setContentsMargins(22, 22, 22, 22);
    rows->setSpacing(14);
    auto* heading = new QLabel(title, &sheet);
    auto font = heading->font();
    // Scaled from the label's own font, so a base of 10 points gives a heading of 14.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    rows->addWidget(heading);
    return rows;
}

QLabel* secondaryText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    auto palette = label->palette();
    // Only the text role of this label's palette changes; the colour is the one the current
    // palette uses for placeholders.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

// A failure under a sheet's work, in red in either scheme.
QLabel* errorText(QWidget* parent)
{
    auto* label = new QLabel(parent);
    Appearance::showInTone(label, Appearance::Tone::error);
    return label;
}

// A secondary line in the caption size.
QLabel* captionText(const QString& text, QWidget* parent)
{
    auto* label = secondaryText(text, parent);
    label->setFont(captionFont(label->font()));
    return label;
}

// The small indicator a sheet shows while the library is busy with its work.
QProgressBar* busyIndicator(QWidget* parent, const char* name)
{
    auto* busy = new QProgressBar(parent);
    busy->setObjectName(name);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(48);
    // Starts hidden; the sheets that use it show it from refresh() while their model is busy.
    busy->hide();
    return busy;
}

// Cancel and the sheet's default button, named `name`, at the end of `row`.
QPushButton* addCancelAnd(QDialog& sheet, QBoxLayout* row, const L10n& l10n, const char* confirmKey, const char* name)
{
    // The object name is read as Latin-1, so `name` has to be a plain literal; the two labels go
    // through the catalogue.
    return addSheetButtons(row, &sheet, localized(l10n, "COMMON.CANCEL"), localized(l10n, confirmKey), QString::fromLatin1(name)).confirm;
}

QIcon symbolIconFor(std::string_view symbol) { return symbolIcon(symbol); }

} // namespace

// The sheet for entering a share code. Typing normalises the code in place, refresh() enables the
// button once it has the right length, and a redeemed code closes the sheet. The model's changed
// signal also leads to refresh(), so busy state and button follow work begun elsewhere.
AssistantCodeSheet::AssistantCodeSheet(AssistantsModel& model, L10n& l10n, QWidget* parent) : QDialog(parent), model_(&model)
{
    setObjectName("assistantCodeSheet");
    auto* rows = frame(*this, localized(l10n, "SHARED.ASSISTANT_SHARE.ENTER_CODE"), 440);
    rows->addWidget(secondaryText(localized(l10n, "SHARED.ASSISTANT_SHARE.ENTER_CODE_DESCRIPTION"), this));
    rows->addWidget(new QLabel(localized(l10n, "SHARED.ASSISTANT_SHARE.CODE_LABEL"), this));
    code_ = new QLineEdit(this);
    code_->setObjectName("assistantCodeField");
    code_->setPlaceholderText(localized(l10n, "SHARED.ASSISTANT_SHARE.CODE_PLACEHOLDER"));
    // A fixed-pitch font gives each character of the code the same width.
    auto font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    code_->setFont(font);
    rows->addWidget(code_);
    rows->addWidget(captionText(localized(l10n, "SHARED.ASSISTANT_SHARE.CODE_HINT"), this));
    auto* buttons = new QHBoxLayout;
    busy_ = busyIndicator(this, "assistantCodeBusy");
    buttons->addWidget(busy_);
    buttons->addStretch(1);
    add_ = addCancelAnd(*this, buttons, l10n, "SHARED.ASSISTANT_SHARE.ADD_BUTTON", "assistantCodeAdd");
    rows->addLayout(buttons);

    connect(code_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        const auto normal = QString::fromStdString(AssistantsModel::normalisedCode(typed.toStdString()));
        // setText() runs this handler again with the normalised text. That inner call finds
        // nothing to change and the nesting ends, which holds as long as normalisedCode() leaves
        // its own result as it is.
        if (normal != typed) code_->setText(normal);
        refresh();
    });
    connect(add_, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        // The answer may come after the sheet is closed and deleted; the QPointer is then null and
        // nothing is touched.
        const QPointer<AssistantCodeSheet> guard(this);
        model_->redeem(code_->text().toStdString(), [guard](const std::optional<std::string>& name) {
            // An answer without a name leaves the sheet open with the code still in the field, so
            // it can be corrected and sent again.
            if (guard && name) guard->accept();
        });
    });
    connect(&model, &AssistantsModel::changed, this, &AssistantCodeSheet::refresh);
    // Nothing has been typed or signalled yet, so the first state, with Add disabled, has to be
    // set by hand.
    refresh();
}

void AssistantCodeSheet::refresh()
{
    busy_->setVisible(model_ && model_->busy());
    // Five characters or seven leave the button off, six turn it on. The busy test keeps a second
    // click from redeeming the same code again while the first request runs.
    add_->setEnabled(model_ && !model_->busy() && code_->text().size() == 6);
}

// One sheet for two tasks: with `rename` it edits the name of that collection, without it a new
// one is made. Both optionals are moved into members, so the body asks rename_ and never the
// emptied parameter.
CollectionNameSheet::CollectionNameSheet(AssistantsModel& model, std::optional<AssistantCollection> rename, bool lessons,
                                         std::optional<AssistantItem> moving, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(&model), rename_(std::move(rename)), lessons_(lessons), moving_(std::move(moving))
{
    setObjectName("collectionNameSheet");
    auto* rows = frame(*this, localized(l10n, rename_ ? "ASSISTANTS.COLLECTIONS.RENAME" : "ASSISTANTS.COLLECTIONS.NEW"), 400);
    rows->addWidget(new QLabel(localized(l10n, "ASSISTANTS.COLLECTIONS.NAME"), this));
    name_ = new QLineEdit(this);
    name_->setObjectName("collectionNameField");
    // Set before textChanged is connected, so opening the sheet does not cut a stored name of more
    // than 60 characters; that happens at the first edit.
    name_->setText(rename_ ? QString::fromStdString(rename_->name) : QString());
    rows->addWidget(name_);
    invalid_ = errorText(this);
    invalid_->setObjectName("collectionNameExists");
    // The text is fixed from the start; later only the visibility changes, shown by a refused save
    // and hidden by the next edit.
    invalid_->setText(localized(l10n, "ASSISTANTS.COLLECTIONS.NAME_EXISTS"));
    auto font = invalid_->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    invalid_->setFont(font);
    invalid_->hide();
    rows->addWidget(invalid_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    save_ = addSheetButtons(buttons, this, localized(l10n, "ASSISTANTS.CANCEL"), localized(l10n, "ASSISTANTS.COLLECTIONS.SAVE"),
                            QStringLiteral("collectionNameSave"))
                .confirm;
    rows->addLayout(buttons);
    // The connection below keeps a copy of this lambda, which holds nothing but `this`, so it
    // stays usable after the constructor has returned.
    const auto refresh = [this] {
        // Spaces and tabs alone are no name.
        save_->setEnabled(!name_->text().trimmed().isEmpty());
    };
    connect(name_, &QLineEdit::textChanged, this, [this, refresh](const QString& typed) {
        invalid_->hide();
        // At most 60 characters, cut as they are typed.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, typed);
        int count = 0;
        qsizetype end = 0;
        // `end` follows the last boundary counted. With 62 plain letters the loop stops at count
        // 60 and end 60; with 10 it stops when toNextBoundary() returns -1.
        while (count < 60 && graphemes.toNextBoundary() != -1) {
            ++count;
            end = graphemes.position();
        }
        // One more boundary means there is text past the sixtieth character. At 62 letters it is
        // found at 61 and the text is cut to 60; at exactly 60 the answer is -1 and the text
        // stays.
        if (graphemes.toNextBoundary() != -1) {
            // Without the block, setText() would run this handler again from inside itself; the
            // refresh() below does what the skipped signal would have done.
            const QSignalBlocker blocked(name_);
            name_->setText(typed.left(end));
        }
        refresh();
    });
    connect(save_, &QPushButton::clicked, this, &CollectionNameSheet::save);
    refresh();
}

void CollectionNameSheet::save()
{
    // The test of the button matters when save() is reached otherwise than by a click: a blank
    // name is turned away here too.
    if (!model_ || !save_->isEnabled()) return;
    const auto typed = name_->text().toStdString();
    // The answer comes at once, so no guard is needed as in the sheets that wait for a callback.
    // The name goes to the model as typed, outer spaces included; the trimming above only decides
    // about the button.
    const bool accepted = rename_ ? model_->renameCollection(rename_->id, typed, lessons_) : model_->createCollection(typed, lessons_, moving_);
    if (accepted) return accept();
    // A refusal leaves the sheet and the typed name in place; the message goes away with the next
    // edit.
    invalid_->show();
}

// Asks for the visibility of a copy before it is made. The radio buttons hold the choice,
// refresh() fits the hint to it, and the confirming button passes it to the model. `item` is moved
// into item_, so the message takes the name from the member.
AssistantCopySheet::AssistantCopySheet(AssistantsModel& model, AssistantItem item, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(&model), item_(std::move(item)), l10n_(l10n)
{
    setObjectName("assistantCopySheet");
    auto* rows = frame(*this, localized(l10n, "ASSISTANTS.COPY_CONFIRMATION.TITLE"), 460);
    auto* message = new QLabel(localized(l10n, "ASSISTANTS.COPY_CONFIRMATION.MESSAGE", {{"name", item_.name()}}), this);
    message->setWordWrap(true);
    rows->addWidget(message);
    rows->addWidget(new QLabel(localized(l10n, "ASSISTANTS.VISIBILITY.LABEL"), this));
    public_ = new QRadioButton(localized(l10n, "ASSISTANTS.VISIBILITY.PUBLIC"), this);
    personal_ = new QRadioButton(localized(l10n, "ASSISTANTS.VISIBILITY.PERSONAL"), this);
    personal_->setObjectName("assistantCopyPersonal");
    // Ticked before toggled is connected: refresh() uses busy_ and copy_, which do not exist yet
    // at this point.
    public_->setChecked(true);
    rows->addWidget(public_);
    rows->addWidget(personal_);
    hint_ = captionText({}, this);
    hint_->setObjectName("assistantCopyHint");
    rows->addWidget(hint_);
    auto* buttons = new QHBoxLayout;
    busy_ = busyIndicator(this, "assistantCopyBusy");
    buttons->addWidget(busy_);
    buttons->addStretch(1);
    copy_ = addCancelAnd(*this, buttons, l10n, "ASSISTANTS.COPY_ASSISTANT_TOOLTIP", "assistantCopyConfirm");
    rows->addLayout(buttons);

    // The two radio buttons share a parent and so exclude each other. public_ is toggled whichever
    // of them is picked, so listening to this one is enough.
    connect(public_, &QRadioButton::toggled, this, &AssistantCopySheet::refresh);
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        const QPointer<AssistantCopySheet> guard(this);
        // The first two strings are passed on untranslated, whatever the interface language; the
        // third is a translation key, not a text.
        model_->copyItem(item_, public_->isChecked() ? "openbaar" : "persoonlijk", "ASSISTANTS.MESSAGES.ASSISTANT_COPIED", [guard](bool copied) {
            // If the copy fails or the sheet has gone in the meantime, nothing is closed here; an
            // open sheet keeps its choice for another try.
            if (guard && copied) guard->accept();
        });
    });
    connect(&model, &AssistantsModel::changed, this, &AssistantCopySheet::refresh);
    refresh();
}

void AssistantCopySheet::refresh()
{
    // The hint is chosen anew on each call, so it also has its text when the sheet opens, where
    // the label was made empty.
    hint_->setText(localized(l10n_, public_->isChecked() ? "ASSISTANTS.VISIBILITY.PUBLIC_HINT" : "ASSISTANTS.VISIBILITY.PERSONAL_HINT"));
    busy_->setVisible(model_ && model_->busy());
    copy_->setEnabled(model_ && !model_->busy());
}

void acceptFileDrops(QWidget* target, std::function<void(const QList<QUrl>&)> dropped, std::function<void(bool)> hovering)
{
    // Qt sends drag events only to widgets that accept drops, so without this the filter would see
    // none of them.
    target->setAcceptDrops(true);
    // `target` owns the filter, so the callbacks may be called as long as `target` lives; whatever
    // they capture has to last that long.
    target->installEventFilter(new FileDropFilter(target, std::move(dropped), std::move(hovering)));
}

// Shows the library's files in a searchable table and takes uploads. The model holds the files and
// the choice; the table is a view of it that rebuild() fills and refresh() keeps current.
// selected_ keeps what the caller passed in until Save merges it with the choice.
FileLibrarySheet::FileLibrarySheet(std::unique_ptr<FileLibraryModel> model, std::vector<std::string> selected, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), selected_(std::move(selected)), l10n_(l10n)
{
    setObjectName("fileLibrarySheet");
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(560, 440);
    const bool images = model_->kind() == FileLibraryModel::Kind::images;
    setWindowTitle(localized(l10n, images ? "DIALOGS.CHATBOT_FORM.SELECT_IMAGES" : "DIALOGS.CHATBOT_FORM.SELECT_FILES"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    search_ = new QLineEdit(this);
    search_->setObjectName("fileLibrarySearch");
    search_->setPlaceholderText(localized(l10n, "COMMON.SEARCH"));
    auto* top = new QHBoxLayout;
    top->setContentsMargins(14, 10, 14, 10);
    top->addWidget(search_);
    outer->addLayout(top);
    table_ = new QTableWidget(0, 2, this);
    table_->setObjectName("fileLibraryTable");
    table_->setHorizontalHeaderLabels({localized(l10n, "ASSISTANTS.NAME"), localized(l10n, "ASSISTANTS.CREATED_ON")});
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->horizontalHeader()->resizeSection(1, 160);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A click adds a row to the selection or takes it away, without the need for a modifier key.
    table_->setSelectionMode(QAbstractItemView::MultiSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    outer->addWidget(table_, 1);
    // Over the table: a busy indicator until the first read ends, then the empty state.
    loading_ = new QProgressBar(this);
    loading_->setObjectName("fileLibraryLoading");
    loading_->setRange(0, 0);
    loading_->setTextVisible(false);
    loading_->setMaximumHeight(6);
    outer->addWidget(loading_);
    stateIcon_ = new QLabel(this);
    stateIcon_->setObjectName("fileLibraryEmptySymbol");
    stateIcon_->setAlignment(Qt::AlignCenter);
    stateIcon_->setProperty("symbol", QStringLiteral("tray"));
    outer->addWidget(stateIcon_);
    state_ = new QLabel(this);
    state_->setObjectName("fileLibraryEmpty");
    state_->setAlignment(Qt::AlignCenter);
    outer->addWidget(state_);
    // A child of the viewport rather than the sheet, so it covers the rows and not the header. It
    // gets its size when a drag comes in.
    auto* outline = new DropOutline(table_->viewport());
    auto* bar = addSheetFooter(outer, this);
    upload_ = new QPushButton(symbolIcon("arrow.up.doc"), localized(l10n, "NATIVE.ASSISTANTS.UPLOAD"), this);
    upload_->setObjectName("fileLibraryUpload");
    bar->addWidget(upload_);
    uploading_ = new QProgressBar(this);
    uploading_->setRange(0, 0);
    uploading_->setTextVisible(false);
    uploading_->setFixedWidth(48);
    uploading_->hide();
    bar->addWidget(uploading_);
    error_ = errorText(this);
    error_->setObjectName("fileLibraryError");
    bar->addWidget(error_);
    bar->addStretch(1);
    count_ = secondaryText({}, this);
    count_->setWordWrap(false);
    bar->addWidget(count_);
    save_ = addCancelAnd(*this, bar, l10n, "COMMON.SAVE", "fileLibrarySave");

    // Each edit of the search fills the table anew, since rows that do not match are left out
    // rather than hidden.
    connect(search_, &QLineEdit::textChanged, this, &FileLibrarySheet::rebuild);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // rebuild() empties and refills the table, which changes the selection too. Taken for the
        // user's doing, that would erase choices from the model, and a row just inserted has no
        // item to read yet.
        if (rebuilding_) return;
        // Rows hidden by the search keep their choice.
        auto chosen = model_->chosen();
        // Only rows in the table are compared. With a and b chosen and a search that shows b and
        // c, selecting c and clearing b gives a and c: a has no row, so it is not touched.
        for (int row = 0; row < table_->rowCount(); ++row) {
            const auto id = table_->item(row, 0)->data(Qt::UserRole).toString().toStdString();
            if (table_->item(row, 0)->isSelected()) chosen.insert(id);
            else chosen.erase(id);
        }
        model_->setChosen(std::move(chosen));
    });
    connect(upload_, &QPushButton::clicked, this, &FileLibrarySheet::chooseUploads);
    acceptFileDrops(
        table_->viewport(), [this](const QList<QUrl>& urls) { model_->upload(localFiles(urls)); },
        [this, outline](bool over) {
            // Sized at each call, so the outline fits the viewport even after the sheet was
            // resized.
            outline->setGeometry(table_->viewport()->rect());
            outline->setVisible(over);
            outline->raise();
        });
    connect(save_, &QPushButton::clicked, this, [this] {
        // Emitted before accept(), so directly connected listeners have the merged choice before
        // the sheet starts to close and delete itself.
        Q_EMIT saved(model_->merged(selected_));
        accept();
    });
    connect(model_.get(), &FileLibraryModel::changed, this, &FileLibrarySheet::refresh);
    // Started last, when the widgets and connections exist, so rebuild() works even if the load
    // should answer at once. The refresh() below shows the state until then.
    model_->load([this] { rebuild(); });
    refresh();
}

void FileLibrarySheet::chooseUploads()
{
    auto* dialog = new QFileDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName("fileLibraryOpenPanel");
    dialog->setFileMode(QFileDialog::ExistingFiles);
    if (model_->kind() == FileLibraryModel::Kind::images) {
        QStringList patterns;
        // Built from the formats Qt can read here: png and jpg, say, give "(*.png *.jpg)" after
        // the title.
        for (const auto& format : QImageReader::supportedImageFormats()) patterns << "*." + QString::fromLatin1(format);
        dialog->setNameFilter(localized(l10n_, "DIALOGS.CHATBOT_FORM.IMAGES_TITLE") + " (" + patterns.join(' ') + ")");
    }
    // urlsSelected comes only when the panel is accepted, so cancelling uploads nothing.
    connect(dialog, &QFileDialog::urlsSelected, this, [this](const QList<QUrl>& urls) { model_->upload(localFiles(urls)); });
    // open() returns at once and leaves the sheet's events running; the dialog lives on after this
    // method and deletes itself on close.
    dialog->open();
}

void FileLibrarySheet::rebuild()
{
    // Set before the first change to the table, because emptying it already changes the selection.
    rebuilding_ = true;
    // The size of the whole list, not the number of rows shown: a search that leaves 2 of 5 files
    // still stores 5, so refresh() does not take the filtered table for an outdated one.
    builtFrom_ = model_->files().size();
    table_->setRowCount(0);
    const auto search = search_->text();
    // Dates follow the interface language, not the system's; with no language set the locale is
    // Dutch.
    const QLocale locale(QString::fromStdString(l10n_.language() ? l10n_.language()->value() : std::string("nl")));
    const auto icon = symbolIconFor(model_->kind() == FileLibraryModel::Kind::images ? "photo" : "doc.text");
    for (const auto& file : model_->files()) {
        const auto shown = QString::fromStdString(file.display);
        if (!search.isEmpty() && !shown.contains(search, Qt::CaseInsensitive)) continue;
        const int row = table_->rowCount();
        table_->insertRow(row);
        auto* name = new QTableWidgetItem(icon, shown);
        // The id travels with the name cell; the selection handler reads it from column 0 to know
        // which file a row stands for.
        name->setData(Qt::UserRole, QString::fromStdString(file.id));
        table_->setItem(row, 0, name);
        // Stays empty for a file without a date, which then gets a blank cell.
        QString when;
        if (file.date) {
            // The abbreviated date with the short time, in the interface language.
            const auto moment = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(file.date->millisecondsSince1970())).toLocalTime();
            when = locale.toString(moment.date(), QStringLiteral("d MMM yyyy")) + QLatin1Char(' ') + locale.toString(moment.time(), QLocale::ShortFormat);
        }
        auto* date = new QTableWidgetItem(when);
        date->setForeground(palette().color(QPalette::PlaceholderText));
        table_->setItem(row, 1, date);
        // The table was emptied, so the selection is restored from the model. In multi-selection
        // mode selecting this row leaves the earlier ones selected.
        if (model_->chosen().contains(file.id)) table_->selectRow(row);
    }
    // Cleared before refresh(), so the user's next click counts again. refresh() does not come
    // back here, since builtFrom_ now equals the number of files.
    rebuilding_ = false;
    refresh();
}

void FileLibrarySheet::refresh()
{
    // An upload adds a row: the table follows the list.
    if (!model_->loading() && !rebuilding_ && builtFrom_ != model_->files().size()) {
        // If the table was built from 3 files and there are now 4, it is filled anew. rebuild()
        // ends with a refresh() of its own that does the rest, hence the return.
        rebuild();
        return;
    }
    uploading_->setVisible(model_->uploading() > 0);
    // Judged by the whole list: a search without matches leaves a bare table and does not claim
    // that there are no files.
    const bool empty = !model_->loading() && model_->files().empty();
    loading_->setVisible(model_->loading());
    state_->setVisible(empty);
    stateIcon_->setVisible(empty);
    if (empty) {
        // The symbol is sized by the font, three times its line height: 16 pixels give 48.
        showSymbol(stateIcon_, "tray", fontMetrics().height() * 3, QPalette::PlaceholderText);
        state_->setText(localized(l10n_, "NATIVE.ASSISTANTS.NO_FILES"));
    }
    error_->setText(model_->error() ? QString::fromStdString(*model_->error()) : QString());
    // The label does not wrap, so the tooltip gives the whole message when the footer is too
    // narrow for it.
    error_->setToolTip(error_->text());
    // Counts the choice in the model, so files the search has taken out of the table are included.
    count_->setText(localized(l10n_, "NATIVE.ASSISTANTS.SELECTED_COUNT", {{"count", std::to_string(model_->chosen().size())}}));
    save_->setEnabled(model_->canSave());
}

// address_ is worked out from item_, not from the parameter, which has been moved from. Members
// are initialised in the order the class declares them, so item_ has to be declared before
// address_.
WorkflowInfoSheet::WorkflowInfoSheet(AssistantsModel& model, AssistantItem item, std::string webOrigin, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(&model), item_(std::move(item)), l10n_(l10n), address_(workflowEditorAddress(webOrigin, item_.recordID))
{
    setObjectName("workflowInfoSheet");
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(480, 360);
    setWindowTitle(localized(l10n, "SHARED.WORKFLOW.EDIT"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* content = new QWidget(this);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(20, 16, 20, 16);
    sections->setSpacing(14);
    auto* edit = new QGroupBox(localized(l10n, "SHARED.WORKFLOW.EDIT"), content);
    auto* form = new QFormLayout(edit);
    name_ = new QLineEdit(QString::fromStdString(item_.name()), edit);
    name_->setObjectName("workflowInfoName");
    form->addRow(localized(l10n, "ASSISTANTS.NAME"), name_);
    // at() would throw on a missing key, hence the test first. A missing value, or one for which
    // stringValue() gives null, leaves the field empty.
    const auto* summary = item_.data.contains("beschrijving") ? item_.data.at("beschrijving").stringValue() : nullptr;
    summary_ = new QPlainTextEdit(summary ? QString::fromStdString(*summary) : QString(), edit);
    summary_->setObjectName("workflowInfoSummary");
    growWithText(summary_, 2, 5);
    // Tab moves on to the next control instead of being typed into the description.
    summary_->setTabChangesFocus(true);
    form->addRow(localized(l10n, "ASSISTANTS.DESCRIPTION"), summary_);
    sections->addWidget(edit);
    auto* about = new QGroupBox(content);
    auto* aboutRows = new QVBoxLayout(about);
    auto* stepsRow = new QHBoxLayout;
    stepsRow->addWidget(new QLabel(localized(l10n, "NATIVE.ASSISTANTS.STEPS"), about), 1);
    steps_ = new QLabel(QString::number(item_.workflowStepCount()), about);
    steps_->setObjectName("workflowInfoSteps");
    stepsRow->addWidget(steps_);
    aboutRows->addLayout(stepsRow);
    // The callout size, 12 of the body's 13 points.
    aboutRows->addWidget(captionLabel(localized(l10n, "NATIVE.ASSISTANTS.WORKFLOW_EDITOR_WEB"), about, 12.0 / 13.0));
    // Without an address the section keeps its text and has no button, so the click handler may
    // read *address_ untested.
    if (address_) {
        auto* link = new QPushButton(symbolIcon("arrow.up.forward.app"), localized(l10n, "NATIVE.ASSISTANTS.OPEN_WORKFLOW_EDITOR"), about);
        link->setObjectName("workflowInfoOpenEditor");
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setToolTip(QString::fromStdString(*address_));
        aboutRows->addWidget(link, 0, Qt::AlignLeading);
        // `l10n` is captured by reference and used at each click, so the caller's object has to
        // outlive the sheet.
        connect(link, &QPushButton::clicked, this, [this, &l10n] {
            Korvane::openAddress(QUrl(QString::fromStdString(*address_), QUrl::StrictMode), this, l10n);
        });
    }
    sections->addWidget(about);
    sections->addStretch(1);
    outer->addWidget(content, 1);
    auto* bar = addSheetFooter(outer, this);
    error_ = errorText(this);
    error_->setObjectName("workflowInfoError");
    error_->setWordWrap(true);
    // At most two lines of text with 2 pixels to spare, so a long message cannot push the footer
    // up: a line spacing of 16 gives 34.
    error_->setMaximumHeight(error_->fontMetrics().lineSpacing() * 2 + 2);
    error_->hide();
    bar->addWidget(error_, 1);
    bar->addStretch(0);
    save_ = addCancelAnd(*this, bar, l10n, "COMMON.SAVE", "workflowInfoSave");
    // Only the name decides whether saving is possible, so edits of the description are not
    // watched.
    connect(name_, &QLineEdit::textChanged, this, &WorkflowInfoSheet::refresh);
    connect(save_, &QPushButton::clicked, this, [this] {
        if (!model_ || !save_->isEnabled()) return;
        // refresh() reads this flag, so the button goes off before the request starts and a second
        // click cannot send it twice.
        saving_ = true;
        refresh();
        const QPointer<WorkflowInfoSheet> guard(this);
        model_->saveWorkflowInfo(item_, name_->text().toStdString(), summary_->toPlainText().toStdString(), [guard](std::optional<std::string> error) {
            // The sheet may have been deleted while the request ran, so this test must come before
            // any member is touched.
            if (!guard) return;
            // Reset on failure as well; otherwise the refresh() at the end would leave Save
            // disabled and no second try would be possible.
            guard->saving_ = false;
            if (!error) {
                guard->accept();
                return;
            }
            guard->error_->setText(QString::fromStdString(*error));
            guard->error_->show();
            guard->refresh();
        });
    });
    refresh();
}

void WorkflowInfoSheet::refresh()
{
    // Spaces and tabs only leave the name empty; it is saved as typed.
    const auto typed = name_->text();
    // all_of() is true for an empty text, so that case needs no test of its own. A no-break space
    // is in the space category too and counts as blank, while " Jan" does not.
    const bool blank = std::ranges::all_of(typed, [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; });
    save_->setEnabled(!saving_ && !blank);
}

// Which sections appear depends on the edition, the user and the kind of item, and the pointers of
// sections left out stay null. Choices and message go to the model as they are made; what is shown
// comes back from it through refresh().
AssistantShareSheet::AssistantShareSheet(std::unique_ptr<AssistantShareModel> model, bool schoolEdition, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), l10n_(l10n), schoolEdition_(schoolEdition)
{
    setObjectName("assistantShareSheet");
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(520, 560);
    const bool pupil = model_->studentOnly();
    setWindowTitle(localized(l10n, model_->item().kind == AssistantItem::Kind::lesson ? "LESSONS.SHARING.TITLE" : "ASSISTANTS.SHARE_DIALOG.TITLE"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    const auto body = addSheetBody(outer, this);
    auto* content = body.content;
    auto* sections = body.sections;
    loading_ = new QProgressBar(body.scroll);
    loading_->setObjectName("assistantShareLoading");
    loading_->setRange(0, 0);
    loading_->setTextVisible(false);
    loading_->setFixedWidth(120);
    // The pointer is dropped on purpose: the scroll area owns the filter and deletes it with
    // itself.
    new CentredOver(body.scroll, loading_);
    if (schoolEdition_ || pupil) {
        auto* groups = new QGroupBox(localized(l10n, "DIALOGS.GROUPS"), content);
        groupRows_ = new QVBoxLayout(groups);
        noGroups_ = secondaryText(localized(l10n, "NATIVE.ASSISTANTS.NO_RECIPIENTS"), groups);
        groupRows_->addWidget(noGroups_);
        sections->addWidget(groups);
    }
    // Everyone gets this section except a pupil who shares a lesson. A pupil sees it under another
    // title.
    if (!(pupil && model_->item().kind == AssistantItem::Kind::lesson)) {
        auto* colleagues = new QGroupBox(localized(l10n, pupil ? "NATIVE.ASSISTANTS.CLASSMATES" : "DIALOGS.COLLEAGUES"), content);
        colleagueRows_ = new QVBoxLayout(colleagues);
        search_ = new QLineEdit(colleagues);
        search_->setObjectName("assistantShareSearch");
        search_->setPlaceholderText(localized(l10n, "COMMON.SEARCH"));
        search_->setAccessibleName(localized(l10n, "COMMON.SEARCH"));
        colleagueRows_->addWidget(search_);
        sections->addWidget(colleagues);
        connect(search_, &QLineEdit::textChanged, this, &AssistantShareSheet::refresh);
    }
    // All three conditions must hold; otherwise boardWide_ is null and refresh() passes over it.
    if (model_->boardAdmin() && !pupil && model_->item().kind != AssistantItem::Kind::lesson) {
        boardWide_ = new QCheckBox(localized(l10n, schoolEdition_ ? "DIALOGS.SHARE_BOARD_WIDE_EMPLOYEES" : "DIALOGS.SHARE_ORGANISATION_WIDE_EMPLOYEES"), content);
        boardWide_->setObjectName("assistantShareBoardWide");
        sections->addWidget(boardWide_);
        connect(boardWide_, &QCheckBox::toggled, this, [this](bool on) { model_->setBoardWide(on); });
    }
    if (!pupil) {
        auto* message = new QGroupBox(localized(l10n, "DIALOGS.SHARE_MESSAGE_LABEL"), content);
        auto* rows = new QVBoxLayout(message);
        message_ = new QPlainTextEdit(message);
        message_->setObjectName("assistantShareMessage");
        message_->setPlaceholderText(localized(l10n, "DIALOGS.SHARE_MESSAGE_PLACEHOLDER"));
        message_->setAccessibleName(localized(l10n, "DIALOGS.SHARE_MESSAGE_LABEL"));
        growWithText(message_, 2, 4);
        rows->addWidget(message_);
        sections->addWidget(message);
        connect(message_, &QPlainTextEdit::textChanged, this, [this] { model_->message = message_->toPlainText().toStdString(); });
    }
    sections->addStretch(1);
    auto* footer = addSheetFooter(outer, this);
    error_ = errorText(this);
    error_->setObjectName("assistantShareError");
    error_->setWordWrap(true);
    error_->setMaximumHeight(error_->fontMetrics().lineSpacing() * 2 + 2);
    footer->addWidget(error_, 1);
    save_ = addCancelAnd(*this, footer, l10n, "COMMON.SAVE", "assistantShareSave");
    connect(save_, &QPushButton::clicked, this, [this] {
        // Held weakly, because the save may end after the sheet has deleted itself.
        const QPointer<AssistantShareSheet> guard(this);
        model_->save([guard](bool saved) {
            if (guard && saved) guard->accept();
        });
    });
    connect(model_.get(), &AssistantShareModel::changed, this, &AssistantShareSheet::refresh);
    // Begun after the changed signal is connected and before refresh(), which builds the rows at
    // the first call that finds no load under way and does not build them again.
    model_->load();
    refresh();
}

QCheckBox* AssistantShareSheet::row(const std::string& path) const
{
    const auto found = rows_.find(path);
    return found == rows_.end() ? nullptr : found->second;
}

void AssistantShareSheet::refresh()
{
    const bool loading = model_->loading();
    loading_->setVisible(loading);
    if (!loading && !built_) {
        built_ = true;
        const auto add = [this](QVBoxLayout* layout, const AssistantShareModel::Target& target) {
            auto label = QString::fromStdString(target.name);
            if (!target.detail.empty()) label += "\n" + QString::fromStdString(target.detail);
            auto* box = new QCheckBox(label, layout->parentWidget());
            box->setObjectName(QString::fromStdString("assistantShareRow:" + target.path));
            // Name and detail are kept on the box itself, apart from the joined label, so the
            // search below can test each without looking the target up in the model.
            box->setProperty("searchName", QString::fromStdString(target.name));
            box->setProperty("searchDetail", QString::fromStdString(target.detail));
            layout->addWidget(box);
            rows_[target.path] = box;
            // `path` is copied into the lambda; `target` refers to an element of the model's list
            // and may not last as long as the box.
            connect(box, &QCheckBox::toggled, this, [this, path = target.path](bool on) { model_->setChosen(path, on); });
        };
        if (groupRows_)
            for (const auto& target : model_->groups()) add(groupRows_, target);
        if (colleagueRows_)
            for (const auto& target : model_->colleagues()) add(colleagueRows_, target);
    }
    if (noGroups_) noGroups_->setVisible(!loading && model_->groups().empty());
    const auto search = search_ ? search_->text() : QString();
    for (const auto& [path, box] : rows_) {
        // Stops the tick set here from going back to the model through toggled, as if the user had
        // made it.
        const QSignalBlocker block(box);
        box->setChecked(model_->chosen().contains(path));
        // The path tells persons from the rest: rows whose path begins with one of these prefixes
        // follow the search, and others stay visible. A hidden row is still ticked from the model.
        if (path.starts_with("medewerkers/") || path.starts_with("leerlingen/"))
            box->setVisible(search.isEmpty() || box->property("searchName").toString().contains(search, Qt::CaseInsensitive) ||
                            box->property("searchDetail").toString().contains(search, Qt::CaseInsensitive));
    }
    if (boardWide_) {
        const QSignalBlocker block(boardWide_);
        boardWide_->setChecked(model_->boardWide());
    }
    // With no error in the model the text becomes empty, which clears a message left from an
    // earlier try.
    error_->setText(model_->error() ? QString::fromStdString(*model_->error()) : QString());
    save_->setEnabled(!model_->loading() && !model_->saving());
}

} // namespace Korvane
