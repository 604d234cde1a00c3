#pragma once
// Clip roles known to pass validation's check without reading them again.
#include "model/cow.hpp"
#include "model/ids.hpp"
#include "model/roles.hpp"

namespace daw::model::detail {

// Roles that passed validation's check, or that an edit made from such roles by checking the one
// role it set (or by taking one out): a check of roles that still share every entry with these
// reads none of them, so that setting one clip's role costs that role and not the whole map.
void note_checked_clip_roles(const CowMap<ClipId, Role>& roles);
bool clip_roles_checked(const CowMap<ClipId, Role>& roles);

}  // namespace daw::model::detail
