// The rules of local projects as tables: nested and approved folders, the editor's folder list and
// limits, which chats a page lists and the link sheet offers, and the project chats model's reads.

#include "Korvane/Projects/DesktopProjectRules.h"
#include "Korvane/Projects/ProjectChatsModel.h"

#include "DesktopCore/TextMeasures.h"

#include "Korvane/KorvaneTests.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

namespace Korvane {
namespace {

TEST(DesktopProjectRules, FoldersNestWhenOneLiesInsideAnotherOrTwoSpellingsNameOne)
{
    struct Case {
        std::vector<std::string> folders;
        bool nest;
        const char* why;
    };
    // Paths are compared part by part, not as plain text: "/a/pq" begins with "/a/p" yet lies
    // beside it. A closing slash makes no difference, and a list with fewer than two folders
    // cannot nest.
    const std::vector<Case> cases{
        {{"/a/p", "/a/p/sub"}, true, "a subfolder"},
        {{"/a/p/sub", "/a/p"}, true, "order does not matter"},
        {{"/a/p", "/a/p/"}, true, "one folder spelled twice"},
        {{"/a/p/", "/a/p/deeper/x"}, true, "a parent written with its slash"},
        {{"/a/p", "/a/pq"}, false, "a sibling sharing a prefix"},
        {{"/a/p", "/b/p"}, false, "unrelated folders"},
        {{"/a/p"}, false, "a single folder"},
        {{}, false, "no folder"},
    };
    for (const auto& c : cases) EXPECT_EQ(foldersNest(c.folders), c.nest) << c.why;
}

TEST(DesktopProjectRules, AFolderIsApprovedOnlyUnderExactlyItsPath)
{
    const std::vector<std::string> roots{"/home/an/werk", "/srv/data"};
    // Approval compares the exact text. Unlike the nesting rule, a closing slash already makes a
    // different folder, and approving a root covers neither what lies inside it nor its parent.
    const std::vector<std::pair<std::string, bool>> cases{
        {"/home/an/werk", true}, {"/home/an/werk/", false}, {"/home/an/werk/sub", false}, {"/home/an", false}, {"/srv/data", true}};
    for (const auto& [folder, approved] : cases) EXPECT_EQ(folderApproved(folder, roots), approved) << folder;
}

TEST(DesktopProjectRules, TheEditorKeepsAtMostTwentyFoldersAndHandsOnThePrimaryRole)
{
    ProjectEditorDraft draft;
    // Nineteen leaves room for exactly one more, which the batch below needs to show a partly
    // accepted choice.
    for (int index = 0; index < 19; ++index) ASSERT_TRUE(draft.addFolder("/f/" + std::to_string(index)));
    EXPECT_EQ(draft.primary(), "/f/0") << "the first folder added becomes primary";
    // Three chosen in one panel with 19 listed: the first fits, the other two are ignored.
    const std::vector<std::string> chosen{"/g/a", "/g/b", "/g/c"};
    std::vector<bool> added;
    // Each folder is offered separately and the result kept, since a refusal must not undo the
    // folders accepted before it.
    for (const auto& folder : chosen) added.push_back(draft.addFolder(folder));
    EXPECT_EQ(added, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(draft.folders().size(), 20u);
    EXPECT_TRUE(draft.full());
    EXPECT_FALSE(draft.addFolder("/f/3")) << "a listed folder is not added twice";

    // The role is moved away from the first folder before removing its holder, so the result shows
    // a real handover and not a role that never moved.
    draft.makePrimary("/f/5");
    draft.removeFolder("/f/5");
    EXPECT_EQ(draft.primary(), "/f/0") << "the first remaining folder takes over";
    ProjectEditorDraft single;
    // The name is set first, so the folder alone decides whether the draft can be saved.
    single.setName("Plan");
    single.addFolder("/only");
    EXPECT_TRUE(single.canSave());
    single.removeFolder("/only");
    EXPECT_EQ(single.primary(), std::nullopt);
    EXPECT_FALSE(single.canSave()) << "no folder, no save";
}

TEST(DesktopProjectRules, TheEditorCutsTextsToTheStoresLimitsInCharactersAndNeedsAName)
{
    ProjectEditorDraft draft;
    // With a folder present, canSave in the table depends on the name only.
    draft.addFolder("/p");
    struct Case {
        std::string name;
        std::size_t kept;
        bool canSave;
    };
    // Three emoji and two joiners make five code points and 18 bytes in UTF-8. A limit counted in
    // either would cut the name far too early or split the family.
    const std::string family = "👨‍👩‍👧"; // one user-perceived character of several code points
    // The kept number counts the text as it stands after cutting, with the spaces around it: "
    // Verslag  " keeps 2 + 7 + 2 = 11. Blanks are therefore not trimmed while editing, but a name
    // of nothing else cannot be saved.
    const std::vector<Case> cases{
        {std::string(121, 'a'), 120, true},
        {std::string(120, 'b'), 120, true},
        {" \n\t ", 4, false},
        {"\u00a0\u3000\u2028", 3, false}, // the store trims these too, so Save would only meet its refusal
        {"\u00a0Plan\u3000", 6, true},
        {"  Verslag  ", 11, true},
        {[&] {
             std::string many;
             for (int index = 0; index < 121; ++index) many += family;
             return many;
         }(),
         120, true},
    };
    for (const auto& c : cases) {
        // One draft serves all rows, so each call must replace the former name completely, and a
        // refused name must not block the next.
        draft.setName(c.name);
        EXPECT_EQ(DesktopCore::graphemeCount(draft.name()), c.kept);
        EXPECT_EQ(draft.canSave(), c.canSave) << c.name;
    }
    draft.setInstructions(std::string(20001, 'x'));
    // Counting bytes is right here only because each character is a plain x of one byte.
    EXPECT_EQ(draft.instructions().size(), 20000u);
}

// Archived comes before pinned in the parameters, so a pinned chat must pass false for archived
// first.
ChatSummary chat(std::string id, std::string title, bool archived = false, bool pinned = false)
{
    ChatSummary summary;
    summary.id = std::move(id);
    summary.titel = std::move(title);
    summary.archived = archived;
    summary.pinned = pinned;
    return summary;
}

TEST(DesktopProjectRules, APageListsPinnedChatsFirstAndOneArchiveStateAtATime)
{
    // Pinned chats 2 and 4 stand between the others, to show that they move to the front while
    // both groups keep their given order.
    const std::vector<ChatSummary> chats{chat("1", "a"), chat("2", "b", false, true), chat("3", "c", true), chat("4", "d", false, true),
                                         chat("5", "e")};
    auto ids = [](const std::vector<ChatSummary>& list) {
        std::vector<std::string> out;
        for (const auto& item : list) out.push_back(item.id);
        return out;
    };
    EXPECT_EQ(ids(visibleProjectChats(chats, false)), (std::vector<std::string>{"2", "4", "1", "5"}));
    EXPECT_EQ(ids(visibleProjectChats(chats, true)), (std::vector<std::string>{"3"}));
}

TEST(DesktopProjectRules, TheLinkSheetOffersChatsBySearchTermsNeverArchivedOrLinkedOnes)
{
    // The titles are chosen for the search "PLAN É": this one holds both terms, while "plan" lacks
    // the e.
    auto mail = chat("mail", "Het plan voor de e-mail");
    auto plain = chat("plain", "plan");
    auto found = chat("found", "");
    // The title is empty, so a hit on this chat can come only from its zoekTekst.
    found.zoekTekst = "Begroting 2025";
    // The last two would match "plan e" by title, so only being archived or linked keeps them out.
    const std::vector<ChatSummary> chats{mail, plain, found, chat("old", "plan e", true), chat("linked", "plan e")};
    LinkCandidates sheet;
    auto offered = [&](std::string_view search) {
        std::vector<std::string> ids;
        // The sheet returns positions in the list it was given, so they hold only for that same
        // list.
        for (const auto position : sheet.positions(chats, {"linked"}, search)) ids.push_back(chats[position].id);
        return ids;
    };
    // A search of nothing but punctuation has no terms and offers everything, like an empty one.
    // Otherwise every term must occur, in any order and regardless of capitals or accents.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"", {"mail", "plain", "found"}},
        {" ,.!? ", {"mail", "plain", "found"}},
        {"PLAN É", {"mail"}},
        {"begroting", {"found"}},
        {"mail plan", {"mail"}},
        {"zzz", {}},
    };
    for (const auto& [search, ids] : cases) EXPECT_EQ(offered(search), ids) << search;
}

TEST(DesktopProjectRules, AChatIsLabelledWithItsProjectElseItsFolder)
{
    DesktopAgent::DesktopProject other;
    other.name = "Website";
    other.chatIds = {"c1"};
    auto inProject = chat("c1", "x");
    // This chat has both a project and a folder, which shows that the project's name goes first.
    inProject.workingDirectory = "/home/an/site";
    auto inFolder = chat("c2", "y");
    // The backslashes and the closing separator must be understood on every platform, or the label
    // would be the whole path or empty.
    inFolder.workingDirectory = "C:\\Werk\\Verslag\\";
    auto slash = chat("c3", "z");
    // The root has no last part to show, so the path itself becomes the label.
    slash.workingDirectory = "/";
    const auto first = chatPlaceLabel(inProject, {other});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "Website");
    EXPECT_TRUE(first->project);
    EXPECT_EQ(chatPlaceLabel(inFolder, {other})->text, "Verslag");
    EXPECT_EQ(chatPlaceLabel(slash, {other})->text, "/");
    // With neither a project nor a folder there is no label at all, rather than an empty one.
    EXPECT_FALSE(chatPlaceLabel(chat("c4", "w"), {other}));
}

DesktopCore::AnyValue::Map chatDocument(std::string title, std::string status)
{
    // The status sits one level down, inside "_fl_meta_", and is what separates a draft from a
    // published chat.
    return {{"titel", DesktopCore::AnyValue(std::move(title))},
            {"_fl_meta_", DesktopCore::AnyValue(DesktopCore::AnyValue::Map{{"status", DesktopCore::AnyValue(std::move(status))}})}};
}

// The sources of one project chats model: a listed chat, local chats and cloud documents, each read
// counted.
struct CountingSources {
    std::vector<ChatSummary> listed;
    std::map<std::string, DesktopCore::AnyValue::Map> local;
    std::map<std::string, DesktopCore::AnyValue::Map> cloud;
    bool offline = false;
    std::mutex mutex;
    // Local and cloud reads share this count, so an id that is asked of both sources shows up as
    // 2.
    std::map<std::string, int> reads;

