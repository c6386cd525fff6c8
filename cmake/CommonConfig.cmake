# Project-wide compiler settings, shared by every target through one INTERFACE target.
add_library(convowick_flags INTERFACE)
target_compile_features(convowick_flags INTERFACE cxx_std_20)
target_compile_options(convowick_flags INTERFACE -Wall -Wextra)
# Debian's usual hardening: checked buffer functions (they need the optimiser, so not in
# Debug builds), stack protector, read-only relocations bound at start, position-
# independent executables.
target_compile_options(convowick_flags INTERFACE -fstack-protector-strong
  $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
target_link_options(convowick_flags INTERFACE LINKER:-z,relro,-z,now)
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
target_compile_definitions(convowick_flags INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_KEYWORDS
  CONVOWICK_VERSION="${PROJECT_VERSION}")

# The sanitizer build (make sanitize): address and undefined-behaviour checks in every
# target, a failure stops the program.
if(CONVOWICK_SANITIZE)
  target_compile_options(convowick_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(convowick_flags INTERFACE -fsanitize=address,undefined)
endif()

# convowick_add_layer(<target> <folder> [DEPS libs...])
# One static library per folder of the source tree. Sources are globbed, so a new
# file needs no edit here. The layer links only what lies below it, so an include
# that runs upwards fails at link time.
function(convowick_add_layer target folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
    ${folder}/*.cpp ${folder}/*.h ${folder}/*.qrc)
  list(FILTER _src INCLUDE REGEX "\\.(cpp|qrc)$")
  if(_src)
    file(GLOB_RECURSE _hdr CONFIGURE_DEPENDS ${folder}/*.h)
    add_library(${target} STATIC ${_src} ${_hdr})
    target_link_libraries(${target} PUBLIC convowick_flags ${ARG_DEPS})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/core)
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE convowick_flags ${ARG_DEPS})
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/core)
  endif()
endfunction()

# convowick_add_test(<name> <folder> LIBS libs... [GUI])
# One test executable per folder of tests/: every *.cpp in it. The shared main
# creates a QCoreApplication, or a QApplication when GUI is given.
function(convowick_add_test name folder)
  cmake_parse_arguments(ARG "GUI" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src} ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  target_link_libraries(${name} PRIVATE convowick_flags ${ARG_LIBS}
    GTest::gtest GTest::gmock Qt6::Core Qt6::Test)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/core ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    CONVOWICK_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    CONVOWICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    CONVOWICK_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
    target_compile_definitions(${name} PRIVATE CONVOWICK_TEST_GUI=1)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false"
               TIMEOUT 300)
endfunction()
