# Own code builds warning-free with -Wall -Wextra; generated code is exempt
# (its headers come in as SYSTEM includes). Own code is also what the
# sanitizers instrument (Sanitize.cmake).
function(teleop_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra ${TELEOP_SANITIZE_FLAGS})
endfunction()
