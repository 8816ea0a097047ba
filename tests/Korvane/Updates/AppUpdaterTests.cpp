#include "Korvane/Updates/AppUpdater.h"

#include "DesktopCore/HttpClient.h"
#include "DesktopCore/Update/UpdateArchive.h"
#include "Korvane/KorvaneTests.h"
#include "support/ManualClock.h"
#include "support/ServingThread.h"
#include "support/TemporaryFolder.h"
#include "support/TestCertificates.h"
#include "support/UpdateRelease.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include <unistd.h>

using namespace Korvane;
using State = AppUpdater::State;
using KorvaneTests::processEventsUntil;
using TestSupport::ArchiveEntry;

namespace {

constexpr std::string_view identifier = "com.example.korvane";
// Must equal the path part of folderURL() plus the file name that manifest() writes; otherwise the
// updater would ask for a path the server has no file for and get a 404.
constexpr const char* archivePath = "/bucket/desktop/korvane-1.3.0.tar.xz";

// The release folder of the tests: HTTPS on loopback, under a certificate authority of its own.
class ReleaseServer {
public:
    explicit ReleaseServer(const std::filesystem::path& folder)
        : authority((folder / "authority.pem").string()),
          server(authority.serverCertificate(), authority.serverKey())
    {
        // The lock is held while the maps are read, because tests change them from their own
        // thread.
        server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(mutex);
            // Counted before the lookup, so requests that end in a 404 or a redirect count as
            // well.
            ++requests[request.path];
            // Files are looked up before redirects, so a redirect takes effect only for a path
            // that also has a file. A test that wants a 302 must leave the file in place.
            const auto found = files.find(request.path);
            if (found == files.end()) {
                response.status = 404;
                return;
            }
            if (const auto redirect = redirects.find(request.path); redirect != redirects.end()) {
                response.status = 302;
                response.set_header("Location", redirect->second);
                return;
            }
            if (request.path == stalledPath) {
                // Sends two MiB, then holds the stream until the test lets it go.
                const std::string head = found->second.substr(0, 2 * 1024 * 1024);
                // The size and the head are copied while the lock is held; after the unlock the
                // map entry may be replaced, so the provider works from copies only.
                const auto total = found->second.size();
                lock.unlock();
                // The full size is announced although only the head is ever sent. For five MiB the
                // client is told 5242880 bytes, receives 2097152, and then waits for the rest.
                response.set_content_provider(total, "application/octet-stream",
                                              [this, head](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                                  // The provider is called again with the offset
                                                  // reached so far, so a partly sent head continues
                                                  // where it stopped. Once the offset equals the
                                                  // head's size, the call falls through to the wait.
                                                  if (offset < head.size())
                                                      return sink.write(head.data() + offset, head.size() - offset);
                                                  std::unique_lock hold(mutex);
                                                  // The limit of 30 seconds keeps a test that never
                                                  // lets go from blocking the server's thread for
                                                  // good. The false that follows ends the response
                                                  // short of its announced size.
                                                  released.wait_for(hold, std::chrono::seconds(30), [this] { return release; });
                                                  return false;
                                              });
                return;
            }
            response.set_content(found->second, "application/octet-stream");
        });
        // Started last, once the handler is registered, so no request can arrive before there is
        // something to answer it.
        serving = std::make_unique<TestSupport::ServingThread>(server);
    }
    // The order matters: the flag is set under the lock, the waiters are woken, and only then is
    // the server taken down. Without the wake-up, a stalled stream could hold its thread for the
    // rest of its 30 seconds.
    ~ReleaseServer()
    {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
        serving.reset();
    }

    std::string folderURL() const { return "https://127.0.0.1:" + std::to_string(serving->port()) + "/bucket/desktop/"; }
    // Indexing the map creates a zero entry for a path that was never requested, so the answer is
    // then 0. That insertion is also why the method is not const and needs the lock.
    int requestsFor(const std::string& path)
    {
        std::lock_guard lock(mutex);
        return requests[path];
    }
    // Takes the mutex itself, and the mutex is not recursive: a caller that already holds it must
    // write to the map directly instead.
    void put(const std::string& path, std::string bytes)
    {
        std::lock_guard lock(mutex);
        files[path] = std::move(bytes);
    }

    // Declared before the server because members are initialised in this order and the server is
    // built from this certificate and key.
    TestSupport::TestCertificates authority;
    httplib::SSLServer server;
    // Guards the maps and the release flag, which the server's threads and the test's thread both
    // use.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> redirects;
    std::map<std::string, int> requests;
    std::string stalledPath;
    std::unique_ptr<TestSupport::ServingThread> serving;
};

