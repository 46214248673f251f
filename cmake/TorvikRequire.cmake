# Packages that a part of the build cannot do without. A missing one stops the configure step
# with the Debian package to install, rather than leaving its tool out and failing much later.

# torvik_require_package(<CMake package> <Debian package> <what needs it> [find_package args...])
# A macro, so that the package's variables and imported targets land in the caller's scope.
macro(torvik_require_package package debian_package purpose)
  find_package(${package} ${ARGN} QUIET)
  if(NOT ${package}_FOUND)
    torvik_missing_package(${debian_package} "${purpose}")
  endif()
endmacro()

function(torvik_missing_package debian_package purpose)
  message(FATAL_ERROR
    "${purpose} needs the Debian package ${debian_package}, which is not installed. "
    "Run `bash scripts/deps.sh` (or configure with -DTORVIK_DATA_TOOLS=OFF to build without "
    "the tools that generate the resource files).")
endfunction()

# torvik_require_pkgconfig(<prefix> <Debian package> <what needs it> <pkg-config modules...>)
# The same for a library found through pkg-config: makes PkgConfig::<prefix>.
macro(torvik_require_pkgconfig prefix debian_package purpose)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${ARGN})
  endif()
  if(NOT ${prefix}_FOUND)
    torvik_missing_package(${debian_package} "${purpose}")
  endif()
endmacro()
