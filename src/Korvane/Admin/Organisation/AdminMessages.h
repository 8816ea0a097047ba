// The console model's error and notice, as message lines above a page or as one message bar above a table.

#pragma once

#include "Korvane/Admin/Shell/ConsoleMessageLine.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

class NativeAdminModel;

// The console model's error and notice above a page, each a console message line; both may show at
// once, the error first. It only reads the model, following every change of either text.
class AdminMessages : public QWidget {
    Q_OBJECT

public:
    explicit AdminMessages(NativeAdminModel& model, QWidget* parent = nullptr);

    QLabel* errorLabel() const { return error_->textLabel(); }
    QLabel* noticeLabel() const { return notice_->textLabel(); }

private:
    void update();

    QPointer<NativeAdminModel> model_;
    ConsoleMessageLine* error_ = nullptr;
    ConsoleMessageLine* notice_ = nullptr;
};

// One message above a table: the screen's own failure, else the model's error (red, with a warning
// symbol), else its notice (green, with a check); absent when there is none. The close button clears
// the model's error and notice; the screen's own failure stays until the screen clears it.
class AdminMessageBar : public ConsoleMessageBar {
    Q_OBJECT

public:
    AdminMessageBar(NativeAdminModel& model, const L10n& l10n, QWidget* parent = nullptr);

    void setExtra(std::optional<std::string> extra);

private:
    void update();

    QPointer<NativeAdminModel> model_;
    std::optional<std::string> extra_;
};

} // namespace Korvane::Admin
