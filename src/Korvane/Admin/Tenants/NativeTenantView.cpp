// How the console's tenant list lays out its rows and their counts, and opens a tenant's page.

#include "Korvane/Admin/Tenants/NativeTenantView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/People/GroupRows.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Tenants/Editor/NativeTenantForm.h"
#include "Korvane/Admin/Tenants/Editor/NativeTenantSections.h"
#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"
#include "Korvane/Admin/Tenants/Model/TenantStore.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/NativeReadableWidth.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "DesktopCore/NaturalText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace Korvane::Admin {

namespace {

// A row's counts line: its figures side by side while they fit its width, else stacked. It holds
// its own figures, failure and retry count, and loads them once per tenant, status and retry, when
// the list says it is on screen. `resized` runs when the line changes height so the list can give
// its row the room; `started` and `answered` let the list count the loads under way.
class NativeTenantCountsView : public QWidget {
    static constexpr int rowSpacing = 12;

public:
    struct Hooks {
        std::function<void()> resized;
        std::function<void()> retried;
        std::function<void()> started;
        std::function<void()> answered;
    };
    NativeTenantCountsView(NativeTenantModel& model, NativeTenantRecord tenant, L10n& l10n, bool students, Hooks hooks, QWidget* parent)
        : QWidget(parent), model_(&model), tenant_(std::move(tenant)), l10n_(l10n), students_(students), hooks_(std::move(hooks))
    {
        setObjectName(QStringLiteral("tenantRowCounts"));
        layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(rowSpacing);
        // The line's width is the row's to give: side by side is not its minimum, stacked is.
        layout_->setSizeConstraint(QLayout::SetNoConstraint);
        draw();
    }
    const NativeTenantRecord& tenant() const { return tenant_; }
    // The list's fresh record after a reload: a changed status gives a new key.
    void setTenant(NativeTenantRecord tenant) { tenant_ = std::move(tenant); }
    void setResized(std::function<void()> resized) { hooks_.resized = std::move(resized); }
    const std::optional<NativeTenantCounts>& counts() const { return counts_; }
    const std::optional<std::string>& error() const { return error_; }
    int revision() const { return revision_; }
    // The tenant's id, whether it is published, and the retry count.
    std::string key() const
    {
        return tenant_.id + "-" + (isPublishedRecord(tenant_.data) ? "true" : "false") + "-" + std::to_string(revision_);
    }
    // On screen: loads unless the figures for the current key are asked for already.
    void appear()
    {
        if (asked_ == key()) return;
        asked_ = key();
        counts_.reset();
        error_.reset();
        draw();
        if (!model_) return;
        if (hooks_.started) hooks_.started();
        model_->loadCounts(tenant_.data, [guard = QPointer<NativeTenantCountsView>(this), key = asked_, answered = hooks_.answered](
                                             AdminResult<NativeTenantCounts> counts) {
            if (guard && guard->asked_ == key) {
                // An answer for a key changed since (a new status, a retry, the line off screen) is not shown.
                if (counts) guard->counts_ = *counts;
                else guard->error_ = userMessage(counts.error());
                guard->draw();
            }
            if (answered) answered();
        });
    }
    // Off screen: a load still unanswered is dropped, and asked again when the line shows.
    void disappear()
    {
        if (!counts_ && !error_) asked_.clear();
    }
    void retry()
    {
        if (!error_) return;
        ++revision_;
        error_.reset();
        draw();
        if (hooks_.retried) hooks_.retried();
    }
    QBoxLayout* boxLayout() const { return layout_; }
    QSize minimumSizeHint() const override
    {
        auto size = QWidget::minimumSizeHint();
        int widest = 0;
        for (int index = 0; index < layout_->count(); ++index)
            if (auto* item = layout_->itemAt(index); item && !item->spacerItem()) widest = std::max(widest, item->minimumSize().width());
        size.setWidth(widest);
        return size;
    }
private:
    // Empties the line for new content, side by side again.
    void clear()
    {
        // Taken out now, deleted later: the retry that asks again is among them, still in its click.
        for (auto* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            child->hide();
            child->setParent(nullptr);
            child->deleteLater();
        }
        while (auto* item = layout_->takeAt(0)) delete item;
        layout_->setDirection(QBoxLayout::LeftToRight);
        layout_->setSpacing(rowSpacing);
        figures_ = false;
    }
    // The figures, else the failure with a retry, else progress.
    void draw()
    {
        clear();
        auto caption = font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        const auto secondary = [&](const QString& text) {
            auto* label = new QLabel(text, this);
            label->setFont(caption);
            label->setForegroundRole(QPalette::PlaceholderText);
            return label;
        };
        if (counts_) {
            const QLocale locale;
            const auto figure = [&](const char* key, std::int64_t value) {
                auto* pair = new QHBoxLayout;
                pair->setSpacing(4);
                pair->addWidget(secondary(qt(l10n_.text(key))));
                auto* number = secondary(locale.toString(static_cast<qlonglong>(value)));
                // Digits of one width, so the figures of the rows line up.
                number->setFont(monospacedFont(caption));
                number->setObjectName(QString::fromLatin1(key));
                pair->addWidget(number);
                layout_->addLayout(pair);
                layout_->setAlignment(pair, Qt::AlignLeading | Qt::AlignVCenter);
            };
            figure("ADMIN.SCHOOLS", counts_->schools);
            figure("ADMIN.EMPLOYEES_COUNT", counts_->employees);
            if (students_) figure("ADMIN.STUDENTS_COUNT", counts_->students);
        } else if (error_) {
            auto* reason = new QLabel(qt(*error_), this);
            reason->setObjectName(QStringLiteral("tenantRowCountsError"));
            reason->setFont(caption);
            reason->setWordWrap(true);
            Appearance::showInTone(reason, Appearance::Tone::error);
            auto* again = new QPushButton(qt(l10n_.text("DOCUMENT_PREVIEW.RETRY")), this);
            again->setObjectName(QStringLiteral("tenantRowRetry"));
            connect(again, &QPushButton::clicked, this, &NativeTenantCountsView::retry);
            layout_->addWidget(reason, 1);
            layout_->addWidget(again);
        } else {
            auto* waiting = new QProgressBar(this);
            waiting->setObjectName(QStringLiteral("tenantRowProgress"));
            waiting->setRange(0, 0);
            waiting->setTextVisible(false);
            waiting->setFixedSize(80, 6);
            layout_->addWidget(waiting);
        }
        layout_->addStretch(1);
        // Shown before the row is measured: a child added to a shown row would appear only later,
        // after its height was given.
        for (auto* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->show();
        figures_ = counts_.has_value();
        fit();
        if (hooks_.resized) hooks_.resized();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        fit();
    }

private:
    void fit()
    {
        auto direction = QBoxLayout::LeftToRight;
        if (figures_ && width() > 0) {
            int needed = 0;
            int parts = 0;
            for (int index = 0; index < layout_->count(); ++index)
                if (auto* item = layout_->itemAt(index); item && !item->spacerItem()) {
                    needed += item->sizeHint().width();
                    ++parts;
                }
            needed += rowSpacing * std::max(0, parts - 1);
            if (needed > width()) direction = QBoxLayout::TopToBottom;
        }
        if (layout_->direction() == direction) return;
        layout_->setDirection(direction);
        // Stacked, the figures sit as close as the row's own lines.
        layout_->setSpacing(direction == QBoxLayout::LeftToRight ? rowSpacing : 2);
        layout_->activate();
        if (hooks_.resized) hooks_.resized();
    }

    QPointer<NativeTenantModel> model_;
    NativeTenantRecord tenant_;
    L10n& l10n_;
    bool students_;
    Hooks hooks_;
    std::optional<NativeTenantCounts> counts_;
    std::optional<std::string> error_;
    int revision_ = 0;
    // The key of the load asked for last; empty when none is.
    std::string asked_;
    QBoxLayout* layout_ = nullptr;
    bool figures_ = false;
};

NativeTenantCountsView* countsLine(QWidget* row)
{
    return row ? row->findChild<NativeTenantCountsView*>(QStringLiteral("tenantRowCounts")) : nullptr;
}

} // namespace

NativeTenantView::NativeTenantView(AdminWorkspace& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), l10n_(l10n)
{
    // The list keeps a readable width, centred; what stands above it keeps the same column.
    auto* screen = new QVBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    auto* layout = NativeReadableWidth::column(*screen, this);
    layout->parentWidget()->setObjectName(QStringLiteral("tenantsColumn"));
    auto* searchRow = new QHBoxLayout;
    title_ = headingLabel(QString(), this, 1.4);
    title_->setObjectName(QStringLiteral("tenantsTitle"));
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
    Appearance::showInTone(error_, Appearance::Tone::error);
    retry_ = new QPushButton(qt(l10n_.text("DOCUMENT_PREVIEW.RETRY")), this);
    retry_->setObjectName(QStringLiteral("tenantsRetry"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("tenantsList"));
    list_->setUniformItemSizes(false);
    list_->setSpacing(2);
    // The super administrator's provisioning stands above the rows, also when there are none.
    setup_ = new QPushButton(symbolIcon("building.2.crop.circle", style()), qt(l10n_.text("NATIVE_SETUP.TITLE")), this);
    setup_->setObjectName(QStringLiteral("tenantSetup"));
    setup_->setVisible(workspace_.admin().isSuperAdmin());
    layout->addWidget(title_);
    layout->addLayout(searchRow);
    layout->addWidget(setup_, 0, Qt::AlignLeading);
    layout->addWidget(progress_);
    layout->addWidget(error_);
    layout->addWidget(retry_, 0, Qt::AlignLeading);
    NativeReadableWidth::apply(*list_);
    screen->addWidget(list_, 1);
    newTenant_ = new QPushButton(symbolIcon("plus", style()), QString(), this);
    newTenant_->setObjectName(QStringLiteral("tenantNew"));
    newTenant_->setAccessibleName(qt(l10n_.text("BEWERK_OMGEVING.TITLE")));
    newTenant_->setToolTip(newTenant_->accessibleName());
    newTenant_->setFixedSize(44, 44);
    // Only the platform's super administrator creates tenants, and only with the form to do it.
    newTenant_->setVisible(workspace_.admin().isSuperAdmin() && tenantForm(tenantModel().forms(), "tenants"));
    searchRow->addWidget(search_, 1);
    searchRow->addWidget(newTenant_);

    connect(search_, &QLineEdit::textChanged, this, &NativeTenantView::setQuery);
    connect(retry_, &QPushButton::clicked, this, &NativeTenantView::load);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { requestVisibleCounts(); });
    // A row leads to its tenant's page, as a link does.
    const auto openItem = [this](QListWidgetItem* item) {
        if (item) openOverview(item->data(Qt::UserRole).toString().toStdString());
    };
    connect(list_, &QListWidget::itemClicked, this, openItem);
    connect(list_, &QListWidget::itemActivated, this, openItem);
    connect(newTenant_, &QPushButton::clicked, this, &NativeTenantView::createTenant);
    connect(setup_, &QPushButton::clicked, this, &NativeTenantView::openSetup);
    // Pull-to-refresh, as the desktop offers it.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, &NativeTenantView::load);
    load();
}

NativeAdminModel& NativeTenantView::model() const { return workspace_.admin(); }
NativeTenantModel& NativeTenantView::tenantModel() const { return workspace_.tenants(); }

QString NativeTenantView::loadError() const { return error_->text(); }

std::string NativeTenantView::titleKey() const { return tenantModel().titleKey(); }

void NativeTenantView::load()
{
    // One load at a time, and none while a tenant write runs anywhere in the console; the rows of
    // the last one stay under the progress bar meanwhile.
    auto& tenants = tenantModel();
    if (loading_ || tenants.loading() || tenants.saving()) return;
    loading_ = true;
    error_->clear();
    const int generation = ++generation_;
    fillRows();
    tenants.loadTenants([guard = QPointer<NativeTenantView>(this), generation, held = QPointer<NativeTenantModel>(&tenants)] {
        if (!guard || !held || generation != guard->generation_) return;
        auto& view = *guard;
        view.loading_ = false;
        view.tenants_ = held->tenants();
        view.error_->setText(qt(held->error().value_or(std::string())));
        // A row keeps its figures while its key holds; a changed status loads them again.
        view.fillRows();
        Q_EMIT view.loaded();
    });
}

void NativeTenantView::setQuery(const QString& query)
{
    if (query_ == query) return;
    query_ = query;
    if (search_->text() != query) search_->setText(query);
    fillRows();
}

std::vector<const NativeTenantRecord*> NativeTenantView::shownTenants() const
{
    std::vector<const NativeTenantRecord*> shown;
    const auto query = query_.toStdString();
    for (const auto& tenant : tenants_)
        if (DesktopCore::foldedContains(tenant.title(), query) ||
            DesktopCore::foldedContains(tenantValueText(tenant.data, "tenant"), query))
            shown.push_back(&tenant);
    return shown;
}

QWidget* NativeTenantView::row(std::string_view id) const
{
    for (int index = 0; index < list_->count(); ++index) {
        auto* item = list_->item(index);
        if (item->data(Qt::UserRole).toString().toStdString() == id) return list_->itemWidget(item);
    }
    return nullptr;
}

void NativeTenantView::fitRow(QWidget* row)
{
    row->layout()->activate();
    for (int index = 0; index < list_->count(); ++index)
        // The height alone: the width is the list's, so a narrow list stacks the figures instead of scrolling.
        if (list_->itemWidget(list_->item(index)) == row) list_->item(index)->setSizeHint(QSize(0, row->sizeHint().height()));
}

void NativeTenantView::fillRows()
{
    NativeNavigationTitle{titleKey(), "Tenant"}.apply(*this, title_, l10n_);
    progress_->setVisible(loading_);
    error_->setVisible(!error_->text().isEmpty());
    retry_->setVisible(!error_->text().isEmpty());
    const auto current = list_->currentItem() ? list_->currentItem()->data(Qt::UserRole).toString() : QString();
    // A row's counts line outlives the rows rebuilt around it, so its figures stay while its key holds.
    std::map<std::string, NativeTenantCountsView*, std::less<>> lines;
    for (int index = 0; index < list_->count(); ++index)
        if (auto* line = countsLine(list_->itemWidget(list_->item(index)))) {
            line->setResized({});
            line->setParent(nullptr);
            lines[line->tenant().id] = line;
        }
    list_->clear();
    for (const auto* tenant : shownTenants()) {
        const bool published = isPublishedRecord(tenant->data);
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, qt(tenant->id));
        const auto name = qt(tenant->title());
        const auto key = qt(tenantValueText(tenant->data, "tenant"));
        const auto status = qt(l10n_.text(published ? "GROUPS.ACTIVE" : "GROUPS.INACTIVE"));
        item->setData(Qt::AccessibleTextRole, name + QStringLiteral(", ") + key + QStringLiteral(", ") + status);
        auto* row = new QWidget(list_);
        row->setObjectName(qt("tenantRow-" + tenant->id));
        row->setMinimumHeight(44);
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(6, 4, 6, 4);
        column->setSpacing(2);
        auto* title = new QLabel(name, row);
        title->setObjectName(QStringLiteral("tenantRowName"));
        // At the leading edge also when a Latin name stands in a right-to-left row.
        column->addWidget(title, 0, Qt::AlignLeading);
        auto caption = row->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        auto* statusLine = new QHBoxLayout;
        statusLine->setSpacing(4);
        for (const auto& [text, objectName] : {std::pair{key, QStringLiteral("tenantRowKey")}, std::pair{QStringLiteral("·"), QString()},
                                                std::pair{status, QStringLiteral("tenantRowStatus")}}) {
            auto* part = new QLabel(text, row);
            part->setObjectName(objectName);
            part->setFont(caption);
            part->setForegroundRole(QPalette::PlaceholderText);
            statusLine->addWidget(part);
        }
        // An unpublished tenant's status word in orange, a published one's in the secondary colour.
        if (!published) {
            auto* word = row->findChild<QLabel*>(QStringLiteral("tenantRowStatus"));
            word->setForegroundRole(QPalette::WindowText);
            word->setStyleSheet(QStringLiteral("color: #c25e00;"));
        }
        statusLine->addStretch(1);
        column->addLayout(statusLine);
        NativeTenantCountsView* counts = nullptr;
        if (const auto kept = lines.find(tenant->id); kept != lines.end()) {
            counts = kept->second;
            lines.erase(kept);
            counts->setParent(row);
            counts->setTenant(*tenant);
        } else {
            const QPointer<NativeTenantView> guard(this);
            counts = new NativeTenantCountsView(
                tenantModel(), *tenant, l10n_, model().services().edition == DesktopBrand::school,
                {.resized = {},
                 .retried = [this] { requestVisibleCounts(); },
                 .started = [this] { ++inFlight_; },
                 .answered =
                     [guard] {
                         if (!guard) return;
                         --guard->inFlight_;
                         if (!guard->countsPending()) Q_EMIT guard->countsLoaded();
                     }},
                row);
        }
        column->addWidget(counts);
        counts->show();
        list_->setItemWidget(item, row);
        counts->setResized([this, row] { fitRow(row); });
        fitRow(row);
        if (item->data(Qt::UserRole).toString() == current) list_->setCurrentItem(item);
    }
    // Lines of tenants no longer listed go; one listed again starts afresh.
    for (auto& [id, line] : lines) line->deleteLater();
    requestVisibleCounts();
}

