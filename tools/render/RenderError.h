#pragma once

#include <stdexcept>

namespace varnel::render
{
/** Something the user must put right; main prints it as one line and exits non-zero. */
struct RenderError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
} // namespace varnel::render
