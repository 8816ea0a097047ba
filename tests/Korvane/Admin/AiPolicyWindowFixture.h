// The signed-in console with the AI policy, features and access-times screens registered, and the
// few steps their window tests share: the policy screen opened, a row found by its title, an
// option's enabled state and the organisation's stored record.

#pragma once

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Policy/AdminAccessTimesView.h"
#include "Korvane/Admin/Policy/AdminFeaturesView.h"
#include "Korvane/Admin/Policy/NativeAiPolicyView.h"
#include "Korvane/Widgets/SegmentedPicker.h"

#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>

namespace Korvane::AdminTesting {

class AiPolicyWindow : public AdminWindowTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(AdminWindowTest::SetUpTestSuite());
        CloudBackend::registerTeacherOversightFunctions(*backend().local);
    }
    void registerScreens(Admin::AdminConsoleDestination& console) override
    {
        Admin::registerAiPolicy(console);
        Admin::registerFeatures(console);
        Admin::registerAccessTimes(console);
    }
    // The console as the program registers it, picked in the sidebar, then its "AI policy" row.
    Admin::NativeAiPolicyView* openPolicyScreen()
    {
        auto* policy = routeScreen<Admin::NativeAiPolicyView>(Admin::AdminRoute::aiBeleid);
        if (policy) {
            EXPECT_TRUE(SessionTesting::spinUntil([&] { return !policy->loading() && !policy->targets().empty(); }));
        }
        return policy;
    }
    static int rowTitled(Admin::NativeAiPolicyView& screen, const QString& title)
    {
        for (int row = 0; row < screen.rows()->count(); ++row)
            if (screen.rows()->item(row)->text() == title) return row;
        return -1;
    }
    static bool optionEnabled(QComboBox* box, int index)
    {
        auto* items = qobject_cast<QStandardItemModel*>(box->model());
        return items && items->item(index)->isEnabled();
    }
    static bool optionEnabled(SegmentedPicker* picker, int index)
    {
        auto* segment = picker->segment(index);
        return segment && segment->isEnabled();
    }
    DesktopCore::AnyValue::Map storedTenant() const
    {
        auto snapshot = backend().local->firestore()->document("tenants/demoschool").get();
        return snapshot && snapshot->exists() ? snapshot->data() : DesktopCore::AnyValue::Map{};
    }
};

} // namespace Korvane::AdminTesting
