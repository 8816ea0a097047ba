// The sheet that asks for the name and activity of a new group chat.

#pragma once

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Korvane {

class L10n;

// The name and activity of a new group chat.
class NewGroupChatSheet : public QDialog {
    Q_OBJECT

public:
    NewGroupChatSheet(L10n& l10n, const std::string& name, const std::string& activity, QWidget* parent = nullptr);
    QLineEdit* nameField() const { return name_; }
    QComboBox* activityPicker() const { return activity_; }
    QLabel* explanation() const { return explanation_; }
    QPushButton* createButton() const { return create_; }
    std::string name() const;
    std::string activity() const;

Q_SIGNALS:
    void submitted();

private:
    L10n& l10n_;
    QLineEdit* name_ = nullptr;
    QComboBox* activity_ = nullptr;
    QLabel* explanation_ = nullptr;
    QPushButton* create_ = nullptr;
};

} // namespace Korvane
