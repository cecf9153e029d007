// When a display choice acts on a card event: always, only when access was refused, never.
#pragma once

enum class Policy { Always, OnDenied, Never };

// Whether a policy fires for a record the server `refused` (the guard may let it through).
inline bool policyFires(Policy p, bool refused) {
    return p == Policy::Always || (p == Policy::OnDenied && refused);
}
