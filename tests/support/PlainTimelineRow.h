#pragma once

#include "Korvane/Chat/TimelineRow.h"

#include <QTextLayout>

#include <memory>

namespace TestSupport {

// A timeline row without the message views: the prompt in a bubble and the answer below it, both
// as plain text. It lays its text out itself, once per width, since
// rows are measured and painted as they scroll into view.
class PlainTimelineRow final : public Korvane::TimelineRow {
public:
    explicit PlainTimelineRow(QWidget* parent = nullptr);

    void setMessage(const Korvane::ChatMessage& message, bool streaming) override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    const QString& promptText() const { return prompt_; }
    const QString& responseText() const { return response_; }

    static Korvane::TimelineRowFactory factory();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layOut(int width) const;

    QString prompt_;
    QString response_;
    mutable QTextLayout promptLayout_;
    mutable QTextLayout responseLayout_;
    mutable int laidOutWidth_ = -1;
    mutable int height_ = 0;
};

} // namespace TestSupport
