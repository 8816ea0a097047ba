// How the administration console lays out its gate, section list, pickers and the route's screen.

#include "Korvane/Admin/Shell/AdminConsoleScreen.h"
#include "Korvane/Admin/Shell/AdminOverviewView.h"
#include "Korvane/Edition/StaffEmailDomain.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace Korvane::Admin {

namespace {

constexpr int routeRole = Qt::UserRole + 1;
constexpr int badgeRole = Qt::UserRole + 2;

// Section rows with the budget row's badge: a red capsule at the row's trailing end.
class SectionDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const int badge = index.data(badgeRole).toInt();
        if (badge <= 0) return;
        const auto text = QString::number(badge);
        const int width = option.fontMetrics.horizontalAdvance(text) + 12;
        const int height = option.fontMetrics.height() + 2;
        QRect capsule(0, 0, width, height);
        const bool rtl = option.direction == Qt::RightToLeft;
        capsule.moveCenter(option.rect.center());
        capsule.moveLeft(rtl ? option.rect.left() + 6 : option.rect.right() - width - 6);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0xd3, 0x2f, 0x2f));
        painter->drawRoundedRect(capsule, height / 2.0, height / 2.0);
        painter->setPen(Qt::white);
        painter->drawText(capsule, Qt::AlignCenter, text);
        painter->restore();
    }
};

AdminServices adminServices(const WorkspaceServices& services)
{
    return {services.databases, services.functions, services.auth, services.edition, staffEmailSuffix(services.edition)};
}

} // namespace

AdminConsoleScreen::AdminConsoleScreen(const DestinationScreenInputs& inputs,
                                       std::shared_ptr<const AdminScreenRegistry> screens, QWidget* parent,
                                       std::shared_ptr<const DesktopCore::Clock> clock)
    : QWidget(parent), context_(inputs.context), services_(std::make_shared<WorkspaceServices>(inputs.services)),
      l10n_(inputs.l10n), screens_(std::move(screens)), clock_(std::move(clock)), window_(inputs.workspace)
{
    setObjectName(QStringLiteral("adminConsole"));
    if (!screens_) screens_ = std::make_shared<AdminScreenRegistry>();
    if (!context_.isAdmin()) {
        buildGate();
        return;
    }
    workspace_ = new AdminWorkspace(context_, adminServices(*services_), clock_, this);
    buildConsole();
}

void AdminConsoleScreen::buildGate()
{
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* icon = new QLabel(this);
    showSymbol(icon, "lock", 48, QPalette::PlaceholderText);
    icon->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(qt(l10n_.text("ADMIN.TITLE")), this);
    title->setObjectName(QStringLiteral("adminGateTitle"));
    title->setAlignment(Qt::AlignCenter);
    auto* description = new QLabel(qt(l10n_.text("NATIVE.ADMIN.NO_ACCESS")), this);
    description->setObjectName(QStringLiteral("adminGate"));
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addStretch();
}

