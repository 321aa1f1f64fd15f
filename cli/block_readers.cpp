// The readers: a piece of a regular file read by its worker at its own
// offsets, the next piece of a stream read in turn, and the source behind
// a piece that runs on past its slot. Reads land where the page cache
// lies: a slot's bytes start at the file offset's place in a page.
#include <cerrno>
#include <cstring>
#include <mutex>

#include "block_ring.h"
#include "platform_files.h"
#include "platform_threads.h"

size_t PageLead(uint64_t fileOffset) { return static_cast<size_t>(fileOffset % MEMORY_PAGE); }

namespace {

// A piece that begins inside a line: its first byte opens no line.
bool InsideLine(const ShiftState& start) { return start.inLine || start.lineDropped; }

}  // namespace

bool ReadStream(BlockRing& ring, uint64_t sequence, unsigned char* bytes, size_t* length, size_t room) {
    if (ring.streamEnded || *length >= room) return true;
    int error = 0;
    const long got = ReadSome(ring.source, bytes + *length, room - *length, &ring.stop, &error);
    if (got < 0) {
        if (!ring.stop) ring.FailRead(sequence, error);
        return false;
    }
    if (got == 0) ring.streamEnded = true;
    *length += static_cast<size_t>(got);
    return true;
}

// The bytes read behind the last cut, then reads up to the first cut behind
// the piece's PIECE_SIZE-th byte; the first read into a page of its own.
bool FillFromStream(BlockRing& ring, Slot& slot) {
    size_t length = ring.pendingLength;
    slot.text = slot.input.bytes + (MEMORY_PAGE - length % MEMORY_PAGE) % MEMORY_PAGE;
    unsigned char* const bytes = slot.text;
    const size_t room = PIECE_SIZE + TAIL_ROOM;
    if (length > 0) std::memcpy(bytes, ring.pending.bytes, length);
    ring.pendingLength = 0;
    slot.start = 0;
    slot.guess = ring.streamGuess;
    size_t searched = PIECE_SIZE - 1;  // the cut lies behind this byte or later
    size_t cut = 0;
    // The bytes before this hold no mark that ends the input; inside a line the first byte opens none.
    size_t markSearched = InsideLine(slot.guess) ? 1 : 0;
    while (cut == 0) {
        // Behind the end-of-file mark nothing is read: a pipe's writer may
        // keep it open, and a read error there is never met.
        const size_t markEnd = ring.conversion->endsAtMark ? FindInputEnd(bytes, markSearched, length) : 0;
        markSearched = length;
        if (markEnd != 0 && (markEnd <= searched || FindCut(bytes + searched, markEnd - searched) == 0)) {
            slot.end = markEnd;
            slot.runsOn = false;
            ring.streamEnded = true;
            return true;
        }
        if (length > searched) {
            const size_t found = FindCut(bytes + searched, length - searched);
            if (found != 0) {
                cut = searched + found;
                break;
            }
            searched = length;
        }
        if (ring.streamEnded || length == room) break;
        const size_t want = length < PIECE_SIZE ? PIECE_SIZE : length + TAIL_STEP;
        if (!ReadStream(ring, slot.sequence, bytes, &length, want < room ? want : room)) return false;
    }
    slot.runsOn = cut == 0 && !ring.streamEnded;
    slot.end = cut != 0 ? cut : length;
    if (slot.runsOn && ring.conversion->walk != nullptr) {
        // The line runs on past the slot: the piece ends at a place inside it, the next starts there.
        const size_t place =
            ring.conversion->walk(*ring.conversion, slot.guess, bytes, length, PIECE_SIZE, &ring.streamGuess);
        if (place != NO_PLACE) {
            slot.runsOn = false;
            slot.end = place;
            ring.pendingLength = length - place;
            std::memcpy(ring.pending.bytes, bytes + place, ring.pendingLength);
            return true;
        }
    }
    if (cut != 0 && cut < length) {
        ring.pendingLength = length - cut;
        std::memcpy(ring.pending.bytes, bytes + cut, ring.pendingLength);
    }
    // A piece that began inside a line began from the exact state: the walk
    // carries it on to the cut, where a guess would start from that line's sets.
    if (InsideLine(slot.guess) && cut != 0 && ring.conversion->walk != nullptr &&
        ring.conversion->walk(*ring.conversion, slot.guess, bytes, cut, cut, &ring.streamGuess) == cut)
        return true;
    const size_t reach = GuessBytes(*ring.conversion);
    const size_t from = slot.end > reach ? slot.end - reach : 0;
    if (slot.end > 0)
        ring.conversion->guessState(ring.conversion->mode, bytes + from, slot.end - from, &ring.streamGuess);
    return true;
}

