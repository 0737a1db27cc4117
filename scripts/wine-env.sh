# shellcheck shell=bash
# Shell functions for running Windows programs under Wine in a prefix of the build tree; sourced by the
# test wrapper and the example script. Never touches ~/.wine. TARVOS_WINE and TARVOS_WINESERVER, when
# set, name other programs to run instead of Wine's (the scripts' own tests use stand-ins).

TARVOS_WINE=${TARVOS_WINE:-/usr/lib/wine/wine64}
TARVOS_WINESERVER=${TARVOS_WINESERVER:-/usr/lib/wine/wineserver}

# What Wine 8 prints, on the Unix standard error the new process inherited, when a process of it can't
# start: the Unix loader is not position-independent (it sits at 0x7d000000), and the kernel places its
# heap anywhere in the GiB above it, now and then right over the page where Windows keeps the shared
# user data (0x7ffe0000). The process then ends with status 1 before any of its code runs, and its
# Windows parent's CreateProcessW fails with ERROR_INTERNAL_ERROR (1359).
TARVOS_WINE_START_FAILURE="err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018"

# tarvos_wine_start_failed ERR_FILE: whether ERR_FILE holds that line (after a thread id, if any).
tarvos_wine_start_failed() {
  grep -qxE "([0-9a-f]{4}:)?${TARVOS_WINE_START_FAILURE//./[.]}" "$1" 2>/dev/null
}

# tarvos_wine_note_rerun PREFIX TEXT: says on standard error that a run is repeated after that failure,
# and adds TEXT to PREFIX.reruns, which scripts/test.sh counts.
tarvos_wine_note_rerun() {
  echo "${0##*/}: Wine could not start a process ($2); running it once more" >&2
  echo "$(date -u '+%Y-%m-%d %H:%M:%S') $2" >>"$(realpath -m -- "$1").reruns"
}

# Quiet Wine: no debug channels but the errors of the memory manager (the only one that tells a failed
# start), no Mono/Gecko installers, no crash debugger, no menu entries, no display.
tarvos_wine_env() {
  WINEPREFIX=$(realpath -m -- "$1")
  export WINEPREFIX WINEDEBUG=-all,err+virtual
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY
}

# Makes sure the prefix exists and a persistent wineserver runs for it. Everything Wine starts here has
# its standard streams on /dev/null: Wine's helper processes (services.exe, winedevice.exe) inherit the
# streams of the process that started them, and would otherwise hold a caller's pipes open for minutes.
# A prefix this file made holds .tarvos-made from before its first boot and .tarvos-ready once it is
# complete. Only such a prefix is ever deleted (to boot it again): any other directory given as the
# prefix is refused, whatever it holds.
tarvos_wine_ready() {
  tarvos_wine_env "$1"
  local prefix=$WINEPREFIX
  mkdir -p "$(dirname "$prefix")"
  (
    fail() {
      echo "wine-env: $*" >&2
      exit 1
    }
    flock 9
    if [ ! -f "$prefix/.tarvos-ready" ]; then
      if [ -e "$prefix" ] && [ ! -f "$prefix/.tarvos-made" ]; then
        fail "$prefix is not a Wine prefix made by these scripts; not touching it (remove it yourself or choose another)"
      fi
      # A boot can fail (a process of it that never starts, see above), leaving a prefix without its
      # drive links: try once more, and refuse to mark a broken prefix ready.
      for _ in 1 2; do
        rm -rf "$prefix"
        { mkdir "$prefix" && touch "$prefix/.tarvos-made"; } || fail "cannot make $prefix"
        "$TARVOS_WINE" wineboot -i </dev/null >/dev/null 2>&1 9>&-
        "$TARVOS_WINESERVER" -w </dev/null >/dev/null 2>&1 9>&-
        [ -d "$prefix/dosdevices" ] && [ -d "$prefix/drive_c/users" ] && break
      done
      { [ -d "$prefix/dosdevices" ] && [ -d "$prefix/drive_c/users" ]; } || fail "wineboot could not make the prefix $prefix"
      # A new prefix links the user's folders to $HOME; keep them inside the prefix instead.
      local link
      for link in "$prefix"/drive_c/users/*/*; do
        if [ -L "$link" ]; then
          { rm -f "$link" && mkdir -p "$link"; } || fail "cannot replace the link $link by a folder"
        fi
      done
      # A second drive, D:, for programs that must run from the root of a drive.
      mkdir -p "$prefix/drive_d" || fail "cannot make $prefix/drive_d"
      { rm -f "$prefix/dosdevices/d:" && ln -s ../drive_d "$prefix/dosdevices/d:" &&
        [ "$(readlink "$prefix/dosdevices/d:")" = ../drive_d ]; } || fail "cannot link drive D: in $prefix"
      touch "$prefix/.tarvos-ready" || fail "cannot mark $prefix ready"
    fi
    # Signal 0 only asks whether the prefix's server is running.
    if ! "$TARVOS_WINESERVER" -k0 </dev/null >/dev/null 2>&1; then
      "$TARVOS_WINESERVER" -p </dev/null >/dev/null 2>&1 9>&-
      # The first program of a new server session starts the helper processes: let it be this one.
      "$TARVOS_WINE" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 9>&-
    fi
  ) 9>"$prefix.lock"
}

# Stops the prefix's wineserver and every Wine process of it.
tarvos_wine_stop() {
  tarvos_wine_env "$1"
  "$TARVOS_WINESERVER" -k </dev/null >/dev/null 2>&1 || true
}

# tarvos_wine_clone SOURCE DEST: a prefix of its own, for a test that needs its own server (one that
# draws on an X display) or other registry settings, made in a moment from the ready prefix SOURCE:
# the system's files hard-linked, the registry and the users' folders copied, so that nothing done in
# DEST reaches SOURCE. Only a prefix these scripts made is ever replaced, as in tarvos_wine_ready.
tarvos_wine_clone() {
  local source dest
  source=$(realpath -m -- "$1")
  dest=$(realpath -m -- "$2")
  if [ ! -f "$source/.tarvos-ready" ]; then
    echo "wine-env: $source is not a ready Wine prefix to clone" >&2
    return 1
  fi
  if [ -e "$dest" ] && [ ! -f "$dest/.tarvos-made" ]; then
    echo "wine-env: $dest is not a Wine prefix made by these scripts; not touching it" >&2
    return 1
  fi
  { rm -rf "$dest" && mkdir -p "$dest/dosdevices" "$dest/drive_c" "$dest/drive_d" && touch "$dest/.tarvos-made" &&
    cp -p "$source"/*.reg "$source/.update-timestamp" "$dest/" &&
    ln -s ../drive_c "$dest/dosdevices/c:" && ln -s ../drive_d "$dest/dosdevices/d:" && ln -s / "$dest/dosdevices/z:" &&
    cp -al "$source/drive_c/windows" "$source/drive_c/Program Files" "$source/drive_c/Program Files (x86)" \
      "$dest/drive_c/" &&
    cp -a "$source/drive_c/users" "$source/drive_c/ProgramData" "$dest/drive_c/"; } || {
    echo "wine-env: cannot clone $source into $dest" >&2
    return 1
  }
  # Files Wine writes in place stay private: the profile files under windows.
  local file
  for file in "$dest"/drive_c/windows/*.ini; do
    [ -f "$file" ] && cp --remove-destination "$source/drive_c/windows/${file##*/}" "$file"
  done
  touch "$dest/.tarvos-ready"
}
