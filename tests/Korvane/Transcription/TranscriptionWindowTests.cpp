// The sidebar's "Transcriptie" in the signed-in window: the teacher's transcripts beside the
// chosen one's speaker segments, a recording in progress, and imports that are refused.

#include "Korvane/Messages/FilePreviewDialog.h"
#include "Korvane/Transcription/TranscriptDetailColumn.h"
#include "Korvane/Transcription/TranscriptListColumn.h"
#include "Korvane/Transcription/TranscriptListRows.h"
#include "Korvane/Transcription/TranscriptPane.h"
#include "Korvane/Transcription/TranscriptPlacard.h"
#include "Korvane/Transcription/RecorderPanel.h"
#include "Korvane/Transcription/TranscriptionScreen.h"

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Localisation/WidgetLanguagePlatform.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Transcription/RecorderLevelMeter.h"
#include "Korvane/Transcription/TranscriptMarkdownEditor.h"
#include "Korvane/Transcription/TranscriptNoticeToast.h"
#include "Korvane/Transcription/TranscriptSheets.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/RunStatusBadge.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Window/SidebarView.h"
#include "Korvane/Workspace/WorkspaceModel.h"
#include "CloudBackend/Exports/ExportFunctions.h"
#include "CloudBackend/Server/ChatFunctions.h"
#include "Korvane/Media/GstAudioCapture.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/RecordingContainer.h"
#include "support/PulseAudioServer.h"
#include "support/ManualClock.h"
#include "support/MirroredWindowTest.h"

