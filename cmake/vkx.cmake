# Helpers shared by the layer folders.
#
# vkx_layer(NAME <lib> [DEPS <system libs...>] [USES <layers...>])
#   Builds every .cpp of the calling folder into the static library <lib>, a
#   GoogleTest executable <folder>_tests from every .cpp (and .rc) of tests/,
#   registered as one CTest entry run under Wine, and one benchmark program
#   per .cpp of bench/ (built, never run by the tests).
#   The layer's resources, described in resources/*.rdef (Mac-style
#   resources, and Win32 string tables, menus, dialog templates and the
#   bitmaps, icons and cursors that the build draws), are compiled into a
#   resource script that goes into every test program (a layer's tests may
#   build panes of a layer above it) and into the programs named with
#   vkx_program_resources. Test-only resources are described in tests/*.rdef.
#   Strings of one string-table block (ids 16 n to 16 n + 15) belong in one
#   layer's descriptions: Windows keeps each block as one resource.
#   The 32-bit build makes the library only: a layer's CMakeLists.txt names
#   its test or benchmark programs inside if(TARGET <folder>_tests) or
#   if(TARGET bench_<folder>_<name>).
#   USES names the layers below this one (in the order of VKX_LAYERS) whose
#   headers or library it uses; a layer uses nothing above it. The library
#   links the libraries of the layers it names. The architecture test
#   (vkx_architecture.py) fails on a use of a layer above, on a use that is
#   not named, on libraries that use each other around a cycle and on test
#   support in a product binary.
find_program(VKX_PYTHON python3 HINTS /usr/bin REQUIRED)
set(VKX_RESOURCE_TOOL ${CMAKE_CURRENT_LIST_DIR}/vkx_resources.py)
set(VKX_RESOURCE_TOOL_FILES ${VKX_RESOURCE_TOOL} ${CMAKE_CURRENT_LIST_DIR}/vkx_images.py
                            ${CMAKE_CURRENT_LIST_DIR}/vkx_font.py)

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

# vkx_product(<target>)
#   Names a product binary (a program or a library that ships) for the check
#   that no test support is linked into one; layer libraries are named
#   already.
function(vkx_product target)
  set_property(GLOBAL APPEND PROPERTY VKX_PRODUCTS ${target})
endfunction()

# vkx_product_sources(<folder>)
#   Names a folder of product sources that is not a layer (a product tool's,
#   such as library/): the architecture test holds its sources to include no
#   test support and counts the names they use as the product's.
function(vkx_product_sources folder)
  set_property(GLOBAL APPEND PROPERTY VKX_PRODUCT_SOURCES ${folder})
endfunction()

# Checks and records the uses a layer names (see vkx_layer).
function(vkx_layer_uses folder uses)
  list(FIND VKX_LAYERS ${folder} position)
  if(position LESS 0)
    message(FATAL_ERROR "${folder} is not a layer of VKX_LAYERS")
  endif()
  foreach(used ${uses})
    list(FIND VKX_LAYERS ${used} p)
    if(p LESS 0 OR NOT p LESS position)
      message(FATAL_ERROR "${folder} USES ${used}: name a layer below ${folder}; "
                          "the layers depend one way")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY VKX_USES_${folder} ${uses})
endfunction()

# vkx_wide_sources(<sources...>)
#   The sources named <Something>Wide.cpp hold the AVX2 forms of the kernels
#   (foundation/LaneForms.h): they are assembled with 32-byte moves that
#   assume no alignment, as the 64-bit Windows stack keeps only 16-byte
#   alignment and a spilled 256-bit value may sit at an odd multiple of 16.
#   vkx_layer applies it to every layer's sources; the check after the
#   program's link (cmake/vkx_lanes_check.py) fails when a source that uses
#   256-bit intrinsics lacks it.
set(VKX_WIDE_OPTION -Wa,-muse-unaligned-vector-move)
function(vkx_wide_sources)
  foreach(s ${ARGN})
    if(s MATCHES "Wide\\.cpp$")
      set_property(SOURCE ${s} APPEND PROPERTY COMPILE_OPTIONS ${VKX_WIDE_OPTION})
    endif()
  endforeach()
endfunction()

# vkx_lanes_check(<program>)
#   After each link of the program: every source that uses 256-bit
#   intrinsics is assembled with VKX_WIDE_OPTION, no object of those holds a
#   shared (COMDAT) function in AVX instructions, and the program holds no
#   aligned 32-byte move; the build fails otherwise (cmake/vkx_lanes_check.py,
#   which reads the compile commands the build records).
set(VKX_LANES_CHECK ${CMAKE_CURRENT_LIST_DIR}/vkx_lanes_check.py)
function(vkx_lanes_check target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${VKX_PYTHON} ${VKX_LANES_CHECK} --commands ${CMAKE_BINARY_DIR}/compile_commands.json
            --root ${PROJECT_SOURCE_DIR} --objdump ${CMAKE_OBJDUMP} --program $<TARGET_FILE:${target}>
    COMMENT "Checking the AVX2 code of ${target}"
    VERBATIM)
