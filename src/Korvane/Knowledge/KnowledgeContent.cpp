// The knowledge hub's content: its sections and views, refreshing them and opening an entry or note.

#include "Korvane/Knowledge/KnowledgeContent.h"

#include "Korvane/Knowledge/KnowledgeNoteEditor.h"
#include "Korvane/Knowledge/KnowledgeSheets.h"
#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "Korvane/Browser/WebEngineSandbox.h"
#include "Korvane/Knowledge/CourseSheet.h"
#include "Korvane/Knowledge/KnowledgeNotice.h"
#include "Korvane/Knowledge/VideoSheet.h"
#include "Korvane/Knowledge/VideoSource.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/NativeProjectsModel.h"
#include "Korvane/Tasks/KnowledgeTasksPane.h"
#include "Korvane/Tasks/NativeTakenBadge.h"
#include "Korvane/Widgets/ContentImage.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QFontDatabase>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QKeyEvent>
#include <QMessageBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QTimer>
#include <QVBoxLayout>
#include "KnowledgeContentParts.h"

namespace Korvane {

namespace {

// Return or Enter on a list runs its primary action; the key goes on when the action declines it.
class ReturnFilter : public QObject {
public:
    // The parent only settles the filter's lifetime; the caller still has to install it. The
    // action's result becomes the filter's own, so true ends the key's journey.
    ReturnFilter(QObject* parent, std::function<bool()> action) : QObject(parent), action_(std::move(action)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        const auto key = static_cast<QKeyEvent*>(event)->key();
        return (key == Qt::Key_Return || key == Qt::Key_Enter) && action_();
    }

private:
    std::function<bool()> action_;
};

} // namespace

// Builds the widgets without texts, connects them, and lets the closing redraw fill in texts, the
// starting view and rows. After that, changes of the model or the language run redraw, while
// typing in the search field or choosing a tag or order only refills the rows. The model and l10n
// are kept by reference and must outlive the screen.
KnowledgeContent::KnowledgeContent(KnowledgeModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), http_(std::make_shared<DesktopCore::HttpClient>())
{
    setObjectName(QStringLiteral("knowledgeContent"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The toolbar row above sidebar and detail, as on the other screens of the window: the search
    // field and the hub's buttons.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    outer->addLayout(bar);
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    outer->addLayout(layout, 1);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("knowledgeSearch"));
    search_->setClearButtonEnabled(true);
    search_->addAction(symbolIcon("magnifyingglass"), QLineEdit::LeadingPosition);
    bar->addWidget(search_, 1);

    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("knowledgeSidebar"));
    side->setFixedWidth(230);
    auto* sideLayout = new QVBoxLayout(side);
    sidebar_ = new QListWidget(side);
    sidebar_->setObjectName(QStringLiteral("knowledgeViews"));
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setIconSize(QSize(18, 18));
    sideLayout->addWidget(sidebar_, 1);
    layout->addWidget(side);
    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("knowledgeSidebarDivider"));
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* main = new QWidget(this);
    auto* mainLayout = new QVBoxLayout(main);
    auto* header = new QHBoxLayout;
    heading_ = new QLabel(main);
    heading_->setObjectName(QStringLiteral("knowledgeHeading"));
    auto font = heading_->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    heading_->setFont(font);
    header->addWidget(heading_, 1);
    newNote_ = new QPushButton(symbolIcon("square.and.pencil"), {}, this);
    newNote_->setObjectName(QStringLiteral("knowledgeNewNote"));
    connect(newNote_, &QPushButton::clicked, this, &KnowledgeContent::addNote);
    bar->addWidget(newNote_);
    refresh_ = new QToolButton(this);
    refresh_->setObjectName(QStringLiteral("knowledgeRefresh"));
    refresh_->setIcon(symbolIcon("arrow.clockwise"));
    refresh_->setAutoRaise(true);
    // The key can be set once here because this button is never given a text in redraw; for
    // newNote_ it has to be set again each time.
    refresh_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(refresh_, &QToolButton::clicked, this, &KnowledgeContent::refresh);
    bar->addWidget(refresh_);
    mainLayout->addLayout(header);
    // The filter bar, its divider and the list touch: one stack without spacing.
    auto* notesStack = new QVBoxLayout;
    notesStack->setContentsMargins(0, 0, 0, 0);
    notesStack->setSpacing(0);
    mainLayout->addLayout(notesStack, 1);
    filters_ = new QWidget(main);
    filters_->setObjectName(QStringLiteral("knowledgeFilters"));
    auto* filterLayout = new QHBoxLayout(filters_);
    filterLayout->setContentsMargins(16, 10, 16, 10);
    filterLayout->setSpacing(12);
    noteTagBox_ = new QComboBox(filters_);
    noteTagBox_->setObjectName(QStringLiteral("knowledgeNoteTag"));
    noteSortBox_ = new QComboBox(filters_);
    noteSortBox_->setObjectName(QStringLiteral("knowledgeNoteSort"));
    // Default-style pickers show their title before the menu.
    noteTagTitle_ = new QLabel(filters_);
    noteTagTitle_->setObjectName(QStringLiteral("knowledgeNoteTagTitle"));
    noteTagTitle_->setTextFormat(Qt::PlainText);
    noteTagTitle_->setBuddy(noteTagBox_);
    noteSortTitle_ = new QLabel(filters_);
    noteSortTitle_->setObjectName(QStringLiteral("knowledgeNoteSortTitle"));
    noteSortTitle_->setTextFormat(Qt::PlainText);
    noteSortTitle_->setBuddy(noteSortBox_);
    resultCount_ = mutedLabel({}, filters_);
    resultCount_->setWordWrap(false);
    filterLayout->addWidget(noteTagTitle_);
    filterLayout->addWidget(noteTagBox_);
    filterLayout->addWidget(noteSortTitle_);
    filterLayout->addWidget(noteSortBox_);
    filterLayout->addStretch(1);
    filterLayout->addWidget(resultCount_);
    notesStack->addWidget(filters_);
    filterDivider_ = new QFrame(main);
    filterDivider_->setObjectName(QStringLiteral("knowledgeFilterDivider"));
    filterDivider_->setFrameShape(QFrame::HLine);
    filterDivider_->setFrameShadow(QFrame::Sunken);
    notesStack->addWidget(filterDivider_);
    // This signal comes only from a person's choice, not from code that fills the box or sets its
    // index, so refilling the pickers does not run fillRows again.
    connect(noteTagBox_, &QComboBox::activated, this, [this](int index) {
        noteTag_ = noteTagBox_->itemData(index).toString().toStdString();
        fillRows();
    });
    connect(noteSortBox_, &QComboBox::activated, this, [this](int index) {
        noteSort_ = noteSortBox_->itemData(index).toString().toStdString();
        fillRows();
    });
    rows_ = new QListWidget(main);
    rows_->setObjectName(QStringLiteral("knowledgeRows"));
    rows_->setFrameShape(QFrame::NoFrame);
    rows_->setSelectionMode(QAbstractItemView::NoSelection);
    rows_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The filter is a child of the list and goes with it. It reads the selection mode at the
    // moment of the key press, so a change of mode needs no new filter.
    rows_->installEventFilter(new ReturnFilter(rows_, [this] {
        // Where rows cannot be selected, the key is declined and goes on to the list itself.
        if (rows_->selectionMode() == QAbstractItemView::NoSelection) return false;
        std::vector<std::string> keys;
        // Rows without an entry key are passed over.
        for (const auto* item : rows_->selectedItems())
            if (const auto key = item->data(entryKeyRole); key.isValid()) keys.push_back(key.toString().toStdString());
        // The key counts as handled even when no row is selected, since openSelection accepts an
        // empty list.
        openSelection(keys);
        return true;
    }));
    notesStack->addWidget(rows_, 1);
    // Until the model has loaded, a progress fills the pane.
    loading_ = new QProgressBar(main);
    loading_->setObjectName(QStringLiteral("knowledgeLoading"));
    loading_->setRange(0, 0);
    loading_->setTextVisible(false);
    loading_->setMaximumWidth(240);
    loading_->hide();
    mainLayout->addWidget(loading_, 1, Qt::AlignCenter);
    layout->addWidget(main, 1);
    // The notice floats over the whole content, sidebar and detail together.
    message_ = new KnowledgeNoticeBanner(this);
    message_->setObjectName(QStringLiteral("knowledgeMessage"));

