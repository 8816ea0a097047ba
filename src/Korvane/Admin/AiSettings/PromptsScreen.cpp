// How the prompts screen lists its targets and the prompt editor sheet edits and saves them.

#include "Korvane/Admin/AiSettings/PromptsScreen.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Policy/AiPolicyRules.h"
#include "Korvane/Admin/Policy/AiPolicyScreen.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/WrappingScrollArea.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/CaptionLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace Korvane::Admin {

namespace {

// Lists the targets whose prompts can be edited and opens one editor sheet at a time for a chosen
// row. load() fills targets_, refill() derives the visible rows into shown_, and a row change goes
// back through shown_ to open(). The sheet edits copies in values_, notes touched keys in dirty_
// and, once confirmed, hands only those to savePrompts(). Closing it clears editor_ and loads the
// list again. In both classes sync() derives the widgets' state from the model's busy flag and the
// class's own fields, so it has to run after either changes.
const char* headerKey(std::string_view key) { return key == "leerlingSysteemprompt" ? "ADMIN.STUDENTS" : "ADMIN.EMPLOYEES"; }

} // namespace

// Target and defaults are taken by value, so a reload of the list behind the sheet cannot change
// what is being edited. The order matters: the buttons, the busy bar and values_ must exist before
// build(), which reads the texts and ends in sync().
NativePromptEditor::NativePromptEditor(NativeAdminModel& model, AiPolicyTarget target, PromptTextsFallback defaults, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(model), l10n_(l10n), target_(std::move(target)), defaults_(std::move(defaults))
{
    setObjectName(QStringLiteral("promptsEditor"));
    setWindowTitle(QString::fromStdString(target_.title));
    setMinimumSize(620, 560);
    auto* layout = new QVBoxLayout(this);
    // The toolbar: Close in the cancellation place, the target's title, Save in the confirmation place.
    auto* bar = new QHBoxLayout;
    close_ = new QPushButton(text("COMMON.CLOSE"), this);
    close_->setObjectName(QStringLiteral("promptsClose"));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could press one
    // unasked.
    close_->setAutoDefault(false);
    bar->addWidget(close_);
    bar->addStretch(1);
    bar->addWidget(headingLabel(QString::fromStdString(target_.title), this, 1.1));
    bar->addStretch(1);
    save_ = Admin::saveButton(text("COMMON.SAVE"), QStringLiteral("promptsSave"), this);
    save_->setAutoDefault(false);
    // While the model is busy the button shows a progress indicator in place of its text.
    auto* inside = new QHBoxLayout(save_);
    inside->setContentsMargins(8, 4, 8, 4);
    saving_ = loadingBar(save_, QStringLiteral("promptsSaving"));
    inside->addWidget(saving_);
    // Measured while the caption is set. sync() empties the caption during a save, and without
    // this minimum the button could shrink.
    save_->setMinimumWidth(save_->sizeHint().width());
    bar->addWidget(save_);
    layout->addLayout(bar);
    detail_ = new QWidget(this);
    // The texts wrap to the sheet's width rather than widening it.
    layout->addWidget(wrappingScrollArea(this, detail_), 1);

    confirm_ = Admin::confirmation(this, QString::fromStdString(target_.title), QString::fromStdString(target_.title), text("COMMON.SAVE"),
                                   text("COMMON.CANCEL"), [this] { writeNow(); }, QStringLiteral("promptsConfirm"));
    unsaved_ = new QMessageBox(QMessageBox::Warning, text("GROUP_PAGE.AI_POLICY.UNSAVED"), text("GROUP_PAGE.AI_POLICY.UNSAVED"),
                               QMessageBox::NoButton, this);
    unsaved_->setObjectName(QStringLiteral("promptsUnsaved"));
    auto* drop = unsaved_->addButton(text("COMMON.CLOSE"), QMessageBox::DestructiveRole);
    unsaved_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    connect(unsaved_, &QMessageBox::buttonClicked, this, [this, drop](QAbstractButton* button) {
        // Calls the base class by name. The override of reject() leads to requestClose(), which
        // would find dirty_ still filled and ask the same question again.
        if (button == drop) QDialog::reject();
    });

    connect(close_, &QPushButton::clicked, this, &NativePromptEditor::requestClose);
    connect(save_, &QPushButton::clicked, this, &NativePromptEditor::requestSave);
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativePromptEditor::sync);

    // Shown: no earlier message stands, and each text starts as stored.
    model_.setError(std::nullopt);
    model_.setNotice(std::nullopt);
    for (const auto& key : shownPromptKeys(target_.scope, model_.services().edition)) values_[key] = storedPrompt(target_.data, key);
    build();
}

