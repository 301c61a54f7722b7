# `cmake --install` into any prefix (--prefix DIR):
#   bin/qevstore                               finds the plug-in at ../lib/qevstore/plugins
#   lib/libqev_platform.so.1.0.0 (.so.1, .so)  with its soname
#   lib/qevstore/plugins/qev_lnt.so            finds the platform at ../..
#   include/qev/*.h                            what a host developer includes
#   lib/pkgconfig/qev-host.pc                  cflags and the platform library
#   share/man/man1/qevstore.1                  written by qevstore from its option tables
#   share/bash-completion/completions/qevstore
#   share/applications/qevstore.desktop
# Every path is relative to the prefix, and every run path relative to the
# file that holds it, so an installed tree may also be moved as a whole.

set_target_properties(qev_platform PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
set_target_properties(qev_lnt PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/../..")
set_target_properties(qevstore PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")

install(TARGETS qevstore RUNTIME DESTINATION bin)
install(TARGETS qev_platform LIBRARY DESTINATION lib)
install(TARGETS qev_lnt LIBRARY DESTINATION lib/qevstore/plugins)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/qev DESTINATION include FILES_MATCHING PATTERN "*.h")

configure_file(${CMAKE_SOURCE_DIR}/dist/qev-host.pc.in ${CMAKE_BINARY_DIR}/dist/qev-host.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dist/qev-host.pc DESTINATION lib/pkgconfig)

# The manual page lists what the program has, so the program writes it.
# Leak checks are off for that one run of a sanitizer build.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/dist/qevstore.1
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:qevstore> --man
          > ${CMAKE_BINARY_DIR}/dist/qevstore.1
  DEPENDS qevstore
  COMMENT "Writing the manual page qevstore.1")
add_custom_target(qevstore_manual ALL DEPENDS ${CMAKE_BINARY_DIR}/dist/qevstore.1)
install(FILES ${CMAKE_BINARY_DIR}/dist/qevstore.1 DESTINATION share/man/man1)

install(FILES ${CMAKE_SOURCE_DIR}/dist/qevstore.bash-completion DESTINATION share/bash-completion/completions
        RENAME qevstore)
install(FILES ${CMAKE_SOURCE_DIR}/dist/qevstore.desktop DESTINATION share/applications)
