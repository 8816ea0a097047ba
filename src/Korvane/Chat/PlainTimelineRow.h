#pragma once

#include "Korvane/Chat/TimelineRow.h"

class QLabel;

namespace Korvane {

// The row the timeline shows until the message views are plugged in: the prompt in a bubble and
// the answer below it, both as plain text.
class PlainTimelineRow final : public TimelineRow {
public:
    explicit PlainTimelineRow(QWidget* parent = nullptr);

    void setMessage(const ChatMessage& message, bool streaming) override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static TimelineRowFactory factory();

private:
    QLabel* prompt_;
    QLabel* response_;
};

} // namespace Korvane
