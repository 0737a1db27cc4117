; The peer a Windows user would reach for instead of a onefile launcher: an NSIS installer that runs
; silently, unpacks the application into a per-user folder, skips files that are already there with
; the same time stamp (SetOverwrite ifdiff), runs the main program with the installer's arguments and
; ends with its exit code. Solid LZMA is the setting people pick for the smallest download; zlib per
; file (-DCOMPRESSION=zlib) starts fastest.
;   makensis -DAPP_DIR=<dir> -DMAIN=<file> -DOUT_FILE=<exe> [-DCOMPRESSION=...] [-DINSTALL_NAME=<folder>] peer.nsi
!ifndef COMPRESSION
  !define COMPRESSION "/SOLID lzma"
!endif
!ifndef INSTALL_NAME
  !define INSTALL_NAME "TarvosBenchPeer"
!endif
Unicode true
Target amd64-unicode
SetCompressor ${COMPRESSION}
Name "Tarvos Bench Peer"
OutFile "${OUT_FILE}"
RequestExecutionLevel user
SilentInstall silent
InstallDir "$LOCALAPPDATA\${INSTALL_NAME}"

!include FileFunc.nsh

Section
  SetOutPath "$INSTDIR"
  SetOverwrite ifdiff
  File /r "${APP_DIR}/*"
  ${GetParameters} $1
  ExecWait '"$INSTDIR\${MAIN}" $1' $0
  SetErrorLevel $0
SectionEnd