void AdminConsoleScreen::buildConsole()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* toolbar = new QHBoxLayout;
    toolbar_ = toolbar;
    toolbar->setContentsMargins(16, 8, 16, 8);
    back_ = new QToolButton(this);
    back_->setObjectName(QStringLiteral("adminBack"));
    back_->setAutoRaise(true);
    back_->hide();
    toolbar->addWidget(back_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("adminTitle"));
    auto font = title_->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title_->setFont(font);
    subtitle_ = new QLabel(this);
    subtitle_->setObjectName(QStringLiteral("adminSubtitle"));
    subtitle_->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    toolbar->addLayout(titles);
    toolbar->addStretch();
    tenantPicker_ = new QComboBox(this);
    tenantPicker_->setObjectName(QStringLiteral("adminTenantPicker"));
    tenantPicker_->setMinimumWidth(160);
    schoolPicker_ = new QComboBox(this);
    schoolPicker_->setObjectName(QStringLiteral("adminSchoolPicker"));
    schoolPicker_->setMinimumWidth(160);
    toolbar->addWidget(tenantPicker_);
    toolbar->addWidget(schoolPicker_);
    outer->addLayout(toolbar);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    outer->addWidget(rule);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("adminSections"));
    list_->setFixedWidth(220);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setItemDelegate(new SectionDelegate(list_));
    list_->setIconSize(QSize(18, 18));
    list_->setAccessibleName(qt(l10n_.text("ADMIN.TITLE")));
    body->addWidget(list_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    body->addWidget(divider);
    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("adminDetail"));
    body->addWidget(stack_, 1);
    outer->addLayout(body, 1);

    switching_ = new QProgressBar(this);
    switching_->setObjectName(QStringLiteral("adminSwitching"));
    switching_->setRange(0, 0);
    switching_->setTextVisible(false);
    switching_->setFixedWidth(160);
    switching_->hide();

    leave_ = new QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::NoButton, this);
    leave_->setObjectName(QStringLiteral("adminLeaveQuestion"));
    discard_ = leave_->addButton(QString(), QMessageBox::DestructiveRole);
    stay_ = leave_->addButton(QString(), QMessageBox::RejectRole);
    connect(leave_, &QMessageBox::finished, this, [this] {
        auto leave = std::exchange(pendingLeave_, nullptr);
        if (leave && leave_->clickedButton() == discard_) leave();
    });
    // A screen with unsaved changes is left only through its close question. On this desktop the
    // section list, the tenant picker and the window's other places stay within reach beside it, so
    // each of them asks that question before the edits would be dropped.
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (filling_ || !item || !item->data(routeRole).isValid()) return;
        const auto route = static_cast<AdminRoute>(item->data(routeRole).toInt());
        if (route != shownRoute_ && hasUnsavedEdits()) {
            // The row stays on the shown route until the question is answered.
            filling_ = true;
            for (int row = 0; row < list_->count(); ++row)
                if (list_->item(row)->data(routeRole).isValid() && shownRoute_ &&
                    static_cast<AdminRoute>(list_->item(row)->data(routeRole).toInt()) == *shownRoute_)
                    list_->setCurrentRow(row);
            filling_ = false;
            return askBeforeLeaving([this, route] { workspace_->setSelection(route); });
        }
        workspace_->setSelection(route);
    });
    // Another tenant builds the screen afresh, so open changes are asked about first; the picker shows
    // the tenant in use until then.
    connect(tenantPicker_, &QComboBox::activated, this, [this](int index) {
        const auto key = tenantPicker_->itemData(index).toString().toStdString();
        const auto change = [this, key] {
            for (const auto& tenant : workspace_->tenantChoices())
                if (tenant.tenant == key) return workspace_->switchTenant(tenant);
        };
        if (key == workspace_->admin().tenant().tenant || !hasUnsavedEdits()) return change();
        QMetaObject::invokeMethod(this, &AdminConsoleScreen::fillPickers, Qt::QueuedConnection);
        askBeforeLeaving(change);
    });
    connect(schoolPicker_, &QComboBox::activated, this, [this](int index) {
        workspace_->admin().setSchoolID(schoolPicker_->itemData(index).toString().toStdString());
    });
    connect(workspace_, &AdminWorkspace::selectionChanged, this, [this] {
        fillSections();
        showRoute();
    });
    // The pages stand on the path they were pushed over: another path drops them.
    connect(workspace_, &AdminWorkspace::pathChanged, this, [this] {
        dropPages();
        showRoute();
    });
    connect(workspace_, &AdminWorkspace::pagePushed, this, &AdminConsoleScreen::pushPage);
    connect(back_, &QToolButton::clicked, this, [this] {
        if (!levels_.empty() && levels_.back().pageTitle) {
            dropLevels(levels_.size() - 1);
            return showRoute();
        }
        auto path = workspace_->path();
        if (path.empty()) return;
        path.pop_back();
        workspace_->setPath(std::move(path));
    });
    connect(workspace_, &AdminWorkspace::audienceChanged, this, &AdminConsoleScreen::fillSections);
    connect(workspace_, &AdminWorkspace::budgetAlertsChanged, this, &AdminConsoleScreen::fillSections);
    connect(workspace_, &AdminWorkspace::switchingTenantChanged, this, &AdminConsoleScreen::updateBlocking);
    connect(workspace_, &AdminWorkspace::screenSubtitleChanged, this, &AdminConsoleScreen::updateTitle);
    connect(workspace_, &AdminWorkspace::adminChanged, this, [this] {
        watchAdmin();
        // The screen of the new tenant is built afresh.
        shownRoute_.reset();
        showRoute();
    });
    connect(&l10n_, &L10n::changed, this, [this] {
        fillSections();
        fillPickers();
        // Most screens take their texts when built, so one is built again to follow the language;
        // a screen with open changes is kept, its input worth more than its words' language, and
        // so are screens that redraw their texts themselves.
        if (!hasUnsavedEdits() && !followsLanguage()) shownRoute_.reset();
        showRoute();
    });
    watchAdmin();
    fillSections();
    showRoute();
}

