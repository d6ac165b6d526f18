#pragma once

#include "cli/Command.h"

namespace kestrune::cli {

// "kestrune pic": the I/O coprocessor of a wireless I/O client: its revision, erase, warm or
// cold restart, and loading new firmware from an Intel HEX file.
const Command& PicCommand();

}  // namespace kestrune::cli
