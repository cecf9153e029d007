// When a display choice acts on a card event: always, only when access was refused, never.
#pragma once

enum class Policy { Always, OnDenied, Never };

// Whether a policy fires for a record with the given `allowed` (a pass may be granted).
inline bool policyFires(Policy p, bool allowed) {
    return p == Policy::Always || (p == Policy::OnDenied && allowed);
}
