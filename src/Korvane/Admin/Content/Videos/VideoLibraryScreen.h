#pragma once

#include "Korvane/Admin/Content/Videos/VideoLibrary.h"

#include <QDialog>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

class AdminConsoleDestination;
class QuizAuthorView;

// The editor of one video of the selected school (none: a new one): basic information, the six
// switches, and the processing exercise edited in the quiz author. Save stores through
// `saveVideo` as one guarded admin operation; a refusal shows here with every value kept.
class VideoEditor : public QDialog {
    Q_OBJECT

public:
    VideoEditor(NativeAdminModel& model, std::optional<AdminManagedRecord> record, std::string schoolID, L10n& l10n,
                QWidget* parent = nullptr);
    const Record& values() const { return values_; }
    QuizAuthorView* openQuizAuthor();
    void save();

private:
    QString text(std::string_view key) const;
    void build();
    void showError(const QString& message);

    NativeAdminModel& model_;
    std::optional<AdminManagedRecord> record_;
    std::string schoolID_;
    L10n& l10n_;
    std::string id_;
    Record values_;
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QComboBox* category_ = nullptr;
    QComboBox* visibility_ = nullptr;
    QSpinBox* order_ = nullptr;
    QComboBox* status_ = nullptr;
    std::vector<std::pair<std::string, QCheckBox*>> switches_;
    QPushButton* quiz_ = nullptr;
    QLabel* quizSummary_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};

// The console's video library (route `videos`): the selected school's videos by order, cleared
// and reloaded when the school changes, each opening the editor; an add button for a new one.
class VideoLibraryScreen : public QWidget {
    Q_OBJECT

public:
    VideoLibraryScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);
    void load();
    const std::vector<AdminManagedRecord>& records() const { return records_; }
    bool loading() const { return loading_; }
    VideoEditor* openEditor(std::optional<AdminManagedRecord> record);

Q_SIGNALS:
    void listChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString text(std::string_view key) const;
    void rebuild();

    NativeAdminModel& model_;
    L10n& l10n_;
    std::vector<AdminManagedRecord> records_;
    std::optional<std::string> error_;
    bool loading_ = false;
    // Every load carries the generation it began in; a school change starts a new one.
    std::uint64_t generation_ = 0;
    QPushButton* add_ = nullptr;
    QLabel* status_ = nullptr;
    QListWidget* list_ = nullptr;
};

void registerVideoLibrary(AdminConsoleDestination& console);

} // namespace Korvane::Admin
