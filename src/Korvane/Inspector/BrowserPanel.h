// The inspector's browser tab: the window's web view with its navigation and address field.

#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;

namespace Korvane {

class BrowserPanelController;
class L10n;

// The inspector's browser tab: the window's one web view with back, forward, stop or reload, an
// address field and a button that opens the page in the default browser. The page, its history
// and scroll position belong to the controller and survive the tab.
class BrowserPanel final : public QWidget {
    Q_OBJECT

public:
    BrowserPanel(BrowserPanelController& controller, L10n& l10n, QWidget* parent = nullptr);
    ~BrowserPanel() override;

    QLineEdit* addressField() const { return address_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void sync();
    void retranslate();
    void submit();

    BrowserPanelController& controller_;
    L10n& l10n_;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QToolButton* stop_ = nullptr;
    QToolButton* reload_ = nullptr;
    QToolButton* external_ = nullptr;
    QLineEdit* address_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* page_ = nullptr;
    // The page address the field last followed.
    QUrl shownUrl_;
};

} // namespace Korvane
