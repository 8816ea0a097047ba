// One tenant's page, opened from its row of the tenant list.

#pragma once

#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Admin/Tenants/Editor/NativeTenantForm.h"
#include "Korvane/Admin/Tenants/Model/TenantRecords.h"

#include <QMessageBox>
#include <QPointer>

#include <string_view>

namespace Korvane::Admin {

class NativeTenantView;
class NativeAdminModel;

// One tenant's page, pushed onto the console's navigation from its row of the list: the super
// administrator's Active switch (asked before it is written), the processing agreement, billing and
// a link per form of "TenantForms" the user may open (super-only forms for the super administrator
// alone), each pushed in turn. Follows the list's reloads, its navigation title too.
class NativeTenantSections : public QWidget {
    Q_OBJECT

public:
    NativeTenantSections(NativeTenantView& list, NativeAdminModel& model, NativeTenantRecord source, L10n& l10n,
                         QWidget* parent = nullptr);

    // The list's fresh record of the tenant, else the one the page was opened with.
    const NativeTenantRecord& current() const;
    QCheckBox* activeSwitch() const { return active_; }
    QPushButton* formButton(std::string_view formID) const;
    QPushButton* agreementButton() const { return agreement_; }
    QPushButton* billingButton() const { return billing_; }
    QMessageBox* statusQuestion() const { return question_; }
    // The status question is shown; the status last asked for, kept after the question closes.
    bool confirmStatus() const { return confirmStatus_; }
    bool desiredActive() const { return desiredActive_; }
    NativeTenantForm* editor() const { return editor_; }
    // The agreement or billing screen pushed from this page, while it is on the navigation.
    QWidget* sheet() const { return sheet_; }

    void openForm(std::string_view formID);

Q_SIGNALS:
    void statusWritten(bool written);

private:
    void refresh();
    void askStatus(bool active);
    void openSheet(bool agreement);

    NativeTenantView& list_;
    QPointer<NativeAdminModel> model_;
    NativeTenantRecord source_;
    L10n& l10n_;
    QCheckBox* active_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* agreement_ = nullptr;
    QPushButton* billing_ = nullptr;
    QVBoxLayout* forms_ = nullptr;
    QPointer<QMessageBox> question_;
    QPointer<NativeTenantForm> editor_;
    QPointer<QWidget> sheet_;
    bool saving_ = false;
    bool confirmStatus_ = false;
    bool desiredActive_ = false;
};

} // namespace Korvane::Admin
