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

// A path whose last part is empty, "." or ".." names a folder, not a file:
// its temporary name would be ".tmp" in that folder or beside it.
bool NamesAFile(const wchar_t* path, int length) {
    int lastPart = 0;
    for (int i = 0; i < length; ++i)
        if (IsSeparator(path[i])) lastPart = i + 1;
    if (lastPart == 0 && length >= 2 && path[1] == L':') lastPart = 2;  // "X:" and "X:name"
    const int partLength = length - lastPart;
    const wchar_t* const part = path + lastPart;
    if (partLength == 0) return false;
    if (partLength == 1 && part[0] == L'.') return false;
    if (partLength == 2 && part[0] == L'.' && part[1] == L'.') return false;
    return true;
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

// The checks after the length: the path in names.path, `length` units.
bool CheckAndMake(Names& names, int length, Outcome& outcome) {
    if (!NamesAFile(names.path, length)) return outcome.Fail(ERROR_INVALID_NAME);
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
    return CheckAndMake(names, length, outcome);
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
    return CheckAndMake(names, units, outcome);
}
