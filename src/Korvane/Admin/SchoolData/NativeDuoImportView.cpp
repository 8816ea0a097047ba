// How the register import screen lists the board's locations, draws their rows and imports the ticked ones.

#include "Korvane/Admin/SchoolData/NativeDuoImportView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/ItemBackdrop.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <map>

namespace Korvane::Admin {

namespace {

// Shows a board's locations from the register as rows with check boxes and writes the ticked ones
// as school records through the model. load() reads the locations and the capacity in the
// background, fillRows() turns them into list items, and setTicked() keeps the set of chosen ids.
// updateState() then derives every text, visibility and flag from those fields and from the
// model's busy flag. An import goes from confirmImport() to importSelected(), then to
// reloadBaseData() when something was written, and ends in load() again. Widgets and fields are
// touched on the main thread, while background work gets copies and a guarded pointer to the view.
constexpr int idRole = Qt::UserRole;
// Each item carries its id for setTicked() and row(), and the texts of its second and third line
// for the delegate, so painting needs no look into records_.
constexpr int numberRole = Qt::UserRole + 1;
constexpr int placeRole = Qt::UserRole + 2;

// A row's three lines beside its check box: the name, number and kind, and the place in the
// caption font. Painted, not widgets: a board's thousand rows cost only what is visible.
class LocationDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws three lines by moving one rectangle down by the height of the line just drawn. Each
    // text is cut with an ellipsis at the line's width, so a long name cannot run into the next
    // column or line.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const QString name = item.text;
        const auto* widget = option.widget;
        const auto* style = drawItemBackdrop(painter, item);
        const auto area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget).adjusted(4, 4, -4, -4);
        // Resolves left against the row's reading direction, so the lines start at the right edge
        // in a right-to-left layout.
        const auto alignment = QStyle::visualAlignment(item.direction, Qt::AlignLeft) | Qt::AlignTop;
        // A row that duoRowSelectable() refuses has lost its enabled flag; taking the colours from
        // the disabled group is what makes that visible in the text.
        const auto group = item.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        const QFontMetrics metrics(item.font);
        painter->save();
        painter->setFont(item.font);
        painter->setPen(item.palette.color(group, QPalette::Text));
        QRect line(area.left(), area.top(), area.width(), metrics.height());
        painter->drawText(line, alignment, metrics.elidedText(name, Qt::ElideRight, line.width()));
        line.translate(0, metrics.height());
        const auto second = index.data(numberRole).toString();
        painter->drawText(line, alignment, metrics.elidedText(second, Qt::ElideRight, line.width()));
        line.translate(0, metrics.height());
        const auto caption = captionFont(item.font);
        painter->setFont(caption);
        painter->setPen(item.palette.color(group, QPalette::PlaceholderText));
        // The caption font has its own height, so the rectangle is resized before the third line
        // is drawn.
        line.setHeight(QFontMetrics(caption).height());
        painter->drawText(
            line, alignment,
            QFontMetrics(caption).elidedText(index.data(placeRole).toString(), Qt::ElideRight, line.width()));
        painter->restore();
    }
    // Keeps the height in step with paint(): two lines in the row font, one in the caption font,
    // and 10 pixels for the margin of 4 above and below plus 2 to spare. With heights of 16 and 13
    // that gives 32 + 13 + 10 = 55. A line added to paint() needs its height added here too.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        auto size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(2 * QFontMetrics(option.font).height() + QFontMetrics(captionFont(option.font)).height() + 10);
        return size;
    }
};

// Gives empty text when the key is absent or its value is not a string, so callers can join or
// test the result without checks of their own.
QString textOf(const Record& data, std::string_view key)
{
    const auto found = data.find(std::string(key));
    return found != data.end() && found->second.stringValue() ? qt(*found->second.stringValue()) : QString();
}

// Plain text format keeps Qt from reading markup in texts that carry names from data, such as the
// board's name in the description.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // A wrapped label follows its text's direction; the screen's reading direction decides instead.
    label->setAlignment(QStyle::visualAlignment(parent->layoutDirection(), Qt::AlignLeft) | Qt::AlignVCenter);
    return label;
}

} // namespace

