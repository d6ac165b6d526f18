#pragma once

#include "cli/Command.h"

namespace kestrune::cli {

// "kestrune scan": searches a range of radio channels for hosts of a network.
const Command& ScanCommand();

}  // namespace kestrune::cli
