/*
 * Hands the storage registry one factory for each of the ingest's five stored types.
 */
#include "ingest/records/stored_types.h"

#include "ingest/records/ingest_config.h"
#include "ingest/records/ingest_connection_info.h"
#include "ingest/records/ingest_debug_data.h"
#include "ingest/records/ingest_state_info.h"
#include "ingest/records/user_preferences.h"
#include "protocol/fields/value_factory.h"
#include "storage/value_type_registry.h"

void RegisterIngestStoredTypes() {
  using namespace QorIngest;
  Storage::RegisterValueType<IngestConfigValue>(&MakeStorageValue<IngestConfigValue>);
  Storage::RegisterValueType<IngestConnectionInfoValue>(&MakeStorageValue<IngestConnectionInfoValue>);
  Storage::RegisterValueType<IngestDebugDataValue>(&MakeStorageValue<IngestDebugDataValue>);
  // Registered like the others although its value type is declared as not kept on disk.
  Storage::RegisterValueType<IngestStateInfoValue>(&MakeStorageValue<IngestStateInfoValue>);
  // Has a factory of its own because a new value must name the default audio devices.
  Storage::RegisterValueType<UserPreferencesValue>(&CreateUserPreferencesValue);
}
