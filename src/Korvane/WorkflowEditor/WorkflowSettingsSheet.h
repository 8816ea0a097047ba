// The settings sheet of a whole workflow: name, models, rights, owner, visibility, tools and files.

#pragma once

#include "Korvane/Localisation/L10n.h"
#include "Korvane/WorkflowEditor/WorkflowEditorModel.h"
#include "Korvane/WorkflowEditor/WorkflowSettingsState.h"

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace Korvane {

// The settings of a whole workflow over its editor: name, description and models, the users'
// rights, owner and visibility, tools and tool servers, files and images. It edits a copy; Save
// writes it into the editor (stored with the editor's own save) and keeps the chosen files from
// expiring. The owners on offer are asked of the backend each time the sheet shows.
class WorkflowSettingsSheet : public QDialog {
    Q_OBJECT

public:
    WorkflowSettingsSheet(WorkflowEditorModel& model, L10n& l10n, QWidget* parent = nullptr);

    WorkflowSettingsState& state() { return state_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* applyButton() const { return save_; }
    // True once the owners the backend offers are in.
    bool scopesLoaded() const { return scopesLoaded_; }
    QDialog* fileLibrary() const { return library_.data(); }
    void rebuild();
    void saveAndClose();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString text(std::string_view key, const TranslationParameters& parameters = {}) const;
    bool studentOnly() const;
    void addGeneral(QVBoxLayout* into);
    void addRights(QVBoxLayout* into);
    void addOwnership(QVBoxLayout* into);
    void addTools(QVBoxLayout* into);
    void addServers(QVBoxLayout* into);
    void addFiles(QVBoxLayout* into);
    void pick(bool images);

    WorkflowEditorModel& model_;
    L10n& l10n_;
    WorkflowSettingsState state_;
    QWidget* content_ = nullptr;
    QVBoxLayout* page_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* save_ = nullptr;
    bool scopesLoaded_ = false;
    QPointer<QDialog> library_;
};

} // namespace Korvane
