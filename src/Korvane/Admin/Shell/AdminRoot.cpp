// How the console's frame lays out its section list, toolbar and navigation stack, and keeps them in step.

#include "Korvane/Admin/Shell/AdminRoot.h"
#include "Korvane/Admin/Shell/AdminOverviewView.h"
#include "Korvane/Edition/StaffEmailDomain.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace Korvane::Admin {

namespace {

AdminServices adminServices(const WorkspaceServices& services)
{
    return {services.databases, services.functions, services.auth, services.edition,
            staffEmailSuffix(services.edition)};
}

} // namespace

AdminRoot::AdminRoot(std::string identity, const SignedInContext& context,
                     std::shared_ptr<const WorkspaceServices> services, L10n& l10n,
                     std::shared_ptr<const AdminScreenRegistry> screens, WorkspaceModel* window,
                     std::shared_ptr<const DesktopCore::Clock> clock, QWidget* parent)
    : QWidget(parent), identity_(std::move(identity)), services_(std::move(services)), l10n_(l10n),
      screens_(std::move(screens)), window_(window)
{
    setObjectName(QStringLiteral("adminRoot"));
    workspace_ = new AdminWorkspace(context, adminServices(*services_), std::move(clock), this);
    build();
}

void AdminRoot::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* toolbar = new QHBoxLayout;
    toolbarRow_ = toolbar;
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
    toolbar_ = new AdminToolbar(*workspace_, services_->edition, l10n_, this);
    toolbar->addWidget(toolbar_);
    outer->addLayout(toolbar);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    outer->addWidget(rule);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    list_ = new AdminSectionList(*workspace_, l10n_, this);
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
    // each of them asks that question before the edits would be dropped. Another tenant builds the
    // screen afresh, so open changes are asked about first there too.
    const auto guard = [this](std::function<void()> leave) { return holdForUnsavedEdits(std::move(leave)); };
    list_->setLeaveGuard(guard);
    toolbar_->setLeaveGuard(guard);
    connect(workspace_, &AdminWorkspace::selectionChanged, this, &AdminRoot::showRoute);
    // The pages stand on the path they were pushed over: another path drops them.
    connect(workspace_, &AdminWorkspace::pathChanged, this, [this] {
        dropPages();
        showRoute();
    });
    connect(workspace_, &AdminWorkspace::pagePushed, this, &AdminRoot::pushPage);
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
    connect(workspace_, &AdminWorkspace::switchingTenantChanged, this, &AdminRoot::updateBlocking);
    connect(workspace_, &AdminWorkspace::screenSubtitleChanged, this, &AdminRoot::updateTitle);
    connect(workspace_, &AdminWorkspace::adminChanged, this, [this] {
        watchAdmin();
        // The screen of the new tenant is built afresh.
        shownRoute_.reset();
        showRoute();
    });
    connect(&l10n_, &L10n::changed, this, [this] {
        // Most screens take their texts when built, so one is built again to follow the language;
        // a screen with open changes is kept, its input worth more than its words' language, and
        // so are screens that redraw their texts themselves.
        if (!hasUnsavedEdits() && !followsLanguage()) shownRoute_.reset();
        showRoute();
    });
    watchAdmin();
    showRoute();
}

void AdminRoot::watchAdmin()
{
    if (watched_) disconnect(watched_, nullptr, this, nullptr);
    watched_ = &workspace_->admin();
    for (auto signal : {&NativeAdminModel::schoolsChanged, &NativeAdminModel::schoolIDChanged,
                        &NativeAdminModel::adminTenantsChanged})
        connect(watched_, signal, this, &AdminRoot::updateTitle);
    // The screens keyed by the selected school start afresh for another school, their own state
    // (unsaved input included) dropped.
    connect(watched_, &NativeAdminModel::busyChanged, this, &AdminRoot::updateBack);
    connect(watched_, &NativeAdminModel::schoolIDChanged, this, [this] {
        constexpr std::array keyed{AdminRoute::scholen,        AdminRoute::vakken,          AdminRoute::lesgroepen,
                                   AdminRoute::schoolBranding, AdminRoute::schoolTemplates, AdminRoute::prompts,
                                   AdminRoute::schoolPrompts};
        // A level pushed for a school of its own keeps it.
        for (std::size_t index = 0; index < levels_.size(); ++index)
            if (!levels_[index].school && !levels_[index].pageTitle &&
                std::ranges::find(keyed, levels_[index].detail.route) != keyed.end())
                rebuildLevel(index);
        updateBack();
        updateTitle();
    });
}

