// Uploads in the file manager with the processing korvane-backend serves under the run command
// (its own file processing, paragraphs summarised by a fake Ollama server): each upload ends, processed
// or failed with its reason, never left processing; the demo presentation's text is listed as read.

#include "Korvane/Files/CloudFileItem.h"
#include "Korvane/Files/FilesModel.h"
#include "Korvane/Files/FilesContent.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Window/SidebarView.h"

#include "CloudBackend/Exports/FileProcessingFunctions.h"
#include "CloudBackend/Server/ChatFunctions.h"
#include "CloudBackend/Server/RunPolicyFunctions.h"

#include "support/FakeOllamaServer.h"
#include "support/SignedInWindow.h"

#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace Korvane {
namespace {

using namespace SessionTesting;
using namespace std::chrono_literals;

class DemoUploadWindow : public TestSupport::SignedInWindowTest {
protected:
    DemoUploadWindow() { settings.pollInterval = 50ms; }
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(SignedInWindowTest::SetUpTestSuite());
        // As korvane-backend registers them: the file processing answers "verwerkBestand".
        CloudBackend::ChatFunctionOptions chats{ollama().baseURL()};
        chats.confirmsFiles = false;
        CloudBackend::registerChatFunctions(*backend().local, std::move(chats));
        CloudBackend::registerRunPolicyFunctions(*backend().local);
        CloudBackend::FileProcessingOptions processing;
        processing.modelServer = ollama().baseURL();
        CloudBackend::registerFileProcessingFunctions(*backend().local, std::move(processing));
    }

    FilesContent* openFiles(WorkspaceWindow& shown)
    {
        auto* list = shown.sidebar()->list();
        auto* model = shown.sidebar()->model();
        const Destination files{Destination::Kind::files, std::nullopt};
        if (!spinUntil([&] { return model->rowOf(files) >= 0; })) return nullptr;
        const int row = model->rowOf(files);
        list->scrollTo(model->index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(row)).center());
        FilesContent* screen = nullptr;
        if (!spinUntil([&] { return (screen = shown.findChild<FilesContent*>()) != nullptr && !screen->model().items().empty(); }))
            return nullptr;
        return screen;
    }
};

TEST_F(DemoUploadWindow, EachUploadEndsProcessedOrFailedWithItsReason)
{
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest&) {
        return TestSupport::FakeOllamaReply::json(R"({"message":{"role":"assistant","content":"Een korte samenvatting."},"done":true})");
    });
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);

    // The demo presentation's slides are read: it is listed as processed, not as a file without text.
    const auto* presentation = screen->model().item("demo-bestand-09");
    ASSERT_NE(presentation, nullptr);
    EXPECT_EQ(presentation->status, "afgerond") << presentation->statusBericht.value_or("");

    // A text is read and summarised; a recording in Dutch, which no recogniser here takes, fails saying so.
    const struct {
        const char* name;
        const char* content;
        const char* failure;
    } uploads[] = {
        {"Werkplan.txt", "Week een: breuken herhalen.\n\nWeek twee: procenten oefenen.\n", nullptr},
        {"Opname.wav", "RIFF....WAVEfmt ", "spraakherkenning"},
    };
    for (const auto& upload : uploads) {
        const auto file = folder.path() / upload.name;
        std::ofstream(file) << upload.content;
        screen->model().upload({file});
    }
    for (const auto& upload : uploads) {
        SCOPED_TRACE(upload.name);
        std::shared_ptr<FileUpload> shownUpload;
        ASSERT_TRUE(spinUntil([&] {
            for (const auto& entry : screen->model().uploads())
                if (entry->name == upload.name) shownUpload = entry;
            return shownUpload && (shownUpload->state == FileUpload::State::done || shownUpload->state == FileUpload::State::failed);
        })) << "the upload ends: " << (shownUpload ? static_cast<int>(shownUpload->state) : -1);
        if (!upload.failure) {
            EXPECT_EQ(shownUpload->state, FileUpload::State::done);
        } else {
            EXPECT_EQ(shownUpload->state, FileUpload::State::failed);
            EXPECT_NE(shownUpload->stateText.value_or("").find(upload.failure), std::string::npos)
                << "the failure says why: " << shownUpload->stateText.value_or("");
        }
    }
    TestSupport::grab(shown, "demo-uploads.png");
}

} // namespace
} // namespace Korvane
