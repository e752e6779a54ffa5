#pragma once

#include "ConvBufferSettings.h"

namespace RnLib
{

/**
    The owner of a convolution container: says what each engine rebuild is
    built from and hears when a rebuild has finished. Both calls come on the
    thread that runs the rebuild, inside the container's rebuild lock.
*/
class ConvBufferGenerator
{
public:
    virtual ~ConvBufferGenerator() = default;

    /** Fills an empty settings record: impulses, routing matrix, dry gains,
        block size and host channel counts. May throw std::bad_alloc when
        memory runs out: the container then keeps the engine in use and
        reports "out of memory" (no impulses would remove the engine); any
        other exception is reported as "Rebuild failed: " and its text, the
        engine in use kept as well. */
    virtual void generateConvBuffer (ConvBufferSettings& settings) = 0;

    /** Called after every rebuild that had a generator, successful or not,
        while the container still reports itself busy. */
    virtual void engineRebuilt() = 0;
};

} // namespace RnLib
