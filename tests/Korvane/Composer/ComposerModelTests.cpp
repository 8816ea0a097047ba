// The composer's state: send rules, dictation's send word, attachments and chips, drafts through the
// agent store, preferences.
#include "Korvane/Composer/ComposerModel.h"
#include "Korvane/Composer/ComposerPreferences.h"
#include "Korvane/Composer/SpokenSendCommand.h"
#include "Korvane/Runs/ChatRunCoordinator.h"

#include "DesktopAgent/StoreTestSupport.h"
#include "Korvane/KorvaneTests.h"

#include "DesktopCore/UserDefaults.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Korvane;
using DesktopCore::JSONValue;
using TestSupport::TemporaryFolder;
using Behavior = ComposerPreferences::FollowUpBehavior;
using Outcome = ComposerModel::SendOutcome;

namespace {

// Keys come back as their own text, so assertions name the key.
ComposerModel::Services services(std::function<std::expected<CloudFileStore::Uploaded, std::string>(const std::filesystem::path&)> upload = {})
{
    ComposerModel::Services services;
    services.text = [](std::string_view key) { return std::string(key); };
    services.upload = [upload](const std::filesystem::path& file, const std::function<void(double)>& progress)
        -> std::expected<CloudFileStore::Uploaded, std::string> {
        // Called without a check, so the model has to pass a callback that is not empty: calling
        // an empty std::function throws.
        progress(0.5);
        if (upload) return upload(file);
        // The stored name differs from the local one, "scan.tiff" becoming "scan.tiff.stored", so
        // an assertion can tell which of the two a submission carries.
        return CloudFileStore::Uploaded{"id-" + file.filename().string(), file.filename().string() + ".stored", "uploads/",
                                        "application/octet-stream", ComposerAttachment::isImageName(file.filename().string()),
                                        file.filename().string()};
    };
    services.imageDataURI = [](const std::filesystem::path& file) -> std::optional<std::string> {
        // The file name stands in for the picture's bytes, so a test can see from the data URI
        // which copy was encoded, "p1.png" or "download-s2.png".
        return "data:image/jpeg;base64," + file.filename().string();
    };
    return services;
}

// The message id is the same for all annotations made here, so only the text and the start tell
// them apart. Two calls with equal text and start describe the same passage.
ChatTextAnnotation annotation(std::string text, std::int64_t start = 0, std::string comment = {})
{
    ChatTextAnnotation made;
    made.sourceMessageId = "m";
    made.text = std::move(text);
    made.start = start;
    made.comment = std::move(comment);
    return made;
}

// Keeps the stored file name and the display name apart. The services see the folder and the
// stored name joined, "files/p1.png", while the chip shows the display name.
CloudFileRecord document(std::string id, std::string file, std::string name)
{
    CloudFileRecord record;
    record.id = std::move(id);
    record.file = std::move(file);
    record.name = std::move(name);
    record.folder = "files/";
    return record;
}

QUrl localURL(const std::filesystem::path& file) { return QUrl::fromLocalFile(QString::fromStdString(file.string())); }

bool allFinished(const ComposerModel& model)
{
    // Keeps the event loop running while it waits, since uploads run on other threads. A failed
    // upload counts as finished too, so callers still have to look at error().
    return KorvaneTests::processEventsUntil([&] { return !model.hasUnfinishedAttachment(); });
}

} // namespace

TEST(SpokenSendCommand, FindsOnlyAStandAloneSendWordAtTheEnd)
{
    struct Case {
        const char* text;
        // Length of the tail to cut off: the send word with the punctuation after it, but without
        // a space before it. "verzend." gives 8 and "SEND!!" gives 6; nullopt means there is no
        // command.
        std::optional<qsizetype> length;
    };
    const Case cases[] = {
        {"Maak een samenvatting verzend.", 8},
        {"send", 4},
        {"Write it up SEND!!", 6},
        {"Please zend", 4},
        {"first line\nsend", 5},  // the line break before the word stays part of it
        {"resend", std::nullopt},
        {"send it now", std::nullopt},
        {"we verzenden", std::nullopt},
        {"verzend?,", 9},
        {"", std::nullopt},
    };
    // The count is in QChar units of the converted string, not in UTF-8 bytes, so it can be used
    // directly to shorten a QString.
    for (const auto& c : cases) EXPECT_EQ(trailingSendCommandLength(QString::fromUtf8(c.text)), c.length) << c.text;
}

