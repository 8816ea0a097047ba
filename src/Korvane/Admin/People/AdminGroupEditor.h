// The sheet that adds a group to the chosen school or edits one.

#pragma once

#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Admin/Shell/AdminSheets.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <cstdint>
#include <functional>

namespace Korvane::Admin {

// The sheet that adds a group to the chosen school or edits one: name and school year, and for a
// stored group its order and visibility. Save only while valid; a failed save keeps the sheet.
class AdminGroupEditor : public AdminEditorSheet {
    Q_OBJECT

public:
    AdminGroupEditor(NativeAdminModel& model, AdminGroup group, std::int64_t order, L10n& l10n, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* schoolYearField() const { return schoolYear_; }
    QSpinBox* orderField() const { return order_; }
    QCheckBox* visibleField() const { return visible_; }

Q_SIGNALS:
    void saved();

private:
    void updateState();
    void write(std::function<void(bool)> done);

    AdminGroup group_;
    std::int64_t newOrder_;
    L10n& l10n_;
    QLineEdit* name_ = nullptr;
    QLineEdit* schoolYear_ = nullptr;
    QSpinBox* order_ = nullptr;
    QCheckBox* visible_ = nullptr;
};

} // namespace Korvane::Admin
