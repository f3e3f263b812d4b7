# liblzma (xz) as two interface targets:
#   lzma_dep          the whole library (the archive library, vsfx, the tests)
#   lzma_decoder_dep  decoding only (the stub)
# Natively both are Debian's liblzma-dev. For Windows they are the static
# builds that scripts/deps.sh (./run deps) makes from Debian's xz-utils
# source under build/deps/, one per architecture and variant.
set(VSFX_XZ_VERSION 5.4.1)

add_library(lzma_dep INTERFACE)
add_library(lzma_decoder_dep INTERFACE)
if(WIN32)
  foreach(variant full decoder)
    set(prefix ${CMAKE_SOURCE_DIR}/build/deps/xz-${VSFX_XZ_VERSION}-${CMAKE_SYSTEM_PROCESSOR}-${variant})
    if(NOT EXISTS ${prefix}/lib/liblzma.a OR NOT EXISTS ${prefix}/include/lzma.h)
      message(FATAL_ERROR "liblzma for ${CMAKE_SYSTEM_PROCESSOR} (${variant}) is missing "
                          "from ${prefix}: run ./run deps")
    endif()
    if(variant STREQUAL "full")
      set(target lzma_dep)
    else()
      set(target lzma_decoder_dep)
    endif()
    target_include_directories(${target} SYSTEM INTERFACE ${prefix}/include)
    target_link_libraries(${target} INTERFACE ${prefix}/lib/liblzma.a)
    # Static linking: lzma.h must not declare its functions as DLL imports.
    target_compile_definitions(${target} INTERFACE LZMA_API_STATIC)
  endforeach()
else()
  find_package(LibLZMA REQUIRED)
  target_link_libraries(lzma_dep INTERFACE LibLZMA::LibLZMA)
  target_link_libraries(lzma_decoder_dep INTERFACE LibLZMA::LibLZMA)
endif()
