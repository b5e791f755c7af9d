#pragma once

#include <cstddef>

namespace varnel
{
/** A processor that tells whether it would take a state block, without taking it: a
    format whose host expects a status for a restore (LV2) reports a refused one.
*/
class StateCheck
{
public:
    virtual ~StateCheck() = default;
    virtual bool takesState (const void* data, size_t size) const = 0;
};
} // namespace varnel
