/*
 * An elevated token, or either query failing, answers false before membership decides.
 */
#include "core/UserRights.h"

bool RunsWithUserRightsOnly(platform::Security& security) {
  std::uint32_t elevation = 0;
  bool member = true;
  if (!security.TokenElevation(elevation) || elevation != 0) return false;
  return security.AdministratorsMember(member) && !member;
}