// Builds a manifest with a single platform and architecture. The file name in the URL stays the
// same whatever version is passed, and without a size the field is left out altogether rather than
// written as null.
std::string manifest(const std::string& folder, const std::string& version, const std::string& sha512,
                     std::optional<std::int64_t> size = std::nullopt)
{
    return R"({"version": ")" + version + R"(", "releaseDate": "2024-06-01", "platforms": {"linux": {"architectures": {"x64": {"url": ")" +
           folder + R"(korvane-1.3.0.tar.xz", "sha512": ")" + sha512 + "\"" +
           (size ? ", \"size\": " + std::to_string(*size) : std::string()) + "}}}}}";
}

class AppUpdaterTests : public ::testing::Test {
protected:
    AppUpdaterTests() { KorvaneTests::coreApplication(); }

    // Comes first because the server, the defaults and the temporary folder all take their paths
    // from it; being first, it is also destroyed last.
    TestSupport::TemporaryFolder folder{"app-updater"};
    ReleaseServer server{folder.path()};
    TestSupport::TestPublisher publisher;
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    std::shared_ptr<DesktopCore::UserDefaults> defaults =
        std::make_shared<DesktopCore::UserDefaults>(folder.path() / "config" / "defaults.json");
    std::filesystem::path temporary = folder.folder("tmp");
    // This and the policy are read through callbacks, so a change reaches an updater that already
    // exists. The variable below is copied by environment() and must be set before that call.
    std::string running = "1.2.0";
    ManagedPolicy::UpdateMode policy = ManagedPolicy::UpdateMode::notify;
    std::optional<std::string> variable;
    std::vector<std::filesystem::path> opened;
    int terminations = 0;

    // Makes a fresh environment from the fixture's present values, for a test to adjust before it
    // builds an updater. Several callbacks capture the fixture, so no updater may outlive it.
    AppUpdater::Environment environment()
    {
        AppUpdater::Environment made;
        made.clock = clock;
        made.certificateAuthorities = server.authority.authorityFile();
        made.defaults = defaults;
        made.runningVersion = [this] { return running; };
        made.updateFolder = server.folderURL();
        made.updatePolicy = [this] { return policy; };
        // Lies outside the installation prefix, so start() leaves automatic checks disabled unless
        // the variable is "1". A test of the schedule therefore has to set the variable.
        made.program = "/opt/elsewhere/bin/korvane";
        made.installationPrefix = "/opt/korvane";
        made.updateChecksVariable = variable;
        // Returns the key followed by its parameters instead of a translation, so a test can
        // compare exactly which text was asked for and with what. A key without parameters comes
        // back unchanged.
        made.text = [](std::string_view key, const TranslationParameters& parameters) {
            std::string text(key);
            for (const auto& [name, value] : parameters) text += " " + name + "=" + value;
            return text;
        };
        made.applicationIdentifier = std::string(identifier);
        made.publisherKey = publisher.key();
        made.temporaryFolder = temporary;
        // Records the file and reports success, so no desktop program is started and a test can
        // tell whether an archive got this far.
        made.openFile = [this](const std::filesystem::path& file) -> std::expected<void, std::string> {
            opened.push_back(file);
            return {};
        };
        made.terminate = [this] { ++terminations; };
        return made;
    }

    // Serves a release of these entries, signed for `version`, offered as 1.3.0.
    void serveRelease(const std::vector<ArchiveEntry>& entries, const std::string& version = "1.3.0",
                      const TestSupport::TestPublisher* signer = nullptr, std::optional<std::int64_t> size = std::nullopt)
    {
        // The digest and the signature are both made from these same bytes, so a release with bad
        // contents still passes the digest check and is refused for its contents. The version goes
        // into the signature only; the manifest keeps offering 1.3.0. Without a signer, the
        // fixture's own publisher signs.
        const std::string archive = TestSupport::archiveBytes(entries);
        server.put(archivePath, archive);
        server.put(std::string(archivePath) + ".sig", (signer ? *signer : publisher).signArchive(archive, version, "linux"));
        server.put("/bucket/desktop/version.json", manifest(server.folderURL(), "1.3.0", TestSupport::sha512Hex(archive), size));
    }

    void serveGoodRelease() { serveRelease(TestSupport::applicationEntries("korvane-1.3.0", identifier, "1.3.0")); }

    // Runs one check and pumps events until its completion callback has come. A failed assertion
    // here returns from this helper only, so the calling test goes on and should assert the state
    // it needs.
    static void checkAndWait(AppUpdater& updater, bool userInitiated = true)
    {
        // Shared, not on this frame: a check that outlasts a failed wait must not write to a returned frame.
        auto done = std::make_shared<bool>(false);
        updater.check(userInitiated, [done] { *done = true; });
        ASSERT_TRUE(processEventsUntil([&] { return *done; }));
    }

