/*
 * Gives each queue status a short lower-case word for use in text.
 */
#include "util/chan.h"

namespace teleop::util {

const char* ChanStatusText(ChanStatus status) {
  switch (status) {
    case ChanStatus::kOk:
      return "ok";
    case ChanStatus::kClosed:
      return "closed";
    case ChanStatus::kCancelled:
      return "cancelled";
    case ChanStatus::kTimeout:
      return "timeout";
    case ChanStatus::kWouldBlock:
      return "would block";
  }
  // Reached only by a value cast from outside the enumerators, since every case returns.
  return "unknown";
}

}  // namespace teleop::util
