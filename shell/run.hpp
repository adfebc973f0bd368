#pragma once

namespace shell {
// Returns the process exit status: the page's exit request, or 101 when start-up fails.
int app_main(int argc, char** argv);
}