    // True for any state but downloading, whether the installation succeeded, failed or was
    // cancelled. It means something only after downloadAndInstall(), which enters the downloading
    // state before it returns; the caller must still check which state was reached.
    static bool installFinished(const AppUpdater& updater)
    {
        return updater.state() != State::downloading;
    }

    bool temporaryIsEmpty() const { return std::filesystem::is_empty(temporary); }
};

} // namespace

TEST_F(AppUpdaterTests, AWholeUpdateOpensTheVerifiedArchiveAndQuitsTwoSecondsLater)
{
    serveGoodRelease();
    AppUpdater updater(environment());
    checkAndWait(updater);
    EXPECT_EQ(updater.state(), State::available);
    EXPECT_EQ(updater.latestVersion(), "1.3.0");
    EXPECT_EQ(updater.releaseDate(), "2024-06-01");
    ASSERT_TRUE(updater.release());
    EXPECT_EQ(updater.release()->url, server.folderURL() + "korvane-1.3.0.tar.xz");

    updater.downloadAndInstall();
    // No event has been processed since the call, so this shows that the state changes at once and
    // not with the first answer from the server.
    EXPECT_EQ(updater.state(), State::downloading);
    ASSERT_TRUE(processEventsUntil([&] { return installFinished(updater); }));
    ASSERT_EQ(updater.state(), State::installerOpened) << updater.error().value_or("");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].filename(), "korvane-1.3.0.tar.xz");
    EXPECT_TRUE(std::filesystem::exists(opened[0])) << "the opened archive stays for the desktop's handler";
    EXPECT_EQ(updater.progress(), std::nullopt);
    // The version is stored when the archive is opened, so that a later start can compare it with
    // the version then running.
    EXPECT_EQ(defaults->string(AppUpdater::pendingVersionKey), "1.3.0");

    // Advancing before the quit delay has begun to sleep would move the time too early, and the
    // delay would then count from the later moment.
    ASSERT_TRUE(clock->waitForSleepers(1));
    // Stops one millisecond short of the delay. A sleeper that is still there shows that the delay
    // has not run out; the last millisecond then has to end it.
    clock->advance(AppUpdater::quitDelay - std::chrono::milliseconds(1));
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_EQ(terminations, 0);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(processEventsUntil([&] { return terminations == 1; }));
}

TEST_F(AppUpdaterTests, ABusyApplicationStaysOpenAfterTheInstallerOpened)
{
    serveGoodRelease();
    AppUpdater updater(environment());
    checkAndWait(updater);
    updater.downloadAndInstall();
    ASSERT_TRUE(processEventsUntil([&] { return installFinished(updater); }));
    ASSERT_EQ(updater.state(), State::installerOpened);
    // When the application stays open, nothing else marks the end of the delay, so the question
    // itself is what the test waits for.
    bool asked = false;
    // Set only after the installer has opened. Set earlier, it would make the installation itself
    // refuse and the quit delay would never begin.
    updater.setIsBusy([&] {
        asked = true;
        return true;
    });
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(AppUpdater::quitDelay);
    ASSERT_TRUE(processEventsUntil([&] { return asked; }));
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(updater.state(), State::installerOpened);
}

