// The foundation's in-memory test log, built into the network tests, which check log entries.
#include "foundation/support/counting_debug_log.cpp"
