// How the file library sheet lists, searches, uploads and picks the user's files.

#include "Korvane/Assistants/Library/FileLibrarySheet.h"

#include "Korvane/Assistants/Library/AssistantSheetParts.h"
#include "Korvane/Assistants/Library/FileDrops.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SheetFooter.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

using namespace AssistantSheetParts;

namespace {

// The outline over a drop target while files are dragged over it: the accent colour, 3 wide,
// 4 inside the edge, rounded by 8. It lets every click through.
class DropOutline final : public QWidget {
public:
    // It starts hidden and belongs to no layout, so whoever shows it must first give it its
    // geometry.
    explicit DropOutline(QWidget* parent) : QWidget(parent)
    {
        setObjectName("fileLibraryDropOutline");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The outline paints no background of its own, so the rows stay visible inside the frame.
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
        // The pen straddles its path: an inset of 4 with a width of 3 covers 2.5 to 5.5 from the
        // edge, so the stroke is not clipped by the widget's border.
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 8, 8);
    }
};

QIcon symbolIconFor(std::string_view symbol) { return symbolIcon(symbol); }

} // namespace

// Builds the widgets first, then connects them, and starts the read last, because rebuild() and
// refresh() use nearly all of the fields set here. Both moved parameters are empty by the time the
// body runs, so the code below goes through model_ and selected_.
FileLibrarySheet::FileLibrarySheet(std::unique_ptr<FileLibraryModel> model, std::function<std::vector<std::string>()> selected, L10n& l10n,
                                   QWidget* parent)
    : QDialog(parent), model_(std::move(model)), selected_(std::move(selected)), l10n_(l10n)
{
    setObjectName("fileLibrarySheet");
    // The sheet deletes itself when it closes, so it has to live on the heap and nobody may keep a
    // plain pointer to it past that moment.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(560, 440);
    const bool images = model_->kind() == Kind::images;
    setWindowTitle(localized(l10n, images ? "DIALOGS.CHATBOT_FORM.SELECT_IMAGES" : "DIALOGS.CHATBOT_FORM.SELECT_FILES"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    search_ = new QLineEdit(this);
    search_->setObjectName("fileLibrarySearch");
    auto* top = new QHBoxLayout;
    top->setContentsMargins(14, 10, 14, 10);
    top->addWidget(search_);
    outer->addLayout(top);
    table_ = new QTableWidget(0, 2, this);
    table_->setObjectName("fileLibraryTable");
    table_->setHorizontalHeaderLabels({localized(l10n, "ASSISTANTS.NAME"), localized(l10n, "ASSISTANTS.CREATED_ON")});
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->horizontalHeader()->resizeSection(1, 160);
    // The date column is never dragged narrower than 120 points.
    connect(table_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // resizeSection() emits sectionResized again from inside this handler. A drag to 100 sets
        // 120, the nested call sees 120, fails the test and ends the recursion.
        if (section == 1 && size < 120) table_->horizontalHeader()->resizeSection(1, 120);
    });
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // In this mode a plain click toggles its row and leaves the other rows as they were, so
    // several files are picked without a modifier key.
    table_->setSelectionMode(QAbstractItemView::MultiSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    outer->addWidget(table_, 1);
    // Over the table, centred in its rows' area: a busy indicator until the first read ends, then
    // the empty state. It lets every click and drop through to the table.
    overlay_ = new QWidget(table_->viewport());
    overlay_->setObjectName("fileLibraryOverlay");
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* centred = new QVBoxLayout(overlay_);
    centred->setAlignment(Qt::AlignCenter);
    loading_ = new QProgressBar(overlay_);
    loading_->setObjectName("fileLibraryLoading");
    // An empty range from 0 to 0 turns the bar into a busy indicator without a percentage.
    loading_->setRange(0, 0);
    loading_->setTextVisible(false);
    loading_->setFixedSize(120, 6);
    centred->addWidget(loading_, 0, Qt::AlignCenter);
    stateIcon_ = new QLabel(overlay_);
    stateIcon_->setObjectName("fileLibraryEmptySymbol");
    stateIcon_->setAlignment(Qt::AlignCenter);
    stateIcon_->setProperty("symbol", QStringLiteral("tray"));
    centred->addWidget(stateIcon_, 0, Qt::AlignCenter);
    state_ = new QLabel(overlay_);
    state_->setObjectName("fileLibraryEmpty");
    state_->setAlignment(Qt::AlignCenter);
    centred->addWidget(state_, 0, Qt::AlignCenter);
    // The overlay sits on the viewport without a layout that would size it; eventFilter() makes it
    // follow the viewport instead.
    table_->viewport()->installEventFilter(this);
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

    // Each edit of the search text refills the table; the choice survives because it lives in the
    // model and not in the rows.
    connect(search_, &QLineEdit::textChanged, this, &FileLibrarySheet::rebuild);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // rebuild() removes and selects rows itself. Without this guard a half-filled table would
        // be read as the user's choice, and files would drop out of it.
        if (rebuilding_) return;
        // Rows hidden by the search keep their choice.
        auto chosen = model_->chosen();
        // The shown rows overwrite their part of the model's set. With A and B chosen and a search
        // that shows B and C, deselecting B and selecting C gives A and C.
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
            // The viewport may have been resized since the last drag, so the geometry is taken
            // anew, and raise() puts the outline above the overlay.
            outline->setGeometry(table_->viewport()->rect());
            outline->setVisible(over);
            outline->raise();
        });
    connect(save_, &QPushButton::clicked, this, [this] {
        // The signal goes out before accept(), while the sheet is still open. A caller that passed
        // no function counts as having an empty list.
        Q_EMIT saved(model_->merged(selected_ ? selected_() : std::vector<std::string>{}));
        accept();
    });
    connect(model_.get(), &FileLibraryModel::changed, this, &FileLibrarySheet::refresh);
    model_->load([this] { rebuild(); });
    // Shows the current state at once, such as the busy indicator, instead of waiting for the
    // model's first change.
    refresh();
}

