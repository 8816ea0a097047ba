// One cloud project's page: its files, assistants, chats and notes, and what their rows do.

#include "Korvane/Projects/CloudProjectsView.h"

#include "Korvane/Projects/CloudProjectNoteEditor.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/ChatData/NativeChatSummary.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SectionHeader.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopCore/TextMeasures.h"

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
    // A word-wrapping QLabel hints a compact, narrower size, so the width is measured here from
    // the text instead. QLabel's own hint still counts towards the height, because wrapped text
    // must not be cut off.
    QSize sizeHint() const override
    {
        const QSize wrapped = QLabel::sizeHint();
        // The 2 * 14 matches the 14px padding that buildVisibleTurns puts in the bubble's style
        // sheet, left and right, so the two have to change together. With no contents margins and
        // a longest line of 100 pixels, the width is 100 + 28 + 2 = 130.
        const int padding = 2 * 14 + contentsMargins().left() + contentsMargins().right() + 2;
        // The rectangle is about a million pixels wide and no word-wrap flag is passed, so only
        // the text's own line breaks divide it. The result is the width of the longest line.
        const int width = fontMetrics().boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::TextExpandTabs, text()).width() + padding;
        return {width, std::max(wrapped.height(), heightForWidth(width))};
    }
};


// Fixes the list's height to the sum of its rows. It reads the rows' size hints as they are now,
// so call it after the rows, their hints and their buttons are in place. Rows of 48 and 20 give 2
// + 48 + 28 = 78, since a row counts for at least 28; an empty list gets 4.
void fitHeight(QListWidget* list)
{
    int height = 2;
    for (int row = 0; row < list->count(); ++row) height += std::max(list->sizeHintForRow(row), 28);
    list->setFixedHeight(std::max(height, 4));
}

// A chat's day and abbreviated month, as the shared chats show theirs.
QString chatDate(std::chrono::system_clock::time_point when)
{
    // The chrono time is brought to milliseconds since the epoch, which is UTC; the conversion to
    // local time below decides which day is shown.
    const auto moment = QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count());
    return QLocale().toString(moment.toLocalTime(), QStringLiteral("d MMM"));
}

// Reads the ISO text with fractions of a second first, then without. Text that fits neither, empty
// text included, gives an empty string, so a row shows no date instead of a wrong one.
QString dayMonth(const std::string& iso)
{
    auto when = QDateTime::fromString(qt(iso), Qt::ISODateWithMs);
    if (!when.isValid()) when = QDateTime::fromString(qt(iso), Qt::ISODate);
    return when.isValid() ? QLocale().toString(when.toLocalTime(), QStringLiteral("d MMM")) : QString();
}

// A section's empty text, in the secondary colour.
void emptyRow(const QString& text, QListWidget* list)
{
    // The item gets no Qt::UserRole data. showNoteMenu and showChatMenu take an empty id as "no
    // real row" and open no menu on it, so an id must not be set here.
    auto* item = new QListWidgetItem(text, list);
    item->setForeground(list->palette().color(QPalette::PlaceholderText));
}

// An icon-only button of a row, named for a person who cannot see it: the action and the item.
QToolButton* rowButton(const char* symbol, const QString& accessible, const char* name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(symbolIcon(symbol));
    button->setAutoRaise(true);
    button->setMinimumSize(44, 44);
    button->setAccessibleName(accessible);
    button->setToolTip(accessible);
    return button;
}

// Puts the buttons at the row's trailing end, over the item's own icon and text.
void placeButtons(QListWidget* list, QListWidgetItem* item, const std::vector<QToolButton*>& buttons)
{
    if (buttons.empty()) return;
    auto* bar = new QWidget(list);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->addStretch(1);
    for (auto* button : buttons) {
        // The buttons were created as children of the list. Moving them to the bar ties them to
        // the row, so clearing the list removes them along with it.
        button->setParent(bar);
        layout->addWidget(button);
    }
    // Makes the row tall enough for a 44-pixel button without shrinking a taller one: a hint of 48
    // stays 48, while an item without a hint reports -1 and becomes 44. The width of 0 leaves the
    // horizontal size to the list.
    item->setSizeHint(QSize(0, std::max(item->sizeHint().height(), 44)));
    list->setItemWidget(item, bar);
}

} // namespace

