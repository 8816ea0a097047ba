#pragma once

// The signed-in window with the groups and the teacher's oversight served, for the window tests of
// a group's page: Groepen in the sidebar, then Klas 1A of the demo school, loaded.

#include "Korvane/Groups/GroupDetailView.h"
#include "Korvane/Groups/GroupsScreen.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include "support/MirroredWindowTest.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace Korvane::GroupsTesting {

class GroupDetailWindowTest : public TestSupport::MirroredWindowTest {
protected:
    static void SetUpTestSuite()
    {
        SignedInWindowTest::SetUpTestSuite();
        CloudBackend::registerGroupFunctions(*backend().local);
        CloudBackend::registerTeacherOversightFunctions(*backend().local);
    }

    // Groepen, then Klas 1A, loaded.
    GroupDetailView& openKlas1A()
    {
        auto& shown = openWindow({.size = {1200, 820}});
        shown.workspace().setDestination({Destination::Kind::groups, {}});
        QApplication::processEvents();
        auto* screen = shown.groupsScreen()->content();
        EXPECT_TRUE(SessionTesting::spinUntil([&] { return screen->model() && screen->model()->loaded(); }));
        screen->select({"groep:klas-1a"});
        auto* detail = screen->detailView();
        EXPECT_TRUE(SessionTesting::spinUntil([&] { return !detail->model().loading() && detail->model().students().size() == 13; }));
        return *detail;
    }
};

} // namespace Korvane::GroupsTesting
