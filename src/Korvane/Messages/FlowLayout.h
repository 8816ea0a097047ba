// A layout whose items wrap in rows, as chips and tiles in a message do.

#pragma once

#include <QLayout>

namespace Korvane {

// A wrapping horizontal layout (`FlowGeometry`); `spacing` is used in rows and between rows.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    QList<QSizeF> itemSizes() const;

    QList<QLayoutItem*> m_items;
};

} // namespace Korvane
