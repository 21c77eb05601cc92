// The stored audio device reference: registered before main, made by its type name as the first
// thing the test does, and unchanged through a storage folder on disk.

#include <gtest/gtest.h>

#include <memory>

#include "audiodevs/audio_device_value.h"
#include "storage/value_type_registry.h"
#include "support/stored_value_round_trip.h"
#include "support/temp_folder.h"

namespace {

TEST(AudioDeviceValueTest, MadeByNameAndReloadedFromDisk) {
  std::shared_ptr<Storage::ValueBase> created = Storage::ValueTypeRegistry::Create(L"AudioDevice");
  auto value = std::dynamic_pointer_cast<QuorvelCommon::AudioDeviceValue>(created);
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(value->IsPersistent());
  EXPECT_EQ(value->GetRecord(), media::AudioDeviceRef());
  value->Name = L"Line In (2)";
  value->Type = AudioDeviceDirection::Capture;
  value->DriverType = AudioDriverType::ASIO;

  test_support::TempFolder temp;
  const auto read = std::dynamic_pointer_cast<const QuorvelCommon::AudioDeviceValue>(
      test_support::StoreAndReload(temp.Path(), L"capture", value));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetRecord(), value->GetRecord());
}

}  // namespace
