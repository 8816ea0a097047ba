// The sheet that edits one form of a tenant or creates a tenant, and the tenant forms resource.

#pragma once

#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"
#include "Korvane/Admin/Tenants/Model/TenantRecords.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;

namespace Korvane::Admin {

class NativeAdminModel;

// The sheet that edits one form of a tenant, or creates a tenant with the form "tenants": a row per
// field by its kind, the domains, the retention rules, the e-learning modules and the OpenAI key
// rotation where the form has them. Save is enabled only while the values pass the form's rules,
// with the reason beside it otherwise; a stored record saves only what was edited, and a value
// changed elsewhere since the load refuses it. Secrets show masked and are wiped when the sheet closes.
class NativeTenantForm : public QDialog {
    Q_OBJECT

public:
    NativeTenantForm(NativeAdminModel& model, NativeTenantModel& tenants, TenantFormSchema form, NativeTenantRecord tenant, bool creating,
                     L10n& l10n, QWidget* parent = nullptr);
    ~NativeTenantForm() override;

    void load();
    void save();
    bool loading() const { return loading_; }
    bool saving() const { return saving_; }
    bool saved() const { return saved_; }
    bool canSave() const;
    const TenantFormSchema& form() const { return form_; }
    const TenantEditorState& state() const { return state_; }
    const std::optional<NativeTenantRecord>& original() const { return original_; }
    QPushButton* saveButton() const { return save_; }
    QProgressBar* saveProgress() const { return saveProgress_; }
    QPushButton* rotateButton() const { return rotate_; }
    QPushButton* cancelButton() const { return cancel_; }
    QMessageBox* rotationQuestion() const { return question_; }
    // The input of a field (a line edit, check box or combo box), or none while it has no row.
    QWidget* input(std::string_view key) const;

    // Two-way bindings on one field's entry of the values, through which its row edits it. Reading
    // gives the entry, or "" / false when it is missing or of another type; writing stores the value,
    // marks the key edited and takes the success mark away, also when the value is the one held.
    struct TextBinding {
        NativeTenantForm* form;
        std::string key;
        std::string get() const;
        void set(const std::string& value) const;
    };
    struct BoolBinding {
        NativeTenantForm* form;
        std::string key;
        bool get() const;
        void set(bool value) const;
    };
    TextBinding textBinding(const TenantFormField& field) { return {this, field.key}; }
    BoolBinding boolBinding(const TenantFormField& field) { return {this, field.key}; }

    QPushButton* addDomainButton() const { return addDomain_; }
    QLineEdit* domainInput(int row) const;
    QComboBox* retentionPicker(int row) const;
    // A retention rule's period ("3" while it stores none), its choice (marks "bewaartermijn"
    // changed) and the name of its collection.
    std::string retentionPeriod(std::size_t index) const;
    void setRetentionPeriod(std::size_t index, const std::string& value);
    QString collectionLabel(std::size_t index) const;
    // A domain row's text under the key (empty when it holds none), its account type ("medewerker"
    // when it holds none), a change of one of its keys, and rows added and removed; each change marks
    // "domeinen" changed.
    std::string domainValue(std::size_t index, std::string_view key) const;
    std::string domainAccountType(std::size_t index) const;
    void setDomainValue(std::size_t index, std::string_view key, const std::string& text);
    void addDomain();
    void removeDomain(std::size_t index);
    // Why the schools could not be loaded; none when they were.
    const std::optional<QString>& schoolError() const { return schoolError_; }

    // Escape and the window's close are refused while edits are unsaved or a write runs.
    void reject() override;

Q_SIGNALS:
    void loaded();
    void savedChanged();
    // A new tenant was written; the sheet closes.
    void created();
    void writeFinished(bool written);

private:
    // Any write of the tenant model, this form's or another screen's; also while the model is gone.
    bool modelSaving() const;
    void rebuild();
    // The row of one field: the control of its kind, showing and editing the field through its binding.
    QWidget* fieldRow(const TenantFormField& field);
    void buildDomains(QVBoxLayout* column);
    void buildRetention(QVBoxLayout* column);
    void buildModules(QVBoxLayout* column);
    // What both bindings write: the value, the key marked edited, the success mark gone.
    void setFieldValue(const std::string& key, DesktopCore::AnyValue value);
    // A domain, retention or module list changed; the success mark stays.
    void edited(const std::string& key);
    void updateState();
    void askRotation();
    void rotateKey();
    // After a stored write: loads the record again, then shows the success mark over it.
    void reloadAndMarkSaved();
    void wipeSecrets();
    bool blocked() const;
    QString said(std::string_view key) const;

    QPointer<NativeAdminModel> model_;
    QPointer<NativeTenantModel> tenants_;
    TenantFormSchema form_;
    NativeTenantRecord tenant_;
    bool creating_ = false;
    L10n& l10n_;
    TenantEditorState state_;
    std::optional<NativeTenantRecord> original_;
    std::vector<AdminSchool> schools_;
    std::vector<AdminSchool> customers_;
    std::vector<AdminSchool> courses_;
    std::optional<QString> schoolError_;
    std::optional<QString> loadError_;
    bool loading_ = true;
    bool saving_ = false;
    bool saved_ = false;
    bool closing_ = false;
    int generation_ = 0;

    QLabel* title_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* loadErrorLabel_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* error_ = nullptr;
    ConsoleMessageLine* savedLabel_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyColumn_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    QProgressBar* saveProgress_ = nullptr;
    QPushButton* rotate_ = nullptr;
    QPushButton* addDomain_ = nullptr;
    QPointer<QMessageBox> question_;
    std::map<std::string, QWidget*, std::less<>> inputs_;
    std::map<std::string, QWidget*, std::less<>> rows_;
    std::vector<QLineEdit*> domainInputs_;
    std::vector<QComboBox*> retentionPickers_;
    std::map<std::string, QCheckBox*, std::less<>> moduleSwitches_;
    // The domains and retention sections, off while the tenant model writes.
    std::vector<QWidget*> savingDisables_;
    QPointer<QWidget> modules_;
};

} // namespace Korvane::Admin
