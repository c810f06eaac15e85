// DPF's plugin entry compiled for static use, so tests drive the plugin through
// the same exporter every host wrapper uses.
#include "DistrhoPluginMain.cpp"
