#pragma once
// The container the command that made this launcher attached to its image.

#include "payload/payload_stream.h"

// Where the container is in the running image; a zero length when there is none or the settings area
// points outside the image.
PayloadBlob attachedContainer();
