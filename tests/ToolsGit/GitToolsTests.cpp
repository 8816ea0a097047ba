/*
 * Drives the git tools from call to reply, mostly against real repositories in a temporary
 * workspace. ToolFixture builds a new context for each call and answers approval cards from inside
 * the emit callback, so a test first sets fields such as answer, account or offline, then calls a
 * tool by name and looks at the reply, the recorded cards and the files on disk. Time comes from a
 * manual clock, so a wait of minutes passes only when a test advances it, and GitHub is a local
 * fake server. The last two tests leave the tools aside and use GitCommandCard directly.
 */
#include "GitTestRepository.h"
#include "LendingHost.h"

#include "ToolsGit/GitCommandCard.h"
#include "ToolsGit/GitToolSet.h"

#include "support/FakeGitHubServer.h"
#include "support/ManualClock.h"

#include "DesktopAgent/Approvals/ApprovalCenter.h"
#include "DesktopAgent/Model/AgentError.h"

#include "DesktopCore/Clock.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/JSONValue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

using namespace ToolsGit;
using DesktopAgent::DesktopCommand;
using DesktopCore::JSONValue;
namespace fs = std::filesystem;

namespace {

// A chat with an approved folder, whose approval cards the test answers.
struct ToolFixture : GitTestWorkspace {
    // With none the card stays undecided, so the call keeps waiting until the clock passes the
    // approval limit.
    enum class Answer { approve, deny, none };

    std::shared_ptr<DesktopAgent::ApprovalCenter> approvals = std::make_shared<DesktopAgent::ApprovalCenter>();
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    // The context gets this same pointer, so a test can switch policy->enabled between two calls.
    std::shared_ptr<DesktopAgent::CommandAdminPolicy> policy = std::make_shared<DesktopAgent::CommandAdminPolicy>();
    Answer answer = Answer::approve;
    bool offline = false;
    bool hasWorkspace = true;
    // Guards cards and liveOutput, which the emit callback fills, in one test from a thread other
    // than the test's own. Tests read both after the call has returned.
    std::mutex lock;
    std::vector<DesktopCommand> cards;
    std::string liveOutput;
    // What the run's host lends, unless the test gives a host of its own; none without a host.
    std::optional<GitHubAccount> account;
    std::shared_ptr<DesktopAgent::AgentHost> host;
    bool hasHost = true;
    // The tools are built from these options on each call, so a change counts from the next call
    // on.
    GitToolOptions options;

    ToolFixture()
    {
        // With file remotes allowed, push, pull and clone can work against a bare repository on
        // disk, without a network.
        options.allowFileRemotes = true;
        options.clock = clock;
        options.homeDirectory = folder.folder("home");
    }

    // Reads the fields as they are at this moment, so a field changed later counts only for the
    // next context. The emit callback holds a pointer to the fixture, which must therefore outlive
    // the context.
    std::unique_ptr<DesktopAgent::ToolContext> context()
    {
        DesktopAgent::ToolContext::Setup setup;
        setup.scope.chatId = "chat-1";
        setup.chatberichtId = "message-1";
        setup.offline = offline;
        // Otherwise the workspace pointer stays empty, which is how a chat without an approved
        // folder looks to the tools.
        if (hasWorkspace) setup.workspace = std::make_shared<const DesktopAgent::Workspace>(workspace);
        setup.commandPolicy = policy;
        setup.approvals = approvals;
        if (hasHost) setup.host = host ? host : std::make_shared<TestSupport::LendingHost>(account);
        setup.emit = [this](DesktopAgent::AgentEvent event) {
            const auto* command = std::get_if<DesktopAgent::AgentEvent::Command>(&event.value);
            if (command == nullptr) return;
            if (const auto* state = std::get_if<DesktopAgent::CommandEvent::State>(&command->event.value)) {
                {
                    // The inner block frees the lock before decide() below. The mutex is not
                    // recursive, so if the decision led to another emit on this thread while the
                    // lock was held, the callback would block on itself.
                    std::lock_guard guard(lock);
                    cards.push_back(state->command);
                }
                // A card is recorded at every state that is emitted, but answered only at the
                // approval state. Deciding right here lets a test call a tool on its own thread
                // and get the final reply, with no second thread to play the user.
                if (state->command.status == DesktopAgent::CommandStatus::approval && answer != Answer::none)
                    approvals->decide(state->command.id, {answer == Answer::approve, std::nullopt});
            } else if (const auto* output = std::get_if<DesktopAgent::CommandEvent::Output>(&command->event.value)) {
                std::lock_guard guard(lock);
                liveOutput += output->text;
            }
        };
        return std::make_unique<DesktopAgent::ToolContext>(std::move(setup));
    }

    // The tool's text, or "Error: " and the failure.
    std::string call(const std::string& name, const JSONValue& arguments, const DesktopCore::CancellationToken& token = {})
    {
        // The list is asked for with false, the full set, even when the fixture is offline. That
        // way an online tool is still found and its own refusal can be checked.
        for (const auto& tool : GitTools::tools(false, options)) {
            if (tool->name() != name) continue;
            auto context = this->context();
            const auto result = tool->call(arguments, *context, token);
            if (!result) return "Error: " + result.error().description();
            // JSON replies arrive as text too, so the tests compare them character by character,
            // including the order of the keys.
            return *result->content.stringValue();
        }
        return "no tool " + name;
    }
};

JSONValue args(std::initializer_list<JSONValue::Member> members)
{
    return JSONValue::object(members);
}

} // namespace

