// The sidebar's rows as one flat list: fixed rows, navigation, and the grouped chats.

#pragma once

#include "Korvane/Window/GroupHeader.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QAbstractListModel>

#include <set>
#include <string>
#include <vector>

namespace Korvane {

class L10n;
class StudentLessonsSection;
struct LessonItem;

// The sidebar's rows as one flat list: the fixed rows, the edition's navigation, then the chats
// section with a header per group, the group's first six chats (all once expanded) and its
// show-more row. The view paints them; no widget exists per chat.
class SidebarModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum class RowKind { fixed, sectionHeader, navigation, emptyText, groupHeader, chat, noChats, showMore, lessonsStatus, lesson };
    enum Role {
        KindRole = Qt::UserRole + 1,
        SymbolRole,
        ChatIdRole,
        GroupIdRole,
        PinnedRole,
        OfflineRole,
        // The run's state name ("running", ...), or an empty text without a tracked run.
        RunStateRole,
        FoldedRole,
        SelectedRole,
        BadgeRole,
        // The lessons' status row: true while they load (a text row otherwise).
        LoadingRole,
    };
    static constexpr int shownPerGroup = 6;

    SidebarModel(WorkspaceModel& workspace, L10n& l10n, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A group header's painted controls, performed for assistive technology (rowActionsRole).
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    RowKind kind(int row) const { return rows_.at(static_cast<std::size_t>(row)).kind; }
    // The row of a destination, or -1.
    int rowOf(const Destination& destination) const;
    // Choosing a row: a place, a chat, or a group's fold or show-more.
    void activate(int row);
    const ChatSummary* chat(int row) const;
    // The header of a group's row; none for other rows.
    const GroupHeader* header(int row) const;
    // The same for a row of any list: none unless it is a group header of a sidebar's rows.
    static const GroupHeader* headerAt(const QModelIndex& index);
    // The group a header row stands for; none for other rows.
    const ChatGroup* group(int row) const;
    // The pupils' lessons between the navigation and the chats; none: no such section.
    void setLessons(StudentLessonsSection* lessons);
    const LessonItem* lesson(int row) const;

    void rebuild();

Q_SIGNALS:
    // A screen reader performed one of a group header's painted controls.
    void groupControlRequested(int row, Korvane::GroupHeader::Control control);

private:
    struct Row {
        RowKind kind;
        QString text;
        QString symbol;
        std::optional<Destination> destination;
        int group = -1;
        int chat = -1;
        int badge = 0;
    };
    QString text(std::string_view key) const;

    WorkspaceModel& workspace_;
    L10n& l10n_;
    std::vector<GroupHeader> headers_;
    std::vector<Row> rows_;
    std::set<std::string, std::less<>> folded_;
    std::set<std::string, std::less<>> expanded_;
    StudentLessonsSection* lessons_ = nullptr;
};

} // namespace Korvane