TEST(ComposerSend, FollowsTextUploadsRunAndPreference)
{
    KorvaneTests::coreApplication();
    struct Case {
        const char* name;
        std::string text;
        bool annotation;
        bool running;
        // True for Return, false for Tab. During a run Return does what the preference says and
        // Tab does the other: with queue preferred, Return queues and Tab steers.
        bool primary;
        Behavior behavior;
        Outcome outcome;
        // The text that send() itself hands back, trimmed, so "  more  " becomes "more". On a
        // submit it is empty, because the owner gets the text from makeSubmission() instead.
        std::string handedText;
    };
    const Case cases[] = {
        {"blank text sends nothing", " \n ", false, false, true, Behavior::steer, Outcome::nothing, ""},
        {"an annotation alone submits", "", true, false, true, Behavior::steer, Outcome::submit, ""},
        {"idle Return submits", "hi", false, false, true, Behavior::steer, Outcome::submit, ""},
        {"busy Return steers by default", "  more  ", false, true, true, Behavior::steer, Outcome::steer, "more"},
        {"busy Tab queues by default", "later", false, true, false, Behavior::steer, Outcome::queue, "later"},
        {"busy Return queues when preferred", "later", false, true, true, Behavior::queue, Outcome::queue, "later"},
        {"busy Tab steers when queue is preferred", "now", false, true, false, Behavior::queue, Outcome::steer, "now"},
    };
    for (const auto& c : cases) {
        ComposerModel model(services());
        model.setText(c.text);
        // An annotation counts as content of its own: with it, an empty editor still submits.
        if (c.annotation) model.addAnnotation(annotation("passage"));
        const auto send = model.send(c.running, c.primary, c.behavior);
        EXPECT_EQ(send.outcome, c.outcome) << c.name;
        EXPECT_EQ(send.text, c.handedText) << c.name;
        // Steering and queueing take the text out of the editor first; a submit leaves it to the owner.
        const auto emptied = c.outcome == Outcome::steer || c.outcome == Outcome::queue;
        // Compares with the untrimmed case text, so a refused or submitted text must still be in
        // the editor with its spaces and line breaks intact.
        EXPECT_EQ(model.text(), emptied ? std::string() : c.text) << c.name;
    }
}

TEST(ComposerSend, AnUploadInFlightBlocksAndAFailedOneDoesNot)
{
    KorvaneTests::coreApplication();
    TemporaryFolder folder;
    const auto file = KorvaneTests::writeFile(folder.path() / "report.pdf", "pdf");
    // Holds the upload on its worker thread until the test lets go, so the checks before the
    // release are made while it is certainly in flight and do not depend on timing.
    std::atomic<bool> release = false;
    ComposerModel model(services([&](const std::filesystem::path&) -> std::expected<CloudFileStore::Uploaded, std::string> {
        while (!release) std::this_thread::yield();
        return std::unexpected(std::string("network down"));
    }));
    model.setText("look");
    // addFiles() returns a message only when it refuses the addition, so an empty optional means
    // that the files were accepted.
    ASSERT_FALSE(model.addFiles({localURL(file)}, false));
    EXPECT_FALSE(model.canSend());
    // The same text and arguments submit further down, once the upload has ended, so the running
    // upload is the only thing that holds this one back.
    EXPECT_EQ(model.send(false, true, Behavior::steer).outcome, Outcome::nothing);
    release = true;
    ASSERT_TRUE(allFinished(model));
    // The service's own reason is kept word for word on the attachment; the general upload message
    // is for failures where no service gave one.
    EXPECT_EQ(model.attachments()[0]->error(), std::optional<std::string>("network down"));
    EXPECT_TRUE(model.canSend());
    EXPECT_EQ(model.send(false, true, Behavior::steer).outcome, Outcome::submit);
    // A failed upload is sent with nothing.
    const auto submission = model.makeSubmission();
    EXPECT_TRUE(submission.attachments.empty());
    EXPECT_TRUE(submission.fileNames.empty());
}

TEST(ComposerSend, WithoutAnUploadServiceTheAttachmentFailsInTheUsersLanguage)
{
    KorvaneTests::coreApplication();
    TemporaryFolder folder;
    const auto file = KorvaneTests::writeFile(folder.path() / "report.pdf", "pdf");
    auto withoutUpload = services();
    // Leaves an empty std::function, which throws when called. The model has to notice that and
    // turn it into a failed attachment, so that the chip stays and the wait below ends.
    withoutUpload.upload = nullptr;
    ComposerModel model(std::move(withoutUpload));
    ASSERT_FALSE(model.addFiles({localURL(file)}, false));
    ASSERT_TRUE(allFinished(model));
    // The text service returns each key unchanged, so this shows that the message was looked up
    // through it and not written out in the model.
    EXPECT_EQ(model.attachments()[0]->error(), std::optional<std::string>("CHAT.INPUT.UPLOAD_FAILED"));
}

TEST(ComposerSend, TabBelongsToTheComposerOnlyDuringARunWithText)
{
    KorvaneTests::coreApplication();
    ComposerModel model(services());
    // Each condition is missing once before both hold: first a run without text, then text without
    // a run.
    EXPECT_FALSE(model.takesTab(true));
    model.setText("x");
    EXPECT_FALSE(model.takesTab(false));
    EXPECT_TRUE(model.takesTab(true));
}

