// The settings sheet of a whole workflow: name, models, rights, owner, visibility, tools and files.

#pragma once

#include "Korvane/Localisation/L10n.h"
#include "Korvane/WorkflowEditor/WorkflowEditorModel.h"
#include "Korvane/WorkflowEditor/WorkflowSettingsState.h"

#include <QDialog>
#include <QPointer>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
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
    // Every section drawn anew from the state.
    void rebuild();
    void saveAndClose();

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Section { general, rights, ownership, tools, servers, files };

    QString text(std::string_view key, const TranslationParameters& parameters = {}) const;
    bool studentOnly() const;
    // Asks the backend for the owners on offer; the reply redraws the ownership section alone.
    void loadScopes();
    // Draws one section anew in its place, leaving the others (and the focus within them) alone.
    void redraw(Section section);
    // The same once the current event is done, as it may come from a control of that section.
    void redrawLater(Section section);
    QGroupBox* makeSection(Section section);
    QGroupBox* makeGeneral();
    QGroupBox* makeRights();
    QGroupBox* makeOwnership();
    QGroupBox* makeTools();
    QGroupBox* makeServers();
    QGroupBox* makeFiles();
    void fillChatModels(QComboBox* chat) const;
    // The provider of the chosen chat model among those offered now; empty when none has it.
    std::string chosenProvider() const;
    void showAddRight(bool images);
    void pick(bool images);

    WorkflowEditorModel& model_;
    L10n& l10n_;
    WorkflowSettingsState state_;
    QVBoxLayout* sections_ = nullptr;
    std::array<QPointer<QGroupBox>, 6> shown_;
    QLineEdit* name_ = nullptr;
    QVBoxLayout* rightsLayout_ = nullptr;
    QPointer<QCheckBox> addFiles_;
    QPointer<QCheckBox> addImages_;
    QPushButton* save_ = nullptr;
    bool scopesLoaded_ = false;
    QPointer<QDialog> library_;
};

} // namespace Korvane
