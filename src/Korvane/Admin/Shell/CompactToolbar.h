// The console's toolbar row of a search field and buttons that fits narrow widths.

#pragma once

#include <QWidget>

#include <utility>
#include <vector>

class QAbstractButton;
class QEvent;
class QLineEdit;
class QResizeEvent;

namespace Korvane::Admin {

// A toolbar row of a search field and buttons. Where it is too narrow for the search field to show
// its whole prompt beside every button's words, the buttons show their symbols alone; their tooltips
// and accessible names keep the words, which come back once the row is wide enough again.
class CompactToolbar : public QWidget {
public:
    using QWidget::QWidget;

    // The search field and the buttons whose words may go; call once they are in the row's layout.
    void track(QLineEdit* search, const std::vector<QAbstractButton*>& buttons);
    // New words for the tracked buttons (another language), in the order `track` was given them;
    // the row is measured again with them.
    void setWords(const std::vector<QString>& words);
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The row's width with every button's words, or with their symbols alone.
    int rowWidth(bool words) const;
    void fit();

    struct Tracked {
        QAbstractButton* button;
        QString words;
        int fullWidth = 0;
    };
    QLineEdit* search_ = nullptr;
    std::vector<Tracked> buttons_;
    bool compact_ = false;
};

} // namespace Korvane::Admin
