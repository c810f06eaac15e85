#include "editor/model/Keyboard.hpp"