TEST_F(AppUpdaterTests, EveryFailedInstallationShowsItsErrorAndLeavesNothing)
{
    const auto app = TestSupport::applicationEntries("korvane-1.3.0", identifier, "1.3.0");
    // A publisher with a key of its own: its signature is well formed but does not belong to the
    // key the updater is given.
    const TestSupport::TestPublisher stranger;
    // Shared by the refusals that come from verifying the archive; failures of transfer, size,
    // digest and opening have texts of their own.
    const std::string refused = "LOCAL.DESKTOP.UPDATE.ERROR";
    // Each case changes one thing in a good release or in the environment, so the error can be
    // traced to that change. A case that hangs also needs the clock moved on before it can end.
    struct Case {
        std::string name;
        std::function<void()> serve;
        std::function<void(AppUpdater::Environment&)> adjust;
        std::string expected;
        bool hangs = false;
    };
    const auto none = [](AppUpdater::Environment&) {};
    const Case cases[] = {
        {"a redirected archive", [&] { serveGoodRelease(); server.redirects[archivePath] = "https://example.com/x"; }, none,
         "Downloaden van de update is mislukt (302)."},
        {"a missing statement", [&] { serveGoodRelease(); server.files.erase(std::string(archivePath) + ".sig"); }, none,
         "Downloaden van de update is mislukt (404)."},
        {"more bytes than allowed",
         [&] {
             serveGoodRelease();
             // Only the archive is replaced. Its digest no longer matches the manifest either, so
             // the expected text also shows that the size is judged before the digest.
             server.put(archivePath, std::string(3 * 1024 * 1024 + 10, 'x'));
         },
         [](AppUpdater::Environment& e) { e.maximumDownloadSize = 2 * 1024 * 1024; }, "Het updatebestand is groter dan toegestaan."},
        {"exactly the limit and a short remainder: on to the digest and the verification",
         [&] {
             // The digest and the signature are made for these very bytes, so neither can cause
             // the refusal: a run of one letter is simply no archive.
             const std::string bytes(2 * 1024 * 1024 + 10, 'x');
             server.put(archivePath, bytes);
             server.put(std::string(archivePath) + ".sig", publisher.signArchive(bytes, "1.3.0", "linux"));
             server.put("/bucket/desktop/version.json", manifest(server.folderURL(), "1.3.0", TestSupport::sha512Hex(bytes)));
         },
         [](AppUpdater::Environment& e) { e.maximumDownloadSize = 2 * 1024 * 1024; }, refused},
        {"a digest that differs",
         [&] {
             // A SHA-512 digest is 64 bytes, or 128 hexadecimal digits. This value has the right
             // length and form, so what fails is the comparison and not the reading of the
             // manifest.
             serveGoodRelease();
             server.put("/bucket/desktop/version.json", manifest(server.folderURL(), "1.3.0", std::string(128, 'a')));
         },
         none, "De checksum van de gedownloade update klopt niet."},
        {"another publisher", [&] { serveRelease(app, "1.3.0", &stranger); }, none, refused},
        {"no publisher key", [&] { serveGoodRelease(); }, [](AppUpdater::Environment& e) { e.publisherKey.reset(); }, refused},
        {"two applications",
         [&] {
             auto both = app;
             const auto second = TestSupport::applicationEntries("korvane-copy", identifier, "1.3.0");
             both.insert(both.end(), second.begin(), second.end());
             serveRelease(both);
         },
         none, refused},
        {"a link leading out",
         [&] {
             auto linked = app;
             // Seen from the folder that holds the link, the first step up reaches the top of the
             // unpacked tree and the second leaves it.
             linked.push_back({ArchiveEntry::Kind::link, "korvane-1.3.0/etc", "../../etc"});
             serveRelease(linked);
         },
         none, refused},
        {"an older version inside",
         [&] { serveRelease(TestSupport::applicationEntries("korvane", identifier, "1.2.5"), "1.2.5"); }, none, refused},
        {"a hanging unpack",
         [&] { serveGoodRelease(); },
         [this](AppUpdater::Environment& e) {
             // The child never ends by itself, and the loop keeps it waiting even if a signal
             // handler makes pause() return. The watchdog sleeps on the manual clock, so the test
             // decides when its time is up.
             e.unpack = [clock = clock](const std::filesystem::path&, const std::filesystem::path&) {
                 return DesktopCore::UpdateArchive::runInWatchedChild([] {
                     while (true) pause();
                     return true;
                 }, *clock);
             };
         },
         refused, true},
        {"an archive the desktop cannot open", [&] { serveGoodRelease(); },
         [](AppUpdater::Environment& e) {
             e.openFile = [](const std::filesystem::path&) -> std::expected<void, std::string> {
                 // This text is expected to reach the user unchanged, and the archive, already
                 // verified by then, still has to be removed.
                 return std::unexpected("no handler for this file");
             };
         },
         "no handler for this file"},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(server.mutex);
            server.redirects.clear();
        }
        {
            // Stays unlocked: the serve functions go through put(), which takes this mutex itself,
            // so locking it here would deadlock.
            std::unique_lock lock(server.mutex, std::defer_lock);
            c.serve();
        }
        auto made = environment();
        c.adjust(made);
        AppUpdater updater(made);
        checkAndWait(updater);
        // The check has to succeed in every case, so that what follows is a failure of the
        // installation and not of the offer.
        ASSERT_EQ(updater.state(), State::available) << c.name << ": " << updater.error().value_or("");
        updater.downloadAndInstall();
        if (c.hangs) {
            // The watchdog must already be asleep, or the advance would pass before it starts and
            // the installation would hang.
            ASSERT_TRUE(clock->waitForSleepers(1)) << c.name;
            clock->advance(DesktopCore::UpdateArchive::watchdog);
        }
        ASSERT_TRUE(processEventsUntil([&] { return installFinished(updater); })) << c.name;
        EXPECT_EQ(updater.state(), State::error) << c.name;
        EXPECT_EQ(updater.error(), c.expected) << c.name;
        EXPECT_EQ(updater.progress(), std::nullopt) << c.name;
        EXPECT_TRUE(temporaryIsEmpty()) << c.name << ": a failed installation leaves no file";
        // The defaults are shared by the cases, so a version stored by any one of them would show
        // up here.
        EXPECT_FALSE(defaults->value(AppUpdater::pendingVersionKey).has_value()) << c.name;
    }
    EXPECT_TRUE(opened.empty()) << "no refused archive reached the desktop";
}

