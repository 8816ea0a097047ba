// How a task board presents its editors as sheets and offers its own search field.

#include "Korvane/Tasks/TakenBoardSheets.h"

#include "Korvane/Tasks/NativeTakenBoardEditor.h"
#include "Korvane/Tasks/NativeTakenBoardView.h"
#include "Korvane/Tasks/NativeTakenTaskEditor.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace Korvane {

// Opens at most one current task editor and one current board editor over the given widget, and
// creates the board's search field. Each show call closes the editor it still tracks, builds a new
// one from the passed context, attaches the stored callback and opens it. The editors delete
// themselves on close and are tracked by QPointer, which turns null on their destruction. The
// model and texts are held by reference and must outlive this object.
TakenBoardSheets::TakenBoardSheets(NativeTakenModel& model, L10n& l10n, QWidget* over, std::function<void(std::optional<TakenTaskResult>)> onTask,
                                   std::function<void(std::optional<TakenBoardResult>)> onBoard)
    : model_(model), l10n_(l10n), over_(over), onTask_(std::move(onTask)), onBoard_(std::move(onBoard))
{
}

NativeTakenTaskEditor* TakenBoardSheets::taskEditor() const { return taskEditor_.data(); }

NativeTakenBoardEditor* TakenBoardSheets::boardEditor() const { return boardEditor_.data(); }

void TakenBoardSheets::showTaskEditor(TakenTaskContext context)
{
    if (taskEditor_) taskEditor_->close();
    auto* editor = new NativeTakenTaskEditor(model_, std::move(context), l10n_, over_);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // Passed without a move, so the callback is still there for the next editor.
    editor->setOnClose(onTask_);
    taskEditor_ = editor;
    editor->open();
}

void TakenBoardSheets::showBoardEditor(TakenBoardContext context)
{
    if (boardEditor_) boardEditor_->close();
    auto* editor = new NativeTakenBoardEditor(model_, std::move(context), l10n_, over_);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setOnClose(onBoard_);
    boardEditor_ = editor;
    editor->open();
}

// The board is the field's parent and so owns it; callers must expect null when hosted.
QLineEdit* TakenBoardSearch::apply(NativeTakenBoardView& board, QHBoxLayout& bar, const QString& prompt) const
{
    if (hosted) return nullptr;
    auto* field = new QLineEdit(&board);
    field->setObjectName(QStringLiteral("takenBoardSearch"));
    field->setPlaceholderText(prompt);
    field->setAccessibleName(prompt);
    field->setClearButtonEnabled(true);
    // Set before the connection below, so filling in the current text does not trigger setTerm.
    field->setText(board.search());
    QObject::connect(field, &QLineEdit::textChanged, &board, &NativeTakenBoardView::setTerm);
    bar.addWidget(field);
    return field;
}

} // namespace Korvane
