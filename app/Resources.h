#pragma once

namespace kestrune {

// Registers the program's built-in files (help pages, icon), which live in a static library
// and so are not registered by themselves. Safe to call more than once.
void InitResources();

}  // namespace kestrune
