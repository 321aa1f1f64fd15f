// load_wine_test.exe POOL ITERATIONS SEED
//
// Heavy use of slateload.dll under Wine: ITERATIONS rounds of one SlateLoad
// and one SlateSave, in modes 0, 1 and 2 (and other values, no conversion),
// over the texts that make_load_samples.py wrote into POOL: random text of
// ASCII and JIS X 0208 characters in Shift_JIS and JIS, up to 1 MiB, with the
// codecs' CR LF forms as the expected results. Each round loads one file in
// one mode, checks the clipboard's text, saves the clipboard in a mode that
// suits its text to one of a few output files, now and then with the delete
// flag, and checks the file. Afterwards every file opens again without
// sharing, no temporary file remains, the pool is unchanged, and the
// process's memory after the last round is what it was after round 50 (the
// first hundred calls), within a tolerance. SEED picks the rounds.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "wine_checks.h"

namespace {

// The forms of one text: as written, with mixed line ends, or as the
// converter writes it, every line ended by CR LF.
enum Form { SJIS, JIS, SJIS_CRLF, JIS_CRLF, FORMS };
const char* const FORM_NAMES[FORMS] = {"sjis", "jis", "sjis-crlf", "jis-crlf"};
bool IsJis(Form form) { return form == JIS || form == JIS_CRLF; }

// What a transfer in `mode` makes of text in `form`: mode 1 turns Shift_JIS
// into JIS and leaves 7-bit JIS as it is but for its line ends; mode 2 turns
// JIS into Shift_JIS (it has no sense for Shift_JIS, which is not drawn);
// other modes change nothing.
std::optional<Form> Transferred(Form form, int32_t mode) {
    if (mode == 1) return JIS_CRLF;
    if (mode == 2) return IsJis(form) ? std::optional<Form>(SJIS_CRLF) : std::nullopt;
    return form;
}

struct Item {
    std::string paths[FORMS];
    Bytes texts[FORMS];
};

std::vector<Item> ReadPool(const std::string& folder) {
    std::vector<Item> pool;
    for (int number = 0;; ++number) {
        char stem[8];
        std::snprintf(stem, sizeof stem, "%02d-", number);
        Item item;
        for (int form = 0; form < FORMS; ++form) {
            item.paths[form] = folder + "/" + stem + FORM_NAMES[form] + ".txt";
            const MaybeBytes bytes = FileBytes(item.paths[form]);
            if (!bytes) {
                if (form == 0 && number > 0) return pool;
                std::printf("cannot read %s\n", item.paths[form].c_str());
                std::exit(2);
            }
            item.texts[form] = *bytes;
        }
        pool.push_back(std::move(item));
    }
}

// ------------------------------------------------------------------ memory

struct Memory {
    SIZE_T pagefileUsage = 0;   // private bytes
    SIZE_T workingSetSize = 0;  // resident bytes
    SIZE_T heapBytes = 0;       // bytes in busy blocks of every heap of the process
};

SIZE_T HeapBytesInUse() {
    HANDLE heaps[64];
    const DWORD count = std::min<DWORD>(GetProcessHeaps(64, heaps), 64);
    SIZE_T total = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
        }
        HeapUnlock(heaps[i]);
    }
    return total;
}

// Measured with a small text on the clipboard: Wine keeps the block of the
// last text this process set or got in the process, up to 1 MiB here.
Memory Measure() {
    PutClipboard(Bytes("settled", 8));
    ClipboardBlock();
    Memory memory;
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        memory.pagefileUsage = counters.PagefileUsage;
        memory.workingSetSize = counters.WorkingSetSize;
    } else {
        Fail("GetProcessMemoryInfo", "error " + std::to_string(GetLastError()));
    }
    memory.heapBytes = HeapBytesInUse();
    return memory;
}

