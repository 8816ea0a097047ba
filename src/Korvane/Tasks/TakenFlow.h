// The layout that places the tasks screens' chips left to right and wraps them into rows.

#pragma once

#include <QLayout>
#include <QRect>
#include <QSize>

#include <vector>

namespace Korvane {

// Places its items left to right and wraps them into rows when the width runs out; an item
// wider than the row gets a row of its own, narrowed to it.
class TakenFlow : public QLayout {
public:
    explicit TakenFlow(int spacing, QWidget* parent = nullptr);
    ~TakenFlow() override;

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
    // Lays out within `width` from `origin`; places the items when `place`. Returns the used size.
    QSize arrange(const QRect& area, bool place) const;

    std::vector<QLayoutItem*> items_;
    int spacing_;
};

} // namespace Korvane
