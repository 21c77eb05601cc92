/*
 * Checks what CodecParameters does before a codec adds settings of its own. One test asks the
 * factory for type values that must give null; the other runs the inherited defaults through two
 * subclasses that add nothing but Clone.
 */
#include "media/codecs/codec_parameters.h"

#include <gtest/gtest.h>

#include "foundation/json/json_value.h"
#include "media/audio_format.h"

namespace media {
namespace {

class PlainParameters : public CodecParameters {
 public:
  std::shared_ptr<CodecParameters> Clone() const override {
    return std::make_shared<PlainParameters>(*this);
  }
};

// Derives from PlainParameters rather than straight from the base, so an Equals built on
// dynamic_cast would accept it in one direction and fail the test.
class OtherParameters : public PlainParameters {
 public:
  std::shared_ptr<CodecParameters> Clone() const override {
    return std::make_shared<OtherParameters>(*this);
  }
};

TEST(CodecParametersTest, TypesWithoutParameterClassGiveNothing) {
  // PCM types and the compressed types that carry no settings.
  for (const int32_t t : {-1, 0, 1, 3, 15, 22, 25, 26, 30, 31}) {
    EXPECT_EQ(CodecParameters::Create(static_cast<AudioCodecType>(t)), nullptr) << t;
  }
}

TEST(CodecParametersTest, BaseBehaviour) {
  PlainParameters plain;
  const OtherParameters other;
  // Equal by concrete class only, in both directions.
  EXPECT_TRUE(plain.Equals(PlainParameters()));
  EXPECT_FALSE(plain.Equals(other));
  EXPECT_FALSE(other.Equals(plain));
  EXPECT_TRUE(plain.IsValid(AudioFormat()));

  JSON::Value json;
  json.MakeObject();
  plain.ToJson(json);
  EXPECT_EQ(json.ToString(), L"{}");
  // The value was never made an object, yet reading succeeds.
  EXPECT_TRUE(plain.FromJson(JSON::Value()));
  EXPECT_EQ(plain.ToString(), L"");

  const CodecParametersPtr clone = other.Clone();
  EXPECT_TRUE(clone->Equals(other));
  EXPECT_NE(clone.get(), &other);
  EXPECT_EQ(plain.AsMp2(), nullptr);
  EXPECT_EQ(plain.AsMp3(), nullptr);
  EXPECT_EQ(plain.AsOpus(), nullptr);
  EXPECT_EQ(plain.AsCompressedPcm(), nullptr);
  // as_const makes this call go through the const accessor.
  EXPECT_EQ(std::as_const(plain).AsG726(), nullptr);
}

}  // namespace
}  // namespace media
