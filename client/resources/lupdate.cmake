# Brings an English catalogue up to date with the client's sources: texts new in the sources
# come in unfinished, texts gone from them go. Used by the tarvik_lupdate target on
# tarvik_en.ts and by the catalogue test on a copy of it.
#   cmake -DLUPDATE=/usr/lib/qt5/bin/lupdate -DSOURCES=client -DTS_FILE=x.ts -P lupdate.cmake
foreach(variable LUPDATE SOURCES TS_FILE)
  if(NOT ${variable})
    message(FATAL_ERROR "lupdate.cmake: ${variable} is not set")
  endif()
endforeach()
# No source locations: the catalogue changes only where a text does.
execute_process(COMMAND ${LUPDATE} -silent -locations none -no-obsolete -source-language zh_CN
                        -target-language en ${SOURCES} -ts ${TS_FILE}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lupdate failed: ${status}")
endif()
