/*
 * Shows tenants as a searchable list of three-line rows, with actions to publish or withdraw,
 * open, create and set up a tenant, and sheets for its agreement and billing. load() fetches the
 * records in the background; fillRows() then rebuilds the rows from tenants_ and the query, and
 * refreshes the buttons and the counts. Counts are queued for rows in or near view, and
 * pumpCounts() runs a few at once and writes each result into its row. Results come back to the
 * main thread behind a QPointer guard, and generation_ tells which load they belong to. Rows keep
 * only the tenant's id, by which each action looks the record up again.
 */
#include "Korvane/Admin/Tenants/AdminTenantsList.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/People/GroupRows.h"
#include "Korvane/Admin/Tenants/Agreement/AgreementView.h"
#include "Korvane/Admin/Tenants/Agreement/BillingView.h"
#include "Korvane/Admin/Tenants/Editor/TenantFormEditor.h"
#include "Korvane/Admin/Tenants/Editor/TenantOverview.h"
#include "Korvane/Admin/Tenants/Model/TenantStore.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"

#include "DesktopCore/NaturalText.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace Korvane::Admin {

namespace {

// Counts are one aggregation per collection on the tenant's database: a few at a time keep the
// list responsive with hundreds of tenants.
constexpr int countsAtOnce = 3;

QString qt(const std::string& text) { return QString::fromStdString(text); }

} // namespace

AdminTenantsList::AdminTenantsList(AdminWorkspace& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), l10n_(l10n)
{
    auto* layout = new QVBoxLayout(this);
    auto* searchRow = new QHBoxLayout;
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("tenantsTitle"));
    auto font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title_->setFont(font);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("tenantsSearch"));
    search_->setPlaceholderText(qt(l10n_.text("COMMON.SEARCH")));
    search_->setClearButtonEnabled(true);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 0);
    progress_->setMaximumHeight(6);
    progress_->setTextVisible(false);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("tenantsError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #c62828;"));
    retry_ = new QPushButton(qt(l10n_.text("DOCUMENT_PREVIEW.RETRY")), this);
    retry_->setObjectName(QStringLiteral("tenantsRetry"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("tenantsList"));
    list_->setWordWrap(true);
    list_->setUniformItemSizes(false);
    list_->setSpacing(2);
    active_ = new QCheckBox(qt(l10n_.text("GROUPS.ACTIVE")), this);
    active_->setObjectName(QStringLiteral("tenantActive"));
    layout->addWidget(title_);
    layout->addLayout(searchRow);
    layout->addWidget(progress_);
    layout->addWidget(error_);
    layout->addWidget(retry_, 0, Qt::AlignLeading);
    layout->addWidget(list_, 1);
    agreement_ = new QPushButton(qt(l10n_.text("NATIVE_AGREEMENT.TITLE")), this);
    agreement_->setObjectName(QStringLiteral("tenantAgreement"));
    billing_ = new QPushButton(qt(l10n_.text("PANELS.FACTURATIE")), this);
    billing_->setObjectName(QStringLiteral("tenantBilling"));
    open_ = new QPushButton(qt(l10n_.text("COMMON.OPEN")), this);
    open_->setObjectName(QStringLiteral("tenantOpen"));
    newTenant_ = new QPushButton(QStringLiteral("+"), this);
    newTenant_->setObjectName(QStringLiteral("tenantNew"));
    newTenant_->setAccessibleName(qt(l10n_.text("BEWERK_OMGEVING.TITLE")));
    newTenant_->setToolTip(newTenant_->accessibleName());
    newTenant_->setFixedSize(44, 44);
    // Only the platform's super administrator creates tenants, and only with the form to do it.
    newTenant_->setVisible(workspace_.admin().isSuperAdmin() && tenantForm(tenantForms(), "tenants"));
    searchRow->addWidget(search_, 1);
    searchRow->addWidget(newTenant_);
    setup_ = new QPushButton(qt(l10n_.text("NATIVE_SETUP.START")), this);
    setup_->setObjectName(QStringLiteral("tenantSetup"));
    setup_->setVisible(workspace_.admin().isSuperAdmin());
    searchRow->addWidget(setup_);
    auto* actions = new QHBoxLayout;
    actions->addWidget(active_);
    actions->addStretch(1);
    actions->addWidget(open_);
    actions->addWidget(agreement_);
    actions->addWidget(billing_);
    layout->addLayout(actions);

    connect(search_, &QLineEdit::textChanged, this, &AdminTenantsList::setQuery);
    connect(retry_, &QPushButton::clicked, this, &AdminTenantsList::load);
    connect(list_, &QListWidget::currentRowChanged, this, [this] { showSelection(); });
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { requestVisibleCounts(); });
    // clicked fires only for the user's own click. showSelection() calls setChecked(), which would
    // set off toggled and start a write each time another row is selected.
    connect(active_, &QCheckBox::clicked, this, [this](bool on) { setActive(on); });
    connect(agreement_, &QPushButton::clicked, this, [this] { openSheet(true); });
    connect(open_, &QPushButton::clicked, this, &AdminTenantsList::openOverview);
    connect(list_, &QListWidget::itemActivated, this, [this] { openOverview(); });
    connect(newTenant_, &QPushButton::clicked, this, &AdminTenantsList::createTenant);
    connect(setup_, &QPushButton::clicked, this, &AdminTenantsList::openSetup);
    connect(billing_, &QPushButton::clicked, this, [this] { openSheet(false); });
    // Comes last because load() calls fillRows() at once, which uses the title, list, buttons and
    // progress bar made above.
    load();
}

