// The cloud projects view: its list of projects, creating and opening one.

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

// The plate under the page's progress indicator: window colour, rounded corners of 12.
class BusyPlate : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(palette().color(QPalette::Mid));
        painter.setBrush(palette().color(QPalette::Window));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// A row that leads to a page of its own: its children draw it, the row shows hover and focus.
class RowLink : public QAbstractButton {
public:
    explicit RowLink(QWidget* parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout() ? layout()->totalHeightForWidth(width) : -1; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!underMouse() && !hasFocus()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        auto shade = palette().color(QPalette::Highlight);
        shade.setAlphaF(hasFocus() ? 0.18f : 0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

// Titles stand on at most two lines, except where the page shows them whole (notes).
QListWidget* sectionList(QWidget* parent, const char* name, int titleLines = 2)
{
    auto* list = new QListWidget(parent);
    list->setItemDelegate(new ProjectRowDelegate(titleLines, list));
    // Rows wrap to the list's width, so a new width lays them out again.
    list->setResizeMode(QListView::Adjust);
    list->setObjectName(QString::fromLatin1(name));
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    return list;
}

} // namespace

CloudProjectsView::CloudProjectsView(NativeProjectsModel& model, ProjectChatActions chat, L10n& l10n, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , chat_(std::move(chat))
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
    auto* scroll = new QScrollArea(pages_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    page_ = new QWidget(scroll);
    page_->setObjectName(QStringLiteral("cloudProjectPage"));
    NativeReadableWidth::apply(*scroll);
    auto* sections = new QVBoxLayout(page_);
    auto* pageTop = new QHBoxLayout;
    auto* back = new QToolButton(page_);
    back->setIcon(symbolIcon("chevron.backward"));
    back->setText(local("DESKTOP_PROJECTS.TITLE"));
    back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, &CloudProjectsView::showList);
    pageTop->addWidget(back);
    pageTitle_ = sectionHeader(QString(), page_);
    pageTitle_->setObjectName(QStringLiteral("cloudProjectTitle"));
    auto titleFont = pageTitle_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    pageTitle_->setFont(titleFont);
    // At the leading edge whatever the name's own direction, so an Arabic page starts it at the right.
    pageTop->addWidget(pageTitle_);
    pageTop->addStretch(1);
    menu_ = new QToolButton(page_);
    menu_->setObjectName(QStringLiteral("projects.menu"));
    menu_->setIcon(symbolIcon("ellipsis.circle"));
    menu_->setToolTip(qt(l10n_.text("COMMON.EDIT")));
    menu_->setAccessibleName(menu_->toolTip());
    menu_->setPopupMode(QToolButton::InstantPopup);
    menu_->setMenu(new QMenu(menu_));
    pageTop->addWidget(menu_);
    sections->addLayout(pageTop);
    // The project's sections, or, while it is missing, the progress or the not-found view.
    detail_ = new QWidget(page_);
    detail_->setObjectName(QStringLiteral("cloudProjectDetail"));
    auto* body = new QVBoxLayout(detail_);
    body->setContentsMargins(0, 0, 0, 0);
    sections->addWidget(detail_);
    auto* loading = new QProgressBar(page_);
    loading->setRange(0, 0);
    loading->setTextVisible(false);
    loading->setFixedWidth(120);
    pageLoading_ = loading;
    pageLoading_->setObjectName(QStringLiteral("cloudProjectLoading"));
    sections->addWidget(pageLoading_, 0, Qt::AlignHCenter);
    notFound_ = new QWidget(page_);
    notFound_->setObjectName(QStringLiteral("cloudProjectNotFound"));
    auto* missing = new QVBoxLayout(notFound_);
    missing->setContentsMargins(0, 60, 0, 0);
    auto* missingSymbol = new QLabel(notFound_);
    showSymbol(missingSymbol, "folder.badge.questionmark", 48, QPalette::PlaceholderText);
    missingSymbol->setAlignment(Qt::AlignCenter);
    missing->addWidget(missingSymbol);
    auto* missingTitle = new QLabel(local("PROJECTS.NOT_FOUND"), notFound_);
    missingTitle->setAlignment(Qt::AlignCenter);
    auto missingFont = missingTitle->font();
    missingFont.setPointSizeF(missingFont.pointSizeF() * 1.3);
    missingFont.setBold(true);
    missingTitle->setFont(missingFont);
    missing->addWidget(missingTitle);
    sections->addWidget(notFound_);
    pageHeader_ = new QWidget(page_);
    pageHeader_->setObjectName(QStringLiteral("cloudProjectHeader"));
    auto* headerLines = new QVBoxLayout(pageHeader_);
    headerLines->setContentsMargins(0, 0, 0, 0);
    headerLines->setSpacing(6);
    body->addWidget(pageHeader_);
    pageError_ = errorLabel(page_);
    pageError_->setObjectName(QStringLiteral("cloudProjectError"));
    body->addWidget(pageError_);
    newChat_ = new QPushButton(symbolIcon("square.and.pencil"), local("DESKTOP_PROJECTS.NEW_CHAT"), page_);
    newChat_->setObjectName(QStringLiteral("projects.newChat"));
    newChat_->setMinimumHeight(44);
    connect(newChat_, &QPushButton::clicked, this, &CloudProjectsView::startChat);
    body->addWidget(newChat_, 0, Qt::AlignLeading);
    body->addWidget(sectionHeader(local("DESKTOP_PROJECTS.DIALOG.INSTRUCTIONS"), page_), 0, Qt::AlignLeading);
    // The instructions in at most six lines, leading to a page that shows them whole.
    auto* link = new RowLink(page_);
    link->setObjectName(QStringLiteral("projects.instructions"));
    link->setAccessibleName(local("DESKTOP_PROJECTS.DIALOG.INSTRUCTIONS"));
    auto* linkRow = new QHBoxLayout(link);
    linkRow->setContentsMargins(6, 6, 6, 6);
    instructions_ = new QLabel(link);
    instructions_->setWordWrap(true);
    instructions_->setTextFormat(Qt::PlainText);
    instructions_->setAttribute(Qt::WA_TransparentForMouseEvents);
    instructions_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    linkRow->addWidget(instructions_, 1);
    auto* chevron = new QLabel(link);
    showSymbol(chevron, layoutDirection() == Qt::RightToLeft ? "chevron.left" : "chevron.right", 12, QPalette::PlaceholderText);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    linkRow->addWidget(chevron, 0, Qt::AlignVCenter);
    connect(link, &QAbstractButton::clicked, this, [this] {
        const auto* project = shown_ ? model_.project(*shown_) : nullptr;
        if (!project || project->instructions.empty()) return;
        instructionsText_->setText(qt(project->instructions));
        pages_->setCurrentWidget(instructionsPage_);
    });
    instructionsLink_ = link;
    body->addWidget(link);
    noInstructions_ = secondary(local("PROJECTS.NO_INSTRUCTIONS"), page_);
    noInstructions_->setObjectName(QStringLiteral("projects.noInstructions"));
    body->addWidget(noInstructions_);
    body->addWidget(secondary(local("DESKTOP_PROJECTS.DIALOG.INSTRUCTIONS_HINT"), page_));
    myChatsTitle_ = sectionHeader(QString(), page_);
    body->addWidget(myChatsTitle_, 0, Qt::AlignLeading);
    auto* chatsLoading = new QProgressBar(page_);
    chatsLoading->setObjectName(QStringLiteral("projects.chatsLoading"));
    chatsLoading->setRange(0, 0);
    chatsLoading->setTextVisible(false);
    chatsLoading->setFixedWidth(80);
    chatsLoading_ = chatsLoading;
    body->addWidget(chatsLoading_, 0, Qt::AlignLeading);
    myChats_ = sectionList(page_, "projects.myChats");
    connect(myChats_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const auto id = item->data(Qt::UserRole).toString().toStdString();
        if (!id.empty()) openChat(id);
    });
    myChats_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(myChats_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showChatMenu(myChats_, at); });
    body->addWidget(myChats_);
    body->addWidget(sectionHeader(local("PROJECTS.FILES.TITLE"), page_), 0, Qt::AlignLeading);
    files_ = sectionList(page_, "projects.files");
    body->addWidget(files_);
    addFile_ = new QPushButton(symbolIcon("plus"), local("PROJECTS.FILES.ADD"), page_);
    addFile_->setObjectName(QStringLiteral("projects.addFile"));
    addFile_->setMinimumHeight(44);
    connect(addFile_, &QPushButton::clicked, this, &CloudProjectsView::openFilePicker);
    body->addWidget(addFile_, 0, Qt::AlignLeading);
    body->addWidget(secondary(local("PROJECTS.FILES.HINT"), page_));
    body->addWidget(sectionHeader(local("PROJECTS.ASSISTANTS.TITLE"), page_), 0, Qt::AlignLeading);
    assistants_ = sectionList(page_, "projects.assistants");
    body->addWidget(assistants_);
    assistantsHint_ = secondary(local("PROJECTS.ASSISTANTS.EMPTY_HINT"), page_);
    body->addWidget(assistantsHint_);
    body->addWidget(sectionHeader(local("PROJECTS.NOTES.TITLE"), page_), 0, Qt::AlignLeading);
    notes_ = sectionList(page_, "projects.notes", 0);
    connect(notes_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const auto id = item->data(Qt::UserRole).toString().toStdString();
        const auto* project = shown_ ? model_.project(*shown_) : nullptr;
        if (!project || !noteList_) return;
        const auto found = std::ranges::find(*noteList_, id, &PersonalKnowledgeNote::id);
        if (found == noteList_->end()) return;
        if (project->supervised) openNote(id);
        else openNoteEditor(*found, project->id);
    });
    notes_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(notes_, &QWidget::customContextMenuRequested, this, &CloudProjectsView::showNoteMenu);
    auto* notesLoading = new QProgressBar(page_);
    notesLoading->setObjectName(QStringLiteral("projects.notesLoading"));
    notesLoading->setRange(0, 0);
    notesLoading->setTextVisible(false);
    notesLoading->setFixedWidth(80);
    notesLoading_ = notesLoading;
    body->addWidget(notesLoading_, 0, Qt::AlignLeading);
    body->addWidget(notes_);
    body->addWidget(secondary(local("PROJECTS.NOTES.HINT"), page_));
    addNote_ = new QPushButton(symbolIcon("plus"), local("PROJECTS.NOTES.ADD"), page_);
    addNote_->setObjectName(QStringLiteral("projects.addNote"));
    addNote_->setMinimumHeight(44);
    connect(addNote_, &QPushButton::clicked, this, [this] {
        if (!shown_) return;
        PersonalKnowledgeNote fresh;
        fresh.source = "manual";
        openNoteEditor(std::move(fresh), *shown_);
    });
    body->addWidget(addNote_, 0, Qt::AlignLeading);
    sharedTitle_ = sectionHeader(local("PROJECTS.SHARED_CHATS.TITLE"), page_);
    body->addWidget(sharedTitle_, 0, Qt::AlignLeading);
    sharedChats_ = sectionList(page_, "projects.sharedChats");
    connect(sharedChats_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const auto* project = shown_ ? model_.project(*shown_) : nullptr;
        if (!project) return;
        const auto id = item->data(Qt::UserRole).toString().toStdString();
        const auto found = std::ranges::find(project->sharedChats, id, &ProjectSharedChat::chatId);
        if (found != project->sharedChats.end()) openSharedChat(*found);
    });
    sharedChats_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sharedChats_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showChatMenu(sharedChats_, at); });
    body->addWidget(sharedChats_);
    sharedHint_ = secondary(local("PROJECTS.SHARED_CHATS.HINT"), page_);
    sharedHint_->setObjectName(QStringLiteral("projects.sharedChatsHint"));
    body->addWidget(sharedHint_);
    sections->addStretch(1);
    scroll->setWidget(page_);
    pages_->addWidget(scroll);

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
        if (index == 1 && lastPage_ > 1) load();
        lastPage_ = index;
        placeBusyOverlay();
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

    // A progress indicator on a rounded plate, centred over the page while it takes no input.
    auto* overlay = new BusyPlate(this);
    overlay->setObjectName(QStringLiteral("cloudProjectBusy"));
    auto* plate = new QVBoxLayout(overlay);
    auto* spinner = new QProgressBar(overlay);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(80);
    plate->addWidget(spinner);
    overlay->adjustSize();
    overlay->hide();
    busyOverlay_ = overlay;

    connect(&model_, &NativeProjectsModel::changed, this, [this] {
        refreshList();
        refreshPage();
    });
    refreshList();
}

void CloudProjectsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!fileService_ && makeFiles_) fileService_ = makeFiles_(this);
    // Showing the list always reads the overview again; a project's page its chats and notes too.
    model_.load();
    if (pages_->currentIndex() == 1) load();
    if (pages_->currentIndex() == 2) loadSharedChat();
}

void CloudProjectsView::reloadProject()
{
    // The overview first, then the page: a project it no longer holds shows as not found.
    model_.load([guard = QPointer<CloudProjectsView>(this), shown = shown_] {
        if (guard && shown && guard->shown_ == shown) guard->load();
    });
}

void CloudProjectsView::openNote(const std::string& noteId)
{
    if (!noteList_) return;
    const auto found = std::ranges::find(*noteList_, noteId, &PersonalKnowledgeNote::id);
    if (found == noteList_->end()) return;
    if (noteReader_) noteReader_->close();
    auto* reader = new QDialog(this);
    reader->setObjectName(QStringLiteral("projects.noteReader"));
    reader->setWindowTitle(qt(found->title));
    reader->setMinimumSize(520, 520);
    reader->resize(560, 600);
    auto* layout = new QVBoxLayout(reader);
    auto* top = new QHBoxLayout;
    top->addWidget(sectionHeader(qt(found->title), reader), 1);
    // Escape closes the reader as this button does.
    auto* close = new QPushButton(qt(l10n_.text("COMMON.CLOSE")), reader);
    close->setObjectName(QStringLiteral("projects.noteReaderClose"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, reader, &QDialog::reject);
    top->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(top);
    auto* scroll = new QScrollArea(reader);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QLabel(qt(found->content), scroll);
    content->setObjectName(QStringLiteral("noteReaderContent"));
    content->setWordWrap(true);
    content->setTextFormat(Qt::PlainText);
    content->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    content->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    content->setMargin(8);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    reader->setAttribute(Qt::WA_DeleteOnClose);
    noteReader_ = reader;
    reader->open();
}

void CloudProjectsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeBusyOverlay();
}

void CloudProjectsView::placeBusyOverlay()
{
    if (!busyOverlay_) return;
    const bool shown = pages_->currentIndex() == 1 && shown_ && model_.project(*shown_) && (model_.busy() || working_);
    busyOverlay_->setVisible(shown);
    if (!shown) return;
    busyOverlay_->move((width() - busyOverlay_->width()) / 2, (height() - busyOverlay_->height()) / 2);
    busyOverlay_->raise();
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
    chats_.reset();
    noteList_.reset();
    error_.reset();
    pages_->setCurrentIndex(1);
    refreshPage();
    load();
}

} // namespace Korvane
