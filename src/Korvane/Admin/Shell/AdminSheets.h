// The two frames the console shows its modal sheets in: an editor form with Cancel and Save, and a full screen with Close.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QShowEvent;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

class ConsoleMessageLine;

// A sheet's title over its content: bold, a fifth larger than the text around it.
QLabel* sheetHeading(const QString& title, QWidget* parent);

// An editor form in a sheet: the heading, the model's error in red, the caller's rows (locked while
// the model works), then the model's busy indicator, Cancel and Save. Save runs the caller's save and
// closes the sheet only once that reports true; a false one leaves the sheet with its values. At least
// 460 by 360, 520 wide when there is room. Showing it clears the model's error and notice.
class AdminEditorSheet : public QDialog {
    Q_OBJECT

public:
    // Saves what the form holds; `done` gets true once the record is saved. A failure has left its
    // message in the model's error.
    using Save = std::function<void(std::function<void(bool saved)> done)>;

    // Takes `content`, the form's rows (a widget without a parent of its own), and names the sheet `name`.
    AdminEditorSheet(QString title, NativeAdminModel& model, bool valid, Save save, QWidget* content, const L10n& l10n,
                     QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    NativeAdminModel* model() const { return model_; }
    // Whether the form may be saved; the caller sets it again whenever its values change.
    bool valid() const { return valid_; }
    void setValid(bool valid);
    QWidget* content() const { return content_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    ConsoleMessageLine* errorLine() const { return error_; }
    // As Save does: nothing unless valid and the model idle.
    void save();
    // Closes the sheet; a running save goes on to its end.
    void dismiss(DialogCode result = Rejected) { done(result); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();

    QString title_;
    QPointer<NativeAdminModel> model_;
    bool valid_;
    Save saveRecord_;
    QWidget* content_ = nullptr;
    QWidget* form_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    bool sized_ = false;
};

// A full screen in a sheet: the title over the content and a Close button; at least 620 by 460,
// 720 by 600 when there is room. The frame closes only through Close or the sheet's own dismissal.
class AdminSheet : public QDialog {
    Q_OBJECT

public:
    // Takes `content`, the screen (a widget without a parent of its own).
    AdminSheet(QString title, QWidget* content, const L10n& l10n, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    QWidget* content() const { return content_; }
    QPushButton* closeButton() const { return close_; }
    // Closes the sheet as Close does, through `reject`.
    void dismiss() { reject(); }

private:
    QString title_;
    QWidget* content_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace Korvane::Admin
