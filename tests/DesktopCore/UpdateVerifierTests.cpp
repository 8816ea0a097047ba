/*
 * Runs the update verifier on real archives and signed statements in a temporary folder, and
 * checks the pieces around it: the watched child process, the origin mark, the publisher key and
 * the signed statement. In the fixture, release writes an archive and its statement to two fixed
 * paths, verifier builds an object set up for the same publisher, and outcome reduces the verdict
 * to a string. A release must therefore come before outcome, and a later release replaces the
 * earlier one. Tests vary the conditions by changing the verifier's public members in between.
 */
#include "DesktopCore/Update/UpdateVerifier.h"

#include "DesktopCore/Update/UpdateStatement.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"
#include "support/UpdateRelease.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <regex>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace DesktopCore;
using TestSupport::ArchiveEntry;
using Kind = TestSupport::ArchiveEntry::Kind;

namespace {

constexpr std::string_view identifier = "com.example.korvane";

// An existing file is truncated, so a case can replace what release wrote. The stream is a
// temporary that closes at the end of the statement, so the bytes are written out before the next
// step reads the file.
void writeFile(const std::filesystem::path& file, std::string_view bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

class UpdateVerifierTests : public ::testing::Test {
protected:
    // Declared first because members are initialised in declaration order and the paths below are
    // built from it.
    TestSupport::TemporaryFolder folder{"update-verifier"};
    TestSupport::TestPublisher publisher;
    std::filesystem::path archive = folder.path() / "korvane-1.3.0.tar.xz";
    std::filesystem::path statement = folder.path() / "korvane-1.3.0.tar.xz.sig";
    // Handed to the verifier as its temporaryFolder and not used by the tests for anything else,
    // so whatever remains in it was left by a verification.
    std::filesystem::path privateFolders = folder.folder("private");

    // The running version is fixed at 1.2.0. With the default offer, 1.3.0 is the lowest version
    // accepted; with std::nullopt the running version takes that role. The object is returned by
    // value, so a test can change its members freely.
    UpdateVerifier verifier(std::optional<std::string> offered = "1.3.0") const
    {
        UpdateVerifier made(publisher.key().teamIdentifier(), std::string(identifier), "1.2.0", std::move(offered),
                            publisher.key());
        made.temporaryFolder = privateFolders;
        return made;
    }

    // Writes the archive and a statement signed by `signer` for it (or for `signedBytes`).
    void release(const std::vector<ArchiveEntry>& entries, std::string_view version = "1.3.0",
                 std::string_view platform = "linux", const TestSupport::TestPublisher* signer = nullptr,
                 std::optional<std::string> signedBytes = std::nullopt)
    {
        // The version given to release goes into the signed statement and is independent of the
        // one inside `entries`, so a case can make the two disagree.
        const std::string bytes = TestSupport::archiveBytes(entries);
        writeFile(archive, bytes);
        // The file holds `bytes`, while the signature covers `signedBytes` when that is given; a
        // difference between them stands for an archive changed after signing. A null signer means
        // the fixture's own publisher.
        writeFile(statement, (signer ? *signer : publisher).signArchive(signedBytes.value_or(bytes), version, platform));
    }

    std::string outcome(const UpdateVerifier& made) const
    {
        // On failure the message itself is returned, so tests can tell the refusals apart by
        // comparing with the UpdateMessages constants.
        const auto result = made.verify(archive, statement);
        return result ? std::string("(verified)") : result.error().message;
    }

    // is_empty throws if the folder itself is gone, so the verifier has to remove what it created
    // inside and leave this parent in place.
    bool privateFoldersLeft() const { return !std::filesystem::is_empty(privateFolders); }
};

// `entries` is taken by value, so extending it leaves the caller's list unchanged for the other
// rows of the table.
std::vector<ArchiveEntry> plus(std::vector<ArchiveEntry> entries, const std::vector<ArchiveEntry>& more)
{
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

} // namespace

TEST_F(UpdateVerifierTests, ASignedArchiveOfTheExpectedApplicationPasses)
{
    // The top folder is called korvane-1.3.0 here and plain korvane in the next release; both
    // pass, so its name is not tied to the version.
    release(TestSupport::applicationEntries("korvane-1.3.0", identifier, "1.3.0"));
    EXPECT_EQ(outcome(verifier()), "(verified)");
    EXPECT_FALSE(privateFoldersLeft()) << "the private folder is removed after success too";

    // A version equal to the running one passes when nothing newer was offered.
    release(TestSupport::applicationEntries("korvane", identifier, "1.2.0"), "1.2.0");
    EXPECT_EQ(outcome(verifier(std::nullopt)), "(verified)");
}

TEST_F(UpdateVerifierTests, EachRefusalCarriesItsOwnMessageAndLeavesNoFolder)
{
    // A second publisher has its own key and with it another team identifier, which serves both
    // the foreign signature and the foreign key rows.
    const TestSupport::TestPublisher stranger;
    // The lambdas in the table capture this list by reference, so it must live until the loop has
    // run them.
    const auto app = TestSupport::applicationEntries("korvane", identifier, "1.3.0");
    const std::string cannotOpen(UpdateMessages::cannotOpen);
    const std::string notOne(UpdateMessages::notOneApplication);
    const std::string notSigned(UpdateMessages::archiveNotSigned);
    const std::string unexpected(UpdateMessages::unexpectedApplication);
    // `prepare` writes the files and `adjust` edits the verifier made afterwards; a row that needs
    // no change to the verifier passes `none`.
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::function<void(UpdateVerifier&)> adjust;
        std::string expected;
    };
    const auto none = [](UpdateVerifier&) {};
    // Each prepare calls release first, so a statement removed or overwritten by one row is back
    // for the next. Where a row tests the application, its statement is signed for the same
    // version, so the signature does not hide the later check. The row signed for 1.4.0 does the
    // reverse: the signature is valid, but the archive holds 1.3.0. For the age rows, 1.1.9 is
    // below the running 1.2.0, and 1.2.5 is above it but below the offered 1.3.0.
    const Case cases[] = {
        {"signed with another key", [&] { release(app, "1.3.0", "linux", &stranger); }, none, notSigned},
        {"archive changed after signing", [&] { release(app, "1.3.0", "linux", nullptr, "other bytes"); }, none, notSigned},
        {"signed for another platform", [&] { release(app, "1.3.0", "darwin"); }, none, notSigned},
        {"statement missing", [&] { release(app); std::filesystem::remove(statement); }, none, notSigned},
        {"statement of another version", [&] { release(app, "1.4.0"); }, none,
         std::string(UpdateMessages::applicationNotSigned)},
        {"no publisher key", [&] { release(app); }, [](UpdateVerifier& v) { v.publisherKey.reset(); },
         std::string(UpdateMessages::publisherUnknown)},
        {"a key of another team", [&] { release(app); }, [&](UpdateVerifier& v) { v.publisherKey = stranger.key(); },
         std::string(UpdateMessages::publisherUnknown)},
        {"a malformed team identifier", [&] { release(app); }, [](UpdateVerifier& v) { v.teamIdentifier = "abc"; },
         std::string(UpdateMessages::publisherUnknown)},
        {"an identifier with an underscore", [&] { release(app); },
         [](UpdateVerifier& v) { v.bundleIdentifier = "com.example_korvane"; }, std::string(UpdateMessages::publisherUnknown)},
        {"not an archive", [&] { release({}); writeFile(archive, "plain text");
                                 // The statement is signed for exactly these bytes, so the
                                 // signature check passes and the refusal comes from opening the
                                 // archive.
                                 writeFile(statement, publisher.signArchive("plain text", "1.3.0", "linux")); },
         none, cannotOpen},
        {"larger unpacked than allowed", [&] { release(app); }, [](UpdateVerifier& v) { v.limits.maximumBytes = 16; },
         cannotOpen},
        {"more entries than allowed", [&] { release(app); }, [](UpdateVerifier& v) { v.limits.maximumEntries = 3; },
         cannotOpen},
        {"a link leading out", [&] { release(plus(app, {{Kind::link, "korvane/etc", "../../../etc"}})); }, none, cannotOpen},
        {"an absolute link", [&] { release(plus(app, {{Kind::link, "korvane/etc", "/etc"}})); }, none, cannotOpen},
        {"a dot-dot path", [&] { release(plus(app, {{Kind::file, "korvane/../../escaped", "x"}})); }, none, cannotOpen},
        {"an absolute path", [&] { release(plus(app, {{Kind::file, "/tmp/korvane-escaped", "x"}})); }, none, cannotOpen},
        {"a hard link", [&] { release(plus(app, {{Kind::hardLink, "korvane/again", "korvane/bin/korvane"}})); }, none,
         cannotOpen},
        {"a FIFO", [&] { release(plus(app, {{Kind::fifo, "korvane/pipe", ""}})); }, none, cannotOpen},
        {"a setuid program", [&] { release(plus(app, {{Kind::file, "korvane/bin/helper", "x", 04755}})); }, none, cannotOpen},
        {"two applications",
         [&] { release(plus(app, TestSupport::applicationEntries("korvane-copy", identifier, "1.3.0"))); }, none, notOne},
        {"no application", [&] { release({{Kind::folder, "korvane", "", 0755}, {Kind::file, "korvane/readme", "x"}}); }, none,
         notOne},
        {"an application that is a link",
         [&] { release(plus(TestSupport::applicationEntries("inner/korvane", identifier, "1.3.0"),
                            {{Kind::link, "korvane", "inner/korvane"}})); },
         none, notOne},
        {"another identifier", [&] { release(TestSupport::applicationEntries("korvane", "com.example.other", "1.3.0")); },
         none, unexpected},
        {"a two-part version", [&] { release(TestSupport::applicationEntries("korvane", identifier, "2.1"), "2.1"); }, none,
         unexpected},
        {"a version with a v", [&] { release(TestSupport::applicationEntries("korvane", identifier, "v2.1.0"), "v2.1.0"); },
         none, unexpected},
        {"older than running", [&] { release(TestSupport::applicationEntries("korvane", identifier, "1.1.9"), "1.1.9"); },
         [](UpdateVerifier& v) { v.offeredVersion.reset(); }, std::string(UpdateMessages::olderVersion)},
        {"newer than running but older than offered",
         [&] { release(TestSupport::applicationEntries("korvane", identifier, "1.2.5"), "1.2.5"); }, none,
         std::string(UpdateMessages::olderVersion)},
    };
    for (const auto& c : cases) {
        c.prepare();
        // A new verifier per row keeps an adjustment, such as the limit of 16 bytes, from carrying
        // over into the next one.
        auto made = verifier();
        c.adjust(made);
        EXPECT_EQ(outcome(made), c.expected) << c.name;
        EXPECT_FALSE(privateFoldersLeft()) << c.name;
    }
    // A check on the private folder alone would not notice a file unpacked to an absolute path, so
    // that place is looked at separately.
    EXPECT_FALSE(std::filesystem::exists("/tmp/korvane-escaped"));
}

// The other tests compare against the same constants the verifier uses and would not notice an
// altered text, so the wording is pinned here literally.
TEST_F(UpdateVerifierTests, TheDistinctMessagesAreThoseOfTheUpdatePath)
{
    const std::string_view messages[] = {UpdateMessages::publisherUnknown,    UpdateMessages::archiveNotSigned,
                                         UpdateMessages::cannotOpen,          UpdateMessages::notOneApplication,
                                         UpdateMessages::applicationNotSigned, UpdateMessages::unexpectedApplication,
                                         UpdateMessages::olderVersion,        UpdateMessages::cannotMark};
    EXPECT_EQ(messages[0], "De uitgever van deze app is niet vast te stellen; de update kan niet worden gecontroleerd.");
    EXPECT_EQ(messages[1], "Het updatebestand is niet ondertekend door de uitgever van deze app.");
    EXPECT_EQ(messages[2], "Het updatebestand kan niet worden geopend om het te controleren.");
    EXPECT_EQ(messages[3], "Het updatebestand bevat niet precies één app.");
    EXPECT_EQ(messages[4], "De app in het updatebestand is niet ondertekend door de uitgever van deze app.");
    EXPECT_EQ(messages[5], "De app in het updatebestand is niet de verwachte app.");
    EXPECT_EQ(messages[6], "Het updatebestand bevat een oudere versie dan verwacht.");
    EXPECT_EQ(messages[7], "Het updatebestand kan niet als download worden gemarkeerd.");
}

TEST_F(UpdateVerifierTests, AHangingUnpackIsKilledByTheWatchdog)
{
    release(TestSupport::applicationEntries("korvane", identifier, "1.3.0"));
    // Declared before the verifier because the replaced unpack step uses it by reference.
    ManualClock clock;
    auto made = verifier();
    // Replaces the unpack step alone; the signature is still checked, which is why a valid release
    // is written first.
    made.unpack = [&](const std::filesystem::path&, const std::filesystem::path&) {
        // pause returns after a handled signal, hence the loop. The return after it is not reached
        // but gives the lambda its bool result.
        return UpdateArchive::runInWatchedChild([] {
            while (true) pause();
            return true;
        }, clock);
    };
    // verify blocks until the child ends, so it runs on another thread while this one moves the
    // clock.
    auto result = std::async(std::launch::async, [&] { return outcome(made); });
    // Time may move once the watchdog is asleep. Advancing earlier could pass before it has set
    // its deadline, and the steps below would then not add up to the full wait.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(UpdateArchive::watchdog - std::chrono::seconds(1));
    ASSERT_TRUE(clock.waitForSleepers(1)) << "the watchdog waits on until its full time";
    // The two steps together equal the watchdog time exactly, so the child must be killed when the
    // limit is reached, not some time after it.
    clock.advance(std::chrono::seconds(1));
    // get waits for verify to finish, including its clean-up, so the folder check after it does
    // not race with the other thread.
    EXPECT_EQ(result.get(), UpdateMessages::cannotOpen);
    EXPECT_FALSE(privateFoldersLeft());
}

TEST(UpdateArchiveTests, AWatchedChildReportsItsOwnOutcome)
{
    // The clock is not advanced in this test, so the watchdog's time does not run out and both
    // results come from the child.
    ManualClock clock;
    EXPECT_TRUE(UpdateArchive::runInWatchedChild([] { return true; }, clock));
    EXPECT_FALSE(UpdateArchive::runInWatchedChild([] { return false; }, clock));
    EXPECT_EQ(clock.sleeperCount(), 0u) << "the watchdog ends with the child";
}

TEST(UpdateVerifierMarkTests, TheOriginIsWrittenAndReadBack)
{
    const TestSupport::TemporaryFolder folder("update-mark");
    const auto file = folder.path() / "korvane.tar.xz";
    writeFile(file, "archive");
    const std::string source = "https://storage.example.com/bucket/desktop/korvane.tar.xz";
    ASSERT_TRUE(UpdateVerifier::markAsDownload(file, source));
    std::array<char, 256> value{};
    const auto length = getxattr(file.c_str(), "user.xdg.origin.url", value.data(), value.size());
    // markAsDownload has already reported success by this point, so a file system without user
    // attributes must not count as an error there. errno is read before another call can change
    // it.
    if (length < 0 && errno == ENOTSUP) GTEST_SKIP() << "the temporary folder's file system has no user attributes";
    // getxattr does not add a terminating NUL, so the length decides where the value ends. A
    // failure gives -1, which is raised to 0 and leads to a mismatch instead of a huge size.
    EXPECT_EQ(std::string(value.data(), static_cast<std::size_t>(std::max<ssize_t>(length, 0))), source);

    const auto missing = UpdateVerifier::markAsDownload(folder.path() / "absent", source);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, std::strerror(ENOENT)) << "the platform's error passes unchanged";
}

