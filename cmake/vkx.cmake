# Helpers shared by the layer folders.
#
# vkx_layer(NAME <lib> [DEPS <system libs...>])
#   Builds every .cpp of the calling folder into the static library <lib>, a
#   GoogleTest executable <folder>_tests from every .cpp (and .rc) of tests/,
#   registered as one CTest entry run under Wine, and one benchmark program
#   per .cpp of bench/ (built, never run by the tests).
#
# The layers call into each other both ways (the model reaches the host
# interface, the host owns the model's worker pool), so every program links
# all layer libraries as one group; see vkx_finish_layers.
function(vkx_layer)
  cmake_parse_arguments(L "" "NAME" "DEPS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${L_NAME} STATIC ${srcs})
    target_link_libraries(${L_NAME} PUBLIC ${L_DEPS})
    set_property(GLOBAL APPEND PROPERTY VKX_LAYER_LIBS ${L_NAME})
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp
                                    ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.rc)
  if(tests)
    add_executable(${folder}_tests ${tests})
    target_include_directories(${folder}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    add_test(NAME ${folder}_tests COMMAND ${folder}_tests --gtest_color=no)
    set_tests_properties(${folder}_tests PROPERTIES TIMEOUT 1200)
    set_property(GLOBAL APPEND PROPERTY VKX_TEST_PROGRAMS ${folder}_tests)
  endif()

  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  foreach(b ${benches})
    get_filename_component(bname ${b} NAME_WE)
    add_executable(bench_${folder}_${bname} ${b})
    set_property(GLOBAL APPEND PROPERTY VKX_BENCH_PROGRAMS bench_${folder}_${bname})
  endforeach()
endfunction()

# Links every test and benchmark program against all layer libraries.
function(vkx_finish_layers)
  get_property(libs GLOBAL PROPERTY VKX_LAYER_LIBS)
  get_property(tests GLOBAL PROPERTY VKX_TEST_PROGRAMS)
  get_property(benches GLOBAL PROPERTY VKX_BENCH_PROGRAMS)
  foreach(t ${tests})
    target_link_libraries(${t} PRIVATE vkx_test_support -Wl,--start-group ${libs} -Wl,--end-group gtest)
  endforeach()
  foreach(b ${benches})
    target_link_libraries(${b} PRIVATE -Wl,--start-group ${libs} -Wl,--end-group)
  endforeach()
endfunction()
