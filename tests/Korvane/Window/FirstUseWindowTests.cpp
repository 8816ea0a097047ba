// What a new user meets in the window the application shows: the root view signed in against
// korvane-backend as the demo teacher, the local runtime of the whole run behind it and a fake
// Ollama server as the local model, grabbed to pictures under the offscreen platform.

#include "Korvane/App/AppMenuBar.h"
#include "Korvane/App/RootView.h"
#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/Chat/StartView.h"
#include "Korvane/Chat/TimelineModel.h"
#include "Korvane/ChatData/ChatMessagesStore.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Composer/ComposerTextView.h"
#include "Korvane/Inspector/InspectorColumn.h"
#include "Korvane/Inspector/WorkspaceToolbar.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Support/SupportScreen.h"
#include "Korvane/Review/ChangesModel.h"
#include "Korvane/Review/ChangesPanel.h"
#include "Korvane/Review/ChangesPanelHost.h"
#include "Korvane/Review/CommandApprovalCard.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Session/SessionFixture.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/NoticeBanner.h"
#include "Korvane/Window/DetailView.h"
#include "Korvane/Window/MainWindow.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/OnboardingSheet.h"
#include "Korvane/Window/WindowInspector.h"
#include "Korvane/Workspace/DesktopModel.h"
#include "Korvane/Workspace/Onboarding.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/ChatFunctions.h"
#include "CloudBackend/Server/RunPolicyFunctions.h"
#include "DesktopAgent/Store/LocalProjects.h"
#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopCore/DeadlineSecretStore.h"
#include "DesktopCore/FileSecretStore.h"
#include "DesktopCore/KeychainSecrets.h"

#include "support/FakeOllamaServer.h"
#include "support/InMemorySecretStore.h"
#include "support/SignedInWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace Korvane {
namespace {

using namespace SessionTesting;

using TestSupport::answer;
using TestSupport::toolCall;
using TestSupport::toolResults;

// Streams the whole file into a string, line endings included, so a comparison has to carry its
// final newline. A file that cannot be opened gives an empty string instead of a failure, which
// lets a test poll for the contents it expects.
std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a folder dialog offered before it was answered.
struct FolderDialogSeen {
    // The accept button's text, read while the dialog is still open.
    QString confirm;
    // The default differs from the Directory mode the folder test expects, so a struct that was
    // not filled in fails that test.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    bool onlyFolders = false;
};

// Picks `folder` in the next folder dialog that opens, as a person would; what it showed is written to `seen`.
void answerFolderDialog(const std::filesystem::path& folder, std::shared_ptr<FolderDialogSeen> seen = nullptr)
{
    // Call this before the click that opens the dialog: a modal dialog can hold its caller until
    // it closes, so the answer has to come from a timer. The timer belongs to the application
    // because this function returns long before it fires.
    auto* poll = new QTimer(qApp);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, folder, seen] {
        // The cast gives null when no modal widget is open and also when the open one is not a
        // file dialog; in both cases the timer looks again 20 ms later. There is no time limit
        // here, the waiting test has its own.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Stopped before the dialog is answered, so one call answers one dialog. The deletion is
        // deferred because this lambda, with its captured folder and result, belongs to the
        // connection of the timer that is running it.
        poll->stop();
        poll->deleteLater();
        // Read before accept, while the dialog still has its labels and options.
        if (seen) *seen = {dialog->labelText(QFileDialog::Accept), dialog->fileMode(), dialog->testOption(QFileDialog::ShowDirsOnly)};
        // Typed into the name field: the dialog's folder view fills in the background and its
        // selection may still follow the starting folder.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // This is the name field's object name in Qt's own widget dialog; a dialog drawn by the
        // platform has no such child.
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(folder.string()));
        // QFileDialog's accept is protected, so it is called by name through the meta-object
        // system.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    poll->start();
}

// The visible labels and buttons under `root` whose text holds a pictograph, which only a colour
// emoji font draws (anything else shows a box): controls take theme icons instead.
std::vector<std::string> pictographs(const QWidget& root)
{
    // Gives one entry for each offending widget, so a caller can compare with an empty list and a
    // failure prints which controls are wrong. The root widget itself is not examined, only its
    // descendants.
    std::vector<std::string> found;
    for (const auto* widget : root.findChildren<QWidget*>()) {
        // A widget inside a hidden parent also counts as not visible, so closed panels are left
        // out.
        if (!widget->isVisible()) continue;
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
        // Code points above U+FFFF take two QChars in a QString, so the text is converted before
        // the range check. U+1F4C1, for example, is stored as D83D DCC1, and neither half lies in
        // the range. A check mark such as U+2713 lies below the range and passes.
        for (const auto character : text.toUcs4())
            if (character >= 0x1F000 && character <= 0x1FAFF) {
                // The object name goes in front of the text because the text alone may not say
                // which control it is. The break keeps a text with several pictographs to one
                // entry.
                found.push_back(widget->objectName().toStdString() + ": " + text.toStdString());
                break;
            }
    }
    return found;
}

// The suite's window is the root view's: nobody is signed in before a test, and each test makes the
// session and the runtime it needs.
class FirstUseWindow : public TestSupport::SignedInWindowTest {
protected:
    // Set in the constructor because googletest constructs the fixture before it calls SetUp, so
    // the base class's SetUp already finds these choices.
    FirstUseWindow()
    {
        settings.signedIn = false;
        settings.runtime = Runtime::fakeOllama;
    }
    // This static function hides the base class's one, so the base has to be called by name. It
    // goes first because serving chat runs needs the suite's backend to be there.
    static void SetUpTestSuite()
    {
        SignedInWindowTest::SetUpTestSuite();
        serveChatRuns();
    }

    // The base goes first because the work folder lies inside the test's own temporary folder. The
    // folder is really created, since the dialogs and the runtime are given its path as an
    // existing directory.
    void SetUp() override
    {
        SignedInWindowTest::SetUp();
        std::filesystem::create_directories(work());
    }
    // The process's local runtime, its local model server at `ollamaURL`, its data key in `secrets`.
    void makeRuntime(const std::string& ollamaURL,
                     std::shared_ptr<DesktopCore::SecretStore> secrets = std::make_shared<DesktopCore::InMemorySecretStore>())
    {
        // Running commands are ended before the host that owns them goes away.
        if (runtime && runtime->commands()) runtime->commands()->shutdown();
        // Reset before the new host is made: a plain assignment would construct the second host
        // while the first still had the same data directory open.
        runtime.reset();
        RuntimeHost::Options options;
        // The default argument makes a fresh in-memory store at each call, so a data key kept
        // there does not outlive its runtime. A test that restarts the runtime over the same data
        // has to pass a store whose contents last.
        options.secrets = std::move(secrets);
        options.keychainService = "test.korvane.first-use";
        // The directory is the same at each call within a test, so a second runtime finds the data
        // the first one left.
        options.dataDirectory = folder.path() / "data";
        // A fixed environment in place of the one the tests run in: programs come from the two
        // system directories and the home directory is the test's folder, so the result does not
        // depend on the machine's user.
        options.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", folder.path().string()}};
        options.readLoginShellPath = false;
        options.ollamaURL = ollamaURL;
        runtime = std::make_unique<RuntimeHost>(std::move(options));
    }
    // The root view was given the session, the runtime, the texts and the defaults, so it has to
    // be gone before the base class takes those down.
    void TearDown() override
    {
        closeRoot();
        SignedInWindowTest::TearDown();
    }

    // Only builds the path; SetUp creates the directory. Its last part, "lessen", is also the text
    // the place button is expected to show.
    std::filesystem::path work() const { return folder.path() / "lessen"; }

    // The session against the served backend; its sign-ins go to `store` when given; its listeners
    // read every `pollInterval`.
    void makeSession(std::shared_ptr<DesktopCore::SecretStore> store = nullptr,
                     std::chrono::milliseconds pollInterval = std::chrono::milliseconds(50))
    {
        // Makes a new client and a new session at each call, replacing the earlier ones. A window
        // made over the earlier session has to be closed first, because the root view is given
        // that session by reference.
        auto client = CloudBackend::RestSettings::forLocalServer(
            backend().server->address(), backend().local->options().projectID, backend().local->options().storageBucket);
        client.pollInterval = pollInterval;
        // Without a store from the caller this sets a null pointer. The store has to be in the
        // settings before the backend is created from them in the next statement.
        client.sessionStore = std::move(store);
        rest = CloudBackend::RestBackend::create(client);
        session = std::make_unique<DesktopSession>(backend().sessionServices(rest, defaults.defaults()));
        // The binding belongs to one session object, so it is made again after each replacement.
        bindSettingsToSession();
    }

