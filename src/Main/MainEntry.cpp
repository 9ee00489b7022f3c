// The program's entry.
#include "Base/Os/Io.h"
#include "Main/Main.h"

// Timer resolution needs no raising here: the clocks and sleeps are already fine-grained.
int main() {
    MainSignalStart();
    MainStartup();
    IoRun();
    MainShutdown();
    MainSignalStop();
    return MainStartFailed() ? 1 : 0;
}
