#pragma once

// Makes `function` (taking int, char**, char**) the program's first code: the
// loader calls it once it has mapped the libraries and before any of their
// constructors, let alone main. For an executable's main file only.
#define VEMRA_OS_FIRST_CODE(function)                                                                                  \
  [[gnu::section(".preinit_array"), gnu::used]] constexpr auto* function##First = &function
