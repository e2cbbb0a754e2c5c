# pumo-config.cmake - what find_package(pumo) reads: the kit's library as
# the target pumo::pumo, with its header directory (a door includes
# <pumo.h>) and C++17.
include("${CMAKE_CURRENT_LIST_DIR}/pumo-targets.cmake")