TEST(ComposerDictation, TheSendWordEndsTheTextAndAsksToSend)
{
    KorvaneTests::coreApplication();
    ComposerModel model(services());
    model.setText("  Context:  ");
    // Fixes the text present now as the start of the dictated text. Each transcript then replaces
    // the previous one instead of being added to it, and "  Context:  " is trimmed and joined to
    // it by one space.
    model.beginDictation();
    EXPECT_FALSE(model.applyTranscript("Maak een samenvatting"));
    EXPECT_EQ(model.text(), "Context: Maak een samenvatting");
    // The comma before the word goes along with "verzend.", so the text ends as if the command had
    // not been spoken. The result true only asks for a send: the text is still in the model
    // afterwards.
    EXPECT_TRUE(model.applyTranscript("Maak een samenvatting, verzend."));
    EXPECT_EQ(model.text(), "Context: Maak een samenvatting");

    ComposerModel alone(services());
    alone.beginDictation();
    EXPECT_TRUE(alone.applyTranscript("send"));
    EXPECT_TRUE(alone.isTextEmpty());
    // Spoken alone, the send word leaves no text behind, so acting on its request must not submit
    // an empty message.
    EXPECT_EQ(alone.send(false, true, Behavior::steer).outcome, Outcome::nothing);
}

// Nine extensions make an image, in any case; another picture format, or none, does not.
TEST(ComposerAttachments, NineExtensionsMakeAnImage)
{
    // The loop below tries nine spellings and would not notice a tenth extension; the size check
    // makes such an addition fail here.
    ASSERT_EQ(composerImageExtensions.size(), 9u);
    for (const auto* name : {"a.jpg", "a.JPEG", "a.png", "a.Gif", "a.bmp", "a.webp", "a.HEIC", "a.heif", "a.svg"}) {
        SCOPED_TRACE(name);
        // These are bare names for which the test creates no file, so the answer has to come from
        // the name and not from the content.
        EXPECT_TRUE(ComposerAttachment::fromLocalFile(name)->isImage());
    }
    // "png" has no dot, "a." has nothing after it, and "a.png.txt" goes by its last extension. The
    // two TIFF spellings are pictures, but not in the list.
    for (const auto* name : {"scan.tiff", "a.tif", "png", "a.png.txt", "a."}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ComposerAttachment::fromLocalFile(name)->isImage());
    }
}

TEST(ComposerAttachments, SevenGiveSixChipsAndAPlusOne)
{
    KorvaneTests::coreApplication();
    TemporaryFolder folder;
    ComposerModel model(services());
    QList<QUrl> files;
    for (int i = 0; i < 7; ++i) files.push_back(localURL(KorvaneTests::writeFile(folder.path() / ("f" + std::to_string(i) + ".txt"), "x")));
    ASSERT_FALSE(model.addFiles(files, false));
    // The argument says whether the list is expanded. Collapsed, seven attachments show six chips,
    // and the toggle counts the rest: 7 - 6 = 1, hence "+1".
    EXPECT_EQ(ComposerModel::shownChipCount(model.attachments().size(), false), 6);
    EXPECT_EQ(model.chipToggleTitle(false), std::optional<std::string>("+1 CHAT.INPUT.MORE_FILES"));
    EXPECT_EQ(ComposerModel::shownChipCount(model.attachments().size(), true), 7);
    EXPECT_EQ(model.chipToggleTitle(true), std::optional<std::string>("CHAT.INPUT.SHOW_LESS"));
    model.removeAttachment(model.attachments().back()->id());
    // Six attachments fit without hiding any, so there is nothing to toggle and no title.
    EXPECT_EQ(model.chipToggleTitle(false), std::nullopt);
    // The chips can be counted while uploads still run, so the wait comes last. It lets the
    // remaining uploads end before the model and the folder are destroyed.
    ASSERT_TRUE(allFinished(model));
}

