// One cloud project's page: its sections, its menu and confirmations, and what its rows do.

#include "Korvane/Projects/NativeProjectDetailView.h"

#include "Korvane/Projects/CloudProjectNoteEditor.h"
#include "Korvane/Projects/NativeProjectDetailRows.h"
#include "Korvane/Projects/ProjectShareLabel.h"
#include "Korvane/Projects/ProjectRowDelegate.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/ChatData/NativeChatSummary.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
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
    // The rectangle is pulled in by half a pixel so the one-pixel outline falls on whole pixels: a
    // plate 100 wide is stroked from 0.5 to 99.5, which covers exactly its first and last pixel
    // columns and clips neither.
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
    // A bare QAbstractButton has neither look nor contents, so whoever creates the row must give
    // it a layout. WA_Hover makes Qt repaint it when the pointer enters or leaves; paintEvent()
    // relies on that to show and clear the shade.
    explicit RowLink(QWidget* parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    }
    // This and the next three answers come from the row's layout, so a wrapping label inside makes
    // the row taller as the page narrows. With no layout they give an invalid size or -1, which Qt
    // reads as no preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout() ? layout()->totalHeightForWidth(width) : -1; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // At rest nothing is drawn and the page shows through. Focus is stronger than hover: a row
        // with both gets 0.18, not 0.08, so the keyboard position stays visible under the pointer.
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
    // Lists made here never scroll by themselves: the scroll bar is off and the page around them
    // scrolls. Whoever fills one must therefore settle its height afterwards, as myChatsSection()
    // does with fitHeight().
    auto* list = new QListWidget(parent);
    // A view does not own its delegate, so the delegate is made a child of the list and is
    // destroyed with it.
    list->setItemDelegate(new ProjectRowDelegate(titleLines, list));
    // Rows wrap to the list's width, so a new width lays them out again.
    list->setResizeMode(QListView::Adjust);
    list->setObjectName(QString::fromLatin1(name));
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    return list;
}

// A chat's day and abbreviated month, as its row on the page shows it.
QString chatDate(std::chrono::system_clock::time_point when)
{
    // The stored instant is cut to milliseconds and then read in the user's time zone, so the day
    // can differ from the UTC one: 23:30 UTC on 3 May shows as "4 May" two hours east, with an
    // English locale.
    const auto moment = QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count());
    return QLocale().toString(moment.toLocalTime(), QStringLiteral("d MMM"));
}

} // namespace

