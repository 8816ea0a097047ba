// How the cloud file picker sheet lays out its search, categories and rows.

#include "Korvane/Composer/CloudFilePickerSheet.h"
#include "Korvane/FileRules/FileKinds.h"

#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/CloudThumbnail.h"
#include "Korvane/Widgets/OneLineLabel.h"

#include "Korvane/Widgets/PlainText.h"
#include "Korvane/Widgets/SegmentedPicker.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/TextLines.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Shows the picker model as a dialog and passes the user's actions back to it. Search, category
// and selection go into the model, whose changed() signal brings everything back through
// showState, which refills the list, picks the page to show and words the confirm button. The
// model holds the true selection; the list's own selection only mirrors it, and filling_ keeps
// that mirroring from being taken for clicks. Each refresh also checks whether the last row is in
// view, which is how further pages get loaded.
constexpr int idRole = Qt::UserRole;
// The symbol a row shows, kept beside its picture.
constexpr int symbolRole = Qt::UserRole + 1;
// Thumbnails and symbols take the same square, so the names line up in every row.
constexpr int pictureSide = 32;
// A caption is about ten points to the body's thirteen.
constexpr qreal captionScale = 0.85;
// A symbol as large as the title-3 text it stands for (about 15 points).
constexpr int symbolSide = 20;

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QFont scaled(QFont font, qreal scale)
{
    font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

// `text` in at most two lines of `label` at its width, the second cut with an ellipsis.
void fitTwoLines(QLabel* label, const QString& text)
{
    const int width = label->contentsRect().width();
    // Each entry is the offset at which a wrapped line begins, so a third entry means the text
    // needs more than two lines.
    const auto starts = wrappedLineStarts(text, label->font(), width, 2);
    // Before the layout has given the label a width nothing can be measured, so the full text
    // stands until a resize calls this again.
    if (width <= 0 || starts.size() <= 2) return label->setText(text);
    // The first line stays as it wrapped. Everything after it is joined into one line, with line
    // breaks turned into spaces, and cut to the width.
    label->setText(text.left(starts[1]) + label->fontMetrics().elidedText(text.mid(starts[1]).simplified(), Qt::ElideRight, width));
}

// A date as "5 Jan 2026" with the time shortened, in the user's language.
QString whenText(const DesktopCore::Timestamp& moment)
{
    const auto when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(moment.millisecondsSince1970())).toLocalTime();
    // A default-built QLocale follows the application's default locale for month names and the
    // clock, while the order of day, month and year stays fixed.
    const QLocale locale;
    return locale.toString(when.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ") + locale.toString(when.time(), QLocale::ShortFormat);
}

} // namespace

