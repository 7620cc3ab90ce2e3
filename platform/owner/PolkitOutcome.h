#pragma once

// What an owner check through polkit comes to, from what polkit answered, apart from asking it:
// each of polkit's answers can then be tried without a system bus or polkit itself.
//
// polkit's headers come before Qt's: GIO names a struct field "signals", which Qt defines as a
// keyword. Include this header first.

#include <polkit/polkit.h>

#include "platform/owner/OwnerCheck.h"

namespace vantrelle::polkitOutcome {

// Where a check stopped: getting polkit's authority (which needs the system bus alone), or
// asking it.
enum class Step { authority, check };

// A check that stopped at `step` on `error`.
OwnerCheck::Answer ofError(Step step, const GError& error);
// A check that polkit answered with `result`.
OwnerCheck::Outcome ofResult(PolkitAuthorizationResult& result);

} // namespace vantrelle::polkitOutcome