    // The root view as the application shows it, under the menu bar, on the sign-in screen.
    RootView& showRoot(RootView::Content awaited = RootView::Content::login)
    {
        // One window at a time: the earlier frame and its root view are destroyed before new ones
        // are made. Both the session and, where a test wants one, the runtime have to exist by
        // now.
        closeRoot();
        // The frame is the only owner here; the layout, the root view and the menu bar are its
        // children and go with it.
        frame = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(frame.get());
        layout->setContentsMargins(0, 0, 0, 0);
        root = new RootView(*session, runtime.get(), *l10n, defaults.defaults(), NativeBrand::school, {}, frame.get());
        layout->addWidget(root);
        layout->setMenuBar(new AppMenuBar(*l10n, frame.get()));
        frame->resize(1300, 820);
        frame->show();
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return nothing.
        // A session that is already signed in opens on the workspace, so the caller then has to
        // pass that as the awaited content.
        EXPECT_TRUE(spinUntil([&] { return root->content() == awaited; }));
        return *root;
    }
    void closeRoot()
    {
        // Destroying the frame destroys the root view, and the QPointer becomes null by itself.
        // Calling this twice does no harm, which the tests use: several close the window
        // themselves and TearDown does it again. The events already queued are then delivered
        // before the next step.
        frame.reset();
        QApplication::processEvents();
    }

    void signIn() { ASSERT_TRUE(SignedInWindowTest::signIn(TestSupport::demoTeacher)); }

    // Signed in through the root view, the workspace loaded.
    WorkspaceWindow& signedInWindow(std::chrono::milliseconds pollInterval = std::chrono::milliseconds(50))
    {
        // The order is fixed: the root view needs a session to be constructed, and the sign-in is
        // made with the window already on its sign-in screen, so the change to the workspace is
        // part of what is exercised.
        makeSession(nullptr, pollInterval);
        showRoot();
        signIn();
        // The main window and the workspace window in it appear some time after the sign-in, so
        // both pointers are checked at each poll before they are used.
        EXPECT_TRUE(spinUntil([&] { return root->mainWindow() && root->mainWindow()->workspaceWindow(); }));
        auto* window = root->mainWindow()->workspaceWindow();
        // Returning only once the chats are loaded keeps a test from taking a list that is still
        // empty for the account's real one.
        EXPECT_TRUE(spinUntil([&] { return window->workspace().chats().loaded(); }));
        return *window;
    }

    // The first start's welcome approves the work folder, then closes.
    void approveWorkInTheWelcome(WorkspaceWindow& shown)
    {
        // A failed ASSERT leaves only this helper, so the tests call it inside
        // ASSERT_NO_FATAL_FAILURE to stop as well. It needs a welcome that is already there, and
        // so a test that has not marked the onboarding as completed.
        auto* welcome = shown.findChild<OnboardingSheet*>();
        ASSERT_NE(welcome, nullptr);
        // The Add button stands in a section that is folded at first, so the section is opened
        // before the button is clicked.
        QTest::mouseClick(welcome->findChild<QToolButton*>(QStringLiteral("onboardingFolders")), Qt::LeftButton);
        answerFolderDialog(work());
        QTest::mouseClick(welcome->findChild<QPushButton*>(QStringLiteral("onboardingAddFolder")), Qt::LeftButton);
        // The approval is awaited on the runtime, not on the sheet, so the folder is really the
        // default root before the welcome closes.
        ASSERT_TRUE(spinUntil([&] { return runtime->defaultRoot().has_value(); }));
        QTest::mouseClick(welcome->findChild<QPushButton*>(QStringLiteral("onboardingClose")), Qt::LeftButton);
    }

    // Types a prompt into the composer and sends it with Return; gives back the composer's editor.
    static ComposerTextView* type(WorkspaceWindow& shown, const char* prompt)
    {
        // Real key events go to the editor, so the composer's own handling of Return sends the
        // prompt. The editor has to have the focus first; it is handed back for a test that types
        // a second prompt.
        auto* editor = shown.composer()->view().editor();
        editor->setFocus();
        QTest::keyClicks(editor, prompt);
        QTest::keyClick(editor, Qt::Key_Return);
        return editor;
    }

    static QImage grab(QWidget& shown, const char* name)
    {
        return TestSupport::grab(shown, name, std::chrono::milliseconds(100));
    }

    // Owns everything on screen. The root pointer below only watches, so after closeRoot it is
    // null and does not dangle.
    std::unique_ptr<QWidget> frame;
    QPointer<RootView> root;
};

// Follows one account through the window: none before the sign-in, the session's own after it,
// none again after signing out. The runtime is not told directly by the test, so these changes
// come from the root view reacting to the session.
TEST_F(FirstUseWindow, TheRuntimeFollowsTheSignedInAccountAndLeavesItAtSignOut)
{
    makeSession();
    showRoot();
    EXPECT_FALSE(runtime->account()) << "nobody is signed in yet";
    signIn();
    // The account is compared only once the workspace exists, since the sign-in itself finishes
    // earlier than the window built for it.
    ASSERT_TRUE(spinUntil([&] { return root->mainWindow() && root->mainWindow()->workspace(); }));
    const auto& context = *session->context();
    EXPECT_EQ(runtime->account(), (DesktopAgent::AccountScope{context.uid, context.tenant.tenant, "production"}));
    // The call passes its own completion callback, so the test goes on after the sign-out has been
    // reported and then waits separately for the window to follow.
    ASSERT_TRUE(finish([this](auto done) { session->signOut(done); }));
    EXPECT_TRUE(spinUntil([&] { return root->content() == RootView::Content::login; }));
    EXPECT_FALSE(runtime->account()) << "the signed-out window keeps no account's folders or commands";
}

