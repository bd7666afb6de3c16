# quenta_add_windows_executable(<name> GUI|CONSOLE [STRIPPED] <sources...>)
#
# One Windows program of this project, <name>.exe: GUI subsystem (no console)
# or CONSOLE, linked statically, libgcc and libstdc++ included, so it runs in a
# bare Wine prefix or on a user's machine with nothing beside it. STRIPPED
# drops the symbols (the shipped Updater). Libraries and resources are added
# as usual (target_link_libraries, $<TARGET_OBJECTS:...> among the sources).
function(quenta_add_windows_executable name subsystem)
  cmake_parse_arguments(PARSE_ARGV 2 arg "STRIPPED" "" "")
  if(subsystem STREQUAL "GUI")
    set(kind WIN32)
  elseif(subsystem STREQUAL "CONSOLE")
    set(kind "")
  else()
    message(FATAL_ERROR "quenta_add_windows_executable(${name}): GUI or CONSOLE expected, not ${subsystem}")
  endif()
  if(NOT arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quenta_add_windows_executable(${name}): no sources")
  endif()
  add_executable(${name} ${kind} ${arg_UNPARSED_ARGUMENTS})
  target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
  if(arg_STRIPPED)
    target_link_options(${name} PRIVATE -s)
  endif()
  set_target_properties(${name} PROPERTIES SUFFIX .exe)
endfunction()
