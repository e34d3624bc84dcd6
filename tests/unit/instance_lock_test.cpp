// The lock that keeps a second running copy off a data folder.
#include <gtest/gtest.h>

#include "settings_test_util.hpp"
#include "store/instance_lock.hpp"

namespace orvel {
namespace {

using settings_test::mode_of;
using settings_test::TempDir;

TEST(InstanceLock, OneHolderAtATimeUntilItsDescriptorCloses) {
    TempDir dir;
    const std::filesystem::path data = dir / "data" / "com.orvel.agent";
    std::optional<UniqueFd> first = take_instance_lock(data);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->valid());
    EXPECT_EQ(mode_of(data), 0700);
    EXPECT_EQ(mode_of(data / INSTANCE_LOCK_FILE), 0600);
    // Another open of the file, as a second copy of the program makes, is kept out.
    EXPECT_FALSE(take_instance_lock(data));
    first.reset();
    std::optional<UniqueFd> again = take_instance_lock(data);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->valid());
}

TEST(InstanceLock, ALockThatCannotBeMadeKeepsNobodyOut) {
    TempDir dir;
    std::filesystem::create_directories(dir / "data" / INSTANCE_LOCK_FILE / "occupied");
    std::optional<UniqueFd> lock = take_instance_lock(dir / "data");
    ASSERT_TRUE(lock);
    EXPECT_FALSE(lock->valid());
}

}  // namespace
}  // namespace orvel
