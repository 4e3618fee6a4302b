// A recorded receiver log played in place of a port: a thread of its own (the
// log's reader) feeds the file's bytes through the same receive path as a
// port's reader thread (framer, receive route, status screen, raw log, link
// statistics), paced by the log's own clock or as fast as it can.
//
// Pacing: at the log's own pace (and ten times it) by the receiver's time,
// SiRF binary by its time of week, NMEA by the sentences' UTC; before any time
// has come, by the bytes at the last rate the port was opened with (4800 baud
// when there is none). A jump of the log's clock backwards or by more than
// kLogClockJumpMs is taken as a gap in the recording and not waited for.
//
// Seeking re-feeds the log from its start (after bringing the receive side
// back to its program-start state) up to the position asked for, as fast as
// possible; forward it feeds on from where it is. The status screen at any
// position is then the one trelvix-replay shows for the log cut there.
//
// UI thread: StartLogPlay, StopLogPlay and the controls. Any thread:
// ReadLogPlayState.
#pragma once

#include <cstddef>
#include <cstdint>

#include "receiver/receiver_state.h"

namespace trelvix {

enum class PlaySpeed : uint8_t {
    Own,      // the log's own pace
    Tenfold,  // ten times it
    Fastest,  // as fast as possible
};

constexpr uint32_t kLogClockJumpMs = 5 * 60 * 1000;
// What the log's reader feeds at a time while pacing, and as fast as possible.
constexpr size_t kPacedPieceBytes = 64;
constexpr size_t kFastPieceBytes = 1 << 16;

// Plays the log at path (UTF-8; plain or gzip): the receive side starts from
// its program-start state and the log plays at `speed`, or stays paused at
// its start. Any log already playing stops first. Refused with a message box
// while a port is open or when the file cannot be opened.
bool StartLogPlay(const char* path, PlaySpeed speed = PlaySpeed::Own, bool paused = false);
// Stops the log's reader and closes the file; the status screen keeps what the
// log showed last. Nothing when no log plays.
void StopLogPlay();
void PauseLogPlay(bool paused);
void SetLogPlaySpeed(PlaySpeed speed);
// To byte `position` of the log (past its end: its end).
void SeekLogPlay(uint64_t position);

struct LogPlayState {
    bool loaded;      // a log is the source (StartLogPlay until StopLogPlay)
    bool paused;      // the user paused it
    bool holding;     // the log's reader is waiting for a command: paused, or at the end
    bool ended;       // every byte of the log has been fed
    bool failed;      // the file could not be read to its end
    bool compressed;  // gzip
    bool linesGetCr;  // NMEA lines end in LF alone: a CR is put back before each
    PlaySpeed speed;
    uint64_t position;  // bytes of the log fed
    uint64_t size;      // its size, 0 when it cannot be told
    uint32_t seeks;     // seeks done
    // Waits begun for the log's clock (each before the next piece, while
    // pacing); the log's reader has fed everything before it counts one.
    uint32_t clockWaits;
    // At the end, why nothing framed ("" when it framed).
    char reason[96];
    char name[128];  // the file's name, without its folder
};
void ReadLogPlayState(LogPlayState* state);
bool LogPlayLoaded();

// The log's time for the window: "UTC 11:05:18" from the receiver's UTC, else
// "TOW 345678.000 s", else "" (no time yet). Returns out.
char* FormatLogTime(const ReceiverState& state, char* out, size_t size);

// Stops any log and clears the player (program end; tests).
void ResetLogPlayer();

}  // namespace trelvix
