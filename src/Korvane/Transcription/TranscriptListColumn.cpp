// The transcription screen's left column: its rows built from the model, the selection, the overlay
// and the keys and menus it hands on.

#include "Korvane/Transcription/TranscriptListColumn.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/TranscriptListRows.h"
#include "Korvane/Transcription/TranscriptionModel.h"
#include "Korvane/Widgets/ItemBackdrop.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPointer>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

namespace {

// A list row with a widget of its own is drawn by that widget: the view paints only its
// background (and the selection); section headings keep their text.
class RowBackgroundDelegate : public QStyledItemDelegate {
public:
    RowBackgroundDelegate(int rowRole, QObject* parent) : QStyledItemDelegate(parent), rowRole_(rowRole) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!index.data(rowRole_).isValid()) return QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        drawItemBackdrop(painter, plain, DrawnByDelegate::content);
    }

private:
    int rowRole_;
};

} // namespace

TranscriptListColumn::TranscriptListColumn(L10n& l10n, TranscriptionModel& model, Actions actions, QWidget* parent)
    : QWidget(parent), l10n_(l10n), model_(model), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("transcriptListColumn"));
    setFixedWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    heading_ = new QLabel(QString::fromStdString(l10n_.text("FEATURES.TRANSCRIPTIE.HISTORY")), this);
    heading_->setObjectName(QStringLiteral("historyHeading"));
    heading_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(heading_);
    // Over the list: a spinner until the first history arrives, then the empty states.
    auto* area = new QWidget(this);
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    list_ = new QListWidget(area);
    list_->setObjectName(QStringLiteral("transcriptList"));
    // Long lines (the waiting section's explanation) wrap within the column.
    list_->setWordWrap(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setItemDelegate(new RowBackgroundDelegate(rowRole, list_));
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        const int row = rowAt(list_->itemAt(point));
        if (row < 0) return;
        if (auto* menu = rowMenu(rows_[std::size_t(row)].id, this)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(list_->viewport()->mapToGlobal(point));
        }
    });
    // A clicked row is the model's selection; a local one is resolved by the selection's rule.
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        const int row = rowAt(current);
        if (row >= 0) model_.setSelection(rows_[std::size_t(row)].id);
    });
    connect(&model_, &TranscriptionModel::selectionChanged, this, [this] {
        resolveLocalSelection();
        markSelection();
    });
    connect(&model_, &TranscriptionModel::localChanged, this, &TranscriptListColumn::rebuild);
    // A local row's buttons are held back while its recording is in the model's busy set.
    connect(&model_, &TranscriptionModel::busyChanged, this, &TranscriptListColumn::rebuild);
    connect(&model_, &TranscriptionModel::transcriptsChanged, this, &TranscriptListColumn::rebuild);
    connect(&model_, &TranscriptionModel::searchChanged, this, &TranscriptListColumn::rebuild);
    auto* deleteKey = new QShortcut(QKeySequence::Delete, list_, nullptr, nullptr, Qt::WidgetShortcut);
    // The chosen transcript goes to the delete confirmation, never while work runs; a local
    // recording is never chosen here.
    connect(deleteKey, &QShortcut::activated, this, [this] {
        const auto record = model_.selectedTranscript();
        if (record && !model_.isBusy() && actions_.remove) actions_.remove(*record);
    });
    grid->addWidget(list_, 0, 0);
    overlay_ = new QWidget(area);
    overlay_->setObjectName(QStringLiteral("historyOverlay"));
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* overlay = new QVBoxLayout(overlay_);
    overlay->setSpacing(6);
    spinner_ = new QProgressBar(overlay_);
    spinner_->setObjectName(QStringLiteral("historySpinner"));
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedWidth(120);
    overlay->addWidget(spinner_, 0, Qt::AlignCenter);
    symbol_ = new QLabel(overlay_);
    symbol_->setAlignment(Qt::AlignCenter);
    overlay->addWidget(symbol_);
    emptyTitle_ = new QLabel(overlay_);
    emptyTitle_->setObjectName(QStringLiteral("historyEmptyTitle"));
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyTitle_->setWordWrap(true);
    QFont emptyFont = emptyTitle_->font();
    emptyFont.setBold(true);
    emptyTitle_->setFont(emptyFont);
    overlay->addWidget(emptyTitle_);
    emptyText_ = new QLabel(overlay_);
    emptyText_->setObjectName(QStringLiteral("historyEmptyText"));
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setWordWrap(true);
    emptyText_->setForegroundRole(QPalette::PlaceholderText);
    overlay->addWidget(emptyText_);
    grid->addWidget(overlay_, 0, 0, Qt::AlignCenter);
    layout->addWidget(area, 1);
}