// Fills the page in steps: it draws what the model already holds, then asks for the chats, then
// the notes, and redraws after each reply. Each reply first checks that the view still exists and
// still shows the same project, so a late answer cannot land on another project's page.
void CloudProjectsView::load()
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    const QPointer<CloudProjectsView> guard(this);
    if (!project) {
        // The overview may still bring it; when it has come and lacks it, the not-found view stays.
        if (shown_)
            model_.loadIfNeeded([guard, id = *shown_] {
                // The project is looked up again before load() is repeated. Without that test, a
                // project missing from the loaded overview would send load() back into this branch
                // time after time.
                if (guard && guard->shown_ == id && guard->model_.project(id)) guard->load();
            });
        return;
    }
    // A copy, because the replies arrive later, when the pointer into the model may no longer
    // hold.
    const auto id = project->id;
    // Each load starts without the last one's failure.
    error_.reset();
    refreshPage();
    // The notes are asked once the chats have answered, so their failure is the one that stands.
    auto loadNotes = [guard, id] {
        if (!guard || guard->shown_ != id) return;
        guard->model_.notes(id, [guard, id](NativeProjectsModel::Result<std::vector<PersonalKnowledgeNote>> notes) {
            if (!guard || guard->shown_ != id) return;
            if (notes) guard->noteList_ = std::move(*notes);
            else guard->error_ = projectsErrorText(notes.error());
            guard->refreshPage();
        });
    };
    // A supervised project shows no chats of the user's own, so there is nothing to ask for and
    // the notes come at once. The same holds when no chat source was supplied.
    if (project->supervised || !chat_.chats) return loadNotes();
    chat_.chats(id, [guard, id, loadNotes](NativeProjectsModel::Result<std::vector<NativeChatSummary>> chats) {
        if (!guard || guard->shown_ != id) return;
        if (chats) guard->chats_ = std::move(*chats);
        else guard->error_ = projectsErrorText(chats.error());
        guard->refreshPage();
        // Runs after a failed chat request too, so a failure there does not keep the notes from
        // loading. If the notes then succeed, error_ is left alone and the chats' failure stays
        // visible.
        loadNotes();
    });
}

void CloudProjectsView::showList()
{
    // Clearing shown_ comes with leaving the page: replies still under way compare their project
    // id with it and drop their result.
    shown_.reset();
    pages_->setCurrentIndex(0);
    placeBusyOverlay();
}

// Rebuilds the header from nothing on each refresh, which keeps it right when sharing or the due
// state changes. It relies on pageHeader_ having a QVBoxLayout, as the cast is unchecked.
void CloudProjectsView::headerSection(const Project& project)
{
    auto* lines = static_cast<QVBoxLayout*>(pageHeader_->layout());
    // takeAt hands over the layout item but does not delete its widget, so both are deleted here.
    // Deleting at once is possible because the header holds only labels, none of which is in the
    // middle of a click.
    while (auto* item = lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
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
    // The supervised line below already names the owner, so a supervised project does not get this
    // line as well.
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
        // The count covers persons only, so it is shown only when no group takes part. With two
        // persons and no groups the label gets count 2; as soon as there is a group, the plain
        // label is used, as the number would not tell how many people are meant.
        column->addWidget(secondary(project.groups.empty() ? local("PROJECTS.SHARE.SHARED_WITH", {{"count", std::to_string(project.persons.size())}})
                                                           : local("PROJECTS.SHARE.LABEL"),
                                    members));
        auto* list = secondary(joined.join(QStringLiteral(", ")), members);
        list->setFont(captionFont(list->font()));
        column->addWidget(list);
        lines->addWidget(members);
    }
    if (project.due) symbolLine("clock.badge.exclamationmark", local("PROJECTS.RHYTHM.DUE"), QPalette::Highlight, "projects.due");
    // A project with nothing to say here hides the header, so that no empty space is left above
    // the page.
    pageHeader_->setVisible(lines->count() > 0);
}

// The plain heading is for an owner who shares with nobody. Once a person or group has been added,
// or when the user is not the owner, the heading says that these are the user's own chats, because
// others may have theirs.
QString CloudProjectsView::myChatsHeader(const Project& project) const
{
    const bool members = !project.persons.empty() || !project.groups.empty();
    return local(project.isOwner && !members ? "DESKTOP_PROJECTS.CHATS" : "PROJECTS.MY_CHATS");
}

