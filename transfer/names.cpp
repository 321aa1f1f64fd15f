// Making the names of a call from its path: the one place that knows the
// path's limits, the names that are refused, the long-name form and the
// ".tmp" suffix.
#include "names.h"

namespace {

constexpr wchar_t LONG_PREFIX[] = L"\\\\?\\";
constexpr wchar_t LONG_UNC_PREFIX[] = L"\\\\?\\UNC\\";

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

int LengthOf(const wchar_t* text) {
    int length = 0;
    while (text[length] != 0) ++length;
    return length;
}

bool StartsWith(const wchar_t* text, const wchar_t* prefix) {
    for (; *prefix != 0; ++text, ++prefix)
        if (*text != *prefix) return false;
    return true;
}

// Where the path's last part starts: after its last separator, or after
// the drive of "X:" and "X:name".
int LastPartStart(const wchar_t* path, int length) {
    int lastPart = 0;
    for (int i = 0; i < length; ++i)
        if (IsSeparator(path[i])) lastPart = i + 1;
    if (lastPart == 0 && length >= 2 && path[1] == L':') lastPart = 2;
    return lastPart;
}

// A path whose last part is empty, or only dots and spaces ("." and "..",
// but also "..." or ". ", which the system trims down to nothing), names a
// folder, not a file: its temporary name would be a file such as ".tmp" or
// "....tmp" in that folder or beside it.
bool NamesAFile(const wchar_t* path, int length) {
    const int lastPart = LastPartStart(path, length);
    for (int i = lastPart; i < length; ++i)
        if (path[i] != L'.' && path[i] != L' ') return true;
    return false;
}

bool EqualsIgnoringCase(const wchar_t* text, int length, const char* ascii) {
    int i = 0;
    for (; i < length && ascii[i] != 0; ++i) {
        const wchar_t c = text[i] >= L'a' && text[i] <= L'z' ? static_cast<wchar_t>(text[i] - L'a' + L'A') : text[i];
        if (c != static_cast<wchar_t>(ascii[i])) return false;
    }
    return i == length && ascii[i] == 0;
}

bool IsDeviceDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || c == 0xB9 || c == 0xB2 || c == 0xB3; }

// Whether the system opens the path as a device rather than a file: a last
// part that is one of the device names CON, CONIN$, CONOUT$, PRN, AUX, NUL,
// COM0-9 and LPT0-9 (the digit also superscript 1, 2 or 3), in any case, in
// any folder, with any extension or stream and any spaces before it
// ("con.txt", "C:\x\Nul .log"), or a name in the device namespace of one part
// ("\\.\COM1"). A \\?\ name is taken as written, and a server's share
// decides for itself, so neither is a device by its name.
bool NamesADevice(const wchar_t* path, int length) {
    if (StartsWith(path, LONG_PREFIX)) return false;
    if (length >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        if (length < 5 || path[2] != L'.' || !IsSeparator(path[3])) return false;  // \\server\share\name
        for (int i = 4; i < length; ++i)
            if (IsSeparator(path[i])) return false;
        return true;
    }
    const int lastPart = LastPartStart(path, length);
    int end = lastPart;
    while (end < length && path[end] != L'.' && path[end] != L':') ++end;
    while (end > lastPart && path[end - 1] == L' ') --end;
    const wchar_t* const base = path + lastPart;
    const int baseLength = end - lastPart;
    static const char* const NAMES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* name : NAMES)
        if (EqualsIgnoringCase(base, baseLength, name)) return true;
    return baseLength == 4 && IsDeviceDigit(base[3]) &&
           (EqualsIgnoringCase(base, 3, "COM") || EqualsIgnoringCase(base, 3, "LPT"));
}

// Copies `text` (NUL behind it) to `target` at `at`; false if it does not fit.
bool Append(wchar_t* target, int capacity, int& at, const wchar_t* text, int length) {
    if (at + length >= capacity) return false;
    for (int i = 0; i < length; ++i) target[at + i] = text[i];
    at += length;
    target[at] = 0;
    return true;
}