void TranscriptListColumn::showOverlay(bool historyLoaded, bool nothingListed, bool searching)
{
    const auto text = [this](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    spinner_->setVisible(!historyLoaded);
    const bool emptyState = historyLoaded && nothingListed;
    symbol_->setVisible(emptyState);
    emptyTitle_->setVisible(emptyState);
    emptyText_->setVisible(emptyState && !searching);
    if (emptyState) {
        symbol_->setPixmap(symbolIcon(searching ? "magnifyingglass" : "waveform").pixmap(32, 32));
        emptyTitle_->setText(text(searching ? "FEATURES.TRANSCRIPTIE.HISTORY_NO_RESULTS" : "FEATURES.TRANSCRIPTIE.NO_HISTORY"));
        emptyText_->setText(text("FEATURES.TRANSCRIPTIE.HISTORY_DESCRIPTION"));
    }
    overlay_->setVisible(!historyLoaded || emptyState);
}

QMenu* TranscriptListColumn::transcriptMenu(const TranscriptRecord& record, bool busy, bool recording, QWidget* parent) const
{
    const auto tr = [this](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    const QString ellipsis(QChar(0x2026));
    const auto actions = actions_;
    const QPointer<TranscriptionModel> model(&model_);
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("transcriptRowMenu"));
    menu->addAction(tr("FEATURES.TRANSCRIPTIE.LOAD"), menu, [model, id = record.id] {
        if (model) model->setSelection(id);
    });
    menu->addAction(tr("FEATURES.TRANSCRIPTIE.HISTORY_EDIT_TITLE") + ellipsis, menu, [actions, record] {
        if (actions.rename) actions.rename(record);
    });
    menu->addSeparator();
    menu->addAction(tr("FEATURES.TRANSCRIPTIE.COPY"), menu, [model, text = QString::fromStdString(record.text)] {
        if (model) model->copyToClipboard(text);
    })->setEnabled(!record.text.empty());
    if (!record.minutes.empty())
        menu->addAction(tr("FEATURES.TRANSCRIPTIE.COPY") + QStringLiteral(" \u2013 ") + tr("FEATURES.TRANSCRIPTIE.MEETING_MINUTES"), menu,
                        [model, minutes = QString::fromStdString(record.minutes)] {
                            if (model) model->copyToClipboard(minutes);
                        });
    auto* formats = menu->addMenu(tr("FEATURES.TRANSCRIPTIE.EXPORT"));
    formats->setEnabled(!record.text.empty() && !busy);
    for (const auto& [label, format] : {std::pair("Word", "word"), std::pair("PDF", "pdf")})
        // The export works on the selected transcript: the row is selected first.
        formats->addAction(QString::fromLatin1(label), menu, [actions, model, id = record.id, format = std::string(format)] {
            if (!model) return;
            model->setSelection(id);
            if (actions.exportAs) actions.exportAs(format);
        });
    menu->addSeparator();
    auto* remove = menu->addAction(tr("FEATURES.TRANSCRIPTIE.DELETE") + ellipsis, menu, [actions, record] {
        if (actions.remove) actions.remove(record);
    });
    remove->setObjectName(QStringLiteral("rowDelete"));
    remove->setEnabled(!recording && !busy);
    return menu;
}

QMenu* TranscriptListColumn::rowMenu(const std::string& id, QWidget* parent) const
{
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return row.id == id; });
    if (found == rows_.end()) return nullptr;
    if (found->record) return transcriptMenu(*found->record, model_.isBusy(), found->record->id == model_.activeRecordingID(), parent);
    // A recording on this computer: send it (again) or delete it.
    const auto tr = [this](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    const std::string localID = id.substr(6);
    const auto local = std::find_if(model_.local().begin(), model_.local().end(), [&](const auto& each) { return each.id == localID; });
    if (local == model_.local().end() || model_.activeRecordingID() == localID) return nullptr;
    const bool working = model_.busy().contains(localID);
    const QPointer<const TranscriptListColumn> guard(this);
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("localRowMenu"));
    menu->addAction(tr(TranscriptionModel::localActionKey(*local)), menu, [guard, localID] {
        if (guard) guard->process(localID);
    })->setEnabled(!working && !model_.progress().contains(localID));
    menu->addAction(tr("DESKTOP_LOCAL_RECORDING.DELETE") + QChar(0x2026), menu, [guard, localID] {
        if (guard) guard->askDeleteLocal(localID);
    })->setEnabled(!working);
    return menu;
}

