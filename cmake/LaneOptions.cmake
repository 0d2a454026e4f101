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
# LOCK names CTest resource locks. "x_input": the test sends real pointer or key input to
# the X display all tests share, or shows windows where such a test points; two of them at
# once take each other's events.
function(lane_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;LOCK" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test lane_options ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANE_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
  if(T_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_LOCK}")
  endif()
endfunction()
