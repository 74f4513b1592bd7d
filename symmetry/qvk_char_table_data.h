// qvk_char_table_data: the 45 initialisers of the character tables, one per
// point group, and the order in which create_char_table tries their names.
// Each initialiser sizes the record, stores the operation codes, labels and
// characters and sets nsymel, nirrep and symnum; pgname, g and ordnung are
// left to create_char_table.  Only qvk_char_table uses this header.
#pragma once

#include <array>
#include <string_view>

#include "symmetry/qvk_char_table.h"

namespace qvk {

using char_table_init = void (*)(char_table_rec&);

struct char_table_entry {
  std::string_view name;  // 3 characters, blank-padded
  char_table_init init;
};

// The 45 supported groups in dispatch order ("ci ", "cs ", "c2 ", ... "ih ").
const std::array<char_table_entry, 45>& char_table_dispatch();

}  // namespace qvk
