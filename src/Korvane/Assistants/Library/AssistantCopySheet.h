// The sheet that makes the user's own copy of an item, public or personal.

#pragma once

#include "Korvane/Records/AssistantItem.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace Korvane {
class AssistantsModel;
class L10n;
}

namespace Korvane {

// The user's own copy of an item, public or personal.
class AssistantCopySheet : public QDialog {
    Q_OBJECT

public:
    AssistantCopySheet(AssistantsModel& model, AssistantItem item, L10n& l10n, QWidget* parent = nullptr);
    QRadioButton* personalOption() const { return personal_; }
    QPushButton* copyButton() const { return copy_; }
    QLabel* hint() const { return hint_; }

private:
    void refresh();
    QPointer<AssistantsModel> model_;
    AssistantItem item_;
    L10n& l10n_;
    QRadioButton* public_ = nullptr;
    QRadioButton* personal_ = nullptr;
    QLabel* hint_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QPushButton* copy_ = nullptr;
};

} // namespace Korvane
