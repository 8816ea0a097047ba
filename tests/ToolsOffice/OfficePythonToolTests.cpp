/*
 * Tests the tool that runs Python scripts for Office documents, in two layers. The earlier tests
 * send JSON arguments through runTool with a recording executor, so no process starts and the
 * prepared run can be inspected. The later ones hand a run to OfficePython::execute, which starts
 * a wrapper around the system Python, and compare the result with the command cards emitted on the
 * way. The fixture ties the layers together: its lambdas read its fields at call time, and its
 * context keeps the policy and workspace it was built with.
 */
#include "ToolsOffice/OfficeProcess.h"
#include "ToolsOffice/OfficePython.h"
#include "ToolsOffice/OfficePythonExecutor.h"
#include "ToolsOffice/OfficePythonTool.h"
#include "ToolsOffice/ScriptTOCAdvice.h"

#include "support/TemporaryFolder.h"

#include "DesktopAgent/Approvals/ApprovalCenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

using namespace ToolsOffice;
using namespace DesktopAgent;
using DesktopCore::JSONValue;
namespace fs = std::filesystem;

namespace {

// Reads in binary so that the bytes compare exactly. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A fake interpreter: the system Python behind a wrapper, with stub Office modules on its path.
std::string fakeInterpreter(const TestSupport::TemporaryFolder& folder)
{
    // The stubs hold a single comment line, so importing docx, pptx or openpyxl succeeds without
    // the real packages, but they offer no classes or functions.
    const std::string stubs = folder.folder("stubs");
    for (const auto* module : {"docx", "pptx", "openpyxl"}) std::ofstream(stubs + "/" + module + ".py") << "# stub\n";
    const std::string path = folder / "runtime/python/bin/python3";
    fs::create_directories(fs::path(path).parent_path());
    // With exec, Python replaces the shell and keeps its process id, so a signal sent to the
    // started process reaches Python itself. "$@" passes each argument on unsplit, which matters
    // for paths with spaces.
    std::ofstream(path) << "#!/bin/sh\nPYTHONPATH='" << stubs << "' exec /usr/bin/python3 \"$@\"\n";
    // A newly written file has no execute permission, and the wrapper is started as a program.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Member order matters here: context is built by makeContext, which reads work, policy and
// approvals, so those must be declared before it. GoogleTest makes a new fixture for each test, so
// cards, runs and a cancelled token do not carry over.
struct OfficePythonToolTest : ::testing::Test {
    TestSupport::TemporaryFolder temporary{"office-python-tool"};
    // Canonical, because the temporary folder may itself lie behind a symbolic link and the tests
    // compare this text with the workspace path in the prepared run.
    std::string work = fs::canonical(temporary.folder("work")).string();
    std::string interpreter = fakeInterpreter(temporary);
    std::shared_ptr<const CommandAdminPolicy> policy = std::make_shared<const CommandAdminPolicy>();
    std::shared_ptr<ApprovalCenter> approvals = std::make_shared<ApprovalCenter>();
    std::optional<bool> approve; // the user's answer to an approval card, none to leave it waiting
    // Held while an event appends to cards. The tests read cards without it, after execute has
    // returned.
    std::mutex cardsLock;
    std::vector<DesktopCommand> cards;
    std::unique_ptr<ToolContext> context = makeContext(true);
    std::vector<OfficePythonRun> runs;
    // What the recording executor answers. A test changes it before a call to see how runTool
    // words another outcome.
    OfficePythonResult hostResult{"completed", 0, "klaar"};
    bool sandbox = false;
    DesktopCore::CancellationToken token;

    // The context takes the policy and approvals held at the moment of the call. A test that
    // replaces policy must therefore build a new context, or the old policy stays in force.
    std::unique_ptr<ToolContext> makeContext(bool withWorkspace)
    {
        return std::make_unique<ToolContext>(ToolContext::Setup{
            .scope = ChatScope{AccountScope{"u1", "nl", "production"}, "c1"},
            .chatberichtId = "m1",
            .workspace = withWorkspace ? std::make_shared<const Workspace>(work) : nullptr,
            .commandPolicy = policy,
            .approvals = approvals,
            .emit = [this](AgentEvent event) {
                // Two variants are unwrapped: the agent event must be a command event, and that in
                // turn a state change. Other events are dropped, so cards holds one entry for each
                // reported state, in order.
                const auto* command = std::get_if<AgentEvent::Command>(&event.value);
                if (!command) return;
                const auto* state = std::get_if<CommandEvent::State>(&command->event.value);
                if (!state) return;
                {
                    // The guard's scope ends before decide is called. The mutex is not recursive,
                    // so an event raised from within decide would otherwise block on the lock its
                    // own thread holds.
                    std::lock_guard guard(cardsLock);
                    cards.push_back(state->command);
                }
                // Answers the card from inside the event itself, so a test needs no second thread
                // to play the user. With approve empty the card gets no answer.
                if (state->command.status == CommandStatus::approval && approve)
                    approvals->decide(state->command.id, ApprovalCenter::Decision{*approve, std::nullopt});
            }});
    }

    // Options whose executor stores the run and returns hostResult. The lambdas capture this, so
    // later changes to interpreter, sandbox or hostResult count from the next call, and the
    // options must not outlive the fixture.
    OfficeToolOptions recording()
    {
        OfficeToolOptions options;
        options.pythonInterpreter = [this] { return std::optional<std::string>(interpreter); };
        options.pythonExecutor = [this](const OfficePythonRun& run, ToolContext&, const DesktopCore::CancellationToken&)
            -> std::expected<OfficePythonResult, ToolError> {
            runs.push_back(run);
            return hostResult;
        };
        options.sandboxAvailable = [this] { return sandbox; };
        return options;
    }

    // The answer text, or "refused: " and the message.
    std::string call(JSONValue arguments, const OfficeToolOptions& options)
    {
        auto result = OfficePython::runTool(arguments, *context, options, token);
        if (!result) return "refused: " + result.error().description();
        // The content is JSON text held in a string value, which is why the tests compare raw text
        // or parse it again. Refusals start with "refused: " and answers with a brace, so the two
        // cannot be confused.
        return *result->content.stringValue();
    }
    std::string call(JSONValue arguments) { return call(std::move(arguments), recording()); }

    // Builds a run by hand for execute, without runTool's checks, using the same command, argument
    // and environment layout that PreparedRuns expects from runTool. Each call overwrites t.py.
    // The caller still sets autoApproval and, where needed, the sandbox fields.
    OfficePythonRun plainRun(const std::string& script, std::int64_t timeout = 30)
    {
        fs::create_directories(work + "/.velmora/scripts");
        std::ofstream(work + "/.velmora/scripts/t.py") << script;
        OfficePythonRun run;
        run.command = "velmora-python .velmora/scripts/t.py";
        // The script path is relative, so it resolves only when the process starts with the
        // workspace as its current folder.
        run.argv = {interpreter, "-s", ".velmora/scripts/t.py"};
        run.environment = {{"PYTHONNOUSERSITE", "1"}, {"PYTHONDONTWRITEBYTECODE", "1"}, {"MPLBACKEND", "Agg"}};
        run.purpose = "test";
        run.timeoutSeconds = timeout;
        run.workspace = work;
        return run;
    }
};

} // namespace

// The limits in the schema return as behaviour in other tests: 400,000 characters of code, a
// purpose of 200 characters, and a time-out of 180 by default and 300 at most. A change to one of
// them has to be made in both places.
TEST_F(OfficePythonToolTest, Schema)
{
    const auto& schema = OfficePython::argumentSchema();
    EXPECT_EQ(*schema["additionalProperties"], JSONValue(false));
    // Only script is required, because a call without code runs a file that already exists in the
    // workspace.
    EXPECT_EQ(*schema["required"], JSONValue::array({"script"}));
    const auto& properties = *schema["properties"];
    EXPECT_EQ(*(*properties["code"])["maxLength"], JSONValue(400000));
    EXPECT_EQ(*(*properties["purpose"])["maxLength"], JSONValue(200));
    EXPECT_EQ(*(*properties["timeoutSeconds"])["default"], JSONValue(180));
    EXPECT_EQ(*(*properties["timeoutSeconds"])["maximum"], JSONValue(300));
}

TEST_F(OfficePythonToolTest, Refusals)
{
    const std::string name = "refused: Geef een scriptnaam zoals maak_presentatie.py (letters, cijfers, _ - .).";
    const std::string path =
        "refused: Gebruik een .py-pad in de werkmap met letters, cijfers, spaties, _ - . ( ), bijvoorbeeld /analyse.py.";
    const std::string code = "print(1)";
    // Whether code is present decides which rule applies to script. With code it must be a bare
    // file name, so "sub/grafiek.py" gets the name message; without code it must be a path from
    // the workspace root, so "analyse.py" gets the path message and "/analyse.py" gets as far as
    // the check that the file exists. A missing or non-string script also gets the name message.
    const std::vector<std::pair<JSONValue, std::string>> cases = {
        {JSONValue::object({}), name},
        {JSONValue::object({{"script", 3}}), name},
        {JSONValue::object({{"script", "sub/grafiek.py"}, {"code", code}}), name},
        {JSONValue::object({{"script", "mijn grafiek.py"}, {"code", code}}), name},
        {JSONValue::object({{"script", "grafiek.PY"}, {"code", code}}), name},
        {JSONValue::object({{"script", std::string(81, 'a') + ".py"}, {"code", code}}), name},
        {JSONValue::object({{"script", "lang.py"}, {"code", std::string(400'001, 'x')}}), "refused: Het script is langer dan 400.000 tekens."},
        {JSONValue::object({{"script", "/../x.py"}}), path},
        {JSONValue::object({{"script", "/.git/x.py"}}), path},
        {JSONValue::object({{"script", "analyse.py"}}), path},
        {JSONValue::object({{"script", "/analyse.py"}}), "refused: /analyse.py bestaat niet; geef de code mee in code."},
    };
    for (const auto& [arguments, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(call(arguments), expected);
    }
    // A refusal has to come before the executor is called, so none of the cases may leave a run
    // behind.
    EXPECT_TRUE(runs.empty());
    // The length is checked before writing: code of 400,001 characters leaves no file.
    EXPECT_FALSE(fs::exists(work + "/.velmora/scripts/lang.py"));

    OfficeToolOptions noPython = recording();
    noPython.pythonInterpreter = [] { return std::optional<std::string>(); };
    EXPECT_EQ(call(JSONValue::object({{"script", "a.py"}, {"code", code}}), noPython),
              "refused: De Python van de app ontbreekt in deze installatie.");
    // The same arguments are now refused for lack of a workspace, while the interpreter is present
    // again through the default options.
    context = makeContext(false);
    EXPECT_EQ(call(JSONValue::object({{"script", "a.py"}, {"code", code}})),
              "refused: Er is geen actieve werkmap; kies eerst een map voor dit gesprek.");
}

// Puts an obstacle at each level of the script's path in turn: the .velmora folder, the scripts
// folder and the script file. Each is removed before the next is placed, because the message
// depends on the first level that is wrong.
TEST_F(OfficePythonToolTest, ScriptsFolderAndLinksAreNeverFollowed)
{
    TestSupport::TemporaryFolder elsewhere("office-python-outside");
    const auto outside = fs::canonical(elsewhere.path()).string();
    const JSONValue arguments = JSONValue::object({{"script", "grafiek.py"}, {"code", "print(1)"}});

    std::ofstream(work + "/.velmora") << "x";
    EXPECT_EQ(call(arguments), "refused: .velmora is geen gewone map; de app schrijft daar geen script.");
    fs::remove(work + "/.velmora");
    fs::create_symlink(outside, work + "/.velmora");
    EXPECT_EQ(call(arguments), "refused: .velmora is geen gewone map; de app schrijft daar geen script.");
    // fs::remove on a symbolic link deletes the link and leaves its target, so the outside folder
    // still exists for the next steps.
    fs::remove(work + "/.velmora");
    fs::create_directories(work + "/.velmora");
    fs::create_symlink(outside, work + "/.velmora/scripts");
    EXPECT_EQ(call(arguments), "refused: .velmora/scripts is geen gewone map; de app schrijft daar geen script.");
    fs::remove(work + "/.velmora/scripts");
    fs::create_directories(work + "/.velmora/scripts");
    // The link dangles, since doel.py does not exist. A check that follows links would see no file
    // there, and opening the path for writing would then create doel.py outside the workspace.
    fs::create_symlink(outside + "/doel.py", work + "/.velmora/scripts/grafiek.py");
    EXPECT_EQ(call(arguments), "refused: Het script is een symbolische koppeling; die wordt niet overschreven.");
    // Proves that nothing was written through a link, beyond the refusal text itself. It has to
    // stand before weg.py is created in that folder.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(runs.empty());

    // Without code, a script reached through a link that leads out is refused too.
    std::ofstream(outside + "/weg.py") << "print(1)";
    // The target exists, so this refusal comes from where the link leads and not from a missing
    // file.
    fs::create_symlink(outside + "/weg.py", work + "/weg.py");
    EXPECT_EQ(call(JSONValue::object({{"script", "/weg.py"}})), "refused: Bestandspad valt buiten de expliciet toegestane mappen.");
}

TEST_F(OfficePythonToolTest, PreparedRuns)
{
    // Stored scripts: by name, with the folder prefix, and from arguments sent as JSON text.
    EXPECT_EQ(call(JSONValue::object({{"script", "/.velmora/scripts/grafiek.py"}, {"code", "print(1)"}})),
              R"({"status":"completed","exitCode":0,"output":"klaar","script":"/.velmora/scripts/grafiek.py"})");
    EXPECT_EQ(readFile(work + "/.velmora/scripts/grafiek.py"), "print(1)");
    // The same script name again: the second call replaces the stored code, so print(2) takes the
    // place of print(1).
    EXPECT_EQ(call(JSONValue(R"J({"script":"grafiek.py","code":"print(2)"})J")),
              R"({"status":"completed","exitCode":0,"output":"klaar","script":"/.velmora/scripts/grafiek.py"})");
    EXPECT_EQ(readFile(work + "/.velmora/scripts/grafiek.py"), "print(2)");
    // The largest input that is still accepted: 80 letters before .py and 400,000 characters of
    // code. Refusals holds the counterparts of 81 and 400,001. The code is not valid Python, which
    // does not matter as the recording executor starts nothing.
    EXPECT_TRUE(call(JSONValue::object({{"script", std::string(80, 'a') + ".py"}, {"code", std::string(400'000, 'x')}})).starts_with("{"));
    fs::create_directories(work + "/rapport (concept)");
    std::ofstream(work + "/rapport (concept)/analyse.py") << "print(3)";
    EXPECT_EQ(call(JSONValue::object({{"script", "/rapport (concept)/analyse.py"}})),
              R"({"status":"completed","exitCode":0,"output":"klaar","script":"/rapport (concept)/analyse.py"})");
    // Two runs of grafiek.py, one with the long name and one of the existing file, so index 3
    // below is the script in "rapport (concept)". The ASSERT stops the test before an index could
    // go out of range.
    ASSERT_EQ(runs.size(), 4U);
    EXPECT_EQ(runs[0].command, "velmora-python .velmora/scripts/grafiek.py");
    EXPECT_EQ(runs[0].argv, (std::vector<std::string>{interpreter, "-s", ".velmora/scripts/grafiek.py"}));
    // The leading slash is gone, making the path relative to the workspace, and the spaces and
    // parentheses stay in one argument without quoting.
    EXPECT_EQ(runs[3].argv.back(), "rapport (concept)/analyse.py");
    EXPECT_EQ(runs[0].workspace, work);
    EXPECT_EQ(runs[0].environment, (ProcessEnvironment{{"PYTHONNOUSERSITE", "1"}, {"PYTHONDONTWRITEBYTECODE", "1"}, {"MPLBACKEND", "Agg"}}));

    // Time-outs and purposes.
    const std::vector<std::pair<JSONValue, std::int64_t>> timeouts = {
        {JSONValue(0), 1}, {JSONValue(-5), 1}, {JSONValue(1000), 300}, {JSONValue(12.9), 12}, {JSONValue("60"), 180}, {JSONValue(), 180},
        // A number beyond every 64-bit integer has no integer value: it counts as absent.
        {JSONValue(1e300), 180}, {JSONValue(-1e300), 180}};
    for (const auto& [value, expected] : timeouts) {
        auto arguments = JSONValue::object({{"script", "/rapport (concept)/analyse.py"}, {"timeoutSeconds", value}});
        call(arguments);
        EXPECT_EQ(runs.back().timeoutSeconds, expected) << value.jsonString();
    }
    call(JSONValue::object({{"script", "/rapport (concept)/analyse.py"}, {"purpose", 5}}));
    EXPECT_EQ(runs.back().purpose, "Office-bestand maken met Python");
    // A purpose that is too long is shortened, not refused: 250 characters become the first 200.
    // One that is not text, as above, is replaced by the default sentence.
    call(JSONValue::object({{"script", "/rapport (concept)/analyse.py"}, {"purpose", std::string(250, 'p')}}));
    EXPECT_EQ(runs.back().purpose, std::string(200, 'p'));

    // Sandbox and auto-approval.
    struct Case {
        bool sandbox;
        std::string managed;
        bool autoRun;
        bool expectedAuto;
    };
    // Auto-approval needs three things together: a working sandbox, "tenant" as the managed value
    // and autoRunAllowed. The second row has them all, and each other row lacks exactly one.
    for (const auto& each : std::vector<Case>{{false, "tenant", true, false}, {true, "tenant", true, true},
                                              {true, "ask", true, false}, {true, "tenant", false, false}}) {
        sandbox = each.sandbox;
        auto changed = std::make_shared<CommandAdminPolicy>();
        changed->managedCommands = each.managed;
        changed->autoRunAllowed = each.autoRun;
        policy = changed;
        // The sandbox flag is read again at each call, but the policy reaches runTool through the
        // context, so a new one is needed for every row.
        context = makeContext(true);
        call(JSONValue::object({{"script", "/rapport (concept)/analyse.py"}}));
        EXPECT_EQ(runs.back().sandboxed, each.sandbox);
        // Network access is the reverse of the sandbox: a sandboxed run gets none, a run without
        // sandbox keeps it.
        EXPECT_EQ(runs.back().network, !each.sandbox);
        EXPECT_EQ(runs.back().autoApproval, each.expectedAuto) << each.managed << each.autoRun;
    }
}

TEST_F(OfficePythonToolTest, AnswersCarryTheInstruction)
{
    std::ofstream(work + "/analyse.py") << "print(1)";
    const std::string fix = "Fix the script (send the corrected code again with the same name) instead of patching the file; it runs "
                            "without network, writes only inside the workspace and cannot start other programs.";
    // The status picks the instruction: timeout, denied and cancelled ask not to retry, failed
    // asks for corrected code, and completed or queued add none here. A missing exit code is
    // written as null, and quotes in the output are escaped while the slash is not.
    const std::vector<std::pair<OfficePythonResult, std::string>> cases = {
        {{"timeout", std::nullopt, ""}, R"({"status":"timeout","exitCode":null,"output":"","script":"/analyse.py","instruction":"Do not retry unless the user asks."})"},
        {{"denied", std::nullopt, ""}, R"({"status":"denied","exitCode":null,"output":"","script":"/analyse.py","instruction":"Do not retry unless the user asks."})"},
        {{"cancelled", std::nullopt, ""}, R"({"status":"cancelled","exitCode":null,"output":"","script":"/analyse.py","instruction":"Do not retry unless the user asks."})"},
        {{"failed", 3, "a/b \"c\""}, R"({"status":"failed","exitCode":3,"output":"a/b \"c\"","script":"/analyse.py","instruction":")" + fix + "\"}"},
        {{"completed", 0, ""}, R"({"status":"completed","exitCode":0,"output":"","script":"/analyse.py"})"},
        {{"queued", std::nullopt, ""}, R"({"status":"queued","exitCode":null,"output":"","script":"/analyse.py"})"},
    };
    for (const auto& [result, expected] : cases) {
        hostResult = result;
        EXPECT_EQ(call(JSONValue::object({{"script", "/analyse.py"}})), expected);
    }
    // A completed stored script relays the table-of-contents advice; the same code run as an
    // existing script carries no instruction.
    hostResult = {"completed", 0, ""};
    const std::string typed = "import docx\ndoc = docx.Document()\ndoc.add_heading('Inhoudsopgave', 1)\n";
    auto stored = JSONValue::parse(call(JSONValue::object({{"script", "toc.py"}, {"code", typed}})));
    ASSERT_TRUE(stored);
    // The two fallbacks differ on purpose of the comparison: a missing instruction counts as ""
    // and missing advice as "-". If both were absent the test would fail, so it also proves that
    // this code does yield advice.
    EXPECT_EQ((*stored)["instruction"] ? *(*stored)["instruction"]->stringValue() : std::string(), scriptTOCAdvice(typed).value_or("-"));
    // Relies on the call above having stored toc.py. This time no code is sent, and the advice
    // stays away.
    EXPECT_EQ(call(JSONValue::object({{"script", "/.velmora/scripts/toc.py"}})),
              R"({"status":"completed","exitCode":0,"output":"","script":"/.velmora/scripts/toc.py"})");

    OfficeToolOptions failing = recording();
    failing.pythonExecutor = [](const OfficePythonRun&, ToolContext&, const DesktopCore::CancellationToken&)
        -> std::expected<OfficePythonResult, ToolError> { return std::unexpected(ToolError(ToolFailure{"kapot"})); };
    // An error from the executor comes back as the tool's own error, with its message unchanged.
    EXPECT_EQ(call(JSONValue::object({{"script", "/analyse.py"}}), failing), "refused: kapot");
}

TEST_F(OfficePythonToolTest, ExecutorOutcomes)
{
    // The wrapper hands over to this exact path, so without it a run could not start Python.
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 behind the fake interpreter";
    struct Case {
        std::string script;
        bool autoApproval;
        std::optional<bool> approve;
        OfficePythonResult expected;
        std::vector<CommandStatus> cards;
    };
    // An auto-approved run goes straight to running, while the others first show an approval card.
    // The denied script would create a file, so its absence at the end shows that it did not run.
    const std::vector<Case> cases = {
        {"print('hallo')", true, std::nullopt, {"completed", 0, "hallo\n"}, {CommandStatus::running, CommandStatus::completed}},
        {"print('ja')", false, true, {"completed", 0, "ja\n"}, {CommandStatus::approval, CommandStatus::running, CommandStatus::completed}},
        {"open('gemaakt','w')", false, false, {"denied", std::nullopt, ""}, {CommandStatus::approval, CommandStatus::denied}},
        {"import sys; sys.exit(3)", true, std::nullopt, {"failed", 3, ""}, {CommandStatus::running, CommandStatus::failed}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.script);
        cards.clear();
        // Set before execute, since the emit lambda reads it when the approval card appears.
        approve = each.approve;
        auto run = plainRun(each.script);
        run.autoApproval = each.autoApproval;
        auto result = OfficePython::execute(run, *context, token);
        ASSERT_TRUE(result) << result.error().description();
        EXPECT_EQ(*result, each.expected);
        std::vector<CommandStatus> statuses;
        for (const auto& card : cards) statuses.push_back(card.status);
        EXPECT_EQ(statuses, each.cards);
        ASSERT_FALSE(cards.empty());
        const auto& last = cards.back();
        EXPECT_EQ(last.command, run.command);
        EXPECT_EQ(last.chatId, "c1");
        EXPECT_EQ(last.chatberichtId, "m1");
        EXPECT_TRUE(last.endedAt.has_value());
        // A denied command ends without having started: it has an end time but no start time.
        EXPECT_EQ(last.startedAt.has_value(), each.expected.status != "denied");
        EXPECT_EQ(last.exitCode, each.expected.exitCode);
        if (each.expected.status != "denied") {
            EXPECT_EQ(last.approval, each.autoApproval ? DesktopCommand::Approval::sandboxAuto : DesktopCommand::Approval::user);
        }
    }
    EXPECT_FALSE(fs::exists(work + "/gemaakt"));
}

TEST_F(OfficePythonToolTest, ExecutorKeepsTheOutputsEndAndAWholeOwnEnvironment)
{
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 behind the fake interpreter";
    ::setenv("KORVANE_TEST_SECRET", "geheim", 1);
    // Writes 70,005 characters, more than are kept, with EINDE as the last five. The second file
    // lists the variable names one per line and closes with the value of TMPDIR.
    auto run = plainRun("import os, sys\n"
                        "sys.stdout.write('x' * 70000 + 'EINDE')\n"
                        "open('env.txt','w').write('\\n'.join(sorted(os.environ)) + '\\n' + os.environ['TMPDIR'])\n");
    run.autoApproval = true;
    OfficePython::ExecutionSetup setup{"/nonexistent-home", "nl_NL.UTF-8", DesktopCore::SystemClock::shared()};
    auto result = OfficePython::execute(run, *context, token, setup);
    ::unsetenv("KORVANE_TEST_SECRET");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->output.size(), OfficePython::keptOutputCharacters);
    EXPECT_TRUE(result->output.ends_with("EINDE"));
    EXPECT_EQ(cards.back().output, result->output);
    const std::string env = readFile(work + "/env.txt");
    // The last line break separates the names from the folder: in "PATH\nTMPDIR\n/x" everything
    // before it is names and "/x" is the value of TMPDIR.
    const auto split = env.rfind('\n');
    // The wrapper's PYTHONPATH and Python's own LC_CTYPE aside, only the run's variables.
    std::string names = env.substr(0, split);
    EXPECT_EQ(names.find("KORVANE_TEST_SECRET"), std::string::npos);
    for (const auto* name : {"HOME", "LANG", "MPLBACKEND", "MPLCONFIGDIR", "PATH", "PYTHONDONTWRITEBYTECODE", "PYTHONNOUSERSITE", "TMPDIR"})
        EXPECT_NE(names.find(name), std::string::npos) << name;
    EXPECT_FALSE(fs::exists(env.substr(split + 1))) << "the run folder outlived the run";
}

TEST_F(OfficePythonToolTest, ExecutorTimeOutAndCancellation)
{
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 behind the fake interpreter";
    // Sleeps far beyond the limit of one second, so only the time-out can end it. The marker file
    // gestart tells the second half of the test that the script is running.
    auto run = plainRun("import time\nopen('gestart','w')\ntime.sleep(60)\n", 1);
    run.autoApproval = true;
    auto timedOut = OfficePython::execute(run, *context, token);
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->status, "timeout");
    EXPECT_EQ(timedOut->exitCode, std::nullopt);
    EXPECT_EQ(cards.back().status, CommandStatus::timeout);
    // The card keeps the exit code of the ended process, while the result leaves it empty, so
    // callers must go by the status.
    EXPECT_TRUE(cards.back().exitCode.has_value());

    // The marker of the first run must go, or the canceller would fire at once, possibly before
    // the second script has started.
    fs::remove(work + "/gestart");
    cards.clear();
    // Longer than the 60 seconds of sleep, so the time-out cannot be what ends this run.
    run.timeoutSeconds = 120;
    std::thread canceller([&] {
        while (!fs::exists(work + "/gestart")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The token stays cancelled afterwards, so this run has to be the last one in the test
        // that uses it.
        token.cancel();
    });
    auto cancelled = OfficePython::execute(run, *context, token);
    canceller.join();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, (OfficePythonResult{"cancelled", std::nullopt, ""}));
    EXPECT_EQ(cards.back().status, CommandStatus::cancelled);
    EXPECT_TRUE(cards.back().endedAt.has_value());
}

TEST_F(OfficePythonToolTest, SandboxedRunsWriteOnlyInsideTheWorkFolder)
{
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 behind the fake interpreter";
    if (!OfficeSandbox::isAvailable({{"PATH", "/usr/bin:/bin"}})) GTEST_SKIP() << "the command sandbox does not work here";
    TestSupport::TemporaryFolder elsewhere("office-python-outside");
    const auto outside = fs::canonical(elsewhere.path()).string();
    // The script catches the refused write itself, so a sandbox that works still gives exit code 0
    // and the status completed. The file inside shows that the workspace stays writable.
    auto run = plainRun("open('binnen.txt','w').write('ja')\n"
                        "try:\n    open('" + outside + "/buiten.txt','w').write('nee')\nexcept OSError:\n    print('geweigerd')\n");
    run.sandboxed = true;
    run.network = false;
    run.autoApproval = true;
    run.execAllow = OfficePython::executableAllowList(interpreter);
    run.readable = OfficePython::readableRoots(interpreter, {});
    // The wrapper and the stub modules live in the temporary folder, outside the workspace, and
    // the sandboxed process has to read both.
    run.readable.push_back(fs::canonical(temporary.path()).string());
    auto result = OfficePython::execute(run, *context, token);
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(result->status, "completed") << result->output;
    EXPECT_EQ(readFile(work + "/binnen.txt"), "ja");
    EXPECT_FALSE(fs::exists(outside + "/buiten.txt"));
}
