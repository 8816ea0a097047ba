/*
 * Runs the write_file and edit_file tools against a real folder on disk and compares the exact
 * answer text, the resulting file and, in one test, the recorded rows. Most tests walk a table of
 * cases through a shared context whose handler counts side effects. The approval test builds its
 * own context instead, because it has to answer the approval request from inside the emit
 * callback. Permissions, umask and file sizes are set with system calls, so the tests depend on
 * Linux. The last test calls the preview function directly, without a fixture.
 */
#include "JournalFixture.h"

#include "ToolsFiles/FileBackend.h"

#include <cstring>
#include <filesystem>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace JournalTesting;

namespace {

class FileWriteTest : public JournalFixture {
protected:
    std::shared_ptr<ToolContext> context = contextFor("m1");
    int sideEffects = 0;

    FileWriteTest()
    {
        // Returning an empty expected lets the change proceed. The handler keeps a plain pointer
        // to this fixture, so the context must not call it after the fixture is gone.
        context->setSideEffectHandler([this]() -> std::expected<void, ToolError> {
            ++sideEffects;
            return {};
        });
    }
};

TEST_F(FileWriteTest, ARefusedChangeNotesNoEffectAndRecordsNothing)
{
    const std::string outside = temporary.folder("outside");
    // The path /out/new.txt looks as if it lies inside the work folder and leaves it only once the
    // link is followed.
    std::filesystem::create_directory_symlink(outside, work + "/out");
    struct Case {
        std::string tool;
        JSONValue arguments;
        std::string answer;
    };
    const std::vector<Case> refused{
        {"write_file", JSONValue::object({{"file_path", "/out/new.txt"}, {"content", "x"}}),
         "Bestandspad valt buiten de expliciet toegestane mappen."},
        {"write_file", JSONValue::object({{"file_path", "/out/deeper/new.txt"}, {"content", "x"}}),
         "Bestandspad valt buiten de expliciet toegestane mappen."},
        {"edit_file", JSONValue::object({{"file_path", "/missing.txt"}, {"old_string", "a"}, {"new_string", "b"}}),
         "Error: File '/missing.txt' not found"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(call(*context, c.tool, c.arguments), c.answer) << c.arguments.jsonString();
    EXPECT_EQ(sideEffects, 0);
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(std::filesystem::exists(outside + "/new.txt"));
    // The missing parent folder must not appear either, so the refusal has to come before any
    // folder is made.
    EXPECT_FALSE(std::filesystem::exists(outside + "/deeper"));

    // A change that goes ahead is noted once and journalled once.
    EXPECT_EQ(call(*context, "write_file", JSONValue::object({{"file_path", "/kept.txt"}, {"content", "x"}})),
              "Successfully wrote to '/kept.txt'");
    // This also gives the zero above its meaning: the handler is connected and does count when a
    // change goes ahead.
    EXPECT_EQ(sideEffects, 1);
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(FileWriteTest, RefusesOfficeFilesAndLinks)
{
    put("/inside.txt", "inside");
    // The link points to a file inside the work folder, so it is refused for being a link and not
    // for leading outside.
    std::filesystem::create_symlink(work + "/inside.txt", work + "/link.txt");
    const std::string write = "Gebruik create_local_document voor Office/PDF. write_file schrijft alleen tekst.";
    const std::string edit = "Gebruik edit_local_document voor Word/PowerPoint; edit_file beschadigt binaire documenten.";
    struct Case {
        std::string tool;
        std::string path;
        std::string answer;
    };
    const std::vector<Case> cases{
        {"write_file", "/report.docx", write},
        {"write_file", "/sheet.XLSX", write},
        {"write_file", "/old.doc", write},
        {"write_file", "/scan.pdf", write},
        {"edit_file", "/slides.pptx", edit},
        {"edit_file", "/budget.xls", edit},
        {"edit_file", "/scan.PDF", edit},
        {"write_file", "/link.txt", "Cannot write to /link.txt because it is a symlink. Symlinks are not allowed."},
    };
    for (const auto& c : cases) {
        // One object carries the fields of both tools, so the table needs only a tool and a path.
        auto arguments = JSONValue::object({{"file_path", c.path}, {"content", "x"}, {"old_string", "x"}, {"new_string", "y"}});
        EXPECT_EQ(call(*context, c.tool, arguments), c.answer) << c.tool << " " << c.path;
        // exists() follows links, so for the link it would report the target, which is there from
        // the start.
        if (c.path != "/link.txt") {
            EXPECT_FALSE(std::filesystem::exists(work + c.path)) << c.path;
        }
    }
    EXPECT_EQ(contents("/inside.txt"), "inside");
    // A write that swapped the link for a regular file would leave the target intact and pass the
    // check above; this one catches it.
    EXPECT_TRUE(std::filesystem::is_symlink(work + "/link.txt"));
}

// Takes root's override of file permissions from this thread while it lives, so that a read-only
// file refuses the thread as it refuses its owner. Nothing to take from another user.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride()
    {
        // When the sets can't be read, active_ stays false and the destructor changes nothing.
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[_LINUX_CAPABILITY_U32S_3];
        std::memcpy(reduced, saved_, sizeof reduced);
        // Only the effective bit is cleared. The permitted set keeps the capability, which is what
        // allows the destructor to raise it again.
        reduced[0].effective &= ~(1U << CAP_DAC_OVERRIDE);
        active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutPermissionOverride()
    {
        // Capabilities belong to a thread, so the object must be destroyed on the thread that
        // created it.
        if (active_) (void)::syscall(SYS_capset, &header_, saved_);
    }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

private:
    // Process id 0 means the calling thread. Version 3 of the interface spreads each set over two
    // 32-bit words, hence the arrays below.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[_LINUX_CAPABILITY_U32S_3]{};
    bool active_ = false;
};

TEST_F(FileWriteTest, ChangesTakeTheTargetsPermissionsAndTheUmask)
{
    // It needs a name: an unnamed temporary would give the capability back at the end of this
    // statement, and root could then write the 0444 files.
    const WithoutPermissionOverride asOwner;
    const std::string denied = std::strerror(EACCES);
    struct Case {
        std::string tool;
        std::string path;
        std::optional<mode_t> existing; // none: the file is new
        mode_t mask;
        std::string answer;
        std::string contents;
        mode_t mode;
    };
    // A new file gets 0666 without the mask bits: 077 gives 0600 and 022 gives 0644. An existing
    // file keeps its mode whatever the mask: 0750 under 077 would become 0700 if the mask were
    // applied.
    const std::vector<Case> cases{
        {"write_file", "/locked.txt", 0444, 022, "Error writing file '/locked.txt': " + denied, "old", 0444},
        {"edit_file", "/locked-edit.txt", 0444, 022, "Error editing file '/locked-edit.txt': " + denied, "old", 0444},
        {"write_file", "/private.txt", std::nullopt, 077, "Successfully wrote to '/private.txt'", "new", 0600},
        {"write_file", "/shared.txt", std::nullopt, 022, "Successfully wrote to '/shared.txt'", "new", 0644},
        {"write_file", "/owner-only.txt", 0600, 022, "Successfully wrote to '/owner-only.txt'", "new", 0600},
        {"edit_file", "/script.sh", 0750, 077, "Successfully replaced 1 occurrence(s) in '/script.sh'", "new", 0750},
    };
    for (const auto& c : cases) {
        if (c.existing) {
            put(c.path, "old");
            // chmod ignores the umask, so the file starts with exactly the mode in the table.
            ASSERT_EQ(::chmod((work + c.path).c_str(), *c.existing), 0);
        }
        // The umask holds for the whole process, so it is changed only around the call and put
        // back before an assertion can leave the test.
        const mode_t previous = ::umask(c.mask);
        const auto answer = call(*context, c.tool,
                                 JSONValue::object({{"file_path", c.path}, {"content", "new"}, {"old_string", "old"}, {"new_string", "new"}}));
        ::umask(previous);
        EXPECT_EQ(answer, c.answer) << c.path;
        EXPECT_EQ(contents(c.path), c.contents) << c.path;
        struct stat status {};
        ASSERT_EQ(::stat((work + c.path).c_str(), &status), 0) << c.path;
        // The mask drops the file type bits from st_mode and keeps the permission and special
        // bits.
        EXPECT_EQ(status.st_mode & 07777, c.mode) << c.path;
    }
}

TEST_F(FileWriteTest, WritesMediaFromBase64)
{
    struct Case {
        std::string path;
        std::string content;
        std::optional<std::string> bytes; // none: the base64 message
    };
    // Line feeds and spaces inside the base64 are skipped, and a data header without a comma
    // yields an empty file. A lone "a" holds just 6 bits, too few for one byte. The PNG bytes
    // carry an explicit length of 6.
    const std::vector<Case> cases{
        {"/logo.png", "data:image/png;base64,iVBO\nRw0K", std::string("\x89PNG\r\n", 6)},
        {"/plain.png", "aGVs bG8=", "hello"},
        {"/header-only.png", "data:image/png;base64", ""},
        {"/broken.png", "a", std::nullopt},
        // Not a media extension: the text itself, no line feed added.
        {"/notes.md", "aGVsbG8=", "aGVsbG8="},
    };
    for (const auto& c : cases) {
        const auto answer = call(*context, "write_file", JSONValue::object({{"file_path", c.path}, {"content", c.content}}));
        if (c.bytes) {
            EXPECT_EQ(answer, "Successfully wrote to '" + c.path + "'") << c.path;
            EXPECT_EQ(contents(c.path), *c.bytes) << c.path;
        } else {
            EXPECT_EQ(answer, "Error writing file '" + c.path + "': the content is not valid base64.");
        }
    }
}

TEST_F(FileWriteTest, EditsAtMostFiftyMegabytes)
{
    const auto sized = [&](const std::string& name, off_t size) {
        put(name, "a");
        // Growing the file fills it with zero bytes, so the single "a" at the start remains the
        // only match.
        ASSERT_EQ(::truncate((work + name).c_str(), size), 0);
    };
    // 50 * 1024 * 1024 is 52,428,800: the limit itself is still accepted, and one byte more is
    // refused.
    sized("/limit.txt", 52'428'800);
    sized("/over.txt", 52'428'801);
    std::filesystem::create_directory(work + "/folder");
    const auto edit = [&](const std::string& path) {
        return call(*context, "edit_file", JSONValue::object({{"file_path", path}, {"old_string", "a"}, {"new_string", "b"}}));
    };
    EXPECT_EQ(edit("/over.txt"), "Error editing file '/over.txt': the file is larger than 50 MB.");
    EXPECT_EQ(edit("/folder"), "Error: File '/folder' not found");
    EXPECT_EQ(edit("/limit.txt"), "Successfully replaced 1 occurrence(s) in '/limit.txt'");
    EXPECT_EQ(std::filesystem::file_size(work + "/limit.txt"), 52'428'800u);
}

TEST_F(FileWriteTest, AnApprovedEditShowsItsLinesOnTheCard)
{
    put("/.envrc", "export A=1\nexport B=2\n");
    // Both are declared before the context because its emit callback refers to them.
    std::vector<std::string> shown;
    std::mutex shownLock;
    auto approving = std::make_shared<ToolContext>(ToolContext::Setup{
        .scope = chat,
        .chatberichtId = "m2",
        .workspace = std::make_shared<const Workspace>(work),
        .store = store,
        .approvals = approvals,
        .emit = [&](AgentEvent event) {
            const auto* command = event.as<AgentEvent::Command>();
            if (!command) return;
            const auto* state = std::get_if<CommandEvent::State>(&command->event.value);
            // Other events and other states of the command are passed over, so the list holds one
            // entry per approval request.
            if (!state || state->command.status != CommandStatus::approval) return;
            {
                const std::lock_guard guard(shownLock);
                shown.push_back(state->command.command);
            }
            const std::lock_guard guard(decidersLock);
            // The decision runs on another thread, so the callback returns without waiting for it.
            // The future is stored because the destructor of a discarded one would block until the
            // task ends. The id is captured by value, since the event ends with the callback.
            deciders.push_back(std::async(std::launch::async, [this, id = state->command.id] {
                approvals->decide(id, ApprovalCenter::Decision{true, std::nullopt});
            }));
        }});
    EXPECT_EQ(call(*approving, "edit_file",
                   JSONValue::object({{"file_path", "/.envrc"}, {"old_string", "export A=1\nexport B=2"}, {"new_string", "export C=3"}})),
              "Successfully replaced 1 occurrence(s) in '/.envrc'");
    // The final line feed is not part of old_string, so it survives the edit.
    EXPECT_EQ(contents("/.envrc"), "export C=3\n");
    const std::lock_guard guard(shownLock);
    EXPECT_EQ(shown, (std::vector<std::string>{"edit_file /.envrc\n- export A=1\n- export B=2\n+ export C=3"}));
}

TEST(EditPreview, MarksOldAndNewLines)
{
    struct Case {
        std::string oldText;
        std::string newText;
        std::string preview;
    };
    // An empty text still shows as one marked line, and a text ending in a line feed gets a last,
    // empty one: "c\n" becomes "+ c" and "+ ".
    const std::vector<Case> cases{
        {"x\ny", "z", "- x\n- y\n+ z"},
        {"", "", "- \n+ "},
        {"a\r\nb", "c\n", "- a\r\nb\n+ c\n+ "},
        {"one", "two\nthree", "- one\n+ two\n+ three"},
    };
    for (const auto& c : cases) EXPECT_EQ(FileBackend::editPreview(c.oldText, c.newText), c.preview) << c.oldText;
}

} // namespace
