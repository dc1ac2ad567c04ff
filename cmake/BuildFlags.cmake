# Warning and sanitizer flags shared by every target of the suite: link
# vrx_build_flags PRIVATE instead of setting global compile options.
add_library(vrx_build_flags INTERFACE)
target_compile_options(vrx_build_flags INTERFACE -Wall -Wextra -Wpedantic)
if(VRX_WERROR)
  target_compile_options(vrx_build_flags INTERFACE -Werror)
endif()
if(VRX_SANITIZE)
  set(_vrx_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(vrx_build_flags INTERFACE ${_vrx_sanitizers})
  target_link_options(vrx_build_flags INTERFACE ${_vrx_sanitizers})
endif()
if(VRX_BUILD_FUZZERS)
  # Coverage feedback from our own code; the harnesses link the fuzzer's main.
  target_compile_options(vrx_build_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()