// Pins the names and order of the tools and the full schema text of one of them, so a changed
// limit, description or required list shows up here.
TEST(GitTools, ListAndDefinitions)
{
    GitToolOptions options;
    std::vector<std::string> offline;
    for (const auto& tool : GitTools::tools(true, options)) offline.push_back(tool->name());
    EXPECT_EQ(offline, (std::vector<std::string>{"git_status", "git_diff", "git_init", "git_commit", "git_branch"}));
    EXPECT_EQ(offline, GitTools::localToolNames());
    const auto all = GitTools::tools(false, options);
    // This is an ASSERT because the indexes below, up to all[9], would read past the end of a
    // shorter list.
    ASSERT_EQ(all.size(), 10u);
    std::vector<std::string> names;
    for (const auto& tool : all) names.push_back(tool->name());
    EXPECT_EQ(names, GitTools::allToolNames()) << "the tools are offered in the order of the name list";
    EXPECT_EQ(GitTools::allToolNames().back(), "github_create_repository");
    EXPECT_EQ(all[6]->definition().parameters.jsonString(),
              R"({"additionalProperties":false,"properties":{"folder":{"description":"New workspace folder, e.g. /project; defaults to the repository name.","maxLength":1000,"type":"string"},"purpose":{"description":"Required: one short sentence in the user's language saying what this does, shown on the approval card (e.g. \"De quiz op GitHub zetten\").","maxLength":200,"minLength":1,"type":"string"},"url":{"description":"https address, e.g. https://github.com/name/project.git","maxLength":2000,"minLength":1,"type":"string"}},"required":["url","purpose"],"type":"object"})");
    // A tool that requires no argument leaves the key out instead of giving an empty list.
    EXPECT_FALSE(all[0]->definition().parameters.objectValue()->contains("required"));
    EXPECT_EQ(all[0]->kind(), DesktopAgent::ToolKind::readOnly);
    EXPECT_EQ(all[9]->kind(), DesktopAgent::ToolKind::tracked);
}

TEST(GitTools, WaitsCountTheTimeTheComputerWasSuspended)
{
    // The approval wait and the action limit run on the boot clock, not on a clock that stops
    // while the computer sleeps.
    EXPECT_NE(std::dynamic_pointer_cast<const DesktopCore::BootClock>(GitToolOptions().clock), nullptr);
}

// Every case reads 'name' with bounds of 2 and 4 characters, where a character is what the user
// sees as one, not a byte or a code point.
TEST(GitTools, TextArgumentsCountUserPerceivedCharacters)
{
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // one emoji, five code points
    const std::string accented = "e\xCC\x81";                                                             // e and a combining acute
    struct Case {
        JSONValue arguments;
        std::string outcome; // the text read, "-" for absent, or the refusal
    };
    // Four family emoji take 72 bytes and 20 code points, and four accented letters take 12 bytes
    // and 8 code points, yet both count as 4 and just fit. Spaces count as well and are kept, so "
    // ab " is 4 long. A null value, a missing key and arguments that are no object at all read as
    // absent, while a number or a boolean is refused.
    const Case cases[] = {
        {args({{"name", "ab"}}), "ab"},
        {args({{"name", "abcd"}}), "abcd"},
        {args({{"name", "a"}}), "Invalid arguments: 'name' must contain at least 2 character(s)."},
        {args({{"name", "abcde"}}), "Invalid arguments: 'name' must contain at most 4 character(s)."},
        {args({{"name", family + family + family + family}}), family + family + family + family},
        {args({{"name", accented + accented + accented + accented}}), accented + accented + accented + accented},
        {args({{"name", " ab "}}), " ab "},
        {args({{"name", JSONValue()}}), "-"},
        {args({}), "-"},
        {JSONValue("name"), "-"},
        {args({{"name", 12}}), "Invalid arguments: 'name' must be a string."},
        {args({{"name", true}}), "Invalid arguments: 'name' must be a string."},
    };
    for (const auto& c : cases) {
        const auto read = boundedStringArgument(c.arguments, "name", 2, 4);
        // The dash can stand for absent without confusion, because a real "-" is one character
        // long and would be refused by the lower bound of 2.
        EXPECT_EQ(read ? read->value_or("-") : read.error().message, c.outcome) << c.arguments.jsonString();
    }
}

// Goes through the checks a tool makes before its real work: an approved folder, an installed git,
// a folder argument inside the workspace, and then the account shown in the status.
TEST(GitTools, SessionAndFolderArguments)
{
    ToolFixture test;
    test.hasWorkspace = false;
    EXPECT_EQ(test.call("git_status", args({})), "Error: Version history needs an approved folder for this chat.");
    test.hasWorkspace = true;
    // The option has two kinds of empty. Set to an empty installation it says that git is absent;
    // after reset() below it is not set at all, and the later calls find git again.
    test.options.installation = std::optional<GitInstallation>();
    EXPECT_TRUE(test.call("git_status", args({})).starts_with("Error: Git is not installed"));
    test.options.installation.reset();

    fs::create_directories(test.workspace + "/quiz");
    fs::create_directories(test.workspace + "/b");
    // The link sits inside the workspace but leads out of it. Its target exists, yet the tool must
    // answer as it does for a missing folder.
    fs::create_symlink(test.outside, test.workspace + "/escape");
    struct Case {
        JSONValue folder;
        std::string result;
    };
    // Starts with the quote that closes the folder name, so each case below spells out only the
    // folder it expects.
    const std::string noHistory = R"(","repository":false,"github":{"connected":false},"instruction":"No version history yet: git_init starts one."})";
    // A backslash, a doubled slash, a missing leading slash and a trailing slash all lead to
    // /quiz. Dots are resolved before the range check, so /quiz/../b is accepted as /b while /..
    // climbs out and is refused. The name of 1001 characters is one over the limit and is refused
    // as an argument, not as a missing folder.
    const Case cases[] = {
        {JSONValue(), R"({"folder":"/)" + noHistory},
        {"", R"({"folder":"/)" + noHistory},
        {"quiz", R"({"folder":"/quiz)" + noHistory},
        {"/quiz/", R"({"folder":"/quiz)" + noHistory},
        {"\\quiz", R"({"folder":"/quiz)" + noHistory},
        {"//quiz", R"({"folder":"/quiz)" + noHistory},
        {"/quiz/../b", R"({"folder":"/b)" + noHistory},
        {"../x", "Error: The folder must be inside the workspace, e.g. / or /quiz."},
        {"/..", "Error: The folder must be inside the workspace, e.g. / or /quiz."},
        {"/missing", "Error: The folder /missing does not exist in the workspace."},
        {"/escape", "Error: The folder /escape does not exist in the workspace."},
        {std::string(1001, 'a'), "Error: Invalid arguments: 'folder' must contain at most 1000 character(s)."},
        {7, "Error: Invalid arguments: 'folder' must be a string."},
    };
    for (const auto& c : cases) {
        JSONValue arguments = args({});
        // A null folder in the table means that the argument is left out, so the first case covers
        // the default, the workspace root.
        if (!c.folder.isNull()) arguments = args({{"folder", c.folder}});
        EXPECT_EQ(test.call("git_status", arguments), c.result) << c.folder.jsonString();
    }
    // A GitHub login has at most 39 characters. With one of 40 the account counts as not
    // connected, although the host does lend it.
    test.account = GitHubAccount{"t", std::string(40, 'a'), std::nullopt};
    EXPECT_NE(test.call("git_status", args({})).find(R"("github":{"connected":false})"), std::string::npos);
    test.account = GitHubAccount{"t", "octo", std::nullopt};
    EXPECT_NE(test.call("git_status", args({})).find(R"("github":{"connectedAs":"octo"})"), std::string::npos);
}

