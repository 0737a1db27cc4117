#pragma once
// Removing unused versions, for launchers made with the setting: once a day, the directories beside
// this start's own that launchers of other versions of the same application left and nobody has used
// for the days asked for go.

// Starts a removal pass on a thread of its own, unless one went through to its end today, and returns at
// once. The thread uses nothing the main thread does and holds nothing it needs; it simply stops when
// the process ends, so the launcher's exit and status stay what the application's end makes them.
void startRemovingUnused();
