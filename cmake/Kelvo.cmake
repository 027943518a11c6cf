# Shared build helpers. Every target of the project's own code builds with warnings as errors.
function(kelvo_warnings target)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  endif()
endfunction()

# kelvo_layer(NAME DIR DEPS...): one library made of every source file under DIR (new files join
# the build without editing a list), depending on DEPS and nothing else. A library without sources
# yet is an interface library so that dependants and tests can still name it.
#
# Every library with sources also gets a link check: an empty program that takes in each of its
# objects, so that a call into a library that DEPS do not reach (a layer or family above it) fails
# the build instead of linking by luck inside a larger program.
#
# Folders listed in KELVO_LAYER_OWN_LIBRARIES are libraries of their own: a layer above them leaves
# their files out.
function(kelvo_layer name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${dir}/*.h)
  foreach(own ${KELVO_LAYER_OWN_LIBRARIES})
    if(NOT own STREQUAL dir)
      list(FILTER sources EXCLUDE REGEX "^${own}/")
      list(FILTER headers EXCLUDE REGEX "^${own}/")
    endif()
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources} ${headers})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
    kelvo_warnings(${name})

    set(check_main ${CMAKE_BINARY_DIR}/link-check/main.cpp)
    if(NOT EXISTS ${check_main})
      file(WRITE ${check_main} "int main() { return 0; }\n")
    endif()
    add_executable(link-check-${name} ${check_main})
    target_link_libraries(link-check-${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
    set_target_properties(link-check-${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/link-check)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()
