/*
 * Registers AudioDeviceValue with the storage registry through MakeStorageValue, so stored values
 * of that type can be created.
 */
#include "audiodevs/stored_types.h"

#include "audiodevs/audio_device_value.h"
#include "protocol/fields/value_factory.h"
#include "storage/value_type_registry.h"

void RegisterAudiodevsStoredTypes() {
  using QuorvelCommon::AudioDeviceValue;
  Storage::RegisterValueType<AudioDeviceValue>(&MakeStorageValue<AudioDeviceValue>);
}
