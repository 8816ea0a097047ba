// How the file screen's status line joins its parts into one element for assistive technology.

#include "Korvane/Files/FilesStatusLine.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>

#include <functional>

namespace Korvane {
namespace {

// Visits the shown widgets of `layout` in their order, descending into those that lay out others.
void visitShown(const QLayout* layout, const std::function<void(QWidget&)>& visit)
{
    // A widget without a layout ends the descent here, so callers may pass what layout() returned
    // unchecked.
    if (!layout) return;
    for (int at = 0; at < layout->count(); ++at) {
        auto* item = layout->itemAt(at);
        if (auto* inner = item->layout()) {
            visitShown(inner, visit);
            // A nested layout is no widget, so it is walked in place, which keeps the parts in
            // reading order.
            continue;
        }
        auto* widget = item->widget();
        // Spacers have no widget. isHidden asks whether this widget itself was hidden, so the
        // parts still count while the window around them is not yet shown.
        if (!widget || widget->isHidden()) continue;
        visit(*widget);
        // A button is visited as a whole; what it may lay out inside itself would otherwise be
        // spoken as separate text.
        if (!qobject_cast<QAbstractButton*>(widget)) visitShown(widget->layout(), visit);
    }
}

class StatusLineAccessible final : public QAccessibleWidget {
public:
    explicit StatusLineAccessible(FilesStatusLine* line) : QAccessibleWidget(line, line->role()) {}

    QString text(QAccessible::Text kind) const override
    {
        // The name is put together at each question, so it follows the labels without being
        // stored.
        return kind == QAccessible::Name ? line()->spokenText() : QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        auto state = QAccessibleWidget::state();
        bool running = false;
        visitShown(line()->layout(), [&](QWidget& widget) { running = running || qobject_cast<QProgressBar*>(&widget); });
        // One shown progress bar is enough to report the element as busy, whether it measures or
        // just runs.
        state.busy = running;
        return state;
    }
    // Its parts speak through its name and actions.
    int childCount() const override { return 0; }
    // This and the lookups around it must agree with the child count of 0, or a reader could still
    // reach a part by index or position.
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QStringList actionNames() const override { return line()->actionNames(); }
    void doAction(const QString& action) override { line()->press(action); }

private:
    FilesStatusLine* line() const { return static_cast<FilesStatusLine*>(widget()); }
};

QAccessibleInterface* statusLineFactory(const QString&, QObject* object)
{
    // Qt asks the factory about objects of other classes too; the null answer leaves those to
    // their usual interfaces. A dynamic_cast is used because the class has no Q_OBJECT for
    // qobject_cast to work with.
    auto* line = dynamic_cast<FilesStatusLine*>(object);
    return line ? new StatusLineAccessible(line) : nullptr;
}

} // namespace

FilesStatusLine::FilesStatusLine(QWidget* parent, QAccessible::Role role) : QWidget(parent), role_(role)
{
    // The static runs the installation once per process, at the first line made, and before the
    // query below, which already needs the factory.
    static const bool installed = (QAccessible::installFactory(statusLineFactory), true);
    (void)installed;
    // One made while the base widget was being built would be a plain group of its parts.
    if (auto* made = QAccessible::queryAccessibleInterface(this); made && !dynamic_cast<StatusLineAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

QString FilesStatusLine::spokenText() const
{
    QStringList parts;
    visitShown(layout(), [&](QWidget& widget) {
        // Empty labels are left out so that no stray comma is spoken: "a.pdf", "" and "Done" give
        // "a.pdf, Done".
        if (auto* label = qobject_cast<QLabel*>(&widget); label && !label->text().isEmpty()) parts << label->text();
    });
    return parts.join(QStringLiteral(", "));
}

QStringList FilesStatusLine::actionNames() const
{
    QStringList names;
    visitShown(layout(), [&](QWidget& widget) {
        // The same conditions apply in press, so a name offered here can be pressed as long as the
        // line stays unchanged.
        if (auto* button = qobject_cast<QAbstractButton*>(&widget); button && button->isEnabled() && !button->text().isEmpty())
            names << button->text();
    });
    return names;
}

void FilesStatusLine::press(const QString& action)
{
    QAbstractButton* found = nullptr;
    visitShown(layout(), [&](QWidget& widget) {
        // Two buttons may carry the same text; the first in layout order wins.
        if (auto* button = qobject_cast<QAbstractButton*>(&widget); !found && button && button->isEnabled() && button->text() == action)
            found = button;
    });
    // The click comes after the walk, because its handler may rebuild the very layout being
    // visited.
    if (found) found->click();
}

void FilesStatusLine::contentChanged()
{
    const auto spoken = spokenText();
    // Calls that leave the words as they were stay silent, so a moving progress bar does not make
    // a reader repeat the line.
    if (spoken == announced_) return;
    announced_ = spoken;
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace Korvane