void AdminConsoleScreen::watchAdmin()
{
    if (watched_) disconnect(watched_, nullptr, this, nullptr);
    watched_ = &workspace_->admin();
    for (auto signal : {&NativeAdminModel::schoolsChanged, &NativeAdminModel::schoolIDChanged,
                        &NativeAdminModel::adminTenantsChanged})
        connect(watched_, signal, this, [this] {
            fillPickers();
            updateTitle();
        });
    // The screens keyed by the selected school start afresh for another school, their own state
    // (unsaved input included) dropped.
    connect(watched_, &NativeAdminModel::busyChanged, this, &AdminConsoleScreen::updateBack);
    connect(watched_, &NativeAdminModel::schoolIDChanged, this, [this] {
        constexpr std::array keyed{AdminRoute::scholen,         AdminRoute::vakken,  AdminRoute::lesgroepen,   AdminRoute::schoolBranding,
                                   AdminRoute::schoolTemplates, AdminRoute::prompts, AdminRoute::schoolPrompts};
        // A level pushed for a school of its own keeps it.
        for (std::size_t index = 0; index < levels_.size(); ++index)
            if (!levels_[index].school && !levels_[index].pageTitle &&
                std::ranges::find(keyed, levels_[index].detail.route) != keyed.end())
                rebuildLevel(index);
        updateBack();
        updateTitle();
    });
    if (workspace_->rootAdmin() && workspace_->rootAdmin() != watched_)
        connect(workspace_->rootAdmin(), &NativeAdminModel::adminTenantsChanged, this, &AdminConsoleScreen::fillPickers,
                Qt::UniqueConnection);
    fillPickers();
}

bool AdminConsoleScreen::hasUnsavedEdits() const
{
    // A screen below a pushed detail still holds its input, and leaving the route drops it too.
    return std::ranges::any_of(levels_, [](const Level& level) {
        return level.screen && level.screen->property("unsavedEdits").toBool();
    });
}

bool AdminConsoleScreen::followsLanguage() const
{
    // Every level standing, since building one again drops those pushed above it.
    return !levels_.empty() && std::ranges::all_of(levels_, [](const Level& level) {
        return level.screen && level.screen->property(followsLanguageProperty).toBool();
    });
}

void AdminConsoleScreen::askBeforeLeaving(std::function<void()> leave)
{
    pendingLeave_ = std::move(leave);
    // Texts set now, so a language chosen meanwhile is followed.
    leave_->setWindowTitle(QString::fromStdString(l10n_.text("GROUP_PAGE.AI_POLICY.UNSAVED")));
    leave_->setText(leave_->windowTitle());
    discard_->setText(QString::fromStdString(l10n_.text("COMMON.CLOSE")));
    stay_->setText(QString::fromStdString(l10n_.text("COMMON.CANCEL")));
    leave_->open();
}

void AdminConsoleScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!workspace_) return;
    // Another place of the window would delete the console, and the shown screen's open changes with it.
    if (window_)
        window_->setLeaveGuard(this, [guard = QPointer(this)](std::function<void()> leave) {
            if (!guard || !guard->hasUnsavedEdits()) return false;
            guard->askBeforeLeaving(std::move(leave));
            return true;
        });
    workspace_->refresh([guard = QPointer<AdminWorkspace>(workspace_)] {
        if (guard) guard->loadTenantChoices();
    });
}

