// The prompt editor, the composer view, the model picker and the image data URI under the offscreen
// platform.
#include "Korvane/Composer/AnnotationListView.h"
#include "Korvane/Composer/CloudFileRecord.h"
#include "Korvane/Composer/CloudFilePickerSheet.h"
#include "Korvane/Composer/ComposerPreferences.h"
#include "Korvane/Composer/ComposerTextView.h"
#include "Korvane/Composer/ComposerView.h"
#include "Korvane/Composer/FollowUpQueueView.h"
#include "Korvane/Composer/ImageDataURI.h"
#include "Korvane/Composer/LiveVoiceButton.h"
#include "Korvane/Composer/LocalModelList.h"
#include "Korvane/Composer/ModelPicker.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/CloudThumbnail.h"
#include "Korvane/Widgets/PlainText.h"
#include "Korvane/Widgets/SegmentedPicker.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/ModelCatalog.h"

#include "Korvane/KorvaneTests.h"
#include "DesktopCore/ResourceFolder.h"
#include "DesktopCore/JSONValue.h"
#include <filesystem>
#include <fstream>
#include <atomic>
#include <expected>
#include <future>
#include <mutex>
#include <memory>
#include <sstream>
#include "support/FakeOllamaServer.h"
#include "support/SymbolInk.h"
#include "support/TemporaryFolder.h"
#include "Korvane/Composer/ComposerFixture.h"

#include <QPointer>
#include <QApplication>
#include <QTextEdit>
#include <QClipboard>
#include <QImage>
#include <QImageReader>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Korvane;
using TestSupport::FakeOllamaReply;
using TestSupport::FakeOllamaServer;
using TestSupport::TemporaryFolder;
using namespace ComposerTesting;

namespace {

// Undoes the data URI for the picture tests: it drops the prefix, decodes the base64 and hands the
// bytes to Qt's JPEG reader. The prefix is checked with EXPECT because ASSERT needs a function
// that returns void, so a wrong prefix is reported and decoding still goes on. Bytes that are no
// JPEG give a null image, whose size of 0 by 0 then fails the caller's comparison too.
QImage decodedDataURI(const std::string& uri)
{
    const std::string prefix = "data:image/jpeg;base64,";
    EXPECT_TRUE(uri.starts_with(prefix));
    QImage image;
    image.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(uri.substr(prefix.size()))), "JPEG");
    return image;
}

} // namespace

// Follows one composer through a chain of key presses, with its submit counter read after each
// group. The counter is never reset: it stays 0 through the modified Returns and the composition,
// then goes to 1 for a plain Return and to 2 for the keypad's Enter. A step added in between
// shifts the numbers that follow.
TEST(PromptEditor, ReturnSendsShiftReturnBreaksAndCompositionNeverSends)
{
    Composer composer;
    composer.type(QStringLiteral("hallo"));
    EXPECT_EQ(composer.model.text(), "hallo");

    // The key event carries a carriage return as its text, yet the model must end up with a plain
    // line feed. The break therefore has to come from the editor's own handling of Shift+Return,
    // not from inserting the event's text as it stands.
    composer.press(Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"));
    EXPECT_EQ(composer.submits, 0);
    EXPECT_EQ(composer.model.text(), "hallo\n");
    // With Control, Alt or Meta held, Return must not send. What such a press does to the text is
    // left open here, only the counter is looked at.
    for (const auto modifier : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) composer.press(Qt::Key_Return, modifier, QStringLiteral("\r"));
    EXPECT_EQ(composer.submits, 0);

    // An input method composing a character: Return confirms the composition, it does not send.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    // sendEvent delivers the event before it returns, so composing() can be read on the next line
    // without running the event loop.
    QApplication::sendEvent(composer.view->editor(), &preedit);
    EXPECT_TRUE(composer.view->editor()->composing());
    // Replacing the text through the model in the middle of a composition must not make the editor
    // treat the following Return as a send. The composition is only taken as finished once the
    // input method commits.
    composer.model.setText("replaced from outside");
    composer.press(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(composer.submits, 0);
    // A default constructed input method event has an empty preedit string. Together with the
    // commit string it ends the composition, which is what makes the next Return count as a send
    // again.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(composer.view->editor(), &commit);
    EXPECT_FALSE(composer.view->editor()->composing());

    composer.press(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(composer.submits, 1);
    // Enter on the number pad arrives with KeypadModifier set. A send rule that asked for no
    // modifiers at all would refuse it, so this press keeps that modifier apart from the ones
    // tried above.
    composer.press(Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"));
    EXPECT_EQ(composer.submits, 2);
}

// Measures the margin by comparison instead of by absolute position. Both editors get the same
// text, size and palette, so the font's own bearing and ascent appear in both measurements and
// drop out when one corner is subtracted from the other. What remains is the prompt editor's own
// inset.
TEST(PromptEditor, TextAndPlaceholderStandFiveFromTheSideAndTwoFromTheTop)
{
    // Widgets can only be built once a QApplication exists, so this has to come before the bare
    // editor.
    application();
    // The same words in a bare editor without any margin: the prompt editor's ink lies exactly that far off.
    QTextEdit bare;
    bare.setFrameShape(QFrame::NoFrame);
    bare.document()->setDocumentMargin(0);
    ComposerTextView editor;
    // Finds the top left corner of the box around the dark pixels. The smallest x and the smallest
    // y are tracked apart and may come from different pixels. If nothing dark is drawn the result
    // is the image's width and height, and two such empty pictures differ by (0, 0), which fails
    // the comparison with (5, 2) instead of passing unnoticed.
    const auto inkCorner = [](QTextEdit& edit) {
        edit.resize(300, 60);
        edit.show();
        QApplication::processEvents();
        const auto image = edit.grab().toImage();
        int left = image.width(), top = image.height();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).lightness() < 200) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                }
        return QPoint(left, top);
    };
    // The text pass and the placeholder pass use the same four letters. An empty document is what
    // makes QTextEdit paint its placeholder, so the second pass clears the text and leaves the
    // rest of the setup as it was.
    for (const bool placeholder : {false, true}) {
        SCOPED_TRACE(placeholder ? "placeholder" : "text");
        for (QTextEdit* edit : {static_cast<QTextEdit*>(&bare), static_cast<QTextEdit*>(&editor)}) {
            edit->setPlainText(placeholder ? QString() : QStringLiteral("HHHH"));
            edit->setPlaceholderText(QStringLiteral("HHHH"));
            // The placeholder's colour, dark enough to find.
            auto palette = edit->palette();
            palette.setColor(QPalette::PlaceholderText, Qt::black);
            edit->setPalette(palette);
            // Only the letters count, not the insertion point.
            edit->setCursorWidth(0);
        }
        // QPoint subtraction works per axis: if the bare letters start at (1, 4), the prompt
        // editor's must start at (6, 6).
        EXPECT_EQ(inkCorner(editor) - inkCorner(bare), QPoint(5, 2));
    }
}

// Routes the keys of a running chat: Return goes to the steering callback, Tab to the queue, and
// the ordinary submit must stay untouched. Queued and steered texts gather in two separate lists
// of the fixture, so a prompt sent down the wrong path shows up as an extra entry in one and a gap
// in the other.
TEST(PromptEditor, DuringARunReturnSteersAndTabQueues)
{
    Composer composer;
    composer.view->setRunning(true);
    composer.press(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    EXPECT_EQ(composer.model.text(), "\t");  // blank text: Tab is the editor's
    // The tab typed by the step before is still in the prompt and would end up in front of the
    // next text, so the prompt is emptied first.
    composer.model.setText("");
    composer.type(QStringLiteral(" later "));
    // The prompt is " later " with a space on both sides, and the queue must receive "later".
    // Queueing also has to empty the editor: otherwise the word typed next would be added to the
    // old text and the steered prompt would not be just "now".
    composer.press(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    composer.type(QStringLiteral("now"));
    composer.press(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(composer.queued, std::vector<std::string>{"later"});
    EXPECT_EQ(composer.steered, std::vector<std::string>{"now"});
    EXPECT_EQ(composer.submits, 0);
    EXPECT_TRUE(composer.view->editor()->toPlainText().isEmpty());

    // Tab with Caps Lock on (the Lock bit of the native state) is typed, never queued.
    composer.type(QStringLiteral("locked"));
    // Two things prove that the key was left to the editor: the queue still holds only the earlier
    // entry, and the tab character stands at the end of the prompt.
    composer.pressNative(Qt::Key_Tab, 0x2, QStringLiteral("\t"));
    EXPECT_EQ(composer.queued, std::vector<std::string>{"later"});
    EXPECT_EQ(composer.model.text(), "locked\t");
}

// Tab is the composer's only during a run with text. Then it is taken even while an upload holds
// the send back, so no tab is typed into the prompt.
TEST(PromptEditor, TabIsTheComposersOnlyDuringARunWithText)
{
    // Calls handleTab() directly for a table of states and compares three results: whether the key
    // was taken, what reached the queue and what is left in the prompt. The three are needed
    // together, since a Tab that is taken without queueing looks the same as a successful one by
    // its return value alone.
    application();
    // Keeps the upload unfinished until the test lets go. A promise can be fulfilled only once and
    // a second set_value throws, so at most one row of the table may have its uploading flag set,
    // unless the promise is moved into the loop.
    std::promise<void> release;
    const auto released = release.get_future().share();
    auto held = services();
    // Blocks until the promise is fulfilled, and that happens later on the test's own thread. It
    // works only because addFiles returns while the upload is still waiting; an upload run inside
    // that call would hang the test for good.
    held.upload =
        [released](const std::filesystem::path& file,
                   const std::function<void(double)>&) -> std::expected<CloudFileStore::Uploaded, std::string> {
        released.wait();
        return CloudFileStore::Uploaded{"id", file.filename().string(), "uploads/", "text/plain", false, std::nullopt};
    };
    TemporaryFolder folder;
    const auto file = KorvaneTests::writeFile(folder.path() / "bezig.txt", "tekst");
    // The last three columns are the expected outcome: handled is what handleTab() must return,
    // queued what the callback must have received, and left the prompt's text afterwards. In the
    // third row " later " is queued as "later" and leaves nothing behind; in the fourth the key is
    // taken while the text stays and nothing is queued.
    const struct {
        const char* name;
        bool running;
        std::string text;
        bool uploading;
        bool handled;
        std::vector<std::string> queued;
        std::string left;
    } cases[] = {
        {"no run", false, "later", false, false, {}, "later"},
        {"a run and blank text", true, " \n", false, false, {}, " \n"},
        {"a run and text", true, " later ", false, true, {"later"}, ""},
        {"a run and an unfinished upload", true, "later", true, true, {}, "later"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Model, queue and view are new for each row, so no text, attachment or run state leaks
        // into the next one. The list is declared before the view, whose callback writes to it by
        // reference.
        ComposerModel model(held);
        std::vector<std::string> queued;
        ComposerView::Setup setup;
        setup.onQueue = [&](const std::string& text) { queued.push_back(text); };
        ComposerView view(model, setup);
        view.setRunning(test.running);
        model.setText(test.text);
        // The file is added after the text is set and before Tab, so that the prompt could be
        // queued but for the attachment still waiting on the promise.
        if (test.uploading) view.addFiles({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        EXPECT_EQ(view.handleTab(), test.handled);
        EXPECT_EQ(queued, test.queued);
        EXPECT_EQ(model.text(), test.left);
        if (test.uploading) {
            // Lets the upload end and waits until the model has taken in its result, before the
            // model and the view of this row are destroyed.
            release.set_value();
            ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model.hasUnfinishedAttachment(); }));
        }
    }
}

// Takes the editor's paste through three kinds of clipboard content: picture data, the address of
// a folder, and a file while the chat is offline. Attachments pile up in the first composer, which
// is why the folder is looked for at index 1. The offline part uses a composer of its own.
TEST(PromptEditor, APastedImageBecomesAnAttachmentAndAPastedFolderAFailedOne)
{
    Composer composer;
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    // Allocated without a parent because the clipboard takes ownership in setMimeData. It must not
    // be deleted here, nor used for a second call.
    auto* data = new QMimeData;
    data->setImageData(picture);
    QApplication::clipboard()->setMimeData(data);
    composer.view->editor()->paste();
    ASSERT_EQ(composer.model.attachments().size(), 1u);
    // Texts come back as their own catalogue keys in these tests, so the name shown is the key
    // followed by the file extension. Raw picture data brings no file name, and this is the name
    // that stands in for it.
    EXPECT_EQ(composer.model.attachments()[0]->name(), "CHAT.INPUT.PASTED_IMAGE_NAME.png");
    EXPECT_TRUE(composer.model.attachments()[0]->isImage());
    // The attachment appears at once but is prepared in the background. Its data URI may only be
    // asked for after the wait, and an attachment without one would have no picture to send.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !composer.model.hasUnfinishedAttachment(); }));
    EXPECT_TRUE(composer.model.attachments()[0]->dataURI());
    EXPECT_TRUE(composer.view->editor()->toPlainText().isEmpty());

    TemporaryFolder folder;
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.path().string()))});
    QApplication::clipboard()->setMimeData(files);
    composer.view->editor()->paste();
    // A folder holds no data to send: its chip fails with the upload's own message, and nothing is refused.
    ASSERT_EQ(composer.model.attachments().size(), 2u);
    EXPECT_EQ(composer.model.attachments()[1]->name(), folder.path().filename().string());
    EXPECT_EQ(composer.model.attachments()[1]->error(), std::optional<std::string>("CHAT.INPUT.UPLOAD_FAILED"));
    EXPECT_TRUE(composer.notices.empty());
    // Lets the new chip be laid out before the picture is taken. The saved image is for looking at
    // only: whether the save works is not checked.
    QApplication::processEvents();
    composer.view->grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "composer-pasted-folder.png").string()));

    // Offline nothing is pasted, not even the file's name as text.
    ComposerView::Setup local;
    // This chat id is the only setting that differs from the first composer, and it is enough to
    // make the composer count as offline.
    local.chatId = "offline-1";
    Composer offline(local);
    QApplication::clipboard()->setMimeData(new QMimeData);
    auto* again = new QMimeData;
    again->setUrls({QUrl::fromLocalFile(QStringLiteral("/etc/hostname"))});
    // The clipboard offers the path as text next to the file address, as a file manager may do. If
    // the refusal merely skipped the file and fell back to an ordinary text paste, the path would
    // appear in the editor, and the check below would see it.
    again->setText(QStringLiteral("/etc/hostname"));
    QApplication::clipboard()->setMimeData(again);
    offline.view->editor()->paste();
    EXPECT_TRUE(offline.model.attachments().empty());
    EXPECT_TRUE(offline.view->editor()->toPlainText().isEmpty());
    EXPECT_EQ(offline.notices, std::vector<std::string>{"OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE"});
}

