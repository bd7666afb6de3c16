#pragma once
// Whether this run holds nothing more than an ordinary user's rights: then
// nothing it starts or locks needs protecting from that user.
#include "platform/Security.h"

// True only when both questions were answered and both said no: a token that
// is not elevated and holds no Administrators group. Any question that cannot
// be answered counts as administrator rights.
bool RunsWithUserRightsOnly(platform::Security& security);