QString NativePromptEditor::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

// A missing flag counts as no permission, as does a value that is not true.
bool NativePromptEditor::writable() const
{
    const auto flag = target_.data.find("_nativeCanWritePrompts");
    return flag != target_.data.end() && flag->second.boolValue() == true;
}

// Gives null for a key that build() made no editor for.
QPlainTextEdit* NativePromptEditor::editorFor(const std::string& key) const
{
    const auto found = editors_.find(key);
    return found == editors_.end() ? nullptr : found->second;
}

// Makes one block per shown key: header, editor, hint, buttons and the hidden default text. The
// reset button exists only with write permission, while the default can be viewed without it.
void NativePromptEditor::build()
{
    auto* form = new QVBoxLayout(detail_);
    for (const auto& key : shownPromptKeys(target_.scope, model_.services().edition)) {
        auto* header = new QLabel(text(headerKey(key)), detail_);
        auto font = header->font();
        font.setBold(true);
        header->setFont(font);
        form->addWidget(header);
        auto* editor = new QPlainTextEdit(detail_);
        editor->setObjectName(QString::fromStdString(key));
        editor->setAccessibleName(text(headerKey(key)));
        editor->setMinimumHeight(180);
        editor->setPlainText(QString::fromStdString(values_[key]));
        editor->setEnabled(writable());
        // Connected after the stored text is set, so filling the editor does not count as an edit.
        // A key stays in dirty_ once it is there: typing a letter and deleting it again still
        // leaves the sheet with unsaved changes.
        connect(editor, &QPlainTextEdit::textChanged, this, [this, editor, key] {
            values_[key] = editor->toPlainText().toStdString();
            dirty_.insert(key);
            sync();
        });
        editors_[key] = editor;
        form->addWidget(editor);
        auto* hint = new QLabel(text("ADMIN.PROMPTS.HINT"), detail_);
        hint->setWordWrap(true);
        hint->setFont(captionFont(hint->font()));
        hint->setForegroundRole(QPalette::PlaceholderText);
        form->addWidget(hint);
        auto* actions = new QVBoxLayout;
        auto* show = new QPushButton(text("ADMIN.PROMPTS.SHOW_DEFAULT"), detail_);
        show->setCheckable(true);
        show->setFlat(true);
        show->setAutoDefault(false);
        actions->addWidget(show, 0, Qt::AlignLeading);
        if (writable()) {
            // Clearing the editor fires textChanged, so the reset takes the same path as typing
            // and still has to be saved.
            auto* reset = new QPushButton(text("ADMIN.PROMPTS.USE_DEFAULT_PROMPT"), detail_);
            reset->setObjectName(QStringLiteral("promptsUseDefault"));
            reset->setAutoDefault(false);
            // Emptied, the level inherits again.
            connect(reset, &QPushButton::clicked, editor, [editor] { editor->setPlainText(QString()); });
            actions->addWidget(reset, 0, Qt::AlignLeading);
        }
        form->addLayout(actions);
        // Without an inherited text for this key the label is simply empty.
        const auto inherited = defaults_.find(key);
        auto* fallback = new QLabel(QString::fromStdString(inherited == defaults_.end() ? std::string() : inherited->second), detail_);
        fallback->setObjectName(QStringLiteral("promptsDefault"));
        fallback->setWordWrap(true);
        fallback->setTextInteractionFlags(Qt::TextSelectableByMouse);
        fallback->setForegroundRole(QPalette::PlaceholderText);
        fallback->setVisible(false);
        connect(show, &QPushButton::toggled, fallback, &QLabel::setVisible);
        form->addWidget(fallback);
    }
    form->addStretch();
    sync();
}