    // No current item, or one without a view, becomes an empty choice. setSidebarSelection ignores
    // that, so the current view stays while the sidebar is cleared or refilled.
    connect(sidebar_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        setSidebarSelection(item && item->data(viewRole).isValid() ? knowledgeView(item->data(viewRole).toString().toStdString())
                                                                   : std::nullopt);
    });
    connect(search_, &QLineEdit::textChanged, this, [this] { fillRows(); });
    connect(&model_, &KnowledgeModel::changed, this, &KnowledgeContent::redraw);
    connect(&l10n_, &L10n::changed, this, &KnowledgeContent::redraw);
    // The model outlives the screen: it speaks this translator only while the screen shows.
    model_.setTranslator([l10n = &l10n_](std::string_view key, const TranslationParameters& parameters) { return l10n->text(key, parameters); },
                         [l10n = &l10n_](const CloudBackend::BackendError& error) { return friendlyErrorMessage(error, *l10n); });
    // Set before the first redraw: with 12 notes already in the model the count is 12 on both
    // sides, so that redraw does not take them for a change.
    noteCount_ = model_.state().notes.size();
    redraw();
}

// Marks the note as written by hand; a blank note from editNote keeps the default source.
void KnowledgeContent::addNote()
{
    PersonalKnowledgeNote note;
    note.source = "manual";
    editNote(note);
}

