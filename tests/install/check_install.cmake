# Installs the build tree into a fresh staging prefix, checks what is there,
# and builds and runs the consumer against it, with its CMake project and
# with pkg-config.
#   cmake -DBUILD_DIR=... -DSTAGE=... -DCONSUMER=... -DWORK=... -DCXX=... [-DLINK_FLAGS=...]
#         -DBINDIR=... -DINCLUDEDIR=... -DLIBDIR=... -DMANDIR=... -DDATADIR=... -DDOCDIR=...
#         -DSOURCE=... -P check_install.cmake
# (the six directories as the project's GNUInstallDirs names them, and the
# source tree).
file(REMOVE_RECURSE ${STAGE} ${WORK} ${WORK}-pc)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE})
foreach(f ${BINDIR}/stratolume
          ${INCLUDEDIR}/stratolume/calendar/calendar.hpp
          ${LIBDIR}/libstratolume-calendar.a
          ${LIBDIR}/cmake/stratolume/stratolumeConfig.cmake
          ${LIBDIR}/cmake/stratolume/stratolumeConfigVersion.cmake
          ${LIBDIR}/pkgconfig/stratolume-calendar.pc
          ${MANDIR}/man1/stratolume.1
          ${DATADIR}/bash-completion/completions/stratolume
          ${DOCDIR}/stratolume.schema.json)
  if(NOT EXISTS ${STAGE}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# The status-bar recipes and their page, as the Debian package installs
# them: every file of docs/examples/, the blocklet still executable.
file(GLOB_RECURSE recipes RELATIVE ${SOURCE}/docs/examples ${SOURCE}/docs/examples/*)
file(GLOB_RECURSE installed RELATIVE ${STAGE}/${DOCDIR}/examples ${STAGE}/${DOCDIR}/examples/*)
list(APPEND recipes status-bars.md)
list(SORT recipes)
list(SORT installed)
if(NOT recipes STREQUAL installed)
  message(FATAL_ERROR "the recipes installed in ${DOCDIR}/examples: ${installed}, not ${recipes}")
endif()
execute_process(COMMAND test -x ${STAGE}/${DOCDIR}/examples/i3blocks/stratolume RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed i3blocks blocklet is not executable")
endif()

# The installed program answers.
execute_process(COMMAND ${STAGE}/${BINDIR}/stratolume RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 91 OR NOT out STREQUAL "{ errMess: \"Invalid number of arguments.\" }")
  message(FATAL_ERROR "the installed program gave ${status}: ${out}")
endif()

set(configure ${CMAKE_COMMAND} -S ${CONSUMER} -DCMAKE_PREFIX_PATH=${STAGE} -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(${configure} -B ${WORK})
run(${CMAKE_COMMAND} --build ${WORK})
run(${WORK}/app)
if(NOT out STREQUAL "Sunday 331 19\n")
  message(FATAL_ERROR "the consumer printed: ${out}")
endif()

# pkg-config, with the staged .pc alone: its flags name the prefix of the
# install, not the configured one, and build the consumer without CMake.
run(${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${STAGE}/${LIBDIR}/pkgconfig pkg-config --cflags --libs stratolume-calendar)
string(STRIP "${out}" flags)
if(NOT flags STREQUAL "-I${STAGE}/${INCLUDEDIR}/stratolume -L${STAGE}/${LIBDIR} -lstratolume-calendar")
  message(FATAL_ERROR "pkg-config gave: ${flags}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
file(MAKE_DIRECTORY ${WORK}-pc)
run(${CXX} -std=c++20 ${CONSUMER}/main.cpp ${flags} ${LINK_FLAGS} -o ${WORK}-pc/app)
run(${WORK}-pc/app)
if(NOT out STREQUAL "Sunday 331 19\n")
  message(FATAL_ERROR "the consumer built with pkg-config printed: ${out}")
endif()
file(REMOVE_RECURSE ${WORK}-pc)

# A later major version is refused.
execute_process(COMMAND ${configure} -B ${WORK}-v2 -DSTRATOLUME_WANTED=2.0 RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(status EQUAL 0)
  message(FATAL_ERROR "find_package(stratolume 2.0) accepted version 1")
endif()
file(REMOVE_RECURSE ${WORK}-v2)