// Every entry becomes a chip in its place; what holds no file's data to read fails at once with the
// upload's own message, without being read, and is no refusal of the whole addition.
TEST(ComposerAttachments, WhatIsNoFileToReadFailsAtOnceInItsPlace)
{
    KorvaneTests::coreApplication();
    TemporaryFolder folder;
    const auto file = KorvaneTests::writeFile(folder.path() / "notes.txt", "x");
    std::filesystem::create_directories(folder.path() / "folder");
    const auto socketPath = folder.path() / "s.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // Binding creates the socket's entry in the folder, which is all the test needs; nothing ever
    // listens on it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto pipePath = folder.path() / "pipe";
    // Opening a pipe to read it blocks until something opens it to write, which nothing here does.
    // A model that tried to read it would leave this chip unfinished.
    ASSERT_EQ(::mkfifo(pipePath.c_str(), 0600), 0);

    // The upload function runs off the main thread, so the list of names is filled under this
    // lock.
    std::mutex reading;
    std::vector<std::string> uploaded;
    ComposerModel model(services([&](const std::filesystem::path& path) -> std::expected<CloudFileStore::Uploaded, std::string> {
        const std::lock_guard lock(reading);
        uploaded.push_back(path.filename().string());
        return CloudFileStore::Uploaded{"id-" + path.filename().string(), path.filename().string(), "uploads/", "text/plain", false, std::nullopt};
    }));
    const auto message = model.addFiles({localURL(folder.path() / "folder"), localURL(socketPath), localURL(pipePath),
                                         QUrl(QStringLiteral("https://example.com/a.pdf")), localURL(file)},
                                        false);
    ::close(fd);
    EXPECT_EQ(message, std::nullopt);
    ASSERT_TRUE(allFinished(model));
    // In the order given to addFiles(), because the loop compares by index. The web address takes
    // its chip name, "a.pdf", from the last part of its path.
    const struct {
        const char* name;
        std::optional<std::string> error;
    } expected[] = {{"folder", "CHAT.INPUT.UPLOAD_FAILED"}, {"s.sock", "CHAT.INPUT.UPLOAD_FAILED"}, {"pipe", "CHAT.INPUT.UPLOAD_FAILED"},
                    {"a.pdf", "CHAT.INPUT.UPLOAD_FAILED"}, {"notes.txt", std::nullopt}};
    ASSERT_EQ(model.attachments().size(), std::size(expected));
    for (std::size_t at = 0; at < std::size(expected); ++at) {
        EXPECT_EQ(model.attachments()[at]->name(), expected[at].name);
        EXPECT_EQ(model.attachments()[at]->error(), expected[at].error) << expected[at].name;
    }
    EXPECT_EQ(uploaded, std::vector<std::string>{"notes.txt"}) << "only the regular file is read";

    // A retry of such a chip fails in the same place again, still unread; another machine's
    // address is not taken for a file here either.
    for (const std::size_t at : {std::size_t(2), std::size_t(3)}) {
        // Index 2 is the pipe and index 3 the web address. A retry puts a new attachment at the
        // same index, so a pointer or id taken before it no longer stands for the chip.
        const auto failed = model.attachments()[at];
        model.retryAttachment(failed->id());
        ASSERT_TRUE(allFinished(model));
        ASSERT_EQ(model.attachments().size(), std::size(expected));
        EXPECT_NE(model.attachments()[at], failed);
        EXPECT_EQ(model.attachments()[at]->name(), expected[at].name);
        EXPECT_EQ(model.attachments()[at]->error(), std::optional<std::string>("CHAT.INPUT.UPLOAD_FAILED"));
    }
    // Still one entry after both retries: neither of them reached the upload service.
    EXPECT_EQ(uploaded, std::vector<std::string>{"notes.txt"});
}

TEST(ComposerAttachments, OfflineAddsNothingAndARetryKeepsItsPlace)
{
    KorvaneTests::coreApplication();
    TemporaryFolder folder;
    std::atomic<int> calls = 0;
    ComposerModel model(services([&](const std::filesystem::path& file) -> std::expected<CloudFileStore::Uploaded, std::string> {
        // The second file fails on its first upload only; a file gone from disk fails every time.
        if (!std::filesystem::exists(file)) return std::unexpected(std::string("gone"));
        // The counter moves only for b.txt, since && stops at any other name. Its first upload
        // sees 0 and fails; the retry sees 1 and succeeds.
        if (file.filename() == "b.txt" && calls++ == 0) return std::unexpected(std::string("failed"));
        return CloudFileStore::Uploaded{"id-" + file.filename().string(), file.filename().string(), "uploads/", "text/plain", false, std::nullopt};
    }));
    QList<QUrl> files;
    for (const auto* name : {"a.txt", "b.txt", "c.txt"}) files.push_back(localURL(KorvaneTests::writeFile(folder.path() / name, "x")));
    // The second argument says that the app is offline. The whole list is then refused with one
    // message and no chips are made, so the same list can be added again below.
    EXPECT_EQ(model.addFiles(files, true), std::optional<std::string>("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE"));
    EXPECT_TRUE(model.attachments().empty());
    ASSERT_FALSE(model.addFiles(files, false));
    ASSERT_TRUE(allFinished(model));
    // Index 1 is b.txt, the middle one of three, so a retry that put its chip at the front or the
    // end would show in the checks that follow.
    const auto failed = model.attachments()[1];
    ASSERT_TRUE(failed->error());

    model.retryAttachment(failed->id());
    ASSERT_EQ(model.attachments().size(), 3u);
    EXPECT_EQ(model.attachments()[1]->name(), "b.txt");
    // A retry is a new attachment with an id of its own; code that remembers an id has to read it
    // again afterwards.
    EXPECT_NE(model.attachments()[1]->id(), failed->id());
    ASSERT_TRUE(allFinished(model));
    // The names follow the order of the chips and not the order in which uploads finished: b.txt
    // succeeded last and is still second.
    EXPECT_EQ(model.makeSubmission().fileNames, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));

    // A file deleted before its retry goes up again all the same and fails in its place with the
    // store's reason: the chip neither vanishes nor is the file called a folder.
    const auto second = model.attachments()[1];
    std::filesystem::remove(folder.path() / "b.txt");
    // This upload had already succeeded, so a retry is not limited to failed chips. The earlier
    // success is given up, and b.txt is missing from the submission below.
    model.retryAttachment(second->id());
    ASSERT_EQ(model.attachments().size(), 3u);
    ASSERT_TRUE(allFinished(model));
    EXPECT_EQ(model.attachments()[1]->name(), "b.txt");
    EXPECT_NE(model.attachments()[1], second);
    EXPECT_EQ(model.attachments()[1]->error(), std::optional<std::string>("gone"));
    EXPECT_EQ(model.makeSubmission().fileNames, (std::vector<std::string>{"a.txt", "c.txt"}));
}

