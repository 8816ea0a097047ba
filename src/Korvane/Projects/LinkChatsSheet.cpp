// How the link sheet lists the chats a project may take, searches them and links the chosen ones.

#include "Korvane/Projects/LinkChatsSheet.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Projects/ProjectChatTexts.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane {
using namespace ProjectChatTexts;

// Lets the user pick chats from a searchable list and links them to one project. The chosen ids
// live in selection_, apart from the rows, because refresh() rebuilds every row whenever the
// search, the chats or the projects change. It takes the matching positions from candidates_ and
// marks the chosen rows again, while takeSelection() carries the user's clicks back into the set.
// The project is a copy that only follow() replaces, and linkSelected() moves the chosen chats
// into it.
LinkChatsSheet::LinkChatsSheet(DesktopAgent::DesktopProject project, WorkspaceModel& workspace, L10n& l10n, QWidget* parent)
    : QDialog(parent)
    , project_(std::move(project))
    , workspace_(workspace)
    , l10n_(l10n)
{
    setObjectName(QStringLiteral("linkChatsSheet"));
    setFixedSize(520, 480);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    outer->addWidget(content_);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(20, 20, 20, 20);
    title_ = new QLabel(content_);
    auto font = title_->font();
    font.setBold(true);
    title_->setFont(font);
    title_->setWordWrap(true);
    layout->addWidget(title_);
    search_ = new QLineEdit(content_);
    search_->setObjectName(QStringLiteral("linkChatsSearch"));
    search_->setPlaceholderText(qt(l10n_.text("HISTORY.SEARCH_HISTORY")));
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);
    list_ = new QListWidget(content_);
    list_->setObjectName(QStringLiteral("linkChatsList"));
    // In this mode a click toggles one row and leaves the others as they are, so several chats can
    // be chosen without a modifier key.
    list_->setSelectionMode(QAbstractItemView::MultiSelection);
    list_->setAlternatingRowColors(true);
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    count_ = secondary(QString(), content_);
    count_->setObjectName(QStringLiteral("linkChatsCount"));
    buttons->addWidget(count_);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(qt(l10n_.text("COMMON.CANCEL")), content_);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    add_ = new QPushButton(qt(l10n_.text("COMMON.ADD")), content_);
    add_->setObjectName(QStringLiteral("linkChatsAdd"));
    add_->setDefault(true);
    connect(add_, &QPushButton::clicked, this, &LinkChatsSheet::linkSelected);
    buttons->addWidget(cancel);
    buttons->addWidget(add_);
    layout->addLayout(buttons);
    connect(search_, &QLineEdit::textChanged, this, &LinkChatsSheet::refresh);
    connect(list_, &QListWidget::itemSelectionChanged, this, &LinkChatsSheet::takeSelection);
    connect(&workspace_.chats(), &ChatListStore::cloudChatsChanged, this, &LinkChatsSheet::refresh);
    connect(&workspace_.chats(), &ChatListStore::offlineChatsChanged, this, &LinkChatsSheet::refresh);
    // The place labels name the project each chat is in.
    connect(&workspace_, &WorkspaceModel::projectsChanged, this, &LinkChatsSheet::refresh);
    // Comes last because it fills the title, the list and the count, which must all exist by now.
    follow(&*project_);
}

void LinkChatsSheet::follow(const DesktopAgent::DesktopProject* project)
{
    // The copy is complete before it is assigned, so the constructor may pass a pointer to
    // project_'s own value.
    project_ = project ? std::optional(*project) : std::nullopt;
    content_->setVisible(project_.has_value());
    // The chosen ids and the search text are kept while the project is gone, so they are still
    // there if it returns.
    if (!project_) return;
    title_->setText(qt(l10n_.text("NATIVE.HISTORY.LINK_CHATS_TITLE", {{"name", project_->name}})));
    setWindowTitle(title_->text());
    refresh();
}

void LinkChatsSheet::refresh()
{
    if (!project_) return;
    // Clearing the list also drops its selection and signals that. Without this flag
    // takeSelection() would take the rows for deselected by the user and erase their ids.
    refreshing_ = true;
    list_->clear();
    const auto& projects = workspace_.projects();
    const auto& chats = workspace_.chats().allChats();
    for (const auto position : candidates_.positions(chats, project_->chatIds, search_->text().toStdString())) {
        // Positions count within the very list passed to positions(), so they are looked up in
        // that one and not in a list fetched anew.
        const auto& chat = chats[position];
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, qt(chat.id));
        item->setText(shownTitle(chat, l10n_));
        auto* row = new QWidget(list_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(6, 2, 6, 2);
        // Takes the title from the item, so this has to happen before the display text is emptied
        // below.
        line->addWidget(new QLabel(item->text(), row));
        line->addStretch(1);
        if (const auto place = chatPlaceLabel(chat, projects)) {
            auto* icon = new QLabel(row);
            showSymbol(icon, place->project ? "shippingbox" : "folder", 12);
            line->addWidget(icon);
            line->addWidget(secondary(qt(place->text), row));
        }
        const auto when = moment(chat.lastModified);
        if (when.isValid()) line->addWidget(secondary(QLocale().toString(when, QStringLiteral("d MMM")), row));
        // Measured once the row's labels are all in place; the list sizes an item by its hint and
        // not by the widget set on it.
        item->setSizeHint(row->sizeHint());
        // The row paints the text itself.
        item->setData(Qt::DisplayRole, QString());
        // With the display text empty, this is what gives a screen reader the chat's title.
        item->setData(Qt::AccessibleTextRole, shownTitle(chat, l10n_));
        list_->setItemWidget(item, row);
        item->setSelected(selection_.contains(chat.id));
    }
    // Lowered before the call below, which then reads the restored rows and brings the count and
    // the Add button up to date.
    refreshing_ = false;
    takeSelection();
}

void LinkChatsSheet::takeSelection()
{
    // During a rebuild the rows do not show the user's choice yet, so the set is left alone and
    // only the count and the button are updated.
    if (!refreshing_) {
        // Chats chosen before the search narrowed the list stay chosen.
        for (int index = 0; index < list_->count(); ++index) {
            const auto* item = list_->item(index);
            const auto id = item->data(Qt::UserRole).toString().toStdString();
            // Only listed rows can change the set: with three chats chosen and a search that shows
            // one of them, deselecting that one leaves two, and the count still includes the
            // hidden ones.
            if (item->isSelected()) selection_.insert(id);
            else selection_.erase(id);
        }
    }
    count_->setVisible(!selection_.empty());
    count_->setText(qt(l10n_.countText("NATIVE.HISTORY.SELECTED", static_cast<std::int64_t>(selection_.size()))));
    add_->setEnabled(!selection_.empty());
}

void LinkChatsSheet::linkSelected()
{
    // A link the store refuses (the project went meanwhile) is skipped without a word: the chat has
    // already left its former project and stays in none.
    if (!project_) return;
    // Goes through the whole set, so chosen chats that the current search hides are linked as
    // well.
    for (const auto& chatId : selection_) (void)workspace_.moveChat(chatId, project_->id);
    workspace_.reloadProjects();
    accept();
}

} // namespace Korvane
