// Any bytes as the employee file an administrator picks for the bulk creation of accounts.
// Reading may not fail or hold on; it takes at most the employees one run creates, and a
// row is offered for creation exactly when its data are enough to send.

#include "administration/bulk_accounts.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>

using vexlo::fuzz::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vexlo::fuzz::PrivateFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = vexlo::fuzz::WriteInputFile(
        "employees.csv", std::string(reinterpret_cast<const char*>(data), size));
    const vexlo::BulkImport import = vexlo::ReadBulkAccounts(path);
    if (!import.ok) {
        Check(import.rows.empty());
        return 0;
    }
    Check(import.rows.size() <= static_cast<std::size_t>(vexlo::kMaxEmployeeLines));
    Check(import.leftOut == 0 ||
          import.rows.size() == static_cast<std::size_t>(vexlo::kMaxEmployeeLines));
    for (const vexlo::DataRecord& row : import.rows) {
        Check(row.valid == vexlo::CanCreateAccount(row.texts));
        Check(row.checked == row.valid);
        Check(row.valid || !row.preview.empty());
        vexlo::BuildBulkAccountProps(row.texts);
    }
    return 0;
}