// Offline shuts out new files, not the retry of one that failed: its chip uploads it again in place.
TEST(ComposerScreen, AFailedChipRetriesEvenOffline)
{
    // Has one attachment fail while offline, presses the retry button of its chip and checks that
    // the attachment was replaced, not doubled. The file is put in through the model instead of
    // through the view, so that there is a failed chip to start from even though the composer
    // itself is offline.
    ComposerView::Setup setup;
    setup.offlineMode = [] { return true; };
    Composer composer(setup);
    TemporaryFolder folder;
    // A folder fails at once, and stays on disk for its retry.
    ASSERT_FALSE(composer.model.addFiles({QUrl::fromLocalFile(QString::fromStdString(folder.path().string()))}, false));
    ASSERT_EQ(composer.model.attachments().size(), 1u);
    // Kept from before the retry, so that its id can be compared with that of the attachment
    // standing in the same place afterwards.
    const auto failed = composer.model.attachments()[0];
    ASSERT_TRUE(failed->error());
    // The retry button is looked up only after the pending events have been handled, which gives
    // the view the chance to build the failed attachment's chip.
    QApplication::processEvents();
    auto* retry = composer.view->findChild<QToolButton*>(QStringLiteral("retryUpload"));
    ASSERT_TRUE(retry);
    // No notice may come from this click, as a refused new file would give one. The list must stay
    // at one entry with another id: the same id would mean that nothing was retried, and two
    // entries that the failed one was left behind.
    retry->click();
    EXPECT_TRUE(composer.notices.empty());
    ASSERT_EQ(composer.model.attachments().size(), 1u);
    EXPECT_NE(composer.model.attachments()[0]->id(), failed->id()) << "a fresh attachment took its place";
}

