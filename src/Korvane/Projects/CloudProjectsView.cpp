// The cloud projects view: its list of projects, creating and opening one, and a shared chat read.

#include "Korvane/Projects/CloudProjectsView.h"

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

    listPage_ = new NativeProjectsView(
        model_,
        [this]() -> NativeFileService* {
            if (!fileService_ && makeFiles_) fileService_ = makeFiles_(this);
            return fileService_;
        },
        std::move(chat), l10n_, pages_);
    connect(listPage_, &NativeProjectsView::projectChosen, this, &CloudProjectsView::openProject);
    pages_->addWidget(listPage_);

    // A project's page, made by the list with the file library and the chat hooks it was given.
    page_ = listPage_->projectPage(pages_);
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
    // The list shown again reads the overview again, as when the whole view appears.
    model_.load();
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
