# Writes the Debian package's manual page, the command's own --help text in a man page's frame, compressed
# as Debian asks (gzip -9n).
#   cmake -DCOMMAND=<tarvos-onefile> -DVERSION=<v> -DOUTPUT=<page.1.gz> -P ManPage.cmake
execute_process(COMMAND "${COMMAND}" --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${COMMAND} --help failed")
endif()
# roff: a backslash is \e, a line that starts with a dot or an apostrophe would be a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(TIMESTAMP date "%Y-%m-%d" UTC)
file(WRITE "${OUTPUT}.in" ".TH TARVOS-ONEFILE 1 ${date} \"tarvos-onefile ${VERSION}\" \"User Commands\"
.SH NAME
tarvos-onefile \\- make self-extracting onefile launchers for 64-bit Windows
.SH DESCRIPTION
.nf
${help}.fi
.SH SEE ALSO
/usr/share/doc/tarvos-onefile/README.md.gz
")
execute_process(COMMAND gzip -9n -c "${OUTPUT}.in" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed")
endif()
