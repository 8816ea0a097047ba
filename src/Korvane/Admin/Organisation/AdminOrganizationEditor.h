// The sheet that creates or changes one school or subject of the organisation.

#pragma once

#include "Korvane/Admin/Organisation/OrganisationStore.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QPointer>

#include <functional>
#include <map>
#include <string>

class QProgressBar;

namespace Korvane::Admin {

// The sheet that creates or changes one school or subject: one input per field of the form, Save
// only while every field is valid (and, for a stored record, one was written to); a save sends
// only the written fields and leaves the sheet open, with everything typed, when it fails.
class AdminOrganizationEditor : public QDialog {
    Q_OBJECT

public:
    AdminOrganizationEditor(NativeAdminModel& model, TenantFormSchema form, AdminManagedRecord initial, L10n& l10n,
                            QWidget* parent = nullptr);

    const EditorValues& values() const { return values_; }
    const EditorDirty& dirty() const { return dirty_; }
    bool canSave() const;
    // Writes a field's text as typing would (marks it written).
    void setFieldText(const std::string& key, const QString& text);
    QPushButton* saveButton() const { return save_; }
    void save();

    // Escape and the window's close: they close only a sheet with nothing written and no save
    // running; otherwise only the two buttons can end it.
    void reject() override;
    // The cancel button: asks first over written fields.
    void cancel();

private:
    void updateState();
    void discard();

    QPointer<NativeAdminModel> model_;
    TenantFormSchema form_;
    AdminManagedRecord initial_;
    L10n& l10n_;
    EditorValues values_;
    EditorDirty dirty_;
    std::map<std::string, QWidget*, std::less<>> inputs_;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    QProgressBar* saveSpinner_ = nullptr;
};

} // namespace Korvane::Admin
