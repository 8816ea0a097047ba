// The refresh button of the insight places.

#pragma once

#include <QToolButton>

namespace Korvane {

class L10n;
class RunStatusBadge;

// The refresh button of the insight places: "arrow.clockwise" with its text, or a small turning
// spinner in their place while a load runs; it stays enabled either way, Ctrl+R presses it.
class InsightRefreshButton final : public QToolButton {
    Q_OBJECT

public:
    InsightRefreshButton(const L10n& l10n, QWidget* parent);

    void setBusy(bool busy);
    bool busy() const { return busy_; }
    // Takes the label of the current language.
    void retranslate(const L10n& l10n);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString label_;
    RunStatusBadge* spinner_ = nullptr;
    bool busy_ = false;
};

} // namespace Korvane