// A media object set on the screen goes before the one from the model's service.
std::shared_ptr<NativeContentMedia> KnowledgeContent::media() const
{
    return media_ ? media_ : model_.inspiration().media();
}

void KnowledgeContent::confirmDelete(const PersonalKnowledgeNote& note) { model_.deletePersonalNote(note); }

// The connection is cut first, so a change signalled by the calls below cannot redraw a screen
// that is being taken down. The translator goes last, as dismissing the notice may still need it.
KnowledgeContent::~KnowledgeContent()
{
    disconnect(&model_, nullptr, this, nullptr);
    model_.dismissNotice();
    model_.setTranslator({});
}

// The badge is kept as well as passed on, because the tasks pane may not exist yet.
void KnowledgeContent::setTaskBadge(NativeTakenBadge* badge)
{
    taskBadge_ = badge;
    if (tasksPane_) tasksPane_->setBadge(badge);
}

// Being offline withdraws the projects view, so the sidebar and rows have to be drawn again. An
// unchanged value skips that work.
void KnowledgeContent::setOfflineMode(bool offline)
{
    if (offline_ == offline) return;
    offline_ = offline;
    redraw();
}

// The workspace may be null; opening an assistant or a template then does nothing.
void KnowledgeContent::setWorkspace(WorkspaceModel* workspace, FlamelinkStore::DatabaseProvider databases)
{
    workspace_ = workspace;
    databases_ = std::move(databases);
    redraw();
}

void KnowledgeContent::setProjectsModel(NativeProjectsModel* projects)
{
    projects_ = projects;
    // Loading projects counts as busy, so each change of that model updates the refresh button,
    // without a full redraw.
    if (projects) connect(projects, &NativeProjectsModel::changed, this, [this] { refresh_->setEnabled(!busy()); });
    redraw();
}

// Covers the three loads that refresh can start, whichever view is shown, so the button stays off
// until all have ended.
bool KnowledgeContent::busy() const
{
    return model_.loading() || model_.tasks().loading() || (projects_ && projects_->loading());
}

QString KnowledgeContent::text(std::string_view key) const { return qt(l10n_.text(key)); }