void AdminConsoleScreen::fillSections()
{
    filling_ = true;
    list_->clear();
    const auto selected = workspace_->selection().value_or(AdminRoute::overview);
    auto* overview = new QListWidgetItem(symbolIcon("square.grid.2x2"), qt(l10n_.text("KENNISBANK.VIEWS.OVERZICHT")), list_);
    overview->setData(routeRole, static_cast<int>(AdminRoute::overview));
    QListWidgetItem* current = selected == AdminRoute::overview ? overview : nullptr;
    for (const auto& section : workspace_->audience().sections()) {
        auto* heading = new QListWidgetItem(qt(l10n_.text(titleKey(section.area))), list_);
        heading->setFlags(Qt::NoItemFlags);
        auto font = heading->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.9);
        heading->setFont(font);
        // Room above the heading's letters, so marks over Arabic and Persian letters are not cut.
        heading->setSizeHint(QSize(0, QFontMetrics(font).height() + 12));
        heading->setTextAlignment(Qt::AlignLeading | Qt::AlignBottom);
        for (const auto& entry : section.panels) {
            auto* row = new QListWidgetItem(symbolIcon(entry.systemImage), qt(l10n_.text(entry.titleKey)), list_);
            row->setData(routeRole, static_cast<int>(entry.route));
            row->setToolTip(qt(l10n_.text(entry.descriptionKey)));
            if (entry.route == AdminRoute::chats) row->setData(badgeRole, static_cast<int>(workspace_->budgetAlerts()));
            if (entry.route == selected && !current) current = row;
        }
    }
    // A route the audience does not offer (a search hit's) leaves no row selected.
    list_->setCurrentItem(current);
    if (!current) list_->clearSelection();
    filling_ = false;
}

void AdminConsoleScreen::fillPickers()
{
    if (!workspace_) return;
    const auto& model = workspace_->admin();
    const auto choices = workspace_->tenantChoices();
    tenantPicker_->clear();
    const bool switchable = workspace_->canSwitchTenant() && !choices.empty();
    tenantPicker_->setVisible(switchable);
    const auto environment = qt(l10n_.text("ADMIN.POLICY_COMMON.ENVIRONMENT"));
    tenantPicker_->setToolTip(environment);
    tenantPicker_->setAccessibleName(environment);
    for (const auto& tenant : choices)
        tenantPicker_->addItem(symbolIcon("building.2"), qt(tenant.titel), qt(tenant.tenant));
    // A tenant outside the list shows no choice, never the first listed one as if it were chosen.
    tenantPicker_->setCurrentIndex(tenantPicker_->findData(qt(model.tenant().tenant)));

    schoolPicker_->clear();
    const auto& schools = model.schools();
    const bool school = services_->edition.value() == DesktopBrand::school;
    schoolPicker_->setVisible(schools.size() > 1 || (workspace_->canSwitchTenant() && !schools.empty()));
    const auto label = qt(l10n_.text(school ? "ADMIN.SCHOOL" : "KENNISBANK.SECTIONS.LOCATION"));
    schoolPicker_->setToolTip(label);
    schoolPicker_->setAccessibleName(label);
    if (model.isRootSuper())
        schoolPicker_->addItem(symbolIcon("building.columns"),
                               qt(l10n_.text(school ? "ADMIN.ALL_SCHOOLS" : "MEDEWERKER_FORMULIER.FORM.ALL_BRANCHES_LABEL")),
                               QString());
    for (const auto& entry : schools) schoolPicker_->addItem(symbolIcon("building.columns"), qt(entry.name), qt(entry.id));
    const auto current = schoolPicker_->findData(qt(model.schoolID()));
    if (current >= 0) schoolPicker_->setCurrentIndex(current);
}

