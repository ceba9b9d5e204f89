#include <QApplication>

#include "app/environment.h"
#include "app/startup.h"
#ifdef KOV_DRIVER
#include "driver.h"
#endif

int main(int argc, char *argv[])
{
    KOV::setUpAllocator();
    KOV::prepareApplication();
    QApplication application(argc, argv);
#ifdef KOV_DRIVER
    // Built for the demo's smoke run and the benchmarks only: they drive the real program through it.
    KOVTest::Driver::fromEnvironment(&application);
#endif
    return KOV::runApplication(application);
}
