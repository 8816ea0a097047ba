#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <utility>

namespace TestSupport {

// The first visible question box holding a button of that text, and that button. Clicking it may
// close and delete other windows the list of windows still names, so the caller clicks only after
// the search is done.
inline std::pair<QMessageBox*, QAbstractButton*> visibleQuestion(const QString& buttonText)
{
    for (auto* box : QApplication::topLevelWidgets())
        if (auto* question = qobject_cast<QMessageBox*>(box); question && question->isVisible())
            for (auto* candidate : question->buttons())
                if (candidate->text() == buttonText) return {question, candidate};
    return {nullptr, nullptr};
}

} // namespace TestSupport
