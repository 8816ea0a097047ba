// The short-lived state one chat page shares with its message views.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>

namespace Korvane {

// The message text a user is annotating: a copy of the message taken when annotation starts.
struct AnnotationTarget {
    ChatMessage message;
    // The name of the annotated text as the message view passes it.
    std::string field;

    // The message id followed directly by the field name.
    std::string id() const { return message.id + field; }
    friend bool operator==(const AnnotationTarget&, const AnnotationTarget&) = default;
};

// The short-lived state one chat page shares with its message views. Nothing of it is stored.
class ChatPageState : public QObject {
    Q_OBJECT

public:
    explicit ChatPageState(QObject* parent = nullptr) : QObject(parent) {}

    bool trackedChanges() const { return trackedChanges_; }
    const std::optional<AnnotationTarget>& annotating() const { return annotating_; }
    const std::optional<std::string>& scrollTarget() const { return scrollTarget_; }
    std::int64_t scrollRequest() const { return scrollRequest_; }
    const std::optional<ChatMessage>& readAloud() const { return readAloud_; }

    // Each notifies only on a change, except setAnnotating, which notifies on every write.
    void setTrackedChanges(bool on);
    void setAnnotating(std::optional<AnnotationTarget> target);
    void setScrollTarget(std::optional<std::string> messageId);
    void setScrollRequest(std::int64_t request);
    void setReadAloud(std::optional<ChatMessage> message);
    // Sets the target, then counts a new request, so asking twice for one message scrolls twice.
    void showMessage(const std::string& messageId);

Q_SIGNALS:
    void trackedChangesChanged();
    void annotatingChanged();
    void scrollTargetChanged();
    void scrollRequestChanged();
    void readAloudChanged();

private:
    bool trackedChanges_ = false;
    std::optional<AnnotationTarget> annotating_;
    std::optional<std::string> scrollTarget_;
    std::int64_t scrollRequest_ = 0;
    std::optional<ChatMessage> readAloud_;
};

} // namespace Korvane
