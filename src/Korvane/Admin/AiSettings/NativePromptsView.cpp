// How the prompts screen loads and filters its targets and opens a target's editor sheet.

#include "Korvane/Admin/AiSettings/NativePromptsView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Admin/Policy/AiPolicyRules.h"
#include "Korvane/Admin/Policy/PolicyTargetDelegate.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace Korvane::Admin {

// Lists the model's prompt targets with a search field and opens one editor sheet at a time.
// load() fetches into targets_, refill() turns the matching targets into rows and notes in shown_
// which target each row stands for, and sync() sets what is visible and enabled. A press goes from
// the row through shown_ to an identity and on to open(); when the sheet closes, editorClosed()
// clears the current row and loads again. Filtering leaves targets_ whole, because inherited texts
// are looked up over the full list.
NativePromptsView::NativePromptsView(NativeAdminModel& model, L10n& l10n, QWidget* parent) : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("promptsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = headingLabel(QString(), this, 1.3);
    NativeNavigationTitle{"ADMIN.PROMPTS.TITLE", "Admin"}.apply(*this, title, l10n_);
    addTitleRow(layout, title, {});
    // The saved notice stays in the model over the reload; this is where it is seen.
    messages_ = new AdminMessages(model_, this);
    layout->addWidget(messages_);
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

    connect(search_, &QLineEdit::textChanged, this, &NativePromptsView::refill);
    // A row is a button: a click or Return opens its target; moving through the rows opens nothing.
    const auto press = [this](QListWidgetItem* item) {
        // Row numbers are not target numbers once something is filtered out: with the first target
        // hidden, row 0 has shown_[0] == 1 and opens targets_[1]. An item that is no longer in the
        // list gives row -1.
        const auto row = list_->row(item);
        if (row < 0 || row >= static_cast<int>(shown_.size())) return;
        open(targets_[shown_[static_cast<std::size_t>(row)]].identity());
    };
    connect(list_, &QListWidget::itemClicked, this, press);
    connect(list_, &QListWidget::itemActivated, this, press);
    connect(retry_, &QPushButton::clicked, this, &NativePromptsView::load);
    // The desktop's pull to refresh.
    connect(new QShortcut(QKeySequence::Refresh, this), &QShortcut::activated, this, &NativePromptsView::load);
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativePromptsView::sync);
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, &NativePromptsView::load);
    // load() returns at once while the model is busy, so the empty screen is first brought into a
    // defined state here.
    refill();
    load();
}

QString NativePromptsView::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

// Reads the target from the open sheet and not from targets_, so the answer holds even when a
// reload no longer contains it.
std::optional<NativeAiPolicyTarget> NativePromptsView::selected() const
{
    if (!editor_) return std::nullopt;
    return editor_->target();
}

void NativePromptsView::load()
{
    // One load runs at a time, and a call made while the model is busy is dropped, not queued.
    if (loading_ || model_.busy()) return;
    loading_ = true;
    loadError_.reset();
    sync();
    model_.loadPromptTargets(
        [guard = QPointer<NativePromptsView>(this)](AdminResult<std::vector<NativeAiPolicyTarget>> result) {
            if (!guard) return;
            guard->loading_ = false;
            // A failed load empties the list instead of leaving the earlier targets beside the
            // error.
            guard->targets_ = result ? std::move(*result) : std::vector<NativeAiPolicyTarget>{};
            if (!result) guard->loadError_ = userMessage(result.error());
            // An open editor keeps the target as it stood when it opened.
            guard->refill();
        });
}

void NativePromptsView::refill()
{
    const bool environment = model_.hasRole("badmin") || model_.hasRole("super");
    // Case is compared in the user's locale, so a Turkish "İ" and "i" meet where plain folding keeps them apart.
    const QLocale locale;
    // Surrounding blanks are dropped, so " Groep " finds "groep 7", and a search of blanks alone
    // keeps every row that the role allows.
    const auto needle = locale.toLower(search_->text().trimmed());
    shown_.clear();
    // Clearing the list and choosing the current row again are not user actions, so the list emits
    // no signals for them.
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (std::size_t index = 0; index < targets_.size(); ++index) {
        const auto& target = targets_[index];
        // The organisation is left out of the rows only. It stays in targets_, where open() still
        // needs it for the inherited texts.
        if (target.scope == "tenant" && !environment) continue;
        const auto title = QString::fromStdString(target.title);
        if (!needle.isEmpty() && !locale.toLower(title).contains(needle)) continue;
        auto* item = new QListWidgetItem(title, list_);
        // Drawn under the title in the smaller grey font.
        item->setData(Qt::UserRole, QString::fromStdString(l10n_.text(promptScopeCaptionKey(target.scope))));
        if (editor_ && editor_->target().identity() == target.identity()) list_->setCurrentItem(item);
        // Must happen exactly once for each row added, in the same order, or a press would open
        // another target than the one shown.
        shown_.push_back(index);
    }
    sync();
}

void NativePromptsView::open(const std::string& identity)
{
    // One press can emit both itemClicked and itemActivated; the second call ends here because the
    // sheet is already open.
    if (editor_) return;
    const auto found = std::ranges::find(targets_, identity, &NativeAiPolicyTarget::identity);
    if (found == targets_.end()) return;
    const auto edition = model_.services().edition;
    const auto staffKey = std::string("DEFAULT_SYSTEM_PROMPTS.") +
                          std::string(NativeBrand(static_cast<NativeBrand::Case>(edition.value())).employeeRoleKey());
    // Gets the full targets_ and not the filtered rows, so a search that hides the school or the
    // organisation does not change what a group inherits.
    auto defaults = NativePromptEditor::inheritedDefaults(*found, targets_, l10n_.text("DEFAULT_SYSTEM_PROMPTS.STUDENT"), l10n_.text(staffKey));
    editor_ = new NativePromptEditor(model_, *found, std::move(defaults), l10n_, this);
    openSheet(editor_, this, [this] { editorClosed(); });
}

void NativePromptsView::editorClosed()
{
    // Cleared before load(), because refill() makes the open editor's target the current row and
    // open() refuses while an editor stands.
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

void NativePromptsView::sync()
{
    const bool busy = model_.busy();
    progress_->setVisible(loading_);
    error_->setMessage(loadError_);
    retry_->setVisible(loadError_.has_value());
    retry_->setEnabled(!loading_ && !busy);
    // Looks at the loaded targets, not at the rows, so a search without a match does not claim
    // that there are no targets.
    empty_->setVisible(targets_.empty() && !loading_);
    list_->setEnabled(!loading_ && !busy);
}

// Both routes get the same screen; what differs in the rows comes from the model's targets and
// roles, not from the route.
void registerPrompts(AdminConsoleDestination& console)
{
    for (const auto route : {AdminRoute::prompts, AdminRoute::schoolPrompts})
        console.registerScreen(route, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
            return new NativePromptsView(in.workspace.admin(), in.l10n, parent);
        });
}

} // namespace Korvane::Admin