// Three folder dialogs are answered in turn: the root of the disk, which is refused, the work
// folder, which becomes the default root, and a second folder from the place picker, which is
// added and chosen. Each step checks the runtime as well as the text on screen.
TEST_F(FirstUseWindow, AFolderIsApprovedInTheWelcomeAndInThePlacePicker)
{
    auto& shown = signedInWindow();
    // The welcome of a first start: its folder section adds the work folder.
    OnboardingSheet* welcome = nullptr;
    // The pointer is assigned inside the condition, so the sheet found by the last poll is the one
    // used afterwards.
    ASSERT_TRUE(spinUntil([&] { return (welcome = shown.findChild<OnboardingSheet*>()) && welcome->isVisible(); }));
    auto* disclosure = welcome->findChild<QToolButton*>(QStringLiteral("onboardingFolders"));
    ASSERT_NE(disclosure, nullptr);
    QTest::mouseClick(disclosure, Qt::LeftButton);
    auto* add = welcome->findChild<QPushButton*>(QStringLiteral("onboardingAddFolder"));
    ASSERT_NE(add, nullptr);
    // The whole disk is refused: the refusal stands under the button, in red and a size below the welcome.
    answerFolderDialog("/");
    QTest::mouseClick(add, Qt::LeftButton);
    QLabel* refusal = nullptr;
    // The label is found by its exact sentence and kept, because the same label is examined again
    // after a folder has been approved.
    ASSERT_TRUE(spinUntil([&] {
        for (auto* label : welcome->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == QStringLiteral("Kies een map, niet de hele schijf.")) refusal = label;
        return refusal != nullptr;
    }));
    // The refusal must also have had no effect: no root was set along the way.
    EXPECT_FALSE(runtime->defaultRoot().has_value());
    const auto refused = grab(*welcome, "korvane-first-use-welcome-refused.png");
    // The label's position is translated to the sheet's coordinates, since the picture was taken
    // of the whole sheet.
    const QRect refusalBox(refusal->mapTo(welcome, QPoint()), refusal->size());
    // A pixel counts when its red exceeds its green by more than 80: (200, 60, 60) counts, any
    // grey does not. Only more than ten are asked for, because letters cover little of the box and
    // their edges are blended with the background.
    EXPECT_GT(TestSupport::countPixels(refused, refusalBox, [](const QColor& pixel) { return pixel.red() > pixel.green() + 80; }), 10)
        << "the refusal in red";
    auto* welcomeText = TestSupport::widgetWithText<QLabel>(*welcome, QString::fromStdString(l10n->text("DESKTOP_PREMIUM.WELCOME")));
    ASSERT_NE(welcomeText, nullptr);
    EXPECT_LT(refusal->fontInfo().pixelSize(), welcomeText->fontInfo().pixelSize()) << "in the callout size";
    answerFolderDialog(work());
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return runtime->defaultRoot().has_value(); }));
    EXPECT_FALSE(refusal->isVisible()) << "an approved folder clears the refusal";
    // The runtime keeps the resolved path, so the expected one is resolved too; the temporary
    // folder may be reached through a symbolic link.
    EXPECT_EQ(std::filesystem::path(*runtime->defaultRoot()), std::filesystem::canonical(work()));
    for (auto* label : welcome->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->isVisible() && label->text() == QString::fromStdString(l10n->text("DESKTOP_COMMAND_PALETTE.WORKSPACE_ERROR")))
            << "no refusal is shown";
    }
    grab(*welcome, "korvane-first-use-welcome.png");
    QTest::mouseClick(welcome->findChild<QPushButton*>(QStringLiteral("onboardingClose")), Qt::LeftButton);

    // The start screen's place button names the approved folder.
    ASSERT_TRUE(spinUntil([&] { return shown.findChild<StartView*>() != nullptr; }));
    auto* placeButton = shown.findChild<StartView*>()->placePicker()->placeButton();
    EXPECT_EQ(placeButton->text(), QStringLiteral("lessen"));
    EXPECT_NE(placeButton->text(), QString::fromStdString(l10n->text("DESKTOP_SIDEBAR.NO_FOLDER")));

    // "Add folder…" in the place picker approves a second folder and chooses it.
    const auto second = folder.path() / "projecten";
    // Created before the dialog is answered, because the dialog accepts only a folder that exists.
    std::filesystem::create_directories(second);
    auto* menu = placeButton->menu();
    // Emitted by hand, so whatever the menu does on opening is done without showing the popup. The
    // action is looked up after it.
    Q_EMIT menu->aboutToShow();
    QAction* addFolder = nullptr;
    for (auto* action : menu->actions())
        if (action->text() == QString::fromStdString(l10n->text("DESKTOP_NEW_CHAT.ADD_FOLDER"))) addFolder = action;
    ASSERT_NE(addFolder, nullptr);
    const auto seen = std::make_shared<FolderDialogSeen>();
    answerFolderDialog(second, seen);
    addFolder->trigger();
    // Two roots: the work folder from the welcome and this one, so adding a folder does not
    // replace the first.
    ASSERT_TRUE(spinUntil([&] { return runtime->allowedRoots().size() == 2; })) << shown.workspace().notice().value_or("");
    // The notice is dereferenced in the failure message only; googletest evaluates that part just
    // when the check fails, and then there is a notice.
    EXPECT_FALSE(shown.workspace().notice().has_value()) << *shown.workspace().notice();
    EXPECT_EQ(placeButton->text(), QStringLiteral("projecten"));
    // The panel chooses one folder, its confirm button carrying the action's words without the ellipsis.
    ASSERT_NE(l10n->text("DESKTOP_NEW_CHAT.ADD_FOLDER").find("\u2026"), std::string::npos);
    // The expected text is the menu action's own with the ellipsis taken out, so "Add folder…"
    // becomes "Add folder" and the check holds in whichever language the texts are loaded.
    EXPECT_EQ(seen->confirm.toStdString(), QString::fromStdString(l10n->text("DESKTOP_NEW_CHAT.ADD_FOLDER")).remove(QChar(0x2026)).toStdString());
    EXPECT_EQ(seen->mode, QFileDialog::Directory);
    EXPECT_TRUE(seen->onlyFolders);
    grab(shown, "korvane-first-use-start.png");
}

// Without an account the approval is cancelled: the welcome says so in the system's words and
// leaves the place of new chats alone.
TEST_F(FirstUseWindow, AFolderApprovedWithoutAnAccountIsToldAsCancelled)
{
    auto& shown = signedInWindow();
    OnboardingSheet* welcome = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (welcome = shown.findChild<OnboardingSheet*>()) && welcome->isVisible(); }));
    QTest::mouseClick(welcome->findChild<QToolButton*>(QStringLiteral("onboardingFolders")), Qt::LeftButton);
    // The account is taken from the runtime alone while the session stays signed in, so the
    // welcome is still on screen when the approval meets a runtime without an account. This has to
    // happen before the dialog is answered.
    runtime->clearAccount();
    answerFolderDialog(work());
    QTest::mouseClick(welcome->findChild<QPushButton*>(QStringLiteral("onboardingAddFolder")), Qt::LeftButton);
    // The expected words are taken from the standard library instead of being written out, because
    // their wording depends on the platform. The next check guards against an empty text, which
    // could match a label that says nothing.
    const auto cancelled = QString::fromStdString(std::make_error_code(std::errc::operation_canceled).message());
    ASSERT_FALSE(cancelled.isEmpty());
    EXPECT_TRUE(spinUntil([&] { return TestSupport::widgetWithText<QLabel>(*welcome, cancelled) != nullptr; }));
    EXPECT_FALSE(runtime->defaultRoot().has_value());
    QTest::mouseClick(welcome->findChild<QPushButton*>(QStringLiteral("onboardingClose")), Qt::LeftButton);
}

// A whole run through the window: the scripted model lists the folder, reads a file, edits it and
// asks for a command, the person approves that command, and the edit is then reverted in the
// Changes panel. The files on disk are compared, not just what the window says.
TEST_F(FirstUseWindow, ALocalModelListsAndChangesAFileTheCommandIsApprovedAndTheChangeReverted)
{
    // The temporary stream is destroyed at the end of this statement, so the text is written and
    // the file closed before the run can read it.
    std::ofstream(work() / "notities.txt") << "oude regel\n";
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        // Sorted out first, because a title request is no part of the tool sequence: with no tool
        // results in it, it would be answered with the first tool call.
        if (request.body.find("Give a short title") != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({answer("Notities")});
        // The number of tool results in the request tells how far the run is, so the handler needs
        // no state of its own. The counts 0, 1, 2 and 3 give the listing, the reading, the edit
        // and the command; with the fourth result the model gives its closing answer.
        switch (toolResults(request.body)) {
        case 0: return TestSupport::FakeOllamaReply::stream({toolCall("ls", DesktopCore::JSONValue::object({{"path", "/"}}))});
        case 1:
            return TestSupport::FakeOllamaReply::stream(
                {toolCall("read_file", DesktopCore::JSONValue::object({{"file_path", "/notities.txt"}}))});
        // The edit comes after a request for the file's contents, and its old text has to match
        // what is in the file.
        case 2:
            return TestSupport::FakeOllamaReply::stream({toolCall(
                "edit_file", DesktopCore::JSONValue::object(
                                 {{"file_path", "/notities.txt"}, {"old_string", "oude regel"}, {"new_string", "nieuwe regel"}}))});
        // The copy is made after the edit, so its contents later show that the command ran on the
        // changed file.
        case 3:
            return TestSupport::FakeOllamaReply::stream({toolCall(
                "run_local_command",
                DesktopCore::JSONValue::object({{"command", "cp notities.txt kopie.txt"}, {"purpose", "Een kopie maken."}}))});
        default: return TestSupport::FakeOllamaReply::stream({answer("Aangepast en gekopieerd.")});
        }
    });
    auto& shown = signedInWindow();
    ASSERT_NO_FATAL_FAILURE(approveWorkInTheWelcome(shown));

    // A prompt typed on the start screen runs on the local model in the approved folder.
    shown.workspace().setModelChoice(DesktopModel::local("qwen3:8b"), std::nullopt);
    type(shown, "Verbeter mijn notities");
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; })) << shown.workspace().notice().value_or("");
    auto* screen = shown.chatScreen();

    // The command waits for the person on its card; allowing it lets the run finish.
    ASSERT_TRUE(spinUntil([&] { return screen->approvalCards().size() == 1; }))
        << shown.coordinator()->lastError().value_or("") << " / " << shown.workspace().notice().value_or("");
    auto* card = screen->approvalCards().front();
    ASSERT_NE(card->commandLabel(), nullptr);
    // The card has to show the command word for word, since this is what the person agrees to.
    EXPECT_EQ(card->commandLabel()->text(), "cp notities.txt kopie.txt");
    grab(shown, "korvane-first-use-approval.png");
    QTest::mouseClick(card->primaryButton(), Qt::LeftButton);
    // Both conditions are needed: the stored message may be finished while the coordinator is
    // still winding the run up, and the steps below need a run that has ended.
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "afgerond" && !shown.coordinator()->isBusy(screen->chatId());
    })) << shown.coordinator()->lastError().value_or("");
    EXPECT_EQ(screen->store().messages().back().response, "Aangepast en gekopieerd.");

    // The listing the model got names the file; the file and its copy carry the change.
    const auto requests = ollama().requests("api/chat");
    // Asking for at least one tool result leaves out the requests made before any tool ran.
    EXPECT_TRUE(std::ranges::any_of(requests, [](const auto& request) {
        return toolResults(request.body) >= 1 && request.body.find("notities.txt") != std::string::npos;
    })) << "the folder's listing reached the model";
    // The edit replaced only the words, so the newline written at the start is still there. On
    // failure the last request to the model is printed, which holds the tool results it was given.
    EXPECT_EQ(contents(work() / "notities.txt"), "nieuwe regel\n") << (requests.empty() ? std::string() : requests.back().body);
    EXPECT_EQ(contents(work() / "kopie.txt"), "nieuwe regel\n") << "the approved command ran in the folder";

    // The Changes panel lists the edit; reverting it restores the file.
    auto* toolbar = shown.inspector().toolbar();
    ASSERT_TRUE(toolbar->panelSwitch(InspectorPanel::changes)->isVisible());
    QTest::mouseClick(toolbar->panelSwitch(InspectorPanel::changes), Qt::LeftButton);
    ChangesPanelHost* host = nullptr;
    // The host is looked up again at each poll because the panel is built after the click. A model
    // that is still loading or has no result yet counts as not ready, so an empty list is not
    // taken for the answer.
    ASSERT_TRUE(spinUntil([&] {
        host = shown.inspector().column()->findChild<ChangesPanelHost*>();
        const auto* model = host ? host->model() : nullptr;
        if (!model || model->loading() || !model->result()) return false;
        return std::ranges::any_of(model->filteredFiles(),
                                   [](const auto& file) { return file.path.find("notities.txt") != std::string::npos; });
    }));
    grab(shown, "korvane-first-use-changes.png");
    auto* panel = shown.inspector().column()->findChild<ChangesPanel*>();
    ASSERT_NE(panel, nullptr);
    panel->confirmRevertAll();
    // Judged on the file itself, polled because the revert may take a moment. The approved
    // command's copy is not part of this check.
    EXPECT_TRUE(spinUntil([&] { return contents(work() / "notities.txt") == "oude regel\n"; })) << contents(work() / "notities.txt");
}

