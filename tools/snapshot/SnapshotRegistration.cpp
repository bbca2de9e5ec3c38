#include "SnapshotRegistration.h"

#include <algorithm>

SnapshotRegistration::SnapshotRegistration (const char* name, Factory factory)
{
    registry().push_back ({ name, std::move (factory) });
}

std::vector<SnapshotRegistration::Entry>& SnapshotRegistration::registry()
{
    // Made on first use: the registrations run during static initialisation, in no set order.
    static std::vector<Entry> entries;
    return entries;
}

std::vector<SnapshotRegistration::Entry> SnapshotRegistration::getAll()
{
    auto all = registry();
    std::sort (all.begin(), all.end(), [] (const Entry& a, const Entry& b) { return a.name < b.name; });
    return all;
}
