// How long a test waits for a state that must come. Only a fault should reach it: on a busy
// machine a state comes late, not never, so the bound is far above any machine's pace.
#pragma once

namespace testenv {

constexpr int PatienceMs = 60000;

} // namespace testenv
