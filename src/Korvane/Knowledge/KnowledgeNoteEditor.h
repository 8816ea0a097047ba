// The editor a personal note is written or changed in, with its tags offered from the other notes.

#pragma once

#include "Korvane/Knowledge/KnowledgeModel.h"
#include "Korvane/Records/KnowledgeRecords.h"

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace Korvane {

class L10n;

// A personal note written or changed: title, text and tags, with the tags the other notes use
// offered as the field is typed in; a comma commits the tags. Save stays off while the note breaks
// a limit or a save runs, and a failed save keeps everything as typed.
class NoteEditorSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int suggestionsShown = 12;

    NoteEditorSheet(KnowledgeModel& model, std::optional<PersonalKnowledgeNote> note, L10n& l10n, QWidget* parent = nullptr);

    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* contentField() const { return content_; }
    QLineEdit* tagField() const { return tagInput_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The pull-down of known tags that match the typed text; hidden when none match.
    QToolButton* suggestionButton() const { return suggest_; }
    QLabel* contentWarning() const { return invalid_; }
    const std::vector<std::string>& tags() const { return tags_; }
    // Every tag of every note, once, in file-name order.
    std::vector<std::string> knownTags() const;
    std::vector<std::string> tagSuggestions() const;
    // The note as edited: what Save tests and sends.
    PersonalKnowledgeNote draftNote() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commitTagInput();
    void showTags();
    void refresh();
    void save();

    KnowledgeModel& model_;
    L10n& l10n_;
    PersonalKnowledgeNote original_;
    std::vector<std::string> tags_;
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* content_ = nullptr;
    QLabel* invalid_ = nullptr;
    QLineEdit* tagInput_ = nullptr;
    QToolButton* suggest_ = nullptr;
    QWidget* tagRow_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool saving_ = false;
};

} // namespace Korvane
