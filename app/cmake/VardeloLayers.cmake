# vardelo_layer(<target> ROOT <folder> FOLDERS <folder>... [BELOW <target>...])
#
# A layer of the application as a static library of its own. Its headers are found under an
# include root of its own: a folder in the build tree that holds a link for each folder of the
# layer (relative to ROOT, e.g. "session" or "screens/admin_kit"), made at configure time. The
# root is PUBLIC, so the layer and the layers that link it see its folders, while a layer
# below, which cannot link it, does not: an include that runs up fails to compile. BELOW names
# the layers directly beneath it; it links them PUBLIC, and through them the rest below.
#
# Sources are added with target_sources() beside the call, in the same directory, so that
# per-source properties (set_source_files_properties) still apply to them. At the end of the
# directory each source under ROOT must be in a folder of its own layer (the deepest folder
# named by any layer decides), so that no file escapes its layer by being listed in a higher one.
function(vardelo_layer target)
  cmake_parse_arguments(L "" "ROOT" "FOLDERS;BELOW" ${ARGN})
  if(NOT L_ROOT OR NOT L_FOLDERS)
    message(FATAL_ERROR "vardelo_layer(${target}): ROOT and FOLDERS are needed")
  endif()
  get_filename_component(L_ROOT ${L_ROOT} ABSOLUTE)
  set(root ${CMAKE_CURRENT_BINARY_DIR}/layers/${target})
  # Afresh at each configure, so a folder taken out of the layer is gone from its root too
  # (only the links go; what they point at stays).
  file(REMOVE_RECURSE ${root})
  foreach(folder IN LISTS L_FOLDERS)
    if(NOT IS_DIRECTORY ${L_ROOT}/${folder})
      message(FATAL_ERROR "vardelo_layer(${target}): no folder ${L_ROOT}/${folder}")
    endif()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${L_ROOT}/${folder} ${root}/${folder} SYMBOLIC)
    set_property(GLOBAL APPEND PROPERTY VARDELO_LAYER_FOLDERS "${L_ROOT}/${folder}=${target}")
  endforeach()
  add_library(${target} STATIC)
  target_include_directories(${target} PUBLIC ${root})
  if(L_BELOW)
    target_link_libraries(${target} PUBLIC ${L_BELOW})
  endif()
  # A deferred call reads its arguments when it runs: they are written into it now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER CALL _vardelo_layer_check_sources [[${target}]] [[${L_ROOT}]])")
endfunction()

function(_vardelo_layer_check_sources target root)
  get_property(owners GLOBAL PROPERTY VARDELO_LAYER_FOLDERS)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE)
    string(FIND "${path}" "${root}/" at)
    if(NOT at EQUAL 0)
      continue()  # generated (moc, resources) or from elsewhere
    endif()
    set(owner "")
    set(longest 0)
    foreach(entry IN LISTS owners)
      string(REGEX MATCH "^(.*)=([^=]*)$" _ "${entry}")
      set(folder "${CMAKE_MATCH_1}")
      string(FIND "${path}" "${folder}/" at)
      string(LENGTH "${folder}" length)
      if(at EQUAL 0 AND length GREATER longest)
        set(owner "${CMAKE_MATCH_2}")
        set(longest ${length})
      endif()
    endforeach()
    if(NOT owner STREQUAL target)
      if(owner STREQUAL "")
        set(owner "no layer")
      endif()
      message(SEND_ERROR "${path} is listed in ${target} but its folder belongs to ${owner}")
    endif()
  endforeach()
endfunction()
