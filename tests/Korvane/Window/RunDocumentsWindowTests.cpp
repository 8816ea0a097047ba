// What a local model reads of a prompt in the signed-in window: a file attached in the composer
// and a document of the approved folder the prompt names, read on this computer and sent with the
// prompt to the local model (a fake Ollama server).

#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/ChatData/ChatMessagesStore.h"
#include "Korvane/Composer/ComposerAttachment.h"
#include "Korvane/Composer/ComposerModel.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Composer/ComposerTextEdit.h"
#include "Korvane/Composer/ComposerView.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Window/MainWindow.h"
#include "Korvane/Workspace/DesktopModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "support/FakeOllamaServer.h"
#include "support/LocalModelWindowTest.h"
#include "support/SignedInWindow.h"

#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

namespace Korvane {
namespace {

using namespace SessionTesting;
using namespace std::chrono_literals;
using TestSupport::answer;

class RunDocumentsWindow : public TestSupport::LocalModelWindowTest {};

TEST_F(RunDocumentsWindow, AnAttachedFileAndANamedFolderDocumentReachTheLocalModel)
{
    const auto work = folder.path() / "lessen";
    std::filesystem::create_directories(work);
    std::ofstream(work / "verslag.txt") << "Fotosynthese maakt suiker uit licht.";
    std::filesystem::create_directories(folder.path() / "elders");
    const auto notes = folder.path() / "elders" / "notities.txt";
    std::ofstream(notes) << "Mitochondrien leveren de cel energie.";
    ASSERT_TRUE(runtime->approveFolder(work));

    std::mutex lock;
    std::vector<std::string> bodies;
    ollama().respond("api/chat", [&](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find("Give a short title") != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({answer("Biologie")});
        std::lock_guard guard(lock);
        bodies.push_back(request.body);
        return TestSupport::FakeOllamaReply::stream({answer("Beide gelezen.")});
    });
    auto& shown = openWindow();
    shown.workspace().setModelChoice(DesktopModel::local("qwen3:8b"), std::nullopt);

    // The file goes into the composer as a person adds it; the test backend stores no files, so its
    // upload fails, and a local model still reads it here.
    auto& composer = shown.composer()->model();
    ASSERT_FALSE(composer.addFiles({QUrl::fromLocalFile(QString::fromStdString(notes.string()))}, false));
    ASSERT_TRUE(spinUntil([&] { return !composer.hasUnfinishedAttachment(); }));
    ASSERT_EQ(composer.attachments().size(), 1u);
    EXPECT_FALSE(composer.attachments().front()->uploaded());

    auto* editor = shown.composer()->view().editor();
    editor->setFocus();
    QTest::keyClicks(editor, "Vergelijk verslag.txt met mijn notities");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; })) << shown.workspace().notice().value_or("");
    auto* screen = shown.chatScreen();
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "afgerond";
    })) << shown.coordinator()->lastError().value_or("");

    std::lock_guard guard(lock);
    ASSERT_FALSE(bodies.empty());
    EXPECT_NE(bodies[0].find("Mitochondrien leveren de cel energie."), std::string::npos) << "the attached file is read here";
    EXPECT_NE(bodies[0].find("Fotosynthese maakt suiker uit licht."), std::string::npos) << "the named document is read here";
    EXPECT_NE(bodies[0].find("local_attachments"), std::string::npos);
    EXPECT_EQ(screen->store().messages().back().prompt, "Vergelijk verslag.txt met mijn notities")
        << "the stored prompt is the person's own text";
    TestSupport::grab(shown, "korvane-run-reads-attachments.png", 100ms);
}

} // namespace
} // namespace Korvane
