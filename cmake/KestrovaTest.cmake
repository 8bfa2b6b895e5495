# kestrova_add_test(<name> [QT] SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [LABELS <labels...>])
# One test executable per unit, linked only to what it tests, registered with CTest.
# QT: the test gets a main() that creates the QApplication before any test runs
# (tests/support/QtTestMain.cpp), so fixtures may hold widgets.
find_package(GTest REQUIRED)
include(GoogleTest)

set(KESTROVA_TEST_SUPPORT_DIR "${CMAKE_CURRENT_LIST_DIR}/../tests/support")

function(kestrova_add_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if(ARG_QT)
    add_executable(${name} ${ARG_SOURCES} "${KESTROVA_TEST_SUPPORT_DIR}/QtTestMain.cpp")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Widgets Qt6::Test GTest::gtest)
  else()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  endif()
  target_include_directories(${name} PRIVATE "${KESTROVA_TEST_SUPPORT_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${ARG_ENV}" LABELS "${ARG_LABELS}")
endfunction()
