/*
 * Checks the workspace layer of a Qt desktop chat client with GoogleTest, from single records up
 * to live lists and sidebar rows. The first half feeds hand-made values to decoding, grouping, run
 * tracking and a workspace model, and compares results at once. The fixture tests write documents
 * into an embedded backend, let a chat store listen to them, and pump the Qt event loop until the
 * result has arrived, since a listener's result reaches the store through that loop. Backend,
 * defaults file and manual clock are shared inside one fixture test, so a second workspace built
 * there acts as a new session of the same account.
 */
#include "Korvane/Backend/FunctionGroupFlagCache.h"
#include "Korvane/Backend/FunctionGroupRouter.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Session/LoginMessages.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Workspace/ChatGroup.h"
#include "Korvane/Workspace/ChatListStore.h"
#include "Korvane/Workspace/RunTracker.h"
#include "Korvane/Workspace/LogbookModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "support/ForwardingFirestore.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/Store/LocalProjects.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopAgent/Store/ThreadStore.h"
#include "DesktopCore/DataProtection.h"
#include "DesktopCore/Clock.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include <thread>

#include <algorithm>
#include <mutex>
#include <tuple>
#include <unordered_set>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using namespace std::chrono_literals;
using TimePoint = ChatSummary::TimePoint;

// Counts seconds from the system clock's epoch, so at(1'700'000'000) is the moment a document
// stores as 1'700'000'000'000 milliseconds. Small arguments such as at(5) serve where just the
// order of dates matters.
TimePoint at(std::int64_t seconds) { return TimePoint(std::chrono::seconds(seconds)); }

// Title and id are the same text, and fields without a parameter keep their defaults. A test that
// needs an archived, offline or undated chat changes the returned value afterwards.
ChatSummary chat(std::string id, std::int64_t modified, std::optional<std::string> folder = std::nullopt, bool pinned = false)
{
    ChatSummary summary;
    summary.id = std::move(id);
    // Reads the id back from the summary, because the parameter was moved from on the line above
    // and its content can no longer be relied on.
    summary.titel = summary.id;
    summary.lastModified = at(modified);
    summary.workingDirectory = std::move(folder);
    summary.pinned = pinned;
    return summary;
}

// Gives the project a name derived from its id, so "p1" becomes "P-p1" and a group's label can be
// told from its key in the expectations below.
DesktopAgent::DesktopProject project(std::string id, std::vector<std::string> chatIds, std::string primary = {})
{
    DesktopAgent::DesktopProject value;
    // Copied, not moved: the name on the next line is still built from the parameter.
    value.id = id;
    value.name = "P-" + id;
    value.chatIds = std::move(chatIds);
    value.primaryFolder = std::move(primary);
    return value;
}

// Reduces chats to their ids in list order, so one comparison checks both which chats are present
// and how they are sorted, and a failure prints short names instead of whole records.
std::vector<std::string> ids(const std::vector<ChatSummary>& chats)
{
    std::vector<std::string> out;
    for (const auto& entry : chats) out.push_back(entry.id);
    return out;
}

// --- Decoding ---

