# find_package(Vantrel): the installed library's targets and its CMake helpers.
#
#   find_package(Vantrel REQUIRED)
#   add_executable(game Game.cpp)
#   target_link_libraries(game PRIVATE Vantrel::Vantrel)
#   qk_add_form_resources(game MainForm.txt)
#
# Vantrel::Vantrel is the whole library (every subsystem and the platform
# stand-ins it stands on); Vantrel::formconv converts form files.
include("${CMAKE_CURRENT_LIST_DIR}/VantrelTargets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/FormResources.cmake")
