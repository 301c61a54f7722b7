# Proves that an include running up a floor does not build: a throwaway
# copy of a floor's source file compiles as it is, and fails with "No such
# file" once it includes a header of a floor above (or beside) it.
# cmake -DCOMPILER=... -DFLAGS=a|b|c -DSOURCE=... -DHEADER=floor/file.h -DWORK=dir -P this file
string(REPLACE "|" ";" flags "${FLAGS}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
get_filename_component(name ${SOURCE} NAME)
file(READ ${SOURCE} text)

file(WRITE ${WORK}/${name} "${text}")
execute_process(COMMAND ${COMPILER} ${flags} ${WORK}/${name} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the unchanged copy of ${SOURCE} does not compile, so the check proves nothing:\n${out}")
endif()

file(WRITE ${WORK}/${name} "#include \"${HEADER}\"\n${text}")
execute_process(COMMAND ${COMPILER} ${flags} ${WORK}/${name} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "${SOURCE} with #include \"${HEADER}\" compiles: the floor can include it")
endif()
if(NOT out MATCHES "${HEADER}: No such file or directory")
  message(FATAL_ERROR "${SOURCE} with #include \"${HEADER}\" fails, but not for want of the header:\n${out}")
endif()
message(STATUS "${SOURCE}: #include \"${HEADER}\" is refused")