// An approved action runs its preparation only while the folder is still the approved one.
TEST(GitTools, RunIfStillApprovedChecksBeforeTheBody)
{
    ToolFixture test;
    auto context = test.context();
    const auto session = GitSession::open(*context, test.options, {});
    ASSERT_TRUE(session);
    // Counts how often the body ran, which tells a refusal by the body from a refusal by the check
    // before it.
    int runs = 0;
    // This body fails each time it runs. Its own words in the error prove that it was reached, and
    // other words prove that the check stopped the call first.
    const std::function<ToolOutcome<void>()> refusing = [&]() -> ToolOutcome<void> {
        ++runs;
        return std::unexpected(DesktopAgent::ToolFailure{"prepared badly"});
    };
    EXPECT_TRUE(session->runIfStillApproved()) << "without a body only the check";
    const auto refused = session->runIfStillApproved(refusing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), "prepared badly");
    EXPECT_EQ(runs, 1);

    // The session was opened while the folder was still there, so a refusal now shows that the
    // check looks at the disk again on each call. It has to fail both with and without a body.
    fs::rename(test.workspace, test.workspace + "-moved");
    for (const auto& body : {std::function<ToolOutcome<void>()>(), refusing}) {
        const auto gone = session->runIfStillApproved(body);
        ASSERT_FALSE(gone);
        EXPECT_EQ(gone.error().description(), "Workspace permission is no longer available.");
    }
    EXPECT_EQ(runs, 1) << "a moved folder runs no body";
    fs::rename(test.workspace + "-moved", test.workspace);
}

TEST(GitTools, TheRunsHostLendsTheGitHubAccount)
{
    ToolFixture test;
    // This account stays set through all three steps. The fixture must not use it once a host is
    // given or hasHost is false, so "reader" in a reply would mean the account came from the wrong
    // place.
    test.account = GitHubAccount{"t", "reader", std::nullopt};
    test.host = std::make_shared<TestSupport::LendingHost>(GitHubAccount{"t", "octo", std::nullopt});
    EXPECT_NE(test.call("git_status", args({})).find(R"("github":{"connectedAs":"octo"})"), std::string::npos)
        << "the host's account, not a reader's";
    test.host = std::make_shared<TestSupport::LendingHost>(std::nullopt);
    EXPECT_NE(test.call("git_status", args({})).find(R"("github":{"connected":false})"), std::string::npos)
        << "a host without an account lends none";
    test.host = nullptr;
    test.hasHost = false;
    EXPECT_NE(test.call("git_status", args({})).find(R"("github":{"connected":false})"), std::string::npos)
        << "a run without a host has no account";
}

