# Helpers shared by the layer folders.
#
# vkx_layer(NAME <lib> [DEPS <system libs...>])
#   Builds every .cpp of the calling folder into the static library <lib>, a
#   GoogleTest executable <folder>_tests from every .cpp (and .rc) of tests/,
#   registered as one CTest entry run under Wine, and one benchmark program
#   per .cpp of bench/ (built, never run by the tests).
#   The layer's resources, described in resources/*.rdef (Mac-style
#   resources, and Win32 string tables, menus, dialog templates and the
#   bitmaps, icons and cursors that the build draws), are compiled into a
#   resource script that goes into the test program of this layer and of
#   every layer above it, and into the programs named with
#   vkx_program_resources. Test-only resources are described in tests/*.rdef.
#   Strings of one string-table block (ids 16 n to 16 n + 15) belong in one
#   layer's descriptions: Windows keeps each block as one resource.
#
# The layers call into each other both ways (the model reaches the host
# interface, the host owns the model's worker pool), so every program links
# all layer libraries as one group; see vkx_finish_layers.
find_program(VKX_PYTHON python3 HINTS /usr/bin REQUIRED)
set(VKX_RESOURCE_TOOL ${CMAKE_CURRENT_LIST_DIR}/vkx_resources.py)
set(VKX_RESOURCE_TOOL_FILES ${VKX_RESOURCE_TOOL} ${CMAKE_CURRENT_LIST_DIR}/vkx_images.py)

# vkx_resource_script(<output.rc> <descriptions...>)
#   Compiles resource descriptions (*.rdef, see vkx_resources.py) into a
#   resource script; the pictures it names are drawn into the folder named
#   like the script without ".rc".
function(vkx_resource_script out)
  add_custom_command(OUTPUT ${out}
    COMMAND ${VKX_PYTHON} ${VKX_RESOURCE_TOOL} ${out} ${ARGN}
    DEPENDS ${VKX_RESOURCE_TOOL_FILES} ${ARGN}
    COMMENT "Compiling resource descriptions into ${out}"
    VERBATIM)
endfunction()

# vkx_program_resources(<target>)
#   Gives a program the resources of every layer (added when all layers are in).
function(vkx_program_resources target)
  set_property(GLOBAL APPEND PROPERTY VKX_RESOURCE_PROGRAMS ${target})
endfunction()

# Adds the resource scripts of the layers added so far to a program.
function(vkx_add_layer_resources target)
  get_property(scripts GLOBAL PROPERTY VKX_RESOURCE_SCRIPTS)
  get_property(targets GLOBAL PROPERTY VKX_RESOURCE_TARGETS)
  if(scripts)
    target_sources(${target} PRIVATE ${scripts})
    add_dependencies(${target} ${targets})
  endif()
endfunction()

function(vkx_layer)
  cmake_parse_arguments(L "" "NAME" "DEPS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)

  file(GLOB rdefs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/*.rdef)
  if(rdefs)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${folder}_resources.rc)
    vkx_resource_script(${script} ${rdefs})
    add_custom_target(${folder}_resources DEPENDS ${script})
    set_property(GLOBAL APPEND PROPERTY VKX_RESOURCE_SCRIPTS ${script})
    set_property(GLOBAL APPEND PROPERTY VKX_RESOURCE_TARGETS ${folder}_resources)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${L_NAME} STATIC ${srcs})
    target_link_libraries(${L_NAME} PUBLIC ${L_DEPS})
    set_property(GLOBAL APPEND PROPERTY VKX_LAYER_LIBS ${L_NAME})
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp
                                    ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.rc)
  file(GLOB test_rdefs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.rdef)
  if(test_rdefs)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${folder}_test_resources.rc)
    vkx_resource_script(${script} ${test_rdefs})
    list(APPEND tests ${script})
  endif()
  if(tests)
    add_executable(${folder}_tests ${tests})
    vkx_add_layer_resources(${folder}_tests)
    target_include_directories(${folder}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    add_test(NAME ${folder}_tests COMMAND ${folder}_tests --gtest_color=no)
    # Wine may end a crashed program with exit code 0: a run passes only when
    # GoogleTest reached its final summary and reported no failure.
    set_tests_properties(${folder}_tests PROPERTIES TIMEOUT 600
      PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\."
      FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\];VKX-CRASH")
    set_property(GLOBAL APPEND PROPERTY VKX_TEST_PROGRAMS ${folder}_tests)
  endif()

  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  foreach(b ${benches})
    get_filename_component(bname ${b} NAME_WE)
    add_executable(bench_${folder}_${bname} ${b})
    set_property(GLOBAL APPEND PROPERTY VKX_BENCH_PROGRAMS bench_${folder}_${bname})
  endforeach()
endfunction()

# Links every test and benchmark program against the test support
# (testsupport/) and all layer libraries.
function(vkx_finish_layers)
  get_property(libs GLOBAL PROPERTY VKX_LAYER_LIBS)
  get_property(tests GLOBAL PROPERTY VKX_TEST_PROGRAMS)
  get_property(benches GLOBAL PROPERTY VKX_BENCH_PROGRAMS)
  get_property(programs GLOBAL PROPERTY VKX_RESOURCE_PROGRAMS)
  foreach(p ${programs})
    vkx_add_layer_resources(${p})
  endforeach()
  foreach(t ${tests})
    target_link_libraries(${t} PRIVATE vkx_test_main vkx_test_support
                          -Wl,--start-group ${libs} -Wl,--end-group gtest)
  endforeach()
  foreach(b ${benches})
    target_link_libraries(${b} PRIVATE vkx_test_support -Wl,--start-group ${libs} -Wl,--end-group)
  endforeach()
endfunction()
