// The chat history: the user's chats as rows, their filters, the actions on them and the month's usage.

#pragma once

#include "Korvane/Calendar/UserCalendar.h"
#include "Korvane/Workspace/ChatListStore.h"
#include "Korvane/Workspace/ChatSummary.h"
#include "Korvane/Workspace/DesktopModel.h"

#include "DesktopAgent/Store/StoreRecords.h"
#include "DesktopCore/Clock.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

class QTimer;

namespace Korvane {

class L10n;
class WorkspaceModel;

// The words a search text asks for: normalised as chat search texts are, split at blanks.
std::vector<std::string> searchTerms(std::string_view text);

// One line of the history table; equal and hashed over every field.
struct HistoryRow {
    using TimePoint = ChatSummary::TimePoint;
    enum class Kind { plain, assistant, role, lesson };

    ChatSummary chat;
    std::string title;
    std::string place;
    bool placeIsProject = false;
    std::string model;
    std::string assistant;
    TimePoint created{};
    TimePoint modified{};
    // TimePoint::max() for a chat that never expires, so it sorts after every dated one.
    TimePoint expires{};

    Kind kind() const;
    const std::string& id() const { return chat.id; }
    friend bool operator==(const HistoryRow&, const HistoryRow&) = default;
};

// What one usage gauge shows: its scale, whether it is red, and which limit text applies.
struct UsageGaugeState {
    double maximum = 1;
    double value = 0;
    bool red = false;
    // "GEBRUIKSLIMIETEN.SOFT", "SOFT_EXCEEDED", "SOFT_AND_HARD" or "HARD_REACHED".
    std::string limitKey;

    static UsageGaugeState of(int value, int limit, std::optional<int> hardLimit);
};

// The chat history: the user's cloud chats (a list of its own, 200 at a time) and offline chats,
// filtered, searched and sorted into rows, with actions on chosen chats and the month's usage.
// Main thread only.
class HistoryModel : public QObject {
    Q_OBJECT

public:
    // Known by their raw values, the case names.
    enum class Scope { active, archived };
    static constexpr std::array<Scope, 2> allScopes{Scope::active, Scope::archived};
    static std::string_view rawValue(Scope scope);
    // Exactly a case's name; none for any other text.
    static std::optional<Scope> scopeFrom(std::string_view raw);
    // The month's usage against the organisation's limits.
    struct Usage {
        int chats = 0;
        int chatLimit = 200;
        std::optional<int> chatHardLimit;
        int images = 0;
        int imageLimit = 20;
        std::optional<int> imageHardLimit;

        // The limits of a "limieten" record; none: the defaults.
        static Usage fromLimits(const DesktopCore::AnyValue::Map* record);
        friend bool operator==(const Usage&, const Usage&) = default;
    };
    // The calendar periods the date filter offers; `week` and `older` overlap at a month's start.
    enum class DateRange { all, today, week, month, older };
    static constexpr std::array<DateRange, 5> allDateRanges{DateRange::all, DateRange::today, DateRange::week,
                                                            DateRange::month, DateRange::older};
    static std::string_view rawValue(DateRange range);
    static std::optional<DateRange> dateRangeFrom(std::string_view raw);
    struct PlaceFilter {
        enum class Kind { all, project, folder, none };
        Kind kind = Kind::all;
        std::string value;
        friend bool operator==(const PlaceFilter&, const PlaceFilter&) = default;
    };
    struct AssistantFilter {
        enum class Kind { all, plain, assistant, role, lesson };
        Kind kind = Kind::all;
        std::string assistantId;
        friend bool operator==(const AssistantFilter&, const AssistantFilter&) = default;
    };
    enum class Column { title, place, model, assistant, created, modified, expires };
    struct SortKey {
        Column column = Column::modified;
        bool ascending = false;
        friend bool operator==(const SortKey&, const SortKey&) = default;
    };

    struct Environment {
        WorkspaceModel* workspace = nullptr;
        L10n* l10n = nullptr;
        std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
        UserCalendar calendar = UserCalendar::current();
        int firstWeekday = 2;
        // The locale texts sort in ("nl", "ar", ...).
        std::string collationLocale = "nl";
        // The catalogue's models, for the model column's labels.
        std::function<std::vector<DesktopModel>()> models;
        // Reads one assistant's "naam"; none: no names.
        std::function<std::optional<std::string>(const std::string& id, const std::optional<std::string>& projectId)>
            assistantName;
        // The canonical form of an existing directory; none: the path is its own key.
        std::function<std::optional<std::string>(const std::string&)> resolveFolder;
        // How long a notice stays.
        int noticeMilliseconds = 3000;
    };

    explicit HistoryModel(Environment environment, QObject* parent = nullptr);
    ~HistoryModel() override;

    ChatListStore& store() { return *store_; }
    const ChatListStore& store() const { return *store_; }
    WorkspaceModel& workspace() const { return *environment_.workspace; }

    // Restarts the list at 200 chats, reloads the offline chats and, online, the usage.
    void refresh();
    // Pages on by 200 chats.
    void loadMore();
    bool mayHaveMore() const;

    std::vector<ChatSummary> allChats() const;
    std::map<std::string, DesktopAgent::DesktopProject> projectsByChat() const;
    std::vector<ChatSummary> chatsWithIDs(const std::set<std::string>& ids) const;
    int archivedCount() const;