// Follows one project from its first init to a diff on its second edit. The steps build on each
// other: the refusals must leave no version behind, and the branch cases run in table order on the
// same repository.
TEST(GitTools, InitCommitBranchAndDiff)
{
    ToolFixture test;
    EXPECT_EQ(test.call("git_init", args({{"folder", "/quiz"}})),
              R"({"folder":"/quiz","created":true,"gitignoreCreated":true,"instruction":"Save the first version with git_commit."})");
    // The folder /quiz/sub does not exist and would lie inside a repository, so the tool names the
    // enclosing /quiz and starts no second history within it.
    EXPECT_EQ(test.call("git_init", args({{"folder", "/quiz/sub"}})), R"({"folder":"/quiz","alreadyExists":true})");
    // The 22 added lines are the .gitignore that git_init wrote, so a change to that text changes
    // this number.
    EXPECT_EQ(test.call("git_diff", args({{"folder", "/quiz"}})), R"({"changes":[{"path":".gitignore","state":"new","added":22,"removed":0}]})");

    test.write(test.workspace + "/quiz/index.html", "<h1>Quiz</h1>\n");
    test.write(test.workspace + "/quiz/credentials.json", "{}\n");
    struct Case {
        JSONValue arguments;
        std::string result;
    };
    // Two forms of refusal occur here. Text that begins with "Error: " is a failed call, with the
    // prefix added by call(), while a reply with an "error" key is a successful call whose content
    // says no. The last case leaves out the folder and so means the workspace root, which has no
    // history even though /quiz does.
    const Case refusals[] = {
        {args({{"folder", "/quiz"}}), "Error: Missing required argument 'message' (a string)."},
        {args({{"folder", "/quiz"}, {"message", ""}}), "Error: Invalid arguments: 'message' must contain at least 1 character(s)."},
        {args({{"folder", "/quiz"}, {"message", "m"}, {"paths", JSONValue::array({"../other/file.txt"})}}),
         R"({"error":"Every file must be inside the project."})"},
        {args({{"folder", "/quiz"}, {"message", "m"}, {"paths", JSONValue(JSONValue::Array(201, JSONValue("/quiz/a")))}}),
         "Error: Invalid arguments: 'paths' has too many or too long entries."},
        {args({{"folder", "/none"}, {"message", "m"}}), "Error: The folder /none does not exist in the workspace."},
        {args({{"message", "m"}}), "Error: / has no version history yet. Start one with git_init."},
    };
    for (const auto& c : refusals) EXPECT_EQ(test.call("git_commit", c.arguments), c.result) << c.arguments.jsonString();

    // The number 1 in the list is skipped without refusing the call. The file credentials.json
    // holds only {} and is still left out, because its name decides and not its contents.
    const std::string saved =
        test.call("git_commit", args({{"folder", "/quiz"}, {"message", "Eerste versie"}, {"paths", JSONValue::array({1, "/quiz/index.html", "/quiz/credentials.json"})}}));
    // The version id differs from run to run, so only the text before and after it is compared.
    EXPECT_TRUE(saved.starts_with(R"({"committed":true,"version":")")) << saved;
    EXPECT_TRUE(saved.ends_with(R"(","files":["new: index.html"],"leftOut":[{"path":"credentials.json","reason":"secret file name"}],)"
                                R"("instruction":"Tell the user these files were left out because they look like passwords or keys; they stay on this computer only."})"))
        << saved;
    // The .gitignore was never committed and is still new at this point, but only the named paths
    // count, so the reply says that nothing changed.
    EXPECT_EQ(test.call("git_commit", args({{"folder", "/quiz"}, {"message", "again"}, {"paths", JSONValue::array({"/quiz/index.html"})}})),
              R"({"committed":false,"files":[],"instruction":"Nothing changed since the last version."})");

    // Without an action the tool lists the branches. The action is matched with its case, so
    // "Create" is refused. Creating a branch also makes it the current one, which is why the last
    // case has to switch back to main.
    const Case branches[] = {
        {args({{"folder", "/quiz"}}), R"({"current":"main","branches":["main"]})"},
        {args({{"folder", "/quiz"}, {"action", "Create"}}), "Error: Invalid arguments: 'action' must be list, create or switch."},
        {args({{"folder", "/quiz"}, {"action", "create"}, {"name", ""}}), R"({"error":"A branch name is needed."})"},
        {args({{"folder", "/quiz"}, {"action", "create"}, {"name", "vragen"}}),
         R"({"current":"vragen","branches":["main","vragen"],"instruction":"The new branch is now active."})"},
        {args({{"folder", "/quiz"}, {"action", "switch"}, {"name", "main"}}), R"({"current":"main","branches":["main","vragen"]})"},
    };
    for (const auto& c : branches) EXPECT_EQ(test.call("git_branch", c.arguments), c.result) << c.arguments.jsonString();

    test.write(test.workspace + "/quiz/index.html", "<h1>Rekenquiz</h1>\n");
    // The patch holds only the changed lines, each after a sign and a space, without git's file
    // and hunk headers.
    EXPECT_EQ(test.call("git_diff", args({{"folder", "/quiz"}, {"path", "/quiz/index.html"}})),
              R"({"changes":[{"path":"index.html","state":"modified","added":1,"removed":1,"patch":"- <h1>Quiz</h1>\n+ <h1>Rekenquiz</h1>"}]})");
    EXPECT_EQ(test.call("git_diff", args({{"folder", "/quiz"}, {"path", "../notes.txt"}})), R"({"error":"The file must be inside the project."})");
}