// Builds the widgets once and connects them; whatever depends on the model's state is filled in
// later by showState.
CloudFilePickerSheet::CloudFilePickerSheet(std::unique_ptr<CloudFilePickerModel> model, const std::string& title,
                                           std::function<std::string(std::string_view)> text, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), text_(std::move(text))
{
    setObjectName(QStringLiteral("cloudFilePicker"));
    setWindowTitle(qt(title));
    setFixedSize(620, 520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 8);
    auto* heading = new QLabel(qt(title), this);
    auto font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    header->addWidget(heading);
    header->addStretch(1);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(qt(text_("COMMON.SEARCH")));
    search_->setFixedWidth(200);
    header->addWidget(search_);
    column->addLayout(header);

    // The category switch is a segmented control without a label of its own.
    categories_ = new SegmentedPicker(this);
    categories_->setObjectName(QStringLiteral("categories"));
    int index = 0;
    // The numbers given here, 0 to 2, are used below as positions in
    // CloudFilePickerModel::categories, so these keys must stay in the order of that array.
    for (const auto* key : {"MEDIA.CATEGORIES.DOCUMENTS", "MEDIA.CATEGORIES.GENERATED_IMAGES", "MEDIA.CATEGORIES.UPLOADED_IMAGES"})
        categories_->addItem(qt(text_(key)), index++);
    categories_->setCurrentIndex(0);
    if (!model_->documentsOnly()) {
        auto* categoryRow = new QHBoxLayout;
        categoryRow->setContentsMargins(16, 0, 16, 8);
        categoryRow->addWidget(categories_);
        categoryRow->addStretch(1);
        column->addLayout(categoryRow);
    } else {
        // The picker exists even when only documents are offered, but stays hidden and outside the
        // layout, so it takes no room.
        categories_->hide();
    }
    column->addWidget(divider(this));

    area_ = new QStackedWidget(this);
    // Loading: an indeterminate bar centred in the area.
    progress_ = new QWidget(this);
    auto* progressColumn = new QVBoxLayout(progress_);
    auto* bar = new QProgressBar(progress_);
    bar->setObjectName(QStringLiteral("loading"));
    // A range from 0 to 0 makes Qt draw a busy bar without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(120);
    progressColumn->addStretch(1);
    progressColumn->addWidget(bar, 0, Qt::AlignCenter);
    progressColumn->addStretch(1);
    // A failure or an empty list: its symbol over its title and, for the empty list, a description.
    message_ = new QWidget(this);
    auto* messageColumn = new QVBoxLayout(message_);
    messageSymbol_ = new QLabel(message_);
    messageSymbol_->setObjectName(QStringLiteral("listMessageSymbol"));
    messageSymbol_->setAlignment(Qt::AlignCenter);
    messageTitle_ = plainText(new QLabel(message_));
    messageTitle_->setObjectName(QStringLiteral("listMessage"));
    messageTitle_->setAlignment(Qt::AlignCenter);
    messageTitle_->setWordWrap(true);
    auto titleFont = messageTitle_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    messageTitle_->setFont(titleFont);
    messageDescription_ = plainText(new QLabel(message_));
    messageDescription_->setObjectName(QStringLiteral("listMessageDescription"));
    messageDescription_->setAlignment(Qt::AlignCenter);
    messageDescription_->setWordWrap(true);
    messageDescription_->setForegroundRole(QPalette::PlaceholderText);
    messageColumn->addStretch(1);
    messageColumn->addWidget(messageSymbol_);
    messageColumn->addWidget(messageTitle_);
    messageColumn->addWidget(messageDescription_);
    messageColumn->addStretch(1);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("files"));
    // A plain click toggles a row, so several files can be picked without holding a modifier key.
    list_->setSelectionMode(QAbstractItemView::MultiSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSpacing(0);
    // Space would otherwise toggle the current row in such a list; the filter sees the key first
    // and uses it for the preview.
    list_->installEventFilter(this);
    area_->addWidget(progress_);
    area_->addWidget(message_);
    area_->addWidget(list_);
    column->addWidget(area_, 1);
    column->addWidget(divider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    // At most two lines, in the caption's size and the secondary colour.
    description_ = plainText(new QLabel(this));
    description_->setObjectName(QStringLiteral("storageDescription"));
    description_->setFont(scaled(description_->font(), captionScale));
    description_->setWordWrap(true);
    description_->setForegroundRole(QPalette::PlaceholderText);
    description_->setMaximumHeight(2 * description_->fontMetrics().lineSpacing());
    description_->setText(qt(text_("MEDIA.CENTRAL_STORAGE_DESCRIPTION")));
    // The width is known only once the dialog is laid out, so the text is fitted from the label's
    // resize events.
    description_->installEventFilter(this);
    footer->addWidget(description_, 1);
    auto* cancel = new QPushButton(qt(text_("COMMON.CANCEL")), this);
    confirm_ = new QPushButton(this);
    confirm_->setObjectName(QStringLiteral("confirm"));
    // Return in the search field presses this button, which showState keeps disabled while nothing
    // is selected.
    confirm_->setDefault(true);
    footer->addWidget(cancel);
    footer->addWidget(confirm_);
    column->addLayout(footer);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, [this] {
        // The result is taken before accept() runs other slots, and receivers of selected() find
        // the dialog already closed.
        auto records = model_->confirm();
        accept();
        Q_EMIT selected(records);
    });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& search) { model_->setSearch(search.toStdString()); });
    connect(categories_, &SegmentedPicker::activated, this, [this](int index) {
        // Checked before the cast, since a negative index would turn into a huge unsigned one.
        if (index >= 0 && index < int(CloudFilePickerModel::categories.size()))
            model_->setCategory(CloudFilePickerModel::categories[std::size_t(index)]);
    });
    connect(list_, &QListWidget::itemSelectionChanged, this, &CloudFilePickerSheet::selectionChanged);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &CloudFilePickerSheet::lastRowShown);
    connect(model_.get(), &CloudFilePickerModel::changed, this, &CloudFilePickerSheet::showState);
    connect(model_.get(), &CloudFilePickerModel::previewReady, this, &CloudFilePickerSheet::previewReady);
    // Comes after the connections, so the changed() it emits at once already reaches showState.
    model_->load();
    showState();
}

