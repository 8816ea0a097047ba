// The chats linked to one local project.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Workspace/ChatSummary.h"

#include "DesktopAgent/Store/StoreRecords.h"
#include "DesktopCore/AnyValue.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Korvane {

class WorkspaceModel;

// The chats linked to one local project, as summaries: from the window's chat list when it holds
// them, else from what this model read itself. Each other identifier is read once per model (a
// local chat from the agent's store, a cloud chat from its document); what cannot be read is
// remembered as missing and left out. Main thread only.
class ProjectChatsModel : public QObject {
    Q_OBJECT

public:
    struct Sources {
        // The window's chat list, cloud and local chats newest first.
        std::function<std::vector<ChatSummary>()> listed;
        // A local chat's stored document; none when gone or unreadable. Called on the main thread.
        std::function<std::optional<DesktopCore::AnyValue::Map>(const std::string&)> localChat;
        // A cloud chat's document data; none when missing or unreadable. Blocking: called off the
        // main thread, one read after the other.
        std::function<std::optional<DesktopCore::AnyValue::Map>(const std::string&)> cloudChat;
        std::function<bool()> offline;
    };

    // The sources of a signed-in window: its chat list, the agent's store and the tenant's "chats".
    static Sources over(WorkspaceModel& workspace, FlamelinkStore::DatabaseProvider databases);

    explicit ProjectChatsModel(Sources sources, QObject* parent = nullptr);

    const std::vector<ChatSummary>& chats() const { return chats_; }
    bool loading() const { return loading_; }
    // Documents read so far (local and cloud), for tests and benchmarks.
    std::size_t reads() const { return reads_; }

    void load(const DesktopAgent::DesktopProject& project);

Q_SIGNALS:
    void chatsChanged();
    void loadingChanged();

private:
    void publish(const std::vector<std::string>& chatIds, const std::vector<ChatSummary>& listed);
    void setLoading(bool loading);

    Sources sources_;
    std::vector<ChatSummary> chats_;
    bool loading_ = false;
    std::map<std::string, ChatSummary, std::less<>> fetched_;
    std::set<std::string, std::less<>> missing_;
    std::size_t reads_ = 0;
};

} // namespace Korvane
