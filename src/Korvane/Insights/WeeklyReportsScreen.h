// The weekly reports place: the groups' sections and each week's figures and themes.

#pragma once

#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Insights/WeeklyReportsModel.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class InsightRefreshButton;
class L10n;
class UnavailableView;
class WorkspaceModel;

// The weekly reports place: a list of the groups' sections and, for the chosen one, each week's
// figures, trend, topics and alert themes, opened and closed per report. Offline and without
// access it shows its placeholder and loads nothing.
class WeeklyReportsScreen : public QWidget {
    Q_OBJECT

public:
    struct Services {
        InsightCall call;
        NativeBrand edition = NativeBrand::current();
    };
    WeeklyReportsScreen(Services services, std::optional<std::string> groupID, WorkspaceModel& workspace, L10n& l10n,
                        QWidget* parent = nullptr);

    WeeklyReportsModel* model() const { return model_.get(); }
    QListWidget* sectionList() const { return list_; }
    UnavailableView* placeholder() const { return placeholder_; }
    QWidget* reportsPane() const { return reports_; }
    QToolButton* backButton() const { return back_; }
    InsightRefreshButton* refreshButton() const { return refresh_; }
    const std::set<std::string>& expanded() const { return expanded_; }
    // "41 gesprekken · 12 begeleid · 2 meldingen".
    static QString reportSummary(const WeeklyReport& report, const std::function<QString(std::string_view)>& text,
                                 const std::function<QString(std::string_view, std::int64_t)>& count);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshTexts();
    // The first load, which opens the first section; nothing offline or without access.
    void startLoad();
    void showSection();
    QString text(std::string_view key, const TranslationParameters& parameters = {}) const;

    Services services_;
    std::optional<std::string> groupID_;
    WorkspaceModel& workspace_;
    L10n& l10n_;
    std::unique_ptr<WeeklyReportsModel> model_;
    QStackedWidget* stack_ = nullptr;
    UnavailableView* placeholder_ = nullptr;
    QProgressBar* firstLoad_ = nullptr;
    QPushButton* retry_ = nullptr;
    QToolButton* back_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* sideHeading_ = nullptr;
    InsightRefreshButton* refresh_ = nullptr;
    QListWidget* list_ = nullptr;
    QWidget* reports_ = nullptr;
    QVBoxLayout* reportRows_ = nullptr;
    std::string selection_;
    std::set<std::string> expanded_;
};

} // namespace Korvane