// Walks the composer from empty to filled to running and checks its buttons by visibility and by
// the pixels they draw. The button pointers are looked up once and used throughout, so the view
// has to keep the same button objects across these changes of state.
TEST(ComposerScreen, ControlsFollowTheStateAndThePictureShowsThem)
{
    Composer composer;
    auto* send = composer.view->findChild<QToolButton*>(QStringLiteral("sendButton"));
    auto* stop = composer.view->findChild<QToolButton*>(QStringLiteral("stopButton"));
    auto* microphone = composer.view->findChild<QToolButton*>(QStringLiteral("microphoneButton"));
    auto* voice = composer.view->findChild<QToolButton*>(QStringLiteral("liveVoiceButton"));
    ASSERT_TRUE(send && stop && microphone && voice);
    EXPECT_FALSE(send->isEnabled());
    EXPECT_FALSE(stop->isVisible());
    // The send symbol is in the accent colour only once something can be sent.
    const auto accentPixels = [](QToolButton* button) {
        const auto face = button->grab().toImage();
        const auto accent = button->palette().color(QPalette::Highlight);
        int count = 0;
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x) {
                const auto pixel = face.pixelColor(x, y);
                if (std::abs(pixel.red() - accent.red()) < 30 && std::abs(pixel.green() - accent.green()) < 30 &&
                    std::abs(pixel.blue() - accent.blue()) < 30)
                    ++count;
            }
        return count;
    };
    EXPECT_EQ(accentPixels(send), 0) << "nothing to send";
    // QColor::rgb() leaves out the alpha and reports the colour as opaque. A placeholder colour
    // that is partly see-through therefore compares by its red, green and blue alone.
    EXPECT_EQ(TestSupport::symbolInk(send->icon().pixmap(16, 16)).rgb(), send->palette().color(QPalette::PlaceholderText).rgb());
    composer.type(QStringLiteral("Hallo"));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_GT(accentPixels(send), 20) << "text to send";
    // Clears the editor and not the model, so the change has to travel the way typing does, from
    // the editor into the state that colours the button.
    composer.view->editor()->clear();
    QApplication::processEvents();
    EXPECT_EQ(accentPixels(send), 0) << "emptied again";
    // Dictation starts from the microphone; live voice that cannot start is not shown.
    EXPECT_TRUE(microphone->isVisible());
    EXPECT_TRUE(microphone->isEnabled());
    EXPECT_EQ(microphone->toolTip(), QStringLiteral("CHAT.START_VOICE_RECORDING"));
    EXPECT_FALSE(voice->isVisible());

    TemporaryFolder folder;
    QList<QUrl> files;
    // Seven files are one more than the strip shows when folded. Six chips stay visible and the
    // seventh is counted by the toggle, hence the 6 and the "+1" further down.
    for (int i = 0; i < 7; ++i) {
        const auto file = folder.path() / ("picture " + std::to_string(i) + ".png");
        QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(file.string()));
        files.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    }
    composer.view->addFiles(files);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !composer.model.hasUnfinishedAttachment(); }));
    composer.type(QStringLiteral("Vergelijk deze afbeeldingen"));
    // During a run the same send button stays enabled but changes its meaning, which only its
    // tooltip tells. The stop button appears and the microphone goes.
    composer.view->setRunning(true);
    QApplication::processEvents();
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(send->toolTip(), QStringLiteral("LOCAL.STEER"));
    EXPECT_TRUE(stop->isVisible());
    EXPECT_FALSE(microphone->isVisible());
    const auto chips = composer.view->findChildren<QToolButton*>(QStringLiteral("attachmentName"));
    EXPECT_EQ(chips.size(), 6);
    auto* toggle = composer.view->findChild<QToolButton*>(QStringLiteral("chipToggle"));
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->text(), QStringLiteral("+1 CHAT.INPUT.MORE_FILES"));
    {
        // The chips stand side by side, 6 apart, each holding its name and its remove button whole.
        const auto strip = composer.view->grab().toImage();
        std::vector<QRect> shownChips;
        for (auto* name : chips) {
            auto* chip = name->parentWidget();
            // A chip's own geometry is relative to its parent, the strip. Mapping its corner to
            // the view gives a rectangle that can be laid over the picture.
            const QRect place(chip->mapTo(composer.view.get(), QPoint()), chip->size());
            shownChips.push_back(place);
            // Looks only at the direct children, because their geometry is given in the chip's own
            // coordinates and can be held against chip->rect() as it is. Hidden parts may have a
            // leftover geometry and are passed over.
            for (auto* part : chip->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (part->isVisible()) {
                    EXPECT_TRUE(chip->rect().contains(part->geometry())) << part->objectName().toStdString();
                }
            // The remove symbol is drawn where its button is: pixels there stand out from the chip's fill.
            auto* remove = chip->findChild<QToolButton*>(QStringLiteral("removeAttachment"));
            ASSERT_TRUE(remove);
            const QRect cross(remove->mapTo(composer.view.get(), QPoint()), remove->size());
            // A chip may lie partly beyond the visible composer. Pixels outside the picture cannot
            // be read, so such a chip skips the drawing check but still takes part in the check of
            // the gaps.
            if (!strip.rect().contains(cross)) continue;
            // Samples the chip's background 3 pixels in from its left edge at half height, away
            // from the remove button. The symbol is then found by contrast, whichever colours the
            // palette has.
            const auto fill = strip.pixelColor(place.left() + 3, place.center().y());
            int marked = 0;
            for (int y = cross.top(); y <= cross.bottom(); ++y)
                for (int x = cross.left(); x <= cross.right(); ++x)
                    if (std::abs(strip.pixelColor(x, y).lightness() - fill.lightness()) > 40) ++marked;
            EXPECT_GT(marked, 4) << "the remove symbol of a chip at " << place.left();
        }
        // findChildren gives no promise about order on the screen. Sorting by the left edge makes
        // each pair in the loop below real neighbours.
        std::ranges::sort(shownChips, {}, &QRect::left);
        // QRect::right() is the last column inside the rectangle, so the gap needs one more
        // subtracted: a chip covering columns 0 to 99 with its neighbour starting at 106 gives 106
        // - 99 - 1 = 6.
        for (std::size_t i = 1; i < shownChips.size(); ++i)
            EXPECT_EQ(shownChips[i].left() - shownChips[i - 1].right() - 1, 6) << "chip " << i;
    }

    const auto picture = composer.view->grab();
    // The environment variable names the folder for screenshots. If it is unset or empty nothing
    // is written, and the test's result does not depend on it.
    const auto shot = qEnvironmentVariable("KORVANE_SCREENSHOTS");
    if (!shot.isEmpty()) picture.save(shot + QStringLiteral("/composer.png"));
    EXPECT_EQ(picture.size(), composer.view->size());
}

// The composer shows its pending annotations from the first one on; a row's delete button takes that
// annotation out of the model, and the row goes with the last one.
TEST(ComposerScreen, PendingAnnotationsAreListedAndDeletedFromTheComposer)
{
    // The annotations go in through the model and come out through the row's delete buttons, so
    // both directions are covered. The row object exists from the start and is only shown or
    // hidden, which is why its pointer can be fetched before the first annotation.
    Composer composer;
    auto* row = composer.view->findChild<ComposerAnnotationRow*>(QStringLiteral("composerAnnotations"));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->isVisible()) << "no row without annotations";
    composer.model.addAnnotation({"m1", "response", "", {}, "fotosynthese", 3, "", "", "Eenvoudiger?"});
    composer.model.addAnnotation({"m1", "response", "", {}, "zuurstof", 40, "", "", "Waar blijft die?"});
    ASSERT_TRUE(row->isVisible());
    auto* count = row->findChild<QToolButton*>(QStringLiteral("annotationCount"));
    ASSERT_NE(count, nullptr);
    // Presses the counter to open the list; the entries are counted only after that, and through a
    // wait because they are built by later events.
    count->click();
    // Searches the row again on every call. The entries come and go with the annotations, so a
    // list kept from an earlier search could hold widgets that no longer exist.
    const auto entries = [&] { return row->findChildren<QWidget*>(QStringLiteral("annotationEntry")).size(); };
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return entries() == 2; }));
    const auto shot = qEnvironmentVariable("KORVANE_SCREENSHOTS");
    if (!shot.isEmpty()) composer.view->grab().save(shot + QStringLiteral("/composer-annotations.png"));

    // The first delete button found must belong to the first annotation, "fotosynthese". That
    // "zuurstof" is what remains shows that a button is tied to its own entry and not to the last
    // one added.
    row->findChildren<QPushButton*>(QStringLiteral("annotationRemove")).front()->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return composer.model.annotations().size() == 1; }));
    EXPECT_EQ(composer.model.annotations().front().text, "zuurstof") << "the other one stays";
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return entries() == 1; })) << "the list stays open";
    // The button is looked up anew, since the one pressed before belonged to an entry that is
    // gone.
    row->findChildren<QPushButton*>(QStringLiteral("annotationRemove")).front()->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return composer.model.annotations().empty(); }));
    EXPECT_FALSE(row->isVisible()) << "the row goes with the last annotation";
}

// The box reads from the top: the pending annotations, the documents of a per-file run, the
// attachments, then the editor.
TEST(ComposerScreen, TheAnnotationRowLeadsTheBox)
{
    // Fills the three optional rows at the same time, because their order can only be measured
    // while they are shown together, and then compares the top edges of the rows and the editor.
    Composer composer;
    composer.model.addAnnotation({"m1", "response", "", {}, "fotosynthese", 3, "", "", "Eenvoudiger?"});
    CloudFileRecord report;
    report.id = "d1";
    report.file = "d1.pdf";
    report.name = "Jaarverslag.pdf";
    report.folder = "files/";
    composer.model.setRepeatDocuments({report});
    TemporaryFolder folder;
    const auto file = KorvaneTests::writeFile(folder.path() / "verslag.txt", "tekst");
    composer.view->addFiles({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !composer.model.hasUnfinishedAttachment(); }));
    composer.view->resize(640, 400);
    QApplication::processEvents();
    // Gives a part's top edge in the composer's coordinates, or -1 when it is missing or hidden.
    // The check for values of 0 and up has to come before the comparisons: a hidden annotation row
    // at -1 would otherwise count as standing above the documents.
    const auto top = [&](const QString& name) -> int {
        auto* part = composer.view->findChild<QWidget*>(name);
        if (!part || !part->isVisible()) return -1;
        return part->mapTo(composer.view.get(), QPoint()).y();
    };
    const auto annotations = top(QStringLiteral("composerAnnotations"));
    const auto documents = top(QStringLiteral("repeatDocumentsRow"));
    const auto attachments = top(QStringLiteral("attachmentStripRow"));
    const auto editor = top(QStringLiteral("promptEditor"));
    ASSERT_TRUE(annotations >= 0 && documents >= 0 && attachments >= 0 && editor >= 0);
    EXPECT_LT(annotations, documents);
    EXPECT_LT(documents, attachments);
    EXPECT_LT(attachments, editor);
}

// Writes real picture files and reads the result back through a JPEG decoder, so scaling and
// encoding are tested together. Files that hold no picture, or do not exist, must give an empty
// result instead of a URI with nothing in it.
TEST(ImageDataURITest, ScalesToTheLongestSideOnWhite)
{
    application();
    TemporaryFolder folder;
    struct Case {
        QSize original;
        QSize sent;
    };
    // The longest side is brought down to 1568 and the other follows in proportion: 3000 * 1568 /
    // 4000 = 1176. A picture already within the limit keeps its size and is not enlarged. For 5000
    // by 1 the short side would come to about 0.3, and it has to stay at 1, because a picture
    // without height cannot be encoded.
    const Case cases[] = {{{4000, 3000}, {1568, 1176}}, {{1000, 800}, {1000, 800}}, {{5000, 1}, {1568, 1}}};
    for (const auto& c : cases) {
        const auto file = folder.path() / "picture.jpg";
        QImage image(c.original, QImage::Format_RGB32);
        image.fill(Qt::blue);
        ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "JPEG"));
        const auto uri = imageDataURI(file);
        ASSERT_TRUE(uri);
        EXPECT_EQ(decodedDataURI(*uri).size(), c.sent);
    }
    // JPEG has no transparency, so see-through pixels need a background before encoding. Without
    // one they would take whatever colour is stored beneath the alpha, which is black for
    // Qt::transparent.
    const auto transparent = folder.path() / "clear.png";
    QImage clear(20, 20, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    ASSERT_TRUE(clear.save(QString::fromStdString(transparent.string())));
    const auto white = decodedDataURI(imageDataURI(transparent).value());
    // Compares with 245 and not with 255 because JPEG is lossy and may shift a pure white a
    // little.
    EXPECT_GT(qGray(white.pixel(10, 10)), 245);

    // The name ends in .png but the content is plain text, so the answer must come from decoding
    // the file and not from its extension.
    EXPECT_EQ(imageDataURI(KorvaneTests::writeFile(folder.path() / "notes.png", "not a picture")), std::nullopt);
    EXPECT_EQ(imageDataURI(folder.path() / "missing.jpg"), std::nullopt);
}

