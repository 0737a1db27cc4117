#pragma once
// Writing what a description holds: a launcher, or a container file. Every input was checked when the
// description was made; what can still fail here is reading and writing files, and a container that
// turns out too large for a launcher. The output appears whole or not at all.

#include <cstdio>
#include <string>

#include "packer/launcher_description.h"
#include "packer/messages.h"
#include "packer/pack_directory.h"

// Makes the launcher, with a progress line on standard error when `progress`. @return false with the
// reason in `failure`; nothing is left at the output then, and an existing one stays as it was.
bool makeLauncher(const LauncherDescription& description, bool progress, PackSummary& summary,
                  Failure& failure);

// What makeLauncher writes, written into `file` instead, open for reading and writing and empty, named
// `name` in messages; the output is not looked at. makeLauncher writes its partial output with it; the
// tests and the fuzzers write launchers into memory.
bool writeLauncher(const LauncherDescription& description, bool progress, FILE* file, const std::string& name,
                   PackSummary& summary, Failure& failure);

// Writes the container file, as makeLauncher writes a launcher.
bool makeContainer(const ContainerDescription& description, bool progress, PackSummary& summary,
                   Failure& failure);