void TranscriptListColumn::process(const std::string& id) const
{
    if (model_.busy().contains(id) || model_.progress().contains(id)) return;
    // The upload itself clears an earlier failure and sends the audio again. A manifest still saying
    // "recording" is sent too: the running recording is never listed, so such a one is left over from
    // a start that failed and will never be closed by its writer.
    (void)model_.transcribeLocal(id);
}

void TranscriptListColumn::askDeleteLocal(const std::string& id) const
{
    const auto found = std::find_if(model_.local().begin(), model_.local().end(), [&](const auto& local) { return local.id == id; });
    if (found != model_.local().end() && actions_.deletingLocal) actions_.deletingLocal(*found);
}

void TranscriptListColumn::rebuild()
{
    const auto tr = [this](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    rows_.clear();
    for (const auto& local : model_.visibleLocal()) {
        // Its file's name or title, its date, length and size, where it stands and, while it is
        // worked on, how far, as the row draws them.
        std::string state = l10n_.text(TranscriptionModel::localStatusKey(local));
        if (const auto found = model_.progress().find(local.id); found != model_.progress().end())
            state += "\n" + TranscriptionModel::progressText(found->second, l10n_);
        rows_.push_back(
            {local.listID(),
             local.importedName.value_or(local.title) + "\n" + TranscriptionModel::localDetails(local, l10n_),
             std::move(state), std::nullopt});
    }
    // A transcript's row reads out what it shows itself.
    for (const auto& record : model_.visibleTranscripts())
        rows_.push_back({record.id, {}, {}, record});
    // The list is rebuilt silently: a fresh snapshot keeps the selection (and an edit under way).
    QSignalBlocker quiet(list_);
    list_->clear();
    // Recordings waiting on this computer form their own section above the history.
    const bool pending = !rows_.empty() && rows_.front().id.starts_with("local:");
    heading_->setText(tr(pending ? "DESKTOP_LOCAL_RECORDING.PENDING_TITLE" : "FEATURES.TRANSCRIPTIE.HISTORY"));
    const auto addSection = [this](const QString& text, bool caption) {
        auto* section = new QListWidgetItem(text);
        section->setFlags(Qt::NoItemFlags);
        QFont font = list_->font();
        if (caption) font.setPointSizeF(font.pointSizeF() * 0.85);
        section->setFont(font);
        // The explanation under the waiting recordings is in the secondary colour.
        if (caption) section->setForeground(list_->palette().brush(QPalette::PlaceholderText));
        list_->addItem(section);
    };
    bool historyStarted = !pending;
    const QPointer<TranscriptListColumn> guard(this);
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        const auto& row = rows_[index];
        if (!historyStarted && !row.id.starts_with("local:")) {
            addSection(tr("DESKTOP_LOCAL_RECORDING.PENDING_DESCRIPTION"), true);
            addSection(tr("FEATURES.TRANSCRIPTIE.HISTORY"), false);
            historyStarted = true;
        }
        // The row's widget draws it; the item's text is what is read out and searched. The item has
        // no tooltip: hovering a row shows only its children's own.
        auto* item = new QListWidgetItem(
            QString::fromStdString(row.title) +
            (row.state.empty() ? QString() : QStringLiteral("\n") + QString::fromStdString(row.state)));
        item->setData(rowRole, int(index));
        list_->addItem(item);
        QWidget* view = nullptr;
        if (row.record) {
            auto* transcriptView = new TranscriptRow(*row.record, model_.activeRecordingID() == row.record->id,
                                                     model_.progress().contains(row.record->id), l10n_);
            item->setText(transcriptView->readOut());
            view = transcriptView;
        } else {
            const std::string id = row.id.substr(6);
            const auto local = std::find_if(model_.local().begin(), model_.local().end(), [&](const auto& each) { return each.id == id; });
            if (local != model_.local().end()) {
                const auto found = model_.progress().find(id);
                auto* localView = new LocalRecordingRow(
                    *local, found == model_.progress().end() ? std::nullopt : std::optional(found->second),
                    model_.busy().contains(id), l10n_);
                connect(localView, &LocalRecordingRow::processRequested, this, [guard, id] {
                    if (guard) guard->process(id);
                });
                connect(localView, &LocalRecordingRow::deleteRequested, this, [guard, id] {
                    if (guard) guard->askDeleteLocal(id);
                });
                view = localView;
            }
        }
        if (view) {
            item->setSizeHint(view->sizeHint());
            list_->setItemWidget(item, view);
        }
    }
    if (!historyStarted) {
        addSection(tr("DESKTOP_LOCAL_RECORDING.PENDING_DESCRIPTION"), true);
        addSection(tr("FEATURES.TRANSCRIPTIE.HISTORY"), false);
    }
    // Spinner before the first history, else an empty state when nothing at all is listed.
    showOverlay(model_.historyLoaded(), rows_.empty(), !QString::fromStdString(model_.search()).trimmed().isEmpty());
    markSelection();
    quiet.unblock();
    Q_EMIT rebuilt();
}

