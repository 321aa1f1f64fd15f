// What the program's runs end with, and how a failure reaches the user: the
// exit statuses every command returns and the one line each error gets.
#ifndef SLATELOAD_CLI_EXIT_STATUS_H
#define SLATELOAD_CLI_EXIT_STATUS_H

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// One line on standard error, through the platform so that any file name shows.
void Complain(const char* format, ...);

#endif
