// How the bulk accounts screen lists and ticks accounts, confirms an action and exports.

#include "Korvane/Admin/Accounts/NativeAccountBulkView.h"

#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>

namespace Korvane::Admin {

namespace {

// Lists accounts with check boxes, applies one confirmed change to the ticked ones and exports
// them. rows_ holds the loaded accounts and selection_ the ticked ids; the list is rebuilt from
// both, so a tick outlives a search that hides its row. prepareAccounts starts afresh for a school
// and ends in reloadAccounts, which also follows an applied change and clears the ticks. fillRows
// and fillValues redraw from the state, and sync derives what is enabled or visible. Code that
// changes list items blocks the list's signals, because itemChanged leads back into setSelected.
constexpr int idRole = Qt::UserRole + 1;
// Both roles lie above Qt::UserRole, out of the way of the roles Qt uses itself. The tick handling
// reads the id, the delegate the e-mail.
constexpr int emailRole = Qt::UserRole + 2;

// One account row: its toggle and name (the e-mail when it has none), and below them the e-mail in
// caption size and the secondary colour.
class AccountRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        // The name is held at the top of the row, which leaves the extra height from sizeHint free
        // below it for the caption.
        item.displayAlignment = Qt::AlignLeading | Qt::AlignTop;
        const auto* style = item.widget ? item.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
        auto area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
        // The caption starts where the style starts the name: the text rectangle less its margin.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
        // Moves the top down by one line of the name's font: a text area starting at 4 with a line
        // height of 16 puts the caption at 20.
        area.adjust(margin, item.fontMetrics.height(), -margin, 0);
        // The view uses the same painter for other rows, so the font and pen set for the caption
        // are undone afterwards.
        painter->save();
        painter->setFont(caption(item.font));
        painter->setPen(item.palette.color(QPalette::PlaceholderText));
        painter->drawText(area, Qt::AlignLeading | Qt::AlignTop | Qt::TextSingleLine, index.data(emailRole).toString());
        painter->restore();
    }

    // The height grows by the same caption font that paint uses, plus 2 pixels: a normal row of 20
    // with a caption of 13 becomes 35. If the two fonts differed, the caption could be cut off.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        auto size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(size.height() + QFontMetrics(caption(option.font)).height() + 2);
        return size;
    }

private:
    // A name at 10 points gives a caption at 8.5. The font has to be sized in points, since
    // pointSizeF is -1 for one sized in pixels.
    static QFont caption(QFont font)
    {
        font.setPointSizeF(font.pointSizeF() * 0.85);
        return font;
    }
};

} // namespace

// The key is the picker's item data and the kind passed to updateAccounts, and the order is that
// of the picker. A new entry needs the array's size raised, a starting value in setAction, where
// it would otherwise get "advanced", and its choices in fillValues.
const std::array<NativeAccountBulkView::Action, 4> NativeAccountBulkView::actions{{
    {"interfaceMode", "ADMIN.INTERFACE_MODE"},
    {"role", "SHARED.ACCOUNTS.ACTIONS.PERMISSIONS"},
    {"enabled", "SHARED.ACCOUNTS.TABLE_HEADERS.CAN_LOGIN"},
    {"delete", "COMMON.DELETE"},
}};

