#pragma once

namespace varnel
{
/** A parameter whose place in the host's parameter list its format's wrapper asks about.

    Audio Unit hosts show only listed parameters (isListed), and re-read the list when
    its length changes. VST3 hosts read the list once and keep only automatable
    parameters, so there every parameter is listed, except one that exists only for
    the other hosts, which is hidden and read-only.
*/
class ListedInHost
{
public:
    virtual ~ListedInHost() = default;
    virtual bool isListed() const = 0;
    virtual bool isHiddenFromVst3Hosts() const { return false; }
};
} // namespace varnel
