// How the cloud projects list lays out its header, its rows and sections, and opens a new project.

#include "Korvane/Projects/NativeProjectsView.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Projects/NativeProjectDetailView.h"
#include "Korvane/Projects/ProjectRowDelegate.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/NativeReadableWidth.h"
#include "Korvane/Widgets/SectionHeader.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include "CloudProjectsParts.h"

namespace Korvane {

NativeProjectsView::NativeProjectsView(NativeProjectsModel& model, FileProvider files, ProjectChatActions chat,
                                       L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), files_(std::move(files)), chat_(std::move(chat)), l10n_(l10n)
{
    setObjectName(QStringLiteral("cloudProjectsPage"));
    // The list keeps a readable width, centred; what stands above it keeps the same column.
    auto* screen = new QVBoxLayout(this);
    auto* column = NativeReadableWidth::column(*screen, this);
    auto* top = new QHBoxLayout;
    auto* title = sectionHeader(QString(), this);
    NativeNavigationTitle{"DESKTOP_PROJECTS.TITLE", "Projects"}.apply(*this, title, l10n_);
    top->addWidget(title, 1);
    new_ = new QToolButton(this);
    new_->setObjectName(QStringLiteral("projects.new"));
    new_->setIcon(symbolIcon("plus"));
    new_->setText(local("DESKTOP_PROJECTS.NEW_PROJECT"));
    new_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(new_, &QToolButton::clicked, this, &NativeProjectsView::newProjectAction);
    top->addWidget(new_);
    column->addLayout(top);
    projectsHeader(*column);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("cloudProjectsList"));
    list_->setIconSize(QSize(20, 20));
    // The name whole; the second line as its case allows (below).
    list_->setItemDelegate(new ProjectRowDelegate(0, list_));
    // Rows wrap to the list's width, so a new width lays them out again.
    list_->setResizeMode(QListView::Adjust);
    const auto choose = [this](QListWidgetItem* item) {
        const auto id = item->data(Qt::UserRole).toString();
        if (!id.isEmpty()) Q_EMIT projectChosen(id.toStdString());
    };
    connect(list_, &QListWidget::itemActivated, this, choose);
    connect(list_, &QListWidget::itemClicked, this, choose);
    NativeReadableWidth::apply(*list_);
    screen->addWidget(list_, 1);

    // The list's refresh key reads the overview again, as showing it does. Ctrl+R, where the
    // platform counts it as refresh too, stays the surrounding hub's: its refresh button reloads
    // this list as well, and a second binding would leave the key ambiguous and doing nothing.
    auto keys = QKeySequence::keyBindings(QKeySequence::Refresh);
    keys.removeAll(QKeySequence(Qt::CTRL | Qt::Key_R));
    auto* reload = new QShortcut(this);
    reload->setKeys(keys);
    reload->setContext(Qt::WidgetWithChildrenShortcut);
    connect(reload, &QShortcut::activated, this, [this] { model_.load(); });

    connect(&model_, &NativeProjectsModel::changed, this, &NativeProjectsView::refresh);
    refresh();
}

NativeProjectDetailView* NativeProjectsView::projectPage(QWidget* parent) const
{
    return new NativeProjectDetailView(model_, files_, chat_, l10n_, parent);
}

void NativeProjectsView::projectsHeader(QVBoxLayout& column)
{
    auto* intro = secondary(local("PROJECTS.INTRO"), this);
    intro->setFont(calloutFont(intro->font()));
    column.addWidget(intro);
    unavailable_ = secondary(local("PROJECTS.UNAVAILABLE"), this);
    unavailable_->setObjectName(QStringLiteral("cloudProjectsUnavailable"));
    column.addWidget(unavailable_);
    // A load in progress, the first or a refresh of a loaded overview.
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("cloudProjectsProgress"));
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(80);
    column.addWidget(progress_, 0, Qt::AlignLeading);
    // The load's failure with its retry, or else the model's error: both in red.
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("cloudProjectsStatus"));
    error_->setWordWrap(true);
    error_->setForegroundRole(QPalette::WindowText);
    Appearance::showInTone(error_, Appearance::Tone::error);
    column.addWidget(error_);
    retry_ = new QPushButton(qt(l10n_.text("DOCUMENTATIE.PERSONAL.RETRY")), this);
    retry_->setObjectName(QStringLiteral("cloudProjectsRetry"));
    connect(retry_, &QPushButton::clicked, this, [this] { model_.load(); });
    column.addWidget(retry_, 0, Qt::AlignLeading);
}

