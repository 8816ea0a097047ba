// The inspector beside the chat on screen, with its resize handle.

#pragma once

#include "Korvane/Inspector/InspectorView.h"

#include "DesktopCore/UserDefaults.h"

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

class InspectorResizeHandle;

// The inspector beside the chat on screen: the resize handle followed by the chat's inspector view,
// present only while the chat's inspector state is open. Its width is the one the user dragged to
// (kept in the user defaults), never more than the page leaves beside a 380-wide chat column.
// Opening and closing move the inspector in from the trailing edge and back out: the column widens
// or narrows while the view keeps its full width, the part beyond the column cut off.
class InspectorColumn final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::string_view widthKey = "native.inspectorWidth";
    // What the resize handle takes of the layout.
    static constexpr int handleWidth = 1;

    // Makes the inspector view of a chat; the column owns what it returns.
    using ViewFactory = std::function<InspectorView*(const std::string& chatId, const std::optional<std::string>& folder,
                                                     QWidget* parent)>;

    InspectorColumn(InspectorModel& model, ViewFactory makeView, std::shared_ptr<DesktopCore::UserDefaults> defaults,
                    QWidget* parent = nullptr);
    ~InspectorColumn() override;

    // The chat on screen and its working folder; none hides the column.
    void setChat(std::optional<std::string> chatId, std::optional<std::string> folder);
    // The width of the page the chat column and the inspector share.
    void setPageWidth(double width);

    InspectorView* view() const { return view_; }
    InspectorResizeHandle* handle() const;
    double storedWidth() const;
    // The share of the inspector on screen, 0 to 1, as it moves in or out.
    QVariantAnimation* slide() const { return slide_; }

protected:
    bool event(QEvent* event) override;
    // The page is the column's parent: its width follows every resize of the parent.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // `animated`: the chat's inspector opened or closed while the window shows it.
    void sync(bool animated);
    void slideTo(double reveal, bool animated);
    void settle();
    void applyWidth();
    void placeHandle();
    void placeView();

    InspectorModel& model_;
    ViewFactory makeView_;
    std::shared_ptr<DesktopCore::UserDefaults> defaults_;
    std::optional<std::string> chatId_;
    std::optional<std::string> folder_;
    QPointer<InspectorResizeHandle> handle_;
    QPointer<InspectorView> view_;
    double pageWidth_ = 0;
    double width_ = 520;
    QVariantAnimation* slide_;
    double reveal_ = 1;
    // Where the slide goes: 1 open, 0 closed.
    double target_ = 1;
};

} // namespace Korvane