TEST(ChatSummaryDecode, FieldsTakeTheirFallbacksWhenMissingOrMistyped)
{
    // Every value here has the wrong type or is empty: a number as title, the text "true" where a
    // Boolean belongs, and empty strings for folder and project. None of them is converted; the
    // title becomes empty, the flag false, and the two optional fields stay unset.
    const auto bare = ChatSummary::decode("c1", {{"titel", AnyValue(3)}, {"workingDirectory", AnyValue("")},
                                                 {"projectId", AnyValue("")}, {"pinned", AnyValue("true")}},
                                          false);
    EXPECT_EQ(bare.titel, "");
    EXPECT_EQ(bare.workingDirectory, std::nullopt);
    EXPECT_EQ(bare.cloudProjectId, std::nullopt);
    EXPECT_FALSE(bare.pinned);
    // A missing modification date turns into a fixed far-off moment instead of an empty optional,
    // so chats without one can still be compared and sorted by date.
    EXPECT_EQ(bare.lastModified, ChatSummary::distantPast());
    EXPECT_TRUE(bare.canJoinCloudProject);

    const auto millis = ChatSummary::decode("c2", {{"updatedAt", AnyValue(1'700'000'000'000LL)}}, false);
    EXPECT_EQ(millis.lastModified, at(1'700'000'000));
    // Both numbers lie outside a 64-bit integer, whose lowest value is about -9.2e18. Converting
    // such a double to an integer is undefined in C++, so the range has to be checked before the
    // conversion. The modification date then takes its fallback, while the creation date, being
    // optional, becomes empty.
    const auto huge = ChatSummary::decode("c4", {{"updatedAt", AnyValue(1e300)}, {"createdAt", AnyValue(-1e19)}}, false);
    EXPECT_EQ(huge.lastModified, ChatSummary::distantPast()) << "milliseconds past the clock's range are no date";
    EXPECT_EQ(huge.createdDate, std::nullopt);
    // The date in the meta map wins over "updatedAt": 1'800'000'000 seconds is expected, not
    // 1'700'000'000. The map holds no creation date, so that one comes from "createdAt",
    // 1'600'000'000'000 milliseconds or 1'600'000'000 seconds.
    const auto meta = ChatSummary::decode(
        "c3", {{"_fl_meta_", AnyValue::map({{"lastModifiedDate", AnyValue(DesktopCore::Timestamp{1'800'000'000, 0})}})},
               {"updatedAt", AnyValue(1'700'000'000'000LL)}, {"createdAt", AnyValue(1'600'000'000'000LL)}},
        false);
    EXPECT_EQ(meta.lastModified, at(1'800'000'000));
    EXPECT_EQ(meta.createdDate, at(1'600'000'000)) << "a meta map without a creation date falls back field by field";
}

// The chat and logbook records hash as they compare: equal ones alike, and a change of any field
// changes the hash.
TEST(ChatSummaryDecode, SummariesAndLogbookEntriesHashOverEveryField)
{
    // This local hides the chat() helper for the rest of the test, so the record starts from its
    // plain defaults. The changes below rely on that: setting pinned or canJoinCloudProject to
    // true is a change only because both start out false.
    ChatSummary chat;
    chat.id = "c1";
    chat.titel = "Breuken";
    const std::hash<ChatSummary> hashChat;
    EXPECT_EQ(hashChat(chat), hashChat(ChatSummary(chat)));
    // Each change touches one field. The creation date is set to the epoch on purpose: an optional
    // holding a zero time must hash differently from an empty one, so the hash has to take in
    // whether a value is present and not just the value.
    std::vector<std::function<void(ChatSummary&)>> changes{
        [](ChatSummary& c) { c.titel = "Anders"; }, [](ChatSummary& c) { c.pinned = true; },
        [](ChatSummary& c) { c.lastModified = std::chrono::system_clock::time_point(std::chrono::seconds(5)); },
        [](ChatSummary& c) { c.createdDate = std::chrono::system_clock::time_point(); },
        [](ChatSummary& c) { c.cloudProjectId = "p"; }, [](ChatSummary& c) { c.canJoinCloudProject = true; },
        [](ChatSummary& c) { c.expiresAt = std::chrono::system_clock::time_point(std::chrono::seconds(9)); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        auto other = chat;
        changes[i](other);
        EXPECT_NE(other, chat) << i;
        // std::hash permits unequal values to collide, so this asks for more than the standard
        // does. It works because the inputs are fixed; a new way of combining the fields could
        // make one pair meet by chance and fail here.
        EXPECT_NE(hashChat(other), hashChat(chat)) << i;
    }
    const LogbookModel::Entry entry{"e1", "bericht", "functie", std::nullopt, std::nullopt};
    const std::hash<LogbookModel::Entry> hashEntry;
    EXPECT_EQ(hashEntry(entry), hashEntry(LogbookModel::Entry(entry)));
    // The variants differ from the entry in one field at a time: a date at the epoch instead of
    // none, an error text instead of none, and another third field. A hash that skipped one of
    // these would give the same number for that variant.
    for (const auto& other : {LogbookModel::Entry{"e1", "bericht", "functie", std::chrono::system_clock::time_point(), std::nullopt},
                              LogbookModel::Entry{"e1", "bericht", "functie", std::nullopt, std::string("fout")},
                              LogbookModel::Entry{"e1", "bericht", "andere", std::nullopt, std::nullopt}})
        EXPECT_NE(hashEntry(other), hashEntry(entry));
}

// A logbook entry's error is whatever its document holds under "error", in its textual form;
// only a missing key or an empty text is no error.
TEST(ChatSummaryDecode, ALogbookErrorOfAnyKindIsItsTextualForm)
{
    // An empty stored value means that the key is left out of the document. That differs from a
    // default AnyValue, which is a null stored under the key and counts as an error with the text
    // "null".
    struct Case {
        const char* name;
        std::optional<AnyValue> stored;
        std::optional<std::string> error;
    };
    // A text error is taken as it is, but a text inside a map is quoted, as in reason: "quota". A
    // time is written in UTC, so 1'738'315'800 seconds reads 2025-01-31T09:30:00Z. False and an
    // empty list count as errors too, since a value is there.
    const std::vector<Case> cases{
        {"missing", std::nullopt, std::nullopt},
        {"empty text", AnyValue(""), std::nullopt},
        {"text", AnyValue("quota exceeded"), std::string("quota exceeded")},
        {"null", AnyValue(), std::string("null")},
        {"number", AnyValue(429), std::string("429")},
        {"Boolean", AnyValue(false), std::string("false")},
        {"map", AnyValue::map({{"code", AnyValue(429)}, {"reason", AnyValue("quota")}}),
         std::string(R"({code: 429, reason: "quota"})")},
        {"time", AnyValue(DesktopCore::Timestamp{1'738'315'800, 0}), std::string("2025-01-31T09:30:00Z")},
        {"empty list", AnyValue(AnyValue::Array{}), std::string("[]")},
    };
    for (const auto& [name, stored, error] : cases) {
        SCOPED_TRACE(name);
        AnyValue::Map data{{"bericht", AnyValue("Antwoord")}};
        // Adding the key only when the case has a value keeps "missing" and "null" apart; storing
        // a null for both would make the first case yield the text "null".
        if (stored) data.emplace("error", *stored);
        EXPECT_EQ(LogbookModel::Entry::decode("e1", data).error, error);
    }
}

TEST(ChatSummaryDecode, WhoMayJoinACloudProject)
{
    struct Case {
        const char* name;
        AnyValue::Map data;
        bool offline;
        bool expected;
    };
    // A lesson, workflow or group link bars a chat only when it holds something: an empty text, a
    // null and the number 0 leave it free to join, while "l1" and 2 do not. A chat type can bar it
    // without any link, and so can the offline argument on an otherwise empty document.
    const std::vector<Case> cases{
        {"plain", {}, false, true},
        {"offline", {}, true, false},
        {"lesson", {{"lesId", AnyValue("l1")}}, false, false},
        {"empty lesson", {{"lesId", AnyValue("")}}, false, true},
        {"null workflow", {{"workflowId", AnyValue()}}, false, true},
        {"group number", {{"groepId", AnyValue(2)}}, false, false},
        {"zero group", {{"groepId", AnyValue(0)}}, false, true},
        {"workflow chat", {{"chatType", AnyValue("n8n-workflow")}}, false, false},
    };
    for (const auto& item : cases)
        EXPECT_EQ(ChatSummary::decode("c", item.data, item.offline).canJoinCloudProject, item.expected) << item.name;
}

// --- Grouping ---

// No folder exists: every key is the folder's own spelling, trimmed.
std::optional<std::string> noFolder(const std::string&)
{
    return std::nullopt;
}

// Builds groups from one mixed list and reads the whole result: first the projects in the order
// given, empty ones included, then the folders by their newest chat, and last the chats with
// neither. The last place is fixed and not a matter of date, as "c" at 20 is newer than "a" at 10
// and still comes after it.
TEST(ChatGroupBuild, ProjectsFoldersAndTheRestInTheirOrder)
{
    const ChatGroup::FolderResolver folders = noFolder;
    // Chats "b" and "d" spell the same folder with and without a trailing slash and must land in
    // one group. That group's newest chat is from 40, so it precedes the app folder, whose one
    // chat is from 10.
    const std::vector<ChatSummary> chats{
        chat("a", 10, "/work/app/src"), chat("b", 30, "/work/lib/src/"), chat("c", 20),
        chat("d", 40, "/work/lib/src"), chat("e", 50, "/elsewhere"),    chat("old-pin", 1, "/work/lib/src", true),
    };
    // The archived chat is also listed by project p1 below, and p1's other chat is taken by p2. So
    // p1 comes out empty only if archived chats are dropped before the projects are filled.
    auto archived = chat("gone", 60, "/x");
    archived.archived = true;
    auto all = chats;
    all.push_back(archived);
    // "e" is listed by two projects: the later one wins, also over its folder.
    const auto groups = ChatGroup::build(all, {project("p1", {"e", "gone"}), project("p2", {"e"}), project("empty", {})},
                                         std::nullopt, {}, folders);
    std::vector<std::string> order;
    for (const auto& group : groups) order.push_back(group.id + "=" + group.label);
    // Both folders end in "src", so the label adds the parent to tell them apart: "src · lib" and
    // "src · app". The id keeps the full path and is what a group is known by elsewhere, for
    // example when it is hidden.
    EXPECT_EQ(order, (std::vector<std::string>{"project:p1=P-p1", "project:p2=P-p2", "project:empty=P-empty",
                                               "folder:/work/lib/src=src · lib", "folder:/work/app/src=src · app", "none="}));
    EXPECT_TRUE(groups[0].chats.empty()) << "an archived chat is in no group";
    EXPECT_EQ(ids(groups[1].chats), (std::vector<std::string>{"e"}));
    EXPECT_EQ(ids(groups[3].chats), (std::vector<std::string>{"old-pin", "d", "b"})) << "pinned first, then newest";
    EXPECT_EQ(std::get<std::string>(groups[3].kind), "/work/lib/src") << "the newest chat's own spelling";
    EXPECT_EQ(ids(groups[5].chats), (std::vector<std::string>{"c"}));
}

TEST(ChatGroupBuild, LabelsDefaultFolderAndHiddenGroups)
{
    const ChatGroup::FolderResolver folders = noFolder;
    // Chat "n" has no folder and is placed in the default one, "/home/u/work", which is labelled
    // by its last piece. It comes first because 6 is newer than 5. The root path has no last
    // piece, so its label stays "/" instead of becoming empty.
    const auto root = ChatGroup::build({chat("r", 5, "/"), chat("n", 6)}, {}, "/home/u/work", {}, folders);
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root[0].label, "work") << "a chat without a folder works in the default folder";
    EXPECT_EQ(root[1].label, "/");

    const std::vector<ChatSummary> chats{chat("x", 9 * 3600, "/w/src")};
    // A group is hidden together with a moment, not for good. Its chat dates from 9 hours and the
    // hiding from 10 hours, so the group is left out; with the chat at 10 hours and 300 seconds it
    // is newer than the hiding and the group returns.
    const ChatGroup::Hidden hidden{{"folder:/w/src", at(10 * 3600)}};
    EXPECT_TRUE(ChatGroup::build(chats, {}, std::nullopt, hidden, folders).empty());
    const std::vector<ChatSummary> changed{chat("x", 10 * 3600 + 300, "/w/src")};
    EXPECT_EQ(ChatGroup::build(changed, {}, std::nullopt, hidden, folders).size(), 1u) << "new activity shows it again";
}

TEST(ChatGroupBuild, EveryReadLooksUpEachChatsFolderAgain)
{
    std::vector<std::string> asked;
    std::string linkTarget = "/old";
    // The resolver records the folder text as it receives it, which is why "/real/" is expected
    // with its slash. For a folder it can't resolve it returns nothing, and the group key is then
    // the trimmed spelling, "/real".
    const ChatGroup::FolderResolver folders = [&](const std::string& folder) -> std::optional<std::string> {
        asked.push_back(folder);
        return folder == "/link" ? std::optional<std::string>(linkTarget) : std::nullopt;
    };
    const std::vector<ChatSummary> chats{chat("a", 3, "/link"), chat("b", 2, "/real/"), chat("p", 1, "/link")};
    const std::vector<DesktopAgent::DesktopProject> projects{project("p1", {"p"})};
    auto groupIds = [&] {
        std::vector<std::string> result;
        for (const auto& group : ChatGroup::build(chats, projects, std::nullopt, {}, folders)) result.push_back(group.id);
        return result;
    };
    EXPECT_EQ(groupIds(), (std::vector<std::string>{"project:p1", "folder:/old", "folder:/real"}));
    // Three chats but two lookups: "p" belongs to a project, which settles its group, so its
    // folder is not resolved at all.
    EXPECT_EQ(asked, (std::vector<std::string>{"/link", "/real/"})) << "one lookup per chat without a project";

    // The link now points at the other chat's folder: the next read puts both in one group.
    linkTarget = "/real";
    EXPECT_EQ(groupIds(), (std::vector<std::string>{"project:p1", "folder:/real"}));
    // Two reads with two lookups each give four. Keeping the answers between reads would leave
    // this at two, and the link's new target would go unseen.
    EXPECT_EQ(asked.size(), 4u);
}

TEST(ChatGroupBuild, GroupsHashOverAllTheirFields)
{
    // The fields are id, label, kind and chats. Here the kind holds a text, the folder's spelling;
    // it could also hold a project or the empty None.
    const ChatGroup group{"folder:/w", "w", std::string("/w"), {chat("a", 1, "/w")}};
    const std::hash<ChatGroup> hash;
    EXPECT_EQ(hash(group), hash(ChatGroup(group)));
    // A lookup in the set needs both the hash and the equality to agree. The copy must therefore
    // be found through its contents, and a group that differs in one field must not be found.
    const std::unordered_set<ChatGroup> set{group};
    EXPECT_TRUE(set.contains(ChatGroup(group)));
    auto changed = [&](auto change) {
        ChatGroup copy = group;
        change(copy);
        return copy;
    };
    // The third change alters just the spelling of the kind, "/w" against "/w/", and the last one
    // flips a flag inside a chat. The group's hash must therefore reach into its chats and not
    // stop at their number.
    const std::vector<ChatGroup> others{
        changed([](ChatGroup& g) { g.id = "folder:/v"; }),
        changed([](ChatGroup& g) { g.label = "v"; }),
        changed([](ChatGroup& g) { g.kind = std::string("/w/"); }),
        changed([](ChatGroup& g) { g.kind = ChatGroup::None{}; }),
        changed([](ChatGroup& g) { g.kind = project("w", {}); }),
        changed([](ChatGroup& g) { g.chats.push_back(chat("b", 2, "/w")); }),
        changed([](ChatGroup& g) { g.chats.front().pinned = true; }),
    };
    for (std::size_t index = 0; index < others.size(); ++index) {
        EXPECT_NE(hash(others[index]), hash(group)) << index;
        EXPECT_FALSE(set.contains(others[index])) << index;
    }
    // The kinds hash apart also when their payloads are alike.
    const std::hash<ChatGroup::Kind> kindHash;
    EXPECT_EQ(kindHash(ChatGroup::Kind(ChatGroup::None{})), kindHash(ChatGroup::Kind(ChatGroup::None{})));
    EXPECT_NE(kindHash(ChatGroup::Kind(std::string("/w"))), kindHash(ChatGroup::Kind(project("w", {}))));
}

// --- Run tracker ---

TEST(RunTrackerTest, StatesFollowTheRunAndItsViewer)
{
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    bool active = true;
    // The callback captures the flag by reference, so it can be switched between steps. The
    // expectations below depend on the tracker asking again when a run's state is reported, not
    // once when it is built.
    RunTracker tracker(clock, [&] { return active; });
    using State = RunTracker::State;
    tracker.start("c1", "m1", "/w");
    // The tracker knows a run by chat and message id together. The chat's current run is "m1", so
    // a report for "m0" is dropped; without that check, an older run that ends late would mark the
    // new one as finished.
    tracker.update("c1", "m0", State::done);
    EXPECT_EQ(tracker.entries().at("c1").state, State::running) << "a late report of an earlier run changes nothing";
    tracker.dismiss("c1");
    EXPECT_TRUE(tracker.entries().contains("c1")) << "a working run keeps its badge";
    tracker.update("c1", "m1", State::done);
    EXPECT_EQ(tracker.entries().at("c1").state, State::done);
    tracker.dismiss("c1");
    EXPECT_FALSE(tracker.entries().contains("c1"));

    // A finished run's entry is dropped at once only when two things hold: its chat is the visible
    // one and the application is active. The two runs below keep the chat the same and vary the
    // activity.
    tracker.setVisibleChat("c2");
    tracker.start("c2", "m2", std::nullopt);
    active = false;
    tracker.update("c2", "m2", State::error);
    EXPECT_EQ(tracker.entries().at("c2").state, State::error) << "in the background the result stays to be seen";
    // Starting again in the same chat replaces the error entry left by "m2"; the report for "m3"
    // is then the current one and is accepted.
    tracker.start("c2", "m3", std::nullopt);
    active = true;
    tracker.update("c2", "m3", State::done);
    EXPECT_FALSE(tracker.entries().contains("c2")) << "the user is looking at it";
}

// A command approval turns a working run to waiting and back; a finished run stays finished.
TEST(RunTrackerTest, SetWaitingChangesOnlyAWorkingRun)
{
    using State = RunTracker::State;
    // An empty state before means that the chat has no entry in the tracker, and an empty state
    // after that none was created: an approval for an unknown chat must not start a run.
    struct Case {
        std::optional<State> before;
        bool waiting;
        std::optional<State> after;
    };
    const std::vector<Case> cases{{State::running, true, State::waiting}, {State::waiting, false, State::running},
                                  {State::running, false, State::running}, {State::done, true, State::done},
                                  {State::error, false, State::error}, {std::nullopt, true, std::nullopt}};
    for (const auto& c : cases) {
        auto clock = std::make_shared<DesktopCore::ManualClock>();
        // Reporting the application as inactive makes sure that a finished run is not removed as
        // already seen, so the done and error cases still have an entry to test.
        RunTracker tracker(clock, [] { return false; });
        if (c.before) {
            tracker.start("c1", "m1", std::nullopt);
            // A run can begin only as running, so the other starting states are reached by one
            // further report.
            if (*c.before != State::running) tracker.update("c1", "m1", *c.before);
        }
        // Remembered before the call, since a change to the finishing time would be easy to miss
        // when the state itself stays as it was.
        const auto finishedAt = c.before ? tracker.entries().at("c1").finishedAt : std::nullopt;
        tracker.setWaiting("c1", c.waiting);
        const auto found = tracker.entries().find("c1");
        const auto after = found == tracker.entries().end() ? std::nullopt : std::optional(found->second.state);
        EXPECT_EQ(after, c.after) << (c.before ? RunTracker::rawValue(*c.before) : "none") << " " << c.waiting;
        if (found != tracker.entries().end()) {
            EXPECT_EQ(found->second.finishedAt, finishedAt);
        }
    }
}

// A place's label for menus and headers.
TEST(WorkspacePlaceTitle, ProjectNameOrTheFoldersLastPiece)
{
    KorvaneTests::coreApplication();
    DesktopAgent::DesktopProject project;
    project.id = "p1";
    project.name = "Examens";
    project.primaryFolder = "/home/u/examens";
    for (const bool withRoot : {true, false}) {
        WorkspaceModel::Environment environment;
        environment.context.uid = "u1";
        // The callback holds a reference to the local project, which outlives the models built in
        // the loop. The environment is new in each round because it is moved into the model.
        environment.loadProjects = [&] { return std::vector{project}; };
        if (withRoot) environment.defaultRoot = [] { return std::optional<std::string>("/home/u/lessen/"); };
        const WorkspaceModel model(std::move(environment));
        // The last piece is found after trailing slashes are dropped, and for backslash paths too,
        // whatever system the test runs on. A project id that isn't in the list gives "…" instead
        // of an empty label. The default folder takes its own last piece, "lessen", or a
        // translated text when no root is set.
        const std::vector<std::pair<ChatPlace, std::string>> cases{
            {ChatPlace::folder("/Users/a/Projects/"), "Projects"},
            {ChatPlace::folder("C:\\work\\site"), "site"},
            {ChatPlace::folder("/"), "/"},
            {ChatPlace::project("p1"), "Examens"},
            {ChatPlace::project("unknown"), "…"},
            {ChatPlace::defaultFolder(), withRoot ? "lessen" : L10n::shared().text("DESKTOP_SIDEBAR.NO_FOLDER")},
        };
        for (const auto& [place, title] : cases) EXPECT_EQ(model.placeTitle(place), title) << place.value << " " << withRoot;
    }
}

// Reading the projects again notifies only when the list differs; a gone project's place still falls back.
TEST(WorkspacePlaceTitle, ReloadingTheProjectsNotifiesOnlyAChangedList)
{
    KorvaneTests::coreApplication();
    DesktopAgent::DesktopProject project;
    project.id = "p1";
    project.name = "Examens";
    std::vector<DesktopAgent::DesktopProject> stored{project};
    WorkspaceModel::Environment environment;
    environment.context.uid = "u1";
    // Reads the list through a reference, so later edits to it stay unknown to the model until
    // reloadProjects asks again.
    environment.loadProjects = [&] { return stored; };
    WorkspaceModel model(std::move(environment));
    model.setPlace(ChatPlace::project("p1"));
    int notified = 0;
    QObject::connect(&model, &WorkspaceModel::projectsChanged, [&] { ++notified; });
    // The count stays at zero only if the model already holds the stored list by now; otherwise
    // this first reload would itself count as a change.
    model.reloadProjects();
    EXPECT_EQ(notified, 0) << "the same list";
    // The id stays the same and only the name changes, so the comparison must look at whole
    // records and not just at ids.
    stored.front().name = "Eindexamens";
    model.reloadProjects();
    EXPECT_EQ(notified, 1) << "a renamed project";
    stored.clear();
    model.reloadProjects();
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(model.place(), ChatPlace::defaultFolder());
}

// The start page's pending goal and each chat's newest message are the workspace's own fields: each
// notifies only when it changes, and a chat without a message has no entry.
TEST(WorkspaceFields, ThePendingGoalAndTheNewestMessagesNotifyOnlyOnChange)
{
    KorvaneTests::coreApplication();
    WorkspaceModel::Environment environment;
    environment.context.uid = "u1";
    WorkspaceModel model(std::move(environment));
    EXPECT_EQ(model.pendingGoalText(), std::nullopt);
    EXPECT_TRUE(model.lastMessage().empty());
    int goals = 0;
    std::vector<std::string> messages;
    QObject::connect(&model, &WorkspaceModel::pendingGoalTextChanged, [&] { ++goals; });
    QObject::connect(&model, &WorkspaceModel::lastMessageChanged, [&](const std::string& chatId) { messages.push_back(chatId); });
    // Three calls, two changes: from nothing to the goal, then the same goal again, then back to
    // nothing.
    for (const auto& goal : {std::optional<std::string>("Lesplan"), std::optional<std::string>("Lesplan"), std::optional<std::string>()})
        model.setPendingGoalText(goal);
    EXPECT_EQ(goals, 2) << "the same goal twice notifies once";

    ChatMessage first;
    first.prompt = "Eerste";
    // The second message has the first one's prompt and adds a response, so a comparison that
    // stopped at the prompt would miss the change when an answer arrives.
    ChatMessage second = first;
    second.response = "Antwoord";
    // Traced step by step: c1 is set, the repeat is silent, c2 is set, c1 gets another message, c1
    // is cleared, and clearing c3 is silent because it had nothing. That leaves c1, c2, c1, c1.
    const std::vector<std::pair<std::string, std::optional<ChatMessage>>> steps{
        {"c1", first}, {"c1", first}, {"c2", second}, {"c1", second}, {"c1", std::nullopt}, {"c3", std::nullopt}};
    for (const auto& [chatId, message] : steps) model.setLastMessage(chatId, message);
    EXPECT_EQ(messages, (std::vector<std::string>{"c1", "c2", "c1", "c1"})) << "an equal message or a missing entry changes nothing";
    EXPECT_EQ(model.lastMessage("c1"), std::nullopt);
    EXPECT_EQ(model.lastMessage("c2"), second);
}

// A fresh destination is the start page, and the places keep their published order.
TEST(WorkspaceFields, DestinationsKeepTheirPublishedOrder)
{
    using Kind = Destination::Kind;
    EXPECT_EQ(Destination{}.kind, Kind::start);
    // Pins the number behind each case, from start at 0 to support at 15. A case inserted in the
    // middle, or two swapped, shifts the numbers and fails at the first one that moved; one added
    // at the end goes unnoticed here and must be added to this list by hand.
    constexpr std::array order{Kind::start,  Kind::chat,       Kind::projects,      Kind::history, Kind::transcription,
                               Kind::assistants, Kind::files,  Kind::knowledge,     Kind::groups,  Kind::groupChats,
                               Kind::aiAlerts, Kind::weeklyReports, Kind::admin,    Kind::news,    Kind::account,
                               Kind::support};
    for (std::size_t index = 0; index < order.size(); ++index)
        EXPECT_EQ(static_cast<std::size_t>(order[index]), index) << "case " << index;

    // They hash by case and payload: equal ones meet in a set, a chat differs from another chat and
    // from an optional place without a payload.
    const std::unordered_set<Destination> seen{Destination::chat("a"),
                                               Destination::chat("a"),
                                               Destination::chat("b"),
                                               Destination{Kind::chat, std::nullopt},
                                               Destination{Kind::groups, std::nullopt},
                                               Destination{Kind::groups, "g1"}};
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_TRUE(seen.contains(Destination::chat("b")));
    EXPECT_FALSE(seen.contains(Destination::chat("c")));

    // The places a new chat may work in, in their published order.
    EXPECT_EQ(ChatPlace{}.kind, ChatPlace::Kind::defaultFolder);
    constexpr std::array places{ChatPlace::Kind::defaultFolder, ChatPlace::Kind::folder, ChatPlace::Kind::project};
    for (std::size_t index = 0; index < places.size(); ++index)
        EXPECT_EQ(static_cast<std::size_t>(places[index]), index) << "place " << index;
}

// The workspace holds the tenant's closed-mode decision: nothing allowed and nothing checking at
// first, and a decision reaches the navigation and the tools its runs may not use.
TEST(WorkspaceFields, TheClosedModeDecisionIsTheWorkspacesOwn)
{
    KorvaneTests::coreApplication();
    WorkspaceModel::Environment environment;
    environment.context.uid = "u1";
    WorkspaceModel model(std::move(environment));
    EXPECT_FALSE(model.closedMode().checking());
    EXPECT_EQ(model.closedMode().restrictions(), ClosedModeAccess::Restrictions{});
    int navigation = 0;
    QObject::connect(&model, &WorkspaceModel::navigationChanged, [&] { ++navigation; });
    // The second pass sends the same restrictions again, so the count also shows that setting is
    // compared first. A change that alters both the tools and the decision signals twice, and
    // listeners of navigationChanged must cope with being called more than once for it.
    for (int i = 0; i < 2; ++i) model.closedMode().setRestrictions({true, false, false, false, {"shell"}});
    EXPECT_EQ(navigation, 2) << "once for the denied tools, once for the decision; the same decision again changes nothing";
    EXPECT_EQ(model.deniedTools(), std::set<std::string>{"shell"});
    // The first flag allows transcription and the others are off, so its entry heads the list.
    EXPECT_EQ(model.navigationEntries().front().titleKey, "SHARED.NAVIGATION.TRANSCRIPTIE");
}

// Before the organisation's record is read, the command policy is the default narrowed by this
// computer's managed value.
TEST(WorkspaceFields, TheFirstCommandPolicyFollowsTheManagedValue)
{
    KorvaneTests::coreApplication();
    // The managed value can take rights away step by step: "tenant" leaves the defaults as they
    // are, "ask" still allows commands but no longer lets them run by themselves, and "disabled"
    // switches off all three rights.
    const struct {
        const char* managed;
        bool enabled;
        bool autoRun;
        bool officePython;
    } cases[] = {
        {"tenant", true, true, true},
        {"ask", true, false, true},
        {"disabled", false, false, false},
    };
    for (const auto& entry : cases) {
        WorkspaceModel::Environment environment;
        environment.context.uid = "u1";
        environment.managedCommands = entry.managed;
        const WorkspaceModel model(std::move(environment));
        const auto& policy = model.commandPolicy();
        EXPECT_EQ(policy.managedCommands, entry.managed);
        EXPECT_EQ(policy.enabled, entry.enabled) << entry.managed;
        EXPECT_EQ(policy.autoRunAllowed, entry.autoRun) << entry.managed;
        EXPECT_EQ(policy.officePythonAllowed, entry.officePython) << entry.managed;
        EXPECT_FALSE(policy.offline) << entry.managed;
    }
}

// The commands panel's stop goes through the workspace to the stopper the command runner installed.
TEST(WorkspaceCommandStop, AStopReachesTheInstalledStopperAndWithoutOneDoesNothing)
{
    WorkspaceModel::Environment environment;
    environment.context.uid = "u1";
    WorkspaceModel model(std::move(environment));
    DesktopAgent::DesktopCommand command;
    command.id = "cmd-1";
    command.chatId = "c1";
    // Called before a stopper is installed and must simply return. The list below ends with one
    // entry, which shows that this earlier request isn't kept and delivered later.
    model.stopCommand(command);
    std::vector<std::string> stopped;
    // Chat id and command id are joined into one text, so the check shows that the command arrives
    // whole and not just by its own id.
    model.setCommandStopper([&](const DesktopAgent::DesktopCommand& asked) { stopped.push_back(asked.chatId + "/" + asked.id); });
    model.stopCommand(command);
    EXPECT_EQ(stopped, std::vector<std::string>{"c1/cmd-1"});
}

// The window's tracker asks the application whether it is frontmost: in the background a finished run
// of the chat on screen stays to be seen.
TEST(RunTrackerTest, TheWorkspacesTrackerKeepsAFinishedRunWhileTheApplicationIsInTheBackground)
{
    auto local = CloudBackend::LocalBackend::open();
    ASSERT_TRUE(local);
    for (const bool frontmost : {false, true}) {
        WorkspaceModel::Environment environment;
        environment.context.uid = "u1";
        environment.context.tenant.tenant = "t1";
        // The database callback holds its own shared pointer to the backend, so the backend lives
        // as long as the model that uses it. A request without a name goes to the default
        // database.
        environment.chats = {"u1", "t1", [backend = *local](std::optional<std::string_view> name) {
                                 return backend->firestore(name.value_or(CloudBackend::defaultDatabaseName));
                             }, {}, {}, {}};
        environment.isActive = [frontmost] { return frontmost; };
        WorkspaceModel model(std::move(environment));
        model.tracker().setVisibleChat("c1");
        model.tracker().start("c1", "m1", std::nullopt);
        model.tracker().update("c1", "m1", RunTracker::State::done);
        // The same run and the same visible chat in both rounds; the entry survives exactly when
        // the application is not frontmost.
        EXPECT_EQ(model.tracker().entries().contains("c1"), !frontmost) << frontmost;
    }
}

// Starts runs at chosen wall times and reads them back sorted by state first and time second. The
// times are given out of order, so the clock is set for each run just before it starts.
TEST(RunTrackerTest, SortedEntriesPutWaitingFirstAndFinishedLast)
{
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    // Built without an activity callback and without a visible chat, so finished runs stay in the
    // list and can be sorted and counted.
    RunTracker tracker(clock);
    using State = RunTracker::State;
    struct Run {
        const char* chat;
        int minute;
        State state;
    };
    // The waiting run is the latest, from minute 605, and still comes first, since the state
    // outranks the time. Running ones go from oldest to newest, 601 before 603, and finished ones
    // the other way round, 570 before 540, whether they ended well or not.
    const std::vector<Run> runs{{"waiting", 605, State::waiting}, {"running-1", 601, State::running},
                                {"running-3", 603, State::running}, {"done", 540, State::done},
                                {"error", 570, State::error}};
    for (const auto& run : runs) {
        clock->setWall(at(run.minute * 60));
        tracker.start(run.chat, "m", std::nullopt);
        if (run.state != State::running) tracker.update(run.chat, "m", run.state);
    }
    std::vector<std::string> order;
    for (const auto& entry : tracker.sortedEntries()) order.push_back(entry.chatId);
    EXPECT_EQ(order, (std::vector<std::string>{"waiting", "running-1", "running-3", "error", "done"}));
    // A waiting run counts as active: one waiting and two running make three, and the done and
    // failed ones make two.
    EXPECT_EQ(tracker.activeCount(), 3);
    EXPECT_EQ(tracker.finishedCount(), 2);
}

// --- The workspace and the sidebar's rows over the embedded engine ---

class WorkspaceFixture : public ::testing::Test {
protected:
    // The order matters here: the defaults are stored in the temporary folder, the language is
    // read through the defaults, and the translations take the language. A failed ASSERT in SetUp
    // makes GoogleTest skip the test body, so the tests can use these members without checking
    // them.
    void SetUp() override
    {
        KorvaneTests::coreApplication();
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened);
        local = *opened;
        defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
        language = std::make_shared<TranslationLanguage>(defaults, std::make_shared<CoreLanguagePlatform>(),
                                                         TranslationCatalogs::shared());
        l10n = std::make_unique<L10n>(language);
    }

    // Gives a new document store for user u1 in tenant t1 on each call, over the same backend.
    // Documents written through one are therefore seen by the others and by the listening chat
    // stores. It runs on the system clock, not on the fixture's manual one.
    FlamelinkStore cms() const
    {
        return FlamelinkStore("u1", "t1", databases(), DesktopCore::SystemClock::shared(), UserCalendar{"gregorian", "UTC"});
    }
    // The callback copies the shared pointer instead of capturing the fixture, so it stays valid
    // in a store that keeps it. A missing name means the default database.
    FlamelinkStore::DatabaseProvider databases() const
    {
        return [local = local](std::optional<std::string_view> name) {
            return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
        };
    }
    // Spreads the chats over three folders by remainder: 21 chats give "/w/f0", "/w/f1" and
    // "/w/f2" seven each. Other tests rely on the ids "chat-0", "chat-1" and so on and on the
    // matching titles "Chat 0" and "Chat 1".
    void addChats(int count, const std::string& folderPrefix = "/w/f")
    {
        auto store = cms();
        for (int i = 0; i < count; ++i) {
            const auto id = "chat-" + std::to_string(i);
            ASSERT_TRUE(store.createDocument("chats", id, {{"titel", AnyValue("Chat " + std::to_string(i))},
                                                            {"workingDirectory", AnyValue(folderPrefix + std::to_string(i % 3))}}));
        }
    }
    // A second call gives a model with no memory of the first but with the same defaults file,
    // backend and clock, which is how the tests check what outlives a session. Folders resolve to
    // nothing, so groups are keyed by the folder's own trimmed spelling whatever exists on the
    // disk.
    std::unique_ptr<WorkspaceModel> workspace(std::function<std::optional<std::pair<std::string, std::string>>()> currentUser = {})
    {
        WorkspaceModel::Environment environment;
        environment.currentUser = std::move(currentUser);
        environment.context.uid = "u1";
        environment.context.tenant.tenant = "t1";
        environment.chats = {"u1", "t1", databases(), {}, {}, {}};
        environment.defaults = defaults;
        environment.clock = clock;
        environment.edition = DesktopBrand::school;
        environment.resolveFolder = [](const std::string&) { return std::nullopt; };
        return std::make_unique<WorkspaceModel>(std::move(environment));
    }

    // Members are destroyed in reverse order, so declaring the folder first keeps it on the disk
    // until the defaults, whose file is inside it, are gone. In the same way the translations go
    // before the language they use.
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<CloudBackend::LocalBackend> local;
    std::shared_ptr<DesktopCore::UserDefaults> defaults;
    std::shared_ptr<TranslationLanguage> language;
    std::unique_ptr<L10n> l10n;
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
};

// The browser panel's request to be seen opens the browser tab of the chat on screen, held in
// memory only; on any other page it changes nothing.
TEST_F(WorkspaceFixture, TheBrowsersRequestOpensTheBrowserTabOfTheChatOnScreenOnly)
{
    const InspectorState browserOpen{InspectorPanel::browser, true};
    // The group chats case carries "c1" as its payload on purpose: an id alone doesn't make the
    // page a chat, its kind must match too. In the last case the request goes to c2, so c1 stays
    // untouched and just c2 is notified.
    const struct {
        const char* name;
        Destination destination;
        InspectorState c1;
        std::vector<std::string> notified;
    } cases[] = {
        {"start page", Destination{}, InspectorState{}, {}},
        {"projects page", Destination{Destination::Kind::projects, std::nullopt}, InspectorState{}, {}},
        {"group chats with an id", Destination{Destination::Kind::groupChats, std::string("c1")}, InspectorState{}, {}},
        {"the chat", Destination::chat("c1"), browserOpen, {"c1"}},
        {"another chat", Destination::chat("c2"), InspectorState{}, {"c2"}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto model = workspace();
        model->setDestination(entry.destination);
        std::vector<std::string> notified;
        // Connected after the destination is set, so the list holds only what the request itself
        // causes.
        QObject::connect(model.get(), &WorkspaceModel::inspectorChanged,
                         [&](const std::string& chatId) { notified.push_back(chatId); });
        model->showBrowserPanel();
        EXPECT_EQ(model->inspector("c1"), entry.c1);
        EXPECT_EQ(notified, entry.notified);
        // The state is in the model but not in the defaults. Saving it would reopen the browser
        // tab in later sessions although the user never picked it.
        EXPECT_FALSE(defaults->value(model->inspectorKey("c1")).has_value()) << "a request is no choice worth keeping";
        EXPECT_FALSE(defaults->value(model->inspectorKey("c2")).has_value());
        EXPECT_EQ(workspace()->inspector("c1"), InspectorState{}) << "a new session does not see it";
    }
}

// The file each chat's inspector previews is the workspace's: per chat, notified only on change,
// and none removes the entry.
TEST_F(WorkspaceFixture, TheShownFileOfEachChatNotifiesOnlyOnChange)
{
    auto model = workspace();
    EXPECT_TRUE(model->shownFile().empty());
    std::vector<std::string> notified;
    QObject::connect(model.get(), &WorkspaceModel::shownFileChanged, [&](const std::string& chatId) { notified.push_back(chatId); });
    // The second and the last step are silent: one repeats the path, the other clears a chat that
    // has none. Four of the six steps notify.
    const std::vector<std::pair<std::string, std::optional<std::string>>> steps{
        {"c1", "/a.md"}, {"c1", "/a.md"}, {"c2", "/b.md"}, {"c1", "/c.md"}, {"c1", std::nullopt}, {"c3", std::nullopt}};
    for (const auto& [chatId, path] : steps) model->setShownFile(chatId, path);
    EXPECT_EQ(notified, (std::vector<std::string>{"c1", "c2", "c1", "c1"})) << "an equal path or a missing entry changes nothing";
    EXPECT_EQ(model->shownFile("c1"), std::nullopt);
    EXPECT_EQ(model->shownFile("c2"), "/b.md");
    // The cleared chat is gone from the map and not left with an empty path, so code that walks
    // the map meets only chats with a file.
    EXPECT_EQ(model->shownFile(), (std::map<std::string, std::string, std::less<>>{{"c2", "/b.md"}}));
}

// A chat's messages are the user's own of that chat; an id that could name another path reads nothing.
TEST_F(WorkspaceFixture, MessageDocumentsAreTheUsersOwnOfTheChat)
{
    // Three messages, of which one may come back. The second belongs to the same user but to
    // another chat, and the third points at the right chat but was written by another user, so
    // dropping either condition from the query would bring one of them in.
    auto mine = cms();
    FlamelinkStore theirs("u2", "t1", databases(), DesktopCore::SystemClock::shared(), UserCalendar{"gregorian", "UTC"});
    const auto chat = (*mine.database("chats"))->collection("chats").document("c1");
    const auto other = (*mine.database("chats"))->collection("chats").document("c2");
    ASSERT_TRUE(mine.createDocument("chatberichten", "m1", {{"chat", AnyValue(chat.value())}}));
    ASSERT_TRUE(mine.createDocument("chatberichten", "m2", {{"chat", AnyValue(other.value())}}));
    ASSERT_TRUE(theirs.createDocument("chatberichten", "m3", {{"chat", AnyValue(chat.value())}}));
    ChatSummary summary;
    summary.id = "c1";
    const auto read = ChatListStore::messageDocuments(mine, summary);
    ASSERT_TRUE(read) << read.error().description();
    std::vector<std::string> ids;
    for (const auto& document : *read) ids.emplace_back(document.id());
    EXPECT_EQ(ids, std::vector<std::string>{"m1"});
    // An id is one piece of a document path, so one with slashes is refused with an error before
    // reading. An empty list would look like a chat without messages.
    summary.id = "c1/../c2";
    EXPECT_FALSE(ChatListStore::messageDocuments(mine, summary));
}

// Offline mode switched on just as a cloud result arrives: the result of the removed registration,
// already on its way to the main thread, brings no cloud chat back.
TEST_F(WorkspaceFixture, AResultOfTheRemovedListenerChangesNothing)
{
    addChats(3);
    auto model = workspace();
    auto& store = model->chats();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return store.loaded() && store.cloudChats().size() == 3u; }));
    // Whether the backend's result is already queued at the switch depends on the timing of
    // another thread, so the sequence is run five times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        store.startListening(false, ChatListStore::historyPage);
        // Long enough for the backend's first result to be posted, with no event handled meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Replaces the cloud listener while its result may still wait in the event queue. Removing
        // the listener can't take that event back, so the store has to recognise on delivery that
        // the result belongs to a registration it has given up.
        store.startListening(true, ChatListStore::sidebarLimit);
        EXPECT_TRUE(store.cloudChats().empty());
        // Delivers what was queued before the switch; the second pass gives events posted during
        // the first their turn as well.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(store.cloudChats().empty()) << "offline, no cloud chat comes back (attempt " << attempt << ")";
    }
}

// Takes one store through its life: a bounded query, a larger one, then renaming, pinning,
// archiving, removing and going offline. The writes go to the backend, and the list changes when
// the listener reports them, so the test waits for the callback and the list separately.
TEST_F(WorkspaceFixture, TheListFollowsTheBackendWithinItsLimit)
{
    addChats(70);
    auto model = workspace();
    auto& store = model->chats();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return store.loaded(); }));
    EXPECT_EQ(store.cloudChats().size(), 60u) << "the sidebar's query is bounded";
    EXPECT_FALSE(store.failed());
    // Neighbours may be equal, because chats created right after one another can share a date;
    // only a later date after an earlier one is wrong.
    for (std::size_t i = 1; i < store.cloudChats().size(); ++i)
        EXPECT_GE(store.cloudChats()[i - 1].lastModified, store.cloudChats()[i].lastModified);

    // Pages of the history: a larger limit on the same store.
    store.startListening(false, ChatListStore::historyPage);
    // Waits for the count, since loaded() was already true from the smaller query and would let
    // the test go on too early.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return store.cloudChats().size() == 70u; }));

    // A copy, because the store replaces its list when a result arrives and a reference into it
    // would not survive the waits below.
    const auto first = store.cloudChats().front();
    bool done = false;
    // Unicode spaces at the ends are trimmed as ASCII ones are.
    store.rename(first, "\u00a0 Nieuwe titel \u2003\n", [&](auto result) { done = result.has_value(); });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return done; }));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        const auto found = std::ranges::find(store.cloudChats(), first.id, &ChatSummary::id);
        return found != store.cloudChats().end() && found->titel == "Nieuwe titel";
    }));
    // Read straight from the backend, so this checks what was stored and not what the store shows.
    // Renaming also sets the flag that says the chat has a title of its own.
    const auto document = local->firestore("t1")->document("chats/" + first.id).get();
    ASSERT_TRUE(document && document->exists());
    EXPECT_EQ(document->get("heeftTitel")->boolValue(), true);

    done = false;
    store.setPinned(first, true, [&](auto result) { done = result.has_value(); });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return done; }));
    done = false;
    // The copy taken earlier still says unpinned, so the flag is set by hand to describe the chat
    // as it is now. Archiving can then be seen to write pinned as false again.
    auto pinned = first;
    pinned.pinned = true;
    store.setFlags(pinned, true, [&](auto result) { done = result.has_value(); });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return done; }));
    const auto archived = local->firestore("t1")->document("chats/" + first.id).get();
    EXPECT_EQ(archived->get("archived")->boolValue(), true);
    EXPECT_EQ(archived->get("pinned")->boolValue(), false) << "archiving unpins";

    const auto victim = store.cloudChats().back();
    done = false;
    store.remove(victim, [&](auto result) { done = result.has_value(); });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return done; }));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        return std::ranges::find(store.cloudChats(), victim.id, &ChatSummary::id) == store.cloudChats().end();
    })) << "a chat set to review leaves the list with the next result";

    // Blank titles write nothing; offline mode empties the cloud list at once.
    done = false;
    store.rename(first, " \n\t\u00a0\u3000", [&](auto result) { done = result.has_value(); });
    // No event is handled between the call and this check, so a blank title must report success
    // before rename returns. The spaces used include two outside ASCII, which count as blank too.
    EXPECT_TRUE(done);
    model->setOfflineMode(true);
    EXPECT_TRUE(store.cloudChats().empty());
    // The setting's key ends in the user and the tenant, so each account on this computer has its
    // own offline mode.
    EXPECT_TRUE(defaults->boolean("velmora.offlineMode.u1.t1"));
}

