// Table column proportions and widths from content alone.

#include "ToolsOffice/TableColumns.h"

#include "ToolsOffice/DocumentBlock.h"
#include "ToolsOffice/SlideText.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace ToolsOffice {

// Divides a table's width by its text: each column gets a weight from its longest cell and longest
// word, weights become fractions of their sum, and fractions become whole widths. Short rows
// simply don't count for the columns they lack.
double tableColumnWeight(const std::vector<std::vector<std::string>>& rows, std::size_t column)
{
    std::size_t longest = 0;
    std::optional<std::size_t> longestWord;
    for (const auto& row : rows) {
        if (column >= row.size()) continue;
        // Counted in user-perceived characters: a syllable of Devanagari or a letter with a
        // combining accent is one character of width, whatever number of scalars spells it.
        const auto chars = graphemeClusters(row[column]);
        longest = std::max(longest, chars.size());
        std::size_t word = 0;
        // Runs one step past the end so that a word at the end of the cell is closed and counted
        // too.
        for (std::size_t i = 0; i <= chars.size(); ++i) {
            if (i < chars.size() && !u_isUWhiteSpace(static_cast<UChar32>(toScalars(chars[i]).front()))) {
                ++word;
                continue;
            }
            if (word > 0) longestWord = std::max(longestWord.value_or(0), word);
            word = 0;
        }
    }
    longest = std::min<std::size_t>(longest, 240);
    const double wordPart = longestWord ? static_cast<double>(std::min<std::size_t>(*longestWord, 18) + 1) : 1.0;
    // The square root dampens long texts: 100 characters with a longest word of 4 give max(6, 5,
    // 20) = 20. The caps of 240 and 18 keep one cell from taking over the table.
    return std::max({6.0, wordPart, 2.0 * std::sqrt(static_cast<double>(longest))});
}

std::vector<double> tableColumnFractions(const std::vector<std::vector<std::string>>& rows)
{
    // Starting at one means that even a table without rows has a column, which widths.back() below
    // relies on.
    std::size_t columns = 1;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    std::vector<double> weights;
    double sum = 0;
    for (std::size_t c = 0; c < columns; ++c) {
        weights.push_back(tableColumnWeight(rows, c));
        sum += weights.back();
    }
    // The sum is at least 6, the smallest weight, so this never divides by zero.
    for (auto& weight : weights) weight /= sum;
    return weights;
}

std::vector<std::int64_t> tableColumnWidths(const std::vector<std::vector<std::string>>& rows, std::int64_t total)
{
    std::vector<std::int64_t> widths;
    std::int64_t sum = 0;
    for (double fraction : tableColumnFractions(rows)) {
        widths.push_back(static_cast<std::int64_t>(std::floor(fraction * static_cast<double>(total))));
        sum += widths.back();
    }
    // Rounding down leaves a remainder: three equal columns over 100 give 33, 33 and 34.
    widths.back() += total - sum;
    return widths;
}

} // namespace ToolsOffice
