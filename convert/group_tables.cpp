// The group rows of both modes, built by the constant evaluator.
#include "group_tables.h"

constexpr LineEndEscapeTable LINE_END_ESCAPES;
constexpr LineEndDropTable LINE_END_DROPS;
