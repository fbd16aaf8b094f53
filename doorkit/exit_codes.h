// Every exit code of the door: the errorlevel the BBS reads when the door has ended. Codes 1 to
// 6 are the kit's own ends; any other code is an I/O error number (platform/files/io_error.h:
// 2 to 5, 100, 101, 103) or one of the two runtime codes below. The platform layer ends the
// program with the codes it defines itself; they are named here so that one table holds them
// all.
#pragma once

#include "platform/program_end.h"
#include "platform/termination.h"

namespace tarvelin::doorkit {

// A normal end; also the application's start-up failures, each with its message, and a local
// session that nobody can type in.
inline constexpr int kExitNormal = 0;
// The carrier is gone; also a hang-up or stop signal (SIGHUP, SIGTERM, SIGINT), which for the
// BBS means the same: the caller is gone.
inline constexpr int kExitCarrierLost = 1;
inline constexpr int kExitTimeUsedUp = 2;
inline constexpr int kExitInactive = 3;
// The kit finds no EXITINFO.BBS: at session start (when no other drop file stands in for the
// caller's record), for a display file, or converting it back.
inline constexpr int kExitNoExitInfo = 4;
// The kit finds no DORINFO<n>.DEF, nor DOOR32.SYS or DOOR.SYS.
inline constexpr int kExitNoDorInfo = 5;
// Another door runs on this node (it holds the node's lock): refused with the code of a node
// without its drop files.
inline constexpr int kExitNodeInUse = 5;
// The drop-file directory cannot be entered.
inline constexpr int kExitNoDirectory = 6;
// The runtime's "heap overflow" and "unhandled exception".
inline constexpr int kExitOutOfMemory = platform::kExitOutOfMemory;
inline constexpr int kExitUnexpectedError = platform::kExitUnexpectedError;

static_assert(platform::kExitTerminated == kExitCarrierLost,
              "a stop signal ends the door as a lost carrier does");

}  // namespace tarvelin::doorkit