TEST_F(AppUpdaterTests, ChecksReportTheirFailuresAndKeepTheLastOffer)
{
    serveGoodRelease();
    AppUpdater updater(environment());
    checkAndWait(updater);
    ASSERT_EQ(updater.state(), State::available);
    // Kept for comparison: a single updater goes through all the cases below, and each failed
    // check must leave this offer as it was.
    const auto offer = updater.release();
    struct Case {
        const char* name;
        std::function<void()> serve;
        std::string expected;
    };
    const Case cases[] = {
        {"a redirected manifest", [&] { server.redirects["/bucket/desktop/version.json"] = "https://example.com/v.json"; },
         "Versiecontrole mislukt (302)."},
        {"a missing manifest", [&] { server.files.erase("/bucket/desktop/version.json"); }, "Versiecontrole mislukt (404)."},
        {"a manifest that is no JSON", [&] { server.files["/bucket/desktop/version.json"] = "<html>"; },
         "Het versiemanifest bevat geen geldige versie."},
    };
    for (const auto& c : cases) {
        {
            // Here the lock is held around the serve function, because these cases write to the
            // maps directly and do not call put().
            std::lock_guard lock(server.mutex);
            server.redirects.clear();
            c.serve();
        }
        checkAndWait(updater);
        EXPECT_EQ(updater.state(), State::error) << c.name;
        EXPECT_EQ(updater.error(), c.expected) << c.name;
        EXPECT_EQ(updater.release(), offer) << c.name;
        EXPECT_EQ(updater.latestVersion(), "1.3.0") << c.name;
        updater.downloadAndInstall();
        EXPECT_EQ(updater.state(), State::downloading) << c.name << ": an earlier offer stays installable";
        // Cancelling takes the updater out of the downloading state, so the next case can run its
        // check.
        updater.cancelDownload();
        ASSERT_TRUE(processEventsUntil([&] { return installFinished(updater); }));
    }

    // A transfer that fails tells the HTTP client's own description of the failure, here a server whose
    // certificate the system does not trust; a build without an update folder gets no HTTP answer at all.
    DesktopCore::HttpRequest manifestRequest;
    manifestRequest.url = server.folderURL() + "version.json";
    // Sends the same request without the test's certificate authority and takes the message it
    // gets as the expected text, so the test does not depend on one TLS library's wording.
    const auto refused = DesktopCore::HttpClient().send(manifestRequest);
    ASSERT_FALSE(refused);
    ASSERT_FALSE(refused.error().message.empty());
    const struct {
        const char* name;
        std::string folder;
        std::string expected;
    } failures[] = {
        {"an untrusted server", server.folderURL(), refused.error().message},
        {"no update folder", "", "Versiecontrole mislukt (0)."},
    };
    for (const auto& c : failures) {
        auto failing = environment();
        failing.updateFolder = c.folder;
        failing.certificateAuthorities.reset();
        AppUpdater offline(failing);
        checkAndWait(offline);
        EXPECT_EQ(offline.state(), State::error) << c.name;
        EXPECT_EQ(offline.error(), c.expected) << c.name;
    }

    // An equal version is up to date, and the menu says so with the running version.
    running = "1.3.0";
    std::optional<AppUpdater::Alert> alert;
    updater.setDismissedVersion("1.3.0");
    {
        std::lock_guard lock(server.mutex);
        server.redirects.clear();
    }
    // Needed because the last failing case left a manifest that is no JSON. It runs after the lock
    // is released, since it calls put().
    serveGoodRelease();
    updater.checkFromMenu([&](const AppUpdater::Alert& shown) { alert = shown; }, "Velmora");
    ASSERT_TRUE(processEventsUntil([&] { return alert.has_value(); }));
    EXPECT_EQ(updater.state(), State::upToDate);
    EXPECT_EQ(updater.dismissedVersion(), std::nullopt) << "a user-initiated check shows a put-off offer again";
    EXPECT_EQ(*alert, (AppUpdater::Alert{false, "NATIVE.UPDATE.UP_TO_DATE name=Velmora Desktop version=1.3.0", ""}));
}

