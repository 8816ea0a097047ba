/*
 * Drives the composer's widgets by sent events and clicks, then checks the model, the notices, the
 * widgets' state and the pixels they draw. The outside world is replaced by callbacks, placed in
 * ComposerView::Setup or in the model's services, that read and write locals of the test; those
 * locals therefore have to outlive the view. Changes in such a local reach the screen only when
 * the view asks again, through a refresh or a menu about to open. The url handler and the media
 * services are shared by the whole process, so the tests that set them also put them back.
 */
#include "Korvane/Composer/ComposerFixture.h"
#include "Korvane/Composer/LiveVoiceButton.h"
#include "Korvane/Audio/DictationFakes.h"
#include "Korvane/Audio/MediaServices.h"
#include "Korvane/Dictation/NativeDictation.h"

#include "Korvane/KorvaneTests.h"

#include "DesktopAgent/StoreTestSupport.h"

#include "support/SymbolInk.h"
#include "support/TemporaryFolder.h"

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>

#include <gtest/gtest.h>

using namespace ComposerTesting;
using TestSupport::TemporaryFolder;

TEST(ComposerScreen, FilesDraggedOverTheBoxShowALabelOverItsMiddleAndAnAccentBorder)
{
    Composer composer;
    // Pending layout and paint work runs first, so the geometry and the picture taken below belong
    // to a settled widget.
    QApplication::processEvents();
    auto* label = composer.view->findChild<QWidget*>(QStringLiteral("dropLabel"));
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->isVisible());
    const auto editorPlace = composer.view->editor()->geometry();
    const auto resting = composer.view->grab().toImage();
    const auto accent = composer.view->palette().color(QPalette::Highlight);
    // Counts pixels in the three leftmost columns that lie within 30 of the accent on each colour
    // channel. The top and bottom 20 rows are skipped, so whatever is drawn at the corners does
    // not count.
    const auto accentOnLeftEdge = [&](const QImage& image) {
        int count = 0;
        for (int y = 20; y < image.height() - 20; ++y)
            for (int x = 0; x < 3; ++x) {
                const auto pixel = image.pixelColor(x, y);
                if (std::abs(pixel.red() - accent.red()) < 30 && std::abs(pixel.green() - accent.green()) < 30 &&
                    std::abs(pixel.blue() - accent.blue()) < 30)
                    ++count;
            }
        return count;
    };
    // QRect's bottom() and right() are the last row and column inside the area, hence the
    // inclusive loops. The area is in widget coordinates and is used as image pixels, which agree
    // at a device pixel ratio of 1.
    const auto darkIn = [](const QImage& image, const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixelColor(x, y).lightness() < 110) ++count;
        return count;
    };

    // The drag event keeps only a pointer to this data, so the data has to live as long as the
    // event is in use.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/etc/hostname"))});
    QDragEnterEvent enter(QPoint(100, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(composer.view.get(), &enter);
    QApplication::processEvents();
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->findChild<QLabel*>(QStringLiteral("dropText"))->text(), QStringLiteral("CHAT.INPUT.DROP_FILES_HERE"));
    EXPECT_FALSE(label->findChild<QLabel*>(QStringLiteral("dropSymbol"))->pixmap().isNull());
    // One pixel of slack, because a label of even width in a box of odd width has no exact common
    // centre.
    EXPECT_LE((label->geometry().center() - composer.view->rect().center()).manhattanLength(), 1) << "over the middle";
    EXPECT_EQ(composer.view->editor()->geometry(), editorPlace) << "it lies over the box rather than taking a row";
    const auto dragged = composer.view->grab().toImage();
    dragged.save(QString::fromStdString((std::filesystem::temp_directory_path() / "composer-drop-target.png").string()));
    // The same rectangle is counted in both pictures, so dark pixels that the resting box already
    // has there are no proof of the label; it must add more than 20 of its own.
    EXPECT_GT(darkIn(dragged, label->geometry()), darkIn(resting, label->geometry()) + 20) << "its text and symbol are drawn";
    EXPECT_GT(accentOnLeftEdge(dragged), 100) << "the border is the accent while files are over the box";
    EXPECT_EQ(accentOnLeftEdge(resting), 0);

    QDragLeaveEvent leave;
    QApplication::sendEvent(composer.view.get(), &leave);
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(accentOnLeftEdge(composer.view->grab().toImage()), 0);

    // Every dropped file address reaches the upload: a folder, which gives no file's data, fails in
    // its own chip beside the file that is read; a web link is no file address and is skipped.
    TemporaryFolder folder;
    const auto file = folder.path() / "verslag.txt";
    std::ofstream(file) << "tekst";
    QMimeData dropped;
    // Three addresses go in: a readable file, a folder and a web link. Two attachments are
    // expected, in the order of the drop, and the checks below rely on that order.
    dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string())), QUrl::fromLocalFile(QString::fromStdString(folder.path().string())),
                     QUrl(QStringLiteral("https://example.com/a.pdf"))});
    // The drag enters again before the drop, so the label is up and its disappearance afterwards
    // is due to the drop.
    QDragEnterEvent again(QPoint(100, 50), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(composer.view.get(), &again);
    QDropEvent drop(QPointF(100, 50), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(composer.view.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(label->isVisible()) << "the drop ends the drag";
    ASSERT_EQ(composer.model.attachments().size(), 2u);
    EXPECT_EQ(composer.model.attachments()[0]->name(), "verslag.txt");
    EXPECT_FALSE(composer.model.attachments()[0]->error().has_value());
    EXPECT_TRUE(composer.model.attachments()[1]->error().has_value()) << "the folder's chip";

    // A drag that holds only a web link is not taken.
    QMimeData link;
    link.setUrls({QUrl(QStringLiteral("https://example.com/a.pdf"))});
    QDragEnterEvent linkEnter(QPoint(100, 50), Qt::CopyAction, &link, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(composer.view.get(), &linkEnter);
    EXPECT_FALSE(linkEnter.isAccepted());
    // This covers the whole test, the folder that failed above included: its error stands in the
    // chip and not in a notice.
    EXPECT_TRUE(composer.notices.empty()) << "a failed entry is no refusal";
}

// A dropped folder reaches the upload, which fails it in its own chip, as a pasted one; without
// the permission nothing is added and the notice says why. A drop with nothing usable in it still
// meets the same check: permitted it adds nothing and says nothing.
TEST(ComposerScreen, ADroppedFolderMeetsThePermissionAndFailsInItsChip)
{
    TemporaryFolder folder;
    // With the permission the folder gives one chip and no notice; without it there is no chip and
    // one notice.
    const struct {
        bool permitted;
        std::vector<std::string> notices;
    } cases[] = {{true, {}}, {false, {"CHAT.INPUT.PASTE_FILES_NOT_ALLOWED"}}};
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.permitted ? "permitted" : "not permitted");
        // Setup and composer are built anew for each row, so attachments and notices of the first
        // row cannot leak into the second.
        ComposerView::Setup setup;
        setup.fileUploadAllowed = [permitted = expected.permitted] { return permitted; };
        Composer composer(setup);
        QMimeData dropped;
        dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.path().string()))});
        QDragEnterEvent enter(QPoint(100, 50), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(composer.view.get(), &enter);
        // The drag is accepted in both rows: the permission plays no part until the drop itself.
        EXPECT_TRUE(enter.isAccepted()) << "the drag carries the file-address type";
        QDropEvent drop(QPointF(100, 50), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(composer.view.get(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        ASSERT_EQ(composer.model.attachments().size(), expected.permitted ? 1u : 0u);
        if (expected.permitted) {
            EXPECT_TRUE(composer.model.attachments().front()->error().has_value()) << "the folder's chip says it failed";
        }
        EXPECT_EQ(composer.notices, expected.notices);

        QMimeData link;
        link.setUrls({QUrl(QStringLiteral("https://example.com/a.pdf"))});
        // Cleared so that the next check sees only what the second load reports; otherwise the row
        // without permission would hold the same notice twice.
        composer.notices.clear();
        // Called directly, because a drag holding only a web link is not accepted and would not
        // get as far as a drop.
        composer.view->loadDroppedFiles(link);
        EXPECT_EQ(composer.model.attachments().size(), expected.permitted ? 1u : 0u) << "a web link adds nothing";
        EXPECT_EQ(composer.notices, expected.notices) << "nothing usable, the same check";
    }
}

TEST(ComposerScreen, TheAttachMenuOffersUploadCloudFilesTheirManagementAndPerDocumentRuns)
{
    application();
    // The setup's callback returns this local whenever it is asked, so setting isLocal further
    // down changes the menu without building a new view.
    std::optional<DesktopModel> model = DesktopModel{};
    ComposerView::Setup setup;
    setup.chatId = "chat-a";
    setup.chatModel = [&] { return model; };
    setup.cloudFiles = [](const std::string&, int) -> std::expected<std::vector<CloudFilePickerModel::Document>, std::string> {
        return std::vector<CloudFilePickerModel::Document>{};
    };
    Composer composer(setup);
    auto* attach = composer.view->findChild<QToolButton*>(QStringLiteral("attachButton"));
    ASSERT_TRUE(attach && attach->menu());
    auto* menu = attach->menu();
    // The entries are brought up to date when the menu is about to show, so the signal is emitted
    // by hand instead of opening a popup. Read without it, the list would be that of the previous
    // opening.
    const auto titles = [&] {
        Q_EMIT menu->aboutToShow();
        std::vector<std::string> shown;
        for (auto* action : menu->actions()) shown.push_back(action->iconText().toStdString());
        return shown;
    };
    // With no attachment yet there is nothing to manage, so that entry is absent.
    EXPECT_EQ(titles(), (std::vector<std::string>{"CHAT.UPLOAD_FILES", "CHAT.SELECT_EXISTING_FILES", "CHAT.PROCESS_PER_FILE"}));
    EXPECT_TRUE(menu->toolTipsVisible()) << "the per-document item's tooltip is shown";
    EXPECT_EQ(menu->actions().back()->toolTip(), QStringLiteral("CHAT.PROCESS_PER_FILE_TOOLTIP"));

    TemporaryFolder folder;
    QList<QUrl> files;
    for (const auto* name : {"R&D plan.txt", "notes.txt"}) {
        const auto file = folder.path() / name;
        std::ofstream(file) << "tekst";
        files.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    }
    composer.view->addFiles(files);
    ASSERT_EQ(composer.model.attachments().size(), 2u);
    EXPECT_EQ(titles(), (std::vector<std::string>{"CHAT.UPLOAD_FILES", "CHAT.SELECT_EXISTING_FILES", "CHAT.MANAGE_FILES",
                                                  "CHAT.PROCESS_PER_FILE"}));
    // Index 2 is the management entry in the list just checked; its submenu has one action for
    // each attachment.
    auto* manage = menu->actions()[2]->menu();
    ASSERT_TRUE(manage);
    ASSERT_EQ(manage->actions().size(), 2);
    // iconText() strips the mnemonic marker from the action's text. A raw "R&D plan.txt" would
    // come out as "RD plan.txt", so the ampersand has to be doubled in the menu for this to hold.
    EXPECT_EQ(manage->actions()[0]->iconText(), QStringLiteral("R&D plan.txt")) << "the name as written";
    // Triggering a file's entry removes that attachment, which leaves notes.txt as the only one.
    manage->actions()[0]->trigger();
    ASSERT_EQ(composer.model.attachments().size(), 1u);
    EXPECT_EQ(composer.model.attachments()[0]->name(), "notes.txt");

    // With a local model no per-document run is offered.
    model->isLocal = true;
    EXPECT_EQ(titles(), (std::vector<std::string>{"CHAT.UPLOAD_FILES", "CHAT.SELECT_EXISTING_FILES", "CHAT.MANAGE_FILES"}));
}

// The window's voice controller as the composer sees it.
struct FakeVoice {
    // The test sets the fields up to chatbots to describe the situation; the counters and
    // chatbotStarts record what the view asked for.
    bool active = false;
    bool canStart = true;
    std::optional<std::string> chat;
    std::vector<std::string> chatbots;
    int stops = 0;
    int starts = 0;
    std::vector<std::size_t> chatbotStarts;

    // The callbacks hold this object's address, so it must be declared before the composer and
    // must not be moved or copied afterwards in place of the original.
    void wire(ComposerView::Setup& setup)
    {
        setup.voiceActive = [this] { return active; };
        setup.voiceCanStart = [this] { return canStart; };
        setup.voiceChat = [this] { return chat; };
        setup.voiceChatbots = [this] { return chatbots; };
        // One callback serves both ways, and the active field at the moment of the call decides
        // which counter rises. The field itself is left alone, so a test has to set it to go on to
        // the next situation.
        setup.toggleVoice = [this] {
            if (active) ++stops;
            else ++starts;
        };
        // Records the position in chatbots and not the name, which also works for a chatbot
        // without one.
        setup.startVoiceChatbot = [this](std::size_t at) { chatbotStarts.push_back(at); };
    }
};

TEST(ComposerScreen, TheLiveVoiceButtonShowsWhereTheConversationRunsAndOffersTheChatbotsOnTheStartScreen)
{
    application();
    FakeVoice fake;
    ComposerView::Setup setup;
    setup.chatId = "B";
    fake.wire(setup);
    Composer composer(setup);
    auto* voice = composer.view->findChild<LiveVoiceButton*>(QStringLiteral("liveVoiceButton"));
    ASSERT_TRUE(voice);
    // The view is not told when the fake changes; it reads the callbacks again on this call.
    composer.view->refreshVoice();
    QApplication::processEvents();
    // Native shortcut text differs per platform, so the expected text is made by the same
    // conversion instead of being written out.
    const auto shortcut = QStringLiteral(" (") + QKeySequence(QStringLiteral("Ctrl+Shift+V")).toString(QKeySequence::NativeText) + QStringLiteral(")");

    struct Case {
        const char* name;
        bool active;
        std::optional<std::string> chat;
        bool activeHere;
        const char* label;
    };
    // The label follows whether a conversation runs at all, the checked state whether it runs in
    // this chat. In the second row, with chat B open and chat A talking, the button says end but
    // is not checked.
    const Case cases[] = {
        {"nothing runs", false, std::nullopt, false, "NATIVE.VOICE.START"},
        {"it runs in chat A", true, "A", false, "NATIVE.VOICE.END"},
        {"it runs here", true, "B", true, "NATIVE.VOICE.END"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        fake.active = test.active;
        fake.chat = test.chat;
        composer.view->refreshVoice();
        QApplication::processEvents();
        EXPECT_TRUE(voice->isVisible());
        EXPECT_EQ(voice->isChecked(), test.activeHere);
        EXPECT_EQ(voice->symbol(), test.activeHere ? "waveform.circle.fill" : "waveform");
        EXPECT_EQ(voice->toolTip(), QString::fromLatin1(test.label) + shortcut);
        EXPECT_EQ(voice->accessibleName(), QString::fromLatin1(test.label));
        EXPECT_EQ(voice->menu(), nullptr) << "a chat's button is a plain button";
        const auto face = voice->grab().toImage();
        // The row's index, 0 to 2, comes from its address within cases, which works only because
        // the loop takes the rows by reference.
        face.save(QString::fromStdString((std::filesystem::temp_directory_path() / ("live-voice-" + std::to_string(&test - cases) + ".png")).string()));
        // The face's symbol is drawn in the accent colour where the conversation talks, else in the primary one.
        const auto ink = TestSupport::symbolInk(voice->icon().pixmap(16, 16));
        const auto expected = voice->palette().color(test.activeHere ? QPalette::Highlight : QPalette::ButtonText);
        // name() without a format gives only red, green and blue, so the ink's opacity stays out
        // of the comparison.
        EXPECT_EQ(QColor(ink.red(), ink.green(), ink.blue()).name(), expected.name());
        // Where it talks the face is the filled circle: an accent disc with the waveform cut out of it in a
        // light colour; elsewhere no accent at all.
        const auto accent = voice->palette().color(QPalette::Highlight);
        // A tolerance of 40 per channel, so softened edge pixels near the accent count too.
        const auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
        };
        int disc = 0;
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                if (near(face.pixelColor(x, y), accent)) ++disc;
        // The middle of the face lies inside the disc: what is not accent there is the cut-out waveform.
        const QRect middle(face.width() / 2 - 4, face.height() / 2 - 4, 8, 8);
        // Lightness is measured against the accent and not against a fixed value, so the check
        // follows the palette's accent colour.
        int light = 0;
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            for (int x = middle.left(); x <= middle.right(); ++x)
                if (face.pixelColor(x, y).lightness() > accent.lightness() + 40) ++light;
        // Where it talks, two lower bounds are enough, as the exact numbers depend on how the
        // symbol is drawn. Elsewhere a single accent-like pixel fails the check.
        if (test.activeHere) {
            EXPECT_GT(disc, 120) << "the disc is filled";
            EXPECT_GT(light, 4) << "the waveform stands in the disc";
        } else {
            EXPECT_EQ(disc, 0);
        }
    }
    // A click in chat B while chat A talks ends that conversation; it starts none here.
    fake.active = true;
    fake.chat = "A";
    composer.view->refreshVoice();
    voice->click();
    EXPECT_EQ(fake.stops, 1);
    EXPECT_EQ(fake.starts, 0);

    // Voice that cannot start is not shown; neither during a run, nor in a local chat.
    fake.active = false;
    fake.canStart = false;
    composer.view->refreshVoice();
    EXPECT_FALSE(voice->isVisible());
    fake.canStart = true;
    // No refreshVoice here: setRunning has to update the button by itself, and so has setChat
    // below.
    composer.view->setRunning(true);
    EXPECT_FALSE(voice->isVisible());
    composer.view->setRunning(false);
    composer.view->setChat("offline-1", std::nullopt);
    EXPECT_FALSE(voice->isVisible());

    // The start screen: a menu of the chatbots when there are two or more and nothing runs.
    composer.view->setChat(std::nullopt, std::nullopt);
    // The chatbot without a name keeps its place in the list, or the positions handed to
    // startVoiceChatbot would no longer match.
    fake.chatbots = {"Engels & Frans", ""};
    composer.view->refreshVoice();
    ASSERT_NE(voice->menu(), nullptr);
    Q_EMIT voice->menu()->aboutToShow();
    const auto entries = voice->menu()->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->iconText(), QStringLiteral("Engels & Frans")) << "the name as written";
    EXPECT_EQ(entries[1]->text(), QString()) << "a chatbot without a name";
    entries[1]->trigger();
    // The second entry gives position 1, counted from zero.
    EXPECT_EQ(fake.chatbotStarts, std::vector<std::size_t>{1});
    voice->click();
    // The counter was still 0: choosing a chatbot from the menu went through startVoiceChatbot and
    // not through the toggle.
    EXPECT_EQ(fake.starts, 1) << "the face starts the default chatbot";
    // Each row breaks one condition for the menu: the first has a single chatbot, the second has
    // two but a conversation is running.
    for (const auto& [chatbots, active] : {std::pair{std::vector<std::string>{"Engels"}, false},
                                           std::pair{std::vector<std::string>{"Engels", "Duits"}, true}}) {
        fake.chatbots = chatbots;
        fake.active = active;
        fake.chat = "new";
        composer.view->refreshVoice();
        EXPECT_EQ(voice->menu(), nullptr) << chatbots.size() << " chatbots, active " << active;
        EXPECT_EQ(voice->isChecked(), active) << "a conversation outside chats is active here on the start screen";
    }

    // Pressed, the plain button deepens its highlight; the chatbot menu has the hover highlight only, and no
    // menu arrow beside its face.
    for (const bool menu : {false, true}) {
        SCOPED_TRACE(menu ? "the chatbot menu" : "the plain button");
        fake.active = false;
        fake.chatbots = menu ? std::vector<std::string>{"Engels", "Duits"} : std::vector<std::string>{};
        composer.view->refreshVoice();
        ASSERT_EQ(voice->isMenu(), menu);
        const auto resting = voice->grab().toImage();
        // setDown only changes how the button is drawn. It sends no click, so no conversation
        // starts.
        voice->setDown(true);
        const auto pressed = voice->grab().toImage();
        voice->setDown(false);
        pressed.save(QString::fromStdString((std::filesystem::temp_directory_path() / (menu ? "live-voice-menu.png" : "live-voice-pressed.png")).string()));
        // Three pixels from the left edge, halfway down: beside the symbol, where only the
        // button's background shows.
        const QPoint beside(3, pressed.height() / 2);
        // The two sides must be equal: the plain button has to change colour at this point, the
        // menu button must not.
        EXPECT_EQ(pressed.pixelColor(beside) != resting.pixelColor(beside), !menu) << "the highlight beside the face";
        int inkRight = 0;
        // The symbol is centred, so its right edge is half of both widths together, plus one pixel
        // of margin. With a button 32 wide and an icon of 16 that gives column 25, and columns 25
        // to 31 must hold nothing dark.
        const int iconRight = (pressed.width() + voice->iconSize().width()) / 2 + 1;
        for (int y = 0; y < pressed.height(); ++y)
            for (int x = iconRight; x < pressed.width(); ++x)
                if (pressed.pixelColor(x, y).lightness() < 128) ++inkRight;
        EXPECT_EQ(inkRight, 0) << "nothing right of the symbol";
    }
}

// The base class supplies openStore(), which the drafts need to be kept in.
class ComposerChats : public StoreTestSupport::StoreTest {};

// The one composer moves from chat to chat and to the start screen: each keeps its own prompt.
TEST_F(ComposerChats, EachChatKeepsItsOwnPromptAsTheComposerMovesBetweenThem)
{
    application();
    auto withDrafts = services();
    // Without drafts in the services there would be nowhere for this test's prompts to go while
    // another chat is open.
    withDrafts.drafts = std::make_shared<DesktopAgent::ComposerDrafts>(openStore());
    ComposerModel model(withDrafts);
    ComposerView view(model, {});
    const DesktopAgent::AccountScope scope{"u1", "tenant", "production"};
    // Chat and draft key are always passed together. The key is made from the account and the
    // chat, and no chat at all gives the start screen a key of its own.
    const auto open = [&](std::optional<std::string> chat) {
        view.setChat(chat, DesktopAgent::ComposerDrafts::draftKey(scope, chat));
    };
    open("chat-a");
    // Chat A gets one of each kind of content, a text, a file and a passage, so that the move to
    // chat B can show that none of them comes along.
    model.setText("Vraag voor A");
    TemporaryFolder folder;
    const auto file = folder.path() / "verslag.txt";
    std::ofstream(file) << "tekst";
    view.addFiles({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    ChatTextAnnotation annotation;
    annotation.sourceMessageId = "bericht-1";
    annotation.text = "een passage";
    model.addAnnotation(annotation);

    open("chat-b");
    EXPECT_EQ(model.text(), "") << "chat A's prompt does not follow into chat B";
    // The editor is checked besides the model, since the view has to follow when the model's text
    // is replaced.
    EXPECT_EQ(view.editor()->toPlainText(), QString());
    EXPECT_TRUE(model.attachments().empty());
    EXPECT_TRUE(model.annotations().empty()) << "a passage of chat A is no part of chat B's prompt";
    model.setText("Vraag voor B");
    open(std::nullopt);
    EXPECT_EQ(model.text(), "") << "the start screen has a prompt of its own";
    model.setText("Een nieuwe chat");

    // Going back has to restore the text from chat A's own draft, after two other prompts were
    // written in between.
    open("chat-a");
    EXPECT_EQ(model.text(), "Vraag voor A");
    EXPECT_EQ(view.editor()->toPlainText(), QStringLiteral("Vraag voor A"));
    open("chat-b");
    EXPECT_EQ(model.text(), "Vraag voor B");
    open(std::nullopt);
    EXPECT_EQ(model.text(), "Een nieuwe chat");

    // Shown again for the same chat, the composer keeps what is being written, passages included.
    open("chat-b");
    model.setText("Vraag voor B, langer");
    model.addAnnotation(annotation);
    // Same chat, same key: this must not count as a move, or the passage just added would be
    // cleared as it was on leaving chat A.
    open("chat-b");
    EXPECT_EQ(model.text(), "Vraag voor B, langer");
    EXPECT_EQ(model.annotations().size(), 1u);
}

// The plan switch shows its label beside its symbol where the row has room, else the symbol alone:
// the label never keeps the composer from narrowing.
TEST(ComposerScreen, ThePlanSwitchShowsItsLabelWhereTheRowHasRoomAndElseItsSymbolAlone)
{
    application();
    bool planMode = false;
    ComposerView::Setup setup;
    // The view asks for the mode through one callback and sets it through the other; the local is
    // the only place where it is kept.
    setup.planMode = [&] { return planMode; };
    setup.setPlanMode = [&](bool on) { planMode = on; };
    Composer composer(setup);
    auto* plan = composer.view->findChild<QToolButton*>(QStringLiteral("planButton"));
    ASSERT_TRUE(plan);
    // Dark pixels of the switch, and of its part right of the symbol, where the label stands.
    const auto ink = [&](bool labelOnly) {
        const auto image = composer.view->grab().toImage();
        // The picture is of the whole view, so the switch's place is translated from its own
        // coordinates to the view's.
        QRect area(plan->mapTo(composer.view.get(), QPoint()), plan->size());
        // Skips the symbol and 8 pixels beside it, so that only the label can add to the count.
        if (labelOnly) area.setLeft(area.left() + plan->iconSize().width() + 8);
        // Positions outside the picture are skipped, as the switch's rectangle could reach past
        // the view and pixelColor has no valid answer there.
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.rect().contains(x, y) && image.pixelColor(x, y).lightness() < 160) ++count;
        return count;
    };
    // The first round handles the resize. That can change the button's style and so post a new
    // layout, which the second round carries out.
    const auto showAt = [&](int width) {
        composer.view->resize(width, 200);
        QApplication::processEvents();
        QApplication::processEvents();
    };
    showAt(640);
    EXPECT_EQ(plan->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_GT(ink(true), 20) << "the label is drawn";
    composer.view->grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "composer-plan-label.png").string()));

    // Asked while the label is showing: if the label counted towards the minimum, the composer
    // could not shrink past it. The check after the resize confirms that this width is really
    // reached, and the next one that it lies more than 100 below 640.
    const int narrowest = composer.view->minimumSizeHint().width();
    showAt(narrowest);
    EXPECT_EQ(composer.view->width(), narrowest);
    EXPECT_LT(narrowest, 640 - 100);
    EXPECT_EQ(plan->toolButtonStyle(), Qt::ToolButtonIconOnly);
    // Exactly zero, because a label cut off by the edge would still leave some dark pixels.
    EXPECT_EQ(ink(true), 0) << "no label, not even a clipped one";
    EXPECT_GT(ink(false), 4) << "the symbol stays";
    // With the text no longer drawn, the accessible name is what tells a screen reader which
    // button this is.
    EXPECT_EQ(plan->accessibleName(), QStringLiteral("DESKTOP_PLAN_GOAL.PLAN_MODE")) << "still named";
    composer.view->grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "composer-plan-symbol.png").string()));

    showAt(640);
    EXPECT_EQ(plan->toolButtonStyle(), Qt::ToolButtonTextBesideIcon) << "back with room";
    EXPECT_GT(ink(true), 20);
}

