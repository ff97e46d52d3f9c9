# Own code builds warning-free with -Wall -Wextra; generated code is exempt
# (its headers come in as SYSTEM includes).
function(teleop_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