bool AdminRoot::hasUnsavedEdits() const
{
    // A screen below a pushed detail still holds its input, and leaving the route drops it too.
    return std::ranges::any_of(
        levels_, [](const Level& level) { return level.screen && level.screen->property("unsavedEdits").toBool(); });
}

bool AdminRoot::followsLanguage() const
{
    // Every level standing, since building one again drops those pushed above it.
    return !levels_.empty() && std::ranges::all_of(levels_, [](const Level& level) {
        return level.screen && level.screen->property(followsLanguageProperty).toBool();
    });
}

bool AdminRoot::holdForUnsavedEdits(std::function<void()> leave)
{
    if (!hasUnsavedEdits()) return false;
    askBeforeLeaving(std::move(leave));
    return true;
}

void AdminRoot::askBeforeLeaving(std::function<void()> leave)
{
    pendingLeave_ = std::move(leave);
    // Texts set now, so a language chosen meanwhile is followed.
    leave_->setWindowTitle(QString::fromStdString(l10n_.text("GROUP_PAGE.AI_POLICY.UNSAVED")));
    leave_->setText(leave_->windowTitle());
    discard_->setText(QString::fromStdString(l10n_.text("COMMON.CLOSE")));
    stay_->setText(QString::fromStdString(l10n_.text("COMMON.CANCEL")));
    leave_->open();
}

QComboBox* AdminRoot::tenantPicker() const
{
    return toolbar_->tenantPicker();
}
QComboBox* AdminRoot::schoolPicker() const
{
    return toolbar_->schoolPicker();
}

void AdminRoot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Another place of the window would delete the console, and the shown screen's open changes with it.
    if (window_)
        window_->setLeaveGuard(this, [guard = QPointer(this)](std::function<void()> leave) {
            return guard && guard->holdForUnsavedEdits(std::move(leave));
        });
    workspace_->refresh([guard = QPointer<AdminWorkspace>(workspace_)] {
        if (guard) guard->loadTenantChoices();
    });
}

void AdminRoot::showRoute()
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

void AdminRoot::pushPage(const std::string& title, const AdminPageMaker& maker)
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

void AdminRoot::dropPages()
{
    const auto page = std::ranges::find_if(levels_, [](const Level& level) { return level.pageTitle.has_value(); });
    dropLevels(static_cast<std::size_t>(page - levels_.begin()));
}

QWidget* AdminRoot::makeLevelScreen(std::size_t depth, const AdminDetail& detail,
                                    const std::optional<std::string>& school)
{
    const AdminScreenInputs inputs{*workspace_, *services_, l10n_, school};
    auto* screen = depth > 0 ? makeDetailScreen(detail, inputs, *screens_, stack_)
                             : AdminRouteView{*workspace_, detail.route}.content(inputs, *screens_, stack_);
    stack_->insertWidget(static_cast<int>(depth), screen);
    // The overview's search field stands in the toolbar row, before the pickers, so it stays in
    // view while the tiles scroll.
    if (auto* overview = qobject_cast<AdminOverviewView*>(screen); depth == 0 && overview && overview->searchField()) {
        toolbarSearch_ = overview->searchField();
        toolbarRow_->insertWidget(toolbarRow_->indexOf(toolbar_), toolbarSearch_);
    }
    return screen;
}

void AdminRoot::rebuildLevel(std::size_t index)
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

void AdminRoot::dropLevels(std::size_t keep)
{
    while (levels_.size() > keep) {
        if (auto* screen = levels_.back().screen.data()) {
            // The search field goes with the screen that owns it.
            if (auto* overview = qobject_cast<AdminOverviewView*>(screen);
                overview && overview->searchField() == toolbarSearch_) {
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

void AdminRoot::updateBack()
{
    // A detail that marks itself so keeps the person on it while the console's model works for it;
    // a screen with open changes or a step running holds it itself.
    const bool held =
        screen_ && ((screen_->property(hidesBackWhileBusyProperty).toBool() && watched_ && watched_->busy()) ||
                    screen_->property("holdsBack").toBool());
    back_->setVisible(levels_.size() > 1 && !held);
}

bool AdminRoot::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == screen_ && event->type() == QEvent::DynamicPropertyChange) {
        const auto name = static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
        if (name == "holdsBack") updateBack();
        if (name == pageTitleProperty) updateTitle();
    }
    return QWidget::eventFilter(watched, event);
}

void AdminRoot::updateTitle()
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

void AdminRoot::updateBlocking()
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
