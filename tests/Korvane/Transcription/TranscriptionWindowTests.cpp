// The sidebar's "Transcriptie" in the signed-in window: the teacher's transcripts beside the
// chosen one's speaker segments, a recording in progress, and imports that are refused.

#include "Korvane/Transcription/TranscriptionScreen.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Workspace/MainWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "CloudBackend/Server/ChatFunctions.h"
#include "support/SignedInWindow.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace Korvane {
namespace {

using namespace TestSupport;
using DesktopCore::AnyValue;
namespace fs = std::filesystem;

// A microphone that hears a steady tone until stopped.
class ToneCapture final : public AudioCapture {
public:
    std::expected<void, Failure> start(Handlers handlers) override
    {
        std::vector<std::int16_t> tone(1600, 1200);
        handlers.samples(tone);
        return {};
    }
    void stop() override {}
};

class TranscriptionWindow : public SignedInWindowTest {
protected:
    static void SetUpTestSuite()
    {
        SignedInWindowTest::SetUpTestSuite();
        CloudBackend::registerChatFunctions(*backend().local);
        // The teacher's school allows transcription.
        backend().local->functionRegistry().registerFunction(
            "checkClosedModeRestrictions",
            [](const AnyValue&, const CloudBackend::CallContext&,
               const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
                return AnyValue::map({{"data", AnyValue::map({{"transcriptionAllowed", true}, {"fileUploadAllowed", true}})}});
            },
            true);
    }

    TranscriptionScreen& openScreen()
    {
        const auto uid = session->context()->uid;
        // One transcript with speakers, one plain, as the platform stores them.
        auto transcripts = backend().local->firestore()->collection("accounts/" + uid + "/transcripties");
        EXPECT_TRUE(transcripts.document("les-een")
                        .set({{"id", "les-een"},
                              {"title", "Les geschiedenis"},
                              {"status", "completed"},
                              {"text", "**0:00 - 0:04 - Spreker 1**\n\nGoedemorgen allemaal.\n\n**0:04 - 1:05 - Spreker 2**\n\n"
                                       "Welkom, we beginnen met de Romeinen.\n\n**1:05 - 1:30 - Spreker 1**\n\nPak je boek erbij."}})
                        .has_value());
        EXPECT_TRUE(transcripts.document("les-twee")
                        .set({{"id", "les-twee"}, {"title", "Dictee"}, {"status", "completed"}, {"text", "Go forward ten meters."}})
                        .has_value());
        auto services = workspaceServices();
        auto registry = std::make_shared<DestinationRegistry>();
        LocalRecordingStore::Key key{};
        key.fill(7);
        registry->add(std::make_shared<TranscriptionDestination>(folder.path() / "recordings",
                                                                 [key] { return std::optional(key); },
                                                                 [] { return std::make_unique<ToneCapture>(); }));
        services.destinations = registry;
        auto& shown = openWindow(services);
        shown.workspace().setDestination({Destination::Kind::transcription, {}});
        QApplication::processEvents();
        auto* screen = shown.findChild<TranscriptionScreen*>();
        EXPECT_NE(screen, nullptr);
        return *screen;
    }
};

TEST_F(TranscriptionWindow, TheSidebarsTranscriptionShowsTranscriptsWithColouredSpeakers)
{
    auto& screen = openScreen();
    auto* list = screen.findChild<QListWidget*>(QStringLiteral("transcriptList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    list->setCurrentRow(list->item(0)->text().contains(QStringLiteral("geschiedenis")) ? 0 : 1);
    auto* segments = screen.findChild<QListWidget*>(QStringLiteral("transcriptSegments"));
    ASSERT_NE(segments, nullptr);
    ASSERT_TRUE(segments->isVisible());
    ASSERT_EQ(segments->count(), 3);
    EXPECT_TRUE(segments->item(1)->text().startsWith(QStringLiteral("0:04 - 1:05  Spreker 2")));
    // The same speaker keeps its colour, another has its own.
    EXPECT_EQ(segments->item(0)->foreground().color(), segments->item(2)->foreground().color());
    EXPECT_NE(segments->item(0)->foreground().color(), segments->item(1)->foreground().color());
    EXPECT_NE(widgetWithText<QPushButton>(*window, QString::fromStdString(l10n->text("TRANSCRIPTION.RECORD"))), nullptr);
    const QPointer<QListWidget> kept(list);
    grab(*window, "korvane-transcription-segments.png");
    ASSERT_TRUE(kept) << "the screen stays while its destination is shown";

    list->setCurrentRow(list->currentRow() == 0 ? 1 : 0);
    auto* text = screen.findChild<QWidget*>(QStringLiteral("transcriptText"));
    ASSERT_TRUE(text->isVisible());
}

TEST_F(TranscriptionWindow, ARecordingIsSealedAndListedWhileItRuns)
{
    auto& screen = openScreen();
    auto* record = screen.findChild<QPushButton*>(QStringLiteral("recordButton"));
    ASSERT_NE(record, nullptr);
    record->click();
    ASSERT_TRUE(screen.isRecording());
    auto* list = screen.findChild<QListWidget*>(QStringLiteral("transcriptList"));
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(record->text(), QString::fromStdString(l10n->text("CHAT.STOP_RECORDING")));
    // Its transcript document says it is being recorded.
    const auto documents = backend().local->firestore()->collection("accounts/" + session->context()->uid + "/transcripties");
    auto recording = documents.where("status", CloudBackend::FilterOperator::equal, AnyValue("recording")).get();
    ASSERT_TRUE(recording.has_value());
    ASSERT_EQ(recording->documents.size(), 1u);
    const std::string id(recording->documents.front().id());
    grab(*window, "korvane-transcription-recording.png");

    // Stopping seals the tone and hands it on; the local folder keeps it until its transcript is stored.
    record->click();
    EXPECT_FALSE(screen.isRecording());
    auto stopped = documents.document(id).get();
    ASSERT_TRUE(stopped.has_value() && stopped->exists());
    EXPECT_EQ(*stopped->get("status")->stringValue(), "completed");
    std::size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(folder.path() / "recordings")) {
        ++kept;
        struct stat status{};
        ASSERT_EQ(::stat(entry.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }
    EXPECT_LE(kept, 1u);
}

TEST_F(TranscriptionWindow, ImportsThatAreNoAudioFileAreRefusedAndNothingIsQueued)
{
    auto& screen = openScreen();
    const fs::path notes = folder.path() / "notes.txt";
    std::ofstream(notes) << "tekst";
    const fs::path directory = folder.path() / "x.mp3";
    fs::create_directory(directory);
    const fs::path fifo = folder.path() / "pipe.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path empty = folder.path() / "LEEG.MP3";
    std::ofstream(empty).flush();
    for (const auto& file : {notes, directory, fifo, empty}) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_FALSE(screen.importFile(file));
        auto* status = screen.findChild<QLabel*>(QStringLiteral("recorderStatus"));
        EXPECT_EQ(status->text(), QString::fromStdString(l10n->text("TRANSCRIPTION.UNSUPPORTED_FILE")));
    }
    std::size_t queued = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path() / "recordings")) ++queued;
    EXPECT_EQ(queued, 0u);
    grab(*window, "korvane-transcription-refused.png");
}

} // namespace
} // namespace Korvane