// The answer is made slow enough to be interrupted: sixty pieces at 100 ms each take about six
// seconds. The shortcut is pressed once text has arrived, and the stored turn has to end as
// stopped and without the last piece.
TEST_F(FirstUseWindow, CtrlPeriodStopsTheRunningChat)
{
    // A long answer, one piece at a time, that the person stops with the keys.
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find("Give a short title") != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({answer("Lang verhaal")});
        std::vector<std::string> lines;
        for (int i = 0; i < 60; ++i)
            lines.push_back(DesktopCore::JSONValue::object(
                                {{"message", DesktopCore::JSONValue::object({{"role", "assistant"}, {"content", "woord" + std::to_string(i) + " "}})},
                                 {"done", false}})
                                .jsonString());
        // The closing line of the stream; a run that is stopped in time does not get this far.
        lines.push_back(answer(""));
        auto reply = TestSupport::FakeOllamaReply::stream(std::move(lines));
        reply.lineDelay = std::chrono::milliseconds(100);
        return reply;
    });
    (void)defaults.defaults()->set(Onboarding::completedKey, DesktopCore::JSONValue(true));
    auto& shown = signedInWindow();
    shown.workspace().setModelChoice(DesktopModel::local("qwen3:8b"), std::nullopt);
    // A shortcut goes to the active window, so the frame is activated before the keys are sent.
    frame->activateWindow();
    type(shown, "Vertel een lang verhaal");
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; })) << shown.workspace().notice().value_or("");
    const auto chatId = shown.chatScreen()->chatId();
    // All three are awaited: the coordinator has a live run, some text has arrived, and the
    // composer shows the chat as running. Stopping earlier would not show that a started answer
    // can be cut short.
    ASSERT_TRUE(spinUntil([&] {
        const auto* live = shown.coordinator()->liveRun(chatId);
        return live && !live->turn.text.empty() && shown.composer()->view().running();
    })) << "the answer starts streaming";
    QTest::qWait(200); // the menu follows the running chat

    // Sent to the native window instead of to the editor, so the key goes through the window's
    // shortcut handling as a real press does.
    QTest::keyClick(frame->windowHandle(), Qt::Key_Period, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = shown.chatScreen()->store().messages();
        return !messages.empty() && messages.back().status == "gestopt";
    })) << "Ctrl+. stops the run";
    // The pieces run from woord0 to woord59, so the absence of the last one shows that the answer
    // was cut short and did not finish on its own.
    EXPECT_EQ(shown.chatScreen()->store().messages().back().response.find("woord59"), std::string::npos);
}

