// The transcript pane as a person sees it (passages with speaker, time link and selectable text, or
// rendered Markdown); what a new recording is stamped with, whose recordings are sent, and a
// recording whose microphone changes.

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Transcription/MinutesPane.h"
#include "Korvane/Transcription/TranscriptPane.h"
#include "Korvane/Transcription/TranscriptionModel.h"

#include "DesktopCore/RecordingContainer.h"
#include "support/TemporaryFolder.h"
#include "support/WidgetApplication.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUuid>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace Korvane {
namespace {

// The container format a recording of `id` is sealed with.
DesktopCore::RecordingContainer::EncryptedAudioFormat audioFormat(std::span<const std::uint8_t> key, std::string id)
{
    // The bytes are copied out of the span and the id is moved in, so the returned format owns
    // both and stays valid after the caller's key is gone.
    return {DesktopCore::Bytes(key.begin(), key.end()), std::move(id)};
}

namespace fs = std::filesystem;

using TestSupport::application;

// Expected texts are looked up in the same shared L10n the panes and models are built with, so the
// tests hold in whichever language is active.
QString said(std::string_view key) { return QString::fromStdString(L10n::shared().text(key)); }

// How many pixels of a region are close to a colour.
int pixelsNear(const QImage& image, const QRect& area, const QColor& colour)
{
    int count = 0;
    // QRect's bottom and right are the last row and column inside it, hence <=. Clamping to the
    // image keeps pixelColor within its bounds, and an area wholly outside the image counts 0.
    for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y)
        for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1); ++x) {
            const QColor seen = image.pixelColor(x, y);
            // The three channel differences are added up, which leaves room for anti-aliased glyph
            // edges. Against the orange (230, 97, 0), a pixel (220, 110, 20) gives 10 + 13 + 20 =
            // 43 and counts; white gives 25 + 158 + 255 = 438 and does not.
            if (std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green()) + std::abs(seen.blue() - colour.blue()) < 60)
                ++count;
        }
    return count;
}

// Takes the widget's origin to the coordinates of its ancestor, so that the result indexes a
// picture grabbed from that ancestor. mapTo needs `top` to be a parent of the widget, directly or
// further up.
QRect areaOf(const QWidget* widget, const QWidget* top) { return QRect(widget->mapTo(top, QPoint()), widget->size()); }

TEST(SegmentsView, SpeakersTakeTheirPaletteColourByNumberElseByTheirCharacters)
{
    // The numbered cases come round after eight: 1 and 9 share blue, 8 and 0 share indigo. An
    // empty speaker also has a fixed colour, blue.
    const QColor blue(0x1c, 0x71, 0xd8), orange(0xe6, 0x61, 0x00), indigo(0x4b, 0x3f, 0xb8);
    const struct {
        const char* speaker;
        QColor colour;
    } cases[] = {{"Spreker 1", blue}, {"Spreker 2", orange}, {"Spreker 8", indigo}, {"Spreker 9", blue}, {"0", indigo}, {"", blue}};
    for (const auto& [speaker, colour] : cases) EXPECT_EQ(SegmentsView::speakerColor(speaker), colour) << speaker;
    // A name without a number has no particular colour pinned here, just that asking twice gives
    // the same one, so a speaker keeps one colour throughout a transcript.
    EXPECT_EQ(SegmentsView::speakerColor("Juf Anna"), SegmentsView::speakerColor("Juf Anna"));
}

