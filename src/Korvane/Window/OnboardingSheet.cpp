// How the welcome sheet of a first start is laid out and how it adds the agent's folder.

#include "Korvane/Window/OnboardingSheet.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Workspace/Onboarding.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopAgent/Store/ApprovedFolders.h"

#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

// The texts are read once here, in the language of that moment. The folder section starts hidden,
// matching the unchecked disclosure button and its right-pointing arrow.
OnboardingSheet::OnboardingSheet(WorkspaceModel& workspace, RuntimeHost* runtime, std::shared_ptr<DesktopCore::UserDefaults> defaults,
                                 L10n& l10n, WorkspaceFolders::Chooser choose, QWidget* parent)
    : QDialog(parent), workspace_(workspace), runtime_(runtime), defaults_(std::move(defaults)), l10n_(l10n), choose_(std::move(choose))
{
    setObjectName(QStringLiteral("onboardingSheet"));
    const auto text = [this](std::string_view key) { return QString::fromStdString(l10n_.text(key)); };
    setFixedWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* title = new QLabel(text("DESKTOP_PREMIUM.START"), this);
    auto titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    titleSymbol_ = new QLabel(this);
    titleSymbol_->setObjectName(QStringLiteral("onboardingSymbol"));
    // The symbol is sized by the enlarged title font, so this has to follow the font's changes
    // above.
    showSymbol(titleSymbol_, "laptopcomputer.and.iphone", QFontMetrics(titleFont).height(), QPalette::WindowText);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(titleSymbol_);
    heading->addWidget(title, 1);
    auto* welcome = new QLabel(text("DESKTOP_PREMIUM.WELCOME"), this);
    welcome->setWordWrap(true);
    layout->addLayout(heading);
    layout->addWidget(welcome);

    disclosure_ = new QToolButton(this);
    disclosure_->setObjectName(QStringLiteral("onboardingFolders"));
    disclosure_->setText(text("LOCAL.FILE_TOOLS.TITLE"));
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setArrowType(Qt::RightArrow);
    disclosure_->setCheckable(true);
    disclosure_->setAutoRaise(true);
    section_ = new QWidget(this);
    auto* folders = new QVBoxLayout(section_);
    folders->setContentsMargins(0, 6, 0, 0);
    folders->setSpacing(8);
    addFolder_ = new QPushButton(text("LOCAL.FILE_TOOLS.ADD_DIRECTORY"), section_);
    addFolder_->setObjectName(QStringLiteral("onboardingAddFolder"));
    // Buttons in a dialog are auto-default unless told otherwise; without this, Enter would press
    // this button while it has the focus instead of Close.
    addFolder_->setAutoDefault(false);
    addFolder_->setIcon(symbolIcon("folder.badge.plus"));
    // The default folder: its symbol and its path, smaller and quieter than the rest.
    folderRow_ = new QWidget(section_);
    auto* folderLine = new QHBoxLayout(folderRow_);
    folderLine->setContentsMargins(0, 0, 0, 0);
    folderLine->setSpacing(6);
    auto* folderSymbol = new QLabel(folderRow_);
    folder_ = new QLabel(folderRow_);
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folder_->setForegroundRole(QPalette::PlaceholderText);
    const auto callout = calloutFont(folder_->font());
    folder_->setFont(callout);
    showSymbol(folderSymbol, "folder", QFontMetrics(callout).height(), QPalette::PlaceholderText);
    folderLine->addWidget(folderSymbol);
    folderLine->addWidget(folder_, 1);
    error_ = new QLabel(section_);
    error_->setWordWrap(true);
    error_->setFont(callout);
    Appearance::showInTone(error_, Appearance::Tone::error);
    error_->hide();
    folders->addWidget(addFolder_, 0, Qt::AlignLeading);
    folders->addWidget(folderRow_);
    folders->addWidget(error_);
    section_->hide();
    connect(disclosure_, &QToolButton::toggled, this, [this](bool open) {
        disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        section_->setVisible(open);
        // The width is fixed, so opening or closing the section changes only the sheet's height.
        adjustSize();
    });
    connect(addFolder_, &QPushButton::clicked, this, &OnboardingSheet::addFolder);
    layout->addWidget(disclosure_, 0, Qt::AlignLeading);
    layout->addWidget(section_);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    close_ = new QPushButton(text("COMMON.CLOSE"), this);
    close_->setObjectName(QStringLiteral("onboardingClose"));
    close_->setDefault(true);
    connect(close_, &QPushButton::clicked, this, &OnboardingSheet::finish);
    footer->addWidget(close_);
    layout->addLayout(footer);
    // Needs the folder row and its label, so it runs once both are built.
    showFolder();
}

// QDialog sends its window's close request through reject() as well, so the empty body keeps the
// sheet open there too.
void OnboardingSheet::reject()
{
    // Escape does not end the welcome: only Close does, so closing always records it.
}

// Without a runtime or a default root the row disappears and its label is emptied.
void OnboardingSheet::showFolder()
{
    const auto root = runtime_ ? runtime_->defaultRoot() : std::nullopt;
    folderRow_->setVisible(root.has_value());
    folder_->setText(QString::fromStdString(root.value_or(std::string())));
}

void OnboardingSheet::addFolder()
{
    if (!runtime_ || !choose_) return;
    // The chooser is handed the present default folder. An empty answer ends the method with
    // nothing changed, an earlier error text included.
    const auto chosen = choose_(runtime_->defaultRoot());
    if (!chosen) return;
    auto path = runtime_->approveFolder(*chosen);
    std::optional<std::string> failure;
    // From here on a failure is only noted, so that the error label and the folder row are
    // refreshed on every outcome.
    if (!path) failure = path.error().description();
    if (path && runtime_->account()) {
        // The path that approveFolder() returned is stored as the default, not the one the chooser
        // gave. With no account this step is skipped and the approval alone counts as success.
        if (const auto stored = DesktopAgent::ApprovedFolders(runtime_->store()).setDefaultRoot(*path, *runtime_->account()); !stored)
            failure = stored.error().description();
        // Runs even when storing the default failed, because the folder itself was approved before
        // that.
        runtime_->reloadRoots();
    }
    // A success also hides and empties the error left by an earlier attempt.
    error_->setVisible(failure.has_value());
    error_->setText(QString::fromStdString(failure.value_or(std::string())));
    // Only a full success resets the workspace's place. If approval works but storing the default
    // fails, the error shows, the roots are reloaded and the place stays as it was.
    if (!failure) workspace_.setPlace({});
    // Asks the runtime again instead of showing the chosen path, so the row tells which default is
    // really in force.
    showFolder();
}

// The welcome is recorded before the dialog closes; without defaults it closes unrecorded. It has
// to end with accept(), since reject() does nothing here.
void OnboardingSheet::finish()
{
    if (defaults_) Onboarding::finish(*defaults_);
    accept();
}

} // namespace Korvane