TEST(PublisherKeyTests, TheTeamIdentifierIsDerivedFromTheKey)
{
    const TestSupport::TestPublisher first;
    const TestSupport::TestPublisher second;
    const std::regex form("^[A-Z0-9]{10}$");
    EXPECT_TRUE(std::regex_match(first.key().teamIdentifier(), form)) << first.key().teamIdentifier();
    EXPECT_NE(first.key().teamIdentifier(), second.key().teamIdentifier());
    // Going out to PEM and back must give an equal key, so neither form loses anything that the
    // comparison looks at.
    const auto fromPEM = PublisherKey::fromPEM(first.publicKeyPEM());
    ASSERT_TRUE(fromPEM);
    EXPECT_EQ(*fromPEM, first.key());
    // The characters are valid base64 and the PEM frame is complete, so the refusal has to come
    // from the contents.
    EXPECT_FALSE(PublisherKey::fromPEM("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"));
    EXPECT_FALSE(PublisherKey::fromBase64("AAAA")) << "too short for a key";
}

TEST(PublisherKeyTests, OnlyAFileNobodyElseCanChangeIsTrusted)
{
    const TestSupport::TestPublisher publisher;
    const TestSupport::TemporaryFolder folder("update-key");
    const auto keys = std::filesystem::path(folder.folder("share"));
    const auto file = keys / "update-publisher.pem";
    writeFile(file, publisher.publicKeyPEM());
    // Files made by the test belong to the user running it, so that user is the owner to expect.
    const auto owner = static_cast<unsigned>(getuid());
    struct Case {
        const char* name;
        std::function<void()> change;
        bool trusted;
    };
    // The rows build on each other and must stay in this order. The second changes just the file
    // and relies on the folder mode set by the first; the third restores the file before opening
    // up the folder; the fourth restores the folder and then moves the key behind a link. chmod is
    // used because, unlike file creation, it is not affected by the umask.
    const Case cases[] = {
        {"owner-only writes", [&] { chmod(file.c_str(), 0644); chmod(keys.c_str(), 0755); }, true},
        {"a group-writable file", [&] { chmod(file.c_str(), 0664); }, false},
        {"a world-writable folder above", [&] { chmod(file.c_str(), 0644); chmod(keys.c_str(), 0777); }, false},
        {"a link in its place", [&] { chmod(keys.c_str(), 0755); std::filesystem::rename(file, keys / "real.pem");
                                      std::filesystem::create_symlink(keys / "real.pem", file); }, false},
    };
    for (const auto& c : cases) {
        c.change();
        EXPECT_EQ(PublisherKey::readProtectedFile(file, owner, folder.path()).has_value(), c.trusted) << c.name;
    }
    // After the last row real.pem is a regular file with mode 0644 in a 0755 folder, so the owner
    // is the one thing that does not fit.
    EXPECT_FALSE(PublisherKey::readProtectedFile(keys / "real.pem", owner + 1, folder.path())) << "another owner";
}

