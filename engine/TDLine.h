#pragma once

#include "DLine.h"

namespace SCONVOLUTION
{

/** A middle or tail line: runs with process and prime, N samples late. */
class TDLine : public DLine
{
public:
    using DLine::DLine;
    ~TDLine() override;
};

} // namespace SCONVOLUTION