// The title and the search field sit outside body_, so the search can still be edited while sync
// has the rest disabled. Both helpers translate through l10n by reference, so it has to outlive
// them.
NativeAccountBulkView::NativeAccountBulkView(NativeAdminModel& model, L10n& l10n, FileServiceFactory files, QWidget* parent,
                                             std::filesystem::path root)
    : QWidget(parent), model_(&model), l10n_(l10n), makeFiles_(std::move(files))
{
    setObjectName(QStringLiteral("accountBulk"));
    const auto translate = [&l10n](std::string_view key) { return l10n.text(key); };
    accounts_ = new AdminAccounts(model, translate, this);
    export_ = new AccountExport(model, translate, std::move(root), this);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(text("NATIVE.PEOPLE_ACTIONS"), this);
    title->setObjectName(QStringLiteral("accountBulkTitle"));
    auto bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    title->setFont(bold);
    layout->addWidget(title);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("accountBulkSearch"));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, &NativeAccountBulkView::setSearch);
    layout->addWidget(search_);

    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    messages_ = new AdminMessages(model, body_);
    column->addWidget(messages_);
    errorLabel_ = errorLine(body_);
    errorLabel_->setObjectName(QStringLiteral("accountBulkError"));
    column->addWidget(errorLabel_);
    progress_ = new QProgressBar(body_);
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    column->addWidget(progress_);

    // The actions: all visible ticked, the action and its value, and Save that asks first.
    auto* actionsForm = new QFormLayout;
    selectAll_ = new QPushButton(text("ADMIN.AI_ALERTS.SELECT_ALL"), body_);
    selectAll_->setObjectName(QStringLiteral("accountBulkSelectAll"));
    connect(selectAll_, &QPushButton::clicked, this, &NativeAccountBulkView::selectAllVisible);
    // The stretch after the button keeps it at its natural width instead of filling the form's
    // row.
    const auto ownWidth = [](QWidget* button) {
        auto* row = new QHBoxLayout;
        row->addWidget(button);
        row->addStretch();
        return row;
    };
    actionsForm->addRow(ownWidth(selectAll_));
    actionPicker_ = new QComboBox(body_);
    actionPicker_->setObjectName(QStringLiteral("accountBulkAction"));
    for (const auto& entry : actions)
        actionPicker_->addItem(text(entry.labelKey), QString::fromLatin1(entry.key.data(), static_cast<qsizetype>(entry.key.size())));
    // activated fires only for a choice made by the user, so the setCurrentIndex calls in
    // fillValues and sync do not come back here as new choices. The value and format pickers rely
    // on the same.
    connect(actionPicker_, &QComboBox::activated, this,
            [this](int index) { setAction(actionPicker_->itemData(index).toString().toStdString()); });
    actionsForm->addRow(text("NATIVE.PEOPLE_ACTIONS"), actionPicker_);
    valueLabel_ = new QLabel(body_);
    valuePicker_ = new QComboBox(body_);
    valuePicker_->setObjectName(QStringLiteral("accountBulkValue"));
    valueLabel_->setBuddy(valuePicker_);
    connect(valuePicker_, &QComboBox::activated, this,
            [this](int index) { setValue(valuePicker_->itemData(index).toString().toStdString()); });
    actionsForm->addRow(valueLabel_, valuePicker_);
    apply_ = new QPushButton(text("COMMON.SAVE"), body_);
    apply_->setObjectName(QStringLiteral("accountBulkApply"));
    connect(apply_, &QPushButton::clicked, this, &NativeAccountBulkView::confirm);
    actionsForm->addRow(ownWidth(apply_));
    column->addLayout(actionsForm);

    // The export: the format, the button and, once a CSV is written, its file.
    auto* exportRow = new QHBoxLayout;
    formats_ = new QComboBox(body_);
    formats_->setObjectName(QStringLiteral("exportFormat"));
    formats_->setAccessibleName(text("SHARED.ACCOUNTS.EXPORT.FORMAT"));
    // The formats' own names, the same in every language.
    const std::pair<std::string_view, const char*> labels[] = {
        {"csv", "CSV"}, {"excel", "XLSX"}, {"word", "Word"}, {"pdf", "PDF"}, {"powerpoint", "PowerPoint"}};
    for (const auto& [format, label] : labels)
        formats_->addItem(QString::fromLatin1(label), QString::fromLatin1(format.data(), static_cast<qsizetype>(format.size())));
    connect(formats_, &QComboBox::activated, this,
            [this](int index) { export_->setFormat(formats_->itemData(index).toString().toStdString()); });
    exportRow->addWidget(formats_);
    exportButton_ = new QPushButton(text("TRANSCRIPTIE.EXPORT"), body_);
    exportButton_->setObjectName(QStringLiteral("startExport"));
    connect(exportButton_, &QPushButton::clicked, this, &NativeAccountBulkView::exportSelection);
    exportRow->addWidget(exportButton_);
    exportRow->addStretch();
    column->addLayout(exportRow);

    // Linux has no share link for a file: its path with Copy path, Save as… and Open stand in.
    fileRow_ = new QWidget(body_);
    auto* fileColumn = new QVBoxLayout(fileRow_);
    fileColumn->setContentsMargins(0, 0, 0, 0);
    path_ = new QLineEdit(fileRow_);
    path_->setObjectName(QStringLiteral("exportPath"));
    path_->setReadOnly(true);
    // A path reads left to right whatever the interface's direction.
    path_->setLayoutDirection(Qt::LeftToRight);
    fileColumn->addWidget(path_);
    auto* fileButtons = new QHBoxLayout;
    auto* copy = new QPushButton(text("SHARED.ACCOUNTS.EXPORT.COPY_PATH"), fileRow_);
    copy->setObjectName(QStringLiteral("copyExportPath"));
    connect(copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(path_->text()); });
    auto* save = new QPushButton(text("SHARED.ACCOUNTS.EXPORT.SAVE_AS"), fileRow_);
    save->setObjectName(QStringLiteral("saveExportAs"));
    connect(save, &QPushButton::clicked, this, [this] {
        const auto start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Accounts.csv");
        const auto target = QFileDialog::getSaveFileName(this, text("SHARED.ACCOUNTS.EXPORT.SAVE_AS"), start, QStringLiteral("CSV (*.csv)"));
        // An empty target means the dialog was cancelled, which is no failure and shows no error.
        if (!target.isEmpty() && !saveTo(target)) errorLabel_->setText(qt(userMessage(unavailableFailure())));
    });
    auto* open = new QPushButton(text("DOCUMENT_EXPORT.OPEN"), fileRow_);
    open->setObjectName(QStringLiteral("openExport"));
    connect(open, &QPushButton::clicked, this, [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(path_->text())); });
    fileButtons->addWidget(copy);
    fileButtons->addWidget(save);
    fileButtons->addWidget(open);
    fileButtons->addStretch();
    fileColumn->addLayout(fileButtons);
    column->addWidget(fileRow_);

    list_ = new QListWidget(body_);
    list_->setObjectName(QStringLiteral("accountBulkList"));
    // The ticks are the only choice in this list; a highlighted row would suggest a second one.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setItemDelegate(new AccountRowDelegate(list_));
    // Fires for each change to an item's data, not only for ticks. setSelected ignores a state it
    // already holds, so unrelated changes end there.
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        setSelected(item->data(idRole).toString().toStdString(), item->checkState() == Qt::Checked);
    });
    column->addWidget(list_, 1);
    layout->addWidget(body_, 1);

    // The desktop's pull to refresh: the refresh keys read the accounts again.
    for (const auto& keys : {QKeySequence(QKeySequence::Refresh), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto* refresh = new QShortcut(keys, this);
        refresh->setContext(Qt::WidgetWithChildrenShortcut);
        connect(refresh, &QShortcut::activated, this, [this] {
            // reloadAccounts drops the ticks, so the keys do nothing while accounts load, an
            // export runs or the console is busy.
            if (!loading() && model_ && !model_->busy()) reloadAccounts();
        });
    }
    connect(&model, &NativeAdminModel::busyChanged, this, &NativeAccountBulkView::sync);
    // The roles can arrive or change after the screen is built, and the value picker lists them.
    connect(&model, &NativeAdminModel::rolesChanged, this, &NativeAccountBulkView::fillValues);
    // Another school: a fresh file service, no export file, the accounts and ticks anew.
    connect(&model, &NativeAdminModel::schoolIDChanged, this, &NativeAccountBulkView::prepareAccounts);
    connect(export_, &AccountExport::changed, this, &NativeAccountBulkView::sync);
    // These two come last because they reach into nearly every widget: prepareAccounts ends in
    // fillRows and sync, which use the list, the buttons and the export row without checking that
    // they exist.
    fillValues();
    prepareAccounts();
}

