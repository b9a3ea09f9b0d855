# The library as a package: its targets under the names Vantrel::<name>, the
# same whether a program includes the tree with add_subdirectory or finds the
# installed library with find_package(Vantrel).
#
#   qk_package_library(<target> <name>)  a shared library of the package
#   qk_package_program(<target> <name>)  a tool of the package
#   qk_add_dll(<target> <File name> [NO_INSTALL] <sources...>)
#                                        a library loaded at run time by name
#   qk_install_package()                 the install rules, called last
#
# `cmake --install` puts the libraries and the run-time libraries into lib/,
# the tools into bin/, the headers into include/vantrel/ (included as
# "platform/rtl/Objects.h", "foundation/QKClass.h", ...) and the package
# configuration with the CMake helpers into lib/cmake/Vantrel/.

set(QK_INCLUDE_DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantrel)
set(QK_PACKAGE_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vantrel)
set_property(GLOBAL PROPERTY QK_PACKAGE_TARGETS "")
set_property(GLOBAL PROPERTY QK_PACKAGE_MODULES "")

function(qk_package_library target name)
  add_library(Vantrel::${name} ALIAS ${target})
  # Headers are found from the top of the tree, or of include/vantrel.
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                              $<INSTALL_INTERFACE:${QK_INCLUDE_DESTINATION}>)
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name} INSTALL_RPATH "$ORIGIN")
  set_property(GLOBAL APPEND PROPERTY QK_PACKAGE_TARGETS ${target})
endfunction()

function(qk_package_program target name)
  add_executable(Vantrel::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name}
                                             INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  set_property(GLOBAL APPEND PROPERTY QK_PACKAGE_TARGETS ${target})
endfunction()

# A library loaded at run time by its Windows file name, built under that
# name in lower case into the library directory, where the loader finds it,
# and installed beside the package's libraries unless NO_INSTALL (the tests'
# own libraries).
function(qk_add_dll target file)
  cmake_parse_arguments(ARG "NO_INSTALL" "" "" ${ARGN})
  add_library(${target} MODULE ${ARG_UNPARSED_ARGUMENTS})
  string(TOLOWER ${file} lower)
  get_filename_component(base ${lower} NAME_WE)
  # Only what the library marks QK_DLL_EXPORT is seen outside it.
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${base} SUFFIX ".dll"
                                             LIBRARY_OUTPUT_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}
                                             INSTALL_RPATH "$ORIGIN"
                                             CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(NOT ARG_NO_INSTALL)
    set_property(GLOBAL APPEND PROPERTY QK_PACKAGE_MODULES ${target})
  endif()
endfunction()

function(qk_install_package)
  get_property(targets GLOBAL PROPERTY QK_PACKAGE_TARGETS)
  get_property(modules GLOBAL PROPERTY QK_PACKAGE_MODULES)
  install(TARGETS ${targets} EXPORT VantrelTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(modules)
    install(TARGETS ${modules} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()

  # Every header of the library's folders but the tests'.
  foreach(folder platform foundation render display sound input play design)
    file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    foreach(header IN LISTS headers)
      if(header MATCHES "/tests/")
        continue()
      endif()
      get_filename_component(directory ${header} DIRECTORY)
      install(FILES ${header} DESTINATION ${QK_INCLUDE_DESTINATION}/${directory})
    endforeach()
  endforeach()

  install(EXPORT VantrelTargets NAMESPACE Vantrel:: DESTINATION ${QK_PACKAGE_DESTINATION})
  include(CMakePackageConfigHelpers)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/VantrelConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/VantrelConfig.cmake ${PROJECT_BINARY_DIR}/VantrelConfigVersion.cmake
                ${PROJECT_SOURCE_DIR}/cmake/FormResources.cmake
          DESTINATION ${QK_PACKAGE_DESTINATION})
endfunction()
