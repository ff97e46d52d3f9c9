# TELEOP_SANITIZE=address builds own code with AddressSanitizer and
# UndefinedBehaviorSanitizer, TELEOP_SANITIZE=thread with ThreadSanitizer.
# Generated code is built as in a plain build (its objects then come from the
# compiler cache); every program links the sanitizer runtime. A finding ends
# the program that made it.
set(TELEOP_SANITIZE "" CACHE STRING "sanitizers: empty, address (with undefined) or thread")
set_property(CACHE TELEOP_SANITIZE PROPERTY STRINGS "" address thread)

set(TELEOP_SANITIZE_FLAGS)
if(TELEOP_FUZZ)
  # Own code also gets libFuzzer's coverage hooks; the fuzz targets add the
  # fuzzer's main when they link.
  set(TELEOP_SANITIZE_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                            -fno-omit-frame-pointer)
elseif(TELEOP_SANITIZE STREQUAL "address")
  # -O0 halves the compile time of instrumented Beast code; GCC's
  # uninitialised-use analysis gives false alarms on instrumented standard
  # headers (<regex>).
  set(TELEOP_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
                            -O0 -Wno-maybe-uninitialized)
elseif(TELEOP_SANITIZE STREQUAL "thread")
  # Asio's fences are not modelled by ThreadSanitizer; GCC warns on each.
  set(TELEOP_SANITIZE_FLAGS -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
elseif(NOT TELEOP_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TELEOP_SANITIZE must be empty, address or thread, not ${TELEOP_SANITIZE}")
endif()
add_link_options(${TELEOP_SANITIZE_FLAGS})