TEST_F(AppUpdaterTests, CancellingADownloadReturnsToTheOfferWithNothingLeft)
{
    const std::string archive(5 * 1024 * 1024, 'z');
    server.put(archivePath, archive);
    // No signature is served, because the transfer never gets that far. The size is given, which
    // lets progress be a fraction: one MiB of five is 0.2, two are 0.4.
    server.put("/bucket/desktop/version.json",
               manifest(server.folderURL(), "1.3.0", TestSupport::sha512Hex(archive), static_cast<std::int64_t>(archive.size())));
    server.stalledPath = archivePath;
    AppUpdater updater(environment());
    checkAndWait(updater);
    std::vector<std::optional<double>> progress;
    // Records each published value in order, including the final reset to none, which a look at
    // the end state alone could not tell from progress that was never shown.
    QObject::connect(&updater, &AppUpdater::progressChanged, [&] { progress.push_back(updater.progress()); });
    updater.downloadAndInstall();
    ASSERT_TRUE(processEventsUntil([&] { return updater.progress().has_value(); }));
    // The server sends two MiB before it stalls; both parts may be published before the test looks.
    EXPECT_TRUE(*updater.progress() == 0.2 || *updater.progress() == 0.4) << "whole MiBs of five: " << *updater.progress();
    // A check during the download changes nothing.
    checkAndWait(updater, false);
    // The automatic check still calls its completion callback, or the wait above would fail, but
    // the download keeps its state.
    EXPECT_EQ(updater.state(), State::downloading);
    // The server is holding the stream at this point, so the cancellation has to end a transfer in
    // which no more bytes arrive.
    updater.cancelDownload();
    ASSERT_TRUE(processEventsUntil([&] { return installFinished(updater); }));
    EXPECT_EQ(updater.state(), State::available);
    EXPECT_EQ(updater.error(), std::nullopt);
    EXPECT_EQ(updater.progress(), std::nullopt);
    EXPECT_TRUE(temporaryIsEmpty());
    // At least 0.2 and the final reset are certain. Whether 0.4 comes between them depends on
    // timing, so only the first and last values are compared.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), 0.2);
    EXPECT_EQ(progress.back(), std::nullopt);
}

TEST_F(AppUpdaterTests, InstallIsRefusedWhenBusyOrNothingNewerIsOffered)
{
    serveGoodRelease();
    {
        AppUpdater updater(environment());
        // Without an offer the call changes nothing and sets no error, unlike the busy case below.
        updater.downloadAndInstall();
        EXPECT_EQ(updater.state(), State::idle) << "no release yet";
        updater.setIsBusy([] { return true; });
        checkAndWait(updater);
        updater.downloadAndInstall();
        EXPECT_EQ(updater.state(), State::error);
        EXPECT_EQ(updater.error(), "DESKTOP_PREMIUM.UPDATE_BUSY");
        // The refusal comes before any transfer: the server has not been asked for the archive
        // once.
        EXPECT_EQ(server.requestsFor(archivePath), 0);
    }
    // Equal to the offered version, so there is nothing to install and the call below leaves the
    // state as it is.
    running = "1.3.0";
    AppUpdater updater(environment());
    checkAndWait(updater);
    ASSERT_EQ(updater.state(), State::upToDate);
    updater.downloadAndInstall();
    EXPECT_EQ(updater.state(), State::upToDate);
    EXPECT_EQ(server.requestsFor(archivePath), 0);
}

