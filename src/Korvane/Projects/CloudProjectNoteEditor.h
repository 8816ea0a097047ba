// The sheet a project note is written or changed in, within the personal notes' limits.

#pragma once

#include "Korvane/Records/KnowledgeRecords.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace Korvane {

class L10n;

// A project note's sheet: title, tags and content within the personal notes' limits.
class CloudProjectNoteEditor : public QDialog {
    Q_OBJECT

public:
    using Save = std::function<void(PersonalKnowledgeNote, std::function<void(std::optional<std::string> error)>)>;
    CloudProjectNoteEditor(PersonalKnowledgeNote initial, Save save, L10n& l10n, QWidget* parent = nullptr);

    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* contentField() const { return content_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* counter() const { return counter_; }
    PersonalKnowledgeNote noteToSave() const;

public Q_SLOTS:
    // Escape and the window's close: refused while saving or while the note was changed.
    void reject() override;

private:
    void refresh();

    PersonalKnowledgeNote initial_;
    Save save_;
    L10n& l10n_;
    bool busy_ = false;
    QWidget* form_ = nullptr;
    QLineEdit* title_ = nullptr;
    QLineEdit* tags_ = nullptr;
    QPlainTextEdit* content_ = nullptr;
    QLabel* counter_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QProgressBar* saving_ = nullptr;
};

} // namespace Korvane
