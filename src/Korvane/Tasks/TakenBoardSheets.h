// The sheets and the search field a task board shows: its task and board editors, and its own search.

#pragma once

#include "Korvane/Tasks/NativeTakenModel.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLineEdit;
class QWidget;

namespace Korvane {

class L10n;
class NativeTakenBoardEditor;
class NativeTakenBoardView;
class NativeTakenTaskEditor;
struct TakenBoardResult;

// Presents the task editor and the board editor for the board screen, each over it as a sheet, and
// hands what they report back unchanged. Every request is a new context, so it shows a freshly
// made editor, even for the task or board already shown.
class TakenBoardSheets {
public:
    TakenBoardSheets(NativeTakenModel& model, L10n& l10n, QWidget* over, std::function<void(std::optional<TakenTaskResult>)> onTask,
                     std::function<void(std::optional<TakenBoardResult>)> onBoard);

    void showTaskEditor(TakenTaskContext context);
    void showBoardEditor(TakenBoardContext context);
    // The editors shown; none once closed.
    NativeTakenTaskEditor* taskEditor() const;
    NativeTakenBoardEditor* boardEditor() const;

private:
    NativeTakenModel& model_;
    L10n& l10n_;
    QWidget* over_;
    std::function<void(std::optional<TakenTaskResult>)> onTask_;
    std::function<void(std::optional<TakenBoardResult>)> onBoard_;
    QPointer<NativeTakenTaskEditor> taskEditor_;
    QPointer<NativeTakenBoardEditor> boardEditor_;
};

// The board's own search field, unless the screen that hosts the board supplies the search text.
struct TakenBoardSearch {
    bool hosted = false;
    // The field, bound to the board's search text, at the end of `bar`; none when hosted.
    QLineEdit* apply(NativeTakenBoardView& board, QHBoxLayout& bar, const QString& prompt) const;
};

} // namespace Korvane
