// Tables indexed by an enum: each row names its own enumerator and must sit
// at that enumerator's place.
#pragma once

#include <cstddef>

namespace horavox::core {

// True when row i of table names enumerator i (member: the row's enum field).
template <typename Table, typename Member>
constexpr bool rowsInEnumOrder(const Table &table, Member member)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (static_cast<std::size_t>(table[i].*member) != i)
            return false;
    return true;
}

} // namespace horavox::core
