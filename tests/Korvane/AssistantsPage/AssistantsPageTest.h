#pragma once

// The assistants library as people reach it from the sidebar of the signed-in window, against
// korvane-backend with the demo seed, offscreen.

#include "Korvane/Assistants/Editor/AssistantEditorView.h"
#include "Korvane/AssistantsPage/AssistantsScreen.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Server/AssistantLibraryFunctions.h"
#include "CloudBackend/Server/ProjectFunctions.h"
#include "CloudBackend/Server/RunPolicyFunctions.h"

#include "support/MirroredWindowTest.h"

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

namespace Korvane {

class AssistantsPage : public TestSupport::MirroredWindowTest {
protected:
    static void SetUpTestSuite()
    {
        SignedInWindowTest::SetUpTestSuite();
        CloudBackend::registerAssistantLibraryFunctions(*backend().local);
        CloudBackend::registerProjectFunctions(*backend().local);
        CloudBackend::registerAssistantAiFunctions(*backend().local, ollama().baseURL());
        // The demo school has no closed mode: its answer lets the library into the sidebar.
        CloudBackend::registerRunPolicyFunctions(*backend().local);
        // The item menu offers the teacher's cloud projects.
        CloudBackend::registerProjectFunctions(*backend().local);
        // Cloud turns relayed to the fake local model server.
        serveChatRuns();
    }
    void TearDown() override
    {
        window.reset();
        AssistantsModel::discardAllForTesting();
        MirroredWindowTest::TearDown();
    }

    // "Assistenten" in the sidebar, then the loaded library.
    AssistantsContent& openLibrary(bool advanced = false)
    {
        auto& shown = openWindow();
        if (advanced) shown.workspace().setInterfaceMode("advanced");
        EXPECT_TRUE(SessionTesting::spinUntil([&] {
            const auto entries = shown.workspace().navigationEntries();
            return std::ranges::any_of(entries, [](const NavigationEntry& entry) {
                return entry.destination.kind == Destination::Kind::assistants && entry.titleKey == "SHARED.NAVIGATION.ASSISTENTEN";
            });
        })) << "the sidebar offers the library";
        shown.workspace().setDestination({Destination::Kind::assistants, {}});
        // The page comes once the closed-mode check that choosing it starts has allowed it.
        (void)SessionTesting::spinUntil([&] { return shown.assistantsScreen() && shown.assistantsScreen()->content(); });
        auto* screen = shown.assistantsScreen() ? shown.assistantsScreen()->content() : nullptr;
        if (!screen) throw std::runtime_error("the library page did not open");
        EXPECT_TRUE(SessionTesting::spinUntil([&] { return screen->model() && screen->model()->loaded() && screen->rows().itemCount() > 0; }));
        TestSupport::settle();
        return *screen;
    }
    // The action `name` of the "+" menu, or of the selected item's menu.
    static QAction* newItemAction(AssistantsContent& screen, const char* name)
    {
        return screen.newItemMenu()->findChild<QAction*>(name);
    }
    static QAction* itemAction(AssistantsContent& screen, const char* name) { return screen.detailView()->findChild<QAction*>(name); }
    // The sheet of type S that `action` opens; null, the failure recorded, where either is missing.
    template <typename S>
    static S* openSheet(AssistantsContent& screen, QAction* action)
    {
        if (!action) {
            ADD_FAILURE() << "the menu has no such action";
            return nullptr;
        }
        action->trigger();
        auto* sheet = qobject_cast<S*>(std::is_same_v<S, AssistantEditorView> ? screen.assistantEditor() : screen.sheet());
        if (!sheet) ADD_FAILURE() << "the action opened no such sheet";
        return sheet;
    }
    // The editor `action` opens, once its model has loaded.
    static AssistantEditorView* openEditor(AssistantsContent& screen, QAction* action)
    {
        auto* sheet = openSheet<AssistantEditorView>(screen, action);
        if (!sheet) return nullptr;
        if (!SessionTesting::spinUntil([&] { return !sheet->model().loading(); })) {
            ADD_FAILURE() << "the editor never loaded";
            return nullptr;
        }
        TestSupport::settle();
        return sheet;
    }
    static QStringList rows(AssistantsContent& screen)
    {
        QStringList out;
        for (const auto& row : screen.rows().rows()) out << (row.item ? QString::fromStdString(row.item->name()) : "# " + row.title);
        return out;
    }
};

} // namespace Korvane
