#pragma once

#include <cstdint>
#include <string>

namespace SCONVOLUTION
{

// Decimal text of a number, for diagnostic block names.
std::string numberToString (int32_t value);
std::string numberToString (int64_t value);
// Up to six significant digits, no trailing zeros.
std::string numberToString (float value);

// ln(x) / ln(2) in double precision.
double logBase2 (double x);

// floor(x + 0.5).
double nearestInt (double x);

} // namespace SCONVOLUTION
