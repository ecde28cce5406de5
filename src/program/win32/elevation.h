#pragma once
// Whether this process runs with administrator rights. Windows only.

namespace instkit {

// True when the process token is elevated. A token that cannot be read counts as
// elevated: the setup then protects a folder it need not (a loud failure for a user, see
// wizard/install_data.h) rather than leave one open, and neither program starts itself
// again for rights it may hold already.
bool RunsElevated();

}  // namespace instkit
