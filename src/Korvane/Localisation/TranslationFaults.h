// The translation lookups of a run that would show a person a wrong text.

#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// A lookup that would show a person a wrong text: a text with plural forms asked for without its
// count (every count then reads in the "other" form: "1 bestanden"), or a key the Dutch catalogue,
// the source of every other language, does not hold (it shows as the key or in another language).
struct TranslationFault {
    enum class Kind { countMissing, missingInDutch };
    Kind kind = Kind::missingInDutch;
    std::string key;

    auto operator<=>(const TranslationFault&) const = default;
    std::string description() const;
};

// The faults of this run. Each is logged once a run, and kept until `take` hands it out, so a
// test sees every fault its own steps caused; thread-safe.
class TranslationFaults {
public:
    static void record(TranslationFault::Kind kind, std::string_view key);
    // The faults since the last call, each once, in the order they first happened.
    static std::vector<TranslationFault> take();
};

} // namespace Korvane