// Keeps the overlay as large as the table's viewport. The event is only observed: the base class
// decides the result, so the table still handles its own resizing.
bool FileLibrarySheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        overlay_->setGeometry(table_->viewport()->rect());
    return QDialog::eventFilter(watched, event);
}

// open() returns at once, so the picked files arrive later through urlsSelected; a cancelled
// dialog uploads nothing. The dialog deletes itself on closing.
void FileLibrarySheet::chooseUploads()
{
    auto* dialog = new QFileDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName("fileLibraryOpenPanel");
    dialog->setFileMode(QFileDialog::ExistingFiles);
    if (model_->kind() == Kind::images) {
        QStringList patterns;
        // Qt's readable formats become the name filter: "png" and "jpg" give "*.png *.jpg", which
        // then goes between brackets after the title, as QFileDialog expects.
        for (const auto& format : QImageReader::supportedImageFormats()) patterns << "*." + QString::fromLatin1(format);
        dialog->setNameFilter(localized(l10n_, "DIALOGS.CHATBOT_FORM.IMAGES_TITLE") + " (" + patterns.join(' ') + ")");
    }
    connect(dialog, &QFileDialog::urlsSelected, this, [this](const QList<QUrl>& urls) { model_->upload(localFiles(urls)); });
    dialog->open();
}

// Refills the table from the model's list, leaving out what the search does not match, and selects
// the chosen rows again. It ends in refresh() to bring the rest of the sheet in line.
void FileLibrarySheet::rebuild()
{
    rebuilding_ = true;
    // Counts the whole list and not the rows shown: with 8 files of which a search shows 3, this
    // is 8. Storing 3 would make refresh() see a difference every time and rebuild without end.
    builtFrom_ = model_->files().size();
    table_->setRowCount(0);
    const auto search = search_->text();
    // Dutch is the fallback while no interface language is set.
    const QLocale locale(QString::fromStdString(l10n_.language() ? l10n_.language()->value() : std::string("nl")));
    const auto icon = symbolIconFor(model_->kind() == Kind::images ? "photo" : "doc.text");
    for (const auto& file : model_->files()) {
        const auto shown = QString::fromStdString(file.display);
        if (!search.isEmpty() && !shown.contains(search, Qt::CaseInsensitive)) continue;
        const int row = table_->rowCount();
        table_->insertRow(row);
        auto* name = new QTableWidgetItem(icon, shown);
        // The selection handler finds the file through this identifier; the display name would not
        // do, as nothing here keeps it unique.
        name->setData(Qt::UserRole, QString::fromStdString(file.id));
        table_->setItem(row, 0, name);
        QString when;
        // A file without a date keeps an empty cell in the second column.
        if (file.date) {
            // The abbreviated date with the short time, in the interface language.
            const auto moment = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(file.date->millisecondsSince1970())).toLocalTime();
            when = locale.toString(moment.date(), QStringLiteral("d MMM yyyy")) + QLatin1Char(' ') + locale.toString(moment.time(), QLocale::ShortFormat);
        }
        auto* date = new QTableWidgetItem(when);
        date->setForeground(palette().color(QPalette::PlaceholderText));
        table_->setItem(row, 1, date);
        // In the multiple selection mode this adds the row to those already selected instead of
        // replacing them.
        if (model_->chosen().contains(file.id)) table_->selectRow(row);
    }
    // Lowered before refresh(), after the last programmatic selection. builtFrom_ matches the list
    // by now, so refresh() does not call back into here.
    rebuilding_ = false;
    refresh();
}

// Brings everything around the rows in line with the model: indicators, empty state, error, count
// and Save. It runs on each change of the model and at the end of rebuild().
void FileLibrarySheet::refresh()
{
    // An upload adds a row: the table follows the list.
    if (!model_->loading() && !rebuilding_ && builtFrom_ != model_->files().size()) {
        rebuild();
        // rebuild() has already finished with a refresh() of its own, so going on would repeat the
        // work.
        return;
    }
    uploading_->setVisible(model_->uploading() > 0);
    // Looks at the model's list and not at the rows, so a search without a match leaves a blank
    // table and not the empty state.
    const bool empty = !model_->loading() && model_->files().empty();
    loading_->setVisible(model_->loading());
    state_->setVisible(empty);
    stateIcon_->setVisible(empty);
    overlay_->setGeometry(table_->viewport()->rect());
    overlay_->setVisible(empty || model_->loading());
    if (empty) {
        showSymbol(stateIcon_, "tray", fontMetrics().height() * 3, QPalette::PlaceholderText);
        state_->setText(localized(l10n_, "NATIVE.ASSISTANTS.NO_FILES"));
    }
    error_->setText(model_->error() ? QString::fromStdString(*model_->error()) : QString());
    error_->setToolTip(error_->text());
    // Counts the model's choice, so files hidden by the search are included.
    count_->setText(localized(l10n_, "NATIVE.ASSISTANTS.SELECTED_COUNT", {{"count", std::to_string(model_->chosen().size())}}));
    save_->setEnabled(model_->canSave());
}

} // namespace Korvane
