# tarvik_add_qtest(NAME SOURCES a.cpp b.cpp LIBS x y [LABELS l] [TIMEOUT s] [ENV K=V ...])
# Builds one QtTest program and registers it with CTest, labelled with its folder and LABELS.
# Tests labelled gui, serial or e2e run on a desktop of their own (Xvfb with a window manager
# and a tray host) and, as root, in a network namespace of their own, through
# TARVIK_OWN_DESKTOP: CTest runs them side by side. The others get the DISPLAY that
# scripts/test.sh provides.
set(TARVIK_OWN_DESKTOP ${CMAKE_SOURCE_DIR}/scripts/own-desktop.sh)
# A desktop test keeps an X server, a window manager and the client with its engine busy:
# it counts for three of CTest's job slots, so a machine runs a third as many side by side
# (a two-core machine one at a time, with nothing beside it).
function(tarvik_takes_a_desktop name)
  set_tests_properties(${name} PROPERTIES PROCESSORS 3)
endfunction()
function(tarvik_add_qtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test tarvik_config ${T_LIBS})
  set(command ${name})
  set(desktop OFF)
  if(T_LABELS MATCHES "(^|;)(gui|serial|e2e)(;|$)")
    set(command bash ${TARVIK_OWN_DESKTOP} $<TARGET_FILE:${name}>)
    set(desktop ON)
  endif()
  add_test(NAME ${name} COMMAND ${command})
  if(desktop)
    tarvik_takes_a_desktop(${name})
  endif()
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
