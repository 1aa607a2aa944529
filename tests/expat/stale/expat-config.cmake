# A stand-in for an expat from before the big-token fix: its header declares
# the parser but not XML_SetReparseDeferralEnabled.
add_library(expat::expat INTERFACE IMPORTED)
set_target_properties(expat::expat PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_CURRENT_LIST_DIR}/include)