CloudFilePickerSheet::~CloudFilePickerSheet() = default;

bool CloudFilePickerSheet::eventFilter(QObject* watched, QEvent* event)
{
    // Does not return here: the label still gets its resize through the base class.
    if (watched == description_ && event->type() == QEvent::Resize)
        fitTwoLines(description_, qt(text_("MEDIA.CENTRAL_STORAGE_DESCRIPTION")));
    // Space looks at the first selected file; with none listed the key goes on.
    if (watched == list_ && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier)
        return model_->previewSelection();
    return QDialog::eventFilter(watched, event);
}

// The returned widget is a child of the row and goes with it.
QWidget* CloudFilePickerSheet::picture(const CloudFileRecord& record, QWidget* row)
{
    if (record.isImage) {
        CloudThumbnail::Fetch fetch;
        // The thumbnail expects a path or an error as QString, while the model's fetch gives an
        // optional path, so this wrapper translates between them. The function is copied into the
        // wrapper because the thumbnail calls it on its own time. If the model has no fetch, the
        // thumbnail receives an empty function.
        if (const auto& copy = model_->fetch())
            fetch = [copy](const QString& path, std::function<void(std::expected<QString, QString>)> done) {
                copy(path.toStdString(), [done = std::move(done)](std::optional<std::filesystem::path> local) {
                    if (local) done(QString::fromStdString(local->string()));
                    else done(std::unexpected(QString()));
                });
            };
        return new CloudThumbnail(QString::fromStdString(record.storagePath()), pictureSide, std::move(fetch), row);
    }
    auto* symbol = new QLabel(row);
    symbol->setFixedSize(pictureSide, pictureSide);
    symbol->setAlignment(Qt::AlignCenter);
    showSymbol(symbol, fileKindSymbol(record.file), symbolSide, QPalette::WindowText);
    return symbol;
}

// Created without a parent; fillList hands it to the list, which then owns it.
QWidget* CloudFilePickerSheet::row(const CloudFileRecord& record)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("fileRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(6, 2, 6, 2);
    line->setSpacing(10);
    auto* shown = picture(record, row);
    shown->setObjectName(QStringLiteral("picture"));
    line->addWidget(shown);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new OneLineLabel(row);
    name->setObjectName(QStringLiteral("fileName"));
    // Cutting the middle keeps both the start of a long name and its extension readable.
    name->setElideMode(Qt::ElideMiddle);
    name->setFullText(qt(record.name));
    texts->addWidget(name);
    // A record without a date shows its name alone.
    if (record.createdAt) {
        auto* date = plainText(new QLabel(whenText(*record.createdAt), row));
        date->setObjectName(QStringLiteral("fileDate"));
        date->setFont(scaled(date->font(), captionScale));
        date->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(date);
    }
    line->addLayout(texts, 1);
    auto* look = new QToolButton(row);
    look->setObjectName(QStringLiteral("preview"));
    look->setAutoRaise(true);
    look->setIcon(symbolIcon("eye"));
    const auto tip = qt(text_(record.isImage ? "MESSAGE.CLICK_TO_VIEW_IMAGE" : "MESSAGE.CLICK_TO_VIEW_FILE"));
    // The button has only an icon, so the same words also serve screen readers.
    look->setToolTip(tip);
    look->setAccessibleName(tip);
    // The record is captured by value, because the vector it comes from is gone by the time of a
    // click.
    connect(look, &QToolButton::clicked, this, [this, record] { model_->showPreview(record); });
    line->addWidget(look);
    return row;
}