// Compares the whole status reply, so the values that differ per run, the version id and its date,
// are first asked from git itself.
TEST(GitTools, StatusOfARepositoryNamesItsRootChangesRemoteAndVersions)
{
    ToolFixture test;
    const std::string bare = test.bareRemote("status");
    const auto repository = test.repository("quiz", "a.txt");
    test.sh(repository.root, "git remote add origin file://" + bare);
    test.write(repository.root + "/a.txt", "changed\n");
    test.write(repository.root + "/sub/b.txt", "new\n");
    // The cut to 7 characters also drops the line end that git prints.
    const std::string id = test.sh(repository.root, "git rev-parse --short=7 HEAD").substr(0, 7);
    // The format gives UTC with a fixed .000 for the milliseconds, which makes exactly 24
    // characters, so the cut removes only the line end.
    const std::string date =
        test.sh(repository.root, "TZ=UTC git log -1 --date=format-local:%Y-%m-%dT%H:%M:%S.000Z --format=%ad").substr(0, 24);
    const std::string versions = R"("recentVersions":[{"id":")" + id + R"(","message":"first","author":"Setup","date":")" + date + R"("}])";

    // Asked of a folder inside the repository, the status names the repository's own folder.
    EXPECT_EQ(test.call("git_status", args({{"folder", "/quiz/sub"}})),
              R"({"folder":"/quiz","branch":"main","unsavedChanges":["modified: a.txt","new: sub/b.txt"],"remote":"file://)" + bare +
                  R"(","notYetPushed":true,)" + versions + R"(,"github":{"connected":false}})");
    // Only versions count as pushed or not. The edits to a.txt and sub/b.txt are still unsaved
    // after this push, and the status says false all the same.
    test.sh(repository.root, "git push -q origin main");
    EXPECT_NE(test.call("git_status", args({{"folder", "/quiz"}})).find(R"("notYetPushed":false,)"), std::string::npos);
    // A detached head has no branch, so whether it was pushed cannot be told.
    test.sh(repository.root, "git checkout -q --detach");
    EXPECT_EQ(test.call("git_status", args({{"folder", "/quiz"}})),
              R"({"folder":"/quiz","unsavedChanges":["modified: a.txt","new: sub/b.txt"],"remote":"file://)" + bare + R"(",)" +
                  versions + R"(,"github":{"connected":false}})");
}