// Picked cloud files and files the workspace hands over are stored already: each file once, a
// document at once, a picture once its local copy was tried (a failed copy leaves no data URI).
TEST(ComposerAttachments, PickedAndHandedOverFilesAreStoredAlready)
{
    KorvaneTests::coreApplication();
    TemporaryFolder folder;
    auto plain = services();
    // Copies are fetched off the main thread, possibly side by side.
    std::mutex fetching;
    std::vector<std::string> fetched;
    // Sorts a copy made under the lock. Fetches may end in any order, so the tests compare sorted
    // names and leave the list itself as it is.
    const auto fetchedSorted = [&] {
        const std::lock_guard lock(fetching);
        auto sorted = fetched;
        std::ranges::sort(sorted);
        return sorted;
    };
    // The folder's path is captured by value, while the lists and locks are captured by reference
    // and so have to be declared before the models that use them.
    plain.cloudCopy = [&, copies = folder.path()](const std::string& path, std::function<void(std::optional<std::filesystem::path>)> done) {
        {
            const std::lock_guard lock(fetching);
            fetched.push_back(path);
        }
        // A copy that cannot be made is reported by calling done with nullopt. The call has to
        // come on this path too, or the picture would wait for its copy for good.
        if (path.find("missing") != std::string::npos) return done(std::nullopt);
        done(KorvaneTests::writeFile(copies / std::filesystem::path(path).filename(), "x"));
    };
    // A handed-over picture is downloaded on its own, not taken from the shared cache.
    std::mutex downloading;
    std::vector<std::string> downloaded;
    plain.download = [&, copies = folder.path()](const std::string& path) -> std::optional<std::filesystem::path> {
        const std::lock_guard lock(downloading);
        downloaded.push_back(path);
        // The prefix marks files that came this way, so the data URI at the end shows which of the
        // two services supplied the picture.
        return KorvaneTests::writeFile(copies / ("download-" + std::filesystem::path(path).filename().string()), "x");
    };
    // Copied, not moved, because the second model below gets the same services. Both models
    // therefore write to the same two lists.
    ComposerModel model(plain);
    auto report = document("r1", "r1.pdf", "Verslag.pdf");
    report.contentType = "application/pdf";
    auto photo = document("p1", "p1.png", "Bijen.png");
    photo.isImage = true;
    auto lost = document("p2", "missing.png", "Kwijt.png");
    lost.isImage = true;
    model.addCloudFiles({report, photo, lost});
    // The second pick has the files in another order and adds nothing; the chips keep the places
    // of the first pick.
    model.addCloudFiles({photo, report});
    ASSERT_EQ(model.attachments().size(), 3u) << "a file picked twice is attached once";
    EXPECT_EQ(model.attachments()[0]->progress(), 1);
    ASSERT_TRUE(model.attachments()[0]->uploaded());
    // The record's content type becomes the MIME type and its display name the label, while the
    // stored name stays "r1.pdf".
    EXPECT_EQ(*model.attachments()[0]->uploaded(),
              (CloudFileStore::Uploaded{"r1", "r1.pdf", "files/", "application/pdf", false, "Verslag.pdf"}));
    EXPECT_FALSE(model.attachments()[1]->uploaded()) << "a picture waits for its local copy";
    ASSERT_TRUE(allFinished(model));
    // Only the two pictures were fetched. The PDF needs no local copy, which is why it was
    // complete directly after being added.
    EXPECT_EQ(fetchedSorted(), (std::vector<std::string>{"files/missing.png", "files/p1.png"}));
    EXPECT_EQ(model.attachments()[1]->name(), "Bijen.png");
    EXPECT_EQ(model.attachments()[1]->dataURI(), std::optional<std::string>("data:image/jpeg;base64,p1.png"));
    EXPECT_EQ(model.attachments()[1]->localFile(), std::optional(folder.path() / "p1.png"));
    // A copy that could not be fetched is no failed upload: the file is in the cloud already, so
    // the chip still finishes.
    EXPECT_EQ(model.attachments()[2]->progress(), 1);
    EXPECT_TRUE(model.attachments()[2]->uploaded()) << "sent without its copy";
    EXPECT_FALSE(model.attachments()[2]->dataURI());

    ComposerModel start(plain);
    {
        const std::lock_guard lock(fetching);
        // Empties what the first model fetched, so that the check for an empty list further down
        // speaks only of the second model.
        fetched.clear();
    }
    const CloudFileStore::Uploaded stored{"s1", "s1.txt", "uploads/", "text/plain", false, "s1.txt"};
    const CloudFileStore::Uploaded picture{"s2", "s2.png", "uploads/", "image/png", true, std::nullopt};
    // Each pair is a stored file and a display name. The third pair repeats the first file under
    // another name and is dropped, so the stored file decides what is a duplicate, not the name.
    start.addPendingChatFiles({{stored, ""}, {picture, "holiday.png"}, {stored, "again.txt"}});
    ASSERT_EQ(start.attachments().size(), 2u) << "a file handed over twice is attached once";
    EXPECT_EQ(start.attachments()[0]->name(), "s1.txt") << "no name: the stored file name";
    EXPECT_FALSE(start.attachments()[0]->isImage());
    EXPECT_EQ(start.attachments()[0]->uploaded(), std::optional(stored));
    const auto& holiday = start.attachments()[1];
    EXPECT_EQ(holiday->name(), "holiday.png");
    EXPECT_TRUE(holiday->isImage());
    EXPECT_EQ(holiday->progress(), 1);
    // The stored record came without a label, and the handed-over name was filled in.
    EXPECT_EQ(holiday->uploaded()->label, std::optional<std::string>("holiday.png"));
    // Waits for the data URI itself. The picture already counts as uploaded with progress 1, so
    // waiting for unfinished attachments could return before the download is in.
    EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return holiday->dataURI().has_value(); }));
    EXPECT_EQ(holiday->dataURI(), std::optional<std::string>("data:image/jpeg;base64,download-s2.png"));
    EXPECT_TRUE(fetchedSorted().empty());
    {
        const std::lock_guard lock(downloading);
        EXPECT_EQ(downloaded, std::vector<std::string>{"uploads/s2.png"});
    }
    // Unlike a copy from the shared cache, the downloaded file is used for the data URI only and
    // is not kept as the attachment's local file.
    EXPECT_FALSE(holiday->localFile());
}

