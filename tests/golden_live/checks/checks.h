// The checks, one group a file; each passes by returning and fails by stopping.
#pragma once

#include "check_descriptor.h"

#define GOLDEN_LIVE_DECLARE_CHECK(name) \
    void name();                        \
    extern const ::golden_live::SourcePosition name##_source

namespace golden_live::checks {

// Listing and argument checks.
GOLDEN_LIVE_DECLARE_CHECK(golden_list_empty);
GOLDEN_LIVE_DECLARE_CHECK(golden_list_psyches_empty);
GOLDEN_LIVE_DECLARE_CHECK(golden_unknown_cmd);
GOLDEN_LIVE_DECLARE_CHECK(golden_pulse_wait_too_short);
// Context store checks.
GOLDEN_LIVE_DECLARE_CHECK(golden_psyche_download_none);
GOLDEN_LIVE_DECLARE_CHECK(golden_clear_psyche_none);
GOLDEN_LIVE_DECLARE_CHECK(golden_context_save);
GOLDEN_LIVE_DECLARE_CHECK(golden_psyche_download_exists);
// Fork checks.
GOLDEN_LIVE_DECLARE_CHECK(fork_no_context_exits_1);
GOLDEN_LIVE_DECLARE_CHECK(fork_invalid_src_id_rejected);
// Agent picker checks.
GOLDEN_LIVE_DECLARE_CHECK(pick_spec_zero_agents_emits_prompt_new);
GOLDEN_LIVE_DECLARE_CHECK(pick_spec_one_offline_agent_emits_auto);
GOLDEN_LIVE_DECLARE_CHECK(pick_spec_three_offline_agents_emits_pick_sorted_by_recency);
GOLDEN_LIVE_DECLARE_CHECK(pick_spec_resolve_invalid_id_returns_error);

}  // namespace golden_live::checks
