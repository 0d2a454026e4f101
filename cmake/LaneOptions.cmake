# Warnings and sanitizers shared by every target of the project.
add_library(lane_options INTERFACE)
target_compile_options(lane_options INTERFACE -Wall -Wextra -Wno-unused-parameter)

if(LANE_ENABLE_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(LANE_ENABLE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Adds a Qt Test executable to CTest with labels; extra arguments are libraries.
# LOCK names CTest resource locks. "x_input" (the test sends real pointer or key input, or
# shows windows where such a test points) gives the test an X server of its own instead of
# the run's shared one, so such tests run side by side without taking each other's events.
# LANE: the test runs a whole simulated lane on loopback addresses of its own; the devices'
# fixed pauses and the background's learning time are shortened for it.
function(lane_add_test name)
  cmake_parse_arguments(T "LANE" "" "SOURCES;LIBS;LABELS;LOCK" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test lane_options ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;LANE_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
  if(T_LANE)
    list(APPEND env "LANE_TEST_DEVICE_TIME=0.2")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600 ENVIRONMENT "${env}")
  if("x_input" IN_LIST T_LOCK)
    list(REMOVE_ITEM T_LOCK x_input)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT_MODIFICATION "LANE_XVFB_DISPLAY=unset:")
  endif()
  if(T_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_LOCK}")
  endif()
endfunction()

# Runs FUNCTIONS of test `name` as tests of their own, beside the rest, each with the
# matching network of NETS in LANE_TEST_NET (a lane on loopback addresses of its own). The
# test itself skips them (LANE_TEST_ELSEWHERE); a function renamed fails its own test.
function(lane_split_test name)
  cmake_parse_arguments(T "" "" "FUNCTIONS;NETS" ${ARGN})
  get_test_property(${name} ENVIRONMENT env)
  get_test_property(${name} LABELS labels)
  get_test_property(${name} TIMEOUT timeout)
  foreach(f net IN ZIP_LISTS T_FUNCTIONS T_NETS)
    add_test(NAME ${name}.${f} COMMAND ${name} ${f})
    set_tests_properties(${name}.${f} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
                         ENVIRONMENT "${env};LANE_TEST_NET=${net}")
  endforeach()
  string(JOIN "," elsewhere ${T_FUNCTIONS})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "LANE_TEST_ELSEWHERE=${elsewhere}")
endfunction()
