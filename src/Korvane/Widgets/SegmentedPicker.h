// A row of joined, exclusive buttons, one a choice, each carrying a value, as a segmented control.

#pragma once

#include <QVariant>
#include <QWidget>

#include <vector>

class QButtonGroup;
class QHBoxLayout;
class QPushButton;

namespace Korvane {

class SegmentedPicker : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedPicker(QWidget* parent = nullptr);

    void clear();
    void addItem(const QString& text, const QVariant& value);
    int count() const { return static_cast<int>(segments_.size()); }
    QString itemText(int index) const;
    QVariant itemData(int index) const;
    // The first item whose value equals `value`; -1 when none does.
    int findData(const QVariant& value) const;
    // -1 leaves no item chosen.
    void setCurrentIndex(int index);
    int currentIndex() const { return current_; }
    QVariant currentData() const { return itemData(current_); }
    QPushButton* segment(int index) const;
    // Lets the row be narrower than its texts: a segment then draws its text shortened with an
    // ellipsis and keeps the whole text as its text and tip. Set before the items are added.
    void setElidesText(bool elides) { elides_ = elides; }

Q_SIGNALS:
    // The person chose the item at `index`.
    void activated(int index);

private:
    QHBoxLayout* layout_ = nullptr;
    QButtonGroup* group_ = nullptr;
    std::vector<QPushButton*> segments_;
    std::vector<QVariant> values_;
    int current_ = -1;
    bool elides_ = false;
};

} // namespace Korvane
