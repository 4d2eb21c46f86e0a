# kestrav_warnings(target): the project's warning set, errors in the dev preset.
add_library(kestrav_warnings INTERFACE)
target_compile_options(kestrav_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion
  -Wimplicit-fallthrough)
if(KESTRAV_WERROR)
  target_compile_options(kestrav_warnings INTERFACE -Werror)
  if(MINGW)
    # NOTE: the MinGW-w64 release build (g++ 12, -O2, -static) raises these three from inlined libstdc++
    # code; they stay visible as warnings there but do not fail the cross build.
    target_compile_options(kestrav_warnings INTERFACE
      -Wno-error=maybe-uninitialized -Wno-error=restrict -Wno-error=null-dereference)
  endif()
endif()
if(KESTRAV_STDLIB_ASSERTIONS)
  target_compile_definitions(kestrav_warnings INTERFACE _GLIBCXX_ASSERTIONS)
endif()
