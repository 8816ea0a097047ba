#pragma once

#include "Korvane/Admin/Assistants/AssistantAdmin.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

class AdminConsoleDestination;

// The route "assistenten": the organisation's assistants the administrator may edit, page by page,
// filtered by name as one types. Main thread.
class AssistantsAdminScreen : public QWidget {
    Q_OBJECT

public:
    AssistantsAdminScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);

    // Only one page request at a time; one asked for meanwhile is dropped.
    void load(bool reset);
    bool loading() const { return loading_; }
    const std::vector<AdminManagedRecord>& records() const { return records_; }
    const std::optional<std::string>& cursor() const { return cursor_; }
    QListWidget* rows() const { return list_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* loadMoreButton() const { return more_; }
    QPushButton* retryButton() const { return retry_; }
    QLabel* errorLabel() const { return error_; }

private:
    void refill();
    void sync();
    QString text(std::string_view key) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    std::vector<AdminManagedRecord> records_;
    std::optional<std::string> cursor_;
    bool loading_ = false;
    std::optional<std::string> loadError_;

    QLineEdit* search_ = nullptr;
    QLabel* progress_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QPushButton* more_ = nullptr;
};

void registerAssistantsAdmin(AdminConsoleDestination& console);

} // namespace Korvane::Admin
