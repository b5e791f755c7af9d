#pragma once

/** The control messages between the plug-in and its helper: one request, one reply.

    Every message is a frame (FramedChannel) holding its type, a sequence number the
    reply repeats, and its fields. Each field is read with a bound; a message that breaks
    one, or holds anything after its last field, is refused as a whole: a peer that writes
    such a thing is taken to have crashed.
*/

#include "remote/MessageProtocol.h"
#include "remote/LoadMessages.h"
#include "remote/AudioSetupMessages.h"
#include "remote/ParameterMessages.h"
#include "remote/StateMessages.h"
#include "remote/EditorMessages.h"
#include "remote/PresetMessages.h"
