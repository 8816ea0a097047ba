// How the console's AI policy screen loads, filters and shows its targets and opens the editor for one.

#include "Korvane/Admin/Policy/NativeAiPolicyView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/Policy/PolicyTargetDelegate.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace Korvane::Admin {

// Builds the screen, then loads. load() fills targets_, showRows() filters them into shown_ and
// the list, and open() turns a row number back into a target through shown_. sync() sets what is
// visible and enabled from loading_, loadError_ and the model's busy state.
NativeAiPolicyView::NativeAiPolicyView(NativeAdminModel& model, L10n& l10n, QWidget* parent) : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("aiPolicyScreen"));
    const auto text = [&](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    auto* layout = new QVBoxLayout(this);
    title_ = headingLabel(QString(), this, 1.3);
    title_->setObjectName(QStringLiteral("aiPolicyTitle"));
    NativeNavigationTitle{"ADMIN.AI_POLICY.TITLE", "Admin"}.apply(*this, title_, l10n_);
    addTitleRow(layout, title_, {});
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("aiPolicySearch"));
    search_->setPlaceholderText(text("COMMON.SEARCH"));
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);
    progress_ = runningBar(this, QStringLiteral("aiPolicyProgress"));
    layout->addWidget(progress_);
    const auto failure = addMessageLine(layout, this, text("DOCUMENT_PREVIEW.RETRY"), QStringLiteral("aiPolicyLoad"));
    error_ = failure.error;
    retry_ = failure.retry;
    empty_ = new QLabel(text("ADMIN.AI_POLICY.NO_TARGET"), this);
    empty_->setObjectName(QStringLiteral("aiPolicyEmpty"));
    empty_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(empty_);
    rows_ = new QListWidget(this);
    rows_->setObjectName(QStringLiteral("aiPolicyTargets"));
    // The list may measure one row and use that height for all. This holds because the delegate's
    // size depends on the font and not on the row's content.
    rows_->setUniformItemSizes(true);
    rows_->setItemDelegate(makePolicyTargetDelegate(rows_));
    layout->addWidget(rows_, 1);

    connect(search_, &QLineEdit::textChanged, this, &NativeAiPolicyView::showRows);
    connect(retry_, &QPushButton::clicked, this, &NativeAiPolicyView::load);
    // Control-R stands in for pulling the list down to refresh it.
    auto* refresh = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, &NativeAiPolicyView::load);
    connect(rows_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { open(rows_->row(item)); });
    // Where the platform activates items on a single click, both signals arrive for one click. The
    // second open() then returns because editor_ is already set.
    connect(rows_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { open(rows_->row(item)); });
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeAiPolicyView::sync);
    // Another school drops the load still running for the one before and reads the list again.
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, [this] {
        if (loading_) {
            // Raising the number makes the running load's answer stale, and clearing loading_ lets
            // load() past its first check.
            ++generation_;
            loading_ = false;
        }
        load();
    });
    // load() returns early while the model is busy, so the widgets get a consistent state first.
    sync();
    load();
}

void NativeAiPolicyView::load()
{
    if (loading_ || model_.busy()) return;
    loading_ = true;
    loadError_.reset();
    sync();
    // Each load carries its own number, and only the newest may deliver. If load 1 is running when
    // the school changes, the handler raises the number to 2 and load() to 3, so the answer to 1
    // is ignored.
    const auto generation = ++generation_;
    model_.loadPolicyTargets([guard = QPointer<NativeAiPolicyView>(this), generation](AdminResult<std::vector<NativeAiPolicyTarget>> result) {
        if (!guard || generation != guard->generation_) return;
        if (result) {
            guard->targets_ = std::move(*result);
        } else {
            // The old targets go as well, so a failed load does not leave rows from an earlier one
            // open for editing.
            guard->targets_.clear();
            guard->loadError_ = userMessage(result.error());
        }
        guard->loading_ = false;
        guard->showRows();
    });
}

std::vector<NativeAiPolicyTarget> NativeAiPolicyView::visibleTargets() const
{
    // The qualifier is needed: inside the class the plain name would find this method and not the
    // free function that filters.
    return Admin::visibleTargets(targets_, search_->text().toStdString(), model_.identity().roles);
}

QListWidgetItem* NativeAiPolicyView::targetRow(const NativeAiPolicyTarget& target) const
{
    // A plain item painted by the delegate: a keystroke over thousands of pupils builds no widgets.
    auto* item = new QListWidgetItem(QString::fromStdString(target.title));
    // The delegate reads this role for the second line of the row.
    item->setData(Qt::UserRole, QString::fromStdString(l10n_.text(policyScopeLabelKey(target.scope))));
    return item;
}

void NativeAiPolicyView::showRows()
{
    // Kept as a member because open() gets only a row number. shown_ and the list must be refilled
    // together, or a click would open the wrong target.
    shown_ = visibleTargets();
    // Painting is held back while the rows are replaced, so the list is not redrawn for each one
    // added.
    rows_->setUpdatesEnabled(false);
    rows_->clear();
    for (const auto& target : shown_) rows_->addItem(targetRow(target));
    rows_->setUpdatesEnabled(true);
    sync();
}

void NativeAiPolicyView::sync()
{
    const bool busy = model_.busy();
    progress_->setVisible(loading_);
    error_->setMessage(loadError_);
    retry_->setVisible(loadError_.has_value());
    retry_->setEnabled(!loading_ && !busy);
    empty_->setVisible(targets_.empty() && !loading_);
    rows_->setEnabled(!loading_ && !busy);
}

void NativeAiPolicyView::open(int row)
{
    // Also keeps the screen to one editor at a time, and prevents opening from a list that is
    // being replaced.
    if (row < 0 || row >= static_cast<int>(shown_.size()) || loading_ || model_.busy() || editor_) return;
    const auto target = shown_[static_cast<std::size_t>(row)];
    // The ancestors come from the full targets_, not from shown_. A search that hides the school's
    // row must not make its blocks disappear from a group's editor.
    editor_ = new NativeAiPolicyEditor(model_, target, ancestorPolicies(targets_, target), l10n_, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // However the sheet closes, the list is read again so the next target opens with what was saved.
    connect(editor_, &QDialog::finished, this, [this] {
        // The sheet deletes itself after closing, so the pointer is cleared here. This also lets
        // open() work again.
        editor_ = nullptr;
        load();
    });
    editor_->open();
}

void registerAiPolicy(AdminConsoleDestination& console)
{
    // The view stores the model and the translations by reference, so both must outlive the widget
    // created here.
    console.registerScreen(AdminRoute::aiBeleid, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new NativeAiPolicyView(in.workspace.admin(), in.l10n, parent);
    });
}

} // namespace Korvane::Admin
