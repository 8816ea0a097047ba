// How the segmented control's joined buttons are added, chosen and reported.

#include "Korvane/Widgets/SegmentedPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace Korvane {

namespace {

// A segment that may be given less width than its text: it keeps the whole text (its size hint and
// what it reports) and draws as much of it as fits, ended by an ellipsis.
class ElidingSegment : public QPushButton {
public:
    ElidingSegment(const QString& text, QWidget* parent) : QPushButton(text, parent)
    {
        setToolTip(text);
        setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Mm\u2026")));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        const auto room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
        option.text = fontMetrics().elidedText(text(), Qt::ElideRight, room);
        QStylePainter painter(this);
        painter.drawControl(QStyle::CE_PushButton, option);
    }
};

} // namespace

SegmentedPicker::SegmentedPicker(QWidget* parent) : QWidget(parent)
{
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this, [this](int index) {
        current_ = index;
        Q_EMIT activated(index);
    });
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void SegmentedPicker::clear()
{
    for (auto* segment : segments_) {
        group_->removeButton(segment);
        // Later: the press that rebuilt the picker may come from this very segment.
        segment->hide();
        segment->deleteLater();
    }
    segments_.clear();
    values_.clear();
    current_ = -1;
}

void SegmentedPicker::addItem(const QString& text, const QVariant& value)
{
    auto* segment = elides_ ? new ElidingSegment(text, this) : new QPushButton(text, this);
    segment->setCheckable(true);
    segment->setAutoDefault(false);
    segment->setObjectName(QStringLiteral("segment"));
    group_->addButton(segment, count());
    layout_->addWidget(segment);
    segments_.push_back(segment);
    values_.push_back(value);
}

QString SegmentedPicker::itemText(int index) const { return index >= 0 && index < count() ? segments_[index]->text() : QString(); }

QVariant SegmentedPicker::itemData(int index) const { return index >= 0 && index < count() ? values_[index] : QVariant(); }

int SegmentedPicker::findData(const QVariant& value) const
{
    for (int index = 0; index < count(); ++index)
        if (values_[index] == value) return index;
    return -1;
}

void SegmentedPicker::setCurrentIndex(int index)
{
    current_ = index >= 0 && index < count() ? index : -1;
    // An exclusive group keeps one button checked; none chosen needs it open for a moment.
    group_->setExclusive(false);
    for (int at = 0; at < count(); ++at) segments_[at]->setChecked(at == current_);
    group_->setExclusive(true);
}

QPushButton* SegmentedPicker::segment(int index) const { return index >= 0 && index < count() ? segments_[index] : nullptr; }

} // namespace Korvane
