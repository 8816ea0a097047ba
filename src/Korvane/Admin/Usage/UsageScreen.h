// The console's usage screen, with the sheet that edits one model price.

#pragma once

#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Admin/Usage/UsageModel.h"

#include <map>

namespace Korvane::Admin {

// One model price, stored or new. Save asks first and stays off until something was changed and the
// form validates; closing with unsaved changes asks too. A refused save keeps the sheet.
class UsagePriceEditor : public QDialog {
    Q_OBJECT

public:
    UsagePriceEditor(NativeAdminModel& model, L10n& l10n, const UsageRow& record, QWidget* parent = nullptr);

    const PriceForm& values() const { return values_; }
    bool dirty() const { return dirty_; }
    // Sets a value as the user would; commas in prices become points.
    void setValue(const std::string& key, const std::string& text);
    QLineEdit* field(const std::string& key) const;
    QComboBox* unitPicker() const { return unit_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* closeButton() const { return close_; }
    QMessageBox* question() const { return question_; }
    // The model's error or notice.
    QLabel* errorLabel() const { return error_->textLabel(); }
    bool saving() const { return saving_; }

Q_SIGNALS:
    void saved();

protected:
    void reject() override;

private:
    void sync();
    void showMessages();
    void confirmSave();
    void save();
    QString priceLabel(std::string_view key) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    PriceForm values_;
    bool dirty_ = false;
    bool saving_ = false;
    bool closing_ = false;
    std::map<std::string, QLineEdit*, std::less<>> fields_;
    std::map<std::string, QLabel*, std::less<>> labels_;
    QComboBox* unit_ = nullptr;
    QComboBox* currency_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* close_ = nullptr;
    QMessageBox* question_ = nullptr;
};

// The route "verbruik": the measured AI usage of one tenant in one month with its totals per
// currency, or the list of model prices opened in the price editor. Main thread.
class UsageScreen : public QWidget {
    Q_OBJECT

public:
    UsageScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);

    UsageList* list() const { return list_; }
    QCheckBox* pricesSwitch() const { return prices_; }
    QComboBox* tenantPicker() const { return tenants_; }
    QComboBox* monthPicker() const { return months_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* addButton() const { return add_; }
    UsagePriceEditor* editor() const { return editor_; }
    QLabel* messages() const { return notice_->textLabel(); }
    // The shown rows' cards, in order.
    QList<QWidget*> cards() const;
    void edit(const UsageRow& record);

private:
    void rebuild();
    void showMessages();
    void loadTenants();
    QWidget* usageCard(const UsageRow& row);
    QWidget* priceCard(const UsageRow& row);
    QString text(std::string_view key) const;
    QString money(const Decimal& amount, std::string_view currency) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    UsageList* list_ = nullptr;
    ConsoleMessageLine* notice_ = nullptr;
    QCheckBox* prices_ = nullptr;
    QWidget* pickers_ = nullptr;
    QComboBox* tenants_ = nullptr;
    QComboBox* months_ = nullptr;
    QLineEdit* search_ = nullptr;
    QProgressBar* status_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* add_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    UsagePriceEditor* editor_ = nullptr;
};

void registerUsage(AdminConsoleDestination& console);

} // namespace Korvane::Admin