// Builds every section once; later changes only show, hide or refill them through refreshPage().
// The page starts without data: showProject() names the project and load() fetches its chats and
// notes. The model is held by reference and must outlive the page.
NativeProjectDetailView::NativeProjectDetailView(NativeProjectsModel& model, FileProvider files, ProjectChatActions chat, L10n& l10n, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , fileProvider_(std::move(files))
    , chat_(std::move(chat))
    , l10n_(l10n)
{
    setObjectName(QStringLiteral("cloudProjectPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    page_ = new QWidget(scroll);
    NativeReadableWidth::apply(*scroll);
    auto* sections = new QVBoxLayout(page_);
    auto* pageTop = new QHBoxLayout;
    auto* back = new QToolButton(page_);
    back->setIcon(symbolIcon("chevron.backward"));
    back->setText(local("DESKTOP_PROJECTS.TITLE"));
    back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back->setAutoRaise(true);
    // Going back is only signalled here; whoever shows the page takes it away. Deleting or leaving
    // the project ends with the same signal.
    connect(back, &QToolButton::clicked, this, &NativeProjectDetailView::dismissed);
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
    // The menu stays empty until detailPage() fills it, because its entries depend on the user's
    // rights in the project shown.
    menu_->setMenu(new QMenu(menu_));
    pageTop->addWidget(menu_);
    sections->addLayout(pageTop);
    // The project's sections, or, while it is missing, the progress or the not-found view.
    detail_ = new QWidget(page_);
    detail_->setObjectName(QStringLiteral("cloudProjectDetail"));
    // Many widgets below are created on page_ but added to this layout, which moves them under
    // detail_. That is why hiding or disabling detail_ reaches all sections at once, while the
    // back button, title and menu in the top row stay outside it.
    auto* body = new QVBoxLayout(detail_);
    body->setContentsMargins(0, 0, 0, 0);
    sections->addWidget(detail_);
    auto* loading = new QProgressBar(page_);
    // A range from 0 to 0 turns a Qt progress bar into a moving indicator without a percentage;
    // the other bars on this page use it the same way.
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
    // headerSection() casts this layout back to QVBoxLayout when it refills the header, so the
    // type must stay the same.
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
    connect(newChat_, &QPushButton::clicked, this, &NativeProjectDetailView::startChat);
    // The leading alignment keeps the button at its natural width; without it the column would
    // stretch it across the page.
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
    // A QLabel guesses by default whether its text is markup. Instructions are free text, so they
    // are fixed to plain text and angle brackets appear as typed.
    instructions_->setTextFormat(Qt::PlainText);
    // Without this the label would sit between the pointer and the row; clicks on the text and the
    // chevron must reach the RowLink below them.
    instructions_->setAttribute(Qt::WA_TransparentForMouseEvents);
    instructions_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    linkRow->addWidget(instructions_, 1);
    auto* chevron = new QLabel(link);
    // The direction is read once, while the page is built, so the arrow points towards the
    // trailing edge of the layout in force at that moment.
    showSymbol(chevron, layoutDirection() == Qt::RightToLeft ? "chevron.left" : "chevron.right", 12, QPalette::PlaceholderText);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    linkRow->addWidget(chevron, 0, Qt::AlignVCenter);
    connect(link, &QAbstractButton::clicked, this, [this] {
        // The project is looked up when the click comes, not captured, since the model may have
        // changed it since the row was built. The signal carries the full text, not the six lines
        // the label shows.
        const auto* project = current();
        if (!project || project->instructions.empty()) return;
        Q_EMIT instructionsRequested(qt(project->instructions));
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
        // Rows carry their chat's id in UserRole. A row without one, such as the notice that there
        // are no chats, does nothing when clicked.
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
    connect(addFile_, &QPushButton::clicked, this, &NativeProjectDetailView::openFilePicker);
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
        const auto* project = current();
        if (!project || !noteList_) return;
        // The row holds only an id, and the note is looked up again, so a row that outlived its
        // note is ignored. Supervised projects open the read-only reader; the others open the
        // editor on a copy of the note.
        const auto found = std::ranges::find(*noteList_, id, &PersonalKnowledgeNote::id);
        if (found == noteList_->end()) return;
        if (project->supervised) openNote(id);
        else openNoteEditor(*found, project->id);
    });
    notes_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(notes_, &QWidget::customContextMenuRequested, this, &NativeProjectDetailView::showNoteMenu);
    auto* notesLoading = new QProgressBar(page_);
    notesLoading->setObjectName(QStringLiteral("projects.notesLoading"));
    notesLoading->setRange(0, 0);
    notesLoading->setTextVisible(false);
    notesLoading->setFixedWidth(80);
    notesLoading_ = notesLoading;
    body->addWidget(notesLoading_, 0, Qt::AlignLeading);
    body->addWidget(notes_);
    addNote_ = new QPushButton(symbolIcon("plus"), local("PROJECTS.NOTES.ADD"), page_);
    addNote_->setObjectName(QStringLiteral("projects.addNote"));
    addNote_->setMinimumHeight(44);
    connect(addNote_, &QPushButton::clicked, this, [this] {
        if (projectID_.empty()) return;
        PersonalKnowledgeNote fresh;
        fresh.source = "manual";
        // The project's id is handed over now, so the note is saved into the project shown at the
        // click even if the page moves to another one while the editor is open.
        openNoteEditor(std::move(fresh), projectID_);
    });
    body->addWidget(addNote_, 0, Qt::AlignLeading);
    body->addWidget(secondary(local("PROJECTS.NOTES.HINT"), page_));
    sharedTitle_ = sectionHeader(local("PROJECTS.SHARED_CHATS.TITLE"), page_);
    body->addWidget(sharedTitle_, 0, Qt::AlignLeading);
    sharedChats_ = sectionList(page_, "projects.sharedChats");
    connect(sharedChats_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const auto* project = current();
        if (!project) return;
        const auto id = item->data(Qt::UserRole).toString().toStdString();
        const auto found = std::ranges::find(project->sharedChats, id, &ProjectSharedChat::chatId);
        // A shared chat is not opened by the page itself, unlike one of the user's own; the whole
        // record goes out with the signal.
        if (found != project->sharedChats.end()) Q_EMIT sharedChatRequested(*found);
    });
    sharedChats_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sharedChats_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showChatMenu(sharedChats_, at); });
    body->addWidget(sharedChats_);
    sharedHint_ = secondary(local("PROJECTS.SHARED_CHATS.HINT"), page_);
    sharedHint_->setObjectName(QStringLiteral("projects.sharedChatsHint"));
    body->addWidget(sharedHint_);
    // Takes the spare height, so a short page keeps its sections at the top instead of spreading
    // them out.
    sections->addStretch(1);
    scroll->setWidget(page_);
    outer->addWidget(scroll);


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

    // The model's signal is the page's only notice of changes made elsewhere. The page is redrawn
    // first; then, if load() had found no project and left loadOnArrival_ set, the load is made up
    // for. load() clears the flag, so one wait leads to one load.
    connect(&model_, &NativeProjectsModel::changed, this, [this] {
        refreshPage();
        if (loadOnArrival_ && current()) load();
    });
    // Puts every section into a defined state before the first showProject().
    refreshPage();
}