void NativePromptEditor::sync()
{
    const bool busy = model_.busy();
    detail_->setEnabled(!busy);
    // The limit counts UTF-8 bytes, not characters, and is inclusive: "é" takes two bytes, so a
    // text of accented letters reaches it at half the length. Every text is checked, touched or
    // not, so a single one that is too long blocks the save.
    const bool fits = std::ranges::all_of(values_, [](const auto& entry) { return entry.second.size() <= maximumPromptBytes; });
    save_->setEnabled(writable() && !busy && !dirty_.empty() && fits);
    save_->setText(busy ? QString() : text("COMMON.SAVE"));
    saving_->setVisible(busy);
    close_->setEnabled(!busy);
}

// Relies on the state sync() gave the button, so a call from code meets the same conditions as a
// click. The write itself starts from the confirmation.
void NativePromptEditor::requestSave()
{
    if (!save_->isEnabled()) return;
    confirm_->open();
}

// While the model is busy the request is ignored. Without edits the sheet closes at once;
// otherwise the question decides.
void NativePromptEditor::requestClose()
{
    if (model_.busy()) return;
    if (dirty_.empty()) return QDialog::reject();
    unsaved_->open();
}

// Escape and closing the window reach a QDialog through reject(), so this override keeps them from
// skipping the question about unsaved edits.
void NativePromptEditor::reject() { requestClose(); }

void NativePromptEditor::writeNow()
{
    PromptTexts changed;
    // Only touched keys go along, so a text the user left alone is not part of the write.
    for (const auto& key : dirty_) changed[key] = values_[key];
    // The guard turns null if the sheet is deleted before the answer arrives. On success accept()
    // closes without passing through reject(), so the filled dirty_ raises no question.
    savePrompts(model_, target_, changed, [guard = QPointer<NativePromptEditor>(this)](bool saved) {
        if (!guard) return;
        // A refused save keeps the texts and what changed; the console's message bar says why.
        if (saved) return guard->accept();
        guard->sync();
    });
    sync();
}

// All widgets are made before refill() and load(), because both lead to sync(), which uses them
// without a null check.
PromptsScreen::PromptsScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent) : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("promptsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    addTitleRow(layout, headingLabel(text("ADMIN.PROMPTS.TITLE"), this, 1.3), {});
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(text("COMMON.SEARCH"));
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);
    progress_ = loadingBar(this, QStringLiteral("promptsLoading"));
    layout->addWidget(progress_);
    const auto failure = addMessageLine(layout, this, text("DOCUMENT_PREVIEW.RETRY"), QStringLiteral("prompts"));
    error_ = failure.error;
    retry_ = failure.retry;
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("promptsTargets"));
    list_->setItemDelegate(makePolicyTargetDelegate(list_));
    layout->addWidget(list_, 1);
    empty_ = new QLabel(text("ADMIN.PROMPTS.NO_TARGET"), this);
    empty_->setWordWrap(true);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(empty_);

    connect(search_, &QLineEdit::textChanged, this, &PromptsScreen::refill);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Clearing the selection gives row -1, which opens nothing. Rows count only visible
        // targets: if a search leaves targets 1 and 3, shown_ is {1, 3} and row 1 opens
        // targets_[3].
        if (row < 0 || row >= static_cast<int>(shown_.size())) return;
        open(targets_[shown_[static_cast<std::size_t>(row)]].identity());
    });
    connect(retry_, &QPushButton::clicked, this, &PromptsScreen::load);
    connect(&model_, &NativeAdminModel::busyChanged, this, &PromptsScreen::sync);
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, &PromptsScreen::load);
    refill();
    load();
}

QString PromptsScreen::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

// Follows the open editor and not the list's highlighted row, so it is empty whenever no sheet is
// open.
std::optional<AiPolicyTarget> PromptsScreen::selected() const
{
    if (!editor_) return std::nullopt;
    return editor_->target();
}