#include <QAccessible>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QCheckBox>
#include <QMimeData>
#include <QRadioButton>
#include <QComboBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Korvane {
namespace {

// A transcript's fields as the platform stores them: with the creation date its history is ordered by.
CloudBackend::DocumentData asStored(CloudBackend::DocumentData fields)
{
    fields.emplace(
        "_fl_meta_",
        DesktopCore::AnyValue::map({{"createdDate", DesktopCore::AnyValue(DesktopCore::Timestamp{1'767'225'600, 0})}}));
    return fields;
}

// The container format a recording of `id` is sealed with.
DesktopCore::RecordingContainer::EncryptedAudioFormat audioFormat(std::span<const std::uint8_t> key, std::string id)
{
    return {DesktopCore::Bytes(key.begin(), key.end()), std::move(id)};
}

using namespace TestSupport;
using SessionTesting::spinUntil;
using DesktopCore::AnyValue;
namespace fs = std::filesystem;

// A text field as `shot` of `shown` shows it: on the text background in a box with rounded corners and a
// thin separator outline, its text `inset` points past that outline.
void expectBoxedOnTextBackground(const QImage& shot, const QWidget& shown, const QPlainTextEdit& field, int inset)
{
    const QRect box(field.mapTo(&shown, QPoint()), field.size());
    const QColor outline = field.palette().color(QPalette::Mid);
    const QColor paper = field.palette().color(QPalette::Base);
    ASSERT_NE(outline, paper);
    EXPECT_GT(shareNear(shot, QRect(box.left(), box.top() + 8, 1, box.height() - 16), outline), 0.9)
        << "outlined on the left";
    EXPECT_GT(shareNear(shot, QRect(box.right(), box.top() + 8, 1, box.height() - 16), outline), 0.9)
        << "outlined on the right";
    EXPECT_GT(shareNear(shot, QRect(box.left() + 2, box.top() + 8, 4, box.height() - 16), paper), 0.9)
        << "on the text background";
    EXPECT_EQ(shareNear(shot, QRect(box.topLeft(), QSize(1, 1)), outline), 0.0) << "the corner is rounded off";
    EXPECT_EQ(field.viewport()->geometry().left(), 1 + inset) << "the text is inset past the outline";
    EXPECT_EQ(field.viewport()->geometry().top(), 1 + inset);
}

// A microphone that hears a second and a tenth of a steady tone as it opens, in tenths as a real
// input delivers them, or the failure of one that does not open: one whole second is written as a
// record at once, the tenth waits for more. The test may hand it more through `heard`.
class ToneCapture final : public AudioCapture {
public:
    explicit ToneCapture(std::optional<Failure> refused = std::nullopt, std::shared_ptr<Handlers> heard = nullptr,
                         int tenths = 11)
        : refused_(refused), heard_(std::move(heard)), tenths_(tenths)
    {
    }
    std::expected<void, Failure> start(Handlers handlers) override
    {
        if (refused_) return std::unexpected(*refused_);
        const std::vector<std::int16_t> tenth(1600, 1200);
        for (int at = 0; at < tenths_; ++at) handlers.samples(tenth);
        if (heard_) *heard_ = std::move(handlers);
        return {};
    }
    void stop() override {}

private:
    std::optional<Failure> refused_;
    std::shared_ptr<Handlers> heard_;
    int tenths_;
};

// The media player: what the screen asked it to load and do.
struct PlayedAudio {
    std::vector<std::string> loaded;
    std::vector<std::string> calls;
};
class RecordedPlayback final : public MediaPlayback {
public:
    explicit RecordedPlayback(std::shared_ptr<PlayedAudio> played) : played_(std::move(played)) {}
    void play() override { played_->calls.push_back("play"); }
    void pause() override { played_->calls.push_back("pause"); }
    void seek(double seconds) override { played_->calls.push_back("seek " + std::to_string(int(seconds))); }

private:
    std::shared_ptr<PlayedAudio> played_;
};

// What the stubbed closed-mode check answers for transcription; a test may lock the school out.
std::atomic<bool> transcriptionAllowed{true};

class TranscriptionWindow : public TestSupport::MirroredWindowTest {
protected:
    TranscriptionWindow() { settings.pollInterval = std::chrono::milliseconds(50); }
    void TearDown() override
    {
        window.reset();
        transcriptionAllowed = true;
        MirroredWindowTest::TearDown();
    }

    static void SetUpTestSuite()
    {
        SignedInWindowTest::SetUpTestSuite();
        // Minutes come from the fake model server; a test may script the chunks instead.
        CloudBackend::ChatFunctionOptions chat;
        chat.modelServer = ollama().baseURL();
        chat.testHooks = true;
        CloudBackend::registerChatFunctions(*backend().local, chat);
        CloudBackend::registerExportFunctions(*backend().local);
        // The teacher's school allows transcription.
        backend().local->functionRegistry().replaceFunction(
            "checkClosedModeRestrictions",
            [](const AnyValue&, const CloudBackend::CallContext&,
               const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
                return AnyValue::map({{"transcriptionAllowed", transcriptionAllowed.load()}, {"fileUploadAllowed", true}});
            },
            true);
    }

    TranscriptionContent& openScreen()
    {
        const auto uid = session->context()->uid;
        // One transcript with speakers, one plain, as the platform stores them.
        auto transcripts = backend().local->firestore()->collection("accounts/" + uid + "/transcripties");
        EXPECT_TRUE(
            transcripts.document("les-een")
                .set(asStored(
                    {{"id", "les-een"},
                     {"title", "Les geschiedenis"},
                     {"status", "completed"},
                     {"text",
                      "**0:00 - 0:04 - Spreker 1**\n\nGoedemorgen allemaal.\n\n**0:04 - 1:05 - Spreker 2**\n\n"
                      "Welkom, we beginnen met de Romeinen.\n\n**1:05 - 1:30 - Spreker 1**\n\nPak je boek erbij."}}))
                .has_value());
        EXPECT_TRUE(transcripts.document("les-twee")
                        .set(asStored({{"id", "les-twee"},
                                       {"title", "Dictee"},
                                       {"status", "completed"},
                                       {"text", "Go forward ten meters."}}))
                        .has_value());
        auto services = workspaceServices();
        auto registry = std::make_shared<DestinationRegistry>();
        auto destination = std::make_shared<TranscriptionDestination>(
            recordingsFolder(), [] { return std::optional(recordingKey()); },
            [this]() -> std::unique_ptr<AudioCapture> {
                if (realMicrophone) return std::make_unique<GstAudioCapture>();
                return std::make_unique<ToneCapture>(refusedMicrophone, microphone, toneTenths);
            });
        destination->setFreeSpace([this] { return freeBytes; });
        destination->setMicrophoneSettings([this] { ++settingsOpened; });
        destination->setProcessingWait(std::chrono::milliseconds(800));
        destination->setPlayback([played = played](const std::string& url, MediaPlayback::Events) {
            played->loaded.push_back(url);
            return std::make_unique<RecordedPlayback>(played);
        });
        destination->setExportDestination([this](const QString& name) {
            offeredName = name;
            return QString::fromStdString((folder.path() / "opgeslagen.pdf").string());
        });
        registry->add(destination);
        services.destinations = registry;
        auto& shown = openWindow(services);
        // The minutes run on the model a new chat would use.
        shown.workspace().setModelChoice(DesktopModel{"llama3.2", "Llama 3.2", "Meta", true, {}}, std::nullopt);
        // Opened as a person does: the sidebar's "Transcriptie".
        auto* list = shown.sidebar()->list();
        auto* model = shown.sidebar()->model();
        const Destination transcription{Destination::Kind::transcription, std::nullopt};
        EXPECT_TRUE(spinUntil([&] { return model->rowOf(transcription) >= 0; })) << "the sidebar lists the transcription";
        if (const int row = model->rowOf(transcription); row >= 0) {
            list->scrollTo(model->index(row));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(row)).center());
        }
        // The screen comes once the closed-mode check that choosing it starts has allowed it.
        TranscriptionContent* screen = nullptr;
        EXPECT_TRUE(spinUntil([&] { return (screen = shown.findChild<TranscriptionContent*>()) != nullptr; }));
        // The list is the screen's left column, at its fixed width.
        auto* column = screen->findChild<TranscriptListColumn*>();
        EXPECT_NE(column, nullptr);
        if (column) {
            EXPECT_EQ(column->width(), 300);
            EXPECT_TRUE(column->isAncestorOf(screen->findChild<QListWidget*>(QStringLiteral("transcriptList"))));
        }
        // Until the first history arrives a spinner stands over the list.
        auto* spinner = screen->findChild<QWidget*>(QStringLiteral("historySpinner"));
        EXPECT_EQ(spinner->isVisibleTo(screen), !screen->model().historyLoaded());
        // The listener brings the two transcripts.
        EXPECT_TRUE(spinUntil([&] {
            return screen->model().historyLoaded() && screen->findChild<QListWidget*>(QStringLiteral("transcriptList"))->count() >= 2;
        }));
        // Pending recordings listed before it do not end the spinner; the history does.
        EXPECT_FALSE(spinner->isVisibleTo(screen));
        QObject::connect(screen, &TranscriptionContent::sheetOpened, [this](QDialog* sheet) { lastSheet = sheet; });
        return *screen;
    }

    QString said(std::string_view key) const { return QString::fromStdString(l10n->text(key)); }
    AnyValue::Map stored(const std::string& id) const
    {
        return backend().local->firestore()->collection("accounts/" + session->context()->uid + "/transcripties").document(id).get()->data();
    }
    // Selects the transcript with this title in the list.
    void choose(TranscriptionContent& screen, const QString& title)
    {
        auto* list = screen.findChild<QListWidget*>(QStringLiteral("transcriptList"));
        for (int row = 0; row < list->count(); ++row)
            if (const QString shown = list->item(row)->text(); shown == title || shown.startsWith(title + u'\n')) list->setCurrentRow(row);
        QApplication::processEvents();
    }
    // The notice the toast shows; empty when none is shown.
    QString statusText(TranscriptionContent& screen) const { return screen.findChild<NoticeToast*>()->text(); }
    // Presses record and confirms the context question as given.
    // `awaitStart`: until the start has ended (its transcript document written), as the record
    // button waits for it.
    void startRecording(TranscriptionContent& screen, bool awaitStart = true)
    {
        named<QPushButton>(screen, "recordButton")->click();
        auto* sheet = qobject_cast<RecordingContextSheet*>(lastSheet.data());
        ASSERT_NE(sheet, nullptr) << "record asks for the kind of recording first";
        sheet->confirmButton()->click();
        if (awaitStart) {
            EXPECT_TRUE(spinUntil([&] { return !screen.model().isStarting(); }));
        }
    }
    // Hides the screen around this content and shows it again: a new appearance, which starts the model again.
    static void revisit(TranscriptionContent& content)
    {
        auto* entry = qobject_cast<TranscriptionScreen*>(content.parentWidget()->parentWidget());
        ASSERT_NE(entry, nullptr);
        entry->hide();
        entry->show();
    }
    template <typename W> W* named(QWidget& screen, const char* name) const
    {
        return screen.findChild<W*>(QString::fromLatin1(name));
    }

    // A recording child works in its parent's folder.
    fs::path recordingsFolder() const
    {
        if (const char* parent = std::getenv("KORVANE_RECORDING_CHILD")) return parent;
        return folder.path() / "recordings";
    }
    // The key the screen's recordings are sealed with.
    static LocalRecordingStore::Key recordingKey()
    {
        LocalRecordingStore::Key key{};
        key.fill(7);
        return key;
    }
    // The recordings kept on this computer, read as the screen reads them.
    LocalRecordingStore localRecordings() const
    {
        return {folder.path() / "recordings", [] { return std::optional(recordingKey()); }};
    }
    // A recording of the signed-in teacher at the demo school, as the recorder keeps one.
    LocalRecording recordingOf(const char* id, const char* title, LocalRecording::Status status = LocalRecording::Status::stopped) const
    {
        LocalRecording recording;
        recording.id = id;
        recording.uid = session->context()->uid;
        recording.tenant = "demoschool";
        recording.title = title;
        recording.startedAt = 1000;
        recording.maxBytes = maxRecordingBytes(16000);
        recording.status = status;
        return recording;
    }

    QPointer<QDialog> lastSheet;
    bool realMicrophone = false;
    QString offeredName;
    std::shared_ptr<PlayedAudio> played = std::make_shared<PlayedAudio>();
    // How the microphone fails to open; none: it hears its tone.
    std::optional<AudioCapture::Failure> refusedMicrophone;
    // The handlers of the microphone last opened, to hear more of the tone.
    std::shared_ptr<AudioCapture::Handlers> microphone = std::make_shared<AudioCapture::Handlers>();
    // The tenths of tone the microphone hears as it opens; none: a stop before any audio.
    int toneTenths = 11;
    std::optional<std::int64_t> freeBytes = std::int64_t(50) << 30;
    int settingsOpened = 0;
};

TEST_F(TranscriptionWindow, TheSidebarsTranscriptionShowsTranscriptsWithColouredSpeakers)
{
    auto& screen = openScreen();
    auto* list = screen.findChild<QListWidget*>(QStringLiteral("transcriptList"));
    ASSERT_NE(list, nullptr);
    // The two made here and the teacher's three from the demo seed.
    ASSERT_EQ(list->count(), 5);
    for (const auto* seeded : {"Les aardrijkskunde: rivieren", "Dictee groep 7", "Sectievergadering talen"})
        EXPECT_EQ(list->findItems(QString::fromUtf8(seeded), Qt::MatchStartsWith).size(), 1) << seeded;
    choose(screen, QStringLiteral("Les geschiedenis"));
    auto* segments = screen.findChild<SegmentsView*>(QStringLiteral("transcriptSegments"));
    ASSERT_NE(segments, nullptr);
    ASSERT_TRUE(segments->isVisible());
    const auto rows = segments->rows();
    ASSERT_EQ(rows.size(), 3);
    const auto speaker = [&](int row) { return rows[row]->findChild<QLabel*>(QStringLiteral("segmentSpeaker")); };
    EXPECT_EQ(speaker(1)->text(), QStringLiteral("Spreker 2"));
    EXPECT_EQ(rows[1]->findChild<QToolButton*>(QStringLiteral("segmentTime"))->text(), QStringLiteral("0:04 \u2013 1:05"));
    EXPECT_EQ(rows[1]->findChild<QLabel*>(QStringLiteral("segmentText"))->text(), QStringLiteral("Welkom, we beginnen met de Romeinen."));
    // The same speaker keeps its colour, another has its own; the colour is on the label only.
    const auto colour = [&](int row) { return speaker(row)->palette().color(QPalette::WindowText); };
    EXPECT_EQ(colour(0), colour(2));
    EXPECT_NE(colour(0), colour(1));
    EXPECT_EQ(colour(1), SegmentsView::speakerColor("Spreker 2"));
    EXPECT_NE(rows[1]->findChild<QLabel*>(QStringLiteral("segmentText"))->palette().color(QPalette::WindowText), colour(1));
    EXPECT_EQ(named<QPushButton>(screen, "recordButton")->accessibleName(), said("FEATURES.TRANSCRIPTIE.START_RECORDING"));
    const QPointer<QListWidget> kept(list);
    grab(*window, "korvane-transcription-segments.png");
    ASSERT_TRUE(kept) << "the screen stays while its destination is shown";

    choose(screen, QStringLiteral("Dictee"));
    auto* text = screen.findChild<MarkdownView*>(QStringLiteral("transcriptText"));
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->isVisible());
    EXPECT_EQ(text->source(), QStringLiteral("Go forward ten meters."));
    EXPECT_FALSE(segments->isVisible());
}

TEST_F(TranscriptionWindow, EachVisitShowsTheIndicatorUntilTheSharedModelIsThere)
{
    TranscriptionScreen::Inputs inputs;
    inputs.context = *session->context();
    inputs.recordingsFolder = recordingsFolder();
    inputs.key = [] { return std::optional(recordingKey()); };
    inputs.capture = [] { return std::make_unique<ToneCapture>(); };
    inputs.models = std::make_shared<TranscriptionModel::Registry>();
    const auto visit = [&]() -> TranscriptionModel* {
        TranscriptionScreen screen(inputs, *l10n);
        screen.resize(900, 600);
        screen.show();
        // The first frame: only the indicator, indeterminate, and no content yet.
        auto* loading = screen.findChild<QProgressBar*>(QStringLiteral("transcriptionLoading"));
        EXPECT_NE(loading, nullptr);
        if (!loading) return nullptr;
        EXPECT_EQ(screen.content(), nullptr);
        EXPECT_TRUE(loading->isVisible());
        EXPECT_EQ(loading->minimum(), loading->maximum()) << "an indeterminate indicator";
        EXPECT_TRUE(spinUntil([&] { return screen.content() != nullptr; }));
        if (!screen.content()) return nullptr;
        EXPECT_FALSE(loading->isVisible());
        EXPECT_TRUE(screen.content()->isVisible());
        return &screen.content()->model();
    };
    auto* first = visit();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(visit(), first) << "a second visit waits again, then gets the same model";
}

TEST(TranscriptionSheetValue, EachCaseHasItsIdentifier)
{
    TranscriptRecord record;
    record.id = "les-een";
    const std::pair<TranscriptionSheet, std::string> cases[] = {
        {TranscriptionSheet::importContext("/home/docent/les.MP3"), "import:/home/docent/les.MP3"},
        {TranscriptionSheet::improve(true), "improve:true"},
        {TranscriptionSheet::improve(false), "improve:false"},
        {TranscriptionSheet::rename(record), "rename:les-een"},
        {TranscriptionSheet::exportSheet(true, "pdf"), "export:true:pdf"},
        {TranscriptionSheet::exportSheet(false, "word"), "export:false:word"},
        {TranscriptionSheet::recordingContext(), "context"},
        {TranscriptionSheet::prompts(), "prompts"},
        {TranscriptionSheet::cloudFiles(), "cloud"},
    };
    for (const auto& [sheet, id] : cases) EXPECT_EQ(sheet.id(), id);
}

TEST_F(TranscriptionWindow, TheSheetValueIsWhatIsShownAndClosingClearsIt)
{
    auto& screen = openScreen();
    EXPECT_FALSE(screen.sheet().has_value()) << "a new content shows no sheet";
    // The toolbar's prompts button sets the value; the content presents it.
    named<QPushButton>(screen, "promptsButton")->click();
    ASSERT_TRUE(screen.sheet().has_value());
    EXPECT_EQ(screen.sheet()->id(), "prompts");
    const QPointer<QDialog> prompts(lastSheet);
    ASSERT_TRUE(qobject_cast<PromptsSheet*>(prompts.data()));
    // The same identifier again keeps the sheet shown; another replaces it without running its action.
    screen.setSheet(TranscriptionSheet::prompts());
    EXPECT_EQ(lastSheet.data(), prompts.data());
    screen.setSheet(TranscriptionSheet::cloudFiles());
    EXPECT_TRUE(qobject_cast<CloudAudioPicker*>(lastSheet.data()));
    EXPECT_TRUE(!prompts || !prompts->isVisible()) << "the prompts sheet was closed";
    EXPECT_EQ(screen.sheet()->id(), "cloud");
    // Closed by its own Cancel, the value goes back to none, and the same file opens its sheet again.
    lastSheet->reject();
    EXPECT_FALSE(screen.sheet().has_value());
    const auto audio = folder.path() / "les.wav";
    std::ofstream(audio) << "RIFF";
    for (int time = 0; time < 2; ++time) {
        screen.offerImport(audio);
        ASSERT_TRUE(screen.sheet().has_value());
        EXPECT_EQ(screen.sheet()->id(), "import:" + audio.string());
        ASSERT_TRUE(qobject_cast<RecordingContextSheet*>(lastSheet.data()));
        lastSheet->reject();
        EXPECT_FALSE(screen.sheet().has_value());
    }
    // None closes the one shown.
    screen.setSheet(TranscriptionSheet::recordingContext());
    const QPointer<QDialog> context(lastSheet);
    screen.setSheet(std::nullopt);
    EXPECT_TRUE(!context || !context->isVisible());
    EXPECT_FALSE(screen.sheet().has_value());
    // The recorder panel's own record button sets the same value.
    auto* panel = screen.findChild<RecorderPanel*>();
    ASSERT_NE(panel, nullptr);
    auto* record = panel->findChild<QPushButton*>(QStringLiteral("recordButton"));
    ASSERT_NE(record, nullptr);
    record->click();
    ASSERT_TRUE(screen.sheet().has_value());
    EXPECT_EQ(screen.sheet()->id(), "context");
    EXPECT_TRUE(qobject_cast<RecordingContextSheet*>(lastSheet.data()));
}

TEST_F(TranscriptionWindow, ATranscriptsAudioPlaysFromTheStorageHostOnly)
{
    auto& screen = openScreen();
    const std::string host = storageHost();
    const std::string base = "https://" + host + "/v0/b/demo/o/users%2Fles%2F";
    auto transcripts = backend().local->firestore()->collection("accounts/" + session->context()->uid + "/transcripties");
    ASSERT_TRUE(transcripts.document("les-een")
                    .update(CloudBackend::DocumentData{{"audioUrl", AnyValue::array({base + "deel1.wav", base + "transcription_les_final_full.wav"})},
                             {"duration", 90.0}})
                    .has_value());
    // Another document names audio anywhere else: nothing of it is played.
    ASSERT_TRUE(transcripts.document("les-twee")
                    .update(CloudBackend::DocumentData{{"audioUrl", AnyValue::array({"http://" + host + "/a.wav", "https://elders.example/a_final_full.wav",
                                                           "file:///etc/passwd"})}})
                    .has_value());
    auto* bar = named<QWidget>(screen, "audioPlayerBar");
    ASSERT_NE(bar, nullptr);
    choose(screen, QStringLiteral("Les geschiedenis"));
    ASSERT_TRUE(spinUntil([&] { return bar->isVisible(); })) << "the stored audio gives the player";
    EXPECT_EQ(named<QLabel>(screen, "playerLength")->text(), QStringLiteral("1:30"));
    for (const char* time : {"playerPosition", "playerLength"})
        EXPECT_DOUBLE_EQ(named<QLabel>(screen, time)->font().pointSizeF(), captionFont(bar->font()).pointSizeF())
            << time << " in the caption size";
    auto* picker = named<QComboBox>(screen, "partPicker");
    ASSERT_TRUE(picker->isVisible());
    EXPECT_EQ(named<QLabel>(screen, "partPickerTitle")->text(), said("FEATURES.TRANSCRIPTIE.PART")) << "the picker stands with its title";
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(1), QStringLiteral("2 / 2"));
    EXPECT_EQ(picker->currentIndex(), 1) << "the final full recording is preferred";

    // A segment plays from its start, in the part chosen.
    auto* segments = named<SegmentsView>(screen, "transcriptSegments");
    ASSERT_EQ(segments->rows().size(), 3);
    // The passage's text only selects; its time range plays.
    auto* passage = segments->rows()[1]->findChild<QLabel*>(QStringLiteral("segmentText"));
    QTest::mouseClick(passage, Qt::LeftButton, {}, passage->rect().center());
    EXPECT_TRUE(played->calls.empty()) << "a click on the text plays nothing";
    QTest::mouseClick(segments->rows()[1]->findChild<QToolButton*>(QStringLiteral("segmentTime")), Qt::LeftButton);
    ASSERT_EQ(played->loaded, std::vector<std::string>{base + "transcription_les_final_full.wav"});
    EXPECT_EQ(played->calls, (std::vector<std::string>{"seek 4", "play"}));
    EXPECT_TRUE(screen.detailColumn().player().isPlaying());
    EXPECT_EQ(named<QLabel>(screen, "playerPosition")->text(), QStringLiteral("0:04"));
    EXPECT_EQ(named<QToolButton>(screen, "playButton")->toolTip(), said("NATIVE.TRANSCRIPTION.PAUSE"));
    const QImage shot = grab(*window, "korvane-transcription-player.png");
    EXPECT_GT(inkPixels(shot, QRect(bar->mapTo(window.get(), QPoint(0, 0)), bar->size())), 50);

    // Leaving the transcript stops the audio; the other's addresses give no player.
    choose(screen, QStringLiteral("Dictee"));
    EXPECT_FALSE(screen.detailColumn().player().isPlaying());
    EXPECT_FALSE(screen.detailColumn().player().isLoaded());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(played->loaded.size(), 1u);
}

// The demo dictation carries its own short recording: the seed's link names the running server,
// which hands it out without signing in, as a media player fetches it.
TEST_F(TranscriptionWindow, TheDemoDictationsRecordingDownloadsFromTheServer)
{
    const auto dictation = backend()
                               .local->firestore()
                               ->collection("accounts/" + session->context()->uid + "/transcripties")
                               .document("demo-transcriptie-dictee")
                               .get();
    ASSERT_TRUE(dictation.has_value());
    const auto* url = dictation->get("audioUrl") ? dictation->get("audioUrl")->stringValue() : nullptr;
    ASSERT_NE(url, nullptr);
    EXPECT_TRUE(url->starts_with(backend().server->address() + "/v0/b/")) << *url;
    DesktopCore::HttpClient http;
    DesktopCore::HttpRequest request;
    request.url = *url;
    const auto reply = http.send(request);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 200);
    EXPECT_GT(reply->body.size(), 10000u) << "a few seconds of speech";
    EXPECT_TRUE(reply->body.starts_with("ID3") || (std::uint8_t(reply->body[0]) == 0xFF)) << "an MP3";
    // A player pointed at this computer's backend takes the link; one on the public host does not.
    EXPECT_TRUE(TranscriptAudioPlayer({}, "127.0.0.1").isPlayable(*url));
    EXPECT_FALSE(TranscriptAudioPlayer({}, storageHost()).isPlayable(*url));
}

TEST_F(TranscriptionWindow, ARecordingIsSealedAndListedWhileItRuns)
{
    auto& screen = openScreen();
    auto* record = screen.findChild<QPushButton*>(QStringLiteral("recordButton"));
    ASSERT_NE(record, nullptr);
    const auto documents = backend().local->firestore()->collection("accounts/" + session->context()->uid + "/transcripties");
    // The start ends once its transcript document is written: the notice finds it there.
    std::optional<std::string> statusWhenStarted;
    QObject::connect(&screen.model(), &TranscriptionModel::noticeChanged, [&] {
        const auto& notice = screen.model().notice();
        if (!notice || notice->text != said("FEATURES.TRANSCRIPTIE.RECORDING_STARTED") || !screen.model().activeRecordingID()) return;
        auto stored = documents.document(*screen.model().activeRecordingID()).get();
        statusWhenStarted = stored && stored->exists() && stored->get("status") && stored->get("status")->stringValue()
                                ? *stored->get("status")->stringValue()
                                : std::string("none");
    });
    startRecording(screen, false);
    ASSERT_TRUE(screen.isRecording());
    EXPECT_TRUE(screen.model().isStarting()) << "the document is still being written";
    ASSERT_TRUE(spinUntil([&] { return !screen.model().isStarting(); }));
    EXPECT_EQ(statusWhenStarted, std::optional<std::string>("recording"));
    auto* list = screen.findChild<QListWidget*>(QStringLiteral("transcriptList"));
    // Listed once, by its transcript document, and chosen; the local copy is not listed beside it.
    ASSERT_TRUE(spinUntil([&] { return list->count() == 6; })) << list->count();
    ASSERT_TRUE(screen.model().activeRecordingID().has_value());
    EXPECT_EQ(screen.model().selection(), screen.model().activeRecordingID());
    EXPECT_EQ(statusText(screen), said("FEATURES.TRANSCRIPTIE.RECORDING_STARTED"));
    EXPECT_EQ(record->accessibleName(), said("FEATURES.TRANSCRIPTIE.PAUSE_RECORDING"));
    EXPECT_TRUE(named<QPushButton>(screen, "stopButton")->isVisible());
    EXPECT_TRUE(named<QWidget>(screen, "levelMeter")->isVisible());
    // Its transcript document says it is being recorded.
    std::optional<CloudBackend::QuerySnapshot> recording;
    ASSERT_TRUE(spinUntil([&] {
        auto found = documents.where("status", CloudBackend::FilterOperator::equal, AnyValue("recording")).get();
        if (found && found->documents.size() == 1) recording = std::move(*found);
        return recording.has_value();
    }));
    const std::string id(recording->documents.front().id());
    // Deleting the transcript being recorded still asks; the answer leaves it in place.
    ASSERT_TRUE(screen.selectedRecord());
    bool askedToDelete = false;
    screen.setDeleteConfirmation([&] {
        askedToDelete = true;
        return true;
    });
    screen.detailColumn().deleteTranscript();
    EXPECT_TRUE(askedToDelete) << "the question comes while the feature is busy";
    QApplication::processEvents();
    EXPECT_TRUE(documents.document(id).get()->exists());
    screen.setDeleteConfirmation({});
    // A new document of its owner, with the dates every new document gets.
    const auto meta = recording->documents.front().data().find("_fl_meta_");
    ASSERT_NE(meta, recording->documents.front().data().end());
    ASSERT_TRUE(meta->second["createdBy"] && meta->second["createdBy"]->stringValue());
    EXPECT_EQ(*meta->second["createdBy"]->stringValue(), session->context()->uid);
    EXPECT_TRUE(recording->documents.front().data().contains("vervaltOp"));
    // The panel turns faintly red behind a red round pause button.
    auto* panel = named<QWidget>(screen, "recorderPanel");
    ASSERT_TRUE(spinUntil([&] { return panel->styleSheet().contains(QStringLiteral("rgba(192, 28, 40, 15)")); })) << panel->styleSheet().toStdString();
    const QImage shot = grab(*window, "korvane-transcription-recording.png");
    const QColor ground = shot.pixelColor(panel->mapTo(window.get(), QPoint(panel->width() - 30, 6)));
    EXPECT_GT(ground.red(), ground.green() + 5) << ground.name().toStdString();
    const QColor circle = shot.pixelColor(record->mapTo(window.get(), QPoint(6, record->height() / 2)));
    EXPECT_GT(circle.red(), 150) << circle.name().toStdString();
    EXPECT_LT(circle.green(), 80) << circle.name().toStdString();
    EXPECT_EQ(record->size(), QSize(44, 44));

    // Stopping seals the tone and hands it on; the local folder keeps it until its transcript is stored.
    named<QPushButton>(screen, "stopButton")->click();
    EXPECT_FALSE(screen.isRecording());
    EXPECT_FALSE(named<QPushButton>(screen, "stopButton")->isVisible());
    ASSERT_TRUE(spinUntil([&] {
        auto stopped = documents.document(id).get();
        return stopped && stopped->exists() && *stopped->get("status")->stringValue() == "completed";
    }));
    std::size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(folder.path() / "recordings")) {
        ++kept;
        struct stat status{};
        ASSERT_EQ(::stat(entry.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }
    EXPECT_LE(kept, 1u);
}

// A recording whose folder went from the disk while it ran has nothing left to complete: its stop
// tells nothing, leaves its document as it was and sends nothing.
TEST_F(TranscriptionWindow, AStopWhoseManifestIsGoneTellsNothingAndSendsNothing)
{
    auto& screen = openScreen();
    const auto documents = backend().local->firestore()->collection("accounts/" + session->context()->uid + "/transcripties");
    const auto recordingDocument = [&](const std::set<std::string>& known) {
        std::optional<std::string> id;
        EXPECT_TRUE(spinUntil([&] {
            auto found = documents.where("status", CloudBackend::FilterOperator::equal, AnyValue("recording")).get();
            if (found)
                for (const auto& document : found->documents)
                    if (!known.contains(std::string(document.id()))) id = std::string(document.id());
            return id.has_value();
        }));
        return id.value_or(std::string());
    };
    const auto status = [&](const std::string& id) {
        auto stored = documents.document(id).get();
        if (!stored || !stored->exists()) return std::string("none");
        const auto* text = stored->get("status") ? stored->get("status")->stringValue() : nullptr;
        return text ? *text : std::string();
    };
    const auto recorded = [&] {
        return spinUntil([&] { return named<QLabel>(screen, "recorderStorage")->text().contains(QStringLiteral("kB"), Qt::CaseInsensitive); });
    };
    std::vector<std::string> notices;
    QObject::connect(&screen.model(), &TranscriptionModel::noticeChanged, [&] {
        if (const auto& notice = screen.model().notice()) notices.push_back(notice->text.toStdString());
    });
    const auto stopped = [&] { return static_cast<std::size_t>(std::count(notices.begin(), notices.end(), said("FEATURES.TRANSCRIPTIE.RECORDING_STOPPED").toStdString())); };

    startRecording(screen);
    ASSERT_TRUE(screen.isRecording());
    const auto gone = recordingDocument({});
    ASSERT_TRUE(recorded());
    fs::remove_all(folder.path() / "recordings" / gone);
    named<QPushButton>(screen, "stopButton")->click();
    EXPECT_FALSE(screen.isRecording());

    // The next recording's stop queues behind that one's; once it is told, that one is done.
    startRecording(screen);
    ASSERT_TRUE(screen.isRecording());
    const auto next = recordingDocument({gone});
    ASSERT_TRUE(recorded());
    named<QPushButton>(screen, "stopButton")->click();
    ASSERT_TRUE(spinUntil([&] { return status(next) == "completed" && stopped() >= 1; }));
    EXPECT_EQ(stopped(), 1u) << "only the recording with its manifest says it stopped";
    EXPECT_EQ(status(gone), "recording");
    EXPECT_FALSE(fs::exists(folder.path() / "recordings" / gone)) << "nothing is written for it again";
    for (const auto& local : screen.model().local()) EXPECT_NE(local.id, gone);
}

// A stop before any audio drops the local recording; its document is left at "recording", as at a
// quit mid-recording, and nothing is sent.
TEST_F(TranscriptionWindow, AStopBeforeAnyAudioDropsTheLocalRecordingAndLeavesItsDocumentRecording)
{
    auto& screen = openScreen();
    const auto documents = backend().local->firestore()->collection("accounts/" + session->context()->uid + "/transcripties");
    const auto status = [&](const std::string& id) {
        auto stored = documents.document(id).get();
        if (!stored || !stored->exists()) return std::string("none");
        const auto* text = stored->get("status") ? stored->get("status")->stringValue() : nullptr;
        return text ? *text : std::string();
    };
    std::vector<std::string> notices;
    QObject::connect(&screen.model(), &TranscriptionModel::noticeChanged, [&] {
        if (const auto& notice = screen.model().notice()) notices.push_back(notice->text.toStdString());
    });
    const auto told = [&](const char* key) {
        return static_cast<std::size_t>(std::count(notices.begin(), notices.end(), said(key).toStdString()));
    };

    toneTenths = 0;
    startRecording(screen);
    ASSERT_TRUE(screen.isRecording());
    ASSERT_TRUE(screen.model().activeRecordingID().has_value());
    const std::string silent = *screen.model().activeRecordingID();
    ASSERT_EQ(status(silent), "recording");
    named<QPushButton>(screen, "stopButton")->click();
    EXPECT_FALSE(screen.isRecording());

    // The next recording's stop queues behind that one's; once it is completed, that one is done.
    toneTenths = 11;
    startRecording(screen);
    ASSERT_TRUE(screen.isRecording());
    const std::string next = *screen.model().activeRecordingID();
    ASSERT_TRUE(spinUntil([&] { return screen.model().recordedBytes() > 0; }));
    named<QPushButton>(screen, "stopButton")->click();
    ASSERT_TRUE(spinUntil([&] { return status(next) == "completed" && told("FEATURES.TRANSCRIPTIE.RECORDING_STOPPED") >= 2; }));
    EXPECT_EQ(told("FEATURES.TRANSCRIPTIE.RECORDING_STOPPED"), 2u);
    EXPECT_EQ(status(silent), "recording");
    EXPECT_FALSE(fs::exists(folder.path() / "recordings" / silent));
    for (const auto& local : screen.model().local()) EXPECT_NE(local.id, silent);
}

// The running recording's manifest is read from the disk for each refresh: what changed there
// stays, and only the byte count follows the recorder.
TEST_F(TranscriptionWindow, TheManifestRefreshKeepsTheManifestOnTheDiskAndTakesTheBytesWritten)
{
    auto& screen = openScreen();
    startRecording(screen);
    ASSERT_TRUE(screen.isRecording());
    const std::string id = *screen.model().activeRecordingID();
    ASSERT_TRUE(spinUntil([&] { return screen.model().recordedBytes() == 32000u; }));
    auto store = localRecordings();
    auto stored = store.load(id);
    ASSERT_TRUE(stored.has_value());
    stored->title = "Hernoemd";
    ASSERT_TRUE(store.save(*stored).has_value());

    screen.model().refreshManifest();
    const auto refreshed = store.load(id);
    ASSERT_TRUE(refreshed.has_value());
    EXPECT_EQ(refreshed->title, "Hernoemd");
    EXPECT_EQ(refreshed->byteCount, 32000u);
    EXPECT_EQ(refreshed->status, LocalRecording::Status::recording);
}

// The same test run as a child records from the microphone until it is killed; the parent plays
// speech into a private PulseAudio sink, kills the child with SIGKILL and opens the screen again.
TEST_F(TranscriptionWindow, ARecordingKilledMidwayIsStoppedWithItsWholeRecordsAtTheNextStart)
{
    if (std::getenv("KORVANE_RECORDING_CHILD")) {
        realMicrophone = true;
        auto& screen = openScreen();
        startRecording(screen);
        ASSERT_TRUE(screen.isRecording());
        // Never outlives a parent that failed to kill it.
        QTest::qWait(120000);
        std::_Exit(3);
    }
    if (std::system("command -v pulseaudio pacat espeak-ng >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pulseaudio, pacat or espeak-ng is not installed";
    TestSupport::PulseAudioServer pulse;
    ASSERT_TRUE(pulse.running()) << pulse.error();
    // Speech of about fifteen seconds, 22,050 Hz mono from espeak-ng, without its WAV header.
    const fs::path speech = folder.path() / "speech.wav";
    ASSERT_EQ(std::system(("espeak-ng -v en -w '" + speech.string() +
                           "' 'Go forward ten meters. Turn left and go forward again. The lesson starts now, "
                           "please open your books at page twelve and read the first chapter aloud.'")
                              .c_str()),
              0);
    std::ifstream wave(speech, std::ios::binary);
    std::string samples{std::istreambuf_iterator<char>(wave), {}};
    ASSERT_GT(samples.size(), 44u);
    samples.erase(0, 44);
    const fs::path raw = folder.path() / "speech.raw";
    std::ofstream(raw, std::ios::binary) << samples << samples;

    const fs::path recordings = folder.path() / "recordings";
    fs::create_directories(recordings);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=TranscriptionWindow.ARecordingKilledMidwayIsStoppedWithItsWholeRecordsAtTheNextStart";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("KORVANE_RECORDING_CHILD", recordings.c_str(), 1);
        ::execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pulse.play(raw, 22050);
    // Killed once more than three seconds of sound are sealed, most likely between two records.
    fs::path audio;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(recordings, error))
            if (fs::exists(entry.path() / "audio.wav")) audio = entry.path() / "audio.wav";
        if (!audio.empty() && fs::file_size(audio, error) > 3 * 32000 + 4096) break;
        if (::waitpid(child, nullptr, WNOHANG) == child) FAIL() << "the recording child ended by itself";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_FALSE(audio.empty()) << "the child never recorded";
    const std::string id = audio.parent_path().filename().string();

    const auto key = recordingKey();
    // What the killed recording holds in whole records, read before the next start repairs it.
    const auto left = DesktopCore::EncryptedAudioReader::read(audio, audioFormat(key, id), true);
    ASSERT_TRUE(left.has_value());
    ASSERT_GE(left->pcm.size(), 3u * 32000);
    {
        LocalRecordingStore store(recordings, [key] { return std::optional(key); });
        auto before = store.load(id);
        ASSERT_TRUE(before.has_value());
        EXPECT_EQ(before->status, LocalRecording::Status::recording);
    }

    auto& screen = openScreen();
    auto* list = screen.findChild<QListWidget*>(QStringLiteral("transcriptList"));
    EXPECT_GE(list->count(), 3);
    LocalRecordingStore store(recordings, [key] { return std::optional(key); });
    auto recovered = store.load(id);
    ASSERT_TRUE(recovered.has_value());
    EXPECT_NE(recovered->status, LocalRecording::Status::recording);
    EXPECT_EQ(recovered->byteCount, left->pcm.size());
    const auto repaired = DesktopCore::EncryptedAudioReader::read(audio, audioFormat(key, id), false);
    ASSERT_TRUE(repaired.has_value()) << "the repaired file reads without a cut record";
    EXPECT_EQ(repaired->pcm, left->pcm);
    // The microphone heard the speech, not silence.
    int loudest = 0;
    for (std::size_t at = 0; at + 1 < repaired->pcm.size(); at += 2)
        loudest = std::max(loudest, std::abs(int(std::int16_t(repaired->pcm[at] | repaired->pcm[at + 1] << 8))));
    EXPECT_GT(loudest, 1000);
}

TEST_F(TranscriptionWindow, ADroppedAudioFileAsksForItsKindAndAnotherFileIsRefusedAloud)
{
    auto& screen = openScreen();
    const auto drop = [&](const fs::path& file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&screen, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&screen, &dropped);
    };
    // A text file is refused at once, with the error toast (its alert to screen readers is not
    // seen here: the offscreen platform runs no accessibility).
    const fs::path notes = folder.path() / "notities.txt";
    std::ofstream(notes) << "tekst";
    drop(notes);
    EXPECT_TRUE(lastSheet.isNull());
    auto* toast = screen.findChild<NoticeToast*>();
    ASSERT_TRUE(toast->isVisible());
    EXPECT_TRUE(toast->isError());
    EXPECT_EQ(toast->text(), said("NATIVE.TRANSCRIPTION.UNSUPPORTED_FILE"));
    EXPECT_EQ(toast->accessibleName(), said("NATIVE.TRANSCRIPTION.UNSUPPORTED_FILE"));
    // It slides up to 16 points above the bottom edge, centred.
    ASSERT_TRUE(spinUntil([&] { return toast->y() == screen.height() - toast->height() - 16; })) << toast->y();
    EXPECT_EQ(toast->x(), (screen.width() - toast->width()) / 2);
    grab(*window, "korvane-transcription-toast.png");
    // A click puts it away.
    QTest::mouseClick(toast, Qt::LeftButton);
    EXPECT_FALSE(toast->isVisible());

    // "LES.MP3" asks what kind of recording it is, with its name; the answer goes with it.
    const fs::path lesson = folder.path() / "LES.MP3";
    std::ofstream(lesson, std::ios::binary) << std::string(4096, '\x55');
    drop(lesson);
    auto* sheet = qobject_cast<RecordingContextSheet*>(lastSheet.data());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->context(), "meeting");
    auto* name = sheet->findChild<QLabel*>(QStringLiteral("contextFileName"));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->text().endsWith(QStringLiteral("LES.MP3")));
    // The name line is a quiet note: callout size, and its waveform in the same secondary colour.
    EXPECT_DOUBLE_EQ(name->font().pointSizeF(), sheet->font().pointSizeF() * 0.92);
    EXPECT_EQ(name->foregroundRole(), QPalette::PlaceholderText);
    const auto nameLine = name->parentWidget()->findChildren<QLabel*>();
    const auto waveform = std::find_if(nameLine.begin(), nameLine.end(),
                                       [](QLabel* label) { return label->property("shownSymbolRole").isValid(); });
    ASSERT_NE(waveform, nameLine.end());
    EXPECT_EQ((*waveform)->property("shownSymbolRole").toInt(), static_cast<int>(QPalette::PlaceholderText));
    EXPECT_EQ(sheet->confirmButton()->text(), said("DESKTOP_LOCAL_RECORDING.PROCESS"));
    sheet->findChild<QRadioButton*>(QStringLiteral("context_lecture"))->click();
    sheet->keywords()->setPlainText(QStringLiteral("  Romeinen,  Caesar\n"));
    grab(*sheet, "korvane-transcription-context.png");
    // In the keywords field Shift+Return adds a line and Return confirms, as the button does.
    QTest::keyClick(sheet->keywords(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(sheet->keywords()->toPlainText().count(u'\n'), 2);
    EXPECT_TRUE(sheet->isVisible());
    const QPointer<QDialog> asked = sheet;
    QTest::keyClick(sheet->keywords(), Qt::Key_Return);
    EXPECT_TRUE(!asked || !asked->isVisible()) << "Return is the sheet's confirmation";
    auto store = localRecordings();
    const auto queued = store.list(session->context()->uid, session->context()->tenant.tenant);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].importedName, "LES.MP3");
    EXPECT_EQ(queued[0].importedExtension, "mp3");
    EXPECT_EQ(queued[0].title, "Transcriptie LES.MP3");
    EXPECT_EQ(queued[0].byteCount, 4096u) << "the file's size";
    EXPECT_EQ(queued[0].maxBytes, 1024ull * 1024 * 1024);
    EXPECT_EQ(queued[0].context, "lecture");
    EXPECT_EQ(queued[0].contextPrompt, "Romeinen,  Caesar") << "trimmed at both ends only";
    // Its transcript document is there at once; a length FFmpeg cannot read is 0.
    ASSERT_TRUE(spinUntil([&] { return stored(queued[0].id).contains("duration"); }));
    EXPECT_EQ(stored(queued[0].id).at("duration").numberValue(), 0.0);
    EXPECT_EQ(*stored(queued[0].id).at("title").stringValue(), "Transcriptie LES.MP3");
    EXPECT_EQ(*stored(queued[0].id).at("status").stringValue(), "completed");
    // Copied as it is, readable by the user only, unless the upload already took it.
    if (const auto copy = *store.directory(queued[0].id) / "source.mp3"; fs::exists(copy)) {
        EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }

    // A real file's length, rounded half away from zero.
    const fs::path tone = folder.path() / "toon.wav";
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=2.5 -ac 1 -ar 16000 '" + tone.string() + "'").c_str()), 0);
    QSignalSpy busyTold(&screen.model(), &TranscriptionModel::busyChanged);
    ASSERT_TRUE(screen.importFile(tone, "lecture", "Romeinen,  Caesar"));
    std::string toneID;
    for (const auto& local : store.list(session->context()->uid, session->context()->tenant.tenant))
        if (local.importedName == "toon.wav") toneID = local.id;
    ASSERT_FALSE(toneID.empty());
    // The import's hand-over is in the model's busy set, told, and refuses a second request meanwhile.
    EXPECT_TRUE(screen.model().busy().contains(toneID));
    EXPECT_GE(busyTold.count(), 1);
    EXPECT_FALSE(screen.model().deleteLocalRecording(toneID));
    // Deleting it meanwhile still asks; the answer leaves the busy recording where it is.
    bool askedToDelete = false;
    screen.setDeleteConfirmation([&] {
        askedToDelete = true;
        return true;
    });
    screen.deleteLocalRecording(toneID);
    EXPECT_TRUE(askedToDelete) << "the question comes while the recording is busy";
    EXPECT_TRUE(fs::exists(folder.path() / "recordings" / toneID));
    screen.setDeleteConfirmation({});
    ASSERT_TRUE(spinUntil([&] { return stored(toneID).contains("duration"); }));
    EXPECT_EQ(stored(toneID).at("duration").numberValue(), 3.0);

    // The next question starts from the last answer; cancelling starts nothing.
    named<QPushButton>(screen, "recordButton")->click();
    sheet = qobject_cast<RecordingContextSheet*>(lastSheet.data());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->context(), "lecture");
    EXPECT_EQ(sheet->keywords()->toPlainText(), QStringLiteral("Romeinen,  Caesar"));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("contextFileName")), nullptr);
    sheet->reject();
    EXPECT_FALSE(screen.isRecording());

    // The context given is the one kept, even an empty one: the last answer is only offered, never filled in.
    const fs::path unlabelled = folder.path() / "zonder.wav";
    fs::copy_file(tone, unlabelled);
    ASSERT_TRUE(screen.importFile(unlabelled, "", "trefwoord"));
    EXPECT_EQ(screen.model().lastContext(), "");
    EXPECT_EQ(screen.model().lastKeywords(), "trefwoord");
    std::string unlabelledID;
    for (const auto& local : store.list(session->context()->uid, session->context()->tenant.tenant))
        if (local.importedName == "zonder.wav") {
            unlabelledID = local.id;
            EXPECT_EQ(local.context, "");
        }
    ASSERT_FALSE(unlabelledID.empty());
    ASSERT_TRUE(spinUntil([&] { return stored(unlabelledID).contains("duration"); }));
}

