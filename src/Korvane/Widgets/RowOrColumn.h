// A row of controls that stands them one under the other, at the leading edge, when the row does not fit.

#pragma once

#include <QWidget>

#include <vector>

namespace Korvane {

// Its controls side by side, vertically centred, while the width holds them all at their natural
// sizes; otherwise one under the other, aligned to the leading edge. Hidden controls take no room.
class RowOrColumn : public QWidget {
    Q_OBJECT

public:
    explicit RowOrColumn(QWidget* parent = nullptr);

    void addWidget(QWidget* widget);
    // The controls stand side by side now.
    bool isRow() const { return row_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The natural width of the row and the height of the column, over the controls not hidden.
    int rowWidth() const;
    int rowHeight() const;
    int columnWidth() const;
    int columnHeight() const;
    std::vector<QWidget*> shown() const;
    int spacing() const;
    void arrange(int width);

    std::vector<QWidget*> items_;
    bool row_ = true;
};

} // namespace Korvane
