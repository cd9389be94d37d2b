// The provider-disc table: disc numbers from records, anywhere in the range
// of int32_t, only ever name the discs that were registered.
#include <gtest/gtest.h>

#include <climits>

#include "quild/daemon/providers.h"
#include "quild/library/library.h"

namespace {

class Providers : public ::testing::Test {
 protected:
  void SetUp() override { providers_reset(); }
  void TearDown() override { providers_reset(); }
};

TEST_F(Providers, DiscNumbersFromRecordsNameOnlyRegisteredDiscs) {
  const int fd = 42;  // the table only keeps the number
  const int32_t first = num_discs() + 1;
  ASSERT_EQ(provider_register(fd, 0, 7, "Radio"), first);

  struct Case {
    int32_t disc;
    bool provider;
  };
  const Case cases[] = {
      {INT32_MIN, false},     {INT32_MIN + 1, false}, {-1, false},
      {0, false},             {first - 1, false},     {first, true},
      {first + 1, false},     {first + MAX_PROVIDER_DISCS, false},
      {INT32_MAX - 1, false}, {INT32_MAX, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disc);
    EXPECT_EQ(is_provider_disc(c.disc), c.provider);
    EXPECT_EQ(provider_tracks(c.disc), c.provider ? 7 : 0);
    EXPECT_STREQ(provider_name(c.disc), c.provider ? "Radio" : "");
    // Re-registering is only possible for the client's own disc.
    EXPECT_EQ(provider_register(fd, c.disc, 9, "Again") != 0, c.provider || c.disc < 1);
    providers_reset();
    ASSERT_EQ(provider_register(fd, 0, 7, "Radio"), first);
  }
}

}  // namespace
