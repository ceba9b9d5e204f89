#include <QApplication>

#include "app/environment.h"
#include "app/startup.h"
#ifdef KOV_BENCH_DRIVER
#include "driver.h"
#endif

int main(int argc, char *argv[])
{
    KOV::setUpAllocator();
    QApplication application(argc, argv);
#ifdef KOV_BENCH_DRIVER
    // Built for the benchmarks only: they drive the real program through it.
    KOVBench::Driver::fromEnvironment(&application);
#endif
    return KOV::runApplication(application);
}