NativeAccountBulkView::~NativeAccountBulkView()
{
    // The preview's local copy goes with the screen; the CSV folder goes with the exporter.
    if (files_) {
        // Disconnected first, so that a change signalled by setPreviewURL does not call back into
        // a screen that is being destroyed.
        disconnect(files_, nullptr, this, nullptr);
        files_->setPreviewURL(std::nullopt);
    }
}

QString NativeAccountBulkView::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Covers both the screen's own reading of accounts and the work export_ reports, so the progress
// bar and the locks treat them alike.
bool NativeAccountBulkView::loading() const { return reloading_ || export_->loading(); }

// Gives the ticked accounts in the order of rows_, not of ticking, and includes those the search
// hides. An id without a loaded row drops out, so the limits in sync count real accounts.
std::vector<AdminAccount> NativeAccountBulkView::selectedRows() const
{
    std::vector<AdminAccount> chosen;
    for (const auto& row : rows_)
        if (selection_.contains(row.id)) chosen.push_back(row);
    return chosen;
}

// The pointers lead into rows_ and hold only until it is replaced, so callers use them at once and
// do not keep them. A row is tested by its name and its e-mail.
std::vector<const AdminAccount*> NativeAccountBulkView::visibleRows() const
{
    const auto query = searchText_.toStdString();
    std::vector<const AdminAccount*> shown;
    for (const auto& row : rows_)
        if (searchMatches(query, {row.name, row.email})) shown.push_back(&row);
    return shown;
}

