#pragma once

namespace varnel::test
{
/** Reads the X events the framework's connection has waiting and handles them now, as
    the message loop does when that connection has data, without running any queued
    message. What the events post with callAsync stays pending. Needs a display. */
void handlePendingXEvents();
} // namespace varnel::test
