#pragma once

#include "DLine.h"

namespace SCONVOLUTION
{

/** The head line: runs with processHead, so its output leaves without delay. */
class HDLine : public DLine
{
public:
    using DLine::DLine;
    ~HDLine() override;
};

} // namespace SCONVOLUTION