// A chip's status is drawn: a red warning for a failed upload, a ring filled by the share done while
// uploading, the file's symbol once stored.
TEST(ComposerScreen, EachChipDrawsTheStateOfItsUpload)
{
    application();
    // Holds one upload halfway until the picture has been taken. The shared future is copied into
    // the upload callback, which waits on it.
    std::promise<void> release;
    const auto released = release.get_future().share();
    auto custom = services();
    // The file's name decides the outcome: kapot.txt is refused, bezig.txt reports half and then
    // blocks, and klaar.txt is stored at once. The blocking works only because the upload runs
    // apart from the test's thread, which goes on handling events meanwhile.
    custom.upload = [released](const std::filesystem::path& file, const std::function<void(double)>& progress)
        -> std::expected<CloudFileStore::Uploaded, std::string> {
        const auto name = file.filename().string();
        if (name == "kapot.txt") return std::unexpected(std::string("De opslag weigert het bestand"));
        if (name == "bezig.txt") {
            progress(0.5);
            released.wait();
        }
        return CloudFileStore::Uploaded{"id-" + name, name, "uploads/", "text/plain", false, std::nullopt};
    };
    ComposerModel model(custom);
    ComposerView view(model, {});
    view.resize(640, 200);
    view.show();
    TemporaryFolder folder;
    QList<QUrl> files;
    for (const auto* name : {"klaar.txt", "kapot.txt", "bezig.txt"}) {
        const auto file = folder.path() / name;
        std::ofstream(file) << "tekst";
        files.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    }
    view.addFiles(files);
    ASSERT_EQ(model.attachments().size(), 3u);
    const auto& attachments = model.attachments();
    // Waits until all three states hold at the same moment; the indexes follow the order in which
    // the files were added. Comparing with 0.5 is exact, as that number has an exact binary form
    // and is what the callback reported.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        return attachments[0]->isFinished() && attachments[1]->isFinished() && attachments[2]->progress() == 0.5;
    }));
    QApplication::processEvents();
    const auto image = view.grab().toImage();
    image.save(QString::fromStdString((std::filesystem::temp_directory_path() / "composer-chip-states.png").string()));
    const auto accent = view.palette().color(QPalette::Highlight);
    struct Drawn {
        int red = 0;
        int accent = 0;
        int dark = 0;
    };
    // Finds the chip by the name on its label and counts the colours in its status area. A name
    // that matches no chip gives zero for all three, so each result is also checked for a colour
    // that must be there, or the checks for zero would prove nothing.
    const auto statusOf = [&](const QString& name) {
        Drawn drawn;
        for (auto* chip : view.findChildren<QWidget*>(QStringLiteral("chip"))) {
            auto* label = chip->findChild<QToolButton*>(QStringLiteral("attachmentName"));
            auto* status = chip->findChild<QWidget*>(QStringLiteral("status"));
            if (!label || !status || label->text() != name) continue;
            const QRect area(status->mapTo(&view, QPoint()), status->size());
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const auto pixel = image.pixelColor(x, y);
                    // The three counts are independent: one pixel can be both accent and dark, for
                    // example.
                    if (pixel.red() > 150 && pixel.green() < 110 && pixel.blue() < 110) ++drawn.red;
                    if (std::abs(pixel.red() - accent.red()) < 40 && std::abs(pixel.green() - accent.green()) < 40 &&
                        std::abs(pixel.blue() - accent.blue()) < 40)
                        ++drawn.accent;
                    if (pixel.lightness() < 110) ++drawn.dark;
                }
        }
        return drawn;
    };
    const auto failed = statusOf(QStringLiteral("kapot.txt"));
    EXPECT_GT(failed.red, 10) << "the warning is red";
    const auto uploading = statusOf(QStringLiteral("bezig.txt"));
    EXPECT_GT(uploading.accent, 4) << "the ring is filled as far as the upload came";
    EXPECT_EQ(uploading.red, 0);
    const auto stored = statusOf(QStringLiteral("klaar.txt"));
    EXPECT_GT(stored.dark, 4) << "the document symbol";
    EXPECT_EQ(stored.red, 0);
    EXPECT_EQ(stored.accent, 0);
    // Lets the waiting upload finish and waits for it, so that the model and the view do not go
    // away with an upload still blocked.
    release.set_value();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return attachments[2]->isFinished(); }));
}

