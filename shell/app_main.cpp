// Process entry: builds the manifest on its own thread, then hands over to the event loop.
#include "shell/run.hpp"

int main(int argc, char** argv) { return shell::app_main(argc, argv); }
