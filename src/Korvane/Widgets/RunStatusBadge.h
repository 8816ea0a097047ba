// The marker of a chat's latest agent run: running, waiting, done or failed.

#pragma once

#include <QWidget>

class QPainter;
class QTimer;

namespace Korvane {

// The marker of a chat's latest agent run, by the state's name ("running", "waiting", "done",
// "error"): a turning spinner, an orange dot in its faint ring, an accent dot, a red warning circle.
// `phase` turns the spinner, one of `spinnerSteps`.
void paintRunStatusBadge(QPainter& painter, const QRect& area, const QString& state, const QPalette& palette, int phase);

inline constexpr int runStatusSpinnerSteps = 12;
inline constexpr int runStatusBadgeSize = 14;

// The marker as a widget of its own, for rows made of widgets; the spinner turns while it shows.
// The caller sets the state's text as its tooltip and accessible name.
class RunStatusBadge final : public QWidget {
public:
    explicit RunStatusBadge(QString state, QWidget* parent = nullptr);

    const QString& state() const { return state_; }
    QSize sizeHint() const override { return {runStatusBadgeSize, runStatusBadgeSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString state_;
    QTimer* spinner_ = nullptr;
    int phase_ = 0;
};

} // namespace Korvane
