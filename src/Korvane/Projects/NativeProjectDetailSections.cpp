// The contents of a project page's files, assistants, notes and shared-chats sections, and what
// their rows start.

#include "Korvane/Projects/NativeProjectDetailView.h"

#include "Korvane/Projects/NativeProjectDetailRows.h"
#include "Korvane/Projects/ProjectShareLabel.h"

#include "Korvane/Calendar/ISODate.h"
#include "Korvane/ChatData/NativeChatSummary.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"

#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>

#include "CloudProjectsParts.h"

namespace Korvane {

namespace {

// Row buttons act after the click has returned: the model's change rebuilds their rows.
void later(QObject* owner, std::function<void()> action)
{
    QTimer::singleShot(0, owner, std::move(action));
}

// The day and abbreviated month a chat was shared on; empty unless `sharedAt` is a whole internet
// date-time (date, time and zone), with or without fractional seconds.
QString sharedDay(const std::string& sharedAt)
{
    const auto moment = parseISODate(sharedAt);
    if (!moment) return {};
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(moment->time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC).toLocalTime(),
                              QStringLiteral("d MMM"));
}

} // namespace

void NativeProjectDetailView::filesSection(const Project& project)
{
    files_->clear();
    if (project.files.empty()) emptyRow(local("PROJECTS.FILES.EMPTY"), files_);
    for (const auto& file : project.files) {
        const bool showAdder = !file.addedBy.empty() && (!project.isOwner || !project.persons.empty());
        auto* item = captionedRow(symbolIcon("doc"), qt(file.title), showAdder ? qt(file.addedBy) : QString(), files_);
        item->setData(Qt::UserRole, qt(file.id));
        if (showAdder) item->setSizeHint(QSize(0, 48));
        if (!file.canRemove || project.supervised) continue;
        auto* remove = rowButton("minus.circle", local("PROJECTS.FILES.REMOVE") + QStringLiteral(" ") + qt(file.title),
                                 "projects.removeFile", files_);
        connect(remove, &QToolButton::clicked, this,
                [this, id = file.id] { later(this, [this, id] { removeFile(id); }); });
        placeButtons(files_, item, {remove});
    }
    fitHeight(files_);
    // The page's host may give it no file library (the list was made without one); the button would
    // then open nothing, so it is offered only where there is a library to pick from.
    addFile_->setVisible(!project.supervised && (fileProvider_ && fileProvider_()));
}

void NativeProjectDetailView::assistantsSection(const Project& project)
{
    assistants_->clear();
    if (project.assistants.empty()) emptyRow(local("PROJECTS.ASSISTANTS.EMPTY"), assistants_);
    assistantsHint_->setVisible(project.assistants.empty());
    const bool accessLine = !project.isOwner || !project.persons.empty() || !project.groups.empty();
    for (const auto& assistant : project.assistants) {
        const auto name = qt(assistant.name.empty() ? std::string("-") : assistant.name);
        auto* item = captionedRow(symbolIcon("sparkles"), name,
                                  accessLine ? local(assistant.sharesAccess ? "PROJECTS.ASSISTANTS.SHARED_ACCESS"
                                                                            : "PROJECTS.ASSISTANTS.OWN_ACCESS")
                                             : QString(),
                                  assistants_);
        item->setData(Qt::UserRole, qt(assistant.id));
        if (project.supervised) continue;
        std::vector<QToolButton*> buttons;
        if (assistant.canRemove) {
            auto* remove =
                rowButton("minus.circle", local("PROJECTS.FILES.REMOVE") + QStringLiteral(" ") + qt(assistant.name),
                          "projects.removeAssistant", assistants_);
            connect(remove, &QToolButton::clicked, this,
                    [this, id = assistant.id] { later(this, [this, id] { removeAssistant(id); }); });
            buttons.push_back(remove);
        }
        auto* chat = rowButton("square.and.pencil",
                               local("DESKTOP_PROJECTS.NEW_CHAT") + QStringLiteral(" ") + qt(assistant.name),
                               "projects.assistantChat", assistants_);
        chat->setEnabled(!working_);
        connect(chat, &QToolButton::clicked, this,
                [this, id = assistant.id] { later(this, [this, id] { startAssistantChat(id); }); });
        buttons.push_back(chat);
        placeButtons(assistants_, item, buttons);
    }
    fitHeight(assistants_);
}

void NativeProjectDetailView::notesSection(bool supervised)
{
    notes_->clear();
    // Until the notes are there; a failed load shows its error instead.
    notesLoading_->setVisible(!noteList_ && !error_);
    addNote_->setVisible(!supervised);
    addNote_->setEnabled(noteList_.has_value());
    if (noteList_) {
        auto ordered = *noteList_;
        // Newest change first; notes without a time last.
        std::ranges::stable_sort(ordered, [](const PersonalKnowledgeNote& a, const PersonalKnowledgeNote& b) {
            return a.updatedAt > b.updatedAt;
        });
        if (ordered.empty()) emptyRow(local("PROJECTS.NOTES.EMPTY"), notes_);
        for (const auto& note : ordered) {
            auto* item = captionedRow(QIcon(), qt(note.title), qt(note.content), notes_);
            item->setData(Qt::UserRole, qt(note.id));
            item->setSizeHint(QSize(0, 48));
        }
    }
    fitHeight(notes_);
}

void NativeProjectDetailView::sharedChatsSection(const Project& project)
{
    auto others = project.sharedChats;
    std::erase_if(others, [](const ProjectSharedChat& shared) { return shared.isOwn; });
    std::ranges::stable_sort(
        others, [](const ProjectSharedChat& a, const ProjectSharedChat& b) { return a.sharedAt > b.sharedAt; });
    sharedTitle_->setVisible(!others.empty());
    sharedChats_->setVisible(!others.empty());
    sharedHint_->setVisible(!others.empty());
    sharedChats_->clear();
    for (const auto& shared : others) {
        const auto title = NativeChatSummary::displayTitle(shared.title);
        const auto day = sharedDay(shared.sharedAt);
        auto* item = captionedRow(QIcon(), qt(title), qt(shared.owner), sharedChats_);
        item->setData(ProjectRowDelegate::captionTrailRole, day);
        if (!day.isEmpty()) item->setData(Qt::AccessibleDescriptionRole, qt(shared.owner) + QStringLiteral(" ") + day);
        item->setData(Qt::UserRole, qt(shared.chatId));
        item->setSizeHint(QSize(0, 48));
        // The owner takes a chat out of the project's shared ones. A desktop list has no swipe: the
        // row's trailing button stands for it, labelled and tinted as that swipe's button.
        if (!project.isOwner || project.supervised) continue;
        const ProjectShareLabel label{true};
        auto* unshare = new QToolButton(sharedChats_);
        unshare->setObjectName(QStringLiteral("projects.unshareChat"));
        unshare->setText(label.title());
        // Every row has this button: a screen reader hears which chat it takes out.
        unshare->setAccessibleName(label.title() + QStringLiteral(" ") + qt(title));
        unshare->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        unshare->setAutoRaise(true);
        unshare->setMinimumHeight(44);
        Appearance::showInTone(unshare, Appearance::Tone::warning);
        Appearance::showSymbolInTone(unshare, label.symbol(), Appearance::Tone::warning);
        connect(unshare, &QToolButton::clicked, this,
                [this, id = shared.chatId] { later(this, [this, id] { setShared(id, false); }); });
        placeButtons(sharedChats_, item, {unshare});
    }
    fitHeight(sharedChats_);
}

} // namespace Korvane
