/*
 * Holds the fixed table that maps each command word to its entry, and the lookup that searches it.
 * Rows use designated initializers, so any field a row leaves out keeps Command's default: no
 * required states, no opening, unknow_control_type, Body::kNone, a wait of 0, code 0 and
 * Texts::kPlain. Several words share one run function, which receives the row itself, so rows that
 * share a function differ only in their fields.
 */
#include "session/command_table.h"

#include <algorithm>
#include <iterator>

namespace teleop::session {
namespace {

using namespace arm_control;

constexpr ErrorCode kErrToolRequest = 101300030;
constexpr ErrorCode kErrJogMove = 101300040;
constexpr ErrorCode kErrOpenFeedback = 101300041;
constexpr ErrorCode kErrCloseFeedback = 101300042;

// Shared lists of accepted states: kIdle accepts either idle state and is used by adjust_main_arm
// and main_arm_synchronize_pose; kManual is used by both force-feedback words.
const std::vector<ControlState> kIdle = {tele_idle, manual_idle};
const std::vector<ControlState> kManual = {manual_control, manual_idle};

// Designated initializers must follow Command's field order, so a row that names its fields out of
// order will not compile. jog_move alone sets opening_after_test, which means its opening is
// logged only once the state test has passed. Both force-feedback words send the
// open_force_feedback type and differ only in their Body flag. auto_task waits 600 s, where most
// requests wait 5 s. Rows with an empty required list accept any state here.
const Command kCommands[] = {
    {.word = "end", .run = RunEnd},
    {.word = "stop", .run = RunStop},
    {.word = "start", .required = {tele_idle}, .log_word = "idle", .page_word = "tele_idle", .run = RunStart},
    {.word = "jog_move",
     .required = {tele_idle},
     .log_word = "idle",
     .page_word = "idle",
     .opening = "jog_move",
     .opening_after_test = true,
     .type = jog_move,
     .body = Body::kJogMove,
     .wait = kAckWait,
     .code = kErrJogMove,
     .run = RunRequest},
    {.word = "auto_task",
     .type = automatic_control,
     .body = Body::kDressChange,
     .wait = kAutoTaskWait,
     .run = RunAutoTask},
    {.word = "lower_hook",
     .opening = "lower_hook",
     .type = lower_hook,
     .wait = kAckWait,
     .code = kErrToolRequest,
     .run = RunRequest},
    {.word = "cancel_task",
     .required = {automatic},
     .log_word = "automatic",
     .page_word = "automatic",
     .opening = "cancel task",
     .type = cancel_task,
     .body = Body::kAutomatic,
     .wait = kCancelTaskWait,
     .run = RunCancelTask},
    {.word = "start_rotate",
     .opening = "rotate cmd: start_rotate",
     .type = start_rotate,
     .wait = kAckWait,
     .code = kErrToolRequest,
     .texts = Texts::kControlType,
     .run = RunRequest},
    {.word = "stop_rotate",
     .opening = "rotate cmd: stop_rotate",
     .type = stop_rotate,
     .wait = kAckWait,
     .code = kErrToolRequest,
     .texts = Texts::kControlType,
     .run = RunRequest},
    {.word = "put_away_hook",
     .opening = "put_away_hook",
     .type = put_away_hook,
     .wait = kAckWait,
     .code = kErrToolRequest,
     .run = RunRequest},
    {.word = "lock_slave_arm",
     .type = lock_slave_arm,
     .body = Body::kLockOn,
     .wait = kAckWait,
     .run = RunLock},
    {.word = "open_air_valve",
     .opening = "open_air_valve",
     .type = open_air_valve,
     .wait = kAckWait,
     .code = kErrToolRequest,
     .run = RunRequest},
    {.word = "close_air_valve",
     .opening = "close_air_valve",
     .type = close_air_valve,
     .wait = kAckWait,
     .code = kErrToolRequest,
     .run = RunRequest},
    {.word = "unlock_slave_arm",
     .type = unlock_slave_arm,
     .body = Body::kLockOff,
     .wait = kAckWait,
     .run = RunUnlock},
    {.word = "adjust_main_arm", .required = kIdle, .log_word = "idle", .page_word = "idle", .run = RunAdjust},
    {.word = "finish_adjust_main_arm",
     .required = {adjusting_main_arm},
     .log_word = "adjusting_main_arm",
     .page_word = "adjusting_main_arm",
     .run = RunFinishAdjust},
    {.word = "search_mainarm_id", .run = RunSearchId},
    {.word = "start_tele_control", .type = start_tele_control, .wait = kAckWait, .run = RunStartTele},
    {.word = "stop_tele_control", .type = stop_tele_control, .wait = kAckWait, .run = RunStopTele},
    {.word = "open_force_feedback",
     .required = kManual,
     .log_word = "manual",
     .page_word = "manual",
     .opening = "open_force_feedback cmd: open_force_feedback",
     .type = open_force_feedback,
     .body = Body::kFeedbackOn,
     .wait = kAckWait,
     .code = kErrOpenFeedback,
     .texts = Texts::kControlType,
     .run = RunForceFeedback},
    {.word = "close_force_feedback",
     .required = kManual,
     .log_word = "manual",
     .page_word = "manual",
     .opening = "close_force_feedback cmd: close_force_feedback",
     .type = open_force_feedback,
     .body = Body::kFeedbackOff,
     .wait = kAckWait,
     .code = kErrCloseFeedback,
     .texts = Texts::kControlType,
     .run = RunForceFeedback},
    {.word = "slave_ret_save_pose",
     .type = slave_ret_save_pose,
     .body = Body::kAutomatic,
     .wait = kSavePoseWait,
     .run = RunSavePose},
    {.word = "main_arm_synchronize_pose",
     .required = kIdle,
     .log_word = "idle",
     .page_word = "idle",
     .run = RunSyncPose},
};

}  // namespace

const Command* FindCommand(std::string_view word) {
  // The scan is linear and matches exactly, so the first of two rows with the same word would
  // shadow the second; the empty word and "heart" have no row and come back null.
  const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                               [word](const Command& c) { return c.word == word; });
  // The pointer refers to the static array, so it stays valid for as long as the program runs.
  return it == std::end(kCommands) ? nullptr : &*it;
}

}  // namespace teleop::session
