# The test programs' tests as CTest sees them, each with a label that says
# what it needs, so that a developer can run a part of them:
#   unit      the module, the platform and the store: no other process
#   process   the command line, run as a program (several at once, too)
#   gui       the desktop program on a virtual X server
#   failover  pairs of PostgreSQL servers of the tests' own
#   postgres  besides its own label, a test that runs on PostgreSQL
# `ctest -L unit` is the fast loop; the full suite runs them all.

# qev_discover_tests(target label): the GoogleTest cases of target, each a
# CTest test with the label (and postgres when its name says PostgreSQL).
function(qev_discover_tests target label)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${label})
  # The cases are known only once the program is built; ctest reads this
  # after the list that discovery writes (<target>_TESTS).
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${script}
       "foreach(test IN LISTS ${target}_TESTS)\n"
       "  if(test MATCHES \"Postgre\")\n"
       "    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${label};postgres\")\n"
       "  endif()\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
