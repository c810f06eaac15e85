// DPF's editor entry compiled for static use, so a program can host the editor itself.
#include "DistrhoUIMain.cpp"
