#pragma once
// The ingest's own stored types ("IngestConfig", "IngestConnectionInfo", "IngestDebugData",
// "IngestStateInfo", "IngestUserPreferences"). The program's start-up calls this before anything
// is loaded (see storage/value_type_registry.h); calling it again is harmless.

void RegisterIngestStoredTypes();