void CloudProjectsView::startChat()
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    if (!project || !chat_.start) return;
    // Synchronous, outside the runner: a refusal (offline) is the only outcome the page shows.
    if (!chat_.start(*project)) {
        error_ = projectsLocalized("DESKTOP_PROJECTS.ERRORS.START_CHAT");
        refreshPage();
    }
}

// Every change of state on the page ends here. The project is looked up by id each time instead of
// being kept, so the page follows the model when that replaces or drops it.
void CloudProjectsView::refreshPage()
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    // A project the model does not hold (not yet, or no longer) leaves nothing of its page standing:
    // the progress while the model loads, else the not-found view.
    detail_->setVisible(project != nullptr);
    pageTitle_->setVisible(project != nullptr);
    pageLoading_->setVisible(!project && model_.loading());
    notFound_->setVisible(!project && !model_.loading());
    if (!project) {
        // detailPage is what normally sets the menu's visibility, and it is not reached without a
        // project.
        menu_->hide();
        placeBusyOverlay();
        return;
    }
    detailPage(*project);
}

// Redraws the whole page from the project, error_, working_, chats_ and noteList_. The lists are
// cleared and filled again, so pointers to their items or buttons do not survive a call; the row
// actions therefore carry ids.
void CloudProjectsView::detailPage(const Project& project)
{
    pageTitle_->setText(qt(project.name));
    headerSection(project);
    // The page's own failure goes before the model's, so an error of the last page action is not
    // hidden by an older one in the model.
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
    menu->clear();
    menu_->setVisible(project.isOwner || project.canLeave);
    // The edit action may be chosen long after this call, so it captures a copy and not the
    // reference passed in.
    const auto current = project;
    if (project.isOwner) {
        menu->addAction(symbolIcon("pencil"), local("DESKTOP_PROJECTS.EDIT"), this, [this, current] {
            if (editor_) return;
            // Clears an earlier failure, which would otherwise remain in the model and on this
            // page while the editor is open.
            model_.setError(std::nullopt);
            editor_ = new NativeProjectEditor(model_, current, l10n_, this);
            editor_->setAttribute(Qt::WA_DeleteOnClose);
            editor_->open();
        });
        menu->addAction(symbolIcon("trash"), local("DESKTOP_PROJECTS.DELETE"), this, &CloudProjectsView::confirmDelete);
    } else if (project.canLeave) {
        menu->addAction(symbolIcon("rectangle.portrait.and.arrow.right"), local("PROJECTS.SHARE.LEAVE"), this, &CloudProjectsView::confirmLeave);
    }

    myChatsSection(project);

    // Row buttons act after the click has returned: the model's change rebuilds these rows.
    const auto later = [this](std::function<void()> action) { QTimer::singleShot(0, this, std::move(action)); };
    files_->clear();
    if (project.files.empty()) emptyRow(local("PROJECTS.FILES.EMPTY"), files_);
    for (const auto& file : project.files) {
        // Who added a file matters only when it could be someone else. An owner without added
        // persons sees the title alone; a member sees the name whenever there is one.
        const bool showAdder = !file.addedBy.empty() && (!project.isOwner || !project.persons.empty());
        auto* item = new QListWidgetItem(symbolIcon("doc"), qt(file.title) + (showAdder ? QStringLiteral("\n") + qt(file.addedBy) : QString()), files_);
        item->setData(Qt::UserRole, qt(file.id));
        if (showAdder) item->setSizeHint(QSize(0, 48));
        if (!file.canRemove || project.supervised) continue;
        auto* remove = rowButton("minus.circle", local("PROJECTS.FILES.REMOVE") + QStringLiteral(" ") + qt(file.title), "projects.removeFile", files_);
        // The id is captured by value in both lambdas, since the file entry and this button may be
        // gone by the time the inner one runs.
        connect(remove, &QToolButton::clicked, this, [later, this, id = file.id] { later([this, id] { removeFile(id); }); });
        placeButtons(files_, item, {remove});
    }
    fitHeight(files_);
    // Without a file service there is no library to pick from.
    addFile_->setVisible(!project.supervised && (fileService_ || makeFiles_));

    assistants_->clear();
    if (project.assistants.empty()) emptyRow(local("PROJECTS.ASSISTANTS.EMPTY"), assistants_);
    assistantsHint_->setVisible(project.assistants.empty());
    // Whether an assistant works with shared or own access only makes a difference when others
    // take part, so an owner working alone gets one-line rows.
    const bool accessLine = !project.isOwner || !project.persons.empty() || !project.groups.empty();
    for (const auto& assistant : project.assistants) {
        const auto name = qt(assistant.name.empty() ? std::string("-") : assistant.name);
        auto* item = new QListWidgetItem(
            symbolIcon("sparkles"),
            name + (accessLine ? QStringLiteral("\n") + local(assistant.sharesAccess ? "PROJECTS.ASSISTANTS.SHARED_ACCESS" : "PROJECTS.ASSISTANTS.OWN_ACCESS")
                               : QString()),
            assistants_);
        item->setData(Qt::UserRole, qt(assistant.id));
        if (project.supervised) continue;
        std::vector<QToolButton*> buttons;
        if (assistant.canRemove) {
            auto* remove = rowButton("minus.circle", local("PROJECTS.FILES.REMOVE") + QStringLiteral(" ") + qt(assistant.name), "projects.removeAssistant", assistants_);
            connect(remove, &QToolButton::clicked, this, [later, this, id = assistant.id] { later([this, id] { removeAssistant(id); }); });
            buttons.push_back(remove);
        }
        auto* chat = rowButton("square.and.pencil", local("DESKTOP_PROJECTS.NEW_CHAT") + QStringLiteral(" ") + qt(assistant.name), "projects.assistantChat", assistants_);
        chat->setEnabled(!working_);
        connect(chat, &QToolButton::clicked, this, [later, this, id = assistant.id] { later([this, id] { startAssistantChat(id); }); });
        buttons.push_back(chat);
        placeButtons(assistants_, item, buttons);
    }
    fitHeight(assistants_);

    notes_->clear();
    // Until the notes are there; a failed load shows its error instead.
    notesLoading_->setVisible(!noteList_ && !error_);
    addNote_->setVisible(!project.supervised);
    // Adding waits for the list. openNoteEditor merges a saved note into noteList_ and starts from
    // an empty list if there is none, so an earlier save would make the project appear to hold
    // just that one note.
    addNote_->setEnabled(noteList_.has_value());
    if (noteList_) {
        // Sorting works on a copy, which leaves noteList_ in the order it was received or merged
        // in.
        auto ordered = *noteList_;
        // Newest change first; notes without a time last.
        std::ranges::stable_sort(ordered, [](const PersonalKnowledgeNote& a, const PersonalKnowledgeNote& b) { return a.updatedAt > b.updatedAt; });
        if (ordered.empty()) emptyRow(local("PROJECTS.NOTES.EMPTY"), notes_);
        for (const auto& note : ordered) {
            auto* item = new QListWidgetItem(qt(note.title) + QStringLiteral("\n") + qt(note.content), notes_);
            item->setData(Qt::UserRole, qt(note.id));
            item->setSizeHint(QSize(0, 48));
        }
    }
    fitHeight(notes_);

    auto others = project.sharedChats;
    // The user's own shared chats already stand under the user's chats with a shared mark; leaving
    // them in would list them twice.
    std::erase_if(others, [](const ProjectSharedChat& shared) { return shared.isOwn; });
    // The times are compared as text. ISO times written in the same form and offset sort by time
    // that way, so the latest comes first, and the stable sort keeps equal ones in their given
    // order.
    std::ranges::stable_sort(others, [](const ProjectSharedChat& a, const ProjectSharedChat& b) { return a.sharedAt > b.sharedAt; });
    sharedTitle_->setVisible(!others.empty());
    sharedChats_->setVisible(!others.empty());
    sharedHint_->setVisible(!others.empty());
    sharedChats_->clear();
    for (const auto& shared : others) {
        const auto title = NativeChatSummary::displayTitle(shared.title);
        auto* item = new QListWidgetItem(qt(title) + QStringLiteral("\n") + qt(shared.owner) + QStringLiteral("  ") + dayMonth(shared.sharedAt), sharedChats_);
        item->setData(Qt::UserRole, qt(shared.chatId));
        item->setSizeHint(QSize(0, 48));
        // The owner takes a chat out of the project's shared ones.
        if (!project.isOwner || project.supervised) continue;
        auto* unshare = rowButton("person.2.slash", local("PROJECTS.SHARED_CHATS.UNSHARE") + QStringLiteral(" ") + qt(title), "projects.unshareChat",
                                  sharedChats_);
        connect(unshare, &QToolButton::clicked, this, [later, this, id = shared.chatId] { later([this, id] { setShared(id, false); }); });
        placeButtons(sharedChats_, item, {unshare});
    }
    fitHeight(sharedChats_);
}

