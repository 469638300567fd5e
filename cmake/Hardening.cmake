# Hardening for everything this tree builds, as Debian builds its packages:
# position-independent executables, read-only relocations bound at start-up,
# the stack protector, glibc's checked string and memory functions, and on x86
# control-flow protection.

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

add_compile_options(-fstack-protector-strong)
add_link_options(LINKER:-z,relro LINKER:-z,now)

# glibc's checked functions need the optimiser (without it glibc warns, and the
# warning stops the build), and the sanitizers check the same calls themselves.
# The -U first: a compiler that defines the macro itself would otherwise warn
# that it is redefined.
if(NOT NODEGUARD_SANITIZE AND NOT NODEGUARD_FUZZ)
  add_compile_options(
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()

# Control-flow protection: indirect-branch tracking and the shadow stack (Intel CET),
# on x86, where the compiler has it, as newer distributions build by default. The
# linker marks a program as protected only when every object in it is marked.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-fcf-protection=full NODEGUARD_HAVE_CF_PROTECTION)
  if(NODEGUARD_HAVE_CF_PROTECTION)
    add_compile_options(-fcf-protection=full)
  endif()
endif()