TEST_F(TranscriptionWindow, TheRecorderPausesWarnsOfLowDiskAndStopsWhenTheDiskIsFull)
{
    // A computer without a microphone cannot start a recording and records nothing.
    refusedMicrophone = AudioCapture::Failure::noDevice;
    auto& screen = openScreen();
    const int widthBefore = window->width();
    startRecording(screen);
    EXPECT_FALSE(screen.isRecording());
    EXPECT_EQ(statusText(screen), said("FEATURES.TRANSCRIPTIE.START_RECORDING_ERROR"));
    // Refused access to the microphone shows its warning and records nothing.
    refusedMicrophone = AudioCapture::Failure::accessDenied;
    startRecording(screen);
    EXPECT_FALSE(screen.isRecording());
    EXPECT_TRUE(named<QLabel>(screen, "microphoneWarning")->isVisible());
    EXPECT_EQ(statusText(screen), said("FEATURES.TRANSCRIPTIE.MICROPHONE_PERMISSION_REQUIRED"));
    // Beside the warning, the way to the sound settings.
    auto* settings = named<QPushButton>(screen, "microphoneSettingsButton");
    ASSERT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->text(), said("NATIVE.TRANSCRIPTION.MIC_SETTINGS"));
    grab(*window, "korvane-transcription-microphone-refused.png");
    EXPECT_EQ(window->width(), widthBefore) << "a warning takes the room beside the state, it does not widen the window";
    settings->click();
    EXPECT_EQ(settingsOpened, 1);
    refusedMicrophone.reset();

    freeBytes = std::int64_t(700) << 20;
    startRecording(screen);
    ASSERT_TRUE(screen.isRecording());
    EXPECT_FALSE(named<QLabel>(screen, "microphoneWarning")->isVisible()) << "a start that works clears it";
    EXPECT_FALSE(settings->isVisible());
    ASSERT_TRUE(spinUntil([&] { return named<QLabel>(screen, "lowDiskWarning")->isVisible(); }));
    EXPECT_TRUE(named<QLabel>(screen, "lowDiskWarning")->text().contains(QStringLiteral("700")));
    auto* meter = screen.findChild<LevelMeter*>();
    // The level of a buffer reaches the main thread after it.
    EXPECT_TRUE(spinUntil([&] { return std::abs(meter->level() - 4 * 1200.0 / 32768) < 1e-3; })) << "the tone's level " << meter->level();
    // The writer takes the second off the main thread; the size follows once it is written.
    EXPECT_TRUE(spinUntil([&] { return named<QLabel>(screen, "recorderStorage")->text().contains(QStringLiteral("kB"), Qt::CaseInsensitive); }))
        << named<QLabel>(screen, "recorderStorage")->text().toStdString();
    grab(*window, "korvane-transcription-recording-level.png");

    // The transcript being recorded is chosen and has no text yet: its placard says it is recorded.
    auto* placard = named<ContentPlacard>(screen, "transcriptPlacard");
    ASSERT_TRUE(spinUntil([&] { return placard->isVisible(); }));
    EXPECT_EQ(placard->symbol(), QStringLiteral("waveform"));
    EXPECT_EQ(placard->title(), said("FEATURES.TRANSCRIPTIE.RECORDING_IN_PROGRESS"));
    EXPECT_EQ(placard->description(), said("DESKTOP_LOCAL_RECORDING.SAVING_LOCALLY"));

    // Paused: the main button resumes, the meter rests, the placard says so; resumed it pauses again.
    auto* record = named<QPushButton>(screen, "recordButton");
    record->click();
    EXPECT_TRUE(screen.isPaused());
    EXPECT_EQ(record->accessibleName(), said("FEATURES.TRANSCRIPTIE.RESUME_RECORDING"));
    EXPECT_EQ(named<QLabel>(screen, "recorderStatus")->text(), said("FEATURES.TRANSCRIPTIE.RECORDING_PAUSED"));
    EXPECT_EQ(placard->title(), said("FEATURES.TRANSCRIPTIE.RECORDING_PAUSED"));
    EXPECT_EQ(meter->level(), 0);
    record->click();
    EXPECT_FALSE(screen.isPaused());
    EXPECT_EQ(placard->title(), said("FEATURES.TRANSCRIPTIE.RECORDING_IN_PROGRESS"));
    // The placard follows the recorder itself, however it was paused or resumed.
    for (const bool paused : {true, false}) {
        paused ? screen.model().recorder().pause() : screen.model().recorder().resume();
        EXPECT_EQ(placard->title(), said(paused ? "FEATURES.TRANSCRIPTIE.RECORDING_PAUSED"
                                                : "FEATURES.TRANSCRIPTIE.RECORDING_IN_PROGRESS"));
    }

    // Under 200 MiB the recording says why it ends, then ends with what it has, which is sent.
    std::vector<std::string> notices;
    QObject::connect(&screen.model(), &TranscriptionModel::noticeChanged, [&] {
        if (const auto& notice = screen.model().notice()) notices.push_back(notice->text.toStdString());
    });
    freeBytes = std::int64_t(100) << 20;
    // The microphone goes on hearing its tone; the writer's next report after 10 s measures again.
    QElapsedTimer fed;
    fed.start();
    ASSERT_TRUE(spinUntil([&] {
        if (screen.isRecording() && fed.elapsed() >= 500) {
            for (int at = 0; at < 10; ++at) microphone->samples(std::vector<std::int16_t>(1600, 1200));
            fed.restart();
        }
        return !screen.isRecording();
    })) << "at the next measure, within 10 s";
    // The stop tells of itself once its manifest is secured.
    ASSERT_TRUE(spinUntil([&] { return notices.size() >= 2; }));
    EXPECT_EQ(notices[0], said("DESKTOP_LOCAL_RECORDING.CRITICAL_DISK").toStdString());
    EXPECT_EQ(notices[1], said("FEATURES.TRANSCRIPTIE.RECORDING_STOPPED").toStdString());
    EXPECT_FALSE(named<QLabel>(screen, "lowDiskWarning")->isVisible());
    ASSERT_TRUE(spinUntil([&] { return std::count(notices.begin(), notices.end(), said("DESKTOP_LOCAL_RECORDING.UPLOADED").toStdString()) == 1; }))
        << notices.back();
}

TEST_F(TranscriptionWindow, SigningOutMidRecordingSealsWhatWasRecorded)
{
    auto& screen = openScreen();
    startRecording(screen);
    ASSERT_TRUE(screen.isRecording());
    // The tone's whole second reaches the file before the window goes; the tenth after it waits.
    ASSERT_TRUE(spinUntil([&] { return named<QLabel>(screen, "recorderStorage")->text().contains(QStringLiteral("kB"), Qt::CaseInsensitive); }));
    EXPECT_EQ(screen.model().recordedBytes(), 32000u);
    const QPointer<TranscriptionContent> shown(&screen);
    // Sign-out closes the signed-in window, and with it the screen, its listener and its lists.
    window.reset();
    EXPECT_TRUE(shown.isNull());
    const auto key = recordingKey();
    auto store = localRecordings();
    const auto kept = store.list(session->context()->uid, session->context()->tenant.tenant);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].status, LocalRecording::Status::recording);
    EXPECT_EQ(kept[0].byteCount, 35200u) << "the waiting tenth is written as the recording is secured";
    const auto audio = DesktopCore::EncryptedAudioReader::read(*store.directory(kept[0].id) / "audio.wav", audioFormat(key, kept[0].id), false);
    ASSERT_TRUE(audio.has_value()) << "sealed with a finished header";
    EXPECT_EQ(audio->pcm.size(), 35200u);
    EXPECT_FALSE(audio->truncatedAt.has_value());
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
        EXPECT_EQ(statusText(screen), said("NATIVE.TRANSCRIPTION.UNSUPPORTED_FILE"));
    }
    // Over 1 GiB is refused as too long, before anything is copied.
    const fs::path huge = folder.path() / "college.wav";
    std::ofstream(huge, std::ios::binary).flush();
    fs::resize_file(huge, (1ull << 30) + 1);
    EXPECT_FALSE(screen.importFile(huge));
    EXPECT_EQ(statusText(screen), said("DESKTOP_LOCAL_RECORDING.MAX_LENGTH_REACHED"));
    fs::remove(huge);
    // A file still being written: it passes the first look, grows while the worker copies it and is
    // refused once the copy ends, its folder removed.
    const fs::path growing = folder.path() / "opname.m4a";
    {
        std::ofstream(growing, std::ios::binary).flush();
        fs::resize_file(growing, 32u << 20);
        auto* toast = screen.findChild<NoticeToast*>();
        QTest::mouseClick(toast, Qt::LeftButton);
        ASSERT_FALSE(toast->isVisible());
        // The writer goes on from before the import until the refusal, so the file grows while the worker
        // copies it however the threads are scheduled.
        std::atomic<bool> writing{true};
        std::thread writer([&] {
            std::ofstream more(growing, std::ios::binary | std::ios::app);
            while (writing) {
                more << std::string(512, '\x55') << std::flush;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        const bool taken = screen.importFile(growing);
        const bool refused = taken && spinUntil([&] {
            return toast->isVisible() && toast->text() == said("FEATURES.TRANSCRIPTIE.SELECT_FILE_ERROR");
        });
        writing = false;
        writer.join();
        ASSERT_TRUE(taken);
        EXPECT_TRUE(refused);
    }
    std::size_t queued = 0;
    EXPECT_TRUE(spinUntil([&] {
        queued = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path() / "recordings")) ++queued;
        return queued == 0;
    }));
    EXPECT_EQ(queued, 0u);
    grab(*window, "korvane-transcription-refused.png");
}

std::string ollamaLine(std::string_view piece, bool done = false)
{
    return DesktopCore::JSONValue::object(
               {{"model", "llama3.2"},
                {"message", DesktopCore::JSONValue::object({{"role", "assistant"}, {"content", std::string(piece)}})},
                {"done", done}})
        .jsonString();
}

TEST_F(TranscriptionWindow, MinutesStreamIntoThePaneAndAreStored)
{
    auto& screen = openScreen();
    choose(screen, QStringLiteral("Les geschiedenis"));
    auto* minutesTab = named<QPushButton>(screen, "minutesTab");
    ASSERT_NE(minutesTab, nullptr);
    ASSERT_TRUE(minutesTab->isVisible());
    minutesTab->click();
    auto* generate = named<QPushButton>(screen, "generateMinutesButton");
    ASSERT_TRUE(generate->isVisible());
    ASSERT_TRUE(generate->isEnabled());
    grab(*window, "korvane-transcription-minutes-empty.png");

    TestSupport::FakeOllamaReply reply = TestSupport::FakeOllamaReply::stream(
        {ollamaLine("# Notulen les geschiedenis\n\n"), ollamaLine("## Besproken\n\n"), ollamaLine("- De Romeinen\n"),
         ollamaLine("- Boeken erbij\n\n"), ollamaLine("## Actiepunten\n\n- Hoofdstuk 3 lezen"), ollamaLine("", true)});
    reply.lineDelay = std::chrono::milliseconds(150);
    ollama().script("api/chat", reply);
    generate->click();
    EXPECT_TRUE(screen.model().generatingMinutes());
    auto* view = screen.findChild<MarkdownView*>(QStringLiteral("minutesView"));
    ASSERT_TRUE(spinUntil([&] { return view->isVisible() && view->source().contains(QStringLiteral("Romeinen")); }));
    EXPECT_TRUE(screen.findChild<QLabel*>(QStringLiteral("generatingMinutesLabel"))->isVisible());
    EXPECT_FALSE(named<QToolButton>(screen, "improveButton")->isEnabled()) << "busy while minutes stream in";
    const auto streaming = grab(*window, "korvane-transcription-minutes-streaming.png");

    ASSERT_TRUE(spinUntil([&] { return !screen.model().generatingMinutes(); }));
    EXPECT_EQ(statusText(screen), said("FEATURES.TRANSCRIPTIE.MINUTES_GENERATED"));
    EXPECT_EQ(*stored("les-een")["vergadernotulen"].stringValue(),
              "# Notulen les geschiedenis\n\n## Besproken\n\n- De Romeinen\n- Boeken erbij\n\n## Actiepunten\n\n- Hoofdstuk 3 lezen");
    ASSERT_TRUE(spinUntil([&] { return view->source().contains(QStringLiteral("Hoofdstuk 3")); })) << "the stored minutes come back";
    EXPECT_FALSE(screen.findChild<QLabel*>(QStringLiteral("generatingMinutesLabel"))->isVisible());
    const auto done = grab(*window, "korvane-transcription-minutes.png");
    const QRect pane(view->mapTo(window.get(), QPoint()), view->size());
    EXPECT_GT(inkPixels(done, pane), 800) << "the minutes are painted";
}

TEST_F(TranscriptionWindow, AMinutesRunWithoutAResultShowsTheErrorAndKeepsTheStoredMinutes)
{
    auto& screen = openScreen();
    backend().local->firestore()->collection("accounts/" + session->context()->uid + "/transcripties")
        .document("les-een").set({{"vergadernotulen", "# Vorige notulen"}}, true).value();
    choose(screen, QStringLiteral("Les geschiedenis"));
    named<QPushButton>(screen, "minutesTab")->click();
    ASSERT_TRUE(rest->functions("europe-west1")
                    ->call("scriptGenerationStream",
                           AnyValue::map({{"chunks", AnyValue::array({AnyValue::map({{"type", "token"}, {"content", "Half"}})})}}),
                           std::chrono::seconds(10), {})
                    .has_value());
    named<QToolButton>(screen, "generateButton")->click();
    ASSERT_TRUE(spinUntil([&] { return !screen.model().generatingMinutes(); }));
    EXPECT_EQ(statusText(screen), said("FEATURES.TRANSCRIPTIE.MINUTES_ERROR"));
    EXPECT_EQ(*stored("les-een")["vergadernotulen"].stringValue(), "# Vorige notulen");
    grab(*window, "korvane-transcription-minutes-error.png");
}

TEST_F(TranscriptionWindow, ImproveEditCopyAndClearTheTranscript)
{
    auto& screen = openScreen();
    choose(screen, QStringLiteral("Dictee"));
    auto* improve = named<QToolButton>(screen, "improveButton");
    ASSERT_TRUE(improve->isEnabled());
    improve->click();
    auto* sheet = qobject_cast<ImproveSheet*>(lastSheet.data());
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    sheet->instruction()->setPlainText(QStringLiteral("  ok \n"));
    EXPECT_FALSE(sheet->confirmButton()->isEnabled()) << "two characters are too few";
    // Return in the field is the sheet's confirmation: nothing while the button cannot be pressed, and no new line.
    sheet->instruction()->setFocus();
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(sheet->instruction(), key);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->instruction()->toPlainText(), QStringLiteral("  ok \n"));
    }
    sheet->instruction()->setPlainText(QStringLiteral("  Maak er een nette zin van \n"));
    EXPECT_TRUE(sheet->confirmButton()->isEnabled());
    grab(*sheet, "korvane-transcription-improve-sheet.png");
    ASSERT_TRUE(rest->functions("europe-west1")
                    ->call("scriptGenerationStream",
                           AnyValue::map({{"chunks", AnyValue::array({AnyValue::map({{"type", "token"}, {"content", "```text\nGa tien meter vooruit.\n```"}})})},
                                          {"result", AnyValue::map({{"success", true}})}}),
                           std::chrono::seconds(10), {})
                    .has_value());
    // Confirmed with Return from the field itself.
    QTest::keyClick(sheet->instruction(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return statusText(screen) == said("FEATURES.TRANSCRIPTIE.TRANSCRIPTION_IMPROVED"); }));
    EXPECT_EQ(*stored("les-twee")["text"].stringValue(), "Ga tien meter vooruit.");
    ASSERT_TRUE(spinUntil([&] { return screen.selectedRecord() && screen.selectedRecord()->text == "Ga tien meter vooruit."; }));

    // Edit: the word "tien" in bold, then saved.
    named<QToolButton>(screen, "editButton")->click();
    ASSERT_TRUE(screen.detailColumn().isEditing());
    auto* editor = screen.findChild<MarkdownEditor*>();
    ASSERT_TRUE(editor->isVisible());
    EXPECT_FALSE(named<QPushButton>(screen, "transcriptTab")->isEnabled()) << "no switching while editing";
    QTextCursor cursor = editor->editor()->textCursor();
    cursor.setPosition(3);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    editor->editor()->setTextCursor(cursor);
    editor->apply(MarkdownFormat::bold);
    EXPECT_EQ(editor->text(), QStringLiteral("Ga **tien** meter vooruit."));
    editor->apply(MarkdownFormat::heading2);
    {
        // Save is the filled main button, in the accent colour.
        const QImage shot = grab(*window, "korvane-transcription-editor.png");
        auto* save = screen.findChild<QPushButton*>(QStringLiteral("editorSave"));
        EXPECT_GT(shareNear(shot, QRect(save->mapTo(window.get(), QPoint()), save->size()), save->palette().color(QPalette::Highlight)), 0.4);
        expectBoxedOnTextBackground(shot, *window, *editor->editor(), 6);
        EXPECT_EQ(editor->editor()->font().pointSizeF(), screen.font().pointSizeF()) << "in the body font";
    }
    screen.findChild<QPushButton*>(QStringLiteral("editorSave"))->click();
    ASSERT_TRUE(spinUntil([&] { return !screen.detailColumn().isEditing(); }));
    EXPECT_EQ(*stored("les-twee")["text"].stringValue(), "Ga **tien**\n## Kop 2\n\n meter vooruit.");

    ASSERT_TRUE(spinUntil([&] { return screen.selectedRecord() && screen.selectedRecord()->text.starts_with("Ga **tien**"); }));
    named<QToolButton>(screen, "copyButton")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Ga **tien**\n## Kop 2\n\n meter vooruit."));
    EXPECT_EQ(statusText(screen), said("FEATURES.TRANSCRIPTIE.COPIED_TO_CLIPBOARD"));

    screen.detailColumn().clearTranscript();
    ASSERT_TRUE(spinUntil([&] { return statusText(screen) == said("FEATURES.TRANSCRIPTIE.CLEARED"); }));
    EXPECT_EQ(*stored("les-twee")["text"].stringValue(), "");
}

TEST_F(TranscriptionWindow, ThePromptsSheetShowsTheBuiltInAndOwnPromptsAndSavesTheChoice)
{
    auto& screen = openScreen();
    // The teacher's two own prompts come from the account, "Sectieoverleg" chosen.
    ASSERT_TRUE(spinUntil([&] { return screen.model().customPrompts().size() == 2; }));
    screen.findChild<QPushButton*>(QStringLiteral("promptsButton"))->click();
    auto* sheet = qobject_cast<PromptsSheet*>(lastSheet.data());
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->list()->count(), 4);
    EXPECT_EQ(sheet->selected(), "6d2f1c9a-3b4e-4f7a-9c1d-2e8b5a7f0c31");
    grab(*sheet, "korvane-transcription-prompts.png");
    // Choosing a row moves the checkmark there.
    sheet->list()->setCurrentRow(1);
    QApplication::processEvents();
    EXPECT_EQ(sheet->selected(), "default_speaker_recognition");
    EXPECT_NE(sheet->list()->itemWidget(sheet->list()->item(1))->findChild<QLabel*>(QStringLiteral("promptChosen")), nullptr);
    sheet->addPrompt();
    sheet->nameField()->setText(QStringLiteral("  Kort  "));
    EXPECT_FALSE(sheet->editorSave()->isEnabled()) << "a prompt needs its text";
    sheet->textField()->setPlainText(QStringLiteral("Vat in vijf regels samen."));
    ASSERT_TRUE(sheet->editorSave()->isEnabled());
    {
        // The prompt text is boxed as the transcript's editor, a little closer, in the callout size: 12 of the
        // body's 13.
        const QImage shot = grab(*sheet, "korvane-transcription-prompt-editor.png");
        expectBoxedOnTextBackground(shot, *sheet, *sheet->textField(), 4);
        EXPECT_NEAR(sheet->textField()->font().pointSizeF() / sheet->nameField()->font().pointSizeF(), 12.0 / 13.0,
                    0.01);
        EXPECT_EQ(sheet->textField()->height(), 170);
    }
    sheet->storeEdit();
    EXPECT_EQ(sheet->prompts().size(), 5u);
    EXPECT_EQ(sheet->prompts().back().name, "Kort");
    sheet->remove("a41e7b02-5c9d-4e18-b6f3-7d20c9e4a155");
    sheet->saveAll();
    ASSERT_TRUE(spinUntil([&] { return statusText(screen) == said("FEATURES.TRANSCRIPTIE.PROMPTS_SAVED"); }));
    const auto account = backend().local->firestore()->collection("accounts").document(session->context()->uid).get()->data();
    ASSERT_EQ(account.at("transcriptionPrompts").arrayValue()->size(), 2u);
    EXPECT_EQ(*account.at("vergadernotulenSystemPrompt").stringValue(), "Vat in vijf regels samen.");
    EXPECT_EQ(screen.work().currentSystemPrompt(), "Vat in vijf regels samen.");
}