    ProjectChatsModel::Sources sources()
    {
        // The functions hold a pointer to this object, so it must outlive the model. They look at
        // the fields on every call, which lets a test change the list or go online between two
        // loads.
        ProjectChatsModel::Sources out;
        out.listed = [this] { return listed; };
        out.offline = [this] { return offline; };
        out.localChat = [this](const std::string& id) -> std::optional<DesktopCore::AnyValue::Map> {
            // Counted before looking, so that a read which finds nothing is counted too.
            ++reads[id];
            if (const auto found = local.find(id); found != local.end()) return found->second;
            return std::nullopt;
        };
        out.cloudChat = [this](const std::string& id) -> std::optional<DesktopCore::AnyValue::Map> {
            const std::lock_guard lock(mutex);
            ++reads[id];
            if (const auto found = cloud.find(id); found != cloud.end()) return found->second;
            return std::nullopt;
        };
        return out;
    }
};

TEST(ProjectChatsModel, ReadsEachUnknownChatOnceSkipsCloudChatsOfflineAndDropsDrafts)
{
    CountingSources fake;
    fake.listed = {chat("listed", "In de lijst")};
    fake.local["offline-1"] = {{"titel", DesktopCore::AnyValue("Lokaal")}};
    fake.cloud["cloud-1"] = chatDocument("Wolk", "publish");
    fake.cloud["cloud-draft"] = chatDocument("Concept", "draft");
    DesktopAgent::DesktopProject project;
    // "offline-gone" and "cloud-gone" exist in no source, to show that a failed read is not
    // repeated. The listed chat stands second, so the expected titles also prove the order.
    project.chatIds = {"cloud-1", "listed", "offline-gone", "cloud-draft", "offline-1", "cloud-gone"};

    KorvaneTests::coreApplication();
    fake.offline = true;
    // One model is kept for all loads below, since what it has already read is remembered per
    // model.
    ProjectChatsModel model(fake.sources());
    model.load(project);
    auto titles = [&] {
        std::vector<std::string> out;
        for (const auto& item : model.chats()) out.push_back(item.titel);
        return out;
    };
    EXPECT_EQ(titles(), (std::vector<std::string>{"In de lijst", "Lokaal"})) << "offline, cloud chats outside the list are left out";
    EXPECT_EQ(fake.reads.count("cloud-1"), 0u) << "nothing is read from the cloud offline";
    EXPECT_FALSE(model.loading());

    fake.offline = false;
    model.load(project);
    // The cloud reads finish through the event loop, so the list is not complete directly after
    // load. Three chats are the end state: of the six ids one is a draft and two do not exist.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model.loading() && model.chats().size() == 3; }));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Wolk", "In de lijst", "Lokaal"})) << "in the project's order; the draft is missing";

    model.load(project);
    // Gives a repeated read the chance to arrive before the counts are checked.
    QCoreApplication::processEvents();
    for (const auto& [id, count] : fake.reads) EXPECT_EQ(count, 1) << id << " is read once per model, failures too";
    EXPECT_EQ(fake.reads.count("listed"), 0u) << "a listed chat is never read";

    // A chat that enters the list is shown with the list's summary.
    fake.listed.push_back(chat("cloud-1", "Wolk, hernoemd"));
    model.load(project);
    // "cloud-1" is first in the project's order, so its title is at the front, now from the list
    // and no longer from the document read earlier.
    EXPECT_EQ(titles().front(), "Wolk, hernoemd");
}

} // namespace
} // namespace Korvane