// Runs at the start and at each school switch, so everything tied to the school before is let go
// first: the file service, the preview, the export file, the rows and the ticks.
void NativeAccountBulkView::prepareAccounts()
{
    if (!model_) return;
    if (files_) {
        disconnect(files_, nullptr, this, nullptr);
        files_->setPreviewURL(std::nullopt);
        // Deleted later rather than at once, since this may be running while the service still has
        // work of its own on the stack.
        files_->deleteLater();
        files_ = nullptr;
    }
    // The exporter drops the old service before the access check, so a refusal leaves it with none
    // instead of one about to be deleted.
    export_->setFileService(nullptr);
    // Without the console's right nothing is loaded and nothing can be exported (no file service).
    if (auto access = model_->requireAccess(); !access) {
        error_ = userMessage(access.error());
        // Accounts loaded while access was still granted must not stay listed once it is refused.
        rows_.clear();
        selection_.clear();
        fillRows();
        sync();
        return;
    }
    // Without a factory files_ stays null, and exportSelection then does nothing.
    if (makeFiles_) files_ = makeFiles_(this);
    export_->setFileService(files_);
    if (files_)
        // A document's local copy arrived: shown in the preview, which offers the default application.
        connect(files_, &NativeFileService::changed, this, [this] {
            if (!files_) return;
            const auto& path = files_->previewURL();
            // changed can come several times for one document. The property remembers which path
            // the open dialog shows, so the same path does not open it again, while another path
            // replaces it.
            if (path && !(preview_ && preview_->property("previewPath").toString() == QString::fromStdString(path->string()))) {
                if (preview_) preview_->deleteLater();
                preview_ = new FilePreviewDialog(QString::fromStdString(path->string()), this);
                preview_->setProperty("previewPath", QString::fromStdString(path->string()));
                preview_->setAttribute(Qt::WA_DeleteOnClose);
                // Closing the preview tells the file service that nothing is shown any more.
                connect(preview_, &QDialog::finished, this, [this] {
                    if (files_) files_->setPreviewURL(std::nullopt);
                });
                preview_->open();
            }
            // The service's previewLoading is part of the lock, so the widgets are synced after
            // each change whether or not a preview opened.
            sync();
        });
    export_->clearExportFile();
    reloadAccounts();
}

