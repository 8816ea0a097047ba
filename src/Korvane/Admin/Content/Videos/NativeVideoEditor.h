// The sheet that edits one video of the selected school, from its basic information to its processing exercise.

#pragma once

#include "Korvane/Admin/Content/Quiz/QuizDocument.h"
#include "Korvane/Admin/Content/Videos/VideoLibrary.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include "CloudBackend/Storage.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

class NativeQuizAuthorView;

// The editor of one video of the selected school (none: a new one): basic information with the
// YouTube link, the six switches, the media (thumbnail, a video file per language, attachments),
// translations of title and description, and the processing exercise edited in the quiz author.
// Save stores through `saveVideo` as one guarded admin operation; a refusal shows here with every
// value kept. Uploads and the metadata fetch are guarded operations too; the translation holds
// the model busy but leaves the console's error and notice alone.
class NativeVideoEditor : public QDialog {
    Q_OBJECT

public:
    // Asks for a local file of a media type ("images", "videos", "files"); empty: none chosen.
    using FileChooser = std::function<QString(const QString& type)>;

    NativeVideoEditor(NativeAdminModel& model, std::optional<AdminManagedRecord> record, std::string schoolID, L10n& l10n,
                std::shared_ptr<CloudBackend::Storage> storage = {}, QWidget* parent = nullptr);
    const Record& values() const { return values_; }
    bool loading() const { return loading_; }
    bool dirty() const { return dirty_; }
    // The question Close asks while changes are unsaved.
    QMessageBox* closeQuestion() const { return leave_; }
    RelatedVideoContent relatedContent() const;
    void reject() override;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    // The file chooser's state: shown while `importing` (the form is off meanwhile), offering files
    // of `uploadType` ("videos" or "files"); a chosen video is filed under `uploadLanguage`.
    bool importing() const { return importing_; }
    const std::string& uploadType() const { return uploadType_; }
    const std::string& uploadLanguage() const { return uploadLanguage_; }
    // The quiz author of the processing section; none while the video has no exercise.
    NativeQuizAuthorView* quizAuthor() const;
    void save();
    // What the buttons start once a file is chosen.
    void uploadFile(const QString& path, const QString& type, const QString& language = {});
    void uploadThumbnail(const QString& path);
    void fetchYouTubeMetadata();
    void translate();
    // `anew`: once every list came, the values start again from the stored record.
    void loadMedia(bool anew = false);
    // The processing exercise: the stored quiz, else a fresh one that reading does not store.
    bool hasProcessing() const;
    QuizDocument processingDocument() const;
    void translateProcessing();
    QComboBox* subjectPicker() const { return subject_; }
    QLineEdit* orderField() const { return order_; }
    QCheckBox* externalLinkSwitch() const { return externalLink_; }
    QLineEdit* linkField() const { return link_; }
    QWidget* content() const { return content_; }
    QGroupBox* processingSection() const { return processing_; }
    QPushButton* translateProcessingButton() const { return translateQuiz_; }
    // The retry after a failure: the media lists again, then the values from the stored record.
    void retryLoad();

Q_SIGNALS:
    void operationFinished();

private:
    QString text(std::string_view key) const;
    void build();
    // `retry` offers the reload with it: after a failed load, upload, fetch or translation.
    void showError(const QString& message, bool retry = false);
    void setLoading(bool loading);
    void readWidgets();
    void markChanged();
    // The values with what the form's fields and switches show.
    Record collected() const;
    // A picker of the values under `key`: it shows the stored value and a choice stores it.
    void bindPicker(QComboBox* picker, const char* key);
    void showPicker(QComboBox* picker, const char* key);
    void showTexts();
    void rebuildMedia();
    // Shows the file chooser for `uploadType_` and uploads what is chosen.
    void importFile();
    void fillSubjects();
    void showExternalLink();
    // Makes the author while the video has an exercise and drops it when it has none.
    void showProcessing(bool anew = false);
    void showTranslation();
    void showStoredRecord();
    // Runs `work` as a guarded operation; its Apply edits the values and the lists.
    void runOperation(NativeAdminModel::Work work);

    NativeAdminModel& model_;
    std::optional<AdminManagedRecord> record_;
    std::string schoolID_;
    L10n& l10n_;
    std::shared_ptr<CloudBackend::Storage> storage_;
    FileChooser chooseFile_;
    bool importing_ = false;
    std::string uploadType_ = "files";
    std::string uploadLanguage_ = "nl";
    std::string id_;
    Record values_;
    std::vector<AdminManagedRecord> images_;
    std::vector<AdminManagedRecord> videos_;
    std::vector<AdminManagedRecord> files_;
    std::vector<AdminManagedRecord> subjects_;
    // The lists came at least once: until then there is no record to show.
    bool valuesReady_ = false;
    bool loading_ = false;
    bool dirty_ = false;
    QCheckBox* relatedKnowledge_ = nullptr;
    QCheckBox* relatedNews_ = nullptr;
    QLineEdit* newsCategory_ = nullptr;
    QMessageBox* leave_ = nullptr;
    QWidget* content_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QProgressBar* loadingIndicator_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLineEdit* youtube_ = nullptr;
    QPushButton* fetch_ = nullptr;
    QWidget* media_ = nullptr;
    QVBoxLayout* mediaRows_ = nullptr;
    QWidget* mediaBody_ = nullptr;
    QComboBox* translationLanguage_ = nullptr;
    QPlainTextEdit* translatedTitle_ = nullptr;
    QPlainTextEdit* translatedDescription_ = nullptr;
    QPushButton* translate_ = nullptr;
    QPlainTextEdit* title_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QComboBox* category_ = nullptr;
    QComboBox* visibility_ = nullptr;
    QComboBox* subject_ = nullptr;
    QCheckBox* externalLink_ = nullptr;
    QLabel* linkLabel_ = nullptr;
    QLineEdit* link_ = nullptr;
    QLineEdit* order_ = nullptr;
    QComboBox* status_ = nullptr;
    std::vector<std::pair<std::string, QCheckBox*>> switches_;
    QGroupBox* processing_ = nullptr;
    QVBoxLayout* processingRows_ = nullptr;
    QPointer<NativeQuizAuthorView> author_;
    QPushButton* translateQuiz_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace Korvane::Admin