// Switches the page to another project and drops what it held for the last one. It fetches
// nothing: load() has to follow to bring the chats and notes.
void NativeProjectDetailView::showProject(const std::string& projectId)
{
    // Each project starts with a page of its own: an action still running for the one shown before
    // ends without touching it.
    ++generation_;
    projectID_ = projectId;
    // An absent list means not loaded yet, an empty one means loaded with nothing in it. The page
    // tells them apart: the first shows progress, the second a notice.
    chats_.reset();
    noteList_.reset();
    error_.reset();
    // The old action's callback stops at the generation check and no longer clears this flag. Were
    // it not reset here, the new page would stay disabled.
    working_ = false;
    loadOnArrival_ = false;
    refreshPage();
}

// Fetches what the overview lacks: first the user's chats, then the notes. Each answer is dropped
// if the view has gone or shows another project by then. They compare the project's id, not the
// generation, so an answer for a project left and shown again is still used.
void NativeProjectDetailView::load()
{
    const auto* project = current();
    const QPointer<NativeProjectDetailView> guard(this);
    if (!project) {
        // The overview may still bring it; when it has come and lacks it, the not-found view stays.
        // One already being read is not waited for: the page's content appearing loads the page.
        loadOnArrival_ = !projectID_.empty() && model_.loading();
        if (!projectID_.empty())
            model_.loadIfNeeded([guard, id = projectID_] {
                if (guard && guard->projectID_ == id && guard->model_.project(id)) guard->load();
            });
        return;
    }
    loadOnArrival_ = false;
    // Copied because the answers come later, when the pointer into the model may no longer hold.
    const auto id = project->id;
    // Each load starts without the last one's failure.
    error_.reset();
    refreshPage();
    // The notes are asked once the chats have answered, so their failure is the one that stands.
    auto loadNotes = [guard, id] {
        if (!guard || guard->projectID_ != id) return;
        guard->model_.notes(id, [guard, id](NativeProjectsModel::Result<std::vector<PersonalKnowledgeNote>> notes) {
            if (!guard || guard->projectID_ != id) return;
            // A success leaves error_ alone. If the chats failed and the notes arrived, the chats'
            // failure stays on the page; if both failed, the notes' text replaces it.
            if (notes) guard->noteList_ = std::move(*notes);
            else guard->error_ = projectsErrorText(notes.error());
            guard->refreshPage();
        });
    };
    // Supervised projects have no section for the user's own chats, so nothing is asked for them
    // and the notes come at once. The same happens when no chats provider was given.
    if (project->supervised || !chat_.chats) return loadNotes();
    chat_.chats(id, [guard, id, loadNotes](NativeProjectsModel::Result<std::vector<NativeChatSummary>> chats) {
        if (!guard || guard->projectID_ != id) return;
        if (chats) guard->chats_ = std::move(*chats);
        else guard->error_ = projectsErrorText(chats.error());
        guard->refreshPage();
        // Runs after a failure too, so a project whose chats cannot be read still gets its notes.
        loadNotes();
    });
}

