// The transcription screen's sheets: improve, rename, recording context, export, minutes prompts and cloud audio.

#pragma once

#include "Korvane/Transcription/CloudAudioFiles.h"
#include "Korvane/Transcription/TranscriptMinutes.h"

#include <QDialog>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace Korvane {

class L10n;

// The common frame of the transcription sheets: a heading, the body, and a row of buttons.
class TranscriptSheet : public QDialog {
    Q_OBJECT
public:
    TranscriptSheet(const QString& heading, int width, QWidget* parent);

protected:
    QLayout* body() const;
    QPushButton* addButton(const QString& text, bool confirm);
    QWidget* buttonRow() const { return buttons_; }

private:
    QWidget* buttons_ = nullptr;
};

// An instruction for AI to rework the transcript or its minutes (at least three characters).
class ImproveSheet : public TranscriptSheet {
    Q_OBJECT
public:
    ImproveSheet(bool minutes, L10n& l10n, std::function<void(std::string)> submit, QWidget* parent = nullptr);
    QPlainTextEdit* instruction() const { return instruction_; }
    QPushButton* confirmButton() const { return confirm_; }
    void confirm();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* instruction_ = nullptr;
    QPushButton* confirm_ = nullptr;
    std::function<void(std::string)> submit_;
};

// A new title of at most 120 characters.
class RenameSheet : public TranscriptSheet {
    Q_OBJECT
public:
    RenameSheet(const QString& title, L10n& l10n, std::function<void(std::string)> save, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    QLabel* problem() const { return problem_; }
    QPushButton* saveButton() const { return save_; }
    void submit();

private:
    void validate();

    L10n& l10n_;
    QLineEdit* field_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* save_ = nullptr;
    std::function<void(std::string)> saveAction_;
};

// The recording types offered, in this order: the id passed on and the key its texts come from.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> recordingTypeOptions{
    {{"single_speaker", "SINGLE_SPEAKER"}, {"meeting", "MEETING"}, {"lecture", "LECTURE"}}};

// Asks, before a recording starts or a file is processed, what kind of recording it is and which
// keywords the transcription should know. Nothing reaches the caller before Confirm.
class RecordingContextSheet : public TranscriptSheet {
    Q_OBJECT
public:
    // `fileName` only for a file to process; the confirm text follows from it.
    RecordingContextSheet(std::string context, const QString& keywords, std::optional<QString> fileName, L10n& l10n,
                          std::function<void(std::string context, std::string keywords)> confirm, QWidget* parent = nullptr);
    std::string context() const { return context_; }
    QPlainTextEdit* keywords() const { return keywords_; }
    QPushButton* confirmButton() const { return confirm_; }
    void confirm();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string context_;
    QPlainTextEdit* keywords_ = nullptr;
    QPushButton* confirm_ = nullptr;
    std::vector<std::pair<std::string, QAbstractButton*>> choices_;
    std::function<void(std::string, std::string)> confirmAction_;
};

// Confirms an export as Word or PDF and asks whether the document carries headers.
class ExportSheet : public TranscriptSheet {
    Q_OBJECT
public:
    ExportSheet(const std::string& format, L10n& l10n, std::function<void(bool)> confirm, QWidget* parent = nullptr);
    QCheckBox* headers() const { return headers_; }
    static QString formatName(const std::string& format) { return format == "pdf" ? QStringLiteral("PDF") : QStringLiteral("Word"); }

private:
    QCheckBox* headers_ = nullptr;
};

// The minutes prompts: the built-in ones to view, the user's own to add, edit and delete, one chosen.
// Everything happens on a working copy; Save hands over the own prompts and the choice.
class PromptsSheet : public TranscriptSheet {
    Q_OBJECT
public:
    PromptsSheet(std::vector<TranscriptionPrompt> prompts, std::string selected, L10n& l10n,
                 std::function<void(std::vector<TranscriptionPrompt>, std::string)> save, QWidget* parent = nullptr);

    const std::vector<TranscriptionPrompt>& prompts() const { return prompts_; }
    const std::string& selected() const { return selected_; }
    QListWidget* list() const { return list_; }
    void open(const TranscriptionPrompt& prompt);
    void addPrompt();
    void storeEdit();
    void closeEditor();
    void remove(const std::string& id);
    void saveAll();

    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* textField() const { return text_; }
    QPushButton* editorSave() const { return editorSave_; }

protected:
    // Escape closes the sheet only while no prompt is open: an edit in progress is not thrown away.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void updateEditorSave();

    L10n& l10n_;
    std::vector<TranscriptionPrompt> prompts_;
    std::string selected_;
    std::optional<TranscriptionPrompt> editing_;
    std::function<void(std::vector<TranscriptionPrompt>, std::string)> save_;
    QListWidget* list_ = nullptr;
    QWidget* editor_ = nullptr;
    QLabel* editorHeading_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QPushButton* editorSave_ = nullptr;
    QPushButton* editorCancel_ = nullptr;
    bool rebuilding_ = false;
};

// The user's audio and video files in the cloud, searchable by name; Load makes a transcript of one.
class CloudAudioPicker : public TranscriptSheet {
    Q_OBJECT
public:
    CloudAudioPicker(L10n& l10n, std::function<void(CloudAudioFile)> loaded, QWidget* parent = nullptr);

    void setFiles(std::vector<CloudAudioFile> files);
    QLineEdit* search() const { return search_; }
    QTableWidget* table() const { return table_; }
    QPushButton* loadButton() const { return load_; }
    // The files whose name holds the search, trimmed of spaces and tabs, in any case; none before the list.
    std::vector<CloudAudioFile> filtered() const;
    // Closes the picker and hands on the file of the whole list with this id; nothing without one.
    void load(const std::string& id);

private:
    void refilter();

    L10n& l10n_;
    std::optional<std::vector<CloudAudioFile>> files_;
    std::optional<std::string> selection_;
    std::function<void(CloudAudioFile)> loadAction_;
    QStackedWidget* area_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* load_ = nullptr;
    bool refilling_ = false;
};

} // namespace Korvane
