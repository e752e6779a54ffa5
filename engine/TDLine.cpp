#include "TDLine.h"

namespace SCONVOLUTION
{

TDLine::~TDLine() = default;

} // namespace SCONVOLUTION
