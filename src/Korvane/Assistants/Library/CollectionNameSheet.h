// The sheet that names a new collection of assistants or lessons, or renames one.

#pragma once

#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Records/AssistantTabs.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Korvane {
class AssistantsModel;
class L10n;
}

namespace Korvane {

// Names a new collection of assistants or lessons (placing `moving` in it) or renames one. A name
// the library refuses, empty or taken, keeps the sheet open and says so until the next keystroke.
class CollectionNameSheet : public QDialog {
    Q_OBJECT

public:
    CollectionNameSheet(AssistantsModel& model, std::optional<AssistantCollection> rename, bool lessons, std::optional<AssistantItem> moving, L10n& l10n,
                        QWidget* parent = nullptr);
    QLineEdit* nameField() const { return name_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* conflict() const { return invalid_; }
    bool renames() const { return rename_.has_value(); }
    bool lessons() const { return lessons_; }

private:
    void save();
    QPointer<AssistantsModel> model_;
    std::optional<AssistantCollection> rename_;
    bool lessons_ = false;
    std::optional<AssistantItem> moving_;
    QLineEdit* name_ = nullptr;
    QLabel* invalid_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace Korvane
