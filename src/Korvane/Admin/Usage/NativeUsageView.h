// The console's usage screen: a month's measured AI usage of one tenant, or the list of model prices.

#pragma once

#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Admin/Usage/UsageModel.h"
#include "Korvane/Admin/Usage/NativeUsagePriceView.h"

#include <QPointer>

#include <string_view>

namespace Korvane::Admin {

// The route "verbruik": the measured AI usage of one tenant in one month with its totals per
// currency, or the list of model prices opened in the price editor. Main thread.
class NativeUsageView : public QWidget {
    Q_OBJECT

public:
    NativeUsageView(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);

    UsageList* list() const { return list_; }
    QCheckBox* pricesSwitch() const { return prices_; }
    QComboBox* tenantPicker() const { return tenants_; }
    QComboBox* monthPicker() const { return months_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* addButton() const { return add_; }
    NativeUsagePriceView* editor() const { return editor_; }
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
    // A guarded pointer: a closed dialog deletes itself, and clearing the member from its destroyed signal would
    // write to this object while it is itself being destroyed.
    QPointer<NativeUsagePriceView> editor_;
};

void registerUsage(AdminConsoleDestination& console);

} // namespace Korvane::Admin
