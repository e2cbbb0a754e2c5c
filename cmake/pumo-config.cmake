# pumo-config.cmake - what find_package(pumo) reads: the kit's library as
# the target pumo::pumo, with its header directory (a door includes
# <pumo.h>) and C++17 for a door in C++.
include("${CMAKE_CURRENT_LIST_DIR}/pumo-targets.cmake")

# The library is built from C++, so the export says a door links it with
# the C++ compiler; but it needs nothing of the C++ runtime (its operations
# have C linkage and it uses nothing of the C++ library), so a door in C
# links with the C compiler and the C library alone, as with pkg-config.
get_property(pumo_configs TARGET pumo::pumo PROPERTY IMPORTED_CONFIGURATIONS)
foreach(config IN LISTS pumo_configs)
  set_property(TARGET pumo::pumo PROPERTY IMPORTED_LINK_INTERFACE_LANGUAGES_${config} C)
endforeach()
unset(pumo_configs)