void NativeTenantView::openOverview(const std::string& id)
{
    if (overview_ || creator_ || wizard_) return;
    const auto tenant = std::ranges::find(tenants_, id, &NativeTenantRecord::id);
    if (tenant == tenants_.end()) return;
    // The tenant's page is pushed onto the console's navigation; its back returns to the list.
    workspace_.pushPage(tenant->title(),
                        [guard = QPointer<NativeTenantView>(this), record = *tenant](QWidget* parent) -> QWidget* {
                            if (!guard) return nullptr;
                            auto* page = new NativeTenantSections(*guard, guard->model(), record, guard->l10n_, parent);
                            guard->overview_ = page;
                            return page;
                        });
}

void NativeTenantView::createTenant()
{
    const auto* form = tenantForm(tenantModel().forms(), "tenants");
    if (!form || !model().isSuperAdmin() || overview_ || creator_) return;
    creator_ = new NativeTenantForm(model(), tenantModel(), *form, {}, true, l10n_, this);
    // Closed with or without a save, the list is read again.
    connect(creator_, &NativeTenantForm::created, this, &NativeTenantView::load);
    connect(creator_, &QDialog::finished, this, &NativeTenantView::load);
    creator_->show();
}

void NativeTenantView::openSetup()
{
    if (!model().isSuperAdmin() || overview_ || creator_ || wizard_) return;
    wizard_ = new NativeTenantSetupView(model(), tenantModel(), l10n_, this);
    connect(wizard_, &QDialog::finished, this, &NativeTenantView::load);
    wizard_->show();
}

