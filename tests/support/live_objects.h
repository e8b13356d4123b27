#pragma once

// Every QObject alive in the test process, non-widgets and parentless ones included: a window
// closed all day long must not leave its timers, models, helpers or watchers behind, and
// QApplication only lists widgets. Qt calls the hooks of its exported hook table (the one
// object inspectors use) from each object's constructor and destructor, on any thread.

#include "tests/support/process_leftovers.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThreadPool>
#include <QtGlobal>

#include <cstddef>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_set>

extern quintptr qtHookData[];

namespace vexlo::test {

class LiveObjects
{
public:
    // Starts counting; objects made before the first call are not known.
    static void Watch()
    {
        static const bool installed = [] {
            // The table's slots (HookDataVersion, HookDataSize, QtVersion, AddQObject,
            // RemoveQObject): a table too short for them is not the one this expects.
            if (qtHookData[1] <= kRemoveObject)
                return false;
            qtHookData[kAddObject] = reinterpret_cast<quintptr>(&Added);
            qtHookData[kRemoveObject] = reinterpret_cast<quintptr>(&Removed);
            return true;
        }();
        (void)installed;
    }
    // Qt's shared pool keeps a thread it started for overlapping tasks for half a minute:
    // not the program's, so the pool is emptied before counting.
    static std::size_t Count()
    {
        QThreadPool::globalInstance()->waitForDone(10000);
        std::lock_guard lock(Mutex());
        return Objects().size();
    }
    // Class name -> how many, for a message that says what stayed.
    static std::map<std::string, int> ByClass()
    {
        QThreadPool::globalInstance()->waitForDone(10000);
        std::lock_guard lock(Mutex());
        std::map<std::string, int> classes;
        for (const QObject* object : Objects())
            ++classes[object->metaObject()->className()];
        return classes;
    }
    // The classes of which there are more now than in `before`.
    static std::string Grown(const std::map<std::string, int>& before)
    {
        std::ostringstream out;
        for (const auto& [name, count] : ByClass()) {
            const auto it = before.find(name);
            const int was = it == before.end() ? 0 : it->second;
            if (count > was)
                out << name << " +" << count - was << "; ";
        }
        return out.str();
    }

private:
    static constexpr int kAddObject = 3;
    static constexpr int kRemoveObject = 4;

    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::unordered_set<const QObject*>& Objects()
    {
        static std::unordered_set<const QObject*> objects;
        return objects;
    }
    static void Added(QObject* object)
    {
        std::lock_guard lock(Mutex());
        Objects().insert(object);
    }
    static void Removed(QObject* object)
    {
        std::lock_guard lock(Mutex());
        Objects().erase(object);
    }
};

// A window opened and closed all day: once `warmUps` rounds have made what stays for the
// program's life, `later` more rounds leave no object, widget, open file or thread behind.
template <class Round> void ExpectRoundsLeaveNothingBehind(Round&& round, int later = 10)
{
    LiveObjects::Watch();
    constexpr int warmUps = 2;
    for (int turn = 0; turn < warmUps; ++turn) {
        round();
        if (::testing::Test::HasFatalFailure())
            return;
    }
    const std::size_t objects = LiveObjects::Count();
    const std::map<std::string, int> classes = LiveObjects::ByClass();
    const Leftovers afterWarmUp = Leftovers::Now();
    for (int turn = 0; turn < later; ++turn) {
        round();
        if (::testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_LE(LiveObjects::Count(), objects) << LiveObjects::Grown(classes);
    EXPECT_TRUE(Leftovers::ComeBackTo(afterWarmUp))
        << Leftovers::Now() << " now, " << afterWarmUp << " after the warm-up";
}

} // namespace vexlo::test