// Until the answer comes, the old rows stay listed without ticks and reloading_ keeps body_
// disabled, so nothing can be ticked against rows about to be replaced.
void NativeAccountBulkView::reloadAccounts()
{
    reloading_ = true;
    error_.reset();
    selection_.clear();
    fillRows();
    sync();
    accounts_->loadAccounts([guard = QPointer<NativeAccountBulkView>(this)](AdminResult<std::vector<AdminAccount>> loaded) {
        // The answer may arrive after the screen has been closed; then there is nothing left to
        // fill.
        if (!guard) return;
        guard->reloading_ = false;
        if (loaded) {
            guard->rows_ = std::move(*loaded);
        } else {
            // A failed read empties the list, so no action can be applied to accounts that could
            // not be confirmed.
            guard->rows_.clear();
            guard->error_ = userMessage(loaded.error());
        }
        guard->fillRows();
        guard->sync();
    });
}

// Serves both typing and calls from code. For a call with "ann", setText triggers textChanged and
// a nested call, which stores the text and fills the rows; back in the outer call the texts are
// equal and it returns, so the rows are filled once.
void NativeAccountBulkView::setSearch(const QString& search)
{
    if (search_->text() != search) search_->setText(search);
    if (searchText_ == search) return;
    searchText_ = search;
    fillRows();
}

void NativeAccountBulkView::setSelected(const std::string& id, bool selected)
{
    // This test also ends the round trip from itemChanged, which reports a state that may already
    // be stored.
    if (selected == selection_.contains(id)) return;
    if (selected) selection_.insert(id);
    else selection_.erase(id);
    // setCheckState would otherwise emit itemChanged and enter this method again. An account
    // hidden by the search has no item, so for it only the set changes.
    const QSignalBlocker quiet(list_);
    for (int index = 0; index < list_->count(); ++index)
        if (auto* item = list_->item(index); item->data(idRole).toString().toStdString() == id)
            item->setCheckState(selected ? Qt::Checked : Qt::Unchecked);
    sync();
}

// Replaces the ticks instead of adding to them, so ticked accounts the search hides are dropped.
// It stops at 100, the most sync allows for an action: of 250 visible rows, the first 100 are
// ticked.
void NativeAccountBulkView::selectAllVisible()
{
    selection_.clear();
    for (const auto* row : visibleRows()) {
        if (selection_.size() == 100) break;
        selection_.insert(row->id);
    }
    fillRows();
    sync();
}

void NativeAccountBulkView::setAction(const std::string& action)
{
    // Choosing the current action again keeps its value: "enabled" set to "No" stays "No" instead
    // of going back to "Yes". An unknown key changes nothing.
    const auto known = std::ranges::find(actions, std::string_view(action), &Action::key);
    if (known == actions.end() || action == action_) return;
    action_ = action;
    // Each action starts from its own value; "delete" sends none of its own.
    if (action_ == "role") value_ = model_ && !model_->roles().empty() ? model_->roles().front().id : std::string();
    else if (action_ == "enabled") value_ = "Yes";
    else value_ = "advanced";
    fillValues();
    sync();
}

// The value is stored without a check; one the picker does not offer leaves it with no entry
// chosen.
void NativeAccountBulkView::setValue(const std::string& value)
{
    value_ = value;
    fillValues();
}

