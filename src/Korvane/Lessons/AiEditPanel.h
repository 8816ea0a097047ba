// The edit-with-AI column the lesson builder and the worksheet sheet show beside their forms.

#pragma once

#include "Korvane/Lessons/LessonEditorModel.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QVariantAnimation;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Korvane {

class L10n;

// The edit-with-AI column: the conversation with the model about the open document, a progress
// bar while a request runs, the last error and the request field with its send button. It holds
// no state of its own: its owner hands it the conversation and reacts to `sendRequested`.
class AiEditPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 320;
    // Longer requests are cut to this many user-perceived characters as they are typed or pasted.
    static constexpr std::size_t requestLimit = 10'000;
    AiEditPanel(L10n& l10n, QWidget* parent = nullptr);

    struct State {
        QString title;
        QString hint;
        std::vector<LessonEditorModel::Message> messages;
        bool busy = false;
        std::optional<std::string> error;
        std::string request;
    };
    void show(const State& state);
    QPlainTextEdit* requestField() const { return request_; }
    QPushButton* sendButton() const { return send_; }
    QLabel* errorLabel() const { return error_; }
    QWidget* errorRow() const { return errorRow_; }
    int messageCount() const { return static_cast<int>(shownMessages_.size()); }
    // Where following the conversation puts the scroll bar: the last row, or the progress bar once a
    // request started, at the bottom edge; none before the panel first followed either.
    std::optional<int> followTarget() const;

Q_SIGNALS:
    void requestEdited(const QString& text);
    void sendRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class Followed { lastRow, progress };

    QWidget* conversationList();
    QWidget* messageRow(std::size_t index, const LessonEditorModel::Message& message);
    QWidget* requestArea();
    void limitRequest();
    // The last row or the progress bar to the bottom edge, animated.
    void follow(Followed followed);

    L10n& l10n_;
    QLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
    QScrollArea* conversation_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* error_ = nullptr;
    QPlainTextEdit* request_ = nullptr;
    QPushButton* send_ = nullptr;
    std::vector<LessonEditorModel::Message> shownMessages_;
    bool wasBusy_ = false;
    bool firstShowing_ = true;
    QVariantAnimation* follow_ = nullptr;
    std::optional<Followed> followed_;
    int followFrom_ = 0;
};

} // namespace Korvane