void CloudProjectsView::instructionsSection(const Project& project)
{
    instructionsLink_->setVisible(!project.instructions.empty());
    noInstructions_->setVisible(project.instructions.empty());
    instructions_->setText(qt(project.instructions));
    // Six lines at most; the rest is on the instructions' own page.
    instructions_->setMaximumHeight(instructions_->fontMetrics().lineSpacing() * 6);
}

void CloudProjectsView::myChatsSection(const Project& project)
{
    myChatsTitle_->setVisible(!project.supervised);
    // Hidden until there is an answer, so that the "no chats" row appears only for a list that
    // really came back empty.
    myChats_->setVisible(!project.supervised && chats_.has_value());
    // Until the chats are there; a failed load shows its error instead.
    chatsLoading_->setVisible(!project.supervised && !chats_ && !error_);
    myChatsTitle_->setText(myChatsHeader(project));
    myChats_->clear();
    if (chats_) {
        if (chats_->empty()) emptyRow(local("DESKTOP_PROJECTS.NO_CHATS"), myChats_);
        for (const auto& summary : *chats_) {
            const bool sharedByMe = std::ranges::any_of(project.sharedChats, [&](const ProjectSharedChat& shared) {
                return shared.chatId == summary.id && shared.isOwn;
            });
            const auto title = qt(NativeChatSummary::displayTitle(summary.title));
            auto* item = new QListWidgetItem(myChats_);
            item->setData(Qt::UserRole, qt(summary.id));
            // The item itself has no text, since a widget draws the row. This role gives assistive
            // technology the title to read.
            item->setData(Qt::AccessibleTextRole, title);
            // The title, the shared mark and the date of the last change (else of the start) in one row.
            auto* row = new QWidget(myChats_);
            row->setObjectName(QStringLiteral("projects.chat"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(6, 2, 6, 2);
            auto* name = new QLabel(row);
            name->setObjectName(QStringLiteral("chatTitle"));
            // Titles are shown literally; with QLabel's automatic detection, a title that looks
            // like markup would be rendered as rich text.
            name->setTextFormat(Qt::PlainText);
            name->setWordWrap(true);
            name->setText(title);
            // At most two lines are visible, which keeps the rows even; the tooltip holds the full
            // title.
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
            // The start date stands in only when there is no change date. With neither, the row
            // simply ends without a date.
            if (const auto when = summary.modified ? summary.modified : summary.created) {
                auto* date = secondary(chatDate(when->timePoint()), row);
                date->setObjectName(QStringLiteral("chatDate"));
                date->setWordWrap(false);
                date->setFont(caption);
                line->addWidget(date);
            }
            // The hint is taken after the row's content is complete, or it would be too low.
            // fitHeight below depends on it.
            item->setSizeHint(QSize(0, std::max(44, row->sizeHint().height())));
            myChats_->setItemWidget(item, row);
        }
    }
    fitHeight(myChats_);
}

// Opens one picker at a time, and only with a file service already at hand. The ids of the
// project's present files go along, so the picker knows what has been added.
void CloudProjectsView::openFilePicker()
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    if (!project || project->supervised || !fileService_ || picker_) return;
    fileService_->setError(std::nullopt);
    std::vector<std::string> added;
    for (const auto& file : project->files) added.push_back(file.id);
    picker_ = new ProjectFilePicker(
        *fileService_, std::move(added),
        [this, projectId = project->id](const std::string& fileId) {
            // The project id was captured when the picker opened, so the file goes to that project
            // even if shown_ has changed since.
            QTimer::singleShot(0, this, [this, projectId, fileId] { model_.addFile(projectId, fileId, {}); });
        },
        "documents", l10n_, this);
    picker_->setAttribute(Qt::WA_DeleteOnClose);
    picker_->open();
}

void CloudProjectsView::removeFile(const std::string& fileId)
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    if (project && !project->supervised) model_.removeFile(project->id, fileId, {});
}