// Watches the last row of the timeline while it passes from streamed text to stored message, first
// for an answer that finishes and then for one that is stopped. A flag set during the polling
// catches any moment at which the text was gone, which a check at the end would miss.
TEST_F(FirstUseWindow, ACloudAnswerShowsAsItStreamsAndStaysUntilItsStoredMessageReplacesIt)
{
    // The relay's model answers word by word; a second prompt gets a long answer the person stops.
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find("Give a short title") != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({answer("Planten")});
        // Recognised by the second prompt's words, which are in no request of the first turn.
        const bool longAnswer = request.body.find("Vertel meer") != std::string::npos;
        std::vector<std::string> lines;
        // Six pieces at 120 ms take less than a second, eighty take well over nine, which leaves
        // time to stop the second answer halfway.
        for (int i = 0; i < (longAnswer ? 80 : 6); ++i)
            lines.push_back(DesktopCore::JSONValue::object(
                                {{"message", DesktopCore::JSONValue::object({{"role", "assistant"}, {"content", "deel" + std::to_string(i) + " "}})},
                                 {"done", false}})
                                .jsonString());
        lines.push_back(answer(""));
        auto reply = TestSupport::FakeOllamaReply::stream(std::move(lines));
        reply.lineDelay = std::chrono::milliseconds(120);
        return reply;
    });
    (void)defaults.defaults()->set(Onboarding::completedKey, DesktopCore::JSONValue(true));
    // Listeners that would read again only after an hour: whatever shows in time came from the
    // stream or from a read the run's end asked for.
    auto& shown = signedInWindow(std::chrono::hours(1));
    // Filled in by hand and not through DesktopModel::local, so the run takes the cloud route,
    // although the text still comes from the fake server.
    DesktopModel cloud;
    cloud.identifier = "claude-sonnet-4";
    cloud.label = "Claude Sonnet 4";
    cloud.provider = "Anthropic";
    shown.workspace().setModelChoice(cloud, std::nullopt);
    auto* editor = type(shown, "Hoe groeien planten?");
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; })) << shown.workspace().notice().value_or("");
    auto* screen = shown.chatScreen();
    const auto chatId = screen->chatId();
    // Returns a copy of the last row, or nothing while the timeline is empty. A copy stays usable
    // after the model changes again, as it may at the next refresh.
    const auto shownAnswer = [&]() -> std::optional<TimelineModel::Row> {
        auto& model = screen->timelineModel();
        if (model.rowCount() == 0) return std::nullopt;
        return model.row(model.rowCount() - 1);
    };

    // Part of the answer shows while the model still writes, under the prompt.
    ASSERT_TRUE(spinUntil([&] {
        screen->refreshNow();
        const auto row = shownAnswer();
        // The streaming flag, the beginning of the text and a coordinator that is still busy
        // together show that the row is a live one; text alone could also come from a finished
        // message.
        return row && row->streaming && row->message().response.starts_with("deel0 deel1") &&
               shown.coordinator()->isBusy(chatId);
    })) << "the streamed text shows as it arrives";
    EXPECT_EQ(shownAnswer()->message().prompt, "Hoe groeien planten?");
    grab(*frame, "korvane-first-use-cloud-streaming.png");

    // Once the model is done the whole answer stays in view, and the stored message follows at once.
    const std::string whole = "deel0 deel1 deel2 deel3 deel4 deel5 ";
    // Set inside the condition and not cleared there, so a single poll without the text is enough
    // to fail the check after the loop.
    bool gap = false;
    ASSERT_TRUE(spinUntil([&] {
        // Refreshed before looking, because the screen collects its updates and would otherwise
        // show an older state than the one being tested.
        screen->refreshNow();
        const auto row = shownAnswer();
        if (!row || !row->message().response.starts_with("deel0")) gap = true;
        const auto& stored = screen->store().messages();
        return !stored.empty() && stored.back().status == "afgerond";
    })) << "the stored answer is read when the run has stored it";
    EXPECT_FALSE(gap) << "the answer never left the screen";
    // The last poll stopped as soon as the store had the message, so the row is refreshed once
    // more before it is compared with what is stored. Each piece ends in a space, and so does the
    // expected text.
    screen->refreshNow();
    EXPECT_EQ(screen->store().messages().back().response, whole);
    ASSERT_TRUE(shownAnswer());
    EXPECT_FALSE(shownAnswer()->streaming);
    EXPECT_EQ(shownAnswer()->message().response, whole);
    grab(*frame, "korvane-first-use-cloud-answered.png");
    EXPECT_EQ(pictographs(*frame), std::vector<std::string>{}) << "the window's controls show icons, not emoji";
    // The sidebar lists the new chat without waiting for its query's next read.
    EXPECT_TRUE(spinUntil([&] {
        return std::ranges::any_of(shown.workspace().chats().allChats(), [&](const auto& chat) { return chat.id == chatId; });
    })) << "the new chat is in the sidebar";

    // A stopped answer keeps the part that came, on screen and stored.
    QTest::keyClicks(editor, "Vertel meer");
    // Sent in the chat that is already open, with the editor of the first prompt, so this becomes
    // the second turn of the same chat.
    QTest::keyClick(editor, Qt::Key_Return);
    // Stopped once that part is on screen: the screen's coalesced updates may trail the run under load.
    ASSERT_TRUE(spinUntil([&] {
        screen->refreshNow();
        const auto* live = shown.coordinator()->liveRun(chatId);
        const auto row = shownAnswer();
        return live && live->turn.text.starts_with("deel0 deel1 deel2") && row &&
               row->message().response.starts_with("deel0 deel1 deel2");
    }));
    // From here the test plays the person who stops the run; the next loop waits until the store
    // has it as stopped.
    shown.coordinator()->stop(chatId, "user");
    std::string partial;
    // Cleared for the second turn, so that the check below speaks only about the stopped answer.
    gap = false;
    ASSERT_TRUE(spinUntil([&] {
        screen->refreshNow();
        const auto row = shownAnswer();
        if (!row || !row->message().response.starts_with("deel0 deel1 deel2")) gap = true;
        else partial = row->message().response;
        const auto& stored = screen->store().messages();
        // Two messages: the finished turn and the stopped one. Without the count, the last message
        // could still be that of the first turn.
        return stored.size() == 2 && stored.back().status == "gestopt";
    }));
    EXPECT_FALSE(gap) << "the partial answer never disappears";
    screen->refreshNow();
    EXPECT_EQ(shownAnswer()->message().response, screen->store().messages().back().response);
    // The first 17 characters are "deel0 deel1 deel2", five for each piece and two spaces. Only
    // these are compared, because the text on screen at the last poll and the stored text may end
    // at different pieces.
    EXPECT_TRUE(screen->store().messages().back().response.starts_with(partial.substr(0, 17)));
}

TEST_F(FirstUseWindow, AsRootTheBrowserPanelIsRefusedAndTheWindowStays)
{
    // The refusal depends on the effective user, so for any other user the test is skipped and not
    // counted as passed.
    if (::geteuid() != 0) GTEST_SKIP() << "the web engine refuses to start only as root";
    // As a person starts it: the engine's sandbox on.
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    // The flags variable can carry a switch that turns the sandbox off as well, so both variables
    // are cleared, and that before the window is made.
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest&) {
        return TestSupport::FakeOllamaReply::stream({answer("Hallo.")});
    });
    (void)defaults.defaults()->set(Onboarding::completedKey, DesktopCore::JSONValue(true));
    auto& shown = signedInWindow();
    shown.workspace().setModelChoice(DesktopModel::local("qwen3:8b"), std::nullopt);
    type(shown, "Hallo");
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; })) << shown.workspace().notice().value_or("");
    const auto chatId = shown.chatScreen()->chatId();

    // The browser tab says why it stays empty; opening a page says so too.
    QTest::mouseClick(shown.inspector().toolbar()->panelSwitch(InspectorPanel::browser), Qt::LeftButton);
    const auto refusal = QString::fromStdString(l10n->text("DESKTOP_BROWSER.UNAVAILABLE_AS_ROOT"));
    // The reason is looked for in the inspector's column and has to be visible; a label that
    // merely exists would not tell the person anything.
    ASSERT_TRUE(spinUntil([&] {
        const auto labels = shown.inspector().column()->findChildren<QLabel*>();
        return std::ranges::any_of(labels, [&](const QLabel* label) { return label->isVisible() && label->text() == refusal; });
    }));
    EXPECT_FALSE(shown.inspector().hasBrowser());
    // Opening a page by another way than the tab meets the same refusal. The notice is compared at
    // once, without waiting, so it has to be set by the time the call returns.
    shown.inspector().openPage(chatId, "https://example.org/");
    EXPECT_EQ(shown.workspace().notice(), refusal.toStdString());
    EXPECT_FALSE(shown.inspector().hasBrowser());
    grab(*frame, "korvane-first-use-browser-refused.png");
    EXPECT_TRUE(shown.isVisible()) << "the window stays";
}

// Visits pages one after the other in the same window and looks at three things: the page's
// screen, the placeholder sentence and the composer. The same placeholder label is checked
// throughout, so it is looked up once.
TEST_F(FirstUseWindow, APageWhoseScreenNoLibraryRegisteredShowsNothingAndTakesNoPrompt)
{
    (void)defaults.defaults()->set(Onboarding::completedKey, DesktopCore::JSONValue(true));
    auto& shown = signedInWindow();
    using Kind = Destination::Kind;
    // The program registers these screens; this window has none of them.
    const Kind pages[] = {Kind::transcription, Kind::admin};
    auto* placeholder = shown.findChild<QLabel*>(QStringLiteral("detailPlaceholder"));
    ASSERT_NE(placeholder, nullptr);
    for (const auto kind : pages) {
        // A scoped enumeration is not printed as a number by itself, so it is cast; a failure then
        // names the page it happened on.
        SCOPED_TRACE(static_cast<int>(kind));
        shown.workspace().setDestination({kind, {}});
        // A guarded page first waits for its closed-mode check.
        ASSERT_TRUE(spinUntil([&] { return !shown.closedModeProgress()->isVisible(); }));
        // Checked after the closed-mode progress has gone, since during that check the page would
        // look just as empty.
        EXPECT_EQ(shown.detailView()->screen(), nullptr);
        EXPECT_FALSE(placeholder->isVisible()) << "no sentence of a page not yet available";
        EXPECT_FALSE(shown.composer()->isVisible()) << "no composer on the page";
    }
    grab(*frame, "korvane-first-use-unregistered-page.png");
    // Support is a place of its own, with no placeholder sentence and no prompt.
    shown.workspace().setDestination({Kind::support, {}});
    ASSERT_TRUE(spinUntil([&] { return shown.supportScreen() && shown.supportScreen()->isVisible(); }));
    EXPECT_FALSE(placeholder->isVisible());
    EXPECT_FALSE(shown.composer()->isVisible());
    // The local projects and the file manager are pages of their own now.
    shown.workspace().setDestination({Kind::projects, {}});
    QApplication::processEvents();
    EXPECT_FALSE(placeholder->isVisible());
    EXPECT_NE(shown.projectsScreen(), nullptr);
    EXPECT_FALSE(shown.composer()->isVisible()) << "no composer on the projects page";
    shown.workspace().setDestination({Kind::files, {}});
    // Awaited, unlike the projects page before it, because its screen appears only after a check
    // that finishes later.
    EXPECT_TRUE(spinUntil([&] { return shown.findChild<QWidget*>(QStringLiteral("filesScreen")) != nullptr; }))
        << "the file manager, once its closed-mode check allowed it";
    EXPECT_FALSE(placeholder->isVisible());
    // Back on the start screen the composer is there again, and empty.
    shown.workspace().setDestination({Kind::start, {}});
    EXPECT_TRUE(spinUntil([&] { return shown.composer()->isVisible(); }));
    // The composer was hidden on the pages in between, and nothing that happened there may have
    // been left in it.
    EXPECT_TRUE(shown.composer()->view().editor()->toPlainText().isEmpty());
}