NativeAdminModel& AdminTenantsList::model() const { return workspace_.admin(); }

// The plural heading is for a super administrator with no tenants or several; exactly one tenant,
// or any other administrator, gets the singular.
std::string AdminTenantsList::titleKey() const
{
    return model().isSuperAdmin() && tenants_.size() != 1 ? "PANELS.OMGEVINGEN" : "ADMIN.POLICY_COMMON.ENVIRONMENT";
}

void AdminTenantsList::load()
{
    // One load at a time, and none while a status change is written.
    if (loading_ || saving_) return;
    loading_ = true;
    error_->clear();
    // A new number makes count results from the earlier list recognisable, so that they are not
    // written into the new one.
    const int generation = ++generation_;
    // Shows the progress bar and locks the active switch while the old rows stay in place. No
    // counts are queued by this call, since loading_ is already set.
    fillRows();
    inBackground([scope = model().scope(), generation, guard = QPointer<AdminTenantsList>(this)] {
        auto tenants = loadTenants(*scope);
        onMainThread(guard, [tenants = std::move(tenants), generation](AdminTenantsList& view) {
            if (generation != view.generation_) return;
            // Has to be cleared before fillRows() below: otherwise the progress bar would stay and
            // requestVisibleCounts() would return without asking for anything.
            view.loading_ = false;
            if (tenants) {
                view.tenants_ = *tenants;
            } else {
                // A failed load empties the list instead of leaving old rows under the error.
                view.tenants_.clear();
                view.error_->setText(qt(userMessage(tenants.error())));
            }
            // Everything known about counts is dropped so that each row is asked for afresh.
            // inFlight_ is deliberately left alone: counts still running from before will each
            // lower it when they return.
            view.counts_.clear();
            view.countErrors_.clear();
            view.requested_.clear();
            view.queued_.clear();
            view.fillRows();
            Q_EMIT view.loaded();
        });
    });
}

// Serves both typing and calls from code. query_ is stored before the field is updated, so the
// textChanged that setText() sends comes back here, finds the same query and stops. Filtering
// works on the tenants already loaded.
void AdminTenantsList::setQuery(const QString& query)
{
    if (query_ == query) return;
    query_ = query;
    if (search_->text() != query) search_->setText(query);
    fillRows();
}

// The pointers lead into tenants_ and are valid only until the next load replaces it, so use them
// at once and do not keep them.
std::vector<const NativeTenantRecord*> AdminTenantsList::shownTenants() const
{
    std::vector<const NativeTenantRecord*> shown;
    const auto query = query_.toStdString();
    for (const auto& tenant : tenants_)
        if (DesktopCore::foldedContains(tenantTitle(tenant.data), query) ||
            DesktopCore::foldedContains(tenantValueText(tenant.data, "tenant"), query))
            shown.push_back(&tenant);
    return shown;
}