TEST_F(TranscriptionWindow, RenameTakesAtMostOneHundredTwentyCharactersAndDeleteAsksFirst)
{
    auto& screen = openScreen();
    choose(screen, QStringLiteral("Dictee"));
    named<QToolButton>(screen, "renameButton")->click();
    auto* sheet = qobject_cast<RenameSheet*>(lastSheet.data());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->field()->text(), QStringLiteral("Dictee"));
    sheet->field()->setText(QString(121, u'x'));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(sheet->problem()->text(), said("FEATURES.TRANSCRIPTIE.HISTORY_TITLE_MAX"));
    grab(*sheet, "korvane-transcription-rename-too-long.png");
    sheet->field()->setText(QStringLiteral("   "));
    EXPECT_EQ(sheet->problem()->text(), said("FEATURES.TRANSCRIPTIE.HISTORY_TITLE_REQUIRED"));
    sheet->field()->setText(QStringLiteral("  Dictee groep 5  "));
    ASSERT_TRUE(sheet->saveButton()->isEnabled());
    sheet->saveButton()->click();
    ASSERT_TRUE(spinUntil([&] { return statusText(screen) == said("FEATURES.TRANSCRIPTIE.HISTORY_TITLE_UPDATED"); }));
    EXPECT_EQ(*stored("les-twee")["title"].stringValue(), "Dictee groep 5");
    ASSERT_TRUE(spinUntil([&] { return screen.findChild<QLabel*>(QStringLiteral("transcriptHeading"))->text() == QStringLiteral("Dictee groep 5"); }));

    bool asked = false;
    screen.setDeleteConfirmation([&] {
        asked = true;
        return false;
    });
    screen.detailColumn().deleteTranscript();
    EXPECT_TRUE(asked);
    QApplication::processEvents();
    EXPECT_FALSE(stored("les-twee").empty()) << "nothing is deleted without the answer";
    screen.setDeleteConfirmation([] { return true; });
    screen.detailColumn().deleteTranscript();
    ASSERT_TRUE(spinUntil([&] { return statusText(screen) == said("FEATURES.TRANSCRIPTIE.DELETED"); }));
    EXPECT_TRUE(stored("les-twee").empty());
    // The seeded three and "Les geschiedenis" stay.
    ASSERT_TRUE(spinUntil([&] { return screen.findChild<QListWidget*>(QStringLiteral("transcriptList"))->count() == 4; }));
}

// Each sheet closes with the word it is given, Escape throws no open prompt away, and a prompt
// goes only once its deletion is confirmed with "delete".
TEST_F(TranscriptionWindow, TheSheetsCloseWithTheirOwnWordsAndEscapeKeepsAnOpenPrompt)
{
    auto& screen = openScreen();
    choose(screen, QStringLiteral("Les geschiedenis"));
    const auto cancelOf = [](QDialog* sheet) { return sheet->findChild<QPushButton*>(QStringLiteral("sheetCancel")); };
    struct Case {
        const char* name;
        std::function<void()> open;
        const char* cancelKey;
    };
    const Case cases[] = {
        {"rename", [&] { screen.detailColumn().openRename(); }, "SHARED.CONFIRM_DIALOG.CANCEL"},
        {"export", [&] { screen.detailColumn().openExport("word"); }, "COMMON.CANCEL"},
        {"cloud-files", [&] { screen.openCloudFiles(); }, "SHARED.CONFIRM_DIALOG.CANCEL"},
        {"recording-context", [&] { named<QPushButton>(screen, "recordButton")->click(); }, "SHARED.CONFIRM_DIALOG.CANCEL"},
        {"prompts", [&] { screen.openPrompts(); }, "FEATURES.TRANSCRIPTIE.CLOSE"},
        {"improve", [&] { named<QToolButton>(screen, "improveButton")->click(); }, "FEATURES.TRANSCRIPTIE.CANCEL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lastSheet.clear();
        c.open();
        const QPointer<QDialog> sheet = lastSheet;
        ASSERT_NE(sheet, nullptr);
        ASSERT_NE(cancelOf(sheet), nullptr);
        EXPECT_EQ(cancelOf(sheet)->text(), said(c.cancelKey));
        if (auto* context = qobject_cast<RecordingContextSheet*>(sheet.data())) {
            EXPECT_EQ(context->keywords()->accessibleName(), said("FEATURES.TRANSCRIPTIE.RECORDING_CONTEXT.KEYWORDS_FIELD_LABEL"));
        }
        if (qobject_cast<ExportSheet*>(sheet.data())) {
            const QString message = QString::fromStdString(l10n->text("MESSAGE.EXPORT_CONFIRM_MESSAGE", {{"program", "Word"}}));
            bool shown = false;
            for (auto* label : sheet->findChildren<QLabel*>()) shown = shown || label->text() == message;
            EXPECT_TRUE(shown) << "the export names the program that opens it";
        }
        grab(*sheet, "korvane-transcription-sheet-" + std::string(c.name) + ".png");
        QTest::keyClick(sheet.data(), Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_TRUE(!sheet || !sheet->isVisible()) << "Escape closes the sheet";
    }
    EXPECT_FALSE(screen.model().isBusy()) << "a cancelled recording question starts nothing";

    // Prompts: Escape leaves an open prompt as it is; the sheet's own Escape comes back once it is closed.
    ASSERT_TRUE(spinUntil([&] { return screen.model().customPrompts().size() == 2; }));
    screen.openPrompts();
    const QPointer<PromptsSheet> prompts = qobject_cast<PromptsSheet*>(lastSheet.data());
    ASSERT_NE(prompts, nullptr);
    prompts->addPrompt();
    prompts->nameField()->setText(QStringLiteral("Half af"));
    QTest::keyClick(prompts.data(), Qt::Key_Escape);
    QApplication::processEvents();
    ASSERT_TRUE(prompts && prompts->isVisible()) << "Escape does not throw the open prompt away";
    EXPECT_EQ(prompts->nameField()->text(), QStringLiteral("Half af"));
    prompts->closeEditor();

    // Deleting an own prompt asks first, with "delete" as its action.
    const auto deleteButtons = prompts->list()->findChildren<QToolButton*>(QStringLiteral("deletePrompt"));
    ASSERT_EQ(deleteButtons.size(), 2);
    QString asked;
    QStringList offered;
    QTimer::singleShot(0, [&] {
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(question, nullptr);
        asked = question->text();
        QAbstractButton* remove = nullptr;
        for (auto* button : question->buttons()) {
            offered << button->text();
            if (question->buttonRole(button) == QMessageBox::DestructiveRole) remove = button;
        }
        ASSERT_NE(remove, nullptr);
        remove->click();
    });
    deleteButtons.front()->click();
    ASSERT_TRUE(spinUntil([&] { return prompts->prompts().size() == 3; }));
    EXPECT_TRUE(offered.contains(said("FEATURES.TRANSCRIPTIE.DELETE"))) << offered.join(u'|').toStdString();
    EXPECT_TRUE(asked.contains(QString::fromStdString(screen.model().customPrompts().front().name))) << asked.toStdString();
    QTest::keyClick(prompts.data(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(!prompts || !prompts->isVisible());
    EXPECT_EQ(screen.model().customPrompts().size(), 2u) << "closing saves nothing";

    // The editor is named after what it edits; Escape, pressed in the active window, cancels it.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto transcripts = backend().local->firestore()->collection("accounts/" + session->context()->uid + "/transcripties");
    ASSERT_TRUE(transcripts.document("les-een")
                    .set(asStored({{"id", "les-een"},
                                   {"title", "Les geschiedenis"},
                                   {"status", "completed"},
                                   {"text", "Goedemorgen."},
                                   {"vergadernotulen", "# Notulen"}}))
                    .has_value());
    ASSERT_TRUE(spinUntil([&] { return screen.selectedRecord() && screen.selectedRecord()->minutes == "# Notulen"; }));
    for (const auto& [tab, key] : {std::pair("transcriptTab", "FEATURES.TRANSCRIPTIE.TRANSCRIPTION"),
                                   std::pair("minutesTab", "FEATURES.TRANSCRIPTIE.MEETING_MINUTES")}) {
        named<QPushButton>(screen, tab)->click();
        named<QToolButton>(screen, "editButton")->click();
        ASSERT_TRUE(screen.detailColumn().isEditing()) << tab;
        grab(*window, std::string("korvane-transcription-editing-") + tab + ".png");
        EXPECT_EQ(screen.findChild<MarkdownEditor*>()->editor()->accessibleName(), said(key)) << tab;
        QTest::keyClick(screen.findChild<MarkdownEditor*>()->editor(), Qt::Key_Escape);
        ASSERT_TRUE(spinUntil([&] { return !screen.detailColumn().isEditing(); })) << "Escape cancels the edit";
    }
}

// A transcript row's menu works on that row, whichever is shown; the Delete key asks as its item does.
TEST_F(TranscriptionWindow, ARowsMenuLoadsRenamesCopiesExportsAndDeletesThatRow)
{
    auto& screen = openScreen();
    auto transcripts = backend().local->firestore()->collection("accounts/" + session->context()->uid + "/transcripties");
    ASSERT_TRUE(transcripts.document("les-twee")
                    .set(asStored({{"id", "les-twee"},
                                   {"title", "Dictee"},
                                   {"status", "completed"},
                                   {"text", "Go forward ten meters."},
                                   {"vergadernotulen", "- tien meter"}}))
                    .has_value());
    ASSERT_TRUE(transcripts.document("leeg")
                    .set(asStored({{"id", "leeg"}, {"title", "Nog leeg"}, {"status", "completed"}, {"text", ""}}))
                    .has_value());
    auto* list = named<QListWidget>(screen, "transcriptList");
    ASSERT_TRUE(spinUntil([&] {
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text().startsWith(QStringLiteral("Nog leeg"))) return true;
        return false;
    }));
    EXPECT_EQ(screen.rowMenu("local:niets", &screen), nullptr);
    // A row's details line gives its length where it is known, and only its date without one.
    const auto rowText = [&](const QString& title) {
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text().startsWith(title)) return list->item(row)->text();
        return QString();
    };
    EXPECT_TRUE(rowText(QStringLiteral("Dictee groep 7")).contains(QString::fromUtf8("\u23F1 0:06"))) << rowText(QStringLiteral("Dictee groep 7")).toStdString();
    EXPECT_FALSE(rowText(QStringLiteral("Les geschiedenis")).contains(QString::fromUtf8("\u23F1")))
        << rowText(QStringLiteral("Les geschiedenis")).toStdString();
    choose(screen, QStringLiteral("Les geschiedenis"));
    const auto texts = [](QMenu* menu) {
        QStringList shown;
        for (auto* action : menu->actions()) shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return shown;
    };
    const auto action = [](QMenu* menu, const QString& text) -> QAction* {
        for (auto* item : menu->actions())
            if (item->text() == text) return item;
        return nullptr;
    };
    const QString ellipsis(QChar(0x2026));
    const QString copyMinutes = said("FEATURES.TRANSCRIPTIE.COPY") + QStringLiteral(" \u2013 ") + said("FEATURES.TRANSCRIPTIE.MEETING_MINUTES");
    std::unique_ptr<QMenu> menu(screen.rowMenu("les-twee", &screen));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(texts(menu.get()), (QStringList{said("FEATURES.TRANSCRIPTIE.LOAD"), said("FEATURES.TRANSCRIPTIE.HISTORY_EDIT_TITLE") + ellipsis,
                                              QStringLiteral("-"), said("FEATURES.TRANSCRIPTIE.COPY"), copyMinutes,
                                              said("FEATURES.TRANSCRIPTIE.EXPORT"), QStringLiteral("-"),
                                              said("FEATURES.TRANSCRIPTIE.DELETE") + ellipsis}));
    menu->popup(list->viewport()->mapToGlobal(QPoint(40, 40)));
    grab(*menu, "korvane-transcription-row-menu.png");
    menu->hide();
    action(menu.get(), copyMinutes)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("- tien meter")) << "the row's minutes, not the shown transcript's";
    action(menu.get(), said("FEATURES.TRANSCRIPTIE.HISTORY_EDIT_TITLE") + ellipsis)->trigger();
    auto* rename = qobject_cast<RenameSheet*>(lastSheet.data());
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->field()->text(), QStringLiteral("Dictee"));
    rename->reject();
    QApplication::processEvents();

    // Export chooses the row first, then asks for the options.
    auto* formats = action(menu.get(), said("FEATURES.TRANSCRIPTIE.EXPORT"))->menu();
    ASSERT_NE(formats, nullptr);
    EXPECT_EQ(texts(formats), (QStringList{QStringLiteral("Word"), QStringLiteral("PDF")}));
    formats->actions().front()->trigger();
    ASSERT_TRUE(screen.selectedRecord());
    EXPECT_EQ(screen.selectedRecord()->id, "les-twee");
    auto* exportSheet = qobject_cast<ExportSheet*>(lastSheet.data());
    ASSERT_NE(exportSheet, nullptr);
    EXPECT_EQ(exportSheet->windowTitle(), QString::fromStdString(l10n->text("MESSAGE.EXPORT_CONFIRM_TITLE_FORMAT", {{"format", "Word"}})));
    exportSheet->reject();
    QApplication::processEvents();

    // Without text: no copy, no export, no minutes item.
    std::unique_ptr<QMenu> empty(screen.rowMenu("leeg", &screen));
    EXPECT_FALSE(action(empty.get(), said("FEATURES.TRANSCRIPTIE.COPY"))->isEnabled());
    EXPECT_FALSE(action(empty.get(), said("FEATURES.TRANSCRIPTIE.EXPORT"))->isEnabled());
    EXPECT_EQ(action(empty.get(), copyMinutes), nullptr);

    // Delete asks first, from the menu and from the Delete key, and deletes the row it was asked for.
    int asked = 0;
    screen.setDeleteConfirmation([&] {
        ++asked;
        return false;
    });
    action(empty.get(), said("FEATURES.TRANSCRIPTIE.DELETE") + ellipsis)->trigger();
    EXPECT_EQ(asked, 1);
    // Keys reach the list as a person presses them: in the active window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(asked, 2) << "the Delete key asks for the chosen transcript";
    screen.setDeleteConfirmation([] { return true; });
    action(empty.get(), said("FEATURES.TRANSCRIPTIE.DELETE") + ellipsis)->trigger();
    ASSERT_TRUE(spinUntil([&] { return stored("leeg").empty(); }));
    EXPECT_FALSE(stored("les-twee").empty()) << "the chosen transcript stays";

    // While a recording runs nothing is exported or deleted, and the recording itself never is.
    startRecording(screen);
    ASSERT_TRUE(spinUntil([&] { return screen.model().activeRecordingID().has_value(); }));
    std::unique_ptr<QMenu> busy(screen.rowMenu("les-een", &screen));
    EXPECT_FALSE(action(busy.get(), said("FEATURES.TRANSCRIPTIE.EXPORT"))->isEnabled());
    EXPECT_FALSE(action(busy.get(), said("FEATURES.TRANSCRIPTIE.DELETE") + ellipsis)->isEnabled());
    EXPECT_TRUE(action(busy.get(), said("FEATURES.TRANSCRIPTIE.LOAD"))->isEnabled());
    screen.stopRecording();
}

TEST_F(TranscriptionWindow, AnExportAsPDFIsMadeDownloadedAndSaved)
{
    auto& screen = openScreen();
    choose(screen, QStringLiteral("Les geschiedenis"));
    screen.detailColumn().openExport("pdf");
    auto* sheet = qobject_cast<ExportSheet*>(lastSheet.data());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QString::fromStdString(l10n->text("MESSAGE.EXPORT_CONFIRM_TITLE_FORMAT", {{"format", "PDF"}})));
    EXPECT_TRUE(sheet->headers()->isChecked());
    sheet->headers()->setChecked(false);
    EXPECT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("exportHint"))->isVisibleTo(sheet));
    grab(*sheet, "korvane-transcription-export-sheet.png");
    const auto saved = folder.path() / "opgeslagen.pdf";
    std::ofstream(saved) << "een oudere versie";
    sheet->findChild<QPushButton*>(QStringLiteral("exportConfirm"))->click();
    ASSERT_TRUE(spinUntil([&] { return !screen.model().exporting() && !offeredName.isEmpty(); }));
    EXPECT_EQ(statusText(screen), said("FEATURES.TRANSCRIPTIE.EXPORT_SUCCESS"));
    EXPECT_EQ(offeredName, QStringLiteral("Les geschiedenis.pdf"));
    std::ifstream in(saved, std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-") << "the saved copy replaced the older file";
    // The saved copy is shown.
    auto* preview = window->findChild<FilePreviewDialog*>(QStringLiteral("exportPreview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->kind(), FilePreviewDialog::Kind::pdf);
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("opgeslagen.pdf")) << "the copy where it was saved";
    preview->close();
    EXPECT_EQ(*stored("les-een")["status"].stringValue(), "exported");
    EXPECT_EQ(stored("les-een")["exportedToPdf"].boolValue(), true);
    // The chip names the new status in words, in purple.
    auto* chip = named<QLabel>(screen, "transcriptStatus");
    ASSERT_TRUE(spinUntil([&] { return chip->text() == said("FEATURES.TRANSCRIPTIE.STATUS_EXPORTED"); })) << chip->text().toStdString();
    EXPECT_FALSE(chip->text().contains(QStringLiteral("FEATURES."))) << "a text, not its key";
    const QImage shot = grab(*window, "korvane-transcription-exported.png");
    const QRect area(chip->mapTo(window.get(), QPoint()), chip->size());
    int purple = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (const QColor seen = shot.pixelColor(x, y); seen.red() > 100 && seen.blue() > 130 && seen.green() < 110) ++purple;
    EXPECT_GT(purple, 10) << "the exported chip is purple";
}

TEST_F(TranscriptionWindow, ThePickerLoadsTheProcessedRecordingFromTheCloudFiles)
{
    auto& screen = openScreen();
    // The import menu's second entry.
    auto* importMenu = screen.findChild<QMenu*>(QStringLiteral("importMenu"));
    ASSERT_NE(importMenu, nullptr);
    EXPECT_EQ(importMenu->actions().at(1)->text(), said("SHARED.NAVIGATION.BESTANDSBEHEER") + QChar(0x2026));
    importMenu->actions().at(1)->trigger();
    auto* picker = qobject_cast<CloudAudioPicker*>(lastSheet.data());
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(spinUntil([&] { return picker->table()->isVisibleTo(picker) && picker->table()->rowCount() > 0; }));
    EXPECT_EQ(picker->table()->item(0, 0)->text(), QStringLiteral("Teamoverleg sectie biologie.m4a"));
    EXPECT_FALSE(picker->loadButton()->isEnabled());
    grab(*picker, "korvane-transcription-cloud-picker.png");
    picker->search()->setText(QStringLiteral(" BIOLOGIE "));
    ASSERT_EQ(picker->table()->rowCount(), 1);
    picker->table()->selectRow(0);
    ASSERT_TRUE(picker->loadButton()->isEnabled());
    picker->loadButton()->click();
    const QString loaded = QString::fromStdString(l10n->text("FEATURES.TRANSCRIPTIE.TRANSCRIPTION_LOADED", {{"filename", "demo-audio-les.m4a"}}));
    ASSERT_TRUE(spinUntil([&] { return statusText(screen) == loaded; }));
    ASSERT_TRUE(spinUntil([&] { return screen.selectedRecord() && screen.selectedRecord()->title == "Transcriptie demo-audio-les.m4a"; }));
    EXPECT_TRUE(screen.selectedRecord()->text.find("practicumtoets") != std::string::npos);
    grab(*window, "korvane-transcription-from-cloud.png");
}

TEST_F(TranscriptionWindow, AFailedRecordingOnThisComputerIsDeletedAfterTheAnswer)
{
    auto store = localRecordings();
    auto failed = recordingOf("0b9d6c2e-41f7-4a3b-8e5d-7c1a2f3e4d5b", "Mislukte opname");
    failed.lastError = LocalRecording::Failure::upload;
    ASSERT_TRUE(store.create(failed).has_value());
    auto& screen = openScreen();
    choose(screen, QStringLiteral("Mislukte opname"));
    auto* remove = named<QToolButton>(screen, "deleteRecordingButton");
    ASSERT_TRUE(remove->isVisible());
    ASSERT_TRUE(remove->isEnabled());
    EXPECT_FALSE(named<QWidget>(screen, "renameButton")->isVisible()) << "a local recording has no cloud title";
    grab(*window, "korvane-transcription-local.png");
    // Waiting recordings have their own section, with its explanation below, then the history.
    auto* list = named<QListWidget>(screen, "transcriptList");
    EXPECT_EQ(named<QLabel>(screen, "historyHeading")->text(), said("DESKTOP_LOCAL_RECORDING.PENDING_TITLE"));
    ASSERT_GE(list->count(), 3);
    EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("Mislukte opname")));
    for (const auto& [row, key] : {std::pair(1, "DESKTOP_LOCAL_RECORDING.PENDING_DESCRIPTION"), std::pair(2, "FEATURES.TRANSCRIPTIE.HISTORY")}) {
        EXPECT_EQ(list->item(row)->text(), said(key));
        EXPECT_FALSE(list->item(row)->flags() & Qt::ItemIsSelectable) << key << " is a heading, not a row";
    }
    // Its row's menu: try again, or delete after asking.
    std::unique_ptr<QMenu> menu(screen.rowMenu("local:" + failed.id, &screen));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), said("DESKTOP_LOCAL_RECORDING.RETRY"));
    EXPECT_EQ(menu->actions().at(1)->text(), said("DESKTOP_LOCAL_RECORDING.DELETE") + QChar(0x2026));
    bool asked = false;
    screen.setDeleteConfirmation([&] {
        asked = true;
        return false;
    });
    menu->actions().at(1)->trigger();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(fs::exists(folder.path() / "recordings" / failed.id));
    remove->click();
    EXPECT_TRUE(fs::exists(folder.path() / "recordings" / failed.id));
    screen.setDeleteConfirmation([] { return true; });
    remove->click();
    EXPECT_FALSE(fs::exists(folder.path() / "recordings" / failed.id));
    EXPECT_EQ(statusText(screen), said("DESKTOP_LOCAL_RECORDING.DELETED"));
    EXPECT_EQ(screen.findChild<QListWidget*>(QStringLiteral("transcriptList"))->count(), 5) << "no section headings without waiting recordings";
    EXPECT_EQ(named<QLabel>(screen, "historyHeading")->text(), said("FEATURES.TRANSCRIPTIE.HISTORY"));
}

