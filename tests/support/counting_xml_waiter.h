#pragma once

// A document-version waiter that counts what it hears: the version's answer, or that no
// answer will come.

#include "core/remote.h"

#include <string>

namespace vexlo::test {

class CountingXmlWaiter final : public IXMLRemote
{
public:
    void OnDownloaded(const std::string&, bool) override {}
    void OnUploaded(const std::string&, bool) override {}
    void OnVersion(int, int) override { ++answers; }
    void OnAbandoned() override { ++abandoned; }

    int answers = 0;
    int abandoned = 0;
};

} // namespace vexlo::test
