// The sheet that edits one model price, stored or new.

#pragma once

#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Admin/Usage/UsageModel.h"

#include <QMessageBox>
#include <QPointer>

#include <map>
#include <string>
#include <string_view>

namespace Korvane::Admin {

// One model price, stored or new. Save asks first and stays off until something was changed and the
// form validates; the Close button asks before it drops unsaved changes, while Escape and the window's
// close are refused then. A refused save keeps the sheet.
class NativeUsagePriceView : public QDialog {
    Q_OBJECT

public:
    NativeUsagePriceView(NativeAdminModel& model, L10n& l10n, const UsageRow& record, QWidget* parent = nullptr);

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
    // The Close button: asks first when something is unsaved, else closes the sheet.
    void close();

Q_SIGNALS:
    void saved();

protected:
    void reject() override;

private:
    void sync();
    void showMessages();
    void confirmSave();
    void saveValues();
    QString priceField(std::string_view key) const;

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
    // A guarded pointer: a closed dialog deletes itself, and clearing the member from its destroyed signal would
    // write to this object while it is itself being destroyed.
    QPointer<QMessageBox> question_;
};

} // namespace Korvane::Admin
