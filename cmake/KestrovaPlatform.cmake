# kestrova_platform_sources(<target> <folder> <Name>...)
# Adds <folder>/<Name>_win.cpp on Windows and <folder>/<Name>_posix.cpp
# elsewhere: each facility that differs per platform has one header
# <folder>/<Name>.h and one implementation file per platform, so product code
# never needs a platform #ifdef. A missing file stops the configuration here
# instead of surfacing as a link error later.
function(kestrova_platform_sources target folder)
  if(WIN32)
    set(suffix win)
  else()
    set(suffix posix)
  endif()
  foreach(name IN LISTS ARGN)
    set(file "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/${name}_${suffix}.cpp")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "${target}: ${folder}/${name}.h has no implementation for this platform (${name}_${suffix}.cpp)")
    endif()
    target_sources(${target} PRIVATE "${file}")
  endforeach()
endfunction()
