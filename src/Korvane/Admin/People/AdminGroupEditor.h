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

    // A name and a school year of at least nine characters, each without surrounding spaces and tabs.
    bool isValid() const;
    // Writes the group as edited; `done` gets whether it was saved.
    void save(std::function<void(bool)> done);
    using AdminEditorSheet::save;

Q_SIGNALS:
    void saved();

private:
    void updateState();

    AdminGroup group_;
    std::int64_t newOrder_;
    L10n& l10n_;
    QLineEdit* name_ = nullptr;
    QLineEdit* schoolYear_ = nullptr;
    QSpinBox* order_ = nullptr;
    int shownOrder_ = 0;
    QCheckBox* visible_ = nullptr;
};

} // namespace Korvane::Admin
