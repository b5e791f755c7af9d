#pragma once

namespace varnel::remotehost
{
/** Sends what the framework's X connection holds back to the X server and waits until it
    has been done, so that another process may use the windows just made. Message thread. */
void flushDisplay();
} // namespace varnel::remotehost
