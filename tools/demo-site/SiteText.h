#pragma once

// Reading the addresses the demo site's pages answer: shared by its flavours.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::demo {

// The decimal number of at most 6 digits in [low, high]; nullopt for anything else.
inline std::optional<int> ParseNumber(std::string_view text, int low, int high) {
    if (text.empty() || text.size() > 6)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// The non-empty parts of a path between its slashes.
inline std::vector<std::string> Segments(std::string_view path) {
    std::vector<std::string> segments;
    while (!path.empty()) {
        const auto slash = path.find('/');
        if (slash != 0)
            segments.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        path = path.substr(slash + 1);
    }
    return segments;
}

}  // namespace tarvo::demo