TEST(SegmentsView, EachPassageShowsItsColouredSpeakerItsTimeLinkAndSelectableText)
{
    // Qt needs a QApplication before the first widget is constructed, so this comes ahead of the
    // pane.
    application();
    TranscriptPane pane(L10n::shared());
    pane.resize(900, 600);
    // A bold line of start, end and speaker opens a passage and the paragraph after it is its
    // text. The second one starts at 62:05 to show that minutes may run past the hour.
    pane.showText("t-1", "**1:15 - 2:15 - Spreker 2**\n\nWelkom allemaal, we beginnen.\n\n**62:05 - 62:10 - Spreker 1**\n\nTot slot.");
    pane.QWidget::show();
    // Showing and laying out finish in the event loop. The visibility, geometry and picture
    // checked below depend on that having run.
    QApplication::processEvents();
    auto* view = pane.segmentsView();
    ASSERT_TRUE(view->isVisible());
    EXPECT_FALSE(pane.markdownView()->isVisible());
    const auto rows = view->rows();
    ASSERT_EQ(rows.size(), 2);
    // The row's parts are found by type and object name, so renaming one of these objects in the
    // view makes the lookup return null here.
    auto* speaker = rows[0]->findChild<QLabel*>(QStringLiteral("segmentSpeaker"));
    auto* time = rows[0]->findChild<QToolButton*>(QStringLiteral("segmentTime"));
    auto* text = rows[0]->findChild<QLabel*>(QStringLiteral("segmentText"));
    ASSERT_TRUE(speaker && time && text);
    EXPECT_EQ(speaker->text(), QStringLiteral("Spreker 2"));
    // The hyphen between the times in the source text is shown as an en dash with spaces around
    // it.
    EXPECT_EQ(time->text(), QStringLiteral("1:15 \u2013 2:15"));
    // Times past the hour stay in minutes as they were written: 62:05 is not turned into 1:02:05.
    EXPECT_EQ(rows[1]->findChild<QToolButton*>(QStringLiteral("segmentTime"))->text(), QStringLiteral("62:05 \u2013 62:10"));
    EXPECT_EQ(time->toolTip(), said("NATIVE.TRANSCRIPTION.PLAY_FROM_HERE"));
    // The accessible name adds the start time to the tooltip's words, so that the links of
    // different passages can be told apart without seeing them.
    EXPECT_EQ(time->accessibleName(), said("NATIVE.TRANSCRIPTION.PLAY_FROM_HERE") + QStringLiteral(" 1:15"));
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse) << "the text can be selected";
    EXPECT_TRUE(text->wordWrap());

    // The speaker's colour is on its label only; the passage is in the text colour.
    const QImage shot = pane.grab().toImage();
    // The picture is written to the working directory for a person to look at. No check depends on
    // whether the save succeeds.
    shot.save(QStringLiteral("transcript-pane-segments.png"));
    const QColor orange = SegmentsView::speakerColor("Spreker 2");
    // More than 10 near pixels is enough for a label drawn in thin glyphs, while the passage must
    // have none at all. The colour comes from speakerColor, so the palette may change without
    // touching this check.
    EXPECT_GT(pixelsNear(shot, areaOf(speaker, &pane), orange), 10);
    EXPECT_EQ(pixelsNear(shot, areaOf(text, &pane), orange), 0);
    EXPECT_LE(view->width(), TranscriptPane::maximumWidth);
    EXPECT_EQ(view->mapTo(&pane, QPoint()).x(), 20) << "kept to the leading edge, 20 of room";

    // Only the time link plays, from the passage's start; a click on the text selects, never plays.
    QSignalSpy seeks(&pane, &TranscriptPane::seek);
    // The click goes to the middle of the passage label. The spy was set up before it, so a seek
    // sent by the label would be counted.
    QTest::mouseClick(text, Qt::LeftButton, {}, text->rect().center());
    EXPECT_EQ(seeks.count(), 0);
    time->click();
    ASSERT_EQ(seeks.count(), 1);
    // The signal carries seconds: 1:15 is 1 * 60 + 15 = 75, the start of the first passage and not
    // its end at 2:15.
    EXPECT_DOUBLE_EQ(seeks.at(0).at(0).toDouble(), 75.0);
}

TEST(SegmentsView, APassageWithoutTimesHasNoPlayLinkAndPlainTextIsMarkdown)
{
    application();
    TranscriptPane pane(L10n::shared());
    pane.resize(700, 400);
    pane.QWidget::show();
    // Neither segment has a start or an end, and the second lacks a speaker as well. That
    // separates the two rules: no times means no link, no speaker means no speaker label.
    std::vector<TranscriptSegment> segments{{1, std::nullopt, std::nullopt, std::string("Spreker 3"), "Zonder tijden."},
                                            {2, std::nullopt, std::nullopt, std::nullopt, "Alleen tekst."}};
    // The segments go straight into the view, past the text parsing of showText, so the cases do
    // not depend on how a header line without times would be read.
    pane.segmentsView()->setSegments(segments);
    // Rows are made on demand, so the test asks for them outright before it counts two.
    pane.segmentsView()->buildUntil(1000);
    const auto rows = pane.segmentsView()->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_NE(rows[0]->findChild<QLabel*>(QStringLiteral("segmentSpeaker")), nullptr) << "the speaker still shows";
    EXPECT_EQ(rows[0]->findChild<QToolButton*>(QStringLiteral("segmentTime")), nullptr);
    EXPECT_EQ(rows[1]->findChild<QLabel*>(QStringLiteral("segmentSpeaker")), nullptr);
    EXPECT_NE(rows[1]->findChild<QLabel*>(QStringLiteral("segmentText")), nullptr);

    // This text has no passage header, so the pane turns to the Markdown view. The segments view
    // was filled just before and must be hidden, not left showing beside it.
    pane.showText("t-1", "Gewone tekst met **nadruk**.");
    QApplication::processEvents();
    EXPECT_FALSE(pane.segmentsView()->isVisible());
    ASSERT_TRUE(pane.markdownView()->isVisible());
    EXPECT_EQ(pane.markdownView()->source(), QStringLiteral("Gewone tekst met **nadruk**."));
    pane.grab().save(QStringLiteral("transcript-pane-markdown.png"));
}

TEST(SegmentsView, ALongTranscriptMakesItsRowsAsTheyScrollIntoView)
{
    application();
    std::string text;
    // Passage n runs from n:00 to n:30 and the speakers go round by n % 3 + 1, so passage 0 is
    // Spreker 1, passage 2 is Spreker 3 and passage 3 is Spreker 1 again.
    for (int n = 0; n < 400; ++n)
        text += "**" + std::to_string(n) + ":00 - " + std::to_string(n) + ":30 - Spreker " + std::to_string(n % 3 + 1) +
                "**\n\nZin nummer " + std::to_string(n) + ".\n\n";
    TranscriptPane pane(L10n::shared());
    pane.resize(700, 400);
    pane.QWidget::show();
    pane.showText("t-1", text);
    QApplication::processEvents();
    // All 400 passages are parsed at once; it is the row widgets that are made later. The two
    // counts are therefore checked separately.
    ASSERT_EQ(pane.segmentsView()->segments().size(), 400u);
    const auto first = pane.segmentsView()->rows().size();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 100) << "only what can be seen is made";
    // New rows can lengthen the scroll range, so the maximum is read afresh at each step instead
    // of once. The limit of 200 steps makes a view that stops adding rows fail the check below
    // rather than hang the test.
    for (int step = 0; step < 200 && pane.segmentsView()->rows().size() < 400; ++step) {
        pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum());
        QApplication::processEvents();
    }
    EXPECT_EQ(pane.segmentsView()->rows().size(), 400) << "scrolling to the end makes the rest";
}

