// The sheet that edits one news item: its texts, picture, link, audience, status and translations.

#pragma once

#include "Korvane/Admin/Content/News/NewsAdmin.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {
class MarkdownView;
}

namespace Korvane::Admin {

class AdminMessages;

// The editor of one news item (none: a new one): the text fields, category, date, tags, audience,
// picture, link and status. Save stores through `saveNews` as one guarded admin operation and
// closes; a refusal is the model's error, shown in the editor's banner with every value kept.
class NativeNewsEditor : public QDialog {
    Q_OBJECT

public:
    NativeNewsEditor(NativeAdminModel& model, std::optional<AdminManagedRecord> record, std::shared_ptr<CloudBackend::Storage> storage,
               L10n& l10n, QWidget* parent = nullptr);
    // The payload the fields hold now.
    Record payload() const;
    void save();
    // Prepares the chosen picture's bytes, stores it as a public picture titled with the item's title
    // and picks it; a failure shows in the editor with every value kept.
    void uploadPicture(const QByteArray& bytes);
    // Asks the backend for the eight texts in the other languages; each answered text replaces
    // that language's text, the others stay.
    void translate();
    // The language the translation fields show and write.
    void showTranslation(const std::string& language);
    bool dirty() const { return dirty_; }
    QMessageBox* unsavedQuestion() const { return unsaved_; }
    AdminMessages* messages() const { return messages_; }
    // Cancel, Escape and the window's close: refused while busy, asked first with unsaved changes.
    void reject() override;

private:
    void edited();
    void refresh();
    void loadPreview();
    // Loads the pictures and videos, then fills the form from the item (the retry runs it too).
    void load();
    void loadFailed(const QString& message);
    void fill();
    void choosePicture();
    QString text(std::string_view key) const;
    void build();
    void syncLink();
    void showError(const QString& message);
    void buildTranslations(QVBoxLayout* stack);

    NativeAdminModel& model_;
    std::optional<AdminManagedRecord> record_;
    std::shared_ptr<CloudBackend::Storage> storage_;
    L10n& l10n_;
    Record initial_;
    std::string id_;
    std::vector<std::pair<std::string, QWidget*>> texts_;
    QLineEdit* order_ = nullptr;
    QComboBox* category_ = nullptr;
    QDateEdit* date_ = nullptr;
    QLineEdit* tags_ = nullptr;
    QCheckBox* staff_ = nullptr;
    QCheckBox* pupils_ = nullptr;
    QCheckBox* admins_ = nullptr;
    QComboBox* picture_ = nullptr;
    QComboBox* linkType_ = nullptr;
    QComboBox* video_ = nullptr;
    QComboBox* status_ = nullptr;
    AdminMessages* messages_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* upload_ = nullptr;
    // Language → field → text, as saved under "translations".
    DesktopCore::AnyValue::Map translations_;
    std::string translationLanguage_;
    bool showingTranslation_ = false;
    QComboBox* languages_ = nullptr;
    std::vector<std::pair<std::string, QWidget*>> translationTexts_;
    QMessageBox* unsaved_ = nullptr;
    MarkdownView* preview_ = nullptr;
    QLabel* previewImage_ = nullptr;
    QLabel* previewError_ = nullptr;
    QPushButton* previewRetry_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QWidget* sections_ = nullptr;
    QGroupBox* itemSection_ = nullptr;
    QGroupBox* pictureSection_ = nullptr;
    QGroupBox* audienceSection_ = nullptr;
    QGroupBox* translationSection_ = nullptr;
    QProgressBar* progress_ = nullptr;
    // The pictures and videos an item may point to.
    std::vector<AdminManagedRecord> pictures_;
    std::vector<AdminManagedRecord> videos_;
    int previewRevision_ = 0;
    // From creation until the first load ends, and while a picture uploads.
    bool loading_ = true;
    bool dirty_ = false;
    bool filled_ = false;
    bool filling_ = false;
};

} // namespace Korvane::Admin
