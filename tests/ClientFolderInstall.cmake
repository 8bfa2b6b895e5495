# Installs the client component into a fresh folder and checks its layout:
# both programs at the root, the default skin under INIT/GRAFICOS, and none of
# the operators' tools.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --component client
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install --component client failed: ${result}")
endif()
set(missing "")
foreach(expected "patchwarden${EXE_SUFFIX}" "skinrunner${EXE_SUFFIX}" "INIT/GRAFICOS/main.bmp"
                 "INIT/GRAFICOS/AU_Barra.jpg" "INIT/GRAFICOS/opcionbg.bmp")
  if(NOT EXISTS "${PREFIX}/${expected}")
    list(APPEND missing "${expected}")
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "the installed client folder lacks: ${missing}")
endif()
file(GLOB_RECURSE tools RELATIVE "${PREFIX}" "${PREFIX}/bin/*")
if(tools)
  message(FATAL_ERROR "operators' tools landed in the client folder: ${tools}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