// loading_ is set before the request starts, so two loads never overlap. A call during a load, or
// while the model is busy, returns without queuing anything.
void PromptsScreen::load()
{
    if (loading_ || model_.busy()) return;
    loading_ = true;
    loadError_.reset();
    sync();
    loadPromptTargets(model_, [guard = QPointer<PromptsScreen>(this)](AdminResult<std::vector<AiPolicyTarget>> result) {
        if (!guard) return;
        guard->loading_ = false;
        // A failed load empties the list instead of keeping the previous targets beside the error.
        guard->targets_ = result ? std::move(*result) : std::vector<AiPolicyTarget>{};
        if (!result) guard->loadError_ = userMessage(result.error());
        // An open editor keeps the target as it stood when it opened.
        guard->refill();
    });
}

// Rebuilds the rows from targets_ without a new request, so it can run on each keystroke in the
// search field. The search ignores case and surrounding spaces, and an empty one matches
// everything.
void PromptsScreen::refill()
{
    const bool environment = model_.hasRole("badmin") || model_.hasRole("super");
    const auto needle = search_->text().trimmed();
    shown_.clear();
    // Clearing the list and restoring the current item would otherwise emit currentRowChanged and
    // call open() halfway through the rebuild.
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (std::size_t index = 0; index < targets_.size(); ++index) {
        const auto& target = targets_[index];
        // Tenant targets are listed only for holders of one of the two roles tested above.
        if (target.scope == "tenant" && !environment) continue;
        const auto title = QString::fromStdString(target.title);
        if (!needle.isEmpty() && !title.contains(needle, Qt::CaseInsensitive)) continue;
        auto* item = new QListWidgetItem(title, list_);
        // Drawn under the title in the smaller grey font.
        item->setData(Qt::UserRole, QString::fromStdString(l10n_.text(policyScopeLabelKey(target.scope))));
        if (editor_ && editor_->target().identity() == target.identity()) list_->setCurrentItem(item);
        // Must stay paired with the item added above: row n of the list is shown_[n], and a
        // skipped target adds to neither.
        shown_.push_back(index);
    }
    sync();
}

// Does nothing while a sheet is open or when the identity is no longer in targets_. The editor
// receives a copy of the target found.
void PromptsScreen::open(const std::string& identity)
{
    if (editor_) return;
    const auto found = std::ranges::find(targets_, identity, &AiPolicyTarget::identity);
    if (found == targets_.end()) return;
    const auto edition = model_.services().edition;
    // The staff text depends on the edition: the brand's role key is appended to a fixed prefix to
    // form the text key.
    const auto staffKey = std::string("DEFAULT_SYSTEM_PROMPTS.") +
                          std::string(NativeBrand(static_cast<NativeBrand::Case>(edition.value())).employeeRoleKey());
    auto defaults = inheritedPromptDefaults(*found, targets_, l10n_.text("DEFAULT_SYSTEM_PROMPTS.STUDENT"), l10n_.text(staffKey));
    editor_ = new NativePromptEditor(model_, *found, std::move(defaults), l10n_, this);
    openSheet(editor_, this, [this] { editorClosed(); });
}

// editor_ is cleared first: open() refuses while it is set, and refill() would select the closed
// target's row again.
void PromptsScreen::editorClosed()
{
    editor_ = nullptr;
    {
        // Closed, no row stands for an open target: pressing the same row opens it again.
        const QSignalBlocker quiet(list_);
        list_->setCurrentRow(-1);
    }
    // The dismissal loads the list again; a save's notice stays over it.
    const auto notice = model_.notice();
    load();
    model_.setNotice(notice);
}

void PromptsScreen::sync()
{
    const bool busy = model_.busy();
    progress_->setVisible(loading_);
    error_->setMessage(loadError_);
    retry_->setVisible(loadError_.has_value());
    retry_->setEnabled(!loading_ && !busy);
    // Looks at targets_ and not at shown_, so a search without matches does not bring this label
    // up.
    empty_->setVisible(targets_.empty() && !loading_);
    list_->setEnabled(!loading_ && !busy);
}

// Both routes get the same screen, and each call of the factory makes a new one owned by the given
// parent.
void registerPrompts(AdminConsoleDestination& console)
{
    for (const auto route : {AdminRoute::prompts, AdminRoute::schoolPrompts})
        console.registerScreen(route, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
            return new PromptsScreen(in.workspace.admin(), in.l10n, parent);
        });
}

} // namespace Korvane::Admin
