# Refuses an expat without the fix for its big-token flaw (CVE-2023-52425):
# there, a long token is scanned again with every chunk fed to the parser, so
# a hostile document of a few megabytes costs seconds. The fix brought
# XML_SetReparseDeferralEnabled (upstream 2.6.0, Debian's 2.5.0-1+deb12u2),
# so a program that calls it must compile and link against the expat the
# build would use.
#   stratolume_check_expat(INCLUDE_DIRS LIBRARY)
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

function(stratolume_check_expat include_dirs library)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_INCLUDES ${include_dirs})
  set(CMAKE_REQUIRED_LIBRARIES ${library})
  set(CMAKE_REQUIRED_QUIET ON)
  # A result per library, so that a build pointed at another expat checks again.
  string(MAKE_C_IDENTIFIER "STRATOLUME_EXPAT_FIXED_${library}_${include_dirs}" result)
  check_cxx_source_compiles([[
#include <expat.h>
int main() {
    XML_Parser parser = XML_ParserCreate(nullptr);
    const XML_Bool set = XML_SetReparseDeferralEnabled(parser, XML_TRUE);
    XML_ParserFree(parser);
    return set == XML_TRUE ? 0 : 1;
}
]] ${result})
  cmake_pop_check_state()
  if(NOT ${result})
    message(FATAL_ERROR
      "The expat at '${library}' (headers in '${include_dirs}') lacks the fix for its big-token flaw "
      "(CVE-2023-52425): it has no XML_SetReparseDeferralEnabled. Install Debian's current libexpat1-dev "
      "(scripts/install-packages --current libexpat1 libexpat1-dev), or expat 2.6.0 or later.")
  endif()
endfunction()
