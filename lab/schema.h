// The lab's schema in the database: roles, tables and the functions the PCs
// and the teacher call, as numbered migrations.
#pragma once

#include <vector>

namespace velumar::lab {

// Creates the lab's three group roles where missing: velumar_admin (owns the
// schema), velumar_teacher (reads everything, publishes), velumar_pc (every
// PC's role is a member).
const char* RolesSql();

// Migrations()[i] takes the schema from version i to version i + 1.
std::vector<const char*> Migrations();

}  // namespace velumar::lab