void AdminConsoleScreen::showRoute()
{
    const auto& path = workspace_->path();
    const auto root = workspace_->selection().value_or(AdminRoute::overview);
    // Back points the way the text came from.
    back_->setIcon(symbolIcon(layoutDirection() == Qt::RightToLeft ? "chevron.right" : "chevron.left"));
    // The navigation stack's own back button; its word is the one the browser's back button uses.
    back_->setToolTip(qt(l10n_.text("DESKTOP_BROWSER.BACK")));
    back_->setAccessibleName(back_->toolTip());
    // A page belongs to the screen that pushed it, whose state it shows; a screen built afresh has
    // pushed none.
    if (shownRoute_ != root) dropLevels(0);
    // The levels that still stand where the path wants them are kept; those above go.
    const std::size_t wanted = path.size() + 1;
    std::size_t kept = 0;
    while (kept < levels_.size() && kept < wanted && levels_[kept].screen && !levels_[kept].pageTitle) {
        if (kept > 0) {
            const auto& detail = path[kept - 1];
            const auto found = workspace_->pathSchoolAt(kept - 1);
            if (detail != levels_[kept].detail || found != levels_[kept].school) break;
        }
        ++kept;
    }
    // Pages stand only above the whole path, each while its screen does.
    if (kept == wanted)
        while (kept < levels_.size() && levels_[kept].pageTitle && levels_[kept].screen)
            ++kept;
    const bool changed = kept != levels_.size() || kept < wanted || (kept > 0 && screen_ != levels_[kept - 1].screen);
    // The screen leaving the top keeps its subtitle for when it is on top again.
    if (changed)
        for (auto& level : levels_)
            if (level.screen && level.screen == screen_) level.subtitle = workspace_->screenSubtitle();
    if (kept < levels_.size()) dropLevels(kept);
    while (levels_.size() < wanted) {
        const auto depth = levels_.size();
        const auto detail = depth == 0 ? AdminDetail::of(root) : path[depth - 1];
        const auto school = depth == 0 ? std::nullopt : workspace_->pathSchoolAt(depth - 1);
        if (screen_) screen_->removeEventFilter(this);
        workspace_->setScreenSubtitle(std::nullopt);
        levels_.push_back(Level{detail, school, makeLevelScreen(depth, detail, school), std::nullopt});
        screen_ = levels_.back().screen;
    }
    if (changed) {
        if (screen_ != levels_.back().screen) {
            if (screen_) screen_->removeEventFilter(this);
            screen_ = levels_.back().screen;
            workspace_->setScreenSubtitle(levels_.back().subtitle);
        }
        screen_->installEventFilter(this);
        stack_->setCurrentWidget(screen_);
    }
    // The search field is seen with the screen that owns it, while that screen is on top.
    if (toolbarSearch_) toolbarSearch_->setVisible(levels_.size() == 1);
    shownRoute_ = root;
    updateBack();
    updateTitle();
}

void AdminConsoleScreen::pushPage(const std::string& title, const AdminPageMaker& maker)
{
    if (levels_.empty()) return;
    // The screen leaving the top keeps its subtitle for when it is on top again.
    for (auto& level : levels_)
        if (level.screen && level.screen == screen_) level.subtitle = workspace_->screenSubtitle();
    if (screen_) screen_->removeEventFilter(this);
    workspace_->setScreenSubtitle(std::nullopt);
    QWidget* page = maker ? maker(stack_) : nullptr;
    if (!page) page = new AdminUnavailable(shownRoute_.value_or(AdminRoute::overview), l10n_, stack_);
    stack_->addWidget(page);
    levels_.push_back(Level{levels_.back().detail, std::nullopt, page, std::nullopt, title});
    // A dialog's own Close leaves its page as back does.
    if (auto* dialog = qobject_cast<QDialog*>(page))
        connect(dialog, &QDialog::finished, this, [this, dialog] {
            const auto found =
                std::ranges::find(levels_, dialog, [](const Level& level) { return level.screen.data(); });
            if (found == levels_.end()) return;
            dropLevels(static_cast<std::size_t>(found - levels_.begin()));
            showRoute();
        });
    screen_ = page;
    screen_->installEventFilter(this);
    stack_->setCurrentWidget(screen_);
    if (toolbarSearch_) toolbarSearch_->hide();
    updateBack();
    updateTitle();
}

void AdminConsoleScreen::dropPages()
{
    const auto page = std::ranges::find_if(levels_, [](const Level& level) { return level.pageTitle.has_value(); });
    dropLevels(static_cast<std::size_t>(page - levels_.begin()));
}

