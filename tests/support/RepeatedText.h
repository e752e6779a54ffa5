// Large texts for tests: a piece repeated, made in one pass.
#pragma once

#include <string>

namespace TestText
{
inline std::string repeated (const std::string& piece, int count)
{
    std::string s;
    s.reserve (piece.size() * (size_t) count);
    for (int i = 0; i < count; ++i)
        s += piece;
    return s;
}
} // namespace TestText