TEST(ComposerSubmission, CarriesUploadsImagesAnnotationsAndPerFileDocuments)
{
    KorvaneTests::coreApplication();
    TemporaryFolder folder;
    ComposerModel model(services());
    model.setText("\n  Vergelijk  \n");
    ASSERT_FALSE(model.addFiles({localURL(KorvaneTests::writeFile(folder.path() / "Photo.JPG", "x")),
                                 localURL(KorvaneTests::writeFile(folder.path() / "scan.tiff", "x"))},
                                false));
    ASSERT_TRUE(allFinished(model));
    // Starts 0 to 11 make twelve different annotations, two more than a submission carries.
    for (int i = 0; i < 12; ++i) model.addAnnotation(annotation("t", i));
    // The same text at start 0 replaces the first annotation instead of adding a thirteenth.
    // Finding "replaced" at index 0 below also shows that the limit drops later ones and not the
    // earliest.
    model.addAnnotation(annotation("t", 0, "replaced"));
    model.setRepeatDocuments({document("d1", "d1.pdf", "Jaarverslag")});

    const auto submission = model.makeSubmission();
    EXPECT_EQ(submission.text, "Vergelijk");
    ASSERT_EQ(submission.images.size(), 1u);
    EXPECT_EQ(submission.images[0], (DesktopAgent::AttachedImage{"Photo.JPG", "data:image/jpeg;base64,Photo.JPG"}));
    EXPECT_EQ(submission.attachments.size(), 2u);
    // A picture travels among the images and is left out of the file names, although both files
    // are among the attachments. The names are the stored ones, with the repeat documents after
    // them.
    EXPECT_EQ(submission.fileNames, (std::vector<std::string>{"scan.tiff.stored", "d1.pdf"}));
    EXPECT_EQ(submission.repeatDocuments, (std::vector<std::string>{"d1.pdf"}));
    ASSERT_EQ(submission.textAnnotations.size(), 10u);
    EXPECT_EQ(submission.textAnnotations[0].comment, "replaced");
    // The run receives the submission itself: the annotations and the documents reach its prompt.
    EXPECT_EQ(ChatRunCoordinator::perDocumentPrompt(submission).find("Vergelijk"), 0u);
    // The check above only shows that the prompt begins with the text; this one shows that
    // something follows it.
    EXPECT_NE(ChatRunCoordinator::perDocumentPrompt(submission), "Vergelijk")
        << "the annotations and the documents reach the prompt";
}

