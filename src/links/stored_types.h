#pragma once
// The server links' stored types ("ServerRedundancyConfig", "ServerOperationState"). The
// program's start-up calls this before anything is loaded (see storage/value_type_registry.h);
// calling it again is harmless.

void RegisterLinksStoredTypes();
