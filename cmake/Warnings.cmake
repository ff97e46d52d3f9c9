# Own code builds warning-free with -Wall -Wextra; generated code is exempt
# (its headers come in as SYSTEM includes).
function(teleop_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  teleop_sanitize(${target})
endfunction()

# TELEOP_SANITIZE=thread (or address, undefined) instruments own code; the
# generated protocol code stays plain, which keeps a sanitizer build short.
set(TELEOP_SANITIZE "" CACHE STRING "sanitizer for own code: thread, address or undefined; empty for none")
if(TELEOP_SANITIZE)
  add_link_options(-fsanitize=${TELEOP_SANITIZE})
endif()

function(teleop_sanitize target)
  if(TELEOP_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${TELEOP_SANITIZE} -fno-omit-frame-pointer
                           $<$<STREQUAL:${TELEOP_SANITIZE},thread>:-Wno-tsan>)
  endif()
endfunction()
