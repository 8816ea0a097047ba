// The console's shared form parts: the model's message lines, the message bar, the seat line and a labelled field.

#pragma once

#include "Korvane/Admin/Records/AdminRecords.h"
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

// The organisation's seat line: taken of the maximum, where the maximum comes from, and a warning
// symbol with the primary colour once no seat is left.
class NativeSeatUsageRow : public QWidget {
    Q_OBJECT

public:
    NativeSeatUsageRow(const L10n& l10n, QWidget* parent = nullptr);

    void setUsage(const SeatUsage& usage);
    QLabel* titleLabel() const { return title_; }
    QLabel* symbolLabel() const { return symbol_; }
    bool full() const { return full_; }

private:
    const L10n& l10n_;
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    bool full_ = false;
};

// A labelled input of the console's forms: the label above in the caption size and secondary colour,
// then the input (without a placeholder) and any trailing content beside it. `input` is the caller's
// line or text edit, which the field takes over.
class AdminField : public QWidget {
    Q_OBJECT

public:
    AdminField(const QString& label, QWidget* input, QWidget* parent = nullptr, QWidget* trailing = nullptr);

    QLabel* labelText() const { return label_; }
    QWidget* input() const { return input_; }

private:
    QLabel* label_ = nullptr;
    QWidget* input_ = nullptr;
};

} // namespace Korvane::Admin