// Builds the widgets once and leaves what they show to updateState(), which uses nearly all of
// them and so first runs when they exist. The model is held through a QPointer, since it may go
// away before the view; methods that use it test it first.
NativeDuoImportView::NativeDuoImportView(NativeAdminModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(&model), l10n_(l10n)
{
    setObjectName(QStringLiteral("adminDuoImport"));
    // Leaving in the middle of an import would drop the reload of the schools it wrote.
    setProperty(hidesBackWhileBusyProperty, true);
    auto* layout = new QVBoxLayout(this);

    messages_ = new AdminMessages(model, this);
    layout->addWidget(messages_);
    description_ = plainLabel({}, this);
    description_->setObjectName(QStringLiteral("duoDescription"));
    layout->addWidget(description_);
    capacityLine_ = plainLabel({}, this);
    capacityLine_->setObjectName(QStringLiteral("duoCapacity"));
    layout->addWidget(capacityLine_);
    progress_ = new QProgressBar(this);
    // A range from 0 to 0 makes Qt show a moving bar without an end. The numbers of an import
    // stand in count_ instead.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    layout->addWidget(progress_);
    count_ = plainLabel({}, this);
    count_->setObjectName(QStringLiteral("duoCount"));
    layout->addWidget(count_);
    errorText_ = plainLabel({}, this);
    errorText_->setObjectName(QStringLiteral("duoError"));
    Appearance::showInTone(errorText_, Appearance::Tone::error);
    layout->addWidget(errorText_);

    auto* toolbar = new QHBoxLayout;
    refresh_ = new QPushButton(qt(l10n_.text("EDUV.REFRESH")), this);
    refresh_->setObjectName(QStringLiteral("duoRefresh"));
    connect(refresh_, &QPushButton::clicked, this, &NativeDuoImportView::load);
    toolbar->addWidget(refresh_);
    toolbar->addStretch();
    layout->addLayout(toolbar);

    empty_ = plainLabel(qt(l10n_.text("ADMIN.DUO_IMPORT.NO_SCHOOLS")), this);
    empty_->setObjectName(QStringLiteral("duoEmpty"));
    empty_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(empty_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("duoList"));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // Lets the list measure one row and use that size for the rest. It holds because the
    // delegate's height depends on the fonts and not on a row's texts.
    list_->setUniformItemSizes(true);
    list_->setItemDelegate(new LocationDelegate(list_));
    // This signal comes for every change of an item's data or flags, not just for a click on the
    // box. Code that changes items itself therefore blocks the list's signals first, or it would
    // call setTicked() with half-filled items.
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        setTicked(item->data(idRole).toString().toStdString(), item->checkState() == Qt::Checked);
    });
    layout->addWidget(list_, 1);
    // Takes the room of a hidden list, so the texts above keep their place.
    layout->addStretch(0);

    add_ = new QPushButton(qt(l10n_.text("ADMIN.DUO_IMPORT.ADD_BUTTON")), this);
    add_->setObjectName(QStringLiteral("duoAdd"));
    connect(add_, &QPushButton::clicked, this, &NativeDuoImportView::confirmImport);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(add_);
    layout->addLayout(bottom);

    // While an import runs the count follows the model's, which the writes on the pool advance.
    connect(&model, &NativeAdminModel::busyChanged, this, &NativeDuoImportView::updateState);
    connect(&model, &NativeAdminModel::importCompletedChanged, this, &NativeDuoImportView::updateState);
    connect(&model, &NativeAdminModel::importTotalChanged, this, &NativeDuoImportView::updateState);
    updateState();
    // Runs once control is back in the event loop, so whoever creates the view can still connect
    // to loaded() before the first read starts.
    QTimer::singleShot(0, this, &NativeDuoImportView::load);
}

// Reads the list and the capacity as one step: either both replace the old values or an error is
// shown. A call during a running load does nothing, and its caller gets the loaded() of the load
// under way.
void NativeDuoImportView::load()
{
    if (loading_ || !model_) return;
    loading_ = true;
    updateState();
    // The scope is fetched here on the main thread, and the worker uses only that. What it found
    // goes into the view's fields in the function handed to onMainThread().
    inBackground([scope = model_->scope(), guard = QPointer<NativeDuoImportView>(this)] {
        auto found = loadDuoSchools(*scope, registerSearchOf(*scope));
        std::optional<AdminResult<std::optional<std::int64_t>>> capacity;
        // The capacity is asked for only when the list was read. It stays unset otherwise, which
        // is why the test below looks at found first and dereferences capacity second.
        if (found) capacity = loadSchoolCapacity(*scope);
        onMainThread(guard, [found = std::move(found), capacity = std::move(capacity)](NativeDuoImportView& view) {
            view.loading_ = false;
            // Taken even if the capacity failed, so the description can name the board above the
            // error.
            if (found) view.board_ = found->board;
            if (!found || !*capacity) {
                view.records_.clear();
                view.error_ = userMessage(found ? capacity->error() : found.error());
            } else {
                view.records_ = found->locations;
                // The outer optional says the capacity was asked for, the result in it whether
                // that worked. The innermost optional is the value itself and may be empty, in
                // which case updateState() hides the capacity line.
                view.capacity_ = **capacity;
                // Ticks belong to the list they were made on. After an import this also keeps the
                // locations just written from staying chosen.
                view.selected_.clear();
                view.error_.reset();
            }
            view.fillRows();
        });
    });
}

