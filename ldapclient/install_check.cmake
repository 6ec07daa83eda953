# Installs the hmvyxu1 component into a fresh prefix and checks that it holds
# exactly the shared library and its header.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component hmvyxu1 --prefix ${PREFIX}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
include(GNUInstallDirs)
set(want "${CMAKE_INSTALL_INCLUDEDIR}/hmvyxu1.h;${CMAKE_INSTALL_LIBDIR}/libhmvyxu1.so")
if(NOT installed STREQUAL want)
  message(FATAL_ERROR "installed: ${installed}; expected: ${want}")
endif()
file(REMOVE_RECURSE ${PREFIX})
