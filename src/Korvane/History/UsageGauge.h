// One month's usage in the history's status bar: a symbol, the count and a bar against the limit.

#pragma once

#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QProgressBar;

namespace Korvane {

// One month's gauge: a symbol, the count and a bar against the hard limit, else the soft one; red
// once the hard limit is reached.
class UsageGauge : public QWidget {
    Q_OBJECT

public:
    UsageGauge(const char* symbol, QWidget* parent = nullptr);
    void show(int value, int limit, std::optional<int> hardLimit, const std::string& countText, const std::string& limitText,
              const std::string& explanation);
    bool isRed() const { return red_; }

private:
    QLabel* count_;
    QProgressBar* bar_;
    bool red_ = false;
};

} // namespace Korvane
