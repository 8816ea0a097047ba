// One message's row in the chat timeline, reused for the message it is handed.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"

#include <QWidget>

#include <functional>

namespace Korvane {

// One message's row in the chat timeline. The timeline keeps only the rows near the viewport and
// hands a reused row another message, so a row keeps no state beyond the message it shows. Its
// height follows `heightForWidth`, which the timeline measures once per width and revision.
class TimelineRow : public QWidget {
public:
    using QWidget::QWidget;

    // Called again with the same message whenever its revision changes while the row is shown;
    // `streaming` is true while the answer is still arriving.
    virtual void setMessage(const ChatMessage& message, bool streaming) = 0;
    // The same, told whether the live run is a workflow's rather than a chat run of its own.
    virtual void setLiveMessage(const ChatMessage& message, bool streaming, bool workflowRun)
    {
        (void)workflowRun;
        setMessage(message, streaming);
    }
};

// Makes the rows; the timeline owns them through Qt's parent.
using TimelineRowFactory = std::function<TimelineRow*(QWidget* parent)>;

} // namespace Korvane