// A recording kept here is sent when the person asks; one whose upload a quit or crash cut off is
// not taken up by itself either, but says so and offers another try.
TEST_F(TranscriptionWindow, ARecordingKeptHereIsSentWhenAskedAndACutOffUploadWaitsForARetry)
{
    auto store = localRecordings();
    const auto kept = [&](const char* id, const char* title, LocalRecording::Status status) {
        const auto recording = recordingOf(id, title, status);
        EXPECT_TRUE(store.create(recording).has_value());
        return recording;
    };
    // Neither has audio on disk: each attempt fails at reading it, and says so.
    const auto waiting = kept("5c1e7a90-2b3d-4f6a-9e8d-112233445566", "Bewaarde opname", LocalRecording::Status::stopped);
    const auto cutOff = kept("7d2f8b01-3c4e-4a7b-8f9e-223344556677", "Afgebroken upload", LocalRecording::Status::uploading);
    auto& screen = openScreen();
    const auto failedAgain = [&](const LocalRecording& recording) {
        for (const auto& local : store.list(recording.uid, recording.tenant))
            if (local.id == recording.id) return local.lastError.has_value();
        return false;
    };

    auto* list = named<QListWidget>(screen, "transcriptList");
    // The row of a recording kept here, and what it says and offers now (rows are made anew as it changes).
    const auto rowOf = [&](const QString& title) -> QListWidgetItem* {
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text().startsWith(title)) return list->item(row);
        return nullptr;
    };
    const auto process = [&](const QString& title) -> QToolButton* {
        auto* item = rowOf(title);
        auto* view = item ? list->itemWidget(item) : nullptr;
        return view ? view->findChild<QToolButton*>(QStringLiteral("processRecordingButton")) : nullptr;
    };
    const auto state = [&](const QString& title) -> QString {
        auto* item = rowOf(title);
        auto* label = item && list->itemWidget(item) ? list->itemWidget(item)->findChild<QLabel*>(QStringLiteral("rowState")) : nullptr;
        return label ? label->text() : QString();
    };
    const QString stored = QStringLiteral("Bewaarde opname");
    const QString cut = QStringLiteral("Afgebroken upload");
    EXPECT_EQ(state(stored), said("DESKTOP_LOCAL_RECORDING.STATUS_STOPPED"));
    ASSERT_NE(process(stored), nullptr);
    ASSERT_TRUE(process(stored)->isVisible());
    EXPECT_EQ(process(stored)->text(), said("DESKTOP_LOCAL_RECORDING.PROCESS"));
    // Choosing it opens no detail of its own: no transcript is made from it yet.
    choose(screen, stored);
    EXPECT_EQ(list->currentItem(), nullptr);
    EXPECT_TRUE(named<ContentPlacard>(screen, "transcriptInvitation")->isVisible());
    process(stored)->click();
    ASSERT_TRUE(spinUntil([&] { return failedAgain(waiting); }));
    ASSERT_TRUE(spinUntil([&] {
        return state(stored) == said("DESKTOP_LOCAL_RECORDING.STATUS_CONVERSION_FAILED") && process(stored) &&
               process(stored)->isVisible();
    })) << "a failed attempt can be made again";
    // Reading the audio failed: the notice names that step, and the button offers another try.
    EXPECT_EQ(statusText(screen), said("DESKTOP_LOCAL_RECORDING.CONVERSION_FAILED"));
    EXPECT_EQ(process(stored)->text(), said("DESKTOP_LOCAL_RECORDING.RETRY"));
    // The failed one is drawn red with its warning symbol.
    const QImage shot = grab(*window, "korvane-transcription-local-failed.png");
    auto* view = list->itemWidget(rowOf(stored));
    auto* label = view->findChild<QLabel*>(QStringLiteral("rowState"));
    const QRect area(label->mapTo(window.get(), QPoint()), label->size());
    int red = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (const QColor seen = shot.pixelColor(x, y); seen.red() > 150 && seen.green() < 90 && seen.blue() < 90) ++red;
    EXPECT_GT(red, 10) << "the failure reads in red";

    // The cut-off upload was left alone all this while: interrupted, with a retry that can be pressed.
    EXPECT_FALSE(failedAgain(cutOff)) << "nothing took the cut-off upload up by itself";
    EXPECT_EQ(state(cut), said("DESKTOP_LOCAL_RECORDING.STATUS_UPLOAD_INTERRUPTED"));
    ASSERT_NE(process(cut), nullptr);
    EXPECT_EQ(process(cut)->text(), said("DESKTOP_LOCAL_RECORDING.RETRY"));
    EXPECT_TRUE(process(cut)->isEnabled());
    std::unique_ptr<QMenu> menu(screen.rowMenu("local:" + cutOff.id, &screen));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), said("DESKTOP_LOCAL_RECORDING.RETRY"));
    EXPECT_TRUE(menu->actions().at(0)->isEnabled());
    EXPECT_TRUE(menu->actions().at(1)->isEnabled()) << "and it can be deleted";
    // Pressing it sends it again.
    process(cut)->click();
    ASSERT_TRUE(spinUntil([&] { return failedAgain(cutOff); }));
    ASSERT_TRUE(spinUntil([&] { return state(cut) == said("DESKTOP_LOCAL_RECORDING.STATUS_CONVERSION_FAILED"); }));
}

// A local row's buttons are held back only while its recording is in the model's busy set: a
// recording left with the platform can be tried again, one just handed over cannot, whatever its
// status, and a progress entry alone holds back only the menu's send item.
TEST_F(TranscriptionWindow, ALocalRowsButtonsWaitOnlyWhileItsRecordingIsBusy)
{
    auto store = localRecordings();
    const auto withPlatform =
        recordingOf("6d7e8f9a-0b1c-4d3e-9f4a-5b6c7d8e9f0a", "Bij het platform", LocalRecording::Status::processing);
    const auto waiting = recordingOf("7e8f9a0b-1c2d-4e3f-8a4b-6c7d8e9f0a1b", "Wacht op verzending");
    const auto reported = recordingOf("8f9a0b1c-2d3e-4f4a-9b5c-7d8e9f0a1b2c", "Met voortgang");
    for (const auto& recording : {withPlatform, waiting, reported})
        ASSERT_TRUE(store.create(recording).has_value());
    auto& screen = openScreen();
    auto* list = named<QListWidget>(screen, "transcriptList");
    const auto rowOf = [&](const LocalRecording& recording) -> QListWidgetItem* {
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text().startsWith(QString::fromStdString(recording.title))) return list->item(row);
        return nullptr;
    };
    const auto button = [&](const LocalRecording& recording, const char* name) -> QToolButton* {
        auto* item = rowOf(recording);
        auto* view = item ? list->itemWidget(item) : nullptr;
        return view ? view->findChild<QToolButton*>(QString::fromLatin1(name)) : nullptr;
    };
    // The enabled state of the send button, the delete button and the menu's two items.
    const auto offered = [&](const LocalRecording& recording) {
        std::vector<bool> enabled;
        for (const char* name : {"processRecordingButton", "deleteRecordingButton"})
            if (auto* found = button(recording, name)) enabled.push_back(found->isVisible() && found->isEnabled());
        std::unique_ptr<QMenu> menu(screen.rowMenu("local:" + recording.id, &screen));
        if (menu)
            for (auto* action : menu->actions())
                enabled.push_back(action->isEnabled());
        return enabled;
    };
    const std::vector<bool> all{true, true, true, true};
    ASSERT_TRUE(spinUntil([&] { return button(withPlatform, "processRecordingButton") != nullptr; }));

    // With the platform, and nothing here at work on it: its status, and a retry that can be pressed.
    EXPECT_EQ(list->itemWidget(rowOf(withPlatform))->findChild<QLabel*>(QStringLiteral("rowState"))->text(),
              said("DESKTOP_LOCAL_RECORDING.STATUS_PROCESSING"));
    EXPECT_EQ(button(withPlatform, "processRecordingButton")->text(), said("DESKTOP_LOCAL_RECORDING.RETRY"));
    EXPECT_EQ(offered(withPlatform), all);
    // What is read out is what the row shows: its status, not a progress nothing reports.
    EXPECT_TRUE(rowOf(withPlatform)->text().endsWith(u'\n' + said("DESKTOP_LOCAL_RECORDING.STATUS_PROCESSING")))
        << rowOf(withPlatform)->text().toStdString();
    grab(*window, "korvane-transcription-processing-retry.png");

    // A progress entry alone: the row shows the progress under its status; only the send item waits.
    screen.model().reportUpload(reported.id, TranscriptionModel::Progress::Phase::converting, std::nullopt);
    QApplication::processEvents();
    EXPECT_EQ(offered(reported), (std::vector<bool>{false, true}));
    EXPECT_TRUE(rowOf(reported)->text().endsWith(said("DESKTOP_LOCAL_RECORDING.STATUS_STOPPED") + u'\n' +
                                                 said("DESKTOP_LOCAL_RECORDING.CONVERTING")))
        << rowOf(reported)->text().toStdString();

    // Handed over: busy before any progress is reported, so both buttons and both items wait.
    EXPECT_EQ(offered(waiting), all);
    button(waiting, "processRecordingButton")->click();
    ASSERT_TRUE(screen.model().busy().contains(waiting.id));
    ASSERT_FALSE(screen.model().progress().contains(waiting.id));
    EXPECT_EQ(offered(waiting), (std::vector<bool>{false, false, false, false}));
    // Its audio is not on disk: the attempt fails, and the row offers everything again.
    ASSERT_TRUE(spinUntil([&] { return !screen.model().busy().contains(waiting.id) && offered(waiting) == all; }));
    EXPECT_EQ(list->itemWidget(rowOf(waiting))->findChild<QLabel*>(QStringLiteral("rowState"))->text(),
              said("DESKTOP_LOCAL_RECORDING.STATUS_CONVERSION_FAILED"));

    // Nothing here reads its folder, so a confirmed delete removes it at once.
    screen.setDeleteConfirmation([] { return true; });
    screen.deleteLocalRecording(withPlatform.id);
    EXPECT_FALSE(fs::exists(folder.path() / "recordings" / withPlatform.id));
    EXPECT_EQ(statusText(screen), said("DESKTOP_LOCAL_RECORDING.DELETED"));
}

// A recording whose manifest still says it is being recorded, though nothing records it (a start
// that failed leaves one so), is sent like any other: its retry and its menu's item hand it over.
TEST_F(TranscriptionWindow, ARecordingLeftMarkedAsRecordingIsSentAgainByItsRetry)
{
    auto& screen = openScreen();
    // Made after the start-up recovery, which would have closed it.
    auto store = localRecordings();
    const auto recording =
        recordingOf("9a0b1c2d-3e4f-4a5b-8c6d-8e9f0a1b2c3d", "Start mislukt", LocalRecording::Status::recording);
    ASSERT_TRUE(store.create(recording).has_value());
    screen.model().reloadLocal();
    QApplication::processEvents();
    auto* list = named<QListWidget>(screen, "transcriptList");
    const auto rowView = [&]() -> QWidget* {
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text().startsWith(QStringLiteral("Start mislukt")))
                return list->itemWidget(list->item(row));
        return nullptr;
    };
    const auto retry = [&]() -> QToolButton* {
        auto* view = rowView();
        return view ? view->findChild<QToolButton*>(QStringLiteral("processRecordingButton")) : nullptr;
    };
    ASSERT_NE(retry(), nullptr);
    EXPECT_EQ(retry()->text(), said("DESKTOP_LOCAL_RECORDING.RETRY"));
    const struct {
        const char* way;
        std::function<void()> press;
    } ways[] = {
        {"the retry button",
         [&] {
             ASSERT_TRUE(retry()->isEnabled());
             retry()->click();
         }},
        {"the menu's item",
         [&] {
             std::unique_ptr<QMenu> menu(screen.rowMenu("local:" + recording.id, &screen));
             ASSERT_NE(menu, nullptr);
             EXPECT_EQ(menu->actions().at(0)->text(), said("DESKTOP_LOCAL_RECORDING.RETRY"));
             ASSERT_TRUE(menu->actions().at(0)->isEnabled());
             menu->actions().at(0)->trigger();
         }},
    };
    for (const auto& way : ways) {
        screen.model().setNotice(std::nullopt);
        way.press();
        ASSERT_TRUE(screen.model().busy().contains(recording.id)) << way.way << " hands it over";
        EXPECT_NE(statusText(screen), said("FEATURES.TRANSCRIPTIE.RECORDING_IN_PROGRESS")) << way.way;
        // Its audio is not on disk: the attempt fails at reading it, and the row offers a retry again.
        ASSERT_TRUE(spinUntil([&] {
            return !screen.model().busy().contains(recording.id) && retry() && retry()->isEnabled();
        })) << way.way;
        EXPECT_EQ(rowView()->findChild<QLabel*>(QStringLiteral("rowState"))->text(),
                  said("DESKTOP_LOCAL_RECORDING.STATUS_CONVERSION_FAILED"))
            << way.way;
        EXPECT_EQ(statusText(screen), said("DESKTOP_LOCAL_RECORDING.CONVERSION_FAILED")) << way.way;
    }
}

TEST_F(TranscriptionWindow, RecordingsThePlatformWasStillTranscribingAreCompletedWhenItFinishes)
{
    auto store = localRecordings();
    const auto files = backend().local->firestore()->collection("bestanden");
    const auto finished = [](const char* text) {
        return CloudBackend::DocumentData{
            {"status", "afgerond"},
            {"transcription", AnyValue::map({{"rawSegments", AnyValue::array({AnyValue::map({{"text", text},
                                                                                               {"speaker", "Spreker 1"},
                                                                                               {"start", 0.0},
                                                                                               {"end", 3.0}})})}})}};
    };
    // One was still with the platform when the program went; the other's processing failed here.
    struct Case {
        const char* id;
        const char* title;
        const char* fileId;
        std::optional<LocalRecording::Failure> failure;
    };
    const Case cases[] = {{"3a4b5c6d-7e8f-4a0b-9c1d-2e3f4a5b6c7d", "Nog bij het platform", "bestand-nog-bezig", std::nullopt},
                          {"4b5c6d7e-8f9a-4b1c-8d2e-3f4a5b6c7d8e", "Mislukte verwerking", "bestand-mislukt", LocalRecording::Failure::processing}};
    for (const auto& [id, title, fileId, failure] : cases) {
        auto recording = recordingOf(id, title, LocalRecording::Status::processing);
        recording.fileId = fileId;
        recording.lastError = failure;
        ASSERT_TRUE(store.create(recording).has_value());
    }
    ASSERT_TRUE(files.document("bestand-nog-bezig").set(finished("Het platform was al klaar.")).has_value());
    ASSERT_TRUE(files.document("bestand-mislukt").set({{"status", "error"}}).has_value());
    const auto kept = [&](const Case& c) {
        for (const auto& local : store.list(session->context()->uid, "demoschool"))
            if (local.id == c.id) return true;
        return false;
    };
    const auto textOf = [&](const Case& c) {
        auto document = backend().local->firestore()->collection("accounts/" + session->context()->uid + "/transcripties").document(c.id).get();
        const auto* text = document && document->exists() ? document->get("text") : nullptr;
        return text && text->stringValue() ? *text->stringValue() : std::string();
    };
    auto& screen = openScreen();
    ASSERT_TRUE(spinUntil([&] { return !kept(cases[0]); })) << "a finished file completes the recording at once";
    EXPECT_NE(textOf(cases[0]).find("Het platform was al klaar."), std::string::npos) << textOf(cases[0]);

    // The failed one is watched, error status and all, and can still be tried again meanwhile.
    choose(screen, QStringLiteral("Mislukte verwerking"));
    // The list's rows are made again as the recordings change; the rows it dropped wait hidden for deletion.
    QToolButton* process = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (auto* button : screen.findChildren<QToolButton*>(QStringLiteral("processRecordingButton")))
            if (button->isVisible()) process = button;
        return process != nullptr;
    })) << "the failed recording offers to try again";
    EXPECT_EQ(process->text(), said("DESKTOP_LOCAL_RECORDING.RETRY"));
    EXPECT_TRUE(kept(cases[1]));
    grab(*window, "korvane-transcription-watched-failure.png");
    ASSERT_TRUE(files.document("bestand-mislukt").set(finished("Toch nog gelukt.")).has_value());
    ASSERT_TRUE(spinUntil([&] { return !kept(cases[1]); })) << "the platform finishing it later completes it";
    EXPECT_NE(textOf(cases[1]).find("Toch nog gelukt."), std::string::npos) << textOf(cases[1]);
}

TEST_F(TranscriptionWindow, ASchoolWithoutTranscriptionSeesTheLockAndNothingRecords)
{
    // A school that forbids it from the start gets no sidebar entry; one that forbids it later sees the lock.
    auto& screen = openScreen();
    ASSERT_TRUE(spinUntil([&] { return screen.accessAllowed() == true; })) << "the backend answered the check";
    transcriptionAllowed = false;
    revisit(screen);
    ASSERT_TRUE(spinUntil([&] { return screen.accessAllowed() == false; }));
    auto* locked = named<QWidget>(screen, "transcriptionLocked");
    ASSERT_NE(locked, nullptr);
    EXPECT_TRUE(locked->isVisible());
    EXPECT_EQ(named<QLabel>(screen, "transcriptionLockedText")->text(), said("NATIVE.TRANSCRIPTION.UNAVAILABLE"));
    EXPECT_FALSE(named<QListWidget>(screen, "transcriptList")->isVisible());
    EXPECT_FALSE(named<QPushButton>(screen, "recordButton")->isVisible());
    EXPECT_FALSE(named<QLineEdit>(screen, "transcriptSearch")->isVisible()) << "the locked page has no search";
    const auto image = grab(*window, "korvane-transcription-locked.png");
    EXPECT_GT(inkPixels(image, QRect(locked->mapTo(window.get(), QPoint()), locked->size())), 0);

    // Neither the recorder nor an import gets past the lock.
    screen.openRecordingContext();
    EXPECT_TRUE(lastSheet.isNull());
    screen.startRecording();
    EXPECT_FALSE(screen.isRecording());
    const auto audio = folder.path() / "les.wav";
    std::ofstream(audio) << "RIFF";
    EXPECT_FALSE(screen.importFile(audio));
    // The drop belongs to the whole screen: on the lock an audio file still asks for its kind (and the
    // import then does not get past the lock), another file is still refused aloud.
    const auto drop = [&](const fs::path& file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        // The drag enters first: only the widget that took it is given the drop.
        QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&screen, &enter);
        EXPECT_TRUE(enter.isAccepted()) << "the lock takes the drag";
        EXPECT_TRUE(screen.dropTargeted()) << "and shows where to drop";
        QDropEvent dropped(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&screen, &dropped);
    };
    drop(audio);
    auto* asked = qobject_cast<RecordingContextSheet*>(lastSheet.data());
    ASSERT_NE(asked, nullptr) << "a dropped audio file asks for its kind on the lock too";
    asked->confirmButton()->click();
    QApplication::processEvents();
    const fs::path notes = folder.path() / "notities.txt";
    std::ofstream(notes) << "tekst";
    drop(notes);
    EXPECT_EQ(statusText(screen), said("NATIVE.TRANSCRIPTION.UNSUPPORTED_FILE"));
    EXPECT_TRUE(!fs::exists(recordingsFolder()) || fs::is_empty(recordingsFolder())) << "nothing was recorded or queued";

    // Shown again once the school allows it, the columns come back.
    transcriptionAllowed = true;
    revisit(screen);
    ASSERT_TRUE(spinUntil([&] { return screen.accessAllowed() == true; }));
    EXPECT_FALSE(locked->isVisible());
    // The columns come back with the list's reload, which may land an event later.
    EXPECT_TRUE(spinUntil([&] { return named<QListWidget>(screen, "transcriptList")->isVisible(); }));
    EXPECT_TRUE(named<QPushButton>(screen, "recordButton")->isVisible());
    grab(*window, "korvane-transcription-unlocked.png");
}

TEST_F(TranscriptionWindow, ARecordingOnItsWayUpShowsItsUploadedPercentage)
{
    auto store = localRecordings();
    const auto recording = recordingOf("3a4b5c6d-7e8f-4a1b-9c2d-334455667788", "Opname onderweg");
    ASSERT_TRUE(store.create(recording).has_value());
    auto& screen = openScreen();
    auto* list = named<QListWidget>(screen, "transcriptList");
    const auto rowText = [&] {
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text().startsWith(QStringLiteral("Opname onderweg"))) return list->item(row)->text();
        return QString();
    };
    const auto uploading = [&](const char* percent) {
        return QString::fromStdString(l10n->text("DESKTOP_LOCAL_RECORDING.UPLOADING", {{"percent", percent}}));
    };
    using Phase = TranscriptionModel::Progress::Phase;
    const struct {
        Phase phase;
        std::optional<double> value;
        QString shown;
    } reports[] = {
        {Phase::converting, std::nullopt, said("DESKTOP_LOCAL_RECORDING.CONVERTING")},
        {Phase::uploading, std::nullopt, uploading("0")},
        {Phase::uploading, 0.42, uploading("42")},
        {Phase::uploading, 0.426, uploading("43")},
        {Phase::uploading, 7.0, uploading("100")},
        {Phase::processing, std::nullopt, said("DESKTOP_LOCAL_RECORDING.PROCESSING")},
    };
    for (const auto& report : reports) {
        screen.model().reportUpload(recording.id, report.phase, report.value);
        EXPECT_TRUE(rowText().endsWith(report.shown)) << rowText().toStdString();
    }
    screen.model().reportUpload(recording.id, Phase::uploading, 0.42);
    ASSERT_TRUE(rowText().contains(QStringLiteral("42"))) << rowText().toStdString();
    choose(screen, QStringLiteral("Opname onderweg"));
    grab(*window, "korvane-transcription-upload-progress.png");
}

// The progress entry keeps each phase's value: the read starts at 0.0, its reports count only while it
// is still converting, and the upload's fraction replaces whatever came before.
TEST_F(TranscriptionWindow, AnUploadsProgressEntryKeepsTheValueOfEachPhase)
{
    auto store = localRecordings();
    const auto recording = recordingOf("4b5c6d7e-8f9a-4b2c-8d3e-445566778899", "Opname in omzetting");
    ASSERT_TRUE(store.create(recording).has_value());
    auto& model = openScreen().model();
    using Phase = TranscriptionModel::Progress::Phase;
    const auto entry = [&]() -> std::optional<TranscriptionModel::Progress> {
        const auto found = model.progress().find(recording.id);
        if (found == model.progress().end()) return std::nullopt;
        return found->second;
    };
    model.reportConversionProgress(recording.id, 0.3);
    EXPECT_FALSE(entry()) << "a read report creates no entry of its own";
    const struct {
        std::function<void()> report;
        Phase phase;
        std::optional<double> value;
    } steps[] = {
        {[&] { model.reportUpload(recording.id, Phase::converting, 0.0); }, Phase::converting, 0.0},
        {[&] { model.reportConversionProgress(recording.id, 0.5); }, Phase::converting, 0.5},
        {[&] { model.reportUploadProgress(recording.id, 0.0); }, Phase::uploading, 0.0},
        {[&] { model.reportConversionProgress(recording.id, 0.9); }, Phase::uploading, 0.0},
        {[&] { model.reportUploadProgress(recording.id, 0.25); }, Phase::uploading, 0.25},
        {[&] { model.reportUpload(recording.id, Phase::processing, 0.7); }, Phase::processing, std::nullopt},
    };
    for (std::size_t step = 0; step < std::size(steps); ++step) {
        steps[step].report();
        ASSERT_TRUE(entry()) << step;
        EXPECT_EQ(entry()->phase, steps[step].phase) << step;
        EXPECT_EQ(entry()->value, steps[step].value) << step;
    }
}

// A failure is stored on the recording and told at once, with the key of its kind.
TEST_F(TranscriptionWindow, AFailedRecordingKeepsWhyAndTellsIt)
{
    auto store = localRecordings();
    auto recording = recordingOf("5c6d7e8f-9a0b-4c3d-9e4f-556677889900", "Opname mislukt");
    recording.status = LocalRecording::Status::uploading;
    ASSERT_TRUE(store.create(recording).has_value());
    auto& model = openScreen().model();
    using Failure = LocalRecording::Failure;
    using Status = LocalRecording::Status;
    const struct {
        Failure failure;
        std::optional<Status> status;
        Status stored;
        const char* key;
    } cases[] = {
        {Failure::conversion, Status::stopped, Status::stopped, "DESKTOP_LOCAL_RECORDING.CONVERSION_FAILED"},
        {Failure::upload, Status::stopped, Status::stopped, "DESKTOP_LOCAL_RECORDING.UPLOAD_FAILED"},
        {Failure::processing, std::nullopt, Status::uploading, "DESKTOP_LOCAL_RECORDING.PROCESSING_FAILED"},
    };
    for (const auto& failed : cases) {
        model.markRecordingFailed(recording, failed.failure, failed.status);
        const auto saved = store.load(recording.id);
        ASSERT_TRUE(saved.has_value()) << failed.key;
        EXPECT_EQ(saved->lastError, failed.failure) << failed.key;
        EXPECT_EQ(saved->status, failed.stored) << failed.key;
        ASSERT_TRUE(model.notice().has_value()) << failed.key;
        EXPECT_TRUE(model.notice()->isError) << failed.key;
        EXPECT_EQ(model.notice()->text, QString::fromStdString(l10n->text(failed.key))) << failed.key;
    }
}

