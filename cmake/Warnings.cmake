# Strict warnings for the project's own sources only (third-party code is
# compiled without them).
function(dravo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