// Runs the same prompt twice, against an address that refuses connections and against a server
// that drops the connection halfway, and compares the outcome in three places: the stored message,
// the status line and the window's notice.
TEST_F(FirstUseWindow, AModelServerFailureFailsTheRunWithItsErrorInRed)
{
    // A partial answer, then the connection drops.
    TestSupport::FakeOllamaReply broken = TestSupport::FakeOllamaReply::stream(
        {DesktopCore::JSONValue::object({{"message", DesktopCore::JSONValue::object({{"role", "assistant"}, {"content", "Eerst "}})},
                                         {"done", false}})
             .jsonString(),
         DesktopCore::JSONValue::object({{"message", DesktopCore::JSONValue::object({{"role", "assistant"}, {"content", "dit"}})},
                                         {"done", false}})
             .jsonString(),
         answer("")});
    // The reply has three lines and the connection closes after the second, so the closing line is
    // not sent and the run is left with the text of an unfinished answer.
    broken.closeAfterLines = 2;
    // Both fail the run as every other failure does: the answer is the run's error text, in red, and the
    // window's notice says it too.
    const struct {
        const char* name;
        bool reachable;
        // Only the beginning is compared, because the rest of the text can hold details of the
        // failure that differ between machines.
        std::string beginning;
    } cases[] = {
        {"no model server", false, "Deep Agent error: Ollama is niet bereikbaar"},
        // The broken connection's own failure, as the transport gave it.
        {"the answer broke off", true, "Deep Agent error: De verbinding met Ollama is mislukt ("},
    };
    (void)defaults.defaults()->set(Onboarding::completedKey, DesktopCore::JSONValue(true));
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The reply is captured by reference; it is declared outside the loop and so lasts as long
        // as both passes.
        ollama().respond("api/chat", [&broken](const TestSupport::FakeOllamaRequest& request) {
            if (request.body.find("Give a short title") != std::string::npos) return TestSupport::FakeOllamaReply::stream({answer("Titel")});
            return broken;
        });
        // Made before the window, which is given the runtime's pointer when it is built. The
        // earlier pass has closed its window by then, so none is left with a pointer to the
        // runtime replaced here.
        makeRuntime(test.reachable ? ollama().baseURL() : TestSupport::FakeOllamaServer::refusingBaseURL());
        auto& shown = signedInWindow();
        shown.workspace().setModelChoice(DesktopModel::local("qwen3:8b"), std::nullopt);
        type(shown, "Leg het uit");
        ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; })) << shown.workspace().notice().value_or("");
        auto* screen = shown.chatScreen();
        ASSERT_TRUE(spinUntil([&] {
            const auto& messages = screen->store().messages();
            return !messages.empty() && messages.back().status == "error";
        }));
        // Copied, because the same text is compared again with the notice after more events have
        // been processed.
        const std::string error = screen->store().messages().back().response;
        EXPECT_TRUE(error.starts_with(test.beginning)) << error;
        QLabel* line = nullptr;
        // The line's text is HTML, so the expected beginning is escaped in the same way before it
        // is searched for.
        ASSERT_TRUE(spinUntil([&] {
            for (auto* label : screen->findChildren<QLabel*>(QStringLiteral("statusLine")))
                if (label->isVisible() && label->text().contains(QString::fromStdString(test.beginning).toHtmlEscaped())) line = label;
            return line != nullptr;
        }));
        {
            const auto picture = grab(*frame, test.reachable ? "korvane-first-use-model-stopped.png" : "korvane-first-use-model-error-line.png");
            const QRect area(line->mapTo(frame.get(), QPoint()), line->size());
            int red = 0;
            // QRect's bottom and right are the last row and column inside the rectangle, hence the
            // inclusive bounds.
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor pixel = picture.pixelColor(x, y);
                    // A pixel counts when red is above 150 and both others are below 110: (200,
                    // 60, 60) counts, while white and grey do not. This finds the colour actually
                    // painted, whatever the palette says.
                    if (pixel.red() > 150 && pixel.green() < 110 && pixel.blue() < 110) ++red;
                }
            EXPECT_GT(red, 30) << "the line is painted red";
        }
        // The window's notice says it too, in the one look every notice has.
        ASSERT_TRUE(spinUntil([&] { return shown.workspace().notice() == error; })) << shown.workspace().notice().value_or("");
        auto* banner = shown.findChild<QLabel*>(QStringLiteral("noticeText"));
        ASSERT_NE(banner, nullptr);
        // The notice uses its parent's ordinary text colour, so an error is not red here as it is
        // in the answer.
        EXPECT_EQ(banner->palette().color(QPalette::WindowText), banner->parentWidget()->palette().color(QPalette::Text));
        grab(*frame, test.reachable ? "korvane-first-use-model-stopped.png" : "korvane-first-use-model-unreachable.png");
        // The notice stands where every notice stands, its gap above the bottom of the area it floats
        // over, even where the composer lies beneath it.
        auto* capsule = qobject_cast<NoticeBanner*>(banner->parentWidget());
        // The label lies inside the banner widget, and the banner's parent is the area it floats
        // over; positions are measured in that area from here on.
        ASSERT_NE(capsule, nullptr);
        auto* area = capsule->parentWidget();
        // The visible capsule can be smaller than its widget, so its own rectangle is translated
        // and not the widget's.
        const QRect noticeArea(capsule->mapTo(area, capsule->capsule().topLeft()), capsule->capsule().size());
        const QRect composerArea(shown.composer()->mapTo(area, QPoint()), shown.composer()->size());
        EXPECT_TRUE(noticeArea.intersects(composerArea)) << "the capsule lies over the composer";
        // The bottom of a QRect is its last row, so one more is taken off: in an area 800 high
        // with the capsule ending on row 779, the gap is 800 - 779 - 1 = 20.
        EXPECT_EQ(area->height() - noticeArea.bottom() - 1, NoticeBanner::bottomGap);
        EXPECT_TRUE(QRect(QPoint(), frame->size()).contains(QRect(capsule->mapTo(frame.get(), QPoint()), capsule->size())));
        // The window goes before the next pass replaces its runtime and session; signing out then
        // gives that pass a sign-in screen to start from.
        closeRoot();
        ASSERT_TRUE(finish([this](auto done) { session->signOut(done); }));
    }
}

