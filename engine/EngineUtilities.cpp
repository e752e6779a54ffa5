/*
 * Small helpers: decimal text of integers and default-format text of floats through string
 * streams, a base-2 logarithm from natural logarithms, and rounding with halves going up, so -2.5
 * gives -2.
 */
#include "EngineUtilities.h"

#include <cmath>
#include <sstream>

namespace SCONVOLUTION
{

std::string numberToString (int32_t value)
{
    std::ostringstream s;
    s << std::dec << value;
    return s.str();
}

std::string numberToString (int64_t value)
{
    std::ostringstream s;
    s << std::dec << value;
    return s.str();
}

std::string numberToString (float value)
{
    std::ostringstream s;
    s << value;
    return s.str();
}

double logBase2 (double x)
{
    return std::log (x) / std::log (2.0);
}

double nearestInt (double x)
{
    return std::floor (x + 0.5);
}

} // namespace SCONVOLUTION
