#include "editor/platform/NativeWindow.hpp"