TEST(PublisherKeyTests, ThePrefixIsComparedByWholeComponents)
{
    struct Case {
        const char* program;
        const char* prefix;
        bool inside;
    };
    // "/opt/korvane-old" begins with the text "/opt/korvane" but is another folder, so comparing
    // characters would be wrong. The dot-dot row resolves to /opt/elsewhere/bin/korvane, outside
    // the prefix. A slash at the end of the prefix makes no difference.
    const Case cases[] = {
        {"/opt/korvane/bin/korvane", "/opt/korvane", true},
        {"/opt/korvane/bin/korvane", "/opt/korvane/", true},
        {"/opt/korvane-old/bin/korvane", "/opt/korvane", false},
        {"/opt/korvane/../elsewhere/bin/korvane", "/opt/korvane", false},
        {"/usr/bin/korvane", "/usr/local", false},
        {"/usr/local/bin/korvane", "/", true},
        {"bin/korvane", "/usr/local", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isInsidePrefix(c.program, c.prefix), c.inside) << c.program << " in " << c.prefix;
}

TEST(UpdateStatementTests, OnlyTheExactSignedFormIsRead)
{
    const TestSupport::TestPublisher publisher;
    const UpdateStatement statement{std::string(128, 'a'), "1.3.0", "linux"};
    const std::string signedFile = publisher.sign(statement);
    // A refusal yields no statement and cannot equal the expected one, so this line checks both
    // acceptance and every field.
    EXPECT_EQ(UpdateStatement::readSigned(signedFile, publisher.key()), statement);
    const std::string signature = signedFile.substr(signedFile.rfind("signature="));
    // The first three rows damage a valid file after signing. The last is signed properly by the
    // publisher, but the line break inside the platform field adds a second platform line; it must
    // be refused for its form, as its signature is valid.
    const std::pair<const char*, std::string> refused[] = {
        {"a changed field", std::string(signedFile).replace(signedFile.find("1.3.0"), 5, "9.3.0")},
        {"an added line", signedFile + "extra=1\n"},
        {"no signature", signedFile.substr(0, signedFile.rfind("signature="))},
        {"a second platform line signed", publisher.sign({std::string(128, 'a'), "1.3.0", "linux\nplatform=darwin"})},
    };
    for (const auto& [name, text] : refused) EXPECT_FALSE(UpdateStatement::readSigned(text, publisher.key())) << name;
}
