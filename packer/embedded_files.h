#pragma once
// Files the build puts into the program, so that it needs nothing installed beside it but the
// launcher image: the default icon (drawn by tarvos-make-icon) and the launcher's manifest.

#include <cstddef>

extern const unsigned char kDefaultIcon[];
extern const size_t kDefaultIconSize;
extern const unsigned char kLauncherManifest[];
extern const size_t kLauncherManifestSize;
