// The dashed frame with its invitation that the file screen lays over itself while files are dragged over it.

#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace Korvane {

// The dashed frame laid over the screen while files are dragged over it, with its invitation in
// the middle. It lets every click and drag through to what lies under it.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* parent);

    void setText(const QString& text);
    QLabel* label() const { return label_; }

protected:
    // Covers its parent whatever size that takes.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
};

} // namespace Korvane
