#include "HDLine.h"

namespace SCONVOLUTION
{

HDLine::~HDLine() = default;

} // namespace SCONVOLUTION