// The pane belongs to its transcript: the list reloading the same one (a snapshot, a search key, an
// upload's step) leaves the passages and the place read; another transcript starts at its top.
TEST(SegmentsView, OnlyAnotherTranscriptRebuildsThePassagesAndScrollsToTheTop)
{
    application();
    std::string text;
    for (int n = 0; n < 120; ++n)
        text += "**" + std::to_string(n) + ":00 - " + std::to_string(n) + ":30 - Spreker 1**\n\nZin nummer " + std::to_string(n) + ".\n\n";
    TranscriptPane pane(L10n::shared());
    pane.resize(700, 400);
    pane.QWidget::show();
    pane.showText("t-1", text);
    QApplication::processEvents();
    pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum() / 2);
    // The events run before the position is noted, so that rows made for the halfway point, and
    // any change they bring to the range, are already in place.
    QApplication::processEvents();
    const int reading = pane.verticalScrollBar()->value();
    // A position of 0 would make the later checks worthless: a pane that jumped to its top would
    // look the same as one that kept its place.
    ASSERT_GT(reading, 0);
    // QPointer becomes null when its widget is destroyed, so a rebuild shows even if the new rows
    // look exactly like the old ones.
    const QPointer<QWidget> firstRow = pane.segmentsView()->rows().value(0);

    pane.showText("t-1", text);
    QApplication::processEvents();
    EXPECT_EQ(pane.verticalScrollBar()->value(), reading) << "the same transcript again keeps the place";
    EXPECT_FALSE(firstRow.isNull()) << "and its rows";

    // The id is the same but the text is longer by one passage: 120 + 1 = 121 segments. Changed
    // text must be taken up without giving up the place being read.
    pane.showText("t-1", text + "**200:00 - 200:30 - Spreker 2**\n\nNog een zin.\n\n");
    QApplication::processEvents();
    EXPECT_EQ(pane.segmentsView()->segments().size(), 121u) << "a changed text shows";
    EXPECT_EQ(pane.verticalScrollBar()->value(), reading) << "in the same place";

    // The text is the one shown first, under another id, so the jump to the top comes from the id
    // and not from a difference in content.
    pane.showText("t-2", text);
    QApplication::processEvents();
    EXPECT_EQ(pane.verticalScrollBar()->value(), 0) << "another transcript starts at its top";
}

// What a recording's manifest is stamped with: the edition's project and the account's language.
// Streamed minutes keep the end in view as they grow, even after the view was scrolled up.
TEST(MinutesPane, AGenerationFollowsTheGrowingMinutesToTheEnd)
{
    application();
    MinutesPane pane(L10n::shared());
    pane.resize(420, 300);
    // MinutesPane has a show of its own that takes the minutes, which hides the inherited one. The
    // qualified name reaches the plain widget call.
    pane.QWidget::show();
    auto* bar = pane.findChild<QScrollArea*>()->verticalScrollBar();
    QString minutes;
    // The number in a line is the length of the text before it was added, so it keeps rising and
    // no two lines are the same.
    const auto grow = [&] {
        for (int line = 0; line < 40; ++line) minutes += QStringLiteral("- Punt %1 van de vergadering\n").arg(minutes.size());
    };
    // The view may take up the text and settle its range some time after show returns, so this
    // waits. A maximum above 0 is required because a text that fits has value and maximum both at
    // 0 and would pass without any scrolling.
    const auto atEnd = [&] {
        return QTest::qWaitFor([&] { return pane.view()->source() == minutes && bar->maximum() > 0 && bar->value() == bar->maximum(); });
    };
    grow();
    pane.show(minutes, true, false);
    ASSERT_TRUE(atEnd()) << bar->value() << " of " << bar->maximum() << " " << (pane.view()->source() == minutes);
    // Scrolling to the top stands for a reader who looked back. The next, longer text must bring
    // the view to its end again.
    bar->setValue(0);
    grow();
    pane.show(minutes, true, false);
    EXPECT_TRUE(atEnd()) << bar->value() << " of " << bar->maximum();
}