void CheckFlat(const char* name, SIZE_T first, SIZE_T last, SIZE_T tolerance) {
    std::printf("%-15s after 100 calls %10lu, after the last %10lu bytes\n", name, static_cast<unsigned long>(first),
                static_cast<unsigned long>(last));
    if (last > first + tolerance) {
        Fail("memory", std::string(name) + " grew by " + std::to_string(last - first) + " bytes, more than " +
                           std::to_string(tolerance));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::printf("usage: load_wine_test POOL ITERATIONS SEED\n");
        return 2;
    }
    const std::vector<Item> pool = ReadPool(argv[1]);
    const int iterations = std::atoi(argv[2]);
    std::mt19937 random(static_cast<std::mt19937::result_type>(std::strtoul(argv[3], nullptr, 10)));
    CreateTestWindow();
    const HMODULE module = LoadSlateload();
    const TransferFunction slateLoad = Export(module, "SlateLoad");
    const TransferFunction slateSave = Export(module, "SlateSave");

    const int OUTPUTS = 8;
    std::vector<std::string> outputs;
    for (int i = 0; i < OUTPUTS; ++i) {
        outputs.push_back("out-" + std::to_string(i) + ".txt");
        PutFile(outputs.back(), ABSENT);
        PutFile(outputs.back() + ".tmp", ABSENT);
    }
    // Every item once in the first rounds, so that the heap has seen the
    // largest blocks before the first measurement; then mostly small texts.
    std::vector<size_t> firstRounds(pool.size());
    for (size_t i = 0; i < pool.size(); ++i) firstRounds[i] = i;
    std::shuffle(firstRounds.begin(), firstRounds.end(), random);
    const auto Draw = [&random](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
    const int32_t NO_CONVERSION[] = {0, 0, 0, 0, 3, -1};
    const auto DrawMode = [&]() {
        const int pick = Draw(3);
        return pick == 0 ? NO_CONVERSION[Draw(6)] : pick;
    };

    const int MEASURED_ROUND = 50;  // after the first hundred calls
    if (iterations <= MEASURED_ROUND || pool.size() > static_cast<size_t>(MEASURED_ROUND)) {
        std::printf("ITERATIONS must be over %d and the pool at most %d items\n", MEASURED_ROUND, MEASURED_ROUND);
        return 2;
    }
    Memory first;
    size_t bytesLoaded = 0;
    const DWORD started = GetTickCount();
    for (int round = 0; round < iterations && failures < 20; ++round) {
        size_t number = round < static_cast<int>(pool.size()) ? firstRounds[round] : Draw(pool.size());
        // Items over 16 KB (12 of 32) come up a third as often as the small ones.
        if (round >= static_cast<int>(pool.size()) && pool[number].texts[SJIS].size() > 16000 && Draw(3) != 0) {
            number = Draw(pool.size());
            while (pool[number].texts[SJIS].size() > 16000) number = (number + 1) % pool.size();
        }
        const Item& item = pool[number];

        // Load one of the item's files in a mode that suits it.
        const Form file = static_cast<Form>(Draw(FORMS));
        int32_t mode = DrawMode();
        while (!Transferred(file, mode)) mode = DrawMode();
        const Form loaded = *Transferred(file, mode);
        const std::string& source = item.paths[file];
        std::string what = "round " + std::to_string(round) + ": " + Describe("SlateLoad " + source, mode, 0);
        Check(slateLoad(source.c_str(), mode, 0) == 1, what, "wrong result");
        CheckBytes(item.texts[loaded], LoadedText(item.texts[loaded].size(), what), what, "clipboard text");
        Check(!Exists(source + ".tmp"), what, "the temporary file remains");
        bytesLoaded += item.texts[file].size();

        // Save the clipboard's text, sometimes with the delete flag.
        const std::string& target = outputs[Draw(OUTPUTS)];
        mode = DrawMode();
        while (!Transferred(loaded, mode)) mode = DrawMode();
        const Form saved = *Transferred(loaded, mode);
        const int32_t deleteFlag = Draw(10) == 0 ? 1 : 0;
        what = "round " + std::to_string(round) + ": " + Describe("SlateSave " + target, mode, deleteFlag) + " of " +
               FORM_NAMES[loaded] + " text of item " + std::to_string(number);
        Check(slateSave(target.c_str(), mode, deleteFlag) == 1, what, "wrong result");
        CheckBytes(deleteFlag != 0 ? ABSENT : MaybeBytes(item.texts[saved]), FileBytes(target), what, target);
        Check(!Exists(target + ".tmp"), what, "the temporary file remains");

        if (round + 1 == MEASURED_ROUND) first = Measure();
    }
    const DWORD elapsed = GetTickCount() - started;
    const Memory last = Measure();

    CheckClipboardClosed("after the rounds");
    for (const Item& item : pool) {
        for (int form = 0; form < FORMS; ++form) {
            CheckBytes(item.texts[form], FileBytes(item.paths[form]), "after the rounds", item.paths[form]);
            CheckReopens(item.paths[form], "after the rounds");
            Check(!Exists(item.paths[form] + ".tmp"), "after the rounds", item.paths[form] + ".tmp remains");
        }
    }
    for (const std::string& output : outputs) {
        CheckReopens(output, "after the rounds");
        Check(!Exists(output + ".tmp"), "after the rounds", output + ".tmp remains");
    }

    std::printf("%d calls over %u items, %lu MB loaded, in %lu ms\n", 2 * iterations,
                static_cast<unsigned>(pool.size()), static_cast<unsigned long>(bytesLoaded >> 20),
                static_cast<unsigned long>(elapsed));
    // The page counts move in whole pages with what the heaps keep committed
    // and with Wine's own caches (by 0-70 KiB in our runs); leaking the text
    // block of every call would add tens of MiB. The heaps' own count is
    // exact (it moved by under 1 KiB): every block the DLL allocates holds at
    // least 65 bytes (a text and 64 NULs), and an unclosed stream 4 KiB, so
    // one leak per call would add far more than 16 KiB over the rounds measured.
    const SIZE_T MIB = 1 << 20;
    CheckFlat("PagefileUsage", first.pagefileUsage, last.pagefileUsage, 2 * MIB);
    CheckFlat("WorkingSetSize", first.workingSetSize, last.workingSetSize, 2 * MIB);
    CheckFlat("heap bytes", first.heapBytes, last.heapBytes, 16 * 1024);

    for (const std::string& output : outputs) PutFile(output, ABSENT);
    Check(FreeLibrary(module) != 0, "FreeLibrary", "the DLL did not unload");
    return Summary("load");
}
