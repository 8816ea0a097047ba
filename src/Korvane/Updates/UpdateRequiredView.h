// The blocking update screen shown instead of a window's content while an update is required.

#pragma once

#include "Korvane/Updates/UpdateCard.h"
#include "Korvane/Updates/UpdateRequiredModel.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Korvane {

// The blocking update screen shown instead of a window's content while an update is required:
// the application's icon, title, explanation, the versions, the self-updater's status, and the
// check-again and update buttons (Return runs update).
class UpdateRequiredView : public QWidget {
    Q_OBJECT
public:
    // `productName` is the edition's ("Velmora"); `text` defaults to the shared translator.
    UpdateRequiredView(UpdateRequiredModel& model, std::string productName, UpdateCard::Text text = {},
                       QWidget* parent = nullptr);

private:
    void refresh();

    UpdateRequiredModel& model_;
    UpdateCard::Text text_;
    QLabel* statusText_ = nullptr;
    QProgressBar* statusBar_ = nullptr;
    QPushButton* checkAgain_ = nullptr;
    QPushButton* update_ = nullptr;
};

} // namespace Korvane
