# Precompiled headers: the Qt and standard headers nearly every unit includes, parsed once instead
# of once a unit. Built once for all libraries (those below the widgets get the Qt Core set only)
# and once for all tests: a header of its own a target took as long as a unit.
set(QUILLET_PCH_CORE <QString> <QStringList> <QByteArray> <QObject> <QPointer> <QTimer> <QFile> <QFileInfo>
  <QDir> <QCoreApplication> <QElapsedTimer> <QRegularExpression> <algorithm> <array> <cmath> <cstring>
  <functional> <map> <memory> <vector>)
set(QUILLET_PCH_WIDGETS ${QUILLET_PCH_CORE} <QWidget> <QApplication> <QAction> <QLabel> <QComboBox>
  <QLineEdit> <QCheckBox> <QPushButton> <QToolButton> <QVBoxLayout> <QHBoxLayout> <QPainter>)
set(QUILLET_PCH_CORE_ONLY platform_rtl platform_ports core sim_core)
foreach(kind core widgets)
  add_library(quillet_pch_${kind} STATIC ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
  set_target_properties(quillet_pch_${kind} PROPERTIES AUTOMOC OFF)
endforeach()
target_link_libraries(quillet_pch_core PRIVATE Qt6::Core)
target_precompile_headers(quillet_pch_core PRIVATE ${QUILLET_PCH_CORE})
target_link_libraries(quillet_pch_widgets PRIVATE Qt6::Widgets)
target_precompile_headers(quillet_pch_widgets PRIVATE ${QUILLET_PCH_WIDGETS})

# quillet_library(name folder deps...): a static library of every source in the folder.
# Folders are globbed so that new units need no CMake edit.
function(quillet_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  if(srcs)
    add_library(${name} STATIC ${srcs} ${hdrs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/${dir})
    target_link_libraries(${name} PUBLIC ${ARGN})
    if(name IN_LIST QUILLET_PCH_CORE_ONLY)
      target_precompile_headers(${name} REUSE_FROM quillet_pch_core)
    else()
      target_precompile_headers(${name} REUSE_FROM quillet_pch_widgets)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/${dir})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# The suite's time factor (QUILLET_TEST_TIME_SCALE, default 1) scales the tests' own deadlines
# when they run; ctest's limits on a test grow with it, rounded up, read again at each configure.
set(QUILLET_TEST_SCALE 1)
if("$ENV{QUILLET_TEST_TIME_SCALE}" MATCHES "^([0-9]+)(\\.([0-9]*))?$")
  set(QUILLET_TEST_SCALE "${CMAKE_MATCH_1}")
  if(CMAKE_MATCH_3 MATCHES "[1-9]")
    math(EXPR QUILLET_TEST_SCALE "${QUILLET_TEST_SCALE} + 1")
  endif()
  if(QUILLET_TEST_SCALE LESS 1)
    set(QUILLET_TEST_SCALE 1)
  endif()
endif()
# Seconds times the factor.
function(quillet_test_seconds out seconds)
  math(EXPR s "${seconds} * ${QUILLET_TEST_SCALE}")
  set(${out} ${s} PARENT_SCOPE)
endfunction()

# A unity batch includes the test sources, so GCC takes each fixture in an unnamed namespace for a
# header's and warns of it once per test; the tests and the header they reuse are built alike.
function(quillet_test_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# quillet_test(name folder deps...): one GoogleTest executable of every test source in
# tests/<folder>, with the shared main (offscreen QApplication).
function(quillet_test name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE test_support ${ARGN})
  target_precompile_headers(${name} REUSE_FROM quillet_pch_tests)
  quillet_test_warnings(${name})
  target_compile_definitions(${name} PRIVATE QUILLET_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
    QUILLET_BINARY_DIR="${CMAKE_BINARY_DIR}")
  quillet_test_seconds(discovery 60)
  quillet_test_seconds(limit 1500)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${discovery}
    PROPERTIES TIMEOUT ${limit} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