namespace {

// Reads the file at `offset` into bytes[*length, room). On a failure the
// bytes that came before it are kept, its reason goes to *failure, and the
// caller decides whether the piece needed more than those.
void ReadFileAt(const BlockRing& ring, int reader, unsigned char* bytes, size_t* length, size_t room, uint64_t offset,
                int* failure) {
    if (*length >= room) return;
    const long got = ReadAt(reader, bytes + *length, room - *length, ring.base + offset, failure);
    *length += static_cast<size_t>(got);
}

}  // namespace

// From the first cut behind byte k * PIECE_SIZE - 1 to the first cut behind
// byte (k + 1) * PIECE_SIZE - 1, with the bytes before it that the guess
// reads, from the page they start in; empty when no cut falls in its own
// PIECE_SIZE bytes (a line runs through them). A read that fails behind the
// piece's cut, or behind an end-of-file mark, costs it nothing (the next
// piece meets it, or none is read); one that fails before them is recorded
// against the piece, and false returned.
bool FillFromFile(BlockRing& ring, int reader, Slot& slot, uint64_t k) {
    const uint64_t nominal = k * PIECE_SIZE;
    const size_t reach = k == 0 ? 0 : GuessBytes(*ring.conversion);
    uint64_t first = nominal - (nominal < reach ? nominal : reach);  // the offset in the text of bytes[0]
    const size_t lead = PageLead(ring.base + first);
    first = lead <= first ? first - lead : 0;
    slot.text = slot.input.bytes + PageLead(ring.base + first);
    unsigned char* const bytes = slot.text;
    const size_t ownEnd = static_cast<size_t>(nominal - first) + PIECE_SIZE;  // behind the piece's own bytes
    size_t room = ownEnd + TAIL_ROOM;
    if (room > ring.inputRoom) room = ring.inputRoom;
    const uint64_t fileLeft = ring.size - first;
    size_t length = 0;
    size_t want = ownEnd + TAIL_STEP;
    if (want > room) want = room;
    if (want > fileLeft) want = static_cast<size_t>(fileLeft);
    int failure = 0;
    ReadFileAt(ring, reader, bytes, &length, want, first, &failure);
    const bool fileEnds = failure != 0 || first + length >= ring.size;
    slot.guess = ShiftState{};
    slot.start = 0;
    const bool walks = ring.conversion->walk != nullptr;
    if (k > 0) {
        // A cut behind one of the piece's own bytes, or behind the last byte
        // before them. With the walk, within the reach where the piece
        // before looks for its end: none there, and it hands on a place.
        const size_t from = static_cast<size_t>(nominal - first) - 1;
        size_t window = ownEnd - 1;
        if (walks && window > from + 1 + TAIL_ROOM) window = from + 1 + TAIL_ROOM;
        const size_t limit = length < window ? length : window;
        const size_t found = limit > from ? FindCut(bytes + from, limit - from) : 0;
        if (found == 0) {
            if (failure != 0 && limit < window) {
                ring.FailRead(k, failure);  // the bytes that could hold its cut were not all read
                return false;
            }
            Handover handover;
            if (walks && !TakeHandover(ring, k, &handover)) return false;
            if (!walks || handover.none) {
                slot.start = slot.end = limit;
                slot.runsOn = false;
                slot.after = first + slot.end;
                if (walks) HandOver(ring, k + 1, Handover{k + 1, true, 0, ShiftState{}});
                return true;
            }
            slot.start = static_cast<size_t>(handover.place - first);
            slot.guess = handover.state;
        } else {
            slot.start = from + found;
            ring.conversion->guessState(ring.conversion->mode, bytes, slot.start, &slot.guess);
        }
    }
    size_t searched = ownEnd - 1;
    size_t cut = 0;
    bool cutInReach = false;  // the cut lies where the next piece looks for its start
    bool ended = fileEnds;
    while (length > searched || !ended) {
        if (length > searched) {
            const size_t found = FindCut(bytes + searched, length - searched);
            if (found != 0) {
                cut = searched + found;
                cutInReach = true;
                break;
            }
            searched = length;
        }
        if (ended || length == room) break;
        const size_t before = length;
        size_t more = length + TAIL_STEP < room ? length + TAIL_STEP : room;
        if (more - length > ring.size - (first + length))
            more = length + static_cast<size_t>(ring.size - (first + length));
        ReadFileAt(ring, reader, bytes, &length, more, first + length, &failure);
        ended = failure != 0 || first + length >= ring.size || length == before;
    }
    if (cut == 0 && failure != 0) {
        // What the one stream does: it never reads behind the end-of-file mark.
        const size_t markEnd =
            length > slot.start && ring.conversion->endsAtMark
                ? FindInputEnd(bytes + slot.start, InsideLine(slot.guess) ? 1 : 0, length - slot.start)
                : 0;
        if (markEnd == 0) {
            ring.FailRead(k, failure);
            return false;
        }
        cut = slot.start + markEnd;
        ended = true;
    }
    slot.end = cut != 0 ? cut : length;
    if (slot.end < slot.start) slot.end = slot.start;
    slot.runsOn = cut == 0 && !ended;
    if (walks && !cutInReach) {
        // The next piece finds no cut where it looks: it begins where this one ends.
        Handover next{k + 1, true, 0, ShiftState{}};
        if (slot.runsOn) {
            // The line runs on past the slot: the piece ends at the first place
            // inside it from the next piece's first byte on. The slot holds
            // TAIL_ROOM bytes behind that byte, and a chunk ends within each
            // CHUNK_LIMIT of them: a place is always there.
            const size_t place = ring.conversion->walk(*ring.conversion, slot.guess, bytes + slot.start,
                                                       length - slot.start, ownEnd - slot.start, &next.state);
            if (place == NO_PLACE) {
                ring.FailRead(k, EIO);
                return false;
            }
            slot.end = slot.start + place;
            slot.runsOn = false;
            next.none = false;
            next.place = first + slot.end;
        }
        HandOver(ring, k + 1, next);
    }
    slot.after = first + slot.end;
    return true;
}

