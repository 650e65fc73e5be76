# qiro_add_layer(<target> [LINK <libs...>])
# One library per src/ folder: every .cpp/.h in the folder (not in subfolders) is part of it,
# so adding a module is adding its two files. A folder with platform backends keeps them in
# linux/ and windows/: the subfolder of the system being built for joins the library, the
# other one is left out. Files in windows/ named *_win32.cpp hold the Win32 calls and stay
# Qt-free, so the MinGW check (scripts/check-windows) compiles them on Linux too.
function(qiro_add_layer target)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  set(_dir "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB _sources CONFIGURE_DEPENDS "${_dir}/*.cpp" "${_dir}/*.h")
  list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
  qiro_platform_folder(_os)
  if(_os)
    file(GLOB _os_sources CONFIGURE_DEPENDS "${_dir}/${_os}/*.cpp" "${_dir}/${_os}/*.h")
    list(APPEND _sources ${_os_sources})
  endif()
  add_library(${target} STATIC ${_sources})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${ARG_LINK})
endfunction()

# qiro_platform_folder(<out-var>)
# The backend subfolder of the system being built for: "windows", "linux", or empty where
# there is none (that system builds the shared sources only).
function(qiro_platform_folder out)
  if(WIN32)
    set(${out} windows PARENT_SCOPE)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(${out} linux PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()