// Runs a chat store that has a local runtime store beside the cloud, and follows one kept and one
// deleted chat through both. Both chats start with an expiry on the chat, on its messages and on a
// local thread, so what changes for one can be compared with what stays for the other.
TEST_F(WorkspaceFixture, KeepingAndDeletingReachTheMessagesAndTheLocalThreads)
{
    addChats(2);
    auto opened = DesktopAgent::RuntimeStore::open(std::nullopt, DesktopCore::DataProtection());
    ASSERT_TRUE(opened);
    const auto runtime = *opened;
    // Must match the scope the chat store uses for this user and tenant. With another one, the
    // threads made here would not be those that keeping and deleting reach.
    const DesktopAgent::AccountScope account{"u1", "t1", "production"};
    const DesktopAgent::ThreadStore threads(runtime);
    // The local has the name of the fixture's method and hides it, hence the explicit this.
    auto cms = this->cms();
    for (const auto& [chatId, messages] : std::vector<std::pair<std::string, int>>{{"chat-0", 3}, {"chat-1", 1}}) {
        const auto chatDocument = local->firestore("t1")->collection("chats").document(chatId);
        ASSERT_TRUE(local->firestore("t1")->document("chats/" + chatId).set({{"vervaltOp", AnyValue(DesktopCore::Timestamp{2'000'000'000, 0})}}, true));
        for (int n = 0; n < messages; ++n) {
            const auto id = chatId + "-m" + std::to_string(n);
            // Created through the document store first, so the message gets what that store adds
            // for its user and can be found as the user's own. The expiry is then merged in
            // directly, which leaves the other fields alone.
            ASSERT_TRUE(cms.createDocument("chatberichten", id, {{"chat", AnyValue(chatDocument.value())}}));
            ASSERT_TRUE(local->firestore("t1")->document("chatberichten/" + id).set(
                {{"vervaltOp", AnyValue(DesktopCore::Timestamp{2'000'000'000, 0})}}, true));
        }
        // A local checkpoint thread that expired long ago.
        ASSERT_TRUE(threads.touchThread("thread-" + chatId, {account, chatId}, DesktopAgent::ThreadExpiry::at(1000), std::nullopt));
    }

    // Built by hand because the fixture's workspace() passes no runtime store, and without one
    // there would be no local threads or projects to act on.
    WorkspaceModel::Environment environment;
    environment.context.uid = "u1";
    environment.context.tenant.tenant = "t1";
    environment.chats = {"u1", "t1", databases(), runtime, {}, {}};
    environment.clock = clock;
    environment.loadProjects = [runtime, account] {
        return DesktopAgent::LocalProjects(runtime).projects(account).value_or(std::vector<DesktopAgent::DesktopProject>{});
    };
    WorkspaceModel model(std::move(environment));
    auto& store = model.chats();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return store.cloudChats().size() == 2; }));
    // Dereferences without looking for the end of the list, so it may be used only for chats known
    // to be there; the wait above has seen both. It returns a copy, which stays valid when the
    // list changes.
    const auto find = [&](const std::string& id) { return *std::ranges::find(store.cloudChats(), id, &ChatSummary::id); };

    // Two layers: the optional tells whether the callback has run, the expected inside it whether
    // the work succeeded. The wait looks at the first, the check after it at the second.
    std::optional<std::expected<void, std::string>> kept;
    store.keep(find("chat-0"), [&](auto result) { kept = result; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return kept.has_value(); }));
    ASSERT_TRUE(*kept) << kept->error();
    for (const auto* path : {"chats/chat-0", "chatberichten/chat-0-m0", "chatberichten/chat-0-m1", "chatberichten/chat-0-m2"}) {
        const auto document = local->firestore("t1")->document(path).get();
        ASSERT_TRUE(document && document->exists()) << path;
        // Keeping a chat writes a null expiry and does not remove the field, so the field must
        // exist and be null. The chat and its three messages are checked one by one.
        ASSERT_TRUE(document->get("vervaltOp")) << path;
        EXPECT_TRUE(document->get("vervaltOp")->isNull()) << path;
    }
    EXPECT_FALSE(local->firestore("t1")->document("chatberichten/chat-1-m0").get()->get("vervaltOp")->isNull())
        << "another chat's messages keep their expiry";
    // The kept chat's thread no longer expires; the other one is purged.
    ASSERT_TRUE(threads.purgeExpiredThreads({}));
    EXPECT_EQ(threads.threadIDs({account, "chat-0"}).value_or(std::vector<std::string>{}), std::vector<std::string>{"thread-chat-0"});
    // The fallback list is deliberately not empty: if reading the threads fails, the check fails
    // too, instead of taking the failure for an empty result.
    EXPECT_TRUE(threads.threadIDs({account, "chat-1"}).value_or(std::vector<std::string>{"left"}).empty());

    // Deleting a cloud chat also clears what the local agent kept for it.
    ASSERT_TRUE(threads.touchThread("thread-chat-1", {account, "chat-1"}, DesktopAgent::ThreadExpiry::never(), std::nullopt));
    std::optional<std::expected<void, std::string>> removed;
    // The purge had removed this chat's thread, so it was made again just before, this time
    // without an expiry. Its absence afterwards can therefore come only from the deletion.
    store.remove(find("chat-1"), [&](auto result) { removed = result; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return removed.has_value(); }));
    ASSERT_TRUE(*removed);
    EXPECT_TRUE(threads.threadIDs({account, "chat-1"}).value_or(std::vector<std::string>{"left"}).empty());

    // Moving a chat into a local project lists it under that project.
    std::filesystem::create_directories(folder.path() / "site");
    const auto approved = DesktopAgent::ApprovedFolders(runtime).approveRoot((folder.path() / "site").string(), account);
    ASSERT_TRUE(approved);
    // Uses the folder text that the approval returned, not the path given to it, both as the list
    // of folders and as the primary one.
    const auto saved = DesktopAgent::LocalProjects(runtime).saveProject(account, std::nullopt, "Website", {*approved}, *approved, "");
    ASSERT_TRUE(saved);
    // The project was saved directly in the runtime store, behind the model's back, so the model
    // has to read the list again before a chat can be moved into it.
    model.reloadProjects();
    ASSERT_TRUE(model.moveChat("chat-0", saved->id));
    ASSERT_EQ(model.projects().size(), 1u);
    EXPECT_EQ(model.projects().front().chatIds, std::vector<std::string>{"chat-0"});
    ASSERT_TRUE(model.moveChat("chat-0", std::nullopt));
    EXPECT_TRUE(model.projects().front().chatIds.empty());
}

// A workflow chat's server state is cleared through the function group that is switched on, as
// every backend call travels.
TEST_F(WorkspaceFixture, DeletingAWorkflowChatClearsItsStateThroughTheChatGroup)
{
    addChats(1);
    ASSERT_TRUE(local->firestore("t1")->document("chats/chat-0").set({{"workflowId", AnyValue("wf-1")}}, true));
    // The registered function and the test may run on different threads, so the list is touched
    // only under this lock.
    std::mutex lock;
    std::vector<std::string> sent;
    local->functionRegistry().registerFunction(
        "backendChat",
        [&](const AnyValue& envelope, const CloudBackend::CallContext&,
            const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            const std::scoped_lock held(lock);
            // Each step yields a null pointer when a part is missing, and the text then gets a
            // "?". A call of the wrong shape so shows up as a readable difference in the final
            // comparison.
            const auto* action = envelope["action"] ? envelope["action"]->stringValue() : nullptr;
            const auto* ids = envelope["data"] ? (*envelope["data"])["chatIds"] : nullptr;
            sent.push_back((action ? *action : "?") + " " + (ids ? ids->describe() : "?"));
            return AnyValue::Map{};
        },
        true);
    // The loader reports the chat group as switched on, so the call arrives at "backendChat"
    // wrapped in an envelope with the action's name and its data. The router is declared before
    // the store because the store holds a plain pointer to it and must be destroyed first.
    FunctionGroupRouter router{std::make_shared<FunctionGroupFlagCache>(
        []() -> std::expected<std::optional<AnyValue::Map>, CloudBackend::BackendError> {
            return AnyValue::Map{{"chat", AnyValue(true)}};
        },
        clock)};
    ChatListStore::Environment environment{"u1", "t1", databases(), {}, local->functions(), {}};
    environment.router = &router;
    ChatListStore store(std::move(environment));
    store.startListening(false, ChatListStore::sidebarLimit);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return store.cloudChats().size() == 1; }));
    ASSERT_EQ(store.cloudChats().front().workflowId, "wf-1");
    std::optional<std::expected<void, std::string>> removed;
    store.remove(store.cloudChats().front(), [&](auto result) { removed = result; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return removed.has_value(); }));
    ASSERT_TRUE(*removed) << removed->error();
    // Returns a copy made under the lock, so the comparison outside it can't meet a list that is
    // being written.
    const auto clearing = [&] {
        const std::scoped_lock held(lock);
        return sent;
    };
    // Waits once more, because the removal may report success before the request to clear the
    // server state has been handled.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !clearing().empty(); }));
    EXPECT_EQ(clearing(), std::vector<std::string>{"deleteWorkflowState " + AnyValue::array({"chat-0"}).describe()});
}

// Without a database callback there is nothing to wait for: listening ends at once as loaded and
// failed, so the window can show an error instead of loading forever. The write likewise reports
// its error before setPinned returns, as no event is handled here.
TEST_F(WorkspaceFixture, WithoutADatabaseTheListFailsAndWritesNothing)
{
    ChatListStore store({"u1", "t1", {}, {}, {}, {}});
    store.startListening(false, ChatListStore::sidebarLimit);
    EXPECT_TRUE(store.loaded());
    EXPECT_TRUE(store.failed());
    std::optional<std::expected<void, std::string>> result;
    store.setPinned(chat("c", 1), true, [&](auto outcome) { result = outcome; });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
}

// Joined newest first by a stable sort: on equal dates cloud chats come before offline ones and each
// list keeps its own order; a chat without a usable date sorts last.
TEST(ChatListStoreAllChats, NewestFirstWithCloudBeforeOfflineOnEqualDates)
{
    KorvaneTests::coreApplication();
    const auto offline = [](std::string id, std::int64_t modified) {
        auto summary = chat(std::move(id), modified);
        summary.offline = true;
        return summary;
    };
    auto undated = chat("c-undated", 0);
    // The lowest value the clock can hold. Comparing with it is fine, but subtracting it from an
    // ordinary date would overflow.
    undated.lastModified = TimePoint::min();
    // In the interleaved case the dates 9, 3 and 7, 1 merge into 9, 7, 3, 1. The cases with equal
    // dates list "c2" before "c1", so a tie broken by id instead of by position would show.
    const struct {
        const char* name;
        std::vector<ChatSummary> cloud;
        std::vector<ChatSummary> local;
        std::vector<std::string> expected;
    } cases[] = {
        {"equal dates: cloud first", {chat("c1", 5)}, {offline("offline-1", 5)}, {"c1", "offline-1"}},
        {"equal dates keep each list's order",
         {chat("c2", 5), chat("c1", 5)},
         {offline("offline-2", 5), offline("offline-1", 5)},
         {"c2", "c1", "offline-2", "offline-1"}},
        {"interleaved by date",
         {chat("c1", 9), chat("c2", 3)},
         {offline("offline-1", 7), offline("offline-2", 1)},
         {"c1", "offline-1", "c2", "offline-2"}},
        {"an offline chat newer than every cloud chat", {chat("c1", 4)}, {offline("offline-1", 8)}, {"offline-1", "c1"}},
        {"no date sorts last", {undated, chat("c1", 2)}, {offline("offline-1", 1)}, {"c1", "offline-1", "c-undated"}},
        {"only offline chats", {}, {offline("offline-1", 1), offline("offline-2", 1)}, {"offline-1", "offline-2"}},
    };
    for (const auto& entry : cases) {
        // Needs no database, since both lists are put in directly and nothing listens.
        ChatListStore store({"u1", "t1", {}, {}, {}, {}});
        store.setCloudChats(entry.cloud);
        store.setOfflineChats(entry.local);
        EXPECT_EQ(ids(store.allChats()), entry.expected) << entry.name;
    }
}

// A database whose chat query's error callback the test can raise after the real results.
class FailingChatsFirestore : public TestSupport::ForwardingFirestore {
public:
    using ForwardingFirestore::ForwardingFirestore;
    // Passes the query on unchanged, so real results still arrive, and keeps a copy of the error
    // callback. A later query overwrites the copy, so fail() reaches the newest listener.
    CloudBackend::ListenerRegistration listenQuery(const CloudBackend::QuerySpec& query,
                                                   std::function<void(const CloudBackend::QuerySnapshot&)> onNext,
                                                   std::function<void(const CloudBackend::BackendError&)> onError) override
    {
        {
            const std::scoped_lock held(lock_);
            // Copied here because the original is moved into the forwarded call below.
            onError_ = onError;
        }
        return ForwardingFirestore::listenQuery(query, std::move(onNext), std::move(onError));
    }
    // Raises the error through the stored callback while the real listener stays registered, which
    // is what lets a good result follow. It needs a query to have been started; without one it
    // stops at the ASSERT.
    void fail()
    {
        std::function<void(const CloudBackend::BackendError&)> onError;
        {
            const std::scoped_lock held(lock_);
            // Copies the callback under the lock and calls it outside. The mutex isn't recursive,
            // so a callback that started a new query from here would block in listenQuery if the
            // lock were still held.
            onError = onError_;
        }
        ASSERT_TRUE(onError);
        onError(CloudBackend::BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "gone"));
    }

private:
    std::mutex lock_;
    std::function<void(const CloudBackend::BackendError&)> onError_;
};

// Follows a store through a good result, an error and another good result. The signal count taken
// before the error shows that the list isn't just equal afterwards but was not announced again, so
// the views don't rebuild.
TEST_F(WorkspaceFixture, AListenerErrorKeepsTheLastListUntilTheNextResult)
{
    addChats(2);
    const auto database = std::make_shared<FailingChatsFirestore>(local->firestore("t1"));
    ChatListStore store({"u1", "t1",
                         [&](std::optional<std::string_view> name) -> std::shared_ptr<CloudBackend::Firestore> {
                             // Only the tenant's database is wrapped; other names go to the real
                             // backend as usual.
                             if (name.value_or(CloudBackend::defaultDatabaseName) == "t1") return database;
                             return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
                         },
                         {}, {}, {}});
    int cloudChanges = 0;
    QObject::connect(&store, &ChatListStore::cloudChatsChanged, [&] { ++cloudChanges; });
    store.startListening(false, ChatListStore::sidebarLimit);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return store.loaded() && store.cloudChats().size() == 2u; }));
    EXPECT_FALSE(store.failed());
    const auto before = store.cloudChats();
    const auto changes = cloudChanges;

    database->fail();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return store.failed(); }));
    EXPECT_TRUE(store.loaded());
    EXPECT_EQ(ids(store.cloudChats()), ids(before)) << "an error keeps the last result";
    EXPECT_EQ(cloudChanges, changes);

    // The next good result clears the failure.
    ASSERT_TRUE(cms().createDocument("chats", "chat-new", {{"titel", AnyValue("Nieuw")}}));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !store.failed(); }));
    // The two chats from before and the new one: the listener was not lost through the error, and
    // its result replaces the list as a whole.
    EXPECT_EQ(store.cloudChats().size(), 3u);
}