// Takes one creation through its three outcomes: refused without an account, denied on the card,
// and carried out after approval.
TEST(GitTools, RepositoryCreationNeedsTheConnectionAndTheUsersApproval)
{
    ToolFixture test;
    TestSupport::FakeGitHubServer server{test.folder / "authority.pem"};
    // The added slash shows that an API address ending in one still works: the request is later
    // found under /user/repos, without a doubled slash.
    test.options.githubAPI = server.base() + "/";
    // The request comes in as const, so it is copied to add the fake server's certificate
    // authority, without which the TLS connection would not be accepted. The lambda shares
    // ownership of the client, which therefore lives as long as this function does.
    test.options.send = [client = std::make_shared<DesktopCore::HttpClient>(), authority = server.authorityFile()](
                            const DesktopCore::HttpRequest& request, const DesktopCore::CancellationToken& token) {
        DesktopCore::HttpRequest copy = request;
        copy.certificateAuthorities = authority;
        return client->send(copy, token);
    };
    const auto repository = test.repository(); // no version yet: nothing to push
    const JSONValue publicRepository = args({{"name", "quiz"}, {"purpose", "Online zetten"}, {"private", false}});

    EXPECT_EQ(test.call("github_create_repository", publicRepository),
              R"({"error":"GitHub is not connected.","instruction":"Ask the user to connect GitHub in Settings > Desktop > GitHub, then try again."})");
    EXPECT_TRUE(test.cards.empty()) << "no card without a connection";

    test.account = GitHubAccount{"gho_token", "octo", 42};
    // The reply is ready before the denied attempt. If the tool asked GitHub in spite of the
    // denial, it would get an answer, and the request would show up in the server's list.
    server.setCreateRepositoryReply(
        {201, R"({"full_name":"octo/quiz","html_url":"https://github.com/octo/quiz","clone_url":"https://github.com/octo/quiz.git","private":false})", {}});
    test.answer = ToolFixture::Answer::deny;
    EXPECT_EQ(test.call("github_create_repository", publicRepository),
              R"({"status":"denied","output":"","instruction":"Do not retry unless the user asks."})");
    ASSERT_FALSE(test.cards.empty());
    EXPECT_EQ(test.cards.front().command, "GitHub: new public repository octo/quiz, then git push");
    EXPECT_EQ(test.cards.front().notices, (std::vector<std::string>{"public_repository"}));
    EXPECT_TRUE(server.requests("/user/repos").empty()) << "a refused creation asks nothing of GitHub";

    test.answer = ToolFixture::Answer::approve;
    // Drops the cards of the denied attempt, so that front() below is the first card of this call.
    test.cards.clear();
    // Leaving out private asks for a private repository, as the card and the request body show.
    // The false in this result comes from the fake server's fixed reply, so the tool reports what
    // GitHub answered and not what it asked for.
    EXPECT_EQ(test.call("github_create_repository", args({{"name", "quiz"}, {"purpose", "Online zetten"}})),
              R"({"status":"completed","output":"Created https://github.com/octo/quiz\n","repository":"https://github.com/octo/quiz",)"
              R"("private":false,"remote":"https://github.com/octo/quiz.git"})");
    ASSERT_FALSE(test.cards.empty());
    EXPECT_EQ(test.cards.front().command, "GitHub: new private repository octo/quiz, then git push");
    EXPECT_FALSE(test.cards.front().notices) << "a private repository on GitHub carries no notice";
    ASSERT_EQ(server.requests("/user/repos").size(), 1u);
    EXPECT_EQ(server.requests("/user/repos").front().body, R"({"name":"quiz","private":true})");
    // Creation also connects the local repository to the new one by setting origin. The output
    // holds no push lines, as there was no version to send.
    EXPECT_EQ(test.sh(repository.root, "git config remote.origin.url"), "https://github.com/octo/quiz.git\n");
    // The client closes its kept-alive connection before the server stops, which would otherwise wait for it.
    test.options.send = nullptr;
}

// Takes push and pull through a denial, an approval and a card that nobody answers, and then
// through the refusals for offline use, the administrator's policy and bad arguments.
TEST(GitTools, OnlineActionsWaitForTheUsersApproval)
{
    ToolFixture test;
    const std::string bare = test.bareRemote("online");
    const auto repository = test.repository("", "a.txt");
    test.sh(repository.root, "git remote add origin file://" + bare);

    test.answer = ToolFixture::Answer::deny;
    EXPECT_EQ(test.call("git_push", args({{"purpose", "Online zetten"}})),
              R"({"status":"denied","output":"","instruction":"Do not retry unless the user asks."})");
    EXPECT_EQ(test.sh(bare, "git for-each-ref"), "") << "a refused push sends nothing";
    ASSERT_FALSE(test.cards.empty());
    // Copies the card as it was first recorded, before any later state, so the checks below cover
    // what the user is asked to agree to: the full address and branch, the files that would go
    // out, and a notice because the remote is not GitHub.
    const DesktopCommand first = test.cards.front();
    EXPECT_EQ(first.command, "git push file://" + bare + " main");
    EXPECT_EQ(first.purpose, "Online zetten");
    EXPECT_EQ(first.notices, (std::vector<std::string>{"other_host"}));
    EXPECT_EQ(first.details, (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(first.builtin, DesktopCommand::Builtin::git);
    EXPECT_EQ(first.timeoutSeconds, 300);
    EXPECT_EQ(first.chatId, "chat-1");

    test.answer = ToolFixture::Answer::approve;
    // The denied push left the bare repository empty, so this is its first push and main arrives
    // as a new branch.
    const std::string pushed = test.call("git_push", args({{"purpose", "Online zetten"}}));
    EXPECT_TRUE(pushed.starts_with(R"({"status":"completed","output":"To file://)")) << pushed;
    EXPECT_TRUE(pushed.ends_with(R"(main -> main\n","pushed":"main","remote":"file://)" + bare + R"("})")) << pushed;
    EXPECT_NE(test.liveOutput.find("main -> main"), std::string::npos) << "git's progress reaches the card live";
    EXPECT_NE(test.sh(bare, "git for-each-ref"), "");

    // No decision: the card times out after ten minutes on the injected clock.
    test.answer = ToolFixture::Answer::none;
    std::string timedOut;
    // The call blocks while it waits for a decision, so it needs a thread of its own while the
    // test moves the clock. The reply is read only after join().
    std::thread caller([&] { timedOut = test.call("git_pull", args({{"purpose", "Bijwerken"}})); });
    // The clock may move only once the call is asleep on it. If it moved earlier, the ten minutes
    // would be counted from the new time, and with nobody to advance the clock again the call
    // would never return.
    ASSERT_TRUE(test.clock->waitForSleepers(1));
    test.clock->advance(std::chrono::seconds(600));
    caller.join();
    EXPECT_EQ(timedOut, R"({"status":"timeout","output":"","instruction":"Do not retry unless the user asks."})");

    test.offline = true;
    EXPECT_EQ(test.call("git_pull", args({{"purpose", "x"}})), "Error: Online git actions are not available while the app is offline.");
    test.offline = false;
    // The policy is named as the reason although the fixture would approve any card, so the user's
    // approval does not override the administrator.
    test.policy->enabled = false;
    test.answer = ToolFixture::Answer::approve;
    EXPECT_EQ(test.call("git_pull", args({{"purpose", "x"}})),
              "Error: Online git actions are disabled because the administrator turned off local commands.");
    EXPECT_EQ(test.call("git_set_remote", args({{"url", "https://example.org/x.git"}})),
              "Error: Connecting to servers other than github.com is disabled because the administrator turned off local commands.");
    test.policy->enabled = true;
    EXPECT_EQ(test.call("git_pull", args({})), "Error: Missing required argument 'purpose' (a string).");
    EXPECT_EQ(test.call("git_set_remote", args({{"url", "https://user:pw@github.com/a/b.git"}})),
              "Error: The address must not contain a user name or password.");
    // A github.com address is accepted without a purpose and takes the place of the file remote.
    // The address above has the same host and was refused only for the name and password in it.
    EXPECT_EQ(test.call("git_set_remote", args({{"url", "https://github.com/a/b.git"}})), R"({"remote":"https://github.com/a/b.git","github":true})");
}

// Pulls into a real conflict first, then clones the same remote under a name taken from its
// address.
TEST(GitTools, PullConflictFailsOnTheCardAndCloneDerivesItsFolder)
{
    ToolFixture test;
    const std::string bare = test.bareRemote("shared");
    const auto repository = test.repository("", "a.txt");
    test.sh(repository.root, "git remote add origin file://" + bare + " && git push -q origin main");
    // A second clone rewrites the only line of a.txt and pushes it. The local commit below changes
    // that same line from the same starting version, so the pull can neither fast-forward nor
    // merge by itself.
    test.sh(test.outside, "git clone -q " + bare + " theirs && cd theirs && echo theirs > a.txt && git commit -qam t && git push -q");
    test.write(repository.root + "/a.txt", "mine\n");
    test.sh(repository.root, "git commit -qam mine");

    const std::string pulled = test.call("git_pull", args({{"purpose", "Bijwerken"}}));
    // The output holds git's own lines before the closing sentence, so the reply is parsed and
    // only the end of that text is compared.
    const auto parsed = JSONValue::parse(pulled);
    ASSERT_TRUE(parsed) << pulled;
    EXPECT_EQ(*(*parsed)["status"]->stringValue(), "failed");
    EXPECT_TRUE((*parsed)["output"]->stringValue()->ends_with(
        "The online changes and the changes here touch the same files, so they cannot be combined automatically. Ask the user which version to keep."))
        << pulled;
    // Looking up a missing key gives a null pointer, so this says that a failed pull names no
    // branch.
    EXPECT_EQ((*parsed)["branch"], nullptr);
    // The file is back as it was committed here, without conflict markers, so a failed pull leaves
    // no half-finished merge in the user's work.
    EXPECT_EQ(test.read(repository.root + "/a.txt"), "mine\n");

    // Without a folder the name comes from the last part of the address: shared.git becomes
    // /shared.
    const std::string cloned = test.call("git_clone", args({{"url", "file://" + bare}, {"purpose", "Kopie"}}));
    EXPECT_TRUE(cloned.starts_with(R"({"status":"completed","output":"Cloning into )")) << cloned;
    EXPECT_TRUE(cloned.ends_with(R"(","folder":"/shared"})")) << cloned;
    EXPECT_EQ(test.read(test.workspace + "/shared/a.txt"), "theirs\n");
    EXPECT_EQ(test.call("git_clone", args({{"url", "file://" + bare}, {"purpose", "Kopie"}, {"folder", "/"}})),
              R"({"error":"Clone into a new folder inside the workspace, e.g. /project."})");
    // In git an ext:: address names a command to run as the transport. It is refused as an address
    // even though this fixture allows file remotes.
    EXPECT_EQ(test.call("git_clone", args({{"url", "ext::sh -c touch"}, {"purpose", "Kopie"}})),
              "Error: This is not a valid address. Use an https address such as https://github.com/name/project.git.");
}

// Checks how run() turns each way an action can end, or fail to start, into an outcome, and that
// the action is stopped when its time is up.
TEST(GitCommandCard, RunRacesTheActionAgainstItsLimit)
{
    using Kind = GitCommandCard::Outcome::Kind;
    using DesktopAgent::AgentError;
    using DesktopAgent::ToolFailure;
    using Result = std::expected<void, DesktopAgent::ToolError>;
    // Describes one run: how long the action sleeps, how far the test moves the clock, what each
    // of the three steps returns, and the outcome that must follow.
    struct Case {
        const char* name;
        std::chrono::seconds actionTakes; // zero: ends at once
        std::chrono::seconds advance;     // zero: the clock stays
        Result preparation;
        Result sideEffect;
        Result action;
        Kind kind;
        std::string message;
    };
    const std::string offline = AgentError::offline().message();
    // The limit is 300 seconds. An action of 299 ends in time, while one of 1000 is stopped when
    // the clock reaches 300. Both cancelled and aborted become a cancellation without a message,
    // whereas offline is a failure that keeps its text, whichever step reports it.
    const std::vector<Case> cases{
        {"ends after 299 s", std::chrono::seconds(299), std::chrono::seconds(299), {}, {}, {}, Kind::completed, ""},
        {"still running at 300 s", std::chrono::seconds(1000), std::chrono::seconds(300), {}, {}, {}, Kind::timeout, ""},
        {"git failure", {}, {}, {}, {}, std::unexpected(ToolFailure{"remote rejected"}), Kind::failed, "remote rejected"},
        {"git failure without words", {}, {}, {}, {}, std::unexpected(ToolFailure{""}), Kind::failed, ""},
        {"stopped action", {}, {}, {}, {}, std::unexpected(AgentError::cancelled()), Kind::cancelled, ""},
        {"aborted action", {}, {}, {}, {}, std::unexpected(AgentError::aborted()), Kind::cancelled, ""},
        {"offline action", {}, {}, {}, {}, std::unexpected(AgentError::offline()), Kind::failed, offline},
        {"preparation refused", {}, {}, std::unexpected(ToolFailure{"folder moved"}), {}, {}, Kind::failed, "folder moved"},
        {"preparation offline", {}, {}, std::unexpected(AgentError::offline()), {}, {}, Kind::failed, offline},
        {"side effect refused", {}, {}, {}, std::unexpected(AgentError::offline()), {}, Kind::failed, offline},
    };
    for (const auto& c : cases) {
        ToolFixture test;
        auto context = test.context();
        // Lets a case refuse the side effect. Like a refused preparation, that must keep the
        // action from starting.
        context->setSideEffectHandler([&] { return c.sideEffect; });
        GitCommandCard::State state;
        state.command = *GitCommandCard::makeCommand(*context, "/w", "git push x", "p", {}, {});
        std::vector<DesktopAgent::CommandStatus> published;
        bool actionRan = false;
        bool actionStopped = false;
        const GitCommandCard::Action action = [&](const GitCommandCard::OutputSink&, const DesktopCore::CancellationToken& token) -> Result {
            actionRan = true;
            // sleepFor gives false when the token is cancelled before the time is up, and that is
            // how the action notices that it was stopped. Cases with a zero duration skip the
            // sleep and return at once.
            if (c.actionTakes.count() > 0 && !test.clock->sleepFor(c.actionTakes, token)) {
                actionStopped = true;
                return std::unexpected(AgentError::cancelled());
            }
            return c.action;
        };
        DesktopCore::CancellationToken token;
        GitCommandCard::Outcome outcome;
        // run() blocks until there is an outcome, so it gets its own thread while the test moves
        // the clock. What the thread writes is read only after join().
        std::thread runner([&] {
            outcome = GitCommandCard::run([&] { return c.preparation; }, *context, token, *test.clock,
                                          [&](const DesktopCommand& command) { published.push_back(command.status); }, state,
                                          action, [](const std::string&) {});
        });
        if (c.advance.count() > 0) {
            // Two sleepers must be waiting before the clock moves, the action and its limit. If
            // the limit began to wait after the advance, its 300 seconds would start from the
            // later time and the timeout case would not end.
            ASSERT_TRUE(test.clock->waitForSleepers(2)) << c.name;
            test.clock->advance(c.advance);
        }
        runner.join();
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
        EXPECT_EQ(actionStopped, c.kind == Kind::timeout) << c.name << ": only the limit stops the action";
        const bool prepared = c.preparation && c.sideEffect;
        EXPECT_EQ(actionRan, prepared) << c.name;
        // The running state is published exactly once, and only after both steps before the action
        // agreed. The end state is not in the list, since run() hands it back as the outcome.
        EXPECT_EQ(published, prepared ? std::vector{DesktopAgent::CommandStatus::running} : std::vector<DesktopAgent::CommandStatus>{})
            << c.name;
    }

    // A task cancelled before the run gives a cancellation without preparing anything.
    ToolFixture test;
    auto context = test.context();
    GitCommandCard::State state;
    DesktopCore::CancellationToken token;
    token.cancel();
    bool prepared = false;
    // The action would succeed if it were reached, so a cancelled outcome can come only from the
    // token. Nothing waits on the clock here, so the call needs no second thread.
    const auto outcome = GitCommandCard::run([&]() -> Result { prepared = true; return {}; }, *context, token, *test.clock,
                                             [](const DesktopCommand&) {}, state,
                                             [](const GitCommandCard::OutputSink&, const DesktopCore::CancellationToken&) -> Result { return {}; },
                                             [](const std::string&) {});
    EXPECT_EQ(outcome.kind, Kind::cancelled);
    EXPECT_FALSE(prepared);
}

// Checks what is cut or cleaned before a card is shown: the purpose, the list of files, the
// control sequences in git's output, and the length of the stored and returned text.
TEST(GitCommandCard, RecordLimitsAndCleanedOutput)
{
    ToolFixture test;
    const auto context = test.context();
    const std::vector<std::string> sixty(60, "a.txt");
    const auto card = GitCommandCard::makeCommand(*context, "/w", "git push x", std::string(250, 'p'), {}, sixty);
    // An ASSERT, because the checks below dereference the card.
    ASSERT_TRUE(card) << card.error();
    // A purpose that is too long is cut, not refused: of 250 characters the first 200 stay. In the
    // same way 50 of the 60 files are kept.
    EXPECT_EQ(card->purpose, std::string(200, 'p'));
    EXPECT_EQ(card->details->size(), 50u);
    EXPECT_FALSE(card->notices) << "an empty notice list is left out";
    // An empty list of files leaves details unset, as it does for the notices.
    EXPECT_FALSE(GitCommandCard::makeCommand(*context, "/w", "git pull x", "p", {}, {})->details);

    // A return with a line feed becomes one line end, and so does a return alone. Colour codes, a
    // window title closed by the bell character and a two-character escape vanish whole, without
    // leaving their letters behind. The title literal is split before "done" because the d would
    // otherwise be read as another hex digit of \x07.
    const std::pair<std::string, std::string> chunks[] = {
        {"a\r\nb\rc", "a\nb\nc"},
        {"\x1b[32mok\x1b[0m", "ok"},
        {"\x1b]0;title\x07" "done", "done"},
        {"\x1b" "Mup", "up"},
    };
    for (const auto& [chunk, cleaned] : chunks) EXPECT_EQ(GitCommandCard::cleanedOutput(chunk), cleaned) << chunk;

    GitCommandCard::State state;
    state.command = *card;
    GitCommandCard::appendOutput("\x1b[0m", state, *context);
    EXPECT_EQ(test.liveOutput, "") << "a chunk of control sequences alone sends nothing";
    // The text goes over the limit, and the part that is dropped comes from the front: the final
    // "end" survives, so the card keeps the latest output.
    GitCommandCard::appendOutput(std::string(70'000, 'x') + "end", state, *context);
    EXPECT_EQ(state.command.output.size(), GitCommandCard::outputLimit);
    EXPECT_TRUE(state.command.output.ends_with("end"));
    const auto shown = JSONValue::parse(GitCommandCard::result(state.command, {}));
    ASSERT_TRUE(shown);
    // The reply has a size limit of its own. The stored output is long enough to fill it exactly,
    // and one x is one byte, so size() can be compared directly.
    EXPECT_EQ((*shown)["output"]->stringValue()->size(), GitCommandCard::resultOutputLimit);
}
