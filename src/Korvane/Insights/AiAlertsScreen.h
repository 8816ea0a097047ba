// The AI alerts place: the gate before the list, the screen's model and the place's title.

#pragma once

#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Insights/AiAlertsContent.h"
#include "Korvane/Insights/AiAlertsModel.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QStackedWidget;

namespace Korvane {

class L10n;
class UnavailableView;
class WorkspaceModel;

// The AI alerts place: offline and without access it shows its placeholder and calls nothing;
// otherwise, once its model exists, the list (AiAlertsContent) over that model.
class AiAlertsScreen : public QWidget {
    Q_OBJECT

public:
    struct Services {
        InsightCall call;
        NativeBrand edition = NativeBrand::current();
    };
    AiAlertsScreen(Services services, WorkspaceModel& workspace, L10n& l10n, QWidget* parent = nullptr);

    AiAlertsModel* model() const { return model_.get(); }
    // The list over the model; absent until the screen was first shown.
    AiAlertsContent* content() const { return content_; }
    UnavailableView* placeholder() const { return placeholder_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshGate();
    void retranslate();
    QString text(std::string_view key) const;

    Services services_;
    WorkspaceModel& workspace_;
    L10n& l10n_;
    std::unique_ptr<AiAlertsModel> model_;
    AiAlertsContent* content_ = nullptr;
    QHBoxLayout* bar_ = nullptr;
    QLabel* title_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    UnavailableView* placeholder_ = nullptr;
    QProgressBar* starting_ = nullptr;
};

} // namespace Korvane
