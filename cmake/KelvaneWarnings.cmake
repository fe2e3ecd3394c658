# Compiler warnings every Kelvane target is built with.
add_library(kelvane_warnings INTERFACE)
target_compile_options(kelvane_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-qual
  -Wformat=2 -Wimplicit-fallthrough -Wmissing-declarations -Wundef
  -Wconversion -Wsign-conversion -Woverloaded-virtual)
if(KELVANE_WERROR)
  # Conversions and hidden overloads are reported but not yet errors: the code is being made clean of
  # them part by part, and they become errors with the rest when it is.
  target_compile_options(kelvane_warnings INTERFACE -Werror
    -Wno-error=conversion -Wno-error=sign-conversion -Wno-error=overloaded-virtual)
endif()