void CloudProjectsView::startAssistantChat(const std::string& assistantId)
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    if (!project || project->supervised || !chat_.startAssistant) return;
    // The row's button knew only an id, and the assistant may have left the project in the
    // meantime; then nothing happens.
    const auto assistant = std::ranges::find(project->assistants, assistantId, &ProjectAssistant::id);
    if (assistant == project->assistants.end()) return;
    // Both are copied because run() refreshes the page and then works asynchronously, while the
    // found entry lives inside the model's project.
    run([this, assistant = *assistant, project = *project](Finished finished) {
        chat_.startAssistant(assistant, project, std::move(finished));
    });
}

// Runs one page action at a time. The page is disabled until the body calls the function it is
// given, with a text for a failure or nothing for success. A body must therefore call it on each
// path while the view exists, or the page stays disabled.
void CloudProjectsView::run(std::function<void(Finished)> body)
{
    // A second action started meanwhile is dropped, not queued.
    if (working_) return;
    working_ = true;
    error_.reset();
    refreshPage();
    body([guard = QPointer<CloudProjectsView>(this)](std::optional<std::string> failure) {
        if (!guard) return;
        guard->working_ = false;
        guard->error_ = std::move(failure);
        guard->refreshPage();
    });
}

void CloudProjectsView::removeAssistant(const std::string& assistantId)
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    if (project && !project->supervised) model_.removeAssistant(project->id, assistantId, {});
}

