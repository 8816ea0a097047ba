// The cloud projects view: its list of projects, creating and opening one, and a shared chat read.

#include "Korvane/Projects/CloudProjectsView.h"
#include "Korvane/Projects/ProjectRowDelegate.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/NativeReadableWidth.h"
#include "Korvane/Widgets/SectionHeader.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopCore/TextMeasures.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include "CloudProjectsParts.h"

namespace Korvane {

namespace {

// A prompt's bubble: as wide as its longest line with the padding, narrower (wrapping) only when the row is.
class PromptBubble : public QLabel {
public:
    using QLabel::QLabel;
    QSize sizeHint() const override
    {
        const QSize wrapped = QLabel::sizeHint();
        const int padding = 2 * 14 + contentsMargins().left() + contentsMargins().right() + 2;
        const int width = fontMetrics().boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::TextExpandTabs, text()).width() + padding;
        return {width, std::max(wrapped.height(), heightForWidth(width))};
    }
};

} // namespace

CloudProjectsView::CloudProjectsView(NativeProjectsModel& model, ProjectChatActions chat, L10n& l10n, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , l10n_(l10n)
{
    setObjectName(QStringLiteral("cloudProjects"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);

    listPage_ = new QWidget(pages_);
    // The list keeps a readable width, centred; what stands above it keeps the same column.
    auto* listScreen = new QVBoxLayout(listPage_);
    auto* list = NativeReadableWidth::column(*listScreen, listPage_);
    auto* top = new QHBoxLayout;
    auto* title = sectionHeader(QString(), listPage_);
    NativeNavigationTitle{"DESKTOP_PROJECTS.TITLE", "Projects"}.apply(*listPage_, title, l10n_);
    top->addWidget(title, 1);
    new_ = new QToolButton(listPage_);
    new_->setObjectName(QStringLiteral("projects.new"));
    new_->setIcon(symbolIcon("plus"));
    new_->setText(local("DESKTOP_PROJECTS.NEW_PROJECT"));
    new_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(new_, &QToolButton::clicked, this, &CloudProjectsView::createProject);
    // A load in progress, the first or a refresh of a loaded overview.
    listProgress_ = new QProgressBar(listPage_);
    listProgress_->setObjectName(QStringLiteral("cloudProjectsProgress"));
    listProgress_->setRange(0, 0);
    listProgress_->setTextVisible(false);
    listProgress_->setFixedWidth(80);
    top->insertWidget(1, listProgress_);
    top->addWidget(new_);
    list->addLayout(top);
    list->addWidget(secondary(local("PROJECTS.INTRO"), listPage_));
    status_ = new QLabel(listPage_);
    status_->setObjectName(QStringLiteral("cloudProjectsStatus"));
    status_->setWordWrap(true);
    list->addWidget(status_);
    listRetry_ = new QPushButton(qt(l10n.text("DOCUMENTATIE.PERSONAL.RETRY")), listPage_);
    listRetry_->setObjectName(QStringLiteral("cloudProjectsRetry"));
    connect(listRetry_, &QPushButton::clicked, this, [this] { model_.load(); });
    list->addWidget(listRetry_, 0, Qt::AlignLeading);
    list_ = new QListWidget(listPage_);
    list_->setObjectName(QStringLiteral("cloudProjectsList"));
    list_->setIconSize(QSize(20, 20));
    list_->setItemDelegate(new ProjectRowDelegate(2, list_));
    // Rows wrap to the list's width, so a new width lays them out again.
    list_->setResizeMode(QListView::Adjust);
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const auto id = item->data(Qt::UserRole).toString();
        if (!id.isEmpty()) openProject(id.toStdString());
    });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const auto id = item->data(Qt::UserRole).toString();
        if (!id.isEmpty()) openProject(id.toStdString());
    });
    NativeReadableWidth::apply(*list_);
    listScreen->addWidget(list_, 1);
    pages_->addWidget(listPage_);

    // A project's page.
    page_ = new NativeProjectDetailView(
        model_,
        [this]() -> NativeFileService* {
            if (!fileService_ && makeFiles_) fileService_ = makeFiles_(this);
            return fileService_;
        },
        std::move(chat), l10n_, pages_);
    connect(page_, &NativeProjectDetailView::dismissed, this, &CloudProjectsView::showList);
    connect(page_, &NativeProjectDetailView::instructionsRequested, this, [this](const QString& instructions) {
        instructionsText_->setText(instructions);
        pages_->setCurrentWidget(instructionsPage_);
    });
    connect(page_, &NativeProjectDetailView::sharedChatRequested, this, &CloudProjectsView::openSharedChat);
    pages_->addWidget(page_);

    // A shared chat, read only.
    auto* chatScroll = new QScrollArea(pages_);
    sharedChatScroll_ = chatScroll;
    chatScroll->setWidgetResizable(true);
    chatScroll->setFrameShape(QFrame::NoFrame);
    // The reading column, at most 760 wide, sits in the middle of a wider window.
    chatScroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    connect(chatScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildVisibleTurns(); });
    sharedChatPage_ = new QWidget(chatScroll);
    sharedChatPage_->setObjectName(QStringLiteral("cloudSharedChat"));
    sharedChatPage_->setMaximumWidth(760);
    auto* chatLayout = new QVBoxLayout(sharedChatPage_);
    chatLayout->setSpacing(20);
    auto* chatTop = new QHBoxLayout;
    auto* chatBack = new QToolButton(sharedChatPage_);
    chatBack->setIcon(symbolIcon("chevron.backward"));
    chatBack->setAutoRaise(true);
    connect(chatBack, &QToolButton::clicked, this, [this] { pages_->setCurrentIndex(1); });
    connect(pages_, &QStackedWidget::currentChanged, this, [this](int index) {
        // Back on the project's page from one of its own pages: the page appears again and reloads.
        if (index == 1 && lastPage_ > 1) page_->load();
        lastPage_ = index;
    });
    chatTop->addWidget(chatBack);
    sharedChatTitle_ = sectionHeader(QString(), sharedChatPage_);
    chatTop->addWidget(sharedChatTitle_, 1);
    chatLayout->addLayout(chatTop);
    turns_ = new QVBoxLayout;
    turns_->setSpacing(20);
    chatLayout->addLayout(turns_);
    chatLayout->addStretch(1);
    chatScroll->setWidget(sharedChatPage_);
    pages_->addWidget(chatScroll);

    // The project's instructions whole, selectable.
    auto* instructionsScroll = new QScrollArea(pages_);
    instructionsScroll->setWidgetResizable(true);
    instructionsScroll->setFrameShape(QFrame::NoFrame);
    auto* whole = new QWidget(instructionsScroll);
    whole->setObjectName(QStringLiteral("cloudProjectInstructions"));
    auto* wholeLayout = new QVBoxLayout(whole);
    auto* wholeTop = new QHBoxLayout;
    auto* wholeBack = new QToolButton(whole);
    wholeBack->setIcon(symbolIcon("chevron.backward"));
    wholeBack->setAutoRaise(true);
    connect(wholeBack, &QToolButton::clicked, this, [this] { pages_->setCurrentIndex(1); });
    wholeTop->addWidget(wholeBack);
    wholeTop->addWidget(sectionHeader(local("DESKTOP_PROJECTS.DIALOG.INSTRUCTIONS"), whole), 1);
    wholeLayout->addLayout(wholeTop);
    instructionsText_ = new QLabel(whole);
    instructionsText_->setObjectName(QStringLiteral("instructionsText"));
    instructionsText_->setWordWrap(true);
    instructionsText_->setTextFormat(Qt::PlainText);
    instructionsText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    instructionsText_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    wholeLayout->addWidget(instructionsText_);
    wholeLayout->addStretch(1);
    instructionsScroll->setWidget(whole);
    instructionsPage_ = instructionsScroll;
    pages_->addWidget(instructionsScroll);

    connect(&model_, &NativeProjectsModel::changed, this, &CloudProjectsView::refreshList);
    refreshList();
}

void CloudProjectsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!fileService_ && makeFiles_) fileService_ = makeFiles_(this);
    // Showing the list always reads the overview again; a project's page its chats and notes too.
    model_.load();
    if (pages_->currentIndex() == 1) page_->load();
    if (pages_->currentIndex() == 2) loadSharedChat();
}

void CloudProjectsView::reloadProject()
{
    // The overview first, then the page: a project it no longer holds shows as not found.
    model_.load([guard = QPointer<CloudProjectsView>(this), shown = shown_] {
        if (guard && shown && guard->shown_ == shown) guard->page_->load();
    });
}

void CloudProjectsView::refreshList()
{
    new_->setEnabled(model_.loaded() && !model_.busy());
    QString status;
    bool failed = false;
    if (!model_.available()) {
        status = local("PROJECTS.UNAVAILABLE");
    } else if (model_.loadFailed()) {
        status = local("DESKTOP_PROJECTS.ERRORS.LOAD");
        failed = true;
    } else if (model_.error()) {
        status = qt(*model_.error());
        failed = true;
    }
    listProgress_->setVisible(model_.available() && model_.loading());
    listRetry_->setVisible(model_.available() && model_.loadFailed());
    status_->setText(status);
    if (failed) {
        status_->setForegroundRole(QPalette::WindowText);
        Appearance::showInTone(status_, Appearance::Tone::error);
    } else {
        Appearance::showInRole(status_, QPalette::PlaceholderText);
    }
    status_->setVisible(!status.isEmpty());
    list_->clear();
    if (!model_.loaded() || model_.loadFailed()) return;
    const auto addProject = [this](const Project& project) {
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, qt(project.id));
        const auto line = projectLine(project);
        item->setText(line.isEmpty() ? qt(project.name) : qt(project.name) + QStringLiteral("\n") + line);
        if (project.due) item->setData(ProjectRowDelegate::dueRole, local("PROJECTS.RHYTHM.DUE"));
        const auto members = project.memberNames();
        item->setIcon(symbolIcon(project.supervised ? "eye" : project.isOwner && members.empty() ? "folder" : "folder.badge.person.crop"));
        item->setData(Qt::AccessibleTextRole, qt(project.name));
    };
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
    for (const auto& project : model_.projects()) addProject(project);
    if (!model_.supervised().empty()) {
        sectionText(local("PROJECTS.SUPERVISED.TITLE"), true);
        for (const auto& project : model_.supervised()) addProject(project);
        sectionText(local("PROJECTS.SUPERVISED.HINT"), false);
    }
}