// Drives the picker against a scripted Ollama server and the shared catalogue. The picker reads
// its surroundings through callbacks, so the test changes a local variable and calls rebuild() to
// make it look again. The steps build on each other: disconnected, connected, one model chosen,
// then offline.
TEST(ModelPickerTest, ListsLocalAndCatalogueModels)
{
    application();
    FakeOllamaServer server;
    server.script("api/tags", FakeOllamaReply::json(R"({"models":[{"name":"llama3.2:3b"},{"name":"qwen3:8b"}]})"));
    server.script("api/show", FakeOllamaReply::json(R"({"capabilities":["completion"]})"));
    LocalModelList local(std::make_shared<DesktopAgent::OllamaClient>(server.baseURL()));
    auto& catalog = ModelCatalog::shared();
    // This flag and the choice below are captured by reference and are declared before the picker,
    // so they outlive it.
    bool offline = false;
    std::optional<DesktopModel> chosen;
    ModelPicker picker({.local = &local,
                        .cloudModels = [&] { return catalog.models(std::nullopt, DesktopCore::JSONValue::object({})); },
                        .offlineMode = [&] { return offline; },
                        .current = [&] { return chosen; },
                        .text = key});
    // Closes the circle: the signal stores the choice, and the picker reads the same variable back
    // through its current callback at the next rebuild.
    QObject::connect(&picker, &ModelPicker::chosen, [&](const DesktopModel& model) { chosen = model; });
    const auto titles = [&] {
        QStringList list;
        for (const auto* action : picker.modelMenu()->actions()) list << action->text();
        return list;
    };
    EXPECT_TRUE(titles().contains(QStringLiteral("LOCAL.OLLAMA.DISCONNECTED")));
    EXPECT_EQ(picker.text(), QStringLiteral("CHAT.MODEL_MISSING"));
    EXPECT_EQ(picker.icon().name().toStdString(), symbolThemeName("cpu")) << "the missing model shows the cloud model's symbol";
    // The request to the server is answered later, so the new titles may only be read after the
    // wait. The menu has to follow the list by itself: no rebuild() is called here.
    local.refresh();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return local.connected(); }));
    const auto listed = titles();
    EXPECT_TRUE(listed.contains(QStringLiteral("llama3.2:3b")));
    EXPECT_TRUE(listed.contains(QStringLiteral("qwen3:8b")));
    EXPECT_TRUE(listed.contains(QStringLiteral("GPT-4.1")));
    EXPECT_TRUE(listed.contains(QStringLiteral("Claude Sonnet 4")));
    // Local models must come before the ones from the catalogue, so the position of one title from
    // each group is compared.
    EXPECT_LT(listed.indexOf(QStringLiteral("qwen3:8b")), listed.indexOf(QStringLiteral("GPT-4.1")));

    // Triggers the menu entry itself instead of emitting the signal, so the link between entry and
    // model is tested as well. The id shows that a local model carries the prefix "ollama:" in
    // front of its name.
    for (auto* action : picker.modelMenu()->actions())
        if (action->text() == QStringLiteral("qwen3:8b")) action->trigger();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id(), "ollama:qwen3:8b");
    picker.rebuild();
    EXPECT_EQ(picker.text(), QStringLiteral("qwen3:8b"));
    EXPECT_EQ(picker.icon().name().toStdString(), symbolThemeName("desktopcomputer")) << "a local model's symbol";
    int marked = 0;
    for (const auto* action : picker.modelMenu()->actions()) marked += action->isChecked() ? 1 : 0;
    EXPECT_EQ(marked, 1);
    {
        auto* menu = picker.modelMenu();
        // popup() returns at once, where exec() would wait for somebody to close the menu and the
        // test would hang.
        menu->popup(QPoint(0, 0));
        QApplication::processEvents();
        const auto shown = menu->grab().toImage();
        shown.save(QString::fromStdString((std::filesystem::temp_directory_path() / "model-picker-menu.png").string()));
        menu->hide();
        // Only the chosen entry shows a mark beside its title; the others show nothing there.
        for (auto* action : menu->actions()) {
            if (action->isSeparator() || !action->isCheckable()) continue;
            const auto place = menu->actionGeometry(action);
            // The strip at the left of an entry where its mark is drawn. It starts 3 pixels in and
            // leaves out 2 pixels above and below, so that borders and neighbouring entries are
            // not counted as ink.
            const QRect mark(place.left() + 3, place.top() + 2, 21, place.height() - 4);
            int ink = 0;
            for (int y = mark.top(); y <= mark.bottom(); ++y)
                for (int x = mark.left(); x <= mark.right(); ++x)
                    if (shown.pixelColor(x, y).lightness() < 200) ++ink;
            EXPECT_EQ(ink > 0, action->isChecked()) << action->text().toStdString();
        }
        // Section titles stand whole.
        for (const auto* header : {"LOCAL.OLLAMA.AVAILABLE_MODELS", "SHARED.SIDENAV.MODEL"})
            EXPECT_GT(menu->width(), menu->fontMetrics().horizontalAdvance(QString::fromLatin1(header)) + 10) << header;
    }

    offline = true;
    picker.rebuild();
    EXPECT_FALSE(titles().contains(QStringLiteral("GPT-4.1")));
}

// Takes one queue through its whole life: empty, three prompts, a run, editing, removal and
// finally one long prompt. The later steps rely on what the earlier ones left behind, so a change
// in the number of prompts moves the indexes and counts further on.
TEST(FollowUpQueueViewTest, RowsOfferWhatTheirPlaceAndTheRunAllow)
{
    application();
    FollowUpQueue queue;
    QWidget host;
    // The view lives on the stack and still has a parent. That works because it is declared after
    // the host and destroyed before it, taking itself out of the host's children; in the other
    // order the host would try to delete an object that was never allocated with new.
    FollowUpQueueView view(queue, "c", key, &host);
    host.show();
    EXPECT_FALSE(view.isVisible());
    for (const auto* text : {"first", "second", "third"}) ASSERT_TRUE(queue.enqueue(text, "c"));
    EXPECT_TRUE(view.isVisible());
    // Looks the buttons up on each call, because the rows change with the queue and with the run
    // state, and older pointers may no longer be valid.
    const auto buttons = [&](const char* name) { return view.findChildren<QToolButton*>(QString::fromLatin1(name)); };
    ASSERT_EQ(buttons("moveUp").size(), 3);
    // The first row has nothing above it and the last nothing below it. Their buttons stay in
    // place but are disabled, so there are still three of them.
    EXPECT_FALSE(buttons("moveUp")[0]->isEnabled());
    EXPECT_TRUE(buttons("moveUp")[1]->isEnabled() && buttons("moveDown")[1]->isEnabled());
    EXPECT_FALSE(buttons("moveDown")[2]->isEnabled());
    EXPECT_EQ(buttons("sendNow").size(), 3);
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("state"))->text(), QStringLiteral("FOLLOW_UP_QUEUE.IDLE"));

    // The ended run leaves the queue paused, but the label does not say so while another run is
    // going: it shows the hint first and "paused" once running is false again. Sending at once is
    // not offered during a run.
    queue.runEnded("c", false, false);
    view.setRunning(true);
    EXPECT_TRUE(buttons("sendNow").isEmpty());
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("state"))->text(), QStringLiteral("FOLLOW_UP_QUEUE.HINT"));
    view.setRunning(false);
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("state"))->text(), QStringLiteral("FOLLOW_UP_QUEUE.PAUSED"));

    // Escape leaves the prompt as it was; Return with only spaces removes it.
    view.startEditing(queue.items("c")[0].id);
    auto* field = view.findChild<QLineEdit*>(QStringLiteral("draft"));
    ASSERT_TRUE(field);
    field->setText(QStringLiteral("changed"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape goes straight to the edit field. The text "changed" must be dropped, so the queue is
    // read and not the field.
    QApplication::sendEvent(field, &escape);
    EXPECT_EQ(queue.items("c")[0].text, "first");
    view.startEditing(queue.items("c")[0].id);
    // Editing was ended by Escape and started again, so the field is searched for again and must
    // show the stored text, not the discarded one.
    field = view.findChild<QLineEdit*>(QStringLiteral("draft"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("first"));
    // A run's events repeat the same state: the field being edited stays the one the person types in.
    const QPointer<QLineEdit> typing(field);
    view.setRunning(false);
    EXPECT_EQ(typing.data(), view.findChild<QLineEdit*>(QStringLiteral("draft")))
        << "the edit field survives an unchanged run state";
    field->setText(QStringLiteral("   "));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return takes over the draft, and three spaces count as empty, so the prompt itself is
    // removed. "second" moves up to the first place and two rows remain.
    QApplication::sendEvent(field, &enter);
    ASSERT_EQ(queue.items("c").size(), 2u);
    EXPECT_EQ(queue.items("c")[0].text, "second");
    EXPECT_TRUE(buttons("moveUp").size() == 2);
    // With one prompt left there is nothing to change places with. The move buttons are then gone
    // altogether, not just disabled as at the ends of a longer list.
    queue.remove(queue.items("c")[0].id, "c");
    EXPECT_TRUE(buttons("moveUp").isEmpty());
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("FOLLOW_UP_QUEUE.TITLE"));

    // A long prompt stands on one line, cut where its row's buttons begin, whatever the box's width.
    queue.remove(queue.items("c")[0].id, "c");
    const std::string longPrompt = "Vat elk hoofdstuk samen in drie zinnen en maak daarna een overzicht van alle begrippen die erin voorkomen";
    ASSERT_TRUE(queue.enqueue(longPrompt, "c"));
    // Only this part needs a layout, so that the box follows the host's width. The host owns the
    // layout, and the margins are set to zero so that the box can use the full width.
    auto* hostLayout = new QVBoxLayout(&host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->addWidget(&view);
    for (const int width : {400, 520, 900}) {
        SCOPED_TRACE(width);
        host.resize(width, 120);
        QApplication::processEvents();
        auto* prompt = view.findChild<QLabel*>(QStringLiteral("prompt"));
        ASSERT_TRUE(prompt);
        const auto* edit = view.findChild<QToolButton*>(QStringLiteral("edit"));
        // The label and the edit button are measured in the same row, so their geometries can be
        // compared directly.
        EXPECT_LE(prompt->geometry().right(), edit->geometry().left()) << "the prompt ends before the buttons";
        EXPECT_LE(view.width(), width) << "the box keeps its width";
        // Measures the text the label now holds, after cutting. A label that kept the whole prompt
        // and merely clipped it while painting would fail here.
        EXPECT_LE(prompt->fontMetrics().horizontalAdvance(prompt->text()), prompt->width());
        if (width < 900) {
            EXPECT_TRUE(prompt->text().endsWith(QStringLiteral("\u2026"))) << prompt->text().toStdString();
        }
        // Guards against cutting far too much: at a width of 400 more than 20 characters must be
        // left, at 520 more than 26 and at 900 more than 45.
        EXPECT_GT(prompt->text().size(), width / 20) << "the row's width is used";
        view.grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / ("follow-up-queue-" + std::to_string(width) + ".png")).string()));
    }
}

