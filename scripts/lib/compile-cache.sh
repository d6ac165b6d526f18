# Settings for the compiler cache (ccache, where the machine has one), sourced by the scripts
# that build the test trees.
#
# The cache takes a source's dependencies from the compiler's own list instead of running the
# preprocessor once more: a miss, every compile on a fresh machine, then costs no more than the
# compile itself.
export CCACHE_DEPEND=true
# The test programs include precompiled headers: the cache may keep their objects, since the
# headers' own dates and the compiler's time macros do not change what a test compiles to.
export CCACHE_SLOPPINESS=pch_defines,time_macros