void NativeAccountBulkView::fillValues()
{
    actionPicker_->setCurrentIndex(actionPicker_->findData(qt(action_)));
    const auto known = std::ranges::find(actions, std::string_view(action_), &Action::key);
    // Clearing and refilling moves the picker's current entry, but only activated is connected, so
    // value_ stays as it was and is chosen again below.
    valuePicker_->clear();
    if (action_ == "interfaceMode") {
        valuePicker_->addItem(text("ADMIN.INTERFACE_MODE_BASIC"), QStringLiteral("basic"));
        valuePicker_->addItem(text("ADMIN.INTERFACE_MODE_ADVANCED"), QStringLiteral("advanced"));
    } else if (action_ == "role" && model_) {
        for (const auto& role : model_->roles()) {
            // A role with a label key is shown translated, another under its own name; either way
            // the entry carries the id, which is what gets sent.
            const auto key = roleLabelKey(role.id);
            valuePicker_->addItem(key ? text(*key) : qt(role.name), qt(role.id));
        }
    } else if (action_ == "enabled") {
        valuePicker_->addItem(text("COMMON.YES"), QStringLiteral("Yes"));
        valuePicker_->addItem(text("COMMON.NO"), QStringLiteral("No"));
    }
    // findData gives -1 when value_ is not among the entries, for instance when a role has gone
    // from the list, and the picker then shows no choice.
    valuePicker_->setCurrentIndex(valuePicker_->findData(qt(value_)));
    // A deletion has nothing to choose, so the value's label and picker are hidden.
    const bool hasValue = action_ != "delete";
    valueLabel_->setText(known != actions.end() ? text(known->labelKey) : QString());
    valueLabel_->setVisible(hasValue);
    valuePicker_->setVisible(hasValue);
    // A deletion's Save is the destructive one.
    if (action_ == "delete") Appearance::showInTone(apply_, Appearance::Tone::error);
    else Appearance::showInRole(apply_, QPalette::ButtonText);
}

void NativeAccountBulkView::fillRows()
{
    // Without this, setting the id on a new item would emit itemChanged while its box still reads
    // as unchecked, and setSelected would remove the very tick that is restored a few lines later.
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const auto* row : visibleRows()) {
        // Passing list_ appends the item and makes the list its owner. The name falls back to the
        // e-mail so that the row is not blank.
        auto* item = new QListWidgetItem(row->name.empty() ? qt(row->email) : qt(row->name), list_);
        item->setData(idRole, qt(row->id));
        item->setData(emailRole, qt(row->email));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(selection_.contains(row->id) ? Qt::Checked : Qt::Unchecked);
    }
}

// Starts with the counted question for a deletion or the action's label otherwise, then lists the
// e-mails one to a line. Two accounts give three lines.
std::string NativeAccountBulkView::bulkConfirmationMessage() const
{
    const auto chosen = selectedRows();
    std::string message;
    if (action_ == "delete") {
        const auto count = static_cast<std::int64_t>(chosen.size());
        message = l10n_.countText("SHARED.ACCOUNTS.DIALOGS.DELETE_MESSAGE", count, {{"count", std::to_string(count)}});
    } else {
        const auto known = std::ranges::find(actions, std::string_view(action_), &Action::key);
        message = l10n_.text(known != actions.end() ? known->labelKey : std::string_view());
    }
    message += "\n";
    // The line break goes in front of each e-mail but the first, so the text does not end in an
    // empty line.
    for (std::size_t index = 0; index < chosen.size(); ++index) message += (index ? "\n" : "") + chosen[index].email;
    return message;
}