// The model asks for a file that does not exist, then answers. The stored steps have to show the
// failed call, while the answer's work log shows its note as done.
TEST_F(FirstUseWindow, AFailedToolCallIsFailedInTheAnswersStepsAsInTheProgressPanel)
{
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find("Give a short title") != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({answer("Lezen")});
        // The first request holds no tool result and gets the call; the next one holds the failure
        // as its result and gets the closing answer.
        if (toolResults(request.body) == 0) {
            // The helper builds a message with only a call in it, so its JSON is parsed and a
            // sentence is added. The message is copied out, changed and put back, because a change
            // to the copy alone would not reach the reply.
            auto call = DesktopCore::JSONValue::parse(toolCall(
                "read_file", DesktopCore::JSONValue::object({{"file_path", "/bestaat-niet.txt"}})));
            // The model says what it is about to do, then calls the tool.
            auto message = *(*call)["message"];
            message.objectValue()->insertOrAssign("content", "Ik lees het bestand.");
            call->objectValue()->insertOrAssign("message", message);
            return TestSupport::FakeOllamaReply::stream({call->jsonString()});
        }
        return TestSupport::FakeOllamaReply::stream({answer("Het bestand bestaat niet.")});
    });
    auto& shown = signedInWindow();
    ASSERT_NO_FATAL_FAILURE(approveWorkInTheWelcome(shown));
    shown.workspace().setModelChoice(DesktopModel::local("qwen3:8b"), std::nullopt);
    type(shown, "Lees mijn bestand");
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; }));
    auto* screen = shown.chatScreen();
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "afgerond" && !shown.coordinator()->isBusy(screen->chatId());
    })) << shown.coordinator()->lastError().value_or("");
    const auto& steps = screen->store().messages().back().steps();
    ASSERT_TRUE(std::ranges::any_of(steps, [](const auto& step) {
        return step.kind == DesktopAgent::AgentTimelineStep::Kind::tool && step.status == DesktopAgent::AgentTimelineStep::Status::error;
    })) << "the progress panel's source says the call failed";

    // The answer's folded work log opens on the row of the note: the log knows two marks only, so
    // the finished turn's note is checked off, in the row's ordinary colour.
    QToolButton* title = nullptr;
    // The log is there only once the turn has been folded, so its title is awaited and has to be
    // visible before it is clicked.
    ASSERT_TRUE(spinUntil([&] { return (title = screen->findChild<QToolButton*>(QStringLiteral("workLogTitle"))) && title->isVisible(); }));
    title->click();
    QLabel* row = nullptr;
    // The rows exist only in the opened log and share a prefix in their object names, so they are
    // found by that and not by their text.
    ASSERT_TRUE(spinUntil([&] {
        for (auto* label : screen->findChildren<QLabel*>())
            if (label->objectName().startsWith(QStringLiteral("workLogRow-")) && label->isVisible()) row = label;
        return row != nullptr;
    }));
    EXPECT_EQ(row->property("symbol").toString(), QStringLiteral("checkmark.circle")) << row->text().toStdString();
    // Compared with the error tone computed from the row's own palette, so the check holds in a
    // light and in a dark appearance.
    EXPECT_NE(row->palette().color(QPalette::WindowText), Appearance::tone(Appearance::Tone::error, row->palette()))
        << "no red row of its own for a failed call";
    grab(*frame, "korvane-first-use-failed-step.png");
}

// The store's next write fails with one of two statuses, and the sign-in treats them differently:
// a keyring that is not available still lets the person in for this run with a notice, a keyring
// that refuses leaves the person signed out with an error.
TEST_F(FirstUseWindow, ASignInNoKeyringCanKeepLastsForThisRunAndIsToldOnce)
{
    const struct {
        const char* name;
        std::int32_t status;
        bool signedIn;
    } cases[] = {
        {"no Secret Service", DesktopCore::KeychainStatus::notAvailable, true},
        {"a Secret Service that refuses", DesktopCore::KeychainStatus::failed, false},
    };
    for (const auto& test : cases) {
        auto store = std::make_shared<DesktopCore::InMemorySecretStore>();
        // Set before the session gets the store, so the failure is in place when the sign-in is
        // written.
        store->failNextWrite(test.status);
        makeSession(store);
        showRoot();
        LoginTenant school;
        // The school is taken from the session's own list, which is there once the sign-in screen
        // shows, so the sign-in uses a complete entry and not one put together by hand.
        for (const auto& entry : session->tenants())
            if (entry.tenant == "demoschool") school = entry;
        ASSERT_TRUE(finish([&](auto done) { session->signInWithPassword("docent@demoschool.test", "demo-docent-2024", school, done); }));
        if (!test.signedIn) {
            EXPECT_EQ(session->phase(), DesktopSession::Phase::signedOut) << test.name;
            EXPECT_TRUE(session->errorMessage().has_value()) << test.name << ": a refusal stays an error";
            // The window is closed before the loop makes the next session in place of this one.
            closeRoot();
            continue;
        }
        ASSERT_EQ(session->phase(), DesktopSession::Phase::signedIn) << test.name << ": " << session->errorMessage().value_or("");
        ASSERT_TRUE(spinUntil([&] { return root->mainWindow() && root->mainWindow()->workspace(); })) << test.name;
        EXPECT_EQ(root->mainWindow()->workspace()->notice(), l10n->text("LOGIN.NOT_REMEMBERED")) << test.name;
        grab(*frame, "korvane-first-use-not-remembered.png");
        // A window made again for the same sign-in does not say it again.
        showRoot(RootView::Content::workspace);
        ASSERT_TRUE(spinUntil([&] { return root->mainWindow() && root->mainWindow()->workspace(); })) << test.name;
        EXPECT_NE(root->mainWindow()->workspace()->notice(), l10n->text("LOGIN.NOT_REMEMBERED")) << test.name;
        closeRoot();
        ASSERT_TRUE(finish([this](auto done) { session->signOut(done); }));
    }
}

// A desktop without Secret Service: every call finds none on the bus.
class AbsentKeyring final : public DesktopCore::SecretStore {
public:
    // Reports that no keyring is there, which is different from a keyring without the entry; the
    // fallback store can then go on to its file.
    std::expected<DesktopCore::Bytes, std::int32_t> read(std::string_view, std::string_view) override
    {
        return std::unexpected(DesktopCore::KeychainStatus::notAvailable);
    }
    std::int32_t write(std::string_view, std::string_view, std::string_view, std::span<const std::uint8_t>) override
    {
        return DesktopCore::KeychainStatus::notAvailable;
    }
    std::int32_t remove(std::string_view, std::string_view) override { return DesktopCore::KeychainStatus::notAvailable; }
};

// Goes through two runs of the application over the same folders. The first signs in and stores a
// project with a chat, the second has to find all of that without a sign-in. The keyring fails
// throughout, so the secrets file is the only thing that carries the keys across.
TEST_F(FirstUseWindow, WithoutKeyringARestartKeepsTheSignInTheLocalProjectAndItsChats)
{
    // What the application makes in each run: the keyring, which does not answer, and the file of its own.
    const auto secretsFile = folder.path() / "data" / "secrets.json";
    // Each call builds new store objects over the same file, so nothing can pass from the first
    // run to the second in memory.
    const auto secrets = [&] {
        return std::make_shared<DesktopCore::FallbackSecretStore>(std::make_shared<AbsentKeyring>(),
                                                                  std::make_shared<DesktopCore::FileSecretStore>(secretsFile));
    };
    // Takes the place of the runtime the fixture may have made, whose key was not kept in this
    // file.
    makeRuntime(ollama().baseURL(), secrets());
    EXPECT_FALSE(runtime->isVolatile()) << "the local data is sealed under a key kept in the file";
    makeSession(secrets());
    showRoot();
    signIn();
    ASSERT_TRUE(spinUntil([&] { return root->mainWindow() && root->mainWindow()->workspace(); }));
    const auto told = l10n->text("LOGIN.KEYS_IN_FILE", {{"path", secretsFile.string()}});
    EXPECT_EQ(root->mainWindow()->workspace()->notice(), told) << "where the keys are and how they move into a keyring";
    grab(*frame, "korvane-first-use-keys-in-file.png");
    struct stat status{};
    ASSERT_EQ(::stat(secretsFile.c_str(), &status), 0);
    // The mask drops the file type from the mode, so 0100600 becomes 0600: the owner may read and
    // write, nobody else has any right.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A local project with a local chat.
    const DesktopAgent::AccountScope scope{session->context()->uid, session->context()->tenant.tenant, "production"};
    // The folder is approved before the project is saved, since the project is given the path as
    // the runtime returned it.
    const auto approved = runtime->approveFolder(work());
    ASSERT_TRUE(approved);
    const auto project = DesktopAgent::LocalProjects(runtime->store()).saveProject(scope, std::nullopt, "Werkstuk", {*approved}, *approved, "");
    ASSERT_TRUE(project);
    // The chat is stored before it is put in the project, because the next call refers to it by
    // its identifier.
    ASSERT_TRUE(DesktopAgent::OfflineChats(runtime->store()).saveLocalChat(scope, "offline-opzet", {{"titel", DesktopCore::AnyValue("Opzet werkstuk")}}));
    ASSERT_TRUE(DesktopAgent::LocalProjects(runtime->store()).setChatProject(scope, "offline-opzet", project->id));

    // The restart: the window, the session and the runtime end; the next run makes them anew over the same folders.
    closeRoot();
    // Taken down from the user's side inwards: the window first, then the session, its backend,
    // the running commands and last the runtime, so that nothing is left using what has gone.
    session.reset();
    rest.reset();
    if (runtime->commands()) runtime->commands()->shutdown();
    runtime.reset();
    // The data directory is the one of the first run, and its contents can be opened again only
    // with the key the file kept.
    makeRuntime(ollama().baseURL(), secrets());
    EXPECT_FALSE(runtime->isVolatile());
    makeSession(secrets());
    auto& restarted = showRoot(RootView::Content::workspace);
    ASSERT_NE(restarted.mainWindow(), nullptr) << "still signed in";
    ASSERT_TRUE(spinUntil([&] { return restarted.mainWindow()->workspaceWindow() != nullptr; }));
    auto& shown = *restarted.mainWindow()->workspaceWindow();
    ASSERT_TRUE(spinUntil([&] { return shown.workspace().chats().loaded(); }));
    // The scope was copied before the restart, so this compares the new session with the first
    // run's account.
    EXPECT_EQ(session->context()->uid, scope.uid);
    const auto projects = DesktopAgent::LocalProjects(runtime->store()).projects(scope);
    ASSERT_TRUE(projects);
    ASSERT_EQ(projects->size(), 1u);
    EXPECT_EQ(projects->front().name, "Werkstuk");
    EXPECT_EQ(runtime->allowedRoots(), std::vector<std::string>{*approved});
    bool groupShown = false, chatShown = false;
    for (const auto& group : shown.workspace().chatGroups()) {
        // The chat counts only inside the project's own group; the same title elsewhere in the
        // sidebar would not show that the link between them was kept.
        if (group.label != "Werkstuk") continue;
        groupShown = true;
        for (const auto& chat : group.chats) chatShown = chatShown || chat.titel == "Opzet werkstuk";
    }
    EXPECT_TRUE(groupShown) << "the sidebar shows the local project";
    EXPECT_TRUE(chatShown) << "with its local chat";
    EXPECT_NE(shown.workspace().notice(), told) << "the file was told of once";
    grab(*frame, "korvane-first-use-restarted-without-keyring.png");
}

