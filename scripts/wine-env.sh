# Shell functions for running Windows programs under Wine in a prefix of the build tree; sourced by the
# test wrapper and the example script. Never touches ~/.wine.

TARVOS_WINE=/usr/lib/wine/wine64
TARVOS_WINESERVER=/usr/lib/wine/wineserver

# Quiet Wine: no debug channels, no Mono/Gecko installers, no crash debugger, no menu entries, no display.
tarvos_wine_env() {
  export WINEPREFIX="$1" WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY
}

# Makes sure the prefix exists and a persistent wineserver runs for it. Everything Wine starts here has
# its standard streams on /dev/null: Wine's helper processes (services.exe, winedevice.exe) inherit the
# streams of the process that started them, and would otherwise hold a caller's pipes open for minutes.
tarvos_wine_ready() {
  local prefix=$1
  tarvos_wine_env "$prefix"
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.tarvos-ready" ]; then
      # A first boot can fail on a loaded machine, leaving a prefix without its drive links: try once
      # more, and refuse to mark a broken prefix ready.
      local attempt
      for attempt in 1 2; do
        rm -rf "$prefix"
        "$TARVOS_WINE" wineboot -i </dev/null >/dev/null 2>&1 9>&-
        "$TARVOS_WINESERVER" -w </dev/null >/dev/null 2>&1 9>&-
        [ -d "$prefix/dosdevices" ] && [ -d "$prefix/drive_c/users" ] && break
      done
      if [ ! -d "$prefix/dosdevices" ]; then
        echo "wine-env: wineboot could not make the prefix $prefix" >&2
        exit 1
      fi
      # A new prefix links the user's folders to $HOME; keep them inside the prefix instead.
      local link
      for link in "$prefix"/drive_c/users/*/*; do
        if [ -L "$link" ]; then rm -f "$link" && mkdir -p "$link"; fi
      done
      # A second drive, D:, for programs that must run from the root of a drive.
      mkdir -p "$prefix/drive_d"
      ln -sfn ../drive_d "$prefix/dosdevices/d:"
      touch "$prefix/.tarvos-ready"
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
