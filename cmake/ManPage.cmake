# Writes the Debian package's manual page from its source in the tree, with the release's version, the
# date of its commit (SOURCE_DATE_EPOCH, which string(TIMESTAMP) follows) and the shipped guide's name,
# compressed as Debian asks (gzip -9n).
#   cmake -DSOURCE=<page.1.in> -DVERSION=<v> -DUSER_GUIDE=<file> -DOUTPUT=<page.1.gz> -P ManPage.cmake
string(TIMESTAMP DATE "%Y-%m-%d" UTC)
configure_file("${SOURCE}" "${OUTPUT}.in" @ONLY)
execute_process(COMMAND gzip -9n -c "${OUTPUT}.in" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed")
endif()