// A Secret Service whose unlock prompt nobody answers: every call waits until the test ends.
class UnansweringKeyring final : public DesktopCore::SecretStore {
public:
    // A shared future can be copied, so several keyrings can wait for the same end of the test.
    explicit UnansweringKeyring(std::shared_future<void> end) : end_(std::move(end)) {}
    std::expected<DesktopCore::Bytes, std::int32_t> read(std::string_view, std::string_view) override
    {
        // Counted before the wait, so a call that is still blocked is already in the number the
        // test reads.
        ++calls;
        // Blocks the calling thread until the test ends, so this store can be used only behind one
        // that limits the wait; called on the main thread it would stop the window.
        end_.wait();
        return std::unexpected(DesktopCore::KeychainStatus::userCanceled);
    }
    std::int32_t write(std::string_view, std::string_view, std::string_view, std::span<const std::uint8_t>) override
    {
        ++calls;
        end_.wait();
        return DesktopCore::KeychainStatus::userCanceled;
    }
    std::int32_t remove(std::string_view, std::string_view) override
    {
        ++calls;
        end_.wait();
        return DesktopCore::KeychainStatus::userCanceled;
    }
    // Atomic because the calls may be made on other threads while the test reads the number.
    std::atomic<int> calls{0};

private:
    std::shared_future<void> end_;
};

// The window has to be painted and accept a sign-in while the keyring keeps its callers waiting.
// The runtime comes in later, prepared on the side, and both the session and the runtime end up
// with their secrets in the file.
TEST_F(FirstUseWindow, AKeyringThatDoesNotAnswerLeavesTheWindowPaintedAndTheKeysInTheFile)
{
    // Declared first so that it outlives the guard below, whose deleter sets it. A shared pointer
    // calls its deleter even for a null pointer, so the waiting calls are let go on every way out
    // of the test, a failed ASSERT included.
    std::promise<void> end;
    const auto ended = end.get_future().share();
    // Unanswered calls finish once the test is over; until then they hold their threads.
    const std::shared_ptr<void> release(nullptr, [&end](void*) { end.set_value(); });
    const auto secretsFile = folder.path() / "data" / "secrets.json";
    // Kept so that the number of calls to each keyring can be read at the end; the stores built
    // around them do not show it.
    std::vector<std::shared_ptr<UnansweringKeyring>> keyrings;
    // What the application makes for the session and for the runtime: the keyring, awaited briefly, then the file.
    const auto secrets = [&] {
        // Each user of secrets gets a keyring of its own, which is given 200 ms to answer before
        // the file is used.
        keyrings.push_back(std::make_shared<UnansweringKeyring>(ended));
        return std::make_shared<DesktopCore::FallbackSecretStore>(
            std::make_shared<DesktopCore::DeadlineSecretStore>(keyrings.back(), std::chrono::milliseconds(200)),
            std::make_shared<DesktopCore::FileSecretStore>(secretsFile));
    };
    // The window below has to start without a runtime, so the one the fixture may have made is
    // ended here.
    if (runtime && runtime->commands()) runtime->commands()->shutdown();
    runtime.reset();
    makeSession(secrets());

    // The window paints before the runtime's key is read, and a sign-in waits for the runtime behind
    // the progress indicator.
    closeRoot();
    // Built by hand and not with showRoot, because the view has to be told that a runtime is still
    // to come before it is shown.
    frame = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(frame.get());
    layout->setContentsMargins(0, 0, 0, 0);
    root = new RootView(*session, nullptr, *l10n, defaults.defaults(), NativeBrand::school, {}, frame.get());
    root->awaitRuntime();
    layout->addWidget(root);
    frame->resize(1300, 820);
    frame->show();
    ASSERT_TRUE(spinUntil([&] { return root->content() == RootView::Content::login; }));
    const auto first = grab(*frame, "korvane-first-use-unanswering-keyring.png");
    // Counts painted pixels in the whole picture: a window blocked before its first paint would be
    // blank.
    EXPECT_GT(TestSupport::inkPixels(first, first.rect()), 1000) << "the sign-in screen is painted";
    signIn();
    ASSERT_TRUE(spinUntil([&] { return session->phase() == DesktopSession::Phase::signedIn; }));
    // Events are given time to run first, so the check shows that the window stays on the progress
    // indicator and has not merely failed to move on yet.
    TestSupport::settle();
    EXPECT_EQ(root->content(), RootView::Content::progress) << "the signed-in window waits for the runtime";

    // The service name and the data directory are those of makeRuntime, and the key is read back
    // under that same name below.
    RuntimeHost::Options options;
    options.secrets = secrets();
    options.keychainService = "test.korvane.first-use";
    options.dataDirectory = folder.path() / "data";
    options.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", folder.path().string()}};
    options.readLoginShellPath = false;
    options.ollamaURL = ollama().baseURL();
    bool storeOpenedAside = false;
    RuntimeHost::prepare(std::move(options), root, [&](RuntimeHost::Options prepared) {
        // Read before the options are moved into the runtime, after which the store pointer could
        // no longer be relied on.
        storeOpenedAside = prepared.store != nullptr;
        runtime = std::make_unique<RuntimeHost>(std::move(prepared));
        // The runtime is stored in the fixture first, so the pointer the view gets stays valid
        // after this callback ends.
        root->setRuntime(runtime.get());
    });
    ASSERT_TRUE(spinUntil([&] { return root->mainWindow() && root->mainWindow()->workspace(); }));
    EXPECT_TRUE(storeOpenedAside) << "the store comes opened: the main thread compiles none of its schema";
    EXPECT_FALSE(runtime->isVolatile()) << "the local data is sealed under a key kept in the file";
    // Read through a plain file store, so the keyring and the fallback play no part in the answer.
    const auto kept = DesktopCore::FileSecretStore(secretsFile).read("test.korvane.first-use", RuntimeHost::dataKeyAccount);
    EXPECT_TRUE(kept.has_value()) << "the data key is in the user's own file";
    EXPECT_EQ(root->mainWindow()->workspace()->notice(), l10n->text("LOGIN.KEYS_IN_FILE", {{"path", secretsFile.string()}}));
    struct stat status{};
    ASSERT_EQ(::stat(secretsFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // At most one, because a store that ran into its deadline once must not make the user wait
    // again for each further secret. None at all is accepted too.
    for (const auto& keyring : keyrings) EXPECT_LE(keyring->calls.load(), 1) << "a keyring that left a call unanswered is not asked again";
    grab(*frame, "korvane-first-use-unanswering-keyring-signed-in.png");
    // The window goes first because it uses the runtime, whose commands are ended next.
    closeRoot();
    if (runtime->commands()) runtime->commands()->shutdown();
}

} // namespace
} // namespace Korvane
