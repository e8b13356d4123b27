/*
 * Checks who keeps a record alive once it is stored in a ResourceMap and handed out through
 * ResourceRef. The map counts as one holder and each reference as another, and the record is
 * deleted when the last of them lets go. Records add their name to a list in the fixture as they
 * are deleted, so a test can see the moment and the order. The list must outlive them, which it
 * does as a member of the fixture.
 */
#include "core/resource_map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace vexlo;

namespace {

// A record that reports its deletion.
class Record final : public Resource
{
public:
    Record(std::string name, std::vector<std::string>* deleted)
        : m_name(std::move(name)), m_deleted(deleted)
    {
    }
    ~Record() override { m_deleted->push_back(m_name); }

    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
    std::vector<std::string>* m_deleted;
};

class ResourceMapTest : public ::testing::Test
{
protected:
    // The result has no holder yet; the tests pass it to SetAt, and the map takes it over.
    Record* Make(const std::string& name) { return new Record(name, &m_deleted); }

    std::vector<std::string> m_deleted;
};

} // namespace

TEST_F(ResourceMapTest, RemovedRecordWithoutOtherHolderIsDeletedAtRemoval)
{
    ResourceMap<Record> map;
    ASSERT_TRUE(map.SetAt(Make("a"), "a"));
    EXPECT_TRUE(m_deleted.empty());
    EXPECT_TRUE(map.Remove("a"));
    EXPECT_EQ(m_deleted, (std::vector<std::string>{"a"}));
    EXPECT_EQ(map.GetCount(), 0u);
}

TEST_F(ResourceMapTest, HeldRecordOutlivesItsRemovalUntilTheHolderLetsGo)
{
    ResourceMap<Record> map;
    map.SetAt(Make("a"), "a");
    {
        ResourceRef<Record> window;
        ASSERT_TRUE(map.Lookup("a", window));
        // The map and the reference make two; the removal below takes away the map's share.
        EXPECT_EQ(window->GetRefCount(), 2);
        EXPECT_TRUE(map.Remove("a"));
        EXPECT_TRUE(m_deleted.empty());
        EXPECT_EQ(window->Name(), "a");
        EXPECT_EQ(window->GetRefCount(), 1);
    }
    EXPECT_EQ(m_deleted, (std::vector<std::string>{"a"}));
}

TEST_F(ResourceMapTest, RemovingAMissingKeyChangesNothing)
{
    ResourceMap<Record> map;
    map.SetAt(Make("a"), "a");
    EXPECT_FALSE(map.Remove("b"));
    EXPECT_FALSE(map.Remove("A")); // keys compare exactly
    EXPECT_EQ(map.GetCount(), 1u);
    EXPECT_TRUE(m_deleted.empty());
}

TEST_F(ResourceMapTest, LookupReplacesWhatTheReferenceHeld)
{
    ResourceMap<Record> map;
    map.SetAt(Make("a"), "a");
    map.SetAt(Make("b"), "b");
    ResourceRef<Record> ref;
    ASSERT_TRUE(map.Lookup("a", ref));
    ASSERT_TRUE(map.Lookup("b", ref));
    EXPECT_EQ(ref->Name(), "b");
    ResourceRef<Record> a;
    map.Lookup("a", a);
    EXPECT_EQ(a->GetRefCount(), 2); // the map and `a`; the first lookup's reference is gone
    // A failed look-up also empties the reference, so the earlier "b" does not linger in it.
    EXPECT_FALSE(map.Lookup("c", ref));
    EXPECT_FALSE(ref);
}

TEST_F(ResourceMapTest, ReplacingAnEntryReleasesTheEarlierRecord)
{
    ResourceMap<Record> map;
    map.SetAt(Make("first"), "key");
    map.SetAt(Make("second"), "key");
    EXPECT_EQ(m_deleted, (std::vector<std::string>{"first"}));
    ResourceRef<Record> ref;
    ASSERT_TRUE(map.Lookup("key", ref));
    EXPECT_EQ(ref->Name(), "second");
    EXPECT_EQ(map.GetCount(), 1u);
}

TEST_F(ResourceMapTest, StoringTheSameRecordAgainUnderItsKeyKeepsIt)
{
    ResourceMap<Record> map;
    Record* record = Make("a");
    map.SetAt(record, "a");
    // The map is the sole holder here, so releasing the old entry before taking the new one would
    // delete the very record being stored.
    map.SetAt(record, "a");
    EXPECT_TRUE(m_deleted.empty());
    EXPECT_EQ(record->GetRefCount(), 1);
}

TEST_F(ResourceMapTest, NullRecordIsNotStored)
{
    ResourceMap<Record> map;
    EXPECT_FALSE(map.SetAt(nullptr, "a"));
    EXPECT_TRUE(map.IsEmpty());
}

TEST_F(ResourceMapTest, DestroyingTheMapDeletesOnlyRecordsNobodyElseHolds)
{
    ResourceRef<Record> kept;
    {
        ResourceMap<Record> map;
        map.SetAt(Make("a"), "a");
        map.SetAt(Make("b"), "b");
        map.SetAt(Make("c"), "c");
        map.Lookup("b", kept);
    }
    EXPECT_EQ(m_deleted, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(kept->GetRefCount(), 1);
    kept.Reset();
    EXPECT_EQ(m_deleted.back(), "b");
}

TEST_F(ResourceMapTest, ReferencesTakenOnManyThreadsDeleteTheRecordExactlyOnce)
{
    ResourceMap<Record> map;
    map.SetAt(Make("shared"), "shared");
    ResourceRef<Record> original;
    map.Lookup("shared", original);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&original] {
            for (int i = 0; i < 10000; ++i) {
                // The copy adds a holder and the move passes it on, so each of the 80000 passes
                // should leave the count as it was.
                ResourceRef<Record> copy = original;
                ResourceRef<Record> moved = std::move(copy);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The threads have ended, which leaves the map and the original reference.
    EXPECT_EQ(original->GetRefCount(), 2);
    map.RemoveAll();
    EXPECT_TRUE(m_deleted.empty());
    original.Reset();
    EXPECT_EQ(m_deleted, (std::vector<std::string>{"shared"}));
}
