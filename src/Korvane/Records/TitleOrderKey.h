// The byte key that sorts titles as the title order does.

#pragma once

#include <string>
#include <string_view>

namespace Korvane {

// Bytes that compare, as plain bytes, the way TitleOrder compares the texts: made once per text, they
// sort many rows without a collator call per comparison. Any thread.
std::string titleOrderKey(std::string_view text);

} // namespace Korvane
