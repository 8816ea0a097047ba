// The placard that stands where content is not yet there.

#pragma once

#include <QWidget>

#include <string>
#include <string_view>

class QLabel;
class QVBoxLayout;

namespace Korvane {

// What stands where content is not (yet) there: a large symbol over a title and a description,
// with room for actions below, centred in the space it is given.
class ContentPlacard : public QWidget {
    Q_OBJECT

public:
    explicit ContentPlacard(QWidget* parent = nullptr);

    void setContent(std::string_view symbol, const QString& title, const QString& description);
    QString symbol() const { return QString::fromStdString(symbol_); }
    QString title() const;
    QString description() const;
    // Actions are added by the owner, under the description.
    QVBoxLayout* actions() const { return actions_; }

private:
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    QVBoxLayout* actions_ = nullptr;
    std::string symbol_;
};

} // namespace Korvane
