// The combining of field hashes for the agent's records.

#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace DesktopAgent::Hashing {

inline void combine(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T> void add(std::size_t& seed, const T& value);
template <class T> void add(std::size_t& seed, const std::optional<T>& value);
template <class T> void add(std::size_t& seed, const std::vector<T>& values);

template <class T> void add(std::size_t& seed, const T& value) { combine(seed, std::hash<T>{}(value)); }

// A presence mark before the value, so that an absent field and a present default differ.
template <class T> void add(std::size_t& seed, const std::optional<T>& value)
{
    combine(seed, value ? 1 : 0);
    if (value) add(seed, *value);
}

template <class T> void add(std::size_t& seed, const std::vector<T>& values)
{
    combine(seed, values.size());
    for (const auto& value : values) add(seed, value);
}

// Combines the fields in the order given.
template <class... T> std::size_t all(const T&... fields)
{
    std::size_t seed = 0;
    (add(seed, fields), ...);
    return seed;
}

} // namespace DesktopAgent::Hashing
