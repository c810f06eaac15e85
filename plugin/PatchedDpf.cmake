# DPF as Debian installs it, mended by our own patches. The installed tree is read-only
# and shared by every project on the machine, so the build takes a copy of it into the
# build folder and applies plugin/dpf-patches/*.patch there, in name order. Each patch
# file starts with one line that says what it mends and why.
#
# In: DPF_DIR (the installed tree). Out: DPF_ROOT, the patched copy to build against.

file(GLOB Z808_DPF_PATCHES "${CMAKE_CURRENT_LIST_DIR}/dpf-patches/*.patch")
list(SORT Z808_DPF_PATCHES)
# A changed, added or removed patch configures the build again.
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${Z808_DPF_PATCHES})
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/dpf-patches")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_LIST_DIR}/dpf-patches")
endif()

set(DPF_ROOT "${PROJECT_BINARY_DIR}/dpf-patched")

# The copy is remade when the installed tree or any patch changes.
file(SHA256 "${DPF_DIR}/distrho/DistrhoPlugin.hpp" z808_stamp)
string(APPEND z808_stamp " ${DPF_DIR}")
foreach(p IN LISTS Z808_DPF_PATCHES)
  file(SHA256 "${p}" h)
  get_filename_component(n "${p}" NAME)
  string(APPEND z808_stamp " ${n}:${h}")
endforeach()
file(GLOB_RECURSE z808_dpf_files LIST_DIRECTORIES false RELATIVE "${DPF_DIR}" "${DPF_DIR}/*")
list(LENGTH z808_dpf_files z808_dpf_count)
string(APPEND z808_stamp " files:${z808_dpf_count}")

set(z808_stamp_file "${DPF_ROOT}.stamp")
set(z808_old_stamp "")
if(EXISTS "${z808_stamp_file}" AND EXISTS "${DPF_ROOT}/CMakeLists.txt")
  file(READ "${z808_stamp_file}" z808_old_stamp)
endif()

if(NOT z808_old_stamp STREQUAL z808_stamp)
  message(STATUS "Copying DPF from ${DPF_DIR} and applying our patches")
  find_program(Z808_PATCH patch REQUIRED)
  file(REMOVE_RECURSE "${DPF_ROOT}" "${z808_stamp_file}")
  file(MAKE_DIRECTORY "${DPF_ROOT}")
  file(COPY "${DPF_DIR}/" DESTINATION "${DPF_ROOT}" NO_SOURCE_PERMISSIONS)
  foreach(p IN LISTS Z808_DPF_PATCHES)
    execute_process(
      COMMAND "${Z808_PATCH}" -p1 --batch --forward --no-backup-if-mismatch -d "${DPF_ROOT}" -i "${p}"
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "The DPF patch ${p} does not apply to ${DPF_DIR}:\n${out}")
    endif()
  endforeach()
  file(WRITE "${z808_stamp_file}" "${z808_stamp}")
endif()
