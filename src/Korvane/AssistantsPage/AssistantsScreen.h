// The assistants library page: it prepares the user's library model and runs its listening.

#pragma once

#include "Korvane/AssistantsPage/AssistantsContent.h"

#include <QPointer>
#include <QWidget>

class QProgressBar;

namespace Korvane {

class L10n;

// The library page of the main window ("Assistenten" in the sidebar). It has no model until it
// first appears, and shows a busy indicator until then; from then on it shows `AssistantsContent`
// over the user's shared model and keeps that model for its life. The model listens and polls only
// while the page is shown.
class AssistantsScreen : public QWidget {
    Q_OBJECT

public:
    using Services = AssistantsContent::Services;

    AssistantsScreen(Services services, L10n& l10n, QWidget* parent = nullptr);
    ~AssistantsScreen() override;

    // None until the page first appears.
    AssistantsModel* model() const { return model_.data(); }
    AssistantsContent* content() const { return content_; }
    // Shown while there is no model.
    QProgressBar* preparingIndicator() const { return preparing_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The workspace's shared library model and the content over it, once.
    void prepareModel();

    Services services_;
    L10n& l10n_;
    QPointer<AssistantsModel> model_;
    AssistantsContent* content_ = nullptr;
    QProgressBar* preparing_ = nullptr;
};

} // namespace Korvane