namespace {

// Takes the files the program hands to the desktop's viewer.
class OpenedFiles : public QObject {
    Q_OBJECT

public:
    // From here on, file addresses passed to QDesktopServices come to open() and no viewer is
    // started. Qt finds the method by its name through the meta-object, so it has to stay a slot
    // and keep the name "open".
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The handler is registered for the whole process and points to this object, so it has to be
    // gone before the object is.
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    // Kept in the order of opening, repeats included, so a test can tell one look from two.
    std::vector<std::filesystem::path> files;

public Q_SLOTS:
    void open(const QUrl& address) { files.emplace_back(address.toLocalFile().toStdString()); }
};

} // namespace

// A chip's name opens its file; once that file is gone, a copy of the upload is fetched once and
// kept for every later look.
TEST(ComposerScreen, AChipsNameOpensItsFileAndFetchesAGoneOneOnce)
{
    application();
    TemporaryFolder folder;
    const auto copy = folder.path() / "kopie.txt";
    std::vector<std::string> fetched;
    auto custom = services();
    // Records the path asked for, writes the copy and answers before returning, so the previews
    // below have their file without waiting for events.
    custom.cloudCopy = [&](const std::string& path, std::function<void(std::optional<std::filesystem::path>)> done) {
        fetched.push_back(path);
        done(KorvaneTests::writeFile(copy, "tekst"));
    };
    ComposerModel model(custom);
    ComposerView view(model, {});
    view.resize(640, 200);
    view.show();
    const auto file = KorvaneTests::writeFile(folder.path() / "verslag.txt", "tekst");
    view.addFiles({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    ASSERT_EQ(model.attachments().size(), 1u);
    // The name can be clicked only once the file is stored, so the upload has to finish first.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.attachments()[0]->isFinished(); }));
    QApplication::processEvents();
    // Made before the first click, which would otherwise reach the desktop's real viewer.
    OpenedFiles opened;
    auto* name = view.findChild<QToolButton*>(QStringLiteral("attachmentName"));
    ASSERT_TRUE(name);
    ASSERT_TRUE(name->isEnabled()) << "stored, so it can be looked at";
    name->click();
    EXPECT_EQ(opened.files, std::vector{file});
    EXPECT_TRUE(fetched.empty()) << "the file itself is at hand";

    // With the original gone, the next look has to go through cloudCopy.
    std::filesystem::remove(file);
    // Two looks in a row: the first fetches the copy, the second has to use the one already there.
    // That makes one fetch and, with the click above, three files opened.
    view.previewAttachment(model.attachments()[0]);
    view.previewAttachment(model.attachments()[0]);
    EXPECT_EQ(fetched, std::vector<std::string>{"uploads/verslag.txt"});
    EXPECT_EQ(opened.files, (std::vector{file, copy, copy}));
}

// Only a dictation that fails to start says why, once, after the hint; one that fails after recording
// has begun ends quietly, and the microphone is offered again.
TEST(ComposerScreen, OnlyAFailureToStartDictationIsShown)
{
    using namespace DictationFakes;
    // One way for dictation to end badly, with the notices and the tooltip it must leave behind. A
    // value in refuse makes opening the microphone fail; failAfterStart lets recording begin
    // first.
    struct Case {
        const char* name;
        bool recognizerAvailable;
        std::optional<AudioCapture::Failure> refuse;
        bool failAfterStart;
        std::vector<std::string> notices;
        const char* tooltip;
    };
    // The hint comes first in each row, as the order of the notices is compared too. Only the
    // refused microphone changes the tooltip; after the other two failures the button offers a new
    // recording again.
    const Case cases[] = {
        {"no recogniser", false, std::nullopt, false,
         {"CHAT.VOICE_RECORDING_SEND_HINT", "CHAT.SPEECH_RECOGNITION_UNAVAILABLE"}, "CHAT.START_VOICE_RECORDING"},
        {"the microphone may not be opened", true, AudioCapture::Failure::accessDenied, false,
         {"CHAT.VOICE_RECORDING_SEND_HINT", "CHAT.MICROPHONE_PERMISSION_REQUIRED"}, "CHAT.MICROPHONE_PERMISSION_REQUIRED"},
        {"the recogniser gives up while recording", true, std::nullopt, true, {"CHAT.VOICE_RECORDING_SEND_HINT"},
         "CHAT.START_VOICE_RECORDING"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The view owns the fakes made from this state, while the test keeps the state itself, so
        // it can steer them and look at their requests from outside.
        auto capture = std::make_shared<FakeCapture::State>();
        capture->refuse = c.refuse;
        auto recognizer = std::make_shared<ScriptedRecognizer::State>();
        recognizer->available = c.recognizerAvailable;
        recognizer->onDevice = true;
        MediaServices media;
        media.capture = [capture] { return std::make_unique<FakeCapture>(capture); };
        // Has to come before the click, which is when the microphone is opened.
        setMediaServices(std::move(media));
        ComposerView::Setup setup;
        setup.dictationRecognizer = [recognizer](const std::string&) { return std::make_unique<ScriptedRecognizer>(recognizer); };
        Composer composer(std::move(setup));
        auto* microphone = composer.view->findChild<QToolButton*>(QStringLiteral("microphoneButton"));
        ASSERT_TRUE(microphone);
        microphone->click();
        if (c.failAfterStart) {
            // Recording must really have begun, or this row would test a failure to start. The
            // check on requests guards the back() that follows, which needs at least one.
            ASSERT_TRUE(composer.view->dictation().recording());
            ASSERT_FALSE(recognizer->requests.empty());
            recognizer->requests.back()->failWith(true);
        }
        QApplication::processEvents();
        // Neither recording nor still starting: in all three rows the dictation has to be fully
        // over.
        EXPECT_FALSE(composer.view->dictation().recording() || composer.view->dictation().starting());
        EXPECT_EQ(composer.notices, c.notices);
        EXPECT_EQ(microphone->toolTip(), QString::fromUtf8(c.tooltip));
        // The view goes first, while the fakes are still installed; then the media services are
        // cleared, so no later row or test gets this capture.
        composer.view.reset();
        setMediaServices({});
    }
}

#include "ComposerControlRowTests.moc"
