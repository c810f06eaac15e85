#include "editor/model/Knobs.hpp"