// The title's number goes to the catalogue with the text, so that its plural form follows it.
TEST(FollowUpQueueViewTest, TheTitleCountsThePromptsThroughTheCatalogue)
{
    application();
    FollowUpQueue queue;
    std::vector<std::pair<std::string, std::int64_t>> asked;
    // Stands in for the catalogue's plural forms and records what it was asked. The number arrives
    // as an argument of its own, so the view does not have to put it into the text: 1 gives "1
    // prompt" and 2 gives "2 prompts".
    FollowUpQueueView view(queue, "c", key, nullptr, [&](std::string_view text, std::int64_t count) {
        asked.emplace_back(std::string(text), count);
        return std::to_string(count) + (count == 1 ? " prompt" : " prompts");
    });
    ASSERT_TRUE(queue.enqueue("first", "c"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("1 prompt"));
    ASSERT_TRUE(queue.enqueue("second", "c"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("2 prompts"));
    ASSERT_FALSE(asked.empty());
    // Only the last question is compared. How often the view asks before that is left free, since
    // it may refresh its title more than once for one change.
    EXPECT_EQ(asked.back(), (std::pair<std::string, std::int64_t>{"FOLLOW_UP_QUEUE.TITLE", 2}));
}

// The whole box, header, rows and edit field, is in the callout size; the title only adds weight.
TEST(FollowUpQueueViewTest, TheBoxIsInTheCalloutFont)
{
    application();
    FollowUpQueue queue;
    QWidget host;
    FollowUpQueueView view(queue, "c", key, &host);
    host.show();
    ASSERT_TRUE(queue.enqueue("first", "c"));
    ASSERT_TRUE(queue.enqueue("second", "c"));
    // Editing the second prompt puts an edit field in its row while the first keeps its label, so
    // the four widgets named below exist at the same time.
    view.startEditing(queue.items("c")[1].id);
    const auto callout = calloutFont(host.font()).pointSizeF();
    // Makes sure that the two sizes really differ. If they were equal, a box that never set its
    // font would pass the comparison as well.
    ASSERT_LT(callout, host.font().pointSizeF());
    for (const auto* name : {"title", "state", "prompt", "draft"}) {
        SCOPED_TRACE(name);
        const auto* widget = view.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_TRUE(widget);
        EXPECT_DOUBLE_EQ(widget->font().pointSizeF(), callout);
    }
    EXPECT_TRUE(view.findChild<QLabel*>(QStringLiteral("title"))->font().bold());
}

// Prompts the user queued and errors the backend sent are shown as written: markup stays text.
TEST(ComposerDataLabels, QueuedPromptsAndPickerErrorsAreNeverMarkup)
{
    application();
    FollowUpQueue queue;
    QWidget host;
    FollowUpQueueView view(queue, "c", key, &host);
    host.show();
    // The prompt looks like rich text in a way that Qt's automatic detection would pick up: a
    // label left on its default format would turn it into italics and a link.
    ASSERT_TRUE(queue.enqueue("Zet <i>dit</i> in een <a href=\"x\">tabel</a>", "c"));
    auto* prompt = view.findChild<QLabel*>(QStringLiteral("prompt"));
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->textFormat(), Qt::PlainText);
    // A tooltip has no text format setting of its own and guesses from its content. The text
    // therefore goes through plainToolTip first, and the expected value is built with the same
    // function.
    EXPECT_EQ(prompt->toolTip(), plainToolTip(QStringLiteral("Zet <i>dit</i> in een <a href=\"x\">tabel</a>")));

    // The picker's query reports an error that holds an image tag. The word after the tag is what
    // the wait below looks for, so it ends only when the error itself is shown and not an earlier
    // message.
    const auto failing = [](const std::string&, int) -> std::expected<std::vector<CloudFilePickerModel::Document>, std::string> {
        return std::unexpected(std::string("<img src=\"http://x/y.png\"> weg"));
    };
    CloudFilePickerSheet sheet(std::make_unique<CloudFilePickerModel>(failing, true, std::vector<CloudFileRecord>{}),
                               "CHAT.PROCESS_PER_FILE", key);
    sheet.show();
    auto* message = sheet.findChild<QLabel*>(QStringLiteral("listMessage"));
    ASSERT_TRUE(message);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return message->text().contains(QStringLiteral("weg")); }));
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
}

// The open pickers and two flags of the model mirror each other. The test goes round in both
// directions: a flag opens a sheet, opening a sheet raises a flag, closing a sheet clears its
// flag, and clearing a flag closes its sheet. Sending must leave both untouched.
TEST(ComposerPickers, OpenAndCloseWithTheComposersFlagsWhichASendKeeps)
{
    ComposerView::Setup setup;
    setup.cloudFiles = [](const std::string&, int) -> std::expected<std::vector<CloudFilePickerModel::Document>, std::string> {
        return std::vector<CloudFilePickerModel::Document>{};
    };
    Composer composer(std::move(setup));
    // The open pickers, each by its role: 1 for the per-file one.
    const auto open = [&] {
        std::vector<int> roles;
        for (auto* sheet : composer.view->findChildren<CloudFilePickerSheet*>())
            if (sheet->isVisible()) roles.push_back(sheet->model().documentsOnly());
        std::ranges::sort(roles);
        return roles;
    };
    // The chat screen asks for the per-file picker through the flag, and the composer shows it.
    composer.model.setShowsRepeatPicker(true);
    EXPECT_EQ(open(), std::vector<int>{1});
    // The attach menu's item raises the other picker's flag.
    composer.view->openCloudPicker(false);
    EXPECT_TRUE(composer.model.showsFilePicker());
    EXPECT_EQ(open(), (std::vector<int>{0, 1}));
    // Asks for a picker that is already open. The flag is up already, and the request must not put
    // a second sheet over the first.
    composer.view->openCloudPicker(false);
    EXPECT_EQ(open().size(), 2u) << "one picker of a kind";
    // A send empties the composer and leaves the pickers as they are.
    composer.model.setText("Vergelijk");
    composer.model.clear();
    EXPECT_TRUE(composer.model.showsFilePicker());
    EXPECT_TRUE(composer.model.showsRepeatPicker());
    EXPECT_EQ(open().size(), 2u);
    // Closing a picker clears its flag; clearing a flag closes its picker.
    for (auto* sheet : composer.view->findChildren<CloudFilePickerSheet*>())
        if (sheet->model().documentsOnly()) sheet->reject();
    QApplication::processEvents();
    EXPECT_FALSE(composer.model.showsRepeatPicker());
    composer.model.setShowsFilePicker(false);
    QApplication::processEvents();
    EXPECT_TRUE(open().empty());
}

// The query gives three documents, while the picker starts with a fourth one chosen that is not
// among them. Confirming must return the record it was given as well as the row selected here, or
// a choice made earlier would be lost merely because its file is not on the loaded page.
TEST(CloudFilePickerSheetTest, ConfirmsTheSelectionWithPreselectedDocumentsBeyondThePage)
{
    application();
    const auto query = [](const std::string& type, int limit) -> std::expected<std::vector<CloudFilePickerModel::Document>, std::string> {
        std::vector<CloudFilePickerModel::Document> documents;
        for (int i = 0; i < std::min(limit, 3); ++i)
            documents.emplace_back("f" + std::to_string(i), DesktopCore::AnyValue::Map{{"file", DesktopCore::AnyValue("doc" + std::to_string(i) + ".pdf")},
                                                                                   {"type", DesktopCore::AnyValue(type)}});
        return documents;
    };
    CloudFileRecord older;
    older.id = "old";
    older.file = "old.pdf";
    older.name = "Aaa oud verslag";
    older.folder = "files/";
    std::vector<CloudFileRecord> picked;
    CloudFilePickerSheet sheet(std::make_unique<CloudFilePickerModel>(query, true, std::vector{older}), "CHAT.PROCESS_PER_FILE", key);
    QObject::connect(&sheet, &CloudFilePickerSheet::selected, [&](const std::vector<CloudFileRecord>& records) { picked = records; });
    sheet.show();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return sheet.list()->count() == 3; }));
    // The count of 3 shows that the older document has no row, and yet it counts as selected.
    // Confirming is therefore possible before a row is chosen.
    EXPECT_TRUE(sheet.confirmButton()->isEnabled());
    sheet.list()->item(1)->setSelected(true);
    const auto shot = qEnvironmentVariable("KORVANE_SCREENSHOTS");
    if (!shot.isEmpty()) sheet.grab().save(shot + QStringLiteral("/cloud-file-picker.png"));
    // The row's item keeps the name of its symbol one role above the id, which the tests read at
    // Qt::UserRole itself.
    EXPECT_EQ(sheet.list()->item(0)->data(Qt::UserRole + 1).toString(), QStringLiteral("doc.richtext")) << "a PDF's own symbol";
    {
        // The chosen row's name reads in the highlight's text colour over the highlight.
        QApplication::processEvents();
        const auto* name = sheet.list()->itemWidget(sheet.list()->item(1))->findChild<QLabel*>(QStringLiteral("fileName"));
        const auto image = sheet.list()->viewport()->grab().toImage();
        // The label's rectangle is mapped to the viewport because the picture is taken of the
        // viewport. With the label's own geometry the loop would read the wrong pixels.
        const QRect area(name->mapTo(sheet.list()->viewport(), QPoint()), name->size());
        const auto highlight = sheet.list()->palette().color(QPalette::Highlight);
        // Sorts the pixels by lightness against the highlight behind them, with a margin of 60 so
        // that blended edges fall in neither group. Letters in the highlighted text colour give
        // light pixels; a label that kept its normal dark text would give dark ones.
        int light = 0;
        int dark = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const auto lightness = image.pixelColor(x, y).lightness();
                light += lightness > highlight.lightness() + 60;
                dark += lightness < highlight.lightness() - 60;
            }
        EXPECT_GT(light, 10);
        EXPECT_EQ(dark, 0);
    }
    sheet.confirmButton()->click();
    // The record chosen beforehand comes first and the newly selected row second. The second
    // document has no original file name, so its name is taken from the file.
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0].id, "old");
    EXPECT_EQ(picked[1].name, "doc1.pdf");
}