    std::vector<HistoryRow> rows();
    HistoryRow makeRow(const ChatSummary& chat, const std::map<std::string, DesktopAgent::DesktopProject>& projects);
    bool matches(const ChatSummary& chat, const std::optional<std::string>& projectId);
    std::string folderKey(const std::string& path);
    std::string modelLabel(const std::string& identifier) const;
    std::string assistantLabel(const ChatSummary& chat) const;

    std::vector<std::string> folderOptions();
    std::vector<std::pair<std::string, std::string>> modelOptions() const;
    std::vector<std::pair<std::string, std::string>> assistantOptions() const;
    bool hasActiveFilters() const;
    void clearFilters();

    Scope scope() const { return scope_; }
    void setScope(Scope scope);
    const std::string& search() const { return search_; }
    void setSearch(std::string search);
    DateRange dateRange() const { return dateRange_; }
    void setDateRange(DateRange range);
    const PlaceFilter& place() const { return place_; }
    void setPlace(PlaceFilter place);
    const std::optional<std::string>& model() const { return model_; }
    void setModel(std::optional<std::string> model);
    const AssistantFilter& assistant() const { return assistant_; }
    void setAssistant(AssistantFilter assistant);
    bool pinnedOnly() const { return pinnedOnly_; }
    void setPinnedOnly(bool value);
    bool offlineOnly() const { return offlineOnly_; }
    void setOfflineOnly(bool value);
    const std::vector<SortKey>& sortOrder() const { return sortOrder_; }
    void setSortOrder(std::vector<SortKey> order);
    const std::set<std::string>& selection() const { return selection_; }
    void setSelection(std::set<std::string> selection);
    const std::map<std::string, std::string>& assistantNames() const { return assistantNames_; }

    const std::optional<Usage>& usage() const { return usage_; }
    bool busy() const { return busy_; }
    const std::optional<std::string>& notice() const { return notice_; }
    const std::optional<std::string>& error() const { return error_; }
    void setError(std::optional<std::string> error);

    // Reads the names of assistants not asked for before, one after another, off the main thread.
    void loadAssistantNames();
    // The month's counts and the tenant's limits; failures give zero counts and default limits.
    void loadUsage();
    // The number of messages of `type` among the documents of `query`, counted by the server; 0 when
    // the count fails. Blocking, for work off the main thread.
    static int countMessages(const std::string& type, const CloudBackend::Query& query);

    // Each action stops at the first failure: the chats before it keep their change.
    void setPinned(const std::set<std::string>& ids, bool pinned);
    void setArchived(const std::set<std::string>& ids, bool archived);
    void keep(const std::set<std::string>& ids);
    void remove(const std::set<std::string>& ids);
    void rename(const ChatSummary& chat, const std::string& title);
    void moveToProject(const std::set<std::string>& ids, const std::optional<std::string>& projectId);
    // Shown for a few seconds; a newer notice gets its full time.
    void showNotice(std::string text);

Q_SIGNALS:
    // The rows may have changed (filters, lists, names, projects).
    void rowsChanged();
    void selectionChanged();
    void usageChanged();
    void busyChanged();
    void noticeChanged();
    void errorChanged();

private:
    void readAssistantNames(std::vector<std::string> remaining);
    enum class Action { pin, archive, keep, remove };
    void runAction(Action action, std::vector<ChatSummary> chats, std::set<std::string> ids, bool flag, std::size_t index);
    void finishAction(Action action, const std::set<std::string>& ids, bool flag, std::size_t found);
    void setBusy(bool busy);
    void setUsage(Usage usage);
    std::string text(std::string_view key, const std::map<std::string, std::string, std::less<>>& parameters = {}) const;

    Environment environment_;
    std::unique_ptr<ChatListStore> store_;
    Scope scope_ = Scope::active;
    std::string search_;
    DateRange dateRange_ = DateRange::all;
    PlaceFilter place_;
    std::optional<std::string> model_;
    AssistantFilter assistant_;
    bool pinnedOnly_ = false;
    bool offlineOnly_ = false;
    std::vector<SortKey> sortOrder_{SortKey{}};
    std::set<std::string> selection_;
    std::map<std::string, std::string> assistantNames_;
    std::set<std::string> requestedAssistants_;
    std::optional<Usage> usage_;
    bool busy_ = false;
    std::optional<std::string> notice_;
    std::optional<std::string> error_;
    QTimer* noticeTimer_ = nullptr;
    std::map<std::string, std::string> folderKeys_;
    // The catalogue read once for the pass of rows() under way.
    const std::vector<DesktopModel>* passModels_ = nullptr;
};

// `firstWeekday` counts from Sunday (1) to Saturday (7).
bool historyDateRangeContains(HistoryModel::DateRange range, ChatSummary::TimePoint date, ChatSummary::TimePoint now,
                              const UserCalendar& calendar, int firstWeekday);

} // namespace Korvane

template <> struct std::hash<Korvane::HistoryRow> {
    std::size_t operator()(const Korvane::HistoryRow& row) const noexcept;
};
template <> struct std::hash<Korvane::HistoryModel::PlaceFilter> {
    std::size_t operator()(const Korvane::HistoryModel::PlaceFilter& place) const noexcept;
};
template <> struct std::hash<Korvane::HistoryModel::AssistantFilter> {
    std::size_t operator()(const Korvane::HistoryModel::AssistantFilter& assistant) const noexcept;
};