// Nothing chosen invites to record or take a file; a chosen transcript without text says whether it
// is on its way, with the share uploaded beside a spinner; the recorder stands over the detail.
TEST_F(TranscriptionWindow, TheDetailInvitesWithoutAChoiceAndShowsTheWorkOnTheChosenTranscript)
{
    auto transcripts = backend().local->firestore()->collection("accounts/" + session->context()->uid + "/transcripties");
    ASSERT_TRUE(transcripts.document("nog-leeg")
                    .set(asStored({{"id", "nog-leeg"}, {"title", "Nog leeg"}, {"status", "completed"}, {"text", ""}}))
                    .has_value());
    auto& screen = openScreen();
    auto* list = named<QListWidget>(screen, "transcriptList");
    ASSERT_TRUE(spinUntil([&] { return list->findItems(QStringLiteral("Nog leeg"), Qt::MatchStartsWith).size() == 1; }));
    list->setCurrentItem(nullptr);
    QApplication::processEvents();

    auto* invitation = named<ContentPlacard>(screen, "transcriptInvitation");
    ASSERT_TRUE(invitation->isVisible());
    EXPECT_EQ(invitation->symbol(), QStringLiteral("waveform.and.mic"));
    EXPECT_EQ(invitation->title(), said("FEATURES.TRANSCRIPTIE.TITLE"));
    EXPECT_EQ(invitation->description(), said("FEATURES.TRANSCRIPTIE.NO_TRANSCRIPTION_YET"));
    EXPECT_EQ(named<QLabel>(screen, "invitationHint")->text(), said("UPLOAD.DRAG_DROP"));
    auto* record = named<QPushButton>(screen, "invitationRecordButton");
    auto* pick = named<QPushButton>(screen, "invitationPickButton");
    EXPECT_EQ(record->text(), said("FEATURES.TRANSCRIPTIE.START_RECORDING"));
    EXPECT_EQ(pick->text(), said("FEATURES.TRANSCRIPTIE.SELECT_AUDIO_FILE") + QChar(0x2026));
    EXPECT_FALSE(named<QWidget>(screen, "tabBar")->isVisible()) << "no tabs without a transcript";
    // Its buttons open the recording question and the cloud files.
    record->click();
    ASSERT_NE(qobject_cast<RecordingContextSheet*>(lastSheet.data()), nullptr);
    lastSheet->reject();
    pick->click();
    ASSERT_NE(qobject_cast<CloudAudioPicker*>(lastSheet.data()), nullptr);
    lastSheet->reject();
    grab(*window, "korvane-transcription-invitation.png");

    // The recorder panel stands to the right of the list, over the detail.
    auto* panel = named<QWidget>(screen, "recorderPanel");
    EXPECT_GE(panel->mapTo(&screen, QPoint(0, 0)).x(), list->mapTo(&screen, QPoint(list->width(), 0)).x());
    EXPECT_LT(panel->mapTo(&screen, QPoint(0, panel->height())).y(), named<QWidget>(screen, "transcriptColumn")->mapTo(&screen, QPoint(0, 1)).y());

    choose(screen, QStringLiteral("Nog leeg"));
    auto* placard = named<ContentPlacard>(screen, "transcriptPlacard");
    ASSERT_TRUE(placard->isVisible());
    EXPECT_EQ(placard->symbol(), QStringLiteral("mic"));
    EXPECT_EQ(placard->title(), said("FEATURES.TRANSCRIPTIE.TRANSCRIPTION"));
    EXPECT_EQ(placard->description(), said("FEATURES.TRANSCRIPTIE.NO_TRANSCRIPTION_YET"));
    auto* row = named<QWidget>(screen, "transcriptProgressRow");
    auto* bar = named<QProgressBar>(screen, "transcriptProgressBar");
    EXPECT_FALSE(row->isVisible());

    using Phase = TranscriptionModel::Progress::Phase;
    const auto uploading = [&](const char* percent) {
        return QString::fromStdString(l10n->text("DESKTOP_LOCAL_RECORDING.UPLOADING", {{"percent", percent}}));
    };
    const struct {
        Phase phase;
        std::optional<double> value;
        QString shown;
        std::optional<int> measured;
    } reports[] = {
        {Phase::converting, std::nullopt, said("DESKTOP_LOCAL_RECORDING.CONVERTING"), std::nullopt},
        {Phase::uploading, 0.42, uploading("42"), 42},
        {Phase::processing, std::nullopt, said("DESKTOP_LOCAL_RECORDING.PROCESSING"), std::nullopt},
    };
    for (const auto& report : reports) {
        screen.model().reportUpload("nog-leeg", report.phase, report.value);
        QApplication::processEvents();
        ASSERT_TRUE(row->isVisible()) << report.shown.toStdString();
        EXPECT_EQ(named<QLabel>(screen, "transcriptProgress")->text(), said("FEATURES.TRANSCRIPTIE.FINALIZING_RECORDING") + u' ' + report.shown);
        EXPECT_EQ(bar->isVisible(), report.measured.has_value()) << report.shown.toStdString();
        if (report.measured) {
            EXPECT_EQ(bar->value(), *report.measured);
        }
        // The transcript is on its way: the placard says it is being finished and was uploaded.
        EXPECT_EQ(placard->symbol(), QStringLiteral("waveform"));
        EXPECT_EQ(placard->title(), said("FEATURES.TRANSCRIPTIE.FINALIZING_RECORDING"));
        EXPECT_EQ(placard->description(), said("DESKTOP_LOCAL_RECORDING.UPLOADED"));
    }
    screen.model().reportUpload("nog-leeg", Phase::uploading, 0.42);
    // Its row carries a spinner while it is worked on; a row with minutes their green symbol.
    const auto rowView = [&](const QString& title) -> QWidget* {
        for (int at = 0; at < list->count(); ++at)
            if (list->item(at)->text().startsWith(title)) return list->itemWidget(list->item(at));
        return nullptr;
    };
    ASSERT_NE(rowView(QStringLiteral("Nog leeg")), nullptr);
    EXPECT_NE(rowView(QStringLiteral("Nog leeg"))->findChild<QWidget*>(QStringLiteral("rowSpinner")), nullptr);
    EXPECT_EQ(rowView(QStringLiteral("Nog leeg"))->findChild<QWidget*>(QStringLiteral("rowMinutes")), nullptr);
    EXPECT_EQ(rowView(QStringLiteral("Dictee"))->findChild<QWidget*>(QStringLiteral("rowSpinner")), nullptr);
    auto* minutes = rowView(QStringLiteral("Sectievergadering talen"))->findChild<QWidget*>(QStringLiteral("rowMinutes"));
    ASSERT_NE(minutes, nullptr);
    EXPECT_EQ(minutes->toolTip(), said("FEATURES.TRANSCRIPTIE.HAS_MINUTES"));
    grab(*window, "korvane-transcription-detail-progress.png");
}

// Hovering a row shows only its children's own tooltips: a transcript's duration and minutes symbol, a
// recording's trash button. A transcript row is read out as one element of what it shows: its title and
// its details line, never a state the row does not draw.
TEST_F(TranscriptionWindow, ARowsTooltipsAndReadOutAreThoseOfWhatItShows)
{
    auto transcripts =
        backend().local->firestore()->collection("accounts/" + session->context()->uid + "/transcripties");
    ASSERT_TRUE(transcripts.document("overleg")
                    .set(asStored({{"id", "overleg"},
                                   {"title", "Teamoverleg"},
                                   {"status", "recording"},
                                   {"text", "We spreken de roosters door."},
                                   {"duration", std::int64_t(90)},
                                   {"vergadernotulen", "- roosters"}}))
                    .has_value());
    ASSERT_TRUE(
        transcripts.document("onderweg")
            .set(asStored({{"id", "onderweg"}, {"title", "Nog te doen"}, {"status", "completed"}, {"text", " "}}))
            .has_value());
    auto store = localRecordings();
    ASSERT_TRUE(store.create(recordingOf("5e6f7a8b-9c0d-4e1f-8a2b-3c4d5e6f7a8b", "Nog te versturen")).has_value());
    auto& screen = openScreen();
    auto* list = named<QListWidget>(screen, "transcriptList");
    const auto itemOf = [&](const QString& title) -> QListWidgetItem* {
        for (int at = 0; at < list->count(); ++at)
            if (list->item(at)->text().startsWith(title + u'\n')) return list->item(at);
        return nullptr;
    };
    ASSERT_TRUE(spinUntil([&] {
        return itemOf(QStringLiteral("Teamoverleg")) && itemOf(QStringLiteral("Nog te doen")) &&
               itemOf(QStringLiteral("Nog te versturen"));
    }));
    screen.model().reportUpload("onderweg", TranscriptionModel::Progress::Phase::processing, std::nullopt);
    QApplication::processEvents();

    // What hovering shows: the help event goes to the widget under the point and up to the list.
    const auto rowOf = [&](const QString& title) -> QWidget* {
        auto* item = itemOf(title);
        if (!item) return nullptr;
        list->scrollToItem(item);
        QApplication::processEvents();
        return list->itemWidget(item);
    };
    const auto tooltipAt = [&](QWidget* row, QPoint point) {
        QToolTip::hideText();
        EXPECT_TRUE(spinUntil([] { return !QToolTip::isVisible(); }));
        QWidget* under = row->childAt(point) ? row->childAt(point) : row;
        const QPoint local = under->mapFrom(row, point);
        QHelpEvent event(QEvent::ToolTip, local, under->mapToGlobal(local));
        QApplication::sendEvent(under, &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const auto centreOf = [](QWidget* row, const char* name) {
        auto* child = row->findChild<QWidget*>(QLatin1String(name));
        return child ? child->mapTo(row, child->rect().center()) : QPoint(-1, -1);
    };
    auto* transcript = rowOf(QStringLiteral("Teamoverleg"));
    auto* waiting = rowOf(QStringLiteral("Nog te versturen"));
    ASSERT_NE(transcript, nullptr);
    ASSERT_NE(waiting, nullptr);
    // Points on each row between its children: right of the details line, and between the buttons.
    const QPoint pastDetails(transcript->width() - 3, centreOf(transcript, "rowDate").y());
    const QPoint betweenButtons(
        (centreOf(waiting, "processRecordingButton").x() + centreOf(waiting, "deleteRecordingButton").x()) / 2,
        centreOf(waiting, "processRecordingButton").y());
    ASSERT_EQ(transcript->childAt(pastDetails), nullptr);
    ASSERT_EQ(waiting->childAt(betweenButtons), nullptr);
    const struct {
        const char* where;
        QWidget* row;
        QPoint point;
        QString shown;
    } hovers[] = {
        {"transcript's date", transcript, centreOf(transcript, "rowDate"), QString()},
        {"transcript's title", transcript, centreOf(transcript, "rowTitle"), QString()},
        {"transcript's empty area", transcript, pastDetails, QString()},
        {"transcript's edge", transcript, QPoint(2, 1), QString()},
        {"transcript's duration", transcript, centreOf(transcript, "rowDuration"),
         said("FEATURES.TRANSCRIPTIE.DURATION")},
        {"transcript's minutes", transcript, centreOf(transcript, "rowMinutes"),
         said("FEATURES.TRANSCRIPTIE.HAS_MINUTES")},
        {"recording's name", waiting, centreOf(waiting, "rowTitle"), QString()},
        {"recording's state", waiting, centreOf(waiting, "rowState"), QString()},
        {"recording's empty area", waiting, betweenButtons, QString()},
        {"recording's process button", waiting, centreOf(waiting, "processRecordingButton"), QString()},
        {"recording's trash button", waiting, centreOf(waiting, "deleteRecordingButton"),
         said("DESKTOP_LOCAL_RECORDING.DELETE")},
    };
    for (const auto& hover : hovers)
        EXPECT_EQ(tooltipAt(hover.row, hover.point).toStdString(), hover.shown.toStdString()) << hover.where;
    QToolTip::hideText();

    // What is read out: the list's element for the row, its texts as the row draws them.
    const auto readOut = [&](const QString& title) {
        auto* rows = QAccessible::queryAccessibleInterface(list);
        for (int at = 0; rows && at < rows->childCount(); ++at)
            if (auto* element = rows->child(at); element && element->text(QAccessible::Name).startsWith(title + u'\n'))
                return element->text(QAccessible::Name);
        return QString();
    };
    const auto dateOf = [&](const QString& title) {
        auto* date = list->itemWidget(itemOf(title))->findChild<QLabel*>(QStringLiteral("rowDate"));
        return date ? date->text() : QString();
    };
    const QString dot = QStringLiteral(" \u00B7 ");
    const struct {
        QString title;
        QString details;
    } readOuts[] = {
        {QStringLiteral("Teamoverleg"),
         QString::fromUtf8("\u23F1 1:30") + dot + said("FEATURES.TRANSCRIPTIE.HAS_MINUTES")},
        {QStringLiteral("Nog te doen"), said("DESKTOP_LOCAL_RECORDING.PROCESSING")},
    };
    for (const auto& shown : readOuts)
        EXPECT_EQ(readOut(shown.title).toStdString(),
                  (shown.title + u'\n' + dateOf(shown.title) + dot + shown.details).toStdString());
}

// The detail column presents nothing itself: its invitation, header and tab actions hand the screen a sheet, and
// its delete hands the screen the transcript to confirm; the screen's own column is one of these.
TEST_F(TranscriptionWindow, TheDetailColumnHandsItsSheetsAndDeletionsToTheScreen)
{
    auto& screen = openScreen();
    EXPECT_EQ(&screen.detailColumn(), screen.findChild<TranscriptDetailColumn*>(QStringLiteral("transcriptColumn")));
    std::vector<std::string> heard;
    TranscriptDetailColumn::Bindings bindings;
    bindings.sheet = [&](std::optional<TranscriptionSheet> sheet) { heard.push_back(sheet ? sheet->id() : "none"); };
    bindings.deleting = [&](const TranscriptRecord& record) { heard.push_back("delete:" + record.id); };
    TranscriptDetailColumn column(screen.model(), *l10n, std::move(bindings), {}, {});
    column.show();
    screen.model().setSelection(std::nullopt);
    QApplication::processEvents();
    named<QPushButton>(column, "invitationRecordButton")->click();
    named<QPushButton>(column, "invitationPickButton")->click();

    screen.model().setSelection("les-twee");
    QApplication::processEvents();
    named<QToolButton>(column, "renameButton")->click();
    named<QToolButton>(column, "improveButton")->click();
    named<QToolButton>(column, "exportButton")->menu()->actions().front()->trigger();
    for (auto* action : named<QToolButton>(column, "moreButton")->menu()->actions())
        if (action->objectName() == QLatin1String("deleteAction")) action->trigger();
    EXPECT_EQ(heard, (std::vector<std::string>{"context", "cloud", "rename:les-twee", "improve:false", "export:false:word", "delete:les-twee"}));
    EXPECT_TRUE(column.findChildren<QDialog*>().empty()) << "no sheet or question of its own";
    EXPECT_FALSE(screen.sheet().has_value()) << "the screen's sheet is set only through its own binding";
}

// The status chip: work in flight first, then a failure kept on this computer, then the document's
// own status, purple only for exactly "exported".
TEST_F(TranscriptionWindow, TheStatusChipPutsWorkBeforeAFailureBeforeTheDocumentsStatus)
{
    const std::string failedID = "3c7e1a90-5b2d-4f68-9e41-0a2b3c4d5e6f";
    auto store = localRecordings();
    auto failed = recordingOf(failedID.c_str(), "Lokaal mislukt");
    failed.lastError = LocalRecording::Failure::upload;
    ASSERT_TRUE(store.create(failed).has_value());
    auto transcripts = backend().local->firestore()->collection("accounts/" + session->context()->uid + "/transcripties");
    const QColor red(0xc0, 0x1c, 0x28);
    const QColor purple(0x91, 0x41, 0xac);
    const struct {
        std::string id;
        const char* title;
        const char* status;
        const char* key;
        std::optional<QColor> colour;  // none: the accent colour
        bool secondary;
    } cases[] = {
        {"onderweg", "Onderweg", "exported", "DESKTOP_LOCAL_RECORDING.STATUS_PROCESSING", std::nullopt, true},
        {failedID, "Mislukt verslag", "completed", "DESKTOP_LOCAL_RECORDING.STATUS_UPLOAD_FAILED", red, false},
        {"opnemen", "Opnemen", "recording", "FEATURES.TRANSCRIPTIE.STATUS_RECORDING", red, false},
        {"uitgevoerd", "Uitgevoerd", "exported", "FEATURES.TRANSCRIPTIE.STATUS_EXPORTED", purple, false},
        {"hoofdletter", "Hoofdletter", "Exported", "FEATURES.TRANSCRIPTIE.STATUS_EXPORTED", std::nullopt, false},
        {"klaar", "Klaar", "completed", "FEATURES.TRANSCRIPTIE.STATUS_COMPLETED", std::nullopt, false},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(transcripts.document(c.id)
                        .set(asStored({{"id", c.id}, {"title", c.title}, {"status", c.status}, {"text", "Tekst"}}))
                        .has_value());
    auto& screen = openScreen();
    auto* list = named<QListWidget>(screen, "transcriptList");
    ASSERT_TRUE(spinUntil([&] { return list->findItems(QStringLiteral("Klaar"), Qt::MatchStartsWith).size() == 1; }));
    screen.model().reportUpload("onderweg", TranscriptionModel::Progress::Phase::uploading, 0.5);
    auto* chip = named<QLabel>(screen, "transcriptStatus");
    for (const auto& c : cases) {
        choose(screen, QString::fromUtf8(c.title));
        ASSERT_TRUE(chip->isVisible()) << c.title;
        EXPECT_EQ(chip->text(), said(c.key)) << c.title;
        const QColor colour = c.secondary ? screen.palette().color(QPalette::PlaceholderText)
                                          : c.colour.value_or(screen.palette().color(QPalette::Highlight));
        EXPECT_TRUE(chip->styleSheet().contains(QStringLiteral("color: ") + colour.name())) << c.title << ": " << chip->styleSheet().toStdString();
    }
    // The meta line is one size, smaller than the title, with digits of one width.
    for (const char* name : {"transcriptDate", "transcriptDuration"})
        if (QFontInfo(monospacedFont()).fixedPitch()) {
            EXPECT_TRUE(QFontInfo(named<QLabel>(screen, name)->font()).fixedPitch()) << name;
        }
    EXPECT_EQ(named<QLabel>(screen, "transcriptDate")->font().pointSizeF(), chip->font().pointSizeF());
    EXPECT_EQ(named<QLabel>(screen, "transcriptDuration")->font().pointSizeF(), chip->font().pointSizeF());
    EXPECT_LT(chip->font().pointSizeF(), screen.font().pointSizeF());
}

// The header's date names the weekday, day, month and year in words, in the order of the person's
// locale, before the time.
TEST_F(TranscriptionWindow, TheHeadersDateFollowsTheLocalesOrder)
{
    using DesktopCore::AnyValue;
    // Noon in Greenwich: the same day in every time zone the machine may be in.
    const auto made = DesktopCore::Timestamp::fromTimePoint(std::chrono::sys_days{std::chrono::year{2027} / 1 / 2} + std::chrono::hours{12});
    auto transcripts = backend().local->firestore()->collection("accounts/" + session->context()->uid + "/transcripties");
    ASSERT_TRUE(transcripts.document("gedateerd")
                    .set({{"id", AnyValue("gedateerd")}, {"title", AnyValue("Gedateerd")}, {"status", AnyValue("completed")},
                          {"text", AnyValue("Tekst")}, {"_fl_meta_", AnyValue::map({{"createdDate", AnyValue(made)}})}})
                    .has_value());
    auto& screen = openScreen();
    auto* list = named<QListWidget>(screen, "transcriptList");
    ASSERT_TRUE(spinUntil([&] { return list->findItems(QStringLiteral("Gedateerd"), Qt::MatchStartsWith).size() == 1; }));
    const QLocale before;
    const struct {
        QLocale locale;
        const char* day;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Saturday, January 2, 2027 "},
        {QLocale(QLocale::Dutch, QLocale::Netherlands), "zaterdag 2 januari 2027 "},
        {QLocale(QLocale::German, QLocale::Germany), "Samstag, 2. Januar 2027 "},
    };
    auto* date = named<QLabel>(screen, "transcriptDate");
    for (const auto& test : cases) {
        QLocale::setDefault(test.locale);
        choose(screen, QStringLiteral("Dictee"));
        choose(screen, QStringLiteral("Gedateerd"));
        ASSERT_TRUE(date->isVisible());
        EXPECT_TRUE(date->text().startsWith(QString::fromUtf8(test.day))) << date->text().toStdString();
        EXPECT_GT(date->text().size(), qsizetype(std::strlen(test.day))) << "the time follows";
    }
    QLocale::setDefault(before);
    grab(*window, "korvane-transcription-date.png");
}

// A transcript's row writes its date as the locale does, in the locale's order.
TEST_F(TranscriptionWindow, ARowsDateFollowsTheLocalesOrder)
{
    using DesktopCore::AnyValue;
    const QLocale before;
    struct Restore {
        QLocale locale;
        ~Restore() { QLocale::setDefault(locale); }
    } restore{before};
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Noon in Greenwich: the same day in every time zone the machine may be in.
    const auto made = DesktopCore::Timestamp::fromTimePoint(std::chrono::sys_days{std::chrono::year{2027} / 1 / 2} + std::chrono::hours{12});
    auto transcripts = backend().local->firestore()->collection("accounts/" + session->context()->uid + "/transcripties");
    ASSERT_TRUE(transcripts.document("gedateerd")
                    .set({{"id", AnyValue("gedateerd")}, {"title", AnyValue("Gedateerd")}, {"status", AnyValue("completed")},
                          {"text", AnyValue("Tekst")}, {"_fl_meta_", AnyValue::map({{"createdDate", AnyValue(made)}})}})
                    .has_value());
    auto& screen = openScreen();
    auto* list = named<QListWidget>(screen, "transcriptList");
    ASSERT_TRUE(spinUntil([&] { return list->findItems(QStringLiteral("Gedateerd"), Qt::MatchStartsWith).size() == 1; }));
    const auto* item = list->findItems(QStringLiteral("Gedateerd"), Qt::MatchStartsWith).front();
    EXPECT_TRUE(item->text().contains(QStringLiteral("\nJan 2, 2027"))) << item->text().toStdString();
    const auto dates = list->findChildren<QLabel*>(QStringLiteral("rowDate"));
    ASSERT_FALSE(dates.isEmpty());
    EXPECT_TRUE(std::ranges::any_of(dates, [](const QLabel* date) { return date->text().startsWith(QStringLiteral("Jan 2, 2027")); }))
        << dates.front()->text().toStdString();
}

// The detail shows the model's selection: a search that hides it from the list keeps it shown and an
// edit under way open with its draft; only choosing another transcript closes the editor unsaved.
TEST_F(TranscriptionWindow, ASearchThatHidesTheChosenTranscriptKeepsItAndItsEditor)
{
    auto& screen = openScreen();
    choose(screen, QStringLiteral("Dictee"));
    ASSERT_EQ(screen.model().selection(), std::optional<std::string>("les-twee"));
    named<QToolButton>(screen, "editButton")->click();
    ASSERT_TRUE(screen.detailColumn().isEditing());
    auto* editor = screen.findChild<MarkdownEditor*>();
    editor->setText(QStringLiteral("Een concept dat nog niet bewaard is."));

    auto* list = named<QListWidget>(screen, "transcriptList");
    named<QLineEdit>(screen, "transcriptSearch")->setText(QStringLiteral("romeinen"));
    ASSERT_TRUE(spinUntil([&] { return list->count() == 1; }));
    ASSERT_FALSE(list->item(0)->text().startsWith(QStringLiteral("Dictee"))) << "the search hides the chosen transcript";
    EXPECT_EQ(screen.model().selection(), std::optional<std::string>("les-twee"));
    ASSERT_TRUE(screen.selectedRecord().has_value());
    EXPECT_EQ(screen.selectedRecord()->id, "les-twee");
    EXPECT_EQ(named<QLabel>(screen, "transcriptHeading")->text(), QStringLiteral("Dictee"));
    EXPECT_FALSE(named<ContentPlacard>(screen, "transcriptInvitation")->isVisible()) << "no invitation while it is chosen";
    EXPECT_TRUE(screen.detailColumn().isEditing()) << "the editor stays open";
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), QStringLiteral("Een concept dat nog niet bewaard is."));
    grab(*window, "korvane-transcription-search-keeps-choice.png");

    // Another transcript chosen from the list closes the editor without saving.
    list->setCurrentRow(0);
    QApplication::processEvents();
    EXPECT_NE(screen.model().selection(), std::optional<std::string>("les-twee"));
    EXPECT_FALSE(screen.detailColumn().isEditing());
    EXPECT_NE(*stored("les-twee")["text"].stringValue(), "Een concept dat nog niet bewaard is.");
}

// With no transcript at all the list says so, also when the search holds only spaces.
TEST_F(TranscriptionWindow, AnEmptyHistoryIsToldOverTheList)
{
    auto& screen = openScreen();
    auto transcripts = backend().local->firestore()->collection("accounts/" + session->context()->uid + "/transcripties");
    auto all = transcripts.get();
    ASSERT_TRUE(all.has_value());
    for (const auto& document : all->documents)
        ASSERT_TRUE(backend().local->firestore()->document(document.path).remove().has_value());
    auto* list = named<QListWidget>(screen, "transcriptList");
    ASSERT_TRUE(spinUntil([&] { return list->count() == 0; }));
    named<QLineEdit>(screen, "transcriptSearch")->setText(QStringLiteral("   "));
    auto* title = named<QLabel>(screen, "historyEmptyTitle");
    auto* text = named<QLabel>(screen, "historyEmptyText");
    ASSERT_TRUE(title->isVisibleTo(&screen));
    EXPECT_EQ(title->text(), said("FEATURES.TRANSCRIPTIE.NO_HISTORY"));
    ASSERT_TRUE(text->isVisibleTo(&screen));
    EXPECT_EQ(text->text(), said("FEATURES.TRANSCRIPTIE.HISTORY_DESCRIPTION"));
    EXPECT_FALSE(named<QWidget>(screen, "historySpinner")->isVisibleTo(&screen));
    grab(*window, "korvane-transcription-no-history.png");
}

// Leaving the destination deletes the screen; coming back finds the same list, selection and
// search, and a recording running when the person left was stopped and kept.
TEST_F(TranscriptionWindow, TheFeatureKeepsItsStateWhenThePersonLeavesAndComesBack)
{
    auto& screen = openScreen();
    auto* search = named<QLineEdit>(screen, "transcriptSearch");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->placeholderText(), said("FEATURES.TRANSCRIPTIE.HISTORY_SEARCH_PLACEHOLDER"));
    // The search keeps transcripts whose title, text or minutes hold it, in any case.
    const struct {
        const char* text;
        int rows;
        const char* overlay; // the empty state's title over the list; null: none
    } searches[] = {{"romeinen", 1, nullptr},
                    {"  DICTEE ", 2, nullptr},
                    {"\t", 5, nullptr},
                    {"geen-treffer-hier", 0, "FEATURES.TRANSCRIPTIE.HISTORY_NO_RESULTS"}};
    auto* list = named<QListWidget>(screen, "transcriptList");
    auto* overlayTitle = named<QLabel>(screen, "historyEmptyTitle");
    auto* overlayText = named<QLabel>(screen, "historyEmptyText");
    for (const auto& wanted : searches) {
        search->setText(QString::fromUtf8(wanted.text));
        // The demo's own transcripts may come in a later snapshot on a busy machine.
        EXPECT_TRUE(spinUntil([&] { return list->count() == wanted.rows; })) << wanted.text << ": " << list->count();
        EXPECT_EQ(overlayTitle->isVisibleTo(&screen), wanted.overlay != nullptr) << wanted.text;
        if (wanted.overlay) {
            EXPECT_EQ(overlayTitle->text(), said(wanted.overlay));
        }
        EXPECT_FALSE(overlayText->isVisibleTo(&screen)) << "a search's empty state has no description";
    }
    grab(*window, "korvane-transcription-no-results.png");
    search->setText(QStringLiteral("dictee"));
    choose(screen, QStringLiteral("Dictee"));
    ASSERT_EQ(screen.model().selection(), std::optional<std::string>("les-twee"));
    auto* model = &screen.model();
    const auto leave = [&](TranscriptionContent& shown) {
        const QPointer<TranscriptionContent> first(&shown);
        window->workspaceWindow()->workspace().setDestination(Destination{});
        return spinUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return first.isNull();
        });
    };
    const auto comeBack = [&]() -> TranscriptionContent* {
        window->workspaceWindow()->workspace().setDestination(Destination{Destination::Kind::transcription, std::nullopt});
        TranscriptionContent* shown = nullptr;
        (void)spinUntil([&] { return (shown = window->findChild<TranscriptionContent*>()) != nullptr; });
        if (shown) QObject::connect(shown, &TranscriptionContent::sheetOpened, [this](QDialog* sheet) { lastSheet = sheet; });
        return shown;
    };
    ASSERT_TRUE(leave(screen)) << "the window deletes the screen it leaves";
    auto* again = comeBack();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(&again->model(), model) << "one model per user and tenant";
    EXPECT_EQ(named<QLineEdit>(*again, "transcriptSearch")->text(), QStringLiteral("dictee"));
    auto* listAgain = named<QListWidget>(*again, "transcriptList");
    EXPECT_EQ(listAgain->count(), 2);
    ASSERT_NE(listAgain->currentItem(), nullptr);
    EXPECT_TRUE(listAgain->currentItem()->text().startsWith(QStringLiteral("Dictee"))) << "the selection is where it was";
    EXPECT_EQ(named<QLabel>(*again, "transcriptHeading")->text(), QStringLiteral("Dictee"));

    // A recording running when the person leaves is stopped and kept here.
    startRecording(*again);
    ASSERT_TRUE(again->isRecording());
    const auto active = *model->activeRecordingID();
    ASSERT_TRUE(leave(*again));
    EXPECT_FALSE(model->isRecording()) << "leaving stops the recording";
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& local : localRecordings().list(session->context()->uid, session->context()->tenant.tenant))
            if (local.id == active) return local.status != LocalRecording::Status::recording;
        return false;
    })) << "and keeps it";
    again = comeBack();
    ASSERT_NE(again, nullptr);
    grab(*window, "korvane-transcription-second-visit.png");
}