void CloudFilePickerSheet::fillList(const std::vector<CloudFileRecord>& visible)
{
    std::vector<std::string> ids;
    for (const auto& record : visible) ids.push_back(record.id);
    // Clearing and selecting below make the list report selection changes; while this is set,
    // selectionChanged ignores them. Without it, clear() would look like the user deselecting
    // everything.
    filling_ = true;
    // The same rows keep their widgets and the scrolled place; only the selection is brought up to date.
    if (ids != shownIds_) {
        // Deletes the items together with their row widgets.
        list_->clear();
        for (const auto& record : visible) {
            auto* item = new QListWidgetItem(list_);
            item->setData(idRole, qt(record.id));
            const auto symbol = record.isImage ? std::string_view("photo") : fileKindSymbol(record.file);
            // A string_view need not end in a null character, so its length is passed along.
            item->setData(symbolRole, QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
            auto* widget = row(record);
            // The list sizes a row by its item, not by the widget laid over it.
            item->setSizeHint(widget->sizeHint());
            list_->setItemWidget(item, widget);
        }
        shownIds_ = std::move(ids);
    }
    for (int at = 0; at < list_->count(); ++at) {
        auto* item = list_->item(at);
        // Read from the model each time, so preselected files show as selected as soon as their
        // page arrives.
        const bool selected = model_->selection().contains(item->data(idRole).toString().toStdString());
        item->setSelected(selected);
        // A selected row's name stands in the highlight's text colour, as the list draws its own items.
        if (auto* widget = list_->itemWidget(item)) {
            // Starts from the list's own palette each time, so a row that is no longer selected
            // gets its normal colours back.
            auto palette = list_->palette();
            if (selected)
                for (const auto role : {QPalette::WindowText, QPalette::Text})
                    palette.setColor(role, palette.color(QPalette::HighlightedText));
            widget->setPalette(palette);
        }
    }
    filling_ = false;
}

void CloudFilePickerSheet::lastRowShown()
{
    // On another page, or before the dialog is shown, row positions say nothing about what the
    // user sees; an empty list has no last row.
    if (area_->currentWidget() != list_ || !list_->isVisible() || list_->count() == 0) return;
    auto* last = list_->item(list_->count() - 1);
    // A partly visible row is enough. The model decides whether to load: once the limit has gone
    // from 60 to 120, the 60 files held are fewer than the limit, so repeated calls during that
    // load ask for nothing more.
    if (list_->visualItemRect(last).intersects(list_->viewport()->rect()))
        model_->loadMoreIfNeeded(last->data(idRole).toString().toStdString());
}

void CloudFilePickerSheet::selectionChanged()
{
    if (filling_) return;
    std::set<std::string> selection;
    // Selected identifiers not listed now (another category) stay selected.
    for (const auto& id : model_->selection()) {
        bool listed = false;
        for (int row = 0; row < list_->count() && !listed; ++row) listed = list_->item(row)->data(idRole).toString().toStdString() == id;
        if (!listed) selection.insert(id);
    }
    for (const auto* item : list_->selectedItems()) selection.insert(item->data(idRole).toString().toStdString());
    // This emits changed(), which runs showState and fillList again. The identifiers are the same
    // then, so the rows stay and only their selection and colours are set.
    model_->setSelection(std::move(selection));
}

void CloudFilePickerSheet::showState()
{
    // The cases below are tried in order: loading with nothing loaded yet, a failure, no visible
    // file, and then the list.
    const auto visible = model_->visibleFiles();
    fillList(visible);
    const auto showMessage = [this](std::string_view symbol, const QString& title, const QString& description) {
        showSymbol(messageSymbol_, symbol, 40, QPalette::PlaceholderText);
        messageTitle_->setText(title);
        messageDescription_->setText(description);
        messageDescription_->setVisible(!description.isEmpty());
        area_->setCurrentWidget(message_);
    };
    // The bar appears only while no files are held. When a further page loads, the present rows
    // stay, so the user keeps their place.
    if (model_->loading() && model_->files().empty())
        area_->setCurrentWidget(progress_);
    else if (model_->failed())
        showMessage("exclamationmark.triangle", qt(*model_->failed()), QString());
    else if (visible.empty())
        showMessage("folder", qt(text_("MEDIA.NO_FILES_FOUND")), qt(text_("MEDIA.CAN_UPLOAD_FILES")));
    else
        area_->setCurrentWidget(list_);
    // The last row may show at once, without any scrolling.
    QTimer::singleShot(0, this, &CloudFilePickerSheet::lastRowShown);
    // Counts the whole selection, including files of another category or hidden by the search,
    // because confirm() draws on all of them.
    const auto count = model_->selection().size();
    auto title = qt(text_("MEDIA.SELECT_COUNT"));
    title.replace(QStringLiteral("{{count}}"), QString::number(count));
    // One file takes the singular word; 0 and 2 both take the plural.
    title.replace(QStringLiteral("{{fileWord}}"), qt(text_(count == 1 ? "MEDIA.FILE" : "MEDIA.FILES")));
    confirm_->setText(title);
    confirm_->setEnabled(count > 0);
}

} // namespace Korvane
