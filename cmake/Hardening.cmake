# The hardening of a distribution build. Each part is added only where the caller's flags leave it
# open, so that a packager's own choice (dpkg-buildflags, a higher fortify level, or none) wins and
# nothing is defined twice.

include(CheckCXXCompilerFlag)

string(TOUPPER "${CMAKE_BUILD_TYPE}" hues_build_type)
set(hues_caller_cxx_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${hues_build_type}}")
set(hues_caller_link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${hues_build_type}}")

if(NOT hues_caller_cxx_flags MATCHES "-f(no-)?stack-protector")
  add_compile_options(-fstack-protector-strong)
endif()
# stb's decoders keep tables of several KB on the stack; the probes measured no slower.
check_cxx_compiler_flag(-fstack-clash-protection HAS_STACK_CLASH_PROTECTION)
if(HAS_STACK_CLASH_PROTECTION AND NOT hues_caller_cxx_flags MATCHES "stack-clash-protection")
  add_compile_options(-fstack-clash-protection)
endif()
# glibc fortifies only optimised code and warns otherwise: the build types whose flags optimise.
if(NOT hues_caller_cxx_flags MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()
if(NOT hues_caller_link_flags MATCHES "relro")
  add_link_options(-Wl,-z,relro)
endif()
if(NOT hues_caller_link_flags MATCHES "(z,|-Wl,)(now|lazy)")
  add_link_options(-Wl,-z,now)
endif()