bool KnowledgeContent::isViewOffered(KnowledgeView view) const { return !offline_ || view != KnowledgeView::projects; }

// Keeps the model's order and drops what cannot be shown now, which while offline is the projects
// view.
std::vector<KnowledgeView> KnowledgeContent::offeredViews(KnowledgeSection section) const
{
    auto views = model_.availableViews(section);
    std::erase_if(views, [this](KnowledgeView view) { return !isViewOffered(view); });
    return views;
}

// Makes a view current, whether the choice came from the sidebar or from code. An empty choice
// changes nothing, and choosing the same view again still clears the search and refills the rows.
void KnowledgeContent::setSidebarSelection(std::optional<KnowledgeView> view)
{
    if (!view) return;
    // Marks the first view as chosen: otherwise the choice made after the load would overwrite
    // the view the person picked while the hub still loaded.
    started_ = true;
    const bool changed = *view != view_;
    view_ = *view;
    // Only a real change is stored, so a sidebar that merely reports the current view again writes
    // nothing.
    if (changed) model_.rememberView(view_);
    // Clearing the field would run fillRows through its signal; blocked, the rows are filled just
    // once, at the end.
    const QSignalBlocker quiet(search_);
    search_->clear();
    // When the sidebar made the choice, its row is already current. Otherwise the row is moved
    // with signals blocked, or the change would call this method again.
    if (sidebar_->currentItem() == nullptr || sidebar_->currentItem()->data(viewRole).toString() != qt(rawValue(view_))) {
        const QSignalBlocker blocker(sidebar_);
        for (int row = 0; row < sidebar_->count(); ++row)
            if (sidebar_->item(row)->data(viewRole).toString() == qt(rawValue(view_))) sidebar_->setCurrentRow(row);
    }
    fillRows();
}

// Moves the sidebar's current row with its signals on, so that the sidebar's handler does the
// actual switch. Nothing happens when the view has no row or its row is already current.
void KnowledgeContent::showView(KnowledgeView view)
{
    for (int row = 0; row < sidebar_->count(); ++row)
        if (sidebar_->item(row)->data(viewRole).toString() == qt(rawValue(view))) sidebar_->setCurrentRow(row);
}

// Takes the latest items if that view is offered, then news if there is at least one item, then
// the overview. With no latest view and no news, the result is the overview.
KnowledgeView KnowledgeContent::fallbackView() const
{
    const auto platform = offeredViews(KnowledgeSection::platform);
    if (std::ranges::find(platform, KnowledgeView::latest) != platform.end()) return KnowledgeView::latest;
    return model_.count(KnowledgeView::news) >= 1 ? KnowledgeView::news : KnowledgeView::overview;
}

// Called on every redraw but takes effect once, at the first redraw after loading, and not at all
// if a view was chosen before.
void KnowledgeContent::chooseInitialView()
{
    if (!model_.state().loaded || started_) return;
    started_ = true;
    std::vector<KnowledgeView> offered;
    for (const auto section : model_.state().sections())
        for (const auto view : offeredViews(section)) offered.push_back(view);
    const auto saved = model_.savedView();
    // A saved view counts only while it is offered. If projects was saved and the hub starts
    // offline, the fallback is used.
    const auto chosen = saved && std::ranges::find(offered, *saved) != offered.end() ? *saved : fallbackView();
    if (chosen == view_) return;
    view_ = chosen;
    // From here on the fallback is the remembered view, in place of a saved one that was not
    // offered.
    model_.rememberView(view_);
}

// Reloads only what the current view shows: tasks and projects have loads of their own, and a
// projects page with its own reload goes before the projects model. The other views share the
// hub's load.
void KnowledgeContent::refresh()
{
    if (view_ == KnowledgeView::tasks)
        model_.tasks().load();
    else if (view_ == KnowledgeView::projects && projectsPage_ && reloadProjectsPage_)
        reloadProjectsPage_(projectsPage_);
    else if (view_ == KnowledgeView::projects && projects_)
        projects_->load();
    else
        model_.load();
    // Drawn at once so that the refresh button follows busy() from the start of the load.
    redraw();
}

