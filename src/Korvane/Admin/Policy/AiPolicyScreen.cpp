// How the console's AI policy screen loads, filters and shows its targets and opens the editor for one.

#include "Korvane/Admin/Policy/AiPolicyScreen.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/Policy/PolicyTargetDelegate.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/GroupRecords.h"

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

// Loads the policy targets through the admin model, lists those that the search text and the
// user's roles let through, and opens the editor for a chosen row. load() fills targets_ or
// loadError_ when the model answers, showRows() filters targets_ into shown_ and refills the list,
// and sync() derives what is visible and enabled from loading_, loadError_ and the model's busy
// state. Row numbers index shown_, so the list and shown_ must change together. generation_ marks
// the latest load, so that a late answer to an earlier one is ignored. Closing the editor starts a
// new load.
AiPolicyScreen::AiPolicyScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent) : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("aiPolicyScreen"));
    const auto text = [&](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    auto* layout = new QVBoxLayout(this);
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
    rows_->setUniformItemSizes(true);
    rows_->setItemDelegate(makePolicyTargetDelegate(rows_));
    layout->addWidget(rows_, 1);

    connect(search_, &QLineEdit::textChanged, this, &AiPolicyScreen::showRows);
    connect(retry_, &QPushButton::clicked, this, &AiPolicyScreen::load);
    // Control-R stands in for pulling the list down to refresh it.
    auto* refresh = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, &AiPolicyScreen::load);
    // Enter arrives as itemActivated and a click as itemClicked. Where the platform activates on a
    // single click both fire, and the editor_ check in open() turns the second call into a no-op.
    connect(rows_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { open(rows_->row(item)); });
    connect(rows_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { open(rows_->row(item)); });
    connect(&model_, &NativeAdminModel::busyChanged, this, &AiPolicyScreen::sync);
    // Another school drops the load still running for the one before and reads the list again.
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, [this] {
        if (loading_) {
            // load() raises the number too, but it can return early while the model is busy;
            // raising it here drops the old school's answer in that case as well.
            ++generation_;
            loading_ = false;
        }
        load();
    });
    sync();
    load();
}

void AiPolicyScreen::load()
{
    if (loading_ || model_.busy()) return;
    loading_ = true;
    loadError_.reset();
    sync();
    const auto generation = ++generation_;
    model_.loadLimits([guard = QPointer<AiPolicyScreen>(this), generation](AdminResult<std::vector<NativeAiPolicyTarget>> result) {
        // The guard covers a screen destroyed before the answer came, the number an answer that a
        // newer load has overtaken. Both must be checked before any member is touched.
        if (!guard || generation != guard->generation_) return;
        if (result) {
            guard->targets_ = std::move(*result);
        } else {
            // A failed load leaves no rows of an earlier one behind, so nothing outdated can be
            // opened under the error line.
            guard->targets_.clear();
            guard->loadError_ = userMessage(result.error());
        }
        guard->loading_ = false;
        guard->showRows();
    });
}

void AiPolicyScreen::showRows()
{
    shown_ = visiblePolicyTargets(targets_, search_->text().toStdString(), model_.identity().roles);
    // Plain items painted by the delegate: a keystroke over thousands of pupils builds no widgets.
    rows_->setUpdatesEnabled(false);
    rows_->clear();
    for (const auto& target : shown_) {
        auto* item = new QListWidgetItem(QString::fromStdString(target.title), rows_);
        item->setData(Qt::UserRole, QString::fromStdString(l10n_.text(policyScopeLabelKey(target.scope))));
    }
    rows_->setUpdatesEnabled(true);
    sync();
}

void AiPolicyScreen::sync()
{
    const bool busy = model_.busy();
    progress_->setVisible(loading_);
    error_->setMessage(loadError_);
    retry_->setVisible(loadError_.has_value());
    retry_->setEnabled(!loading_ && !busy);
    empty_->setVisible(targets_.empty() && !loading_);
    rows_->setEnabled(!loading_ && !busy);
}

void AiPolicyScreen::open(int row)
{
    if (row < 0 || row >= static_cast<int>(shown_.size()) || loading_ || model_.busy() || editor_) return;
    // A copy, because targets_ and shown_ are replaced by later loads and searches. The ancestors
    // come from targets_ and not shown_, since a search may hide the school above a pupil whose
    // policy still counts.
    const auto target = shown_[static_cast<std::size_t>(row)];
    editor_ = new NativeAiPolicyEditor(model_, target, ancestorPolicies(targets_, target), l10n_, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // However the sheet closes, the list is read again so the next target opens with what was saved.
    connect(editor_, &QDialog::finished, this, [this] {
        // The dialog deletes itself on close, so the pointer is cleared here; left set, it would
        // dangle and open() would refuse further rows.
        editor_ = nullptr;
        load();
    });
    editor_->open();
}

void registerAiPolicy(AdminConsoleDestination& console)
{
    console.registerScreen(AdminRoute::aiBeleid, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new AiPolicyScreen(in.workspace.admin(), in.l10n, parent);
    });
}

} // namespace Korvane::Admin