endfunction()

# vkx_test_entries(<test program> [LABELS <label>...]
#                  [PROPERTIES <key> <value>...] SOURCES <sources>...)
#   One CTest entry per GoogleTest suite of the program, named
#   <program>.<suite>, so that a hang or a crash names its suite (and the
#   program's watchdog and crash report the test, testsupport/TestWatchdog.h).
#   The suites are listed when CTest reads the tests, whenever the program or
#   the listing tool is newer than the list (cmake/vkx_test_entries.py, which
#   also tells how each entry passes and fails and which ones hold the lock
#   "desktop"). Every test
#   has VKX_TEST_LIMIT seconds; the labels and properties go to every entry.
#   The limit is there for a test that hangs: the fuzz and sweep tests take
#   seconds on an idle machine and can take twenty times as long on a loaded
#   one, which is no fault.
set(VKX_TEST_ENTRIES_TOOL ${CMAKE_CURRENT_LIST_DIR}/vkx_test_entries.py)
set(VKX_TEST_LIMIT 300)
function(vkx_test_entries target)
  cmake_parse_arguments(E "" "" "LABELS;PROPERTIES;SOURCES" ${ARGN})
  set(args --program ${target} --exe $<TARGET_FILE:${target}> --emulator ${CMAKE_CROSSCOMPILING_EMULATOR}
           --out $<TARGET_FILE:${target}>.entries.cmake --limit ${VKX_TEST_LIMIT})
  foreach(label ${E_LABELS})
    list(APPEND args --label ${label})
  endforeach()
  list(LENGTH E_PROPERTIES count)
  set(i 0)
  while(i LESS count)
    math(EXPR j "${i} + 1")
    list(GET E_PROPERTIES ${i} key)
    list(GET E_PROPERTIES ${j} value)
    list(APPEND args --property ${key} ${value})
    math(EXPR i "${i} + 2")
  endwhile()
  list(APPEND args --sources ${E_SOURCES})
  set(command "")
  foreach(a ${VKX_PYTHON} ${VKX_TEST_ENTRIES_TOOL} ${args})
    string(APPEND command " [==[${a}]==]")
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_entries.cmake)
  file(GENERATE OUTPUT ${script} CONTENT
"# The CTest entries of ${target}, one per suite (vkx_test_entries).
set(entries [==[$<TARGET_FILE:${target}>.entries.cmake]==])
if(NOT EXISTS \"\${entries}\" OR [==[$<TARGET_FILE:${target}>]==] IS_NEWER_THAN \"\${entries}\"
   OR [==[${VKX_TEST_ENTRIES_TOOL}]==] IS_NEWER_THAN \"\${entries}\")
  execute_process(COMMAND${command})
endif()
include(\"\${entries}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# vkx_report_test(<entry> <test program> <disabled test> <expected report> [<argument>...])
#   An entry that runs one disabled test of the program (one that hangs or
#   crashes on purpose) and passes when the program printed the report
#   expected of it.
function(vkx_report_test name program test report)
  add_test(NAME ${name} COMMAND ${program} --gtest_color=no --gtest_also_run_disabled_tests
                                --gtest_filter=${test} ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 PASS_REGULAR_EXPRESSION "${report}")
endfunction()

function(vkx_layer)
  cmake_parse_arguments(L "" "NAME" "DEPS;USES" ${ARGN})
  if(L_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vkx_layer: unknown arguments ${L_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  vkx_layer_uses(${folder} "${L_USES}")

  file(GLOB rdefs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/*.rdef)
  if(rdefs)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${folder}_resources.rc)
    vkx_resource_script(${script} ${rdefs})
    add_custom_target(${folder}_resources DEPENDS ${script})
    set_property(GLOBAL APPEND PROPERTY VKX_RESOURCE_SCRIPTS ${script})
    set_property(GLOBAL APPEND PROPERTY VKX_RESOURCE_TARGETS ${folder}_resources)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  vkx_wide_sources(${srcs})
  if(srcs)
    add_library(${L_NAME} STATIC ${srcs})
    target_link_libraries(${L_NAME} PUBLIC ${L_DEPS})
    set_property(GLOBAL APPEND PROPERTY VKX_LAYER_LIBS ${L_NAME})
    set_property(GLOBAL PROPERTY VKX_LIB_${folder} ${L_NAME})
  endif()
  # The 32-bit build makes only what the program links: no tests, no
  # benchmarks (this machine cannot run them).
  if(VKX_32BIT)
    return()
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
    target_include_directories(${folder}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    vkx_test_entries(${folder}_tests SOURCES ${tests})
    set_property(GLOBAL APPEND PROPERTY VKX_TEST_PROGRAMS ${folder}_tests)
  endif()

  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  foreach(b ${benches})
    get_filename_component(bname ${b} NAME_WE)
    add_executable(bench_${folder}_${bname} ${b})
    set_property(GLOBAL APPEND PROPERTY VKX_BENCH_PROGRAMS bench_${folder}_${bname})
  endforeach()
endfunction()

# Links each layer library with the libraries of the layers it names, and
# every test and benchmark program with the test support (testsupport/) and
# all layer libraries.
function(vkx_finish_layers)
  get_property(libs GLOBAL PROPERTY VKX_LAYER_LIBS)
  get_property(tests GLOBAL PROPERTY VKX_TEST_PROGRAMS)
  get_property(benches GLOBAL PROPERTY VKX_BENCH_PROGRAMS)
  get_property(programs GLOBAL PROPERTY VKX_RESOURCE_PROGRAMS)
  foreach(layer ${VKX_LAYERS})
    get_property(lib GLOBAL PROPERTY VKX_LIB_${layer})
    if(NOT lib)
      continue()
    endif()
    get_property(uses GLOBAL PROPERTY VKX_USES_${layer})
    foreach(used ${uses})
      get_property(used_lib GLOBAL PROPERTY VKX_LIB_${used})
      if(used_lib)
        target_link_libraries(${lib} PUBLIC ${used_lib})
      endif()
    endforeach()
  endforeach()
  # Every program, test programs and benchmarks too, links the
  # resources of every layer: a layer's tests may build panes of a later
  # layer (the framework's tests draw the browser's pictures), and a track
  # list run by a benchmark reads the layers' strings.
  foreach(p ${programs} ${tests} ${benches})
    vkx_add_layer_resources(${p})
  endforeach()
  if(NOT TARGET vkx_test_support)
    return()  # the 32-bit build
  endif()
  # The test support reaches any layer (the test host is a host, and it makes
  # the model's worker pool).
  target_link_libraries(vkx_test_support PUBLIC ${libs})
  foreach(t ${tests})
    target_link_libraries(${t} PRIVATE vkx_test_main vkx_test_support ${libs} gtest)
  endforeach()
  foreach(b ${benches})
    target_link_libraries(${b} PRIVATE vkx_test_support ${libs})
  endforeach()
endfunction()

# The architecture test: the layers use only layers below them, every use is
# named by the layer that makes it, and no product binary (layer library,
# program, installer library) holds test support; its self-test shows that an
# include up the order fails it. Called last, when every product is known.
function(vkx_architecture_check)
  get_property(programs GLOBAL PROPERTY VKX_RESOURCE_PROGRAMS)
  get_property(products GLOBAL PROPERTY VKX_PRODUCTS)
  get_property(product_sources GLOBAL PROPERTY VKX_PRODUCT_SOURCES)
  set(layers "")
  foreach(layer ${VKX_LAYERS})
    get_property(lib GLOBAL PROPERTY VKX_LIB_${layer})
    get_property(uses GLOBAL PROPERTY VKX_USES_${layer})
    set(file "")
    if(lib)
      set(file "$<TARGET_FILE:${lib}>")
    endif()
    list(JOIN uses " " uses)
    string(APPEND layers "layer ${layer}\nuses ${uses}\nlib ${file}\n")
  endforeach()
  set(binaries "")
  foreach(p ${programs} ${products})
    string(APPEND binaries "product $<TARGET_FILE:${p}>\n")
  endforeach()
  foreach(folder ${product_sources})
    string(APPEND binaries "productsource ${folder}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/architecture.txt CONTENT
    "source ${CMAKE_SOURCE_DIR}\nnm ${CMAKE_NM}\n${layers}${binaries}support $<TARGET_FILE:vkx_test_support>\nsupport $<TARGET_FILE:vkx_test_main>\n")
  set(tool ${CMAKE_SOURCE_DIR}/cmake/vkx_architecture.py)
  add_test(NAME architecture COMMAND ${VKX_PYTHON} ${tool} ${CMAKE_BINARY_DIR}/architecture.txt)
  add_test(NAME architecture_check_fails COMMAND ${VKX_PYTHON} ${tool} --self-test
                                                  ${CMAKE_BINARY_DIR}/architecture.txt)
  add_test(NAME lanes_check_fails COMMAND ${VKX_PYTHON} ${VKX_LANES_CHECK} --self-test)
  add_test(NAME resources_tool COMMAND ${VKX_PYTHON} ${VKX_RESOURCE_TOOL} --self-test)
  add_test(NAME test_entries_work COMMAND ${VKX_PYTHON} ${VKX_TEST_ENTRIES_TOOL} --self-test)
  set_tests_properties(lanes_check_fails resources_tool test_entries_work PROPERTIES TIMEOUT 120)
  # The check reads the symbols of every library and product (its nm calls
  # run side by side): about 20 s of processor time, which a starved machine
  # stretches, so its limit is a suite's, not the quick tools'.
  set_tests_properties(architecture architecture_check_fails PROPERTIES TIMEOUT 600)
endfunction()
