# The Windows release: `cpack` (or the `release` target) packs what
# `cmake --install` lays out into kestrova-launcher-<version>-windows-x64.zip,
# a client folder an operator fills in and hands to players:
#   patchwarden.exe, skinrunner.exe, the DLLs they import and Qt's plugins,
#   translations/qtbase_es.qm, INIT/GRAFICOS, a sample INIT/Config.ini,
#   licencias/, and the operator's tools with their own DLLs in herramientas/.
# DLLs are found by reading the programs' imports (objdump), as Windows
# would; what Windows itself provides stays out.
if(NOT (MINGW AND KESTROVA_BUILD_UI AND TARGET patchwarden AND TARGET skinrunner))
  return()
endif()

set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM "windows+pe")
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL "objdump")
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${CMAKE_OBJDUMP}")

# Where the DLLs come from: Qt's, and mingw's runtime (the compiler's and the sysroot's).
get_target_property(kestrova_qtcore_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT kestrova_qtcore_dll)
  get_target_property(kestrova_qtcore_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(kestrova_qt_bin "${kestrova_qtcore_dll}" DIRECTORY)
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE kestrova_libstdcxx_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(kestrova_gcc_runtime "${kestrova_libstdcxx_dll}" DIRECTORY)
set(kestrova_dll_dirs "${kestrova_qt_bin}" "${kestrova_gcc_runtime}" "/usr/${mingw_prefix}/lib" "/usr/${mingw_prefix}/bin")
# Only these come along; every other import (KERNEL32.dll, USER32.dll…) is Windows' own.
set(kestrova_dll_includes "^Qt6[A-Za-z]*\\.dll$" "^libstdc\\+\\+-6\\.dll$" "^libgcc_s_seh-1\\.dll$"
  "^libwinpthread-1\\.dll$" "^zlib1\\.dll$")

# patchwarden and skinrunner join kestrova_client_dlls where they are installed.
set(kestrova_plugins
  Qt6::QWindowsIntegrationPlugin platforms
  Qt6::QWindowsVistaStylePlugin styles
  Qt6::QJpegPlugin imageformats
  Qt6::QGifPlugin imageformats
  Qt6::QICOPlugin imageformats
  Qt6::QSchannelBackendPlugin tls)
while(kestrova_plugins)
  list(POP_FRONT kestrova_plugins plugin folder)
  if(TARGET ${plugin})
    install(IMPORTED_RUNTIME_ARTIFACTS ${plugin} RUNTIME_DEPENDENCY_SET kestrova_client_dlls
      LIBRARY DESTINATION ${folder} COMPONENT client RUNTIME DESTINATION ${folder} COMPONENT client)
  endif()
endwhile()
install(RUNTIME_DEPENDENCY_SET kestrova_client_dlls DESTINATION . COMPONENT client
  PRE_INCLUDE_REGEXES ${kestrova_dll_includes} PRE_EXCLUDE_REGEXES ".*"
  DIRECTORIES ${kestrova_dll_dirs})

# The tools (tools/CMakeLists.txt) sit in herramientas/ with the DLLs they import.
install(RUNTIME_DEPENDENCY_SET kestrova_tool_dlls DESTINATION herramientas COMPONENT tools
  PRE_INCLUDE_REGEXES ${kestrova_dll_includes} PRE_EXCLUDE_REGEXES ".*"
  DIRECTORIES ${kestrova_dll_dirs})

# Qt's own texts (buttons of message boxes, the file dialog) in Spanish.
find_file(KESTROVA_QTBASE_ES qtbase_es.qm PATHS /usr/share/qt6/translations "${kestrova_qt_bin}/../translations"
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(KESTROVA_QTBASE_ES)
  install(FILES "${KESTROVA_QTBASE_ES}" DESTINATION translations COMPONENT client)
endif()

install(FILES "${PROJECT_SOURCE_DIR}/release/Config.ini" DESTINATION INIT COMPONENT client)

# The licences of what the archive ships. The static libraries built from
# the third-party folder keep theirs beside their headers.
set(kestrova_licences
  "${PROJECT_SOURCE_DIR}/release/licencias/LEEME.txt=LEEME.txt"
  "/usr/share/common-licenses/LGPL-3=LGPL-3.txt"
  "/usr/share/common-licenses/GPL-3=GPL-3.txt"
  "/usr/share/doc/libz-mingw-w64/copyright=zlib.txt"
  "/usr/share/doc/gcc-mingw-w64-base/copyright=gcc-runtime.txt"
  "/usr/share/doc/mingw-w64-common/copyright=mingw-w64.txt"
  "${LibArchive_INCLUDE_DIR}/../COPYING=libarchive.txt")
if(KESTROVA_SODIUM_PREFIX)
  list(APPEND kestrova_licences "${KESTROVA_SODIUM_PREFIX}/LICENSE=libsodium.txt")
endif()
foreach(entry IN LISTS kestrova_licences)
  string(REGEX MATCH "^(.*)=([^=]*)$" _ "${entry}")
  if(NOT EXISTS "${CMAKE_MATCH_1}")
    message(FATAL_ERROR "Release: licence file ${CMAKE_MATCH_1} not found")
  endif()
  install(FILES "${CMAKE_MATCH_1}" DESTINATION licencias RENAME "${CMAKE_MATCH_2}" COMPONENT client)
endforeach()

# Every DLL and program stripped of its symbols (about half the size).
install(CODE "
  file(GLOB_RECURSE kestrova_binaries \"\${CMAKE_INSTALL_PREFIX}/*.dll\" \"\${CMAKE_INSTALL_PREFIX}/*.exe\")
  foreach(binary IN LISTS kestrova_binaries)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()" COMPONENT client)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kestrova-launcher)
set(CPACK_PACKAGE_VENDOR "${KESTROVA_COMPANY}")
set(CPACK_PACKAGE_FILE_NAME "kestrova-launcher-${PROJECT_VERSION}-windows-x64")
# One install of everything, in the order it is declared: the stripping last.
set(CPACK_MONOLITHIC_INSTALL ON)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/release")
include(CPack)