int TranscriptListColumn::rowAt(const QListWidgetItem* item) const
{
    if (!item) return -1;
    const QVariant index = item->data(rowRole);
    return index.isValid() && index.toInt() >= 0 && std::size_t(index.toInt()) < rows_.size() ? index.toInt() : -1;
}

QListWidgetItem* TranscriptListColumn::itemOfRow(std::size_t index) const
{
    for (int at = 0; at < list_->count(); ++at)
        if (rowAt(list_->item(at)) == int(index)) return list_->item(at);
    return nullptr;
}

void TranscriptListColumn::markSelection()
{
    // A selection the search hides has no row; the detail still follows it.
    const QSignalBlocker quiet(list_);
    const auto& wanted = model_.selection();
    for (std::size_t i = 0; wanted && i < rows_.size(); ++i)
        if (rows_[i].id == *wanted) return list_->setCurrentItem(itemOfRow(i));
    list_->setCurrentRow(-1);
}

void TranscriptListColumn::resolveLocalSelection()
{
    // A local row never stays selected: it opens the transcript made from it, or nothing.
    const auto& wanted = model_.selection();
    if (!wanted || !wanted->starts_with("local:")) return;
    const std::string made = wanted->substr(6);
    const auto& transcripts = model_.transcripts();
    const bool listed = std::any_of(transcripts.begin(), transcripts.end(), [&](const TranscriptRecord& record) { return record.id == made; });
    model_.setSelection(listed ? std::optional(made) : std::nullopt);
}

} // namespace Korvane
