/*
 * Passes the command line to runRenderTool, whose result becomes the process's exit status.
 */
#include "tools/render/Cli.hpp"

int main(int argc, char** argv)
{
    return z808render::runRenderTool(argc, argv);
}
