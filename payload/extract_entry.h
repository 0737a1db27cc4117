#pragma once
// Places the entry named in entryName below extractionDirectory: reads the rest of its record, leaves
// a file whose checksum already matches untouched, and otherwise creates or rewrites it. The first
// entry's target becomes programPath. Completes, or ends the process.
void extractEntry();