void CloudProjectsView::setShared(const std::string& chatId, bool shared)
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    if (project && !project->supervised) model_.setChatShared(project->id, chatId, shared, {});
}

// Takes the chat out of the project by moving it to no project at all. The local list is corrected
// only after the model reports success, so a failed move leaves the row where it was.
void CloudProjectsView::removeChat(const std::string& chatId)
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    if (!project || project->supervised) return;
    model_.moveChatAndRefresh(chatId, std::nullopt, [guard = QPointer<CloudProjectsView>(this), chatId, id = project->id](std::optional<bool> moved) {
        // Both an empty result and false count as not moved.
        if (!guard || moved != true) return;
        // Told even when another project is now on the page, because the move itself has happened;
        // only the change to chats_ depends on shown_.
        if (guard->chat_.moved) guard->chat_.moved(chatId, std::nullopt);
        if (guard->shown_ == id && guard->chats_) std::erase_if(*guard->chats_, [&](const NativeChatSummary& chat) { return chat.id == chatId; });
        guard->refreshPage();
    });
}

// Works in two passes. The first finds the note and asks; the confirmation calls it again with
// confirmed set, and all checks are repeated, since the page or the list may have changed while
// the question was open.
void CloudProjectsView::deleteNote(const std::string& noteId, bool confirmed)
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    if (!project || project->supervised || !noteList_) return;
    const auto found = std::ranges::find(*noteList_, noteId, &PersonalKnowledgeNote::id);
    if (found == noteList_->end()) return;
    if (!confirmed) {
        ask(local("PROJECTS.NOTES.DELETE_CONFIRM_TITLE"), local("PROJECTS.NOTES.DELETE_CONFIRM_MESSAGE", {{"name", found->title}}),
            qt(l10n_.text("COMMON.DELETE")), [this, noteId] { deleteNote(noteId, true); });
        return;
    }
    run([this, noteId, id = project->id](Finished finished) {
        model_.deleteNote(noteId, id, [guard = QPointer<CloudProjectsView>(this), noteId, id, finished](NativeProjectsModel::Result<void> done) {
            if (!guard) return;
            // Another project's page shows nothing of this one's outcome.
            if (guard->shown_ != id) return finished(std::nullopt);
            if (!done) return finished(projectsErrorText(done.error()));
            // Removes the note from the list already loaded, so no new request is needed. finished
            // then refreshes the page, which is why the removal comes first.
            if (guard->noteList_) std::erase_if(*guard->noteList_, [&](const PersonalKnowledgeNote& note) { return note.id == noteId; });
            finished(std::nullopt);
        });
    });
}

