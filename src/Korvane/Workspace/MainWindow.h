#pragma once

#include "Korvane/Session/SignedInContext.h"

#include <QWidget>

class QSplitter;

namespace Korvane {

class RuntimeHost;

// What a signed-in user works in: the sidebar in the leading column and the detail area beside it.
// The columns' content arrives with the workspace; this is their frame.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    MainWindow(SignedInContext context, RuntimeHost* runtime, QWidget* parent = nullptr);

    const SignedInContext& context() const { return context_; }
    QWidget* sidebar() const { return sidebar_; }
    QWidget* detail() const { return detail_; }

    // The identity under which a window lives: user, tenant, role view and school. A change of any
    // of these replaces the window and everything it holds.
    static std::string identity(const SignedInContext& context);

private:
    SignedInContext context_;
    RuntimeHost* runtime_;
    QSplitter* split_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QWidget* detail_ = nullptr;
};

} // namespace Korvane