// A row shows the picture of an image (its fetched copy) or the symbol of a document, the name cut in
// its middle, the date in the caption's size, and an eye that opens the file; Space opens the first
// selected one. The category switch, the dividers and the two-line footer stand where they belong.
TEST(CloudFilePickerSheetTest, RowsShowPictureNameDateAndAnEyeThatOpensTheFile)
{
    application();
    TemporaryFolder folder;
    // A wide picture: filling the square cuts off its sides, fitting would leave bands above and below.
    QImage red(80, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString((folder.path() / "p.png").string())));
    std::ofstream(folder.path() / "d.pdf") << "pdf";
    // Guards the list of requested types, which the query writes while the test reads it from its
    // own thread.
    std::mutex asking;
    std::vector<std::string> types;
    const auto query = [&](const std::string& type, int) -> std::expected<std::vector<CloudFilePickerModel::Document>, std::string> {
        {
            const std::lock_guard lock(asking);
            types.push_back(type);
        }
        // Two kinds of answer: one picture for "images", and for other types two documents, of
        // which the first has a long name and a date, and the second has neither, nor a file in
        // the folder behind it.
        if (type == "images")
            return std::vector<CloudFilePickerModel::Document>{
                {"img", {{"file", DesktopCore::AnyValue("p.png")}, {"type", DesktopCore::AnyValue("images")}}}};
        const auto created = DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::from_time_t(1767225600));
        const auto meta = DesktopCore::AnyValue::Map{{"createdDate", DesktopCore::AnyValue(created)}};
        return std::vector<CloudFilePickerModel::Document>{
            {"doc", {{"file", DesktopCore::AnyValue("d.pdf")}, {"type", DesktopCore::AnyValue("files")},
                     {"originalFileName", DesktopCore::AnyValue(std::string("Het jaarverslag van de school over ") + std::string(60, 'x') + " en verder.pdf")},
                     {"_fl_meta_", DesktopCore::AnyValue(meta)}}},
            {"lost", {{"file", DesktopCore::AnyValue("missing.pdf")}, {"type", DesktopCore::AnyValue("files")}}}};
    };
    auto model = std::make_unique<CloudFilePickerModel>(query, false, std::vector<CloudFileRecord>{});
    // Replaces the download by a look in the temporary folder. Only the last part of the path is
    // used, so the cloud's folder names do not matter, and a file that is not there gives an empty
    // result. The folder's path is captured by value, so the function does not depend on the
    // variable.
    model->setFetch([root = folder.path()](const std::string& path, std::function<void(std::optional<std::filesystem::path>)> done) {
        const auto file = root / std::filesystem::path(path).filename();
        done(std::filesystem::exists(file) ? std::optional(file) : std::nullopt);
    });
    CloudFilePickerSheet sheet(std::move(model), "CHAT.SELECT_EXISTING_FILES", key);
    QStringList opened;
    QObject::connect(&sheet, &CloudFilePickerSheet::previewReady, [&](const QString& file) { opened << file; });
    sheet.show();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return sheet.list()->count() == 2; }));
    // Finds a row by its id rather than its position, as the list's order is not what is tested
    // here. It returns null for an id that is not listed, which the wait for the picture row
    // further down makes use of.
    const auto rowOf = [&](const char* id) -> QWidget* {
        for (int at = 0; at < sheet.list()->count(); ++at)
            if (sheet.list()->item(at)->data(Qt::UserRole).toString() == QLatin1String(id)) return sheet.list()->itemWidget(sheet.list()->item(at));
        return nullptr;
    };
    auto* documentRow = rowOf("doc");
    ASSERT_TRUE(documentRow);
    EXPECT_EQ(documentRow->findChild<QLabel*>(QStringLiteral("picture"))->property("shownSymbol").toByteArray(), "doc.richtext");
    QApplication::processEvents();
    const auto* name = documentRow->findChild<QLabel*>(QStringLiteral("fileName"));
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->text().startsWith(QStringLiteral("Het jaar"))) << name->text().toStdString();
    EXPECT_TRUE(name->text().endsWith(QStringLiteral("verder.pdf"))) << "cut in the middle: " << name->text().toStdString();
    EXPECT_TRUE(name->text().contains(QChar(0x2026)));
    const auto* date = documentRow->findChild<QLabel*>(QStringLiteral("fileDate"));
    ASSERT_TRUE(date);
    EXPECT_TRUE(date->text().contains(QStringLiteral("2026"))) << date->text().toStdString();
    EXPECT_LT(date->font().pointSizeF(), name->font().pointSizeF());
    EXPECT_EQ(date->foregroundRole(), QPalette::PlaceholderText);
    EXPECT_EQ(rowOf("lost")->findChild<QLabel*>(QStringLiteral("fileDate")), nullptr) << "no date, no line";

    auto* documentEye = documentRow->findChild<QToolButton*>(QStringLiteral("preview"));
    EXPECT_EQ(documentEye->toolTip(), QStringLiteral("MESSAGE.CLICK_TO_VIEW_FILE"));
    documentEye->click();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{QString::fromStdString((folder.path() / "d.pdf").string())});
    // The missing file is asked for as well, and its fetch answers at once with nothing. The count
    // of opened files stays at 1 because only a copy that was obtained is announced.
    rowOf("lost")->findChild<QToolButton*>(QStringLiteral("preview"))->click();
    QApplication::processEvents();
    EXPECT_EQ(opened.size(), 1) << "a copy that cannot be had opens nothing";

    const auto dividers = sheet.findChildren<QFrame*>(QStringLiteral("divider"));
    ASSERT_EQ(dividers.size(), 2);
    // Both edges are compared in the sheet's coordinates: the first divider must end where the
    // list begins, or above it, and the second may start only where the list ends.
    EXPECT_LE(dividers[0]->geometry().bottom(), sheet.list()->mapTo(&sheet, QPoint()).y());
    EXPECT_GE(dividers[1]->geometry().top(), sheet.list()->mapTo(&sheet, QPoint(0, sheet.list()->height())).y());
    const auto* description = sheet.findChild<QLabel*>(QStringLiteral("storageDescription"));
    EXPECT_LT(description->font().pointSizeF(), sheet.font().pointSizeF());
    EXPECT_LE(description->height(), 2 * description->fontMetrics().lineSpacing());
    sheet.grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "cloud-file-picker-rows.png").string()));

    // The uploaded images: the row shows the picture of the fetched copy, and its eye says so.
    auto* categories = sheet.findChild<SegmentedPicker*>(QStringLiteral("categories"));
    ASSERT_TRUE(categories);
    EXPECT_TRUE(categories->isVisible());
    // The third segment is the category of uploaded images, and pressing it makes the model query
    // again. The recorded types must be exactly "files" and then "images", so a needless second
    // question for the documents would show.
    categories->segment(2)->click();
    EXPECT_EQ(sheet.model().category(), CloudFilePickerModel::Category::uploaded);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return rowOf("img") != nullptr; }));
    {
        const std::lock_guard lock(asking);
        EXPECT_EQ(types, (std::vector<std::string>{"files", "images"}));
    }
    auto* picture = rowOf("img")->findChild<CloudThumbnail*>(QStringLiteral("picture"));
    ASSERT_TRUE(picture);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !picture->image().isNull(); }));
    EXPECT_EQ(picture->size(), QSize(32, 32));
    // Brings the grabbed picture to 32 by 32, so the positions below stay right when the screen's
    // pixel ratio makes the grab larger.
    const auto drawn = picture->grab().toImage().scaled(32, 32);
    const auto isRed = [&](int x, int y) {
        const QColor c = drawn.pixelColor(x, y);
        return c.red() > 200 && c.green() < 80 && c.blue() < 80;
    };
    // The source is 80 by 20. Filling a square of 32 scales it to 128 by 32 and cuts 48 columns
    // from each side, so the top and bottom edges are red. Fitting would give 32 by 8, and the
    // points at y = 1 and y = 30 would miss the picture. The two corners must not be red, because
    // of the rounding.
    const struct {
        QPoint at;
        bool red;
        const char* why;
    } pixels[] = {
        {{16, 16}, true, "the image's own picture"},
        {{16, 1}, true, "scaled to fill: the top edge is covered"},
        {{16, 30}, true, "scaled to fill: the bottom edge is covered"},
        {{1, 16}, true, "the sides cut off, the middle kept"},
        {{0, 0}, false, "the rounded corner is clipped"},
        {{31, 31}, false, "the rounded corner is clipped"},
    };
    for (const auto& pixel : pixels) EXPECT_EQ(isRed(pixel.at.x(), pixel.at.y()), pixel.red) << pixel.why;
    EXPECT_EQ(rowOf("img")->findChild<QToolButton*>(QStringLiteral("preview"))->toolTip(), QStringLiteral("MESSAGE.CLICK_TO_VIEW_IMAGE"));
    sheet.grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "cloud-file-picker-images.png").string()));

    // Space: nothing selected lets the key through; with a selection it opens the first selected file.
    const auto space = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(sheet.list(), &press);
    };
    space();
    QApplication::processEvents();
    EXPECT_EQ(opened.size(), 1);
    sheet.model().setSelection({"img"});
    // NoUpdate moves the current row without selecting it. The selection set through the model
    // stays the only one, so the key is tested with exactly that state.
    sheet.list()->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    space();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened.back(), QString::fromStdString((folder.path() / "p.png").string()));
    EXPECT_EQ(sheet.model().selection(), std::set<std::string>{"img"}) << "the key opened the file instead of toggling the row";
}

