#pragma once

#include "Korvane/Admin/Records/AdminRecords.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QToolButton;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

class NativeAdminModel;

// The console model's error (red) and notice (green, with a check) above a page; both may show at
// once, the error first. It only reads the model, following every change of either text.
class AdminMessages : public QWidget {
    Q_OBJECT

public:
    explicit AdminMessages(NativeAdminModel& model, QWidget* parent = nullptr);

    QLabel* errorLabel() const { return error_; }
    QLabel* noticeLabel() const { return notice_; }

private:
    void update();

    QPointer<NativeAdminModel> model_;
    QLabel* error_ = nullptr;
    QWidget* noticeRow_ = nullptr;
    QLabel* notice_ = nullptr;
};

// One message above a table: the screen's own failure, else the model's error (red, with a warning
// symbol), else its notice (green, with a check); absent when there is none. The close button clears
// the model's error and notice; the screen's own failure stays until the screen clears it.
class AdminMessageBar : public QWidget {
    Q_OBJECT

public:
    AdminMessageBar(NativeAdminModel& model, const L10n& l10n, QWidget* parent = nullptr);

    void setExtra(std::optional<std::string> extra);
    QLabel* textLabel() const { return text_; }
    QLabel* symbolLabel() const { return symbol_; }
    QToolButton* closeButton() const { return close_; }

private:
    void update();

    QPointer<NativeAdminModel> model_;
    std::optional<std::string> extra_;
    QLabel* symbol_ = nullptr;
    QLabel* text_ = nullptr;
    QToolButton* close_ = nullptr;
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
