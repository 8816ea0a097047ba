// How the console's schools and subjects pages are built, load, filter and act on their rows.

#include "Korvane/Admin/Organisation/AdminOrganizationView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Admin/Organisation/NativeSeatUsageRow.h"
#include "Korvane/Admin/Organisation/OrganisationWrites.h"
#include "Korvane/Admin/People/AdminGroupsTable.h"
#include "Korvane/Admin/People/AdminPeopleTable.h"
#include "Korvane/Admin/SchoolData/NativeImportView.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane::Admin {

namespace {

bool offers(DesktopBrand edition, std::string_view feature)
{
    return BrandPolicy(NativeBrand(static_cast<NativeBrand::Case>(edition.value()))).showsAdminPanel(feature);
}

} // namespace

AdminOrganizationView::AdminOrganizationView(AdminWorkspace& workspace, TenantFormSchema form, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), form_(std::move(form)), l10n_(l10n)
{
    setObjectName(qt("adminOrganization." + form_.id));
    auto* layout = new QVBoxLayout(this);

    auto* toolbar = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("organisationSearch"));
    search_->setPlaceholderText(qt(l10n_.text("COMMON.SEARCH")));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, &AdminOrganizationView::setQuery);
    // The plus alone, in a frame a finger can hit, named by its tooltip and accessible name.
    add_ = new QPushButton(symbolIcon("plus", style()), QString(), this);
    add_->setObjectName(QStringLiteral("organisationAdd"));
    add_->setMinimumSize(44, 44);
    add_->setToolTip(qt(l10n_.text(*newRecordTitleKey(form_))));
    add_->setAccessibleName(add_->toolTip());
    connect(add_, &QPushButton::clicked, this, [this] { openEditor({}); });
    toolbar->addWidget(search_, 1);
    // The register import exists only for the platform's super administrators, where the edition offers it.
    if (form_.isSchools() && model().hasRole("super") && offers(model().services().edition, "duo-import")) {
        duo_ = new QPushButton(qt(l10n_.text("ADMIN.DUO_IMPORT.BUTTON")), this);
        duo_->setObjectName(QStringLiteral("organisationDuo"));
        // Pushed onto the console's navigation path: back returns to this page.
        connect(duo_, &QPushButton::clicked, this, [this] {
            auto path = workspace_.path();
            path.push_back(AdminDetail::of(AdminRoute::duo));
            workspace_.setPath(std::move(path));
        });
        toolbar->addWidget(duo_);
    }
    // Subjects for any administrator of the school; schools only for the board and super administrators.
    if (!form_.isSchools() || model().hasRole("badmin") || model().hasRole("super")) {
        import_ = new QPushButton(symbolIcon("square.and.arrow.down", style()), qt(l10n_.text("UPLOADS.TITLE_UPLOAD")), this);
        import_->setObjectName(QStringLiteral("organisationImport"));
        // Pushed onto the console's navigation for this form's collection; the list is read
        // again once back has left the import.
        connect(import_, &QPushButton::clicked, this, [this] {
            reloadWhenShown_ = true;
            workspace_.pushPage(l10n_.text("UPLOADS.TITLE_UPLOAD"),
                                [&model = model(), collection = form_.id, &l10n = l10n_](QWidget* parent) {
                                    auto* view = new NativeImportView(model, collection, l10n, parent);
                                    // Back waits while the import writes, as the sheet's Close did.
                                    view->setProperty(hidesBackWhileBusyProperty, true);
                                    return view;
                                });
        });
        toolbar->addWidget(import_);
    }
    toolbar->addWidget(add_);
    layout->addLayout(toolbar);

    messages_ = new AdminMessages(model(), this);
    layout->addWidget(messages_);
    seatLine_ = new NativeSeatUsageRow(l10n_, this);
    layout->addWidget(seatLine_);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    layout->addWidget(progress_);

    auto* errorRow = new QHBoxLayout;
    loadErrorLabel_ = new QLabel(this);
    loadErrorLabel_->setObjectName(QStringLiteral("organisationLoadError"));
    Appearance::showInTone(loadErrorLabel_, Appearance::Tone::error);
    loadErrorLabel_->setWordWrap(true);
    retry_ = new QPushButton(qt(l10n_.text("DOCUMENT_PREVIEW.RETRY")), this);
    connect(retry_, &QPushButton::clicked, this, &AdminOrganizationView::load);
    errorRow->addWidget(loadErrorLabel_, 1);
    errorRow->addWidget(retry_);
    layout->addLayout(errorRow);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("organisationList"));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(list_, 1);
    empty_ = new QLabel(qt(l10n_.text("ADMIN.VAKKEN.NO_DATA")), this);
    empty_->setObjectName(QStringLiteral("organisationEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(empty_);

    auto& admin = model();
    connect(&admin, &NativeAdminModel::busyChanged, this, &AdminOrganizationView::fillRows);
    // Another school chosen: that school's records, and never a late answer for the one before.
    connect(&admin, &NativeAdminModel::schoolIDChanged, this, &AdminOrganizationView::load);
    // The Refresh keys read the list again, as pulling a list down does elsewhere.
    connect(new QShortcut(QKeySequence::Refresh, this), &QShortcut::activated, this, &AdminOrganizationView::load);
    add_->setVisible(!form_.isSchools() || admin.hasRole("badmin") || admin.hasRole("super"));
    // The toolbar waits while the console works, also when the page comes up during a change.
    const auto syncToolbar = [this] {
        add_->setEnabled(!model().busy());
        if (duo_) duo_->setEnabled(!model().busy());
        if (import_) import_->setEnabled(!model().busy());
    };
    connect(&admin, &NativeAdminModel::busyChanged, this, syncToolbar);
    syncToolbar();
    fillRows();
    load();
}

NativeAdminModel& AdminOrganizationView::model() const { return workspace_.admin(); }

bool AdminOrganizationView::mayDeleteRows() const
{
    return !form_.isSchools() || model().hasRole("badmin") || model().hasRole("super");
}

void AdminOrganizationView::load()
{
    loading_ = true;
    // Only the newest load writes: a slower earlier one would bring back a record deleted since, or another school's.
    const int generation = ++generation_;
    fillRows();
    auto scope = model().scope();
    const bool withSeats = form_.isSchools() && model().services().edition == DesktopBrand::school;
    inBackground([scope, form = form_, selection = OrganisationSelection::of(model()), withSeats, generation,
                  guard = QPointer<AdminOrganizationView>(this)] {
        auto records = loadOrganizationRecords(*scope, form, selection);
        std::optional<AdminResult<std::optional<NativeSeatUsage>>> seats;
        if (withSeats) seats = loadSeatUsage(*scope);
        onMainThread(guard, [records = std::move(records), seats = std::move(seats), generation](AdminOrganizationView& view) {
            if (generation != view.generation_) return;
            if (records) {
                view.records_ = *records;
                view.loadError_.reset();
            } else {
                view.records_.clear();
                view.loadError_ = userMessage(records.error());
            }
            if (seats) view.seats_ = *seats ? **seats : std::nullopt;
            view.loading_ = false;
            view.fillRows();
            Q_EMIT view.loaded();
        });
    });
}

std::vector<AdminManagedRecord> AdminOrganizationView::filteredRecords() const
{
    std::vector<AdminManagedRecord> shown;
    const auto query = query_.toStdString();
    for (const auto& record : records_)
        if (organisationRecordMatches(record, query)) shown.push_back(record);
    return shown;
}

void AdminOrganizationView::setQuery(const QString& query)
{
    if (query_ == query) return;
    query_ = query;
    if (search_->text() != query) search_->setText(query);
    fillRows();
}

void AdminOrganizationView::fillRows()
{
    progress_->setVisible(loading_);
    loadErrorLabel_->setText(loadError_ ? qt(*loadError_) : QString());
    loadErrorLabel_->setVisible(loadError_.has_value());
    retry_->setVisible(loadError_.has_value());
    if (seats_) seatLine_->setUsage(*seats_);
    seatLine_->setVisible(seats_.has_value());
    empty_->setVisible(!loading_ && !loadError_ && records_.empty());

    list_->clear();
    const bool busy = model().busy();
    for (const auto& record : filteredRecords()) {
        auto* item = new QListWidgetItem(list_);
        auto* row = new QWidget(list_);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(6, 2, 6, 2);
        // The flat links bring their own padding; close together, five of them and a labelled
        // delete fit beside a school's name.
        rowLayout->setSpacing(2);
        // The title over its caption, leading-aligned in either direction; a press opens the editor.
        auto* open = new QPushButton(row);
        open->setObjectName(qt("open." + record.id));
        open->setFlat(true);
        open->setMinimumHeight(44);
        auto* texts = new QVBoxLayout(open);
        texts->setContentsMargins(6, 4, 6, 4);
        texts->setSpacing(0);
        auto* title = new QLabel(qt(recordName(record.data, record.id)), open);
        title->setObjectName(QStringLiteral("recordTitle"));
        // A name in another script still starts at the page's leading edge (a plain label would
        // follow its own text's direction).
        const Qt::Alignment leading = Qt::AlignAbsolute | Qt::AlignVCenter |
                                      (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
        title->setAlignment(leading);
        title->setTextFormat(Qt::PlainText);
        texts->addWidget(title);
        const auto caption = organisationRecordCaption(record, form_.isSchools());
        if (!caption.empty()) {
            auto* below = new QLabel(qt(caption), open);
            below->setObjectName(QStringLiteral("recordCaption"));
            below->setForegroundRole(QPalette::PlaceholderText);
            below->setAlignment(leading);
            texts->addWidget(below);
        }
        open->setMinimumHeight(std::max(44, texts->sizeHint().height()));
        // The name keeps its width beside the row's links; the list scrolls sideways if it must.
        open->setMinimumWidth(texts->sizeHint().width());
        connect(open, &QPushButton::clicked, this, [this, record] { openEditor(record); });
        rowLayout->addWidget(open, 1);
        bool partnerLinks = false;
        if (form_.isSchools()) {
            // A school's own screens, pushed for this school: back returns here, the console's school stays.
            for (const auto& [name, key, route] : {std::tuple{"templates.", "BRANDING.DOCUMENT_TEMPLATES_SECTION", AdminRoute::schoolTemplates},
                                                   std::tuple{"branding.", "BRANDING.TITLE", AdminRoute::schoolBranding}}) {
                auto* link = new QPushButton(qt(l10n_.text(key)), row);
                link->setObjectName(qt(std::string(name) + record.id));
                link->setFlat(true);
                // As wide as its words: the style's wider minimum would push the row's last link out of view.
                const auto metrics = link->fontMetrics();
                link->setMaximumWidth(metrics.horizontalAdvance(link->text()) + metrics.averageCharWidth() + 8);
                connect(link, &QPushButton::clicked, this, [this, id = record.id, route] { workspace_.pushSchoolScreen(route, id); });
                rowLayout->addWidget(link);
            }
            // The school's partner connections: the platform's super administrators, where the edition offers them.
            partnerLinks = model().hasRole("super") && offers(model().services().edition, "school-integrations");
            // Linux has no share menu for an address: the link is copied for pasting anywhere.
            if (const auto address = entreeLoginURL(NativeBrand::current().webAppLoginURL(),
                                                    model().scope()->context.tenant.tenant, record.data)) {
                auto* share = new QPushButton(qt(l10n_.text("FORMS.ENTREE.COPY_LINK")), row);
                share->setObjectName(qt("entree." + record.id));
                share->setFlat(true);
                // As wide as its words, as the school's other links.
                const auto metrics = share->fontMetrics();
                share->setMaximumWidth(metrics.horizontalAdvance(share->text()) + metrics.averageCharWidth() + 8);
                connect(share, &QPushButton::clicked, this, [address = *address] { QGuiApplication::clipboard()->setText(qt(address)); });
                rowLayout->addWidget(share);
            }
        }
        if (mayDeleteRows()) {
            auto* remove = new QPushButton(symbolIcon("trash", style()), qt(l10n_.text("COMMON.DELETE")), row);
            remove->setObjectName(qt("delete." + record.id));
            remove->setEnabled(!busy);
            connect(remove, &QPushButton::clicked, this, [this, record] { confirmRemoval(record); });
            rowLayout->addWidget(remove);
        }
        // After the delete, as the row ends: the partner connections, usable while the console works.
        if (partnerLinks)
            for (const auto& [name, key, eduV] : {std::tuple{"eduv.", "EDUV.TITLE", true},
                                                  std::tuple{"somtoday.", "SOMTODAY.CONFIG.TITLE", false}}) {
                // As wide as its short name, so the row's delete stays in view beside five links.
                auto* link = new QToolButton(row);
                link->setText(qt(l10n_.text(key)));
                link->setToolButtonStyle(Qt::ToolButtonTextOnly);
                link->setAutoRaise(true);
                link->setObjectName(qt(std::string(name) + record.id));
                connect(link, &QToolButton::clicked, this, [this, record, eduV] { openIntegration(record, eduV); });
                rowLayout->addWidget(link);
            }
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
}

AdminOrganizationEditor* AdminOrganizationView::openEditor(const AdminManagedRecord& record)
{
    if (editor_) return editor_;
    editor_ = new AdminOrganizationEditor(model(), form_, record, l10n_, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // However the sheet closes, the list is read again (after the schools, when they went stale).
    connect(editor_, &QDialog::finished, this, &AdminOrganizationView::refreshAfterChange);
    editor_->open();
    return editor_;
}

NativeSchoolIntegrationView* AdminOrganizationView::openIntegration(const AdminManagedRecord& school, bool eduV)
{
    if (integration_) return integration_;
    const auto title = l10n_.text(eduV ? "EDUV.TITLE" : "SOMTODAY.CONFIG.TITLE");
    workspace_.pushPage(title, [&model = model(), school, eduV, &l10n = l10n_](QWidget* parent) -> QWidget* {
        auto* sheet = new NativeSchoolIntegrationView(model, school, eduV, l10n, {}, parent);
        // A page of the console's stack: its own Close leaves it as back does.
        sheet->setWindowFlags(Qt::Widget);
        return sheet;
    });
    // The console builds the pushed screen at once, beside this page in its stack.
    if (auto* stack = qobject_cast<QStackedWidget*>(parentWidget()))
        integration_ = qobject_cast<NativeSchoolIntegrationView*>(stack->currentWidget());
    return integration_;
}

void AdminOrganizationView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (std::exchange(reloadWhenShown_, false)) load();
}

void AdminOrganizationView::confirmRemoval(const AdminManagedRecord& record)
{
    QMessageBox question(QMessageBox::Warning, qt(l10n_.storedLanguageText("COMMON.DELETE")), qt(recordName(record.data, record.id)),
                         QMessageBox::NoButton, this);
    question.setObjectName(QStringLiteral("organisationDeleteQuestion"));
    auto* confirm = question.addButton(qt(l10n_.text("COMMON.DELETE")), QMessageBox::DestructiveRole);
    question.addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole);
    question.exec();
    if (question.clickedButton() == confirm) remove(record);
}

void AdminOrganizationView::remove(const AdminManagedRecord& record, std::function<void(bool)> done)
{
    auto scope = model().scope();
    auto write = [scope, form = form_, record, selection = organisationSelection(model(), l10n_)] {
        return deleteOrganizationRecord(*scope, form, record, selection);
    };
    model().performWithScope(organisationDeletion(std::move(write), l10n_.text("ADMIN.CHANGES_SAVED")),
                             [guard = QPointer<AdminOrganizationView>(this), done](bool removed) {
                                 if (guard && removed) guard->refreshAfterChange();
                                 if (done) done(removed);
                             });
}

void AdminOrganizationView::refreshAfterChange()
{
    auto& admin = model();
    if (!admin.canOpen() || admin.loaded()) return load();
    // The reload clears the notice as it starts; the change's own is shown again once it is done.
    const bool started = admin.performWithScope(organisationReload(admin.scope(), admin.notice()),
                                                [guard = QPointer<AdminOrganizationView>(this)](bool) {
                                                    if (guard) guard->load();
                                                });
    if (!started) load();
}

void registerOrganisationScreens(AdminConsoleDestination& console)
{
    for (const auto route : {AdminRoute::scholen, AdminRoute::vakken}) {
        console.registerScreen(route, [route](const AdminScreenInputs& inputs, QWidget* parent) -> QWidget* {
            const auto forms = adminForms();
            if (!forms) return nullptr;
            const auto value = adminForm(*forms, route);
            if (!value) return nullptr;
            auto form = TenantFormSchema::decode(*value);
            if (!form) return nullptr;
            return new AdminOrganizationView(inputs.workspace, std::move(*form), inputs.l10n, parent);
        });
    }
    console.registerScreen(AdminRoute::groepen, [](const AdminScreenInputs& inputs, QWidget* parent) -> QWidget* {
        return new AdminGroupsTable(inputs.workspace, inputs.l10n, parent);
    });
    for (const auto& [route, kind] : {std::pair{AdminRoute::medewerkers, AdminPeopleTable::Kind::employees}, std::pair{AdminRoute::leerlingen, AdminPeopleTable::Kind::students}})
        console.registerScreen(route, [kind](const AdminScreenInputs& inputs, QWidget* parent) -> QWidget* {
            return new AdminPeopleTable(inputs.workspace, kind, inputs.l10n, parent);
        });
}

} // namespace Korvane::Admin
