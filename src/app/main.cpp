/*
 * Starts the program by passing the command line to Startup and returning its exit status.
 */
#include "app/startup/Startup.h"

int main(int argc, char** argv)
{
    return quarn::Startup().run(argc, argv);
}