// A video's stills are taken off the main thread before its upload starts, for videos only, and
// travel with the prompt.
TEST(ComposerSubmission, AVideoCarriesItsStillsTakenBeforeItsUpload)
{
    KorvaneTests::coreApplication();
    TemporaryFolder folder;
    // One lock guards both lists, because the upload function reads the list of stills while
    // another file's worker may be adding to it.
    std::mutex lock;
    std::vector<std::string> stillsTaken;
    std::vector<std::string> uploadedWithStills;
    auto made = services([&](const std::filesystem::path& file) -> std::expected<CloudFileStore::Uploaded, std::string> {
        const std::scoped_lock guard(lock);
        // The order is observed from inside the upload: a name is recorded only when its stills
        // exist by then. An upload that ran first would leave the list empty.
        if (std::ranges::find(stillsTaken, file.filename().string()) != stillsTaken.end())
            uploadedWithStills.push_back(file.filename().string());
        return CloudFileStore::Uploaded{"id", file.filename().string(), "uploads/", "application/octet-stream", false,
                                        file.filename().string()};
    });
    const auto mainThread = std::this_thread::get_id();
    std::atomic<bool> onMainThread = false;
    made.videoStills = [&](const std::filesystem::path& file) {
        // Only noted here and checked on the main thread after the wait, so that a wrong thread
        // shows up as an ordinary failed expectation.
        if (std::this_thread::get_id() == mainThread) onMainThread = true;
        const std::scoped_lock guard(lock);
        stillsTaken.push_back(file.filename().string());
        return std::vector<std::pair<std::string, std::string>>{{file.filename().string() + " 0:01", "data:image/jpeg;base64,AA"},
                                                                {file.filename().string() + " 0:03", "data:image/jpeg;base64,BB"}};
    };
    ComposerModel model(std::move(made));
    model.setText("Wat zie je?");
    // The capitals in "les.MP4" show that the case of a video's extension does not matter. The
    // sound file and the text file must not reach the stills service.
    ASSERT_FALSE(model.addFiles({localURL(KorvaneTests::writeFile(folder.path() / "les.MP4", "x")),
                                 localURL(KorvaneTests::writeFile(folder.path() / "song.mp3", "x")),
                                 localURL(KorvaneTests::writeFile(folder.path() / "notes.txt", "x"))},
                                false));
    ASSERT_TRUE(allFinished(model));
    EXPECT_FALSE(onMainThread);
    EXPECT_EQ(stillsTaken, (std::vector<std::string>{"les.MP4"})) << "sound and text files have no stills";
    EXPECT_EQ(uploadedWithStills, (std::vector<std::string>{"les.MP4"})) << "the stills exist before the upload";
    const auto submission = model.makeSubmission();
    ASSERT_EQ(submission.videoStills.size(), 2u);
    // Each pair of caption and data URI becomes an attached image, in the order in which the
    // service returned them.
    EXPECT_EQ(submission.videoStills,
              (std::vector<DesktopAgent::AttachedImage>{{"les.MP4 0:01", "data:image/jpeg;base64,AA"},
                                                        {"les.MP4 0:03", "data:image/jpeg;base64,BB"}}));
}

// Adds nothing to the store fixture; it gives these tests a suite name of their own.
class ComposerDraftTest : public StoreTestSupport::StoreTest {};

TEST_F(ComposerDraftTest, TheDraftRoundTripsThroughTheAgentStore)
{
    KorvaneTests::coreApplication();
    // Shared by both models, so the second one can read what the first one saved after the first
    // is gone.
    auto drafts = std::make_shared<DesktopAgent::ComposerDrafts>(openStore());
    const auto key = DesktopAgent::ComposerDrafts::draftKey({"u1", "tenant", "production"}, "chat-1");
    {
        auto withStore = services();
        withStore.drafts = drafts;
        ComposerModel model(withStore);
        // Nothing is stored under the key yet, so the model stays empty. The call is still needed:
        // saveDraft() takes no key and writes to the one loaded here.
        model.loadDraft(key);
        model.setText("half a thought");
        DesktopAgent::StoredDraft other;
        other.text = "ignored: the composer is not empty";
        model.restoreDraft(other);
        TemporaryFolder folder;
        ASSERT_FALSE(model.addFiles({localURL(KorvaneTests::writeFile(folder.path() / "a.png", "x"))}, false));
        ASSERT_TRUE(allFinished(model));
        // Saved explicitly, before the first model and the folder leave their scope. Whatever the
        // second model shows must therefore have come through the store.
        model.saveDraft();
    }
    auto withStore = services();
    withStore.drafts = drafts;
    ComposerModel restored(withStore);
    restored.loadDraft(key);
    EXPECT_EQ(restored.text(), "half a thought");
    ASSERT_EQ(restored.attachments().size(), 1u);
    const auto& attachment = *restored.attachments()[0];
    EXPECT_EQ(attachment.name(), "a.png");
    EXPECT_TRUE(attachment.isImage());
    // No events are processed between loading and these checks, so the attachment is complete as
    // soon as the draft is loaded, without a new upload.
    EXPECT_EQ(attachment.progress(), 1.0);
    EXPECT_EQ(attachment.dataURI(), std::optional<std::string>("data:image/jpeg;base64,a.png"));

    // Emptied, the draft is removed.
    restored.clear();
    restored.saveDraft();
    // value() throws when the optional or expected it is called on holds nothing, so a failed read
    // cannot pass for a draft that was removed.
    EXPECT_EQ(drafts->loadDraft(key).value(), std::nullopt);
}