TEST(TranscriptionModelLanguage, TheAccountsPreferenceGivesTheRecordingsLanguage)
{
    // The first non-empty part before a hyphen or underscore counts, in lower case: pt_BR gives
    // pt, DE gives de and -fr-CA skips the empty part to give fr. With nothing left, as in an
    // empty code or two hyphens, it is nl.
    const struct {
        const char* code;
        const char* language;
    } cases[] = {{"en-GB", "en"}, {"pt_BR", "pt"}, {"", "nl"}, {"--", "nl"}, {"DE", "de"}, {"-fr-CA", "fr"}};
    for (const auto& [code, language] : cases) EXPECT_EQ(TranscriptionModel::primaryLanguage(code), language) << code;

    application();
    TestSupport::TemporaryFolder folder{"transcript-language"};
    // A microphone that opens and then delivers no samples. The manifest is stamped at the start,
    // so no audio is needed here.
    class Silence final : public AudioCapture {
    public:
        std::expected<void, Failure> start(Handlers) override { return {}; }
        void stop() override {}
    };
    for (const std::optional<std::string>& preference : {std::optional<std::string>("en-GB"), std::optional<std::string>()}) {
        TranscriptionModel::Services services;
        services.context.uid = "docent-1";
        services.context.tenant.tenant = "demoschool";
        // Each round has its own folder, so that the list read back below holds one recording and
        // not the earlier round's too.
        services.recordingsFolder = folder.path() / (preference ? "met" : "zonder");
        services.key = [] {
            LocalRecordingStore::Key key{};
            key.fill(3);
            return std::optional(key);
        };
        services.capture = [] { return std::make_unique<Silence>(); };
        // 50 << 30 is 50 GiB, 53,687,091,200 bytes. The value is made 64 bits wide before the
        // shift because that does not fit in a 32-bit int.
        services.freeSpace = [] { return std::optional<std::int64_t>(std::int64_t(50) << 30); };
        services.projectID = "korvane-demo";
        services.languagePreference = [preference] { return preference; };
        TranscriptionModel model(services, L10n::shared());
        model.startRecording("meeting", "");
        ASSERT_TRUE(model.activeRecordingID().has_value());
        // The recording is read back through the store by uid and tenant, so the stamps are
        // checked as they were saved and not as the model remembers them.
        const auto recordings = model.store().list("docent-1", "demoschool");
        ASSERT_EQ(recordings.size(), 1u);
        EXPECT_EQ(recordings[0].projectId, "korvane-demo");
        // Without a preference: the initial interface language, Dutch here.
        EXPECT_EQ(recordings[0].language, preference ? "en" : TranscriptionModel::primaryLanguage(
                                                                   L10n::shared().language()->resolveInitialCode()));
        model.stopRecording();
    }
}

// A transcript whose recording here is uploading or processing without an error is being processed,
// whether or not this run works on it; a failed one is found by its id.
TEST(TranscriptionModelRules, ProcessingAndFailedRecordingsByTheirId)
{
    application();
    TestSupport::TemporaryFolder folder{"transcript-processing"};
    const auto key = [] {
        LocalRecordingStore::Key key{};
        key.fill(5);
        return std::optional(key);
    };
    using Status = LocalRecording::Status;
    using Failure = LocalRecording::Failure;
    // Status and error are judged together. The third is uploading but has an error, so it is
    // failed and not processing; the fifth is done yet still failed because of its error; the
    // fourth, stopped without one, is neither.
    const struct {
        const char* id;
        Status status;
        std::optional<Failure> failure;
        bool processing;
        bool failed;
    } cases[] = {
        {"a1000000-0000-4000-8000-000000000001", Status::uploading, std::nullopt, true, false},
        {"a1000000-0000-4000-8000-000000000002", Status::processing, std::nullopt, true, false},
        {"a1000000-0000-4000-8000-000000000003", Status::uploading, Failure::upload, false, true},
        {"a1000000-0000-4000-8000-000000000004", Status::stopped, std::nullopt, false, false},
        {"a1000000-0000-4000-8000-000000000005", Status::done, Failure::processing, false, true},
    };
    // The recordings are written by a separate store on the same folder and with the same key as
    // the model gets below. The model finds them as left by an earlier run and is not working on
    // any itself.
    LocalRecordingStore store(folder.path(), key);
    for (const auto& c : cases) {
        LocalRecording recording;
        recording.id = c.id;
        recording.uid = "docent-1";
        recording.tenant = "demoschool";
        recording.title = c.id;
        recording.startedAt = 1000;
        recording.maxBytes = maxRecordingBytes(16000);
        recording.status = c.status;
        recording.lastError = c.failure;
        ASSERT_TRUE(store.create(recording).has_value());
    }
    TranscriptionModel::Services services;
    services.context.uid = "docent-1";
    services.context.tenant.tenant = "demoschool";
    services.recordingsFolder = folder.path();
    services.key = key;
    TranscriptionModel model(services, L10n::shared());
    // The model must read the folder before it is asked about these ids.
    model.reloadLocal();
    for (const auto& c : cases) {
        EXPECT_EQ(model.isProcessing(c.id), c.processing) << c.id;
        EXPECT_EQ(model.failedLocalRecording(c.id).has_value(), c.failed) << c.id;
    }
    EXPECT_FALSE(model.isProcessing("nergens"));
    // This id has no manifest. It was not processing a moment ago, so the progress entry is the
    // one thing that can change the answer.
    model.reportUpload("nergens", TranscriptionUpload::Phase::converting, std::nullopt);
    EXPECT_TRUE(model.isProcessing("nergens")) << "a progress entry alone";
}

