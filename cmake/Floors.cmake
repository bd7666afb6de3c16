# quenta_floor(<library> <folder> [LINKS <libraries of the floors below>...])
#
# The library of one floor of the tree. Its sources see the tree through
# build/floors/<library>/: links to <folder> and to the folders the linked
# floors see. An include of a higher floor's header (such as "install/X.h"
# from core/) then finds no file and the build fails. res/ and platform/ are
# header-only here (the Win32 side and the fakes have libraries of their own
# on the platform floor).
function(quenta_floor library folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LINKS")
  set(folders ${folder})
  foreach(below IN LISTS arg_LINKS)
    get_property(seen TARGET ${below} PROPERTY QUENTA_FLOOR_FOLDERS)
    list(APPEND folders ${seen})
  endforeach()
  list(REMOVE_DUPLICATES folders)

  set(view ${CMAKE_BINARY_DIR}/floors/${library})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(seen IN LISTS folders)
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${seen} ${view}/${seen} SYMBOLIC)
  endforeach()

  if(folder STREQUAL "res" OR folder STREQUAL "platform")
    add_library(${library} INTERFACE)
    target_include_directories(${library} INTERFACE ${view})
    target_link_libraries(${library} INTERFACE ${arg_LINKS})
  else()
    add_library(${library} STATIC)
    target_include_directories(${library} PUBLIC ${view})
    target_link_libraries(${library} PUBLIC ${arg_LINKS})
  endif()
  set_property(TARGET ${library} PROPERTY QUENTA_FLOOR_FOLDERS ${folders})
endfunction()