// Spaces and tabs alone are no search: an empty field or two spaces give false, while " a" gives
// true.
bool KnowledgeContent::searching() const
{
    const auto term = search_->text();
    return std::ranges::any_of(term, [](QChar character) { return character != u' ' && character != u'\t'; });
}

// Runs on every redraw, so the model is told that a notice is shown only when it differs from the
// last one. Once the notice is gone the memory is empty too, and the same text coming back later
// is reported again.
void KnowledgeContent::showNotice()
{
    const auto& notice = model_.notice();
    message_->show(notice ? qt(*notice) : QString());
    if (notice == noticeShown_) return;
    // Stored before the model is told, so a redraw caused by that call finds the notice already
    // known and stops above.
    noticeShown_ = notice;
    if (notice) model_.noticeShown(*notice);
}

// Brings the whole screen up to date with the model and language, and can be run at any time. The
// starting view is settled before viewSections and fillRows, because what they show depends on it;
// the error comes last, over a finished screen.
void KnowledgeContent::redraw()
{
    setAccessibleName(text("SHARED.NAVIGATION.DOCUMENTATIE"));
    sidebar_->setAccessibleName(text("KENNISBANK.NAV_LABEL"));
    search_->setPlaceholderText(text("KENNISBANK.SEARCH"));
    search_->setAccessibleName(text("KENNISBANK.SEARCH"));
    newNote_->setText(text("DOCUMENTATIE.PERSONAL.ADD"));
    // A button's text replaces its key with the text's mnemonic, so the key follows every text.
    newNote_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    newNote_->setToolTip(text("DOCUMENTATIE.PERSONAL.ADD"));
    refresh_->setToolTip(text("COMMON.REFRESH"));
    refresh_->setAccessibleName(text("COMMON.REFRESH"));
    refresh_->setEnabled(!busy());
    showNotice();
    chooseInitialView();
    // A tag no note carries any longer, once the number of notes changed, gives way to all notes.
    const auto& notes = model_.state().notes;
    // Only the number of notes is compared, so editing the tags of a note leaves the chosen filter
    // alone.
    if (notes.size() != noteCount_) {
        noteCount_ = notes.size();
        // An empty tag already stands for all notes, and the untagged choice is no tag a note
        // could carry; neither needs checking.
        if (!noteTag_.empty() && noteTag_ != untaggedNoteTag) {
            // Compared in lower case, so a filter on "Work" stays as long as some note has the tag
            // "work".
            const auto wanted = qt(noteTag_).toLower();
            const bool carried = std::ranges::any_of(notes, [&](const PersonalKnowledgeNote& note) {
                return std::ranges::any_of(note.tags, [&](const std::string& tag) { return qt(tag).toLower() == wanted; });
            });
            if (!carried) noteTag_.clear();
        }
    }
    viewSections();
    fillRows();
    showError();
}

// Keeps a single alert: while it is open, a newer error replaces its text instead of opening a
// second box.
void KnowledgeContent::showError()
{
    if (!model_.error()) return;
    if (alert_) {
        alert_->setText(qt(*model_.error()));
        return;
    }
    alert_ = new QMessageBox(QMessageBox::Warning, text("DOCUMENTATIE.ERROR_OCCURRED"), qt(*model_.error()), QMessageBox::NoButton, this);
    alert_->setObjectName(QStringLiteral("knowledgeError"));
    alert_->addButton(text("COMMON.CLOSE"), QMessageBox::RejectRole);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    // The error stays in the model until the alert is closed. Without this step the next redraw
    // would show it again.
    connect(alert_, &QDialog::finished, this, [this] { model_.clearError(); });
    alert_->open();
}

