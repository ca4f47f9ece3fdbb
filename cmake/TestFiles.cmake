# Which files of a folder are tests: those whose file name has no dot (so not
# "README.md", "Itog.mp3" or a test saved as .txt). Only the name counts, never
# the folder it lies in: a source tree in "velumar-2.0/" still has its tests.
# The program's own list follows the same rule (TestNamesIn in logic/loader).
function(velumar_test_files out folder)
  file(GLOB names LIST_DIRECTORIES false RELATIVE "${folder}" CONFIGURE_DEPENDS "${folder}/*")
  set(tests "")
  foreach(name IN LISTS names)
    if(NOT name MATCHES "\\.")
      list(APPEND tests "${folder}/${name}")
    endif()
  endforeach()
  list(SORT tests)
  set(${out} "${tests}" PARENT_SCOPE)
endfunction()
