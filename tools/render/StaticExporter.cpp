// DPF's plugin entry compiled for static use: the tool drives Plugin808 through the
// same exporter every host wrapper uses.
#include "DistrhoPluginMain.cpp"
