#pragma once
// The launcher's whole life, from start-up to the exit status: the child's exit code on success.
unsigned long launcherMain();
