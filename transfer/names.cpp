// Making the temporary name from the path: the one place that knows the
// name's limits and the ".tmp" suffix.
#include "names.h"

template <typename Char>
bool MakeNames(Names<Char>& names, const Char* path, int32_t mode, Outcome& outcome) {
    names.path = path;
    if (path == nullptr || path[0] == 0) return outcome.Fail(ERROR_INVALID_PARAMETER);
    const int limit = NAME_CAPACITY - 1 - (Converts(mode) ? TEMP_SUFFIX_LENGTH : 0);
    int length = 0;
    while (length < limit && path[length] != 0) {
        names.temp[length] = path[length];
        ++length;
    }
    if (path[length] != 0) return outcome.Fail(ERROR_FILENAME_EXCED_RANGE);
    const char suffix[] = ".tmp";
    for (int i = 0; i <= TEMP_SUFFIX_LENGTH; ++i) names.temp[length + i] = static_cast<Char>(suffix[i]);
    return true;
}

template bool MakeNames(Names<char>&, const char*, int32_t, Outcome&);
template bool MakeNames(Names<wchar_t>&, const wchar_t*, int32_t, Outcome&);
