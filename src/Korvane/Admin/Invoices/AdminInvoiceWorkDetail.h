// The sheet of one invoice work item: its detail, warnings, files, history and review decisions.

#pragma once

#include "Korvane/Admin/Invoices/InvoiceRecords.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Admin {

// One work item: its detail, warnings, files and history, and the review decisions its state allows.
class AdminInvoiceWorkDetail : public QDialog {
    Q_OBJECT

public:
    // Where a downloaded file goes: the proposed name in, a path out (empty when cancelled).
    using SaveLocation = std::function<QString(QWidget* parent, const QString& proposed)>;

    AdminInvoiceWorkDetail(std::shared_ptr<const AdminScope> scope, AdminInvoiceWorkRow row, bool canUpdate, std::function<void()> changed,
                      L10n& l10n, QWidget* parent = nullptr);

    const AdminInvoiceWorkRow& row() const { return row_; }
    const InvoiceRecord& detail() const { return detail_; }
    bool loading() const { return loading_; }
    bool busy() const { return busy_; }
    std::optional<std::string> failure() const { return failure_; }
    void setSaveLocation(SaveLocation choose) { saveLocation_ = std::move(choose); }
    QPlainTextEdit* reasonField() const { return reason_; }
    QPushButton* approveButton() const { return approve_; }
    QPushButton* dryRunButton() const { return dryRun_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* rejectButton() const { return reject_; }
    QWidget* reviewSection() const { return review_; }
    std::vector<QPushButton*> artifactButtons() const { return artifactButtons_; }

    void load();
    void review(const std::string& decision);
    void download(const std::string& name);

Q_SIGNALS:
    void detailLoaded();
    void reviewFinished();
    void downloadFinished();

private:
    void fill();
    void sync();
    QString text(std::string_view key) const;

    std::shared_ptr<const AdminScope> scope_;
    AdminInvoiceWorkRow row_;
    bool canUpdate_ = false;
    std::function<void()> changed_;
    L10n& l10n_;
    InvoiceRecord detail_;
    bool loading_ = false;
    bool busy_ = false;
    std::optional<std::string> failure_;
    SaveLocation saveLocation_;
    QLabel* failureLine_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    std::vector<QPushButton*> artifactButtons_;
    QWidget* review_ = nullptr;
    QPlainTextEdit* reason_ = nullptr;
    QPushButton* approve_ = nullptr;
    QPushButton* dryRun_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* reject_ = nullptr;
};

} // namespace Korvane::Admin
