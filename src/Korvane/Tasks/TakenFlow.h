// The layout that places the tasks screens' chips left to right and wraps them into rows.

#pragma once

#include <QLayout>
#include <QRect>
#include <QSize>

#include <vector>

namespace Korvane {

// Places its items left to right and wraps them into rows when the width runs out; an item
// wider than the row gets a row of its own, narrowed to it. Rows are worked out afresh for every
// size query and placement.
class TakenFlow : public QLayout {
public:
    // One row: the positions of its items in order, its used width and height, its distance from the top.
    struct Row {
        std::vector<int> items;
        int width = 0;
        int height = 0;
        int y = 0;
    };

    explicit TakenFlow(int spacing, QWidget* parent = nullptr);
    ~TakenFlow() override;

    // The rows for a maximal width: an item goes to a new row only when it would make its row
    // strictly wider than `width`.
    std::vector<Row> rows(int width) const;
    // The size asked of it for a maximal width: its widest row, and the bottom of its last row.
    QSize sizeFor(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QLayoutItem*> items_;
    int spacing_;
};

} // namespace Korvane
