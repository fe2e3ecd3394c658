# Compiler warnings every Kelvane target is built with.
add_library(kelvane_warnings INTERFACE)
target_compile_options(kelvane_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-qual
  -Wformat=2 -Wimplicit-fallthrough -Wmissing-declarations -Wundef)
if(KELVANE_WERROR)
  target_compile_options(kelvane_warnings INTERFACE -Werror)
endif()
