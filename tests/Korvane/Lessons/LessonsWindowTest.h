#pragma once

// The signed-in window with the assistants library's lessons served, for the window tests of the
// lesson builder and the worksheet: reached as the demo teacher reaches them, mirrored for Arabic.

#include "Korvane/AssistantsPage/AssistantsScreen.h"
#include "Korvane/Records/AssistantTabs.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Server/AssistantLibraryFunctions.h"
#include "CloudBackend/Server/RunPolicyFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include "support/MirroredWindowTest.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Korvane::LessonsTesting {

class LessonsWindowTest : public TestSupport::MirroredWindowTest {
protected:
    static void SetUpTestSuite()
    {
        SignedInWindowTest::SetUpTestSuite();
        CloudBackend::registerAssistantLibraryFunctions(*backend().local);
        CloudBackend::registerRunPolicyFunctions(*backend().local);
        CloudBackend::registerTeacherOversightFunctions(*backend().local);
    }
    void TearDown() override
    {
        window.reset();
        AssistantsModel::discardAllForTesting();
        MirroredWindowTest::TearDown();
    }

    // Assistenten → Lessen, once the lesson `recordID` is listed.
    AssistantsContent& lessonsTab(const std::string& recordID)
    {
        auto& shown = openWindow();
        EXPECT_TRUE(SessionTesting::spinUntil([&] {
            const auto entries = shown.workspace().navigationEntries();
            return std::ranges::any_of(entries, [](const NavigationEntry& entry) { return entry.destination.kind == Destination::Kind::assistants; });
        }));
        shown.workspace().setDestination({Destination::Kind::assistants, {}});
        // The page comes once the closed-mode check that choosing it starts has allowed it.
        (void)SessionTesting::spinUntil([&] { return shown.assistantsScreen() && shown.assistantsScreen()->content(); });
        auto* screen = shown.assistantsScreen() ? shown.assistantsScreen()->content() : nullptr;
        if (!screen) throw std::runtime_error("the library page did not open");
        screen->setTab(AssistantTab::lessons);
        EXPECT_TRUE(SessionTesting::spinUntil([&] { return screen->model() && screen->rows().rowOf("lesson:" + recordID) >= 0; }));
        return *screen;
    }
};

} // namespace Korvane::LessonsTesting
