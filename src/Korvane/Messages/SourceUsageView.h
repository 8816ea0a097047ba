// How much of each source file an answer used.

#pragma once

#include "Korvane/ChatData/SourceUsage.h"

#include <QWidget>

namespace Korvane {

// How much of each source file an answer used: one chip per file in wrapping rows, then a
// warning naming the files the answer could not use, with their reasons.
class SourceUsageView : public QWidget {
    Q_OBJECT
public:
    SourceUsageView(const std::vector<SourceUsage>& usage, const std::vector<SourceWarningFile>& warning,
                    QWidget* parent = nullptr);

    // "name (reason text), name (reason text)" for the warning's "files" parameter.
    static std::string warnedFiles(const std::vector<SourceWarningFile>& warning);
};

} // namespace Korvane