TEST_F(AppUpdaterTests, BusyAfterVerificationRefusesAndRemovesTheDownload)
{
    serveGoodRelease();
    AppUpdater updater(environment());
    checkAndWait(updater);
    // Atomic, so that the question may be asked from a thread other than the test's.
    std::atomic<bool> busy = false;
    updater.setIsBusy([&] { return busy.load(); });
    updater.downloadAndInstall();
    // The call above has already had its first answer, not busy, or it would have refused at once.
    // Changing it before events are processed lets the later question, asked before the archive is
    // opened, find the application busy.
    busy = true;
    ASSERT_TRUE(processEventsUntil([&] { return installFinished(updater); }));
    EXPECT_EQ(updater.state(), State::error);
    EXPECT_EQ(updater.error(), "DESKTOP_PREMIUM.UPDATE_BUSY");
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(AppUpdaterTests, AutomaticChecksFollowTheScheduleThePolicyAndTheOfflineTest)
{
    serveGoodRelease();
    const std::string manifestPath = "/bucket/desktop/version.json";
    struct Case {
        const char* name;
        ManagedPolicy::UpdateMode policy;
        bool offline;
        bool busy;
        int checksPerRound;
    };
    const Case cases[] = {
        {"online, notify", ManagedPolicy::UpdateMode::notify, false, false, 1},
        {"busy: checks still run", ManagedPolicy::UpdateMode::notify, false, true, 1},
        {"offline", ManagedPolicy::UpdateMode::notify, true, false, 0},
        {"managed manual", ManagedPolicy::UpdateMode::manual, false, false, 0},
    };
    for (const auto& c : cases) {
        policy = c.policy;
        // The program lies outside the prefix, so this is what turns the automatic checks on.
        variable = "1";
        // The server counts over the whole test, so each case measures from its own starting
        // point.
        const int before = server.requestsFor(manifestPath);
        AppUpdater updater(environment());
        updater.setIsBusy([busy = c.busy] { return busy; });
        int ticks = 0;
        updater.start([&] {
            ++ticks;
            return c.offline;
        });
        EXPECT_NE(updater.state(), State::disabled) << c.name;
        // With one check per round, the count is 0 before the first advance and 1 after it, then 1
        // and 2 in the second round. The reading before each advance shows that no check runs
        // early.
        for (int round = 1; round <= 2; ++round) {
            ASSERT_TRUE(clock->waitForSleepers(1)) << c.name;
            EXPECT_EQ(server.requestsFor(manifestPath) - before, (round - 1) * c.checksPerRound) << c.name;
            clock->advance(round == 1 ? AppUpdater::firstCheckDelay : std::chrono::duration_cast<DesktopCore::Clock::Duration>(
                                                                          AppUpdater::checkInterval));
            // The loop is asleep again once this round's check (or its skip) is done.
            ASSERT_TRUE(processEventsUntil([&] { return clock->sleeperCount() == 1; })) << c.name;
            EXPECT_EQ(server.requestsFor(manifestPath) - before, round * c.checksPerRound) << c.name << " round " << round;
        }
        // The offline case belongs here too: the question is asked in both rounds, and its answer
        // is what keeps the request from being sent.
        if (c.policy == ManagedPolicy::UpdateMode::notify) {
            EXPECT_EQ(ticks, 2) << c.name;
        }
    }
}

TEST_F(AppUpdaterTests, StartRestoresTheLastInstallationAndDecidesOnAutomaticChecks)
{
    struct Case {
        const char* name;
        std::optional<std::string> pending;
        std::filesystem::path program;
        std::optional<std::string> variable;
        State state;
        bool verified;
        std::optional<std::string> latest;
    };
    // The running version is 1.2.0 throughout. A stored 1.3.0 therefore means that the
    // installation did not take place, and a stored 1.2.0 that it did. The sibling folder begins
    // with the same characters as the prefix, so a plain comparison of text would accept it; whole
    // path components have to match.
    const Case cases[] = {
        {"outside the prefix, no variable", std::nullopt, "/home/user/korvane/bin/korvane", std::nullopt, State::disabled, false,
         std::nullopt},
        {"a variable that is not 1", std::nullopt, "/home/user/bin/korvane", "true", State::disabled, false, std::nullopt},
        {"a variable of 1 and a space", std::nullopt, "/home/user/bin/korvane", "1 ", State::disabled, false, std::nullopt},
        {"a sibling of the prefix", std::nullopt, "/opt/korvane-old/bin/korvane", std::nullopt, State::disabled, false,
         std::nullopt},
        {"inside the prefix", std::nullopt, "/opt/korvane/bin/korvane", std::nullopt, State::idle, false, std::nullopt},
        {"the variable at 1", std::nullopt, "/home/user/bin/korvane", "1", State::idle, false, std::nullopt},
        {"the installer opened, the version not installed", "1.3.0", "/home/user/bin/korvane", std::nullopt, State::disabled,
         false, "1.3.0"},
        {"the new version runs", "1.2.0", "/opt/korvane/bin/korvane", std::nullopt, State::idle, true, std::nullopt},
    };
    for (const auto& c : cases) {
        // The defaults outlive each case, so the key is set or removed every time; otherwise one
        // case would start with the previous one's version.
        if (c.pending)
            (void)defaults->set(AppUpdater::pendingVersionKey, DesktopCore::JSONValue(*c.pending));
        else
            (void)defaults->remove(AppUpdater::pendingVersionKey);
        auto made = environment();
        made.program = c.program;
        made.updateChecksVariable = c.variable;
        AppUpdater updater(made);
        std::vector<State> states;
        // Connected before start(), because the error state is passed through on the way to
        // disabled and the final state alone would not show it.
        QObject::connect(&updater, &AppUpdater::stateChanged, [&] { states.push_back(updater.state()); });
        updater.start([] { return false; });
        EXPECT_EQ(updater.state(), c.state) << c.name;
        EXPECT_EQ(updater.installationVerified(), c.verified) << c.name;
        EXPECT_EQ(updater.latestVersion(), c.latest) << c.name;
        if (c.latest) {
            EXPECT_EQ(states.front(), State::error) << c.name;
            // The error text and the offered version stay after the state has moved on to
            // disabled, and the stored version is kept, whereas a verified installation clears it.
            EXPECT_EQ(updater.error(), "LOCAL.DESKTOP.UPDATE.ERROR") << c.name;
            EXPECT_TRUE(defaults->value(AppUpdater::pendingVersionKey).has_value()) << c.name;
        }
        if (c.verified) {
            EXPECT_FALSE(defaults->value(AppUpdater::pendingVersionKey).has_value()) << c.name;
        }
    }
}

// The state decides first: idle, disabled and up to date hide the card, and downloading shows it
// even without a version or after a dismissal. The other states need a known version that differs
// from the dismissed one, so 1.4.0 appears although 1.3.0 was put off.
TEST(AppUpdaterCardTests, TheCardShowsByStateAndDismissal)
{
    using V = std::optional<std::string>;
    struct Case {
        State state;
        V latest;
        V dismissed;
        bool shown;
    };
    const Case cases[] = {
        {State::idle, "1.3.0", V{}, false},
        {State::disabled, "1.3.0", V{}, false},
        {State::upToDate, "1.3.0", V{}, false},
        {State::available, "1.3.0", V{}, true},
        {State::available, "1.3.0", "1.3.0", false},
        {State::available, "1.4.0", "1.3.0", true},
        {State::available, V{}, V{}, false},
        {State::installerOpened, "1.3.0", V{}, true},
        {State::installerOpened, "1.3.0", "1.3.0", false},
        {State::error, V{}, V{}, false},
        {State::error, "1.3.0", V{}, true},
        {State::error, "1.3.0", "1.3.0", false},
        {State::downloading, "1.3.0", "1.3.0", true},
        {State::downloading, V{}, V{}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppUpdater::showsCard(c.state, c.latest, c.dismissed), c.shown)
            << rawValue(c.state) << " " << c.latest.value_or("-") << " dismissed " << c.dismissed.value_or("-");
}

namespace Korvane {
namespace {

// The desktop's opener is waited for: what it answers is what the install hears.
TEST(AppUpdaterOpening, TheOpenersAnswerDecides)
{
    TestSupport::TemporaryFolder folder{"app-updater-opener"};
    const auto archive = folder.path() / "Korvane.zip";
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before an opener looks for it.
    std::ofstream(archive) << "x";
    const struct {
        const char* name;
        const char* script;
        // Holds the message without the folder in front: the updater names the opener by its full
        // path, which differs from run to run.
        std::optional<std::string> error;
    } cases[] = {
        {"opened", "exit 0", std::nullopt},
        {"no application", "exit 3", "opener: no application is set to open this file"},
        {"the application failed", "exit 4", "opener: the application could not open the file"},
        {"another status", "exit 9", "opener ended with status 9"},
        {"ended by a signal", "kill -TERM $$", "opener was ended by signal 15"},
    };
    for (const auto& c : cases) {
        const auto opener = folder.path() / "opener";
        std::filesystem::remove(opener);
        // The script first checks that its first argument is an existing file and otherwise ends
        // with 2, a status no case expects, so each case also proves that the archive's path was
        // passed on. The file is closed here, which it must be before the system can run it.
        std::ofstream(opener) << "#!/bin/sh\n[ -f \"$1\" ] || exit 2\n" << c.script << "\n";
        // A newly written file is not executable; without this the opener could not be started at
        // all.
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        const auto opened = AppUpdater::openWithDesktop(archive, opener.string());
        // For exit 3, the folder, a slash and the text from the table give the opener's full path
        // followed by the reason. A success has no error, so both sides are then empty.
        const auto expected = c.error ? std::optional(folder.path().string() + "/" + *c.error) : std::nullopt;
        EXPECT_EQ(opened ? std::nullopt : std::optional(opened.error()), expected) << c.name;
    }
    // A program that does not exist never gives an exit status, so this failure has its own text.
    // Only a part of it is compared, which leaves the rest of the message free to vary.
    const auto missing = AppUpdater::openWithDesktop(archive, (folder.path() / "absent").string());
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("could not be started"), std::string::npos) << missing.error();
}

} // namespace
} // namespace Korvane