// Writes the lines under the title anew on each refresh: who shares the project, the supervision
// badge, the members and the due mark, each only where it applies.
void NativeProjectDetailView::headerSection(const Project& project)
{
    auto* lines = static_cast<QVBoxLayout*>(pageHeader_->layout());
    // takeAt() hands over the layout item but does not destroy the widget in it, so both are
    // deleted; otherwise old lines would stay on the page as children of the header.
    while (auto* item = lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Builds one line of symbol and wrapping text. Both take the same palette role, so they follow
    // the theme together, and the symbol stays at the first line when the text wraps.
    const auto symbolLine = [this, lines](std::string_view symbol, const QString& text, QPalette::ColorRole role, const char* name) {
        auto* line = new QWidget(pageHeader_);
        line->setObjectName(QString::fromLatin1(name));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* icon = new QLabel(line);
        showSymbol(icon, symbol, 14, role);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* label = new QLabel(text, line);
        label->setWordWrap(true);
        label->setForegroundRole(role);
        row->addWidget(label, 1);
        lines->addWidget(line);
    };
    // An owner needs no such line, and a supervisor gets the owner's name in the badge below
    // instead, so at most one of the two lines appears.
    if (!project.isOwner && !project.supervised) {
        auto* sharedBy = secondary(local("PROJECTS.SHARE.SHARED_BY", {{"name", project.owner}}), pageHeader_);
        sharedBy->setObjectName(QStringLiteral("projects.sharedBy"));
        lines->addWidget(sharedBy);
    }
    if (project.supervised)
        symbolLine("eye", qt(project.owner) + QStringLiteral(" · ") + local("PROJECTS.SUPERVISED.BADGE"), QPalette::PlaceholderText, "projects.supervised");
    if (const auto names = project.memberNames(); !names.empty()) {
        QStringList joined;
        for (const auto& name : names) joined << qt(name);
        auto* members = new QWidget(pageHeader_);
        members->setObjectName(QStringLiteral("projects.members"));
        auto* column = new QVBoxLayout(members);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        // The count covers persons only, so it is shown only when no group takes part: three
        // persons and no group give a count of 3, while three persons and one group give the label
        // without a number.
        column->addWidget(secondary(project.groups.empty() ? local("PROJECTS.SHARE.SHARED_WITH", {{"count", std::to_string(project.persons.size())}})
                                                           : local("PROJECTS.SHARE.LABEL"),
                                    members));
        auto* list = secondary(joined.join(QStringLiteral(", ")), members);
        list->setFont(captionFont(list->font()));
        column->addWidget(list);
        lines->addWidget(members);
    }
    if (project.due) symbolLine("clock.badge.exclamationmark", local("PROJECTS.RHYTHM.DUE"), QPalette::Highlight, "projects.due");
    // With no line to show, the header is hidden and leaves no gap above the next section.
    pageHeader_->setVisible(lines->count() > 0);
}

QString NativeProjectDetailView::myChatsHeader(const Project& project) const
{
    // Only an owner who shares with nobody gets the plain heading. One person or one group is
    // enough for the other, and someone who is not the owner gets it in every case.
    const bool members = !project.persons.empty() || !project.groups.empty();
    return local(project.isOwner && !members ? "DESKTOP_PROJECTS.CHATS" : "PROJECTS.MY_CHATS");
}

// Does not go through run(): the callback answers at once, so the page is neither locked nor
// covered by the progress plate. On success the page changes nothing of its own.
void NativeProjectDetailView::startChat()
{
    const auto* project = current();
    if (!project || !chat_.start) return;
    // Synchronous, outside the runner: a refusal (offline) is the only outcome the page shows.
    if (!chat_.start(*project)) {
        error_ = projectsLocalized("DESKTOP_PROJECTS.ERRORS.START_CHAT");
        refreshPage();
    }
}

// The one place that brings the widgets in line with the model and the page's own fields. Code
// that changes chats_, noteList_, error_ or working_ calls it afterwards, since nothing watches
// those fields.
void NativeProjectDetailView::refreshPage()
{
    const auto* project = current();
    // A project the model does not hold (not yet, or no longer) leaves nothing of its page standing:
    // the progress while the model loads, else the not-found view.
    detail_->setVisible(project != nullptr);
    pageTitle_->setVisible(project != nullptr);
    // This and the next condition differ only in whether the model is loading, so a missing
    // project shows the progress or the not-found view, never both.
    pageLoading_->setVisible(!project && model_.loading());
    notFound_->setVisible(!project && !model_.loading());
    if (!project) {
        // The menu button stands in the top row outside detail_, so it has to be hidden
        // separately.
        menu_->hide();
        placeBusyOverlay();
        return;
    }
    detailPage(*project);
}

// Refills the whole page for a project the model holds. It runs on every change, so each step sets
// its widgets outright and does not build on what the last run left.
void NativeProjectDetailView::detailPage(const Project& project)
{
    pageTitle_->setText(qt(project.name));
    headerSection(project);
    // The page's own failure comes before the model's. The model's error shows only while error_
    // is empty.
    const auto shownError = error_ ? error_ : model_.error();
    pageError_->setVisible(shownError.has_value());
    pageError_->setText(qt(shownError.value_or("")));
    newChat_->setVisible(!project.supervised);
    instructionsSection(project);
    // While a page action or a model operation runs, the page takes no other.
    detail_->setEnabled(!model_.busy() && !working_);
    menu_->setEnabled(!model_.busy() && !working_);
    placeBusyOverlay();

    // The menu: the owner edits or deletes; anyone else who may leave (a supervisor too) leaves.
    auto* menu = menu_->menu();
    // The entries are made anew each time because ownership and the right to leave can change with
    // the model; without clearing, every refresh would add them again.
    menu->clear();
    menu_->setVisible(project.isOwner || project.canLeave);
    // The edit action runs long after this call, so it keeps its own copy of the project and not
    // the reference.
    const auto current = project;
    if (project.isOwner) {
        menu->addAction(symbolIcon("pencil"), local("DESKTOP_PROJECTS.EDIT"), this, [this, current] {
            // One editor at a time: a second choice of the entry changes nothing while one is
            // open.
            if (editor_) return;
            // Clears the failure of an earlier model operation, so it does not stand there while
            // the user edits.
            model_.setError(std::nullopt);
            editor_ = new NativeProjectEditor(model_, current, l10n_, this);
            editor_->setAttribute(Qt::WA_DeleteOnClose);
            editor_->open();
        });
        // Ownership is tested first, so an owner gets edit and delete even if canLeave is set, and
        // is never offered to leave.
        menu->addAction(symbolIcon("trash"), local("DESKTOP_PROJECTS.DELETE"), this, &NativeProjectDetailView::confirmDelete);
    } else if (project.canLeave) {
        menu->addAction(symbolIcon("rectangle.portrait.and.arrow.right"), local("PROJECTS.SHARE.LEAVE"), this, &NativeProjectDetailView::confirmLeave);
    }

    myChatsSection(project);

    filesSection(project);
    assistantsSection(project);
    notesSection(project.supervised);
    sharedChatsSection(project);
}

// Exactly one of the row and the notice is visible, depending on whether there are instructions.
void NativeProjectDetailView::instructionsSection(const Project& project)
{
    instructionsLink_->setVisible(!project.instructions.empty());
    noInstructions_->setVisible(project.instructions.empty());
    instructions_->setText(qt(project.instructions));
    // Six lines at most; the rest is on the instructions' own page.
    instructions_->setMaximumHeight(instructions_->fontMetrics().lineSpacing() * 6);
}

// Has three faces while the project is not supervised: the progress before an answer, the list
// once chats_ is set, and neither if the load failed. chats_ survives a later failure, so chats
// already loaded stay visible beside the error.
void NativeProjectDetailView::myChatsSection(const Project& project)
{
    myChatsTitle_->setVisible(!project.supervised);
    myChats_->setVisible(!project.supervised && chats_.has_value());
    // Until the chats are there; a failed load shows its error instead.
    chatsLoading_->setVisible(!project.supervised && !chats_ && !error_);
    myChatsTitle_->setText(myChatsHeader(project));
    // The rows are built anew each time, so no pointer to an item may be kept across a refresh;
    // handlers keep the chat's id instead.
    myChats_->clear();
    if (chats_) {
        if (chats_->empty()) emptyRow(local("DESKTOP_PROJECTS.NO_CHATS"), myChats_);
        for (const auto& summary : *chats_) {
            // The mark needs a match in the project's shared chats that is also the user's own
            // entry; the same rule decides the wording in showChatMenu().
            const bool sharedByMe = std::ranges::any_of(project.sharedChats, [&](const ProjectSharedChat& shared) {
                return shared.chatId == summary.id && shared.isOwn;
            });
            const auto title = qt(NativeChatSummary::displayTitle(summary.title));
            auto* item = new QListWidgetItem(myChats_);
            // The click and menu handlers read the id from here; without it the row would count as
            // a notice and do nothing.
            item->setData(Qt::UserRole, qt(summary.id));
            // The item itself has no text, as the widget below draws the title, so assistive
            // technology gets it through this role.
            item->setData(Qt::AccessibleTextRole, title);
            // The title, the shared mark and the date of the last change (else of the start) in one row.
            auto* row = new QWidget(myChats_);
            row->setObjectName(QStringLiteral("projects.chat"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(6, 2, 6, 2);
            auto* name = new QLabel(row);
            name->setObjectName(QStringLiteral("chatTitle"));
            name->setTextFormat(Qt::PlainText);
            name->setWordWrap(true);
            name->setText(title);
            // The title is cut after two lines; the tooltip keeps the whole of it within reach.
            name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2);
            name->setToolTip(title);
            line->addWidget(name, 1);
            const auto caption = captionFont(name->font());
            if (sharedByMe) {
                auto* mark = new QLabel(row);
                mark->setObjectName(QStringLiteral("chatShared"));
                showSymbol(mark, "person.2", 14, QPalette::PlaceholderText);
                mark->setAccessibleName(local("PROJECTS.SHARED_CHATS.SHARED"));
                mark->setToolTip(mark->accessibleName());
                line->addWidget(mark);
            }
            // A chat with neither time gets no date label at all.
            if (const auto when = summary.modified ? summary.modified : summary.created) {
                auto* date = secondary(chatDate(when->timePoint()), row);
                date->setObjectName(QStringLiteral("chatDate"));
                date->setWordWrap(false);
                date->setFont(caption);
                line->addWidget(date);
            }
            // The item has no text to measure, so its height is taken from the widget, with 44 as
            // the least: a row asking for 30 becomes 44, one asking for 52 stays at 52. The width
            // of 0 leaves that side to the list.
            item->setSizeHint(QSize(0, std::max(44, row->sizeHint().height())));
            myChats_->setItemWidget(item, row);
        }
    }
    // Comes last, because the height depends on the rows just added.
    fitHeight(myChats_);
}

// Opens the picker for a project that is not supervised, provided a file service is there and no
// picker is open yet. The service is asked for at each click and not kept.
void NativeProjectDetailView::openFilePicker()
{
    const auto* project = current();
    auto* files = fileProvider_ ? fileProvider_() : nullptr;
    if (!project || project->supervised || !files || picker_) return;
    files->setError(std::nullopt);
    // The ids already in the project go to the picker along with the service, taken as a copy at
    // the moment of opening.
    std::vector<std::string> added;
    for (const auto& file : project->files) added.push_back(file.id);
    picker_ = new ProjectFilePicker(
        *files, std::move(added),
        [this, projectId = project->id](const std::string& fileId) {
            // The model is called on the next turn of the event loop, after the picker's callback
            // has returned. With this view as context, the call is dropped if the view is
            // destroyed first. The id is that of the project the picker was opened for.
            QTimer::singleShot(0, this, [this, projectId, fileId] { model_.addFile(projectId, fileId, {}); });
        },
        "documents", l10n_, this);
    picker_->setAttribute(Qt::WA_DeleteOnClose);
    picker_->open();
}

void NativeProjectDetailView::removeFile(const std::string& fileId)
{
    const auto* project = current();
    // No completion is passed here: what the page shows afterwards comes from the model at the
    // next refresh. removeAssistant() and setShared() work the same way.
    if (project && !project->supervised) model_.removeFile(project->id, fileId, {});
}

void NativeProjectDetailView::startAssistantChat(const std::string& assistantId)
{
    const auto* project = current();
    if (!project || project->supervised || !chat_.startAssistant) return;
    const auto assistant = std::ranges::find(project->assistants, assistantId, &ProjectAssistant::id);
    if (assistant == project->assistants.end()) return;
    // Assistant and project are copied before run() starts, since it refreshes the page first and
    // the chat may start after the model has changed.
    run([this, assistant = *assistant, project = *project](Finished finished) {
        chat_.startAssistant(assistant, project, std::move(finished));
    });
}

// Runs one page action at a time: locks the page, starts the body and unlocks when the body
// reports back. An empty result means success, a text is shown as the error. The body must call
// its callback on every path, or the page stays locked until showProject().
void NativeProjectDetailView::run(std::function<void(Finished)> body)
{
    // A second action is dropped, not queued.
    if (working_) return;
    working_ = true;
    error_.reset();
    // Redrawn before the body starts, so the lock and the progress plate are in place even if the
    // body answers at once.
    refreshPage();
    body([guard = QPointer<NativeProjectDetailView>(this), generation = generation_](std::optional<std::string> failure) {
        // An answer counts only for the page that asked. If the action began at generation 4 and
        // showProject() has since made it 5, the answer is ignored and cannot unlock or mark the
        // new page.
        if (!guard || guard->generation_ != generation) return;
        guard->working_ = false;
        guard->error_ = std::move(failure);
        guard->refreshPage();
    });
}

void NativeProjectDetailView::removeAssistant(const std::string& assistantId)
{
    const auto* project = current();
    if (project && !project->supervised) model_.removeAssistant(project->id, assistantId, {});
}

void NativeProjectDetailView::setShared(const std::string& chatId, bool shared)
{
    const auto* project = current();
    if (project && !project->supervised) model_.setChatShared(project->id, chatId, shared, {});
}

void NativeProjectDetailView::removeChat(const std::string& chatId)
{
    const auto* project = current();
    if (!project || project->supervised) return;
    // The empty target means that the chat belongs to no project afterwards.
    model_.moveChatAndRefresh(chatId, std::nullopt, [guard = QPointer<NativeProjectDetailView>(this), chatId, id = project->id](std::optional<bool> moved) {
        // Both an empty result and false stop here, so the row stays unless the move is reported
        // as done.
        if (!guard || moved != true) return;
        // The listener is told even if the page shows another project by now, because the chat has
        // moved all the same. Only the list below depends on the project shown.
        if (guard->chat_.moved) guard->chat_.moved(chatId, std::nullopt);
        if (guard->projectID_ == id && guard->chats_) std::erase_if(*guard->chats_, [&](const NativeChatSummary& chat) { return chat.id == chatId; });
        guard->refreshPage();
    });
}

// Runs in two passes. The first finds the note and asks; the answer calls it again with confirmed
// set. The second pass repeats all checks, because the project or the note may have gone while the
// question was open.
void NativeProjectDetailView::deleteNote(const std::string& noteId, bool confirmed)
{
    const auto* project = current();
    if (!project || project->supervised || !noteList_) return;
    const auto found = std::ranges::find(*noteList_, noteId, &PersonalKnowledgeNote::id);
    if (found == noteList_->end()) return;
    if (!confirmed) {
        ask(local("PROJECTS.NOTES.DELETE_CONFIRM_TITLE"), local("PROJECTS.NOTES.DELETE_CONFIRM_MESSAGE", {{"name", found->title}}),
            qt(l10n_.text("COMMON.DELETE")), [this, noteId] { deleteNote(noteId, true); });
        return;
    }
    run([this, noteId, id = project->id](Finished finished) {
        model_.deleteNote(noteId, id, [guard = QPointer<NativeProjectDetailView>(this), noteId, id, finished](NativeProjectsModel::Result<void> done) {
            if (!guard) return;
            // Another project's page shows nothing of this one's outcome.
            if (guard->projectID_ != id) return finished(std::nullopt);
            if (!done) return finished(projectsErrorText(done.error()));
            // The row's note is taken out before finished() is called, since that call redraws the
            // page from noteList_.
            if (guard->noteList_) std::erase_if(*guard->noteList_, [&](const PersonalKnowledgeNote& note) { return note.id == noteId; });
            finished(std::nullopt);
        });
    });
}

// Serves new and existing notes alike. The editor gets its own copy, so the page's list changes
// only once the model has stored the note.
void NativeProjectDetailView::openNoteEditor(PersonalKnowledgeNote note, std::string projectId)
{
    auto* editor = new CloudProjectNoteEditor(
        std::move(note),
        [this, projectId = std::move(projectId)](PersonalKnowledgeNote edited, std::function<void(std::optional<std::string>)> finished) {
            model_.saveNote(edited, projectId, [guard = QPointer<NativeProjectDetailView>(this), finished](auto stored) {
                // A failure goes to the editor, not into the page's error_, so it is reported
                // where the text is still at hand.
                if (!stored) return finished(projectsErrorText(stored.error()));
                if (guard) {
                    guard->noteList_ = withSavedNote(guard->noteList_.value_or(std::vector<PersonalKnowledgeNote>{}), *stored);
                    guard->refreshPage();
                }
                // Called even when the view has gone, since the editor waits for the outcome. The
                // page has already been redrawn with the stored note at this point.
                finished(std::nullopt);
            });
        },
        l10n_, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
}

void NativeProjectDetailView::showNoteMenu(const QPoint& at)
{
    const auto* project = current();
    // The position is relative to the list's viewport, which is also why the viewport maps it to
    // the screen below. An empty spot gives no item, and a notice row has no id; neither opens a
    // menu.
    auto* item = notes_->itemAt(at);
    if (!project || project->supervised || !item || item->data(Qt::UserRole).toString().isEmpty()) return;
    QMenu menu(this);
    // The id is copied because the list may be rebuilt while the menu is open, which would destroy
    // the item.
    const auto id = item->data(Qt::UserRole).toString().toStdString();
    menu.addAction(symbolIcon("trash"), qt(l10n_.text("COMMON.DELETE")), this, [this, id] { deleteNote(id); });
    menu.exec(notes_->viewport()->mapToGlobal(at));
}

// Serves both chat lists. Among the shared chats the owner can only end the sharing; among the
// user's own chats the menu toggles it and can take the chat out of the project.
void NativeProjectDetailView::showChatMenu(QListWidget* list, const QPoint& at)
{
    const auto* project = current();
    auto* item = list->itemAt(at);
    if (!project || project->supervised || !item || item->data(Qt::UserRole).toString().isEmpty()) return;
    const auto id = item->data(Qt::UserRole).toString().toStdString();
    QMenu menu(this);
    if (list == sharedChats_) {
        // Someone who is not the owner gets no menu in this list.
        if (!project->isOwner) return;
        const ProjectShareLabel label{true};
        menu.addAction(label.icon(), label.title(), this, [this, id] { setShared(id, false); });
    } else {
        // Sharing means something only where others see the project.
        const bool members = !project->persons.empty() || !project->groups.empty();
        // An owner without persons or groups gets only the removal entry. Someone who is not the
        // owner always gets the sharing entry, as the owner at least sees the project too.
        if (!project->isOwner || members) {
            const bool shared = std::ranges::any_of(project->sharedChats, [&](const ProjectSharedChat& chat) { return chat.chatId == id && chat.isOwn; });
            const ProjectShareLabel label{shared};
            // The action asks for the opposite of the state read when the menu was built, the same
            // state that chose its label.
            menu.addAction(label.icon(), label.title(), this, [this, id, shared] { setShared(id, !shared); });
        }
        menu.addAction(symbolIcon("folder.badge.minus"), local("PROJECTS.FILES.REMOVE"), this, [this, id] { removeChat(id); });
    }
    menu.exec(list->viewport()->mapToGlobal(at));
}

// Follows the same protocol as run(): one action at a time, the lock set before the call, and an
// answer from an earlier generation ignored. A message that comes back is shown as the page's
// error.
void NativeProjectDetailView::openChat(const std::string& chatId)
{
    if (working_ || !chat_.open) return;
    working_ = true;
    error_.reset();
    refreshPage();
    chat_.open(chatId, [guard = QPointer<NativeProjectDetailView>(this), generation = generation_](std::optional<std::string> message) {
        if (!guard || guard->generation_ != generation) return;
        guard->working_ = false;
        guard->error_ = std::move(message);
        guard->refreshPage();
    });
}

// Asks before something that cannot be taken back and runs the action only if the destructive
// button is clicked. Closing the dialog in any other way does nothing.
void NativeProjectDetailView::ask(const QString& title, const QString& message, const QString& destructive, std::function<void()> confirmed)
{
    // Only one question stands at a time; a new one replaces the old without running its action.
    if (confirmation_) confirmation_->close();
    confirmation_ = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::NoButton, this);
    confirmation_->setObjectName(QStringLiteral("projects.confirmation"));
    auto* yes = confirmation_->addButton(destructive, QMessageBox::DestructiveRole);
    yes->setObjectName(QStringLiteral("projects.confirm"));
    // Cancel is the default button, so pressing Return at once does no harm.
    confirmation_->setDefaultButton(confirmation_->addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole));
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    connect(yes, &QPushButton::clicked, this, [this, confirmed = std::move(confirmed)] {
        // After the dialog has gone: the action may rebuild the page.
        QTimer::singleShot(0, this, confirmed);
    });
    // Returns at once and does not wait for the answer, so a caller must put everything that
    // depends on it into the callback.
    confirmation_->open();
}

void NativeProjectDetailView::confirmDelete()
{
    const auto* project = current();
    if (!project || !project->isOwner) return;
    // The copy keeps the project the user was asked about, even if the model drops it or the page
    // changes before the answer.
    const auto current = *project;
    ask(local("DESKTOP_PROJECTS.DELETE_CONFIRM_TITLE"), local("PROJECTS.DELETE_CONFIRM_MESSAGE", {{"name", current.name}}), qt(l10n_.text("COMMON.DELETE")),
        [this, current] {
            model_.deleteProject(current, [guard = QPointer<NativeProjectDetailView>(this)](std::optional<bool> done) {
                // An empty result keeps the page open; the page itself adds no error text here.
                if (guard && done) Q_EMIT guard->dismissed();
            });
        });
}

void NativeProjectDetailView::confirmLeave()
{
    const auto* project = current();
    // The same condition as for the menu entry, tested again because the project may have changed
    // since the menu was filled.
    if (!project || project->isOwner || !project->canLeave) return;
    const auto current = *project;
    ask(local("PROJECTS.SHARE.LEAVE_CONFIRM_TITLE"), local("PROJECTS.SHARE.LEAVE_CONFIRM_MESSAGE", {{"name", current.name}}), local("PROJECTS.SHARE.LEAVE"),
        [this, current] {
            model_.leaveProject(current, [guard = QPointer<NativeProjectDetailView>(this)](std::optional<bool> done) {
                if (guard && done) Q_EMIT guard->dismissed();
            });
        });
}

// Shows a note without a way to change it, for supervised projects. The text is copied into the
// labels, so the dialog stays right even if noteList_ is replaced while it is open.
void NativeProjectDetailView::openNote(const std::string& noteId)
{
    if (!noteList_) return;
    const auto found = std::ranges::find(*noteList_, noteId, &PersonalKnowledgeNote::id);
    if (found == noteList_->end()) return;
    // A second note replaces the first; two readers never stay open side by side.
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
    // Push buttons in a dialog normally answer the Return key; this one is kept from doing so.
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
    // The text can be selected and copied by mouse and keyboard, but not edited.
    content->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    content->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    content->setMargin(8);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    reader->setAttribute(Qt::WA_DeleteOnClose);
    noteReader_ = reader;
    reader->open();
}

void NativeProjectDetailView::resizeEvent(QResizeEvent* event)
{
    // The plate belongs to no layout, so every change of size has to centre it again.
    QWidget::resizeEvent(event);
    placeBusyOverlay();
}

void NativeProjectDetailView::placeBusyOverlay()
{
    if (!busyOverlay_) return;
    // Without a project the plate stays hidden even while the model is busy, since the progress or
    // the not-found view already fills the page.
    const bool shown = current() && (model_.busy() || working_);
    busyOverlay_->setVisible(shown);
    if (!shown) return;
    // Centred in the view and not in the scrolled content: a plate of 100 by 40 in a view of 800
    // by 600 goes to 350, 280.
    busyOverlay_->move((width() - busyOverlay_->width()) / 2, (height() - busyOverlay_->height()) / 2);
    // Lifts the plate above the scroll area, its sibling, which would otherwise be able to cover
    // it.
    busyOverlay_->raise();
}

} // namespace Korvane
