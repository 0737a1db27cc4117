// The launcher's failure messages, each defined once; the two with a path or a template in them are
// formats inside their operations in failure.cpp.
#include "base/failure.h"

const char kMessageRegisterHandler[] = "Error, failed to register signal handler.";
const char kMessageMissingHeader[] = "Error, couldn't find attached data header.";
const char kMessageAllocateMemory[] = "Error, couldn't allocate memory.";
const char kMessageDecodeData[] = "Error, couldn't decode attached data.";
const char kMessageUnpackFile[] = "Error, couldn't unpack file to target path.";
const char kMessageLaunchChild[] = "Error, couldn't launch child";
