# kestrova_add_test(<name> [QT] SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [LABELS <labels...>])
# One test executable per unit, linked only to what it tests, registered with CTest.
# QT: the test gets a main() that creates the QApplication before any test runs
# (tests/support/QtTestMain.cpp), so fixtures may hold widgets.
if(CMAKE_CROSSCOMPILING)
  # No GoogleTest binaries exist for the cross toolchain: build Debian's sources.
  set(googletest_source "/usr/src/googletest" CACHE PATH "GoogleTest sources for cross builds")
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${googletest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

set(KESTROVA_TEST_SUPPORT_DIR "${CMAKE_CURRENT_LIST_DIR}/../tests/support")

function(kestrova_add_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if(ARG_QT)
    add_executable(${name} ${ARG_SOURCES} "${KESTROVA_TEST_SUPPORT_DIR}/QtTestMain.cpp")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} kestrova_qt_messages Qt6::Widgets Qt6::Test GTest::gtest)
  else()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  endif()
  target_include_directories(${name} PRIVATE "${KESTROVA_TEST_SUPPORT_DIR}")
  # The tests' own code is built without optimisation and without debug
  # information: optimising their many expanded assertions was half the time
  # of a whole build, and their line tables a sixth of what was left. The code
  # under test comes from the libraries, built with the build's own flags.
  target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0> -g0)
  if(CMAKE_CROSSCOMPILING)
    # Under wine the windows are real Windows windows on the X display.
    list(FILTER ARG_ENV EXCLUDE REGEX "^QT_QPA_PLATFORM=")
    # One CTest entry per executable: listing tests through wine at build time
    # would start wine once more for every test program.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENV}" LABELS "windows;${ARG_LABELS}")
  else()
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${ARG_ENV}" LABELS "${ARG_LABELS}")
  endif()
endfunction()