void NativeAccountBulkView::confirm()
{
    // isEnabled is also false while body_ is disabled, so this one test covers the number of
    // ticks, a running load and a busy console, also when the method is called directly.
    if (!apply_->isEnabled()) return;
    if (confirmation_) confirmation_->deleteLater();
    const bool removing = action_ == "delete";
    // Built anew each time, because the icon, the title and the role of the Save button depend on
    // the action.
    confirmation_ = new QMessageBox(removing ? QMessageBox::Warning : QMessageBox::Question,
                                    text(removing ? "SHARED.ACCOUNTS.DIALOGS.DELETE_TITLE" : "NATIVE.PEOPLE_ACTIONS"),
                                    qt(bulkConfirmationMessage()), QMessageBox::NoButton, this);
    confirmation_->setObjectName(QStringLiteral("accountBulkConfirmation"));
    auto* save = confirmation_->addButton(text("COMMON.SAVE"), removing ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    save->setObjectName(QStringLiteral("confirmBulk"));
    confirmation_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    // The handler keeps its own pointer to this box, so its answer is read from the right one even
    // if confirmation_ has moved on to a newer box. Closing it in any way but Save changes
    // nothing.
    connect(confirmation_, &QMessageBox::finished, this, [this, box = confirmation_, save] {
        if (box->clickedButton() == save) applyBulkAction();
    });
    confirmation_->open();
}

void NativeAccountBulkView::applyBulkAction()
{
    if (!model_) return;
    // The ticked accounts, the action and its value as they are when Save is pressed.
    model_->performOnMainThread(
        [guard = QPointer<AdminAccounts>(accounts_), chosen = selectedRows(), kind = action_, value = value_](auto finished) {
            // finished is called even without the loader, so the operation comes to an end and the
            // reload below can follow.
            if (!guard) return finished({});
            guard->updateAccounts(chosen, kind, value, std::move(finished));
        },
        // A change that finds the console busy is dropped; the accounts are read again either way.
        [guard = QPointer<NativeAccountBulkView>(this)](bool) {
            if (guard) guard->reloadAccounts();
        });
}

void NativeAccountBulkView::exportSelection()
{
    // files_ is null when access was refused or no factory was given, and then there is nothing to
    // export with. The number of ticks is not tested here; sync disables the button outside 1 to
    // 100.
    if (loading() || !model_ || model_->busy() || !files_) return;
    export_->start(selectedRows());
}

bool NativeAccountBulkView::saveTo(const QString& target)
{
    const auto& file = export_->file();
    if (!file) return false;
    // QFile::copy does not overwrite, so an existing target is removed first. The result needs no
    // test, because the copy fails if the target is still there.
    QFile::remove(target);
    if (!QFile::copy(QString::fromStdString(file->string()), target)) return false;
    // The copy holds account data, so only its owner may read and write it. If that cannot be set,
    // the method reports failure although the file has been written.
    return QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void NativeAccountBulkView::sync()
{
    // A model that has gone counts as busy, which keeps the screen locked.
    const bool busy = !model_ || model_->busy();
    const bool locked = loading() || busy || (files_ && files_->previewLoading());
    body_->setEnabled(!locked);
    progress_->setVisible(loading());
    const auto count = selectedRows().size();
    // With 0 or 101 ticked accounts Save and export are off, with 1 or 100 they are on. Ticking by
    // hand is not stopped at 100, so this is where the limit takes hold.
    const bool countAllowed = count >= 1 && count <= 100;
    selectAll_->setEnabled(!loading());
    // A busy console is not tested here, because the disabled body_ above already disables the
    // buttons inside it.
    apply_->setEnabled(!loading() && countAllowed);
    exportButton_->setEnabled(!loading() && countAllowed);
    formats_->setCurrentIndex(formats_->findData(qt(export_->format())));
    // A document's own failures (resolving or fetching it) stay the file service's, not this line's.
    QString failure;
    // The screen's own failure goes before the exporter's, since the line shows only one.
    if (error_) failure = qt(*error_);
    else if (const auto& exported = export_->error()) failure = qt(*exported);
    errorLabel_->setText(failure);
    errorLabel_->setVisible(!failure.isEmpty());
    const auto& file = export_->file();
    fileRow_->setVisible(file.has_value());
    path_->setText(file ? QString::fromStdString(file->string()) : QString());
    // The property holds the last state announced, so lockedChanged is emitted only when it
    // differs. Before the first call it reads as false, so a screen that starts unlocked announces
    // nothing.
    if (property("locked").toBool() != locked) {
        setProperty("locked", locked);
        Q_EMIT lockedChanged(locked);
    }
}

} // namespace Korvane::Admin