void KnowledgeContent::askDeleteNote(const PersonalKnowledgeNote& note)
{
    // An earlier question gives way, so two delete dialogs are not open together.
    if (confirm_) confirm_->close();
    confirm_ = new QMessageBox(QMessageBox::Question, text("DOCUMENTATIE.PERSONAL.DELETE_TITLE"),
                               qt(l10n_.text("DOCUMENTATIE.PERSONAL.DELETE_MESSAGE", {{"title", note.title}})), QMessageBox::NoButton,
                               this);
    confirm_->setObjectName(QStringLiteral("knowledgeDeleteNote"));
    auto* remove = confirm_->addButton(text("COMMON.DELETE"), QMessageBox::DestructiveRole);
    // Cancel is the default button, so pressing Enter does not delete the note.
    confirm_->setDefaultButton(confirm_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole));
    confirm_->setAttribute(Qt::WA_DeleteOnClose);
    // The note the dialog names is the one deleted, whatever was asked about since.
    connect(remove, &QPushButton::clicked, this, [this, note] { confirmDelete(note); });
    confirm_->open();
}

// Shows one sheet at a time, and an empty argument closes the current one. Asking for the sheet
// already open just raises it, so its contents and anything typed there are kept.
void KnowledgeContent::setSheet(std::optional<KnowledgeSheet> sheet)
{
    if (sheet && sheet_ && sheetDialog_ && sheet_->id() == sheet->id()) {
        sheetDialog_->raise();
        return;
    }
    if (sheetDialog_) {
        // Closed for the next one: its finishing must not clear the next sheet.
        sheetDialog_->disconnect(this);
        sheetDialog_->close();
    }
    sheet_ = std::move(sheet);
    sheetDialog_ = nullptr;
    if (!sheet_) return;
    sheetDialog_ = sheetContent(*sheet_);
    // Nothing could be built, so the request is forgotten; sheet_ then does not name a sheet that
    // was never shown.
    if (!sheetDialog_) {
        sheet_.reset();
        return;
    }
    sheetDialog_->setAttribute(Qt::WA_DeleteOnClose);
    // Clears the request only if the dialog that finished is still the current one, so the same
    // sheet can be opened anew.
    connect(sheetDialog_, &QDialog::finished, this, [this, shown = sheetDialog_] {
        if (sheetDialog_ == shown) sheet_.reset();
    });
    sheetDialog_->open();
}

// Builds the dialog for a request without opening it; setSheet does that. The result is null when
// a course request has no entry.
QDialog* KnowledgeContent::sheetContent(const KnowledgeSheet& sheet)
{
    switch (sheet.kind) {
    case KnowledgeSheet::Kind::note:
        return new NoteEditorSheet(model_, sheet.note, l10n_, this);
    case KnowledgeSheet::Kind::markdown:
        return new MarkdownSheet(
            qt(sheet.title),
            [guard = QPointer<KnowledgeContent>(this), entry = sheet.entry, note = sheet.note](auto show) {
                // The text may arrive after the screen has gone, hence the guarded pointer. The
                // entry and note are captured as copies because the sheet passed in is only a
                // reference.
                if (!guard) return;
                guard->sheetMarkdown(entry, note, [show = std::move(show)](std::expected<std::string, std::string> markdown) {
                    // Both the text and the error are converted, so the sheet receives either one
                    // as a QString.
                    show(markdown ? std::expected<QString, QString>(qt(*markdown)) : std::unexpected(qt(markdown.error())));
                });
            },
            l10n_, this);
    case KnowledgeSheet::Kind::video:
        // The sheet opens at once, its progress in the video area while the document is read.
        return videoSheetLoading(
            qt(sheet.title), sheet.videoID,
            [databases = databases_, id = sheet.videoID] { return readVideoDocument(databases, id); },
            model_.reader().language, media(), l10n_, this,
            [guard = QPointer<KnowledgeContent>(this)](const QUrl& address) {
                if (guard) Korvane::openAddress(address, guard.data(), guard->l10n_);
            });
    case KnowledgeSheet::Kind::web:
        return new WebSheet(qt(sheet.title), QUrl(qt(sheet.url)), l10n_, this);
    case KnowledgeSheet::Kind::course: {
        // A course sheet takes its title, description and skills from the entry, so without one
        // there is nothing to build.
        if (!sheet.entry) return nullptr;
        const auto& entry = *sheet.entry;
        auto* course = new CourseSheet(entry, model_.reader().language, l10n_, this);
        // The model is built from the entry's content and the services, so both must be present.
        // The sheet becomes its owner in attach.
        if (courseServices_ && entry.content) {
            course->attach(new NativeCourseModel(*entry.content, courseServices_()),
                           [this, course](const NativeContentItem& video, const QString& title) {
                               // The player is a child of the course sheet and closes with it.
                               // Addresses opened from the player also use the course as their
                               // parent, so any message appears over it.
                               auto* player = videoSheetFor(title, video, model_.reader().language, media(), l10n_,
                                                            course, [this, course](const QUrl& address) {
                                                                Korvane::openAddress(address, course, l10n_);
                                                            });
                               // No sheet: the web engine cannot start here and the desktop's browser shows the video.
                               if (!player) return CourseSheet::Viewer{.sheet = nullptr, .shownElsewhere = true};
                               player->setObjectName(QStringLiteral("courseVideo"));
                               return CourseSheet::Viewer{.sheet = player, .shownElsewhere = false};
                           });
        }
        return course;
    }
    }
    return nullptr;
}