// The last row, shown without scrolling because a search narrowed the list, asks for the next page
// while the pages come full; a short page ends it.
TEST(CloudFilePickerSheetTest, TheLastRowShownAtOnceAsksForTheNextPage)
{
    application();
    std::atomic<int> largest = 0;
    // Answers with as many documents as asked for, up to 150. Limits of 60 and 120 therefore come
    // back full, while 180 brings only 150, the short page that must end the asking.
    const auto query = [&](const std::string&, int limit) -> std::expected<std::vector<CloudFilePickerModel::Document>, std::string> {
        largest = std::max(largest.load(), limit);
        std::vector<CloudFilePickerModel::Document> documents;
        for (int i = 0; i < std::min(limit, 150); ++i)
            documents.emplace_back("f" + std::to_string(i), DesktopCore::AnyValue::Map{{"file", DesktopCore::AnyValue("file " + std::to_string(i) + ".pdf")}});
        return documents;
    };
    CloudFilePickerSheet sheet(std::make_unique<CloudFilePickerModel>(query, true, std::vector<CloudFileRecord>{}), "CHAT.SELECT_EXISTING_FILES", key);
    sheet.show();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return sheet.list()->count() == 60; }));
    QApplication::processEvents();
    EXPECT_EQ(sheet.model().limit(), 60) << "the last of sixty rows is out of sight";
    // Choosing a row down the list leaves the list where it was scrolled to.
    auto* bar = sheet.list()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    // A list without room to scroll would have the bar at 0, and the later comparison of positions
    // would then hold without proving anything.
    ASSERT_GT(scrolled, 0);
    sheet.list()->item(30)->setSelected(true);
    QApplication::processEvents();
    EXPECT_EQ(sheet.model().selection(), std::set<std::string>{"f30"});
    EXPECT_EQ(bar->value(), scrolled);
    // Among the first sixty names the search matches "file 5" and "file 50" to "file 59", eleven
    // rows that fit without scrolling. The last one is therefore in view at once and asks for 120,
    // and the names added by that page do not match, so it asks again for 180.
    sheet.findChild<QLineEdit*>(QStringLiteral("search"))->setText(QStringLiteral("file 5"));
    // Waits for the limit and for the end of loading, because the limit goes up when the page is
    // requested and not when its answer arrives.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return sheet.model().limit() == 180 && !sheet.model().loading(); }));
    EXPECT_EQ(largest, 180);
    EXPECT_EQ(sheet.model().files().size(), 150u);
    // Gives a further request the chance to show itself. Without this the limit would be read
    // before a wrongly triggered page could raise it.
    QApplication::processEvents();
    EXPECT_EQ(sheet.model().limit(), 180) << "a short page asks for no more";
}

// Until the first answer the area shows a progress bar; then a failure or an empty list with its symbol.
TEST(CloudFilePickerSheetTest, TheListAreaShowsLoadingFailureAndEmptinessWithTheirSymbols)
{
    application();
    using Answer = std::expected<std::vector<CloudFilePickerModel::Document>, std::string>;
    struct Case {
        const char* name;
        Answer answer;
        const char* symbol;
        QString title;
        QString description;
    };
    const Case cases[] = {
        {"failure", std::unexpected(std::string("geen verbinding")), "exclamationmark.triangle", "geen verbinding", ""},
        {"no files", std::vector<CloudFilePickerModel::Document>{}, "folder", "MEDIA.NO_FILES_FOUND", "MEDIA.CAN_UPLOAD_FILES"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a promise of its own, since a promise can be fulfilled only once. The
        // query waits for it, which keeps the sheet in its loading state for as long as the test
        // needs to look at it.
        auto release = std::make_shared<std::promise<void>>();
        auto released = release->get_future().share();
        const auto query = [released, answer = c.answer](const std::string&, int) {
            released.wait();
            return answer;
        };
        CloudFilePickerSheet sheet(std::make_unique<CloudFilePickerModel>(query, true, std::vector<CloudFileRecord>{}),
                                   "CHAT.PROCESS_PER_FILE", key);
        sheet.show();
        auto* loading = sheet.findChild<QProgressBar*>(QStringLiteral("loading"));
        ASSERT_TRUE(loading);
        EXPECT_TRUE(loading->isVisible()) << "a progress indicator while the first page loads";
        // From here on the query can answer. The message's title is waited for before the progress
        // bar is checked again, so that both are read in the finished state.
        release->set_value();
        auto* title = sheet.findChild<QLabel*>(QStringLiteral("listMessage"));
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return title->isVisible(); }));
        EXPECT_FALSE(loading->isVisible());
        const auto* symbol = sheet.findChild<QLabel*>(QStringLiteral("listMessageSymbol"));
        EXPECT_EQ(symbol->property("shownSymbol").toByteArray(), c.symbol);
        EXPECT_FALSE(symbol->pixmap().isNull());
        EXPECT_EQ(title->text(), c.title);
        const auto* description = sheet.findChild<QLabel*>(QStringLiteral("listMessageDescription"));
        // A failure brings only its own message, so the description must be hidden; an empty list
        // explains itself with a second line.
        EXPECT_EQ(description->isVisible(), !c.description.isEmpty());
        if (!c.description.isEmpty()) {
            EXPECT_EQ(description->text(), c.description);
        }
        EXPECT_FALSE(sheet.confirmButton()->isEnabled());
        const auto shot = qEnvironmentVariable("KORVANE_SCREENSHOTS");
        if (!shot.isEmpty()) sheet.grab().save(shot + QStringLiteral("/cloud-file-picker-%1.png").arg(QString::fromLatin1(c.name).replace(' ', '-')));
    }
}

// The composer gets its model, plan mode and interface kind through callbacks on local variables.
// Changing such a variable does nothing by itself: the composer looks again when it refreshes, and
// the test causes that by setting another text. The variables are declared before the composer,
// which reads them by reference.
TEST(ComposerContextControls, ReasoningMenuFollowsTheModelAndStoresTheChoice)
{
    application();
    TemporaryFolder folder;
    // Stores the preferences in the temporary folder, so that the test neither reads nor changes
    // the settings of the person running it.
    auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    auto& catalog = ModelCatalog::shared();
    const auto models = catalog.models(std::nullopt, DesktopCore::JSONValue::object({}));
    std::optional<DesktopModel> model = ModelCatalog::model("o3", models);
    bool planMode = false;
    bool basic = false;
    ComposerView::Setup setup;
    setup.chatId = "chat-a";
    setup.basicInterface = [&] { return basic; };
    setup.defaults = defaults;
    setup.catalog = &catalog;
    setup.chatModel = [&] { return model; };
    setup.planMode = [&] { return planMode; };
    setup.setPlanMode = [&](bool on) { planMode = on; };
    Composer composer(setup);
    auto* reasoning = composer.view->findChild<QToolButton*>(QStringLiteral("reasoningButton"));
    auto* plan = composer.view->findChild<QToolButton*>(QStringLiteral("planButton"));
    ASSERT_TRUE(reasoning && plan);
    EXPECT_TRUE(reasoning->isVisible());
    EXPECT_TRUE(plan->isVisible());

    // The menu gets its entries when it is about to open. Emitting the signal by hand fills it
    // without showing it.
    Q_EMIT reasoning->menu()->aboutToShow();
    QStringList titles;
    for (const auto* action : reasoning->menu()->actions())
        if (!action->isSeparator()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"DESKTOP_COMPOSER.REASONING_DEFAULT", "DESKTOP_COMPOSER.REASONING_LOW",
                                   "DESKTOP_COMPOSER.REASONING_MEDIUM", "DESKTOP_COMPOSER.REASONING_HIGH"}));
    for (auto* action : reasoning->menu()->actions())
        if (action->text() == QStringLiteral("DESKTOP_COMPOSER.REASONING_HIGH")) action->trigger();
    EXPECT_EQ(ComposerPreferences::reasoningEffort(*defaults, "chat-a"), std::optional<std::string>("high"));
    // The second chat never made a choice. That it reads "high" as well shows that a choice is
    // also kept as the starting value for chats without one of their own.
    EXPECT_EQ(ComposerPreferences::reasoningEffort(*defaults, "chat-b"), std::optional<std::string>("high"));

    // The brain is in the accent colour while an effort is chosen, in the secondary colour for "default".
    const auto accent = composer.view->palette().color(QPalette::Highlight);
    const auto secondary = composer.view->palette().color(QPalette::PlaceholderText);
    // Reads the colour of the symbol from the button's icon rather than from the button's face, so
    // hover or pressed backgrounds play no part. Alpha is left out by rgb().
    const auto inkOf = [](const QToolButton* button) { return TestSupport::symbolInk(button->icon().pixmap(16, 16)).rgb(); };
    EXPECT_EQ(inkOf(reasoning), accent.rgb());
    for (auto* action : reasoning->menu()->actions())
        if (action->text() == QStringLiteral("DESKTOP_COMPOSER.REASONING_DEFAULT")) action->trigger();
    EXPECT_EQ(inkOf(reasoning), secondary.rgb());
    for (auto* action : reasoning->menu()->actions())
        if (action->text() == QStringLiteral("DESKTOP_COMPOSER.REASONING_HIGH")) action->trigger();

    // The switch shows its state by its symbol's colour, in the row's font rather than the glyph buttons' larger one.
    EXPECT_EQ(plan->text(), QStringLiteral("DESKTOP_PLAN_GOAL.PLAN_MODE"));
    EXPECT_EQ(inkOf(plan), secondary.rgb());
    EXPECT_EQ(plan->font().pointSizeF(), composer.view->font().pointSizeF());
    plan->click();
    EXPECT_TRUE(planMode);
    EXPECT_EQ(inkOf(plan), accent.rgb());
    plan->click();
    EXPECT_FALSE(planMode);
    EXPECT_EQ(inkOf(plan), secondary.rgb());
    // A chat that enters plan mode elsewhere shows it once the composer refreshes.
    planMode = true;
    composer.model.setText("z");
    EXPECT_TRUE(plan->isChecked());
    EXPECT_EQ(inkOf(plan), accent.rgb());
    // The basic interface has no plan toggle; the chat stays in plan mode.
    basic = true;
    composer.model.setText("b");
    EXPECT_FALSE(plan->isVisible());
    // Hiding the toggle must not switch the mode off through the setter. The variable would turn
    // false if it did.
    EXPECT_TRUE(planMode);
    basic = false;
    composer.model.setText("a");
    EXPECT_TRUE(plan->isVisible());
    // The context controls stand 8 apart.
    EXPECT_EQ(plan->geometry().left() - reasoning->geometry().right() - 1, 8);

    // A local model of the same name offers no reasoning; neither does a model without options.
    model = DesktopModel::local("o3");
    composer.model.setText("x");
    EXPECT_FALSE(reasoning->isVisible());
    model = ModelCatalog::model("gpt-4.1", models);
    composer.model.setText("y");
    EXPECT_FALSE(reasoning->isVisible());
}

