// Every text the launcher prints, each defined once. The failure operations name them; no call site
// spells a message again.
#include "base/failure.h"

const char kMessageRegisterHandler[] = "Error, failed to register signal handler.";
const char kMessageMissingHeader[] = "Error, couldn't find attached data header.";
const char kMessageAllocateMemory[] = "Error, couldn't allocate memory.";
const char kMessageDecodeData[] = "Error, couldn't decode attached data.";
const char kMessageUnpackFile[] = "Error, couldn't unpack file to target path.";
const char kMessageLaunchChild[] = "Error, couldn't launch child";

const char kFormatOpenForWriting[] = "Error, failed to open '%s' for writing.\n";
const char kFormatTemplateExpansion[] = "Error, couldn't runtime expand spec '%s'.\n";
const char kFormatSystemError[] = "%s ([Error %ld] %s)\n";

// Shown when the system has no English text for a code (an unknown code, or a system without the
// en-US message resources): the code itself is still printed.
const char kNoSystemText[] = "no description available";