// The sheet does the editing and this view does the saving. The project id is fixed when the sheet
// opens, so the note is stored under that project whatever the page shows later.
void CloudProjectsView::openNoteEditor(PersonalKnowledgeNote note, std::string projectId)
{
    auto* editor = new CloudProjectNoteEditor(
        std::move(note),
        [this, projectId = std::move(projectId)](PersonalKnowledgeNote edited, std::function<void(std::optional<std::string>)> finished) {
            model_.saveNote(edited, projectId, [guard = QPointer<CloudProjectsView>(this), finished](auto stored) {
                // A failure goes back to the sheet and not to error_, so it appears where the text
                // was typed and the note list is left unchanged.
                if (!stored) return finished(projectsErrorText(stored.error()));
                if (guard) {
                    guard->noteList_ = withSavedNote(guard->noteList_.value_or(std::vector<PersonalKnowledgeNote>{}), *stored);
                    guard->refreshPage();
                }
                finished(std::nullopt);
            });
        },
        l10n_, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
}

void CloudProjectsView::showNoteMenu(const QPoint& at)
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    auto* item = notes_->itemAt(at);
    if (!project || project->supervised || !item || item->data(Qt::UserRole).toString().isEmpty()) return;
    QMenu menu(this);
    // The id is copied out before the menu opens. exec() runs its own event loop, and a reply
    // arriving in it can rebuild the list and delete the item.
    const auto id = item->data(Qt::UserRole).toString().toStdString();
    menu.addAction(symbolIcon("trash"), qt(l10n_.text("COMMON.DELETE")), this, [this, id] { deleteNote(id); });
    menu.exec(notes_->viewport()->mapToGlobal(at));
}

// Serves two lists with different rules. In the others' shared chats the owner can only withdraw a
// chat; in the user's own chats the menu offers sharing or its withdrawal, and removal from the
// project.
void CloudProjectsView::showChatMenu(QListWidget* list, const QPoint& at)
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    auto* item = list->itemAt(at);
    if (!project || project->supervised || !item || item->data(Qt::UserRole).toString().isEmpty()) return;
    const auto id = item->data(Qt::UserRole).toString().toStdString();
    QMenu menu(this);
    if (list == sharedChats_) {
        if (!project->isOwner) return;
        menu.addAction(symbolIcon("person.2.slash"), local("PROJECTS.SHARED_CHATS.UNSHARE"), this, [this, id] { setShared(id, false); });
    } else {
        // Sharing means something only where others see the project.
        const bool members = !project->persons.empty() || !project->groups.empty();
        if (!project->isOwner || members) {
            // isOwn is tested as well as the id, so only the user's own share decides between the
            // two actions. The captured value is then inverted: a shared chat is withdrawn, an
            // unshared one is shared.
            const bool shared = std::ranges::any_of(project->sharedChats, [&](const ProjectSharedChat& chat) { return chat.chatId == id && chat.isOwn; });
            menu.addAction(symbolIcon(shared ? "person.2.slash" : "person.2"), local(shared ? "PROJECTS.SHARED_CHATS.UNSHARE" : "PROJECTS.SHARED_CHATS.SHARE"),
                           this, [this, id, shared] { setShared(id, !shared); });
        }
        menu.addAction(symbolIcon("folder.badge.minus"), local("PROJECTS.FILES.REMOVE"), this, [this, id] { removeChat(id); });
    }
    menu.exec(list->viewport()->mapToGlobal(at));
}

// Follows the same pattern as run(): refuse while busy, disable the page, and take in the outcome
// only if the view still exists. A message given back is shown as the page's error; none clears
// it.
void CloudProjectsView::openChat(const std::string& chatId)
{
    if (working_ || !chat_.open) return;
    working_ = true;
    error_.reset();
    refreshPage();
    chat_.open(chatId, [guard = QPointer<CloudProjectsView>(this)](std::optional<std::string> message) {
        if (!guard) return;
        guard->working_ = false;
        guard->error_ = std::move(message);
        guard->refreshPage();
    });
}

// Shows one question at a time and returns at once; the action runs later, and only if the
// destructive button is clicked. Escape, Cancel or closing the dialog does nothing.
void CloudProjectsView::ask(const QString& title, const QString& message, const QString& destructive, std::function<void()> confirmed)
{
    if (confirmation_) confirmation_->close();
    confirmation_ = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::NoButton, this);
    confirmation_->setObjectName(QStringLiteral("projects.confirmation"));
    auto* yes = confirmation_->addButton(destructive, QMessageBox::DestructiveRole);
    yes->setObjectName(QStringLiteral("projects.confirm"));
    // Cancel is the default button, so pressing Enter without reading does not carry out the
    // destructive action.
    confirmation_->setDefaultButton(confirmation_->addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole));
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    connect(yes, &QPushButton::clicked, this, [this, confirmed = std::move(confirmed)] {
        // After the dialog has gone: the action may rebuild the page.
        QTimer::singleShot(0, this, confirmed);
    });
    confirmation_->open();
}