// The model counts as busy while a recording starts, and a notice is told only when it differs:
// the same text posted twice is two notices, the same notice set again is none.
TEST(TranscriptionModelRules, StartingIsBusyAndANoticeIsToldWhenItDiffers)
{
    application();
    TestSupport::TemporaryFolder folder{"transcript-starting"};
    // What the microphone notices while it is being opened. It is shared because the model's
    // services, with the capture factory in them, must exist before the model they point back to.
    struct Seen {
        std::vector<std::pair<bool, bool>> startingAndBusy;
        bool refusedWhileStarting = false;
        TranscriptionModel* model = nullptr;
    };
    auto seen = std::make_shared<Seen>();
    class Microphone final : public AudioCapture {
    public:
        explicit Microphone(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
        std::expected<void, Failure> start(Handlers) override
        {
            // This runs inside the model's startRecording, which has not returned yet, so the pair
            // shows the state in the middle of a start.
            seen_->startingAndBusy.emplace_back(seen_->model->isStarting(), seen_->model->isBusy());
            // A minutes run asked for meanwhile is refused before its checks could tell anything.
            seen_->model->work().generateMinutes(TranscriptRecord{}, "llama3.2");
            // An empty record would otherwise bring a notice about its missing text. No notice
            // here means that the run was turned away for being busy before its text was looked
            // at.
            seen_->refusedWhileStarting = !seen_->model->notice().has_value();
            return {};
        }
        void stop() override {}

    private:
        std::shared_ptr<Seen> seen_;
    };
    TranscriptionModel::Services services;
    services.context.uid = "docent-1";
    services.context.tenant.tenant = "demoschool";
    services.recordingsFolder = folder.path();
    services.key = [] {
        LocalRecordingStore::Key key{};
        key.fill(7);
        return std::optional(key);
    };
    services.capture = [seen] { return std::make_unique<Microphone>(seen); };
    services.freeSpace = [] { return std::optional<std::int64_t>(std::int64_t(50) << 30); };
    TranscriptionModel model(services, L10n::shared());
    // The pointer has to be set before startRecording, because the microphone's start follows it.
    seen->model = &model;
    EXPECT_FALSE(model.isStarting());
    EXPECT_FALSE(model.isBusy());
    model.startRecording("meeting", "");
    ASSERT_TRUE(model.isRecording());
    // Without at least one entry the loop below would check nothing and still pass.
    ASSERT_FALSE(seen->startingAndBusy.empty());
    for (const auto& [starting, busy] : seen->startingAndBusy) {
        EXPECT_TRUE(starting);
        EXPECT_TRUE(busy);
    }
    EXPECT_TRUE(seen->refusedWhileStarting);
    EXPECT_FALSE(model.isStarting()) << "started";
    EXPECT_TRUE(model.isBusy()) << "recording";
    model.stopRecording();
    EXPECT_FALSE(model.isBusy());

    // Counting begins after the recording has stopped, so notices from starting and stopping it
    // are not included.
    int told = 0;
    QObject::connect(&model, &TranscriptionModel::noticeChanged, [&] { ++told; });
    model.post(QStringLiteral("Opgeslagen"), false);
    model.post(QStringLiteral("Opgeslagen"), false);
    EXPECT_EQ(told, 2) << "each notice has its own id";
    const auto current = model.notice();
    model.setNotice(current);
    EXPECT_EQ(told, 2) << "equal in id, text and kind";
    // The copy keeps the id and the text and differs in its kind alone, which must be enough to
    // tell it again.
    auto other = *current;
    other.isError = true;
    model.setNotice(other);
    EXPECT_EQ(told, 3);
}

// Only a recording of the model's user and tenant, made by the user the backend has signed in
// now, is sent; a recording left by someone else stays where it is.
TEST(TranscriptionModelRecorder, OnlyTheSignedInUsersOwnRecordingsAreSent)
{
    application();
    TestSupport::TemporaryFolder folder{"transcript-owner"};
    // Three things must agree: the user signed in, the recording's uid and the model's uid,
    // besides the tenant. In the last case docent-2 is signed in and made the recording, but the
    // model belongs to docent-1, so it is still refused.
    const struct {
        std::optional<std::string> signedIn;
        const char* uid;
        const char* tenant;
        bool owned;
    } cases[] = {
        {"docent-1", "docent-1", "demoschool", true},
        {std::nullopt, "docent-1", "demoschool", false},
        {"docent-2", "docent-1", "demoschool", false},
        {"docent-1", "docent-1", "andereschool", false},
        {"docent-2", "docent-2", "demoschool", false},
    };
    for (const auto& [signedIn, uid, tenant, owned] : cases) {
        // No key or microphone is given: ownsRecording is asked about a record held in memory, and
        // nothing is stored for these cases.
        TranscriptionModel::Services services;
        services.context.uid = "docent-1";
        services.context.tenant.tenant = "demoschool";
        services.recordingsFolder = folder.path();
        services.signedInUid = [signedIn] { return signedIn; };
        TranscriptionModel model(services, L10n::shared());
        LocalRecording record;
        record.id = "0d6f1c2e-opname";
        record.uid = uid;
        record.tenant = tenant;
        EXPECT_EQ(model.ownsRecording(record), owned) << signedIn.value_or("nobody") << " " << uid << " " << tenant;
    }

    // An upload cut off before another user signed in is not taken up: its manifest is left as it
    // was, with no failure told.
    TranscriptionModel::Services services;
    services.context.uid = "docent-1";
    services.context.tenant.tenant = "demoschool";
    services.recordingsFolder = folder.path() / "afgebroken";
    services.key = [] {
        LocalRecordingStore::Key key{};
        key.fill(4);
        return std::optional(key);
    };
    // The recording below belongs to docent-1, as does the model, so the different signed-in user
    // is the one reason to refuse it.
    services.signedInUid = [] { return std::optional<std::string>("docent-2"); };
    TranscriptionModel model(services, L10n::shared());
    LocalRecording cutOff;
    cutOff.id = "5e6f7a8b-opname";
    cutOff.uid = "docent-1";
    cutOff.tenant = "demoschool";
    cutOff.status = LocalRecording::Status::uploading;
    ASSERT_TRUE(model.store().create(cutOff).has_value());
    EXPECT_FALSE(model.transcribeLocal(cutOff.id)) << "not handed over";
    // The manifest is loaded again from the store, so a status or error written during the refused
    // hand-over would show.
    const auto kept = model.store().load(cutOff.id);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->status, LocalRecording::Status::uploading);
    EXPECT_FALSE(kept->lastError.has_value());
    EXPECT_FALSE(model.busy().contains(cutOff.id));
    EXPECT_FALSE(model.progress().contains(cutOff.id));
    EXPECT_FALSE(model.notice().has_value());
    // The hand-over reads the manifest: an id without one sends nothing and tells nothing.
    EXPECT_FALSE(model.transcribeLocal("6f7a8b9c-weg"));
    EXPECT_FALSE(model.isProcessing("6f7a8b9c-weg"));
    EXPECT_FALSE(model.notice().has_value());
}