// Delivers a sheet's text through done. An entry goes before a note; its text comes as the model's
// result, while a note's text is passed on before this method returns. With neither, the text is
// empty.
void KnowledgeContent::sheetMarkdown(const std::optional<KnowledgeEntry>& entry, const std::optional<PersonalKnowledgeNote>& note,
                                     std::function<void(std::expected<std::string, std::string>)> done)
{
    if (entry) {
        // The document's own title is not used: the sheet keeps the entry's.
        model_.centralMarkdown(*entry, [done = std::move(done)](auto result) {
            // The callback has no value to return, so this line both reports the error and leaves.
            if (!result) return done(std::unexpected(std::move(result.error())));
            done(std::move(result->second));
        });
        return;
    }
    done(note ? note->content : std::string());
}

// A timer of zero runs the action on the next turn of the event loop, after the current handler
// has returned, so it may replace the widget whose signal led here. If the screen is destroyed
// first, the action is dropped.
void KnowledgeContent::startTask(std::function<void(KnowledgeContent&)> action)
{
    QTimer::singleShot(0, this, [this, action = std::move(action)] { action(*this); });
}

// Opens only the first of the selected entries. A key no longer among the model's entries opens
// nothing, which can happen if the list has changed since it was drawn.
void KnowledgeContent::openSelection(const std::vector<std::string>& keys)
{
    if (keys.empty()) return;
    const auto& entries = model_.state().entries;
    const auto found = std::ranges::find(entries, keys.front(), &KnowledgeEntry::key);
    if (found != entries.end()) open(*found);
}

