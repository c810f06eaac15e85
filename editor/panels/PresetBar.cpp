#include "editor/panels/Panels.hpp"
