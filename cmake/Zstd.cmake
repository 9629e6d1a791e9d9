# Packed data files are zstd frames. Where Debian's libzstd exists for the
# target (libzstd-dev) the data tools link it; elsewhere (the static ARM and
# the 32-bit x86 builds here) they run Debian's zstd program instead, which
# the package then depends on. The check links, so a library of the wrong
# word size does not count.
include(CheckCXXSourceCompiles)
find_library(LOGGER_ZSTD_LIBRARY zstd)
set(LOGGER_HAVE_LIBZSTD OFF)
if(LOGGER_ZSTD_LIBRARY)
    set(CMAKE_REQUIRED_LIBRARIES ${LOGGER_ZSTD_LIBRARY})
    check_cxx_source_compiles("#include <zstd.h>
int main() { return ZSTD_versionNumber() > 0 ? 0 : 1; }" LOGGER_LIBZSTD_LINKS)
    unset(CMAKE_REQUIRED_LIBRARIES)
    if(LOGGER_LIBZSTD_LINKS)
        set(LOGGER_HAVE_LIBZSTD ON)
    endif()
endif()
message(STATUS "zstd for packed data files: ${LOGGER_HAVE_LIBZSTD} (library), else the zstd program")