// The name the system is given. A name whose temporary name passes MAX_PATH
// is made absolute and put behind the long-name prefix, which lifts that
// limit (and with it the system's own clean-up of the name, which
// GetFullPathNameW has done already); a shorter one goes as it is, so the
// system reads it as it always has.
bool MakeSystemName(Names& names, const wchar_t* path, int length, Outcome& outcome) {
    wchar_t full[SYSTEM_NAME_CAPACITY];
    const DWORD fullLength = GetFullPathNameW(path, SYSTEM_NAME_CAPACITY, full, nullptr);
    if (fullLength == 0) return outcome.FailWithSystemError();
    if (fullLength >= static_cast<DWORD>(SYSTEM_NAME_CAPACITY)) return outcome.Fail(ERROR_FILENAME_EXCED_RANGE);
    int at = 0;
    names.path[0] = 0;
    bool fits;
    if (fullLength + TEMP_SUFFIX_LENGTH < MAX_PATH) {
        fits = Append(names.path, SYSTEM_NAME_CAPACITY, at, path, length);
    } else if (StartsWith(full, LONG_PREFIX) || StartsWith(full, L"\\\\.\\")) {
        fits = Append(names.path, SYSTEM_NAME_CAPACITY, at, full, static_cast<int>(fullLength));
    } else if (StartsWith(full, L"\\\\")) {  // \\server\share\name: \\?\UNC\server\share\name
        fits = Append(names.path, SYSTEM_NAME_CAPACITY, at, LONG_UNC_PREFIX, LengthOf(LONG_UNC_PREFIX)) &&
               Append(names.path, SYSTEM_NAME_CAPACITY, at, full + 2, static_cast<int>(fullLength) - 2);
    } else {
        fits = Append(names.path, SYSTEM_NAME_CAPACITY, at, LONG_PREFIX, LengthOf(LONG_PREFIX)) &&
               Append(names.path, SYSTEM_NAME_CAPACITY, at, full, static_cast<int>(fullLength));
    }
    if (!fits) return outcome.Fail(ERROR_FILENAME_EXCED_RANGE);
    int tempAt = 0;
    Append(names.temp, SYSTEM_NAME_CAPACITY + TEMP_SUFFIX_LENGTH, tempAt, names.path, at);
    Append(names.temp, SYSTEM_NAME_CAPACITY + TEMP_SUFFIX_LENGTH, tempAt, L".tmp", TEMP_SUFFIX_LENGTH);
    return true;
}

int PathLimit(int32_t mode) { return NAME_CAPACITY - 1 - (Converts(mode) ? TEMP_SUFFIX_LENGTH : 0); }

// The checks after the length: the path in names.path, `length` units. A
// device cannot be converted: modes 1 and 2 refuse its name before anything
// is opened, as a device may not open at all (CON in a process without a
// console) and its name with ".tmp" behind it names the device again.
bool CheckAndMake(Names& names, int length, int32_t mode, Outcome& outcome) {
    if (!NamesAFile(names.path, length)) return outcome.Fail(ERROR_INVALID_NAME);
    if (Converts(mode) && NamesADevice(names.path, length)) return outcome.Fail(SLATELOAD_ERROR_NOT_A_DISK_FILE);
    names.deletable = true;
    wchar_t given[NAME_CAPACITY];
    for (int i = 0; i <= length; ++i) given[i] = names.path[i];
    return MakeSystemName(names, given, length, outcome);
}

}  // namespace

bool MakeNames(Names& names, const wchar_t* path, int32_t mode, Outcome& outcome) {
    names.path[0] = 0;
    names.temp[0] = 0;
    names.deletable = false;
    if (path == nullptr || path[0] == 0) return outcome.Fail(ERROR_INVALID_PARAMETER);
    int length = 0;  // read no further than a name the delete flag could still delete
    while (length < SYSTEM_NAME_CAPACITY - 1 && path[length] != 0) {
        names.path[length] = path[length];
        ++length;
    }
    names.path[length] = 0;
    if (path[length] != 0) return outcome.Fail(ERROR_FILENAME_EXCED_RANGE);
    if (length > PathLimit(mode)) {
        names.deletable = true;  // a path too long is still deleted when asked, by its own name
        return outcome.Fail(ERROR_FILENAME_EXCED_RANGE);
    }
    return CheckAndMake(names, length, mode, outcome);
}

bool MakeNamesFromAnsi(Names& names, const char* path, int32_t mode, Outcome& outcome) {
    names.path[0] = 0;
    names.temp[0] = 0;
    names.deletable = false;
    if (path == nullptr || path[0] == 0) return outcome.Fail(ERROR_INVALID_PARAMETER);
    int bytes = 0;  // the limit is in bytes, as the caller counts them
    while (bytes < SYSTEM_NAME_CAPACITY - 1 && path[bytes] != 0) ++bytes;
    if (path[bytes] != 0) return outcome.Fail(ERROR_FILENAME_EXCED_RANGE);
    // A code page of one or two bytes a character never gives more units than bytes.
    const int units =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, bytes, names.path, SYSTEM_NAME_CAPACITY - 1);
    if (units <= 0) return outcome.FailWithSystemError();
    names.path[units] = 0;
    if (bytes > PathLimit(mode)) {
        names.deletable = true;
        return outcome.Fail(ERROR_FILENAME_EXCED_RANGE);
    }
    return CheckAndMake(names, units, mode, outcome);
}