void HandOver(BlockRing& ring, uint64_t piece, const Handover& handover) {
    std::lock_guard<Lock> held(ring.lock);
    ring.handovers[static_cast<size_t>(piece % ring.handovers.size())] = handover;
    ring.changed.notify_all();
}

bool TakeHandover(BlockRing& ring, uint64_t piece, Handover* handover) {
    std::unique_lock<Lock> held(ring.lock);
    Handover& entry = ring.handovers[static_cast<size_t>(piece % ring.handovers.size())];
    ring.changed.wait(held, [&] { return ring.stop || ring.readFailedAt < piece || entry.piece == piece; });
    if (entry.piece != piece) return false;
    *handover = entry;
    entry.piece = NO_PIECE;
    return true;
}

// Those in the slot, then the source from where they end up to the first
// cut (a stream's bytes behind it wait for the next piece).
int32_t ReadRunOn(void* context, unsigned char* buffer, int32_t capacity, bool* failed) {
    RunOnReader& reader = *static_cast<RunOnReader*>(context);
    Slot& slot = *reader.slot;
    BlockRing& ring = *reader.ring;
    const size_t wanted = static_cast<size_t>(capacity);
    size_t length = 0;
    if (reader.position < slot.end) {
        length = slot.end - reader.position;
        if (length > wanted) length = wanted;
        std::memcpy(buffer, slot.text + reader.position, length);
        reader.position += length;
    }
    // Fewer bytes than asked end the piece: the buffer is filled up to the cut.
    while (length < wanted && !reader.cutFound) {
        const size_t before = length;
        int failure = 0;
        if (ring.atOffsets) {
            const uint64_t left = ring.size > reader.offset ? ring.size - reader.offset : 0;
            const size_t want = left < wanted - length ? static_cast<size_t>(left) : wanted - length;
            // In its turn alone: the shared descriptor has no other reader then.
            ReadFileAt(ring, ring.source, buffer, &length, length + want, reader.offset, &failure);
        } else if (!ReadStream(ring, slot.sequence, buffer, &length, wanted)) {
            *failed = true;
            return 0;
        }
        const size_t found = FindCut(buffer + before, length - before);
        if (failure != 0 && found == 0) {  // the bytes before the failure do not end the piece
            ring.FailRead(slot.sequence, failure);
            *failed = true;
            return 0;
        }
        if (length == before) break;  // the source ended
        if (found != 0) {
            reader.cutFound = true;
            if (!ring.atOffsets && before + found < length) {
                ring.pendingLength = length - (before + found);
                std::memcpy(ring.pending.bytes, buffer + before + found, ring.pendingLength);
            }
            length = before + found;
        }
        reader.offset += length - before;
        slot.sourceBytes += length - before;
    }
    if (ring.check != nullptr && length != 0)
        ring.check->read(ring.check->context, slot.sequence, slot.guess, buffer, length, true);
    return static_cast<int32_t>(length);
}
