#pragma once

/** A parameter that can be left out of the host's parameter list.

    The plug-in wrapper asks this before it shows a parameter; parameters that
    do not implement it are always listed.
*/
class ListedInHost
{
public:
    virtual ~ListedInHost() = default;
    virtual bool isListed() const = 0;
};