// The set selected_ is what counts, and the check boxes follow it. A tick is tested against the
// capacity before it is added, while unticking is always allowed, so a full selection can be made
// smaller again.
void NativeDuoImportView::setTicked(const std::string& id, bool ticked)
{
    if (ticked) {
        if (!duoRowSelectable(selected_.contains(id), selected_.size(), capacity_)) return;
        selected_.insert(id);
    } else {
        selected_.erase(id);
    }
    // The number of ticked rows is part of the test for every row, so one tick can change which
    // other rows are enabled.
    updateState();
}

// Asks with the organisation's title and the number of ticked locations. Only the upload button
// goes on; Cancel or closing the box leaves the ticks as they are.
void NativeDuoImportView::confirmImport()
{
    if (!model_ || selected_.empty()) return;
    QMessageBox question(QMessageBox::Question, qt(l10n_.text("ADMIN.DUO_IMPORT.TITLE")),
                         qt(model_->tenant().titel) + QLatin1Char('\n') + QString::number(selected_.size()),
                         QMessageBox::Cancel, this);
    question.setObjectName(QStringLiteral("duoConfirm"));
    question.setTextFormat(Qt::PlainText);
    auto* go = question.addButton(qt(l10n_.text("UPLOADS.UPLOAD")), QMessageBox::AcceptRole);
    question.button(QMessageBox::Cancel)->setText(qt(l10n_.text("COMMON.CANCEL")));
    question.exec();
    if (question.clickedButton() == go) importSelected();
}

void NativeDuoImportView::importSelected()
{
    if (!model_) return;
    // Goes through records_ rather than selected_, so the records are written in the order of the
    // list and an id without a record is passed over.
    std::vector<AdminManagedRecord> picked;
    for (const auto& record : records_)
        if (selected_.contains(record.id)) picked.push_back(record);
    // Another console operation runs: only the list is read again.
    if (model_->busy()) return load();
    auto selection = OrganisationSelection::of(*model_);
    // The text is looked up now and captured by value, so the background work does not reach into
    // l10n_. Any other key comes back unchanged.
    selection.translate = [limit = l10n_.text(schoolLimitReachedKey)](std::string_view key) {
        return key == schoolLimitReachedKey ? limit : std::string(key);
    };
    // Set before the work starts, so the line under the bar begins at "0 / 3" for three ticked
    // rows and not at the numbers of an earlier import. The size must be read here because picked
    // is moved into the work below.
    model_->setImportTotal(static_cast<std::int64_t>(picked.size()));
    model_->setImportCompleted(0);
    const bool started = model_->performWithScope(
        [scope = model_->scope(), picked = std::move(picked), selection = std::move(selection),
         progress = model_->importProgress(),
         guard = QPointer<NativeDuoImportView>(this)]() -> AdminResult<NativeAdminModel::Apply> {
            auto written = importDuoSchools(*scope, picked, selection, progress);
            if (!written) return std::unexpected(written.error());
            // The success notice is left to this returned function, which gets the model as its
            // argument. The guard is tested since the text comes from the view's l10n_.
            return [guard, count = *written](NativeAdminModel& model) {
                if (guard)
                    model.setNotice(
                        guard->l10n_.text("ADMIN.DUO_IMPORT.IMPORTED", {{"aantal", std::to_string(count)}}));
            };
        },
        [guard = QPointer<NativeDuoImportView>(this)](bool written) {
            if (!guard) return;
            // Emitted after a failure too, so a listener learns that the import ended and not that
            // it succeeded.
            Q_EMIT guard->imported();
            // reloadBaseData() calls load() itself when it is done, so this path must not call it
            // as well. Without a write, or when the model cannot open, only the list is read
            // again.
            if (written && guard->model_ && guard->model_->canOpen()) return guard->reloadBaseData();
            guard->load();
        });
    if (!started) load();
    updateState();
}

// Whatever becomes of the reload, the list is read afterwards: from the completion function if the
// operation started, directly if it did not.
void NativeDuoImportView::reloadBaseData()
{
    // The console's schools gain the new ones, as a console operation of its own whose failure the
    // banner shows. It clears the import's notice as it starts, so the notice is given again after it.
    auto notice = model_->notice();
    const bool started = model_->performWithScope(
        [scope = model_->scope(), notice = std::move(notice)]() -> AdminResult<NativeAdminModel::Apply> {
            auto reload = NativeAdminModel::loadOrganisation(*scope);
            if (!reload) return std::unexpected(reload.error());
            return [apply = std::move(*reload), notice](NativeAdminModel& model) {
                // The fresh data goes in first and the notice after it, so the notice is the last
                // thing this operation sets.
                apply(model);
                model.setNotice(notice);
            };
        },
        [guard = QPointer<NativeDuoImportView>(this)](bool) {
            if (guard) guard->load();
        });
    if (!started) load();
}