// Drives the sidebar through activate() as a click would and counts rows by kind after each step.
// The numbers follow from 21 chats in three folders of seven.
TEST_F(WorkspaceFixture, TheSidebarRowsShowSixChatsPerGroupUntilExpanded)
{
    addChats(21);
    auto model = workspace();
    SidebarModel rows(*model, *l10n);
    // Qt's tester checks the model's signals and indexes against its row count at each change and
    // ends the program on a mismatch, so the folding and expanding below is checked for correct
    // insert and remove notices too.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model->chats().loaded(); }));

    const auto count = [&](SidebarModel::RowKind kind) {
        int found = 0;
        for (int row = 0; row < rows.rowCount(); ++row) found += rows.kind(row) == kind;
        return found;
    };
    EXPECT_EQ(count(SidebarModel::RowKind::groupHeader), 3);
    EXPECT_EQ(count(SidebarModel::RowKind::chat), 18) << "seven chats per folder: six shown";
    EXPECT_EQ(count(SidebarModel::RowKind::showMore), 3);
    EXPECT_EQ(count(SidebarModel::RowKind::emptyText), 0);

    // The search has no end condition; the counts above have shown that such a row exists. The
    // same goes for the header and the chat row below.
    int showMore = 0;
    while (rows.kind(showMore) != SidebarModel::RowKind::showMore) ++showMore;
    rows.activate(showMore);
    // Expanding the first group shows its seventh chat: 18 + 1 = 19. Folding that same group then
    // takes away all seven, 19 - 7 = 12, so an expanded group folds as a whole.
    EXPECT_EQ(count(SidebarModel::RowKind::chat), 19);
    int header = 0;
    while (rows.kind(header) != SidebarModel::RowKind::groupHeader) ++header;
    rows.activate(header);
    EXPECT_EQ(count(SidebarModel::RowKind::chat), 12) << "a folded group shows no chats";

    // Choosing a chat shows it and clears its finished run, not a working one.
    int chatRow = 0;
    while (rows.kind(chatRow) != SidebarModel::RowKind::chat) ++chatRow;
    // Copied before the row is activated, as the rows may change then and the row number could
    // stand for another chat.
    const auto id = rows.chat(chatRow)->id;
    model->tracker().start(id, "m", std::nullopt);
    model->tracker().update(id, "m", RunTracker::State::done);
    EXPECT_EQ(rows.data(rows.index(chatRow), SidebarModel::RunStateRole).toString(), QStringLiteral("done"));
    EXPECT_EQ(rows.data(rows.index(chatRow), Qt::AccessibleDescriptionRole).toString(),
              QString::fromStdString(l10n->text("DESKTOP_PROJECTS.RUNS.STATUS.done")))
        << "the badge is announced by its state";
    rows.activate(chatRow);
    EXPECT_EQ(model->destination(), Destination::chat(id));
    EXPECT_TRUE(rows.data(rows.index(chatRow), SidebarModel::SelectedRole).toBool());
    EXPECT_FALSE(model->tracker().entries().contains(id));

    int composerRequests = 0;
    QObject::connect(model.get(), &WorkspaceModel::pendingCommandChanged, [&] { ++composerRequests; });
    // Set beforehand so that the new chat has a project to let go of.
    model->setCloudProject(Project::fromReply({{"id", "project-1"}, {"name", "Leesweek"}}));
    rows.activate(rows.rowOf({Destination::Kind::start, {}}));
    EXPECT_EQ(model->cloudProject(), std::nullopt) << "a new chat from the sidebar belongs to no cloud project";
    rows.activate(rows.rowOf({Destination::Kind::start, {}}));
    // The connection was made before the first click, so two clicks gave one signal. The command
    // stays pending, as nothing in this test takes it up, and an equal one is not announced again.
    EXPECT_EQ(composerRequests, 1) << "a pending focus request is not posted twice";
    EXPECT_EQ(model->pendingCommand(), WorkspaceCommand::focusComposer());

    // The cloud project chosen is its whole record: the same id under another name is a change,
    // the same record again is not.
    int projectChanges = 0;
    // Counted from a state without a project: choosing it is the first change, the repeat is none,
    // and the new name under the same id is the second.
    QObject::connect(model.get(), &WorkspaceModel::cloudProjectChanged, [&] { ++projectChanges; });
    model->setCloudProject(Project::fromReply({{"id", "project-1"}, {"name", "Leesweek"}}));
    model->setCloudProject(Project::fromReply({{"id", "project-1"}, {"name", "Leesweek"}}));
    model->setCloudProject(Project::fromReply({{"id", "project-1"}, {"name", "Leesweek 2026"}}));
    EXPECT_EQ(projectChanges, 2);
    ASSERT_TRUE(model->cloudProject());
    EXPECT_EQ(model->cloudProject()->name, "Leesweek 2026");
}