// While a recording runs, nothing is imported: the menu and the prompts button are disabled, a
// drop is refused, Ctrl+O opens nothing. Idle, a drag shows the highlight and Ctrl+O offers the file.
TEST_F(TranscriptionWindow, ImportsWaitWhileTheFeatureIsBusyAndADragShowsWhereToDrop)
{
    auto& screen = openScreen();
    auto* import = named<QToolButton>(screen, "importButton");
    auto* prompts = named<QPushButton>(screen, "promptsButton");
    ASSERT_NE(import, nullptr);
    ASSERT_NE(prompts, nullptr);
    EXPECT_EQ(import->text(), said("FEATURES.TRANSCRIPTIE.SELECT_AUDIO_FILE"));
    EXPECT_EQ(prompts->text(), said("FEATURES.TRANSCRIPTIE.CONFIGURE_PROMPT"));
    auto* menu = screen.findChild<QMenu*>(QStringLiteral("importMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), said("NATIVE.TRANSCRIPTION.FROM_MAC"));
    EXPECT_EQ(menu->actions().at(0)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_TRUE(import->isEnabled());
    EXPECT_TRUE(prompts->isEnabled());

    const fs::path lesson = folder.path() / "les.wav";
    std::ofstream(lesson, std::ios::binary) << std::string(4096, '\x55');
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(lesson.string())), QUrl::fromLocalFile(QStringLiteral("/tmp/tweede.mp3"))});
    const auto enter = [&] {
        QDragEnterEvent event(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&screen, &event);
        return event.isAccepted();
    };
    const auto drop = [&] {
        QDropEvent event(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&screen, &event);
        return event.isAccepted();
    };
    ASSERT_TRUE(enter());
    EXPECT_TRUE(screen.dropTargeted());
    auto* highlight = named<QWidget>(screen, "dropHighlight");
    ASSERT_NE(highlight, nullptr);
    EXPECT_TRUE(highlight->isVisible());
    EXPECT_EQ(named<QLabel>(screen, "dropHighlightText")->text(), said("UPLOAD.DRAG_DROP"));
    EXPECT_TRUE(highlight->testAttribute(Qt::WA_TransparentForMouseEvents));
    grab(*window, "korvane-transcription-drop-highlight.png");
    QDragLeaveEvent leave;
    QApplication::sendEvent(&screen, &leave);
    EXPECT_FALSE(highlight->isVisible());

    startRecording(screen);
    ASSERT_TRUE(screen.isRecording());
    lastSheet.clear();
    EXPECT_FALSE(import->isEnabled());
    EXPECT_FALSE(prompts->isEnabled());
    enter();
    EXPECT_FALSE(drop()) << "a drop while busy is refused";
    EXPECT_FALSE(highlight->isVisible());
    EXPECT_TRUE(lastSheet.isNull());
    EXPECT_FALSE(screen.importFile(lesson)) << "nor is an import started while recording";
    grab(*window, "korvane-transcription-busy.png");
    named<QPushButton>(screen, "stopButton")->click();
    ASSERT_FALSE(screen.isRecording());
    EXPECT_TRUE(import->isEnabled());
    EXPECT_TRUE(prompts->isEnabled());

    // Idle again: only the first of the dropped files is offered.
    enter();
    EXPECT_TRUE(drop());
    auto* sheet = qobject_cast<RecordingContextSheet*>(lastSheet.data());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("contextFileName"))->text().endsWith(QStringLiteral("les.wav")));
    sheet->reject();
}

TEST_F(TranscriptionWindow, ArabicMirrorsTheColumnAndItsTabs)
{
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& screen = openScreen();
    ASSERT_TRUE(backend()
                    .local->firestore()
                    ->collection("accounts/" + session->context()->uid + "/transcripties")
                    .document("les-een")
                    .update(CloudBackend::DocumentData{{"audioUrl", "https://" + storageHost() + "/o/les_final_full.wav"}, {"duration", 90.0}})
                    .has_value());
    choose(screen, QStringLiteral("Les geschiedenis"));
    auto* transcript = named<QPushButton>(screen, "transcriptTab");
    auto* minutes = named<QPushButton>(screen, "minutesTab");
    EXPECT_EQ(transcript->text(), said("FEATURES.TRANSCRIPTIE.TRANSCRIPTION"));
    auto* play = named<QToolButton>(screen, "playButton");
    ASSERT_TRUE(spinUntil([&] { return play->isVisible(); }));
    const auto image = grab(*window, "korvane-transcription-ar.png");
    // The player runs from the right: play, then the slider to its left.
    EXPECT_GT(play->mapTo(window.get(), QPoint()).x(), named<QWidget>(screen, "playerSlider")->mapTo(window.get(), QPoint()).x());
    EXPECT_FALSE(named<QWidget>(screen, "partPicker")->isVisible()) << "one part has no picker";
    EXPECT_FALSE(named<QWidget>(screen, "partPickerTitle")->isVisible());
    // The first tab stands on the right, the actions on the left.
    EXPECT_GT(transcript->mapTo(window.get(), QPoint()).x(), minutes->mapTo(window.get(), QPoint()).x());
    auto* actions = named<QToolButton>(screen, "editButton");
    EXPECT_LT(actions->mapTo(window.get(), QPoint()).x(), minutes->mapTo(window.get(), QPoint()).x());
    auto* heading = screen.findChild<QLabel*>(QStringLiteral("transcriptHeading"));
    const QRect area(heading->mapTo(window.get(), QPoint()), heading->size());
    EXPECT_GT(inkCentre(image, area), area.center().x()) << "the heading starts on the right";
    // Dutch segments keep their own direction in the mirrored list: the full stop stays at their end.
    auto* segments = screen.findChild<SegmentsView*>(QStringLiteral("transcriptSegments"));
    ASSERT_FALSE(segments->rows().isEmpty());
    EXPECT_TRUE(segments->rows()[0]->findChild<QLabel*>(QStringLiteral("segmentText"))->text().endsWith(QStringLiteral("allemaal.") + QChar(0x200E)));
    // The time range keeps reading from its start to its end.
    EXPECT_EQ(segments->rows()[0]->findChild<QToolButton*>(QStringLiteral("segmentTime"))->text(),
              QChar(0x200E) + QStringLiteral("0:00 \u2013 0:04") + QChar(0x200E));
}

} // namespace
} // namespace Korvane

namespace Korvane {
namespace {

// The level meter: the bar's width for a level on a meter of a width, what screen readers hear, and
// the bar gliding to a new level instead of jumping.
TEST(LevelMeterTest, BarWidthPercentAndItsGlide)
{
    // Widgets need the application; the window tests make theirs in the fixture.
    int argc = 1;
    char name[] = "LevelMeterTest";
    char* argv[] = {name, nullptr};
    std::optional<QApplication> application;
    if (!qApp) application.emplace(argc, argv);
    TestSupport::TemporaryFolder folder{"korvane-level-meter"};
    L10n l10n(std::make_shared<TranslationLanguage>(
        std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json"),
        std::make_shared<CoreLanguagePlatform>(), TranslationCatalogs::shared()));
    l10n.language()->choose("en");

    const struct {
        double level;
        double width;
        double bar;
        const char* percent;
    } cases[] = {
        {0, 260, 4, "0%"},                                   // silence or pause: the smallest bar at the leading end
        {0.5, 260, 130, "50%"}, {1.4, 260, 260, "100%"},     // never beyond the track
        {-0.3, 260, 4, "0%"},   {0.999, 260, 259.74, "99%"}, // the percent is cut, not rounded
        {1, 100, 100, "100%"},  {0.427, 100, 42.7, "42%"},
        {0.5, 2, 4, "50%"}, // a meter narrower than the smallest bar still draws it
        {0.5, 0, 4, "50%"},     {std::nan(""), 260, 4, "0%"},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(LevelMeter::barWidth(c.level, c.width), c.bar, 1e-9) << c.level << " on " << c.width;
        EXPECT_EQ(LevelMeter::percentText(l10n, c.level), QString::fromLatin1(c.percent)) << c.level;
    }

    LevelMeter meter(l10n);
    meter.resize(260, 6);
    meter.setLevel(0.8);
    EXPECT_EQ(meter.level(), 0.8);
    EXPECT_LT(meter.shownLevel(), 0.8) << "the bar starts where it was";
    // One element, named for the recording, whose value is the percent.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&meter);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name),
              QString::fromStdString(l10n.text("FEATURES.TRANSCRIPTIE.ACTIVE_RECORDING")));
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("80%"));
    ASSERT_NE(element->valueInterface(), nullptr);
    EXPECT_EQ(element->valueInterface()->currentValue().toString(), QStringLiteral("80%"));
    EXPECT_EQ(element->childCount(), 0);
    ASSERT_TRUE(SessionTesting::spinUntil([&] { return meter.shownLevel() == 0.8; }))
        << "within its 80 ms";
    // A level out of range glides to the clamped end, and a new level starts from where the bar is.
    meter.setLevel(3);
    ASSERT_TRUE(SessionTesting::spinUntil([&] { return meter.shownLevel() == 1.0; }));
    meter.setLevel(0);
    EXPECT_GT(meter.shownLevel(), 0.5);
    ASSERT_TRUE(SessionTesting::spinUntil([&] { return meter.shownLevel() == 0.0; }));

    // Languages that write the sign apart from the number, or before it.
    const struct {
        const char* language;
        const char* percent;
    } languages[] = {{"fr", "42 %"}, {"tr", "%42"}, {"nl", "42%"}};
    meter.setLevel(0.427);
    for (const auto& c : languages) {
        l10n.language()->choose(c.language);
        EXPECT_EQ(LevelMeter::percentText(l10n, 0.427), QString::fromUtf8(c.percent)) << c.language;
        // The meter on screen follows the language at once, its level unchanged.
        EXPECT_EQ(element->text(QAccessible::Value), QString::fromUtf8(c.percent)) << c.language;
        EXPECT_EQ(element->text(QAccessible::Name),
                  QString::fromStdString(l10n.text("FEATURES.TRANSCRIPTIE.ACTIVE_RECORDING")))
            << c.language;
    }
}

// A toast over a model of its own, on a screen of 800 by 600, whose waits run on a clock the test moves.
class NoticeToastTest : public ::testing::Test {
protected:
    NoticeToastTest()
    {
        services.recordingsFolder = folder.path();
        services.key = [] { return std::optional(LocalRecordingStore::Key{7}); };
        model.emplace(services, L10n::shared());
        screen.resize(800, 600);
        toast = new NoticeToast(*model, clock, &screen);
        screen.show();
    }

    int argc = 1;
    char name[16] = "NoticeToastTest";
    char* argv[2] = {name, nullptr};
    std::optional<QApplication> application;
    // Before the screen: a widget needs the application.
    bool started = [this] {
        if (!qApp) application.emplace(argc, argv);
        return true;
    }();
    TestSupport::TemporaryFolder folder{"korvane-notice-toast"};
    TranscriptionModel::Services services;
    std::optional<TranscriptionModel> model;
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    QWidget screen;
    NoticeToast* toast = nullptr;
};

// The notice comes up from the bottom edge fading in and stands with its shadow; one whose time is
// up slides down fading out, and a click's clear takes it away at once.
TEST_F(NoticeToastTest, ItSlidesAndFadesInAndOutAndAClickTakesItAtOnce)
{
    const auto fading = [&] { return qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect()); };
    const auto standing = [&] { return qobject_cast<QGraphicsDropShadowEffect*>(toast->graphicsEffect()) != nullptr; };
    // Its background is a capsule, ends half its height: the first drawn pixel of a row near the top
    // lies where a circle of that radius puts it, at one line as when wrapped.
    const auto expectCapsule = [&] {
        const QImage drawn = toast->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const double radius = drawn.height() / 2.0;
        for (const double row : {radius / 4, radius / 2, 3 * radius / 4}) {
            int first = 0;
            while (first < drawn.width() && qAlpha(drawn.pixel(first, static_cast<int>(row))) < 128)
                ++first;
            const double centre = row + 0.5;
            const double edge = radius - std::sqrt(radius * radius - (radius - centre) * (radius - centre));
            EXPECT_NEAR(first, edge, 1.5) << "row " << row << " of " << drawn.height();
        }
    };

    toast->showNotice(QStringLiteral("Opgeslagen"), false);
    ASSERT_NE(fading(), nullptr) << "it comes in fading";
    EXPECT_LT(fading()->opacity(), 1.0);
    ASSERT_TRUE(SessionTesting::spinUntil(standing)) << "then stands with its shadow";
    EXPECT_EQ(toast->y(), screen.height() - toast->height() - 16);
    EXPECT_EQ(toast->text(), QStringLiteral("Opgeslagen"));
    // A short text stands on one line; a long one wraps within 560.
    auto* words = toast->findChild<QLabel*>(QStringLiteral("noticeText"));
    const int line = words->fontMetrics().lineSpacing();
    toast->showNotice(QStringLiteral("Dit bestand is geen ondersteund audio- of videobestand."), true);
    QApplication::processEvents();
    EXPECT_LT(words->height(), 2 * line) << "one line";
    expectCapsule();
    toast->showNotice(QString(QStringLiteral("Een heel lange melding die niet op een regel past. ")).repeated(6), true);
    QApplication::processEvents();
    EXPECT_EQ(toast->width(), 560);
    EXPECT_GE(words->height(), 2 * line) << "it wraps";
    EXPECT_EQ(toast->y(), screen.height() - toast->height() - 16);
    expectCapsule();

    toast->leave();
    ASSERT_NE(fading(), nullptr) << "it goes fading";
    EXPECT_TRUE(toast->isVisible());
    ASSERT_TRUE(SessionTesting::spinUntil([&] { return toast->isHidden(); }));
    EXPECT_TRUE(standing());

    // A notice while the last one leaves brings the toast back, whole.
    toast->showNotice(QStringLiteral("Eerste"), false);
    ASSERT_TRUE(SessionTesting::spinUntil(standing));
    toast->leave();
    toast->showNotice(QStringLiteral("Mislukt"), true);
    ASSERT_TRUE(SessionTesting::spinUntil(standing));
    EXPECT_TRUE(toast->isVisible());
    EXPECT_TRUE(toast->isError());
    EXPECT_EQ(toast->y(), screen.height() - toast->height() - 16);

    toast->clear();
    EXPECT_TRUE(toast->isHidden());
    EXPECT_TRUE(standing());
}

// An error stands 7 seconds, a success 3.5, each counted from its own arrival: an equal text posted
// again is a new notice with its full time, and the wait it cut short leaves it alone.
TEST_F(NoticeToastTest, AnErrorStaysSevenSecondsASuccessThreeAndAHalf)
{
    using namespace std::chrono_literals;
    const auto words = toast->findChild<QLabel*>(QStringLiteral("noticeText"));
    EXPECT_LT(words->font().pointSizeF(), screen.font().pointSizeF()) << "the callout font";
    const struct {
        bool isError;
        DesktopCore::Clock::Duration shownFor;
    } cases[] = {{true, 7s}, {false, 3500ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.isError ? "error" : "success");
        model->post(QStringLiteral("Opgeslagen"), c.isError);
        ASSERT_TRUE(clock->waitForSleepers(1));
        EXPECT_TRUE(toast->isVisible());
        EXPECT_EQ(toast->isError(), c.isError);
        clock->advance(2s);
        const auto first = model->notice()->id;
        model->post(QStringLiteral("Opgeslagen"), c.isError);
        ASSERT_NE(model->notice()->id, first);
        ASSERT_TRUE(clock->waitForSleepers(1));
        // Past the first notice's time, short of the second one's.
        clock->advance(c.shownFor - 2s);
        ASSERT_TRUE(clock->waitForSleepers(1));
        QApplication::processEvents();
        ASSERT_TRUE(model->notice().has_value()) << "the new notice waits its own time";
        EXPECT_EQ(toast->text(), QStringLiteral("Opgeslagen"));
        clock->advance(2s - 1ms);
        QApplication::processEvents();
        EXPECT_EQ(clock->sleeperCount(), 1u);
        ASSERT_TRUE(model->notice().has_value());
        clock->advance(1ms);
        ASSERT_TRUE(SessionTesting::spinUntil([&] { return !model->notice(); }));
        // Its time is up, so it slides away.
        ASSERT_TRUE(SessionTesting::spinUntil([&] { return toast->isHidden(); }));
    }

    // A click takes it at once; its ended wait finds none and leaves the next notice alone.
    model->post(QStringLiteral("Mislukt"), true);
    ASSERT_TRUE(clock->waitForSleepers(1));
    QTest::mouseClick(toast, Qt::LeftButton);
    EXPECT_FALSE(model->notice().has_value());
    EXPECT_TRUE(toast->isHidden());
    ASSERT_TRUE(SessionTesting::spinUntil([&] { return clock->sleeperCount() == 0; }));
    model->post(QStringLiteral("Opnieuw"), false);
    ASSERT_TRUE(clock->waitForSleepers(1));
    QApplication::processEvents();
    EXPECT_EQ(toast->text(), QStringLiteral("Opnieuw"));

    // A notice the model held before the toast came is shown and timed from then on.
    delete toast;
    clock->advance(10s);
    ASSERT_TRUE(model->notice().has_value());
    toast = new NoticeToast(*model, clock, &screen);
    EXPECT_EQ(toast->text(), QStringLiteral("Opnieuw"));
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(3500ms);
    EXPECT_TRUE(SessionTesting::spinUntil([&] { return !model->notice(); }));
}

} // namespace
} // namespace Korvane

