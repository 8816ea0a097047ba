#include "Korvane/Workspace/MainWindow.h"

#include <QSplitter>
#include <QVBoxLayout>

namespace Korvane {

namespace {

constexpr int sidebarWidth = 260;

} // namespace

MainWindow::MainWindow(SignedInContext context, RuntimeHost* runtime, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), runtime_(runtime)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setObjectName(QStringLiteral("workspaceSplit"));
    split_->setChildrenCollapsible(true);
    sidebar_ = new QWidget(split_);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setAutoFillBackground(true);
    auto sidebarPalette = sidebar_->palette();
    sidebarPalette.setColor(QPalette::Window, sidebarPalette.color(QPalette::AlternateBase));
    sidebar_->setPalette(sidebarPalette);
    sidebar_->setMinimumWidth(200);
    detail_ = new QWidget(split_);
    detail_->setObjectName(QStringLiteral("detail"));
    split_->addWidget(sidebar_);
    split_->addWidget(detail_);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({sidebarWidth, 1000});
    layout->addWidget(split_);
}

std::string MainWindow::identity(const SignedInContext& context)
{
    return context.uid + context.tenant.tenant + std::string(SignedInContext::rawValue(context.viewAs)) +
           context.session.schoolID.value_or(std::string());
}

} // namespace Korvane
