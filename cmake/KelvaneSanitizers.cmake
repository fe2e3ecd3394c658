# AddressSanitizer + UndefinedBehaviorSanitizer, or ThreadSanitizer, for the whole build when asked for.
option(KELVANE_TSAN "Build everything with ThreadSanitizer (not with KELVANE_SANITIZE)" OFF)
if(KELVANE_SANITIZE AND KELVANE_TSAN)
  # The two runtimes cannot share one process.
  message(FATAL_ERROR "KELVANE_SANITIZE and KELVANE_TSAN cannot be used together")
endif()
if(KELVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KELVANE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
