// The sheet that edits one target's prompts, one text per audience, and saves the changed ones.

#pragma once

#include "Korvane/Admin/AiSettings/ModelSettings.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QDialog>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QProgressBar;

namespace Korvane::Admin {

class AdminMessages;

// The sheet that edits one target's prompts: one text per audience with the text it inherits when
// emptied. A save sends only the changed prompts, after a question, and closes the sheet; a text over
// 100,000 bytes keeps Save disabled. With edits, Close and Escape ask before dropping them; while the
// model is busy neither closes it. Main thread.
class NativePromptEditor : public QDialog {
    Q_OBJECT

public:
    // `defaults` holds, per prompt key, the text that applies while the target's own is empty.
    NativePromptEditor(NativeAdminModel& model, NativeAiPolicyTarget target, PromptTextsFallback defaults, L10n& l10n, QWidget* parent = nullptr);

    // The prompt keys the editor shows: in the school edition the pupils' (and, above a group, the
    // staff's); in the other editions the staff's only.
    static std::vector<std::string> promptKeys(std::string_view scope, DesktopBrand edition);
    // What an emptied prompt falls back to: for pupils the school's (for a group), else the
    // organisation's (below it), else the built-in text; for staff the organisation's (below it), else
    // the built-in text. A stored prompt counts when it is a non-empty text.
    static PromptTextsFallback inheritedDefaults(const NativeAiPolicyTarget& target, const std::vector<NativeAiPolicyTarget>& targets,
                                                 const std::string& pupilDefault, const std::string& staffDefault);

    const NativeAiPolicyTarget& target() const { return target_; }
    const std::set<std::string>& dirty() const { return dirty_; }
    QPlainTextEdit* editorFor(const std::string& key) const;
    QPushButton* saveButton() const { return save_; }
    QProgressBar* savingIndicator() const { return saving_; }
    QPushButton* closeButton() const { return close_; }
    QMessageBox* confirmation() const { return confirm_; }
    AdminMessages* messages() const { return messages_; }
    QMessageBox* unsavedQuestion() const { return unsaved_; }
    void requestSave();
    // Closes the sheet, after the unsaved-changes question when it holds edits; nothing while busy.
    void requestClose();
    // Escape and the window's close button do what Close does.
    void reject() override;

private:
    void build();
    void sync();
    bool writable() const;
    // Writes the changed prompts once the question is answered.
    void save();
    QString text(std::string_view key) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    NativeAiPolicyTarget target_;
    PromptTextsFallback defaults_;
    std::map<std::string, std::string, std::less<>> values_;
    std::set<std::string> dirty_;
    QWidget* detail_ = nullptr;
    AdminMessages* messages_ = nullptr;
    QPushButton* save_ = nullptr;
    QProgressBar* saving_ = nullptr;
    QPushButton* close_ = nullptr;
    QMessageBox* confirm_ = nullptr;
    QMessageBox* unsaved_ = nullptr;
    std::map<std::string, QPlainTextEdit*> editors_;
};

} // namespace Korvane::Admin