QWidget* AdminConsoleScreen::makeLevelScreen(std::size_t depth, const AdminDetail& detail, const std::optional<std::string>& school)
{
    const AdminScreenInputs inputs{*workspace_, *services_, l10n_, school};
    auto* screen = depth > 0 ? makeDetailScreen(detail, inputs, *screens_, stack_)
                              : AdminRouteView{*workspace_, detail.route}.content(inputs, *screens_, stack_);
    stack_->insertWidget(static_cast<int>(depth), screen);
    // The overview's search field stands in the toolbar row, before the pickers, so it stays in
    // view while the tiles scroll.
    if (auto* overview = qobject_cast<AdminOverviewView*>(screen); depth == 0 && overview && overview->searchField()) {
        toolbarSearch_ = overview->searchField();
        toolbar_->insertWidget(toolbar_->indexOf(tenantPicker_), toolbarSearch_);
    }
    return screen;
}

void AdminConsoleScreen::rebuildLevel(std::size_t index)
{
    auto& level = levels_[index];
    const bool top = level.screen == screen_;
    if (level.screen) {
        level.screen->removeEventFilter(this);
        stack_->removeWidget(level.screen);
        level.screen->deleteLater();
    }
    if (top) workspace_->setScreenSubtitle(std::nullopt);
    level.subtitle.reset();
    level.screen = makeLevelScreen(index, level.detail, level.school);
    if (!top) return;
    screen_ = level.screen;
    screen_->installEventFilter(this);
    stack_->setCurrentWidget(screen_);
}

void AdminConsoleScreen::dropLevels(std::size_t keep)
{
    while (levels_.size() > keep) {
        if (auto* screen = levels_.back().screen.data()) {
            // The search field goes with the screen that owns it.
            if (auto* overview = qobject_cast<AdminOverviewView*>(screen); overview && overview->searchField() == toolbarSearch_) {
                toolbarSearch_->hide();
                toolbarSearch_->deleteLater();
                toolbarSearch_ = nullptr;
            }
            screen->removeEventFilter(this);
            stack_->removeWidget(screen);
            screen->deleteLater();
        }
        levels_.pop_back();
    }
    if (levels_.empty()) screen_ = nullptr;
}

void AdminConsoleScreen::updateBack()
{
    // A detail that marks itself so keeps the person on it while the console's model works for it;
    // a screen with open changes or a step running holds it itself.
    const bool held = screen_ && ((screen_->property(hidesBackWhileBusyProperty).toBool() && watched_ && watched_->busy()) ||
                                  screen_->property("holdsBack").toBool());
    back_->setVisible(levels_.size() > 1 && !held);
}

bool AdminConsoleScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == screen_ && event->type() == QEvent::DynamicPropertyChange) {
        const auto name = static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
        if (name == "holdsBack") updateBack();
        if (name == pageTitleProperty) updateTitle();
    }
    return QWidget::eventFilter(watched, event);
}

void AdminConsoleScreen::updateTitle()
{
    const auto& path = workspace_->path();
    const AdminRouteView selected{*workspace_, workspace_->selection().value_or(AdminRoute::overview)};
    if (!levels_.empty() && levels_.back().pageTitle) {
        const auto own = screen_ ? screen_->property(pageTitleProperty) : QVariant();
        applyTitleAsWritten(*this, title_, l10n_,
                            own.isValid() ? own.toString().toStdString() : *levels_.back().pageTitle);
    } else {
        const auto key = path.empty() ? selected.titleKey() : detailTitleKey(*workspace_, path.back());
        NativeNavigationTitle{key, "Admin"}.apply(*this, title_, l10n_);
    }
    subtitle_->setText(qt(workspace_->screenSubtitle().value_or(selected.subtitle())));
    subtitle_->setVisible(!subtitle_->text().isEmpty());
}

void AdminConsoleScreen::updateBlocking()
{
    const bool blocked = workspace_->switchingTenant();
    list_->setEnabled(!blocked);
    stack_->setEnabled(!blocked);
    switching_->setVisible(blocked);
    if (blocked) {
        switching_->move((width() - switching_->width()) / 2, (height() - switching_->height()) / 2);
        switching_->raise();
    }
}

} // namespace Korvane::Admin