// Chooses what to do by the entry's kind. Assistants, templates and news leave for a chat or
// another view and return early; the rest open a sheet. The web address is tried last, and an
// entry with none opens nothing.
void KnowledgeContent::open(const KnowledgeEntry& entry)
{
    // Whatever opens now, a video document still being read gives way to it.
    ++videoRequest_;
    if (entry.kind == KnowledgeEntry::Kind::assistant) {
        if (!workspace_) return;
        // The chat starts in the main window; only a failure comes back here.
        const AssistantItem item{AssistantItem::Kind::assistant, entry.key.substr(std::min<std::size_t>(10, entry.key.size())), entry.data};
        AssistantChats::startChat(
            item, *workspace_, databases_,
            [screen = QPointer<KnowledgeContent>(this)](std::expected<std::string, AssistantChats::Failure> started) {
                // A chat that started needs nothing here, and the screen may be gone by the time
                // the answer comes.
                if (!screen || started) return;
                screen->model_.showError(friendlyErrorMessage(started.error(), screen->l10n_));
            });
        return;
    }
    if (entry.kind == KnowledgeEntry::Kind::template_) {
        if (!workspace_) return;
        // A template is written in a new chat: the start page with the composer ready.
        workspace_->setCloudProject(std::nullopt);
        workspace_->setDestination({Destination::Kind::start, {}});
        // Given after the destination is set, so that the request meets the page that has the
        // composer.
        workspace_->setPendingCommand(WorkspaceCommand::focusComposer());
        return;
    }
    // Without a card maker a news item falls through to the tests below and opens by its web
    // address, if it has one.
    if (entry.kind == KnowledgeEntry::Kind::news && makeNewsCard_) {
        // A news item is read as its card in the news view, all categories shown.
        newsCategory_.clear();
        // The news view follows a new target only while it is shown; one it appears with stays set.
        const bool newsShown = view_ == KnowledgeView::news && model_.state().loaded && !searching();
        auto target = entry.content ? std::optional(entry.content->sourceID) : std::nullopt;
        // Must be worked out before the target is replaced below. With the news view open, asking
        // for the item already targeted leaves this false, and asking for another sets it.
        scrollPending_ = newsShown && target && target != scrollTarget_;
        scrollTarget_ = std::move(target);
        // newsShown was read above, while the search text was still there; clearing the field
        // first would change the answer. The signal is blocked because the rows are filled just
        // below.
        const QSignalBlocker quiet(search_);
        search_->clear();
        // Opening an item counts as choosing a view, so a load that ends later does not move the
        // person elsewhere.
        started_ = true;
        // showView does nothing when the row is already current, so in the news view the rows are
        // refilled directly.
        if (view_ == KnowledgeView::news) fillRows();
        else showView(KnowledgeView::news);
        return;
    }
    if (entry.kind == KnowledgeEntry::Kind::knowledge) {
        setSheet(KnowledgeSheet::markdown(entry.title, entry, std::nullopt));
    } else if (isCourse(entry)) {
        setSheet(KnowledgeSheet::course(entry));
    } else if (entry.kind == KnowledgeEntry::Kind::documentation && entry.linkType() == "video") {
        openVideo(entry);
    } else if (entry.kind == KnowledgeEntry::Kind::documentation && entry.linkType() == "sidebar") {
        openSidebarLink(entry);
    } else if (const auto address = webAddress(entry)) {
        // Where the web engine cannot start (as root, sandboxed), the desktop's browser shows the page.
        if (WebEngineSandbox::refusesToStart()) {
            Korvane::openAddress(*address, this, l10n_);
            return;
        }
        // Fully encoded, so that the text gives the same address when sheetContent turns it back
        // into a QUrl.
        setSheet(KnowledgeSheet::web(address->toString(QUrl::FullyEncoded).toStdString(), entry.title));
    }
}

void KnowledgeContent::openVideo(const KnowledgeEntry& entry)
{
    // The video is a document of "videos": the one the entry's "videoReference" names, else the
    // entry's own id.
    std::string id;
    if (const auto* value = member(entry.data, "videoReference"))
        if (const auto* reference = value->referenceValue()) {
            // Keeps the part after the last slash: "videos/abc" gives "abc", and a path without a
            // slash is used whole. A path ending in a slash gives an empty id, so the entry's own
            // id is used below.
            const auto slash = reference->path.rfind('/');
            id = slash == std::string::npos ? reference->path : reference->path.substr(slash + 1);
        }
    if (id.empty() && entry.content) id = entry.content->sourceID;
    ++videoRequest_;
    setSheet(KnowledgeSheet::video(id, entry.title));
}

// Passes no entry, so sheetMarkdown takes the text straight from the note.
void KnowledgeContent::openNote(const PersonalKnowledgeNote& note)
{
    ++videoRequest_;
    setSheet(KnowledgeSheet::markdown(note.title, std::nullopt, note));
}

// Without a note the editor opens on a blank one.
void KnowledgeContent::editNote(std::optional<PersonalKnowledgeNote> note)
{
    ++videoRequest_;
    setSheet(KnowledgeSheet::ofNote(note.value_or(PersonalKnowledgeNote{})));
}

} // namespace Korvane
