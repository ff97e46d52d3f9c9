# TELEOP_SANITIZE=address builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, TELEOP_SANITIZE=thread with ThreadSanitizer.
# Every target is instrumented; a finding ends the test that made it.
set(TELEOP_SANITIZE "" CACHE STRING "sanitizers: empty, address (with undefined) or thread")
set_property(CACHE TELEOP_SANITIZE PROPERTY STRINGS "" address thread)

if(TELEOP_SANITIZE STREQUAL "address")
  set(_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(TELEOP_SANITIZE STREQUAL "thread")
  set(_sanitize_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT TELEOP_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TELEOP_SANITIZE must be empty, address or thread, not ${TELEOP_SANITIZE}")
endif()
if(_sanitize_flags)
  add_compile_options(${_sanitize_flags})
  add_link_options(${_sanitize_flags})
endif()