// A failure takes precedence over figures, and a tenant with neither reads as loading. The result
// becomes the third line of a row. The student figure is added in the school edition only.
QString AdminTenantsList::countsLine(const std::string& id) const
{
    if (const auto failed = countErrors_.find(id); failed != countErrors_.end()) return qt(failed->second);
    const auto found = counts_.find(id);
    if (found == counts_.end()) return qt(l10n_.text("COMMON.LOADING"));
    const auto& counts = found->second;
    const QLocale locale;
    const auto figure = [&](const char* key, std::int64_t value) {
        return qt(l10n_.text(key)) + QLatin1Char(' ') + locale.toString(static_cast<qlonglong>(value));
    };
    QString line = figure("ADMIN.SCHOOLS", counts.schools) + QStringLiteral("  ·  ") + figure("ADMIN.EMPLOYEES_COUNT", counts.employees);
    if (model().services().edition == DesktopBrand::school) line += QStringLiteral("  ·  ") + figure("ADMIN.STUDENTS_COUNT", counts.students);
    return line;
}

void AdminTenantsList::fillRows()
{
    title_->setText(qt(l10n_.text(titleKey())));
    progress_->setVisible(loading_);
    error_->setVisible(!error_->text().isEmpty());
    retry_->setVisible(!error_->text().isEmpty());
    // clear() loses the selection, so the selected id is remembered and its row selected again
    // below. If the query now hides that tenant, its row is not reselected.
    const auto current = list_->currentItem() ? list_->currentItem()->data(Qt::UserRole).toString() : QString();
    list_->clear();
    for (const auto* tenant : shownTenants()) {
        const bool published = isPublishedRecord(tenant->data);
        const auto status = qt(l10n_.text(published ? "GROUPS.ACTIVE" : "GROUPS.INACTIVE"));
        auto* item = new QListWidgetItem(qt(tenantTitle(tenant->data)) + QStringLiteral("\n") +
                                             qt(tenantValueText(tenant->data, "tenant")) + QStringLiteral(" · ") + status +
                                             QStringLiteral("\n") + countsLine(tenant->id),
                                         list_);
        item->setData(Qt::UserRole, qt(tenant->id));
        // Room for three lines of text plus 14 pixels: a line spacing of 17 gives 17 * 3 + 14 =
        // 65. The zero width keeps a long title from asking for more than the list has. The height
        // is fixed, so text that wraps onto further lines does not make the row taller.
        item->setSizeHint(QSize(0, list_->fontMetrics().lineSpacing() * 3 + 14));
        if (!published) item->setForeground(QColor(0xc2, 0x5e, 0x00));
        if (item->data(Qt::UserRole).toString() == current) list_->setCurrentItem(item);
    }
    // Called even though selecting a row signals it too: with no row selected again, or with only
    // loading_ or saving_ changed, no signal would refresh the buttons.
    showSelection();
    requestVisibleCounts();
}

void AdminTenantsList::showSelection()
{
    const auto* item = list_->currentItem();
    const auto id = item ? item->data(Qt::UserRole).toString().toStdString() : std::string();
    const auto tenant = std::ranges::find(tenants_, id, &NativeTenantRecord::id);
    // Only the platform's super administrator publishes and withdraws tenants.
    active_->setVisible(model().isSuperAdmin());
    // Only the switch is locked during a load or a write; the other buttons need just a selected
    // tenant.
    active_->setEnabled(tenant != tenants_.end() && !saving_ && !loading_);
    // Sets the box from the stored record, which also undoes the user's tick while a write is
    // pending or after it was refused.
    active_->setChecked(tenant != tenants_.end() && isPublishedRecord(tenant->data));
    agreement_->setEnabled(tenant != tenants_.end());
    open_->setEnabled(tenant != tenants_.end());
    billing_->setEnabled(tenant != tenants_.end());
}

QDialog* AdminTenantsList::sheet() const { return sheet_.data(); }

