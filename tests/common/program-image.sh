# shellcheck shell=bash
# write_program_image FILE [TEXT]: the headers of an x64 console program and TEXT after them, what
# the command takes for a main program though it doesn't run (tests/common/program_image.h is the
# same for the C++ tests). Sourced by the test scripts.
write_program_image() {
  {
    printf 'MZ'; head -c 58 /dev/zero; printf '\100\000\000\000'     # e_lfanew: 0x40
    printf 'PE\000\000\144\206'; head -c 14 /dev/zero              # machine 0x8664
    printf '\360\000\042\000'                                       # optional header 0xF0, executable
    printf '\013\002'; head -c 66 /dev/zero; printf '\003\000'      # PE32+, console subsystem
    head -c 170 /dev/zero
    printf '%s' "${2-}"
  } > "$1"
}