std::map<std::string, NativeTenantCounts, std::less<>> NativeTenantView::counts() const
{
    std::map<std::string, NativeTenantCounts, std::less<>> figures;
    for (int index = 0; index < list_->count(); ++index)
        if (const auto* line = countsLine(list_->itemWidget(list_->item(index))); line && line->counts())
            figures.emplace(line->tenant().id, *line->counts());
    return figures;
}

void NativeTenantView::retryCounts(const std::string& id)
{
    // Also while the list loads: its rows stay, and the new key loads once the list is back.
    if (auto* line = countsLine(row(id))) line->retry();
}

void NativeTenantView::requestVisibleCounts()
{
    if (loading_) return;
    const auto viewport = list_->viewport()->rect();
    for (int index = 0; index < list_->count(); ++index) {
        auto* item = list_->item(index);
        auto* line = countsLine(list_->itemWidget(item));
        if (!line) continue;
        const auto rect = list_->visualItemRect(item);
        // Only rows on screen load; a row that leaves it while loading drops that load, and asks
        // again when it comes back.
        if (item->isHidden() || rect.top() > viewport.bottom() || rect.bottom() < viewport.top()) line->disappear();
        else line->appear();
    }
}

void registerTenantScreens(AdminConsoleDestination& console)
{
    for (const auto route : {AdminRoute::omgevingen, AdminRoute::omgeving})
        console.registerScreen(route, [](const AdminScreenInputs& inputs, QWidget* parent) -> QWidget* {
            return new NativeTenantView(inputs.workspace, inputs.l10n, parent);
        });
}

} // namespace Korvane::Admin