// Opens the agreement or, for false, the billing of the selected tenant, one sheet at a time.
void AdminTenantsList::openSheet(bool agreement)
{
    const auto* item = list_->currentItem();
    if (!item || sheet_) return;
    const auto id = item->data(Qt::UserRole).toString().toStdString();
    const auto tenant = std::ranges::find(tenants_, id, &NativeTenantRecord::id);
    if (tenant == tenants_.end()) return;
    const auto stored = tenantValueText(tenant->data, "tenant");
    // Both views are addressed by the record's "tenant" value, with the record's id standing in
    // when that is empty. The display name prefers the title and falls back to the same value.
    const auto key = qt(stored.empty() ? tenant->id : stored);
    const auto title = tenantTitle(tenant->data);
    const auto name = qt(title.empty() ? stored : title);
    auto* sheet = new QDialog(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(qt(l10n_.text(agreement ? "NATIVE_AGREEMENT.TITLE" : "PANELS.FACTURATIE")) + QStringLiteral(" — ") + name);
    sheet->resize(900, 700);
    auto* column = new QVBoxLayout(sheet);
    if (agreement) {
        auto* view = new AgreementView(model().scope(), key, name, l10n_, {}, sheet);
        column->addWidget(view);
        view->load();
    } else {
        auto* view = new BillingView(model().scope(), key, name, l10n_, sheet);
        column->addWidget(view);
        view->load();
    }
    sheet_ = sheet;
    sheet->show();
}

// Reached from the Open button and from activating a row. Does nothing while an overview or a
// creation form is already there.
void AdminTenantsList::openOverview()
{
    const auto* item = list_->currentItem();
    if (!item || overview_ || creator_) return;
    const auto id = item->data(Qt::UserRole).toString().toStdString();
    const auto tenant = std::ranges::find(tenants_, id, &NativeTenantRecord::id);
    if (tenant == tenants_.end()) return;
    overview_ = new TenantOverview(*this, model(), *tenant, l10n_);
    overview_->show();
}

void AdminTenantsList::createTenant()
{
    const auto* form = tenantForm(tenantForms(), "tenants");
    // The button's visibility already depends on the role and the form; both are tested again here
    // because the method does not rely on how it was reached.
    if (!form || !model().isSuperAdmin() || overview_ || creator_) return;
    creator_ = new TenantFormEditor(model(), *form, {}, true, l10n_, this);
    connect(creator_, &TenantFormEditor::created, this, &AdminTenantsList::load);
    creator_->show();
}

void AdminTenantsList::openSetup()
{
    if (!model().isSuperAdmin() || overview_ || creator_ || wizard_) return;
    wizard_ = new TenantSetupWizard(model(), l10n_, this);
    // finished also comes when the wizard is cancelled, so the list reloads either way, unless a
    // load or a write is already running.
    connect(wizard_, &QDialog::finished, this, &AdminTenantsList::load);
    wizard_->show();
}

// Queues a count for each row near the viewport that has not been asked for yet. With a viewport
// 400 high, its bottom is 399, so rows starting at 799 or above are taken; rows that end above the
// top edge are passed over.
void AdminTenantsList::requestVisibleCounts()
{
    if (loading_) return;
    const auto viewport = list_->viewport()->rect();
    for (int row = 0; row < list_->count(); ++row) {
        auto* item = list_->item(row);
        const auto rect = list_->visualItemRect(item);
        // The rows in view, and the next screenful, so a scroll finds them loaded.
        if (rect.top() > viewport.bottom() + viewport.height() || rect.bottom() < viewport.top()) continue;
        const auto id = item->data(Qt::UserRole).toString().toStdString();
        // An id stays marked after its count fails, so scrolling back and forth does not repeat a
        // failing query. Only a completed load clears the marks.
        if (requested_.contains(id)) continue;
        const auto tenant = std::ranges::find(tenants_, id, &NativeTenantRecord::id);
        if (tenant == tenants_.end()) continue;
        requested_[id] = true;
        // The record is copied, since tenants_ may be replaced before its turn comes.
        queued_.push_back(*tenant);
    }
    pumpCounts();
}

// Fills the free slots from the front of the queue. Each finished count calls this again, so the
// queue drains without a timer; calling it with nothing queued or no slot free does nothing.
void AdminTenantsList::pumpCounts()
{
    while (inFlight_ < countsAtOnce && !queued_.empty()) {
        auto tenant = std::move(queued_.front());
        queued_.pop_front();
        ++inFlight_;
        inBackground([scope = model().scope(), tenant = std::move(tenant), generation = generation_,
                      guard = QPointer<AdminTenantsList>(this)] {
            auto counts = loadTenantCounts(*scope, tenant.data);
            onMainThread(guard, [counts = std::move(counts), id = tenant.id, generation](AdminTenantsList& view) {
                // Comes before the generation test because an outdated result also occupied a
                // slot. Without this, a reload during counting would use up slots for good and
                // counting would end up stalled.
                --view.inFlight_;
                if (generation == view.generation_) {
                    // A failed count says why in its row; the next load of the list asks again.
                    if (counts) view.counts_[id] = *counts;
                    else view.countErrors_[id] = userMessage(counts.error());
                    // Only the matching row's text is changed, which keeps the selection and
                    // scroll position that a full fillRows() would disturb. If the query hides the
                    // tenant, the result waits in counts_ or countErrors_ for the next time its
                    // row is built.
                    for (int row = 0; row < view.list_->count(); ++row) {
                        auto* item = view.list_->item(row);
                        if (item->data(Qt::UserRole).toString().toStdString() != id) continue;
                        auto lines = item->text().split(QLatin1Char('\n'));
                        // The third line is replaced only when the text has exactly three; a title
                        // holding a line break of its own would shift the lines, and such a row is
                        // left as it is.
                        if (lines.size() == 3) lines[2] = view.countsLine(id);
                        item->setText(lines.join(QLatin1Char('\n')));
                    }
                }
                view.pumpCounts();
                // Tested after the pump, so that counts it has just started are already included
                // in inFlight_.
                if (!view.countsPending()) Q_EMIT view.countsLoaded();
            });
        });
    }
}

void AdminTenantsList::setActive(bool active)
{
    const auto* item = list_->currentItem();
    if (!item || saving_ || loading_ || !model().isSuperAdmin()) return;
    const auto id = item->data(Qt::UserRole).toString().toStdString();
    const auto tenant = std::ranges::find(tenants_, id, &NativeTenantRecord::id);
    // Nothing is written when the record already has the wanted state.
    if (tenant == tenants_.end() || isPublishedRecord(tenant->data) == active) return;
    saving_ = true;
    error_->clear();
    // Locks the switch and shows the stored state until the write is done; tenants_ is not changed
    // ahead of the result.
    showSelection();
    // The record is copied for the background thread. `translate` keeps a pointer to l10n_, which
    // has to outlive the write: the guard covers only this view.
    inBackground([scope = model().scope(), tenant = *tenant, active, translate = [l10n = &l10n_](std::string_view key) { return l10n->text(key); },
                  guard = QPointer<AdminTenantsList>(this)] {
        auto written = setTenantActive(*scope, tenant, active, translate);
        onMainThread(guard, [written = std::move(written), translate](AdminTenantsList& view) {
            // Must be reset before load() below, which returns at once while saving_ is set.
            view.saving_ = false;
            // There are three outcomes: an error shows its own message, a false result shows the
            // text of tenantChangedKey, and only true counts as done.
            const bool done = written && *written;
            if (!written) view.error_->setText(qt(userMessage(written.error())));
            else if (!*written) view.error_->setText(qt(translate(tenantChangedKey)));
            Q_EMIT view.activeChanged(done);
            // A refusal keeps its reason and the rows as listed; Try again reloads them.
            if (done) view.load();
            else view.fillRows();
        });
    });
}

// Both routes open the same list; each time a screen is built it is a new one, owned by the given
// parent.
void registerTenantScreens(AdminConsoleDestination& console)
{
    for (const auto route : {AdminRoute::omgevingen, AdminRoute::omgeving})
        console.registerScreen(route, [](const AdminScreenInputs& inputs, QWidget* parent) -> QWidget* {
            return new AdminTenantsList(inputs.workspace, inputs.l10n, parent);
        });
}

} // namespace Korvane::Admin
