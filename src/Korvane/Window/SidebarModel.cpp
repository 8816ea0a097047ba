// How the sidebar's flat list of rows is built from the workspace's navigation and chat groups.

#include "Korvane/Window/SidebarModel.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/RowActions.h"
#include "Korvane/Widgets/PlainText.h"
#include "Korvane/Window/StudentLessonsSection.h"

namespace Korvane {

// Flattens the workspace's fixed places, navigation entries, lessons and chat groups into one list
// of rows, and turns a click on a row back into an action. Changes of structure or language
// rebuild the whole list, while changes of destination or run state only announce new data for the
// existing rows. Rows hold indexes into the group headers or the lesson list rather than copies,
// so headers and rows must be replaced together. Folding and expanding are kept by group id
// outside the rows and so survive each rebuild.
SidebarModel::SidebarModel(WorkspaceModel& workspace, L10n& l10n, QObject* parent)
    : QAbstractListModel(parent), workspace_(workspace), l10n_(l10n)
{
    connect(&workspace_, &WorkspaceModel::groupsChanged, this, &SidebarModel::rebuild);
    connect(&workspace_, &WorkspaceModel::navigationChanged, this, &SidebarModel::rebuild);
    connect(&l10n_, &L10n::changed, this, &SidebarModel::rebuild);
    // Selection and badges change no row's place: only the rows' data.
    const auto refresh = [this] {
        // The whole list is announced since both the row that was left and the one now selected
        // change. No rows would give an invalid last index of -1, hence the check.
        if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SelectedRole, RunStateRole});
    };
    connect(&workspace_, &WorkspaceModel::destinationChanged, this, refresh);
    connect(&workspace_.tracker(), &RunTracker::entriesChanged, this, refresh);
    rebuild();
}

QString SidebarModel::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

// Everything happens between the begin and end of a model reset, so views drop their old indexes.
// Pointers handed out by chat(), group() and header() point into headers_ and do not outlive the
// next call.
void SidebarModel::rebuild()
{
    using Kind = Destination::Kind;
    beginResetModel();
    rows_.clear();
    headers_.clear();
    // The headers must be complete before any row is added, because rows refer to them by
    // position.
    for (auto& group : workspace_.chatGroups())
        headers_.emplace_back(std::move(group), workspace_, l10n_);
    rows_.push_back({RowKind::fixed, text("SHARED.NAVIGATION.NEW_CHAT"), "square.and.pencil", Destination{Kind::start, {}}});
    rows_.push_back({RowKind::fixed, text("DESKTOP_FOLDERS.TITLE"), "folder", Destination{Kind::projects, {}}});
    rows_.push_back({RowKind::fixed, text("SHARED.NAVIGATION.HISTORY"), "clock.arrow.circlepath", Destination{Kind::history, {}}});
    const auto entries = workspace_.navigationEntries();
    if (!entries.empty()) {
        // The product's own name, never translated.
        rows_.push_back({RowKind::sectionHeader, QString::fromUtf8(workspace_.edition().productName()), {}, {}});
        for (const auto& entry : entries)
            rows_.push_back({RowKind::navigation, text(entry.titleKey), QString::fromStdString(entry.systemImage),
                             entry.destination, -1, -1, entry.badge});
    }
    if (lessons_) {
        rows_.push_back({RowKind::sectionHeader, text("SHARED.NAVIGATION.LESSEN"), {}, {}});
        if (const auto* model = lessons_->model()) {
            // The loading row is left without text on purpose: LoadingRole tells it from the
            // failure row by that alone. Lessons already there stay listed during loading, and a
            // failure is only reported when there are none to show.
            if (model->loading())
                rows_.push_back({RowKind::lessonsStatus, {}, {}, {}});
            else if (model->failed() && model->lessons().empty())
                rows_.push_back({RowKind::lessonsStatus, text("PENDING_MESSAGE.ERROR"), {}, {}});
            // A lesson row keeps its position in the field where chat rows keep theirs, and has no
            // group. The row's kind decides which list the number belongs to.
            for (int l = 0; l < static_cast<int>(model->lessons().size()); ++l)
                rows_.push_back({RowKind::lesson, QString::fromStdString(model->lessons()[static_cast<std::size_t>(l)].name()),
                                 QStringLiteral("graduationcap"), {}, -1, l});
        }
    }
    rows_.push_back({RowKind::sectionHeader, text("DESKTOP_SIDEBAR.TITLE"), {}, {}});
    // Until the chats have loaded, an empty list does not yet mean there are none, so the message
    // waits.
    if (workspace_.chats().loaded() && headers_.empty())
        rows_.push_back({RowKind::emptyText, text("DESKTOP_SIDEBAR.EMPTY"), {}, {}});
    for (int g = 0; g < static_cast<int>(headers_.size()); ++g) {
        const auto& header = headers_[static_cast<std::size_t>(g)];
        const auto& group = header.group();
        rows_.push_back({RowKind::groupHeader, header.title(), {}, {}, g});
        // A folded group keeps its header, which is what unfolds it again.
        if (folded_.contains(group.id)) continue;
        if (group.chats.empty()) rows_.push_back({RowKind::noChats, text("DESKTOP_FOLDERS.NO_CHATS"), {}, {}, g});
        // A group with exactly shownPerGroup chats shows them all and gets no toggle. With one
        // more, it shows shownPerGroup of them and "show more", or after expanding all of them and
        // "show less".
        const bool many = group.chats.size() > static_cast<std::size_t>(shownPerGroup);
        const bool all = !many || expanded_.contains(group.id);
        const auto shown = all ? group.chats.size() : static_cast<std::size_t>(shownPerGroup);
        const auto untitled = text("DESKTOP_PROJECTS.RUNS.UNTITLED");
        for (std::size_t c = 0; c < shown; ++c) {
            const auto& chat = group.chats[c];
            rows_.push_back({RowKind::chat, chat.titel.empty() ? untitled : QString::fromStdString(chat.titel), {},
                             Destination::chat(chat.id), g, static_cast<int>(c)});
        }
        if (many)
            rows_.push_back({RowKind::showMore, text(all ? "DESKTOP_SIDEBAR.SHOW_LESS" : "DESKTOP_SIDEBAR.SHOW_MORE"), {}, {}, g});
    }
    endResetModel();
}