namespace Korvane {
namespace {

// How a local recording's row reads: its status line and its button, by failure, status and recovery.
TEST(TranscriptionModelRules, StatusAndActionOfALocalRecording)
{
    using Status = LocalRecording::Status;
    using Failure = LocalRecording::Failure;
    const struct {
        std::optional<Failure> failure;
        Status status;
        bool recovered;
        const char* statusKey;
        const char* actionKey;
    } cases[] = {
        {Failure::conversion, Status::stopped, false, "DESKTOP_LOCAL_RECORDING.STATUS_CONVERSION_FAILED", "DESKTOP_LOCAL_RECORDING.RETRY"},
        {Failure::upload, Status::processing, false, "DESKTOP_LOCAL_RECORDING.STATUS_UPLOAD_FAILED", "DESKTOP_LOCAL_RECORDING.RETRY"},
        {Failure::processing, Status::processing, true, "DESKTOP_LOCAL_RECORDING.STATUS_PROCESSING_FAILED", "DESKTOP_LOCAL_RECORDING.RETRY"},
        {std::nullopt, Status::uploading, false, "DESKTOP_LOCAL_RECORDING.STATUS_UPLOAD_INTERRUPTED", "DESKTOP_LOCAL_RECORDING.RETRY"},
        {std::nullopt, Status::processing, false, "DESKTOP_LOCAL_RECORDING.STATUS_PROCESSING", "DESKTOP_LOCAL_RECORDING.RETRY"},
        {std::nullopt, Status::stopped, true, "DESKTOP_LOCAL_RECORDING.STATUS_RECOVERED", "DESKTOP_LOCAL_RECORDING.PROCESS"},
        {std::nullopt, Status::stopped, false, "DESKTOP_LOCAL_RECORDING.STATUS_STOPPED", "DESKTOP_LOCAL_RECORDING.PROCESS"},
        {std::nullopt, Status::recording, true, "DESKTOP_LOCAL_RECORDING.STATUS_RECOVERED", "DESKTOP_LOCAL_RECORDING.RETRY"},
        {std::nullopt, Status::done, false, "DESKTOP_LOCAL_RECORDING.STATUS_STOPPED", "DESKTOP_LOCAL_RECORDING.RETRY"},
        {Failure::upload, Status::stopped, false, "DESKTOP_LOCAL_RECORDING.STATUS_UPLOAD_FAILED", "DESKTOP_LOCAL_RECORDING.RETRY"},
    };
    for (const auto& c : cases) {
        LocalRecording recording;
        recording.lastError = c.failure;
        recording.status = c.status;
        if (c.recovered) recording.recovered = true;
        EXPECT_EQ(TranscriptionModel::localStatusKey(recording), c.statusKey) << c.statusKey << " " << int(c.status);
        EXPECT_EQ(TranscriptionModel::localActionKey(recording), c.actionKey) << c.statusKey << " " << int(c.status);
    }
}

// The details line writes the date with the month's abbreviated name, in the locale's order.
TEST(TranscriptionModelRules, TheDetailsLineWritesTheMonthsName)
{
    // The catalogue first: it sets the locale of its language as it loads.
    auto& l10n = L10n::shared();
    const QLocale before;
    struct Restore {
        QLocale locale;
        ~Restore() { QLocale::setDefault(locale); }
    } restore{before};
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    LocalRecording recording;
    // Noon in Greenwich: the same day in every time zone the machine may be in.
    recording.startedAt = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     (std::chrono::sys_days{std::chrono::year{2027} / 1 / 2} + std::chrono::hours{12}).time_since_epoch())
                                     .count());
    recording.sampleRate = 16000;
    recording.byteCount = 32000;
    recording.maxBytes = 1ull << 30;
    const auto details = TranscriptionModel::localDetails(recording, l10n);
    EXPECT_NE(details.find("Jan 2, 2027"), std::string::npos) << details;
    EXPECT_NE(details.find("0:01"), std::string::npos) << details;
}

// The progress line of each phase, and the write failures the recorder tells apart.
TEST(TranscriptionModelRules, ProgressLinesAndWriteFailures)
{
    auto& l10n = L10n::shared();
    using Phase = TranscriptionModel::Progress::Phase;
    const auto uploading = [&](const char* percent) { return l10n.text("DESKTOP_LOCAL_RECORDING.UPLOADING", {{"percent", percent}}); };
    const struct {
        TranscriptionModel::Progress progress;
        std::string line;
    } cases[] = {
        {{Phase::converting, 0.5}, l10n.text("DESKTOP_LOCAL_RECORDING.CONVERTING")},
        {{Phase::uploading, std::nullopt}, uploading("0")},
        {{Phase::uploading, 0.426}, uploading("43")},
        {{Phase::uploading, 0.425}, uploading("43")}, // halves away from zero
        {{Phase::uploading, -2.0}, uploading("0")},
        {{Phase::uploading, std::nan("")}, uploading("0")},
        {{Phase::processing, 0.9}, l10n.text("DESKTOP_LOCAL_RECORDING.PROCESSING")},
    };
    for (const auto& c : cases) EXPECT_EQ(TranscriptionModel::progressText(c.progress, l10n), c.line);

    using Kind = DesktopCore::RecordingContainerError::Kind;
    using WriteFailure = TranscriptionModel::WriteFailure;
    EXPECT_EQ(MicrophoneRecorder::writeFailure({Kind::diskFull, ENOSPC}), WriteFailure::disk);
    EXPECT_EQ(MicrophoneRecorder::writeFailure({Kind::fileSystem, EIO}), WriteFailure::write);
    EXPECT_EQ(MicrophoneRecorder::writeFailure({Kind::cipher, 0}), WriteFailure::write);

    // The byte limit cuts the last batch to whole samples; a batch ending on the limit goes whole.
    const struct {
        std::uint64_t written, bytes, maxBytes, fits;
    } limits[] = {{0, 32000, 10, 10}, {0, 32000, 9, 8}, {0, 32000, 32000, 32000}, {32000, 32000, 32000, 0},
                  {31999, 32000, 32000, 0}, {40000, 2, 32000, 0}, {0, 0, 10, 0}};
    for (const auto& c : limits)
        EXPECT_EQ(MicrophoneRecorder::bytesWithinLimit(c.written, c.bytes, c.maxBytes), c.fits) << c.written << " + " << c.bytes << " of " << c.maxBytes;

    // The importable extensions, compared lower-cased; what the dialog filters on is the same list.
    for (const char* extension : {"mp3", "MP4", "mpeg", "mpga", "M4A", "wav", "webm", "ogg", "flac", "aac"})
        EXPECT_TRUE(TranscriptionModel::isImportable(extension)) << extension;
    for (const char* extension : {"opus", "mov", "txt", "", "mp3 "}) EXPECT_FALSE(TranscriptionModel::isImportable(extension)) << extension;
    // The dialog offers the list first, then every audio and video type the system knows (an
    // Opus or QuickTime file, say, which the import then refuses aloud).
    QStringList offered = TranscriptionModel::importableTypes();
    EXPECT_EQ(offered.mid(0, 10).join(u' '), QStringLiteral("*.mp3 *.mp4 *.mpeg *.mpga *.m4a *.wav *.webm *.ogg *.flac *.aac"));
    EXPECT_EQ(offered.removeDuplicates(), 0);
    int known = 0;
    for (const QMimeType& type : QMimeDatabase().allMimeTypes())
        if (type.name().startsWith(QLatin1String("audio/")) || type.name().startsWith(QLatin1String("video/")))
            for (const QString& glob : type.globPatterns()) {
                EXPECT_TRUE(offered.contains(glob)) << type.name().toStdString() << " " << glob.toStdString();
                ++known;
            }
    EXPECT_GT(known, 10) << "the system knows audio and video types beyond the list";
    // Every audio type comes before the first video type beyond the list.
    QStringList audio;
    for (const QMimeType& type : QMimeDatabase().allMimeTypes())
        if (type.name().startsWith(QLatin1String("audio/"))) audio += type.globPatterns();
    bool video = false;
    for (const QString& glob : offered.mid(10)) {
        const bool isAudio = audio.contains(glob);
        if (!isAudio) video = true;
        if (video && isAudio) ADD_FAILURE() << glob.toStdString() << " after a video type";
    }
}

// A recording on its way up or being transcribed counts as processing by its own status, whether or
// not this run of the program has anything working on it; a failed one does not.
TEST(TranscriptionModelRules, ARecordingUploadingOrProcessingWithoutAFailureIsProcessing)
{
    int argc = 1;
    char name[] = "TranscriptionModelRules";
    char* argv[] = {name, nullptr};
    std::optional<QApplication> application;
    if (!qApp) application.emplace(argc, argv);
    TestSupport::TemporaryFolder folder{"korvane-transcription-working"};
    using Status = LocalRecording::Status;
    const struct {
        const char* id;
        Status status;
        std::optional<LocalRecording::Failure> failure;
        bool processing;
    } cases[] = {
        {"0f8c2a4e-7d1b-4c59-9a3e-000000000001", Status::uploading, std::nullopt, true},
        {"0f8c2a4e-7d1b-4c59-9a3e-000000000002", Status::processing, std::nullopt, true},
        {"0f8c2a4e-7d1b-4c59-9a3e-000000000003", Status::uploading, LocalRecording::Failure::upload, false},
        {"0f8c2a4e-7d1b-4c59-9a3e-000000000004", Status::processing, LocalRecording::Failure::processing, false},
        {"0f8c2a4e-7d1b-4c59-9a3e-000000000005", Status::stopped, std::nullopt, false},
    };
    const LocalRecordingStore::KeyProvider key = [] { return std::optional(LocalRecordingStore::Key{7}); };
    LocalRecordingStore store(folder.path(), key);
    for (const auto& c : cases) {
        LocalRecording record;
        record.id = c.id;
        record.uid = "u1";
        record.tenant = "school-a";
        record.status = c.status;
        record.lastError = c.failure;
        record.byteCount = 32000;
        record.startedAt = 1.7e12;
        ASSERT_TRUE(store.create(record).has_value()) << c.id;
    }
    TranscriptionModel::Services services;
    services.context.uid = "u1";
    services.context.tenant.tenant = "school-a";
    services.recordingsFolder = folder.path();
    services.key = key;
    TranscriptionModel model(services, L10n::shared());
    model.reloadLocal();
    ASSERT_EQ(model.local().size(), std::size(cases));
    for (const auto& c : cases) {
        EXPECT_EQ(model.isProcessing(c.id), c.processing) << c.id;
        // The failed one of an id, the lookup the detail's status chip reads.
        const auto failed = model.failedLocalRecording(c.id);
        EXPECT_EQ(failed ? failed->lastError : std::nullopt, c.failure) << c.id;
    }
    EXPECT_FALSE(model.isProcessing("0f8c2a4e-7d1b-4c59-9a3e-000000000009")) << "no recording and no progress";
}

// One model per user id and tenant name.
TEST(TranscriptionModelRules, TheRegistryKeepsOneModelPerUserAndTenant)
{
    int argc = 1;
    char name[] = "TranscriptionModelRules";
    char* argv[] = {name, nullptr};
    std::optional<QApplication> application;
    if (!qApp) application.emplace(argc, argv);
    TestSupport::TemporaryFolder folder{"korvane-transcription-models"};
    TranscriptionModel::Registry registry;
    const auto services = [&](const char* uid, const char* tenant) {
        TranscriptionModel::Services made;
        made.context.uid = uid;
        made.context.tenant.tenant = tenant;
        made.recordingsFolder = folder.path();
        return made;
    };
    auto first = registry.shared(services("u1", "school-a"), L10n::shared());
    EXPECT_EQ(registry.shared(services("u1", "school-a"), L10n::shared()), first);
    EXPECT_NE(registry.shared(services("u1", "school-b"), L10n::shared()), first);
    EXPECT_NE(registry.shared(services("u2", "school-a"), L10n::shared()), first);
    EXPECT_EQ(TranscriptionModel::sharedKey(services("u1", "school-a").context), "u1|school-a");
    // Every model of the folder works through the process's one store.
    EXPECT_EQ(&registry.shared(services("u2", "school-a"), L10n::shared())->store(), &first->store());
    TestSupport::TemporaryFolder other{"korvane-transcription-models-other"};
    auto elsewhere = services("u3", "school-a");
    elsewhere.recordingsFolder = other.path();
    EXPECT_NE(&registry.shared(elsewhere, L10n::shared())->store(), &first->store());
}

// Over the list: the spinner before the first history, whatever is listed; once it has arrived and
// nothing at all is listed, the no-results state while searching (without a description), else
// the no-history state with its description; otherwise nothing covers the list.
TEST(TranscriptListColumnOverlay, FollowsHistoryListingAndSearch)
{
    widgetApplication();
    TemporaryFolder folder;
    const auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    auto language = std::make_shared<TranslationLanguage>(defaults, std::make_shared<WidgetLanguagePlatform>(), TranslationCatalogs::shared());
    L10n l10n(language);
    TranscriptionModel::Services services;
    services.recordingsFolder = folder.path();
    TranscriptionModel model(services, l10n);
    TranscriptListColumn column(l10n, model, {});
    column.show();
    auto* spinner = column.findChild<QWidget*>(QStringLiteral("historySpinner"));
    auto* title = column.findChild<QLabel*>(QStringLiteral("historyEmptyTitle"));
    auto* text = column.findChild<QLabel*>(QStringLiteral("historyEmptyText"));
    ASSERT_TRUE(spinner && title && text);
    struct {
        bool loaded, nothing, searching;
        bool overlay, spins;
        const char* title;
        bool description;
    } cases[] = {
        {false, false, false, true, true, nullptr, false},
        {false, true, true, true, true, nullptr, false},
        {true, true, false, true, false, "FEATURES.TRANSCRIPTIE.NO_HISTORY", true},
        {true, true, true, true, false, "FEATURES.TRANSCRIPTIE.HISTORY_NO_RESULTS", false},
        {true, false, true, false, false, nullptr, false},
    };
    for (const auto& c : cases) {
        const auto name = ::testing::Message() << c.loaded << c.nothing << c.searching;
        column.showOverlay(c.loaded, c.nothing, c.searching);
        EXPECT_EQ(column.overlay()->isVisible(), c.overlay) << name;
        EXPECT_EQ(spinner->isVisibleTo(&column), c.spins) << name;
        EXPECT_EQ(title->isVisibleTo(&column), c.title != nullptr) << name;
        if (c.title) {
            EXPECT_EQ(title->text().toStdString(), l10n.text(c.title)) << name;
        }
        EXPECT_EQ(text->isVisibleTo(&column), c.description) << name;
    }
    EXPECT_EQ(column.width(), 300);
}

// The column builds its rows from the model by itself and follows its changes: the waiting
// recordings under their heading and explanation, then the history heading. A waiting recording's
// delete button hands that recording to the screen's `deletingLocal` and deletes nothing; selecting
// it without a transcript made from it ends with no selection.
TEST(TranscriptListColumnRows, FollowsTheModelsRecordingsAndResolvesALocalSelection)
{
    widgetApplication();
    TemporaryFolder folder;
    const auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    auto language = std::make_shared<TranslationLanguage>(defaults, std::make_shared<WidgetLanguagePlatform>(), TranslationCatalogs::shared());
    L10n l10n(language);
    TranscriptionModel::Services services;
    services.context.uid = "u1";
    services.context.tenant.tenant = "school-a";
    services.recordingsFolder = folder.path();
    services.key = [] { return std::optional(LocalRecordingStore::Key{7}); };
    TranscriptionModel model(services, l10n);
    std::vector<std::string> deleting;
    TranscriptListColumn::Actions actions;
    actions.deletingLocal = [&](const LocalRecording& recording) { deleting.push_back(recording.id); };
    TranscriptListColumn column(l10n, model, actions);
    column.show();
    LocalRecording waiting;
    waiting.id = "0f8c2a4e-7d1b-4c59-9a3e-0000000000a1";
    waiting.uid = "u1";
    waiting.tenant = "school-a";
    waiting.title = "Wachtende opname";
    waiting.status = LocalRecording::Status::stopped;
    waiting.byteCount = 32000;
    waiting.startedAt = 1.7e12;
    ASSERT_TRUE(model.store().create(waiting).has_value());
    model.reloadLocal();

    const auto said = [&](std::string_view key) { return QString::fromStdString(l10n.text(key)); };
    EXPECT_EQ(column.heading()->text(), said("DESKTOP_LOCAL_RECORDING.PENDING_TITLE"));
    auto* list = column.list();
    ASSERT_EQ(list->count(), 3);
    EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("Wachtende opname"))) << list->item(0)->text().toStdString();
    EXPECT_EQ(list->item(1)->text(), said("DESKTOP_LOCAL_RECORDING.PENDING_DESCRIPTION"));
    EXPECT_EQ(list->item(2)->text(), said("FEATURES.TRANSCRIPTIE.HISTORY"));
    const auto rows = column.findChildren<LocalRecordingRow*>();
    ASSERT_EQ(rows.size(), 1);
    rows.front()->deleteButton()->click();
    EXPECT_EQ(deleting, std::vector<std::string>{waiting.id});
    EXPECT_TRUE(model.store().load(waiting.id).has_value()) << "the screen deletes, after asking";

    // No transcript carries the recording's id: clicking its row selects nothing.
    list->setCurrentItem(list->item(0));
    EXPECT_FALSE(model.selection().has_value());
    EXPECT_EQ(list->currentItem(), nullptr);
    model.setSelection(waiting.listID());
    EXPECT_FALSE(model.selection().has_value());
}

// The work on a row is drawn small: a transcript being worked on carries the small turning spinner
// (no bar), whatever the phase; a recording's progress line stands one size below its state's caption.
TEST(TranscriptListRowLooks, TheWorkOnARowIsDrawnSmall)
{
    widgetApplication();
    TemporaryFolder folder;
    const auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    auto language = std::make_shared<TranslationLanguage>(defaults, std::make_shared<WidgetLanguagePlatform>(),
                                                          TranslationCatalogs::shared());
    L10n l10n(language);
    const auto said = [&](std::string_view key) { return QString::fromStdString(l10n.text(key)); };
    TranscriptRecord record;
    record.id = "les";
    record.title = "Les";
    record.duration = 90;
    TranscriptRow transcript(record, false, true, l10n);
    auto* spinner = dynamic_cast<RunStatusBadge*>(transcript.findChild<QWidget*>(QStringLiteral("rowSpinner")));
    ASSERT_NE(spinner, nullptr) << "the small spinner, not a bar";
    EXPECT_EQ(spinner->state(), QStringLiteral("running"));
    EXPECT_EQ(spinner->accessibleName(), said("DESKTOP_LOCAL_RECORDING.PROCESSING"));
    EXPECT_TRUE(transcript.findChildren<QProgressBar*>().isEmpty());

    LocalRecording recording;
    recording.id = "0f8c2a4e-7d1b-4c59-9a3e-0000000000b2";
    recording.title = "Opname";
    recording.status = LocalRecording::Status::stopped;
    using Phase = TranscriptionModel::Progress::Phase;
    for (const auto& progress : {TranscriptionModel::Progress{Phase::converting, std::nullopt},
                                 TranscriptionModel::Progress{Phase::uploading, 0.5},
                                 TranscriptionModel::Progress{Phase::processing, std::nullopt}}) {
        LocalRecordingRow row(recording, progress, true, l10n);
        auto* line = row.findChild<QLabel*>(QStringLiteral("rowProgress"));
        auto* state = row.findChild<QLabel*>(QStringLiteral("rowState"));
        ASSERT_NE(line, nullptr);
        ASSERT_NE(state, nullptr);
        EXPECT_LT(line->font().pointSizeF(), state->font().pointSizeF()) << line->text().toStdString();
        EXPECT_DOUBLE_EQ(line->font().pointSizeF(), secondCaptionFont(row.font()).pointSizeF())
            << line->text().toStdString();
    }
}

// A transcript's menu loads and copies through the model and hands the rest to the screen's
// bindings: what is to be deleted, exported or renamed is the screen's to confirm and present; the
// column shows nothing itself. An export selects its row first. Its items are usable only as the
// record and the screen's state allow.
TEST(TranscriptListColumnMenu, HandsItsChoicesToTheScreen)
{
    widgetApplication();
    TemporaryFolder folder;
    const auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    auto language = std::make_shared<TranslationLanguage>(defaults, std::make_shared<WidgetLanguagePlatform>(), TranslationCatalogs::shared());
    L10n l10n(language);
    std::vector<std::string> heard;
    TranscriptionModel::Services services;
    services.recordingsFolder = folder.path();
    TranscriptionModel model(services, l10n);
    TranscriptListColumn::Actions actions;
    actions.rename = [&](const TranscriptRecord& record) { heard.push_back("rename " + record.id); };
    actions.exportAs = [&](const std::string& format) { heard.push_back("export " + model.selection().value_or("-") + " " + format); };
    actions.remove = [&](const TranscriptRecord& record) { heard.push_back("delete " + record.id); };
    TranscriptListColumn column(l10n, model, actions);
    TranscriptRecord record;
    record.id = "les";
    record.text = "tekst";
    record.minutes = "notulen";
    std::unique_ptr<QMenu> menu(column.transcriptMenu(record, false, false, &column));
    const auto trigger = [&](QAction* action) {
        QApplication::clipboard()->clear();
        model.setSelection(std::nullopt);
        action->trigger();
        if (model.selection() && action->text() == QString::fromStdString(l10n.text("FEATURES.TRANSCRIPTIE.LOAD")))
            heard.push_back("load " + *model.selection());
        if (const QString copied = QApplication::clipboard()->text(); !copied.isEmpty()) heard.push_back("copy " + copied.toStdString());
    };
    for (auto* action : menu->actions()) {
        if (action->menu()) {
            for (auto* format : action->menu()->actions()) trigger(format);
        } else if (!action->isSeparator()) {
            trigger(action);
        }
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"load les", "rename les", "copy tekst", "copy notulen", "export les word", "export les pdf",
                                               "delete les"}));
    EXPECT_TRUE(column.findChildren<QDialog*>().empty()) << "no sheet of its own";

    // What each state of the record and the screen leaves usable: copy needs text, export text and
    // an idle screen, delete an idle screen and a transcript not being recorded; the minutes' copy
    // is there only when there are minutes.
    struct Case {
        const char* name;
        std::string text;
        std::string minutes;
        bool busy;
        bool recording;
        bool copy;
        bool copyMinutes;
        bool exportAs;
        bool remove;
    };
    const std::vector<Case> cases{
        {"idle with text and minutes", "tekst", "notulen", false, false, true, true, true, true},
        {"no text", "", "notulen", false, false, false, true, false, true},
        {"no minutes", "tekst", "", false, false, true, false, true, true},
        {"busy", "tekst", "notulen", true, false, true, true, false, false},
        {"being recorded", "tekst", "", false, true, true, false, true, false},
    };
    const auto label = [&](std::string_view key) { return QString::fromStdString(l10n.text(key)); };
    const auto minutesLabel = label("FEATURES.TRANSCRIPTIE.COPY") + QStringLiteral(" \u2013 ") + label("FEATURES.TRANSCRIPTIE.MEETING_MINUTES");
    for (const auto& test : cases) {
        TranscriptRecord shown;
        shown.id = "les";
        shown.text = test.text;
        shown.minutes = test.minutes;
        std::unique_ptr<QMenu> built(column.transcriptMenu(shown, test.busy, test.recording, &column));
        std::optional<bool> copy, copyMinutes, exportAs, remove;
        for (auto* action : built->actions()) {
            if (action->text() == label("FEATURES.TRANSCRIPTIE.COPY")) copy = action->isEnabled();
            else if (action->text() == minutesLabel) copyMinutes = action->isEnabled();
            else if (action->menu() && action->text() == label("FEATURES.TRANSCRIPTIE.EXPORT")) exportAs = action->menu()->isEnabled();
            else if (action->objectName() == QStringLiteral("rowDelete")) remove = action->isEnabled();
        }
        EXPECT_EQ(copy, test.copy) << test.name;
        EXPECT_EQ(copyMinutes.has_value(), test.copyMinutes) << test.name;
        if (copyMinutes) {
            EXPECT_TRUE(*copyMinutes) << test.name << ": never disabled";
        }
        EXPECT_EQ(exportAs, test.exportAs) << test.name;
        EXPECT_EQ(remove, test.remove) << test.name;
    }
}

} // namespace
} // namespace Korvane
