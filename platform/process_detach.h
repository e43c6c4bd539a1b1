// The handlers register_process_detach keeps, for each system's ExitProcess to run.
#pragma once

namespace win {

// Runs the registered handlers, the last registered first.
void run_process_detach();

} // namespace win
