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

# Where the DLLs come from: Qt's, and mingw's runtime (the compiler's and the sysroot's).
get_target_property(kestrova_qtcore_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT kestrova_qtcore_dll)
  get_target_property(kestrova_qtcore_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(kestrova_qt_bin "${kestrova_qtcore_dll}" DIRECTORY)
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE kestrova_libstdcxx_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(kestrova_gcc_runtime "${kestrova_libstdcxx_dll}" DIRECTORY)

# CMake looks a Windows import up under its name in lower case, which a Linux
# file system does not match to Qt6Core.dll: it is shown the DLLs through
# links named in lower case, and each DLL is installed under its real name.
set(kestrova_dll_names "${PROJECT_BINARY_DIR}/release-dll-names")
file(REMOVE_RECURSE "${kestrova_dll_names}")
file(MAKE_DIRECTORY "${kestrova_dll_names}")
foreach(folder "${kestrova_qt_bin}" "${kestrova_gcc_runtime}" "/usr/${mingw_prefix}/lib")
  file(GLOB dlls "${folder}/*.dll")
  foreach(dll IN LISTS dlls)
    get_filename_component(name "${dll}" NAME)
    string(TOLOWER "${name}" name)
    if(NOT EXISTS "${kestrova_dll_names}/${name}")
      file(CREATE_LINK "${dll}" "${kestrova_dll_names}/${name}" SYMBOLIC)
    endif()
  endforeach()
endforeach()

# kestrova_install_imported_dlls(<destination> <component> EXECUTABLES <files...> [MODULES <files...>])
# Installs into <destination> the DLLs the files import, and theirs in turn,
# that do not come with Windows (those in the folders above); every other
# import (KERNEL32.dll, USER32.dll…) is Windows' own.
function(kestrova_install_imported_dlls destination component)
  cmake_parse_arguments(ARG "" "" "EXECUTABLES;MODULES" ${ARGN})
  install(CODE "
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND \"${CMAKE_OBJDUMP}\")
    file(GET_RUNTIME_DEPENDENCIES
      EXECUTABLES ${ARG_EXECUTABLES} MODULES ${ARG_MODULES}
      RESOLVED_DEPENDENCIES_VAR found UNRESOLVED_DEPENDENCIES_VAR missing
      DIRECTORIES \"${kestrova_dll_names}\"
      PRE_INCLUDE_REGEXES \"^(qt6[a-z]*|libstdc\\\\+\\\\+-6|libgcc_s_seh-1|libwinpthread-1|zlib1)\\\\.dll$\"
      PRE_EXCLUDE_REGEXES \".*\")
    if(missing)
      message(FATAL_ERROR \"No DLL found for: \${missing}\")
    endif()
    foreach(dll IN LISTS found)
      file(REAL_PATH \"\${dll}\" real)
      file(INSTALL \"\${real}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\")
    endforeach()" COMPONENT ${component})
endfunction()

set(kestrova_plugins
  Qt6::QWindowsIntegrationPlugin platforms
  Qt6::QWindowsVistaStylePlugin styles
  Qt6::QJpegPlugin imageformats
  Qt6::QGifPlugin imageformats
  Qt6::QICOPlugin imageformats
  Qt6::QSchannelBackendPlugin tls)
set(kestrova_plugin_files)
while(kestrova_plugins)
  list(POP_FRONT kestrova_plugins plugin folder)
  if(TARGET ${plugin})
    install(IMPORTED_RUNTIME_ARTIFACTS ${plugin} LIBRARY DESTINATION ${folder} COMPONENT client)
    list(APPEND kestrova_plugin_files "$<TARGET_FILE:${plugin}>")
  endif()
endwhile()
kestrova_install_imported_dlls(. client
  EXECUTABLES "$<TARGET_FILE:patchwarden>" "$<TARGET_FILE:skinrunner>" MODULES ${kestrova_plugin_files})

# The tools (installed by tools/CMakeLists.txt) sit in herramientas/ with the DLLs they import.
set(kestrova_tool_files)
foreach(tool kestrova-sign patchwarden-cli skinrunner-config)
  if(TARGET ${tool})
    list(APPEND kestrova_tool_files "$<TARGET_FILE:${tool}>")
  endif()
endforeach()
kestrova_install_imported_dlls(herramientas tools EXECUTABLES ${kestrova_tool_files})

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
if(TARGET kestrova-patch)
  # Unpacked into the build folder from the third-party archive (cmake/KestrovaHDiffPatch.cmake).
  list(APPEND kestrova_licences "${kestrova_hdiffpatch_source_SOURCE_DIR}/LICENSE=HDiffPatch.txt")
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