void CloudProjectsView::createProject()
{
    if (editor_ || !model_.loaded() || model_.busy()) return;
    model_.setError(std::nullopt);
    editor_ = new NativeProjectEditor(model_, std::nullopt, l10n_, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->open();
}

void CloudProjectsView::openProject(const std::string& projectId)
{
    shown_ = projectId;
    page_->showProject(projectId);
    pages_->setCurrentIndex(1);
    page_->load();
}

void CloudProjectsView::showList()
{
    shown_.reset();
    // The page forgets its project: a late reply to it changes nothing.
    page_->showProject(std::string());
    pages_->setCurrentIndex(0);
}

void CloudProjectsView::openSharedChat(const ProjectSharedChat& shared)
{
    if (!shown_) return;
    sharedShown_ = shared;
    sharedContent_.reset();
    sharedError_.reset();
    pages_->setCurrentIndex(2);
    loadSharedChat();
}

void CloudProjectsView::loadSharedChat()
{
    if (!shown_ || !sharedShown_) return;
    // What was read before stays until the new reply; only the newest request's reply is taken in.
    sharedError_.reset();
    const auto request = ++sharedRequest_;
    showSharedChat();
    model_.sharedChat(sharedShown_->chatId, *shown_,
                      [guard = QPointer<CloudProjectsView>(this), request](NativeProjectsModel::Result<ProjectSharedChatContent> content) {
                          if (!guard || request != guard->sharedRequest_) return;
                          if (content) guard->sharedContent_ = std::move(*content);
                          else guard->sharedError_ = projectsErrorText(content.error());
                          guard->showSharedChat();
                      });
}

void CloudProjectsView::showSharedChat()
{
    if (!sharedShown_) return;
    auto* page = sharedChatPage_;
    while (auto* item = turns_->takeAt(0)) {
        // Later, not now: the retry button being pressed may be among them.
        const auto drop = [](QWidget* widget) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        };
        if (auto* widget = item->widget()) drop(widget);
        if (auto* row = item->layout())
            while (auto* inner = row->takeAt(0)) {
                if (auto* widget = inner->widget()) drop(widget);
                delete inner;
            }
        delete item;
    }
    const auto& chat = sharedContent_ ? sharedContent_->chat : *sharedShown_;
    sharedChatTitle_->setText(qt(NativeChatSummary::displayTitle(chat.title)));
    // Who shared it, beside the eye: the page only reads.
    auto* header = new QWidget(page);
    header->setObjectName(QStringLiteral("sharedChatHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(6);
    auto* eye = new QLabel(header);
    showSymbol(eye, "eye", 14, QPalette::PlaceholderText);
    headerRow->addWidget(eye, 0, Qt::AlignTop);
    headerRow->addWidget(secondary(local("PROJECTS.SHARE.SHARED_BY", {{"name", chat.owner}}) + QStringLiteral(" ") + local("PROJECTS.SHARED_CHATS.HINT"), header),
                         1);
    turns_->addWidget(header);
    if (sharedError_) {
        auto* failed = errorLabel(page);
        failed->setObjectName(QStringLiteral("sharedChatError"));
        failed->setText(qt(*sharedError_));
        failed->show();
        turns_->addWidget(failed);
        sharedRetry_ = new QPushButton(qt(l10n_.text("DOCUMENTATIE.PERSONAL.RETRY")), page);
        sharedRetry_->setObjectName(QStringLiteral("sharedChatRetry"));
        connect(sharedRetry_, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, &CloudProjectsView::loadSharedChat); });
        auto* retryRow = new QHBoxLayout;
        retryRow->addWidget(sharedRetry_);
        retryRow->addStretch(1);
        turns_->addLayout(retryRow);
        return;
    }
    if (!sharedContent_) {
        auto* progress = new QProgressBar(page);
        progress->setObjectName(QStringLiteral("sharedChatLoading"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedWidth(120);
        auto* centred = new QHBoxLayout;
        centred->addStretch(1);
        centred->addWidget(progress);
        centred->addStretch(1);
        turns_->addLayout(centred);
        return;
    }
    if (sharedContent_->messages.empty()) turns_->addWidget(secondary(qt(l10n_.text("COMMON.NO_RESULTS")), page));
    sharedBuilt_ = 0;
    buildVisibleTurns();
}

void CloudProjectsView::buildVisibleTurns()
{
    if (!sharedContent_ || sharedError_) return;
    auto* page = sharedChatPage_;
    const auto* bar = sharedChatScroll_->verticalScrollBar();
    const auto& messages = sharedContent_->messages;
    // A long chat makes its rows only as the reader nears the end of what is built.
    if (sharedBuilt_ > 0 && bar->maximum() > 0 && bar->value() < bar->maximum() - sharedChatScroll_->viewport()->height()) return;
    const auto until = std::min(messages.size(), sharedBuilt_ + turnsPerBatch);
    for (; sharedBuilt_ < until; ++sharedBuilt_) {
        const auto& message = messages[sharedBuilt_];
        if (!message.prompt.empty()) {
            auto* bubble = new PromptBubble(qt(message.prompt), page);
            bubble->setObjectName(QStringLiteral("sharedChatPrompt"));
            bubble->setTextFormat(Qt::PlainText);
            bubble->setWordWrap(true);
            bubble->setTextInteractionFlags(Qt::TextSelectableByMouse);
            bubble->setStyleSheet(QStringLiteral("background: palette(highlight); color: white; border-radius: 18px; padding: 14px;"));
            // The bubble is as wide as its text; the space before it takes the rest, never less than 32.
            auto* row = new QHBoxLayout;
            row->addSpacing(32);
            row->addStretch(1);
            row->addWidget(bubble);
            turns_->addLayout(row);
        }
        if (!message.response.empty()) {
            auto* answer = new QLabel(qt(message.response), page);
            answer->setObjectName(QStringLiteral("sharedChatResponse"));
            answer->setWordWrap(true);
            answer->setTextFormat(Qt::PlainText);
            answer->setTextInteractionFlags(Qt::TextSelectableByMouse);
            turns_->addWidget(answer);
        }
    }
    // Rows that do not yet fill the view leave nothing to scroll by: build on once they are laid out.
    if (sharedBuilt_ < messages.size()) QTimer::singleShot(0, this, [guard = QPointer(this)] {
        if (guard && guard->sharedChatScroll_->verticalScrollBar()->maximum() == 0) guard->buildVisibleTurns();
    });
}

} // namespace Korvane
