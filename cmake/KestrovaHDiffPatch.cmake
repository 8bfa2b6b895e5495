# HDiffPatch (binary differences between two versions of a file), built from
# its release archive in the third-party folder beside the project, never
# kept in this repository. The archive is checked against its line in that
# folder's SHA256SUMS before anything is unpacked (FetchContent refuses a
# mismatch). Two static libraries come out of it:
#
#   kestrova_hpatch  the patch side (applying a difference as a stream), C
#   kestrova_hdiff   the diff side (making one), C++, for the operator's tool
#
# Without the archive (a clone without ../shared) neither exists and the
# build has no difference support: KESTROVA_HDIFFPATCH is then OFF.
set(KESTROVA_THIRD_PARTY_DIR "${CMAKE_SOURCE_DIR}/../shared/third-party"
  CACHE PATH "The third-party folder (HDiffPatch's archive and SHA256SUMS)")
set(kestrova_hdiffpatch_version 4.12.0)
set(kestrova_hdiffpatch_archive "${KESTROVA_THIRD_PARTY_DIR}/HDiffPatch-${kestrova_hdiffpatch_version}.tar.gz")
set(KESTROVA_HDIFFPATCH OFF)

if(NOT EXISTS "${kestrova_hdiffpatch_archive}")
  message(STATUS "HDiffPatch: ${kestrova_hdiffpatch_archive} not found (set KESTROVA_THIRD_PARTY_DIR); "
                 "no binary differences in this build, kestrova-patch is left out")
  return()
endif()

file(STRINGS "${KESTROVA_THIRD_PARTY_DIR}/SHA256SUMS" kestrova_hdiffpatch_sum
  REGEX "^[0-9a-f]+  HDiffPatch-${kestrova_hdiffpatch_version}\\.tar\\.gz$")
list(LENGTH kestrova_hdiffpatch_sum kestrova_hdiffpatch_sums)
if(NOT kestrova_hdiffpatch_sums EQUAL 1)
  message(FATAL_ERROR "HDiffPatch: ${KESTROVA_THIRD_PARTY_DIR}/SHA256SUMS has no single line for "
                      "HDiffPatch-${kestrova_hdiffpatch_version}.tar.gz")
endif()
string(REGEX REPLACE "^([0-9a-f]+)  .*$" "\\1" kestrova_hdiffpatch_sha256 "${kestrova_hdiffpatch_sum}")

include(FetchContent)
# The archive has no CMake file: FetchContent only checks and unpacks it.
FetchContent_Declare(kestrova_hdiffpatch_source
  URL "file://${kestrova_hdiffpatch_archive}"
  URL_HASH SHA256=${kestrova_hdiffpatch_sha256}
  DOWNLOAD_EXTRACT_TIMESTAMP TRUE)
FetchContent_MakeAvailable(kestrova_hdiffpatch_source)
set(hdp "${kestrova_hdiffpatch_source_SOURCE_DIR}")

enable_language(C)
find_package(ZLIB REQUIRED)

# The flags HDiffPatch's own notes give: no threads (the Windows cross build
# has none it can use), no plugins compiled in but those named by the code
# that includes the plugin headers (zlib).
set(kestrova_hdiffpatch_definitions _IS_USED_MULTITHREAD=0
  _IS_NEED_ALL_CompressPlugin=0 _IS_NEED_DEFAULT_CompressPlugin=0
  _IS_NEED_ALL_ChecksumPlugin=0 _IS_NEED_DEFAULT_ChecksumPlugin=0)
if(WIN32)
  # File names in UTF-8, opened through the wide API (any name a client may hold).
  list(APPEND kestrova_hdiffpatch_definitions _IS_USED_WIN32_UTF8_WAPI=1)
endif()

add_library(kestrova_hpatch STATIC
  "${hdp}/libHDiffPatch/HPatch/patch.c"
  "${hdp}/file_for_patch.c")
target_include_directories(kestrova_hpatch SYSTEM PUBLIC "${hdp}" "${hdp}/libHDiffPatch/HPatch")
target_compile_definitions(kestrova_hpatch PUBLIC ${kestrova_hdiffpatch_definitions})
target_link_libraries(kestrova_hpatch PUBLIC ZLIB::ZLIB)
if(MINGW)
  # The wide file API it uses there opens files shared (_wfsopen), with the
  # sharing flags of <share.h>, which mingw's headers do not bring in by themselves.
  target_compile_options(kestrova_hpatch PRIVATE -include share.h)
endif()
# Its own code, its own warnings: not this project's to fix.
set_target_properties(kestrova_hpatch PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(kestrova_hpatch PRIVATE -w)
endif()

file(GLOB kestrova_hdiff_sources
  "${hdp}/libHDiffPatch/HDiff/*.cpp"
  "${hdp}/libHDiffPatch/HDiff/private_diff/*.cpp"
  "${hdp}/libHDiffPatch/HDiff/private_diff/limit_mem_diff/*.cpp"
  "${hdp}/libHDiffPatch/HDiff/private_diff/limit_mem_diff/*.c"
  "${hdp}/libHDiffPatch/HDiff/private_diff/libdivsufsort/divsufsort*.cpp")
# diff.cpp also checks the "lite" format it can write, with its small patcher.
add_library(kestrova_hdiff STATIC ${kestrova_hdiff_sources} "${hdp}/libHDiffPatch/HPatchLite/hpatch_lite.c")
target_include_directories(kestrova_hdiff SYSTEM PUBLIC "${hdp}" "${hdp}/libHDiffPatch/HDiff")
target_link_libraries(kestrova_hdiff PUBLIC kestrova_hpatch)
# Its progress lines would go to the tool's standard output.
target_compile_definitions(kestrova_hdiff PUBLIC _IS_OUT_DIFF_INFO=0)
set_target_properties(kestrova_hdiff PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(kestrova_hdiff PRIVATE -w)
endif()

set(KESTROVA_HDIFFPATCH ON)
message(STATUS "HDiffPatch ${kestrova_hdiffpatch_version}: from ${kestrova_hdiffpatch_archive} (checked)")