void CloudProjectsView::confirmDelete()
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    if (!project || !project->isOwner) return;
    // The question stays open for an unknown time, so the action keeps its own copy of the
    // project.
    const auto current = *project;
    ask(local("DESKTOP_PROJECTS.DELETE_CONFIRM_TITLE"), local("PROJECTS.DELETE_CONFIRM_MESSAGE", {{"name", current.name}}), qt(l10n_.text("COMMON.DELETE")),
        [this, current] {
            model_.deleteProject(current, [guard = QPointer<CloudProjectsView>(this)](std::optional<bool> done) {
                // Without a result the page stays where it is, so a failure can be read there;
                // otherwise the view goes back to the list.
                if (guard && done) guard->showList();
            });
        });
}

void CloudProjectsView::confirmLeave()
{
    const auto* project = shown_ ? model_.project(*shown_) : nullptr;
    // An owner cannot leave and is offered deletion instead, matching the two branches of the
    // page's menu.
    if (!project || project->isOwner || !project->canLeave) return;
    const auto current = *project;
    ask(local("PROJECTS.SHARE.LEAVE_CONFIRM_TITLE"), local("PROJECTS.SHARE.LEAVE_CONFIRM_MESSAGE", {{"name", current.name}}), local("PROJECTS.SHARE.LEAVE"),
        [this, current] {
            model_.leaveProject(current, [guard = QPointer<CloudProjectsView>(this)](std::optional<bool> done) {
                if (guard && done) guard->showList();
            });
        });
}

// Drops the previous chat's content and error before the page is switched, so the reader does not
// see them under the new chat's title while it loads.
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
    // Each request takes the next number, and a reply counts only if its number is still the
    // latest. If request 4 answers after request 5 was sent, its content is ignored, whichever
    // chat it was for.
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

// Rebuilds the read-only page in one of three states: an error with a retry button, a progress bar
// while nothing has been read, or the messages. The first two return early, so their order decides
// what wins: an error is shown even when older content is still held.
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
        // A row is a layout inside turns_, and deleting that layout would not delete the widgets
        // in it. They are therefore taken out one by one before the row itself goes.
        if (auto* row = item->layout())
            while (auto* inner = row->takeAt(0)) {
                if (auto* widget = inner->widget()) drop(widget);
                delete inner;
            }
        delete item;
    }
    // Until the content is there, the entry from the project's list supplies the title and owner,
    // so the header is complete from the start.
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
        // The reload clears this page, the pressed button included, so it waits until the click
        // has been handled.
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
        // Equal limits put the bar in its busy state, as the progress is not known.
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
    // The old rows were removed above, so counting starts again at the first message; a leftover
    // count would skip the beginning of the chat.
    sharedBuilt_ = 0;
    buildVisibleTurns();
}

// Adds the next batch of messages below those already there. sharedBuilt_ is both the count built
// so far and the index of the next message, so calling this again continues without repeating a
// turn.
void CloudProjectsView::buildVisibleTurns()
{
    if (!sharedContent_ || sharedError_) return;
    auto* page = sharedChatPage_;
    // The test below holds back until less than or exactly one view height is left to scroll. With
    // a maximum of 2000 and a view of 600, nothing is built until the position reaches 1400. The
    // first batch, and a page too short to scroll, pass without that wait.
    const auto* bar = sharedChatScroll_->verticalScrollBar();
    const auto& messages = sharedContent_->messages;
    // A long chat makes its rows only as the reader nears the end of what is built.
    if (sharedBuilt_ > 0 && bar->maximum() > 0 && bar->value() < bar->maximum() - sharedChatScroll_->viewport()->height()) return;
    // The last batch may be smaller. If a batch were 20, a chat of 50 messages would stop at 20,
    // 40 and 50.
    const auto until = std::min(messages.size(), sharedBuilt_ + turnsPerBatch);
    for (; sharedBuilt_ < until; ++sharedBuilt_) {
        const auto& message = messages[sharedBuilt_];
        // A message may hold a prompt, an answer or both; an empty side gets no row, though the
        // message still counts in sharedBuilt_.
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
        // The maximum stays 0 while everything fits in the view, and then no scrolling can ask for
        // more. Each pass adds one batch and sets the next timer, until there is something to
        // scroll or the messages run out.
        if (guard && guard->sharedChatScroll_->verticalScrollBar()->maximum() == 0) guard->buildVisibleTurns();
    });
}

} // namespace Korvane
