# The allocator of the programs that run the engine. A keystroke allocates and frees thousands of
# small strings and vectors across its stages; jemalloc's per-thread caches serve them faster
# than glibc's malloc: in paired runs of torvik-typing the per-key median and p95 fell by about
# 15 %, without a higher peak of resident memory. Linking it replaces malloc for the whole program.
#
# The sanitizer and fuzzer builds keep the sanitizers' own allocator, which must see every
# allocation.
if(NOT TORVIK_SANITIZE AND NOT TORVIK_FUZZ)
  torvik_require_pkgconfig(JEMALLOC libjemalloc-dev "The input method's allocator" jemalloc)
endif()

# torvik_use_engine_allocator(<target>...): the engine's allocator for these programs.
function(torvik_use_engine_allocator)
  if(TARGET PkgConfig::JEMALLOC)
    foreach(target IN LISTS ARGN)
      target_link_libraries(${target} PRIVATE PkgConfig::JEMALLOC)
    endforeach()
  endif()
endfunction()
