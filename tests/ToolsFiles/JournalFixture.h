/*
 * Gives tests a sealed store, an approved work folder and tool contexts, so that they can run file
 * tools and compare what the journal recorded. A test writes files with put, takes a context from
 * contextFor, runs a tool through call, and then checks rows and contents. The contexts share one
 * store, one approval centre and one work folder, and the message id tells their runs apart.
 * Requests for approval are answered yes on background threads, which the destructor waits for.
 */
#pragma once

#include "ToolsFiles/FileChangeJournal.h"
#include "ToolsFiles/FileTools.h"

#include "DesktopAgent/Approvals/ApprovalCenter.h"
#include "DesktopAgent/Run/AgentEvent.h"
#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/Store/ThreadStore.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "support/TemporaryFolder.h"

#include "PanellessHost.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

namespace JournalTesting {

using namespace DesktopAgent;
using namespace ToolsFiles;
using DesktopCore::JSONValue;

// One row of file_changes with its texts already opened; before and after are nullopt when the row
// gives no text.
struct JournalRow {
    std::string id;
    std::string threadID;
    std::string messageID;
    std::string workspace;
    std::string path;
    std::string operation;
    std::string status;
    std::optional<std::string> before;
    std::optional<std::string> after;
    bool previewUnavailable = false;
    std::optional<std::string> sourceIDs;
};

inline DesktopCore::DataProtection testKey()
{
    // The bytes are the same on each call (3, 10, 17 and so on), so a store opened again on the
    // same folder gets the same key.
    DesktopCore::DataProtection::Key key{};
    for (std::size_t at = 0; at < key.size(); ++at)
        key[at] = static_cast<std::uint8_t>(at * 7 + 3);
    return DesktopCore::DataProtection(key);
}

// A sealed store on disk with the chat's thread and the approved work folder, and file tools whose
// runs journal into it. Approvals of move proposals are given as soon as they are asked.
class JournalFixture : public ::testing::Test {
protected:
    // Members are initialised in this order and lean on it: the folders are made inside temporary,
    // the store opens in storeFolder, and thread is derived from chat.
    TestSupport::TemporaryFolder temporary;
    std::string work = temporary.folder("work");
    std::string storeFolder = temporary.folder("store");
    std::shared_ptr<RuntimeStore> store = *RuntimeStore::open(storeFolder, testKey());
    ChatScope chat{AccountScope{"u1", "tenant", "production"}, "c1"};
    std::string thread = chat.account.threadID(chat.chatId);
    std::shared_ptr<ApprovalCenter> approvals = std::make_shared<ApprovalCenter>();
    std::vector<std::future<void>> deciders;
    std::mutex decidersLock;
    DesktopCore::CancellationToken token;

    JournalFixture()
    {
        EXPECT_TRUE(ThreadStore(store).touchThread(thread, chat, ThreadExpiry::keep(), std::nullopt));
        EXPECT_TRUE(ApprovedFolders(store).approveRoot(work, chat.account));
    }
    ~JournalFixture() override
    {
        // A decider uses this fixture's approvals, so it has to finish before the members are
        // destroyed.
        const std::lock_guard guard(decidersLock);
        for (auto& decider : deciders)
            decider.wait();
    }

    std::shared_ptr<ToolContext> contextFor(const std::string& message, bool journalled = true)
    {
        auto context = std::make_shared<ToolContext>(ToolContext::Setup{
            .scope = chat,
            .chatberichtId = message,
            .workspace = std::make_shared<const Workspace>(work),
            .store = store,
            .host = std::make_shared<TestSupport::PanellessHost>(),
            .approvals = approvals,
            .emit = [this](AgentEvent event) {
                const auto* command = event.as<AgentEvent::Command>();
                if (!command) return;
                const auto* state = std::get_if<CommandEvent::State>(&command->event.value);
                if (!state || state->command.status != CommandStatus::approval) return;
                const std::lock_guard guard(decidersLock);
                // Deciding on another thread lets emit return without waiting for the decision.
                // The future has to be kept: one from std::async waits for its task when
                // destroyed, so dropping it would block here.
                deciders.push_back(std::async(std::launch::async, [this, id = state->command.id] {
                    approvals->decide(id, ApprovalCenter::Decision{true, std::nullopt});
                }));
            }});
        if (journalled) context->setServices(ToolServices{{}, std::make_shared<FileChangeJournal>(store, std::nullopt)});
        return context;
    }

    std::string call(ToolContext& context, std::string_view name, JSONValue arguments)
    {
        for (const auto& tool : FileTools::tools(true, false, false))
            if (tool->name() == name) {
                auto result = tool->call(arguments, context, token);
                // Failures come back as text too, so a test can compare either outcome with one
                // string. The answer itself must be a string, not an array of parts.
                if (!result) return "error: " + result.error().description();
                return *result->content.stringValue();
            }
        return "no tool";
    }

    std::vector<JournalRow> rows() const
    {
        std::vector<JournalRow> result;
        // Ordering by rowid lists the changes as they were inserted, so tests can address them by
        // index.
        auto found = store->db().query("SELECT * FROM file_changes ORDER BY rowid");
        EXPECT_TRUE(found);
        for (const auto& row : found.value_or(std::vector<DesktopCore::SQLRow>{})) {
            const auto before = row.data("before_text");
            const auto after = row.data("after_text");
            const auto open = [&](const std::optional<DesktopCore::Bytes>& bytes) {
                auto text = store->openText(bytes ? std::optional(std::span<const std::uint8_t>(*bytes)) : std::nullopt);
                EXPECT_TRUE(text);
                return text.value_or(std::nullopt);
            };
            // The dereferenced columns must not be NULL. A NULL preview_unavailable counts as
            // false, while source_ids stays optional.
            result.push_back({*row.string("id"), *row.string("thread_id"), *row.string("message_id"),
                              *row.string("workspace"), *row.string("path"), *row.string("operation"),
                              *row.string("status"), open(before), open(after),
                              row.int64("preview_unavailable").value_or(0) != 0, row.string("source_ids")});
        }
        return result;
    }

    // The path is glued to the work folder as it stands, so it starts with a slash, as in
    // "/a.txt".
    void put(const std::string& relative, std::string_view text) const
    {
        std::ofstream(work + relative, std::ios::binary) << text;
    }
    std::string contents(const std::string& relative) const
    {
        // A file that does not exist reads as an empty string, just like an empty file.
        std::ifstream in(work + relative, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

} // namespace JournalTesting