// A microphone taken away mid-recording: the recording goes on from the input that is there now,
// paused or not, and ends with what it has when none opens.
TEST(TranscriptionModelRecorder, AChangedInputGoesOnAndAMissingOneEndsTheRecording)
{
    application();
    TestSupport::TemporaryFolder folder{"transcript-device"};
    // The state outlives a single Microphone, because the model makes them through the factory and
    // may make a new one when the input changes. The kept handlers let the test report a device
    // change as the platform would.
    struct Microphones {
        int opened = 0;
        bool gone = false;
        AudioCapture::Handlers handlers;
    };
    class Microphone final : public AudioCapture {
    public:
        explicit Microphone(std::shared_ptr<Microphones> shared) : shared_(std::move(shared)) {}
        std::expected<void, Failure> start(Handlers handlers) override
        {
            // A missing device is refused before the count goes up, so `opened` counts successful
            // openings alone.
            if (shared_->gone) return std::unexpected(Failure::noDevice);
            ++shared_->opened;
            shared_->handlers = std::move(handlers);
            return {};
        }
        void stop() override {}

    private:
        std::shared_ptr<Microphones> shared_;
    };
    for (const bool paused : {false, true}) {
        auto microphones = std::make_shared<Microphones>();
        TranscriptionModel::Services services;
        services.context.uid = "docent-1";
        services.context.tenant.tenant = "demoschool";
        // The running and the paused round keep their recordings in separate folders.
        services.recordingsFolder = folder.path() / (paused ? "gepauzeerd" : "lopend");
        services.key = [] {
            LocalRecordingStore::Key key{};
            key.fill(5);
            return std::optional(key);
        };
        services.capture = [microphones] { return std::make_unique<Microphone>(microphones); };
        services.freeSpace = [] { return std::optional<std::int64_t>(std::int64_t(50) << 30); };
        TranscriptionModel model(services, L10n::shared());
        model.startRecording("meeting", "");
        ASSERT_TRUE(model.isRecording());
        // The count is noted rather than taken to be 1, so the check after the change asks for
        // exactly one more opening, however many the start took.
        const int opened = microphones->opened;
        if (paused) model.recorder().pause();

        microphones->handlers.deviceChanged();
        QApplication::processEvents();
        EXPECT_EQ(microphones->opened, opened + 1) << "the current input is opened again";
        EXPECT_TRUE(model.isRecording());
        EXPECT_EQ(model.isPaused(), paused);

        // Listening starts after the first change, so the list holds what the loss of the input
        // brings. A signal that leaves no notice set is skipped, since there is no text to record.
        std::vector<std::pair<QString, bool>> notices;
        QObject::connect(&model, &TranscriptionModel::noticeChanged, [&] {
            if (const auto& notice = model.notice()) notices.emplace_back(notice->text, notice->isError);
        });
        // From here a start fails with noDevice, so the same device change that was survived above
        // can no longer find an input.
        microphones->gone = true;
        microphones->handlers.deviceChanged();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isRecording(); })) << "no input left ends the recording";
        // The reason first, then the stop's own notice once its manifest is secured.
        ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() >= 2; }));
        EXPECT_EQ(notices[0], std::pair(said("DESKTOP_LOCAL_RECORDING.WRITE_FAILED"), true));
        EXPECT_EQ(notices[1], std::pair(said("FEATURES.TRANSCRIPTIE.RECORDING_STOPPED"), false));

        // A failure's stop still waiting when its recording has ended and another begun leaves that one running.
        microphones->gone = false;
        model.startRecording("meeting", "");
        ASSERT_TRUE(model.isRecording());
        // The failure asks for a stop that is carried out later. The recording is stopped by hand
        // first and a new one begun, and processEvents then gives the late stop its chance to hit
        // the wrong recording.
        model.handleWriteFailure(TranscriptionModel::WriteFailure::write);
        model.stopRecording();
        // The next start waits until the model has finished with the stopped recording and is no
        // longer busy.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isBusy(); }));
        model.startRecording("meeting", "");
        ASSERT_TRUE(model.isRecording());
        QApplication::processEvents();
        EXPECT_TRUE(model.isRecording()) << "the new recording is not the failed one";
        model.stopRecording();
    }
}