// Builds the rows anew from records_ and selected_, also after a failed load, when records_ is
// empty and the list is simply cleared.
void NativeDuoImportView::fillRows()
{
    // Each item joins the list as it is constructed, so without this every setData() below would
    // reach setTicked() before the row's id and check state are complete.
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const auto& record : records_) {
        auto name = textOf(record.data, "naam");
        // A location without a name shows its id, so no row has an empty first line.
        if (name.isEmpty()) name = qt(record.id);
        auto* item = new QListWidgetItem(name, list_);
        item->setData(idRole, qt(record.id));
        item->setData(numberRole, textOf(record.data, "vestigingsNummer") + QStringLiteral(" · ") +
                                      textOf(record.data, "duoOnderwijssoort"));
        item->setData(placeRole, textOf(record.data, "plaats"));
        const bool ticked = selected_.contains(record.id);
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        const Qt::ItemFlags base = Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
        item->setFlags(duoRowSelectable(ticked, selected_.size(), capacity_) ? base | Qt::ItemIsEnabled : base);
    }
    updateState();
    // Comes last, so listeners find the rows and flags ready. It also follows a failed load;
    // error() tells the two apart.
    Q_EMIT loaded();
}

// Searches the rows one by one and gives null for an unknown id. The pointer is good until the
// next fillRows(), because clearing the list deletes its items.
QListWidgetItem* NativeDuoImportView::row(const std::string& id) const
{
    const auto wanted = qt(id);
    for (int index = 0; index < list_->count(); ++index)
        if (list_->item(index)->data(idRole).toString() == wanted) return list_->item(index);
    return nullptr;
}

// Can be called at any time and as often as needed, since it works from the current fields and
// adds nothing to them. Whoever changes one of those fields calls it afterwards.
void NativeDuoImportView::updateState()
{
    if (!model_) return;
    const bool busy = model_->busy();
    description_->setText(qt(l10n_.text("ADMIN.DUO_IMPORT.DESCRIPTION", {{"bestuur", board_}})));
    capacityLine_->setVisible(capacity_.has_value());
    if (capacity_)
        capacityLine_->setText(qt(l10n_.text("ADMIN.DUO_IMPORT.CAPACITY", {{"count", std::to_string(*capacity_)}})));
    progress_->setVisible(loading_ || busy);
    count_->setVisible(busy);
    count_->setText(QString::number(model_->importCompleted()) + QStringLiteral(" / ") +
                    QString::number(model_->importTotal()));
    errorText_->setText(error_ ? qt(*error_) : QString());
    errorText_->setVisible(error_.has_value());
    empty_->setVisible(!loading_ && records_.empty());
    list_->setVisible(!records_.empty());
    const bool usable = !loading_ && !busy;
    refresh_->setEnabled(usable);
    list_->setEnabled(usable);
    // setTicked() calls this method, and the changes below would call setTicked() again through
    // itemChanged. Blocking the list's own signals stops that loop, while its model still tells
    // the view to repaint.
    const QSignalBlocker quiet(list_);
    for (int index = 0; index < list_->count(); ++index) {
        auto* item = list_->item(index);
        const auto id = item->data(idRole).toString().toStdString();
        const bool ticked = selected_.contains(id);
        // Only what changed: each change repaints through the list's model.
        if (const auto state = ticked ? Qt::Checked : Qt::Unchecked; item->checkState() != state)
            item->setCheckState(state);
        const Qt::ItemFlags base = Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
        const auto flags = duoRowSelectable(ticked, selected_.size(), capacity_) ? base | Qt::ItemIsEnabled : base;
        if (item->flags() != flags) item->setFlags(flags);
    }
    add_->setEnabled(usable && !selected_.empty());
}

// The function is kept by the console and run when the screen is wanted, so role and edition are
// tested then and not at registration. The new view belongs to the given parent.
void registerRegisterImportScreen(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::duo, [](const AdminScreenInputs& inputs, QWidget* parent) -> QWidget* {
        auto& admin = inputs.workspace.admin();
        // The school edition's super administrators only; anyone else keeps the placeholder.
        if (!admin.hasRole("super") || admin.services().edition != DesktopBrand::school) return nullptr;
        return new NativeDuoImportView(admin, inputs.l10n, parent);
    });
}

} // namespace Korvane::Admin
