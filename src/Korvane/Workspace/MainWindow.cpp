/*
 * Builds the signed-in workspace: a sidebar beside a detail area with a notice banner, a
 * placeholder and the composer. The account, the services and, if there is one, the runtime are
 * first gathered into an environment, from which the window creates the WorkspaceModel it owns.
 * Sidebar and composer work on that same model, and its signals bring changes of destination and
 * notice back to the window. The model must therefore exist before the child widgets are made, and
 * the window fills in its texts once itself after connecting.
 */
#include "Korvane/Workspace/MainWindow.h"

#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Workspace/SidebarView.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopAgent/Store/LocalProjects.h"

#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

namespace Korvane {

namespace {

constexpr int sidebarWidth = 272;

WorkspaceModel::Environment environment(const SignedInContext& context, RuntimeHost* runtime, WorkspaceServices& services)
{
    WorkspaceModel::Environment environment;
    environment.context = context;
    environment.chats.uid = context.uid;
    environment.chats.tenant = context.tenant.tenant;
    environment.chats.databases = services.databases;
    environment.chats.functions = services.functions;
    environment.defaults = services.defaults;
    environment.edition = services.edition;
    environment.runs = services.runs;
    // Without a runtime, the store and both callbacks stay unset, so the model has to cope with
    // their absence.
    if (runtime) {
        environment.chats.runtime = runtime->store();
        const auto scope = DesktopAgent::AccountScope{context.uid, context.tenant.tenant, "production"};
        // The weak pointer keeps this callback from prolonging the store's life. Once the store is
        // gone the answer is an empty list, the same as when reading the projects fails.
        environment.loadProjects = [store = std::weak_ptr(runtime->store()), scope] {
            const auto live = store.lock();
            if (!live) return std::vector<DesktopAgent::DesktopProject>{};
            return DesktopAgent::LocalProjects(live).projects(scope).value_or(std::vector<DesktopAgent::DesktopProject>{});
        };
        // The host is held as a plain pointer, so it must outlive the model that keeps this
        // callback.
        environment.defaultRoot = [runtime] { return runtime->defaultRoot(); };
    }
    return environment;
}

} // namespace

// The model's environment is built from the member context_, because the parameter has been moved
// from by then. Members are initialised in the order the class declares them, so context_ has to
// be declared before workspace_.
MainWindow::MainWindow(SignedInContext context, RuntimeHost* runtime, WorkspaceServices services, L10n& l10n, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), runtime_(runtime), l10n_(l10n),
      workspace_(std::make_unique<WorkspaceModel>(environment(context_, runtime, services)))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setObjectName(QStringLiteral("workspaceSplit"));
    split_->setChildrenCollapsible(true);

    sidebar_ = new SidebarView(*workspace_, l10n_, split_);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setAutoFillBackground(true);
    auto sidebarPalette = sidebar_->palette();
    // The sidebar fills its own background, and giving its Window role the alternate base colour
    // sets it apart from the detail area.
    sidebarPalette.setColor(QPalette::Window, sidebarPalette.color(QPalette::AlternateBase));
    sidebar_->setPalette(sidebarPalette);

    detail_ = new QWidget(split_);
    detail_->setObjectName(QStringLiteral("detail"));
    auto* detailLayout = new QVBoxLayout(detail_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    notice_ = new QLabel(detail_);
    notice_->setObjectName(QStringLiteral("noticeBanner"));
    notice_->setWordWrap(true);
    notice_->setMargin(10);
    notice_->setAutoFillBackground(true);
    notice_->setBackgroundRole(QPalette::ToolTipBase);
    notice_->setForegroundRole(QPalette::ToolTipText);
    // Hidden until showNotice, called at the end of the constructor, finds a notice to show.
    notice_->hide();
    placeholder_ = new QLabel(detail_);
    placeholder_->setObjectName(QStringLiteral("detailPlaceholder"));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setForegroundRole(QPalette::PlaceholderText);
    detailLayout->addWidget(notice_);
    // The placeholder takes the spare height, which keeps the banner at the top and the composer
    // at the bottom.
    detailLayout->addWidget(placeholder_, 1);
    composer_ = new ComposerPanel({.context = context_,
                                   .workspace = workspace_.get(),
                                   .store = runtime_ ? runtime_->store() : nullptr,
                                   .defaults = services.defaults,
                                   .databases = services.databases,
                                   .functions = services.functions,
                                   .isStartScreen = false},
                                  detail_);
    detailLayout->addWidget(composer_);

    split_->addWidget(sidebar_);
    split_->addWidget(detail_);
    // When the window is resized, the extra width goes to the detail area and the sidebar keeps
    // its own.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    // Only the starting division: the splitter fits both numbers to the width it really has, and
    // the user can drag the handle afterwards.
    split_->setSizes({sidebarWidth, 1000});
    layout->addWidget(split_);

    connect(workspace_.get(), &WorkspaceModel::destinationChanged, this, &MainWindow::showDestination);
    connect(workspace_.get(), &WorkspaceModel::noticeChanged, this, &MainWindow::showNotice);
    // A change of language goes through the same method, since the placeholder's text is the only
    // one set there.
    connect(&l10n_, &L10n::changed, this, &MainWindow::showDestination);
    if (runtime_) connect(runtime_, &RuntimeHost::defaultRootChanged, workspace_.get(), &WorkspaceModel::defaultRootChanged);
    // The signals report later changes only, so the present state is shown by hand.
    showDestination();
    showNotice();
}

// Defined here, where WorkspaceModel is a complete type, as the unique_ptr needs for deleting it.
MainWindow::~MainWindow() = default;

void MainWindow::showDestination()
{
    // The chat screen takes this place; until then the area says where the chat will be.
    placeholder_->setText(QString::fromStdString(l10n_.text("DESKTOP_WORKSPACE.CHAT_PLACEHOLDER")));
}

void MainWindow::showNotice()
{
    const auto& notice = workspace_->notice();
    notice_->setVisible(notice.has_value());
    // Without a notice the text is cleared as well, so an old message doesn't stay behind in the
    // hidden label.
    notice_->setText(QString::fromStdString(notice.value_or(std::string())));
}

std::string MainWindow::identity(const SignedInContext& context)
{
    // Joins user, tenant, view and school into one string for comparing sign-ins. A session
    // without a school adds nothing at the end.
    return context.uid + context.tenant.tenant + std::string(SignedInContext::rawValue(context.viewAs)) +
           context.session.schoolID.value_or(std::string());
}

} // namespace Korvane
