// TarvoRecompiled: the launcher's entry point. All the work is in the core library.
#include "app/startup.h"

int main(int argc, char** argv) { return app::run_startup(argc, argv); }
