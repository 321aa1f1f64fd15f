// The progress line as an interrupt finds it, shared by both platforms'
// handlers: the columns it shows (0: none), whether the timer is drawing
// it, and whether an interrupt came. The timer sets `drawing` and then looks
// at `interrupted`; the handler sets `interrupted` and then looks at
// `drawing`: one of them sees the other, so no line is drawn behind the
// handler's erasing. Lock-free atomics only: the POSIX side runs in a
// signal handler.
#ifndef SLATELOAD_CLI_PROGRESS_HANDSHAKE_H
#define SLATELOAD_CLI_PROGRESS_HANDSHAKE_H

#include <atomic>
#include <cstddef>

namespace progress_handshake {

inline std::atomic<size_t> columns{0};
inline std::atomic<bool> drawing{false};
inline std::atomic<bool> interrupted{false};
// True on the timer's thread alone (POSIX): a handler that runs there knows
// the draw under way is its own.
inline thread_local bool onTimerThread = false;

// The timer's side: whether it may draw (no more once an interrupt came),
// and then how many columns it left showing.
inline bool BeginDraw() {
    drawing.store(true);
    if (!interrupted.load()) return true;
    drawing.store(false);
    return false;
}
inline void EndDraw(size_t shown) {
    columns.store(shown);
    drawing.store(false);
}

// The handler's side: notes the interrupt, waits for a draw under way to
// end (calling `pause` at most `tries` times: a handler must end), and
// returns the columns to erase.
template <class Pause>
size_t StopDraws(long tries, Pause pause) {
    interrupted.store(true);
    for (long wait = 0; wait < tries && drawing.load(); ++wait) pause();
    return columns.load();
}

}  // namespace progress_handshake

#endif