TEST(ComposerDraftRestore, TheRestoredAttachmentsArriveInOneChangeInTheirOrder)
{
    KorvaneTests::coreApplication();
    TemporaryFolder folder;
    ComposerModel written(services());
    written.setText("  draft\n");
    ASSERT_FALSE(written.addFiles({localURL(KorvaneTests::writeFile(folder.path() / "a.pdf", "x")),
                                   localURL(KorvaneTests::writeFile(folder.path() / "b.png", "x"))},
                                  false));
    ASSERT_TRUE(allFinished(written));
    auto draft = written.makeDraft(0);
    ASSERT_EQ(draft.attachments.size(), 2u);
    // A value that describes no uploaded file is skipped.
    draft.attachments.insert(draft.attachments.begin() + 1, JSONValue("not a file"));

    ComposerModel restored(services());
    std::vector<std::size_t> heard;
    // Records the size of the list at each signal. One signal per file would give 1 and 2, and a
    // signal sent too early would give 0.
    QObject::connect(&restored, &ComposerModel::attachmentsChanged, [&] { heard.push_back(restored.attachments().size()); });
    restored.restoreDraft(draft);
    // The draft keeps the text as typed, with its spaces and line break; trimming is left to
    // sending.
    EXPECT_EQ(restored.text(), "  draft\n");
    EXPECT_EQ(heard, std::vector<std::size_t>{2}) << "one change, holding the whole list";
    ASSERT_EQ(restored.attachments().size(), 2u);
    EXPECT_EQ(restored.attachments()[0]->name(), "a.pdf");
    EXPECT_EQ(restored.attachments()[1]->name(), "b.png");
}

TEST(ComposerDraftValue, ReadsLenientlyAndNeedsItsThreeKeys)
{
    KorvaneTests::coreApplication();
    // Without "storagePath" the value cannot name a stored file, and the result is a null pointer
    // instead of an attachment with a gap.
    EXPECT_EQ(ComposerAttachment::fromDraftValue(JSONValue::object({{"fileId", "1"}, {"fileName", "a.pdf"}})), nullptr);
    const auto restored = ComposerAttachment::fromDraftValue(
        JSONValue::object({{"fileId", "1"}, {"fileName", "x.webp"}, {"storagePath", "u/"}}));
    ASSERT_NE(restored, nullptr);
    // The draft value has no field for this: the ".webp" in the file name decides it, while the
    // missing MIME type falls back to the general binary type.
    EXPECT_TRUE(restored->isImage());
    EXPECT_EQ(restored->name(), "x.webp");
    EXPECT_EQ(restored->uploaded()->mimeType, "application/octet-stream");
}

TEST(ComposerPreferencesTest, FollowUpAndReasoningEffort)
{
    TemporaryFolder folder;
    DesktopCore::UserDefaults defaults(folder.path() / "defaults.json");
    EXPECT_EQ(ComposerPreferences::followUpBehavior(defaults), Behavior::steer);
    // The stored word must match exactly: "Queue" with a capital is not recognised and falls back
    // to steering, as a missing value does.
    for (const auto& [stored, expected] : {std::pair{"Queue", Behavior::steer}, {"steer", Behavior::steer}, {"queue", Behavior::queue}}) {
        ASSERT_TRUE(defaults.set(ComposerPreferences::followUpKey, JSONValue(stored)));
        EXPECT_EQ(ComposerPreferences::followUpBehavior(defaults), expected) << stored;
    }

    using ComposerPreferences::reasoningEffort;
    using ComposerPreferences::setReasoningEffort;
    EXPECT_EQ(reasoningEffort(defaults, "A"), std::nullopt);
    setReasoningEffort(defaults, "high", "A");
    // B has no value of its own and gets the one last chosen in any chat, here the "high" that was
    // set in A.
    EXPECT_EQ(reasoningEffort(defaults, "B"), std::optional<std::string>("high"));
    setReasoningEffort(defaults, std::nullopt, "B");
    EXPECT_EQ(reasoningEffort(defaults, "B"), std::nullopt);
    // Clearing the effort in B also cleared the shared last choice, so C finds nothing to fall
    // back on, while A below still has its own value.
    EXPECT_EQ(reasoningEffort(defaults, "C"), std::nullopt);
    EXPECT_EQ(reasoningEffort(defaults, "A"), std::optional<std::string>("high"));
    // Without a chat only the shared last choice is set, and reading without a chat returns it.
    setReasoningEffort(defaults, "low", std::nullopt);
    EXPECT_EQ(reasoningEffort(defaults, std::nullopt), std::optional<std::string>("low"));

    // Together with A this makes more than 250 chats, enough to go past the number that is kept.
    for (int i = 0; i < 250; ++i) setReasoningEffort(defaults, "medium", "chat-" + std::to_string(i));
    const auto stored = defaults.value(ComposerPreferences::reasoningKey);
    ASSERT_TRUE(stored && stored->objectValue());
    // 200 chats plus the shared last choice under "__last__", which is stored in the same object
    // and must not be dropped when old chats are.
    EXPECT_EQ(stored->objectValue()->size(), 201u);
    EXPECT_TRUE(stored->objectValue()->contains("__last__"));
}
