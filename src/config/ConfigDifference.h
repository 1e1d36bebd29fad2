#pragma once

// The fields in which two configuration records differ, by name, for comparing saved files.
//
//     for (const ConfigDifference& d : ConfigDifferences(a, ConfigRecordKind::Basic, b, kind))
//         out << d.Field << '\t' << d.First << '\t' << d.Second << '\n';

#include "protocol/ConfigBlock.h"

#include <string>
#include <vector>

namespace kolvra {

struct ConfigDifference {
    std::string Field;  // "UnitName", "WepKey2"; "byte 300" for a byte that no field names
    std::string First;  // the value in the first record, "(absent)" beyond its length
    std::string Second; // the same in the second record
    bool operator==(const ConfigDifference&) const = default;
};

// Every named field, in record order, whose bytes differ, then every differing byte that no field
// names. A record holds its kind's bytes: the basic 128, or the extended StructLength (which must
// be carriable). WEP key bytes are never shown: a key reads as its kind ("40-bit key"), and a key
// of the same kind with other bytes as "40-bit key (other bytes)".
std::vector<ConfigDifference> ConfigDifferences(const ConfigBlock& first, ConfigRecordKind firstKind,
                                                const ConfigBlock& second, ConfigRecordKind secondKind);

} // namespace kolvra
