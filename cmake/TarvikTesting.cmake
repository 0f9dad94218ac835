# tarvik_add_qtest(NAME SOURCES a.cpp b.cpp LIBS x y [LABELS l] [TIMEOUT s] [ENV K=V ...])
# Builds one QtTest program and registers it with CTest, labelled with its folder and LABELS.
# GUI tests rely on the DISPLAY that scripts/test.sh provides (Xvfb with a window manager
# and a tray host).
function(tarvik_add_qtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test tarvik_config ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  # The folder below tests/ is a label too: `ctest -L notify` runs that area.
  get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(labels ${area} ${T_LABELS})
  list(REMOVE_DUPLICATES labels)
  set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  if(T_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()