// Records are written a second of audio at a time; what is short of a batch waits, and a quit
// mid-recording still writes it before the manifest says stopped.
TEST(TranscriptionModelRecorder, SamplesAreWrittenInWholeSecondsAndAQuitKeepsTheRest)
{
    application();
    TestSupport::TemporaryFolder folder{"transcript-batches"};
    // The test feeds samples through this object. A start replaces its contents, so after a resume
    // it holds the handlers of the latest opening.
    auto handlers = std::make_shared<AudioCapture::Handlers>();
    class Microphone final : public AudioCapture {
    public:
        explicit Microphone(std::shared_ptr<Handlers> shared) : shared_(std::move(shared)) {}
        std::expected<void, Failure> start(Handlers handlers) override
        {
            *shared_ = std::move(handlers);
            return {};
        }
        void stop() override {}

    private:
        std::shared_ptr<Handlers> shared_;
    };
    TranscriptionModel::Services services;
    services.context.uid = "docent-1";
    services.context.tenant.tenant = "demoschool";
    services.recordingsFolder = folder.path();
    services.key = [] {
        LocalRecordingStore::Key key{};
        key.fill(6);
        return std::optional(key);
    };
    services.capture = [handlers] { return std::make_unique<Microphone>(handlers); };
    services.freeSpace = [] { return std::optional<std::int64_t>(std::int64_t(50) << 30); };
    TranscriptionModel model(services, L10n::shared());
    model.startRecording("meeting", "");
    ASSERT_TRUE(model.isRecording());
    const std::string id = *model.activeRecordingID();
    // At 16,000 samples a second, 8,000 samples are half a second, and at two bytes each they take
    // 16,000 bytes.
    const std::vector<std::int16_t> halfSecond(8000, 1200);
    // Pausing writes what was heard so far; resuming takes the microphone up again.
    const auto hear = [&](std::span<const std::int16_t> samples) {
        handlers->samples(samples);
        model.recorder().pause();
        model.recorder().resume();
    };
    // The writer works off the main thread; what it took comes back as events.
    const auto written = [&](std::uint64_t bytes) {
        for (int turns = 0; turns < 2000 && model.recordedBytes() != bytes; ++turns) QTest::qWait(2);
        return model.recordedBytes();
    };
    const fs::path audio = *model.store().directory(id) / "audio.wav";
    hear(halfSecond);
    hear(halfSecond);
    // Both halves together are 2 * 16,000 = 32,000 bytes.
    EXPECT_EQ(written(32000), 32000u);
    // The header, then one record of a whole second (length field, nonce and tag, samples), not two halves.
    EXPECT_EQ(fs::file_size(audio), 100u + 4 + 28 + 32000) << "one whole second is one record";
    // 100 samples are 200 bytes, far short of a second, so the recorded count must stay at 32,000
    // even after the pause within hear.
    hear(std::vector<std::int16_t>(100, 1200));
    QCoreApplication::processEvents();
    EXPECT_EQ(model.recordedBytes(), 32000u);

    // The manifest is loaded directly after this call with no waiting in between, so the remaining
    // samples and the stopped status must be on disk by the time it returns.
    model.secureOnTerminate();
    const auto kept = model.store().load(id);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->status, LocalRecording::Status::stopped);
    // The whole second and the rest: 32,000 + 200 = 32,200 bytes.
    EXPECT_EQ(kept->byteCount, 32200u) << "the samples short of a batch are written at the quit";
    auto key = model.store().key();
    ASSERT_TRUE(key.has_value());
    // Reading the file back with the recording's own key and id shows that the late, short record
    // can be decrypted as well, and not merely that the manifest counts it.
    auto contents = DesktopCore::EncryptedAudioReader::read(audio, audioFormat(*key, id), false);
    ASSERT_TRUE(contents.has_value());
    EXPECT_EQ(contents->pcm.size(), 32200u);
}

// A minutes run that passes its checks shows the minutes tab; a refused one leaves the tab alone.
TEST(TranscriptionModelMinutes, ARunThatStartsShowsTheMinutesTab)
{
    application();
    // Every call fails at once: the run ends in its error notice.
    class Unreachable final : public CloudBackend::Functions {
    public:
        std::string region() const override { return "europe-west1"; }
        std::expected<DesktopCore::AnyValue, CloudBackend::BackendError> call(std::string_view, const DesktopCore::AnyValue&,
                                                                              std::chrono::milliseconds,
                                                                              const DesktopCore::CancellationToken&) override
        {
            return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "down"));
        }
        std::expected<DesktopCore::AnyValue, CloudBackend::BackendError> stream(std::string_view, const DesktopCore::AnyValue&,
                                                                                std::chrono::milliseconds,
                                                                                const CloudBackend::StreamMessageHandler&,
                                                                                const DesktopCore::CancellationToken&) override
        {
            return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "down"));
        }
    };
    TestSupport::TemporaryFolder folder{"transcript-minutes"};
    // The first run passes its checks and fails later at the backend, so its tab has changed. The
    // other two, without a model and with nothing but white space as text, are refused earlier and
    // stay on the transcript.
    const struct {
        const char* text;
        std::optional<std::string> model;
        TranscriptionModel::Tab tab;
        const char* notice;
    } cases[] = {
        {"Piet: we lezen hoofdstuk drie.", "llama3", TranscriptionModel::Tab::minutes, "FEATURES.TRANSCRIPTIE.MINUTES_ERROR"},
        {"Piet: we lezen hoofdstuk drie.", std::nullopt, TranscriptionModel::Tab::transcript, "FEATURES.TRANSCRIPTIE.NO_MODEL_SELECTED"},
        {" \n ", "llama3", TranscriptionModel::Tab::transcript, "FEATURES.TRANSCRIPTIE.NO_CONTENT_TO_EXPORT"},
    };
    for (const auto& c : cases) {
        TranscriptionModel::Services services;
        services.context.uid = "docent-1";
        services.context.tenant.tenant = "demoschool";
        services.recordingsFolder = folder.path();
        services.functions = std::make_shared<Unreachable>();
        TranscriptionModel model(services, L10n::shared());
        TranscriptRecord record;
        record.id = "les-een";
        record.text = c.text;
        model.work().generateMinutes(record, c.model);
        // The tab is checked before the run is waited for, so it must change as the run starts and
        // not when it ends.
        EXPECT_EQ(model.tab(), c.tab) << c.notice;
        // Waits up to about 2,000 * 5 ms = 10 seconds for a started run to end, since its error
        // notice comes with the end. For a refused run the loop is over at once.
        for (int spins = 0; spins < 2000 && model.generatingMinutes(); ++spins) QTest::qWait(5);
        ASSERT_TRUE(model.notice().has_value()) << c.notice;
        EXPECT_EQ(model.notice()->text, said(c.notice));
    }
}