// A chat opened from a notification is shown; a finished or failed run loses its mark, a working
// one keeps it; the title is the one the lists hold.
TEST_F(WorkspaceFixture, OpeningAChatFromANotificationClearsOnlyAFinishedRun)
{
    addChats(2);
    auto model = workspace();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model->chats().loaded(); }));
    const std::pair<RunTracker::State, bool> cases[] = {
        {RunTracker::State::done, false},
        {RunTracker::State::error, false},
        {RunTracker::State::running, true},
        {RunTracker::State::waiting, true},
    };
    for (const auto& [state, kept] : cases) {
        // Goes back to another page in each round, so that openChat really has to change the
        // destination and the run isn't reported for a chat already on screen.
        model->setDestination({Destination::Kind::history, {}});
        model->tracker().start("chat-1", "m", std::nullopt);
        model->tracker().update("chat-1", "m", state);
        model->openChat("chat-1");
        EXPECT_EQ(model->destination(), Destination::chat("chat-1"));
        EXPECT_EQ(model->tracker().entries().contains("chat-1"), kept) << RunTracker::rawValue(state);
        // Removes the entry whatever its state, so the next round starts clean; dismiss would
        // leave a working run in place.
        model->tracker().remove("chat-1");
    }
    EXPECT_EQ(model->chatTitle("chat-1"), "Chat 1");
    EXPECT_EQ(model->chatTitle("elders"), std::nullopt);
}