// Every text the composer shows exists in Dutch and English.
TEST(ComposerTexts, ExistInDutchAndEnglish)
{
    const auto resources = DesktopCore::ResourceFolder::find();
    ASSERT_TRUE(resources);
    // A list kept by hand: a key used by the composer but not entered here is not checked. The
    // dots separate the levels of the language file, so "CHAT.INPUT.LABEL" is the entry LABEL
    // within INPUT within CHAT.
    const char* used[] = {
        "CHAT.INPUT.PLACEHOLDER_QUESTION",
        "CHAT.INPUT.LABEL",
        "CHAT.INPUT.PASTE_FILES_NOT_ALLOWED",
        "CHAT.INPUT.PASTE_WAIT_FOR_UPLOAD",
        "CHAT.INPUT.PASTED_IMAGE_NAME",
        "CHAT.INPUT.DROP_FILES_HERE",
        "CHAT.INPUT.SHOW_LESS",
        "CHAT.INPUT.MORE_FILES",
        "CHAT.INPUT.RETRY_UPLOAD",
        "CHAT.INPUT.REMOVE_FAILED_UPLOAD",
        "CHAT.INPUT.WAIT_FOR_FILES",
        "CHAT.INPUT.ATTACHMENT_TOOLTIP",
        "CHAT.INPUT.UPLOAD_FAILED",
        "CHAT.INPUT.FILES_UNAVAILABLE",
        "CHAT.UPLOAD_FILES",
        "CHAT.SELECT_EXISTING_FILES",
        "CHAT.MANAGE_FILES",
        "CHAT.PROCESS_PER_FILE",
        "CHAT.PROCESS_PER_FILE_TOOLTIP",
        "CHAT.START_VOICE_RECORDING",
        "CHAT.STOP_RECORDING",
        "CHAT.SEND_PROMPT",
        "CHAT.MODEL_MISSING",
        "OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE",
        "DESKTOP_COMPOSER.STEER_NOW",
        "DESKTOP_COMPOSER.QUEUE_NEXT",
        "DESKTOP_COMPOSER.SEND_OPTIONS",
        "DESKTOP_COMPOSER.REASONING_LABEL",
        "DESKTOP_COMPOSER.REASONING_TOOLTIP",
        "DESKTOP_COMPOSER.REASONING_DEFAULT",
        "DESKTOP_COMPOSER.REASONING_LOW",
        "DESKTOP_COMPOSER.REASONING_MEDIUM",
        "DESKTOP_COMPOSER.REASONING_HIGH",
        "DESKTOP_PLAN_GOAL.PLAN_MODE",
        "DESKTOP_PLAN_GOAL.PLAN_MODE_TOOLTIP",
        "DESKTOP_PREMIUM.DRAFT_UNAVAILABLE",
        "PENDING_MESSAGE.STOP_GENERATION",
        "LOCAL.STEER",
        "LOCAL.OLLAMA.AVAILABLE_MODELS",
        "LOCAL.OLLAMA.NO_MODELS",
        "LOCAL.OLLAMA.DISCONNECTED",
        "SHARED.SIDENAV.MODEL",
        "NATIVE.VOICE.START",
        "NATIVE.VOICE.END",
        "MESSAGE.CLICK_TO_VIEW_IMAGE",
        "MESSAGE.CLICK_TO_VIEW_FILE",
        "COMMON.SEARCH",
        "MEDIA.CATEGORIES.DOCUMENTS",
        "MEDIA.CATEGORIES.GENERATED_IMAGES",
        "MEDIA.CATEGORIES.UPLOADED_IMAGES",
        "MEDIA.CENTRAL_STORAGE_DESCRIPTION",
        "MEDIA.NO_FILES_FOUND",
        "MEDIA.CAN_UPLOAD_FILES",
        "MEDIA.SELECT_COUNT",
        "MEDIA.FILE",
        "MEDIA.FILES",
        "FOLLOW_UP_QUEUE.TITLE",
        "FOLLOW_UP_QUEUE.HINT",
        "FOLLOW_UP_QUEUE.PAUSED",
        "FOLLOW_UP_QUEUE.IDLE",
        "FOLLOW_UP_QUEUE.EDIT_LABEL",
        "FOLLOW_UP_QUEUE.SEND_NOW",
        "FOLLOW_UP_QUEUE.EDIT",
        "FOLLOW_UP_QUEUE.MOVE_UP",
        "FOLLOW_UP_QUEUE.MOVE_DOWN",
        "FOLLOW_UP_QUEUE.REMOVE",
        "FOLLOW_UP_QUEUE.FULL",
        "DESKTOP_PLAN_GOAL.PAUSE",
        "DESKTOP_PLAN_GOAL.RESUME",
        "DESKTOP_PLAN_GOAL.EDIT_GOAL",
        "DESKTOP_PLAN_GOAL.CLEAR_GOAL",
        "DESKTOP_PLAN_GOAL.NEW_GOAL_TITLE",
        "DESKTOP_PLAN_GOAL.GOAL",
        "DESKTOP_PLAN_GOAL.CRITERIA",
        "DESKTOP_PLAN_GOAL.ADD_CRITERION",
        "DESKTOP_PLAN_GOAL.REMOVE_ITEM",
        "DESKTOP_PLAN_GOAL.SAVE_GOAL",
        "DESKTOP_PLAN_GOAL.PLAN_TITLE",
        "DESKTOP_PLAN_GOAL.PLAN_EXECUTED",
        "DESKTOP_PLAN_GOAL.STEPS",
        "DESKTOP_PLAN_GOAL.RISKS",
        "DESKTOP_PLAN_GOAL.EXECUTE",
        "DESKTOP_PLAN_GOAL.EDIT_PLAN",
        "DESKTOP_PLAN_GOAL.DISCUSS",
        "DESKTOP_PLAN_GOAL.CANCEL",
        "DESKTOP_PLAN_GOAL.EXECUTE_EDITED",
        "DESKTOP_PLAN_GOAL.ADD_STEP",
        "DESKTOP_PLAN_GOAL.ADD_RISK",
        "OPENAI_PROMPT_CACHE.TITLE",
        "OPENAI_PROMPT_CACHE.INTRO",
        "OPENAI_PROMPT_CACHE.WHAT",
        "OPENAI_PROMPT_CACHE.SCOPE",
        "OPENAI_PROMPT_CACHE.DECLINE_EFFECT",
        "OPENAI_PROMPT_CACHE.APPROVE",
        "OPENAI_PROMPT_CACHE.DECLINE",
    };
    for (const auto* language : {"nl", "en"}) {
        // A language file that cannot be opened gives an empty text, which is not valid JSON, so
        // the assertion on the parsed catalogue reports it.
        std::ifstream stream(*resources / "i18n" / (std::string(language) + ".json"));
        std::ostringstream text;
        text << stream.rdbuf();
        const auto catalogue = DesktopCore::JSONValue::parse(text.str());
        ASSERT_TRUE(catalogue);
        // Inside this loop the name key means the text being looked up and hides the function of
        // the same name that the other tests hand to the views.
        for (const char* key : used) {
            // Points into the parsed catalogue and moves one level down for each part of the key.
            // Once a level is missing the pointer becomes null and stays null for the remaining
            // parts, so nothing is read through it. The end point must also be a string: a key
            // that stops at a group of texts fails.
            const DesktopCore::JSONValue* node = &*catalogue;
            for (const auto& part : QString::fromLatin1(key).split(QLatin1Char('.')))
                node = node ? (*node)[part.toStdString()] : nullptr;
            EXPECT_TRUE(node && node->stringValue()) << language << ": " << key;
        }
    }
}