// The model's copy takes any text as it is, a blank one too, and tells that the clipboard took it;
// each notice is new, with its own random identifier. A save or an emptying without a selected
// transcript writes nothing and tells nothing.
TEST(TranscriptionModelEdits, CopyTellsItsOutcomeAndNothingIsSavedWithoutASelection)
{
    application();
    TestSupport::TemporaryFolder folder{"transcript-edits"};
    TranscriptionModel::Services services;
    services.context.uid = "docent-1";
    services.context.tenant.tenant = "demoschool";
    services.recordingsFolder = folder.path();
    TranscriptionModel model(services, L10n::shared());
    std::vector<QUuid> ids;
    // The second text is two spaces and must reach the clipboard untrimmed, with the same notice
    // as ordinary text.
    for (const QString& text : {QStringLiteral("Ga tien meter vooruit."), QStringLiteral("  ")}) {
        model.copyToClipboard(text);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
        ASSERT_TRUE(model.notice().has_value()) << text.toStdString();
        EXPECT_EQ(model.notice()->text, said("FEATURES.TRANSCRIPTIE.COPIED_TO_CLIPBOARD"));
        EXPECT_FALSE(model.notice()->isError);
        ids.push_back(model.notice()->id);
    }
    // Every notice has its own random identifier.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    for (const auto& id : ids) EXPECT_EQ(id.version(), QUuid::Random);
    const auto copied = model.notice()->id;
    // The optional tells three outcomes apart: no answer, refused and saved. Comparing it with
    // false below also fails when the callback was not called by the time saveEditedText returned.
    std::optional<bool> written;
    model.saveEditedText("nieuw", TranscriptionModel::Tab::transcript, [&](bool ok) { written = ok; });
    EXPECT_EQ(written, false);
    model.clearTranscriptText();
    // The text of a new notice could equal the old one, so the id is compared: it is still the one
    // from the last copy.
    EXPECT_EQ(model.notice()->id, copied) << "no notice of its own";
}

// The duration text rounds to whole seconds; a recording's duration is its import's own, or its
// samples up to its greatest size.
TEST(TranscriptionModelDuration, DurationsRoundToWholeSecondsAndComeFromTheSamplesOrTheImport)
{
    struct Case {
        double seconds;
        const char* shown;
    };
    // Rounding comes before the split into hours and minutes: 59.5 becomes 60 and shows 1:00, and
    // 3599.6 becomes 3600 and gains an hour field, while 3599.4 stays at 59:59. 36,062 is 10
    // hours, 1 minute and 2 seconds. Negative and NaN values show as 0:00.
    for (const auto& c : std::vector<Case>{{-3, "0:00"},
                                           {0.4, "0:00"},
                                           {59.5, "1:00"},
                                           {3599.4, "59:59"},
                                           {3599.6, "1:00:00"},
                                           {36'000 + 62, "10:01:02"},
                                           {std::numeric_limits<double>::quiet_NaN(), "0:00"}})
        EXPECT_EQ(TranscriptionModel::formatDuration(c.seconds), c.shown) << c.seconds;

    struct Recorded {
        const char* name;
        std::uint64_t byteCount;
        std::uint64_t maxBytes;
        std::optional<std::string> importedExtension;
        std::optional<double> importedDuration;
        double seconds;
    };
    // Without an import, 16,000 samples of two bytes make 32,000 bytes a second. The second case
    // counts 320,000 / 32,000 = 10 seconds, not the 100 its byte count would give. An extension
    // marks an import, whose bytes are not samples: it gives 0 without a duration of its own, and
    // 61.6 rounds to 62.
    for (const auto& c : std::vector<Recorded>{{"one second at 16 kHz", 32000, 1'000'000, std::nullopt, std::nullopt, 1},
                                               {"capped at its greatest size", 3'200'000, 320'000, std::nullopt, std::nullopt, 10},
                                               {"an import without its duration", 32000, 1'000'000, "mp3", std::nullopt, 0},
                                               {"an import's own duration", 32000, 1'000'000, "mp3", 61.6, 62}}) {
        LocalRecording recording;
        recording.sampleRate = 16000;
        recording.byteCount = c.byteCount;
        recording.maxBytes = c.maxBytes;
        recording.importedExtension = c.importedExtension;
        recording.importedDuration = c.importedDuration;
        EXPECT_EQ(TranscriptionUpload::recordingDuration(recording), c.seconds) << c.name;
    }
}

} // namespace
} // namespace Korvane