// Checks the row for an empty list, then how hidden groups are stored. Three workspaces share the
// defaults file: one writes the hidden group, the second must read the same map, and the third
// meets a damaged one.
TEST_F(WorkspaceFixture, EmptyTextOnlyOnceLoadedAndHiddenGroupsPersist)
{
    auto model = workspace();
    SidebarModel rows(*model, *l10n);
    const auto hasEmptyText = [&] {
        for (int row = 0; row < rows.rowCount(); ++row)
            if (rows.kind(row) == SidebarModel::RowKind::emptyText) return true;
        return false;
    };
    // The rows exist, but no event has been handled since the model was built, so the first result
    // can't have arrived.
    EXPECT_FALSE(hasEmptyText()) << "nothing is said before the list has loaded";
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model->chats().loaded(); }));
    EXPECT_TRUE(hasEmptyText());

    // The chat is dated later than the clock, 2'000'000'000 against 1'000'000'000. Hiding stores
    // the later of the two, since a group returns when a chat is newer than its hiding; with the
    // present time stored, this one would come back at once.
    ChatSummary future = chat("f", 2'000'000'000, "/w");
    clock->setWall(at(1'000'000'000));
    model->hideGroup({"folder:/w", "w", std::string("/w"), {future}});
    EXPECT_EQ(model->hiddenGroups().at("folder:/w"), at(2'000'000'000)) << "a future chat date outlives now";
    auto reopened = workspace();
    EXPECT_EQ(reopened->hiddenGroups(), model->hiddenGroups());
    // One entry is a valid number and the other a text. The map is taken whole or not at all, so
    // the good entry is lost with the bad one.
    ASSERT_TRUE(defaults->set(WorkspaceModel::hiddenGroupsKey,
                              DesktopCore::JSONValue::object({{"a", 5}, {"b", "not a date"}})));
    EXPECT_TRUE(workspace()->hiddenGroups().empty()) << "one bad value discards the stored map";
}

// The cloud projects are bound to the workspace's account: once it has gone, a load sends nothing and
// fails, and the next load may try again.
TEST_F(WorkspaceFixture, CloudProjectsAskNothingForAnAccountThatHasGone)
{
    // The callback answers that nobody is signed in, although the workspace was built for u1.
    auto model = workspace([] { return std::optional<std::pair<std::string, std::string>>(); });
    auto& projects = model->cloudProjects();
    bool finished = false;
    projects.load([&] { finished = true; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return finished; }));
    EXPECT_TRUE(projects.loadFailed());
    // A failed load must not count as loaded, or the next request would have no reason to try
    // again.
    EXPECT_FALSE(projects.loaded());
    EXPECT_EQ(projects.error(), loginErrorMessage(AccountLoadFailure::accountMissing, NativeBrand::current()))
        << "the words of an account that is not found";
}

TEST_F(WorkspaceFixture, NavigationFollowsRolesEditionAndClosedMode)
{
    // The support field has three states: allowed, refused, and empty for not yet known. The cases
    // with an empty or refused value expect no support entry.
    struct Case {
        const char* name;
        std::vector<std::string> claims;
        bool docent;
        DesktopBrand edition;
        // Transcription, file upload, assistants and support allowed.
        std::array<bool, 4> closed;
        std::optional<bool> support;
        std::vector<std::string> expected;
    };
    // With closed mode shutting its four features, the knowledge entry still shows. Groups needs a
    // docent and the school edition together: the second case lacks the first, the corporate one
    // the second. The last case opens everything and adds the admin and support entries.
    const std::vector<Case> cases{
        {"teacher", {"medewerker"}, true, DesktopBrand::school, {}, std::nullopt,
         {"SHARED.NAVIGATION.KENNISBANK", "SHARED.NAVIGATION.GROEPEN"}},
        {"not a docent", {"medewerker"}, false, DesktopBrand::school, {}, false, {"SHARED.NAVIGATION.KENNISBANK"}},
        {"corporate teacher", {"medewerker"}, true, DesktopBrand::corporate, {}, std::nullopt, {"SHARED.NAVIGATION.KENNISBANK"}},
        {"admin, all open", {"admin"}, false, DesktopBrand::publicEdition, {true, true, true, true}, true,
         {"SHARED.NAVIGATION.TRANSCRIPTIE", "SHARED.NAVIGATION.ASSISTENTEN", "SHARED.NAVIGATION.BESTANDSBEHEER",
          "SHARED.NAVIGATION.KENNISBANK", "SHARED.NAVIGATION.ADMIN", "SHARED.NAVIGATION.SUPPORT"}},
    };
    for (const auto& item : cases) {
        WorkspaceModel::Environment environment;
        environment.context.uid = "u1";
        environment.context.realRoles = item.claims;
        environment.context.session.profile = Record{{"isDocent", AnyValue(item.docent)}};
        environment.chats = {"u1", "t1", databases(), {}, {}, {}};
        environment.edition = item.edition;
        WorkspaceModel model(std::move(environment));
        // The order is transcription, file upload, assistants, support, which isn't the order of
        // the entries in the navigation, so swapped positions are easy to make here.
        model.closedMode().setRestrictions({item.closed[0], item.closed[1], item.closed[2], item.closed[3], {}});
        model.setSupportAllowed(item.support);
        std::vector<std::string> keys;
        for (const auto& entry : model.navigationEntries()) keys.push_back(entry.titleKey);
        EXPECT_EQ(keys, item.expected) << item.name;
    }
    {
        // Closed mode filters the base list; the base list itself knows nothing of closed mode.
        WorkspaceModel::Environment environment;
        environment.context.uid = "u1";
        environment.context.realRoles = {"medewerker"};
        environment.context.session.profile = Record{{"isDocent", AnyValue(true)}};
        environment.chats = {"u1", "t1", databases(), {}, {}, {}};
        environment.edition = DesktopBrand::school;
        WorkspaceModel model(std::move(environment));
        model.closedMode().setRestrictions({false, false, false, false, {}});
        const auto titles = [](const std::vector<NavigationEntry>& entries) {
            std::vector<std::string> keys;
            for (const auto& entry : entries) keys.push_back(entry.titleKey);
            return keys;
        };
        // Both lists come from one model with the same restrictions set: five entries in the base
        // list, of which the filter takes away transcription, assistants and files, leaving two.
        EXPECT_EQ(titles(model.baseNavigationEntries()),
                  (std::vector<std::string>{"SHARED.NAVIGATION.TRANSCRIPTIE", "SHARED.NAVIGATION.ASSISTENTEN",
                                            "SHARED.NAVIGATION.BESTANDSBEHEER", "SHARED.NAVIGATION.KENNISBANK",
                                            "SHARED.NAVIGATION.GROEPEN"}));
        EXPECT_EQ(titles(model.navigationEntries()),
                  (std::vector<std::string>{"SHARED.NAVIGATION.KENNISBANK", "SHARED.NAVIGATION.GROEPEN"}));
    }
    // Each of the three admin roles gets the entry in every tenant, the platform's own included.
    for (const auto& [tenant, roles, administers] :
         {std::tuple{"default", std::vector<std::string>{"admin"}, true}, std::tuple{"default", std::vector<std::string>{"badmin"}, true},
          std::tuple{"default", std::vector<std::string>{"super"}, true}, std::tuple{"t1", std::vector<std::string>{"badmin"}, true},
          std::tuple{"default", std::vector<std::string>{"medewerker"}, false}}) {
        WorkspaceModel::Environment environment;
        environment.context.uid = "u1";
        environment.context.tenant.tenant = tenant;
        environment.context.realRoles = roles;
        environment.chats = {"u1", tenant, databases(), {}, {}, {}};
        WorkspaceModel model(std::move(environment));
        const auto entries = model.navigationEntries();
        // Looks for the admin entry alone, so other entries may change without touching this test.
        // The last combination has the same tenant but an ordinary role, which shows that the role
        // decides and not the tenant.
        EXPECT_EQ(std::ranges::any_of(entries, [](const auto& entry) { return entry.titleKey == "SHARED.NAVIGATION.ADMIN"; }),
                  administers)
            << tenant << " " << roles.front();
    }
}

} // namespace
} // namespace Korvane
