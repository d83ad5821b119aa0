// The command-table rows of the AI commands (ai_ask, ai_cancel, ai_set_key,
// ai_delete_key, ai_key_source, ai_list_models) and of the two asking commands
// of the capture (capture_ask, capture_follow_up).
//
// The asking commands and the model list decode their arguments on a worker,
// then hand the call to the blocking pool and free the worker at once: the
// request answers the call (null, after its final channel message) from there.
#pragma once

#include <vector>

#include "core/command_table.h"

namespace tl::core {

std::vector<CommandRow> ai_command_rows();

}  // namespace tl::core