// A flat list has no children, so any valid parent has zero rows.
int SidebarModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }

const ChatSummary* SidebarModel::chat(int row) const
{
    if (row < 0 || row >= rowCount()) return nullptr;
    const auto& entry = rows_[static_cast<std::size_t>(row)];
    if (entry.kind != RowKind::chat) return nullptr;
    // The two indexes are used unchecked: they hold because rebuild() replaces rows and headers in
    // the same pass.
    return &headers_[static_cast<std::size_t>(entry.group)].group().chats[static_cast<std::size_t>(entry.chat)];
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    const auto* summary = chat(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.text;
    case Qt::ToolTipRole:
        // A lesson's description goes first, then the offline note of a chat, then a group
        // header's help. Other rows have no tooltip.
        if (const auto* item = lesson(index.row())) return plainToolTip(QString::fromStdString(item->description()));
        if (summary && summary->offline) return text("OFFLINE_MODE.CHAT_BADGE");
        if (const auto* shown = header(index.row())) return shown->help();
        return {};
    case KindRole:
        return static_cast<int>(row.kind);
    case SymbolRole:
        return row.symbol;
    case ChatIdRole:
        return summary ? QString::fromStdString(summary->id) : QString();
    case GroupIdRole:
        return row.group >= 0 ? QString::fromStdString(headers_[static_cast<std::size_t>(row.group)].group().id)
                              : QString();
    case PinnedRole:
        return summary && summary->pinned;
    case OfflineRole:
        return summary && summary->offline;
    case Qt::AccessibleDescriptionRole: {
        // The run badge is announced by its state's name, not by its shape.
        const auto state = data(index, RunStateRole).toString();
        return state.isEmpty() ? QVariant() : text("DESKTOP_PROJECTS.RUNS.STATUS." + state.toStdString());
    }
    case RunStateRole: {
        if (!summary) return QString();
        const auto& entries = workspace_.tracker().entries();
        const auto found = entries.find(summary->id);
        // A chat without a tracked run gives an empty string, which the delegate takes as no
        // badge.
        return found == entries.end() ? QString() : QString::fromUtf8(RunTracker::rawValue(found->second.state));
    }
    case FoldedRole:
        return row.kind == RowKind::groupHeader &&
               folded_.contains(headers_[static_cast<std::size_t>(row.group)].group().id);
    case SelectedRole:
        // Rows without a destination, such as headers and messages, are never selected.
        return row.destination && *row.destination == workspace_.destination();
    case BadgeRole:
        return row.badge;
    case LoadingRole:
        return row.kind == RowKind::lessonsStatus && row.text.isEmpty();
    case rowActionsRole: {
        const auto* shown = header(index.row());
        // Only group headers offer actions, named by their help texts. setData() finds the control
        // again by the same text.
        if (!shown) return {};
        QStringList names;
        for (const auto control : shown->controls())
            names << shown->help(control);
        return names;
    }
    default:
        return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    switch (kind(index.row())) {
    case RowKind::sectionHeader:
    case RowKind::emptyText:
    case RowKind::noChats:
    case RowKind::lessonsStatus:
        return Qt::ItemIsEnabled;
    default:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
}

// Stores nothing: writing an action's name to a group header asks for that control through a
// signal. Unknown names, other roles and other rows return false. Should two controls share a help
// text, the first one is taken.
bool SidebarModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const auto* shown = index.isValid() ? header(index.row()) : nullptr;
    if (role != rowActionsRole || !shown) return false;
    for (const auto control : shown->controls())
        if (shown->help(control) == value.toString()) {
            Q_EMIT groupControlRequested(index.row(), control);
            return true;
        }
    return false;
}

int SidebarModel::rowOf(const Destination& destination) const
{
    // A row without a destination never compares equal, so headers and messages are passed over.
    // The first match wins; -1 means the destination has no row, for instance a chat in a folded
    // group.
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (rows_[row].destination == destination) return static_cast<int>(row);
    return -1;
}

const GroupHeader* SidebarModel::header(int row) const
{
    if (row < 0 || row >= rowCount()) return nullptr;
    const auto& entry = rows_[static_cast<std::size_t>(row)];
    return entry.kind == RowKind::groupHeader ? &headers_[static_cast<std::size_t>(entry.group)] : nullptr;
}

const GroupHeader* SidebarModel::headerAt(const QModelIndex& index)
{
    // An index of any other model, a proxy's included, gives null, as does an invalid one.
    const auto* rows = qobject_cast<const SidebarModel*>(index.model());
    return rows ? rows->header(index.row()) : nullptr;
}

const ChatGroup* SidebarModel::group(int row) const
{
    const auto* shown = header(row);
    return shown ? &shown->group() : nullptr;
}

void SidebarModel::setLessons(StudentLessonsSection* lessons)
{
    // Without this, the former section's changes would still rebuild the list, and its destruction
    // would clear the pointer to the new one.
    if (lessons_) disconnect(lessons_, nullptr, this, nullptr);
    lessons_ = lessons;
    if (lessons_) {
        connect(lessons_, &StudentLessonsSection::changed, this, &SidebarModel::rebuild);
        connect(lessons_, &QObject::destroyed, this, [this] {
            // Cleared before the rebuild, which would otherwise read from the section being
            // destroyed.
            lessons_ = nullptr;
            rebuild();
        });
    }
    rebuild();
}

const LessonItem* SidebarModel::lesson(int row) const
{
    if (row < 0 || row >= rowCount() || !lessons_ || !lessons_->model()) return nullptr;
    const auto& entry = rows_[static_cast<std::size_t>(row)];
    if (entry.kind != RowKind::lesson) return nullptr;
    const auto& lessons = lessons_->model()->lessons();
    // The lesson list belongs to the section's model and may have become shorter since the rows
    // were built, so the position is checked here.
    return entry.chat < static_cast<int>(lessons.size()) ? &lessons[static_cast<std::size_t>(entry.chat)] : nullptr;
}

void SidebarModel::activate(int row)
{
    if (row < 0 || row >= rowCount()) return;
    // Copied, not referenced: the calls below can lead to a rebuild, which clears rows_.
    const auto entry = rows_[static_cast<std::size_t>(row)];
    switch (entry.kind) {
    case RowKind::groupHeader:
    case RowKind::showMore: {
        const auto& id = headers_[static_cast<std::size_t>(entry.group)].group().id;
        auto& set = entry.kind == RowKind::groupHeader ? folded_ : expanded_;
        // erase() returns how many ids it removed, so an id that was there is taken out and one
        // that was not is put in. This must come before rebuild(), since id refers into headers_,
        // which the rebuild clears.
        if (!set.erase(id)) set.insert(id);
        rebuild();
        return;
    }
    case RowKind::lesson:
        if (const auto* item = lesson(row)) lessons_->openLesson(*item);
        return;
    case RowKind::fixed:
    case RowKind::navigation:
    case RowKind::chat:
        break;
    default:
        return;
    }
    // Only kinds that lead somewhere get this far: rebuild() gives fixed and chat rows a
    // destination, and navigation rows take that of their entry.
    const auto destination = *entry.destination;
    // A new chat from here belongs to no cloud project, whichever project page was open before.
    if (destination.kind == Destination::Kind::start) workspace_.setCloudProject(std::nullopt);
    workspace_.setDestination(destination);
    // The request to focus the composer is set only once the start page is the destination.
    if (destination.kind == Destination::Kind::start) workspace_.setPendingCommand(WorkspaceCommand::focusComposer());
    if (destination.kind == Destination::Kind::chat) workspace_.tracker().dismiss(*destination.value);
}

} // namespace Korvane