void NativeProjectsView::refresh()
{
    new_->setEnabled(model_.loaded() && !model_.busy());
    unavailable_->setVisible(!model_.available());
    progress_->setVisible(model_.loading());
    retry_->setVisible(model_.loadFailed());
    // While the overview failed its error stands alone: the model's own waits until it is read.
    const QString error = model_.loadFailed() ? local("DESKTOP_PROJECTS.ERRORS.LOAD") : model_.error() ? qt(*model_.error()) : QString();
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
    list_->clear();
    if (!model_.loaded() || model_.loadFailed()) return;
    // A section's header and footer: texts of the list in the secondary colour, not rows to choose.
    const auto sectionText = [this](const QString& text, bool header) {
        auto* item = new QListWidgetItem(text, list_);
        item->setFlags(Qt::NoItemFlags);
        item->setForeground(list_->palette().brush(QPalette::PlaceholderText));
        auto font = header ? list_->font() : captionFont(list_->font());
        if (header) font.setBold(true);
        item->setFont(font);
    };
    if (model_.projects().empty()) {
        auto* empty = new QListWidgetItem(local("DESKTOP_PROJECTS.EMPTY_TITLE") + QStringLiteral("\n") + local("PROJECTS.EMPTY_MESSAGE"), list_);
        empty->setFlags(Qt::ItemIsEnabled);
        empty->setData(ProjectRowDelegate::emptyStateRole, QStringLiteral("folder"));
        empty->setData(Qt::AccessibleTextRole, empty->text());
    }
    for (const auto& project : model_.projects()) projectRow(project);
    if (!model_.supervised().empty()) {
        sectionText(local("PROJECTS.SUPERVISED.TITLE"), true);
        for (const auto& project : model_.supervised()) projectRow(project);
        sectionText(local("PROJECTS.SUPERVISED.HINT"), false);
    }
}

void NativeProjectsView::projectRow(const Project& project)
{
    auto* item = new QListWidgetItem(list_);
    item->setData(Qt::UserRole, qt(project.id));
    item->setData(ProjectRowDelegate::identifierRole, QStringLiteral("projects.project"));
    const auto line = projectLine(project);
    item->setText(line.isEmpty() ? qt(project.name) : qt(project.name) + QStringLiteral("\n") + line);
    // An owned project's shared names stand on one line; the other second lines are whole.
    item->setData(ProjectRowDelegate::captionLinesRole, !project.supervised && project.isOwner ? 1 : 0);
    if (project.due) item->setData(ProjectRowDelegate::dueRole, local("PROJECTS.RHYTHM.DUE"));
    const char* symbol = project.supervised                                 ? "eye"
                         : project.isOwner && project.memberNames().empty() ? "folder"
                                                                            : "folder.badge.person.crop";
    item->setIcon(symbolIcon(symbol));
    item->setData(ProjectRowDelegate::symbolRole, QString::fromLatin1(symbol));
    item->setData(Qt::AccessibleTextRole, qt(project.name));
}

void NativeProjectsView::newProjectAction()
{
    if (sheet_ || !model_.loaded() || model_.busy()) return;
    model_.setError(std::nullopt);
    // A fresh id each time: every opening builds a new editor with a fresh draft.
    editor_ = ProjectEditorContext{QUuid::createUuid(), std::nullopt};
    sheet_ = new NativeProjectEditor(model_, editor_->project, l10n_, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet_, &QObject::destroyed, this, [this] { editor_.reset(); });
    sheet_->open();
}

} // namespace Korvane
