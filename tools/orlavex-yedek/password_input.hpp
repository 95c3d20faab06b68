// Reading the password without letting it show or linger.
//
// On a terminal (a console on Windows) the password is typed with echo off
// and echo comes back afterwards, also when the user interrupts. Without one
// (a pipe, a file) the first line of standard input is the password, so a
// script can feed it without ever putting it on a command line, where every
// user of the machine could read it.
#pragma once

#include <optional>
#include <string>

namespace yedek {

// True when standard input is an interactive terminal or console.
bool stdin_is_terminal();

// Shows `prompt` on standard error and reads one line from the terminal with
// echo off. No value at end of input.
std::optional<std::string> read_hidden_line(const std::string& prompt);

// The first line of standard input, without its line end ("\n" or "\r\n").
// No value when the input is empty.
std::optional<std::string> read_stdin_line();

// read_hidden_line on a terminal, else read_stdin_line.
std::optional<std::string> read_password(const std::string& prompt);

}  // namespace yedek
