// What stands in a list's place when there is nothing to list.

#pragma once

#include <QWidget>

#include <string_view>

class QLabel;

namespace Korvane {

// What stands in the list's place when there is nothing to list: a large symbol over a bold
// title and its description, centred.
class UnavailableView : public QWidget {
public:
    explicit UnavailableView(QWidget* parent = nullptr);

    void show(std::string_view symbol, const QString& title, const QString& description);
    QLabel* symbol() const { return symbol_; }
    QLabel* title() const { return title_; }
    QLabel* description() const { return description_; }

private:
    QLabel* symbol_;
    QLabel* title_;
    QLabel* description_;
};

} // namespace Korvane
